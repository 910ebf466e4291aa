/*
 * Turns image rows into numbered, measured and painted particles, working on plain arrays that the
 * caller owns. Data moves one way: ThresholdRow sets mask bytes, ApplyMorphology reshapes them,
 * LabelParticles turns the mask into 32-bit labels, and MeasureParticles reads labels and image
 * together to build the feature table. FeatureStatistics then works from that table and
 * FillOverlayPicture from the labels. Nothing is kept between calls, so the order rests with the
 * caller. Window sums, run scanning and edge marking rely on mask bytes being exactly 0 or 1, and
 * the later stages on the edge mark being a label's sign bit.
 */
#include "particle_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <numbers>

namespace grainseek {

namespace {

// A reference colour split into channels, with its weighted brightness y in whole numbers:
// 0x0000FF gives r = 255 and y = 7650 / 100 = 76.
struct ColourTest {
    bool on = false;
    int32_t r = 0, g = 0, b = 0, y = 0;
};

ColourTest MakeColourTest(bool on, int32_t colour) {
    ColourTest t;
    t.on = on;
    t.r = colour & 0xFF;
    t.g = (colour >> 8) & 0xFF;
    t.b = (colour >> 16) & 0xFF;
    t.y = (30 * t.r + 59 * t.g + 11 * t.b) / 100;
    return t;
}

// Squared distance of the pixel, scaled to the reference's brightness, from the reference.
double ColourDistance(const ColourTest& t, const float* pixel, double v) {
    // Scaling by t.y / v compares channel proportions instead of brightness, so a dark and a
    // bright pixel of the same proportions get the same distance. v must not be 0. A black
    // reference has y = 0, which scales every pixel to black and gives distance 0.
    const double r = pixel[2] * t.y / v, g = pixel[1] * t.y / v, b = pixel[0] * t.y / v;
    return (t.r - r) * (t.r - r) + (t.g - g) * (t.g - g) + (t.b - b) * (t.b - b);
}

}  // namespace

void ThresholdRow(const float* row, int32_t width, int32_t components, uint8_t* maskRow,
                  const ThresholdSettings& s) {
    // Without a test bit the row's mask stays as it was; nothing is cleared.
    if ((s.thrMode & 0xF) == 0) return;
    // Percentages become image values here: minimum 0, span 200, low 75 and high 25 give the
    // levels 150 and 50.
    const double lowLevel = s.minimum + s.span * s.low / 100.0;
    const double highLevel = s.minimum + s.span * s.high / 100.0;
    const double partReach = s.minimum + s.span * s.partThr / 100.0;
    const double backReach = s.minimum + s.span * s.backThr / 100.0;
    // Squared once here because ColourDistance returns a squared distance, which spares a root per
    // pixel.
    const double partDistance = partReach * partReach, backDistance = backReach * backReach;
    // With both level bits set a value normally has to lie between the levels, say 50 <= v <= 150
    // for a high level of 50 and a low level of 150. This flag selects v > 150 or v < 50 instead.
    // It needs thrMode to be exactly 3, so a colour bit switches it off.
    const bool outside = (s.segmMode & 1) && s.thrMode == 3;
    const bool atMostLow = s.thrMode & kThrAtMostLow, atLeastHigh = s.thrMode & kThrAtLeastHigh;
    const bool colour = components == 3 && (s.thrMode & (kThrParticleColour | kThrBackgroundColour));
    const ColourTest part = MakeColourTest(s.thrMode & kThrParticleColour, s.partColour);
    const ColourTest back = MakeColourTest(s.thrMode & kThrBackgroundColour, s.backColour);
    if (components == 1 && !outside) {
        // The plain level test, written so that the compiler can vectorise it.
        const double most = atMostLow ? lowLevel : std::numeric_limits<double>::infinity();
        // A level test that is off gets an infinite limit, so both comparisons can run for every
        // pixel without a branch.
        const double least = atLeastHigh ? highLevel : -std::numeric_limits<double>::infinity();
        for (int32_t x = 0; x < width; ++x) {
            const double v = row[x];
            // OR keeps marks already in the row, so several calls on one row add up.
            maskRow[x] |= static_cast<uint8_t>((v <= most) & (v >= least));
        }
        return;
    }
    for (int32_t x = 0; x < width; ++x) {
        const float* pixel = row + static_cast<int64_t>(x) * components;
        const double v = components == 3
                             ? (30.0 * pixel[2] + 59.0 * pixel[1] + 11.0 * pixel[0]) / 100.0
                             : pixel[0];
        const bool level = outside ? (v > lowLevel || v < highLevel)
                                   : ((!atMostLow || v <= lowLevel) && (!atLeastHigh || v >= highLevel));
        if (!level) continue;
        // ColourDistance divides by v, so a pixel of brightness 0 is decided by its level alone.
        if (colour && v != 0) {
            // A pixel must be near the particle colour and away from the background colour; a
            // distance exactly at either limit passes.
            if (part.on && ColourDistance(part, pixel, v) > partDistance) continue;
            if (back.on && ColourDistance(back, pixel, v) < backDistance) continue;
        }
        maskRow[x] = 1;
    }
}

namespace {

// Window sums of the mask as it was (values 0 or 1): the horizontal sums of
// every row, then per output row the sum of 2r + 1 of them. Erosion,
// dilation and majority differ only in the test of the sum. `Sum` holds the
// window's pixel count: bytes up to 15 x 15 (what the compiler vectorises
// best), 32 bits beyond.
template <typename Sum>
void WindowPass(int32_t mode, int32_t r, uint8_t* mask, int32_t width, int32_t height) {
    // A 15 x 15 window sums to at most 225 and fits a byte, while 17 x 17 = 289 would wrap;
    // MorphologyPass therefore changes to 32 bits at r = 8.
    const Sum side = static_cast<Sum>(2 * r + 1);
    // The majority test is strict: a 3 x 3 window has full = 9 and half = 4, so at least 5 pixels
    // must be set.
    const Sum full = static_cast<Sum>(side * side), half = static_cast<Sum>(full / 2);
    const size_t w = static_cast<size_t>(width);
    std::vector<Sum> rowSums(w * static_cast<size_t>(height), 0);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = mask + y * w;
        Sum* out = rowSums.data() + y * w;
        // Adds whole shifted rows, one offset at a time, which keeps the inner loop a plain
        // addition. The r columns at either end stay 0 and are not read later.
        for (int32_t d = -r; d <= r; ++d)
            for (int32_t x = r; x < width - r; ++x) out[x] = static_cast<Sum>(out[x] + in[x + d]);
    }
    // Holds only the rows that have a complete window, so output row y is stored at y - r.
    std::vector<uint8_t> result(w * static_cast<size_t>(height - 2 * r));
    std::vector<Sum> sums(w);
    for (int32_t y = r; y < height - r; ++y) {
        std::fill(sums.begin(), sums.end(), Sum{0});
        for (int32_t d = -r; d <= r; ++d) {
            const Sum* in = rowSums.data() + (y + d) * w;
            for (int32_t x = r; x < width - r; ++x) sums[x] = static_cast<Sum>(sums[x] + in[x]);
        }
        uint8_t* out = result.data() + (y - r) * w;
        const uint8_t* in = mask + y * w;
        // Erosion needs every pixel of the window set, dilation just one.
        if (mode < 0)
            for (int32_t x = r; x < width - r; ++x) out[x] = (in[x] != 0) & (sums[x] == full);
        else if (mode > 0)
            for (int32_t x = r; x < width - r; ++x) out[x] = (in[x] != 0) | (sums[x] != 0);
        else
            for (int32_t x = r; x < width - r; ++x) out[x] = sums[x] > half;
    }
    // Copies only the inner columns: the outer r columns of the result are still 0 and would wipe
    // the border band of the mask.
    for (int32_t y = r; y < height - r; ++y)
        std::memcpy(mask + y * w + r, result.data() + (y - r) * w + r, w - 2 * r);
}

}  // namespace

void MorphologyPass(int32_t mode, int32_t r, uint8_t* mask, int32_t width, int32_t height) {
    // The window's side in 64 bits: a size from the settings may be far beyond the image.
    const int64_t twice = 2 * static_cast<int64_t>(r);
    // At least one complete window must fit, 3 x 3 pixels for r = 1. Without this test w - 2 * r
    // in WindowPass could wrap, as it is unsigned.
    if (r <= 0 || width <= twice || height <= twice) return;
    if (r <= 7)
        WindowPass<uint8_t>(mode, r, mask, width, height);
    else
        WindowPass<uint32_t>(mode, r, mask, width, height);
}

bool ApplyMorphology(int32_t type, uint8_t* mask, int32_t r, int32_t width, int32_t height) {
    const int64_t twice = 2 * static_cast<int64_t>(r);
    // One pixel stricter than MorphologyPass: r = 1 needs an image of at least 4 x 4 here.
    if (r <= 0 || twice > int64_t{width} - 2 || twice > int64_t{height} - 2) return false;
    switch (type) {
        case kErode:
            MorphologyPass(-1, r, mask, width, height);
            break;
        case kDilate:
            MorphologyPass(1, r, mask, width, height);
            break;
        case kOpen:
            // Eroding first removes parts the window does not fit into, and the dilation then
            // grows back what survived. The reverse order would be a closing.
            MorphologyPass(-1, r, mask, width, height);
            MorphologyPass(1, r, mask, width, height);
            break;
        case kClose:
            // Dilating first bridges narrow gaps, and the erosion then takes the outline back.
            MorphologyPass(1, r, mask, width, height);
            MorphologyPass(-1, r, mask, width, height);
            break;
        case kMajority:
            MorphologyPass(0, r, mask, width, height);
            break;
        // An unknown type leaves the mask alone yet still returns true; false is kept for a window
        // that does not fit.
        default:
            break;
    }
    return true;
}

namespace {

// Label sets; a union keeps the smaller label as the root, so a set's root is
// the label of its first pixel in scan order.
class LabelSets {
public:
    explicit LabelSets(int32_t initial) {
        m_Parent.reserve(static_cast<size_t>(std::max(initial, 2)));
        // Entry 0 is its own root and belongs to no particle. Real labels start at 1, which lets
        // LabelRuns use 0 for "no label yet".
        m_Parent.push_back(0);
    }
    int32_t Add() {
        const int32_t label = static_cast<int32_t>(m_Parent.size());
        m_Parent.push_back(label);
        return label;
    }
    int32_t Find(int32_t l) {
        while (m_Parent[l] != l) {
            // Points each visited label at its grandparent, so later searches take shorter paths.
            m_Parent[l] = m_Parent[m_Parent[l]];
            l = m_Parent[l];
        }
        return l;
    }
    void Join(int32_t a, int32_t b) {
        a = Find(a);
        b = Find(b);
        if (a < b)
            m_Parent[b] = a;
        else if (b < a)
            m_Parent[a] = b;
    }
    int32_t Count() const { return static_cast<int32_t>(m_Parent.size()) - 1; }
    // Consecutive numbers of the sets in the order of their roots.
    std::vector<int32_t> Numbers() {
        std::vector<int32_t> numbers(m_Parent.size(), 0);
        int32_t next = 0;
        // A root is the smallest label of its set, so its number is already there when a later
        // member asks for it. With labels 1, 2, 3 and 3 joined to 1, the result is 0, 1, 2, 1.
        for (size_t l = 1; l < m_Parent.size(); ++l) {
            const int32_t root = Find(static_cast<int32_t>(l));
            numbers[l] = root == static_cast<int32_t>(l) ? ++next : numbers[root];
        }
        return numbers;
    }

private:
    std::vector<int32_t> m_Parent;
};

// A row's stretch of pixels [a, b) of one kind, with its provisional label.
struct Run {
    int32_t y, a, b, label;
};

// The first x from `x` on whose mask value is not `value` (0 or 1): memchr
// looks through long stretches many bytes at a time.
int32_t SkipWhile(const uint8_t* m, int32_t x, int32_t width, uint8_t value) {
    // Searches for the one other value, so a mask byte of 2 would be passed over as background. A
    // stretch that reaches the row's end returns `width`.
    const void* found = std::memchr(m + x, value ? 0 : 1, static_cast<size_t>(width - x));
    return found ? static_cast<int32_t>(static_cast<const uint8_t*>(found) - m) : width;
}

// One scan of 4-connected runs: stretches of non-zero pixels (or, for the
// background, of zero pixels) get provisional labels; a run takes the label
// of the first run above that it touches and joins the others.
template <bool Particles>
void LabelRuns(const uint8_t* mask, int32_t width, int32_t height, LabelSets& sets,
               std::vector<Run>& runs) {
    runs.clear();
    runs.reserve(static_cast<size_t>(height) * 8);
    size_t above = 0, aboveEnd = 0;  // the runs of the row above
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* m = mask + static_cast<size_t>(y) * width;
        const size_t rowStart = runs.size();
        // Runs in a row go from left to right, so a run above that ends before this one starts
        // cannot touch a later one either, and j never has to go back.
        size_t j = above;
        int32_t x = 0;
        while (x < width) {
            x = SkipWhile(m, x, width, Particles ? 0 : 1);
            if (x == width) break;
            const int32_t a = x;
            x = SkipWhile(m, x, width, Particles ? 1 : 0);
            while (j < aboveEnd && runs[j].b <= a) ++j;
            int32_t label = 0;
            // k looks ahead while j stays put, since a wide run above may also touch the next run
            // of this row. Sharing only a corner does not count: [2, 5) above [5, 8) was skipped
            // because its b = 5 is not past a = 5.
            for (size_t k = j; k < aboveEnd && runs[k].a < x; ++k) {
                if (label == 0)
                    label = runs[k].label;
                else if (runs[k].label != label)
                    sets.Join(label, runs[k].label);
            }
            runs.push_back({y, a, x, label ? label : sets.Add()});
        }
        // A row without runs leaves an empty range here, so the row below it starts with fresh
        // labels.
        above = rowStart;
        aboveEnd = runs.size();
    }
}

bool TouchesBorder(const Run& r, int32_t width, int32_t height) {
    // b is exclusive, so a run that includes the last column has b == width.
    return r.y == 0 || r.y == height - 1 || r.a == 0 || r.b == width;
}

// Background regions that do not reach the border become particle pixels.
void FillHoles(uint8_t* mask, int32_t width, int32_t height, int32_t initialLabels) {
    // The background is joined through pixel sides only, so a region that meets the outside merely
    // at a corner still counts as a hole and is filled.
    std::vector<Run> runs;
    LabelSets sets(initialLabels);
    LabelRuns<false>(mask, width, height, sets, runs);
    std::vector<uint8_t> outside(static_cast<size_t>(sets.Count()) + 1, 0);
    // All runs are checked before any is filled, because a region may reach the border only in a
    // later run.
    for (const Run& r : runs)
        if (TouchesBorder(r, width, height)) outside[sets.Find(r.label)] = 1;
    for (const Run& r : runs)
        if (!outside[sets.Find(r.label)])
            std::fill(mask + static_cast<size_t>(r.y) * width + r.a,
                      mask + static_cast<size_t>(r.y) * width + r.b, uint8_t{1});
}

// Writes every run's number into the label mask (0 elsewhere). With
// `edges`, also the edge marks, for masks whose background is exactly the
// mask's zero pixels (no particle removed).
void WriteRuns(const std::vector<Run>& runs, const std::vector<int32_t>& numbers,
               const uint8_t* mask, int32_t width, int32_t height, bool edges, int32_t* labels) {
    // Row after row, each pixel written once: zeros up to the run, then the run.
    size_t written = 0;
    // Relies on the order LabelRuns produces, by row and then by x; `written` would otherwise pass
    // over pixels or clear finished ones.
    for (const Run& r : runs) {
        int32_t* l = labels + static_cast<size_t>(r.y) * width;
        const size_t start = static_cast<size_t>(r.y) * width + r.a;
        std::fill(labels + written, labels + start, 0);
        written = start + (r.b - r.a);
        const uint32_t v = static_cast<uint32_t>(numbers[r.label]);
        const bool borderRow = r.y == 0 || r.y == height - 1;
        // Number 0 is a removed particle and is written as background. A run in the first or last
        // row is edge throughout, and leaving here also keeps the rows above and below within the
        // mask.
        if (v == 0 || !edges || borderRow) {
            const uint32_t word = v != 0 && edges ? v | kEdgeBit : v;
            std::fill(l + r.a, l + r.b, static_cast<int32_t>(word));
            continue;
        }
        // Inside the run an edge pixel has background above or below; its ends are edges.
        const uint8_t* up = mask + static_cast<size_t>(r.y - 1) * width;
        const uint8_t* down = mask + static_cast<size_t>(r.y + 1) * width;
        // The bit expression needs mask values of 0 or 1: up = 1 and down = 0 give (1 & 0) ^ 1 =
        // 1, which lands in bit 31, while 1 and 1 give 0.
        for (int32_t x = r.a; x < r.b; ++x)
            l[x] = static_cast<int32_t>(v | (static_cast<uint32_t>((up[x] & down[x]) ^ 1) << 31));
        l[r.a] = static_cast<int32_t>(v | kEdgeBit);
        l[r.b - 1] = static_cast<int32_t>(v | kEdgeBit);
    }
    // Clears everything after the last run, which is the whole label mask when there are no runs.
    std::fill(labels + written, labels + static_cast<size_t>(width) * height, 0);
}

// Finds edges from the labels themselves. After a removal the binary mask still shows the removed
// particles as 1, so WriteRuns could not tell the new background from it.
void MarkEdges(int32_t* labels, int32_t width, int32_t height) {
    const auto at = [&](int32_t x, int32_t y) -> int32_t& {
        return labels[static_cast<size_t>(y) * width + x];
    };
    // A marked neighbour is still a particle pixel: only 0 is background.
    for (int32_t y = 1; y < height - 1; ++y)
        for (int32_t x = 1; x < width - 1; ++x)
            if (at(x, y) > 0 && (at(x - 1, y) == 0 || at(x + 1, y) == 0))
                at(x, y) = static_cast<int32_t>(static_cast<uint32_t>(at(x, y)) | kEdgeBit);
    for (int32_t y = 1; y < height - 1; ++y)
        for (int32_t x = 1; x < width - 1; ++x)
            if (at(x, y) > 0 && (at(x, y - 1) == 0 || at(x, y + 1) == 0))
                at(x, y) = static_cast<int32_t>(static_cast<uint32_t>(at(x, y)) | kEdgeBit);
    // Particle pixels on the image border are edges whatever their neighbours are.
    const auto mark = [&](int32_t x, int32_t y) {
        if (at(x, y) != 0) at(x, y) = static_cast<int32_t>(static_cast<uint32_t>(at(x, y)) | kEdgeBit);
    };
    for (int32_t y = 1; y < height - 1; ++y) {
        mark(0, y);
        mark(width - 1, y);
    }
    for (int32_t x = 0; x < width; ++x) {
        mark(x, 0);
        if (height > 1) mark(x, height - 1);
    }
}

// Renumbers particles 1 .. count that `keep` accepts consecutively; returns the new count.
template <typename Keep>
int32_t Compact(std::vector<int32_t>& numbers, int32_t count, Keep keep) {
    // Rejected numbers map to 0, as does 0 itself. With count = 3 and number 2 rejected the map is
    // 0, 1, 0, 2.
    std::vector<int32_t> renumber(static_cast<size_t>(count) + 1, 0);
    int32_t next = 0;
    for (int32_t s = 1; s <= count; ++s)
        if (keep(s)) renumber[s] = ++next;
    for (int32_t& n : numbers) n = renumber[n];
    return next;
}

}  // namespace

int32_t LabelParticles(uint8_t* mask, int32_t width, int32_t height, const LabelOptions& options,
                       int32_t* labels) {
    if (width <= 0 || height <= 0) return 0;
    if (options.fillHoles) FillHoles(mask, width, height, options.initialLabels);
    // Labelling starts only now because FillHoles can join particles or enlarge them.
    LabelSets sets(options.initialLabels);
    std::vector<Run> runs;
    LabelRuns<true>(mask, width, height, sets, runs);
    std::vector<int32_t> numbers = sets.Numbers();
    int32_t count = numbers.empty() ? 0 : *std::max_element(numbers.begin(), numbers.end());
    // Taken before the options remove anything: a mask that starts empty returns 1, whereas one
    // whose particles are all removed returns 0.
    const bool empty = count == 0;
    const bool removal = (options.removeBorder || options.minParticle > 1) && count > 0;
    if (!removal) {
        // With nothing removed, the mask's zeros are exactly the background, so edges can be
        // marked in the same pass.
        WriteRuns(runs, numbers, mask, width, height, true, labels);
        return empty ? 1 : count;
    }
    if (options.removeBorder) {
        std::vector<uint8_t> touches(static_cast<size_t>(count) + 1, 0);
        for (const Run& r : runs)
            if (TouchesBorder(r, width, height)) touches[numbers[r.label]] = 1;
        // `numbers` is rewritten along with count, so the size rule below sees only the particles
        // left. Those already removed gather in slot 0, which Compact does not ask about.
        count = Compact(numbers, count, [&](int32_t s) { return !touches[s]; });
    }
    if (options.minParticle > 1 && count > 0) {
        std::vector<int64_t> pixels(static_cast<size_t>(count) + 1, 0);
        for (const Run& r : runs) pixels[numbers[r.label]] += r.b - r.a;
        count = Compact(numbers, count, [&](int32_t s) { return pixels[s] >= options.minParticle; });
    }
    WriteRuns(runs, numbers, mask, width, height, false, labels);
    MarkEdges(labels, width, height);
    return empty ? 1 : count;
}

namespace {

// Running sums of one particle during the scan, in double precision so that
// large particles keep their moments exact.
struct Sums {
    double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, brightness = 0, chain = 0;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
};

// Every unmarked particle pixel within city-block distance e of background,
// or closer than e to the border, becomes an edge pixel.
void WidenEdges(int32_t* labels, int32_t width, int32_t columns, int32_t rows, int32_t e) {
    const size_t w = static_cast<size_t>(width);
    // Larger than any city-block distance inside the area, so it stands for "no background found".
    const int32_t far = columns + rows + 2;
    std::vector<int32_t> distance(w * rows, far);
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < columns; ++x) {
            int32_t& d = distance[y * w + x];
            if (labels[y * w + x] == 0) {
                d = 0;
                continue;
            }
            // The first scan carries distances from the left and from above, the second from the
            // right and from below; after both, d is the shortest city-block distance to
            // background.
            if (x > 0) d = std::min(d, distance[y * w + x - 1] + 1);
            if (y > 0) d = std::min(d, distance[(y - 1) * w + x] + 1);
        }
    for (int32_t y = rows - 1; y >= 0; --y)
        for (int32_t x = columns - 1; x >= 0; --x) {
            int32_t& d = distance[y * w + x];
            if (x + 1 < columns) d = std::min(d, distance[y * w + x + 1] + 1);
            if (y + 1 < rows) d = std::min(d, distance[(y + 1) * w + x] + 1);
        }
    for (int32_t y = 1; y < rows - 1; ++y)
        for (int32_t x = 1; x < columns - 1; ++x) {
            int32_t& v = labels[y * w + x];
            if (v <= 0) continue;
            // The area outside the image is not background in the distance map, so closeness to
            // the border is tested separately. With e = 2 and 10 columns, x = 1 and x = 8 count as
            // near.
            const bool nearBorder = y < e || y + e >= rows || x < e || x + e >= columns;
            if (nearBorder || distance[y * w + x] <= e)
                v = static_cast<int32_t>(static_cast<uint32_t>(v) | kEdgeBit);
        }
}

}  // namespace

int32_t MeasureParticles(int32_t* labels, int32_t width, int32_t columns, int32_t rows,
                         const float* x, const float* y, int32_t count, const ImageRows& image,
                         const MeasureOptions& options, std::vector<float>& table) {
    table.clear();
    const size_t w = static_cast<size_t>(width);
    // Leaves no partial result: labels and table are emptied together, and the 0 is passed on as
    // the particle count.
    const auto abandon = [&]() {
        std::fill(labels, labels + w * static_cast<size_t>(rows), 0);
        table.clear();
        return 0;
    };
    const auto abandoned = [&]() { return options.abandoned && options.abandoned(); };
    if (count <= 0 || columns <= 0 || rows <= 0) return abandon();
    // Mean spacing from the axis ends, positive for either direction: 0.5 to 5.0 over 10 columns
    // gives 4.5 / 9 = 0.5. A single column has no spacing and takes 1.
    const double dx = columns < 2 ? 1.0 : std::fabs(x[columns - 1] - x[0]) / (columns - 1);
    const double dy = rows < 2 ? 1.0 : std::fabs(y[rows - 1] - y[0]) / (rows - 1);
    const double diagonal = std::sqrt(dx * dx + dy * dy);
    std::vector<Sums> sums(static_cast<size_t>(count) + 1);
    const auto edge = [&](int32_t i, int32_t j) {
        return (static_cast<uint32_t>(labels[j * w + i]) & kEdgeBit) != 0;
    };
    for (int32_t j = 0; j < rows; ++j) {
        if (abandoned()) return abandon();
        const float* values = image.Row(j);
        const int32_t* row = labels + j * w;
        const float py = y[j];
        int32_t i = 0;
        while (i < columns) {
            // Background four pixels at a time.
            if (i + 4 <= columns) {
                // Copied into two 64-bit words, as reading the labels through another pointer type
                // would break the aliasing rules.
                uint64_t pair[2];
                std::memcpy(pair, row + i, sizeof pair);
                if ((pair[0] | pair[1]) == 0) {
                    i += 4;
                    continue;
                }
            }
            // Dropping the edge bit lets edge and inner pixels of one particle form a single
            // stretch. Numbers outside 1 to count are ignored, which protects the index into sums.
            const int32_t n = row[i] & kLabelBits;
            if (n < 1 || n > count) {
                ++i;
                continue;
            }
            // A stretch of one particle: its sums in one place.
            int32_t e = i + 1;
            while (e < columns && (row[e] & kLabelBits) == n) ++e;
            Sums& s = sums[n];
            // The stretch's x range from every pixel: an axis may run either way.
            float lowX = x[i], highX = x[i];
            for (int32_t k = i + 1; k < e; ++k) lowX = std::min(lowX, x[k]), highX = std::max(highX, x[k]);
            // n is still 0 at the particle's first stretch, so the limits start from real
            // coordinates and not from the zero defaults. These tests must therefore come before n
            // grows.
            if (s.n == 0 || lowX < s.minX) s.minX = lowX;
            if (s.n == 0 || highX > s.maxX) s.maxX = highX;
            if (s.n == 0 || py < s.minY) s.minY = py;
            if (s.n == 0 || py > s.maxY) s.maxY = py;
            const double stretch = e - i;
            // y is constant along the stretch, so its sums need one multiplication instead of one
            // addition per pixel.
            s.n += stretch;
            s.sy += py * stretch;
            s.syy += static_cast<double>(py) * py * stretch;
            double sx = 0, sxx = 0, brightness = 0;
            if (image.components == 3) {
                for (int32_t k = i; k < e; ++k) {
                    const float* p = values + static_cast<int64_t>(k) * 3;
                    brightness += (59.0 * p[1] + 30.0 * p[0] + 11.0 * p[2]) / 100.0;
                }
            } else {
                for (int32_t k = i; k < e; ++k) brightness += values[k];
            }
            for (int32_t k = i; k < e; ++k) {
                const double px = x[k];
                sx += px;
                sxx += px * px;
                if (row[k] >= 0) continue;
                // Steps to the edge pixels already scanned, whichever particle they belong to.
                if (k > 0 && edge(k - 1, j)) s.chain += dx;
                // Looking only left and upwards counts each link between two edge pixels once. A
                // lone 2 x 2 particle with unit spacing gets 2 steps along x, 2 along y and 2
                // diagonals: 4 + 2.83 = 6.83.
                if (j > 0) {
                    if (k > 0 && edge(k - 1, j - 1)) s.chain += diagonal;
                    if (edge(k, j - 1)) s.chain += dy;
                    if (k + 1 < columns && edge(k + 1, j - 1)) s.chain += diagonal;
                }
            }
            s.sx += sx;
            s.sxx += sxx;
            s.sxy += sx * py;
            s.brightness += brightness;
            i = e;
        }
    }
    std::vector<int32_t> renumber(static_cast<size_t>(count) + 1, 0);
    int32_t kept = 0;
    for (int32_t n = 1; n <= count; ++n) {
        if (abandoned()) return abandon();
        const Sums& s = sums[n];
        // Also catches numbers without pixels, such as the 1 returned for an empty mask, before
        // the divisions by n.
        if (s.n < 4) continue;
        float record[kFeatureCount] = {};
        const double cx = s.sx / s.n, cy = s.sy / s.n;
        record[0] = static_cast<float>(cx);
        record[1] = static_cast<float>(cy);
        const double area = s.n * dx * dy;
        const double diameter = std::sqrt(area * 4.0 / std::numbers::pi);
        double perimeter = s.chain + 2.0 * diagonal;
        // No shape has a shorter outline than the circle of its area, so that is the lower limit;
        // it also keeps record[8] at 1 or below.
        if (perimeter < std::numbers::pi * diameter) perimeter = std::numbers::pi * diameter;
        const double vx = s.sxx / s.n - cx * cx, vy = s.syy / s.n - cy * cy;
        const double cxy = s.sxy / s.n - cx * cy;
        // The axes are those of the ellipse with the same second moments, four standard deviations
        // long. For vx = 4, vy = 1 and cxy = 0, d is 1.5, major is sqrt(40 + 24) = 8 and minor is
        // sqrt(40 - 24) = 4.
        const double d = std::sqrt((vx - vy) * (vx - vy) / 4.0 + cxy * cxy);
        const double major = std::sqrt(std::max(0.0, 8.0 * (vx + vy) + 16.0 * d));
        // For a particle one pixel thick the two terms nearly cancel, and rounding could leave a
        // negative value under the root.
        const double minor = std::sqrt(std::max(0.0, 8.0 * (vx + vy) - 16.0 * d));
        record[2] = static_cast<float>(area);
        record[3] = static_cast<float>(diameter);
        record[4] = static_cast<float>(perimeter);
        record[5] = static_cast<float>(major);
        record[6] = static_cast<float>(minor);
        record[7] = static_cast<float>(major > 1 ? minor / major : minor);
        record[8] = static_cast<float>(std::numbers::pi * diameter / perimeter);
        record[9] = static_cast<float>(s.brightness / s.n);
        record[10] = s.minX;
        record[11] = s.minY;
        record[12] = s.maxX;
        record[13] = s.maxY;
        // Stored before kept grows, so the record holds its zero-based row in the table while the
        // label becomes that row plus 1.
        record[14] = static_cast<float>(kept);
        renumber[n] = ++kept;
        table.insert(table.end(), record, record + kFeatureCount);
    }
    if (kept == 0) return abandon();
    // Numbers stay as they are unless a particle was dropped.
    const bool dropped = kept != count;
    const bool widen = options.widthEdge > 0 && !options.plainEdges;
    // Maps an old label to its new one, or to 0 if its particle was dropped or its number is out
    // of range.
    const auto renumbered = [&](int32_t v, bool keepEdge) {
        const int32_t n = v & kLabelBits;
        if (n == 0 || n > count || renumber[n] == 0) return 0;
        const uint32_t edgeBit = keepEdge ? static_cast<uint32_t>(v) & kEdgeBit : 0;
        return static_cast<int32_t>(edgeBit | static_cast<uint32_t>(renumber[n]));
    };
    const size_t pixels = w * static_cast<size_t>(rows);
    if (dropped && widen) {
        // Dropped particles become background before the edges widen.
        for (size_t i = 0; i < pixels; ++i)
            if (labels[i] != 0 && renumbered(labels[i], true) == 0) labels[i] = 0;
    }
    // Existing edge pixels lie at distance 1, hence the + 1: widthEdge = 1 marks distances 1 and
    // 2. Widening has to follow the measuring loop, because the perimeter is summed over marked
    // pixels and would grow with them.
    if (widen) WidenEdges(labels, width, columns, rows, options.widthEdge + 1);
    if (dropped) {
        for (int32_t j = 0; j < rows; ++j) {
            if (abandoned()) return abandon();
            int32_t* row = labels + j * w;
            // Runs over the full width, not just the measured columns, so no old number remains at
            // the end of a row.
            for (int32_t i = 0; i < width; ++i)
                if (row[i] != 0) row[i] = renumbered(row[i], true);
        }
    }
    return kept;
}

void FeatureStatistics(const float* table, int32_t count, double means[kFeatureCount],
                       double disps[kFeatureCount]) {
    for (int32_t j = 0; j < kFeatureCount; ++j) {
        means[j] = 0;
        disps[j] = 0;
        if (count <= 0) continue;
        double sum = 0, squares = 0;
        for (int32_t k = 0; k < count; ++k) {
            const double v = table[static_cast<size_t>(k) * kFeatureCount + j];
            sum += v;
            squares += v * v;
        }
        means[j] = sum / count;
        // Mean of squares minus square of the mean: values 1 and 3 give 5 - 4 = 1. Rounding can
        // push equal values slightly below 0, hence the limit.
        disps[j] = std::sqrt(std::max(0.0, squares / count - means[j] * means[j]));
    }
}

uint32_t PremultiplyColor(int32_t colour, int32_t alpha) {
    const uint32_t a = static_cast<uint32_t>(std::clamp(alpha, 0, 255));
    const uint32_t red = colour & 0xFF, green = (colour >> 8) & 0xFF, blue = (colour >> 16) & 0xFF;
    // Red moves from the low byte to bits 16-23. Each scaled channel is at most a, so the sums
    // never carry into the next byte: 0xFF7F00 with alpha 128 becomes 0x80003F80.
    return (a << 24) + ((a * red / 255) << 16) + ((a * green / 255) << 8) + a * blue / 255;
}

int32_t NumberColour(int32_t n) {
    static constexpr int32_t kTable[11] = {0x0000FF, 0x00FF00, 0xFF0000, 0x670067,
                                           0x00BFFF, 0xCC9900, 0x009965, 0xCB65FF,
                                           0xFF0080, 0xFF8080, 0x80A080};
    // The second modulo brings negative numbers into range: -1 picks entry 10, and 11 picks entry
    // 0.
    return kTable[((n % 11) + 11) % 11];
}

void FillOverlayPicture(const int32_t* labels, int32_t maskStride, int32_t width, int32_t height,
                        const OverlayColours& c, uint32_t* picture, int32_t pictureStride) {
    const int32_t mode = c.colorMode;
    const uint32_t area = PremultiplyColor(c.area, c.alpha);
    const uint32_t edge = PremultiplyColor(c.edge, c.alpha);
    const uint32_t back = PremultiplyColor(c.back, c.alpha);
    uint32_t byNumber[11];
    // Prepared once per picture, so painting by number is only a table lookup.
    for (int32_t k = 0; k < 11; ++k) byNumber[k] = PremultiplyColor(NumberColour(k), c.alpha);
    // Own colours need the mode bit, a list and a positive count; they then take precedence over
    // colouring by number.
    const bool ownColours = (mode & kAnalysisColours) && c.particleColours && c.particleColourCount > 0;
    for (int32_t y = 0; y < height; ++y) {
        const int32_t* m = labels + static_cast<int64_t>(y) * maskStride;
        uint32_t* out = picture + static_cast<int64_t>(y) * pictureStride;
        for (int32_t x = 0; x < width; ++x) {
            const int32_t v = m[x];
            if (v == 0) {
                // Without this bit the picture keeps whatever the caller had in it at background
                // pixels.
                if (mode & kBackgroundShown) out[x] = back;
                continue;
            }
            // The edge bit makes a label negative. Edges are painted even when areas are hidden;
            // with kNoEdgeColour set they are treated like inner pixels.
            if (v < 0 && !(mode & kNoEdgeColour)) {
                out[x] = edge;
                continue;
            }
            if (mode & kAreasHidden) continue;
            const int32_t n = v & kLabelBits;
            if (ownColours) {
                // A particle beyond the end of the list leaves its pixels unpainted.
                if (n >= 1 && n <= c.particleColourCount) {
                    const int32_t own = c.particleColours[n - 1];
                    // An entry of 0 means no colour of its own and falls back to the first
                    // particle's entry.
                    out[x] = PremultiplyColor(own != 0 ? own : c.particleColours[0], c.alpha);
                }
            } else {
                out[x] = (mode & kColourByNumber) ? byNumber[n % 11] : area;
            }
        }
    }
}

}  // namespace grainseek
