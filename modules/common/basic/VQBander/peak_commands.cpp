// The peak commands of the panel: the search and the fit, each announced to
// the operation observer and backed up with its parameters in the history.

#include <atomic>

#include "modules/common/basic/VQBander/peaker.h"
#include "sdk/module_request.h"
#include "sdk/module_utils_backup.h"
#include "sdk/vq_codes.h"

namespace {

// The previous request, by which a run of searches from the panel's edits is announced once.
std::atomic<int32_t> g_nLastCode{-1};
std::atomic<int32_t> g_nLastSecond{-1};

}  // namespace

int32_t RunPeakCommand(const CVQPeakCommand& request) {
    CVQPeaker& module = *request.module;
    CVQStatus* ctx = request.ctx;
    const int32_t code = request.code;
    if (code != VQI_PEAK_FIND && code != VQI_PEAK_FIT) return E_NOTIMPL;
    const CVQVar params = ModuleParams(ctx);
    const char* title = code == VQI_PEAK_FIND ? "Peaks:Find" : "Peaks:Fit";
    const int32_t fitMode = params["FitMode"];
    const int32_t iterations = params["CountIter"].SetDefault(25).Get(25);
    VQNamedValue values[2];
    if (code == VQI_PEAK_FIND) {
        values[0] = {"Ampl", VQ_DOUBLE, {.d = request.fraction * 100}};
        values[1] = {"Size", VQ_INT, {.i = request.halfWindow}};
        // A run of searches from the panel's edits is announced once, started and ended at once.
        if (request.second == 0 || g_nLastCode != VQI_PEAK_FIND ||
            g_nLastSecond != request.second) {
            CVQOperationLog announce(request.dataID, "Treatment", title, "Start", ctx);
        }
    } else {
        values[0] = {"Iterations", VQ_INT, {.i = iterations}};
        values[1] = {"FitBase", VQ_TEXT, {.text = (fitMode & 0x1) ? "No" : "Yes"}};
    }
    const VQNamedValueList list{2, values};
    g_nLastCode = code;
    g_nLastSecond = request.second;

    int32_t id = request.dataID;
    CVQOperationLog log(&id, "Treatment", title, "Start", request.flags, ctx);
    if (id == -1) return E_FAIL;
    CVQDataBackup backup(id, request.flags, title, &list, ctx);
    // The result is the operation's own; the backup restores the data only when
    // stopped or out of memory, so spectra fitted before a failing one stay.
    if (code == VQI_PEAK_FIND)
        return FindPeaks(module, id, request.halfWindow, request.flags, ctx, request.fraction);
    InitialiseWithMode(module, DataPath(ctx, id), ctx, false);
    return FitPeaks(0, 0, module, id, static_cast<uint32_t>(fitMode & 0x2441), iterations,
                    request.flags, ctx);
}

int32_t OperPeak(void* object, int32_t code, int32_t second, CVQStatus* ctx) {
    if (!ctx || !ctx->m_pCurrVars) return E_FAIL;
    int32_t id = ctx->m_nCurrData;
    if (!id) id = (*ctx->m_pCurrVars)["ActData"].Get(-1);
    const CVQVar params = ModuleParams(ctx);
    const double amplitude = params["PeakAmpl"].SetDefault(10.0).Get(10.0);
    const int32_t size = params["PeakSize"].SetDefault(15).Get(15);
    CVQPeakCommand request;
    request.module = static_cast<CVQPeaker*>(object);
    request.dataID = id;
    request.code = code;
    request.second = second;
    request.halfWindow = size;
    request.flags = code != VQI_PEAK_FIND ? 3 : 2;
    request.ctx = ctx;
    request.fraction = amplitude / 100;
    return RunPeakCommand(request);
}
