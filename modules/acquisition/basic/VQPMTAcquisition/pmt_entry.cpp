// VQPMTAcquisition's entry: "GetData" scans, "SetSize" fits the step to the
// spectrometer, "RTD" runs the live monitor.

#include <cstdint>

#include "pmt_acquisition.h"
#include "sdk/vq_command_table.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_real_address.h"

namespace {

// Shared by the scan and monitor code through PmtModule() and PmtRoot(), so Start must have run
// before any command uses them.
CVQModuleState g_Module;

int32_t OnIdle(void*, intptr_t, intptr_t, CVQStatus*) {
    return 0;
}

int32_t InitPmtAcquisition(IVQRoot* root, int32_t key, CVQStatus* ctx) {
    g_Module.Start(root, key, ctx);
    const CVQVar params = g_Module.Params(ctx);
    params["PMTMonitoring"] = int32_t{0};
    // The same unit ReadDetector falls back to when the detector names none.
    params["IntensityUnit"] = "Counts";
    // AdjustPmtStep multiplies this by the grating's "Af": 1 with an "Af" of 0.02 widens a step of
    // 0.01 nm to about 0.02.
    params["MinPMTStepSize"].SetDefault(int32_t{1});
    VQRegisterHook(root, "Idle", OnIdle, nullptr, 0, VQH_CALL, g_Module.KeyAddress(), ctx);
    return 0;
}

int32_t GetData(CVQParList* params, CVQStatus* ctx) {
    // ScanState keeps only a reference to this local, which holds because the scan finishes before
    // GetData returns.
    PmtScanRequest request;
    request.expo = Double(params, "Expo");
    request.from = Double(params, "From");
    request.to = Double(params, "To");
    request.callBack = Int(params, "CallBack");
    request.module = Int(params, "Module");
    request.accum = Int(params, "Accum");
    request.size = Int(params, "Size");
    request.acqMode = Int(params, "AcqMode");
    request.acqExtMode = Int(params, "AcqExtMode");
    return ScanPmtSpectrum(request, ctx);
}

int32_t SetSize(CVQParList* params, CVQStatus* ctx) {
    // AdjustPmtStep writes through both pointers unchecked, so the locals stand in for a missing
    // "Size" or "Step"; a result written to them is dropped.
    int32_t localSize = 0;
    int32_t* size = IntPlace(params, "Size", &localSize);
    double localStep = Double(params, "Step");
    auto* step = RealAddress(params, "Step");
    AdjustPmtStep(size, step ? step : &localStep, Double(params, "From"), Double(params, "To"),
                  ctx);
    return 0;
}

// Blocks until "PMTMonitoring" is no longer 1 or a pass fails.
int32_t Rtd(CVQParList*, CVQStatus* ctx) {
    MonitorPmt(ctx);
    return 0;
}

const CVQCommandTable& Commands() {
    static const CVQCommandTable table{{"GetData", GetData}, {"SetSize", SetSize}, {"RTD", Rtd}};
    return table;
}

}  // namespace

CVQModuleState& PmtModule() {
    return g_Module;
}
IVQRoot* PmtRoot() {
    return g_Module.Root();
}

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    if (g_Module.IsFirstCall(key, params)) return InitPmtAcquisition(root, key, ctx);
    return Commands().Run(key, params, ctx);
}
