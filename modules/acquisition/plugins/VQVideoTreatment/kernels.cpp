// The pixel kernels of the video treatment, without tree access: the
// flat-field weighting and tables, the reference name, the contrast levels.

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include "video_treatment.h"

namespace video_treatment {

// Works on plain pixel buffers and leaves its results in the caller's memory. For the flat field,
// a weight from 0 to 32 sets the mix of division and subtraction, BuildTables turns that mix into
// lookup tables, and MapFlatField applies them pixel by pixel against a reference image, so the
// tables must be filled first. The contrast and sharpness measurements only read the frame; the
// contrast ring is the one state that carries smoothing from call to call.
int32_t DivisionWeight(int32_t brightest, double lsub, double ldiv) {
    const double b = brightest * 100.0 / 255;
    if (brightest <= 1) return 0;
    // Equal thresholds make a plain switch and avoid the division by zero below.
    if (lsub == ldiv) return b >= lsub ? 32 : 0;
    // A linear ramp between the thresholds, in either order. A brightest value of 102 is 40 %;
    // with thresholds 20 and 60 that gives 32 * 20 / 40 = 16.
    const double k = 32 * (b - std::min(lsub, ldiv)) / std::fabs(ldiv - lsub);
    // Limited before the conversion: thresholds a hair apart put k far past any integer.
    if (!(k > 0)) return 0;  // also a threshold that is no number
    return k >= 32 ? 32 : static_cast<int32_t>(k);
}

// Fills 3 * 65536 bytes: per channel, one row of 256 results for each reference value r. The
// caller keeps k within 0 to 32.
void BuildTables(int32_t k, const int32_t high[3], int32_t low, uint8_t* tables) {
    for (int32_t c = 0; c < 3; ++c)
        for (int32_t r = 0; r < 256; ++r) {
            uint8_t* row = tables + (static_cast<size_t>(c) * 256 + r) * 256;
            bool saturated = false;
            for (int32_t v = 0; v < 256; ++v) {
                // For such k and a high that is not negative, entries never fall as v grows, so
                // the rest of the row is 255 too.
                if (saturated) {
                    row[v] = 255;
                    continue;
                }
                // Mixes v scaled by high / r with v shifted by low - r. For k 16, high 200, low
                // 10, r 100 and v 50: 1600 - 640 = 960, and 960 / 32 = 30, midway between 100 and
                // -40.
                const int32_t t = (k * high[c] * v) / std::max(r, 1) + (32 - k) * (v + low - r);
                const int32_t entry = std::max(t / 32, 0);
                if (entry >= 255) saturated = true;
                row[v] = static_cast<uint8_t>(std::min(entry, 255));
            }
        }
}

void MapFlatField(uint8_t* pixels, int32_t width, int32_t height, int32_t bpp, const uint32_t* reference,
                  int32_t refWidth, int32_t refHeight, const uint8_t* tables) {
    if (width <= 0 || height <= 0 || refWidth <= 0 || refHeight <= 0) return;
    const uint8_t* t0 = tables;
    const uint8_t* t1 = t0 + 65536;
    const uint8_t* t2 = t1 + 65536;
    const bool sameWidth = width == refWidth;
    // The column map of a frame wider or narrower than the reference, on the stack when it fits.
    int32_t local[4096];
    std::vector<int32_t> heap;
    int32_t* columns = local;
    if (!sameWidth) {
        if (width > 4096) {
            heap.resize(static_cast<size_t>(width));
            columns = heap.data();
        }
        // The 64-bit product cannot overflow, and the quotient stays below refWidth: at width 1000
        // and refWidth 500, column 999 maps to 499.
        for (int32_t x = 0; x < width; ++x) columns[x] = static_cast<int32_t>(static_cast<int64_t>(x) * refWidth / width);
    }
    for (int32_t y = 0; y < height; ++y) {
        const uint32_t* ref = reference + static_cast<size_t>(static_cast<int64_t>(refHeight) * y / height) * refWidth;
        uint8_t* p = pixels + static_cast<size_t>(y) * width * bpp;
        for (int32_t x = 0; x < width; ++x, p += bpp) {
            const uint32_t r = ref[sameWidth ? x : columns[x]];
            // The reference packs channel 0 in its low byte. Three bytes are written per pixel, so
            // bpp must be at least 3 and a fourth byte is left as it is.
            p[0] = t0[(r & 255) * 256 + p[0]];
            p[1] = t1[((r >> 8) & 255) * 256 + p[1]];
            p[2] = t2[((r >> 16) & 255) * 256 + p[2]];
        }
    }
}

std::string ReferenceTail(const std::string& camera, const std::string& objective) {
    std::string tail;
    if (!camera.empty()) tail += " " + camera;
    if (!objective.empty()) tail += " " + objective;
    // These characters would split or redirect a file path; an objective "10x/0.3" becomes
    // "10x-0.3".
    for (char& ch : tail)
        if (ch == ':' || ch == '\\' || ch == '/') ch = '-';
    return "F" + tail + ".k6v";
}


void ContrastLevels(const uint8_t* pixels, int32_t width, int32_t height, int32_t bpp, int32_t word,
                    ContrastRing& ring, int32_t& lo, int32_t& hi) {
    int32_t histogram[256] = {};
    // One pixel in seven is counted. All three channels share the histogram, so the limit t below
    // is about 0.13 % of the counts.
    const int32_t n = width * height / 7;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* p = pixels + static_cast<size_t>(i) * 7 * bpp;
        ++histogram[p[0]];
        ++histogram[p[1]];
        ++histogram[p[2]];
    }
    const int32_t t = n / 256;
    // Advances once per call, so the low and high ends of a frame use the same slot.
    if (word & 4) ring.position = (ring.position + 1) % 16;
    lo = 0;
    hi = 255;
    if (word & 1) {
        int32_t level = 80, sum = 0;
        for (int32_t l = 0; l < 80; ++l) {
            sum += histogram[l];
            if (sum > t) {
                level = l;
                break;
            }
        }
        // Leaves eight levels of margin, then keeps three quarters: level 48 gives 40, and lo
        // becomes 30 without smoothing.
        lo = std::max(level - 8, 0);
        if (word & 4) {
            ring.entries[ring.position][0] = static_cast<uint8_t>(lo);
            int32_t total = 0;
            for (const auto& e : ring.entries) total += e[0];
            lo = total / 16;
        }
        lo = 3 * lo / 4;
    }
    if (word & 2) {
        // Eighty levels from the top, as the low search takes eighty from the bottom.
        int32_t level = 80, sum = 0;
        for (int32_t l = 255; l > 175; --l) {
            sum += histogram[l];
            if (sum > t) {
                level = l;
                break;
            }
        }
        // g is the distance from white, which fits the byte ring like the low end: level 207 gives
        // 255 - 215 = 40, and hi = 255 - 30 = 225.
        int32_t g = 255 - std::min(level + 8, 255);
        if (word & 4) {
            ring.entries[ring.position][1] = static_cast<uint8_t>(g);
            int32_t total = 0;
            for (const auto& e : ring.entries) total += e[1];
            g = total / 16;
        }
        hi = 255 - 3 * g / 4;
    }
}


void MeasureSharpness(const uint8_t* frame, int32_t w, int32_t h, int32_t bpp, std::vector<uint8_t>& grey, float& f,
                      float& b) {
    // Real results are held at 0 or above, so -1 can only mean that nothing was measured.
    f = -1;
    b = 0;
    const int32_t w3 = w / 3, h3 = h / 3, x0 = (w - w3) / 2, y0 = (h - h3) / 2;
    if (bpp != 1 && bpp != 3 && bpp != 4) return;
    // A grey buffer that cannot be had leaves F at -1: the frame threads
    // that measure catch nothing.
    try {
        grey.resize(static_cast<size_t>(w3) * static_cast<size_t>(h3));
    } catch (const std::exception&) {
        return;
    }
    for (int32_t r = 0; r < h3; ++r)
        for (int32_t c = 0; c < w3; ++c) {
            const uint8_t* p = frame + (static_cast<size_t>(y0 + r) * w + x0 + c) * bpp;
            grey[static_cast<size_t>(r) * w3 + c] = bpp == 1 ? p[0] : static_cast<uint8_t>((p[0] + 2 * p[1] + p[2]) / 4);
        }
    auto g = [&](int32_t r, int32_t c) { return static_cast<double>(grey[static_cast<size_t>(r) * w3 + c]); };
    // Coarse part: squared differences along both diagonals of a 16-pixel square, over the whole
    // central third.
    double dc = 0, sc = 0;
    const int32_t nc = (h3 - 16) * (w3 - 16);
    for (int32_t r = 0; r + 16 < h3; ++r)
        for (int32_t c = 0; c + 16 < w3; ++c) {
            const double a = g(r + 16, c + 16) - g(r, c), d = g(r + 16, c) - g(r, c + 16);
            dc += a * a + d * d;
            sc += g(r + 8, c + 8);
        }
    if (nc <= 0) return;
    // b is the mean grey divided by 32. The same amount is taken off the mean squared difference,
    // so brightness alone does not count as sharpness.
    b = static_cast<float>(sc / (32.0 * nc));
    const double f1 = std::max(0.0, dc / (2.0 * nc) - b);
    double df = 0, sf = 0;
    // Fine part: diagonals of 2 pixels over the middle half of that third, which keeps r + 2 and c
    // + 2 inside the buffer.
    const int32_t rows = h3 / 2 - 2, cols = w3 / 2 - 2, r0 = h3 / 4, c0 = w3 / 4;
    for (int32_t r = r0; r < r0 + rows; ++r)
        for (int32_t c = c0; c < c0 + cols; ++c) {
            const double a = g(r + 2, c + 2) - g(r, c), d = g(r + 2, c) - g(r, c + 2);
            df += a * a + d * d;
            sf += g(r + 1, c + 1);
        }
    const double nf = static_cast<double>(rows) * cols;
    // The fine part enters at half weight. Coarse differences of 8 at mean grey 128 give 64 - 4 =
    // 60, fine ones of 4 add 0.5 * (32 - 4) = 14, so f is 74.
    f = static_cast<float>(std::max(0.0, f1 + (nf > 0 ? 0.5 * (df / nf - sf / (32 * nf)) : 0.0)));
}

}  // namespace video_treatment
