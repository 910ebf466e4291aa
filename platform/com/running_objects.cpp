#include "platform/com/running_objects.h"

#include "platform/com/process_services.h"

namespace kestrola::com {

HRESULT RegisterActiveObject(IUnknown* object, REFCLSID clsid, uint32_t flags, uint32_t* cookie) {
    return processServices().registerActiveObject(object, clsid, flags, cookie);
}

HRESULT GetActiveObject(REFCLSID clsid, void*, IUnknown** object) {
    return processServices().getActiveObject(clsid, object);
}

HRESULT RevokeActiveObject(uint32_t cookie, void*) {
    return processServices().revokeActiveObject(cookie);
}

}  // namespace kestrola::com
