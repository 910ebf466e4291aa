// Desktop services through the platform layer.

#include "modules/common/basic/VQApplicator/ui_bridge.h"

#include "platform/ui/input_state.h"

int32_t ScreenCursorY() {
    POINT point{};
    kestrola::ui::GetCursorPos(&point);
    return point.y;
}
