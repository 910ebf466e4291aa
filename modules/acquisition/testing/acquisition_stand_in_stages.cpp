// The stand-in sequencer's stage panel on the Acquisition tab, so that a
// person or a window test can use the stage modules in the running program:
// it holds the stages' pages of the hardware configuration ("ConfigTree", as
// the configuration editor shows them) and buttons that move the XY stage;
// the acquisition tab shows the scan mirror's "AcqTab" panel itself.
// With KESTROLA_STAND_IN_MARZ_PORT naming a serial device (a window test's
// controller persona), the Märzhäuser stage is set up on it as COM5. With
// KESTROLA_STAND_IN_DEVICE_MODULES naming device modules (separated by
// commas), they are loaded at the start and their pages shown here as well.

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "acquisition_stand_in_points.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"
#include "sdk/name_key.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_module.h"
#include "sdk/vq_motor_codes.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace {

constexpr uint32_t kOnCallThread = 0x10;
constexpr const char* kStages[] = {"VQMarz", "VQTandrel", "VQPifoc"};

IVQRoot* g_pRoot = nullptr;

std::vector<std::string> DeviceModules() {
    std::vector<std::string> names;
    const char* list = std::getenv("KESTROLA_STAND_IN_DEVICE_MODULES");
    std::string all = list ? list : "";
    for (size_t at = 0; at < all.size();) {
        const size_t end = std::min(all.find(',', at), all.size());
        if (end > at) names.push_back(all.substr(at, end - at));
        at = end + 1;
    }
    return names;
}
int32_t g_nKey = 0;
int g_Object = 0;

int32_t Step(void*, int32_t dx, int32_t dy, CVQStatus* ctx) {
    const double x = g_pRoot->MoveMotor("X", ctx, VQMF_VALUE, nullptr, nullptr);
    const double y = g_pRoot->MoveMotor("Y", ctx, VQMF_VALUE, nullptr, nullptr);
    g_pRoot->MoveStage("X", x + dx, ctx, 0, "Y", y + dy, 0, 0);
    return 0;
}

int32_t BuildStagePanel(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    CVQPanelWriter panel(reinterpret_cast<IVQWidger*>(widgerWord), ctx, g_nKey, object);
    panel.Grid(31, 0, 2);
    panel.Add(VQW_KIND_BUTTON, "Stage X +100", nullptr, kOnCallThread);
    panel.Bind(Step, 100, 0, "&CVQStandIn::StepX");
    panel.Add(VQW_KIND_BUTTON, "Stage Y +50", nullptr, kOnCallThread);
    panel.Bind(Step, 0, 50, "&CVQStandIn::StepY");
    panel.Close();
    for (const char* module : kStages)
        g_pRoot->RootCall(VQR_CALL_HOOKS, ctx, static_cast<int32_t>(GetHash(module)), 0,
                          const_cast<char*>("ConfigTree"), nullptr, nullptr, nullptr);
    for (const std::string& module : DeviceModules())
        g_pRoot->RootCall(VQR_CALL_HOOKS, ctx, static_cast<int32_t>(GetHash(module.c_str())), 0,
                          const_cast<char*>("ConfigTree"), nullptr, nullptr, nullptr);
    return 0;
}

}  // namespace

void StartStandInStages(IVQRoot* root, int32_t key, CVQStatus* ctx) {
    g_pRoot = root;
    g_nKey = key;
    if (const char* device = std::getenv("KESTROLA_STAND_IN_MARZ_PORT")) {
        kestrola::os::regSetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kestrola\\PortLink\\SerialPorts",
                                   u"COM5", kestrola::os::utf8ToUtf16(device));
        const CVQVar marz = ConfigRoot(ctx)["Hardware"]["Devices"]["VQMarz"];
        marz["Type"] = 0;
        marz["Port"] = 4;
        ConfigRoot(ctx)["Hardware"]["RunMode"] &= ~3;
        for (const char* module : kStages) root->CallModule(module, nullptr, nullptr, ctx, 0);
    }
    for (const std::string& module : DeviceModules()) root->CallModule(module.c_str(), nullptr, nullptr, ctx, 0);
    static int32_t ownKey = 0;
    ownKey = key;
    VQRegisterHook(root, "RightAcq", BuildStagePanel, &g_Object, 0, VQH_BUILDER, &ownKey, ctx);
}
