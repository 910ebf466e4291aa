// The camera module's entry: the requests, the hooks and the configuration
// defaults written at start, and "Close".

#include <chrono>
#include <mutex>

#include "camera.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_command_table.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_real_address.h"

namespace camera {
namespace {

// Receives the program's calls for the module and passes each on to the function that serves it.
// The first call stores the root and key, registers the two page builders and writes the
// configuration defaults; later calls go by name through the command table to thin adapters that
// unpack the parameter list. The adapters and both pages work on the one g_Camera. The small
// helpers near the end give the other sources the configuration, error reports and clock, all
// reached through g_Module, so they depend on Start having run.
CVQModuleState g_Module;
CVQCamera g_Camera;

void Start(IVQRoot* root, int32_t key, CVQStatus* ctx) {
    g_Module.Start(root, key, ctx);
    const int32_t* owner = g_Module.KeyAddress();
    VQRegisterHook(root, "GuiAcq", BuildCameraSettingsPage, &g_Camera, key, VQH_BUILDER, owner, ctx);
    VQRegisterHook(root, "ConfigTree", BuildCameraConfigPage, &g_Camera, key, VQH_BUILDER, owner, ctx);

    const CVQVar config = Config(ctx);
    const int32_t setPoints[4] = {-70, -50, -70, -60};
    // The index is the camera type, as ApplySetPoint later reads UseTemp by Type: type 2 defaults
    // to -70 and type 3 to -60.
    for (int32_t t = 0; t < 4; ++t) config["UseTemp"][t].SetDefault(setPoints[t]);
    // This default has to come before the OR below, which writes the entry: with UseKesto odd and
    // nothing stored, 1 becomes 3.
    if (static_cast<int32_t>(config["UseKesto"]) & 1) config["SuppMode"].SetDefault(int32_t{1});
    config["SuppMode"] |= 2;
    if constexpr (kIntensified) config["Type"] = 3;
    if constexpr (kMain) {
        g_Camera.debugLevel = config["Debug"];
        SetTraceLevel(g_Camera.debugLevel);
    }
}

int32_t GetCameraSizes(CVQParList*, CVQStatus* ctx) {
    TraceSection section("GetSizes");
    const int32_t init = InitAndorDetector(g_Camera, ctx);
    if (init < 0) return init;
    // The lock is recursive, so a thread that already holds it still gets through here.
    std::unique_lock guard(g_Camera.lock, std::try_to_lock);
    if (!guard.owns_lock()) return 0;  // the camera is busy: settings later
    const int32_t applied = ApplyCameraSettings(g_Camera, ctx);
    return applied < 0 ? applied : 0;
}

int32_t GetData(CVQParList* params, CVQStatus* ctx) {
    int32_t lost = 0;
    // AcquireCameraFrame writes the format before it checks anything else, so a caller that passes
    // none gets a local to absorb the write.
    auto* format = static_cast<int32_t*>(Pointer(params, "Format"));
    return AcquireCameraFrame(g_Camera, Int(params, "AcqExtMode"), Int(params, "AcqMode"),
                              static_cast<int32_t*>(Pointer(params, "pData")), Int(params, "Size"),
                              format ? format : &lost, ctx);
}

int32_t Kesto(CVQParList* params, CVQStatus* ctx) {
    double lost = 0.0;
    auto* delay = RealAddress(params, "Delay");
    return ControlKestoSeries(g_Camera, Int(params, "Mode"), Int(params, "Size"), delay ? delay : &lost, ctx,
                              Double(params, "Expo"));
}

int32_t Run(CVQParList* params, CVQStatus* ctx) {
    return RunCameraMode(g_Camera, Int(params, "Mode"), ctx);
}

int32_t AttachModule(CVQParList* params, CVQStatus* ctx) {
    return RegisterCameraSelector(Int(params, "Mode"), ctx);
}

int32_t Close(CVQParList*, CVQStatus*) {
    CloseCameraModule(g_Camera);
    return 0;
}

const CVQCommandTable& Commands() {
    static const CVQCommandTable table{{"GetSizes", GetCameraSizes}, {"GetData", GetData}, {"KESTO", Kesto},
                                       {"Run", Run},           {"AttachModule", AttachModule}, {"Close", Close}};
    return table;
}

}  // namespace

CVQModuleState& Module() {
    return g_Module;
}
CVQCamera& Camera() {
    return g_Camera;
}
CVQVar Config(const CVQStatus* ctx) {
    return ConfigRoot(ctx)["Hardware"]["Devices"][g_Module.Key()];
}
CVQVar Params(const CVQStatus* ctx) {
    return g_Module.Params(ctx);
}
void Report(int32_t number, const char* call, CVQStatus* ctx) {
    // Without a root there is nowhere to report to, and the error is dropped.
    if (IVQRoot* root = Root()) root->ReportError(kSource, number, call, 0, 0, ctx, 0);
}
int64_t NowMs(CVQStatus* ctx) {
    const auto now = VQProcessClock(Root(), ctx).now();
    // Cut to whole milliseconds; callers only compare readings with one another, so the clock's
    // starting point does not matter.
    return std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
}
void PauseMs(int64_t ms, CVQStatus* ctx) {
    VQPause(Root(), ms, ctx);
}

// Takes the camera lock, so it waits for a running request to let go. Raising closes tells an
// initialisation that is waiting on a dialog to give up. ShutDown must precede UnloadDriver,
// because it is called through the library's own entry point.
void CloseCameraModule(CVQCamera& c) {
    {
        std::lock_guard guard(c.lock);
        ++c.closes;
        if (c.initialised && c.load == SdkLoad::Loaded) c.sdk.ShutDown();
        UnloadDriver(c);
        // Nothing of the released library stays reachable: the next request
        // initialises the camera again.
        c.load = SdkLoad::NeverTried;
        c.initialised = false;
        c.initStatus = E_FAIL;
        c.cameraCount = 0;
        c.cameraHandle = -1;
        c.width = 0;
        c.appliedSetPoint = 0;
        c.pendingFan = -1;
        c.shutterState = -1;
        c.triggerMode = 0;
        c.vSpeeds.clear();
        c.hSpeeds.clear();
        c.gains.clear();
        c.readouts.clear();
        c.SetLabels({}, {});
        c.seriesLength = c.delivered = c.skipped = c.rememberedLength = 0;
        c.seriesBuffer.clear();
        c.gateKey = c.deviceKey = c.paramKey = c.zoneKey = 0;
        c.passOnce = false;
    }
    if constexpr (kMain) TraceFlush();
}

}  // namespace camera

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx) {
    // The first call only sets the module up and answers 0; it is not looked up in the command
    // table.
    if (camera::Module().IsFirstCall(key, params)) {
        camera::Start(root, key, ctx);
        return 0;
    }
    return camera::Commands().Run(key, params, ctx);
}
