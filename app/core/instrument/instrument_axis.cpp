// The wavelength of each detector pixel from the spectrograph geometry: the
// grating equation for the central wavelength gives the grating angle; each
// pixel's distance from the centre pixel on a tilted detector gives its
// diffraction angle.

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "app/core/instrument/instrument_setup.h"
#include "platform/os/win_constants.h"
#include "sdk/vq_instrument_codes.h"

namespace {

constexpr double kPi = 3.141592653589793;

// Truncation toward zero that a damaged vector cannot push out of range.
int32_t TruncateToInt(double value) {
    if (!(value == value)) return 0;
    if (value >= 2147483647.0) return 2147483647;
    if (value <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int32_t>(value);
}

double Radians(double degrees) {
    return degrees * kPi / 180.0;
}

struct PixelOptics {
    double alpha = 0.0;  // grating angle
    double delta = 0.0;  // half deviation
    double gamma = 0.0;  // detector tilt
    double sinBeta0 = 0.0;
    double grooves = 0.0;
    double focal = 0.0;
    double pixelSize = 0.0;
    double centre = 0.0;
    int32_t orientation = 0;
    int32_t width = 0;

    double Wavelength(int32_t pixel) const {
        const double mirrored = static_cast<double>(width) - 1.0 - static_cast<double>(pixel);
        const double offset = (orientation & 1) ? mirrored - centre : centre - mirrored;
        const double distance = offset * pixelSize * 0.001;
        const double theta =
            std::atan((focal * std::sin(gamma) + distance) / (focal * std::cos(gamma)));
        return (sinBeta0 + std::sin(alpha + delta + gamma - theta)) * 10000000.0 / grooves / 10.0;
    }
};

void ComputeTwoPoints(const PixelOptics& optics, int32_t first, int32_t last, float* values) {
    values[0] = static_cast<float>(optics.Wavelength(first));
    values[1] = static_cast<float>(optics.Wavelength(last));
    if (values[1] < values[0]) std::swap(values[0], values[1]);
}

void ComputeBinned(const PixelOptics& optics, int32_t first, int32_t last, float* values,
                   int32_t count) {
    const int64_t pixels = static_cast<int64_t>(last) - first + 1;
    int64_t binWidth = pixels / count;
    if (binWidth == 0 || binWidth == 1) binWidth = 1;
    const int64_t bins = std::min<int64_t>(count, pixels);
    std::vector<float> sums(static_cast<size_t>(bins), 0.0f);
    std::vector<int32_t> tallies(static_cast<size_t>(bins), 0);
    // Pixels past the last full bin fall out; they need not be visited.
    const int64_t end = std::min<int64_t>(last, first + bins * binWidth - 1);
    for (int64_t i = first; i <= end; ++i) {
        const int64_t bin = (i - first) / binWidth;
        sums[static_cast<size_t>(bin)] +=
            static_cast<float>(optics.Wavelength(static_cast<int32_t>(i)));
        ++tallies[static_cast<size_t>(bin)];
    }
    for (int32_t k = 0; k < count; ++k) {
        const auto j = static_cast<size_t>((bins - 1) * k / (count - 1));
        const int32_t tally = tallies[j] < 2 ? 1 : tallies[j];
        values[k] = sums[j] / static_cast<float>(tally);
    }
    if (optics.orientation & 2) {
        for (int32_t k = 0; k < count / 2; ++k) std::swap(values[k], values[count - 1 - k]);
    }
}

}  // namespace

int32_t CVQInstrumentSetup::ComputeWavelengths(const double* geometry, double centralWavelength,
                                               float* values, int32_t count) {
    if (!values || count < 2 || !geometry) return S_OK;
    PixelOptics optics;
    optics.grooves = geometry[VQG_GROOVES];
    optics.delta = Radians(geometry[VQG_HALF_DEVIATION]);
    const double sinAlpha =
        optics.grooves * 10.0 * (centralWavelength / 10000000.0) / (2.0 * std::cos(optics.delta));
    if (sinAlpha < -1.0 || sinAlpha > 1.0) return E_FAIL;
    optics.alpha = std::asin(sinAlpha);
    optics.sinBeta0 = std::sin(optics.alpha - optics.delta);
    optics.focal = geometry[VQG_FOCAL_LENGTH];
    optics.pixelSize = geometry[VQG_PIXEL_SIZE];
    optics.centre = geometry[VQG_CENTRE_PIXEL];
    optics.gamma = Radians(geometry[VQG_TILT]);
    optics.orientation = TruncateToInt(geometry[VQG_ORIENTATION]);
    optics.width = TruncateToInt(geometry[VQG_DETECTOR_WIDTH]);
    const auto first = TruncateToInt(geometry[VQG_FIRST_PIXEL]);
    const auto last = TruncateToInt(geometry[VQG_LAST_PIXEL]);
    // A caller's vector may hold a zone that ends before it starts: no pixel to place.
    if (last < first || int64_t{last} - first >= VQG_MOST_PIXELS) return E_FAIL;
    if (count == 2)
        ComputeTwoPoints(optics, first, last, values);
    else
        ComputeBinned(optics, first, last, values, count);
    return S_OK;
}
