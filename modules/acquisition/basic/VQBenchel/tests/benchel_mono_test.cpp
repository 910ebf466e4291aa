// VQBenchel bound to the real monochromator component: moves reach the
// drive on the move thread and their positions come back into the tree.

#include "modules/acquisition/basic/VQBenchel/tests/benchel_mono.h"

#include <atomic>
#include <cmath>
#include <future>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include "hardware/testing/wire_numbers.h"
#include "sdk/module_utils.h"
#include "sdk/vq_motor_codes.h"

namespace {

using benchel_testing::BenchelMono;

TEST_F(BenchelMono, AWavelengthMoveDrivesTheMonochromatorAndAGratingMoveTurnsTheTurret) {
    EXPECT_EQ(w.Move("Spectro", 532.0), 0);
    for (const std::string& line : w.Errors()) ADD_FAILURE() << "listed: " << line;
    EXPECT_NEAR(persona.Wavelength(), 532.0, 0.001);
    EXPECT_NEAR(w.Steps("Spectro", "VQBenchel"), 532000, 1);
    EXPECT_EQ(w.Move("Grating", 1200.0), 0);
    EXPECT_EQ(persona.Turret(), 1);
}

// A mirror job sends the lateral setting for position 0 and the axial one
// for any other; a wavelength above the grating's range moves to its end.
TEST_F(BenchelMono, AMirrorTakesItsSideForZeroAndAWavelengthBeyondTheRangeStopsAtItsEnd) {
    for (const auto& [position, setting] :
         {std::pair{0.0, 3}, std::pair{1.0, 2}, std::pair{0.0, 3}}) {
        EXPECT_EQ(w.Move("ExitMirror", position), 0);
        EXPECT_EQ(persona.Mirror(1), setting) << position;
    }
    EXPECT_EQ(w.Move("Spectro", 100000.0), 0);
    const double end = persona.Wavelength();
    EXPECT_LT(end, 100000.0);
    EXPECT_GT(end, 532.0);
    EXPECT_NEAR(w.Steps("Spectro", "VQBenchel"), std::lround(end * 1000.0) + 1, 1);
    for (const std::string& line : w.Errors()) ADD_FAILURE() << "listed: " << line;
}

}  // namespace

namespace {

using benchel_testing::BenchelMono;

// A slit move stores the width the drive reports and clears the slit's
// "Minz"; a grating move stores the turret it asked for once the wait ends.
TEST_F(BenchelMono, ASlitMoveStoresTheReportedWidthAndClearsItsMinz) {
    w.Record("FrontEntrance", "VQBenchel")["Minz"] = 5;
    EXPECT_EQ(w.Move("FrontEntrance", 100.0), 0);
    for (const std::string& line : w.Errors()) ADD_FAILURE() << "listed: " << line;
    EXPECT_EQ(static_cast<int32_t>(w.Record("FrontEntrance", "VQBenchel")["Minz"]), 0);
    EXPECT_NEAR(w.Steps("FrontEntrance", "VQBenchel"), 100000, 1000);
    EXPECT_EQ(w.Move("Grating", 1800.0), 0);
    EXPECT_EQ(persona.Turret(), 2);
    EXPECT_EQ(w.Steps("Grating", "VQBenchel"), 2);
}

}  // namespace

namespace {

using benchel_testing::BenchelMono;

// The binding is tried once while the module is loaded: a choice outside
// the monochromator list, or a monochromator that cannot be opened, leaves
// every move storing its target; only the failed opening is listed, once,
// and a controller that answers later is not bound until the next start.
TEST_F(BenchelMono, AFailedBindingIsNotTriedAgainAndMovesStoreTheirTargets) {
    const struct {
        const char* name;
        int32_t mono;
        bool silent;
        size_t listed;
    } kCases[] = {{"beyond the list", 1, false, 0},
                  {"before the list", -1, false, 0},
                  {"no answer", 0, true, 1}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CVQParList none;
        ASSERT_EQ(w.Call("VQBenchel", "Close", &none), 0);
        const size_t before = w.Errors().size();
        w.ModuleParams("VQBenchel")["Mono"] = c.mono;
        if (c.silent) factory->FailWith(E_FAIL);
        ASSERT_EQ(w.Move("Spectro", 532.0), 0);
        factory->FailWith(S_OK);
        w.ModuleParams("VQBenchel")["Mono"] = 0;
        ASSERT_EQ(w.Move("Spectro", 600.0), 0);
        EXPECT_EQ(w.Steps("Spectro", "VQBenchel"), 600000);
        EXPECT_EQ(persona.Wavelength(), 0.0) << "nothing was moved";
        const std::vector<std::string> errors = w.Errors();
        ASSERT_EQ(errors.size() - before, c.listed);
        if (c.listed) {
            EXPECT_NE(errors.back().find("Benchel Mono not found. Emulating"), std::string::npos)
                << errors.back();
        }
    }
}

}  // namespace

namespace {

using benchel_testing::BenchelMono;

// The binding fills the drive's speeds from the monochromator until all
// three are set, and sends the stored ones only when custom speeds are on
// (exactly 1).
TEST_F(BenchelMono, TheBindingReadsTheDrivesSpeedsUntilAllAreSetAndSendsCustomOnes) {
    using Speeds = mono_testing::MonoControllerPersona::DriveSpeeds;
    const Speeds device{150.0, 2500.0, 80.0};
    const struct {
        const char* name;
        bool stored;
        Speeds given;
        int32_t custom;
        Speeds kept, drive;
    } kCases[] = {
        {"none stored", false, {}, 1, device, device},
        {"one of them 0", true, {1000.0, 0.0, 200.0}, 0, device, device},
        {"all set, custom",
         true,
         {1000.0, 5000.0, 200.0},
         1,
         {1000.0, 5000.0, 200.0},
         {1000.0, 5000.0, 200.0}},
        {"all set, custom 2", true, {1000.0, 5000.0, 200.0}, 2, {1000.0, 5000.0, 200.0}, device},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CVQParList none;
        ASSERT_EQ(w.Call("VQBenchel", "Close", &none), 0);
        persona.SetSpeeds(device);
        const CVQVar params = w.ModuleParams("VQBenchel");
        for (const char* name : {"FrequencyMin", "FrequencyMax", "RampTime"})
            params[name].Remove(1);
        if (c.stored) {
            params["FrequencyMin"] = c.given.minimum;
            params["FrequencyMax"] = c.given.maximum;
            params["RampTime"] = c.given.ramp;
        }
        params["UseCustomSpeeds"] = c.custom;
        ASSERT_EQ(w.Move("Spectro", 532.0), 0);
        for (const std::string& line : w.Errors()) ADD_FAILURE() << "listed: " << line;
        EXPECT_EQ(static_cast<double>(params["FrequencyMin"]), c.kept.minimum);
        EXPECT_EQ(static_cast<double>(params["FrequencyMax"]), c.kept.maximum);
        EXPECT_EQ(static_cast<double>(params["RampTime"]), c.kept.ramp);
        const Speeds drive = persona.Speeds();
        EXPECT_EQ(drive.minimum, c.drive.minimum);
        EXPECT_EQ(drive.maximum, c.drive.maximum);
        EXPECT_EQ(drive.ramp, c.drive.ramp);
    }
}

}  // namespace

namespace {

using benchel_testing::BenchelMono;

// A wavelength move that the motor service runs as not valid (flag 0x8000)
// finds the bound monochromator initialised again before it moves; a plain
// move does not.
TEST_F(BenchelMono, AMoveMarkedNotValidInitialisesTheBoundMonochromatorFirst) {
    ASSERT_EQ(w.Move("Spectro", 532.0), 0);
    std::atomic<int> inits{0};
    factory->Controller().SetHandler([this, &inits](QVSYSTEMLIBLib::qvStdCmdSet command,
                                                    const benchel_testing::Values& in,
                                                    benchel_testing::Values& out) {
        if (static_cast<int32_t>(command) == qv_wire::kCmdInit) ++inits;
        return persona.Handle(command, in, out);
    });
    ASSERT_EQ(w.Move("Spectro", 540.0), 0);
    EXPECT_EQ(inits.load(), 0) << "a plain move";
    ASSERT_EQ(w.Move("Spectro", 550.0, nullptr, 0, VQMS_NOT_VALID), 0);
    EXPECT_GT(inits.load(), 0) << "initialised again";
    EXPECT_NEAR(persona.Wavelength(), 550.0, 0.001);
    for (const std::string& line : w.Errors()) ADD_FAILURE() << "listed: " << line;
}

}  // namespace

namespace {

using benchel_testing::BenchelMono;

// A grating move clears the spectrometer's moving bit once the
// monochromator reports idle. A stop during a move that never ends stops
// the monochromator once and ends the wait after its grace, leaving the bit
// set: the turret did not report that it stands.
TEST_F(BenchelMono, AGratingMoveClearsTheMovingBitOnlyWhenTheMonochromatorIsIdle) {
    ASSERT_EQ(w.Move("Grating", 1200.0), 0);
    const CVQVar moving = w.Data()["Temp"]["MotorState"]["Spectro"]["VQBenchel"];
    // The user stops the motors once the turret was sent off.
    std::atomic<int> stops{0};
    std::thread stopper;
    factory->Controller().SetHandler([this, &stops, &stopper](QVSYSTEMLIBLib::qvStdCmdSet command,
                                                              const benchel_testing::Values& in,
                                                              benchel_testing::Values& out) {
        const auto number = static_cast<int32_t>(command);
        if (number == qv_wire::kCmdAccMoveTurretPosition && !stopper.joinable())
            stopper = std::thread(
                [this] { w.Root().MoveStage(nullptr, 0, w.Ctx(), VQMS_STOP, nullptr, 0, 0, 0); });
        if (number == qv_wire::kCmdMonoStop) ++stops;
        return persona.Handle(command, in, out);
    });
    moving = 3;
    persona.SetStuckBusy(true);
    ASSERT_EQ(w.Move("Grating", 1800.0), 0);
    ASSERT_TRUE(stopper.joinable());
    stopper.join();
    persona.SetStuckBusy(false);
    EXPECT_EQ(persona.Turret(), 2);
    EXPECT_EQ(stops.load(), 1) << "stopped once";
    EXPECT_EQ(static_cast<int32_t>(moving), 3) << "still moving when the wait gave up";
    factory->Controller().SetHandler(
        [this](QVSYSTEMLIBLib::qvStdCmdSet command, const benchel_testing::Values& in,
               benchel_testing::Values& out) { return persona.Handle(command, in, out); });
    ASSERT_EQ(w.Move("Grating", 600.0), 0);
    EXPECT_EQ(persona.Turret(), 0);
    EXPECT_EQ(static_cast<int32_t>(moving), 2) << "idle: bit 0 cleared";
}

}  // namespace

namespace {

using benchel_testing::BenchelMono;

// The spectrometer's stored position is the wavelength read during the
// move in thousandths, rounded, plus 1; a garbled reading beyond the 32-bit
// position stops at the range's end instead of wrapping to any number.
TEST_F(BenchelMono, TheSpectrometerStoresTheReadWavelengthAndAGarbledReadingStopsAtTheRangesEnd) {
    ASSERT_EQ(w.Move("Spectro", 500.0), 0);
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    const struct {
        double reported;
        int32_t stored;
    } kCases[] = {{532.0004, 532001}, {1e12, kMax}, {-1e12, kMin}, {2147483.647, kMax}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.reported);
        factory->Controller().SetHandler([this, &c](QVSYSTEMLIBLib::qvStdCmdSet command,
                                                    const benchel_testing::Values& in,
                                                    benchel_testing::Values& out) {
            const HRESULT hr = persona.Handle(command, in, out);
            if (static_cast<int32_t>(command) == qv_wire::kCmdMonoReadPosition)
                out[static_cast<QVSYSTEMLIBLib::qvParamId>(qv_wire::kParMonoAbsPosition)] =
                    kestrola::com::Variant(c.reported);
            return hr;
        });
        ASSERT_EQ(w.Move("Spectro", 532.0), 0);
        EXPECT_EQ(static_cast<int32_t>(w.Config()["Common"]["MotorPos"]["Spectro"]["VQBenchel"]),
                  c.stored);
    }
}

}  // namespace

namespace {

using benchel_testing::BenchelMono;

// Closing the module while a move waits for a drive that keeps reporting
// busy ends that wait: the move thread is gone before the monochromator is
// given back, and polls it no more.
TEST_F(BenchelMono, ClosingTheModuleEndsTheWaitOfAMoveThatNeverEnds) {
    ASSERT_EQ(w.Move("Grating", 600.0), 0);
    std::promise<void> waiting;
    std::atomic<bool> sent{false}, told{false}, closing{false};
    std::atomic<int> pollsAfterClose{0};
    factory->Controller().SetHandler([&](QVSYSTEMLIBLib::qvStdCmdSet command,
                                         const benchel_testing::Values& in,
                                         benchel_testing::Values& out) {
        const auto number = static_cast<int32_t>(command);
        const bool poll =
            number == qv_wire::kCmdMonoBusyCheck || number == qv_wire::kCmdAccBusyCheck;
        if (number == qv_wire::kCmdAccMoveTurretPosition) sent = true;
        if (poll && sent && !told.exchange(true)) waiting.set_value();
        if (poll && closing) ++pollsAfterClose;
        return persona.Handle(command, in, out);
    });
    persona.SetStuckBusy(true);
    std::thread mover([this] { w.Move("Grating", 1800.0); });
    waiting.get_future().wait();
    closing = true;
    CVQParList none;
    ASSERT_EQ(w.Call("VQBenchel", "Close", &none), 0);
    mover.join();
    // A wait that went on polled every 10 ms through the 5 s the close waits
    // for the thread (some 500 polls); the closing module is seen at the next
    // poll or two, with room here for a thread kept from running a while.
    EXPECT_LT(pollsAfterClose.load(), 100) << "the wait went on after the module closed";
    EXPECT_EQ(persona.Turret(), 2);
}

}  // namespace

namespace {

using benchel_testing::BenchelMono;

// The binding marks a fixed spectrometer: a monochromator that reports a
// fixed position gets the bit and its wavelength as the stored position; the
// model with the built-in laser gets the bit alone; any other loses it.
TEST_F(BenchelMono, TheBindingMarksAFixedSpectrometerAndStoresItsWavelength) {
    const struct {
        const char* name;
        uint32_t fixed;
        int32_t dbId;
        bool marked;
        double stored;
    } kCases[] = {{"fixed position", 1, 9, true, 532.0},
                  {"laser model", 0, 77, true, 100.0},
                  {"moving", 0, 9, false, 100.0}};
    const CVQVar mode = w.Record("Spectro", "VQBenchel")["Mode"];
    const CVQVar stored = w.Config()["Common"]["MotorPos"]["Spectro"]["VQBenchel"];
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CVQParList none;
        ASSERT_EQ(w.Call("VQBenchel", "Close", &none), 0);
        HKEY key = 0;
        kestrola::os::regCreateKey(HKEY_LOCAL_MACHINE,
                                   u"Software\\Tarvek Ulmen\\Components\\Monos\\Mono1", &key);
        WriteRegistryDword(key, u"dwMonoIsFixed", c.fixed);
        WriteRegistryWideText(key, u"szDefaultWavelengthInNm", u"532");
        kestrola::os::regCloseKey(key);
        w.Device("VQBenchel")["DevConfigDBId"] = c.dbId;
        mode = static_cast<int32_t>(mode) | (c.marked ? 0 : 0x200000);
        stored = 100.0;
        ASSERT_EQ(w.Move("FrontEntrance", 100.0), 0);
        EXPECT_EQ((static_cast<int32_t>(mode) & 0x200000) != 0, c.marked);
        EXPECT_EQ(static_cast<double>(stored), c.stored);
        for (const std::string& line : w.Errors()) ADD_FAILURE() << "listed: " << line;
        mode = static_cast<int32_t>(mode) & ~0x200000;
    }
}

}  // namespace

namespace {

using benchel_testing::BenchelMono;

// A stop during a wavelength move stops the monochromator once; when the
// monochromator reports idle a second later, within the stop's grace, the
// wait ends then and not at the end of the grace.
TEST_F(BenchelMono, AStopDuringAWavelengthMoveStopsOnceAndTheWaitEndsWhenIdle) {
    ASSERT_EQ(w.Move("Spectro", 500.0), 0);
    std::atomic<int> stops{0};
    std::atomic<int64_t> stoppedAt{-1}, idleAt{-1};
    std::thread stopper;
    factory->Controller().SetHandler([&](QVSYSTEMLIBLib::qvStdCmdSet command,
                                         const benchel_testing::Values& in,
                                         benchel_testing::Values& out) {
        const auto number = static_cast<int32_t>(command);
        const int64_t now = w.clock.elapsed().count();
        if (number == qv_wire::kCmdMonoMoveAbsPosition && !stopper.joinable())
            stopper = std::thread(
                [this] { w.Root().MoveStage(nullptr, 0, w.Ctx(), VQMS_STOP, nullptr, 0, 0, 0); });
        if (number == qv_wire::kCmdMonoStop) {
            ++stops;
            stoppedAt = now;
        }
        if (number == qv_wire::kCmdMonoBusyCheck && stoppedAt >= 0 && idleAt < 0 &&
            now - stoppedAt >= 1000) {
            idleAt = now;
            persona.SetStuckBusy(false);
        }
        return persona.Handle(command, in, out);
    });
    persona.SetStuckBusy(true);
    ASSERT_EQ(w.Move("Spectro", 600.0), 0);
    const int64_t ended = w.clock.elapsed().count();
    ASSERT_TRUE(stopper.joinable());
    stopper.join();
    persona.SetStuckBusy(false);
    EXPECT_EQ(stops.load(), 1) << "stopped once";
    ASSERT_GE(idleAt.load(), 0) << "the wait gave up before the monochromator stood";
    EXPECT_LT(ended - idleAt, 100) << "the wait went on after the monochromator stood";
    EXPECT_LT(ended - stoppedAt, 3000) << "ended at the grace's end";
}

// "PreClose" closes the bound monochromator's shutter; it parks the
// spectrometer only from the third grating at 600 nm or more.
TEST_F(BenchelMono, PreCloseClosesTheShutterAndParksOnlyFromTheThirdGrating) {
    const int32_t key = static_cast<int32_t>(GetHash("VQBenchel"));
    struct Case {
        int32_t grating;
        double wavelength;
        bool parked;
    };
    for (const Case c : {Case{2, 700.0, true}, Case{1, 700.0, false}, Case{2, 599.0, false}}) {
        SCOPED_TRACE(testing::Message() << c.grating << " " << c.wavelength);
        ASSERT_EQ(w.Move("Spectro", c.wavelength), 0);
        ASSERT_NEAR(persona.Wavelength(), c.wavelength, 0.001);
        w.Move("LaserShutter", 1.0);
        ASSERT_NE(persona.Shutter(), 0) << "open";
        w.Config()["Common"]["MotorPos"]["Grating"][key] = c.grating;
        CVQParList none;
        EXPECT_EQ(w.Call("VQBenchel", "PreClose", &none), 0);
        EXPECT_EQ(persona.Shutter(), 0) << "closed";
        if (c.parked)
            EXPECT_LT(persona.Wavelength(), c.wavelength) << "moved towards 0";
        else
            EXPECT_NEAR(persona.Wavelength(), c.wavelength, 0.001);
    }
}

}  // namespace

namespace {

using benchel_testing::BenchelMono;

// With bit 0 of the sequencer's "ShowMode" set, a grating move asks the
// motor service, after its wait, to move the spectrometer to 0.0 at once;
// without it the spectrometer is left alone.
TEST_F(BenchelMono, AGratingMoveWithShowModeHandsTheSpectrometerToTheMotorService) {
    // The spectrometer moves the motor service hands to the module's hooks.
    static std::vector<int32_t> spectroMoves;
    spectroMoves.clear();
    static const int32_t owner = static_cast<int32_t>(GetHash("VQBenchelTest"));
    VQRegisterHook(
        &w.Root(), "Motor",
        [](void*, intptr_t motor, intptr_t steps, CVQStatus*) -> int32_t {
            if (motor == static_cast<intptr_t>(GetHash("Spectro")))
                spectroMoves.push_back(static_cast<int32_t>(steps));
            return 0;
        },
        nullptr, static_cast<int32_t>(GetHash("VQBenchel")), VQH_CALL2, &owner, w.Ctx());
    const CVQVar showMode = w.Par()["Params"]["VQAcquisition"]["ShowMode"];
    for (const int32_t mode : {0, 2, 1, 3}) {
        SCOPED_TRACE(mode);
        showMode = mode;
        ASSERT_EQ(w.Move("Spectro", 532.0), 0);
        spectroMoves.clear();
        const int32_t turret = mode & 2 ? 1 : 2;
        ASSERT_EQ(w.Move("Grating", 600.0 * (turret + 1)), 0);
        EXPECT_EQ(w.Steps("Grating", "VQBenchel"), turret);
        if (mode & 1)
            EXPECT_EQ(spectroMoves, std::vector<int32_t>{0}) << "moved to 0.0";
        else
            EXPECT_TRUE(spectroMoves.empty()) << "left alone";
        EXPECT_NEAR(persona.Wavelength(), 532.0, 0.001) << "not queued behind the move";
    }
}

}  // namespace
