// VQBelcour: the entry point (only the first call does anything), the
// start-up with its two hooks and the device records, and where the motor
// library is looked for: the module's own folder, then the driver folder of
// the settings.

#include <dlfcn.h>

#include "belcour.h"
#include "modules/acquisition/shared/driver_folders.h"
#include "sdk/vq_general_call.h"

namespace {

CVQModuleState g_Module;
CVQInstrument g_Instrument;

int32_t MotorHookProc(void* o, intptr_t key, intptr_t value, CVQStatus* ctx) {
    return static_cast<CVQInstrument*>(o)->OnMotor(static_cast<int32_t>(key),
                                                   static_cast<int32_t>(value), ctx);
}

int32_t ConfigTreeProc(void* o, intptr_t w, intptr_t, CVQStatus* ctx) {
    return static_cast<CVQInstrument*>(o)->OnConfigTree(reinterpret_cast<IVQWidger*>(w), ctx);
}

std::filesystem::path OwnFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&OwnFolder), &info) == 0 || !info.dli_fname) return {};
    return std::filesystem::path(info.dli_fname).parent_path();
}

}  // namespace

CVQInstrument& Instrument() {
    return g_Instrument;
}

CVQModuleState& BelcourModule() {
    return g_Module;
}

IVQRoot* CVQInstrument::Root() const {
    return g_Module.Root();
}

int32_t CVQInstrument::Key() const {
    return g_Module.Key();
}

CVQVar CVQInstrument::Motor(CVQStatus* ctx, int32_t key) const {
    return ConfigRoot(ctx)["Hardware"]["Motors"][key][Key()];
}

CVQVar CVQInstrument::Pos(CVQStatus* ctx, int32_t key) const {
    return ConfigRoot(ctx)["Common"]["MotorPos"][key][Key()];
}

// The start: the motor hook, then the configuration page, both with the
// module's own name key as sub key and the module key as owner; then the
// device records. Nothing here is tested or reported: a failed write leaves
// its node as it was.
int32_t InitModule(CVQStatus* ctx) {
    IVQRoot* root = g_Module.Root();
    const int32_t own = CVQInstrument::Hash("VQBelcour");
    VQRegisterHook(root, "Motor", MotorHookProc, &g_Instrument, own, VQH_CALL2,
                   g_Module.KeyAddress(), ctx);
    VQRegisterHook(root, "ConfigTree", ConfigTreeProc, &g_Instrument, own, VQH_BUILDER,
                   g_Module.KeyAddress(), ctx);
    WriteBelcourTree(ctx, g_Module.Key());
    return 0;
}

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList*, CVQStatus* ctx) {
    if (g_Module.Started()) return E_NOTIMPL;
    g_Module.Start(root, key, ctx);
    std::vector<std::filesystem::path> folders = {OwnFolder()};
    const std::vector<std::string> drivers = AcquisitionDriverFolders();
    if (drivers.size() > 1)
        folders.emplace_back(drivers.front());  // the setting, when there is one
    g_Instrument.library.SetFolders(folders);
    InitModule(ctx);
    return S_OK;
}
