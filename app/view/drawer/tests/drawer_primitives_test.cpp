// Style selection, boxes, curves by pieces, labels, the hit test and the
// two drawing scopes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "app/view/drawer/draw_scopes.h"
#include "app/view/drawer/gdi_extras.h"
#include "app/view/drawer/hot_item.h"
#include "app/view/drawer/view_state.h"
#include "app/view/tests/view_test_support.h"
#include "platform/ui/input_state.h"
#include "platform/ui/vector_canvas.h"

namespace {

using viewtest::Picture;
using viewtest::Ramp;
using viewtest::SetFloats;
using viewtest::ViewTest;
namespace ui = kestrola::ui;

class Primitives : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        area = NewArea("P", {NewSpectrum()});
        Bind(picture);
    }
    void Bind(Picture& p) {
        drawer = std::make_unique<CVQDrawer>();
        drawer->m_Area = area;
        drawer->m_hDC = p.dc();
        drawer->m_fX0 = 0, drawer->m_fKx = 1, drawer->m_fY0 = 0, drawer->m_fKy = 1;
        drawer->m_rcFull = {0, 0, 200, 100};
    }
    // The colour a one-pixel line in the selected pen leaves.
    COLORREF PenColour(CVQVar* colour, int32_t defColour, uint32_t flags = VQST_PEN) {
        Picture p(40, 10);
        Bind(p);
        void* saved = nullptr;
        const HGDIOBJ made =
            drawer->SelectStyle(colour, nullptr, defColour, 1, PS_SOLID, flags, &saved);
        drawer->DrawBox(2, 5, 30, 5, VQDB_LINE | VQDB_PIXELS);
        const COLORREF c = p.At(10, 5);
        drawer->RestoreStyle(flags, made, saved);
        Bind(picture);
        return c;
    }
    // A 5 x 5 picture put on the area's picture node, as an earlier paint
    // leaves one there.
    HBITMAP EarlierPictureOnTheNode() {
        const HBITMAP old = ui::CreateCompatibleBitmap(0, 5, 5);
        area["Temp"]["Bitmap"].Exchange(static_cast<int32_t>(old), VQT_OPT_QUIET);
        return old;
    }
    CVQVar area;
    Picture picture{200, 100};
    std::unique_ptr<CVQDrawer> drawer;
};

TEST_F(Primitives, AutomaticColoursContrastWithTheBackground) {
    CVQVar colour = area["Pen"]["Color"];
    const int32_t automatic = static_cast<int32_t>(VQ_COLOUR_CONTRAST);
    // Text on black is white.
    drawer->m_nBackColor = 0;
    drawer->SelectStyle(&colour, nullptr, automatic, 0, 0, VQST_TEXT_COLOUR, nullptr);
    EXPECT_EQ(ui::GetTextColor(picture.dc()), 0xFFFFFFu);
    // Pens on white: 0x808025, or 0xADADAD while the item is hovered.
    EXPECT_EQ(PenColour(&colour, automatic), 0x808025u);
    areas->m_HoverColour = colour;
    areas->m_nHover = 0x200;
    EXPECT_EQ(PenColour(&colour, automatic), 0xADADADu);
    areas->m_nHover = 0;
    // A colour with bit 30 is the user's own and stays.
    colour = static_cast<int32_t>(0x40000000 | 0x3366CC);
    EXPECT_EQ(PenColour(&colour, automatic), 0x3366CCu);
}

TEST_F(Primitives, BlackAndWhiteOutputTurnsColoursBlack) {
    CVQVar colour = area["Pen"]["Color"];
    drawer->m_nPaint = VQPF_MONO;
    colour = 0x0000FF;
    Picture p(40, 10);
    auto mono = [&](int32_t c) {
        colour = c;
        CVQDrawer d;
        d.m_hDC = p.dc();
        d.m_nPaint = VQPF_MONO;
        void* saved = nullptr;
        const HGDIOBJ made = d.SelectStyle(&colour, nullptr, 0, 1, PS_SOLID, VQST_PEN, &saved);
        d.DrawBox(2, 5, 30, 5, VQDB_LINE | VQDB_PIXELS);
        d.RestoreStyle(VQST_PEN, made, saved);
        return p.At(10, 5);
    };
    EXPECT_EQ(mono(0x0000FF), 0x010101u);
    EXPECT_EQ(mono(0x808080), 0x808080u);
}

TEST_F(Primitives, FlatEllipsesAreLinesAndFillsUseTheLastBrush) {
    drawer->DrawBox(10, 20, 60, 20, VQDB_ELLIPSE | VQDB_PIXELS);
    EXPECT_EQ(picture.At(30, 20), 0u);  // drawn as a line in the default black pen
    EXPECT_EQ(picture.At(30, 21), 0xFFFFFFu);

    CVQVar colour = area["Fill"];
    colour = 0x00AA00;
    void* saved = nullptr;
    const HGDIOBJ brush = drawer->SelectStyle(&colour, nullptr, 0, 0, 0, VQST_BRUSH, &saved);
    drawer->RestoreStyle(VQST_BRUSH, brush, saved);
    drawer->DrawBox(100, 40, 120, 60, VQDB_FILL | VQDB_PIXELS);
    EXPECT_EQ(picture.At(110, 50), 0x00AA00u);
    EXPECT_EQ(picture.Count(0x00AA00), 400);
}

// Kinds above the text colour select brushes; giving one back must not write
// past the four object slots.
TEST_F(Primitives, KindsAboveTheTextColourAreBrushes) {
    CVQVar colour = area["Odd"];
    colour = 0x0000AA;
    void* saved = nullptr;
    const HGDIOBJ made = drawer->SelectStyle(&colour, nullptr, 0, 0, 0, 9, &saved);
    EXPECT_NE(made, 0u);
    EXPECT_EQ(drawer->m_hObject[VQST_BRUSH], made);
    drawer->RestoreStyle(9, made, saved);
    EXPECT_EQ(drawer->m_hObject[VQST_BRUSH],
              static_cast<HGDIOBJ>(reinterpret_cast<uintptr_t>(saved)));
    drawer->DrawBox(10, 10, 20, 20, VQDB_FILL | VQDB_PIXELS);
    EXPECT_EQ(picture.At(15, 15), 0x0000AAu);
}

TEST_F(Primitives, HalfSizesAndCornerMarks) {
    drawer->DrawBox(50, 50, 4, 2, VQDB_FILL | VQDB_PIXELS | VQDB_HALF_SIZES);
    // 2 * 4 + 1 by 2 * 2 + 1 pixels around (50, 50).
    EXPECT_EQ(picture.CountNot(0xFFFFFF, {0, 0, 200, 100}), 9 * 5);
    EXPECT_NE(picture.At(46, 48), 0xFFFFFFu);
    EXPECT_EQ(picture.At(45, 48), 0xFFFFFFu);

    // A box that only tracks, with corner marks: a 7 x 7 ring round each
    // corner and nothing between them.
    Picture p(120, 80);
    Bind(p);
    drawer->DrawBox(20, 20, 90, 60, VQDB_TRACK | VQDB_PIXELS | VQDB_CORNER_MARKS);
    for (const POINT corner : {POINT{20, 20}, POINT{90, 20}, POINT{20, 60}, POINT{90, 60}}) {
        const RECT ring{corner.x - 3, corner.y - 3, corner.x + 4, corner.y + 4};
        EXPECT_GT(p.CountNot(0xFFFFFF, ring), 8) << corner.x << "," << corner.y;
        EXPECT_EQ(p.At(corner.x, corner.y), 0xFFFFFFu) << "hollow";
    }
    EXPECT_EQ(p.CountNot(0xFFFFFF, {0, 0, 120, 80}), 4 * p.CountNot(0xFFFFFF, {17, 17, 24, 24}));
    Bind(picture);
}

TEST_F(Primitives, PiecesOfASpectralAxisAreNotJoined) {
    CVQVar data = Doc(static_cast<int32_t>(area["Datas"][0]["ID"]));
    SetFloats(data["Matrix"]["Axis"][1]["Values"], Ramp(200, 0, 1));
    SetFloats(data["Matrix"]["Axis"][0]["Values"], Ramp(200, 0, 0));
    data["Matrix"]["Axis"][1]["Pieces"][0] = 50;
    data["Matrix"]["Axis"][1]["Pieces"][1] = 125;
    drawer->m_Data = data;
    std::vector<POINT> points;
    for (int32_t i = 0; i < 200; ++i) points.push_back({i, (i >= 50 && i < 125) ? 70 : 20});
    EXPECT_EQ(drawer->DrawCurve(points.data(), nullptr, 200, 1.0, VQDC_PIXELS), S_OK);
    EXPECT_EQ(picture.At(30, 20), 0u);
    EXPECT_EQ(picture.At(100, 70), 0u);
    EXPECT_EQ(picture.At(160, 20), 0u);
    // No line joins one piece to the next.
    for (int32_t y = 25; y < 65; ++y) {
        EXPECT_EQ(picture.At(49, y), 0xFFFFFFu) << y;
        EXPECT_EQ(picture.At(50, y), 0xFFFFFFu) << y;
        EXPECT_EQ(picture.At(124, y), 0xFFFFFFu) << y;
        EXPECT_EQ(picture.At(125, y), 0xFFFFFFu) << y;
    }
    // Without the axis values nothing is drawn and the call fails.
    Picture other(200, 100);
    Bind(other);
    data["Matrix"]["Axis"][1]["Values"].Remove(1);
    drawer->m_Data = data;
    EXPECT_EQ(drawer->DrawCurve(points.data(), nullptr, 200, 1.0, VQDC_PIXELS), E_FAIL);
    EXPECT_EQ(other.CountNot(0xFFFFFF, {0, 0, 200, 100}), 0);
    // An axis of bytes is no axis of positions: read as floats it ran past its block.
    {
        BlockAccess bytes(data["Matrix"]["Axis"][1]["Values"], VQT_NEW_BLOCK, VQ_BYTES, 200);
        ASSERT_TRUE(bytes.data());
        for (int32_t i = 0; i < 200; ++i) static_cast<uint8_t*>(bytes.data())[i] = 0x40;
    }
    drawer->m_Data = data;
    EXPECT_EQ(drawer->DrawCurve(points.data(), nullptr, 200, 1.0, VQDC_PIXELS), E_FAIL);
    EXPECT_EQ(other.CountNot(0xFFFFFF, {0, 0, 200, 100}), 0);
}

TEST_F(Primitives, CurvesOfValuesMapEveryPoint) {
    const std::vector<float> x{10, 50, 90};
    const std::vector<float> y{10, 40, 10};
    drawer->DrawCurve(reinterpret_cast<POINT*>(const_cast<float*>(x.data())),
                      const_cast<float*>(y.data()), 3, 2.0, 0);
    EXPECT_EQ(picture.At(10, 20), 0u);  // y doubled by the factor
    EXPECT_EQ(picture.At(50, 80), 0u);
}

TEST_F(Primitives, OverlappingLabelsAreSkipped) {
    RECT rect{0, 0, 0, 0};
    drawer->DrawLabel(20, 20, "First", VQDL_NO_OVERLAP, nullptr, 0.0, &rect);
    EXPECT_GT(rect.right, rect.left);
    const int32_t inked = picture.CountNot(0xFFFFFF, {0, 0, 200, 100});
    EXPECT_GT(inked, 0);
    RECT second{1, 2, 3, 4};
    drawer->DrawLabel(25, 22, "Second", VQDL_NO_OVERLAP | VQDL_EMPTY_WHEN_SKIPPED, nullptr, 0.0,
                      &second);
    EXPECT_EQ(picture.CountNot(0xFFFFFF, {0, 0, 200, 100}), inked);
    EXPECT_EQ(second.left, 0);
    EXPECT_EQ(second.right, 0);
    drawer->DrawLabel(20, 60, "Third", VQDL_NO_OVERLAP, nullptr, 0.0, nullptr);
    EXPECT_GT(picture.CountNot(0xFFFFFF, {0, 0, 200, 100}), inked);
}

TEST_F(Primitives, UnitExponentIsRaisedOnlyBeforeMoreText) {
    auto draw = [&](const char* text, uint32_t flags) {
        Picture p(200, 60);
        Bind(p);
        drawer->DrawLabel(10, 20, text, flags, nullptr, 0.0, nullptr);
        std::vector<COLORREF> pixels;
        for (int32_t y = 0; y < 60; ++y)
            for (int32_t x = 0; x < 200; ++x) pixels.push_back(p.At(x, y));
        return pixels;
    };
    EXPECT_NE(draw("Shift (cm-\xB9)", VQDL_UNIT), draw("Shift (cm-\xB9)", 0));
    EXPECT_EQ(draw("Shift cm-\xB9", VQDL_UNIT), draw("Shift cm-\xB9", 0));
}

// A label shrunk to fit its box keeps how far its font shrank for that
// font, text, box size and alignment: drawn again, or after other boxes and
// texts, each label leaves the pixels it leaves when it is measured afresh
// (on a thread of its own, which keeps nothing yet).
TEST_F(Primitives, FittedLabelsShrinkAsWhenMeasuredAfresh) {
    struct Case {
        const char* text;
        RECT box;
        uint32_t align;
    };
    const Case cases[] = {
        {"Peak 1,332 cm-1", {10, 10, 50, 40}, 0},
        {"Peak 1,332 cm-1", {10, 10, 190, 90}, 0},
        {"Peak 1,332 cm-1", {10, 10, 50, 40}, 0},
        {"Pk", {10, 10, 50, 40}, 0},
        {"Peak 1,332 cm-1", {10, 10, 50, 40}, VQDL_CENTRE},
        {"Peak 1,332 cm-1", {10, 10, 40, 40}, 0},
        {"Peak 1,332 cm-1", {10, 10, 50, 40}, 0},
    };
    const HFONT font = ui::CreateFontW(-16, FW_NORMAL, false, u"DejaVu Sans");
    auto draw = [&](const Case& c, Picture& p) {
        Bind(p);
        const HGDIOBJ old = ui::SelectObject(p.dc(), font);
        drawer->m_hObject[VQST_FONT] = font;
        RECT box = c.box;
        drawer->DrawLabel(box.left, box.top, c.text, VQDL_FIT | c.align, nullptr, 0.0, &box);
        drawer->m_hObject[VQST_FONT] = 0;
        ui::SelectObject(p.dc(), old);
    };
    std::vector<std::vector<COLORREF>> pixels;
    for (const Case& c : cases) {
        Picture p(200, 100);
        draw(c, p);
        std::vector<COLORREF> seen;
        for (int32_t y = 0; y < 100; ++y)
            for (int32_t x = 0; x < 200; ++x) seen.push_back(p.At(x, y));
        pixels.push_back(std::move(seen));
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        std::vector<COLORREF> fresh;
        std::thread([&] {
            Picture p(200, 100);
            draw(cases[i], p);
            for (int32_t y = 0; y < 100; ++y)
                for (int32_t x = 0; x < 200; ++x) fresh.push_back(p.At(x, y));
        }).join();
        EXPECT_TRUE(pixels[i] == fresh);
        EXPECT_GT(std::count(fresh.begin(), fresh.end(), COLORREF{0xFFFFFF}), 0);
        EXPECT_LT(std::count(fresh.begin(), fresh.end(), COLORREF{0xFFFFFF}), 200 * 100);
    }
    // The narrow box shrank the long text; the wide one did not.
    EXPECT_FALSE(pixels[0] == pixels[1]);
    Bind(picture);
    ui::DeleteObject(font);
}

TEST_F(Primitives, VerticalLabelsRunUpward) {
    drawer->DrawLabel(50, 90, "Intensity", VQDL_VERTICAL, nullptr, 0.0, nullptr);
    SIZE size;
    drawer->TextExtent("Intensity", &size, 0);
    // Ink lies in the turned box x .. x + height, y - width .. y.
    EXPECT_GT(picture.CountNot(0xFFFFFF, {50, 90 - size.cx, 50 + size.cy, 90}), 0);
    EXPECT_EQ(picture.CountNot(0xFFFFFF, {50 + size.cy + 1, 0, 200, 100}), 0);
    EXPECT_EQ(picture.CountNot(0xFFFFFF, {0, 91, 200, 100}), 0);
}

TEST_F(Primitives, EdgesChooseTheSizingCursors) {
    drawer->m_ptMouse = {50, 21};
    EXPECT_EQ(drawer->DrawShape(VQDS_EDGE | VQDS_PIXELS, 0, 10, 20, 90, 20), 1);
    EXPECT_EQ(drawer->m_hCursor, ui::LoadCursorW(0, IDC_SIZENS));
    drawer->m_ptMouse = {12, 50};
    EXPECT_EQ(drawer->DrawShape(VQDS_EDGE | VQDS_PIXELS, 0, 10, 20, 10, 90), 1);
    EXPECT_EQ(drawer->m_hCursor, ui::LoadCursorW(0, IDC_SIZEWE));
    drawer->m_hCursor = 0;
    drawer->m_ptMouse = {50, 30};
    EXPECT_EQ(drawer->DrawShape(VQDS_EDGE | VQDS_PIXELS, 0, 10, 20, 90, 20), 0);
    EXPECT_EQ(drawer->m_hCursor, 0u);
    EXPECT_EQ(drawer->DrawShape(VQDS_POINT | VQDS_PIXELS, 4, 52, 31, 0, 0), 1);
    EXPECT_EQ(drawer->DrawShape(VQDS_BOX | VQDS_PIXELS, 5, 60, 40, 80, 50), 0);
    EXPECT_EQ(drawer->DrawShape(VQDS_BOX | VQDS_PIXELS, 5, 53, 33, 80, 50), 1);
    drawer->m_hCursor = 0;  // the destructor would show it
}

TEST_F(Primitives, ScopesThatSelectNothingRestoreNothing) {
    CVQVar colour = area["Text"];
    colour = 0x0000FF;
    ui::SetTextColor(picture.dc(), 0x123456);
    {
        CVQDrawScope none(drawer.get(), VQST_PEN | VQST_NO_SELECT, &colour, nullptr, 0, 1, 0);
        EXPECT_EQ(none.Made(), 0u);
        EXPECT_EQ(drawer->m_hObject[VQST_PEN], 0u);
    }
    {
        CVQDrawScope text(drawer.get(), VQST_TEXT_COLOUR, &colour, nullptr, 0, 0, 0);
        EXPECT_EQ(text.Made(), 0u);
        EXPECT_EQ(ui::GetTextColor(picture.dc()), 0x0000FFu);
    }
    EXPECT_EQ(ui::GetTextColor(picture.dc()), 0x0000FFu);  // nothing was made, nothing restored
    {
        CVQDrawScope font(drawer.get(), VQST_FONT, &colour, nullptr, 0, 20, 0);
        EXPECT_NE(font.Made(), 0u);
        EXPECT_EQ(drawer->m_hObject[VQST_FONT], font.Made());
    }
    EXPECT_NE(drawer->m_hObject[VQST_FONT], 0u);  // the font selected before
}

// A drawer that makes what it is told to and counts the restores it is asked for.
class RecordingDrawer final : public IVQDrawer {
public:
    HGDIOBJ toMake = 0;
    int restores = 0;
    int32_t ValueToPixel(double, int32_t) override { return 0; }
    double PixelToValue(int32_t, int32_t) override { return 0; }
    void DrawBox(double, double, double, double, uint32_t) override {}
    int32_t DrawCurve(POINT*, float*, int32_t, double, uint32_t) override { return 0; }
    HGDIOBJ SelectStyle(CVQVar*, CVQVar*, int32_t, int32_t, int32_t, uint32_t,
                        void**) override {
        return toMake;
    }
    void RestoreStyle(uint32_t, HGDIOBJ, void*) override { ++restores; }
    int32_t AxisSpan(CVQVar*, POINT**, int32_t*) override { return 0; }
    int32_t DrawShape(int32_t, int32_t, double, double, double, double) override { return 0; }
    void BuildPalette(uint8_t**, int32_t) override {}
    void Project3D(double, double, double, int32_t*, int32_t*, double*, int32_t) override {}
    void DrawLabel(int32_t, int32_t, const char*, uint32_t, const char*, double, RECT*) override {}
    void TextExtent(const char*, SIZE*, uint32_t) override {}
};

// Only a scope whose selection made an object restores at its end: a text
// colour, a selection that failed or one skipped by flag leave the drawer's
// current objects alone.
TEST(DrawScope, OnlyAScopeThatMadeAnObjectRestoresIt) {
    const struct {
        uint32_t flags;
        HGDIOBJ made;
        int restores;
    } cases[] = {
        {VQST_PEN, HGDIOBJ(7), 1},
        {VQST_TEXT_COLOUR, 0, 0},
        {VQST_FONT, 0, 0},
        {VQST_PEN | VQST_NO_SELECT, HGDIOBJ(7), 0},
    };
    for (const auto& c : cases) {
        RecordingDrawer drawer;
        drawer.toMake = c.made;
        { CVQDrawScope scope(&drawer, c.flags, nullptr, nullptr, 0); }
        EXPECT_EQ(drawer.restores, c.restores) << c.flags;
    }
}

TEST_F(Primitives, AnAbortedPictureLeavesTheNodesPicture) {
    const CVQVar node = area["Temp"]["Bitmap"];
    const HBITMAP old = EarlierPictureOnTheNode();
    HBITMAP made = 0;
    {
        int32_t abort = 1;
        HDC dc = 0;
        CVQMemDC scope(&dc, 30, 20, &node, &abort);
        made = scope.Bitmap();
        EXPECT_NE(dc, 0u);
    }
    SIZE size;
    EXPECT_EQ(static_cast<HBITMAP>(static_cast<int32_t>(node)), old);
    EXPECT_FALSE(ui::GetBitmapSize(made, &size));  // the new picture is gone
    {
        int32_t abort = 0;
        HDC dc = 0;
        CVQMemDC scope(&dc, 30, 20, &node, &abort);
        made = scope.Bitmap();
    }
    EXPECT_EQ(static_cast<HBITMAP>(static_cast<int32_t>(node)), made);
    EXPECT_FALSE(ui::GetBitmapSize(old, &size));  // the replaced picture is gone
    ui::DeleteObject(made);
}

TEST_F(Primitives, AScopeOverATinyWindowCopiesNothing) {
    const HWND window = Show(area, 8, 8);
    HDC dc = 0;
    {
        CVQMemDC scope(&dc, window, 5, nullptr, nullptr);
        ASSERT_NE(dc, 0u);
        const HBRUSH red = ui::CreateSolidBrush(0x0000FF);
        const RECT all{0, 0, 10, 10};
        ui::FillRect(dc, &all, red);
        ui::DeleteObject(red);
    }
    EXPECT_EQ(dc, 0u);
    const HDC windowDC = ui::GetDC(window);
    EXPECT_NE(ui::GetPixel(windowDC, 5, 5), 0x0000FFu);
    ui::ReleaseDC(window, windowDC);
}

// A scope over a window with a node: the picture, the client area less the
// margin, is copied at the margin and handed to the node, whose previous
// picture is deleted; the caller's context is the window's no longer. A scope
// over a context gives the caller that context back.
TEST_F(Primitives, AWindowScopeCopiesAtTheMarginAndHandsThePictureToTheNode) {
    const HWND window = Show(area, 40, 30);
    const CVQVar node = area["Temp"]["Bitmap"];
    const HBITMAP old = EarlierPictureOnTheNode();
    int32_t abort = 0;
    HDC dc = 0;
    HBITMAP made = 0;
    {
        CVQMemDC scope(&dc, window, 4, &node, &abort);
        ASSERT_NE(dc, 0u);
        made = scope.Bitmap();
        SIZE size{};
        ASSERT_TRUE(ui::GetBitmapSize(made, &size));
        EXPECT_EQ(size.cx, 32);
        EXPECT_EQ(size.cy, 22);
        const HBRUSH red = ui::CreateSolidBrush(0x0000FF);
        const RECT all{0, 0, 32, 22};
        ui::FillRect(dc, &all, red);
        ui::DeleteObject(red);
    }
    EXPECT_EQ(dc, 0u);
    EXPECT_EQ(static_cast<HBITMAP>(static_cast<int32_t>(node)), made);
    SIZE size;
    EXPECT_FALSE(ui::GetBitmapSize(old, &size));
    const HDC windowDC = ui::GetDC(window);
    EXPECT_EQ(ui::GetPixel(windowDC, 4, 4), 0x0000FFu);
    EXPECT_EQ(ui::GetPixel(windowDC, 35, 25), 0x0000FFu);
    EXPECT_NE(ui::GetPixel(windowDC, 3, 3), 0x0000FFu);
    EXPECT_NE(ui::GetPixel(windowDC, 36, 26), 0x0000FFu);
    ui::ReleaseDC(window, windowDC);

    HDC target = picture.dc();
    {
        CVQMemDC scope(&target, 10, 10);
        EXPECT_NE(target, picture.dc());
    }
    EXPECT_EQ(target, picture.dc());
}

// The hover record a curve leaves (hit item, its box, nearest distance,
// items counted, hover bits) is the one its segments leave when each is
// tracked on its own, wherever the mouse is: on the line, beside it,
// between dense columns, far away, outside the window, or with tracking off.
TEST_F(Primitives, CurveHoverRecordIsTheOneOfItsSegments) {
    const HWND w = Show(area, 200, 100);
    drawer->m_hWnd = w;
    std::vector<float> x, y;
    for (int i = 0; i < 3000; ++i) {  // dense: 20 vertices a column, up and down inside each
        x.push_back(10.0f + i * 0.05f);
        y.push_back(50.0f + 30.0f * std::sin(i * 0.37f));
    }
    for (int i = 0; i < 30; ++i) x.push_back(160.0f + i), y.push_back(20.0f);  // a flat stretch
    x.push_back(189.0f), y.push_back(90.0f);                                   // a vertical jump
    x.push_back(189.0f), y.push_back(5.0f);
    std::vector<POINT> pixels;
    for (size_t i = 0; i < x.size(); ++i)
        pixels.push_back({vqdraw::RoundToInt(x[i]), vqdraw::RoundToInt(y[i])});
    RECT screen{};
    ui::GetWindowRect(w, &screen);

    struct Record {
        int32_t state, item, best, counter;
        RECT box;
        POINT mouse;
        uint32_t hover;
        bool operator==(const Record& o) const {
            return state == o.state && item == o.item && counter == o.counter &&
                   (state != 2 ||
                    (best == o.best && mouse.x == o.mouse.x && mouse.y == o.mouse.y)) &&
                   (state != 1 || (box.left == o.box.left && box.top == o.box.top &&
                                   box.right == o.box.right && box.bottom == o.box.bottom)) &&
                   hover == o.hover;
        }
    };
    CVQHotItem& hot = areas->m_HotItem;
    auto record = [&] {
        return Record{hot.m_nState, hot.m_nItem,   hot.m_nBest,           hot.m_nCounter,
                      hot.m_rcItem, hot.m_ptMouse, areas->m_nHover.load()};
    };
    struct Case {
        const char* what;
        POINT mouse;  // client pixels
        uint32_t hover;
        int32_t state;  // expected: 1 hit, 2 near nothing, 0 not tracked
    };
    const Case cases[] = {
        {"on a dense column", {40, 60}, VQH_TRACKING, 1},
        {"on the flat stretch", {170, 20}, VQH_TRACKING, 1},
        {"two pixels off the flat stretch", {175, 22}, VQH_TRACKING, 1},
        {"beside the vertical jump", {192, 40}, VQH_TRACKING, 1},
        {"below the dense part", {60, 97}, VQH_TRACKING, 2},
        {"above the flat stretch", {170, 8}, VQH_TRACKING, 2},
        {"left of everything", {2, 50}, VQH_TRACKING, 2},
        {"outside the window", {-20, -20}, VQH_TRACKING, 0},
        {"tracking off", {40, 60}, 0, 0},
        {"tracking held", {40, 60}, VQH_TRACKING | VQH_TEXT, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui::SetCursorPos(screen.left + c.mouse.x, screen.top + c.mouse.y);
        hot.Reset();
        hot.m_nCounter = 5;  // items drawn before the curve
        areas->m_nHover = c.hover;
        drawer->DrawCurve(reinterpret_cast<POINT*>(x.data()), y.data(), int32_t(x.size()), 1.0, 0);
        const Record curve = record();

        hot.Reset();
        hot.m_nCounter = 5;
        areas->m_nHover = c.hover;
        for (size_t i = 1; i < pixels.size(); ++i)
            hot.TrackItem(drawer.get(), 0, pixels[i - 1].x, pixels[i - 1].y, pixels[i].x,
                          pixels[i].y, 0, nullptr);
        const Record segments = record();
        EXPECT_TRUE(curve == segments)
            << "state " << curve.state << "/" << segments.state << " item " << curve.item << "/"
            << segments.item << " best " << curve.best << "/" << segments.best << " counter "
            << curve.counter << "/" << segments.counter;
        EXPECT_EQ(curve.state, c.state);
        if (c.state == 1) {
            // The hit lands on the segment under the mouse.
            EXPECT_LE(curve.box.left - 3, c.mouse.x);
            EXPECT_GE(curve.box.right + 3, c.mouse.x);
            EXPECT_LE(curve.box.top - 3, c.mouse.y);
            EXPECT_GE(curve.box.bottom + 3, c.mouse.y);
        }
    }
    areas->m_nHover = 0;
    hot.Reset();
}

// Near no item, the hover lasts while the mouse stays nearer to where it was
// than the best distance, also when the distance or the recorded point lies
// tens of thousands of pixels away (an item or a point far off screen).
TEST_F(Primitives, TheHoverNearNoItemMeasuresFarDistances) {
    const HWND w = Show(area, 200, 100);
    RECT screen{};
    ui::GetWindowRect(w, &screen);
    CVQHotItem& hot = areas->m_HotItem;
    struct Case {
        const char* what;
        int32_t best;
        POINT recorded;  // client pixels
        POINT mouse;     // client pixels
        bool still;
    };
    const Case cases[] = {
        {"a far best distance, a small move", 50000, {0, 0}, {1000, 0}, true},
        {"a far best distance, a farther move", 50000, {-60000, 0}, {10, 0}, false},
        {"a near best distance, a far recorded point", 10, {-60000, 0}, {10, 0}, false},
        {"a near best distance, a far diagonal", 10, {-40000, -40000}, {10, 10}, false},
        {"a near best distance, a small move", 10, {5, 5}, {10, 10}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hot.Reset();
        hot.m_nState = 2;
        hot.m_nBest = c.best;
        hot.m_ptMouse = c.recorded;
        const POINT p{screen.left + c.mouse.x, screen.top + c.mouse.y};
        EXPECT_EQ(hot.StillHot(&p, w), c.still);
        EXPECT_EQ(hot.m_nState, c.still ? 2 : 0);
    }
    hot.Reset();
}

// Items whose pixels lie at the ends of the pixel range (a curve's point far
// off screen) are measured as any other: a line through the mouse is hit, a
// far one leaves the largest distance, never a wrapped one; a polyline of the
// same segments leaves the same record.
TEST_F(Primitives, ItemsAtTheEndsOfThePixelRangeAreMeasuredWithoutWrapping) {
    const HWND w = Show(area, 200, 100);
    drawer->m_hWnd = w;
    RECT screen{};
    ui::GetWindowRect(w, &screen);
    constexpr int32_t lo = INT32_MIN, hi = INT32_MAX;
    struct Case {
        const char* what;
        POINT a, b;
        int32_t state;  // 1 hit, 2 near nothing
        int32_t best;   // state 2
    };
    const Case cases[] = {
        {"across the whole width", {lo, 50}, {hi, 50}, 1, 0},
        {"down the whole height", {50, lo}, {50, hi}, 1, 0},
        {"corner to corner", {lo, lo}, {hi, hi}, 2, 0},  // slanted: hit, nothing holds it
        {"far at the left end", {lo, 0}, {lo, 100}, 2, hi},
        {"far at the top end", {0, lo}, {100, lo}, 2, hi},
        {"far at the right end", {hi, 0}, {hi, 100}, 2, hi - 3 - 50},
        {"far at the bottom end", {0, hi}, {100, hi}, 2, hi - 3 - 50},
    };
    CVQHotItem& hot = areas->m_HotItem;
    ui::SetCursorPos(screen.left + 50, screen.top + 50);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hot.Reset();
        areas->m_nHover = VQH_TRACKING;
        hot.TrackItem(drawer.get(), 0, c.a.x, c.a.y, c.b.x, c.b.y, 0, nullptr);
        hot.TrackItem(drawer.get(), 0, c.b.x, c.b.y, c.a.x, c.a.y, 0, nullptr);
        const int32_t state = hot.m_nState, best = hot.m_nBest, counter = hot.m_nCounter;
        EXPECT_EQ(state, c.state);
        if (c.state == 2) {
            EXPECT_EQ(best, c.best);
        }

        hot.Reset();
        areas->m_nHover = VQH_TRACKING;
        const POINT line[] = {c.a, c.b, c.a};
        hot.TrackPolyline(drawer.get(), line, 3);
        EXPECT_EQ(hot.m_nState, state);
        EXPECT_EQ(hot.m_nCounter, counter);
        if (c.state == 2) {
            EXPECT_EQ(hot.m_nBest, best);
        }
    }
    areas->m_nHover = 0;
    hot.Reset();
}

// A dense curve drawn with nothing tracking its segments is mapped and
// thinned in one pass: the same pixels as the whole path given to the canvas
// (drawn while a text tracker wants the segments), for walks up and down in
// columns, back over drawn columns, short runs, an end coming back to an
// earlier vertex and a curve of one repeated point.
TEST_F(Primitives, ThinnedCurvesDrawTheWholePathsPixels) {
    struct Case {
        const char* what;
        int perColumn;
        bool back, endRevisits, onePoint;
    };
    const Case cases[] = {{"three a column", 3, false, false, false},
                          {"forty a column", 40, false, false, false},
                          {"back over the columns", 25, true, false, false},
                          {"end revisits", 40, false, true, false},
                          {"one point", 9, false, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> x, y;
        uint32_t state = 12345;
        auto next = [&state] {
            state = state * 1664525u + 1013904223u;
            return static_cast<float>((state >> 8) % 90);
        };
        for (int col = 5; col < 190; ++col)
            for (int k = 0; k < c.perColumn; ++k)
                x.push_back(c.onePoint ? 50.0f : col + k * 0.01f),
                    y.push_back(c.onePoint ? 40.0f : 5 + next());
        if (c.back)
            for (int col = 185; col > 20; col -= 4)
                for (int k = 0; k < c.perColumn; ++k)
                    x.push_back(col + 0.2f), y.push_back(5 + next());
        if (c.endRevisits) x.push_back(x[x.size() / 3]), y.push_back(y[y.size() / 3]);
        auto draw = [&](Picture& p) {
            Bind(p);
            const HPEN pen = ui::CreatePen(PS_SOLID, 1, 0x0000FF);
            const HGDIOBJ old = ui::SelectObject(p.dc(), pen);
            drawer->DrawCurve(reinterpret_cast<POINT*>(x.data()), y.data(), int32_t(x.size()), 1.0,
                              0);
            ui::SelectObject(p.dc(), old);
            ui::DeleteObject(pen);
        };
        Picture thinned(200, 100), whole(200, 100);
        draw(thinned);
        VQViewLinks links = areas->Links();
        int32_t segments = 0;
        links.trackText = [&segments](CVQDrawer*, int32_t, int32_t, int32_t, int32_t, int32_t,
                                      uint32_t, void*) {
            ++segments;
            return false;
        };
        areas->SetLinks(links);
        draw(whole);
        links.trackText = nullptr;
        areas->SetLinks(links);
        EXPECT_EQ(segments, int32_t(x.size()) - 1);
        int32_t differing = 0, drawn = 0;
        for (int32_t py = 0; py < 100; ++py)
            for (int32_t px = 0; px < 200; ++px) {
                differing += thinned.At(px, py) != whole.At(px, py);
                drawn += whole.At(px, py) != 0xFFFFFFu;
            }
        EXPECT_EQ(differing, 0);
        if (!c.onePoint) {
            EXPECT_GT(drawn, 0);  // a line of no length leaves nothing
        }
    }
    Bind(picture);
}

}  // namespace

namespace {

// Widths for another device scale with its resolution against the
// desktop's; its size only enters the factor.
TEST(ScaleToDevice, WidthsFollowTheDeviceResolution) {
    const HDC screen = ui::CreateCompatibleDC(0);
    const int32_t desktopDpi = std::max(1, ui::GetDeviceCaps(screen, LOGPIXELSX));
    const int32_t desktopWidth = std::max(1, ui::GetDeviceCaps(screen, HORZRES));
    ui::DeleteDC(screen);
    const HDC printer =
        ui::CreateVectorDC(ui::VectorFormat::Svg, 3 * desktopWidth, 100, 2 * desktopDpi, u"");
    ASSERT_NE(printer, HDC(0));
    CVQViewState view;
    struct Case {
        HDC dc;
        int32_t n, pixels;
        double factor;
    } cases[] = {
        {0, 5, 5, 1.0},         // the screen itself
        {0, 0, 1, 1.0},         // below 2 counts as 1
        {printer, 3, 6, 6.0},   // twice the resolution, three times the width
        {printer, 1, 2, 6.0},   // a hairline grows too
        {printer, -4, 2, 6.0},
    };
    for (const Case& c : cases) {
        double factor = -1.0;
        EXPECT_EQ(view.ScaleToDevice(c.dc, c.n, &factor), c.pixels) << c.n;
        EXPECT_DOUBLE_EQ(factor, c.factor) << c.n;
    }
    EXPECT_EQ(view.ScaleToDevice(printer, 7, nullptr), 14);
    ui::DeleteDC(printer);
}

}  // namespace

// A font's size: the caller's default or the data font size held to 8 ..
// 256 points, or the style's "Width"; in tenths of a point times the zoom,
// then in pixels of the reference device; underlined while hovered.
TEST_F(Primitives, FontsTakeTheirSizeFromTheStyleTheDataFontAndTheZoom) {
    CVQVar colour = area["Font"]["Color"];
    CVQVar style = area["Font"]["Style"];
    colour = 0x102030;
    const HDC screen = ui::CreateCompatibleDC(0);
    const int32_t dpi = ui::GetDeviceCaps(screen, LOGPIXELSY);
    ui::DeleteDC(screen);
    struct Case {
        int32_t defWidth, dataFont, width;  // width 0: no "Width" node
        double zoom;
        bool hot;
        int32_t tenths;  // the font height in tenths of a point
    };
    const Case cases[] = {
        {12, 20, 0, 1.0, false, 120},   {0, 20, 0, 1.0, false, 200},  {0, 3, 0, 1.0, false, 80},
        {0, 300, 0, 1.0, false, 2560},  {9, 20, 15, 1.0, false, 150}, {10, 20, 0, 2.5, false, 250},
        {10, 20, 0, 150.0, false, 100}, {10, 20, 0, 1.0, true, 100},
    };
    for (const Case& c : cases) {
        areas->m_nFontSize = c.dataFont;
        if (c.width)
            style["Width"] = c.width;
        else
            style["Width"].Remove(1);
        drawer->m_fZoom = c.zoom;
        areas->m_HoverColour = c.hot ? colour : CVQVar();
        areas->m_nHover = c.hot ? 0x200 : 0;
        void* saved = nullptr;
        const HGDIOBJ font =
            drawer->SelectStyle(&colour, &style, 0, c.defWidth, 0, VQST_FONT, &saved);
        ASSERT_NE(font, 0u);
        LOGFONTW description;
        ASSERT_TRUE(ui::GetFontDescription(font, &description));
        EXPECT_EQ(description.lfHeight, -(dpi * c.tenths / 720)) << c.tenths;
        EXPECT_EQ(description.lfUnderline, c.hot ? 1 : 0) << c.tenths;
        EXPECT_EQ(ui::GetTextColor(picture.dc()), 0x102030u);
        EXPECT_EQ(drawer->m_Slots[VQST_FONT].defWidth, c.defWidth);
        drawer->RestoreStyle(VQST_FONT, font, saved);
    }
    areas->m_nHover = 0;
}

// A pen's width is the style's "Width" (or the default), 3 more while its
// item is hovered, times the whole zoom when pens follow it; the dotted
// flags make a dotted pen, the second only while the item is not hovered.
TEST_F(Primitives, PensFollowTheHoverTheZoomAndTheDottedFlags) {
    CVQVar colour = area["Pen"]["Color"];
    CVQVar style = area["Pen"]["Style"];
    colour = 0x0000FF;
    struct Case {
        int32_t width;  // 0: no "Width" node, the default 2
        bool hot;
        double zoom;
        uint32_t paint, flags;
        int32_t across, along;  // pixels of the line across it and along 40 pixels
    };
    const Case cases[] = {
        {0, false, 1.0, 0, VQST_PEN, 2, 40},
        {3, false, 1.0, 0, VQST_PEN, 3, 40},
        {3, true, 1.0, 0, VQST_PEN, 6, 40},
        {2, false, 2.7, VQPF_ZOOM_PENS, VQST_PEN, 4, 40},
        {2, false, 2.7, 0, VQST_PEN, 2, 40},
        {1, false, 1.0, 0, VQST_PEN | VQST_DOTTED, 1, 20},
        {1, false, 1.0, 0, VQST_PEN | VQST_DOTTED_UNLESS_HOT, 1, 20},
        {1, true, 1.0, 0, VQST_PEN | VQST_DOTTED_UNLESS_HOT, 4, 40},
    };
    for (const Case& c : cases) {
        Picture p(80, 40);
        Bind(p);
        if (c.width)
            style["Width"] = c.width;
        else
            style["Width"].Remove(1);
        areas->m_HoverColour = c.hot ? colour : CVQVar();
        areas->m_nHover = c.hot ? 0x200 : 0;
        drawer->m_fZoom = c.zoom;
        drawer->m_nPaint = c.paint;
        void* saved = nullptr;
        const HGDIOBJ pen = drawer->SelectStyle(&colour, &style, 0, 2, PS_SOLID, c.flags, &saved);
        ASSERT_NE(pen, 0u);
        drawer->DrawBox(10, 20, 70, 20, VQDB_LINE | VQDB_PIXELS);
        drawer->RestoreStyle(c.flags, pen, saved);
        int32_t across = 0, along = 0;
        for (int32_t y = 0; y < 40; ++y) across += p.At(40, y) == 0x0000FFu;
        for (int32_t x = 20; x < 60; ++x)
            for (int32_t y = 0; y < 40; ++y)
                if (p.At(x, y) == 0x0000FFu) {
                    ++along;
                    break;
                }
        EXPECT_EQ(across, c.across)
            << c.width << " hot " << c.hot << " flags 0x" << std::hex << c.flags;
        EXPECT_EQ(along, c.along) << c.width << " hot " << c.hot << " flags 0x" << std::hex
                                  << c.flags;
    }
    areas->m_nHover = 0;
    Bind(picture);
}

// The item under the mouse hands its style to the hover state: a label the
// font's, a line or box the pen's, with the kind bit and the unit bits of
// the item's flags; the area's check finds it still hot once the same item
// was hit at two checks running.
TEST_F(Primitives, TheHoveredItemHandsItsStyleToTheHoverState) {
    const HWND w = Show(area, 200, 100);
    drawer->m_hWnd = w;
    RECT screen{};
    ui::GetWindowRect(w, &screen);
    CVQVar font = area["Title"]["Color"], pen = area["Curve"]["Color"];
    font = 0x0000AA;
    pen = 0x00AA00;
    void* savedFont = nullptr;
    void* savedPen = nullptr;
    const HGDIOBJ madeFont =
        drawer->SelectStyle(&font, nullptr, 0x111, 10, 0, VQST_FONT, &savedFont);
    const HGDIOBJ madePen =
        drawer->SelectStyle(&pen, nullptr, 0x222, 1, PS_SOLID, VQST_PEN, &savedPen);
    CVQHotItem& hot = areas->m_HotItem;
    struct Case {
        const char* what;
        POINT mouse;
        std::function<void()> draw;
        uint32_t bits;  // the hover word's kind and unit bits after it
        int32_t defColour;
    };
    const Case cases[] = {
        {"a label",
         {25, 30},
         [&] { drawer->DrawLabel(20, 25, "Label", 0, nullptr, 0, nullptr); },
         VQH_TEXT,
         0x111},
        {"a line of an intensity unit",
         {60, 50},
         [&] {
             drawer->DrawBox(40, 50, 90, 50, VQDB_LINE | VQDB_PIXELS | VQDB_ITEM_INTENSITY_UNIT);
         },
         VQH_LINE | VQH_INTENSITY_UNIT,
         0x222},
        {"a box of a spectral unit",
         {60, 52},
         [&] {
             drawer->DrawBox(40, 50, 90, 50, VQDB_OUTLINE | VQDB_PIXELS | VQDB_ITEM_SPECTRAL_UNIT);
         },
         VQH_LINE | VQH_SPECTRAL_UNIT,
         0x222},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui::SetCursorPos(screen.left + c.mouse.x, screen.top + c.mouse.y);
        const POINT at{screen.left + c.mouse.x, screen.top + c.mouse.y};
        hot.Reset();
        hot.m_nLastItem = 0;
        areas->m_nHover = VQH_TRACKING;
        areas->m_HoverColour = CVQVar();
        c.draw();
        EXPECT_EQ(hot.m_nState, 1);
        EXPECT_EQ(hot.m_nItem, 1);
        EXPECT_EQ(areas->m_nHover.load() & ~VQH_TRACKING, c.bits);
        EXPECT_EQ(areas->m_nHoverColourDefault, c.defColour);
        EXPECT_EQ(static_cast<int32_t>(areas->m_HoverColour),
                  c.bits & VQH_TEXT ? 0x0000AA : 0x00AA00);
        // The first check only learns the item; the same item hit again is still hot.
        EXPECT_FALSE(hot.StillHot(&at, w));
        areas->m_nHover = VQH_TRACKING;
        c.draw();
        EXPECT_TRUE(hot.StillHot(&at, w));
        const POINT away{screen.left + 150, screen.top + 90};
        EXPECT_FALSE(hot.StillHot(&away, w));
        EXPECT_EQ(hot.m_nState, 0);
    }
    drawer->RestoreStyle(VQST_PEN, madePen, savedPen);
    drawer->RestoreStyle(VQST_FONT, madeFont, savedFont);
    areas->m_nHover = 0;
    hot.Reset();
}

// The hit test's tolerances at their edges: an edge less than 3 pixels
// across it, within its extent; a point at most 3 pixels away (kinds 1 and
// above 4); a box widened by 3 on each side; kind 0 always.
TEST_F(Primitives, ShapesAreHitWithinThreePixels) {
    struct Case {
        int32_t kind;
        double x1, y1, x2, y2;
        POINT mouse;
        int32_t hit;
    };
    const Case cases[] = {
        {VQDS_EDGE, 10, 20, 90, 20, {50, 22}, 1},
        {VQDS_EDGE, 10, 20, 90, 20, {50, 23}, 0},
        {VQDS_EDGE, 10, 20, 90, 20, {50, 17}, 0},
        {VQDS_EDGE, 10, 20, 90, 20, {90, 18}, 1},
        {VQDS_EDGE, 10, 20, 90, 20, {9, 20}, 0},
        {VQDS_EDGE, 10, 20, 40, 60, {25, 40}, 0},
        {VQDS_POINT, 50, 50, 0, 0, {53, 50}, 1},
        {VQDS_POINT, 50, 50, 0, 0, {54, 50}, 0},
        {VQDS_POINT, 50, 50, 0, 0, {52, 52}, 1},
        {VQDS_POINT, 50, 50, 0, 0, {53, 52}, 0},
        {7, 50, 50, 0, 0, {50, 47}, 1},
        {7, 50, 50, 0, 0, {50, 46}, 0},
        {VQDS_BOX, 60, 40, 80, 50, {57, 37}, 1},
        {VQDS_BOX, 60, 40, 80, 50, {56, 40}, 0},
        {VQDS_BOX, 80, 50, 60, 40, {83, 53}, 1},
        {VQDS_BOX, 60, 40, 80, 50, {70, 54}, 0},
        {VQDS_BOX_MOVE, 60, 40, 80, 50, {70, 45}, 1},
        {VQDS_ANY, 0, 0, 0, 0, {150, 90}, 1},
    };
    for (const bool pixels : {true, false}) {
        for (const Case& c : cases) {
            drawer->m_hCursor = 0;
            drawer->m_ptMouse = c.mouse;
            // With identity scales the values are the pixels.
            const int32_t kind = c.kind | (pixels ? VQDS_PIXELS : 0);
            EXPECT_EQ(drawer->DrawShape(kind, 1, c.x1, c.y1, c.x2, c.y2), c.hit)
                << c.kind << " at " << c.mouse.x << "," << c.mouse.y;
            EXPECT_EQ(drawer->m_hCursor != 0, c.hit == 1) << c.kind;
        }
    }
    drawer->m_hCursor = 0;
}

// Where a label goes: centred (x - w/2) or right-aligned (x - w), centred
// vertically (y - h/2) or bottom-aligned (y - h), the signs of the vertical
// moves reversed for turned text, whose width and height are exchanged; kept
// a quarter of its height inside the full rectangle. The rectangle handed
// back is the text's box grown by one pixel.
TEST_F(Primitives, LabelsAreAlignedAndKeptInside) {
    SIZE size;
    drawer->TextExtent("Peak", &size, 0);
    const int32_t w = size.cx, h = size.cy;
    struct Case {
        uint32_t flags;
        int32_t x, y;
        RECT box;  // the text's box, before the one-pixel border
    };
    const Case cases[] = {
        {0, 40, 30, {40, 30, 40 + w, 30 + h}},
        {VQDL_CENTRE, 40, 30, {40 - w / 2, 30, 40 - w / 2 + w, 30 + h}},
        {VQDL_RIGHT, 100, 30, {100 - w, 30, 100, 30 + h}},
        {VQDL_MIDDLE, 40, 50, {40, 50 - h / 2, 40 + w, 50 - h / 2 + h}},
        {VQDL_BOTTOM, 40, 50, {40, 50 - h, 40 + w, 50}},
        {VQDL_VERTICAL, 40, 90, {40, 90 - w, 40 + h, 90}},
        {VQDL_VERTICAL | VQDL_MIDDLE, 40, 50, {40, 50 + w / 2 - w, 40 + h, 50 + w / 2}},
        {VQDL_VERTICAL | VQDL_BOTTOM, 40, 20, {40, 20, 40 + h, 20 + w}},
        {VQDL_INSIDE, 195, 30, {200 - h / 4 - w, 30, 200 - h / 4, 30 + h}},
        {VQDL_INSIDE, -20, 98, {h / 4, 100 - h / 4 - h, h / 4 + w, 100 - h / 4}},
    };
    for (const Case& c : cases) {
        RECT rect{};
        drawer->DrawLabel(c.x, c.y, "Peak", c.flags, nullptr, 0.0, &rect);
        EXPECT_EQ(rect.left, c.box.left - 1) << "flags 0x" << std::hex << c.flags;
        EXPECT_EQ(rect.top, c.box.top - 1) << "flags 0x" << std::hex << c.flags;
        EXPECT_EQ(rect.right, c.box.right + 1) << "flags 0x" << std::hex << c.flags;
        EXPECT_EQ(rect.bottom, c.box.bottom + 1) << "flags 0x" << std::hex << c.flags;
    }
}

// Under a Chinese or Russian system language the narrow micro sign is drawn
// as the Greek mu; elsewhere, and in a wide text, it stays the micro sign.
TEST_F(Primitives, TheMicroSignBecomesMuUnderChineseAndRussian) {
    // The text as the vector document records it, in UTF-8.
    auto draw = [&](const void* text, uint32_t flags) {
        const HDC dc = ui::CreateVectorDC(ui::VectorFormat::Svg, 120, 40, 96, u"");
        EXPECT_NE(dc, 0u);
        drawer->m_hDC = dc;
        drawer->DrawLabel(10, 10, static_cast<const char*>(text), flags, nullptr, 0.0, nullptr);
        Bind(picture);
        std::string document;
        EXPECT_TRUE(ui::EndVectorDocument(dc, &document));
        ui::DeleteDC(dc);
        const bool mu = document.find("\xCE\xBC") != std::string::npos;
        const bool micro = document.find("\xC2\xB5") != std::string::npos;
        return mu && !micro ? "mu" : micro && !mu ? "micro" : "neither";
    };
    const VQViewLinks links = areas->Links();
    for (const int32_t language : {4, 25, 9, 0}) {
        VQViewLinks with = links;
        with.language = [language] { return language; };
        areas->SetLinks(with);
        const bool greek = language == 4 || language == 25;
        EXPECT_STREQ(draw("5 \xB5m", 0), greek ? "mu" : "micro") << language;
        EXPECT_STREQ(draw(u"5 \u00B5m", VQDL_WIDE), "micro") << language;
    }
    areas->SetLinks(links);
}

// A hovered horizontal or vertical line keeps its hover while the mouse stays
// in its box, 3 pixels either side; a slanted one is highlighted as well but
// keeps nothing: its box holds places far off the line, so every move of the
// mouse is checked again.
TEST_F(Primitives, AHoveredSlantedLineIsCheckedAgainAtEveryMove) {
    const HWND w = Show(area, 200, 100);
    drawer->m_hWnd = w;
    RECT screen{};
    ui::GetWindowRect(w, &screen);
    CVQHotItem& hot = areas->m_HotItem;
    struct Case {
        const char* what;
        POINT a, b, on, off;  // off: away from the line, inside its box
        bool kept;            // the hover is still there at "on" after a repaint
    };
    const Case cases[] = {
        {"horizontal", {20, 50}, {180, 50}, {100, 50}, {100, 52}, true},
        {"vertical", {60, 10}, {60, 90}, {60, 40}, {62, 40}, true},
        {"slanted", {20, 10}, {180, 90}, {100, 50}, {160, 20}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const POINT on{screen.left + c.on.x, screen.top + c.on.y};
        const POINT off{screen.left + c.off.x, screen.top + c.off.y};
        hot.Reset();
        hot.m_nLastItem = 0;
        ui::SetCursorPos(on.x, on.y);
        auto paint = [&] {
            hot.m_nCounter = 0;
            areas->m_nHover = VQH_TRACKING;
            drawer->DrawBox(c.a.x, c.a.y, c.b.x, c.b.y, VQDB_LINE | VQDB_PIXELS);
            EXPECT_EQ(areas->m_nHover.load() & VQH_KIND_MASK, VQH_LINE) << "highlighted";
        };
        paint();
        EXPECT_FALSE(hot.StillHot(&on, w));  // the first check learns the item
        paint();
        EXPECT_EQ(hot.StillHot(&on, w), c.kept);
        paint();
        hot.StillHot(&on, w);
        paint();
        EXPECT_EQ(hot.StillHot(&off, w), c.kept);
    }
    areas->m_nHover = 0;
    hot.Reset();
}

// A suffix follows the label raised by a third of its height, as an
// exponent, and counts in the label's width.
TEST_F(Primitives, ASuffixIsRaisedAfterTheLabel) {
    SIZE text, suffix;
    drawer->TextExtent("cm", &text, 0);
    drawer->TextExtent("2", &suffix, 0);
    RECT rect{};
    drawer->DrawLabel(10, 40, "cm", 0, "2", 0.0, &rect);
    EXPECT_EQ(rect.right - rect.left, text.cx + suffix.cx + 2);
    const int32_t tail = 10 + text.cx;  // where the suffix starts
    // Ink above the label's top only where the suffix is.
    EXPECT_EQ(picture.CountNot(0xFFFFFF, {0, 0, tail, 40}), 0);
    EXPECT_GT(picture.CountNot(0xFFFFFF, {tail, 40 - text.cy / 3, tail + suffix.cx, 40}), 0);
    EXPECT_EQ(picture.CountNot(0xFFFFFF, {tail, 0, 200, 40 - text.cy / 3}), 0);
    // Nothing of the suffix lower than the raised line's bottom.
    EXPECT_EQ(picture.CountNot(0xFFFFFF, {tail, 40 + text.cy - text.cy / 3, 200, 100}), 0);
}

// In a rectangle: a text with spaces is wrapped and centred vertically; one
// without spaces, and any text with the one-line flag, stays on one line cut
// with an ellipsis, centred vertically; nothing leaves the rectangle's width.
TEST_F(Primitives, RectangleLabelsWrapOrCutToTheirWidth) {
    SIZE line;
    drawer->TextExtent("A", &line, 0);
    struct Case {
        const char* text;
        uint32_t flags;
        bool wrapped;
    };
    const Case cases[] = {
        {"wrapped over several lines", VQDL_WRAP, true},
        {"Averyverylongwordwithoutspaces", VQDL_WRAP, false},
        {"wrapped over several lines", VQDL_LINE_ELLIPSIS, false},
    };
    const RECT box{20, 10, 80, 90};
    for (const Case& c : cases) {
        Picture p(200, 100);
        Bind(p);
        RECT rect = box;
        drawer->DrawLabel(box.left, box.top, c.text, c.flags, nullptr, 0.0, &rect);
        int32_t top = 100, bottom = -1;
        for (int32_t y = 0; y < 100; ++y)
            if (p.CountNot(0xFFFFFF, {0, y, 200, y + 1}) > 0) top = std::min(top, y), bottom = y;
        ASSERT_GE(bottom, 0) << c.text;
        EXPECT_EQ(p.CountNot(0xFFFFFF, {0, 0, box.left, 100}), 0) << c.text;
        EXPECT_EQ(p.CountNot(0xFFFFFF, {box.right, 0, 200, 100}), 0) << c.text;
        EXPECT_EQ(bottom - top + 1 > line.cy, c.wrapped) << c.text;
        // Centred: as much room above the ink as below, within a line.
        EXPECT_NEAR(top - box.top, box.bottom - 1 - bottom, line.cy) << c.text;
    }
    Bind(picture);
}
