/*
 * Finds the colour scheme that applies to a widget and paints its background as a two-colour
 * gradient that can continue from a container into the windows lying in it. DrawOrFill and
 * SchemeColour both go through DrawSchemeBackground, which asks Lookup for a scheme and then
 * either hands back one colour or places, clips and paints the gradient. Lookup climbs the parent
 * links, with the pop-up and main schemes as fallbacks. Painting also writes to the widget's
 * state, so it has a lasting effect.
 */
#include "app/gui/widger/show/skin.h"

#include <algorithm>

#include "app/gui/widger/pass/gui_build.h"
#include "app/gui/widger/widget_table.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"
#include "sdk/name_key.h"
#include "sdk/vq_widget_kinds.h"

namespace ui = kestrola::ui;

namespace {

constexpr uint32_t kGradientFace = 0x800000;  // state bit: the face is a gradient
constexpr uint32_t kPopupFlags = VQWF_TOP_LEVEL | VQWF_NO_GRID;
constexpr COLORREF kDisabledGrey = 0xB4B4B4;
const int32_t kDatasKey = static_cast<int32_t>(GetHash("Datas"));

// Word 0 of a scheme holds direction bits and the colour pairs follow it: element 4, colour 1 is
// word 1 + 8 + 1 = 10.
COLORREF Colour(const CVQDraw& scheme, int32_t element, int32_t which) {
    return static_cast<COLORREF>(scheme.m_Words[1 + 2 * element + which]);
}

// Both colours for painting; the one asked for for a query.
bool Defines(const CVQDraw& scheme, int32_t element, bool query, int32_t which) {
    // Element 22 is the last with a colour pair. A word of 0 means undefined, so a black that
    // counts needs a bit above the low 24, which are all that is painted.
    if (element < 0 || element > 22) return false;
    if (query) return Colour(scheme, element, which) != 0;
    return Colour(scheme, element, 0) != 0 && Colour(scheme, element, 1) != 0;
}

bool IsMenuKind(int32_t kind) {
    return kind == VQW_KIND_MENU_ENTRY || kind == VQW_KIND_CHECK_ENTRY ||
           kind == VQW_KIND_RADIO_ENTRY;
}

bool HasTitle(HWND window) {
    // Room for one character and the terminator is enough to tell an empty title from any other.
    char16_t text[2] = {};
    return window && ui::GetWindowTextW(window, text, 2) > 0;
}

}  // namespace

void CVQSkin::ClearScheme(CVQDraw& scheme) {
    std::fill(std::begin(scheme.m_Words), std::end(scheme.m_Words), 0);
}

void CVQSkin::GradientRect(HDC dc, const RECT& rect, bool vertical, COLORREF first,
                           COLORREF second) {
    ui::GradientRect(dc, &rect, first & 0xFFFFFF, second & 0xFFFFFF, vertical);
}

const CVQDraw* CVQSkin::Lookup(HWND window, int32_t widget, int32_t& element, bool query,
                               int32_t which, int32_t& reference, bool& titleBand,
                               uint32_t flags) const {
    reference = -1;
    titleBand = false;
    if (!(flags & kMainOnly)) {
        const CVQWid& self = m_pTable->Wid(widget);
        bool bandsPossible = true;
        int32_t a = widget;
        // The level limit ends the climb even if parent links form a loop. Index 0 is the root,
        // and its own parent is not followed.
        for (int32_t level = 0; level < kMaxLevels && m_pTable->IsIndex(a); ++level) {
            const CVQWid& w = m_pTable->Wid(a);
            // A frame named "Datas" lends nothing to what lies in it.
            if (a != widget && w.m_nKind == VQW_KIND_FRAME && w.m_nNameKey == kDatasKey) {
                if (a == 0) break;
                a = w.m_nParent;
                continue;
            }
            // From a scroll panel upwards, no frame further out can turn the face into a title
            // band.
            if (w.m_nKind == VQW_KIND_SCROLL) bandsPossible = false;
            const bool schemed = m_pTable->HasScheme(w.m_nScheme);
            const CVQDraw* own = schemed ? &m_pTable->Scheme(w.m_nScheme) : nullptr;
            // The widget itself counts: a frame folded to its title band
            // paints the band.
            if (bandsPossible && window && w.m_nKind == VQW_KIND_FRAME &&
                !(w.m_nFlags & VQWF_COMPACT) && HasTitle(w.m_hWnd)) {
                RECT mine{}, frame{};
                ui::GetWindowRect(window, &mine);
                ui::GetWindowRect(w.m_hWnd, &frame);
                // The window's vertical centre decides. With the frame's top at 100 and a band of
                // 20, a window from 104 to 116 has its centre at 110, below 120, and takes the
                // band element. The changed element stays in force for the rest of the climb.
                if ((mine.top + mine.bottom) / 2 < frame.top + m_Settings.nTitleHeight) {
                    element = kTitleBand;
                    reference = a;
                    titleBand = true;
                }
            }
            if ((w.m_nFlags & kPopupFlags) && !(own && Defines(*own, element, query, which))) {
                // The pop-up's scheme (or, for a label, the main one) ends the
                // walk and its gradient spans this pop-up; without either the
                // walk goes on up.
                const bool label =
                    self.m_nKind == VQW_KIND_LABEL || self.m_nKind == VQW_KIND_SMALL_LABEL;
                const CVQDraw* found = nullptr;
                if (Defines(m_Popup, element, query, which))
                    found = &m_Popup;
                else if (label && Defines(m_Main, element, query, which))
                    found = &m_Main;
                if (found) {
                    // A reference set earlier by a title band or menu entry is kept, so the
                    // gradient still spans that widget although the scheme comes from further up.
                    if (reference < 0) reference = a;
                    return found;
                }
            }
            // A menu entry's face continues behind what lies in it.
            if (IsMenuKind(w.m_nKind) && element == kBackground) {
                // The element is no longer kBackground after this, so an outer menu entry cannot
                // replace the reference again.
                element = w.m_hWnd && w.m_hWnd == m_Settings.hHover ? kMenuHot : kMenu;
                reference = a;
            }
            if (own && Defines(*own, element, query, which)) {
                if (reference < 0) reference = a;
                return own;
            }
            if (a == 0) break;
            a = w.m_nParent;
        }
    }
    // When the main scheme answers here, the reference may still be -1, and the painter then uses
    // its default rectangle.
    return Defines(m_Main, element, query, which) ? &m_Main : nullptr;
}

bool CVQSkin::DrawSchemeBackground(HWND window, HDC dc, int32_t widget, int32_t element,
                                   int32_t faceHeight, int32_t query, int32_t rounded,
                                   COLORREF* out, int32_t radius, const RECT* clip, uint32_t flags,
                                   int32_t xShift) {
    if (m_Settings.nSkin == 0 || !m_pTable) return false;
    if (widget < 1 || widget >= m_pTable->Count()) return false;
    // The table is held as const, but painting has to set a state bit in the record.
    CVQWid& self = const_cast<CVQWidgetTable*>(m_pTable)->Wid(widget);
    if (self.m_nBackColour != 0) return false;
    // Query 1 asks for colour 0 and query 2 for colour 1, as 0 is taken by painting.
    const int32_t which = query > 0 ? query - 1 : 0;
    int32_t k = element & 31;
    int32_t reference = -1;
    bool titleBand = false;
    const CVQDraw* scheme =
        Lookup(window, widget, k, query > 0, which, reference, titleBand, flags);
    if (!scheme) return false;
    if (query > 0) {
        const COLORREF colour = Colour(*scheme, k, which) & 0xFFFFFF;
        if (out) *out = colour;
        if (dc) ui::SetTextColor(dc, colour);
        return true;
    }
    RECT client{0, 0, 0, 0};
    if (window) ui::GetClientRect(window, &client);
    // Without a face height or reference window the gradient spans 4096 pixels from the window's
    // origin, so a window 400 pixels wide shows only about the first tenth of a horizontal blend.
    RECT g{0, 0, 4096, 4096};
    if (faceHeight > 0) {
        g = {client.left, client.top, client.right, client.top + faceHeight};
    } else if (reference >= 0 && m_pTable->Wid(reference).m_hWnd && window) {
        RECT r{}, mine{};
        ui::GetWindowRect(m_pTable->Wid(reference).m_hWnd, &r);
        ui::GetWindowRect(window, &mine);
        // The reference rectangle is moved into the painted window's coordinates. A frame at left
        // 100 around a window at left 130 gives -30, so the blend is already 30 pixels along at
        // the window's edge and the two faces join.
        g = {r.left - mine.left, r.top - mine.top, r.right - mine.left, r.bottom - mine.top};
        if (titleBand)
            g.bottom = g.top + std::max<int32_t>(mine.bottom - mine.top, m_Settings.nTitleHeight);
    }
    bool clipped = false;
    RECT area = client;
    if (rounded == 2 && clip) {
        area = *clip;
        g = area;
        g.bottom -= faceHeight / 2;
    }
    if (rounded == 1 || (rounded == 2 && clip)) {
        const int32_t h = area.bottom - area.top;
        // With a height of 20, a radius of 7 gives corner 6 and a radius of 0 gives 16. The clamp
        // keeps the corner between 0 and the height, even for an empty area.
        const int32_t corner = std::clamp(radius > 0 ? radius - 1 : h * 4 / 5, 0, std::max(h, 0));
        const RECT region{area.left, area.top, area.right + 1, area.bottom + 1};
        ui::SelectClipRoundRect(dc, &region, corner);
        clipped = true;
    } else if (clip && (flags & (kClipPlusOne | kClipExact))) {
        const int32_t more = (flags & kClipPlusOne) ? 1 : 0;
        const RECT region{clip->left, clip->top, clip->right + more, clip->bottom + more};
        ui::SelectClipRect(dc, &region);
        clipped = true;
    }
    // Only the gradient is shifted; the clip region above was built from unshifted coordinates.
    g.left += xShift;
    g.right += xShift;
    // Bit k of word 0 gives the direction of element k. Elements end at 22, so this never meets
    // bit 31, which PicturesAtBottom reads.
    const bool vertical = (static_cast<uint32_t>(scheme->m_Words[0]) >> k) & 1;
    if (rounded == 2 && window && !ui::IsWindowEnabled(window)) {
        GradientRect(dc, g, vertical, kDisabledGrey, kDisabledGrey);
    } else {
        const COLORREF first = Colour(*scheme, k, 0), second = Colour(*scheme, k, 1);
        // The bit is set but not cleared here, so a later flat paint leaves it standing.
        if (first != second) self.m_nState |= kGradientFace;
        GradientRect(dc, g, vertical, first, second);
    }
    // The row picture goes over the gradient while the clip is still selected, so rounded corners
    // cut it too.
    DrawRowPicture(window, dc, widget);
    // This removes clipping altogether instead of restoring a region the caller had selected, so
    // such a caller must select its region again.
    if (clipped) ui::SelectClipRect(dc, nullptr);
    return true;
}

bool CVQSkin::DrawOrFill(HWND window, HDC dc, const RECT& rect, int32_t widget, int32_t element,
                         int32_t faceHeight, int32_t rounded, int32_t radius, uint32_t flags,
                         int32_t xShift) {
    // The rectangle is passed as the clip but counts only with rounded 2 or one of the clip flags;
    // otherwise the scheme's paint is not limited to it.
    if (DrawSchemeBackground(window, dc, widget, element, faceHeight, 0, rounded, nullptr, radius,
                             &rect, flags, xShift))
        return true;
    if (!(flags & kNoFill)) {
        const HBRUSH brush = ui::CreateSolidBrush(ui::GetBkColor(dc));
        ui::FillRect(dc, &rect, brush);
        ui::DeleteObject(brush);
    }
    return false;
}

bool CVQSkin::SchemeColour(HDC dc, int32_t widget, int32_t element, int32_t which, COLORREF* out) {
    return DrawSchemeBackground(0, dc, widget, element, 0, which + 1, 0, out, 0, nullptr, 0, 0);
}

bool CVQSkin::PicturesAtBottom(int32_t widget) const {
    if (m_Settings.nSkin == 0 || !m_pTable) return false;
    int32_t a = widget;
    for (int32_t level = 0; level < kMaxLevels && m_pTable->IsIndex(a); ++level) {
        const CVQWid& w = m_pTable->Wid(a);
        // The nearest scheme settles the answer even when its bit is 0, and the pop-up and main
        // schemes are not consulted.
        if (m_pTable->HasScheme(w.m_nScheme))
            return (static_cast<uint32_t>(m_pTable->Scheme(w.m_nScheme).m_Words[0]) >> 31) != 0;
        if (a == 0) break;
        a = w.m_nParent;
    }
    return false;
}
