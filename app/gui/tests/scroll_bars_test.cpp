// Skinned scroll bars: the stored scroll state, hit-testing, thumb drags and
// the repeat of held presses.
#include "app/gui/widger/show/scroll_bars.h"

#include <cmath>
#include <vector>

#include "app/gui/tests/widger_show_support.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace ui = kestrola::ui;

namespace {

// Drives CVQScrollBars against a scroll panel on the fixture's surface and checks what it stores,
// what it answers and which scroll actions it sends. Make ties the bars to the fixture through
// hooks: scrolls land in actions, and the cursor comes from a field that Mouse sets before it
// passes a message on. Range prepares a bar, Mouse presses, moves or releases, and the tests then
// read actions, DragPart or the stored record. Repeats and drags build on an earlier press, so the
// order of the Mouse calls matters.
struct Action {
    UINT message;
    int32_t part;
    int32_t position;
};

class ScrollBars : public ShowFixture {
protected:
    void SetUp() override {
        ShowFixture::SetUp();
        panel = Add(VQW_KIND_SCROLL, 0, kShowSurface, 0, u"", 0, {0, 0, 200, 100});
        Add(VQW_KIND_GRID, panel, kShowSurface, 0, u"", 0, {0, 0, 400, 300});
        widger->Wid(panel).m_nValueA =
            CVQScrollBars::kScrollsHorizontally | CVQScrollBars::kScrollsVertically;
        window = widger->Wid(panel).m_hWnd;
        // The arrows and the bar's thickness follow the system metric, so the tests write
        // coordinates in terms of s instead of a fixed 16.
        s = ui::GetSystemMetrics(SM_CXHSCROLL);
    }
    // The hooks capture the fixture, so the returned bars must not outlive it. skinned is copied
    // and stays fixed for the life of the object.
    CVQScrollBars Make(bool skinned) {
        CVQScrollBars::Hooks hooks;
        hooks.skinned = [skinned] { return skinned; };
        hooks.scroll = [this](HWND, UINT message, int32_t part, int32_t position) {
            actions.push_back({message, part, position});
        };
        hooks.redraw = [this](HWND) { ++redraws; };
        // The field holds client coordinates while the hook hands out screen ones, so window must
        // already be set by SetUp.
        hooks.cursor = [this] {
            POINT p = cursor;
            ui::ClientToScreen(window, &p);
            return p;
        };
        hooks.margin = [] { return 0; };
        return CVQScrollBars(widger->Table(), hooks);
    }
    // The position needs a call of its own because SetScrollInfo on skinned bars does not take it.
    void Range(CVQScrollBars& bars, int32_t bar, int32_t minimum, int32_t maximum, uint32_t page,
               int32_t position) {
        ui::SCROLLINFO info;
        info.fMask = SIF_RANGE | SIF_PAGE;
        info.nMin = minimum;
        info.nMax = maximum;
        info.nPage = page;
        bars.SetScrollInfo(window, bar, info, true);
        bars.SetScrollPos(window, bar, position);
    }
    // OnPanelMouse is given no coordinates, so cursor has to be set before the call.
    bool Mouse(CVQScrollBars& bars, UINT message, int32_t x, int32_t y) {
        cursor = {x, y};
        return bars.OnPanelMouse(window, panel, message);
    }

    int32_t panel = 0;
    HWND window = 0;
    int32_t s = 16;
    POINT cursor{0, 0};
    std::vector<Action> actions;
    int32_t redraws = 0;
};

TEST_F(ScrollBars, TheStoredStateAnswersTheQueries) {
    CVQScrollBars bars = Make(true);
    ui::SCROLLINFO info;
    ASSERT_TRUE(bars.GetScrollInfo(window, SB_VERT, &info));
    EXPECT_EQ(info.nMin, 0);
    EXPECT_EQ(info.nMax, 1);  // a fresh record never reports an empty range
    ui::SCROLLINFO set;
    set.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    set.nMax = 300;
    set.nPage = 100;
    set.nPos = 77;
    bars.SetScrollInfo(window, SB_VERT, set, true);
    EXPECT_EQ(bars.FindScroller(window).vertical.nPos, 0);  // the position is not taken
    // SCROLLINFO is seven 4-byte fields, 7 * 4 = 28.
    EXPECT_EQ(bars.FindScroller(window).vertical.cbSize, 28u);
    // The last position is the maximum less the page, 300 - 100 = 200, so 250 lies past it.
    // FindScroller is asked before and after GetScrollPos to show that the read itself changes the
    // record.
    bars.SetScrollPos(window, SB_VERT, 250);
    EXPECT_EQ(bars.FindScroller(window).vertical.nPos, 250);  // stored unclamped
    EXPECT_EQ(bars.GetScrollPos(window, SB_VERT), 200);       // clamped on reading
    EXPECT_EQ(bars.FindScroller(window).vertical.nPos, 200);  // and kept clamped
    int32_t minimum = -1, maximum = -1;
    bars.GetScrollRange(window, SB_VERT, &minimum, &maximum);
    EXPECT_EQ(minimum, 0);
    EXPECT_EQ(maximum, 200);
    bars.GetScrollRange(window, SB_VERT, nullptr, nullptr);
    bars.ReleaseScroller(window);
    // A released window gives a zero maximum here, not the 1 that GetScrollInfo reported for a
    // fresh record.
    EXPECT_EQ(bars.FindScroller(window).vertical.nMax, 0);
}

TEST_F(ScrollBars, WithoutTheSkinModeTheSystemBarsAnswer) {
    CVQScrollBars bars = Make(false);
    ui::SCROLLINFO set;
    set.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    set.nMax = 300;
    set.nPage = 100;
    set.nPos = 50;
    bars.SetScrollInfo(window, SB_HORZ, set, true);
    ui::SCROLLINFO system, ours;
    system.fMask = ours.fMask = SIF_ALL;
    ASSERT_TRUE(ui::GetScrollInfo(window, SB_HORZ, &system));
    ASSERT_TRUE(bars.GetScrollInfo(window, SB_HORZ, &ours));
    EXPECT_EQ(ours.nPos, system.nPos);
    EXPECT_EQ(ours.nMax, system.nMax);
    EXPECT_EQ(bars.GetScrollPos(window, SB_HORZ), system.nPos);
    int32_t minimum = -1, maximum = -1;
    bars.GetScrollRange(window, SB_HORZ, &minimum, &maximum);
    EXPECT_EQ(minimum, system.nMin);
    EXPECT_EQ(maximum, system.nMax);  // the system's maximum, the page not taken off
    // SetScrollPos returns the position held before the call, so it is compared with the one read
    // earlier.
    EXPECT_EQ(bars.SetScrollPos(window, SB_HORZ, 120), system.nPos);
    ASSERT_TRUE(ui::GetScrollInfo(window, SB_HORZ, &system));
    EXPECT_EQ(system.nPos, 120);
    EXPECT_FALSE(Mouse(bars, WM_LBUTTONDOWN, 199, 50));
}

TEST_F(ScrollBars, PressesHitTheBarsPartsAndHeldPressesRepeat) {
    CVQScrollBars bars = Make(true);
    Range(bars, SB_VERT, 0, 300, 100, 0);
    const int32_t W = 200, H = 100;
    // x = W - s is on the vertical bar, one pixel left of it is not.
    EXPECT_FALSE(Mouse(bars, WM_LBUTTONDOWN, W - s - 1, 5));
    Mouse(bars, WM_LBUTTONUP, W - s - 1, 5);
    EXPECT_TRUE(Mouse(bars, WM_LBUTTONDOWN, W - s, 5));
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].message, static_cast<UINT>(WM_VSCROLL));
    EXPECT_EQ(actions[0].part, CVQScrollBars::kFirstArrow);
    // The button is still down and the cursor has not moved, so each pass sends the first arrow's
    // action again: 1 + 2 = 3.
    bars.RepeatScroll();
    bars.RepeatScroll();
    EXPECT_EQ(actions.size(), 3u);
    // Released outside the panel: the next pass repeats nothing.
    Mouse(bars, WM_LBUTTONUP, -50, -50);
    bars.RepeatScroll();
    EXPECT_EQ(actions.size(), 3u);
    struct Case {
        int32_t y;
        int32_t part;
    };
    const int32_t track = H - 2 * s;
    // With s = 16 the track is 100 - 32 = 68 pixels and a thumb of 100 out of 300 takes about 22
    // of them, from y = 16 to 38. The page press at 16 + 22 + 2 = 40 falls just below it, and 85
    // is inside the second arrow.
    const Case cases[] = {{H - s + 1, CVQScrollBars::kSecondArrow},
                          {s + track / 3 + 2, CVQScrollBars::kPageAfter}};
    for (const Case& c : cases) {
        actions.clear();
        EXPECT_TRUE(Mouse(bars, WM_LBUTTONDOWN, W - 2, c.y));
        ASSERT_EQ(actions.size(), 1u);
        EXPECT_EQ(actions[0].part, c.part) << c.y;
        Mouse(bars, WM_LBUTTONUP, W - 2, c.y);
    }
    // At the last position the thumb sits at the track's end, so a y that would hit it at position
    // 0 now lies before it.
    bars.SetScrollPos(window, SB_VERT, 200);
    actions.clear();
    EXPECT_TRUE(Mouse(bars, WM_LBUTTONDOWN, W - 2, s + 1));
    EXPECT_EQ(actions[0].part, CVQScrollBars::kPageBefore);
}

TEST_F(ScrollBars, AThumbDragStaysInsideTheRange) {
    CVQScrollBars bars = Make(true);
    Range(bars, SB_VERT, 0, 300, 100, 0);
    const int32_t W = 200;
    // Unlike a press on an arrow or the track, this one returns false, and it sends no action
    // until the mouse moves.
    EXPECT_FALSE(Mouse(bars, WM_LBUTTONDOWN, W - 2, s + 2));  // on the thumb: a drag starts
    EXPECT_EQ(bars.DragPart(), CVQScrollBars::kThumb);
    EXPECT_TRUE(actions.empty());
    EXPECT_TRUE(Mouse(bars, WM_MOUSEMOVE, W - 2, s + 12));
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].part, CVQScrollBars::kThumb);
    EXPECT_GT(actions[0].position, 0);
    // The limit is 300 - 100 + 1 = 201, one more than the 200 GetScrollPos clamps to. The drag
    // goes on while the pointer is outside the panel.
    for (int32_t y : {-500, 5000}) {
        actions.clear();
        Mouse(bars, WM_MOUSEMOVE, W - 2, y);
        ASSERT_EQ(actions.size(), 1u);
        EXPECT_GE(actions[0].position, 0);
        EXPECT_LE(actions[0].position, 300 - 100 + 1);
    }
    // The button comes up over the first arrow, not the thumb, and the drag ends all the same.
    Mouse(bars, WM_LBUTTONUP, W - 2, 0);
    EXPECT_EQ(bars.DragPart(), -1);
    actions.clear();
    Mouse(bars, WM_MOUSEMOVE, W - 2, 40);
    EXPECT_TRUE(actions.empty());
}

// A page as large as the range leaves the thumb no travel: the drag scale
// must not divide by zero.
TEST_F(ScrollBars, APageAsLargeAsTheRangeGivesAFiniteDragScale) {
    CVQScrollBars bars = Make(true);
    Range(bars, SB_VERT, 0, 300, 300, 0);
    widger->Wid(panel).m_nValueA = CVQScrollBars::kScrollsVertically;
    widger->Wid(widger->Wid(panel).m_nFirstChild).m_nHeight = 1000;
    Mouse(bars, WM_LBUTTONDOWN, 198, s + 5);
    ASSERT_EQ(bars.DragPart(), CVQScrollBars::kThumb);
    EXPECT_TRUE(std::isfinite(bars.DragScale()));
    EXPECT_NE(bars.DragScale(), 0.0);
    EXPECT_TRUE(Mouse(bars, WM_MOUSEMOVE, 198, s + 40));
    EXPECT_GE(actions.back().position, 0);
    // The last position is 300 - 300 + 1 = 1, so even a move of 35 pixels may give only 0 or 1.
    EXPECT_LE(actions.back().position, 1);
}

// Over a long range a pixel of thumb travel is many scroll units: a drag far
// past the bar's end lands on the range's end, never wraps past it.
TEST_F(ScrollBars, AFarDragOverALongRangeEndsAtTheRangesEnd) {
    CVQScrollBars bars = Make(true);
    const int32_t maximum = 100000000;
    // With s = 16 the track is 68 pixels, so one pixel is about 1.47 million units. A move of 5000
    // pixels is then over 7 billion, more than an int32_t holds, so the limit has to apply before
    // the value is narrowed.
    Range(bars, SB_VERT, 0, maximum, 100, 0);
    const int32_t W = 200;
    Mouse(bars, WM_LBUTTONDOWN, W - 2, s);  // the thumb is less than a pixel long
    ASSERT_EQ(bars.DragPart(), CVQScrollBars::kThumb);
    struct Case {
        int32_t y, position;
    };
    // The far end is 100000000 - 100 + 1 = 99999901. Both directions run within one drag, with no
    // release between them.
    for (const Case c : {Case{5000, maximum - 100 + 1}, Case{-5000, 0}}) {
        actions.clear();
        Mouse(bars, WM_MOUSEMOVE, W - 2, c.y);
        ASSERT_EQ(actions.size(), 1u);
        EXPECT_EQ(actions[0].position, c.position) << c.y;
    }
    Mouse(bars, WM_LBUTTONUP, W - 2, 0);
}

TEST_F(ScrollBars, PanelsWithTheNoBarsBitOrNoContentAreLeftAlone) {
    CVQScrollBars bars = Make(true);
    Range(bars, SB_VERT, 0, 300, 100, 0);
    // The bit is added to the direction bits and outweighs them: at y = 5 the press would
    // otherwise hit the first arrow.
    widger->Wid(panel).m_nValueA |= CVQScrollBars::kNoSkinnedBars;
    EXPECT_FALSE(Mouse(bars, WM_LBUTTONDOWN, 198, 5));
    EXPECT_EQ(bars.VisibleBars(panel).cx, 0);
    // Assigning drops the no-bars bit and the horizontal bit together, so only the vertical bar
    // takes room: its thickness shows in cx, and cy stays 0.
    widger->Wid(panel).m_nValueA = CVQScrollBars::kScrollsVertically;
    EXPECT_EQ(bars.VisibleBars(panel).cx, s);
    EXPECT_EQ(bars.VisibleBars(panel).cy, 0);
}

}  // namespace
