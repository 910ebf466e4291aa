#pragma once
// The command object of the file module's panels (save, batch, lists).

#include <cstdint>

#include "sdk/vq_status.h"

inline constexpr int32_t VQI_COMMAND_NEW = 15;
inline constexpr int32_t VQI_COMMAND_NEW_FILE = 16;
inline constexpr int32_t VQI_COMMAND_DEL_FILE = 17;
inline constexpr int32_t VQI_COMMAND_SAVE_LIST = 18;
inline constexpr int32_t VQI_COMMAND_OPEN_RECENT = 20;

// "&CVQBeter::Oper,GetParam_(code),GetParam_(argument)"; always 0.
int32_t BeterOper(void* object, int32_t code, int32_t argument, CVQStatus* ctx);
