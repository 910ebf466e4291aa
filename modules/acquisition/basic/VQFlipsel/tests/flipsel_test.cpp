// VQFlipsel in the assembled program with the "cbw32" stand-in recording the
// output bits: the channel records, the moves and their delays on the test
// clock, and the missing library.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/acquisition/testing/stage_world.h"
#include "modules/acquisition/testing/widget_recorder.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"

using kestrola::acquisition_testing::StageWorld;

namespace {

constexpr const char* kModule = "VQFlipsel";

class FlipselTest : public ::testing::Test {
protected:
    explicit FlipselTest(bool withLibrary = true) : w("flipsel") {
        kestrola::os::regSetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kestrola\\PortLink", u"DriverFolder",
                                   kestrola::os::utf8ToUtf16(withLibrary ? KESTROLA_CBW32_STAND_IN_DIR
                                                                         : w.folder.string()));
        library = ::dlopen(KESTROLA_CBW32_STAND_IN_DIR "/cbw32.so", RTLD_NOW);
        reinterpret_cast<void (*)()>(::dlsym(library, "CbStandInResetBits"))();
        Device()["Use"] = 5;
        Device()["Names"][0] = "Shutter";
        Device()["Names"][1] = "Ignored";
        Device()["Names"][2] = "Mirror";
    }
    ~FlipselTest() override {
        if (library) ::dlclose(library);
    }
    CVQVar Device() { return w.Device(kModule); }
    uint64_t Levels() { return reinterpret_cast<uint64_t (*)()>(::dlsym(library, "CbStandInBitLevels"))(); }
    std::string BitLog() {
        char text[512] = {};
        reinterpret_cast<int32_t (*)(char*, int32_t)>(::dlsym(library, "CbStandInBitLog"))(text, sizeof text);
        return text;
    }
    StageWorld w;
    void* library = nullptr;
};

class FlipselWithoutLibraryTest : public FlipselTest {
protected:
    FlipselWithoutLibraryTest() : FlipselTest(false) {}
};

TEST_F(FlipselTest, ChannelsInUseWithANameBecomeMotors) {
    w.Load(kModule);
    EXPECT_EQ(static_cast<int32_t>(w.Record("Shutter", kModule)["Channel"]), 0);
    EXPECT_EQ(static_cast<int32_t>(w.Record("Mirror", kModule)["Channel"]), 2);
    EXPECT_EQ(static_cast<int32_t>(w.Record("Mirror", kModule)["Mode"]), 0x10000090);
    EXPECT_FALSE(w.Record("Ignored", kModule).Exists());

    // A renamed channel: the stale record goes on the next "Setup".
    Device()["Names"][0] = "Lamp";
    CVQParList none;
    EXPECT_EQ(w.Call(kModule, "Setup", &none), 0);
    EXPECT_FALSE(w.Record("Shutter", kModule).Exists());
    EXPECT_EQ(static_cast<int32_t>(w.Record("Lamp", kModule)["Channel"]), 0);
    EXPECT_TRUE(w.Record("Mirror", kModule).Exists());
}

TEST_F(FlipselTest, AMoveSetsTheChannelsTwoBitsAndWaitsItsDelay) {
    Device()["Sleeps"][2] = 250;
    w.Load(kModule);
    const auto before = w.clock.elapsed();
    ASSERT_EQ(w.Move("Mirror", 1.0), 0);
    EXPECT_EQ(BitLog(), "4=1 5=1");
    EXPECT_EQ(Levels(), 0x30u);
    EXPECT_EQ(w.clock.elapsed() - before, std::chrono::milliseconds(250)) << "sleeps of 100, 100 and 50 ms";
    Device()["Inv"] = 4;
    ASSERT_EQ(w.Move("Mirror", 0.0), 0);
    EXPECT_EQ(Levels(), 0x30u) << "inverted: 0 switches on";
    ASSERT_EQ(w.Move("Mirror", 1.0), 0);
    EXPECT_EQ(Levels(), 0u);
    const auto quick = w.clock.elapsed();
    ASSERT_EQ(w.Move("Shutter", 1.0), 0);
    EXPECT_EQ(w.clock.elapsed(), quick) << "no delay";
    EXPECT_EQ(Levels(), 0x3u);
}

// A record's channel edited beyond the four reaches the board's further
// outputs with its own inversion bit and delay; a channel without a bit in
// the inversion word switches no bit of the board and says so.
TEST_F(FlipselTest, AnEditedChannelSwitchesItsOwnBitsAndOneBeyondTheBoardIsReported) {
    w.Load(kModule);
    w.Record("Mirror", kModule)["Channel"] = 5;
    Device()["Inv"] = 0x20;
    Device()["Sleeps"][5] = 150;
    const auto before = w.clock.elapsed();
    ASSERT_EQ(w.Move("Mirror", 0.0), 0);
    EXPECT_EQ(BitLog(), "10=1 11=1") << "inverted by bit 5: 0 switches on";
    EXPECT_EQ(Levels(), 0xC00u);
    EXPECT_EQ(w.clock.elapsed() - before, std::chrono::milliseconds(150));
    w.Record("Mirror", kModule)["Channel"] = 31;
    ASSERT_EQ(w.Move("Mirror", 1.0), 0);
    EXPECT_EQ(Levels(), 0xC000000000000C00u);
    for (const int32_t channel : {32, 40, -1}) {
        SCOPED_TRACE(channel);
        reinterpret_cast<void (*)()>(::dlsym(library, "CbStandInResetBits"))();
        w.Record("Mirror", kModule)["Channel"] = channel;
        const size_t reports = w.Errors().size();
        EXPECT_LT(w.Move("Mirror", 1.0), 0);
        EXPECT_EQ(BitLog(), "");
        ASSERT_EQ(w.Errors().size(), reports + 1);
        EXPECT_NE(w.Errors().back().find("Channel " + std::to_string(channel)), std::string::npos);
    }
}

TEST_F(FlipselWithoutLibraryTest, WithoutTheLibraryOneReportAndEveryMoveFails) {
    w.Load(kModule);
    EXPECT_LT(w.Move("Mirror", 1.0), 0);
    EXPECT_LT(w.Move("Shutter", 1.0), 0);
    ASSERT_EQ(w.Errors().size(), 1u);
    EXPECT_NE(w.Errors()[0].find("Flipsel Can not load cbw32.dll"), std::string::npos);
    EXPECT_EQ(Levels(), 0u);
}

}  // namespace

namespace {

// The "Flipsel" frame's fold button takes the skin's side: 0x80005 where the skin
// puts expanders on the left, 0x80004 elsewhere.
TEST_F(FlipselTest, TheConfigurationFramesFoldButtonFollowsTheSkin) {
    using kestrola::acquisition_testing::FoldButtonsFollowingTheSkin;
    w.Load(kModule);
    EXPECT_EQ(FoldButtonsFollowingTheSkin(*w.world, w.Ctx(), "ConfigTree",
                                          static_cast<int32_t>(GetHash("VQFlipsel"))),
              1);
}

}  // namespace
