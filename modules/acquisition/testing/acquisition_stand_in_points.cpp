// The stand-in sequencer's side of point detectors: the per-point callback
// of a scanning acquisition and a counting point detector.
//
//   "PointDone"   records "Pos", "Value" and "Unit" (a text by address) as
//                 "<pos> <value> <unit>" in PAR "Locals"/"VQAcquisition"/
//                 "StandIn"/"Points".
//   "GetPMTData"  a point detector: the n-th reading of the process is n.
//                 With PAR "Params"/"VQAcquisition"/"StopAfter" = s > 0, the
//                 s-th reading sets "Params"/"VQPMTAcquisition"/
//                 "PMTMonitoring" to 0, so a live run ends after s readings.
//                 "UnitAt"/"OverwriteAt" change settings at a reading (see
//                 there), "ConfigAt" a configuration or parameter node;
//                 "StopAt" = t > 0: the t-th reading sets the stop bits of
//                 its call status, as a stop request during a scan does;
//                 "RetypeAt" = r > 0: the r-th reading replaces the value
//                 block of the data "RetypeData" (its "Matrix"/"Axis"/0/
//                 "Values") by 4000 zero bytes of VQ_GRAY, as another party
//                 may while a live chart reads;
//                 each reading notes the detector's "ExpoTime" it
//                 found in "Locals"/"VQAcquisition"/"StandIn"/"Exposures"
//                 and the kind word of its "Value" in "ValueKinds".
//   "ResetReadings" the next reading is 1 again.
//   "Run"         a detector's "Run": noted as "Run <mode>" in the calls
//                 (PAR "Locals"/"VQAcquisition"/"StandIn"/"Calls").

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "acquisition_stand_in_points.h"
#include "sdk/vq_par.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"

namespace {

std::atomic<int32_t> g_nReadings{0};

// The node of a path "Common/MotorPos/Detector/VQSim" in the configuration,
// or of "Params/..." in the parameter root: a component of digits only is a
// position, any other a name.
CVQVar ConfigNode(const CVQStatus* ctx, const std::string& path) {
    CVQVar node = path.rfind("Params/", 0) == 0 ? *ctx->m_pParamVars : *ctx->m_pConfigVars;
    size_t at = 0;
    while (at <= path.size()) {
        const size_t end = std::min(path.find('/', at), path.size());
        const std::string part = path.substr(at, end - at);
        if (part.find_first_not_of("0123456789") == std::string::npos && !part.empty())
            node = node[static_cast<int32_t>(std::atoi(part.c_str()))];
        else
            node = node[part.c_str()];
        at = end + 1;
    }
    return node;
}

const CVQPar* FindParam(const CVQParList* params, const char* name) {
    return params ? const_cast<CVQParList*>(params)->FindParam(name) : nullptr;
}

}  // namespace

int32_t StandInPointDone(CVQParList* params, CVQStatus* ctx) {
    if (!ctx || !ctx->m_pParamVars) return 0;
    const CVQPar* pos = FindParam(params, "Pos");
    const CVQPar* value = FindParam(params, "Value");
    const CVQPar* unit = FindParam(params, "Unit");
    char line[160];
    std::snprintf(line, sizeof line, "%.4f %.6g %s", pos ? pos->GetDouble() : 0.0,
                  value ? value->GetDouble() : 0.0,
                  unit && unit->m_pValue ? static_cast<const char*>(unit->m_pValue) : "");
    const CVQVar points = (*ctx->m_pParamVars)["Locals"]["VQAcquisition"]["StandIn"]["Points"];
    points[points.GetSize()] = line;
    return 0;
}

int32_t StandInCountingReading(CVQParList* params, CVQStatus* ctx) {
    const int32_t n = g_nReadings.fetch_add(1) + 1;
    CVQPar* value = params ? params->FindParam("Value") : nullptr;
    if (value && (value->m_nKind & VQ_BLOCK_FLAG) && value->m_pValue)
        *static_cast<double*>(value->m_pValue) = n;
    if (ctx && ctx->m_pParamVars) {
        const CVQVar params0 = (*ctx->m_pParamVars)["Params"];
        const int32_t stopAfter = params0["VQAcquisition"]["StopAfter"];
        if (stopAfter > 0 && n >= stopAfter) params0["VQPMTAcquisition"]["PMTMonitoring"] = 0;
        if (n == static_cast<int32_t>(params0["VQAcquisition"]["StopAt"]) && ctx->m_pStopWord)
            ctx->m_pStopWord->fetch_or(ctx->m_nStopMask);
        if (n == static_cast<int32_t>(params0["VQAcquisition"]["RetypeAt"]) && ctx->m_pCurrVars) {
            const CVQVar values = (*ctx->m_pCurrVars)["Datas"][static_cast<int32_t>(
                params0["VQAcquisition"]["RetypeData"])]["Matrix"]["Axis"][0]["Values"];
            uint8_t* bytes = nullptr;
            if (values.Call(VQ_GRAY, &bytes, 4000, VQT_NEW_BLOCK) == 4000 && bytes)
                std::fill(bytes, bytes + 4000, uint8_t{0});
            if (bytes) values.Release(bytes, VQT_NEW_BLOCK);
        }
        const CVQVar exposures = (*ctx->m_pParamVars)["Locals"]["VQAcquisition"]["StandIn"]["Exposures"];
        exposures[exposures.GetSize()] = params0["VQAcquisition"]["ExpoTime"].Get(-1.0);
        const CVQVar kinds = (*ctx->m_pParamVars)["Locals"]["VQAcquisition"]["StandIn"]["ValueKinds"];
        kinds[kinds.GetSize()] = value ? value->m_nKind : 0;
        // Settings changed while a scan reads: at reading "UnitAt" the
        // detector's own unit becomes "Volts", at reading "OverwriteAt" the
        // scan's unit and the detector's exposure are overwritten.
        if (n == static_cast<int32_t>(params0["VQAcquisition"]["UnitAt"]))
            params0["VQAcquisition"]["IntensityUnit"] = "Volts";
        if (n == static_cast<int32_t>(params0["VQAcquisition"]["OverwriteAt"])) {
            params0["VQPMTAcquisition"]["IntensityUnit"] = "Other";
            params0["VQAcquisition"]["ExpoTime"] = 9.0;
        }
        // At reading "ConfigAt" the configuration node "ConfigPath" takes
        // "ConfigValue" (an integer stays one).
        const CVQVar config = params0["VQAcquisition"]["ConfigPath"];
        if (n == static_cast<int32_t>(params0["VQAcquisition"]["ConfigAt"]) && ctx->m_pConfigVars) {
            const CVQVar node = ConfigNode(ctx, config.GetString().c_str());
            const CVQVar given = params0["VQAcquisition"]["ConfigValue"];
            if (given.GetKind() == VQ_INT)
                node = static_cast<int32_t>(given);
            else
                node = given.Get(0.0);
        }
    }
    return 0;
}

int32_t StandInResetReadings(CVQParList*, CVQStatus*) {
    g_nReadings = 0;
    return 0;
}

int32_t StandInRun(CVQParList* params, CVQStatus* ctx) {
    if (!ctx || !ctx->m_pParamVars) return 0;
    const CVQPar* mode = FindParam(params, "Mode");
    const CVQVar calls = (*ctx->m_pParamVars)["Locals"]["VQAcquisition"]["StandIn"]["Calls"];
    calls[calls.GetSize()] = ("Run " + std::to_string(mode ? mode->GetInt() : 0)).c_str();
    return 0;
}
