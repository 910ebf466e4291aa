#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/com/thread_dispatcher.h"

using namespace kestrola::com;

namespace {

TEST(ThreadDispatcherTest, JobsRunInOrderOnTheOwnerOnlyWhenItPumps) {
    auto queue = ThreadDispatcher::current();
    EXPECT_EQ(queue, ThreadDispatcher::current());
    std::vector<int> order;
    std::atomic<int> wakes{0};
    queue->setWakeHandler([&] { ++wakes; });
    std::thread worker([&] {
        EXPECT_FALSE(queue->isOwnerThread());
        for (int i = 0; i < 3; ++i) queue->post([&order, i] { order.push_back(i); });
    });
    worker.join();
    EXPECT_EQ(wakes, 3);
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(queue->pending(), 3u);

    // A job posted while pumping waits for the next pump.
    queue->post([&] { queue->post([&order] { order.push_back(9); }); });
    EXPECT_EQ(queue->pump(), 4u);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(queue->pump(), 1u);
    EXPECT_EQ(order.back(), 9);
    queue->setWakeHandler(nullptr);
}

TEST(ThreadDispatcherTest, ThrowingJobDoesNotLoseTheRestAndEndedThreadsRefusePosts) {
    std::shared_ptr<ThreadDispatcher> ended;
    int ran = 0;
    std::thread owner([&] {
        ended = ThreadDispatcher::current();
        ended->post([] { throw 1; });
        ended->post([&] { ++ran; });
        EXPECT_EQ(ended->waitAndPump(std::chrono::seconds(5)), 2u);
    });
    owner.join();
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(ended->post([&] { ++ran; }));
}

}  // namespace
