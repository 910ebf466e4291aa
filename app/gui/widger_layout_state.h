#pragma once
// What the widget system keeps for window creation and layout.

#include "app/gui/widger.h"

struct CVQWidger::LayoutState {
};
