#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/os/clock.h"
#include "platform/os/sync.h"
#include "platform/os/testing/scratch_folder.h"

using namespace kestrola::os;
using kestrola::testing::ScratchFolder;

TEST(Clock, DifferencesSurviveTheWrapAround) {
    setTickCountForTests(0xFFFFFFF0u);
    const uint32_t before = tickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    const uint32_t after = tickCount();
    resetTickCountForTests();
    EXPECT_LT(after, before) << "the counter wrapped";
    EXPECT_GE(tickDiff(after, before), 30);
    EXPECT_LT(tickDiff(after, before), 10000);
    EXPECT_LT(tickDiff(before, after), 0);
    EXPECT_EQ(tickDiff(5u, 0xFFFFFFFBu), 10);
}

TEST(Events, ManualResetReleasesEveryWaiterUntilReset) {
    ManualResetEvent event;
    EXPECT_FALSE(event.wait(10));
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            if (event.wait(10000)) ++released;
        });
    }
    event.set();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(released.load(), 3);
    EXPECT_TRUE(event.wait(0));
    event.reset();
    EXPECT_FALSE(event.isSet());
}

TEST(Events, AutoResetReleasesOneWaiterPerSet) {
    AutoResetEvent event(true);
    EXPECT_TRUE(event.wait(0));
    EXPECT_FALSE(event.wait(0)) << "the signal was consumed";
    std::atomic<int> released{0};
    std::thread a([&] { released += event.wait(10000); });
    std::thread b([&] { released += event.wait(10000); });
    event.set();
    while (released.load() < 1) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(released.load(), 1);
    event.set();
    a.join();
    b.join();
    EXPECT_EQ(released.load(), 2);
}

TEST(Locks, RecursiveLockCanBeTakenAgainByItsOwner) {
    RecursiveLock lock;
    RecursiveLockGuard outer(lock);
    EXPECT_TRUE(lock.tryLock());
    lock.unlock();
    bool otherGotIt = true;
    std::thread([&] { otherGotIt = lock.tryLock(); }).join();
    EXPECT_FALSE(otherGotIt);
}

TEST(Locks, SingleInstanceLockExcludesASecondHolder) {
    ScratchFolder dir;
    SingleInstanceLock first, second;
    ASSERT_TRUE(first.acquireIn(dir.path(), "Kestrola6"));
    EXPECT_FALSE(second.acquireIn(dir.path(), "Kestrola6"));
    EXPECT_FALSE(second.acquireIn(dir.path(), "../escape"));
    first.release();
    EXPECT_TRUE(second.acquireIn(dir.path(), "Kestrola6"));
}
