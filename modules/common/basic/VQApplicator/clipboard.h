#pragma once
// Copy and paste of data, text and pictures of areas.

#include <cstdint>

#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"

// Formats: 0 data, 1 picture, 2 text with axis, 3 text intensities, 4 picture
// with fixed options.
int32_t CopyToClipboard(const CVQVar& area, const CVQVar& data, int32_t format, CVQStatus* ctx);
// Formats: 0 data, 1 text as spectral data, 2 text as an image. Answers 0.
int32_t PasteFromClipboard(int32_t format, CVQStatus* ctx);
