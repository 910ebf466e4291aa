/*
 * Turns numeric X and Y data into the bytes of a text or SPC file and back. The setters mostly
 * just store what they get, and the checks wait until WriteToFile or GetData needs the values.
 * Writing builds the complete file in memory before it touches the disk; reading loads the whole
 * file and passes it to ReadTabDelimited or ReadSpc, which also replace the stored counts, X
 * range, X values and type codes. Set the data format before the file type, because SetFileType
 * fails without a valid format. Refusals with a message go through Fail, while null result
 * pointers return a bare E_POINTER.
 */
#include "hardware/QVCommonObjects/qv_data_io.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

#include "hardware/QVCommonObjects/array_elements.h"
#include "hardware/QVCommonObjects/spc_file.h"
#include "hardware/support/error_prompt.h"
#include "hardware/support/qv_user_locale.h"
#include "platform/com/safe_array.h"
#include "platform/os/files.h"
#include "platform/os/folders.h"

namespace QVCOMMONOBJECTSLib {

namespace os = kestrola::os;

using namespace QVSYSTEMLIBLib;
using com::SAFEARRAY;
using com::Variant;
using com::VARIANT;

namespace {

// Data formats: 1 tab-delimited text, 2 an SPC file, 3 an SPC file as one block.
constexpr int32_t kTabDelimited = 1, kSpcBlock = 3;

// Element n of an array as a double; false beyond it or for no number.
bool ArrayValue(const VARIANT& array, uint64_t n, double* value) {
    // The VT_ARRAY test has to come first, because parray is one member of a union and means
    // nothing under another type. The index n is flat, counted over the whole array, and XValue
    // takes a false result as its cue to compute the value instead.
    return (array.vt & VT_ARRAY) &&
           SUCCEEDED(com::safeArrayElementAsDouble(array.parray, n, value));
}

// The element types that AppendNumber can print and that WriteToFile accepts for X and Y alike.
// Pass the type without its VT_ARRAY flag, or nothing matches.
bool IsWritableType(VARTYPE type) {
    return type == VT_I4 || type == VT_UI2 || type == VT_R4 || type == VT_R8;
}

// Numbers as the tab-delimited format writes them: integers as integers,
// floating-point values with four decimals and the user's decimal separator
// (a comma when the user's locale has one, else '.').
void AppendNumber(std::string& text, VARTYPE type, double value, char separator) {
    char buffer[64];
    // std::to_chars ignores the locale and writes '.', which is why the user's separator is put in
    // afterwards. With a comma, 1234.5 becomes "1234,5000" as VT_R8, while 1234 as VT_I4 stays
    // "1234".
    std::to_chars_result written{};
    if (type == VT_I4)
        written = std::to_chars(buffer, buffer + sizeof buffer, static_cast<int32_t>(value));
    else if (type == VT_UI2)
        written = std::to_chars(buffer, buffer + sizeof buffer, static_cast<uint32_t>(value));
    else
        written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
    if (type != VT_I4 && type != VT_UI2) std::replace(buffer, written.ptr, '.', separator);
    text.append(buffer, written.ptr);
}

// Succeeds only when the complete field is one number. "1,5" gives 1.5, but "1.234,5" turns into
// "1.234.5" and fails because characters are left over, so thousands separators are not
// understood. A leading '+' is removed because std::from_chars does not accept one.
bool ParseNumber(std::string_view field, double* value) {
    while (!field.empty() && (field.front() == ' ' || field.front() == '+')) field.remove_prefix(1);
    while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
    if (field.empty()) return false;
    // A decimal comma, as a writer in such a locale puts it, reads as '.'.
    std::string text(field);
    for (char& c : text)
        if (c == ',') c = '.';
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return error == std::errc() && end == text.data() + text.size();
}

// Gives an empty Variant when the array cannot be created. The copy is skipped for an empty
// vector, whose data() may be null.
Variant FloatArray(const std::vector<float>& values) {
    SAFEARRAY* array = com::SafeArrayCreateVector(VT_R4, 0, static_cast<uint32_t>(values.size()));
    if (!array) return Variant();
    if (!values.empty()) std::memcpy(array->pvData, values.data(), values.size() * sizeof(float));
    return Variant::adoptArray(array, VT_R4);
}

}  // namespace

// The logger is borrowed: it is never deleted here, so it has to outlive this object.
CQVDataIO::CQVDataIO(CQVLogger* log) : m_pLog(log), m_Error(1, log) {}

// Returns the status it was given, so that callers can record a failure and leave in one
// statement. m_Error lives as long as the object and serves one failure after another, hence the
// reset before the new text goes in.
HRESULT CQVDataIO::Fail(HRESULT hr, const std::string& text, const char* function) {
    m_Error.Reset();
    m_Error.SetError(hr, text.c_str());
    m_Error.AddFunctionName(function);
    m_Error.Report();
    m_Error.PostErrorInfo();
    return hr;
}

// Takes any number; the range is checked where the format is used, in SetFileType, WriteToFile and
// GetData.
HRESULT CQVDataIO::SetDataFormat(int32_t format) {
    m_DataFormat = format;
    return S_OK;
}

HRESULT CQVDataIO::SetFileType(int32_t code) {
    static const char* const kName = "CQVDataIO::SetFileType";
    // Codes are stored counted from 0, so 1602 becomes 1, the kind with one X array.
    if (code >= 1601 && code <= 1603) {
        m_FileType = code - 1601;
    } else if (code >= 1604 && code <= 1648) {
        // The caller is told and the earlier type stays; the call goes on.
        QVErrorPrompt().Ask({u"Unhandled file type.", u"", MB_OK});
    } else {
        return Fail(E_FAIL, "Unhandled file type.", kName);
    }
    // A code inside the table's range that names no type leaves none set
    // when none was set before.
    if (m_FileType < 0 || m_FileType > 2)
        return Fail(E_FAIL, "No file type was set or unhandled file type.", kName);
    // The new type is already stored at this point, so a refusal for the missing format does not
    // undo it.
    if (m_DataFormat < kTabDelimited || m_DataFormat > kSpcBlock)
        return Fail(E_FAIL, "Please set data format first.", kName);
    return S_OK;
}

HRESULT CQVDataIO::SetDataFileName(const char* name) {
    // Tested before the path is built, since constructing a path from a null pointer is undefined.
    if (!name) return Fail(E_FAIL, "Invalid file name.", "CQVDataIO::SetDataFileName");
    m_FileName = std::filesystem::path(name);
    m_HasFileName = true;
    // Header text collected so far belongs to the previous name and is dropped, so set the name
    // before adding header lines.
    m_PendingHeader.clear();
    return S_OK;
}

HRESULT CQVDataIO::SetNumberXData(uint32_t count) {
    m_NumberXData = count;
    return S_OK;
}

HRESULT CQVDataIO::GetNumberXData(uint32_t* count) const {
    if (!count) return E_POINTER;
    *count = m_NumberXData;
    return S_OK;
}

// A count of 0 is accepted and is written as one row.
HRESULT CQVDataIO::SetNumberYData(uint32_t count) {
    m_NumberYData = count;
    return S_OK;
}

HRESULT CQVDataIO::GetNumberYData(uint32_t* count) const {
    if (!count) return E_POINTER;
    *count = m_NumberYData;
    return S_OK;
}

// Also the origin from which SpacedX computes points that have no X value of their own. A read of
// text or SPC data replaces it.
HRESULT CQVDataIO::SetFirstX(float value) {
    m_FirstX = value;
    return S_OK;
}

// Goes into an evenly spaced SPC file as given, without being compared with the first X, the count
// or the binning.
HRESULT CQVDataIO::SetLastX(float value) {
    m_LastX = value;
    return S_OK;
}

HRESULT CQVDataIO::GetFirstX(float* value) const {
    if (!value) return E_POINTER;
    *value = m_FirstX;
    return S_OK;
}

HRESULT CQVDataIO::GetLastX(float* value) const {
    if (!value) return E_POINTER;
    *value = m_LastX;
    return S_OK;
}

HRESULT CQVDataIO::SetFirstY(float value) {
    m_FirstY = value;
    return S_OK;
}

HRESULT CQVDataIO::SetLastY(float value) {
    m_LastY = value;
    return S_OK;
}

HRESULT CQVDataIO::SetBinningX(int32_t binning) {
    m_XBinning = binning;
    return S_OK;
}

HRESULT CQVDataIO::SetBinningY(int32_t binning) {
    m_YBinning = binning;
    return S_OK;
}

// The type is not checked here. An empty VARIANT is a valid way to say that there are no X values,
// and the points are then spaced from the first X.
HRESULT CQVDataIO::SetReadData(const VARIANT& xValues) {
    return com::VariantCopy(&m_XData, &xValues);
}

HRESULT CQVDataIO::GetStoredData(VARIANT* xValues) const {
    if (!xValues) return E_POINTER;
    // The result is treated as raw memory: VariantCopy clears its target first and would otherwise
    // try to free whatever the stray bytes seem to describe. A value the caller still holds in it
    // is therefore not released.
    com::VariantInit(xValues);
    return com::VariantCopy(xValues, &m_XData);
}

HRESULT CQVDataIO::SetData(const VARIANT& data) {
    return com::VariantCopy(&m_YData, &data);
}

// Places a point near the middle of its bin. With a binning of 4 and a first X of 0, point 2
// covers 8 to 11 and gets 2 * 4 + 0 + 3 / 2 = 9, as the integer division drops the half. The cast
// to double comes first so that the product is not formed in 32-bit unsigned arithmetic.
double CQVDataIO::SpacedX(uint32_t p) const {
    return static_cast<double>(p) * m_XBinning + m_FirstX + (m_XBinning - 1) / 2;
}

// The choice is made point by point: with three X values and five points, points 0 to 2 use the
// array and points 3 and 4 are spaced.
double CQVDataIO::XValue(uint32_t p) const {
    double value = 0;
    if (ArrayValue(m_XData, p, &value)) return value;
    return SpacedX(p);
}

// Each refusal for bad settings or data comes before writeWholeFile is called, so a rejected call
// leaves an existing file untouched.
HRESULT CQVDataIO::WriteToFile() {
    static const char* const kName = "CQVDataIO::WriteToFile";
    if (m_DataFormat < kTabDelimited || m_DataFormat > kSpcBlock)
        return Fail(E_FAIL, "No data format was set or unhandled data format.", kName);
    if (!m_HasFileName) return Fail(E_FAIL, "No file name.", kName);
    if (m_NumberXData == 0) return Fail(E_FAIL, "Please set number of XData.", kName);
    // The mask strips the VT_ARRAY flag and leaves the element type, so an array of VT_R4 is
    // handled as VT_R4.
    const VARTYPE type = m_YData.vt & VT_TYPEMASK;
    if (!(m_YData.vt & VT_ARRAY) || !m_YData.parray || !IsWritableType(type))
        return Fail(E_FAIL, "Unhandled data type got from the component", kName);
    const uint64_t count = com::safeArrayElementCount(m_YData.parray);
    const uint32_t rows = std::max<uint32_t>(m_NumberYData, 1);
    // The product is formed in 64 bits: 70000 points in 70000 rows would wrap in 32 bits and let a
    // far too small array pass. An array larger than needed is accepted and its surplus is not
    // written.
    if (count == 0 || count < uint64_t{m_NumberXData} * rows)
        return Fail(E_FAIL, "Invalid data.", kName);

    std::string bytes;
    if (m_DataFormat == kTabDelimited) {
        // The header is copied and not cleared, so a second write under the same name carries it
        // again.
        bytes = m_PendingHeader;
        const std::optional<std::string> user = QVUserDecimalSeparator();
        const char separator = user && *user == "," ? ',' : '.';
        const VARTYPE xType = m_XData.vt & VT_TYPEMASK;
        const bool xGiven = (m_XData.vt & VT_ARRAY) && m_XData.parray && IsWritableType(xType);
        // Points past the X data's end take the spaced value, which no
        // integer type need hold.
        const uint64_t xHeld = xGiven ? com::safeArrayElementCount(m_XData.parray) : 0;
        for (uint32_t p = 0; p < m_NumberXData; ++p) {
            AppendNumber(bytes, p < xHeld ? xType : VT_R8, XValue(p), separator);
            for (uint32_t r = 0; r < rows; ++r) {
                double value = 0;
                // The data lie row after row while the file has one line per point, so each line
                // gathers values that are m_NumberXData apart. With 100 points, row 2 of point 5
                // is element 205.
                ArrayValue(m_YData, uint64_t{r} * m_NumberXData + p, &value);
                bytes += '\t';
                AppendNumber(bytes, type, value, separator);
            }
            bytes += '\n';
        }
        // The file ends with a carriage return after the last line: readers
        // of this format drop the field it closes, not a data value.
        bytes += '\r';
    } else {
        // 0 evenly spaced X (first and last X), 1 an X array; the multi-X
        // kind has no writer.
        if (m_FileType != 0 && m_FileType != 1) return Fail(E_FAIL, "Unhandled file type.", kName);
        SpcFile file;
        file.points = static_cast<int32_t>(m_NumberXData);
        if (m_FileType == 1) {
            file.flags = kSpcXValues;
            // X data given but of no kind the file can hold: the user is
            // told, and the points take their spaced values.
            const bool xKnown = (m_XData.vt & VT_ARRAY) && m_XData.parray &&
                                IsWritableType(m_XData.vt & VT_TYPEMASK);
            if (m_XData.vt != VT_EMPTY && !xKnown)
                QVErrorPrompt().Ask({u"No X Data Specified", u"", MB_OK});
            // SpacedX is called directly for X data of an unsuitable type, because XValue would
            // still try to read numbers from such an array.
            for (uint32_t p = 0; p < m_NumberXData; ++p)
                file.x.push_back(static_cast<float>(xKnown ? XValue(p) : SpacedX(p)));
            // The count was checked to be above 0, so x has at least one element here.
            file.first = file.x.front();
            file.last = file.x.back();
        } else {
            file.first = m_FirstX;
            file.last = m_LastX;
        }
        file.xType = static_cast<uint8_t>(m_XType);
        file.yType = static_cast<uint8_t>(m_YType);
        file.technique = static_cast<uint8_t>(m_TechType);
        file.comment = m_SpcComment;
        file.date = m_SpcDate;
        for (uint32_t r = 0; r < rows; ++r) {
            SpcSubfile subfile;
            // With a first Y of 10 and a binning of 1, the rows get z values of 10, 11 and 12.
            subfile.z = r == 0 ? m_FirstY
                               : static_cast<float>(static_cast<double>(r) * m_YBinning + m_FirstY +
                                                    (m_YBinning - 1) / 2);
            subfile.zNext = subfile.z;
            subfile.y.resize(m_NumberXData);
            for (uint32_t p = 0; p < m_NumberXData; ++p) {
                // Starts at 0, so an element that cannot be read as a number has a defined value
                // in the file.
                double value = 0;
                ArrayValue(m_YData, uint64_t{r} * m_NumberXData + p, &value);
                subfile.y[p] = static_cast<float>(value);
            }
            file.subfiles.push_back(std::move(subfile));
        }
        bytes = WriteSpcFile(file);
    }
    const std::filesystem::path path = os::mapPath(m_FileName.string(), os::PathAccess::write);
    const os::IoStatus status = os::writeWholeFile(path, bytes);
    if (!status.ok())
        return Fail(E_FAIL,
                    m_DataFormat == kTabDelimited ? "Can't open data file." : "SaveFile failed",
                    kName);
    return S_OK;
}

HRESULT CQVDataIO::GetData(VARIANT* data, int32_t subFile) {
    static const char* const kName = "CQVDataIO::GetData";
    if (!data) return E_POINTER;
    // Done ahead of the remaining checks, so that a failing call leaves an empty VARIANT the
    // caller can clear.
    com::VariantInit(data);
    if (m_DataFormat < kTabDelimited || m_DataFormat > kSpcBlock)
        return Fail(E_FAIL, "Unhandled data format.", kName);
    // A text file without a name is one that does not open.
    if (!m_HasFileName && m_DataFormat != kTabDelimited)
        return Fail(E_FAIL, "Set file name first.", kName);
    if (!m_HasFileName) return Fail(E_FAIL, "Can't open data file.", kName);
    const std::filesystem::path path = os::mapPath(m_FileName.string(), os::PathAccess::read);
    std::string bytes;
    const os::IoStatus status = os::readWholeFile(path, bytes);
    if (!status.ok()) return Fail(E_FAIL, "Can't open data file.", kName);
    // The block is returned without being interpreted, so subFile plays no part and the stored
    // counts, X values and type codes stay as they were.
    if (m_DataFormat == kSpcBlock) {
        SAFEARRAY* array =
            com::SafeArrayCreateVector(VT_UI1, 0, static_cast<uint32_t>(bytes.size()));
        if (!array) return Fail(E_OUTOFMEMORY, "Out of memory.", kName);
        if (!bytes.empty()) std::memcpy(array->pvData, bytes.data(), bytes.size());
        Variant::adoptArray(array, VT_UI1).detach(data);
        return S_OK;
    }
    return m_DataFormat == kTabDelimited ? ReadTabDelimited(bytes, data)
                                         : ReadSpc(bytes, data, subFile);
}

// The members change only after the whole text has been parsed, so a bad line leaves the results
// of an earlier read in place.
HRESULT CQVDataIO::ReadTabDelimited(const std::string& bytes, VARIANT* data) {
    static const char* const kName = "CQVDataIO::GetData";
    // One line per X value: X, then one value per row. Header lines
    // (NAME=value) and blank lines carry no data.
    std::vector<float> x;
    std::vector<std::vector<float>> lines;
    size_t columns = 0;
    size_t lineNumber = 0;
    for (size_t start = 0; start < bytes.size();) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        std::string_view line(bytes.data() + start, end - start);
        start = end + 1;
        // Skipped lines are counted too, so the number in a message matches the line in a text
        // editor.
        ++lineNumber;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        while (!line.empty() && line.front() == '\r') line.remove_prefix(1);
        // The lone carriage return that ends a written file has been trimmed to an empty line by
        // now and is passed over here. An '=' anywhere in a line marks it as a header.
        if (line.empty() || line.find('=') != std::string_view::npos) continue;
        std::vector<float> values;
        // The comparison includes line.size() so that a trailing tab yields one more, empty field,
        // which ParseNumber rejects. Without it "1\t2\t" would pass as a line with one value.
        for (size_t field = 0; field <= line.size();) {
            size_t tab = line.find('\t', field);
            if (tab == std::string_view::npos) tab = line.size();
            double value = 0;
            if (!ParseNumber(line.substr(field, tab - field), &value))
                return Fail(E_FAIL, "Line " + std::to_string(lineNumber) + " holds no number.",
                            kName);
            values.push_back(static_cast<float>(value));
            field = tab + 1;
        }
        if (values.size() < 2)
            return Fail(E_FAIL, "Line " + std::to_string(lineNumber) + " holds no data value.",
                        kName);
        // The first data line sets the number of rows, and later lines must match it, or the
        // rearrangement below would read past a short line.
        if (lines.empty()) columns = values.size() - 1;
        if (values.size() - 1 != columns)
            return Fail(E_FAIL,
                        "Line " + std::to_string(lineNumber) + " holds another number of values.",
                        kName);
        x.push_back(values.front());
        values.erase(values.begin());
        lines.push_back(std::move(values));
    }
    if (lines.empty()) return Fail(E_FAIL, "The file holds no data.", kName);
    // Row after row, as the data were given to the writer.
    std::vector<float> values(lines.size() * columns);
    // Undoes the writer's arrangement. With three lines of two values each, the second value of
    // the second line goes to 1 * 3 + 1 = 4.
    for (size_t p = 0; p < lines.size(); ++p)
        for (size_t r = 0; r < columns; ++r) values[r * lines.size() + p] = lines[p][r];
    m_NumberXData = static_cast<uint32_t>(lines.size());
    m_NumberYData = static_cast<uint32_t>(columns);
    m_FirstX = x.front();
    m_LastX = x.back();
    m_XData = FloatArray(x);
    // Text data carry no SPC type codes, so codes left from an earlier SPC read must not describe
    // them.
    m_XType = 0;
    m_YType = 0;
    FloatArray(values).detach(data);
    return S_OK;
}

HRESULT CQVDataIO::ReadSpc(const std::string& bytes, VARIANT* data, int32_t subFile) {
    static const char* const kName = "CQVDataIO::GetData";
    SpcFile file;
    std::string error;
    if (!ReadSpcFile(bytes, &file, &error)) return Fail(E_FAIL, error, kName);
    // Every subfile is a row: two subfiles are two rows, never one (a
    // two-row image keeps its second row).
    const size_t rows = file.subfiles.size();
    // A file without subfiles fails here for whatever number is asked, so the row access further
    // down has an element to read.
    if (subFile < 0 || static_cast<size_t>(subFile) >= rows)
        return Fail(E_INVALIDARG, "The file has no such subfile.", kName);
    // Only 0 or 1 can result from a read, depending on whether the file's flags announce an X
    // array.
    m_FileType = (file.flags & kSpcXValues) ? 1 : 0;
    m_XType = file.xType;
    m_YType = file.yType;
    const size_t points = static_cast<size_t>(file.points);
    m_NumberXData = static_cast<uint32_t>(points);
    m_NumberYData = static_cast<uint32_t>(rows);
    if (m_FileType == 1) {
        m_XData = FloatArray(file.x);
        m_FirstX = file.x.front();
        m_LastX = file.x.back();
    } else {
        // X values left from an earlier read or setter would otherwise take precedence over
        // spacing in XValue.
        m_XData.clear();
        m_FirstX = static_cast<float>(file.first);
        m_LastX = static_cast<float>(file.last);
    }
    // Row 0 is the subfile asked for; every further row r is subfile r, so
    // rows past the first keep their place (and Z) in the file.
    std::vector<float> values;
    values.reserve(rows * points);
    const std::vector<float>& first = file.subfiles[static_cast<size_t>(subFile)].y;
    values.insert(values.end(), first.begin(), first.end());
    // Starting at 1 keeps the number of rows equal to the number of subfiles. In a file of three,
    // asking for subfile 2 gives the rows 2, 1, 2, and asking for 0 gives 0, 1, 2.
    for (size_t r = 1; r < rows; ++r)
        values.insert(values.end(), file.subfiles[r].y.begin(), file.subfiles[r].y.end());
    FloatArray(values).detach(data);
    return S_OK;
}

// Works on the code of the last read. After a text file that code is 0, which falls to the default
// and gives qvuUndefined.
HRESULT CQVDataIO::SPCXTypeToUnits(qvUnits* units) const {
    if (!units) return E_POINTER;
    switch (m_XType) {
        case 1:
            *units = qvuWavenumbers;
            break;
        case 2:
            *units = qvuMicrons;
            break;
        case 3:
            *units = qvuNanometers;
            break;
        case 4:
            *units = qvuSeconds;
            break;
        case 5:
            *units = qvuMinutes;
            break;
        case 14:
            *units = qvuVolts;
            break;
        case 19:
            *units = qvuDegreesFahrenheit;
            break;
        case 20:
            *units = qvuDegreesCelcius;
            break;
        case 21:
            *units = qvuDegreesKelvin;
            break;
        case 23:
            *units = qvuMilliseconds;
            break;
        case 24:
            *units = qvuMicroseconds;
            break;
        case 25:
            *units = qvuNanoseconds;
            break;
        case 29:
            *units = qvuMillimeters;
            break;
        case 30:
            *units = qvuHours;
            break;
        // Code 34 gives units value 4 and code 58 gives 28. Only the codes listed are converted;
        // one in between, such as 38, counts as undefined.
        case 34:
        case 35:
        case 36:
        case 37:
        case 39:
        case 40:
        case 48:
        case 49:
        case 58:
            // Units of this system beyond the SPC codes: the units value plus 30.
            *units = static_cast<qvUnits>(m_XType - 30);
            break;
        default:
            *units = qvuUndefined;
            break;
    }
    return S_OK;
}

HRESULT CQVDataIO::SPCYTypeToUnits(qvUnits* units) const {
    if (!units) return E_POINTER;
    switch (m_YType) {
        case 4:
            *units = qvuCounts;
            break;
        case 5:
            *units = qvuVolts;
            break;
        case 7:
            *units = qvuMilliAmps;
            break;
        case 48:
            *units = qvuMillivolts;
            break;
        case 49:
            *units = qvuMicrovolts;
            break;
        case 50:
            *units = qvuAmperes;
            break;
        case 52:
            *units = qvuMicroAmps;
            break;
        case 54:
            *units = qvuCountsPerSecond;
            break;
        // Unlike the X version, an unlisted code leaves *units as the caller set it and still
        // returns S_OK, so the caller has to put a fallback there beforehand.
        default:
            break;
    }
    return S_OK;
}

}  // namespace QVCOMMONOBJECTSLib
