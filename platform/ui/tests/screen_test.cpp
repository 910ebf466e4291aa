/*
 * Compares the system metrics with the work area, the monitor rectangles and the virtual screen,
 * mostly against one another rather than fixed sizes, so the checks do not depend on a particular
 * screen. Each test calls ensureApp before asking for a metric.
 */
#include <gtest/gtest.h>

#include "platform/ui/screen.h"
#include "platform/ui/tests/test_app.h"

namespace kestrola::ui {
namespace {

TEST(Screen, FullScreenAreaIsTheWorkAreaLessACaption) {
    testing::ensureApp();
    const RECT work = GetWorkArea();
    ASSERT_GT(work.right - work.left, 0);
    EXPECT_EQ(GetSystemMetrics(SM_CXFULLSCREEN), work.right - work.left);
    EXPECT_EQ(GetSystemMetrics(SM_CYFULLSCREEN),
              work.bottom - work.top - GetSystemMetrics(SM_CYCAPTION));
    EXPECT_GT(GetSystemMetrics(SM_CYCAPTION), 0);
}

TEST(Screen, VirtualScreenHoldsEveryMonitor) {
    testing::ensureApp();
    const auto monitors = GetMonitorRects();
    ASSERT_FALSE(monitors.empty());
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), static_cast<int32_t>(monitors.size()));
    const RECT screen = GetVirtualScreen();
    // Edges are compared with the virtual screen's own corner, not with 0, because a monitor
    // placed left of or above the main one has negative coordinates.
    for (const RECT& monitor : monitors) {
        EXPECT_GE(monitor.left, screen.left);
        EXPECT_GE(monitor.top, screen.top);
        EXPECT_LE(monitor.right, screen.right);
        EXPECT_LE(monitor.bottom, screen.bottom);
    }
    EXPECT_EQ(GetSystemMetrics(SM_XVIRTUALSCREEN), screen.left);
    EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), screen.right - screen.left);
    EXPECT_EQ(GetSystemMetrics(SM_CYVIRTUALSCREEN), screen.bottom - screen.top);
}

TEST(Screen, ScrollBarsHaveOneThicknessAndUnknownMetricsAreZero) {
    testing::ensureApp();
    const int32_t thickness = GetSystemMetrics(SM_CXVSCROLL);
    EXPECT_GT(thickness, 0);
    for (int32_t metric : {SM_CYHSCROLL, SM_CXHSCROLL, SM_CYVSCROLL})
        EXPECT_EQ(GetSystemMetrics(metric), thickness);
    // An index that names no metric answers 0 rather than failing.
    EXPECT_EQ(GetSystemMetrics(9999), 0);
}

}  // namespace
}  // namespace kestrola::ui
