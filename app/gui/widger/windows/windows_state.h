#pragma once
// What the widget system keeps for window creation, natural sizes, tooltips
// and list and tab items.

#include <array>
#include <map>

#include "app/gui/widger/widger.h"

struct CVQWidger::WindowsState {
    static constexpr int32_t kCustomColours = 32;
    static constexpr uint32_t kUnsetColour = 0xFFFFFF;

    HDC measureDc = 0;       // memory context that measures texts
    int32_t fixedCount = 0;  // widgets whose width a stored setting fixed
    bool tooltipsOff = false;

    std::array<uint32_t, kCustomColours> customColours;
    std::map<char16_t, int32_t> accelerators;  // Ctrl+ letter -> widget index

    HBITMAP icon = 0;
    HWND webControl = 0;
    bool iconTried = false;

    WindowsState() { customColours.fill(kUnsetColour); }
    // The icon and the measuring context go with the widget system.
    ~WindowsState();
    WindowsState(const WindowsState&) = delete;
    WindowsState& operator=(const WindowsState&) = delete;
};
