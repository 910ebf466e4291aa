// A module-like client of the window layer for the input tests: a loadable
// library with its own copy of the layer, as every module has, that answers
// what its copy knows of the pointer and the keys.

#include <cstdint>

#include "platform/ui/input_state.h"

extern "C" __attribute__((visibility("default"))) void InputClientCursor(int32_t* x, int32_t* y) {
    POINT point{};
    kestrola::ui::GetCursorPos(&point);
    *x = point.x;
    *y = point.y;
}

extern "C" __attribute__((visibility("default"))) int16_t InputClientKeyState(int32_t key) {
    return kestrola::ui::GetKeyState(key);
}
