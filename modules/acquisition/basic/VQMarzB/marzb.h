#pragma once
// VQMarzB's pieces that meet across its files.

#include <cstdint>

#include "modules/acquisition/shared/marz_stage.h"

// The "ConfigTree" hook: the stage's page in the hardware configuration.
int32_t BuildMarzBConfigPage(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx);
