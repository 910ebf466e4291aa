/*
 * Finds COM classes by id or by name and makes their objects, first from factories registered in
 * the process, then from server libraries named in the registry. createInstance asks
 * getClassObject for the factory, which for a class that is not built in goes through serverFor to
 * loadServer. It also writes and removes the registry entries of classes, type libraries and
 * AppIDs. One mutex guards the built-in tables, the loaded servers and the folder list. The Co
 * functions at the end go through processServices(), the same table that each loaded library is
 * handed.
 */
#include "platform/com/class_registry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "platform/com/process_services.h"
#include "platform/os/dynamic_library.h"
#include "platform/os/folders.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"
#include "platform/os/trusted_file.h"

namespace kestrola::com {

namespace fs = std::filesystem;

// Held by shared pointer, so a call that is using the factory keeps it alive while another thread
// revokes the class.
struct ClassRegistry::BuiltIn {
    ClassRegistration registration;
    ComPtr<IClassFactory> factory;
};

// One loaded library with its exports. getClassObject is set in every server that loadServer
// keeps; the other two may be null and are tested before use. The pointers hold as long as the
// library stays open.
struct ClassRegistry::Server {
    os::DynamicLibrary library;
    HRESULT (*getClassObject)(const GUID&, const GUID&, void**) = nullptr;
    HRESULT (*registerServer)() = nullptr;
    HRESULT (*unregisterServer)() = nullptr;
};

namespace {

std::u16string clsidKey(REFCLSID clsid) {
    return u"CLSID\\" + guidToU16String(clsid);
}

// Lets optional texts of a registration be written as empty values.
std::u16string orEmpty(const char16_t* text) {
    return text ? std::u16string(text) : u"";
}

// Compares whole path components, not characters, so /opt/app2/x is not below /opt/app. The folder
// is resolved here but the file is not: the caller must pass a canonical path. A folder that
// cannot be resolved contains nothing.
bool isBelow(const fs::path& file, const fs::path& folder) {
    std::error_code error;
    const fs::path base = fs::weakly_canonical(folder, error);
    if (error || base.empty()) return false;
    auto f = file.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++f) {
        if (b->empty()) continue;  // trailing separator
        if (f == file.end() || *f != *b) return false;
    }
    return true;
}

// An empty name writes the key's default value, which is where COM keeps most of these entries.
LSTATUS writeText(std::u16string_view key, std::u16string_view name, std::u16string_view value) {
    return os::regSetString(HKEY_CLASSES_ROOT, key, name, value);
}

LSTATUS writeProgId(const char16_t* progId, const ClassRegistration& r, const char16_t* curVer) {
    // A class may come without this name; that counts as success, so the caller's chain of writes
    // goes on.
    if (!progId || !*progId) return ERROR_SUCCESS;
    const std::u16string key(progId);
    LSTATUS status = writeText(key, u"", orEmpty(r.description));
    if (status == ERROR_SUCCESS)
        status = writeText(key + u"\\CLSID", u"", guidToU16String(r.clsid));
    if (status == ERROR_SUCCESS && curVer) status = writeText(key + u"\\CurVer", u"", curVer);
    return status;
}

// Gives nothing both when the entry is missing and when its text is no GUID.
std::optional<CLSID> registeredClsid(std::u16string_view progId) {
    const auto text = os::regGetString(HKEY_CLASSES_ROOT, std::u16string(progId) + u"\\CLSID", u"");
    if (!text) return std::nullopt;
    return parseGuid(*text);
}

// For keys that hold no value and act as marks by being there.
LSTATUS createKey(const std::u16string& key) {
    HKEY handle = 0;
    const LSTATUS status = os::regCreateKey(HKEY_CLASSES_ROOT, key.c_str(), &handle);
    if (handle) os::regCloseKey(handle);
    return status;
}

// Needs r.control to be set, which writeRegistration tests first. Each step runs only while the
// ones before it succeeded, so the first error is the one returned.
LSTATUS writeControlMarks(const std::u16string& key, const ClassRegistration& r,
                          const fs::path& library) {
    const ControlRegistration& c = *r.control;
    LSTATUS status = createKey(key + u"\\Control");
    if (status == ERROR_SUCCESS) status = createKey(key + u"\\Insertable");
    if (status == ERROR_SUCCESS && r.progId && *r.progId)
        status = createKey(std::u16string(r.progId) + u"\\Insertable");
    if (status == ERROR_SUCCESS) status = writeText(key + u"\\MiscStatus", u"", u"0");
    if (status == ERROR_SUCCESS)
        status = writeText(key + u"\\MiscStatus\\1", u"",
                           os::utf8ToUtf16(std::to_string(c.miscStatus)));
    // The value is the library's path and the bitmap's number in one text: number 7 gives the path
    // followed by ", 7".
    if (status == ERROR_SUCCESS)
        status = writeText(key + u"\\ToolboxBitmap32", u"",
                           os::utf8ToUtf16(library.string() + ", " + std::to_string(c.toolboxBitmap)));
    if (status == ERROR_SUCCESS) status = writeText(key + u"\\Version", u"", orEmpty(c.version));
    return status;
}

}  // namespace

ClassRegistry& ClassRegistry::instance() {
    // Never destroyed: server libraries must stay loaded while any object of
    // theirs may still be released during exit.
    static ClassRegistry* registry = new ClassRegistry;
    return *registry;
}

HRESULT ClassRegistry::registerClass(const ClassRegistration& registration, CreateFunction create,
                                     AggregateFunction aggregate) {
    if (!create) return E_INVALIDARG;
    auto entry = std::make_shared<BuiltIn>();
    entry->registration = registration;
    entry->factory = makeObject<FunctionClassFactory>(std::move(create), aggregate);
    if (!entry->factory) return E_OUTOFMEMORY;
    std::lock_guard lock(mutex_);
    // Drops the earlier factory together with its names, so a name the new registration no longer
    // has does not go on finding the class. revokeClass takes the lock again, so mutex_ has to be
    // a recursive one.
    revokeClass(registration.clsid);
    builtIn_[registration.clsid] = entry;
    // Names are kept in lower case, and clsidFromProgId lowers its argument too, so case does not
    // matter. When two classes use one name, the later registration gets it.
    for (const char16_t* progId : {registration.progId, registration.versionIndependentProgId})
        if (progId && *progId) builtInProgIds_[os::toLowerUtf16(progId)] = registration.clsid;
    return S_OK;
}

void ClassRegistry::revokeClass(REFCLSID clsid) {
    std::lock_guard lock(mutex_);
    builtIn_.erase(clsid);
    std::erase_if(builtInProgIds_, [&](const auto& entry) { return entry.second == clsid; });
}

// Tries the built-in names, then the name's CLSID entry in the registry, then the name given by
// its CurVer entry. On failure *clsid is GUID_NULL, unless clsid itself was null.
HRESULT ClassRegistry::clsidFromProgId(const char16_t* progId, CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = GUID_NULL;
    if (!progId || !*progId) return CO_E_CLASSSTRING;
    {
        // Held just for the table; the registry is read without it.
        std::lock_guard lock(mutex_);
        auto it = builtInProgIds_.find(os::toLowerUtf16(progId));
        if (it != builtInProgIds_.end()) {
            *clsid = it->second;
            return S_OK;
        }
    }
    if (auto found = registeredClsid(progId)) {
        *clsid = *found;
        return S_OK;
    }
    // A version-independent ProgID may name its class only through CurVer.
    const auto current =
        os::regGetString(HKEY_CLASSES_ROOT, std::u16string(progId) + u"\\CurVer", u"");
    // Follows CurVer one step and no further. An entry that names the same ProgID again is passed
    // over, as its CLSID was just looked for.
    if (current && !current->empty() && !os::equalsNoCase(*current, progId)) {
        if (auto found = registeredClsid(*current)) {
            *clsid = *found;
            return S_OK;
        }
    }
    return CO_E_CLASSSTRING;
}

HRESULT ClassRegistry::getClassObject(REFCLSID clsid, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // The entry is copied under the lock and used after it, so the factory is called without
    // holding mutex_.
    std::shared_ptr<BuiltIn> builtIn;
    {
        std::lock_guard lock(mutex_);
        auto it = builtIn_.find(clsid);
        if (it != builtIn_.end()) builtIn = it->second;
    }
    // A built-in class goes before a registry entry for the same id.
    if (builtIn) return builtIn->factory->QueryInterface(iid, object);

    Server* server = nullptr;
    const HRESULT hr = serverFor(clsid, &server);
    if (FAILED(hr)) return hr;
    // The pointer outlives the lock taken in loadServer, because servers are held by unique
    // pointer and no function here removes one.
    return server->getClassObject(clsid, iid, object);
}

HRESULT ClassRegistry::createInstance(REFCLSID clsid, IUnknown* outer, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    ComPtr<IClassFactory> factory;
    const HRESULT hr = getClassObject(clsid, IClassFactory::iid, factory.putVoid());
    // A server that does not know the class looks to the caller like a class that was not
    // registered; other errors pass unchanged.
    if (FAILED(hr)) return hr == CLASS_E_CLASSNOTAVAILABLE ? REGDB_E_CLASSNOTREG : hr;
    return factory->CreateInstance(outer, iid, object);
}

// An absolute path is taken as it is. A relative one is looked up below the install root without
// regard to case, since registered names may differ in case from the files.
fs::path ClassRegistry::resolveLibrary(std::u16string_view registered) const {
    const fs::path native(os::utf16ToUtf8(registered));
    if (native.is_absolute()) return native;
    return os::resolveCaseInsensitive(os::installRoot(), registered);
}

// Expects a canonical path, as isBelow does not resolve links in the file. The install root counts
// without being added.
bool ClassRegistry::isTrusted(const fs::path& canonical) const {
    if (isBelow(canonical, os::installRoot())) return true;
    for (const auto& folder : trusted_)
        if (isBelow(canonical, folder)) return true;
    return false;
}

// The library is the default value of the class's InprocServer32 key; a missing or empty one means
// that the class is not registered.
HRESULT ClassRegistry::serverFor(REFCLSID clsid, Server** server) {
    const auto registered =
        os::regGetString(HKEY_CLASSES_ROOT, clsidKey(clsid) + u"\\InprocServer32", u"");
    if (!registered || registered->empty()) return REGDB_E_CLASSNOTREG;
    return loadServer(resolveLibrary(*registered), server);
}

HRESULT ClassRegistry::loadServer(const fs::path& library, Server** server) {
    std::error_code error;
    // Resolves links and fails for a file that does not exist. Different spellings of one path
    // thus lead to the same entry in servers_.
    const fs::path canonical = fs::canonical(library, error);
    if (error) return CO_E_DLLNOTFOUND;

    // Held while the library is opened and attached, so a second thread asking for it waits and
    // then finds it in servers_ instead of loading it again.
    std::lock_guard lock(mutex_);
    auto it = servers_.find(canonical);
    if (it != servers_.end()) {
        *server = it->second.get();
        return S_OK;
    }
    // Both tests must come before the open, because opening a library already runs its
    // initialisers.
    if (!isTrusted(canonical) || !os::isTrustedFile(canonical)) return E_ACCESSDENIED;

    auto loaded = std::make_unique<Server>();
    if (!loaded->library.open(canonical)) return CO_E_DLLNOTFOUND;
    using Attach = void (*)(ProcessServices*);
    const auto attach = loaded->library.function<Attach>("KestrolaComAttach");
    loaded->getClassObject =
        loaded->library.function<HRESULT (*)(const GUID&, const GUID&, void**)>(
            "DllGetClassObject");
    loaded->registerServer = loaded->library.function<HRESULT (*)()>("DllRegisterServer");
    loaded->unregisterServer = loaded->library.function<HRESULT (*)()>("DllUnregisterServer");
    // A library without these two exports is not kept: loaded goes out of scope here and its
    // pointers are not handed out.
    if (!attach || !loaded->getClassObject) return CO_E_ERRORINDLL;
    // The library gets the process services before it is asked for a class object, so its own COM
    // calls reach this process's registry.
    attach(&processServices());
    *server = loaded.get();
    // Moving the unique pointer into the map leaves the Server where it is, so *server stays
    // valid.
    servers_.emplace(canonical, std::move(loaded));
    return S_OK;
}

// Writes step by step and stops at the first error; what was written before it stays. Every
// registry error comes back as SELFREG_E_CLASS.
HRESULT ClassRegistry::writeRegistration(const ClassRegistration& r, const fs::path& library) {
    const std::u16string key = clsidKey(r.clsid);
    // The class key is written anew so no entry of an older registration stays.
    os::regDeleteTree(HKEY_CLASSES_ROOT, key.c_str());
    os::regDeleteKey(HKEY_CLASSES_ROOT, key.c_str());
    LSTATUS status = writeText(key, u"", orEmpty(r.description));
    if (status == ERROR_SUCCESS && r.progId) status = writeText(key + u"\\ProgID", u"", r.progId);
    if (status == ERROR_SUCCESS && r.versionIndependentProgId)
        status = writeText(key + u"\\VersionIndependentProgID", u"", r.versionIndependentProgId);
    // Stays 0 when the step is skipped, so the close below runs just for a key that was opened.
    HKEY programmable = 0;
    if (status == ERROR_SUCCESS)
        status =
            os::regCreateKey(HKEY_CLASSES_ROOT, (key + u"\\Programmable").c_str(), &programmable);
    if (programmable) os::regCloseKey(programmable);
    const std::u16string server = key + u"\\InprocServer32";
    if (status == ERROR_SUCCESS) status = writeText(server, u"", os::utf8ToUtf16(library.string()));
    if (status == ERROR_SUCCESS)
        status = writeText(server, u"ThreadingModel", orEmpty(r.threadingModel));
    // GUID_NULL stands for a class without a type library.
    if (status == ERROR_SUCCESS && r.typeLib != GUID_NULL)
        status = writeText(key + u"\\TypeLib", u"", guidToU16String(r.typeLib));
    if (status == ERROR_SUCCESS) status = writeProgId(r.progId, r, nullptr);
    // CurVer is written when the class has both names. With "Lab.Plot" and "Lab.Plot.1", the key
    // of "Lab.Plot" gets the class id and a CurVer of "Lab.Plot.1".
    if (status == ERROR_SUCCESS)
        status = writeProgId(r.versionIndependentProgId, r,
                             r.progId && r.versionIndependentProgId ? r.progId : nullptr);
    // Goes last, as it adds keys below both the class key and the ProgID key.
    if (status == ERROR_SUCCESS && r.control) status = writeControlMarks(key, r, library);
    return status == ERROR_SUCCESS ? S_OK : SELFREG_E_CLASS;
}

HRESULT ClassRegistry::removeRegistration(const ClassRegistration& r) {
    for (const char16_t* progId : {r.progId, r.versionIndependentProgId}) {
        // An empty name must not reach the deletes: as a path it would stand for HKEY_CLASSES_ROOT
        // itself, not for a key below it.
        if (!progId || !*progId) continue;
        os::regDeleteTree(HKEY_CLASSES_ROOT, progId);
        os::regDeleteKey(HKEY_CLASSES_ROOT, progId);
    }
    const std::u16string key = clsidKey(r.clsid);
    os::regDeleteTree(HKEY_CLASSES_ROOT, key.c_str());
    os::regDeleteKey(HKEY_CLASSES_ROOT, key.c_str());
    // The results of the deletes are not looked at, so removing a class that was not registered
    // succeeds too.
    return S_OK;
}

namespace {

// Both parts are decimal: 1 and 10 give "1.10". Writing and removing must build the same text, or
// the key is not found again.
std::u16string versionText(const TypeLibraryInfo& library) {
    const std::string text =
        std::to_string(library.majorVersion) + "." + std::to_string(library.minorVersion);
    return os::utf8ToUtf16(text);
}

}  // namespace

HRESULT ClassRegistry::writeTypeLibraryRegistration(const TypeLibraryInfo& library,
                                                    const fs::path& file) {
    const std::u16string key =
        u"TypeLib\\" + guidToU16String(library.libid) + u"\\" + versionText(library);
    // The help text is the readable title; the library's name takes its place when there is none.
    LSTATUS status =
        writeText(key, u"", orEmpty(library.helpString ? library.helpString : library.name));
    if (status == ERROR_SUCCESS)
        status = writeText(key + u"\\0\\linux", u"", os::utf8ToUtf16(file.string()));
    if (status == ERROR_SUCCESS) status = writeText(key + u"\\FLAGS", u"", u"0");
    if (status == ERROR_SUCCESS)
        status = writeText(key + u"\\HELPDIR", u"", os::utf8ToUtf16(file.parent_path().string()));
    // The status is part of the loop's condition, so the first failed write ends it and gives
    // SELFREG_E_TYPELIB. Null entries in the list are skipped.
    for (size_t i = 0; status == ERROR_SUCCESS && i < library.interfaceCount; ++i) {
        const InterfaceInfo* info = library.interfaces[i];
        if (!info) continue;
        const std::u16string interfaceKey = u"Interface\\" + guidToU16String(info->iid);
        status = writeText(interfaceKey, u"", orEmpty(info->name));
        // Each interface points back to its library by id and version, which together lead to the
        // key written above.
        if (status == ERROR_SUCCESS)
            status = writeText(interfaceKey + u"\\TypeLib", u"", guidToU16String(library.libid));
        if (status == ERROR_SUCCESS)
            status = writeText(interfaceKey + u"\\TypeLib", u"Version", versionText(library));
    }
    return status == ERROR_SUCCESS ? S_OK : SELFREG_E_TYPELIB;
}

HRESULT ClassRegistry::removeTypeLibraryRegistration(const TypeLibraryInfo& library) {
    const std::u16string libraryKey = u"TypeLib\\" + guidToU16String(library.libid);
    const std::u16string versionKey = libraryKey + u"\\" + versionText(library);
    os::regDeleteTree(HKEY_CLASSES_ROOT, versionKey.c_str());
    os::regDeleteKey(HKEY_CLASSES_ROOT, versionKey.c_str());
    // The library's own key goes when no version is left below it: with 1.0 and 1.1 registered,
    // removing 1.0 keeps the key for 1.1.
    if (os::regSubkeyNames(HKEY_CLASSES_ROOT, libraryKey).empty())
        os::regDeleteKey(HKEY_CLASSES_ROOT, libraryKey.c_str());
    for (size_t i = 0; i < library.interfaceCount; ++i) {
        if (!library.interfaces[i]) continue;
        const std::u16string key = u"Interface\\" + guidToU16String(library.interfaces[i]->iid);
        os::regDeleteTree(HKEY_CLASSES_ROOT, key.c_str());
        os::regDeleteKey(HKEY_CLASSES_ROOT, key.c_str());
    }
    return S_OK;
}

namespace {

std::u16string appIdKey(const GUID& appId) {
    return u"AppID\\" + guidToU16String(appId);
}

// Uses the file name without its folder: /opt/a/server.so gives "AppID\server.so". Libraries of
// the same name in different folders share this key.
std::u16string libraryAppIdKey(const fs::path& library) {
    return u"AppID\\" + os::utf8ToUtf16(library.filename().string());
}

}  // namespace

HRESULT ClassRegistry::writeAppIdRegistration(const AppIdRegistration& r, const fs::path& library) {
    // Without a file name the second key would be "AppID\" alone, the parent of all AppID entries.
    if (library.filename().empty()) return E_INVALIDARG;
    LSTATUS status = writeText(appIdKey(r.appId), u"", orEmpty(r.name));
    if (status == ERROR_SUCCESS)
        status = writeText(libraryAppIdKey(library), u"AppID", guidToU16String(r.appId));
    return status == ERROR_SUCCESS ? S_OK : SELFREG_E_CLASS;
}

HRESULT ClassRegistry::removeAppIdRegistration(const AppIdRegistration& r,
                                               const fs::path& library) {
    for (const std::u16string& key : {appIdKey(r.appId), libraryAppIdKey(library)}) {
        if (key == u"AppID\\") continue;  // no file name: the AppID key itself stays
        os::regDeleteTree(HKEY_CLASSES_ROOT, key.c_str());
        os::regDeleteKey(HKEY_CLASSES_ROOT, key.c_str());
    }
    return S_OK;
}

// Loads the library under the same conditions as for making objects, then lets it write its own
// entries. A library without the export gives CO_E_ERRORINDLL.
HRESULT ClassRegistry::registerServer(const fs::path& library) {
    Server* server = nullptr;
    const HRESULT hr = loadServer(library, &server);
    if (FAILED(hr)) return hr;
    return server->registerServer ? server->registerServer() : CO_E_ERRORINDLL;
}

// The library is loaded if need be and stays loaded afterwards; its registry entries are its own
// to remove.
HRESULT ClassRegistry::unregisterServer(const fs::path& library) {
    Server* server = nullptr;
    const HRESULT hr = loadServer(library, &server);
    if (FAILED(hr)) return hr;
    return server->unregisterServer ? server->unregisterServer() : CO_E_ERRORINDLL;
}

// Takes effect for libraries loaded from now on; a refused one can be tried again after the folder
// is added.
void ClassRegistry::addTrustedFolder(const fs::path& folder) {
    std::lock_guard lock(mutex_);
    trusted_.push_back(folder);
}

// Leaves servers_ alone, so libraries stay loaded for objects of theirs that still exist.
void ClassRegistry::resetForTests() {
    std::lock_guard lock(mutex_);
    builtIn_.clear();
    builtInProgIds_.clear();
    trusted_.clear();
}

// There are no apartments to set up, so these calls keep no count and a thread may make objects
// without them.
HRESULT CoInitialize(void*) {
    return S_OK;
}
HRESULT CoInitializeEx(void*, uint32_t) {
    return S_OK;
}
void CoUninitialize() {}

// The context argument is ignored; where the object comes from depends on the class id alone.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, uint32_t, REFIID iid, void** object) {
    return processServices().createInstance(clsid, outer, iid, object);
}

HRESULT CoGetClassObject(REFCLSID clsid, uint32_t, void*, REFIID iid, void** object) {
    return processServices().getClassObject(clsid, iid, object);
}

HRESULT CLSIDFromProgID(const char16_t* progId, CLSID* clsid) {
    return processServices().clsidFromProgId(progId, clsid);
}

HRESULT createInstanceByName(std::u16string_view progIdOrClsid, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    CLSID clsid;
    // A view need not end in a zero, but CLSIDFromProgID reads up to one, so the text is copied
    // first.
    const std::u16string name(progIdOrClsid);
    // A leading brace decides: the text is then read as a class id, and a malformed one fails with
    // CO_E_CLASSSTRING without being tried as a ProgID.
    if (!name.empty() && name.front() == u'{') {
        const auto parsed = parseGuid(name);
        if (!parsed) return CO_E_CLASSSTRING;
        clsid = *parsed;
    } else {
        const HRESULT hr = CLSIDFromProgID(name.c_str(), &clsid);
        if (FAILED(hr)) return hr;
    }
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, object);
}

}  // namespace kestrola::com
