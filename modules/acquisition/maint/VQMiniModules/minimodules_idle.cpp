// The idle upkeep of the service panels: in the service mode it keeps the
// shown positions of the scan and park motors in step and measures the
// spectrum intensities; out of it, it lifts a laser block left behind; every
// 180 s it writes a changed calibration of the current grating into the
// instrument configuration file.

#include <algorithm>
#include <string>

#include "minimodules.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_motor_codes.h"

namespace {

constexpr uint32_t kParkPeriodMs = 3 * 1000;
constexpr uint32_t kCalibrationPeriodMs = 180000;

int32_t ValueCount(const CVQVar& values, int32_t code) {
    void* block = nullptr;
    const int32_t count = values.Call(VQ_FLOAT, &block, 0, code);
    if (!block) return -1;
    values.Release(block, code);
    return count;
}

// Writes a node of the instrument's device entry to the configuration file
// and takes the saved value as the new backup.
void SaveWhenChanged(const CVQVar& value, const CVQVar& backup, CVQStatus* ctx) {
    if (static_cast<double>(value) == static_cast<double>(backup)) return;
    CVQVar path = value;
    MiniRoot()->RootCall(VQR_CONFIG_FILES, ctx, 3, 0, &path, nullptr, nullptr, nullptr);
    backup = static_cast<double>(value);
}

}  // namespace

bool CVQMiniModulesManager::LargestIntensity(int32_t id, CVQStatus* ctx, double& result) {
    const CVQVar data = Current(ctx)["Datas"][id];
    const CVQVar axis0 = data["Matrix"]["Axis"][0];
    const int32_t points = ValueCount(data["Matrix"]["Axis"][1]["Values"], VQT_GET_BLOCK);
    // Counted where it lies: a map kept in the page file is not paged in.
    const int32_t total = ValueCount(axis0["Values"], VQT_GET_BLOCK_PAGED);
    if (points <= 0 || total <= 0) return false;
    result = 0.0;
    const int32_t lines = total / points;
    if (lines < 1 || !data.Exists()) return true;
    const CVQVar values = axis0["Values"], mask = axis0["Mask"], real = axis0["Real"],
                 lookUp = axis0["LookUp"];
    void* block = nullptr;
    int32_t kind = 0;
    values.Call(VQ_FLOAT, &block, 0, VQT_GET_BLOCK_PAGED, &kind);
    if (!block) return false;
    // The line is read in the kind the values are kept in (pixels and
    // numbers converted); a block of another kind holds no line to measure.
    kind &= VQ_KIND_MASK;
    if (!VQLineAccessKind(kind) && kind != VQ_DOUBLE && kind != VQ_INT && kind != VQ_BYTES) {
        values.Release(block, VQT_GET_BLOCK_PAGED);
        return true;
    }
    // The access triples the count for colour kinds (three planes); a line
    // is still `points` values, the first plane's.
    int32_t planes = points;
    CVQMatrixAccess access(&values, static_cast<float*>(block), VQT_GET_BLOCK_PAGED, kind, &planes,
                           &mask, &real, &lookUp);
    int32_t count = lines;
    const float* line = access.GetLine(0, nullptr, nullptr, points, &count, nullptr, nullptr);
    if (line)
        for (int32_t i = 0; i < points; ++i) result = std::max(result, static_cast<double>(line[i]));
    return true;
}

// The largest intensity of the reference spectrum and the others' share of
// it; false when a data whose stamp moved cannot be read (its stamp is not
// kept, so it is tried again at the next run).
bool CVQMiniModulesManager::MeasureIntensities(CVQStatus* ctx) {
    const CVQVar own = OwnParams(ctx);
    const CVQVar cur = Current(ctx);
    const int32_t area = cur["ActArea"].Get(-1);
    const CVQVar datas = cur["Areas"][area]["Datas"];
    const int32_t n = datas.GetSize();
    const int32_t reference = cur["ActDataType"]["Spectrum"].Get(-1);
    const int32_t referenceKey = cur["Datas"][reference].GetID();
    const CVQVar intensities = own["IntensityValues"];
    const int32_t stamp0 = cur["Datas"][reference].GetStamp();
    if (stamp0 != intensityStamps[0]) {
        intensities[0] = 0;
        double v = 0;
        if (!LargestIntensity(reference, ctx, v)) return false;
        intensities[0] = v;
        intensityStamps[0] = stamp0;
    }
    int32_t s = 1;
    for (int32_t i = 0; i < n && s < 3; ++i) {
        const int32_t id = datas[i]["ID"];
        if (id == referenceKey) continue;
        const int32_t stamp = cur["Datas"][id].GetStamp();
        if (stamp != intensityStamps[s]) {
            double v = 0;
            if (!LargestIntensity(id, ctx, v)) return false;
            intensityStamps[s] = stamp;
            const double ref = intensities[0];
            if (ref != 0) intensities[s] = v * 100 / ref;
        }
        ++s;
    }
    for (int32_t k = s; k <= 2; ++k)
        if (static_cast<float>(static_cast<double>(intensities[k])) != 0) intensities[k] = 0;
    return true;
}

int32_t CVQMiniModulesManager::OnIdle(int32_t, int32_t, CVQStatus* ctx) {
    IVQRoot* root = MiniRoot();
    if (!root || !ctx) return 0;
    const uint32_t now = MiniTicks(ctx);
    const CVQVar setup = Setup(ctx);
    const CVQVar own = OwnParams(ctx);
    auto stateFlags = [&] {
        return static_cast<uint32_t>(
            root->RootCall(VQR_STATE_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr));
    };
    bool measured = true;
    // 1. Block A: the service mode, and no run holding the motors.
    if (ServiceMode(ctx) && (!(stateFlags() & 2) || (stateFlags() & 4))) {
        // 2. The scan motor.
        const std::string scan = SelectedScanMotor(ctx);
        const double p = MotorAt(scan.c_str(), ctx,
                                 static_cast<uint32_t>(static_cast<int32_t>(setup["MOTOR_UNIT"])));
        if (p != motorPosition) {
            setup["MotorPosition"] = p;
            motorPosition = p;
        }
        // 3. The park motor, every 3 s.
        if (now > idleTick2 + kParkPeriodMs) {
            std::string motor = ParkMotorOf(SelectedParkEntry(ctx), ctx);
            if (EqualsNoCase(motor, "ServiceEdge")) motor = "Laser";
            const double park = MotorAt(motor.c_str(), ctx, VQMF_STEPS);
            if (park != static_cast<double>(parkMotorPosition)) {
                setup["ParkMotorPosition"] = park;
                // Held to the integers: a position past them (or no number) is
                // no defined conversion.
                parkMotorPosition = VQClampToInt32(park);
            }
            idleTick2 = now;
        }
        // 4. The spectrum intensities; a data that cannot be read ends the
        // measurement, but not the run: a changed calibration is saved below
        // whatever the state of the reference.
        measured = MeasureIntensities(ctx);
    }
    // 5. A laser block left behind when the service mode ended.
    if (!ServiceMode(ctx) && static_cast<int32_t>(own["DisableLaser"]) == 1) {
        own["DisableLaser"] = 0;
        Oper(VQI_DISABLE_LASER, 0, ctx);
    }
    // 6. The calibration of the current grating, every 180 s.
    const bool held = ctx->m_pStopWord && (ctx->m_pStopWord->load() & 0x100);
    if (now > idleTick1 + kCalibrationPeriodMs && !held) {
        const int32_t g = Grating(ctx);
        SaveWhenChanged(InstrumentDevice(ctx)["Df"][g], own["BACKUP_SP_DFC"][g], ctx);
        SaveWhenChanged(InstrumentDevice(ctx)["Af"][g], own["BACKUP_SP_AFC"][g], ctx);
        idleTick1 = now;
    }
    return measured ? 0 : E_FAIL;
}
