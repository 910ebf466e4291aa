#pragma once
// One worker thread of the idle work: its queue holds jobs that name the idle
// pass's call context; each job runs the hooks of one name ("Idle" or
// "Background") on the worker, so a hook of that name never runs twice at
// once. Started at first use, counted with the root, ended by the quit word.

#include <atomic>
#include <string>
#include <thread>

#include "sdk/module_utils.h"

class CVQModuleHost;

class CVQHookWorker {
public:
    // hook: the hooks' name; threadName: the worker's name in messages.
    CVQHookWorker(IVQRoot* root, CVQModuleHost& host, std::string hook, std::string threadName);
    ~CVQHookWorker();
    CVQHookWorker(const CVQHookWorker&) = delete;
    CVQHookWorker& operator=(const CVQHookWorker&) = delete;

    // Queues one job for ctx (skipped while two wait) and starts the worker
    // when needed. Nothing is queued from the worker's own thread.
    void Feed(CVQStatus* ctx);
    bool IsWorkerThread() const { return std::this_thread::get_id() == m_WorkerId.load(); }
    bool Started() const { return m_Thread.joinable(); }
    int32_t Pending() const { return m_Queue.NotedSize(); }
    // Waits until the worker has ended (after the quit word); false when it
    // still runs after timeoutMs.
    bool Join(uint32_t timeoutMs);

private:
    void Run(const CVQPar* job);

    IVQRoot* m_pRoot;
    CVQModuleHost& m_Host;
    const std::string m_Hook;
    const std::string m_ThreadName;
    CVQJobQueue m_Queue;
    std::thread m_Thread;
    std::atomic<std::thread::id> m_WorkerId{};
    std::atomic<bool> m_bEnded{false};
};
