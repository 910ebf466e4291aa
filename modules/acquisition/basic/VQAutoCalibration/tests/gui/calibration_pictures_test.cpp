// VQAutoCalibration's service frames and status-bar entries through the real
// widget system under the offscreen platform; pictures go to "pictures".

#include "modules/acquisition/testing/gui/acquisition_module_sheet.h"

namespace {

class CalibrationSheet : public kestrola::acquisition_testing::AcquisitionModuleSheet {
protected:
    void OfferBoth() {
        const CVQVar record = (*Context(0)->m_pConfigVars)["Hardware"]["Motors"]["Accessory"][0];
        record["Values"][0] = static_cast<int32_t>(GetHash("VQAutoCalibration"));
        record["Values"][1] = static_cast<int32_t>(GetHash("VQAutoCalibration"));
        (*Context(0)->m_pCurrVars)["Info"]["Modules"] = 2;
    }
};

TEST_F(CalibrationSheet, TheServiceFramesShowBothProcedures) {
    OfferBoth();
    Frame("VQAutoCalibration", "AutoAlignment", 0x100000);
    Frame("VQAutoCalibration", "AutoCalibration", 0x100000);
    Load("BASIC", "VQAutoCalibration", "RightService", "Service", 0);
    Shoot("calibration_frames.png", 320, 220, 1000);
    EXPECT_EQ(Count(VQW_KIND_FRAME), 2);
}

TEST_F(CalibrationSheet, TheStatusBarEntries) {
    OfferBoth();
    Load("BASIC", "VQAutoCalibration", "Statusbar", "Status", 0);
    Shoot("calibration_status.png", 160, 60, 300);
    EXPECT_EQ(Count(VQW_KIND_FRAMED_LABEL), 2);
    // Each entry's log sits in a pop-up of its own entry.
    for (const char16_t* log : {u"Show Alignment Log", u"Show Calibration Log"}) {
        int32_t button = -1;
        for (int32_t i = 1; i < widger->Count() && button < 0; ++i)
            if (widger->Wid(i).m_nKind == VQW_KIND_BUTTON && widger->Wid(i).m_hWnd &&
                kestrola::ui::GetWindowTextString(widger->Wid(i).m_hWnd) == log)
                button = i;
        ASSERT_GE(button, 0);
        const int32_t popup = widger->Wid(widger->Wid(button).m_nParent).m_nKind == VQW_KIND_CONTEXT_POPUP
                                  ? widger->Wid(button).m_nParent
                                  : widger->Wid(widger->Wid(button).m_nParent).m_nParent;
        ASSERT_EQ(widger->Wid(popup).m_nKind, VQW_KIND_CONTEXT_POPUP);
        EXPECT_EQ(widger->Wid(widger->Wid(popup).m_nParent).m_nKind, VQW_KIND_FRAMED_LABEL);
    }
}

}  // namespace
