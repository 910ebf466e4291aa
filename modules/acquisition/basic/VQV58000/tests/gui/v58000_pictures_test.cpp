// The triple spectrometer's panels through the real widget system under the
// offscreen platform, the module loaded alone from a scratch module folder;
// the pictures go to "pictures" beside the stage.

#include <vector>

#include "modules/acquisition/testing/gui/acquisition_module_sheet.h"
#include "sdk/vq_module.h"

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

// The instrument settings in the real widget system: the "Manual hole" box
// stands ticked while bit 0 of the hole's mode is clear and sets it when
// unticked; each "Use" box clears or sets its grating's "Skip" bit; an
// unused grating's edits are disabled; a coefficient typed into a row is
// stored as a number, with the command that copies the row on.
TEST_F(V58000Sheet, TheInstrumentSettingsStoreWhatIsClickedAndTyped) {
    const CVQVar config = ConfigRoot(Context(0));
    const CVQVar gratings = config["Hardware"]["Motors"]["MonoGrating"][Own()];
    for (int32_t i = 0; i < 3; ++i) {
        gratings["Names"][i] = i == 0 ? "G1800" : i == 1 ? "G1200" : "G600";
        gratings["Values"][i] = i == 0 ? 1800.0 : i == 1 ? 1200.0 : 600.0;
    }
    gratings["Skip"] = 0x2;  // the second not in use
    const CVQVar hole = config["Hardware"]["Motors"]["Hole"][Own()]["Mode"];
    hole = 4;  // bit 0 clear: the manual hole is fitted
    Load("InstrGratings", "Instrument", Own());
    ASSERT_EQ(gratings["Names"].GetSize(), 5) << "the three above and the module's own two";
    const int32_t mode = static_cast<int32_t>(hole);
    ASSERT_EQ(mode & 1, 0);
    Shoot("v58000_instrument_settings.png", 520, 360);
    const auto checked = [&](int32_t index) {
        return kestrola::ui::SendMessageW(widger->Wid(index).m_hWnd, BM_GETCHECK, 0, 0) == BST_CHECKED;
    };

    const int32_t manual = FindShown(VQW_KIND_CHECK, u"Manual hole");
    ASSERT_GE(manual, 0);
    EXPECT_TRUE(checked(manual));
    Click(manual);
    EXPECT_EQ(static_cast<int32_t>(hole), mode | 1);

    // Rows of five edits: name, value, coefficient, offset, shift; the Min
    // PMT step and the base grating come first.
    std::vector<int32_t> edits;
    for (int32_t n = 0, at = 0; (at = FindShown(VQW_KIND_EDIT, nullptr, -1, 0, n)) >= 0; ++n)
        edits.push_back(at);
    ASSERT_EQ(edits.size(), 2u + 25u);
    for (size_t i = 2; i < edits.size(); ++i)
        EXPECT_EQ(kestrola::ui::IsWindowEnabled(widger->Wid(edits[i]).m_hWnd), (i - 2) / 5 != 1) << i;
    const CVQVar par = Params(Context(0), Own());
    EXPECT_DOUBLE_EQ(static_cast<double>(par["PremonoCoeff"][2]), 0.001);
    kestrola::ui::SetWindowTextW(widger->Wid(edits[2 + 2]).m_hWnd, u"");
    TypeInto(edits[2 + 2], u"0.25");
    EXPECT_DOUBLE_EQ(static_cast<double>(par["PremonoCoeff"][0]), 0.25);
    EXPECT_EQ(widger->Wid(edits[2 + 2]).m_nParam1, 5) << "the command copying the row to the premonochromator";

    // The "Use" boxes follow the table rows: Additive mode and the manual
    // hole come first.
    std::vector<int32_t> use;
    for (int32_t n = 0, at = 0; (at = FindShown(VQW_KIND_CHECK, nullptr, -1, 0, n)) >= 0; ++n)
        if (at != manual && at != FindShown(VQW_KIND_CHECK, u"Enable Additive mode")) use.push_back(at);
    ASSERT_EQ(use.size(), 5u);
    for (size_t i = 0; i < use.size(); ++i) EXPECT_EQ(checked(use[i]), i != 1) << i;
    Click(use[0]);
    EXPECT_EQ(static_cast<int32_t>(gratings["Skip"]), 0x3);
    Click(use[1]);
    EXPECT_EQ(static_cast<int32_t>(gratings["Skip"]), 0x1);
}

}  // namespace
