#pragma once
// The pointer pictures of the mouse tools, a part of the graph-area object:
// the system's shapes, and the program's own pictures made once, on the GUI
// thread where the mouse tools run (tool_cursors.cpp).

#include <array>
#include <cstdint>

#include "platform/os/win_constants.h"

class CVQToolCursors {
public:
    // The pointer of a tool cursor code (its low word).
    HCURSOR GetToolCursor(uint32_t code);

private:
    std::array<HCURSOR, 16> m_hCursors{};
};
