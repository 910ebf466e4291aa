// The board link against the board persona on a pseudo-terminal, with the
// test clock installed so that time-outs pass at once.

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hardware/testing/serial_instrument.h"
#include "hardware/testing/sorvex/sorvex_persona.h"
#include "modules/acquisition/shared/sorvex/sorvex_link.h"
#include "platform/os/clock.h"

using kestrola::hw::testing::SorvexPersona;
using Fault = SorvexPersona::Fault;

namespace {

// COM<n> for each port-table index (index 0 is COM9).
int ComOf(int index) {
    return 9 - index;
}

class SorvexLinkTest : public ::testing::Test {
protected:
    SorvexLinkTest() {
        kestrola::os::installClockForTests(&clock);
        for (int port = 1; port <= 9; ++port)
            kestrola::hw::testing::mapSerialPort(port, "/nonexistent/tty" + std::to_string(port));
        SorvexResetLogForTests();
        std::remove(SorvexLogPath());
    }
    ~SorvexLinkTest() override { kestrola::os::installClockForTests(nullptr); }

    // The persona on port index 6 ("COM3"), found by the link.
    void Connect() {
        board.mapToPort(ComOf(6));
        link.m_nLastGoodPort = 6;
        ASSERT_EQ(link.OpenBoard(), 1);
    }
    static std::string Log() {
        std::ifstream in(SorvexLogPath());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static std::vector<uint8_t> Bytes(const std::string& frame) {
        return {frame.begin(), frame.end()};
    }

    kestrola::os::TestClock clock;
    SorvexPersona board;
    CVQSorvex link;
};

TEST_F(SorvexLinkTest, SearchTriesTheLastGoodPortFirstAndSkipsMaskedPortsThenFailsForGood) {
    link.m_nLastGoodPort = 3;
    link.m_nSkipMask = 0x05;
    link.m_nPasses = 2;
    link.m_nLog = 1;
    EXPECT_EQ(link.OpenBoard(), 0);
    EXPECT_TRUE(link.m_bFailed);
    std::vector<std::string> tried;
    std::istringstream lines(Log());
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) tried.push_back(line.substr(0, line.find(' ')));
    const std::vector<std::string> pass = {"COM6", "COM8", "COM5", "COM4", "COM3", "COM2", "COM1"};
    std::vector<std::string> expected = pass;
    expected.insert(expected.end(), pass.begin(), pass.end());
    EXPECT_EQ(tried, expected);
    EXPECT_NE(Log().find("COM6  : Res=No open  Write: 0 1 Read: 0 0 Count Byte: 0   PortCode=1"),
              std::string::npos);
    // The link searches once in its lifetime.
    board.mapToPort(ComOf(3));
    EXPECT_EQ(link.OpenBoard(), 0);
    EXPECT_TRUE(board.Frames().empty());
}

TEST_F(SorvexLinkTest, AnOutOfRangeLastGoodPortStartsAtIndexZero) {
    link.m_nLastGoodPort = 12;
    link.m_nLog = 1;
    EXPECT_EQ(link.OpenBoard(), 0);
    EXPECT_EQ(Log().substr(0, 6), "\nCOM9 ");
}

TEST_F(SorvexLinkTest, TheIdentifyAnswerDecidesWhetherThePortHoldsTheBoard) {
    struct Case {
        Fault fault;
        int32_t connects;
        const char* result;
    } cases[] = {
        {Fault::none, 1, nullptr},
        {Fault::staleEcho, 0, "Bad code"},
        {Fault::code95, 0, "No read "},
        {Fault::headerOnly, 0, "No read "},
        {Fault::silent, 0, "No read "},
        // A whole answer of another code is a port that holds something
        // else; the identify answer cut short is no answer.
        {Fault::otherCode, 0, "Bad code"},
        {Fault::shortPayload, 0, "No read "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        SorvexPersona persona;
        persona.mapToPort(ComOf(6));
        persona.SetFault(c.fault);
        SorvexResetLogForTests();
        std::remove(SorvexLogPath());
        CVQSorvex probe;
        probe.m_nLastGoodPort = 6;
        probe.m_nSkipMask = 0x1FF & ~(1 << 6);
        probe.m_nLog = 1;
        EXPECT_EQ(probe.OpenBoard(), c.connects);
        EXPECT_EQ(probe.IsConnected(), c.connects == 1);
        if (c.result) {
            EXPECT_NE(Log().find(std::string("Res=") + c.result), std::string::npos) << Log();
        }
        if (c.fault == Fault::otherCode) {
            EXPECT_NE(Log().find("COM3  : Res=Bad code Write: 1 1 Read: 1 3 Count Byte: 2   PortCode=7"),
                      std::string::npos)
                << Log();
        }
        ASSERT_EQ(persona.Count(0x00), 1u);
        EXPECT_EQ(persona.FramesWith(0x00)[0], std::string("\x01\x00", 2));
    }
}

TEST_F(SorvexLinkTest, ACommandRefusedThreeTimesFailsAndTheNextRequestCarriesTheFollowingSequence) {
    Connect();
    const uint8_t n = link.m_nSequence;
    board.SetFault(Fault::status0, 3);
    uint8_t frame[100] = {0, 0x8A, 50};
    EXPECT_EQ(link.Send(frame, 3), 0);
    uint8_t query[100] = {0, 0x0A};
    uint8_t answer[100] = {};
    EXPECT_EQ(link.Transact(query, 2, answer), 1);
    const std::vector<std::string> frames = board.Frames();
    ASSERT_EQ(frames.size(), 5u);  // identify, three tries, the query
    for (int i = 0; i < 4; ++i) EXPECT_EQ(static_cast<uint8_t>(frames[1 + i][0]), uint8_t(n + 1 + i));
    EXPECT_EQ(link.m_nSequence, uint8_t(n + 5)) << "a good exchange counts once more";
}

TEST_F(SorvexLinkTest, BadAnswersFailTheirTryAndAreNeverTaken) {
    Connect();
    for (Fault fault : {Fault::code95, Fault::staleEcho, Fault::headerOnly}) {
        SCOPED_TRACE(static_cast<int>(fault));
        board.SetFault(fault, 3);
        const size_t before = board.Frames().size();
        uint8_t frame[100] = {0, 0x84, 3, 1};
        EXPECT_EQ(link.Send(frame, 4), 0);
        EXPECT_EQ(board.Frames().size() - before, 3u);
        board.SetFault(Fault::none);
    }
    // Two stale echoes, then the real answer: the query takes only the third.
    board.SetTemperatures(21, 4, 0, 0);
    board.SetFault(Fault::staleEcho, 2);
    VQSorvexState state;
    EXPECT_EQ(link.GetMotorState(5, 1, state), S_OK);
    EXPECT_EQ(state.position, 21500);
}

TEST_F(SorvexLinkTest, AMuteBoardCostsThreeReadTimeOutsOnTheClockPerRequest) {
    Connect();
    board.goSilent();
    const auto before = clock.elapsed();
    const size_t frames = board.Frames().size();
    uint8_t frame[100] = {0, 0x0A};
    uint8_t answer[100] = {};
    EXPECT_EQ(link.Transact(frame, 2, answer), 0);
    EXPECT_EQ(board.Frames().size() - frames, 3u);
    EXPECT_GE((clock.elapsed() - before).count(), 3 * 1020);
    EXPECT_LT((clock.elapsed() - before).count(), 3 * 1200);
}

TEST_F(SorvexLinkTest, MovesCountFromTheQueriedPositionInTheBoardsDirection) {
    Connect();
    struct Case {
        int32_t type, from, to, dir, steps;
    } cases[] = {
        {0, -200, -500, 1, 300}, {0, 100, 150, 0, 50},
        {1, 100, 40, 0, 60},     {1, 40, 100, 1, 60},
    };
    link.SetOptions({1, 20});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        board.SetMotor(1, c.type, c.from);
        const uint8_t code = c.type == 0 ? 0x94 : 0x90;
        const size_t before = board.Count(code);
        link.MotorAction(c.type, 1, c.to, 12000, 1333);
        std::vector<std::string> moves = board.FramesWith(code);
        ASSERT_GT(moves.size(), before);
        const std::vector<uint8_t> move = Bytes(moves.back());
        ASSERT_EQ(move.size(), 12u);
        EXPECT_EQ(move[2], 1);
        EXPECT_EQ(move[3], c.dir);
        EXPECT_EQ(move[4] | (move[5] << 8), c.steps);
        EXPECT_EQ(move[8] | (move[9] << 8), 12000);
        EXPECT_EQ(move[10] | (move[11] << 8), 1333);
    }
    board.SetMotor(2, 1, 500);
    const size_t before = board.Count(0x90);
    link.MotorAction(1, 2, 500, 100, 0);
    EXPECT_EQ(board.Count(0x90) - before, 1u) << "only the stop order: the motor is there";
}

TEST_F(SorvexLinkTest, OutputBitsLevelAndSetPointsAreWrittenAsTheKindsSay) {
    Connect();
    for (const auto& [value, expected] : {std::pair{1, 0x0F}, {0, 0x0C}, {5, 0x0E}}) {
        board.SetOutputByte(0x0E);
        link.MotorAction(3, 0x03, value, 0, 0);
        EXPECT_EQ(board.OutputByte(), expected) << value;
    }
    for (const auto& [value, expected] : {std::pair{-3, 0}, {250, 100}, {42, 42}}) {
        link.MotorAction(4, 0, value, 0, 0);
        EXPECT_EQ(board.Level(), expected);
    }
    board.SetLevel(180);
    VQSorvexState state;
    link.GetMotorState(4, 0, state);
    EXPECT_EQ(state.position, 100);
    link.MotorAction(8, 9, 0x1234, 0x56, 0);
    EXPECT_EQ(board.SetPoints(), (std::vector<uint8_t>{0x34, 0x56}));
    link.MotorAction(2, 5, 1, 0, 0);
    link.GetMotorState(2, 5, state);
    EXPECT_EQ(state.position, 1);
    link.MotorAction(2, 5, 0, 0, 0);
    link.GetMotorState(2, 5, state);
    EXPECT_EQ(state.position, 0);
}

// Each sensor reads whole degrees plus eighths in thousandths; a reading of
// 0 is asked again, three requests at most, so a sensor other than 1 or 2
// is asked three times and reads 0.
TEST_F(SorvexLinkTest, TemperaturesReadInThousandthsAndAZeroIsAskedAgainThreeTimes) {
    Connect();
    board.SetTemperatures(25, 3, 30, 7);
    const struct {
        int32_t sensor, value;
        size_t requests;
    } cases[] = {{1, 25375, 1}, {2, 30875, 1}, {3, 0, 3}};
    for (const auto& c : cases) {
        const size_t before = board.Count(0x0C);
        VQSorvexState state;
        EXPECT_EQ(link.GetMotorState(5, c.sensor, state), 0);
        EXPECT_EQ(state.position, c.value) << c.sensor;
        EXPECT_EQ(board.Count(0x0C) - before, c.requests) << c.sensor;
    }
    board.SetTemperatures(0, 0, 12, 0);
    const size_t before = board.Count(0x0C);
    VQSorvexState state;
    link.GetMotorState(5, 1, state);
    EXPECT_EQ(state.position, 0);
    EXPECT_EQ(board.Count(0x0C) - before, 3u);
}

TEST_F(SorvexLinkTest, ThePhotodiodeGainFollowsTheReadingsItIsGiven) {
    Connect();
    struct Case {
        int32_t gain, reading, changed, after;
    } cases[] = {
        {10, 3000, 0, 10}, {10, 3001, 1, 1}, {10, 999, 1, 30}, {1, 99, 1, 30}, {1, 150, 1, 10},
        {1, 500, 0, 1},    {30, 3601, 1, 1}, {30, 3001, 1, 10}, {30, 3000, 0, 30}, {7, 5, 1, 10},
    };
    for (const Case& c : cases) {
        link.m_nGain = c.gain;
        VQSorvexState state;
        link.GetMotorState(6, 1, state, c.reading);
        EXPECT_EQ(state.position, c.changed) << c.gain << " " << c.reading;
        EXPECT_EQ(link.m_nGain, c.after);
    }
    board.SetDiode(2, 120);
    link.m_nGain = 10;
    VQSorvexState state;
    link.GetMotorState(6, 2, state, 0);
    EXPECT_EQ(state.position, 1200);
}

TEST_F(SorvexLinkTest, AKindOneMotorOnItsSwitchGetsItsCounterResetByTheQuery) {
    Connect();
    board.SetMotor(4, 1, 300);
    link.MotorAction(1, 4, -1000000, 0, 0, true);
    clock.advance(std::chrono::seconds(5));
    VQSorvexState state;
    link.GetMotorState(1, 4, state);
    EXPECT_EQ(state.limit, 1);
    EXPECT_EQ(state.position, 0);
    EXPECT_EQ(board.Count(0x92), 1u);
    link.GetMotorState(1, 4, state);
    EXPECT_EQ(state.limit, 0);
    EXPECT_EQ(board.Count(0x92), 1u);
}

// The close line is appended to what the log holds, with or without
// "Append log", and leaves the search log's first write as it was.
TEST_F(SorvexLinkTest, ClosingGivesThePortBackAndLogsIt) {
    for (const int32_t log : {1, 3}) {
        SCOPED_TRACE(log);
        SorvexResetLogForTests();
        const std::filesystem::path logPath = SorvexLogPath();
        std::filesystem::create_directories(logPath.parent_path());
        std::ofstream(logPath) << "earlier\n";
        ASSERT_EQ(Log(), "earlier\n");
        CVQSorvex probe;
        probe.m_nLog = log;
        board.mapToPort(ComOf(6));
        probe.m_nLastGoodPort = 6;
        ASSERT_EQ(probe.OpenBoard(), 1);
        probe.Close();
        EXPECT_FALSE(probe.IsConnected());
        EXPECT_EQ(Log(), "earlier\nClose port COM3\n");
        EXPECT_EQ(probe.OpenBoard(), 0) << "no new search";
        // The next failed search still makes the first write of the log.
        CVQSorvex missing;
        missing.m_nSkipMask = 0x1FF & ~1;  // COM9 only
        missing.m_nLog = log;
        EXPECT_EQ(missing.OpenBoard(), 0);
        const std::string tried =
            "\nCOM9  : Res=No open  Write: 0 1 Read: 0 0 Count Byte: 0   PortCode=1\n";
        EXPECT_EQ(Log(), log == 3 ? "earlier\nClose port COM3\n--------------------\n" + tried
                                  : tried);
    }
}

}  // namespace

namespace {

// A type-0 position is the board's count negated; the one count whose
// negation has no 32-bit value reads as the nearest one.
TEST_F(SorvexLinkTest, AKindZeroPositionIsTheNegatedCountEvenAtTheEndOfTheRange) {
    Connect();
    const std::pair<int32_t, int32_t> cases[] = {
        {-200, -200}, {0, 0}, {INT32_MAX, INT32_MAX}, {INT32_MIN + 1, INT32_MIN + 1},
        {INT32_MIN, INT32_MAX}};  // the board's count 0x80000000
    for (const auto& [set, read] : cases) {
        SCOPED_TRACE(set);
        board.SetMotor(1, 0, set);
        VQSorvexState state;
        ASSERT_EQ(link.GetMotorState(0, 1, state), S_OK);
        EXPECT_EQ(state.position, read);
    }
}

}  // namespace

namespace {

// The passes of a search are held to 1..8 and the bound value kept; a skip
// mask of all nine ports fails the search at once without a try to log.
TEST_F(SorvexLinkTest, SearchPassesAreBoundAndKeptAndAFullSkipMaskTriesNothing) {
    struct Case {
        int32_t passes, skipMask, kept;
        size_t tries;
    } cases[] = {{0, 0, 1, 9}, {20, 0, 8, 72}, {-3, 0, 1, 9}, {2, 0x1FF, 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.passes);
        SorvexResetLogForTests();
        std::remove(SorvexLogPath());
        CVQSorvex probe;
        probe.m_nLastGoodPort = 12;
        probe.m_nPasses = c.passes;
        probe.m_nSkipMask = c.skipMask;
        probe.m_nLog = 1;
        EXPECT_EQ(probe.OpenBoard(), 0);
        EXPECT_TRUE(probe.m_bFailed);
        EXPECT_EQ(probe.m_nPasses, c.kept);
        size_t tries = 0;
        std::istringstream lines(Log());
        for (std::string line; std::getline(lines, line);) tries += line.find("Res=") != std::string::npos;
        EXPECT_EQ(tries, c.tries);
    }
}

// The first log write after loading starts the file afresh, unless "Append
// log" is set: then it goes after what the file held, behind a separator.
TEST_F(SorvexLinkTest, TheFirstLogWriteStartsTheFileAfreshUnlessAppendIsSet) {
    for (const int32_t log : {1, 3}) {
        SCOPED_TRACE(log);
        SorvexResetLogForTests();
        std::ofstream(SorvexLogPath()) << "earlier\n";
        for (int32_t search = 0; search < 2; ++search) {
            CVQSorvex probe;
            probe.m_nLastGoodPort = 12;
            probe.m_nSkipMask = 0x1FF & ~1;  // COM9 only
            probe.m_nLog = log;
            EXPECT_EQ(probe.OpenBoard(), 0);
        }
        const std::string tried = "COM9  : Res=No open  Write: 0 1 Read: 0 0 Count Byte: 0   PortCode=1\n";
        EXPECT_EQ(Log(), (log == 3 ? "earlier\n--------------------\n" : "") + ("\n" + tried) + ("\n" + tried));
    }
}

}  // namespace

namespace {

// A move counts from the position the board reports; when the position query
// gets only answers for another motor, the position is unknown and no move
// goes out (a kind-1 move still stops the motor first).
// A kind-1 move pass whose exchanges after the stop order took longer than
// 500 ms is made again (stop, position, move) after a pause, up to the passes
// the options allow; a quick pass is the move.
TEST_F(SorvexLinkTest, ASlowKindOneMovePassIsRepeatedUpToItsBound) {
    Connect();
    const auto stops = [&] {
        size_t count = 0;
        for (const std::string& frame : board.FramesWith(0x90)) {
            const std::vector<uint8_t> bytes = Bytes(frame);
            if (bytes.size() == 12 && bytes[3] == 1 &&
                (bytes[4] | bytes[5] | bytes[6] | bytes[7]) == 0)
                ++count;
        }
        return count;
    };
    struct Case {
        int32_t passes;
        bool slowPosition;  // the first position query is answered at its second try
        size_t stopFrames;
    } cases[] = {{6, false, 1}, {6, true, 2}, {1, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.passes * 10 + c.slowPosition);
        link.SetOptions({c.passes, 20});
        board.SetMotor(1, 1, 100);
        const size_t before = stops();
        if (c.slowPosition) board.QueueFaults({Fault::none, Fault::silent});
        link.MotorAction(1, 1, 40, 1000, 100);
        EXPECT_EQ(stops() - before, c.stopFrames);
        clock.advance(std::chrono::seconds(5));
        EXPECT_EQ(board.Position(1), 40);
    }
    // A board that is slow in every pass gets the passes allowed, no more:
    // each pass is a stop, two position tries and the state query.
    link.SetOptions({6, 20});
    board.SetMotor(1, 1, 100);
    const size_t before = stops();
    const size_t positionsBefore = board.Count(0x12);
    for (int pass = 0; pass < 8; ++pass)
        board.QueueFaults({Fault::none, Fault::silent, Fault::none, Fault::none});
    link.MotorAction(1, 1, 100, 1000, 100);
    board.SetFault(Fault::none);
    EXPECT_EQ(stops() - before, 6u);
    EXPECT_EQ(board.Count(0x12) - positionsBefore, 12u);
}

TEST_F(SorvexLinkTest, AMoveWhosePositionQueryGotNoAnswerForTheMotorSendsNoMove) {
    Connect();
    link.SetOptions({1, 4});
    struct Case {
        int32_t type;
        uint8_t query, move;
        size_t moves;  // frames with the move code: the stop order only
    } cases[] = {{0, 0x16, 0x94, 0}, {1, 0x12, 0x90, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        board.SetMotor(1, c.type, 100);
        board.MisaddressAnswers(c.query);
        const size_t before = board.Count(c.move);
        link.MotorAction(c.type, 1, 150, 1000, 100);
        EXPECT_EQ(board.Count(c.move) - before, c.moves);
        clock.advance(std::chrono::seconds(5));
        EXPECT_EQ(board.Position(1), 100);
        board.MisaddressAnswers(0);
        link.MotorAction(c.type, 1, 150, 1000, 100);
        clock.advance(std::chrono::seconds(5));
        EXPECT_EQ(board.Position(1), 150) << "answered again: the move is made";
    }
}

}  // namespace

namespace {

// A command's status is the first payload byte of the answer that echoed the
// request; an answer without payload carries none, even when an earlier try
// of the same command left a status in the answer buffer.
TEST_F(SorvexLinkTest, ACommandAnsweredWithoutPayloadHasNoStatusAndFails) {
    Connect();
    const std::vector<std::vector<Fault>> cases = {
        {Fault::bareCode, Fault::bareCode, Fault::bareCode},
        {Fault::staleEcho, Fault::bareCode, Fault::bareCode},
        {Fault::staleEcho, Fault::bareCode, Fault::none},
    };
    const int32_t expected[] = {0, 0, 1};
    for (size_t n = 0; n < cases.size(); ++n) {
        SCOPED_TRACE(n);
        for (Fault f : cases[n]) board.QueueFaults({f});
        const size_t before = board.Frames().size();
        uint8_t frame[100] = {0, 0x84, 3, 1};
        EXPECT_EQ(link.Send(frame, 4), expected[n]);
        EXPECT_EQ(board.Frames().size() - before, 3u);
    }
}

}  // namespace
