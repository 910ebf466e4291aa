// Live video, snapshots and the camera (Video): live video is a long
// request to the sequencer on the control's own thread "RunVideo", ended
// through the video module.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "automation/automation_ctrl.h"
#include "automation/host_bridge.h"
#include "automation/job_thread.h"
#include "platform/com/com_ptr.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_motor_codes.h"
#include "sdk/vq_par.h"

namespace VQAUTOMATIONLib {

using namespace kestrola::com;

namespace {

// State shared by the scripts' threads and the one video thread. The lock guards the job list and
// the hand-over of control, root and status, while the atomics can be read without it.
struct VideoThread {
    std::mutex lock;
    std::condition_variable wake;
    // The front job stays in the list while it runs and is removed afterwards, so an empty list
    // means that nothing is waiting or running.
    std::vector<int32_t> jobs;
    bool running = false;
    ComPtr<CVQAutomationCtrl> control;
    IVQRoot* root = nullptr;
    CVQStatus status;
    std::atomic<int32_t> busy{0};
    std::atomic<int32_t>* quitWord = nullptr;
    std::atomic<bool> end{false};
    std::thread thread;
};

// Created at the first use and never deleted, so a thread still running at process exit does not
// lose its lock and list to static destruction.
VideoThread& State() {
    static VideoThread* state = new VideoThread;
    return *state;
}

void StopVideoModule(IVQRoot* root, CVQStatus* status) {
    CVQParList params("Mode", CVQPar(2));
    root->CallModule("VQVideo", "Run", &params, status, 0);
}

}  // namespace

void RunVideoJobs() {
    VideoThread& s = State();
    for (;;) {
        ComPtr<CVQAutomationCtrl> control;
        int32_t value = 0;
        {
            std::unique_lock guard(s.lock);
            // The bit behind quitWord can change without a notify, which is why the wait below
            // ends every 100 ms and looks again.
            auto quit = [&] { return s.end.load() || (s.quitWord && (s.quitWord->load() & 1)); };
            while (s.jobs.empty() && !quit()) s.wake.wait_for(guard, std::chrono::milliseconds(100));
            if (quit()) break;
            // Taken under the lock as a reference of its own, so the instance lives through the
            // job even if another call replaces the shared one. The lock is then dropped, since
            // the job can last long and Video must be able to queue meanwhile.
            control = s.control;
            value = s.jobs.front();
        }
        if (control) {
            // An exception leaving a thread's function would end the whole process, so it is
            // reported here and the loop goes on to the next job.
            try {
                control->RunVideoJob(value);
            } catch (...) {
                if (s.root) s.root->ShowMessage("RunVideo", &s.status, "Exception", MB_OK, 0, 0, 0, 0);
            }
        }
        std::lock_guard guard(s.lock);
        if (!s.jobs.empty()) s.jobs.erase(s.jobs.begin());
    }
    // Reached with the lock released, because the break left the scope of its guard.
    FinishJobThread(s);
}

void CVQAutomationCtrl::RunVideoJob(int32_t value) {
    VideoThread& s = State();
    s.busy.store(1);
    // The sequencer writes the video item's ID into the control's state, so
    // that mode 2 answers it while the live video runs, also to a later
    // script's instance joined to that state. The thread's reference to
    // this instance keeps the state alive.
    CVQParList params("Mode", CVQPar(value | 4), "DataID",
                      CVQPar::ByPointer(VQ_INT, &SharedState().videoDataID));
    CVQStatus status;
    {
        // Mode 0 may overwrite the shared status at any time, so the long request works on a copy
        // taken under the lock.
        std::lock_guard guard(s.lock);
        status = s.status;
    }
    if (s.root) s.root->CallModule("VQAcquisition", "Video", &params, &status, 0);
    s.busy.store(0);
}

void EndVideoThreadForTests() { EndJobThread(State()); }

// Modes 0, 1 and 3 and the stage modes end in the check for a script stop. Modes 2 and 4 only
// answer a question and return directly.
HRESULT CVQAutomationCtrl::Video(int32_t Mode, int32_t* result) {
    *result = 0;
    if (!EnsureRoot()) return S_OK;
    IVQRoot* root = nullptr;
    CVQStatus* status = nullptr;
    if (!Binding(&root, &status)) return S_OK;
    VideoThread& s = State();
    switch (Mode) {
        case 0: {
            RequestEmbeddedAreaType(20);
            SetVideoDataID(0);
            // An earlier live video is ended first, and the loop below polls every 100 ms until
            // the root's state no longer shows bit 0x20. Only then is the new job queued.
            StopVideoModule(root, status);
            kestrola::os::Clock& clock = VQProcessClock(root, status);
            uint32_t state = 0;
            for (;;) {
                root->RootCall(VQR_STATE_FLAGS, status, 0, 0, &state, nullptr, nullptr, nullptr);
                if (!(state & 0x20)) break;
                clock.sleepFor(std::chrono::milliseconds(100));
            }
            clock.sleepFor(std::chrono::milliseconds(3000));  // the earlier video's stop settles
            bool start = false;
            {
                std::lock_guard guard(s.lock);
                s.status = *status;
                s.root = root;
                s.control = ComPtr<CVQAutomationCtrl>(this);
                // A call made on the video thread itself renews the shared values but queues
                // nothing.
                if (s.thread.get_id() != std::this_thread::get_id()) s.jobs.push_back(4);
                // Decided under the lock, so two calls at the same time cannot both start a
                // thread. The start itself follows once the lock is free, as the new thread needs
                // it at once.
                if (!s.running) {
                    s.running = true;
                    start = true;
                }
            }
            if (start) StartJobThread(s, root, status, RunVideoJobs);
            s.wake.notify_all();
            break;
        }
        case 1:
            // Busy covers just the request to the sequencer. After asking for the stop, the call
            // waits until the video thread has come back from it, and with nothing running it
            // returns at once.
            if (s.busy.load() == 1) {
                StopVideoModule(root, status);
                while (s.busy.load() == 1) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            break;
        case 2: {
            // The remembered item may have been deleted since, so its ID is answered only while
            // the data still exists, otherwise 0.
            const int32_t id = VideoDataID();
            *result = id > 0 && CurrentData()["Datas"][id].Exists() ? id : 0;
            return S_OK;
        }
        case 3: {
            // The request runs on the caller's thread, so a local can receive the ID, unlike in
            // the live job. The ID is not returned here: the result stays 0 and mode 2 answers it
            // afterwards.
            int32_t id = 0;
            SetVideoDataID(0);
            CVQParList params("Mode", CVQPar(1), "DataID", CVQPar::ByPointer(VQ_INT, &id));
            root->CallModule("VQAcquisition", "Video", &params, status, 0);
            SetVideoDataID(id);
            break;
        }
        case 4:
            *result = static_cast<int32_t>(
                root->MoveMotor("Camera", status, VQMF_VISIBLE_ENTRY, nullptr, nullptr));
            return S_OK;
        default:
            // The stage entry is the mode less 10, so 11 selects 1. Modes 5 to 10 and negative
            // ones move nothing.
            if (Mode > 10)
                root->MoveStage("Camera", Mode - 10, status, VQMF_VISIBLE_ENTRY, nullptr, 0, 0, 0);
            break;
    }
    CheckScriptStop(status);
    return S_OK;
}

}  // namespace VQAUTOMATIONLib
