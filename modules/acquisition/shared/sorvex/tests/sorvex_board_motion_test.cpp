// The microscope drivers' motor level over the board persona: the watchdog's
// limits, the end of a wait the watchdog reported, the two forms of the
// reference run and the compact microscope's long "Spectro" moves.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "hardware/testing/serial_instrument.h"
#include "hardware/testing/sorvex/sorvex_persona.h"
#include "modules/acquisition/shared/sorvex/sorvex_board_motion.h"
#include "platform/os/clock.h"
#include "sdk/name_key.h"

using kestrola::hw::testing::SorvexPersona;

namespace {

int32_t Key(const char* name) {
    return static_cast<int32_t>(GetHash(name));
}

class SorvexBoardMotionTest : public ::testing::Test {
protected:
    SorvexBoardMotionTest() {
        kestrola::os::installClockForTests(&clock);
        for (int port = 1; port <= 9; ++port)
            kestrola::hw::testing::mapSerialPort(port, port == 3 ? board.devicePath() : "/nonexistent/tty");
        link.m_nLastGoodPort = 6;
        link.SetOptions({1, 20});
    }
    ~SorvexBoardMotionTest() override { kestrola::os::installClockForTests(nullptr); }

    // Little-endian 16-bit field of a frame.
    static int32_t Field16(const std::string& f, size_t at) {
        return static_cast<uint8_t>(f[at]) | (static_cast<uint8_t>(f[at + 1]) << 8);
    }

    kestrola::os::TestClock clock;
    SorvexPersona board;
    CVQSorvex link;
    VQSorvexWatchdog watchdog;
    CVQSorvexBoardMotion motion{Key("VQQuintar"), watchdog};
};

TEST_F(SorvexBoardMotionTest, TheWatchdogReportsAMoveThatOutlastsItsMotorsLimit) {
    struct Case {
        const char* motor;
        int32_t type;
        bool positionChanges;
        int32_t seconds;
    } cases[] = {
        {"Slit", 1, false, 61}, {"Spectro", 0, false, 20}, {"Pol1", 0, false, 25},
        {"Filter", 0, true, 20},  // other motors: a changing position does not keep it alive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.motor);
        motion.CheckElectronics(link, -1, 0, c.type, nullptr);
        int32_t second = 0;
        for (; second < 200 && !watchdog.expired; ++second) {
            motion.CheckElectronics(link, Key(c.motor), c.positionChanges ? second : 7, c.type, nullptr);
            clock.advance(std::chrono::seconds(1));
        }
        EXPECT_EQ(second, c.seconds + 2) << "reported at the first check past the limit";
    }
    // A "Slit" whose position changes keeps its watchdog alive.
    motion.CheckElectronics(link, -1, 0, 1, nullptr);
    for (int32_t second = 0; second < 120; ++second) {
        motion.CheckElectronics(link, Key("Slit"), second, 1, nullptr);
        clock.advance(std::chrono::seconds(1));
    }
    EXPECT_FALSE(watchdog.expired);
}

TEST_F(SorvexBoardMotionTest, AWaitTheWatchdogReportedEndsAtTenTimesTheLimitWithTheStopOrder) {
    board.SetMotor(5, 1, 300);
    board.SetStuck(5, true);
    ASSERT_EQ(link.OpenBoard(), 1);
    const auto before = clock.elapsed();
    motion.WaitMotor(link, Key("Slit"), 5, 1, nullptr);
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(clock.elapsed() - before).count();
    EXPECT_GE(waited, 610);
    EXPECT_LT(waited, 620);
    EXPECT_TRUE(watchdog.expired);
    const std::vector<std::string> moves = board.FramesWith(0x90);
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back().substr(2), std::string("\x05\x01\0\0\0\0\0\0\0\0", 10)) << "the stop order";
}

// The reference run waits as the move it stands for: with wait-flag bit 0 a
// kind-1 motor whose position the board does not report counts as moving,
// so the run's wait and the move's own each last until the watchdog's
// report ends them.
TEST_F(SorvexBoardMotionTest, TheReferenceRunsWaitsTakeTheCallersWaitFlags) {
    ASSERT_EQ(link.OpenBoard(), 1);
    board.MisaddressAnswers(0x12);
    for (int32_t flags : {0, 1, 2}) {
        SCOPED_TRACE(flags);
        board.SetMotor(5, 1, 300);
        const auto before = clock.elapsed();
        motion.MoveMotor(link, 1, 5, Key("Slit"), 0, {2000, 0, 0, 0}, nullptr, flags);
        const auto waited = std::chrono::duration_cast<std::chrono::seconds>(clock.elapsed() - before).count();
        if (flags == 0)
            EXPECT_LT(waited, 60);
        else
            EXPECT_GE(waited, 2 * 610);
        EXPECT_EQ(board.Position(5), 0) << "at its reference switch";
    }
}

// The compact microscope's reference run carries its own speeds: the
// maximum in the escape off the low switch and the approach, ten times the
// minimum in the first slow phase and the run to -4700, the minimum in the
// last phase; the microscope spectrometer's sends 0 throughout. Ten times a
// minimum past the 32-bit range gives the low bits of the product.
TEST_F(SorvexBoardMotionTest, TheReferenceRunCarriesTheCompactMicroscopesSpeeds) {
    struct Case {
        bool own;
        int32_t minSpeed;
        std::vector<std::pair<int32_t, int32_t>> runs;  // reference frames: sub-command, speed
        std::vector<int32_t> moveSpeeds;                // the escape, then the run to -4700
    } cases[] = {
        {false, 200, {{1, 0}, {2, 0}, {2, 0}}, {0, 0}},
        {true, 200, {{1, 12000}, {2, 2000}, {2, 200}}, {12000, 2000}},
        {true, 429496735, {{1, 12000}, {2, 54}, {2, 0xFFFF & 429496735}}, {12000, 54}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.own) + " " + std::to_string(c.minSpeed));
        SorvexPersona persona;
        kestrola::hw::testing::mapSerialPort(3, persona.devicePath());
        CVQSorvex probe;
        probe.m_nLastGoodPort = 6;
        persona.SetMotor(1, 0, 0);  // on the low switch: the run first escapes it
        motion.referenceSpeeds = c.own;
        motion.MoveMotor(probe, 0, 1, Key("Spectro"), 0, {2000, c.minSpeed, 12000, 7}, nullptr);
        std::vector<std::pair<int32_t, int32_t>> runs;
        for (const std::string& f : persona.FramesWith(0x96))
            if (f[3] != 3) runs.emplace_back(f[3], Field16(f, 5));
        EXPECT_EQ(runs, c.runs);
        std::vector<int32_t> speeds;
        for (const std::string& f : persona.FramesWith(0x94))
            if (f[4] || f[5] || f[6] || f[7]) speeds.push_back(Field16(f, 8));  // not a stop order
        EXPECT_EQ(speeds, c.moveSpeeds);
        EXPECT_EQ(persona.Position(1), 0) << "at the reference, its count zeroed";
    }
}

TEST_F(SorvexBoardMotionTest, ALongSpectroMoveRunsAtTheMaximumSpeed) {
    motion.fastLongSpectro = true;
    struct Case {
        const char* motor;
        int32_t type, from, to, maxSpeed, speed;
    } cases[] = {
        {"Spectro", 0, 0, 12000, 12000, 12000}, {"Spectro", 0, 100, 12000, 12000, 2000},
        {"Spectro", 1, 0, 70000, 12000, 2000},  {"Spectro", 1, 0, 80000, 12000, 12000},
        {"Spectro", 0, 0, 12000, 0, 2000},      {"Laser", 0, 0, 90000, 12000, 2000},
    };
    ASSERT_EQ(link.OpenBoard(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.motor) + " " + std::to_string(c.from) + " " + std::to_string(c.to));
        board.SetMotor(1, c.type, c.from);
        const uint8_t code = c.type == 0 ? 0x94 : 0x90;
        motion.MoveMotor(link, c.type, 1, Key(c.motor), c.to, {2000, 200, c.maxSpeed, 0}, nullptr);
        std::vector<std::string> moves = board.FramesWith(code);
        while (!moves.empty() && Field16(moves.back(), 4) == 0) moves.pop_back();  // stop orders
        ASSERT_FALSE(moves.empty());
        EXPECT_EQ(Field16(moves.back(), 8), c.speed);
        EXPECT_EQ(board.Position(1), c.to);
    }
}

}  // namespace

// The escape move off the low switch goes 49623 steps up from where the motor
// stands; a count near the end of the board's range holds it at the range's
// end instead of wrapping round into a move of the whole range the other way.
TEST_F(SorvexBoardMotionTest, TheEscapeMoveNearTheEndOfTheRangeKeepsItsDirection) {
    struct Case {
        int32_t count;
        uint32_t steps;
    } cases[] = {{-1000, 49623}, {-2147480000, 3647}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        board.SetMotor(4, 0, 0);  // on the low switch
        board.IgnoreCountReset(4, true);
        board.SetCount(4, c.count);
        ASSERT_EQ(link.OpenBoard(), 1);
        std::atomic<uint32_t> stop{1};  // each wait ends at its first look
        CVQStatus ctx;
        ctx.m_pStopWord = &stop;
        const size_t before = board.FramesWith(0x94).size();
        motion.InitMotor(link, 0, 4, 0, {}, &ctx);
        const std::vector<std::string> frames = board.FramesWith(0x94);
        const std::string* escape = nullptr;
        for (size_t i = before; i < frames.size() && !escape; ++i)
            if (frames[i][2] == 4 && (frames[i][4] || frames[i][5] || frames[i][6] || frames[i][7]))
                escape = &frames[i];
        ASSERT_NE(escape, nullptr);
        EXPECT_EQ((*escape)[3], 0) << "towards lower board counts";
        const auto* b = reinterpret_cast<const uint8_t*>(escape->data());
        EXPECT_EQ(b[4] | (b[5] << 8) | (b[6] << 16) | (uint32_t{b[7]} << 24), c.steps);
    }
}
