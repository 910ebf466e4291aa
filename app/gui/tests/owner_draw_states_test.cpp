// Every owner-drawn control kind in each of its states, drawn through the
// widget system's owner-draw and paint routing into one sheet that is
// compared tile by tile with a stored reference picture and kept for a
// person to look at.
//
// Tolerance: a pixel counts as different when one of its channels differs by
// more than 16; a tile passes with at most 1 % of its pixels different (text
// rendering may move single pixels between font versions).
// KESTROLA_UPDATE_REFERENCES=1 writes the reference anew.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/gui/tests/widger_show_support.h"
#include "app/gui/widger/pass/gui_build.h"
#include "app/gui/widger/show/skin.h"
#include "platform/ui/image_file.h"
#include "platform/ui/window.h"

namespace ui = kestrola::ui;

namespace {

// Each tile is 120 x 44 pixels, so with 6 pixels of margin on both sides a control is 108 pixels
// wide.
constexpr int32_t kTileWidth = 120;
constexpr int32_t kTileHeight = 44;
constexpr int32_t kMargin = 6;
constexpr int32_t kChannelTolerance = 16;
// A share of a tile's 5280 pixels: 52.8, so 52 differing pixels pass and 53 fail.
constexpr double kTileTolerance = 0.01;

// The values are also the column numbers of the sheet, and kStates is their count. A new state
// goes before kStates and needs a name at the same place in the reference test's list.
enum State { kNormal, kHot, kPressed, kDisabled, kChecked, kStates };

// One line of the sheet. className picks the drawing route in DrawTile: kShowSurface is painted
// through OnPaint, the rest through OnDrawItem. The options are written into the control after its
// creation, while the flags are handed to Add.
struct Row {
    const char* name;
    int32_t kind;
    const char16_t* className;
    const char16_t* text;
    uint32_t options = 0;
    bool picture = false;
    // Must stay within kTileHeight, because the control is centred vertically in its tile.
    int32_t height = 24;
    uint32_t flags = 0;
};

// The order fixes where a row lies in the sheet, so adding or moving one calls for a new
// reference. The button has to stay first: the skin test samples its pixels at the top of the
// sheet.
const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        {"button", VQW_KIND_BUTTON, u"button", u"Run", 0},
        {"toggle", VQW_KIND_BUTTON, u"button", u"Laser", VQWO_TOGGLE},
        {"check", VQW_KIND_CHECK, u"button", u"Cooler"},
        {"radio", VQW_KIND_RADIO, u"button", u"Map"},
        {"label", VQW_KIND_LABEL, u"button", u"Exposure (s)"},
        {"small label", VQW_KIND_SMALL_LABEL, u"button", u"Ready"},
        {"link", VQW_KIND_LINK, u"button", u"Open settings"},
        {"data button", VQW_KIND_DATA_BUTTON, u"button", u"", 0, false, 24},
        {"menu entry", VQW_KIND_MENU_ENTRY, u"button", u"Save as ..."},
        {"check entry", VQW_KIND_CHECK_ENTRY, u"button", u"Grid lines"},
        {"image button", VQW_KIND_IMAGE_BUTTON, u"button", u"", 0, true, 28},
        {"split image", VQW_KIND_IMAGE_BUTTON, u"button", u"", 0, true, 28, VQWF_SPLIT},
        {"image", VQW_KIND_IMAGE, u"button", u"", 0, true, 28},
        {"separator", VQW_KIND_SEPARATOR, kShowSurface, u"Scan", 0, false, 16},
        {"frame", VQW_KIND_FRAME, kShowSurface, u"Stage", 0, false, 34},
        {"inset box", VQW_KIND_CONTEXT_POPUP, kShowSurface, u"", 0, false, 30},
    };
    return rows;
}

// A 16 x 16 picture drawn here: white key, a blue square and a red bar.
HBITMAP MakePicture() {
    // The caller owns the returned bitmap and deletes it.
    HDC dc = ui::CreateCompatibleDC(0);
    HBITMAP bitmap = ui::CreateCompatibleBitmap(dc, 16, 16);
    HGDIOBJ old = ui::SelectObject(dc, bitmap);
    const auto fill = [&](RECT r, COLORREF c) {
        HBRUSH brush = ui::CreateSolidBrush(c);
        ui::FillRect(dc, &r, brush);
        ui::DeleteObject(brush);
    };
    // Later fills cover earlier ones, and FillRect leaves out the right and bottom edges: {2, 2,
    // 12, 12} paints 10 x 10 pixels. COLORREF keeps red in the lowest byte, so 0xC06020 is blue.
    fill({0, 0, 16, 16}, 0xFFFFFF);
    fill({2, 2, 12, 12}, 0xC06020);
    fill({6, 9, 15, 14}, 0x2020D0);
    fill({4, 4, 8, 8}, 0x808080);
    ui::SelectObject(dc, old);
    ui::DeleteDC(dc);
    return bitmap;
}

class OwnerDrawStates : public ShowFixture {
protected:
    // One control in one state, drawn at (x, y) of the sheet.
    void DrawTile(HDC sheet, const Row& row, State state, int32_t x, int32_t y, HBITMAP picture) {
        // In the control's own coordinates, starting at (0, 0); the place on the sheet is worked
        // out separately below.
        const RECT place{0, 0, kTileWidth - 2 * kMargin, row.height};
        const uint32_t style = row.className == kShowSurface ? 0 : BS_OWNERDRAW;
        // A new control is made for each tile, so a checked or disabled state cannot carry over
        // into the next one.
        const int32_t index = Add(row.kind, 0, row.className, style, row.text, row.flags, place);
        CVQWid& w = widger->Wid(index);
        const HWND window = w.m_hWnd;
        w.m_nOptions = row.options;
        if (row.kind == VQW_KIND_DATA_BUTTON) w.m_nTextColour = 0x2080E0;
        if (row.picture)
            ui::SendMessageW(window, BM_SETIMAGE, IMAGE_BITMAP, static_cast<LPARAM>(picture));
        if (state == kChecked) w.m_nState |= VQWS_CHECKED;
        if (state == kDisabled) ui::EnableWindow(window, 0);
        // Hot is not a property of the control but one window remembered by the input side, so it
        // is set before drawing and cleared at the end of the tile.
        widger->Input().SetHotWindow(state == kHot ? window : 0);
        const RECT tile{x, y, x + kTileWidth, y + kTileHeight};
        // The whole tile is filled first, so margins and pixels the control leaves alone have a
        // known colour in the comparison.
        HBRUSH panel = ui::CreateSolidBrush(VQC_PANEL);
        ui::FillRect(sheet, &tile, panel);
        ui::DeleteObject(panel);
        // Centred in the tile: a height of 24 gives (44 - 24) / 2 = 10, so the item covers rows y
        // + 10 to y + 33.
        const RECT item{x + kMargin, y + (kTileHeight - row.height) / 2, x + kTileWidth - kMargin,
                        y + (kTileHeight - row.height) / 2 + row.height};
        if (row.className == kShowSurface) {
            // OnPaint gets the rectangle in client coordinates, so the origin is moved to put the
            // control's (0, 0) at the item's corner. The old origin must come back, or the
            // following tiles would be shifted too. The pressed state is not passed on this route.
            POINT previous{0, 0};
            ui::GetViewportOrgEx(sheet, &previous);
            ui::SetViewportOrgEx(sheet, previous.x + item.left, previous.y + item.top, nullptr);
            widger->OnPaint(window, sheet, place);
            ui::SetViewportOrgEx(sheet, previous.x, previous.y, nullptr);
        } else {
            // Here the rectangle is in sheet coordinates, so the origin stays as it is.
            DRAWITEMSTRUCT draw;
            draw.hDC = sheet;
            draw.rcItem = item;
            draw.hwndItem = window;
            // Pressed exists only as this item state. Disabled is told twice, by the window itself
            // and by ODS_DISABLED, as Windows does for owner-drawn buttons.
            draw.itemState = state == kPressed ? ODS_SELECTED : 0;
            if (state == kDisabled) draw.itemState |= ODS_DISABLED;
            widger->OnDrawItem(draw);
        }
        widger->Input().SetHotWindow(0);
    }

    // Draws one row per entry of Rows() and one column per state: 16 rows and 5 states give 600 x
    // 704 pixels. The size comes back through the parameters, and the caller deletes the returned
    // bitmap.
    HBITMAP DrawSheet(int32_t& width, int32_t& height) {
        const HBITMAP picture = MakePicture();
        width = kStates * kTileWidth;
        height = static_cast<int32_t>(Rows().size()) * kTileHeight;
        HDC dc = ui::CreateCompatibleDC(0);
        HBITMAP sheet = ui::CreateCompatibleBitmap(dc, width, height);
        HGDIOBJ old = ui::SelectObject(dc, sheet);
        for (size_t r = 0; r < Rows().size(); ++r)
            for (int32_t s = 0; s < kStates; ++s)
                DrawTile(dc, Rows()[r], static_cast<State>(s), s * kTileWidth,
                         static_cast<int32_t>(r) * kTileHeight, picture);
        // The sheet is taken out of the context before that is deleted, so that Pixels can select
        // it into a context of its own.
        ui::SelectObject(dc, old);
        ui::DeleteDC(dc);
        ui::DeleteObject(picture);
        return sheet;
    }
};

// The pixels of a bitmap, row by row, as 0x00RRGGBB-free COLORREFs.
std::vector<COLORREF> Pixels(HBITMAP bitmap, int32_t width, int32_t height) {
    std::vector<COLORREF> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    uint32_t* bits = nullptr;
    // Both the drawn sheet and the loaded reference pass through the same 32-bit format, so their
    // pixels can be compared directly.
    HBITMAP copy = ui::CreateDIBSection32(width, height, &bits);
    HDC target = ui::CreateCompatibleDC(0), source = ui::CreateCompatibleDC(0);
    HGDIOBJ oldTarget = ui::SelectObject(target, copy);
    HGDIOBJ oldSource = ui::SelectObject(source, bitmap);
    ui::BitBlt(target, 0, 0, width, height, source, 0, 0, SRCCOPY);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            pixels[static_cast<size_t>(y * width + x)] = ui::GetPixel(target, x, y) & 0xFFFFFF;
    ui::SelectObject(target, oldTarget);
    ui::SelectObject(source, oldSource);
    ui::DeleteDC(target);
    ui::DeleteDC(source);
    ui::DeleteObject(copy);
    return pixels;
}

// Channels are judged one by one and never summed: 0x101010 and 0x202020 are near with 16 in each,
// while 0x000011 and 0 are not, with 17 in red alone.
bool Near(COLORREF a, COLORREF b) {
    const auto channel = [](COLORREF c, int32_t shift) {
        // Signed, so that a difference below zero reaches std::abs as such instead of wrapping
        // around.
        return static_cast<int32_t>((c >> shift) & 0xFF);
    };
    for (int32_t shift : {0, 8, 16})
        if (std::abs(channel(a, shift) - channel(b, shift)) > kChannelTolerance) return false;
    return true;
}

// The sheet is saved before the reference is touched, so a failed comparison still leaves a
// picture to look at.
TEST_F(OwnerDrawStates, EveryKindInEveryStateMatchesItsReference) {
    int32_t width = 0, height = 0;
    const HBITMAP sheet = DrawSheet(width, height);
    const char* stage = std::getenv("KESTROLA_STAGE_DIR");
    // An unset or empty variable means the working directory.
    const std::string folder = stage && *stage ? stage : ".";
    EXPECT_TRUE(ui::SaveBitmapFile(sheet, folder + "/owner_draw_states.png"));
    const std::string reference =
        std::string(KESTROLA_TEST_DATA_DIR) + "/look/owner_draw_states.png";
    const char* update = std::getenv("KESTROLA_UPDATE_REFERENCES");
    // Only the first character is looked at. The test then goes on and compares the sheet with the
    // file just written, which also checks saving and loading.
    if (update && *update == '1') {
        ASSERT_TRUE(ui::SaveBitmapFile(sheet, reference));
    }
    const HBITMAP expected = ui::LoadBitmapFile(reference);
    ASSERT_NE(expected, 0u) << reference;
    SIZE size{0, 0};
    ASSERT_TRUE(ui::GetBitmapSize(expected, &size));
    // The sizes must agree before the comparison, since both bitmaps are read with the sheet's
    // width and height.
    ASSERT_EQ(size.cx, width);
    ASSERT_EQ(size.cy, height);
    const auto actual = Pixels(sheet, width, height);
    const auto wanted = Pixels(expected, width, height);
    const char* names[kStates] = {"normal", "hot", "pressed", "disabled", "checked"};
    for (size_t r = 0; r < Rows().size(); ++r)
        for (int32_t s = 0; s < kStates; ++s) {
            int32_t differing = 0;
            for (int32_t y = 0; y < kTileHeight; ++y)
                for (int32_t x = 0; x < kTileWidth; ++x) {
                    // Row of the sheet times its width, plus the column: for r = 1, s = 2, y = 3
                    // and x = 4 this is (44 + 3) * 600 + 240 + 4 = 28444.
                    const size_t at = static_cast<size_t>(
                        (static_cast<int32_t>(r) * kTileHeight + y) * width + s * kTileWidth + x);
                    if (!Near(actual[at], wanted[at])) ++differing;
                }
            EXPECT_LE(differing, kTileTolerance * kTileWidth * kTileHeight)
                << Rows()[r].name << ", " << names[s];
        }
    ui::DeleteObject(expected);
    ui::DeleteObject(sheet);
}

// The states must look different from each other where the control has them.
TEST_F(OwnerDrawStates, StatesAreVisiblyDifferent) {
    int32_t width = 0, height = 0;
    const HBITMAP sheet = DrawSheet(width, height);
    const auto pixels = Pixels(sheet, width, height);
    // Compares two tiles of one row pixel by pixel, without the channel tolerance; at least 4
    // pixels must differ. base points into the first column, and a state times the tile width
    // moves it to that state's tile.
    const auto differs = [&](size_t row, State a, State b) {
        int32_t count = 0;
        for (int32_t y = 0; y < kTileHeight; ++y)
            for (int32_t x = 0; x < kTileWidth; ++x) {
                const int32_t base = (static_cast<int32_t>(row) * kTileHeight + y) * width + x;
                if (pixels[static_cast<size_t>(base + a * kTileWidth)] !=
                    pixels[static_cast<size_t>(base + b * kTileWidth)])
                    ++count;
            }
        return count > 3;
    };
    for (size_t r = 0; r < Rows().size(); ++r) {
        const Row& row = Rows()[r];
        // These kinds are not asked to show a difference. The separator, frame and inset box take
        // the OnPaint route, which is never told of a press.
        if (row.kind == VQW_KIND_SEPARATOR || row.kind == VQW_KIND_CONTEXT_POPUP ||
            row.kind == VQW_KIND_FRAME || row.kind == VQW_KIND_LABEL ||
            row.kind == VQW_KIND_SMALL_LABEL)
            continue;
        // The data button is exempt from both checks; hot and checked are not compared here.
        EXPECT_TRUE(differs(r, kNormal, kPressed) || row.kind == VQW_KIND_DATA_BUTTON) << row.name;
        EXPECT_TRUE(differs(r, kNormal, kDisabled) || row.kind == VQW_KIND_DATA_BUTTON) << row.name;
    }
    ui::DeleteObject(sheet);
}

// The same sheet with a skin: rounded faces and gradient schemes, for a person to look at;
// the gradients must reach the faces.
TEST_F(OwnerDrawStates, ASkinnedSheetIsWrittenWithGradientFaces) {
    // Skin and schemes have to be in place before DrawSheet, which draws with whatever look is set
    // at that time.
    widger->Build().SetSkin(1, VQSKIN_ROUNDED | 0x1000);
    CVQDraw scheme;
    // Word 0 stands alone, then each element e has its two colours at words 1 + 2e and 2 + 2e.
    // These 21 words reach elements 0 to 9.
    const int32_t words[] = {0x7FFFFF, 0xF5F0E8, 0xE0D8C8, 0x9BFFFF, 0x6ED8FF, 0,        0,
                             0,        0,        0xFFFFFF, 0xE8E0D0, 0,        0,        0xFFE0C0,
                             0xC09060, 0,        0,        0,        0,        0xC0F0FF, 0x80C0E0};
    std::copy(std::begin(words), std::end(words), scheme.m_Words);
    // Element 18 (menu entry) and 19 (hot menu entry) as well.
    scheme.m_Words[1 + 2 * 18] = 0xFFFFFF;
    // Element 18 takes words 37 and 38, element 19 words 39 and 40, beyond the copied part.
    scheme.m_Words[2 + 2 * 18] = 0xF0E8E0;
    scheme.m_Words[1 + 2 * 19] = 0xFFD8A0;
    scheme.m_Words[2 + 2 * 19] = 0xE0A060;
    widger->Build().SetSchemes(scheme, CVQDraw{});
    int32_t width = 0, height = 0;
    const HBITMAP sheet = DrawSheet(width, height);
    const char* stage = std::getenv("KESTROLA_STAGE_DIR");
    const std::string folder = stage && *stage ? stage : ".";
    EXPECT_TRUE(ui::SaveBitmapFile(sheet, folder + "/owner_draw_states_skinned.png"));
    // The button's face (element 4) runs from 0x6ED8FF at the top to white below.
    const auto pixels = Pixels(sheet, width, height);
    // Both samples lie in the first tile, the button at rest, whose face covers rows 10 to 33:
    // rows 16 and 28 at column 40, equally far from the middle row 22. Moving the button or
    // changing its height would move them off the face.
    const COLORREF top = pixels[static_cast<size_t>((kTileHeight / 2 - 6) * width + 40)];
    const COLORREF bottom = pixels[static_cast<size_t>((kTileHeight / 2 + 6) * width + 40)];
    EXPECT_NE(top, bottom);
    // Clears the skin and both schemes, so that nothing drawn afterwards keeps the gradients.
    widger->Build().SetSkin(0, 0);
    widger->Build().SetSchemes(CVQDraw{}, CVQDraw{});
    ui::DeleteObject(sheet);
}

}  // namespace
