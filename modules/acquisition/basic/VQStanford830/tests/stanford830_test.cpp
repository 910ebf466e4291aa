// VQStanford830 staged in the assembled program against the "GPIB-32"
// stand-in with an SR-830 model, its pauses on the test clock.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/messages/user_prompt.h"
#include "hardware/testing/gpib32/gpib32_test_client.h"
#include "modules/acquisition/testing/point_detector_world.h"
#include "modules/acquisition/testing/widget_recorder.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_widger.h"

using kestrola::acquisition_testing::PointDetectorWorld;
using kestrola::hw::testing::GpibStandIn;
using kestrola::hw::testing::PressLockInSave;

namespace {

class Stanford830Test : public ::testing::Test {
protected:
    Stanford830Test() : w("sr830") {
        bus.add(8, 830);
        w.Load("VQStanford830");
        Device()["DeviceNum"] = 8;  // as the device page sets it
    }
    CVQVar Device() { return w.Config()["Hardware"]["Devices"]["VQStanford830"]; }
    CVQVar Params() { return w.Par()["Params"]["VQStanford830"]; }
    int32_t Read(double& value) {
        value = 0.0;
        CVQParList list("Value", CVQPar(static_cast<void*>(&value)));
        return w.Call("VQStanford830", "GetPMTData", &list);
    }
    void PressSave() { PressLockInSave(*w.world, w.Ctx(), "VQStanford830"); }
    // Stepping auto-range between 20 and 80 % of the scale, down to `lowest`.
    void SteppingAutoRange(int32_t lowest) {
        const CVQVar range = Params()["AutoRange"];
        range["Enable"] = 1;
        range["Method"] = 1;
        range["LowLimit"] = 20;
        range["HighLimit"] = 80;
        range["LowestSensitivity"] = lowest;
    }

    GpibStandIn bus;
    PointDetectorWorld w;
};

TEST_F(Stanford830Test, ConnectsOnceAndReadsTheOutputInMicrovolts) {
    bus.signal(1.25e-6, 0.0);
    double value = 0.0;
    ASSERT_EQ(Read(value), S_OK);
    EXPECT_DOUBLE_EQ(value, 1.25);
    EXPECT_STREQ(Params()["IntensityUnit"].GetString().c_str(), "\xB5V");
    ASSERT_EQ(Read(value), S_OK);
    const std::vector<std::string> expected = {"OUTX1", "OVRM1", "STRT", "OUTP?3", "REST",
                                               "STRT",  "OUTP?3", "REST"};
    EXPECT_EQ(bus.Commands(), expected);
    EXPECT_TRUE(w.Messages().empty());
    double extra = 0.0;
    CVQParList list("z", CVQPar(static_cast<void*>(&extra)));
    EXPECT_EQ(w.Call("VQStanford830", "GetExtra", &list), 0);
    EXPECT_DOUBLE_EQ(extra, 123.456);
    // No array sizes and no run of its own: a point detector refuses both.
    for (const char* request : {"GetSizes", "Run"})
        EXPECT_EQ(w.Call("VQStanford830", request, &list), E_NOTIMPL) << request;
}

// The first reading opens the board and then the device by their NI names,
// and every write sets the 30 s time-out; later readings open nothing.
TEST_F(Stanford830Test, TheLinkOpensTheBoardAndTheDeviceByNameWithTheThirtySecondTimeOut) {
    Device()["BoardNum"] = 3;
    double value = 0.0;
    ASSERT_EQ(Read(value), S_OK);
    EXPECT_EQ(bus.Found(), (std::vector<std::string>{"GPIB3", "Dev8"}));
    EXPECT_EQ(bus.timeoutCode(8), 14) << "T30s";
    ASSERT_EQ(Read(value), S_OK);
    EXPECT_EQ(bus.Found().size(), 2u) << "connected once";
}

// A real is written back only through the address of a real: an integer
// passed by address keeps its value and its neighbour.
TEST_F(Stanford830Test, AnIntegerPassedForTheExtraValueIsNotOverrun) {
    int32_t words[2] = {7, 7};
    CVQParList list("z", CVQPar::ByPointer(VQ_INT, &words[0]));
    EXPECT_EQ(w.Call("VQStanford830", "GetExtra", &list), 0);
    EXPECT_EQ(words[0], 7);
    EXPECT_EQ(words[1], 7);
}

TEST_F(Stanford830Test, WithoutTheInstrumentItSaysSoOnceAndAnswersEmulatedValues) {
    bus.reset();  // nothing at Dev8
    Params()["Seed"] = 3;
    Params()["ExpoTime"] = 0.2505;
    for (int i = 0; i < 3; ++i) {
        double value = 0.0;
        const auto before = w.clock.elapsed();
        EXPECT_EQ(Read(value), E_FAIL);
        EXPECT_GE(value, 12344.5);
        EXPECT_LE(value, 12345.499);
        // An emulated reading still waits the settling time, and only that.
        if (i > 0) {
            EXPECT_EQ((w.clock.elapsed() - before).count(), 250) << i;
        }
    }
    const std::vector<std::string> messages = w.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0],
              "Lock-in Error|Failed to receive data from the Lock-in\nPlease check your settings\n"
              "Switching to emulation mode");
    EXPECT_EQ(w.prompt.Asked()[0].boxType, 0x10010u) << "error icon, set foreground";
    EXPECT_FALSE(Params()["IntensityUnit"].Exists());
}

// Whatever is thrown while the link is being opened (here by the "Lock-in
// Error" box itself, once as a standard exception, once as anything else)
// is caught: the routine shows its own box and reports success, and the
// flags keep what the steps before set (no emulation yet), so the next
// reading tries the open again.
TEST_F(Stanford830Test, AnythingThrownWhileConnectingIsCaughtAndShown) {
    bus.reset();  // nothing at Dev8
    for (const bool standard : {true, false}) {
        SCOPED_TRACE(standard);
        struct ThrowingPrompt final : IVQUserPrompt {
            ThrowingPrompt(CVQHeadlessPrompt& log, bool standard) : log(log), standard(standard) {}
            int32_t Ask(const VQPromptRequest& request) override {
                log.Ask(request);
                if (request.title == u"Lock-in Error") {
                    if (standard) throw std::runtime_error("the box failed");
                    throw 7;
                }
                return 0;
            }
            CVQHeadlessPrompt& log;
            bool standard;
        } throwing(w.prompt, standard);
        const size_t before = w.Messages().size();
        VQSetUserPrompt(&throwing);
        double value = 0.0;
        Read(value);
        VQSetUserPrompt(&w.prompt);
        const std::vector<std::string> shown = w.Messages();
        ASSERT_EQ(shown.size(), before + 2) << "the failed box, then the routine's own";
        EXPECT_EQ(shown[before].substr(0, 14), "Lock-in Error|");
        EXPECT_NE(shown[before + 1].substr(0, 14), "Lock-in Error|");
    }
    double value = 0.0;
    Read(value);
    const std::vector<std::string> shown = w.Messages();
    EXPECT_EQ(shown.back().substr(0, 14), "Lock-in Error|") << "not in emulation yet: opened again";
}

// Once the module runs on emulated values the save refuses quietly: no box,
// no node written.
TEST_F(Stanford830Test, ASaveInEmulationChangesAndShowsNothing) {
    bus.reset();  // nothing at Dev8
    PressSave();  // the first save connects, fails and switches to emulation
    ASSERT_EQ(w.Messages().size(), 1u);
    EXPECT_EQ(w.Messages()[0].substr(0, 14), "Lock-in Error|");
    Device()["PHAS"] = 7;
    PressSave();
    EXPECT_EQ(w.Messages().size(), 1u);
    EXPECT_EQ(static_cast<int32_t>(Device()["PHAS"]), 7);
    EXPECT_FALSE(Device()["ConfigSaved"].Exists());
}

TEST_F(Stanford830Test, SteppingAutoRangeRaisesTheSensitivityOnceAndReadsAgain) {
    bus.state(8, "SENS", "10");
    bus.signal(4.5e-6, 0.0);
    SteppingAutoRange(10);
    double value = 0.0;
    ASSERT_EQ(Read(value), S_OK);
    EXPECT_DOUBLE_EQ(value, 4.5);
    EXPECT_EQ(static_cast<int32_t>(Params()["CurrentSens"]), 11);
    EXPECT_EQ(bus.Count("SENS11"), 1);
    EXPECT_EQ(bus.Count("OUTP?3"), 3) << "the reading, the step's reading and the new reading";
    // A second reading within the query interval asks "SENS?" no more.
    ASSERT_EQ(Read(value), S_OK);
    EXPECT_EQ(bus.Count("SENS?"), 1);
}

// The stepping's ends: at the largest scale a reading above the band keeps
// its value with nothing sent; below the band at the floor likewise; an index
// under the floor goes to the floor first (a checked write) and steps from
// there; a reading on an edge of the band is inside it. A kept reading is not
// read again.
TEST_F(Stanford830Test, SteppingStopsAtItsEndsAndTheBandsEdgesAndStartsFromTheFloor) {
    const struct {
        const char* sensitivity;
        int32_t lowest;
        double volts;
        std::vector<std::string> sets;  // the SENS commands sent
        int32_t after;                  // "CurrentSens"
        int outputs;                    // "OUTP?3" queries
    } cases[] = {
        {"26", 20, 0.9, {}, 26, 1},
        {"20", 20, 1e-3, {}, 20, 1},
        {"10", 20, 5e-3, {"SENS20"}, 20, 2},
        // On the band's edges (2 uV and 5 uV full scale), in the reading's
        // single precision: neither above nor below.
        {"9", 0, 1.6e-6, {}, 9, 1},
        {"10", 0, 1e-6, {}, 10, 1},
    };
    for (const auto& c : cases) {
        bus.state(8, "SENS", c.sensitivity);
        bus.signal(c.volts, 0.0);
        SteppingAutoRange(c.lowest);
        Params()["SensTick"].Remove(1);  // asks "SENS?" now
        const size_t before = bus.Commands().size();
        double value = 0.0;
        ASSERT_EQ(Read(value), S_OK) << c.sensitivity;
        const std::vector<std::string> all = bus.Commands();
        std::vector<std::string> sets;
        int outputs = 0;
        for (size_t i = before; i < all.size(); ++i) {
            if (all[i].rfind("SENS", 0) == 0 && all[i] != "SENS?") sets.push_back(all[i]);
            outputs += all[i] == "OUTP?3";
        }
        EXPECT_EQ(sets, c.sets) << c.sensitivity;
        EXPECT_EQ(static_cast<int32_t>(Params()["CurrentSens"]), c.after) << c.sensitivity;
        EXPECT_EQ(outputs, c.outputs) << c.sensitivity;
    }
}

// The stepping goes on one index at a time while each step's reading stays
// outside the band of the new scale, and stops at the first index whose band
// holds it: 1.5 uV from 200 uV full scale comes down to 5 uV (inside 1-4 uV),
// 0.3 V from 2 uV goes up to 500 mV (inside 0.1-0.4 V).
TEST_F(Stanford830Test, SteppingWalksIndexByIndexUntilTheReadingIsInsideTheBand) {
    const struct {
        const char* sensitivity;
        double volts;
        std::vector<std::string> sets;
        int32_t after;
    } cases[] = {
        {"15", 1.5e-6, {"SENS14", "SENS13", "SENS12", "SENS11", "SENS10"}, 10},
        {"9", 0.3, {"SENS10", "SENS11", "SENS12", "SENS13", "SENS14", "SENS15", "SENS16",
                    "SENS17", "SENS18", "SENS19", "SENS20", "SENS21", "SENS22", "SENS23",
                    "SENS24", "SENS25"}, 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sensitivity);
        bus.state(8, "SENS", c.sensitivity);
        bus.signal(c.volts, 0.0);
        SteppingAutoRange(5);
        Params()["SensTick"].Remove(1);  // asks "SENS?" now
        const size_t before = bus.Commands().size();
        double value = 0.0;
        ASSERT_EQ(Read(value), S_OK);
        const std::vector<std::string> all = bus.Commands();
        std::vector<std::string> sets;
        int outputs = 0;
        for (size_t i = before; i < all.size(); ++i) {
            if (all[i].rfind("SENS", 0) == 0 && all[i] != "SENS?") sets.push_back(all[i]);
            outputs += all[i] == "OUTP?3";
        }
        EXPECT_EQ(sets, c.sets);
        EXPECT_EQ(static_cast<int32_t>(Params()["CurrentSens"]), c.after);
        EXPECT_EQ(outputs, static_cast<int>(c.sets.size()) + 2) << "one per step, then once more";
        EXPECT_DOUBLE_EQ(value, c.volts * 1e6);
    }
}

// The settling time is "ExpoTime" in whole milliseconds, cut toward zero;
// none for 0 or less, and an exposure past the 32-bit millisecond range
// waits as long as that range allows (it was an undefined conversion).
TEST_F(Stanford830Test, TheSettlingTimeIsTheExposureInWholeMillisecondsWithinRange) {
    bus.signal(1.25e-6, 0.0);
    double value = 0.0;
    Params()["ExpoTime"] = 0.0;
    ASSERT_EQ(Read(value), S_OK);  // connects
    const auto waited = [&](double exposure) {
        Params()["ExpoTime"] = exposure;
        const auto before = w.clock.elapsed();
        EXPECT_EQ(Read(value), S_OK);
        return (w.clock.elapsed() - before).count();
    };
    const int64_t fixed = waited(0.0);
    const struct {
        double exposure;
        int64_t settle;
    } cases[] = {{0.0019, 1}, {2.5, 2500}, {-3.0, 0}, {1e30, 2147483647}, {1e300, 2147483647}};
    for (const auto& c : cases) EXPECT_EQ(waited(c.exposure) - fixed, c.settle) << c.exposure;
}

// A "SENS?" the amplifier leaves unanswered is no sensitivity of 0: the
// stored index stays (no step down to the floor), and it is asked again.
TEST_F(Stanford830Test, AnUnansweredSensitivityQueryKeepsTheStoredIndex) {
    bus.state(8, "SENS", "10");
    bus.silent(8, "SENS?", 1);
    bus.signal(4.5e-6, 0.0);
    SteppingAutoRange(5);
    Params()["CurrentSens"] = 10;
    double value = 0.0;
    ASSERT_EQ(Read(value), S_OK);
    EXPECT_EQ(static_cast<int32_t>(Params()["CurrentSens"]), 11);
    EXPECT_EQ(bus.Count("SENS11"), 1);
    EXPECT_EQ(bus.Count("SENS5"), 0) << "no step to the floor from a sensitivity of 0";
    bus.silent(8, "SENS?", 0);
    bus.state(8, "SENS", "11");
    ASSERT_EQ(Read(value), S_OK);
    EXPECT_EQ(bus.Count("SENS?"), 2) << "asked again at the next reading";
    EXPECT_EQ(static_cast<int32_t>(Params()["CurrentSens"]), 11);
}

// A "SENS?" reply that holds no index (garbled on the bus) is no
// sensitivity of 0 either: the stored index stays and the stepping goes on
// from it, without a step to the floor.
TEST_F(Stanford830Test, AGarbledSensitivityReplyKeepsTheStoredIndex) {
    for (const char* reply : {"\x15?", "", "abc"}) {
        SCOPED_TRACE(reply);
        bus.state(8, "SENS", reply);
        bus.signal(4.5e-6, 0.0);
        SteppingAutoRange(5);
        Params()["CurrentSens"] = 10;
        Params()["SensTick"].Remove(1);  // asks "SENS?" now
        const int32_t steps = bus.Count("SENS11"), floors = bus.Count("SENS5");
        double value = 0.0;
        ASSERT_EQ(Read(value), S_OK);
        EXPECT_EQ(static_cast<int32_t>(Params()["CurrentSens"]), 11);
        EXPECT_EQ(bus.Count("SENS11"), steps + 1);
        EXPECT_EQ(bus.Count("SENS5"), floors) << "no step to the floor";
    }
}

// An output query the amplifier leaves unanswered is no reading of 0 V:
// the stepping stops at the step it made (the measurement reads once more)
// instead of stepping on down to the floor.
TEST_F(Stanford830Test, AnUnansweredOutputEndsTheSteppingAtItsFirstStep) {
    bus.state(8, "SENS", "20");
    bus.silent(8, "OUTP?3", 1);
    SteppingAutoRange(5);
    double value = 0.0;
    EXPECT_EQ(Read(value), VQ_E_INSTRUMENT) << "no output was read at all";
    EXPECT_EQ(static_cast<int32_t>(Params()["CurrentSens"]), 19);
    EXPECT_EQ(bus.Count("SENS19"), 1);
    EXPECT_EQ(bus.Count("SENS18"), 0) << "no second step";
}

// An output the amplifier leaves unanswered is no measurement: the request
// fails with the sender's 0 untouched by any made-up reading, the amplifier
// is still put back to rest, and the next answered reading is good again.
TEST_F(Stanford830Test, AnUnreadableOutputIsAFailedReadingNotZeroMicrovolts) {
    for (const bool stepping : {false, true}) {
        SCOPED_TRACE(stepping);
        bus.state(8, "SENS", "20");
        if (stepping) SteppingAutoRange(5);
        bus.silent(8, "OUTP?3", 1);
        const int32_t rests = bus.Count("REST");
        double value = 0.0;
        EXPECT_EQ(Read(value), VQ_E_INSTRUMENT) << "a failure of the instrument, not an emulated reading";
        EXPECT_EQ(value, 0.0);
        EXPECT_EQ(bus.Count("REST"), rests + 1);
        bus.silent(8, "OUTP?3", 0);
        bus.signal(1.25e-6, 0.0);
        Params()["AutoRange"]["Enable"] = 0;
        EXPECT_EQ(Read(value), S_OK);
        EXPECT_DOUBLE_EQ(value, 1.25);
    }
}

// "SENS?" is asked again only once "SensDelay" has passed since the last
// answer, and then follows a change made on the front panel; a method that
// is neither auto gain nor stepping changes nothing but has the reading
// taken once more.
TEST_F(Stanford830Test, TheSensitivityIsAskedAgainAfterItsDelayAndAnUnknownMethodOnlyReadsAgain) {
    bus.state(8, "SENS", "10");
    bus.signal(3.0e-6, 0.0);  // inside 20-80 % of 5 uV
    SteppingAutoRange(0);
    Device()["SensDelay"] = 2000;
    double value = 0.0;
    ASSERT_EQ(Read(value), S_OK);
    ASSERT_EQ(bus.Count("SENS?"), 1);
    bus.state(8, "SENS", "12");  // changed on the front panel
    w.clock.advance(std::chrono::milliseconds(1500));
    ASSERT_EQ(Read(value), S_OK);
    EXPECT_EQ(bus.Count("SENS?"), 1) << "within the delay";
    EXPECT_EQ(static_cast<int32_t>(Params()["CurrentSens"]), 10);
    w.clock.advance(std::chrono::milliseconds(1000));
    bus.signal(10.0e-6, 0.0);  // inside 20-80 % of 20 uV
    ASSERT_EQ(Read(value), S_OK);
    EXPECT_EQ(bus.Count("SENS?"), 2) << "past the delay";
    EXPECT_EQ(static_cast<int32_t>(Params()["CurrentSens"]), 12);

    Params()["AutoRange"]["Method"] = 2;
    bus.signal(30.0e-6, 0.0);  // above 80 % of 20 uV
    const size_t before = bus.Commands().size();
    ASSERT_EQ(Read(value), S_OK);
    const std::vector<std::string> all = bus.Commands();
    const std::vector<std::string> sent(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "OUTP?3"), 2) << "read once more";
    for (const std::string& c : sent) EXPECT_TRUE(c.rfind("SENS", 0) != 0 && c != "AGAN") << c;
    EXPECT_EQ(static_cast<int32_t>(Params()["CurrentSens"]), 12);
    EXPECT_DOUBLE_EQ(value, 30.0);
}

// The auto gain hands a reading outside the band to the amplifier and has
// the reading taken once more, whatever "*STB?" answers (or if it does not);
// a reading inside the band starts nothing.
TEST_F(Stanford830Test, AutoGainMethodHandsTheRangeToTheAmplifier) {
    bus.state(8, "SENS", "10");
    Params()["AutoRange"]["Enable"] = 1;
    Params()["AutoRange"]["Method"] = 0;
    Params()["AutoRange"]["LowLimit"] = 20;
    Params()["AutoRange"]["HighLimit"] = 80;
    const struct {
        double volts;
        bool silentStatus;
        int gains;    // "AGAN" and "*STB?" each
        int outputs;  // "OUTP?3"
    } cases[] = {{4.5e-6, false, 1, 2}, {4.5e-6, true, 1, 2}, {0.5e-6, false, 1, 2},
                 {3.0e-6, false, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.volts << (c.silentStatus ? " silent" : ""));
        bus.signal(c.volts, 0.0);
        bus.silent(8, "*STB?", c.silentStatus ? 1 : 0);
        const int32_t gains = bus.Count("AGAN"), status = bus.Count("*STB?"),
                      outputs = bus.Count("OUTP?3");
        double value = 0.0;
        ASSERT_EQ(Read(value), S_OK);
        EXPECT_EQ(bus.Count("AGAN") - gains, c.gains);
        EXPECT_EQ(bus.Count("*STB?") - status, c.gains);
        EXPECT_EQ(bus.Count("OUTP?3") - outputs, c.outputs);
        EXPECT_DOUBLE_EQ(value, c.volts * 1e6);
    }
    bus.silent(8, "*STB?", 0);
}

TEST_F(Stanford830Test, SavedSettingsGoBackByteForByteAtTheNextStart) {
    Device()["Model"] = 1;
    bus.state(8, "PHAS", "-12.34");
    bus.state(8, "DDEF1", "1,2");
    bus.state(8, "FREQ", "1000.5");
    PressSave();
    EXPECT_EQ(static_cast<int32_t>(Device()["PHAS"]), -12);
    EXPECT_EQ(static_cast<int32_t>(Device()["DDEFdisplay1"]), 1);
    EXPECT_EQ(static_cast<int32_t>(Device()["DDEFratio1"]), 2);
    EXPECT_EQ(bus.Count("DDEF?2"), 1);
    ASSERT_FALSE(w.Messages().empty());
    EXPECT_EQ(w.Messages().back(), "Stanford Lock In|Config successfully saved");
}

// An SR-810 (Model 0) has one display and one front-panel output: the load
// sends their channel-less forms and nothing for channel 2, the save asks
// the channel-less queries and leaves the channel-2 nodes as they were.
TEST_F(Stanford830Test, AnSr810LoadsAndSavesTheFirstChannelOnlyInItsOwnForms) {
    bus.add(8, 810);
    const CVQVar device = Device();
    device["Model"] = 0;
    device["LoadConfigOnStartup"] = 1;
    device["ConfigSaved"] = 1;
    device["DDEFdisplay1"] = 1;
    device["DDEFratio1"] = 2;
    device["DDEFdisplay2"] = 5;
    device["DDEFratio2"] = 6;
    device["FPOP1"] = 1;
    device["FPOP2"] = 1;
    double value = 0.0;
    Read(value);
    const auto startsWith = [](const std::vector<std::string>& all, const std::string& prefix) {
        return std::count_if(all.begin(), all.end(),
                             [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
    };
    std::vector<std::string> sent = bus.Commands();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "DDEF,1,2"), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "FPOP,1"), 1);
    EXPECT_EQ(startsWith(sent, "DDEF2") + startsWith(sent, "FPOP2") + startsWith(sent, "DDEF1") +
                  startsWith(sent, "FPOP1"),
              0);
    EXPECT_EQ(sent.size(), 2u + 32u + 3u) << "the two first commands, 32 settings, one reading";
    const size_t before = sent.size();
    bus.state(8, "DDEF", "3,1");  // changed at the front panel since the load
    PressSave();
    sent = bus.Commands();
    const std::vector<std::string> asked(sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end());
    EXPECT_EQ(asked.size(), 32u);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "DDEF?"), 1);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "FPOP?"), 1);
    EXPECT_EQ(startsWith(asked, "DDEF?2") + startsWith(asked, "FPOP?2"), 0);
    EXPECT_EQ(static_cast<int32_t>(device["DDEFdisplay1"]), 3);
    EXPECT_EQ(static_cast<int32_t>(device["DDEFratio1"]), 1);
    EXPECT_EQ(static_cast<int32_t>(device["DDEFdisplay2"]), 5);
    EXPECT_EQ(static_cast<int32_t>(device["DDEFratio2"]), 6);
    EXPECT_EQ(static_cast<int32_t>(device["FPOP2"]), 1);
    ASSERT_FALSE(w.Messages().empty());
    EXPECT_EQ(w.Messages().back(), "Stanford Lock In|Config successfully saved");
}

// The display query is the one that tells a wrong model setting: an SR-810
// does not answer "DDEF?1", an SR-830 not "DDEF?". The read then ends with
// the error bit; the save says so and goes on, keeping the display nodes.
TEST_F(Stanford830Test, ADisplayQueryLeftUnansweredAsksToCheckTheModelAndTheSaveGoesOn) {
    const std::string kCheck =
        "GPIB ERROR|Can not retreive DDEF info.\nPlease check your hardware model";
    struct Case {
        int32_t instrument;
        int32_t model;
        bool unanswered;
    } cases[] = {{830, 1, false}, {830, 0, true}, {810, 0, false}, {810, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.instrument) + " with Model " + std::to_string(c.model));
        bus.add(8, c.instrument);
        bus.state(8, c.instrument == 830 ? "DDEF1" : "DDEF", "1,2");
        bus.state(8, "OVRM", "1");
        Device()["Model"] = c.model;
        Device()["DDEFdisplay1"] = 7;
        Device()["OVRM"] = 0;
        const size_t before = w.Messages().size();
        PressSave();
        std::vector<std::string> shown = w.Messages();
        shown.erase(shown.begin(), shown.begin() + static_cast<long>(before));
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(std::count(shown.begin(), shown.end(), kCheck), c.unanswered ? 1 : 0);
        EXPECT_EQ(shown.back(), "Stanford Lock In|Config successfully saved");
        EXPECT_EQ(static_cast<int32_t>(Device()["DDEFdisplay1"]), c.unanswered ? 7 : 1);
        EXPECT_EQ(static_cast<int32_t>(Device()["OVRM"]), 1);  // the rows after it are read
    }
}

// A failure part-way through the save (here the display-row message box
// itself throws) ends the save with the module's own box; what was stored
// before stays, nothing after is read and no success is shown.
TEST_F(Stanford830Test, ASaveThatFailsPartWayEndsWithItsOwnErrorBox) {
    struct ThrowingPrompt final : IVQUserPrompt {
        explicit ThrowingPrompt(CVQHeadlessPrompt& log) : log(log) {}
        int32_t Ask(const VQPromptRequest& request) override {
            log.Ask(request);
            if (request.title == u"GPIB ERROR") throw std::runtime_error("the box failed");
            return 0;
        }
        CVQHeadlessPrompt& log;
    } throwing(w.prompt);
    bus.state(8, "PHAS", "-12.34");
    bus.state(8, "OVRM", "1");
    Device()["Model"] = 0;  // an SR-830 leaves "DDEF?" unanswered
    Device()["OVRM"] = 0;
    VQSetUserPrompt(&throwing);
    PressSave();
    VQSetUserPrompt(&w.prompt);
    const std::vector<std::string> shown = w.Messages();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), "SR-830 Lock-in|SaveConfig");
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "Stanford Lock In|Config successfully saved"), 0);
    EXPECT_EQ(static_cast<int32_t>(Device()["PHAS"]), -12);
    EXPECT_EQ(static_cast<int32_t>(Device()["OVRM"]), 0);
}

// An offset reply cut off before its comma (the reply is at most 10 bytes)
// stores the offset it holds and keeps the expand as it was; a whole reply
// stores both.
TEST_F(Stanford830Test, AnOffsetReplyWithoutItsExpandKeepsTheStoredExpand) {
    struct Case { const char* reply; double offset; int32_t expand; };
    const Case cases[] = {{"-100.12345", -100.12345, 2}, {"1.5", 1.5, 2}, {"3.25,1", 3.25, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        Device()["Model"] = 1;
        Device()["OEXPOffset1"] = 7.0;
        Device()["OEXPExpand1"] = 2;
        bus.state(8, "OEXP1", c.reply);
        PressSave();
        EXPECT_DOUBLE_EQ(Device()["OEXPOffset1"].Get(0.0), c.offset);
        EXPECT_EQ(static_cast<int32_t>(Device()["OEXPExpand1"]), c.expand);
    }
}

// A reply that holds no number (a garbled answer) leaves its setting as it
// was instead of storing a zero; an amplifier that answers nothing at all is
// said so, stores nothing and leaves no set marked as saved.
TEST_F(Stanford830Test, GarbledOrMissingRepliesKeepTheStoredSettings) {
    Device()["Model"] = 1;
    Device()["SENS"] = 17;
    Device()["FREQ"] = 1000.5;
    Device()["OEXPOffset1"] = 2.5;
    Device()["OEXPExpand1"] = 1;
    Device()["DDEFdisplay1"] = 3;
    Device()["DDEFratio1"] = 1;
    bus.state(8, "SENS", "\x15?");
    bus.state(8, "FREQ", "E");
    bus.state(8, "OEXP1", ",");
    bus.state(8, "DDEF1", "X,Y");
    bus.state(8, "PHAS", "-12.34");
    PressSave();
    EXPECT_EQ(static_cast<int32_t>(Device()["SENS"]), 17);
    EXPECT_EQ(Device()["FREQ"].Get(0.0), 1000.5);
    EXPECT_EQ(Device()["OEXPOffset1"].Get(0.0), 2.5);
    EXPECT_EQ(static_cast<int32_t>(Device()["OEXPExpand1"]), 1);
    EXPECT_EQ(static_cast<int32_t>(Device()["DDEFdisplay1"]), 3);
    EXPECT_EQ(static_cast<int32_t>(Device()["DDEFratio1"]), 1);
    EXPECT_EQ(static_cast<int32_t>(Device()["PHAS"]), -12);  // the rows that answered are stored
    ASSERT_FALSE(w.Messages().empty());
    EXPECT_EQ(w.Messages().back(), "Stanford Lock In|Config successfully saved");

    // Now a silent amplifier, on a configuration never saved before.
    Device()["ConfigSaved"] = 0;
    for (const char* q : {"PHAS?", "FMOD?", "FREQ?", "RSLP?", "HARM?", "SLVL?", "ISRC?", "IGND?",
                          "ICPL?", "ILIN?", "SENS?", "RMOD?", "OFLT?", "OFSL?", "SYNC?", "DDEF?1",
                          "DDEF?2", "FPOP?1", "FPOP?2", "OEXP?1", "OEXP?2", "OEXP?3", "AUXV?1",
                          "AUXV?2", "AUXV?3", "AUXV?4", "OVRM?", "KCLK?", "ALRM?", "SRAT?",
                          "SEND?", "TSTR?", "FAST?", "LOCL?"})
        bus.silent(8, q, 1);
    Device()["PHAS"] = 5;
    const size_t before = w.Messages().size();
    PressSave();
    std::vector<std::string> shown = w.Messages();
    shown.erase(shown.begin(), shown.begin() + static_cast<long>(before));
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "Stanford Lock In|Config successfully saved"), 0);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), "Stanford Lock In|The lock-in did not answer: no setting was saved");
    EXPECT_EQ(static_cast<int32_t>(Device()["PHAS"]), 5);
    EXPECT_EQ(static_cast<int32_t>(Device()["ConfigSaved"]), 0);
}

TEST_F(Stanford830Test, LoadAtStartSendsOnlyASavedSet) {
    // A saved SR-830 set, as a save leaves it in the configuration.
    Device()["Model"] = 1;
    Device()["LoadConfigOnStartup"] = 1;
    Device()["ConfigSaved"] = 1;
    Device()["PHAS"] = -12;
    Device()["FREQ"] = 1000.5;
    Device()["DDEFdisplay1"] = 1;
    Device()["DDEFratio1"] = 2;
    double value = 0.0;
    Read(value);
    const std::vector<std::string> sent = bus.Commands();
    auto has = [&](const std::string& c) {
        return std::find(sent.begin(), sent.end(), c) != sent.end();
    };
    for (const char* c : {"PHAS-12", "FREQ1000.500000", "DDEF1,1,2", "DDEF2,0,0", "FPOP1,0",
                          "FPOP2,0", "OEXP1,0.000000,0"})
        EXPECT_TRUE(has(c)) << c;
    EXPECT_EQ(sent.size(), 2u + 34u + 3u);
}

// "Emul" keeps the link closed on every reading, without a message; a start
// loads the stored settings only for "LoadConfigOnStartup" 1.
TEST(Stanford830Start, ConfiguredEmulationOpensNothingAndOnlyOneLoadsAtStart) {
    const struct {
        int32_t emul, loadAtStart;
        int32_t result;
        std::vector<std::string> sent;
    } cases[] = {
        {1, 1, E_FAIL, {}},
        {0, 2, S_OK, {"OUTX1", "OVRM1", "STRT", "OUTP?3", "REST", "STRT", "OUTP?3", "REST"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.emul);
        GpibStandIn bus;
        bus.add(8, 830);
        PointDetectorWorld w("sr830-start");
        w.Load("VQStanford830");
        const CVQVar device = w.Config()["Hardware"]["Devices"]["VQStanford830"];
        device["DeviceNum"] = 8;
        device["Model"] = 1;
        device["ConfigSaved"] = 1;  // a saved set that a load would send
        device["PHAS"] = -12;
        device["Emul"] = c.emul;
        device["LoadConfigOnStartup"] = c.loadAtStart;
        for (int i = 0; i < 2; ++i) {
            double value = 0.0;
            CVQParList list("Value", CVQPar(static_cast<void*>(&value)));
            EXPECT_EQ(w.Call("VQStanford830", "GetPMTData", &list), c.result);
        }
        EXPECT_EQ(bus.Commands(), c.sent);
        EXPECT_TRUE(w.Messages().empty());
    }
}

TEST_F(Stanford830Test, LoadWithNothingEverSavedSendsNothingAndSaysSo) {
    Device()["LoadConfigOnStartup"] = 1;
    double value = 0.0;
    Read(value);
    EXPECT_EQ(bus.Count("PHAS0"), 0);
    EXPECT_EQ(bus.Commands().size(), 2u + 3u);
    EXPECT_EQ(w.Errors().size(), 1u);
}

TEST_F(Stanford830Test, ASettingTooLongForTheCommandIsReportedAndNotSent) {
    Device()["LoadConfigOnStartup"] = 1;
    Device()["ConfigSaved"] = 1;
    Device()["FREQ"] = 1e30;
    double value = 0.0;
    Read(value);
    for (const std::string& c : bus.Commands()) EXPECT_NE(c.substr(0, 4), "FREQ");
    ASSERT_EQ(w.Errors().size(), 1u);
    EXPECT_NE(w.Errors()[0].find("FREQ"), std::string::npos);
}

TEST_F(Stanford830Test, APmtScanAveragesThreeReadingsPerPointInMicrovolts) {
    w.SetDetectors({"VQStanford830"}, 0);
    w.Load("VQAcquisition");  // the sequencer, called back by its key
    bus.signal(1e-6, 1e-6);  // 1, 2, 3 ... µV
    CVQParList list("Expo", CVQPar(0.0), "From", CVQPar(500.0), "To", CVQPar(510.0), "Size",
                    CVQPar(11), "Accum", CVQPar(3), "Module",
                    CVQPar(static_cast<int32_t>(GetHash("VQAcquisition"))), "CallBack",
                    CVQPar(static_cast<int32_t>(GetHash("PointDone"))));
    ASSERT_EQ(w.Call("VQPMTAcquisition", "GetData", &list), 0);
    const std::vector<std::string> points = w.Points();
    ASSERT_EQ(points.size(), 11u);
    EXPECT_EQ(points[0], "500.0000 2 \xB5V");
    EXPECT_EQ(points[10], "510.0000 32 \xB5V");
    EXPECT_EQ(bus.Count("OUTP?3"), 33);
}

TEST_F(Stanford830Test, AScanOnEmulatedValuesNamesTheDetectorOnce) {
    bus.reset();  // nothing at Dev8
    w.SetDetectors({"VQStanford830"}, 0);
    CVQParList list("Expo", CVQPar(0.0), "From", CVQPar(500.0), "To", CVQPar(502.0), "Size",
                    CVQPar(3), "Accum", CVQPar(2));
    ASSERT_EQ(w.Call("VQPMTAcquisition", "GetData", &list), 0);
    const std::vector<std::string> errors = w.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("VQStanford830"), std::string::npos);
    EXPECT_EQ(w.Messages().size(), 1u) << "the one Lock-in Error";
}

// An amplifier that leaves its output unanswered is told as silent, once per
// scan, and not as emulation: its points hold 0.
TEST_F(Stanford830Test, AScanOnASilentAmplifierSaysItDidNotAnswer) {
    w.SetDetectors({"VQStanford830"}, 0);
    bus.silent(8, "OUTP?3", 1);
    CVQParList list("Expo", CVQPar(0.0), "From", CVQPar(500.0), "To", CVQPar(502.0), "Size",
                    CVQPar(3), "Accum", CVQPar(2));
    ASSERT_EQ(w.Call("VQPMTAcquisition", "GetData", &list), 0);
    const std::vector<std::string> errors = w.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("The point detector VQStanford830 did not answer: its points hold 0"),
              std::string::npos)
        << errors[0];
    EXPECT_EQ(errors[0].find("emulated"), std::string::npos) << errors[0];
    EXPECT_TRUE(w.Messages().empty()) << "no lock-in error box: the link is open";
}

// The settings frame's fold button takes the skin's form: 0x80005 where
// the skin puts expanders on the left.
TEST_F(Stanford830Test, TheSettingsFramesFoldButtonFollowsTheSkin) {
    const auto key = static_cast<int32_t>(GetHash("VQStanford830"));
    EXPECT_EQ(kestrola::acquisition_testing::FoldFormsUnderSkins(*w.world, w.Ctx(), "ConfigTree", key),
              (std::vector<std::string>{"F'Stanford Lock-in SR-830'(+80004)", "F'Stanford Lock-in SR-830'(+80005)"}));
}

// Both panels declare their rows in order, each field bound to its node
// with the default a new configuration shows, the data fields and choices
// bound to the module, and the save button to the save command.
TEST_F(Stanford830Test, BothPanelsDeclareTheirRowsInOrderWithTheirDefaults) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    const auto key = static_cast<int32_t>(GetHash("VQStanford830"));
    Device()["DeviceNum"].Remove(1);
    const RowRecorder device = BuildHook<RowRecorder>(*w.world, w.Ctx(), "ConfigTree", key);
    EXPECT_EQ(device.Lines(key),
              (std::vector<std::string>{"7 0x188400 1 Stanford Lock-in SR-830", "(", "18 0x80004 0 Plus", ")", "(",
                                        "6 0 2 +264", "(", "5 0 0 Board", "8 0x8000000 0", "5 0 0 Device",
                                        "8 0x8000000 0", "5 0 0 Load config on startup", "9 0 1", ")",
                                        "6 0 3 +277", "(", "5 0 0 Model", "10 0 -1 SR-810", "10 0 -1 SR-830",
                                        ")", "4 0x10 0 Save current configuration", ")"}));
    EXPECT_EQ(static_cast<int32_t>(Device()["BoardNum"]), 0);
    EXPECT_EQ(static_cast<int32_t>(Device()["DeviceNum"]), 8);
    const RowRecorder range = BuildHook<RowRecorder>(*w.world, w.Ctx(), "GuiAcq", key);
    EXPECT_EQ(range.Lines(key), (std::vector<std::string>{"7 0x188400 1 Auto Range", "(", "18 0x80004 0 Plus", ")", "(",
                                               "6 0 2 +231", "(", "5 0 0 Enable", "9 0 1", "5 0 0 Min (%)",
                                               "8 0x8000000 0", "5 0 0 Max (%)", "8 0x8000000 0",
                                               "5 0 0 Lowest sensitivity (0-26)", "8 0x8000000 0", ")",
                                               "5 0 0 Auto Range method :", "6 0 2 +244", "(",
                                               "10 0 -1 SR-830 AutoGain", "10 0 -1 Kestrola", ")", ")"}));
    const CVQVar auto_range = Params()["AutoRange"];
    EXPECT_EQ(static_cast<int32_t>(auto_range["LowLimit"]), 20);
    EXPECT_EQ(static_cast<int32_t>(auto_range["HighLimit"]), 80);
    EXPECT_EQ(static_cast<int32_t>(auto_range["LowestSensitivity"]), 20);
    EXPECT_FALSE(auto_range["Enable"].Exists()) << "off without a default";
    EXPECT_FALSE(auto_range["Method"].Exists()) << "method 0 without a default";
    // The radio buttons' values, and every data widget bound to the module.
    for (const RowRecorder* panel : {&device, &range})
        for (const auto& widget : panel->widgets) {
            if (widget.kind == VQW_KIND_RADIO) {
                EXPECT_EQ(widget.b, widget.text == "SR-830" || widget.text == "Kestrola" ? 1 : 0) << widget.text;
            }
            if (widget.kind == VQW_KIND_EDIT || widget.kind == VQW_KIND_CHECK || widget.kind == VQW_KIND_RADIO) {
                EXPECT_TRUE(widget.hasNode) << widget.kind << " " << widget.text;
            }
        }
    const auto* save = device.Find(VQW_KIND_BUTTON, "Save current configuration");
    ASSERT_NE(save, nullptr);
    EXPECT_NE(save->method, nullptr);
    EXPECT_EQ(save->p1, 0);
    // Every field and choice only stores into its node under the module
    // key; the save button runs under its own command key; nothing else is bound.
    const auto saveKey = static_cast<int32_t>(
        GetHash("&CVQStanfordDetector::Oper,GetParam_(VQI_SAVE_CONFIG),GetParam_()") +
        static_cast<uint32_t>(key));
    for (const char* hook : {"ConfigTree", "GuiAcq"}) {
        const auto bound =
            BuildHook<kestrola::testing::RecordingWidger>(*w.world, w.Ctx(), hook, key);
        for (const auto& widget : bound.widgets) {
            SCOPED_TRACE(std::string(hook) + " " + std::to_string(widget.kind) + " " + widget.text);
            if (widget.kind == VQW_KIND_EDIT || widget.kind == VQW_KIND_CHECK ||
                widget.kind == VQW_KIND_RADIO) {
                EXPECT_TRUE(widget.bound && !widget.method && widget.key == key && widget.object);
            } else if (widget.kind == VQW_KIND_BUTTON) {
                EXPECT_TRUE(widget.bound && widget.method && widget.key == saveKey);
            } else {
                EXPECT_FALSE(widget.bound);
            }
        }
    }
}

}  // namespace

namespace {

// The band of the "Auto Range" panel is the one the next reading steps by:
// a reading at 15 % of the scale is below the panel's default 20 % and
// inside a "Min (%)" edited to 10.
TEST_F(Stanford830Test, TheNextReadingStepsByTheBandOfTheAutoRangePanel) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    const auto key = static_cast<int32_t>(GetHash("VQStanford830"));
    const CVQVar range = Params()["AutoRange"];
    range.Remove(1);
    BuildHook<RowRecorder>(*w.world, w.Ctx(), "GuiAcq", key);  // a new panel: 20 to 80 %
    range["Enable"] = 1;
    range["Method"] = 1;
    range["LowestSensitivity"] = 0;
    bus.signal(0.75e-6, 0.0);  // 15 % of the 5 uV scale of index 10
    const struct {
        int32_t low;  // as the edit field stores it, into the integer node
        std::vector<std::string> sets;
    } cases[] = {{-1, {"SENS9"}}, {10, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.low);
        if (c.low >= 0) range["LowLimit"] = c.low;
        bus.state(8, "SENS", "10");
        Params()["SensTick"].Remove(1);  // asks "SENS?" now
        const size_t before = bus.Commands().size();
        double value = 0.0;
        ASSERT_EQ(Read(value), S_OK);
        const std::vector<std::string> all = bus.Commands();
        std::vector<std::string> sets;
        for (size_t i = before; i < all.size(); ++i)
            if (all[i].rfind("SENS", 0) == 0 && all[i] != "SENS?") sets.push_back(all[i]);
        EXPECT_EQ(sets, c.sets);
    }
}

}  // namespace

// Every start writes the labels and the full-scale table over what the
// configuration held: 1-2-5 from 2 nV, the last entry the integer 1.
TEST(Stanford830Start, RewritesTheLabelsAndTheFullScaleTable) {
    PointDetectorWorld fresh("sr830-start");
    const CVQVar device = fresh.Config()["Hardware"]["Devices"]["VQStanford830"];
    device["ExpoName"] = "Mine";
    device["Sensitivity"][3] = 7.0;
    device["Sensitivity"][26] = 5.5;
    fresh.Load("VQStanford830");
    EXPECT_STREQ(device["ExpoName"].GetString().c_str(), "Stab. time");
    EXPECT_STREQ(device["ExpoNameRTD"].GetString().c_str(), "RTD Stab.");
    double scale = 2e-9;
    for (int32_t i = 0; i < 26; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(device["Sensitivity"][i].Get(0.0), scale, scale * 1e-9);
        scale *= i % 3 == 0 ? 2.5 : 2.0;
    }
    EXPECT_EQ(device["Sensitivity"][26].GetKind(), VQ_INT);
    EXPECT_NE(device["Sensitivity"][25].GetKind(), VQ_INT);
    EXPECT_EQ(static_cast<int32_t>(device["Sensitivity"][26]), 1);
}

namespace {

// A save pressed before any reading connects first: with "LoadConfigOnStartup"
// the stored set goes out in the table's order, then every setting is asked
// back in the same order, and what the amplifier answers is the set it was
// sent.
TEST_F(Stanford830Test, ASaveBeforeAnyReadingSendsTheStoredSetThenAsksItBackInOrder) {
    const struct {
        const char* node;
        double value;
        const char* command;
        const char* query;
    } kRows[] = {
        {"PHAS", -12, "PHAS-12", "PHAS?"},
        {"FMOD", 1, "FMOD1", "FMOD?"},
        {"FREQ", 1000.5, "FREQ1000.500000", "FREQ?"},
        {"RSLP", 2, "RSLP2", "RSLP?"},
        {"HARM", 3, "HARM3", "HARM?"},
        {"SLVL", 0.25, "SLVL0.250000", "SLVL?"},
        {"ISRC", 1, "ISRC1", "ISRC?"},
        {"IGND", 1, "IGND1", "IGND?"},
        {"ICPL", 1, "ICPL1", "ICPL?"},
        {"ILIN", 2, "ILIN2", "ILIN?"},
        {"SENS", 17, "SENS17", "SENS?"},
        {"RMOD", 1, "RMOD1", "RMOD?"},
        {"OFLT", 9, "OFLT9", "OFLT?"},
        {"OFSL", 2, "OFSL2", "OFSL?"},
        {"SYNC", 1, "SYNC1", "SYNC?"},
        {"DDEFdisplay1", 1, "DDEF1,1,2", "DDEF?1"},
        {"DDEFdisplay2", 2, "DDEF2,2,1", "DDEF?2"},
        {"FPOP1", 1, "FPOP1,1", "FPOP?1"},
        {"FPOP2", 0, "FPOP2,0", "FPOP?2"},
        {"OEXPOffset1", 1.5, "OEXP1,1.500000,1", "OEXP?1"},
        {"OEXPOffset2", -2.25, "OEXP2,-2.250000,2", "OEXP?2"},
        {"OEXPOffset3", 0, "OEXP3,0.000000,0", "OEXP?3"},
        {"AUXV1", 0.5, "AUXV1,0.500000", "AUXV?1"},
        {"AUXV2", 1, "AUXV2,1.000000", "AUXV?2"},
        {"AUXV3", -1.5, "AUXV3,-1.500000", "AUXV?3"},
        {"AUXV4", 2, "AUXV4,2.000000", "AUXV?4"},
        {"OVRM", 1, "OVRM1", "OVRM?"},
        {"KCLK", 0, "KCLK0", "KCLK?"},
        {"ALRM", 1, "ALRM1", "ALRM?"},
        {"SRAT", 4, "SRAT4", "SRAT?"},
        {"SEND", 1, "SEND1", "SEND?"},
        {"TSTR", 0, "TSTR0", "TSTR?"},
        {"FAST", 2, "FAST2", "FAST?"},
        {"LOCL", 0, "LOCL0", "LOCL?"},
    };
    const CVQVar device = Device();
    device["Model"] = 1;
    device["LoadConfigOnStartup"] = 1;
    device["ConfigSaved"] = 1;
    const auto isReal = [](const std::string& node) {
        return node == "FREQ" || node == "SLVL" || node.rfind("OEXPOffset", 0) == 0 ||
               node.rfind("AUXV", 0) == 0;
    };
    for (const auto& row : kRows) {
        if (isReal(row.node))
            device[row.node] = row.value;
        else
            device[row.node] = static_cast<int32_t>(row.value);
    }
    device["DDEFratio1"] = 2;
    device["DDEFratio2"] = 1;
    device["OEXPExpand1"] = 1;
    device["OEXPExpand2"] = 2;
    device["OEXPExpand3"] = 0;
    PressSave();
    std::vector<std::string> expected = {"OUTX1", "OVRM1"};
    for (const auto& row : kRows) expected.push_back(row.command);
    for (const auto& row : kRows) expected.push_back(row.query);
    EXPECT_EQ(bus.Commands(), expected);
    for (const auto& row : kRows) {
        EXPECT_EQ(device[row.node].GetKind(), isReal(row.node) ? 5 : 4) << row.node;
        EXPECT_DOUBLE_EQ(device[row.node].Get(-99.0), row.value) << row.node;
    }
    for (const auto& [node, value] : {std::pair{"DDEFratio1", 2}, {"DDEFratio2", 1}, {"OEXPExpand1", 1},
                                      {"OEXPExpand2", 2}, {"OEXPExpand3", 0}})
        EXPECT_EQ(static_cast<int32_t>(device[node]), value) << node;
    ASSERT_FALSE(w.Messages().empty());
    EXPECT_EQ(w.Messages().back(), "Stanford Lock In|Config successfully saved");
}

}  // namespace

// With "Emul" set the link stays closed: a save's writes and reads fail at
// once, with neither the 100 ms pauses nor anything on the bus, and no
// "Lock-in Error" box.
TEST_F(Stanford830Test, AClosedLinkNeitherPausesNorSends) {
    Device()["Emul"] = 1;
    const auto before = w.clock.elapsed();
    PressSave();
    EXPECT_EQ((w.clock.elapsed() - before).count(), 0);
    EXPECT_TRUE(bus.Commands().empty());
    EXPECT_TRUE(bus.Found().empty());
    for (const std::string& message : w.Messages()) EXPECT_NE(message.substr(0, 14), "Lock-in Error|");
    EXPECT_FALSE(Device()["ConfigSaved"].Exists());
}
