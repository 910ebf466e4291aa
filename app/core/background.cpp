#include "app/core/background.h"

#include <chrono>

#include "app/core/modules/module_host.h"
#include "app/core/worker_pool.h"
#include "platform/os/clock.h"

CVQHookWorker::CVQHookWorker(IVQRoot* root, CVQModuleHost& host, std::string hook,
                             std::string threadName)
    : m_pRoot(root), m_Host(host), m_Hook(std::move(hook)), m_ThreadName(std::move(threadName)) {
    m_Queue.m_pOwner = this;
}

CVQHookWorker::~CVQHookWorker() {
    if (!m_Thread.joinable()) return;
    if (m_bEnded)
        m_Thread.join();
    else
        m_Thread.detach();  // still inside a hook: left to the process
}

void CVQHookWorker::Feed(CVQStatus* ctx) {
    if (IsWorkerThread()) return;
    CVQPar job(static_cast<void*>(ctx));
    m_Queue.Push(&job, 1, CVQJobQueue::kSkipWhenTwoWaiting);
    if (m_Thread.joinable()) return;
    VQRegisterWorker(m_pRoot, m_Queue, ctx);
    m_Thread = std::thread([this] {
        m_WorkerId = std::this_thread::get_id();
        VQSetThreadName(m_ThreadName.c_str());
        VQRunWorkerLoop(m_Queue, m_ThreadName.c_str(), m_pRoot, nullptr,
                        [this](const CVQPar* records, int32_t) { Run(records); });
        m_bEnded = true;
    });
}

void CVQHookWorker::Run(const CVQPar* job) {
    m_WorkerId = std::this_thread::get_id();
    auto* ctx = static_cast<CVQStatus*>(job[0].m_pValue);
    m_Host.CallHooks(m_Hook.c_str(), 0, 0, ctx, 0, 0, 0);
}

bool CVQHookWorker::Join(uint32_t timeoutMs) {
    if (!m_Thread.joinable()) return true;
    const uint32_t start = kestrola::os::tickCount();
    while (!m_bEnded) {
        if (kestrola::os::tickDiff(kestrola::os::tickCount(), start) >
            static_cast<int32_t>(timeoutMs))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_Thread.join();
    return true;
}
