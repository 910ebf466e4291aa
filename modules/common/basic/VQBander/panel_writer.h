#pragma once
// What the module's panels share beside the kit's panel writer
// (sdk/vq_panel.h): option bits and the skin's mode word.

#include <cstdint>

#include "modules/common/basic/VQBander/peaker.h"
#include "sdk/name_key.h"
#include "sdk/vq_panel.h"

inline constexpr uint32_t kSmallMargins = 0x40000000u;  // the top bit but one
inline constexpr uint32_t kDisabled = VQWF_DISABLED;

// Bit 0: the current skin's mode has 0x8000; bit 1: it has 0x10000.
uint32_t PanelModeWord(CVQStatus* ctx);
// The current skin's mode word.
int32_t SkinModeWord(CVQStatus* ctx);
