// VQPifoc staged in the assembled program, its piezo output answered by an
// accessory peer that records each "Piezo" call.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "modules/acquisition/testing/stage_world.h"
#include "modules/acquisition/testing/widget_recorder.h"

using kestrola::acquisition_testing::StageWorld;

namespace {

class PifocTest : public ::testing::Test {
protected:
    PifocTest() : w("pifoc") { w.Load("VQPifoc"); }
    std::vector<std::string> Calls() { return w.Texts(w.ModuleParams("VQAccessory")["Calls"]); }
    StageWorld w;
};

TEST_F(PifocTest, AMoveSetsThePiezoWithTheTravelAsScale) {
    const CVQVar r = w.Record("Z", "VQPifoc");
    EXPECT_EQ(static_cast<int32_t>(r["Mode"]), 0x15048000);
    ASSERT_EQ(w.Move("Z", 12.34), 0);
    EXPECT_EQ(Calls(), std::vector<std::string>{"1 12.340"});
    EXPECT_NEAR(w.ModuleParams("VQAccessory")["Factor"].Get(0.0), 40.95, 1e-12) << "scale 100";
    w.Device("VQPifoc")["Inv"] = 1;
    ASSERT_EQ(w.Move("Z", 1.0), 0);
    EXPECT_NEAR(w.ModuleParams("VQAccessory")["Factor"].Get(0.0), -40.95, 1e-12);
}

// The first refresh probes the accessory by setting the focus to the middle
// of its travel, then reads it as every refresh that follows does.
TEST_F(PifocTest, TheFirstRefreshSetsTheFocusToMidTravelThenRefreshesRead) {
    w.ModuleParams("VQAccessory")["Output"] = 2048 + 505;  // the drive stands off-centre
    EXPECT_NEAR(w.Read("Z"), 0.0, 1e-9);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"1 0.000", "0 0.000"})) << "a set to mid-travel, then a read";
    EXPECT_NEAR(w.Steps("Z", "VQPifoc"), 0.0, 1e-9);
    w.ModuleParams("VQAccessory")["Output"] = 2048 + 505;  // moved by hand since
    EXPECT_NEAR(w.Read("Z"), 505 / 40.95, 0.01);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"1 0.000", "0 0.000", "0 0.000"}));
    EXPECT_NEAR(w.Steps("Z", "VQPifoc"), 505 / 40.95 / 0.01, 1.0);
}

// The focus read back and sent again stays on its count of the drive: the
// published position is the nearest step of the drive's read-back, so a
// failed autofocus that puts the focus back where it read it does not walk
// it down a count at every run.
TEST_F(PifocTest, AFocusSentBackWhereItWasReadStaysOnItsCount) {
    w.Read("Z");  // the probe: mid-travel
    for (const int32_t start : {2108, 2109, 2107, 2300, 1990}) {
        SCOPED_TRACE(start);
        w.ModuleParams("VQAccessory")["Output"] = start;
        std::vector<int32_t> counts;
        for (int32_t run = 0; run < 6; ++run) {
            ASSERT_EQ(w.Move("Z", w.Read("Z")), 0);
            counts.push_back(w.ModuleParams("VQAccessory")["Output"]);
        }
        EXPECT_LE(std::abs(counts.front() - start), 1) << "at most the count below at the first return";
        EXPECT_EQ(counts.back(), counts.front()) << "and there it stays";
    }
}

// A read the accessory answers without a position (one just after a move)
// publishes where the drive was sent and read back, not mid-travel.
TEST_F(PifocTest, AReadAnsweredWithoutAPositionKeepsTheMovedFocus) {
    w.Read("Z");  // the probe
    ASSERT_EQ(w.Move("Z", 12.34), 0);
    w.ModuleParams("VQAccessory")["Busy"] = 1;
    EXPECT_NEAR(w.Read("Z"), 12.34, 0.01);
    EXPECT_NEAR(w.Steps("Z", "VQPifoc"), 1234, 1);
    EXPECT_EQ(Calls().back(), "0 12.332") << "the read is asked with the target's read-back";
}

TEST_F(PifocTest, AFailedProbeStopsFurtherReads) {
    w.ModuleParams("VQAccessory")["Fail"] = 1;
    w.Read("Z");
    ASSERT_EQ(w.Move("Z", 12.34), 0);  // moves still call the accessory
    w.Read("Z");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"1 0.000", "1 12.340"}));
    EXPECT_EQ(w.Steps("Z", "VQPifoc"), 0) << "no position from a failed accessory";
    CVQParList none;
    EXPECT_EQ(w.Call("VQPifoc", "Setup", &none), 0);
    EXPECT_EQ(w.Call("VQPifoc", "Close", &none), E_NOTIMPL);
}

// The settings frame's fold button takes the skin's form: 0x80005 where
// the skin puts expanders on the left.
TEST_F(PifocTest, TheSettingsFramesFoldButtonFollowsTheSkin) {
    const auto key = static_cast<int32_t>(GetHash("VQPifoc"));
    EXPECT_EQ(kestrola::acquisition_testing::FoldFormsUnderSkins(*w.world, w.Ctx(), "ConfigTree", key),
              (std::vector<std::string>{"F'Pifoc'(+80004)", "F'Pifoc'(+80005)"}));
}

// A configuration carried over keeps bits 0 and 16 of its motor mode and its
// own step and backlash; the rest of the record is this module's.
TEST(PifocRegistration, AStoredRecordKeepsItsModeBitsStepAndBacklash) {
    StageWorld w("pifoc-reg");
    const CVQVar r = w.Record("Z", "VQPifoc");
    r["Mode"] = 0x10001 | 0x2220;
    r["Af"] = 0.05;
    r["Back"] = 2.0;
    r["Name"] = "Focus";
    w.Load("VQPifoc");
    EXPECT_EQ(static_cast<int32_t>(r["Mode"]), 0x15048000 | 0x10001);
    EXPECT_DOUBLE_EQ(r["Af"].Get(0.0), 0.05);
    EXPECT_DOUBLE_EQ(r["Back"].Get(0.0), 2.0);
    EXPECT_STREQ(r["Name"].GetString().c_str(), "Z");
    EXPECT_STREQ(r["ID"].GetString().c_str(), "Z");
    EXPECT_STREQ(r["Unit"].GetString().c_str(), "\xB5m");
    EXPECT_EQ(static_cast<int32_t>(w.Config()["Hardware"]["Selectors"]["Z"]),
              static_cast<int32_t>(GetHash("StageZ")));
}

// The settings page: its frame header, then travel and direction bound to the
// device's nodes without a command, the travel given 100 when it has none.
TEST_F(PifocTest, TheSettingsPageBindsTravelAndDirection) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    const auto key = static_cast<int32_t>(GetHash("VQPifoc"));
    const RowRecorder panel = BuildHook<RowRecorder>(*w.world, w.Ctx(), "ConfigTree", key);
    EXPECT_EQ(panel.Lines(key),
              (std::vector<std::string>{"7 0x188400 1 Pifoc", "(", "18 0x80004 0 Plus", ")", "(", "6 0 4 +88", "(",
                                        "5 0x200000 0 Range", "8 0x8000000 0", "5 0 0 \xB5m   ",
                                        "9 0 1 Invert", ")", ")"}));
    EXPECT_DOUBLE_EQ(w.Device("VQPifoc")["Range"].Get(0.0), 100.0);
    const struct {
        int32_t kind;
        const char* node;
    } bound[] = {{8, "Range"}, {9, "Inv"}};
    for (const auto& b : bound) {
        SCOPED_TRACE(b.node);
        const auto* widget = [&]() -> const kestrola::acquisition_testing::DeclaredWidget* {
            for (const auto& d : panel.widgets)
                if (d.kind == b.kind) return &d;
            return nullptr;
        }();
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(widget->hasNode);
        EXPECT_EQ(widget->node.GetID(), w.Device("VQPifoc")[b.node].GetID());
        EXPECT_EQ(widget->method, nullptr) << "no command: the value is the setting";
    }
}

}  // namespace
