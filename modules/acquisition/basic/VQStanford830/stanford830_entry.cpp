// VQStanford830: an SR-810 or SR-830 lock-in amplifier as a point detector.
// "GetPMTData" starts the amplifier, waits the settling time, reads the
// magnitude output in µV and lets the auto range move the sensitivity;
// "GetExtra" answers a fixed placeholder. The first request connects.

#include <cstdint>
#include <vector>

#include "sdk/vq_command_table.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_real_address.h"
#include "stanford830.h"

namespace {

CVQModuleState g_Module;
CVQGPIB g_Link;

// Full scale of each sensitivity index in volts, 2 nV to 1 V.
constexpr double kFullScale[] = {2e-9, 5e-9, 1e-8, 2e-8, 5e-8, 1e-7, 2e-7, 5e-7, 1e-6,
                                 2e-6, 5e-6, 1e-5, 2e-5, 5e-5, 1e-4, 2e-4, 5e-4, 1e-3,
                                 2e-3, 5e-3, 0.01, 0.02, 0.05, 0.1,  0.2,  0.5};

using Row = VQLockInSetting;
const std::vector<VQLockInSetting> kSettings = {
    {"PHAS", nullptr, Row::kInt, "PHAS%i", nullptr, "PHAS?", nullptr},
    {"FMOD", nullptr, Row::kInt, "FMOD%i", nullptr, "FMOD?", nullptr},
    {"FREQ", nullptr, Row::kReal, "FREQ%f", nullptr, "FREQ?", nullptr},
    {"RSLP", nullptr, Row::kInt, "RSLP%i", nullptr, "RSLP?", nullptr},
    {"HARM", nullptr, Row::kInt, "HARM%i", nullptr, "HARM?", nullptr},
    {"SLVL", nullptr, Row::kReal, "SLVL%f", nullptr, "SLVL?", nullptr},
    {"ISRC", nullptr, Row::kInt, "ISRC%i", nullptr, "ISRC?", nullptr},
    {"IGND", nullptr, Row::kInt, "IGND%i", nullptr, "IGND?", nullptr},
    {"ICPL", nullptr, Row::kInt, "ICPL%i", nullptr, "ICPL?", nullptr},
    {"ILIN", nullptr, Row::kInt, "ILIN%i", nullptr, "ILIN?", nullptr},
    {"SENS", nullptr, Row::kInt, "SENS%i", nullptr, "SENS?", nullptr},
    {"RMOD", nullptr, Row::kInt, "RMOD%i", nullptr, "RMOD?", nullptr},
    {"OFLT", nullptr, Row::kInt, "OFLT%i", nullptr, "OFLT?", nullptr},
    {"OFSL", nullptr, Row::kInt, "OFSL%i", nullptr, "OFSL?", nullptr},
    {"SYNC", nullptr, Row::kInt, "SYNC%i", nullptr, "SYNC?", nullptr},
    {"DDEFdisplay1", "DDEFratio1", Row::kTwoDigits, "DDEF1,%i,%i", "DDEF,%i,%i", "DDEF?1", "DDEF?"},
    {"DDEFdisplay2", "DDEFratio2", Row::kTwoDigits, "DDEF2,%i,%i", "", "DDEF?2", ""},
    {"FPOP1", nullptr, Row::kInt, "FPOP1,%i", "FPOP,%i", "FPOP?1", "FPOP?"},
    {"FPOP2", nullptr, Row::kInt, "FPOP2,%i", "", "FPOP?2", ""},
    {"OEXPOffset1", "OEXPExpand1", Row::kRealInt, "OEXP1,%f,%i", nullptr, "OEXP?1", nullptr},
    {"OEXPOffset2", "OEXPExpand2", Row::kRealInt, "OEXP2,%f,%i", nullptr, "OEXP?2", nullptr},
    {"OEXPOffset3", "OEXPExpand3", Row::kRealInt, "OEXP3,%f,%i", nullptr, "OEXP?3", nullptr},
    {"AUXV1", nullptr, Row::kReal, "AUXV1,%f", nullptr, "AUXV?1", nullptr},
    {"AUXV2", nullptr, Row::kReal, "AUXV2,%f", nullptr, "AUXV?2", nullptr},
    {"AUXV3", nullptr, Row::kReal, "AUXV3,%f", nullptr, "AUXV?3", nullptr},
    {"AUXV4", nullptr, Row::kReal, "AUXV4,%f", nullptr, "AUXV?4", nullptr},
    {"OVRM", nullptr, Row::kInt, "OVRM%i", nullptr, "OVRM?", nullptr},
    {"KCLK", nullptr, Row::kInt, "KCLK%i", nullptr, "KCLK?", nullptr},
    {"ALRM", nullptr, Row::kInt, "ALRM%i", nullptr, "ALRM?", nullptr},
    {"SRAT", nullptr, Row::kInt, "SRAT%i", nullptr, "SRAT?", nullptr},
    {"SEND", nullptr, Row::kInt, "SEND%i", nullptr, "SEND?", nullptr},
    {"TSTR", nullptr, Row::kInt, "TSTR%i", nullptr, "TSTR?", nullptr},
    {"FAST", nullptr, Row::kInt, "FAST%i", nullptr, "FAST?", nullptr},
    {"LOCL", nullptr, Row::kInt, "LOCL%i", nullptr, "LOCL?", nullptr},
};

VQLockInKind g_Kind;

int32_t StartUp(IVQRoot* root, int32_t key, CVQStatus* ctx) {
    g_Module.Start(root, key, ctx);
    g_Link.SetRoot(root);
    g_Kind.moduleKey = key;
    g_Kind.settings = &kSettings;
    VQRegisterHook(root, "ConfigTree", BuildLockInConfigPanel, &g_Link, key, VQH_BUILDER,
                   g_Module.KeyAddress(), ctx);
    VQRegisterHook(root, "GuiAcq", BuildAutoRangePanel, &g_Link, key, VQH_BUILDER,
                   g_Module.KeyAddress(), ctx);
    const CVQVar device = LockInDevice(g_Kind, ctx);
    device["ExpoName"] = "Stab. time";
    device["ExpoNameRTD"] = "RTD Stab.";
    g_Link.m_nEmulation = 0;
    for (int32_t i = 0; i < 26; ++i) device["Sensitivity"][i] = kFullScale[i];
    device["Sensitivity"][26] = int32_t{1};
    return 0;
}

int32_t GetPmtData(CVQParList* params, CVQStatus* ctx) {
    double local = 0.0;
    auto* value = RealAddress(params, "Value");
    return MeasureSr830(value ? value : &local, ctx);
}

int32_t GetExtra(CVQParList* params, CVQStatus*) {
    if (auto* z = RealAddress(params, "z")) *z = 123.456;
    return 0;
}

const CVQCommandTable& Commands() {
    static const CVQCommandTable table{{"GetPMTData", GetPmtData}, {"GetExtra", GetExtra}};
    return table;
}

}  // namespace

CVQModuleState& Sr830Module() {
    return g_Module;
}
CVQGPIB& Sr830Link() {
    return g_Link;
}
const VQLockInKind& Sr830Kind() {
    return g_Kind;
}

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    if (g_Module.IsFirstCall(key, params)) return StartUp(root, key, ctx);
    return Commands().Run(key, params, ctx);
}
