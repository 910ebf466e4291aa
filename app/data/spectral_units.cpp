#include "app/data/spectral_units.h"

#include <cstring>
#include <vector>

#include "sdk/name_key.h"
#include "sdk/vq_tree.h"

namespace {

constexpr double kEvNm = 1240.0;
constexpr double kWavenumberNm = 10000000.0;
constexpr double kShortestShiftNm = 50.0;
constexpr double kShortestNm = 0.01;

template <typename Check, typename Apply>
bool step(std::vector<double>& values, Check check, Apply apply) {
    for (double v : values) {
        if (!check(v)) return false;
    }
    for (double& v : values) v = apply(v);
    return true;
}

bool convert(std::vector<double>& v, int32_t from, int32_t to, double laser) {
    const double laserWavenumber = kWavenumberNm / laser;
    const bool toShift = to == VQU_SHIFT;
    if (from == VQU_EV &&
        !step(
            v, [&](double x) { return x != 0 && (!toShift || kEvNm / x >= kShortestShiftNm); },
            [](double x) { return kEvNm / x; })) {
        return false;
    }
    if (from == VQU_ABS &&
        !step(
            v,
            [&](double x) { return x != 0 && (!toShift || kWavenumberNm / x >= kShortestShiftNm); },
            [](double x) { return kWavenumberNm / x; })) {
        return false;
    }
    if (toShift && !step(
                       v, [](double x) { return x >= kShortestShiftNm; },
                       [&](double x) { return laserWavenumber - kWavenumberNm / x; })) {
        return false;
    }
    if (from == VQU_SHIFT && !step(
                                 v, [&](double x) { return laserWavenumber - x != 0; },
                                 [&](double x) { return kWavenumberNm / (laserWavenumber - x); })) {
        return false;
    }
    if (to == VQU_EV || to == VQU_ABS) {
        const double k = to == VQU_EV ? kEvNm : kWavenumberNm;
        if (!step(
                v, [](double x) { return x >= kShortestNm; }, [&](double x) { return k / x; })) {
            return false;
        }
    }
    return true;
}

}  // namespace

int32_t SpectralUnitOfKey(int32_t key) {
    if (key == static_cast<int32_t>(GetHash("1/cm"))) return VQU_SHIFT;
    if (key == static_cast<int32_t>(GetHash("eV"))) return VQU_EV;
    if (key == static_cast<int32_t>(GetHash("1/cm abs"))) return VQU_ABS;
    return VQU_NM;
}

int32_t SpectralUnitOfText(const char* text) {
    return text ? SpectralUnitOfKey(static_cast<int32_t>(GetHash(text))) : VQU_NM;
}

HRESULT ConvertSpectralValues(const void* source, void* destination, uint32_t count, int32_t kind,
                              int32_t from, int32_t to, double laser) {
    if (!source || !destination || (kind != VQ_DOUBLE && kind != VQ_FLOAT)) return E_INVALIDARG;
    const size_t size = kind == VQ_DOUBLE ? sizeof(double) : sizeof(float);
    if (from == to) {
        if (source != destination) std::memmove(destination, source, size * count);
        return S_OK;
    }
    if (laser == 0) return E_FAIL;
    std::vector<double> scratch(count);
    for (uint32_t i = 0; i < count; ++i) {
        scratch[i] = kind == VQ_DOUBLE ? static_cast<const double*>(source)[i]
                                       : static_cast<const float*>(source)[i];
    }
    if (!convert(scratch, from, to, laser)) return E_FAIL;
    for (uint32_t i = 0; i < count; ++i) {
        if (kind == VQ_DOUBLE) {
            static_cast<double*>(destination)[i] = scratch[i];
        } else {
            static_cast<float*>(destination)[i] = static_cast<float>(scratch[i]);
        }
    }
    return S_OK;
}
