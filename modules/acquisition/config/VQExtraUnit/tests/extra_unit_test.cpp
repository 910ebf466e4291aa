// VQExtraUnit in the assembled program with the VQQuintar stand-in: the
// background pass that keeps the lent motors' records in step, the
// reflector reading, the polariser page's command and the detachment.

#include <cmath>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/assembly/testing/recording_widger.h"
#include "modules/acquisition/testing/stage_world.h"
#include "modules/acquisition/testing/widget_recorder.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

using kestrola::acquisition_testing::BuildHook;
using kestrola::acquisition_testing::LinkModules;
using kestrola::acquisition_testing::Press;
using kestrola::acquisition_testing::StageWorld;

namespace {

constexpr const char* kMotors[] = {"Laser",        "LaserPol",      "Filter",        "FilterV",
                                   "RamanPol",     "Trino",         "LaserShutter",  "LaserShutter1",
                                   "LaserShutter2", "LaserShutter3", "VideoF"};

class ExtraUnitTest : public ::testing::Test {
protected:
    ExtraUnitTest() : w("extra-unit") {
        LinkModules(std::filesystem::path(KESTROLA_DEVICE_PEERS_TREE) / "MODULES/ACQUISITION/BASIC",
                    w.folder / "tree" / "MODULES/ACQUISITION/BASIC");
        for (const char* motor : kMotors) {
            // The instrument's own record comes first: it is the one selected.
            Selected(motor)["Name"] = (std::string("own ") + motor).c_str();
            const CVQVar q = Quintar(motor);
            q["ID"] = motor;
            q["Name"] = motor;
            q["Mode"] = 0;
            for (int32_t i = 0; i < 5; ++i) {
                q["Names"][i] = (std::string(motor) + std::to_string(i)).c_str();
                q["Values"][i] = i;
                q["Steps"][i] = i;
            }
        }
        Quintar("ReadDiode")["Mode"] = 0;
    }
    CVQVar Motors() { return w.Config()["Hardware"]["Motors"]; }
    CVQVar Selected(const char* motor) { return Motors()[motor][0]; }
    CVQVar Quintar(const char* motor) { return Motors()[motor][static_cast<int32_t>(GetHash("VQQuintar"))]; }
    CVQVar Reflector() { return w.Record("Reflector", "VQExtraUnit"); }
    // On a worker, as the background worker runs it: its moves wait for the motors.
    void Pass() {
        std::thread([&] { w.world->Root().Host().CallHooks("Background", 0, 0, w.Ctx(), 0, 0, 0); }).join();
    }
    void FullPasses() { w.Data()["Info"]["Modules"] = 1; }
    void UseZelt() {
        const int32_t zelt = static_cast<int32_t>(GetHash("VQVessarZelt"));
        w.Config()["Hardware"]["Devices"]["VQVessarZelt"]["Mode"] = 0;
        Motors()["Instrument"]["VQSim"]["Values"][0] = static_cast<double>(zelt);
    }
    StageWorld w;
};

TEST_F(ExtraUnitTest, AFirstPassLendsEveryMotorToTheInstrument) {
    w.Load("VQExtraUnit");
    EXPECT_EQ(static_cast<int32_t>(Reflector()["Mode"]), 0x2000000);
    EXPECT_EQ(Reflector()["Port"].Get(0.0), 6.0);
    Pass();
    const int32_t quintar = static_cast<int32_t>(GetHash("VQQuintar"));
    for (const char* motor : kMotors) {
        SCOPED_TRACE(motor);
        EXPECT_EQ(static_cast<int32_t>(Selected(motor)["Interf"]), quintar);
        EXPECT_EQ(static_cast<int32_t>(Selected(motor)["InterfModules"][quintar]), quintar);
    }
    EXPECT_EQ(Selected("Laser")["Names"].GetSize(), 3) << "three lasers";
    EXPECT_EQ(Selected("Laser")["Steps"].GetSize(), 3);
    EXPECT_STREQ(Selected("RamanPol")["Name"].GetString().c_str(), "Visialization");
    EXPECT_EQ(w.Texts(Selected("RamanPol")["Names"]),
              (std::vector<std::string>{"Video", "Raman", "Video/Raman", "RamanPol3", "RamanPol4"}));
    EXPECT_STREQ(Selected("Trino")["Name"].GetString().c_str(), "ExtraShutter");
    EXPECT_STREQ(Selected("LaserShutter")["Doubler"].GetString().c_str(), "Trino");
    EXPECT_EQ(static_cast<int32_t>(Selected("Filter")["Mode"]) & 4, 4) << "FilterV in use";
    EXPECT_FALSE(w.Config()["Temp"][static_cast<int32_t>(GetHash("VQExtraUnit"))].Exists())
        << "nothing of the copy's building stays";
}

// A motor VQQuintar keeps no record of is not lent: the instrument's own
// record stays whole, and so does it on later passes.
TEST_F(ExtraUnitTest, AMotorWithoutAVQQuintarRecordKeepsTheInstrumentsOwn) {
    for (const char* missing : {"Laser", "VideoF"}) Quintar(missing).Remove(1);
    Selected("Laser")["Names"][0] = "own laser";
    Selected("Laser")["Values"][0] = 633.0;
    w.Load("VQExtraUnit");
    Pass();
    FullPasses();
    Pass();
    for (const char* motor : {"Laser", "VideoF"}) {
        SCOPED_TRACE(motor);
        EXPECT_STREQ(Selected(motor)["Name"].GetString().c_str(), (std::string("own ") + motor).c_str());
        EXPECT_FALSE(Selected(motor)["Interf"].Exists());
        EXPECT_FALSE(Quintar(motor).Exists()) << "nothing written on VQQuintar's side either";
    }
    EXPECT_STREQ(Selected("Laser")["Names"][0].GetString().c_str(), "own laser");
    EXPECT_EQ(Selected("Laser")["Values"][0].Get(0.0), 633.0);
    const int32_t quintar = static_cast<int32_t>(GetHash("VQQuintar"));
    EXPECT_EQ(static_cast<int32_t>(Selected("Filter")["Interf"]), quintar) << "the others are lent";
}

// A motor the instrument has no record of: its selected record resolves to
// the first record there is, VQQuintar's own. Copying that over itself would
// cut VQQuintar's laser table to three lasers and rename its choices, so
// nothing is lent, and VQQuintar's record stays whole through later passes.
TEST_F(ExtraUnitTest, AMotorWhoseOnlyRecordIsVQQuintarsOwnKeepsItWhole) {
    for (const char* motor : {"Laser", "RamanPol", "Trino"}) Selected(motor).Remove(1);
    ASSERT_EQ(Motors()["Laser"][0].GetID(), static_cast<int32_t>(GetHash("VQQuintar")));
    w.Load("VQExtraUnit");
    Pass();
    FullPasses();
    Quintar("Laser")["Names"][1] = "edited by VQQuintar";
    Pass();
    for (const char* motor : {"Laser", "RamanPol", "Trino"}) {
        SCOPED_TRACE(motor);
        EXPECT_STREQ(Quintar(motor)["Name"].GetString().c_str(), motor);
        EXPECT_EQ(Quintar(motor)["Names"].GetSize(), 5);
        EXPECT_FALSE(Quintar(motor)["Interf"].Exists());
    }
    EXPECT_EQ(w.Texts(Quintar("RamanPol")["Names"]),
              (std::vector<std::string>{"RamanPol0", "RamanPol1", "RamanPol2", "RamanPol3",
                                        "RamanPol4"}));
    EXPECT_STREQ(Quintar("Laser")["Names"][1].GetString().c_str(), "edited by VQQuintar");
    const int32_t quintar = static_cast<int32_t>(GetHash("VQQuintar"));
    EXPECT_EQ(static_cast<int32_t>(Selected("Filter")["Interf"]), quintar) << "the others are lent";
}

// A configuration saved with the lent records: the instrument's side holds,
// and its records are copied over VQQuintar's, not the other way.
TEST_F(ExtraUnitTest, ASavedConfigurationWithLentRecordsIsCopiedToVQQuintar) {
    const int32_t quintar = static_cast<int32_t>(GetHash("VQQuintar"));
    for (const char* motor : kMotors) {
        Selected(motor)["Interf"] = quintar;
        Selected(motor)["Names"][0] = (std::string("saved ") + motor).c_str();
    }
    w.Load("VQExtraUnit");
    Pass();
    for (const char* motor : kMotors) {
        SCOPED_TRACE(motor);
        EXPECT_EQ(w.Texts(Quintar(motor)["Names"]), std::vector<std::string>{std::string("saved ") + motor});
        EXPECT_STREQ(Selected(motor)["Names"][0].GetString().c_str(), (std::string("saved ") + motor).c_str());
        EXPECT_STREQ(Quintar(motor)["ID"].GetString().c_str(), "") << "the selected record has none";
    }
    EXPECT_TRUE(Quintar("Filter").Exists());
}

// Every full pass asks for VQQuintar, so a VQQuintar released meanwhile (a
// hidden choice of a module selector) is loaded again and moves the lent
// motors; one that stays loaded is not called again.
TEST_F(ExtraUnitTest, AFullPassLoadsVQQuintarAgainAfterItWasReleased) {
    const auto loaded = [&] { return VQIsModuleLoaded(&w.Root(), "VQQuintar", w.Ctx()) != 0; };
    w.Load("VQExtraUnit");
    Pass();
    ASSERT_TRUE(loaded());
    CVQParList none;
    w.Root().CallModule("VQQuintar", nullptr, &none, w.Ctx(), VQM_RELEASE);
    ASSERT_FALSE(loaded());
    FullPasses();
    Pass();
    EXPECT_TRUE(loaded());
}

// A full pass carries VQQuintar's filter position to the selected filter
// choice and clears bit 0x800000 of the lent laser shutter's mode.
TEST_F(ExtraUnitTest, AFullPassCarriesTheFilterPositionAndClearsTheShutterBit) {
    const int32_t quintar = static_cast<int32_t>(GetHash("VQQuintar"));
    w.Config()["Common"]["MotorPos"]["Filter"][quintar] = 42;
    w.Load("VQExtraUnit");
    Pass();
    FullPasses();
    // The selected record now: "Filter" selected by its first choice.
    const int32_t s = w.Config()["Hardware"]["Selectors"]["Filter"].Get(-1);
    const int32_t k = w.Config()["Common"]["MotorPos"][s][0];
    EXPECT_EQ(static_cast<int32_t>(w.Config()["Common"]["MotorPos"]["Filter"][k]), 42);
    Selected("LaserShutter")["Mode"] = 0x800000 | 0x10;
    w.Config()["Common"]["MotorPos"]["Filter"][quintar] = 43;
    Pass();
    EXPECT_EQ(static_cast<int32_t>(Selected("LaserShutter")["Mode"]) & 0x800000, 0);
    EXPECT_EQ(static_cast<int32_t>(w.Config()["Common"]["MotorPos"]["Filter"][k]), 43);
}

// Start-up writes the Reflector record afresh: its names always, its mode
// word keeping only bits 0 and 16 of a stored one, its port only when empty.
TEST_F(ExtraUnitTest, StartUpRewritesTheReflectorRecord) {
    Reflector()["ID"] = "Old";
    Reflector()["Mode"] = 0x10007 | 0x400;
    Reflector()["Port"] = 3.0;
    w.Load("VQExtraUnit");
    EXPECT_STREQ(Reflector()["ID"].GetString().c_str(), "Reflector");
    EXPECT_STREQ(Reflector()["Name"].GetString().c_str(), "Reflector");
    EXPECT_EQ(static_cast<int32_t>(Reflector()["Mode"]), 0x2010001);
    EXPECT_EQ(Reflector()["Port"].Get(0.0), 3.0);
}

TEST_F(ExtraUnitTest, AnEditOnEitherSideIsCopiedOnceToTheOther) {
    w.Load("VQExtraUnit");
    Pass();
    FullPasses();
    Selected("Filter")["Names"][0] = "Notch";
    Pass();
    EXPECT_STREQ(Quintar("Filter")["Names"][0].GetString().c_str(), "Notch");
    const int32_t quintarStamp = Quintar("Filter").GetStamp();
    Pass();
    EXPECT_EQ(Quintar("Filter").GetStamp(), quintarStamp) << "not copied again";
    // The companion the first pass gave the lent shutter is an edit like any
    // other: VQQuintar's own record has it too, and only once.
    EXPECT_STREQ(Quintar("LaserShutter")["Doubler"].GetString().c_str(), "Trino");
    const int32_t shutterStamp = Quintar("LaserShutter").GetStamp();
    Pass();
    EXPECT_EQ(Quintar("LaserShutter").GetStamp(), shutterStamp);

    Quintar("VideoF")["Names"][1] = "Dim";
    Pass();
    EXPECT_STREQ(Selected("VideoF")["Names"][1].GetString().c_str(), "Dim");
    const int32_t selectedStamp = Selected("VideoF").GetStamp();
    Pass();
    EXPECT_EQ(Selected("VideoF").GetStamp(), selectedStamp);

    w.Data()["Info"]["Modules"] = 0;
    Quintar("VideoF")["Names"][1] = "Bright";
    Pass();
    EXPECT_STREQ(Selected("VideoF")["Names"][1].GetString().c_str(), "Dim") << "full passes only on request";
    w.Data()["Info"]["Modules"] = 1;
    Pass();
    EXPECT_STREQ(Selected("VideoF")["Names"][1].GetString().c_str(), "Bright") << "the edit made meanwhile is taken up";
}

TEST_F(ExtraUnitTest, FilterAndReflectorFollowVQQuintarsSwitches) {
    w.Load("VQExtraUnit");
    Pass();
    FullPasses();
    const struct {
        int32_t filterV, readDiode;
        int32_t filterBit, reflectorBit;
    } rows[] = {{1, 1, 0, 1}, {0, 0, 4, 0}};
    for (const auto& row : rows) {
        Quintar("FilterV")["Mode"] = row.filterV;
        Quintar("ReadDiode")["Mode"] = row.readDiode;
        Pass();
        EXPECT_EQ(static_cast<int32_t>(Quintar("Filter")["Mode"]) & 4, row.filterBit);
        EXPECT_EQ(static_cast<int32_t>(Selected("Filter")["Mode"]) & 4, row.filterBit);
        EXPECT_EQ(static_cast<int32_t>(Reflector()["Mode"]) & 1, row.reflectorBit);
    }
}

TEST_F(ExtraUnitTest, TheReflectorPositionIsTheDiodeReading) {
    w.Par()["Params"]["VQQuintar"]["Diode"] = 1234;
    w.Load("VQExtraUnit");
    w.Read("Reflector");
    EXPECT_EQ(w.Steps("Reflector", "VQExtraUnit"), 1234);
    UseZelt();
    w.Par()["Params"]["VQQuintar"]["Diode"] = 99;
    w.Read("Reflector");
    EXPECT_EQ(w.Steps("Reflector", "VQExtraUnit"), 1234) << "kept with the second spectrometer";
}

TEST_F(ExtraUnitTest, WithTheSecondSpectrometerOnlyItsPolariserIsMarked) {
    UseZelt();
    Selected("Pol3")["Mode"] = 1;
    w.Load("VQExtraUnit");
    Pass();
    EXPECT_EQ(static_cast<int32_t>(Selected("Pol3")["Mode"]), 0x881);
    EXPECT_EQ(static_cast<int32_t>(Reflector()["Mode"]) & 1, 1);
    EXPECT_FALSE(Selected("Filter")["Interf"].Exists());

    // Its page: "OK" sizes the choices of "Filter" and "Pol3" and links them.
    const struct {
        int32_t number, before, after;
    } rows[] = {{16, 20, 16}, {16, 3, 16}, {0, 5, 1}, {100, 5, 40}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.number);
        for (const char* motor : {"Filter", "Pol3"}) {
            Selected(motor)["Names"].Remove(1);
            Selected(motor)["Values"].Remove(1);
            Selected(motor)["Steps"].Remove(1);
            for (int32_t i = 0; i < row.before; ++i) {
                Selected(motor)["Names"][i] = "F";
                Selected(motor)["Values"][i] = 7;
                Selected(motor)["Steps"][i] = 7;
            }
        }
        w.Par()["Params"]["VQExtraUnit"]["Number"] = row.number;
        const auto page = BuildHook(*w.world, w.Ctx(), "ExtraConfigTree", 0);
        ASSERT_NE(page.Find(VQW_KIND_BUTTON, "OK"), nullptr);
        Press(page.Find(VQW_KIND_BUTTON, "OK"), w.Ctx());
        for (const char* motor : {"Filter", "Pol3"}) {
            SCOPED_TRACE(motor);
            const CVQVar r = Selected(motor);
            EXPECT_EQ(r["Names"].GetSize(), row.after);
            EXPECT_EQ(r["Values"].GetSize(), row.after);
            EXPECT_EQ(r["Steps"].GetSize(), row.after);
            // The last entry is new ("A", 1, 1) only where the lists were shorter.
            const bool created = row.before < row.after;
            const int32_t last = row.after - 1;
            EXPECT_STREQ(r["Names"][last].GetString().c_str(), created ? "A" : "F");
            EXPECT_EQ(static_cast<int32_t>(r["Values"][last]), created ? 1 : 7);
            EXPECT_EQ(static_cast<int32_t>(r["Steps"][last]), created ? 1 : 7);
            EXPECT_STREQ(r["Names"][0].GetString().c_str(), "F");
            EXPECT_EQ(static_cast<int32_t>(r["Values"][0]), 7);
        }
    }
    EXPECT_EQ(static_cast<int32_t>(Selected("Pol3")["Mode"]), 0x880);
    EXPECT_STREQ(Selected("Filter")["Doubler"].GetString().c_str(), "Pol3");

    // The frame's expander follows the skin's side for it.
    for (const int32_t skinMode : {0, VQ_SKIN_LEFT_EXPANDERS}) {
        SCOPED_TRACE(skinMode);
        w.Config()["Setup"]["Custom"]["Skin"] = 1;
        w.Config()["Setup"]["Custom"]["SkinMode"][1] = skinMode;
        const auto page = BuildHook(*w.world, w.Ctx(), "ExtraConfigTree", 0);
        const auto* plus = page.Find(VQW_KIND_COLLAPSE, "Plus");
        ASSERT_NE(plus, nullptr);
        EXPECT_EQ(static_cast<uint32_t>(plus->flags), skinMode ? 0x80005u : 0x80004u);
    }
    EXPECT_EQ(static_cast<int32_t>(w.Data()["Widgets"]["VQExtraUnit"]["Polarization Filter"]), 0x180400);
}

// The polariser page declares its frame from the stored state word, the
// position count bound to the module's "Number" and the polariser's "Af" and
// "Bf"; with another instrument the page is VQQuintar's and writes nothing.
TEST_F(ExtraUnitTest, ThePolariserPageDeclaresItsRowsAndOtherInstrumentsGetVQQuintarsPage) {
    using kestrola::acquisition_testing::RowRecorder;
    const int32_t module = static_cast<int32_t>(GetHash("VQExtraUnit"));
    const CVQVar frame = w.Data()["Widgets"]["VQExtraUnit"]["Polarization Filter"];
    const CVQVar number = w.Par()["Params"]["VQExtraUnit"]["Number"];
    w.Load("VQExtraUnit");
    static const int32_t quintarKey = static_cast<int32_t>(GetHash("VQQuintar"));
    const VQHookProc quintarPage = [](void*, intptr_t widger, intptr_t, CVQStatus*) -> int32_t {
        reinterpret_cast<IVQWidger*>(widger)->AddWidget(VQW_KIND_LABEL, "VQQuintar's page", nullptr,
                                                        0, 0, 0, nullptr, nullptr);
        return 0;
    };
    VQRegisterHook(&w.world->Root(), "ConfigTree", quintarPage, nullptr, quintarKey, VQH_BUILDER,
                   &quintarKey, w.Ctx());
    EXPECT_EQ(BuildHook<RowRecorder>(*w.world, w.Ctx(), "ExtraConfigTree", 0).Lines(module),
              std::vector<std::string>{"5 0 0 VQQuintar's page"});
    EXPECT_FALSE(frame.Exists());
    EXPECT_FALSE(number.Exists());

    UseZelt();
    frame = 0x10010400 | 0x7;  // the frame takes over the bits 0x10010400 of it
    const auto page = BuildHook<RowRecorder>(*w.world, w.Ctx(), "ExtraConfigTree", 0);
    EXPECT_EQ(
        page.Lines(module),
        (std::vector<std::string>{
            "7 0x10198400 1 Polarization Filter", "(", "18 0x80004 0 Plus", ")", "(", "6 0 10 +88",
            "(", "5 0 0 Position Number", "8 0x8000000 4", "4 0 0 OK", "5 0 0    Cf",
            "8 0x8000000 5", "size 11", "5 0 0 Offset", "8 0x8000000 5", "size 11", ")", ")"}));
    EXPECT_EQ(static_cast<int32_t>(number), 16);
    // The edits only store into their nodes: the count, the factor and the offset.
    const CVQVar bound[] = {number, Selected("Pol3")["Af"], Selected("Pol3")["Bf"]};
    size_t next = 0;
    for (const auto& widget : page.widgets) {
        if (widget.kind != VQW_KIND_EDIT) continue;
        ASSERT_LT(next, std::size(bound));
        EXPECT_EQ(widget.method, nullptr);
        CVQVar node = widget.node;
        node = 7 + static_cast<int32_t>(next);
        EXPECT_EQ(static_cast<int32_t>(bound[next]), 7 + static_cast<int32_t>(next)) << next;
        ++next;
    }
    EXPECT_EQ(next, std::size(bound));
    EXPECT_NE(page.Find(VQW_KIND_BUTTON, "OK")->method, nullptr);
}

// "OK" with one of the two motors not configured sizes the other alone and
// makes no record for the missing one.
TEST_F(ExtraUnitTest, ThePositionCountSkipsAMotorWithoutARecord) {
    UseZelt();
    w.Load("VQExtraUnit");
    for (const char* missing : {"Pol3", "Filter"}) {
        SCOPED_TRACE(missing);
        const char* present = std::string_view(missing) == "Pol3" ? "Filter" : "Pol3";
        Motors()[missing].Remove(1);
        Selected(present)["Names"].Remove(1);
        w.Par()["Params"]["VQExtraUnit"]["Number"] = 3;
        const auto page = BuildHook(*w.world, w.Ctx(), "ExtraConfigTree", 0);
        ASSERT_NE(page.Find(VQW_KIND_BUTTON, "OK"), nullptr);
        Press(page.Find(VQW_KIND_BUTTON, "OK"), w.Ctx());
        EXPECT_FALSE(Motors()[missing].Exists());
        EXPECT_EQ(Selected(present)["Names"].GetSize(), 3);
        EXPECT_STREQ(Selected(present)["Names"][2].GetString().c_str(), "A");
        Selected(missing)["Name"] = "back";
    }
}

// The instrument's laser as a table of three, standing at `index`, and its
// three shutters simulated, one step a unit.
void SetUpLasers(StageWorld& w, int32_t index) {
    w.Config()["Hardware"]["RunMode"] = 1;
    const CVQVar laser = w.Config()["Hardware"]["Motors"]["Laser"]["VQSim"];
    for (int32_t i = 0; i < 3; ++i) {
        laser["Names"][i] = ("Laser " + std::to_string(i)).c_str();
        laser["Values"][i] = 500.0 + 100 * i;
        laser["Steps"][i] = 10 * i;
    }
    w.Config()["Common"]["MotorPos"]["Laser"]["VQSim"] = 10 * index;
    for (const char* shutter : {"LaserShutter1", "LaserShutter2", "LaserShutter3"}) {
        // The simulated record is the shutter's only one, the one selected.
        w.Config()["Hardware"]["Motors"][shutter].Remove(1);
        const CVQVar record = w.Config()["Hardware"]["Motors"][shutter]["VQSim"];
        record["Mode"] = VQMM_SIMULATED;
        record["Af"] = 1.0;
        w.Config()["Common"]["MotorPos"][shutter]["VQSim"] = 7;  // neither open nor closed
    }
}

// The step positions of the three shutters.
std::vector<int32_t> Shutters(StageWorld& w) {
    return {w.Steps("LaserShutter1", "VQSim"), w.Steps("LaserShutter2", "VQSim"), w.Steps("LaserShutter3", "VQSim")};
}

TEST_F(ExtraUnitTest, AChangedLaserOpensItsOwnShutterWhileTheLaserShutterIsOpen) {
    // With VQQuintar as instrument only the shutters are looked after.
    w.Config()["Hardware"]["Devices"]["VQQuintar"]["Mode"] = 0;
    Motors()["Instrument"]["VQSim"]["Values"][0] = static_cast<double>(static_cast<int32_t>(GetHash("VQQuintar")));
    SetUpLasers(w, 0);
    w.Config()["Common"]["MotorPos"]["LaserShutter"]["VQSim"] = 0;  // closed
    w.Load("VQExtraUnit");
    const auto shutters = [&] { return Shutters(w); };
    Pass();
    EXPECT_EQ(shutters(), (std::vector<int32_t>{7, 7, 7})) << "closed: nothing moves";
    w.Config()["Common"]["MotorPos"]["LaserShutter"]["VQSim"] = 1;
    Pass();
    EXPECT_EQ(shutters(), (std::vector<int32_t>{7, 7, 7})) << "opened: nothing moves until the laser changes";
    w.Config()["Common"]["MotorPos"]["Laser"]["VQSim"] = 20;
    Pass();
    EXPECT_EQ(shutters(), (std::vector<int32_t>{0, 0, 1}));
    w.Config()["Common"]["MotorPos"]["LaserShutter1"]["VQSim"] = 7;
    Pass();
    EXPECT_EQ(shutters()[0], 7) << "once a change";
    EXPECT_FALSE(Selected("Filter")["Interf"].Exists()) << "no motor is lent to VQQuintar itself";
}

// Positions that are no number (a damaged configuration) are read as 0: a
// laser shutter that is no number is closed, and no shutter moves.
TEST_F(ExtraUnitTest, ShutterAndLaserPositionsThatAreNoNumberMoveNothing) {
    w.Config()["Hardware"]["Devices"]["VQQuintar"]["Mode"] = 0;
    Motors()["Instrument"]["VQSim"]["Values"][0] = static_cast<double>(static_cast<int32_t>(GetHash("VQQuintar")));
    SetUpLasers(w, 0);
    w.Config()["Common"]["MotorPos"]["LaserShutter"]["VQSim"] = std::nan("");
    w.Config()["Common"]["MotorPos"]["Laser"]["VQSim"] = std::nan("");
    w.Load("VQExtraUnit");
    Pass();
    EXPECT_EQ(Shutters(w), (std::vector<int32_t>{7, 7, 7}));
}

TEST_F(ExtraUnitTest, AnInstrumentTheShuttersMovedToVQQuintarLendsNothing) {
    // The first shutter moves the instrument along with it: opening it
    // makes VQQuintar the instrument in use.
    const CVQVar instrument = Motors()["Instrument"]["VQSim"];
    instrument["Values"][1] = static_cast<double>(static_cast<int32_t>(GetHash("VQQuintar")));
    instrument["Steps"][1] = 1;
    w.Config()["Hardware"]["Devices"]["VQQuintar"]["Mode"] = 0;
    SetUpLasers(w, 0);
    const CVQVar first = Selected("LaserShutter1");
    first["Values"][0] = 0.0;
    first["Values"][1] = 1.0;
    first["Steps"][0] = 0;
    first["Steps"][1] = 1;
    first["Doubler"] = "Instrument";
    w.Config()["Common"]["MotorPos"]["LaserShutter"]["VQSim"] = 1;
    w.Load("VQExtraUnit");
    Pass();
    ASSERT_EQ(Shutters(w)[0], 1);
    ASSERT_EQ(w.Steps("Instrument", "VQSim"), 1) << "the instrument went with the shutter";
    EXPECT_FALSE(Selected("Filter")["Interf"].Exists());
    EXPECT_FALSE(Selected("Laser")["Interf"].Exists());
}

TEST_F(ExtraUnitTest, ThePolariserPageDeclaresItsRowsInOrder) {
    using kestrola::acquisition_testing::RowRecorder;
    UseZelt();
    Selected("Pol3")["Af"] = 2.5;
    Selected("Pol3")["Bf"] = -0.75;
    w.Load("VQExtraUnit");
    const int32_t key = static_cast<int32_t>(GetHash("VQExtraUnit"));
    const auto page = BuildHook<RowRecorder>(*w.world, w.Ctx(), "ExtraConfigTree", 0);
    EXPECT_EQ(page.Lines(key), (std::vector<std::string>{"7 0x188400 1 Polarization Filter",
                                                        "(",
                                                        "18 0x80004 0 Plus",
                                                        ")",
                                                        "(",
                                                        "6 0 10 +88",
                                                        "(",
                                                        "5 0 0 Position Number",
                                                        "8 0x8000000 4",
                                                        "4 0 0 OK",
                                                        "5 0 0    Cf",
                                                        "8 0x8000000 5",
                                                        "size 11",
                                                        "5 0 0 Offset",
                                                        "8 0x8000000 5",
                                                        "size 11",
                                                        ")",
                                                        ")"}));
    std::vector<double> edited;
    for (const auto& widget : page.widgets)
        if (widget.kind == VQW_KIND_EDIT) {
            EXPECT_TRUE(widget.hasNode);
            EXPECT_NE(widget.object, nullptr) << "bound to the module";
            EXPECT_EQ(widget.method, nullptr) << "storing its value only";
            edited.push_back(widget.node.Get(0.0));
        }
    EXPECT_EQ(edited, (std::vector<double>{16, 2.5, -0.75})) << "the position number starts at 16";

    // The keys the page binds: the module's own for the edits, the command's
    // for "OK", which runs with both parameters 0.
    const auto bound = BuildHook<kestrola::testing::RecordingWidger>(*w.world, w.Ctx(), "ExtraConfigTree", 0);
    const uint32_t okKey = GetHash("&CVQManager::Filter,GetParam_(),GetParam_()") + static_cast<uint32_t>(key);
    std::vector<int32_t> keys;
    for (const auto& widget : bound.widgets) {
        if (!widget.bound) continue;
        keys.push_back(widget.key);
        EXPECT_EQ(widget.p1, 0);
        EXPECT_EQ(widget.p2, 0);
    }
    EXPECT_EQ(keys, (std::vector<int32_t>{key, static_cast<int32_t>(okKey), key, key}));
}

// With another instrument the page is the instrument module's own: only
// what its "ConfigTree" builders declare, and nothing of the polariser's.
TEST_F(ExtraUnitTest, WithAnotherInstrumentThePageIsVQQuintarsOwn) {
    const auto quintarPage = [](void*, intptr_t widgerWord, intptr_t, CVQStatus* ctx) -> int32_t {
        CVQPanelWriter panel(reinterpret_cast<IVQWidger*>(widgerWord), ctx, static_cast<int32_t>(GetHash("VQQuintar")));
        panel.Label("Quintar page");
        return 0;
    };
    w.world->Root().Host().RegisterHook("ConfigTree", quintarPage, nullptr, static_cast<int32_t>(GetHash("VQQuintar")),
                                        VQH_BUILDER, nullptr);
    w.Load("VQExtraUnit");
    const auto page = BuildHook(*w.world, w.Ctx(), "ExtraConfigTree", 0);
    ASSERT_EQ(page.widgets.size(), 1u);
    EXPECT_EQ(page.widgets[0].text, "Quintar page");
    EXPECT_FALSE(w.Par()["Params"]["VQExtraUnit"]["Number"].Exists());
    EXPECT_FALSE(w.Data()["Widgets"]["VQExtraUnit"]["Polarization Filter"].Exists());
}

TEST_F(ExtraUnitTest, DetachingRemovesTheTwelveRecords) {
    w.Load("VQExtraUnit");
    Pass();
    CVQParList keep("Mode", CVQPar(1));
    w.Call("VQExtraUnit", "AttachModule", &keep);
    EXPECT_TRUE(Reflector().Exists());
    // The word passed by its address is read through it.
    int32_t attached = 0x11;
    CVQParList keepByAddress("Mode", CVQPar::ByPointer(VQ_INT, &attached));
    w.Call("VQExtraUnit", "AttachModule", &keepByAddress);
    EXPECT_TRUE(Reflector().Exists());
    EXPECT_TRUE(Selected("Filter")["Interf"].Exists());
    CVQParList detach("Mode", CVQPar(0));
    w.Call("VQExtraUnit", "AttachModule", &detach);
    EXPECT_FALSE(Reflector().Exists());
    for (const char* motor : kMotors) EXPECT_EQ(Motors()[motor].GetSize(), 1) << motor << ": VQQuintar's own stays";
}

}  // namespace
