/*
 * StartOnce gives the queue a single thread and End stops it; the started flag is never cleared,
 * so an ended worker cannot be started again.
 */
#include "sdk/module_worker.h"

#include <chrono>
#include <utility>

void CVQModuleWorker::StartOnce(IVQRoot* root, const char* threadName, CVQStatus* ctx,
                                VQJobProc job) {
    bool expected = false;
    if (!m_bStarted.compare_exchange_strong(expected, true)) return;
    VQRegisterWorker(root, queue, ctx);
    // threadName is captured as a pointer, so its text must outlive the thread.
    m_Thread = std::thread([this, root, threadName, job = std::move(job)] {
        m_Id = std::this_thread::get_id();
        VQRunWorkerLoop(queue, threadName, root, nullptr, job);
        m_bEnded = true;
    });
}

void CVQModuleWorker::End() {
    if (!m_Thread.joinable()) return;
    queue.Stop();
    // 400 waits of 5 ms make the two-second bound.
    for (int32_t i = 0; i < 400 && !m_bEnded.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (m_bEnded.load())
        m_Thread.join();
    else
        m_Thread.detach();
}
