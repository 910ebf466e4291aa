#pragma once
// Painting of the widget windows: which painter routine draws an owner-drawn
// control and with which colours and fonts, the windows of the widget
// system's own classes (frames, separators, pop-up boxes, graph areas), the
// inherited background colours, the labels of native check boxes and radio
// buttons, and the answers to the colour messages of native controls, with
// brushes cached by colour for the run.

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/ui/gdi_types.h"
#include "platform/ui/window.h"

class CVQWidger;
class CVQWidgetTable;
class CVQOwnerDraw;
class CVQSkin;
class CVQScrollBars;
struct VQPaintState;

class CVQWidgetPainting {
public:
    explicit CVQWidgetPainting(CVQWidger& widger);
    ~CVQWidgetPainting();
    CVQWidgetPainting(const CVQWidgetPainting&) = delete;
    CVQWidgetPainting& operator=(const CVQWidgetPainting&) = delete;

    // The first background colour set on the window's widget or an ancestor;
    // else the frame background inside a frame, the panel background outside.
    COLORREF GetBackColor(HWND window);
    bool IsInFrame(HWND window);
    // WM_CTLCOLORSTATIC, WM_CTLCOLORBTN, WM_CTLCOLORDLG and WM_CTLCOLOR.
    HBRUSH OnCtlColor(HWND control, HDC dc);
    // The text colour of WM_CTLCOLOREDIT (the error colour after a parse error).
    COLORREF OnEditColor(HWND control);
    void EraseWidget(HWND window, HDC dc);
    void OnPaint(HWND window, HDC dc, const RECT& rect);
    void OnDrawItem(const DRAWITEMSTRUCT& item);
    // A native check box or radio button offers its label: drawn here, answered
    // CDRF_SKIPDEFAULT; other custom-draw notifications are answered 0.
    LRESULT OnCustomDraw(const NMCUSTOMDRAW& draw);
    // Takes over WM_PAINT of a tab control: with skinned tabs every item is
    // drawn by the tab item routine, else the standard painting runs and the
    // strip right of the items gets the panel's background.
    void SubclassTabControl(HWND window);
    void PaintTabControl(HWND window, const std::function<void()>& standard);
    // Hands a new widget window to the skin when the skin mode asks for it
    // (combo boxes, spinners, sliders, scrolled panels).
    void SubclassSkinned(HWND window, int32_t kind);
    // One message of a window the skin paints; true when answered here.
    bool SkinWindowMessage(HWND window, int32_t kind, UINT message,
                           const kestrola::ui::WNDPROC& previous, LRESULT& answer);
    CVQOwnerDraw& Painter();
    // The skin painter, with the settings and schemes of the last build.
    CVQSkin& Skin();
    // The skinned scroll bars of scrolled panels.
    CVQScrollBars& ScrollBars();
    // The colour of a colour list's entry: 0 to 7 the palette (the second one
    // with flag 0x10000000), 8 the colour dialog beside the control; -1 when
    // cancelled, 1 for black so that 0 keeps meaning no colour.
    int32_t ChooseColour(HWND control, int32_t entry, COLORREF current, uint32_t flags);
    // The context a painting grid's command draws into (general call 83), 0 outside.
    HDC CurrentPaintDC() const;

private:
    HBRUSH CachedBrush(COLORREF colour);
    HBRUSH DefaultBrush(int32_t index);
    void DrawOwnerItem(const DRAWITEMSTRUCT& item, int32_t index);
    // The face of a menu entry as it lies under the row window of its mark.
    void PaintEntryBehindRow(int32_t entry, HWND row, HDC dc);
    // Copies the interface settings, schemes and hover state into the skin painter.
    void SyncLook();

    CVQWidger& m_Widger;
    CVQWidgetTable& m_Table;
    std::unique_ptr<VQPaintState> m_pState;
};
