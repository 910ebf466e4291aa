// The "Run" request: live video from the capture, or simulated frames, until
// the request is asked to end (Mode bit 2 from any thread, the context's stop
// word, the loss of the video data or of the camera).

#include <thread>

#include "platform/os/clock.h"

#include "sdk/module_utils.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_motor_codes.h"
#include "sdk/vq_root.h"
#include "video_state.h"

namespace {

constexpr int32_t kModeNormal = 0x1;
constexpr int32_t kModeStop = 0x2;
constexpr int32_t kModeShutter = 0x10;
constexpr int32_t kModeJog = 0x20;
constexpr uint32_t kMethodRunning = 0x20;  // application flag while a recorded method runs
constexpr auto kMethodDeadline = std::chrono::milliseconds(7000);
constexpr auto kNormalPassLimit = std::chrono::milliseconds(15000);
constexpr auto kSimulatedFrameTime = std::chrono::milliseconds(40);
constexpr auto kJogPause = std::chrono::milliseconds(3000);      // the stage's settling after a jog
constexpr auto kShutterSettle = std::chrono::milliseconds(5000);  // the laser shutter closing

// On the program's clock, which the jog's and the shutter's waits run on, so
// that the delay handed back spans them.
int64_t NowMs(IVQRoot* root, CVQStatus* ctx) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               VQProcessClock(root, ctx).now().time_since_epoch())
        .count();
}

}  // namespace

struct CVQWDM::Request {
    CVQStatus* ctx = nullptr;
    int32_t mode = 0;
    int32_t module = 0;
    int32_t callback = 0;
    bool rtd = false;
    int32_t notified = 0;  // frame count at the last callback
    bool shown = false;
    Clock::time_point deadlineA{};
    bool stoppedByWord = false;
    Clock::time_point stopTime{};
    bool HasCallback() const { return module != 0 && callback != 0; }
};

int32_t CVQWDM::Run(CVQParList* params, CVQStatus* ctx) {
    const int32_t mode = Int(params, "Mode");
    if (mode & kModeStop) {
        m_bStop = true;
        return 0;
    }
    IVQRoot* root = m_Module.Root();
    // One request at a time: a second start while one runs is refused.
    std::unique_lock capture(m_CaptureLock, std::try_to_lock);
    if (!capture.owns_lock()) {
        root->ReportError("Video", 12, "Live video already runs: second request refused", 0, 0,
                          ctx, 0);
        return 0;
    }
    m_bRunning = true;
    const CVQVar temp = m_Module.Locals(ctx)["Temp"];
    temp["VideoB"].Remove(1);
    Request r;
    r.ctx = ctx;
    r.mode = mode;
    r.module = Int(params, "Module");
    r.callback = Int(params, "CallBack");
    r.rtd = !(mode & kModeNormal);
    m_bStop = false;

    int32_t local = 0;
    int32_t* videoId = IntPlace(params, "VideoID", &local);
    CVQVar path;
    root->DataOperation(VQD_NEW_ID_IF_MISSING, *videoId, ctx, &path, videoId, 0, nullptr, nullptr,
                        nullptr);
    if (CVQPar* entry = params ? params->FindParam("VideoID") : nullptr;
        entry && !(entry->m_nKind & VQ_BLOCK_FLAG)) {
        // The ID back into the list's own value, under the entry's own name.
        const int32_t key = entry->m_nKey;
        *entry = CVQPar(*videoId);
        entry->m_nKey = key;
    }
    const int32_t id = *videoId;

    const CVQVar topo = CurrentRoot(ctx)["Depends"][id]["Topo"][0];
    if (const int32_t topoId = topo; topoId && DataNode(ctx, topoId).Exists()) {
        root->DataOperation(VQD_CLOSE, topoId, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
        topo.Remove(1);
    }

    m_Context = *ctx;
    const CVQVar data = DataNode(ctx, id);
    data["Type"] = "Video";
    r.notified = m_nFrame.load();
    m_nFrame = static_cast<int32_t>(data["Frame"]);
    m_nDataId = id;
    m_nGeometryData = 0;  // the axes are written on the first frame of every request

    if (m_nGraphStatus == -1) EnumerateDevices();
    int32_t camera = CameraPosition(ctx);
    m_nCamera = camera;
    const int32_t reinit = Device(ctx)["Mode"];
    if (m_nLastCamera != -1 && (reinit & 2)) m_nLastCamera = camera + 1;
    if (camera != m_nLastCamera && m_nLastCamera != -1 && (reinit & 3)) {
        Release(true);
        EnumerateDevices();
    }
    m_nLastCamera = camera;
    int32_t buildMode = r.rtd ? 1 : 0;
    bool failed = FAILED(BuildTwice(camera, &buildMode, ctx));
    r.rtd = (buildMode & 1) != 0;

    for (auto& arrival : m_Arrivals) arrival = 0;
    if (static_cast<int32_t>(temp["CallBack"]) != 0) failed = true;  // forces simulation
    r.deadlineA = Clock::now() + kMethodDeadline;
    m_bDeliveryOff = true;
    const int32_t runMode = m_Module.Params(ctx)["RunMode"];

    bool live = !(runMode & 1) && !failed;
    if (live) {
        m_bDeviceLost = false;
        live = m_Capture.Start([this](const uint8_t* bytes, size_t n) { StoreFrame(bytes, n); },
                               [this] { OnDeviceLost(); });
        if (!live)
            root->ReportError("Video", 11, "VIDIOC_STREAMON: the camera does not stream", 0, 0,
                              ctx, 0);
    }
    if (live)
        LiveLoop(r);
    else
        SimulationLoop(r);

    Release(false);
    // Nothing streams now: how this request left delivery does not turn
    // away the next build's synchronisation of the camera settings.
    m_bDeliveryOff = false;
    temp["VideoB"].Remove(1);
    CurrentRoot(ctx)["Info"]["Pane"][0] = "";
    m_bStop = false;
    m_bRunning = false;
    return 0;
}

void CVQWDM::LiveLoop(Request& r) {
    IVQRoot* root = m_Module.Root();
    int64_t passEnd = NowMs(root, r.ctx);
    const bool startedRtd = r.rtd;
    m_bRtdActive = r.rtd;
    for (int32_t pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            const int32_t topoId = CurrentRoot(r.ctx)["Depends"][m_nDataId.load()]["Topo"][0];
            if (!startedRtd || (topoId && DataNode(r.ctx, topoId).Exists()) || m_bDeviceLost)
                break;
            r.rtd = false;
            m_nBuiltCamera = -1;  // the first camera check rebuilds it in the normal format
        }
        const bool ended = LivePass(r, pass);
        if (pass == 0 && (r.mode & kModeShutter)) ShutterRule(r);
        passEnd = NowMs(root, r.ctx);
        if (ended) break;
    }
    m_Module.Params(r.ctx)["Temp"]["Delay"] = static_cast<int32_t>(NowMs(root, r.ctx) - passEnd);
}

// One pass of the live loop; true when the video ended for good (camera lost).
bool CVQWDM::LivePass(Request& r, int32_t pass) {
    m_bDeliveryOff = true;
    int32_t target = m_nFrame + 5;
    const Clock::time_point deadlineB = Clock::now() + kNormalPassLimit;
    int32_t seen = 0;
    IVQRoot* root = m_Module.Root();
    for (;;) {
        if (pass == 1 && (m_nFrame >= target || Clock::now() > deadlineB)) break;
        if (pass == 0 && r.ctx->IsStopped()) {
            if (r.mode & kModeJog) StageJog(r, false);
            break;
        }
        if (m_bStop) break;
        WaitFrame(std::chrono::milliseconds(500));
        if (m_bDeviceLost) {
            root->ReportError("Video", 13, "VIDIOC_DQBUF: the camera stopped answering", 0, 0,
                              r.ctx, 0);
            return true;
        }
        if (pass == 0 || (seen != 0 && seen != m_nFrame)) UpdateRateAndGeometry(r.ctx, m_nDataId);
        m_bDeliveryOff = false;
        Notify(r, false);
        if (const int32_t camera = CameraPosition(r.ctx); camera != m_nBuiltCamera) {
            SwitchCamera(r, pass, camera);
            target = m_nFrame + 5;
            seen = std::max(m_nFrame.load(), 1);
        }
        if (pass == 0 && !r.HasCallback() &&
            (static_cast<uint32_t>(root->RootCall(VQR_APP_FLAGS, r.ctx, 0, 0, nullptr, nullptr,
                                                  nullptr, nullptr)) &
             kMethodRunning) &&
            Clock::now() > r.deadlineA)
            break;
        if (!DataExists(r.ctx)) break;
    }
    return false;
}

void CVQWDM::SwitchCamera(Request& r, int32_t pass, int32_t camera) {
    m_Capture.Stop();
    m_bRtdActive = false;
    m_bDeliveryOff = true;
    WaitFrame(std::chrono::milliseconds(100));
    if (pass == 0) {
        m_Module.Root()->MoveStage("Video", 0.0, r.ctx, 0x100000, nullptr, 0, 0, 0);
        r.rtd = (r.mode & kModeNormal) == 0;
    }
    m_nCamera = camera;
    int32_t buildMode = r.rtd ? 1 : 0;
    BuildTwice(camera, &buildMode, r.ctx);
    r.rtd = (buildMode & 1) != 0;
    m_bDeviceLost = false;
    m_Capture.Start([this](const uint8_t* bytes, size_t n) { StoreFrame(bytes, n); },
                    [this] { OnDeviceLost(); });
    m_bRtdActive = r.rtd;
}

// A build that throws (an allocation failing in the camera's library) is a
// failed build: the capture is left closed and the request simulates.
int32_t CVQWDM::BuildTwice(int32_t camera, int32_t* mode, CVQStatus* ctx) {
    try {
        const int32_t before = m_nBuiltCamera;
        int32_t result = BuildForCamera(camera, true, mode, ctx);
        if (SUCCEEDED(result) && before != m_nBuiltCamera && m_nFileWidth && m_nFileHeight) {
            m_nBuiltCamera = -1;
            result = BuildForCamera(camera, true, mode, ctx);
        }
        return result;
    } catch (...) {
        Release(false);
        Report(14, "the camera build failed", ctx);
        return E_FAIL;
    }
}

void CVQWDM::SimulationLoop(Request& r) {
    IVQRoot* root = m_Module.Root();
    const bool noise = (static_cast<int32_t>(m_Module.Params(r.ctx)["RunMode"]) & 1) != 0;
    const Clock::time_point start = Clock::now();
    if (!r.ctx->IsStopped()) {
        while (!m_bStop && !r.ctx->IsStopped()) {
            if (FAILED(SimulatedFrame(r.ctx, noise))) {
                // A picture that cannot be loaded: look at the stop word again.
                std::this_thread::yield();
                continue;
            }
            UpdateRateAndGeometry(r.ctx, m_nDataId);
            Notify(r, true);
            // A camera's pace, so that the views keep up.
            kestrola::os::currentClock().sleepFor(kSimulatedFrameTime, &m_bStop);
            if (!r.HasCallback() &&
                (static_cast<uint32_t>(root->RootCall(VQR_APP_FLAGS, r.ctx, 0, 0, nullptr,
                                                      nullptr, nullptr, nullptr)) &
                 kMethodRunning) &&
                Clock::now() - start > kMethodDeadline)
                break;
            if (!DataExists(r.ctx)) break;
        }
    }
    const int64_t stopped = NowMs(root, r.ctx);
    if (r.ctx->IsStopped() && (r.mode & kModeJog)) StageJog(r, true);
    m_Module.Params(r.ctx)["Temp"]["Delay"] = static_cast<int32_t>(NowMs(root, r.ctx) + 1 - stopped);
}

void CVQWDM::Notify(Request& r, bool simulated) {
    IVQRoot* root = m_Module.Root();
    if (r.HasCallback()) {
        const int32_t frame = m_nFrame;
        if (!simulated && frame == r.notified) return;
        r.notified = frame;
        CVQParList list("DataID", CVQPar(m_nDataId.load()));
        root->CallModule(VQKeyAsText(static_cast<uint32_t>(r.module)),
                         VQKeyAsText(static_cast<uint32_t>(r.callback)), &list, r.ctx,
                         VQM_NAME_IS_KEY | VQM_COMMAND_IS_KEY);
        return;
    }
    root->DataOperation(r.shown ? VQD_REDRAW : VQD_SHOW_ACTIVE, m_nDataId, r.ctx, nullptr, nullptr,
                        0, nullptr, nullptr, nullptr);
    r.shown = true;
}

void CVQWDM::StageJog(Request& r, bool simulated) {
    IVQRoot* root = m_Module.Root();
    const double x = root->MoveMotor("XT", r.ctx, 0x2001, nullptr, nullptr);
    const double y = root->MoveMotor("YT", r.ctx, 1, nullptr, nullptr);
    kestrola::os::Clock& clock = VQProcessClock(root, r.ctx);
    m_bJog = true;
    root->MoveStage("XT", x - 1, r.ctx, 1, "YT", y - 1, 0, 0);
    if (simulated) clock.sleepFor(kJogPause);
    root->MoveStage("XT", x, r.ctx, 1, "YT", y, 0, 0);
    // Delivery goes off before the jog ends, so that no frame that comes
    // while the stage settles is stored.
    m_bDeliveryOff = true;
    m_bJog = false;
    if (simulated) return;
    // The frames after the jog are counted, not stored.
    const uint32_t start = m_nReceived;
    const auto limit = clock.now() + kJogPause;
    while (m_nReceived - start < 3 && clock.now() < limit && !m_bDeviceLost)
        WaitFrame(std::chrono::milliseconds(100));
}

void CVQWDM::ShutterRule(Request& r) {
    IVQRoot* root = m_Module.Root();
    if (root->MoveMotor("LaserShutter", r.ctx, 0, nullptr, nullptr) == 0) return;
    root->MoveStage("LaserShutter", 0, r.ctx, 0, nullptr, 0, 0, 0);
    VQProcessClock(root, r.ctx).sleepFor(kShutterSettle);
}

bool CVQWDM::WaitFrame(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_EventLock);
    const bool signalled = m_Event.wait_for(lock, limit, [this] { return m_bSignalled; });
    m_bSignalled = false;  // auto-reset
    return signalled;
}

bool CVQWDM::DataExists(CVQStatus* ctx) const {
    return SUCCEEDED(m_Module.Root()->DataOperation(VQD_EXISTS, m_nDataId, ctx, nullptr, nullptr,
                                                    0, nullptr, nullptr, nullptr));
}

// A camera motor without a table answers its step count: a position that is
// no camera index a node path can take (0 to 4095) counts as the first
// camera, as the answer of an instrument without a camera motor does.
int32_t CVQWDM::CameraPosition(CVQStatus* ctx) const {
    return std::max(0, VQMotorEntryIndex(m_Module.Root(), "Camera", ctx));
}

void CVQWDM::OnDeviceLost() {
    m_bDeviceLost = true;
    {
        std::lock_guard lock(m_EventLock);
        m_bSignalled = true;
    }
    m_Event.notify_all();
}
