// The particle table's arithmetic.

#include "particle_kernels.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>

#include "sdk/vq_int_range.h"

namespace {

// The k-th and (k+1)-th smallest (0-based) of values that lie in lo .. hi:
// a histogram of 1024 equal bins finds the bins of both ranks, and only the
// values of those bins are sorted partly.
void SelectPair(const std::vector<float>& values, size_t k, float lo, float hi, float* first, float* second) {
    if (!(hi > lo)) {
        *first = *second = lo;
        return;
    }
    constexpr uint32_t kBins = 1024;
    thread_local std::vector<uint16_t> bins;
    thread_local std::vector<float> chosen;
    const size_t n = values.size();
    bins.resize(n);
    const float scale = static_cast<float>(kBins) / (hi - lo);
    uint32_t counts[kBins] = {};
    for (size_t i = 0; i < n; ++i) {
        const float b = (values[i] - lo) * scale;
        // NaN and values below lo go to the first bin, the top edge to the last.
        const uint16_t bin = b >= 1 ? static_cast<uint16_t>(std::min(b, static_cast<float>(kBins - 1))) : 0;
        bins[i] = bin;
        ++counts[bin];
    }
    uint32_t b1 = 0;
    size_t below = 0;
    while (below + counts[b1] <= k) below += counts[b1++];
    // The next rank lies in the same bin or in the next non-empty one.
    uint32_t b2 = b1;
    if (below + counts[b1] == k + 1) {
        ++b2;
        while (b2 < kBins && counts[b2] == 0) ++b2;
        if (b2 == kBins) b2 = b1;
    }
    chosen.clear();
    for (size_t i = 0; i < n; ++i)
        if (bins[i] == b1 || bins[i] == b2) chosen.push_back(values[i]);
    const auto nth = chosen.begin() + static_cast<std::ptrdiff_t>(k - below);
    std::nth_element(chosen.begin(), nth, chosen.end());
    *first = *nth;
    *second = nth + 1 < chosen.end() ? *std::min_element(nth + 1, chosen.end()) : *nth;
}

// Order-preserving unsigned keys of floats (-0 and 0 alike).
inline uint32_t SortKey(float v) {
    if (v == 0) v = 0;
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

// Indices 0 .. n-1 sorted by value, ties in index order (stable radix sort,
// three passes of 11 bits).
std::vector<int32_t> StableOrder(const float* values, size_t stride, int32_t n) {
    const size_t count = static_cast<size_t>(std::max(n, 0));
    std::vector<uint64_t> a(count), b(count);
    for (size_t i = 0; i < count; ++i) a[i] = (static_cast<uint64_t>(SortKey(values[i * stride])) << 32) | i;
    for (int pass = 0; pass < 3; ++pass) {
        const int shift = 32 + 11 * pass;
        uint32_t start[2048] = {};
        for (uint64_t x : a) ++start[(x >> shift) & 2047];
        uint32_t sum = 0;
        for (uint32_t& c : start) {
            const uint32_t here = c;
            c = sum;
            sum += here;
        }
        for (uint64_t x : a) b[start[(x >> shift) & 2047]++] = x;
        a.swap(b);
    }
    std::vector<int32_t> order(count);
    for (size_t i = 0; i < count; ++i) order[i] = static_cast<int32_t>(a[i] & 0xFFFFFFFFu);
    return order;
}

}  // namespace

CVQColumnStats ColumnStatistics(const std::vector<float>& values, const std::vector<bool>& included) {
    CVQColumnStats s;
    const size_t n = values.size();
    if (n == 0) return s;
    thread_local std::vector<float> taken;
    taken.resize(n);
    size_t m = 0;
    if (included.empty()) {
        std::copy(values.begin(), values.end(), taken.begin());
        m = n;
    } else {
        for (size_t i = 0; i < n; ++i) {
            taken[m] = values[i];
            m += included[i] ? 1 : 0;
        }
    }
    float minimum = values[0], maximum = values[0];
    for (float v : values) {
        minimum = v < minimum ? v : minimum;
        maximum = v > maximum ? v : maximum;
    }
    s.minimum = minimum;
    s.maximum = maximum;
    if (m == 0) return s;
    taken.resize(m);
    double sum = 0, squares = 0;
    float lo = taken[0], hi = taken[0];
    for (float f : taken) {
        const double v = f;
        sum += v;
        squares += v * v;
        lo = f < lo ? f : lo;
        hi = f > hi ? f : hi;
    }
    const double k = static_cast<double>(m);
    s.mean = sum / k;
    s.deviation = std::sqrt(std::max(0.0, squares / k - s.mean * s.mean));
    // The median needs the middle values only, not a whole sort.
    float lower = 0, upper = 0;
    if (m % 2) {
        SelectPair(taken, m / 2, lo, hi, &upper, &lower);
        s.median = upper;
    } else {
        SelectPair(taken, m / 2 - 1, lo, hi, &lower, &upper);
        s.median = (static_cast<double>(lower) + upper) / 2;
    }
    return s;
}

std::vector<int32_t> SortOrder(const float* table, int32_t count, int32_t column, bool descending) {
    std::vector<int32_t> order = StableOrder(table + column, kColumns, count);
    if (descending) std::reverse(order.begin(), order.end());
    return order;
}

bool PassesFilters(const float* record, uint32_t filter, const double* lo, const double* hi,
                   std::string* text) {
    bool pass = true;
    if (text) text->clear();
    for (int32_t c = 0; c < kColumns; ++c) {
        if (!(filter & (1u << c))) continue;
        const double v = record[c];
        if (lo[c] <= v && v <= hi[c]) {
            if (text) {
                if (!text->empty()) *text += ",";
                *text += std::to_string(c + 1);
            }
        } else {
            pass = false;
        }
    }
    return pass;
}

CVQDistribution FeatureDistribution(std::vector<float> values, std::vector<double> weights,
                                    const double percentages[3], int32_t bins) {
    CVQDistribution d;
    const int32_t B = std::clamp(bins, 3, 16536);
    d.positions.assign(static_cast<size_t>(B), 0.0);
    d.counts.assign(static_cast<size_t>(B), 0.0);
    const int32_t n = static_cast<int32_t>(values.size());
    d.count = n;
    double minimum = 0, maximum = 1, sum = 0, squares = 0;
    for (int32_t i = 0; i < n; ++i) {
        const double v = values[static_cast<size_t>(i)];
        if (i == 0) minimum = maximum = v;
        minimum = std::min(minimum, v);
        maximum = std::max(maximum, v);
        sum += v;
        squares += v * v;
    }
    const bool weighted = !weights.empty();
    if (weighted)
        for (double w : weights) d.corrected += w;
    const double range = maximum - minimum;
    const double width = range != 0 ? range : 1;
    for (int32_t k = 0; k < B; ++k) d.positions[static_cast<size_t>(k)] = minimum + range * k / std::max(1, B - 1);
    if (n == 0) return d;
    d.mean = sum / n;
    d.deviation = std::sqrt(std::max(0.0, squares / n - d.mean * d.mean));
    const std::vector<int32_t> idx = StableOrder(values.data(), 1, n);
    std::vector<float> sorted(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) sorted[static_cast<size_t>(i)] = values[static_cast<size_t>(idx[static_cast<size_t>(i)])];
    d.median = n % 2 ? sorted[static_cast<size_t>(n / 2)] : (sorted[static_cast<size_t>(n / 2 - 1)] + sorted[static_cast<size_t>(n / 2)]) / 2.0;
    double t[3];
    bool taken[3] = {false, false, false};
    for (int k = 0; k < 3; ++k) t[k] = n * percentages[k] / 100.0;
    for (int32_t j = 0; j < n; ++j) {
        const double v = sorted[static_cast<size_t>(j)];
        for (int k = 0; k < 3; ++k)
            if (!taken[k] && t[k] > 0 && (j >= t[k] || j == n - 1)) {
                d.percentile[k] = v;
                taken[k] = true;
            }
        const int32_t bin = std::clamp(VQClampToInt32((v - minimum) * (B - 1) / width), 0, B - 1);
        d.counts[static_cast<size_t>(bin)] += weighted ? weights[static_cast<size_t>(idx[static_cast<size_t>(j)])] : 1.0;
    }
    return d;
}

int32_t HistogramBin(double v, double minimum, double maximum) {
    if (maximum == minimum) return 255;
    // Held to the bins before the conversion: a value far outside the
    // limits is no integer the bin could be cut from.
    const double bin = (v - minimum) * 255.0 / (maximum - minimum);
    if (!(bin > 0)) return 0;
    if (bin >= 255) return 255;
    return static_cast<int32_t>(bin);
}

int32_t ThresholdValley(std::vector<float> c) {
    if (c.size() < 256) c.resize(256, 0.0f);
    for (int step = 0; step <= 256; ++step) {
        int32_t peaks[3], found = 0;
        for (int32_t k = 1; k <= 254 && found < 3; ++k)
            if (c[k - 1] < c[k] && c[k] >= c[k + 1]) peaks[found++] = k;
        if (found == 0) return -1;
        if (found == 2) {
            for (int32_t b = std::max(peaks[0], 1); b < peaks[1]; ++b)
                if (c[b - 1] > c[b] && c[b + 1] >= c[b]) return b;
            return -1;
        }
        if (step == 256) break;
        std::vector<float> s = c;
        for (int32_t k = 1; k <= 254; ++k) s[k] = (c[k - 1] + c[k] + c[k + 1]) / 3.0f;
        c = std::move(s);
    }
    return -1;
}

namespace {

const char* const kNames[10] = {"X pos",     "Y pos",      "Area",          "Diameter",    "Perimeter",
                                "Major axis", "Minor Axis", "Ellipse ratio", "Circularity", "Brightness"};

// "%g" with a point whatever the process locale.
std::string Number(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", v);
    for (char* p = text; *p; ++p)
        if (*p == ',') *p = '.';
    return text;
}

// The leading decimal number of a cell, read in the C locale; 0 when none.
float CellValue(const char* begin, const char* end, bool* isNumber = nullptr) {
    std::string cell(begin, end);
    const char* p = cell.c_str();
    while (*p == ' ') ++p;
    const char* q = p;
    if (*q == '+' || *q == '-') ++q;
    bool digits = false;
    while (*q >= '0' && *q <= '9') ++q, digits = true;
    if (*q == '.') {
        ++q;
        while (*q >= '0' && *q <= '9') ++q, digits = true;
    }
    if (isNumber) *isNumber = digits;
    if (!digits) return 0.0f;
    if (*q == 'e' || *q == 'E') {
        const char* e = q + 1;
        if (*e == '+' || *e == '-') ++e;
        if (*e >= '0' && *e <= '9') {
            while (*e >= '0' && *e <= '9') ++e;
            q = e;
        }
    }
    // The float nearest to the decimal number, read without any locale (so
    // that no decimal comma changes it) and rounded once.
    const std::string number(p, q);
    const size_t plus = number[0] == '+' ? 1 : 0;  // from_chars takes no '+'
    float nearest = 0;
    if (std::from_chars(number.data() + plus, number.data() + number.size(), nearest).ec == std::errc())
        return nearest;
    // Past a float's range (or at its edge): assembled by hand, which tells
    // the infinity or the zero of the number's sign.
    double mantissa = 0, scale = 1, sign = 1;
    size_t i = 0;
    if (number[i] == '+' || number[i] == '-') sign = number[i++] == '-' ? -1 : 1;
    for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) mantissa = mantissa * 10 + (number[i] - '0');
    if (i < number.size() && number[i] == '.')
        for (++i; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
            scale /= 10;
            mantissa += (number[i] - '0') * scale;
        }
    // The exponent's digits are summed up to a bound past any float's range:
    // a longer run of digits cannot overflow the count and wrap to a small one.
    int exponent = 0;
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
        const bool negative = number[++i] == '-';
        if (number[i] == '+' || number[i] == '-') ++i;
        for (; i < number.size(); ++i) exponent = std::min(exponent * 10 + (number[i] - '0'), 100000);
        if (negative) exponent = -exponent;
    }
    if (mantissa == 0) return static_cast<float>(sign * 0.0);
    const double value = sign * mantissa * std::pow(10.0, exponent);
    if (std::isnan(value)) return static_cast<float>(sign * 0.0);
    if (std::fabs(value) > std::numeric_limits<float>::max())
        return static_cast<float>(sign) * std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

}  // namespace

std::string TableText(const float* table, int32_t count, const std::vector<int32_t>& order) {
    std::string text = "Index\t";
    for (const char* name : kNames) text += std::string(name) + "\t";
    text += "\n";
    char label[32];
    for (int32_t i = 0; i < count; ++i) {
        int32_t r = i < static_cast<int32_t>(order.size()) ? order[static_cast<size_t>(i)] : i;
        r = std::clamp(r, 0, count - 1);
        std::snprintf(label, sizeof label, "%i(%i)\t", i + 1, r + 1);
        text += label;
        for (int32_t c = 0; c < 10; ++c) text += Number(table[static_cast<size_t>(r) * kColumns + c]) + "\t";
        text += "\n";
    }
    return text;
}

std::vector<float> ReadTableText(const std::string& text) {
    std::vector<float> records;
    size_t at = text.find_first_of("0123456789-+");
    if (at == std::string::npos) at = 0;
    // A text from outside is bounded: at most this many records are taken.
    constexpr size_t kMaxRecords = 65536;
    while (at < text.size() && records.size() < kMaxRecords * kColumns) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        size_t lineEnd = end;
        if (lineEnd > at && text[lineEnd - 1] == '\r') --lineEnd;
        std::vector<std::pair<size_t, size_t>> cells;
        size_t cell = at;
        while (cell < lineEnd) {
            size_t tab = text.find('\t', cell);
            if (tab == std::string::npos || tab > lineEnd) tab = lineEnd;
            cells.push_back({cell, tab});
            cell = tab + 1;
        }
        // A line is a record when a value cell holds a number: a header
        // line of names adds nothing.
        float record[kColumns] = {};
        bool numbers = false;
        for (size_t k = 1; k < cells.size() && k <= 10; ++k) {
            bool number = false;
            record[k - 1] = CellValue(text.data() + cells[k].first, text.data() + cells[k].second, &number);
            numbers = numbers || number;
        }
        if (numbers) records.insert(records.end(), record, record + kColumns);
        at = end + 1;
    }
    return records;
}
