// The colour list's palettes and its colour dialog, placed beside the control.
#include <optional>

#include "app/gui/tests/widger_show_support.h"
#include "platform/ui/colour_dialog.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace ui = kestrola::ui;

namespace {

class ColourChooser : public ShowFixture {
protected:
    void TearDown() override {
        ui::setColourDialogAnswerForTests(std::nullopt);
        ShowFixture::TearDown();
    }
};

TEST_F(ColourChooser, EntriesGiveThePaletteColours) {
    CVQWidgetPainting& p = widger->Painting();
    EXPECT_EQ(p.ChooseColour(0, 0, 0, 0), 0xFF8000);
    EXPECT_EQ(p.ChooseColour(0, 7, 0, 0), 0x004080);
    EXPECT_EQ(p.ChooseColour(0, 1, 0, 0x10000000), 0x006700);
    EXPECT_EQ(p.ChooseColour(0, 9, 0, 0), -1);
}

TEST_F(ColourChooser, TheDialogAnswersItsColourBlackAsOneAndCancelAsMinusOne) {
    CVQWidgetPainting& p = widger->Painting();
    ui::setColourDialogAnswerForTests(std::optional<COLORREF>(0x123456));
    EXPECT_EQ(p.ChooseColour(0, 8, 0, 0), 0x123456);
    ui::setColourDialogAnswerForTests(std::optional<COLORREF>(0));
    EXPECT_EQ(p.ChooseColour(0, 8, 0, 0), 1);
    ui::setColourDialogAnswerForTests(std::optional<COLORREF>(std::nullopt));
    EXPECT_EQ(p.ChooseColour(0, 8, 0, 0), -1);
}

// A control in the lower right quarter gets the dialog above it and to its left.
TEST_F(ColourChooser, TheDialogOpensBesideTheControlTowardsTheMiddle) {
    ui::setColourDialogAnswerForTests(std::optional<COLORREF>(0x00FF00));
    const int32_t w = ui::GetSystemMetrics(SM_CXFULLSCREEN),
                  h = ui::GetSystemMetrics(SM_CYFULLSCREEN);
    struct Case {
        RECT place;
        bool left, above;
    };
    const Case cases[] = {{{w - 200, h - 100, w - 100, h - 80}, true, true},
                          {{20, 20, 120, 40}, false, false}};
    for (const Case& c : cases) {
        const int32_t list =
            Add(VQW_KIND_COLOUR_LIST, 0, kShowSurface, 0, u"", VQWF_TOP_LEVEL, c.place);
        const HWND window = widger->Wid(list).m_hWnd;
        RECT actual;
        ui::GetWindowRect(window, &actual);
        widger->Painting().ChooseColour(window, 8, 0, 0);
        const POINT at = ui::lastColourDialogPlaceForTests();
        EXPECT_EQ(at.x, c.left ? actual.left - 300 : actual.right);
        EXPECT_EQ(at.y, c.above ? actual.top - 200 : actual.bottom);
    }
}

}  // namespace
