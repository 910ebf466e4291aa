#include "sdk/module_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "sdk/tests/recording_root.h"

namespace {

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

}  // namespace
