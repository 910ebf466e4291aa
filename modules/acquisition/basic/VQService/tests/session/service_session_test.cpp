// The staged program with VQService as a service engineer meets it: a copy
// of the install tree with the stand-in sequencer beside the modules, an
// instrument configured in the scratch home (written by the program's own
// configuration-file service), the configuration tab reached through the
// main menu of a super user, the service code typed into the menu, and the
// CCD image of the stand-in's detector.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/assembly/testing/module_test_world.h"
#include "app/program/tests/user_session_support.h"
#include "hardware/testing/marz/marz_persona.h"
#include "modules/acquisition/testing/session/instrument_drivers.h"
#include "platform/os/secret_hash.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_motor_codes.h"

namespace fs = std::filesystem;
using kestrola::testing::ShownWindow;
using kestrola::testing::Tab;
using kestrola::testing::TextIs;

namespace {

int32_t Key(const char* name) {
    return static_cast<int32_t>(GetHash(name));
}

// The instrument of the session: a Vessar with three gratings, a slit motor
// with two positions and the stand-in sequencer as the CCD detector; and the
// service module's access codes as hashes.
// With `stage`, the XY stage selector of the service module shows only the
// Märzhäuser stage and has it chosen, as its Devices page leaves it.
void WriteConfiguration(CVQStatus* ctx, bool stage) {
    const CVQVar cfg = *ctx->m_pConfigVars, motors = cfg["Hardware"]["Motors"];
    cfg["Hardware"]["RunMode"] = 1;
    const CVQVar instrument = motors["Instrument"]["VQFix"];
    instrument["Mode"] = VQMM_SIMULATED;
    instrument["Values"][0] = static_cast<double>(Key("VQVessar"));
    instrument["Steps"][0] = 0;
    const CVQVar device = cfg["Hardware"]["Devices"][Key("VQVessar")];
    device["CommonMode"] = 0x100;
    device["Focal"][0] = 812.5;
    const CVQVar grating = motors["Grating"]["VQFix"];
    grating["Mode"] = VQMM_SIMULATED;
    const char* names[] = {"1800 gr/mm", "2400 gr/mm", "600 gr/mm"};
    const double grooves[] = {1800, 2400, 600};
    for (int32_t i = 0; i < 3; ++i) {
        grating["Names"][i] = names[i];
        grating["Values"][i] = grooves[i];
        grating["Steps"][i] = i;
    }
    const CVQVar slit = motors["Slit"]["VQFix"];
    slit["Mode"] = VQMM_SIMULATED;  // also: listed on the configuration page
    slit["Name"] = "Entrance slit";
    slit["Speed"] = 1500;
    slit["Names"][0] = "Narrow";
    slit["Names"][1] = "Wide";
    slit["Values"][0] = 50.0;
    slit["Values"][1] = 200.0;
    const CVQVar detector = motors["Detector"]["VQFix"];
    detector["Mode"] = VQMM_SIMULATED | 0x2000;
    detector["Name"] = "Detector";
    detector["Names"][0] = "Stand-in CCD";
    detector["Modules"][0] = "VQAcquisition";
    detector["Values"][0] = static_cast<double>(Key("VQAcquisition"));
    detector["Steps"][0] = 0;
    if (stage) {
        const CVQVar xy = motors["StageXY"][Key("VQService")];
        xy["Ver"] = 2;
        xy["Skip"] = -2;
        cfg["Common"]["MotorPos"]["StageXY"][Key("VQService")] = 0;
    }
}

class ServiceSession : public kestrola::testing::UserSessionFixture {
protected:
    void SetUp() override {
        StartDisplay("kestrola-service", 540);
        tree = MirrorStageWithStandIn(fs::path(KESTROLA_ACQUISITION_STAND_IN_TREE) /
                                      "MODULES/ACQUISITION/BASIC/VQAcquisition.so");
        const fs::path acquisition = scratch / "home/data/kestrola/PARAMETERS/ACQUISITION";
        fs::create_directories(acquisition);
        // The program's own writer makes the configuration file.
        const fs::path folder = scratch / "writer";
        kestrola::testing::PrepareModuleFolders(folder);
        {
            auto world = kestrola::testing::MakeModuleWorld(folder, folder);
            WriteConfiguration(world->Gui(), withStage);
            const std::u16string file =
                kestrola::os::utf8ToUtf16((acquisition / "VQConfig.ini").string());
            world->Root().RootCall(VQR_CONFIG_FILES, world->Gui(), 5, 0, nullptr,
                                   const_cast<char16_t*>(file.c_str()), nullptr, nullptr);
            // The remote-service load code among the settings, as its hash.
            const CVQVar setup = (*world->Gui()->m_pConfigVars)["Setup"];
            setup[static_cast<int32_t>(GetHash("VQService"))]["AccessCodes"][3] =
                kestrola::os::hashSecret(std::string_view("remote-load"),
                                         kestrola::os::SecretCost::Least)
                    .c_str();
            fs::create_directories(scratch / "home/data/kestrola/PARAMETERS/COMMON");
            const std::u16string settings = kestrola::os::utf8ToUtf16(
                (scratch / "home/data/kestrola/PARAMETERS/COMMON/VQSetup.ini").string());
            setup.m_pTree->TreeCall(&setup, VQT_WRITE_INI, const_cast<char16_t*>(settings.c_str()),
                                    nullptr, nullptr);
            kestrola::testing::EndModuleWorld(world, folder);
        }
        ASSERT_TRUE(fs::exists(acquisition / "VQConfig.ini"));
    }
    fs::path tree;
    bool withStage = false;
};

class ServiceStageSession : public ServiceSession {
protected:
    ServiceStageSession() { withStage = true; }
};

TEST_F(ServiceSession, TheConfigurationTabAndTheCCDImageAreReachable) {
    StartProgramFrom(tree / "Kestrola", {"/SuperUser"}, "program.log");
    ASSERT_TRUE(WaitFor([&] { return MainShown().has_value(); }, 90)) << Log("program.log");
    ASSERT_TRUE(ResizeMainWindow(1260, 900));
    WaitForWindow(TextIs("PMT scan"), "of the stand-in's status bar button", 60);

    // The main menu (right click on the window's frame) of a super user turns
    // the configuration mode on: the configuration tab comes.
    ClickAt(620, 700, 3);
    Click(WaitForWindow(TextIs("Configuration"), "of the main menu's entry"));
    Click(WaitForWindow(Tab("Config"), "of the configuration tab"));
    const ShownWindow instrument = WaitForWindow(TextIs("Instrument"), "of the instrument menu");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Shot("service_config_menu_level0");
    // At level 0 the menu does not open.
    Click(instrument);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_FALSE(Find(TextIs("Save current config")).has_value()) << "the greyed menu opened";
    Key("Escape");

    // The remote-service load code, typed into the masked field.
    const ShownWindow label = WaitForWindow(TextIs("Password"), "of the password label");
    const auto field = Find([&](const ShownWindow& w) {
        return w.kind == "edit" && w.x > label.x + label.width - 2 && std::abs(w.y - label.y) < 8;
    });
    ASSERT_TRUE(field.has_value()) << Probe("windows");
    Click(*field);
    Type("Remote-Load");
    Key("Return");
    std::this_thread::sleep_for(std::chrono::seconds(1));

    // The fixture's values on the pages.
    Unfold("Gratings");
    WaitForWindow(TextIs("812.5"), "of the first grating's focal length");
    WaitForWindow(TextIs("2400 gr/mm"), "of the second grating's name");
    Unfold("Controlled motors");
    Unfold("Entrance slit");
    WaitForWindow(TextIs("Wide"), "of the slit's second position");
    Unfold("Devices");
    WaitForWindow(TextIs("Stand-in CCD"), "of the detector selector's entry");
    Shot("service_config_menu_level3");

    // "Save current config" writes the file, after the program's question.
    const fs::path saved = scratch / "home/data/kestrola/PARAMETERS/ACQUISITION/VQConfig.ini";
    const auto before = fs::last_write_time(saved);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    Click(WaitForWindow(TextIs("Instrument"), "of the instrument menu"));
    Click(WaitForWindow(TextIs("Save current config"), "of the save entry"));
    Click(WaitForWindow(TextIs("Yes"), "of the question's Yes button"));
    EXPECT_TRUE(WaitFor([&] { return fs::last_write_time(saved) != before; }, 30)) << "not saved";
    EXPECT_EQ(Output("grep -ci remote-load '" + saved.string() + "'"), "0\n");

    // The CCD image of the stand-in's detector with its zones.
    Click(WaitForWindow(Tab("CCD Image"), "of the CCD image tab", 60));
    Click(WaitForWindow(TextIs("Start"), "of the start button"));
    std::this_thread::sleep_for(std::chrono::seconds(4));
    Shot("service_ccd_image");
    Click(WaitForWindow(kestrola::testing::TipHas("Stop all processes"), "of the stop button"));

    // The dark offset's menu button opens its menu, whose entry takes the
    // image's current minimum over as the dark offset.
    const auto editBeside = [&](const std::string& caption) {
        const ShownWindow shown = WaitForWindow(TextIs(caption), "of the label " + caption);
        return [shown](const ShownWindow& w) {
            return w.kind == "edit" && w.x > shown.x + shown.width - 2 &&
                   std::abs(w.CentreY() - shown.CentreY()) < 6;
        };
    };
    const ShownWindow minimum = WaitForWindow(editBeside("Curr Min"), "of the current minimum");
    const ShownWindow dark = WaitForWindow(editBeside("Dark offset"), "of the dark offset");
    ASSERT_NE(minimum.text, dark.text) << "the image's minimum is the dark offset already";
    Click(WaitForWindow(TextIs("Dark offset"), "of the dark offset's menu button"));
    Click(WaitForWindow(TextIs("Use current minimum"), "of the menu's entry"));
    const auto darkIsMinimum = editBeside("Dark offset");
    WaitForWindow([&](const ShownWindow& w) { return darkIsMinimum(w) && w.text == minimum.text; },
                  "of the dark offset holding the minimum " + minimum.text);
}

// The stand-in's stage buttons reach the XY stage that the service module's
// selector chose: the selector's records take the stage axes over and hand
// them to that stage.
TEST_F(ServiceStageSession, TheStageButtonsMoveTheStageTheSelectorChose) {
    kestrola::hw::testing::MarzPersona tango(kestrola::hw::testing::MarzPersona::Kind::tango,
                                             kestrola::os::currentClock());
    kestrola::acquisition_testing::KeepInstrumentDrivers(tree, "VQVessar");
    environment.push_back("KESTROLA_STAND_IN_MARZ_PORT=" + tango.devicePath());
    StartProgramFrom(tree / "Kestrola", {}, "program.log");
    ASSERT_TRUE(WaitFor([&] { return MainShown().has_value(); }, 90)) << Log("program.log");
    ASSERT_TRUE(ResizeMainWindow(1260, 880));
    Click(WaitForWindow(Tab("Acq"), "of the acquisition tab"));
    const auto step = WaitForWindow(TextIs("Stage X +100"), "of the stand-in's stage buttons");
    if (HasFailure()) return;
    Click(step);
    EXPECT_TRUE(tango.waitForCommand("moa 100.00 0.00", 30000)) << "the controller got no move\n"
                                                                << Log("program.log");
    Shot("service_stage_buttons");
}

}  // namespace
