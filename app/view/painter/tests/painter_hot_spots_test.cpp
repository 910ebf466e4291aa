// Quick formatting from a graph area: the painter records the axis titles as
// hot spots of the widget system while the area's window paints, a press on
// one (a synthetic mouse message through the area mouse handling) posts
// "QFormat", and the pop-up builder sees which element was pressed.
#include <vector>

#include "app/gui/widger/widger.h"
#include "app/view/areas/area_wiring.h"
#include "app/view/painter/tests/painter_test_support.h"
#include "platform/os/win_constants.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/window.h"

namespace {

using namespace painter_test;

class QuickFormatClicks : public PainterFixture {
protected:
    void SetUp() override {
        PainterFixture::SetUp();
        VQViewLinks links;
        VQAddHotSpotLinks(links);
        areas->SetLinks(links);
        ui::RegisterWindowClass(u"VQHotSpotArea", ui::DefWindowProcW, -1, 0);
        window = ui::CreateWindowExW(0, u"VQHotSpotArea", u"area", WS_POPUP | WS_VISIBLE, 10, 10,
                                     kWidth, kHeight, 0, 0);
        ui::ShowWindow(window, SW_SHOWNORMAL);
        ui::FlushWindowEvents();
        NewSpectrum(5000, Ramp(40, 100, 10), Ramp(40, 0, 2));
        area = NewArea("A", 0, {5000});
        area["Temp"]["HWND"] = static_cast<int32_t>(window);
        area["Axis"]["Style"] = 0x30307F7;  // axes with their numbers and titles
        Data()["ActArea"] = area.GetID();
        widger = std::make_unique<CVQWidger>(*root, *root->Contexts());
        widger->RegisterWindowClasses();
        widger->RegisterCalls();
        root->Host().RegisterHook("MainPopUp", &QuickFormatClicks::Builder, this,
                                  static_cast<int32_t>(GetHash("QFormat")), VQH_BUILDER, nullptr);
    }
    void TearDown() override {
        areas->SetLinks(VQViewLinks{});
        if (ui::IsWindow(window)) ui::DestroyWindow(window);
        widger.reset();  // its services unhook themselves from the root, which goes next
        PainterFixture::TearDown();
    }
    // The window's own paint, which records the hot spots.
    void PaintWindow(Picture& picture) {
        RECT rect{0, 0, kWidth, kHeight};
        areas->DrawArea(&area, window, picture.dc, 0, &rect, 0, 1.0, nullptr, nullptr, Ctx());
    }
    intptr_t Click(POINT p, uint32_t message = WM_LBUTTONDOWN) {
        RECT client{0, 0, kWidth, kHeight};
        return areas->OnAreaMouse(&area, p.x, p.y, message, &client, window, Ctx());
    }
    // What the next GUI build hands the "MainPopUp" hooks, as the build does.
    void Build() {
        int32_t code = 0, value = 0;
        if (widger->Pass().PostedCommand(&code, &value, nullptr))
            root->Host().CallHooks("MainPopUp", code, value, Ctx(), 0, code, value);
    }
    static int32_t Builder(void* object, intptr_t, intptr_t, CVQStatus* ctx) {
        auto* self = static_cast<QuickFormatClicks*>(object);
        self->built.push_back(self->root->RootCall(VQR_WIDGET_HELPER_STATE, ctx, 0, 0, nullptr,
                                                   nullptr, nullptr, nullptr));
        return 0;
    }
    static POINT Centre(const RECT& r) {
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }

    static constexpr int32_t kWidth = 320, kHeight = 220;
    std::unique_ptr<CVQWidger> widger;
    HWND window = 0;
    CVQVar area;
    std::vector<int32_t> built;
};

}  // namespace

TEST_F(QuickFormatClicks, PressOnAnAxisTitleOpensThePopUpForThatTitle) {
    Picture picture(kWidth, kHeight);
    PaintWindow(picture);
    const CVQAreaHotSpots& spots = widger->HotSpots();
    const RECT spectral = spots.Spot(0), intensity = spots.Spot(1);
    ASSERT_LT(spectral.left, spectral.right) << "the spectral axis title was not recorded";
    ASSERT_LT(intensity.top, intensity.bottom) << "the intensity axis title was not recorded";
    EXPECT_GT(spectral.top, kHeight / 2);    // below the plot
    EXPECT_LT(intensity.right, kWidth / 4);  // left of it

    struct Case {
        POINT at;
        int32_t pressed;  // what general call 36 answers
        bool opens;
    };
    // The plot first: a posted pop-up stays posted until it closes.
    const std::vector<Case> cases = {
        {POINT{kWidth / 2, kHeight / 3}, CVQAreaHotSpots::kPlainSpots, false},
        {Centre(spectral), 0, true},
        {Centre(intensity), 1, true},
    };
    for (const Case& c : cases) {
        built.clear();
        Click(c.at);
        Click(c.at, WM_LBUTTONUP);
        Build();
        EXPECT_EQ(root->RootCall(VQR_WIDGET_HELPER_STATE, Ctx(), 0, 0, nullptr, nullptr, nullptr,
                                 nullptr),
                  c.pressed)
            << c.at.x << "," << c.at.y;
        EXPECT_EQ(built, c.opens ? std::vector<int32_t>{c.pressed} : std::vector<int32_t>{})
            << c.at.x << "," << c.at.y;
    }
}

TEST_F(QuickFormatClicks, HoverAsksForANewPictureAndTheZoomToolIgnoresTitles) {
    Picture picture(kWidth, kHeight);
    PaintWindow(picture);
    const POINT title = Centre(widger->HotSpots().Spot(0));
    const int32_t redraw = area["Redraw"];
    Click(title, WM_MOUSEMOVE);
    EXPECT_EQ(widger->HotSpots().HoverSpot(), 0);
    EXPECT_NE(static_cast<int32_t>(area["Redraw"]), redraw);
    Build();
    EXPECT_TRUE(built.empty());  // hovering opens nothing

    area["ActTool"] = static_cast<int32_t>(GetHash("Zoom"));
    Click(title);
    Build();
    EXPECT_TRUE(built.empty());
}

// Moving over an area cancels an update still pending after a preview; the
// zoom tool leaves the titles, and the pending update, alone.
TEST_F(QuickFormatClicks, HoverCancelsTheUpdatePendingAfterAPreview) {
    Picture picture(kWidth, kHeight);
    PaintWindow(picture);
    area["ActTool"] = static_cast<int32_t>(GetHash("Zoom"));
    Click(POINT{5, 5}, WM_MOUSEMOVE);
    EXPECT_EQ(widger->Live().Deadline(), 0u);
    area["ActTool"] = static_cast<int32_t>(GetHash("Cursor"));
    Click(POINT{5, 5}, WM_MOUSEMOVE);
    EXPECT_EQ(widger->Live().Deadline(), 1u);
}

TEST_F(QuickFormatClicks, PicturesForOtherDevicesRecordNoSpots) {
    Picture picture(kWidth, kHeight);
    RECT rect{0, 0, kWidth, kHeight};
    areas->PaintArea(&area, picture.dc, 0, &rect, Ctx(), VQPF_OTHER_DEVICE, 1.0, nullptr);
    const RECT none = widger->HotSpots().Spot(0);
    EXPECT_EQ(none.right - none.left, 0);
    Click(POINT{kWidth / 2, kHeight - 5});
    Build();
    EXPECT_TRUE(built.empty());
}

TEST_F(QuickFormatClicks, TheHoveredTitleIsUnderlinedInTheNextPicture) {
    // The ink below the middle of the title's box: an underline adds a row.
    auto lowerInk = [](const Picture& p, const RECT& r) {
        int32_t n = 0;
        for (int32_t y = (r.top + r.bottom) / 2; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x) n += p.At(x, y) != 0xFFFFFF;
        return n;
    };
    Picture plain(kWidth, kHeight);
    PaintWindow(plain);
    const RECT title = widger->HotSpots().Spot(0);
    ASSERT_LT(title.left, title.right);
    Click(Centre(title), WM_MOUSEMOVE);
    Picture hovered(kWidth, kHeight);
    PaintWindow(hovered);
    EXPECT_GT(lowerInk(hovered, title), lowerInk(plain, title) + (title.right - title.left) / 2);
    // Away from it the title is plain again.
    Click(POINT{kWidth / 2, kHeight / 3}, WM_MOUSEMOVE);
    Picture after(kWidth, kHeight);
    PaintWindow(after);
    EXPECT_EQ(lowerInk(after, title), lowerInk(plain, title));
    ui::SaveBitmapFile(hovered.bitmap, (OutputFolder() / "hot_spot_underlined.png").string());
}

TEST_F(QuickFormatClicks, LegendEntriesAreSpotsOfTheQuickFormat) {
    widger->Build().SetAppMode(0x40000);  // quick formatting of every item, as a pass reads it
    Item(5000)["Title"] = u"Silicon wafer";
    Data()["Info"]["Areas"]["AxisMode"] = 0;  // the common axis styles, which show the legend
    Picture picture(kWidth, kHeight);
    PaintWindow(picture);
    const CVQAreaHotSpots& spots = widger->HotSpots();
    int32_t legend = -1;
    for (int32_t i = CVQAreaHotSpots::kPlainSpots; i < CVQAreaHotSpots::kSpots; ++i) {
        const RECT r = spots.Spot(i);
        if (r.right > r.left && r.left > kWidth / 2 && r.bottom < kHeight / 3) legend = i;
    }
    ASSERT_GE(legend, 0) << "the legend entry was not recorded";
    const POINT at = Centre(spots.Spot(legend));
    Click(at);
    Click(at, WM_LBUTTONUP);
    Build();
    EXPECT_EQ(built, std::vector<int32_t>{legend});
    // Without the option the entry is plain text: the mouse over it is over no spot.
    widger->Build().SetAppMode(0);
    Picture plain(kWidth, kHeight);
    PaintWindow(plain);
    Click(at, WM_MOUSEMOVE);
    EXPECT_EQ(spots.HoverSpot(), -1);
}
