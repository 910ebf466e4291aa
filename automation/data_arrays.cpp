#include "automation/data_arrays.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "automation/automation_values.h"
#include "sdk/vq_block.h"
#include "sdk/vq_matrix_access.h"

namespace VQAUTOMATIONLib {

using namespace kestrola::com;

namespace {

CVQVar AxisOf(const CVQVar& data, int32_t axis) {
    return data["Matrix"]["Axis"][axis];
}

// A line access over an axis block with the axis's "Mask", "Real" and
// "LookUp", reading the block as the kind it holds; the access gives the
// block back from now on.
std::unique_ptr<CVQMatrixAccess> LineAccess(const CVQVar& axis, CVQBlock& block, int32_t points) {
    const CVQVar values = axis["Values"], mask = axis["Mask"], real = axis["Real"],
                 lookUp = axis["LookUp"];
    int32_t p = points;
    const int32_t kind = block.Kind();
    return std::make_unique<CVQMatrixAccess>(&values, static_cast<float*>(block.Detach()), block.Code(), kind, &p,
                                             &mask, &real, &lookUp);
}

// The kinds of values the line access reads: floats and pixels in place,
// doubles, integers and bytes converted.
bool HoldsLineValues(int32_t kind) {
    return VQLineAccessKind(kind) || kind == VQ_DOUBLE || kind == VQ_INT || kind == VQ_BYTES;
}

// The abscissa and the line-wise values of a data item, as the conversions
// open them: axis 1 for reading, axis 0 with the given access code.
class CVQDataLines {
public:
    CVQDataLines(const CVQVar& data, int32_t valuesCode)
        : m_Data(data),
          m_X(AxisOf(data, 1)["Values"], VQT_GET_BLOCK, VQ_FLOAT),
          m_Values(AxisOf(data, 0)["Values"], valuesCode, VQ_FLOAT) {}

    // False when either block is missing or empty, or the values are of a
    // kind that holds no lines of numbers.
    bool Open() {
        if (!m_X.IsUsable() || !m_Values.IsUsable() || !HoldsLineValues(m_Values.Kind())) return false;
        m_nPoints = m_X.Count();
        m_bXFloats = m_X.IsFloats();
        if (m_bXFloats) m_XValues.assign(m_X.Floats(), m_X.Floats() + m_nPoints);
        const uint32_t total = static_cast<uint32_t>(m_Values.Count());
        const uint32_t n = static_cast<uint32_t>(m_nPoints);
        m_nLines = static_cast<int32_t>(total / n);
        const int32_t maxRow = m_Data["Temp"]["MaxRow"];
        if (maxRow != 0 && maxRow != -1 &&
            static_cast<uint32_t>(maxRow) + 1u <= static_cast<uint32_t>(m_nLines))
            m_nLines = maxRow + 1;
        m_pXAccess = LineAccess(AxisOf(m_Data, 1), m_X, m_nPoints);
        m_pAccess = LineAccess(AxisOf(m_Data, 0), m_Values, m_nPoints);
        const CVQVar matrix = m_Data["Matrix"];
        m_pAccess->SetLineCount(&matrix, 1, 0, &m_nLines);
        return true;
    }

    int32_t Points() const { return m_nPoints; }
    int32_t Lines() const { return m_nLines; }
    const float* X() const { return m_bXFloats ? m_XValues.data() : nullptr; }
    // Line i, or null when it does not exist or the data item is gone.
    float* Line(int32_t i) {
        if (i < 0 || i >= m_nLines || !m_pAccess) return nullptr;
        int32_t total = m_nLines;
        float* line = m_pAccess->GetLine(i, nullptr, nullptr, m_nPoints, &total, nullptr, nullptr);
        if (!line || !m_Data.Exists()) return nullptr;
        return line;
    }

private:
    CVQVar m_Data;
    CVQBlock m_X;
    CVQBlock m_Values;
    std::unique_ptr<CVQMatrixAccess> m_pXAccess;
    std::unique_ptr<CVQMatrixAccess> m_pAccess;
    std::vector<float> m_XValues;
    bool m_bXFloats = false;
    int32_t m_nPoints = 0;
    int32_t m_nLines = 0;
};

// Fills a new flat array of doubles from floats.
void FlatDoubles(VARIANT* out, const float* values, size_t count) {
    CVQSafeArray array(out, static_cast<uint32_t>(count));
    VARIANT* e = array.Elements();
    for (size_t i = 0; i < count; ++i) {
        e[i].vt = VT_R8;
        e[i].dblVal = values[i];
    }
}

// Size pass of the data conversions: the number of values the result holds
// (1 when line 0 cannot be read) and, through lines, the line count.
int64_t SizePass(const CVQVar& data, int32_t* points, int32_t* lines, bool* readable, HRESULT* hr) {
    CVQDataLines source(data, VQT_GET_BLOCK_PAGED);
    *readable = false;
    if (!source.Open()) {
        *hr = E_FAIL;
        return 0;
    }
    *hr = S_OK;
    *points = source.Points();
    *lines = source.Lines();
    if (*lines > 0 && source.Line(0)) *readable = true;
    return *readable ? static_cast<int64_t>(*lines) * *points : 1;
}

}  // namespace

int32_t HighestAxis(IVQRoot* root, const CVQVar& data) {
    if (!root) return 0;
    CVQVar path = data;
    int32_t highest = 0;
    int32_t lengths[16] = {};
    return root->GetMatrixSize(&path, &highest, lengths, nullptr, nullptr, nullptr);
}

void VariantArrayFromChildDoubles(VARIANT* out, const CVQVar& node, int32_t n) {
    CVQSafeArray array(out, static_cast<uint32_t>(n));
    for (int32_t i = 0; i < n; ++i) SetDouble(array[static_cast<size_t>(i)], node[i].Get(0.0));
}

void VariantArrayFromThreeNodes(VARIANT* out, const CVQVar& node0, const CVQVar& node1,
                                const CVQVar& node2, int32_t n) {
    CVQSafeArray array(out, static_cast<uint32_t>(3 * n));
    const CVQVar* nodes[] = {&node0, &node1, &node2};
    for (int32_t k = 0; k < 3; ++k)
        for (int32_t i = 0; i < n; ++i)
            SetDouble(array[static_cast<size_t>(k * n + i)], (*nodes[k])[i].Get(0.0));
}

void VariantArrayFromMaskedInt(VARIANT* out, const CVQVar& node, int32_t n, int32_t mask) {
    const int32_t value = static_cast<int32_t>(node) & mask;
    CVQSafeArray array(out, static_cast<uint32_t>(n));
    for (int32_t i = 0; i < n; ++i) SetLong(array[static_cast<size_t>(i)], value);
}

HRESULT AxisValueToIndex(IVQRoot* root, const CVQVar& data, double position, int32_t* index) {
    CVQBlock x(AxisOf(data, 1)["Values"], VQT_GET_BLOCK, VQ_FLOAT);
    if (!x.IsUsable() || !x.IsFloats() || !root) return E_FAIL;
    *index = root->FindNearest(x.Floats(), x.Count(), position);
    return S_OK;
}

HRESULT VariantArrayFromAxisAndLine(IVQRoot*, const CVQVar& data, VARIANT* out) {
    CVQDataLines source(data, VQT_GET_BLOCK_PAGED);
    if (!source.Open()) return E_FAIL;
    // An abscissa of another kind than floats has no x values to give.
    if (!source.X()) return E_FAIL;
    if (source.Lines() <= 0) return S_OK;
    const float* line = source.Line(0);
    if (!line) return S_OK;
    const uint32_t n = static_cast<uint32_t>(source.Points());
    Variant built;
    CVQSafeArray array(&built, 2, n);
    for (uint32_t i = 0; i < n; ++i) {
        SetDouble(array[2 * i], source.X()[i]);
        SetDouble(array[2 * i + 1], line[i]);
    }
    VariantClear(out);
    built.detach(out);
    return S_OK;
}

namespace {

// The lines start to start + size - 1 one after the other. A range asked
// for (ranged) must name lines the item holds: a negative start, a start
// not below the line count, or a count of 0 or less is refused, also when
// the first line cannot be read.
HRESULT DataValues(const CVQVar& data, VARIANT* out, int32_t start, int32_t size, bool ranged) {
    int32_t points = 0, lines = 0;
    bool readable = false;
    HRESULT hr = S_OK;
    int64_t total = SizePass(data, &points, &lines, &readable, &hr);
    if (FAILED(hr)) return hr;
    if (ranged) {
        if (start < 0 || start >= lines) return E_FAIL;
        if (size == -1 || size > lines - start) size = lines - start;
        if (size < 1) return E_FAIL;
    } else {
        start = 0;
        size = lines;
    }
    if (readable) {
        total = static_cast<int64_t>(size) * points;
        // A line table may list more lines than the block holds; what one
        // array cannot count is refused.
        if (total > static_cast<int64_t>(UINT32_MAX)) return E_FAIL;
    }
    // The result is allocated once, at the size the first pass found, and
    // filled from the lines directly; what no line filled holds 0.0.
    Variant built;
    int64_t filled = 0;
    {
        CVQSafeArray array(&built, static_cast<uint32_t>(total));
        VARIANT* e = array.Elements();
        total = std::min<int64_t>(total, static_cast<int64_t>(array.Count()));
        if (readable) {
            CVQDataLines source(data, VQT_GET_BLOCK_PAGED);
            if (!source.Open()) return E_FAIL;
            const int32_t n = source.Points();
            for (int32_t j = 0; j < size && start + j < source.Lines(); ++j) {
                const float* line = source.Line(start + j);
                if (!line) break;
                const int64_t at = static_cast<int64_t>(j) * n;
                if (at >= total) break;
                const int64_t count = std::min<int64_t>(n, total - at);
                for (int64_t k = 0; k < count; ++k) {
                    e[at + k].vt = VT_R8;
                    e[at + k].dblVal = line[k];
                }
                filled = at + count;
            }
        }
        for (int64_t i = filled; i < total; ++i) {
            e[i].vt = VT_R8;
            e[i].dblVal = 0.0;
        }
    }
    VariantClear(out);
    built.detach(out);
    return S_OK;
}

}  // namespace

HRESULT VariantArrayFromDataValues(IVQRoot*, const CVQVar& data, VARIANT* out) {
    return DataValues(data, out, 0, -1, false);
}

HRESULT VariantArrayFromDataValuesPart(IVQRoot*, const CVQVar& data, VARIANT* out, int32_t start,
                                       int32_t size) {
    return DataValues(data, out, start, size, true);
}

HRESULT VariantArrayFromAxisTexts(IVQRoot* root, const CVQVar& data, VARIANT* out,
                                  const char* attribute) {
    const int32_t h = HighestAxis(root, data);
    CVQSafeArray array(out, static_cast<uint32_t>(h + 1));
    for (int32_t j = 0; j <= h; ++j) {
        CVQString text = AxisOf(data, h - j)[attribute].GetString();
        SetText(array[static_cast<size_t>(j)], text.c_str());
    }
    return S_OK;
}

HRESULT VariantArrayFromAxisRanges(IVQRoot* root, const CVQVar& data, VARIANT* out) {
    const int32_t h = HighestAxis(root, data);
    CVQSafeArray array(out, static_cast<uint32_t>(2 * (h + 1)));
    double low = 0.0, high = 1.0;
    for (int32_t j = 0; j < h; ++j) {
        CVQVar path = data;
        if (root) root->GetLimits(&path, h - j, &low, &high, nullptr, 0);
        SetDouble(array[static_cast<size_t>(2 * j)], low);
        SetDouble(array[static_cast<size_t>(2 * j + 1)], high);
    }
    return S_OK;
}

HRESULT VariantArrayFromAxisValues(IVQRoot* root, const CVQVar& data, VARIANT* out) {
    const int32_t h = HighestAxis(root, data);
    int64_t total = 0;
    for (int32_t a = 0; a < h; ++a) {
        CVQBlock block(AxisOf(data, h - a)["Values"], VQT_GET_BLOCK, VQ_FLOAT);
        if (!block.IsUsable() || !block.IsFloats()) return E_FAIL;
        total += block.Count();
    }
    Variant built;
    CVQSafeArray array(&built, static_cast<uint32_t>(total));
    int64_t next = 0;
    for (int32_t a = 0; a < h; ++a) {
        CVQBlock block(AxisOf(data, h - a)["Values"], VQT_GET_BLOCK, VQ_FLOAT);
        if (!block.IsUsable() || !block.IsFloats()) return E_FAIL;
        for (int32_t i = 0; i < block.Count() && next < total; ++i)
            SetDouble(array[static_cast<size_t>(next++)], block.Floats()[i]);
    }
    VariantClear(out);
    built.detach(out);
    return S_OK;
}

HRESULT VariantArrayFromAxisIndices(IVQRoot* root, const CVQVar& data, VARIANT* out) {
    const int32_t h = HighestAxis(root, data);
    CVQSafeArray array(out, static_cast<uint32_t>(h + 1));
    for (int32_t j = 0; j < h; ++j) SetLong(array[static_cast<size_t>(j)], j);
    return S_OK;
}

HRESULT VariantArrayFromAxisSizes(IVQRoot* root, const CVQVar& data, VARIANT* out) {
    // A data item that is gone has no sizes: a failure, never an empty success.
    constexpr HRESULT kNoDataItem = -5;
    if (!data.Exists()) return kNoDataItem;
    int32_t points = 0, lines = 0;
    bool readable = false;
    HRESULT hr = S_OK;
    SizePass(data, &points, &lines, &readable, &hr);
    if (FAILED(hr)) return hr;
    // Without a readable first line the data holds no values yet.
    const int64_t present = readable ? static_cast<int64_t>(lines) * points : 0;
    const int32_t h = HighestAxis(root, data);
    std::vector<int32_t> lengths;
    int64_t product = 1;
    for (int32_t a = 0; a < h; ++a) {
        CVQBlock block(AxisOf(data, h - a)["Values"], VQT_GET_BLOCK, VQ_FLOAT);
        if (!block.IsUsable() || !block.IsFloats()) return E_FAIL;
        lengths.push_back(block.Count());
        // Past the values present the last size is 0 whatever the other
        // axes hold, so the product stops there (long axes overflow it).
        if (product <= present) product *= block.Count();
    }
    Variant built;
    CVQSafeArray array(&built, static_cast<uint32_t>(h + 1));
    for (int32_t a = 0; a < h; ++a) SetLong(array[static_cast<size_t>(a)], lengths[size_t(a)]);
    SetLong(array[static_cast<size_t>(h)], product ? static_cast<int32_t>(present / product) : 0);
    VariantClear(out);
    built.detach(out);
    return S_OK;
}

HRESULT VariantArrayFromInfoTable(const CVQVar& data, VARIANT* out, const char* table,
                                  int32_t columns, const char* third) {
    const CVQVar entries = data["Tables"][table];
    const int32_t count = entries.GetSize();
    if (count <= 0) return E_FAIL;
    const int32_t expo = static_cast<int32_t>(GetHash("Expo"));
    const int32_t accum = static_cast<int32_t>(GetHash("Accum"));
    Variant built;
    CVQSafeArray array(&built, static_cast<uint32_t>(columns), static_cast<uint32_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const CVQVar entry = entries[i];
        const int32_t key = entry.GetID();
        const size_t row = static_cast<size_t>(i) * static_cast<size_t>(columns);
        if (key == expo)
            SetText(array[row], "Exposition");
        else if (key == accum)
            SetText(array[row], "Accumulation");
        else
            SetText(array[row], entry["Name"].GetString().c_str());
        const CVQVar value = entry["Value"];
        const int32_t kind = value.GetKind() & VQ_KIND_MASK;
        if (kind == VQ_TEXT)
            SetText(array[row + 1], value.GetString().c_str());
        else if (kind == VQ_WTEXT)
            SetText(array[row + 1], Narrow(std::u16string_view(value.GetWString().c_str())));
        else
            SetDouble(array[row + 1], value.Get(0.0));
        if (columns > 2) SetText(array[row + 2], entry[third].GetString().c_str());
    }
    VariantClear(out);
    built.detach(out);
    return S_OK;
}

bool VariantArrayFromLine(IVQRoot*, const CVQVar& data, int32_t line, VARIANT* out,
                          HRESULT* status) {
    CVQDataLines source(data, VQT_GET_BLOCK_PAGED);
    *status = S_OK;
    if (!source.Open()) {
        *status = E_FAIL;
        return false;
    }
    if (line < 0 || line >= source.Lines()) return false;
    const float* values = source.Line(line);
    if (!values) return false;
    Variant built;
    FlatDoubles(&built, values, static_cast<size_t>(source.Points()));
    VariantClear(out);
    built.detach(out);
    return true;
}

// ---- arrays into data items

namespace {

// Copies count elements from offset + stride * p into destination; stops at
// the array's end, leaving the rest of the destination as it was.
void CopyVariantsToFloats(const CVQArrayElements& elements, float* destination, int64_t count,
                          int64_t stride, int64_t offset) {
    for (int64_t p = 0; p < count; ++p) {
        const int64_t index = offset + stride * p;
        if (index < 0 || static_cast<uint64_t>(index) >= elements.Count()) break;
        destination[p] = static_cast<float>(elements.Double(static_cast<uint64_t>(index)));
    }
}

// Opens axis 0 for writing with its line access; false when missing or empty.
struct CVQWritableLines {
    CVQWritableLines(const CVQVar& data, int32_t points)
        : values(AxisOf(data, 0)["Values"], VQT_EDIT_BLOCK_PAGED, VQ_FLOAT) {
        // Only the kinds the line access writes back can take values: a
        // block of doubles or integers would keep none of them.
        if (!values.IsUsable() || points <= 0 || !VQLineAccessKind(values.Kind())) return;
        const uint32_t total = static_cast<uint32_t>(values.Count());
        lines = static_cast<int32_t>(total / static_cast<uint32_t>(points));
        const int32_t maxRow = data["Temp"]["MaxRow"];
        // As the lines are read back: a last line outside them (negative or
        // past the end) limits nothing.
        if (maxRow != 0 && maxRow != -1 &&
            static_cast<uint32_t>(maxRow) + 1u <= static_cast<uint32_t>(lines))
            lines = maxRow + 1;
        access = LineAccess(AxisOf(data, 0), values, points);
        const CVQVar matrix = data["Matrix"];
        access->SetLineCount(&matrix, 1, 0, &lines);
        usable = true;
    }
    float* Line(int32_t i, int32_t points) {
        int32_t total = lines;
        return access->GetLine(i, nullptr, nullptr, points, &total, nullptr, nullptr);
    }
    CVQBlock values;
    std::unique_ptr<CVQMatrixAccess> access;
    int32_t lines = 0;
    bool usable = false;
};

}  // namespace

HRESULT AxisAndLineFromVariantArray(IVQRoot*, const CVQVar& data, SAFEARRAY* array) {
    CVQArrayElements elements(array);
    CVQBlock x(AxisOf(data, 1)["Values"], VQT_EDIT_BLOCK, VQ_FLOAT);
    // An x axis of another kind cannot take the x values: refused, as the
    // axis names refuse it, before anything is written.
    if (!x.IsUsable() || !x.IsFloats()) return E_FAIL;
    const int32_t points = x.Count();
    CVQWritableLines target(data, points);
    if (!target.usable) return E_FAIL;
    if (!array || array->vt != VT_VARIANT || target.lines <= 0) return S_OK;
    float* line = target.Line(0, points);
    if (line && data.Exists()) {
        CopyVariantsToFloats(elements, x.Floats(), points, 2, 0);
        CopyVariantsToFloats(elements, line, points, 2, 1);
    }
    return S_OK;
}

HRESULT DataValuesFromVariantArray(IVQRoot*, const CVQVar& data, SAFEARRAY* array) {
    CVQArrayElements elements(array);
    int32_t points = 0;
    {
        CVQBlock x(AxisOf(data, 1)["Values"], VQT_GET_BLOCK, VQ_FLOAT);
        if (!x.IsUsable()) return E_FAIL;
        points = x.Count();
    }
    CVQWritableLines target(data, points);
    if (!target.usable) return E_FAIL;
    if (!array || array->vt != VT_VARIANT) return S_OK;
    for (int32_t i = 0; i < target.lines; ++i) {
        const int64_t offset = static_cast<int64_t>(i) * points;
        if (static_cast<uint64_t>(offset) >= elements.Count()) break;
        float* line = target.Line(i, points);
        if (!line || !data.Exists()) break;
        CopyVariantsToFloats(elements, line, points, 1, offset);
    }
    return S_OK;
}

HRESULT AxisTextsFromVariantArray(IVQRoot* root, const CVQVar& data, SAFEARRAY* array,
                                  const char* attribute) {
    CVQArrayElements elements(array);
    const int32_t n = HighestAxis(root, data);
    // One text per axis: a shorter array is refused before any is written.
    if (elements.Count() < static_cast<uint64_t>(n) + 1) return E_FAIL;
    for (int32_t a = 0; a <= n; ++a) {
        const VARIANT* element = elements.At(static_cast<uint64_t>(a));
        const std::string text = CVQVariantReader(element).AsString();
        AxisOf(data, n - a)[attribute] = text.c_str();
    }
    return S_OK;
}

void CursorLimitsFromVariantArray(const CVQVar& currentData, SAFEARRAY* array) {
    CVQArrayElements elements(array);
    const CVQVar cursors = currentData["Cursors"]["Map"]["Values"];
    // Twelve limits or none: a shorter array is not the cursors' array.
    if (elements.Count() < 12) throw CVQAutomationError{DISP_E_BADINDEX};
    double limits[12];
    for (uint64_t i = 0; i < 12; ++i) limits[i] = elements.Double(i);
    for (int32_t c = 0; c < 3; ++c)
        for (int32_t q = 0; q < 4; ++q) cursors[c]["Spectr"][q] = limits[4 * c + q];
}

namespace {

// Opens axis k for writing as a float block; E_FAIL when missing, empty or
// not of floats.
template <class Fill>
HRESULT WriteAxis(const CVQVar& data, int32_t k, Fill&& fill) {
    CVQBlock block(AxisOf(data, k)["Values"], VQT_EDIT_BLOCK, VQ_FLOAT);
    if (!block.IsUsable() || !block.IsFloats()) return E_FAIL;
    fill(block.Floats(), block.Count());
    return S_OK;
}

}  // namespace

HRESULT AxisRangesFromVariantArray(IVQRoot* root, const CVQVar& data, SAFEARRAY* array) {
    CVQArrayElements elements(array);
    const int32_t n = HighestAxis(root, data);
    // A start and an end for every axis: a shorter array writes none.
    if (elements.Count() < 2 * static_cast<uint64_t>(n)) return E_FAIL;
    for (int32_t b = 0; b < n; ++b) {
        const double start = elements.Double(static_cast<uint64_t>(2 * b));
        const double end = elements.Double(static_cast<uint64_t>(2 * b + 1));
        const HRESULT hr = WriteAxis(data, n - b, [&](float* values, int32_t count) {
            const double steps = std::max(count - 1, 1);
            for (int32_t j = 0; j < count; ++j)
                values[j] = static_cast<float>(start + (end - start) * j / steps);
        });
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT AxisValuesFromVariantArray(IVQRoot* root, const CVQVar& data, SAFEARRAY* array) {
    CVQArrayElements elements(array);
    const int32_t n = HighestAxis(root, data);
    // Every value of every axis: an array that holds fewer writes none.
    uint64_t needed = 0;
    for (int32_t k = 1; k <= n; ++k) {
        CVQBlock block(AxisOf(data, k)["Values"], VQT_GET_BLOCK, VQ_FLOAT);
        if (!block.IsUsable() || !block.IsFloats()) return E_FAIL;
        needed += static_cast<uint64_t>(block.Count());
    }
    if (elements.Count() < needed) return E_FAIL;
    uint64_t next = 0;
    for (int32_t b = 0; b < n; ++b) {
        const HRESULT hr = WriteAxis(data, n - b, [&](float* values, int32_t count) {
            for (int32_t j = 0; j < count && next < elements.Count(); ++j)
                values[j] = static_cast<float>(elements.Double(next++));
        });
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

}  // namespace VQAUTOMATIONLib
