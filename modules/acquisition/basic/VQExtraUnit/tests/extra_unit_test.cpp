// VQExtraUnit in the assembled program with the VQQuintar stand-in: the
// background pass that keeps the lent motors' records in step, the
// reflector reading, the polariser page's command and the detachment.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/acquisition/testing/stage_world.h"
#include "modules/acquisition/testing/widget_recorder.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

using kestrola::acquisition_testing::BuildHook;
using kestrola::acquisition_testing::LinkModules;
using kestrola::acquisition_testing::Press;
using kestrola::acquisition_testing::StageWorld;

namespace {

// Runs VQExtraUnit inside a whole program: settings are written, the module is loaded, and Pass()
// calls the Background hook. A lent motor has two records, one at index 0 and one under
// VQQuintar's hash; the tests change one and look for the change in the other. After the first
// pass, copying also needs the request made by FullPasses(), so the tests that edit records call
// it. UseZelt() turns a test to the second spectrometer, where Filter is not lent. The state sits
// in the fixture's w, which GoogleTest builds anew for each test.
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
            // Five choices make a cut or a renaming visible: after a pass Laser has three left,
            // and RamanPol still shows RamanPol3 and RamanPol4 behind three new names.
            for (int32_t i = 0; i < 5; ++i) {
                q["Names"][i] = (std::string(motor) + std::to_string(i)).c_str();
                q["Values"][i] = i;
                q["Steps"][i] = i;
            }
        }
        // ReadDiode is not in kMotors and gets only a mode, the switch behind bit 0 of the
        // reflector's mode.
        Quintar("ReadDiode")["Mode"] = 0;
    }
    CVQVar Motors() { return w.Config()["Hardware"]["Motors"]; }
    CVQVar Selected(const char* motor) { return Motors()[motor][0]; }
    CVQVar Quintar(const char* motor) { return Motors()[motor][static_cast<int32_t>(GetHash("VQQuintar"))]; }
    CVQVar Reflector() { return w.Record("Reflector", "VQExtraUnit"); }
    void Pass() { w.world->Root().Host().CallHooks("Background", 0, 0, w.Ctx(), 0, 0, 0); }
    void FullPasses() { w.Data()["Info"]["Modules"] = 1; }
    // Names the second spectrometer by its hash in the Instrument motor's VQSim record. It works
    // before Load, as in the polariser test, and after it, as in the reflector test.
    void UseZelt() {
        const int32_t zelt = static_cast<int32_t>(GetHash("VQVessarZelt"));
        w.Config()["Hardware"]["Devices"]["VQVessarZelt"]["Mode"] = 0;
        Motors()["Instrument"]["VQSim"]["Values"][0] = static_cast<double>(zelt);
    }
    StageWorld w;
};

TEST_F(ExtraUnitTest, AFirstPassLendsEveryMotorToTheInstrument) {
    w.Load("VQExtraUnit");
    // The Reflector record is there after Load alone, while the motors are checked after a pass.
    EXPECT_EQ(static_cast<int32_t>(Reflector()["Mode"]), 0x2000000);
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
    // The bit of value 4 is set while FilterV's mode is 0, as the fixture wrote it.
    EXPECT_EQ(static_cast<int32_t>(Selected("Filter")["Mode"]) & 4, 4) << "FilterV in use";
    EXPECT_FALSE(w.Config()["Temp"][static_cast<int32_t>(GetHash("VQExtraUnit"))].Exists())
        << "nothing of the copy's building stays";
}

TEST_F(ExtraUnitTest, AnEditOnEitherSideIsCopiedOnceToTheOther) {
    w.Load("VQExtraUnit");
    Pass();
    FullPasses();
    Selected("Filter")["Names"][0] = "Notch";
    Pass();
    EXPECT_STREQ(Quintar("Filter")["Names"][0].GetString().c_str(), "Notch");
    // A write would change the stamp, so an equal stamp after another pass shows that nothing was
    // written, not merely that the text is the same.
    const int32_t quintarStamp = Quintar("Filter").GetStamp();
    Pass();
    EXPECT_EQ(Quintar("Filter").GetStamp(), quintarStamp) << "not copied again";

    Quintar("VideoF")["Names"][1] = "Dim";
    Pass();
    EXPECT_STREQ(Selected("VideoF")["Names"][1].GetString().c_str(), "Dim");
    const int32_t selectedStamp = Selected("VideoF").GetStamp();
    Pass();
    EXPECT_EQ(Selected("VideoF").GetStamp(), selectedStamp);

    // With the request withdrawn the edit has to wait, but it must still be found by the first
    // pass after the request returns.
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
    // Both switches start at 0, so the first row changes them and the second puts them back. A
    // FilterV mode of 1 clears the bit of value 4 in both Filter records; a ReadDiode mode of 1
    // sets bit 0 of the reflector.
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
    // A different value tells a kept position from a fresh reading, which would give 99.
    w.Par()["Params"]["VQQuintar"]["Diode"] = 99;
    w.Read("Reflector");
    EXPECT_EQ(w.Steps("Reflector", "VQExtraUnit"), 1234) << "kept with the second spectrometer";
}

TEST_F(ExtraUnitTest, WithTheSecondSpectrometerOnlyItsPolariserIsMarked) {
    UseZelt();
    Selected("Pol3")["Mode"] = 1;
    w.Load("VQExtraUnit");
    Pass();
    // Loading and one pass add 0x880 and keep the 1 written above; pressing "OK" further down
    // clears that 1.
    EXPECT_EQ(static_cast<int32_t>(Selected("Pol3")["Mode"]), 0x881);
    EXPECT_EQ(static_cast<int32_t>(Reflector()["Mode"]) & 1, 1);
    EXPECT_FALSE(Selected("Filter")["Interf"].Exists());

    // Its page: "OK" sizes the choices of "Filter" and "Pol3" and links them.
    const struct {
        // A list of 20 is cut to 16 and one of 3 grows to 16; requests for 0 and 100 are held to 1
        // and 40.
        int32_t number, before, after;
    } rows[] = {{16, 20, 16}, {16, 3, 16}, {0, 5, 1}, {100, 5, 40}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.number);
        for (const char* motor : {"Filter", "Pol3"}) {
            // Emptied first because the previous row left its own count: writing 3 choices over 16
            // would leave 16.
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
            EXPECT_EQ(Selected(motor)["Names"].GetSize(), row.after);
            EXPECT_EQ(Selected(motor)["Steps"].GetSize(), row.after);
        }
        // Only a list that grew ends in an added choice: from 3 to 16, index 15 is a new "A" and
        // index 0 is still the old "F".
        if (row.before < row.after) {
            EXPECT_STREQ(Selected("Pol3")["Names"][row.after - 1].GetString().c_str(), "A");
            EXPECT_STREQ(Selected("Pol3")["Names"][0].GetString().c_str(), "F");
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

TEST_F(ExtraUnitTest, DetachingRemovesTheTwelveRecords) {
    w.Load("VQExtraUnit");
    Pass();
    // The call with Mode 1 shows that AttachModule as such removes nothing; Mode 0 does.
    CVQParList keep("Mode", CVQPar(1));
    w.Call("VQExtraUnit", "AttachModule", &keep);
    EXPECT_TRUE(Reflector().Exists());
    CVQParList detach("Mode", CVQPar(0));
    w.Call("VQExtraUnit", "AttachModule", &detach);
    EXPECT_FALSE(Reflector().Exists());
    // The eleven motors and Reflector make the twelve. The fixture gave each motor two records, so
    // a size of 1 means one has gone.
    for (const char* motor : kMotors) EXPECT_EQ(Motors()[motor].GetSize(), 1) << motor << ": VQQuintar's own stays";
}

}  // namespace
