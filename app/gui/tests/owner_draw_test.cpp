#include "app/gui/widger/show/owner_draw.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/gui/tests/widger_show_support.h"
#include "platform/ui/image_file.h"
#include "platform/ui/window.h"
#include "sdk/name_key.h"

namespace ui = kestrola::ui;

namespace {

// A memory context of the given size, selected into its own bitmap.
struct Surface {
    Surface(int32_t width, int32_t height)
        : dc(ui::CreateCompatibleDC(0)),
          bitmap(ui::CreateCompatibleBitmap(dc, width, height)),
          old(ui::SelectObject(dc, bitmap)) {}
    ~Surface() {
        ui::SelectObject(dc, old);
        ui::DeleteObject(bitmap);
        ui::DeleteDC(dc);
    }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
};

class OwnerDraw : public ShowFixture {
protected:
    // A white memory context of 60 x 20 pixels.
    void SetUp() override {
        ShowFixture::SetUp();
        small = std::make_unique<Surface>(60, 20);
        dc = small->dc;
    }
    void TearDown() override {
        small.reset();
        ShowFixture::TearDown();
    }
    std::unique_ptr<Surface> small;
    HDC dc = 0;
};

TEST_F(OwnerDraw, AColourItemShowsTheListsColourOrTheItemsOwnWhileDropped) {
    CVQOwnerDraw painter;
    DRAWITEMSTRUCT item;
    item.hDC = dc;
    item.rcItem = {0, 0, 60, 20};
    item.itemID = 2;
    item.itemData = 0x0000FF;
    painter.DrawColourItem(item, 0x00FF00, u"...");
    EXPECT_EQ(ui::GetPixel(dc, 30, 10) & 0xFFFFFF, 0x00FF00u);  // closed: the list's colour
    EXPECT_EQ(ui::GetPixel(dc, 1, 1) & 0xFFFFFF, VQC_WHITE);
    item.itemState = ODS_DISABLED;
    painter.DrawColourItem(item, 0x00FF00, u"...");
    EXPECT_EQ(ui::GetPixel(dc, 30, 10) & 0xFFFFFF, 0xBFBFBFu);
}

TEST_F(OwnerDraw, AnInsetBoxHasAGreyEdgeAroundTheGivenColour) {
    CVQOwnerDraw painter;
    painter.DrawInsetBox({0, dc, {0, 0, 60, 20}}, 0x123456);
    EXPECT_EQ(ui::GetPixel(dc, 0, 0) & 0xFFFFFF, 0x808080u);
    EXPECT_EQ(ui::GetPixel(dc, 30, 10) & 0xFFFFFF, 0x123456u);
}

// A label of two lines is centred as a block, each line in the label colour.
TEST_F(OwnerDraw, ALabelOfSeveralLinesIsCentredAsABlock) {
    const int32_t label = Add(VQW_KIND_CHECK, 0, kShowSurface, 0, u"Slow\nScan", 0, {0, 0, 60, 60});
    const HWND window = widger->Wid(label).m_hWnd;
    HDC tall = ui::CreateCompatibleDC(0);
    HBITMAP surface = ui::CreateCompatibleBitmap(tall, 60, 60);
    HGDIOBJ previous = ui::SelectObject(tall, surface);
    const RECT all{0, 0, 60, 60};
    CVQOwnerDraw painter;
    const auto rowsWithText = [&](bool multiLine) {
        ui::FillRect(tall, &all, static_cast<HBRUSH>(ui::GetStockObject(WHITE_BRUSH)));
        painter.DrawLabelText({window, tall, all}, 1, DT_LEFT, multiLine, VQC_LABEL);
        int32_t first = -1, last = -1, left = 60;
        for (int32_t y = 0; y < 60; ++y)
            for (int32_t x = 0; x < 60; ++x)
                if ((ui::GetPixel(tall, x, y) & 0xFFFFFF) != VQC_WHITE) {
                    if (first < 0) first = y;
                    last = y;
                    left = std::min(left, x);
                }
        return std::array<int32_t, 3>{first, last, left};
    };
    const auto single = rowsWithText(false);
    const auto block = rowsWithText(true);
    EXPECT_GE(single[2], 19);  // one check mark's indent
    EXPECT_GE(block[2], 19);
    EXPECT_GT(block[1] - block[0], 2 * (single[1] - single[0]));  // two lines
    EXPECT_LE(std::abs((block[0] + block[1]) - 60), 4);           // centred
    ui::SelectObject(tall, previous);
    ui::DeleteObject(surface);
    ui::DeleteDC(tall);
}

// A button's text is drawn as Win32 draws it: "&" underlines the next
// character and is not shown, "&&" is one ampersand.
TEST_F(OwnerDraw, AButtonsAmpersandUnderlinesTheNextCharacter) {
    constexpr int32_t kWidth = 100, kHeight = 30;
    const Surface surface(kWidth, kHeight);
    const HDC face = surface.dc;
    CVQOwnerDraw painter;
    struct Ink {
        int32_t left = kWidth, right = -1, bottom = -1;
    };
    const auto ink = [&](const char16_t* text) {
        const int32_t button =
            Add(VQW_KIND_BUTTON, 0, u"button", BS_OWNERDRAW, text, 0, {0, 0, kWidth, kHeight});
        painter.DrawButton({widger->Wid(button).m_hWnd, face, {0, 0, kWidth, kHeight}},
                           VQW_KIND_BUTTON, false, false, VQC_WHITE, VQC_HIGHLIGHT, VQC_LABEL, 0,
                           0);
        Ink found;
        for (int32_t y = 5; y < kHeight - 5; ++y)
            for (int32_t x = 5; x < kWidth - 5; ++x)
                if (GetGValue(ui::GetPixel(face, x, y)) < 128) {
                    found.left = std::min(found.left, x);
                    found.right = std::max(found.right, x);
                    found.bottom = std::max(found.bottom, y);
                }
        return found;
    };
    const Ink plain = ink(u"No"), marked = ink(u"&No");
    EXPECT_LE(std::abs((marked.right - marked.left) - (plain.right - plain.left)), 1)
        << "the ampersand itself is drawn";
    EXPECT_GT(marked.bottom, plain.bottom) << "the N is not underlined";
    const Ink joined = ink(u"AB"), literal = ink(u"A&&B");
    EXPECT_GT(literal.right - literal.left, joined.right - joined.left + 4)
        << "\"&&\" shows no ampersand";
}

// Every caption kind draws "&" as Win32 does: "&No" shows "No" with the N
// underlined, so it differs from "No" only in the underline's rows; a caption
// that showed the ampersand would move or widen the whole text.
TEST_F(OwnerDraw, EveryCaptionKindTakesItsAmpersandAsTheMnemonicMark) {
    constexpr int32_t kWidth = 140, kHeight = 40;
    const Surface surface(kWidth, kHeight);
    const HDC face = surface.dc;
    CVQOwnerDraw painter;
    const RECT all{0, 0, kWidth, kHeight};
    HBRUSH white = ui::CreateSolidBrush(VQC_WHITE);
    using Draw = void (*)(CVQOwnerDraw&, const VQDrawTarget&, const char16_t*);
    struct Case {
        const char* name;
        int32_t kind;
        Draw draw;
    };
    const Case cases[] = {
        {"label", VQW_KIND_LABEL,
         [](CVQOwnerDraw& p, const VQDrawTarget& t, const char16_t*) {
             p.DrawStatic(t, VQC_LABEL, VQW_KIND_LABEL, VQC_WHITE, 0);
         }},
        {"check box", VQW_KIND_CHECK,
         [](CVQOwnerDraw& p, const VQDrawTarget& t, const char16_t*) {
             p.DrawCheckRadio(t, VQW_KIND_CHECK, false, false, VQC_WHITE, 0);
         }},
        {"menu entry", VQW_KIND_MENU_ENTRY,
         [](CVQOwnerDraw& p, const VQDrawTarget& t, const char16_t*) {
             p.DrawMenuEntry(t, VQW_KIND_MENU_ENTRY, false, false, VQC_WHITE, VQC_WHITE, 0, 0, 0,
                             false);
         }},
        {"link", VQW_KIND_LINK,
         [](CVQOwnerDraw& p, const VQDrawTarget& t, const char16_t*) {
             p.DrawLink(t, false, false, VQC_WHITE, 0, 0, 0, 0);
         }},
        {"separator", VQW_KIND_SEPARATOR,
         [](CVQOwnerDraw& p, const VQDrawTarget& t, const char16_t*) {
             p.DrawSeparator(t, VQC_WHITE, 0, 0, true);
         }},
        {"frame", VQW_KIND_FRAME,
         [](CVQOwnerDraw& p, const VQDrawTarget& t, const char16_t*) {
             p.DrawFrame(t, VQC_WHITE, VQC_WHITE, 0, 0, 0, 0, false);
         }},
        {"tab", VQW_KIND_TAB,
         [](CVQOwnerDraw& p, const VQDrawTarget& t, const char16_t* text) {
             p.DrawTabItem(t, false, false, VQC_WHITE, text);
         }},
    };
    const auto picture = [&](const Case& c, const char16_t* text) {
        const int32_t at = Add(c.kind, 0, u"button", BS_OWNERDRAW, text, 0, all);
        ui::FillRect(face, &all, white);  // a round frame leaves its corners as they were
        c.draw(painter, {widger->Wid(at).m_hWnd, face, all}, text);
        std::vector<COLORREF> pixels;
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) pixels.push_back(ui::GetPixel(face, x, y));
        return pixels;
    };
    for (const Case& c : cases) {
        picture(c, u"No");  // the first frame drawn leaves its corners unlike the next
        const std::vector<COLORREF> plain = picture(c, u"No"), marked = picture(c, u"&No");
        std::vector<int32_t> rows;
        for (size_t i = 0; i < plain.size(); ++i)
            if (plain[i] != marked[i] && (rows.empty() || rows.back() != int32_t(i) / kWidth))
                rows.push_back(static_cast<int32_t>(i) / kWidth);
        EXPECT_FALSE(rows.empty()) << c.name << ": the N is not underlined";
        EXPECT_LE(rows.size(), 2u) << c.name << ": the ampersand is drawn";
    }
    ui::DeleteObject(white);
}

// The command badge of a button or menu entry whose command runs on a call
// thread: over the whole item in the flat look, over the face inside the
// push frame otherwise.
TEST_F(OwnerDraw, TheCommandBadgeCoversTheItemWhenFlatAndTheFaceOtherwise) {
    constexpr COLORREF kBadge = 0xC8FFFF;
    const RECT all{0, 0, 60, 20};
    CVQOwnerDraw painter;
    painter.Attach(&widger->Painting().Skin());
    VQLookSettings& look = widger->Painting().Skin().Settings();
    look.bAppFlag8 = true;
    for (const int32_t kind : {VQW_KIND_BUTTON, VQW_KIND_MENU_ENTRY}) {
        for (const bool flat : {true, false}) {
            SCOPED_TRACE(std::to_string(kind) + (flat ? " flat" : " framed"));
            look.nSkinMode = flat ? static_cast<uint32_t>(VQSKIN_FLAT) : 0u;
            const int32_t at = Add(kind, 0, u"button", BS_OWNERDRAW, u"", VQWF_THREAD_BITS, all);
            const VQDrawTarget t{widger->Wid(at).m_hWnd, dc, all};
            if (kind == VQW_KIND_BUTTON)
                painter.DrawButton(t, kind, false, true, VQC_WHITE, 0x9BFFFF, 0, VQWF_THREAD_BITS,
                                   0);
            else
                painter.DrawMenuEntry(t, kind, false, true, VQC_WHITE, VQC_WHITE, 0, 0, 0, false);
            EXPECT_EQ((ui::GetPixel(dc, 1, 10) & 0xFFFFFF) == kBadge, flat);
            EXPECT_EQ(ui::GetPixel(dc, 8, 10) & 0xFFFFFF, kBadge);
        }
    }
    // Without the application flag no badge shows.
    look.bAppFlag8 = false;
    const int32_t at = Add(VQW_KIND_BUTTON, 0, u"button", BS_OWNERDRAW, u"", VQWF_THREAD_BITS, all);
    painter.DrawButton({widger->Wid(at).m_hWnd, dc, all}, VQW_KIND_BUTTON, false, true, VQC_WHITE,
                       0x9BFFFF, 0, VQWF_THREAD_BITS, 0);
    EXPECT_NE(ui::GetPixel(dc, 8, 10) & 0xFFFFFF, kBadge);
}

// In the classic look an image button's face is the push frame with a white
// field inside it: one pixel of the frame's own face shows between them at
// rest, the hot highlight's two pixels when the button lights up.
TEST_F(OwnerDraw, AnImageButtonsClassicFaceKeepsTheFramesInnerRing) {
    CVQOwnerDraw painter;
    painter.Attach(&widger->Painting().Skin());
    VQLookSettings& look = widger->Painting().Skin().Settings();
    look.nSkin = 0;
    look.nSkinMode = 0;
    const struct {
        const char* name;
        uint32_t flags;
        bool hot;
        COLORREF ring;
    } cases[] = {
        {"at rest", 0, false, 0xF0F0F0},
        {"hot", 0, true, 0xF8F0E8},
        {"hot with highlight", VQWF_HOT, true, 0xFFC36E},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t at =
            Add(VQW_KIND_IMAGE, 0, u"button", BS_OWNERDRAW, u"", c.flags, {0, 0, 60, 20});
        painter.DrawImageButton({widger->Wid(at).m_hWnd, dc, {0, 0, 60, 20}}, VQW_KIND_IMAGE, false,
                                c.hot, VQC_WHITE, VQC_HIGHLIGHT, c.flags);
        EXPECT_EQ(ui::GetPixel(dc, 3, 10) & 0xFFFFFF, c.ring);
        EXPECT_EQ(ui::GetPixel(dc, 5, 10) & 0xFFFFFF, VQC_WHITE);
    }
}

// With a skin on, a button named "Group" has corners of radius 1: its split
// corner's fold starts right at the frame, where another button's starts
// half its skin radius further in.
TEST_F(OwnerDraw, AGroupButtonsSplitCornerUsesRadiusOneUnderASkin) {
    CVQOwnerDraw painter;
    painter.Attach(&widger->Painting().Skin());
    VQLookSettings& look = widger->Painting().Skin().Settings();
    look.nSkin = 1;
    look.nSkinMode = VQSKIN_ROUNDED;
    look.nSkinRadius = 7;
    for (const bool group : {true, false}) {
        SCOPED_TRACE(group ? "Group" : "other");
        const int32_t at =
            Add(VQW_KIND_IMAGE_BUTTON, 0, u"button", BS_OWNERDRAW, u"", VQWF_SPLIT, {0, 0, 60, 20});
        widger->Wid(at).m_nNameKey = static_cast<int32_t>(GetHash(group ? "Group" : "Grouped"));
        POINT onFace{2, 10};  // pressed on the face, far from the corner
        ui::ClientToScreen(widger->Wid(at).m_hWnd, &onFace);
        look.cursor = onFace;
        painter.DrawImageButton({widger->Wid(at).m_hWnd, dc, {0, 0, 60, 20}}, VQW_KIND_IMAGE_BUTTON,
                                true, false, VQC_WHITE, VQC_HIGHLIGHT, VQWF_SPLIT);
        // (58, 1) lies on the inner ring of the pressed frame; the fold of
        // radius 1 covers it in white.
        EXPECT_EQ(ui::GetPixel(dc, 58, 1) & 0xFFFFFF, group ? VQC_WHITE : 0x39CECDu);
    }
}

// Edge cases of single routines: an image button kept flat, a check box of
// its own colour, frame titles and the divider of a menu entry's columns.
TEST_F(OwnerDraw, FlatButtonsOwnColoursTitlesAndDividersAreDrawnAsTheirOptionsSay) {
    CVQOwnerDraw painter;
    painter.Attach(&widger->Painting().Skin());
    VQLookSettings& look = widger->Painting().Skin().Settings();
    look.nSkin = 0;
    look.nSkinMode = 0;
    const RECT all{0, 0, 60, 20};
    const auto pixels = [&] {
        std::vector<COLORREF> out;
        for (int32_t y = 0; y < 20; ++y)
            for (int32_t x = 0; x < 60; ++x) out.push_back(ui::GetPixel(dc, x, y) & 0xFFFFFF);
        return out;
    };
    {
        SCOPED_TRACE("display flag 0x1000");
        const int32_t at = Add(VQW_KIND_IMAGE_BUTTON, 0, u"button", BS_OWNERDRAW, u"", 0, all);
        widger->Wid(at).m_nDisplayFlags = CVQOwnerDraw::kDisplayFlat;
        const VQDrawTarget t{widger->Wid(at).m_hWnd, dc, all};
        painter.DrawImageButton(t, VQW_KIND_IMAGE_BUTTON, false, false, VQC_WHITE, VQC_HIGHLIGHT,
                                0);
        const auto rest = pixels();
        painter.DrawImageButton(t, VQW_KIND_IMAGE_BUTTON, true, true, VQC_WHITE, VQC_HIGHLIGHT, 0);
        EXPECT_EQ(pixels(), rest);
    }
    {
        SCOPED_TRACE("check box of its own text colour");
        const int32_t at = Add(VQW_KIND_CHECK, 0, u"button", BS_OWNERDRAW, u"", 0, all);
        widger->Wid(at).m_nTextColour = 0x123456;
        painter.DrawCheckRadio({widger->Wid(at).m_hWnd, dc, all}, VQW_KIND_CHECK, true, false,
                               VQC_WHITE, 0);
        EXPECT_EQ(ui::GetPixel(dc, 8, 9) & 0xFFFFFF, 0xFFFF00u);  // cyan fill
    }
    {
        SCOPED_TRACE("frame titles");
        const RECT tall{0, 0, 60, 40};
        const Surface surface(60, 40);
        for (const char16_t* title : {u"A", u"AB"}) {
            const int32_t at = Add(VQW_KIND_FRAME, 0, kShowSurface, 0, title, 0, tall);
            const int32_t extent =
                painter.DrawFrame({widger->Wid(at).m_hWnd, surface.dc, tall}, VQC_WHITE, VQC_FRAME,
                                  0, 0, 0, VQC_LABEL, true);
            EXPECT_EQ(ui::GetPixel(surface.dc, 30, 4) & 0xFFFFFF, VQC_TITLE_BAND) << "band";
            if (title[1] == 0) {
                EXPECT_EQ(extent, 0) << "one character: no title text";
            } else {
                EXPECT_GE(painter.FrameTitleOffset(), 25);
                EXPECT_EQ(extent >> 16, painter.FrameTitleOffset());
            }
        }
    }
    {
        SCOPED_TRACE("menu entry with a second child at x 30");
        const int32_t at = Add(VQW_KIND_MENU_ENTRY, 0, u"button", BS_OWNERDRAW, u"", 0, all);
        painter.DrawMenuEntry({widger->Wid(at).m_hWnd, dc, all}, VQW_KIND_MENU_ENTRY, false, false,
                              VQC_WHITE, VQC_LINK, VQC_LABEL, VQC_LINK, 30, false);
        EXPECT_EQ(ui::GetPixel(dc, 27, 10) & 0xFFFFFF, VQC_EDGE);
        EXPECT_NE(ui::GetPixel(dc, 25, 10) & 0xFFFFFF, VQC_EDGE);
        EXPECT_NE(ui::GetPixel(dc, 29, 10) & 0xFFFFFF, VQC_EDGE);
    }
}

// Draws one of each owner-drawn widget into a window and keeps the picture for a person to see.
TEST_F(OwnerDraw, AGalleryOfWidgetsIsWrittenAsAPicture) {
    ui::MoveWindow(widger->Wid(0).m_hWnd, 0, 0, 420, 300, 1);
    const int32_t frame =
        Add(VQW_KIND_FRAME, 0, kShowSurface, 0, u"Acquisition", 0, {10, 10, 410, 200});
    Add(VQW_KIND_LABEL, frame, u"button", BS_OWNERDRAW, u"Exposure (s)", 0, {12, 32, 112, 54});
    const int32_t run =
        Add(VQW_KIND_BUTTON, frame, u"button", BS_OWNERDRAW, u"Run", 0, {120, 32, 200, 56});
    Add(VQW_KIND_BUTTON, frame, u"button", BS_OWNERDRAW, u"Stop", 0, {210, 32, 290, 56});
    const int32_t check =
        Add(VQW_KIND_CHECK, frame, u"button", BS_OWNERDRAW, u"Cooler", 0, {12, 64, 112, 84});
    widger->Wid(check).m_nState |= VQWS_CHECKED;
    Add(VQW_KIND_RADIO, frame, u"button", BS_OWNERDRAW, u"Map", 0, {120, 64, 200, 84});
    Add(VQW_KIND_LINK, frame, u"button", BS_OWNERDRAW, u"Open settings", 0, {12, 94, 142, 114});
    Add(VQW_KIND_DATA_BUTTON, frame, u"button", BS_OWNERDRAW, u"", 0, {150, 94, 170, 114});
    Add(VQW_KIND_SEPARATOR, frame, kShowSurface, 0, u"", 0, {12, 124, 390, 128});
    Add(VQW_KIND_MENU_ENTRY, frame, u"button", BS_OWNERDRAW, u"Save as ...", 0,
        {12, 134, 152, 156});
    Add(VQW_KIND_SMALL_LABEL, 0, u"button", BS_OWNERDRAW, u"Ready", 0, {10, 220, 200, 240});
    widger->Input().SetHotWindow(widger->Wid(run).m_hWnd);
    ui::FlushWindowEvents();
    const HBITMAP shot = ui::CaptureWindow(widger->Wid(0).m_hWnd);
    ASSERT_NE(shot, 0u);
    EXPECT_EQ(PixelOf(shot, 300, 260), VQC_PANEL);
    EXPECT_EQ(PixelOf(shot, 300, 150), VQC_FRAME);
    const char* stage = std::getenv("KESTROLA_STAGE_DIR");
    const std::string folder = stage && *stage ? stage : ".";
    EXPECT_TRUE(ui::SaveBitmapFile(shot, folder + "/owner_draw_gallery.png"));
    ui::DeleteObject(shot);
}

}  // namespace

namespace {

// A press on a split button hits the corner on and right of the diagonal
// x - y = right - w (w a fifth of the width plus the corner's extra), the face left of it.
TEST_F(OwnerDraw, ASplitButtonsCornerTriangleEndsAtItsDiagonal) {
    const RECT button{0, 0, 100, 24};  // w = 20 + 5: the diagonal x - y = 75
    const struct {
        int32_t x, y;
        bool corner;
    } cases[] = {{75, 0, true},  {74, 0, false},  {85, 10, true}, {84, 10, false},
                 {99, 23, true}, {98, 24, false}, {10, 2, false}};
    for (const auto& c : cases)
        EXPECT_EQ(CVQOwnerDraw::SplitCornerHit(button, c.x, c.y, 5), c.corner)
            << c.x << ", " << c.y;
    // In the rounded skin the extra is half the radius plus one.
    EXPECT_TRUE(CVQOwnerDraw::SplitCornerHit(button, 76, 0, 7 / 2 + 1));
    EXPECT_FALSE(CVQOwnerDraw::SplitCornerHit(button, 75, 0, 7 / 2 + 1));
}

// A disabled picture: its key colour and near-white pixels become the
// highlight colour, coloured pixels the lifted grey of their mean, greys stay.
TEST_F(OwnerDraw, ADisabledPictureLiftsColoursToGreyAndKeepsGreys) {
    const COLORREF source[] = {0xFF00FF, 0xF5F2F1, RGB(200, 0, 0), 0x404040, 0xF0F5F5};
    const COLORREF disabled[] = {0xFFFFFF, 0xFFFFFF, 0xA0A0A0, 0x404040, 0xF9F9F9};
    constexpr int32_t kCount = 5;
    HBITMAP picture = 0;
    {
        const Surface paint(kCount, 1);
        for (int32_t i = 0; i < kCount; ++i) ui::SetPixel(paint.dc, i, 0, source[i]);
        picture = ui::CopyBitmap(paint.bitmap);
    }
    ASSERT_NE(picture, 0u);
    CVQOwnerDraw painter;
    for (const bool enabled : {false, true}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        painter.DrawBitmap(dc, picture, 10, 5, {kCount, 1}, enabled ? CVQOwnerDraw::kPicEnabled : 0,
                           VQW_KIND_IMAGE);
        for (int32_t i = 0; i < kCount; ++i)
            EXPECT_EQ(ui::GetPixel(dc, 10 + i, 5) & 0xFFFFFF, enabled ? source[i] : disabled[i])
                << "pixel " << i;
    }
    ui::DeleteObject(picture);
}

}  // namespace

namespace {

// Word wrap breaks lines at blanks only: a single word wider than the label
// stays whole on its line, and the words around it go to lines of their own.
TEST_F(OwnerDraw, WordWrapBreaksAtBlanksAndNeverInsideAWord) {
    constexpr int32_t kSide = 80;
    const Surface surface(kSide, kSide);
    const RECT all{0, 0, kSide, kSide};
    const RECT narrow{0, 0, 30, kSide};
    CVQOwnerDraw painter;
    painter.Attach(&widger->Painting().Skin());
    HBRUSH white = ui::CreateSolidBrush(VQC_WHITE);
    const auto lines = [&](const char16_t* text) {
        const int32_t at = Add(VQW_KIND_LABEL, 0, kShowSurface, 0, text, 0, narrow);
        widger->Wid(at).m_nState |= VQWS_FIXED_WIDTH;  // the state bit that asks for word wrap
        ui::FillRect(surface.dc, &all, white);
        painter.DrawLabelText({widger->Wid(at).m_hWnd, surface.dc, narrow}, 0, DT_LEFT, false,
                              0x000000);
        int32_t bands = 0;
        bool inked = false;
        for (int32_t y = 0; y < kSide; ++y) {
            bool row = false;
            for (int32_t x = 0; x < kSide && !row; ++x)
                row = (ui::GetPixel(surface.dc, x, y) & 0xFFFFFF) != VQC_WHITE;
            if (row && !inked) ++bands;
            inked = row;
        }
        return bands;
    };
    EXPECT_EQ(lines(u"Extraordinarily"), 1) << "one long word stays on one line";
    EXPECT_EQ(lines(u"Extraordinarily ab"), 2);
    EXPECT_EQ(lines(u"ab Extraordinarily"), 2);
    EXPECT_EQ(lines(u"ab Extraordinarily cd"), 3);
    ui::DeleteObject(white);
}

}  // namespace

namespace {

// The data button's bullet: a square of side 2m (m = half the height less 3)
// centred on the item, a soft ring of radius 3r/4 fading into the background
// and, when active, a soft dot in the middle.
TEST_F(OwnerDraw, ADataButtonsBulletIsASoftRingWithADotWhenActive) {
    CVQOwnerDraw painter;
    constexpr COLORREF kColour = 0x0000FF, kBack = 0xFF0000;
    const struct {
        int32_t dx;  // from the centre (30, 10) along its row; m = 7, r = 7
        bool active;
        COLORREF expected;
    } cases[] = {
        {0, false, kBack},            // inside r / 2 an inactive bullet leaves the pixel
        {0, true, kColour},           // the dot's middle: M = 0
        {2, true, RGB(109, 0, 145)},  // M = 2 / 3.5
        {4, false, RGB(72, 0, 182)},  // M = |4 - 5.25| / 1.75
        {5, true, RGB(218, 0, 36)},   // by the ring: M = 0.25 / 1.75
        {-5, false, RGB(218, 0, 36)},
        {7, true, kBack},  // at the radius: M = 1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << (c.active ? " active" : " inactive"));
        painter.DrawDataButton({0, dc, {0, 0, 60, 20}}, kColour, c.active, false, kBack);
        EXPECT_EQ(ui::GetPixel(dc, 30 + c.dx, 10) & 0xFFFFFF, c.expected);
    }
    // A hot button lights its dot as a pressed one does.
    painter.DrawDataButton({0, dc, {0, 0, 60, 20}}, kColour, false, true, kBack);
    EXPECT_EQ(ui::GetPixel(dc, 30, 10) & 0xFFFFFF, kColour);
}

}  // namespace

namespace {

// While the list is dropped down a real item shows its own colour, and the
// item whose data is -1 shows "..." on white; closed, or for the edit part
// (no item), the list's colour shows.
TEST_F(OwnerDraw, TheDotsEntryOfAColourListShowsOnlyWhileTheListIsDropped) {
    const int32_t list =
        Add(VQW_KIND_COLOUR_LIST, 0, u"combobox", CBS_DROPDOWNLIST, u"", 0, {0, 0, 140, 24});
    const HWND box = widger->Wid(list).m_hWnd;
    ui::SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"one"));
    CVQOwnerDraw painter;
    const auto draw = [&](UINT itemID, uintptr_t data) {
        const RECT all{0, 0, 60, 20};
        ui::FillRect(dc, &all, static_cast<HBRUSH>(ui::GetStockObject(BLACK_BRUSH)));
        DRAWITEMSTRUCT item;
        item.hDC = dc;
        item.hwndItem = box;
        item.rcItem = all;
        item.itemID = itemID;
        item.itemData = data;
        painter.DrawColourItem(item, 0x00FF00, u"...");
        int32_t dots = 0;
        for (int32_t y = 0; y < 20; ++y)
            for (int32_t x = 0; x < 60; ++x)
                dots += (ui::GetPixel(dc, x, y) & 0xFFFFFF) == 0x9B3737;
        return std::pair<COLORREF, bool>{ui::GetPixel(dc, 50, 10) & 0xFFFFFF, dots > 0};
    };
    const struct {
        bool dropped;
        UINT itemID;
        uintptr_t data;
        COLORREF swatch;
        bool dots;
    } cases[] = {
        {false, 3, static_cast<uintptr_t>(-1), 0x00FF00, false},
        {false, 2, 0x0000FF, 0x00FF00, false},
        {true, 3, static_cast<uintptr_t>(-1), VQC_WHITE, true},
        {true, 2, 0x0000FF, 0x0000FF, false},
        {true, 0xFFFFFFFFu, 0x0000FF, 0x00FF00, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.dropped ? "dropped" : "closed") << " item " << c.itemID);
        ui::SendMessageW(box, CB_SHOWDROPDOWN, c.dropped ? 1 : 0, 0);
        ui::FlushWindowEvents();
        ASSERT_EQ(ui::SendMessageW(box, CB_GETDROPPEDSTATE, 0, 0) != 0, c.dropped);
        const auto [swatch, dots] = draw(c.itemID, c.data);
        EXPECT_EQ(swatch, c.swatch);
        EXPECT_EQ(dots, c.dots);
    }
    ui::SendMessageW(box, CB_SHOWDROPDOWN, 0, 0);
}

}  // namespace

namespace {

// With no theme library the push frame is the classic one with its state:
// sunken when pressed, a lit face when hot, and neither lit nor sunken for a
// disabled window, whatever it is asked.
TEST_F(OwnerDraw, PushFramesShowTheClassicStateOfTheirWindow) {
    CVQOwnerDraw painter;
    const int32_t at = Add(VQW_KIND_BUTTON, 0, u"button", BS_OWNERDRAW, u"", 0, {0, 0, 60, 20});
    const HWND window = widger->Wid(at).m_hWnd;
    const struct {
        const char* name;
        bool enabled, pressed, hot;
        COLORREF topLeft, face;
    } cases[] = {
        {"at rest", true, false, false, 0xFFFFFF, 0xF0F0F0},
        {"hot", true, false, true, 0xFFFFFF, 0xF8F0E8},
        {"pressed", true, true, true, 0x696969, 0xF0F0F0},
        {"disabled, pressed and hot", false, true, true, 0xFFFFFF, 0xF0F0F0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui::EnableWindow(window, c.enabled);
        painter.DrawPushFrame(window, dc, {0, 0, 60, 20}, c.pressed, c.hot, 1, 0);
        EXPECT_EQ(ui::GetPixel(dc, 0, 0) & 0xFFFFFF, c.topLeft);
        EXPECT_EQ(ui::GetPixel(dc, 30, 10) & 0xFFFFFF, c.face);
    }
    ui::EnableWindow(window, true);
}

}  // namespace
