// The picture side of the skin painter: control pictures in numbered slots,
// replacement pictures of bitmaps, and the image drawer with its slicing and
// colour matrices. Pictures are decoded once and kept for the run.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "app/gui/widger/show/skin.h"
#include "platform/os/folders.h"
#include "platform/ui/gdi.h"
#include "platform/ui/image_file.h"

namespace ui = kestrola::ui;
namespace os = kestrola::os;

namespace {

struct SlotFile {
    const char16_t* folder;
    const char16_t* name;
};

// Folder and base name of each slot; the scroll-bar slots are whole file names.
constexpr SlotFile kSlotFiles[CVQSkin::kSlots] = {
    {u"DataButtons", u"Normal"},
    {u"DataButtons", u"Press"},
    {u"DataButtons", u"High"},
    {u"Combos", u"Arrow"},
    {u"Spinners", u"Normal"},
    {u"Spinners", u"PressU"},
    {u"Spinners", u"PressD"},
    {u"Sliders", u"BackH"},
    {u"Sliders", u"BackV"},
    {u"Sliders", u"PointerH"},
    {u"Sliders", u"PointerV"},
    {u"ScrollBars", u"BackH.png"},
    {u"ScrollBars", u"BackPressH.png"},
    {u"ScrollBars", u"ForeH.png"},
    {u"ScrollBars", u"ForePressH.png"},
    {u"ScrollBars", u"CenterH"},
    {u"ScrollBars", u"BackV.png"},
    {u"ScrollBars", u"BackPressV.png"},
    {u"ScrollBars", u"ForeV.png"},
    {u"ScrollBars", u"ForePressV.png"},
    {u"ScrollBars", u"CenterV"},
};

}  // namespace

CVQSkin::~CVQSkin() {
    ReleaseImages();
}

void CVQSkin::ReleaseImages() {
    for (HBITMAP& slot : m_Slots)
        if (slot) {
            ui::DeleteObject(slot);
            slot = 0;
        }
    m_SlotTried.fill(false);
    for (const auto& entry : m_Registered) ui::DeleteObject(entry.second);
    m_Registered.clear();
}

HBITMAP CVQSkin::LoadSlotImage(int32_t slot, const char16_t* folder, const char16_t* name) {
    if (slot < 0 || slot >= kSlots) return 0;
    if (m_SlotTried[static_cast<size_t>(slot)]) return m_Slots[static_cast<size_t>(slot)];
    m_SlotTried[static_cast<size_t>(slot)] = true;
    std::u16string relative = u"BITMAPS\\SKINS\\";
    for (char c : std::to_string(m_Settings.nSkin)) relative += static_cast<char16_t>(c);
    relative += u"\\";
    relative += folder ? folder : u"";
    if (name) {
        relative += u"\\";
        relative += name;
        relative += u".png";
    }
    const auto path = os::mapCheckedPath(relative);
    // Skin pictures keep their transparency: a round button shows what lies behind it.
    if (path && std::filesystem::exists(*path))
        m_Slots[static_cast<size_t>(slot)] = ui::LoadBitmapFile(path->string(), true);
    return m_Slots[static_cast<size_t>(slot)];
}

HBITMAP CVQSkin::SlotImage(int32_t slot) {
    if (slot < 0 || slot >= kSlots) return 0;
    const SlotFile& file = kSlotFiles[slot];
    const bool whole = std::u16string_view(file.name).ends_with(u".png");
    if (!whole) return LoadSlotImage(slot, file.folder, file.name);
    std::u16string relative = std::u16string(file.folder) + u"\\" + file.name;
    return LoadSlotImage(slot, relative.c_str(), nullptr);
}

bool CVQSkin::LoadImage(HBITMAP bitmap, const std::string& file) {
    if (!bitmap || m_Registered.count(bitmap)) return false;
    if (!std::filesystem::exists(file)) return false;
    const HBITMAP picture = ui::LoadBitmapFile(file, true);
    if (!picture) return false;
    m_Registered.emplace(bitmap, picture);
    return true;
}

bool CVQSkin::DrawRegisteredImage(HDC dc, HBITMAP bitmap, int32_t x, int32_t y, int32_t width,
                                  int32_t height, uint32_t state, int32_t marginX,
                                  int32_t marginY) {
    const auto it = m_Registered.find(bitmap);
    if (it == m_Registered.end()) return false;
    DrawImage(dc, it->second, x, y, width, height, state, 0, 0, 0, 0, 0, marginX, marginY);
    return true;
}

bool CVQSkin::StateMatrix(uint32_t state, COLORREF tint, float m[12]) const {
    std::fill(m, m + 12, 0.0f);
    if (!(state & kEnabled)) {
        const float t = m_bDarkDisabled ? 0.15f : 0.5f;
        for (int32_t row = 0; row < 3; ++row) {
            m[row * 4] = 0.15f;
            m[row * 4 + 1] = 0.3f;
            m[row * 4 + 2] = 0.05f;
            m[row * 4 + 3] = t;
        }
        return true;
    }
    if (tint) {
        const float parts[3] = {GetRValue(tint) / 255.0f, GetGValue(tint) / 255.0f,
                                GetBValue(tint) / 255.0f};
        for (int32_t row = 0; row < 3; ++row)
            for (int32_t column = 0; column < 3; ++column) m[row * 4 + column] = parts[row] / 3;
        return true;
    }
    if (state & kPressed) {
        m[0] = m[5] = m[10] = 0.85f;
        m[3] = 0.15f;
        m[7] = 0.25f;
        m[11] = 0.35f;
        return true;
    }
    if (state & kHot) {
        m[0] = m[5] = 0.85f;
        m[10] = 0.75f;
        m[3] = m[7] = 0.15f;
        return true;
    }
    return false;
}

void CVQSkin::DrawImage(HDC dc, HBITMAP image, int32_t x, int32_t y, int32_t width, int32_t height,
                        uint32_t state, COLORREF tint, int32_t sx, int32_t sy, int32_t sw,
                        int32_t sh, int32_t marginX, int32_t marginY) {
    SIZE size{0, 0};
    if (!image || !ui::GetBitmapSize(image, &size)) return;
    if (width == 0) {
        width = m_nLastWidth = size.cx;
        x -= width / 2;
    }
    if (height == 0) {
        height = m_nLastHeight = size.cy;
        y -= height / 2;
    }
    if (sw == 0) sw = size.cx - marginX < 2 ? 1 : size.cx - marginX;
    if (sh == 0) sh = size.cy - marginY < 2 ? 1 : size.cy - marginY;
    if (sx < 0) sx = size.cx - 1 + sx;
    if (sy < 0) sy = size.cy - 1 + sy;
    if (sw < 0) sw = size.cx + sw - sx;
    if (sh < 0) sh = size.cy + sh - sy;
    const RECT destination{x, y, x + width, y + height};
    const RECT source{sx, sy, sx + sw, sy + sh};
    float matrix[12];
    const bool recolour = StateMatrix(state, tint, matrix);
    ui::DrawBitmapMatrix(dc, &destination, image, &source, recolour ? matrix : nullptr);
}

void CVQSkin::DrawDataButtonImage(HDC dc, const RECT& rect, COLORREF tint, uint32_t state,
                                  bool atRest) {
    if (!tint) return;
    const bool pressed = (state & 0x2) != 0, hot = (state & 0x4) != 0;
    const int32_t slot = pressed ? 1 : hot ? 2 : atRest ? 1 : 0;
    const int32_t cx = (rect.left + rect.right) / 2, cy = (rect.top + rect.bottom) / 2;
    DrawImage(dc, SlotImage(slot), cx, cy, 0, 0, kEnabled, tint);
    if (!pressed) return;
    HPEN pen = ui::CreatePen(PS_SOLID, 3, 0xF5EBCD);
    HGDIOBJ oldPen = ui::SelectObject(dc, pen);
    HGDIOBJ oldBrush = ui::SelectObject(dc, ui::GetStockObject(NULL_BRUSH));
    ui::RoundRect(dc, cx - m_nLastWidth / 2, cy - m_nLastHeight / 2, cx + m_nLastWidth / 2,
                  cy + m_nLastHeight / 2, 3, 3);
    ui::SelectObject(dc, oldPen);
    ui::SelectObject(dc, oldBrush);
    ui::DeleteObject(pen);
}

bool CVQSkin::ConvertImage(const std::string& source, const std::string& target,
                           const char* mimeType) {
    const char* format = nullptr;
    if (mimeType && std::strcmp(mimeType, "image/bmp") == 0) format = "BMP";
    if (mimeType && std::strcmp(mimeType, "image/png") == 0) format = "PNG";
    if (mimeType && std::strcmp(mimeType, "image/jpeg") == 0) format = "JPG";
    if (!format) return false;
    const HBITMAP picture = ui::LoadBitmapFile(source);
    if (!picture) return false;
    const bool saved = ui::SaveBitmapFile(picture, target, format);
    ui::DeleteObject(picture);
    return saved;
}
