// An overlay panel that is not embedded in the main window (the start-up
// splash) is an owned top-level window: it shows while application flag 0x1
// keeps the main window hidden, and the main window shows once it is cleared.
#include <algorithm>
#include <string>

#include "app/gui/tests/widger_test_support.h"
#include "sdk/vq_app_flags.h"

namespace ui = kestrola::ui;

namespace {

class SplashWindowTest : public WidgerFixture {
protected:
    void DeclareSplash() {
        Declare([](IVQWidger& w) {
            w.AddWidget(VQW_KIND_POPUP, "SplashOv", nullptr, 0x800003, 2, 255, nullptr, nullptr);
            w.SetProperty(VQWP_POSITION, 0, 0);
            w.AddWidget(VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
            w.AddWidget(VQW_KIND_LABEL, "Starting", nullptr, 0, 0, 0, nullptr, nullptr);
            w.AddWidget(VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        });
    }
    // The splash as the start-up overlay declares it: a close button and an
    // option row placed freely on the picture (top right, bottom right), a
    // log-in frame placed where its position puts it, and the picture, the
    // one grid cell (300 x 200 pixels), declared last. `place` is the frame's position (none
    // before the first layout has sized it).
    void DeclareLoginSplash(POINT place) {
        Declare([place](IVQWidger& w) {
            const auto add = [&w](int32_t kind, const char* text, uint32_t flags, int32_t a = 0) {
                w.AddWidget(kind, text, nullptr, flags, a, 0, nullptr, nullptr);
            };
            const auto open = [&w] {
                w.AddWidget(VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
            };
            const auto close = [&w] {
                w.AddWidget(VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
            };
            w.AddWidget(VQW_KIND_POPUP, "SplashOv", nullptr, 0x800003, 2, 255, nullptr, nullptr);
            w.SetProperty(VQWP_POSITION, 0, 0);
            open();
            add(VQW_KIND_GRID, "Splash", 0, 1);
            open();
            add(VQW_KIND_BUTTON, "X", VQWF_TITLE_LINE | VQWF_STRETCH_X);
            add(VQW_KIND_FRAME, nullptr, VQWF_NO_ANCHOR | VQWF_TITLE_LINE, 1);
            if (place.x >= 0) w.SetProperty(VQWP_POSITION, place.x, place.y);
            open();
            add(VQW_KIND_GRID, "Login", 0, 2);
            open();
            add(VQW_KIND_LABEL, "User", 0);
            add(VQW_KIND_EDIT, nullptr, 0);
            add(VQW_KIND_LABEL, "Password", 0);
            add(VQW_KIND_EDIT, nullptr, 0);
            add(VQW_KIND_BUTTON, "OK", 0);
            add(VQW_KIND_BUTTON, "Cancel", 0);
            close();
            close();
            add(VQW_KIND_GRID, "SplashOpt", VQWF_TITLE_LINE | VQWF_STRETCH_X | VQWF_STRETCH_Y, 10);
            open();
            add(VQW_KIND_CHECK, "News", 0);
            add(VQW_KIND_CHECK, "Show on startup", 0);
            close();
            add(VQW_KIND_LABEL, "The picture", 0);
            w.SetProperty(VQWP_SIZE, -300, -200);  // as large as a picture of that size
            close();
            close();
        });
    }
    int32_t Named(const char16_t* text) const {
        for (int32_t i = 1; i < widger->Count(); ++i)
            if (widger->Wid(i).m_hWnd && ui::GetWindowTextString(widger->Wid(i).m_hWnd) == text)
                return i;
        return -1;
    }
    static RECT ScreenRect(HWND window) {
        RECT rect{};
        ui::GetWindowRect(window, &rect);
        return rect;
    }
    static bool Overlap(const RECT& a, const RECT& b) {
        return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    }
    HWND Splash() const {
        const int32_t index = Find(VQW_KIND_POPUP);
        return index > 0 ? widger->Wid(index).m_hWnd : HWND(0);
    }
};

}  // namespace

TEST_F(SplashWindowTest, SplashShowsWhileTheMainWindowWaitsForIt) {
    root->Runner().m_AppFlags.fetch_or(VQAF_NO_IDLE);
    DeclareSplash();
    const HWND main = widger->Wid(0).m_hWnd;
    ASSERT_TRUE(ui::IsWindow(main));
    ASSERT_TRUE(ui::IsWindow(Splash()));
    EXPECT_EQ(ui::GetWindowLongPtrW(Splash(), GWL_STYLE) & WS_CHILD, 0);
    EXPECT_FALSE(ui::IsWindowVisible(main));
    EXPECT_TRUE(ui::IsWindowVisible(Splash()));

    // The splash closes: flag 0x1 goes, the splash is no longer declared.
    root->Runner().m_AppFlags.fetch_and(~static_cast<uint32_t>(VQAF_NO_IDLE));
    Declare([](IVQWidger&) {});
    EXPECT_TRUE(ui::IsWindowVisible(main));
    EXPECT_EQ(Splash(), HWND(0));
}

// The log-in splash was drawn 213 x 38 pixels, its log-in frame cut off: a
// container's size left out the heights (and right-aligned widths) of the
// children placed freely over its cells. Now the splash's window holds every
// window inside it, also with the frame placed partly below the picture; the
// option row sits at the bottom, clear of a frame placed on the picture, and
// the freely placed children lie above the picture declared after them.
TEST_F(SplashWindowTest, TheLogInSplashHoldsEveryChildOfIt) {
    root->Runner().m_AppFlags.fetch_or(VQAF_NO_IDLE);
    DeclareLoginSplash({-1, -1});
    const int32_t frame = Find(VQW_KIND_FRAME), popup = Find(VQW_KIND_POPUP);
    ASSERT_GT(frame, 0);
    ASSERT_GT(popup, 0);
    for (const POINT place : {POINT{40, 160}, POINT{40, 60}}) {
        SCOPED_TRACE("frame at " + std::to_string(place.x) + "," + std::to_string(place.y));
        DeclareLoginSplash(place);
        DeclareLoginSplash(place);
        const RECT outer = ScreenRect(Splash());
        int32_t inside = 0;
        for (int32_t i = popup + 1; i < widger->Count(); ++i) {
            const CVQWid& widget = widger->Wid(i);
            if (!widget.m_hWnd || !widger->Table().IsInSubtree(popup, i)) continue;
            const RECT r = ScreenRect(widget.m_hWnd);
            EXPECT_TRUE(r.left >= outer.left && r.top >= outer.top && r.right <= outer.right &&
                        r.bottom <= outer.bottom)
                << "widget " << i << " (kind " << widget.m_nKind << ") at " << r.left << ","
                << r.top << "-" << r.right << "," << r.bottom << " outside the splash "
                << outer.left << "," << outer.top << "-" << outer.right << "," << outer.bottom;
            ++inside;
        }
        EXPECT_GE(inside, 12);
        // The frame is where its position put it, inside the picture's grid.
        EXPECT_EQ(widger->Wid(frame).m_x, place.x);
        EXPECT_EQ(widger->Wid(frame).m_y, place.y);
    }

    const CVQWid& framed = widger->Wid(frame);
    const int32_t options = Named(u"Show on startup");
    const int32_t closer = Named(u"X");
    ASSERT_GT(options, 0);
    ASSERT_GT(closer, 0);
    EXPECT_FALSE(Overlap(ScreenRect(framed.m_hWnd), ScreenRect(widger->Wid(options).m_hWnd)));
    EXPECT_FALSE(Overlap(ScreenRect(widger->Wid(closer).m_hWnd),
                         ScreenRect(widger->Wid(options).m_hWnd)));
    // The option row at the splash's bottom margin, the close button at its top.
    const RECT gridRect = ScreenRect(widger->Wid(framed.m_nParent).m_hWnd);
    EXPECT_LE(gridRect.bottom - ScreenRect(widger->Wid(options).m_hWnd).bottom, 4);
    EXPECT_LE(ScreenRect(widger->Wid(closer).m_hWnd).top - gridRect.top, 4);

    // Above the picture: a point of the frame shows the frame (or a window in it).
    const RECT f = ScreenRect(framed.m_hWnd);
    const HWND hit = ui::WindowFromPoint({f.left + 3, f.top + 3});
    bool inFrame = false;
    for (HWND at = hit; at && !inFrame; at = ui::GetParent(at)) inFrame = at == framed.m_hWnd;
    EXPECT_TRUE(inFrame);
}
