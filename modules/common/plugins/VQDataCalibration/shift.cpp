// Shifts of the spectral axis (whole spectra and maps) and of the position
// axes of images and maps, with their History entries and running totals.

#include <strings.h>

#include "calibration.h"
#include "sdk/module_request.h"
#include "sdk/module_utils_backup.h"

namespace {

// Adds step to every float of the node's block; false when there is none.
bool AddToAxis(const CVQVar& values, float step) {
    // The block is read as floats below, so any other kind is turned away before it is opened and
    // its values stay untouched.
    if ((values.GetKind() & VQ_KIND_MASK) != VQ_FLOAT) return false;
    void* block = nullptr;
    const int32_t count = values.Call(VQ_FLOAT, &block, 0, VQT_EDIT_BLOCK);
    if (!block || count <= 0) {
        // A block that came back with no elements still has to be released before the failure is
        // reported.
        if (block) values.Release(block, VQT_EDIT_BLOCK);
        return false;
    }
    auto* v = static_cast<float*>(block);
    for (int32_t i = 0; i < count; ++i) v[i] += step;
    values.Release(block, VQT_EDIT_BLOCK);
    return true;
}

}  // namespace

// The signed step is ShiftVal times direction, so 0.1 with -1 moves the axis by -0.1f. The first
// refusal or failure ends the loop: data already shifted stay shifted, later ones are not reached.
int32_t CVQPostAcquisition::ShiftData(int32_t direction, CVQStatus* ctx) {
    for (const int32_t id : TargetData(ctx)) {
        const float step = static_cast<float>(Params(ctx)["ShiftVal"].Get(0.0)) * static_cast<float>(direction);
        const CVQVar data = calibration::Data(ctx, id);
        // Skipped before the log opens, so a non-spectral data is neither announced nor given a
        // History entry.
        if (strcasecmp(data["Matrix"]["Axis"][1]["Type"].GetString().c_str(), "Spectr") != 0) continue;
        int32_t announced = id;
        CVQOperationLog log(&announced, "Treatment", "ShiftData", "Start", 1, ctx);
        if (log.IsRefused()) return E_FAIL;
        CVQNamedValues offset;
        offset.Double("Offset", step);
        CVQDataBackup backup(id, 1, "ShiftData", offset.List(), ctx);
        // The assignment hands the failure to the backup scope before its destructor runs, and
        // returns the same code.
        if (!AddToAxis(data["Matrix"]["Axis"][1]["Values"], step)) return backup.m_hResult = E_FAIL;
    }
    return 0;
}

// Searches the parent's axes when the active data has one, the same choice ShiftImage makes for
// its target, so the index fits that matrix.
int32_t CVQPostAcquisition::FindAxisByType(const char* name, CVQStatus* ctx) {
    CVQVar data = calibration::Data(ctx, calibration::ActiveData(ctx));
    const int32_t parent = data["Parent"];
    if (parent != 0) data = calibration::Data(ctx, parent);
    int32_t highest = -1;
    Root()->GetMatrixSize(&data, &highest, nullptr, nullptr, nullptr, nullptr);
    if (highest < 0) return -1;
    // The bound is inclusive because highest is the last axis index, not a count.
    for (int32_t i = 0; i <= highest; ++i)
        if (strcasecmp(data["Matrix"]["Axis"][i]["Type"].GetString().c_str(), name) == 0) return i;
    return -1;
}

int32_t CVQPostAcquisition::ShiftImage(const char* axisName, int32_t direction, CVQStatus* ctx) {
    const float delta = static_cast<float>(Params(ctx)["ImageShift"].Get(0.0)) * static_cast<float>(direction);
    const CVQVar shown = calibration::Data(ctx, calibration::ActiveData(ctx));
    const int32_t parent = shown["Parent"];
    const CVQVar target = parent != 0 ? calibration::Data(ctx, parent) : shown;
    const int32_t k = FindAxisByType(axisName, ctx);
    if (k < 0) return -1;
    // Log and backup name the shown data, although the axis that moves may be its parent's.
    int32_t announced = shown.GetID();
    CVQOperationLog log(&announced, "Treatment", "ImagePosition", "Start", 1, ctx);
    if (log.IsRefused()) return E_FAIL;
    CVQNamedValues offset;
    offset.Double("Offset", delta);
    CVQDataBackup backup(shown.GetID(), 1, "ImagePosition", offset.List(), ctx);
    if (!AddToAxis(target["Matrix"]["Axis"][k]["Values"], delta)) return backup.m_hResult = E_FAIL;
    const CVQVar total = target["PostAcquisitionShift"][axisName];
    // Summed in float like the axis itself: two steps of -1 from an unset total give -2.
    total = static_cast<double>(static_cast<float>(total.Get(0.0)) + delta);
    // Taken after the axis edit, so it matches the matrix as shifted.
    target["Stamp"]["Model"]["DirtyParent"] = target["Matrix"].GetStamp();
    target["Temp"]["Stamp"]["Peaks"].Remove(1);
    return 0;
}
