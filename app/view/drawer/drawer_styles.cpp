// Style selection from tree nodes and the measurement of text.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/view/drawer/drawer.h"
#include "app/view/drawer/view_state.h"
#include "platform/os/text.h"
#include "platform/ui/gdi.h"

namespace ui = kestrola::ui;

namespace {

// All VQ_MAX_PATH keys are compared, even those past m_nCount, so two short paths match only if
// their unused keys agree too. A null path matches nothing.
bool SamePath(const CVQVar& a, const CVQVar* b) {
    if (!b || a.m_nCount != b->m_nCount) return false;
    for (int32_t i = 0; i < VQ_MAX_PATH; ++i)
        if (a.m_aKeys[i] != b->m_aKeys[i]) return false;
    return true;
}

int32_t Luminance(int32_t colour) {
    return (11 * (colour & 0xFF) + 59 * ((colour >> 8) & 0xFF) + 30 * ((colour >> 16) & 0xFF)) /
           100;
}

bool IsGrey(int32_t c) {
    return (c & 0xFF) == ((c >> 8) & 0xFF) && (c & 0xFF) == ((c >> 16) & 0xFF);
}

void* HandleAsPointer(HGDIOBJ handle) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(handle));
}
HGDIOBJ PointerAsHandle(void* pointer) {
    return static_cast<HGDIOBJ>(reinterpret_cast<uintptr_t>(pointer));
}

}  // namespace

// Resolves colour and style from the nodes or the defaults, makes the GDI object and selects it
// into m_hDC. The caller hands the returned object and the saved one to RestoreStyle, which
// selects the old object and deletes the new one.
HGDIOBJ CVQDrawer::SelectStyle(CVQVar* colour, CVQVar* style, int32_t defColour, int32_t defWidth,
                               int32_t defStyle, uint32_t flags, void** saved) {
    CVQViewState& view = *m_pView;
    const uint32_t kind = flags & VQST_KIND_MASK;
    // An item is hot only while hover bits are set and its colour path is the hovered one, so
    // items that share a colour node light up together.
    const bool hot = (view.m_nHover.load() & 0xF00) && SamePath(view.m_HoverColour, colour);

    int32_t c = colour ? colour->Get(defColour) : defColour;
    // The default's contrast flag replaces even a colour read from the node, unless that colour
    // has bit 0x40000000 set.
    if ((static_cast<uint32_t>(defColour) & VQ_COLOUR_CONTRAST) && !(c & 0x40000000)) {
        const bool dark = Luminance(m_nBackColor) < 138;
        if (kind == VQST_PEN)
            c = dark ? 0xFFFFFF : (hot ? 0xADADAD : 0x808025);
        else
            c = dark ? 0xFFFFFF : 0x000001;
    }
    // Drops the flag bits, which must not reach GDI as part of the colour.
    c &= 0xFFFFFF;
    // Greys survive mono painting; other colours become a near black.
    if ((m_nPaint & VQPF_MONO) && !IsGrey(c)) c = 0x010101;

    CVQVar none;
    const CVQVar& styleNode = style ? *style : none;
    HGDIOBJ made = 0;
    switch (kind) {
        case VQST_PEN: {
            // The zoom is cut to a whole number, so 2.7 doubles the pen width.
            const int32_t m = (m_nPaint & VQPF_ZOOM_PENS) ? static_cast<int32_t>(m_fZoom) : 1;
            // A hot pen is three units wider before scaling, so the highlight grows with the
            // device.
            int32_t w = styleNode["Width"].Get(defWidth) + (hot ? 3 : 0);
            w = view.ScaleToDevice(m_hAttribDC, w, nullptr) * m;
            // A dotted pen on another device keeps the scaled width; otherwise it is always one
            // wide.
            const bool dotted = (flags & VQST_DOTTED) || ((flags & VQST_DOTTED_UNLESS_HOT) && !hot);
            if (dotted && (m_nPaint & VQPF_OTHER_DEVICE))
                made = ui::CreatePen(PS_DOT, w, static_cast<COLORREF>(c));
            else if (dotted)
                made = ui::CreatePen(PS_ALTERNATE, 1, static_cast<COLORREF>(c));
            else
                made = ui::CreatePen(styleNode["Style"].Get(defStyle), w, static_cast<COLORREF>(c));
            break;
        }
        case VQST_FONT: {
            int32_t size = defWidth;
            if (size == 0) size = std::clamp(view.m_nFontSize.load(), 8, 256);
            // Heights are held in tenths, hence 720 (72 * 10) in the division below: size 10 at 96
            // pixels per inch gives 96 * 100 / 720 = 13.
            int32_t h = styleNode["Width"].Get(size) * 10;
            if (m_fZoom > 0.0 && m_fZoom < 100.0)
                h = static_cast<int32_t>(std::lround(h * m_fZoom));
            LOGFONTW font;
            font.lfWeight = 0;
            font.lfCharSet = DEFAULT_CHARSET;
            std::memcpy(font.lfFaceName, view.m_szFontName, sizeof font.lfFaceName);
            // The name is copied at full length, so the terminator is forced in case the source
            // fills the array.
            font.lfFaceName[31] = 0;
            font.lfUnderline = hot ? 1 : 0;
            HDC reference = m_hAttribDC;
            const HDC screen = reference ? 0 : ui::CreateCompatibleDC(0);
            if (!reference) reference = screen;
            const int32_t p = ui::GetDeviceCaps(reference, LOGPIXELSY) * h / 720;
            if (screen) ui::DeleteDC(screen);
            // A negative height asks GDI for the character height rather than the cell height.
            font.lfHeight = -std::abs(p);
            made = ui::CreateFontIndirectW(&font);
            // The text colour is set along with the font, and RestoreStyle does not put the old
            // one back.
            ui::SetTextColor(m_hDC, static_cast<COLORREF>(c));
            break;
        }
        case VQST_TEXT_COLOUR:
            ui::SetTextColor(m_hDC, static_cast<COLORREF>(c));
            break;
        default: {
            const int32_t brushStyle = styleNode["Style"].Get(defStyle);
            if (brushStyle == 1)  // hollow
                made = ui::GetStockObject(NULL_BRUSH);
            else if (brushStyle == 2)  // hatched
                made = ui::CreateHatchBrush(styleNode["Width"].Get(defWidth),
                                            static_cast<COLORREF>(c));
            else
                made = ui::CreateSolidBrush(static_cast<COLORREF>(c));
            // Remembered for DrawBox, whose solid fill uses this colour instead of the brush.
            m_nFillColor = c;
            break;
        }
    }
    const uint32_t slot = kind <= VQST_TEXT_COLOUR ? kind : VQST_BRUSH;
    // With no object made, as for the text colour, *saved is not written; a caller that passes it
    // on to RestoreStyle must preset it.
    if (made) {
        m_hObject[slot] = made;
        const HGDIOBJ replaced = ui::SelectObject(m_hDC, made);
        if (saved) *saved = HandleAsPointer(replaced);
    }
    // The slot is recorded even when no object was made, so it describes the latest request.
    m_Slots[slot].colour = colour ? *colour : CVQVar();
    m_Slots[slot].style = style ? *style : CVQVar();
    m_Slots[slot].defColour = defColour;
    m_Slots[slot].defWidth = defWidth;
    return made;
}

void CVQDrawer::RestoreStyle(uint32_t flags, HGDIOBJ made, void* saved) {
    const uint32_t kind = flags & VQST_KIND_MASK;
    const HGDIOBJ replaced = PointerAsHandle(saved);
    // Kinds above the text colour are brushes: their slot is the brush's.
    m_hObject[kind <= VQST_TEXT_COLOUR ? kind : VQST_BRUSH] = replaced;
    // The old object goes back before the delete, because GDI does not delete an object that is
    // still selected into a DC.
    if (replaced) ui::SelectObject(m_hDC, replaced);
    if (made) ui::DeleteObject(made);
}

void CVQDrawer::TextExtent(const char* text, SIZE* size, uint32_t flags) {
    if (!size) return;
    std::u16string wide;
    // Null text measures a single "A", which gives the line height of the current font.
    if (!text)
        wide = u"A";
    else if (flags & VQDL_WIDE)
        wide = reinterpret_cast<const char16_t*>(text);
    else
        wide = kestrola::os::cp1252ToUtf16(text);
    HDC dc = m_hAttribDC;
    const HDC screen = dc ? 0 : ui::CreateCompatibleDC(0);
    if (!dc) dc = screen;
    HGDIOBJ replaced = 0;
    // A DC other than m_hDC does not have the drawer's object from slot 2 selected, so it is lent
    // for the measurement and taken out again before the temporary DC is deleted.
    if (dc != m_hDC && m_hObject[2]) replaced = ui::SelectObject(dc, m_hObject[2]);
    ui::GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int32_t>(wide.size()), size);
    if (replaced) ui::SelectObject(dc, replaced);
    if (screen) ui::DeleteDC(screen);
}
