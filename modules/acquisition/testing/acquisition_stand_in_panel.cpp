// The stand-in sequencer's panel on the Acquisition tab (and its scan
// button in the status bar), so that a person or a window test can run the
// point-detector modules in the running program:
//   "PMT scan"  a spectrum from 500 to 600 nm in 101 points through
//               VQPMTAcquisition ("GetData", called back with "PointDone"),
//               shown as a new document when the scan ends;
//   "PMT live"  VQPMTAcquisition's live monitor ("RTD") until "Stop live".
// Where the configuration has no "Detector" selector, the buttons make one
// whose only choice is the PMT emulator, and they switch on the thermocouple
// module of the hardware configuration, which the configuration editor
// would. Runs on the widget-call thread.

#include <string>
#include <vector>

#include "acquisition_stand_in_ccd.h"
#include "acquisition_stand_in_points.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_module.h"
#include "sdk/vq_motor_codes.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace {

constexpr uint32_t kOnCallThread = 0x10;
constexpr int32_t kScanPoints = 101;

IVQRoot* g_pRoot = nullptr;
int32_t g_nKey = 0;
int g_Object = 0;

// The emulator as the one "Detector" choice, where none is configured.
void EnsureDetector(CVQStatus* ctx) {
    const CVQVar motors = ConfigRoot(ctx)["Hardware"]["Motors"];
    if (!kestrola::acquisition_testing::StandInNeedsDetector(motors["Detector"])) return;
    const CVQVar entry = motors["Detector"]["VQStandIn"];
    entry["Mode"] = VQMM_SIMULATED;
    entry["Names"][0] = "PMT emulation";
    entry["Modules"][0] = "VQPMTEmulation";
    entry["Values"][0] = static_cast<double>(static_cast<int32_t>(GetHash("VQPMTEmulation")));
    entry["Steps"][0] = 0;
    kestrola::acquisition_testing::StandInPutFirst(entry);
    ConfigRoot(ctx)["Hardware"]["RunMode"] |= 1;
    ConfigRoot(ctx)["Hardware"]["Modules"]["VQTermo"]["Mode"] |= 1;
    g_pRoot->CallModule("VQTermo", nullptr, nullptr, ctx, 0);
}

// A new spectrum document of the recorded points, shown.
void ShowPoints(CVQStatus* ctx, const std::vector<double>& x, const std::vector<double>& y) {
    int32_t id = -1;
    if (FAILED(g_pRoot->DataOperation(VQD_NEW_ID, 0, ctx, nullptr, &id, 0, nullptr, nullptr, nullptr)))
        return;
    const CVQVar data = DataNode(ctx, id);
    data["Type"] = "Spectrum";
    data["Title"] = u"PMT scan";
    const int32_t n = static_cast<int32_t>(x.size());
    for (int32_t axis = 0; axis < 2; ++axis) {
        float* block = nullptr;
        const CVQVar values = data["Matrix"]["Axis"][axis]["Values"];
        if (values.Call(VQ_FLOAT, &block, n, VQT_NEW_BLOCK) != n || !block) return;
        for (int32_t i = 0; i < n; ++i) block[i] = static_cast<float>(axis == 0 ? y[i] : x[i]);
        values.Release(block, VQT_NEW_BLOCK);
    }
    data["Matrix"]["Axis"][1]["Type"] = "Spectr";
    data["Matrix"]["Axis"][1]["Unit"] = "nm";
    g_pRoot->DataOperation(VQD_SHOW_ACTIVE, id, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
}

int32_t Scan(void*, int32_t, int32_t, CVQStatus* ctx) {
    EnsureDetector(ctx);
    const CVQVar points = ParamRoot(ctx)["Locals"]["VQAcquisition"]["StandIn"]["Points"];
    points.Remove(-1);
    CVQParList list("Expo", CVQPar(0.001), "From", CVQPar(500.0), "To", CVQPar(600.0), "Size",
                    CVQPar(kScanPoints), "Accum", CVQPar(1), "Module", CVQPar(g_nKey), "CallBack",
                    CVQPar(static_cast<int32_t>(GetHash("PointDone"))));
    g_pRoot->CallModule("VQPMTAcquisition", "GetData", &list, ctx, 0);
    std::vector<double> x, y;
    for (int32_t i = 0; i < points.GetSize(); ++i) {
        double pos = 0, value = 0;
        if (std::sscanf(points[i].GetString().c_str(), "%lf %lf", &pos, &value) == 2) {
            x.push_back(pos);
            y.push_back(value);
        }
    }
    if (!x.empty()) ShowPoints(ctx, x, y);
    return 0;
}

int32_t Live(void*, int32_t, int32_t, CVQStatus* ctx) {
    EnsureDetector(ctx);
    ParamRoot(ctx)["Params"]["VQAcquisition"]["Live"].SetDefault(0.02);
    ParamRoot(ctx)["Params"]["VQAcquisition"]["RunMode"] |= 1;  // no video to stop
    g_pRoot->CallModule("VQPMTAcquisition", "RTD", nullptr, ctx, 0);
    return 0;
}

int32_t StopLive(void*, int32_t, int32_t, CVQStatus* ctx) {
    ParamRoot(ctx)["Params"]["VQPMTAcquisition"]["PMTMonitoring"] = 0;
    return 0;
}

int32_t BuildPanel(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    CVQPanelWriter panel(reinterpret_cast<IVQWidger*>(widgerWord), ctx, g_nKey, object);
    panel.Grid(11, 0, 3);
    panel.Add(VQW_KIND_BUTTON, "PMT scan", nullptr, kOnCallThread);
    panel.Bind(Scan, 0, 0, "&CVQStandIn::Scan");
    panel.Add(VQW_KIND_BUTTON, "PMT live", nullptr, kOnCallThread);
    panel.Bind(Live, 0, 0, "&CVQStandIn::Live");
    panel.Add(VQW_KIND_BUTTON, "Stop live", nullptr, 0);
    panel.Bind(StopLive, 0, 0, "&CVQStandIn::StopLive");
    panel.Close();
    return 0;
}

// The scan button also in the status bar, which every layout shows.
int32_t BuildStatusButton(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    CVQPanelWriter panel(reinterpret_cast<IVQWidger*>(widgerWord), ctx, g_nKey, object);
    panel.Add(VQW_KIND_BUTTON, "PMT scan", nullptr, kOnCallThread);
    panel.Bind(Scan, 0, 0, "&CVQStandIn::Scan");
    return 0;
}

}  // namespace

void StandInStart(IVQRoot* root, int32_t key, CVQStatus* ctx) {
    g_pRoot = root;
    g_nKey = key;
    static int32_t ownKey = 0;
    ownKey = key;
    VQRegisterHook(root, "RightAcq", BuildPanel, &g_Object, 0, VQH_BUILDER, &ownKey, ctx);
    VQRegisterHook(root, "StatusBar", BuildStatusButton, &g_Object, 0, VQH_BUILDER, &ownKey, ctx);
}
