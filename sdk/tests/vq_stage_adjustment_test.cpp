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
