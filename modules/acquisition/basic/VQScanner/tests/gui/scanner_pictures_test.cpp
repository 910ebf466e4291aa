// VQScanner's settings page through the real widget system under the
// offscreen platform: the type's radio buttons switch the steps on and off,
// and the fields store what is typed; the picture goes to "pictures".

#include "modules/acquisition/testing/gui/acquisition_module_sheet.h"
#include "platform/ui/window.h"

namespace {

class ScannerSheet : public kestrola::acquisition_testing::AcquisitionModuleSheet {
protected:
    CVQVar Record() {
        return (*Context(0)->m_pConfigVars)["Hardware"]["Motors"]["Scanner"][static_cast<int32_t>(GetHash("VQScanner"))];
    }
    // The enabled state of the shown edit fields, in their order.
    std::vector<bool> EditsEnabled() {
        std::vector<bool> enabled;
        for (int32_t n = 0;; ++n) {
            const int32_t edit = FindShown(VQW_KIND_EDIT, nullptr, -1, 0, n);
            if (edit < 0) break;
            enabled.push_back(kestrola::ui::IsWindowEnabled(widger->Wid(edit).m_hWnd) != 0);
        }
        return enabled;
    }
};

TEST_F(ScannerSheet, TheTypeSwitchesTheStepsAndTheFieldsStoreWhatIsTyped) {
    Unfold("VQScanner", "Scanner");
    LoadAcquisitionModule("BASIC", "VQScanner", "ConfigTree", "Scanner");
    Shoot("scanner_config_page.png", 360, 200, 1000);
    EXPECT_EQ(EditsEnabled(), (std::vector<bool>{false, false, true, true})) << "a manual scanner";

    const int32_t automatic = FindShown(VQW_KIND_RADIO, u"Auto");
    ASSERT_GE(automatic, 0);
    Click(automatic);
    Passes(4);
    EXPECT_EQ(static_cast<int32_t>(Record()["Type"]), 1);
    EXPECT_EQ(EditsEnabled(), (std::vector<bool>{true, true, true, true})) << "an automatic scanner";

    const int32_t vertical = FindShown(VQW_KIND_RADIO, u"Vertical");
    ASSERT_GE(vertical, 0);
    Click(vertical);
    EXPECT_EQ(static_cast<int32_t>(Record()["Flag"]), 1);

    const int32_t yes = FindShown(VQW_KIND_EDIT, nullptr, -1, 0, 1);
    ASSERT_GE(yes, 0);
    kestrola::ui::SetWindowTextW(widger->Wid(yes).m_hWnd, u"");
    TypeInto(yes, u"1200");
    EXPECT_EQ(static_cast<int32_t>(Record()["Steps"][1]), 1200);

    Click(FindShown(VQW_KIND_RADIO, u"Manual"));
    Passes(4);
    EXPECT_EQ(static_cast<int32_t>(Record()["Type"]), 0);
    EXPECT_EQ(EditsEnabled(), (std::vector<bool>{false, false, true, true}));
}

}  // namespace
