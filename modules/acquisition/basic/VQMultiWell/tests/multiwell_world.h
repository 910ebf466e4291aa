#pragma once
// VQMultiWell in the assembled program with the stand-in sequencer and the
// simulated stage: the module's commands run from its own widgets (as the
// call thread runs them), and its message dialog is answered by building
// the "Dialog" hook and pressing one of its buttons.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/core/general_call.h"
#include "app/core/root.h"
#include "modules/acquisition/testing/point_detector_world.h"
#include "modules/acquisition/testing/widget_recorder.h"
#include "platform/ui/application.h"
#include "sdk/name_key.h"
#include "sdk/vq_widget_kinds.h"

namespace multiwell_testing {

using kestrola::acquisition_testing::BuildHook;
using kestrola::acquisition_testing::CommandRecorder;

enum : int32_t { kOpen = 0, kSave = 1, kImport = 2, kLoad = 3, kSetup = 4, kAlign = 5, kRun = 6,
                 kCentre = 7, kMove = 8, kName = 9, kShow = 10, kHide = 11 };

// A dialog shown by the module: its title, its text and its buttons.
struct Dialog {
    std::string title, text;
    CommandRecorder recorder;
    const CommandRecorder::Widget* Button(const std::string& caption) const {
        return recorder.Find(VQW_KIND_BUTTON, caption);
    }
};

// The core state word with a condition to wait on: the world makes every
// change of general call 19 itself, on the root's own word and under the
// core lock as the program's handler does, and wakes the waiters. It lives
// longer than the program the world holds.
struct StateWatch {
    std::mutex lock;
    std::condition_variable changed;
};

class MultiWellWorld {
public:
    MultiWellWorld() : w("multiwell") {
        CVQRunner& runner = w.world->Root().Runner();
        EXPECT_TRUE(w.world->Root().Calls().Register(
            VQR_STATE_FLAGS, VQCallLock::Unlocked, [&runner, watch = &stateWatch](VQGeneralCall& c, int32_t& r) {
                std::lock_guard core(runner.m_Lock);
                uint32_t now = 0;
                {
                    std::lock_guard guard(watch->lock);
                    uint32_t old = runner.m_StateFlags.load();
                    do now = (old & ~static_cast<uint32_t>(c.i2)) | static_cast<uint32_t>(c.i1);
                    while (!runner.m_StateFlags.compare_exchange_weak(old, now));
                }
                if (c.i1 || c.i2) watch->changed.notify_all();
                if (c.p1) *static_cast<uint32_t*>(c.p1) = now;
                r = static_cast<int32_t>(now);
                return true;
            }));
        kestrola::acquisition_testing::LinkModules(
            std::filesystem::path(KESTROLA_STAGE_SIM_TREE) / "MODULES/ACQUISITION/BASIC",
            w.folder / "tree/MODULES/ACQUISITION/BASIC");
        kestrola::acquisition_testing::LinkModules(
            std::filesystem::path(KESTROLA_STAGE_DIR) / "MODULES/ACQUISITION/PLUGINS",
            w.folder / "tree/MODULES/ACQUISITION/PLUGINS");
        for (const char* axis : {"X", "Y", "Xabs", "Yabs", "Z"}) {
            const CVQVar entry = w.Config()["Hardware"]["Motors"][axis]["VQStageSim"];
            entry["Mode"] = 0;
            entry["Af"] = 0.001;  // nm steps
            w.Config()["Common"]["MotorPos"][axis]["VQStageSim"] = 0;
            w.Config()["Common"]["MotorState"][axis]["VQStageSim"] = 1;
        }
        // The stand-in's "Acq" answers with the plates' spectrum of the stage position.
        w.Par()["Locals"]["VQAcquisition"]["StandIn"]["PlateAcq"] = 1;
        w.Load("VQStageSim");
        w.Load("VQMultiWell");
        // No live video in these tests unless one asks for it.
        State(0x20, 0);
    }

    // The program's shutdown sends "PreClose" to every module before the root
    // goes: the module's workers end on it.
    ~MultiWellWorld() {
        CVQParList none;
        w.Root().CallModule("VQMultiWell", "PreClose", &none, Ctx(), 0);
        if (m_HostWindow) m_HostWindow(0, 0);
    }

    CVQStatus* Ctx() { return w.Ctx(); }
    CVQVar Params() { return w.Par()["Params"]["VQMultiWell"]; }
    CVQVar Locals() { return w.Data()["Locals"]["VQMultiWell"]; }
    CVQVar Skip() { return Locals()["Skip"]; }
    uint32_t State(int32_t set = 0, int32_t clear = 0) {
        return static_cast<uint32_t>(
            w.Root().RootCall(VQR_STATE_FLAGS, Ctx(), set, clear, nullptr, nullptr, nullptr, nullptr));
    }
    // Waits until the core state's bits `mask` are all set (`set`) or all
    // clear; false when that does not come within 20 s (a hang).
    bool WaitForState(uint32_t mask, bool set) {
        const std::atomic<uint32_t>& word = w.world->Root().Runner().m_StateFlags;
        std::unique_lock lock(stateWatch.lock);
        return stateWatch.changed.wait_for(lock, std::chrono::seconds(20), [&] {
            return set ? (word.load() & mask) == mask : (word.load() & mask) == 0;
        });
    }
    std::vector<std::string> StageCalls() { return w.Texts(w.Par()["Locals"]["VQStageSim"]["Calls"]); }
    void ClearStageCalls() { w.Par()["Locals"]["VQStageSim"]["Calls"].Remove(1); }
    std::vector<std::string> SequencerCalls() {
        return w.Texts(w.Par()["Locals"]["VQAcquisition"]["StandIn"]["Calls"]);
    }

    // The widgets of one of the module's panels.
    CommandRecorder Panel(const char* hook) { return BuildHook(*w.world, Ctx(), hook, 0); }
    // The same with the panel's host window shown at width x height (the
    // plate tab's: it then refreshes and draws its plate view in it and
    // declares the menu of the last click on that view).
    template <class Recorder = CommandRecorder>
    Recorder ShownPanel(const char* hook, int32_t width = 640, int32_t height = 480) {
        kestrola::ui::ensureApplication();
        // The host is made by the module's own window layer, which the tab
        // asks whether it is shown.
        const auto library = w.folder / "tree/MODULES/ACQUISITION/PLUGINS/VQMultiWell.so";
        void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(handle, nullptr);
        if (!handle) return Recorder{};
        const auto host = reinterpret_cast<HWND (*)(int32_t, int32_t)>(
            ::dlsym(handle, "VQMultiWellHostWindowForTests"));
        ::dlclose(handle);  // the world keeps the module loaded
        EXPECT_NE(host, nullptr);
        if (!host) return Recorder{};
        m_HostWindow = host;
        kestrola::acquisition_testing::g_nHostWindowForBuilds = host(width, height);
        Recorder built = BuildHook<Recorder>(*w.world, Ctx(), hook, 0);
        kestrola::acquisition_testing::g_nHostWindowForBuilds = 0;
        return built;
    }
    // Any command of CVQManager::Oper, through the object and method the
    // set-up panel's buttons are bound to (taken once: a panel pass has
    // effects of its own).
    const CommandRecorder::Widget* Binding() {
        if (!binding.method) {
            const CommandRecorder panel = Panel("AcqTab");
            if (const auto* any = panel.Find(VQW_KIND_BUTTON, " Unload ")) binding = *any;
        }
        return binding.method ? &binding : nullptr;
    }
    int32_t Oper(int32_t code, int32_t param = 0) {
        const CommandRecorder::Widget* any = Binding();
        if (!any) return -1;
        int32_t result = 0;
        std::thread call([&] { result = any->method(any->object, code, param, Ctx()); });
        call.join();
        return result;
    }
    // The module's dialog as it is now (no buttons: none is up, or it waits).
    Dialog CurrentDialog() {
        Dialog d{"", "", Panel("Dialog")};
        for (const auto& widget : d.recorder.widgets) {
            if (widget.kind == VQW_KIND_DIALOG) d.title = widget.text;
            if (widget.kind == VQW_KIND_SMALL_LABEL) d.text = widget.text;
        }
        return d;
    }
    static std::string Describe(const Dialog& d) {
        std::string text = d.title + "|" + d.text + " [";
        for (const auto& widget : d.recorder.widgets)
            if (widget.kind == VQW_KIND_BUTTON) text += "'" + widget.text + "'";
        return text + "]";
    }
    // A command on a thread of its own while the test answers the module's
    // dialogs: `answer` gets each new question (title, text) and says which
    // button to press (empty: leave it). Returns the command's result.
    // A command that does not end within a minute fails the test; its dialogs
    // are then cancelled, and if it still runs a few seconds later the test
    // program ends (a thread inside the module cannot be left behind).
    // `caller`: the command's own call status (the world's when null).
    int32_t OperAnswering(int32_t code, int32_t param,
                          const std::function<std::string(const Dialog&)>& answer,
                          CVQStatus* caller = nullptr) {
        const CommandRecorder::Widget* any = Binding();
        if (!any) return -1;
        std::atomic<bool> finished{false};
        int32_t result = 0;
        std::thread call([&] {
            result = any->method(any->object, code, param, caller ? caller : Ctx());
            finished = true;
        });
        std::string answered;  // the question last answered, until another shows
        std::string offered;   // the last question asked with its buttons
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!finished) {
            if (std::chrono::steady_clock::now() > limit) {
                ADD_FAILURE() << "the command did not end; last question: " << (asked.empty() ? "" : asked.back())
                              << "; asked as " << offered << "; the dialog now: " << Describe(CurrentDialog());
                Release(finished);
                break;
            }
            const Dialog d = CurrentDialog();
            const bool question = d.Button("  OK  ") || d.Button("Yes") || d.Button("OK");
            if (!question) answered.clear();
            if (question && answered != d.title + "|" + d.text) {
                asked.push_back(d.title + "|" + d.text);
                offered = Describe(d);
                const std::string caption = answer(d);
                if (!caption.empty()) {
                    answered = d.title + "|" + d.text;
                    const CommandRecorder::Widget* b = d.Button(caption);
                    if (b) b->method(b->object, b->p1, b->p2, Ctx());
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        call.join();
        return result;
    }
    // Presses Cancel, No or any button the dialog offers until the command
    // ends; one still running after 5 s ends the test program.
    void Release(const std::atomic<bool>& finished) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!finished && std::chrono::steady_clock::now() < limit) {
            const Dialog d = CurrentDialog();
            const CommandRecorder::Widget* b = d.Button("Cancel");
            if (!b) b = d.Button(" No ");
            for (const auto& widget : d.recorder.widgets)
                if (!b && widget.kind == VQW_KIND_BUTTON) b = &widget;
            if (b) b->method(b->object, b->p1, b->p2, Ctx());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (finished) return;
        std::fprintf(stderr, "the command still runs after its dialog was cancelled: the test program ends\n");
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(1);
    }
    // The status row's state text of the plate tab.
    std::string StatusText() {
        const CommandRecorder tab = Panel("MainTab");
        for (const auto& widget : tab.widgets)
            if (widget.kind == VQW_KIND_LABEL && !widget.text.empty() && widget.text[0] == ' ') return widget.text;
        return {};
    }
    double Position(const char* axis) { return w.Position(axis); }
    void MoveStage(double x, double y) {
        std::thread mover([&] { w.Root().MoveStage("Xabs", x, Ctx(), 0, "Yabs", y, 0, 0); });
        mover.join();
    }

    StateWatch stateWatch;  // before the program: it outlives the program's calls
    kestrola::acquisition_testing::PointDetectorWorld w;
    std::vector<std::string> asked;
    CommandRecorder::Widget binding{};
    HWND (*m_HostWindow)(int32_t, int32_t) = nullptr;  // the shown panels' host, once used
};

}  // namespace multiwell_testing
