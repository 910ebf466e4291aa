/*
 * Converts between Grams ".spc" files and host matrices, in two layouts told apart by the second
 * byte. Load reads the file whole and passes it to ReadNew or ReadOld, which create the matrices
 * and collect them in m_Objects, while ReadLog turns the text block into table cells. Save takes
 * one matrix of up to three dimensions and either streams the new layout through WriteNew or
 * builds the old one in memory with WriteOld. The last dimension runs along the spectrum, and the
 * axis numbered after it describes the intensities. The option word and the row source are shared
 * with the host as properties, and the row source is dropped after each save.
 */
#include "formats/ZMBOrvelleFile/grams_filter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

#include "formats/common/zmb_archive.h"
#include "formats/common/zmb_names.h"
#include "platform/os/files.h"
#include "platform/os/save_status.h"

namespace {

// Bits of the first header byte. ReadNew acts on kTSPREC (16-bit values), kTORDRD (z taken from
// the sub-headers), kTXYXYS (each subfile has its own length and x values) and kTXVALS (one x
// array for all); kTMULTI is only written.
constexpr uint8_t kTSPREC = 0x01, kTMULTI = 0x04, kTORDRD = 0x10, kTXYXYS = 0x40, kTXVALS = 0x80;
constexpr size_t kMainHeader = 512, kSubHeader = 32, kLogHeader = 64, kOldHeader = 256;

struct UnitCode {
    uint8_t code;
    const char* unit;
};
// The tables serve both directions: a code that is not listed reads as an empty unit, and a unit
// that is not listed is written as 0.
constexpr UnitCode kXUnits[] = {{1, "cm-1"}, {3, "nm"}, {13, "1/cm"}, {2, "\xC2\xB5m"}};
constexpr UnitCode kYUnits[] = {{4, "Cnt"},   {13, "Cnt/sec"}, {2, "Abs"},
                                {3, "KMonk"}, {128, "Trans"},  {129, "Refl"}};

template <size_t N>
const char* UnitOf(const UnitCode (&table)[N], uint8_t code) {
    for (const UnitCode& u : table)
        if (u.code == code) return u.unit;
    return "";
}
template <size_t N>
uint8_t CodeOf(const UnitCode (&table)[N], const char* unit) {
    for (const UnitCode& u : table)
        if (ZMBSameName(u.unit, unit)) return u.code;
    return 0;
}

// ReadLog files entries with these names in the "Acq" table and the others in "Param".
constexpr const char* kAcqKeys[] = {
    "Detector", "Grating", "Objectiv", "Filtr", "Excit_Line", "Premono", "Spectro",
    "Slit", "Spec.width", "Time", "Accum", "Hole", "Focal", "Configuration", "Increment",
    "Exposition", "Accumulation", "Detector Size", "Autofocus"};

bool IsAcqKey(const std::string& key) {
    for (const char* k : kAcqKeys)
        if (ZMBSameName(k, key.c_str())) return true;
    return false;
}

// A read past the end gives zero instead of failing, so a field can be fetched before the length
// is checked. A one-byte file yields 0 for byte 1 and goes to ReadOld, which rejects it.
template <class T>
T At(const std::vector<uint8_t>& bytes, size_t offset) {
    T v{};
    if (offset + sizeof(T) <= bytes.size()) std::memcpy(&v, bytes.data() + offset, sizeof(T));
    return v;
}
// Nothing is checked here: offset plus the size of T has to lie inside the buffer, as it does for
// the fixed header sizes below.
template <class T>
void Put(std::vector<uint8_t>& bytes, size_t offset, T v) {
    std::memcpy(bytes.data() + offset, &v, sizeof(T));
}

// Packs local time from the low bits up: 6 bits of minute, 5 of hour, 5 of day, 4 of month and 12
// of year. The time 14:30 fills the low eleven bits with 30 + 14 * 64 = 926.
uint32_t PackDate(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    return static_cast<uint32_t>(local.tm_min & 63) |
           (static_cast<uint32_t>(local.tm_hour & 31) << 6) |
           (static_cast<uint32_t>(local.tm_mday & 31) << 11) |
           (static_cast<uint32_t>((local.tm_mon + 1) & 15) << 16) |
           (static_cast<uint32_t>((local.tm_year + 1900) & 4095) << 20);
}

// The first "Hist" row wins, then the "Date" entry of "Param"; the current time is used when
// neither can be read. Both tables are only looked up, not created.
std::time_t DocumentTime(IZMBRoot* root, IZMBDataMatrix* matrix) {
    int32_t when = 0;
    IZMBTable* hist = ZMBTableOf(root, matrix, "Hist", false);
    if (hist) {
        const int32_t first = 0;
        if (SUCCEEDED(hist->GetField(nullptr, &first, "Date", nullptr, &when, ZMB_CELL_TIME)))
            return when;
    }
    IZMBTable* param = ZMBTableOf(root, matrix, "Param", false);
    if (param && SUCCEEDED(param->GetField("Date", nullptr, "Value", nullptr, &when, ZMB_CELL_TIME)))
        return when;
    return std::time(nullptr);
}

// Position i of the even grid from first to last: the ends are the limits
// themselves, so a sample there comes back exact.
float GridPosition(float first, float last, int32_t i, int32_t points) {
    // A single point returns here, since points - 1 would be a zero divisor. Between the ends, a
    // grid from 0 to 10 with 5 points puts i = 2 at 0 + 10 * 2 / 4 = 5.
    if (i <= 0 || points < 2) return first;
    if (i >= points - 1) return last;
    return first + (last - first) * i / (points - 1);
}

// The value at position x of a spectrum with explicit X values: the nearest
// point, interpolated linearly with the neighbour on x's side.
float Resampled(IZMBDataMatrix* m, int32_t dim, uint32_t rowStart, int32_t points, float x,
                const std::vector<float>& row) {
    // FindNearest supplies the index and the axis value of the closest sample; row has to hold a
    // value for each index it can return.
    int32_t i = 0;
    float xi = 0;
    m->FindNearest(dim, &x, &i, &xi, nullptr, 0, 8);
    auto xAt = [&](int32_t k) {
        float v = 0;
        m->GetAxisValue(dim, k, &v, 0, 8);
        return v;
    };
    (void)rowStart;
    const float yi = row[static_cast<size_t>(i)];
    // A position that is the sample's own within the rounding of the axis
    // values (a few ulp) takes the sample: an evenly spaced spectrum then
    // comes back exact.
    const float scale = std::max(std::fabs(x), std::fabs(xi));
    if (std::fabs(x - xi) <= 4 * std::numeric_limits<float>::epsilon() * scale) return yi;
    int32_t j = -1;
    if (i + 1 < points) {
        const float xn = xAt(i + 1);
        // Equal signs mean that the next sample lies on x's side, whether the axis rises or falls.
        // With samples at 1, 2 and 4, x = 2.8 is nearest to 2 and pairs with 4 at weight 0.8 / 2 =
        // 0.4, while x = 1.8 gives a negative product and pairs with 1.
        if ((x - xi) * (xn - xi) > 0) j = i + 1;
    }
    if (j < 0 && i > 0) j = i - 1;
    // Nothing lies on x's side of the first sample, so its value is held.
    if (j < 0) return yi;
    const float xj = xAt(j);
    // Two samples at the same position would make the divisor zero.
    if (xj == xi) return yi;
    return yi + (row[static_cast<size_t>(j)] - yi) * (x - xi) / (xj - xi);
}

}  // namespace

CZMBGramsFilter::CZMBGramsFilter(IZMBRoot* root) : CZMBFilterBase(root) {
    if (m_pRoot) {
        // Both members are registered by address. The option word is the one ShowOptions edits and
        // the unit and save code tests; the row source lets the host lend rows to a save.
        m_pRoot->AddProperty(this, "FileType", &m_nOptions, 3, 1);
        m_pRoot->AddProperty(this, "RowSource", &m_RowSource, 0, 1);
    }
}

HRESULT CZMBGramsFilter::GetStrings(const char** openFilter, const char** saveFilter,
                                    const char** extension, IZMBObject**, int32_t count, int32_t,
                                    int32_t dims) {
    if (openFilter) *openFilter = "Grams (*.spc)|*.spc";
    // Offered for a single object of at most three dimensions, the most Save can write. Otherwise
    // the caller's pointer keeps its value.
    if (saveFilter && count == 1 && dims < 4) *saveFilter = "Grams (*.spc)|*.spc";
    if (extension) *extension = ".spc";
    return S_OK;
}

HRESULT CZMBGramsFilter::Load(const char* path, int32_t* reserved, IZMBObject*** objects,
                              int32_t* count) {
    StartLoad(objects, count, reserved);
    std::vector<uint8_t> bytes;
    if (!ZMBReadFile(path, bytes)) {
        if (reserved) *reserved = 1;
        return E_FAIL;
    }
    CZMBArchive file(std::move(bytes));
    // Anything but 0x4B goes to ReadOld, which itself insists on 0x4D.
    const HRESULT hr = At<uint8_t>(file.Bytes(), 1) == 0x4B ? ReadNew(file, path)
                                                             : ReadOld(file, path);
    if (FAILED(hr)) {
        if (reserved) *reserved = 1;
        // Matrices listed before the failure are dropped, so HandOut passes on an empty list along
        // with the error code.
        m_Objects.clear();
    }
    HandOut(objects, count);
    return hr;
}

// Without kTXYXYS the subfiles share one x axis and become the rows of a single matrix; with it
// each subfile becomes a spectrum of its own. The file holds the main header, the shared x array
// if flagged, then a sub-header and values for each subfile, and the log wherever its offset
// points.
HRESULT CZMBGramsFilter::ReadNew(CZMBArchive& file, const char* path) {
    const std::vector<uint8_t>& b = file.Bytes();
    if (b.size() < kMainHeader) return E_FAIL;
    const uint8_t flags = b[0];
    const bool xyxys = flags & kTXYXYS;
    const uint32_t points = At<uint32_t>(b, 4);
    const double ffirst = At<double>(b, 8), flast = At<double>(b, 16);
    // A stored 0 counts as one subfile, so the loop below runs at least once and matrix is set by
    // the time the axes are finished.
    const uint32_t subfiles = std::max<uint32_t>(At<uint32_t>(b, 24), 1);
    const uint8_t xtype = b[28], ytype = b[29], ztype = b[30];
    const uint32_t logOffset = At<uint32_t>(b, 248);
    const float zinc = At<float>(b, 312);
    const uint32_t wplanes = At<uint32_t>(b, 316);
    const float winc = At<float>(b, 320);
    const uint8_t wtype = b[324];

    std::vector<int32_t> sizes;
    const uint32_t planes = std::max<uint32_t>(wplanes, 1);
    const bool hasW = wplanes >= 2 && !xyxys;
    const bool hasZ = subfiles >= 2 && !xyxys;
    // Subfiles are taken plane by plane: 12 subfiles in 3 planes give zsize 4 and the sizes {3, 4,
    // points}.
    const uint32_t zsize = subfiles / planes;
    // Each plane holds subfiles: more planes than subfiles claim rows the file lacks.
    if (hasW && wplanes > subfiles) return E_FAIL;
    if (hasW) sizes.push_back(static_cast<int32_t>(wplanes));
    if (hasZ) {
        if (zsize < 2) return E_FAIL;
        sizes.push_back(static_cast<int32_t>(zsize));
    }
    if (!xyxys && points < 2) return E_FAIL;
    sizes.push_back(static_cast<int32_t>(points));

    // Every count is checked against the file before anything is made.
    const size_t valueSize = (flags & kTSPREC) ? 2 : 4;
    file.Seek(kMainHeader);
    std::vector<float> xValues;
    if ((flags & kTXVALS) && !xyxys) {
        // Dividing the remaining bytes keeps points * 4 from wrapping before it is compared.
        if (points > file.Remaining() / 4) return E_FAIL;
        xValues.resize(points);
        file.ReadBytes(xValues.data(), points * 4u);
    }
    if (!xyxys && (uint64_t{points} * valueSize + kSubHeader) * subfiles > file.Remaining())
        return E_FAIL;

    std::vector<float> zValues, wValues;
    IZMBDataMatrix* matrix = nullptr;
    uint32_t written = 0;
    float zFirst = 0, zLast = 0, wFirst = 0, wLast = 0;
    for (uint32_t s = 0; s < subfiles; ++s) {
        uint8_t sub[kSubHeader];
        if (!file.ReadBytes(sub, kSubHeader)) return E_FAIL;
        // 0x80 marks values stored as floats; other bytes are the signed power of two that scales
        // the integers.
        const uint8_t subexp = sub[1];
        float subtime, subnext, subwlevel;
        uint32_t subnpts;
        std::memcpy(&subtime, sub + 4, 4);
        std::memcpy(&subnext, sub + 8, 4);
        std::memcpy(&subnpts, sub + 16, 4);
        std::memcpy(&subwlevel, sub + 24, 4);
        uint32_t n = points;
        if (xyxys) {
            n = subnpts;
            // The bound allows 8 bytes a point, four for x and four for y, and is tested before
            // xValues grows.
            if (n < 1 || n > file.Remaining() / 8) return E_FAIL;
            xValues.resize(n);
            file.ReadBytes(xValues.data(), n * 4u);
            sizes.assign(1, static_cast<int32_t>(n));
        }
        if (s == 0) {
            const uint32_t zs = hasZ ? zsize : 1;
            zFirst = subtime;
            // A zero step in the header is replaced by the distance to the next subfile. With
            // subtime 5, subnext 7 and 4 positions the last one is 5 + 3 * 2 = 11.
            zLast = subtime + (zs - 1) * (zinc != 0 ? zinc : subnext - subtime);
            wFirst = subwlevel;
            wLast = subwlevel + (planes - 1) * winc;
        }
        // The z positions of the first plane serve for all planes.
        if (flags & kTORDRD && hasZ && s < zsize) zValues.push_back(subtime);
        // With no w step in the header, each plane's level comes from its first subfile. WriteNew
        // leaves the step at 0, so its three-dimensional files are read this way.
        if (hasW && winc == 0 && s % zsize == 0) wValues.push_back(subwlevel);
        // The matrix is made only once a sub-header is read, because the z and w limits come from
        // there. A shared-axis file makes it once, a kTXYXYS file for each subfile.
        if (s == 0 || xyxys) {
            HRESULT status = S_OK;
            matrix = ZMBCreateMatrix(m_pRoot, sizes.size() == 1 ? "Spectrum" : "SpIm", path, this,
                                     &status);
            if (!matrix) return status;
            if (FAILED(matrix->Allocate(static_cast<uint32_t>(sizes.size()), sizes.data(),
                                        ZMB_FLOAT, -1)))
                return E_FAIL;
            const int32_t last = static_cast<int32_t>(sizes.size()) - 1;
            // The dimensions run w, z, x; d steps past w only when there is one, so z lands on 0
            // or 1.
            int32_t d = 0;
            if (hasW && !xyxys) matrix->SetAxis(d++, nullptr, 0, nullptr, nullptr,
                                                UnitOf(kXUnits, wtype), 0, 8);
            if (hasZ && !xyxys) matrix->SetAxis(d++, nullptr, 0, nullptr, nullptr,
                                                UnitOf(kXUnits, ztype), 0, 8);
            const float first = static_cast<float>(ffirst), lastX = static_cast<float>(flast);
            matrix->SetAxis(last, nullptr, 0, nullptr, "Spectr", UnitOf(kXUnits, xtype), 0, 8);
            matrix->SetLimits(last, &first, &lastX, 0, 8);
            if (hasZ && !xyxys) matrix->SetLimits(hasW ? 1 : 0, &zFirst, &zLast, 0, 8);
            if (hasW && !xyxys) matrix->SetLimits(0, &wFirst, &wLast, 0, 8);
            // The axis one past the last dimension describes the values themselves. YCode and
            // WriteOld rely on the same numbering.
            matrix->SetAxis(last + 1, nullptr, 0, nullptr, "Intens", UnitOf(kYUnits, ytype), 0, 8);
            // The log is read for each matrix made, so all spectra of a kTXYXYS file get its
            // entries.
            if (logOffset) {
                const size_t back = file.Position();
                ReadLog(file, logOffset, matrix);
                file.Seek(back);
            }
            m_Objects.push_back(matrix);
            // The index counts values within the current matrix, so it restarts with each
            // spectrum.
            if (xyxys) written = 0;
        }
        if (uint64_t{n} * valueSize > file.Remaining()) return E_FAIL;
        // A row can go in whole only when the index stands at a row start: with 100 points,
        // written = 300 addresses row 3. Integers and subfiles with their own x values take the
        // loop below.
        if (subexp == 0x80 && valueSize == 4 && !xyxys && written % n == 0) {
            // Float subfiles go in as whole rows.
            std::vector<float> row(n);
            file.ReadBytes(row.data(), size_t{n} * 4);
            matrix->SetRow(written / n, row.data(), n, 0, ZMB_FLOAT);
            written += n;
            continue;
        }
        for (uint32_t i = 0; i < n; ++i) {
            float v = 0;
            if (subexp == 0x80) {
                v = file.ReadF32();
            } else if (valueSize == 2) {
                const int16_t raw = static_cast<int16_t>(file.ReadU16());
                // A raw value of 16384 with exponent 2 gives 16384 * 2^-14 = 1. The signed cast
                // turns bytes above 0x80 into negative exponents, 0xFF being -1. The 32-bit branch
                // works alike with 32 in place of 16.
                v = static_cast<float>(std::ldexp(raw, static_cast<int8_t>(subexp) - 16));
            } else {
                const int32_t raw = file.ReadI32();
                v = static_cast<float>(std::ldexp(raw, static_cast<int8_t>(subexp) - 32));
            }
            matrix->SetValue(written++, &v, ZMB_FLOAT);
        }
        // The subfile's own x values replace the limits that were taken from the main header.
        if (xyxys) matrix->SetAxis(0, xValues.data(), static_cast<int32_t>(n), nullptr, nullptr,
                                   nullptr, 0, 8);
    }
    // The reads in the value loop are not tested one by one; a failed one is caught here.
    if (!file.Good()) return E_FAIL;
    const int32_t last = static_cast<int32_t>(sizes.size()) - 1;
    if (!xyxys && !xValues.empty())
        matrix->SetAxis(last, xValues.data(), static_cast<int32_t>(xValues.size()), nullptr,
                        nullptr, nullptr, 0, 8);
    // An incomplete set is ignored, and the evenly spaced limits set earlier stay in force.
    if (zValues.size() == zsize && hasZ)
        matrix->SetAxis(hasW ? 1 : 0, zValues.data(), static_cast<int32_t>(zsize), nullptr,
                        nullptr, nullptr, 0, 8);
    if (hasW && wValues.size() == planes)
        matrix->SetAxis(0, wValues.data(), static_cast<int32_t>(planes), nullptr, nullptr, nullptr,
                        0, 8);
    return S_OK;
}

// Copies the log's "key = value" lines into the matrix's tables. A log that does not fit the file
// is skipped without failing the load, since the spectrum is usable without it.
void CZMBGramsFilter::ReadLog(CZMBArchive& file, uint32_t offset, IZMBDataMatrix* matrix) {
    const std::vector<uint8_t>& b = file.Bytes();
    const uint32_t size = At<uint32_t>(b, offset), textAt = At<uint32_t>(b, offset + 8);
    // The sum is formed in 64 bits so that a large offset cannot wrap. Since textAt counts from
    // the log's start, it may not exceed size, or the text range would run backwards.
    if (uint64_t{offset} + size > b.size() || textAt > size) return;
    std::string text(b.begin() + offset + textAt, b.begin() + offset + size);
    text = text.substr(0, text.find('\0'));
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        // WriteLog ends lines with "\n\r", which leaves the "\r" at the start of the next line. In
        // "\r\n" files it stays at the end of the value and is stripped below.
        if (pos < text.size() && text[pos] == '\r') ++pos;
        const size_t eq = line.find('=');
        // The first line without "=", even a blank one, ends the list; what follows is not read as
        // entries.
        if (eq == std::string::npos) break;
        std::string key = line.substr(0, eq);
        if (!key.empty() && key.back() == ' ') key.pop_back();
        key = key.substr(0, 79);
        std::string value = line.substr(eq + 1);
        if (!value.empty() && value.front() == ' ') value.erase(0, 1);
        value = value.substr(0, 79);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
            value.pop_back();
        // The last argument has the table made if the matrix lacks it; WriteLog passes false, so
        // saving adds no tables.
        IZMBTable* table = ZMBTableOf(m_pRoot, matrix, IsAcqKey(key) ? "Acq" : "Param", true);
        ZMBSetCellText(table, ZMBInternalName(key), "Value", value);
    }
}

// Reads a single spectrum from a 256-byte header followed by 32-bit scaled integers. The header
// has only the two x limits, so the axis is evenly spaced.
HRESULT CZMBGramsFilter::ReadOld(CZMBArchive& file, const char* path) {
    const std::vector<uint8_t>& b = file.Bytes();
    if (b.size() < kOldHeader || b[1] != 0x4D) return E_FAIL;
    const int16_t exponent = At<int16_t>(b, 2);
    const float fpoints = At<float>(b, 4);
    const float first = At<float>(b, 8), last = At<float>(b, 12);
    // The count is stored as a float. The negated comparison also refuses NaN, and the upper bound
    // keeps the cast to int32_t in range.
    if (!(fpoints >= 1) || fpoints > 1e9f) return E_FAIL;
    const int32_t points = static_cast<int32_t>(fpoints);
    if (static_cast<uint64_t>(points) * 4 > b.size() - kOldHeader) return E_FAIL;
    HRESULT status = S_OK;
    IZMBDataMatrix* matrix = ZMBCreateMatrix(m_pRoot, "Spectrum", path, this, &status);
    if (!matrix) return status;
    if (FAILED(matrix->Allocate(1, &points, ZMB_FLOAT, -1))) return E_FAIL;
    matrix->SetAxis(0, nullptr, 0, nullptr, "Spectr", UnitOf(kXUnits, b[16]), 0, 8);
    matrix->SetLimits(0, &first, &last, 0, 8);
    matrix->SetAxis(1, nullptr, 0, nullptr, "Intens", UnitOf(kYUnits, b[17]), 0, 8);
    for (int32_t i = 0; i < points; ++i) {
        // high 16-bit word first
        const size_t at = kOldHeader + static_cast<size_t>(i) * 4;
        // Each 16-bit half is read in host order. On a little-endian host the bytes 34 12 78 56
        // become 0x1234 and 0x5678, joined to 0x12345678.
        const uint32_t raw = (uint32_t{At<uint16_t>(b, at)} << 16) | At<uint16_t>(b, at + 2);
        const float v = static_cast<float>(std::ldexp(static_cast<int32_t>(raw), exponent - 32));
        matrix->SetValue(static_cast<uint32_t>(i), &v, ZMB_FLOAT);
    }
    m_Objects.push_back(matrix);
    return S_OK;
}

// Gives the code for the unit of one axis, or 0 when the unit is unknown or the options suppress
// it.
uint8_t CZMBGramsFilter::XCode(IZMBDataMatrix* m, int32_t dim) {
    if (m_nOptions & ZMB_SPC_NO_X_UNIT) return 0;
    const char* unit = nullptr;
    m->GetAxis(dim, nullptr, nullptr, nullptr, nullptr, &unit, 0, nullptr);
    char asked[64] = {};
    // The host is asked only when the axis has no unit. The answer lives in the local buffer,
    // which unit may then point to until the lookup below is done.
    if ((m_nOptions & ZMB_SPC_ASK_UNIT) && (!unit || !*unit) && m_pRoot &&
        SUCCEEDED(m_pRoot->GetSpectralUnit(asked, 0)))
        unit = asked;
    uint8_t code = CodeOf(kXUnits, unit ? unit : "");
    if (code == 1 && (m_nOptions & ZMB_SPC_CM1_AS_13)) code = 13;
    return code;
}

uint8_t CZMBGramsFilter::YCode(IZMBDataMatrix* m) {
    if (m_nOptions & ZMB_SPC_ARBITRARY_Y) return 0;
    const char* unit = nullptr;
    m->GetAxis(-1, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    // The number of dimensions doubles as the index of the intensity axis, so it is fetched before
    // the unit.
    int32_t n = 0;
    m->GetShape(&n, nullptr, nullptr, nullptr, nullptr);
    m->GetAxis(n, nullptr, nullptr, nullptr, nullptr, &unit, 0, nullptr);
    return CodeOf(kYUnits, unit ? unit : "");
}

HRESULT CZMBGramsFilter::Save(const char* path, IZMBObject** objects, int32_t count) {
    // The destructor clears the row source on each way out, the early failures included, so lent
    // rows serve one save and cannot leak into the next.
    struct Drop {
        ZMBRowSource& source;
        ~Drop() { source = {}; }
    } drop{m_RowSource};
    if (!objects || count < 1 || !objects[0]) return E_FAIL;
    IZMBDataMatrix* m = static_cast<IZMBDataMatrix*>(objects[0]);
    int32_t n = 0;
    const int32_t* sizes = nullptr;
    // One to three dimensions match the x, z and w axes of the format. The last needs two points,
    // the least ReadNew accepts for a shared axis.
    if (FAILED(m->GetShape(&n, &sizes, nullptr, nullptr, nullptr)) || n < 1 || n > 3 ||
        sizes[n - 1] < 2)
        return E_FAIL;
    if (n == 1 && (m_nOptions & ZMB_SPC_OLD_FORMAT)) {
        // The old format scales by the spectrum's own limits: a lent row
        // goes into the matrix first.
        if (m_RowSource.row) {
            // SetRow stores the lent values in the caller's matrix, which therefore stays changed
            // after the save.
            int32_t got = 0;
            bool lasting = false;
            if (const float* row = m_RowSource.row(m_RowSource.context, 0, &got, &lasting); row && got > 0)
                m->SetRow(0, row, static_cast<uint32_t>(got), 0, ZMB_FLOAT);
        }
        CZMBArchive out;
        if (!WriteOld(out, m)) return E_FAIL;
        return ZMBSaveFile(path, out.Bytes());
    }
    if (!path || !*path) return E_FAIL;
    // Written into a twin renamed over the earlier file once whole: a failed
    // save leaves the earlier file, and the code says why.
    kestrola::os::AtomicFileWriter file;
    if (const kestrola::os::IoStatus opened = file.open(path); !opened)
        return kestrola::os::saveFailureCode(opened);
    if (const int err = WriteNew(file.descriptor(), m); err != 0)
        return kestrola::os::saveFailureCodeOfErrno(err);
    // Only the commit replaces the earlier file; it comes after WriteNew has put the final header
    // in place.
    return kestrola::os::saveFailureCode(file.commit());
}

namespace {

// Writes all of the pieces, a few hundred at a time, through short writes:
// 0, or the errno of the failure.
int WriteAll(int fd, std::vector<iovec>& pieces) {
    size_t first = 0;
    while (first < pieces.size()) {
        // A single writev call takes at most IOV_MAX pieces, so longer lists go out in several
        // rounds.
        const int count = static_cast<int>(std::min<size_t>(pieces.size() - first, IOV_MAX));
        const ssize_t done = ::writev(fd, pieces.data() + first, count);
        if (done < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // Finished pieces are passed over and a half-written one is moved forward. After 100 bytes
        // of pieces sized 32 and 400, the first is done and the second continues at byte 68 with
        // 332 left.
        size_t left = static_cast<size_t>(done);
        while (first < pieces.size() && left >= pieces[first].iov_len) left -= pieces[first++].iov_len;
        if (left > 0) {
            pieces[first].iov_base = static_cast<uint8_t*>(pieces[first].iov_base) + left;
            pieces[first].iov_len -= left;
        }
    }
    // The list holds only pointers, so the buffers behind it must stay in place until this point.
    // Emptied, it is ready for the next batch.
    pieces.clear();
    return 0;
}

}  // namespace

// The subfiles go out straight from the matrix rows (or the rows a source
// lends), a batch of sub-headers and rows per system call; the main header
// is written again at the end, when the log's offset is known.
int CZMBGramsFilter::WriteNew(int fd, IZMBDataMatrix* m) {
    int32_t n = 0;
    const int32_t* sizes = nullptr;
    int32_t type = -1;
    m->GetShape(&n, &sizes, &type, nullptr, nullptr);
    const int32_t points = sizes[n - 1];
    uint32_t subfiles = 1;
    // Each row along the last dimension is one subfile: sizes {3, 4, 1024} give 12.
    for (int32_t d = 0; d + 1 < n; ++d) subfiles *= static_cast<uint32_t>(sizes[d]);
    // Rows of a float matrix are its own memory and stay put while it is
    // only read; rows of other types come converted in a scratch array.
    const bool ownFloats = type == ZMB_FLOAT;

    std::vector<uint8_t> header(kMainHeader, 0);
    float first = 0, last = 0;
    m->GetLimits(n - 1, &first, &last, 0, 8);
    const float* xs = nullptr;
    int32_t xcount = 0;
    m->GetAxis(n - 1, &xs, &xcount, nullptr, nullptr, nullptr, 0, nullptr);
    // An explicit x axis is either stored as it is or, with ZMB_SPC_EVEN, resampled onto an even
    // grid. Without an explicit axis neither applies, and the limits alone describe x.
    const bool xvals = xs && xcount >= points && !(m_nOptions & ZMB_SPC_EVEN);
    const bool resample = xs && xcount >= points && (m_nOptions & ZMB_SPC_EVEN);
    // kTORDRD makes ReadNew take the z positions from the sub-headers, which is where they are
    // written below.
    uint8_t flags = n > 1 ? (kTMULTI | kTORDRD) : 0;
    if (xvals) flags |= kTXVALS;
    header[0] = flags;
    header[1] = 0x4B;
    header[3] = 0x80;
    Put<uint32_t>(header, 4, static_cast<uint32_t>(points));
    Put<double>(header, 8, first);
    Put<double>(header, 16, last);
    Put<uint32_t>(header, 24, subfiles);
    header[28] = XCode(m, n - 1);
    header[29] = YCode(m);
    if (n > 1) header[30] = XCode(m, n - 2);
    if (n == 3) {
        header[324] = XCode(m, 0);
        Put<uint32_t>(header, 316, static_cast<uint32_t>(sizes[0]));
    }
    Put<uint32_t>(header, 32, PackDate(DocumentTime(m_pRoot, m)));
    std::vector<iovec> pieces;
    // The header goes first to hold its place at the start of the file, although the log offset
    // and the comment are still empty.
    pieces.push_back({header.data(), header.size()});
    // The x values are copied: the matrix may hand out a scratch array.
    std::vector<float> xcopy;
    if (xvals) {
        xcopy.assign(xs, xs + points);
        pieces.push_back({xcopy.data(), xcopy.size() * 4});
    }
    // Keeps count of the bytes queued so far; after the last row it is the position of the log.
    size_t offset = kMainHeader + (xvals ? static_cast<size_t>(points) * 4 : 0);

    // Rows the matrix cannot hand out whole (short, converted or resampled)
    // are made in a batch's own buffer.
    constexpr uint32_t kBatch = 512;
    const size_t rowBytes = static_cast<size_t>(points) * 4;
    // One batch of sub-headers, reused for the next. The queued pieces point into it, so it has
    // its full size from the start and is refilled only after WriteAll.
    std::vector<uint8_t> subs(static_cast<size_t>(kBatch) * kSubHeader);
    std::vector<float> copies;
    std::vector<float> row(static_cast<size_t>(points));
    for (uint32_t w0 = 0; w0 < subfiles; w0 += kBatch) {
        const uint32_t end = std::min(subfiles, w0 + kBatch);
        for (uint32_t w = w0; w < end; ++w) {
            uint8_t* sub = subs.data() + static_cast<size_t>(w - w0) * kSubHeader;
            std::memset(sub, 0, kSubHeader);
            sub[1] = 0x80;
            const uint16_t index = static_cast<uint16_t>(w);
            std::memcpy(sub + 2, &index, 2);
            std::memcpy(sub + 16, &points, 4);
            if (n > 1) {
                const int32_t zs = sizes[n - 2];
                float t = 0, next = 0;
                m->GetAxisValue(n - 2, static_cast<int32_t>(w % zs), &t, 0, 8);
                // The next position wraps at the end of a plane. With 4 positions, subfile 5 has z
                // index 1, next index 2 and plane 1; subfile 7 has z index 3 and next index 0.
                m->GetAxisValue(n - 2, static_cast<int32_t>((w + 1) % zs), &next, 0, 8);
                std::memcpy(sub + 4, &t, 4);
                std::memcpy(sub + 8, &next, 4);
                if (n == 3) {
                    float level = 0;
                    m->GetAxisValue(0, static_cast<int32_t>(w / zs), &level, 0, 8);
                    std::memcpy(sub + 24, &level, 4);
                }
            }
            pieces.push_back({sub, kSubHeader});
            const void* data = nullptr;
            int32_t got = 0;
            bool lasting = false;
            // A row source takes precedence over the matrix and says through lasting whether its
            // memory stays valid until the batch is written. Matrix rows last only when they are
            // its own floats.
            if (m_RowSource.row) {
                data = m_RowSource.row(m_RowSource.context, w, &got, &lasting);
            } else {
                void* own = nullptr;
                if (SUCCEEDED(m->GetRow(w, &own, &got, ZMB_FLOAT))) data = own;
                lasting = ownFloats;
            }
            const bool have = data != nullptr;
            // The row is queued without a copy only if it is complete, needs no resampling and
            // outlives the batch. A short-lived buffer would be overwritten before WriteAll reads
            // it.
            if (have && got >= points && !resample && lasting) {
                pieces.push_back({const_cast<void*>(data), rowBytes});
            } else {
                // Allocated when the first row needs copying, so a plain float matrix never pays
                // for it. It gets the full batch size at once, because growing later would move
                // rows already queued; 1024 points take 2 MiB.
                if (copies.empty()) copies.resize(static_cast<size_t>(kBatch) * points);
                float* own = copies.data() + static_cast<size_t>(w - w0) * points;
                // A short or unavailable row is filled up with zeros, and the clamp guards the
                // copy against a negative or overlong count.
                std::fill(row.begin(), row.end(), 0.0f);
                if (have) std::memcpy(row.data(), data, static_cast<size_t>(std::clamp(got, 0, points)) * 4);
                if (resample)
                    for (int32_t i = 0; i < points; ++i)
                        own[i] = Resampled(m, n - 1, 0, points,
                                           GridPosition(first, last, i, points), row);
                else
                    std::copy(row.begin(), row.end(), own);
                pieces.push_back({own, rowBytes});
            }
            offset += kSubHeader + rowBytes;
        }
        // Has to happen before the next round refills subs and copies. The first batch also
        // carries the main header and the x array.
        if (const int err = WriteAll(fd, pieces)) return err;
    }
    CZMBArchive log;
    // 130 zeroed bytes, of which WriteLog fills at most 129, so the text stays terminated. In the
    // header they cover bytes 88 to 217, clear of the log offset at 248.
    char comment[130] = {};
    WriteLog(log, m, comment);
    Put<uint32_t>(header, 248, static_cast<uint32_t>(offset));
    std::memcpy(header.data() + 88, comment, sizeof comment);
    pieces.push_back({const_cast<uint8_t*>(log.Bytes().data()), log.Bytes().size()});
    if (const int err = WriteAll(fd, pieces)) return err;
    // pwrite goes back to the start of the file without moving the descriptor's position. Short
    // writes continue where they stopped, and a result of 0 becomes EIO so that the loop cannot
    // spin for ever.
    for (size_t done = 0; done < header.size();) {
        const ssize_t put = ::pwrite(fd, header.data() + done, header.size() - done, static_cast<off_t>(done));
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return errno;
        if (put == 0) return EIO;
        done += static_cast<size_t>(put);
    }
    return 0;
}

// Appends the log: a 64-byte header, one line for each usable table entry and a closing zero byte.
// A "Remark" is also copied into comment for the main header.
void CZMBGramsFilter::WriteLog(CZMBArchive& out, IZMBDataMatrix* m, char* comment) {
    const size_t start = out.Position();
    std::vector<uint8_t> logHeader(kLogHeader, 0);
    out.WriteBytes(logHeader.data(), logHeader.size());
    for (const char* name : {"Acq", "Param"}) {
        IZMBTable* table = ZMBTableOf(m_pRoot, m, name, false);
        if (!table) continue;
        int32_t entries = 0;
        table->GetCount(&entries, nullptr);
        for (int32_t e = 0; e < entries; ++e) {
            const char* entry = nullptr;
            // Entries without a name, or with one longer than 60 characters, are left out, which
            // keeps room for a value in a 75-character line.
            if (FAILED(table->GetEntryName(e, &entry)) || !entry || !*entry ||
                std::strlen(entry) > 60)
                continue;
            std::string line = ZMBFileName(entry) + " = ";
            const char* text = nullptr;
            int32_t i = 0;
            float f = 0;
            double d = 0;
            char number[64];
            // The value is tried as text, then int, float and double. Text too long for the line
            // fails the first test but stays in text, so it is cut to fit if no number can be
            // read; a prefix of 9 characters leaves 66.
            if (SUCCEEDED(table->GetField(nullptr, &e, "Value", nullptr, &text, ZMB_CELL_TEXT)) &&
                text && line.size() + std::strlen(text) <= 75) {
                line += text;
            } else if (SUCCEEDED(table->GetField(nullptr, &e, "Value", nullptr, &i, ZMB_CELL_INT))) {
                std::snprintf(number, sizeof number, "%i", i);
                line += number;
            } else if (SUCCEEDED(table->GetField(nullptr, &e, "Value", nullptr, &f, ZMB_CELL_FLOAT))) {
                std::snprintf(number, sizeof number, "%g", f);
                line += number;
            } else if (SUCCEEDED(table->GetField(nullptr, &e, "Value", nullptr, &d, ZMB_CELL_DOUBLE))) {
                std::snprintf(number, sizeof number, "%g", d);
                line += number;
            } else if (text) {
                // A long text that reads as no number: cut to the line's length.
                line += std::string(text).substr(0, 75 - std::min<size_t>(line.size(), 75));
            }
            // Taken from the original text, so the comment keeps its letter case and may exceed
            // the line limit.
            if (ZMBSameName(entry, "Remark") && text)
                std::strncpy(comment, text, 129);
            line += "\n\r";
            // Names and values alike are stored in capitals. The cast to unsigned char is needed
            // because toupper is undefined for negative values.
            for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            out.WriteBytes(line.data(), line.size());
        }
    }
    // ReadLog stops at this zero, and the size patched in below includes it.
    const uint8_t zero = 0;
    out.WriteBytes(&zero, 1);
    const uint32_t size = static_cast<uint32_t>(out.Position() - start);
    out.PatchU32(start, size);
    // The size rounded up to whole 4096-byte blocks: 5000 becomes 9095 / 4096 = 2 blocks, or 8192.
    out.PatchU32(start + 4, (size + 4095) / 4096 * 4096);
    // The text's distance from the log's start, the value ReadLog adds to its offset.
    out.PatchU32(start + 8, kLogHeader);
}

// Builds the whole old-format file in memory and returns false when a value cannot be scaled,
// before anything is saved.
bool CZMBGramsFilter::WriteOld(CZMBArchive& out, IZMBDataMatrix* m) {
    int32_t n = 0;
    const int32_t* sizes = nullptr;
    m->GetShape(&n, &sizes, nullptr, nullptr, nullptr);
    const int32_t points = sizes[0];
    float first = 0, last = 0, lo = 0, hi = 0;
    m->GetLimits(0, &first, &last, 0, 8);
    m->GetLimits(1, &lo, &hi, 0, 8);
    float magnitude = std::max(std::fabs(lo), std::fabs(hi));
    if (!std::isfinite(magnitude)) return false;
    // log2 of zero is minus infinity, so an all-zero spectrum is scaled as if its largest value
    // were 1.
    if (magnitude == 0) magnitude = 1;
    // Chosen so that the largest value stays below 2^31 after scaling. A magnitude of 1000 gives
    // log2 9.97, exponent 11 and 1000 * 2^21, about 2.10e9 against the limit of 2.15e9.
    const int16_t exponent = static_cast<int16_t>(std::log2(magnitude) + 2);
    std::vector<uint8_t> header(kOldHeader, 0);
    header[1] = 0x4D;
    Put<int16_t>(header, 2, exponent);
    Put<float>(header, 4, static_cast<float>(points));
    Put<float>(header, 8, first);
    Put<float>(header, 12, last);
    header[16] = XCode(m, 0);
    header[17] = YCode(m);
    const std::time_t now = DocumentTime(m_pRoot, m);
    std::tm local{};
    localtime_r(&now, &local);
    Put<int16_t>(header, 18, static_cast<int16_t>(local.tm_year + 1900));
    header[20] = static_cast<uint8_t>(local.tm_mon + 1);
    header[21] = static_cast<uint8_t>(local.tm_mday);
    header[22] = static_cast<uint8_t>(local.tm_hour);
    header[23] = static_cast<uint8_t>(local.tm_min);
    out.WriteBytes(header.data(), header.size());
    // Starts as zeros, so points the matrix does not supply are written as 0.
    std::vector<float> row(static_cast<size_t>(points), 0.0f);
    void* data = nullptr;
    int32_t got = 0;
    if (SUCCEEDED(m->GetRow(0, &data, &got, ZMB_FLOAT)))
        std::memcpy(row.data(), data, static_cast<size_t>(std::min(got, points)) * 4);
    const float* xs = nullptr;
    int32_t xcount = 0;
    m->GetAxis(0, &xs, &xcount, nullptr, nullptr, nullptr, 0, nullptr);
    for (int32_t i = 0; i < points; ++i) {
        const float x = GridPosition(first, last, i, points);
        // Only the two x limits are stored, so a spectrum with explicit x values is resampled onto
        // the even grid that ReadOld will assume.
        const float v = xs ? Resampled(m, 0, 0, points, x, row) : row[static_cast<size_t>(i)];
        const double scaled = std::ldexp(static_cast<double>(v), 32 - exponent);
        // The test precedes the cast because converting an out-of-range double to int32_t is
        // undefined.
        if (!(std::fabs(scaled) < 2147483648.0)) return false;  // NaN, or beyond the limits
        const auto raw = static_cast<int32_t>(scaled);
        // High half first, as ReadOld expects: 1.0 with exponent 2 scales to 2^30, or 0x40000000,
        // and is written as 0x4000 and then 0.
        const uint16_t high = static_cast<uint16_t>(static_cast<uint32_t>(raw) >> 16);
        const uint16_t low = static_cast<uint16_t>(raw & 0xFFFF);
        out.WriteU16(high);
        out.WriteU16(low);
    }
    return true;
}

HRESULT CZMBGramsFilter::ShowOptions(intptr_t parent, int32_t, int32_t) {
    // The boxes all switch bits of the same option word, so a change applies from the next save
    // on. The count passed below has to match the number of entries.
    const ZMBOptionBox boxes[] = {
        {5000, "\"Old\" format", 7, 7, 90, 10, &m_nOptions, 0x01},
        {5001, "Even spaced", 7, 19, 90, 10, &m_nOptions, 0x02},
        {5002, "Arbitrary Y unit", 7, 31, 90, 10, &m_nOptions, 0x08},
        {5003, "Spectral X unit", 7, 43, 90, 10, &m_nOptions, 0x20}};
    if (m_pRoot) m_pRoot->ShowOptionPanel(this, parent, boxes, 4);
    return S_OK;
}
