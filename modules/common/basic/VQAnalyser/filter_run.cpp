// A filter run over every spectrum of one data object, row by row or on the
// main program's worker pool.

#include <algorithm>
#include <cstdint>

#include "filter.h"
#include "sdk/module_request.h"
#include "sdk/module_utils_backup.h"
#include "sdk/module_utils_parallel.h"
#include "sdk/vq_area_lock.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_matrix_access.h"
#include "treater.h"
#include "treater_data.h"

namespace {

const char* FilterTitle(int32_t type) {
    switch (type) {
        case VQF_MEDIAN:
            return "Filter:Median";
        case VQF_FFT:
            return "Filter:FFT";
        case VQF_DENOISE:
            return "Filter:Denoise";
        case VQF_DERIVATIVE1:
            return "Filter:1st der.";
        case VQF_DERIVATIVE2:
            return "Filter:2nd der.";
        case VQF_DESPIKE:
            return "Filter:Despike";
        case VQF_SVD:
            return "Filter:SVD";
        default:
            return "Filter:Polynom";
    }
}

// The arguments as received, before the per-spectrum filter clamps them.
CVQNamedValues FilterParams(int32_t type, int32_t size, int32_t degree, double factor) {
    CVQNamedValues params;
    switch (type) {
        case VQF_FFT:
            params.Double("CutOff", factor);
            break;
        case VQF_DENOISE:
            params.Int("Size", size).Double("Factor", factor);
            break;
        case VQF_MEDIAN:
        case VQF_DESPIKE:
        case VQF_SVD:
            params.Int("Size", size);
            break;
        default:
            params.Int("Size", size).Int("Degree", degree);
    }
    return params;
}

// Read access to a float block for a scope; a block of another kind gives
// no floats.
class CVQFloatBlock {
public:
    explicit CVQFloatBlock(const CVQVar& node) : m_Node(node) {
        void* block = nullptr;
        int32_t kind = 0;
        m_nCount = m_Node.Call(VQ_FLOAT, &block, 0, VQT_GET_BLOCK, &kind);
        if (block && (kind & VQ_KIND_MASK) != VQ_FLOAT) {
            m_Node.Release(block, VQT_GET_BLOCK);
            block = nullptr;
        }
        m_pData = static_cast<const float*>(block);
        if (!m_pData) m_nCount = 0;
    }
    ~CVQFloatBlock() {
        if (m_pData) m_Node.Release(const_cast<float*>(m_pData), VQT_GET_BLOCK);
    }
    CVQFloatBlock(const CVQFloatBlock&) = delete;
    CVQFloatBlock& operator=(const CVQFloatBlock&) = delete;
    const float* Data() const { return m_pData; }
    int32_t Count() const { return m_nCount; }

private:
    CVQVar m_Node;
    const float* m_pData = nullptr;
    int32_t m_nCount = 0;
};

struct VQFilterJob : VQRowJob {
    int32_t type = 0;
    int32_t size = 0;
    int32_t degree = 0;
    double factor = 0;
};

int32_t FilterRow(const VQRowJob& row, float* line, int32_t points, int32_t, CVQStatus* ctx) {
    const auto& job = static_cast<const VQFilterJob&>(row);
    return FilterSpectrum(job.data, ctx, line, job.x, points, job.type, job.size, job.degree,
                          job.factor);
}

int32_t RowLine(void* object, float* line, int32_t points, int32_t* index, CVQStatus* ctx) {
    auto* job = static_cast<VQRowJob*>(object);
    return job->row(*job, line, points < job->n ? points : job->n, index ? *index : -1, ctx);
}

bool Shown(const CVQMatrixAccess::Table& mask, int32_t line) {
    if (!mask.data) return true;
    return line / 8 < mask.count && ((mask.data[line / 8] >> (line % 8)) & 1);
}

// Every row of the data in place: on the worker pool unless the options ask
// for one row after the other here.
int32_t RowLoop(IVQRoot* root, int32_t dataID, bool userOperation, CVQAreaLock& areaLock,
                VQRowJob& job, CVQStatus* ctx) {
    const CVQVar data = (*ctx->m_pCurrVars)["Datas"][dataID];
    CVQFloatBlock x(data["Matrix"]["Axis"][1]["Values"]);
    const int32_t n = x.Count();
    if (n <= 0) return E_FAIL;
    job.data = &data;
    job.x = x.Data();
    job.n = n;

    const CVQVar axis0 = data["Matrix"]["Axis"][0];
    const CVQVar values = axis0["Values"];
    void* block = nullptr;
    const int32_t access = job.access;
    int32_t kind = 0;
    const int32_t count = values.Call(0, &block, 0, access, &kind);
    kind &= VQ_KIND_MASK;
    // The line access reads floats and pixels (as floats); other blocks hold
    // no lines of values.
    if (!block || count <= 0 || !VQLineAccessKind(kind)) {
        if (block) values.Release(block, access);
        return E_FAIL;
    }
    const bool floats = kind == VQ_FLOAT;
    const int32_t rows = DataRows(data, count, n);
    if (userOperation && ctx->IsStopped()) {
        values.Release(block, access);
        return 0;
    }
    const bool serialOnly =
        (root->RootCall(VQR_APP_OPTIONS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) & 1) != 0;
    if (!serialOnly && rows > 1 && floats) {
        values.Release(block, access);
        return VQRunParallel(root, ctx,
                             access | (job.shownOnly ? VQP_COMPACT : 0) |
                                 (job.lineIndex ? VQP_LINE_INDEX : 0),
                             VQParallelJob{&data, n, RowLine, &job});
    }

    const CVQVar mask = axis0["Mask"], real = axis0["Real"], lookUp = axis0["LookUp"];
    int32_t points = n;
    CVQMatrixAccess lines(&values, static_cast<float*>(block), access, kind, &points, &mask, &real,
                          &lookUp);
    // With a "Real" table the lines are every line it covers, not only the
    // first as many as are stored (as the worker pool hands them out); the
    // shown rows are those of the "Mask" and the "Real" table.
    int32_t lineCount = rows;
    if (lines.m_Real.data && !lines.m_LookUp.data)
        lineCount = std::max(rows, VQLinesUpToMaxRow(static_cast<int32_t>(std::min<int64_t>(
                                                         int64_t{lines.m_Real.count} * 8, INT32_MAX)),
                                                     data["Temp"]["MaxRow"]));
    // A "LookUp" table counts the logical lines itself, each entry naming its
    // stored row (or none), as the worker pool hands them out: a map whose
    // first lines are absent still has its last stored rows treated.
    if (lines.m_LookUp.data)
        lineCount = VQLinesUpToMaxRow(lines.m_LookUp.count, data["Temp"]["MaxRow"]);
    for (int32_t r = 0; r < lineCount; ++r) {
        if (job.shownOnly && !Shown(lines.m_Mask, r)) continue;
        if (job.shownOnly && lines.m_Real.data && !Shown(lines.m_Real, r)) continue;
        int32_t total = rows, stored = r;
        float* line = lines.GetLine(r, nullptr, nullptr, n, &total, &stored, nullptr);
        if (!line || !data.Exists()) break;
        if (userOperation && ctx->IsStopped()) break;
        if (rows > 1) {
            root->RootCall(VQR_PROGRESS, ctx, r, lineCount, nullptr, nullptr, nullptr, nullptr);
            root->RootCall(VQR_PANE_TIMER, ctx, r, lineCount, nullptr, nullptr, nullptr, nullptr);
        }
        const int32_t result = job.row(job, line, n, job.lineIndex ? r : stored, ctx);
        if (FAILED(result)) return result;
        areaLock.Unlock();
    }
    return 0;
}

}  // namespace

int32_t RunRows(int32_t dataID, const char* title, const VQNamedValueList* params, int32_t flag,
                bool areaLockForPreview, VQRowJob& job, CVQStatus* ctx) {
    IVQRoot* root = Treater().Root();
    if (!root || !ctx || !ctx->m_pCurrVars) return E_FAIL;
    const bool userOperation = (flag & 1) != 0;
    CVQAreaLock areaLock(root, areaLockForPreview && !userOperation ? 0 : 1, ctx);
    int32_t announced = dataID;
    CVQOperationLog log(&announced, "Treatment", title, "Start", flag, ctx);
    if (userOperation && log.IsRefused()) return E_FAIL;
    CVQDataBackup backup(dataID, flag, title, params, ctx);
    if (job.prepare) {
        backup.m_hResult = job.prepare();
        if (FAILED(backup.m_hResult)) return backup.m_hResult;
    }
    backup.m_hResult = RowLoop(root, dataID, userOperation, areaLock, job, ctx);
    if (job.finish && SUCCEEDED(backup.m_hResult)) backup.m_hResult = job.finish();
    return backup.m_hResult;
}

int32_t RunFilter(int32_t dataID, int32_t type, int32_t size, int32_t degree, double factor,
                  int32_t flag, CVQStatus* ctx) {
    CVQNamedValues logged = FilterParams(type, size, degree, factor);
    if (type == VQF_SVD) {
        IVQRoot* root = Treater().Root();
        if (!root || !ctx) return E_FAIL;
        // A preview keeps the areas from drawing the data until the mapping
        // module has smoothed it.
        CVQAreaLock areaLock(root, flag & 1, ctx);
        const char* title = FilterTitle(type);
        int32_t announced = dataID;
        CVQOperationLog log(&announced, "Treatment", title, "Start", flag, ctx);
        if ((flag & 1) && log.IsRefused()) return E_FAIL;
        CVQDataBackup backup(dataID, flag, title, logged.List(), ctx);
        CVQParList params("DataID", CVQPar(dataID), "Count", CVQPar(size));
        backup.m_hResult = root->CallModule("VQMapping", "Smooth", &params, ctx, 0);
        return backup.m_hResult;
    }
    VQFilterJob job;
    job.row = FilterRow;
    job.type = type;
    job.size = size;
    job.degree = degree;
    job.factor = factor;
    return RunRows(dataID, FilterTitle(type), logged.List(), flag, true, job, ctx);
}
