#pragma once
// What the input part keeps. Internal to the input part.

#include <functional>
#include <map>
#include <string>

#include "app/gui/widger/input/widget_input.h"
#include "app/gui/widger/widger.h"

struct VQInputState {
    static constexpr uint32_t kHoverDelayMs = 300;
    static constexpr UINT_PTR kHoverTimer = 0x4856;            // checks a hover that is still due
    static constexpr UINT kLeaveLiveMessage = 0x0400 + 0x321;  // WM_USER: after a slider release

    HWND hHot = 0;              // owner-drawn window under the mouse
    int32_t nDialog = 0;        // index of the open dialog, 0 none
    int32_t nCurrentFrame = 0;  // the frame last selected
    int32_t nPendingDialogNode = -1;  // bound node of the tab whose page floats

    // The last press and the cursor of the last queued message.
    HWND hLastClick = 0;
    POINT ptLastClick;
    bool bLeftDown = false;
    POINT ptLastCursor;
    uint32_t nPostponeUntil = 0;
    bool bPostponed = false;
    UINT nLastMouseMessage = 0;
    UINT nHoverTest = 0;
    int32_t nInputs = 0;

    // Keys.
    bool bCtrlHeld = false;
    std::map<int32_t, int32_t> accelerators;  // key code -> widget index
    int32_t nDigitPresses = 0;                // Ctrl+4/5/6 pressed in a row
    uint32_t nLastDigit = 0;
    bool bComboFocus = false;

    // Closing.
    int32_t nCloseLock = 0;
    int32_t nRefusedCloses = 0;

    // Hover: window and widget under the mouse, when each may open, and the
    // window that already opened; the still point of the mouse.
    HWND hHoverWindow = 0;
    int32_t nHoverWidget = -1;
    uint32_t nHoverDue = 0;
    uint32_t nHoverDue2 = 0;
    HWND hHoverOpened = 0;
    POINT ptStill;
    uint32_t nStillTime = 0;

    // The dropped picture.
    HWND hDroppedPicture = 0;
    std::u16string droppedPicture;

    // The splitter container being dragged.
    int32_t nSplitter = -1;
    int32_t nSplitColumn = -1;
    int32_t nSplitRow = -1;
    POINT ptSplitLast;

    bool bFilterInstalled = false;

    std::function<bool()> messageBoxOpen;
};
