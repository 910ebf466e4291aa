#pragma once
// The image of one channel of a multi-channel video: the pixel-wise sum of
// the planes of the live video data, each running sum cut toward zero to a
// whole number, tagged with the channel's colour.

#include <cstdint>

#include "sdk/vq_root.h"
#include "sdk/vq_status.h"

// out[x] = the planes' values at x added in plane order from the integer 0,
// the running sum cut to a whole number after each addition.
void SumPlaneLines(const float* const* lines, int32_t planes, int32_t points, float* out);

// A new "Images" document from the video data `videoId`: its ID, or E_FAIL
// when the video has no float X and Y positions or a block cannot be had.
// At most three planes are summed.
int32_t BuildChannelImage(IVQRoot* root, int32_t videoId, int32_t colour, CVQStatus* ctx);
