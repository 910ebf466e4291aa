#pragma once
// The particle table's arithmetic without the tree: column statistics,
// filter tests, the sort order, feature distributions with percentiles and
// bins, the threshold valley of a 256-bin histogram and the table's text form.

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int32_t kColumns = 15;  // floats per particle record

struct CVQColumnStats {
    double mean = 0, deviation = 0, median = 0;
    double minimum = 0, maximum = 0;  // over all particles
};

// Mean, population deviation and median of the included values; minimum and
// maximum over every value. included may be empty (all included).
CVQColumnStats ColumnStatistics(const std::vector<float>& values, const std::vector<bool>& included);

// Particle indices sorted by the column's values (descending when asked).
std::vector<int32_t> SortOrder(const float* table, int32_t count, int32_t column, bool descending);

// Passes the active filters (bit c of filter, limits lo[c] .. hi[c]
// inclusive); text lists the 1-based columns satisfied, separated by ",".
bool PassesFilters(const float* record, uint32_t filter, const double* lo, const double* hi,
                   std::string* text);

struct CVQDistribution {
    int32_t count = 0;        // included values
    double corrected = 0;     // weighted count (clip correction)
    double mean = 0, deviation = 0, median = 0;
    double percentile[3] = {0, 0, 0};
    std::vector<double> positions;  // left edge of each bin
    std::vector<double> counts;     // per bin (weighted when weights are given)
};

// Feature values of the included particles, optional weights, three
// percentages and the bin count (clamped to 3 .. 16536).
CVQDistribution FeatureDistribution(std::vector<float> values, std::vector<double> weights,
                                    const double percentages[3], int32_t bins);

// The valley bin between the two main peaks (smoothing a noisy histogram
// until two remain), or -1 when there is none.
int32_t ThresholdValley(std::vector<float> counts);

// The bin of a value in the 256-bin histogram of minimum .. maximum.
int32_t HistogramBin(double v, double minimum, double maximum);

// Text form: header and one line per row in display order.
std::string TableText(const float* table, int32_t count, const std::vector<int32_t>& order);
// Records read from a text (columns 0 .. 9 of each; 10 .. 14 are 0).
std::vector<float> ReadTableText(const std::string& text);
