#pragma once
// A module's worker thread over its job queue: started by the first job,
// counted with the root and run by the common worker loop; ended alone, with
// a bound, by End() or when the module is unloaded.

#include <atomic>
#include <thread>

#include "sdk/module_utils.h"

class CVQModuleWorker {
public:
    CVQModuleWorker() = default;
    CVQModuleWorker(const CVQModuleWorker&) = delete;
    CVQModuleWorker& operator=(const CVQModuleWorker&) = delete;
    // A module unloaded without its "Close" still ends its worker.
    ~CVQModuleWorker() { End(); }

    // True on the worker's own thread, where a job queued and waited for
    // would wait for itself.
    bool OnWorkerThread() const {
        return m_bStarted.load() && m_Id.load() == std::this_thread::get_id();
    }
    // Starts the thread at the first call (later calls do nothing): the
    // worker is registered with the root and runs `job` for each job of the
    // queue on a thread named `threadName`.
    void StartOnce(IVQRoot* root, const char* threadName, CVQStatus* ctx, VQJobProc job);
    // Ends this worker alone, whatever stop word it was given; when it is
    // still inside a job after two seconds it is let go.
    void End();

    CVQJobQueue queue;

private:
    std::atomic<std::thread::id> m_Id{};
    std::atomic<bool> m_bStarted{false};
    std::atomic<bool> m_bEnded{false};
    std::thread m_Thread;
};
