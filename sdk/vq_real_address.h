#pragma once
// A real a command writes back or reads through the caller's address.

#include "sdk/vq_module.h"

// The caller's variable when it was passed by address as a real (or as an
// untyped address), else null: a real written through the address of an
// integer would overrun it.
inline double* RealAddress(const CVQParList* params, const char* name) {
    const int32_t kind = Param(params, name).m_nKind & VQ_KIND_MASK;
    void* address = Pointer(params, name);
    return address && (kind == VQ_EMPTY || kind == VQ_DOUBLE) ? static_cast<double*>(address)
                                                               : nullptr;
}
