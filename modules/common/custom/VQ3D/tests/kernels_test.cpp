// The geometry kernels of the 3-D view against the numbers they must give.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include "modules/common/custom/VQ3D/scene_kernels.h"

namespace {

// Counts what a build hands over and keeps the quads' alphas.
struct CountingSink : CVQGeometrySink {
    void Quad(const float*, float alpha, const float*, const float (*)[3], const float (*)[3]) override {
        alphas.push_back(alpha);
    }
    void Triangle(const float (*)[3], const float (*normal)[3], const float (*)[3]) override {
        ++triangles;
        lastNormalZ = normal[0][2];
    }
    std::vector<float> alphas;
    int32_t triangles = 0;
    float lastNormalZ = 0;
};

// An nx x ny x nz buffer of one colour (blue, green, red).
std::vector<uint8_t> Block(int32_t nx, int32_t ny, int32_t nz, uint8_t r, uint8_t g, uint8_t b) {
    const int32_t aw = ArrayWidth(nx);
    std::vector<uint8_t> v(static_cast<size_t>(aw) * ny * nz, 0);
    for (int32_t z = 0; z < nz; ++z)
        for (int32_t y = 0; y < ny; ++y)
            for (int32_t x = 0; x < nx; ++x) {
                uint8_t* p = &v[(static_cast<size_t>(z) * ny + y) * aw + 3 * x];
                p[0] = b;
                p[1] = g;
                p[2] = r;
            }
    return v;
}

CVQSceneSettings Whole(int32_t nx, int32_t ny, int32_t nz) {
    CVQSceneSettings s;
    s.slice = {0, nx, 0, ny, 0, nz};
    return s;
}

}  // namespace

TEST(View3DKernels, CameraKeepsAnglesAndDistanceInRange) {
    struct Case {
        float lon;
        double dist;
        float wantLon;
        double wantDist;
    } cases[] = {{-30, 5, 330, 5}, {725, 5, 5, 5}, {-400, 5, -40, 5}, {10, 0.01, 10, 0.1}, {10, 12, 10, 5}};
    for (const Case& c : cases) {
        const CVQCamera cam = WrapCamera(c.lon, 60, c.dist, 0, 0, 0);
        EXPECT_FLOAT_EQ(cam.longitude, c.wantLon) << c.lon;
        EXPECT_DOUBLE_EQ(cam.distance, c.wantDist) << c.dist;
    }
    // A saved view that holds no numbers gives a camera of whole values.
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const CVQCamera bad = WrapCamera(static_cast<float>(nan), static_cast<float>(inf), nan, nan, inf, -inf);
    EXPECT_EQ(bad.longitude, 0.0f);
    EXPECT_EQ(bad.latitude, 0.0f);
    EXPECT_DOUBLE_EQ(bad.distance, 5.0);
    EXPECT_EQ(bad.shiftX, 0.0f);
    EXPECT_EQ(bad.shiftY, 0.0f);
    EXPECT_EQ(bad.shiftZ, 0.0f);
}

TEST(View3DKernels, RowWidthsPadToFourBytes) {
    EXPECT_EQ(ArrayWidth(3), 12);
    EXPECT_EQ(ArrayWidth(3) * 4 * 2, 96);  // a 3 x 4 x 2 buffer
    EXPECT_EQ(ArrayWidth(5), 16);
    EXPECT_EQ(LengthText(127.5), std::string("127.5 \xB5m"));
}

// A texture is painted as it is when it has the grid's size (texture scale
// off) or the grid's steps (on); any other setting of the scale asks neither.
TEST(View3DKernels, ATextureMatchesTheGridBySizeOrByStep) {
    struct Case {
        int32_t scale, tn, tm;
        double tdx, tdy;
        bool matches;
    } cases[] = {
        {0, 100, 100, 7.0, 7.0, true},    // the grid's size, whatever its steps
        {0, 512, 512, 0.5, 0.5, false},   // a 512 x 512 image over 100 x 100 points
        {0, 100, 99, 0.5, 0.5, false},
        {1, 512, 512, 0.5, 0.25, true},   // the grid's steps, whatever its size
        {1, 100, 100, 0.5, 0.5, false},   // the y steps differ
        {1, 100, 100, 0.1, 0.25, false},  // 0.1f is not 0.1
        {2, 512, 512, 7.0, 7.0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextureMatches(c.scale, c.tn, c.tm, 100, 100, 0.5f, 0.25f, c.tdx, c.tdy), c.matches)
            << c.scale << " " << c.tn << " " << c.tdx << " " << c.tdy;
    EXPECT_TRUE(TextureMatches(1, 10, 10, 100, 100, 0.1f, 0.1f, static_cast<double>(0.1f), static_cast<double>(0.1f)));
}

// The painted picture is placed by its offset on the grid (what it does not
// cover stays black; its row padding is no pixel), then mirrored and
// reversed: the offset counts in the painter's columns and rows.
TEST(View3DKernels, TheTexturePictureIsShiftedThenMirroredAndReversed) {
    // A picture of pw x ph pixels numbered 1, 2, ... row by row (blue byte),
    // its row padding filled with a mark that must not show.
    const auto painted = [](int32_t pw, int32_t ph) {
        std::vector<uint8_t> v(static_cast<size_t>(ArrayWidth(pw)) * ph, 0xEE);
        for (int32_t r = 0; r < ph; ++r)
            for (int32_t c = 0; c < pw; ++c) {
                uint8_t* p = &v[static_cast<size_t>(r) * ArrayWidth(pw) + 3 * c];
                p[0] = static_cast<uint8_t>(1 + r * pw + c);
                p[1] = 0x40;
                p[2] = 0x80;
            }
        return v;
    };
    struct Case {
        const char* name;
        int32_t pw, ph, ox, oy;
        bool mirror, reverse;
        std::vector<int32_t> grid;  // 3 x 3, the numbers of the pixels, 0 for black
    } cases[] = {
        {"smaller picture, no offset", 2, 2, 0, 0, false, false, {1, 2, 0, 3, 4, 0, 0, 0, 0}},
        {"one column and one row further", 2, 2, 1, 1, false, false, {0, 0, 0, 0, 1, 2, 0, 3, 4}},
        {"two columns further, one row back", 2, 2, 2, -1, false, false, {0, 0, 3, 0, 0, 0, 0, 0, 0}},
        {"mirrored", 2, 2, 0, 0, true, false, {0, 2, 1, 0, 4, 3, 0, 0, 0}},
        {"reversed", 2, 2, 0, 0, false, true, {0, 0, 0, 3, 4, 0, 1, 2, 0}},
        {"shifted, then mirrored and reversed", 2, 2, 1, 0, true, true, {0, 0, 0, 4, 3, 0, 2, 1, 0}},
        {"the grid's size, mirrored and reversed", 3, 3, 0, 0, true, true, {9, 8, 7, 6, 5, 4, 3, 2, 1}},
        {"an offset past every column", 3, 3, std::numeric_limits<int32_t>::min() + 1, 0, false, false,
         {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> out =
            AlignTexture(painted(c.pw, c.ph), c.pw, c.ph, 3, 3, c.ox, c.oy, c.mirror, c.reverse);
        ASSERT_EQ(out.size(), static_cast<size_t>(ArrayWidth(3)) * 3);
        std::vector<int32_t> numbers;
        for (int32_t r = 0; r < 3; ++r)
            for (int32_t k = 0; k < 3; ++k) {
                const uint8_t* p = &out[static_cast<size_t>(r) * ArrayWidth(3) + 3 * k];
                const bool black = p[0] == 0 && p[1] == 0 && p[2] == 0;
                EXPECT_TRUE(black || (p[1] == 0x40 && p[2] == 0x80)) << "pixel " << r << ", " << k;
                numbers.push_back(black ? 0 : p[0]);
            }
        EXPECT_EQ(numbers, c.grid);
    }
}

TEST(View3DKernels, ASolidBlockShowsOnlyItsOuterFaces) {
    const auto v = Block(2, 2, 2, 100, 120, 140);
    CVQSceneSettings s = Whole(2, 2, 2);
    s.opacity0 = s.opacity1 = 1.0;
    CountingSink sink;
    const CVQVolumeResult r = BuildVolumeQuads(v.data(), 1, 1, 1, 2, 2, 2, ArrayWidth(2), s, 30, 60, nullptr, sink);
    EXPECT_EQ(r.faces, 24);
    EXPECT_EQ(sink.alphas.size(), 24u);
}

// A slice box stored for a larger volume (another user's settings, a damaged
// settings file) is brought inside the buffer: the planes around it are never
// read as voxels.
TEST(View3DKernels, ASliceBoxBeyondTheVolumeIsKeptInsideIt) {
    // A 2 x 2 x 2 volume in the middle of four planes of the same colour.
    const int32_t plane = ArrayWidth(2) * 2;
    const auto v = Block(2, 2, 4, 100, 120, 140);
    const uint8_t* volume = v.data() + plane;
    struct Case {
        std::array<int32_t, 6> box;
        int32_t faces;
    } cases[] = {{{0, 2, 0, 2, 0, 3}, 24},  {{0, 2, 0, 2, -1, 2}, 24}, {{-1, 2, 0, 2, 0, 2}, 24},
                 {{0, 2, -1, 3, 0, 2}, 24}, {{0, 2, 0, 2, 5, 9}, 0},   {{-9, -5, 0, 2, 0, 2}, 0}};
    for (const Case& c : cases) {
        CVQSceneSettings s = Whole(2, 2, 2);
        s.slice = c.box;
        s.opacity0 = s.opacity1 = 1.0;
        CountingSink sink;
        EXPECT_EQ(BuildVolumeQuads(volume, 1, 1, 1, 2, 2, 2, ArrayWidth(2), s, 30, 60, nullptr, sink).faces, c.faces)
            << c.box[0] << " " << c.box[1] << " " << c.box[2] << " " << c.box[3] << " " << c.box[4] << " " << c.box[5];
    }
}

TEST(View3DKernels, OnlyTheVisibleClassIsDrawnWhenTheHiddenOneIsTransparent) {
    // Left half bright (inside the threshold box), right half dark (outside).
    const int32_t n = 4, aw = ArrayWidth(n);
    auto v = Block(n, n, n, 200, 200, 200);
    for (int32_t z = 0; z < n; ++z)
        for (int32_t y = 0; y < n; ++y)
            for (int32_t x = 2; x < n; ++x) std::memset(&v[(static_cast<size_t>(z) * n + y) * aw + 3 * x], 20, 3);
    CVQSceneSettings s = Whole(n, n, n);
    s.threshold = {100, 100, 100, 300, 255, 255, 255, 765};
    s.opacity1 = 1.0;  // Transparency 0
    s.opacity0 = 0.0;  // HiddenTransparency 1
    CountingSink sink;
    const CVQVolumeResult r = BuildVolumeQuads(v.data(), 1, 1, 1, n, n, n, aw, s, 30, 60, nullptr, sink);
    // A 2 x 4 x 4 slab: its six sides, the one toward the hidden half included.
    EXPECT_EQ(r.faces, 2 * (2 * 4 + 2 * 4 + 4 * 4));
    for (float a : sink.alphas) EXPECT_EQ(a, 1.0f);
    EXPECT_TRUE(r.nesting.empty());  // no translucent pass
}

TEST(View3DKernels, TranslucentVoxelsRunBackToFrontForTheView) {
    const auto v = Block(3, 3, 3, 200, 100, 50);
    CVQSceneSettings s = Whole(3, 3, 3);
    s.opacity1 = 0.5;
    s.opacity0 = 0.5;
    struct Case {
        float lon, lat;
        std::array<int32_t, 3> dirs;  // x, y, z
        const char* nesting;
    } cases[] = {{100, 30, {-1, 1, 1}, "zxy"}, {30, 60, {-1, -1, 1}, "yxz"}, {200, 300, {-1, -1, 1}, "yxz"}, {10, 10, {-1, -1, 1}, "zyx"}};
    for (const Case& c : cases) {
        CountingSink sink;
        const CVQVolumeResult r = BuildVolumeQuads(v.data(), 1, 1, 1, 3, 3, 3, ArrayWidth(3), s, c.lon, c.lat, nullptr, sink);
        EXPECT_EQ(r.backToFront, c.dirs) << c.lon << " " << c.lat;
        EXPECT_EQ(r.nesting, c.nesting) << c.lon << " " << c.lat;
        EXPECT_EQ(r.faces, 6 * 9);  // similar translucent neighbours merge into one body
    }
}

// The cubes' corners: the bounds of every quad and the faces by normal.
struct CornerBounds : CVQGeometrySink {
    void Quad(const float*, float, const float* normal, const float (*v)[3], const float (*)[3]) override {
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], v[i][k]);
                hi[k] = std::max(hi[k], v[i][k]);
            }
        if (normal[0] < 0) minusX.push_back(v[0][0]);
        ++faces;
    }
    std::array<float, 3> lo{1, 1, 1}, hi{-1, -1, -1};
    std::vector<float> minusX;  // the x of each -x face
    int32_t faces = 0;
};

// Proportional axes shrink the shorter extents; a distance setting leaves
// part of each cell empty; the first column of the slice box shows its -x
// face though the voxel left of it, outside the box, is opaque.
TEST(View3DKernels, TheVolumeKeepsItsProportionsGapsAndSliceFaces) {
    struct Case {
        const char* what;
        int32_t nx, ny, nz;
        double dX, dY, dZ, shrinkX;
        std::array<float, 3> span;
    } cases[] = {
        {"X = 2, Y = Z = 1", 2, 1, 1, 1, 1, 1, 0, {1.0f, 0.5f, 0.5f}},
        {"X = 1, Y = Z = 2", 1, 2, 2, 1, 1, 1, 0, {0.5f, 1.0f, 1.0f}},
        {"spacings, not counts", 2, 2, 2, 1, 2, 1, 0, {0.5f, 1.0f, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto v = Block(c.nx, c.ny, c.nz, 100, 120, 140);
        CVQSceneSettings s = Whole(c.nx, c.ny, c.nz);
        s.opacity0 = s.opacity1 = 1.0;
        s.keepRatio = 1;
        CornerBounds b;
        BuildVolumeQuads(v.data(), c.dX, c.dY, c.dZ, c.nx, c.ny, c.nz, ArrayWidth(c.nx), s, 30, 60, nullptr, b);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(b.hi[k] - b.lo[k], c.span[k], 1e-6) << k;
            EXPECT_NEAR(b.lo[k], -c.span[k] / 2, 1e-6) << k << ": centred";
        }
    }
    // Half the x distance: each of two cubes spans half its cell, from its cell's start.
    {
        const auto v = Block(2, 1, 1, 100, 120, 140);
        CVQSceneSettings s = Whole(2, 1, 1);
        s.opacity0 = s.opacity1 = 1.0;
        s.shrinkX = 0.5;
        CornerBounds b;
        BuildVolumeQuads(v.data(), 1, 1, 1, 2, 1, 1, ArrayWidth(2), s, 30, 60, nullptr, b);
        EXPECT_FLOAT_EQ(b.lo[0], -0.5f);
        EXPECT_FLOAT_EQ(b.hi[0], 0.25f);
        EXPECT_EQ(b.minusX, (std::vector<float>{-0.5f})) << "the cells still share their faces";
    }
    // A row of three opaque voxels, the box from x = 1 on.
    const auto row = Block(3, 1, 1, 100, 120, 140);
    CVQSceneSettings s = Whole(3, 1, 1);
    s.slice[0] = 1;
    s.opacity0 = s.opacity1 = 1.0;
    CornerBounds b;
    BuildVolumeQuads(row.data(), 1, 1, 1, 3, 1, 1, ArrayWidth(3), s, 30, 60, nullptr, b);
    EXPECT_EQ(b.faces, 10);
    ASSERT_EQ(b.minusX.size(), 1u);
    EXPECT_FLOAT_EQ(b.minusX[0], static_cast<float>(1.0 / 3 - 0.5));
}

// The voxel planes from painted data planes: byte k of voxel (r, c) of data
// plane p paints as 40p + 10r + 3c + k, the row padding as 0xEE. Buffer
// plane i shows data plane i / F, blended where that falls between two
// planes; the columns or rows are mirrored as asked; no padding byte is
// copied.
TEST(View3DKernels, VolumePlanesAreThePaintedPlanesBlendedAndMirrored) {
    constexpr int32_t nx = 3, ny = 2, aw = 12;
    ASSERT_EQ(ArrayWidth(nx), aw);
    const auto painted = [](int32_t p, int32_t r, int32_t c, int32_t k) {
        return 40 * p + 10 * r + 3 * c + k;
    };
    struct Case {
        const char* name;
        float F;
        int32_t nz;
        bool flipX, flipY;
        std::vector<double> planes;  // the data plane each buffer plane shows (between: a blend)
        std::vector<int32_t> calls;  // the planes painted, in order
    };
    const Case cases[] = {
        {"factor 1", 1.0f, 3, false, false, {0, 1, 2}, {0, 1, 2}},
        {"factor 2", 2.0f, 4, false, false, {0, 0.5, 1, 1.5}, {0, 0, 1, 1, 1, 2}},
        {"factor 4", 4.0f, 4, false, false, {0, 0.25, 0.5, 0.75}, {0, 0, 1, 0, 1, 0, 1}},
        {"factor 0.5", 0.5f, 2, false, false, {0, 2}, {0, 2}},
        {"mirrored in x", 1.0f, 2, true, false, {0, 1}, {0, 1}},
        {"mirrored in y", 1.0f, 2, false, true, {0, 1}, {0, 1}},
        {"mirrored in both", 1.0f, 1, true, true, {0}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> voxels(static_cast<size_t>(aw) * ny * c.nz, 0), a(aw * ny), b(aw * ny);
        std::vector<int32_t> calls;
        const auto paint = [&](int32_t p, uint8_t* rows) {
            calls.push_back(p);
            std::memset(rows, 0xEE, static_cast<size_t>(aw) * ny);
            for (int32_t r = 0; r < ny; ++r)
                for (int32_t col = 0; col < nx; ++col)
                    for (int32_t k = 0; k < 3; ++k)
                        rows[r * aw + 3 * col + k] = static_cast<uint8_t>(painted(p, r, col, k));
        };
        std::atomic<double> progress{0.0};
        ASSERT_TRUE(FillVolumePlanes(voxels.data(), a.data(), b.data(), nx, ny, c.nz, aw, c.F,
                                     c.flipX, c.flipY, nullptr, paint, &progress));
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(progress.load(), 1.0);
        for (int32_t i = 0; i < c.nz; ++i)
            for (int32_t r = 0; r < ny; ++r) {
                const uint8_t* row = &voxels[(static_cast<size_t>(i) * ny + r) * aw];
                for (int32_t col = 0; col < nx; ++col)
                    for (int32_t k = 0; k < 3; ++k) {
                        const int32_t fr = c.flipY ? ny - 1 - r : r, fc = c.flipX ? nx - 1 - col : col;
                        // 40 per plane: a blend's fraction gives whole steps of 10
                        const int32_t want = static_cast<int32_t>(40 * c.planes[i]) + painted(0, fr, fc, k);
                        EXPECT_EQ(row[3 * col + k], want) << "plane " << i << " row " << r << " column " << col;
                    }
                for (int32_t k = 3 * nx; k < aw; ++k) EXPECT_EQ(row[k], 0) << "padding of plane " << i;
            }
    }
}

// A stop read before a plane ends the fill there: the planes after it are
// neither painted nor written.
TEST(View3DKernels, AStopEndsTheVolumeFillBeforeItsNextPlane) {
    constexpr int32_t nx = 2, ny = 2, aw = 8;
    std::vector<uint8_t> voxels(aw * ny * 4, 0), a(aw * ny), b(aw * ny);
    std::atomic<int32_t> abort{0};
    std::vector<int32_t> calls;
    const auto paint = [&](int32_t p, uint8_t* rows) {
        calls.push_back(p);
        std::memset(rows, 7, aw * ny);
        if (p == 1) abort = 1;
    };
    EXPECT_FALSE(FillVolumePlanes(voxels.data(), a.data(), b.data(), nx, ny, 4, aw, 1.0f, false,
                                  false, &abort, paint, nullptr));
    EXPECT_EQ(calls, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(voxels[2 * aw * ny], 0) << "plane 2 was written";
}

TEST(View3DKernels, AStopEndsTheBuild) {
    const auto v = Block(2, 2, 2, 1, 1, 1);
    std::atomic<int32_t> abort{1};
    CountingSink sink;
    EXPECT_EQ(BuildVolumeQuads(v.data(), 1, 1, 1, 2, 2, 2, ArrayWidth(2), Whole(2, 2, 2), 0, 0, &abort, sink).faces, -1);
}

TEST(View3DKernels, MeshTrianglesOfSmallGrids) {
    struct Case {
        int32_t mx, my, triangles;
    } cases[] = {{3, 3, 8}, {2, 2, 2}, {4, 3, 12}};
    for (const Case& c : cases) {
        std::vector<float> grid(static_cast<size_t>(c.mx) * c.my);
        for (size_t i = 0; i < grid.size(); ++i) grid[i] = static_cast<float>(i % 3);
        CountingSink sink;
        const CVQSurfaceResult r = CompileSurfaceMesh(grid.data(), nullptr, 0, 0, 2, c.mx, c.my, 0.5f, "x", "y", 1, 1,
                                                      CVQSceneSettings{}, nullptr, sink);
        EXPECT_EQ(r.triangles, c.triangles) << c.mx << "x" << c.my;
    }
    // A level grid's flat normals point up.
    std::vector<float> level = {0, 0, 0, 0, 1, 0, 0, 0, 0};
    CountingSink sink;
    const CVQSurfaceResult r = CompileSurfaceMesh(level.data(), nullptr, 0, 0, 1, 3, 3, 0.5f, "x", "y", 1, 1,
                                                  CVQSceneSettings{}, nullptr, sink);
    EXPECT_GT(sink.lastNormalZ, 0.0f);
    EXPECT_EQ(r.axisTexts[2], LengthText(2.0));
}

// Every vertex of the mesh with its colour and normal.
struct VertexSink : CVQGeometrySink {
    struct Vertex {
        float x, y, z, rgb[3], normal[3];
    };
    void Triangle(const float (*rgb)[3], const float (*normal)[3], const float (*v)[3]) override {
        for (int k = 0; k < 3; ++k)
            vertices.push_back({v[k][0], v[k][1], v[k][2], {rgb[k][0], rgb[k][1], rgb[k][2]},
                                {normal[k][0], normal[k][1], normal[k][2]}});
    }
    const Vertex* At(float x, float y) const {
        for (const Vertex& v : vertices)
            if (std::fabs(v.x - x) < 1e-5f && std::fabs(v.y - y) < 1e-5f) return &v;
        return nullptr;
    }
    std::vector<Vertex> vertices;
};

TEST(View3DKernels, TheMeshKeepsTheRatioTakesTextureColoursAndLeavesOutLowPoints) {
    // Twice as long in X as in Y: X spans -0.5 .. 0.5, Y -0.25 .. 0.25 and the y step doubles.
    std::vector<float> level(9, 1.0f);
    CVQSceneSettings s;
    s.keepRatio = 1;
    VertexSink kept;
    const CVQSurfaceResult r = CompileSurfaceMesh(level.data(), nullptr, 0, 0, 2, 3, 3, 0.5f, "x", "y", 2, 1, s,
                                                  nullptr, kept);
    float xs[2] = {1, -1}, ys[2] = {1, -1};
    for (const auto& v : kept.vertices) {
        xs[0] = std::min(xs[0], v.x), xs[1] = std::max(xs[1], v.x);
        ys[0] = std::min(ys[0], v.y), ys[1] = std::max(ys[1], v.y);
    }
    EXPECT_FLOAT_EQ(xs[0], -0.5f);
    EXPECT_FLOAT_EQ(xs[1], 0.5f);
    EXPECT_FLOAT_EQ(ys[0], -0.25f);
    EXPECT_FLOAT_EQ(ys[1], 0.25f);
    EXPECT_DOUBLE_EQ(r.gridSteps[0], 0.5);
    EXPECT_DOUBLE_EQ(r.gridSteps[1], 1.0);
    // A black texture pixel takes the height gradient (back colour red 10 to front
    // colour red 210: halfway 110); a dark one is used as it is.
    std::vector<uint8_t> texture(3 * 9, 0);
    texture[3 * 4 + 2] = 1;  // the centre: red 1
    s = CVQSceneSettings{};
    s.backColour = 10;
    s.frontColour = 210;
    VertexSink textured;
    CompileSurfaceMesh(level.data(), texture.data(), 9, 0, 2, 3, 3, 0.5f, "x", "y", 1, 1, s, nullptr, textured);
    ASSERT_NE(textured.At(0, 0), nullptr);
    EXPECT_FLOAT_EQ(textured.At(0, 0)->rgb[0], 1 / 255.0f);
    ASSERT_NE(textured.At(-0.5f, -0.5f), nullptr);
    EXPECT_FLOAT_EQ(textured.At(-0.5f, -0.5f)->rgb[0], 110 / 255.0f);
    // Depth 3 over heights 0 .. 6: the lowest sixth (here the corner at 0.5) is missing,
    // and the corner's fan goes with it.
    std::vector<float> heights = {0.5f, 3, 3, 3, 3, 3, 3, 3, 6};
    CountingSink counted;
    EXPECT_EQ(CompileSurfaceMesh(heights.data(), nullptr, 0, 0, 6, 3, 3, 3.0f, "x", "y", 1, 1, CVQSceneSettings{},
                                 nullptr, counted).triangles, 7);
    // A smooth edge point takes the normals of the triangles it has only: up for a level grid.
    s = CVQSceneSettings{};
    s.smoothSurface = 1;
    VertexSink smooth;
    CompileSurfaceMesh(level.data(), nullptr, 0, 0, 2, 3, 3, 0.5f, "x", "y", 1, 1, s, nullptr, smooth);
    for (const auto& v : smooth.vertices) EXPECT_FLOAT_EQ(v.normal[2], 1.0f) << v.x << " " << v.y;
}

// A 2 x 2 slope rising along x: triangle 1 of the fan of (0, 0) and
// triangle 3 of the fan of (1, 1), their vertices in drawing order, each with
// the flat normal of its plane (tilted against the rise), the gradient
// colour cut toward zero, and the z text of the height span per scene unit.
TEST(View3DKernels, TheMeshDrawsItsFansInOrderWithTheirFaceNormals) {
    const std::vector<float> heights = {0, 1, 0, 1};  // rows: (0, 0) (0, 1), (1, 0) (1, 1)
    CVQSceneSettings s;
    s.backColour = 0;
    s.frontColour = 255;
    VertexSink sink;
    const CVQSurfaceResult r =
        CompileSurfaceMesh(heights.data(), nullptr, 0, 0, 2.5f, 2, 2, 0.5f, "x", "y", 1, 1, s, nullptr, sink);
    EXPECT_EQ(r.triangles, 2);
    EXPECT_EQ(r.axisTexts[2], "5.0 \xB5m");
    const float lo = (0 / 2.5f - 0.5f) * 0.5f, hi = (1 / 2.5f - 0.5f) * 0.5f;
    const std::array<std::array<float, 3>, 6> want = {{{0.5f, -0.5f, hi},
                                                       {-0.5f, -0.5f, lo},
                                                       {-0.5f, 0.5f, lo},
                                                       {0.5f, 0.5f, hi},
                                                       {0.5f, -0.5f, hi},
                                                       {-0.5f, 0.5f, lo}}};
    ASSERT_EQ(sink.vertices.size(), want.size());
    // The plane through the slope: z rises by hi - lo over one unit of x.
    const float rise = hi - lo, len = std::sqrt(rise * rise + 1);
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& v = sink.vertices[i];
        EXPECT_FLOAT_EQ(v.x, want[i][0]);
        EXPECT_FLOAT_EQ(v.y, want[i][1]);
        EXPECT_FLOAT_EQ(v.z, want[i][2]);
        EXPECT_NEAR(v.normal[0], -rise / len, 1e-6);
        EXPECT_NEAR(v.normal[1], 0.0f, 1e-6);
        EXPECT_NEAR(v.normal[2], 1 / len, 1e-6);
        // t = 0.5 + z / depth: 0 at the low side, 0.4 at the high side (255 x 0.4 = 102).
        EXPECT_FLOAT_EQ(v.rgb[0], (v.z == hi ? 102 : 0) / 255.0f);
    }
    // Smooth: on a plane every vertex normal is the plane's.
    s.smoothSurface = 1;
    VertexSink smooth;
    CompileSurfaceMesh(heights.data(), nullptr, 0, 0, 2.5f, 2, 2, 0.5f, "x", "y", 1, 1, s, nullptr, smooth);
    ASSERT_EQ(smooth.vertices.size(), want.size());
    for (const auto& v : smooth.vertices) {
        EXPECT_NEAR(v.normal[0], -rise / len, 1e-6);
        EXPECT_NEAR(v.normal[2], 1 / len, 1e-6);
    }
}

// The smooth normal of an inner point is the sum of the unit normals of its
// four triangles, made unit; at a corner only the one triangle it has.
TEST(View3DKernels, ASmoothNormalSumsTheTrianglesAroundItsPoint) {
    // A ridge along y: the middle column high.
    const std::vector<float> heights = {0, 2, 0, 0, 2, 0, 0, 2, 0};
    CVQSceneSettings s;
    s.smoothSurface = 1;
    VertexSink sink;
    CompileSurfaceMesh(heights.data(), nullptr, 0, 0, 2, 3, 3, 1.0f, "x", "y", 1, 1, s, nullptr, sink);
    const auto unit = [](std::array<double, 3> v) {
        const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        return std::array<double, 3>{v[0] / l, v[1] / l, v[2] / l};
    };
    // Steps: 3 points over extent 3 (step 1.5): one step is 0.5 of the unit;
    // heights -0.5 at the sides, 0.5 on the ridge.
    // The ridge's top: the triangles toward +x and -x fall away by 1 over 0.5
    // on either side and cancel along x: the normal points straight up.
    const VertexSink::Vertex* top = sink.At(0, 0);
    ASSERT_NE(top, nullptr);
    EXPECT_NEAR(top->normal[0], 0.0, 1e-6);
    EXPECT_NEAR(top->normal[1], 0.0, 1e-6);
    EXPECT_NEAR(top->normal[2], 1.0, 1e-6);
    // The corner (0, 0) at (-0.5, -0.5): its one triangle toward (0, 1) and
    // (1, 0) rises by 1 over 0.5 along x: normal (-2, 0, 1) made unit.
    const VertexSink::Vertex* corner = sink.At(-0.5f, -0.5f);
    ASSERT_NE(corner, nullptr);
    const auto want = unit({-2, 0, 1});
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(corner->normal[k], want[k], 1e-6) << k;
    // An edge point of the ridge, (0, 1) at (0, -0.5): two triangles, toward
    // -x and +x, both tilted by the fall of 1 over 0.5: their sum is upward.
    const VertexSink::Vertex* edge = sink.At(0, -0.5f);
    ASSERT_NE(edge, nullptr);
    EXPECT_NEAR(edge->normal[0], 0.0, 1e-6);
    EXPECT_NEAR(edge->normal[2], 1.0, 1e-6);
}

// A height whose normalised value is exactly -1 is missing and one just
// above it is drawn, decided by the quotient of the height over the range.
TEST(View3DKernels, AHeightOnTheEdgeOfTheDrawnRangeFollowsItsQuotient) {
    const struct {
        float corner, zmax;
        int32_t triangles;
    } cases[] = {
        {0.05f, 0.3f, 7},  // a sixth of the range at depth 3: exactly -1, missing
        {0.1f, 0.6f, 7},
        {0.15f, 0.9f, 8},  // just above -1: drawn
    };
    for (const auto& c : cases) {
        std::vector<float> heights(9, c.zmax / 2);
        heights[0] = c.corner;
        CountingSink counted;
        EXPECT_EQ(CompileSurfaceMesh(heights.data(), nullptr, 0, 0, c.zmax, 3, 3, 3.0f, "x", "y", 1, 1,
                                     CVQSceneSettings{}, nullptr, counted)
                      .triangles,
                  c.triangles)
            << c.corner << " of " << c.zmax;
    }
}

// A depth factor of 0 (a setting typed in or read from a file) draws the
// surface flat in the middle colour of the gradient; no colour leaves it.
TEST(View3DKernels, AFlatDepthFactorDrawsTheMiddleColour) {
    const std::vector<float> heights = {0, 1, 2, 0, 1, 2, 0, 1, 2};
    CVQSceneSettings s;
    s.backColour = 10;
    s.frontColour = 210;
    VertexSink flat;
    const CVQSurfaceResult r =
        CompileSurfaceMesh(heights.data(), nullptr, 0, 0, 2, 3, 3, 0.0f, "x", "y", 1, 1, s, nullptr, flat);
    EXPECT_EQ(r.triangles, 8);
    ASSERT_FALSE(flat.vertices.empty());
    for (const auto& v : flat.vertices) {
        EXPECT_FLOAT_EQ(v.z, 0.0f);
        EXPECT_FLOAT_EQ(v.rgb[0], 110 / 255.0f) << v.x << " " << v.y;
    }
}

// The build progress counts every fan centre of a row, also one whose
// point is missing: the fan after it starts from the missing one's share.
TEST(View3DKernels, TheMeshProgressCountsMissingCentres) {
    struct ProgressSink : CVQGeometrySink {
        explicit ProgressSink(const std::atomic<double>& p) : progress(p) {}
        void Triangle(const float (*)[3], const float (*)[3], const float (*)[3]) override {
            seen.push_back(progress.load());
        }
        const std::atomic<double>& progress;
        std::vector<double> seen;
    };
    // 5 x 2, depth 3 over 0 .. 6: the centre (0, 2) at 0.5 is missing.
    std::vector<float> heights = {3, 3, 0.5f, 3, 3, 3, 3, 3, 3, 3};
    std::atomic<double> progress{-1.0};
    ProgressSink sink(progress);
    CompileSurfaceMesh(heights.data(), nullptr, 0, 0, 6, 5, 2, 3.0f, "x", "y", 1, 1, CVQSceneSettings{},
                       &progress, sink);
    // Row 0: the fan of (0, 0) draws at 0, that of (0, 4) after the centres (0, 0) and (0, 2).
    ASSERT_GE(sink.seen.size(), 2u);
    EXPECT_DOUBLE_EQ(sink.seen[0], 0.0);
    EXPECT_DOUBLE_EQ(sink.seen[1], 0.4);
    EXPECT_DOUBLE_EQ(progress.load(), 1.0);
}

TEST(View3DKernels, ResamplingStaysWithinTheGridAndSmooths) {
    std::vector<float> g = {0, 10, 0, 10, 0, 10, 0, 10, 0};
    std::vector<float> out(6 * 6);
    ResampleBSpline(g.data(), 3, 3, out.data(), 6, 6);
    for (float v : out) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 10.0f);
    }
    std::vector<float> flat(9, 4.0f), same(9);
    ResampleBSpline(flat.data(), 3, 3, same.data(), 3, 3);
    for (float v : same) EXPECT_NEAR(v, 4.0f, 1e-5);
}

TEST(View3DKernels, APlaneIsFittedExactly) {
    const int32_t nx = 20, ny = 15;
    std::vector<float> g(static_cast<size_t>(nx) * ny);
    for (int32_t j = 0; j < ny; ++j)
        for (int32_t k = 0; k < nx; ++k) g[j * nx + k] = 0.2f * k - 0.1f * j + 5.0f;
    const CVQPlane p = FitPlane(g.data(), nx, ny, 1.0f, 1.0f);
    EXPECT_NEAR(p.p, 0.2, 1e-3);
    EXPECT_NEAR(p.q, -0.1, 1e-3);
    EXPECT_NEAR(p.c, 5.0, 1e-2);
}

TEST(View3DKernels, TheProbeFollowsTheMeshTriangle) {
    // The cell (0,0)-(1,1) of a 3 x 3 grid: corners 0, 0, 0 and 4 at (x1, y1).
    std::vector<float> g(9, 0.0f);
    g[1 * 3 + 1] = 4.0f;
    // gx = gy = 0.75 at x = y = 0.75 / 2 - 0.5.
    EXPECT_NEAR(ProbeHeight(g.data(), 3, 3, 0.375f - 0.5f, 0.375f - 0.5f), 2.0f, 1e-5);
    // The odd cell (1,0)-(2,1) has its diagonal from (1,0) to (2,1): with 4 at
    // (1,1), fx = 0.25 and fy = 0.75 lie on the triangle (2,1), (1,0), (1,1)
    // and give 2 (the other diagonal's triangle would give 3).
    EXPECT_NEAR(ProbeHeight(g.data(), 3, 3, 1.25f / 2 - 0.5f, 0.75f / 2 - 0.5f), 2.0f, 1e-5);
    std::vector<float> ramp = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_FLOAT_EQ(ProbeHeight(ramp.data(), 3, 3, -0.5f, -0.5f), 1.0f);
    EXPECT_FLOAT_EQ(ProbeHeight(ramp.data(), 3, 3, 0.5f, 0.5f), 9.0f);
    EXPECT_FLOAT_EQ(ProbeHeight(ramp.data(), 3, 3, -0.25f, -0.5f), 1.5f);
    // A cursor position that is no number (a stored setting) finds no surface.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(ProbeHeight(ramp.data(), 3, 3, nan, 0.0f), 0.0f);
    EXPECT_EQ(ProbeHeight(ramp.data(), 3, 3, 0.1f, nan), 0.0f);
    EXPECT_FLOAT_EQ(ProbeHeight(ramp.data(), 3, 3, std::numeric_limits<float>::infinity(), -1e30f), 3.0f);
}

// Each cell's nearer triangle: on an even cell the corner (x0, y0) when the
// position is nearer to it, on an odd cell the corner (x1, y0); and a grid
// wider than it is tall finds its cells row by row.
TEST(View3DKernels, TheProbeTakesTheNearerTriangleOfEitherDiagonal) {
    struct Case {
        const char* what;
        int32_t mx, my;
        int32_t peak;  // the cell number holding 8, or -1 for the ramp c + 10 r
        float gx, gy;  // the position in grid steps
        float height;
    };
    const Case cases[] = {
        {"even cell, near (x0, y0)", 3, 3, 0, 0.25f, 0.25f, 4.0f},
        {"even cell, near (x1, y1)", 3, 3, 0, 0.75f, 0.75f, 0.0f},
        {"odd cell, near (x1, y0)", 3, 3, 2, 1.75f, 0.25f, 4.0f},
        {"odd cell, near (x0, y1)", 3, 3, 2, 1.25f, 0.75f, 0.0f},
        {"wide grid, last column of the first row", 5, 3, -1, 4.0f, 0.0f, 4.0f},
        {"wide grid, first column of the last row", 5, 3, -1, 0.0f, 2.0f, 20.0f},
        {"wide grid, on a row line", 5, 3, -1, 2.5f, 1.0f, 12.5f},
        {"wide grid, inside a cell", 5, 3, -1, 2.5f, 1.5f, 17.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> g(static_cast<size_t>(c.mx) * c.my, 0.0f);
        for (int32_t r = 0; r < c.my; ++r)
            for (int32_t k = 0; k < c.mx; ++k) g[static_cast<size_t>(r) * c.mx + k] = c.peak < 0 ? k + 10.0f * r : 0.0f;
        if (c.peak >= 0) g[static_cast<size_t>(c.peak)] = 8.0f;
        const float x = c.gx / (c.mx - 1) - 0.5f, y = c.gy / (c.my - 1) - 0.5f;
        EXPECT_NEAR(ProbeHeight(g.data(), c.mx, c.my, x, y), c.height, 1e-4);
    }
}

TEST(View3DKernels, TheAxisBoxLeavesOutTheEdgesNearTheViewer) {
    const auto names = [](const CVQAxisBox& b) {
        std::vector<std::string> out;
        for (int32_t e = 0; e < 12; ++e)
            if (b.leftOut[e]) out.push_back(CVQAxisBox::EdgeName(e));
        return out;
    };
    const CVQAxisBox def = ChooseAxisBox(30, 60);
    std::vector<std::string> out = names(def);
    std::sort(out.begin(), out.end());
    EXPECT_EQ(out, (std::vector<std::string>{"X[y-, z+]", "Y[x-, z+]", "Z[x-, y-]"}));
    EXPECT_EQ(CVQAxisBox::EdgeName(def.labelled[0]), "X[y-, z-]");
    EXPECT_EQ(CVQAxisBox::EdgeName(def.labelled[1]), "Y[x-, z-]");
    EXPECT_EQ(CVQAxisBox::EdgeName(def.labelled[2]), "Z[x-, y+]");
    EXPECT_EQ(names(ChooseAxisBox(0, 60)).size(), 5u);
    EXPECT_EQ(ChooseAxisBox(0, 200).labelled[2], -1);
    EXPECT_EQ(names(ChooseAxisBox(90.9f, 180)), names(ChooseAxisBox(90, 10)));
}

// Every view case of the box: the edges left out and the edges that carry
// the X, Y and Z labels, one longitude per class in each half.
TEST(View3DKernels, EveryViewCaseLeavesOutAndLabelsItsOwnEdges) {
    struct Case {
        float longitude, latitude;
        std::vector<std::string> leftOut;
        const char* labels[3];
    };
    const Case cases[] = {
        {0, 60, {"X[y-, z+]", "Y[x+, z+]", "Y[x-, z+]", "Z[x+, y-]", "Z[x-, y-]"}, {"X[y-, z-]", "Y[x-, z-]", "Z[x-, y+]"}},
        {45, 60, {"X[y-, z+]", "Y[x-, z+]", "Z[x-, y-]"}, {"X[y-, z-]", "Y[x-, z-]", "Z[x-, y+]"}},
        {135, 60, {"X[y+, z+]", "Y[x-, z+]", "Z[x-, y+]"}, {"X[y+, z-]", "Y[x-, z-]", "Z[x+, y+]"}},
        {225, 60, {"X[y+, z+]", "Y[x+, z+]", "Z[x+, y+]"}, {"X[y+, z-]", "Y[x+, z-]", "Z[x+, y-]"}},
        {315, 60, {"X[y-, z+]", "Y[x+, z+]", "Z[x+, y-]"}, {"X[y-, z-]", "Y[x+, z-]", "Z[x-, y-]"}},
        {0, 200, {"X[y+, z-]", "Y[x+, z-]", "Y[x-, z-]", "Z[x+, y+]", "Z[x-, y+]"}, {"X[y+, z+]", "Y[x+, z+]", nullptr}},
        {45, 200, {"X[y+, z-]", "Y[x+, z-]", "Z[x+, y+]"}, {"X[y+, z+]", "Y[x+, z+]", "Z[x-, y+]"}},
        {135, 200, {"X[y-, z-]", "Y[x+, z-]", "Z[x+, y-]"}, {"X[y-, z+]", "Y[x+, z+]", "Z[x+, y+]"}},
        {225, 200, {"X[y-, z-]", "Y[x-, z-]", "Z[x-, y-]"}, {"X[y-, z+]", "Y[x-, z+]", "Z[x+, y-]"}},
        {315, 200, {"X[y+, z-]", "Y[x-, z-]", "Z[x-, y+]"}, {"X[y+, z+]", "Y[x-, z+]", "Z[x-, y-]"}},
        // Negative angles are raised by 360 first.
        {-45, -160, {"X[y+, z-]", "Y[x-, z-]", "Z[x-, y+]"}, {"X[y+, z+]", "Y[x-, z+]", "Z[x-, y-]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.longitude) + " " + std::to_string(c.latitude));
        const CVQAxisBox box = ChooseAxisBox(c.longitude, c.latitude);
        std::vector<std::string> out;
        for (int32_t e = 0; e < 12; ++e)
            if (box.leftOut[e]) out.push_back(CVQAxisBox::EdgeName(e));
        std::vector<std::string> want = c.leftOut;
        std::sort(out.begin(), out.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(out, want);
        for (int a = 0; a < 3; ++a) {
            if (!c.labels[a]) {
                EXPECT_EQ(box.labelled[a], -1) << a;
                continue;
            }
            ASSERT_GE(box.labelled[a], 0) << a;
            EXPECT_EQ(CVQAxisBox::EdgeName(box.labelled[a]), c.labels[a]) << a;
            EXPECT_FALSE(box.leftOut[box.labelled[a]]) << a;
        }
    }
}

TEST(View3DKernels, ScaleFactorsKeepTheLongestAxis) {
    const auto k = ScaleFactors(1, 10, 10, 5);
    EXPECT_DOUBLE_EQ(k[0], 1.0);
    EXPECT_DOUBLE_EQ(k[1], 1.0);
    EXPECT_DOUBLE_EQ(k[2], 2.0);
    EXPECT_DOUBLE_EQ(ScaleFactors(0, 10, 1, 1)[1], 1.0);
}

// Two neighbouring voxels in a row: which faces they share depends on their
// opacities and, for two translucent ones, on the colour tolerance.
TEST(View3DKernels, NeighboursShareAFaceOnlyWhenTheyLookDifferent) {
    struct Case {
        const char* what;
        int32_t redOfSecond;  // the first is red 100
        bool secondHidden;    // outside the threshold box: class 0
        double opacity1, opacity0;
        int32_t tolerance;
        int32_t faces;
    };
    const Case cases[] = {
        {"translucent twins", 100, false, 0.5, 0.5, 0, 10},
        {"within the tolerance", 105, false, 0.5, 0.5, 10, 10},
        {"beyond a tolerance of 0", 105, false, 0.5, 0.5, 0, 12},
        {"same colour, other opacity", 100, true, 0.5, 0.3, 255, 12},
        {"opaque against translucent", 100, true, 1.0, 0.5, 255, 11},
        {"opaque twins", 100, false, 1.0, 0.0, 0, 10},
    };
    for (const Case& c : cases) {
        auto v = Block(2, 1, 1, 100, 0, 0);
        v[3 + 2] = static_cast<uint8_t>(c.redOfSecond);
        if (c.secondHidden) v[3 + 1] = 50;  // green 50: outside a green threshold of 0..10
        CVQSceneSettings s = Whole(2, 1, 1);
        s.threshold = {0, 0, 0, 0, 255, 10, 255, 765};
        s.opacity1 = c.opacity1;
        s.opacity0 = c.opacity0;
        s.tolerance = c.tolerance;
        CountingSink sink;
        EXPECT_EQ(BuildVolumeQuads(v.data(), 1, 1, 1, 2, 1, 1, ArrayWidth(2), s, 30, 60, nullptr, sink).faces,
                  c.faces)
            << c.what;
    }
}

// Smoothing gives each corner the mean colour of the voxels of the same
// class that meet there; beyond the data's edge there are none to add.
TEST(View3DKernels, SmoothedCornersAverageTheVoxelsThatMeetThere) {
    struct CornerSink : CVQGeometrySink {
        void Quad(const float*, float, const float*, const float (*)[3], const float (*rgb)[3]) override {
            if (rgb && reds.empty())
                for (int i = 0; i < 4; ++i) reds.push_back(static_cast<int32_t>(std::lround(rgb[i][0] * 255)));
        }
        std::vector<int32_t> reds;
    };
    auto v = Block(2, 1, 1, 100, 0, 0);
    v[3 + 2] = 201;
    CVQSceneSettings s = Whole(2, 1, 1);
    s.opacity1 = 1.0;
    s.smoothColours = 1;
    CornerSink sink;
    BuildVolumeQuads(v.data(), 1, 1, 1, 2, 1, 1, ArrayWidth(2), s, 30, 60, nullptr, sink);
    // The first quad: the -y face of the first voxel, corners 7, 6, 5, 4;
    // corners 6 and 5 lie toward the second voxel: (100 + 201) / 2 truncated.
    EXPECT_EQ(sink.reds, (std::vector<int32_t>{100, 150, 150, 100}));
}

// Every view case: the three (five at longitude 0) edges left out and the
// labelled edges, with the half and class boundaries.
TEST(View3DKernels, TheAxisBoxFollowsEveryViewCase) {
    struct Case {
        float longitude, latitude;
        std::vector<std::string> leftOut;  // sorted
        std::array<const char*, 3> labels;
    };
    const Case cases[] = {
        {0, 60, {"X[y-, z+]", "Y[x+, z+]", "Y[x-, z+]", "Z[x+, y-]", "Z[x-, y-]"},
         {"X[y-, z-]", "Y[x-, z-]", "Z[x-, y+]"}},
        {90.9f, 180, {"X[y-, z+]", "Y[x-, z+]", "Z[x-, y-]"}, {"X[y-, z-]", "Y[x-, z-]", "Z[x-, y+]"}},
        {91, 10, {"X[y+, z+]", "Y[x-, z+]", "Z[x-, y+]"}, {"X[y+, z-]", "Y[x-, z-]", "Z[x+, y+]"}},
        {270, 0, {"X[y+, z+]", "Y[x+, z+]", "Z[x+, y+]"}, {"X[y+, z-]", "Y[x+, z-]", "Z[x+, y-]"}},
        {359.9f, 45, {"X[y-, z+]", "Y[x+, z+]", "Z[x+, y-]"}, {"X[y-, z-]", "Y[x+, z-]", "Z[x-, y-]"}},
        {-30, 60, {"X[y-, z+]", "Y[x+, z+]", "Z[x+, y-]"}, {"X[y-, z-]", "Y[x+, z-]", "Z[x-, y-]"}},
        {0, 181, {"X[y+, z-]", "Y[x+, z-]", "Y[x-, z-]", "Z[x+, y+]", "Z[x-, y+]"},
         {"X[y+, z+]", "Y[x+, z+]", nullptr}},
        {1, 181, {"X[y+, z-]", "Y[x+, z-]", "Z[x+, y+]"}, {"X[y+, z+]", "Y[x+, z+]", "Z[x-, y+]"}},
        {180, 270, {"X[y-, z-]", "Y[x+, z-]", "Z[x+, y-]"}, {"X[y-, z+]", "Y[x+, z+]", "Z[x+, y+]"}},
        {181, -10, {"X[y-, z-]", "Y[x-, z-]", "Z[x-, y-]"}, {"X[y-, z+]", "Y[x-, z+]", "Z[x+, y-]"}},
        {271, 359, {"X[y+, z-]", "Y[x-, z-]", "Z[x-, y+]"}, {"X[y+, z+]", "Y[x-, z+]", "Z[x-, y-]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.longitude << ", " << c.latitude);
        const CVQAxisBox box = ChooseAxisBox(c.longitude, c.latitude);
        std::vector<std::string> out;
        for (int32_t e = 0; e < 12; ++e)
            if (box.leftOut[e]) out.push_back(CVQAxisBox::EdgeName(e));
        std::sort(out.begin(), out.end());
        EXPECT_EQ(out, c.leftOut);
        for (int32_t a = 0; a < 3; ++a) {
            if (!c.labels[a]) {
                EXPECT_EQ(box.labelled[a], -1) << a;
                continue;
            }
            ASSERT_GE(box.labelled[a], 0) << a;
            EXPECT_EQ(CVQAxisBox::EdgeName(box.labelled[a]), c.labels[a]) << a;
            EXPECT_FALSE(box.leftOut[box.labelled[a]]) << a;  // a label sits on a drawn edge
        }
    }
    // The enumeration: for each vertex, its X, Y and Z edges when that bit is clear.
    const auto edges = CVQAxisBox::Edges();
    EXPECT_EQ(edges[0], (std::array<int32_t, 2>{0, 1}));
    EXPECT_EQ(edges[2], (std::array<int32_t, 2>{0, 4}));
    EXPECT_EQ(edges[3], (std::array<int32_t, 2>{1, 3}));
    EXPECT_EQ(edges[11], (std::array<int32_t, 2>{6, 7}));
    EXPECT_EQ(CVQAxisBox::EdgeName(0), "X[y+, z+]");
    EXPECT_EQ(CVQAxisBox::EdgeName(11), "X[y-, z-]");
}

// The drawn box of the default view: nine edges, a label on one edge per
// axis placed outward of its middle, ticks from the box face by the grid
// step up to 0.5 pointing outward, none along an axis of step 0.
TEST(View3DKernels, TheAxisBoxEdgesCarryTheirLabelsAndTicksOutward) {
    const std::array<std::string, 3> texts{"7.0 \xB5m", "3.5 \xB5m", "1.0 \xB5m"};
    const auto edges = AxisBoxEdges(30, 60, {0.25, 0.0, 0.1}, texts);
    ASSERT_EQ(edges.size(), 9u);
    std::map<std::string, const CVQAxisEdge*> byName;
    for (const CVQAxisEdge& e : edges) byName[CVQAxisBox::EdgeName(e.edge)] = &e;
    for (const char* out : {"X[y-, z+]", "Y[x-, z+]", "Z[x-, y-]"}) EXPECT_EQ(byName.count(out), 0u) << out;
    int32_t labels = 0;
    for (const CVQAxisEdge& e : edges) labels += !e.label.empty();
    EXPECT_EQ(labels, 3);
    const CVQAxisEdge& x = *byName.at("X[y-, z-]");
    EXPECT_EQ(x.label, "X (7.0 \xB5m)");
    EXPECT_EQ(x.labelAt, (std::array<float, 3>{0.0f, -0.7f, -0.5f + 0.03f}));
    ASSERT_EQ(x.ticks.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        const double t = -0.5 + 0.25 * static_cast<double>(i);
        EXPECT_DOUBLE_EQ(x.ticks[i][0][0], t);
        EXPECT_DOUBLE_EQ(x.ticks[i][0][1], -0.5);
        EXPECT_NEAR(x.ticks[i][1][1], -0.52, 1e-6) << "outward along y";
        EXPECT_DOUBLE_EQ(x.ticks[i][1][2], -0.5);
    }
    EXPECT_EQ(byName.at("Y[x-, z-]")->label, "Y (3.5 \xB5m)");
    for (const CVQAxisEdge& e : edges) {
        if (e.axis == 1) {
            EXPECT_TRUE(e.ticks.empty()) << "no y ticks for a step of 0";
        }
    }
    const CVQAxisEdge& z = *byName.at("Z[x-, y+]");
    EXPECT_EQ(z.label, "Z (1.0 \xB5m)");
    EXPECT_EQ(z.labelAt, (std::array<float, 3>{-0.7f, 0.7f, 0.03f}));
    ASSERT_EQ(z.ticks.size(), 11u) << "the tick at 0.5 is kept";
    EXPECT_NEAR(z.ticks.back()[0][2], 0.5, 1e-9);
    EXPECT_NEAR(z.ticks.back()[1][1], 0.52, 1e-6);
    EXPECT_DOUBLE_EQ(z.ticks.back()[1][0], -0.5);
    // A Y edge's ticks point outward along x.
    const CVQAxisEdge& y = *byName.at("Y[x+, z-]");
    const auto withY = AxisBoxEdges(30, 60, {0.0, 0.5, 0.0}, texts);
    for (const CVQAxisEdge& e : withY) {
        if (e.edge == y.edge) {
            ASSERT_EQ(e.ticks.size(), 3u);
            EXPECT_NEAR(e.ticks[1][1][0], 0.52, 1e-6);
            EXPECT_DOUBLE_EQ(e.ticks[1][1][1], 0.0);
            EXPECT_TRUE(e.label.empty());
        } else if (e.axis != 1) {
            EXPECT_TRUE(e.ticks.empty());
        }
    }
    // At longitude 0 in the lower half five edges go and no Z label is drawn.
    const auto low = AxisBoxEdges(0, 200, {0.25, 0.25, 0.25}, texts);
    EXPECT_EQ(low.size(), 7u);
    for (const CVQAxisEdge& e : low) {
        if (e.axis == 2) {
            EXPECT_TRUE(e.label.empty());
        }
    }
}

// A lone voxel shows its six faces in the order -y, +x, +z, +y, -x, -z, each
// with its normal and its corners in the order the quads are wound.
TEST(View3DKernels, ALoneVoxelShowsItsSixFacesInTheirOrderAndWinding) {
    struct FaceSink : CVQGeometrySink {
        void Quad(const float*, float, const float* normal, const float (*v)[3], const float (*)[3]) override {
            normals.push_back({normal[0], normal[1], normal[2]});
            std::array<std::array<float, 3>, 4> q;
            for (int i = 0; i < 4; ++i) q[i] = {v[i][0], v[i][1], v[i][2]};
            quads.push_back(q);
        }
        std::vector<std::array<float, 3>> normals;
        std::vector<std::array<std::array<float, 3>, 4>> quads;
    };
    const auto v = Block(1, 1, 1, 100, 120, 140);
    CVQSceneSettings s = Whole(1, 1, 1);
    s.opacity1 = 1.0;
    FaceSink sink;
    ASSERT_EQ(BuildVolumeQuads(v.data(), 1, 1, 1, 1, 1, 1, ArrayWidth(1), s, 30, 60, nullptr, sink).faces, 6);
    // The cube spans -0.5 to 0.5 on each axis: l is the low side, h the high one.
    constexpr float l = -0.5f, h = 0.5f;
    const std::vector<std::array<float, 3>> normals = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1},
                                                       {0, 1, 0},  {-1, 0, 0}, {0, 0, -1}};
    const std::vector<std::array<std::array<float, 3>, 4>> quads = {
        {{{l, l, l}, {h, l, l}, {h, l, h}, {l, l, h}}},  // -y: corners 7, 6, 5, 4
        {{{h, l, l}, {h, h, l}, {h, h, h}, {h, l, h}}},  // +x: 6, 2, 1, 5
        {{{h, l, h}, {l, l, h}, {l, h, h}, {h, h, h}}},  // +z: 5, 4, 0, 1
        {{{l, h, l}, {h, h, l}, {h, h, h}, {l, h, h}}},  // +y: 3, 2, 1, 0
        {{{l, l, l}, {l, h, l}, {l, h, h}, {l, l, h}}},  // -x: 7, 3, 0, 4
        {{{h, l, l}, {l, l, l}, {l, h, l}, {h, h, l}}},  // -z: 6, 7, 3, 2
    };
    EXPECT_EQ(sink.normals, normals);
    EXPECT_EQ(sink.quads, quads);
}

// The translucent pass visits the voxels in the order its view gives: with
// longitude 100 and latitude 30, z up, then x down, then y up.
TEST(View3DKernels, TheTranslucentPassVisitsTheVoxelsInItsViewOrder) {
    struct OrderSink : CVQGeometrySink {
        void Quad(const float* rgb, float, const float*, const float (*)[3], const float (*)[3]) override {
            const int32_t red = static_cast<int32_t>(std::lround(rgb[0] * 255));
            if (reds.empty() || reds.back() != red) reds.push_back(red);
        }
        std::vector<int32_t> reds;
    };
    const int32_t aw = ArrayWidth(2);
    auto v = Block(2, 2, 2, 0, 0, 0);
    for (int32_t z = 0; z < 2; ++z)
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 2; ++x)
                v[(static_cast<size_t>(z) * 2 + y) * aw + 3 * x + 2] =
                    static_cast<uint8_t>(10 * (1 + x + 2 * y + 4 * z));
    CVQSceneSettings s = Whole(2, 2, 2);
    s.opacity1 = 0.5;
    s.tolerance = 0;  // every neighbour differs: each voxel shows its six faces
    OrderSink sink;
    EXPECT_EQ(BuildVolumeQuads(v.data(), 1, 1, 1, 2, 2, 2, aw, s, 100, 30, nullptr, sink).faces, 48);
    // (x, y, z) is 10 x (1 + x + 2y + 4z)
    EXPECT_EQ(sink.reds, (std::vector<int32_t>{20, 40, 10, 30, 60, 80, 50, 70}));
}

namespace {

// `v` turned by `degrees` about `axis` (right-handed, as OpenGL turns it).
std::array<double, 3> Turned(const std::array<double, 3>& v, double degrees,
                             std::array<double, 3> axis) {
    const double len = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    if (len == 0) return v;
    for (double& a : axis) a /= len;
    const double t = degrees * 3.141592653589793 / 180.0, c = std::cos(t), s = std::sin(t);
    const double dot = axis[0] * v[0] + axis[1] * v[1] + axis[2] * v[2];
    const std::array<double, 3> cross{axis[1] * v[2] - axis[2] * v[1],
                                      axis[2] * v[0] - axis[0] * v[2],
                                      axis[0] * v[1] - axis[1] * v[0]};
    std::array<double, 3> out{};
    for (int i = 0; i < 3; ++i) out[i] = v[i] * c + cross[i] * s + axis[i] * dot * (1 - c);
    return out;
}

}  // namespace

// A directed light's arrow sits at the light's direction on the unit sphere
// and its local z axis, turned by the pose, points from there at the centre.
TEST(View3DKernels, TheDirectedLightsArrowSitsOnTheUnitSphereAndPointsAtTheCentre) {
    const struct {
        std::array<double, 3> light;
        std::array<double, 3> at;
        double degrees;  // negative: not checked
    } cases[] = {
        {{0, 0, -1}, {0, 0, -1}, 0},  // on the z axis: no turn
        {{0, 0, -3}, {0, 0, -1}, 0},
        {{0, 2, 0}, {0, 1, 0}, 90},
        {{-4, 0, 0}, {-1, 0, 0}, 90},
        {{0.3, -0.4, 0}, {0.6, -0.8, 0}, 90},
        {{1, 1, 1}, {1 / std::sqrt(3.0), 1 / std::sqrt(3.0), 1 / std::sqrt(3.0)}, -1},
        {{-0.2, 0.5, -0.7}, {-0.2 / std::sqrt(0.78), 0.5 / std::sqrt(0.78), -0.7 / std::sqrt(0.78)}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.light));
        const CVQMarkerPose pose = DirectedMarkerPose(c.light[0], c.light[1], c.light[2]);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(pose.at[i], c.at[i], 1e-12) << i;
        if (c.degrees >= 0) {
            EXPECT_NEAR(pose.degrees, c.degrees, 1e-9);
        }
        const std::array<double, 3> z = Turned({0, 0, 1}, pose.degrees, pose.axis);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(z[i], -c.at[i], 1e-9) << "towards the centre " << i;
    }
    // The light at (0, 2, 0) turns about the x axis.
    const CVQMarkerPose side = DirectedMarkerPose(0, 2, 0);
    EXPECT_EQ(side.axis, (std::array<double, 3>{1, 0, 0}));
    // A light with no direction is drawn where it stands.
    EXPECT_EQ(DirectedMarkerPose(0, 0, 0).at, (std::array<double, 3>{0, 0, 0}));
}
