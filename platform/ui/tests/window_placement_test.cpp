/*
 * Checks that a window's placement can be read, put back and refused, along with the minimised
 * state and the layered opacity. Each test gets its own visible 320 x 200 window from SetUp, and
 * TearDown destroys it. Showing, minimising and restoring are followed by FlushWindowEvents, so
 * that the pending events are handled before the state is read.
 */
#include "platform/ui/window_placement.h"

#include <gtest/gtest.h>

#include "platform/ui/synthetic_input.h"
#include "platform/ui/tests/test_app.h"
#include "platform/ui/window.h"

namespace kestrola::ui {
namespace {

class WindowPlacementTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ensureApp();
        RegisterWindowClass(u"PlacementProbe", DefWindowProcW, 0xFFFFFF, 0);
        window = CreateWindowExW(0, u"PlacementProbe", u"Probe", WS_OVERLAPPEDWINDOW, 30, 40, 320,
                                 200, 0, 0);
        // A fatal failure in SetUp makes the test body be skipped, so the tests may rely on a
        // valid window.
        ASSERT_NE(window, 0u);
        ShowWindow(window, SW_SHOW);
        FlushWindowEvents();
    }
    void TearDown() override { DestroyWindow(window); }
    HWND window = 0;
};

TEST_F(WindowPlacementTest, RestoringAPlacementPutsTheWindowBack) {
    // The length is not set here, yet the call succeeds, so a fresh record already carries the
    // accepted one.
    WINDOWPLACEMENT saved;
    ASSERT_TRUE(GetWindowPlacement(window, &saved));
    EXPECT_EQ(saved.showCmd, static_cast<uint32_t>(SW_SHOWNORMAL));
    EXPECT_EQ(saved.rcNormalPosition.right - saved.rcNormalPosition.left, 320);
    EXPECT_EQ(saved.rcNormalPosition.bottom - saved.rcNormalPosition.top, 200);

    // Moves every edge: 300, 300, 400, 400 instead of the 30, 40, 350, 240 given at creation. A
    // restore that forgot one edge would fail below.
    MoveWindow(window, 300, 300, 100, 100, 0);
    ASSERT_TRUE(SetWindowPlacement(window, &saved));
    FlushWindowEvents();
    RECT now;
    GetWindowRect(window, &now);
    EXPECT_EQ(now.left, saved.rcNormalPosition.left);
    EXPECT_EQ(now.top, saved.rcNormalPosition.top);
    EXPECT_EQ(now.right, saved.rcNormalPosition.right);
    EXPECT_EQ(now.bottom, saved.rcNormalPosition.bottom);
}

TEST_F(WindowPlacementTest, ARecordOfAnotherLengthOrAnUpsideDownRectangleIsRefused) {
    WINDOWPLACEMENT placement;
    placement.length = 40;
    EXPECT_FALSE(GetWindowPlacement(window, &placement));
    EXPECT_FALSE(SetWindowPlacement(window, &placement));
    // With the length now right, only the rectangle is left to refuse: its right edge 50 lies
    // before its left edge 100.
    placement.length = 44;
    placement.rcNormalPosition = {100, 100, 50, 50};
    EXPECT_FALSE(SetWindowPlacement(window, &placement));
    EXPECT_FALSE(GetWindowPlacement(0, &placement));
}

TEST_F(WindowPlacementTest, MinimisedWindowIsIconicAndSaysSo) {
    EXPECT_FALSE(IsIconic(window));
    ShowWindow(window, SW_MINIMIZE);
    FlushWindowEvents();
    EXPECT_TRUE(IsIconic(window));
    WINDOWPLACEMENT placement;
    ASSERT_TRUE(GetWindowPlacement(window, &placement));
    EXPECT_EQ(placement.showCmd, static_cast<uint32_t>(SW_SHOWMINIMIZED));
    // The normal rectangle still has a width while the window is minimised, so it can serve to
    // restore it.
    EXPECT_GT(placement.rcNormalPosition.right, placement.rcNormalPosition.left);
}

TEST_F(WindowPlacementTest, LayeredOpacityIsKept) {
    uint8_t alpha = 0;
    uint32_t flags = 0;
    // Succeeds on a window whose opacity was never set and reports it as fully opaque; the colour
    // key is not wanted, hence the null.
    ASSERT_TRUE(GetLayeredWindowAttributes(window, nullptr, &alpha, &flags));
    EXPECT_EQ(alpha, 255);
    ASSERT_TRUE(SetLayeredWindowAttributes(window, 0, 168, LWA_ALPHA));
    ASSERT_TRUE(GetLayeredWindowAttributes(window, nullptr, &alpha, &flags));
    EXPECT_EQ(alpha, 168);
    EXPECT_EQ(flags, LWA_ALPHA);
}

}  // namespace
}  // namespace kestrola::ui
