#pragma once
// The windows of the widgets: the three window classes, the window of each
// declared widget (class and style by kind), the freeing of windows whose
// widgets were not declared, natural sizes from texts and images, tooltips
// with the Ctrl keys they announce, and the items of lists and tab controls.

#include <cstdint>
#include <memory>

#include "platform/ui/gdi_types.h"

class CVQWidger;
class CVQWidgetTable;
struct CVQWid;
struct VQWindowsState;

class CVQWidgetWindows {
public:
    static constexpr int32_t kCustomColours = 32;
    static constexpr uint32_t kUnsetColour = 0xFFFFFF;
    // The control ID of the page view inside a web page host.
    static constexpr int32_t kWebControlId = 0xE900;

    explicit CVQWidgetWindows(CVQWidger& widger);
    ~CVQWidgetWindows();
    CVQWidgetWindows(const CVQWidgetWindows&) = delete;
    CVQWidgetWindows& operator=(const CVQWidgetWindows&) = delete;

    // "VQGui", "VQArea" and "VQFrame" with the widget window procedure.
    void RegisterWindowClasses();
    // Frees the windows of widgets not declared in this pass and makes the
    // missing windows of declared ones.
    void CreateWidgetWindows();
    HWND CreateWidgetWindow(int32_t index, const char16_t* className, uint32_t exStyle,
                            uint32_t style);
    // The natural (requested) size from the display text or the image, by kind.
    void MeasureWidget(CVQWid& widget, int32_t index, const char16_t* text, const char* image);
    // Adds (or, for a tip beginning with '@', removes) the window's tooltip and
    // maps the key of a "(Ctrl+K" in the declared tip to `owner`, the widget
    // that declared it; `wideTip`: the declared tip is char16_t text (as the
    // declaration says: the table may still hold the widget's previous one).
    void SetTooltip(HWND window, int32_t owner, bool wideTip, const char16_t* displayTip,
                    const void* declaredTip, const RECT* rect);
    void EnableTooltips(bool enable);
    // The widget a Ctrl+ key was given to by its tip, 0 when none.
    int32_t AcceleratorWidget(char16_t key) const;
    // The table of 32 custom colours (kUnsetColour: unset).
    uint32_t* CustomColours();
    // Items of a list or tab control beyond its declared children are deleted.
    void TrimItems(int32_t list);
    // Shows the tab page the tab's node names (clamped and written back).
    void SelectTabPage(int32_t tab);
    // Shows a window that a hidden tab page holds: every tab above its
    // widget is switched to the page on the way (through the tab's node).
    void BringForward(HWND window);

    // The main window (widget 0's window), 0 while it has none.
    HWND MainWindow() const;
    // A main window made outside the window build (hosts and tests).
    void SetMainWindow(HWND window);
    HWND TooltipWindow() const;
    // Destroys the tooltip window and forgets it; on the GUI thread only.
    void DropTooltip();
    // Widgets whose width a stored width setting fixed.
    int32_t FixedWidthCount() const;

private:
    CVQWidger& m_Widger;
    CVQWidgetTable& m_Table;
    std::unique_ptr<VQWindowsState> m_pState;
};
