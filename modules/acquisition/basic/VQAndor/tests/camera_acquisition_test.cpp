// Settings, frames and KESTO series of the camera module on the SDK
// stand-in, sent as the sequencer sends them.

#include <atomic>
#include <functional>
#include <thread>
#include <utility>

#include "camera_world.h"
#include "platform/os/testing/address_space_limit.h"
#include "platform/os/testing/sanitized_build.h"

using kestrola::camera_testing::AwaitCall;
using kestrola::camera_testing::CameraWorld;
using kestrola::camera_testing::kKesto;

namespace {

class Camera : public ::testing::Test {
protected:
    void SetUp() override {
        k.sdk.add(111, 1024, 128);
        k.Load();
        k.Zone();
        ASSERT_EQ(k.GetSizes(), 0);
        k.sdk.clear();
    }
    CameraWorld k;
    std::vector<int32_t> frame = std::vector<int32_t>(1024, -1);
};

TEST_F(Camera, AnUnchangedSecondGetSizesOnlyReadsTheTemperature) {
    ASSERT_EQ(k.GetSizes(), 0);
    EXPECT_EQ(k.sdk.Log(), std::vector<std::string>{"GetTemperature()"});
    EXPECT_EQ(static_cast<int32_t>(k.Params()["CurTemp"]), 10) << "from 20 °C, 5 a reading: the second reading";
    k.sdk.clear();
    ASSERT_EQ(k.GetSizes(), 0);
    EXPECT_EQ(k.sdk.Log(), std::vector<std::string>{"GetTemperature()"}) << "its own reading is no change";
}

// A setting changed while the settings are going out (after it was read,
// before the call ends) is sent by the next request instead of being taken
// as applied.
TEST_F(Camera, ASettingChangedWhileTheSettingsGoOutIsSentByTheNextRequest) {
    const int32_t type = k.Config()["Type"];
    const struct {
        const char* held;
        std::function<void()> change;
        std::string sentNext;
    } cases[] = {
        {"SetVSSpeed", [&] { k.Config()["UseTemp"][type] = -55; }, "SetTemperature(-55)"},
        {"SetExposureTime", [&] { k.Params()["Expo"] = 0.5; }, "SetExposureTime(0.5)"},
    };
    double expo = 0.125;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.held);
        k.Params()["Expo"] = expo;  // a change, so that everything goes out
        expo *= 2;
        k.sdk.hold(c.held, 1);
        int32_t result = -1;
        std::thread request([&] { result = k.GetSizes(); });
        k.sdk.awaitHeld();
        c.change();
        k.sdk.release();
        request.join();
        ASSERT_EQ(result, 0);
        k.sdk.clear();
        ASSERT_EQ(k.GetSizes(), 0);
        EXPECT_TRUE(k.sdk.Has(c.sentNext)) << ::testing::PrintToString(k.sdk.Log());
    }
}

TEST_F(Camera, ExposuresNotAboveZeroGoOutAsZeroSeconds) {
    for (double expo : {-1.0, 0.0, 0.25}) {
        k.Params()["Expo"] = expo;
        k.sdk.clear();
        ASSERT_EQ(k.GetSizes(), 0);
        EXPECT_TRUE(k.sdk.Has(expo > 0 ? "SetExposureTime(0.25)" : "SetExposureTime(0)")) << expo;
    }
}

// A chosen readout combination the camera does not have is combination 0,
// and the dark index names the speed and that combination.
TEST_F(Camera, AReadoutCombinationBeyondTheCamerasIsTheFirst) {
    const auto readout = [&](int32_t hgain) {
        k.Params()["Custom"] = 1;
        k.Params()["VSpeed"] = 1;
        k.Params()["HGain"] = hgain;
        k.sdk.clear();
        EXPECT_EQ(k.GetSizes(), 0) << hgain;
        std::vector<std::string> calls;
        for (const std::string& call : k.sdk.Log())
            if (call.rfind("SetADChannel", 0) == 0 || call.rfind("SetPreAmpGain", 0) == 0 ||
                call.rfind("SetHSSpeed", 0) == 0)
                calls.push_back(call);
        return calls;
    };
    const std::vector<std::string> first = readout(0);
    ASSERT_EQ(first.size(), 3u);
    const int32_t firstIndex = k.Params()["DarkIndex"];
    const std::vector<std::string> second = readout(1);
    EXPECT_NE(second, first) << "another combination";
    EXPECT_EQ(static_cast<int32_t>(k.Params()["DarkIndex"]), firstIndex + 1);
    for (const int32_t beyond : {9999, -1}) {
        EXPECT_EQ(readout(beyond), first) << beyond;
        EXPECT_EQ(static_cast<int32_t>(k.Params()["DarkIndex"]), firstIndex) << beyond;
    }
}

TEST_F(Camera, InvertedLimitsMirrorTheColumnsAcrossTheChip) {
    struct Case {
        int32_t x1, x2;
        const char* image;
    } const cases[] = {{10, 20, "SetImage(1,1,1005,1015,1,128)"}, {1, 1024, "SetImage(1,1,1,1024,1,128)"}};
    k.Config()["InvLim"] = 1;
    for (const Case& c : cases) {
        k.Zone(c.x1, c.x2);
        k.sdk.clear();
        EXPECT_EQ(k.GetData(frame.data(), 1024), 0);
        EXPECT_TRUE(k.sdk.Has(c.image)) << c.image;
    }
    // Columns stored far outside the chip are no zone once mirrored either.
    for (const auto& [x1, x2] : {std::pair{1, INT32_MIN}, std::pair{INT32_MIN, 20}, std::pair{INT32_MIN + 1, -2}}) {
        SCOPED_TRACE(testing::Message() << x1 << " " << x2);
        k.Zone(x1, x2);
        k.sdk.clear();
        EXPECT_EQ(k.GetData(frame.data(), 1024), E_FAIL);
        EXPECT_EQ(k.sdk.Count("SetImage("), 0);
    }
}

TEST_F(Camera, TheDefaultKestoReadoutTimeOfAnIVacFastCombinationIs150Ms) {
    k.Config()["Type"] = 1;
    k.Config()["KestoHGain"] = 12;
    k.Config()["KestoVSpeed"] = 0;
    double delay = 0;
    ASSERT_EQ(k.Kesto(0, 10, 0.1, &delay), 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(k.Config()["KestoRT"][12 + 64]), 150.0);
    EXPECT_NEAR(delay, 0.25, 1e-9) << "readout + exposure";
}

// Settings far past their ranges (a hand-edited configuration) still name one
// stored readout time, the key wrapping at 32 bits as a word does.
TEST_F(Camera, HugeKestoSettingsNameTheirReadoutTimeByAWrappedKey) {
    k.Config()["Type"] = 1 << 26;
    k.Config()["KestoHGain"] = 3;
    k.Config()["KestoVSpeed"] = 1 << 28;
    const auto key = static_cast<int32_t>(3u + 8u * (1u << 28) + 64u * (1u << 26));
    k.Config()["KestoRT"][key] = 7.0;
    double delay = 0;
    ASSERT_EQ(k.Kesto(0, 10, 0.1, &delay), 0);
    EXPECT_NEAR(delay, 0.107, 1e-9) << "the stored 7 ms + exposure";
}

TEST_F(Camera, AZoneTheCameraRefusedIsReportedAndSentAgain) {
    k.sdk.fail("SetImage", 20066, 2);
    EXPECT_EQ(k.GetData(frame.data(), 1024), 0) << "the first refusal passes by the pass-once flag";
    const auto warnings = k.w.Errors();
    ASSERT_EQ(warnings.size(), 1u) << "but is not lost";
    EXPECT_NE(warnings[0].find("SetImage(xb,yb,x1,x2,y1,y2) answered 20066"), std::string::npos) << warnings[0];
    EXPECT_EQ(k.GetData(frame.data(), 1024), E_FAIL) << "settings unchanged: the flag is clear";
    const auto errors = k.w.Errors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[1].find("SetImage(xb,yb,x1,x2,y1,y2)"), std::string::npos) << errors[1];
    k.sdk.clear();
    EXPECT_EQ(k.GetData(frame.data(), 1024), 0);
    EXPECT_EQ(k.sdk.Count("SetImage("), 1) << "sent again";
}

TEST_F(Camera, AFailedSettingIsSentAgainAtTheNextRequest) {
    k.Params()["Expo"] = 0.5;
    k.sdk.fail("SetNumberAccumulations", 20066, 1);
    EXPECT_EQ(k.GetSizes(), E_FAIL);
    k.sdk.clear();
    EXPECT_EQ(k.GetSizes(), 0);
    EXPECT_TRUE(k.sdk.Has("SetNumberAccumulations(1)"));
    EXPECT_TRUE(k.sdk.Has("SetExposureTime(0.5)")) << "the rest of the settings went out too";
}

// A full application sends, in this order, the set point with the cooler, the
// vertical speed, the readout combination, one accumulation and the exposure;
// the default speeds serve unless the user's own are chosen.
TEST_F(Camera, AChangedSettingSendsTheWholeApplicationInItsOrder) {
    k.Config()["UseTemp"][static_cast<int32_t>(k.Config()["Type"])] = 25;
    k.Config()["DefVSpeed"] = 1;
    k.Config()["DefHGain"] = 0;
    k.Params()["Custom"] = 0;
    k.Params()["VSpeed"] = 0;
    k.Params()["HGain"] = 1;
    k.Params()["Expo"] = 0.25;
    ASSERT_EQ(k.GetSizes(), 0);
    const std::vector<std::string> log = k.sdk.Log();
    ASSERT_GE(log.size(), 8u) << ::testing::PrintToString(log);
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 3),
              (std::vector<std::string>{"SetTemperature(25)", "CoolerOFF()", "SetVSSpeed(1)"}));
    EXPECT_EQ(log[3].rfind("SetADChannel(", 0), 0u) << log[3];
    EXPECT_EQ(log[4].rfind("SetPreAmpGain(", 0), 0u) << log[4];
    EXPECT_EQ(log[5].rfind("SetHSSpeed(", 0), 0u) << log[5];
    EXPECT_EQ(std::vector<std::string>(log.begin() + 6, log.end()),
              (std::vector<std::string>{"SetNumberAccumulations(1)", "SetExposureTime(0.25)"}));
    EXPECT_EQ(static_cast<int32_t>(k.Config()["SetTemp"]), 25);
    // The user's speeds: another vertical speed and combination, the set
    // point unchanged and not sent again.
    k.Params()["Custom"] = 1;
    k.sdk.clear();
    ASSERT_EQ(k.GetSizes(), 0);
    EXPECT_EQ(k.sdk.Count("SetTemperature("), 0);
    EXPECT_TRUE(k.sdk.Has("SetVSSpeed(0)"));
    EXPECT_EQ(static_cast<int32_t>(k.Params()["DarkIndex"]), 1) << "speed 0, combination 1";
}

// A refused speed or readout call ends the application with E_FAIL and its
// own text in the error list; a refused readout also says "SetGain".
TEST_F(Camera, ARefusedSpeedOrReadoutCallEndsTheApplicationWithItsText) {
    const struct {
        const char* call;
        std::vector<std::string> texts;
        const char* notSent;
    } cases[] = {
        {"SetVSSpeed", {"SetVSSpeed(vspeed)"}, "SetADChannel("},
        {"SetADChannel", {"SetADChannel(Channel)", "SetGain(hgain,Status)"}, "SetPreAmpGain("},
        {"SetPreAmpGain", {"SetPreAmpGain(Gain)", "SetGain(hgain,Status)"}, "SetHSSpeed("},
        {"SetHSSpeed", {"SetHSSpeed(Amp,HSpeed)", "SetGain(hgain,Status)"},
         "SetNumberAccumulations("},
    };
    double expo = 0.125;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // The first guarded call after an application passes whatever it
        // answers: one successful change uses the flag up.
        k.Params()["Expo"] = expo;
        expo *= 2;
        ASSERT_EQ(k.GetSizes(), 0);
        ASSERT_EQ(k.GetData(frame.data(), 1024), 0);
        k.Params()["Expo"] = expo;
        expo *= 2;
        k.sdk.fail(c.call, 20066, 1);
        k.sdk.clear();
        const size_t before = k.w.Errors().size();
        EXPECT_EQ(k.GetSizes(), E_FAIL);
        EXPECT_EQ(k.sdk.Count(c.notSent), 0);
        const auto errors = k.w.Errors();
        ASSERT_EQ(errors.size(), before + c.texts.size());
        for (size_t i = 0; i < c.texts.size(); ++i)
            EXPECT_NE(errors[before + i].find(c.texts[i]), std::string::npos) << errors[before + i];
    }
}

TEST_F(Camera, SoftEmBinningSumsFourColumnsLessThreeDarkLevels) {
    k.Config()["Type"] = 2;
    k.Params()["EMCCD"] = 6;
    k.Zone(1, 1024, 4);
    const auto detector = static_cast<int32_t>(k.w.Position("Detector"));
    k.w.Config()["Hardware"]["Devices"][detector]["Dark"][0] = 100;
    ASSERT_EQ(k.GetData(frame.data(), 256), 0);
    EXPECT_TRUE(k.sdk.Has("GetAcquiredData(1024)"));
    EXPECT_TRUE(k.sdk.Has("SetImage(1,1,1,1024,1,128)")) << "the zone goes out unbinned";
    for (int32_t i : {0, 1, 255}) EXPECT_EQ(frame[static_cast<size_t>(i)], 16 * i + 6 - 300) << i;
    EXPECT_EQ(frame[256], -1) << "nothing beyond the count";
}

// Regression: the sums and the dark level times (b - 1) were taken in 32
// bits, so a large stored dark level overflowed (undefined); now a result
// past a sample's range stands at its end.
TEST_F(Camera, SoftEmBinningPastASamplesRangeStandsAtItsEnd) {
    k.Config()["Type"] = 2;
    k.Params()["EMCCD"] = 6;
    const auto detector = static_cast<int32_t>(k.w.Position("Detector"));
    struct Case {
        int32_t b, dark, first;
    } const cases[] = {
        {4, 1 << 30, INT32_MIN}, {3, -(1 << 30), INT32_MAX}, {4, 1 << 20, 6 - 3 * (1 << 20)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.b);
        k.Zone(1, 1024, c.b);
        k.w.Config()["Hardware"]["Devices"][detector]["Dark"][0] = c.dark;
        ASSERT_EQ(k.GetData(frame.data(), 1024 / c.b), 0);
        EXPECT_EQ(frame[0], c.first);
    }
}

// The "Detector" selector answers its choice's name key, the device node of
// the dark levels; an answer that is no 32-bit integer (past the range, or
// no number) takes the first device's dark level instead of an undefined
// conversion.
TEST_F(Camera, SoftEmBinningOfADetectorAnswerPastTheIntRangeTakesTheFirstDevicesDark) {
    k.Config()["Type"] = 2;
    k.Params()["EMCCD"] = 6;
    k.Zone(1, 1024, 4);
    k.w.Config()["Hardware"]["Devices"][0]["Dark"][0] = 100;
    const int32_t current = k.w.Config()["Common"]["MotorPos"]["Detector"]["VQSim"];
    const CVQVar value = k.w.Config()["Hardware"]["Motors"]["Detector"]["VQSim"]["Values"][current];
    for (const double answer : {1e12, -1e12, 2147483648.0, std::nan("")}) {
        SCOPED_TRACE(answer);
        value = answer;
        const double position = k.w.Position("Detector");
        ASSERT_TRUE(std::isnan(answer) ? std::isnan(position) : position == answer);
        std::fill(frame.begin(), frame.end(), -1);
        ASSERT_EQ(k.GetData(frame.data(), 256), 0);
        for (int32_t i : {0, 1, 255}) EXPECT_EQ(frame[static_cast<size_t>(i)], 16 * i + 6 - 300) << i;
    }
}

TEST_F(Camera, ABinningOfTheWholeWidthReadsIntoTheCallersBuffer) {
    k.Config()["Type"] = 2;
    k.Params()["EMCCD"] = 6;
    k.Zone(1, 1024, 1024);
    ASSERT_EQ(k.GetData(frame.data(), 1), 0);
    EXPECT_TRUE(k.sdk.Has("GetAcquiredData(1)"));
    EXPECT_TRUE(k.sdk.Has("SetImage(1024,1,1,1024,1,128)"));
    EXPECT_EQ(frame[0], 0);
}

TEST_F(Camera, AParameterChangedDuringTheExposureRestartsWithTheNewSettings) {
    k.Params()["Expo"] = 1e20;  // seconds: beyond any count of milliseconds
    int32_t result = -1;
    std::thread request([&] { result = k.GetData(frame.data(), 1024); });
    AwaitCall(k.sdk, "StartAcquisition(");
    k.Params()["Expo"] = 0.01;
    request.join();
    EXPECT_EQ(result, 0);
    const auto log = k.sdk.Log();
    const auto at = [&](const std::string& call) { return std::find(log.begin(), log.end(), call) - log.begin(); };
    EXPECT_LT(at("StartAcquisition()"), at("AbortAcquisition()"));
    EXPECT_LT(at("AbortAcquisition()"), at("SetExposureTime(0.01)"));
    EXPECT_EQ(k.sdk.Count("StartAcquisition("), 2);
    EXPECT_EQ(frame[5], 5);
    EXPECT_TRUE(k.w.Errors().empty());
}

TEST_F(Camera, AStopBeforeTheLoopStartsNothingAndAnswersZero) {
    std::atomic<uint32_t> stop{1};
    CVQStatus ctx = *k.w.Ctx();
    ctx.m_pStopWord = &stop;
    EXPECT_EQ(k.GetData(frame.data(), 1024, 0, 0, &ctx), 0);
    EXPECT_EQ(k.sdk.Count("StartAcquisition("), 0);
    EXPECT_EQ(frame[0], -1);
}

TEST_F(Camera, TheShutterFollowsTheFlagsUnlessAKestoRequestAsksToLeaveIt) {
    struct Case {
        int32_t mode;
        const char* shutter;  // null: not touched
    } const cases[] = {{kKesto | (1 << 7) | (1 << 11), nullptr},
                       {kKesto | (1 << 11), "SetShutter(1,1,1,1)"},
                       {1 << 13, "SetShutter(1,2,1,1)"}};
    for (const Case& c : cases) {
        k.sdk.clear();
        EXPECT_EQ(k.GetData(frame.data(), 1024, c.mode), 0);
        EXPECT_EQ(k.sdk.Count("SetShutter("), c.shutter ? 1 : 0) << c.mode;
        if (c.shutter) {
            EXPECT_TRUE(k.sdk.Has(c.shutter)) << c.mode;
        }
    }
}

TEST_F(Camera, ACameraThatNeverEndsItsExposureIsAbortedAtTheLimit) {
    k.sdk.neverIdle(1);
    k.Params()["Expo"] = 0.5;
    const auto before = k.w.clock.now();
    EXPECT_EQ(k.GetData(frame.data(), 1024), E_FAIL);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(k.w.clock.now() - before).count();
    EXPECT_GE(waited, 500 + 10000);
    EXPECT_LT(waited, 500 + 10000 + 1000 + 100) << "the 1 s of a start pause at most beyond the limit";
    EXPECT_TRUE(k.sdk.Has("AbortAcquisition()"));
    const auto errors = k.w.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("did not end"), std::string::npos) << errors[0];
    EXPECT_EQ(frame[0], -1);
    k.sdk.clear();
    EXPECT_EQ(k.GetSizes(), 0);
    EXPECT_TRUE(k.sdk.Has("GetTemperature()")) << "the camera lock was released";
}

// A frame that waits for an outside trigger has no end the exposure gives:
// it is waited for past the limit of a frame on the camera's own trigger,
// until the stop word ends it without data or error.
TEST_F(Camera, AFrameOnAnOutsideTriggerWaitsUntilTheStopWord) {
    k.Config()["SuppMode"] = 4;
    k.sdk.neverIdle(1);
    k.Params()["Expo"] = 0.5;
    std::atomic<uint32_t> stop{0};
    CVQStatus ctx = *k.w.Ctx();
    ctx.m_pStopWord = &stop;
    const auto before = k.w.clock.now();
    std::atomic<int32_t> result{-1};
    std::thread request([&] { result = k.GetData(frame.data(), 1024, 0, 1 << 21, &ctx); });
    // The poll's pauses move the test clock; the wait for them is bounded.
    const auto givenUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (result == -1 &&
           k.w.clock.now() - before < std::chrono::milliseconds(500 + 10000 + 2000) &&
           std::chrono::steady_clock::now() < givenUp)
        std::this_thread::yield();
    stop = 1;
    request.join();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(k.sdk.Has("SetTriggerMode(1)"));
    EXPECT_TRUE(k.w.Errors().empty());
    EXPECT_EQ(frame[0], -1);
}

TEST_F(Camera, ABufferMissingOrSmallerThanTheZoneIsRefusedUntouched) {
    EXPECT_EQ(k.GetData(nullptr, 1024), E_FAIL);
    EXPECT_EQ(k.GetData(frame.data(), 1000), E_FAIL);
    EXPECT_EQ(frame[0], -1);
    EXPECT_EQ(k.sdk.Count("GetAcquiredData("), 0);
    EXPECT_EQ(k.w.Errors().size(), 2u);
}

// A read the camera refuses answers E_FAIL without an error entry, the
// caller's buffer untouched; the next request reads again. For a series the
// whole series is read again by the next request, from its first frame.
TEST_F(Camera, ARefusedReadFailsWithoutAReportAndTheNextRequestReadsAgain) {
    k.sdk.fail("GetAcquiredData", 20066, 1);
    EXPECT_EQ(k.GetData(frame.data(), 1024), E_FAIL);
    EXPECT_EQ(frame[0], -1);
    EXPECT_TRUE(k.w.Errors().empty());
    ASSERT_EQ(k.GetData(frame.data(), 1024), 0);
    EXPECT_EQ(frame[1], 1);

    ASSERT_EQ(k.Kesto(0, 3, 0.01), 0);
    ASSERT_EQ(k.Kesto(2, 0, 0.0), 0);
    k.sdk.clear();
    k.sdk.fail("GetAcquiredData", 20066, 1);
    std::fill(frame.begin(), frame.end(), -1);
    EXPECT_EQ(k.GetData(frame.data(), 1024, kKesto), E_FAIL);
    EXPECT_EQ(frame[0], -1);
    EXPECT_TRUE(k.w.Errors().empty());
    ASSERT_EQ(k.GetData(frame.data(), 1024, kKesto), 0);
    EXPECT_EQ(frame[0], 2 * 100000) << "the first frame after the two skipped";
    EXPECT_EQ(k.sdk.Count("GetAcquiredData(5120)"), 2);
    EXPECT_EQ(k.sdk.Count("StartAcquisition("), 0) << "a started series is never started again";
}

// The outside trigger is taken only when the configuration supports it and
// the request asks for it; a plain request without it goes back to the
// camera's own trigger, each switch sent once.
TEST_F(Camera, TheOutsideTriggerNeedsTheConfigurationAndTheRequest) {
    ASSERT_EQ(k.GetData(frame.data(), 1024, 0, 1 << 21), 0);
    EXPECT_EQ(k.sdk.Count("SetTriggerMode("), 0) << "not supported";
    k.Config()["SuppMode"] = 4;
    ASSERT_EQ(k.GetData(frame.data(), 1024, 0, 1 << 21), 0);
    ASSERT_EQ(k.GetData(frame.data(), 1024, 0, 1 << 21), 0);
    EXPECT_EQ(k.sdk.Count("SetTriggerMode(1)"), 1);
    ASSERT_EQ(k.GetData(frame.data(), 1024), 0);
    ASSERT_EQ(k.GetData(frame.data(), 1024), 0);
    EXPECT_EQ(k.sdk.Count("SetTriggerMode(0)"), 1);
}

// A series the read-out can count but the memory cannot hold (4 million
// frames of 1024 samples, 16 GB) is answered E_FAIL with a report when its
// buffer is sized, instead of an exception out of the request; the series
// stays armed and nothing is read.
TEST_F(Camera, ASeriesTheMemoryCannotHoldFailsWithAReport) {
    if (kestrola::testing::kSanitizedBuild) GTEST_SKIP() << "the sanitizers reserve their own address space";
    ASSERT_EQ(k.Kesto(0, 4'000'000, 0.0), 0);
    ASSERT_EQ(k.Kesto(2, 0, 0.0), 0);
    int32_t result = 0;
    {
        const kestrola::testing::AddressSpaceLimit limit(256u << 20);
        if (!limit.ok()) GTEST_SKIP() << "the address space cannot be limited here";
        result = k.GetData(frame.data(), 1024, kKesto);
    }
    EXPECT_EQ(result, E_FAIL);
    EXPECT_EQ(frame[0], -1);
    EXPECT_EQ(k.sdk.Count("GetAcquiredData("), 0);
    const auto errors = k.w.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("GetAcquiredData: no memory for 4096002048 samples"), std::string::npos) << errors[0];
    ASSERT_EQ(k.Kesto(1, 0, 0.0), 0);
    EXPECT_EQ(k.GetData(frame.data(), 1024), 0) << "a plain frame afterwards";
    EXPECT_EQ(frame[1], 1);
}

TEST_F(Camera, AKestoSeriesIsArmedStartedAndHandedOutFrameByFrame) {
    ASSERT_EQ(k.Kesto(0, 100, 0.01), 0);
    EXPECT_TRUE(k.sdk.Has("SetNumberKinetics(102)"));
    EXPECT_EQ(k.sdk.Count("StartAcquisition("), 0) << "armed, not started";
    ASSERT_EQ(k.Kesto(2, 0, 0.0), 0);
    EXPECT_EQ(k.sdk.Count("StartAcquisition("), 1);
    for (int32_t i = 0; i < 100; ++i) {
        ASSERT_EQ(k.GetData(frame.data(), 1024, kKesto), 0);
        ASSERT_EQ(frame[0], (2 + i) * 100000) << i;
        ASSERT_EQ(frame[1023], (2 + i) * 100000 + 1023) << i;
    }
    EXPECT_EQ(k.sdk.Count("GetAcquiredData("), 1) << "the series is read once";
    EXPECT_TRUE(k.sdk.Has("GetAcquiredData(104448)"));
    std::fill(frame.begin(), frame.end(), -1);
    EXPECT_EQ(k.GetData(frame.data(), 1024, kKesto), 0);
    EXPECT_EQ(frame[0], -1) << "beyond the series: untouched";
}

// A plain request during an armed series switches the camera to single
// images and remembers the length, unless its extended flags say it belongs
// to the series; once the series is stopped, the next KESTO request arms it
// again (waiting for its trigger, two frames ahead), without starting it.
TEST_F(Camera, APlainRequestInsideASeriesRemembersItForTheNextKestoRequest) {
    ASSERT_EQ(k.Kesto(3, 10, 0.01), 0);
    k.sdk.clear();
    for (const int32_t ext : {1 << 23, 1 << 19}) {
        ASSERT_EQ(k.GetData(frame.data(), 1024, 0, ext), 0);
        EXPECT_FALSE(k.sdk.Has("SetReadMode(4)")) << ext;
    }
    ASSERT_EQ(k.GetData(frame.data(), 1024, 0, 0), 0);
    EXPECT_TRUE(k.sdk.Has("SetReadMode(4)"));
    EXPECT_TRUE(k.sdk.Has("SetAcquisitionMode(1)"));
    ASSERT_EQ(k.Kesto(1, 0, 0.0), 0);
    k.sdk.clear();
    ASSERT_EQ(k.GetData(frame.data(), 1024, kKesto), 0);
    EXPECT_TRUE(k.sdk.Has("SetNumberKinetics(12)")) << "armed again with its two lead frames";
    EXPECT_TRUE(k.sdk.Has("SetReadMode(0)"));
    EXPECT_EQ(k.sdk.Count("StartAcquisition("), 0) << "armed, not started";
    k.sdk.clear();
    ASSERT_EQ(k.Kesto(1, 0, 0.0), 0);
    ASSERT_EQ(k.GetData(frame.data(), 1024, kKesto), 0);
    EXPECT_FALSE(k.sdk.Has("SetReadMode(0)")) << "remembered once only";
}

// Regression: the wait for a series was given up 10 s after exposure x
// frames, so a series whose read-outs add more than that (100 frames of a
// 160 ms cycle) was aborted and answered E_FAIL; a series waits, as on its
// outside trigger, until the camera is idle or the stop word is set.
TEST_F(Camera, ASeriesLongerThanItsExposuresIsWaitedForWhole) {
    k.Config()["KestoRT"][1] = 150.0;  // ms, KESTO combination 1
    double delay = 0;
    ASSERT_EQ(k.Kesto(3, 100, 0.01, &delay), 0);
    ASSERT_GT(delay, 0.15);
    const auto before = k.w.clock.now();
    ASSERT_EQ(k.GetData(frame.data(), 1024, kKesto), 0);
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(k.w.clock.now() - before).count();
    EXPECT_GE(waited, 15000);
    EXPECT_EQ(k.sdk.Count("AbortAcquisition("), 0);
    EXPECT_EQ(frame[1], 1) << "the first frame of the series";
    EXPECT_TRUE(k.w.Errors().empty());
}

// A series of no frames' count, or one whose frames the read-out cannot
// hold, is refused before anything is armed; the next frame is a plain one.
TEST_F(Camera, ASeriesLengthBeyondTheReadOutIsRefusedAndArmsNothing) {
    for (const int32_t size : {-10, 5000000, INT32_MAX}) {
        SCOPED_TRACE(size);
        k.sdk.clear();
        EXPECT_EQ(k.Kesto(3, size, 0.01), E_FAIL);
        EXPECT_EQ(k.sdk.Count("SetNumberKinetics("), 0);
        EXPECT_EQ(k.GetData(frame.data(), 1024, kKesto), 0);
    }
    const std::vector<std::string> errors = k.w.Errors();
    EXPECT_EQ(errors.size(), 3u);
}

TEST_F(Camera, AnInternallyPacedSeriesAsksForExposurePlusReadout) {
    k.Config()["KestoRT"][1] = 5.0;  // KESTO combination 1 (the fast default), speed 0, type 0
    double delay = 0;
    const auto before = k.w.clock.now();
    ASSERT_EQ(k.Kesto(3, 10, 0.01, &delay), 0);
    EXPECT_EQ(k.w.clock.now(), before) << "an internally paced series does not settle";
    EXPECT_TRUE(k.sdk.Has("SetKineticCycleTime(0.015)"));
    EXPECT_NEAR(delay, 0.016, 1e-6) << "the camera's own cycle";
    EXPECT_NEAR(static_cast<double>(k.Config()["TimeDelay"]), 0.006, 1e-6);
    EXPECT_EQ(k.sdk.Count("StartAcquisition("), 1);
}

// The settle pause after the start is four readout times; a readout time
// stored beyond any count of milliseconds pauses as long as the longest
// wait instead of a conversion out of range.
TEST_F(Camera, ASeriesStartSettlesForFourReadoutsAndAnEndlessReadoutForTheLongestWait) {
    for (const double readoutMs : {5.0, 1e300}) {
        SCOPED_TRACE(readoutMs);
        k.Config()["KestoRT"][1] = readoutMs;  // KESTO combination 1, speed 0, type 0
        ASSERT_EQ(k.Kesto(0, 10, 0.01), 0);
        const auto before = k.w.clock.now();
        ASSERT_EQ(k.Kesto(2, 0, 0.0), 0);
        const auto paused = std::chrono::duration_cast<std::chrono::milliseconds>(k.w.clock.now() - before).count();
        if (readoutMs < 10) {
            EXPECT_EQ(paused, 20);
        } else {
            EXPECT_GE(paused, int64_t{1000000000000});
        }
        ASSERT_EQ(k.Kesto(1, 0, 0.0), 0);
    }
}

// Each series mode: its trigger, the frames at its head that are not handed
// out, the exposure it sends (0 for a triggered series where the
// configuration asks for it), and whether it starts at once.
TEST_F(Camera, EachSeriesModeArmsItsTriggerAndExposureAndStartsOrWaits) {
    const struct {
        int32_t mode, suppMode;
        const char *trigger, *kinetics, *exposure;
        int32_t starts;
    } cases[] = {
        {0, 0, "SetTriggerMode(1)", "SetNumberKinetics(102)", "SetExposureTime(0.25)", 0},
        {0, 16, "SetTriggerMode(1)", "SetNumberKinetics(102)", "SetExposureTime(0)", 0},
        {3, 16, "SetTriggerMode(0)", "SetNumberKinetics(100)", "SetExposureTime(0.25)", 1},
        {5, 0, "SetTriggerMode(1)", "SetNumberKinetics(100)", "SetExposureTime(0.25)", 1},
        {5, 16, "SetTriggerMode(1)", "SetNumberKinetics(100)", "SetExposureTime(0)", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", SuppMode " << c.suppMode);
        k.Config()["SuppMode"] = c.suppMode;
        k.sdk.clear();
        ASSERT_EQ(k.Kesto(c.mode, 100, 0.25), 0);
        EXPECT_TRUE(k.sdk.Has("SetReadMode(0)"));
        EXPECT_TRUE(k.sdk.Has("SetAcquisitionMode(3)"));
        EXPECT_TRUE(k.sdk.Has(c.trigger));
        EXPECT_TRUE(k.sdk.Has(c.kinetics));
        EXPECT_TRUE(k.sdk.Has(c.exposure));
        EXPECT_EQ(k.sdk.Count("StartAcquisition("), c.starts);
        k.sdk.clear();
        ASSERT_EQ(k.Kesto(1, 0, 0.0), 0);
        EXPECT_EQ(k.sdk.Count("StartAcquisition("), 0);
    }
    // Stopping with no series armed still returns the camera to single images.
    k.sdk.clear();
    ASSERT_EQ(k.Kesto(1, 0, 0.0), 0);
    EXPECT_TRUE(k.sdk.Has("SetReadMode(4)"));
    EXPECT_TRUE(k.sdk.Has("SetAcquisitionMode(1)"));
    EXPECT_TRUE(k.sdk.Has("SetTriggerMode(0)"));
}

// A series waiting for its outside trigger says so in the pane before it is
// started: a start the camera refuses leaves the text shown and answers
// E_FAIL; the exposure asked for becomes the parameter "Expo".
TEST_F(Camera, ATriggerWaitingSeriesShowsItsPaneTextBeforeTheStart) {
    k.sdk.fail("StartAcquisition", 20066, 1);
    EXPECT_EQ(k.Kesto(4, 10, 0.125), E_FAIL);
    EXPECT_STREQ(k.w.Data()["Info"]["Pane"][0].GetString().c_str(), "Waiting trigger signal");
    EXPECT_TRUE(k.sdk.Has("SetExposureTime(0.125)"));
    EXPECT_DOUBLE_EQ(static_cast<double>(k.Params()["Expo"]), 0.125);
    k.sdk.clear();
    ASSERT_EQ(k.Kesto(2, 0, 0.0), 0);
    EXPECT_EQ(k.sdk.Count("StartAcquisition("), 1);
}

// A series-mode switch the camera refuses is reported, but the series is
// still armed and started.
TEST_F(Camera, ARefusedSeriesModeSwitchIsReportedAndTheSeriesStillStarts) {
    k.sdk.fail("SetNumberKinetics", 20066, 1);
    ASSERT_EQ(k.Kesto(3, 10, 0.01), 0);
    const auto errors = k.w.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("SetNumberKinetics(Size)"), std::string::npos) << errors[0];
    EXPECT_EQ(k.sdk.Count("SetTriggerMode("), 0) << "the switch ends at its first refusal";
    EXPECT_EQ(k.sdk.Count("SetKineticCycleTime("), 1);
    EXPECT_EQ(k.sdk.Count("StartAcquisition("), 1);
}

// A start with no series armed starts the camera in whatever mode it is in:
// nothing is armed or switched first, and nothing settles after it.
TEST_F(Camera, AStartWithoutAnArmedSeriesOnlyStartsTheCamera) {
    const auto before = k.w.clock.now();
    ASSERT_EQ(k.Kesto(2, 100, 0.5), 0);
    EXPECT_EQ(k.sdk.Log(), std::vector<std::string>{"StartAcquisition()"});
    EXPECT_EQ(k.w.clock.now(), before);
    EXPECT_TRUE(k.w.Errors().empty());
}

// A start the camera refuses answers E_FAIL with its report; the series
// stays armed, so the next start request starts it.
TEST_F(Camera, ARefusedSeriesStartFailsAndLeavesTheSeriesArmed) {
    ASSERT_EQ(k.Kesto(0, 10, 0.01), 0);
    k.sdk.fail("StartAcquisition", 20066, 1);
    EXPECT_EQ(k.Kesto(2, 0, 0.0), E_FAIL);
    const auto errors = k.w.Errors();
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().find("StartAcquisition()"), std::string::npos) << errors.back();
    k.sdk.clear();
    ASSERT_EQ(k.Kesto(2, 0, 0.0), 0);
    EXPECT_EQ(k.sdk.Count("StartAcquisition("), 1);
    ASSERT_EQ(k.GetData(frame.data(), 1024, kKesto), 0);
    EXPECT_EQ(frame[0], 2 * 100000) << "the two frames at the head are still skipped";
}

// A series frame goes to a buffer of any size: the first "Size" samples of
// the frame, or their sums by the series' binning of index 6 when index 4
// lies outside the chip. Only a plain frame needs a buffer for its zone.
TEST_F(Camera, ASeriesFrameIsHandedOutToABufferSmallerThanTheZone) {
    ASSERT_EQ(k.Kesto(5, 2, 0.01), 0);
    k.Params()["Zonesd"][4] = 0;
    k.Params()["Zonesd"][6] = 4;
    std::vector<int32_t> part(256, -1);
    ASSERT_EQ(k.GetData(part.data(), 256, kKesto), 0);
    EXPECT_EQ(part[0], 0 + 1 + 2 + 3);
    EXPECT_EQ(part[255], 1020 + 1021 + 1022 + 1023);
    k.Params()["Zonesd"][4] = 1;
    ASSERT_EQ(k.GetData(part.data(), 256, kKesto), 0);
    EXPECT_EQ(part[0], 100000) << "the second frame";
    EXPECT_EQ(part[255], 100255);
    EXPECT_TRUE(k.w.Errors().empty());
    ASSERT_EQ(k.Kesto(1, 0, 0.0), 0);
    EXPECT_EQ(k.GetData(part.data(), 256), E_FAIL) << "a plain frame of 1024 samples does not fit";
    EXPECT_EQ(k.sdk.Count("GetAcquiredData(1024)"), 0);
}

TEST_F(Camera, ASeriesDeliveryWiderThanTheFrameIsBoundedByTheFrame) {
    ASSERT_EQ(k.Kesto(5, 2, 0.01), 0);
    k.Params()["Zonesd"][0] = 1000;
    k.Params()["Zonesd"][4] = 1;
    std::vector<int32_t> wide(1200, -1);
    ASSERT_EQ(k.GetData(wide.data(), 1200, kKesto), 0);
    EXPECT_EQ(wide[1023], 1023) << "offset 0: the request does not fit after column 1000";
    EXPECT_EQ(wide[1024], -1) << "never beyond one frame";
}

// A request whose sample count times the binning passes the range of a 32-bit
// count still finds that it cannot fit after its column: from the frame's
// start, one sum of the whole width.
TEST_F(Camera, ASeriesDeliveryOfAHugeCountTimesTheBinningStartsAtTheFramesStart) {
    ASSERT_EQ(k.Kesto(5, 2, 0.01), 0);
    k.Params()["Zonesd"][0] = 2;
    k.Params()["Zonesd"][4] = 1024;
    const int32_t size = INT32_MAX / 512;  // 1024 x size passes INT32_MAX
    std::vector<int32_t> huge(static_cast<size_t>(size), -1);
    ASSERT_EQ(k.GetData(huge.data(), size, kKesto), 0);
    // The first frame holds 0 .. 1023 (frame f, column j: f x 100000 + j).
    EXPECT_EQ(huge[0], 1023 * 1024 / 2) << "offset 0: the whole first frame summed";
    EXPECT_EQ(huge[1], -1);
}

}  // namespace

// While a series of two or more frames is armed the KESTO speeds go out and
// an unchanged request reads no temperature; clearing the series brings the
// default speeds back at the next request.
TEST(CameraSettings, AnArmedSeriesTakesTheKestoSpeedsAndReadsNoTemperature) {
    CameraWorld k;
    k.sdk.add(111, 1024, 128);
    k.Load();
    k.Zone();
    k.Config()["DefVSpeed"] = 0;
    k.Config()["DefHGain"] = 0;
    k.Config()["KestoVSpeed"] = 1;
    k.Config()["KestoHGain"] = 1;
    k.Config()["KestoRT"][1 + 8] = 5.0;  // a stored readout time: nothing written back
    k.Params()["Custom"] = 0;
    ASSERT_EQ(k.GetSizes(), 0);
    const int32_t plainIndex = k.Params()["DarkIndex"];
    k.sdk.clear();
    ASSERT_EQ(k.Kesto(0, 10, 0.01), 0);
    EXPECT_TRUE(k.sdk.Has("SetVSSpeed(1)"));
    EXPECT_FALSE(k.sdk.Has("SetVSSpeed(0)"));
    const int32_t kestoIndex = k.Params()["DarkIndex"];
    EXPECT_GT(kestoIndex, plainIndex + 1) << "speed 1 and combination 1";
    for (int32_t i = 0; i < 2; ++i) {
        k.sdk.clear();
        ASSERT_EQ(k.GetSizes(), 0);
        EXPECT_EQ(k.sdk.Log(), std::vector<std::string>{}) << "armed, unchanged: not even a temperature " << i;
    }
    ASSERT_EQ(k.Kesto(1, 0, 0.0), 0);
    k.sdk.clear();
    ASSERT_EQ(k.GetSizes(), 0);
    EXPECT_TRUE(k.sdk.Has("SetVSSpeed(0)")) << "the series cleared: the default speeds";
    EXPECT_EQ(static_cast<int32_t>(k.Params()["DarkIndex"]), plainIndex);
    k.sdk.clear();
    ASSERT_EQ(k.GetSizes(), 0);
    EXPECT_EQ(k.sdk.Log(), std::vector<std::string>{"GetTemperature()"});
}

// The default KESTO readout time of each camera type and combination, written
// back when the stored time is not positive; a positive stored time is used.
TEST(CameraSettings, TheKestoReadoutTimeIsTheStoredOneOrTheDefaultOfTheTypeWrittenBack) {
    struct Case {
        int32_t type, width, height, hgain;
        double stored, ms;
    } const cases[] = {
        {0, 1024, 128, 1, 0, 50},   {0, 512, 128, 0, 0, 40},   {0, 512, 128, 1, -3, 80},  {0, 512, 128, 2, 0, 150},
        {1, 512, 128, 0, 0, 10},    {1, 512, 128, 3, 0, 15},   {1, 512, 128, 8, 0, 35},   {1, 512, 128, 11, 0, 120},
        {1, 512, 128, 12, 0, 150},  {2, 512, 200, 0, 0, 3.7},  {2, 512, 200, 5, 0, 6.5},  {2, 512, 128, 2, 0, 5.0},
        {2, 512, 128, 4, 0, 7.5},   {2, 512, 200, 6, 0, 150},  {3, 512, 128, 0, 0, 150},  {0, 512, 128, -4, 0, 40},
        {1, 512, 128, 0, 7.25, 7.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " " << c.width << "x" << c.height << " h "
                                        << c.hgain << " stored " << c.stored);
        CameraWorld k;
        k.sdk.add(111, c.width, c.height);
        k.Load();
        ASSERT_EQ(k.GetSizes(), 0);
        k.Config()["Type"] = c.type;
        k.Config()["KestoHGain"] = c.hgain;
        k.Config()["KestoVSpeed"] = -1;  // taken as 0
        const int32_t key = std::max(c.hgain, 0) + 64 * c.type;
        k.Config()["KestoRT"][key] = c.stored;
        double delay = -1;
        ASSERT_EQ(k.Kesto(0, 4, 0.0, &delay), 0);
        EXPECT_NEAR(delay, c.ms * 0.001, 1e-12);
        EXPECT_DOUBLE_EQ(static_cast<double>(k.Config()["KestoRT"][key]), c.ms);
    }
}

// A zone on a camera that reports no width, or one wider than any chip, is
// refused without an entry in the error list and nothing goes out.
TEST(CameraSettings, EveryZoneOfACameraWithoutAPlausibleWidthIsRefusedQuietly) {
    for (const int32_t width : {10001, 20000}) {
        SCOPED_TRACE(width);
        CameraWorld k;
        k.sdk.add(111, width, 128);
        k.Load();
        k.Zone(1, 16);
        std::vector<int32_t> frame(static_cast<size_t>(width), -1);
        const size_t before = k.w.Errors().size();
        EXPECT_EQ(k.GetData(frame.data(), 16), E_FAIL);
        EXPECT_EQ(k.sdk.Count("SetImage("), 0);
        EXPECT_EQ(k.sdk.Count("StartAcquisition("), 0);
        EXPECT_EQ(k.w.Errors().size(), before);
        EXPECT_EQ(frame[0], -1);
    }
}

// The EM amplifier of an EM CCD (type 2): with bit 1 of "EMCCD" the EM output
// and then its gain, otherwise no gain and then the conventional output; an
// empty "EMCCD" is set to 0 and switches the EM amplifier off.
TEST(CameraSettings, TheEmAmplifierFollowsBitOneOfEmccdInItsOrder) {
    struct Case {
        int32_t emccd;  // -1: empty
        std::vector<std::string> calls;
    } const cases[] = {{2, {"SetOutputAmplifier(0)", "SetEMCCDGain(150)"}},
                       {6, {"SetOutputAmplifier(0)", "SetEMCCDGain(150)"}},
                       {4, {"SetEMCCDGain(0)", "SetOutputAmplifier(1)"}},
                       {-1, {"SetEMCCDGain(0)", "SetOutputAmplifier(1)"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.emccd);
        CameraWorld k;
        k.sdk.add(111, 1024, 128);
        k.Config()["Type"] = 2;
        k.Load();
        k.Zone();
        k.Params()["EMCCD"].Remove(1);
        if (c.emccd >= 0) k.Params()["EMCCD"] = c.emccd;
        k.Params()["EmGain"] = 150;
        k.sdk.clear();
        ASSERT_EQ(k.GetSizes(), 0);
        std::vector<std::string> em;
        for (const std::string& call : k.sdk.Log())
            if (call.rfind("SetOutputAmplifier", 0) == 0 || call.rfind("SetEMCCDGain", 0) == 0) em.push_back(call);
        EXPECT_EQ(em, c.calls);
        EXPECT_TRUE(k.Params()["EMCCD"].Exists());
        EXPECT_EQ(static_cast<int32_t>(k.Params()["EMCCD"]), std::max(c.emccd, 0));
    }
}
