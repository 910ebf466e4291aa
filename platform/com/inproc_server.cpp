#include "platform/com/inproc_server.h"

#include <dlfcn.h>

namespace kestrola::com {

HRESULT serverGetClassObject(const ServerClass* classes, size_t count, REFCLSID clsid, REFIID iid,
                             void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    for (size_t i = 0; i < count; ++i) {
        if (classes[i].registration.clsid != clsid || !classes[i].create) continue;
        auto factory = makeObject<FunctionClassFactory>(classes[i].create, classes[i].aggregate);
        if (!factory) return E_OUTOFMEMORY;
        return factory->QueryInterface(iid, object);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT serverRegister(const ServerClass* classes, size_t count, const TypeLibraryInfo* typeLibrary,
                       const void* anchor, RegistrationOrder order) {
    Dl_info info{};
    if (!dladdr(anchor, &info) || !info.dli_fname) return E_UNEXPECTED;
    const auto library = [&]() -> HRESULT {
        return typeLibrary ? processServices().writeTypeLibraryRegistration(*typeLibrary, info.dli_fname)
                           : S_OK;
    };
    if (order == RegistrationOrder::typeLibraryFirst)
        if (const HRESULT hr = library(); FAILED(hr)) return hr;
    for (size_t i = 0; i < count; ++i) {
        const HRESULT hr =
            processServices().writeClassRegistration(classes[i].registration, info.dli_fname);
        if (FAILED(hr)) return hr;
    }
    return order == RegistrationOrder::classesFirst ? library() : S_OK;
}

HRESULT serverUnregister(const ServerClass* classes, size_t count,
                         const TypeLibraryInfo* typeLibrary, RegistrationOrder order) {
    const bool libraryFirst = order == RegistrationOrder::typeLibraryFirst;
    if (typeLibrary && libraryFirst) processServices().removeTypeLibraryRegistration(*typeLibrary);
    for (size_t i = 0; i < count; ++i)
        processServices().removeClassRegistration(classes[i].registration);
    if (typeLibrary && !libraryFirst) processServices().removeTypeLibraryRegistration(*typeLibrary);
    return S_OK;
}

HRESULT serverRegisterApplication(const AppIdRegistration& appId,
                                  const TypeLibraryInfo* typeLibrary, const void* anchor) {
    Dl_info info{};
    if (!dladdr(anchor, &info) || !info.dli_fname) return E_UNEXPECTED;
    const HRESULT hr = processServices().writeAppIdRegistration(appId, info.dli_fname);
    if (FAILED(hr) || !typeLibrary) return hr;
    return processServices().writeTypeLibraryRegistration(*typeLibrary, info.dli_fname);
}

HRESULT serverUnregisterApplication(const AppIdRegistration& appId,
                                    const TypeLibraryInfo* typeLibrary, const void* anchor) {
    Dl_info info{};
    if (!dladdr(anchor, &info) || !info.dli_fname) return E_UNEXPECTED;
    if (typeLibrary) processServices().removeTypeLibraryRegistration(*typeLibrary);
    return processServices().removeAppIdRegistration(appId, info.dli_fname);
}

}  // namespace kestrola::com
