// The extended-focus computations on small hand-made inputs: the z
// preprocessing's levels and clamps, a uniform image's focus map, the
// topography's confidence and sub-step position, the despike's trimmed mean
// and confidence drop, the fill of cells without confidence, and the
// texture's exact frame values at whole steps.

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <utility>
#include <vector>

#include "modules/acquisition/plugins/VQVideoTreatment/extended_focus.h"
#include "modules/acquisition/plugins/VQVideoTreatment/focus_scan.h"

namespace {

using namespace focus_scan;

// The bytes of a stored frame: grey as it is with the width made even, colour
// as YUY2, in 64 bits for frames of more than 2^30 pixels.
TEST(FocusScan, AStoredFrameTakesItsBytesWithoutWrapping) {
    EXPECT_EQ(SlotBytes(11, 2, 1), 24u);
    EXPECT_EQ(SlotBytes(11, 2, 3), 48u);
    EXPECT_EQ(SlotBytes(11, 2, 4), 48u);
    EXPECT_EQ(SlotBytes(40000, 40000, 3), 3200000000u);
}

TEST(FocusScan, PreprocessingOfUniformAndSteepStacks) {
    struct Case {
        uint8_t p, c, q;
        bool three;
        int level;
        uint8_t expected;
    };
    const Case cases[] = {
        {0, 0, 0, true, 0, 32},         // black: (0 + 128) >> 2
        {255, 255, 255, true, 2, 223},  // white, at any level
        {255, 0, 255, true, 2, 0},      // dark between bright clamps to 0, never wraps
        {0, 200, 0, true, 0, 207},      // 400 >> 4 on top of 182
        {100, 100, 0, false, 1, 107},   // the two-frame form of a still pixel
        {200, 100, 0, false, 0, 94},    // -100 >> 3 rounds toward minus infinity: -13
    };
    for (const Case& c : cases) {
        const int w = 12, h = 3;
        std::vector<uint8_t> p(w * h, c.p), frame(w * h, c.c), q(w * h, c.q), out(w * h, 7);
        PreprocessFrame(w, h, 1, c.level, p.data(), frame.data(), c.three ? q.data() : nullptr, out.data());
        for (uint8_t v : out) ASSERT_EQ(v, c.expected) << int(c.p) << " " << int(c.c) << " " << int(c.q);
    }
    // A colour stack reads the Y byte of each pixel.
    const int w = 11, h = 2, s = extended_focus::Yuy2RowLength(w);
    std::vector<uint8_t> a(s * h, 128), b(s * h, 128), out(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b[y * s + 2 * x] = 255, a[y * s + 2 * x] = 0;
    PreprocessFrame(w, h, 3, 0, a.data(), b.data(), nullptr, out.data());
    for (uint8_t v : out) EXPECT_EQ(v, 254);  // 255 >> 3 on top of 223
}

TEST(FocusScan, AUniformImageMeasuresZeroWithEitherOperator) {
    const int w = 100, h = 100;
    std::vector<uint8_t> pre(w * h, 90);
    for (int mode : {0x00, 0x01, 0x02, 0x03, 0x40, 0x80, 0x81, 0x83}) {
        const int b = (mode & 3) + 2, n = ((w - 2) / b) * ((h - 2) / b);
        std::vector<uint16_t> maps(2 * n + 4 * ((w - 2) / b), 99);
        EXPECT_EQ(MeasureFocus(w, h, b, pre.data(), maps.data(), 1, mode | 0x800), 0);
        for (int i = 0; i < n; ++i) ASSERT_EQ(maps[n + i], 0) << mode;
        EXPECT_EQ(maps[0], 99);  // plane 0 untouched
    }
    // Stripes two pixels wide are sharp under both operators; the block maximum needs bit 11.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pre[y * w + x] = ((x / 2) & 1) ? 200 : 40;
    for (int mode : {0x40, 0x80, 0x82}) {
        const int b = (mode & 3) + 2, nx = (w - 2) / b, n = nx * ((h - 2) / b);
        std::vector<uint16_t> maps(n + 4 * nx);
        EXPECT_EQ(MeasureFocus(w, h, b, pre.data(), maps.data(), 0, mode), 0);
        EXPECT_GT(maps[n / 2], 0);
        EXPECT_GT(MeasureFocus(w, h, b, pre.data(), maps.data(), 0, mode | 0x800), 0);
    }
}

// "Auto" is the variance for two-pixel cells and the gradient for larger
// ones; the block maximum starts blocks only where eight cells fit.
TEST(FocusScan, AutoChoosesTheOperatorByCellSizeAndBlocksNeedEightCells) {
    const int w = 34, h = 34;
    std::vector<uint8_t> pre(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pre[y * w + x] = static_cast<uint8_t>((x * 37 + y * 91 + x * y) % 251);
    const auto plane = [&](int b, int mode) {
        const int nx = (w - 2) / b, n = nx * ((h - 2) / b);
        std::vector<uint16_t> maps(n + 4 * nx);
        MeasureFocus(w, h, b, pre.data(), maps.data(), 0, mode);
        maps.resize(n);
        return maps;
    };
    EXPECT_EQ(plane(2, 0x00), plane(2, 0x40));
    EXPECT_NE(plane(2, 0x00), plane(2, 0x80));
    for (int b : {3, 4, 5}) {
        EXPECT_EQ(plane(b, 0x00), plane(b, 0x80)) << b;
        EXPECT_NE(plane(b, 0x00), plane(b, 0x40)) << b;
    }
    // Sharp only from grid column 8 on (b = 2, origin 1, pixels 18 and on): a 16-column grid
    // has a block there, a 10-column grid (22 pixels wide) has none.
    for (auto [width, found] : {std::pair{34, true}, std::pair{22, false}}) {
        std::vector<uint8_t> image(static_cast<size_t>(width) * h, 90);
        for (int y = 0; y < h; ++y)
            for (int x = 18; x < width; ++x) image[y * width + x] = ((x + y) & 1) ? 220 : 20;
        const int nx = (width - 2) / 2, n = nx * ((h - 2) / 2);
        std::vector<uint16_t> maps(n + 4 * nx);
        const int best = MeasureFocus(width, h, 2, image.data(), maps.data(), 0, 0x800);
        EXPECT_EQ(best > 0, found) << width << ": " << best;
    }
}

// A picture that repeats every b pixels gives every cell the same window,
// so every smoothed cell, edge and corner included, is the window's raw
// measure, and the one block of a 10 x 10 grid sums 16 of them. The values
// are the formulas worked by hand; 65025, the largest gradient, must stay
// unsigned through the smoothing and the block sum.
TEST(FocusScan, PeriodicPicturesMeasureTheirWindowsFormula) {
    auto mixed = [](int x, int y, int b) {
        const int i = x % b, j = y % b;
        return (37 * i + 91 * j + 13 * i * j) % 256;
    };
    auto barsOfTwo = [](int, int y, int) { return y % 4 < 2 ? 255 : 0; };
    auto barsOfOne = [](int, int y, int) { return y % 3 == 0 ? 255 : 0; };
    // Squares of two: a step of two rows and two columns lands on the same colour.
    auto squaresOfTwo = [](int x, int y, int) { return (x / 2 + y / 2) % 2 ? 255 : 0; };
    const struct {
        int b, mode;
        int (*pixel)(int, int, int);
        uint16_t expected;
    } cases[] = {
        {2, 0x40, mixed, 5720},  {3, 0x40, mixed, 4332},     {5, 0x40, mixed, 8324},
        {3, 0x80, mixed, 14882}, {4, 0x80, mixed, 13436},    {5, 0x80, mixed, 11013},
        {2, 0x40, barsOfTwo, 32512}, {3, 0x80, barsOfOne, 40640},
        {4, 0x80, barsOfTwo, 65025}, {4, 0x40, barsOfTwo, 16256},
        // Two-pixel cells pair each pixel with the one two rows down and two
        // columns across: every pair of the bars differs, none of the squares.
        {2, 0x80, barsOfTwo, 65025}, {2, 0x80, squaresOfTwo, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "b " << c.b << " mode " << c.mode << " expected " << c.expected);
        const int w = 10 * c.b + 2, h = w, n = 100;
        std::vector<uint8_t> pre(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) pre[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(c.pixel(x, y, c.b));
        std::vector<uint16_t> maps(n + 40, 7);
        EXPECT_EQ(MeasureFocus(w, h, c.b, pre.data(), maps.data(), 0, c.mode | 0x800), 16 * int32_t{c.expected});
        for (int i = 0; i < n; ++i) ASSERT_EQ(maps[i], c.expected) << "cell " << i;
    }
}

// One bright pixel at the centre of a 7 x 7 window (b = 5) lies in no other
// cell's window, so exactly one raw measure is set: (65025 - 65025 / 49) >> 5
// = 1990. A 100 x 100 frame gives a 19 x 19 grid from (2, 2), so cell (r, c)
// has its centre pixel at (5c + 4, 5r + 4). Five such cells, far apart, show
// the smoothing's weights in the interior, on each kind of border and in two
// corners, each written back at its own cell.
TEST(FocusScan, SmoothingWeighsNeighboursByWhereTheCellLies) {
    const int w = 100, h = 100, b = 5, nx = 19, n = nx * nx;
    std::vector<uint8_t> pre(static_cast<size_t>(w) * h, 0);
    const std::pair<int, int> lit[] = {{0, 0}, {0, 5}, {9, 9}, {5, 18}, {18, 18}};
    for (auto [r, c] : lit) pre[static_cast<size_t>(5 * r + 4) * w + 5 * c + 4] = 255;
    std::vector<uint16_t> expected(n, 0);
    const struct {
        int r, c;
        uint16_t value;
    } smoothed[] = {
        {0, 0, 497},   {0, 1, 248},   {1, 0, 248},   {1, 1, 124},                  // corner: / 4
        {0, 5, 746},   {0, 4, 248},   {0, 6, 248},   {1, 5, 248},   {1, 4, 124}, {1, 6, 124},  // top: 3 / 8
        {9, 9, 497},   {8, 9, 248},   {10, 9, 248},  {9, 8, 248},   {9, 10, 248},             // interior
        {8, 8, 124},   {8, 10, 124},  {10, 8, 124},  {10, 10, 124},
        {5, 18, 746},  {4, 18, 248},  {6, 18, 248},  {5, 17, 248},  {4, 17, 124}, {6, 17, 124},  // right
        {18, 18, 497}, {18, 17, 248}, {17, 18, 248}, {17, 17, 124},                           // corner
    };
    for (const auto& s : smoothed) expected[static_cast<size_t>(s.r) * nx + s.c] = s.value;
    std::vector<uint16_t> maps(2 * n + 4 * nx, 3);
    // Blocks start at cells 0 and 8 of each axis (8 <= 19 - 8 < 16): the top-left
    // one sums the even cells 497 + 248 + 248, the middle one four diagonals.
    EXPECT_EQ(MeasureFocus(w, h, b, pre.data(), maps.data(), 1, 0x43 | 0x800), 993);
    const std::vector<uint16_t> plane(maps.begin() + n, maps.begin() + 2 * n);
    for (int i = 0; i < n; ++i) EXPECT_EQ(plane[i], expected[i]) << "cell " << i / nx << ", " << i % nx;
}

TEST(FocusScan, TopographyConfidenceAndPosition) {
    // One cell's profile over the planes, on a 10 x 10 grid (the cell at the border).
    const int nx = 10, ny = 10, cells = nx * ny;
    auto build = [&](const std::vector<uint16_t>& profile, int mode, int cell) {
        const int count = static_cast<int>(profile.size());
        std::vector<uint16_t> maps(count * cells + 4 * nx, 0);
        for (int k = 0; k < count; ++k) maps[k * cells + cell] = profile[k];
        std::vector<int16_t> map(cells, 77);
        BuildTopography(maps.data(), nx, ny, count, mode, map.data());
        return map[cell];
    };
    EXPECT_EQ(build({10, 40, 10}, 0x4000, 0), 2056);         // q 2, position 8 eighths
    EXPECT_EQ(build({10, 40, 10}, 0x8000, 0), 2 * 1024 + 1);  // the preview names the frame
    EXPECT_EQ(build({20, 20, 20, 20}, 0x4000, 0) >> 10, 1 - 3);  // flat: negative
    EXPECT_EQ(build({0, 0, 9, 0}, 0x8000, 0) >> 10, 7);       // 2 * 9 - 3 = 15, kept at 7
    EXPECT_EQ(build({9, 9, 0, 0}, 0x4000, 0) & 1023, 4);      // half a step toward plane 1
    EXPECT_EQ(build({0, 5, 40, 20}, 0x4000, 0) & 1023, 18);     // 16 + ((240 / 36 + 2) >> 2)
    EXPECT_EQ(build({0, 0, 20, 40}, 0x4000, 0) & 1023, 24 - 2);  // never the last frame itself
    EXPECT_EQ(build({0, 0, 0, 40}, 0x4000, 0) & 1023, 24 - 1);   // u 0 is raised to 1
    std::vector<uint16_t> maps(cells + 4 * nx, 5);
    std::vector<int16_t> map(cells, 9);
    BuildTopography(maps.data(), nx, ny, 1, 0, map.data());
    for (int16_t v : map) EXPECT_EQ(v, 0);
}

// The ambiguity choice raises the offset taken from every confidence; a peak
// on the first plane over a zero background is measured against itself.
TEST(FocusScan, AmbiguityAndAFirstPlanePeakLowerTheConfidence) {
    const int nx = 10, ny = 10, cells = nx * ny;
    struct Case {
        std::vector<uint16_t> profile;
        int mode;
        int16_t cell;
    } cases[] = {
        {{10, 40, 10}, 0x4000, 2 * 1024 + 8},          // A 3: 80 / 16 - 3
        {{10, 40, 10}, 0x4000 | 0x100, 1 * 1024 + 8},  // "Medium": A 4
        {{10, 40, 10}, 0x4000 | 0x200, 0 * 1024 + 8},  // "High": A 5
        {{9, 0, 0, 0}, 0x4000, 0},                     // 18 / (4 + 1 + 0) - 3 = 0, position 0
        {{9, 0, 0, 0}, 0x4000 | 0x200, -2 * 1024 + 0},
    };
    for (const Case& c : cases) {
        const int count = static_cast<int>(c.profile.size());
        std::vector<uint16_t> maps(count * cells + 4 * nx, 0);
        for (int k = 0; k < count; ++k) maps[k * cells] = c.profile[k];
        std::vector<int16_t> map(cells, 77);
        BuildTopography(maps.data(), nx, ny, count, c.mode, map.data());
        EXPECT_EQ(map[0], c.cell) << "mode " << c.mode << ", first value " << c.profile[0];
    }
}

// The spatial fallback by the cell's place: none on the grid border or in a
// preview, the 3 x 3 sums one cell inside, the 5 x 5 ring (without its
// corners) only two cells inside. Every cell is flat at 4 (q = -2); a sharp
// third plane (50) sits in the cells named around the cell looked at.
TEST(FocusScan, TheSpatialFallbackWidensOnlyAwayFromTheBorder) {
    const int nx = 10, ny = 10, cells = nx * ny, count = 3;
    const std::vector<std::pair<int, int>> inner = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1},
                                                    {0, 1},   {1, -1}, {1, 0},  {1, 1}};
    std::vector<std::pair<int, int>> ring, corners = {{-2, -2}, {-2, 2}, {2, -2}, {2, 2}};
    for (int i = -2; i <= 2; ++i)
        for (int j = -2; j <= 2; ++j)
            if ((std::abs(i) == 2) != (std::abs(j) == 2)) ring.emplace_back(i, j);
    ASSERT_EQ(ring.size(), 12u);
    const int16_t flat = -2 * 1024 + 4, preview = -2 * 1024 + 0, sharp = 7 * 1024 + 15;
    struct Case {
        const char* what;
        int r, c, mode;
        const std::vector<std::pair<int, int>>* around;
        int16_t cell;
    } cases[] = {
        {"border, sharp neighbours", 0, 5, 0x4000, &inner, flat},
        {"one inside, sharp neighbours", 1, 1, 0x4000, &inner, sharp},
        {"one inside, sharp ring", 1, 1, 0x4000, &ring, flat},
        {"two inside, sharp ring", 2, 2, 0x4000, &ring, sharp},
        {"two inside, sharp ring corners", 2, 2, 0x4000, &corners, flat},
        {"two inside, preview", 2, 2, 0x8000, &inner, preview},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> maps(count * cells + 4 * nx, 4);
        for (auto [i, j] : *c.around) {
            const int r = c.r + i, col = c.c + j;
            if (r < 0 || r >= ny || col < 0 || col >= nx) continue;
            for (int k = 0; k < count; ++k) maps[k * cells + r * nx + col] = k == 2 ? 50 : 0;
        }
        std::vector<int16_t> map(cells, 77);
        BuildTopography(maps.data(), nx, ny, count, c.mode, map.data());
        EXPECT_EQ(map[c.r * nx + c.c], c.cell) << c.what;
    }
}

// Each fallback starts only below its own confidence: the 3 x 3 sums below 4
// (from the cell's own profile), the 5 x 5 ring below 2 (from the 3 x 3
// sums). Around the cell, the neighbours that would be summed are sharp on
// another plane; a cell at the threshold keeps what it had.
TEST(FocusScan, EachSpatialFallbackStartsBelowItsConfidenceThreshold) {
    const int nx = 10, ny = 10, cells = nx * ny, count = 3;
    struct Case {
        const char* what;
        int at;  // the cell (at, at)
        std::vector<uint16_t> own;
        int16_t cell;
    } cases[] = {
        // 56 / (2 + 1 + 5) - 3 = 4: no fallback; p = 8.
        {"own confidence 4", 1, {5, 28, 5}, 4 * 1024 + 8},
        // 56 / (3 + 1 + 5) - 3 = 3: the 3 x 3 sums 620 112 24, q = 1240 / 125 - 3 = 6,
        // p = ((904 / 621) + 1) >> 1 = 1.
        {"own confidence 3", 1, {5, 28, 6}, 6 * 1024 + 1},
        // The 3 x 3 sums 20 80 20: 160 / (10 + 1 + 20) - 3 = 2: no ring; p = 8.
        {"3 x 3 confidence 2", 2, {5, 20, 5}, 2 * 1024 + 8},
        // The 3 x 3 sums 24 80 24: 160 / (12 + 1 + 24) - 3 = 1: the ring (600 on plane 2)
        // gives 24 80 624, q = 1248 / (40 + 1 + 52) - 3 = 10, kept at 7; p = 16 - 1.
        {"3 x 3 confidence 1", 2, {6, 20, 6}, 7 * 1024 + 15},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> maps(count * cells + 4 * nx, 0);
        auto at = [&](int k, int r, int col) -> uint16_t& { return maps[k * cells + r * nx + col]; };
        for (int k = 0; k < count; ++k) at(k, c.at, c.at) = c.own[k];
        for (int i = -2; i <= 2; ++i)
            for (int j = -2; j <= 2; ++j) {
                const bool inner = std::abs(i) <= 1 && std::abs(j) <= 1, corner = std::abs(i) == 2 && std::abs(j) == 2;
                if (i == 0 && j == 0) continue;
                if (c.at == 1 && inner) at(0, c.at + i, c.at + j) = 50;  // the 3 x 3 sums' neighbours
                if (c.at == 2 && !inner && !corner) at(2, c.at + i, c.at + j) = 50;  // the ring
            }
        std::vector<int16_t> map(cells, 77);
        BuildTopography(maps.data(), nx, ny, count, 0x4000, map.data());
        EXPECT_EQ(map[c.at * nx + c.at], c.cell) << c.what;
    }
}

// The background's largest value is remembered through a cell's fallback
// sums: when a widened profile has nothing outside its peak, the plane that
// was the background before is still the one its confidence is measured by.
TEST(FocusScan, AWidenedProfileWithNoBackgroundKeepsTheCellsEarlierBackgroundPlane) {
    const int nx = 10, ny = 10, cells = nx * ny, count = 5;
    std::vector<uint16_t> maps(count * cells + 4 * nx, 0);
    auto at = [&](int k, int r, int c) -> uint16_t& { return maps[k * cells + r * nx + c]; };
    // The cell (1, 1): a peak on plane 1, the background's largest on plane 3.
    at(1, 1, 1) = 10, at(3, 1, 1) = 6;
    // Its right neighbour (weight 2) moves the widened peak to plane 2.
    at(2, 1, 2) = 54, at(3, 1, 2) = 38;
    std::vector<int16_t> map(cells, 77);
    BuildTopography(maps.data(), nx, ny, count, 0x4000, map.data());
    // First: kmax 1, k2 3, q = 20 / (3 + 1 + 3) - 3 = -1, so the 3 x 3 sums:
    // 0 40 108 100 0, kmax 2, nothing outside 1 .. 3, k2 still 3:
    // q = 216 / (50 + 1 + 0) - 3 = 1; p = 16 + ((960 / 69 + 2) >> 2) = 19.
    EXPECT_EQ(map[1 * nx + 1], 1024 + 19);
}

TEST(FocusScan, DespikeClampsToTheTrimmedMeanAndDropsLoneCells) {
    const int nx = 10, ny = 10;
    // A corner with three confidence-0 neighbours at 10, 20, 30: m = 21.
    std::vector<int16_t> map(nx * ny, -3072);
    map[0] = 3 * 1024 + 100;
    map[1] = 10, map[nx] = 20, map[nx + 1] = 30;
    DespikeTopography(map.data(), nx, ny);
    EXPECT_EQ(map[0], 3 * 1024 + 37);
    EXPECT_EQ(map[5 * nx + 5], -3072);  // negative cells never change
    // A lone confident cell loses 3 from its confidence, keeping its position.
    map[8 * nx + 8] = 2 * 1024 + 50;
    DespikeTopography(map.data(), nx, ny);
    EXPECT_EQ(map[8 * nx + 8], -1024 + 50);
    // An inside cell among eight at 40 is kept within 24 .. 56.
    std::vector<int16_t> field(nx * ny, 40);
    field[5 * nx + 5] = 1024 + 90;
    DespikeTopography(field.data(), nx, ny);
    EXPECT_EQ(field[5 * nx + 5], 1024 + 56);
    EXPECT_EQ(field[5 * nx + 4], 40);  // its neighbours' own means stay near 40
    // Every cell is judged by the map as it was before the pass: the corner
    // (confidence 7 at 100) is pulled to 27, but its neighbour still weighs
    // it at 100: m = (6 - 100 - 10 + 800 + 40) / 10 = 73, so 10 becomes 57
    // (with the corner's new 27 it would have stayed at 10).
    std::vector<int16_t> order(nx * ny, -3072);
    order[0] = 7 * 1024 + 100;
    for (int at : {1, 2, nx, nx + 1, nx + 2}) order[at] = 10;
    DespikeTopography(order.data(), nx, ny);
    EXPECT_EQ(order[0], 7 * 1024 + 27);
    EXPECT_EQ(order[1], 57);
}

// An edge cell needs a support of 4, a corner 3; a smooth map passes unchanged.
TEST(FocusScan, DespikeLeavesASmoothMapAloneAndWantsMoreSupportOnEdgesThanInCorners) {
    const int nx = 6, ny = 5;
    std::vector<int16_t> smooth(nx * ny);
    for (int r = 0; r < ny; ++r)
        for (int c = 0; c < nx; ++c) smooth[r * nx + c] = static_cast<int16_t>((r + c) % 4 * 1024 + 200 + 3 * c + 2 * r);
    std::vector<int16_t> map = smooth;
    for (int pass = 0; pass < 8; ++pass) DespikeTopography(map.data(), nx, ny);
    EXPECT_EQ(map, smooth);

    // Three confidence-0 neighbours (W = 3): enough for a corner, not for an edge cell.
    struct Case {
        int r, c;
        std::vector<std::pair<int, int>> neighbours;
        int16_t want;
    } cases[] = {
        {0, 0, {{0, 1}, {1, 0}, {1, 1}}, static_cast<int16_t>(3 * 1024 + 37)},
        {0, 2, {{0, 1}, {1, 2}, {0, 3}}, static_cast<int16_t>(100)},
        {2, 2, {{1, 1}, {1, 2}, {1, 3}, {2, 1}}, static_cast<int16_t>(3 * 1024 + 42)},
    };
    for (const Case& k : cases) {
        std::vector<int16_t> m(nx * ny, -3072);
        m[k.r * nx + k.c] = 3 * 1024 + 100;
        int position = 10;
        for (auto [r, c] : k.neighbours) m[r * nx + c] = static_cast<int16_t>(position), position += 10;
        DespikeTopography(m.data(), nx, ny);
        EXPECT_EQ(m[k.r * nx + k.c], k.want) << k.r << "," << k.c;
    }
}

TEST(FocusScan, CellsWithoutConfidenceTakeTheirNeighboursPositions) {
    const int nx = 12, ny = 12;
    std::vector<int16_t> map(nx * ny, static_cast<int16_t>(-2 * 1024 + 5));
    std::vector<int16_t> same = map;
    InterpolateTopography(map.data(), nx, ny);
    EXPECT_EQ(map, same);  // nothing confident: nothing moves
    for (int c = 0; c < nx; ++c) map[c] = 100, map[(ny - 1) * nx + c] = 100;
    for (int r = 0; r < ny; ++r) map[r * nx] = 100, map[r * nx + nx - 1] = 100;
    InterpolateTopography(map.data(), nx, ny);
    for (int r = 1; r < ny - 1; ++r)
        for (int c = 1; c < nx - 1; ++c) {
            EXPECT_EQ(map[r * nx + c] & 1023, 100);
            EXPECT_LT(map[r * nx + c], 0);  // still without confidence
        }
}

TEST(FocusScan, TheTextureAtWholeStepsIsTheFramesOwnPicture) {
    const int w = 40, h = 40, b = 2, count = 6;
    const int nx = (w - 2) / b, ny = (h - 2) / b;
    std::vector<std::vector<uint8_t>> frames(count);
    std::vector<std::vector<uint8_t>> bgr(count);
    for (int k = 0; k < count; ++k) {
        bgr[k].resize(w * h * 3);
        for (size_t i = 0; i < bgr[k].size(); ++i) bgr[k][i] = static_cast<uint8_t>((i * 7 + k * 40) % 200 + 20);
        frames[k].resize(SlotBytes(w, h, 3));
        extended_focus::ConvertFrameToYuy2(frames[k].data(), bgr[k].data(), w, h, 3);
    }
    // Every cell at frame 3 (24 eighths), "Sharpen" at every level.
    std::vector<int16_t> map(nx * ny, 24);
    for (int sharpen = 0; sharpen < 4; ++sharpen) {
        std::vector<uint8_t> texture(w * h * 4, 0xAB);
        ComposeTexture(texture.data(), frames, w, h, 4, map.data(), count, b, sharpen << 12);
        std::vector<uint8_t> expected(w * h * 4, 0xAB);
        for (int y = 0; y < h; ++y)
            ConvertYuy2ToBgr(expected.data() + y * w * 4, 4, frames[3].data() + y * extended_focus::Yuy2RowLength(w), 0, w);
        if (sharpen == 0) {
            EXPECT_EQ(texture, expected);
        }
        for (int i = 0; i < w * h; ++i) ASSERT_EQ(texture[i * 4 + 3], 0xAB);  // the fourth byte is kept
    }
    // The preview copies the named frame, whatever the confidence bits.
    std::vector<int16_t> preview(nx * ny, static_cast<int16_t>(-1024 + 2));
    std::vector<uint8_t> texture(w * h * 3), expected(w * h * 3);
    ComposeTexture(texture.data(), frames, w, h, 3, preview.data(), count, b, 0x8000);
    for (int y = 0; y < h; ++y)
        ConvertYuy2ToBgr(expected.data() + y * w * 3, 3, frames[2].data() + y * extended_focus::Yuy2RowLength(w), 0, w);
    EXPECT_EQ(texture, expected);
}

// Grey YUY2 frames of one luma each (chroma 128) and the neutral colour a
// luma converts to.
std::vector<std::vector<uint8_t>> FlatFrames(int w, int h, std::initializer_list<int> lumas) {
    std::vector<std::vector<uint8_t>> frames;
    const int s = extended_focus::Yuy2RowLength(w);
    for (int luma : lumas) {
        std::vector<uint8_t> f(SlotBytes(w, h, 4), 128);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) f[static_cast<size_t>(y) * s + x * 2] = static_cast<uint8_t>(luma);
        frames.push_back(std::move(f));
    }
    return frames;
}
uint8_t NeutralOf(int luma) {
    const uint8_t pixel[4] = {static_cast<uint8_t>(luma), 128, static_cast<uint8_t>(luma), 128};
    uint8_t bgr[3];
    ConvertYuy2ToBgr(bgr, 3, pixel, 0, 1);
    return bgr[0];
}

// The final texture blends positions between cell rows inside the vertical
// band by the in-cell weights (b = 5: 102, 51, 0 toward the row above, then
// the row below; b = 4: 96, 32 above, 32, 96 below) and not above the band;
// positions below one step blend the first two frames linearly.
TEST(FocusScan, TheFinalTextureBlendsCellRowsByTheInCellWeights) {
    struct Case {
        int b, size;
        std::vector<std::pair<int, int>> rows;  // image row, expected z (256ths of a step)
    };
    const Case cases[] = {
        {5, 52, {{2, 256}, {6, 102}, {7, 51}, {8, 0}, {9, 51}, {10, 102}}},
        {4, 42, {{2, 256}, {5, 96}, {6, 32}, {7, 32}, {8, 96}}},
    };
    for (const Case& c : cases) {
        const int w = c.size, h = c.size, nx = (w - 2) / c.b, ny = (h - 2) / c.b;
        const auto frames = FlatFrames(w, h, {60, 160, 200, 220});
        // Cell row 0 at frame 1, row 1 at frame 0, row 2 at frame 1 (eighths).
        std::vector<int16_t> map(static_cast<size_t>(nx) * ny, 0);
        for (int x = 0; x < nx; ++x) map[x] = 8, map[2 * nx + x] = 8;
        std::vector<uint8_t> texture(static_cast<size_t>(w) * h * 3);
        ComposeTexture(texture.data(), frames, w, h, 3, map.data(), 4, c.b, 0);
        for (auto [y, z] : c.rows) {
            const int luma = z >= 256 ? 160 : (z * 160 + (256 - z) * 60) >> 8;
            for (int x : {0, w / 2, w - 1})
                EXPECT_EQ(texture[(static_cast<size_t>(y) * w + x) * 3], NeutralOf(luma))
                    << "b " << c.b << " row " << y << " column " << x;
        }
    }
}

// Positions along z, worked out by hand from the kernel: "Sharpen" at a whole
// step is an unsharp mask of the frame and its two neighbours (Lite: -25,
// 306, -25 in 256ths, Strong: -101, 458, -101), "Off" between two middle
// frames is the cubic kernel, and between the last two frames the blend is
// linear whatever the sharpening.
TEST(FocusScan, TheFinalTextureFollowsTheZKernelOfItsSharpening) {
    const int w = 20, h = 20, b = 2, nx = (w - 2) / b, ny = (h - 2) / b;
    const auto frames = FlatFrames(w, h, {60, 160, 200, 220, 230});
    struct Case {
        const char* what;
        int eighths, sharpen, luma;
    } cases[] = {
        {"Lite at frame 2", 16, 1, (-25 * 160 + 306 * 200 - 25 * 220) >> 8},
        {"Strong at frame 2", 16, 3, (-101 * 160 + 458 * 200 - 101 * 220) >> 8},
        {"Off at frame 2", 16, 0, 200},
        // t = 0.5: w0 = w3 = trunc(-32 + 0.5) = -31, w2 = trunc(160 + 0.5), w1 = 158.
        {"Off half way from 1 to 2", 12, 0, (-31 * 60 + 158 * 160 + 160 * 200 - 31 * 220) >> 8},
        {"Strong half way from 3 to 4", 28, 3, (128 * 230 + 128 * 220) >> 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int16_t> map(static_cast<size_t>(nx) * ny, static_cast<int16_t>(c.eighths));
        std::vector<uint8_t> texture(static_cast<size_t>(w) * h * 3);
        ComposeTexture(texture.data(), frames, w, h, 3, map.data(), 5, b, c.sharpen << 12);
        for (int y : {0, h / 2, h - 1})
            for (int x : {0, w / 2, w - 1})
                ASSERT_EQ(texture[(static_cast<size_t>(y) * w + x) * 3], NeutralOf(c.luma)) << y << " " << x;
    }
}

// A stack of two frames still gives the final texture its z blend: half a
// step between them is their mean, not the lower frame.
TEST(FocusScan, ATwoFrameStackBlendsItsFramesAlongZ) {
    const int w = 20, h = 20, b = 2, nx = (w - 2) / b, ny = (h - 2) / b;
    const auto frames = FlatFrames(w, h, {60, 160});
    std::vector<int16_t> map(static_cast<size_t>(nx) * ny, 4);
    std::vector<uint8_t> texture(static_cast<size_t>(w) * h * 3);
    ComposeTexture(texture.data(), frames, w, h, 3, map.data(), 2, b, 0);
    for (size_t i = 0; i < texture.size(); ++i) ASSERT_EQ(texture[i], NeutralOf(110)) << i;
}

}  // namespace

// The ring search: a cell among eight confident neighbours takes the edge
// neighbours at full weight and the diagonal ones at 1/sqrt(2), and stops
// there; a border cell looks only into the grid; a stop keeps later rows.
// Neutral pixels keep chroma 128 on both colour paths and on an odd width's
// last pixel, so white, black and grey come back from the texture's inverse
// conversion without a colour cast.
TEST(FocusScan, NeutralGreyKeepsItsChromaAndComesBackUnchanged) {
    constexpr int w = 3, h = 1;
    for (int bpp : {3, 4})
        for (int level : {0, 16, 128, 255}) {
            std::vector<uint8_t> bgr(w * bpp, static_cast<uint8_t>(level)), yuy2(SlotBytes(w, h, bpp));
            extended_focus::ConvertFrameToYuy2(yuy2.data(), bgr.data(), w, h, bpp);
            for (int i : {1, 3, 5, 7}) EXPECT_EQ(yuy2[i], 128) << bpp << " " << level << " " << i;
            // Studio range: black is 16 and white 235 on both paths.
            if (level == 0 || level == 255) {
                for (int i : {0, 2, 4, 6}) EXPECT_EQ(yuy2[i], level == 0 ? 16 : 235) << bpp << " " << level << " " << i;
            }
            std::vector<uint8_t> back(w * 3);
            ConvertYuy2ToBgr(back.data(), 3, yuy2.data(), 0, w);
            for (int i = 0; i < w * 3; ++i) EXPECT_NEAR(back[i], level, 1) << bpp << " " << level << " " << i;
        }
}

// A quadrant whose ring has cells inside the grid on its leading side and on
// its trailing side, but none on both, counts nothing from that ring and
// stays open: the next rings may still reach into the grid through it.
TEST(FocusScan, AQuadrantStaysOpenWhileItsRingOnlyGrazesTheGrid) {
    const int nx = 6, ny = 7;
    std::vector<int16_t> map(nx * ny, static_cast<int16_t>(-1024));
    map[0 * nx + 5] = 50;
    map[2 * nx + 2] = 60;
    map[5 * nx + 2] = 80;
    InterpolateTopography(map.data(), nx, ny);
    EXPECT_EQ(map[6 * nx + 0] & 1023, 70);
    EXPECT_LT(map[6 * nx + 0], 0);
}

TEST(FocusScan, TheFillSearchesRingByRingInEveryDirection) {
    const int nx = 5, ny = 5;
    std::vector<int16_t> map(nx * ny, 0);
    map[2 * nx + 2] = static_cast<int16_t>(-1024 + 7);
    map[1 * nx + 2] = 10;  // up
    map[2 * nx + 3] = 20;  // right
    map[3 * nx + 2] = 30;  // down
    map[2 * nx + 1] = 40;  // left
    InterpolateTopography(map.data(), nx, ny);
    EXPECT_EQ(map[2 * nx + 2], -1024 + 14);  // 100 * 1048576 / (4 * 1048576 + 4 * 741455)

    // A corner cell of a grid confident at 50 on its right and 90 below only.
    std::vector<int16_t> corner(nx * ny, static_cast<int16_t>(-1024));
    corner[0 * nx + 1] = 50;
    corner[1 * nx + 0] = 90;
    InterpolateTopography(corner.data(), nx, ny);
    EXPECT_EQ(corner[0] & 1023, 70);
    EXPECT_LT(corner[0], 0);

    // A stop before row 2: rows 0 and 1 filled, the others untouched.
    std::vector<int16_t> rows(nx * ny, static_cast<int16_t>(-1024));
    for (int c = 0; c < nx; ++c) rows[c] = 60;
    std::vector<int32_t> seen;
    InterpolateTopography(rows.data(), nx, ny, [&](int32_t y) {
        seen.push_back(y);
        return y < 2;
    });
    EXPECT_EQ(seen, (std::vector<int32_t>{-1, 0, 1, 2}));
    EXPECT_EQ(rows[1 * nx + 2] & 1023, 60);
    EXPECT_EQ(rows[2 * nx + 2], -1024);
}
