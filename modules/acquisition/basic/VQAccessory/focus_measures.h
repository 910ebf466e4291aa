#pragma once
// The arithmetic of the autofocus, apart from the program: the focus-curve
// evaluation, the contrast of a video frame and the guard band around the
// laser line that a spectral range must keep clear of.

#include <cstdint>

// Best value, best position and the half-height positions of a focus curve;
// the values are smoothed in place (more than three points). Any output may
// be null. E_FAIL without values or positions, or when a value (after the
// smoothing) is not a number; else 0.
int32_t EvaluateFocusCurve(double* maximum, double* values, const double* positions, double* best,
                           double* left, double* right, int32_t count);

// The contrast of the centre quarter of a W x H image in blocks of 8 x 8
// pixels: the mean of the top tenth of the block contrasts. bytesPerPixel
// 1, 3 or 4 (rows of W pixels, no padding). -2 for an image that has no
// block (under 16 pixels in either direction) or an unknown pixel size.
double VideoContrast(const uint8_t* pixels, int32_t width, int32_t height, int32_t bytesPerPixel);

// The range [a, b] (nm) moved clear of the guard band of half width
// `limit` around the laser line: false when the band makes it impossible.
bool ClearOfGuardBand(double& a, double& b, double laser, double limit);
