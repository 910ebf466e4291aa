#pragma once
// Status codes of the object layer: the shared table of Windows constants
// (S_OK, E_*, DISP_E_*, REGDB_E_*, CO_E_*, CLASS_E_*, CONNECT_E_*).

#include "platform/os/win_constants.h"
