// The triple spectrometer's panels through the real widget system under the
// offscreen platform, the module loaded alone from a scratch module folder;
// the pictures go to "pictures" beside the stage.

#include "modules/acquisition/testing/gui/acquisition_module_sheet.h"

namespace {

class V58000Sheet : public kestrola::acquisition_testing::AcquisitionModuleSheet {
protected:
    void Load(const char* hook, const char* title, int32_t subKey) {
        AcquisitionModuleSheet::Load("BASIC", "VQV58000", hook, title, subKey);
    }
    void Frame(const char* frame, int32_t word) { AcquisitionModuleSheet::Frame("VQV58000", frame, word); }
    static int32_t Own() { return static_cast<int32_t>(GetHash("VQV58000")); }
};

TEST_F(V58000Sheet, TheMotorsPanelListsTheSwitchingMotorsAndTheBoards) {
    Frame("Motors config", 0x180000);
    Frame("Boards", 0x180000);
    Load("ConfigTree", "V58000", Own());
    Shoot("v58000_motors.png", 460, 620);
    EXPECT_EQ(Count(VQW_KIND_BUTTON), 24) << "two buttons for each of the twelve switching motors";
    EXPECT_EQ(Count(VQW_KIND_CHECK), 24 + 9 + 2);
}

TEST_F(V58000Sheet, TheBoardsSectionShowsThePortsPassesAndLog) {
    Frame("Motors config", 0x180400);  // folded
    Frame("Boards", 0x180000);
    Load("ConfigTree", "V58000", Own());
    (*Context(0)->m_pConfigVars)["Hardware"]["Devices"]["VQV58000"]["SkipPort"] = 0x101;
    (*Context(0)->m_pConfigVars)["Hardware"]["Devices"]["VQV58000"]["Log"] = 1;
    Shoot("sorvex_boards.png", 420, 260);
    EXPECT_EQ(Count(VQW_KIND_SPINNER), 1);
}

TEST_F(V58000Sheet, TheForemonoPanelShowsItsCalibrationAndPosition) {
    Load("PreMono", "Foremono", 0);
    Shoot("v58000_premono.png", 380, 60, 600);
    EXPECT_EQ(Count(VQW_KIND_LINK), 1);
    EXPECT_EQ(Count(VQW_KIND_IMAGE), 1) << "the calibration's Run, in the link's menu";
    // The calibration opens from the "Foremono" link: its pop-up is the
    // link's child and holds the Counter/Real choice, the value and Run; the
    // position edit stays beside the link.
    const auto inPopup = [&](int32_t index) {
        for (int32_t at = widger->Wid(index).m_nParent, walk = 0; at > 0 && walk < 64; ++walk) {
            if (widger->Wid(at).m_nKind == VQW_KIND_COMMAND_POPUP)
                return widger->Wid(widger->Wid(at).m_nParent).m_nKind == VQW_KIND_LINK;
            at = widger->Wid(at).m_nParent;
        }
        return false;
    };
    int32_t radios = 0, edits = 0, images = 0, editsOutside = 0;
    for (int32_t i = 1; i < widger->Count(); ++i) {
        const int32_t kind = widger->Wid(i).m_nKind;
        radios += kind == VQW_KIND_RADIO && inPopup(i);
        images += kind == VQW_KIND_IMAGE && inPopup(i);
        edits += kind == VQW_KIND_EDIT && inPopup(i);
        editsOutside += kind == VQW_KIND_EDIT && !inPopup(i);
    }
    EXPECT_EQ(radios, 2);
    EXPECT_EQ(images, 1);
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(editsOutside, 1);
}

}  // namespace
