#pragma once
// The general call as a record, and the wrappers modules use for the common
// codes so that no module spells the argument shapes by hand.
//
// Function pointers travel in the pointer arguments of RootCall (codes 0, 50,
// 64, 67, 78); VQProcAsPointer and VQPointerAsProc are the only conversions.

#include <cstdint>

#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_method.h"
#include "sdk/vq_root.h"
#include "sdk/vq_status.h"

// The eight arguments of one general call.
struct VQGeneralCall {
    int32_t nCode = 0;  // the full first argument; the operation is its low 16 bits
    CVQStatus* pCtx = nullptr;
    int32_t i1 = 0;
    int32_t i2 = 0;
    void* p1 = nullptr;
    void* p2 = nullptr;
    void* p3 = nullptr;
    void* p4 = nullptr;

    int32_t Operation() const { return nCode & VQR_CODE_MASK; }
};

template <typename Proc>
inline void* VQProcAsPointer(Proc proc) {
    return reinterpret_cast<void*>(proc);
}
template <typename Proc>
inline Proc VQPointerAsProc(void* pointer) {
    return reinterpret_cast<Proc>(pointer);
}

// General call 48 in mode 3 (the modes 0 to 2 pick a widget window): the
// window in *p1 is outlined on the screen, and the note "%i_%i_%i_%s" of 0,
// 0, the window's control identifier and the text of notes/<identifier> is
// written at (0, 30) of the screen; p4 is this record, whose controlId
// receives the identifier. A window of 0 takes the outline away.
inline constexpr int32_t VQR_PICK_OUTLINE = 3;
struct VQPickOutline {
    uint32_t lineColour = 0;  // 0x00BBGGRR
    uint32_t noteColour = 0;
    const CVQVar* notes = nullptr;
    int32_t controlId = 0;
};

// General call 0: registers a hook; ownerKey points at the module's own key.
inline int32_t VQRegisterHook(IVQRoot* root, const char* name, VQHookProc proc, void* object,
                              int32_t subKey, int32_t kind, const int32_t* ownerKey,
                              CVQStatus* ctx) {
    return root->RootCall(VQR_REGISTER_HOOK, ctx, subKey, kind, const_cast<char*>(name),
                          VQProcAsPointer(proc), object, const_cast<int32_t*>(ownerKey));
}

// General call 33: runs the hooks of that name with sub key 0 and two values.
inline int32_t VQCallHooks(IVQRoot* root, const char* name, int32_t value1, int32_t value2,
                           CVQStatus* ctx) {
    return root->RootCall(VQR_CALL_HOOKS_SIMPLE, ctx, value1, value2, const_cast<char*>(name),
                          nullptr, nullptr, nullptr);
}

// General call 52: the key when that module is loaded and not released, else 0.
inline int32_t VQIsModuleLoaded(IVQRoot* root, const char* name, CVQStatus* ctx) {
    return root->RootCall(VQR_IS_MODULE_LOADED, ctx, static_cast<int32_t>(GetHash(name)), 0,
                          nullptr, nullptr, nullptr, nullptr);
}

// General call 78 with i1 = 0: the object and method that observe operation events.
inline int32_t VQRegisterEventObserver(IVQRoot* root, VQObserverProc proc, void* object,
                                       CVQStatus* ctx) {
    return root->RootCall(VQR_OPERATION_EVENT, ctx, 0, 0, object, VQProcAsPointer(proc), nullptr,
                          nullptr);
}

// General call 78 with an event: the observer's answer, 0 without observer.
inline int32_t VQSendEvent(IVQRoot* root, int32_t event, int32_t value, void* p1, void* p2,
                           void* p3, void* p4, CVQStatus* ctx) {
    return root->RootCall(VQR_OPERATION_EVENT, ctx, event, value, p1, p2, p3, p4);
}
