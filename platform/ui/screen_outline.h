#pragma once
// An outline over the screen around one window, with a short note at a point
// of the screen: what the interface set-up shows of the widget it edits. The
// outline is drawn by thin frameless windows above every other window that
// the mouse passes through, so it shows without a compositing desktop too.
// One outline per process; each call moves it. GUI thread only.

#include <string>

#include "platform/ui/gdi_types.h"

namespace kestrola::ui {

// Outlines the window's rectangle with a line of the colour (0x00BBGGRR) and
// writes the note at noteAt (screen pixels) in noteColour. A window that is
// gone takes the outline away.
void ShowScreenOutline(HWND window, COLORREF colour, const std::u16string& note, POINT noteAt,
                       COLORREF noteColour);
void HideScreenOutline();

// What is outlined now: the rectangle (empty when nothing) and the note.
RECT ScreenOutlineRect();
std::u16string ScreenOutlineNote();

}  // namespace kestrola::ui
