#pragma once
// In-process servers: shared libraries that serve creatable classes.
//
// A server library lists its classes once and expands KESTROLA_INPROC_SERVER
// in one source file:
//
//   const kestrola::com::ServerClass kClasses[] = {
//       {{kThingClsid, u"Lib.Thing.1", u"Lib.Thing", u"Thing Class"},
//        &kestrola::com::createObjectAs<CThing>,
//        &kestrola::com::createAggregatedAs<CThing>},  // only if aggregatable
//   };
//   KESTROLA_INPROC_SERVER(kClasses)
//
// which exports, with default visibility:
//   DllGetClassObject(clsid, iid, out)  class object of a listed class,
//                                       else CLASS_E_CLASSNOTAVAILABLE
//   DllCanUnloadNow()                   S_OK when no object or lock is alive
//   DllRegisterServer()                 writes every class's keys (and its type
//                                       library's), naming this library (found
//                                       from its own address)
//   DllUnregisterServer()               removes them
//   KestrolaComAttach(host)             called by the loader before anything
//                                       else: the library then shares the
//                                       host's error records, event queues
//                                       and class registry
// A server with no class of its own (one whose registration records only an
// application identifier and a type library) expands
// KESTROLA_INPROC_APPLICATION_SERVER(&appId, &typeLibrary) instead; its
// DllGetClassObject serves no class.
//
// Registration goes through the host's services, so it lands in the host's
// registry store.

#include <cstddef>

#include "platform/com/class_registry.h"
#include "platform/com/process_services.h"

namespace kestrola::com {

struct ServerClass {
    ClassRegistration registration;
    HRESULT (*create)(REFIID iid, void** object) = nullptr;
    // Set for a class that may be aggregated (createAggregatedAs<T>).
    AggregateFunction aggregate = nullptr;
};

HRESULT serverGetClassObject(const ServerClass* classes, size_t count, REFCLSID clsid, REFIID iid,
                             void** object);
// Which comes first in a registration: the classes (then the type library),
// or the type library, whose failure then leaves every class unregistered.
// Unregistering goes in the same order.
enum class RegistrationOrder { classesFirst, typeLibraryFirst };

// `anchor` is any address inside the server library; `typeLibrary` may be
// null.
HRESULT serverRegister(const ServerClass* classes, size_t count, const TypeLibraryInfo* typeLibrary,
                       const void* anchor,
                       RegistrationOrder order = RegistrationOrder::classesFirst);
HRESULT serverUnregister(const ServerClass* classes, size_t count,
                         const TypeLibraryInfo* typeLibrary,
                         RegistrationOrder order = RegistrationOrder::classesFirst);

// A server with no class of its own: its registration records the
// application identifier and the type library (which may be null; the
// identifier's library key names the file of `anchor`, an address inside the
// server library). Unregistering removes the type library, then the
// identifier's keys.
HRESULT serverRegisterApplication(const AppIdRegistration& appId,
                                  const TypeLibraryInfo* typeLibrary, const void* anchor);
HRESULT serverUnregisterApplication(const AppIdRegistration& appId,
                                    const TypeLibraryInfo* typeLibrary, const void* anchor);

}  // namespace kestrola::com

#define KESTROLA_COM_EXPORT extern "C" __attribute__((visibility("default")))

// The version of the components, kept as the text "KestrolaComponentVersion="
// followed by "a.b.c.d" in every server library, where an inventory reads it
// from the file without loading the library. A server whose version differs
// defines its own before including this header.
#ifndef KESTROLA_COMPONENT_VERSION
#define KESTROLA_COMPONENT_VERSION "6.4.0.0"
#endif
#define KESTROLA_COMPONENT_VERSION_STAMP                                              \
    KESTROLA_COM_EXPORT __attribute__((used)) const char KestrolaComponentVersion[] = \
        "KestrolaComponentVersion=" KESTROLA_COMPONENT_VERSION;

#define KESTROLA_INPROC_SERVER(classes) KESTROLA_INPROC_SERVER_WITH_TYPELIB(classes, nullptr)

// The same, also registering the type library `typeLibrary` (a
// const TypeLibraryInfo*) after the classes.
#define KESTROLA_INPROC_SERVER_WITH_TYPELIB(classes, typeLibrary) \
    KESTROLA_INPROC_SERVER_IN_ORDER(classes, typeLibrary, kestrola::com::RegistrationOrder::classesFirst)

// A control library: its type library is registered before its classes.
#define KESTROLA_INPROC_CONTROL_SERVER(classes, typeLibrary) \
    KESTROLA_INPROC_SERVER_IN_ORDER(classes, typeLibrary, kestrola::com::RegistrationOrder::typeLibraryFirst)

#define KESTROLA_INPROC_SERVER_IN_ORDER(classes, typeLibrary, order)                               \
    KESTROLA_COMPONENT_VERSION_STAMP                                                               \
    KESTROLA_COM_EXPORT HRESULT DllGetClassObject(const kestrola::com::GUID& clsid,                \
                                                  const kestrola::com::GUID& iid, void** object) { \
        return kestrola::com::serverGetClassObject(classes, std::size(classes), clsid, iid,        \
                                                   object);                                        \
    }                                                                                              \
    KESTROLA_COM_EXPORT HRESULT DllCanUnloadNow() {                                                \
        return kestrola::com::moduleCanUnload() ? S_OK : S_FALSE;                                  \
    }                                                                                              \
    KESTROLA_COM_EXPORT HRESULT DllRegisterServer() {                                              \
        return kestrola::com::serverRegister(classes, std::size(classes), typeLibrary,             \
                                             reinterpret_cast<const void*>(&DllCanUnloadNow),      \
                                             order);                                               \
    }                                                                                              \
    KESTROLA_COM_EXPORT HRESULT DllUnregisterServer() {                                            \
        return kestrola::com::serverUnregister(classes, std::size(classes), typeLibrary, order);   \
    }                                                                                              \
    KESTROLA_COM_EXPORT void KestrolaComAttach(kestrola::com::ProcessServices* host) {             \
        kestrola::com::attachProcessServices(host);                                                \
    }

// The entry points of a server with no class of its own (the class object
// answers CLASS_E_CLASSNOTAVAILABLE for every id): `appId` a const
// AppIdRegistration*, `typeLibrary` a const TypeLibraryInfo* or nullptr.
#define KESTROLA_INPROC_APPLICATION_SERVER(appId, typeLibrary)                                     \
    KESTROLA_COMPONENT_VERSION_STAMP                                                               \
    KESTROLA_COM_EXPORT HRESULT DllGetClassObject(const kestrola::com::GUID& clsid,                \
                                                  const kestrola::com::GUID& iid, void** object) { \
        return kestrola::com::serverGetClassObject(nullptr, 0, clsid, iid, object);                \
    }                                                                                              \
    KESTROLA_COM_EXPORT HRESULT DllCanUnloadNow() {                                                \
        return kestrola::com::moduleCanUnload() ? S_OK : S_FALSE;                                  \
    }                                                                                              \
    KESTROLA_COM_EXPORT HRESULT DllRegisterServer() {                                              \
        return kestrola::com::serverRegisterApplication(                                           \
            *(appId), typeLibrary, reinterpret_cast<const void*>(&DllCanUnloadNow));               \
    }                                                                                              \
    KESTROLA_COM_EXPORT HRESULT DllUnregisterServer() {                                            \
        return kestrola::com::serverUnregisterApplication(                                         \
            *(appId), typeLibrary, reinterpret_cast<const void*>(&DllCanUnloadNow));               \
    }                                                                                              \
    KESTROLA_COM_EXPORT void KestrolaComAttach(kestrola::com::ProcessServices* host) {             \
        kestrola::com::attachProcessServices(host);                                                \
    }
