#pragma once
// What the user does on widget windows: the window procedure of the widget
// window classes, the common handling of every queued message (the window
// layer's input filter), mouse, hover and the hot window, the wheel, keys
// and accelerators, dropped files, splitter borders, closing, and the
// general calls that ask about widget windows. Activations of widgets are
// handed to the activation part; previews to the live mode.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/gdi_types.h"

class CVQWidger;
class CVQWidgetTable;
struct VQInputState;

class CVQWidgetInput {
public:
    explicit CVQWidgetInput(CVQWidger& widger);
    ~CVQWidgetInput();
    CVQWidgetInput(const CVQWidgetInput&) = delete;
    CVQWidgetInput& operator=(const CVQWidgetInput&) = delete;

    // The window procedure of "VQGui", "VQArea" and "VQFrame" (reaches the one widget system).
    static LRESULT WidgetWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // The window rectangle of a dialog or floating panel, kept in children 0 to
    // 3 (left, top, width, height) of its bound node so it opens there again.
    // widget -1: the window's widget.
    void StoreWindowPosition(HWND window, int32_t widget);
    bool HasNoStoredPosition(int32_t widget) const;
    // The layout gives a dialog or floating panel its stored rectangle back,
    // kept on the desktop; a floating panel without one is centred.
    void RestoreWindowPosition(int32_t widget);
    // Lays out only what the widget holds (a fold, a scroll panel, a dialog):
    // everything else keeps its place and size. With focus the widget itself
    // keeps its size too.
    void SelectWidget(int32_t widget, bool focus);
    // Clears the marks that keep the widget and its subtree out of the next layout.
    void ClearUpdateMarks(int32_t widget);
    // A floating panel closes: a detached tab page goes back into its tab
    // control, and the panel's command hears of it.
    void CloseDialog(HWND window, int32_t widget);
    // The bound-node index of the tab control whose page floats, -1 none.
    int32_t PendingDialogNode() const;
    void SetPendingDialogNode(int32_t varIndex);
    // Common handling of a queued message of a widget window; true when it is to be dropped.
    bool OnWidgetMessage(UINT message, HWND window, WPARAM wParam, LPARAM lParam, bool fromPump);
    // Makes FilterQueuedMessage the window layer's input filter; once, after construction.
    void InstallInputFilter();
    // What the filter does with every queued message; true drops it.
    bool FilterQueuedMessage(const MSG& message);
    // General calls 3, 15, 48 and 51.
    void RegisterCalls();

    // General call 48: the widget under the last click (mode 1 the given window, 2 its parent).
    int32_t WidgetFromPoint(int32_t mode, HWND* window, int32_t* key, int32_t* word);
    // General call 15: the window's widget kind; key receives its bound node's identifier.
    int32_t GetWindowVarKey(HWND window, int32_t* key);
    // General call 51: a frame window becomes the current frame and "Frame" is posted.
    void SelectFrame(HWND window);
    // The frame last selected (template files name its set), 0 none.
    int32_t CurrentFrame() const;
    void SetCurrentFrame(int32_t index);
    // The index of the open dialog widget, 0 none (the dialog-open flag of the pass).
    int32_t DialogIndex() const;
    void SetDialog(int32_t index);
    // The owner-drawn window under the mouse, painted highlighted.
    HWND HotWindow() const;
    void SetHotWindow(HWND window);
    // The splitter borders of a splitter container under the mouse; true when on a border.
    bool SplitterInput(int32_t index, HWND window, UINT message, POINT point);

    // General call 43 with i1 = 2 / 3: the close lock of the main window changes
    // by delta; the answer is the number of refused close requests.
    int32_t ChangeCloseLock(int32_t delta);
    int32_t RefusedCloses() const;
    // General call 60: widget mouse input is ignored for ms; the left-button-down byte.
    void PostponeMouseInput(int32_t ms);
    bool LeftButtonDown() const;
    // General call 82 with 0: the tick of the last mouse movement of more than 4 pixels.
    uint32_t LastMouseMoveTime() const;
    // The cursor of the last queued message, as the window layer's filter saw it.
    POINT LastCursor() const;
    void SetLastCursor(POINT cursor);
    // The dropped picture (window and file); every full pass clears the window.
    HWND DroppedPictureWindow() const;
    std::u16string DroppedPictureFile() const;
    void ClearDroppedPicture();
    // The last mouse message of the window procedure, and the message being
    // handled by the widget mouse handler (WM_SETCURSOR while hovering), else 0.
    UINT LastMouseMessage() const;
    UINT HoverTest() const;
    // Key presses and clicks counted as input.
    int32_t InputCount() const;
    // Set while a combo box has the focus (pop-ups keep more room open meanwhile).
    bool ComboFocus() const;
    void SetComboFocus(bool focused);
    // Ctrl accelerators set here (key code, upper case, to widget index) come
    // before those the tooltips announce.
    void SetAccelerator(int32_t key, int32_t widget);
    void ClearAccelerators();
    // Whether the application core's message box is open; unset, none is.
    void SetMessageBoxProbe(std::function<bool()> isOpen);

private:
    bool HandleClose(HWND window, bool destroying);
    void ForgetWindow(int32_t index, bool subtree);
    bool OnSetCursor(HWND window, HWND hovered);
    bool WidgetMouse(HWND window, UINT message, POINT point, bool hover);
    void HoverTimer();
    void UpdateHot(HWND hovered, int32_t index, POINT point);
    void OnMouseWheel(HWND window, int32_t delta);
    bool OnKeyDown(HWND window, uint32_t key);
    // Shift held in the main window: the active area runs the "Graph" tool until it is released.
    void ShiftSwitch(bool down);
    // An arrow key pressed outside text fields steps the active area's cursor.
    void ArrowToActiveArea(uint32_t key);
    // Tab (Shift+Tab backwards) in an edit field: the focus goes to the next
    // edit field; true when it moved.
    bool TabToNextEdit(HWND window, bool backwards);
    bool DialogKey(HWND window, uint32_t key, bool ctrl);
    void OnEnter(HWND window);
    void OnDroppedFiles(HWND window, WPARAM drop);
    void HandOverFile();
    void OpenPopup(int32_t index);
    // Presses, moves and releases on skinned scroll bars, spinners and sliders;
    // true when a scroll bar took the message.
    bool PanelOrSkinMouse(UINT message, HWND window, int32_t index);
    bool LoadFile(const std::u16string& file);
    HWND ClickedChild() const;
    // The menu entry a click on the row of its mark stands for (the row, or a
    // part of it without a command of its own, or with anyPart any part of it);
    // 0 when there is none.
    HWND EntryOfMarkRow(HWND window, bool anyPart = false) const;

    CVQWidger& m_Widger;
    CVQWidgetTable& m_Table;
    std::unique_ptr<VQInputState> m_pState;
};
