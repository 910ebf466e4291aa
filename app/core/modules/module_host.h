#pragma once
// The module host: loads modules on demand, keeps one table of them, hands
// requests to them, and keeps the hook table through which modules and the
// main program register handlers for named events and panels.
//
// Modules are "<name>.so" files in the module folders of the install tree,
// "Modules"/<group>/<folder>/, with groups "Common" and "Acquisition" and
// folders "Basic", "Custom", "PlugIns", "Service", "Maint", "Config" (any
// letter case on disk). A module is searched at most once per run (a miss is
// remembered), loaded at most once, and stays loaded until the process ends;
// releasing it only switches its hooks off.
//
// Locking: the core lock (recursive) guards the hook table and the module
// maps, and is held while a module loads and runs its first entry call, so a
// module may register hooks from its initialisation. Hooks run outside it.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/core/modules/module_library.h"
#include "sdk/vq_app_flags.h"
#include "sdk/vq_method.h"
#include "sdk/vq_par.h"
#include "sdk/vq_root.h"
#include "sdk/vq_status.h"

class CVQCallContexts;
class IVQMotorService;
class IVQWidgetService;

// One loaded module as the host sees it: every call, the first one included,
// goes through here so the status is checked and failures are logged with the
// module's name.
class CVQLoadedModule {
public:
    CVQLoadedModule(std::string name, int32_t key, VQModuleHandle handle, VQEntryPointProc entry)
        : m_Name(std::move(name)), m_nKey(key), m_hModule(handle), m_pEntry(entry) {}

    // A failure is logged as a warning; with `broadcast`, "not implemented"
    // only means the module has nothing to do for that command.
    int32_t Call(IVQRoot* root, int32_t commandKey, CVQParList* params, CVQStatus* ctx,
                 bool broadcast = false) const;
    const std::string& Name() const { return m_Name; }
    int32_t Key() const { return m_nKey; }
    VQModuleHandle Handle() const { return m_hModule; }
    VQEntryPointProc Entry() const { return m_pEntry; }

private:
    std::string m_Name;
    int32_t m_nKey;
    VQModuleHandle m_hModule;
    VQEntryPointProc m_pEntry;
};

// What the host reads of the rest of the core; every pointer may be null.
struct VQModuleHostEnv {
    IVQRoot* pRoot = nullptr;
    std::atomic<uint32_t>* pAppFlags = nullptr;
    IVQMotorService* pMotors = nullptr;
    IVQWidgetService* pWidgets = nullptr;
    CVQCallContexts* pContexts = nullptr;
};

class CVQModuleHost {
public:
    CVQModuleHost(std::recursive_mutex& coreLock, IVQLibraryLoader& loader);

    void SetEnvironment(const VQModuleHostEnv& env) { m_Env = env; }
    // The install tree's base folder below which "Modules" lies.
    void SetBaseFolder(std::filesystem::path folder) { m_BaseFolder = std::move(folder); }

    // General call 0 (handle: the one loading now) and 50 (handle given).
    int32_t RegisterHook(const char* name, VQHookProc proc, void* object, int32_t subKey,
                         int32_t kind, const int32_t* ownerKey);
    int32_t RegisterHookFor(VQModuleHandle handle, const char* name, VQHookProc proc, void* object,
                            int32_t kind, const int32_t* ownerKey);

    // Runs, in registration order, every hook of that name key (key 0: the
    // name's key) and sub key, of that owner unless ownerFilter is 0, whose
    // module is not released. Returns the last hook's result, 0 when none ran.
    int32_t CallHooks(const char* name, int32_t subKey, int32_t ownerFilter, CVQStatus* ctx,
                      intptr_t area, intptr_t value1, intptr_t value2, int32_t key = 0);
    int32_t InvokeHook(const CVQMethod& hook, CVQStatus* ctx, intptr_t area, intptr_t value1,
                       intptr_t value2);

    // The module's entry point, loading it when needed; null when missing.
    // The log says at debug level where a module was loaded from, and that a
    // module was not found; ReportMissing says once at info level which
    // modules were not found since it last spoke.
    VQEntryPointProc LoadModule(const char* name, CVQStatus* ctx, uint32_t flags,
                                bool allowLoadFolder);
    void ReportMissing();
    int32_t CallModule(const char* module, const char* command, CVQParList* params, CVQStatus* ctx,
                       uint32_t flags);
    // General call 52: the key when loaded and not released, else 0.
    int32_t IsModuleLoaded(int32_t key);
    // Calls every found module with the command and an empty list (map order).
    void BroadcastCommand(const char* command, CVQStatus* ctx);

    // The builder hook running now: its module, owner key and hook key.
    VQModuleHandle CurrentModule() const { return m_hCurModule; }
    int32_t CurrentOwnerKey() const { return m_nCurOwnerKey; }
    int32_t CurrentHookKey() const { return m_nCurHookKey; }
    size_t HookCount();

private:
    const CVQLoadedModule* FindOrLoad(const char* name, CVQStatus* ctx, uint32_t flags,
                                      bool allowLoadFolder);
    // The module found (its first entry call made), or one without an entry point.
    CVQLoadedModule Search(const char* name, int32_t key, CVQStatus* ctx, uint32_t flags);
    void NoteMissing(const char* name);
    std::string ModuleFromSelector(const char* selector, CVQStatus* ctx, uint32_t flags);
    CVQStatus* BuilderContext(CVQStatus* given);

    // Modules already found, by name key, for calls by plain name without
    // the core lock: a slot holds a module of m_EntryPoints (whose entries
    // never move or go), checked against its key when read. Not used while
    // any module is released: such a call must go through FindOrLoad.
    static constexpr size_t kFoundSlots = 16;
    const CVQLoadedModule* FoundByKey(int32_t key) const;
    void KeepFound(const CVQLoadedModule* module);
    std::atomic<const CVQLoadedModule*> m_Found[kFoundSlots] = {};
    std::atomic<bool> m_AnyReleased{false};  // written under the core lock

    std::recursive_mutex& m_Lock;
    IVQLibraryLoader& m_Loader;
    VQModuleHostEnv m_Env;
    std::filesystem::path m_BaseFolder;

    std::vector<CVQMethod> m_Hooks;
    std::unordered_set<VQModuleHandle> m_Released;
    std::unordered_map<int32_t, CVQLoadedModule> m_EntryPoints;  // misses have a null entry
    std::unordered_map<int32_t, VQModuleHandle> m_Modules;
    std::vector<void*> m_Libraries;  // index + 1 is the module handle
    VQModuleHandle m_hLoading = 0;

    std::mutex m_MissingLock;  // not the core lock: reported from the main loop
    std::vector<std::string> m_Missing;

    VQModuleHandle m_hCurModule = 0;
    std::atomic<int32_t> m_nCurOwnerKey{0};  // read without the core lock by translation
    int32_t m_nCurHookKey = 0;
};
