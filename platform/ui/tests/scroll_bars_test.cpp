/*
 * Checks the scroll bars of a window from both sides: the program sets and reads them through the
 * window calls, and the user's part is played by triggering actions on the Qt bars. The fixture
 * makes a 300 by 200 window whose procedure records scroll messages in a shared list. SetUp
 * empties that list after creating the window, so each test counts only its own messages.
 */
#include <gtest/gtest.h>

#include <vector>

#include <QCoreApplication>
#include <QScrollBar>
#include <QWidget>

#include "platform/ui/screen.h"
#include "platform/ui/scroll_bars.h"
#include "platform/ui/tests/test_app.h"
#include "platform/ui/window.h"
#include "platform/ui/window_object.h"

namespace kestrola::ui {
namespace {

struct Scroll {
    UINT message;
    uint32_t code;
    int32_t position;
};
// Global because the window procedure is a plain function and cannot reach the fixture.
std::vector<Scroll> scrolls;

LRESULT scrollRecorder(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Only scroll messages are recorded, and every message still goes on to the default procedure.
    // The position travels in the high 16 bits and is read as signed, so 0xFFFD gives -3.
    if (message == WM_HSCROLL || message == WM_VSCROLL)
        scrolls.push_back({message, LOWORD(wParam), static_cast<int16_t>(HIWORD(wParam))});
    return DefWindowProcW(window, message, wParam, lParam);
}

class ScrollBars : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ensureApp();
        RegisterWindowClass(u"ScrollBarsTest", scrollRecorder, 0xFFFFFF, 0);
        window = CreateWindowExW(0, u"ScrollBarsTest", u"", WS_OVERLAPPED, 0, 0, 300, 200, 0, 0);
        ASSERT_NE(window, 0u);
        scrolls.clear();
    }
    void TearDown() override { DestroyWindow(window); }
    // Looks the bar up among the Qt children of the window and returns null if there is none of
    // that orientation.
    QScrollBar* Bar(Qt::Orientation orientation) {
        for (QScrollBar* bar : windowWidget(window)->findChildren<QScrollBar*>())
            if (bar->orientation() == orientation) return bar;
        return nullptr;
    }
    HWND window = 0;
};

TEST_F(ScrollBars, PositionIsClampedToRangeLessPage) {
    SCROLLINFO info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    info.nMax = 999;
    info.nPage = 200;
    info.nPos = 5000;
    // The last position leaves a full page in view: 999 - 200 + 1 = 800, so 5000 is cut to 800.
    EXPECT_EQ(SetScrollInfo(window, SB_VERT, &info, 1), 800);
    SCROLLINFO read;
    read.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(window, SB_VERT, &read));
    EXPECT_EQ(read.nMax, 999);
    EXPECT_EQ(read.nPage, 200u);
    EXPECT_EQ(read.nPos, 800);
    info.fMask = SIF_POS;
    info.nPos = -3;
    // Only the position is passed this time, and -3 is raised to the minimum, 0.
    EXPECT_EQ(SetScrollInfo(window, SB_VERT, &info, 1), 0);
}

TEST_F(ScrollBars, ShownBarsTakeTheirRoomFromTheClientArea) {
    const int32_t thickness = GetSystemMetrics(SM_CXVSCROLL);
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 300);
    ShowScrollBar(window, SB_VERT, 1);
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 300 - thickness);
    // A vertical bar narrows the client area but leaves its height alone.
    EXPECT_EQ(client.bottom, 200);
    ShowScrollBar(window, SB_BOTH, 1);
    GetClientRect(window, &client);
    EXPECT_EQ(client.bottom, 200 - thickness);
    EXPECT_TRUE(IsScrollBarShown(window, SB_HORZ));
    ShowScrollBar(window, SB_BOTH, 0);
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 300);
    EXPECT_FALSE(IsScrollBarShown(window, SB_VERT));
}

TEST_F(ScrollBars, BarsStayOnTheEdgesWhenTheWindowChangesSize) {
    ShowWindow(window, SW_SHOW);
    ShowScrollBar(window, SB_VERT, 1);
    QScrollBar* bar = Bar(Qt::Vertical);
    ASSERT_NE(bar, nullptr);
    // QRect::right() is left + width - 1, so a bar touching the edge of a 300 wide window ends at
    // 299.
    EXPECT_EQ(bar->geometry().right(), 299);
    MoveWindow(window, 0, 0, 420, 260, 1);
    // Delivers events still in the queue, so that work posted by the resize is done before the
    // geometry is read.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(bar->geometry().right(), 419);
    EXPECT_EQ(bar->geometry().height(), 260);
}

TEST_F(ScrollBars, UserActionsReachTheWindowProcedure) {
    SCROLLINFO info;
    info.fMask = SIF_RANGE | SIF_PAGE;
    info.nMax = 499;
    info.nPage = 100;
    SetScrollInfo(window, SB_HORZ, &info, 1);
    ShowScrollBar(window, SB_HORZ, 1);
    QScrollBar* bar = Bar(Qt::Horizontal);
    ASSERT_NE(bar, nullptr);
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    ASSERT_EQ(scrolls.size(), 2u);
    EXPECT_EQ(scrolls[0].message, WM_HSCROLL);
    EXPECT_EQ(scrolls[0].code, SB_LINEDOWN);
    EXPECT_EQ(scrolls[1].code, SB_BOTTOM);
    // Setting the position from the program reports nothing.
    info.fMask = SIF_POS;
    info.nPos = 40;
    SetScrollInfo(window, SB_HORZ, &info, 1);
    EXPECT_EQ(scrolls.size(), 2u);
}

// Window 0 and bar numbers 7 and 9 are turned down through the return value.
TEST_F(ScrollBars, BadWindowsAndBarsAreRefused) {
    SCROLLINFO info;
    info.fMask = SIF_ALL;
    EXPECT_EQ(SetScrollInfo(0, SB_VERT, &info, 1), 0);
    EXPECT_FALSE(GetScrollInfo(window, 7, &info));
    EXPECT_FALSE(GetScrollInfo(window, SB_VERT, &info));  // no bar made yet
    EXPECT_FALSE(ShowScrollBar(window, 9, 1));
    EXPECT_EQ(ScrollBarInsets(0).cx, 0);
}

}  // namespace
}  // namespace kestrola::ui
