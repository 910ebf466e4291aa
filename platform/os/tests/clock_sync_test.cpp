#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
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

using namespace std::chrono_literals;

// Waits as long as a duration holds, one after another, end at the clock's
// last instant instead of running its time past its range.
TEST(Clock, AWaitPastTheClocksRangeEndsAtItsLastInstant) {
    TestClock clock;
    for (int i = 0; i < 12; ++i) EXPECT_TRUE(clock.sleepFor(std::chrono::milliseconds(1'000'000'000'000)));
    EXPECT_GE(clock.now(), TestClock::time_point::max() - std::chrono::milliseconds(1));
    EXPECT_TRUE(clock.sleepFor(std::chrono::milliseconds::max()));
    EXPECT_GE(clock.now(), TestClock::time_point::max() - std::chrono::milliseconds(1));
}

TEST(Clock, TheTestClockMovesAtOnceAndStopsAtACancel) {
    TestClock clock;
    const auto start = clock.now();
    const auto realStart = std::chrono::steady_clock::now();
    EXPECT_TRUE(clock.sleepFor(180s));
    EXPECT_EQ(clock.now() - start, 180s);
    clock.advance(5s);
    EXPECT_EQ(clock.elapsed(), 185s);

    std::atomic<bool> cancel{true};
    EXPECT_FALSE(clock.sleepFor(25s, &cancel));
    EXPECT_EQ(clock.elapsed(), 185s) << "a cancelled sleep does not move the clock";

    // A condition that never comes true: the wait runs to its deadline at once.
    std::mutex lock;
    std::condition_variable wake;
    std::unique_lock held(lock);
    EXPECT_FALSE(clock.waitUntil(held, wake, clock.now() + 10s, [] { return false; }));
    EXPECT_TRUE(clock.waitUntil(held, wake, clock.now() + 10s, [] { return true; }));
    EXPECT_EQ(clock.elapsed(), 195s);
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, 5s);
}

TEST(Clock, AScaledSteadyClockRunsFasterThanRealTime) {
    SteadyClock fast(1000.0);
    const auto start = fast.now();
    const auto realStart = std::chrono::steady_clock::now();
    EXPECT_TRUE(fast.sleepFor(2s));
    EXPECT_GE(fast.now() - start, 2s);
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, 1s);
}

TEST(Clock, AnInterruptEndsACancelledSleepAtOnce) {
    SteadyClock steady;
    std::atomic<bool> cancel{false};
    std::atomic<bool> result{true};
    std::thread sleeper([&] { result = steady.sleepFor(std::chrono::hours(1), &cancel); });
    // Repeated until the sleeper has seen it: it may not be asleep yet.
    std::atomic<bool> ended{false};
    std::thread waker([&] {
        std::this_thread::sleep_for(1ms);
        cancel = true;
        while (!ended.load()) {
            steady.interrupt();
            std::this_thread::sleep_for(1ms);
        }
    });
    sleeper.join();
    ended = true;
    waker.join();
    EXPECT_FALSE(result.load());
}

TEST(Clock, TheInstalledClockServesEveryCaller) {
    TestClock test;
    installClockForTests(&test);
    EXPECT_TRUE(currentClock().sleepFor(60s));
    installClockForTests(nullptr);
    EXPECT_EQ(test.elapsed(), 60s);
    EXPECT_NE(&currentClock(), static_cast<Clock*>(&test));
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
