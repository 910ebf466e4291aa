#pragma once
// The hooks the data manager registers at its first call, in registration
// order, and the builders and callbacks behind them.

#include <cstdint>
#include <vector>

#include "sdk/vq_method.h"

struct VQHookEntry {
    const char* name;
    int32_t kind;
    VQHookProc proc;
};

const std::vector<VQHookEntry>& HookTable();

// Builders: (module object, IVQWidger*, 0, context).
int32_t BuildDataToolBar(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);
int32_t BuildDisplayPanel(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);
int32_t BuildParametersPanel(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);
int32_t BuildClosePrompts(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);
int32_t BuildDepthTool(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);
int32_t BuildAreaMenu(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);
int32_t BuildRangePanel(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);
// The idle pass: Z depth, range parameters and histogram of the active area.
int32_t IdlePass(void* object, intptr_t, intptr_t, CVQStatus* ctx);
