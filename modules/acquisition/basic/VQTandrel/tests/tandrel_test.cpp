// VQTandrel staged in the assembled program against the "RTC4DLL" stand-in,
// with a service module that answers the image scale.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "hardware/testing/rtc4/rtc4_control.h"
#include "modules/acquisition/testing/simulated_objectives.h"
#include "modules/acquisition/testing/stage_world.h"
#include "modules/acquisition/testing/widget_recorder.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widger.h"

using kestrola::acquisition_testing::StageWorld;

namespace {

// The stand-in as the module loads it, and its control exports.
struct Rtc4StandIn {
    explicit Rtc4StandIn(const std::string& folder = KESTROLA_RTC4_STAND_IN_DIR) {
        kestrola::os::regSetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kestrola\\PortLink",
                                   u"DriverFolder", kestrola::os::utf8ToUtf16(folder));
        handle = ::dlopen(KESTROLA_RTC4_STAND_IN_DIR "/RTC4DLL.so", RTLD_NOW);
        reset = reinterpret_cast<decltype(reset)>(::dlsym(handle, "Rtc4StandInReset"));
        calls = reinterpret_cast<decltype(calls)>(::dlsym(handle, "Rtc4StandInCalls"));
        loads = reinterpret_cast<decltype(loads)>(::dlsym(handle, "Rtc4StandInSetLoadResults"));
        busy = reinterpret_cast<decltype(busy)>(::dlsym(handle, "Rtc4StandInSetBusy"));
        reset();
    }
    ~Rtc4StandIn() { ::dlclose(handle); }
    std::vector<std::string> Calls() {
        std::string all(static_cast<size_t>(calls(nullptr, 0)) + 1, '\0');
        calls(all.data(), static_cast<int32_t>(all.size()));
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(all.substr(start, end - start));
        return lines;
    }
    // The calls after the card's loading.
    std::vector<std::string> After(const std::string& first) {
        const std::vector<std::string> all = Calls();
        size_t at = StageWorld::Index(all, first);
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(at, all.size())), all.end()};
    }
    void* handle = nullptr;
    decltype(&Rtc4StandInReset) reset = nullptr;
    decltype(&Rtc4StandInCalls) calls = nullptr;
    decltype(&Rtc4StandInSetLoadResults) loads = nullptr;
    decltype(&Rtc4StandInSetBusy) busy = nullptr;
};

class TandrelTest : public ::testing::Test {
protected:
    TandrelTest() : w("tandrel") {
        w.ModuleParams("VQService")["ScaleX"] = 0.5;
        w.ModuleParams("VQService")["ScaleY"] = 0.5;
        w.Load("VQTandrel");
        // The card's files lie beside the module.
        for (const char* file : {"cor_1to1.ctb", "RTC4D2.hex"}) std::ofstream(CardFolder() / file) << "card";
    }
    std::filesystem::path CardFolder() const { return w.folder / "tree/MODULES/ACQUISITION/BASIC"; }
    CVQVar Params() { return w.ModuleParams("VQTandrel"); }
    CVQVar Device() { return w.Device("VQTandrel"); }
    int32_t SetSpot(int32_t mode, double sx = 0, double sy = 0) {
        CVQParList list("Mode", CVQPar(mode), "SizeX", CVQPar(sx), "SizeY", CVQPar(sy));
        return w.Call("VQTandrel", "SetSpot", &list);
    }
    int32_t Kesto(int32_t mode, double* step, int32_t count = 4, double delay = 0.01) {
        CVQParList list("Mode", CVQPar(mode), "Step", CVQPar(static_cast<void*>(step)), "Delay",
                        CVQPar(delay), "Count", CVQPar(count));
        return w.Call("VQTandrel", "KESTO", &list);
    }
    int32_t TandMode() { return w.Par()["Locals"]["VQAcquisition"]["Temp"]["TandMode"].Get(-1); }

    Rtc4StandIn card;
    StageWorld w;
};

TEST_F(TandrelTest, RegistrationWritesFourMotorsAndTheKestoCapability) {
    const struct {
        const char* motor;
        int32_t mode;
        const char* link;
    } rows[] = {{"X", 0x4048000, ""}, {"Y", 0x4048000, ""}, {"XL", 0x4040180, "X"}, {"YL", 0x4040180, "Y"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.motor);
        const CVQVar r = w.Record(row.motor, "VQTandrel");
        EXPECT_EQ(static_cast<int32_t>(r["Mode"]), row.mode);
        EXPECT_DOUBLE_EQ(r["Af"].Get(0.0), 0.1);
        EXPECT_STREQ(r["Link"].GetString().c_str(), row.link);
    }
    EXPECT_EQ(static_cast<int32_t>(w.Record("X", "VQTandrel")["SuppMode"]), 8);
    EXPECT_TRUE(card.Calls().empty()) << "the card loads at the first spot";
}

// A restart keeps only the absent bit of a stored motor mode; the KESTO
// capability of X comes from the device node or from a stored capability.
TEST(TandrelRegistration, ARestartKeepsTheAbsentBitAndTheFastMapCapabilityFollowsItsSources) {
    const struct {
        int32_t kesto, storedMode, storedSupp;  // -1: nothing stored
        int32_t mode, supp;
    } rows[] = {{0, 0x10001 | 0x2, -1, 0x4048001, 8},
                {1, -1, -1, 0x4048000, 11},
                {0, -1, 9, 0x4048000, 11},
                {1, -1, 8, 0x4048000, 8}};
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message()
                     << row.kesto << " " << row.storedMode << " " << row.storedSupp);
        Rtc4StandIn card;
        StageWorld fresh("tandrel-restart");
        fresh.Device("VQTandrel")["KESTO"] = row.kesto;
        if (row.storedMode >= 0) fresh.Record("X", "VQTandrel")["Mode"] = row.storedMode;
        if (row.storedSupp >= 0) fresh.Record("X", "VQTandrel")["SuppMode"] = row.storedSupp;
        fresh.Load("VQTandrel");
        EXPECT_EQ(static_cast<int32_t>(fresh.Record("X", "VQTandrel")["Mode"]), row.mode);
        EXPECT_EQ(static_cast<int32_t>(fresh.Record("X", "VQTandrel")["SuppMode"]), row.supp);
        CVQParList none;
        EXPECT_EQ(fresh.Call("VQTandrel", "Close", &none), 0);
        EXPECT_TRUE(card.Calls().empty()) << "closed before any spot: the card is never loaded";
    }
}

// The records name their motors as they stand, X and Y join "StageXY", XL
// and YL lead to X and Y of this module, none has a backlash or a unit, a
// step size is 0.1 only where none was stored, and the positions of X and Y
// start at 0 whatever was stored.
TEST(TandrelRegistration, TheRecordsSelectorsAndPositionsOfTheFourMotors) {
    Rtc4StandIn card;
    StageWorld w("tandrel-records");
    const int32_t key = static_cast<int32_t>(GetHash("VQTandrel"));
    w.Config()["Common"]["MotorPos"]["X"][key] = 70;
    w.Config()["Common"]["MotorPos"]["Y"][key] = -90;
    w.Record("XL", "VQTandrel")["Af"] = 0.25;  // a stored step size stays
    w.Load("VQTandrel");
    EXPECT_DOUBLE_EQ(w.Record("XL", "VQTandrel")["Af"].Get(0.0), 0.25);
    EXPECT_DOUBLE_EQ(w.Record("YL", "VQTandrel")["Af"].Get(0.0), 0.1);
    const struct {
        const char* motor;
        const char* selector;
        const char* link;
    } rows[] = {{"X", "StageXY", ""}, {"Y", "StageXY", ""}, {"XL", nullptr, "X"}, {"YL", nullptr, "Y"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.motor);
        const CVQVar r = w.Record(row.motor, "VQTandrel");
        EXPECT_STREQ(r["ID"].GetString().c_str(), row.motor);
        EXPECT_STREQ(r["Name"].GetString().c_str(), row.motor);
        EXPECT_EQ(r["Back"].Exists(), 0);
        EXPECT_EQ(r["Unit"].Exists(), 0);
        EXPECT_EQ(w.Config()["Hardware"]["Selectors"][row.motor].Get(-1),
                  row.selector ? static_cast<int32_t>(GetHash(row.selector)) : -1);
        if (row.link[0]) {
            EXPECT_EQ(static_cast<int32_t>(r["Module"]), key);
        }
    }
    EXPECT_EQ(w.Steps("X", "VQTandrel"), 0);
    EXPECT_EQ(w.Steps("Y", "VQTandrel"), 0);
}

// "Setup" with a low byte of 0 makes the current position the origin; other
// modes leave it.
TEST_F(TandrelTest, SetupMakesTheCurrentPositionTheOriginOnlyForALowByteOfZero) {
    Params()["MacroRun"] = 1;
    Params()["MacroX"] = 1.0;
    Params()["MacroY"] = 0.6;
    ASSERT_EQ(SetSpot(0), 0);
    const std::vector<std::string> atOrigin = card.After("stop_execution");
    ASSERT_GE(atOrigin.size(), 4u);
    ASSERT_EQ(w.Move("X", 0.5, "Y", -1.0), 0);
    ASSERT_EQ(w.Steps("X", "VQTandrel"), 5);
    ASSERT_EQ(w.Steps("Y", "VQTandrel"), -10);
    card.reset();
    CVQParList other("Axis", CVQPar(0), "Mode", CVQPar(1));
    EXPECT_EQ(w.Call("VQTandrel", "Setup", &other), 0);
    EXPECT_TRUE(card.Calls().empty());
    EXPECT_EQ(w.Steps("X", "VQTandrel"), 5);
    CVQParList origin("Axis", CVQPar(0), "Mode", CVQPar(0x100));
    EXPECT_EQ(w.Call("VQTandrel", "Setup", &origin), 0);
    EXPECT_EQ(w.Steps("X", "VQTandrel"), 0);
    EXPECT_EQ(w.Steps("Y", "VQTandrel"), 0);
    const std::vector<std::string> redrawn = card.After("stop_execution");
    ASSERT_GE(redrawn.size(), 4u);
    EXPECT_EQ(redrawn[3], atOrigin[3]) << "the spot is drawn again around the new origin";
}

TEST_F(TandrelTest, ASpotIsASpiralOfJumpsInCardUnits) {
    Params()["MacroRun"] = 1;
    Params()["MacroX"] = 1.0;  // corners (-5, -3) and (5, 3) in tenths
    Params()["MacroY"] = 0.6;
    const auto folder = std::filesystem::current_path();
    ASSERT_EQ(SetSpot(0), 0);
    EXPECT_EQ(std::filesystem::current_path(), folder);
    const std::vector<std::string> calls = card.Calls();
    const std::vector<std::string> loading = {
        "load_correction_file(cor_1to1.ctb,1,1,1,0,0,0)", "load_program_file(RTC4D2.hex)",
        "set_laser_mode(4)", "set_standby(0,0)", "set_scanner_delays(0,0,0)", "set_laser_delays(0,0)"};
    ASSERT_EQ(calls.size(), loading.size() + 3 + 257 + 3);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 6), loading);
    const std::vector<std::string> head = {"stop_execution", "set_start_list(1)", "set_jump_speed(1000)",
                                           "jump_abs(0,0)", "jump_abs(-4,2)", "jump_abs(-9,-5)"};
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 6, calls.begin() + 12), head);
    const std::vector<std::string> tail(calls.end() - 4, calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"jump_abs(1202,721)", "set_end_of_list", "execute_list(1)",
                                              "start_loop"}));
    EXPECT_EQ(TandMode(), 1);

    card.reset();
    Params()["MacroShape"] = 2;  // a square takes the height of the width
    SetSpot(0);
    EXPECT_EQ(card.Calls()[card.Calls().size() - 4], "jump_abs(1202,1202)");
    card.reset();
    Params()["MacroShape"] = 1;  // the ellipse
    SetSpot(0);
    const std::vector<std::string> ellipse = card.Calls();
    EXPECT_EQ(ellipse[4], "jump_abs(6,1)");
    EXPECT_EQ(ellipse[ellipse.size() - 4], "jump_abs(1596,350)");
}

// A damaged stored value of the XY stage's selector names no stage, so it is
// not the mirror: the stage's position is re-issued and the spot drawn.
TEST_F(TandrelTest, ADamagedStageValueStillDrawsTheSpot) {
    const CVQVar stage = w.Config()["Hardware"]["Motors"]["StageXY"]["VQSim"];
    stage["Mode"] = VQMM_SIMULATED;
    stage["Steps"][0] = 0;
    Params()["MacroRun"] = 1;
    Params()["MacroX"] = 1.0;
    Params()["MacroY"] = 0.6;
    for (const double value : {1e20, -1e20}) {
        stage["Values"][0] = value;
        card.reset();
        EXPECT_EQ(SetSpot(0), 0) << value;
        EXPECT_EQ(TandMode(), 1) << value;
        EXPECT_EQ(card.After("stop_execution").size(), 3u + 257 + 3) << value;
    }
}

// A spot wider than the card's units count (2 m at 340 units per tenth)
// still spreads its spiral over x, its corners held at the range's ends; a
// size that is not a number is a spot of no width.
TEST_F(TandrelTest, ASpotBeyondTheCardsRangeSpreadsFromTheRangesEnds) {
    Params()["MacroRun"] = 1;
    Params()["MacroY"] = 0.6;
    const struct {
        double width;
        bool spread;  // the jumps' x spread, or all lie at the centre
    } cases[] = {{2e6, true}, {std::nan(""), false}, {1e300, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        card.reset();
        Params()["MacroX"] = c.width;
        ASSERT_EQ(SetSpot(0), 0);
        std::set<std::string> xs;
        for (const std::string& call : card.Calls())
            if (call.rfind("jump_abs(", 0) == 0) xs.insert(call.substr(9, call.find(',') - 9));
        if (c.spread) {
            EXPECT_GE(xs.size(), 200u);
        } else {
            EXPECT_EQ(xs, std::set<std::string>{"0"});
        }
    }
}

// Each objective's calibration is written with 34 where it has none, also
// when the service gives no image scale on that axis (a factor of 1 there).
TEST_F(TandrelTest, AnImageScaleOfZeroStillWritesTheCalibration) {
    Params()["MacroRun"] = 1;
    Params()["MacroX"] = 100.0;  // corners at -500 and 500 tenths
    Params()["MacroY"] = 0.6;    // -3 and 3
    const struct {
        double x, y;
        const char* last;  // the last jump: a factor of 1 where no scale, 3400 at 0.5
    } cases[] = {{0.0, 0.0, "jump_abs(35,0)"}, {0.0, 0.5, "jump_abs(35,721)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.y));
        Device()["MacroScale"].Remove(1);
        card.reset();
        w.ModuleParams("VQService")["ScaleX"] = c.x;
        w.ModuleParams("VQService")["ScaleY"] = c.y;
        ASSERT_EQ(SetSpot(0), 0);
        for (int32_t a = 0; a < 2; ++a) {
            EXPECT_TRUE(Device()["MacroScale"][0][a].Exists()) << a;
            EXPECT_DOUBLE_EQ(Device()["MacroScale"][0][a].Get(0.0), 34.0) << a;
        }
        const std::vector<std::string> calls = card.Calls();
        ASSERT_GE(calls.size(), 4u);
        EXPECT_EQ(calls[calls.size() - 4], c.last);
    }
}

// The calibration is the current objective's: the turret at its second
// entry takes "MacroScale" 1, the first entry's stays at its default.
TEST_F(TandrelTest, TheCalibrationIsTheCurrentObjectives) {
    kestrola::acquisition_testing::SetUpSimulatedObjectives(w.Config()) = 1;
    ASSERT_EQ(w.Root().MoveMotor("Objective", w.Ctx(), VQMF_ENTRY_INDEX, nullptr, nullptr), 1);
    Device()["MacroScale"][1][0] = 68.0;  // twice the default on X, half on Y
    Device()["MacroScale"][1][1] = 17.0;
    Params()["MacroRun"] = 1;
    Params()["MacroX"] = 1.0;  // corners (-5, -3) and (5, 3) in tenths
    Params()["MacroY"] = 0.6;
    ASSERT_EQ(SetSpot(0), 0);
    const std::vector<std::string> calls = card.Calls();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[calls.size() - 4], "jump_abs(2404,360)");
    EXPECT_FALSE(Device()["MacroScale"][0][0].Exists()) << "only the current objective's is read";
}

TEST_F(TandrelTest, SwapAndInvertChangeTheCardsAxes) {
    Params()["MacroRun"] = 1;
    Params()["MacroX"] = 1.0;
    Params()["MacroY"] = 0.6;
    Device()["MacroFlags"] = 1;
    SetSpot(0);
    EXPECT_EQ(card.After("stop_execution")[4], "jump_abs(-2,4)");
    card.reset();
    Device()["MacroFlags"] = 2;
    ASSERT_EQ(w.Move("X", 0.5), 0);  // 5 steps: the spot centre at -5 tenths, inverted
    const std::vector<std::string> calls = card.After("stop_execution");
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[3], "jump_abs(1700,0)") << "the spiral starts at the moved centre";
}

// The spot centre is the negated target in steps: a move far beyond the
// field sends the end of the step range, and the most negative target, which
// has no negation in 32 bits, gives the largest offset. The card takes the
// low 16 bits of each coordinate (340 card units per step here).
TEST_F(TandrelTest, TheSpotCentreIsTheNegatedTargetHeldAtTheIntegers) {
    Params()["MacroRun"] = 1;
    Params()["MacroX"] = 1.0;
    Params()["MacroY"] = 0.6;
    const struct {
        double target;
        const char* firstJump;  // the spiral's start: the moved centre
    } cases[] = {{-0.5, "jump_abs(1700,0)"},
                 {-1e12, "jump_abs(-1,0)"},  // offset 2^31 - 1
                 {1e12, "jump_abs(0,0)"}};   // offset -(2^31 - 1), in card units -2^31
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        ASSERT_EQ(SetSpot(0), 0);  // the spot's size, which a move keeps
        card.reset();
        ASSERT_EQ(w.Move("X", c.target), 0);
        const std::vector<std::string> calls = card.After("stop_execution");
        ASSERT_GE(calls.size(), 4u);
        EXPECT_EQ(calls[3], c.firstJump);
    }
}

// The aliases XL and YL reach the mirror as moves of X and Y: the spot's
// centre goes to the negated target and the execute call after the move
// redraws the spot there.
TEST_F(TandrelTest, MovesOfTheAliasesShiftTheSpotAsMovesOfXAndY) {
    Params()["MacroRun"] = 1;
    Params()["MacroX"] = 1.0;
    Params()["MacroY"] = 0.6;
    ASSERT_EQ(SetSpot(0), 0);
    const struct {
        const char* motor;
        const char* firstJump;
    } moves[] = {{"XL", "jump_abs(-1700,0)"}, {"YL", "jump_abs(-1700,-1700)"}};
    for (const auto& m : moves) {
        SCOPED_TRACE(m.motor);
        card.reset();
        ASSERT_EQ(w.Move(m.motor, 0.5), 0);  // 5 steps of 0.1
        const std::vector<std::string> calls = card.After("stop_execution");
        ASSERT_EQ(calls.size(), 3u + 257 + 3) << "the whole spot, drawn once by the execute call";
        EXPECT_EQ(calls[3], m.firstJump);
    }
    EXPECT_EQ(TandMode(), 1);
}

// "Close" parks the mirror at the centre and forgets the spot: the next
// move's redraw is a point, no shape. A card that failed to load is not
// called at all, the moves are still answered done, and "Close" only clears
// the shape flag.
TEST_F(TandrelTest, CloseParksTheMirrorAndForgetsTheSpot) {
    Params()["MacroRun"] = 1;
    Params()["MacroX"] = 1.0;
    Params()["MacroY"] = 0.6;
    ASSERT_EQ(w.Move("X", 0.5), 0);
    ASSERT_EQ(SetSpot(0), 0);
    card.reset();
    CVQParList none;
    ASSERT_EQ(w.Call("VQTandrel", "Close", &none), 0);
    EXPECT_EQ(card.Calls(), (std::vector<std::string>{"stop_execution", "goto_xy(0,0)"}))
        << "parked at the centre: the offsets are 0";
    EXPECT_EQ(TandMode(), 0);
    card.reset();
    ASSERT_EQ(w.Move("X", 0.2), 0);
    EXPECT_EQ(card.Calls(), (std::vector<std::string>{"stop_execution", "goto_xy(-680,0)"}));
    EXPECT_EQ(TandMode(), 0);
    EXPECT_EQ(w.Call("VQTandrel", "Run", &none), E_NOTIMPL) << "the automation's word is no request here";
}

TEST(TandrelFailedCard, MovesAreAnsweredDoneAndCloseCallsNothing) {
    StageWorld w("tandrel-failed");
    const std::filesystem::path empty = w.folder / "no-driver";
    std::filesystem::create_directories(empty);
    Rtc4StandIn card(empty.string());
    w.ModuleParams("VQTandrel")["MacroRun"] = 1;
    w.Load("VQTandrel");
    CVQParList spot("Mode", CVQPar(0));
    ASSERT_EQ(w.Call("VQTandrel", "SetSpot", &spot), 0);  // the card fails to load here
    ASSERT_EQ(w.Errors().size(), 1u);
    w.Par()["Locals"]["VQAcquisition"]["Temp"]["TandMode"] = 1;
    EXPECT_EQ(w.Move("X", 0.5), 0);
    EXPECT_EQ(w.State("X", "VQTandrel") & 1, 1);
    EXPECT_EQ(w.Steps("X", "VQTandrel"), 5);
    CVQParList none;
    EXPECT_EQ(w.Call("VQTandrel", "Close", &none), 0);
    EXPECT_EQ(w.Par()["Locals"]["VQAcquisition"]["Temp"]["TandMode"].Get(-1), 0);
    EXPECT_TRUE(card.Calls().empty());
    EXPECT_EQ(w.Errors().size(), 1u) << "reported once";
}

TEST_F(TandrelTest, SetSpotParksWhenOffOrAutoAndTakesTheMapPixel) {
    Params()["MacroRun"] = 2;
    SetSpot(0x40000);
    EXPECT_EQ(card.After("stop_execution"), (std::vector<std::string>{"stop_execution", "goto_xy(0,0)"}));
    EXPECT_EQ(TandMode(), 0);
    Params()["MacroRun"] = 1;
    Params()["MacroMode"] = 1;
    card.reset();
    SetSpot(0x40000, 3, 2);
    EXPECT_DOUBLE_EQ(Params()["MacroX"].Get(0.0), 3.0);
    EXPECT_EQ(static_cast<int32_t>(Params()["MacroShape"]), 0);
    const std::vector<std::string> calls = card.Calls();
    // Corners (-15, -10), (15, 10) tenths at 340 units per tenth: the last corner (3606, 2404).
    EXPECT_EQ(calls[calls.size() - 4], "jump_abs(3606,2404)");
}

// "SetSpot" parks when the spot is off, or when its corners meet (the spot
// flag then reads 0); corners apart on one axis only draw a pattern along
// that axis; the two halves of a size truncate toward zero.
TEST_F(TandrelTest, SetSpotParksOffOrAtAPointAndTruncatesBothHalves) {
    Params()["MacroRun"] = 1;
    const std::vector<std::string> parked = {"stop_execution", "goto_xy(0,0)"};
    const struct {
        const char* what;
        int32_t run;
        double x, y;
        bool draws;
        const char* last;  // the last jump of a drawing
    } cases[] = {
        {"off", 0, 1.0, 0.6, false, nullptr},
        {"corners that meet", 1, 0.0, 0.0, false, nullptr},
        {"apart along x only", 1, 1.0, 0.0, true, "jump_abs(1202,0)"},
        {"3.3 wide: corners -16 and 16 tenths", 1, 3.3, 0.6, true, "jump_abs(3846,721)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Params()["MacroRun"] = c.run;
        Params()["MacroX"] = c.x;
        Params()["MacroY"] = c.y;
        card.reset();
        EXPECT_EQ(SetSpot(0), 0);
        EXPECT_EQ(TandMode(), c.draws ? 1 : 0);
        const std::vector<std::string> calls = card.After("stop_execution");
        if (!c.draws) {
            EXPECT_EQ(calls, parked);
            continue;
        }
        ASSERT_EQ(calls.size(), 3u + 257 + 3);
        EXPECT_EQ(calls[calls.size() - 4], c.last);
    }
}

// The panel's "Off"/"On"/"Auto" command: "Auto" draws only while the core
// state has its bit 2; a move redraws the spot at the size last drawn.
TEST_F(TandrelTest, ThePanelsRunCommandParksOrDrawsByTheRunSetting) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::CommandRecorder;
    using kestrola::acquisition_testing::Press;
    Params()["MacroX"] = 1.0;  // corners (-5, -3) and (5, 3) in tenths
    Params()["MacroY"] = 0.6;
    const CommandRecorder panel = BuildHook<CommandRecorder>(*w.world, w.Ctx(), "AcqTand1", 0);
    const CommandRecorder::Widget* run = nullptr;
    for (const auto& widget : panel.widgets)
        if (widget.kind == VQW_KIND_COMBO && widget.method) run = &widget;
    ASSERT_NE(run, nullptr);
    const std::vector<std::string> parked = {"stop_execution", "goto_xy(0,0)"};
    const struct {
        int32_t run;
        bool stateBit2;
        bool draws;
    } cases[] = {{0, false, false}, {0, true, false}, {1, false, true},
                 {2, false, false}, {2, true, true},  {1, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.run) + (c.stateBit2 ? " with bit 2" : ""));
        Params()["MacroRun"] = c.run;
        w.world->Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), c.stateBit2 ? 2 : 0, c.stateBit2 ? 0 : 2,
                                 nullptr, nullptr, nullptr, nullptr);
        card.reset();
        EXPECT_EQ(Press(run, w.Ctx()), 0);
        const std::vector<std::string> calls = card.After("stop_execution");
        if (c.draws) {
            ASSERT_EQ(calls.size(), 3u + 257 + 3);
            EXPECT_EQ(calls[calls.size() - 4], "jump_abs(1202,721)");
            EXPECT_EQ(TandMode(), 1);
        } else {
            EXPECT_EQ(calls, parked);
            EXPECT_EQ(TandMode(), 0);
        }
    }
    // The last command drew 10 x 6 tenths: a move redraws that size, not the
    // size set since.
    Params()["MacroX"] = 2.0;
    card.reset();
    ASSERT_EQ(w.Move("X", 0.0), 0);
    const std::vector<std::string> calls = card.After("stop_execution");
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[calls.size() - 4], "jump_abs(1202,721)");
}

TEST_F(TandrelTest, WithoutTheLibraryOneReportAndLaterFailuresAreSilent) {
    const std::filesystem::path empty = w.folder / "no-driver";
    std::filesystem::create_directories(empty);
    Rtc4StandIn elsewhere(empty.string());
    Params()["MacroRun"] = 1;
    const auto folder = std::filesystem::current_path();
    EXPECT_EQ(SetSpot(0), 0) << "the request itself answers 0";
    double step = 0.5;
    EXPECT_EQ(Kesto(0, &step), E_FAIL);
    EXPECT_EQ(Kesto(4, &step), E_FAIL);
    const std::vector<std::string> errors = w.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Tandrel Cannot load RTC4DLL.DLL ID=1"), std::string::npos) << errors[0];
    EXPECT_EQ(std::filesystem::current_path(), folder);
}

TEST_F(TandrelTest, ARefusedProgramFileLeavesTheCardFailed) {
    card.loads(0, 3);
    Params()["MacroRun"] = 1;
    SetSpot(0);
    SetSpot(0);
    const std::vector<std::string> calls = card.Calls();
    EXPECT_EQ(calls.size(), 2u) << "the table, the program, and nothing after";
    ASSERT_EQ(w.Errors().size(), 1u);
    EXPECT_NE(w.Errors()[0].find("Cannot load RTC4D2.hex"), std::string::npos);
}

// The two loads answer a 16-bit code: what lies above it in the library's
// answer is no part of it, so a code 0 there is a success.
TEST_F(TandrelTest, TheLoadsAreJudgedByTheirSixteenBitCodes) {
    const struct {
        int32_t correction, program;
        const char* message;  // null: loaded
    } rows[] = {{0x10000, 0x7FFF0000, nullptr},
                {0x10002, 0, "Cannot load cor_1to1.ctb"},
                {0x30000, 0x50003, "Cannot load RTC4D2.hex"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.correction);
        StageWorld other("tandrel-codes");
        other.Load("VQTandrel");
        const std::filesystem::path folder = other.folder / "tree/MODULES/ACQUISITION/BASIC";
        for (const char* file : {"cor_1to1.ctb", "RTC4D2.hex"}) std::ofstream(folder / file) << "card";
        card.reset();
        card.loads(row.correction, row.program);
        other.ModuleParams("VQTandrel")["MacroRun"] = 1;
        CVQParList list("Mode", CVQPar(0), "SizeX", CVQPar(0.0), "SizeY", CVQPar(0.0));
        other.Call("VQTandrel", "SetSpot", &list);
        const std::vector<std::string> calls = card.Calls();
        if (!row.message) {
            EXPECT_TRUE(other.Errors().empty());
            EXPECT_LT(StageWorld::Index(calls, "set_laser_mode(4)"), calls.size());
        } else {
            ASSERT_EQ(other.Errors().size(), 1u);
            EXPECT_NE(other.Errors()[0].find(row.message), std::string::npos);
            EXPECT_EQ(StageWorld::Index(calls, "set_laser_mode(4)"), calls.size());
        }
    }
}

// The card's files are those beside the module: a missing one is reported
// once, the card stays failed and the table is loaded before the program.
TEST_F(TandrelTest, AMissingCardFileBesideTheModuleLeavesTheCardFailed) {
    const struct {
        const char* missing;
        size_t calls;  // the loads tried
        const char* message;
    } rows[] = {{"cor_1to1.ctb", 1, "Tandrel Cannot load cor_1to1.ctb ID=1"},
                {"RTC4D2.hex", 2, "Tandrel Cannot load RTC4D2.hex ID=1"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.missing);
        StageWorld other("tandrel-files");
        other.Load("VQTandrel");
        const std::filesystem::path folder = other.folder / "tree/MODULES/ACQUISITION/BASIC";
        for (const char* file : {"cor_1to1.ctb", "RTC4D2.hex"})
            if (std::string(file) != row.missing) std::ofstream(folder / file) << "card";
        card.reset();
        other.ModuleParams("VQTandrel")["MacroRun"] = 1;
        CVQParList list("Mode", CVQPar(0), "SizeX", CVQPar(0.0), "SizeY", CVQPar(0.0));
        other.Call("VQTandrel", "SetSpot", &list);
        other.Call("VQTandrel", "SetSpot", &list);
        const std::vector<std::string> calls = card.Calls();
        EXPECT_EQ(calls.size(), row.calls) << "the loads, and nothing after";
        const std::vector<std::string> errors = other.Errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(row.message), std::string::npos) << errors[0];
    }
}

TEST_F(TandrelTest, AKestoLineIsOnePixelLine) {
    double step = 0.5;
    ASSERT_EQ(Kesto(0, &step), 0);
    card.reset();
    ASSERT_EQ(Kesto(4, &step), 0);
    std::vector<std::string> expected = {"stop_execution", "set_start_list(1)", "set_jump_speed(1000)",
                                         "laser_on_list(1)", "long_delay(5999)", "jump_abs(0,0)",
                                         "set_pixel_line(1,1000,-1700,0)"};
    for (int i = 0; i < 5; ++i) expected.push_back("set_pixel(40,0,0)");
    expected.insert(expected.end(), {"set_end_of_list", "execute_list(1)"});
    EXPECT_EQ(card.Calls(), expected);
    double query = 0;
    Kesto(8, &query);
    EXPECT_DOUBLE_EQ(query, 1.0 / 3400);
}

// A "Step" handed as the address of an integer is read as that integer and
// never written as a real over the integer and what follows it.
TEST_F(TandrelTest, AStepGivenAsTheAddressOfAnIntegerIsReadAsOneAndNotWrittenOver) {
    double real = 1.0;
    ASSERT_EQ(Kesto(0, &real), 0);
    card.reset();
    ASSERT_EQ(Kesto(4, &real), 0);
    const std::vector<std::string> byReal = card.Calls();
    struct {
        int32_t step = 1;
        int32_t guard = 77;
    } words;
    auto kesto = [&](int32_t mode) {
        CVQParList list("Mode", CVQPar(mode), "Step", CVQPar::ByPointer(VQ_INT, &words.step),
                        "Delay", CVQPar(0.01), "Count", CVQPar(int32_t{4}));
        return w.Call("VQTandrel", "KESTO", &list);
    };
    ASSERT_EQ(kesto(0), 0);
    card.reset();
    ASSERT_EQ(kesto(4), 0);
    EXPECT_EQ(card.Calls(), byReal);
    EXPECT_EQ(kesto(8), 0);
    EXPECT_EQ(words.step, 1);
    EXPECT_EQ(words.guard, 77);
}

TEST_F(TandrelTest, ABlockAlternatesListsAndEndsWithTrailingPulses) {
    double step = 0.5;
    Kesto(0, &step);
    card.reset();
    double between = 1.0;
    ASSERT_EQ(Kesto(7, &between, 3), 0);
    const std::vector<std::string> calls = card.Calls();
    EXPECT_EQ(StageWorld::Count(calls, "jump_abs(0,-3400)"), 1u);
    EXPECT_EQ(StageWorld::Count(calls, "jump_abs(0,-6800)"), 1u);
    EXPECT_LT(StageWorld::Index(calls, "set_start_list(2)"), StageWorld::Index(calls, "jump_abs(0,-3400)"));
    EXPECT_EQ(StageWorld::Count(calls, "laser_on_list(1)"), 33u);
    EXPECT_EQ(calls.back(), "execute_list(1)");
    EXPECT_EQ(Kesto(7, &between, 0), E_FAIL);
}

// Lines beyond the card's field are drawn on its edge; a set-up or a block
// step that is no number is refused with nothing stored or drawn.
TEST_F(TandrelTest, LinesBeyondTheFieldAreHeldAtItsEdgeAndStepsThatAreNoNumberRefused) {
    double step = 0.5;
    ASSERT_EQ(Kesto(0, &step), 0);
    card.reset();
    double between = -1e6;  // the second line 3.4e9 card units up
    ASSERT_EQ(Kesto(7, &between, 2), 0);
    EXPECT_EQ(StageWorld::Count(card.Calls(), "jump_abs(0,32767)"), 1u);
    card.reset();
    double none = std::nan("");
    EXPECT_EQ(Kesto(7, &none, 2), E_FAIL);
    EXPECT_EQ(Kesto(0, &none), E_FAIL);
    EXPECT_EQ(Kesto(0, &step, 4, std::nan("")), E_FAIL);
    EXPECT_EQ(Kesto(0, &step, 4, 1e300), E_FAIL);
    EXPECT_TRUE(card.Calls().empty());
    ASSERT_EQ(Kesto(4, &step), 0);  // the set-up before still holds
    EXPECT_EQ(StageWorld::Count(card.Calls(), "set_pixel_line(1,1000,-1700,0)"), 1u);
}

TEST_F(TandrelTest, LongDwellsRunInDelayModeAndABusyCardEndsAtItsDeadline) {
    double step = 0.5;
    Kesto(0, &step, 1, 1.0);
    card.reset();
    ASSERT_EQ(Kesto(4, &step), 0);
    std::vector<std::string> calls = card.Calls();
    const std::vector<std::string> lead(calls.begin() + 4, calls.begin() + 7);
    EXPECT_EQ(lead, (std::vector<std::string>{"long_delay(50000)", "long_delay(50000)", "long_delay(4999)"}));
    EXPECT_EQ(StageWorld::Count(calls, "long_delay(49999)"), 2u) << "after each of the two points";
    card.busy(-1);
    const auto before = w.clock.elapsed();
    EXPECT_EQ(Kesto(4, &step), E_FAIL);
    EXPECT_GE((w.clock.elapsed() - before).count(), 30000);
    EXPECT_NE(w.Errors().back().find("does not finish"), std::string::npos);
}

// A card that runs a long list is no hung card: each wait allows the time the
// list's points take (a dwell of "Delay" seconds a point) beyond its limit.
// Lines of 100 points that keep the card busy for a minute end as scanned,
// in delay mode (1 s a point) and in pixel mode (0.4 s a point).
TEST_F(TandrelTest, ALongLineIsWaitedForAsLongAsItsPointsTake) {
    for (const double delay : {1.0, 0.4}) {
        SCOPED_TRACE(delay);
        double step = 0.5;
        ASSERT_EQ(Kesto(0, &step, 99, delay), 0);
        card.busy(60000);  // polls, one a millisecond
        const size_t errors = w.Errors().size();
        EXPECT_EQ(Kesto(4, &step), 0);
        double between = 1.0;
        EXPECT_EQ(Kesto(7, &between, 2), 0);
        EXPECT_EQ(w.Errors().size(), errors);
        card.reset();
    }
}

// With the line axis on Y the points of a line step in y and the lines in x;
// an even number of lines ends with the list the last line was written in.
TEST_F(TandrelTest, LinesAlongYStepInYAndTheLastWrittenListRuns) {
    double step = 0.5;
    ASSERT_EQ(Kesto(1, &step), 0);
    card.reset();
    double between = 1.0;
    ASSERT_EQ(Kesto(7, &between, 2), 0);
    const std::vector<std::string> calls = card.Calls();
    EXPECT_EQ(StageWorld::Count(calls, "set_pixel_line(1,1000,0,-1700)"), 2u);
    EXPECT_EQ(StageWorld::Count(calls, "jump_abs(0,0)"), 1u);
    EXPECT_EQ(StageWorld::Count(calls, "jump_abs(-3400,0)"), 1u);
    EXPECT_EQ(StageWorld::Count(calls, "execute_list(1)"), 1u);
    EXPECT_EQ(calls.back(), "execute_list(2)");
}

// A jump speed of 0 or less gives no travel time: long dwells keep their own.
TEST_F(TandrelTest, AJumpSpeedOfZeroLeavesTheDwellAsItIs) {
    for (const double speed : {0.0, -5.0}) {
        Device()["MacroSpeed"] = speed;
        double step = 0.5;
        ASSERT_EQ(Kesto(0, &step, 1, 1.0), 0);
        card.reset();
        ASSERT_EQ(Kesto(4, &step), 0);
        EXPECT_EQ(StageWorld::Count(card.Calls(), "long_delay(49999)"), 2u) << speed;
    }
    double step = 0.5;
    EXPECT_EQ(Kesto(0, &step, INT32_MAX), 0) << "as many points as a count holds";
}

// A long-dwell line that starts beyond the card's field steps from the edge
// it is held at, as a pixel line does.
TEST_F(TandrelTest, ADelayLineBeyondTheFieldStepsFromItsEdge) {
    double step = 0.5;
    ASSERT_EQ(Kesto(0, &step, 1, 1.0), 0);
    ASSERT_EQ(w.Move("X", -10.0), 0);  // the start 34000 card units out
    card.reset();
    ASSERT_EQ(Kesto(4, &step), 0);
    std::vector<std::string> jumps;
    for (const std::string& call : card.Calls())
        if (call.rfind("jump_abs", 0) == 0) jumps.push_back(call);
    EXPECT_EQ(jumps, (std::vector<std::string>{"jump_abs(32767,0)", "jump_abs(31067,0)"}));
}

// The axis flags turn a line: invert X negates the X of its start and step,
// invert Y the Y, and the swap exchanges them, so the line runs along Y.
TEST_F(TandrelTest, TheAxisFlagsInvertAndSwapALine) {
    const struct {
        int32_t flags;
        const char* jump;
        const char* line;
    } cases[] = {{0, "jump_abs(3400,0)", "set_pixel_line(1,1000,-1700,0)"},
                 {2, "jump_abs(-3400,0)", "set_pixel_line(1,1000,1700,0)"},
                 {4, "jump_abs(3400,0)", "set_pixel_line(1,1000,-1700,0)"},
                 {1, "jump_abs(0,3400)", "set_pixel_line(1,1000,0,-1700)"},
                 {3, "jump_abs(0,-3400)", "set_pixel_line(1,1000,0,1700)"}};
    ASSERT_EQ(w.Move("X", -1.0), 0);  // the spot 3400 card units along X
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        Device()["MacroFlags"] = c.flags;
        double step = 0.5;
        ASSERT_EQ(Kesto(0, &step), 0);
        card.reset();
        ASSERT_EQ(Kesto(4, &step), 0);
        const std::vector<std::string> calls = card.Calls();
        EXPECT_EQ(StageWorld::Count(calls, c.jump), 1u);
        EXPECT_EQ(StageWorld::Count(calls, c.line), 1u);
    }
}

TEST_F(TandrelTest, TheMacroSpotFrameDeclaresItsHeaderRowAndPicture) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    const int32_t key = static_cast<int32_t>(GetHash("VQTandrel"));
    const CVQVar custom = w.Config()["Setup"]["Custom"];
    custom["Skin"] = 1;
    const struct {
        int32_t skinMode;
        std::vector<std::string> header;
    } cases[] = {
        {0,
         {"7 0x8400 1 Tandrel macro spot", "(", "18 0x80004 0 Plus", ")", "(",
          "6 0x40000005 100 +573", "(", "44 0x80000 0 Cutb", ")", "6 0 2 +578"}},
        {VQ_SKIN_NO_HEADER_PICTURE,
         {"7 0x8400 1 Tandrel macro spot", "(", "18 0x80004 0 Plus", ")", "(",
          "6 0x40000005 100 +573", "(", ")", "6 0 2 +578"}},
        {VQ_SKIN_LEFT_EXPANDERS,
         {"7 0x8400 1 Tandrel macro spot", "(", ")", "(", "6 0x40000005 100 +573", "(",
          "6 0x40000000 100 +576", "(", "18 0x80000 0 Plus", "44 0x80000 0 Cutb", ")", ")",
          "6 0 2 +578"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skinMode);
        custom["SkinMode"][1] = c.skinMode;
        const auto lines = BuildHook<RowRecorder>(*w.world, w.Ctx(), "AcqTab", 0).Lines(key);
        ASSERT_GE(lines.size(), c.header.size());
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + c.header.size()),
                  c.header);
        EXPECT_EQ(lines.back(), ")") << "the content is closed";
    }
}

// The mode and shape rows of the three acquisition places, around the size
// block (taken out here, asserted on its own): each list is a combo storing
// the whole index of its own node, its items in a group right after it.
TEST_F(TandrelTest, TheModeAndShapeListsAndTheMapPixelBoxStandWhereEachPlaceHasThem) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    const int32_t key = static_cast<int32_t>(GetHash("VQTandrel"));
    const std::vector<std::string> mode = {"14 0x8000001 -1", "(", "5 0 0 Off", "5 0 0 On", "5 0 0 Auto", ")"};
    const std::vector<std::string> shape = {"5 0x200000 0 Shape", "14 0x8000001 -1", "(", "5 0 0 Rectangle",
                                            "5 0 0 Ellipse", "5 0 0 Square", "5 0 0 Circle", ")"};
    const std::string pixel = "9 0 1 Set to map pixel on start of XY map";
    const auto join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const struct {
        const char* hook;
        std::vector<std::string> before, after;  // the lines before and after the size block
    } places[] = {
        {"AcqTand1", mode, {}},
        {"AcqTand2", join({{"7 0 1 TLSmall", "(", "6 0 2 +540", "("}, shape, {")", "6 0x40000000 2 +544", "("}}),
         {")", pixel, ")"}},
        {"AcqTab", join({{"6 0 2 +578", "(", "5 0x200000 0 Mode"}, mode, shape, {")"}}), {pixel, ")"}},
    };
    Params()["MacroRun"] = 2;
    Params()["MacroShape"] = 3;
    for (const auto& place : places) {
        SCOPED_TRACE(place.hook);
        std::vector<std::string> lines = BuildHook<RowRecorder>(*w.world, w.Ctx(), place.hook, 0).Lines(key);
        // The acquisition tab's frame header is asserted on its own.
        const auto content = std::find(lines.begin(), lines.end(), "6 0 2 +578");
        if (std::string(place.hook) == "AcqTab") lines.erase(lines.begin(), content);
        const auto block = std::find(lines.begin(), lines.end(), "6 0x40000001 2 +506");
        std::vector<std::string> outside(lines.begin(), block);
        if (block != lines.end()) {
            int depth = 0;
            auto end = block + 1;
            for (; end != lines.end(); ++end) {
                if (*end == "(") ++depth;
                if (*end == ")" && --depth == 0) break;
            }
            ASSERT_NE(end, lines.end()) << "the size block is closed";
            EXPECT_EQ(outside, place.before);
            EXPECT_EQ(std::vector<std::string>(end + 1, lines.end()), place.after);
        } else {
            EXPECT_EQ(outside, place.before);
            EXPECT_TRUE(place.after.empty());
        }
        // The lists' nodes: the mode list stores "MacroRun", the shape list "MacroShape".
        const auto recorded = BuildHook<kestrola::testing::RecordingWidger>(*w.world, w.Ctx(), place.hook, 0);
        std::vector<int32_t> combos;
        for (const auto& widget : recorded.widgets)
            if (widget.kind == VQW_KIND_COMBO) {
                ASSERT_TRUE(widget.hasNode);
                combos.push_back(static_cast<int32_t>(widget.node));
            }
        const std::string hook = place.hook;
        const std::vector<int32_t> expected = hook == "AcqTand1" ? std::vector<int32_t>{2}
                                              : hook == "AcqTand2" ? std::vector<int32_t>{3}
                                                                   : std::vector<int32_t>{2, 3};
        EXPECT_EQ(combos, expected);
    }
}

// Each frame gives the widget service its panel key, the name key of its
// title, right before it is declared.
TEST_F(TandrelTest, BothFramesGiveTheirPanelKeyBeforeTheFrame) {
    struct KeyRecorder final : kestrola::acquisition_testing::RecordedWidgets<kestrola::acquisition_testing::CommandWidget> {
        int32_t AddWidget(int32_t kind, const void* text, CVQVar*, uint32_t flags, int32_t a, int32_t,
                          const char* image, const void*) override {
            widgets.push_back({kind, text ? static_cast<const char*>(text) : "", image ? image : "",
                               static_cast<int32_t>(flags), a});
            return 0;
        }
        int32_t SetProperty(int32_t code, double a, double) override {
            if (code == VQWP_CURRENT_FRAME) keys.emplace_back(static_cast<int32_t>(a), widgets.size());
            return 0;
        }
        std::vector<std::pair<int32_t, size_t>> keys;  // key, widgets declared before it
    };
    using kestrola::acquisition_testing::BuildHook;
    for (const auto& [hook, title] : {std::pair{"AcqTab", "Tandrel macro spot"}, {"ConfigTree", "Tandrel"}}) {
        SCOPED_TRACE(hook);
        const KeyRecorder r = BuildHook<KeyRecorder>(*w.world, w.Ctx(), hook,
                                                     std::string(hook) == "ConfigTree" ? static_cast<int32_t>(GetHash("VQTandrel")) : 0);
        const std::vector<std::pair<int32_t, size_t>> expected = {{static_cast<int32_t>(GetHash(title)), 0}};
        EXPECT_EQ(r.keys, expected);
        ASSERT_FALSE(r.widgets.empty());
        EXPECT_EQ(r.widgets[0].text, title);
    }
}

// The size block: "SizeY" is off for the shapes whose height follows the
// width, and the scale rows of the current objective stand only in the
// service view; a skin without the acquisition tab's panels gets none.
TEST_F(TandrelTest, TheSizeRowsFollowTheShapeAndTheServiceView) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    const int32_t key = static_cast<int32_t>(GetHash("VQTandrel"));
    const auto sizeBlock = [&](const char* hook) {
        const auto lines = BuildHook<RowRecorder>(*w.world, w.Ctx(), hook, 0).Lines(key);
        const auto first = std::find(lines.begin(), lines.end(), "6 0x40000001 2 +506");
        return std::vector<std::string>(first, lines.end());
    };
    const std::vector<std::string> sizeX = {
        "6 0x40000001 2 +506", "(", "5 0 0 SizeX", "6 0x40000001 100 +523", "(",
        "8 0x8000000 5", "size 6", "16 0x8000001 0", ")"};
    const struct {
        int32_t shape;
        const char* off;  // the flags of the SizeY label, edit and slider
        const char* edit;
        const char* slider;
    } shapes[] = {{0, "0", "0x8000000", "0x8000001"},
                  {1, "0", "0x8000000", "0x8000001"},
                  {2, "0x100", "0x8000100", "0x8000101"},
                  {3, "0x100", "0x8000100", "0x8000101"}};
    for (const auto& c : shapes) {
        for (const int32_t view : {0, 2}) {
            for (const char* hook : {"AcqTand2", "AcqTab"}) {
                SCOPED_TRACE(std::string(hook) + " shape " + std::to_string(c.shape) + " view " +
                             std::to_string(view));
                Params()["MacroShape"] = c.shape;
                w.Data()["Info"]["Modules"] = view;
                std::vector<std::string> expected = sizeX;
                for (const std::string& line :
                     {std::string("5 ") + c.off + " 0 SizeY", std::string("6 0x40000001 100 +525"),
                      std::string("("), std::string("8 ") + c.edit + " 5", std::string("size 6"),
                      std::string("16 ") + c.slider + " 0", std::string(")")})
                    expected.push_back(line);
                if (view) {
                    for (const char* axis : {"X +530", "Y +531"}) {
                        const std::string a(axis);
                        for (const std::string& line :
                             {"5 0 0 Scale " + a.substr(0, 1), "6 0x40000001 100 " + a.substr(2),
                              std::string("("), std::string("8 0x8000000 5"), std::string("size 5"),
                              std::string("16 0x8000001 0"), std::string(")")})
                            expected.push_back(line);
                    }
                }
                expected.push_back(")");
                const auto block = sizeBlock(hook);
                ASSERT_GE(block.size(), expected.size());
                EXPECT_EQ(std::vector<std::string>(block.begin(), block.begin() + expected.size()),
                          expected);
            }
        }
    }
    EXPECT_DOUBLE_EQ(Params()["MacroX"].Get(0.0), 10.0);
    EXPECT_DOUBLE_EQ(Device()["MacroScale"][0][1].Get(0.0), 34.0);
    const CVQVar custom = w.Config()["Setup"]["Custom"];
    custom["Skin"] = 1;
    custom["SkinMode"][1] = 0x40000;
    EXPECT_TRUE(BuildHook<RowRecorder>(*w.world, w.Ctx(), "AcqTab", 0).Lines(key).empty());
}

}  // namespace

namespace {

// Every spot control of the acquisition tab redraws through RunSpot under
// its command key; the map-pixel box only stores its bit. The size slider
// moved redraws the spot at the new size.
TEST_F(TandrelTest, TheSpotControlsRedrawThroughRunSpotAndTheMapPixelBoxOnlyStores) {
    const int32_t key = static_cast<int32_t>(GetHash("VQTandrel"));
    const int32_t runSpot = static_cast<int32_t>(
        static_cast<uint32_t>(GetHash("&CVQStage::RunSpot,GetParam_(),GetParam_()")) + static_cast<uint32_t>(key));
    w.Data()["Info"]["Modules"] = 2;
    using kestrola::acquisition_testing::BuildHook;
    const auto panel = BuildHook<kestrola::testing::RecordingWidger>(*w.world, w.Ctx(), "AcqTab", 0);
    int32_t controls = 0;
    const kestrola::testing::RecordingWidger::Widget* slider = nullptr;
    VQCommandProc redraw = nullptr;
    for (const auto& widget : panel.widgets) {
        if (widget.kind == VQW_KIND_COMBO || widget.kind == VQW_KIND_EDIT || widget.kind == VQW_KIND_SLIDER) {
            ++controls;
            EXPECT_TRUE(widget.bound);
            EXPECT_NE(widget.method, nullptr);
            if (!redraw) redraw = widget.method;
            EXPECT_EQ(widget.method, redraw) << "one command for all";
            EXPECT_EQ(widget.key, runSpot);
            if (widget.kind == VQW_KIND_SLIDER && !slider) slider = &widget;
        }
        if (widget.kind == VQW_KIND_CHECK) {
            EXPECT_EQ(widget.text, "Set to map pixel on start of XY map");
            EXPECT_TRUE(widget.bound);
            EXPECT_EQ(widget.method, nullptr);
            EXPECT_EQ(widget.key, key);
        }
    }
    EXPECT_EQ(controls, 2 + 4 * 2) << "mode, shape, and edit and slider of SizeX, SizeY, Scale X, Scale Y";
    ASSERT_NE(slider, nullptr);
    Params()["MacroRun"] = 1;
    Params()["MacroY"] = 0.6;
    Params()["MacroX"] = 1.0;  // where the slider left it
    card.reset();
    EXPECT_EQ(slider->method(slider->object, slider->p1, slider->p2, w.Ctx()), 0);
    const std::vector<std::string> calls = card.After("stop_execution");
    ASSERT_EQ(calls.size(), 3u + 257 + 3);
    EXPECT_EQ(calls[calls.size() - 4], "jump_abs(1202,721)");
}

// The mirror's configuration page: speed, the three axis flags and the
// KESTO support on the X motor's record.
TEST_F(TandrelTest, TheConfigurationPageDeclaresSpeedFlagsAndKestoSupport) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    const int32_t key = static_cast<int32_t>(GetHash("VQTandrel"));
    Device()["MacroSpeed"].Remove(1);
    const auto lines = BuildHook<RowRecorder>(*w.world, w.Ctx(), "ConfigTree", key).Lines(key);
    const auto first = std::find(lines.begin(), lines.end(), "6 0x40000001 100 +595");
    ASSERT_NE(first, lines.end()) << ::testing::PrintToString(lines);
    const std::vector<std::string> expected = {
        "6 0x40000001 100 +595", "(", "5 0 0 Speed", "8 0x8000000 4", ")",
        "6 0x40000001 100 +599", "(", "9 0 2 Invert X   ", "9 0 4 Invert Y   ", "9 0 1 Swap axes   ", ")",
        "9 0 1 Support KESTO", ")"};
    EXPECT_EQ(std::vector<std::string>(first, lines.end()), expected);
    EXPECT_EQ(static_cast<int32_t>(Device()["MacroSpeed"]), 1000);
    w.Config()["Hardware"]["Motors"]["X"][key]["SuppMode"] = 11;
    const auto recorded = BuildHook<kestrola::testing::RecordingWidger>(*w.world, w.Ctx(), "ConfigTree", key);
    const auto* kesto = recorded.Find(VQW_KIND_CHECK, "Support KESTO");
    ASSERT_NE(kesto, nullptr);
    ASSERT_TRUE(kesto->hasNode);
    EXPECT_EQ(static_cast<int32_t>(kesto->node), 11) << "the X motor's record of the module";
}

// The configuration frame's fold button takes the skin's side: 0x80005 where
// the skin puts expanders on the left, 0x80004 elsewhere.
TEST_F(TandrelTest, TheConfigurationFramesFoldButtonFollowsTheSkin) {
    using kestrola::acquisition_testing::FoldButtonsFollowingTheSkin;
    EXPECT_EQ(FoldButtonsFollowingTheSkin(*w.world, w.Ctx(), "ConfigTree",
                                          static_cast<int32_t>(GetHash("VQTandrel"))),
              1);
}

}  // namespace
