#pragma once
// Intensity corrections of one spectrum (normalisation, threshold removal,
// shift, subtraction of a corrector spectrum, despike), the run over a data
// object and the panel command behind the "Correction" section.

#include <cstdint>
#include <vector>

#include "sdk/vq_status.h"

// Correction modes; also the first parameter of the panel command.
enum VQCorrectionMode : int32_t {
    VQI_CORRECTOR_NORMA = 0,  // 0 ... 4 with "NormaMode": sum, area, maximum, unit, variate
    VQC_AREA = 1,
    VQC_MAXIMUM = 2,
    VQC_UNIT = 3,
    VQC_VARIATE = 4,
    VQI_CORRECTOR_THR = 5,
    VQI_CORRECTOR_ZERO = 6,
    VQI_CORRECTOR_CORR = 9,
    VQI_CORRECTOR_ADD_SP = 10,
    VQI_CORRECTOR_DEL_SP = 11,
    VQI_CORRECTOR_THRS = 12,
    VQI_CORRECTOR_CORRS = 13,
    VQI_CORRECTOR_LIM = 14,
    VQI_CORRECTOR_INIT = 15,
    VQC_NOISE_SHIFT = 16,
    VQI_CORRECTOR_DESPIKE = 17,
    VQI_CORRECTOR_DESPIKES = 18,
};

// Bits of "CorrectMode".
enum VQCorrectionFlags : int32_t {
    VQC_LIMITS = 0x1,
    VQC_ABOVE = 0x2,
    VQC_AVERAGE = 0x10,
    VQC_ABSOLUTE_THRESHOLD = 0x40,
    VQC_ABSOLUTE_COEFFICIENT = 0x100,
    VQC_HIDE = 0x200,
};

// One bit per spectrum, set by HideSpectrum under the correction lock.
struct VQHiddenSet {
    std::vector<uint8_t> bits;
};

// Corrects y (n points) in place; statistics over [from, to), the factor or
// offset applied to all n points. c: the corrector on y's abscissa. Always 0.
int32_t CorrectSpectrum(CVQStatus* ctx, float* y, const float* c, int32_t n, const int32_t* row,
                        int32_t mode, int32_t from, int32_t to, double value, int32_t flags,
                        const float* x, VQHiddenSet* hidden, int32_t dataID);

// Noise level around centre (the whole spectrum when centre <= 0).
double EstimateCurvatureNoise(int32_t centre, const float* y, int32_t n, double* minimum,
                              double* deviation);

int32_t HideSpectrum(int32_t index, VQHiddenSet* hidden);

// One correction request on a whole data object.
struct VQCorrectionRequest {
    int32_t dataID = 0;
    int32_t correctorID = 0;
    int32_t mode = 0;
    int32_t flags = 0;
    double from = 0, to = 0;
    double value = 0;
    int32_t logFlags = 0;
    CVQStatus* ctx = nullptr;
};

// 0, or E_FAIL when refused or a needed node is missing.
int32_t RunCorrection(VQCorrectionRequest request);

// The panel command (constant, 0, context).
int32_t Corr(void* object, int32_t constant, int32_t p2, CVQStatus* ctx);
