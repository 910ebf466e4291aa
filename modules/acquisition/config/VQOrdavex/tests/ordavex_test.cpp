// VQOrdavex staged in the assembled program against the controller's pty
// persona; the module's waits run on the test clock, which lends the
// persona a little real time at every wait.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hardware/testing/ordavex/ordavex_persona.h"
#include "modules/acquisition/testing/point_detector_world.h"
#include "modules/acquisition/testing/widget_recorder.h"

using kestrola::acquisition_testing::PointDetectorWorld;
using kestrola::hw::testing::OrdavexPersona;

namespace {

class OrdavexTest : public ::testing::Test {
protected:
    OrdavexTest() : w("ordavex") {
        w.clock.setRealPause(std::chrono::milliseconds(1));
        w.Load("VQOrdavex");
        Device()["HVmax"] = 1250;
        Device()["HVScale"] = 1.0;
    }
    // The controller on COM<port>, answering the handshake with `ready`.
    void Connect(char ready, int port = 1) {
        controller = std::make_unique<OrdavexPersona>(ready);
        controller->mapToPort(port);
        Device()["Port"] = port - 1;
    }
    CVQVar Device() { return w.Config()["Hardware"]["Devices"]["VQOrdavex"]; }
    CVQVar Params() { return w.Par()["Params"]["VQOrdavex"]; }
    int32_t Read(double& value) {
        value = 0.0;
        CVQParList list("Value", CVQPar(static_cast<void*>(&value)));
        return w.Call("VQOrdavex", "GetPMTData", &list);
    }
    bool Sent(const std::string& command) {
        const std::vector<std::string> all = controller->commands();
        return std::find(all.begin(), all.end(), command) != all.end();
    }

    PointDetectorWorld w;
    std::unique_ptr<OrdavexPersona> controller;
};

TEST_F(OrdavexTest, TheHandshakeStartsAControllerThatAsksForIt) {
    struct Case {
        char ready;
        bool start;
    } cases[] = {{'F', false}, {'B', true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ready);
        PointDetectorWorld fresh("ordavex-hs");
        fresh.clock.setRealPause(std::chrono::milliseconds(1));
        OrdavexPersona persona(c.ready);
        persona.mapToPort(3);
        fresh.Load("VQOrdavex");
        fresh.Config()["Hardware"]["Devices"]["VQOrdavex"]["Port"] = 2;
        persona.setResult("#1234.5,0,2");
        double value = 0.0;
        CVQParList list("Value", CVQPar(static_cast<void*>(&value)));
        EXPECT_EQ(fresh.Call("VQOrdavex", "GetPMTData", &list), 0);
        EXPECT_DOUBLE_EQ(value, 1234.5);
        const std::vector<std::string> sent = persona.commands();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "O2000"), c.start ? 1 : 0);
        EXPECT_EQ(persona.framing(), "19200,n,8,1") << "the line the controller speaks";
        EXPECT_TRUE(fresh.Errors().empty());
    }
}

// A controller that answers the space with '*' is asked for its identity
// shake (0xF7, answered '='), then started; a port above COM8 opens too.
TEST_F(OrdavexTest, AControllerAskingForTheIdentityShakeIsStartedOnComNine) {
    Connect('*', 9);
    controller->setResult("42,0,0");
    double value = 0.0;
    ASSERT_EQ(Read(value), 0);
    EXPECT_DOUBLE_EQ(value, 42.0);
    const std::vector<std::string> sent = controller->commands();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "<F7>"), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "O2000"), 1);
    EXPECT_TRUE(w.Errors().empty());
}

// An identity shake answered with anything but '=' ends the attempt at
// once, and the next one starts afresh with 0xF8 and 0xDE; a controller
// started with "O2000" is ready whether or not it answers '*'.
TEST_F(OrdavexTest, TheHandshakeRetriesAWrongIdentityAndNeedsNoStartAnswer) {
    using Bytes = std::vector<std::string>;
    const Bytes shake = {"<F8>", "<DE>", "<20>", "<F7>"};
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const struct {
        char ready;
        const char* identity;
        const char* start;
        Bytes handshake;  // what the controller receives up to the first setting
        bool ready_after;
    } cases[] = {
        {'*', "x=", "*", join({shake, shake, {"O2000"}}), true},
        {'*', "=", "", join({shake, {"O2000"}}), true},
        {'B', "=", "", {"<F8>", "<DE>", "<20>", "O2000"}, true},
        {'*', "?", "*", join({shake, shake, shake}), false},
    };
    int port = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.ready << " " << c.identity << " '" << c.start << "'");
        Connect(c.ready, port++);  // a new port: the link opens afresh
        controller->setIdentityAnswers(c.identity);
        controller->setStartAnswer(c.start);
        controller->setResult("7,0,0");
        const size_t errors = w.Errors().size();
        double value = 0.0;
        EXPECT_EQ(Read(value), c.ready_after ? 0 : E_FAIL);
        const Bytes sent = controller->commands();
        ASSERT_GE(sent.size(), c.handshake.size());
        EXPECT_EQ(
            Bytes(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(c.handshake.size())),
            c.handshake);
        if (c.ready_after) {
            EXPECT_DOUBLE_EQ(value, 7.0);
            EXPECT_EQ(w.Errors().size(), errors);
        } else {
            EXPECT_EQ(sent.size(), c.handshake.size()) << "nothing is sent after three attempts";
            ASSERT_EQ(w.Errors().size(), errors + 1);
            EXPECT_NE(w.Errors().back().find("Initialization fault"), std::string::npos);
        }
    }
}

// With bit 0 of "UserPort" the port is the acquisition parameter's, else
// the configuration's; a new COM number closes the link and opens the new
// port with its handshake, and the same number keeps the open link.
TEST_F(OrdavexTest, TheLinkFollowsTheChosenPortAndReopensOnlyWhenItChanges) {
    Params()["Channel"] = 0;
    OrdavexPersona four('F'), five('B');
    four.mapToPort(4);
    five.mapToPort(5);
    four.setResult("4,0,0");
    five.setResult("5,0,0");
    Device()["Port"] = 4;  // COM5, not used while the user chooses
    Device()["UserPort"] = 1;
    Params()["Port"] = 3;  // COM4
    double value = 0.0;
    ASSERT_EQ(Read(value), 0);
    EXPECT_DOUBLE_EQ(value, 4.0);
    ASSERT_EQ(Read(value), 0);
    EXPECT_EQ(four.count("<F8>"), 1u) << "an open link is not shaken again";
    EXPECT_EQ(five.commands().size(), 0u);
    Device()["UserPort"] = 2;  // bit 0 clear: the configuration's COM5
    ASSERT_EQ(Read(value), 0);
    EXPECT_DOUBLE_EQ(value, 5.0);
    EXPECT_EQ(five.count("<F8>"), 1u);
    EXPECT_EQ(five.count("O2000"), 1u);
    EXPECT_EQ(four.count("T0"), 2u);
    EXPECT_TRUE(w.Errors().empty());
}

// The result line of a photon count: a leading mark is skipped, fields that
// are missing keep their presets, and a set over-range flag is reported.
TEST_F(OrdavexTest, ResultLinesKeepThePresetsOfTheirMissingFields) {
    Connect('F');
    Params()["Channel"] = 0;
    const struct {
        const char* line;
        double value;
        size_t errors;
    } cases[] = {{"1234.5", 1234.5, 0}, {"x42,0,1", 42.0, 0}, {"5,1,0", 5.0, 1}};
    for (const auto& c : cases) {
        controller->setResult(c.line);
        const size_t before = w.Errors().size();
        double value = 0.0;
        EXPECT_EQ(Read(value), 0) << c.line;
        EXPECT_DOUBLE_EQ(value, c.value) << c.line;
        const std::vector<std::string> errors = w.Errors();
        ASSERT_EQ(errors.size() - before, c.errors) << c.line;
        // The over-range flag is reported under the controller's name and the value still given.
        if (c.errors) {
            EXPECT_NE(errors.back().find("Over Range"), std::string::npos) << errors.back();
            EXPECT_NE(errors.back().find("Ordavex"), std::string::npos) << errors.back();
        }
    }
}

// What the controller received since `from` that starts with `prefix`.
std::vector<std::string> SentSince(const OrdavexPersona& controller, size_t from, const std::string& prefix) {
    const std::vector<std::string> all = controller.commands();
    std::vector<std::string> found;
    for (size_t i = from; i < all.size(); ++i)
        if (all[i].rfind(prefix, 0) == 0) found.push_back(all[i]);
    return found;
}

TEST_F(OrdavexTest, TheIntegrationTimeIsSentInWholeMillisecondsAtLeastTwo) {
    Connect('F');
    controller->setResult("5,0,0");
    double value = 0.0;
    Params()["ExpoTime"] = 0.0;
    ASSERT_EQ(Read(value), 0);
    EXPECT_TRUE(Sent("O0,2"));
    Params()["ExpoTime"] = 0.0123;
    ASSERT_EQ(Read(value), 0);
    EXPECT_TRUE(Sent("O0,12"));
    // 0.75 ms is truncated to none and raised to the shortest time; 1000 s
    // is cut to the longest.
    const struct {
        double exposure;
        const char* sent;
    } cases[] = {{0.0015, "O0,2"}, {1000.0, "O0,300000"}, {0.0123, "O0,12"}};
    for (const auto& c : cases) {
        Params()["ExpoTime"] = c.exposure;
        const size_t before = controller->commands().size();
        ASSERT_EQ(Read(value), 0);
        EXPECT_EQ(SentSince(*controller, before, "O0,"), std::vector<std::string>{c.sent}) << c.exposure;
    }
    // Beyond the integer range the time is still the longest one.
    Params()["ExpoTime"] = 1e300;
    ASSERT_EQ(Read(value), 0);
    EXPECT_TRUE(Sent("O0,300000"));
    EXPECT_TRUE(Sent("m0")) << "the TTL outputs at the first pass";
}

TEST_F(OrdavexTest, AHighVoltageAboveTheLimitIsSentAsTheLimit) {
    Connect('F');
    Device()["HVScale"] = 1.6;
    Params()["HVset"] = 1;
    Params()["HV"] = 2000;
    double value = 0.0;
    ASSERT_EQ(Read(value), 0);
    EXPECT_TRUE(Sent("U0,2000"));  // trunc(1250 x 1.6)
    EXPECT_EQ(static_cast<int32_t>(Params()["HV"]), 1250);
}

TEST_F(OrdavexTest, AVoltageReadingIsConvertedByGainAndUnit) {
    Connect('F');
    Params()["Channel"] = 1;
    Params()["Gain"] = 0;
    Params()["Units"][1] = 1;  // mV
    Params()["ExpoTime"] = 1.0;
    controller->setResult("1000,0,0");
    double value = 0.0;
    ASSERT_EQ(Read(value), 0);
    EXPECT_NEAR(value, 0.305, 1e-12);
    EXPECT_TRUE(Sent("R1,0"));
    EXPECT_TRUE(Sent("O1,1000"));
}

TEST_F(OrdavexTest, GetExtraReadsWithTheExtraTimeAndLeavesTheExposureAlone) {
    Connect('F');
    Params()["ExpoTime"] = 0.01;
    Params()["ExtraTime"] = 0.5;
    controller->setResult("7,0,0");
    double z = 0.0;
    CVQParList list("z", CVQPar(static_cast<void*>(&z)));
    EXPECT_EQ(w.Call("VQOrdavex", "GetExtra", &list), 0);
    EXPECT_DOUBLE_EQ(z, 7.0);
    EXPECT_TRUE(Sent("O0,500"));
    EXPECT_DOUBLE_EQ(Params()["ExpoTime"].Get(0.0), 0.01);
}

// A "z" or "Value" the caller cannot receive (missing, or a copy passed by
// value) still takes a reading and answers 0; nothing is written through the
// value.
TEST_F(OrdavexTest, GetExtraWithoutAnAddressStillMeasures) {
    Connect('F');
    Params()["ExtraTime"] = 0.5;
    controller->setResult("7,0,0");
    for (const char* request : {"GetExtra", "GetPMTData"}) {
        const char* entry = std::string(request) == "GetExtra" ? "z" : "Value";
        for (const bool byValue : {false, true}) {
            SCOPED_TRACE(std::string(request) + (byValue ? " by value" : " missing"));
            const size_t before = controller->commands().size();
            CVQParList list = byValue ? CVQParList(entry, CVQPar(2.5)) : CVQParList("Channel", CVQPar(1));
            EXPECT_EQ(w.Call("VQOrdavex", request, &list), 0);
            if (byValue) {
                EXPECT_EQ(list.GetParam(entry).GetDouble(), 2.5);
            }
            const std::vector<std::string> sent = controller->commands();
            EXPECT_NE(std::find(sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end(), "M0"), sent.end());
        }
    }
}

TEST_F(OrdavexTest, ASilentControllerIsAnInitializationFaultAfterThreeAttempts) {
    Connect(0);
    double value = 1.0;
    const auto start = w.clock.now();
    EXPECT_EQ(Read(value), E_FAIL);
    // Each attempt: 200 + 500 ms, then four spaces of 500 ms wait, a read
    // of up to 500 ms and 100 ms more (reads end on a 10 ms poll step).
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(w.clock.now() - start);
    EXPECT_GE(spent.count(), 3 * (200 + 500 + 4 * (500 + 500 + 100)));
    EXPECT_LE(spent.count(), 3 * (200 + 500 + 4 * (500 + 510 + 100)));
    EXPECT_EQ(value, 0.0);
    const std::vector<std::string> sent = controller->commands();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "<F8>"), 3);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "<20>"), 12);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "O2000"), 0);
    const std::vector<std::string> errors = w.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Initialization fault"), std::string::npos);
    // Later readings are simulated and say nothing more.
    EXPECT_EQ(Read(value), E_FAIL);
    EXPECT_EQ(w.Errors().size(), 1u);
}

// A configured port index past any COM number, the largest the number
// holds included, is a port that is not there: reported once under its
// own number, never a number wrapped round to a negative one.
TEST_F(OrdavexTest, APortIndexPastEveryComNumberIsAPortThatIsNotThere) {
    Device()["Port"] = 2147483647;
    double value = 1.0;
    EXPECT_EQ(Read(value), E_FAIL);
    EXPECT_EQ(value, 0.0);
    const std::vector<std::string> errors = w.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("COM is not available"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("2147483647"), std::string::npos) << errors[0];
    EXPECT_EQ(errors[0].find('-'), std::string::npos) << errors[0];
    EXPECT_EQ(Read(value), E_FAIL);
    EXPECT_EQ(w.Errors().size(), 1u) << "the same port is not tried again";
}

// While a reading runs, the high-voltage entries only store the mode and the
// offset measurement is refused: neither waits for the reading.
TEST_F(OrdavexTest, DuringAReadingTheVoltageWaitsForTheNextOneAndTheOffsetIsRefused) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::CommandRecorder;
    using kestrola::acquisition_testing::Press;
    Connect('F');
    Params()["HV"] = 700;
    Params()["Gain"] = 0;
    double first = 0.0;
    ASSERT_EQ(Read(first), 0);  // connected and idle, the voltage off
    const int32_t key = static_cast<int32_t>(GetHash("VQOrdavex"));
    const CommandRecorder panel = BuildHook<CommandRecorder>(*w.world, w.Ctx(), "GuiAcq", key);
    const CommandRecorder::Widget* on = panel.Find(VQW_KIND_MENU_ENTRY, "ON");
    const CommandRecorder::Widget* measure = panel.Find(VQW_KIND_BUTTON, "Measure");
    ASSERT_TRUE(on && measure);

    controller->setResult("5,0,0");
    controller->setBusy(true);
    const size_t pollsBefore = controller->count("Q");
    double value = 0.0;
    std::thread reading([&] { Read(value); });
    // The reading is under way once it polls the busy controller twice.
    if (!controller->waitForCount("Q", pollsBefore + 2)) {
        controller->setBusy(false);
        reading.join();
        FAIL() << "the reading did not start";
    }
    struct Case {
        const CommandRecorder::Widget* widget;
        int32_t result;
    } const cases[] = {{on, 0}, {measure, E_FAIL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widget->text);
        std::promise<int32_t> pressed;
        std::future<int32_t> done = pressed.get_future();
        std::thread press([&] { pressed.set_value(Press(c.widget, w.Ctx())); });
        const bool answered = done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        if (!answered) controller->setBusy(false);  // let the reading end
        press.join();
        EXPECT_TRUE(answered) << "the command waited for the reading";
        if (answered) {
            EXPECT_EQ(done.get(), c.result);
        }
    }
    EXPECT_EQ(static_cast<int32_t>(Params()["HVset"]), 1) << "ON";
    EXPECT_FALSE(Sent("U0,700")) << "the voltage waits for the next reading";
    EXPECT_EQ(Params()["Offset"][0][0].Get(0.0), 0.0);
    controller->setBusy(false);
    reading.join();
    ASSERT_EQ(Read(value), 0);
    EXPECT_TRUE(Sent("U0,700"));
}

// A controller that answers every "Q" busy: the reading and the offset
// measurement end at their deadline with a report, the reading leaves the
// caller's value and no result is asked for, the old offset stays.
TEST_F(OrdavexTest, AControllerThatStaysBusyEndsTheReadingAtItsDeadline) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::CommandRecorder;
    using kestrola::acquisition_testing::Press;
    Connect('F');
    Params()["Gain"] = 0;
    double value = 0.0;
    ASSERT_EQ(Read(value), 0);
    const CommandRecorder panel = BuildHook<CommandRecorder>(*w.world, w.Ctx(), "GuiAcq",
                                                             static_cast<int32_t>(GetHash("VQOrdavex")));
    const CommandRecorder::Widget* measure = panel.Find(VQW_KIND_BUTTON, "Measure");
    ASSERT_TRUE(measure);
    const auto count = [&](const char* command) {
        const std::vector<std::string> sent = controller->commands();
        return std::count(sent.begin(), sent.end(), command);
    };
    // Runs `action` while every poll is answered busy, moving the program
    // clock 200 ms at each new poll (less than one poll's read time-out, so
    // no poll ends by a silent controller); false when it did not end by
    // itself within 60 s of polling.
    const auto endsWhileBusy = [&](const std::function<void()>& action) {
        controller->setBusy(true);
        std::atomic<bool> finished{false};
        const auto hasEnded = [&] { return finished.load(); };
        std::thread run([&] {
            action();
            finished = true;
            controller->wake();
        });
        bool ended = false;
        size_t polls = controller->count("Q");
        for (int step = 0; step < 300 && !ended; ++step) {
            // The next poll, or the end of the action.
            controller->waitForCount("Q", polls + 1, 5000, hasEnded);
            polls = controller->count("Q");
            w.clock.advance(std::chrono::milliseconds(200));
            ended = hasEnded();
        }
        controller->setBusy(false);
        run.join();
        return ended;
    };
    controller->setResult("5,0,0");
    const auto results = count("T0");
    int32_t read = 0;
    ASSERT_TRUE(endsWhileBusy([&] { read = Read(value); })) << "the polls went on";
    EXPECT_EQ(read, E_FAIL);
    EXPECT_EQ(value, 0.0);
    EXPECT_EQ(count("T0"), results) << "a busy controller was asked for its result";
    ASSERT_EQ(w.Errors().size(), 1u);
    EXPECT_NE(w.Errors()[0].find("The controller did not end the integration"), std::string::npos);

    Params()["Offset"][0][0] = 3.5;
    int32_t pressed = 0;
    ASSERT_TRUE(endsWhileBusy([&] { pressed = Press(measure, w.Ctx()); })) << "the polls went on";
    EXPECT_EQ(pressed, E_FAIL);
    EXPECT_EQ(Params()["Offset"][0][0].Get(0.0), 3.5) << "the offset of a failed measurement";
    // The controller answers again: the next reading is whole.
    ASSERT_EQ(Read(value), 0);
    EXPECT_DOUBLE_EQ(value, 5.0);
}

TEST_F(OrdavexTest, AttachingTwiceMakesOneChoiceAndDetachingTakesItOut) {
    w.SetDetectors({"VQPMTEmulation"}, 0);
    for (int32_t mode : {1, 1}) {
        CVQParList list("Mode", CVQPar(mode));
        EXPECT_EQ(w.Call("VQOrdavex", "AttachModule", &list), 0);
    }
    const CVQVar record = w.Config()["Hardware"]["Motors"]["Detector"][0];
    ASSERT_EQ(record["Names"].GetSize(), 2);
    EXPECT_STREQ(record["Names"][1].GetString().c_str(), "Ordavex2");
    EXPECT_EQ(static_cast<int32_t>(record["Steps"][1]), static_cast<int32_t>(GetHash("VQOrdavex")));
    CVQParList detach("Mode", CVQPar(0));
    EXPECT_EQ(w.Call("VQOrdavex", "AttachModule", &detach), 0);
    EXPECT_EQ(record["Names"].GetSize(), 1);
    // A mode passed by address is read there; a list without "Mode" detaches.
    int32_t attach = 1;
    CVQParList byAddress("Mode", CVQPar::ByPointer(VQ_INT, &attach));
    EXPECT_EQ(w.Call("VQOrdavex", "AttachModule", &byAddress), 0);
    ASSERT_EQ(record["Names"].GetSize(), 2);
    CVQParList none;
    EXPECT_EQ(w.Call("VQOrdavex", "AttachModule", &none), 0);
    EXPECT_EQ(record["Names"].GetSize(), 1);
}

// A record without "Steps" gets the choice in its other lists with its
// "Skip" bit cleared and stays without "Steps"; detaching a module that is no
// choice changes nothing.
TEST_F(OrdavexTest, AttachingWithoutStepsClearsTheSkipBitAndDetachingANonChoiceChangesNothing) {
    w.SetDetectors({"VQPMTEmulation", "VQOther"}, 0);
    const CVQVar record = w.Config()["Hardware"]["Motors"]["Detector"][0];
    record["Steps"].Remove(1);
    ASSERT_FALSE(record["Steps"].Exists());
    record["Skip"] = -1;
    CVQParList detach("Mode", CVQPar(0));
    EXPECT_EQ(w.Call("VQOrdavex", "AttachModule", &detach), 0);
    EXPECT_EQ(record["Names"].GetSize(), 2);
    EXPECT_EQ(static_cast<int32_t>(record["Skip"]), -1);
    CVQParList attach("Mode", CVQPar(1));
    EXPECT_EQ(w.Call("VQOrdavex", "AttachModule", &attach), 0);
    ASSERT_EQ(record["Names"].GetSize(), 3);
    EXPECT_STREQ(record["Names"][2].GetString().c_str(), "Ordavex2");
    EXPECT_STREQ(record["Modules"][2].GetString().c_str(), "VQOrdavex");
    EXPECT_EQ(static_cast<int32_t>(record["Values"][2]), static_cast<int32_t>(GetHash("VQOrdavex")));
    EXPECT_EQ(static_cast<int32_t>(record["Skip"]), ~4);
    EXPECT_FALSE(record["Steps"].Exists());
    // Detaching takes out its entries and leaves "Skip" alone.
    EXPECT_EQ(w.Call("VQOrdavex", "AttachModule", &detach), 0);
    EXPECT_EQ(record["Names"].GetSize(), 2);
    EXPECT_EQ(record["Values"].GetSize(), 2);
    EXPECT_EQ(static_cast<int32_t>(record["Skip"]), ~4);
}

TEST(OrdavexRegistration, AKnownConfigurationRenamesTheChoiceAndAFirstStartTakesItOut) {
    for (const bool ranBefore : {true, false}) {
        SCOPED_TRACE(ranBefore);
        PointDetectorWorld w("ordavex-reg");
        w.SetDetectors({"VQPMTEmulation", "VQOrdavex"}, 1);
        const CVQVar record = w.Config()["Hardware"]["Motors"]["Detector"]["VQSim"];
        record["Names"][1] = "ORDAVEX";
        if (ranBefore) w.Config()["Hardware"]["Devices"]["VQOrdavex"]["Out"] = 0;
        w.Load("VQOrdavex");
        if (ranBefore) {
            EXPECT_STREQ(record["Names"][1].GetString().c_str(), "Ordavex2");
        } else {
            EXPECT_EQ(record["Names"].GetSize(), 1);
            EXPECT_TRUE(w.Config()["Hardware"]["Devices"]["VQOrdavex"]["Out"].Exists());
        }
    }
}

TEST_F(OrdavexTest, TheConfigurationPanelSizesBothListsBeforeTheirItems) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    const int32_t key = static_cast<int32_t>(GetHash("VQOrdavex"));
    const std::vector<std::string> ttl = {
        "5 0 0 TTLout", "14 0x8000000 -1", "size 8",   "(", "5 0 0 00",
        "5 0 0 01",     "5 0 0 10",        "5 0 0 11", ")", ")"};
    for (const int32_t userPort : {0, 1}) {
        SCOPED_TRACE(userPort);
        Device()["UserPort"] = userPort;
        const auto lines = BuildHook<RowRecorder>(*w.world, w.Ctx(), "ConfigTree", key).Lines(key);
        const auto row = std::find(lines.begin(), lines.end(), "6 0x40000001 100 +504");
        ASSERT_NE(row, lines.end());
        std::vector<std::string> expected = {"6 0x40000001 100 +504", "("};
        if (userPort == 0) {
            for (const char* line : {"5 0 0 Port", "14 0x8000000 -1", "size 9", "("})
                expected.push_back(line);
            for (int i = 1; i <= 9; ++i) expected.push_back("5 0 0 COM" + std::to_string(i));
            expected.push_back(")");
            expected.push_back("5 0 0   ");
        }
        expected.insert(expected.end(), ttl.begin(), ttl.end());
        ASSERT_GE(static_cast<size_t>(lines.end() - row), expected.size());
        EXPECT_EQ(std::vector<std::string>(row, row + static_cast<std::ptrdiff_t>(expected.size())),
                  expected);
    }
}

}  // namespace

namespace {

// The configuration frame's fold button takes the skin's side: 0x80005 where
// the skin puts expanders on the left, 0x80004 elsewhere.
TEST_F(OrdavexTest, TheConfigurationFramesFoldButtonFollowsTheSkin) {
    using kestrola::acquisition_testing::FoldButtonsFollowingTheSkin;
    EXPECT_EQ(FoldButtonsFollowingTheSkin(*w.world, w.Ctx(), "ConfigTree",
                                          static_cast<int32_t>(GetHash("VQOrdavex"))),
              1);
}

}  // namespace

namespace {

// "Invert" toggles the bit of the current channel; a stored channel number no
// bit of the word stands for toggles nothing (and inverts no reading).
TEST_F(OrdavexTest, TheInvertBoxTogglesTheCurrentChannelsBitOnly) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    const int32_t key = static_cast<int32_t>(GetHash("VQOrdavex"));
    const struct {
        int32_t channel, bit;
    } cases[] = {{1, 2}, {2, 4}, {31, INT32_MIN}, {32, 0}, {40, 0}, {-1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channel);
        Params()["Channel"] = c.channel;
        const auto recorder = BuildHook<RowRecorder>(*w.world, w.Ctx(), "GuiAcq", key);
        const auto invert = std::find_if(recorder.widgets.begin(), recorder.widgets.end(),
                                         [](const auto& widget) { return widget.text == "Invert"; });
        ASSERT_NE(invert, recorder.widgets.end());
        EXPECT_EQ(invert->a, c.bit);
    }
}

}  // namespace

namespace {

using kestrola::acquisition_testing::BuildHook;
using kestrola::acquisition_testing::CommandRecorder;
using kestrola::acquisition_testing::Press;

// The high-voltage modes of "HVset".
constexpr int32_t kOff = 0, kOn = 1, kAuto = 2;

const CommandRecorder::Widget* AcqPanelWidget(PointDetectorWorld& w, int32_t kind, const char* text) {
    static CommandRecorder panel;
    panel = BuildHook<CommandRecorder>(*w.world, w.Ctx(), "GuiAcq", static_cast<int32_t>(GetHash("VQOrdavex")));
    return panel.Find(kind, text);
}

// Each reading applies the high voltage of its mode, bounded by the limit and
// sent scaled, only when the value, the scale or the limit changed.
TEST_F(OrdavexTest, EachReadingSendsTheHighVoltageOnlyWhenItChanged) {
    Connect('F');
    const struct {
        int32_t mode, hv;
        double scale;
        std::vector<std::string> sent;
        int32_t stored;
    } steps[] = {
        {kOn, -5, 1.0, {"U0,0"}, 0},
        {kOn, 700, 1.0, {"U0,700"}, 700},
        {kOn, 700, 1.0, {}, 700},
        {kOn, 700, 1.5, {"U0,1050"}, 700},
        {kOff, 900, 1.5, {"U0,0"}, 900},
        {kOff, 950, 1.5, {}, 950},
        {kAuto, 1000, 1.0, {"U0,1000"}, 1000},
        {kOn, 1000, 1e10, {"U0,2147483647"}, 1000},  // past what the number holds: its end
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::to_string(step.mode) + " " + std::to_string(step.hv) + " x" + std::to_string(step.scale));
        Params()["HVset"] = step.mode;
        Params()["HV"] = step.hv;
        Device()["HVScale"] = step.scale;
        const size_t before = controller->commands().size();
        double value = 0.0;
        ASSERT_EQ(Read(value), 0);
        EXPECT_EQ(SentSince(*controller, before, "U0,"), step.sent);
        EXPECT_EQ(static_cast<int32_t>(Params()["HV"]), step.stored);
        EXPECT_EQ(SentSince(*controller, before, "T0").size(), 1u) << "the reading is taken too";
    }
}

// The pop-up's entries while idle: "OFF" and "Auto" switch the voltage off
// at once, "ON" on, each without a reading; in "Auto" the next reading
// applies the voltage again.
TEST_F(OrdavexTest, TheHighVoltageEntriesSwitchAtOnceWhileIdle) {
    Connect('F');
    Params()["HVset"] = kOn;
    Params()["HV"] = 700;
    double value = 0.0;
    ASSERT_EQ(Read(value), 0);
    ASSERT_TRUE(Sent("U0,700"));
    const struct {
        const char* entry;
        int32_t mode;
        const char* sent;
    } steps[] = {{"OFF", kOff, "U0,0"}, {"ON", kOn, "U0,700"}, {"Auto", kAuto, "U0,0"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.entry);
        const CommandRecorder::Widget* entry = AcqPanelWidget(w, VQW_KIND_MENU_ENTRY, step.entry);
        ASSERT_TRUE(entry);
        const size_t before = controller->commands().size();
        EXPECT_EQ(Press(entry, w.Ctx()), 0);
        EXPECT_EQ(static_cast<int32_t>(Params()["HVset"]), step.mode);
        EXPECT_EQ(SentSince(*controller, before, "U0,"), std::vector<std::string>{step.sent});
        EXPECT_TRUE(SentSince(*controller, before, "T").empty()) << "no reading";
    }
    const size_t before = controller->commands().size();
    ASSERT_EQ(Read(value), 0);
    EXPECT_EQ(SentSince(*controller, before, "U0,"), std::vector<std::string>{"U0,700"}) << "auto: on for readings";
}

// "AcqTrigger" 7 switches the voltage on when this module is the chosen
// detector and a mode is set; 8 switches it off in "Auto" only; "Close"
// switches it off. None of them takes a reading.
TEST_F(OrdavexTest, TheAcquisitionTriggersAndCloseSwitchTheVoltage) {
    Connect('F');
    double value = 0.0;
    ASSERT_EQ(Read(value), 0);  // connected, idle, the voltage off
    Params()["HV"] = 600;
    const auto trigger = [&](int32_t event) {
        w.world->Root().Host().CallHooks("AcqTrigger", 0, 0, w.Ctx(), 0, event, 0);
    };
    const struct {
        const char* chosen;
        int32_t mode;
        int32_t event;  // -1: "Close"
        std::vector<std::string> sent;
    } steps[] = {
        {"VQPMTEmulation", kOn, 7, {}},  // another detector chosen
        {"VQOrdavex", kOff, 7, {}},
        {"VQOrdavex", kAuto, 7, {"U0,600"}},
        {"VQOrdavex", kOn, 8, {}},
        {"VQOrdavex", kAuto, 8, {"U0,0"}},
        {"VQOrdavex", kOn, 7, {"U0,600"}},
        {"VQOrdavex", kOn, 3, {}},
        {"VQOrdavex", kOn, -1, {"U0,0"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.chosen) + " mode " + std::to_string(step.mode) + " event " +
                     std::to_string(step.event));
        w.SetDetectors({step.chosen}, 0);
        Params()["HVset"] = step.mode;
        const size_t before = controller->commands().size();
        if (step.event < 0) {
            EXPECT_EQ(w.Call("VQOrdavex", "Close", nullptr), 0);
        } else {
            trigger(step.event);
        }
        EXPECT_EQ(SentSince(*controller, before, "U0,"), step.sent);
        EXPECT_TRUE(SentSince(*controller, before, "T").empty()) << "no reading";
    }
}

// A change of channel sends the integration time and the gain again; in
// "Auto" gain the offset and the gain factor follow the gain index that the
// controller reports, and "Invert" negates the channel's reading.
TEST_F(OrdavexTest, AChannelChangeResendsItsSettingsAndAutoGainFollowsTheReportedIndex) {
    Connect('F');
    Params()["Gain"] = 0;
    Params()["ExpoTime"] = 1.0;
    controller->setResult("1000,0,0");
    double value = 0.0;
    const auto count = [&](const char* command) {
        const std::vector<std::string> all = controller->commands();
        return std::count(all.begin(), all.end(), command);
    };
    for (const int32_t channel : {1, 2, 2}) {
        Params()["Channel"] = channel;
        ASSERT_EQ(Read(value), 0);
    }
    EXPECT_EQ(count("O1,1000"), 2) << "sent again for the new channel, not for the same one";
    EXPECT_EQ(count("R1,0"), 2);

    Params()["Channel"] = 1;
    Params()["Gain"] = 4;
    Params()["Units"][1] = 0;  // V
    Params()["Invert"] = 2;    // the voltage channel
    Params()["Offset"][1][2] = 100.0;  // per second
    controller->setResult("1000,0,2");
    ASSERT_EQ(Read(value), 0);
    EXPECT_EQ(count("R1,4"), 1);
    EXPECT_NEAR(value, -(1000 - 100) * 3.05e-9, 1e-18);
}

// The offset: ten readings of 0.1 s with the stored offset at 0, in
// controller units per second: photon counts are summed as they are; a
// voltage or current sum is taken back through the inversion, the unit and
// the gain factor.
TEST_F(OrdavexTest, TheOffsetIsTenReadingsInControllerUnits) {
    Connect('F');
    const struct {
        int32_t channel, gain, unit, invert;
        const char* line;
        const char* time;
        double offset;
    } cases[] = {
        {0, 0, 0, 0, "7,0,0", "O0,100", 70.0},
        {1, 1, 1, 0, "5,0,1", "O1,100", 50.0},  // mV
        {2, 0, 3, 4, "2,0,0", "O1,100", 20.0},  // nA, inverted
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channel);
        Params()["Channel"] = c.channel;
        Params()["Gain"] = c.gain;
        Params()["Units"][c.channel & 1] = c.unit;
        Params()["Invert"] = c.invert;
        Params()["ExpoTime"] = 2.0;
        Params()["Offset"][c.channel][c.gain] = 9.0;
        controller->setResult(c.line);
        const CommandRecorder::Widget* measure = AcqPanelWidget(w, VQW_KIND_BUTTON, "Measure");
        ASSERT_TRUE(measure);
        const size_t before = controller->commands().size();
        EXPECT_EQ(Press(measure, w.Ctx()), 0);
        EXPECT_NEAR(Params()["Offset"][c.channel][c.gain].Get(0.0), c.offset, 1e-9 * c.offset);
        EXPECT_EQ(SentSince(*controller, before, c.time).size(), 1u) << "0.1 s readings";
        EXPECT_EQ(SentSince(*controller, before, "T").size(), 10u);
        EXPECT_DOUBLE_EQ(Params()["ExpoTime"].Get(0.0), 2.0);
    }
    Params()["Gain"] = 4;  // "Auto": refused, nothing changed
    Params()["Offset"][2][4] = 5.0;
    const CommandRecorder::Widget* measure = AcqPanelWidget(w, VQW_KIND_BUTTON, "Measure");
    ASSERT_TRUE(measure);
    const size_t before = controller->commands().size();
    EXPECT_EQ(Press(measure, w.Ctx()), E_FAIL);
    EXPECT_EQ(Params()["Offset"][2][4].Get(0.0), 5.0);
    EXPECT_TRUE(SentSince(*controller, before, "T").empty());
}

// After a failed opening every reading is simulated and fails: the levels
// alternate between 0-99 and 100-199 counts per ms, and the simulation
// converts photon counts too (by the current factors at gain 1, in A).
TEST_F(OrdavexTest, SimulatedReadingsAlternateBetweenALowAndAHighLevel) {
    Connect(0);
    Params()["Channel"] = 0;
    Params()["ExpoTime"] = 0.01;  // 10 ms
    double value = 1.0;
    ASSERT_EQ(Read(value), E_FAIL);  // the opening fails: 0
    EXPECT_EQ(value, 0.0);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(Read(value), E_FAIL);
        const double perMs = value / 3.05e-13 / (10 * 1000);
        const double low = i % 2 ? 100 : 0;
        EXPECT_GE(perMs, low - 1e-6);
        EXPECT_LT(perMs, low + 100);
        EXPECT_NEAR(perMs, std::round(perMs), 1e-6) << "a whole number of counts per ms";
    }
}

}  // namespace

namespace {

// The start switches the high voltage off; the acquisition panel announces
// the extra value once and keeps a record already there; requests the
// module does not serve are refused.
TEST_F(OrdavexTest, TheAcquisitionPanelAnnouncesTheExtraValueOnceAndUnknownRequestsAreRefused) {
    using kestrola::acquisition_testing::BuildHook;
    EXPECT_EQ(static_cast<int32_t>(Params()["HVset"]), 0);
    const int32_t key = static_cast<int32_t>(GetHash("VQOrdavex"));
    const CVQVar record = w.Config()["Common"]["Temp"]["ExtraMaps"]["VQOrdavex"];
    ASSERT_FALSE(record.Exists());
    BuildHook<CommandRecorder>(*w.world, w.Ctx(), "GuiAcq", key);
    EXPECT_STREQ(record["Name"].GetString().c_str(), "Ordavex2");
    EXPECT_STREQ(record["Type"].GetString().c_str(), "Ordavex2");
    EXPECT_TRUE(record["Unit"].Exists());
    EXPECT_STREQ(record["Unit"].GetString().c_str(), "");
    EXPECT_EQ(static_cast<int32_t>(record["Mode"]), 1);
    record["Name"] = "Kept";
    record["Mode"] = 7;
    BuildHook<CommandRecorder>(*w.world, w.Ctx(), "GuiAcq", key);
    EXPECT_STREQ(record["Name"].GetString().c_str(), "Kept");
    EXPECT_EQ(static_cast<int32_t>(record["Mode"]), 7);
    CVQParList none;
    for (const char* request : {"PreClose", "GetData", "VQOrdavex", "GetSizes", "Run"})
        EXPECT_EQ(w.Call("VQOrdavex", request, &none), E_NOTIMPL) << request;
}

}  // namespace

// A result line longer than 127 characters is cut there; what the controller
// sent beyond it is discarded before the next command, so the next reading's
// status byte and line are its own.
TEST_F(OrdavexTest, AnOverlongResultLineIsCutAndItsRestDiscarded) {
    Connect('F');
    Params()["Channel"] = 0;
    controller->setResult(std::string(127, '0') + "77,1");
    double value = -1.0;
    ASSERT_EQ(Read(value), 0);
    EXPECT_DOUBLE_EQ(value, 0.0);
    EXPECT_TRUE(w.Errors().empty()) << "the over-range flag lay beyond the cut";
    controller->setResult("5,0,0");
    ASSERT_EQ(Read(value), 0);
    EXPECT_DOUBLE_EQ(value, 5.0);
    EXPECT_TRUE(w.Errors().empty());
}

// A controller that can no longer be written to (its line hung up) gives
// no result: the reading fails and the caller's value stays, never the line
// of the reading before.
TEST_F(OrdavexTest, AControllerThatCannotBeWrittenToGivesNoResult) {
    Connect('F');
    Params()["Channel"] = 0;
    controller->setResult("5,0,0");
    double value = 0.0;
    ASSERT_EQ(Read(value), 0);
    EXPECT_DOUBLE_EQ(value, 5.0);
    controller.reset();  // the far side goes away: every write fails
    EXPECT_EQ(Read(value), E_FAIL);
    EXPECT_DOUBLE_EQ(value, 0.0);
    const std::vector<std::string> errors = w.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Ordavex"), std::string::npos) << errors[0];
}

namespace {

// The acquisition panel greys out what the channel, the gain, a running
// sequence and the high-voltage mode rule out; the voltage slider spans 0 to
// the limit in thousandths, held to what its value can hold.
TEST_F(OrdavexTest, TheAcquisitionPanelGreysWhatTheChannelGainRunAndVoltageRuleOut) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    constexpr uint32_t kGrey = 0x100;
    const struct {
        const char* what;
        int32_t channel, gain, hvset, hvmax;
        bool running;
        bool channelList, gainRow, units, offset, measure, voltage;
        int32_t sliderEnd;
    } kCases[] = {
        {"voltage, idle, HV on", 1, 0, 1, 1250, false, false, false, false, false, false, false,
         1250000},
        {"photon counting", 0, 0, 1, 1250, false, false, true, true, true, true, false, 1250000},
        {"auto gain", 1, 4, 1, 1250, false, false, false, false, true, true, false, 1250000},
        {"a sequence running", 2, 0, 1, 1250, true, true, false, true, false, true, false, 1250000},
        {"HV off", 1, 0, 0, 1250, false, false, false, false, false, false, true, 1250000},
        {"a limit past the slider's range", 1, 0, 2, 3000000, false, false, false, false, false,
         false, false, INT32_MAX},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        Params()["Channel"] = c.channel;
        Params()["Gain"] = c.gain;
        Params()["HVset"] = c.hvset;
        Device()["HVmax"] = c.hvmax;
        w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), c.running ? 2 : 0, c.running ? 0 : 2, nullptr,
                          nullptr, nullptr, nullptr);
        const auto panel = BuildHook<RowRecorder>(*w.world, w.Ctx(), "GuiAcq",
                                                  static_cast<int32_t>(GetHash("VQOrdavex")));
        const auto& widgets = panel.widgets;
        // The first widget of `kind` after the one of `afterKind` with `text`.
        const auto find = [&](int32_t afterKind, const std::string& text,
                              int32_t kind) -> const RowRecorder::Widget* {
            auto at = std::find_if(widgets.begin(), widgets.end(), [&](const auto& wd) {
                return wd.kind == afterKind && wd.text == text;
            });
            if (at == widgets.end() || kind == afterKind)
                return at == widgets.end() ? nullptr : &*at;
            at = std::find_if(at + 1, widgets.end(),
                              [&](const auto& wd) { return wd.kind == kind; });
            return at == widgets.end() ? nullptr : &*at;
        };
        const auto greyed = [&](const RowRecorder::Widget* widget) {
            EXPECT_NE(widget, nullptr);
            return widget && (widget->flags & kGrey) != 0;
        };
        EXPECT_EQ(greyed(find(VQW_KIND_LABEL, "Channel", VQW_KIND_COMBO)), c.channelList);
        for (const auto* widget : {find(VQW_KIND_LABEL, "Gain", VQW_KIND_LABEL),
                                   find(VQW_KIND_LABEL, "Gain", VQW_KIND_COMBO),
                                   find(VQW_KIND_CHECK, "Invert", VQW_KIND_CHECK)})
            EXPECT_EQ(greyed(widget), c.gainRow);
        EXPECT_EQ(greyed(find(VQW_KIND_LABEL, "Units", VQW_KIND_LABEL)), c.units);
        EXPECT_EQ(greyed(find(VQW_KIND_LABEL, "Units", VQW_KIND_COMBO)), c.units);
        EXPECT_EQ(greyed(find(VQW_KIND_LABEL, "Offset", VQW_KIND_LABEL)), c.offset);
        EXPECT_EQ(greyed(find(VQW_KIND_LABEL, "Offset", VQW_KIND_EDIT)), c.offset);
        EXPECT_EQ(greyed(find(VQW_KIND_BUTTON, "Measure", VQW_KIND_BUTTON)), c.measure);
        const auto slider = std::find_if(widgets.begin(), widgets.end(),
                                         [](const auto& wd) { return wd.kind == VQW_KIND_SLIDER; });
        ASSERT_NE(slider, widgets.end());
        const auto edit = std::find_if(std::make_reverse_iterator(slider), widgets.rend(),
                                       [](const auto& wd) { return wd.kind == VQW_KIND_EDIT; });
        ASSERT_NE(edit, widgets.rend());
        EXPECT_EQ(greyed(&*edit), c.voltage);
        EXPECT_EQ(greyed(&*slider), c.voltage);
        EXPECT_EQ(slider->a, 0);
        EXPECT_EQ(slider->b, c.sliderEnd);
    }
    w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), 0, 2, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

namespace {

// The voltage button names the current mode; its pop-up offers the two other
// modes, each entry switching to its own.
TEST_F(OrdavexTest, TheVoltageButtonNamesTheModeAndOffersTheOtherTwo) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    const int32_t key = static_cast<int32_t>(GetHash("VQOrdavex"));
    const struct {
        int32_t mode;
        const char* title;
        const char* first;
        int32_t firstMode;
        const char* second;
        int32_t secondMode;
    } cases[] = {{0, "HV OFF", "Auto", 2, "ON", 1},
                 {1, "HV ON", "OFF", 0, "Auto", 2},
                 {2, "HV auto", "OFF", 0, "ON", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        Params()["HVset"] = c.mode;
        const RowRecorder panel = BuildHook<RowRecorder>(*w.world, w.Ctx(), "GuiAcq", key);
        const auto lines = panel.Lines(key);
        const auto row = std::find(lines.begin(), lines.end(), "6 0 2 +440");
        ASSERT_NE(row, lines.end());
        const std::vector<std::string> expected = {
            "6 0 2 +440", "(", std::string("31 0 0 ") + c.title, "size 6", "(", "19 0x1000 1", "(",
            std::string("28 0 0 ") + c.first, std::string("28 0 0 ") + c.second, ")", ")",
            "6 0x40000001 100 +475"};
        ASSERT_GE(static_cast<size_t>(lines.end() - row), expected.size());
        EXPECT_EQ(std::vector<std::string>(row, row + static_cast<std::ptrdiff_t>(expected.size())),
                  expected);
        for (const auto& [text, mode] : {std::pair{c.first, c.firstMode}, {c.second, c.secondMode}}) {
            const RowRecorder::Widget* entry = panel.Find(VQW_KIND_MENU_ENTRY, text);
            ASSERT_NE(entry, nullptr) << text;
            EXPECT_EQ(entry->p1, mode) << text;
            EXPECT_EQ(entry->p2, 0) << text;
            EXPECT_NE(entry->method, nullptr) << text;
        }
    }
}

}  // namespace

namespace {

// The extra panel is a drop-down "Ordavex2" holding the extra time and then
// the whole acquisition panel; it announces the extra value first when the
// record is missing, as the acquisition panel does.
TEST_F(OrdavexTest, TheExtraPanelHoldsTheExtraTimeAndTheWholeAcquisitionPanel) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    const int32_t key = static_cast<int32_t>(GetHash("VQOrdavex"));
    const CVQVar record = w.Config()["Common"]["Temp"]["ExtraMaps"]["VQOrdavex"];
    ASSERT_FALSE(record.Exists());
    Params()["ExtraTime"] = 0.25;
    const RowRecorder extra = BuildHook<RowRecorder>(*w.world, w.Ctx(), "ExtraGui", key);
    EXPECT_STREQ(record["Name"].GetString().c_str(), "Ordavex2");
    EXPECT_EQ(static_cast<int32_t>(record["Mode"]), 1);
    const std::vector<std::string> lines = extra.Lines(key);
    const std::vector<std::string> head = {
        "31 0x200000 0 Ordavex2", "(", "19 0x1000 1", "(", "6 0 3 +487", "(",
        "5 0x200000 0 Acq.time", "8 0x8000001 5", "5 0 0 s", ")"};
    const std::vector<std::string> acquisition =
        BuildHook<RowRecorder>(*w.world, w.Ctx(), "GuiAcq", key).Lines(key);
    std::vector<std::string> expected = head;
    expected.insert(expected.end(), acquisition.begin(), acquisition.end());
    expected.push_back(")");
    expected.push_back(")");
    EXPECT_EQ(lines, expected);
    const RowRecorder::Widget* button = extra.Find(VQW_KIND_LINK, "Ordavex2");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->tip, "Aux.Ordavex");
    const auto time = std::find_if(extra.widgets.begin(), extra.widgets.end(),
                                   [](const auto& wd) { return wd.kind == VQW_KIND_EDIT; });
    ASSERT_NE(time, extra.widgets.end());
    ASSERT_TRUE(time->hasNode);
    EXPECT_DOUBLE_EQ(time->node.Get(0.0), 0.25) << "the time field edits the extra time";
}

}  // namespace

namespace {

// The acquisition panel in order: the port list while the user controls the
// port, the unit list of the current channel, the offset field on the
// channel's and gain's own node, and each list on its own node.
TEST_F(OrdavexTest, TheAcquisitionPanelDeclaresItsRowsOnTheirNodes) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    const int32_t key = static_cast<int32_t>(GetHash("VQOrdavex"));
    const std::vector<std::string> current = {"A", "mA", "\xB5" "A", "nA", "pA", "fA"};
    const std::vector<std::string> voltage = {"V", "mV", "\xB5" "V", "nV", "pV"};
    for (const int32_t channel : {1, 2}) {
        SCOPED_TRACE(channel);
        Device()["UserPort"] = 1;
        Params()["Channel"] = channel;
        Params()["Gain"] = 1;
        Params()["HVset"] = 1;
        Params()["Port"] = 4;
        Params()["Units"][0] = 3;
        Params()["Units"][1] = 2;
        Params()["Offset"][1][1] = 0.25;
        Params()["Offset"][2][1] = 0.75;
        Params()["Offset"][2][0] = 0.5;
        const RowRecorder panel = BuildHook<RowRecorder>(*w.world, w.Ctx(), "GuiAcq", key);
        std::vector<std::string> expected = {"6 0 2 +414", "(", "5 0 0 Port", "14 0x8000001 -1", "("};
        for (int i = 1; i <= 9; ++i) expected.push_back("5 0 0 COM" + std::to_string(i));
        for (const char* line :
             {")", "5 0x200000 0 Channel", "14 0x8000001 -1", "(", "5 0 0 Photon counting",
              "5 0 0 Voltage", "5 0 0 Current", ")", ")", "6 0 3 +422", "(", "5 0x200000 0 Gain",
              "14 0x8000000 -1", "(", "5 0 0 1", "5 0 0 10", "5 0 0 100", "5 0 0 1000", "5 0 0 Auto",
              ")"})
            expected.push_back(line);
        expected.push_back("9 0 " + std::to_string(1 << channel) + " Invert");
        for (const char* line : {"5 0 0 Units", "14 0x8000000 -1", "("}) expected.push_back(line);
        for (const std::string& unit : channel == 2 ? current : voltage) expected.push_back("5 0 0 " + unit);
        for (const char* line : {")", "5 0 0", "5 0 0 Offset", "8 0x8000001 0", "4 0 0 Measure", ")",
                                 "6 0 2 +440"})
            expected.push_back(line);
        const std::vector<std::string> lines = panel.Lines(key);
        ASSERT_GE(lines.size(), expected.size());
        EXPECT_EQ(std::vector<std::string>(lines.begin(),
                                           lines.begin() + static_cast<std::ptrdiff_t>(expected.size())),
                  expected);
        // The lists and fields each on their own node.
        const auto widgetAfter = [&](int32_t kind, const char* label) -> const RowRecorder::Widget* {
            const auto& all = panel.widgets;
            auto at = std::find_if(all.begin(), all.end(), [&](const auto& wd) {
                return wd.kind == VQW_KIND_LABEL && wd.text == label;
            });
            if (at == all.end()) return nullptr;
            at = std::find_if(at + 1, all.end(), [&](const auto& wd) { return wd.kind == kind; });
            return at == all.end() || !at->hasNode ? nullptr : &*at;
        };
        const struct {
            int32_t kind;
            const char* label;
            double value;
        } kNodes[] = {{VQW_KIND_COMBO, "Port", 4},
                      {VQW_KIND_COMBO, "Channel", static_cast<double>(channel)},
                      {VQW_KIND_COMBO, "Gain", 1},
                      {VQW_KIND_COMBO, "Units", channel == 2 ? 3.0 : 2.0},
                      {VQW_KIND_EDIT, "Offset", channel == 2 ? 0.75 : 0.25}};
        for (const auto& n : kNodes) {
            const RowRecorder::Widget* widget = widgetAfter(n.kind, n.label);
            ASSERT_NE(widget, nullptr) << n.label;
            EXPECT_DOUBLE_EQ(widget->node.Get(-1.0), n.value) << n.label;
        }
        const RowRecorder::Widget* invert = panel.Find(VQW_KIND_CHECK, "Invert");
        ASSERT_NE(invert, nullptr);
        EXPECT_EQ(invert->tip, "Invert signal");
    }
    // An offset never measured for the channel and gain starts at 0.0.
    Params()["Channel"] = 1;
    Params()["Gain"] = 3;
    ASSERT_FALSE(Params()["Offset"][1][3].Exists());
    BuildHook<RowRecorder>(*w.world, w.Ctx(), "GuiAcq", key);
    EXPECT_EQ(Params()["Offset"][1][3].GetKind(), 5);
    EXPECT_DOUBLE_EQ(Params()["Offset"][1][3].Get(-1.0), 0.0);
}

// The configuration frame in order, its high-voltage limit and scale set to
// 1250 and 1.0 where none is stored.
TEST_F(OrdavexTest, TheConfigurationPanelDeclaresItsRowsAndFillsTheVoltageDefaults) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    const int32_t key = static_cast<int32_t>(GetHash("VQOrdavex"));
    Device()["HVmax"].Remove(1);
    Device()["HVScale"].Remove(1);
    Device()["UserPort"] = 1;
    const RowRecorder panel = BuildHook<RowRecorder>(*w.world, w.Ctx(), "ConfigTree", key);
    const std::vector<std::string> expected = {
        "7 0x188400 1 Ordavex2", "(", "18 0x80004 0 Plus", ")", "(",
        "9 0 1 Allow user to control port", "6 0x40000001 100 +504", "(", "5 0 0 TTLout",
        "14 0x8000000 -1", "size 8", "(", "5 0 0 00", "5 0 0 01", "5 0 0 10", "5 0 0 11", ")", ")",
        "6 0x40000001 100 +513", "(", "5 0 0 HV limit", "8 0x8000000 4", "size 6", "5 0 0   HV scale",
        "8 0x8000000 5", "size 6", ")", ")"};
    EXPECT_EQ(panel.Lines(key), expected);
    EXPECT_EQ(Device()["HVmax"].GetKind(), 4);
    EXPECT_EQ(static_cast<int32_t>(Device()["HVmax"]), 1250);
    EXPECT_EQ(Device()["HVScale"].GetKind(), 5);
    EXPECT_DOUBLE_EQ(Device()["HVScale"].Get(0.0), 1.0);
    const auto edit = [&](const char* tip) {
        return std::find_if(panel.widgets.begin(), panel.widgets.end(),
                            [&](const auto& wd) { return wd.kind == VQW_KIND_EDIT && wd.tip == tip; });
    };
    ASSERT_NE(edit("Maximal HV value"), panel.widgets.end());
    ASSERT_NE(edit("HV scale factor"), panel.widgets.end());
    EXPECT_DOUBLE_EQ(edit("HV scale factor")->node.Get(0.0), 1.0);
    const CVQVar frame = w.Data()["Widgets"][key]["Ordavex2"];
    EXPECT_EQ(static_cast<int32_t>(frame), 0x180400);
}

}  // namespace
