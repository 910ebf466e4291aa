#pragma once
// What refresh, painting and pop-ups keep. Internal to the show part.

#include <array>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/gui/widger/show/owner_draw.h"
#include "app/gui/widger/show/popups.h"
#include "app/gui/widger/show/scroll_bars.h"
#include "app/gui/widger/show/widget_painting.h"
#include "app/gui/widger/show/widget_refresh.h"
#include "app/gui/widger/widger.h"

struct VQRefreshState {
    bool refreshing = false;       // bound values are being shown
    int32_t nHelpMode = 0;         // copy of "Info"/"Mode" taken by every refresh
    int32_t nFocusAreaKey = 0;     // the area whose window decides the visible tab
    HWND hPreferred = 0;           // second preferred window, set by the area view
    bool bHostWindowMode = false;  // values are shown in hidden windows too
    HWND hHost = 0;                // the host window of that mode
    bool bPlacementRestored = false;
    RECT visible;                 // visible layout rectangle
    int32_t nVisibleBottom2 = 0;  // its second bottom
    bool bVisibleSet = false;
};

struct VQPaintState {
    static constexpr size_t kMaxBrushes = 64;

    VQPaintState();
    ~VQPaintState();
    VQPaintState(const VQPaintState&) = delete;
    VQPaintState& operator=(const VQPaintState&) = delete;

    std::vector<std::pair<COLORREF, HBRUSH>> brushes;  // background colours, kept for the run
    HBRUSH hPanelBrush = 0;
    HBRUSH hFrameBrush = 0;
    HBRUSH hWhiteBrush = 0;
    CVQSkin skin;
    CVQOwnerDraw painter;
    std::unique_ptr<CVQScrollBars> scrollBars;
    std::array<COLORREF, 16> customColours{};  // the colour dialog's, kept for the run
    HDC hPaintDC = 0;                          // the context a painting grid command draws into
    HWND hPressedToggle = 0;  // a checked toggle shown pressed; its next rest paint is skipped
    int32_t nBrowsedColourItem = -1;  // item of an open colour list previewed in live mode
};

struct VQPopupState {
    int32_t nState = 0;  // reason of the active pop-up, 0 none
    int32_t nPendingOwner = -1;
    int32_t nOpenOwner = -1;
    int32_t nReason = 0;
    POINT opening;
    bool bBoundsSet = false;
    int32_t nBoundLeft = 0;
    int32_t nBoundRight = 0;
    int32_t nBoundBottom = 0;
    int32_t nBoundBottomAlt = 0;
    bool bUseAltBottom = false;  // the main window reaches below the normal bottom
    std::function<POINT()> cursor;
};
