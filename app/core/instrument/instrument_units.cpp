#include "app/core/instrument/instrument_units.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/os/text.h"
#include "platform/os/win_constants.h"
#include "sdk/name_key.h"

namespace {

constexpr double kNmPerEv = 1240.0;
constexpr double kNmPerInverseCm = 10000000.0;
constexpr double kLowestRamanNm = 50.0;
constexpr double kLowestNm = 0.01;

// One step over all values: check every value, then rewrite every value.
template <typename T, typename Accepts, typename Convert>
bool RunStep(const T* in, T* out, uint32_t count, Accepts accepts, Convert convert) {
    for (uint32_t i = 0; i < count; ++i)
        if (!accepts(static_cast<double>(in[i]))) return false;
    for (uint32_t i = 0; i < count; ++i)
        out[i] = static_cast<T>(convert(static_cast<double>(in[i])));
    return true;
}

template <typename T>
int32_t ConvertArray(const T* source, T* destination, uint32_t count, VQSpectralUnit from,
                     VQSpectralUnit to, double laserNm) {
    const double laserWavenumber = kNmPerInverseCm / laserNm;
    const bool toShift = to == VQU_RAMAN_SHIFT;
    const T* in = source;  // the first step that runs reads the source, later ones the destination
    auto step = [&](auto accepts, auto convert) {
        const bool ok = RunStep(in, destination, count, accepts, convert);
        in = destination;
        return ok;
    };
    auto reciprocal = [](double k) { return [k](double v) { return k / v; }; };
    if (from == VQU_EV &&
        !step([&](double v) { return v != 0.0 && (!toShift || kNmPerEv / v >= kLowestRamanNm); },
              reciprocal(kNmPerEv)))
        return E_FAIL;
    if (from == VQU_WAVENUMBER &&
        !step(
            [&](double v) {
                return v != 0.0 && (!toShift || kNmPerInverseCm / v >= kLowestRamanNm);
            },
            reciprocal(kNmPerInverseCm)))
        return E_FAIL;
    if (from == VQU_RAMAN_SHIFT || toShift) {
        // A shift equal to the laser's own wavenumber has no wavelength.
        auto accepts = [&](double v) {
            return toShift ? v >= kLowestRamanNm : laserWavenumber - v != 0.0;
        };
        auto convert = [&](double v) {
            return toShift ? laserWavenumber - kNmPerInverseCm / v
                           : kNmPerInverseCm / (laserWavenumber - v);
        };
        if (!step(accepts, convert)) return E_FAIL;
    }
    if (to == VQU_EV || to == VQU_WAVENUMBER) {
        const double k = to == VQU_EV ? kNmPerEv : kNmPerInverseCm;
        if (!step([](double v) { return v >= kLowestNm; }, reciprocal(k))) return E_FAIL;
    }
    return S_OK;
}

// All or nothing: the steps run on a copy that replaces the destination only
// when every step succeeded.
template <typename T>
int32_t Convert(const T* source, T* destination, uint32_t count, VQSpectralUnit from,
                VQSpectralUnit to, double laserNm, VQConvertFailure failure) {
    if (failure == VQConvertFailure::KeepEarlierSteps)
        return ConvertArray(source, destination, count, from, to, laserNm);
    std::vector<T> scratch(source, source + count);
    const int32_t result = ConvertArray(scratch.data(), scratch.data(), count, from, to, laserNm);
    if (SUCCEEDED(result)) std::copy(scratch.begin(), scratch.end(), destination);
    return result;
}

}  // namespace

VQSpectralUnit VQSpectralUnitFromText(const char* text) {
    using kestrola::os::equalsNoCase;
    if (!text) return VQU_NM;
    if (equalsNoCase(text, "1/cm")) return VQU_RAMAN_SHIFT;
    if (equalsNoCase(text, "eV")) return VQU_EV;
    if (equalsNoCase(text, "1/cm abs")) return VQU_WAVENUMBER;
    return VQU_NM;
}

VQSpectralUnit VQSpectralUnitFromKey(uint32_t key) {
    if (key == GetHash("1/cm")) return VQU_RAMAN_SHIFT;
    if (key == GetHash("eV")) return VQU_EV;
    if (key == GetHash("1/cm abs")) return VQU_WAVENUMBER;
    return VQU_NM;
}

int32_t VQConvertSpectralValues(const void* source, void* destination, uint32_t count,
                                bool asFloats, VQSpectralUnit from, VQSpectralUnit to,
                                double laserNm, VQConvertFailure failure) {
    if (count > 0 && (!source || !destination)) return E_POINTER;
    if (from == to) {
        if (source != destination && count > 0)
            std::memmove(destination, source, count * (asFloats ? sizeof(float) : sizeof(double)));
        return S_OK;
    }
    if (laserNm == 0.0) return E_FAIL;
    if (asFloats)
        return Convert(static_cast<const float*>(source), static_cast<float*>(destination), count,
                       from, to, laserNm, failure);
    return Convert(static_cast<const double*>(source), static_cast<double*>(destination), count,
                   from, to, laserNm, failure);
}
