// The stand-in sequencer's side of modules that take part in an acquisition
// through the "AcqTrigger" hooks:
//
//   "RunMap"  "Points" p (1: a single spectrum), "Accumulations" a, "Length"
//             n, "Value" v: a new document of p lines of n values v (its
//             axis 1 the n pixels, axis 2 the p positions when p > 1); then
//             the hooks as an acquisition runs them: 7 (set-up, no mode
//             word), 0 (start), for every point and accumulation 3 with the
//             data id ("Temp"/"MaxRow" the point's line), and for a single
//             spectrum 4 at the end. The id goes to "DataID" (by address).
//
// And, as the sequencer shows the acquisition panel of its detector, the
// stand-in's panel holds the "GuiAcq" panels and "AcqTopBar" buttons of the
// detector modules named in the environment variable
// KESTROLA_STAND_IN_DETECTORS ("VQKTV,VQMyInstrument"), loading them, so a
// window test can reach them in the running program; its button "Detector
// frame" takes one frame of the first of them as the sequencer would. An
// entry "<module>/<instance>" ("VQQV/VQQV0") names a module that serves
// several detector instances: its panels are those of the instance.

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "acquisition_stand_in_maps.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_par.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"
#include "sdk/vq_widget_kinds.h"

namespace {

IVQRoot* g_pMapsRoot = nullptr;

int32_t IntOf(CVQParList* params, const char* name, int32_t def) {
    const CVQPar value = params ? params->GetParam(name) : CVQPar();
    return value.m_nKind ? value.GetInt() : def;
}

bool NewAxis(const CVQVar& values, int32_t n, float value, bool ramp) {
    float* block = nullptr;
    if (values.Call(VQ_FLOAT, &block, n, VQT_NEW_BLOCK) != n || !block) return false;
    for (int32_t i = 0; i < n; ++i) block[i] = ramp ? static_cast<float>(i) : value;
    values.Release(block, VQT_NEW_BLOCK);
    return true;
}

std::vector<std::string>& Detectors() {
    static std::vector<std::string> names;
    return names;
}

void RunBuilders(const char* hook, int32_t subKey, CVQStatus* ctx) {
    g_pMapsRoot->RootCall(VQR_CALL_HOOKS, ctx, subKey, 0, const_cast<char*>(hook), nullptr, nullptr, nullptr);
}

// One frame of the first named detector, as the sequencer takes it: its
// settings and zone ("GetSizes"), then "GetData" into a buffer of the zone's
// samples; the frame becomes a new spectrum, shown. Noted as "Frame <rc>".
int32_t TakeDetectorFrame(void*, int32_t, int32_t, CVQStatus* ctx) {
    if (Detectors().empty() || !ctx || !ctx->m_pParamVars || !ctx->m_pCurrVars) return E_FAIL;
    const std::string& entry = Detectors().front();
    const std::string name = entry.substr(0, entry.find('/'));
    const std::string instance = entry.substr(entry.find('/') == std::string::npos ? 0 : entry.find('/') + 1);
    const CVQVar params = (*ctx->m_pParamVars)["Params"][instance.c_str()];
    const int32_t fullChip[6] = {1, 1024, 1, 128, 1, 128};
    for (int32_t i = 0; i < 6; ++i) params["Zonesd"][i].SetDefault(fullChip[i]);
    params["Expo"].SetDefault(0.1);
    const CVQVar calls = (*ctx->m_pParamVars)["Locals"]["VQAcquisition"]["StandIn"]["Calls"];
    CVQParList none;
    int32_t rc = g_pMapsRoot->CallModule(name.c_str(), "GetSizes", &none, ctx, 0);
    const int32_t x1 = params["Zonesd"][0], x2 = params["Zonesd"][1];
    const int32_t points = std::max(1, (x2 - x1 + 1) / std::max(1, static_cast<int32_t>(params["Zonesd"][4])));
    std::vector<int32_t> frame(static_cast<size_t>(points), 0);
    int32_t format = 0;
    if (rc >= 0) {
        CVQParList get("pData", CVQPar(static_cast<void*>(frame.data())), "Size", CVQPar(points), "AcqMode",
                       CVQPar(int32_t{0}), "AcqExtMode", CVQPar(int32_t{0}), "Format",
                       CVQPar::ByPointer(VQ_INT, &format));
        rc = g_pMapsRoot->CallModule(name.c_str(), "GetData", &get, ctx, 0);
    }
    calls[calls.GetSize()] = ("Frame " + std::to_string(rc)).c_str();
    if (rc < 0) return rc;
    int32_t id = 0;
    if (FAILED(g_pMapsRoot->DataOperation(VQD_NEW_ID, 0, ctx, nullptr, &id, 0, nullptr, nullptr, nullptr)))
        return E_FAIL;
    const CVQVar data = (*ctx->m_pCurrVars)["Datas"][id];
    data["Type"] = "Spectrum";
    data["Title"] = (name + " frame").c_str();
    float* values = nullptr;
    if (data["Matrix"]["Axis"][0]["Values"].Call(VQ_FLOAT, &values, points, VQT_NEW_BLOCK) != points || !values)
        return E_FAIL;
    // "Format" 2: unsigned 16-bit samples, 4: 32-bit samples.
    const auto* narrow = reinterpret_cast<const uint16_t*>(frame.data());
    for (int32_t i = 0; i < points; ++i)
        values[i] = format == 2 ? static_cast<float>(narrow[i]) : static_cast<float>(frame[static_cast<size_t>(i)]);
    data["Matrix"]["Axis"][0]["Values"].Release(values, VQT_NEW_BLOCK);
    if (!NewAxis(data["Matrix"]["Axis"][1]["Values"], points, 0, true)) return E_FAIL;
    g_pMapsRoot->DataOperation(VQD_SHOW_ACTIVE, id, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    return 0;
}

int32_t BuildDetectorPanels(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    for (const std::string& entry : Detectors()) {
        const size_t slash = entry.find('/');
        const std::string module = entry.substr(0, slash);
        const std::string instance = slash == std::string::npos ? entry : entry.substr(slash + 1);
        g_pMapsRoot->CallModule(module.c_str(), nullptr, nullptr, ctx, 0);
        RunBuilders("GuiAcq", static_cast<int32_t>(GetHash(instance.c_str())), ctx);
    }
    if (Detectors().empty()) return 0;
    RunBuilders("AcqTopBar", 0, ctx);
    static int32_t key = static_cast<int32_t>(GetHash("VQAcquisition"));
    CVQPanelWriter panel(reinterpret_cast<IVQWidger*>(widger), ctx, key, object);
    panel.Grid(41, 0, 1);
    panel.Add(VQW_KIND_BUTTON, "Detector frame", nullptr, 0x10);
    panel.Bind(TakeDetectorFrame, 0, 0, "&CVQStandIn::DetectorFrame");
    panel.Close();
    return 0;
}

}  // namespace

void StandInMapsStart(IVQRoot* root, CVQStatus* ctx) {
    g_pMapsRoot = root;
    const char* names = std::getenv("KESTROLA_STAND_IN_DETECTORS");
    if (!names || !*names) return;
    std::istringstream list(names);
    for (std::string name; std::getline(list, name, ',');)
        if (!name.empty()) Detectors().push_back(name);
    static int32_t owner = static_cast<int32_t>(GetHash("VQAcquisition"));
    VQRegisterHook(root, "RightAcq", BuildDetectorPanels, nullptr, 0, VQH_BUILDER, &owner, ctx);
}

int32_t StandInRunMap(CVQParList* params, CVQStatus* ctx) {
    IVQRoot* root = g_pMapsRoot;
    if (!root || !ctx || !ctx->m_pCurrVars) return E_FAIL;
    const int32_t points = IntOf(params, "Points", 1);
    const int32_t accumulations = IntOf(params, "Accumulations", 1);
    const int32_t length = IntOf(params, "Length", 4);
    const CVQPar valuePar = params ? params->GetParam("Value") : CVQPar();
    const float value = valuePar.m_nKind ? static_cast<float>(valuePar.GetDouble()) : 1.0f;
    int32_t id = 0;
    if (FAILED(root->DataOperation(VQD_NEW_ID, 0, ctx, nullptr, &id, 0, nullptr, nullptr, nullptr)))
        return E_FAIL;
    const CVQVar data = (*ctx->m_pCurrVars)["Datas"][id];
    const CVQVar axes = data["Matrix"]["Axis"];
    if (!NewAxis(axes[0]["Values"], points * length, value, false) || !NewAxis(axes[1]["Values"], length, 0, true))
        return E_FAIL;
    if (points > 1 && !NewAxis(axes[2]["Values"], points, 0, true)) return E_FAIL;
    if (CVQPar* out = params ? params->FindParam("DataID") : nullptr)
        if ((out->m_nKind & VQ_BLOCK_FLAG) && out->m_pValue) *static_cast<int32_t*>(out->m_pValue) = id;
    VQCallHooks(root, "AcqTrigger", 7, 0, ctx);
    VQCallHooks(root, "AcqTrigger", 0, 0, ctx);
    for (int32_t p = 0; p < points; ++p) {
        data["Temp"]["MaxRow"] = p;
        for (int32_t a = 0; a < accumulations; ++a) VQCallHooks(root, "AcqTrigger", 3, id, ctx);
    }
    if (points == 1) VQCallHooks(root, "AcqTrigger", 4, id, ctx);
    return 0;
}
