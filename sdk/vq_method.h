#pragma once
// Hook records: handlers that modules and the main program's own objects
// register for named events and panels (general calls 0 and 50).
//
// Rules of the boundary: a record is never removed; a module's hooks are
// switched off when the module is released and on again when it is loaded.
// The object must live as long as the program (modules stay loaded until the
// process ends). Callbacks are plain functions taking the object first, so no
// member-function pointer crosses a library boundary.

#include <cstdint>

struct CVQStatus;

// Kind 0: (object, area member record, area, context). Kind 1: (object,
// IVQWidger*, 0, context). Kinds 2 and 3: (object, first value, second value,
// context) and the result is passed back.
using VQHookProc = int32_t (*)(void* object, intptr_t first, intptr_t second, CVQStatus* ctx);

// Observers of general calls 64 and 78 and the method recorder of call 67:
// (object, event, integer, four pointers, context).
using VQObserverProc = int32_t (*)(void* object, int32_t event, int32_t value, void* p1, void* p2,
                                   void* p3, void* p4, CVQStatus* ctx);

// A module handle as hooks and general calls carry it: a small id given by
// the loader (0 for the main program itself).
using VQModuleHandle = int32_t;

struct CVQMethod {
    int32_t m_nKey = 0;  // GetHash of the hook name
    VQHookProc m_pProc = nullptr;
    void* m_pObject = nullptr;
    int32_t m_nSubKey = 0;
    int32_t m_nKind = 0;  // VQHookKind
    VQModuleHandle m_hModule = 0;
    int32_t m_nOwnerKey = 0;  // key of the registering module, 0 when none was given
    int32_t m_nReserved = 0;
};
