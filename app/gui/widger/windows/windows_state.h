#pragma once
// What the window part keeps, and the helpers its files share. Internal to
// the window part.

#include <array>
#include <map>

#include "app/gui/widger/widger.h"
#include "app/gui/widger/windows/widget_windows.h"

struct VQWindowsState {
    HWND mainWindow = 0;
    HWND tooltip = 0;
    HDC measureDc = 0;       // memory context that measures texts
    int32_t fixedCount = 0;  // widgets whose width a stored setting fixed
    bool tooltipsOff = false;

    std::array<uint32_t, CVQWidgetWindows::kCustomColours> customColours;
    std::map<char16_t, int32_t> accelerators;  // Ctrl+ letter -> widget index

    HBITMAP icon = 0;
    HWND webControl = 0;
    bool iconTried = false;

    VQWindowsState() { customColours.fill(CVQWidgetWindows::kUnsetColour); }
    // The icon and the measuring context go with the widget system.
    ~VQWindowsState();
    VQWindowsState(const VQWindowsState&) = delete;
    VQWindowsState& operator=(const VQWindowsState&) = delete;
};
