#pragma once
// The file panels' builder hooks ("RightFile", "DataFolder", "FileTopBar");
// their widgets live in the module's window part.

#include <cstdint>

#include "sdk/vq_status.h"

int32_t RightFileHook(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);
int32_t DataFolderHook(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);
int32_t FileTopBarHook(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);
