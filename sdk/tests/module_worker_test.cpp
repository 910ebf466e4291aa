#include "sdk/module_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "sdk/tests/recording_root.h"

namespace {

using namespace std::chrono_literals;

TEST(ModuleWorker, OneThreadRunsEveryJobAndEndUnregistersIt) {
    CVQRecordingRoot root;
    CVQModuleWorker worker;
    worker.End();  // never started: nothing to end
    std::vector<int32_t> seen;
    std::atomic<bool> onWorker{false};
    auto job = [&](const CVQPar* record, int32_t) {
        seen.push_back(record[0].GetInt());
        onWorker = worker.OnWorkerThread();
    };
    for (int32_t value : {1, 2, 3}) {
        CVQPar record(value);
        ASSERT_TRUE(worker.queue.Push(&record, 1));
        worker.StartOnce(&root, "Worker", nullptr, job);  // a second start does nothing
        worker.queue.WaitEmpty();
    }
    EXPECT_FALSE(worker.OnWorkerThread());
    worker.End();
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_TRUE(onWorker.load());
    int32_t registered = 0;
    for (const auto& call : root.calls)
        if (call.code == VQR_THREAD_COUNT) registered += call.i1;
    EXPECT_EQ(root.calls.front().i1, 1) << "counted once with the root";
    EXPECT_EQ(registered, 0) << "and taken off when it ended";
}

// A gate the test opens; jobs block on it and say when they are inside.
class CVQLatch {
public:
    void Open() {
        std::lock_guard guard(m_Lock);
        m_bOpen = true;
        m_Changed.notify_all();
    }
    // False when the gate was still shut at the deadline.
    bool WaitOpen(std::chrono::milliseconds deadline = 10s) {
        std::unique_lock guard(m_Lock);
        return m_Changed.wait_for(guard, deadline, [this] { return m_bOpen; });
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    bool m_bOpen = false;
};

// A caller as the modules write one: the job's records point into the
// caller's own frame (a result place and a flag), and it waits for the job.
struct CVQStackCaller {
    std::promise<void> returned;
    std::atomic<bool> jobDoneWhenReturned{false};
    std::atomic<int32_t> resultWhenReturned{0};
    std::thread thread;

    void Start(CVQJobQueue& queue, int32_t value) {
        thread = std::thread([this, &queue, value] {
            int32_t result = 0;
            std::atomic<bool> done{false};
            const CVQPar job[3] = {CVQPar(value), CVQPar::ByPointer(VQ_INT, &result),
                                   CVQPar::ByPointer(0, &done)};
            queue.Push(job, 3);
            queue.WaitEmpty();
            jobDoneWhenReturned = done.load();
            resultWhenReturned = result;
            returned.set_value();
        });
    }
};

// The job of these tests: blocks on the gate when asked (value 1), then
// writes the value + 41 into the caller's result and marks it done.
struct CVQGatedJob {
    CVQLatch gate;
    std::promise<void> inside;
    std::vector<int32_t> ran;  // only touched on the worker thread

    VQJobProc Proc() {
        return [this](const CVQPar* record, int32_t n) {
            if (n < 3) return;
            const int32_t value = record[0].GetInt();
            ran.push_back(value);
            if (value == 1) {
                inside.set_value();
                gate.WaitOpen();
            }
            *static_cast<int32_t*>(record[1].m_pValue) = value + 41;
            static_cast<std::atomic<bool>*>(record[2].m_pValue)->store(true);
        };
    }
};

// A stop that comes while the worker runs a caller's job does not end that
// caller's wait before the job is over: the job still writes into the
// caller's frame. Both ways of stopping: the common quit word a registered
// worker is handed, and the queue's own word.
TEST(ModuleWorker, StopWhileAJobRunsWaitsForItsEnd) {
    for (const bool commonWord : {true, false}) {
        SCOPED_TRACE(commonWord ? "common quit word" : "the queue's own stop");
        CVQRecordingRoot root;
        std::atomic<int32_t> quit{0};
        CVQGatedJob job;
        CVQStackCaller caller;
        {
            CVQModuleWorker worker;
            if (commonWord) worker.queue.SetStopWord(&quit);
            worker.StartOnce(&root, "Worker", nullptr, job.Proc());
            caller.Start(worker.queue, 1);
            ASSERT_EQ(job.inside.get_future().wait_for(10s), std::future_status::ready);
            if (commonWord)
                quit |= 1;
            else
                worker.queue.Stop();
            // A wait that ended on the stop would end within one bounded step.
            auto returned = caller.returned.get_future();
            EXPECT_EQ(returned.wait_for(500ms), std::future_status::timeout)
                << "the caller's wait ended while its job was running";
            job.gate.Open();
            EXPECT_EQ(returned.wait_for(10s), std::future_status::ready);
            caller.thread.join();
            worker.End();
        }
        EXPECT_TRUE(caller.jobDoneWhenReturned.load());
        EXPECT_EQ(caller.resultWhenReturned.load(), 42);
    }
}

// A job not begun when the stop comes is dropped when its caller's wait
// ends, which is at once: it never runs later, even when the worker goes on.
TEST(ModuleWorker, StopDropsTheWaitingCallersJobAndEndsItsWaitAtOnce) {
    CVQRecordingRoot root;
    std::atomic<int32_t> quit{0};
    CVQGatedJob job;
    CVQStackCaller running, waiting;
    CVQModuleWorker worker;
    worker.queue.SetStopWord(&quit);
    worker.StartOnce(&root, "Worker", nullptr, job.Proc());
    running.Start(worker.queue, 1);
    ASSERT_EQ(job.inside.get_future().wait_for(10s), std::future_status::ready);
    waiting.Start(worker.queue, 2);
    // The second job is queued behind the running one.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (worker.queue.NotedSize() < 6 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ASSERT_EQ(worker.queue.NotedSize(), 6);
    quit |= 1;
    auto returned = waiting.returned.get_future();
    EXPECT_EQ(returned.wait_for(10s), std::future_status::ready)
        << "a caller whose job is not running is not held by the stop";
    waiting.thread.join();
    EXPECT_FALSE(waiting.jobDoneWhenReturned.load());
    // The worker goes on: the dropped job must not run, a later one does.
    quit = 0;
    job.gate.Open();
    ASSERT_EQ(running.returned.get_future().wait_for(10s), std::future_status::ready);
    running.thread.join();
    EXPECT_EQ(running.resultWhenReturned.load(), 42);
    CVQStackCaller later;
    later.Start(worker.queue, 3);
    ASSERT_EQ(later.returned.get_future().wait_for(10s), std::future_status::ready);
    later.thread.join();
    EXPECT_EQ(later.resultWhenReturned.load(), 44);
    worker.End();
    EXPECT_EQ(job.ran, (std::vector<int32_t>{1, 3}));
}

// A worker that has copied a job out and then sees the stop leaves without
// running it; the job's caller waits until the worker has let it go, and the
// job is not run afterwards.
TEST(ModuleWorker, AJobCopiedOutIsWaitedForUntilTheWorkerLetsItGo) {
    std::atomic<int32_t> quit{0};
    CVQJobQueue queue;
    queue.SetStopWord(&quit);
    CVQStackCaller caller;
    caller.Start(queue, 1);
    std::vector<CVQPar> read;
    ASSERT_TRUE(queue.WaitAndRead(read));  // the worker's side, done here
    quit |= 1;
    auto returned = caller.returned.get_future();
    EXPECT_EQ(returned.wait_for(500ms), std::future_status::timeout)
        << "the caller's wait ended while its job was copied out";
    queue.Release();
    EXPECT_EQ(returned.wait_for(10s), std::future_status::ready);
    caller.thread.join();
    EXPECT_FALSE(caller.jobDoneWhenReturned.load());
    EXPECT_EQ(queue.NotedSize(), 0) << "the caller's job was dropped";
}

}  // namespace
