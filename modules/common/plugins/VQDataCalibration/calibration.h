#pragma once
// VQDataCalibration: corrections of data after acquisition. Its frame sits
// at the end of the fitting module's treatment panel; its buttons shift the
// spectral axis by a step, calibrate it on a reference peak fitted by
// `VQBander` (every spectrum moved by its own offset and resampled onto one
// common axis), and shift the position axes of images and maps.

#include <cstdint>
#include <limits>
#include <vector>

#include "sdk/vq_module.h"
#include "sdk/vq_widger.h"

enum : int32_t {
    VQI_SHIFT_BW = 0,
    VQI_SHIFT_FW = 1,
    START_CALIBRATION = 2,
    VQI_SHIFT_MAP_BW = 3,
    VQI_SHIFT_MAP_FW = 4,
};

class CVQPostAcquisition {
public:
    // The first call's set-up, once the module state holds the root and key:
    // the start values and the hooks.
    void InitCalibrationModule(CVQStatus* ctx);
    CVQModuleState& Module() { return m_Module; }
    IVQRoot* Root() const { return m_Module.Root(); }
    int32_t Key() const { return m_Module.Key(); }
    CVQVar Params(const CVQStatus* ctx) const { return m_Module.Params(ctx); }

    int32_t Oper(int32_t p1, int32_t p2, CVQStatus* ctx);
    int32_t BuildCalibrationPanel(IVQWidger* widger, CVQStatus* ctx);

    int32_t CalibrateData(CVQStatus* ctx);
    int32_t ShiftData(int32_t direction, CVQStatus* ctx);
    int32_t ShiftImage(const char* axisName, int32_t direction, CVQStatus* ctx);
    int32_t FindAxisByType(const char* name, CVQStatus* ctx);
    // The data the spectral operations treat: the active data (its parent
    // when derived), or every data of the active area in whole-area mode.
    std::vector<int32_t> TargetData(CVQStatus* ctx) const;

private:
    // One data of CalibrateData; E_FAIL ends the calibration.
    int32_t CalibrateOne(int32_t id, CVQStatus* ctx);
    CVQModuleState m_Module;
};

CVQPostAcquisition& PostAcquisition();

namespace calibration {
// The data of an ID; a number below the data keys names none (as a path
// component it would pick the data at that place of the list).
CVQVar Data(const CVQStatus* ctx, int32_t id);
// The call's current-data override when it is not 0, else "ActData".
int32_t ActiveData(const CVQStatus* ctx);
// An evenly spaced axis of n floats from a0 to a1 (n >= 2), as the
// calibration writes it.
void EvenAxis(float a0, float a1, int32_t n, float* out);
// A spectrum's position when the fit gave none: the spectrum stays where it
// is on the new axis.
inline constexpr float kNotFitted = std::numeric_limits<float>::quiet_NaN();
// Moves every row r of the data's intensities by its own offset
// positions[r] - ref (the last position for rows beyond them) and reads it
// off on the new axis, line by line through the paged matrix access; rows
// up to "Temp"/"MaxRow", or as many as a "LookUp" table names. before is
// the spectral axis the rows were taken on.
// E_FAIL when the intensities cannot be opened for writing.
int32_t ResampleRows(IVQRoot* root, const CVQVar& data, const std::vector<float>& before,
                     const std::vector<float>& axis, const std::vector<float>& positions, float ref,
                     CVQStatus* ctx);
}  // namespace calibration
