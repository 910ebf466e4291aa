#pragma once
// Pictures for simulated video: a JPEG file decoded into top-down BGR rows of
// three bytes per pixel (grey pictures expanded), with no row padding.

#include <cstdint>
#include <filesystem>
#include <vector>

struct VQPicture {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> bgr;
};

// False when the file is missing or no readable JPEG.
bool DecodeJpegFile(const std::filesystem::path& file, VQPicture* picture);
bool DecodeJpeg(const uint8_t* bytes, size_t length, VQPicture* picture);
