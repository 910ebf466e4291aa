/*
 * Opens and closes pop-up areas through the widget system with a simulated cursor and checks where
 * they land and when they go away. A test declares an owner and a pop-up area, files a request
 * naming the owner and the kind of pop-up, then runs a check on the area, which shows it if it
 * answers the request. Later checks compare the cursor with the open pop-up and hide it once the
 * cursor is too far away. Requests, checks and the view-state mark share one state, so their order
 * matters.
 */
#include "app/gui/tests/widger_show_support.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace ui = kestrola::ui;

namespace {

class PopupPanels : public ShowFixture {
protected:
    void SetUp() override {
        ShowFixture::SetUp();
        // The places expected below follow from a left edge of 0, a right edge of 800 and a bottom
        // of 600.
        widger->Popups().SetPopupBounds(0, 800, 600, 600, false);
        // The source reads the field at each call, so assigning cursor is enough to move the
        // pointer for the next check.
        widger->Popups().SetCursorSource([this] { return cursor; });
    }
    int32_t Owner() { return Add(VQW_KIND_BUTTON, 0, u"button", BS_OWNERDRAW, u"Menu"); }
    int32_t PopupArea(int32_t owner, int32_t kind, RECT size = {0, 0, 100, 80},
                      uint32_t flags = 0) {
        return Add(kind, owner, kShowSurface, 0, u"", VQWF_TOP_LEVEL | flags, size);
    }
    bool Visible(int32_t index) { return ui::IsWindowVisible(widger->Wid(index).m_hWnd) != 0; }
    POINT At(int32_t index) { return {widger->Wid(index).m_x, widger->Wid(index).m_y}; }
    bool OpenMark() { return (root->Runner().m_ViewState & 0x40000) != 0; }
    // The cursor is set first because the opening place is taken from it. The helper does not
    // promise an open pop-up: if the area's kind differs from the reason, the area stays hidden.
    void Open(int32_t owner, int32_t reason, int32_t popup, POINT where) {
        cursor = where;
        widger->PopupRequest(owner, reason, true);
        widger->PopupCheck(popup);
        ui::FlushWindowEvents();
    }

    POINT cursor{0, 0};
};

TEST_F(PopupPanels, AContextPopUpAtTheRightScreenEdgeIsMovedLeft) {
    const int32_t owner = Owner();
    const int32_t popup = PopupArea(owner, VQW_KIND_CONTEXT_POPUP);
    Open(owner, VQW_KIND_CONTEXT_POPUP, popup, {790, 100});
    ASSERT_TRUE(Visible(popup));
    // Opened at 790, the 100 pixel wide area would end at 890, so it moves left to 800 - 100 =
    // 700. Its height fits (100 + 80 = 180), so y is kept.
    EXPECT_EQ(At(popup).x, 700);
    EXPECT_EQ(At(popup).y, 100);
    RECT r;
    ui::GetWindowRect(widger->Wid(popup).m_hWnd, &r);
    EXPECT_EQ(r.left, 700);
    EXPECT_EQ(r.right, 800);
    EXPECT_TRUE(OpenMark());
}

TEST_F(PopupPanels, PlacesStayInsideTheBounds) {
    // Each area is 100 by 80. At y 590 it would end at 670, hence 600 - 80 = 520. Opening upwards
    // gives 300 - 80 = 220, while 50 - 80 = -30 is raised to 0. An x of -5 is still pulled to the
    // left edge 0, but -200 is left alone.
    struct Case {
        POINT cursor;
        uint32_t flags;
        POINT at;
    } const cases[] = {
        {{100, 590}, 0, {100, 520}},                // moved up above the bottom
        {{100, 300}, VQWF_NO_MARGINS, {100, 220}},  // opens upwards
        {{100, 50}, VQWF_NO_MARGINS, {100, 0}},
        {{-200, 100}, 0, {-200, 100}},  // on the monitor left of the primary one
        {{-5, 100}, 0, {0, 100}},
    };
    for (const Case& c : cases) {
        const int32_t owner = Owner();
        const int32_t popup = PopupArea(owner, VQW_KIND_COMMAND_POPUP, {0, 0, 100, 80}, c.flags);
        Open(owner, VQW_KIND_COMMAND_POPUP, popup, c.cursor);
        EXPECT_EQ(At(popup).x, c.at.x) << c.cursor.x << "," << c.cursor.y;
        EXPECT_EQ(At(popup).y, c.at.y) << c.cursor.x << "," << c.cursor.y;
    }
}

// Left of the primary screen the bounds move by that screen's width, not by
// their own: a task bar docked at the side narrows the bounds, not the screen.
TEST_F(PopupPanels, LeftOfThePrimaryScreenTheBoundsMoveByTheScreensWidth) {
    const int32_t screen = ui::GetSystemMetrics(SM_CXSCREEN);
    ASSERT_GT(screen, 300);
    // With a screen 1920 wide the bounds are 0 to 1820 and move to -1920 to -100, so a pop-up at
    // -1910 fits. Moved by their own width they would begin at -1820 and push it right.
    widger->Popups().SetPopupBounds(0, screen - 100, 600, 600, false);
    const int32_t owner = Owner();
    const int32_t popup = PopupArea(owner, VQW_KIND_COMMAND_POPUP);
    Open(owner, VQW_KIND_COMMAND_POPUP, popup, {-screen + 10, 100});
    EXPECT_EQ(At(popup).x, -screen + 10);
    EXPECT_EQ(At(popup).y, 100);
}

// The keep rectangle is the pop-up and its opening point, 10 pixels larger all round.
TEST_F(PopupPanels, TenPixelsLeftOfAnOpenPopUpKeepItElevenCloseIt) {
    const int32_t owner = Owner();
    const int32_t popup = PopupArea(owner, VQW_KIND_CONTEXT_POPUP);
    Open(owner, VQW_KIND_CONTEXT_POPUP, popup, {300, 200});
    ASSERT_TRUE(Visible(popup));
    // The pop-up covers 300 to 400 by 200 to 280 and its opening point is its own corner, so the
    // keep rectangle starts at x = 290.
    cursor = {290, 240};
    widger->PopupCheck(popup);
    EXPECT_TRUE(Visible(popup));
    const int32_t requests = widger->Pass().UpdateRequests();
    cursor = {289, 240};
    widger->PopupCheck(popup);
    EXPECT_FALSE(Visible(popup));
    EXPECT_EQ(widger->Popups().State(), 0);
    EXPECT_FALSE(OpenMark());
    EXPECT_GT(widger->Pass().UpdateRequests(), requests);
}

TEST_F(PopupPanels, ASubMenuOpensRightOfItsMenuLevelWithItsEntryAndClosesLevelByLevel) {
    const int32_t menu = PopupArea(0, VQW_KIND_COMMAND_POPUP, {0, 0, 120, 200});
    const int32_t entry =
        Add(VQW_KIND_MENU_ENTRY, menu, u"button", BS_OWNERDRAW, u"More", 0, {0, 40, 120, 64});
    const int32_t sub = PopupArea(entry, VQW_KIND_COMMAND_POPUP, {0, 0, 90, 60});
    Open(0, VQW_KIND_COMMAND_POPUP, menu, {200, 100});
    ASSERT_TRUE(Visible(menu));
    Open(entry, VQW_KIND_COMMAND_POPUP, sub, {250, 150});
    ASSERT_TRUE(Visible(sub));
    // The place comes from the menu and not from the cursor: 200 + 120 is the menu's right edge,
    // and 100 + 40 is the top of the entry.
    EXPECT_EQ(At(sub).x, 320);
    EXPECT_EQ(At(sub).y, 140);

    cursor = {700, 500};
    widger->PopupCheck(menu);  // a nested pop-up is open inside it
    EXPECT_TRUE(Visible(menu));
    // Levels close from the inside out. The cursor is outside both areas all along, yet the menu
    // can close only after the sub menu has gone.
    widger->PopupCheck(sub);
    EXPECT_FALSE(Visible(sub));
    EXPECT_NE(widger->Popups().State(), 0);  // the menu is the open one now
    widger->PopupCheck(menu);
    EXPECT_FALSE(Visible(menu));
    EXPECT_EQ(widger->Popups().State(), 0);
}

TEST_F(PopupPanels, WhileADropDownListHasTheFocusThePopUpKeeps350PixelsMoreAboveAndBelow) {
    widger->Input().SetComboFocus(true);
    const int32_t owner = Owner();
    const int32_t popup = PopupArea(owner, VQW_KIND_CONTEXT_POPUP);
    Open(owner, VQW_KIND_CONTEXT_POPUP, popup, {300, 200});
    // This is y = 639, one pixel short of the extended limit 200 + 80 + 10 + 350 = 640.
    cursor = {320, 200 + 80 + 10 + 349};
    widger->PopupCheck(popup);
    EXPECT_TRUE(Visible(popup));
    cursor = {289, 240};  // sideways the margin stays 10 pixels
    widger->PopupCheck(popup);
    EXPECT_FALSE(Visible(popup));
    widger->Input().SetComboFocus(false);
}

TEST_F(PopupPanels, ApplicationFlag0x200KeepsAPopUpOpenWhereverTheCursorGoes) {
    const int32_t owner = Owner();
    const int32_t popup = PopupArea(owner, VQW_KIND_CONTEXT_POPUP);
    Open(owner, VQW_KIND_CONTEXT_POPUP, popup, {300, 200});
    SetAppFlags(0x200);
    cursor = {5, 590};
    widger->PopupCheck(popup);
    EXPECT_TRUE(Visible(popup));
    // The cursor has not moved since the flag was set, so clearing the flag alone lets the next
    // check close the pop-up.
    SetAppFlags(0);
    widger->PopupCheck(popup);
    EXPECT_FALSE(Visible(popup));
}

TEST_F(PopupPanels, ANewRequestForgetsTheOpenPopUpUnlessItsOwnerKeepsIt) {
    const int32_t owner = Owner();
    const int32_t popup = PopupArea(owner, VQW_KIND_CONTEXT_POPUP);
    const int32_t edit = Add(VQW_KIND_EDIT, 0, u"edit");
    Open(owner, VQW_KIND_CONTEXT_POPUP, popup, {300, 200});
    // The cursor stays at the opening point throughout, so distance cannot close the pop-up here;
    // only the owner of the new request makes the difference.
    widger->PopupRequest(edit, VQW_KIND_COMMAND_POPUP, false);
    widger->PopupCheck(popup);
    EXPECT_TRUE(Visible(popup));  // an edit field leaves it open

    const int32_t other = Owner();
    widger->PopupRequest(other, VQW_KIND_COMMAND_POPUP, false);
    widger->PopupCheck(popup);
    EXPECT_FALSE(Visible(popup));  // even with the cursor on it
}

TEST_F(PopupPanels, ARequestWithoutAMatchingPopUpAreaStaysPending) {
    const int32_t owner = Owner();
    const int32_t context = PopupArea(owner, VQW_KIND_CONTEXT_POPUP);
    // The reason asks for a command pop-up but the area is a context one. The failed check must
    // not use up the request, or the area added next would have nothing to answer.
    Open(owner, VQW_KIND_COMMAND_POPUP, context, {300, 200});
    EXPECT_FALSE(Visible(context));
    // A command pop-up area declared later still answers the request.
    const int32_t command = PopupArea(owner, VQW_KIND_COMMAND_POPUP);
    widger->PopupCheck(command);
    EXPECT_TRUE(Visible(command));
}

TEST_F(PopupPanels, ARefreshOpensTheRequestedPopUp) {
    const int32_t owner = Owner();
    const int32_t popup = PopupArea(owner, VQW_KIND_CONTEXT_POPUP);
    cursor = {400, 300};
    widger->PopupRequest(owner, VQW_KIND_CONTEXT_POPUP, true);
    // No direct check is made in this test: the refresh itself has to open the pop-up and, once
    // the cursor is far away, close it.
    Refresh();
    EXPECT_TRUE(Visible(popup));
    EXPECT_EQ(At(popup).x, 400);
    cursor = {10, 10};
    Refresh();
    EXPECT_FALSE(Visible(popup));
}

TEST_F(PopupPanels, TheIdleCheckClosesAPopUpTheCursorLeftAndDoesNothingWithoutOne) {
    const int32_t owner = Owner();
    const int32_t popup = PopupArea(owner, VQW_KIND_CONTEXT_POPUP);
    Open(owner, VQW_KIND_CONTEXT_POPUP, popup, {300, 200});
    cursor = {320, 220};
    widger->Popups().CheckIdle();
    EXPECT_TRUE(Visible(popup));
    cursor = {700, 500};
    widger->Popups().CheckIdle();
    EXPECT_FALSE(Visible(popup));
    // Showing the window directly does not make it the active pop-up. The cursor is still far
    // away, so an idle check that went by window visibility would hide it again.
    ui::ShowWindow(widger->Wid(popup).m_hWnd, SW_SHOWNA);
    widger->Popups().CheckIdle();  // no pop-up is active any more
    EXPECT_TRUE(Visible(popup));
}

}  // namespace
