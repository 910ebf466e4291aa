#pragma once
// Pictures of image documents and maps: TIFF written page by page, JPEG
// and BMP.

#include <cstdint>

#include "sdk/vq_status.h"

// The save dialog's filter indexes; any other value is BMP.
inline constexpr int32_t kPictureTiff = 2;
inline constexpr int32_t kPictureJpeg = 3;
inline constexpr int32_t kPictureBmp = 4;

// 0 or E_FAIL (nothing usable to draw, or the file could not be written).
int32_t ExportPicture(int32_t format, const char16_t* fileName, const int32_t* ids, int32_t count,
                      CVQStatus* ctx);
