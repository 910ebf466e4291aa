// VQStanford530: an SR-510 or SR-530 lock-in amplifier as a point detector.
// "GetPMTData" waits the exposure and reads the output ("Q1"); the device
// page loads and saves the amplifier's settings with the SR-5xx commands.

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "modules/acquisition/shared/lockin_panel.h"
#include "sdk/vq_command_table.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_module.h"
#include "sdk/vq_real_address.h"

namespace {

constexpr int32_t kReplyBytes = 20;

CVQModuleState g_Module;
CVQGPIB g_Link;
VQLockInKind g_Kind;
std::minstd_rand g_Random;
std::once_flag g_Seeded;

using Row = VQLockInSetting;
// The load sends every row for both models; the SR-510 asks "E" for "E1"
// and has no "E2".
const std::vector<VQLockInSetting> kSettings = {
    {"B", nullptr, Row::kInt, "B%d", nullptr, "B", nullptr},
    {"C", nullptr, Row::kInt, "C%d", nullptr, "C", nullptr},
    {"D", nullptr, Row::kInt, "D%d", nullptr, "D", nullptr},
    {"E1", nullptr, Row::kInt, "E1,%d", nullptr, "E1", "E"},
    {"E2", nullptr, Row::kInt, "E2,%d", nullptr, "E2", ""},
    {"G", nullptr, Row::kInt, "G%d", nullptr, "G", nullptr},
    {"L1", nullptr, Row::kInt, "L1,%d", nullptr, "L1", nullptr},
    {"L2", nullptr, Row::kInt, "L2,%d", nullptr, "L2", nullptr},
    {"M", nullptr, Row::kInt, "M%d", nullptr, "M", nullptr},
    {"N", nullptr, Row::kInt, "N%d", nullptr, "N", nullptr},
    {"P", nullptr, Row::kReal, "P%f", nullptr, "P", nullptr},
    {"R", nullptr, Row::kInt, "R%d", nullptr, "R", nullptr},
    {"T1", nullptr, Row::kInt, "T1,%d", nullptr, "T1", nullptr},
    {"T2", nullptr, Row::kInt, "T2,%d", nullptr, "T2", nullptr},
};

uint32_t NextRandom(CVQStatus* ctx) {
    std::call_once(g_Seeded, [ctx] {
        const CVQVar seed = g_Module.Params(ctx)["Seed"];
        g_Random.seed(seed.Exists() ? static_cast<uint32_t>(static_cast<int32_t>(seed))
                                    : std::random_device{}());
    });
    return static_cast<uint32_t>(g_Random() % 32768u);
}

int32_t Measure(double* value, CVQStatus* ctx) {
    auto pass = g_Link.Pass();
    const CVQVar params = g_Module.Params(ctx);
    if (!g_Link.m_nConnected) ConnectLockIn(g_Link, g_Kind, ctx);
    if (g_Link.m_nEmulation || !g_Link.IsOpen()) {
        *value = EmulatedLockInReading(g_Link, params, NextRandom(ctx));
        return E_FAIL;
    }
    g_Link.Pause(ExposureMs(params));
    g_Link.Write("Q1");
    bool unanswered = true;
    const std::string reply = g_Link.Read(kReplyBytes, &unanswered);
    char* end = nullptr;
    const double reading = std::strtod(reply.c_str(), &end);
    g_Link.Write("Y4");
    g_Link.Read(kReplyBytes);
    // An unanswered output query, or a reply without a number, is no
    // reading: the caller's value stays and the error list says why.
    if (unanswered || end == reply.c_str()) {
        if (IVQRoot* root = g_Module.Root())
            root->ReportError(g_Kind.source, 0, "The lock-in did not answer the output query \"Q1\"",
                              0, 0, ctx, 0);
        return E_FAIL;
    }
    *value = reading;
    return S_OK;
}

int32_t BuildPanel(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    CVQPanelWriter panel(reinterpret_cast<IVQWidger*>(widgerWord), ctx, g_Module.Key(), object);
    static const VQLockInPage page{"Stanford Lock-in SR-5xx", {"SR-510", "SR-530"}, {97, 106}, 0x10400};
    return BuildLockInDevicePage(panel, page, g_Kind);
}

int32_t StartUp(IVQRoot* root, int32_t key, CVQStatus* ctx) {
    g_Module.Start(root, key, ctx);
    g_Link.SetRoot(root);
    g_Kind.moduleKey = key;
    g_Kind.secondInit = "S2";
    g_Kind.errorTitle = "SR-530 Lock-in";
    g_Kind.source = "VQStanford530";
    g_Kind.settings = &kSettings;
    VQRegisterHook(root, "ConfigTree", BuildPanel, &g_Link, key, VQH_BUILDER,
                   g_Module.KeyAddress(), ctx);
    g_Link.m_nEmulation = 0;
    return 0;
}

int32_t GetPmtData(CVQParList* params, CVQStatus* ctx) {
    double local = 0.0;
    auto* value = RealAddress(params, "Value");
    return Measure(value ? value : &local, ctx);
}

const CVQCommandTable& Commands() {
    static const CVQCommandTable table{{"GetPMTData", GetPmtData}};
    return table;
}

}  // namespace

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    if (g_Module.IsFirstCall(key, params)) return StartUp(root, key, ctx);
    return Commands().Run(key, params, ctx);
}
