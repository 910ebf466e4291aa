#pragma once
// Filters over the spectra of one data object and over one spectrum.

#include <cstdint>
#include <functional>

#include "sdk/vq_data_codes.h"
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

// One run over the rows of a data object: the row routine is called for
// every row, on the worker pool or on the calling thread.
// index is the row's line index in the data.
struct VQRowJob {
    const CVQVar* data = nullptr;  // "Datas"/<id>
    const float* x = nullptr;      // the spectral axis, shared by all rows
    int32_t n = 0;                 // its length
    int32_t (*row)(const VQRowJob& job, float* line, int32_t points, int32_t index,
                   CVQStatus* ctx) = nullptr;
    // Read and write access to the rows without paging them in; the block is
    // unshared first, so a backup copy keeps the values as they were. (The
    // write-only access would hand out the lines of a paged block unread.)
    int32_t access = VQT_EDIT_BLOCK_PAGED;
    // Only the rows the data's "Mask" shows are treated (and counted).
    bool shownOnly = false;
    // The row's index is its logical line (the number the "Mask" counts)
    // rather than its stored row.
    bool lineIndex = false;
    // Run after the backup, before the first row; a failure ends the run.
    std::function<int32_t()> prepare;
    // Run after the rows (also when none ran), unless a row failed.
    std::function<int32_t()> finish;
};

// Announces (flag bit 0), backs up, treats every row and restores a logged
// run that was stopped, failed or ran out of memory. Previews hold the
// area-view lock when asked until the first row is done.
// The History entry of a logged run carries `params` (or none).
int32_t RunRows(int32_t dataID, const char* title, const VQNamedValueList* params, int32_t flag,
                bool areaLockForPreview, VQRowJob& job, CVQStatus* ctx);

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

// The filtering section's command: p1 0 for "Smooth data" (a logged user
// operation), 1 for its parameter widgets (a preview replacing the last one).
int32_t Smooth(void* object, int32_t p1, int32_t p2, CVQStatus* ctx);
