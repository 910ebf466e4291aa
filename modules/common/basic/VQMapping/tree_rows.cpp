// Block scopes and line-wise spectra of the tree.

#include "modules/common/basic/VQMapping/tree_rows.h"

#include <algorithm>
#include <cstdint>

#include "modules/common/basic/VQMapping/model_support.h"
#include "sdk/module_utils_parallel.h"
#include "sdk/vq_max_row.h"
#include "sdk/vq_status.h"

CVQVar MapTypes(CVQStatus* ctx) {
    return ctx && ctx->m_pConfigVars ? (*ctx->m_pConfigVars)["Common"]["Temp"][0xECE9DC39u]
                                     : CVQVar();
}

void* OpenLineBlock(const CVQVar& values, int32_t code, int32_t* kind, int32_t* count) {
    void* block = nullptr;
    int32_t held = 0;
    const int32_t elements = values.Call(0, &block, 0, code, &held);
    if (!block) return nullptr;
    if (elements <= 0 || !VQLineAccessKind(held)) {
        values.Release(block, code);
        return nullptr;
    }
    if (kind) *kind = held & VQ_KIND_MASK;
    if (count) *count = elements;
    return block;
}

CVQTreeRows::CVQTreeRows(const CVQVar& data, IVQRoot* root, CVQStatus* ctx)
    : m_Data(data), m_pRoot(root), m_pCtx(ctx) {
    if (!m_Data.Exists()) return;
    const CVQVar axis0 = m_Data["Matrix"]["Axis"][0];
    m_nPoints = m_Data["Matrix"]["Axis"][1]["Values"].Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE);
    const int32_t values = axis0["Values"].Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE);
    if (m_nPoints <= 0 || values <= 0) {
        m_nPoints = 0;
        return;
    }
    m_nKind = axis0["Values"].GetKind() & VQ_KIND_MASK;
    m_bFloats = m_nKind == VQ_FLOAT;
    // A colour pixel's line is three channels wide: no spectrum of S points.
    if (!m_bFloats && m_nKind != VQ_GRAY) {
        m_nPoints = 0;
        return;
    }
    const int32_t stored = values / m_nPoints;
    const int32_t maxRow = m_Data["Temp"]["MaxRow"];
    m_nLines = VQLinesUpToMaxRow(stored, maxRow);
    CVQBlock mask(axis0["Mask"], VQT_GET_BLOCK);
    const auto* bits = static_cast<const uint8_t*>(mask.Data());
    // A bit table's size in bytes: a mask of 32-bit words holds 32 lines a word.
    const int64_t bytes = int64_t{mask.Count()} * VQElementBytes(mask.Kind());
    // With a "Real" table the block holds only the lines whose bits it sets:
    // the lines run to the table's end, and the stored ones are the real ones.
    CVQBlock realTable(axis0["Real"], VQT_GET_BLOCK);
    const auto* real = static_cast<const uint8_t*>(realTable.Data());
    const int64_t realBytes = int64_t{realTable.Count()} * VQElementBytes(realTable.Kind());
    if (real)
        m_nLines = VQLinesUpToMaxRow(
            static_cast<int32_t>(std::min<int64_t>(realBytes * 8, INT32_MAX)), maxRow);
    const auto set = [](const uint8_t* table, int64_t size, int32_t n) {
        return n / 8 < size && (table[n / 8] >> (n % 8) & 1);
    };
    int32_t realSeen = 0;
    for (int32_t n = 0; n < m_nLines; ++n) {
        if (real) {
            if (!set(real, realBytes, n)) continue;
            if (realSeen++ >= stored) break;  // past the stored lines
        }
        if (!bits || set(bits, bytes, n)) m_Positions.push_back(n);
    }
    m_nVisible = static_cast<int32_t>(m_Positions.size());
}

bool CVQTreeRows::VisitRange(int32_t first, int32_t end, const Visit& visit) {
    if (!IsValid()) return false;
    const bool read = VisitLines(first, end, visit);
    m_bReadFailed |= !read;
    return read;
}

bool CVQTreeRows::VisitLines(int32_t first, int32_t end, const Visit& visit) {
    const CVQVar axis0 = m_Data["Matrix"]["Axis"][0];
    const CVQVar values = axis0["Values"];
    void* block = nullptr;
    int32_t kind = 0;
    const int32_t count = values.Call(0, &block, 0, VQT_GET_BLOCK_PAGED, &kind);
    if (count <= 0 || !block || (kind & VQ_KIND_MASK) != m_nKind) {
        if (block) values.Release(block, VQT_GET_BLOCK_PAGED);
        return false;
    }
    // The access holds the block from here on and gives it back; it reads
    // the block as the kind it holds.
    const CVQVar real = axis0["Real"], lookUp = axis0["LookUp"];
    int32_t points = m_nPoints;
    CVQMatrixAccess access(&values, static_cast<float*>(block), VQT_GET_BLOCK_PAGED, m_nKind,
                           &points, nullptr, &real, &lookUp);
    for (int32_t pos = first; pos < end && pos < m_nVisible; ++pos) {
        int32_t total = m_nLines;
        const int32_t line = m_Positions[pos];
        const float* x =
            access.GetLine(line, nullptr, nullptr, m_nPoints, &total, nullptr, nullptr);
        if (!x || !m_Data.Exists()) return false;
        if (!visit(x, m_nPoints, pos, line)) break;
    }
    return true;
}

bool CVQTreeRows::Scan(const Visit& visit) {
    return VisitRange(0, m_nVisible, visit);
}

namespace {

struct ParallelVisit {
    const CVQRowSource::Visit* visit;
    const std::vector<int32_t>* positions;
};

int32_t VisitLine(void* object, float* line, int32_t points, int32_t* index, CVQStatus*) {
    auto* job = static_cast<ParallelVisit*>(object);
    // With the compact numbering the index is the scan position.
    const int32_t pos = *index;
    const int32_t row = pos >= 0 && pos < static_cast<int32_t>(job->positions->size())
                            ? (*job->positions)[pos]
                            : pos;
    if (!(*job->visit)(line, points, pos, row)) *index = -1;
    return 0;
}

}  // namespace

CVQRowSource::Parallel CVQTreeRows::ScanParallel(const Visit& visit) {
    if (!IsValid() || !m_bFloats || !m_pRoot || m_nVisible < 2)
        return Parallel::kNotOffered;
    ParallelVisit job{&visit, &m_Positions};
    std::atomic<int32_t> seen{0};
    const Visit counted = [&](const float* x, int32_t n, int32_t pos, int32_t row) {
        ++seen;
        return visit(x, n, pos, row);
    };
    job.visit = &counted;
    const int32_t result =
        VQRunParallel(m_pRoot, m_pCtx, VQT_GET_BLOCK_PAGED | VQP_COMPACT | VQP_ROW_INDEX,
                      VQParallelJob{&m_Data, m_nPoints, VisitLine, &job});
    // A program without a worker pool answers without running a line; a
    // pool that stopped before its first line leaves the serial scan to say
    // whether the lines can be read.
    if (seen.load() == 0) return Parallel::kNotOffered;
    if (FAILED(result) || !m_Data.Exists()) {
        m_bReadFailed = true;
        return Parallel::kFailed;
    }
    return Parallel::kDone;
}

int32_t CVQTreeRows::ReportReadFailure(CVQStatus* ctx) const {
    return ReportAbandonedComputation(m_pRoot, "A spectrum of the image could not be read", ctx);
}

bool CVQTreeRows::Read(int32_t position, std::vector<float>& out) {
    if (position < 0 || position >= m_nVisible) return false;
    bool found = false;
    VisitRange(position, position + 1, [&](const float* x, int32_t n, int32_t, int32_t) {
        out.assign(x, x + n);
        found = true;
        return false;
    });
    return found;
}
