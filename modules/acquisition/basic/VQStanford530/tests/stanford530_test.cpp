// VQStanford530 staged in the assembled program against the "GPIB-32"
// stand-in with an SR-530 model, its pauses on the test clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hardware/testing/gpib32/gpib32_test_client.h"
#include "modules/acquisition/testing/point_detector_world.h"
#include "modules/acquisition/testing/widget_recorder.h"

using kestrola::acquisition_testing::PointDetectorWorld;
using kestrola::hw::testing::GpibStandIn;

namespace {

class Stanford530Test : public ::testing::Test {
protected:
    Stanford530Test() : w("sr530") {
        bus.add(8, 530);
        w.Load("VQStanford530");
        Device()["DeviceNum"] = 8;
    }
    CVQVar Device() { return w.Config()["Hardware"]["Devices"]["VQStanford530"]; }
    CVQVar Params() { return w.Par()["Params"]["VQStanford530"]; }
    int32_t Read(double& value) {
        value = 0.0;
        CVQParList list("Value", CVQPar(static_cast<void*>(&value)));
        return w.Call("VQStanford530", "GetPMTData", &list);
    }

    GpibStandIn bus;
    PointDetectorWorld w;
};

TEST_F(Stanford530Test, ReadsTheOutputAfterTheExposure) {
    bus.signal(0.25, 0.0);
    Params()["ExpoTime"] = 0.0019;  // 1 ms, truncated
    double value = 0.0;
    const auto before = w.clock.elapsed();
    ASSERT_EQ(Read(value), S_OK);
    EXPECT_DOUBLE_EQ(value, 0.25);
    const std::vector<std::string> expected = {"OUTX1", "S2", "Q1", "Y4"};
    EXPECT_EQ(bus.Commands(), expected);
    // Two writes and two reads at 100 ms each, the exposure's 1 ms.
    EXPECT_EQ((w.clock.elapsed() - before).count(), 2 * 100 + 4 * 100 + 1);
    CVQParList extra("z", CVQPar(0.0));
    EXPECT_EQ(w.Call("VQStanford530", "GetExtra", &extra), E_NOTIMPL);
    // No array sizes and no run of its own: a point detector refuses both.
    for (const char* request : {"GetSizes", "Run"})
        EXPECT_EQ(w.Call("VQStanford530", request, &extra), E_NOTIMPL) << request;
    EXPECT_FALSE(Params()["IntensityUnit"].Exists()) << "the amplifier reports no unit";
}

// An output query the amplifier leaves unanswered is no reading of 0: the
// request fails with an error entry and the caller's value is left as it
// was; the amplifier stays connected, and the next answered query reads.
TEST_F(Stanford530Test, AnUnansweredOutputIsNoReading) {
    bus.signal(0.25, 0.0);
    Params()["ExpoTime"] = 0.0;
    bus.silent(8, "Q1", 1);
    double value = -7.0;
    CVQParList list("Value", CVQPar(static_cast<void*>(&value)));
    EXPECT_EQ(w.Call("VQStanford530", "GetPMTData", &list), E_FAIL);
    EXPECT_EQ(value, -7.0);
    ASSERT_EQ(w.Errors().size(), 1u);
    EXPECT_NE(w.Errors()[0].find("VQStanford530"), std::string::npos);
    EXPECT_EQ(w.Messages().size(), 0u) << "not switched to emulation";
    bus.silent(8, "Q1", 0);
    ASSERT_EQ(Read(value), S_OK);
    EXPECT_DOUBLE_EQ(value, 0.25);
    EXPECT_EQ(w.Errors().size(), 1u);
}

TEST_F(Stanford530Test, InEmulationItWaitsTheExposureAndAnswersEmulatedValues) {
    bus.reset();
    Params()["ExpoTime"] = 0.5;
    double value = 0.0;
    const auto before = w.clock.elapsed();
    EXPECT_EQ(Read(value), E_FAIL);
    EXPECT_EQ((w.clock.elapsed() - before).count(), 500);
    EXPECT_GE(value, 12344.5);
    EXPECT_LE(value, 12345.499);
    EXPECT_EQ(w.Messages().size(), 1u);
}

// Once in emulation (the amplifier could not be opened): an exposure of 0
// waits nothing, a request without "Value" still waits its exposure, and a
// save answers at once without a word, a command or a stored node.
TEST_F(Stanford530Test, InEmulationTheWaitFollowsTheExposureAndASaveChangesNothing) {
    bus.reset();
    struct Case {
        double expo;
        bool withValue;
        int64_t waited;
    } const cases[] = {{0.0, true, 0}, {0.0019, true, 1}, {0.25, false, 250}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expo);
        Params()["ExpoTime"] = c.expo;
        double value = 0.0;
        CVQParList with("Value", CVQPar(static_cast<void*>(&value)));
        CVQParList without("Other", CVQPar(0.0));
        const auto before = w.clock.elapsed();
        EXPECT_EQ(w.Call("VQStanford530", "GetPMTData", c.withValue ? &with : &without), E_FAIL);
        EXPECT_EQ((w.clock.elapsed() - before).count(), c.waited);
        if (c.withValue) {
            EXPECT_GE(value, 12344.5);
            EXPECT_LE(value, 12345.499);
        }
    }
    EXPECT_EQ(w.Messages().size(), 1u) << "the switch to emulation is told once";

    bus.add(8, 530);  // an amplifier there now changes nothing: emulation lasts
    bus.state(8, "B", "3");
    kestrola::hw::testing::PressLockInSave(*w.world, w.Ctx(), "VQStanford530");
    EXPECT_TRUE(bus.Commands().empty());
    EXPECT_FALSE(Device()["B"].Exists());
    EXPECT_FALSE(Device()["ConfigSaved"].Exists());
    EXPECT_EQ(w.Messages().size(), 1u) << "no message for a save in emulation";
}

TEST_F(Stanford530Test, TheSr510SaveAsksEForTheFirstChannelOnly) {
    bus.state(8, "E", "1");
    bus.state(8, "P", "45.25");
    Device()["E2"] = 7;
    kestrola::hw::testing::PressLockInSave(*w.world, w.Ctx(), "VQStanford530");
    const std::vector<std::string> sent = bus.Commands();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "E"), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "E2"), 0);
    EXPECT_EQ(static_cast<int32_t>(Device()["E1"]), 1);
    EXPECT_EQ(static_cast<int32_t>(Device()["E2"]), 7);
    EXPECT_DOUBLE_EQ(Device()["P"].Get(0.0), 45.25);
}

TEST_F(Stanford530Test, TheSr530SaveAsksEveryRowAndStoresEachReply) {
    Device()["Model"] = 1;
    bus.state(8, "E1", "1");
    bus.state(8, "E2", "0");
    bus.state(8, "T2", "3");
    Device()["E2"] = 7;
    kestrola::hw::testing::PressLockInSave(*w.world, w.Ctx(), "VQStanford530");
    std::vector<std::string> queries;
    for (const std::string& c : bus.Commands())
        if (c != "OUTX1" && c != "S2") queries.push_back(c);
    EXPECT_EQ(queries, (std::vector<std::string>{"B", "C", "D", "E1", "E2", "G", "L1", "L2", "M",
                                                 "N", "P", "R", "T1", "T2"}));
    EXPECT_EQ(static_cast<int32_t>(Device()["E1"]), 1);
    EXPECT_EQ(static_cast<int32_t>(Device()["E2"]), 0);
    EXPECT_EQ(static_cast<int32_t>(Device()["T2"]), 3);
    EXPECT_EQ(w.Messages().back(), "Stanford Lock In|Config successfully saved");
}

// A new page shows board 0 and device 8; its rows and the two models.
TEST_F(Stanford530Test, ThePageDeclaresItsRowsWithTheirDefaults) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    const auto key = static_cast<int32_t>(GetHash("VQStanford530"));
    Device()["DeviceNum"].Remove(1);
    const RowRecorder page = BuildHook<RowRecorder>(*w.world, w.Ctx(), "ConfigTree", key);
    EXPECT_EQ(page.Lines(key), (std::vector<std::string>{"7 0x188400 1 Stanford Lock-in SR-5xx",
                                                         "(",
                                                         "18 0x80004 0 Plus",
                                                         ")",
                                                         "(",
                                                         "6 0 2 +97",
                                                         "(",
                                                         "5 0 0 Board",
                                                         "8 0x8000000 0",
                                                         "5 0 0 Device",
                                                         "8 0x8000000 0",
                                                         "5 0 0 Load config on startup",
                                                         "9 0 1",
                                                         ")",
                                                         "6 0 3 +106",
                                                         "(",
                                                         "5 0 0 Model",
                                                         "10 0 -1 SR-510",
                                                         "10 0 -1 SR-530",
                                                         ")",
                                                         "4 0x10 0 Save current configuration",
                                                         ")"}));
    EXPECT_EQ(static_cast<int32_t>(Device()["BoardNum"]), 0);
    EXPECT_EQ(static_cast<int32_t>(Device()["DeviceNum"]), 8);
    for (const auto& widget : page.widgets) {
        if (widget.kind == VQW_KIND_RADIO) {
            EXPECT_EQ(widget.b, widget.text == "SR-530" ? 1 : 0) << widget.text;
        }
    }
}

TEST_F(Stanford530Test, AStoredPhaseIsLoadedWithSixDecimals) {
    Device()["LoadConfigOnStartup"] = 1;
    Device()["ConfigSaved"] = 1;
    Device()["P"] = 12.5;
    double value = 0.0;
    Read(value);
    const std::vector<std::string> sent = bus.Commands();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "P12.500000"), sent.end());
    EXPECT_NE(std::find(sent.begin(), sent.end(), "E2,0"), sent.end()) << "both channels load";
    EXPECT_EQ(sent.size(), 2u + 14u + 2u);
}

// The settings frame's fold button takes the skin's form: 0x80005 where
// the skin puts expanders on the left.
TEST_F(Stanford530Test, TheSettingsFramesFoldButtonFollowsTheSkin) {
    const auto key = static_cast<int32_t>(GetHash("VQStanford530"));
    EXPECT_EQ(kestrola::acquisition_testing::FoldFormsUnderSkins(*w.world, w.Ctx(), "ConfigTree", key),
              (std::vector<std::string>{"F'Stanford Lock-in SR-5xx'(+80004)", "F'Stanford Lock-in SR-5xx'(+80005)"}));
}

// The SR-5xx frame keeps the fold and hide bits of its stored word, not the
// others the SR-830 page keeps.
TEST_F(Stanford530Test, TheSettingsFrameKeepsOnlyItsFoldAndHideBits) {
    const int32_t key = static_cast<int32_t>(GetHash("VQStanford530"));
    w.Data()["Widgets"][key]["Stanford Lock-in SR-5xx"] = 0x10190400;
    const auto lines = kestrola::acquisition_testing::BuildHook<kestrola::acquisition_testing::RowRecorder>(
                           *w.world, w.Ctx(), "ConfigTree", key)
                           .Lines(key);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "7 0x198400 1 Stanford Lock-in SR-5xx");
}

// Regression: only a set a save had marked was loaded, so the settings of a
// configuration without the mark (kept from before it, or brought in) were
// never sent; now they are, and a configuration with none stored, or one
// marked unsaved, still sends nothing.
TEST(Stanford530Start, StoredSettingsWithoutTheSaveMarkAreLoaded) {
    const struct {
        int32_t mark;  // -1: none stored
        bool stored;
        size_t loads;
    } cases[] = {{-1, true, 14}, {-1, false, 0}, {0, true, 0}, {1, false, 14}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mark " << c.mark << ", stored " << c.stored);
        GpibStandIn local;
        local.add(8, 530);
        PointDetectorWorld world("sr530-marks");
        world.Load("VQStanford530");
        const CVQVar device = world.Config()["Hardware"]["Devices"]["VQStanford530"];
        device["DeviceNum"] = 8;
        device["LoadConfigOnStartup"] = 1;
        if (c.mark >= 0) device["ConfigSaved"] = c.mark;
        if (c.stored) device["T2"] = 3;
        double value = 0.0;
        CVQParList list("Value", CVQPar(static_cast<void*>(&value)));
        world.Call("VQStanford530", "GetPMTData", &list);
        const std::vector<std::string> sent = local.Commands();
        ASSERT_EQ(sent.size(), 2u + c.loads + 2u);
        if (c.loads) {
            EXPECT_NE(std::find(sent.begin(), sent.end(), c.stored ? "T2,3" : "T2,0"), sent.end());
        }
        EXPECT_EQ(world.Errors().size(), c.loads ? 0u : 1u);
    }
}

}  // namespace
