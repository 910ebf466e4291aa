#pragma once
// The few desktop services the data manager needs beyond the root: the
// pointer position, the system clipboard and the font dialog.

#include <cstdint>
#include <string>

// The pointer's y position on the screen.
int32_t ScreenCursorY();
// Starts following the pointer. The module keeps its own view of the
// pointer, which follows it only from its first use on: without this, the
// first drag of the parameters panel's edge would start from y 0.
void WatchPointer();
