// The skinned parts of control windows: scroll bars, combo-box arrows,
// spinners and sliders drawn from the skin's control pictures, and the
// background picture that an image row lends its container.
#include <algorithm>
#include <cstdint>

#include "app/gui/widger/pass/gui_build.h"
#include "app/gui/widger/show/skin.h"
#include "app/gui/widger/widget_table.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"
#include "sdk/vq_widget_kinds.h"

namespace ui = kestrola::ui;

namespace {

// All of these bits must be set on the image, not just one of them.
constexpr uint32_t kRowPictureFlags = 0x10007;
constexpr uint32_t kDroppedState = 0x2;
// The last two elements that Defines in the scheme lookup accepts.
constexpr int32_t kComboArea = 21, kComboAreaDropped = 22;
// Skin mode bits that hand a kind's window to the skin.
constexpr uint32_t kSkinCombos = 0x4000, kSkinSpinners = 0x100000, kSkinSliders = 0x80;

SIZE SizeOf(HBITMAP image) {
    SIZE size{0, 0};
    if (image) ui::GetBitmapSize(image, &size);
    return size;
}

// Thumb start and length along a track of length track.
void Thumb(const ui::SCROLLINFO& info, int32_t track, int32_t& start, int32_t& length) {
    // A range of at least 1 avoids a division by zero when both limits are equal, and the 64-bit
    // products keep a long track times a large position from overflowing. With limits 0 and 100,
    // position 50, page 25 and a track of 168, the start is 84 and the length 42.
    const int64_t range = std::max<int64_t>(int64_t{info.nMax} - info.nMin, 1);
    start = static_cast<int32_t>(int64_t{track} * info.nPos / range);
    length = static_cast<int32_t>(int64_t{track} * static_cast<int64_t>(info.nPage) / range);
}

}  // namespace

// Answers from the mode bits alone, without looking at nSkin; kinds not listed are refused in any
// mode.
bool CVQSkin::SubclassesKind(int32_t kind) const {
    const uint32_t mode = m_Settings.nSkinMode;
    switch (kind) {
        case VQW_KIND_COMBO:
        case VQW_KIND_EDIT_COMBO:
            return (mode & kSkinCombos) != 0;
        case VQW_KIND_SPINNER:
            return (mode & kSkinSpinners) != 0;
        case VQW_KIND_SLIDER:
            return (mode & kSkinSliders) != 0;
        case VQW_KIND_SCROLL:
            return (mode & VQSKIN_SCROLL_BARS) != 0;
        default:
            return false;
    }
}

void CVQSkin::DrawScrollBar(HDC dc, const RECT& bar, const ui::SCROLLINFO& info,
                            int32_t pressedPart) {
    // A square bar counts as vertical.
    const bool horizontal = bar.right - bar.left > bar.bottom - bar.top;
    const auto pressed = [&](int32_t part) { return pressedPart == part; };
    const int32_t back = horizontal ? kBarBackH : kBarBackV;
    const int32_t fore = horizontal ? kBarThumbH : kBarThumbV;
    // The pressed variant of a background or thumb sits in the slot right after the resting one,
    // so the slot order must not change.
    const HBITMAP backImage = SlotImage(back), backPressed = SlotImage(back + 1);
    const HBITMAP thumbImage = SlotImage(pressed(4) ? fore + 1 : fore);
    const HBITMAP grip = SlotImage(horizontal ? kBarGripH : kBarGripV);
    const SIZE backSize = SizeOf(backImage), thumbSize = SizeOf(thumbImage);
    const auto backOf = [&](bool down) { return down ? backPressed : backImage; };
    if (horizontal) {
        const int32_t h = bar.bottom - bar.top, y = (bar.top + bar.bottom) / 2;
        const int32_t width = bar.right - bar.left, iw = backSize.cx;
        // One background picture serves both arrows and the track between them. Each arrow is
        // drawn 8 or 10 pixels longer than its square, and the track is laid over that surplus
        // afterwards, so the order matters. A bar 200 by 16 has arrows at 0 to 24 and 174 to 200,
        // and a track at 16 to 184.
        DrawImage(dc, backOf(pressed(0)), bar.left, y, h + 8, 0, kEnabled, 0, 0, 0, h, 0);
        DrawImage(dc, backOf(pressed(1)), bar.right - h - 10, y, h + 10, 0, kEnabled, 0, iw - 1 - h,
                  0, h, 0);
        // The track is a single piece, so a press on either side of the thumb shows all of it
        // pressed.
        DrawImage(dc, backOf(pressed(2) || pressed(3)), bar.left + h, y, width - 2 * h, 0, kEnabled,
                  0, h, 0, iw - 3 * h, 0);
        int32_t start = 0, length = 0;
        Thumb(info, width - 2 * h, start, length);
        // Thumb counts from the start of the track, which begins one arrow square into the bar. A
        // start of 84 in a bar at 0 with a height of 16 becomes 100.
        start += bar.left + h;
        const int32_t tw = thumbSize.cx;
        DrawImage(dc, thumbImage, start, y, 5, 0, kEnabled, 0, 0, 0, 5, 0);
        DrawImage(dc, thumbImage, start + length - 5, y, 5, 0, kEnabled, 0, tw - 6, 0, 5, 0);
        // The two caps take 5 pixels each and only the middle stretches. The test also keeps a
        // width of 0 from reaching DrawImage, which would take it as a request for the natural
        // size.
        if (length > 10)
            DrawImage(dc, thumbImage, start + 5, y, length - 10, 0, kEnabled, 0, 5, 0, tw - 15, 0);
        DrawImage(dc, grip, start + length / 2, y, 0, 0, kEnabled);
        return;
    }
    // The same pieces with the axes swapped, except that the thumb and grip sit one pixel right of
    // the centre line.
    const int32_t w = bar.right - bar.left, x = (bar.left + bar.right) / 2;
    const int32_t height = bar.bottom - bar.top, ih = backSize.cy;
    DrawImage(dc, backOf(pressed(0)), x, bar.top, 0, w + 8, kEnabled, 0, 0, 0, 0, w);
    DrawImage(dc, backOf(pressed(1)), x, bar.bottom - w - 10, 0, w + 10, kEnabled, 0, 0, ih - 1 - w,
              0, w);
    DrawImage(dc, backOf(pressed(2) || pressed(3)), x, bar.top + w, 0, height - 2 * w, kEnabled, 0,
              0, w, 0, ih - 3 * w);
    int32_t start = 0, length = 0;
    Thumb(info, height - 2 * w, start, length);
    start += bar.top + w;
    const int32_t th = thumbSize.cy;
    DrawImage(dc, thumbImage, x + 1, start, 0, 5, kEnabled, 0, 0, 0, 0, 5);
    DrawImage(dc, thumbImage, x + 1, start + length - 5, 0, 5, kEnabled, 0, 0, th - 6, 0, 5);
    if (length > 10)
        DrawImage(dc, thumbImage, x + 1, start + 5, 0, length - 10, kEnabled, 0, 0, 5, 0, th - 15);
    DrawImage(dc, grip, x + 1, start + length / 2, 0, 0, kEnabled);
}

void CVQSkin::DrawComboArrow(HWND window, HDC dc, int32_t widget, const RECT& area) {
    const bool dropped = ui::SendMessageW(window, CB_GETDROPPEDSTATE, 0, 0) != 0;
    const bool enabled = ui::IsWindowEnabled(window) != 0;
    const int32_t height = area.bottom - area.top;
    // The face reaches two heights to the left of the arrow area, so its rounded left corners fall
    // outside that area. For an area 20 high starting at 100 it begins at 60 and covers whatever
    // was painted there before.
    const RECT wide{area.left - 2 * height, area.top, area.right, area.bottom};
    // The result is ignored, so the arrow is drawn even when no scheme defines the face. A
    // disabled window gets the flat grey because rounded is 2.
    DrawSchemeBackground(window, dc, widget, dropped ? kComboAreaDropped : kComboArea, 0, 0, 2,
                         nullptr, m_Settings.nSkinRadius, &wide, 0, 0);
    const uint32_t state = (enabled ? kEnabled : 0) | (dropped ? kDroppedState : 0);
    DrawImage(dc, SlotImage(kComboArrow), (area.left + area.right) / 2,
              (area.top + area.bottom) / 2, 0, 0, state);
}

void CVQSkin::DrawSpinner(HWND window, HDC dc, POINT cursor) {
    RECT client{};
    ui::GetClientRect(window, &client);
    int32_t slot = kSpinner;
    // Only the height of the cursor counts: in a client area 20 high, 9 shows the upper half
    // pressed and 10 the lower. The picture is for the whole spinner, so one slot is drawn in any
    // state.
    if (m_hPressed == window)
        slot = cursor.y < (client.top + client.bottom) / 2 ? kSpinnerUp : kSpinnerDown;
    DrawImage(dc, SlotImage(slot), (client.left + client.right) / 2,
              (client.top + client.bottom) / 2, 0, 0, kEnabled);
}

void CVQSkin::DrawSlider(HWND window, HDC dc) {
    RECT client{}, thumb{};
    ui::GetClientRect(window, &client);
    ui::SendMessageW(window, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
    // The thumb is drawn as a square with the shorter side of the system thumb: 11 by 21 gives 11.
    // The same size insets the track at both ends, so a slider 200 wide has its track from 11 to
    // 189.
    const int32_t s = std::min(thumb.right - thumb.left, thumb.bottom - thumb.top);
    POINT c{(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2};
    const int32_t width = client.right - client.left, height = client.bottom - client.top;
    if (width > height) {
        // Along the slider the position follows the system thumb, while across it the picture is
        // centred in the window.
        c.y = (client.top + client.bottom) / 2;
        DrawImage(dc, SlotImage(kSliderBackH), s, c.y, width - 2 * s, 0, kEnabled);
        // DrawImage centres on a coordinate only where the size is 0. The thumb has both sizes
        // given, so half of its side is subtracted here.
        DrawImage(dc, SlotImage(kSliderThumbH), c.x - s / 2, c.y - s / 2, s, s, kEnabled);
    } else {
        c.x = (client.left + client.right) / 2;
        DrawImage(dc, SlotImage(kSliderBackV), c.x, s, 0, height - 2 * s, kEnabled);
        DrawImage(dc, SlotImage(kSliderThumbV), c.x - s / 2, c.y - s / 2, s, s, kEnabled);
    }
}

void CVQSkin::DrawRowPicture(HWND window, HDC dc, int32_t widget) {
    if (!m_pTable || !window) return;
    int32_t at = widget;
    // The climb starts at the widget itself and does not stop at a match, so the picture of an
    // outer row is drawn after that of an inner one.
    for (int32_t level = 0; level < kMaxLevels && m_pTable->IsIndex(at); ++level) {
        const CVQWid& row = m_pTable->Wid(at);
        const int32_t first = row.m_nFirstChild;
        if (row.m_nKind == VQW_KIND_GRID && row.m_hWnd && first > 0 && m_pTable->IsIndex(first)) {
            const CVQWid& image = m_pTable->Wid(first);
            if (image.m_nKind == VQW_KIND_IMAGE &&
                (image.m_nFlags & kRowPictureFlags) == kRowPictureFlags && image.m_hWnd) {
                // The bitmap still belongs to the image control, so it is not deleted here.
                const auto bitmap = static_cast<HBITMAP>(
                    ui::SendMessageW(image.m_hWnd, BM_GETIMAGE, IMAGE_BITMAP, 0));
                RECT box{}, mine{};
                ui::GetWindowRect(row.m_hWnd, &box);
                ui::GetWindowRect(window, &mine);
                // The offset is usually negative for a window inside the row: a row at left 100
                // and a window at 160 give -60, so the window shows its own part of the stretched
                // picture.
                const int32_t x = box.left - mine.left, y = box.top - mine.top;
                const int32_t w = box.right - box.left, h = box.bottom - box.top;
                // A replacement registered for this bitmap is preferred; the control's own bitmap
                // is drawn only when that call answers false.
                if (bitmap && !DrawRegisteredImage(dc, bitmap, x, y, w, h, kEnabled, 1, 1))
                    DrawImage(dc, bitmap, x, y, w, h, kEnabled, 0, 0, 0, 0, 0, 1, 1);
            }
        }
        if (at == 0) break;
        at = row.m_nParent;
    }
}
