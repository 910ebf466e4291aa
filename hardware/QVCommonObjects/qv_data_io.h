#pragma once
// CQVDataIO: the data file reader and writer behind the data object's Save,
// Load and LoadSPCSubfile. One object serves one file: the caller sets the
// data format, the file type, the name, the header values and the X and Y
// data, then writes; or sets format, type and name, reads, and takes the
// data and header values back.
//
// Formats: 1 tab-delimited text (one line per X value: X, then the value of
// every row, tab-separated, real numbers with the user's decimal separator
// when that is a comma, else '.'), 2 SPC, 3
// SPC read as one block of bytes. The SPC file type of the data object is
// 1602 (X and Y values: one X array, one subfile per row).
//
// Header entries (NAME=value lines at the top of a tab-delimited file; the
// comment, date and type codes of an SPC file): ids 0 comment "COMMENT", 1
// date "Date", 2 technique "TECHNIQUETYPE", 3 x type "XTYPE", 4 y type
// "YTYPE". Coded type values are 1001 + SPC x code, 1301 + SPC y code and
// 1501 + SPC technique code. Header lines added before WriteToFile are
// written at the top of the same file; the reader skips them, and reads
// numbers with '.' or ','.
//
// Failures return their status (a file that cannot be written or read
// reports the system's error) and describe themselves in the thread's error
// record; nothing asks a person but a file type code of the table's range
// that names no type (a plain box tells it while the earlier type stays) and
// SPC X data of a kind the file cannot hold (told, and the points spaced).
// A file is written whole to a temporary twin and renamed over the target,
// so a failed save keeps the old file.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hardware/QVSystemLib/qv_units_enums.h"
#include "hardware/support/qv_err_handler.h"
#include "hardware/support/qv_logger.h"
#include "platform/com/variant.h"

namespace QVCOMMONOBJECTSLib {

namespace com = kestrola::com;

class CQVDataIO {
public:
    explicit CQVDataIO(CQVLogger* log = nullptr);
    virtual ~CQVDataIO() = default;
    CQVDataIO(const CQVDataIO&) = delete;
    CQVDataIO& operator=(const CQVDataIO&) = delete;

    HRESULT SetDataFormat(int32_t format);
    HRESULT GetDataFormat(int32_t* format) const;
    // A code from 1601 to 1648 becomes the stored type (0, 1 or 2).
    HRESULT GetFileType(int32_t* code) const;
    HRESULT GetDataFileName(std::string* name) const;
    // 1601 evenly spaced X, 1602 X and Y values, 1603 X and Y per subfile.
    HRESULT SetFileType(int32_t code);
    // A narrow path, UTF-8 (or the 1252 code page) as the folder map reads it.
    HRESULT SetDataFileName(const char* name);

    HRESULT SetNumberXData(uint32_t count);
    HRESULT GetNumberXData(uint32_t* count) const;
    HRESULT SetNumberYData(uint32_t count);
    HRESULT GetNumberYData(uint32_t* count) const;
    HRESULT SetFirstX(float value);
    HRESULT SetLastX(float value);
    HRESULT GetFirstX(float* value) const;
    HRESULT GetLastX(float* value) const;
    HRESULT SetFirstY(float value);
    HRESULT SetLastY(float value);
    HRESULT SetBinningX(int32_t binning);
    HRESULT SetBinningY(int32_t binning);
    // The X values to write (a read replaces them by the values read).
    HRESULT SetReadData(const com::VARIANT& xValues);
    HRESULT GetStoredData(com::VARIANT* xValues) const;
    HRESULT SetXData(const com::VARIANT& xValues) { return SetReadData(xValues); }
    HRESULT GetXData(com::VARIANT* xValues) const { return GetStoredData(xValues); }
    // The data to write: one-dimensional, row after row (VT_I4, VT_UI2,
    // VT_R4 or VT_R8 elements).
    HRESULT SetData(const com::VARIANT& data);

    HRESULT WriteToFile();
    // The file's data as one-dimensional floats (VT_ARRAY | VT_R4), row after
    // row; `subFile` comes first for SPC files. Format 3 gives the file's
    // bytes (VT_ARRAY | VT_UI1).
    HRESULT GetData(com::VARIANT* data, int32_t subFile);

    // Header entries: a coded type value (ids 2, 3, 4) or a text (ids 0, 1).
    HRESULT AddToHeader(int32_t headerId, int32_t codedValue);
    HRESULT AddToHeader(int32_t headerId, const std::u16string& text);
    // The entry of the file's header; `value` stays as it was when the file
    // has none.
    HRESULT GetFromHeader(int32_t headerId, com::VARIANT* value);
    HRESULT GetXType(int32_t* code) const;
    HRESULT GetYType(int32_t* code) const;

    // The type names of coded values (1001 + x code ...); none for a code
    // the tables do not know.
    static std::optional<std::string> qvGetXTypeString(int32_t coded);
    static std::optional<std::string> qvGetYTypeString(int32_t coded);
    static std::optional<std::string> qvGetTechTypeString(int32_t coded);
    // The SPC code itself when the tables know it.
    static std::optional<int32_t> spcXTypeToInt(int32_t code);
    static std::optional<int32_t> spcYTypeToInt(int32_t code);
    static std::optional<int32_t> spcTechTypeToInt(int32_t code);

    // Units of the SPC X and Y type codes of the file read.
    HRESULT SPCXTypeToUnits(QVSYSTEMLIBLib::qvUnits* units) const;
    HRESULT SPCYTypeToUnits(QVSYSTEMLIBLib::qvUnits* units) const;

private:
    HRESULT Fail(HRESULT hr, const std::string& text, const char* function);
    HRESULT ReadTabDelimited(const std::string& bytes, com::VARIANT* data);
    HRESULT ReadSpc(const std::string& bytes, com::VARIANT* data, int32_t subFile);
    // The X value of point p: the X data when set, else spaced by binning.
    double XValue(uint32_t p) const;
    // Point p spaced by the X binning from the first X.
    double SpacedX(uint32_t p) const;

    CQVLogger* m_pLog;
    CQVErrHandler m_Error;
    int32_t m_DataFormat = 0;
    int32_t m_FileType = -1;
    int32_t m_XType = 0, m_YType = 0;
    std::filesystem::path m_FileName;
    bool m_HasFileName = false;
    uint32_t m_NumberXData = 0, m_NumberYData = 0;
    int32_t m_XBinning = 0, m_YBinning = 0;
    float m_FirstX = 0, m_FirstY = 0, m_LastX = 0, m_LastY = 0;
    com::Variant m_YData;
    com::Variant m_XData;
    int32_t m_TechType = 0;
    // Header lines still to be written above the data, and the entries read.
    std::string m_PendingHeader;
    std::map<int32_t, com::Variant> m_Header;
    std::string m_SpcComment;
    uint32_t m_SpcDate = 0;  // packed as the SPC header keeps it
};

}  // namespace QVCOMMONOBJECTSLib
