#pragma once
// The running-object table of the process: a program registers an object
// under its class identifier, another part of the process finds it by that
// identifier, and the cookie of the registration revokes it. The table holds
// a reference to each object while it is registered. Only this process's
// objects are in it: no other program's objects are reached this way.

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"

namespace kestrola::com {

inline constexpr uint32_t ACTIVEOBJECT_STRONG = 0;
inline constexpr uint32_t ACTIVEOBJECT_WEAK = 1;

// S_OK and the cookie; E_INVALIDARG without an object or a cookie place.
HRESULT RegisterActiveObject(IUnknown* object, REFCLSID clsid, uint32_t flags, uint32_t* cookie);
// The latest registration of clsid (a new reference); MK_E_UNAVAILABLE when none.
HRESULT GetActiveObject(REFCLSID clsid, void* reserved, IUnknown** object);
// E_INVALIDARG for a cookie that names no registration (or one revoked before).
HRESULT RevokeActiveObject(uint32_t cookie, void* reserved);

}  // namespace kestrola::com
