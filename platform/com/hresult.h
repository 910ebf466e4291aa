#pragma once
// Status codes of the object layer: the shared Windows-constants table holds
// them all (general, dispatch, class registry, class factory, connection point
// and type-information codes) with their documented values.

#include "platform/os/win_constants.h"
