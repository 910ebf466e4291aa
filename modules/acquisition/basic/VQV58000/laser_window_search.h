#pragma once
// The search for the nearest spectrograph centre whose detector zone clears
// the laser window: the first of base + k pixel steps (k = 1, 2, ..., up or
// down) whose zone lies wholly above hi (or below lo). The zone moves with
// its centre almost one for one, so k is estimated from the requested range
// and corrected in single steps: the proposal of plain stepping in a few
// spectral-axis fills. Header-only kernel, also compiled by its benchmark.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

struct VQZoneRange {
    double low = 0.0, high = 0.0;
};

struct VQSafeSearch {
    double proposal = 0.0;
    int32_t fills = 0;
    bool found = false;
};

struct VQSafeSearchRequest {
    double request = 0.0;   // the wavelength asked for
    double base = 0.0;      // where the steps start: max(request, hi) up, min(request, lo) down
    double step = 0.0;      // one pixel's width at the request (> 0)
    bool upwards = true;
    double lo = 0.0, hi = 0.0;
    VQZoneRange requested;  // the zone at the request
    int32_t bound = 100000; // fills at most
};

using VQZoneFill = std::function<VQZoneRange(double centre)>;

inline bool VQZoneClears(const VQSafeSearchRequest& r, const VQZoneRange& zone) {
    return r.upwards ? zone.low > r.hi : zone.high < r.lo;
}

inline VQSafeSearch VQSearchSafeCentre(const VQSafeSearchRequest& r, const VQZoneFill& fill) {
    VQSafeSearch out;
    const double sign = r.upwards ? 1.0 : -1.0;
    auto clears = [&](int32_t k) {
        ++out.fills;
        return VQZoneClears(r, fill(r.base + sign * k * r.step));
    };
    const double needed = r.upwards ? r.hi + (r.request - r.requested.low) - r.base
                                    : r.base - (r.lo - (r.requested.high - r.request));
    // A zone that is no number has no safe centre, and steps beyond the
    // integers are beyond any search: no proposal, nothing stepped.
    const double estimate = std::floor(needed / r.step) + 1.0;
    if (!(estimate <= static_cast<double>(INT32_MAX) - 1.0 - std::max(r.bound, 0))) return out;
    int32_t k = std::max<int32_t>(1, static_cast<int32_t>(std::max(estimate, 1.0)));
    if (clears(k)) {
        while (k > 1 && out.fills < r.bound && clears(k - 1)) --k;
    } else {
        do {
            ++k;
        } while (out.fills < r.bound && !clears(k));
        if (out.fills >= r.bound) return out;
    }
    out.proposal = r.base + sign * k * r.step;
    out.found = true;
    return out;
}

// Plain stepping from k = 1, the reference the search must agree with.
inline VQSafeSearch VQStepSafeCentre(const VQSafeSearchRequest& r, const VQZoneFill& fill) {
    VQSafeSearch out;
    const double sign = r.upwards ? 1.0 : -1.0;
    for (int32_t k = 1; out.fills < r.bound; ++k) {
        ++out.fills;
        if (VQZoneClears(r, fill(r.base + sign * k * r.step))) {
            out.proposal = r.base + sign * k * r.step;
            out.found = true;
            return out;
        }
    }
    return out;
}
