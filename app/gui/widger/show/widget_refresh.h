#pragma once
// Every full pass shows the bound values in the widget windows (texts, check
// marks, selections, positions), enables and disables windows and shows or
// hides them; a value is written only when it differs from the one last
// shown, so a pass that changes nothing touches no window. Also the placement
// of the main window, kept in the data tree.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/gdi_types.h"

class CVQWidger;
class CVQWidgetTable;
class CVQVar;
struct CVQStatus;
struct CVQWid;
struct VQRefreshState;

class CVQWidgetRefresh {
public:
    explicit CVQWidgetRefresh(CVQWidger& widger);
    ~CVQWidgetRefresh();
    CVQWidgetRefresh(const CVQWidgetRefresh&) = delete;
    CVQWidgetRefresh& operator=(const CVQWidgetRefresh&) = delete;

    void RefreshWidgets(CVQStatus* ctx);
    // Shows or hides one widget window (own top-level windows through the pop-up check).
    void ShowOrHide(CVQWid& widget, int32_t index);
    bool ShouldShow(const CVQWid& widget);
    // Saves (save) or restores the main window's placement block; E_FAIL without
    // a window, while embedded, or without a valid stored block.
    int32_t SaveMainPlacement(HWND window, bool save, CVQStatus* ctx);
    // True while the main window's placement is saved or restored.
    static bool PlacementBusy();
    // Set while values are shown: activations are ignored meanwhile.
    bool IsRefreshing() const;
    // "Info"/"Mode" as the last refresh read it.
    int32_t HelpMode() const;
    // The text an edit field shows for value v of a node of kind nodeKind (0: empty).
    static std::u16string EditText(const CVQWid& widget, int32_t nodeKind, bool nodeExists,
                                   double v, const CVQVar* node);

    // What other parts hand to the refresh: the area whose window decides the
    // visible tab (general call 17), a second preferred window, host-window
    // mode (general call 28), the visible layout rectangle and its second bottom.
    void SetFocusArea(int32_t areaKey);
    void SetPreferredWindow(HWND window);
    void SetHostWindowMode(bool on);
    bool HostWindowMode() const;
    // The host window named with the mode: it erases its own background and
    // colours its own controls.
    void SetHostWindow(HWND window);
    HWND HostWindow() const;
    void SetVisibleLayoutRect(const RECT& rect, int32_t secondBottom);

private:
    void RefreshByKind(CVQWid& widget, int32_t index, HWND focusAreaWindow, bool& usedFocus);
    void RefreshEnabling(CVQWid& widget, int32_t index);
    void RefreshValue(CVQWid& widget, int32_t index);
    void ShowValueByKind(CVQWid& widget, int32_t index, const CVQVar& node, double v);
    void ShowEditText(CVQWid& widget, const CVQVar& node, double v);

    CVQWidger& m_Widger;
    CVQWidgetTable& m_Table;
    std::unique_ptr<VQRefreshState> m_pState;
};
