// CQVDataIO: the header entries of the data files and the SPC type-code
// names.

#include <ctime>

#include "hardware/QVCommonObjects/qv_data_io.h"
#include "hardware/QVCommonObjects/spc_file.h"
#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"

namespace QVCOMMONOBJECTSLib {

using com::Variant;
using com::VARIANT;

namespace {

// Formats 1 to 3 pass the range checks in this code. After that the tests ask only whether the
// format is 1, so 2 and 3 both take the SPC branch.
constexpr int32_t kTabDelimited = 1, kSpcBlock = 3;
// These ids are the keys of m_Header. The three type ids must stay consecutive, in this order,
// because an error text is picked by headerId - kTechnique.
constexpr int32_t kComment = 0, kDate = 1, kTechnique = 2, kXType = 3, kYType = 4;

// One row of a type table. The lookup compares codes row by row, so a table may have gaps and its
// rows need no particular order.
struct CodeName {
    int32_t code;
    const char* name;
};

// The last code jumps from 31 to 255, so a row's position can't stand in for its code.
constexpr CodeName kXNames[] = {
    {0, "XArb"},     {1, "XWaven"},  {2, "XUMetr"},  {3, "XNMetr"},   {4, "XSecs"},
    {5, "XMinuts"},  {6, "XHertz"},  {7, "XKHertz"}, {8, "XMHertz"},  {9, "XMUnits"},
    {10, "XPPM"},    {11, "XDays"},  {12, "XYears"}, {13, "XRamans"}, {14, "XeV"},
    {15, "ZTextL"},  {16, "XDiode"}, {17, "XChanl"}, {18, "XDegrs"},  {19, "XDegrF"},
    {20, "XDegrC"},  {21, "XDegrK"}, {22, "XPoint"}, {23, "XMSec"},   {24, "XUSec"},
    {25, "XNSec"},   {26, "XGHertz"}, {27, "XCM"},   {28, "XMeters"}, {29, "XMMetr"},
    {30, "XHours"},  {31, "XAngst"}, {255, "XDblIgm"}};
// Codes 15 and 31 to 127 have no row, so looking them up gives no name.
constexpr CodeName kYNames[] = {
    {0, "YArb"},     {1, "YIgram"},  {2, "YAbsrb"},  {3, "YKMonk"},   {4, "YCount"},
    {5, "YVolts"},   {6, "YDegrs"},  {7, "YAmps"},   {8, "YMeters"},  {9, "YMVolts"},
    {10, "YLogdr"},  {11, "YPercnt"}, {12, "YIntens"}, {13, "YRelInt"}, {14, "YEnergy"},
    {16, "YDecbl"},  {17, "YAbund"}, {18, "YRelAbn"}, {19, "YDegrF"},  {20, "YDegrC"},
    {21, "YDegrK"},  {22, "YIdxRf"}, {23, "YExtCf"}, {24, "YReal"},    {25, "YImag"},
    {26, "YCmplx"},  {27, "YMgram"}, {28, "YGram"},  {29, "YKGram"},   {30, "YSRot"},
    {128, "YTrans"}, {129, "YReflec"}, {130, "YValley"}, {131, "YEmisn"}};
// Codes 6 and 17 to 19 have no row. An SPC file can still carry such a code, but a text header
// can't, as it needs the name.
constexpr CodeName kTechNames[] = {
    {0, "TechGen"},   {1, "TechGC"},    {2, "TechCgm"},   {3, "TechHPLC"},  {4, "TechFTIR"},
    {5, "TechNIR"},   {7, "TechUV"},    {8, "TechXry"},   {9, "TechMS"},    {10, "TechNMR"},
    {11, "TechRmn"},  {12, "TechFlr"},  {13, "TechAtm"},  {14, "TechDAD"},  {15, "TechThrm"},
    {16, "TechCD"},   {20, "TechCNMR"}, {21, "TechHNMR"}, {22, "TechDNMR"}, {23, "TechANMR"}};

// The array is taken by reference so that its length N is deduced from the table, and adding a row
// needs no other change. The result points to a string literal, so it stays valid and must not be
// freed. A code without a row gives null, which callers have to handle.
template <size_t N>
const char* nameOf(const CodeName (&table)[N], int32_t code) {
    for (const CodeName& entry : table)
        if (entry.code == code) return entry.name;
    return nullptr;
}

template <size_t N>
std::optional<int32_t> codeOfName(const CodeName (&table)[N], std::string_view name) {
    for (const CodeName& entry : table)
        if (name == entry.name) return entry.code;
    return std::nullopt;
}

// Null has to be caught here, as building a std::string from a null pointer is undefined.
std::optional<std::string> coded(const char* name) {
    return name ? std::optional<std::string>(name) : std::nullopt;
}

// gmtime_r fills the local struct, so no static buffer is shared between threads as it may be with
// gmtime.
std::tm utcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    return utc;
}

// "month/day/year hour:minute".
std::string stampOf(unsigned month, unsigned day, unsigned year, unsigned hour, unsigned minute) {
    // Numbers are not padded: 7 March 2024, 09:05 gives "3/7/2024 9:5". Five unsigned values of up
    // to 10 digits, four separators and the end mark take 55 characters at most, so the buffer
    // can't be overrun.
    char text[64];
    std::snprintf(text, sizeof text, "%u/%u/%u %u:%u", month, day, year, hour, minute);
    return text;
}

// The SPC header's date word: minute in bits 0-5, hour 6-10, day 11-15,
// month 16-19, year from bit 20.
uint32_t packedUtcNow() {
    // tm_year counts from 1900 and tm_mon from 0, hence the two corrections. For 7 March 2024,
    // 09:05 the parts are 2024 << 20, 3 << 16, 7 << 11, 9 << 6 and 5, together 2122529349.
    const std::tm utc = utcNow();
    return (static_cast<uint32_t>(utc.tm_year + 1900) << 20) |
           (static_cast<uint32_t>(utc.tm_mon + 1) << 16) |
           (static_cast<uint32_t>(utc.tm_mday) << 11) | (static_cast<uint32_t>(utc.tm_hour) << 6) |
           static_cast<uint32_t>(utc.tm_min);
}

// Undoes packedUtcNow field by field; the two must change together. The year is what remains above
// bit 19 and needs no mask. The fields are not checked, so a zero word comes out as "0/0/0 0:0".
std::string stampOfPacked(uint32_t date) {
    return stampOf((date >> 16) & 0xF, (date >> 11) & 0x1F, date >> 20, (date >> 6) & 0x1F,
                   date & 0x3F);
}

// nameOf gives null for a code without a row. Catching it here lets an SPC file with an unknown
// type code still be read without an error.
std::u16string nameText(const char* name) {
    return kestrola::os::utf8ToUtf16(name ? name : "");
}

}  // namespace

// Callers' X types are the SPC code plus 1001: 1004 is code 3, "XNMetr", and 1256 is code 255,
// "XDblIgm". A value whose code has no row gives an empty optional.
std::optional<std::string> CQVDataIO::qvGetXTypeString(int32_t value) {
    return coded(nameOf(kXNames, value - 1001));
}
// Y types start at 1301, so 1303 is code 2, "YAbsrb".
std::optional<std::string> CQVDataIO::qvGetYTypeString(int32_t value) {
    return coded(nameOf(kYNames, value - 1301));
}
// Techniques start at 1501, so 1505 is code 4, "TechFTIR".
std::optional<std::string> CQVDataIO::qvGetTechTypeString(int32_t value) {
    return coded(nameOf(kTechNames, value - 1501));
}
// Takes the bare SPC code, without the 1001 offset, and hands it back if the table has it. The
// result tells whether the code is known; nothing is converted.
std::optional<int32_t> CQVDataIO::spcXTypeToInt(int32_t code) {
    return nameOf(kXNames, code) ? std::optional<int32_t>(code) : std::nullopt;
}
std::optional<int32_t> CQVDataIO::spcYTypeToInt(int32_t code) {
    return nameOf(kYNames, code) ? std::optional<int32_t>(code) : std::nullopt;
}
std::optional<int32_t> CQVDataIO::spcTechTypeToInt(int32_t code) {
    return nameOf(kTechNames, code) ? std::optional<int32_t>(code) : std::nullopt;
}

// S_OK comes back in each case. While the stored format is outside 1 to 3, *format keeps the value
// the caller put there.
HRESULT CQVDataIO::GetDataFormat(int32_t* format) const {
    if (format && m_DataFormat >= 1 && m_DataFormat <= 3) *format = m_DataFormat;
    return S_OK;
}

HRESULT CQVDataIO::GetFileType(int32_t* code) const {
    if (code && *code >= 1601 && *code <= 1648) *code = m_FileType;
    return S_OK;
}

HRESULT CQVDataIO::GetDataFileName(std::string* name) const {
    if (name) *name = m_FileName.string();
    return S_OK;
}

// m_XType holds the bare SPC code, not the offset value given to AddToHeader: after adding 1004
// this returns 3.
HRESULT CQVDataIO::GetXType(int32_t* code) const {
    if (code) *code = m_XType;
    return S_OK;
}

HRESULT CQVDataIO::GetYType(int32_t* code) const {
    if (code) *code = m_YType;
    return S_OK;
}

// The form for the three coded types. The switch only gathers what differs between them, the
// checks follow, and the members are written last, so a rejected value leaves the stored type, the
// pending text and m_Header as they were.
HRESULT CQVDataIO::AddToHeader(int32_t headerId, int32_t codedValue) {
    static const char* const kName = "CQVDataIO::AddToHeader";
    if (!m_HasFileName) return Fail(E_FAIL, "Set file name first.", kName);
    if (m_DataFormat < kTabDelimited || m_DataFormat > kSpcBlock)
        return Fail(E_FAIL, "Data format wasn't set or unhandled data format.", kName);
    // Name, label, target member and base are set together in each accepted case; the shared code
    // below relies on all four.
    std::optional<std::string> name;
    const char* label = nullptr;
    int32_t* code = nullptr;
    int32_t base = 0;
    switch (headerId) {
        case kTechnique:
            name = qvGetTechTypeString(codedValue);
            label = "TECHNIQUETYPE=";
            code = &m_TechType;
            base = 1501;
            break;
        case kXType:
            name = qvGetXTypeString(codedValue);
            label = "XTYPE=";
            code = &m_XType;
            base = 1001;
            break;
        case kYType:
            name = qvGetYTypeString(codedValue);
            label = "YTYPE=";
            code = &m_YType;
            base = 1301;
            break;
        default: {
            // A comment and a date are texts: the other form takes them.
            const bool spc = m_DataFormat != kTabDelimited;
            const char* text = "Unhandled headerID.";
            if (headerId == kComment)
                text = spc ? "Unable to add comment to the header. Try another format of "
                             "AddToHeader function."
                           : "Unable to add comment to the header. Use another format of "
                             "AddToHeader function.";
            else if (headerId == kDate && !spc)
                text =
                    "Unable to add date to the header. Use another format of AddToHeader "
                    "function.";
            return Fail(E_FAIL, text, kName);
        }
    }
    // An SPC file keeps the code itself, one byte, also a code beyond the
    // name tables (this system's own units, value plus 30); a text file
    // writes the type's name.
    const int64_t spcCode = int64_t{codedValue} - base;
    // X type 1004 gives code 3: an SPC file keeps 3, a text file gets "XTYPE=XNMetr". X type 1033
    // gives code 32, which has no name, so it is accepted for SPC and refused for a text file.
    const bool keepsCode =
        m_DataFormat != kTabDelimited ? spcCode >= 0 && spcCode <= 255 : name.has_value();
    if (!keepsCode)
        return Fail(E_FAIL,
                    headerId == kTechnique ? "Unhandled TECHNIQUETYPE."
                    : headerId == kXType   ? "Unhandled XTYPE."
                                           : "Unhandled YTYPE.",
                    kName);
    *code = static_cast<int32_t>(spcCode);
    // The name can be dereferenced here because the check above required one for this format. Each
    // call appends another line, even for a type that was added before.
    if (m_DataFormat == kTabDelimited) m_PendingHeader += label + *name + "\n";
    // The map keeps the caller's value with its offset, unlike the member set above. A second call
    // for the same id replaces the entry.
    m_Header[headerId] = Variant(codedValue);
    return S_OK;
}

// The form for the comment and the date. For the date the text argument isn't read; the entry is
// the current UTC time.
HRESULT CQVDataIO::AddToHeader(int32_t headerId, const std::u16string& text) {
    static const char* const kName = "CQVDataIO::AddToHeader";
    if (!m_HasFileName) return Fail(E_FAIL, "Set file name first.", kName);
    if (m_DataFormat < kTabDelimited || m_DataFormat > kSpcBlock)
        return Fail(E_FAIL, "Data format wasn't set or unhandled data format.", kName);
    std::string line;
    if (headerId == kComment) {
        // An SPC file keeps the text as it is; a text file's entry is one
        // line, as a line break would end it early.
        std::string comment = kestrola::os::utf16ToUtf8(text);
        m_SpcComment = comment;
        // Each break character becomes one space, so "a\r\nb" turns into "a", two spaces and "b".
        for (char& c : comment)
            if (c == '\n' || c == '\r') c = ' ';
        line = "COMMENT=" + comment;
    } else if (headerId == kDate) {
        // The text is made from the packed word rather than from a second clock reading, so both
        // show the same minute.
        m_SpcDate = packedUtcNow();
        line = "Date=" + stampOfPacked(m_SpcDate);
    } else {
        // The types are coded values: the other form takes them.
        static const char* const kTypeTexts[3] = {
            ("Unable to add TechniqueType to the header. Try another format of AddToHeader "
             "function."),
            "Unable to add XType to the header. Try another format of AddToHeader function.",
            "Unable to add YType to the header. Try another format of AddToHeader function."};
        return Fail(E_FAIL,
                    headerId >= kTechnique && headerId <= kYType ? kTypeTexts[headerId - kTechnique]
                                                                 : "Unhandled headerID.",
                    kName);
    }
    if (m_DataFormat == kTabDelimited) m_PendingHeader += line + "\n";
    // The value is cut from the line after its first '=', which is the label's own, so a comment
    // "a=b" stays whole. An SPC comment is taken from the argument instead, with its line breaks.
    m_Header[headerId] = Variant(m_DataFormat == kTabDelimited || headerId != kComment
                                     ? kestrola::os::utf8ToUtf16(line.substr(line.find('=') + 1))
                                     : text);
    return S_OK;
}

// Reads the data file again on each call that passes the two checks. m_Header is emptied first, so
// entries put there by AddToHeader don't outlast the call, and after a failed read it stays empty.
HRESULT CQVDataIO::GetFromHeader(int32_t headerId, VARIANT* value) {
    static const char* const kName = "CQVDataIO::GetFromHeader";
    if (!m_HasFileName) return Fail(E_FAIL, "Set file name first.", kName);
    if (m_DataFormat < kTabDelimited || m_DataFormat > kSpcBlock)
        return Fail(E_FAIL, "Data format wasn't set or unhandled data format.", kName);
    m_Header.clear();
    if (m_DataFormat == kTabDelimited) {
        const std::filesystem::path path = kestrola::os::mapPath(m_FileName.string());
        std::string bytes;
        const kestrola::os::IoStatus status = kestrola::os::readWholeFile(path, bytes);
        if (!status.ok()) return Fail(E_FAIL, "Can't open data file.", kName);
        // The header is the lines with '=' at the top of the file, read as
        // a text-mode reader of 100-character lines takes them: at most 99
        // characters at a time, CR LF read as a line feed; the text keeps
        // its line end, and a name is known by its first characters.
        for (size_t start = 0; start < bytes.size();) {
            std::string line;
            // The chunk ends after a line feed, at 99 characters or at the end of the file. A line
            // of 150 characters thus comes as 99 and then 51, and the second chunk is treated as a
            // line of its own.
            while (start < bytes.size() && line.size() < 99) {
                char c = bytes[start++];
                // Only a CR directly before LF is folded; a lone CR stays in the text and doesn't
                // end the line.
                if (c == '\r' && start < bytes.size() && bytes[start] == '\n') c = bytes[start++];
                line += c;
                if (c == '\n') break;
            }
            // The first chunk without '=' ends the header, so the data rows after it are not
            // searched.
            const size_t equals = line.find('=');
            if (equals == std::string::npos) break;
            const std::string text = line.substr(equals + 1);
            // Only the start of the line is compared. A line shorter than the name simply doesn't
            // match, as compare stops at the line's end.
            const auto named = [&](std::string_view name) {
                return line.compare(0, name.size(), name) == 0;
            };
            int32_t id = kComment;
            if (named("XTYPE")) id = kXType;
            else if (named("YTYPE")) id = kYType;
            else if (named("TECHNIQUETYPE")) id = kTechnique;
            else if (named("COMMENT")) id = kComment;
            else if (named("Date")) id = kDate;
            // When an id occurs twice, the later line wins.
            m_Header[id] = Variant(kestrola::os::utf8ToUtf16(text));
        }
    } else {
        // SPC: the entry asked for, from the file itself.
        const std::filesystem::path path =
            kestrola::os::mapPath(m_FileName.string(), kestrola::os::PathAccess::read);
        std::string bytes;
        if (!kestrola::os::readWholeFile(path, bytes).ok())
            return Fail(E_FAIL, "Can't open data file.", kName);
        SpcFile file;
        std::string error;
        if (!ReadSpcFile(bytes, &file, &error)) return Fail(E_FAIL, error, kName);
        // Both codes are refreshed whichever entry was asked for, so GetXType and GetYType report
        // the file's types after an SPC read, even when the id is then refused.
        m_XType = file.xType;
        m_YType = file.yType;
        switch (headerId) {
            case kComment:
                m_Header[kComment] = Variant(kestrola::os::utf8ToUtf16(file.comment));
                break;
            case kDate:
                m_Header[kDate] = Variant(kestrola::os::utf8ToUtf16(stampOfPacked(file.date)));
                break;
            case kTechnique:
                // Types are returned as names here, so technique code 4 gives "TechFTIR", while
                // AddToHeader stores the offset number.
                m_Header[kTechnique] = Variant(nameText(nameOf(kTechNames, file.technique)));
                break;
            case kXType:
                m_Header[kXType] = Variant(nameText(nameOf(kXNames, file.xType)));
                break;
            case kYType:
                m_Header[kYType] = Variant(nameText(nameOf(kYNames, file.yType)));
                break;
            default:
                return Fail(E_FAIL, "Unhandled header ID", kName);
        }
    }
    // A text file may lack the entry. The call then still returns S_OK and leaves the caller's
    // variant untouched.
    const auto found = m_Header.find(headerId);
    if (found != m_Header.end() && value) {
        // Clearing releases what the variant held before, so the caller has to pass an initialised
        // one.
        com::VariantClear(value);
        com::VariantCopy(value, &found->second);
    }
    return S_OK;
}

}  // namespace QVCOMMONOBJECTSLib
