// Drawing one area: sizes, backgrounds, the order of the paint events and
// items, automatic colours, module areas, the live badge and the window's
// paint handler.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/gui/widger/widger.h"
#include "app/view/areas/area_wiring.h"
#include "app/view/tests/view_test_support.h"
#include "platform/os/clock.h"

namespace {

using viewtest::Picture;
using viewtest::ViewTest;
namespace ui = kestrola::ui;

class AreaDrawing : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        // "PaintAfter" is raised once start-up has run (general call 35 answers 1).
        passes =
            root->RootCall(VQR_VERSION, Context(0), 0, 0, nullptr, nullptr, nullptr, nullptr) >= 1
                ? 3
                : 2;
        for (const char* event : {"PaintFull", "Paint", "PaintAfter"})
            AddLayer(event, [this, event](CVQVar*, CVQDrawer* d, CVQStatus*) {
                calls.push_back({event, d->m_nData, d->m_nItem});
            });
    }
    void Draw(CVQVar area, Picture& p, RECT rect, uint32_t flags = 0, CVQStatus* ctx = nullptr,
              int32_t* abort = nullptr) {
        areas->DrawArea(&area, 0, p.dc(), p.dc(), &rect, flags, 1.0, nullptr, abort,
                        ctx ? ctx : Context(0));
    }
    struct Call {
        std::string event;
        int32_t data;
        uint32_t item;
    };
    std::vector<Call> calls;
    size_t passes = 2;
};

// The frame around an area window is the current skin's area-frame width
// ("Setup"/"Custom"/"SkinAFrame"/<skin>, the width the GUI options set) + 2.
TEST_F(AreaDrawing, TheFrameMarginIsTheCurrentSkinsFrameWidth) {
    CVQStatus* ctx = Context(0);
    const CVQVar custom = (*ctx->m_pConfigVars)["Setup"]["Custom"];
    EXPECT_EQ(areas->FrameMargin(ctx), 2);
    custom["SkinAFrame"][0] = 1;
    custom["SkinAFrame"][2] = 5;
    EXPECT_EQ(areas->FrameMargin(ctx), 3);  // skin 0, the standard look
    custom["Skin"] = 2;
    EXPECT_EQ(areas->FrameMargin(ctx), 7);
    custom["Skin"] = 1;  // a skin without its own width
    EXPECT_EQ(areas->FrameMargin(ctx), 2);
}

TEST_F(AreaDrawing, TooSmallAreasAreNotPaintedAtAll) {
    CVQVar area = NewArea("A", {NewSpectrum()});
    area["BackPar"][0]["AxesBack"] = 0x00FF00;
    area["BackPar"][0]["BackColor"] = 0x00FF00;  // the plot's background too
    Picture p(100, 50);
    Draw(area, p, {0, 0, 100, 9});
    EXPECT_EQ(p.Count(0x00FF00), 0);
    EXPECT_TRUE(calls.empty());
    Draw(area, p, {0, 0, 100, 9}, VQPF_ANY_SIZE);
    EXPECT_GT(p.Count(0x00FF00), 0);
}

TEST_F(AreaDrawing, AreasWithoutItemsGetOnlyTheirBackground) {
    CVQVar area = NewArea("A", {});
    area["BackPar"][0]["AxesBack"] = 0x336699;
    Picture p(100, 80);
    Draw(area, p, {0, 0, 100, 80});
    EXPECT_EQ(p.Count(0x336699), 100 * 80);
    EXPECT_TRUE(calls.empty());
    // A gradient background runs from one colour to the other.
    area["BackPar"][0]["BackColorDir"] = 2;
    area["BackPar"][0]["AxesBack1"] = 0x000000;
    area["BackPar"][0]["AxesBack"] = 0xFFFFFF;
    Draw(area, p, {0, 0, 100, 80});
    EXPECT_EQ(p.At(50, 0), 0xFFFFFFu);
    EXPECT_EQ(p.At(50, 79), 0x000000u);
    // A disabled window shows the background of its area alone.
    CVQVar shown = NewArea("B", {NewSpectrum()});
    shown["BackPar"][0]["AxesBack"] = 0x336699;
    const HWND window = Show(shown, 100, 80);
    ui::EnableWindow(window, false);
    RECT rect{0, 0, 100, 80};
    areas->DrawArea(&shown, window, p.dc(), p.dc(), &rect, 0, 1.0, nullptr, nullptr, Context(0));
    EXPECT_EQ(p.Count(0x336699), 100 * 80);
    EXPECT_TRUE(calls.empty());
}

TEST_F(AreaDrawing, EventsRunPassByPassWithTheActiveItemLast) {
    const int32_t a = NewSpectrum(), b = NewSpectrum(), c = NewSpectrum();
    CVQVar area = NewArea("A", {a, b, c}, VQAS_SEVERAL);
    area["ActData"] = 0;
    Data()["ActArea"] = area.GetID();
    Picture p(300, 200);
    Draw(area, p, {0, 0, 300, 200});
    const std::vector<int32_t> order{1, 2, 0};
    ASSERT_EQ(calls.size(), 3 * passes);
    const char* events[3] = {"PaintFull", "Paint", "PaintAfter"};
    for (size_t k = 0; k < 3 * passes; ++k) {
        EXPECT_EQ(calls[k].event, events[k / 3]) << k;
        EXPECT_EQ(calls[k].data, order[k % 3]) << k;
        EXPECT_TRUE(calls[k].item & VQIF_ACTIVE_AREA);
        EXPECT_EQ((calls[k].item & VQIF_FULL_PASS) != 0, k < 3);
    }
    EXPECT_EQ(calls[2].item & (VQIF_ACTIVE_DATA | VQIF_LAST), VQIF_ACTIVE_DATA | VQIF_LAST);
    EXPECT_EQ(calls[0].item & (VQIF_ACTIVE_DATA | VQIF_FIRST), VQIF_FIRST);
}

TEST_F(AreaDrawing, OnlyTheActiveItemWithoutSeveralAndHiddenDocumentsNever) {
    const int32_t a = NewSpectrum(), b = NewSpectrum();
    CVQVar area = NewArea("A", {a, b});
    area["ActData"] = 1;
    Picture p(300, 200);
    Draw(area, p, {0, 0, 300, 200});
    ASSERT_EQ(calls.size(), passes);
    for (const Call& call : calls) {
        EXPECT_EQ(call.data, 1);
        EXPECT_EQ(call.item & (VQIF_FIRST | VQIF_LAST), VQIF_FIRST | VQIF_LAST);
    }
    calls.clear();
    Doc(b)["Mode"] = 8;
    Draw(area, p, {0, 0, 300, 200});
    EXPECT_TRUE(calls.empty());
}

TEST_F(AreaDrawing, AnItemWithoutADocumentKeyIsNeverPainted) {
    CVQVar area = NewArea("A", {});
    area["Datas"][0]["Color"] = 0x123456;
    Picture p(300, 200);
    Draw(area, p, {0, 0, 300, 200});
    EXPECT_TRUE(calls.empty());
}

TEST_F(AreaDrawing, LayoutOnlyPaintsNothing) {
    CVQVar area = NewArea("A", {NewSpectrum()});
    area["BackPar"][0]["AxesBack"] = 0x00FF00;
    Picture p(200, 100);
    RECT bounds[2] = {};
    RECT rect{0, 0, 200, 100};
    areas->DrawArea(&area, 0, p.dc(), p.dc(), &rect, VQPF_LAYOUT_ONLY, 1.0, bounds, nullptr,
                    Context(0));
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(p.Count(0x00FF00), 0);
    EXPECT_EQ(bounds[1].left, 1);  // one tile column
}

TEST_F(AreaDrawing, NewItemsTakeThePaletteColoursInTurnAndNeverAGrey) {
    std::vector<int32_t> ids;
    for (int i = 0; i < 10; ++i) ids.push_back(NewSpectrum());
    CVQVar area = NewArea("A", {}, VQAS_SEVERAL);
    std::vector<int32_t> colours;
    for (int32_t id : ids) {
        area["Datas"][id]["ID"] = id;
        CVQVar a = area;
        RECT rect{0, 0, 300, 200};
        CVQDrawer drawer(Context(0), &a, 0, 0, &rect, 0, 0, 0, 1.0, nullptr);
        CVQVar doc = Doc(id);
        const int32_t colour = areas->PickDataColor(&drawer, &a, area["Datas"].GetSize(), &doc);
        area["Datas"][id]["Color"] = colour;
        colours.push_back(colour);
    }
    const std::vector<int32_t> palette{0xFF3500, 0x006700, 0x0000FF, 0x670067,
                                       0x00BFFF, 0xCC9900, 0x009965, 0xCB65FF};
    for (size_t i = 0; i < palette.size(); ++i) EXPECT_EQ(colours[i], palette[i]) << i;
    // Beyond the palette: the grid colour farthest from black, white, yellow
    // and the colours in use (worked out by hand over the 9 x 6 x 9 grid).
    EXPECT_EQ(colours[8], 0xFF0080);
    EXPECT_EQ(colours[9], 0xFF8080);
    for (size_t i = 8; i < colours.size(); ++i) {
        const int32_t c = colours[i];
        const int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
        EXPECT_FALSE(std::abs(r - g) < 32 && std::abs(g - b) < 32 && std::abs(r - b) < 32) << c;
    }
    EXPECT_EQ(std::set<int32_t>(colours.begin(), colours.end()).size(), colours.size());
}

TEST_F(AreaDrawing, SchemeColoursAreHandedOutAsOftenAsListed) {
    CVQVar area = NewArea("A", {}, VQAS_SEVERAL);
    area["SchemeMode"] = 1;
    area["SchemeColors"][0] = 0x111111;
    area["SchemeColors"][1] = 0x111111;
    area["SchemeColors"][2] = 0x222222;
    std::vector<int32_t> got;
    for (int i = 0; i < 4; ++i) {
        const int32_t id = NewSpectrum();
        area["Datas"][id]["ID"] = id;
        CVQVar doc = Doc(id);
        const int32_t c = areas->PickDataColor(nullptr, &area, area["Datas"].GetSize(), &doc);
        area["Datas"][id]["Color"] = c;
        got.push_back(c);
    }
    EXPECT_EQ(got[0], 0x111111);
    EXPECT_EQ(got[1], 0x111111);
    EXPECT_EQ(got[2], 0x222222);
    EXPECT_EQ(got[3], 0xFF3500);  // the scheme is used up
    // A document's own colour comes before the palette.
    const int32_t own = NewSpectrum();
    Doc(own)["Color"] = 0x0A0B0C;
    CVQVar doc = Doc(own);
    EXPECT_EQ(areas->PickDataColor(nullptr, &area, area["Datas"].GetSize(), &doc), 0x0A0B0C);
}

// A paint that the drawer marks stale raises no further events, reports the
// abort bit and asks for one more pass; the cursor mode is cleared all the same.
TEST_F(AreaDrawing, AStalePaintStopsItsEventsAndAsksForAnotherPass) {
    const int32_t a = NewSpectrum(), b = NewSpectrum();
    CVQVar area = NewArea("A", {a, b}, VQAS_SEVERAL);
    AddLayer("PaintFull", [](CVQVar*, CVQDrawer* d, CVQStatus*) { d->m_nPaint |= VQPF_STALE; });
    area["CursorMode"] = 3;
    area["Redraw"] = 4;
    Picture p(300, 200);
    int32_t abort = 0;
    Draw(area, p, {0, 0, 300, 200}, 0, nullptr, &abort);
    ASSERT_EQ(calls.size(), 1u);  // the first item's "PaintFull" only
    EXPECT_EQ(calls[0].event, "PaintFull");
    EXPECT_EQ(abort, 1);
    EXPECT_EQ(static_cast<int32_t>(area["Redraw"]), 5);
    EXPECT_EQ(static_cast<int32_t>(area["CursorMode"]), 0);
}

// The plot's own background: its colour, its gradient, and none with 0x200;
// items without a colour receive one and lose their old one.
TEST_F(AreaDrawing, ThePlotBackgroundAndTheColoursOfNewItems) {
    const int32_t id = NewSpectrum();
    CVQVar area = NewArea("A", {id});
    area["Datas"][0]["OldColor"] = 0x123456;
    const CVQVar back = area["BackPar"][0];
    back["AxesBack"] = 0x00FF00;
    back["BackColor"] = 0xFF0000;
    RECT plot{};
    AddLayer("PaintFull", [&plot](CVQVar*, CVQDrawer* d, CVQStatus*) { plot = d->m_rcPlot; });
    Picture p(300, 200);
    Draw(area, p, {0, 0, 300, 200});
    ASSERT_GT(plot.right - plot.left, 20);
    const int32_t cx = (plot.left + plot.right) / 2;
    EXPECT_EQ(p.At(cx, (plot.top + plot.bottom) / 2), 0xFF0000u);
    EXPECT_EQ(p.At(1, 1), 0x00FF00u);
    EXPECT_EQ(static_cast<int32_t>(area["Datas"][0]["Color"]), 0xFF3500);
    EXPECT_EQ(static_cast<int32_t>(area["Datas"][0]["OldColor"]), 0);

    back["BackColorDir"] = 0x8;  // a vertical gradient down to black
    back["BackColor1"] = 0x000000;
    Draw(area, p, {0, 0, 300, 200});
    EXPECT_EQ(p.At(cx, plot.top), 0xFF0000u);
    EXPECT_EQ(p.At(cx, plot.bottom - 1) & 0xFF0000u, p.At(cx, plot.bottom - 1));
    EXPECT_LT(p.At(cx, plot.bottom - 1), 0x200000u);

    Picture blank(300, 200);
    Draw(area, blank, {0, 0, 300, 200}, VQPF_NO_BACKGROUND);
    EXPECT_EQ(blank.Count(0xFF0000), 0);
    EXPECT_EQ(blank.Count(0x00FF00), 0);
}

// The area tools forget what they were tracking when a paint starts, even one
// that paints nothing, and keep what the paint recorded once all its events
// have run, whether or not the late pass runs.
TEST_F(AreaDrawing, TheHotSpotsAreResetBeforeThePaintAndKeptAfterIt) {
    struct Reset {
        int32_t mode;
        size_t events;  // the paint events raised before it
    };
    std::vector<Reset> resets;
    VQViewLinks links;
    links.resetHotSpots = [&](HWND, int32_t mode) { resets.push_back({mode, calls.size()}); };
    areas->SetLinks(links);
    CVQVar area = NewArea("A", {NewSpectrum()});
    Picture p(300, 200);
    Draw(area, p, {0, 0, 300, 200});
    ASSERT_EQ(resets.size(), 2u);
    EXPECT_EQ(resets[0].mode, 0);
    EXPECT_EQ(resets[0].events, 0u);
    EXPECT_EQ(resets[1].mode, 1);
    EXPECT_EQ(resets[1].events, passes);
    resets.clear();
    CVQVar empty = NewArea("E", {});
    Draw(empty, p, {0, 0, 300, 200});
    ASSERT_FALSE(resets.empty());
    EXPECT_EQ(resets[0].mode, 0);
    areas->SetLinks(VQViewLinks{});
}

// A parent gradient whose span lies near the ends of the integers gives the
// colours of that span (the interpolation never overflows).
TEST_F(AreaDrawing, AParentGradientWithAHugeSpanStaysInItsColours) {
    CVQVar area = NewArea("A", {});
    area["ParColor"][0] = 0x000001;
    area["ParColor"][1] = 0x0000FF;
    area["ParColor"][2] = 0;
    area["ParColor"][3] = -2147483000;
    area["ParColor"][4] = 2147483000;
    Picture p(100, 20);
    const RECT rect{0, 0, 100, 20};
    areas->PaintParentBackground(&area, p.dc(), &rect, nullptr);
    EXPECT_EQ(p.At(0, 10), 0x000080u);
    EXPECT_EQ(p.At(99, 10), 0x000080u);
    area["ParColor"][3] = 2147483647;
    area["ParColor"][4] = 2147483647;  // one span: it grows by one
    areas->PaintParentBackground(&area, p.dc(), &rect, nullptr);
    EXPECT_EQ(p.At(50, 10) & 0xFFFF00u, 0u);
}

// The image layer leaves the parts of the plot its rows and columns do not
// reach to the plot background: the strips above, below, left and right of
// the image, the side strips a pixel taller than the image; nothing when the
// image fills the plot, has a single row or column, or when the background
// asks for neither a gradient nor the frame's one.
TEST_F(AreaDrawing, TheFreeMarginsOfAnImageTakeThePlotBackground) {
    CVQVar area = NewArea("A", {});
    const CVQVar back = area["BackPar"][0];
    back["BackColorDir"] = 0x4;
    back["BackColor"] = 0x112233;
    back["BackColor1"] = 0x112233;
    const RECT plot{10, 10, 110, 90};  // 100 x 80
    {
        Picture p(120, 100);
        // Rows 1..3 and columns 1..3 of 5 x 5: a quarter of the plot on each side.
        areas->PaintImageMargins(&area, p.dc(), &plot, 1, 1, 3, 3, 5, 5);
        for (const auto& [x, y] :
             {std::pair{60, 10}, std::pair{60, 29}, std::pair{60, 70}, std::pair{60, 89},
              std::pair{10, 50}, std::pair{34, 50}, std::pair{85, 50}, std::pair{109, 50}})
            EXPECT_EQ(p.At(x, y), 0x112233u) << x << "," << y;
        for (const auto& [x, y] :
             {std::pair{60, 50}, std::pair{35, 50}, std::pair{84, 50}, std::pair{60, 30},
              std::pair{60, 69}, std::pair{5, 5}, std::pair{115, 95}})
            EXPECT_NE(p.At(x, y), 0x112233u) << x << "," << y;
        EXPECT_EQ(p.Count(0x112233), 100 * 20 * 2 + 25 * 40 * 2);
    }
    {
        // All rows, the middle columns: only the side strips, one pixel past
        // the plot's top and bottom.
        Picture p(120, 100);
        areas->PaintImageMargins(&area, p.dc(), &plot, 0, 1, 4, 3, 5, 5);
        for (const auto& [x, y] :
             {std::pair{20, 9}, std::pair{20, 90}, std::pair{100, 9}, std::pair{100, 90}})
            EXPECT_EQ(p.At(x, y), 0x112233u) << x << "," << y;
        EXPECT_EQ(p.Count(0x112233), 25 * 82 * 2);
    }
    const struct {
        int32_t row0, col0, row1, col1, rows, cols, dir;
    } nothing[] = {
        {0, 0, 4, 4, 5, 5, 0x4},  // the image fills the plot
        {0, 1, 1, 3, 1, 5, 0x4},  // one row
        {1, 0, 3, 1, 5, 1, 0x4},  // one column
        {1, 1, 3, 3, 5, 5, 0x3},  // only the whole area has a gradient
    };
    for (const auto& c : nothing) {
        SCOPED_TRACE(c.rows * 100 + c.cols * 10 + c.dir);
        back["BackColorDir"] = c.dir;
        Picture p(120, 100);
        areas->PaintImageMargins(&area, p.dc(), &plot, c.row0, c.col0, c.row1, c.col1, c.rows,
                                 c.cols);
        EXPECT_EQ(p.Count(0x112233), 0);
    }
}

// The frame of the active area among several shown is drawn strip by strip
// as the skin's area-frame element, over the window's background colour; an
// inactive frame continues the enclosing gradient.
TEST_F(AreaDrawing, AnActiveFrameIsDrawnAsTheSkinsFrameElement) {
    CVQVar first = NewArea("First", {NewSpectrum()});
    CVQVar second = NewArea("Second", {NewSpectrum()});
    const HWND window = Show(first, 120, 80);
    Show(second, 120, 80);
    std::vector<RECT> strips;
    std::vector<COLORREF> backs;
    VQViewLinks links;
    links.backColour = [](HWND) -> COLORREF { return 0x204060; };
    links.frameElement = [&](HWND w, HDC dc, const RECT& strip) {
        EXPECT_EQ(w, window);
        strips.push_back(strip);
        backs.push_back(ui::GetBkColor(dc));
        const HBRUSH brush = ui::CreateSolidBrush(0x0000FF);
        ui::FillRect(dc, &strip, brush);
        ui::DeleteObject(brush);
    };
    areas->SetLinks(links);
    Picture p(120, 80);
    const RECT client{0, 0, 120, 80};
    areas->DrawAreaFrame(&first, window, p.dc(), &client, true, 3, Context(0));
    ASSERT_EQ(strips.size(), 4u);
    EXPECT_EQ(strips[0].right - strips[0].left, 3);  // the left strip
    EXPECT_EQ(strips[3].top, 77);                    // the bottom strip
    for (const COLORREF back : backs) EXPECT_EQ(back, 0x204060u);
    EXPECT_EQ(p.At(1, 40), 0x0000FFu);
    strips.clear();
    areas->DrawAreaFrame(&first, window, p.dc(), &client, false, 3, Context(0));
    EXPECT_TRUE(strips.empty());
    areas->SetLinks(VQViewLinks{});
}

TEST_F(AreaDrawing, AreasNamingAModuleNeverReachThePainter) {
    CVQVar area = NewArea("A", {NewSpectrum()});
    area["Module"] = static_cast<int32_t>(GetHash("VQNoSuchModule"));
    Picture p(200, 100);
    RECT rect{0, 0, 200, 100};
    EXPECT_EQ(areas->PaintArea(&area, p.dc(), p.dc(), &rect, Context(0), 0, 1.0, nullptr), 0);
    EXPECT_TRUE(calls.empty());
    area["Module"] = 0;
    EXPECT_EQ(areas->PaintArea(&area, p.dc(), p.dc(), &rect, Context(0), 0, 1.0, nullptr), 0);
    EXPECT_EQ(calls.size(), passes);
}

TEST_F(AreaDrawing, LivePicturesCarryThePreviewBadgeAndKeepTheTopShift) {
    // The live context works on its own copy of the tree.
    CVQStatus* live = Context(1);
    CVQVar liveRoot = *live->m_pCurrVars;
    liveRoot["Datas"][0x20000] = 0;
    viewtest::SetFloats(liveRoot["Datas"][0x20000]["Matrix"]["Axis"][0]["Values"], {1, 2, 3});
    viewtest::SetFloats(liveRoot["Datas"][0x20000]["Matrix"]["Axis"][1]["Values"], {1, 2, 3});
    CVQVar area = liveRoot["Areas"]["L"];
    area["Datas"][0x20000]["ID"] = 0x20000;
    area["TopShift"] = 7;
    Picture p(200, 100);
    RECT rect{0, 0, 200, 100};
    areas->DrawArea(&area, 0, p.dc(), p.dc(), &rect, 0, 1.0, nullptr, nullptr, live);
    EXPECT_GT(p.CountNot(0xFFFFFF, {0, 0, 80, 30}), 50);  // the badge at the top-left
    EXPECT_GT(p.Count(0xCDFFFF), 20);
    EXPECT_EQ(static_cast<int32_t>(area["TopShift"]), 7);
    // With the application mode 0x20000 the live picture's top shift is kept.
    liveRoot["Info"]["AppMode"] = 0x20000;
    areas->DrawArea(&area, 0, p.dc(), p.dc(), &rect, 0, 1.0, nullptr, nullptr, live);
    EXPECT_NE(static_cast<int32_t>(area["TopShift"]), 7);
}

// The frame gradient of an area window comes from the first enclosing widget
// whose colour scheme holds two colours; a widget without a window or with
// one colour only is passed over, and a parent chain that loops ends.
TEST_F(AreaDrawing, TheFrameGradientComesFromTheFirstEnclosingTwoColourScheme) {
    CVQWidger widger(*root, *root->Contexts());
    CVQWidgetTable& table = widger.Table();
    const HWND outer = ui::CreateWindowExW(0, u"VQTestArea", u"outer", WS_POPUP | WS_VISIBLE, 100,
                                           200, 400, 300, 0, 0);
    const HWND middle = ui::CreateWindowExW(0, u"VQTestArea", u"middle", WS_POPUP | WS_VISIBLE, 120,
                                            230, 300, 200, 0, 0);
    const HWND inner = ui::CreateWindowExW(0, u"VQTestArea", u"area", WS_POPUP | WS_VISIBLE, 130,
                                           250, 200, 100, 0, 0);
    windows.insert(windows.end(), {outer, middle, inner});
    const auto scheme = [&](int32_t word0, int32_t c1, int32_t c2) {
        CVQDraw draw;
        draw.m_Words[0] = word0, draw.m_Words[1] = c1, draw.m_Words[2] = c2;
        const int32_t number = table.NextSchemeNumber();
        table.SetScheme(number, draw);
        return number;
    };
    const auto widget = [&](int32_t parent, HWND window, int32_t number) {
        CVQWid w;
        w.m_nParent = parent, w.m_hWnd = window, w.m_nScheme = number;
        return table.Append(w);
    };
    const int32_t vertical = scheme(1, 0x102030, 0x405060);
    const int32_t oneColour = scheme(0, 0x777777, 0);
    const int32_t across = scheme(0, 0x0000AA, 0x00AA00);
    const int32_t w1 = widget(0, outer, vertical);
    const int32_t noWindow = widget(w1, 0, across);
    const int32_t w3 = widget(noWindow, middle, oneColour);
    const int32_t area = widget(w3, inner, 0);
    const RECT client{0, 0, 200, 100};

    VQFrameGradient g = VQAreaFrameGradient(widger, area, inner, client);
    EXPECT_TRUE(g.found);
    EXPECT_EQ(g.c1, 0x102030);
    EXPECT_EQ(g.c2, 0x405060);
    EXPECT_EQ(g.vertical, 1);
    EXPECT_EQ(g.start, 200 - 250);              // F.top - A.top
    EXPECT_EQ(g.end, 100 + (200 + 300) - 350);  // rect.bottom + F.bottom - A.bottom

    // Across: F.left - A.left and rect.right + F.right - A.right.
    table.SetScheme(vertical, [] {
        CVQDraw d;
        d.m_Words[1] = 0x010101, d.m_Words[2] = 0x020202;
        return d;
    }());
    g = VQAreaFrameGradient(widger, area, inner, client);
    EXPECT_EQ(g.vertical, 0);
    EXPECT_EQ(g.start, 100 - 130);
    EXPECT_EQ(g.end, 200 + (100 + 400) - 330);

    // No scheme with two colours: c1 of the last one looked at.
    table.SetScheme(vertical, [] {
        CVQDraw d;
        d.m_Words[1] = 0x0A0B0C;
        return d;
    }());
    g = VQAreaFrameGradient(widger, area, inner, client);
    EXPECT_FALSE(g.found);
    EXPECT_EQ(g.c1, 0x0A0B0C);

    // A parent chain that loops is walked at most 256 levels.
    table.Wid(w3).m_nParent = area;
    g = VQAreaFrameGradient(widger, area, inner, client);
    EXPECT_FALSE(g.found);
    EXPECT_EQ(g.c1, 0x777777);

    // The window's paint hands the gradient to the area's "ParColor".
    table.Wid(w3).m_nParent = noWindow;
    table.SetScheme(oneColour, [] {
        CVQDraw d;
        d.m_Words[0] = 1, d.m_Words[1] = 0x111111, d.m_Words[2] = 0x222222;
        return d;
    }());
    VQViewLinks links = areas->Links();
    links.frameGradient = [&widger](int32_t w, HWND window, const RECT& rect) {
        return VQAreaFrameGradient(widger, w, window, rect);
    };
    areas->SetLinks(links);
    CVQVar node = NewArea("A", {NewSpectrum()});
    node["Temp"]["HWND"] = static_cast<int32_t>(inner);
    areas->m_hFrozenWnd = inner;  // the pass asked for paints nothing
    Picture screen(200, 100);
    areas->PaintAreaWindow(area, &node, inner, screen.dc(), &client, Context(0));
    areas->StopChecks();
    areas->m_hFrozenWnd = 0;
    EXPECT_EQ(static_cast<int32_t>(node["ParColor"][0]), 0x111111);
    EXPECT_EQ(static_cast<int32_t>(node["ParColor"][1]), 0x222222);
    EXPECT_EQ(static_cast<int32_t>(node["ParColor"][2]), 1);
    EXPECT_EQ(static_cast<int32_t>(node["ParColor"][3]), 230 - 250);
    EXPECT_EQ(static_cast<int32_t>(node["ParColor"][4]), 100 + (230 + 200) - 350);
}

TEST_F(AreaDrawing, AWindowPaintsTheStoredPictureOrAsksForANewOne) {
    const int32_t id = NewSpectrum();
    CVQVar first = NewArea("First", {id});
    CVQVar second = NewArea("Second", {id});
    const HWND window = Show(first, 120, 80);
    second["Temp"]["HWND"] = static_cast<int32_t>(window);
    // A picture of the window's size, all red.
    const HBITMAP red = ui::CreateCompatibleBitmap(0, 120, 80);
    {
        const HDC dc = ui::CreateCompatibleDC(0);
        const HGDIOBJ old = ui::SelectObject(dc, red);
        const HBRUSH brush = ui::CreateSolidBrush(0x0000FF);
        const RECT all{0, 0, 120, 80};
        ui::FillRect(dc, &all, brush);
        ui::DeleteObject(brush);
        ui::SelectObject(dc, old);
        ui::DeleteDC(dc);
    }
    second["Temp"]["Bitmap"].Exchange(static_cast<int32_t>(red), VQT_OPT_QUIET);
    second["Style"] = static_cast<int32_t>(VQAS_NO_FRAME);
    second["Stamp"]["Dirty"] = 77;
    Picture screen(120, 80);
    const RECT client{0, 0, 120, 80};
    areas->PaintAreaWindow(0, &second, window, screen.dc(), &client, Context(0));
    EXPECT_EQ(static_cast<int32_t>(first["Temp"]["HWND"]), 0);  // one area per window
    EXPECT_EQ(screen.Count(0x0000FF), 120 * 80);
    EXPECT_EQ(static_cast<HBITMAP>(static_cast<int32_t>(second["Temp"]["Bitmap"])), red);
    EXPECT_EQ(static_cast<int32_t>(second["Stamp"]["Dirty"]), 77);  // nothing more asked

    // The window grew: background, the old picture at the top-left, and a new pass.
    ui::MoveWindow(window, 10, 10, 160, 100, 0);
    Picture bigger(160, 100);
    const RECT grown{0, 0, 160, 100};
    const int32_t redraw = second["Redraw"];
    areas->PaintAreaWindow(0, &second, window, bigger.dc(), &grown, Context(0));
    EXPECT_EQ(bigger.At(10, 10), 0x0000FFu);
    EXPECT_NE(bigger.At(150, 95), 0x0000FFu);
    EXPECT_EQ(static_cast<int32_t>(second["Redraw"]), redraw + 1);
    // The stored stamp is dropped (0), so the pass asked for draws; that pass
    // may already have run on the check thread and stored its own stamp.
    EXPECT_NE(static_cast<int32_t>(second["Stamp"]["Dirty"]), 77);
    areas->StopChecks();
}

// The "Check" thread may store a newer picture while the paint handler holds
// the old one: the newer one stays in the node, the old one is deleted and a
// new pass is asked for. A picture whose items all lost their documents is
// not copied: the background is painted and a new pass asked.
TEST_F(AreaDrawing, ANewerPictureStoredMeanwhileStaysAndTheOldOneGoes) {
    CVQVar area = NewArea("A", {NewSpectrum()});
    const HWND window = Show(area, 60, 40);
    area["Style"] = static_cast<int32_t>(VQAS_NO_FRAME);
    const HBITMAP old = ui::CreateCompatibleBitmap(0, 60, 40);
    const HBITMAP newer = ui::CreateCompatibleBitmap(0, 60, 40);
    area["Temp"]["Bitmap"].Exchange(static_cast<int32_t>(old), VQT_OPT_QUIET);
    // The wait note's translation runs while the old picture is out of the
    // node: the check thread's store is made there.
    const VQViewLinks saved = areas->Links();
    VQViewLinks links = saved;
    links.translate = [&](const char*) {
        area["Temp"]["Bitmap"].Exchange(static_cast<int32_t>(newer), VQT_OPT_QUIET);
        return std::u16string(u"x");
    };
    areas->SetLinks(links);
    kestrola::os::holdTickCountForTests(50000);
    areas->m_nCheckTick = 48000;
    areas->m_hNoteWnd = window;
    areas->m_hFrozenWnd = window;  // the pass asked for leaves the pictures alone
    area["Stamp"]["Dirty"] = 77;
    const int32_t redraw = area["Redraw"];
    Picture screen(60, 40);
    const RECT client{0, 0, 60, 40};
    areas->PaintAreaWindow(0, &area, window, screen.dc(), &client, Context(0));
    areas->m_nCheckTick = 0;
    areas->m_hNoteWnd = 0;
    kestrola::os::resetTickCountForTests();
    EXPECT_EQ(static_cast<HBITMAP>(static_cast<int32_t>(area["Temp"]["Bitmap"])), newer);
    SIZE size;
    EXPECT_FALSE(ui::GetBitmapSize(old, &size));  // deleted
    EXPECT_TRUE(ui::GetBitmapSize(newer, &size));
    EXPECT_EQ(static_cast<int32_t>(area["Redraw"]), redraw + 1);
    areas->StopChecks();

    // Every item's document gone: the picture is kept but not shown.
    areas->SetLinks(saved);
    CVQVar lost = NewArea("B", {0x7654321});
    const HWND other = Show(lost, 60, 40);
    lost["Style"] = static_cast<int32_t>(VQAS_NO_FRAME);
    const HBITMAP red = ui::CreateCompatibleBitmap(0, 60, 40);
    {
        const HDC dc = ui::CreateCompatibleDC(0);
        const HGDIOBJ before = ui::SelectObject(dc, red);
        const HBRUSH brush = ui::CreateSolidBrush(0x0000FF);
        ui::FillRect(dc, &client, brush);
        ui::DeleteObject(brush);
        ui::SelectObject(dc, before);
        ui::DeleteDC(dc);
    }
    lost["Temp"]["Bitmap"].Exchange(static_cast<int32_t>(red), VQT_OPT_QUIET);
    const int32_t lostRedraw = lost["Redraw"];
    areas->m_hFrozenWnd = other;
    Picture background(60, 40);
    areas->PaintAreaWindow(0, &lost, other, background.dc(), &client, Context(0));
    EXPECT_EQ(background.Count(0x0000FF), 0);
    EXPECT_EQ(static_cast<HBITMAP>(static_cast<int32_t>(lost["Temp"]["Bitmap"])), red);
    EXPECT_EQ(static_cast<int32_t>(lost["Redraw"]), lostRedraw + 1);
    areas->StopChecks();
    areas->m_hFrozenWnd = 0;
}

}  // namespace

namespace {

// The wait note of a window paint: over the old picture only while that
// window's pass has run a second or more; "Painting" with the percent for a
// curve area between two data items, "Wait" otherwise, and "Wait" on the
// background of a window that has no picture yet.
TEST_F(AreaDrawing, TheWaitNoteShowsOverAPassOfASecondOrMore) {
    CVQVar area = NewArea("A", {NewSpectrum()});
    const HWND window = Show(area, 120, 80), other = Show(NewArea("B", {NewSpectrum()}), 120, 80);
    std::vector<std::string> asked;
    VQViewLinks links = areas->Links();
    links.translate = [&asked](const char* word) {
        asked.push_back(word);
        return std::u16string(u"x");
    };
    areas->SetLinks(links);
    kestrola::os::holdTickCountForTests(50000);
    struct Case {
        const char* what;
        uint32_t tick;
        HWND note;
        uint32_t style;
        int32_t phase;
        bool onlyWhenSlow;
        std::vector<std::string> asked;
    };
    const Case cases[] = {
        {"no pass", 0, window, 0, 0, true, {}},
        {"a pass of 999 ms", 49001, window, 0, 0, true, {}},
        {"another window's pass", 49000, other, 0, 0, true, {}},
        {"a curve area", 49000, window, 0, 0, true, {"Painting"}},
        {"a map", 49000, window, 2, 0, true, {"Wait"}},
        {"a map of curves", 49000, window, 2 | VQAS_CURVES, 0, true, {"Painting"}},
        {"while the hooks run", 49000, window, 0, 1, true, {"Wait"}},
        {"no picture yet", 0, 0, 0, 0, false, {"Wait"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        areas->m_nCheckTick = c.tick;
        areas->m_hNoteWnd = c.note;
        areas->m_nPaintStyle = c.style;
        areas->m_nPhase = c.phase;
        asked.clear();
        Picture screen(120, 80);
        const RECT client{0, 0, 120, 80};
        areas->DrawWaitNote(window, screen.dc(), &client, c.onlyWhenSlow);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(screen.Count(0xCDFFFF) > 0, !c.asked.empty());  // the note's fill
    }
    areas->m_nCheckTick = 0;
    areas->m_hNoteWnd = 0;
    kestrola::os::resetTickCountForTests();
}

}  // namespace
