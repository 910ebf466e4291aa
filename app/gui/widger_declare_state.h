#pragma once
// What the widget system keeps for declarations, properties and rights.

#include "app/gui/widger.h"

struct CVQWidger::DeclareState {
};
