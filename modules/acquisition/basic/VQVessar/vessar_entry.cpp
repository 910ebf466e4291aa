// VQVessar's entry: the motors described at load and the two hooks. The
// module answers no commands.

#include "vessar.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_motor_codes.h"

namespace {

// On its first call the module takes its root and key, registers the "Motor" and "ConfigTree"
// hooks and writes the motor descriptions into the configuration tree. Both hooks receive the same
// g_State, so the GPIB link and its open result are shared between them. The accessors below take
// root and key from g_Module, so they depend on VQEntryPoint having started it.
CVQModuleState g_Module;
VessarState g_State;

struct Extra {
    const char* name;
    double value;
};

// initial is the whole Mode for a tree that holds none; base is the part imposed at each load.
struct MotorDescription {
    const char* name;
    int32_t initial, base;
    double type;
    std::initializer_list<Extra> extras;
};

void DescribeMotor(CVQStatus* ctx, const MotorDescription& m) {
    const CVQVar config = ConfigRoot(ctx);
    config["Hardware"]["Selectors"][m.name] = static_cast<int32_t>(GetHash("Instrument"));
    const CVQVar entry = VessarMotor(ctx, m.name);
    entry["ID"] = m.name;
    entry["Name"] = m.name;
    entry["Mode"].SetDefault(m.initial);
    // Only bit 0 of a stored Mode survives; the other bits come from base. A stored 1 for
    // "Grating" becomes 0x24460 | 1 = 0x24461. "Diode" has bit 0 in its initial value only, so a
    // stored 0 there stays off.
    entry["Mode"] = (static_cast<int32_t>(entry["Mode"]) & 1) | m.base;
    entry["Type"].SetDefault(m.type);
    for (const Extra& e : m.extras) entry[e.name].SetDefault(e.value);
}

void DescribeLists(const CVQVar& entry, std::initializer_list<double> values,
                   std::initializer_list<const char*> names) {
    int32_t i = 0;
    for (const double v : values) entry["Values"][i++].SetDefault(v);
    i = 0;
    for (const char* n : names) entry["Names"][i++].SetDefault(n);
}

void Describe(CVQStatus* ctx) {
    const int32_t flipsel = VessarInstrument(ctx)["Flipsel"];
    // Bits 2 and 4 of "Flipsel" are the laser and notch outputs. With neither, bit 8 is added,
    // giving 0x200A0428. This is worked out at load, so a later "Flipsel" change leaves Mode as it
    // is.
    const int32_t laser = 0x200A0420 | ((flipsel & 6) ? 0 : 8);
    const MotorDescription motors[] = {
        {"Grating", 0x24460, 0x24460, 4, {}},
        {"Filter", 0x100420, 0x100420, 3, {}},
        {"Laser", laser, laser, -1, {}},
        {"Spectro", 0x804C22, 0x804C22, 2, {{"Back", 8000}}},
        {"Slit", 0x808422, 0x808422, 0, {{"Af", 0.5}, {"Bf", 200}, {"DefPos", 150}, {"Back", 200}}},
        {"Hole", 0x808422, 0x808422, 1, {{"Af", 0.5}, {"Bf", 200}, {"DefPos", 70}, {"Back", 200}}},
        {"Video", 0xCA0, 0xCA0, 5, {}},
        {"Diode", 0xCB5, 0xCB4, -1, {}},
    };
    for (const MotorDescription& m : motors) {
        DescribeMotor(ctx, m);
        const CVQVar entry = VessarMotor(ctx, m.name);
        if (std::string_view(m.name) == "Filter") {
            DescribeLists(entry, {100, 50, 25, 10, 1, 0.1, 0.01, 0.001, 80},
                          {"100%", "50%", "25%", "10%", "1%", "0.1%", "0.01%", "0.001%", "80%"});
            // A set bit skips the entry of that index: -128 clears bits 0 to 6 and sets the rest,
            // so "0.001%" (7) and "80%" (8) are skipped by default.
            entry["Skip"].SetDefault(int32_t{-128});
        } else if (std::string_view(m.name) == "Laser") {
            // The second value is 656 while its name reads "666 nm", as stored
            // configurations have it.
            DescribeLists(entry, {512, 656, 400}, {"512 nm", "666 nm", "400 nm"});
        }
    }
}

}  // namespace

CVQModuleState& VessarModule() {
    return g_Module;
}

CVQVar VessarInstrument(CVQStatus* ctx) {
    IVQRoot* root = g_Module.Root();
    const double instrument = root ? root->MoveMotor("Instrument", ctx, VQMF_VALUE, nullptr, nullptr) : 0.0;
    // A position beyond 32 bits is clamped, so 1e12 selects node INT32_MAX; without a root, node 0
    // is used.
    return ConfigRoot(ctx)["Hardware"]["Devices"][VQClampToInt32(instrument)];
}

CVQVar VessarMotor(const CVQStatus* ctx, const char* motor) {
    return ConfigRoot(ctx)["Hardware"]["Motors"][motor][g_Module.Key()];
}
CVQVar VessarMotor(const CVQStatus* ctx, int32_t motorKey) {
    return ConfigRoot(ctx)["Hardware"]["Motors"][motorKey][g_Module.Key()];
}
CVQVar VessarPosition(const CVQStatus* ctx, int32_t motorKey) {
    return ConfigRoot(ctx)["Common"]["MotorPos"][motorKey][g_Module.Key()];
}

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx) {
    if (!g_Module.IsFirstCall(key, params)) return E_NOTIMPL;
    // Start comes before Describe, which needs the root and the key to find its nodes.
    g_Module.Start(root, key, ctx);
    g_State.gpib.SetRoot(root);
    const int32_t owner = static_cast<int32_t>(GetHash("VQVessar"));
    VQRegisterHook(root, "Motor", VessarMoveMotor, &g_State, owner, VQH_CALL2, g_Module.KeyAddress(), ctx);
    VQRegisterHook(root, "ConfigTree", VessarBuildFlipsel, &g_State, owner, VQH_BUILDER, g_Module.KeyAddress(), ctx);
    Describe(ctx);
    return 0;
}
