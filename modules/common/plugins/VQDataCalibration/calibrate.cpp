// Calibration on a reference peak: the peak module fits one peak near the
// reference position in every spectrum, each spectrum moves by its own
// offset and all are resampled onto one evenly spaced axis over the range
// they share.

#include <algorithm>
#include <cmath>
#include <vector>

#include "calibration.h"
#include "sdk/module_request.h"
#include "sdk/module_utils_backup.h"
#include "sdk/vq_block.h"
#include "sdk/vq_matrix_access.h"

namespace {

// The peak module's fit bounds, put back however the calibration ends.
class RelUnitScope {
public:
    explicit RelUnitScope(const CVQVar& relUnit) : m_RelUnit(relUnit) {
        for (int i = 0; i < 3; ++i) {
            m_bHad[i] = relUnit[kNames[i]].Exists() != 0;
            m_dValue[i] = relUnit[kNames[i]].Get(0.0);
        }
    }
    ~RelUnitScope() {
        for (int i = 0; i < 3; ++i) {
            if (m_bHad[i])
                m_RelUnit[kNames[i]] = m_dValue[i];
            else
                m_RelUnit[kNames[i]].Remove(1);
        }
    }
    RelUnitScope(const RelUnitScope&) = delete;
    RelUnitScope& operator=(const RelUnitScope&) = delete;

private:
    static constexpr const char* kNames[3] = {"CenterP", "MinW", "MaxW"};
    CVQVar m_RelUnit;
    bool m_bHad[3] = {};
    double m_dValue[3] = {};
};

// A record the fit left as it was made (all zeros): a spectrum not measured
// (absent from the map's tables) or one the fit gave nothing for.
bool FittedRecord(std::vector<float>::const_iterator record, int32_t length) {
    return std::any_of(record, record + length, [](float v) { return v != 0.f; });
}

}  // namespace

int32_t CVQPostAcquisition::CalibrateData(CVQStatus* ctx) {
    const std::vector<int32_t> list = TargetData(ctx);
    const CVQVar bander = ParamRoot(ctx)["Params"]["VQBander"]["RelUnit"];
    RelUnitScope bounds(bander);
    for (const int32_t id : list) {
        const int32_t result = CalibrateOne(id, ctx);
        if (result == 1) return 0;  // stopped after the peak fit, on request
        if (result != 0) return result;
    }
    return 0;
}

// 0 done (or abandoned on the user's answer), 1 stopped after the fit, E_FAIL.
int32_t CVQPostAcquisition::CalibrateOne(int32_t id, CVQStatus* ctx) {
    IVQRoot* root = Root();
    const CVQVar params = Params(ctx);
    const CVQVar data = calibration::Data(ctx, id);
    const double reference = params["ReferencePosition"].Get(0.0);
    const double width = params["MaxShift"].Get(0.0);
    const int32_t approx = params["ApproxFit"], baseline = params["FittingBaseline"];
    params["CurrentAction"] = "Starting Calibration";
    data["Base"].Remove(1);
    data["Peaks"].Remove(1);
    int32_t announced = id;
    CVQOperationLog log(&announced, "Treatment", "CalibrateData", "Start", 1, ctx);
    if (log.IsRefused()) return E_FAIL;
    CVQDataBackup backup(id, 1, "CalibrateData", nullptr, ctx);

    const CVQVar peak = data["Peaks"]["Table"][0];
    peak["P"] = reference;
    peak["Origin"]["P"] = reference;
    if (approx != 1) {
        peak["w"] = 1;
        peak["a"] = 500;
        peak["g"] = 0.5;
    }
    peak["Formula"] = "GaussLoren()";
    const CVQVar relUnit = ParamRoot(ctx)["Params"]["VQBander"]["RelUnit"];
    relUnit["CenterP"] = width * 0.5;
    relUnit["MinW"] = 0.01;
    relUnit["MaxW"] = 50;
    if (approx == 1) {
        CVQParList request("DataID", CVQPar(id), "Index", CVQPar(0), "Pos", CVQPar(reference), "Mode",
                           CVQPar(32));
        root->CallModule("VQBander", "Approx", &request, ctx, 0);
    }
    std::vector<float> x = FloatsOf(data["Matrix"]["Axis"][1]["Values"]);
    const int32_t n = static_cast<int32_t>(x.size());
    if (n == 0) return backup.m_hResult = E_FAIL;
    const int32_t lo = root->FindNearest(x.data(), n, reference - width * 0.5);
    const int32_t hi = root->FindNearest(x.data(), n, reference + width * 0.5);
    if (baseline == 1) {
        CVQParList request("DataID", CVQPar(id), "Degree", CVQPar(static_cast<int32_t>(params["BaselinePolyDegree"])),
                           "Mode", CVQPar(9), "From", CVQPar(lo), "To", CVQPar(hi));
        root->CallModule("VQBander", "TreatBase", &request, ctx, 0);
    }
    {
        CVQParList request("DataID", CVQPar(id), "Type", CVQPar(128), "Iter",
                           CVQPar(static_cast<int32_t>(params["NbIterations"])), "From", CVQPar(lo), "To",
                           CVQPar(hi));
        root->CallModule("VQBander", "Fit", &request, ctx, 0);
    }
    if (static_cast<int32_t>(params["DebugFitting"]) == 1) return 1;

    int32_t highest = 0, lengths[16] = {}, kind = 0, spectra = 1, product3 = 0;
    CVQVar path = data;
    root->GetMatrixSize(&path, &highest, lengths, &kind, &spectra, &product3);
    params["CurrentAction"] = "Calculating shifts...";
    const float ref = static_cast<float>(reference);
    std::vector<float> positions;
    if (spectra > 1) {
        std::vector<float> records = FloatsOf(data["PeaksArray"]);
        if (records.empty()) records = FloatsOf(data["Peaks"]["PeaksArray"]);
        const int32_t length = static_cast<int32_t>(records.size()) / spectra;
        // The slot of the first peak's position in a record.
        CVQVar table = data["Peaks"]["Table"];
        int32_t slot = -1;
        root->ExchangeParameters(&table, nullptr, 0, nullptr, 0, 0, 0, "p", &slot);
        if (slot < 0) slot = 4;
        // Fewer records than spectra: the fit did not cover the data, nothing moves.
        if (length <= slot) return backup.m_hResult = E_FAIL;
        for (int32_t r = 0; r < spectra; ++r) {
            const auto record = records.begin() + static_cast<ptrdiff_t>(r) * length;
            positions.push_back(FittedRecord(record, length) ? record[slot] : calibration::kNotFitted);
        }
    } else {
        positions.push_back(static_cast<float>(peak["p"].Get(0.0)));
    }
    // The spread of the offsets over the spectra the fit gave a result for.
    float bottom = calibration::kNotFitted, top = calibration::kNotFitted;
    for (const float p : positions) {
        if (std::isnan(p)) continue;
        bottom = std::isnan(bottom) ? p : std::min(bottom, p);
        top = std::isnan(top) ? p : std::max(top, p);
    }
    if (std::isnan(bottom)) return backup.m_hResult = E_FAIL;
    const float dmax = top - ref, dmin = bottom - ref;

    x = FloatsOf(data["Matrix"]["Axis"][1]["Values"]);
    if (static_cast<int32_t>(x.size()) != n || n < 2) return backup.m_hResult = E_FAIL;
    const std::vector<float> before = x;
    std::vector<float> axis(static_cast<size_t>(n));
    calibration::EvenAxis(x[0] - dmin, x[n - 1] - dmax, n, axis.data());
    if (static_cast<int32_t>(params["RetMessage"]) == 2) {
        data["Peaks"]["Table"].Remove(1);
        data["Base"].Remove(1);
        return 0;
    }
    {
        const CVQVar node = data["Matrix"]["Axis"][1]["Values"];
        void* block = nullptr;
        const int32_t count = node.Call(VQ_FLOAT, &block, 0, VQT_EDIT_BLOCK);
        if (!block) return backup.m_hResult = E_FAIL;
        std::copy(axis.begin(), axis.begin() + std::min(count, n), static_cast<float*>(block));
        node.Release(block, VQT_EDIT_BLOCK);
    }
    params["CurrentAction"] = "Updating map...";
    if (calibration::ResampleRows(root, data, before, axis, positions, ref, ctx) != 0)
        return backup.m_hResult = E_FAIL;
    params["CurrentAction"] = "Ready.";
    data["Peaks"]["Table"].Remove(1);
    data["Base"].Remove(1);
    return 0;
}
