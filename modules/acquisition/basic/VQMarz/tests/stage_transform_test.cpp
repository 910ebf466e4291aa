// The fitted real/virtual transforms of the stage drivers, checked against
// the geometry they were fitted from.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "modules/acquisition/shared/stage_transform.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A rigid rotation by `angle`, a shift and a tilted plane z += ax + by.
std::vector<double> Place(const std::vector<double>& v, double angle, double dx, double dy,
                          double a = 0, double b = 0) {
    std::vector<double> r(v.size());
    for (size_t i = 0; i < v.size(); i += 3) {
        const double x = v[i] * std::cos(angle) - v[i + 1] * std::sin(angle) + dx;
        const double y = v[i] * std::sin(angle) + v[i + 1] * std::cos(angle) + dy;
        r[i] = x, r[i + 1] = y, r[i + 2] = v[i + 2] + a * x + b * y;
    }
    return r;
}

struct FitCase {
    const char* name;
    std::vector<double> virtualPoints;
    double angle;
    int32_t mode;
    int32_t state;
};

TEST(StageTransform, FitsGiveTheirPointsBack) {
    const std::vector<FitCase> cases = {
        {"one pair: a pure shift", {10, 20, 0}, 0.0, 1, 1},
        {"two pairs: the line's rotation", {0, 0, 0, 100, 0, 0}, 0.3, 1, 1},
        {"three pairs", {0, 0, 0, 100, 0, 0, 0, 100, 0}, -0.7, 1, 1},
        {"four pairs, table asked", {0, 0, 0, 100, 0, 0, 0, 100, 0, 100, 100, 0}, 1.2, 3, 3},
        {"three pairs, table asked: planes only", {0, 0, 0, 100, 0, 0, 0, 100, 0}, 0.1, 3, 1},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> real = Place(c.virtualPoints, c.angle, 500, -250, 0.01, -0.02);
        const auto n = static_cast<int32_t>(c.virtualPoints.size() / 3);
        const CVQTransform t(real.data(), c.virtualPoints.data(), n, c.mode);
        EXPECT_EQ(t.State(), c.state);
        if (n > 1) {
            EXPECT_NEAR(std::atan2(t.Record().sinAngle, t.Record().cosAngle), c.angle, 1e-12);
        }
        for (int32_t i = 0; i < n; ++i) {
            double p[3] = {c.virtualPoints[3 * i], c.virtualPoints[3 * i + 1], c.virtualPoints[3 * i + 2]};
            ASSERT_EQ(t.ToReal(p), 0);
            for (int k = 0; k < 2; ++k) EXPECT_NEAR(p[k], real[3 * i + k], 1e-9) << i;
            if (n != 2) {  // two pairs only give the slope along their line
                EXPECT_NEAR(p[2], real[3 * i + 2], 1e-9) << i;
            }
            ASSERT_EQ(t.ToVirtual(p), 0);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], c.virtualPoints[3 * i + k], 1e-9);
        }
    }
}

TEST(StageTransform, NoPointIsAnInvalidTransformThatLeavesPointsAlone) {
    const CVQTransform t(nullptr, nullptr, 0, 1);
    double p[3] = {1, 2, 3};
    EXPECT_EQ(t.State(), 0);
    EXPECT_EQ(t.ToReal(p), 0);  // the state, 0
    EXPECT_EQ(t.ToVirtual(p), 0);
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(p[2], 3);
}

TEST(StageTransform, ATargetOnATablePointTakesThatPointsResidual) {
    // A warped sample: the heights are no plane, so the table carries them.
    const std::vector<double> v = {0, 0, 0, 100, 0, 0, 0, 100, 0, 100, 100, 0, 50, 50, 0};
    std::vector<double> r = v;
    const double heights[] = {0, 1, 2, 3, 7};
    for (size_t i = 0; i < 5; ++i) r[3 * i + 2] = heights[i];
    const CVQTransform t(r.data(), v.data(), 5, 3);
    ASSERT_EQ(t.State(), 3);
    for (size_t i = 0; i < 5; ++i) {
        double p[3] = {v[3 * i], v[3 * i + 1], 0};
        t.ToReal(p);
        EXPECT_NEAR(p[2], heights[i], 1e-12) << i;
    }
}

// Off the table the residuals are meaned with the weights m / e_i (e_i the
// squared distance to table point i, m the largest of them), both ways. The
// square's saddle heights fit the flat plane z = 0, so the residuals are the
// heights themselves.
TEST(StageTransform, OffTheTableTheResidualsAreMeanedByInverseSquaredDistance) {
    const std::vector<double> v = {-100, -100, 0, 100, -100, 0, -100, 100, 0, 100, 100, 0};
    std::vector<double> r = v;
    const double heights[] = {1, -1, -1, 4};  // saddle plus a raised corner
    for (size_t i = 0; i < 4; ++i) r[3 * i + 2] = heights[i];
    const CVQTransform t(r.data(), v.data(), 4, 3);
    ASSERT_EQ(t.State(), 3);
    // The plane through the raised corner: by symmetry its slopes are equal.
    const double slope = t.Record().realSlopeX;
    ASSERT_DOUBLE_EQ(t.Record().realSlopeY, slope);
    const double mean = (1 - 1 - 1 + 4) / 4.0;
    for (const auto& at : std::vector<std::vector<double>>{{50, 0}, {-30, 70}, {99, 99}}) {
        SCOPED_TRACE(at[0] * 1000 + at[1]);
        double e[4], m = 0;
        for (size_t i = 0; i < 4; ++i) {
            e[i] = std::pow(v[3 * i] - at[0], 2) + std::pow(v[3 * i + 1] - at[1], 2);
            m = std::max(m, e[i]);
        }
        double weights = 0, sum = 0;
        for (size_t i = 0; i < 4; ++i) {
            const double residual = heights[i] - mean - slope * (v[3 * i] + v[3 * i + 1]);
            weights += m / e[i];
            sum += m / e[i] * residual;
        }
        const double expected = mean + slope * (at[0] + at[1]) + sum / weights;
        double p[3] = {at[0], at[1], 0};
        ASSERT_EQ(t.ToReal(p), 0);
        EXPECT_NEAR(p[0], at[0], 1e-9);
        EXPECT_NEAR(p[1], at[1], 1e-9);
        EXPECT_NEAR(p[2], expected, 1e-9);
        ASSERT_EQ(t.ToVirtual(p), 0);
        EXPECT_NEAR(p[2], 0.0, 1e-9);
    }
}

// Two pairs tilt Z along the line through them only: their own heights come
// back, and a point beside the line takes the height of its foot on it.
TEST(StageTransform, TwoPairsTiltZAlongTheirLineOnly) {
    const std::vector<double> v = {0, 0, 0, 100, 0, 0};
    const std::vector<double> r = {10, 20, 3, 110, 20, 5};  // rising 0.02 per µm along X
    const CVQTransform t(r.data(), v.data(), 2, 1);
    ASSERT_EQ(t.State(), 1);
    for (size_t i = 0; i < 2; ++i) {
        double p[3] = {v[3 * i], 0, 0};
        t.ToReal(p);
        EXPECT_NEAR(p[2], r[3 * i + 2], 1e-9) << i;
    }
    double beside[3] = {25, 40, 0};
    t.ToReal(beside);
    EXPECT_NEAR(beside[0], 35, 1e-9);
    EXPECT_NEAR(beside[1], 60, 1e-9);
    EXPECT_NEAR(beside[2], 3.5, 1e-9);
}

TEST(StageTransform, AllPairsAtOnePlaceKeepTheLeadingAngle) {
    const std::vector<double> v = {5, 5, 0, 5, 5, 0, 5, 5, 0};
    const std::vector<double> r = {15, 25, 1, 15, 25, 1, 15, 25, 1};
    const CVQTransform t(r.data(), v.data(), 3, 1);
    EXPECT_EQ(t.State(), 1);
    double p[3] = {5, 5, 0};
    t.ToReal(p);
    EXPECT_NEAR(p[0], 15, 1e-12);
    EXPECT_NEAR(p[1], 25, 1e-12);
    EXPECT_FALSE(std::isnan(t.Record().cosAngle));
}

TEST(StageTransform, ACylinderIsFoundAndUnrolled) {
    // Points of a trough of radius 1000 µm along y, the virtual frame unrolled (arc length).
    const double radius = 1000;
    std::vector<double> real, flat;
    for (int i = -4; i <= 4; ++i) {
        for (int j = 0; j < 2; ++j) {
            const double phi = i * 0.1;
            real.insert(real.end(), {radius * std::sin(phi), j * 200.0, radius - radius * std::cos(phi)});
            flat.insert(flat.end(), {radius * phi, j * 200.0, 0});
        }
    }
    const auto n = static_cast<int32_t>(flat.size() / 3);
    const CVQTransform t(real.data(), flat.data(), n, 2);
    ASSERT_EQ(t.State(), 2);
    EXPECT_NEAR(t.Record().cylinderRadius, radius, 1.0);
    double p[3] = {radius * 0.35, 100, 0};
    t.ToReal(p);
    EXPECT_NEAR(p[0], radius * std::sin(0.35), 2.0);
    EXPECT_NEAR(p[2], radius - radius * std::cos(0.35), 2.0);
    t.ToVirtual(p);
    EXPECT_NEAR(p[0], radius * 0.35, 1e-6);

    // Virtual points off the plane z = 0 (any one of them) describe no
    // cylinder: the planes alone, whatever the number of points. Real points
    // all at one place across the axis give no circle: the residual table
    // when there are more than three, else the planes.
    for (size_t off : {size_t{2}, flat.size() - 1}) {
        flat[off] = 1;
        EXPECT_EQ(CVQTransform(real.data(), flat.data(), n, 2).State(), 1) << off;
        EXPECT_EQ(CVQTransform(real.data(), flat.data(), 3, 2).State(), 1) << off;
        flat[off] = 0;
    }
    std::vector<double> line = real;
    for (size_t k = 0; k < line.size(); k += 3) line[k] = 0;
    EXPECT_EQ(CVQTransform(line.data(), flat.data(), n, 2).State(), 3);
    EXPECT_EQ(CVQTransform(line.data(), flat.data(), 3, 2).State(), 1);
    EXPECT_EQ(CVQTransform(line.data(), flat.data(), n, 2, CVQCylinderLine::planes).State(), 1);
    EXPECT_EQ(CVQTransform(real.data(), flat.data(), n, 2, CVQCylinderLine::planes).State(), 2);
    // Heights that fit no one circle (a zigzag) keep the residual table.
    std::vector<double> zigzag = real;
    for (size_t k = 0; k < zigzag.size(); k += 3) zigzag[k + 2] = (k / 6) % 2 ? 50.0 : -50.0;
    EXPECT_EQ(CVQTransform(zigzag.data(), flat.data(), n, 2).State(), 3);
}

}  // namespace
