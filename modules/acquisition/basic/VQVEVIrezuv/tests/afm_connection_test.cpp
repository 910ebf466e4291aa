// The AFM link's connection as the controller meets it: greeting, unknown
// commands, log-out, one client at a time, a taken port, the listening
// address, the peer check, the longest request line, point counts and
// channel data without a map.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "afm_world.h"
#include "app/core/call_context.h"
#include "app/core/root.h"
#include "sdk/vq_data_codes.h"

using kestrola::afm_testing::AfmClient;
using kestrola::afm_testing::AfmWorld;

namespace {

TEST(AfmConnection, GreetsAnswersUnknownCommandsAndListensAgainAfterLogOut) {
    AfmWorld w;
    w.Load();
    AfmClient client;
    ASSERT_EQ(w.Connect(client), "* OK VEVIrezuv 0.6.3");
    EXPECT_EQ(client.Ask("5 Frobnicate 1 2"), "5 Error 600 Frobnicate Command not supported");
    EXPECT_EQ(client.Ask("Hello"), "Error 600 Hello Command not supported");
    EXPECT_EQ(static_cast<int32_t>(w.Device()["ServerState"]), 1);

    // While one client is connected, a second one gets no connection.
    AfmClient second;
    const int refused = second.Connect(w.port);
    if (refused == 0) {
        EXPECT_TRUE(second.Closed());
    }
    EXPECT_EQ(client.Ask("3 logout"), "3 OK");
    EXPECT_TRUE(client.Closed());
    AfmClient again;
    EXPECT_EQ(w.Connect(again), "* OK VEVIrezuv 0.6.3");
    EXPECT_EQ(again.Ask("7 LOGOUT"), "7 OK");
}

// While a list is received every line is a point, even one that reads as a
// command; two requests sent together are both answered, in their order.
TEST(AfmConnection, ListLinesArePointsAndRequestsSentTogetherAreEachAnswered) {
    AfmWorld w;
    w.Load();
    AfmClient client;
    ASSERT_EQ(w.Connect(client), "* OK VEVIrezuv 0.6.3");
    ASSERT_EQ(client.Ask("1 SetPointList 3 um"), "OK Ready to receive 3 points");
    EXPECT_EQ(client.Ask("12.5 7"), "OK Point 0 12.5 7");
    EXPECT_EQ(client.Ask("9 LogOut"), "OK Point 1 9 0");
    EXPECT_EQ(client.Ask("Frobnicate"), "1 OK 1");
    client.Send("4 Frobnicate\r\n5 logout\r\n");
    EXPECT_EQ(client.Line(), "4 Error 600 Frobnicate Command not supported");
    EXPECT_EQ(client.Line(), "5 OK");
    EXPECT_TRUE(client.Closed());
}

// A request under the link's own name after its load (a script's call with
// no parameters) is no second set-up: the server is not restarted under the
// connected client, and the motors it provides keep what was edited.
TEST(AfmConnection, ALaterCallUnderTheModulesOwnNameIsNoSecondSetUp) {
    AfmWorld w;
    w.Load();
    AfmClient client;
    ASSERT_EQ(w.Connect(client), "* OK VEVIrezuv 0.6.3");
    const CVQVar back = w.Config()["Hardware"]["Motors"]["X"]["VQVEVIrezuv"]["Unit"];
    back = "nm";
    EXPECT_EQ(w.world->Root().CallModule("VQVEVIrezuv", "VQVEVIrezuv", nullptr, w.Ctx(), 0),
              E_NOTIMPL);
    EXPECT_EQ(std::string(back.GetString().c_str()), "nm");
    EXPECT_EQ(client.Ask("5 Frobnicate"), "5 Error 600 Frobnicate Command not supported");
}

// The load provides the stage motors X and Y: their names and unit, the
// stage selector, the mode word with only its bits 0x10001 kept from what
// was there, the step and backlash defaults, and the range switch.
TEST(AfmConnection, TheLoadProvidesTheStageMotorsKeepingWhatWasSet) {
    {
        AfmWorld fresh;
        fresh.Load();
        ASSERT_TRUE(fresh.Link()["EnableExtendedRange"].Exists());
        EXPECT_EQ(static_cast<int32_t>(fresh.Link()["EnableExtendedRange"]), 0);
    }
    AfmWorld w;
    const CVQVar motors = w.Config()["Hardware"]["Motors"];
    motors["X"]["VQVEVIrezuv"]["Mode"] = 0x7;
    motors["X"]["VQVEVIrezuv"]["Af"] = 0.2;
    motors["Y"]["VQVEVIrezuv"]["Back"] = 10.0;
    w.Link()["EnableExtendedRange"] = 1;
    w.Load();
    const struct {
        const char* axis;
        int32_t mode;
        double af, back;
    } cases[] = {{"X", 0x11048001, 0.2, 50.0}, {"Y", 0x11048000, 0.05, 10.0}};
    for (const auto& c : cases) {
        const CVQVar motor = motors[c.axis]["VQVEVIrezuv"];
        EXPECT_EQ(std::string(motor["ID"].GetString().c_str()), c.axis);
        EXPECT_EQ(std::string(motor["Name"].GetString().c_str()), c.axis);
        EXPECT_EQ(std::string(motor["Unit"].GetString().c_str()), "\xB5m");
        EXPECT_EQ(static_cast<int32_t>(motor["Mode"]), c.mode) << c.axis;
        EXPECT_EQ(motor["Af"].Get(0.0), c.af) << c.axis;
        EXPECT_EQ(motor["Back"].Get(0.0), c.back) << c.axis;
        EXPECT_EQ(static_cast<int32_t>(w.Config()["Hardware"]["Selectors"][c.axis]),
                  static_cast<int32_t>(GetHash("StageXY")));
    }
    EXPECT_EQ(static_cast<int32_t>(motors["X"]["VQVEVIrezuv"]["SuppMode"]), 1);
    EXPECT_FALSE(motors["Y"]["VQVEVIrezuv"]["SuppMode"].Exists());
    EXPECT_EQ(static_cast<int32_t>(w.Link()["EnableExtendedRange"]), 1);
}

TEST(AfmConnection, ATakenPortLeavesTheServerStoppedWithTheReason) {
    AfmWorld w;
    kestrola::os::TcpListener taken;
    ASSERT_EQ(taken.listen("", w.port, 1), 0);
    w.Load();
    // The reason is stored before the link traces that it cannot listen.
    ASSERT_TRUE(w.WaitForTrace("Cannot listen on ", 1));
    EXPECT_EQ(static_cast<int32_t>(w.Device()["ServerState"]), 0);
    const std::string reason = w.Device()["ServerError"].GetString().c_str();
    EXPECT_NE(reason.find(std::to_string(w.port)), std::string::npos) << reason;
    EXPECT_NE(reason.find("in use"), std::string::npos) << reason;
}

TEST(AfmConnection, APeerOutsideTheAllowedListIsRefused) {
    AfmWorld w;
    w.Device()["AllowedPeers"] = "10.1.2.3";
    w.Load();
    AfmClient client;
    ASSERT_TRUE(w.ConnectOnly(client));
    EXPECT_TRUE(client.Closed());
    w.Device()["AllowedPeers"] = "10.1.2.3, 127.0.0.1";
    AfmClient allowed;
    EXPECT_EQ(w.Connect(allowed), "* OK VEVIrezuv 0.6.3");
}

TEST(AfmConnection, ALineOverOneMebibyteIsRefusedAndTheServerListensAgain) {
    AfmWorld w;
    w.Load();
    AfmClient client;
    ASSERT_EQ(w.Connect(client), "* OK VEVIrezuv 0.6.3");
    client.Send(std::string(2 * 1024 * 1024, 'x'));
    EXPECT_EQ(client.Line(), "Error 601 Line too long");
    EXPECT_TRUE(client.Closed());
    AfmClient next;
    ASSERT_EQ(w.Connect(next), "* OK VEVIrezuv 0.6.3");
    EXPECT_EQ(next.Ask("1 SetOption ShutterOpen"), "1 OK");
}

// What `ss` lists as listening on the port.
std::string Listening(uint16_t port) {
    std::string out;
    if (FILE* pipe = ::popen(("ss -Hltn 'sport = :" + std::to_string(port) + "'").c_str(), "r")) {
        char buffer[1024];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

TEST(AfmConnection, TheLinkListensOnTheLoopbackAddressUnlessTheSettingsNameAnother) {
    {
        AfmWorld w;
        w.Load();
        AfmClient client;
        ASSERT_EQ(w.Connect(client), "* OK VEVIrezuv 0.6.3");
        client.Close();
        // The listener opens again once the client is gone.
        AfmClient next;
        ASSERT_EQ(w.Connect(next), "* OK VEVIrezuv 0.6.3");
        next.Close();
        // Listening for the third time once it traces so (at the load and
        // after each client).
        ASSERT_TRUE(w.WaitForTrace("Waiting for connection", 3));
        const std::string listening = Listening(w.port);
        const std::string port = ":" + std::to_string(w.port);
        EXPECT_NE(listening.find("127.0.0.1" + port), std::string::npos) << listening;
        EXPECT_EQ(listening.find("0.0.0.0" + port), std::string::npos) << listening;
        EXPECT_EQ(listening.find("*" + port), std::string::npos) << listening;
    }
    {
        AfmWorld w;
        w.Device()["Address"] = "300.1.2.3";
        w.Load();
        ASSERT_TRUE(w.WaitForTrace("Cannot listen on ", 1));
        EXPECT_EQ(static_cast<int32_t>(w.Device()["ServerState"]), 0);
        const std::string reason = w.Device()["ServerError"].GetString().c_str();
        EXPECT_NE(reason.find("300.1.2.3"), std::string::npos) << reason;
        EXPECT_NE(reason.find("not a valid address"), std::string::npos) << reason;
        EXPECT_EQ(Listening(w.port), "");
    }
}

// A new point set waits for a quiet instrument: it asks the measurement
// threads to stop (the second and third contexts), then holds its reply for
// as long as the AFM measurement state is on, 100 ms a look on the
// program's clock.
TEST(AfmConnection, APointSetWaitsWhileAnAfmMeasurementRuns) {
    // The stop words of the two measurement contexts, given before the
    // server starts and outliving the world.
    std::atomic<uint32_t> words[2] = {0, 0};
    AfmWorld w;
    auto* contexts = static_cast<CVQRoot&>(w.world->Root()).Contexts();
    ASSERT_NE(contexts, nullptr);
    for (int i = 0; i < 2; ++i) contexts->Context(2 + i)->m_pStopWord = &words[i];
    w.Load();
    AfmClient client;
    ASSERT_EQ(w.Connect(client), "* OK VEVIrezuv 0.6.3");
    for (const char* request : {"1 SetPointList 2 um", "2 SetPointGrid 0 0 1 1 2 1 0 X um"}) {
        SCOPED_TRACE(request);
        for (auto& word : words) word = 0;
        w.world->Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), 2, 0, nullptr, nullptr, nullptr,
                                 nullptr);
        const auto before = w.clock.elapsed();
        client.Request(request);
        // Ten looks at the state word, then the measurement ends.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (w.clock.elapsed() - before < std::chrono::milliseconds(1000) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_GE(w.clock.elapsed() - before, std::chrono::milliseconds(1000))
            << "the reply did not wait";
        for (const auto& word : words)
            EXPECT_NE(word.load(), 0u) << "the measurements were asked to stop";
        w.world->Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), 0, 2, nullptr, nullptr, nullptr,
                                 nullptr);
        const std::string reply = client.Line();
        if (request[0] == '1') {
            EXPECT_EQ(reply, "OK Ready to receive 2 points");
            EXPECT_EQ(client.Ask("0 0"), "OK Point 0 0 0");
            EXPECT_EQ(client.Ask("1 1"), "1 OK 1");
        } else {
            EXPECT_EQ(reply, "2 OK 2");
        }
    }
}

// One request line used to end the program: a point set larger than a map
// can hold is refused before anything is allocated, the earlier set stays,
// and the link goes on.
TEST(AfmConnection, PointCountsBeyondWhatAMapHoldsAreRefused) {
    AfmWorld w;
    w.Load();
    AfmClient client;
    ASSERT_EQ(w.Connect(client), "* OK VEVIrezuv 0.6.3");
    ASSERT_EQ(client.Ask("1 SetPointGrid 0 0 1 1 2 2 0 X um"), "1 OK 1");
    const struct {
        const char* line;
        const char* reply;
    } refused[] = {
        {"2 SetPointList 4294967295 um", "2 Error incorrect list size : 4294967295"},
        {"3 SetPointList 4194305 um", "3 Error incorrect list size : 4194305"},
        {"4 SetPointGrid 0 0 1 1 65535 65535 0 X um", "4 Error incorrect grid size : 65535 65535"},
        {"5 SetPointGrid 0 0 1 1 10000 10000 0 X um", "5 Error incorrect grid size : 10000 10000"},
        {"6 SetPointGrid 0 0 1 1 2049 2048 0 X um", "6 Error incorrect grid size : 2049 2048"},
    };
    for (const auto& c : refused) EXPECT_EQ(client.Ask(c.line), c.reply) << c.line;
    EXPECT_EQ(client.Ask("7 SetActivePoint 3"), "7 OK");
    EXPECT_EQ(client.Ask("8 SetActivePoint 4"), "600 Error Point 4 not in the list");
    EXPECT_EQ(client.Ask("9 SetPointGrid 0 0 1 1 2048 2048 0 X um"), "9 OK 2");
    EXPECT_EQ(client.Ask("10 SetActivePoint 4194303"), "10 OK");
}

// The controller waits for an answer to every request: channel data that
// have no map to go to are answered with an error.
TEST(AfmConnection, ChannelDataWithoutAMapAreAnsweredWithAnError) {
    AfmWorld w;
    w.Load();
    AfmClient client;
    ASSERT_EQ(w.Connect(client), "* OK VEVIrezuv 0.6.3");
    ASSERT_EQ(client.Ask("1 SetExtraMap Height[nm]"), "1 OK");
    EXPECT_EQ(client.Ask("2 SendAFMData 0 5"), "2 Error No point set");
    EXPECT_EQ(client.Ask("3 SendAFMStream 0 1 2"), "3 Error No point set");
    ASSERT_EQ(client.Ask("4 SetPointGrid 0 0 1 1 2 1 0 X um"), "4 OK 1");
    ASSERT_EQ(client.Ask("5 SendAFMData 1 4.5"), "5 OK");
    // The user closes the map.
    const std::vector<int32_t> height = w.Items("Height");
    ASSERT_EQ(height.size(), 1u);
    w.world->Root().DataOperation(VQD_MARK_SAVED, height[0], w.Ctx(), nullptr, nullptr, 0, nullptr,
                                  nullptr, nullptr);
    w.world->Root().DataOperation(VQD_CLOSE, height[0], w.Ctx(), nullptr, nullptr, 0, nullptr,
                                  nullptr, nullptr);
    ASSERT_TRUE(w.Items("Height").empty());
    EXPECT_EQ(client.Ask("6 SendAFMData 0 1"), "6 Error Extra map not available : Height");
    EXPECT_EQ(client.Ask("7 SendAFMStream 0 1 2"), "7 Error Extra map not available : Height");
    EXPECT_EQ(client.Ask("8 SetOption ShutterOpen"), "8 OK");
}

// A list whose client left before its last point is no point set to map:
// the grid before it is not mapped with the list's points either (a list of
// millions of points took the server thread for hours there).
TEST(AfmConnection, AListCutShortIsNotMapped) {
    AfmWorld w;
    w.Load();
    AfmClient client;
    ASSERT_EQ(w.Connect(client), "* OK VEVIrezuv 0.6.3");
    ASSERT_EQ(client.Ask("1 SetPointGrid 0 0 1 1 2 2 0 X um"), "1 OK 1");
    ASSERT_EQ(client.Ask("2 SetPointList 3 um"), "OK Ready to receive 3 points");
    ASSERT_EQ(client.Ask("5 6"), "OK Point 0 5 6");
    client.Close();
    AfmClient next;
    ASSERT_EQ(w.Connect(next), "* OK VEVIrezuv 0.6.3");
    ASSERT_EQ(next.Ask("3 SetExtraMap Height"), "3 OK");
    EXPECT_EQ(next.Ask("4 SendAFMData 0 1"), "4 Error Extra map not available : Height");
    EXPECT_TRUE(w.Items("Height").empty());
    // A whole list is mapped.
    ASSERT_EQ(next.Ask("5 SetPointList 2 um"), "OK Ready to receive 2 points");
    ASSERT_EQ(next.Ask("0 0"), "OK Point 0 0 0");
    ASSERT_EQ(next.Ask("1 0"), "5 OK 2");
    EXPECT_EQ(next.Ask("6 SendAFMData 1 2.5"), "6 OK");
    ASSERT_EQ(w.Items("Height").size(), 1u);
}

}  // namespace

namespace {

// The user's data folder of a test: XDG_DATA_HOME in `folder` while it
// lives; the command log, when there is one.
struct DataFolder {
    explicit DataFolder(const std::filesystem::path& folder) : path(folder) {
        const char* old = std::getenv("XDG_DATA_HOME");
        if (old) kept = old;
        had = old != nullptr;
        ::setenv("XDG_DATA_HOME", path.c_str(), 1);
    }
    ~DataFolder() {
        if (had)
            ::setenv("XDG_DATA_HOME", kept.c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
    // The text of logs/VEVIrezuv.log below the folder; none when it is not there.
    std::optional<std::string> Log() const {
        std::error_code error;
        if (!std::filesystem::exists(path, error)) return std::nullopt;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
            if (entry.path().filename() == "VEVIrezuv.log" && entry.path().parent_path().filename() == "logs") {
                std::ifstream in(entry.path());
                return std::string(std::istreambuf_iterator<char>(in), {});
            }
        return std::nullopt;
    }
    std::filesystem::path path;
    std::string kept;
    bool had = false;
};

// With "Trace debug" on, the log file in the user's data folder holds the
// lines, level-1 lines only with "Full debug" too. Each line starts with
// the UTC time to the millisecond in brackets; a "%" in a line is a letter.
TEST(AfmConnectionLog, TraceDebugWritesTheCommandLog) {
    AfmWorld w;
    const DataFolder data(w.folder / "xdg");
    w.Link()["tracedebug"] = 1;
    w.Load();
    AfmClient client;
    EXPECT_EQ(w.Connect(client), "* OK VEVIrezuv 0.6.3");
    EXPECT_EQ(client.Ask("5 Frobnicate"), "5 Error 600 Frobnicate Command not supported");
    // A long reply reaches the client whole; the log keeps its first 100 characters.
    const std::string word(120, 'W');
    const std::string reply = "6 Error 600 " + word + " Command not supported";
    EXPECT_EQ(client.Ask("6 " + word), reply);
    EXPECT_EQ(client.Ask("8 Fr%s%n%%ob"), "8 Error 600 Fr%s%n%%ob Command not supported");
    // The server logs a reply after sending it: the next answer comes only
    // once that line is written.
    EXPECT_EQ(client.Ask("7 Frobnicate"), "7 Error 600 Frobnicate Command not supported");
    // Past 29 single words the last argument keeps the rest of the line, an
    // empty word between two spaces included.
    std::string many;
    for (int i = 1; i <= 35; ++i) many += " " + std::to_string(i) + (i == 32 ? " " : "");
    EXPECT_EQ(client.Ask("9 Frobnicate" + many), "9 Error 600 Frobnicate Command not supported");
    const std::string text = data.Log().value_or("");
    EXPECT_NE(text.find("] Received command : Frobnicate" + many + "\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("] Sending : * OK VEVIrezuv 0.6.3\n"), std::string::npos) << text;
    EXPECT_NE(text.find("] Received command : Frobnicate\n"), std::string::npos) << text;
    EXPECT_NE(text.find("] Received command : Fr%s%n%%ob\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Enter Receive"), std::string::npos) << "a level-1 line without full debug";
    const std::string cut = ("Sending : " + reply).substr(0, 100);
    EXPECT_NE(text.find("] " + cut + "\n"), std::string::npos) << text;
    const auto stamp = ::testing::MatchesRegex(R"(\[([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]:[0-9]{3}\] .*)");
    size_t lines = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line); ++lines) EXPECT_THAT(line, stamp);
    EXPECT_GE(lines, 8u);
}

// Every line reaches the trace module whatever the switches, its narrow
// text widened letter for letter (a received "\xE9" is an e acute, not a
// sign-extended code), the module name a wide text by value. With "Trace
// debug" off no log file is written.
TEST(AfmConnectionLog, EveryLineReachesTheTraceModuleInItsOwnLetters) {
    AfmWorld w;
    const DataFolder data(w.folder / "xdg");
    w.Link()["tracedebug"] = 0;
    w.Link()["fulltrace"] = 1;
    w.Load();
    AfmClient client;
    EXPECT_EQ(w.Connect(client), "* OK VEVIrezuv 0.6.3");
    EXPECT_EQ(client.Ask("5 Caf\xE9"), "5 Error 600 Caf\xE9 Command not supported");
    const CVQVar trace = w.Par()["Params"]["VQTrace"];
    // The trace's levels count from 1: an ordinary line is 1, a detail line 2.
    int32_t received = 0, entered = 0;
    for (int32_t i = 0; i < trace["Lines"].GetSize(); ++i) {
        const std::string text = trace["Lines"][i].GetString().c_str();
        const int32_t level = trace["Levels"][i].Get(int32_t{-1});
        if (text == "Received command : Caf\xC3\xA9") received = level;
        if (text == "Enter Receive") entered = level;
    }
    EXPECT_EQ(received, 1);
    EXPECT_EQ(entered, 2);
    ASSERT_GT(trace["Kinds"].GetSize(), 0);
    EXPECT_STREQ(trace["Modules"][0].GetString().c_str(), "VEVIrezuv");
    unsigned name = 0, line = 0, level = 0;
    ASSERT_EQ(std::sscanf(trace["Kinds"][0].GetString().c_str(), "%x %x %x", &name, &line, &level), 3);
    EXPECT_EQ(name, 8u) << "the wide text itself";
    EXPECT_EQ(line & 0x1000u, 0x1000u) << "the line by address";
    EXPECT_FALSE(data.Log().has_value()) << *data.Log();
}

// With "Full debug" every receive, a point line's too, is traced with its
// command line and ends with its exit line.
TEST(AfmConnectionLog, FullDebugClosesEveryReceiveAPointLinesToo) {
    AfmWorld w;
    const DataFolder data(w.folder / "xdg");
    w.Link()["tracedebug"] = 1;
    w.Link()["fulltrace"] = 1;
    w.Load();
    AfmClient client;
    EXPECT_EQ(w.Connect(client), "* OK VEVIrezuv 0.6.3");
    EXPECT_EQ(client.Ask("1 SetPointList 3 um"), "OK Ready to receive 3 points");
    EXPECT_EQ(client.Ask("1 2"), "OK Point 0 1 2");
    EXPECT_EQ(client.Ask("3 4"), "OK Point 1 3 4");
    EXPECT_EQ(client.Ask("5 Frobnicate"), "1 OK 1");
    EXPECT_EQ(client.Ask("6 Frobnicate"), "6 Error 600 Frobnicate Command not supported");
    // The server writes a receive's exit line after its reply has gone out,
    // and reads the next line only then: once one more command is answered
    // the five receives before it are closed.
    EXPECT_EQ(client.Ask("7 Frobnicate"), "7 Error 600 Frobnicate Command not supported");
    const std::string text = data.Log().value_or("");
    const auto count = [&text](const std::string& word) {
        size_t n = 0;
        for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("] Enter Receive\n"), 6u) << text;
    // A point line is traced as a request whose command word was taken by
    // the list: the three points give three empty commands.
    EXPECT_EQ(count("] Received command : \n"), 3u) << text;
    EXPECT_EQ(count("] Received command : SetPointList 3 um\n"), 1u) << text;
    const size_t exits = count("] Exit Receive\n");
    EXPECT_TRUE(exits == 5u || exits == 6u) << text;
    // Every exit follows its own entry.
    size_t open = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.ends_with("] Enter Receive")) {
            EXPECT_EQ(open++, 0u) << text;
        }
        if (line.ends_with("] Exit Receive")) {
            EXPECT_EQ(open--, 1u) << text;
        }
    }
}

}  // namespace

namespace {

int32_t Oper(AfmWorld& w, int32_t mode, CVQStatus* ctx = nullptr) {
    CVQParList oper("Mode", CVQPar(mode));
    return w.world->Root().CallModule("VQVEVIrezuv", "Oper", &oper, ctx ? ctx : w.Ctx(), 0);
}

TEST(AfmPanelCommands, StopAndStartTheServerAndTakeTheImageOffsets) {
    AfmWorld w;
    // The program counts the server thread while it runs, so that its
    // shutdown waits for it.
    const auto threads = [&] { return w.world->Root().Runner().m_ThreadCount.load(); };
    const int32_t before = threads();
    w.Load();
    EXPECT_EQ(threads(), before + 1);
    AfmClient client;
    ASSERT_EQ(w.Connect(client), "* OK VEVIrezuv 0.6.3");
    EXPECT_EQ(Oper(w, 1), 0);  // Stop Server
    EXPECT_EQ(static_cast<int32_t>(w.Device()["ServerState"]), 0);
    EXPECT_TRUE(client.Closed());
    EXPECT_EQ(threads(), before);
    AfmClient refused;
    EXPECT_NE(refused.Connect(w.port), 0);
    EXPECT_EQ(Oper(w, 0), 0);  // Start Server
    EXPECT_EQ(threads(), before + 1);
    AfmClient again;
    EXPECT_EQ(w.Connect(again), "* OK VEVIrezuv 0.6.3");

    // A child item takes its parent's shift; an item without one gives 0.
    const CVQVar datas = w.Data()["Datas"];
    int32_t parent = 0, child = 0, plain = 0;
    for (int32_t* id : {&parent, &child, &plain})
        w.world->Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, id, 0, nullptr, nullptr,
                                      nullptr);
    datas[parent]["PostAcquisitionShift"]["X"] = 2.5;
    datas[parent]["PostAcquisitionShift"]["Y"] = -1.0;
    datas[child]["Parent"] = parent;
    const CVQVar offset = w.Link()["AFMImageOffset"];
    w.Data()["ActData"] = child;
    EXPECT_EQ(Oper(w, 2), 0);
    EXPECT_EQ(offset["X"].Get(0.0), 2.5);
    EXPECT_EQ(offset["Y"].Get(0.0), -1.0);
    EXPECT_EQ(again.Ask("1 SetPointList 1 um"), "OK Ready to receive 1 points");
    EXPECT_EQ(again.Ask("1 2"), "1 OK 1");
    w.Data()["ActData"] = plain;
    EXPECT_EQ(Oper(w, 2), 0);
    EXPECT_EQ(offset["X"].Get(-1.0), 0.0);
    // Called for an item of its own, the command takes that item, not the
    // active one.
    CVQStatus forChild = *w.Ctx();
    forChild.m_nCurrData = child;
    EXPECT_EQ(Oper(w, 2, &forChild), 0);
    EXPECT_EQ(offset["X"].Get(0.0), 2.5);
    EXPECT_EQ(Oper(w, 2), 0);
    EXPECT_EQ(offset["X"].Get(-1.0), 0.0);
    offset["X"] = 3.0;
    EXPECT_EQ(Oper(w, 3), 0);
    EXPECT_EQ(offset["X"].Get(-1.0), 0.0);
    EXPECT_EQ(offset["Y"].Get(-1.0), 0.0);
    EXPECT_EQ(Oper(w, 4), -1) << "no active map";
}

// Stopping a server that never prepared a fast map has nothing to put back:
// the user's acquisition cursor, map and fast-map exposure stay.
TEST(AfmPanelCommands, StoppingTheServerWithoutAFastMapKeepsTheAcquisitionSettings) {
    AfmWorld w;
    w.Load();
    w.Data()["Cursors"]["Acq"]["Values"][0]["Mark"] = 3;
    w.Acq()["Map"]["Z"]["Mode"] = 7;
    w.Acq()["KestoExpo"] = 0.25;
    EXPECT_EQ(Oper(w, 1), 0);  // Stop Server
    EXPECT_EQ(static_cast<int32_t>(w.Data()["Cursors"]["Acq"]["Values"][0]["Mark"]), 3);
    EXPECT_EQ(static_cast<int32_t>(w.Acq()["Map"]["Z"]["Mode"]), 7);
    EXPECT_EQ(w.Acq()["KestoExpo"].Get(0.0), 0.25);
    EXPECT_EQ(static_cast<int32_t>(w.Link()["KESTOInProgress"]), 0);
}

}  // namespace
