// The automation control's job threads (background acquisitions, live video)
// keep their shared state in one struct each; tests end them through here.
#pragma once

#include <mutex>
#include <thread>

namespace VQAUTOMATIONLib {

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
