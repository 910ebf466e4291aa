// Fast maps on the stand-in sequencer: preparing, starting lines, fetching a
// line's spectra as text and as raw floats, cancelling, a detector that
// cannot, and a client that leaves in the middle.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "afm_world.h"
#include "sdk/vq_general_call.h"

using kestrola::afm_testing::AfmClient;
using kestrola::afm_testing::AfmWorld;

namespace {

constexpr int kPoints = 16;  // the stand-in's spectrum length for fast maps

class AfmKestoTest : public ::testing::Test {
protected:
    AfmKestoTest() {
        w.StandIn()["KestoDelay"] = 0.0125;
        w.StandIn()["KestoPoints"] = kPoints;
        w.Acq()["KestoExpo"] = 0.25;
        w.Acq()["Map"]["Z"]["Mode"] = 7;
        w.Data()["Cursors"]["Acq"]["Values"][0]["Mark"] = 3;
        w.Load();
        const int32_t det = static_cast<int32_t>(
            w.world->Root().MoveMotor("Detector", w.Ctx(), 0, nullptr, nullptr));
        detector = w.Config()["Hardware"]["Devices"][det];
        detector["SuppMode"] = 1;
        EXPECT_EQ(w.Connect(client), "* OK VEVIrezuv 0.6.3");
        EXPECT_EQ(client.Ask("1 SetPointGrid 0 0 1 1 3 4 0 BACKANDFORTH um"), "1 OK 1");
    }
    // Waits until the fast-map thread has set its end flag: the link traces
    // "KESTO Acquisition stopped" after it, and every trace line wakes the
    // wait. False after the bound, which only catches a hang.
    bool WaitThreadStop() {
        return w.WaitForTraces([&] { return static_cast<int32_t>(w.Link()["KESTOThreadStop"]) == 1; });
    }
    int KestoEntries() {
        int n = 0;
        const CVQVar names = w.Config()["Hardware"]["Motors"]["StageXY"][0]["Names"];
        for (int32_t i = 0; i < names.GetSize(); ++i)
            if (std::string(names[i].GetString().c_str()) == "AFM KESTO") ++n;
        return n;
    }
    AfmWorld w;
    AfmClient client;
    CVQVar detector;
};

TEST_F(AfmKestoTest, LinesStartOneByOneAndTheirSpectraComeAsTextOrFloats) {
    ASSERT_EQ(client.Ask("5 PrepareKESTO"), "5 OK 62.5 12.5");
    // The program counts the fast-map thread while it runs (one thread more
    // than once it has ended), so that its shutdown waits for it.
    const int32_t threads = w.world->Root().Runner().m_ThreadCount.load();
    EXPECT_EQ(KestoEntries(), 1);
    EXPECT_EQ(static_cast<int32_t>(w.Link()["KESTOInProgress"]), 1);
    EXPECT_EQ(client.Ask("6 StartKESTOLine"), "6 OK 1");
    EXPECT_EQ(client.Ask("6 StartKESTOLine"), "6 OK 2");
    EXPECT_EQ(client.Ask("6 StartKESTOLine"), "6 OK 3");
    // The third line-ready came after line 2 was filled; line 4 waits for its start.
    const std::string text = client.Ask("7 GetKESTOData 2 text");
    std::istringstream words(text);
    std::vector<double> values;
    for (double v; words >> v;) values.push_back(v);
    ASSERT_EQ(values.size(), 3u * kPoints);
    EXPECT_EQ(values[0], 3000);
    EXPECT_EQ(values[kPoints + 1], 4001);
    EXPECT_EQ(values[3 * kPoints - 1], 5000 + kPoints - 1);
    client.Request("8 GetKESTOData 2 binary");
    const std::string bytes = client.Bytes(4 * kPoints * 3 + 2);
    ASSERT_EQ(bytes.size(), 4u * kPoints * 3 + 2);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    std::vector<float> floats(3 * kPoints);
    std::memcpy(floats.data(), bytes.data(), floats.size() * 4);
    for (int i = 0; i < 3 * kPoints; ++i) ASSERT_EQ(floats[i], static_cast<float>(values[i]));
    EXPECT_EQ(client.Ask("9 GetKESTOData 4 text"), "9 Error Data not ready");
    // A line before the first never comes: outside the map while it runs too.
    for (const char* line : {"0", "-1", "-2147483648"})
        EXPECT_EQ(client.Ask(std::string("9 GetKESTOData ") + line + " text"),
                  "9 Error Line num is outside the KESTO map range")
            << line;

    EXPECT_EQ(client.Ask("10 CancelKESTO"), "10 OK");
    EXPECT_EQ(client.Ask("11 CancelKESTO"), "11 Error KESTO map not started");
    EXPECT_EQ(client.Ask("12 StartKESTOLine"), "12 Error KESTO map not started");
    ASSERT_TRUE(WaitThreadStop());
    EXPECT_EQ(w.world->Root().Runner().m_ThreadCount.load(), threads - 1);
    // Cursor, map settings and stage are as before.
    EXPECT_EQ(static_cast<int32_t>(w.Data()["Cursors"]["Acq"]["Values"][0]["Mark"]), 3);
    EXPECT_FALSE(w.Data()["Cursors"]["Acq"]["Values"][1]["Acq"].Exists());
    EXPECT_EQ(static_cast<int32_t>(w.Acq()["Map"]["Z"]["Mode"]), 7);
    EXPECT_EQ(w.Acq()["KestoExpo"].Get(0.0), 0.25);
    EXPECT_EQ(KestoEntries(), 0);
    EXPECT_EQ(w.CallCount("Command 4259968"), 1);
    EXPECT_EQ(w.CallCount("Setup 2"), 0);  // the link's own "Setup", not the stand-in's
}

// A line's start is answered whether the request waits for the sequencer's
// line-ready (the sequencer's thread replies) or the line-ready came first
// (the server thread replies): the lines count on across both.
TEST_F(AfmKestoTest, ALineStartsWhetherItsRequestOrItsLineReadyComesFirst) {
    w.StandIn()["KestoLinePauseMs"] = 40;  // every line-ready 40 ms after the line before
    ASSERT_EQ(client.Ask("5 PrepareKESTO"), "5 OK 62.5 12.5");
    EXPECT_EQ(client.Ask("6 StartKESTOLine"), "6 OK 1");
    EXPECT_EQ(client.Ask("6 StartKESTOLine"), "6 OK 2");
    w.StandIn()["KestoLinePauseMs"] = 0;
    // Line 3's ready comes 40 ms after line 2's start; this request only once
    // it came. With no request waiting, the ready traced is the one that
    // leaves the start to the next request.
    ASSERT_TRUE(w.WaitForTrace("KESTO line ready", 3));
    EXPECT_EQ(client.Ask("7 StartKESTOLine"), "7 OK 3");
    EXPECT_EQ(client.Ask("8 StartKESTOLine"), "8 OK 4");
    ASSERT_TRUE(WaitThreadStop());
    EXPECT_EQ(static_cast<int32_t>(w.Link()["StartKESTOLine"]), 0);
}

// With a line delay the sequencer's line starts at once and the AFM's reply
// comes the delay later, on the program's clock, after the two traces; a
// delay below 0 is no pause.
TEST(AfmKestoDelay, ALineDelayPausesTheReplyAfterTheLineStarts) {
    AfmWorld w;
    w.StandIn()["KestoDelay"] = 0.0125;
    w.StandIn()["KestoPoints"] = kPoints;
    w.StandIn()["KestoLines"] = 0;
    w.Load();
    const int32_t det =
        static_cast<int32_t>(w.world->Root().MoveMotor("Detector", w.Ctx(), 0, nullptr, nullptr));
    w.Config()["Hardware"]["Devices"][det]["SuppMode"] = 1;
    AfmClient client;
    ASSERT_EQ(w.Connect(client), "* OK VEVIrezuv 0.6.3");
    ASSERT_EQ(client.Ask("1 SetPointGrid 0 0 1 1 3 2 0 BACKANDFORTH um"), "1 OK 1");
    ASSERT_EQ(client.Ask("5 PrepareKESTO"), "5 OK 62.5 12.5");
    const CVQVar lines = w.Par()["Params"]["VQTrace"]["Lines"];
    const auto traces = [&] {
        std::vector<std::string> seen;
        for (int32_t i = 0; i < lines.GetSize(); ++i) {
            const std::string line = lines[i].GetString().c_str();
            if (line.find("the line") != std::string::npos) seen.push_back(line);
        }
        return seen;
    };
    w.Device()["KESTOLineDelay"] = 40000;  // far beyond anything else the map waits
    const auto before = w.clock.now();
    ASSERT_EQ(client.Ask("6 StartKESTOLine"), "6 OK 1");
    EXPECT_GE(w.clock.now() - before, std::chrono::milliseconds(40000));
    // The trace module writes its lines on its own pace: the second may land
    // just after the reply.
    EXPECT_TRUE(w.WaitForTraces([&] { return traces().size() >= 2; }));
    EXPECT_EQ(traces(), (std::vector<std::string>{
                            "40000 ms delay before starting the line...", "starting the line"}));
    w.Device()["KESTOLineDelay"] = -5;
    const auto second = w.clock.now();
    ASSERT_EQ(client.Ask("7 StartKESTOLine"), "7 OK 2");
    EXPECT_LT(w.clock.now() - second, std::chrono::milliseconds(40000));
    for (const std::string& trace : traces())
        EXPECT_EQ(trace.find("-5 ms"), std::string::npos) << trace;
}

// A request sent while a line's start waits for the sequencer is read only
// after the line's reply, and answered after it; the lines go on.
TEST_F(AfmKestoTest, ARequestSentWhileALineWaitsIsAnsweredAfterTheLine) {
    w.StandIn()["KestoLinePauseMs"] = 200;  // each line-ready 200 ms after the line before
    ASSERT_EQ(client.Ask("5 PrepareKESTO"), "5 OK 62.5 12.5");
    ASSERT_EQ(client.Ask("6 StartKESTOLine"), "6 OK 1");
    client.Request("7 StartKESTOLine");
    // Sent once the first was read (the link traces each request it
    // receives), the second comes while the first waits.
    ASSERT_TRUE(w.WaitForTrace("Received command : StartKESTOLine", 2));
    client.Request("8 GetRamanParam AcquisitionTime");
    EXPECT_EQ(client.Line(), "7 OK 2");
    EXPECT_EQ(client.Line().rfind("8 ", 0), 0u);
    w.StandIn()["KestoLinePauseMs"] = 0;
    EXPECT_EQ(client.Ask("9 StartKESTOLine"), "9 OK 3");
    EXPECT_EQ(client.Ask("10 CancelKESTO"), "10 OK");
    ASSERT_TRUE(WaitThreadStop());
}

// The parameter is the other stage's stored value: a module's, or a damaged
// one that names no module (still not the map's).
class AfmKestoStageTest : public AfmKestoTest, public ::testing::WithParamInterface<double> {};

// The stage is looked at again when a line's start waits: no longer the
// fast map's after a line was answered, the map ends instead of starting
// the line.
TEST_P(AfmKestoStageTest, AStageNoLongerTheMapsWhileALineWaitsEndsTheMap) {
    const CVQVar table = w.Config()["Hardware"]["Motors"]["StageXY"][0];
    // The fast map's entry first, so that a position not yet written is its.
    table["Names"][0] = "AFM KESTO";
    table["Modules"][0] = "VQVEVIrezuv";
    table["Values"][0] = static_cast<int32_t>(GetHash("VQVEVIrezuv"));
    table["Steps"][0] = static_cast<int32_t>(GetHash("VQVEVIrezuv"));
    table["Names"][1] = "Stage A";
    table["Values"][1] = GetParam();
    table["Steps"][1] = 7;
    w.StandIn()["KestoLinePauseMs"] = 300;  // each line-ready 300 ms after the line before
    ASSERT_EQ(client.Ask("5 PrepareKESTO"), "5 OK 62.5 12.5");
    ASSERT_EQ(client.Ask("6 StartKESTOLine"), "6 OK 1");  // answered by the sequencer's line-ready
    client.Request("7 StartKESTOLine");
    // The fast map's entry hidden: the stage's position reads as "Stage A".
    table["Skip"] = 1;
    ASSERT_EQ(w.world->Root().MoveMotor("StageXY", w.Ctx(), 0, nullptr, nullptr), GetParam());
    EXPECT_EQ(client.Line(), "7 Error KESTO map canceled");
    ASSERT_TRUE(WaitThreadStop());
    EXPECT_EQ(static_cast<int32_t>(w.Link()["KESTOInProgress"]), 0);
    EXPECT_EQ(client.Ask("8 StartKESTOLine"), "8 Error KESTO map not started");
}

INSTANTIATE_TEST_SUITE_P(Values, AfmKestoStageTest, ::testing::Values(7.0, 1e20));

// The stage is watched while a line's start waits: another stage chosen
// ends the map at once, also while the sequencer has no line-ready to give
// (here it holds line 2's until the map is stopped).
TEST_F(AfmKestoTest, AStageChosenWhileALineWaitsEndsTheMapWithoutALineReady) {
    const CVQVar table = w.Config()["Hardware"]["Motors"]["StageXY"][0];
    table["Names"][0] = "AFM KESTO";
    table["Modules"][0] = "VQVEVIrezuv";
    table["Values"][0] = static_cast<int32_t>(GetHash("VQVEVIrezuv"));
    table["Names"][1] = "Stage A";
    table["Values"][1] = 7;
    w.StandIn()["KestoHoldLine"] = 2;
    ASSERT_EQ(client.Ask("5 PrepareKESTO"), "5 OK 62.5 12.5");
    ASSERT_EQ(client.Ask("6 StartKESTOLine"), "6 OK 1");
    client.Request("7 StartKESTOLine");
    table["Skip"] = 1;  // the fast map's entry hidden: "Stage A" is the stage
    EXPECT_EQ(client.Line(), "7 Error KESTO map canceled");
    ASSERT_TRUE(WaitThreadStop());
    EXPECT_EQ(static_cast<int32_t>(w.Link()["KESTOInProgress"]), 0);
    EXPECT_EQ(client.Ask("8 StartKESTOLine"), "8 Error KESTO map not started");
}

// The fast map's entry appended as the 34th of the stage's list has no skip
// bit (the word holds 32): the bits of the other entries stay as they were
// (entry 1, hidden, came back).
TEST_F(AfmKestoTest, AnEntryBeyondTheSkipBitsLeavesTheOtherEntriesHidden) {
    const CVQVar table = w.Config()["Hardware"]["Motors"]["StageXY"][0];
    const int32_t before = table["Names"].GetSize();
    for (int32_t i = before; i < 33; ++i) {
        table["Names"][i] = ("Stage " + std::to_string(i)).c_str();
        table["Values"][i] = 100 + i;
    }
    ASSERT_EQ(table["Names"].GetSize(), 33);
    table["Skip"] = 2;  // entry 1 hidden
    ASSERT_EQ(client.Ask("5 PrepareKESTO"), "5 OK 62.5 12.5");
    EXPECT_EQ(std::string(table["Names"][33].GetString().c_str()), "AFM KESTO");
    EXPECT_EQ(static_cast<int32_t>(table["Skip"]), 2);
    EXPECT_EQ(client.Ask("6 CancelKESTO"), "6 OK");
    ASSERT_TRUE(WaitThreadStop());
}

// The fast map's stage entry, appended, is shown: its skip bit is cleared,
// the other entries keep theirs.
TEST_F(AfmKestoTest, TheFastMapsStageEntryIsAppendedAndShown) {
    const CVQVar table = w.Config()["Hardware"]["Motors"]["StageXY"][0];
    const int32_t i = table["Names"].GetSize();
    ASSERT_LT(i, 31);
    table["Skip"] = -1;
    ASSERT_EQ(client.Ask("5 PrepareKESTO"), "5 OK 62.5 12.5");
    EXPECT_EQ(std::string(table["Names"][i].GetString().c_str()), "AFM KESTO");
    EXPECT_EQ(std::string(table["Modules"][i].GetString().c_str()), "VQVEVIrezuv");
    EXPECT_EQ(static_cast<int32_t>(table["Values"][i]),
              static_cast<int32_t>(GetHash("VQVEVIrezuv")));
    EXPECT_EQ(static_cast<int32_t>(table["Skip"]), ~(1 << i));
    EXPECT_EQ(client.Ask("6 CancelKESTO"), "6 OK");
    ASSERT_TRUE(WaitThreadStop());
}

// At the end of a fast map its stage entry alone leaves the four lists
// (entries after it move up, with their steps), and the stage the map
// started on is selected again and its entry written as the set-up's.
TEST_F(AfmKestoTest, TheMapsEndTakesOnlyItsEntryOutOfTheStageListsAndSelectsTheStageAgain) {
    const CVQVar table = w.Config()["Hardware"]["Motors"]["StageXY"][0];
    const int32_t n = std::max(table["Names"].GetSize(), int32_t{2});
    for (int32_t i = 0; i < n; ++i) {
        if (!table["Names"][i].Exists()) {
            table["Names"][i] = ("Stage " + std::to_string(i)).c_str();
            table["Modules"][i] = "Stage";
            table["Values"][i] = 100 + i;
        }
        table["Steps"][i] = static_cast<int32_t>(table["Values"][i]);
    }
    const int32_t before =
        static_cast<int32_t>(w.world->Root().MoveMotor("StageXY", w.Ctx(), 0, nullptr, nullptr));
    ASSERT_EQ(before, static_cast<int32_t>(table["Values"][0]));
    // The set-up keeps the stage as its visible entry's number.
    const int32_t entry =
        static_cast<int32_t>(w.world->Root().MoveMotor("StageXY", w.Ctx(), 2, nullptr, nullptr));
    ASSERT_EQ(client.Ask("5 PrepareKESTO"), "5 OK 62.5 12.5");
    ASSERT_EQ(table["Names"].GetSize(), n + 1);
    ASSERT_NE(static_cast<int32_t>(w.Acq()["Setup"]["StageXY"]), entry);  // the map's own entry
    EXPECT_EQ(static_cast<int32_t>(table["Steps"][n]), static_cast<int32_t>(GetHash("VQVEVIrezuv")));
    table["Names"][n + 1] = "Later";
    table["Modules"][n + 1] = "Other";
    table["Values"][n + 1] = 4242;
    table["Steps"][n + 1] = 77;
    EXPECT_EQ(client.Ask("6 CancelKESTO"), "6 OK");
    ASSERT_TRUE(WaitThreadStop());
    EXPECT_EQ(KestoEntries(), 0);
    for (const char* list : {"Names", "Modules", "Values", "Steps"})
        EXPECT_EQ(table[list].GetSize(), n + 1) << list;
    EXPECT_EQ(std::string(table["Names"][n].GetString().c_str()), "Later");
    EXPECT_EQ(std::string(table["Modules"][n].GetString().c_str()), "Other");
    EXPECT_EQ(static_cast<int32_t>(table["Values"][n]), 4242);
    EXPECT_EQ(static_cast<int32_t>(table["Steps"][n]), 77);
    EXPECT_EQ(static_cast<int32_t>(w.world->Root().MoveMotor("StageXY", w.Ctx(), 0, nullptr, nullptr)),
              before);
    EXPECT_EQ(static_cast<int32_t>(w.Acq()["Setup"]["StageXY"]), entry);
}

// A map whose entry was taken out of the stage lists meanwhile takes nothing
// out at its end and still selects the stage it found before.
TEST_F(AfmKestoTest, AMapsEndWithoutItsStageEntryRemovesNothingAndSelectsTheStageAgain) {
    const CVQVar table = w.Config()["Hardware"]["Motors"]["StageXY"][0];
    const int32_t n = std::max(table["Names"].GetSize(), int32_t{2});
    for (int32_t i = 0; i < n; ++i) {
        if (!table["Names"][i].Exists()) {
            table["Names"][i] = ("Stage " + std::to_string(i)).c_str();
            table["Modules"][i] = "Stage";
            table["Values"][i] = 100 + i;
        }
        table["Steps"][i] = static_cast<int32_t>(table["Values"][i]);
    }
    const int32_t before =
        static_cast<int32_t>(w.world->Root().MoveMotor("StageXY", w.Ctx(), 0, nullptr, nullptr));
    ASSERT_EQ(client.Ask("5 PrepareKESTO"), "5 OK 62.5 12.5");
    ASSERT_EQ(KestoEntries(), 1);
    for (const char* list : {"Names", "Modules", "Values", "Steps"}) table[list][n].Remove(1);
    ASSERT_EQ(KestoEntries(), 0);
    EXPECT_EQ(client.Ask("6 CancelKESTO"), "6 OK");
    // The link's close waits for the fast-map thread to end.
    CVQParList none;
    w.world->Root().CallModule("VQVEVIrezuv", "PreClose", &none, w.Ctx(), 0);
    ASSERT_EQ(static_cast<int32_t>(w.Link()["KESTOThreadStop"]), 1);
    for (const char* list : {"Names", "Modules", "Values", "Steps"})
        EXPECT_EQ(table[list].GetSize(), n) << list;
    for (int32_t i = 0; i < n; ++i)
        EXPECT_EQ(static_cast<int32_t>(table["Steps"][i]), static_cast<int32_t>(table["Values"][i])) << i;
    EXPECT_EQ(static_cast<int32_t>(w.world->Root().MoveMotor("StageXY", w.Ctx(), 0, nullptr, nullptr)),
              before);
}

// Before any map: no data to fetch; a "map ready" still pending refuses a
// preparation before anything changes.
TEST_F(AfmKestoTest, NoDataBeforeAMapAndAPendingMapReadyRefusesAPreparation) {
    EXPECT_EQ(client.Ask("2 GetKESTOData 1 text"), "2 Error No KESTO data");
    w.Link()["StartKESTOMap"] = 1;
    EXPECT_EQ(client.Ask("3 PrepareKESTO"), "3 Error KESTO map already started");
    EXPECT_FALSE(w.Data()["Cursors"]["Acq"]["ActIndex"].Exists());
    EXPECT_FALSE(w.Data()["Locals"]["VQVEVIrezuv"].Exists());
    EXPECT_EQ(w.CallCount("Command"), 0);
}

TEST_F(AfmKestoTest, AMapReadyWithNoMapRunningReturnsAtOnceAndOnlySetupTwoRestores) {
    CVQParList ready("Mode", CVQPar(int32_t{0}), "Delay", CVQPar(0.5));
    EXPECT_EQ(w.world->Root().CallModule("VQVEVIrezuv", "KESTO", &ready, w.Ctx(), 0), 0);
    EXPECT_EQ(static_cast<int32_t>(w.Link()["StartKESTOMap"]), 1);
    EXPECT_EQ(w.Link()["KestoMinTimeInterval"].Get(0.0), 500.0);
    w.Data()["Locals"]["VQVEVIrezuv"]["temp"]["BackupKestoExpo"] = 9.0;
    w.Link()["KESTOInProgress"] = 1;
    CVQParList other("Mode", CVQPar(int32_t{1}));
    EXPECT_EQ(w.world->Root().CallModule("VQVEVIrezuv", "Setup", &other, w.Ctx(), 0), 0);
    EXPECT_EQ(w.Acq()["KestoExpo"].Get(0.0), 0.25);
    EXPECT_EQ(static_cast<int32_t>(w.Link()["KESTOInProgress"]), 1);
    CVQParList finish("Mode", CVQPar(int32_t{2}));
    EXPECT_EQ(w.world->Root().CallModule("VQVEVIrezuv", "Setup", &finish, w.Ctx(), 0), 0);
    EXPECT_EQ(w.Acq()["KestoExpo"].Get(0.0), 9.0);
    EXPECT_EQ(static_cast<int32_t>(w.Link()["KESTOInProgress"]), 0);
}

// A detector without the fast-map bit, and one a damaged stored value of the
// "Detector" selector cannot name.
TEST_F(AfmKestoTest, ADetectorWithoutFastMapsIsRefusedBeforeAnythingChanges) {
    const std::function<void()> setups[] = {
        [&] { detector["SuppMode"] = 2; },
        [&] {
            detector["SuppMode"] = 1;
            const CVQVar entry = w.Config()["Hardware"]["Motors"]["Detector"]["VQSim"];
            entry["Mode"] = VQMM_SIMULATED;
            entry["Steps"][0] = 0;
            entry["Values"][0] = 1e20;
        },
    };
    int n = 5;
    for (const auto& setup : setups) {
        setup();
        const std::string id = std::to_string(n++);
        EXPECT_EQ(client.Ask(id + " PrepareKESTO"),
                  id + " Error active detector does not support KESTO");
        EXPECT_FALSE(w.Data()["Cursors"]["Acq"]["ActIndex"].Exists());
        EXPECT_FALSE(w.Data()["Locals"]["VQVEVIrezuv"].Exists());
        EXPECT_EQ(static_cast<int32_t>(w.Link()["KESTOInProgress"]), 0);
        EXPECT_EQ(w.CallCount("Command"), 0);
    }
}

// A sequencer that throws ends the fast map, not the program: the user is
// told, the stage and the settings come back and the next map runs.
TEST_F(AfmKestoTest, AFastMapThatThrowsIsShownAndTheStageAndTheSettingsComeBack) {
    w.StandIn()["KestoThrow"] = 1;
    w.prompt.ClearLog();
    EXPECT_EQ(client.Ask("5 PrepareKESTO"), "5 Error Can not start KESTO map");
    ASSERT_TRUE(WaitThreadStop());
    EXPECT_EQ(KestoEntries(), 0);
    EXPECT_EQ(static_cast<int32_t>(w.Link()["KESTOInProgress"]), 0);
    EXPECT_EQ(w.Acq()["KestoExpo"].Get(0.0), 0.25);
    // The box comes last, once the map has ended.
    EXPECT_TRUE(w.prompt.WaitFor([](const VQPromptRequest& asked) {
        return asked.title == u"Exception" && asked.text == u"RunKESTOAcq";
    }));
    w.StandIn()["KestoThrow"] = 0;
    ASSERT_EQ(client.Ask("6 PrepareKESTO"), "6 OK 62.5 12.5");
    EXPECT_EQ(client.Ask("7 CancelKESTO"), "7 OK");
    ASSERT_TRUE(WaitThreadStop());
}

TEST_F(AfmKestoTest, AClientGoneDuringAFastMapReleasesTheSequencer) {
    ASSERT_EQ(client.Ask("5 PrepareKESTO"), "5 OK 62.5 12.5");
    ASSERT_EQ(client.Ask("6 StartKESTOLine"), "6 OK 1");
    client.Close();
    ASSERT_TRUE(WaitThreadStop());
    EXPECT_EQ(static_cast<int32_t>(w.Link()["KESTOInProgress"]), 0);
    AfmClient next;
    EXPECT_EQ(w.Connect(next), "* OK VEVIrezuv 0.6.3");
    EXPECT_EQ(next.Ask("2 StartKESTOLine"), "2 Error KESTO map not started");
}

TEST_F(AfmKestoTest, AMapOfAllItsLinesEndsWithTheLastLineStillAnswered) {
    w.StandIn()["KestoLines"] = 0;
    ASSERT_EQ(client.Ask("5 PrepareKESTO"), "5 OK 62.5 12.5");
    for (int line = 1; line <= 4; ++line)
        ASSERT_EQ(client.Ask("8 StartKESTOLine"), "8 OK " + std::to_string(line));
    ASSERT_TRUE(WaitThreadStop());
    // 1431655766 lines of 3 columns wrap a 32-bit count back into the map.
    // 4294967297 is line 1 in its lower 32 bits.
    for (const char* line : {"5", "0", "-1", "1431655766", "2147483647", "4294967297"})
        EXPECT_EQ(client.Ask(std::string("9 GetKESTOData ") + line + " text"),
                  "9 Error Line num is outside the KESTO map range")
            << line;
    const std::string last = client.Ask("9 GetKESTOData 4 text");
    EXPECT_EQ(last.rfind(" 9000 9001", 0), 0u) << last.substr(0, 60);
}

// A line's spectra are the map's logical rows: through its "LookUp" table
// (logical row -> stored row + 1) as the map's other readers take them.
TEST_F(AfmKestoTest, ALinesSpectraAreReadThroughTheMapsLineTables) {
    w.StandIn()["KestoLines"] = 0;
    ASSERT_EQ(client.Ask("5 PrepareKESTO"), "5 OK 62.5 12.5");
    for (int line = 1; line <= 4; ++line)
        ASSERT_EQ(client.Ask("8 StartKESTOLine"), "8 OK " + std::to_string(line));
    ASSERT_TRUE(WaitThreadStop());
    CVQVar map;
    for (int32_t id : w.Items(""))
        if (w.Floats(w.Data()["Datas"][id]["Matrix"]["Axis"][0]["Values"]).size() == 12u * kPoints)
            map = w.Data()["Datas"][id];
    ASSERT_TRUE(map.Exists());
    const CVQVar lookUp = map["Matrix"]["Axis"][0]["LookUp"];
    int32_t* entries = nullptr;
    ASSERT_EQ(lookUp.Call(VQ_INT, &entries, 12, VQT_NEW_BLOCK), 12);
    for (int32_t i = 0; i < 12; ++i) entries[i] = i + 1;
    std::swap(entries[3], entries[4]);  // logical rows 3 and 4 stored the other way round
    lookUp.Release(entries, VQT_NEW_BLOCK);
    // "TEXT" in any case asks for text.
    std::istringstream words(client.Ask("9 GetKESTOData 2 tExT"));
    std::vector<double> values;
    for (double v; words >> v;) values.push_back(v);
    ASSERT_EQ(values.size(), 3u * kPoints);
    EXPECT_EQ(values[0], 4000);
    EXPECT_EQ(values[kPoints], 3000);
    EXPECT_EQ(values[2 * kPoints + 1], 5001);
}

// A fast map larger than a page of the tree's paging: a line's spectra are
// read line by line, past the first page too, and the map stays paged (the
// whole map was brought into memory for each request).
TEST_F(AfmKestoTest, ALinesSpectraOfALargeMapAreReadLineByLineAndItStaysPaged) {
    constexpr int32_t kLong = 6000;  // 12 spectra: 72,000 values, the last past the first page
    auto value = [](int32_t r, int32_t k) { return static_cast<float>(r * 10000 + k); };
    const int32_t id = w.PagedLines(kLong, 12, value);
    ASSERT_GT(id, 0);
    const CVQVar axes = w.Data()["Datas"][id]["Matrix"]["Axis"];
    for (const auto& [axis, n] : {std::pair{2, 3}, std::pair{3, 4}}) {
        float* block = nullptr;
        ASSERT_EQ(axes[axis]["Values"].Call(VQ_FLOAT, &block, n, VQT_NEW_BLOCK), n);
        for (int32_t i = 0; i < n; ++i) block[i] = static_cast<float>(i);
        axes[axis]["Values"].Release(block, VQT_NEW_BLOCK);
    }
    VQCallHooks(&w.world->Root(), "AcqTrigger", 3, id, w.Ctx());  // the map's acquisition
    ASSERT_TRUE(kestrola::afm_testing::Paged(axes[0]["Values"]));
    client.Request("8 GetKESTOData 4 binary");
    const std::string bytes = client.Bytes(4 * kLong * 3 + 2);
    ASSERT_EQ(bytes.size(), 4u * kLong * 3 + 2);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    std::vector<float> floats(3 * kLong);
    std::memcpy(floats.data(), bytes.data(), floats.size() * 4);
    int wrong = 0;
    for (int32_t n = 0; n < 3; ++n)
        for (int32_t k = 0; k < kLong; ++k) wrong += floats[n * kLong + k] != value(9 + n, k);
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(kestrola::afm_testing::Paged(axes[0]["Values"]));
    EXPECT_EQ(client.Ask("9 GetKESTOData 5 text"),
              "9 Error Line num is outside the KESTO map range");
}

// A complete map's last row is the product of its X and Y lengths, taken
// wide: axes that claim 65536 and 65537 positions do not wrap it to 0 (every
// line was outside the map). A line that far inside the claimed map starts
// past the map's three rows, also where its first row, counted in 32 bits,
// wrapped to row 2: it answers an empty line.
TEST_F(AfmKestoTest, AMapsRowCountFromItsAxesIsTakenWide) {
    auto value = [](int32_t r, int32_t k) { return static_cast<float>(r * 100 + k); };
    const int32_t id = w.PagedLines(kPoints, 3, value);
    ASSERT_GT(id, 0);
    const CVQVar axes = w.Data()["Datas"][id]["Matrix"]["Axis"];
    for (const auto& [axis, n] : {std::pair{2, 65536}, std::pair{3, 65537}}) {
        float* block = nullptr;
        ASSERT_EQ(axes[axis]["Values"].Call(VQ_FLOAT, &block, n, VQT_NEW_BLOCK), n);
        axes[axis]["Values"].Release(block, VQT_NEW_BLOCK);
    }
    VQCallHooks(&w.world->Root(), "AcqTrigger", 3, id, w.Ctx());
    std::istringstream words(client.Ask("8 GetKESTOData 1 text"));
    std::vector<double> values;
    for (double v; words >> v;) values.push_back(v);
    ASSERT_EQ(values.size(), 3u * kPoints);
    EXPECT_EQ(values[2 * kPoints + 5], 205);
    // Its first row is 1431655766 x 3 = 2^32 + 2.
    EXPECT_EQ(client.Ask("9 GetKESTOData 1431655767 text"), "");
}

// The export's trace gives the grid's column count as "%g" does, also for
// a row of two million points.
TEST(AfmKestoTrace, TheExportsTraceCountsTheSpectraAsARealNumber) {
    AfmWorld w;
    w.Load();
    AfmClient client;
    EXPECT_EQ(w.Connect(client), "* OK VEVIrezuv 0.6.3");
    EXPECT_EQ(client.Ask("1 SetPointGrid 0 0 1 1 2000000 1 0 BACKANDFORTH um"), "1 OK 1");
    const int32_t id = w.PagedLines(4, 3, [](int32_t r, int32_t k) { return float(r * 10 + k); });
    ASSERT_GT(id, 0);
    float* block = nullptr;
    const CVQVar xAxis = w.Data()["Datas"][id]["Matrix"]["Axis"][2]["Values"];
    ASSERT_EQ(xAxis.Call(VQ_FLOAT, &block, 2000000, VQT_NEW_BLOCK), 2000000);
    xAxis.Release(block, VQT_NEW_BLOCK);
    VQCallHooks(&w.world->Root(), "AcqTrigger", 3, id, w.Ctx());
    EXPECT_EQ(client.Ask("2 GetKESTOData 1 text"), " 0 1 2 3 10 11 12 13 20 21 22 23");
    // The server thread traces the export after its reply: the line may
    // still be on its way when the reply is read.
    const CVQVar lines = w.Par()["Params"]["VQTrace"]["Lines"];
    const auto count = [&] {
        int seen = 0;
        for (int32_t i = 0; i < lines.GetSize(); ++i)
            seen += std::string(lines[i].GetString().c_str()) ==
                    "Exporting 2e+06 spectra = 12 datapoints";
        return seen;
    };
    ASSERT_TRUE(w.WaitForTraces([&] { return count() > 0; }));
    EXPECT_EQ(count(), 1);
}

// A second preparation while a map runs prepares again: the running map
// ends first (its thread was waited for while it waited for the next line's
// start, which nobody could give any more), and the settings put back at the
// end are the user's, not the first map's.
TEST_F(AfmKestoTest, APreparationWhileAMapRunsEndsThatMapAndPreparesAgain) {
    ASSERT_EQ(client.Ask("5 PrepareKESTO"), "5 OK 62.5 12.5");
    ASSERT_EQ(client.Ask("6 StartKESTOLine"), "6 OK 1");
    ASSERT_EQ(client.Ask("7 PrepareKESTO"), "7 OK 62.5 12.5");
    EXPECT_EQ(KestoEntries(), 1);
    EXPECT_EQ(client.Ask("8 StartKESTOLine"), "8 OK 1");
    EXPECT_EQ(client.Ask("9 CancelKESTO"), "9 OK");
    ASSERT_TRUE(WaitThreadStop());
    EXPECT_EQ(w.CallCount("Command 4259968"), 2);
    EXPECT_EQ(static_cast<int32_t>(w.Data()["Cursors"]["Acq"]["Values"][0]["Mark"]), 3);
    EXPECT_FALSE(w.Data()["Cursors"]["Acq"]["Values"][1]["Acq"].Exists());
    EXPECT_EQ(static_cast<int32_t>(w.Acq()["Map"]["Z"]["Mode"]), 7);
    EXPECT_EQ(w.Acq()["KestoExpo"].Get(0.0), 0.25);
    EXPECT_EQ(KestoEntries(), 0);
}

// "Stop Server" while a fast map runs ends the map through its stop word,
// clears the running mark and puts back what the preparation changed.
TEST_F(AfmKestoTest, StoppingTheServerDuringAFastMapEndsItAndRestoresTheSettings) {
    w.Acq()["KestoExpo"] = 0.25;
    ASSERT_EQ(client.Ask("5 PrepareKESTO"), "5 OK 62.5 12.5");
    ASSERT_EQ(client.Ask("6 StartKESTOLine"), "6 OK 1");
    ASSERT_EQ(static_cast<int32_t>(w.Link()["KESTOInProgress"]), 1);
    w.Acq()["KestoExpo"] = 4.0;  // as the map's own exposure would leave it
    CVQParList stop("Mode", CVQPar(int32_t{1}));
    EXPECT_EQ(w.world->Root().CallModule("VQVEVIrezuv", "Oper", &stop, w.Ctx(), 0), 0);
    EXPECT_EQ(static_cast<int32_t>(w.Link()["KESTOInProgress"]), 0);
    // The fast-map thread takes its stage entry out as it ends.
    ASSERT_TRUE(WaitThreadStop());
    EXPECT_EQ(w.Acq()["KestoExpo"].Get(0.0), 0.25);
    EXPECT_EQ(KestoEntries(), 0);
    EXPECT_EQ(static_cast<int32_t>(w.Device()["ServerState"]), 0);
    EXPECT_TRUE(client.Closed());
}

}  // namespace

namespace {

// The map's cursor takes the grid (start, end of the last column and row,
// steps, counts), the acquisition map only the X and Y modes, the fast-map
// exposure the AFM's own; what was there is kept for the end of the map.
TEST_F(AfmKestoTest, ThePreparedMapTakesTheGridTheExposureAndKeepsWhatWasThere) {
    // The second grid of the connection.
    ASSERT_EQ(client.Ask("1 SetPointGrid 10 20 2 3 3 4 0 BACKANDFORTH um"), "1 OK 2");
    ASSERT_EQ(client.Ask("2 SetRamanParams 0.5 1"), "2 OK");
    ASSERT_EQ(client.Ask("5 PrepareKESTO"), "5 OK 62.5 12.5");
    const CVQVar cursor = w.Data()["Cursors"]["Acq"];
    EXPECT_EQ(static_cast<int32_t>(cursor["ActIndex"]), 1);
    const CVQVar c = cursor["Values"][1];
    const struct {
        const char* axis;
        double step, from, to, size;
    } axes[] = {{"X", 2, 10, 14, 3}, {"Y", 3, 20, 29, 4}};
    for (const auto& a : axes) {
        SCOPED_TRACE(a.axis);
        EXPECT_DOUBLE_EQ(c["Acq"][a.axis]["Step"].Get(0.0), a.step);
        EXPECT_DOUBLE_EQ(c[a.axis][0].Get(0.0), a.from);
        EXPECT_DOUBLE_EQ(c[a.axis][1].Get(0.0), a.to);
        EXPECT_DOUBLE_EQ(c["Acq"][a.axis]["Size"].Get(0.0), a.size);
        EXPECT_EQ(static_cast<int32_t>(c["Acq"][a.axis]["Mode"]), 1);
        EXPECT_EQ(static_cast<int32_t>(w.Acq()["Map"][a.axis]["Mode"]), 1);
    }
    EXPECT_FALSE(w.Acq()["Map"]["Z"].Exists());
    EXPECT_DOUBLE_EQ(w.Acq()["KestoExpo"].Get(0.0), 0.5);
    const CVQVar temp = w.Data()["Locals"]["VQVEVIrezuv"]["temp"];
    EXPECT_DOUBLE_EQ(temp["BackupKestoExpo"].Get(0.0), 0.25);
    EXPECT_EQ(static_cast<int32_t>(temp["BackupAcquisitionMap"]["Z"]["Mode"]), 7);
    EXPECT_EQ(static_cast<int32_t>(temp["BackupCursorValues"][0]["Mark"]), 3);
    EXPECT_EQ(client.Ask("7 CancelKESTO"), "7 OK");
    ASSERT_TRUE(WaitThreadStop());
    EXPECT_DOUBLE_EQ(w.Acq()["KestoExpo"].Get(0.0), 0.25);
    EXPECT_EQ(static_cast<int32_t>(w.Acq()["Map"]["Z"]["Mode"]), 7);
}

}  // namespace
