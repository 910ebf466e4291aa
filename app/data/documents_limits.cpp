// Matrix size and the limits of a data's axes, with their cache in the data.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "app/data/documents.h"
#include "app/data/matrix_lines.h"
#include "app/data/tree_values.h"

namespace {

// Axis 0 holds the values and counts towards this bound, so GetMatrixSize looks at axes 1 to 15 at
// most.
constexpr int32_t kMaxAxes = 16;
// Stored as both ends of the cached range to retire entries 6 to 9. A missing entry is read as one
// less, -12346, so it doesn't pass for this marker either.
constexpr double kStaleRange = -12345;

// Running lowest and highest of a set of values; the first value sets both.
struct Extent {
    // While this is false, lowest and highest are both 0. ScanLimits reads them without testing
    // the flag in places, so an empty set counts there as the limits 0 to 0.
    bool any = false;
    double lowest = 0, highest = 0;
    void add(double v) {
        if (!any) {
            lowest = highest = v;
            any = true;
            return;
        }
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
};

// Data path minus "Datas"/<id>: the current-data root it lies in.
CVQVar rootOf(const CVQVar& data) {
    // Works on a copy, so the caller's path keeps its length. A path of five keys gives its first
    // three; one of fewer than two keys gives the empty path.
    CVQVar root = data;
    root.m_nCount = std::max(0, data.m_nCount - 2);
    return root;
}

int32_t idOf(const CVQVar& data) {
    return data.m_nCount > 0 ? data.m_aKeys[data.m_nCount - 1] : 0;
}

// The first and last coordinate, as the axis's tables present them.
bool readEnds(const CVQVar& axis, double& first, double& last) {
    // The order of the axis is kept: coordinates running from 4000 down to 400 give first = 4000
    // and last = 400, so a caller using them as lowest and highest gets a negative span.
    const auto coordinates = ReadCoordinates(axis);
    if (!coordinates || coordinates->empty()) return false;
    first = coordinates->front();
    last = coordinates->back();
    return true;
}

// Index of the last value that isn't zero, or -1 for a line of zeros: 0, 3, 0, 0 gives 1.
// ScanLimits uses it to leave trailing zeros out of the limits.
int32_t lastNonZero(const float* line, int32_t points) {
    for (int32_t i = points - 1; i >= 0; --i) {
        if (line[i] != 0) return i;
    }
    return -1;
}

}  // namespace

// Returns the highest axis whose length isn't 1. Lengths 100, 20, 5 give 3, with productFrom2 =
// 100 and productFrom3 = 5; lengths 100, 20, 1 give 2. Each output pointer may be null.
int32_t CVQDocuments::GetMatrixSize(const CVQVar& data, int32_t* highestAxis, int32_t* lengths,
                                    int32_t lengthsSize, int32_t* valueType,
                                    int32_t* productFrom2, int32_t* productFrom3) {
    const CVQVar axes = data["Matrix"]["Axis"];
    const int32_t count = std::min(axes.GetSize(), kMaxAxes);
    int32_t highest = 0;
    int64_t from2 = 1, from3 = 1;  // saturated: a damaged matrix may claim more than fits
    constexpr int64_t kSaturated = std::numeric_limits<int32_t>::max();
    for (int32_t i = 1; i < count; ++i) {
        const int32_t n = BlockSize(axes[i]["Values"]);
        // The first empty axis ends the matrix, even if later ones have a length. Elements of
        // lengths from here on aren't written, so the caller has to preset them.
        if (n == 0) break;
        if (lengths && i - 1 < lengthsSize) lengths[i - 1] = n;
        // Both factors fit 32 bits, so the 64-bit product can't overflow before it is cut back to
        // the largest int32_t.
        if (i >= 2) from2 = std::min(from2 * n, kSaturated);
        if (i >= 3) from3 = std::min(from3 * n, kSaturated);
        if (n != 1) highest = i;
    }
    if (valueType) *valueType = axes[0]["Values"].GetKind();
    if (productFrom2) *productFrom2 = static_cast<int32_t>(from2);
    if (productFrom3) *productFrom3 = static_cast<int32_t>(from3);
    if (highestAxis) *highestAxis = highest;
    return highest;
}

// Moves the limits outwards only, and leaves them alone if the context links no models to this
// data. GetLimits calls it after the scan or cache lookup, so the widened limits never enter the
// cache.
void CVQDocuments::WidenByModelLimits(const CVQVar& data, double& lowest, double& highest,
                                      int32_t flags, const VQDataContext& context) {
    if (context.data["Links"][idOf(data)]["Models"].GetSize() == 0) return;
    const int32_t entry = (flags & VQL_NO_ZERO) ? 1 : 0;
    double zLow = ReadDouble(data["LimMinz"][entry]);
    double zHigh = ReadDouble(data["LimMaxz"][entry]);
    // Entry 2 takes precedence over the entry chosen for VQL_NO_ZERO, separately for each end.
    if (flags & VQL_HIGH_OUTSIDE) zHigh = ReadDouble(data["LimMaxz"][2]);
    if (flags & VQL_LOW_OUTSIDE) zLow = ReadDouble(data["LimMinz"][2]);
    lowest = std::min(lowest, zLow);
    highest = std::max(highest, zHigh);
}

// Takes the limits from the first source that applies: the fit norm, the displayed range, the ends
// of the axis, then the cache or a scan. Fit norm limits return at once; the others still pass
// through the end, half-step and zero-span steps at the bottom.
HRESULT CVQDocuments::GetLimits(const CVQVar& data, int32_t a, double* outLowest,
                                double* outHighest, double* outSpan, int32_t flags,
                                const VQDataContext* context, double rangeStart, double rangeEnd,
                                void* drawer) {
    auto write = [&](const AxisLimits& l) {
        if (outLowest) *outLowest = l.lowest;
        if (outHighest) *outHighest = l.highest;
        if (outSpan) *outSpan = l.span;
    };
    AxisLimits l;
    // Fills the outputs with the defaults first, so they hold defined values when a later step
    // returns a failure.
    write(l);
    // These flags select among the values of axis 0. Clearing them for coordinates also keeps
    // ScanLimits from replacing a coordinate limit with an empty extent.
    if (a != 0) flags &= ~(VQL_LOW_OUTSIDE | VQL_HIGH_OUTSIDE | VQL_NO_ZERO);
    const CVQVar axis = data["Matrix"]["Axis"][a];
    const CVQVar graph = axis["Temp"]["Graph"];
    const CVQVar norma = data["Base"]["FitNorma"];
    VQDataContext fallback;
    if (!context) {
        fallback.data = rootOf(data);
        context = &fallback;
    }
    const int32_t outside = VQL_LOW_OUTSIDE | VQL_HIGH_OUTSIDE;

    if ((flags & VQL_FIT_NORMA) && norma.Exists()) {
        l.lowest = ReadDouble(norma[0]);
        l.highest = ReadDouble(norma[1]);
        if (l.highest < l.lowest) std::swap(l.lowest, l.highest);
        l.span = l.highest != l.lowest ? l.highest - l.lowest : 1;
        write(l);
        return S_OK;
    }

    bool scanned = true;  // steps 7 and the post-processing below apply
    if ((flags & VQL_DISPLAY) && graph.Exists()) {
        l.lowest = ReadDouble(graph[0]);
        l.highest = ReadDouble(graph[1]);
        if (l.highest < l.lowest) std::swap(l.lowest, l.highest);
        scanned = false;
    } else if ((flags & VQL_ENDS) && a != 0) {
        if (!readEnds(axis, l.lowest, l.highest)) return E_FAIL;
        scanned = false;
    }

    if (scanned) {
        // Ordered before both lookup and scan, so 700 to 400 finds the cache entry written for 400
        // to 700.
        if (rangeEnd < rangeStart) std::swap(rangeStart, rangeEnd);
        const CVQVar cache = axis["Stamp"]["Limits"];
        const CVQVar values = axis["Values"];
        bool useCache = false;
        {
            // Waited for: the cache is held only while a few of its entries are
            // read or written, and the fits of a map on every core ask for the
            // limits of each spectrum (a failed try had each of them rescan
            // the whole map).
            std::lock_guard<std::recursive_mutex> cacheHold(limitsCacheMutex_);
            useCache = !(a == 0 && ((flags & VQL_ENDS) || host_->OnIdleGuiThread()));
            // The cache must be strictly newer than the values; an equal stamp leads to a new
            // scan.
            useCache = useCache && cache.Exists() && cache.GetStamp() > values.GetStamp();
            // A scan of a spectral image stores no non-zero limits, so a fresh stamp alone doesn't
            // prove that entries 2 and 3 are there.
            if (useCache && (flags & VQL_NO_ZERO)) useCache = cache[3].Exists();
            if (useCache && (flags & outside)) {
                useCache = ReadDouble(cache[4], kStaleRange - 1) == rangeStart &&
                           ReadDouble(cache[5], kStaleRange - 1) == rangeEnd;
            }
            if (useCache) {
                const bool noZero = flags & VQL_NO_ZERO;
                // Entries 0 and 1 hold the limits of all values, 2 and 3 of the non-zero ones, 6
                // and 7 of those outside the range, 8 and 9 of the non-zero ones outside it.
                // VQL_LOW_OUTSIDE with VQL_NO_ZERO thus reads 8 for the lowest and 3 for the
                // highest.
                const int32_t low =
                    (flags & VQL_LOW_OUTSIDE) ? (noZero ? 8 : 6) : (noZero ? 2 : 0);
                const int32_t high =
                    (flags & VQL_HIGH_OUTSIDE) ? (noZero ? 9 : 7) : (noZero ? 3 : 1);
                l.lowest = ReadDouble(cache[low]);
                l.highest = ReadDouble(cache[high]);
            }
        }
        // The lock is released by now, so a long scan doesn't hold up other threads that need the
        // cache.
        if (!useCache) {
            const HRESULT hr = ScanLimits(data, a, flags, rangeStart, rangeEnd, drawer, l);
            if (FAILED(hr)) return hr;
        }
        if (a == 0 && (flags & VQL_DISPLAY))
            WidenByModelLimits(data, l.lowest, l.highest, flags, *context);
        // Can happen when one limit comes from an empty extent. With values 5 to 9 all inside the
        // range, VQL_HIGH_OUTSIDE gives highest = 0 and lowest = 5; both become 0 here, and the
        // zero-span step below turns them into 0 to 1.
        if (l.highest < l.lowest) {
            if (l.highest != 1) {
                l.lowest = l.highest;
            } else {
                l.highest = l.lowest;
            }
        }
    }

    // Replaces the limits found above, whichever of the remaining sources gave them.
    if ((flags & VQL_ENDS_LAST) && a != 0 && !readEnds(axis, l.lowest, l.highest)) return E_FAIL;
    if ((flags & VQL_HALF_STEP) && a != 0) {
        const auto coordinates = ReadCoordinates(axis);
        if (coordinates && coordinates->size() > 1) {
            const float* c = coordinates->data();
            const auto n = static_cast<int32_t>(coordinates->size());
            // Each end moves out by half of its neighbouring step, so that uneven axes work too.
            // Coordinates 10, 20, 40 turn 10 to 40 into 5 to 50. For 40, 20, 10 the steps are -20
            // and -10, and the last step belongs to the lowest coordinate: again 5 to 50.
            const double s0 = double(c[1]) - c[0];
            const double sN = double(c[n - 1]) - c[n - 2];
            if (s0 > 0) {
                l.lowest -= s0 / 2;
                l.highest += sN / 2;
            } else {
                l.lowest += sN / 2;
                l.highest -= s0 / 2;
            }
        }
    }
    l.span = l.highest - l.lowest;
    // Gives equal limits a span of 1: 5 to 5 becomes 4 to 5, and 0 to 0 becomes 0 to 1.
    // VQL_KEEP_ZERO_SPAN is for callers that want to see the zero span.
    if (l.highest == l.lowest && !(flags & VQL_KEEP_ZERO_SPAN)) {
        l.span = 1;
        if (l.highest != 0) {
            l.lowest = l.highest - 1;
        } else {
            l.highest = l.lowest + 1;
        }
    }
    write(l);
    return S_OK;
}

// Scans an axis for its limits and writes the cache (step 6).
HRESULT CVQDocuments::ScanLimits(const CVQVar& data, int32_t a, int32_t flags, double rangeStart,
                                 double rangeEnd, void* drawer, AxisLimits& l) {
    const CVQVar axes = data["Matrix"]["Axis"];
    const CVQVar axis = axes[a];
    const CVQVar cache = axis["Stamp"]["Limits"];
    const int32_t outside = VQL_LOW_OUTSIDE | VQL_HIGH_OUTSIDE;
    bool spectralImage = false;
    Extent nonZero, range, rangeNonZero;
    if (a != 0) {
        MatrixLines coordinates(axis, VQT_GET_BLOCK, 0, true);
        if (!coordinates.opened()) return E_FAIL;
        // Every coordinate is compared, so the axis may run in either direction. Without a line to
        // read, the limits stay as the caller passed them.
        if (const float* c = coordinates.line(0)) {
            Extent all;
            for (int32_t i = 0; i < coordinates.points(); ++i) all.add(c[i]);
            if (all.any) {
                l.lowest = all.lowest;
                l.highest = all.highest;
            }
        }
    } else {
        const auto coords = ReadCoordinates(axes[1]);
        const int32_t axisPoints = BlockSize(axes[1]["Values"]);
        // With no length on axis 1, the whole value block is treated as a single line.
        const int32_t points = axisPoints > 0 ? axisPoints : BlockSize(axis["Values"]);
        // Read without paging a paged-out block in: line by line.
        MatrixLines values(axis, VQT_GET_BLOCK_PAGED, points, true);
        if (!values.opened()) return E_FAIL;
        l.highest = 255;
        l.span = 255;
        if (values.isFloats()) {
            spectralImage = !(flags & (outside | VQL_NO_ZERO)) &&
                            static_cast<int32_t>(data["Type"]) == NameKey("SpIm");
            const int32_t lines = FilledLines(data, values.count(), points);
            const int32_t maxRow = data["Temp"]["MaxRow"];
            std::vector<float> bounds;
            // The first half holds the lowest value at each point over the visited lines, the
            // second half the highest.
            if (spectralImage) bounds.assign(size_t(points) * 2, 0.f);
            Extent found;
            bool stoppedByDrawer = false;
            bool firstOfWalk = true;
            for (int32_t line = 0; line < lines; ++line) {
                if (drawer) {
                    if (host_->DrawerOutOfDate(drawer)) {
                        stoppedByDrawer = true;
                        break;
                    }
                    host_->DrawerProgress(drawer,
                                          static_cast<int32_t>(int64_t(line) * 100 / lines));
                }
                bool absent = false;
                const float* v = values.line(line, &absent);
                if (!v) break;
                // Spectral images visit only the lines their mask keeps.
                if (absent && spectralImage) continue;
                const bool first = std::exchange(firstOfWalk, false);
                const int32_t last = lastNonZero(v, points);
                if (last >= 0) {
                    // Trailing zeros don't count, zeros between values do: 3, 5, 0, 0 gives 3 to
                    // 5, while 3, 0, 5, 0 gives 0 to 5.
                    for (int32_t i = 0; i <= last; ++i) {
                        found.add(v[i]);
                        if (spectralImage) continue;
                        if (v[i] != 0) nonZero.add(v[i]);
                        // The ends of the range count as inside: for 400 to 700, a point at 400 is
                        // left out and one at 399 is taken. Points without a coordinate count as
                        // inside as well.
                        const bool isOutside =
                            coords && i < static_cast<int32_t>(coords->size()) &&
                            ((*coords)[i] < rangeStart || (*coords)[i] > rangeEnd);
                        if ((flags & outside) && isOutside) {
                            range.add(v[i]);
                            if (v[i] != 0) rangeNonZero.add(v[i]);
                        }
                    }
                    if (spectralImage) {
                        for (int32_t i = 0; i < points; ++i) {
                            float& low = bounds[i];
                            float& high = bounds[size_t(points) + i];
                            if (first) {
                                low = high = v[i];
                            } else {
                                low = std::min(low, v[i]);
                                high = std::max(high, v[i]);
                            }
                        }
                    }
                }
                // Tested after the line has been used, so line maxRow itself still counts.
                if (maxRow > 0 && line >= maxRow) break;  // -1, like 0, means no limit
            }
            if (found.any) {
                l.lowest = found.lowest;
                l.highest = found.highest;
            } else if (!spectralImage) {
                l.lowest = l.highest = 0;
            }
            // The limits cover only the lines read so far. Leaving here keeps them out of the
            // cache, where a later call would take them for complete.
            if (stoppedByDrawer) return S_OK;
            if (spectralImage) {
                BlockAccess envelope(axis["Stamp"]["Bounds"], VQT_NEW_BLOCK, VQ_FLOAT, points * 2);
                if (!envelope.isFloats()) return E_FAIL;
                std::copy(bounds.begin(), bounds.end(), envelope.floats());
            }
        }
        const int32_t kind = axis["Values"].GetKind() & VQ_KIND_MASK;
        if (kind == VQ_GRAY || kind == VQ_RGB || kind == VQ_PIXEL) {
            l.lowest = 0;
            l.highest = 255;
            l.span = 255;
            // Pixels run from 0 to 255 whichever values the flags choose.
            for (Extent* e : {&nonZero, &range, &rangeNonZero}) *e = Extent{true, 0, 255};
        }
    }
    // Kept before the flags replace anything, so that entries 0 and 1 describe all values whatever
    // this call asked for.
    const AxisLimits scanned = l;
    if (a == 0 && !spectralImage && (flags & VQL_NO_ZERO)) {
        l.lowest = nonZero.lowest;
        l.highest = nonZero.highest;
    }
    if (flags & outside) {
        const bool noZero = flags & VQL_NO_ZERO;
        // Each flag replaces its own end only; the other keeps the limit of all, or all non-zero,
        // values.
        if (flags & VQL_LOW_OUTSIDE) l.lowest = noZero ? rangeNonZero.lowest : range.lowest;
        if (flags & VQL_HIGH_OUTSIDE) l.highest = noZero ? rangeNonZero.highest : range.highest;
    }

    // Another thread reading or writing the cache: this scan's result stands
    // without being cached, rather than a reader seeing half a cache.
    std::unique_lock<std::recursive_mutex> cacheHold(limitsCacheMutex_, std::try_to_lock);
    if (!cacheHold.owns_lock()) return S_OK;
    // Entry 0 is written twice so the cache's stamp is renewed even when unchanged.
    cache[0] = scanned.lowest + 1;
    cache[0] = scanned.lowest;
    cache[1] = scanned.highest;
    if (a == 0 && spectralImage) {
        if (cache.GetSize() > 2) cache[2].Remove(-1);
    } else if (a == 0) {
        cache[2] = nonZero.lowest;
        cache[3] = nonZero.highest;
    }
    if (flags & outside) {
        // Stored in the order GetLimits established, as its lookup compares both ends exactly.
        cache[4] = rangeStart;
        cache[5] = rangeEnd;
        cache[6] = range.lowest;
        cache[7] = range.highest;
        cache[8] = rangeNonZero.lowest;
        cache[9] = rangeNonZero.highest;
    } else if (a == 0 && cache[4].Exists()) {
        // Writing entry 0 has renewed the stamp for the whole cache. Without this, entries 6 to 9
        // from an earlier scan would look current although this scan didn't compute them.
        cache[4] = kStaleRange;
        cache[5] = kStaleRange;
    }
    return S_OK;
}
