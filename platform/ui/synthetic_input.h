#pragma once
// Input delivered to a window as if a person had used mouse or keyboard, for
// tests and input playback. The event goes through the same path as real input.

#include <cstdint>
#include <string>

#include "platform/ui/gdi_types.h"

namespace kestrola::ui {

// message: WM_LBUTTONDOWN/UP/DBLCLK, WM_RBUTTONDOWN/UP, WM_MOUSEMOVE; keys: MK_ flags.
bool SimulateMouse(HWND window, uint32_t message, POINT at, uint32_t keys = 0);
bool SimulateWheel(HWND window, POINT at, int32_t delta, uint32_t keys = 0);
// A key press and release; text is what the key types (may be empty).
bool SimulateKey(HWND window, uint32_t virtualKey, const std::u16string& text = {},
                 uint32_t keys = 0);
// Makes a top-level window the active one, so keyboard focus can go to it.
void ActivateWindowForInput(HWND window);
// Runs pending paints and layout, so a window shows what it was told to.
void FlushWindowEvents();

}  // namespace kestrola::ui
