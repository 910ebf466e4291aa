// The stage adjustment: the fit from marker pairs and the two transforms.

#include "sdk/vq_stage_adjustment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

VQStagePoint Turned(const VQStagePoint& p, double angle, double dx, double dy) {
    return {p.x * std::cos(angle) - p.y * std::sin(angle) + dx,
            p.x * std::sin(angle) + p.y * std::cos(angle) + dy, p.z};
}

void ExpectNear(const VQStagePoint& a, const VQStagePoint& b, double tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

const std::vector<VQStagePoint> kMarkers = {
    {0, 0, 0}, {108000, 0, 0}, {108000, 72000, 0}, {0, 72000, 0}};

}  // namespace

TEST(StageAdjustment, ModeZeroLeavesPointsAndAnswersItsMode) {
    for (int32_t mode : {0, -3}) {
        VQStageAdjustment none;
        none.mode = mode;
        VQStagePoint p{1, 2, 3};
        EXPECT_EQ(RealToVirtual(none, p), mode);
        EXPECT_EQ(VirtualToReal(none, p), mode);
        ExpectNear(p, {1, 2, 3}, 0);
    }
}

// Markers of a plate turned and shifted on the stage: the fit maps each one
// back onto its nominal place.
TEST(StageAdjustment, FitOfTurnedAndShiftedMarkersMapsEveryMarker) {
    for (double angle : {0.05, -0.19, 30.0 * M_PI / 180.0}) {
        SCOPED_TRACE(angle);
        std::vector<VQStagePoint> real;
        for (const VQStagePoint& m : kMarkers) real.push_back(Turned(m, angle, 1000, -500));
        VQStageAdjustment adj;
        ASSERT_TRUE(FitStageAdjustment(adj, real.data(), kMarkers.data(), 4));
        EXPECT_EQ(adj.mode, 1);
        EXPECT_NEAR(adj.cosAngle, std::cos(angle), 1e-12);
        EXPECT_NEAR(adj.sinAngle, std::sin(angle), 1e-12);
        for (size_t k = 0; k < real.size(); ++k) {
            VQStagePoint p = real[k];
            EXPECT_EQ(RealToVirtual(adj, p), 0);
            ExpectNear(p, kMarkers[k], 1.0);
        }
    }
}

TEST(StageAdjustment, OnePairIsAPureShift) {
    const VQStagePoint real{500, 700, 10}, nominal{100, 200, 0};
    VQStageAdjustment adj;
    ASSERT_TRUE(FitStageAdjustment(adj, &real, &nominal, 1));
    VQStagePoint p = real;
    RealToVirtual(adj, p);
    ExpectNear(p, nominal, 1e-12);
    VQStagePoint other{1500, -300, 12};
    RealToVirtual(adj, other);
    ExpectNear(other, {1100, -800, 2}, 1e-12);
}

TEST(StageAdjustment, PlanesFromThreeOrMorePointsAndNoneFromCollinearOnes) {
    std::vector<VQStagePoint> real, nominal;
    for (const VQStagePoint& m : kMarkers) {
        real.push_back({m.x, m.y, 0.01 * m.x - 0.02 * m.y});
        nominal.push_back(m);
    }
    VQStageAdjustment adj;
    FitStageAdjustment(adj, real.data(), nominal.data(), 4);
    EXPECT_NEAR(adj.realSlopeX, 0.01, 1e-12);
    EXPECT_NEAR(adj.realSlopeY, -0.02, 1e-12);

    const std::vector<VQStagePoint> line = {{0, 0, 0}, {10, 0, 1}, {20, 0, 2}};
    FitStageAdjustment(adj, line.data(), line.data(), 3);
    EXPECT_EQ(adj.realSlopeX, 0);
    EXPECT_EQ(adj.realSlopeY, 0);
}

// All markers measured at one place: no angle can be refined and the fit says so.
TEST(StageAdjustment, MarkersAtOnePlaceAreReportedAsUnfit) {
    const std::vector<VQStagePoint> same(3, VQStagePoint{50, 50, 0});
    VQStageAdjustment adj;
    EXPECT_FALSE(FitStageAdjustment(adj, same.data(), kMarkers.data(), 3));
}

// Every mode: VirtualToReal undoes RealToVirtual.
TEST(StageAdjustment, TransformsAreInversesInEveryMode) {
    double table[3][3] = {{-1000, -1000, 3}, {2000, 500, -2}, {0, 4000, 1}};
    for (int32_t mode : {1, 2, 3}) {
        SCOPED_TRACE(mode);
        VQStageAdjustment adj;
        adj.mode = mode;
        adj.realOrigin = {300, -200, 40};
        adj.virtualOrigin = {54000, 36000, 0};
        adj.cosAngle = std::cos(0.1), adj.sinAngle = std::sin(0.1);
        adj.realSlopeX = 0.001, adj.realSlopeY = -0.002;
        adj.virtualSlopeX = 0.0005, adj.virtualSlopeY = 0.0003;
        adj.cylinderAxis = 100, adj.cylinderHeight = mode == 2 ? 5000 : 0;
        adj.cylinderRadius = 20000;
        if (mode == 3) adj.referencePoints = table, adj.pointCount = 3;
        for (const VQStagePoint& start :
             {VQStagePoint{0, 0, 0}, VQStagePoint{1234.5, -987.25, 17}, VQStagePoint{5000, 8000, -3}}) {
            VQStagePoint p = start;
            ASSERT_EQ(RealToVirtual(adj, p), 0);
            ASSERT_EQ(VirtualToReal(adj, p), 0);
            ExpectNear(p, start, 1e-9);
        }
    }
}

// At a reference point that point has weight 1 and the others M/d.
TEST(StageAdjustment, ReferenceCorrectionAtAReferencePoint) {
    double table[2][3] = {{0, 0, 4}, {10, 0, 8}};
    VQStageAdjustment adj;
    adj.mode = 3;
    adj.referencePoints = table;
    adj.pointCount = 2;
    VQStagePoint p{0, 0, 0};
    RealToVirtual(adj, p);
    // farthest d = 100: weights 1 (the point itself) and 100/100 = 1.
    EXPECT_NEAR(p.z, -(4.0 + 8.0) / 2.0, 1e-12);
}

// A mode-3 record without a table maps as its planes alone (mode 1), and the
// inline planes mapping gives exactly VirtualToReal's point and undoes
// RealToVirtual.
TEST(StageAdjustment, PlanesWithoutATableMapAsModeOneInlineToo) {
    double table[1][3] = {{10, 20, 5}};
    VQStageAdjustment planes;
    planes.mode = 1;
    planes.realOrigin = {300, -200, 40};
    planes.virtualOrigin = {54000, 36000, 2};
    planes.cosAngle = std::cos(-0.3), planes.sinAngle = std::sin(-0.3);
    planes.realSlopeX = 0.001, planes.realSlopeY = -0.002;
    planes.virtualSlopeX = 0.0005, planes.virtualSlopeY = 0.0003;
    struct Case {
        const char* name;
        double (*points)[3];
        int32_t count;
    };
    for (const Case& c : {Case{"no points", nullptr, 3}, Case{"a count of 0", table, 0}}) {
        SCOPED_TRACE(c.name);
        VQStageAdjustment bare = planes;
        bare.mode = 3, bare.referencePoints = c.points, bare.pointCount = c.count;
        for (const VQStagePoint& start :
             {VQStagePoint{0, 0, 0}, VQStagePoint{54321.5, 35987.25, 17}, VQStagePoint{-5000, 8000, -3}}) {
            VQStagePoint expected = start, p = start, inlined = start;
            ASSERT_EQ(VirtualToReal(planes, expected), 0);
            ASSERT_EQ(VirtualToReal(bare, p), 0);
            VirtualToRealByPlanes(planes, inlined);
            for (const VQStagePoint& q : {p, inlined}) {
                EXPECT_EQ(q.x, expected.x);
                EXPECT_EQ(q.y, expected.y);
                EXPECT_EQ(q.z, expected.z);
            }
            ASSERT_EQ(RealToVirtual(planes, inlined), 0);
            ExpectNear(inlined, start, 1e-9);
        }
    }
}

// Two pairs, the real markers the virtual ones turned counter-clockwise by
// 30 degrees and lifted at one end: the angle, and planes through the first
// pair that carry both markers, heights included, onto their partners.
TEST(StageAdjustment, TwoPairsGiveTheAngleAndPlanesThroughTheFirstPair) {
    const double angle = 30.0 * M_PI / 180.0;
    const std::vector<VQStagePoint> nominal = {{-100, 0, 2}, {100, 0, -2}};
    std::vector<VQStagePoint> real;
    for (const VQStagePoint& v : nominal) real.push_back(Turned(v, angle, 1000, 2000));
    real[0].z = 15, real[1].z = 5;
    VQStageAdjustment adj;
    ASSERT_TRUE(FitStageAdjustment(adj, real.data(), nominal.data(), 2));
    EXPECT_EQ(adj.mode, 1);
    EXPECT_EQ(adj.pointCount, 2);
    EXPECT_NEAR(adj.cosAngle, std::cos(angle), 1e-12);
    EXPECT_NEAR(adj.sinAngle, std::sin(angle), 1e-12);
    // The first pair centred: real (-86.60, -50, 5), virtual (-100, 0, 2).
    EXPECT_NEAR(adj.realSlopeX, -100 * std::cos(angle) * 5 / 10000, 1e-12);
    EXPECT_NEAR(adj.realSlopeY, -50.0 * 5 / 10000, 1e-12);
    EXPECT_NEAR(adj.virtualSlopeX, -100.0 * 2 / 10000, 1e-12);
    EXPECT_EQ(adj.virtualSlopeY, 0);
    for (size_t k = 0; k < real.size(); ++k) {
        VQStagePoint p = real[k];
        ASSERT_EQ(RealToVirtual(adj, p), 0);
        ExpectNear(p, nominal[k], 1e-9);
    }
    const VQStagePoint start{-321.5, 4567.25, 9};
    VQStagePoint p = start;
    RealToVirtual(adj, p);
    VirtualToReal(adj, p);
    ExpectNear(p, start, 1e-9);
}

// The cylinder of mode 2 on its own numbers: the chord position becomes an
// arc length, the height follows the trough or the ridge, the virtual plane
// is not used, and a point beyond the edge stops at the edge.
TEST(StageAdjustment, TheCylinderTurnsChordsIntoArcsBelowOrAboveItsAxis) {
    VQStageAdjustment adj;
    adj.mode = 2;
    adj.cylinderAxis = 100, adj.cylinderRadius = 1000;
    adj.virtualSlopeX = 0.5, adj.virtualSlopeY = 0.25;  // ignored by the cylinder
    const double rim = 1000 * std::cos(M_PI / 6);
    const struct {
        double height;
        double x;
        VQStagePoint expected;
    } cases[] = {
        {2000, 600, {100 + 1000 * M_PI / 6, 7, -2000 + rim}},   // a trough
        {-2000, 600, {100 + 1000 * M_PI / 6, 7, 2000 - rim}},   // a ridge
        {2000, 1600, {100 + 1000 * M_PI / 2, 7, -2000}},        // past the edge
        {2000, -1400, {100 - 1000 * M_PI / 2, 7, -2000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        adj.cylinderHeight = c.height;
        VQStagePoint p{c.x, 7, 0};
        ASSERT_EQ(RealToVirtual(adj, p), 0);
        ExpectNear(p, c.expected, 1e-9);
    }
}

// Away from the reference points each weighs the farthest squared distance
// over its own; on a point that point weighs 1, not the most. Mode 3 keeps
// the virtual plane.
TEST(StageAdjustment, ReferenceHeightsWeighByInverseDistanceRelativeToTheFarthest) {
    double table[3][3] = {{0, 0, 3}, {10, 0, 6}, {0, 20, 9}};
    VQStageAdjustment adj;
    adj.mode = 3;
    adj.referencePoints = table;
    adj.pointCount = 3;
    adj.virtualSlopeX = 0.01;
    // At (5, 0): squared distances 25, 25, 425: weights 17, 17, 1.
    VQStagePoint p{5, 0, 0};
    ASSERT_EQ(RealToVirtual(adj, p), 0);
    EXPECT_NEAR(p.z, -(17 * 3 + 17 * 6 + 9) / 35.0 + 0.05, 1e-12);
    // At (0, 0): distances 0, 100, 400: weights 1, 4, 1.
    p = {0, 0, 0};
    RealToVirtual(adj, p);
    EXPECT_NEAR(p.z, -(3 + 4 * 6 + 9) / 6.0, 1e-12);
    // The same height is added back on the way to the stage.
    p = {0, 0, 0};
    ASSERT_EQ(VirtualToReal(adj, p), 0);
    EXPECT_NEAR(p.z, (3 + 4 * 6 + 9) / 6.0, 1e-12);
}
