// The stand-in's "Video" command and its acquisition tab, as the callers of
// the sequencer meet them:
//
//   "Video" Mode 0  starts a live view on a thread of the stand-in (video
//                   module "Run", Mode 1) unless one runs (core state 0x20);
//           Mode 1  one video image: live video until one frame is stored,
//                   its X and Y axes over "VideoX" x "VideoY" (stage units);
//           Mode 8  live video on the caller's thread until it is ended
//                   elsewhere (video module "Run" with Mode 2); Mode 4, the
//                   automation control's live request, is the same. Both
//                   wait first while "VideoHold" is set (HoldWhileAsked)
//                   and count their ends in "VideoEnded"; with
//                   "VideoThrow" set the call throws once it is noted (the
//                   word is cleared, so the next call runs); with "DataID"
//                   by address the ID in "VideoID" is written there as the
//                   video starts, and again when it ends.
//           Mode 0 with "DataID" (by address): a live video of planes on the
//                   caller's thread (a module's video worker), see RunPlanes.
//   Each call's note is reported to the hooks "StandInCall" on its thread.
//           Otherwise, with "DataID" by address the video image's ID is
//                   written there.
//   Core state bits 1 and 0x20 are set while the video runs.
//
// Its "RightAcq" panel (the main layout's acquisition tab) holds the buttons
// "Live video" and "Stop video" and runs the hooks "AcqTopBar", "AcqTab" and
// "AfterAcqParam" of other modules, then "AutoSave" (the saving options the
// sequencer offers beside its acquisition), and "AcqTabOpt" with
// KESTROLA_STAND_IN_ACQ_TAB_OPT set in its environment. Every "Video" call is
// noted like the other commands ("Video <mode>"). With KESTROLA_STAND_IN_LIVE_VIEW set in
// its environment the stand-in starts a live view from its first idle call,
// as a user's click on "Live video" would. The live video's data is shown in
// the camera place ("Areas"/"Video").

#include "stand_in_video.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_tree.h"
#include "sdk/vq_widget_kinds.h"

namespace kestrola::acquisition_testing {
namespace {

constexpr int32_t kLiveBits = 0x1 | 0x20;

struct StandInVideo {
    std::atomic<IVQRoot*> root{nullptr};
    int32_t ownKey = 0;
    std::mutex lock;
    std::thread liveView;
    std::atomic<bool> liveRunning{false};
};

StandInVideo& State() {
    static StandInVideo state;
    return state;
}

CVQVar SequencerParams(CVQStatus* ctx) {
    return (*ctx->m_pParamVars)["Params"]["VQAcquisition"];
}

// Reported to the hooks "StandInCall" with the note's index, on the
// caller's thread, as the other commands' notes are.
void Note(IVQRoot* root, CVQStatus* ctx, int32_t mode) {
    const CVQVar calls = (*ctx->m_pParamVars)["Locals"]["VQAcquisition"]["StandIn"]["Calls"];
    const int32_t index = calls.GetSize();
    calls[index] = ("Video " + std::to_string(mode)).c_str();
    VQCallHooks(root, "StandInCall", index, 0, ctx);
}

uint32_t CoreState(IVQRoot* root, CVQStatus* ctx, int32_t set, int32_t clear) {
    return static_cast<uint32_t>(
        root->RootCall(VQR_STATE_FLAGS, ctx, set, clear, nullptr, nullptr, nullptr, nullptr));
}

int32_t StopVideo(IVQRoot* root, CVQStatus* ctx) {
    CVQParList stop("Mode", CVQPar(2));
    return root->CallModule("VQVideo", "Run", &stop, ctx, 0);
}

// The data `id` as the active data of the camera place ("Areas"/"Video").
void ShowInVideoArea(CVQStatus* ctx, int32_t id) {
    const CVQVar area = (*ctx->m_pCurrVars)["Areas"]["Video"];
    if (area["Datas"][id].Exists()) return;
    area["Datas"].Remove(1);
    area["Datas"][id]["ID"] = id;
    area["ActData"] = id;
}

// The video module's "Run" on this thread; returns when the video ended.
// The live video's data is shown in the camera place ("Areas"/"Video") as
// soon as the video module has made it.
void RunLive(IVQRoot* root, CVQStatus* ctx) {
    int32_t id = SequencerParams(ctx)["VideoID"];
    CoreState(root, ctx, kLiveBits, 0);
    std::atomic<bool> ended{false};
    std::thread show([&] {
        while (!ended) {
            const int32_t now = std::atomic_ref<int32_t>(id).load();
            if (now != 0 && ctx->m_pCurrVars && (*ctx->m_pCurrVars)["Datas"][now].Exists()) {
                ShowInVideoArea(ctx, now);
                SequencerParams(ctx)["VideoID"] = now;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    CVQParList run("Mode", CVQPar(1), "VideoID", CVQPar::ByPointer(VQ_INT, &id));
    root->CallModule("VQVideo", "Run", &run, ctx, 0);
    ended = true;
    show.join();
    SequencerParams(ctx)["VideoID"] = id;
    CoreState(root, ctx, 0, kLiveBits);
}

// While PAR "Locals"/"VQAcquisition"/"StandIn"/"VideoHold" is set, a live
// video of Mode 8 or 4 waits before it begins (its call noted, no core state
// bit set), at most 30 s or until the call's stop word: a test holds the
// caller's worker busy with it.
void HoldWhileAsked(CVQStatus* ctx) {
    const CVQVar hold = (*ctx->m_pParamVars)["Locals"]["VQAcquisition"]["StandIn"]["VideoHold"];
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (hold.Get(0) && !ctx->IsStopped() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void StartLiveView(IVQRoot* root, CVQStatus* ctx) {
    StandInVideo& state = State();
    std::lock_guard guard(state.lock);
    if (state.liveRunning || (CoreState(root, ctx, 0, 0) & 0x20)) return;
    if (state.liveView.joinable()) state.liveView.join();
    state.liveRunning = true;
    // The context is copied: the view outlives the call.
    state.liveView = std::thread([root, copy = *ctx]() mutable {
        RunLive(root, &copy);
        State().liveRunning = false;
    });
}

void EndLiveView(IVQRoot* root, CVQStatus* ctx) {
    StandInVideo& state = State();
    std::lock_guard guard(state.lock);
    while (state.liveRunning) {
        StopVideo(root, ctx);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (state.liveView.joinable()) state.liveView.join();
}

// The image's X and Y axes (1 and 2) stretched over the field `extent`
// around their middle, in their own direction and evenly spaced.
void SpanField(const CVQVar& data, const double extent[2]) {
    for (int32_t k = 0; k < 2; ++k) {
        if (!(extent[k] > 0) || !std::isfinite(extent[k])) continue;
        const CVQVar values = data["Matrix"]["Axis"][k + 1]["Values"];
        float* axis = nullptr;
        const int32_t n = values.Call(VQ_FLOAT, &axis, 0, VQT_EDIT_BLOCK);
        if (n < 1 || !axis) {
            if (axis) values.Release(axis, VQT_EDIT_BLOCK);
            continue;
        }
        const double first = axis[0], last = axis[n - 1];
        const double middle = (first + last) / 2, sign = last < first ? -1.0 : 1.0;
        const double step = n > 1 ? extent[k] / (n - 1) : 0.0;
        for (int32_t i = 0; i < n; ++i)
            axis[i] = static_cast<float>(middle + sign * (i * step - (n > 1 ? extent[k] / 2 : 0.0)));
        values.Release(axis, VQT_EDIT_BLOCK);
    }
}

// One image: live video until the data's frame counter moves; its axes
// then span the field "VideoX" x "VideoY", each where it is given, and it
// is the active data of the camera place.
void OneImage(IVQRoot* root, CVQStatus* ctx) {
    EndLiveView(root, ctx);
    const int32_t before = SequencerParams(ctx)["VideoID"];
    const int32_t startFrame =
        before ? static_cast<int32_t>((*ctx->m_pCurrVars)["Datas"][before]["Frame"]) : 0;
    StartLiveView(root, ctx);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < limit && State().liveRunning) {
        const int32_t id = SequencerParams(ctx)["VideoID"];
        const CVQVar data = (*ctx->m_pCurrVars)["Datas"][id];
        if (id && static_cast<int32_t>(data["Frame"]) > (id == before ? startFrame : 0)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EndLiveView(root, ctx);
    const CVQVar params = SequencerParams(ctx);
    const int32_t image = params["VideoID"];
    const double field[2] = {params["VideoX"].Get(0.0), params["VideoY"].Get(0.0)};
    if (!image || !(*ctx->m_pCurrVars)["Datas"][image].Exists()) return;
    SpanField((*ctx->m_pCurrVars)["Datas"][image], field);
    ShowInVideoArea(ctx, image);
}

// The live video of planes: a data document of "VideoPlanes" (3) planes of
// "VideoWidth" x "VideoHeight" (64 x 48) pixels, pixel (x, y) of plane k
// being k * 1000 + y * 64 + x + 0.5, its X and Y positions 0.5 um apart and
// an "Acq" table; its ID goes to "DataID" unless "HoldVideoID" is set. It runs
// until "VideoStop" is set (the video stand-in's "Run" Mode 2 sets it), the
// call's stop word or a bound of 10 s. All nodes under
// PAR "Locals"/"VQAcquisition"/"StandIn".
void RunPlanes(IVQRoot* root, CVQStatus* ctx, int32_t* dataId) {
    const CVQVar own = (*ctx->m_pParamVars)["Locals"]["VQAcquisition"]["StandIn"];
    own["VideoStop"] = 0;
    const int32_t planes = own["VideoPlanes"].Get(3), width = own["VideoWidth"].Get(64),
                  height = own["VideoHeight"].Get(48);
    int32_t id = 0;
    if (FAILED(root->DataOperation(VQD_NEW_ID, 0, ctx, nullptr, &id, 0, nullptr, nullptr, nullptr)))
        return;
    const CVQVar data = (*ctx->m_pCurrVars)["Datas"][id];
    const CVQVar axes = data["Matrix"]["Axis"];
    auto block = [](const CVQVar& node, int32_t n, auto value) {
        float* values = nullptr;
        if (node.Call(VQ_FLOAT, &values, n, VQT_NEW_BLOCK) != n || !values) return;
        for (int32_t i = 0; i < n; ++i) values[i] = value(i);
        node.Release(values, VQT_NEW_BLOCK);
    };
    block(axes[0]["Values"], planes * width * height, [&](int32_t i) {
        const int32_t k = i / (width * height), y = (i / width) % height, x = i % width;
        return static_cast<float>(k * 1000 + y * 64 + x) + 0.5f;
    });
    block(axes[1]["Values"], width, [](int32_t i) { return i * 0.5f; });
    block(axes[2]["Values"], height, [](int32_t i) { return i * 0.5f; });
    data["Tables"]["Acq"]["Exposure"] = 0.04;
    if (!own["HoldVideoID"].Get(0)) *dataId = id;
    CoreState(root, ctx, kLiveBits, 0);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!own["VideoStop"].Get(0) && !ctx->IsStopped() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    CoreState(root, ctx, 0, kLiveBits);
}

int32_t LiveButton(void*, int32_t, int32_t, CVQStatus* ctx) {
    if (IVQRoot* root = State().root.load()) StartLiveView(root, ctx);
    return 0;
}
int32_t StopButton(void*, int32_t, int32_t, CVQStatus* ctx) {
    if (IVQRoot* root = State().root.load()) StopVideo(root, ctx);
    return 0;
}

int32_t AcquisitionTab(void*, intptr_t widger, intptr_t, CVQStatus* ctx) {
    if (!widger) return 0;
    IVQRoot* root = State().root.load();
    CVQPanelWriter w(reinterpret_cast<IVQWidger*>(widger), ctx, State().ownKey);
    auto hooks = [&](const char* name) {
        root->RootCall(VQR_CALL_HOOKS, ctx, 0, 0, const_cast<char*>(name), nullptr, nullptr,
                       nullptr);
    };
    hooks("AcqTopBar");
    w.Grid(1, 0, 2);
    w.Add(VQW_KIND_BUTTON, "Live video", nullptr, 0x10);
    w.Bind(LiveButton, 0, 0, "StandIn::LiveVideo");
    w.Add(VQW_KIND_BUTTON, "Stop video");
    w.Bind(StopButton, 0, 0, "StandIn::StopVideo");
    w.Close();
    hooks("AfterAcqParam");
    hooks("AcqTab");
    hooks("AutoSave");
    if (std::getenv("KESTROLA_STAND_IN_ACQ_TAB_OPT")) hooks("AcqTabOpt");
    return 0;
}

int32_t IdleStart(void*, intptr_t, intptr_t, CVQStatus* ctx) {
    static std::atomic<bool> started{false};
    IVQRoot* root = State().root.load();
    if (root && ctx && !started.exchange(true)) StartLiveView(root, ctx);
    return 0;
}

}  // namespace

void StartStandInVideo(IVQRoot* root, int32_t ownKey, CVQStatus* ctx) {
    // With KESTROLA_STAND_IN_SERVICE_MODE the session runs in service mode,
    // as after a service log-in: the Maintenance tab's service panels show.
    // The detector in use then reads as one of 1024 pixels unless it has a size.
    if (std::getenv("KESTROLA_STAND_IN_SERVICE_MODE") && ctx && ctx->m_pCurrVars && ctx->m_pConfigVars) {
        (*ctx->m_pCurrVars)["Info"]["Modules"] |= 2;
        // A damaged stored value names no detector: no device is made up.
        const int32_t detector = VQNameKeyOf(root->MoveMotor("Detector", ctx, 0, nullptr, nullptr));
        if (detector != 0)
            (*ctx->m_pConfigVars)["Hardware"]["Devices"][detector]["Zonesd"][0].SetDefault(1024);
    }
    StandInVideo& state = State();
    state.root = root;
    state.ownKey = ownKey;
    VQRegisterHook(root, "RightAcq", AcquisitionTab, nullptr, 0, VQH_BUILDER, &state.ownKey, ctx);
    if (std::getenv("KESTROLA_STAND_IN_LIVE_VIEW"))
        VQRegisterHook(root, "Idle", IdleStart, nullptr, 0, VQH_CALL, &state.ownKey, ctx);
}

int32_t RunStandInVideoCommand(int32_t key, CVQParList* params, CVQStatus* ctx) {
    IVQRoot* root = State().root.load();
    if (!root || !ctx) return E_NOTIMPL;
    if (static_cast<uint32_t>(key) == GetHash("Close")) {
        EndLiveView(root, ctx);
        return E_NOTIMPL;  // the stand-in's own "Close" answers
    }
    if (static_cast<uint32_t>(key) != GetHash("Video")) return E_NOTIMPL;
    const CVQPar mode = params ? params->GetParam("Mode") : CVQPar();
    const int32_t m = mode.m_nKind ? mode.GetInt() : 0;
    Note(root, ctx, m);
    CVQPar* dataId = params ? params->FindParam("DataID") : nullptr;
    int32_t* out = dataId && (dataId->m_nKind & VQ_BLOCK_FLAG) ? static_cast<int32_t*>(dataId->m_pValue) : nullptr;
    if (m == 0 && out) {
        RunPlanes(root, ctx, out);  // writes the planes' own ID
        return 0;
    }
    if (m == 0) StartLiveView(root, ctx);
    else if (m == 1) OneImage(root, ctx);
    else if (m == 8 || m == 4) {
        // The live video's item is known from its start: the caller may ask
        // for it while the video runs.
        if (const int32_t known = SequencerParams(ctx)["VideoID"]; out && known) *out = known;
        const CVQVar fault = (*ctx->m_pParamVars)["Locals"]["VQAcquisition"]["StandIn"]["VideoThrow"];
        if (fault.Get(0)) {
            fault = 0;
            throw std::runtime_error("live video failed");
        }
        HoldWhileAsked(ctx);
        RunLive(root, ctx);
        (*ctx->m_pParamVars)["Locals"]["VQAcquisition"]["StandIn"]["VideoEnded"] += 1;
    }
    if (out) *out = SequencerParams(ctx)["VideoID"];
    return 0;
}

}  // namespace kestrola::acquisition_testing
