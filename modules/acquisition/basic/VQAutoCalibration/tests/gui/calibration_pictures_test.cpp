// VQAutoCalibration's service frames and status-bar entries through the real
// widget system under the offscreen platform; pictures go to "pictures".

#include <fstream>
#include <string>
#include <vector>

#include "modules/acquisition/testing/gui/acquisition_module_sheet.h"

namespace {

// Loads one module's service frames and status-bar entries into a widget tree, checks the result
// by walking that tree, and draws pictures on the way. Each test calls OfferBoth, loads an entry,
// then looks widgets up in widger by kind, window text or parent index. The log test also writes a
// small log file, clicks the button it found and compares the labels of the dialog that opens.
class CalibrationSheet : public kestrola::acquisition_testing::AcquisitionModuleSheet {
protected:
    // Enters the same module key in both accessory slots, with a module count to match. record is
    // a const handle, yet writing through it changes the configuration tree, and the tests do so
    // before Load.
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
        // Stays -1 unless a button with a window carries exactly this text; the assertion after
        // the loop then stops the test before the index is used.
        int32_t button = -1;
        for (int32_t i = 1; i < widger->Count() && button < 0; ++i)
            if (widger->Wid(i).m_nKind == VQW_KIND_BUTTON && widger->Wid(i).m_hWnd &&
                kestrola::ui::GetWindowTextString(widger->Wid(i).m_hWnd) == log)
                button = i;
        ASSERT_GE(button, 0);
        // The button may sit directly in the pop-up or one container deeper, so the grandparent is
        // taken when the parent is no pop-up.
        const int32_t popup = widger->Wid(widger->Wid(button).m_nParent).m_nKind == VQW_KIND_CONTEXT_POPUP
                                  ? widger->Wid(button).m_nParent
                                  : widger->Wid(widger->Wid(button).m_nParent).m_nParent;
        ASSERT_EQ(widger->Wid(popup).m_nKind, VQW_KIND_CONTEXT_POPUP);
        EXPECT_EQ(widger->Wid(widger->Wid(popup).m_nParent).m_nKind, VQW_KIND_FRAMED_LABEL);
    }
}

// "Show Calibration Log" opens the log as a dialog window of its own: the
// title line's columns over the run lines, newest first; its close box ends it.
TEST_F(CalibrationSheet, TheCalibrationLogOpensAsATableNewestRunFirst) {
    OfferBoth();
    const kestrola::testing::ScratchFolder logs{"calibration-logs"};
    const auto key = static_cast<int32_t>(GetHash("VQAutoCalibration"));
    (*Context(0)->m_pConfigVars)["Setup"][key]["LogFolder"] = logs.path().string().c_str();
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // entry loads. The runs go in oldest first and the second lacks its Status field, hence the
    // reversed rows and the empty cell expected below.
    std::ofstream(logs.path() / "CalibrationLog.csv") << "Date,Laser,Status\n2016-05-11 12:20,532,2\n2016-05-12 09:00,633\n";
    Load("BASIC", "VQAutoCalibration", "Statusbar", "Status", 0);
    Passes(4);
    int32_t show = -1;
    for (int32_t i = 1; i < widger->Count() && show < 0; ++i)
        if (widger->Wid(i).m_nKind == VQW_KIND_BUTTON && widger->Wid(i).m_hWnd &&
            kestrola::ui::GetWindowTextString(widger->Wid(i).m_hWnd) == u"Show Calibration Log")
            show = i;
    ASSERT_GE(show, 0);
    Click(show);
    Passes(4);
    const int32_t dialog = FindShown(VQW_KIND_FLOATING, u"Calibration Log");
    ASSERT_GE(dialog, 0);
    std::vector<std::u16string> titles, cells;
    for (int32_t i = dialog + 1; i < widger->Count(); ++i) {
        bool inside = false;
        // Climbs the parent indices until it meets the dialog or index 0, so labels nested at any
        // depth count as inside.
        for (int32_t at = i; at > 0 && !inside; at = widger->Wid(at).m_nParent) inside = at == dialog;
        if (!inside || !widger->Wid(i).m_hWnd) continue;
        const std::u16string text = kestrola::ui::GetWindowTextString(widger->Wid(i).m_hWnd);
        if (widger->Wid(i).m_nKind == VQW_KIND_SMALL_LABEL) titles.push_back(text);
        if (widger->Wid(i).m_nKind == VQW_KIND_LABEL) cells.push_back(text);
    }
    EXPECT_EQ(titles, (std::vector<std::u16string>{u"Date", u"Laser", u"Status"}));
    EXPECT_EQ(cells, (std::vector<std::u16string>{u"2016-05-12 09:00", u"633", u"", u"2016-05-11 12:20", u"532",
                                                  u"2"}));
    WritePicture(widger->Wid(dialog).m_hWnd, "calibration_log.png");
}

}  // namespace
