// An overlay panel that is not embedded in the main window (the start-up
// splash) is an owned top-level window: it shows while application flag 0x1
// keeps the main window hidden, and the main window shows once it is cleared.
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
