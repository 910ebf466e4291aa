/*
 * Two instances in one process stand in for two running programs, sharing a lock and a socket in a
 * temporary folder. One acquires the name with a receiver, another hands a file name over, and the
 * receiver stores it under a mutex. Received polls for that result, since it may arrive after
 * HandOff has returned.
 */
#include "app/core/single_instance.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test runs going on at the same time out of each other's folder.
        folder = fs::temp_directory_path() / ("kestrola-single-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        first.SetFolder(folder);
        second.SetFolder(folder);
    }
    void TearDown() override {
        // Released here and not left to the destructors: the mutex and the string the receiver
        // uses are declared later, so they are destroyed before the instances.
        first.Release();
        second.Release();
        fs::remove_all(folder);
    }
    std::u16string Received() {
        // Waits at most about 400 * 5 ms = 2 s, then returns an empty string, so a lost hand-off
        // fails the comparison instead of hanging.
        for (int i = 0; i < 400; ++i) {
            {
                std::lock_guard guard(lock);
                if (!received.empty()) return received;
            }
            std::this_thread::sleep_for(5ms);
        }
        return {};
    }
    CVQSingleInstance::Receiver Into() {
        return [this](std::u16string file) {
            std::lock_guard guard(lock);
            received = std::move(file);
        };
    }

    fs::path folder;
    CVQSingleInstance first, second;
    std::mutex lock;
    std::u16string received;
};

TEST_F(SingleInstanceTest, SecondInstanceHandsItsFileToTheFirst) {
    ASSERT_TRUE(first.Acquire("Kestrola6", Into()));
    EXPECT_FALSE(second.Acquire("Kestrola6", nullptr));
    EXPECT_TRUE(second.HandOff("Kestrola6", u"/data/\u00b5-map.k6i"));
    EXPECT_EQ(Received(), u"/data/\u00b5-map.k6i");
}

TEST_F(SingleInstanceTest, ReleasedLockLetsTheNextInstanceRunAndStaleSocketIsReplaced) {
    ASSERT_TRUE(first.Acquire("Kestrola6", nullptr));
    first.Release();
    EXPECT_FALSE(second.HandOff("Kestrola6", u"x"));  // nobody listens any more
    ASSERT_TRUE(second.Acquire("Kestrola6", Into()));
    CVQSingleInstance third;
    third.SetFolder(folder);
    EXPECT_TRUE(third.HandOff("Kestrola6", u"y"));
    EXPECT_EQ(Received(), u"y");
}

TEST_F(SingleInstanceTest, NameCutShortIsNotTaken) {
    ASSERT_TRUE(first.Acquire("Kestrola6", Into()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (folder / "Kestrola6.socket").string();
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // A little-endian length of 10 followed by just two bytes, after which the connection closes.
    const char partial[] = {10, 0, 0, 0, 'a', 'b'};
    ASSERT_EQ(::send(fd, partial, sizeof partial, 0), ssize_t(sizeof partial));
    ::close(fd);
    // Shows that the listener still serves the next caller after the broken one.
    EXPECT_TRUE(second.HandOff("Kestrola6", u"whole"));
    EXPECT_EQ(Received(), u"whole");
}

}  // namespace
