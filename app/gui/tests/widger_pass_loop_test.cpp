// The main loop on the toolkit's event loop: tasks from other threads, the
// wake-up messages with their cap, the hand-off message and quitting.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/gui/widger/loop.h"
#include "app/gui/widger/widger.h"
#include "platform/ui/application.h"

using namespace std::chrono_literals;

namespace {

class LoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        kestrola::ui::ensureApplication();
        ASSERT_EQ(VQWidger(), nullptr);  // plain wake-ups count in the loop itself
        loop = std::make_unique<CVQWidgerLoop>();
    }
    // Waits until something arrives; the messages the handler saw.
    std::vector<VQLoopMessage> WaitOnce(uint32_t timeoutMs = 2000) {
        std::vector<VQLoopMessage> seen;
        loop->Wait(timeoutMs, [&seen](const VQLoopMessage& m) { seen.push_back(m); });
        return seen;
    }
    std::unique_ptr<CVQWidgerLoop> loop;
};

TEST_F(LoopTest, TaskFromAnotherThreadRunsOnThisThread) {
    const auto gui = std::this_thread::get_id();
    std::atomic<bool> ranHere{false};
    std::thread([&] {
        loop->PostTask([&] { ranHere = std::this_thread::get_id() == gui; });
    }).join();
    for (int i = 0; i < 50 && !ranHere; ++i) WaitOnce(100);
    EXPECT_TRUE(ranHere.load());
}

TEST_F(LoopTest, PlainWakeUpsAreCappedAtThreeAndTheHandOffPassesThrough) {
    std::thread([&] {
        for (int i = 0; i < 10; ++i) loop->PostWake();
        loop->PostWake(12345);
    }).join();
    std::vector<VQLoopMessage> seen;
    for (int i = 0; i < 20 && seen.size() < 4; ++i) {
        auto more = WaitOnce(100);
        seen.insert(seen.end(), more.begin(), more.end());
    }
    int plain = 0, handOff = 0;
    for (const auto& m : seen) {
        EXPECT_EQ(m.message, WM_APP);
        if (m.wParam == 0) ++plain;
        if (m.wParam == 12345) ++handOff;
    }
    EXPECT_EQ(plain, 3);
    EXPECT_EQ(handOff, 1);
}

TEST_F(LoopTest, QuitFromAnotherThreadEndsAWaitEarly) {
    std::thread quitter([&] {
        std::this_thread::sleep_for(50ms);
        loop->Quit();
    });
    const auto start = std::chrono::steady_clock::now();
    bool goOn = true;
    for (int i = 0; i < 10 && goOn; ++i) goOn = loop->Wait(5000, nullptr);
    quitter.join();
    EXPECT_FALSE(goOn);
    EXPECT_TRUE(loop->QuitRequested());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
}

}  // namespace
