// VQTrucal (also built as VQDorn): a compact spectrometer with fixed optics.
// It drives nothing; at load it enters its one spectrometer setting, one
// grating and one 785 nm laser in the configuration as the motorised
// spectrometer modules enter their motors, and sets its instrument mode
// bits. The two builds differ only in their name and those bits.

#include <cstring>
#include <string_view>

#include "sdk/vq_module.h"

namespace {

CVQModuleState g_Module;

// The instrument mode bits of this build.
constexpr int32_t kCommonMode = std::string_view(KESTROLA_MODULE_NAME) == "VQDorn" ? 4 : 5;

struct FixedMotor {
    const char* name;
    int32_t mode;
};
constexpr FixedMotor kMotors[] = {{"Spectro", 0x205C64}, {"Grating", 0x25464}, {"Laser", 0x200A0424}};

// A motor entry as the motor service reads it; a stored configuration keeps
// its "Type" and bit 0 of "Mode".
CVQVar EnterMotor(const CVQVar& config, const FixedMotor& m, int32_t key) {
    config["Hardware"]["Selectors"][m.name] = static_cast<int32_t>(GetHash("Instrument"));
    const CVQVar entry = config["Hardware"]["Motors"][m.name][key];
    entry["ID"] = m.name;
    entry["Name"] = m.name;
    entry["Mode"].SetDefault(m.mode);
    entry["Mode"] = (static_cast<int32_t>(entry["Mode"]) & 1) | m.mode;
    entry["Type"].SetDefault(0.0);
    return entry;
}

void Describe(CVQStatus* ctx) {
    const CVQVar config = ConfigRoot(ctx);
    const int32_t key = g_Module.Key();
    for (const FixedMotor& m : kMotors) {
        const CVQVar entry = EnterMotor(config, m, key);
        if (std::strcmp(m.name, "Laser") == 0) {
            entry["Values"][0].SetDefault(785.0);
            entry["Names"][0].SetDefault("785 nm");
        }
    }
    config["Hardware"]["Devices"][key]["CommonMode"] |= kCommonMode;
}

}  // namespace

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx) {
    if (!g_Module.IsFirstCall(key, params)) return E_NOTIMPL;
    g_Module.Start(root, key, ctx);
    Describe(ctx);
    return 0;
}
