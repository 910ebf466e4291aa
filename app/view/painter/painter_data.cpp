#include "app/view/painter/painter_data.h"

#include <algorithm>

#include "app/data/tree_values.h"
#include "platform/os/text.h"

namespace vqpaint {

namespace {

// The tables of an axis that exist, null for the others.
struct Tables {
    CVQVar mask, real, lookUp;
    bool hasMask, hasReal, hasLookUp;
    explicit Tables(const CVQVar& axis)
        : mask(axis["Mask"]),
          real(axis["Real"]),
          lookUp(axis["LookUp"]),
          hasMask(mask.Exists() != 0),
          hasReal(real.Exists() != 0),
          hasLookUp(lookUp.Exists() != 0) {}
    bool Any() const { return hasMask || hasReal || hasLookUp; }
};

bool IsPixelKind(int32_t kind) {
    return kind == VQ_RGB || kind == VQ_PIXEL;
}

}  // namespace

VQAxisValues::VQAxisValues(const CVQVar& data, int32_t axis) {
    const CVQVar node = data["Matrix"]["Axis"][axis];
    const CVQVar values = node["Values"];
    const Tables tables(node);
    if (!tables.Any()) {
        BlockAccess block(values, VQT_GET_BLOCK);
        m_nKind = block.kind();
        if (block.isFloats() && block.count() > 0) {
            m_Values.assign(block.floats(), block.floats() + block.count());
            m_bFloat = true;
        }
        return;
    }
    void* block = nullptr;
    int32_t kind = 0;
    int32_t count = values.Call(0, &block, 0, VQT_GET_BLOCK, &kind);
    m_nKind = kind & VQ_KIND_MASK;
    if (!block) return;
    if (m_nKind != VQ_FLOAT || count <= 0) {
        values.Release(block, VQT_GET_BLOCK);
        return;
    }
    int32_t points = count;
    CVQMatrixAccess access(&values, static_cast<float*>(block), VQT_GET_BLOCK, VQ_FLOAT, &points,
                           tables.hasMask ? &tables.mask : nullptr,
                           tables.hasReal ? &tables.real : nullptr,
                           tables.hasLookUp ? &tables.lookUp : nullptr);
    int32_t total = 1, flags = 0;
    if (const float* line = access.GetLine(0, nullptr, nullptr, count, &total, nullptr, &flags)) {
        m_Values.assign(line, line + count);
        m_bFloat = true;
    }
}

VQMatrixLines::VQMatrixLines(const CVQVar& data, int32_t points, int32_t code)
    : m_Node(data["Matrix"]["Axis"][0]["Values"]), m_nPoints(points) {
    if (points <= 0) return;
    const CVQVar axis = data["Matrix"]["Axis"][0];
    const Tables tables(axis);
    void* block = nullptr;
    int32_t kind = 0;
    const int32_t count = m_Node.Call(0, &block, 0, code, &kind);
    m_nKind = kind & VQ_KIND_MASK;
    if (!block) return;
    if (m_nKind != VQ_FLOAT && m_nKind != VQ_GRAY && !IsPixelKind(m_nKind)) {
        m_Node.Release(block, code);
        return;
    }
    int32_t values = count;
    m_pAccess = std::make_unique<CVQMatrixAccess>(
        &m_Node, static_cast<float*>(block), code, m_nKind, &values,
        tables.hasMask ? &tables.mask : nullptr, tables.hasReal ? &tables.real : nullptr,
        tables.hasLookUp ? &tables.lookUp : nullptr);
    m_nValues = values;  // the access counts three values per pixel element
    m_nLines = FilledLines(data, m_nValues, points);
    m_nTotal = m_nValues / points;
}

VQMatrixLines::~VQMatrixLines() = default;

const float* VQMatrixLines::Line(int32_t n, bool* absent) {
    if (absent) *absent = false;
    if (!m_pAccess || n < 0 || n >= m_nLines) return nullptr;
    int32_t flags = 0;
    const float* line =
        m_pAccess->GetLine(n, nullptr, nullptr, m_nPoints, &m_nTotal, nullptr, &flags);
    if (absent) *absent = (flags & 1) != 0;
    return line;
}

void VQMatrixLines::ListPresent() {
    m_bListed = true;
    m_Present.clear();
    const CVQMatrixAccess::Table* mask = m_pAccess ? &m_pAccess->m_Mask : nullptr;
    for (int32_t n = 0; n < m_nLines; ++n) {
        const bool present = !mask || !mask->data ||
                             (n / 8 < mask->count && ((mask->data[n / 8] >> (n % 8)) & 1) != 0);
        if (present) m_Present.push_back(n);
    }
}

int32_t VQMatrixLines::Present() {
    if (!m_bListed) ListPresent();
    return std::max<int32_t>(1, static_cast<int32_t>(m_Present.size()));
}

int32_t VQMatrixLines::PresentLine(int32_t k) {
    if (!m_bListed) ListPresent();
    if (k < 0 || k >= static_cast<int32_t>(m_Present.size())) return -1;
    return m_Present[static_cast<size_t>(k)];
}

std::string NodeText(const CVQVar& node) {
    switch (node.GetKind() & VQ_KIND_MASK) {
        case VQ_TEXT:
            return node.GetString().c_str();
        case VQ_WTEXT:
            return kestrola::os::utf16ToCp1252(node.GetWString().c_str());
        default:
            return {};
    }
}

}  // namespace vqpaint
