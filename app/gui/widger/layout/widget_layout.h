#pragma once
// The layout of the widget windows: every container arranges its children in
// a grid of rows and columns with margins and gaps (stretching, aligned
// column widths, flowing, stacking, scrolling and splitting), then every
// window is moved to its place. Also the first-layout request and the
// laid-out marks that decide what the next layout touches.

#include <cstdint>
#include <memory>

#include "platform/ui/gdi_types.h"

class CVQWidger;
class CVQWidgetTable;
struct CVQStatus;
struct VQLayoutState;

class CVQWidgetLayout {
public:
    explicit CVQWidgetLayout(CVQWidger& widger);
    ~CVQWidgetLayout();
    CVQWidgetLayout(const CVQWidgetLayout&) = delete;
    CVQWidgetLayout& operator=(const CVQWidgetLayout&) = delete;

    // The whole layout, widget 0 taking the client area of the window.
    void LayoutWindows(HWND window, CVQStatus* ctx);
    // One container's arrangement; true when a size or place changed (or changed was set).
    bool ArrangeChildren(int32_t container, bool changed);
    // Range, page and visibility of a scroll panel's bars; reapply scrolls to the stored place.
    void UpdateScrollBars(int32_t panel, bool reapply);
    // WM_HSCROLL and WM_VSCROLL of a scroll panel (position -12345: check again).
    // True when the panel's content moved.
    bool ScrollPanel(HWND panel, UINT message, int32_t code, int32_t position);
    // Moves a widget's window; an embedded pop-up panel is kept inside the main window.
    void MoveWidgetWindow(HWND window, int32_t x, int32_t y, int32_t width, int32_t height,
                          bool repaint, int32_t index, POINT* anchor = nullptr);

    // The first-layout request: set by any part that changed sizes, cleared
    // when the pass has laid the main window out (the follow-up word moves in).
    void RequestFirstLayout();
    bool FirstLayoutRequested() const;
    void TakeFirstLayoutRequest();
    // The layout-done byte: set by a layout, cleared by every request (and by
    // the area tools). While clear, nothing counts as laid out.
    bool LayoutDone() const;
    void SetLayoutDone(bool done);
    // Notes the open dialog window (kind 30) as the widget system's dialog
    // index: `placed` when non-zero, else the one noted while its window stays,
    // else the first dialog window there is, else none.
    void NoteOpenDialog(int32_t placed);
    // Positions set through properties reach windows only while no layout is pending.
    bool LayoutPending() const;
    // Whether the widget's enclosing top-level container is laid out.
    bool IsLaidOut(int32_t index) const;
    // Requests a layout and clears the laid-out marks up to the top-level container.
    void InvalidateLayout(int32_t index);

    // Set while a layout or a window build runs; neither starts meanwhile.
    bool IsBuilding() const;
    void SetBuilding(bool building);

    // The title line of frames, as the last arrangement measured it.
    int32_t TitleHeight() const;
    // The margin around a container's grid, as the last layout read it.
    int32_t Margin() const;
    // The breaks flowing containers may make (0 or 1), as the last layout left them.
    int32_t LineBreakLimit() const;
    int32_t ColumnBreakLimit() const;

private:
    bool NothingToRecheck(int32_t panel, HWND panelWindow);

    CVQWidger& m_Widger;
    CVQWidgetTable& m_Table;
    std::unique_ptr<VQLayoutState> m_pState;
};

// The x of a top-level window of this width centred across a desktop of two
// monitors (between the primary monitor's right edge and the work area's,
// or on the part left of the primary); `centred` on a single monitor.
int32_t VQCentreAcrossMonitors(int32_t width, int32_t centred);
// A stored top-left corner kept on the desktop: beyond the right or bottom
// edge, or wholly left of the left edge, the window is pulled back in.
POINT VQKeepOnDesktop(POINT at, SIZE size);
// The widest and tallest window coordinates allow.
inline constexpr int32_t VQW_WIDEST_WINDOW = 32767;
// Whether a window size read back from the settings is one: above 0 and
// within the window coordinates each way.
inline bool VQIsStoredWindowSize(int32_t width, int32_t height) {
    return width > 0 && height > 0 && width <= VQW_WIDEST_WINDOW && height <= VQW_WIDEST_WINDOW;
}
