// The closing splash: shown by the ticks of shutdown once it has lasted more
// than half a second, painted at once (nothing pumps the queue meanwhile),
// gone when shutdown ends; never for a quick shutdown or an embedded program.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/core/tests/application_scratch.h"
#include "app/gui/widger/help/closing_splash.h"
#include "app/gui/widger/wiring.h"
#include "platform/os/clock.h"
#include "platform/ui/application.h"
#include "platform/ui/gdi.h"
#include "platform/ui/image_file.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace ui = kestrola::ui;
using namespace std::chrono_literals;

namespace {

constexpr int32_t kChannelTolerance = 8;

bool Near(COLORREF a, COLORREF b) {
    for (int32_t shift : {0, 8, 16}) {
        const int32_t x = static_cast<int32_t>((a >> shift) & 0xFF);
        const int32_t y = static_cast<int32_t>((b >> shift) & 0xFF);
        if (std::abs(x - y) > kChannelTolerance) return false;
    }
    return true;
}

class ClosingSplash : public ::testing::Test {
protected:
    void SetUp() override {
        ui::ensureApplication();
        font = ui::CreateFontW(-12, FW_NORMAL, false, u"DejaVu Sans");
    }
    void TearDown() override { ui::DeleteObject(font); }

    CVQClosingSplash::Hooks Hooks() {
        CVQClosingSplash::Hooks hooks;
        hooks.translate = [](const char* text) {
            return std::u16string(text, text + std::strlen(text));
        };
        hooks.font = [this] { return font; };
        hooks.now = [this] { return now; };
        return hooks;
    }
    // Started, past its 500 ms delay: its window (0 when it did not come).
    HWND ShownAfterItsDelay(CVQClosingSplash& splash) {
        splash.Start(false);
        now += 600;
        splash.Tick();
        return splash.Window();
    }
    SIZE TextSize(const std::u16string& text) {
        HDC dc = ui::CreateCompatibleDC(0);
        ui::SelectObject(dc, font);
        SIZE size{0, 0};
        ui::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int32_t>(text.size()), &size);
        ui::DeleteDC(dc);
        return size;
    }

    HFONT font = 0;
    uint32_t now = 1000;
};

TEST_F(ClosingSplash, ShowsOnlyAfterHalfASecondAndGoesWithShutdown) {
    CVQClosingSplash splash(Hooks());
    splash.Start(false);
    now += 200;
    splash.Tick();
    now += 300;  // exactly 500 ms: not yet
    splash.Tick();
    EXPECT_EQ(splash.Window(), HWND(0));
    now += 1;
    splash.Tick();
    const HWND window = splash.Window();
    ASSERT_TRUE(ui::IsWindow(window));
    EXPECT_TRUE(ui::IsWindowVisible(window));
    EXPECT_EQ(ui::GetWindowTextString(window), u"Kestrola is closing, please wait...");
    const auto exStyle = static_cast<uint32_t>(ui::GetWindowLongPtrW(window, GWL_EXSTYLE));
    EXPECT_EQ(exStyle & (WS_EX_TOOLWINDOW | WS_EX_TOPMOST), WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
    EXPECT_EQ(ui::GetParent(window), HWND(0));

    const SIZE text = TextSize(u"Kestrola is closing, please wait...");
    RECT place{};
    ui::GetWindowRect(window, &place);
    EXPECT_EQ(place.right - place.left, text.cx + 2 * text.cy);
    EXPECT_EQ(place.bottom - place.top, 3 * text.cy);
    const RECT work = ui::GetWorkArea();
    EXPECT_LE(std::abs((place.left + place.right) - (work.left + work.right)), 1);
    EXPECT_LE(std::abs((place.top + place.bottom) - (work.top + work.bottom)), 1);

    // Later ticks keep the one window.
    now += 2000;
    splash.Tick();
    EXPECT_EQ(splash.Window(), window);
    EXPECT_EQ(splash.TimesShown(), 1);
    splash.Stop();
    EXPECT_FALSE(ui::IsWindow(window));
    EXPECT_EQ(splash.Window(), HWND(0));
}

TEST_F(ClosingSplash, PaintsCentredLightTextOnItsBlueGround) {
    CVQClosingSplash splash(Hooks());
    const HWND window = ShownAfterItsDelay(splash);
    ASSERT_TRUE(ui::IsWindow(window));
    const HBITMAP picture = ui::CaptureWindow(window);
    ASSERT_NE(picture, HBITMAP(0));
    const char* stage = std::getenv("KESTROLA_STAGE_DIR");
    const std::string folder = stage && *stage ? stage : ".";
    EXPECT_TRUE(ui::SaveBitmapFile(picture, folder + "/closing_splash.png"));

    RECT client{};
    ui::GetClientRect(window, &client);
    HDC dc = ui::CreateCompatibleDC(0);
    ui::SelectObject(dc, picture);
    EXPECT_TRUE(Near(ui::GetPixel(dc, 1, 1), CVQClosingSplash::kBack));
    EXPECT_TRUE(
        Near(ui::GetPixel(dc, client.right - 2, client.bottom - 2), CVQClosingSplash::kBack));
    // The text sits in the middle third, with the margins left plain.
    int32_t ink = 0, inkOutside = 0;
    const int32_t third = client.bottom / 3;
    for (int32_t y = 0; y < client.bottom; ++y)
        for (int32_t x = 0; x < client.right; ++x) {
            const COLORREF pixel = ui::GetPixel(dc, x, y);
            if (!Near(pixel, CVQClosingSplash::kInk)) continue;
            if (y >= third - 2 && y <= 2 * third + 2)
                ++ink;
            else
                ++inkOutside;
        }
    ui::DeleteDC(dc);
    ui::DeleteObject(picture);
    EXPECT_GT(ink, 100);
    EXPECT_EQ(inkOutside, 0);
}

TEST_F(ClosingSplash, AnEmbeddedProgramOrAClickLeavesNoSplash) {
    {
        CVQClosingSplash splash(Hooks());
        splash.Start(true);
        now += 5000;
        splash.Tick();
        EXPECT_EQ(splash.Window(), HWND(0));
        EXPECT_EQ(splash.TimesShown(), 0);
    }
    CVQClosingSplash splash(Hooks());
    const HWND window = ShownAfterItsDelay(splash);
    ASSERT_TRUE(ui::IsWindow(window));
    ui::SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    EXPECT_FALSE(ui::IsWindow(window));
    EXPECT_EQ(splash.Window(), HWND(0));
    now += 600;
    splash.Tick();  // a clicked splash does not come back
    EXPECT_EQ(splash.Window(), HWND(0));
    EXPECT_EQ(splash.TimesShown(), 1);
}

class ClosingSplashShutdown : public ApplicationScratch {
protected:
    ClosingSplashShutdown() : ApplicationScratch("kestrola-splash-") {}
    void SetUp() override {
        ApplicationScratch::SetUp();
        ui::ensureApplication();
    }
    // Runs a whole application whose main loop ends at once; `step` is one of
    // its shutdown steps.
    void Run(std::function<void()> step) {
        VQWireWidgetSystem(VQWiring());
        auto pass = VQWiring().updatePass;
        VQWiring().updatePass = [pass](CVQApplication& app) {
            pass(app);
            app.Root().RootCall(VQR_CLOSE_OR_LOCK, nullptr, 0, 0, 0, 0, 0, 0);
        };
        VQWiring().purgeUnusedData = [step](CVQApplication&, CVQStatus*) { step(); };
        CreateApplication(&handle, nullptr, kMulti | kNoRights, 0, 0, nullptr, nullptr, nullptr);
    }
};

// The tick stands still through the whole run, so only a step that moves it
// makes shutdown take long, however busy the machine.
TEST_F(ClosingSplashShutdown, ASlowShutdownStepShowsTheSplash) {
    kestrola::os::holdTickCountForTests(100000);
    Run([] { kestrola::os::holdTickCountForTests(100700); });
    kestrola::os::resetTickCountForTests();
    EXPECT_TRUE(VQClosingSplashWasShown());
    EXPECT_EQ(VQWidgetSystem(), nullptr);
}

TEST_F(ClosingSplashShutdown, AQuickShutdownShowsNone) {
    kestrola::os::holdTickCountForTests(100000);
    Run([] { kestrola::os::holdTickCountForTests(100400); });
    kestrola::os::resetTickCountForTests();
    EXPECT_FALSE(VQClosingSplashWasShown());
}

}  // namespace
