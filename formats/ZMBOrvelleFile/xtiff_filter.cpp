/*
 * Reads and writes matrices as TIFF directories extended by private tags, and draws images into
 * plain RGB TIFF files. Load follows the chain of directories: HandleEntry collects each one's
 * entries in an IfdState, from which ReadObject builds a matrix with axes, tables and samples.
 * Save writes one directory per object; StartWriting finds the last link of the file so far, and
 * WriteDirectory appends the new directory and patches that link. Both WriteTiff methods write
 * data first and the directory last, because its entries hold the offsets of the data. An error
 * number in m_nLastError ends the walk in Load.
 */
#include "formats/ZMBOrvelleFile/xtiff_filter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <span>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "formats/ZMBOrvelleFile/scaled_byte.h"
#include "formats/common/lzh_codec.h"
#include "formats/common/zmb_archive.h"
#include "formats/common/zmb_names.h"

namespace {

// A number of the file as the integer or float a field holds: outside the
// type's range it saturates and NaN reads as 0, where a plain conversion
// would be undefined.
template <class T>
T Saturated(double v) {
    if (std::isnan(v)) return T{0};
    constexpr double low = static_cast<double>(std::numeric_limits<T>::lowest());
    constexpr double high = static_cast<double>(std::numeric_limits<T>::max());
    if (v <= low) return std::numeric_limits<T>::lowest();
    // Equality belongs to the test: the largest 64-bit integer rounds up to 2^64 as a double, a
    // value the type cannot hold. Only numbers strictly inside the range reach the cast.
    if (v >= high) return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}


// The places in each per-axis array. The value axis follows the data axes at index n, so an object
// can have at most fifteen data dimensions.
constexpr int kAxes = 16;
// Models take these in turn by a counter that Load keeps for the whole file; the sixth model has
// the first colour again.
constexpr uint32_t kModelColours[] = {0x0000FF, 0x00FF00, 0xFF0000, 0xFF00FF, 0x00FFFF};
// A text record under one of these names goes to the table "Acq", any other to "Param".
constexpr const char* kAcqNames[] = {"Detector", "Grating", "Objectiv", "Filtr", "Excit_Line",
                                     "Premono",  "Spectro", "Slit",     "Spec.width", "Time",
                                     "Accum",    "Hole",    "Focal",    "Configuration",
                                     "Increment"};

struct AxisName {
    const char* shortName;
    const char* units[4];
};
// The index is the axis type code stored in the file, and the unit code selects within units: type
// 1 with unit 1 is "Spectr" in "1/cm". AxisCodes writes the same numbers, so the order of the rows
// and units is part of the format.
const AxisName kAxisNames[] = {{"Time", {"Sec", "Min", "Hour", ""}},
                               {"Spectr", {"nm", "1/cm", "", "KBar"}},
                               {"Z", {"\xC2\xB5m", "\xC2\xB5m", "\xC2\xB5m", "\xC2\xB5m"}},
                               {"XY", {"\xC2\xB5m", "\xC2\xB5m", "\xC2\xB5m", "\xC2\xB5m"}},
                               {"X", {"\xC2\xB5m", "\xC2\xB5m", "\xC2\xB5m", "\xC2\xB5m"}},
                               {"Y", {"\xC2\xB5m", "\xC2\xB5m", "\xC2\xB5m", "\xC2\xB5m"}},
                               {"Intens", {"Cnt", "Cnt/sec", "", ""}}};

size_t TypeSize(uint16_t type) {
    // Bit 0x80 is a flag beside the type: 134 is 0x80 + 6, a 4-byte element. Codes 6 and 7 are the
    // floats of 4 and 8 bytes here, unlike in standard TIFF, where those codes name other types.
    switch (type & 0x7F) {
        case 3: return 2;
        case 4: case 6: return 4;
        case 5: case 7: return 8;
        default: return 1;
    }
}

// Bounds-checked reading in the file's byte order.
class TiffBytes {
public:
    // The file's bytes, not owned.
    struct View {
        const uint8_t* bytes;
        size_t count;
        size_t size() const { return count; }
        const uint8_t* data() const { return bytes; }
        const uint8_t& operator[](size_t at) const { return bytes[at]; }
    };
    TiffBytes(const uint8_t* b, size_t size, bool bigEndian) : m_B{b, size}, m_bBig(bigEndian) {}
    bool Inside(uint64_t offset, uint64_t size) const {
        // Written as a subtraction because offset + size could wrap around. The first comparison
        // makes sure that the subtraction does not go below zero.
        return offset <= m_B.size() && size <= m_B.size() - offset;
    }
    uint16_t U16(uint64_t at) const {
        // A read past the end gives 0 here and in U32. Code that must tell a stored zero from a
        // missing one asks Inside first.
        if (!Inside(at, 2)) return 0;
        return m_bBig ? static_cast<uint16_t>(m_B[at] << 8 | m_B[at + 1])
                      : static_cast<uint16_t>(m_B[at] | m_B[at + 1] << 8);
    }
    uint32_t U32(uint64_t at) const {
        if (!Inside(at, 4)) return 0;
        return m_bBig ? uint32_t{U16(at)} << 16 | U16(at + 2) : uint32_t{U16(at)} | uint32_t{U16(at + 2)} << 16;
    }
    float F32(uint64_t at) const {
        const uint32_t u = U32(at);
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    double F64(uint64_t at) const {
        double d = 0;
        if (Inside(at, 8)) std::memcpy(&d, &m_B[at], 8);
        return d;
    }
    // Element i of type at offset, as a number (rationals divided).
    double Element(uint16_t type, uint64_t at, bool integer) const {
        switch (type & 0x7F) {
            case 1: case 2: return Inside(at, 1) ? m_B[at] : 0;
            case 3: return U16(at);
            // Read as signed, so a stored size of 0xFFFFFFFF becomes -1, which ReadObject refuses
            // with the other sizes below 1.
            case 4: return static_cast<int32_t>(U32(at));
            case 5: {
                // In 64 bits: the lowest numerator over -1 overflows 32.
                const int64_t n = static_cast<int32_t>(U32(at)),
                              d = static_cast<int32_t>(U32(at + 4));
                // A zero denominator leaves the numerator as the value. Otherwise 7 over 2 gives 3
                // for an integer request and 3.5 for a real one.
                if (d == 0) return static_cast<double>(n);
                return integer ? static_cast<double>(n / d)
                               : static_cast<double>(n) / static_cast<double>(d);
            }
            case 6: return integer ? std::trunc(F32(at)) : F32(at);
            case 7: return integer ? std::trunc(F64(at)) : F64(at);
            default: return 0;
        }
    }
    const View& Raw() const { return m_B; }

private:
    View m_B;
    bool m_bBig;
};

// One 12-byte directory entry. It keeps the position of the value field rather than its content,
// because ValuesAt decides whether the values lie there or at an offset stored there.
struct Entry {
    uint16_t tag, type;
    uint32_t count;
    uint64_t valueAt;  // where the value field lies
};

// Where an entry's values lie: in the value field when they fit (and the
// tag is not one whose values this format always puts at an offset).
uint64_t ValuesAt(const TiffBytes& t, const Entry& e) {
    // The size of a one-dimensional object shows the need: tag 50004 then has one 4-byte value,
    // which would fit the field, yet the field holds the offset of the size array.
    const bool alwaysAtOffset = e.tag == 269 || (e.tag >= 50004 && e.tag <= 50014);
    if (!alwaysAtOffset && !(e.type & 0x80) && uint64_t{e.count} * TypeSize(e.type) <= 4) return e.valueAt;
    return t.U32(e.valueAt);
}

std::vector<double> Numbers(const TiffBytes& t, const Entry& e, bool integer, uint32_t most) {
    std::vector<double> v;
    const uint64_t at = ValuesAt(t, e);
    const uint32_t n = std::min(e.count, most);
    // All or nothing: if the values asked for do not all lie in the file, the result is empty. The
    // limit most keeps the callers that fill arrays of kAxes places within them.
    if (!t.Inside(at, uint64_t{n} * TypeSize(e.type))) return v;
    for (uint32_t i = 0; i < n; ++i) v.push_back(t.Element(e.type, at + uint64_t{i} * TypeSize(e.type), integer));
    return v;
}

struct ListItem {
    uint64_t offset;
    uint32_t count;
};
std::vector<ListItem> List(const TiffBytes& t, const Entry& e, uint32_t most) {
    std::vector<ListItem> items;
    const uint64_t at = t.U32(e.valueAt);
    // Offsets rise with i, so once one pair lies past the end, all later ones do too. The items
    // kept are therefore the first ones without gaps, and an item's index is still its axis
    // number.
    for (uint32_t i = 0; i < std::min(e.count, most); ++i)
        if (t.Inside(at + 8ull * i, 8)) items.push_back({t.U32(at + 8ull * i), t.U32(at + 8ull * i + 4)});
    return items;
}

std::string TextAt(const TiffBytes& t, uint64_t at, uint64_t most) {
    std::string s;
    while (s.size() < most && t.Inside(at, 1) && t.Raw()[at]) s += static_cast<char>(t.Raw()[at++]);
    return s;
}

bool IsAcqName(const std::string& name) {
    for (const char* n : kAcqNames)
        if (ZMBSameName(n, name.c_str())) return true;
    return false;
}

// What one directory says about its object. The starting values stand for entries the directory
// lacks: uncompressed, one sample per pixel and resolutions per inch. Load makes a new one for
// each directory, so nothing carries over from the one before.
struct IfdState {
    int32_t dims = 0;
    int32_t sizes[kAxes] = {};
    bool floats = false;
    int32_t coding = 1;
    int32_t samples = 1;
    uint64_t strip = 0;
    std::string name;
    float xRes = 0, yRes = 0, xPos = 0, yPos = 0;
    int32_t unit = 2, kind = 4;
    float first[kAxes] = {}, last[kAxes] = {};
    std::vector<float> coords[kAxes];
    std::string labels[kAxes];
    uint8_t types[kAxes], units[kAxes];
    bool hasCodes = false;
    std::vector<std::pair<uint64_t, uint32_t>> records;
    IfdState() {
        // Without entries 50011 and 50012 each axis has type 0 and unit 0, which NamesOf reads as
        // "Time" in "Sec"; ReadObject replaces these names on the data axes of byte pictures.
        std::memset(types, 0, sizeof types);
        std::memset(units, 0, sizeof units);
    }
};

// The compressed form is known only in compressed files: an uncompressed
// file's arrays are floats whatever their first words hold.
std::vector<float> DecodeCoordinates(const TiffBytes& t, const ListItem& item, int32_t size,
                                     float first, float last, bool compressed) {
    std::vector<float> v;
    if (item.count == 0) return v;
    const uint64_t at = item.offset;
    // The packed form starts with a word for the width of the differences, 1 for bytes and 2 for
    // 16-bit words, and the marker 0xFFFF. CompressCoordinates packs no axis of fewer than 8
    // points.
    if (compressed && size >= 8 && t.U16(at + 2) == 0xFFFF && (t.U16(at) == 1 || t.U16(at) == 2)) {
        const bool bytes = t.U16(at) == 1;
        if (!t.Inside(at + 4, uint64_t(size) * (bytes ? 1 : 2))) return {};
        // The even spacing between two points is divided into k parts, and h counts how many parts
        // a point lies off its even place. With 1000 points from 0 to 999, k is 200 and step
        // 0.005; point 3 with h = 10 lies at 0.005 * (600 + 10) = 3.05. The file stores the change
        // of h from point to point, so h is a running sum.
        const int32_t k = 200000 / size;
        const double step = (static_cast<double>(last) - first) / k / (size - 1);
        int64_t h = 0;
        for (int32_t i = 0; i < size; ++i) {
            h += bytes ? static_cast<int8_t>(t.Raw()[at + 4 + i]) : static_cast<int16_t>(t.U16(at + 4 + 2ull * i));
            v.push_back(static_cast<float>(first + step * (static_cast<double>(k) * i + h)));
        }
        return v;
    }
    // Plain floats come in the number the item states, which may differ from the axis size.
    // ReadObject uses them only when the two agree.
    if (!t.Inside(at, uint64_t{item.count} * 4)) return {};
    for (uint32_t i = 0; i < item.count; ++i) v.push_back(t.F32(at + 4ull * i));
    return v;
}

// Handles one entry; a non-zero result is the last-error value.
int32_t HandleEntry(const TiffBytes& t, const Entry& e, IfdState& s) {
    // The first value of the entry, or 0 when it lies outside the file. For tags 259, 277 and 284
    // that 0 is itself refused with an error.
    auto one = [&](bool integer = true) {
        const std::vector<double> v = Numbers(t, e, integer, 1);
        return v.empty() ? 0.0 : v[0];
    };
    switch (e.tag) {
        // Width and height describe a plain two-dimensional picture. In files with the private
        // tags, 50000 and 50004 come later and replace these dimensions and sizes.
        case 256: s.dims = 2; s.sizes[1] = Saturated<int32_t>(one()); s.floats = false; return 0;
        case 257: s.sizes[0] = Saturated<int32_t>(one()); return 0;
        case 258: {
            const int32_t bits = Saturated<int32_t>(one());
            // Only whole bytes per sample are accepted: 12 bits end with error 5, while 8 and 32
            // pass.
            return bits % 8 ? 5 : 0;
        }
        case 259: {
            const int32_t c = Saturated<int32_t>(one());
            if (c != 1 && c != kLzhCoding60 && c != kLzhCoding14) return 6;
            s.coding = c;
            return 0;
        }
        case 269: s.name = TextAt(t, ValuesAt(t, e), std::min<uint32_t>(e.count, 31)); return 0;
        case 273: s.strip = Saturated<uint64_t>(one()); return 0;
        // The value is kept even when it is refused with error 7, which is why ReadObject tests
        // the range again.
        case 277: s.samples = Saturated<int32_t>(one()); return s.samples < 1 || s.samples > 4 ? 7 : 0;
        case 282: s.xRes = Saturated<float>(one(false)); return 0;
        case 283: s.yRes = Saturated<float>(one(false)); return 0;
        case 286: s.xPos = Saturated<float>(one(false)); return 0;
        case 287: s.yPos = Saturated<float>(one(false)); return 0;
        case 284: return one() == 1 ? 0 : 8;
        case 296: s.unit = Saturated<int32_t>(one()); return 0;
        // The clamp keeps dims within the arrays of kAxes places. A value of 16 passes here and is
        // refused in ReadObject.
        case 50000: s.dims = std::clamp(Saturated<int32_t>(one()), 0, kAxes); return 0;
        case 50001: case 50002: {
            // Sample formats 1 (integer) and 3 (float) are known, anything else is error 9. When
            // both tags are present, the later one decides.
            const int32_t f = Saturated<int32_t>(one());
            if (f != 1 && f != 3) return 9;
            s.floats = f == 3;
            return 0;
        }
        case 50003: s.kind = Saturated<int32_t>(one()); return 0;
        case 50004: {
            // At most kAxes sizes are taken, so the index stays inside sizes. Sizes that are not
            // given keep their earlier value.
            const std::vector<double> v = Numbers(t, e, true, kAxes);
            for (size_t i = 0; i < v.size(); ++i) s.sizes[i] = Saturated<int32_t>(v[i]);
            return 0;
        }
        case 50007: case 50008: {
            const std::vector<double> v = Numbers(t, e, false, kAxes);
            float* target = e.tag == 50007 ? s.first : s.last;
            for (size_t i = 0; i < v.size(); ++i) target[i] = Saturated<float>(v[i]);
            return 0;
        }
        // Decoding uses the sizes, the limits and the coding read so far, so tags 259, 50004,
        // 50007 and 50008 must come before this one in the directory.
        case 50009: {
            const std::vector<ListItem> items = List(t, e, kAxes);
            for (size_t i = 0; i < items.size(); ++i)
                s.coords[i] = DecodeCoordinates(t, items[i], s.sizes[i], s.first[i], s.last[i],
                                                s.coding != 1);
            return 0;
        }
        case 50010: {
            const std::vector<ListItem> items = List(t, e, kAxes);
            for (size_t i = 0; i < items.size(); ++i)
                s.labels[i] = TextAt(t, items[i].offset, items[i].count);
            return 0;
        }
        case 50011: case 50012: {
            const uint64_t at = ValuesAt(t, e);
            // Both code arrays are sixteen raw bytes, one per axis. Arrays that run past the end
            // are ignored as a whole, and the zeros set by IfdState stay.
            if (!t.Inside(at, kAxes)) return 0;
            std::memcpy(e.tag == 50011 ? s.units : s.types, &t.Raw()[at], kAxes);
            s.hasCodes = true;
            return 0;
        }
        case 50014:
            for (const ListItem& item : List(t, e, 64)) s.records.emplace_back(item.offset, item.count);
            return 0;
        // Unknown tags are passed over without an error.
        default:
            return 0;
    }
}

void NamesOf(uint8_t type, uint8_t unit, float firstCoordinate, std::string& shortName,
             std::string& unitText) {
    shortName.clear();
    unitText.clear();
    if (type >= 7) return;
    shortName = kAxisNames[type].shortName;
    // Positions have micrometres whatever the code; other codes past the
    // table name no unit.
    const bool position = type >= 2 && type <= 5;
    // A position axis with unit code 9 still gets micrometres through the minimum with 3, while
    // "Spectr" with code 9 gets an empty unit.
    unitText = position || unit <= 3 ? kAxisNames[type].units[std::min<uint8_t>(unit, 3)] : "";
    // A spectral axis marked as nm whose first coordinate lies outside 0 to 2000 is labelled
    // otherwise: a first value of 15000 gives "1/cm abs". ReadObject passes 0 for an axis without
    // coordinates, which keeps "nm".
    if (type == 1 && unit == 0 && (firstCoordinate < 0 || firstCoordinate > 2000)) unitText = "1/cm abs";
}

// The data axes of a picture of bytes: the last is "X", the one before it
// "Y" (both in micrometres), the third from last "Color", the others unnamed.
void ByteAxisNames(int32_t dim, int32_t total, std::string& shortName, std::string& unitText) {
    shortName = dim == total - 1 ? "X" : dim == total - 2 ? "Y" : dim == total - 3 ? "Color" : "";
    unitText = dim >= total - 2 ? "\xC2\xB5m" : "";
}

}  // namespace

HRESULT CZMBXTiffFilter::GetStrings(const char** openFilter, const char** saveFilter,
                                    const char** extension, IZMBObject**, int32_t, int32_t,
                                    int32_t dims) {
    // The number of dimensions alone chooses between the two extensions: ".tsf" for one dimension
    // and ".tvf" for any other number.
    if (openFilter) *openFilter = "Kestrola (*.tsf;*.tvf)|*.tsf;*.tvf";
    if (saveFilter) *saveFilter = dims == 1 ? "Kestrola (*.tsf)|*.tsf" : "Kestrola (*.tvf)|*.tvf";
    if (extension) *extension = dims == 1 ? ".tsf" : ".tvf";
    return S_OK;
}

HRESULT CZMBXTiffFilter::Load(const char* path, int32_t* reserved, IZMBObject*** objects,
                              int32_t* count) {
    StartLoad(objects, count, reserved);
    m_nLastError = 0;
    CZMBFileBytes file;
    if (!ZMBReadFile(path, file)) return E_FAIL;
    const uint8_t* bytes = file.Data();
    // Only a file that is no TIFF at all is marked as of another kind; one
    // of ours cut short before its first link just fails.
    if (file.size < 2 || !((bytes[0] == 'I' && bytes[1] == 'I') || (bytes[0] == 'M' && bytes[1] == 'M'))) {
        if (reserved) *reserved = 1;
        return E_FAIL;
    }
    // The fixed header takes eight bytes: the byte order mark, the number 42 and the offset of the
    // first directory.
    if (file.size < 8) return E_FAIL;
    const TiffBytes t(bytes, file.size, bytes[0] == 'M');
    if (t.U16(2) != 42) return E_FAIL;
    IZMBObject* lastMulti = nullptr;
    int32_t models = 0;
    // The offsets of the directories already read. A link back to one of them would otherwise keep
    // the loop running forever.
    std::vector<uint64_t> seen;
    for (uint64_t ifd = t.U32(4); ifd != 0 && m_nLastError == 0;) {
        // A directory past the end, or one already read (a loop), ends the file.
        if (!t.Inside(ifd, 2) || std::find(seen.begin(), seen.end(), ifd) != seen.end()) {
            if (m_Objects.empty()) return E_FAIL;
            break;
        }
        seen.push_back(ifd);
        const uint32_t entries = t.U16(ifd);
        // A directory cut short ends the file too; the objects read before it stay.
        if (!t.Inside(ifd + 2, uint64_t{entries} * 12 + 4)) break;
        IfdState s;
        // A refused entry ends this loop, so later entries are not applied. The object is still
        // tried from what was collected, and the error number keeps the outer loop from going on
        // to the next directory.
        for (uint32_t i = 0; i < entries && m_nLastError == 0; ++i) {
            const uint64_t at = ifd + 2 + 12ull * i;
            const Entry e{t.U16(at), t.U16(at + 2), t.U32(at + 4), at + 8};
            m_nLastError = HandleEntry(t, e, s);
        }
        const uint64_t next = t.U32(ifd + 2 + 12ull * entries);
        // A directory without dimensions or of kind 12 makes no object, but its link is still
        // followed.
        if (s.dims > 0 && s.kind != 12) {
            // An object larger than the memory there is fails the load as
            // one whose data do not fit the file, instead of ending the caller.
            HRESULT read = E_FAIL;
            // ReadObject adds its object to m_Objects before the samples are read, so a failure
            // can leave an unfinished one there. The earlier count tells how far to cut the list
            // back.
            const size_t before = m_Objects.size();
            try {
                read = ReadObject(&t, &s, path, lastMulti, models);
            } catch (const std::bad_alloc&) {
                m_nLastError = 1;
            }
            if (FAILED(read)) {
                // A directory whose own entries were refused (errors 5 to 9)
                // is the file's last: what it could not build is left out,
                // and the objects of the directories before it stay.
                if (m_nLastError >= 5 && m_nLastError <= 9 && before > 0) {
                    m_Objects.resize(before);
                    break;
                }
                m_Objects.clear();
                return E_FAIL;
            }
        }
        ifd = next;
    }
    HandOut(objects, count);
    return m_Objects.empty() ? E_FAIL : S_OK;
}

namespace {

// The components of n 3-byte pixels into three planes: component 2 to
// first, 1 to second, 0 to third.
void SplitPixelsPortable(const uint8_t* pixels, size_t n, uint8_t* first, uint8_t* second, uint8_t* third) {
    for (size_t x = 0; x < n; ++x, pixels += 3) {
        first[x] = pixels[2];
        second[x] = pixels[1];
        third[x] = pixels[0];
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// Sixteen pixels at a time with byte shuffles.
__attribute__((target("ssse3"))) void SplitPixelsShuffled(const uint8_t* pixels, size_t n, uint8_t* first,
                                                          uint8_t* second, uint8_t* third) {
    // Mask of component j from input block b: byte k takes 3k + j - 16b when it lies in the block.
    const auto mask = [](int j, int b) {
        alignas(16) int8_t m[16];
        for (int k = 0; k < 16; ++k) {
            const int at = 3 * k + j - 16 * b;
            // For component 2 and block 0, byte 4 takes index 14, while byte 5 would need 17 and
            // gets -128, for which the shuffle writes 0. In block 1 that byte has index 1. Each
            // output byte comes from exactly one of the three blocks.
            m[k] = static_cast<int8_t>(at >= 0 && at < 16 ? at : -128);
        }
        return _mm_load_si128(reinterpret_cast<const __m128i*>(m));
    };
    const __m128i m[3][3] = {{mask(2, 0), mask(2, 1), mask(2, 2)},
                             {mask(1, 0), mask(1, 1), mask(1, 2)},
                             {mask(0, 0), mask(0, 1), mask(0, 2)}};
    uint8_t* out[3] = {first, second, third};
    size_t x = 0;
    // Sixteen pixels are 48 bytes, read as three blocks. The loop runs only while a full group is
    // left, so no load or store goes past the arrays.
    for (; x + 16 <= n; x += 16, pixels += 48) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 32));
        for (int p = 0; p < 3; ++p) {
            // The bytes a block does not supply are 0, so OR joins the three parts into sixteen
            // values of one component.
            const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, m[p][0]), _mm_shuffle_epi8(b, m[p][1])),
                                           _mm_shuffle_epi8(c, m[p][2]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out[p] + x), v);
        }
    }
    // The up to fifteen pixels left over take the portable way; pixels already points at them and
    // the planes continue at x.
    SplitPixelsPortable(pixels, n - x, first + x, second + x, third + x);
}
#endif

void SplitPixels(const uint8_t* pixels, size_t n, uint8_t* first, uint8_t* second, uint8_t* third) {
#if defined(__x86_64__) && defined(__GNUC__)
    // The processor is asked on the first call only, and the answer is kept for later ones.
    static const bool shuffles = __builtin_cpu_supports("ssse3");
    if (shuffles) return SplitPixelsShuffled(pixels, n, first, second, third);
#endif
    SplitPixelsPortable(pixels, n, first, second, third);
}

}  // namespace

// bytes must point to a TiffBytes and state to an IfdState, as Load passes them; the casts are not
// checked. lastMulti and models carry over from directory to directory, so the order of the file
// decides which object a model belongs to.
HRESULT CZMBXTiffFilter::ReadObject(const void* bytes, const void* state, const char* path,
                                    IZMBObject*& lastMulti, int32_t& models) {
    const TiffBytes& t = *static_cast<const TiffBytes*>(bytes);
    const IfdState& s = *static_cast<const IfdState*>(state);
    const int32_t n = s.dims;
    // The sixteen first and last values hold the value axis (axis n) only
    // below sixteen dimensions: without its limits the samples cannot be decoded.
    if (n >= kAxes) return E_FAIL;
    std::vector<int32_t> sizes(s.sizes, s.sizes + n);
    uint64_t product = 1;
    for (int32_t size : sizes) {
        if (size <= 0 || __builtin_mul_overflow(product, static_cast<uint64_t>(size), &product))
            return E_FAIL;
    }
    // Float data count as one sample per pixel whatever the entry says, so only byte pictures are
    // split into planes.
    const int32_t spp = s.floats ? 1 : s.samples;
    // A refused samples-per-pixel entry still reaches here with the value it had.
    if (spp < 1 || spp > 4) return E_FAIL;
    product *= static_cast<uint32_t>(spp);
    const size_t element = s.floats ? 4 : 1;
    // A strip that starts past the end leaves 0 bytes; the plain subtraction would wrap to a huge
    // number.
    const uint64_t remaining = s.strip < t.Raw().size() ? t.Raw().size() - s.strip : 0;
    const bool compressed = s.coding != 1;
    if (compressed ? product > LZHMostSamples(s.floats ? 3 : 5, remaining) : product * element > remaining)
        return E_FAIL;

    const char* type = s.floats ? (s.kind == 7 ? "Model" : n == 1 ? "Spectrum" : "SpIm")
                                : (n == 1 ? "Spectrum" : "Image");
    // A model becomes the child of the latest object before it with more than one dimension, or
    // has no parent when there is none yet.
    IZMBObject* parent = s.floats && s.kind == 7 ? lastMulti : nullptr;
    int32_t colour = -1;
    if (s.floats && s.kind == 7) colour = static_cast<int32_t>(kModelColours[models++ % 5]);
    IZMBObject* object = nullptr;
    // When no object comes from the root, the directory adds nothing and the load goes on, since
    // this is not reported as a failure.
    if (!m_pRoot || FAILED(m_pRoot->CreateObject("DataMatrix", type, &object, parent, nullptr,
                                                 s.name.c_str(), path, this)) ||
        !object)
        return S_OK;
    auto* m = static_cast<IZMBDataMatrix*>(object);
    if (n > 1) lastMulti = object;
    m_Objects.push_back(object);
    // Several samples per pixel become a leading dimension: a picture of sizes {100, 200} with 3
    // samples is stored as {3, 100, 200}, and each axis number j of the file becomes j + 1 in the
    // matrix.
    const int32_t shift = spp >= 2 ? 1 : 0;
    if (shift) sizes.insert(sizes.begin(), spp);
    if (FAILED(m->Allocate(static_cast<uint32_t>(sizes.size()), sizes.data(),
                           s.floats ? ZMB_FLOAT : ZMB_UINT8, shift ? 0 : colour)))
        return E_FAIL;

    float first[kAxes], last[kAxes];
    std::copy(s.first, s.first + kAxes, first);
    std::copy(s.last, s.last + kAxes, last);
    // Micrometres per resolution unit: 25400 for an inch (unit 2), 10000 for a centimetre (unit
    // 3).
    const float scale = s.unit == 2 ? 25400.0f : s.unit == 3 ? 10000.0f : 1.0f;
    // Data axes without stored limits are placed by the resolutions and
    // positions (a spectrum's axis 0 by the Y values); the value axis keeps
    // its own.
    {
        for (int32_t a : {1, 0}) {
            // Limits that are both 0 count as not stored.
            if (a >= n || first[a] != 0 || last[a] != 0) continue;
            const float position = a == 1 ? s.xPos : s.yPos, resolution = a == 1 ? s.xRes : s.yRes;
            first[a] = position != 0 ? position * 25400 : 0;
            // With 101 columns, 254 pixels per inch and position 0, the axis runs from 0 to 100 *
            // 25400 / 254 = 10000 micrometres. Without a usable resolution, the points lie one
            // apart.
            last[a] = first[a] + (resolution > 0 ? (s.sizes[a] - 1) * scale / resolution
                                                 : static_cast<float>(s.sizes[a] - 1));
        }
    }
    const int32_t total = n + shift;
    // The data axes and the value axis; then the axes past it that carry
    // limits. Pixels of several samples end at the last data axis.
    const int32_t lastAxis = shift ? n - 1 : n;
    for (int32_t j = 0; j < kAxes; ++j) {
        if (j > lastAxis && (shift || (first[j] == 0 && last[j] == 0))) break;
        const int32_t dim = j + shift;
        std::string shortName, unit;
        NamesOf(s.types[j], s.units[j], s.coords[j].empty() ? 0 : s.coords[j][0], shortName, unit);
        if (!s.floats && dim < total) ByteAxisNames(dim, total, shortName, unit);
        // Coordinates are used only when there is exactly one for each point; otherwise the axis
        // gets its names here and its place from the limits below.
        const bool fits = j < n && static_cast<int32_t>(s.coords[j].size()) == s.sizes[j];
        m->SetAxis(dim, fits ? s.coords[j].data() : nullptr, fits ? s.sizes[j] : 0,
                   s.labels[j].c_str(), shortName.c_str(), unit.c_str(), 0, 8);
        m->SetLimits(dim, &first[j], &last[j], 0, 8);
    }
    // The loop above starts at dimension 1 for such pictures, so the plane dimension gets its name
    // here.
    if (shift) {
        std::string shortName, unit;
        ByteAxisNames(0, total, shortName, unit);
        m->SetAxis(0, nullptr, 0, nullptr, shortName.c_str(), unit.c_str(), 0, 8);
    }

    IZMBObject *param = nullptr, *acq = nullptr;
    // Without both tables the method returns before any sample is read, and the object stays in
    // m_Objects.
    if (FAILED(m_pRoot->CreateObject("Table", "Param", &param, m, nullptr, nullptr, nullptr, nullptr)) ||
        FAILED(m_pRoot->CreateObject("Table", "Acq", &acq, m, nullptr, nullptr, nullptr, nullptr)))
        return S_OK;
    for (const auto& [offset, size] : s.records) {
        const std::string name = TextAt(t, offset, size);
        // A record is a name with its zero byte, one type byte and the value. For the name "Slit"
        // at offset 100, the type byte lies at 105 and the value starts at 106.
        const uint64_t typeAt = offset + name.size() + 1;
        if (!t.Inside(typeAt, 1)) continue;
        const uint8_t kind = t.Raw()[typeAt];
        // Type 3 is a 4-byte float and goes to "Acq" whatever its name. Type 5 is text, and there
        // the name chooses the table. Records of other types are skipped.
        if (kind == 3 && t.Inside(typeAt + 1, 4)) {
            const float v = t.F32(typeAt + 1);
            static_cast<IZMBTable*>(acq)->SetField(name.c_str(), nullptr, "Value", nullptr, &v, ZMB_CELL_FLOAT);
        } else if (kind == 5) {
            const std::string text = TextAt(t, typeAt + 1, size);
            ZMBSetCellText(static_cast<IZMBTable*>(IsAcqName(name) ? acq : param), ZMBInternalName(name),
                           "Value", text);
        }
    }

    // Samples, a row of the last dimension at a time.
    const int32_t rowLength = sizes.back();
    const uint64_t rows = product / static_cast<uint32_t>(rowLength);
    if (compressed) {
        std::vector<uint8_t> block(static_cast<size_t>(product * element));
        // Decoding needs the value axis's limits, which stand at index n after the data axes.
        // WriteTiff encodes with the same two numbers it stores there.
        const int status = LZHDecodeInto(s.floats ? 3 : 5, static_cast<int32_t>(product),
                                         static_cast<int16_t>(s.coding), first[n], last[n],
                                         t.Raw().data() + s.strip, static_cast<size_t>(remaining),
                                         block.data());
        if (status != 0) return E_FAIL;
        for (uint64_t r = 0; r < rows; ++r)
            m->SetRow(static_cast<uint32_t>(r), block.data() + r * rowLength * element,
                      static_cast<uint32_t>(rowLength), 0, s.floats ? ZMB_FLOAT : ZMB_UINT8);
        return S_OK;
    }
    // Uncompressed pixels: component spp - 1 - i goes to plane i. Each pixel
    // row is split into its planes in one pass.
    const uint64_t pixelRows = rows / static_cast<uint32_t>(spp);
    const size_t rowBytes = static_cast<size_t>(rowLength) * element;
    std::vector<uint8_t> planes(rowBytes * static_cast<size_t>(spp));
    if (element == 1 && spp == 3 && product > 0) {
        const uint8_t zero = 0;  // the last sample: every row counts as filled
        m->SetValue(static_cast<uint32_t>(product - 1), &zero, ZMB_UINT8);
    }
    for (uint64_t r = 0; r < pixelRows; ++r) {
        const uint8_t* pixels = &t.Raw()[s.strip + r * rowLength * spp * element];
        if (element == 1 && spp == 3) {
            // Straight into the matrix's rows once they are all counted as filled.
            void* row[3] = {};
            int32_t lengths[3] = {};
            bool inPlace = true;
            for (int32_t i = 0; i < 3 && inPlace; ++i)
                inPlace = SUCCEEDED(m->GetRow(static_cast<uint32_t>(r + i * pixelRows), &row[i], &lengths[i], ZMB_UINT8)) &&
                          row[i] && lengths[i] == rowLength;
            if (inPlace) {
                SplitPixels(pixels, static_cast<size_t>(rowLength), static_cast<uint8_t*>(row[0]),
                            static_cast<uint8_t*>(row[1]), static_cast<uint8_t*>(row[2]));
                for (int32_t i = 0; i < 3; ++i)
                    m->SetRow(static_cast<uint32_t>(r + i * pixelRows), row[i], static_cast<uint32_t>(rowLength), 0, ZMB_UINT8);
                continue;
            }
            SplitPixels(pixels, static_cast<size_t>(rowLength), planes.data(), planes.data() + rowBytes,
                        planes.data() + 2 * rowBytes);
        } else {
            // This way also serves one sample per pixel, where spp - 1 - i is 0 and the row is
            // copied as it is.
            for (int32_t x = 0; x < rowLength; ++x)
                for (int32_t i = 0; i < spp; ++i)
                    std::memcpy(&planes[static_cast<size_t>(i) * rowBytes + static_cast<size_t>(x) * element],
                                pixels + (static_cast<size_t>(x) * spp + static_cast<size_t>(spp - 1 - i)) * element,
                                element);
        }
        for (int32_t i = 0; i < spp; ++i)
            m->SetRow(static_cast<uint32_t>(r + i * pixelRows), &planes[static_cast<size_t>(i) * rowBytes],
                      static_cast<uint32_t>(rowLength), 0, s.floats ? ZMB_FLOAT : ZMB_UINT8);
    }
    return S_OK;
}

namespace {

// Writes x as two signed 32-bit numbers, one of which is 2^30 to keep as many digits as possible.
// 0.5 becomes 536870912 over 2^30, and 2.5 becomes 2^30 over 429496729. The sign goes to the
// number that is computed. For x above 2^30 the denominator is 0, and Element then reads the
// numerator alone.
void PutRational(CZMBArchive& out, double x) {
    constexpr double k = 1073741824.0;  // 2^30
    // No number (limits of no number) is written as 0: converting NaN to
    // an integer is undefined.
    if (std::isnan(x)) x = 0;
    int32_t num, den;
    if (std::fabs(x) >= 1) {
        num = 1 << 30;
        den = static_cast<int32_t>(std::trunc(k / x));
    } else {
        num = static_cast<int32_t>(std::trunc(x * k));
        den = 1 << 30;
    }
    out.WriteI32(num);
    out.WriteI32(den);
}

// TIFF wants offsets to be even, so a zero byte is added after data of odd length.
void Align(CZMBArchive& out) {
    const uint8_t zero = 0;
    while (out.Position() % 2) out.WriteBytes(&zero, 1);
}

// The compressed form of a coordinate array, empty when the axis is linear
// (count 0), or nullopt-like false when the raw floats must be written.
bool CompressCoordinates(const float* v, int32_t count, std::vector<uint8_t>& packed, bool& linear) {
    linear = false;
    if (count < 8) return false;
    // The same division into k parts as in DecodeCoordinates; the two formulas must stay equal.
    // Above 200000 points k is 0, the step is not finite, and the axis is written as plain floats.
    const int32_t k = 200000 / count;
    const double first = v[0], last = v[count - 1];
    const double step = (last - first) / k / (count - 1);
    if (step == 0 || !std::isfinite(step)) return false;
    std::vector<int32_t> diffs(static_cast<size_t>(count));
    int64_t previous = 0;
    bool small = true, bytes = true;
    for (int32_t i = 0; i < count; ++i) {
        // With 1000 points from 0 to 999, a value of 3.05 at point 3 is 610 - 600 - 0.49 = 9.51,
        // which is cut to h = 9 and reads back as 3.045. The result is thus within about one part
        // of the even spacing's 200.
        const double raw = (v[i] - first) / step - static_cast<double>(k) * i - 0.49;
        // Tested before the conversion, since a number outside the integer's range has no defined
        // result.
        if (!std::isfinite(raw) || std::fabs(raw) > 1e9) return false;
        const int64_t h = static_cast<int64_t>(raw);
        // An axis whose points all stay within one part of their even places counts as linear: it
        // needs no array, because its limits place the points.
        if (h < -1 || h > 1) small = false;
        const int64_t d = h - previous;
        if (d < -32000 || d > 32000) return false;
        // Only when each difference fits one signed byte is the short form used; a single larger
        // one puts the whole axis into 16-bit words.
        if (d < -127 || d > 127) bytes = false;
        diffs[static_cast<size_t>(i)] = static_cast<int32_t>(d);
        previous = h;
    }
    if (small) {
        linear = true;
        return true;
    }
    const uint16_t form = bytes ? 1 : 2, marker = 0xFFFF;
    packed.resize(4);
    std::memcpy(&packed[0], &form, 2);
    std::memcpy(&packed[2], &marker, 2);
    for (int32_t d : diffs) {
        if (bytes) {
            packed.push_back(static_cast<uint8_t>(static_cast<int8_t>(d)));
        } else {
            const int16_t w = static_cast<int16_t>(d);
            packed.insert(packed.end(), reinterpret_cast<const uint8_t*>(&w),
                          reinterpret_cast<const uint8_t*>(&w) + 2);
        }
    }
    while (packed.size() % 4) packed.push_back(0);
    return true;
}

void AxisCodes(IZMBDataMatrix* m, int32_t n, uint8_t* types, uint8_t* units) {
    for (int32_t d = 0; d <= n; ++d) {
        // The first guess goes by position. With three dimensions it is Y, X and "Spectr", then
        // type 6 for the value axis at index 3; with two it is Y and X. Type 7 has no name when
        // read back.
        uint8_t type = 7, unit = 0;
        if (d == n - 1) type = 1;
        if (d == n) type = 6;
        if (n == 2 && d < 2) type = d == 0 ? 5 : 4;
        if (n > 2 && d >= n - 4 && d <= n - 2) type = d == n - 4 ? 2 : d == n - 3 ? 5 : 4;
        const char *shortName = nullptr, *unitText = nullptr;
        m->GetAxis(d, nullptr, nullptr, nullptr, &shortName, &unitText, 0, nullptr);
        struct UnitRule {
            const char* unit;
            uint8_t type, code;
        };
        static const UnitRule kUnits[] = {{"cm-1", 1, 1}, {"1/cm", 1, 1}, {"nm", 1, 0}, {"KBar", 1, 3},
                                          {"Sec", 0, 0},  {"Min", 0, 1},  {"Hour", 0, 2}};
        static const std::pair<const char*, uint8_t> kShort[] = {{"X", 4}, {"Y", 5}, {"Z", 2}, {"XY", 3}, {"Color", 7}};
        bool byUnit = false;
        for (const UnitRule& r : kUnits)
            if (ZMBSameName(unitText, r.unit)) {
                type = r.type;
                unit = r.code;
                byUnit = true;
                break;
            }
        if (!byUnit)
            for (const auto& [name, code] : kShort)
                if (ZMBSameName(shortName, name)) type = code;
        if (d < kAxes) {
            types[d] = type;
            units[d] = unit;
        }
    }
}

// Bytes of one element of a matrix's element type.
uint32_t ElementBytes(int32_t type) {
    if (type == ZMB_RAW64) return 64;
    if (type == ZMB_DOUBLE) return 8;
    if (type == ZMB_FLOAT) return 4;
    // Below ZMB_FLOAT the width doubles with every second type number: types 0 and 1 take 1 byte,
    // and type 2 would take 2. Types that fit no case count as 4 bytes.
    return type >= 0 && type < ZMB_FLOAT ? 1u << (type / 2) : 4;
}

// A directory entry ready for writing. A 16-bit value can be held in the 32-bit field because the
// files written here are little-endian, which puts its bytes first.
struct IfdEntry {
    uint16_t tag, type;
    uint32_t count, value;
};

// Appends an image directory ending the file (zero link) and points the
// previous link, at linkAt, to it.
void WriteDirectory(CZMBArchive& out, std::span<const IfdEntry> entries, uint64_t linkAt) {
    // The start is noted before the first byte is written, as the previous link needs it at the
    // end. The zero link must stay the file's last four bytes: StartWriting refuses to append to a
    // file that ends otherwise.
    const uint32_t ifdAt = static_cast<uint32_t>(out.Position());
    out.WriteU16(static_cast<uint16_t>(entries.size()));
    for (const IfdEntry& e : entries) {
        out.WriteU16(e.tag);
        out.WriteU16(e.type);
        out.WriteU32(e.count);
        out.WriteU32(e.value);
    }
    out.WriteU32(0);
    out.PatchU32(static_cast<size_t>(linkAt), ifdAt);
}

}  // namespace

HRESULT CZMBXTiffFilter::Save(const char* path, IZMBObject** objects, int32_t count) {
    // A page that cannot be written ends the save with its reason; one too
    // large for the memory there is fails it instead of ending the caller.
    for (int32_t i = 0; objects && i < count; ++i) {
        HRESULT written = E_FAIL;
        try {
            // The first object starts the file anew and each later one reads it again and appends
            // a directory. When a later object fails, the ones before it are already in the file.
            written = WriteTiff(path, i > 0, &objects[i], 1);
        } catch (const std::bad_alloc&) {
            m_nLastError = 1;
            written = E_OUTOFMEMORY;
        } catch (const std::exception&) {
            written = E_FAIL;
        }
        if (FAILED(written)) return written;
    }
    return S_OK;
}

bool CZMBXTiffFilter::StartWriting(const char* path, bool append, CZMBArchive& out,
                                   uint64_t& linkAt) {
    // The header's link to the first directory lies at offset 4; it is the link to patch while the
    // file has no directory.
    linkAt = 4;
    std::vector<uint8_t> existing;
    if (append && ZMBReadFile(path, existing) && existing.size() > 4) {
        // Only little-endian files can be continued, since WriteDirectory writes and patches in
        // that order.
        if (existing[0] != 'I' || existing[1] != 'I') {
            m_nLastError = 3;
            return false;
        }
        const TiffBytes t(existing.data(), existing.size(), false);
        std::vector<uint64_t> seen;
        for (uint64_t ifd = t.U32(4); ifd != 0; ifd = t.U32(linkAt)) {
            // Each link must lead to a new directory that lies in the file together with its own
            // link; a loop or a cut chain gives error 4.
            if (!t.Inside(ifd, 2) || std::find(seen.begin(), seen.end(), ifd) != seen.end() ||
                !t.Inside(ifd + 2 + 12ull * t.U16(ifd), 4)) {
                m_nLastError = 4;
                return false;
            }
            seen.push_back(ifd);
            // The link follows the entries, so a directory at 100 with 3 entries has it at 100 + 2
            // + 36 = 138. When the loop ends, linkAt is the position of the link that holds zero.
            linkAt = ifd + 2 + 12ull * t.U16(ifd);
        }
        // The file must end with the last directory's zero link: a chain that
        // ends anywhere else (a damaged link leading into the data) would
        // have the data patched.
        if (linkAt + 4 != existing.size()) {
            m_nLastError = 4;
            return false;
        }
    } else {
        // An empty file of eight bytes: little-endian mark, the number 42 and a zero first link.
        // It is also used when appending to a file that cannot be read or has at most four bytes.
        existing = {'I', 'I', 42, 0, 0, 0, 0, 0};
    }
    out.WriteBytes(existing.data(), existing.size());
    Align(out);
    return true;
}

// Writes one object, objects[0], as one directory. Name, samples and tables go out first while
// their positions are noted, and the directory with these offsets comes last.
HRESULT CZMBXTiffFilter::WriteTiff(const char* path, bool append, IZMBObject** objects, int32_t count) {
    if (!objects || count < 1 || !objects[0]) return E_FAIL;
    auto* m = static_cast<IZMBDataMatrix*>(objects[0]);
    int32_t n = 0, elementType = 0;
    const int32_t* sizes = nullptr;
    // The value axis's limits need a place among the sixteen first and last
    // values: sixteen dimensions would give a file that does not open again.
    if (FAILED(m->GetShape(&n, &sizes, &elementType, nullptr, nullptr)) || n < 1 || n >= kAxes)
        return E_FAIL;
    CZMBArchive out;
    uint64_t linkAt = 4;
    if (!StartWriting(path, append, out, linkAt)) return E_FAIL;

    // The samples are stored as bytes or floats; the directory gives the
    // bits and bytes of the object's own element type.
    const bool bytes = elementType == ZMB_INT8 || elementType == ZMB_UINT8;
    const uint32_t element = ElementBytes(elementType);
    const char* description = "";
    if (m_pRoot) m_pRoot->GetObjectInfo(m, nullptr, nullptr, nullptr, nullptr, &description, nullptr, nullptr);
    const std::string name = description ? description : "";
    const uint32_t nameAt = static_cast<uint32_t>(out.Position());
    // The length with its zero byte, rounded up to even as Align pads it: "abc" gives 4 and "abcd"
    // gives 6.
    const uint32_t nameLength = static_cast<uint32_t>((name.size() + 2) & ~size_t{1});
    out.WriteBytes(name.c_str(), name.size() + 1);
    Align(out);

    float lo = 0, hi = 0;
    m->GetLimits(n, &lo, &hi, 0, 8);
    // An empty value range is widened to 1. The loop that fills first and last does the same for
    // axis n, so the limits stored for decoding match those used for encoding here.
    if (hi == lo) hi = lo + 1;
    uint64_t product = 1;
    for (int32_t d = 0; d < n; ++d) product *= static_cast<uint32_t>(sizes[d]);
    const uint32_t dataAt = static_cast<uint32_t>(out.Position());
    std::vector<uint8_t> block;
    // A block that cannot be made (a sample that is no number, too many
    // samples, no memory) fails the page: a file without its samples would
    // not open again.
    if (product == 0 || product > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        return E_FAIL;
    if (LZHEncode(
            bytes ? 1 : 3, static_cast<int32_t>(product), kLzhCoding60, lo, hi,
            [&](void* destination, int32_t i, int) {
                m->GetValue(static_cast<uint32_t>(i), destination, bytes ? ZMB_UINT8 : ZMB_FLOAT);
            },
            block) != 0)
        return E_FAIL;
    out.WriteBytes(block.data(), block.size());
    Align(out);

    float first[kAxes] = {}, last[kAxes] = {};
    for (int32_t d = 0; d <= n && d < kAxes; ++d) {
        m->GetLimits(d, &first[d], &last[d], 0, 8);
        if (last[d] == first[d]) last[d] = first[d] + 1;
    }
    const int32_t a1 = n >= 2 ? 1 : 0;
    const uint32_t rationalsAt = static_cast<uint32_t>(out.Position());
    const double xSpan = last[a1] - first[a1], ySpan = last[0] - first[0];
    // 101 points over 100 micrometres give 100 * 25400 / 100 = 25400 per inch. No unit entry is
    // written, so the reader's default, unit 2, applies. For one dimension, both resolutions come
    // from axis 0.
    PutRational(out, xSpan != 0 ? (sizes[std::min(a1, n - 1)] - 1) * 25400.0 / xSpan : 0);
    PutRational(out, ySpan != 0 ? (sizes[0] - 1) * 25400.0 / ySpan : 0);
    PutRational(out, first[a1] / 25400.0);
    PutRational(out, first[0] / 25400.0);

    const uint32_t sizesAt = static_cast<uint32_t>(out.Position());
    // Sixteen places are filled, but entry 50004 announces only the first n.
    for (int32_t d = 0; d < kAxes; ++d) out.WriteI32(d < n ? sizes[d] : 0);
    const uint32_t rangeAt = static_cast<uint32_t>(out.Position());
    out.WriteF32(lo);
    out.WriteF32(hi);
    const uint32_t firstAt = static_cast<uint32_t>(out.Position());
    for (float f : first) out.WriteF32(f);
    const uint32_t lastAt = static_cast<uint32_t>(out.Position());
    for (float f : last) out.WriteF32(f);

    uint32_t pairs[kAxes][2] = {};
    for (int32_t d = 0; d < n; ++d) {
        const float* values = nullptr;
        int32_t c = 0;
        m->GetAxis(d, &values, &c, nullptr, nullptr, nullptr, 0, nullptr);
        // An axis without one coordinate per point keeps the pair 0 and 0, which reads back as an
        // axis placed by its limits.
        if (!values || c != sizes[d]) continue;
        std::vector<uint8_t> packed;
        bool linear = false;
        pairs[d][0] = static_cast<uint32_t>(out.Position());
        if (CompressCoordinates(values, c, packed, linear)) {
            // A linear axis keeps its count at 0, so DecodeCoordinates returns no values for it.
            if (linear) continue;
            out.WriteBytes(packed.data(), packed.size());
            // The count is in 4-byte units, for which the packed bytes were padded: 1001 points in
            // byte form take 4 + 1001 = 1005 bytes, padded to 1008, so the count is 252.
            pairs[d][1] = static_cast<uint32_t>(packed.size() / 4);
        } else {
            out.WriteBytes(values, static_cast<size_t>(c) * 4);
            pairs[d][1] = static_cast<uint32_t>(c);
        }
    }
    const uint32_t coordTableAt = static_cast<uint32_t>(out.Position());
    for (auto& p : pairs) {
        out.WriteU32(p[0]);
        out.WriteU32(p[1]);
    }
    uint32_t labels[kAxes][2] = {};
    for (int32_t d = 0; d <= n && d < kAxes; ++d) {
        const char* label = nullptr;
        m->GetAxis(d, nullptr, nullptr, &label, nullptr, nullptr, 0, nullptr);
        if (!label || !*label) continue;
        labels[d][0] = static_cast<uint32_t>(out.Position());
        labels[d][1] = static_cast<uint32_t>(std::strlen(label) + 1);
        out.WriteBytes(label, std::strlen(label) + 1);
        Align(out);
    }
    const uint32_t labelTableAt = static_cast<uint32_t>(out.Position());
    for (auto& p : labels) {
        out.WriteU32(p[0]);
        out.WriteU32(p[1]);
    }
    uint8_t types[kAxes] = {}, units[kAxes] = {};
    AxisCodes(m, n, types, units);
    const uint32_t unitsAt = static_cast<uint32_t>(out.Position());
    out.WriteBytes(units, kAxes);
    const uint32_t typesAt = static_cast<uint32_t>(out.Position());
    out.WriteBytes(types, kAxes);

    std::vector<std::pair<uint32_t, uint32_t>> records;
    for (const char* tableName : {"Acq", "Param"}) {
        IZMBTable* table = ZMBTableOf(m_pRoot, m, tableName, false);
        int32_t entries = 0;
        if (table) table->GetCount(&entries, nullptr);
        // Both tables share the limit of sixteen records, and "Acq" is written first, so entries
        // of "Param" are the first to be left out.
        for (int32_t e = 0; e < entries && records.size() < kAxes; ++e) {
            const char* entry = nullptr;
            if (FAILED(table->GetEntryName(e, &entry)) || !entry || !*entry) continue;
            std::string text;
            double number = 0;
            const char* value = nullptr;
            // A number is tried first and stored as text with its unit: 2.5 with the unit "nm"
            // becomes "2.5 nm". A value that cannot be had as a number is taken as text, and an
            // empty one makes no record.
            if (SUCCEEDED(table->GetField(nullptr, &e, "Value", nullptr, &number, ZMB_CELL_DOUBLE))) {
                char formatted[96];
                const std::string unit = ZMBCellText(table, entry, "Unit");
                if (unit.empty())
                    std::snprintf(formatted, sizeof formatted, "%g", number);
                else
                    std::snprintf(formatted, sizeof formatted, "%g %s", number, unit.c_str());
                text = formatted;
            } else if (SUCCEEDED(table->GetField(nullptr, &e, "Value", nullptr, &value, ZMB_CELL_TEXT)) && value) {
                text = value;
            }
            if (text.empty()) continue;
            const std::string fileName = ZMBFileName(entry);
            const uint32_t at = static_cast<uint32_t>(out.Position());
            // The layout ReadObject expects: name, zero byte, type byte 5, text, zero byte. The
            // size noted below may include a padding byte, which does no harm because the text
            // ends at its zero byte.
            out.WriteBytes(fileName.c_str(), fileName.size() + 1);
            const uint8_t textType = 5;
            out.WriteBytes(&textType, 1);
            out.WriteBytes(text.c_str(), text.size() + 1);
            Align(out);
            records.emplace_back(at, static_cast<uint32_t>(out.Position() - at));
        }
    }
    uint32_t recordTableAt = 0;
    if (!records.empty()) {
        recordTableAt = static_cast<uint32_t>(out.Position());
        for (const auto& [at, size] : records) {
            out.WriteU32(at);
            out.WriteU32(size);
        }
    }

    // For sizes {10, 20, 1024} the directory shows a picture 1024 wide and 200 high. The real
    // shape is in entries 50000 and 50004, which the loader applies after these.
    const uint32_t width = static_cast<uint32_t>(n == 2 ? sizes[1] : sizes[n - 1]);
    const uint32_t length = n == 1 ? 1 : n == 2 ? static_cast<uint32_t>(sizes[0])
                                                : static_cast<uint32_t>(sizes[n - 3]) * static_cast<uint32_t>(sizes[n - 2]);
    const uint32_t sampleFormat = bytes ? 1 : 3;
    // Computed in 64 bits and held at the largest 32-bit number, where a plain product would wrap.
    // HandleEntry does not use this entry.
    const uint32_t stripBytes = static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t{width} * length * element, std::numeric_limits<uint32_t>::max()));
    const char* shortName0 = nullptr;
    m->GetAxis(0, nullptr, nullptr, nullptr, &shortName0, nullptr, 0, nullptr);
    // None of these values is 7 or 12, the kinds that Load and ReadObject treat apart, so a saved
    // object comes back as an ordinary one.
    const uint32_t kind = n == 1 ? (ZMBSameName(shortName0, "Spectr") ? 0 : 1) : (bytes ? 5 : 1);
    // 259, 50004, 50007 and 50008 stand before 50009, as decoding the coordinates requires. Types
    // 134 and 130 carry the 0x80 flag, and their values are tables of offset and count pairs.
    const IfdEntry entries[] = {
        {255, 3, 1, 1}, {256, 3, 1, width}, {257, 3, 1, length},
        {258, 3, 1, static_cast<uint32_t>(8 * element)}, {259, 3, 1, static_cast<uint32_t>(kLzhCoding60)},
        {262, 3, 1, 1}, {269, 2, nameLength, nameAt}, {273, 4, 1, dataAt}, {277, 3, 1, 1},
        {278, 3, 1, length}, {279, 4, 1, stripBytes},
        {282, 5, 1, rationalsAt}, {283, 5, 1, rationalsAt + 8}, {284, 3, 1, 1},
        {286, 5, 1, rationalsAt + 16}, {287, 5, 1, rationalsAt + 24},
        {50000, 3, 1, static_cast<uint32_t>(n)}, {50001, 3, 1, sampleFormat}, {50002, 3, 1, sampleFormat},
        {50003, 3, 1, kind}, {50004, 4, static_cast<uint32_t>(n), sizesAt}, {50005, 6, 1, rangeAt},
        {50006, 6, 1, rangeAt + 4}, {50007, 6, 16, firstAt}, {50008, 6, 16, lastAt},
        {50009, 134, 16, coordTableAt}, {50010, 130, 16, labelTableAt}, {50011, 1, 16, unitsAt},
        {50012, 1, 16, typesAt}, {50014, 130, static_cast<uint32_t>(records.size()), recordTableAt},
        {50015, 3, 1, 0}, {50021, 4, 1, 0}, {50020, 3, 0, 0}};
    WriteDirectory(out, entries, linkAt);
    const HRESULT saved = ZMBSaveFile(path, out.Bytes());
    if (FAILED(saved)) m_nLastError = 2;
    return saved;
}

HRESULT CZMBTiffFilter::GetStrings(const char** openFilter, const char** saveFilter,
                                   const char** extension, IZMBObject**, int32_t, int32_t,
                                   int32_t dims) {
    if (openFilter) *openFilter = "Images TIFF (*.tif)|*.tif;*.tiff";
    // Saving is offered for two and three dimensions only, the shapes WriteTiff accepts.
    if (saveFilter && (dims == 2 || dims == 3)) *saveFilter = "Image TIFF (*.tif)|*.tif";
    if (extension) *extension = ".tif";
    return S_OK;
}

HRESULT CZMBTiffFilter::Save(const char* path, IZMBObject** objects, int32_t count) {
    // A picture too large for memory (its size follows the objects' steps)
    // fails the save instead of ending the caller.
    try {
        // All objects go into one picture, and the file is always started anew.
        return WriteTiff(path, false, objects, count);
    } catch (const std::exception&) {
        m_nLastError = 2;
        return E_FAIL;
    }
}

// Draws all objects into one RGB picture. The first pass finds the common limits, the smallest
// steps and from them the size in pixels; the second builds the picture row by row. The common
// value limits make the brightness of float objects comparable.
HRESULT CZMBTiffFilter::WriteTiff(const char* path, bool append, IZMBObject** objects, int32_t count) {
    if (!objects || count < 1) return E_FAIL;
    // The geometry of every object: its row and column dimensions, planes,
    // and the common limits and smallest steps of Y, X and the values.
    struct Source {
        IZMBDataMatrix* m;
        int32_t planes, rows, columns;
        bool cube, bytes, reversed;
    };
    std::vector<Source> sources;
    double yFirst = INFINITY, yLast = -INFINITY, xFirst = INFINITY, xLast = -INFINITY;
    double vFirst = INFINITY, vLast = -INFINITY, yStep = INFINITY, xStep = INFINITY;
    for (int32_t c = 0; c < count; ++c) {
        auto* m = static_cast<IZMBDataMatrix*>(objects[c]);
        int32_t n = 0, type = 0;
        const int32_t* sizes = nullptr;
        if (!m || FAILED(m->GetShape(&n, &sizes, &type, nullptr, nullptr)) || n < 2 || n > 3) return E_FAIL;
        const int32_t y = n == 3 ? 1 : 0, x = y + 1;
        Source s{m, n == 3 ? sizes[0] : 1, sizes[y], sizes[x], n == 3, type == ZMB_INT8 || type == ZMB_UINT8, false};
        float f = 0, l = 0;
        m->GetLimits(y, &f, &l, 0, 8);
        // Descending Y limits mean that the matrix holds its rows the other way round. The flag
        // remembers this before the limits are swapped for the common range.
        s.reversed = f > l;
        if (s.reversed) std::swap(f, l);
        yFirst = std::min<double>(yFirst, f), yLast = std::max<double>(yLast, l);
        // The step is the span divided by the gaps between rows, one fewer than the rows. A single
        // row has no gap, and the maximum with 1 avoids a division by zero.
        yStep = std::min(yStep, (static_cast<double>(l) - f) / std::max(s.rows - 1, 1));
        m->GetLimits(x, &f, &l, 0, 8);
        if (f > l) std::swap(f, l);
        xFirst = std::min<double>(xFirst, f), xLast = std::max<double>(xLast, l);
        xStep = std::min(xStep, (static_cast<double>(l) - f) / std::max(s.columns - 1, 1));
        m->GetLimits(n, &f, &l, 0, 8);
        if (f > l) std::swap(f, l);
        vFirst = std::min<double>(vFirst, f), vLast = std::max<double>(vLast, l);
        sources.push_back(s);
    }
    const auto range = [](double first, double last) { return last - first != 0 ? last - first : 1.0; };
    const double yRange = range(yFirst, yLast), xRange = range(xFirst, xLast), vRange = range(vFirst, vLast);
    // A zero step (one row or column, or equal limits) spans the whole range.
    if (!(yStep > 0)) yStep = yRange;
    if (!(xStep > 0)) xStep = xRange;
    // Spatial limits that are no numbers or infinite give no picture size.
    const double across = xRange / xStep + 1.49, down = yRange / yStep + 1.49;
    if (!std::isfinite(across) || !std::isfinite(down) || !std::isfinite(xFirst) || !std::isfinite(yFirst)) {
        m_nLastError = 2;
        if (m_pRoot) m_pRoot->ReportError(this, 2, "The X or Y axis of an image has no finite limits: %s", path, 0, 0);
        return E_FAIL;
    }
    const double most = 65535;  // pixels per side the TIFF directory's 16-bit fields hold
    // The upper limit is one below most because an odd width is raised by one afterwards: 101
    // becomes 102, and the result cannot pass 65535.
    uint32_t width = static_cast<uint32_t>(std::clamp(std::trunc(across), 2.0, most - 1));
    width += width % 2;
    const uint32_t height = static_cast<uint32_t>(std::clamp(std::trunc(down), 2.0, most));

    CZMBArchive out;
    uint64_t linkAt = 4;
    if (!StartWriting(path, append, out, linkAt)) return E_FAIL;
    const char* description = nullptr;
    if (m_pRoot) m_pRoot->GetObjectInfo(sources[0].m, nullptr, nullptr, nullptr, nullptr, &description, nullptr, nullptr);
    const std::string name = description && *description ? description : "Image";
    const uint32_t nameAt = static_cast<uint32_t>(out.Position());
    const uint32_t nameLength = static_cast<uint32_t>(name.size() + 1);
    out.WriteBytes(name.c_str(), name.size() + 1);
    Align(out);

    // The pixels, rationals and directory all lie below 4 GiB, where the
    // directory's 32-bit offsets and byte count reach.
    const uint64_t pixelBytes = uint64_t{width} * height * 3;
    // The 256 bytes cover what follows the pixels: 32 for four rationals, 6 for the sample bits,
    // 198 for a directory of sixteen entries, and the padding. More entries need a larger reserve.
    if (out.Position() + pixelBytes + 256 > std::numeric_limits<uint32_t>::max()) {
        m_nLastError = 2;
        if (m_pRoot) m_pRoot->ReportError(this, 2, "Picture too large for a TIFF file: %s", path, 0, 0);
        return E_FAIL;
    }
    const uint32_t pixelsAt = static_cast<uint32_t>(out.Position());
    std::vector<uint8_t> row(size_t{width} * 3);
    for (uint32_t r = 0; r < height; ++r) {
        // Each row starts black, so a place that no source reaches stays 0.
        std::fill(row.begin(), row.end(), 0);
        for (size_t c = 0; c < sources.size(); ++c) {
            const Source& s = sources[c];
            // With 5 reversed rows, picture row 0 takes source row 4 and picture row 5 gives -1,
            // which is skipped like any row past the source's end.
            const int64_t sourceRow = s.reversed ? int64_t{s.rows} - 1 - r : int64_t{r};
            if (sourceRow < 0 || sourceRow >= s.rows) continue;
            // An image contributes its one row to all three channels' turns.
            const int32_t planes = s.cube ? s.planes : 3;
            for (int32_t p = 0; p < planes; ++p) {
                const int32_t plane = s.cube ? p : 0;
                // Several float images share the channels: image c draws only in turn c % 3, so
                // the first three go to different channels. A single float image passes all three
                // turns and comes out grey.
                if (!s.bytes && !s.cube && p % 3 != static_cast<int32_t>(c % 3) && sources.size() > 1) continue;
                void* data = nullptr;
                int32_t length = 0;
                // The planes of a cube follow one another, so with 100 rows per plane, row 7 of
                // plane 2 is matrix row 207.
                const uint32_t index = static_cast<uint32_t>(plane * s.rows + sourceRow);
                if (FAILED(s.m->GetRow(index, &data, &length, s.bytes ? ZMB_UINT8 : ZMB_FLOAT)) || !data) continue;
                // Byte planes go to the channels in reverse, the counterpart of ReadObject, which
                // puts component 2 of a pixel into plane 0. Float planes keep their order.
                const int channel = s.bytes ? 2 - static_cast<int>((c + static_cast<size_t>(p)) % 3) : p % 3;
                const uint32_t pixels = std::min<uint32_t>(width, static_cast<uint32_t>(std::max(length, 0)));
                for (uint32_t i = 0; i < pixels; ++i) {
                    uint8_t v;
                    if (s.bytes) {
                        v = static_cast<const uint8_t*>(data)[i];
                    } else {
                        v = ZMBScaledByte<double>(static_cast<const float*>(data)[i], vFirst, vRange);
                    }
                    uint8_t& at = row[size_t{i} * 3 + static_cast<size_t>(channel)];
                    // Where sources overlap in a channel, the brighter value stays, so the order
                    // of the objects does not matter for the result there.
                    at = std::max(at, v);
                }
            }
        }
        out.WriteBytes(row.data(), row.size());
    }
    Align(out);
    const uint32_t rationalsAt = static_cast<uint32_t>(out.Position());
    // Pixels per inch over the common range: a width of 102 over 101 micrometres gives 101 * 25400
    // / 101 = 25400.
    PutRational(out, (width - 1) * 25400.0 / xRange);
    PutRational(out, (height - 1) * 25400.0 / yRange);
    PutRational(out, xFirst / 25400.0);
    PutRational(out, yFirst / 25400.0);
    // Three 16-bit values take six bytes, too many for the entry's 4-byte value field, so they are
    // written apart and the entry holds their offset.
    const uint32_t bitsAt = static_cast<uint32_t>(out.Position());
    for (int i = 0; i < 3; ++i) out.WriteU16(8);
    Align(out);

    // Uncompressed, three 8-bit samples per pixel, all rows in one strip. The byte count in entry
    // 279 cannot wrap, because the size test above has already bounded it.
    const IfdEntry entries[] = {
        {255, 3, 1, 1}, {256, 3, 1, width}, {257, 3, 1, height}, {258, 3, 3, bitsAt}, {259, 3, 1, 1},
        {262, 3, 1, 2}, {269, 2, nameLength, nameAt}, {273, 4, 1, pixelsAt}, {277, 3, 1, 3},
        {278, 3, 1, height}, {279, 4, 1, width * height * 3}, {282, 5, 1, rationalsAt},
        {283, 5, 1, rationalsAt + 8}, {284, 3, 1, 1}, {286, 5, 1, rationalsAt + 16},
        {287, 5, 1, rationalsAt + 24}};
    WriteDirectory(out, entries, linkAt);
    const HRESULT saved = ZMBSaveFile(path, out.Bytes());
    if (FAILED(saved)) {
        m_nLastError = 2;
        if (m_pRoot) m_pRoot->ReportError(this, 2, "Can't open %s", path, 0, 0);
    }
    return saved;
}
