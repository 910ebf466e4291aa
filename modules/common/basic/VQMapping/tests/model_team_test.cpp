// The models' thread team: every item of a step runs once, errors come
// back to the caller, a step inside a step stays on its thread, and the
// team's threads take no processor time while the caller works alone.

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <ctime>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "modules/common/basic/VQMapping/model_team.h"

namespace {

double CpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

TEST(ModelTeam, EveryItemOfAStepRunsOnceOnAtMostTeamThreads) {
    for (const int32_t team : {1, 2, 3, 8, 5, 2, 64}) {
        SCOPED_TRACE(team);
        std::vector<std::atomic<int32_t>> runs(team);
        std::mutex lock;
        std::set<std::thread::id> threads;
        CVQTeam::Run(team, [&](int32_t k, int32_t size) {
            EXPECT_EQ(size, team);
            ++runs[k];
            std::lock_guard held(lock);
            threads.insert(std::this_thread::get_id());
        });
        for (int32_t k = 0; k < team; ++k) EXPECT_EQ(runs[k].load(), 1) << k;
        EXPECT_GE(threads.size(), 1u);
        EXPECT_LE(threads.size(), static_cast<size_t>(team));
    }
}

TEST(ModelTeam, StretchesCoverTheItemsInOrderWithoutGaps) {
    for (const int32_t count : {0, 1, 5, 7, 100, 10001}) {
        for (const int32_t team : {1, 2, 3, 6, 8, 64}) {
            int32_t next = 0;
            for (int32_t k = 0; k < team; ++k) {
                const CVQTeam::Stretch part = CVQTeam::StretchOf(count, k, team);
                EXPECT_EQ(part.from, next) << count << " items, " << team << " threads, " << k;
                EXPECT_GE(part.to - part.from, count / team);
                EXPECT_LE(part.to - part.from, count / team + 1);
                next = part.to;
            }
            EXPECT_EQ(next, count) << count << " items, " << team << " threads";
        }
    }
}

TEST(ModelTeam, AnErrorOfAnyThreadReachesTheCallerAfterAllHaveFinished) {
    for (const int32_t failing : {0, 2}) {
        std::atomic<int32_t> finished{0};
        EXPECT_THROW(CVQTeam::Run(4,
                                  [&](int32_t k, int32_t) {
                                      if (k == failing) throw std::runtime_error("failed");
                                      ++finished;
                                  }),
                     std::runtime_error);
        EXPECT_EQ(finished.load(), 3);
    }
    // The team is whole afterwards.
    std::atomic<int32_t> runs{0};
    CVQTeam::Run(4, [&](int32_t, int32_t) { ++runs; });
    EXPECT_EQ(runs.load(), 4);
}

TEST(ModelTeam, AStepInsideAStepRunsOnTheCallingThread) {
    std::atomic<int32_t> inner{0}, elsewhere{0};
    CVQTeam::Run(3, [&](int32_t, int32_t) {
        const std::thread::id self = std::this_thread::get_id();
        CVQTeam::Run(4, [&](int32_t, int32_t) {
            ++inner;
            if (std::this_thread::get_id() != self) ++elsewhere;
        });
    });
    EXPECT_EQ(inner.load(), 12);
    EXPECT_EQ(elsewhere.load(), 0);
}

TEST(ModelTeam, TheTeamTakesNoProcessorTimeWhileTheCallerWorksAlone) {
    CVQTeam::Run(6, [](int32_t, int32_t) {});
    // Work alone on this thread for a while; the process's time beyond this
    // thread's is what the waiting team used meanwhile.
    const double process = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double own = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    volatile double sink = 0.0;
    while (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - own < 0.2)
        for (int i = 0; i < 10000; ++i) sink = sink + i * 0.5;
    const double others = (CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process) -
                          (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - own);
    // Five spinning threads would have used about a second.
    EXPECT_LT(others, 0.05);
}

TEST(ModelTeam, TheSizeIsTheCoresTheProcessMayRunOnUnlessSet) {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    CVQTeam::SetSize(0);
    EXPECT_EQ(CVQTeam::Size(), CPU_COUNT(&set));
    CVQTeam::SetSize(3);
    EXPECT_EQ(CVQTeam::Size(), 3);
    CVQTeam::SetSize(0);
    EXPECT_EQ(CVQTeam::Size(), CPU_COUNT(&set));
}

}  // namespace
