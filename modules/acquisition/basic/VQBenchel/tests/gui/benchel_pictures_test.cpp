// VQBenchel's instrument page and its "Slits limits" page through the real
// widget system under the offscreen platform; the pictures go to "pictures"
// beside the stage.

#include "hardware/QVDeviceConfig/tests/wizard_world.h"
#include "modules/acquisition/basic/VQBenchel/benchel.h"
#include "modules/acquisition/testing/gui/acquisition_module_sheet.h"
#include "platform/ui/window.h"

namespace {

class BenchelSheet : public kestrola::acquisition_testing::AcquisitionModuleSheet {
protected:
    CVQVar Config() { return *Context(0)->m_pConfigVars; }
    CVQVar Params() { return (*Context(0)->m_pParamVars)["Params"]["VQBenchel"]; }
};

TEST_F(BenchelSheet, TheInstrumentPageShowsTheDevicesSpeedsAndSwitches) {
    Config()["Hardware"]["Devices"]["VQBenchel"]["DevConfigDBId"] = 77;
    Params()["UseCustomSpeeds"] = 1;
    Params()["FrequencyMin"] = 100.0;
    Params()["FrequencyMax"] = 1000.0;
    Params()["RampTime"] = 200.0;
    LoadAcquisitionModule("BASIC", "VQBenchel", "InstrGratings", "Spectrometer");
    Shoot("benchel_instrgratings_page.png", 640, 300);
    EXPECT_EQ(Count(VQW_KIND_BUTTON), 8) << "Add, Edit, Delete and Import for each device";
    EXPECT_EQ(Count(VQW_KIND_COMBO), 2);
    EXPECT_EQ(Count(VQW_KIND_EDIT), 3 + 1) << "three speeds and the laser stabilization time";
    EXPECT_EQ(Count(VQW_KIND_CHECK), 5);
}

TEST_F(BenchelSheet, TheSlitsLimitsPageHasARowPerSlitInUse) {
    Unfold("VQBenchel", "Slits limits");
    LoadAcquisitionModule("BASIC", "VQBenchel", "ConfigTree", "Slits");
    // One slit taken out of use after the start-up wrote the records.
    Config()["Hardware"]["Motors"]["SideExit"][static_cast<int32_t>(GetHash("VQBenchel"))]
            ["Mode"] |= 1;
    Shoot("benchel_slits_limits.png", 360, 260);
    EXPECT_EQ(Count(VQW_KIND_EDIT), 5);
}

}  // namespace

// The wheel list's "Add" clicked on the page: the device wizard opens (its
// windows worked by a script, as a user works them), a new filter wheel is
// stored, and the page lists it once the click is done.

namespace {

namespace os = kestrola::os;
using namespace wizard_testing;

class BenchelWizardSheet : public BenchelSheet {
protected:
    void SetUp() override {
        BenchelSheet::SetUp();
        // The module keeps its own copy of the registry calls: both work on the
        // user's store of the test's scratch folders, which each copy reads afresh.
        os::setInstallRoot(KESTROLA_STAGE_DIR);
        com::ClassRegistry::instance().resetForTests();
        // The wizard and the components it stores, from the test's own copies.
        wizard_testing::RegisterWizardComponents();
    }
    void TearDown() override {
        BenchelSheet::TearDown();
        QVSetWizardDriver(nullptr);
        com::ClassRegistry::instance().resetForTests();
    }
    // The button bound to the device command `code` with `param`, 0 when none.
    int32_t ButtonFor(int32_t code, int32_t param) const {
        for (int32_t i = 1; i < widger->Count(); ++i) {
            const auto& wid = widger->Wid(i);
            if (wid.m_nKind == VQW_KIND_BUTTON && wid.m_nParam1 == code && wid.m_nParam2 == param) return i;
        }
        return 0;
    }
};

TEST_F(BenchelWizardSheet, AddOnTheWheelListStoresANewWheelThroughTheWizardAndListsIt) {
    LoadAcquisitionModule("BASIC", "VQBenchel", "InstrGratings", "Spectrometer");
    // The device databases beside the program, where the module points the components.
    std::filesystem::create_directory_symlink(std::filesystem::path(KESTROLA_STAGE_DIR) / "Register",
                                              modulesOnly.path() / "Register");
    Passes(4);
    const int32_t entriesBefore = Count(VQW_KIND_MENU_ENTRY);
    const int32_t add = ButtonFor(benchel::VQI_BENCHEL_ADD, 1 /* the wheel list */);
    ASSERT_GT(add, 0);
    const HWND button = widger->Wid(add).m_hWnd;
    ASSERT_NE(button, HWND(0));
    Script script({ChooseClass(u"Accessory"), ChooseKind(u"Filter Wheel"), FinishSheet(), Press(u"cancel")});
    kestrola::ui::SendMessageW(button, BM_CLICK, 0, 0);
    EXPECT_EQ(script.Left(), 0u) << "the wizard ran to its end";
    HKEY key = 0;
    ASSERT_EQ(os::regOpenKey(HKEY_LOCAL_MACHINE,
                             u"SOFTWARE\\Tarvek Ulmen\\Components\\Accessories\\FilterWheels\\FW1", &key),
              ERROR_SUCCESS)
        << "the wheel is stored";
    os::regCloseKey(key);
    Shoot("benchel_wheel_added.png", 640, 300);
    EXPECT_EQ(Count(VQW_KIND_MENU_ENTRY), entriesBefore + 1) << "the wheel list shows the new wheel";
    const int32_t mode = Config()["Hardware"]["Motors"]["FilterWheel"][static_cast<int32_t>(GetHash("VQBenchel"))]["Mode"];
    EXPECT_EQ(mode & 1, 0) << "with a wheel the filter-wheel motor is in use";
}

}  // namespace
