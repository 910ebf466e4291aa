#pragma once
// Reading and writing bitmaps as image files. The format follows the file's
// extension (".png", ".bmp", ".jpg"/".jpeg") unless one is named.

#include <string>

#include "platform/ui/gdi_types.h"

namespace kestrola::ui {

// quality: 0-100 for JPEG, -1 for the codec's default. dotsPerInch above 0
// is stored as the file's resolution (at most 100000). Writes atomically.
bool SaveBitmapFile(HBITMAP bitmap, const std::string& path, const char* format = nullptr,
                    int quality = -1, int dotsPerInch = 0);
// A new 32-bit bitmap, or 0 when the file is missing or not an image. With
// keepAlpha the picture's transparency stays in the bitmap (DrawBitmapMatrix
// blends by it); otherwise every pixel is opaque.
HBITMAP LoadBitmapFile(const std::string& path, bool keepAlpha = false);

}  // namespace kestrola::ui
