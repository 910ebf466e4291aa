// The finder's arithmetic against an independent pipeline built with OpenCV,
// and the small cases whose answers are known by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <random>
#include <opencv2/imgproc.hpp>

#include "../particle_kernel.h"
#include "synthetic_particles.h"

namespace {

using namespace grainseek;
using namespace grainseek_testing;

// A mask from rows of '1' and '.'.
struct Mask {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    // Rows must have the same length: width is overwritten by each row, and a pixel is later found
    // at y * width + x, so a shorter or longer row would shift the ones after it.
    explicit Mask(std::initializer_list<const char*> rows) {
        for (const char* row : rows) {
            width = static_cast<int32_t>(std::strlen(row));
            for (int32_t x = 0; x < width; ++x) pixels.push_back(row[x] == '1');
            ++height;
        }
    }
    Mask(int32_t w, int32_t h) : width(w), height(h), pixels(static_cast<size_t>(w) * h, 0) {}
    // Sets the half-open rectangle x0 <= x < x1, y0 <= y < y1, so Set(2, 2, 5, 5) gives 3 x 3
    // pixels. Nothing is clipped; the caller must stay inside the mask.
    void Set(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x) pixels[y * width + x] = 1;
    }
};

// Returns one label per pixel, row after row, with the edge mark still in the sign bit. Tests that
// want only the particle number pass an entry through Number(); tests on edge marks look for
// negative entries.
std::vector<int32_t> Label(Mask& mask, LabelOptions options, int32_t* count) {
    std::vector<int32_t> labels(mask.pixels.size());
    *count = LabelParticles(mask.pixels.data(), mask.width, mask.height, options, labels.data());
    return labels;
}

// Strips the edge mark: an edge pixel of particle 2 holds 0x80000002, which is negative as
// int32_t, and gives 2 here. Background stays 0.
int32_t Number(int32_t v) { return v & kLabelBits; }

// The reference: threshold, Open off the border band, holes filled by a
// 4-connected flood of the background, 4-connected components, border and
// size rules, numbered in scan order.
cv::Mat ReferenceLabels(const cv::Mat& image, double lowLevel, double highLevel, int32_t r,
                        int32_t minimum) {
    cv::Mat mask;
    // The limits look swapped but are not: "high" is the lower brightness limit and "low" the
    // upper one, as in the finder's settings. inRange includes both ends and writes 255 for a hit.
    cv::inRange(image, highLevel, lowLevel, mask);
    // Brings 255 down to 1, so that the flood value 2 further down differs from both background
    // and particle.
    mask /= 255;
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, {2 * r + 1, 2 * r + 1});
    // The pixels whose whole (2r + 1) window lies in the image. The band of r pixels around them
    // is never computed, only carried over, which is the border rule the finder's morphology
    // follows.
    const cv::Rect inner(r, r, image.cols - 2 * r, image.rows - 2 * r);
    cv::Mat eroded, opened;
    cv::erode(mask, eroded, kernel);
    // The dilation must start from the eroded inside together with the untouched band, because
    // band pixels still lie in the windows of inner pixels. Dilating the plain erosion would give
    // other values next to the band.
    cv::Mat keep = mask.clone();
    eroded(inner).copyTo(keep(inner));
    cv::dilate(keep, opened, kernel);
    cv::Mat result = keep.clone();
    opened(inner).copyTo(result(inner));
    cv::Mat padded;
    // A frame of one background pixel links all background that meets the image border, so a
    // single flood from the corner reaches it even where particles cut the border into pieces.
    cv::copyMakeBorder(result, padded, 1, 1, 1, 1, cv::BORDER_CONSTANT, 0);
    // The final 4 makes the flood 4-connected: it cannot slip through a diagonal gap in a
    // particle's outline, so a hole closed only by corners still counts as a hole.
    cv::floodFill(padded, cv::Point(0, 0), 2, nullptr, 0, 0, 4);
    // Whatever the flood did not reach is particle or hole, and both become 1. The crop takes the
    // helper frame off again, so coordinates match the image.
    cv::Mat filled = (padded(cv::Rect(1, 1, image.cols, image.rows)) != 2) / 255;
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(filled, labels, stats, centroids, 4, CV_32S);
    // Entry 0 is OpenCV's background label and stays 0; the loop therefore starts at 1.
    std::vector<int32_t> keepLabel(n, 0);
    for (int i = 1; i < n; ++i) {
        const int x = stats.at<int>(i, cv::CC_STAT_LEFT), y = stats.at<int>(i, cv::CC_STAT_TOP);
        const int w = stats.at<int>(i, cv::CC_STAT_WIDTH), h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
        // The bounding box is enough to tell: a component touches the border exactly when its box
        // does. x + w is one past the last column, hence the comparison with cols.
        const bool border = x == 0 || y == 0 || x + w == image.cols || y + h == image.rows;
        // The area is counted after the holes were filled, so a thin ring can pass the minimum
        // through its inside. A particle of exactly the minimum size is kept.
        keepLabel[i] = !border && stats.at<int>(i, cv::CC_STAT_AREA) >= minimum;
    }
    std::map<int32_t, int32_t> scanOrder;
    cv::Mat numbered(labels.size(), CV_32S, cv::Scalar(0));
    for (int y = 0; y < labels.rows; ++y)
        for (int x = 0; x < labels.cols; ++x) {
            const int l = labels.at<int>(y, x);
            if (l == 0 || !keepLabel[l]) continue;
            // emplace inserts only for a component not met before, and the size is read before the
            // insertion. If the scan meets component 5 and then 3, they get 1 and 2; later pixels
            // get the stored number back.
            const auto found = scanOrder.emplace(l, static_cast<int32_t>(scanOrder.size()) + 1);
            numbered.at<int>(y, x) = found.first->second;
        }
    return numbered;
}

TEST(ParticleKernel, SegmentationEqualsTheOpenCvPipeline) {
    const SyntheticImage image = MakeParticleImage();
    // Wraps the image's own memory without copying, so the image must outlive the matrix. The
    // const_cast is needed by the constructor; the reference only reads from it.
    const cv::Mat matrix(image.height, image.width, CV_32F, const_cast<float*>(image.pixels.data()));
    double lowest = 0, highest = 0;
    cv::minMaxLoc(matrix, &lowest, &highest);
    ThresholdSettings settings;
    // Mode 3 applies both limits. With low = 100 and high = 50 it keeps the upper half of the
    // brightness range, limits included.
    settings.thrMode = 3;
    settings.low = 100;
    settings.high = 50;
    // The percentages refer to minimum and span, so both are taken from this image; the reference
    // levels below are worked out from the same two numbers.
    settings.minimum = lowest;
    settings.span = highest - lowest;
    const int32_t w = image.width, h = image.height;
    std::vector<uint8_t> mask(static_cast<size_t>(w) * h, 0);
    for (int32_t y = 0; y < h; ++y)
        ThresholdRow(image.pixels.data() + y * w, w, 1, mask.data() + y * w, settings);
    // Works in place on the mask, with r = 1. The same radius and the same minimum of 30 pixels
    // are passed to the reference, and they have to be changed together.
    ASSERT_TRUE(ApplyMorphology(kOpen, mask.data(), 1, w, h));
    LabelOptions options;
    options.fillHoles = options.removeBorder = true;
    options.minParticle = 30;
    std::vector<int32_t> labels(mask.size());
    const int32_t labelled = LabelParticles(mask.data(), w, h, options, labels.data());

    const double lowLevel = lowest + settings.span, highLevel = lowest + settings.span * 0.5;
    const cv::Mat reference = ReferenceLabels(matrix, lowLevel, highLevel, 1, 30);
    int32_t differences = 0, referenceCount = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // Adds 1 for each pixel whose number differs. Comparing numbers rather than shapes
            // also checks that both sides count particles in the same scan order.
            differences += Number(labels[y * w + x]) != reference.at<int>(y, x);
            referenceCount = std::max(referenceCount, reference.at<int>(y, x));
        }
    EXPECT_EQ(differences, 0);
    // 20 discs (the 3-pixel one falls below 30 pixels), ring, pair, U; no border particle, no speck.
    EXPECT_EQ(labelled, referenceCount);
    EXPECT_EQ(labelled, 19 + 4);

    std::vector<float> x(w), y(h), table;
    // With the pixel index as coordinate, one pixel has area 1 and lengths are in pixels, so the
    // records can be compared directly with OpenCV's moments.
    for (int32_t i = 0; i < w; ++i) x[i] = static_cast<float>(i);
    for (int32_t j = 0; j < h; ++j) y[j] = static_cast<float>(j);
    const int32_t kept = MeasureParticles(labels.data(), w, w, h, x.data(), y.data(), labelled,
                                          ImageRows{image.pixels.data(), w, 1}, {}, table);
    ASSERT_EQ(kept, labelled);
    for (int32_t n = 1; n <= kept; ++n) {
        const cv::Mat particle = reference == n;
        // The comparison above yields 0 and 255; the flag true makes moments count each nonzero
        // pixel as 1, so m00 is the number of pixels.
        const cv::Moments mo = cv::moments(particle, true);
        const float* record = table.data() + static_cast<size_t>(n - 1) * kFeatureCount;
        SCOPED_TRACE(n);
        EXPECT_EQ(record[2], mo.m00);
        EXPECT_NEAR(record[0], mo.m10 / mo.m00, 1e-4);
        EXPECT_NEAR(record[1], mo.m01 / mo.m00, 1e-4);
        // Diameter of the circle with the particle's area: from A = pi * d * d / 4, so 9 pixels
        // give 3.385.
        EXPECT_NEAR(record[3], std::sqrt(4 * mo.m00 / std::numbers::pi), 1e-4);
        const double vx = mo.mu20 / mo.m00, vy = mo.mu02 / mo.m00, cxy = mo.mu11 / mo.m00;
        // The two eigenvalues of the 2 x 2 covariance matrix are (vx + vy) / 2 + d and (vx + vy) /
        // 2 - d. An ellipse axis is 4 times the root of its eigenvalue.
        const double d = std::sqrt((vx - vy) * (vx - vy) / 4 + cxy * cxy);
        EXPECT_NEAR(record[5], 4 * std::sqrt((vx + vy) / 2 + d), 1e-3);
        // For a particle as thin as a line the smaller eigenvalue is 0 and rounding may push it
        // just below; the maximum keeps the root from giving NaN.
        EXPECT_NEAR(record[6], 4 * std::sqrt(std::max(0.0, (vx + vy) / 2 - d)), 1e-3);
        EXPECT_EQ(record[14], n - 1);
    }
}

TEST(ParticleKernel, LabelCasesKnownByHand) {
    int32_t count = 0;
    {
        // Entries 7 and 8 are neighbours in memory but lie at the end of one row and the start of
        // the next, so they must not join. Entries 7 and 14 touch only at a corner and stay apart
        // too.
        Mask m({"01111001", "11100010"});
        const auto l = Label(m, {}, &count);
        EXPECT_EQ(count, 3);
        EXPECT_EQ(Number(l[1]), 1);
        EXPECT_EQ(Number(l[8]), 1);   // the lower-left pixel joins the shape on the left
        EXPECT_EQ(Number(l[7]), 2);   // last pixel of the first row
        EXPECT_EQ(Number(l[14]), 3);  // below and left of it
    }
    {
        Mask corner({"......", ".11...", ".11...", "...11.", "...11.", "......"});
        Label(corner, {}, &count);
        EXPECT_EQ(count, 2) << "touching at a corner is two particles";
    }
    {
        // The first particle row shows two separate runs, and only the bottom row reveals that
        // they belong together. The two arms must then be counted once.
        Mask u({".......", ".1...1.", ".1...1.", ".1...1.", ".11111.", "......."});
        Label(u, {}, &count);
        EXPECT_EQ(count, 1) << "a U whose arms are scanned first";
    }
    {
        LabelOptions fill;
        fill.fillHoles = true;
        Mask ring({".......", ".11111.", ".1...1.", ".1...1.", ".11111.", "......."});
        const auto l = Label(ring, fill, &count);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(Number(l[2 * 7 + 3]), 1) << "the hole is filled";
        // Like the ring but without its lower side: the inside reaches the last row, and so the
        // outside. The checked pixel is at column 3, row 2 in both masks.
        Mask arch({".......", ".11111.", ".1...1.", ".1...1."});
        const auto a = Label(arch, fill, &count);
        EXPECT_EQ(Number(a[2 * 7 + 3]), 0) << "the opening to the border stays background";
    }
    {
        Mask empty(5, 5);
        Label(empty, {}, &count);
        EXPECT_EQ(count, 1) << "an empty mask reports one empty particle";
    }
}

TEST(ParticleKernel, BorderAndSizeRulesRenumberInOrder) {
    // In scan order: a 2 x 2 square, a run of three that ends in the last column, and a shape of
    // three pixels below. Removing the second must close the gap in the numbers.
    Mask m({"..........", ".11....111", ".11.......", "......11..", "......1...", ".........."});
    LabelOptions options;
    options.removeBorder = true;
    int32_t count = 0;
    auto l = Label(m, options, &count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Number(l[10 + 1]), 1);
    EXPECT_EQ(Number(l[10 + 8]), 0) << "the particle on the right border is gone";
    EXPECT_EQ(Number(l[30 + 6]), 2) << "the third particle takes number 2";
    Mask small({"......", ".11...", "......", "...11.", "...1..", "......"});
    // Clears the border rule as well, so only the size rule acts on this mask.
    options = {};
    options.minParticle = 3;
    l = Label(small, options, &count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(Number(l[6 + 1]), 0) << "two pixels are below the minimum";
    // Three pixels with a minimum of 3: the limit itself is kept.
    EXPECT_EQ(Number(l[18 + 3]), 1);
}

TEST(ParticleKernel, EdgeMarks) {
    Mask m(12, 9);
    m.Set(2, 2, 5, 5);  // particle 1: 3 x 3
    m.Set(7, 2, 8, 3);  // particle 2: one pixel
    m.Set(0, 6, 3, 9);  // particle 3: in the corner
    int32_t count = 0;
    const auto l = Label(m, {}, &count);
    ASSERT_EQ(count, 3);
    int32_t edges = 0;
    for (int32_t y = 2; y < 5; ++y)
        for (int32_t x = 2; x < 5; ++x) edges += l[y * 12 + x] < 0;
    // In a 3 x 3 square only the centre has particle pixels on all four sides, which leaves 8
    // marked.
    EXPECT_EQ(edges, 8);
    EXPECT_EQ(l[3 * 12 + 3], 1) << "the centre is unmarked";
    // A lone pixel is its own edge: the sign bit together with number 2.
    EXPECT_EQ(static_cast<uint32_t>(l[2 * 12 + 7]), 0x80000002u);
    // Its left, right and upper neighbours belong to the particle, so it is the image's end below
    // that makes it an edge.
    EXPECT_EQ(static_cast<uint32_t>(l[8 * 12 + 1]), 0x80000003u) << "a pixel on the last row";
}

// A border rule that removes nothing leaves the label mask, edge marks
// included, as labelling without the rule gives it (holes and specks of one
// pixel in random masks whose frame is background); a size rule marks the
// pixels of a kept particle on the side columns.
TEST(ParticleKernel, ARuleThatRemovesNothingKeepsTheLabelsAndEdgeMarks) {
    // A fixed seed gives the same masks in each run, so a trial number in a failure message can be
    // reproduced.
    std::mt19937 random(5);
    for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE(trial);
        Mask framed(23, 17);
        for (int32_t y = 1; y < framed.height - 1; ++y)
            for (int32_t x = 1; x < framed.width - 1; ++x)
                framed.pixels[static_cast<size_t>(y) * framed.width + x] = random() % 2;
        for (const bool fillHoles : {false, true}) {
            LabelOptions plain, rule;
            plain.fillHoles = rule.fillHoles = fillHoles;
            rule.removeBorder = true;
            Mask a = framed, b = framed;
            int32_t plainCount = 0, ruleCount = 0;
            const auto expected = Label(a, plain, &plainCount);
            // Compares the raw labels without Number(), since a lost or added edge mark has to
            // fail here as well.
            EXPECT_EQ(Label(b, rule, &ruleCount), expected) << fillHoles;
            EXPECT_EQ(ruleCount, plainCount);
        }
    }
    // Every pixel of a particle meeting the side columns is marked there.
    Mask side({"......", "111...", "111...", "......"});
    LabelOptions sized;
    sized.minParticle = 2;
    int32_t count = 0;
    const auto l = Label(side, sized, &count);
    ASSERT_EQ(count, 1);
    for (int32_t y = 1; y < 3; ++y) {
        EXPECT_LT(l[y * 6 + 0], 0) << y;
        EXPECT_LT(l[y * 6 + 2], 0) << y;
        EXPECT_LT(l[y * 6 + 1], 0) << y << ": background above or below";
    }
}

TEST(ParticleKernel, LabelsBeyondTheFirstSizeGrowInsteadOfJoining) {
    // 2 x 2 squares on a grid: one provisional label each, many more than the first size.
    Mask grid(300, 300);
    for (int32_t y = 1; y < 298; y += 3)
        for (int32_t x = 1; x < 298; x += 3) grid.Set(x, y, x + 2, y + 2);
    LabelOptions options;
    // Far fewer than the 9801 squares need, so the label storage has to grow many times during one
    // scan.
    options.initialLabels = 16;
    int32_t count = 0;
    const auto l = Label(grid, options, &count);
    // Squares start at 1, 4, ... 295, which is 99 in each direction, with one background pixel
    // between neighbours.
    EXPECT_EQ(count, 99 * 99);
    EXPECT_EQ(Number(l[1 * 300 + 1]), 1);
    // The first square of the second row of squares, right after the 99 of the first.
    EXPECT_EQ(Number(l[4 * 300 + 1]), 100) << "no square joins particle 1";
    EXPECT_EQ(Number(l[295 * 300 + 295]), 99 * 99);
}

TEST(ParticleKernel, MorphologySteps) {
    // The steps change the mask in place, so each case needs a new one.
    const auto single = [] {
        Mask m(9, 9);
        m.Set(4, 4, 5, 5);
        return m;
    };
    // One pixel with r = 1: dilation gives its 3 x 3 window, closing shrinks that back to 1,
    // opening erases the pixel before it could grow, and 1 of 9 is no majority.
    struct Case {
        int32_t type;
        int32_t pixels;
    } cases[] = {{kErode, 0}, {kDilate, 9}, {kOpen, 0}, {kClose, 1}, {kMajority, 0}};
    for (const Case& c : cases) {
        Mask m = single();
        ASSERT_TRUE(ApplyMorphology(c.type, m.pixels.data(), 1, 9, 9));
        int32_t sum = 0;
        for (uint8_t v : m.pixels) sum += v;
        EXPECT_EQ(sum, c.pixels) << "type " << c.type;
    }
    Mask m = single();
    EXPECT_FALSE(ApplyMorphology(kDilate, m.pixels.data(), 0, 9, 9));
    // With r = 4 the window needs 2r = 8, and 9 - 2 = 7 is the most that fits. A refused step
    // reports false.
    EXPECT_FALSE(ApplyMorphology(kDilate, m.pixels.data(), 4, 9, 9)) << "2r > width - 2";
    // The band of r pixels keeps its values.
    Mask band(8, 8);
    // Row 0 has background below it, so a computed erosion would clear it. It survives because its
    // windows would reach outside the image.
    band.Set(0, 0, 8, 1);
    ASSERT_TRUE(ApplyMorphology(kErode, band.pixels.data(), 1, 8, 8));
    for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(band.pixels[x], 1);
    // Nor does a dilation grow into it: a pixel at (2, 2) dilated with r = 2
    // fills only the computed 3 x 3 corner of its window.
    Mask corner(9, 9);
    corner.Set(2, 2, 3, 3);
    ASSERT_TRUE(ApplyMorphology(kDilate, corner.pixels.data(), 2, 9, 9));
    int32_t grown = 0, inBand = 0;
    for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 9; ++x) {
            grown += corner.pixels[y * 9 + x];
            inBand += corner.pixels[y * 9 + x] && (x < 2 || y < 2 || x > 6 || y > 6);
        }
    EXPECT_EQ(grown, 9);
    EXPECT_EQ(inBand, 0);
    // Majority: 4 of 9 gives 0, 5 of 9 gives 1.
    Mask four({".....", ".11..", ".11..", ".....", "....."});
    // Mode 0 is the majority pass. The window of (2, 2) covers columns and rows 1 to 3 and holds
    // the four set pixels; half of 9 is 4.5, so one more pixel tips it.
    MorphologyPass(0, 1, four.pixels.data(), 5, 5);
    EXPECT_EQ(four.pixels[2 * 5 + 2], 0);
    Mask five({".....", ".111.", ".11..", ".....", "....."});
    MorphologyPass(0, 1, five.pixels.data(), 5, 5);
    EXPECT_EQ(five.pixels[2 * 5 + 2], 1);
}

// A structure size from the settings far beyond any image (a damaged or
// scripted "ProcSize") is refused like any other that does not fit: the step
// and a pass of that size leave the mask as it was.
TEST(ParticleKernel, StructureSizesFarBeyondTheImageAreRefused) {
    // Twice 1 << 30 is 2^31, one more than int32_t can hold. A fit test on 2r done in 32 bits
    // could overflow and let such a size through, hence these values and a negative one.
    for (const int32_t r :
         {std::numeric_limits<int32_t>::max(), 1 << 30, (1 << 30) + 3, -(1 << 30)}) {
        SCOPED_TRACE(r);
        for (const int32_t type : {kErode, kDilate, kOpen, kClose, kMajority}) {
            Mask m(9, 9);
            m.Set(3, 3, 6, 6);
            const std::vector<uint8_t> before = m.pixels;
            EXPECT_FALSE(ApplyMorphology(type, m.pixels.data(), r, 9, 9)) << "type " << type;
            EXPECT_EQ(m.pixels, before) << "type " << type;
        }
        for (const int32_t mode : {-1, 0, 1}) {
            Mask m(9, 9);
            m.Set(3, 3, 6, 6);
            const std::vector<uint8_t> before = m.pixels;
            // Called directly, without the size check ApplyMorphology reports on; the unchanged
            // mask is what shows that the pass did nothing.
            MorphologyPass(mode, r, m.pixels.data(), 9, 9);
            EXPECT_EQ(m.pixels, before) << "mode " << mode;
        }
    }
}

// A structure element of 17 x 17 pixels counts all of its 289 pixels: 33
// particle pixels are not a full window for the erosion, 20 are no majority.
TEST(ParticleKernel, LargeStructureElementsCountEveryPixelOfTheirWindow) {
    // The blocks are chosen for counts kept in 8 bits: 289 would wrap to 33, so 33 set pixels
    // would look like a full window, and 20 would look like more than half of it. The real
    // majority needs 145.
    struct Case {
        int32_t type;
        int32_t x0, y0, x1, y1;  // the particle block
    } cases[] = {{kErode, 15, 19, 26, 22}, {kMajority, 18, 18, 23, 22}, {kOpen, 15, 19, 26, 22}};
    for (const Case& c : cases) {
        Mask m(40, 40);
        m.Set(c.x0, c.y0, c.x1, c.y1);
        ASSERT_TRUE(ApplyMorphology(c.type, m.pixels.data(), 8, 40, 40));
        int32_t sum = 0;
        for (uint8_t v : m.pixels) sum += v;
        EXPECT_EQ(sum, 0) << "type " << c.type;
    }
    // Dilation: 256 particle pixels around a background pixel make it a particle pixel.
    Mask ring(40, 40);
    // The window of (20, 20) spans 12 to 28 in both directions. The block gives 255 pixels without
    // its centre, and the extra one in column 28 makes 256, which an 8-bit count would show as 0.
    ring.Set(12, 12, 28, 28);
    ring.pixels[20 * 40 + 20] = 0;  // 16 x 16 - 1 in the window of (20, 20), and (28, 20)
    ring.pixels[20 * 40 + 28] = 1;
    ASSERT_TRUE(ApplyMorphology(kDilate, ring.pixels.data(), 8, 40, 40));
    EXPECT_EQ(ring.pixels[20 * 40 + 20], 1);
}

// Measures with pixel indices as coordinates and a constant brightness of 7. The labels are passed
// by reference because measuring rewrites them: dropped particles vanish, the rest are renumbered
// and edges may be widened. A null "kept" is allowed.
std::vector<float> Measure(std::vector<int32_t>& labels, int32_t w, int32_t h, int32_t count,
                           const MeasureOptions& options = {}, int32_t* kept = nullptr) {
    std::vector<float> x(w), y(h), values(static_cast<size_t>(w) * h, 7.0f), table;
    for (int32_t i = 0; i < w; ++i) x[i] = static_cast<float>(i);
    for (int32_t j = 0; j < h; ++j) y[j] = static_cast<float>(j);
    const int32_t n = MeasureParticles(labels.data(), w, w, h, x.data(), y.data(), count,
                                       ImageRows{values.data(), w, 1}, options, table);
    if (kept) *kept = n;
    return table;
}

TEST(ParticleKernel, FeaturesOfASquareAndDroppedSpecks) {
    Mask m(12, 9);
    m.Set(2, 2, 5, 5);
    m.Set(8, 2, 11, 3);  // 3 pixels: dropped
    int32_t count = 0;
    auto l = Label(m, {}, &count);
    int32_t kept = 0;
    const std::vector<float> t = Measure(l, 12, 9, count, {}, &kept);
    ASSERT_EQ(kept, 1);
    EXPECT_FLOAT_EQ(t[2], 9);
    EXPECT_NEAR(t[3], 3.3851, 1e-4);
    EXPECT_NEAR(t[4], 16.485, 1e-3);
    // The columns 0, 1, 2 have variance 2/3, and 4 * sqrt(2/3) = 3.2660. Both directions are
    // alike, so the axes are equal and their ratio is 1.
    EXPECT_NEAR(t[5], 3.2660, 1e-4);
    EXPECT_NEAR(t[6], 3.2660, 1e-4);
    EXPECT_NEAR(t[7], 1.0, 1e-6);
    // Agrees with the circumference of the circle of equal area divided by record entry 4: 3.1416
    // * 3.3851 / 16.485 = 0.6451.
    EXPECT_NEAR(t[8], 0.6451, 1e-4);
    EXPECT_FLOAT_EQ(t[9], 7);
    EXPECT_EQ(t[10], 2);
    EXPECT_EQ(t[13], 4);
    EXPECT_EQ(l[2 * 12 + 8], 0) << "the dropped particle leaves the mask";
    // A one-pixel line of 10: minor axis 0.
    Mask line(14, 5);
    // All pixels share one y, so the variance across the line is 0, and with it the minor axis and
    // the ratio.
    line.Set(2, 2, 12, 3);
    l = Label(line, {}, &count);
    const std::vector<float> lt = Measure(l, 14, 5, count);
    EXPECT_NEAR(lt[6], 0, 1e-4);
    EXPECT_NEAR(lt[7], 0, 1e-4);
}

// A dropped particle between two kept ones: mask number n and table record
// n - 1 name the same particle afterwards, edge marks kept, with plain and
// with widened edges.
TEST(ParticleKernel, ADroppedParticleRenumbersMaskAndTableAlike) {
    for (const int32_t widthEdge : {0, 1}) {
        SCOPED_TRACE(widthEdge);
        Mask m(16, 7);
        m.Set(1, 1, 4, 4);    // 1: kept
        m.Set(6, 1, 9, 2);    // 2: 3 pixels, dropped
        m.Set(11, 1, 14, 4);  // 3: kept, becomes 2
        int32_t count = 0;
        auto l = Label(m, {}, &count);
        ASSERT_EQ(count, 3);
        MeasureOptions options;
        options.widthEdge = widthEdge;
        int32_t kept = 0;
        const std::vector<float> t = Measure(l, 16, 7, count, options, &kept);
        ASSERT_EQ(kept, 2);
        // The table holds records of kept particles only; the dropped one leaves no empty record
        // behind.
        ASSERT_EQ(t.size(), 2u * kFeatureCount);
        EXPECT_EQ(t[14], 0);
        EXPECT_EQ(t[kFeatureCount + 14], 1);
        // Columns 11 to 13 have their centre at 12, which tells this particle from the left one,
        // centred at 2.
        EXPECT_FLOAT_EQ(t[kFeatureCount + 0], 12) << "record 1 is the right particle";
        EXPECT_EQ(Number(l[1 * 16 + 7]), 0) << "the dropped particle is background";
        EXPECT_EQ(Number(l[2 * 16 + 12]), 2);
        EXPECT_LT(l[1 * 16 + 11], 0) << "its edge mark stays";
        EXPECT_EQ(Number(l[1 * 16 + 11]), 2);
        EXPECT_EQ(Number(l[2 * 16 + 2]), 1);
    }
}

// Brightness of colour pixels (59 % of component 1, 30 % of component 0,
// 11 % of component 2), and the ellipse ratio of a particle whose major axis
// is below 1: the minor axis itself.
TEST(ParticleKernel, ColourBrightnessAndTheRatioOfSmallParticles) {
    Mask m(8, 8);
    m.Set(2, 2, 5, 5);
    int32_t count = 0;
    auto l = Label(m, {}, &count);
    std::vector<float> x(8), y(8), values(64 * 3), table;
    for (int32_t i = 0; i < 8; ++i) x[i] = 0.1f * i, y[i] = 0.1f * i;
    // Brightness is 0.30 * 10 + 0.59 * 20 + 0.11 * 30 = 18.1; three different values make a mix-up
    // of the components show.
    for (size_t p = 0; p < 64; ++p) values[p * 3] = 10, values[p * 3 + 1] = 20, values[p * 3 + 2] = 30;
    // The row step of the image is counted in floats: 8 pixels of 3 components make 24.
    ASSERT_EQ(MeasureParticles(l.data(), 8, 8, 8, x.data(), y.data(), count, ImageRows{values.data(), 24, 3}, {},
                               table),
              1);
    EXPECT_NEAR(table[9], 18.1, 1e-4);
    EXPECT_NEAR(table[2], 0.09, 1e-6);
    // The 3 x 3 square again with a pixel spacing of 0.1: 3.2660 becomes 0.3266, so the ratio is
    // 0.3266 and not 1.
    EXPECT_NEAR(table[5], 0.32660, 1e-4);
    EXPECT_NEAR(table[7], table[6], 1e-6) << "a major axis of at most 1 divides by 1";
}

// Axes that run downwards (a flipped camera): the bounds are the smallest
// and largest coordinates whichever pixel holds them (the x bounds were
// taken from the two ends of each run as if x grew along it).
TEST(ParticleKernel, BoundsOnAxesThatRunDownwards) {
    Mask m(8, 8);
    m.Set(2, 2, 5, 5);
    int32_t count = 0;
    auto l = Label(m, {}, &count);
    std::vector<float> x(8), y(8), values(64, 7.0f), table;
    for (int32_t i = 0; i < 8; ++i) x[i] = 100.0f - i, y[i] = 50.0f - 2.0f * i;
    ASSERT_EQ(MeasureParticles(l.data(), 8, 8, 8, x.data(), y.data(), count, ImageRows{values.data(), 8, 1}, {}, table),
              1);
    // Order is smallest x, smallest y, largest x, largest y. Columns 2 to 4 lie at 98, 97, 96 and
    // rows 2 to 4 at 46, 44, 42.
    EXPECT_EQ(std::vector<float>(table.begin() + 10, table.begin() + 14), (std::vector<float>{96, 42, 98, 46}));
    EXPECT_FLOAT_EQ(table[0], 97);
    EXPECT_FLOAT_EQ(table[1], 44);
    EXPECT_FLOAT_EQ(table[2], 18);  // 9 pixels of 1 x 2
}

TEST(ParticleKernel, WideEdgesAndAnAbandonedMeasurement) {
    Mask m(20, 20);
    m.Set(3, 3, 17, 17);
    int32_t count = 0;
    auto l = Label(m, {}, &count);
    MeasureOptions wide;
    wide.widthEdge = 2;
    Measure(l, 20, 20, count, wide);
    // Walks inwards from the square's left side at column 3. Row 10 is far from the upper and
    // lower sides, so only the left edge is counted.
    int32_t depth = 0;
    while (l[10 * 20 + 3 + depth] < 0) ++depth;
    EXPECT_EQ(depth, 3) << "edge marks three pixels deep";
    // Edges not coloured: the marks stay one pixel deep whatever the width.
    l = Label(m, {}, &count);
    // The labels were made anew before this, since the previous measurement wrote its widened
    // marks into them.
    wide.plainEdges = true;
    Measure(l, 20, 20, count, wide);
    depth = 0;
    while (l[10 * 20 + 3 + depth] < 0) ++depth;
    EXPECT_EQ(depth, 1);
    l = Label(m, {}, &count);
    MeasureOptions changed;
    int32_t asked = 0;
    // Says yes from the fourth question on, so the measurement is given up after it has begun and
    // not at its start.
    changed.abandoned = [&] { return ++asked > 3; };
    // Starts at -1 so that the 0 expected below has to come from the call.
    int32_t kept = -1;
    const std::vector<float> t = Measure(l, 20, 20, count, changed, &kept);
    EXPECT_EQ(kept, 0);
    EXPECT_TRUE(t.empty());
    // Labels are cleared together with the table; numbers left in the mask would point to records
    // that do not exist.
    for (int32_t v : l) ASSERT_EQ(v, 0);
}

// A particle that fills the image has no background to widen from: its
// edge marks come from the border band alone, "WidthEdge" + 1 pixels deep
// on each side, and its inner pixels stay unmarked.
TEST(ParticleKernel, WideEdgesOfAParticleFillingTheImageFollowTheBorder) {
    Mask m(20, 12);
    m.Set(0, 0, 20, 12);
    int32_t count = 0;
    auto l = Label(m, {}, &count);
    MeasureOptions wide;
    wide.widthEdge = 2;
    int32_t kept = 0;
    Measure(l, 20, 12, count, wide, &kept);
    ASSERT_EQ(kept, 1);
    std::string row, column;
    // Row 6 and column 10 are more than three pixels from the sides they run along, so the marks
    // seen are those of the two ends only.
    for (int32_t x = 0; x < 20; ++x) row += l[6 * 20 + x] < 0 ? 'e' : '.';
    for (int32_t y = 0; y < 12; ++y) column += l[y * 20 + 10] < 0 ? 'e' : '.';
    EXPECT_EQ(row, "eee..............eee");
    EXPECT_EQ(column, "eee......eee");
    EXPECT_EQ(Number(l[6 * 20 + 10]), 1);
}

TEST(ParticleKernel, StatisticsAndOverlayColours) {
    const float table[2 * kFeatureCount] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                            3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    double means[kFeatureCount], disps[kFeatureCount];
    FeatureStatistics(table, 2, means, disps);
    EXPECT_DOUBLE_EQ(means[0], 2);
    // Values 1 and 3 differ from their mean 2 by 1 each, and the division is by n = 2. Dividing by
    // n - 1 would give 1.414.
    EXPECT_DOUBLE_EQ(disps[0], 1);
    EXPECT_DOUBLE_EQ(means[14], 0.5);

    // Input colours hold red in the lowest byte, output pixels are alpha, red, green, blue from
    // the top. Each component is scaled by alpha / 255, so 255 at alpha 128 becomes 0x80.
    EXPECT_EQ(PremultiplyColor(0x0000FF, 128), 0x80800000u) << "pure red at 128";
    EXPECT_EQ(PremultiplyColor(0xFF7F00, 255), 0xFF007FFFu);
    const int32_t labels[4] = {1, 2, 11, 12};
    uint32_t picture[4] = {};
    OverlayColours byNumber;
    byNumber.colorMode = kColourByNumber;
    FillOverlayPicture(labels, 4, 4, 1, byNumber, picture, 4);
    EXPECT_EQ(picture[0], 0xFF00FF00u) << "1 green";
    EXPECT_EQ(picture[1], 0xFF0000FFu) << "2 blue";
    EXPECT_EQ(picture[2], 0xFFFF0000u) << "11 red";
    EXPECT_EQ(picture[3], 0xFF00FF00u) << "12 green";
    // Edges, background, hidden areas and analysis colours.
    const int32_t mixed[4] = {0, static_cast<int32_t>(0x80000001u), 2, 3};
    // Particle n looks at entry n - 1. Particle 2 finds 0, meaning no colour of its own, and takes
    // entry 0; particle 3 lies past the end of the list.
    const int32_t own[2] = {0x123456, 0};
    OverlayColours c;
    c.colorMode = kBackgroundShown | kAnalysisColours;
    c.particleColours = own;
    c.particleColourCount = 2;
    // The previous call left green in the last pixel, where 0 is expected now.
    std::fill(std::begin(picture), std::end(picture), 0u);
    FillOverlayPicture(mixed, 4, 4, 1, c, picture, 4);
    EXPECT_EQ(picture[0], PremultiplyColor(0x7F7F7F, 255));
    EXPECT_EQ(picture[1], PremultiplyColor(0x00FF00, 255));
    EXPECT_EQ(picture[2], PremultiplyColor(0x123456, 255)) << "entry 0 stands for an empty entry";
    EXPECT_EQ(picture[3], 0u) << "beyond the colour list: transparent";
    uint32_t hidden[4] = {};
    // Replaces the flags, so the background is no longer shown either: only the edge pixel of
    // particle 1 is painted.
    c.colorMode = kAreasHidden | kNoCentres;
    FillOverlayPicture(mixed, 4, 4, 1, c, hidden, 4);
    EXPECT_EQ(hidden[1], PremultiplyColor(0x00FF00, 255));
    EXPECT_EQ(hidden[2], 0u);
    EXPECT_EQ(hidden[0], 0u);
}

}  // namespace

namespace {

TEST(ParticleKernel, LevelTestsOfTheThresholdModes) {
    // A ramp 0 ... 100 over 101 pixels, range 0 ... 100.
    std::vector<float> ramp(101);
    // Each pixel's value equals its percentage of the range, so the expected counts can be read
    // off the limits, which both belong to the accepted side.
    for (int32_t i = 0; i <= 100; ++i) ramp[i] = static_cast<float>(i);
    // "low" is the upper limit and "high" the lower one. With 60 and 40 the pixels 40 to 60 pass,
    // 21 in all; with 40 and 60 a pixel would have to be at most 40 and at least 60, so none
    // passes until segmMode 1 inverts the result.
    struct Case {
        int32_t thrMode, segmMode;
        double low, high;
        int32_t expected;
        const char* what;
    } cases[] = {
        {1, 0, 50, 50, 51, "at most the middle: 0 ... 50"},
        {2, 0, 50, 50, 51, "at least the middle: 50 ... 100"},
        {3, 0, 40, 60, 0, "inside a band whose lower limit is above the upper"},
        {3, 1, 40, 60, 101, "outside that band: every pixel"},
        {3, 0, 60, 40, 21, "inside 40 ... 60"},
    };
    for (const Case& c : cases) {
        ThresholdSettings s;
        s.thrMode = c.thrMode;
        s.segmMode = c.segmMode;
        s.low = c.low;
        s.high = c.high;
        s.minimum = 0;
        s.span = 100;
        std::vector<uint8_t> mask(101, 0);
        ThresholdRow(ramp.data(), 101, 1, mask.data(), s);
        int32_t set = 0;
        for (uint8_t v : mask) set += v;
        EXPECT_EQ(set, c.expected) << c.what;
    }
}

TEST(ParticleKernel, ColourTestsScaleEachPixelToTheReferencesBrightness) {
    // Blue, green, red components side by side: a red, a green and a black pixel.
    const float row[9] = {0, 0, 200, 0, 200, 0, 0, 0, 0};
    ThresholdSettings s;
    // At most 100 % of the range lets all three pixels through, so the colour test alone decides
    // the outcome.
    s.thrMode = kThrAtMostLow | kThrParticleColour;
    s.low = 100;
    s.minimum = 0;
    s.span = 255;
    s.partThr = 10;
    std::vector<uint8_t> mask(3, 0);
    ThresholdRow(row, 3, 3, mask.data(), s);
    EXPECT_EQ(mask, (std::vector<uint8_t>{1, 1, 1}))
        << "a black reference: every pixel scaled to it is black, near enough";
    // The background test works the other way round: a pixel near the reference colour is
    // rejected. The black pixel has no brightness to scale and is therefore not compared.
    s.thrMode = kThrAtMostLow | kThrBackgroundColour;
    s.backThr = 10;
    mask.assign(3, 0);
    ThresholdRow(row, 3, 3, mask.data(), s);
    EXPECT_EQ(mask, (std::vector<uint8_t>{0, 0, 1}))
        << "a black background: every pixel scaled to it is background; black passes";
    s.thrMode = kThrAtMostLow | kThrParticleColour;
    // The red pixel scaled to the reference's brightness is the reference itself, although it is
    // darker as stored (200 against 255). The tolerance of 10 from the first case still applies.
    s.partColour = 0x0000FF;  // red
    mask.assign(3, 0);
    ThresholdRow(row, 3, 3, mask.data(), s);
    EXPECT_EQ(mask, (std::vector<uint8_t>{1, 0, 1})) << "green is far from red; black passes";
    const float grey[3] = {0, 0, 0};
    mask.assign(3, 0);
    // One component per pixel this time, with the colour flag still set in thrMode; only the level
    // test counts.
    ThresholdRow(grey, 3, 1, mask.data(), s);
    EXPECT_EQ(mask, (std::vector<uint8_t>{1, 1, 1})) << "grey images ignore the colour tests";
}

}  // namespace
