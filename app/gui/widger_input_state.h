#pragma once
// What the widget system keeps for input, the live mode and activation.

#include "app/gui/widger.h"

struct CVQWidger::InputState {
};
