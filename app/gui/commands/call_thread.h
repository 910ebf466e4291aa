#pragma once
// One call thread with its job queue, both made with the first command for
// the thread and kept until the application's quit word is raised. Jobs are
// command jobs; the thread hands each one to its wrapper. A job that throws
// is shown in an "Exception" box with the thread's name and the thread goes on.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/gui/commands/command_job.h"
#include "sdk/module_utils.h"
#include "sdk/vq_root.h"

class CVQCallThread {
public:
    using Wrapper = std::function<void(const VQCommandJob& job)>;

    CVQCallThread(const char* name, IVQRoot* root, Wrapper wrapper);
    ~CVQCallThread();
    CVQCallThread(const CVQCallThread&) = delete;
    CVQCallThread& operator=(const CVQCallThread&) = delete;

    // Queues the job, making queue and thread on first use. False when the
    // job was dropped because it was issued on this very thread.
    bool Submit(const VQCommandJob& job);
    // True on this call thread.
    bool IsCurrent() const;
    bool IsStarted() const { return m_bStarted.load(); }
    const std::string& Name() const { return m_Name; }
    // Ends the thread without touching the shared quit word and waits for it.
    void Shutdown();

private:
    void Start();
    void Loop();

    const std::string m_Name;
    IVQRoot* const m_pRoot;
    const Wrapper m_Wrapper;
    std::mutex m_StartLock;
    CVQJobQueue m_Queue;
    std::thread m_Thread;
    std::atomic<bool> m_bStarted{false};
    std::atomic<std::thread::id> m_Id{};
};
