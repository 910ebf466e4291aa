/*
 * Reads a values block as doubles, either line by line through CVQBlockLines or whole through
 * BlockValues. The constructor picks one of two ways by the block's kind: a paged line access, or
 * a plain block held in memory until the destructor. Line then serves both ways from one shared
 * buffer. Kinds that fit neither way give no lines.
 */
#include "block_lines.h"

#include "sdk/vq_codes.h"

namespace {

// Bytes per element of the kinds read from memory; 0 for the rest.
int32_t MemoryElementSize(int32_t kind) {
    switch (kind) {
        case VQ_INT:
            return 4;
        case VQ_DOUBLE:
            return 8;
        case VQ_BYTES:
            return 1;
        default:
            return 0;
    }
}

// Colour planes of a pixel kind, each read as lines of its own.
int32_t Planes(int32_t kind) {
    return kind == VQ_RGB ? 3 : kind == VQ_PIXEL ? 4 : 1;
}

// i counts elements, not bytes. The default reads single bytes, so callers must turn away kinds
// with other element sizes beforehand.
double ElementAt(const void* block, int32_t kind, int64_t i) {
    switch (kind) {
        case VQ_INT:
            return static_cast<const int32_t*>(block)[i];
        case VQ_DOUBLE:
            return static_cast<const double*>(block)[i];
        case VQ_FLOAT:
            return static_cast<const float*>(block)[i];
        default:
            return static_cast<const uint8_t*>(block)[i];
    }
}

}  // namespace

// Each early return leaves the line count at 0, so Line answers null for every n.
CVQBlockLines::CVQBlockLines(const CVQVar& values, int32_t points)
    : m_Values(values), m_nKind(values.GetKind() & VQ_KIND_MASK), m_nPoints(points) {
    if (points <= 0) return;
    const bool lineAccess = VQLineAccessKind(m_nKind);
    if (!lineAccess && MemoryElementSize(m_nKind) == 0) return;
    void* block = nullptr;
    const int32_t code = lineAccess ? VQT_GET_BLOCK_PAGED : VQT_GET_BLOCK;
    m_nCount = m_Values.Call(m_nKind, &block, 0, code);
    if (!block || m_nCount <= 0) {
        // A block must be released with the same code that fetched it.
        if (block) m_Values.Release(block, code);
        m_nCount = 0;
        return;
    }
    // A last line that is not full is dropped: 10 elements with 4 points give 2 lines, or 6 for
    // VQ_RGB with its three planes.
    m_nLines = m_nCount / points * Planes(m_nKind);
    m_Line.resize(static_cast<size_t>(points));
    if (!lineAccess) {
        m_pBlock = block;
        return;
    }
    int32_t accessPoints = points;  // the access widens it for colour kinds
    m_pAccess = std::make_unique<CVQMatrixAccess>(&m_Values, static_cast<float*>(block), code,
                                                  m_nKind, &accessPoints);
}

CVQBlockLines::~CVQBlockLines() {
    if (m_pBlock) m_Values.Release(m_pBlock, VQT_GET_BLOCK);
}

// The result points into m_Line and is overwritten by the next call; a caller that needs two lines
// at once must copy the first.
const double* CVQBlockLines::Line(int32_t n) {
    if (n < 0 || n >= m_nLines) return nullptr;
    if (m_pAccess) {
        int32_t total = m_nLines;
        const float* line =
            m_pAccess->GetLine(n, nullptr, nullptr, m_nPoints, &total, nullptr, nullptr);
        if (!line) return nullptr;
        for (int32_t i = 0; i < m_nPoints; ++i) m_Line[static_cast<size_t>(i)] = line[i];
        return m_Line.data();
    }
    if (!m_pBlock) return nullptr;
    const int64_t first = static_cast<int64_t>(n) * m_nPoints;
    for (int32_t i = 0; i < m_nPoints; ++i)
        m_Line[static_cast<size_t>(i)] = ElementAt(m_pBlock, m_nKind, first + i);
    return m_Line.data();
}

std::vector<double> BlockValues(const CVQVar& node) {
    const int32_t kind = node.GetKind() & VQ_KIND_MASK;
    if (kind != VQ_FLOAT && kind != VQ_GRAY && MemoryElementSize(kind) == 0) return {};
    void* block = nullptr;
    const int32_t n = node.Call(kind, &block, 0, VQT_GET_BLOCK);
    std::vector<double> values;
    if (block && n > 0) {
        values.resize(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) values[static_cast<size_t>(i)] = ElementAt(block, kind, i);
    }
    // Released even when the count is not positive.
    if (block) node.Release(block, VQT_GET_BLOCK);
    return values;
}
