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
#include "platform/ui/window_parent.h"
#include "platform/ui/window_placement.h"
#include "sdk/vq_general_call.h"

namespace ui = kestrola::ui;

namespace {

constexpr int32_t kEventWindowCreated = 30;
constexpr int32_t kThumbLength = 25;
constexpr int32_t kListExtent = 300;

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

// What a control sends its parent: a widget declared inside a button (the
// choices of a menu entry) is drawn and answered by the widget system as
// inside any widget window.
bool IsChildReport(UINT message) {
    return message == WM_DRAWITEM || message == WM_COMMAND || message == WM_NOTIFY;
}

// Owner-drawn buttons paint their whole face: erasing first would only flicker.
void KeepBackground(HWND window) {
    // The old procedure is known only once SubclassWindow returns, while the handler already needs
    // a place to read it from. Both share this slot, which lives as long as the handler does.
    auto previous = std::make_shared<ui::WNDPROC>();
    *previous = ui::SubclassWindow(
        window, [previous](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
            // A nonzero answer tells the system that the background has been erased.
            if (message == WM_ERASEBKGND) return LRESULT{1};
            // WM_COMMAND from a menu or an accelerator carries no control handle in lParam and
            // goes on to the button's own procedure.
            if (IsChildReport(message) && lParam)
                return CVQWidgetInput::WidgetWindowProc(hwnd, message, wParam, lParam);
            return ui::CallWindowProcW(*previous, hwnd, message, wParam, lParam);
        });
}

}  // namespace

// Only the drawing objects are released here; the windows named in the state are not destroyed.
VQWindowsState::~VQWindowsState() {
    if (measureDc) ui::DeleteDC(measureDc);
    if (icon) ui::DeleteObject(icon);
}

void CVQWidgetWindows::RegisterWindowClasses() {
    const uint32_t redraw = CS_HREDRAW | CS_VREDRAW;
    ui::RegisterWindowClass(u"VQGui", &CVQWidgetInput::WidgetWindowProc, -1, redraw);
    ui::RegisterWindowClass(u"VQArea", &CVQWidgetInput::WidgetWindowProc, -1, redraw);
    // Without CS_DBLCLKS the system sends no double-click messages to windows of a class, so only
    // frames ask for them.
    ui::RegisterWindowClass(u"VQFrame", &CVQWidgetInput::WidgetWindowProc, -1, redraw | CS_DBLCLKS);
}

namespace {

// Empties one slot, with its window if it has one. The order matters: the area service is told
// while the window handle is still valid, and the parent's layout is invalidated while the record
// still holds the parent index. Links from other records to the slot stay until
// CutLinksToFreeSlots runs.
void FreeRecord(CVQWidger& widger, VQWindowsState& state, int32_t index) {
    CVQWid& widget = widger.Wid(index);
    if (widget.m_hWnd) {
        if (widget.m_nKind == VQW_KIND_AREA)
            if (IVQAreaService* areas = widger.Root().Services().pAreas)
                areas->DetachWindow(widget.m_hWnd, widger.Context(0));
        ui::DestroyWindow(widget.m_hWnd);
        if (widget.m_hWnd == state.mainWindow) state.mainWindow = 0;
        widger.Layout().InvalidateLayout(widget.m_nParent);
    }
    widget = CVQWid{};
}

// Destroying a container takes its children's windows with it.
void ForgetDeadWindows(CVQWidgetTable& table) {
    // A handle left behind would make CreateWidgetWindows take the record for one that has its
    // window and skip it. The whole table is searched, as a destroyed container may have children
    // at any index.
    for (int32_t i = 0; i < table.Count(); ++i) {
        CVQWid& widget = table.Wid(i);
        if (widget.m_hWnd && !ui::IsWindow(widget.m_hWnd)) widget.m_hWnd = 0;
    }
}

// Sets links into emptied slots to 0, the end of a chain, so that a walk can't run into a record
// that a later pass fills with something else. Child counts are left alone; the walks of the table
// also stop at 0.
void CutLinksToFreeSlots(CVQWidgetTable& table) {
    for (int32_t i = 0; i < table.Count(); ++i) {
        CVQWid& widget = table.Wid(i);
        if (widget.m_nFirstChild > 0 &&
            (!table.IsIndex(widget.m_nFirstChild) || table.Wid(widget.m_nFirstChild).IsFree()))
            widget.m_nFirstChild = 0;
        if (widget.m_nNext > 0 &&
            (!table.IsIndex(widget.m_nNext) || table.Wid(widget.m_nNext).IsFree()))
            widget.m_nNext = 0;
    }
}

void FillColourList(VQWindowsState& state, const CVQWid& widget) {
    uint32_t* custom = state.customColours.data();
    // Only entries still unset are filled, so colours already chosen survive each rebuild of the
    // list.
    for (int32_t i = 0; i < 9; ++i)
        if (custom[i] == CVQWidgetWindows::kUnsetColour) custom[i] = kDefaultPalette[i];
    const uint32_t* palette =
        (widget.m_nFlags & VQWF_SECOND_PALETTE) ? kSecondPalette : kDefaultPalette;
    ui::SendMessageW(widget.m_hWnd, CB_RESETCONTENT, 0, 0);
    for (int32_t i = 0; i < 9; ++i) {
        const auto at =
            ui::SendMessageW(widget.m_hWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u""));
        // The colour travels as item data, since the item text is empty. The cast through int32_t
        // extends the sign: 0xFFFFFFFF arrives as -1 on 64-bit systems too, not as 4294967295. The
        // index is the one the list returned for the new item.
        ui::SendMessageW(widget.m_hWnd, CB_SETITEMDATA, static_cast<WPARAM>(at),
                         static_cast<LPARAM>(static_cast<int32_t>(palette[i])));
    }
}

// The program's own icon, for an install tree without its icon file: a
// spectrum (a band over a base line) in a framed square, 32 x 32 pixels.
HBITMAP ProgramIcon() {
    constexpr int32_t kSide = 32;
    uint32_t* bits = nullptr;
    const HBITMAP icon = ui::CreateDIBSection32(kSide, kSide, &bits);
    if (!icon || !bits) return icon;
    const HDC dc = ui::CreateCompatibleDC(0);
    const HGDIOBJ oldBitmap = ui::SelectObject(dc, icon);
    const HBRUSH face = ui::CreateSolidBrush(RGB(0xDC, 0xE6, 0xF0));
    const RECT all{0, 0, kSide, kSide};
    ui::FillRect(dc, &all, face);
    const HPEN frame = ui::CreatePen(PS_SOLID, 2, RGB(0x34, 0x49, 0x5E));
    const HPEN band = ui::CreatePen(PS_SOLID, 3, RGB(0x2F, 0x6F, 0xB0));
    const HGDIOBJ oldPen = ui::SelectObject(dc, frame);
    // Five points for four corners: Polyline doesn't close the figure, so the first point is
    // repeated.
    const POINT border[] = {{1, 1}, {30, 1}, {30, 30}, {1, 30}, {1, 1}};
    ui::Polyline(dc, border, 5);
    ui::SelectObject(dc, band);
    const POINT spectrum[] = {{4, 26}, {9, 25}, {12, 22}, {14, 7}, {16, 22},
                              {19, 24}, {22, 18}, {24, 24}, {28, 26}};
    ui::Polyline(dc, spectrum, 9);
    // The old pen and bitmap go back first: a pen can't be deleted while it is selected, and the
    // bitmap must be free of this device context before others use it.
    ui::SelectObject(dc, oldPen);
    ui::SelectObject(dc, oldBitmap);
    ui::DeleteObject(band);
    ui::DeleteObject(frame);
    ui::DeleteObject(face);
    ui::DeleteDC(dc);
    return icon;
}

HBITMAP WindowIcon(VQWindowsState& state) {
    if (!state.iconTried) {
        // Set before the attempt, so the file is looked for once only, even when neither it nor
        // the drawn icon can be had. All windows share the one handle, which the state deletes at
        // its end.
        state.iconTried = true;
        const auto path = kestrola::os::mapPath(u"BITMAPS\\Kestrola.ico");
        state.icon = ui::LoadBitmapFile(path.string());
        if (!state.icon) state.icon = ProgramIcon();
    }
    return state.icon;
}

// One browser at a time: an earlier one goes first.
void MakeWebControl(VQWindowsState& state, HWND host) {
    // The earlier view may already have gone with its host window, hence the test before
    // destroying it.
    if (state.webControl && ui::IsWindow(state.webControl)) ui::DestroyWindow(state.webControl);
    state.webControl =
        ui::CreateHtmlView(host, CVQWidgetWindows::kWebControlId, RECT{0, 0, 500, 300});
}

// What a window of some kinds needs once it exists.
void SetUpWindow(CVQWidger& widger, VQWindowsState& state, int32_t index) {
    CVQWid& made = widger.Wid(index);
    switch (made.m_nKind) {
        case VQW_KIND_COLOUR_LIST:
            FillColourList(state, made);
            break;
        case VQW_KIND_SLIDER:
            if (widger.Build().SkinMode() & VQSKIN_FIXED_THUMB)
                ui::SendMessageW(made.m_hWnd, TBM_SETTHUMBLENGTH, kThumbLength, 0);
            break;
        case VQW_KIND_LIST:
            ui::SendMessageW(made.m_hWnd, LB_SETHORIZONTALEXTENT, kListExtent, 0);
            break;
        case VQW_KIND_WEB:
            MakeWebControl(state, made.m_hWnd);
            break;
        case VQW_KIND_POPUP:
            if (ui::GetWindowLongPtrW(made.m_hWnd, GWL_EXSTYLE) & WS_EX_LAYERED) {
                // Second value 0 stands for the default of 168, about two thirds opaque; others
                // are clamped to a byte, so 300 becomes 255 and -5 becomes 0. A fully transparent
                // panel therefore can't be asked for with 0.
                const int32_t opacity = made.m_nValueB == 0 ? 168 : made.m_nValueB;
                ui::SetLayeredWindowAttributes(
                    made.m_hWnd, 0, static_cast<uint8_t>(std::clamp(opacity, 0, 255)), LWA_ALPHA);
            }
            break;
        default:
            break;
    }
    if (HasWindowIcon(made))
        if (HBITMAP icon = WindowIcon(state))
            ui::SendMessageW(made.m_hWnd, WM_SETICON, ICON_BIG, static_cast<LPARAM>(icon));
}

}  // namespace

// Runs after a declaration pass, when VQWS_DECLARED tells which records are still wanted. Freeing
// comes first, then dead handles and links are cleared, and only then are missing windows made, so
// creation sees a consistent table. Layout is told of the build at both ends; an early return
// between them would leave it in building mode.
void CVQWidgetWindows::CreateWidgetWindows() {
    m_Widger.Layout().SetBuilding(true);
    bool freed = false;
    // Covers the records in use before this pass, which may reach beyond the new high-water mark;
    // those beyond it are the ones to be freed.
    for (int32_t i = std::min(m_Table.InUse(), m_Table.Count()) - 1; i >= 0; --i) {
        CVQWid& widget = m_Table.Wid(i);
        // Only the window goes, not the record. If the widget is still declared, the second loop
        // makes a new window from a fresh recipe.
        if (widget.m_nState & VQWS_RECREATE) {
            if (widget.m_hWnd) ui::DestroyWindow(widget.m_hWnd);
            widget.m_hWnd = 0;
            widget.m_nState &= ~VQWS_RECREATE;
        }
        if (widget.m_nKind != 0 && !(widget.m_nState & VQWS_DECLARED)) {
            FreeRecord(m_Widger, *m_pState, i);
            freed = true;
        }
    }
    // Must come after the destroying above and before the creation loop, which passes over records
    // that hold a handle.
    ForgetDeadWindows(m_Table);
    if (freed) CutLinksToFreeSlots(m_Table);
    m_Table.SetInUse(std::min(m_Table.HighWater(), m_Table.Count()));

    // Upward, so that a parent at a lower index has its window before its children ask for it.
    for (int32_t i = 0; i < m_Table.InUse(); ++i) {
        CVQWid& widget = m_Table.Wid(i);
        if (widget.IsFree() || widget.m_hWnd || !(widget.m_nState & VQWS_DECLARED)) continue;
        // Children of list kinds are items of their parent's control and get no window of their
        // own.
        if (i > 0 && (!m_Table.IsIndex(widget.m_nParent) ||
                      VQIsListKind(m_Table.Wid(widget.m_nParent).m_nKind)))
            continue;
        m_Widger.InvalidateLayout(i);
        const VQWindowRecipe recipe = VQWindowRecipeFor(m_Widger, i);
        // On failure the handle stays 0, so the next pass tries again.
        if (!CreateWidgetWindow(i, recipe.className, recipe.exStyle, recipe.style)) continue;
        SetUpWindow(m_Widger, *m_pState, i);
    }
    m_Widger.Layout().SetBuilding(false);
}

HWND CVQWidgetWindows::CreateWidgetWindow(int32_t index, const char16_t* className,
                                          uint32_t exStyle, uint32_t style) {
    if (!m_Table.IsIndex(index) || !className) return 0;
    // Both styles go by address, so values written there by the event are the ones used below.
    m_Widger.GeneralCall(VQR_OPERATION_EVENT, m_Widger.Context(0), kEventWindowCreated, index,
                         &exStyle, &style);
    m_Widger.RequestUpdate();
    // Taken after the calls above, because a record appended during them could move the table.
    CVQWid& widget = m_Table.Wid(index);

    HWND parent =
        index > 0 && m_Table.IsIndex(widget.m_nParent) ? m_Table.Wid(widget.m_nParent).m_hWnd : 0;
    if (widget.m_nKind == VQW_KIND_MAIN) parent = 0;
    // An embedded panel hangs under the main window whatever its declared parent is. With
    // VQWF_IN_MAIN it also loses its top-level flag and pop-up style, so the test below turns it
    // into a child.
    if (IsEmbeddedPanel(widget)) {
        if (widget.m_nFlags & VQWF_IN_MAIN) {
            widget.m_nFlags &= ~VQWF_TOP_LEVEL;
            style &= ~WS_POPUP;
        }
        parent = m_pState->mainWindow;
    }
    if (widget.m_nKind == VQW_KIND_DIALOG) parent = m_pState->mainWindow;
    // Without its parent's window a child would become a stray top-level window:
    // it waits for the next pass, when the parent may have one.
    if (index > 0 && !parent) return 0;
    // A pop-up style window other than a panel embedded in the main window
    // stays an owned top-level window: it shows while its owner is hidden
    // (the start-up splash over the main window that is not shown yet).
    const bool owned = (style & WS_POPUP) && !IsEmbeddedPanel(widget);
    // With WS_CHILD the handle passed as parent is a true parent; without it the system takes the
    // same handle as the owner of a top-level window.
    if (parent && !(widget.m_nFlags & VQWF_TOP_LEVEL) && !owned)
        style |= WS_CHILD | WS_CLIPSIBLINGS;
    style |= WS_CLIPCHILDREN | widget.m_nOptions;

    const int32_t width = widget.m_nKind == VQW_KIND_TAB ? 100 : 800;
    HWND window =
        ui::CreateWindowExW(exStyle, className, nullptr, style, 0, 0, width, 600, parent, 0);
    if (!window) return 0;
    // Index and record are tied together only after creation. Messages sent while the window is
    // being made thus find no widget through WidgetOfWindow.
    ui::SetWindowLongPtrW(window, GWLP_USERDATA, index);
    widget.m_hWnd = window;
    const bool small = widget.m_nKind == VQW_KIND_SMALL_LABEL && (widget.m_nFlags & VQWF_COMPACT);
    ui::SendMessageW(window, WM_SETFONT,
                     small ? m_Widger.Build().SmallFont() : m_Widger.Build().Font(0), 0);
    if (index == 0) {
        m_pState->mainWindow = window;
        // Embedded in a host's window: the main window lives inside it.
        if (m_Widger.AppFlags() & VQAF_EMBEDDED) ui::EmbedInForeignHostWindow(window);
    }
    if (ui::GetWindowClassName(window) == u"button") KeepBackground(window);
    if (widget.m_nKind == VQW_KIND_TAB) m_Widger.Painting().SubclassTabControl(window);
    m_Widger.Painting().SubclassSkinned(window, widget.m_nKind);
    return window;
}

uint32_t* CVQWidgetWindows::CustomColours() {
    // This is the live table, not a copy: what a caller writes here is kept, and FillColourList
    // replaces only entries equal to kUnsetColour.
    return m_pState->customColours.data();
}

void CVQWidgetWindows::EnableTooltips(bool enable) {
    // Only the switch is set; a tooltip window that exists is not touched.
    m_pState->tooltipsOff = !enable;
}

CVQWidgetWindows::CVQWidgetWindows(CVQWidger& widger)
    : m_Widger(widger), m_Table(widger.Table()), m_pState(std::make_unique<VQWindowsState>()) {}

// Defined here because the header only declares VQWindowsState, and unique_ptr needs the complete
// type to delete it.
CVQWidgetWindows::~CVQWidgetWindows() = default;

HWND CVQWidgetWindows::MainWindow() const {
    return m_pState->mainWindow;
}

void CVQWidgetWindows::SetMainWindow(HWND window) {
    // Record 0 is not given the handle; only lookups through the state see it.
    m_pState->mainWindow = window;
}

HWND CVQWidgetWindows::TooltipWindow() const {
    return m_pState->tooltip;
}

void CVQWidgetWindows::DropTooltip() {
    if (!m_pState->tooltip) return;
    // The tooltip may have been destroyed together with its owner. The handle is cleared either
    // way, so a second call does nothing.
    if (ui::IsWindow(m_pState->tooltip)) ui::DestroyWindow(m_pState->tooltip);
    m_pState->tooltip = 0;
}

int32_t CVQWidgetWindows::FixedWidthCount() const {
    return m_pState->fixedCount;
}
