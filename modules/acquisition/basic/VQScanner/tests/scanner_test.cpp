// VQScanner staged in the assembled program: automatic frames to the
// "GPIB-32" stand-in's device 3, the manual type through the prompt.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hardware/testing/gpib32/gpib32_test_client.h"
#include "modules/acquisition/testing/stage_world.h"
#include "modules/acquisition/testing/widget_recorder.h"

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

}  // namespace
