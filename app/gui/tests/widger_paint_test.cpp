#include <vector>

#include "app/gui/tests/widger_show_support.h"
#include "app/gui/widger/show/owner_draw.h"
#include "app/gui/widger/show/skin.h"
#include "platform/ui/window.h"

namespace ui = kestrola::ui;

namespace {

class WidgetPaint : public ShowFixture {
protected:
    // What the window looks like now.
    COLORREF Pixel(int32_t index, int32_t x, int32_t y) {
        ui::FlushWindowEvents();
        const HBITMAP shot = ui::CaptureWindow(widger->Wid(index).m_hWnd);
        const COLORREF colour = PixelOf(shot, x, y);
        ui::DeleteObject(shot);
        return colour;
    }
    int32_t Label(int32_t parent, RECT place = {10, 40, 90, 64}) {
        return Add(VQW_KIND_LABEL, parent, u"button", BS_OWNERDRAW, u"Gain", 0, place);
    }
    // The text colour OnCtlColor chose and the colour of its brush.
    std::pair<COLORREF, COLORREF> CtlColours(int32_t index) {
        HDC dc = ui::CreateCompatibleDC(0);
        const HBRUSH brush = widger->OnCtlColor(widger->Wid(index).m_hWnd, dc);
        const COLORREF text = ui::SetTextColor(dc, 0);
        ui::DeleteDC(dc);
        return {text, brush ? BrushColour(brush) : CLR_INVALID};
    }
};

TEST_F(WidgetPaint, LabelsInsideAFrameSitOnTheFrameColourAndOutsideOnThePanel) {
    const int32_t frame = Add(VQW_KIND_FRAME, 0, kShowSurface, 0, u"Detector", 0, {5, 5, 255, 155});
    const int32_t inside = Label(frame);
    const int32_t grid = Add(VQW_KIND_GRID, frame, kShowSurface, 0, u"", 0, {10, 80, 110, 120});
    const int32_t outside = Label(0, {10, 200, 90, 224});
    EXPECT_TRUE(widger->IsInFrame(widger->Wid(inside).m_hWnd));
    EXPECT_FALSE(widger->IsInFrame(widger->Wid(outside).m_hWnd));
    EXPECT_EQ(Pixel(inside, 1, 1), VQC_FRAME);
    EXPECT_EQ(Pixel(grid, 1, 1), VQC_FRAME);
    EXPECT_EQ(Pixel(outside, 1, 1), VQC_PANEL);
    EXPECT_EQ(Pixel(0, 300, 300), VQC_PANEL);
    // a compact frame is no frame for its children
    widger->Wid(frame).m_nFlags |= VQWF_COMPACT;
    EXPECT_FALSE(widger->IsInFrame(widger->Wid(inside).m_hWnd));
}

TEST_F(WidgetPaint, AFrameIsPaintedWithItsTitleBandAndRecordsTheTitleExtent) {
    const int32_t frame = Add(VQW_KIND_FRAME, 0, kShowSurface, 0, u"Detector", 0, {5, 5, 255, 155});
    EXPECT_EQ(Pixel(frame, 100, 100), VQC_FRAME);
    EXPECT_EQ(Pixel(frame, 3, 3), VQC_TITLE_BAND);
    EXPECT_EQ(Pixel(frame, 0, 100), VQC_EDGE);
    const int32_t extent = widger->Wid(frame).m_nTitleExtent;
    const int32_t x = extent >> 16;
    EXPECT_GE(x, 7);
    EXPECT_GT((extent & 0xFFFF) - x, 20);  // the width of "Detector"
}

// A frame's title is underlined while the frame is hot, unless an observer
// of operation event 25 answers below 0 for the frame's name.
TEST_F(WidgetPaint, AHotFramesTitleIsUnderlinedUnlessAnObserverRefuses) {
    const int32_t frame = Add(VQW_KIND_FRAME, 0, kShowSurface, 0, u"Detector", 0, {5, 5, 255, 155});
    widger->Wid(frame).m_nNameKey = 4711;
    // The title band as painted now.
    auto title = [&] {
        ui::InvalidateRect(widger->Wid(frame).m_hWnd, nullptr, 1);
        ui::FlushWindowEvents();
        const HBITMAP shot = ui::CaptureWindow(widger->Wid(frame).m_hWnd);
        std::vector<COLORREF> band;
        for (int32_t y = 0; y < 24; ++y)
            for (int32_t x = 0; x < 120; ++x) band.push_back(PixelOf(shot, x, y));
        ui::DeleteObject(shot);
        return band;
    };
    widger->SetupFonts(2, Context(0));  // the interface fonts, the underlined ones among them
    int32_t answer = 0, asked = 0, askedKey = 0;
    root->Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked, {});
    root->Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked,
                           [&](VQGeneralCall& c, int32_t&) {
                               if (c.i1 == 25 && c.p1) {
                                   ++asked;
                                   askedKey = c.i2;
                                   EXPECT_EQ(*static_cast<int32_t*>(c.p1), 0);
                                   *static_cast<int32_t*>(c.p1) = answer;
                               }
                               return true;
                           });
    const std::vector<COLORREF> plain = title();
    EXPECT_EQ(asked, 0);  // a frame that is not hot asks nobody
    widger->Input().SetHotWindow(widger->Wid(frame).m_hWnd);
    const std::vector<COLORREF> hot = title();
    EXPECT_GT(asked, 0);
    EXPECT_EQ(askedKey, 4711);
    EXPECT_NE(hot, plain);
    answer = -1;
    EXPECT_EQ(title(), plain);
    answer = 0;
    EXPECT_EQ(title(), hot);
    root->Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked, {});
}

TEST_F(WidgetPaint, AnOwnColourOfAContainerReachesItsChildren) {
    const int32_t grid = Add(VQW_KIND_GRID, 0, kShowSurface, 0, u"", 0, {5, 5, 200, 100});
    widger->Wid(grid).m_nBackColour = 0x00C000;
    const int32_t label = Label(grid);
    EXPECT_EQ(Pixel(label, 1, 1), 0x00C000u);
    EXPECT_EQ(widger->GetBackColor(widger->Wid(label).m_hWnd), 0x00C000u);
    EXPECT_EQ(CtlColours(label).second, 0x00C000u);
}

TEST_F(WidgetPaint, ColourMessagesGiveTheLabelColourOrTheWidgetsOwn) {
    const int32_t frame = Add(VQW_KIND_FRAME, 0, kShowSurface, 0, u"", 0, {5, 5, 255, 155});
    const int32_t inside = Add(VQW_KIND_LABEL, frame, u"static");
    const int32_t outside = Add(VQW_KIND_LABEL, 0, u"static");
    const int32_t coloured = Add(VQW_KIND_LABEL, 0, u"static");
    widger->Wid(coloured).m_nTextColour = 0x0000FF;
    const int32_t boxed = Add(VQW_KIND_BOX, 0);
    const int32_t inBox = Add(VQW_KIND_LABEL, boxed, u"static");
    EXPECT_EQ(CtlColours(inside), std::make_pair(VQC_LABEL, VQC_FRAME));
    EXPECT_EQ(CtlColours(outside), std::make_pair(VQC_LABEL, VQC_PANEL));
    EXPECT_EQ(CtlColours(coloured), std::make_pair(COLORREF{0x0000FF}, VQC_PANEL));
    EXPECT_EQ(CtlColours(inBox).second, VQC_WHITE);
    HDC dc = ui::CreateCompatibleDC(0);
    EXPECT_EQ(widger->OnCtlColor(widger->Wid(0).m_hWnd + 999, dc), 0u);  // no widget window
    ui::DeleteDC(dc);
}

// Under a skin whose scheme gives static texts a colour, the colour messages
// of labels and check boxes answer with it; edit fields keep their own rule.
TEST_F(WidgetPaint, ColourMessagesTakeTheSkinsStaticTextColour) {
    const int32_t label = Add(VQW_KIND_LABEL, 0, u"static");
    const int32_t check = Add(VQW_KIND_CHECK, 0, u"button", BS_AUTOCHECKBOX);
    const int32_t edit = Add(VQW_KIND_EDIT, 0, u"edit");
    const int32_t own = Add(VQW_KIND_LABEL, 0, u"static");
    widger->Wid(own).m_nBackColour = 0x00C000;  // a colour of its own: no scheme
    CVQSkin& skin = widger->Painting().Skin();
    CVQDraw main;
    main.m_Words[1 + 2 * 7] = 0x2040A0;
    main.m_Words[2 + 2 * 7] = 0x102030;
    skin.MainScheme() = main;
    skin.Settings().nSkin = 1;
    widger->Build().SetSkin(1, 0);
    EXPECT_EQ(CtlColours(label).first, 0x2040A0u);
    EXPECT_EQ(CtlColours(check).first, 0x2040A0u);
    EXPECT_EQ(CtlColours(edit).first, VQC_EDIT_TEXT);
    EXPECT_EQ(CtlColours(own).first, VQC_LABEL);
    skin.Settings().nSkin = 0;
    widger->Build().SetSkin(0, 0);
    EXPECT_EQ(CtlColours(label).first, VQC_LABEL);
}

// Over a background the skin paints, texts, check boxes and radio buttons let
// it show through (the hollow brush); an edit field, a control on the main
// window (never scheme-painted) and one under a colour of its own keep a fill.
TEST_F(WidgetPaint, TextsOverABackgroundTheSkinPaintsAreSeeThrough) {
    const int32_t frame = Add(VQW_KIND_FRAME, 0, kShowSurface, 0, u"", 0, {5, 5, 255, 155});
    const int32_t grid = Add(VQW_KIND_GRID, frame, kShowSurface, 0, u"", 0, {10, 80, 110, 120});
    const int32_t seeThrough[] = {Add(VQW_KIND_LABEL, frame, u"static"),
                                  Add(VQW_KIND_SMALL_LABEL, grid, u"static"),
                                  Add(VQW_KIND_CHECK, frame, u"button", BS_AUTOCHECKBOX),
                                  Add(VQW_KIND_RADIO, frame, u"button", BS_AUTORADIOBUTTON)};
    const int32_t edit = Add(VQW_KIND_EDIT, frame, u"edit");
    const int32_t outside = Add(VQW_KIND_LABEL, 0, u"static");
    const HBRUSH hollow = static_cast<HBRUSH>(ui::GetStockObject(HOLLOW_BRUSH));
    auto brush = [&](int32_t index) {
        HDC dc = ui::CreateCompatibleDC(0);
        const HBRUSH answer = widger->OnCtlColor(widger->Wid(index).m_hWnd, dc);
        ui::DeleteDC(dc);
        return answer;
    };
    for (int32_t index : seeThrough) EXPECT_NE(brush(index), hollow) << "no skin, " << index;
    CVQSkin& skin = widger->Painting().Skin();
    CVQDraw main;
    main.m_Words[1] = 0xC0C0F0;  // the background element of the main scheme
    main.m_Words[2] = 0x8080C0;
    skin.MainScheme() = main;
    skin.Settings().nSkin = 1;
    widger->Build().SetSkin(1, 0);
    for (int32_t index : seeThrough) EXPECT_EQ(brush(index), hollow) << index;
    EXPECT_NE(brush(edit), hollow);
    EXPECT_NE(brush(outside), hollow);
    widger->Wid(frame).m_nBackColour = 0x00C000;
    EXPECT_EQ(BrushColour(brush(seeThrough[0])), 0x00C000u);
    skin.Settings().nSkin = 0;
    widger->Build().SetSkin(0, 0);
}

// Under a skin a plain widget window shows the scheme's background (the one
// its see-through texts rely on) instead of the flat panel colour.
TEST_F(WidgetPaint, UnderASkinAPlainWindowShowsTheSchemesBackground) {
    const int32_t grid = Add(VQW_KIND_GRID, 0, kShowSurface, 0, u"", 0, {10, 80, 110, 120});
    EXPECT_EQ(Pixel(grid, 5, 5), VQC_PANEL);
    CVQDraw main;
    main.m_Words[1] = main.m_Words[2] = 0x30C060;  // the background element, flat
    widger->Build().SetSchemes(main, CVQDraw{});
    widger->Build().SetSkin(1, 0);
    ui::InvalidateRect(widger->Wid(grid).m_hWnd, nullptr, 0);
    EXPECT_EQ(Pixel(grid, 5, 5), 0x30C060u);
    // a colour of its own still wins over the scheme
    widger->Wid(grid).m_nBackColour = 0x00C000;
    ui::InvalidateRect(widger->Wid(grid).m_hWnd, nullptr, 0);
    EXPECT_EQ(Pixel(grid, 5, 5), 0x00C000u);
    widger->Build().SetSkin(0, 0);
    widger->Build().SetSchemes(CVQDraw{}, CVQDraw{});
    widger->Painting().Skin().Settings().nSkin = 0;
}

// A failed parse shows in the text colour only; the field keeps its background.
TEST_F(WidgetPaint, AnEditFieldThatDidNotParseTurnsItsTextRed) {
    const int32_t edit = Add(VQW_KIND_EDIT, 0, u"edit");
    const HWND window = widger->Wid(edit).m_hWnd;
    EXPECT_EQ(widger->OnEditColor(window), VQC_EDIT_TEXT);
    const COLORREF backBefore = CtlColours(edit).second;
    widger->Wid(edit).m_nState |= VQWS_PARSE_ERROR;
    EXPECT_EQ(widger->OnEditColor(window), VQC_EDIT_ERROR);
    EXPECT_EQ(CtlColours(edit).second, backBefore);
    widger->Build().SetSkin(1, 0);
    EXPECT_EQ(CtlColours(edit).first, VQC_EDIT_ERROR);
    widger->Wid(edit).m_nTextColour = 0x123456;
    EXPECT_EQ(widger->OnEditColor(window), 0x123456u);
}

TEST_F(WidgetPaint, TheSixtyFifthBackgroundColourFallsBackToThePanelOrFrameBrush) {
    const int32_t frame = Add(VQW_KIND_FRAME, 0, kShowSurface, 0, u"", 0, {5, 5, 255, 155});
    std::vector<int32_t> labels;
    for (int32_t k = 0; k < 64; ++k) {
        labels.push_back(Add(VQW_KIND_LABEL, 0, u"static"));
        widger->Wid(labels.back()).m_nBackColour = 0x010101 * (k + 1);
    }
    const int32_t extraOutside = Add(VQW_KIND_LABEL, 0, u"static");
    const int32_t extraInside = Add(VQW_KIND_LABEL, frame, u"static");
    widger->Wid(extraOutside).m_nBackColour = 0x00ABCDEF;
    widger->Wid(extraInside).m_nBackColour = 0x00ABCDEF;
    for (int32_t k = 0; k < 64; ++k)
        ASSERT_EQ(CtlColours(labels[static_cast<size_t>(k)]).second,
                  static_cast<COLORREF>(0x010101 * (k + 1)));
    EXPECT_EQ(CtlColours(extraOutside).second, VQC_PANEL);
    EXPECT_EQ(CtlColours(extraInside).second, VQC_FRAME);
    EXPECT_EQ(CtlColours(labels[3]).second, 0x040404u);  // cached colours stay
}

// A white box and its children are white unless one of them has a colour;
// a framed label with a text colour of its own gets the white brush.
TEST_F(WidgetPaint, BoxesAndTheirChildrenAreWhiteUnlessEitherHasAColour) {
    struct Case {
        const char* name;
        int32_t boxColour, childColour;
        COLORREF box, child, brush;
    } cases[] = {
        {"plain", 0, 0, VQC_WHITE, VQC_WHITE, VQC_WHITE},
        {"coloured box", 0x00C000, 0, 0x00C000, 0x00C000, 0x00C000},
        {"coloured child", 0, 0x0000C0, VQC_WHITE, 0x0000C0, 0x0000C0},
    };
    int32_t y = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t box = Add(VQW_KIND_BOX, 0, kShowSurface, 0, u"", 0, {5, y, 205, y + 90});
        widger->Wid(box).m_nBackColour = c.boxColour;
        const int32_t grid = Add(VQW_KIND_GRID, box, kShowSurface, 0, u"", 0, {10, 10, 110, 40});
        widger->Wid(grid).m_nBackColour = c.childColour;
        const int32_t text = Add(VQW_KIND_LABEL, box, u"static", 0, u"Gain", 0, {10, 50, 90, 70});
        widger->Wid(text).m_nBackColour = c.childColour;
        EXPECT_EQ(Pixel(box, 150, 80), c.box);
        EXPECT_EQ(Pixel(grid, 50, 20), c.child);
        EXPECT_EQ(CtlColours(text).second, c.brush);
        y += 100;
    }
    const int32_t framed = Add(VQW_KIND_FRAMED_LABEL, 0, u"static", 0, u"12", 0, {250, 5, 330, 25});
    EXPECT_EQ(CtlColours(framed).second, VQC_PANEL);
    widger->Wid(framed).m_nTextColour = 0x0000FF;
    EXPECT_EQ(CtlColours(framed), std::make_pair(COLORREF{0x0000FF}, VQC_WHITE));
}

TEST_F(WidgetPaint, HotButtonsLightUpAndPopUpBoxesHaveTheirEdges) {
    const int32_t button =
        Add(VQW_KIND_BUTTON, 0, u"button", BS_OWNERDRAW, u"Run", 0, {10, 10, 90, 34});
    EXPECT_EQ(Pixel(button, 6, 6), VQC_WHITE);  // the face inside the push frame
    // Flat buttons have no push frame: their background lights up when hot.
    widger->Build().SetSkin(0, VQSKIN_FLAT);
    ui::InvalidateRect(widger->Wid(button).m_hWnd, nullptr, 0);
    EXPECT_EQ(Pixel(button, 1, 1), VQC_WHITE);
    widger->Input().SetHotWindow(widger->Wid(button).m_hWnd);
    ui::InvalidateRect(widger->Wid(button).m_hWnd, nullptr, 0);
    EXPECT_EQ(Pixel(button, 1, 1), VQC_HIGHLIGHT);
    EXPECT_EQ(Pixel(button, 6, 6), VQC_WHITE);
    widger->Build().SetSkin(0, 0);

    const int32_t embedded = Add(VQW_KIND_POPUP, 0, kShowSurface, 0, u"", 0, {100, 100, 200, 160});
    widger->Wid(embedded).m_nValueB = 256;
    ui::InvalidateRect(widger->Wid(embedded).m_hWnd, nullptr, 1);
    EXPECT_EQ(Pixel(embedded, 0, 30), VQC_FRAMED_BOX);
    EXPECT_EQ(Pixel(embedded, 50, 30), VQC_PANEL);

    const int32_t inset =
        Add(VQW_KIND_CONTEXT_POPUP, 0, kShowSurface, 0, u"", 0, {220, 100, 300, 160});
    EXPECT_EQ(Pixel(inset, 0, 0), 0x808080u);
    EXPECT_EQ(Pixel(inset, 40, 30), VQC_PANEL);
}

// A colour list bound to no node shows its first value without its top
// byte, or the chooser's grey when that value is 0.
TEST_F(WidgetPaint, AColourListWithoutANodeShowsItsFirstValueOrTheChooserGrey) {
    const int32_t list =
        Add(VQW_KIND_COLOUR_LIST, 0, u"combobox", CBS_DROPDOWNLIST, u"", 0, {0, 0, 140, 24});
    const HWND box = widger->Wid(list).m_hWnd;
    ui::SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"one"));
    HDC dc = ui::CreateCompatibleDC(0);
    const HBITMAP bitmap = ui::CreateCompatibleBitmap(dc, 60, 20);
    const HGDIOBJ old = ui::SelectObject(dc, bitmap);
    const struct {
        int32_t first;
        COLORREF shown;
    } cases[] = {{0, VQC_CHOOSER_DEFAULT}, {0x7F123456, 0x123456}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        widger->Wid(list).m_nValueA = c.first;
        DRAWITEMSTRUCT item;
        item.hDC = dc;
        item.hwndItem = box;
        item.rcItem = {0, 0, 60, 20};
        item.itemID = 0;
        item.itemData = 0;
        widger->OnDrawItem(item);
        EXPECT_EQ(ui::GetPixel(dc, 50, 10) & 0xFFFFFF, c.shown);
    }
    ui::SelectObject(dc, old);
    ui::DeleteObject(bitmap);
    ui::DeleteDC(dc);
}

TEST_F(WidgetPaint, CheckBoxesAndSeparatorsAreDrawnOnTheirBackground) {
    const int32_t frame = Add(VQW_KIND_FRAME, 0, kShowSurface, 0, u"", 0, {5, 5, 255, 155});
    const int32_t check =
        Add(VQW_KIND_CHECK, frame, u"button", BS_OWNERDRAW, u"Cool", 0, {10, 30, 110, 50});
    EXPECT_EQ(Pixel(check, 60, 1), VQC_FRAME);
    EXPECT_EQ(Pixel(check, 6, 10), VQC_FRAME);  // an unchecked box is hollow
    const int32_t separator =
        Add(VQW_KIND_SEPARATOR, 0, kShowSurface, 0, u"", 0, {10, 200, 210, 210});
    EXPECT_EQ(Pixel(separator, 100, 5), VQC_EDGE);
    EXPECT_EQ(Pixel(separator, 100, 1), VQC_PANEL);
}

}  // namespace
