// VQQV's acquisition panel with its zone editor and the page of the
// generic detector instance, through the real widget system under the
// offscreen platform; the pictures go to "pictures" beside the stage.

#include "hardware/QVDeviceConfig/pages/ccd_tab_file_page.h"
#include "hardware/QVDeviceConfig/pages/comm_params_page.h"
#include "hardware/QVDeviceConfig/tests/wizard_world.h"
#include "modules/acquisition/testing/gui/acquisition_module_sheet.h"
#include "platform/ui/window.h"
#include "sdk/vq_motor_codes.h"

namespace {

class VqqvSheet : public kestrola::acquisition_testing::AcquisitionModuleSheet {
protected:
    CVQVar Config() { return *Context(0)->m_pConfigVars; }
    CVQVar Par(const char* instance) { return (*Context(0)->m_pParamVars)["Params"][instance]; }
    // The "Detector" selector on the instance.
    void Select(const char* instance) {
        const CVQVar entry = Config()["Hardware"]["Motors"]["Detector"]["VQSim"];
        entry["Mode"] = VQMM_SIMULATED;
        entry["Names"][0] = instance;
        entry["Modules"][0] = instance;
        entry["Values"][0] = static_cast<double>(static_cast<int32_t>(GetHash(instance)));
        entry["Steps"][0] = 0;
        Config()["Common"]["MotorPos"]["Detector"]["VQSim"] = 0;
    }
    void Lists(const CVQVar& par) {
        const char* gains[2] = {"1x", "2x"};
        const char* adcs[2] = {"Slow 16 bit", "Fast 14 bit"};
        for (int32_t i = 0; i < 2; ++i) {
            par["GainName"][i] = gains[i];
            par["ADCName"][i] = adcs[i];
        }
        par["Gains"] = 2;
        par["ADCs"] = 2;
    }
};

TEST_F(VqqvSheet, TheAcquisitionPanelShowsTheSettingsAndTheZoneEditorWithAWrongZoneMarked) {
    Select("VQQV0");
    const CVQVar par = Par("VQQV0");
    Lists(par);
    const char* adcs[6] = {"Slow", "Medium", "Fast", "EM Slow", "EM Medium", "EM Fast"};
    for (int32_t i = 0; i < 6; ++i) par["ADCName"][i] = adcs[i];
    par["ADCs"] = 6;
    par["Custom"] = 1;
    par["EMCCD"] = 3;
    par["EmGain"] = 200;
    const CVQVar mz = par["MultiZone"];
    mz["Mode"] = 1;
    mz["Count"] = 3;
    mz["Acc"] = 1;
    const int32_t limits[3][2] = {{10, 20}, {15, 30}, {40, 60}};
    for (int32_t i = 0; i < 3; ++i) {
        mz["From"][i] = limits[i][0];
        mz["To"][i] = limits[i][1];
    }
    Unfold("VQQV", "Multiple readout zones");
    Load("BASIC", "VQQV", "GuiAcq", "CCD", static_cast<int32_t>(GetHash("VQQV0")));
    Shoot("vqqv_guiacq_panel.png", 420, 460);
    EXPECT_EQ(Count(VQW_KIND_EDIT), 1 + 1 + 3 * 2)
        << "EM gain, number of zones, From and To of three zones";
    EXPECT_EQ(Count(VQW_KIND_CHECK), 1 + 1 + 3 * 2)
        << "EM gain, auto selection, RTD and Acc of three zones";
    EXPECT_EQ(Count(VQW_KIND_COMBO), 1 + 2 + 2) << "settings, gain, ADC, RTD and Acc modes";
    EXPECT_EQ(static_cast<int32_t>(par["ADC"]), 3)
        << "the EM amplifier takes the ADC entries from 3";
}

// The zone limits are kept below the row limit (the chip height), so a last
// zone that reaches it is marked as wrong like an overlap.
TEST_F(VqqvSheet, ALastZoneReachingTheRowLimitIsMarkedWrong) {
    Select("VQQV0");
    Config()["Hardware"]["Devices"]["VQQV0"]["Zonesd"][1] = 256;
    const CVQVar mz = Par("VQQV0")["MultiZone"];
    mz["Mode"] = 1;
    mz["Count"] = 2;
    const int32_t limits[2][2] = {{1, 100}, {101, 256}};
    for (int32_t i = 0; i < 2; ++i) {
        mz["From"][i] = limits[i][0];
        mz["To"][i] = limits[i][1];
    }
    Unfold("VQQV", "Multiple readout zones");
    Load("BASIC", "VQQV", "GuiAcq", "CCD", static_cast<int32_t>(GetHash("VQQV0")));
    Passes(4);
    EXPECT_GE(FindShown(VQW_KIND_LABEL, u"Wrong zones definition values"), 0);
}

TEST_F(VqqvSheet, TheGenericInstancePageShowsItsRegisteredNameTemperatureAndOptions) {
    Select("VQQV4");
    Lists(Par("VQQV4"));
    Data()["Info"]["Modules"] = 2;  // service mode: the list buttons and the service options
    Unfold("VQQV", "Trelm Detector");
    Load("BASIC", "VQQV", "ConfigTree", "Trelm Detector", static_cast<int32_t>(GetHash("VQQV4")));
    Shoot("vqqv_vqqv4_page.png", 420, 520);
    EXPECT_EQ(Count(VQW_KIND_BUTTON), 2) << "- and +";
    EXPECT_EQ(Count(VQW_KIND_COMBO), 4) << "registered name, default ADC, default gain, KESTO ADC";
    EXPECT_GE(Count(VQW_KIND_CHECK), 8);
}

// "+" on the generic instance's page clicked: the CCD wizard opens (its
// windows worked by a script, as a user works them), stores a CCD on the
// USB controller, and the registered-name list shows it once the click is
// done; "-" then asks first and, answered Yes, takes it off the list.
class VqqvWizardSheet : public VqqvSheet {
protected:
    void SetUp() override {
        VqqvSheet::SetUp();
        // The module keeps its own copy of the registry calls: both work on the
        // user's store of the test's scratch folders, which each copy reads afresh.
        kestrola::os::setInstallRoot(KESTROLA_STAGE_DIR);
        namespace com = kestrola::com;
        com::ClassRegistry::instance().resetForTests();
        // The wizard and the components it stores, from the test's own copies.
        wizard_testing::RegisterWizardComponents();
    }
    void TearDown() override {
        VqqvSheet::TearDown();
        QVSetWizardDriver(nullptr);
        kestrola::com::ClassRegistry::instance().resetForTests();
    }
    // The button whose command has `p1`, 0 when none.
    int32_t ButtonFor(int32_t p1) const {
        for (int32_t i = 1; i < widger->Count(); ++i) {
            const auto& wid = widger->Wid(i);
            if (wid.m_nKind == VQW_KIND_BUTTON && wid.m_nParam1 == p1) return i;
        }
        return 0;
    }
    void Click(int32_t p1) {
        const int32_t button = ButtonFor(p1);
        ASSERT_GT(button, 0);
        ASSERT_NE(widger->Wid(button).m_hWnd, HWND(0));
        kestrola::ui::SendMessageW(widger->Wid(button).m_hWnd, BM_CLICK, 0, 0);
        Passes(4);
    }
};

TEST_F(VqqvWizardSheet, PlusAddsACcdThroughTheWizardAndMinusRemovesItAfterAsking) {
    using namespace wizard_testing;
    using P = CDevCommParamsPage;
    Select("VQQV4");
    Lists(Par("VQQV4"));
    Data()["Info"]["Modules"] = 2;  // service mode: the list buttons
    Unfold("VQQV", "Trelm Detector");
    Load("BASIC", "VQQV", "ConfigTree", "Trelm Detector", static_cast<int32_t>(GetHash("VQQV4")));
    Passes(4);
    const int32_t entriesBefore = Count(VQW_KIND_MENU_ENTRY);
    const std::filesystem::path tables = modulesOnly.path() / "tables";
    std::filesystem::create_directories(tables);
    {
        Script script({FinishSheet([&](CQVPropertySheet& sheet, CQVPropertyPage& page) {
            if (sheet.ActiveIndex() == 0) {
                ASSERT_TRUE(page.ChooseText(P::kController, u"Trelm USB"));
                page.Choose(P::kModel, 1);
            } else if (sheet.ActiveIndex() == 2) {
                page.Type(CCCDTabFilePage::kTableFolder, kestrola::os::utf8ToUtf16(tables.string()));
            }
        })});
        Click(1);  // "+"
        EXPECT_EQ(script.Left(), 0u) << "the wizard ran to its end";
    }
    Shoot("vqqv_ccd_added.png", 420, 520);
    EXPECT_EQ(Count(VQW_KIND_MENU_ENTRY), entriesBefore + 1) << "the registered names list the new CCD";
    EXPECT_EQ(Count(VQW_KIND_BUTTON), 2);
    VQHeadlessPrompt().ClearLog();
    Click(-1);  // "-", answered Yes by the headless prompt
    EXPECT_EQ(Count(VQW_KIND_MENU_ENTRY), entriesBefore) << "the CCD is off the list";
}

}  // namespace
