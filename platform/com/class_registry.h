#pragma once
// The class registry: creatable classes by class id and ProgID.
//
// A class is found, in this order, among the classes registered from code
// (classes built into the program, test classes), then in the registry store
// under HKEY_CLASSES_ROOT (the user's keys over the manifest staged with the
// install tree, so a new user has every installed class):
//   <ProgID>\CLSID = {clsid}            <ProgID>\CurVer = versioned ProgID
//   CLSID\{clsid}\InprocServer32 = library path (relative: below the install tree)
// The library is loaded only from the install tree or a trusted folder, and
// only when neither it nor a folder above it can be written by other users.
// Loaded libraries stay loaded for the life of the process.
//
// Missing classes fail with REGDB_E_CLASSNOTREG, unknown ProgIDs with
// CO_E_CLASSSTRING, a registered library that is absent with
// CO_E_DLLNOTFOUND, one without the server entry points with CO_E_ERRORINDLL,
// an untrusted library with E_ACCESSDENIED.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/class_factory.h"
#include "platform/com/dispatch_table.h"

namespace kestrola::com {

// The marks an insertable control adds to its class key, read by the
// containers that offer it: "Control", "Insertable" (on its ProgID too), the
// status bits of aspect 1 under "MiscStatus", its toolbox picture (a bitmap
// resource number of the library) and "Version".
struct ControlRegistration {
    uint32_t miscStatus = 0;
    int32_t toolboxBitmap = 1;
    const char16_t* version = u"1.0";
};

struct ClassRegistration {
    CLSID clsid;
    const char16_t* progId = nullptr;                    // versioned, "Lib.Class.1"; may be null
    const char16_t* versionIndependentProgId = nullptr;  // "Lib.Class"; may be null
    const char16_t* description = nullptr;               // "Class Class"
    const char16_t* threadingModel = u"Both";
    GUID typeLib;  // GUID_NULL when the class names no type library
    const ControlRegistration* control = nullptr;  // set for an ActiveX control
};

// The application identifier of a server library: AppID\{appid} with the
// name as its default value, and AppID\<the library's file name> whose value
// "AppID" is {appid}. A server with no class of its own registers only this
// (and its type library).
struct AppIdRegistration {
    GUID appId;
    const char16_t* name = nullptr;  // "Lib"; may be null
};

// Creation contexts; only in-process servers exist here, the others are
// accepted as callers written for COM pass them.
constexpr uint32_t CLSCTX_INPROC_SERVER = 0x1;
constexpr uint32_t CLSCTX_INPROC_HANDLER = 0x2;
constexpr uint32_t CLSCTX_LOCAL_SERVER = 0x4;
constexpr uint32_t CLSCTX_REMOTE_SERVER = 0x10;
constexpr uint32_t CLSCTX_ALL = 0x17;
constexpr uint32_t CLSCTX_SERVER = 0x15;

class ClassRegistry {
public:
    static ClassRegistry& instance();

    // A class built into this process. Replaces an earlier one of that id.
    // With `aggregate` the class may be made as a part of an outer object.
    HRESULT registerClass(const ClassRegistration& registration, CreateFunction create,
                          AggregateFunction aggregate = nullptr);
    void revokeClass(REFCLSID clsid);

    HRESULT clsidFromProgId(const char16_t* progId, CLSID* clsid);
    HRESULT getClassObject(REFCLSID clsid, REFIID iid, void** object);
    HRESULT createInstance(REFCLSID clsid, IUnknown* outer, REFIID iid, void** object);

    // Writes or removes the keys of one class under HKEY_CLASSES_ROOT (what a
    // server's registration entry does for each of its classes).
    HRESULT writeRegistration(const ClassRegistration& registration,
                              const std::filesystem::path& library);
    HRESULT removeRegistration(const ClassRegistration& registration);
    // A type library's keys: TypeLib\{libid}\<major>.<minor> (its name, the
    // file under 0\linux, FLAGS, HELPDIR) and Interface\{iid} for each of its
    // interfaces (name, TypeLib with Version).
    HRESULT writeTypeLibraryRegistration(const TypeLibraryInfo& library,
                                         const std::filesystem::path& file);
    HRESULT removeTypeLibraryRegistration(const TypeLibraryInfo& library);
    // An application identifier's keys (AppIdRegistration) for the server
    // `library`; removal leaves the AppID key itself.
    HRESULT writeAppIdRegistration(const AppIdRegistration& registration,
                                   const std::filesystem::path& library);
    HRESULT removeAppIdRegistration(const AppIdRegistration& registration,
                                    const std::filesystem::path& library);

    // Loads a server library and runs its registration or unregistration
    // entry (the registration utility's job).
    HRESULT registerServer(const std::filesystem::path& library);
    HRESULT unregisterServer(const std::filesystem::path& library);

    // A folder besides the install tree from which server libraries may load.
    void addTrustedFolder(const std::filesystem::path& folder);
    // Forgets classes registered from code and trusted folders.
    void resetForTests();

private:
    struct BuiltIn;
    struct Server;

    HRESULT loadServer(const std::filesystem::path& library, Server** server);
    HRESULT serverFor(REFCLSID clsid, Server** server);
    std::filesystem::path resolveLibrary(std::u16string_view registered) const;
    bool isTrusted(const std::filesystem::path& canonical) const;

    std::recursive_mutex mutex_;
    std::map<CLSID, std::shared_ptr<BuiltIn>> builtIn_;
    std::map<std::u16string, CLSID> builtInProgIds_;  // folded ProgID
    std::map<std::filesystem::path, std::unique_ptr<Server>> servers_;
    std::vector<std::filesystem::path> trusted_;
};

// The COM-style entry points, through this process's services (a server
// library reaches the host's registry with them).
HRESULT CoInitialize(void* reserved);
HRESULT CoInitializeEx(void* reserved, uint32_t model);
void CoUninitialize();
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, uint32_t context, REFIID iid,
                         void** object);
HRESULT CoGetClassObject(REFCLSID clsid, uint32_t context, void* reserved, REFIID iid,
                         void** object);
HRESULT CLSIDFromProgID(const char16_t* progId, CLSID* clsid);

// By ProgID or by a braced class id: `createInstance<IFoo>(u"Lib.Class", &foo)`.
HRESULT createInstanceByName(std::u16string_view progIdOrClsid, REFIID iid, void** object);
template <class Interface>
HRESULT createInstance(std::u16string_view progIdOrClsid, ComPtr<Interface>* object) {
    if (!object) return E_POINTER;
    return createInstanceByName(progIdOrClsid, Interface::iid, object->putVoid());
}

}  // namespace kestrola::com
