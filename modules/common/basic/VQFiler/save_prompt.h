#pragma once
// The save-changes prompt and saving every changed data of the active area.

#include <cstdint>

#include "sdk/vq_status.h"
#include "sdk/vq_widger.h"

// Answers of the prompt.
inline constexpr int32_t VQ_PROMPT_CLOSED = 0;
inline constexpr int32_t VQ_PROMPT_ASKING = 1;
inline constexpr int32_t VQ_PROMPT_SAVE = 2;
inline constexpr int32_t VQ_PROMPT_SAVE_AS = 4;
inline constexpr int32_t VQ_PROMPT_SAVE_ALL = 6;
inline constexpr int32_t VQ_PROMPT_NO = 8;
inline constexpr int32_t VQ_PROMPT_NO_ALL = 10;

inline constexpr int32_t VQI_COMMAND_DIALOG = 21;

// The "Dialog" hook: declares the prompt while it is asked.
int32_t BuildSavePrompt(IVQWidger* w, CVQStatus* ctx);
// The command object's "Oper" as far as the prompt uses it.
int32_t ManagerOper(void* object, int32_t code, int32_t value, CVQStatus* ctx);
// Shows the prompt for the data and waits for its answer (0 when none came).
int32_t AskSaveChanges(int32_t dataID, CVQStatus* ctx);
// Saves each changed data of the active area; with close, removes them all
// once every one was handled.
int32_t SaveArea(CVQStatus* ctx, bool close);
