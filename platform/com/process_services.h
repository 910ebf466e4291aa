#pragma once
// Process-wide state of the object layer: the per-thread error records, the
// per-thread event dispatchers and the class registry.
//
// The layer is a static library, so the executable and every server library
// carry their own copy of it. A server library must use the host's state
// (an error record set in a server is read by its client; a server creates
// other classes through the host's registry; events go to the host's thread
// queues), so the class registry calls the server's exported
// `KestrolaComAttach` with the host's services right after loading it and
// before anything else. Until attached, a binary uses its own copy.

#include <cstdint>
#include <functional>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

namespace kestrola::com {

struct IErrorInfo;
struct IUnknown;
struct ClassRegistration;
struct AppIdRegistration;
struct TypeLibraryInfo;
class ThreadDispatcher;

// Roles of vouched addresses (ProcessServices::vouchForAddress).
inline constexpr uint32_t kVouchedRoot = 1;         // the program's root services
inline constexpr uint32_t kVouchedCallContext = 2;  // one of the program's call contexts

class ProcessServices {
public:
    // Replaces the calling thread's error record, adding a reference.
    virtual void setErrorInfo(IErrorInfo* record) = 0;
    // Hands the calling thread's record to the caller (null when none).
    virtual IErrorInfo* takeErrorInfo() = 0;

    // The calling thread's event queue, created on first use.
    virtual ThreadDispatcher& currentDispatcher() = 0;

    virtual HRESULT createInstance(REFCLSID clsid, IUnknown* outer, REFIID iid, void** object) = 0;
    virtual HRESULT getClassObject(REFCLSID clsid, REFIID iid, void** object) = 0;
    virtual HRESULT clsidFromProgId(const char16_t* progId, CLSID* clsid) = 0;
    // Registration entries of a server library; `library` is its full path.
    virtual HRESULT writeClassRegistration(const ClassRegistration& registration,
                                           const char* library) = 0;
    virtual HRESULT removeClassRegistration(const ClassRegistration& registration) = 0;
    virtual HRESULT writeTypeLibraryRegistration(const TypeLibraryInfo& library,
                                                 const char* file) = 0;
    virtual HRESULT removeTypeLibraryRegistration(const TypeLibraryInfo& library) = 0;

    // Addresses the program hands to components as plain numbers (its root,
    // its call contexts) are vouched for while they live, so a component can
    // check such a number before it uses it as an object. `kind` keeps the
    // roles apart: an address vouched as one kind is unknown as another.
    virtual void vouchForAddress(const void* address, uint32_t kind, bool live) = 0;
    virtual bool isVouchedAddress(const void* address, uint32_t kind) = 0;

    // The application identifier of the server library `library` (its full
    // path). Last in the table, so the earlier entries keep their places.
    virtual HRESULT writeAppIdRegistration(const AppIdRegistration& registration,
                                           const char* library) = 0;
    virtual HRESULT removeAppIdRegistration(const AppIdRegistration& registration,
                                            const char* library) = 0;

    // The process's running-object table (running_objects.h); after the
    // entries above, which keep their places.
    virtual HRESULT registerActiveObject(IUnknown* object, REFCLSID clsid, uint32_t flags,
                                         uint32_t* cookie) = 0;
    virtual HRESULT getActiveObject(REFCLSID clsid, IUnknown** object) = 0;
    virtual HRESULT revokeActiveObject(uint32_t cookie) = 0;

protected:
    ~ProcessServices() = default;
};

// The services this binary uses: the host's once attached, else its own.
ProcessServices& processServices();
// This binary's own services (what a host hands to the servers it loads).
ProcessServices& localProcessServices();
// Makes this binary use `host` (null returns to its own).
void attachProcessServices(ProcessServices* host);

}  // namespace kestrola::com
