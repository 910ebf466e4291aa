#pragma once
// The few desktop services the data manager needs beyond the root: the
// pointer position, the system clipboard and the font dialog.

#include <cstdint>
#include <string>

// The pointer's y position on the screen.
int32_t ScreenCursorY();
