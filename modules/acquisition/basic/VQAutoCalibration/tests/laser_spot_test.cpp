// The spot search against a plain reading of its definition (threshold,
// erosion of the whole window while 100 cells or more are set, centroid) on
// blobs of several shapes, their lines read from the whole image and one at
// a time through a single work buffer, and the cases that fail.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "modules/acquisition/basic/VQAutoCalibration/laser_spot.h"

namespace {

// Checks FindSpot against Reference, a slow direct computation, by running both on the same
// synthetic images and demanding equal results. Image holds the cells with one coordinate per
// column and per row, and hands its lines out straight from storage or through one reused buffer.
// The axes have different steps, 0.5 and 0.25, so swapped axes or bare indices returned as
// coordinates would show. The last test needs no reference: it lists inputs in which nothing may
// be found.
struct Image {
    int32_t w, h;
    std::vector<float> v, xs, ys;
    Image(int32_t width, int32_t height, float ground) : w(width), h(height), v(static_cast<size_t>(width) * height, ground) {
        for (int32_t i = 0; i < w; ++i) xs.push_back(0.5f * i);
        for (int32_t i = 0; i < h; ++i) ys.push_back(0.25f * i);
    }
    float& at(int32_t x, int32_t y) { return v[static_cast<size_t>(y) * w + x]; }
    // The returned function points back at this Image, which must outlive it.
    std::function<const float*(int32_t)> Lines() const {
        return [this](int32_t r) { return v.data() + static_cast<size_t>(r) * w; };
    }
    // As the matrix line access gives them: every line in one work buffer,
    // good only until the next line is asked for.
    std::function<const float*(int32_t)> OneLineAtATime() const {
        // Shared ownership, because std::function needs a copyable callable and its copies must go
        // on using the same buffer.
        auto work = std::make_shared<std::vector<float>>(static_cast<size_t>(w));
        return [this, work](int32_t r) {
            std::copy_n(v.data() + static_cast<size_t>(r) * w, w, work->begin());
            return work->data();
        };
    }
};

// The definition, cell by cell over the whole window.
bool Reference(const Image& im, double fraction, double& x, double& y) {
    // Half the shorter side, rounded down to a multiple of four: 640 x 480 gives 240, centred from
    // column 200 and row 120.
    const int32_t n = (std::min(im.w, im.h) / 2) & ~3;
    if (n < 4) return false;
    const int32_t x0 = (im.w - n) / 2, y0 = (im.h - n) / 2;
    auto value = [&](int32_t r, int32_t j) { return im.v[static_cast<size_t>(y0 + r) * im.w + x0 + j]; };
    double peak = 0;
    for (int32_t r = 0; r < n; ++r)
        for (int32_t j = 0; j < n; ++j) peak = std::max(peak, static_cast<double>(value(r, j)));
    if (!(fraction * peak > 1)) return false;
    std::vector<std::vector<int>> mask(n, std::vector<int>(n, 0)), scratch = mask;
    // The outermost ring stays 0, so the first erosion can read all eight neighbours without
    // leaving the mask.
    for (int32_t r = 1; r < n - 1; ++r)
        for (int32_t j = 1; j < n - 1; ++j) mask[r][j] = value(r, j) > fraction * peak;
    int32_t a = 1, b = n - 1;
    while ((n - 1) / 2 > 1 && a < (n - 1) / 2) {
        int32_t set = 0;
        for (int32_t r = a; r < b; ++r)
            for (int32_t j = a; j < b; ++j) set += mask[r][j];
        if (set < 100) break;
        // A cell survives only if its whole 3 x 3 neighbourhood is set. Results go to scratch,
        // since writing into mask would let cells already eroded in this pass affect their
        // neighbours.
        for (int32_t r = a; r < b; ++r)
            for (int32_t j = a; j < b; ++j) {
                int all = 1;
                for (int dr = -1; dr <= 1; ++dr)
                    for (int dj = -1; dj <= 1; ++dj) all &= mask[r + dr][j + dj];
                scratch[r][j] = all;
            }
        for (int32_t r = a; r < b; ++r) mask[r] = scratch[r];
        // Keeps b equal to n - a, the bound the centroid loops use.
        ++a, --b;
    }
    int32_t count = 0;
    float sx = 0, sy = 0;
    for (int32_t r = a; r < n - a; ++r)
        for (int32_t j = a; j < n - a; ++j)
            if (mask[r][j]) ++count, sx += im.xs[x0 + j], sy += im.ys[y0 + r];
    // Erosion can remove the whole blob. The bar at the edge starts as 13 x 121 cells, loses two
    // each way per pass down to 1 x 109, still 100 or more, and the next pass leaves nothing.
    if (!count) return false;
    // The division is done in float and only then widened; dividing in double could give a result
    // that EXPECT_DOUBLE_EQ rejects.
    x = sx / count, y = sy / count;
    return true;
}

TEST(LaserSpot, TheSearchMatchesItsDefinitionOnBlobsOfSeveralShapes) {
    const struct {
        const char* what;
        int32_t cx, cy, rx, ry;  // an ellipse
        bool square;             // a rectangle instead
    } blobs[] = {{"disc", 330, 250, 30, 30, false}, {"ellipse", 300, 230, 45, 12, false},
                 {"off-centre", 250, 180, 20, 25, false}, {"three by three", 320, 240, 1, 1, true},
                 {"bar at the edge", 205, 200, 8, 60, true}};
    for (const auto& blob : blobs) {
        SCOPED_TRACE(blob.what);
        Image im(640, 480, 100.0f);
        for (int32_t y = 0; y < im.h; ++y)
            for (int32_t x = 0; x < im.w; ++x) {
                const double dx = double(x - blob.cx) / blob.rx, dy = double(y - blob.cy) / blob.ry;
                const bool in = blob.square ? std::abs(x - blob.cx) <= blob.rx && std::abs(y - blob.cy) <= blob.ry
                                            : dx * dx + dy * dy <= 1;
                if (in) im.at(x, y) = 4000.0f;
            }
        double ex = 0, ey = 0;
        const bool expected = Reference(im, 0.95, ex, ey);
        for (const bool shared : {false, true}) {
            SCOPED_TRACE(shared ? "one line at a time" : "the whole image");
            VQSpotResult spot;
            ASSERT_EQ(FindSpot(shared ? im.OneLineAtATime() : im.Lines(), im.xs.data(), im.w, im.ys.data(), im.h,
                               0.95, spot),
                      expected);
            // These checks also run when both searches find nothing, as for the bar: the window
            // must still be filled in and the spot be 0, 0.
            EXPECT_EQ(spot.side, 240);
            EXPECT_EQ(spot.x0, 200);
            EXPECT_EQ(spot.y0, 120);
            EXPECT_DOUBLE_EQ(spot.x, ex);
            EXPECT_DOUBLE_EQ(spot.y, ey);
        }
    }
}

// Cells at and a float step either side of the threshold, 0.95 x 4003
// (3802.85, whose nearest float lies above it): the comparison is the exact
// one of the definition.
TEST(LaserSpot, CellsNextToTheThresholdAreTakenAsTheDefinitionTakesThem) {
    const float near = static_cast<float>(0.95 * 4003.0);
    for (const float level : {near, std::nextafter(near, 0.0f), std::nextafter(near, 5000.0f)}) {
        SCOPED_TRACE(level);
        Image im(640, 480, 100.0f);
        for (int32_t y = 230; y < 250; ++y)
            for (int32_t x = 310; x < 330; ++x) im.at(x, y) = level;
        // Overwrites a 10 x 10 corner of the first block and supplies the peak, so the threshold
        // is the same for all three levels. A level above it starts with 500 cells set, one below
        // with 200.
        for (int32_t y = 240; y < 250; ++y)
            for (int32_t x = 300; x < 320; ++x) im.at(x, y) = 4003.0f;
        double ex = 0, ey = 0;
        VQSpotResult spot;
        const bool expected = Reference(im, 0.95, ex, ey);
        ASSERT_EQ(FindSpot(im.Lines(), im.xs.data(), im.w, im.ys.data(), im.h, 0.95, spot), expected);
        EXPECT_DOUBLE_EQ(spot.x, ex);
        EXPECT_DOUBLE_EQ(spot.y, ey);
    }
}

TEST(LaserSpot, ADimImageOrAnUnreachedThresholdFindsNothing) {
    Image dim(64, 64, 1.0f);
    VQSpotResult spot;
    EXPECT_FALSE(FindSpot(dim.Lines(), dim.xs.data(), 64, dim.ys.data(), 64, 0.95, spot)) << "0.95 x 1 is not above 1";
    EXPECT_FALSE(FindSpot(dim.Lines(), dim.xs.data(), 64, dim.ys.data(), 64, 1.5, spot)) << "no cell above 1.5";
    Image infinite(64, 64, 100.0f);
    // The block lies inside the 32 x 32 window that starts at 16, so the search meets the infinite
    // peak.
    for (int32_t y = 28; y < 36; ++y)
        for (int32_t x = 28; x < 36; ++x) infinite.at(x, y) = INFINITY;
    EXPECT_FALSE(FindSpot(infinite.Lines(), infinite.xs.data(), 64, infinite.ys.data(), 64, 0.95, spot))
        << "no cell above an infinite threshold";
    // Half of 7 is 3, which rounds down to 0, so this fails for its size although every cell is
    // bright.
    Image tiny(7, 7, 500.0f);
    EXPECT_FALSE(FindSpot(tiny.Lines(), tiny.xs.data(), 7, tiny.ys.data(), 7, 0.95, spot));
}

}  // namespace
