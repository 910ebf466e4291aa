// The painter's overlay of the score areas: the pass/fail threshold lines of
// a PLS prediction and the diagonal of the validation plot, recorded by a
// drawer that keeps every line and style.

#include <cmath>
#include <vector>

#include "modules/common/custom/VQMultivariate/multivariate.h"
#include "modules/common/custom/VQMultivariate/pls.h"
#include "modules/common/custom/VQMultivariate/tests/multivariate_world.h"
#include "sdk/tests/quiet_drawer.h"

namespace multivariate_testing {
namespace {

class RecordingDrawer final : public CVQQuietDrawer {
public:
    struct Line {
        double x1, y1, x2, y2;
        uint32_t pen;  // the flags of the style selected when it was drawn
        bool operator==(const Line&) const = default;
    };
    void DrawBox(double x1, double y1, double x2, double y2, uint32_t) override {
        lines.push_back({x1, y1, x2, y2, selected.empty() ? 0xFFFFFFFFu : selected.back()});
    }
    HGDIOBJ SelectStyle(CVQVar*, CVQVar*, int32_t defColour, int32_t, int32_t, uint32_t flags,
                        void** saved) override {
        EXPECT_EQ(defColour, 255);
        *saved = nullptr;
        if (refuse) return HGDIOBJ{0};  // a style the drawer cannot make
        selected.push_back(flags);
        return static_cast<HGDIOBJ>(selected.size());
    }
    void RestoreStyle(uint32_t flags, HGDIOBJ, void*) override {
        ASSERT_FALSE(selected.empty());
        EXPECT_EQ(selected.back(), flags) << "styles are restored in reverse order";
        selected.pop_back();
        ++restored;
    }
    std::vector<Line> lines;
    std::vector<uint32_t> selected;
    int32_t restored = 0;
    bool refuse = false;
};

class LimitLinesTest : public MultivariateTest {
protected:
    int32_t Paint(const CVQVar& area, const CVQVar& data, uint32_t item = 1) {
        drawer = RecordingDrawer();
        drawer.refuse = refuseStyles;
        drawer.m_Area = area;
        drawer.m_Data = data;
        drawer.m_nItem = item;
        CVQVar path = data;
        return PaintLimitLines(nullptr, reinterpret_cast<intptr_t>(&path),
                               reinterpret_cast<intptr_t>(&drawer), gui);
    }
    RecordingDrawer drawer;
    bool refuseStyles = false;
};

TEST_F(LimitLinesTest, ThresholdLinesSpanThePredictedSpectraOnlyWhenSwitchedOn) {
    const int32_t map = NewImage(std::vector<float>(12 * 4, 1.0f), 4, {12});
    Data()["ActDataType"]["SpIm"] = map;
    const CVQVar area = Data()["Areas"]["Score"];
    area["Type"] = static_cast<int32_t>(GetHash("Score"));
    area["MVA"]["ShowLimit"] = 0x100;
    area["MVA"]["Target"] = 50.0;
    area["MVA"]["Acceptance"] = 5.0;

    // No prediction for the active data: nothing is drawn.
    EXPECT_EQ(Paint(area, Doc(map)), 0);
    EXPECT_TRUE(drawer.lines.empty());

    const CVQVar prediction = GetPredictionNode(gui);
    for (int32_t r = 0; r < 12; ++r) prediction["ApplyMatrix"][r][0] = 49.0 + r;
    EXPECT_EQ(Paint(area, Doc(map)), 0);
    const std::vector<RecordingDrawer::Line> expected = {
        {0, 50, 12, 50, 0}, {0, 55, 12, 55, 0x1000}, {0, 45, 12, 45, 0x1000}};
    EXPECT_EQ(drawer.lines, expected);
    EXPECT_EQ(drawer.restored, 2);
    EXPECT_TRUE(drawer.selected.empty());

    // The switch is bit 0x100 alone; the item bit 0 of the drawer is asked first.
    struct Case {
        int32_t showLimit;
        uint32_t item;
        size_t lines;
    } cases[] = {{0, 1, 0}, {0xFF, 1, 0}, {0x101, 1, 3}, {0x100, 0, 0}, {0x100, 2, 0}};
    for (const Case& c : cases) {
        area["MVA"]["ShowLimit"] = c.showLimit;
        EXPECT_EQ(Paint(area, Doc(map), c.item), 0);
        EXPECT_EQ(drawer.lines.size(), c.lines) << c.showLimit << " " << c.item;
    }
    // Styles the drawer cannot make: the lines are still drawn, nothing is restored.
    area["MVA"]["ShowLimit"] = 0x100;
    refuseStyles = true;
    EXPECT_EQ(Paint(area, Doc(map)), 0);
    EXPECT_EQ(drawer.lines.size(), 3u);
    EXPECT_EQ(drawer.restored, 0);
}

TEST_F(LimitLinesTest, TheValidationPlotGetsItsDiagonalWhenAllFourLimitsAreThere) {
    const CVQVar area = Data()["Areas"]["Distr"];
    area["Type"] = static_cast<int32_t>(GetHash("Distr"));
    const CVQVar plot = Doc(NewImage({1, 2}, 2, {1}));
    plot["minx"] = 2.0;
    plot["miny"] = 1.0;
    plot["maxx"] = 8.0;
    plot["maxy"] = 9.0;
    EXPECT_EQ(Paint(area, plot), 0);
    ASSERT_EQ(drawer.lines.size(), 1u);
    EXPECT_EQ(drawer.lines[0], (RecordingDrawer::Line{1, 1, 9, 9, 0x1000}));
    EXPECT_EQ(drawer.restored, 1);

    // The limits are taken from the larger span of the two axes.
    plot["minx"] = -3.0;
    plot["maxx"] = 12.5;
    EXPECT_EQ(Paint(area, plot), 0);
    ASSERT_EQ(drawer.lines.size(), 1u);
    EXPECT_EQ(drawer.lines[0], (RecordingDrawer::Line{-3, -3, 12.5, 12.5, 0x1000}));

    // Limits a single-precision value cannot hold, or no number: no line.
    for (double bad : {1e300, -1e300, std::nan("")}) {
        plot["maxy"] = bad;
        EXPECT_EQ(Paint(area, plot), 0);
        EXPECT_TRUE(drawer.lines.empty()) << bad;
        EXPECT_EQ(drawer.restored, 0);
    }
    plot["maxy"] = 9.0;
    for (const char* missing : {"maxy", "minx"}) {
        plot[missing].Remove(1);
        EXPECT_EQ(Paint(area, plot), 0);
        EXPECT_TRUE(drawer.lines.empty()) << missing;
    }
    // A score area never gets the diagonal, whatever its data carries.
    const CVQVar full = Doc(NewImage({1, 2}, 2, {1}));
    for (const char* name : {"minx", "miny", "maxx", "maxy"}) full[name] = 1.0;
    area["Type"] = static_cast<int32_t>(GetHash("Score"));
    EXPECT_EQ(Paint(area, full), 0);
    EXPECT_TRUE(drawer.lines.empty());
}

}  // namespace
}  // namespace multivariate_testing
