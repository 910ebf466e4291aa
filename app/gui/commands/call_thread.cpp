#include "app/gui/commands/call_thread.h"

#include <vector>

CVQCallThread::CVQCallThread(const char* name, IVQRoot* root, Wrapper wrapper)
    : m_Name(name), m_pRoot(root), m_Wrapper(std::move(wrapper)) {}

CVQCallThread::~CVQCallThread() {
    Shutdown();
}

bool CVQCallThread::IsCurrent() const {
    return m_bStarted.load() && m_Id.load() == std::this_thread::get_id();
}

bool CVQCallThread::Submit(const VQCommandJob& job) {
    if (IsCurrent()) return false;  // a call thread never queues to itself
    CVQPar records[VQCommandJob::kRecords];
    job.ToRecords(records);
    m_Queue.Push(records, VQCommandJob::kRecords);
    Start();
    return true;
}

void CVQCallThread::Start() {
    std::lock_guard<std::mutex> hold(m_StartLock);
    if (m_bStarted.load()) return;
    // Counted before it runs, so that shutdown waits for it; the queue then
    // stops on the application's quit word.
    VQRegisterWorker(m_pRoot, m_Queue, nullptr);
    m_Thread = std::thread([this] { Loop(); });
    m_Id = m_Thread.get_id();
    m_bStarted = true;
}

void CVQCallThread::Loop() {
    {
        // Wait until Start has published the thread identifier, so that the
        // first job already knows it runs on this thread.
        std::lock_guard<std::mutex> hold(m_StartLock);
    }
    VQRunWorkerLoop(m_Queue, m_Name.c_str(), m_pRoot, nullptr,
                    [this](const CVQPar* records, int32_t count) {
                        VQCommandJob job;
                        if (VQCommandJob::FromRecords(records, count, job)) m_Wrapper(job);
                    });
}

void CVQCallThread::Shutdown() {
    std::lock_guard<std::mutex> hold(m_StartLock);
    if (!m_Thread.joinable()) return;
    if (m_Thread.get_id() == std::this_thread::get_id()) {
        m_Thread.detach();
        return;
    }
    if (!m_Queue.IsStopped()) {
        m_Queue.SetStopWord(nullptr);  // back to the queue's own word
        m_Queue.StopWord()->fetch_or(1);
    }
    m_Thread.join();
}
