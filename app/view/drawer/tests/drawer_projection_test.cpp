// The projection of the 3-D view and its state codes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "app/view/tests/view_test_support.h"

namespace {

using viewtest::ViewTest;

constexpr double kTurn = 0.786475, kTilt = 0.5243166666666667;

class Projection : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        area = NewArea("V", {NewSpectrum()}, 2);
        drawer.m_Area = area;
        drawer.m_rc3D = {0, 0, 400, 300};
    }
    void Fresh() { drawer.m_bFreshLayout = 1; }
    void Project(double x, double y, double z, int32_t* px, int32_t* py, double* depth = nullptr,
                 int32_t mode = 0) {
        drawer.Project3D(x, y, z, px, py, depth, mode);
    }
    CVQVar area;
    CVQDrawer drawer;
};

// The oblique view written out: a turn about the vertical axis, then a tilt,
// the cube centred on the frame's centre (slightly raised), no perspective.
void Expected(double x, double y, double z, double turn, double tilt, double zoom, double* X,
              double* Y) {
    const double L = 0, T = 0, R = 400, B = 300;
    const double cx = (L + R) / 2, cy = (T + B) / 2 - 0.03 * (B - T);
    const double s0 = (R - L) * 0.5816326530612245, s2 = (T - B) * 0.5;
    const double u = x - 0.5, v = y - 0.5, w = z - 0.5;
    *X = cx + s0 * zoom * (u * std::cos(turn) + v * std::sin(turn));
    *Y = cy + s2 * (zoom * (u * std::sin(turn) - v * std::cos(turn)) * std::sin(tilt) +
                    w * std::cos(tilt));
}

TEST_F(Projection, DefaultObliqueViewOfTheUnitCube) {
    const double corners[][3] = {{0, 0, 0}, {1, 0, 0},       {0, 1, 0},       {0, 0, 1},
                                 {1, 1, 1}, {0.5, 0.5, 0.5}, {0.25, 0.8, 0.1}};
    for (const auto& c : corners) {
        Fresh();
        int32_t px = 0, py = 0;
        double depth = 0;
        Project(c[0], c[1], c[2], &px, &py, &depth);
        double X, Y;
        Expected(c[0], c[1], c[2], kTurn, kTilt, 1.0, &X, &Y);
        EXPECT_EQ(px, std::lround(X)) << c[0] << c[1] << c[2];
        EXPECT_EQ(py, std::lround(Y)) << c[0] << c[1] << c[2];
    }
    // The centre of the cube lands on the centre of the frame and at depth 0.
    int32_t px, py;
    double depth;
    Project(0.5, 0.5, 0.5, &px, &py, &depth);
    EXPECT_EQ(px, 200);
    EXPECT_EQ(py, 141);
    EXPECT_NEAR(depth, 0.0, 1e-12);
    // The top of the cube is above its bottom.
    int32_t topY, bottomY, x;
    Project(0.5, 0.5, 1, &x, &topY);
    Project(0.5, 0.5, 0, &x, &bottomY);
    EXPECT_LT(topY, bottomY);
}

TEST_F(Projection, PointsFarOutsideTheCubeStayOnTheirSideOfTheFrame) {
    // A spike of many times the colour range is projected far above (or
    // below) the frame, never wrapped back into it.
    const double heights[] = {1e8, 1e12, 1e300, -1e12};
    for (double z : heights) {
        Fresh();
        int32_t px = 0, py = 0;
        Project(0.5, 0.5, z, &px, &py);
        if (z > 0)
            EXPECT_LT(py, -1000000) << z;
        else
            EXPECT_GT(py, 1000000) << z;
        EXPECT_EQ(px, 200) << z;
    }
}

TEST_F(Projection, ZoomTurnAndClampedTilt) {
    area["3D"]["Mask"] = 1;
    area["3D"]["ZoomXY"] = 100.0;  // factor 1.25
    area["3D"]["Fi1"] = 0.3;
    Fresh();
    int32_t px, py;
    Project(1, 0.2, 0.7, &px, &py);
    double X, Y;
    Expected(1, 0.2, 0.7, kTurn + 0.3, kTilt, 1.25, &X, &Y);
    EXPECT_EQ(px, std::lround(X));
    EXPECT_EQ(py, std::lround(Y));

    // A tilt beyond the limit gives the limit.
    area["3D"]["Mask"] = 0;
    area["3D"]["Fi1"] = 0.0;
    area["3D"]["Fi2"] = 10.0;
    Fresh();
    int32_t cx, cy;
    Project(0.9, 0.1, 0.8, &cx, &cy);
    Expected(0.9, 0.1, 0.8, kTurn, 1.57295 - 0.05, 1.0, &X, &Y);
    EXPECT_EQ(cx, std::lround(X));
    EXPECT_EQ(cy, std::lround(Y));
}

TEST_F(Projection, PerspectiveEnlargesTheNearSide) {
    int32_t flatX, flatY, nearX, nearY;
    double depth;
    Fresh();
    Project(1, 0, 0.5, &flatX, &flatY, &depth);
    area["3D"]["Mask"] = 4;
    area["3D"]["Persp"] = 100.0;  // p = 100, factor 1 + 0.275 depth
    Fresh();
    Project(1, 0, 0.5, &nearX, &nearY, &depth);
    const double f = 1 + depth * 0.275;
    EXPECT_NEAR(nearX, 200 + (flatX - 200) * f, 1.0);
    EXPECT_NEAR(nearY, 141 + (flatY - 141) * f, 1.0);
    double exact[2];
    Project(1, 0, 0.5, reinterpret_cast<int32_t*>(&exact[0]), reinterpret_cast<int32_t*>(&exact[1]),
            nullptr, VQ3D_DOUBLES);
    EXPECT_NEAR(exact[0], nearX, 0.5);
}

TEST_F(Projection, StateCodesChooseTheLimitsAndRotatePoints) {
    drawer.m_fHFrom = 1, drawer.m_fHTo = 2, drawer.m_fVFrom = 3, drawer.m_fVTo = 4;
    drawer.m_fRawHFrom = 10, drawer.m_fRawHTo = 20, drawer.m_fRawVFrom = 30, drawer.m_fRawVTo = 40;
    drawer.m_fCFrom = 5, drawer.m_fCTo = 6;
    double limits[6];
    auto read = [&] {
        drawer.Project3D(0, 0, 0, nullptr, nullptr, limits, VQ3D_GET_LIMITS);
        return limits[0];
    };
    EXPECT_EQ(read(), 1);
    drawer.Project3D(0, 0, 0, nullptr, nullptr, nullptr, VQ3D_ENTER_BOX);
    EXPECT_EQ(read(), 1);  // only a fitted 3-D paint enters the box
    drawer.m_nPaint = VQPF_FIT_3D;
    drawer.Project3D(0, 0, 0, nullptr, nullptr, nullptr, VQ3D_ENTER_BOX);
    EXPECT_EQ(read(), 10);
    EXPECT_EQ(limits[3], 40);
    EXPECT_EQ(limits[5], 6);
    // Inside the box a point in the unadjusted limits lands where its place
    // in the final limits does: 0.25 of 10 .. 20 is 12.5, 11.5 along 1 .. 2;
    // 0.5 of 30 .. 40 is 35, 32 along 3 .. 4.
    auto place = [&](double x, double y, double z, int32_t mode, double* depth = nullptr) {
        std::array<double, 2> at{};
        Project(x, y, z, reinterpret_cast<int32_t*>(&at[0]), reinterpret_cast<int32_t*>(&at[1]),
                depth, mode | VQ3D_DOUBLES);
        return at;
    };
    double inBoxDepth = 0, outDepth = 0;
    const auto inBox = place(0.25, 0.5, 0.3, 0, &inBoxDepth);
    drawer.Project3D(0, 0, 0, nullptr, nullptr, nullptr, VQ3D_LEAVE_BOX);
    EXPECT_EQ(read(), 1);
    const auto out = place(11.5, 32, 0.3, 0, &outDepth);
    EXPECT_DOUBLE_EQ(inBox[0], out[0]);
    EXPECT_DOUBLE_EQ(inBox[1], out[1]);
    EXPECT_DOUBLE_EQ(inBoxDepth, outDepth);
    EXPECT_NE(place(0.25, 0.5, 0.3, 0)[0], inBox[0]);
    // Data values normalised first: x * Hk + H0 and so on.
    drawer.m_fNormHk = 0.5, drawer.m_fNormH0 = 0.1, drawer.m_fNormVk = 2, drawer.m_fNormV0 = -1;
    drawer.m_fNormCk = 0.25, drawer.m_fNormC0 = 0.5;
    const auto normalised = place(0.8, 0.6, 1.2, VQ3D_NORMALISE), plain = place(0.5, 0.2, 0.8, 0);
    EXPECT_DOUBLE_EQ(normalised[0], plain[0]);
    EXPECT_DOUBLE_EQ(normalised[1], plain[1]);

    // A quarter turn about (100, 100) in data units; the set rotation is kept.
    drawer.m_fX0 = 0, drawer.m_fKx = 1, drawer.m_fY0 = 0, drawer.m_fKy = 1;
    drawer.Project3D(1, 2, 0.5, nullptr, nullptr, nullptr, VQ3D_SET_ROTATION);
    int32_t px = 110, py = 100;
    drawer.Project3D(100, 100, M_PI / 2, &px, &py, nullptr, VQ3D_ROTATE_POINT);
    EXPECT_EQ(px, 100);
    EXPECT_EQ(py, 90);
    EXPECT_EQ(drawer.m_fRotX, 1);
    EXPECT_EQ(drawer.m_fRotAngle, 0.5);
}

}  // namespace
