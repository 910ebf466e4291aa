#include "app/core/modules/module_host.h"

#include <optional>

#include "app/core/call_context.h"
#include "app/core/root_services.h"
#include "platform/com/process_services.h"
#include "platform/os/folders.h"
#include "platform/os/log.h"
#include "platform/os/outside_name.h"
#include "platform/os/text.h"
#include "sdk/name_key.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_motor_codes.h"

namespace fs = std::filesystem;

namespace {

using kestrola::os::LogLevel;

constexpr const char* kGroups[] = {"Common", "Acquisition"};
constexpr const char* kFolders[] = {"Basic", "Custom", "PlugIns", "Service", "Maint", "Config"};
constexpr const char* kLogSource = "modules";

}  // namespace

int32_t CVQLoadedModule::Call(IVQRoot* root, int32_t commandKey, CVQParList* params, CVQStatus* ctx,
                              bool broadcast) const {
    if (!m_pEntry) return E_NOTIMPL;
    const int32_t result = m_pEntry(root, commandKey, params, ctx);
    if (result < 0 && !(broadcast && result == E_NOTIMPL)) {
        kestrola::os::logf(LogLevel::warning, m_Name.c_str(), "%s 0x%08X answered 0x%08X",
                           params ? "request" : "start-up call", static_cast<uint32_t>(commandKey),
                           static_cast<uint32_t>(result));
    }
    return result;
}

CVQModuleHost::CVQModuleHost(std::recursive_mutex& coreLock, IVQLibraryLoader& loader)
    : m_Lock(coreLock), m_Loader(loader) {}

int32_t CVQModuleHost::RegisterHook(const char* name, VQHookProc proc, void* object, int32_t subKey,
                                    int32_t kind, const int32_t* ownerKey) {
    std::lock_guard guard(m_Lock);
    CVQMethod hook;
    hook.m_nKey = static_cast<int32_t>(GetHash(name));
    hook.m_pProc = proc;
    hook.m_pObject = object;
    hook.m_nSubKey = subKey;
    hook.m_nKind = kind;
    hook.m_hModule = m_hLoading;
    hook.m_nOwnerKey = ownerKey ? *ownerKey : 0;
    m_Hooks.push_back(hook);
    return 0;
}

int32_t CVQModuleHost::RegisterHookFor(VQModuleHandle handle, const char* name, VQHookProc proc,
                                       void* object, int32_t kind, const int32_t* ownerKey) {
    std::lock_guard guard(m_Lock);
    RegisterHook(name, proc, object, 0, kind, ownerKey);
    m_Hooks.back().m_hModule = handle;
    return 0;
}

size_t CVQModuleHost::HookCount() {
    std::lock_guard guard(m_Lock);
    return m_Hooks.size();
}

int32_t CVQModuleHost::CallHooks(const char* name, int32_t subKey, int32_t ownerFilter,
                                 CVQStatus* ctx, intptr_t area, intptr_t value1, intptr_t value2,
                                 int32_t key) {
    if (key == 0) key = static_cast<int32_t>(GetHash(name));
    const size_t count = HookCount();  // hooks added while running are not run by this call
    int32_t result = 0;
    for (size_t i = 0; i < count; ++i) {
        CVQMethod hook;
        {
            std::lock_guard guard(m_Lock);
            if (i >= m_Hooks.size()) break;
            const CVQMethod& record = m_Hooks[i];
            if (record.m_nKey != key || record.m_nSubKey != subKey) continue;
            if (m_Released.count(record.m_hModule)) continue;
            hook = record;
        }
        if (ownerFilter != 0 && hook.m_nOwnerKey != ownerFilter) continue;
        result = InvokeHook(hook, ctx, area, value1, value2);
    }
    return result;
}

CVQStatus* CVQModuleHost::BuilderContext(CVQStatus* given) {
    int32_t selector = 0;
    if (m_Env.pWidgets && m_Env.pContexts && m_Env.pWidgets->InPartialBuild(&selector))
        return m_Env.pContexts->Context(CVQCallContexts::kFirstPartialContext + (selector & 3));
    return given;
}

int32_t CVQModuleHost::InvokeHook(const CVQMethod& hook, CVQStatus* ctx, intptr_t area,
                                  intptr_t value1, intptr_t value2) {
    if (!hook.m_pProc) return 0;
    switch (hook.m_nKind) {
        case VQH_PAINT:
            hook.m_pProc(hook.m_pObject, area, value1, ctx);
            return 0;
        case VQH_BUILDER: {
            const VQModuleHandle savedModule = m_hCurModule;
            const int32_t savedOwner = m_nCurOwnerKey;
            const int32_t savedHook = m_nCurHookKey;
            m_hCurModule = hook.m_hModule;
            m_nCurOwnerKey = hook.m_nOwnerKey;
            m_nCurHookKey = hook.m_nKey;
            IVQWidger* widger = m_Env.pWidgets ? m_Env.pWidgets->Widger() : nullptr;
            hook.m_pProc(hook.m_pObject, reinterpret_cast<intptr_t>(widger), 0,
                         BuilderContext(ctx));
            m_hCurModule = savedModule;
            m_nCurOwnerKey = savedOwner;
            m_nCurHookKey = savedHook;
            return 0;
        }
        default:
            return hook.m_pProc(hook.m_pObject, value1, value2, ctx);
    }
}

CVQLoadedModule CVQModuleHost::Search(const char* name, int32_t key, CVQStatus* ctx,
                                      uint32_t flags) {
    VQModuleHandle handle = 0;
    // A module is named, never given by a path: a name that could climb out
    // of the module folders (a configuration's or a script's) finds nothing.
    if (!kestrola::os::isPlainName(std::string_view(name))) {
        kestrola::os::logf(LogLevel::warning, "Modules",
                           "a module name that is no plain name is refused");
        return CVQLoadedModule(name, key, 0, nullptr);
    }
    const uint32_t appFlags = m_Env.pAppFlags ? m_Env.pAppFlags->load() : 0;
    const std::string file = std::string(name) + ".so";
    for (const char* group : kGroups) {
        if ((appFlags & VQAF_NO_ACQUISITION) && group == kGroups[1]) continue;
        for (const char* folder : kFolders) {
            const bool custom = folder == kFolders[1];
            if ((flags & VQM_CUSTOM_ONLY) ? !custom : custom) continue;
            const fs::path path = kestrola::os::findCaseInsensitive(
                m_BaseFolder, kestrola::os::utf8ToUtf16(std::string("Modules/") + group + "/" +
                                                        folder + "/" + file));
            if (path.empty()) continue;
            std::string error;
            void* library = m_Loader.Open(path, &error);
            if (!library) {
                kestrola::os::logf(LogLevel::warning, name, "not loaded: %s", error.c_str());
                continue;
            }
            m_Libraries.push_back(library);
            handle = static_cast<VQModuleHandle>(m_Libraries.size());
            // A module that creates objects of the object layer uses the
            // program's: one class registry, one list of vouched addresses.
            using AttachProc = void (*)(kestrola::com::ProcessServices*);
            if (auto attach =
                    reinterpret_cast<AttachProc>(m_Loader.Symbol(library, "KestrolaComAttach")))
                attach(&kestrola::com::processServices());
            auto entry =
                reinterpret_cast<VQEntryPointProc>(m_Loader.Symbol(library, "VQEntryPoint"));
            if (!entry) {
                kestrola::os::logf(LogLevel::warning, name, "%s has no VQEntryPoint", path.c_str());
                continue;  // kept loaded; the search goes on
            }
            CVQLoadedModule module(name, key, handle, entry);
            kestrola::os::logf(LogLevel::debug, name, "loaded from %s", path.c_str());
            const VQModuleHandle outer = m_hLoading;
            m_hLoading = handle;
            module.Call(m_Env.pRoot, key, nullptr, ctx);
            m_hLoading = outer;  // later registrations of the main program belong to no module
            return module;
        }
    }
    NoteMissing(name);
    return CVQLoadedModule(name, key, handle, nullptr);
}

void CVQModuleHost::NoteMissing(const char* name) {
    kestrola::os::logf(LogLevel::debug, kLogSource, "%s not found", name);
    std::lock_guard guard(m_MissingLock);
    m_Missing.emplace_back(name);
}

void CVQModuleHost::ReportMissing() {
    std::string names;
    {
        std::lock_guard guard(m_MissingLock);
        for (const std::string& name : m_Missing) names += (names.empty() ? "" : ", ") + name;
        m_Missing.clear();
    }
    if (!names.empty())
        kestrola::os::logf(LogLevel::info, kLogSource, "not found: %s", names.c_str());
}

VQEntryPointProc CVQModuleHost::LoadModule(const char* name, CVQStatus* ctx, uint32_t flags,
                                           bool allowLoadFolder) {
    const CVQLoadedModule* module = FindOrLoad(name, ctx, flags, allowLoadFolder);
    return module ? module->Entry() : nullptr;
}

const CVQLoadedModule* CVQModuleHost::FindOrLoad(const char* name, CVQStatus* ctx, uint32_t flags,
                                                 bool /*allowLoadFolder*/) {
    // Dependent libraries resolve through the module's $ORIGIN run path; the
    // working directory is never changed, so a device's "LoadFolder" has no
    // part in finding the module itself.
    if (!name) return nullptr;
    std::lock_guard guard(m_Lock);
    const int32_t key = (flags & VQM_NAME_IS_KEY) ? static_cast<int32_t>(VQTextAsKey(name))
                                                  : static_cast<int32_t>(GetHash(name));
    if (key == 0) return nullptr;
    if (flags & VQM_RELEASE) {
        if (auto it = m_Modules.find(key); it != m_Modules.end()) m_Released.insert(it->second);
        m_AnyReleased = !m_Released.empty();
        return nullptr;
    }
    auto known = m_EntryPoints.find(key);
    if (known == m_EntryPoints.end() && !(flags & VQM_NAME_IS_KEY)) {
        known = m_EntryPoints.emplace(key, Search(name, key, ctx, flags)).first;
        if (known->second.Handle()) m_Modules[key] = known->second.Handle();
    }
    if (!m_Released.empty()) {
        if (auto it = m_Modules.find(key); it != m_Modules.end()) m_Released.erase(it->second);
        m_AnyReleased = !m_Released.empty();
    }
    if (known == m_EntryPoints.end() || !known->second.Entry()) return nullptr;
    KeepFound(&known->second);
    return &known->second;
}

const CVQLoadedModule* CVQModuleHost::FoundByKey(int32_t key) const {
    if (m_AnyReleased.load(std::memory_order_acquire)) return nullptr;
    const CVQLoadedModule* module =
        m_Found[static_cast<uint32_t>(key) % kFoundSlots].load(std::memory_order_acquire);
    return module && module->Key() == key ? module : nullptr;
}

void CVQModuleHost::KeepFound(const CVQLoadedModule* module) {
    m_Found[static_cast<uint32_t>(module->Key()) % kFoundSlots].store(module,
                                                                      std::memory_order_release);
}

std::string CVQModuleHost::ModuleFromSelector(const char* selector, CVQStatus* ctx,
                                              uint32_t flags) {
    if (!ctx || !ctx->m_pConfigVars) return {};
    const CVQVar& config = *ctx->m_pConfigVars;
    const bool byKey = (flags & VQM_NAME_IS_KEY) != 0;
    const uint32_t key = byKey ? VQTextAsKey(selector) : GetHash(selector);
    const int32_t r = config["Hardware"]["Selectors"][key].Get(-1);
    const int32_t v = config["Common"]["MotorPos"][r][0];
    double position = 0.0;
    if (m_Env.pMotors) {
        position = m_Env.pMotors->MoveMotor(
            selector, ctx, VQMF_ENTRY_INDEX | (byKey ? VQMS_BY_KEY : 0), nullptr, nullptr);
    }
    // The motors' answer is outside input: one that fits no integer names no entry.
    const std::optional<int32_t> p = VQWholeInt32(position);
    if (!p) return {};
    return std::string(config["Hardware"]["Motors"][key][v]["Modules"][*p].GetString().c_str());
}

int32_t CVQModuleHost::CallModule(const char* module, const char* command, CVQParList* params,
                                  CVQStatus* ctx, uint32_t flags) {
    if (!module) return E_FAIL;
    std::string selected;
    if (flags & VQM_NAME_IS_SELECTOR) {
        selected = ModuleFromSelector(module, ctx, flags);
        if (selected.empty()) return E_NOTIMPL;
        module = selected.c_str();
        flags &= ~VQM_NAME_IS_KEY;
    }
    // A module called by its plain name again (the sequencer's fast-map
    // reports, many a second) is taken from the found slots.
    const CVQLoadedModule* target = nullptr;
    if (!(flags & (VQM_NAME_IS_KEY | VQM_RELEASE)))
        target = FoundByKey(static_cast<int32_t>(GetHash(module)));
    if (!target) target = FindOrLoad(module, ctx, flags, true);
    if (!target) return E_NOTIMPL;
    if (!command) return 0;
    const int32_t commandKey = (flags & VQM_COMMAND_IS_KEY)
                                   ? static_cast<int32_t>(VQTextAsKey(command))
                                   : static_cast<int32_t>(GetHash(command));
    // Only the loading call comes without a list: a request its caller gave
    // none gets an empty one, so no request (not even one under the module's
    // own name) reads as a second start-up call.
    if (params) return target->Call(m_Env.pRoot, commandKey, params, ctx);
    CVQParList none;  // made only then: a list allocates its closing record
    return target->Call(m_Env.pRoot, commandKey, &none, ctx);
}

int32_t CVQModuleHost::IsModuleLoaded(int32_t key) {
    std::lock_guard guard(m_Lock);
    auto it = m_Modules.find(key);
    if (it == m_Modules.end() || m_Released.count(it->second)) return 0;
    return key;
}

void CVQModuleHost::BroadcastCommand(const char* command, CVQStatus* ctx) {
    const int32_t commandKey = static_cast<int32_t>(GetHash(command));
    std::vector<const CVQLoadedModule*> modules;
    {
        std::lock_guard guard(m_Lock);
        for (const auto& [key, module] : m_EntryPoints)
            if (module.Entry()) modules.push_back(&module);
    }
    for (const CVQLoadedModule* module : modules) {
        CVQParList empty;
        module->Call(m_Env.pRoot, commandKey, &empty, ctx, true);
    }
}
