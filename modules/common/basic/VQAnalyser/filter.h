#pragma once
// Filters over the spectra of one data object and over one spectrum.

#include <cstdint>

#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"

// Filter codes, the same in the "Filter" service, the panel and the
// per-spectrum filter.
enum VQFilterType : int32_t {
    VQF_POLYNOMIAL = 0,
    VQF_MEDIAN = 1,
    VQF_FFT = 2,
    VQF_DENOISE = 3,
    VQF_DERIVATIVE1 = 4,
    VQF_DERIVATIVE2 = 5,
    VQF_DESPIKE = 6,
    VQF_SVD = 7,
};

// Filters one spectrum in place, each acquisition piece (data's
// "Matrix"/"Axis"/1/"Pieces") by itself. Returns 0.
int32_t FilterSpectrum(const CVQVar* data, CVQStatus* ctx, float* values, const float* x, int32_t n,
                       int32_t type, int32_t size, int32_t degree, double factor);

// Filters every spectrum of "Datas"/<dataID>. Flag bit 0: a logged, backed-up
// and stoppable user operation; other non-zero flags: a preview replacing the
// previous preview backup; 0: no log, no backup. 0 or E_FAIL (for the SVD
// filter the mapping module's answer).
int32_t RunFilter(int32_t dataID, int32_t type, int32_t size, int32_t degree, double factor,
                  int32_t flag, CVQStatus* ctx);
