#pragma once
// Variant type codes (VT_*) and VARIANT_BOOL, from the shared table of Windows
// constants.

#include "platform/os/win_constants.h"
