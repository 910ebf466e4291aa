// Draws the pictures of simulated video, RamanImages/0.jpg .. 31.jpg: a
// sample under the microscope (grains on a polished surface, a scratch),
// 640 x 480, drifting a few pixels from one picture to the next so that
// successive frames differ. Built and run by the build; the pictures go to
// the folder given as the only argument.
//
//   make_raman_images <folder>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>  // after <cstdio>: it needs FILE and size_t

namespace {

constexpr int kWidth = 640, kHeight = 480, kPictures = 32;

struct Grain {
    double x, y, r;
    uint8_t b, g, rr;
};

std::vector<uint8_t> Draw(int picture) {
    static const Grain grains[] = {
        {120, 110, 38, 60, 90, 150},  {300, 200, 55, 40, 70, 120},  {480, 120, 30, 90, 140, 190},
        {520, 330, 48, 50, 100, 160}, {200, 360, 42, 80, 120, 170}, {380, 400, 25, 30, 60, 110},
        {60, 260, 20, 70, 110, 160},  {600, 220, 22, 60, 100, 140},
    };
    const double dx = 3.0 * picture, dy = 1.5 * std::sin(picture * 0.4) * 4.0;
    std::vector<uint8_t> bgr(static_cast<size_t>(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Polished surface: a warm grey with a soft illumination falloff.
            const double cx = (x - kWidth / 2.0) / kWidth, cy = (y - kHeight / 2.0) / kHeight;
            const double light = 1.0 - 0.6 * (cx * cx + cy * cy);
            double b = 150 * light, g = 175 * light, r = 190 * light;
            // A diagonal scratch.
            const double along = (x + dx) * 0.6 - (y + dy) + 80;
            if (std::fabs(along) < 4) b *= 0.55, g *= 0.55, r *= 0.6;
            for (const Grain& grain : grains) {
                const double ddx = x - (grain.x + dx), ddy = y - (grain.y + dy);
                const double d = std::sqrt(ddx * ddx + ddy * ddy);
                if (d < grain.r) {
                    const double edge = d > grain.r - 3 ? 0.5 : 1.0;
                    b = grain.b * edge, g = grain.g * edge, r = grain.rr * edge;
                }
            }
            uint8_t* p = &bgr[(static_cast<size_t>(y) * kWidth + x) * 3];
            p[0] = static_cast<uint8_t>(b), p[1] = static_cast<uint8_t>(g), p[2] = static_cast<uint8_t>(r);
        }
    return bgr;
}

bool Write(const std::string& file, const std::vector<uint8_t>& bgr) {
    FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) return false;
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);
    info.image_width = kWidth;
    info.image_height = kHeight;
    info.input_components = 3;
    info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 85, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(&bgr[static_cast<size_t>(info.next_scanline) * kWidth * 3]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_raman_images <folder>\n");
        return 2;
    }
    for (int i = 0; i < kPictures; ++i)
        if (!Write(std::string(argv[1]) + "/" + std::to_string(i) + ".jpg", Draw(i))) {
            std::fprintf(stderr, "cannot write picture %i\n", i);
            return 1;
        }
    return 0;
}
