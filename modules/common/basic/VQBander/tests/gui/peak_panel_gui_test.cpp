// The peak panel through the real widget system under the offscreen
// platform: the shape list with the user formulas in use, the inverted
// "Fit baseline" box and the peak table's pager, each reached on the shown
// panel.

#include <string>

#include "app/gui/tests/module_sheet_support.h"
#include "sdk/name_key.h"

namespace ui = kestrola::ui;

namespace {

class PeakPanelShown : public ModuleSheetFixture {
protected:
    void SetUp() override {
        PassFixture::SetUp();
        LoadModuleAlone("VQBander", "RightTreat", "Treatment");
    }
    CVQVar Params() { return (*Context(0)->m_pParamVars)["Params"]["VQBander"]; }
    void Show() {
        const CVQVar frames = Data()["Widgets"]["VQBander"];
        for (const char* name : {"Peaks", "Options"}) frames[name] = 0;
        Passes(4);
        ui::MoveWindow(widger->Wid(0).m_hWnd, 0, 0, 520, 3000, 1);
        Passes(4);
    }
};

// With formula slots 0 and 2 in use the shape list holds the seven built-in
// shapes and then the two names; the ninth entry stores 8.
TEST_F(PeakPanelShown, TheShapeListEndsWithTheFormulasInUseAndStoresTheIndex) {
    const CVQVar params = Params();
    params["ShapeUse"] = 0b00101;
    params["ShapeName"][0] = u"Mine";
    params["ShapeName"][1] = u"Unused";
    params["ShapeName"][2] = u"Yours";
    Show();
    int32_t combo = -1;
    for (int32_t i = 1; i < widger->Count() && combo < 0; ++i) {
        const CVQWid& w = widger->Wid(i);
        if (w.m_nKind == VQW_KIND_COMBO && w.m_hWnd && w.m_nValueA == -1 &&
            ui::SendMessageW(w.m_hWnd, CB_GETCOUNT, 0, 0) == 9)
            combo = i;
    }
    ASSERT_GE(combo, 0) << "a shape list of 9 entries";
    const HWND list = widger->Wid(combo).m_hWnd;
    const auto entry = [&](int32_t item) {
        char16_t text[64] = {};
        ui::SendMessageW(list, CB_GETLBTEXT, item, reinterpret_cast<LPARAM>(text));
        return std::u16string(text);
    };
    EXPECT_EQ(entry(1), u"Gauss()");
    EXPECT_EQ(entry(6), u"AGaussLor()");
    EXPECT_EQ(entry(7), u"Mine");
    EXPECT_EQ(entry(8), u"Yours");
    ui::SendMessageW(list, CB_SETCURSEL, 8, 0);
    widger->ActivateWidget(list, 1, 0, false, false, false);  // the selection changed
    Passes(4);
    EXPECT_EQ(static_cast<int32_t>(params["PeakShape"]), 8);
}

// "Fit baseline" shows ticked while bit 0x1 of the fit mode is clear, and a
// click sets that bit alone.
TEST_F(PeakPanelShown, FitBaselineIsTickedWhileItsBitIsClearAndFlipsOnlyThatBit) {
    const CVQVar fitMode = Params()["FitMode"];
    fitMode = 0x10 | 0x40;
    Show();
    const int32_t box = FindShown(VQW_KIND_CHECK, u"Fit baseline");
    ASSERT_GE(box, 0);
    EXPECT_EQ(ui::SendMessageW(widger->Wid(box).m_hWnd, BM_GETCHECK, 0, 0), BST_CHECKED);
    Click(box);
    EXPECT_EQ(static_cast<int32_t>(fitMode) & ~0x400, 0x10 | 0x40 | 0x1);
    EXPECT_EQ(ui::SendMessageW(widger->Wid(box).m_hWnd, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    Click(box);
    EXPECT_EQ(static_cast<int32_t>(fitMode) & ~0x400, 0x10 | 0x40);
}

// The pager under a table of 40 peaks: "Down" shows the last 35 rows and
// greys itself, "Up" brings the first page back.
TEST_F(PeakPanelShown, ThePagerButtonsTurnTheTablesPages) {
    // No document service here: the node is made as a new ID makes it.
    const int32_t id = 0x5001;
    Data()["Datas"][id] = 0;
    const CVQVar data = Data()["Datas"][id];
    data["Matrix"]["Axis"][1]["Type"] = static_cast<int32_t>(GetHash("Spectr"));
    for (int32_t j = 0; j < 40; ++j) {
        data["Peaks"]["Table"][j]["p"] = 200.0 + j;
        data["Peaks"]["Table"][j]["Formula"] = "Gauss()";
    }
    Data()["ActData"] = id;
    Data()["Widgets"]["VQBander"]["Peak table"] = 0;
    Show();
    const int32_t module = static_cast<int32_t>(GetHash("VQBander"));
    auto key = [&](const char* command) { return static_cast<int32_t>(GetHash(command) + static_cast<uint32_t>(module)); };
    const int32_t down = key("&CVQPeaker::Oper,GetParam_(VQI_PEAK_TABLE),GetParam_(MaxBand)");
    const int32_t up = key("&CVQPeaker::Oper,GetParam_(VQI_PEAK_TABLE),GetParam_(-MaxBand)");
    const int32_t select = key("&CVQPeaker::OperPeak,GetParam_(VQI_PEAK_SELECT),GetParam_(i)");
    auto row = [&](const char16_t* number) { return FindShown(VQW_KIND_LINK, number, -1, select); };
    const CVQVar shift = Data()["Locals"]["VQBander"]["PeakShift"];

    const int32_t next = FindShown(VQW_KIND_IMAGE, nullptr, -1, down);
    ASSERT_GE(next, 0) << "the pager is shown";
    EXPECT_GE(row(u"1"), 0);
    EXPECT_LT(row(u"36"), 0);
    Click(next);
    Passes(4);
    EXPECT_EQ(static_cast<int32_t>(shift), 35);
    EXPECT_LT(row(u"5"), 0);
    EXPECT_GE(row(u"6"), 0) << "the last page ends at the last peak";
    EXPECT_GE(row(u"40"), 0);
    const int32_t last = FindShown(VQW_KIND_IMAGE, nullptr, -1, down);
    ASSERT_GE(last, 0);
    EXPECT_FALSE(kestrola::ui::IsWindowEnabled(widger->Wid(last).m_hWnd));

    const int32_t previous = FindShown(VQW_KIND_IMAGE, nullptr, -1, up);
    ASSERT_GE(previous, 0);
    Click(previous);
    Passes(4);
    EXPECT_EQ(static_cast<int32_t>(shift), 0);
    EXPECT_GE(row(u"1"), 0);
    EXPECT_LT(row(u"36"), 0);
}

}  // namespace
