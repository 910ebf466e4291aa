#pragma once
// VQPMTAcquisition's parts: the sender side of the point-detector request,
// the laser-line protection, the detector path, the scan commands and the
// live monitor.

#include <cstdint>
#include <string>

#include "sdk/vq_module.h"

CVQModuleState& PmtModule();
IVQRoot* PmtRoot();

// One reading of the detector chosen in the "Detector" selector with the
// exposure in seconds; *result receives the request's answer when given.
// A scan passes its DetectorSettings: the exposure and unit written before its
// last reading, with the change stamps of the nodes they went to; while the
// detector and those stamps are the same, the next reading writes them not again.
// It keeps the detector's key as well, with the change stamps of the nodes
// the motor service reads it from: the hardware branch (the selector and the
// detector's table) and the stored positions of the selector and of the
// detector; any change there asks the motor service again.
struct DetectorSettings {
    bool bKept = false;
    int32_t nDetector = 0;
    double dExposure = 0.0;
    int32_t nBranchStamp = 0, nUnitStamp = 0;
    // "Params" as it was before the last reading's checks: while it keeps
    // that stamp, neither the detector's branch nor the unit changed.
    int32_t nParamsStamp = 0;

    bool bKeyKept = false;
    int32_t nKey = 0;
    CVQVar config, hardware, selectorPosition, detectorPosition;
    int32_t nHardwareStamp = 0, nSelectorStamp = 0, nPositionStamp = 0;
};
double ReadPointDetector(CVQStatus* ctx, double exposure, int32_t* result = nullptr,
                         DetectorSettings* settings = nullptr);
// The protected band around the laser line (nm); low and high are left as
// given while the protection is off.
void GetPmtSecurityBand(double& low, double& high, CVQStatus* ctx);
void SwitchDetectorPath(CVQStatus* ctx, bool on);

struct PmtScanRequest {
    double expo = 0.0, from = 0.0, to = 0.0;
    int32_t callBack = 0, module = 0, accum = 0, size = 0, acqMode = 0, acqExtMode = 0;
};
int32_t ScanPmtSpectrum(const PmtScanRequest& request, CVQStatus* ctx);
int32_t AdjustPmtStep(int32_t* size, double* step, double from, double to, CVQStatus* ctx);

// "RTD": the live strip chart of the detector; the marker line's paint hook.
int32_t MonitorPmt(CVQStatus* ctx);
int32_t PaintMaxIntensityLine(void* object, intptr_t dataPath, intptr_t drawer, CVQStatus* ctx);

// The caller's spectral unit ("nm", "1/cm" ...), and conversions to and from nm.
std::string CallerUnit(CVQStatus* ctx);
double ToNm(double value, const std::string& unit);
double FromNm(double value, const std::string& unit);
