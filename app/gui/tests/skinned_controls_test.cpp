// Controls the widget system paints itself when the skin asks for it: tab
// items, scroll bars of scrolled panels, combo-box arrows, spinners and
// sliders. Each is captured from its real window (its paint runs through its
// window procedure); the captures go into one sheet that is compared with a
// stored reference and kept for a person to look at.
//
// Tolerance as for the owner-drawn sheet: a pixel differs when one channel is
// more than 16 off; a tile passes with at most 1 % of its pixels different.
// KESTROLA_UPDATE_REFERENCES=1 writes the reference anew.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/gui/tests/widger_show_support.h"
#include "app/gui/widger/pass/gui_build.h"
#include "app/gui/widger/show/scroll_bars.h"
#include "app/gui/widger/show/skin.h"
#include "platform/os/folders.h"
#include "platform/ui/image_file.h"
#include "platform/ui/screen.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/window.h"

namespace fs = std::filesystem;
namespace ui = kestrola::ui;
namespace os = kestrola::os;

namespace {

constexpr int32_t kChannelTolerance = 16;
constexpr double kTileTolerance = 0.01;
constexpr uint32_t kSkinAll = VQSKIN_OWNER_TABS | VQSKIN_SCROLL_BARS | 0x4000 | 0x100000 | 0x80;

struct Capture {
    int32_t width = 0, height = 0;
    std::vector<COLORREF> pixels;
    COLORREF at(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

Capture Grab(HWND window) {
    ui::FlushWindowEvents();
    const HBITMAP bitmap = ui::CaptureWindow(window);
    Capture c;
    SIZE size{0, 0};
    ui::GetBitmapSize(bitmap, &size);
    c.width = size.cx;
    c.height = size.cy;
    HDC dc = ui::CreateCompatibleDC(0);
    HGDIOBJ old = ui::SelectObject(dc, bitmap);
    for (int32_t y = 0; y < c.height; ++y)
        for (int32_t x = 0; x < c.width; ++x) c.pixels.push_back(ui::GetPixel(dc, x, y) & 0xFFFFFF);
    ui::SelectObject(dc, old);
    ui::DeleteDC(dc);
    ui::DeleteObject(bitmap);
    return c;
}

bool Near(COLORREF a, COLORREF b, int32_t tolerance = kChannelTolerance) {
    for (int32_t shift : {0, 8, 16})
        if (std::abs(static_cast<int32_t>((a >> shift) & 0xFF) -
                     static_cast<int32_t>((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

// Pixels that differ between two captures inside a rectangle.
int32_t Differing(const Capture& a, const Capture& b, RECT r) {
    int32_t count = 0;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x)
            if (!Near(a.at(x, y), b.at(x, y), 2)) ++count;
    return count;
}

class SkinnedControls : public ShowFixture {
protected:
    void SetUp() override {
        ShowFixture::SetUp();
        os::resetFolderMapForTests();
        os::setInstallRoot(fs::path(KESTROLA_TEST_DATA_DIR) / ".." / ".." / ".." / ".." /
                           "resources");
    }
    void TearDown() override {
        widger->Build().SetSkin(0, 0);
        widger->Build().SetSchemes(CVQDraw{}, CVQDraw{});
        ShowFixture::TearDown();
        os::resetFolderMapForTests();
    }
    int32_t Tabs(RECT place) {
        const int32_t tab = Add(VQW_KIND_TAB, 0, u"SysTabControl32", 0, u"", 0, place);
        widger->Painting().SubclassTabControl(W(tab));
        const char16_t* names[] = {u"Spectrum", u"Map", u"Video"};
        for (int32_t i = 0; i < 3; ++i) {
            TCITEMW item;
            item.mask = TCIF_TEXT;
            item.pszText = const_cast<char16_t*>(names[i]);
            ui::SendMessageW(W(tab), TCM_INSERTITEM, static_cast<WPARAM>(i),
                             reinterpret_cast<LPARAM>(&item));
        }
        ui::SendMessageW(W(tab), TCM_SETCURSEL, 1, 0);
        return tab;
    }
    RECT ItemRect(int32_t tab, int32_t item) {
        RECT r{};
        ui::SendMessageW(W(tab), TCM_GETITEMRECT, static_cast<WPARAM>(item),
                         reinterpret_cast<LPARAM>(&r));
        return r;
    }
    // A scrolled panel of 200 x 150 over content of 400 x 400, both ways.
    int32_t Panel() {
        const int32_t panel = Add(VQW_KIND_SCROLL, 0, kShowSurface, 0, u"", 0, {0, 0, 200, 150});
        widger->Wid(panel).m_nValueA =
            CVQScrollBars::kScrollsHorizontally | CVQScrollBars::kScrollsVertically;
        const int32_t s = ui::GetSystemMetrics(SM_CXHSCROLL);
        const int32_t content =
            Add(VQW_KIND_GRID, panel, kShowSurface, 0, u"", 0, {0, 0, 200 - s, 150 - s});
        widger->Wid(content).m_nWidth = 400;
        widger->Wid(content).m_nHeight = 400;
        widger->Painting().SubclassSkinned(W(panel), VQW_KIND_SCROLL);
        CVQScrollBars& bars = widger->Painting().ScrollBars();
        for (int32_t bar : {SB_HORZ, SB_VERT}) {
            ui::SCROLLINFO info;
            info.fMask = SIF_RANGE | SIF_PAGE;
            info.nMin = 0;
            info.nMax = 399;
            info.nPage = bar == SB_HORZ ? 200 - s : 150 - s;
            bars.SetScrollInfo(W(panel), bar, info, true);
            bars.SetScrollPos(W(panel), bar, 40);
        }
        return panel;
    }
    void Press(HWND window, UINT message, POINT client) {
        POINT screen = client;
        ui::ClientToScreen(window, &screen);
        widger->Input().SetLastCursor(screen);
        widger->Input().OnWidgetMessage(message, window, 0, 0, false);
    }
    HWND W(int32_t index) { return widger->Wid(index).m_hWnd; }
};

// A frame named "Datas" does not lend its scheme to what lies in it: its
// children take the scheme further up (here the main one); another frame's
// scheme reaches its children.
TEST_F(SkinnedControls, AFrameNamedDatasLendsNoSchemeToItsChildren) {
    CVQDraw main;
    main.m_Words[1] = main.m_Words[2] = 0x102030;
    CVQSkin& skin = widger->Painting().Skin();
    skin.Settings().nSkin = 1;
    skin.MainScheme() = main;
    CVQDraw own;
    own.m_Words[1] = own.m_Words[2] = 0x405060;
    for (const bool datas : {true, false}) {
        SCOPED_TRACE(datas ? "Datas" : "Stage");
        const int32_t frame = Add(VQW_KIND_FRAME, 0, kShowSurface, 0, datas ? u"Datas" : u"Stage",
                                  0, {0, 0, 200, 100});
        widger->Wid(frame).m_nNameKey = static_cast<int32_t>(GetHash(datas ? "Datas" : "Stage"));
        widger->Wid(frame).m_nScheme = widger->Table().NextSchemeNumber();
        widger->Table().SetScheme(widger->Wid(frame).m_nScheme, own);
        const int32_t label = Add(VQW_KIND_LABEL, frame, kShowSurface, 0, u"Gain", 0,
                                  {10, 50, 90, 70});
        COLORREF colour = 0;
        ASSERT_TRUE(skin.SchemeColour(0, label, 0, 0, &colour));
        EXPECT_EQ(colour, datas ? 0x102030u : 0x405060u);
        // the frame itself still paints with its own scheme
        ASSERT_TRUE(skin.SchemeColour(0, frame, 0, 0, &colour));
        EXPECT_EQ(colour, 0x405060u);
    }
    skin.Settings().nSkin = 0;
}

// What lies in a menu entry (its mark row and caption) continues the entry's
// face: normal or hot as the entry is, not the pop-up's background.
TEST_F(SkinnedControls, TheChildrenOfAMenuEntryTakeTheEntrysNormalOrHotFace) {
    CVQSkin& skin = widger->Painting().Skin();
    skin.Settings().nSkin = 1;
    CVQDraw popup;
    const struct {
        int32_t element;
        COLORREF colour;
    } pairs[] = {{0, 0x111111}, {CVQSkin::kMenu, 0x222222}, {CVQSkin::kMenuHot, 0x333333}};
    for (const auto& p : pairs)
        popup.m_Words[1 + 2 * p.element] = popup.m_Words[2 + 2 * p.element] =
            static_cast<int32_t>(p.colour);
    skin.PopupScheme() = popup;
    const int32_t menu =
        Add(VQW_KIND_GRID, 0, kShowSurface, 0, u"", VQWF_TOP_LEVEL, {0, 0, 120, 60});
    const int32_t entry = Add(VQW_KIND_MENU_ENTRY, menu, kShowSurface, 0, u"", 0, {0, 0, 120, 20});
    const int32_t row = Add(VQW_KIND_GRID, entry, kShowSurface, 0, u"", 0, {0, 0, 120, 20});
    const int32_t caption =
        Add(VQW_KIND_LABEL, row, kShowSurface, 0, u"Rescale", 0, {20, 0, 100, 20});
    for (const bool hot : {false, true}) {
        SCOPED_TRACE(hot ? "hot" : "normal");
        skin.Settings().hHover = hot ? W(entry) : 0;
        for (const int32_t widget : {entry, row, caption}) {
            COLORREF colour = 0;
            ASSERT_TRUE(skin.SchemeColour(0, widget, 0, 0, &colour)) << widget;
            EXPECT_EQ(colour, hot ? 0x333333u : 0x222222u) << widget;
        }
    }
    COLORREF colour = 0;
    ASSERT_TRUE(skin.SchemeColour(0, menu, 0, 0, &colour));
    EXPECT_EQ(colour, 0x111111u);
    skin.Settings().hHover = 0;
    skin.Settings().nSkin = 0;
}

// What DrawSchemeBackground paints over a widget's own window (w x h), as
// one row of pixels at y.
std::vector<COLORREF> SchemeRow(CVQSkin& skin, HWND window, int32_t widget, int32_t w, int32_t h,
                                int32_t y) {
    HDC dc = ui::CreateCompatibleDC(0);
    const HBITMAP bitmap = ui::CreateCompatibleBitmap(dc, w, h);
    const HGDIOBJ old = ui::SelectObject(dc, bitmap);
    EXPECT_TRUE(skin.DrawSchemeBackground(window, dc, widget, 0, 0, 0, 0, nullptr, 0, nullptr, 0, 0))
        << widget;
    std::vector<COLORREF> row;
    for (int32_t x = 0; x < w; ++x) row.push_back(ui::GetPixel(dc, x, y) & 0xFFFFFF);
    ui::SelectObject(dc, old);
    ui::DeleteObject(bitmap);
    ui::DeleteDC(dc);
    return row;
}

// A pop-up whose scheme lacks the element ends the walk only for a label
// (with the main scheme); anything else goes on up and takes the scheme of
// the widget the pop-up lies in.
TEST_F(SkinnedControls, APopUpWithoutTheElementHandsTheWalkOnUp) {
    CVQSkin& skin = widger->Painting().Skin();
    skin.Settings().nSkin = 1;
    CVQDraw main, outer, popup;
    main.m_Words[1] = main.m_Words[2] = 0x102030;
    outer.m_Words[1] = outer.m_Words[2] = 0x405060;
    popup.m_Words[1] = popup.m_Words[2] = 0x708090;
    skin.MainScheme() = main;
    const int32_t panel = Add(VQW_KIND_GRID, 0, kShowSurface, 0, u"", 0, {0, 0, 200, 100});
    widger->Wid(panel).m_nScheme = widger->Table().NextSchemeNumber();
    widger->Table().SetScheme(widger->Wid(panel).m_nScheme, outer);
    const int32_t menu =
        Add(VQW_KIND_GRID, panel, kShowSurface, 0, u"", VQWF_TOP_LEVEL, {0, 0, 120, 60});
    const int32_t button = Add(VQW_KIND_BUTTON, menu, kShowSurface, 0, u"", 0, {0, 0, 60, 20});
    const int32_t label = Add(VQW_KIND_LABEL, menu, kShowSurface, 0, u"Gain", 0, {0, 30, 60, 50});
    const struct {
        bool popupScheme;
        int32_t widget;
        COLORREF colour;
    } cases[] = {{false, button, 0x405060},
                 {false, label, 0x102030},
                 {true, button, 0x708090},
                 {true, label, 0x708090}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << (c.popupScheme ? "pop-up scheme " : "none ") << c.widget);
        skin.PopupScheme() = c.popupScheme ? popup : CVQDraw{};
        COLORREF colour = 0;
        ASSERT_TRUE(skin.SchemeColour(0, c.widget, 0, 0, &colour));
        EXPECT_EQ(colour, c.colour);
        const auto row = SchemeRow(skin, W(c.widget), c.widget, 60, 20, 10);
        EXPECT_EQ(row[30], c.colour);
    }
    skin.PopupScheme() = CVQDraw{};
    skin.MainScheme() = CVQDraw{};
    skin.Settings().nSkin = 0;
}

// A scheme's gradient spans the widget where the scheme was found: two
// buttons side by side on a panel, or in a pop-up that takes the pop-up
// scheme, show one gradient without a seam between them.
TEST_F(SkinnedControls, AGradientRunsOnBehindNeighbouringButtons) {
    CVQSkin& skin = widger->Painting().Skin();
    skin.Settings().nSkin = 1;
    CVQDraw gradient;  // element 0: red to blue, left to right
    gradient.m_Words[1] = 0x0000FF;
    gradient.m_Words[2] = 0xFF0000;
    skin.PopupScheme() = gradient;
    for (const bool popup : {false, true}) {
        SCOPED_TRACE(popup ? "pop-up scheme" : "panel's own scheme");
        const int32_t panel = Add(VQW_KIND_GRID, 0, kShowSurface, 0, u"",
                                  popup ? VQWF_TOP_LEVEL : 0, {0, 0, 200, 40});
        if (!popup) {
            widger->Wid(panel).m_nScheme = widger->Table().NextSchemeNumber();
            widger->Table().SetScheme(widger->Wid(panel).m_nScheme, gradient);
        }
        const int32_t left = Add(VQW_KIND_BUTTON, panel, kShowSurface, 0, u"", 0, {0, 0, 100, 20});
        const int32_t right =
            Add(VQW_KIND_BUTTON, panel, kShowSurface, 0, u"", 0, {100, 0, 200, 20});
        const auto a = SchemeRow(skin, W(left), left, 100, 20, 10);
        const auto b = SchemeRow(skin, W(right), right, 100, 20, 10);
        EXPECT_TRUE(Near(a.front(), 0x0000FF, 8)) << std::hex << a.front();
        EXPECT_TRUE(Near(a.back(), b.front(), 8)) << std::hex << a.back() << " " << b.front();
        EXPECT_TRUE(Near(b.back(), 0xFF0000, 8)) << std::hex << b.back();
        EXPECT_TRUE(widger->Wid(left).m_nState & 0x800000) << "a gradient face";
    }
    skin.PopupScheme() = CVQDraw{};
    skin.Settings().nSkin = 0;
}

// A button on a titled frame's title band takes the band's element, the same
// button lower in the frame the background; a flat pair marks no gradient face.
TEST_F(SkinnedControls, AButtonOnTheTitleBandTakesTheBandsElement) {
    CVQSkin& skin = widger->Painting().Skin();
    skin.Settings().nSkin = 1;
    skin.Settings().nTitleHeight = 20;
    CVQDraw own;
    own.m_Words[1] = own.m_Words[2] = 0x102030;      // element 0, flat
    own.m_Words[1 + 2 * 2] = own.m_Words[2 + 2 * 2] = 0x405060;  // element 2, flat
    const int32_t frame = Add(VQW_KIND_FRAME, 0, kShowSurface, 0, u"Stage", 0, {0, 0, 200, 100});
    widger->Wid(frame).m_nScheme = widger->Table().NextSchemeNumber();
    widger->Table().SetScheme(widger->Wid(frame).m_nScheme, own);
    const struct {
        RECT place;
        COLORREF colour;
    } cases[] = {{{10, 2, 90, 18}, 0x405060}, {{10, 50, 90, 66}, 0x102030}};
    for (const auto& c : cases) {
        const int32_t button = Add(VQW_KIND_BUTTON, frame, kShowSurface, 0, u"", 0, c.place);
        const auto row = SchemeRow(skin, W(button), button, 80, 16, 8);
        EXPECT_EQ(row[40], c.colour) << c.place.top;
        EXPECT_FALSE(widger->Wid(button).m_nState & 0x800000) << "flat: no gradient face";
    }
    // A frame lying wholly in its own title band (a folded one) paints the
    // band; a taller one its background.
    const int32_t folded = Add(VQW_KIND_FRAME, 0, kShowSurface, 0, u"Folded", 0, {0, 120, 200, 142});
    widger->Wid(folded).m_nScheme = widger->Wid(frame).m_nScheme;
    const struct {
        int32_t frame;
        COLORREF colour;
    } frames[] = {{frame, 0x102030}, {folded, 0x405060}};
    for (const auto& f : frames)
        EXPECT_EQ(SchemeRow(skin, W(f.frame), f.frame, 80, 16, 8)[40], f.colour) << f.frame;
    skin.Settings().nSkin = 0;
}

TEST_F(SkinnedControls, TabItemsArePaintedByTheTabItemRoutineWithSkinnedTabs) {
    const int32_t tab = Tabs({0, 0, 300, 40});
    const Capture plain = Grab(W(tab));
    // Without skinned tabs the strip beside the items shows the panel behind.
    const RECT last = ItemRect(tab, 2);
    ASSERT_GT(last.right, 0);
    ASSERT_LT(last.right, 290);
    EXPECT_TRUE(Near(plain.at(296, 3), widger->Painting().GetBackColor(W(tab))));

    CVQDraw scheme;
    scheme.m_Words[1 + 2 * CVQSkin::kTab] = scheme.m_Words[2 + 2 * CVQSkin::kTab] = 0xC0C0C0;
    scheme.m_Words[1 + 2 * CVQSkin::kTabSelected] = 0x20A0FF;
    scheme.m_Words[2 + 2 * CVQSkin::kTabSelected] = 0x20A0FF;
    widger->Build().SetSchemes(scheme, CVQDraw{});
    widger->Build().SetSkin(1, VQSKIN_OWNER_TABS | VQSKIN_FLAT);
    const Capture skinned = Grab(W(tab));
    const RECT selected = ItemRect(tab, 1), other = ItemRect(tab, 0);
    const int32_t y = selected.top + 3;
    EXPECT_TRUE(Near(skinned.at(selected.left + 4, y), 0x20A0FF))
        << std::hex << skinned.at(selected.left + 4, y);
    EXPECT_TRUE(Near(skinned.at(other.left + 4, y), 0xC0C0C0))
        << std::hex << skinned.at(other.left + 4, y);
    // The item text is drawn, dark, in the middle of its item.
    int32_t dark = 0;
    for (int32_t x = selected.left; x < selected.right; ++x)
        for (int32_t yy = selected.top; yy < selected.bottom; ++yy)
            if ((skinned.at(x, yy) & 0xFF) < 0x60 && ((skinned.at(x, yy) >> 8) & 0xFF) < 0x60)
                ++dark;
    EXPECT_GT(dark, 5);
}

TEST_F(SkinnedControls, FixedWidthTabsTakeTheWidthTheyAreGiven) {
    const int32_t tab = Tabs({0, 0, 300, 40});
    const int32_t natural = ItemRect(tab, 1).right - ItemRect(tab, 1).left;
    ui::SendMessageW(W(tab), TCM_SETITEMSIZE, 0, MAKELPARAM(97, 0));
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(ItemRect(tab, i).right - ItemRect(tab, i).left, 97) << i;
    ui::SendMessageW(W(tab), TCM_SETITEMSIZE, 0, MAKELPARAM(0, 0));
    EXPECT_EQ(ItemRect(tab, 1).right - ItemRect(tab, 1).left, natural);
}

// A press on a skinned bar scrolls, the held arrow repeats once per pass, and a
// release anywhere ends it; the pressed arrow shows its pressed picture.
TEST_F(SkinnedControls, SkinnedScrollBarsPaintScrollAndStopRepeatingOnRelease) {
    widger->Build().SetSkin(1, VQSKIN_SCROLL_BARS);
    const int32_t panel = Panel();
    const int32_t s = ui::GetSystemMetrics(SM_CXHSCROLL);
    CVQScrollBars& bars = widger->Painting().ScrollBars();
    const Capture before = Grab(W(panel));
    // The bars are drawn from the skin pictures, not left in the panel's colour.
    const RECT vertical{200 - s, 0, 200, 150 - s}, horizontal{0, 150 - s, 200 - s, 150};
    int32_t drawn = 0;
    for (int32_t y = vertical.top; y < vertical.bottom; ++y)
        if (!Near(before.at(200 - s / 2, y), 0xFF9664, 4)) ++drawn;
    EXPECT_GT(drawn, (vertical.bottom - vertical.top) / 2);

    // The down arrow: the lowest s pixels of the panel's right edge.
    Press(W(panel), WM_LBUTTONDOWN, {200 - s / 2, 150 - 2});
    EXPECT_EQ(bars.PressedPart(), CVQScrollBars::kSecondArrow);
    EXPECT_EQ(bars.GetScrollPos(W(panel), SB_VERT), 41);
    const Capture held = Grab(W(panel));
    const RECT arrow{200 - s, 150 - 2 * s - 10, 200, 150 - s};
    EXPECT_GT(Differing(before, held, arrow), 5) << "the pressed arrow picture";
    EXPECT_EQ(Differing(before, held, horizontal), 0) << "the other bar is not pressed";
    bars.RepeatScroll();
    EXPECT_EQ(bars.GetScrollPos(W(panel), SB_VERT), 42);
    // Released over another window: nothing repeats any more.
    Press(W(0), WM_LBUTTONUP, {5, 5});
    EXPECT_EQ(bars.PressedPart(), -1);
    bars.RepeatScroll();
    EXPECT_EQ(bars.GetScrollPos(W(panel), SB_VERT), 42);

    // A horizontal page press shows the pressed track like the vertical one.
    Press(W(panel), WM_LBUTTONDOWN, {200 - s - 20, 150 - s / 2});
    EXPECT_EQ(bars.PressedPart(), CVQScrollBars::kPageAfter);
    EXPECT_EQ(bars.BarMessage(), static_cast<UINT>(WM_HSCROLL));
    const Capture paging = Grab(W(panel));
    EXPECT_GT(Differing(held, paging, {s + 2, 150 - s, 200 - 2 * s - 12, 150}), 5);
    Press(W(panel), WM_LBUTTONUP, {200 - s - 20, 150 - s / 2});
}

// The bars a panel shows leave the layout margin (1 unless the outlook says
// otherwise) beside the content: content as tall as the panel needs a bar.
TEST_F(SkinnedControls, SkinnedBarsCountTheLayoutMarginBesideTheContent) {
    widger->Build().SetSkin(1, VQSKIN_SCROLL_BARS);
    const int32_t panel = Panel();
    const int32_t content = widger->Wid(panel).m_nFirstChild;
    widger->Wid(content).m_nWidth = 100;
    const CVQScrollBars& bars = widger->Painting().ScrollBars();
    widger->Wid(content).m_nHeight = 149;
    EXPECT_EQ(bars.VisibleBars(panel).cx, 0);
    widger->Wid(content).m_nHeight = 150;
    EXPECT_EQ(bars.VisibleBars(panel).cx, ui::GetSystemMetrics(SM_CXHSCROLL));
    EXPECT_EQ(bars.VisibleBars(panel).cy, 0);
}

TEST_F(SkinnedControls, CombosSpinnersAndSlidersAreDrawnFromTheSkinPictures) {
    const int32_t combo =
        Add(VQW_KIND_COMBO, 0, u"combobox", CBS_DROPDOWNLIST, u"", 0, {0, 0, 140, 24});
    const int32_t spinner =
        Add(VQW_KIND_SPINNER, 0, u"msctls_updown32", 0, u"", 0, {0, 30, 24, 52});
    const int32_t slider =
        Add(VQW_KIND_SLIDER, 0, u"msctls_trackbar32", TBS_NOTICKS, u"", 0, {0, 60, 160, 84});
    const Capture plainCombo = Grab(W(combo)), plainSpinner = Grab(W(spinner)),
                  plainSlider = Grab(W(slider));
    widger->Build().SetSkin(1, kSkinAll);
    for (int32_t i : {combo, spinner, slider})
        widger->Painting().SubclassSkinned(W(i), widger->Wid(i).m_nKind);
    const Capture skinCombo = Grab(W(combo)), skinSpinner = Grab(W(spinner)),
                  skinSlider = Grab(W(slider));
    const int32_t strip = ui::GetSystemMetrics(SM_CYHSCROLL) + 2;
    EXPECT_GT(Differing(plainCombo, skinCombo, {140 - strip, 0, 140, 24}), 10) << "arrow area";
    EXPECT_EQ(Differing(plainCombo, skinCombo, {2, 4, 60, 20}), 0) << "the rest stays standard";
    EXPECT_GT(Differing(plainSpinner, skinSpinner, {0, 0, 24, 22}), 10);
    EXPECT_GT(Differing(plainSlider, skinSlider, {0, 0, 160, 24}), 10);
    // The upper half of a held spinner shows its pressed picture.
    Press(W(spinner), WM_LBUTTONDOWN, {12, 4});
    const Capture up = Grab(W(spinner));
    Press(W(spinner), WM_LBUTTONUP, {12, 4});
    widger->Input().SetLastCursor({-100, -100});
    const Capture rest = Grab(W(spinner));
    EXPECT_GT(Differing(up, rest, {0, 0, 24, 22}), 3);
}

// Under a scheme the combo box's arrow area continues the gradient of the
// panel the box lies on, at the place it lies; the rest of the box stays as
// the control paints it.
TEST_F(SkinnedControls, AComboArrowAreaContinuesThePanelGradientAndLeavesTheRest) {
    CVQSkin& skin = widger->Painting().Skin();
    CVQDraw gradient;  // element 0: red to blue, left to right
    gradient.m_Words[1] = 0x0000FF;
    gradient.m_Words[2] = 0xFF0000;
    const int32_t panel = Add(VQW_KIND_GRID, 0, kShowSurface, 0, u"", 0, {0, 0, 140, 24});
    widger->Wid(panel).m_nScheme = widger->Table().NextSchemeNumber();
    widger->Table().SetScheme(widger->Wid(panel).m_nScheme, gradient);
    const int32_t combo =
        Add(VQW_KIND_COMBO, panel, u"combobox", CBS_DROPDOWNLIST, u"", 0, {0, 0, 140, 24});
    const Capture plain = Grab(W(combo));
    widger->Build().SetSkin(1, 0x4000);
    skin.Settings().nSkin = 1;
    widger->Painting().SubclassSkinned(W(combo), VQW_KIND_COMBO);
    ui::InvalidateRect(W(combo), nullptr, 0);
    const Capture skinned = Grab(W(combo));
    EXPECT_EQ(Differing(plain, skinned, {2, 4, 60, 20}), 0) << "the rest stays standard";
    const int32_t strip = ui::GetSystemMetrics(SM_CYHSCROLL) + 2;
    for (const int32_t x : {140 - strip + 1, 138}) {
        const int32_t blue = 255 * x / 140;
        const COLORREF expected =
            static_cast<COLORREF>((blue << 16) | (255 - blue));
        EXPECT_TRUE(Near(skinned.at(x, 1), expected)) << x << ": " << std::hex << skinned.at(x, 1);
    }
    // Disabled, its arrow area (element 21) is grey to grey.
    gradient.m_Words[1 + 2 * 21] = 0x00FF00;
    gradient.m_Words[2 + 2 * 21] = 0x00FFFF;
    widger->Table().SetScheme(widger->Wid(panel).m_nScheme, gradient);
    ui::EnableWindow(W(combo), 0);
    ui::InvalidateRect(W(combo), nullptr, 0);
    const Capture disabled = Grab(W(combo));
    EXPECT_TRUE(Near(disabled.at(140 - strip + 2, 12), 0xB4B4B4))
        << std::hex << disabled.at(140 - strip + 2, 12);
    widger->Build().SetSkin(0, 0);
    skin.Settings().nSkin = 0;
}

// A row whose first child is an image flagged 0x10007 lends its picture as the
// background of what is painted inside it.
TEST_F(SkinnedControls, AnImageRowLendsItsPictureAsBackground) {
    const int32_t row = Add(VQW_KIND_GRID, 0, kShowSurface, 0, u"", 0, {0, 0, 60, 40});
    const int32_t image =
        Add(VQW_KIND_IMAGE, row, u"button", BS_OWNERDRAW | BS_BITMAP, u"", 0x10007, {0, 0, 20, 20});
    const int32_t label = Add(VQW_KIND_LABEL, row, kShowSurface, 0, u"", 0, {30, 10, 60, 30});
    HDC dc = ui::CreateCompatibleDC(0);
    HBITMAP red = ui::CreateCompatibleBitmap(dc, 8, 8);
    HGDIOBJ old = ui::SelectObject(dc, red);
    const RECT all{0, 0, 8, 8};
    HBRUSH brush = ui::CreateSolidBrush(0x0000FF);
    ui::FillRect(dc, &all, brush);
    ui::DeleteObject(brush);
    ui::SelectObject(dc, old);
    ui::SendMessageW(W(image), BM_SETIMAGE, IMAGE_BITMAP, static_cast<LPARAM>(red));
    HBITMAP target = ui::CreateCompatibleBitmap(dc, 30, 20);
    old = ui::SelectObject(dc, target);
    widger->Painting().Skin().DrawRowPicture(W(label), dc, label);
    EXPECT_TRUE(Near(ui::GetPixel(dc, 10, 10) & 0xFFFFFF, 0x0000FF));
    ui::SelectObject(dc, old);
    widger->Wid(image).m_nFlags = 0x7;  // not every flag: no picture
    old = ui::SelectObject(dc, target);
    const RECT clear{0, 0, 30, 20};
    brush = ui::CreateSolidBrush(0xFFFFFF);
    ui::FillRect(dc, &clear, brush);
    ui::DeleteObject(brush);
    widger->Painting().Skin().DrawRowPicture(W(label), dc, label);
    EXPECT_EQ(ui::GetPixel(dc, 10, 10) & 0xFFFFFF, 0xFFFFFFu);
    ui::SelectObject(dc, old);
    ui::DeleteObject(target);
    ui::DeleteObject(red);
    ui::DeleteDC(dc);
}

// All of them in their states on one sheet, compared with the stored reference.
TEST_F(SkinnedControls, TheSheetMatchesItsReference) {
    const int32_t tab = Tabs({0, 0, 260, 30});
    const int32_t combo =
        Add(VQW_KIND_COMBO, 0, u"combobox", CBS_DROPDOWNLIST, u"", 0, {0, 40, 140, 64});
    const int32_t spinner =
        Add(VQW_KIND_SPINNER, 0, u"msctls_updown32", 0, u"", 0, {150, 40, 174, 62});
    const int32_t slider =
        Add(VQW_KIND_SLIDER, 0, u"msctls_trackbar32", TBS_NOTICKS, u"", 0, {0, 70, 160, 94});
    CVQDraw scheme;
    const int32_t pairs[][3] = {{CVQSkin::kTab, 0xF0E8E0, 0xD8C8B0},
                                {CVQSkin::kTabSelected, 0xFFE0C0, 0xC09060},
                                {21, 0xF5F0E8, 0xC8B8A0},
                                {22, 0xFFD8A0, 0xE0A060}};
    for (const auto& p : pairs) {
        scheme.m_Words[1 + 2 * p[0]] = p[1];
        scheme.m_Words[2 + 2 * p[0]] = p[2];
    }
    scheme.m_Words[0] = (1 << CVQSkin::kTab) | (1 << CVQSkin::kTabSelected) | (1 << 21) | (1 << 22);
    widger->Build().SetSchemes(scheme, CVQDraw{});
    std::vector<Capture> tiles;
    tiles.push_back(Grab(W(tab)));
    tiles.push_back(Grab(W(combo)));
    tiles.push_back(Grab(W(spinner)));
    tiles.push_back(Grab(W(slider)));
    widger->Build().SetSkin(1, kSkinAll | VQSKIN_ROUNDED);
    for (int32_t i : {combo, spinner, slider})
        widger->Painting().SubclassSkinned(W(i), widger->Wid(i).m_nKind);
    const int32_t panel = Panel();
    tiles.push_back(Grab(W(tab)));
    tiles.push_back(Grab(W(combo)));
    tiles.push_back(Grab(W(spinner)));
    tiles.push_back(Grab(W(slider)));
    tiles.push_back(Grab(W(panel)));
    const int32_t s = ui::GetSystemMetrics(SM_CXHSCROLL);
    Press(W(panel), WM_LBUTTONDOWN, {200 - s / 2, 150 - 2});
    tiles.push_back(Grab(W(panel)));
    Press(W(panel), WM_LBUTTONUP, {200 - s / 2, 150 - 2});

    // One tile of 270 x 160 per capture, four to a row.
    constexpr int32_t kTileW = 270, kTileH = 160, kPerRow = 4;
    const int32_t rows = (static_cast<int32_t>(tiles.size()) + kPerRow - 1) / kPerRow;
    const int32_t width = kPerRow * kTileW, height = rows * kTileH;
    HDC dc = ui::CreateCompatibleDC(0);
    HBITMAP sheet = ui::CreateCompatibleBitmap(dc, width, height);
    HGDIOBJ old = ui::SelectObject(dc, sheet);
    const RECT all{0, 0, width, height};
    HBRUSH panelBrush = ui::CreateSolidBrush(VQC_PANEL);
    ui::FillRect(dc, &all, panelBrush);
    ui::DeleteObject(panelBrush);
    for (size_t t = 0; t < tiles.size(); ++t) {
        const int32_t ox = static_cast<int32_t>(t % kPerRow) * kTileW + 5;
        const int32_t oy = static_cast<int32_t>(t / kPerRow) * kTileH + 5;
        for (int32_t y = 0; y < std::min(tiles[t].height, kTileH - 10); ++y)
            for (int32_t x = 0; x < std::min(tiles[t].width, kTileW - 10); ++x)
                ui::SetPixel(dc, ox + x, oy + y, tiles[t].at(x, y));
    }
    const char* stage = std::getenv("KESTROLA_STAGE_DIR");
    const std::string folder = stage && *stage ? stage : ".";
    EXPECT_TRUE(ui::SaveBitmapFile(sheet, folder + "/skinned_controls.png"));
    const std::string reference =
        std::string(KESTROLA_TEST_DATA_DIR) + "/look/skinned_controls.png";
    const char* update = std::getenv("KESTROLA_UPDATE_REFERENCES");
    if (update && *update == '1') {
        ASSERT_TRUE(ui::SaveBitmapFile(sheet, reference));
    }
    const HBITMAP expected = ui::LoadBitmapFile(reference);
    ASSERT_NE(expected, 0u) << reference;
    HDC ref = ui::CreateCompatibleDC(0);
    HGDIOBJ oldRef = ui::SelectObject(ref, expected);
    for (size_t t = 0; t < tiles.size(); ++t) {
        const int32_t ox = static_cast<int32_t>(t % kPerRow) * kTileW;
        const int32_t oy = static_cast<int32_t>(t / kPerRow) * kTileH;
        int32_t differing = 0;
        for (int32_t y = 0; y < kTileH; ++y)
            for (int32_t x = 0; x < kTileW; ++x)
                if (!Near(ui::GetPixel(dc, ox + x, oy + y) & 0xFFFFFF,
                          ui::GetPixel(ref, ox + x, oy + y) & 0xFFFFFF))
                    ++differing;
        EXPECT_LE(differing, kTileTolerance * kTileW * kTileH) << "tile " << t;
    }
    ui::SelectObject(ref, oldRef);
    ui::DeleteDC(ref);
    ui::DeleteObject(expected);
    ui::SelectObject(dc, old);
    ui::DeleteDC(dc);
    ui::DeleteObject(sheet);
}

}  // namespace
