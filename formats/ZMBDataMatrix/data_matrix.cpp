/*
 * Stores an n-dimensional array as one byte block, last dimension varying fastest, and converts
 * elements on the way in and out through ConvertElement. m_nFilled marks the end of the written
 * elements: writers raise it, and reading values, rows or data limits stops there. Axis records
 * sit beside the block, keyed by dimension and axis number, and give each position a coordinate
 * either from explicit values or from a straight line between two limits. Operations that resize
 * or reorder dimensions must therefore keep sizes, block and axis records in step.
 */
#include "formats/ZMBDataMatrix/data_matrix.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "formats/common/zmb_archive.h"
#include "formats/common/zmb_names.h"

namespace {

// This is 16 below 2^32, so an accepted byte count always fits the 32-bit count that Serialize
// writes for the block.
constexpr uint64_t kMaxDataBytes = 4294967280ull;

bool IsInteger(int32_t t) {
    return t >= 0 && t <= 5;
}
// Elements of these types are only ever copied whole to the same type; ConvertElement refuses to
// turn them into numbers or to make them from numbers.
bool IsRaw(int32_t t) {
    return t == 6 || t == 7 || t == 10;
}

// Wider types go through memcpy because an element may lie at any byte offset. Widening to 64 bits
// keeps the sign of types 0, 2 and 4 and zero-extends the others. The default branch serves type
// 5, so callers must pass integer types only.
int64_t ReadInteger(const void* p, int32_t t) {
    switch (t) {
        case 0: return *static_cast<const int8_t*>(p);
        case 1: return *static_cast<const uint8_t*>(p);
        case 2: { int16_t v; std::memcpy(&v, p, 2); return v; }
        case 3: { uint16_t v; std::memcpy(&v, p, 2); return v; }
        case 4: { int32_t v; std::memcpy(&v, p, 4); return v; }
        default: { uint32_t v; std::memcpy(&v, p, 4); return v; }
    }
}

double ReadReal(const void* p, int32_t t) {
    if (t == 8) {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    if (t == 9) {
        double v;
        std::memcpy(&v, p, 8);
        return v;
    }
    // Integer types arrive here too, and each of them fits a double exactly.
    return static_cast<double>(ReadInteger(p, t));
}

// The value truncated toward zero into 64 bits, kept finite.
int64_t Truncated(double v) {
    if (!(v == v)) return 0;
    // The bounds lie just inside the 64-bit range, so the cast below is always defined. 3.9 gives
    // 3 and -3.9 gives -3; infinities end at the extremes.
    if (v >= 9.2e18) return INT64_MAX;
    if (v <= -9.2e18) return INT64_MIN;
    return static_cast<int64_t>(v);
}

// The bytes of a block of these sizes, false when they do not fit in 64 bits
// or exceed the largest block.
bool BlockBytes(const std::vector<int32_t>& sizes, size_t element, uint64_t& bytes) {
    // Starting from the element size makes the product a byte count: sizes 3 and 5 with 4-byte
    // elements give 60. A single zero size gives an empty but valid block.
    bytes = element;
    for (int32_t s : sizes)
        if (s < 0 || __builtin_mul_overflow(bytes, static_cast<uint64_t>(s), &bytes)) return false;
    return bytes <= kMaxDataBytes;
}

}  // namespace

size_t CZMBDataMatrix::ElementSize(int32_t type) {
    if (type == 10) return 64;
    if (type == 9) return 8;
    if (type == 8) return 4;
    // Types 0 to 7 come in pairs of equal width: 0 and 1 take 1 byte, 2 and 3 take 2, 4 and 5 take
    // 4, 6 and 7 take 8.
    return size_t{1} << (type / 2);
}

// Writes exactly one element of type dt. When a raw type meets a different type nothing is
// written, so the destination keeps what it held; GetRow clears its buffer beforehand for that
// reason.
void CZMBDataMatrix::ConvertElement(const void* source, int32_t st, void* destination, int32_t dt) {
    if (st == dt) {
        std::memcpy(destination, source, ElementSize(st));
        return;
    }
    if (IsRaw(st) || IsRaw(dt)) return;
    if (IsInteger(dt)) {
        // Both kinds of source pass through a 64-bit integer. A real 300.7 becomes 300, and stored
        // as type 1 keeps only its low byte, 44; an int8 -1 stored as type 3 becomes 65535.
        const int64_t v = IsInteger(st) ? ReadInteger(source, st) : Truncated(ReadReal(source, st));
        // The low bytes: wrap-around, sign or zero extension by the source.
        std::memcpy(destination, &v, ElementSize(dt));
        return;
    }
    const double v = ReadReal(source, st);
    if (dt == 8) {
        const float f = static_cast<float>(v);
        std::memcpy(destination, &f, 4);
    } else {
        std::memcpy(destination, &v, 8);
    }
}

// Groups digits by thousands for messages: 1234567 gives "1 234 567". Only the leading group is
// printed without padding, so 1000005 keeps its inner zeros as "1 000 005".
std::string CZMBDataMatrix::GroupedDigits(uint64_t n) {
    char text[64];
    const auto g = [](uint64_t v) { return static_cast<int>(v % 1000); };
    if (n < 1000)
        std::snprintf(text, sizeof text, "%i", g(n));
    else if (n < 1000000)
        std::snprintf(text, sizeof text, "%i %03i", g(n / 1000), g(n));
    else if (n < 1000000000)
        std::snprintf(text, sizeof text, "%i %03i %03i", g(n / 1000000), g(n / 1000), g(n));
    else
        std::snprintf(text, sizeof text, "%llu %03i %03i %03i",
                      static_cast<unsigned long long>(n / 1000000000), g(n / 1000000),
                      g(n / 1000), g(n));
    return text;
}

// Returns E_FAIL whether or not a root exists to receive the message, so Allocate can return the
// result directly. The %s in the message stands for the grouped byte count passed beside it.
HRESULT CZMBDataMatrix::SizeError(const char* message, uint64_t bytes) {
    if (m_pRoot) {
        m_pRoot->UpdateObject(this);
        m_pRoot->ReportError(this, 0, message, GroupedDigits(bytes).c_str(), 0, 2);
    }
    return E_FAIL;
}

// Multiplies the sizes from the given dimension on. Started just past dimension d, it gives the
// distance between neighbours along d; past the last dimension the empty product is 1.
uint64_t CZMBDataMatrix::Product(size_t from) const {
    uint64_t p = 1;
    for (size_t i = from; i < m_Sizes.size(); ++i) p *= static_cast<uint32_t>(m_Sizes[i]);
    return p;
}

CZMBDataMatrix::Axis* CZMBDataMatrix::FindAxis(int32_t dim, int32_t axisIndex) {
    // The low part of the key is the dimension and the rest the axis number: dimension 2, axis 1
    // gives 65538, and 65538 % 65536 gives 2 back. Code that moves dimensions adds to the key and
    // leaves the axis number alone.
    const int32_t key = dim + 65536 * axisIndex;
    for (Axis& a : m_Axes)
        if (a.key == key) return &a;
    return nullptr;
}

// A new record for a data dimension starts with limits 1 to its size, the same range GetLimits
// reports when no record exists, so creating one changes no coordinate.
CZMBDataMatrix::Axis& CZMBDataMatrix::AddAxis(int32_t dim, int32_t axisIndex) {
    Axis a;
    a.key = dim + 65536 * axisIndex;
    if (IsDataDim(dim)) {
        a.first = 1;
        a.last = static_cast<float>(m_Sizes[dim]);
    }
    // Growing the vector may move every record, so Axis pointers found earlier, and text pointers
    // handed out by GetAxis, must not be used after this.
    m_Axes.push_back(std::move(a));
    return m_Axes.back();
}

// For a data dimension the shape decides the length; any other axis is as long as its own value
// list.
int32_t CZMBDataMatrix::AxisLength(const Axis& axis) const {
    const int32_t dim = axis.key % 65536;
    return IsDataDim(dim) ? m_Sizes[dim] : static_cast<int32_t>(axis.values.size());
}

// Makes the explicit values match the axis length. On a mismatch the whole list is replaced by
// points on the line between the limits, so code that resizes a dimension must call KeepValuesOf
// first if the caller's values are to survive.
std::vector<float>& CZMBDataMatrix::ValuesOf(Axis& axis) {
    const int32_t n = AxisLength(axis);
    if (static_cast<int32_t>(axis.values.size()) != n) {
        axis.values.resize(static_cast<size_t>(n));
        // The divisor is held at 1 so that a single point takes the first limit instead of
        // dividing by zero. Limits 1 and 5 with 5 points give 1, 2, 3, 4, 5.
        for (int32_t i = 0; i < n; ++i)
            axis.values[i] = axis.first + i * (axis.last - axis.first) / std::max(n - 1, 1);
    }
    return axis.values;
}

// Must run after m_Sizes has its new value, since it resizes to that. Once the lengths agree,
// ValuesOf leaves the list as it is.
void CZMBDataMatrix::KeepValuesOf(int32_t dim) {
    // The values the caller gave stay where they were; new places are 0.
    for (Axis& a : m_Axes)
        if (a.key % 65536 == dim && a.hasValues)
            a.values.resize(static_cast<size_t>(m_Sizes[static_cast<size_t>(dim)]));
}

HRESULT CZMBDataMatrix::Allocate(uint32_t n, const int32_t* sizes, int32_t type,
                                 int32_t userValue) {
    if (type < 0 || type > 10 || (n && !sizes)) return E_FAIL;
    // The byte count the message names, held at the largest 64-bit value
    // rather than wrapped when the sizes exceed even that.
    uint64_t bytes = ElementSize(type);
    for (uint32_t i = 0; i < n; ++i) {
        if (sizes[i] < 0) return E_FAIL;
        if (__builtin_mul_overflow(bytes, static_cast<uint64_t>(sizes[i]), &bytes)) bytes = UINT64_MAX;
    }
    if (bytes > kMaxDataBytes) return SizeError("Data size is too big\n%s bytes", bytes);
    // The new block is built aside, so when memory runs out the old shape, data and axes are still
    // intact. The members change only after this succeeds.
    CZMBBytes data;
    try {
        data.resize(static_cast<size_t>(bytes));
    } catch (const std::bad_alloc&) {
        return SizeError("Can not allocate %s bytes for data", bytes);
    }
    m_nType = type;
    m_nElement = ElementSize(type);
    m_Sizes.assign(sizes, sizes + n);
    m_Data.swap(data);
    // Nothing counts as written in a new block, so GetValue and GetRow fail until something is
    // stored.
    m_nFilled = 0;
    m_nUser = userValue;
    m_Axes.clear();
    m_bLimitsValid = false;
    ShapeChanged();
    return S_OK;
}

HRESULT CZMBDataMatrix::GetShape(int32_t* n, const int32_t** sizes, int32_t* type,
                                 int32_t* filled, int32_t* userValue) {
    // The dimension count is given even for an unshaped matrix, where the call then fails and
    // leaves the other outputs untouched.
    if (n) *n = Dims();
    if (m_Sizes.empty()) return E_FAIL;
    if (sizes) *sizes = m_Sizes.data();
    if (type) *type = m_nType;
    if (filled) *filled = static_cast<int32_t>(m_nFilled);
    if (userValue) *userValue = m_nUser;
    return S_OK;
}

// Succeeds only for an index inside the block and below the written mark. A null destination turns
// the call into a test of whether that element exists.
HRESULT CZMBDataMatrix::GetValue(uint32_t index, void* destination, int32_t type) {
    if (type < 0 || type > 10 || m_Sizes.empty()) return E_FAIL;
    if (index >= m_Data.size() / m_nElement || index >= m_nFilled) return E_FAIL;
    if (destination) ConvertElement(&m_Data[index * m_nElement], m_nType, destination, type);
    return S_OK;
}

HRESULT CZMBDataMatrix::SetValue(uint32_t index, const void* source, int32_t type) {
    if (type < 0 || type > 10 || !source || m_Sizes.empty()) return E_FAIL;
    // Only whole elements: a block read from a file may end inside one.
    if (index >= m_Data.size() / m_nElement) return E_FAIL;
    ConvertElement(source, type, &m_Data[index * m_nElement], m_nType);
    // This is a high-water mark, not a count of writes: setting element 9 first makes elements 0
    // to 9 readable.
    m_nFilled = std::max(m_nFilled, index + 1);
    Changed();
    return S_OK;
}

// With the stored type the caller gets a pointer into the block itself and may edit it in place;
// with another type it gets the shared scratch buffer, which the next converting or slicing call
// overwrites.
HRESULT CZMBDataMatrix::GetRow(uint32_t row, void** data, int32_t* count, int32_t typeSpec) {
    const int32_t type = typeSpec & 0xFF;
    if (m_Sizes.empty() || type > 10) return E_FAIL;
    // The low byte of typeSpec is the element type and the part above it is the dimension plus
    // one. 520 holds type 8 and 520 / 256 - 1 = 1, so a slice runs along dimension 1.
    if (typeSpec >= ZMB_SLICE) return SliceRow(row, typeSpec / 256 - 1, data, count, type);
    const uint64_t length = static_cast<uint32_t>(RowLength());
    const uint64_t start = uint64_t{row} * length;
    if (start * m_nElement >= m_Data.size() || start >= m_nFilled) return E_FAIL;
    // The last row may be partly written: with rows of 10 and 25 elements filled, row 2 starts at
    // 20 and returns 5.
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(length, m_nFilled - start));
    if (type == m_nType) {
        if (data) *data = &m_Data[start * m_nElement];
    } else {
        const size_t out = ElementSize(type);
        // Zeroed first, because a conversion to or from a raw type writes nothing and would leave
        // old scratch contents visible.
        m_Scratch.assign(size_t{n} * out, 0);
        for (uint32_t i = 0; i < n; ++i)
            ConvertElement(&m_Data[(start + i) * m_nElement], m_nType, &m_Scratch[i * out], type);
        if (data) *data = m_Scratch.data();
    }
    if (count) *count = static_cast<int32_t>(n);
    return S_OK;
}

HRESULT CZMBDataMatrix::SetRow(uint32_t row, const void* source, uint32_t count, uint32_t start,
                               int32_t typeSpec) {
    // Dropped before any check, since a row obtained from GetRow may already have been edited in
    // place.
    m_bLimitsValid = false;
    const int32_t type = typeSpec & 0xFF;
    if (m_Sizes.empty() || type > 10 || !source) return E_FAIL;
    if (typeSpec >= ZMB_SLICE) return SetSlice(row, typeSpec / 256 - 1, source, count, start, type);
    const uint32_t length = static_cast<uint32_t>(RowLength());
    const uint64_t first = uint64_t{row} * length;
    // The block may end inside a row (a first dimension cut to its rows, a
    // block read from a file): the write stops at the block's end.
    const uint64_t elements = m_Data.size() / m_nElement;
    if (start >= length || first >= elements || first + start >= elements) return E_FAIL;
    // Clamps to the caller's count, the rest of the row and the rest of the block. In a full block
    // with rows of 10, start 4 and count 20 write 6 elements.
    count = static_cast<uint32_t>(
        std::min<uint64_t>({count, length - start, elements - first - start}));
    if (count == 0) return S_OK;
    uint8_t* target = &m_Data[(first + start) * m_nElement];
    const size_t in = ElementSize(type);
    // A row handed out by GetRow and edited in place is already there.
    if (source != &m_Data[first * m_nElement]) {
        if (type == m_nType) {
            // The source may be a pointer from GetRow into this same block, so the ranges may
            // overlap and memcpy would not do.
            std::memmove(target, source, size_t{count} * m_nElement);
        } else {
            for (uint32_t i = 0; i < count; ++i)
                ConvertElement(static_cast<const uint8_t*>(source) + i * in, type,
                               target + i * m_nElement, m_nType);
        }
    }
    m_nFilled = std::max<uint64_t>(m_nFilled, first + std::min(start + count, length));
    Changed();
    return S_OK;
}

// Gathers the elements along dimension d into scratch, as they are not adjacent in the block
// unless d is the last dimension. The row number counts the lines parallel to d.
HRESULT CZMBDataMatrix::SliceRow(uint32_t row, int32_t d, void** data, int32_t* count,
                                 int32_t type) {
    if (d < 0 || d >= Dims()) return E_FAIL;
    const uint64_t stride = Product(static_cast<size_t>(d) + 1);
    const uint64_t others = Product() / std::max<uint64_t>(m_Sizes[d], 1);
    // Besides bounding the row, this keeps the division below from meeting a zero stride: if any
    // size is 0 the product is 0, so is others, and every row is refused.
    if (row >= others) return E_FAIL;
    // With shape 2 x 3 x 4 and d = 1, stride is 4 and there are 8 lines. Row 5 gives (5 / 4) * 4 *
    // 3 + 5 % 4 = 13, and the line is elements 13, 17 and 21.
    const uint64_t base = (row / stride) * stride * m_Sizes[d] + row % stride;
    const size_t out = ElementSize(type);
    m_Scratch.clear();
    uint32_t n = 0;
    for (uint64_t k = 0; k < static_cast<uint32_t>(m_Sizes[d]) && k * stride < m_nFilled; ++k) {
        const uint64_t at = base + k * stride;
        if ((at + 1) * m_nElement > m_Data.size()) break;
        m_Scratch.resize((n + 1) * out);
        ConvertElement(&m_Data[at * m_nElement], m_nType, &m_Scratch[n * out], type);
        ++n;
    }
    if (n == 0) return E_FAIL;
    if (data) *data = m_Scratch.data();
    if (count) *count = static_cast<int32_t>(n);
    return S_OK;
}

HRESULT CZMBDataMatrix::SetSlice(uint32_t row, int32_t d, const void* source, uint32_t count,
                                 uint32_t start, int32_t type) {
    if (d < 0 || d >= Dims()) return E_FAIL;
    const uint64_t stride = Product(static_cast<size_t>(d) + 1);
    const uint64_t others = Product() / std::max<uint64_t>(m_Sizes[d], 1);
    if (row >= others) return E_FAIL;
    const uint64_t base = (row / stride) * stride * m_Sizes[d] + row % stride;
    const size_t in = ElementSize(type);
    // Added in 64 bits, so a large start plus count cannot wrap round to a small end.
    const uint64_t end = std::min<uint64_t>(static_cast<uint32_t>(m_Sizes[d]), uint64_t{start} + count);
    for (uint64_t k = start; k < end && k * stride < m_nFilled; ++k) {
        const uint64_t at = base + k * stride;
        ConvertElement(static_cast<const uint8_t*>(source) + (k - start) * in, type,
                       &m_Data[at * m_nElement], m_nType);
        m_nFilled = std::max<uint64_t>(m_nFilled, at);
    }
    Changed();
    return S_OK;
}

// A missing main axis is answered with default texts, while a missing further axis fails; that
// failure is how a caller can find the end of the axes. The pointers handed out belong to the
// records.
HRESULT CZMBDataMatrix::GetAxis(int32_t dim, const float** values, int32_t* count,
                                const char** name, const char** shortName, const char** unit,
                                int32_t axisIndex, int32_t* type) {
    dim = Resolve(dim);
    if (type) *type = 8;
    Axis* axis = FindAxis(dim, axisIndex);
    if (!axis) {
        if (axisIndex != 0) return E_FAIL;
        const bool intensity = dim == Dims();
        if (values) *values = nullptr;
        if (count) *count = 0;
        if (name) *name = intensity ? "Intensity" : "Points";
        if (shortName) *shortName = intensity ? "Intens" : "Points";
        if (unit) *unit = intensity ? "a.u." : "Index";
        return S_OK;
    }
    if (axis->hasValues) {
        std::vector<float>& v = ValuesOf(*axis);
        if (values) *values = v.data();
        if (count) *count = static_cast<int32_t>(v.size());
    } else {
        // An axis defined only by limits reports no values; its coordinates come from GetLimits or
        // GetAxisValue.
        if (values) *values = nullptr;
        if (count) *count = 0;
    }
    if (name) *name = axis->name.c_str();
    if (shortName) *shortName = axis->shortName.c_str();
    if (unit) *unit = axis->unit.c_str();
    return S_OK;
}

// Null arguments leave their part of the record alone, so a name can be set without touching the
// values. The record is created on first use.
HRESULT CZMBDataMatrix::SetAxis(int32_t dim, const float* values, int32_t count, const char* name,
                                const char* shortName, const char* unit, int32_t axisIndex,
                                int32_t) {
    dim = Resolve(dim);
    if (dim < 0 || axisIndex < 0) return E_FAIL;
    Axis* axis = FindAxis(dim, axisIndex);
    if (!axis) axis = &AddAxis(dim, axisIndex);
    if (values) {
        if (!axis->hasValues) {
            axis->hasValues = true;
            axis->values.clear();
        }
        // A data dimension always keeps one value per point whatever count says; only other axes
        // take their length from the caller.
        const int32_t length = IsDataDim(dim) ? m_Sizes[dim] : std::max(count, 0);
        if (static_cast<int32_t>(axis->values.size()) != length) {
            axis->values.clear();
            // Fills a data axis from its limits before the caller's values go over the front. Five
            // points with limits 1 to 5 and three values 10, 20, 30 end as 10, 20, 30, 4, 5.
            ValuesOf(*axis);
            axis->values.resize(static_cast<size_t>(length));
        }
        const int32_t n = std::min(std::max(count, 0), length);
        std::copy(values, values + n, axis->values.begin());
    }
    if (name) axis->name = name;
    if (shortName) axis->shortName = shortName;
    if (unit) axis->unit = unit;
    ShapeChanged();
    return S_OK;
}

// Explicit values win; otherwise the coordinate lies on the line between the limits. The data's
// own dimension, equal to Dims(), is refused because it has no positions.
HRESULT CZMBDataMatrix::GetAxisValue(int32_t dim, int32_t i, float* value, int32_t axisIndex,
                                     int32_t type) {
    dim = Resolve(dim);
    if (type < 0 || type > 10 || (!IsDataDim(dim) && dim != Dims() + 1)) return E_FAIL;
    Axis* axis = FindAxis(dim, axisIndex);
    float v = 0;
    if (axis && axis->hasValues) {
        std::vector<float>& values = ValuesOf(*axis);
        if (i < 0 || i >= static_cast<int32_t>(values.size())) return E_FAIL;
        v = values[static_cast<size_t>(i)];
    } else {
        float first = 0, last = 0;
        if (FAILED(GetLimits(dim, &first, &last, axisIndex, 8))) return E_FAIL;
        v = IsDataDim(dim) ? first + (last - first) * i / std::max(m_Sizes[dim] - 1, 1) : first;
    }
    if (value) *value = v;
    return S_OK;
}

HRESULT CZMBDataMatrix::SetAxisValue(int32_t dim, int32_t i, const float* value,
                                     int32_t axisIndex, int32_t type) {
    dim = Resolve(dim);
    if (!IsDataDim(dim) || type < 0 || type > 10 || !value) return E_FAIL;
    Axis* axis = FindAxis(dim, axisIndex);
    if (!axis || !axis->hasValues) {
        // A count of 0 with a non-null pointer copies nothing but switches the axis to explicit
        // values, filled from its limits. Only the one point set below then departs from the line.
        SetAxis(dim, value, 0, nullptr, nullptr, nullptr, axisIndex, 8);
        axis = FindAxis(dim, axisIndex);
    }
    ShapeChanged();
    std::vector<float>& values = ValuesOf(*axis);
    if (i < 0 || i >= static_cast<int32_t>(values.size())) return E_FAIL;
    values[static_cast<size_t>(i)] = *value;
    return S_OK;
}

// For an axis these are the coordinates of the first and last points, so first may be the larger.
// For the data, at dimension Dims(), they are the minimum and maximum.
HRESULT CZMBDataMatrix::GetLimits(int32_t dim, float* first, float* last, int32_t axisIndex,
                                  int32_t type) {
    dim = Resolve(dim);
    if (m_Sizes.empty() || type < 0 || type > 10 || dim < 0 || dim > Dims() + 1) return E_FAIL;
    if (dim == Dims()) {
        if (axisIndex != 0) return E_FAIL;
        // Type 1 reports its full range without scanning, so its limits do not depend on the
        // contents.
        if (m_nType == 1) {
            if (first) *first = 0;
            if (last) *last = 255;
            return S_OK;
        }
        if (m_Data.empty()) return E_FAIL;
        if (!m_bLimitsValid) {
            // Only written elements take part, so unwritten ones cannot pull the minimum down. The
            // result is cached, and code that changes elements must clear m_bLimitsValid or the
            // old range stays.
            const uint64_t n = std::min<uint64_t>(m_Data.size() / m_nElement, m_nFilled);
            float lo = 0, hi = 0;
            for (uint64_t i = 0; i < n; ++i) {
                float v = 0;
                ConvertElement(&m_Data[i * m_nElement], m_nType, &v, 8);
                if (i == 0) {
                    // The first element sets both ends, which is what allows the else-if chain
                    // below to test only one of them per element.
                    lo = hi = v;
                } else if (v < lo) {
                    lo = v;
                } else if (v > hi) {
                    hi = v;
                }
            }
            m_fMin = lo;
            m_fMax = hi;
            m_bLimitsValid = true;
        }
        if (first) *first = m_fMin;
        if (last) *last = m_fMax;
        return S_OK;
    }
    Axis* axis = FindAxis(dim, axisIndex);
    if (!axis) {
        if (axisIndex != 0 || !IsDataDim(dim)) return E_FAIL;
        if (first) *first = 1;
        if (last) *last = static_cast<float>(m_Sizes[dim]);
        return S_OK;
    }
    const int32_t length = AxisLength(*axis);
    if (axis->hasValues && length > 0 && static_cast<int32_t>(axis->values.size()) >= length) {
        if (first) *first = axis->values.front();
        if (last) *last = axis->values[static_cast<size_t>(length - 1)];
    } else {
        if (first) *first = axis->first;
        if (last) *last = axis->last;
    }
    return S_OK;
}

HRESULT CZMBDataMatrix::SetLimits(int32_t dim, const float* first, const float* last,
                                  int32_t axisIndex, int32_t type) {
    dim = Resolve(dim);
    if (m_Sizes.empty() || type < 0 || type > 10 || (!IsDataDim(dim) && dim != Dims() + 1))
        return E_FAIL;
    Axis* axis = FindAxis(dim, axisIndex);
    // Explicit values already fix both ends, so the request is accepted without effect.
    if (axis && axis->hasValues) return S_OK;
    if (!axis) axis = &AddAxis(dim, axisIndex);
    if (first) axis->first = *first;
    if (last) axis->last = *last;
    ShapeChanged();
    return S_OK;
}

// Guesses a position from the limits, then walks both ways while the distance does not grow. The
// walk suits coordinates that rise or fall steadily, since it stops at the first increase.
HRESULT CZMBDataMatrix::FindNearest(int32_t dim, const float* value, int32_t* index,
                                    float* axisValue, float* dataValue, int32_t axisIndex,
                                    int32_t type) {
    dim = Resolve(dim);
    if (!IsDataDim(dim) || m_Sizes[dim] == 0 || type < 0 || type > 10 || !value) return E_FAIL;
    const int32_t m = m_Sizes[dim] - 1;
    float first = 0, last = 0;
    GetLimits(dim, &first, &last, 0, 8);
    // Equal limits would divide by zero; a span of 1 still yields a usable start.
    const double span = last != first ? static_cast<double>(last) - first : 1.0;
    // Truncated first, so a value just below the first point starts at 0;
    // below -1 (or not a number) counts as beyond the end.
    const double estimate = std::trunc((static_cast<double>(*value) - first) * m / span);
    const int32_t start = estimate >= 0 && estimate <= m ? static_cast<int32_t>(estimate) : m;
    auto distance = [&](int32_t i, double& d) {
        float v = 0;
        if (FAILED(GetAxisValue(dim, i, &v, axisIndex, 8))) return false;
        d = std::fabs(static_cast<double>(v) - *value);
        return true;
    };
    int32_t best = start;
    double bestDistance = 0;
    distance(start, bestDistance);
    // With coordinates 0 to 10 and value 3.6 the start is 3 at distance 0.6. Down, 2 is farther
    // and ends the walk; up, 4 at 0.4 becomes best and 5 ends it. On a tie the earlier find stays.
    for (int step : {-1, 1}) {
        double previous = bestDistance;
        for (int32_t i = start + step; i >= 0 && i <= m; i += step) {
            double d = 0;
            if (!distance(i, d) || d > previous) break;
            if (d < bestDistance) {
                bestDistance = d;
                best = i;
            }
            previous = d;
        }
    }
    if (index) *index = best;
    if (axisValue) GetAxisValue(dim, best, axisValue, axisIndex, 8);
    // The element of that linear index, as the previous version gave it;
    // none past the elements written.
    if (dataValue) GetValue(static_cast<uint32_t>(best), dataValue, 8);
    return S_OK;
}

// Cuts the first dimension to the rows written. The block itself is not shortened, so bounds have
// to be taken from m_Data rather than from the shape alone.
HRESULT CZMBDataMatrix::Compact() {
    if (m_Sizes.empty()) {
        if (m_pRoot) m_pRoot->UpdateObject(this);
        return S_OK;
    }
    const uint64_t inner = std::max<uint64_t>(Product(1), 1);
    // Whole rows only: 25 elements in rows of 10 count as 2. At least one row is kept, even when
    // nothing was written.
    const int32_t rows = static_cast<int32_t>(std::max<uint64_t>(m_nFilled / inner, 1));
    const int32_t size0 = std::min(m_Sizes[0], rows);
    const bool changes = size0 != m_Sizes[0];
    if (changes) {
        // Runs before m_Sizes[0] changes, because the coordinates are interpolated over the old
        // length. Limits 1 to 10 over 10 rows cut to 4 give 1 + 9 * 3 / 9 = 4 as the new last
        // limit, so the kept rows stay where they were.
        float v = 0;
        // A missing main record is made with that range, so later axes are reached too.
        for (int32_t a = 0; SUCCEEDED(GetAxisValue(0, size0 - 1, &v, a, 8)); ++a)
            SetLimits(0, nullptr, &v, a, 8);
    }
    m_Sizes[0] = size0;
    if (m_Sizes.back() == 0) {
        if (m_pRoot) m_pRoot->UpdateObject(this);
        return S_OK;
    }
    if (changes) {
        for (Axis& a : m_Axes)
            if (a.key % 65536 == 0 && a.hasValues && static_cast<int32_t>(a.values.size()) > size0)
                a.values.resize(static_cast<size_t>(size0));
        ShapeChanged();
    }
    return S_OK;
}

HRESULT CZMBDataMatrix::Grow(int32_t delta) {
    if (delta == 0) return S_OK;
    // At least one row must remain. The negation is done in 64 bits because the smallest int32 has
    // no positive counterpart.
    if (m_Sizes.empty() || (delta < 0 && -static_cast<int64_t>(delta) >= m_Sizes[0])) return E_FAIL;
    const int64_t size0 = static_cast<int64_t>(m_Sizes[0]) + delta;
    if (size0 > INT32_MAX) return E_FAIL;
    std::vector<int32_t> sizes = m_Sizes;
    sizes[0] = static_cast<int32_t>(size0);
    uint64_t bytes = 0;
    if (!BlockBytes(sizes, m_nElement, bytes)) return E_FAIL;
    m_Sizes.swap(sizes);
    // The first dimension varies slowest, so adding or cutting rows touches only the end of the
    // block and no element has to move.
    m_Data.resize(static_cast<size_t>(bytes), 0);
    // Elements dropped with the cut rows leave the data's limits.
    m_nFilled = static_cast<uint32_t>(std::min<uint64_t>(m_nFilled, Product()));
    m_bLimitsValid = false;
    KeepValuesOf(0);
    ShapeChanged();
    return S_OK;
}

HRESULT CZMBDataMatrix::GetIndexTable(int32_t* value, const int32_t** list, int32_t* count) {
    if (value) *value = m_nIndexValue;
    if (list) *list = m_IndexList.data();
    if (count) *count = static_cast<int32_t>(m_IndexList.size());
    return S_OK;
}

HRESULT CZMBDataMatrix::SetIndexTable(int32_t value, const int32_t* list, int32_t count) {
    m_nIndexValue = value;
    m_IndexList.resize(static_cast<size_t>(std::max(count, 0)));
    // Without a list the table becomes the identity 0, 1, 2 and so on; a negative count leaves it
    // empty.
    for (int32_t i = 0; i < count; ++i) m_IndexList[i] = list ? list[i] : i;
    return S_OK;
}

// Rebuilds the block with two dimensions swapped, so it needs a second block of equal size while
// it runs. Callers must pass valid dimensions, as Command does.
HRESULT CZMBDataMatrix::ExchangeDims(int32_t a, int32_t b) {
    std::vector<int32_t> sizes = m_Sizes;
    std::swap(sizes[a], sizes[b]);
    const uint64_t total = Product();
    CZMBBytes moved(m_Data.size());
    std::vector<int32_t> index(m_Sizes.size(), 0);
    for (uint64_t linear = 0; linear < total; ++linear) {
        uint64_t rest = linear;
        // Splits the linear index into one index per dimension, last first. A zero size makes the
        // total 0, so this modulo never sees it.
        for (size_t d = m_Sizes.size(); d-- > 0;) {
            index[d] = static_cast<int32_t>(rest % m_Sizes[d]);
            rest /= m_Sizes[d];
        }
        std::swap(index[a], index[b]);
        uint64_t target = 0;
        // In shape 2 x 3, element 1 has index (0, 1); swapped to (1, 0) in shape 3 x 2 it lands at
        // 1 * 2 + 0 = 2.
        for (size_t d = 0; d < sizes.size(); ++d) target = target * sizes[d] + index[d];
        std::memcpy(&moved[target * m_nElement], &m_Data[linear * m_nElement], m_nElement);
    }
    m_Data.swap(moved);
    for (Axis& axis : m_Axes) {
        const int32_t dim = axis.key % 65536;
        // Axis records travel with their dimension. The else matters: a key just moved to b must
        // not be moved back.
        if (dim == a) axis.key += b - a;
        else if (dim == b) axis.key += a - b;
    }
    m_Sizes = sizes;
    ShapeChanged();
    return S_OK;
}

HRESULT CZMBDataMatrix::Command(int32_t code, int32_t* data, int32_t count) {
    const int32_t n = Dims();
    auto shortNameIs = [&](int32_t dim, const char* name) {
        const char* s = nullptr;
        return SUCCEEDED(GetAxis(dim, nullptr, nullptr, nullptr, &s, nullptr, 0, nullptr)) &&
               ZMBSameName(s, name);
    };
    switch (code) {
        case 0:
            // The short names act as the state: after the exchange x and y have changed places, so
            // repeating the same command fails instead of undoing it.
            if (n <= 2 || !shortNameIs(n - 2, "y") || !shortNameIs(n - 3, "x")) return E_FAIL;
            return ExchangeDims(n - 3, n - 2);
        case 6:
            if (n <= 1 || !shortNameIs(n - 1, "y") || !shortNameIs(n - 2, "x")) return E_FAIL;
            return ExchangeDims(n - 2, n - 1);
        case 1: {
            if (!data || count < 0 || count > 8) return E_FAIL;
            // A negative size would stand in the shape and break every index.
            if (std::any_of(data, data + count, [](int32_t s) { return s < 0; })) return E_FAIL;
            std::vector<int32_t> sizes(data, data + count);
            // The new sizes go in front, so existing elements keep their linear index. Shape 100
            // with 2 and 3 added becomes 2 x 3 x 100, and the old data is its first line.
            sizes.insert(sizes.end(), m_Sizes.begin(), m_Sizes.end());
            uint64_t bytes = 0;
            if (!BlockBytes(sizes, m_nElement, bytes)) return E_FAIL;
            m_Sizes = sizes;
            m_Data.resize(static_cast<size_t>(bytes), 0);
            // Every key moves up with its dimension, including those at and beyond the old Dims().
            for (Axis& a : m_Axes) a.key += count;
            return S_OK;
        }
        case 2:
            m_nUserPointer = reinterpret_cast<intptr_t>(data);
            return S_OK;
        case 3:
            if (data) *data = static_cast<int32_t>(m_nUserPointer);
            return S_OK;
        case 4:  // min(count x 4, 4) bytes, counted without overflowing
            if (data) std::memcpy(&m_nUserWord, data, count > 0 ? 4 : 0);
            return S_OK;
        case 5:
            if (data) std::memcpy(data, &m_nUserWord, count > 0 ? 4 : 0);
            return S_OK;
        case 7: {
            // Without data the last dimension is resized. Elements keep their linear index, so a
            // new inner size regroups them into different rows.
            const int32_t dim = data ? Resolve(*data) : n - 1;
            if (!IsDataDim(dim) || count < 0) return E_FAIL;
            std::vector<int32_t> sizes = m_Sizes;
            sizes[dim] = count;
            uint64_t bytes = 0;
            if (!BlockBytes(sizes, m_nElement, bytes)) return E_FAIL;
            m_Sizes = sizes;
            m_Data.resize(static_cast<size_t>(bytes), 0);
            // The whole block now counts as written, including the zeros just added.
            m_nFilled = static_cast<uint32_t>(bytes / m_nElement);
            m_bLimitsValid = false;
            KeepValuesOf(dim);
            ShapeChanged();
            return S_OK;
        }
        default:
            return E_FAIL;
    }
}

// Both directions must handle the same fields in the same order. The axis records are stored by
// column: all short names, then all units, all names, all keys, and so on.
HRESULT CZMBDataMatrix::Serialize(CZMBArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteI32(0);
        ar.WriteI32(m_nType);
        ar.WriteI32(m_nUser);
        ar.WriteI32(static_cast<int32_t>(m_nFilled));
        ar.WriteCount(static_cast<uint32_t>(m_Sizes.size()));
        for (int32_t s : m_Sizes) ar.WriteU32(static_cast<uint32_t>(s));
        ar.WriteCount(static_cast<uint32_t>(m_Data.size()));
        ar.WriteBytes(m_Data.data(), m_Data.size());
        const uint32_t records = static_cast<uint32_t>(m_Axes.size());
        for (auto member : {&Axis::shortName, &Axis::unit, &Axis::name}) {
            ar.WriteCount(records);
            for (const Axis& a : m_Axes) ar.WriteText(a.*member);
        }
        ar.WriteCount(records);
        for (const Axis& a : m_Axes) ar.WriteU32(static_cast<uint32_t>(a.key));
        ar.WriteCount(records * 2);
        for (const Axis& a : m_Axes) {
            ar.WriteF32(a.first);
            ar.WriteF32(a.last);
        }
        ar.WriteCount(records);
        for (const Axis& a : m_Axes) ar.WriteU32(a.hasValues ? 1 : 0);
        for (const Axis& a : m_Axes) {
            if (!a.hasValues) continue;
            // The length is in bytes, so three values are preceded by 12; loading rejects a length
            // that is not a multiple of 4.
            ar.WriteCount(static_cast<uint32_t>(a.values.size() * 4));
            ar.WriteBytes(a.values.data(), a.values.size() * 4);
        }
        ShapeChanged();
        return S_OK;
    }

    // Loading: every count is checked against what remains before it is used,
    // and the object changes only when the whole record was good.
    ar.ReadI32();
    const int32_t type = ar.ReadI32();
    const int32_t user = ar.ReadI32();
    const uint32_t filled = ar.ReadU32();
    uint32_t dims = 0;
    if (!ar.ReadFittingCount(4, dims) || type < 0 || type > 10) return E_FAIL;
    std::vector<int32_t> sizes(dims);
    uint64_t product = 1;
    for (int32_t& s : sizes) {
        s = ar.ReadI32();
        if (s < 0) return E_FAIL;
        // Checking after each factor keeps the product from wrapping: it is below 2^32 before the
        // step and the size is below 2^31.
        product *= static_cast<uint32_t>(s);
        if (product > kMaxDataBytes) return E_FAIL;
    }
    uint32_t bytes = 0;
    // A matrix cut to its rows keeps its whole block, so a block may be
    // longer than its shape; one too short for the shape is damaged.
    if (!ar.ReadFittingCount(1, bytes) || (dims && bytes < product * ElementSize(type)))
        return E_FAIL;
    CZMBBytes data(bytes);
    ar.ReadBytes(data.data(), bytes);
    uint32_t records = 0;
    std::vector<Axis> axes;
    for (auto member : {&Axis::shortName, &Axis::unit, &Axis::name}) {
        uint32_t n = 0;
        // The first pass, over the short names, fixes the number of records; each later column has
        // to agree with it.
        if (!ar.ReadFittingCount(1, n) || (member != &Axis::shortName && n != records))
            return E_FAIL;
        if (member == &Axis::shortName) {
            records = n;
            axes.resize(n);
        }
        for (Axis& a : axes) a.*member = ar.ReadText();
    }
    uint32_t n = 0;
    if (!ar.ReadFittingCount(4, n) || n != records) return E_FAIL;
    for (Axis& a : axes) a.key = ar.ReadI32();
    if (!ar.ReadFittingCount(4, n) || n != records * 2) return E_FAIL;
    for (Axis& a : axes) {
        a.first = ar.ReadF32();
        a.last = ar.ReadF32();
    }
    if (!ar.ReadFittingCount(4, n) || n != records) return E_FAIL;
    for (Axis& a : axes) a.hasValues = ar.ReadU32() != 0;
    for (Axis& a : axes) {
        if (!a.hasValues) continue;
        if (!ar.ReadFittingCount(1, n) || n % 4) return E_FAIL;
        a.values.resize(n / 4);
        ar.ReadBytes(a.values.data(), n);
    }
    // Tested last, before any member is touched, so a failed read leaves the matrix as it was.
    if (!ar.Good()) return E_FAIL;
    m_nType = type;
    m_nElement = ElementSize(type);
    m_nUser = user;
    // The stored mark is held to the number of elements in the shape, so a larger one cannot carry
    // reads beyond it.
    m_nFilled = static_cast<uint32_t>(std::min<uint64_t>(filled, product));
    m_Sizes.swap(sizes);
    m_Data.swap(data);
    m_Axes.swap(axes);
    m_bLimitsValid = false;
    ShapeChanged();
    return S_OK;
}
