// Text labels: rotation, alignment, overlap avoidance, raised unit exponents
// and the rectangle modes.
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

#include "app/view/drawer/drawer.h"
#include "app/view/drawer/gdi_extras.h"
#include "app/view/drawer/view_state.h"
#include "platform/os/text.h"
#include "platform/ui/gdi.h"

namespace ui = kestrola::ui;

namespace {

constexpr char16_t kMicro = u'\u03BC';

// Edges are half-open: rectangles that merely touch, such as right 101 against left 101, do not
// overlap.
bool Overlaps(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Where the unit "cm-" + raised one starts, when more text follows it; npos otherwise.
size_t FindRaisedUnit(const std::u16string& text) {
    // The bound adds to i because size() - 3 would wrap round for texts shorter than three
    // characters. For "1/cm-¹ x" the result is 2; with nothing after the raised one, the label is
    // drawn in one piece.
    for (size_t i = 0; i + 3 < text.size(); ++i) {
        if ((text[i] == u'c' || text[i] == u'C') && (text[i + 1] == u'm' || text[i + 1] == u'M') &&
            text[i + 2] == u'-' && text[i + 3] == u'\u00B9' && i + 4 < text.size())
            return i;
    }
    return std::u16string::npos;
}

SIZE Extent(HDC dc, std::u16string_view text) {
    SIZE size;
    ui::GetTextExtentPoint32W(dc, text.data(), static_cast<int32_t>(text.size()), &size);
    return size;
}

// Text at (x, y) turned by degrees (0 draws plainly).
void Text(HDC dc, int32_t x, int32_t y, std::u16string_view text, double degrees) {
    if (degrees == 0.0)
        ui::TextOutW(dc, x, y, text.data(), static_cast<int32_t>(text.size()));
    else
        vqdraw::RotatedText(dc, x, y, text, degrees);
}

// The font selected into dc, underlined, for as long as the scope lasts.
class UnderlinedFont {
public:
    // A zero font, one without a description or one already underlined leaves the scope without
    // effect, so DrawLabel can make it for every label it draws.
    UnderlinedFont(HDC dc, HGDIOBJ font) : m_hDC(dc) {
        LOGFONTW description;
        if (!font || !ui::GetFontDescription(font, &description) || description.lfUnderline) return;
        description.lfUnderline = 1;
        m_hFont = ui::CreateFontIndirectW(&description);
        if (m_hFont) m_hBefore = ui::SelectObject(dc, m_hFont);
    }
    ~UnderlinedFont() {
        if (!m_hFont) return;
        // The font must be out of the context before it is deleted.
        if (m_hBefore) ui::SelectObject(m_hDC, m_hBefore);
        ui::DeleteObject(m_hFont);
    }
    UnderlinedFont(const UnderlinedFont&) = delete;
    UnderlinedFont& operator=(const UnderlinedFont&) = delete;

private:
    HDC m_hDC;
    HFONT m_hFont = 0;
    HGDIOBJ m_hBefore = 0;
};

}  // namespace

// Works in a fixed order: decode, measure, align, keep inside, test for overlap, track for the
// hover, then draw. Each placement step moves x and y before the next one reads the box, so
// another order would test or track a box other than the one drawn. rect is input for the fit,
// wrap and ellipsis modes; in plain drawing, and whenever a raised unit is split, it receives the
// label's box grown by one pixel.
void CVQDrawer::DrawLabel(int32_t x, int32_t y, const char* text, uint32_t flags,
                          const char* suffix, double angle, RECT* rect) {
    if (!text) return;
    const int32_t language = m_pView->Links().language ? m_pView->Links().language() : 0;
    const bool eastern = language == 4 || language == 25;
    std::u16string wide;
    if (flags & VQDL_WIDE) {
        wide = reinterpret_cast<const char16_t*>(text);
    } else {
        wide = kestrola::os::cp1252ToUtf16(text);
        // Only byte text is changed: its micro sign becomes the Greek mu for these languages. Text
        // given as UTF-16 is taken as it is.
        if (eastern && std::strchr(text, '\xB5'))
            std::replace(wide.begin(), wide.end(), u'\u00B5', kMicro);
    }
    std::u16string tail;
    if (suffix) tail = kestrola::os::cp1252ToUtf16(suffix);

    // Exactly 90 degrees is the one turned case with a matching box. Any other angle keeps the box
    // of the unturned text and takes no part in the overlap test.
    const double degrees = (flags & VQDL_VERTICAL) ? 90.0 : angle;
    const bool vertical = degrees == 90.0;

    SIZE size;
    TextExtent(reinterpret_cast<const char*>(wide.c_str()), &size, VQDL_WIDE);
    int32_t w = size.cx, h = size.cy;
    const int32_t textHeight = h;
    int32_t tailWidth = 0;
    if (!tail.empty()) {
        SIZE t;
        TextExtent(reinterpret_cast<const char*>(tail.c_str()), &t, VQDL_WIDE);
        tailWidth = t.cx;
        // The suffix counts in the width before alignment, so a centred or right-aligned label is
        // placed as a whole.
        w += tailWidth;
    }
    const int32_t textWidth = w;
    if (vertical) std::swap(w, h);

    // Vertical text grows towards smaller y, so the signs turn round: with h = 40 and y = 100,
    // middle alignment moves y to 120 and the box covers 80 to 120.
    if (flags & VQDL_MIDDLE) y += vertical ? h / 2 : -h / 2;
    if (flags & VQDL_BOTTOM) y += vertical ? h : -h;
    if (flags & VQDL_CENTRE) x -= w / 2;
    if (flags & VQDL_RIGHT) x -= w;
    // The box the label covers: vertical text runs upward from (x, y).
    auto box = [&] { return vertical ? RECT{x, y - h, x + w, y} : RECT{x, y, x + w, y + h}; };
    if (flags & VQDL_INSIDE) {
        const int32_t margin = h / 4;
        RECT b = box();
        // With h = 16 the margin is 4: a box ending at 410 in an area ending at 400 moves left by
        // 14, to 396.
        if (b.right > m_rcFull.right - margin) x -= b.right - (m_rcFull.right - margin);
        if (b.left < m_rcFull.left + margin) x += m_rcFull.left + margin - b.left;
        b = box();
        if (b.bottom > m_rcFull.bottom - margin) y -= b.bottom - (m_rcFull.bottom - margin);
        if (b.top < m_rcFull.top + margin) y += m_rcFull.top + margin - b.top;
    }
    if ((flags & VQDL_NO_OVERLAP) && (degrees == 0.0 || vertical)) {
        RECT b = box();
        // New and stored rectangles are both grown by one pixel, so labels side by side keep two
        // pixels between them: after a box ending at 100, stored as 101, the next must start at
        // 102 or later. A skipped label returns before TrackDrawn and so never reaches the hover
        // record.
        const RECT grown{b.left - 1, b.top - 1, b.right + 1, b.bottom + 1};
        for (const RECT& earlier : m_Labels)
            if (Overlaps(grown, earlier)) {
                if ((flags & VQDL_EMPTY_WHEN_SKIPPED) && rect) *rect = RECT{};
                return;
            }
        m_Labels.push_back(grown);
    }

    const RECT b = box();
    const bool hotSpot = TrackDrawn(VQDB_TRACK, b.left, b.top, b.right, b.bottom, flags);
    // A hovered hot spot (an axis title, a scale, a legend entry) is underlined.
    UnderlinedFont underline(m_hDC, hotSpot ? m_hObject[VQST_FONT] : 0);
    // Every return above comes before this change, so the one reset at the end is enough.
    const int32_t oldMode = ui::SetBkMode(m_hDC, TRANSPARENT);
    const bool useRect = rect && (flags & (VQDL_FIT | VQDL_WRAP | VQDL_LINE_ELLIPSIS));
    const uint32_t align =
        (flags & VQDL_CENTRE) ? DT_CENTER : ((flags & VQDL_RIGHT) ? DT_RIGHT : 0);
    const size_t unit = (flags & VQDL_UNIT) ? FindRaisedUnit(wide) : std::u16string::npos;
    bool boxMode = false;

    if (unit != std::u16string::npos) {
        // "cm", then the minus raised by a quarter of the height, then the rest.
        boxMode = true;
        // For "cm-¹ x" the pieces are "cm", "-" and "¹ x", the one being a raised character
        // already; the eastern case lifts "-¹" together and leaves " x".
        const std::u16string head = wide.substr(0, unit + 2);
        const std::u16string raised = eastern ? std::u16string(u"-\u00B9") : std::u16string(u"-");
        const std::u16string rest = wide.substr(eastern ? unit + 4 : unit + 3);
        const int32_t rise = textHeight / 4;
        int32_t along = 0;
        auto at = [&](int32_t advance, int32_t up, std::u16string_view piece) {
            if (vertical)
                Text(m_hDC, x - up, y - advance, piece, degrees);
            else
                Text(m_hDC, x + advance, y - up, piece, degrees);
        };
        at(along, 0, head);
        along += Extent(m_hDC, head).cx;
        at(along, rise, raised);
        along += Extent(m_hDC, raised).cx;
        at(along, 0, rest);
    } else if (useRect && (flags & VQDL_FIT)) {
        const HGDIOBJ current = m_hObject[VQST_FONT];
        LOGFONTW font;
        RECT area = *rect;
        HFONT smaller = 0;
        // How far the font shrank and the height of the wrapped text.
        struct Fitted {
            int32_t shrink = 0, height = 0;
        };
        const Fitted* known = nullptr;
        Fitted* kept = nullptr;
        if (current && ui::GetFontDescription(current, &font)) {
            const int32_t full = std::abs(font.lfHeight);
            // How far the font shrank for this font, text, box size and
            // alignment on a raster surface, and the text's height then, are
            // kept: the same measures give the same steps.
            const bool keep = !(m_nPaint & VQPF_OTHER_DEVICE);
            std::string key;
            if (keep) {
                // The key holds the raw bytes of the font description, the three measures and the
                // text. The size of the box counts, its position does not, so equal labels
                // elsewhere share an entry.
                key.resize(sizeof font + 3 * sizeof(int32_t) + wide.size() * sizeof(char16_t));
                const int32_t sizes[3] = {rect->right - rect->left, rect->bottom - rect->top,
                                          static_cast<int32_t>(align)};
                std::memcpy(key.data(), &font, sizeof font);
                std::memcpy(key.data() + sizeof font, sizes, sizeof sizes);
                std::memcpy(key.data() + sizeof font + sizeof sizes, wide.data(),
                            wide.size() * sizeof(char16_t));
                static thread_local std::unordered_map<std::string, Fitted> fits;
                // Emptying must come before the lookup: known and kept point into the map and are
                // used until the text height is settled.
                if (fits.size() > 4096) fits.clear();
                const auto found = fits.find(key);
                if (found != fits.end()) {
                    if (found->second.shrink > 0) {
                        font.lfHeight = -(full - found->second.shrink);
                        smaller = ui::CreateFontIndirectW(&font);
                        ui::SelectObject(m_hDC, smaller);
                    }
                    known = &found->second;
                } else {
                    kept = &fits[key];
                }
            }
            // Each round measures with the font now selected, so the first tests the full size and
            // a text that fits at once keeps shrink 0. With full = 12 the last step is 7, a height
            // of 5, and the search ends there whether the text fits or not. A known result skips
            // the search.
            for (int32_t step = 1; (!keep || kept) && step <= 256 && step < full - 4; ++step) {
                RECT probe = *rect;
                ui::DrawTextW(m_hDC, wide.c_str(), -1, &probe, DT_WORDBREAK | DT_CALCRECT | align);
                if (probe.bottom - probe.top <= rect->bottom - rect->top &&
                    probe.right - probe.left <= rect->right - rect->left)
                    break;
                font.lfHeight = -(full - step);
                const HFONT next = ui::CreateFontIndirectW(&font);
                ui::SelectObject(m_hDC, next);
                // The previous trial font is deleted only after the next has replaced it in the
                // context.
                if (smaller) ui::DeleteObject(smaller);
                smaller = next;
                if (kept) kept->shrink = step;
            }
        }
        int32_t textH = known ? known->height : 0;
        if (!known) {
            RECT probe = *rect;
            textH =
                ui::DrawTextW(m_hDC, wide.c_str(), -1, &probe, DT_WORDBREAK | DT_CALCRECT | align);
            if (kept) kept->height = textH;
        }
        // A box from 0 to 60 with text 20 high gives an area from 20 to 40; text still too tall
        // spreads evenly beyond both edges.
        const int32_t middle = (area.top + area.bottom) / 2;
        area.top = middle - textH / 2;
        area.bottom = area.top + textH;
        ui::DrawTextW(m_hDC, wide.c_str(), -1, &area, DT_WORDBREAK | DT_NOPREFIX | align);
        if (smaller) {
            ui::SelectObject(m_hDC, current);
            ui::DeleteObject(smaller);
        }
    } else if (useRect && (flags & VQDL_WRAP)) {
        RECT area = *rect;
        // Wrapping needs a space to break at; a single word gets one centred line, shortened with
        // an ellipsis.
        if (wide.find(u' ') != std::u16string::npos) {
            RECT probe = *rect;
            const int32_t textH =
                ui::DrawTextW(m_hDC, wide.c_str(), -1, &probe, DT_WORDBREAK | DT_CALCRECT | align);
            // The font keeps its size here, so text taller than the box starts at the top edge and
            // is cut at the bottom, instead of losing its first lines.
            area.top = std::max(rect->top, (rect->top + rect->bottom - textH) / 2);
            ui::DrawTextW(m_hDC, wide.c_str(), -1, &area, DT_WORDBREAK | DT_NOPREFIX | align);
        } else {
            ui::DrawTextW(m_hDC, wide.c_str(), -1, &area,
                          DT_SINGLELINE | DT_VCENTER | DT_WORD_ELLIPSIS | DT_NOPREFIX | align);
        }
    } else if (useRect) {
        RECT area = *rect;
        ui::DrawTextW(m_hDC, wide.c_str(), -1, &area,
                      DT_SINGLELINE | DT_VCENTER | DT_WORD_ELLIPSIS | DT_NOPREFIX | align);
    } else {
        boxMode = true;
        Text(m_hDC, x, y, wide, degrees);
    }

    const RECT focus{b.left - 1, b.top - 1, b.right + 1, b.bottom + 1};
    // The frame lies just outside the label's box and takes the text's colour.
    if (flags & VQDL_FOCUS) {
        const HBRUSH brush = ui::CreateSolidBrush(ui::GetTextColor(m_hDC));
        ui::FrameRect(m_hDC, &focus, brush);
        ui::DeleteObject(brush);
    }
    if (boxMode && rect) *rect = focus;
    // textWidth includes the suffix, so textWidth - tailWidth is where the main text ends; a text
    // height of 15 lifts the suffix by 5.
    if (!tail.empty()) {
        // The suffix is raised like an exponent at the end of the label.
        if (vertical)
            Text(m_hDC, x - textHeight / 3, y - (textWidth - tailWidth), tail, degrees);
        else
            Text(m_hDC, x + textWidth - tailWidth, y - textHeight / 3, tail, degrees);
    }
    ui::SetBkMode(m_hDC, oldMode);
}
