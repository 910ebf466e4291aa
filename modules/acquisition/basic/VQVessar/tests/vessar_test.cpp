// VQVessar against a "GPIB-32" stand-in with the old spectrometer's motor
// controller at "Dev1".

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hardware/testing/vessar_gpib/vessar_gpib_control.h"
#include "modules/acquisition/testing/point_detector_world.h"
#include "modules/acquisition/testing/widget_recorder.h"
#include "platform/os/clock.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"
#include "sdk/vq_motor_codes.h"

using kestrola::acquisition_testing::PointDetectorWorld;
using Frame = std::vector<uint8_t>;

namespace {

class VessarTest : public ::testing::Test {
protected:
    VessarTest() : w("vessar") {
        kestrola::os::regSetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kestrola\\PortLink", u"DriverFolder",
                                   kestrola::os::utf8ToUtf16(KESTROLA_VESSAR_GPIB_STAND_IN_DIR));
        library = ::dlopen(KESTROLA_VESSAR_GPIB_STAND_IN_DIR "/GPIB-32.so", RTLD_NOW);
        reset = reinterpret_cast<decltype(reset)>(::dlsym(library, "VessarGpibReset"));
        queue = reinterpret_cast<decltype(queue)>(::dlsym(library, "VessarGpibQueueStepperReply"));
        written = reinterpret_cast<decltype(written)>(::dlsym(library, "VessarGpibWritten"));
        reset(1);
    }
    ~VessarTest() override {
        if (library) ::dlclose(library);
    }
    int32_t Key() { return static_cast<int32_t>(GetHash("VQVessar")); }
    CVQVar Position(const char* motor) { return w.Config()["Common"]["MotorPos"][motor][Key()]; }
    CVQVar Entry(const char* motor) { return w.Config()["Hardware"]["Motors"][motor][Key()]; }
    int32_t Move(const char* motor, int32_t target) {
        return w.world->Root().Host().CallHooks("Motor", Key(), 0, w.Ctx(), 0,
                                                static_cast<int32_t>(GetHash(motor)), target);
    }
    std::vector<Frame> Frames() {
        std::vector<uint8_t> all(static_cast<size_t>(written(nullptr, 0)) * 4);
        written(all.data(), static_cast<int32_t>(all.size()));
        std::vector<Frame> frames;
        for (size_t i = 0; i + 4 <= all.size(); i += 4) frames.emplace_back(all.begin() + i, all.begin() + i + 4);
        return frames;
    }

    PointDetectorWorld w;
    void* library = nullptr;
    decltype(&VessarGpibReset) reset = nullptr;
    decltype(&VessarGpibQueueStepperReply) queue = nullptr;
    decltype(&VessarGpibWritten) written = nullptr;
};

TEST_F(VessarTest, LoadingDescribesTheMotorsAndKeepsWhatTheTreeHolds) {
    Entry("Grating")["Mode"] = 1;
    Entry("Grating")["Type"] = 9.0;
    w.Load("VQVessar");
    EXPECT_EQ(static_cast<int32_t>(Entry("Grating")["Mode"]), 0x24461);
    EXPECT_DOUBLE_EQ(static_cast<double>(Entry("Grating")["Type"]), 9.0);
    EXPECT_EQ(static_cast<int32_t>(Entry("Laser")["Mode"]), 0x200A0428) << "no laser or notch switching";
    EXPECT_EQ(static_cast<int32_t>(Entry("Diode")["Mode"]), 0xCB5);
    EXPECT_DOUBLE_EQ(static_cast<double>(Entry("Filter")["Values"][8]), 80.0);
    EXPECT_STREQ(Entry("Filter")["Names"][5].GetString().c_str(), "0.1%");
    EXPECT_EQ(static_cast<int32_t>(Entry("Filter")["Skip"]), -128);
    EXPECT_DOUBLE_EQ(static_cast<double>(Entry("Laser")["Values"][1]), 656.0);
    EXPECT_STREQ(Entry("Laser")["Names"][1].GetString().c_str(), "666 nm");
    EXPECT_DOUBLE_EQ(static_cast<double>(Entry("Slit")["DefPos"]), 150.0);
    EXPECT_EQ(static_cast<int32_t>(w.Config()["Hardware"]["Selectors"]["Hole"]),
              static_cast<int32_t>(GetHash("Instrument")));
    CVQParList none;
    EXPECT_EQ(w.Call("VQVessar", "Anything", &none), E_NOTIMPL);
}

TEST_F(VessarTest, StepperMovesGoInCommandsOfAtMostTenThousandSteps) {
    w.Load("VQVessar");
    Position("Spectro") = 0;
    EXPECT_EQ(Move("Spectro", 25000), 0);
    const std::vector<Frame> expected{{0x27, 0x10, 0xFF, 0x00}, {0x27, 0x10, 0xFF, 0x00}, {0x13, 0x88, 0xFF, 0x00}};
    EXPECT_EQ(Frames(), expected);
    EXPECT_EQ(static_cast<int32_t>(Position("Spectro")), 25000);

    struct Case {
        const char* motor;
        int32_t from, to;
        Frame frame;
    } const cases[] = {
        {"Slit", 150, 0, {0x00, 0x96, 0x00, 0xFF}},
        {"Hole", 0, 200, {0x00, 0xC8, 0xFF, 0x0F}},
        {"Filter", 7, 3, {0x00, 0x03, 0xFF, 0xF0}},  // an absolute index whatever is stored
        {"Filter", 3, 0, {0x00, 0x00, 0x00, 0xF0}},
    };
    for (const Case& c : cases) {
        reset(1);
        Position(c.motor) = c.from;
        EXPECT_EQ(Move(c.motor, c.to), 0) << c.motor;
        EXPECT_EQ(Frames(), std::vector<Frame>{c.frame}) << c.motor << " " << c.to;
        EXPECT_EQ(static_cast<int32_t>(Position(c.motor)), c.to) << c.motor;
    }
    reset(1);
    Position("Slit") = 80;
    EXPECT_EQ(Move("Slit", 80), 0);
    EXPECT_TRUE(Frames().empty()) << "already there";
}

TEST_F(VessarTest, AMoveTheControllerEndsEarlyStopsWhereTheStepsDoneLeaveIt) {
    w.Load("VQVessar");
    Position("Slit") = 1000;
    const uint8_t early[3] = {0x01, 0x00, 0x01};
    queue(early, 3);
    EXPECT_EQ(Move("Slit", 1400), 0);
    EXPECT_EQ(static_cast<int32_t>(Position("Slit")), 1144) << "400 - 256 steps done";
    queue(early, 3);
    EXPECT_EQ(Move("Slit", 900), 0);
    EXPECT_EQ(static_cast<int32_t>(Position("Slit")), 0) << "an early end moving down means home";
    // A garbled count of steps not done (more than the command asked for)
    // leaves the motor no further back than where the move began.
    Position("Slit") = 1000;
    const uint8_t garbled[3] = {0xFF, 0xFF, 0x01};
    queue(garbled, 3);
    EXPECT_EQ(Move("Slit", 1400), 0);
    EXPECT_EQ(static_cast<int32_t>(Position("Slit")), 1000) << "no step done";
    // A stored position and a target further apart than 32 bits hold: the
    // first command still goes the target's way.
    reset(1);
    const uint8_t stopped[3] = {0x00, 0x00, 0x01};
    Position("Slit") = -2147483000;
    queue(stopped, 3);
    EXPECT_EQ(Move("Slit", 2147483000), 0);
    EXPECT_EQ(Frames(), std::vector<Frame>{Frame({0x27, 0x10, 0xFF, 0xFF})});
    EXPECT_EQ(static_cast<int32_t>(Position("Slit")), -2147473000);
}

// A stepper reply cut short is no reply: its missing bytes would read as
// "all steps done" and store a position the motor never reached. The move
// fails, is reported, and the position stays where it was.
TEST_F(VessarTest, AStepperReplyCutShortFailsTheMoveAndKeepsThePosition) {
    w.Load("VQVessar");
    for (const int32_t length : {0, 1, 2}) {
        SCOPED_TRACE(length);
        Position("Slit") = 1000;
        const uint8_t partial[3] = {0x01, 0x00, 0x01};
        queue(partial, length);
        EXPECT_EQ(Move("Slit", 1400), E_FAIL);
        EXPECT_EQ(static_cast<int32_t>(Position("Slit")), 1000);
        const std::vector<std::string> errors = w.Errors();
        ASSERT_FALSE(errors.empty());
        EXPECT_NE(errors.back().find("SendReceiveIEEE"), std::string::npos);
    }
    // The whole reply still moves the motor.
    EXPECT_EQ(Move("Slit", 1400), 0);
    EXPECT_EQ(static_cast<int32_t>(Position("Slit")), 1400);
}

TEST_F(VessarTest, TheGratingSwitchSendsTheVideoBitsAndSettlesTenSeconds) {
    w.Load("VQVessar");
    Position("Video") = 0;
    const auto before = w.clock.now();
    EXPECT_EQ(Move("Grating", 8), 0);
    const std::vector<Frame> expected{{0x00, 0x0C, 0x00, 0x02}};
    EXPECT_EQ(Frames(), expected);
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(w.clock.now() - before).count(), 10000);
    EXPECT_EQ(static_cast<int32_t>(Position("Grating")), 8);

    reset(1);
    Entry("Video")["Mode"] |= 1;
    const auto second = w.clock.now();
    EXPECT_EQ(Move("Grating", 2), 0);
    EXPECT_TRUE(Frames().empty());
    EXPECT_EQ(w.clock.now(), second) << "no settling without the video switch";
}

TEST_F(VessarTest, TheLaserIndexSetsTheSwitchBoxOutputsFromFS) {
    w.Instrument()["Flipsel"] = 6;
    w.SetLinear("FSLaser", 1.0, 5.0);
    w.SetLinear("FSNotch", 1.0, 5.0);
    w.Load("VQVessar");
    Entry("Laser")["FS"] = 0x0302;
    struct Case {
        int32_t laser;
        double fsLaser, fsNotch;
    } const cases[] = {{1, 0, 0}, {0, 1, 0}};
    for (const Case& c : cases) {
        std::thread t([&] { EXPECT_EQ(Move("Laser", c.laser), 0); });
        t.join();
        EXPECT_DOUBLE_EQ(w.Position("FSLaser"), c.fsLaser) << c.laser;
        EXPECT_DOUBLE_EQ(w.Position("FSNotch"), c.fsNotch) << c.laser;
    }
    EXPECT_TRUE(Frames().empty());
}

TEST_F(VessarTest, WithoutTheDeviceTheMoveFailsIsReportedAndNoPositionIsStored) {
    reset(0);
    w.Load("VQVessar");
    Position("Slit") = 150;
    EXPECT_EQ(Move("Slit", 0), E_FAIL) << "the motor service keeps its position on a failure";
    EXPECT_EQ(static_cast<int32_t>(Position("Slit")), 150);
    const std::vector<std::string> errors = w.Errors();
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors[0].find("IEEE"), std::string::npos);
    EXPECT_NE(errors[0].find("SendReceiveIEEE"), std::string::npos);

}

}  // namespace

namespace {

// The "Flipsel" frame's fold button takes the skin's side: 0x80005 where the skin
// puts expanders on the left, 0x80004 elsewhere.
TEST_F(VessarTest, TheFlipselFramesFoldButtonFollowsTheSkin) {
    using kestrola::acquisition_testing::FoldButtonsFollowingTheSkin;
    w.Load("VQVessar");
    EXPECT_EQ(FoldButtonsFollowingTheSkin(*w.world, w.Ctx(), "ConfigTree",
                                          static_cast<int32_t>(GetHash("VQVessar"))),
              1);
}

}  // namespace

namespace {

// The "Flipsel" panel in its declared order: with neither switch output the
// laser rows are left out (and the header row's leading cell with them); with
// "Laser" on, one row a laser, the notch boxes greyed out, a skipped laser's
// whole row greyed out; the "Uv-Vis" field and unit are greyed out unless
// its bit is set.
TEST_F(VessarTest, TheFlipselPanelDeclaresItsRowsAndTheLaserRowsOnlyWithASwitchOutput) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    using Lines = std::vector<std::string>;
    w.Load("VQVessar");
    const Lines head = {"7 0x88400 1 Flipsel", "(", "18 0x80004 0 Plus", ")", "(",
                        "6 0x40000001 100 +214", "(", "6 0x40000000 1 +225", "("};
    const Lines boxes = {"9 0 2 Laser", "9 0 4 Notch", ")"};
    auto tail = [](bool uv) {
        return Lines{")", "9 0 1 Video", "6 0x40000001 100 +252", "(", "9 0 8 Uv-Vis",
                     uv ? "8 0x8000000 5" : "8 0x8000100 5", (uv ? "5 0 0 nm" : "5 0x100 0 nm"), ")", ")"};
    };
    auto join = [](std::initializer_list<Lines> parts) {
        Lines all;
        for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    auto declared = [&](int32_t flipsel) {
        w.Instrument()["Flipsel"] = flipsel;
        return BuildHook<RowRecorder>(*w.world, w.Ctx(), "ConfigTree", Key()).Lines(Key());
    };
    // Without a switch output the laser list stops after one empty row.
    const Lines stop = {"6 0x40000000 1 +225", "(", ")"};
    EXPECT_EQ(declared(0), join({head, boxes, stop, tail(false)}));
    EXPECT_EQ(declared(8), join({head, boxes, stop, tail(true)}));
    EXPECT_EQ(static_cast<int32_t>(Entry("Laser")["FS"]), 257) << "the panel's default";
    Entry("Laser")["Skip"] = 2;
    const Lines lasers = {"6 0x40000000 1 +225", "(", "21 0 0 512 nm", "9 0x400000 -2", "9 0x400100 -257", ")",
                          "6 0x40000000 1 +225", "(", "21 0x100 0 666 nm", "9 0x400100 -3", "9 0x400100 -513", ")",
                          "6 0x40000000 1 +225", "(", "21 0 0 400 nm", "9 0x400000 -5", "9 0x400100 -1025", ")"};
    EXPECT_EQ(declared(2), join({head, {"21 0 0"}, boxes, lasers, tail(false)}));
}

}  // namespace

namespace {

// The test clock seen through a count of the pauses taken: `onPause` runs
// before each one with its number (1 the pause before the first write).
class CountingClock final : public kestrola::os::Clock {
public:
    CountingClock(kestrola::os::TestClock& inner, std::function<void(int)> onPause)
        : inner_(inner), onPause_(std::move(onPause)) {}
    time_point now() override { return inner_.now(); }
    bool sleepUntil(time_point deadline, const std::atomic<bool>* cancel) override {
        onPause_(++pauses_);
        return inner_.sleepUntil(deadline, cancel);
    }
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, time_point deadline,
                   const std::function<bool()>& done) override {
        return inner_.waitUntil(lock, wake, deadline, done);
    }
    void interrupt() override { inner_.interrupt(); }

private:
    kestrola::os::TestClock& inner_;
    std::function<void(int)> onPause_;
    int pauses_ = 0;
};

// Each command of a long move stores the position it reached before the
// next is sent; a stop asked for during a command ends the move after it,
// with the position reached stored.
TEST_F(VessarTest, ALongMoveStoresEachCommandsPositionAndAStopEndsItBetweenCommands) {
    w.Load("VQVessar");
    Position("Spectro") = 0;
    std::vector<int32_t> before;  // the stored position before each write
    {
        CountingClock counting(w.clock, [&](int pause) {
            if (pause % 2 == 1) before.push_back(Position("Spectro"));
        });
        kestrola::os::installClockForTests(&counting);
        EXPECT_EQ(Move("Spectro", 25000), 0);
        kestrola::os::installClockForTests(&w.clock);
    }
    EXPECT_EQ(before, (std::vector<int32_t>{0, 10000, 20000}));
    const auto timeout = reinterpret_cast<decltype(&VessarGpibTimeout)>(::dlsym(library, "VessarGpibTimeout"));
    EXPECT_EQ(timeout(), 14) << "T30s";

    reset(1);
    Position("Spectro") = 0;
    std::atomic<uint32_t> stop{0};
    std::atomic<uint32_t>* const word = w.Ctx()->m_pStopWord;
    w.Ctx()->m_pStopWord = &stop;
    {
        // Stopped while the first command's reply is awaited.
        CountingClock counting(w.clock, [&](int pause) {
            if (pause == 2) stop = w.Ctx()->m_nStopMask;
        });
        kestrola::os::installClockForTests(&counting);
        EXPECT_EQ(Move("Spectro", 25000), 0);
        kestrola::os::installClockForTests(&w.clock);
    }
    w.Ctx()->m_pStopWord = word;
    EXPECT_EQ(Frames(), std::vector<Frame>{Frame({0x27, 0x10, 0xFF, 0x00})});
    EXPECT_EQ(static_cast<int32_t>(Position("Spectro")), 10000);
}

// A video change sends the switch bits for the stored grating position and
// settles 3 s; with camera switching it sets "FSCamera" instead of settling.
TEST_F(VessarTest, AVideoChangeSettlesUnlessTheCameraIsSwitchedThroughTheSwitchBox) {
    w.SetLinear("FSCamera", 1.0, 5.0);
    w.Load("VQVessar");
    struct Case {
        int32_t flipsel, grating, video;
        Frame frame;
        int64_t settleMs;
    } const cases[] = {
        {0, 9, 0, {0x00, 0x0C, 0x00, 0x02}, 3000},
        {0, 2, 1, {0x00, 0x00, 0x00, 0x02}, 3000},
        {1, 2, 0, {0x00, 0x04, 0x00, 0x02}, 0},
    };
    for (const Case& c : cases) {
        reset(1);
        w.Instrument()["Flipsel"] = c.flipsel;
        Position("Grating") = c.grating;
        Position("Video") = 1 - c.video;
        const auto start = w.clock.now();
        std::thread t([&] { EXPECT_EQ(Move("Video", c.video), 0); });
        t.join();
        EXPECT_EQ(Frames(), std::vector<Frame>{c.frame}) << c.flipsel << " " << c.video;
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(w.clock.now() - start).count(),
                  c.settleMs + 200)
            << "the two exchange pauses and the settling";
        EXPECT_EQ(static_cast<int32_t>(Position("Video")), c.video);
        EXPECT_EQ(static_cast<int32_t>(Position("Grating")), c.grating);
        if (c.flipsel & 1) {
            EXPECT_DOUBLE_EQ(w.Position("FSCamera"), c.video);
        }
    }
}

// A device that could not be opened stays unopened until the module is
// loaded again: later moves fail at once, sending nothing.
TEST_F(VessarTest, AFailedOpenIsRememberedAndLaterMovesFailWithoutSending) {
    reset(0);
    w.Load("VQVessar");
    Position("Hole") = 0;
    EXPECT_EQ(Move("Hole", 200), E_FAIL);
    reset(1);
    EXPECT_EQ(Move("Hole", 200), E_FAIL);
    EXPECT_TRUE(Frames().empty());
    EXPECT_EQ(static_cast<int32_t>(Position("Hole")), 0);
}

}  // namespace

namespace {

// An instrument position past the 32-bit range names the device node at the
// range's end, as the other instrument modules take it.
TEST_F(VessarTest, AnInstrumentPositionPastTheIntegerRangeNamesTheNodeAtItsEnd) {
    w.Config()["Hardware"]["Motors"]["Instrument"]["VQSim"]["Values"][0] = 1e12;
    w.Config()["Hardware"]["Devices"][INT32_MAX]["Flipsel"] = 2;
    w.Load("VQVessar");
    EXPECT_EQ(static_cast<int32_t>(Entry("Laser")["Mode"]), 0x200A0420) << "laser switching on";
}

}  // namespace

