#pragma once
// What the widget system keeps for refresh, painting and pop-up panels.

#include "app/gui/widger.h"

struct CVQWidger::ShowState {
};
