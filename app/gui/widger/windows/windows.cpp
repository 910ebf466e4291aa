// Window classes and the windows of the widgets: undeclared records lose
// theirs, declared ones without a window get one of the class and style their
// kind asks for.
#include <algorithm>
#include <memory>
#include <string>

#include "app/core/root.h"
#include "app/gui/widger/widger.h"
#include "app/gui/widger/windows/windows_kinds.h"
#include "app/gui/widger/windows/windows_state.h"
#include "platform/os/folders.h"
#include "platform/ui/gdi.h"
#include "platform/ui/html_view.h"
#include "platform/ui/image_file.h"
#include "platform/ui/window.h"
#include "platform/ui/window_placement.h"
#include "sdk/vq_general_call.h"

namespace ui = kestrola::ui;

namespace {

constexpr int32_t kEventWindowCreated = 30;
constexpr int32_t kThumbLength = 25;
constexpr int32_t kListExtent = 300;
constexpr uintptr_t kWebControlId = 0xE900;

// Palettes of the colour list; -1 is the entry that lets the user choose.
constexpr uint32_t kDefaultPalette[9] = {0xFF8000, 0x0000FF, 0x00FF00, 0xFF0000,  0x00FFFF,
                                         0xFFFF00, 0xFF00FF, 0x004080, 0xFFFFFFFF};
constexpr uint32_t kSecondPalette[9] = {0xFF9121, 0x006700, 0x0000FF, 0x670067,  0x00BFFF,
                                        0xCC9900, 0x009965, 0xFF0000, 0xFFFFFFFF};

bool HasWindowIcon(const CVQWid& widget) {
    return widget.m_nKind == VQW_KIND_MAIN || widget.m_nKind == VQW_KIND_DIALOG ||
           (widget.m_nKind == VQW_KIND_FLOATING && (widget.m_nFlags & VQWF_COMPACT));
}

bool IsEmbeddedPanel(const CVQWid& widget) {
    return widget.m_nKind == VQW_KIND_POPUP &&
           (widget.m_nValueB == 256 || (widget.m_nFlags & VQWF_IN_MAIN));
}

// Owner-drawn buttons paint their whole face: erasing first would only flicker.
void KeepBackground(HWND window) {
    auto previous = std::make_shared<ui::WNDPROC>();
    *previous = ui::SubclassWindow(
        window, [previous](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
            if (message == WM_ERASEBKGND) return LRESULT{1};
            return ui::CallWindowProcW(*previous, hwnd, message, wParam, lParam);
        });
}

}  // namespace

CVQWidger::WindowsState::~WindowsState() {
    if (measureDc) ui::DeleteDC(measureDc);
    if (icon) ui::DeleteObject(icon);
}

void CVQWidger::RegisterWindowClasses() {
    const uint32_t redraw = CS_HREDRAW | CS_VREDRAW;
    ui::RegisterWindowClass(u"VQGui", &CVQWidger::WidgetWindowProc, -1, redraw);
    ui::RegisterWindowClass(u"VQArea", &CVQWidger::WidgetWindowProc, -1, redraw);
    ui::RegisterWindowClass(u"VQFrame", &CVQWidger::WidgetWindowProc, -1, redraw | CS_DBLCLKS);
}

namespace {

void FreeRecord(CVQWidger& widger, int32_t index) {
    CVQWid& widget = widger.Wid(index);
    if (widget.m_hWnd) {
        if (widget.m_nKind == VQW_KIND_AREA)
            if (IVQAreaService* areas = widger.Root().Services().pAreas)
                areas->DetachWindow(widget.m_hWnd, widger.Context(0));
        ui::DestroyWindow(widget.m_hWnd);
        if (widget.m_hWnd == widger.m_hMainWnd) widger.m_hMainWnd = 0;
        widger.InvalidateLayout(widget.m_nParent);
    }
    widget = CVQWid{};
}

// Destroying a container takes its children's windows with it.
void ForgetDeadWindows(CVQWidger& widger) {
    for (int32_t i = 0; i < widger.Count(); ++i) {
        CVQWid& widget = widger.Wid(i);
        if (widget.m_hWnd && !ui::IsWindow(widget.m_hWnd)) widget.m_hWnd = 0;
    }
}

void CutLinksToFreeSlots(CVQWidger& widger) {
    for (int32_t i = 0; i < widger.Count(); ++i) {
        CVQWid& widget = widger.Wid(i);
        if (widget.m_nFirstChild > 0 &&
            (!widger.IsIndex(widget.m_nFirstChild) || widger.Wid(widget.m_nFirstChild).IsFree()))
            widget.m_nFirstChild = 0;
        if (widget.m_nNext > 0 &&
            (!widger.IsIndex(widget.m_nNext) || widger.Wid(widget.m_nNext).IsFree()))
            widget.m_nNext = 0;
    }
}

void FillColourList(CVQWidger& widger, const CVQWid& widget) {
    uint32_t* custom = widger.CustomColours();
    for (int32_t i = 0; i < 9; ++i)
        if (custom[i] == CVQWidger::WindowsState::kUnsetColour) custom[i] = kDefaultPalette[i];
    const uint32_t* palette = (widget.m_nFlags & 0x10000000) ? kSecondPalette : kDefaultPalette;
    ui::SendMessageW(widget.m_hWnd, CB_RESETCONTENT, 0, 0);
    for (int32_t i = 0; i < 9; ++i) {
        const auto at =
            ui::SendMessageW(widget.m_hWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u""));
        ui::SendMessageW(widget.m_hWnd, CB_SETITEMDATA, static_cast<WPARAM>(at),
                         static_cast<LPARAM>(static_cast<int32_t>(palette[i])));
    }
}

HBITMAP WindowIcon(CVQWidger::WindowsState& state) {
    if (!state.iconTried) {
        state.iconTried = true;
        const auto path = kestrola::os::mapPath(u"BITMAPS\\Kestrola.ico");
        state.icon = ui::LoadBitmapFile(path.string());
    }
    return state.icon;
}

// One browser at a time: an earlier one goes first.
void MakeWebControl(CVQWidger::WindowsState& state, HWND host) {
    if (state.webControl && ui::IsWindow(state.webControl)) ui::DestroyWindow(state.webControl);
    state.webControl = ui::CreateHtmlView(host, kWebControlId, RECT{0, 0, 500, 300});
}

// What a window of some kinds needs once it exists.
void SetUpWindow(CVQWidger& widger, int32_t index) {
    CVQWid& made = widger.Wid(index);
    switch (made.m_nKind) {
        case VQW_KIND_COLOUR_LIST:
            FillColourList(widger, made);
            break;
        case VQW_KIND_SLIDER:
            if (widger.m_nSkinMode & 0x80)
                ui::SendMessageW(made.m_hWnd, TBM_SETTHUMBLENGTH, kThumbLength, 0);
            break;
        case VQW_KIND_LIST:
            ui::SendMessageW(made.m_hWnd, LB_SETHORIZONTALEXTENT, kListExtent, 0);
            break;
        case VQW_KIND_WEB:
            MakeWebControl(*widger.m_pWindows, made.m_hWnd);
            break;
        case VQW_KIND_POPUP:
            if (ui::GetWindowLongPtrW(made.m_hWnd, GWL_EXSTYLE) & WS_EX_LAYERED) {
                const int32_t opacity = made.m_nValueB == 0 ? 168 : made.m_nValueB;
                ui::SetLayeredWindowAttributes(
                    made.m_hWnd, 0, static_cast<uint8_t>(std::clamp(opacity, 0, 255)), LWA_ALPHA);
            }
            break;
        default:
            break;
    }
    if (HasWindowIcon(made))
        if (HBITMAP icon = WindowIcon(*widger.m_pWindows))
            ui::SendMessageW(made.m_hWnd, WM_SETICON, ICON_BIG, static_cast<LPARAM>(icon));
}

}  // namespace

void CVQWidger::CreateWidgetWindows() {
    m_pLayout->SetBuilding(true);
    bool freed = false;
    for (int32_t i = std::min(m_Table.InUse(), Count()) - 1; i >= 0; --i) {
        CVQWid& widget = Wid(i);
        if (widget.m_nState & VQWS_RECREATE) {
            if (widget.m_hWnd) ui::DestroyWindow(widget.m_hWnd);
            widget.m_hWnd = 0;
            widget.m_nState &= ~VQWS_RECREATE;
        }
        if (widget.m_nKind != 0 && !(widget.m_nState & VQWS_DECLARED)) {
            FreeRecord(*this, i);
            freed = true;
        }
    }
    ForgetDeadWindows(*this);
    if (freed) CutLinksToFreeSlots(*this);
    m_Table.SetInUse(std::min(m_Table.HighWater(), Count()));

    for (int32_t i = 0; i < m_Table.InUse(); ++i) {
        CVQWid& widget = Wid(i);
        if (widget.IsFree() || widget.m_hWnd || !(widget.m_nState & VQWS_DECLARED)) continue;
        if (i > 0 && (!IsIndex(widget.m_nParent) || VQIsListKind(Wid(widget.m_nParent).m_nKind)))
            continue;
        InvalidateLayout(i);
        const VQWindowRecipe recipe = VQWindowRecipeFor(*this, i);
        if (!CreateWidgetWindow(i, recipe.className, recipe.exStyle, recipe.style)) continue;
        SetUpWindow(*this, i);
    }
    m_pLayout->SetBuilding(false);
}

HWND CVQWidger::CreateWidgetWindow(int32_t index, const char16_t* className, uint32_t exStyle,
                                   uint32_t style) {
    if (!IsIndex(index) || !className) return 0;
    GeneralCall(VQR_OPERATION_EVENT, Context(0), kEventWindowCreated, index, &exStyle, &style);
    RequestUpdate();
    CVQWid& widget = Wid(index);

    HWND parent = index > 0 && IsIndex(widget.m_nParent) ? Wid(widget.m_nParent).m_hWnd : 0;
    if (widget.m_nKind == VQW_KIND_MAIN) parent = 0;
    if (IsEmbeddedPanel(widget)) {
        if (widget.m_nFlags & VQWF_IN_MAIN) {
            widget.m_nFlags &= ~VQWF_TOP_LEVEL;
            style &= ~WS_POPUP;
        }
        parent = m_hMainWnd;
    }
    if (widget.m_nKind == VQW_KIND_DIALOG) parent = m_hMainWnd;
    // Without its parent's window a child would become a stray top-level window:
    // it waits for the next pass, when the parent may have one.
    if (index > 0 && !parent) return 0;
    if (parent && !(widget.m_nFlags & VQWF_TOP_LEVEL)) style |= WS_CHILD | WS_CLIPSIBLINGS;
    style |= WS_CLIPCHILDREN | widget.m_nOptions;

    const int32_t width = widget.m_nKind == VQW_KIND_TAB ? 100 : 800;
    HWND window =
        ui::CreateWindowExW(exStyle, className, nullptr, style, 0, 0, width, 600, parent, 0);
    if (!window) return 0;
    ui::SetWindowLongPtrW(window, GWLP_USERDATA, index);
    widget.m_hWnd = window;
    const bool small = widget.m_nKind == VQW_KIND_SMALL_LABEL && (widget.m_nFlags & VQWF_COMPACT);
    ui::SendMessageW(window, WM_SETFONT, small ? SmallFont() : Font(0), 0);
    if (index == 0) m_hMainWnd = window;
    if (ui::GetWindowClassName(window) == u"button") KeepBackground(window);
    return window;
}

uint32_t* CVQWidger::CustomColours() {
    return m_pWindows->customColours.data();
}

void CVQWidger::EnableTooltips(bool enable) {
    m_pWindows->tooltipsOff = !enable;
}
