// The module's entry, its request table and the overlap adjustment.

#include <cmath>

#include "acq_treatment.h"
#include "sdk/name_key.h"
#include "sdk/vq_command_table.h"
#include "sdk/vq_general_call.h"

CVQManager& Manager() {
    static CVQManager manager;
    return manager;
}

namespace {

int32_t PanelHook(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->BuildTreatmentPanel(reinterpret_cast<IVQWidger*>(widger),
                                                                 ctx);
}

int32_t Correct(CVQParList* params, CVQStatus* ctx) {
    auto* buffer = static_cast<float*>(Pointer(params, "Buff"));
    const int32_t size = Int(params, "Size");
    // No buffer is fine when there is nothing to do: size 0 answers 0, size 5 without a buffer
    // E_INVALIDARG.
    if (!buffer) return size <= 0 ? 0 : E_INVALIDARG;
    return Manager().CorrectDark(buffer, size, Int(params, "Shift"), ctx, Double(params, "Expo"));
}

int32_t Dark(CVQParList*, CVQStatus* ctx) { return Manager().SaveDark(ctx); }

int32_t Adjust(CVQParList* params, CVQStatus*) {
    return AdjustOverlap(Int(params, "Size"), static_cast<float*>(Pointer(params, "To")),
                         static_cast<float*>(Pointer(params, "From")),
                         static_cast<const double*>(Pointer(params, "Overlap")), Int(params, "Start"));
}

int32_t BadPixels(CVQParList* params, CVQStatus* ctx) {
    auto* buffer = static_cast<float*>(Pointer(params, "Buff"));
    const int32_t size = Int(params, "Size");
    if (!buffer) return size <= 0 ? 0 : E_INVALIDARG;
    return Manager().FixBadPixels(buffer, size, Int(params, "Shift"), ctx);
}

const CVQCommandTable& Commands() {
    static const CVQCommandTable table{
        {"Correct", Correct}, {"Dark", Dark}, {"Adjust", Adjust}, {"BadPixels", BadPixels}};
    return table;
}

}  // namespace

void CVQManager::Start(IVQRoot* root, int32_t key, CVQStatus* ctx) {
    m_Module.Start(root, key, ctx);
    VQRegisterHook(root, "RightService", PanelHook, this, 0, VQH_BUILDER, m_Module.KeyAddress(), ctx);
}

// Closes the step between the pieces by moving each half way, with ramps that fade away from the
// overlap. The leading nonzero weights give the overlap's length m; their sizes are not used.
int32_t AdjustOverlap(int32_t n, float* to, float* from, const double* weights, int32_t start) {
    if (n <= 0) return 0;
    if (!to || !from || !weights || start < 0) return E_INVALIDARG;
    int32_t m = 0;
    while (m < n && weights[m] != 0.0) ++m;
    if (m == 0) return 0;
    float sum = 0, extreme = 0;
    for (int32_t i = 0; i < m; ++i) {
        const float d = to[start + i] - from[i];
        sum += d;
        if (std::fabs(extreme) < std::fabs(d)) extreme = d;
    }
    // Half the mean difference, leaving out the largest: differences 2, 2, 8 give 0.5 * (12 - 8) /
    // 2 = 1. A single point has no others to average, so half of its own difference is used.
    const float a = m == 1 ? 0.5f * sum : static_cast<float>(0.5 * (sum - extreme) / (m - 1));
    const int32_t h = m / 2;
    // The ramp equals a at the overlap's middle h: n = 10, m = 4, a = 1 give b = 0.125, so from[0]
    // gains 1.25, from[2] 1 and from[9] 0.125. h is at most n / 2, so the divisor stays positive.
    const float b = a / static_cast<float>(n - h);
    for (int32_t j = 0; j < n; ++j) from[j] += b * static_cast<float>(n - j);
    // In to the ramp rises from zero at c: with start = 20 in the same example, c = 14 and e = 8,
    // so to[22], facing from[2], loses 1.
    const int32_t c = std::max(0, start + m - n);
    const int32_t e = start + h - c;
    // A single overlap point at start 0 leaves no ramp to divide by; from has already been moved
    // then.
    if (e == 0) return 0;
    const float g = a / static_cast<float>(e);
    for (int32_t k = c + 1; k <= start + m - 1; ++k) to[k] -= g * static_cast<float>(k - c);
    return 0;
}

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    if (Manager().Module().IsFirstCall(key, params)) {
        Manager().Start(root, key, ctx);
        return 0;
    }
    return Commands().Run(key, params, ctx);
}
