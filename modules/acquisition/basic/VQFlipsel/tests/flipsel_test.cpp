// VQFlipsel in the assembled program with the "cbw32" stand-in recording the
// output bits: the channel records, the moves and their delays on the test
// clock, and the missing library.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "modules/acquisition/testing/stage_world.h"
#include "platform/os/clock.h"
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

// "Setup" (with or without a "Mode") writes the records again; any other
// request is not one of the module's and changes nothing.
TEST_F(FlipselTest, OnlySetupIsARequestOfTheModule) {
    w.Load(kModule);
    Device()["Names"][0] = "Lamp";
    CVQParList none;
    for (const char* other : {"Run", "Apply", "Motor"}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(w.Call(kModule, other, &none), E_NOTIMPL);
        EXPECT_TRUE(w.Record("Shutter", kModule).Exists());
        EXPECT_FALSE(w.Record("Lamp", kModule).Exists());
    }
    CVQParList mode("Mode", CVQPar(1));
    EXPECT_EQ(w.Call(kModule, "Setup", &mode), 0);
    EXPECT_FALSE(w.Record("Shutter", kModule).Exists());
    EXPECT_EQ(static_cast<int32_t>(w.Record("Lamp", kModule)["Channel"]), 0);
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

// A library that loads but lacks the board's calls: one report, the library
// freed, and every move fails without switching anything.
TEST_F(FlipselWithoutLibraryTest, ALibraryWithoutTheBoardsCallsIsReportedOnce) {
    Dl_info found{};
    ASSERT_NE(::dladdr(::dlsym(RTLD_DEFAULT, "cos"), &found), 0);
    ASSERT_NE(found.dli_fname, nullptr);
    std::filesystem::copy_file(found.dli_fname, w.folder / "cbw32.so",
                               std::filesystem::copy_options::overwrite_existing);
    w.Load(kModule);
    EXPECT_LT(w.Move("Mirror", 1.0), 0);
    EXPECT_LT(w.Move("Shutter", 1.0), 0);
    ASSERT_EQ(w.Errors().size(), 1u);
    EXPECT_NE(w.Errors()[0].find("Flipsel Can not find functions"), std::string::npos);
    EXPECT_EQ(Levels(), 0u);
}

// The test clock, raising a stop word at the first sleep that brings it to
// `at`: a stop that comes while a wait is under way, at a known instant.
class StopAtClock final : public kestrola::os::Clock {
public:
    StopAtClock(kestrola::os::TestClock& inner, duration at, std::atomic<uint32_t>& stop)
        : m_Inner(inner), m_At(inner.elapsed() + at), m_Stop(stop) {}
    time_point now() override { return m_Inner.now(); }
    bool sleepUntil(time_point deadline, const std::atomic<bool>* cancel) override {
        const bool slept = m_Inner.sleepUntil(deadline, cancel);
        if (m_Inner.elapsed() >= m_At) m_Stop = 1;
        return slept;
    }
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, time_point deadline,
                   const std::function<bool()>& done) override {
        return m_Inner.waitUntil(lock, wake, deadline, done);
    }
    void interrupt() override { m_Inner.interrupt(); }

private:
    kestrola::os::TestClock& m_Inner;
    const duration m_At;
    std::atomic<uint32_t>& m_Stop;
};

// A stop during a long delay ends the wait at its next step (within 100 ms);
// the channel stays switched and the move is no failure.
TEST_F(FlipselTest, AStopDuringTheDelayEndsTheWaitAndKeepsTheOutputs) {
    Device()["Sleeps"][2] = 5000;
    w.Load(kModule);
    std::atomic<uint32_t> stop{0};
    CVQStatus ctx = *w.Ctx();
    ctx.m_pStopWord = &stop;
    ctx.m_nStopMask = 1;
    const auto before = w.clock.elapsed();
    StopAtClock stopping(w.clock, std::chrono::milliseconds(250), stop);
    kestrola::os::installClockForTests(&stopping);
    const int32_t result = w.world->Root().Host().CallHooks(
        "Motor", static_cast<int32_t>(GetHash(kModule)), 0, &ctx, 0,
        static_cast<int32_t>(GetHash("Mirror")), 1);
    kestrola::os::installClockForTests(&w.clock);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Levels(), 0x30u);
    EXPECT_EQ(stop.load(), 1u);
    const auto waited = w.clock.elapsed() - before;
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    EXPECT_LE(waited, std::chrono::milliseconds(350)) << "the stop ended the wait within a step";
}

// A record's mode keeps its own two bits and gets the module's forced ones.
TEST_F(FlipselTest, TheChannelsModeKeepsItsOwnBits) {
    w.Config()["Hardware"]["Motors"]["Mirror"][kModule]["Mode"] = 0x10001 | 0x6;
    w.Load(kModule);
    EXPECT_EQ(static_cast<int32_t>(w.Record("Mirror", kModule)["Mode"]), 0x10010091);
    EXPECT_EQ(std::string(w.Record("Mirror", kModule)["Name"].GetString().c_str()), "Mirror");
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

namespace {

using kestrola::acquisition_testing::BuildHook;
using kestrola::acquisition_testing::CommandRecorder;
using kestrola::acquisition_testing::RowRecorder;

// The page: the frame, the column titles, one row a channel (greyed where
// the channel is not in use, its "Use" box always live) and "Apply".
TEST_F(FlipselTest, ThePageDeclaresOneRowAChannelAndApply) {
    w.Load(kModule);
    const int32_t key = static_cast<int32_t>(GetHash("VQFlipsel"));
    std::vector<std::string> want = {"7 0x88400 1 Flipsel", "(", "18 0x80004 0 Plus", ")", "(", "6 0 5 +44", "(",
                                     "21 0 0", "21 0 0 Name", "21 0 0 Inv", "21 0 0 Delay(ms)", "21 0 0"};
    for (int32_t i = 0; i < 4; ++i) {
        const bool used = i == 0 || i == 2;
        const std::string bit = std::to_string(1 << i);
        want.insert(want.end(), {"5 0 0 " + std::to_string(i + 1), used ? "8 0x8000001 7" : "8 0x8000101 7",
                                 (used ? "9 0 " : "9 0x100 ") + bit, used ? "8 0x8000000 4" : "8 0x8000100 4",
                                 "9 0 " + bit});
    }
    want.insert(want.end(), {"5 0 0", "6 0x40000001 100 +57", "(", "4 0 0 Apply", ")", ")", ")"});
    EXPECT_EQ(BuildHook<RowRecorder>(*w.world, w.Ctx(), "ConfigTree", key).Lines(key), want);
}

// "Apply" writes the records again: a renamed channel's old record goes,
// swapped names keep their channels, a channel in use without a name is none.
TEST_F(FlipselTest, ApplyRewritesTheRecordsOfTheChannelsInUse) {
    w.Load(kModule);
    const int32_t key = static_cast<int32_t>(GetHash("VQFlipsel"));
    const CommandRecorder page = BuildHook<CommandRecorder>(*w.world, w.Ctx(), "ConfigTree", key);
    const CommandRecorder::Widget* apply = page.Find(VQW_KIND_BUTTON, "Apply");
    ASSERT_NE(apply, nullptr);
    ASSERT_NE(apply->method, nullptr);
    const auto press = [&] { return apply->method(apply->object, apply->p1, apply->p2, w.Ctx()); };

    Device()["Names"][0] = "Mirror";
    Device()["Names"][2] = "Shutter";
    EXPECT_EQ(press(), 0);
    EXPECT_EQ(static_cast<int32_t>(w.Record("Shutter", kModule)["Channel"]), 0) << "only set where empty";
    EXPECT_EQ(static_cast<int32_t>(w.Record("Mirror", kModule)["Channel"]), 2);

    Device()["Use"] = 5 | 8;  // channel 3 in use, but without a name
    Device()["Names"][2] = "Lamp";
    EXPECT_EQ(press(), 0);
    EXPECT_FALSE(w.Record("Shutter", kModule).Exists());
    EXPECT_EQ(static_cast<int32_t>(w.Record("Lamp", kModule)["Channel"]), 2);
    EXPECT_EQ(static_cast<int32_t>(w.Record("Mirror", kModule)["Channel"]), 0) << "written anew";
    EXPECT_EQ(static_cast<int32_t>(w.Record("Lamp", kModule)["Mode"]), 0x10000090);
}

}  // namespace
