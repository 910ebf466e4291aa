/*
 * Reads and writes one spectrum as quoted text lines in which a value is known only by its place:
 * the version, fifteen header fields, the points, then the entries of kParameters. Load opens the
 * file and lets ReadText build the matrix and its two tables in m_Objects; a failure empties that
 * list before HandOut. Save lets WriteText fill a memory stream and passes the bytes to
 * ZMBSaveFile only when that succeeded. ReadText and WriteText must keep the same field order,
 * since no line carries a name.
 */
#include "formats/ZMBOrvelleFile/orvelle_filter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "formats/common/zmb_names.h"

namespace {

struct Parameter {
    const char* name;
    const char* table;
    const char* unit;
};
// The order of the rows is the order of the lines after the points. A row moved or inserted here
// shifts each later value, in reading and in writing alike.
constexpr Parameter kParameters[] = {
    {"Operator", "Param", ""},  {"Date", "Param", ""},       {"Sample", "Param", ""},
    {"Detector", "Acq", ""},    {"Grating", "Acq", ""},      {"Filtr", "Acq", ""},
    {"Excit_line", "Acq", "nm"}, {"Power", "Acq", ""},       {"Mono", "Acq", ""},
    {"Spectro", "Acq", ""},     {"Slit", "Acq", "\xC2\xB5m"}, {"Spec.width", "Acq", "nm"},
    {"Time", "Acq", "sec"},     {"Accum", "Acq", ""},        {"Remark", "Param", ""},
    {"Hole", "Acq", ""},        {"Focal length", "Acq", "mm"}, {"Treatment", "Param", ""},
    {"Image file", "Param", ""}};

// One field: the text between a leading quote and the line's last quote,
// or up to the line end when the line has no quote. The whole line is read,
// so a text of any length written here comes back whole. False at the file
// end.
bool ReadField(std::FILE* file, std::string& field) {
    std::string text;
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, file)) {
        text += chunk;
        if (!text.empty() && text.back() == '\n') break;
    }
    if (text.empty()) return false;
    const size_t last = text.rfind('"');
    // The points are written without quotes, so they come back through this branch.
    if (last == std::string::npos) {
        field = text.substr(0, text.find_first_of("\r\n"));
        return true;
    }
    // For a line that is a lone quote, last is 0 and begin is 1; the comparison below then gives
    // empty text instead of a length below zero.
    const size_t begin = text[0] == '"' ? 1 : 0;
    field = last >= begin ? text.substr(begin, last - begin) : std::string();
    return true;
}

// The bytes from the read position to the end of the file (0 when the
// file cannot say).
long BytesLeft(std::FILE* file) {
    const long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return 0;
    const long end = std::ftell(file);
    // ReadText goes on reading from the old position. If it cannot be restored, the 0 returned
    // makes ReadText refuse the file, since it needs at least one byte per point.
    if (std::fseek(file, here, SEEK_SET) != 0) return 0;
    return end > here ? end - here : 0;
}

void WriteField(std::FILE* file, const std::string& text) {
    std::fprintf(file, "\"%s\"\n", text.c_str());
}

}  // namespace

HRESULT CZMBTextStreamFilter::Load(const char* path, int32_t* reserved, IZMBObject*** objects,
                                   int32_t* count) {
    StartLoad(objects, count, reserved);
    std::FILE* file = path ? std::fopen(path, "r") : nullptr;
    if (!file) return E_FAIL;
    int32_t local = 0;
    // ReadText writes its mark through the pointer without testing it, so a caller that passes no
    // reserved gets a local one.
    const HRESULT hr = ReadText(file, path, reserved ? reserved : &local);
    std::fclose(file);
    if (FAILED(hr)) m_Objects.clear();
    HandOut(objects, count);
    return m_Objects.empty() ? E_FAIL : S_OK;
}

HRESULT CZMBTextStreamFilter::Save(const char* path, IZMBObject** objects, int32_t count) {
    if (!path || !*path) return E_FAIL;
    // The text is made in memory and written whole over the earlier file.
    char* text = nullptr;
    size_t size = 0;
    std::FILE* file = ::open_memstream(&text, &size);
    if (!file) return E_OUTOFMEMORY;
    // An object the format cannot hold (a map as a single spectrum) fails
    // the save and leaves an earlier file as it was.
    const HRESULT written = objects && count > 0 ? WriteText(file, objects[0]) : S_OK;
    // The stream's buffer and size are final only after fclose, so the copy comes after it. The
    // buffer is the caller's to free, whether or not the close succeeded.
    const bool made = std::fclose(file) == 0;
    const std::vector<uint8_t> bytes(text, text + (made ? size : 0));
    std::free(text);
    if (!made) return E_OUTOFMEMORY;
    if (FAILED(written)) return written;
    return ZMBSaveFile(path, bytes);
}

HRESULT CZMBOrvelleFilter::GetStrings(const char** openFilter, const char** saveFilter,
                                      const char** extension, IZMBObject**, int32_t count,
                                      int32_t flag, int32_t) {
    if (openFilter) *openFilter = "Orvelle (*.ms0;*.ss0)|*.ms0;*ss0";
    // Saving is offered for a single object with flag 1; otherwise the caller's pointer stays as
    // it was.
    if (saveFilter && count == 1 && flag == 1) *saveFilter = "Orvelle (*.ms0)|*.ms0";
    if (extension) *extension = ".ms0";
    return S_OK;
}

HRESULT CZMBOrvelleFilter::ReadText(std::FILE* file, const char* path, int32_t* reserved) {
    std::string version;
    // Only a first line without a known version text sets the mark in reserved. Later failures
    // return E_FAIL without it.
    if (!ReadField(file, version) ||
        (version.find("Version 2.00", 1) == std::string::npos &&
         version.find("Version 3.00", 1) == std::string::npos &&
         version.find("Version 2.00") == std::string::npos &&
         version.find("Version 3.00") == std::string::npos)) {
        *reserved = 1;
        return E_FAIL;
    }
    // Version 2.00 stores one line per point, the intensity, and its X values are computed.
    // Version 3.00 has an X line before each intensity.
    const bool even = version.find("Version 2.00") != std::string::npos;
    std::string header[15];
    for (std::string& h : header)
        if (!ReadField(file, h)) return E_FAIL;
    const long points = std::strtol(header[2].c_str(), nullptr, 10);
    // Each point takes at least one line of one byte (two lines with its
    // spectral value): a count the rest of the file cannot hold is damage,
    // refused before anything is allocated for it.
    const long linesPerPoint = even ? 1 : 2;
    // The upper bound is tested before the product, which therefore stays at or below 100000000
    // and fits a 32-bit long. A Version 3.00 file with 1000 points needs at least 2000 bytes after
    // the header.
    if (points < 1 || points > 50000000 || points * linesPerPoint > BytesLeft(file)) return E_FAIL;

    HRESULT status = S_OK;
    IZMBDataMatrix* m = ZMBCreateMatrix(m_pRoot, "Spectrum", path, this, &status);
    if (!m) return status;
    IZMBTable* param = ZMBTableOf(m_pRoot, m, "Param", true);
    IZMBTable* acq = ZMBTableOf(m_pRoot, m, "Acq", true);
    if (!param || !acq) return E_FAIL;
    const int32_t n = static_cast<int32_t>(points);
    if (FAILED(m->Allocate(1, &n, ZMB_FLOAT, -1))) return E_FAIL;
    const bool wavenumbers = ZMBSameName(header[6].c_str(), "cm-1");
    m->SetAxis(0, nullptr, 0, header[3].c_str(), "Spectr", wavenumbers ? "1/cm" : "nm", 0, 8);
    m->SetAxis(1, nullptr, 0, header[4].c_str(), "Intens", "Cnt", 0, 8);
    const float first = std::strtof(header[9].c_str(), nullptr);
    const float last = std::strtof(header[10].c_str(), nullptr);
    for (int32_t i = 0; i < n; ++i) {
        std::string x, y;
        // With limits 400 and 800 and 5 points, point 1 lies at 400 + 400 * 1 / 4 = 500. A single
        // point takes the first limit, which avoids a division by zero.
        float xv = n > 1 ? first + (last - first) * i / (n - 1) : first;
        if (!even) {
            if (!ReadField(file, x)) return E_FAIL;
            xv = std::strtof(x.c_str(), nullptr);
        }
        if (!ReadField(file, y)) return E_FAIL;
        const float yv = std::strtof(y.c_str(), nullptr);
        m->SetAxisValue(0, i, &xv, 0, 8);
        m->SetValue(static_cast<uint32_t>(i), &yv, ZMB_FLOAT);
    }
    for (const Parameter& p : kParameters) {
        std::string value;
        // The result is not tested: a file that ends before the last parameter still loads, with
        // empty text for each line it lacks.
        ReadField(file, value);
        IZMBTable* table = std::strcmp(p.table, "Acq") == 0 ? acq : param;
        const std::string entry = ZMBInternalName(p.name);
        ZMBSetCellText(table, entry, "Value", value);
        ZMBSetCellText(table, entry, "Unit", p.unit);
    }
    m_Objects.assign(1, m);
    return S_OK;
}

HRESULT CZMBOrvelleFilter::WriteText(std::FILE* file, IZMBObject* object) {
    IZMBDataMatrix* m = static_cast<IZMBDataMatrix*>(object);
    int32_t n = 0;
    const int32_t* sizes = nullptr;
    if (!m || FAILED(m->GetShape(&n, &sizes, nullptr, nullptr, nullptr)) || n != 1) return E_FAIL;
    const int32_t points = sizes[0];
    char number[64];
    // After the version, the fields land in ReadText's header by position: the point count is
    // header[2], the axis unit header[6], the axis limits header[9] and header[10]. The empty and
    // constant fields hold the places between them.
    WriteField(file, "Version 3.00");
    WriteField(file, "Multi-standard");
    WriteField(file, "1");
    std::snprintf(number, sizeof number, "%i", points);
    WriteField(file, number);
    const char *name = nullptr, *unit = nullptr, *valueName = nullptr, *valueUnit = nullptr;
    m->GetAxis(-1, nullptr, nullptr, &name, nullptr, &unit, 0, nullptr);
    m->GetAxis(1, nullptr, nullptr, &valueName, nullptr, &valueUnit, 0, nullptr);
    WriteField(file, name && *name ? name : "Frequency");
    WriteField(file, valueName && *valueName ? valueName : "Intensity");
    WriteField(file, "");
    // Only two units are written, because ReadText tells "cm-1" from everything else and takes the
    // rest as "nm".
    WriteField(file, ZMBSameName(unit, "1/cm") || ZMBSameName(unit, "cm-1") ? "cm-1" : "nm");
    WriteField(file, valueUnit && *valueUnit ? valueUnit : "Count");
    WriteField(file, "");
    // These starting values are written if GetLimits leaves them alone; 5 points would then run
    // from 0 to 4.
    float first = 0, last = static_cast<float>(points - 1), lo = 0, hi = 1;
    m->GetLimits(0, &first, &last, 0, 8);
    m->GetLimits(1, &lo, &hi, 0, 8);
    for (float v : {first, last, lo, hi}) {
        std::snprintf(number, sizeof number, "%.2f", v);
        WriteField(file, number);
    }
    WriteField(file, "0");
    WriteField(file, "0");
    for (int32_t i = 0; i < points; ++i) {
        float x = static_cast<float>(i), y = 0;
        m->GetAxisValue(0, i, &x, 0, 8);
        m->GetValue(static_cast<uint32_t>(i), &y, ZMB_FLOAT);
        std::fprintf(file, "%8.2f\n%8.2f\n", x, y);
    }
    IZMBTable* param = ZMBTableOf(m_pRoot, m, "Param", false);
    IZMBTable* acq = ZMBTableOf(m_pRoot, m, "Acq", false);
    for (const Parameter& p : kParameters) {
        const std::string entry = ZMBInternalName(p.name);
        // "Param" is asked first and "Acq" only when that text is empty, whichever table the row
        // names. An entry found in neither still writes an empty quoted line, which keeps the
        // later ones in place.
        std::string value = ZMBCellText(param, entry, "Value");
        if (value.empty()) value = ZMBCellText(acq, entry, "Value");
        WriteField(file, value);
    }
    return S_OK;
}
