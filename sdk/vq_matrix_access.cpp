#include "sdk/vq_matrix_access.h"

#include <algorithm>
#include <bit>
#include <new>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

bool bitSet(const CVQMatrixAccess::Table& table, int32_t n) {
    return n >= 0 && n / 8 < table.count && (table.data[n / 8] >> (n % 8) & 1);
}

}  // namespace

CVQMatrixAccess::CVQMatrixAccess(const CVQVar* values, float* block, int32_t code, int32_t kind,
                                 int32_t* points, const CVQVar* mask, const CVQVar* real,
                                 const CVQVar* lookUp)
    : m_Values(values ? *values : CVQVar()) {
    if (points && (kind == VQ_RGB || kind == VQ_PIXEL)) *points *= 3;
    m_Access.pBlock = block;
    m_Access.nAccess = code;
    m_Access.nKind = kind;
    m_Access.nPoints = points ? *points : 0;
    m_Access.nTotal = m_Values.Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE);
    Open(m_Mask, mask, 0);
    Open(m_Real, real, 0);
    Open(m_LookUp, lookUp, VQ_INT);
}

// A table whose block is not of the kind wanted is left closed: its count
// would not be a count of entries. A bit set (wanted 0) may be a block of
// any fixed-size kind, words as well as bytes: its count is of bytes, so
// that every bit the block holds is read.
void CVQMatrixAccess::Open(Table& table, const CVQVar* path, int32_t wanted) {
    if (!path) return;
    table.path = *path;
    int32_t kind = 0;
    table.count = table.path.Call(0, &table.data, 0, VQT_GET_BLOCK, &kind);
    if (table.count <= 0) table.data = nullptr;
    if (table.data && wanted && (kind & VQ_KIND_MASK) != wanted) {
        table.path.Release(table.data, VQT_GET_BLOCK);
        table.data = nullptr;
        table.count = 0;
    }
    // bit numbers stay within an int32
    if (table.data && !wanted)
        table.count = static_cast<int32_t>(
            std::min<int64_t>(int64_t{table.count} * VQElementBytes(kind), INT32_MAX / 8));
}

CVQMatrixAccess::~CVQMatrixAccess() {
    for (Table* table : {&m_Mask, &m_Real, &m_LookUp})
        if (table->data) table->path.Release(table->data, VQT_GET_BLOCK);
    std::free(m_pWork);
    if (m_Access.nFlags & VQV_BUFFER) {
        m_Access.nFlags |= VQV_END;
        m_Values.Call(0, nullptr, 0, VQT_READ_VECTOR, &m_Access);
    }
    if (m_Access.pBlock) m_Values.Release(m_Access.pBlock, m_Access.nAccess, m_Access.nKind);
}

void CVQMatrixAccess::SetLineCount(const CVQVar*, int32_t lines, int32_t flags, int32_t* total) {
    m_Access.nDims = lines > 1 ? lines : 1;
    if (m_LookUp.data && !(flags & (VQMA_COMPACT | VQMA_NO_LOOKUP)) && total && m_nSavedTotal < 0) {
        m_nSavedTotal = *total;
        *total = m_LookUp.count;
    }
}

float* CVQMatrixAccess::ZeroLine(int32_t points, int32_t* flags) {
    if (points > m_nWork) {
        void* grown = std::realloc(m_pWork, sizeof(float) * static_cast<size_t>(points));
        if (!grown) return nullptr;
        m_pWork = static_cast<float*>(grown);
        m_nWork = points;
    }
    if (points > 0) std::memset(m_pWork, 0, sizeof(float) * static_cast<size_t>(points));
    if (flags) *flags |= 1;
    return m_pWork;
}

// The stored line of logical line n; exists is false when the line is absent.
bool CVQMatrixAccess::SelectLine(int32_t n, int32_t* total, bool useLookUp, int32_t& stored,
                                  bool& exists) {
    exists = true;
    if (m_Mask.data && !bitSet(m_Mask, n)) exists = false;
    stored = n;
    if (exists && m_Real.data) {
        if (!bitSet(m_Real, n))
            exists = false;
        else
            stored = RealBitsBefore(n);
    }
    if (exists && useLookUp && m_LookUp.data) {
        if (m_nSavedTotal < 0 && total) {
            m_nSavedTotal = *total;
            *total = m_LookUp.count;
        }
        const auto* entries = reinterpret_cast<const int32_t*>(m_LookUp.data);
        const int32_t entry = stored >= 0 && stored < m_LookUp.count ? entries[stored] : 0;
        if (entry <= 0) {
            exists = false;
        } else {
            stored = entry - 1;
            if (m_nSavedTotal >= 0 && stored >= m_nSavedTotal) return false;
        }
    }
    return true;
}

// Line n of the selected lines: the n-th line whose bits are set in the
// "Mask" and the "Real" table (those held), read from its stored row; a
// *outTotal of 0 gets the count of such lines (at least 1). "LookUp" tables
// do not apply.
float* CVQMatrixAccess::GetSelectedLine(int32_t n, int32_t* outIndex, int32_t* outTotal, int32_t points,
                                        int32_t* total, int32_t* storedIndex) {
    int32_t line = n, stored = n;
    if (m_Mask.data || m_Real.data) {
        line = NthSelected(n);
        if (line < 0 || (m_Mask.data && total && line >= *total)) return nullptr;
        stored = m_Real.data ? RealBitsBefore(line) : line;
        if (outTotal && *outTotal == 0) *outTotal = std::max(1, SelectedCount());
    } else if (n < 0 || (total && n >= *total)) {
        return nullptr;
    }
    if (outIndex) *outIndex = line;
    if (storedIndex) *storedIndex = stored;
    return ReadStored(stored, points);
}

bool CVQMatrixAccess::Selected(int32_t line) const {
    return (!m_Mask.data || bitSet(m_Mask, line)) && (!m_Real.data || bitSet(m_Real, line));
}

int32_t CVQMatrixAccess::SelectionEnd() const {
    return std::max(m_Mask.data ? m_Mask.count * 8 : 0, m_Real.data ? m_Real.count * 8 : 0);
}

int32_t CVQMatrixAccess::SelectedCount() const {
    int32_t count = 0;
    for (int32_t i = 0, end = SelectionEnd(); i < end; ++i) count += Selected(i);
    return count;
}

int32_t CVQMatrixAccess::NthSelected(int32_t n) const {
    if (n < 0) return -1;
    for (int32_t i = 0, seen = 0, end = SelectionEnd(); i < end; ++i)
        if (Selected(i) && seen++ == n) return i;
    return -1;
}

// Counted from the run that holds bit n, so that a map's pass over its lines
// costs one count of the table, not one for every line.
int32_t CVQMatrixAccess::RealBitsBefore(int32_t n) {
    if (n <= 0 || !m_Real.data) return 0;
    const int32_t byte = std::min(n / 8, m_Real.count);
    if (m_RealRuns.empty()) {
        try {
            m_RealRuns.reserve(static_cast<size_t>(m_Real.count / kRealRun + 1));
            int32_t sum = 0;
            for (int32_t b = 0; b < m_Real.count; ++b) {
                if (b % kRealRun == 0) m_RealRuns.push_back(sum);
                sum += std::popcount(m_Real.data[b]);
            }
        } catch (const std::bad_alloc&) {
            m_RealRuns.clear();  // counted from the start each time instead
        }
    }
    int32_t count = 0, from = 0;
    if (!m_RealRuns.empty()) {
        const int32_t run = std::min(byte / kRealRun, static_cast<int32_t>(m_RealRuns.size()) - 1);
        count = m_RealRuns[static_cast<size_t>(run)];
        from = run * kRealRun;
    }
    for (int32_t b = from; b < byte; ++b) count += std::popcount(m_Real.data[b]);
    if (byte < m_Real.count)
        count += std::popcount(static_cast<uint8_t>(m_Real.data[byte] & ((1u << (n % 8)) - 1)));
    return count;
}

float* CVQMatrixAccess::ReadStored(int32_t stored, int32_t points) {
    const int32_t kind = m_Access.nKind & VQ_KIND_MASK;
    if (kind == VQ_DOUBLE || kind == VQ_INT || kind == VQ_BYTES) return ReadNumbers(stored, points);
    m_Access.nFlags |= 1;
    m_Access.nPoints = points;
    m_Access.nLine = stored;
    if (m_Values.Call(0, nullptr, 0, VQT_READ_VECTOR, &m_Access) <= 0) return nullptr;
    return m_Access.pBuffer;
}

float* CVQMatrixAccess::GetLine(int32_t n, int32_t* outIndex, int32_t* outTotal, int32_t points,
                                int32_t* total, int32_t* storedIndex, int32_t* flags) {
    if (flags && (*flags & VQMA_COMPACT)) {
        *flags = VQMA_COMPACT;
        return GetSelectedLine(n, outIndex, outTotal, points, total, storedIndex);
    }
    if (outIndex) *outIndex = n;
    if (storedIndex) *storedIndex = n;
    const int32_t noLookUp = flags ? *flags & VQMA_NO_LOOKUP : 0;
    if (flags) *flags = noLookUp;
    if (outTotal && total) *outTotal = *total;
    int32_t stored = n;
    bool exists = true;
    if (!SelectLine(n, total, noLookUp == 0, stored, exists)) return nullptr;
    if (!exists) return ZeroLine(points, flags);
    if (storedIndex) *storedIndex = stored;
    return ReadStored(stored, points);
}

// A stored line of doubles, 32-bit integers or bytes (coordinates may be kept
// as any of them) converted into the work line. Such a line is only read: a
// writing access gets none, since the floats could not be written back.
float* CVQMatrixAccess::ReadNumbers(int32_t stored, int32_t points) {
    const int32_t code = m_Access.nAccess;
    if (code != VQT_GET_BLOCK && code != VQT_GET_BLOCK_PAGED) return nullptr;
    if (!m_Access.pBlock || points <= 0 || stored < 0) return nullptr;
    const int64_t first = int64_t{stored} * points;
    if (first + points > m_Access.nTotal) return nullptr;
    float* line = ZeroLine(points, nullptr);
    if (!line) return nullptr;
    const auto convert = [&](const auto* elements) {
        for (int32_t i = 0; i < points; ++i) line[i] = static_cast<float>(elements[first + i]);
    };
    switch (m_Access.nKind & VQ_KIND_MASK) {
        case VQ_DOUBLE:
            convert(static_cast<const double*>(m_Access.pBlock));
            break;
        case VQ_INT:
            convert(static_cast<const int32_t*>(m_Access.pBlock));
            break;
        default:
            convert(static_cast<const uint8_t*>(m_Access.pBlock));
            break;
    }
    return line;
}
