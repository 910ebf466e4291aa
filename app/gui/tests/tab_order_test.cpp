// Tab and Shift+Tab between edit fields: widget order, wrap-around inside a
// frame, fields that cannot take the focus, captioned panels left alone.
#include "app/gui/widger/input/tab_order.h"

#include <vector>

#include "app/gui/tests/widger_show_support.h"
#include "platform/ui/input_state.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/window.h"

namespace ui = kestrola::ui;

namespace {

class TabOrder : public ShowFixture {
protected:
    void SetUp() override {
        ShowFixture::SetUp();
        // main: edit a, frame { edit b, grid { edit c, edit d }, edit e }, edit f
        a = Edit(0, 10);
        frame = Add(VQW_KIND_FRAME, 0, kShowSurface, 0, u"Stage", 0, {0, 40, 300, 200});
        b = Edit(frame, 30);
        grid = Add(VQW_KIND_GRID, frame, kShowSurface, 0, u"", 0, {0, 60, 300, 120});
        c = Edit(grid, 0);
        d = Edit(grid, 30);
        e = Edit(frame, 130);
        f = Edit(0, 220);
    }
    int32_t Edit(int32_t parent, int32_t y) {
        return Add(VQW_KIND_EDIT, parent, u"edit", 0, u"1", 0, {10, y, 90, y + 22});
    }
    // Where the focus goes from the widget, by the widget it went to (-1: nowhere).
    int32_t Next(int32_t from, bool backwards) {
        int32_t taken = -1;
        VQFocusNextEdit(widger->Table(), from, backwards, [&](int32_t w) {
            taken = w;
            return true;
        });
        return taken;
    }
    int32_t a = 0, frame = 0, b = 0, grid = 0, c = 0, d = 0, e = 0, f = 0;
};

TEST_F(TabOrder, TabAndShiftTabFollowTheWidgetOrderAndWrapInsideAFrame) {
    struct Case {
        int32_t from;
        bool backwards;
        int32_t to;
    };
    const Case cases[] = {
        {b, false, c}, {c, false, d}, {d, false, e},
        {e, false, b},  // the last field of the frame wraps to its first
        {b, true, e},   // and backwards from the first to the last
        {d, true, c},  {c, true, b},  {a, false, b},  // into the frame from outside
        {f, false, a},                                // the main panel wraps as well
        {a, true, f},
    };
    for (const Case& k : cases) EXPECT_EQ(Next(k.from, k.backwards), k.to) << k.from;
}

TEST_F(TabOrder, FieldsThatCannotTakeTheFocusArePassedOver) {
    ui::EnableWindow(widger->Wid(c).m_hWnd, 0);
    EXPECT_EQ(Next(b, false), d);
    ui::ShowWindow(widger->Wid(d).m_hWnd, SW_HIDE);
    EXPECT_EQ(Next(b, false), e);
    widger->Wid(e).m_nOptions |= 0x800;  // no tab stop
    EXPECT_EQ(Next(b, false), b);        // only itself is left in the frame
    widger->Wid(frame).m_nFlags |= VQWF_COLLAPSED;
    EXPECT_EQ(Next(a, false), f);  // a collapsed frame is skipped
}

TEST_F(TabOrder, TheTabKeysMoveTheFocusOutsideCaptionedPanels) {
    widger->Input().InstallInputFilter();
    ui::ActivateWindowForInput(widger->Wid(0).m_hWnd);
    ui::SetFocus(widger->Wid(d).m_hWnd);
    ui::SimulateKey(widger->Wid(d).m_hWnd, VK_TAB);
    EXPECT_EQ(ui::GetFocus(), widger->Wid(e).m_hWnd);
    ui::SimulateKey(widger->Wid(e).m_hWnd, VK_TAB);
    EXPECT_EQ(ui::GetFocus(), widger->Wid(b).m_hWnd);  // wrapped inside the frame
    ui::SimulateKey(widger->Wid(b).m_hWnd, VK_TAB, u"", MK_SHIFT);
    EXPECT_EQ(ui::GetFocus(), widger->Wid(e).m_hWnd);
    const int32_t panel = Add(VQW_KIND_DIALOG, 0, kShowSurface, 0, u"", 0, {0, 240, 200, 300});
    const int32_t inside = Add(VQW_KIND_EDIT, panel, u"edit", 0, u"", 0, {0, 0, 80, 22});
    EXPECT_TRUE(VQIsInsideCaptionedPanel(widger->Table(), inside));
    EXPECT_FALSE(VQIsInsideCaptionedPanel(widger->Table(), c));
    // A captioned panel keeps the toolkit's own order: the key is not taken.
    ui::SetFocus(widger->Wid(inside).m_hWnd);
    EXPECT_FALSE(
        ui::FilterMessage(ui::makeMessage(widger->Wid(inside).m_hWnd, WM_KEYDOWN, VK_TAB, 1)));
    ui::SetInputFilter({});
}

}  // namespace
