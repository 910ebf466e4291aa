#include "particle_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numbers>

namespace grainseek {

namespace {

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
    const double r = pixel[2] * t.y / v, g = pixel[1] * t.y / v, b = pixel[0] * t.y / v;
    return (t.r - r) * (t.r - r) + (t.g - g) * (t.g - g) + (t.b - b) * (t.b - b);
}

}  // namespace

void ThresholdRow(const float* row, int32_t width, int32_t components, uint8_t* maskRow,
                  const ThresholdSettings& s) {
    if ((s.thrMode & 0xF) == 0) return;
    const double lowLevel = s.minimum + s.span * s.low / 100.0;
    const double highLevel = s.minimum + s.span * s.high / 100.0;
    const double partReach = s.minimum + s.span * s.partThr / 100.0;
    const double backReach = s.minimum + s.span * s.backThr / 100.0;
    const double partDistance = partReach * partReach, backDistance = backReach * backReach;
    const bool outside = (s.segmMode & 1) && s.thrMode == 3;
    const bool atMostLow = s.thrMode & kThrAtMostLow, atLeastHigh = s.thrMode & kThrAtLeastHigh;
    const bool colour = components == 3 && (s.thrMode & (kThrParticleColour | kThrBackgroundColour));
    const ColourTest part = MakeColourTest((s.thrMode & kThrParticleColour) && s.hasPartColour,
                                           s.partColour);
    const ColourTest back = MakeColourTest((s.thrMode & kThrBackgroundColour) && s.hasBackColour,
                                           s.backColour);
    for (int32_t x = 0; x < width; ++x) {
        const float* pixel = row + static_cast<int64_t>(x) * components;
        const double v = components == 3
                             ? (30.0 * pixel[2] + 59.0 * pixel[1] + 11.0 * pixel[0]) / 100.0
                             : pixel[0];
        const bool level = outside ? (v > lowLevel || v < highLevel)
                                   : ((!atMostLow || v <= lowLevel) && (!atLeastHigh || v >= highLevel));
        if (!level) continue;
        if (colour && v != 0) {
            if (part.on && ColourDistance(part, pixel, v) > partDistance) continue;
            if (back.on && ColourDistance(back, pixel, v) < backDistance) continue;
        }
        maskRow[x] = 1;
    }
}

void MorphologyPass(int32_t mode, int32_t r, uint8_t* mask, int32_t width, int32_t height) {
    if (r <= 0 || width <= 2 * r || height <= 2 * r) return;
    const int32_t side = 2 * r + 1, full = side * side;
    const size_t w = static_cast<size_t>(width);
    // Horizontal window sums of every row, then a running vertical sum per column:
    // erosion, dilation and majority differ only in the test of the window sum.
    std::vector<uint8_t> rowSums(w * static_cast<size_t>(height), 0);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = mask + y * w;
        uint8_t* out = rowSums.data() + y * w;
        int32_t sum = 0;
        for (int32_t x = 0; x < side; ++x) sum += in[x] != 0;
        out[r] = static_cast<uint8_t>(sum);
        for (int32_t x = r + 1; x < width - r; ++x) {
            sum += (in[x + r] != 0) - (in[x - r - 1] != 0);
            out[x] = static_cast<uint8_t>(sum);
        }
    }
    std::vector<int32_t> columnSums(w, 0);
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = r; x < width - r; ++x) columnSums[x] += rowSums[y * w + x];
    std::vector<uint8_t> result(w * static_cast<size_t>(height - 2 * r));
    for (int32_t y = r; y < height - r; ++y) {
        if (y > r)
            for (int32_t x = r; x < width - r; ++x)
                columnSums[x] += rowSums[(y + r) * w + x] - rowSums[(y - r - 1) * w + x];
        uint8_t* out = result.data() + (y - r) * w;
        const uint8_t* in = mask + y * w;
        for (int32_t x = r; x < width - r; ++x) {
            const int32_t sum = columnSums[x];
            if (mode < 0)
                out[x] = in[x] != 0 && sum == full;
            else if (mode > 0)
                out[x] = in[x] != 0 || sum > 0;
            else
                out[x] = sum > full / 2;
        }
    }
    for (int32_t y = r; y < height - r; ++y)
        std::memcpy(mask + y * w + r, result.data() + (y - r) * w + r, w - 2 * r);
}

bool ApplyMorphology(int32_t type, uint8_t* mask, int32_t r, int32_t width, int32_t height) {
    if (r <= 0 || 2 * r > width - 2 || 2 * r > height - 2) return false;
    switch (type) {
        case kErode:
            MorphologyPass(-1, r, mask, width, height);
            break;
        case kDilate:
            MorphologyPass(1, r, mask, width, height);
            break;
        case kOpen:
            MorphologyPass(-1, r, mask, width, height);
            MorphologyPass(1, r, mask, width, height);
            break;
        case kClose:
            MorphologyPass(1, r, mask, width, height);
            MorphologyPass(-1, r, mask, width, height);
            break;
        case kMajority:
            MorphologyPass(0, r, mask, width, height);
            break;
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
        m_Parent.push_back(0);
    }
    int32_t Add() {
        const int32_t label = static_cast<int32_t>(m_Parent.size());
        m_Parent.push_back(label);
        return label;
    }
    int32_t Find(int32_t l) {
        while (m_Parent[l] != l) {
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
        for (size_t l = 1; l < m_Parent.size(); ++l) {
            const int32_t root = Find(static_cast<int32_t>(l));
            numbers[l] = root == static_cast<int32_t>(l) ? ++next : numbers[root];
        }
        return numbers;
    }

private:
    std::vector<int32_t> m_Parent;
};

// Background regions that do not reach the border become particle pixels.
void FillHoles(uint8_t* mask, int32_t width, int32_t height) {
    const size_t n = static_cast<size_t>(width) * height;
    std::vector<uint8_t> outside(n, 0);
    std::vector<int32_t> stack;
    auto seed = [&](int32_t x, int32_t y) {
        const size_t i = static_cast<size_t>(y) * width + x;
        if (mask[i] || outside[i]) return;
        outside[i] = 1;
        stack.push_back(static_cast<int32_t>(i));
    };
    for (int32_t x = 0; x < width; ++x) {
        seed(x, 0);
        seed(x, height - 1);
    }
    for (int32_t y = 0; y < height; ++y) {
        seed(0, y);
        seed(width - 1, y);
    }
    while (!stack.empty()) {
        const int32_t i = stack.back();
        stack.pop_back();
        const int32_t x = i % width, y = i / width;
        if (x > 0) seed(x - 1, y);
        if (x + 1 < width) seed(x + 1, y);
        if (y > 0) seed(x, y - 1);
        if (y + 1 < height) seed(x, y + 1);
    }
    for (size_t i = 0; i < n; ++i)
        if (!mask[i] && !outside[i]) mask[i] = 1;
}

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
    if (options.fillHoles) FillHoles(mask, width, height);
    LabelSets sets(options.initialLabels);
    const size_t w = static_cast<size_t>(width);
    const ptrdiff_t stride = width;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* m = mask + y * w;
        int32_t* l = labels + y * w;
        for (int32_t x = 0; x < width; ++x) {
            if (!m[x]) {
                l[x] = 0;
                continue;
            }
            const int32_t left = x > 0 && m[x - 1] ? l[x - 1] : 0;
            const int32_t up = y > 0 && m[x - stride] ? l[x - stride] : 0;
            if (left) {
                l[x] = left;
                if (up && up != left) sets.Join(left, up);
            } else {
                l[x] = up ? up : sets.Add();
            }
        }
    }
    std::vector<int32_t> numbers = sets.Numbers();
    int32_t count = numbers.empty() ? 0 : *std::max_element(numbers.begin(), numbers.end());
    const bool empty = count == 0;
    if (options.removeBorder && count > 0) {
        std::vector<uint8_t> touches(static_cast<size_t>(count) + 1, 0);
        const auto visit = [&](int32_t x, int32_t y) { touches[numbers[labels[y * w + x]]] = 1; };
        for (int32_t x = 0; x < width; ++x) {
            visit(x, 0);
            visit(x, height - 1);
        }
        for (int32_t y = 1; y < height - 1; ++y) {
            visit(0, y);
            visit(width - 1, y);
        }
        count = Compact(numbers, count, [&](int32_t s) { return !touches[s]; });
    }
    const size_t n = w * static_cast<size_t>(height);
    for (size_t i = 0; i < n; ++i) labels[i] = numbers[labels[i]];
    if (options.minParticle > 1 && count > 0) {
        std::vector<int32_t> pixels(static_cast<size_t>(count) + 1, 0);
        for (size_t i = 0; i < n; ++i) ++pixels[labels[i]];
        std::vector<int32_t> identity(static_cast<size_t>(count) + 1);
        for (int32_t s = 0; s <= count; ++s) identity[s] = s;
        count = Compact(identity, count, [&](int32_t s) { return pixels[s] >= options.minParticle; });
        for (size_t i = 0; i < n; ++i) labels[i] = identity[labels[i]];
    }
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
    const int32_t far = columns + rows + 2;
    std::vector<int32_t> distance(w * rows, far);
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < columns; ++x) {
            int32_t& d = distance[y * w + x];
            if (labels[y * w + x] == 0) {
                d = 0;
                continue;
            }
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
    const auto abandon = [&]() {
        std::fill(labels, labels + w * static_cast<size_t>(rows), 0);
        table.clear();
        return 0;
    };
    const auto abandoned = [&]() { return options.abandoned && options.abandoned(); };
    if (count <= 0 || columns <= 0 || rows <= 0) return abandon();
    const double dx = columns < 2 ? 1.0 : std::fabs(x[columns - 1] - x[0]) / (columns - 1);
    const double dy = rows < 2 ? 1.0 : std::fabs(y[rows - 1] - y[0]) / (rows - 1);
    const double diagonal = std::sqrt(dx * dx + dy * dy);
    std::vector<Sums> sums(static_cast<size_t>(count) + 1);
    const auto edge = [&](int32_t i, int32_t j) {
        return (static_cast<uint32_t>(labels[j * w + i]) & kEdgeBit) != 0;
    };
    for (int32_t j = 0; j < rows; ++j) {
        if (abandoned()) return abandon();
        const float* row = image.Row(j);
        for (int32_t i = 0; i < columns; ++i) {
            const int32_t n = labels[j * w + i] & kLabelBits;
            if (n < 1 || n > count) continue;
            Sums& s = sums[n];
            const float px = x[i], py = y[j];
            if (s.n == 0 || px < s.minX) s.minX = px;
            if (s.n == 0 || py < s.minY) s.minY = py;
            if (s.n == 0 || px > s.maxX) s.maxX = px;
            if (s.n == 0 || py > s.maxY) s.maxY = py;
            s.n += 1;
            if (edge(i, j)) {
                // Steps to the edge pixels already scanned, whichever particle they belong to.
                if (i > 0 && edge(i - 1, j)) s.chain += dx;
                if (j > 0) {
                    if (i > 0 && edge(i - 1, j - 1)) s.chain += diagonal;
                    if (edge(i, j - 1)) s.chain += dy;
                    if (i + 1 < columns && edge(i + 1, j - 1)) s.chain += diagonal;
                }
            }
            const float* p = row + static_cast<int64_t>(i) * image.components;
            const double v =
                image.components == 3 ? (59.0 * p[1] + 30.0 * p[0] + 11.0 * p[2]) / 100.0 : p[0];
            s.sx += px;
            s.sy += py;
            s.sxx += static_cast<double>(px) * px;
            s.syy += static_cast<double>(py) * py;
            s.sxy += static_cast<double>(px) * py;
            s.brightness += v;
        }
    }
    std::vector<int32_t> renumber(static_cast<size_t>(count) + 1, 0);
    int32_t kept = 0;
    for (int32_t n = 1; n <= count; ++n) {
        if (abandoned()) return abandon();
        const Sums& s = sums[n];
        if (s.n < 4) continue;
        float record[kFeatureCount] = {};
        const double cx = s.sx / s.n, cy = s.sy / s.n;
        record[0] = static_cast<float>(cx);
        record[1] = static_cast<float>(cy);
        const double area = s.n * dx * dy;
        const double diameter = std::sqrt(area * 4.0 / std::numbers::pi);
        double perimeter = s.chain + 2.0 * diagonal;
        if (perimeter < std::numbers::pi * diameter) perimeter = std::numbers::pi * diameter;
        const double vx = s.sxx / s.n - cx * cx, vy = s.syy / s.n - cy * cy;
        const double cxy = s.sxy / s.n - cx * cy;
        const double d = std::sqrt((vx - vy) * (vx - vy) / 4.0 + cxy * cxy);
        const double major = std::sqrt(std::max(0.0, 8.0 * (vx + vy) + 16.0 * d));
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
        record[14] = static_cast<float>(kept);
        renumber[n] = ++kept;
        table.insert(table.end(), record, record + kFeatureCount);
    }
    if (kept == 0) return abandon();
    for (int32_t j = 0; j < rows; ++j)
        for (int32_t i = 0; i < width; ++i) {
            int32_t& v = labels[j * w + i];
            const int32_t n = v & kLabelBits;
            if (n == 0) continue;
            if (n > count || renumber[n] == 0) v = 0;
        }
    if (options.widthEdge > 0 && !options.plainEdges)
        WidenEdges(labels, width, columns, rows, options.widthEdge + 1);
    for (int32_t j = 0; j < rows; ++j) {
        if (abandoned()) return abandon();
        for (int32_t i = 0; i < width; ++i) {
            int32_t& v = labels[j * w + i];
            const int32_t n = v & kLabelBits;
            if (n == 0) continue;
            v = static_cast<int32_t>((static_cast<uint32_t>(v) & kEdgeBit) |
                                     static_cast<uint32_t>(renumber[n]));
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
        disps[j] = std::sqrt(std::max(0.0, squares / count - means[j] * means[j]));
    }
}

uint32_t PremultiplyColor(int32_t colour, int32_t alpha) {
    const uint32_t a = static_cast<uint32_t>(std::clamp(alpha, 0, 255));
    const uint32_t red = colour & 0xFF, green = (colour >> 8) & 0xFF, blue = (colour >> 16) & 0xFF;
    return (a << 24) + ((a * red / 255) << 16) + ((a * green / 255) << 8) + a * blue / 255;
}

int32_t NumberColour(int32_t n) {
    static constexpr int32_t kTable[11] = {0x0000FF, 0x00FF00, 0xFF0000, 0x670067,
                                           0x00BFFF, 0xCC9900, 0x009965, 0xCB65FF,
                                           0xFF0080, 0xFF8080, 0x80A080};
    return kTable[((n % 11) + 11) % 11];
}

void FillOverlayPicture(const int32_t* labels, int32_t maskStride, int32_t width, int32_t height,
                        const OverlayColours& c, uint32_t* picture, int32_t pictureStride) {
    const int32_t mode = c.colorMode;
    const uint32_t area = PremultiplyColor(c.area, c.alpha);
    const uint32_t edge = PremultiplyColor(c.edge, c.alpha);
    const uint32_t back = PremultiplyColor(c.back, c.alpha);
    uint32_t byNumber[11];
    for (int32_t k = 0; k < 11; ++k) byNumber[k] = PremultiplyColor(NumberColour(k), c.alpha);
    const bool ownColours = (mode & kAnalysisColours) && c.particleColours && c.particleColourCount > 0;
    for (int32_t y = 0; y < height; ++y) {
        const int32_t* m = labels + static_cast<int64_t>(y) * maskStride;
        uint32_t* out = picture + static_cast<int64_t>(y) * pictureStride;
        for (int32_t x = 0; x < width; ++x) {
            const int32_t v = m[x];
            if (v == 0) {
                if (mode & kBackgroundShown) out[x] = back;
                continue;
            }
            if (v < 0 && !(mode & kNoEdgeColour)) {
                out[x] = edge;
                continue;
            }
            if (mode & kAreasHidden) continue;
            const int32_t n = v & kLabelBits;
            if (ownColours) {
                if (n >= 1 && n <= c.particleColourCount) {
                    const int32_t own = c.particleColours[n - 1];
                    out[x] = PremultiplyColor(own != 0 ? own : c.particleColours[0], c.alpha);
                }
            } else {
                out[x] = (mode & kColourByNumber) ? byNumber[n % 11] : area;
            }
        }
    }
}

}  // namespace grainseek
