// The spectrometer drivers' panels in the running program: the sequencer's
// own set-up and configuration pages would hold them. Asked for by the
// environment (KESTROLA_STAND_IN_DRIVERS, a comma-separated list of module
// names, so that no other test loads them), the stand-in loads each listed
// driver staged beside it and shows, on the Acquisition tab, what each declares on its "SetupTree", "ConfigTree" and
// "InstrGratings" hooks (sub key: the driver's key) and on the shared
// "SpectroMenu" and "PreMono" hooks.

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "sdk/vq_general_call.h"
#include "sdk/vq_module.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace {

IVQRoot* g_pRoot = nullptr;
int32_t g_nKey = 0;
int g_Object = 0;
std::vector<int32_t> g_Loaded;

std::filesystem::path OwnFolder() {
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void*>(&OwnFolder), &info) || !info.dli_fname) return {};
    return std::filesystem::path(info.dli_fname).parent_path();
}

void Hooks(const char* name, int32_t subKey, CVQStatus* ctx) {
    g_pRoot->RootCall(VQR_CALL_HOOKS, ctx, subKey, 0, const_cast<char*>(name), nullptr, nullptr, nullptr);
}

int32_t BuildDriverPanels(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    if (g_Loaded.empty()) return 0;
    CVQPanelWriter panel(reinterpret_cast<IVQWidger*>(widgerWord), ctx, g_nKey, object);
    panel.Grid(21, 0, 1);
    Hooks("SpectroMenu", 0, ctx);
    Hooks("PreMono", 0, ctx);
    for (int32_t key : g_Loaded) {
        Hooks("SetupTree", key, ctx);
        Hooks("InstrGratings", key, ctx);
        Hooks("ConfigTree", key, ctx);
    }
    panel.Close();
    return 0;
}

}  // namespace

void StartStandInSpectrometers(IVQRoot* root, int32_t key, CVQStatus* ctx) {
    g_pRoot = root;
    g_nKey = key;
    static int32_t ownKey = 0;
    ownKey = key;
    const char* asked = std::getenv("KESTROLA_STAND_IN_DRIVERS");
    if (!asked) return;
    const std::filesystem::path folder = OwnFolder();
    std::stringstream names(asked);
    for (std::string driver; std::getline(names, driver, ',');) {
        std::error_code ignored;
        if (driver.empty() || !std::filesystem::exists(folder / (driver + ".so"), ignored)) continue;
        root->CallModule(driver.c_str(), nullptr, nullptr, ctx, 0);
        g_Loaded.push_back(static_cast<int32_t>(GetHash(driver.c_str())));
    }
    VQRegisterHook(root, "RightAcq", BuildDriverPanels, &g_Object, 0, VQH_BUILDER, &ownKey, ctx);
}
