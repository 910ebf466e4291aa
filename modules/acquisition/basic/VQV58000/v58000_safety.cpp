// Detector protection against the laser line: whether a spectrograph
// position keeps the laser line off the detector in use, and the nearest
// safe position when asked. A multichannel detector is judged by the whole
// range its zone covers, a single-channel one by the wavelength itself at the
// start and at the end of the move.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "laser_window_search.h"
#include "sdk/vq_instrument_codes.h"
#include "v58000.h"

namespace {

constexpr double kTolerance = 0.005;
// A multichannel search that has not cleared the window in this many pixel
// steps stops with the request as its proposal (unsafe).
constexpr int32_t kSearchBound = 100000;

struct Range {
    double low, high, step;
};

Range AxisRange(IVQRoot* root, std::vector<float>& axis, double* geometry) {
    const auto n = static_cast<int32_t>(axis.size());
    root->ComputeSpectralAxis(axis.data(), n, nullptr, nullptr, nullptr, 0, geometry);
    const double first = axis.front();
    const double last = axis.back();
    return {std::min(first, last), std::max(first, last), n > 1 ? std::fabs(axis[1] - axis[0]) : 0.0};
}

}  // namespace

// The pixels of the zone the main program hands out, 0 when its ends are no
// pixel range (not numbers, the last before the first, wider than any
// detector); such a zone is named once until it changes.
int32_t CVQV58000::ZonePixels(const double* geometry, CVQStatus* ctx) {
    const double first = geometry[VQG_FIRST_PIXEL];
    const double last = geometry[VQG_LAST_PIXEL];
    const double count = last - first + 1.0;
    if (std::isfinite(count) && count >= 1.0 && count <= VQG_MOST_PIXELS) {
        reportedZone.clear();
        return static_cast<int32_t>(count);
    }
    char text[300];
    std::snprintf(text, sizeof text,
                  "The detector zone from pixel %g to %g is no pixel range: every spectrograph "
                  "position is taken as unsafe for the detector. Please check the detector zone.",
                  first, last);
    if (reportedZone != text) {
        reportedZone = text;
        Root()->ReportError("V58000", 1, text, 0, 0, ctx, 2);
    }
    return 0;
}

int32_t CVQV58000::CheckLaserSafety(double* proposal, CVQStatus* ctx, double x) {
    if (proposal) *proposal = x;
    const bool multichannel = static_cast<int32_t>(SelectedDevice("Detector", ctx)["Zonesd"][0]) > 1;
    const double laser = Value("Laser", ctx);
    const CVQVar par = Par(ctx);
    if (!multichannel) {
        const double limit = par["PMTSecurityLimit"];
        const double lo = laser - limit;
        const double hi = laser + limit;
        const double c = Value("Spectro", ctx);
        if ((x > hi - kTolerance && c > hi - kTolerance) || (x < lo + kTolerance && c < lo + kTolerance))
            return 0;
        if (proposal) {
            if (laser <= x && x < hi - kTolerance) *proposal = hi;
            if (x < laser && x > lo + kTolerance) *proposal = lo;
        }
        return -1;
    }
    double geometry[VQG_SIZE] = {};
    Root()->ComputeSpectralAxis(nullptr, 0, nullptr, nullptr, geometry, VQG_SIZE, nullptr);
    const int32_t n = ZonePixels(geometry, ctx);
    if (n < 1) return -1;  // no range to judge: unsafe, the request kept
    std::vector<float> axis(static_cast<size_t>(n));
    const Range current = AxisRange(Root(), axis, geometry);
    geometry[VQG_CENTRAL_WAVELENGTH] = x;
    const Range requested = AxisRange(Root(), axis, geometry);
    const double limit = par["CCDSecurityLimit"];
    const double lo = laser - limit;
    const double hi = laser + limit;
    if (std::max(current.high, requested.high) < lo || std::min(current.low, requested.low) > hi)
        return 0;
    if (!proposal) return -1;
    const double s = requested.step;
    if (s <= 0.0) return -1;  // the zone cannot be stepped: unsafe, the request kept
    const bool upwards = x + 0.1 >= laser;
    if (upwards ? hi < requested.low : lo > requested.high) return -1;
    VQSafeSearchRequest request;
    request.request = x;
    request.base = upwards ? std::max(x, hi) : std::min(x, lo);
    request.step = s;
    request.upwards = upwards;
    request.lo = lo;
    request.hi = hi;
    request.requested = {requested.low, requested.high};
    request.bound = kSearchBound;
    const VQSafeSearch found = VQSearchSafeCentre(request, [&](double centre) {
        geometry[VQG_CENTRAL_WAVELENGTH] = centre;
        const Range r = AxisRange(Root(), axis, geometry);
        return VQZoneRange{r.low, r.high};
    });
    lastSearchFills = found.fills;
    if (found.found) *proposal = found.proposal;
    return -1;
}
