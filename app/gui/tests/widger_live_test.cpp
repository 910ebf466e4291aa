#include "app/gui/tests/widger_input_support.h"

namespace ui = kestrola::ui;

namespace {

class LiveTest : public WidgerInputFixture {};

TEST_F(LiveTest, DraggingALiveSliderPreviewsAndKeepsTheMainValue) {
    InputCommandLog log;
    const int32_t slider = Add(VQW_KIND_SLIDER, 0, "Level", 0, 0, 10000);
    Command(slider, log);
    widger->Wid(slider).m_nOptions2 = 0x200000;  // live drag
    const HWND window = Window(slider, u"msctls_trackbar32", TBS_HORZ, {10, 10, 210, 40});
    ui::SendMessageW(window, TBM_SETRANGEMAX, 0, 10000);
    Node("Level") = 0.0;
    Node("Data") = 5;

    ui::SimulateMouse(window, WM_LBUTTONDOWN, {100, 15});
    EXPECT_TRUE(widger->Live().IsLive());
    EXPECT_TRUE(widger->Live().IsLiveDrag());
    EXPECT_EQ(static_cast<int32_t>(LiveNode("Data")), 5);
    // The slider that drives the preview carries the tag, right above it.
    const HWND tag = widger->Help().PreviewTag();
    EXPECT_EQ(widger->Help().PreviewTarget(), window);
    ASSERT_TRUE(ui::IsWindow(tag));
    EXPECT_TRUE(ui::IsWindowVisible(tag));
    RECT tagRect{}, sliderRect{};
    ui::GetWindowRect(tag, &tagRect);
    ui::GetWindowRect(window, &sliderRect);
    EXPECT_EQ(tagRect.bottom, sliderRect.top);

    ui::SendMessageW(window, TBM_SETPOS, 1, 4000);
    ui::SendMessageW(Main(), WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, 4000),
                     static_cast<LPARAM>(window));
    EXPECT_DOUBLE_EQ(LiveNode("Level").Get(0.0), 4.0);
    EXPECT_DOUBLE_EQ(Node("Level").Get(0.0), 4.0);  // the slider keeps its position
    ASSERT_TRUE(PumpUntil([&] { return log.calls.load() >= 1; }));
    EXPECT_EQ(log.lastCtx.load(), Context(1));

    widger->Live().Leave(true, false);  // the hover logic cannot end a held drag
    EXPECT_TRUE(widger->Live().IsLive());
    ui::SimulateMouse(window, WM_LBUTTONUP, {100, 15});
    ASSERT_TRUE(PumpUntil([&] { return !widger->Live().IsLive(); }));
    EXPECT_FALSE(widger->Live().IsLiveDrag());
    EXPECT_TRUE(Context(1)->IsStopped());
    EXPECT_EQ(widger->Help().PreviewTarget(), HWND(0));
    EXPECT_FALSE(ui::IsWindowVisible(tag));
}

// A press on a live slider holds the live mode even when a hover preview had
// already entered it unheld: the hover logic cannot end the drag.
TEST_F(LiveTest, ASliderDragHoldsALiveModeThatWasAlreadyOn) {
    const int32_t entry = Add(VQW_KIND_MENU_ENTRY, 0, "Entry", VQWF_HOT, 0x1);
    widger->Live().Enter(Window(entry), WM_SETCURSOR, 0, false);
    ASSERT_TRUE(widger->Live().IsLive());
    const int32_t slider = Add(VQW_KIND_SLIDER, 0, "Level");
    widger->Wid(slider).m_nOptions2 |= VQWO2_LIVE_DRAG;
    const HWND window = Window(slider, u"VQGui", 0, {10, 100, 310, 130});
    widger->Live().BeforeDispatch(MSG{window, WM_LBUTTONDOWN, MK_LBUTTON, 0, 0, POINT{50, 110}});
    ASSERT_TRUE(widger->Live().IsLiveDrag());
    widger->Live().Leave(true, false);
    EXPECT_TRUE(widger->Live().IsLive());
    EXPECT_TRUE(widger->Live().IsLiveDrag());
    widger->Live().AfterDispatch(MSG{window, WM_LBUTTONUP, 0, 0, 0, POINT{50, 110}});
    EXPECT_FALSE(widger->Live().IsLive());
    EXPECT_FALSE(widger->Live().IsLiveDrag());
}

TEST_F(LiveTest, AnUnheldLiveModeEndsOnAnUnforcedLeaveWithItsAfterDelay) {
    const int32_t entry = Add(VQW_KIND_MENU_ENTRY, 0, "Entry", VQWF_HOT, 0x1);
    const HWND window = Window(entry);
    widger->Live().Enter(window, WM_SETCURSOR, 0, false);
    EXPECT_TRUE(widger->Live().IsLive());
    EXPECT_NE(widger->Live().Deadline(), 0u);
    widger->Live().Leave(true, false);
    EXPECT_FALSE(widger->Live().IsLive());
    const int32_t left =
        kestrola::os::tickDiff(widger->Live().Deadline(), kestrola::os::tickCount());
    EXPECT_GT(left, 0);
    EXPECT_LE(left, 300);
    widger->Live().Leave(false, true);  // forced, not live: nothing more
    EXPECT_FALSE(widger->Live().IsLive());
}

TEST_F(LiveTest, ReleasingCtrlLeavesTheLiveMode) {
    const int32_t entry = Add(VQW_KIND_MENU_ENTRY, 0, "Entry", VQWF_HOT, 0x1);
    const HWND window = Window(entry);
    widger->Live().Enter(window, WM_SETCURSOR, 0, true);
    ASSERT_TRUE(widger->Live().IsLive());
    ui::SimulateKey(Main(), VK_CONTROL, u"", MK_CONTROL);
    EXPECT_FALSE(widger->Live().IsLive());
}

}  // namespace
