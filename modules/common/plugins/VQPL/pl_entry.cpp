// The module's entry: the "Dominant" map type and the mapping module's
// request "GetMap", to label the map and to compute each spectrum's value.

#include <cstdlib>
#include <vector>

#include "dominant.h"
#include "sdk/name_key.h"
#include "sdk/vq_module.h"

namespace {

CVQModuleState g_Module;

// The mapping module's registry of map types, on the configuration path.
constexpr uint32_t kMapTypes = 0xECE9DC39u;

int32_t GetMap(CVQParList* params, CVQStatus* ctx) {
    const int32_t id = Int(params, "DataID");
    if (id == 0) return 0;
    const CVQVar data = DataNode(ctx, id);
    if (Int(params, "Mode") & 1) {
        const CVQVar axis = data["Matrix"]["Axis"][0];
        axis["Type"] = "Dominant";
        axis["Unit"] = "nm";
        axis["Label"] = "Dominant wavelength";
        return 0;
    }
    const int32_t size = Int(params, "Size");
    const auto* y = static_cast<const float*>(Pointer(params, "Y"));
    const auto* x = static_cast<const float*>(Pointer(params, "X"));
    std::vector<float> converted;
    const CVQVar unitNode = data["Matrix"]["Axis"][1]["Unit"];
    if (x && size > 0 && static_cast<uint32_t>(static_cast<int32_t>(unitNode)) != GetHash("nm")) {
        double laser = data["Tables"]["Acq"]["Laser"]["Pos"].Get(0.0);
        if (laser == 0) laser = std::atof(data["Tables"]["Acq"]["Laser"]["Value"].GetString().c_str());
        converted.assign(static_cast<size_t>(size), 0.f);
        const std::string unit = unitNode.GetString().c_str();
        g_Module.Root()->ConvertUnits(0.0, unit.c_str(), "nm", x, converted.data(),
                                      static_cast<uint32_t>(size), laser > 10 ? &laser : nullptr,
                                      VQ_FLOAT, 0);
        x = converted.data();
    }
    // The spectra of a map share their axis: its weights are built once per thread.
    thread_local pl::AxisWeights weights;
    double value = 0;
    if (x && y && size > 0) {
        if (!weights.Matches(size, x)) weights.Build(size, x);
        value = weights.Dominant(y);
    }
    if (CVQPar* entry = params ? params->FindParam("Map") : nullptr) {
        if (entry->m_nKind & VQ_BLOCK_FLAG) {
            if (entry->m_pValue) *static_cast<double*>(entry->m_pValue) = value;
        } else {
            entry->m_dValue = value;
        }
    }
    return 0;
}

}  // namespace

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    if (g_Module.IsFirstCall(key, params)) {
        g_Module.Start(root, key, ctx);
        ConfigRoot(ctx)["Common"]["Temp"][kMapTypes][key]["Name"] = "Dominant";
        return 0;
    }
    if (static_cast<uint32_t>(key) == GetHash("GetMap")) return GetMap(params, ctx);
    return E_NOTIMPL;
}
