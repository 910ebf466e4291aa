#pragma once
// What the widget system keeps for the update pass, the GUI build, fonts and the general calls.

#include "app/gui/widger.h"

struct CVQWidger::PassState {
};
