// The colour list's entries: two palettes of eight and the colour dialog,
// which opens beside the control, towards the middle of the screen.
#include "app/gui/widger/input/activation.h"
#include "app/gui/widger/show/show_state.h"
#include "app/gui/widger/widger.h"
#include "platform/ui/colour_dialog.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace ui = kestrola::ui;

namespace {

constexpr uint32_t kSecondPalette = 0x10000000;
constexpr int32_t kDialogEntry = 8;
constexpr COLORREF kPalette[2][8] = {
    {0xFF8000, 0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFFFF00, 0xFF00FF, 0x004080},
    {0xFF9121, 0x006700, 0x0000FF, 0x670067, 0x00BFFF, 0xCC9900, 0x009965, 0xFF0000},
};

}  // namespace

int32_t CVQWidgetPainting::ChooseColour(HWND control, int32_t entry, COLORREF current,
                                        uint32_t flags) {
    // Entries 0 to 7 answer at once from the palette row the flag picks: entry 1 gives 0x0000FF
    // without kSecondPalette and 0x006700 with it.
    if (entry >= 0 && entry < kDialogEntry)
        return static_cast<int32_t>(kPalette[(flags & kSecondPalette) ? 1 : 0][entry]);
    // An entry outside 0 to 8 answers -1, the same value as a dialog closed without a choice.
    if (entry != kDialogEntry) return -1;
    RECT beside{0, 0, 0, 0};
    if (control) ui::GetWindowRect(control, &beside);
    ui::ColourDialogRequest request;
    request.initial = current;
    request.custom = &m_pState->customColours;
    // With a half width of 960, a control starting at 1000 and a dialog 300 wide, the dialog goes
    // at x = 700, its right edge touching the control. Without a control the rectangle is all
    // zeros and the dialog opens at 0, 0.
    request.place = [beside](SIZE size) {
        const int32_t halfWidth = ui::GetSystemMetrics(SM_CXFULLSCREEN) / 2;
        const int32_t halfHeight = ui::GetSystemMetrics(SM_CYFULLSCREEN) / 2;
        POINT at;
        at.x = beside.left > halfWidth ? beside.left - size.cx : beside.right;
        at.y = beside.top > halfHeight ? beside.top - size.cy : beside.bottom;
        return at;
    };
    const auto chosen = ui::RunColourDialog(request);
    if (!chosen) return -1;
    // Only the 24 colour bits are kept, and a chosen black comes back as 1, so a caller can read 0
    // as "no colour".
    const auto colour = static_cast<int32_t>(*chosen & 0xFFFFFF);
    return colour == 0 || colour == -1 ? 1 : colour;
}
