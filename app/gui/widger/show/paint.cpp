// Background colours of widget windows and the answers to the colour
// messages of native controls, with brushes cached by colour for the run.
#include "app/core/root.h"
#include "app/core/root_runner.h"
#include "app/gui/widger/pass/gui_build.h"
#include "app/gui/widger/show/show_state.h"
#include "app/gui/widger/widger.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"

namespace ui = kestrola::ui;

namespace {

constexpr int32_t kBackgroundElement = 0;  // scheme element of window backgrounds
constexpr int32_t kStaticTextElement = 7;  // scheme element of static texts

}  // namespace

VQPaintState::VQPaintState()
    : hPanelBrush(ui::CreateSolidBrush(VQC_PANEL)),
      hFrameBrush(ui::CreateSolidBrush(VQC_FRAME)),
      hWhiteBrush(ui::CreateSolidBrush(VQC_WHITE)) {}

// Frees the cached brushes and the three standing ones. CachedBrush and DefaultBrush hand them out
// without giving up ownership, so a caller must not delete what it gets from them.
VQPaintState::~VQPaintState() {
    for (const auto& entry : brushes) ui::DeleteObject(entry.second);
    ui::DeleteObject(hPanelBrush);
    ui::DeleteObject(hFrameBrush);
    ui::DeleteObject(hWhiteBrush);
}

CVQWidgetPainting::CVQWidgetPainting(CVQWidger& widger)
    : m_Widger(widger), m_Table(widger.Table()), m_pState(std::make_unique<VQPaintState>()) {
    m_pState->skin.SetTable(&m_Table);
    m_pState->painter.Attach(&m_pState->skin);
    CVQScrollBars::Hooks hooks;
    // The hooks ask the widget system at each call instead of holding a copy, so a changed skin
    // mode, margin or cursor counts at once. They capture this, so they are valid only as long as
    // this object is.
    hooks.skinned = [this] { return (m_Widger.Build().SkinMode() & VQSKIN_SCROLL_BARS) != 0; };
    hooks.scroll = [this](HWND window, UINT message, int32_t part, int32_t position) {
        m_Widger.Layout().ScrollPanel(window, message, part, position);
    };
    hooks.redraw = [](HWND window) {
        ui::InvalidateRect(window, nullptr, 0);
        ui::UpdateWindow(window);
    };
    hooks.cursor = [this] { return m_Widger.Input().LastCursor(); };
    hooks.margin = [this] { return m_Widger.Layout().Margin(); };
    hooks.activate = [this](HWND window, UINT message) {
        m_Widger.ActivateWidget(window, static_cast<int32_t>(message), 0, false, false, false);
    };
    m_pState->scrollBars = std::make_unique<CVQScrollBars>(m_Table, std::move(hooks));
    m_Widger.Activation().SetColourChooser([this](HWND control, int32_t current, uint32_t flags) {
        // CB_GETCURSEL gives -1 when nothing is selected, and that is passed on as the entry. The
        // mask keeps the three colour bytes: 0xFF336699 becomes 0x336699.
        const auto entry = static_cast<int32_t>(ui::SendMessageW(control, CB_GETCURSEL, 0, 0));
        return ChooseColour(control, entry, static_cast<COLORREF>(current) & 0xFFFFFF, flags);
    });
}

CVQWidgetPainting::~CVQWidgetPainting() = default;

CVQOwnerDraw& CVQWidgetPainting::Painter() {
    return m_pState->painter;
}

CVQSkin& CVQWidgetPainting::Skin() {
    return m_pState->skin;
}

CVQScrollBars& CVQWidgetPainting::ScrollBars() {
    return *m_pState->scrollBars;
}

// Copies build, input and application state into the skin's settings. OnPaint and OnDrawItem call
// it before drawing, so a change of hover or skin shows in that same repaint.
void CVQWidgetPainting::SyncLook() {
    const CVQGuiBuild& build = m_Widger.Build();
    VQLookSettings& look = m_pState->skin.Settings();
    look.nSkin = build.Skin();
    look.nSkinMode = build.SkinMode();
    look.nSkinRadius = build.SkinRadius();
    look.nMenuRadius = build.MenuRadius();
    look.bInfoModeBit2 = (m_Widger.Refresh().HelpMode() & 0x4) != 0;
    look.bAppFlag8 = (m_Widger.Root().Runner().m_AppFlags.load() & 0x8) != 0;
    look.hHover = m_Widger.Input().HotWindow();
    look.cursor = m_Widger.Input().LastCursor();
    // With no skin chosen, the schemes from an earlier copy stay as they are.
    if (look.nSkin > 0) {
        m_pState->skin.MainScheme() = build.MainScheme();
        m_pState->skin.PopupScheme() = build.PopupScheme();
    }
}

// EraseWidget sets this DC just before it runs a grid's paint command and clears it right after,
// so a command must not keep it.
HDC CVQWidgetPainting::CurrentPaintDC() const {
    return m_pState->hPaintDC;
}

// Walks from the window's widget up to widget 0 and takes the first colour that is not 0. Since 0
// means "no colour of its own", black cannot be set this way. A label with 0 inside a grid with
// 0x00C0C0 gets 0x00C0C0. The walk is limited to kMaxWalk steps, so a loop in the parent links
// cannot hang it.
COLORREF CVQWidgetPainting::GetBackColor(HWND window) {
    const int32_t index = m_Table.WidgetOfWindow(window);
    int32_t at = index;
    for (int32_t level = 0; level < CVQWidgetTable::kMaxWalk && m_Table.IsIndex(at); ++level) {
        if (m_Table.Wid(at).m_nBackColour != 0)
            return static_cast<COLORREF>(m_Table.Wid(at).m_nBackColour);
        // Widget 0 is the top: its own colour has been tested by now, and its parent field is not
        // followed.
        if (at == 0) break;
        at = m_Table.Wid(at).m_nParent;
    }
    return IsInFrame(window) ? VQC_FRAME : VQC_PANEL;
}

// The nearest deciding ancestor wins: a pop-up area ends the search with false even if a frame
// encloses it, and a compact frame is passed over. The window itself is tested first, so a frame
// that is not compact counts as being in a frame.
bool CVQWidgetPainting::IsInFrame(HWND window) {
    int32_t at = m_Table.WidgetOfWindow(window);
    for (int32_t level = 0; level < CVQWidgetTable::kMaxWalk && at >= 1 && m_Table.IsIndex(at);
         ++level) {
        const CVQWid& w = m_Table.Wid(at);
        if (VQIsPopupArea(w.m_nKind)) return false;
        if (w.m_nKind == VQW_KIND_FRAME && !(w.m_nFlags & VQWF_COMPACT)) return true;
        at = w.m_nParent;
    }
    return false;
}

HBRUSH CVQWidgetPainting::CachedBrush(COLORREF colour) {
    // The three standing colours have brushes of their own and take no place in the cache.
    if (colour == VQC_PANEL) return m_pState->hPanelBrush;
    if (colour == VQC_FRAME) return m_pState->hFrameBrush;
    if (colour == VQC_WHITE) return m_pState->hWhiteBrush;
    auto& brushes = m_pState->brushes;
    for (const auto& entry : brushes)
        if (entry.first == colour) return entry.second;
    // A full cache refuses new colours instead of evicting one, so brushes already handed out stay
    // valid until the destructor. Callers must handle the 0: FillWith makes a temporary brush,
    // OnCtlColor falls back to DefaultBrush.
    if (brushes.size() >= VQPaintState::kMaxBrushes) return 0;
    const HBRUSH brush = ui::CreateSolidBrush(colour);
    brushes.emplace_back(colour, brush);
    return brush;
}

HBRUSH CVQWidgetPainting::DefaultBrush(int32_t index) {
    const CVQWid& w = m_Table.Wid(index);
    if (w.m_nKind == VQW_KIND_FRAMED_LABEL && w.m_nTextColour != 0) return m_pState->hWhiteBrush;
    return IsInFrame(w.m_hWnd) ? m_pState->hFrameBrush : m_pState->hPanelBrush;
}

// Sets text colour and background mode on the control's DC and returns the brush for its
// background, or 0 for a window that is no widget. The order of the tests matters: an explicit
// colour beats the skin, and the skin beats the white of a box.
HBRUSH CVQWidgetPainting::OnCtlColor(HWND control, HDC dc) {
    const int32_t index = m_Table.WidgetOfWindow(control);
    if (index < 0) return 0;
    const CVQWid& w = m_Table.Wid(index);
    COLORREF text = w.m_nTextColour ? static_cast<COLORREF>(w.m_nTextColour) : VQC_LABEL;
    const bool editLike = w.m_nKind == VQW_KIND_EDIT || w.m_nKind == VQW_KIND_FRAMED_LABEL;
    // Only under a skin does an edit without its own text colour get the edit colours, including
    // the one for a parse error.
    if (editLike && m_Widger.Build().Skin() != 0) text = OnEditColor(control);
    ui::SetTextColor(dc, text);
    // Other controls take the static-text colour of the skin's scheme when it defines one.
    if (!editLike) m_pState->skin.SchemeColour(dc, index, kStaticTextElement, 0);
    ui::SetBkMode(dc, TRANSPARENT);
    int32_t at = index;
    // The same walk as in GetBackColor, repeated here because that method's answer does not tell
    // an explicit colour from the default, and the cases below apply only when none is set.
    for (int32_t level = 0; level < CVQWidgetTable::kMaxWalk && m_Table.IsIndex(at); ++level) {
        if (m_Table.Wid(at).m_nBackColour != 0) {
            if (HBRUSH brush = CachedBrush(static_cast<COLORREF>(m_Table.Wid(at).m_nBackColour)))
                return brush;
            return DefaultBrush(index);
        }
        if (at == 0) break;
        at = m_Table.Wid(at).m_nParent;
    }
    // Texts, check boxes and radio buttons over a background the skin paints
    // let it show through.
    const bool seeThrough = w.m_nKind == VQW_KIND_LABEL || w.m_nKind == VQW_KIND_SMALL_LABEL ||
                            w.m_nKind == VQW_KIND_CHECK || w.m_nKind == VQW_KIND_RADIO;
    // Called without a window or DC, this serves as a question to the skin about the parent's
    // background. Widget 0 is left out because it has no parent to show through.
    if (seeThrough && index != 0 &&
        m_pState->skin.DrawSchemeBackground(0, 0, w.m_nParent, kBackgroundElement, 0, 1, 0, nullptr,
                                            0, nullptr, 0, 0))
        return static_cast<HBRUSH>(ui::GetStockObject(HOLLOW_BRUSH));
    // Controls directly inside a box get white, matching the fill EraseWidget gives the box. Stock
    // brushes belong to the system and need no deletion.
    if (index != 0 && m_Table.IsIndex(w.m_nParent) &&
        m_Table.Wid(w.m_nParent).m_nKind == VQW_KIND_BOX)
        return static_cast<HBRUSH>(ui::GetStockObject(WHITE_BRUSH));
    return DefaultBrush(index);
}

// The widget's own text colour comes first, so a parse error does not change the colour of an edit
// that has one.
COLORREF CVQWidgetPainting::OnEditColor(HWND control) {
    const int32_t index = m_Table.WidgetOfWindow(control);
    if (index < 0) return VQC_EDIT_TEXT;
    const CVQWid& w = m_Table.Wid(index);
    if (w.m_nTextColour != 0) return static_cast<COLORREF>(w.m_nTextColour);
    return (w.m_nState & VQWS_PARSE_ERROR) ? VQC_EDIT_ERROR : VQC_EDIT_TEXT;
}
