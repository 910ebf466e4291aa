#pragma once
// CQVMonoDatabase: the models of the monochromator database qvAllMonos.ini,
// for configuration user interfaces. The constructor finds and reads the
// file (below the installation root, "\Common\QV Components\Monos\QVMono\");
// everything else works on what it read, except GetChildMono and
// GetUsbProductId, which read the file again. It never writes the file.
//
// File layout: section MONODBINFO with MAX_INDEX, the highest id; one section
// per model named by its database id, with Name, BenchelName, Description,
// Product_Line, SUPPORTED_CONTROLLERS (comma-separated controller types),
// NUMBER_OF_CONTROLLERS, CHILD_MONO and USB_PRODUCT_ID. Ids may have gaps; an
// empty section counts as missing.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct CQVMonoDBEntry {
    std::u16string name;
    std::u16string productLine;
    std::u16string description;
    std::vector<int32_t> controllers;
};

class CQVMonoDatabase {
public:
    // Reads the file at the default place. A missing file is told to the
    // user once (through the error prompt) and leaves the reader empty.
    CQVMonoDatabase();
    // Reads the given file (a Windows-form path); for tests and callers that
    // know the file.
    explicit CQVMonoDatabase(std::u16string path, bool warnWhenMissing = true);

    bool IsDatabaseFound() const { return m_Found; }
    const std::u16string& GetPath() const { return m_Path; }

    // The walk over the models in id order; false at the end (outputs
    // untouched).
    bool GetFirstMono(int32_t* id, std::u16string* name, std::u16string* description,
                      std::u16string* productLine);
    bool GetNextMono(int32_t* id, std::u16string* name, std::u16string* description,
                     std::u16string* productLine);
    void SelectMono(const std::u16string& name);
    void SelectMonoById(int32_t id);
    // -1 when the selected model lists none.
    bool GetFirstSupportedController(int32_t* type);
    bool GetNextSupportedController(int32_t* type);
    std::u16string GetMonoName(int32_t id) const;
    bool GetChildMono(int32_t id, std::u16string* name, std::u16string* productLine,
                      std::u16string* description, int32_t* childId) const;
    bool GetUsbProductId(int32_t id, int32_t* productId) const;

    // The installation root: szPellwinRootDir of the maker's key, else the
    // install tree's folder of the staged databases.
    static std::u16string InstallationRoot();
    // SUPPORTED_CONTROLLERS with NUMBER_OF_CONTROLLERS governing the last item.
    static std::vector<int32_t> ParseControllers(std::u16string_view list, int32_t count);
    // The id a section name stands for: a decimal number written as "%i"
    // writes it (so "05" and "+5" are no ids).
    static bool ParseId(std::u16string_view name, int32_t* id);

private:
    void LoadEntries();
    bool SectionHasKeys(int32_t id) const;
    // The key's text, at most `limit` characters.
    std::u16string Text(const std::u16string& section, const char16_t* key,
                        uint32_t limit = 259) const;
    int32_t Integer(const char16_t* section, const char16_t* key, int32_t fallback) const;
    bool Report(int32_t id, std::u16string* name, std::u16string* description,
                std::u16string* productLine);

    std::u16string m_Path;
    bool m_Found = false;
    std::map<int32_t, CQVMonoDBEntry> m_Entries;
    std::map<std::u16string, int32_t> m_IdsByName;
    std::map<int32_t, CQVMonoDBEntry>::const_iterator m_Walk = m_Entries.end();
    int32_t m_Selected = -1;
    std::vector<int32_t> m_SelectedControllers;
    size_t m_ControllerWalk = 0;
};
