// The pointer pictures of the mouse tools. The program's own ones ("MOVE",
// "PEN", "CORR", "INTENS", "ZOOM", "ADD", "MUL") are drawn here, 32 x 32 with
// a black outline around white so that they show on light and dark areas;
// the others are the system's shapes.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "app/view/areas/tool_cursors.h"
#include "platform/ui/input_state.h"
#include "platform/ui/ui_constants.h"

namespace ui = kestrola::ui;

namespace {

constexpr int32_t kSize = 32;

// One picture: 16 x 16 cells, each drawn as 2 x 2 pixels: 'X' black, 'o'
// white, anything else clear; the pointer's cell.
struct Picture {
    const char* name;
    std::array<std::string_view, 16> rows;
    int32_t hotX, hotY;
};

// Index 0 is "MOVE"; the others sit at their tool cursor codes.
// clang-format off
const Picture kMove{"MOVE",
    {
        "       XX       ",
        "      XooX      ",
        "     XooooX     ",
        "    XXXooXXX    ",
        "  XX  XooX  XX  ",
        " XoX  XooX  XoX ",
        "XooXXXXooXXXXooX",
        "XoooooooooooooX ",
        "XooXXXXooXXXXooX",
        " XoX  XooX  XoX ",
        "  XX  XooX  XX  ",
        "    XXXooXXX    ",
        "     XooooX     ",
        "      XooX      ",
        "       XX       ",
        "                ",
    },
    7, 7};

const Picture kPen{"PEN",
    {
        "           XXX  ",
        "          XoooX ",
        "         XoooooX",
        "        XoooooX ",
        "       XoooooX  ",
        "      XoooooX   ",
        "     XoooooX    ",
        "    XoooooX     ",
        "   XoooooX      ",
        "  XoXoooX       ",
        "  XooXoX        ",
        " XoooXX         ",
        " XooX           ",
        "XoXX            ",
        "XX              ",
        "                ",
    },
    0, 14};

const Picture kCorrect{"CORR",
    {
        "       X        ",
        "       X        ",
        "   XXXXXXXXX    ",
        "   XoooooooX    ",
        "    XoooooX     ",
        "     XoooX      ",
        "      XoX       ",
        "XXXXXXXoXXXXXXX ",
        "      XoX       ",
        "       X        ",
        "       X        ",
        "       X        ",
        "       X        ",
        "       X        ",
        "       X        ",
        "                ",
    },
    7, 7};

const Picture kIntens{"INTENS",
    {
        "       XX       ",
        "      XooX      ",
        "     XooooX     ",
        "    XooooooX    ",
        "   XXXXooXXXX   ",
        "      XooX      ",
        "  XXXXXooXXXXX  ",
        "  XooooooooooX  ",
        "  XXXXXooXXXXX  ",
        "      XooX      ",
        "   XXXXooXXXX   ",
        "    XooooooX    ",
        "     XooooX     ",
        "      XooX      ",
        "       XX       ",
        "                ",
    },
    7, 7};

const Picture kZoom{"ZOOM",
    {
        "    XXXXX       ",
        "  XXoooooXX     ",
        " XoooXXXoooX    ",
        " XooX   XooX    ",
        "XooX  X  XooX   ",
        "XooX  X  XooX   ",
        "XooXXXXXXXooX   ",
        "XooX  X  XooX   ",
        "XooX  X  XooX   ",
        " XooX   XooX    ",
        " XoooXXXooooX   ",
        "  XXoooooXoooX  ",
        "    XXXXX XoooX ",
        "           XoooX",
        "            XooX",
        "             XX ",
    },
    6, 6};

const Picture kAdd{"ADD",
    {
        "X               ",
        "XX              ",
        "XoX             ",
        "XooX            ",
        "XoooX           ",
        "XooooX          ",
        "XoooooX         ",
        "XooooooX   XXX  ",
        "XoooXXXX   XoX  ",
        "XooX     XXXoXXX",
        "XoX      XoooooX",
        "XX       XXXoXXX",
        "X          XoX  ",
        "           XXX  ",
        "                ",
        "                ",
    },
    0, 0};

const Picture kMultiply{"MUL",
    {
        "X               ",
        "XX              ",
        "XoX             ",
        "XooX            ",
        "XoooX           ",
        "XooooX          ",
        "XoooooX         ",
        "XooooooX        ",
        "XoooXXXX XX   XX",
        "XooX     XoX XoX",
        "XoX       XoXoX ",
        "XX         XoX  ",
        "X         XoXoX ",
        "         XoX XoX",
        "         XX   XX",
        "                ",
    },
    0, 0};

// clang-format on

const Picture* PictureOf(uint32_t code) {
    switch (code) {
        case 7:
            return &kPen;
        case 8:
            return &kCorrect;
        case 9:
            return &kIntens;
        case 10:
            return &kZoom;
        case 11:
            return &kAdd;
        case 12:
            return &kMultiply;
        default:
            return &kMove;
    }
}

HCURSOR MakeCursor(const Picture& picture) {
    std::vector<uint32_t> pixels(static_cast<size_t>(kSize * kSize), 0);
    for (int32_t row = 0; row < 16; ++row) {
        const std::string_view cells = picture.rows[static_cast<size_t>(row)];
        for (int32_t column = 0; column < 16 && column < static_cast<int32_t>(cells.size());
             ++column) {
            const char c = cells[static_cast<size_t>(column)];
            const uint32_t colour = c == 'X' ? 0xFF000000u : (c == 'o' ? 0xFFFFFFFFu : 0u);
            for (int32_t dy = 0; dy < 2; ++dy)
                for (int32_t dx = 0; dx < 2; ++dx)
                    pixels[static_cast<size_t>((2 * row + dy) * kSize + 2 * column + dx)] = colour;
        }
    }
    return ui::CreateCursorFromPixels(kSize, kSize, pixels.data(), 2 * picture.hotX,
                                      2 * picture.hotY);
}

}  // namespace

HCURSOR CVQToolCursors::GetToolCursor(uint32_t code) {
    const uint32_t c = code & 0xFFFF;
    switch (c) {
        case 1:
            return ui::LoadCursorW(0, IDC_CROSS);
        case 2:
            return ui::LoadCursorW(0, IDC_SIZENESW);
        case 3:
            return ui::LoadCursorW(0, IDC_SIZENWSE);
        case 4:
            return ui::LoadCursorW(0, IDC_SIZENS);
        case 5:
            return ui::LoadCursorW(0, IDC_SIZEWE);
        case 6:
            return ui::LoadCursorW(0, IDC_HAND);
        default:
            break;
    }
    // Made once, on the GUI thread where the mouse tools run.
    const size_t slot = c >= 7 && c <= 12 ? c : 0;
    if (!m_hCursors[0]) m_hCursors[0] = MakeCursor(kMove);
    if (!m_hCursors[slot]) m_hCursors[slot] = MakeCursor(*PictureOf(c));
    // A picture that could not be made shows the move cursor.
    if (!m_hCursors[slot]) return m_hCursors[0] ? m_hCursors[0] : ui::LoadCursorW(0, IDC_SIZEALL);
    return m_hCursors[slot];
}
