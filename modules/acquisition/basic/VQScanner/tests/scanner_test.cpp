// VQScanner staged in the assembled program: automatic frames to the
// "GPIB-32" stand-in's device 3, the manual type through the prompt.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/assembly/testing/recording_widger.h"
#include "hardware/testing/gpib32/gpib32_test_client.h"
#include "modules/acquisition/testing/stage_world.h"
#include "modules/acquisition/testing/widget_recorder.h"
#include "sdk/vq_widget_kinds.h"

using kestrola::acquisition_testing::StageWorld;
using kestrola::hw::testing::GpibStandIn;

namespace {

class ScannerTest : public ::testing::Test {
protected:
    ScannerTest() : w("scanner") { w.Load("VQScanner"); }
    void AddScanner() {
        auto add = reinterpret_cast<decltype(&GpibStandInAddDevice)>(::dlsym(bus.handle, "GpibStandInAddDevice"));
        add(3, "K");
    }
    // The frames written to device 3, as hex.
    std::vector<std::string> Frames() {
        std::vector<std::string> frames;
        for (const std::string& c : bus.Commands(3)) {
            std::string hex;
            for (unsigned char b : c) {
                char two[4];
                std::snprintf(two, sizeof two, hex.empty() ? "%02X" : " %02X", b);
                hex += two;
            }
            frames.push_back(hex);
        }
        return frames;
    }

    GpibStandIn bus;
    StageWorld w;
};

TEST_F(ScannerTest, RegistrationWritesTheTwoStatesAndDoublesOnLinePoint) {
    const CVQVar r = w.Record("Scanner", "VQScanner");
    EXPECT_EQ(static_cast<int32_t>(r["Mode"]), 0x14f0);
    EXPECT_STREQ(r["Doubler"].GetString().c_str(), "LinePoint");
    EXPECT_EQ(static_cast<int32_t>(r["Steps"][1]), 2303);
    EXPECT_STREQ(r["Names"][1].GetString().c_str(), "Yes");
    CVQParList none;
    EXPECT_EQ(w.Call("VQScanner", "Setup", &none), E_NOTIMPL);
}

TEST_F(ScannerTest, AnAutomaticScannerGetsTheFramesOfItsPosition) {
    AddScanner();
    w.Record("Scanner", "VQScanner")["Type"] = 1.0;
    const auto before = w.clock.elapsed();
    ASSERT_EQ(w.Move("Scanner", 2303.0), 0);
    EXPECT_EQ(Frames(), (std::vector<std::string>{"08 FF FF 04", "08 FF FF 05"}));
    EXPECT_EQ((w.clock.elapsed() - before).count(), 400) << "100 ms before each write and read";
    EXPECT_TRUE(w.Errors().empty());
    ASSERT_EQ(w.Move("Scanner", 0.0), 0);
    EXPECT_EQ(Frames(), (std::vector<std::string>{"08 FF FF 04", "08 FF FF 05", "00 00 FF 04",
                                                  "00 00 FF 05", "00 00 00 04", "00 00 00 05"}));
}

// The one-byte answer is read and not judged: a zero byte is an answer too.
TEST_F(ScannerTest, AnAnswerOfAZeroByteCompletesTheExchange) {
    auto add = reinterpret_cast<decltype(&GpibStandInAddDeviceBytes)>(
        ::dlsym(bus.handle, "GpibStandInAddDeviceBytes"));
    ASSERT_NE(add, nullptr);
    add(3, "\0", 1);
    w.Record("Scanner", "VQScanner")["Type"] = 1.0;
    ASSERT_EQ(w.Move("Scanner", 2303.0), 0);
    EXPECT_EQ(Frames(), (std::vector<std::string>{"08 FF FF 04", "08 FF FF 05"}));
    EXPECT_TRUE(w.Errors().empty()) << w.Errors().front();
}

TEST_F(ScannerTest, WithoutTheDeviceEveryFrameIsReportedAndTheMoveStands) {
    w.Record("Scanner", "VQScanner")["Type"] = 1.0;
    EXPECT_EQ(w.Move("Scanner", 2303.0), 0);
    const std::vector<std::string> errors = w.Errors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("IEEE SendReceiveIEEE ID=1"), std::string::npos) << errors[0];
    EXPECT_EQ(w.Steps("Scanner", "VQScanner"), 2303);
}

// A scanner that never answers: each frame's read ends with the ERR bit and
// is reported on its own, the frames after it still go out under the 30 s
// time-out, and the move stands.
TEST_F(ScannerTest, ASilentScannerGetsEveryFrameAndEachIsReported) {
    auto add = reinterpret_cast<decltype(&GpibStandInAddDevice)>(::dlsym(bus.handle, "GpibStandInAddDevice"));
    add(3, "");
    w.Record("Scanner", "VQScanner")["Type"] = 1.0;
    ASSERT_EQ(w.Move("Scanner", 2303.0), 0);
    ASSERT_EQ(w.Move("Scanner", 0.0), 0);
    EXPECT_EQ(Frames(), (std::vector<std::string>{"08 FF FF 04", "08 FF FF 05", "00 00 FF 04",
                                                  "00 00 FF 05", "00 00 00 04", "00 00 00 05"}));
    EXPECT_EQ(bus.timeoutCode(3), 14);
    const std::vector<std::string> errors = w.Errors();
    ASSERT_EQ(errors.size(), 6u);
    for (const std::string& e : errors) EXPECT_NE(e.find("IEEE SendReceiveIEEE ID=1"), std::string::npos) << e;
    EXPECT_EQ(w.Steps("Scanner", "VQScanner"), 0);
}

// An open that failed is kept: a scanner switched on later is not looked
// for again until the module is loaded anew.
TEST_F(ScannerTest, AFailedOpenIsNotRetried) {
    w.Record("Scanner", "VQScanner")["Type"] = 1.0;
    ASSERT_EQ(w.Move("Scanner", 2303.0), 0);
    AddScanner();
    ASSERT_EQ(w.Move("Scanner", 0.0), 0);
    EXPECT_EQ(bus.Found(), (std::vector<std::string>{"GPIB0", "Dev3"}));
    EXPECT_TRUE(Frames().empty());
    EXPECT_EQ(w.Errors().size(), 6u);
}

TEST_F(ScannerTest, AManualScannerAsksOnlyWhenTheStateChanges) {
    ASSERT_EQ(w.Move("Scanner", 2303.0), 0);
    ASSERT_EQ(w.Move("Scanner", 2303.0), 0);
    EXPECT_EQ(w.Messages(), std::vector<std::string>{"Scanner|Switch ON scanner"});
    ASSERT_EQ(w.Move("Scanner", 0.0), 0);
    EXPECT_EQ(w.Messages().back(), "Scanner|Switch OFF scanner");
}

// The settings frame's fold button takes the skin's form: 0x80005 where
// the skin puts expanders on the left.
TEST_F(ScannerTest, TheSettingsFramesFoldButtonFollowsTheSkin) {
    const auto key = static_cast<int32_t>(GetHash("VQScanner"));
    EXPECT_EQ(kestrola::acquisition_testing::FoldFormsUnderSkins(*w.world, w.Ctx(), "ConfigTree", key),
              (std::vector<std::string>{"F'Scanner'(+80004)", "F'Scanner'(+80005)"}));
}

// Only the position's low 16 bits go out: bits 8-15, then bits 0-7
// (74565 is 0x12345).
TEST_F(ScannerTest, APositionBeyondSixteenBitsSendsItsLowSixteen) {
    AddScanner();
    const CVQVar r = w.Record("Scanner", "VQScanner");
    r["Type"] = 1.0;
    r["Steps"][1] = 74565;  // a "Yes" beyond 16 bits
    ASSERT_EQ(w.Move("Scanner", 2303.0), 0);
    EXPECT_EQ(Frames(), (std::vector<std::string>{"23 45 FF 04", "23 45 FF 05"}));
    EXPECT_TRUE(w.Errors().empty());
}

// A type other than manual or automatic neither asks nor sends.
TEST_F(ScannerTest, AnotherTypeNeitherAsksNorSends) {
    AddScanner();
    w.Record("Scanner", "VQScanner")["Type"] = 2.0;
    ASSERT_EQ(w.Move("Scanner", 2303.0), 0);
    EXPECT_TRUE(Frames().empty());
    EXPECT_TRUE(w.Messages().empty());
}

// The steps are greyed with their label for a manual scanner; every radio
// and edit only stores into its field of the record.
TEST_F(ScannerTest, TheSettingsPageGreysTheStepsOfAManualScanner) {
    using kestrola::testing::RecordingWidger;
    const auto key = static_cast<int32_t>(GetHash("VQScanner"));
    const CVQVar r = w.Record("Scanner", "VQScanner");
    for (const double type : {0.0, 1.0}) {
        r["Type"] = type;
        const auto page = kestrola::acquisition_testing::BuildHook<RecordingWidger>(*w.world, w.Ctx(),
                                                                                   "ConfigTree", key);
        EXPECT_TRUE(page.Balanced());
        const uint32_t d = type == 0 ? 0x100 : 0;
        ASSERT_NE(page.Find(VQW_KIND_LABEL, "Steps"), nullptr);
        EXPECT_EQ(page.Find(VQW_KIND_LABEL, "Steps")->flags, d);
        const auto edits = page.Of(VQW_KIND_EDIT);
        ASSERT_EQ(edits.size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(edits[i]->flags, 0x8000000u | (i < 2 ? d : 0)) << i;
            EXPECT_TRUE(edits[i]->bound && !edits[i]->method && edits[i]->key == key) << i;
        }
        const auto radios = page.Of(VQW_KIND_RADIO);
        ASSERT_EQ(radios.size(), 4u);
        const char* texts[] = {"Manual", "Auto", "Horizontal", "Vertical"};
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(radios[i]->text, texts[i]);
            EXPECT_EQ(radios[i]->a, 1);
            EXPECT_EQ(radios[i]->b, static_cast<int32_t>(i % 2));
            EXPECT_TRUE(radios[i]->bound && !radios[i]->method && radios[i]->key == key) << i;
        }
        r["Steps"][1] = 77;
        EXPECT_EQ(static_cast<int32_t>(edits[1]->node), 77);
        r["Flag"] = 1;
        EXPECT_EQ(static_cast<int32_t>(radios[3]->node), 1);
    }
}

// A restart renews the motor's flags but keeps the user's "absent" bit and
// the states the user named.
TEST(ScannerStart, ARestartKeepsTheAbsentBitAndTheUsersStates) {
    StageWorld w("scanner_restart");
    const CVQVar r = w.Record("Scanner", "VQScanner");
    r["Mode"] = 0x7F;
    r["Names"][1] = "On";
    r["Steps"][1] = 1000;
    r["Doubler"] = "Elsewhere";
    w.Load("VQScanner");
    EXPECT_EQ(static_cast<int32_t>(r["Mode"]), 0x14f1);
    EXPECT_STREQ(r["Names"][1].GetString().c_str(), "On");
    EXPECT_EQ(static_cast<int32_t>(r["Steps"][1]), 1000);
    EXPECT_STREQ(r["Doubler"].GetString().c_str(), "LinePoint");
    EXPECT_STREQ(r["ID"].GetString().c_str(), "Scanner");
}

}  // namespace
