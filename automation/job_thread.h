// The automation control's job threads (background acquisitions, live video)
// keep their shared state in one struct each; tests end them through here.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "sdk/vq_codes.h"
#include "sdk/vq_root.h"

namespace VQAUTOMATIONLib {

// Starts the job thread once the first job of a run is queued: the program
// counts it (so shutdown waits for it) and hands over its quit word; the
// ended thread of an earlier run is let go.
template <class JobState>
void StartJobThread(JobState& s, IVQRoot* root, CVQStatus* status, void (*run)()) {
    std::atomic<int32_t>* quit = nullptr;
    root->RootCall(VQR_THREAD_COUNT, status, 1, 0, &quit, nullptr, nullptr, nullptr);
    std::lock_guard guard(s.lock);
    s.quitWord = quit;
    if (s.thread.joinable()) s.thread.detach();
    s.thread = std::thread(run);
}

// The job thread's own last step: marks the run over, lets go of the control
// and tells the program one thread fewer runs.
template <class JobState>
void FinishJobThread(JobState& s) {
    IVQRoot* root = nullptr;
    {
        std::lock_guard guard(s.lock);
        s.running = false;
        s.control.reset();
        root = s.root;
    }
    if (root) root->RootCall(VQR_THREAD_COUNT, nullptr, -1, 0, nullptr, nullptr, nullptr, nullptr);
}

// Wakes the thread with its end word set, joins it, and puts the shared state
// back to how a fresh program has it, so the next test starts clean.
template <class JobState>
void EndJobThread(JobState& s) {
    s.end.store(true);
    s.wake.notify_all();
    std::thread thread;
    {
        std::lock_guard guard(s.lock);
        thread.swap(s.thread);
    }
    if (thread.joinable()) thread.join();
    std::lock_guard guard(s.lock);
    s.end.store(false);
    s.jobs = {};
    s.running = false;
    s.control.reset();
    s.root = nullptr;
}

}  // namespace VQAUTOMATIONLib
