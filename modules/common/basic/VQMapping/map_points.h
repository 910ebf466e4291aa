#pragma once
// The value of one spectrum of a colour map, and the progressive scan order
// of a map (coarse grids first, then every point).

#include <cstdint>
#include <functional>

struct CVQMapPointArgs {
    const float* y = nullptr;  // the spectrum
    const float* x = nullptr;  // spectral axis
    int32_t points = 0;
    float* map = nullptr;
    int32_t mapCount = 0;
    int32_t from = 0, to = 0;
    bool baseline = false;
    int32_t halfWindow = 1;
    int32_t kind = 0;
    int32_t options = 0;  // 0x20000000 clamps negative corrected intensities
    int32_t block = 1;
    int32_t index = 0;   // map point
    int32_t column = 0;  // its column
    int32_t width = 1;   // map width
    bool hidden = false;
    // A kind registered by another module: its value from the range's axis
    // values and corrected intensities, the point count and the map point.
    std::function<double(const float* x, const float* y, int32_t size, int32_t index)> external;
};

// The mean of values[index - halfWidth .. index + halfWidth] that lie inside
// 0 .. count - 1; otherwise when that mean is 0 or no value lies inside.
double AverageAround(const float* values, int32_t count, int32_t index, int32_t halfWidth,
                     double otherwise);

// 0 .. 5: "Max height", "Area", "Max position", "Peak width", "Average intensity", "Sum intensity".
extern const char* const kMapKindLabels[6];

// The value of one spectrum; written into the point, or into the block around it.
double ComputeMapPoint(const CVQMapPointArgs& a);
void StoreMapValue(float* map, int32_t count, int32_t index, int32_t column, int32_t width,
                   int32_t block, float value);

int32_t FirstMapStep(int32_t spectra, bool noProgression);
// Advances point p, column q, pass r and step s.
void NextMapPoint(int32_t* p, int32_t* q, int32_t* r, int32_t* s, int32_t width, int32_t spectra,
                  bool noProgression);
