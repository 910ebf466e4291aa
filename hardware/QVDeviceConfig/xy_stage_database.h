#pragma once
// CXYStageDatabase: the XY stages and sample plates of "xydb.xml" (in
// "Accessories/xy stage" of the components folder). The list of stage and
// plate names comes from the stylesheet "xydb.xsl" applied to the file
// (libxslt): every "p" element of the result holds a heading ("stages" or
// "plates") and then pairs of elements, token and name. The records of one
// stage or plate are read from the file itself: the first "stage" or
// "plate" element whose first child is "token" with that value. The
// stylesheet runs confined: it reads only the files of its database's folder
// (document(), xsl:include, xsl:import, and the entities and DTDs those
// documents name), writes no file, makes no folder and reaches no network; a
// refused write or read of a document fails the load. Qt-free.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

struct XYStageRecord {
    std::u16string name;
    int32_t calibrationType = 0;
    int32_t stepsPerInch = 0;
    int32_t minSpeed = 0, maxSpeed = 0, rampTime = 0;
    int32_t xDeviceNumber = 0, yDeviceNumber = 0;
    double homeX = 0, homeY = 0;
};

struct XYPlateRecord {
    std::u16string name;
    int32_t columnCount = 0, rowCount = 0;
    double originX = 0, originY = 0, sizeX = 0, sizeY = 0;
};

class CXYStageDatabase {
public:
    CXYStageDatabase();
    ~CXYStageDatabase();
    CXYStageDatabase(const CXYStageDatabase&) = delete;
    CXYStageDatabase& operator=(const CXYStageDatabase&) = delete;

    static std::filesystem::path DefaultXmlPath();
    static std::filesystem::path DefaultStylesheetPath();

    // False (maps empty) when either file does not load or the transform fails.
    bool LoadFile(const std::filesystem::path& xml, const std::filesystem::path& stylesheet);

    // Ascending tokens; -1 at the end.
    int32_t GetFirstStageEntry(std::u16string* name);
    int32_t GetNextStageEntry(std::u16string* name);
    int32_t GetFirstPlateEntry(std::u16string* name);
    int32_t GetNextPlateEntry(std::u16string* name);

    std::optional<XYStageRecord> FindStageInfo(int32_t token) const;
    std::optional<XYPlateRecord> FindPlateInfo(int32_t token) const;

    const std::map<int32_t, std::u16string>& Stages() const { return m_Stages; }
    const std::map<int32_t, std::u16string>& Plates() const { return m_Plates; }

private:
    struct Document;
    using Names = std::map<int32_t, std::u16string>;
    static int32_t Step(const Names& names, Names::const_iterator& cursor, bool first,
                        std::u16string* name);

    std::unique_ptr<Document> m_Document;
    Names m_Stages, m_Plates;
    Names::const_iterator m_StageCursor, m_PlateCursor;
};
