#pragma once
// What the two PCA engines share: the float lanes of their kernels and the
// pass that leaves the rows deflated by the loadings found.

#include <cstdint>

#include "modules/common/basic/VQMapping/model_engine.h"

// Eight float lanes: plain SSE pairs on the baseline, one AVX register in
// the avx2 clones. Only products and sums lane by lane (no fused
// multiply-add), so every clone gives the same bits.
typedef float Floats8 __attribute__((vector_size(32)));

#if defined(__x86_64__) && defined(__GNUC__)
#define KESTROLA_PCA_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KESTROLA_PCA_CLONES
#endif

// Each row x of the cache deflated by the count loadings (w points each) in
// turn, t = x . p_k then x -= t p_k, with the products and sums NIPALS's
// deflation takes: the same rows as its passes leave, in one pass. Rows are
// marked modified; the cache is flushed.
void PcaDeflateRows(CVQRowCache& cache, int32_t rows, int32_t w, const float* loadings,
                    int32_t count, const CVQModelRun& run, bool stopTest);

// The progress total of count components at perComponent steps each, held
// to the integers a progress shows.
int32_t PcaProgressTotal(int32_t count, int64_t perComponent);
// After component k of count (iterations: those of components 0 .. k
// together), the total re-estimated from the iterations so far; taken only
// when the shown share does not go back.
void PcaReestimateTotal(CVQModelProgress& progress, int32_t count, int32_t k, int64_t iterations);
// Whether count loadings of w points (one at least) fit one float buffer.
bool PcaLoadingsFit(int32_t count, int32_t w);
