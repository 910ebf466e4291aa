#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>

#include "hardware/testing/ccd/ccd_persona.h"
#include "hardware/testing/mono/motor_board_persona.h"
#include "hardware/testing/ordavex/ordavex_persona.h"

using kestrola::hw::testing::AshfrondPersona;
using kestrola::hw::testing::CcdPersona;
using kestrola::hw::testing::OrdavexPersona;

namespace {

// The line's side of a persona: bytes written here reach the persona.
class Line {
public:
    explicit Line(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    ~Line() {
        if (fd_ >= 0) ::close(fd_);
    }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;
    bool ok() const { return fd_ >= 0; }
    void send(const std::string& bytes) const {
        ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

private:
    int fd_;
};

// The wait of every persona: a waiter already asleep wakes when the command
// is noted; a command that never comes makes the wait give up at its bound
// (short here, so the test does not stand still), and so does one that came
// but is not the latest where the latest is awaited.
struct Case {
    const char* name;
    std::function<void()> run;
};

// A bound that only a hang reaches.
constexpr int kHang = 10000;
// The bound for a command that never comes.
constexpr int kNever = 20;

}  // namespace

TEST(PersonaWait, WakesOnTheAwaitedCommandAndGivesUpOnOneThatNeverComes) {
    const Case cases[] = {
        {"motor board",
         [] {
             AshfrondPersona persona;
             Line line(persona.devicePath());
             ASSERT_TRUE(line.ok());
             auto waiter = std::async(std::launch::async, [&] { return persona.waitForCommand("y", kHang); });
             line.send("y");
             EXPECT_TRUE(waiter.get());
             line.send("E");
             EXPECT_TRUE(persona.waitForLastCommand("E", kHang));
             EXPECT_FALSE(persona.waitForLastCommand("y", kNever));
             EXPECT_FALSE(persona.waitForCommand("K", kNever));
         }},
        {"ccd",
         [] {
             CcdPersona persona;
             Line line(persona.devicePath());
             ASSERT_TRUE(line.ok());
             auto waiter = std::async(std::launch::async, [&] { return persona.waitForCommand("z", kHang); });
             line.send("z");
             EXPECT_TRUE(waiter.get());
             EXPECT_FALSE(persona.waitForCommand("Z427", kNever));
         }},
        {"acquisition controller",
         [] {
             OrdavexPersona persona;
             Line line(persona.devicePath());
             ASSERT_TRUE(line.ok());
             auto waiter = std::async(std::launch::async, [&] { return persona.waitForCommand("<F8>", kHang); });
             line.send("\xF8");
             EXPECT_TRUE(waiter.get());
             EXPECT_FALSE(persona.waitForCommand("O2000", kNever));
             // A count: the second poll wakes the waiter, the first does not;
             // the waiter's own condition ends the wait at wake().
             auto second = std::async(std::launch::async, [&] { return persona.waitForCount("Q", 2, kHang); });
             line.send("Q");
             ASSERT_TRUE(persona.waitForCount("Q", 1, kHang));
             EXPECT_NE(second.wait_for(std::chrono::seconds(0)), std::future_status::ready);
             line.send("Q");
             EXPECT_TRUE(second.get());
             EXPECT_EQ(persona.count("Q"), 2u);
             EXPECT_FALSE(persona.waitForCount("Q", 3, kNever));
             std::atomic<bool> stop{false};
             auto stopped = std::async(std::launch::async, [&] {
                 return persona.waitForCount("Q", 3, kHang, [&] { return stop.load(); });
             });
             stop = true;
             persona.wake();
             EXPECT_TRUE(stopped.get());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
    }
}
