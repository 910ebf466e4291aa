// The montage run: a 3 x 3 grid of 640 x 480 colour tiles cut with 20 %
// overlap from a known picture and taken in one "Run" of mode 1; the
// rendered montage shows the picture again. Then the size limit's
// reduction and the refusals.
//
// The tiles' stage axes are those of a stage whose axes are off: each step
// along x and along y is longer or shorter than the tiles' true spacing by a
// calibration error common to the whole grid (1 to 3 px), with an optional
// small cross-term (each row a little further along x, each column a little
// further along y), from a stage origin. Tile (c, r) cut at (512 c, 384 r)
// of the picture reports its first pixel at
//   x = x0 + c (512 + errX) + r skewX + ownX,  y = y0 + r (384 + errY) + c skewY + ownY,
// where (ownX, ownY) is 0 for a stage whose axes are off, and a tile's own
// error (1 to 3 px, each tile another) for the cases of independent errors.
//
// Every case must come out exact: the frames are rendered at whole pixels,
// so a frame placed 1 px off costs about 30 dB. Tile 0's stretched first
// pixel lies left of the origin in the first case (a rounding of negative
// positions put it 1 px off); the stretch leaves 0.2 px a step of a 2 or 3
// px error, which only a registration that keeps fractions of a pixel and
// runs to its end removes.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "app/core/root.h"
#include "app/core/root_services.h"
#include "app/data/tree_values.h"
#include "modules/acquisition/plugins/VQVideoTreatment/montage_run.h"
#include "modules/acquisition/plugins/VQVideoTreatment/tests/treatment_steps.h"
#include "modules/acquisition/plugins/VQVideoTreatment/video_treatment.h"
#include "modules/acquisition/testing/point_detector_world.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_widger.h"

namespace {

constexpr int kTileW = 640, kTileH = 480, kStepX = 512, kStepY = 384;
constexpr int kSourceW = 2 * kStepX + kTileW, kSourceH = 2 * kStepY + kTileH;

// Where each tile's stage axes put it: a common step error along each axis,
// a cross-term, an origin, and (for the last reading) an error of each tile
// of its own.
struct Stage {
    const char* name;
    float errX, errY, skewX, skewY, x0, y0;
    float own[9][2];
};

void PrintTo(const Stage& s, std::ostream* os) { *os << s.name; }

// What a run gave: each tile's place in the montage, the montage's PSNR
// against the picture over the region its tiles cover.
struct Outcome {
    bool rendered = false;
    int worstOffset = 0;  // the largest error of a tile's offset from tile 0, px
    double psnr = 0;
    std::string offsets;
};

class Montage : public ::testing::Test {
protected:
    Montage() : w("montage") {
        kestrola::acquisition_testing::LinkModules(
            std::filesystem::path(KESTROLA_STAGE_DIR) / "MODULES/ACQUISITION/PLUGINS",
            w.folder / "tree/MODULES/ACQUISITION/PLUGINS");
        w.Load("VQVideoTreatment");
        std::mt19937 random(11);
        cv::Mat small(kSourceH / 8, kSourceW / 8, CV_8UC3);
        for (int y = 0; y < small.rows; ++y)
            for (int x = 0; x < small.cols; ++x)
                for (int c = 0; c < 3; ++c) small.at<cv::Vec3b>(y, x)[c] = static_cast<uint8_t>(30 + random() % 200);
        cv::resize(small, source, cv::Size(kSourceW, kSourceH), 0, 0, cv::INTER_CUBIC);
    }
    // A tile cut at (col, row) of the grid whose axes start at (x0, y0).
    // With `grey`, the tile is the picture's grey (8-bit pixels of a monochrome camera).
    int32_t Tile(int col, int row, float x0, float y0, bool grey = false) {
        int32_t data = 0;
        w.Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &data, 0, nullptr, nullptr, nullptr);
        const CVQVar axes = w.Data()["Datas"][data]["Matrix"]["Axis"];
        {
            BlockAccess block(axes[0]["Values"], VQT_NEW_BLOCK, grey ? VQ_GRAY : VQ_RGB, kTileW * kTileH);
            cv::Mat tile = source(cv::Rect(col * kStepX, row * kStepY, kTileW, kTileH)).clone();
            if (grey) cv::cvtColor(tile, tile, cv::COLOR_BGR2GRAY);
            std::memcpy(block.data(), tile.data, static_cast<size_t>(kTileW) * kTileH * tile.channels());
        }
        BlockAccess x(axes[1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kTileW);
        BlockAccess y(axes[2]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kTileH);
        for (int i = 0; i < kTileW; ++i) x.floats()[i] = x0 + static_cast<float>(i);
        for (int i = 0; i < kTileH; ++i) y.floats()[i] = y0 + static_cast<float>(i);
        w.Data()["Datas"][data]["Frame"] = 1;
        w.Data()["Areas"]["Video"]["Datas"][data]["ID"] = data;
        return data;
    }
    void Grid(const Stage& s) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                Tile(c, r, s.x0 + static_cast<float>(c) * (kStepX + s.errX) + static_cast<float>(r) * s.skewX + s.own[r * 3 + c][0],
                     s.y0 + static_cast<float>(r) * (kStepY + s.errY) + static_cast<float>(c) * s.skewY + s.own[r * 3 + c][1]);
    }
    int32_t Run(int32_t mode, int32_t dataId = 0) {
        CVQParList params("Mode", CVQPar(mode), "DataID", CVQPar(dataId));
        return w.Call("VQVideoTreatment", "Run", &params);
    }
    CVQVar Options() { return w.Par()["Params"][static_cast<int32_t>(GetHash("VQVideoTreatment"))]["Montage"]; }

    // One mode 1 run over the grid in the video area; the montage it leaves
    // is measured against the picture and written under `picture`.
    Outcome RunAndMeasure(const std::string& picture) {
        Outcome out;
        EXPECT_EQ(Run(1), 0);  // finished: the montage stays, its frame copies are closed
        int32_t montage = 0;
        const CVQVar datas = w.Data()["Datas"];
        for (int32_t id = VQ_FIRST_DATA_ID; id < VQ_FIRST_DATA_ID + 80; ++id)
            if (datas[id].Exists() && w.Data()["Depends"][datas[id].GetID()]["Montage"].Exists()) montage = id;
        EXPECT_NE(montage, 0);
        if (montage == 0) return out;
        const CVQVar axes = datas[montage]["Matrix"]["Axis"];
        BlockAccess xs(axes[1]["Values"], VQT_GET_BLOCK, VQ_FLOAT, 0), ys(axes[2]["Values"], VQT_GET_BLOCK, VQ_FLOAT, 0);
        BlockAccess pixels(axes[0]["Values"], VQT_GET_BLOCK, VQ_RGB, 0);
        EXPECT_GT(xs.count(), kSourceW - 20);
        EXPECT_GT(ys.count(), kSourceH - 20);
        if (pixels.count() != xs.count() * ys.count() || xs.count() < kSourceW - 20 || ys.count() < kSourceH - 20)
            return out;
        const cv::Mat rendered(ys.count(), xs.count(), CV_8UC3, pixels.data());
        if (!picture.empty()) {
            std::filesystem::create_directories(KESTROLA_PICTURES_DIR);
            cv::imwrite(std::string(KESTROLA_PICTURES_DIR) + "/" + picture, rendered);
        }
        out.rendered = true;
        // Each tile's place: its centre, which no other tile covers, found in
        // the montage within 12 px of where the grid puts it after tile 0.
        constexpr int kPatchX = 220, kPatchY = 140, kPatch = 200, kReach = 12;
        cv::Point place[9];
        for (int t = 0; t < 9; ++t) {
            const int c = t % 3, r = t / 3;
            const cv::Mat patch = source(cv::Rect(c * kStepX + kPatchX, r * kStepY + kPatchY, kPatch, kPatch));
            const cv::Point guess = t == 0 ? cv::Point(kPatchX, kPatchY)
                                           : place[0] + cv::Point(c * kStepX + kPatchX, r * kStepY + kPatchY);
            const cv::Rect reach = cv::Rect(guess.x - kReach, guess.y - kReach, kPatch + 2 * kReach, kPatch + 2 * kReach) &
                                   cv::Rect(0, 0, rendered.cols, rendered.rows);
            cv::Mat difference;
            cv::matchTemplate(rendered(reach), patch, difference, cv::TM_SQDIFF);
            cv::Point at;
            cv::minMaxLoc(difference, nullptr, nullptr, &at);
            place[t] = reach.tl() + at - cv::Point(c * kStepX + kPatchX, r * kStepY + kPatchY);
            const cv::Point error = place[t] - place[0];
            out.worstOffset = std::max({out.worstOffset, std::abs(error.x), std::abs(error.y)});
            out.offsets += " (" + std::to_string(error.x) + "," + std::to_string(error.y) + ")";
        }
        // PSNR over the montage's covered pixels (an uncovered one is black;
        // the picture has none) 8 px inside its overlap with the picture,
        // with the picture placed by tile 0 give or take 2 px.
        for (int gy = -2; gy <= 2; ++gy)
            for (int gx = -2; gx <= 2; ++gx) {
                const cv::Point o = place[0] + cv::Point(gx, gy);  // montage pixel of the picture's (0, 0)
                const int left = std::max(0, -o.x) + 8, top = std::max(0, -o.y) + 8;
                const int right = std::min(kSourceW, rendered.cols - o.x) - 8, bottom = std::min(kSourceH, rendered.rows - o.y) - 8;
                double squares = 0;
                long samples = 0;
                for (int y = top; y < bottom; ++y)
                    for (int x = left; x < right; ++x) {
                        const cv::Vec3b m = rendered.at<cv::Vec3b>(y + o.y, x + o.x), s = source.at<cv::Vec3b>(y, x);
                        if (m == cv::Vec3b(0, 0, 0)) continue;
                        for (int k = 0; k < 3; ++k) squares += (m[k] - s[k]) * (m[k] - s[k]);
                        samples += 3;
                    }
                if (samples == 0) continue;
                const double psnr = squares == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(samples) / squares);
                out.psnr = std::max(out.psnr, psnr);
            }
        return out;
    }

    kestrola::acquisition_testing::PointDetectorWorld w;
    cv::Mat source;
};

// The stage's axes off by 1 to 3 px a step, longer or shorter, with and
// without a cross-term, from origins near and far from 0; then each tile
// with an error of its own, alone and on top of axes that are off.
const Stage kAxesOff[] = {
    {"x+1 y+3", 1, 3, 0, 0, 0, 0, {}},
    {"x+3 y-2", 3, -2, 0, 0, 0, 0, {}},
    {"x-2 y+1 at 5000,4000", -2, 1, 0, 0, 5000, 4000, {}},
    {"x+2 y+2, rows +0.5 along x, columns -0.5 along y", 2, 2, 0.5f, -0.5f, 1000, 1000, {}},
    {"x-3 y-3, rows -0.4 along x, columns +0.4 along y", -3, -3, -0.4f, 0.4f, 0, 0, {}},
    {"each tile off by up to 1 px", 0, 0, 0, 0, 0, 0, {{1, -1}, {-1, 0}, {0, 1}, {-1, 1}, {1, 0}, {0, -1}, {1, 1}, {-1, -1}, {0, 1}}},
    {"each tile off by up to 2 px", 0, 0, 0, 0, 0, 0, {{2, -1}, {-1, 2}, {0, -2}, {-2, 1}, {1, 0}, {2, -2}, {1, 2}, {-2, -1}, {0, 2}}},
    {"each tile off by up to 3 px", 0, 0, 0, 0, 0, 0, {{1, -2}, {-3, 1}, {2, 2}, {-1, 3}, {3, -1}, {-2, -3}, {1, 1}, {-3, 2}, {2, -2}}},
    {"x+2 y-1 at 300,200, each tile off by up to 1 px more", 2, -1, 0, 0, 300, 200, {{1, -1}, {-1, 0}, {0, 1}, {-1, 1}, {1, 0}, {0, -1}, {1, 1}, {-1, -1}, {0, 1}}},
};

class MontageOfAStage : public Montage, public ::testing::WithParamInterface<Stage> {};

TEST_P(MontageOfAStage, RecoversEveryOffsetAndGivesThePictureBack) {
    const Stage& s = GetParam();
    Grid(s);
    // Nothing measured ("Scale" and "Shift" 0): the frames lie where their axes say.
    Options()["Scale"] = 0.0;
    Options()["Shift"] = 0.0;
    const bool first = std::string(s.name) == kAxesOff[0].name;
    const Outcome unregistered = RunAndMeasure(first ? "montage_stage_axes.png" : "");
    Options()["Scale"] = 3.0;
    Options()["Shift"] = 1.0;
    const Outcome registered = RunAndMeasure(first ? "montage.png" : "");
    std::printf("%s: stage axes alone %.1f dB, worst offset %d px;%s\n", s.name, unregistered.psnr,
                unregistered.worstOffset, unregistered.offsets.c_str());
    std::printf("%s: registered %.1f dB, worst offset %d px;%s\n", s.name, registered.psnr, registered.worstOffset,
                registered.offsets.c_str());
    ASSERT_TRUE(registered.rendered);
    EXPECT_LE(registered.worstOffset, 1) << registered.offsets;
    EXPECT_GT(registered.psnr, 35.0);
}

INSTANTIATE_TEST_SUITE_P(AxesOff, MontageOfAStage, ::testing::ValuesIn(kAxesOff),
                         [](const ::testing::TestParamInfo<Stage>& param) { return "Stage" + std::to_string(param.index); });

// Tiles of 8-bit grey pixels are measured and rendered as their grey values
// (a grey montage is one float a pixel).
TEST_F(Montage, GreyTilesGiveTheGreyPictureBack) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) Tile(c, r, static_cast<float>(c * kStepX), static_cast<float>(r * kStepY), true);
    Options()["Scale"] = 3.0;
    Options()["Shift"] = 1.0;
    ASSERT_EQ(Run(1), 0);
    int32_t montage = 0;
    const CVQVar datas = w.Data()["Datas"];
    for (int32_t id = VQ_FIRST_DATA_ID; id < VQ_FIRST_DATA_ID + 80; ++id)
        if (datas[id].Exists() && w.Data()["Depends"][datas[id].GetID()]["Montage"].Exists()) montage = id;
    ASSERT_NE(montage, 0);
    const CVQVar axes = datas[montage]["Matrix"]["Axis"];
    BlockAccess xs(axes[1]["Values"], VQT_GET_BLOCK, VQ_FLOAT, 0), ys(axes[2]["Values"], VQT_GET_BLOCK, VQ_FLOAT, 0);
    BlockAccess values(axes[0]["Values"], VQT_GET_BLOCK, VQ_FLOAT, 0);
    ASSERT_EQ(xs.count(), kSourceW);
    ASSERT_EQ(ys.count(), kSourceH);
    ASSERT_TRUE(values.isFloats());
    ASSERT_EQ(values.count(), kSourceW * kSourceH);
    cv::Mat grey;
    cv::cvtColor(source, grey, cv::COLOR_BGR2GRAY);
    double worst = 0;
    for (int y = 8; y < kSourceH - 8; y += 7)
        for (int x = 8; x < kSourceW - 8; x += 7)
            worst = std::max(worst, std::fabs(static_cast<double>(values.floats()[y * kSourceW + x]) - grey.at<uint8_t>(y, x)));
    EXPECT_LT(worst, 0.5);
}

// With the edge gains on, each frame is rendered under a geometric ramp from
// its low-x gain at its first column to its high-x gain at its last, where
// an edge without a gain counts as 1. Two colour tiles side by side, one at
// 60 % of the picture's brightness: the couple's ratio r (second / first)
// puts the first tile under 1 .. r and the second under 1 / r .. 1, so the
// columns only one tile covers show that tile times its ramp. With the first
// tile the darker one (r above 1), a bright patch near its high edge is
// raised past 255 and written as 255.
TEST_F(Montage, EdgeGainsRampEachFrameFromItsLowToItsHighEdge) {
    Options()["Mode"] = 2;
    Options()["Scale"] = 3.0;
    Options()["Shift"] = 1.0;
    for (const bool firstDark : {false, true}) {
        SCOPED_TRACE(firstDark);
        const CVQVar area = w.Data()["Areas"]["Video"]["Datas"];
        if (area.Exists()) area.Remove(1);
        const int32_t tiles[2] = {Tile(0, 0, 0, 0), Tile(1, 0, static_cast<float>(kStepX), 0)};
        std::vector<uint8_t> kept[2];
        for (int t = 0; t < 2; ++t) {
            BlockAccess block(w.Data()["Datas"][tiles[t]]["Matrix"]["Axis"][0]["Values"], VQT_EDIT_BLOCK, VQ_RGB, 0);
            auto* bytes = static_cast<uint8_t*>(block.data());
            if (t == (firstDark ? 0 : 1))
                for (int i = 0; i < kTileW * kTileH * 3; ++i) bytes[i] = static_cast<uint8_t>(std::lround(bytes[i] * 0.6));
            if (firstDark && t == 0)
                for (int y = 100; y < 120; ++y) std::memset(bytes + (static_cast<size_t>(y) * kTileW + 480) * 3, 250, 30 * 3);
            kept[t].assign(bytes, bytes + static_cast<size_t>(kTileW) * kTileH * 3);
        }
        const int32_t montage = Run(2);
        ASSERT_GT(montage, 0);
        ASSERT_EQ(Run(2), montage);
        const CVQManager* manager = treatment_testing::ModuleObject(w);
        ASSERT_NE(manager, nullptr);
        ASSERT_EQ(manager->Montage().couples.size(), 1u);
        const float r = manager->Montage().couples[0].ratioX;
        if (firstDark) {
            ASSERT_GT(r, 1.1f);
        } else {
            ASSERT_LT(r, 0.9f);
        }
        const CVQVar axes = w.Data()["Datas"][montage]["Matrix"]["Axis"];
        BlockAccess xs(axes[1]["Values"], VQT_GET_BLOCK, VQ_FLOAT, 0);
        ASSERT_EQ(xs.count(), kStepX + kTileW);
        BlockAccess pixels(axes[0]["Values"], VQT_GET_BLOCK, VQ_RGB, 0);
        ASSERT_EQ(pixels.count(), (kStepX + kTileW) * kTileH);
        const auto* out = static_cast<const uint8_t*>(pixels.data());
        const auto at = [&](int x, int y, int c) { return out[(static_cast<size_t>(y) * (kStepX + kTileW) + x) * 3 + c]; };
        double worst = 0;
        for (int y = 0; y < kTileH; y += 3)
            for (int x = 0; x < kStepX + kTileW; x += 5) {
                if (x >= kStepX && x < kTileW) continue;  // the overlap blends both
                const int t = x < kStepX ? 0 : 1, j = x - t * kStepX;
                const double ramp = (t == 0 ? 1.0 : 1.0 / r) * std::pow(r, j / (kTileW - 1.0));
                for (int c = 0; c < 3; ++c) {
                    const double expected = std::min(255.0, kept[t][(static_cast<size_t>(y) * kTileW + j) * 3 + c] * ramp);
                    worst = std::max(worst, std::fabs(at(x, y, c) - expected));
                }
            }
        EXPECT_LE(worst, 1.5);
        if (firstDark) {
            for (int c = 0; c < 3; ++c) EXPECT_EQ(at(500, 110, c), 255) << c;  // 250 x r^(500/639)
        }
        w.Root().DataOperation(VQD_CLOSE, montage, w.Ctx(), nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    }
}

TEST_F(Montage, TheFirstFrameMakesAOneFrameMontageAndTheOptionsWordGuardsDataIds) {
    const int32_t tile = Tile(0, 0, 0, 0);
    EXPECT_EQ(Run(2, tile), static_cast<int32_t>(E_FAIL));  // bit 0 of "Mode" is clear
    const int32_t montage = Run(2);
    ASSERT_GT(montage, 0);
    const CVQVar list = w.Data()["Depends"][w.Data()["Datas"][montage].GetID()]["Montage"];
    EXPECT_EQ(list.GetSize(), 1);
    EXPECT_EQ(Run(2), 0);  // nothing new
    EXPECT_EQ(montage::ReductionFor(10000, 4096), 3);
    EXPECT_EQ(montage::ReductionFor(1000, 4096), 1);
    const std::pair<int32_t, int32_t> sizes[] = {{28, 10}, {28, 14}, {8193, 4096}, {1 << 30, 10}, {1 << 30, 0x7FFFFFFF}};
    for (const auto& [size, limit] : sizes) {
        const int32_t r = montage::ReductionFor(size, limit);
        EXPECT_LE(size / r, limit) << size << " " << limit;
        if (r > 1) {
            EXPECT_GT(size / (r - 1), limit) << size << " " << limit;
        }
    }
}

// "Run" builds only in modes 1 to 3: any other mode answers 0 and leaves the
// video area's frames alone (no copy, no montage).
TEST_F(Montage, ARunOutsideItsThreeModesDoesNothing) {
    Tile(0, 0, 0, 0);
    Tile(1, 0, static_cast<float>(kStepX), 0);
    const CVQVar datas = w.Data()["Datas"];
    const auto items = [&] {
        int32_t n = 0;
        for (int32_t id = VQ_FIRST_DATA_ID; id < VQ_FIRST_DATA_ID + 80; ++id)
            if (datas[id].Exists()) ++n;
        return n;
    };
    for (const int32_t mode : {0, 4, -1, 0x101}) {
        EXPECT_EQ(Run(mode), 0) << mode;
        EXPECT_EQ(items(), 2) << mode;
    }
}

// A frame listed twice in the video area joins once: the second entry is
// seen, so no second copy of it is made and left open after the finish.
TEST_F(Montage, AFrameListedTwiceJoinsOnceAndLeavesNoCopyOpen) {
    const int32_t first = Tile(0, 0, 0, 0);
    Tile(1, 0, static_cast<float>(kStepX), 0);
    w.Data()["Areas"]["Video"]["Datas"][first + 50]["ID"] = first;
    Options()["Scale"] = 0.0;
    Options()["Shift"] = 0.0;
    ASSERT_EQ(Run(1), 0);
    const CVQVar datas = w.Data()["Datas"];
    int32_t items = 0;
    for (int32_t id = VQ_FIRST_DATA_ID; id < VQ_FIRST_DATA_ID + 80; ++id)
        if (datas[id].Exists()) ++items;
    EXPECT_EQ(items, 3);  // the two tiles and the montage; the frame copies are closed
}

// A frame whose x axis has no step (every value alike) gives the grid no
// extent: the reduction comes from the other frame alone, 640 px wide
// against a limit of 100.
TEST_F(Montage, AFrameWithAConstantAxisGivesTheReductionNoExtent) {
    const int32_t flat = Tile(0, 0, 0, 0);
    {
        BlockAccess x(w.Data()["Datas"][flat]["Matrix"]["Axis"][1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kTileW);
        for (int i = 0; i < kTileW; ++i) x.floats()[i] = 0;
    }
    Tile(1, 0, static_cast<float>(kStepX), 0);
    w.Par()["Params"]["VQAcquisition"]["MaxVideo"] = 100;
    Options()["Scale"] = 0.0;
    Options()["Shift"] = 0.0;
    ASSERT_EQ(Run(1), 0);
    const CVQManager* manager = treatment_testing::ModuleObject(w);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->Montage().reduction, 7);  // 640 / 7 = 91
}

// Float and 8-bit grey frames are measured as their line access shows them:
// a frame whose rows are kept in another order behind its "LookUp" table,
// or whose stored rows past its "MaxRow" hold nothing of the picture, gives
// the couple of the same frame kept plainly (the second tile lies 3 px
// right of where its stage axis says).
TEST_F(Montage, FloatAndGreyFramesAreMeasuredAsTheirLinesRead) {
    cv::Mat grey;
    cv::cvtColor(source, grey, cv::COLOR_BGR2GRAY);
    // A float (or, with `bytes`, 8-bit grey) tile cut at (cx, 0) whose axes
    // start at (x0, 0); `layout` 1 keeps its rows turned by 200 behind a
    // "LookUp", 2 adds 40 rows of noise past its "MaxRow".
    const auto tile = [&](int cx, float x0, int layout, bool bytes) {
        int32_t data = 0;
        w.Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &data, 0, nullptr, nullptr, nullptr);
        const CVQVar axes = w.Data()["Datas"][data]["Matrix"]["Axis"];
        const int stored = layout == 2 ? kTileH + 40 : kTileH;
        {
            BlockAccess block(axes[0]["Values"], VQT_NEW_BLOCK, bytes ? VQ_GRAY : VQ_FLOAT, kTileW * stored);
            std::mt19937 noise(5);
            for (int r = 0; r < stored; ++r) {
                const int row = layout == 1 ? (r + 200) % kTileH : r;
                for (int c = 0; c < kTileW; ++c) {
                    const auto v = row < kTileH ? grey.at<uint8_t>(row, cx + c) : static_cast<uint8_t>(noise() % 256);
                    if (bytes)
                        static_cast<uint8_t*>(block.data())[r * kTileW + c] = v;
                    else
                        block.floats()[r * kTileW + c] = static_cast<float>(v);
                }
            }
        }
        if (layout == 1) {
            BlockAccess lookUp(axes[0]["LookUp"], VQT_NEW_BLOCK, VQ_INT, kTileH);
            // Logical row r is stored at line (r - 200) mod H; the table holds that line + 1.
            for (int r = 0; r < kTileH; ++r) static_cast<int32_t*>(lookUp.data())[r] = (r + kTileH - 200) % kTileH + 1;
        }
        if (layout == 2) w.Data()["Datas"][data]["Temp"]["MaxRow"] = kTileH - 1;
        {
            BlockAccess x(axes[1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kTileW);
            BlockAccess y(axes[2]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kTileH);
            for (int i = 0; i < kTileW; ++i) x.floats()[i] = x0 + static_cast<float>(i);
            for (int i = 0; i < kTileH; ++i) y.floats()[i] = static_cast<float>(i);
        }
        w.Data()["Datas"][data]["Frame"] = 1;
        w.Data()["Areas"]["Video"]["Datas"][data]["ID"] = data;
        return data;
    };
    Options()["Scale"] = 3.0;
    Options()["Shift"] = 1.0;
    for (const int test : {0, 1, 2, 3, 4, 5}) {
        const int layout = test % 3;
        const bool bytes = test >= 3;
        SCOPED_TRACE(test);
        const CVQVar area = w.Data()["Areas"]["Video"]["Datas"];
        if (area.Exists()) area.Remove(1);
        tile(0, 0, 0, bytes);
        tile(kStepX, static_cast<float>(kStepX) - 3, layout, bytes);
        const int32_t montage = Run(2);  // the first frame opens the montage
        ASSERT_GT(montage, 0);
        ASSERT_GE(Run(2), 0);  // the second joins it and is measured
        const CVQManager* manager = treatment_testing::ModuleObject(w);
        ASSERT_NE(manager, nullptr);
        ASSERT_EQ(manager->Montage().couples.size(), 1u);
        const montage::Couple& couple = manager->Montage().couples[0];
        EXPECT_GT(couple.weight, 0);
        EXPECT_NEAR(couple.shiftX, -3.0f, 0.01f);
        EXPECT_NEAR(couple.shiftY, 0.0f, 0.01f);
        // The next layout starts a montage of its own.
        w.Root().DataOperation(VQD_CLOSE, montage, w.Ctx(), nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    }
}

// A couple is measured from the frames' stage axes as their tables show
// them: when the montage's first frame gets an x axis whose line its "Mask"
// leaves out, it has no pixel size and the next frame is measured against
// nothing; nor is it against a first frame whose pixel size is no number.
TEST_F(Montage, ACoupleReadsTheStageAxesThroughTheirTablesAndRefusesAPixelSizeThatIsNoNumber) {
    const std::function<void(const CVQVar&)> cases[] = {
        [](const CVQVar&) {},
        [](const CVQVar& x) {
            BlockAccess mask(x["Mask"], VQT_NEW_BLOCK, VQ_BYTES, 1);
            static_cast<uint8_t*>(mask.data())[0] = 0;
        },
        [](const CVQVar& x) {
            BlockAccess values(x["Values"], VQT_EDIT_BLOCK, VQ_FLOAT, 0);
            values.floats()[values.count() - 1] = std::nanf("");
        },
    };
    Options()["Scale"] = 3.0;
    Options()["Shift"] = 1.0;
    for (size_t c = 0; c < std::size(cases); ++c) {
        SCOPED_TRACE(c);
        const CVQVar area = w.Data()["Areas"]["Video"]["Datas"];
        if (area.Exists()) area.Remove(1);
        Tile(0, 0, 0, 0);
        const int32_t montage = Run(2);
        ASSERT_GT(montage, 0);
        const CVQManager* manager = treatment_testing::ModuleObject(w);
        ASSERT_NE(manager, nullptr);
        const CVQVar list = w.Data()["Depends"][manager->Montage().ids[0]]["Montage"];
        ASSERT_EQ(list.GetSize(), 1);
        cases[c](w.Data()["Datas"][static_cast<int32_t>(list[0])]["Matrix"]["Axis"][1]);
        area.Remove(1);
        Tile(1, 0, static_cast<float>(kStepX) - 3, 0);
        Run(2);
        EXPECT_EQ(manager->Montage().couples.size(), c == 0 ? 1u : 0u);
        w.Root().DataOperation(VQD_CLOSE, montage, w.Ctx(), nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    }
}

// A colour slot without a montage (its first frame has integer axes) adds no
// pair to a couple: its ID 0 would name the first "Depends" entry, here an
// earlier montage whose frames at the same two positions, 100 times
// brighter, lie 40 px off their stage axes.
TEST_F(Montage, ASlotWithoutAMontageAddsNoPairToACouple) {
    cv::Mat grey;
    cv::cvtColor(source, grey, cv::COLOR_BGR2GRAY);
    const auto tile = [&](int cx, float x0, float gain) {
        int32_t data = 0;
        w.Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &data, 0, nullptr, nullptr, nullptr);
        const CVQVar axes = w.Data()["Datas"][data]["Matrix"]["Axis"];
        BlockAccess block(axes[0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kTileW * kTileH);
        for (int r = 0; r < kTileH; ++r)
            for (int c = 0; c < kTileW; ++c) block.floats()[r * kTileW + c] = gain * grey.at<uint8_t>(r, cx + c);
        BlockAccess x(axes[1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kTileW);
        BlockAccess y(axes[2]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kTileH);
        for (int i = 0; i < kTileW; ++i) x.floats()[i] = x0 + static_cast<float>(i);
        for (int i = 0; i < kTileH; ++i) y.floats()[i] = static_cast<float>(i);
        w.Data()["Datas"][data]["Frame"] = 1;
        w.Data()["Areas"]["Video"]["Datas"][data]["ID"] = data;
        return data;
    };
    Options()["Scale"] = 10.0;
    Options()["Shift"] = 1.0;
    tile(0, 0, 100.0f);
    tile(kStepX + 40, static_cast<float>(kStepX), 100.0f);
    ASSERT_GT(Run(2), 0);
    ASSERT_GT(Run(2), 0);
    const CVQVar area = w.Data()["Areas"]["Video"]["Datas"];
    area.Remove(1);
    tile(0, 0, 1.0f);
    const int32_t odd = tile(0, 0, 1.0f);
    w.Data()["Datas"][odd]["Color"] = 2;
    {
        BlockAccess ints(w.Data()["Datas"][odd]["Matrix"]["Axis"][1]["Values"], VQT_NEW_BLOCK, VQ_INT, kTileW);
        std::memset(ints.data(), 0, static_cast<size_t>(kTileW) * 4);
    }
    tile(kStepX, static_cast<float>(kStepX) - 3, 1.0f);
    ASSERT_EQ(Run(1), 0);
    const CVQManager* manager = treatment_testing::ModuleObject(w);
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(manager->Montage().count, 2);
    ASSERT_FALSE(manager->Montage().couples.empty());
    EXPECT_NEAR(manager->Montage().couples[0].shiftX, -3.0f, 0.01f);
}

// A grey montage of float frames shows their rows as their line access reads
// them: rows kept behind a "LookUp" in their logical order, rows past a
// "MaxRow" left out.
// A frame whose block stores more rows than its y axis has values places
// only the rows its axis gives positions for: a row beyond them (here 1000s)
// adds nothing, even where the grid, stretched by the frame's own slightly
// longer step, reaches one row further.
TEST_F(Montage, RowsBeyondAFramesAxisValuesAreNotPlaced) {
    constexpr int kRows = 600;
    const auto tile = [&](int cx, int cy, float stepY) {
        int32_t data = 0;
        w.Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &data, 0, nullptr, nullptr, nullptr);
        const CVQVar axes = w.Data()["Datas"][data]["Matrix"]["Axis"];
        {
            BlockAccess block(axes[0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kTileW * (kRows + 1));
            for (int r = 0; r <= kRows; ++r)
                for (int c = 0; c < kTileW; ++c) block.floats()[r * kTileW + c] = r < kRows ? 10.0f : 1000.0f;
        }
        {
            BlockAccess x(axes[1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kTileW);
            BlockAccess y(axes[2]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kRows);
            for (int i = 0; i < kTileW; ++i) x.floats()[i] = static_cast<float>(cx + i);
            for (int i = 0; i < kRows; ++i) y.floats()[i] = static_cast<float>(cy) + stepY * static_cast<float>(i);
        }
        w.Data()["Datas"][data]["Frame"] = 1;
        w.Data()["Areas"]["Video"]["Datas"][data]["ID"] = data;
    };
    Options()["Scale"] = 0.0;  // placed by their axes alone
    Options()["Shift"] = 0.0;
    tile(0, 0, 1.0f);
    tile(kStepX, 100, 1.0009f);  // its last value lands one grid row past its 600th
    ASSERT_EQ(Run(1), 0);
    int32_t id = 0;
    const CVQVar datas = w.Data()["Datas"];
    for (int32_t d = VQ_FIRST_DATA_ID; d < VQ_FIRST_DATA_ID + 80; ++d)
        if (datas[d].Exists() && w.Data()["Depends"][datas[d].GetID()]["Montage"].Exists()) id = d;
    ASSERT_NE(id, 0);
    const CVQVar axes = datas[id]["Matrix"]["Axis"];
    BlockAccess ys(axes[2]["Values"], VQT_GET_BLOCK, VQ_FLOAT, 0);
    BlockAccess values(axes[0]["Values"], VQT_GET_BLOCK, VQ_FLOAT, 0);
    ASSERT_EQ(ys.count(), 100 + kRows + 1);
    ASSERT_GT(values.count(), 0);
    const float highest = *std::max_element(values.floats(), values.floats() + values.count());
    EXPECT_LT(highest, 10.5f);
}

TEST_F(Montage, FloatFramesAreRenderedAsTheirLinesRead) {
    cv::Mat grey;
    cv::cvtColor(source, grey, cv::COLOR_BGR2GRAY);
    constexpr int kRows = 300;
    const auto tile = [&](int cx, int layout) {
        int32_t data = 0;
        w.Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &data, 0, nullptr, nullptr, nullptr);
        const CVQVar axes = w.Data()["Datas"][data]["Matrix"]["Axis"];
        const int stored = layout == 2 ? kRows + 40 : kRows;
        {
            BlockAccess block(axes[0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kTileW * stored);
            for (int r = 0; r < stored; ++r) {
                const int row = layout == 1 ? (r + 100) % kRows : r;
                for (int c = 0; c < kTileW; ++c)
                    block.floats()[r * kTileW + c] = row < kRows ? static_cast<float>(grey.at<uint8_t>(row, cx + c)) : 1000.0f;
            }
        }
        if (layout == 1) {
            BlockAccess lookUp(axes[0]["LookUp"], VQT_NEW_BLOCK, VQ_INT, kRows);
            for (int r = 0; r < kRows; ++r) static_cast<int32_t*>(lookUp.data())[r] = (r + kRows - 100) % kRows + 1;
        }
        if (layout == 2) w.Data()["Datas"][data]["Temp"]["MaxRow"] = kRows - 1;
        {
            BlockAccess x(axes[1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kTileW);
            BlockAccess y(axes[2]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kRows);
            for (int i = 0; i < kTileW; ++i) x.floats()[i] = static_cast<float>(cx + i);
            for (int i = 0; i < kRows; ++i) y.floats()[i] = static_cast<float>(i);
        }
        w.Data()["Datas"][data]["Frame"] = 1;
        w.Data()["Areas"]["Video"]["Datas"][data]["ID"] = data;
    };
    Options()["Scale"] = 0.0;  // placed by their axes alone
    Options()["Shift"] = 0.0;
    for (const int layout : {1, 2}) {
        SCOPED_TRACE(layout);
        const CVQVar area = w.Data()["Areas"]["Video"]["Datas"];
        if (area.Exists()) area.Remove(1);
        tile(0, layout);
        tile(kStepX, layout);
        const int32_t montage = Run(1);
        ASSERT_EQ(montage, 0);
        int32_t id = 0;
        const CVQVar datas = w.Data()["Datas"];
        for (int32_t d = VQ_FIRST_DATA_ID; d < VQ_FIRST_DATA_ID + 80; ++d)
            if (datas[d].Exists() && w.Data()["Depends"][datas[d].GetID()]["Montage"].Exists()) id = d;
        ASSERT_NE(id, 0);
        const CVQVar axes = datas[id]["Matrix"]["Axis"];
        BlockAccess xs(axes[1]["Values"], VQT_GET_BLOCK, VQ_FLOAT, 0), ys(axes[2]["Values"], VQT_GET_BLOCK, VQ_FLOAT, 0);
        BlockAccess values(axes[0]["Values"], VQT_GET_BLOCK, VQ_FLOAT, 0);
        ASSERT_EQ(xs.count(), kStepX + kTileW);
        ASSERT_EQ(ys.count(), kRows);
        ASSERT_EQ(values.count(), xs.count() * kRows);
        double worst = 0;
        for (int y = 0; y < kRows; y += 3)
            for (int x = 0; x < xs.count(); x += 5)
                worst = std::max(worst, std::fabs(static_cast<double>(values.floats()[y * xs.count() + x]) - grey.at<uint8_t>(y, x)));
        EXPECT_LT(worst, 0.5);
        w.Root().DataOperation(VQD_CLOSE, id, w.Ctx(), nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    }
}

// A search range past the frames (a percentage far above 100) searches the
// widest margin, a quarter of the frame, and still finds the step errors
// (without the fine pass in axis units, which would find them on its own).
TEST_F(Montage, ASearchRangeBeyondTheFramesSearchesAQuarterOfTheFrame) {
    Grid(kAxesOff[1]);
    Options()["Scale"] = 1e12;
    Options()["Shift"] = 0.0;
    const Outcome registered = RunAndMeasure("");
    ASSERT_TRUE(registered.rendered);
    EXPECT_LE(registered.worstOffset, 1) << registered.offsets;
}

}  // namespace

namespace {

// Small frames for the run's bookkeeping: 16 x 12 pixels of one value, grey
// floats or 3-byte colour, whose axes start at (x0, y0) with a step of 1.
class MontageSlots : public Montage {
protected:
    int32_t Frame(float x0, float y0, int32_t color, float value, bool colour = false) {
        constexpr int kW = 16, kH = 12;
        int32_t data = 0;
        w.Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &data, 0, nullptr, nullptr, nullptr);
        const CVQVar item = w.Data()["Datas"][data];
        const CVQVar axes = item["Matrix"]["Axis"];
        if (colour) {
            BlockAccess block(axes[0]["Values"], VQT_NEW_BLOCK, VQ_RGB, kW * kH);
            std::memset(block.data(), static_cast<int>(value), static_cast<size_t>(kW) * kH * 3);
        } else {
            // The value at the first pixel, a pattern of the stage position past it.
            BlockAccess block(axes[0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kW * kH);
            for (int j = 0; j < kH; ++j)
                for (int i = 0; i < kW; ++i) {
                    // In 64 bits: a frame placed far out (100,001) squares past 32 bits.
                    const int64_t gx = static_cast<int64_t>(x0) + i, gy = static_cast<int64_t>(y0) + j;
                    block.floats()[j * kW + i] = i == 0 && j == 0 ? value : static_cast<float>((gx * gx * 7 + gy * 13 + gx * gy) % 31);
                }
        }
        BlockAccess x(axes[1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kW);
        BlockAccess y(axes[2]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kH);
        for (int i = 0; i < kW; ++i) x.floats()[i] = x0 + static_cast<float>(i);
        for (int i = 0; i < kH; ++i) y.floats()[i] = y0 + static_cast<float>(i);
        item["Frame"] = 1;
        item["Color"] = color;
        w.Data()["Areas"]["Video"]["Datas"][data]["ID"] = data;
        return data;
    }
    const MontageState& State() {
        const CVQManager* manager = treatment_testing::ModuleObject(w);
        EXPECT_NE(manager, nullptr);
        static const MontageState none{};
        return manager ? manager->Montage() : none;
    }
    int32_t Items() {
        int32_t n = 0;
        for (int32_t id = VQ_FIRST_DATA_ID; id < VQ_FIRST_DATA_ID + 200; ++id)
            if (w.Data()["Datas"][id].Exists()) ++n;
        return n;
    }
    CVQVar List(int32_t montage) { return w.Data()["Depends"][w.Data()["Datas"][montage].GetID()]["Montage"]; }
    float FirstValue(int32_t id) {
        BlockAccess v(w.Data()["Datas"][id]["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK, 0, 0);
        if (v.isFloats()) return v.count() > 0 ? v.floats()[0] : -1.0f;
        return v.count() > 0 ? static_cast<float>(static_cast<const uint8_t*>(v.data())[0]) : -1.0f;
    }
};

// Frames go to the slot of their colour key (a colour frame to the key -1
// whatever its "Color" says); the same stage origin is the same position in
// every slot, and a later frame there takes the earlier one's place, whose
// copy is closed.
TEST_F(MontageSlots, FramesJoinTheSlotOfTheirKeyAndALaterFrameTakesItsPositionsPlace) {
    Options()["Scale"] = 0.0;
    Options()["Shift"] = 0.0;
    Frame(0, 0, 5, 1.0f);                  // key 5, position 0
    Frame(0, 0, 5, 2.0f, true);            // colour: key -1, position 0
    Frame(100, 0, 7, 3.0f);                // key 7, position 1
    Frame(100, 0, 5, 4.0f);                // key 5, position 1
    const int32_t last = Frame(0, 0, 5, 6.0f);  // key 5, position 0 again
    const int32_t first = Run(2);
    ASSERT_GT(first, 0);
    // A new key's first frame answers its own new montage; a joining frame the first slot's.
    const int32_t colourMontage = Run(2), key7Montage = Run(2);
    EXPECT_GT(colourMontage, first);
    EXPECT_GT(key7Montage, colourMontage);
    EXPECT_EQ(Run(2), first);
    EXPECT_EQ(Run(2), first);
    EXPECT_EQ(Run(2), 0);  // nothing new
    const MontageState& m = State();
    ASSERT_EQ(m.count, 3);
    EXPECT_EQ(m.keys[0], 5);
    EXPECT_EQ(m.keys[1], -1);
    EXPECT_EQ(m.keys[2], 7);
    EXPECT_EQ(m.positions, (std::vector<float>{0, 0, 100, 0}));
    const CVQVar slot0 = List(m.ids[0]), slot1 = List(m.ids[1]), slot2 = List(m.ids[2]);
    ASSERT_EQ(slot0.GetSize(), 2);
    EXPECT_EQ(FirstValue(slot0[0].Get(0)), 6.0f);  // the later frame at the origin
    EXPECT_NE(slot0[0].Get(0), last);              // as its copy
    EXPECT_EQ(FirstValue(slot0[1].Get(0)), 4.0f);
    EXPECT_EQ(slot1.GetSize(), 1);
    EXPECT_EQ(FirstValue(slot1[0].Get(0)), 2.0f);
    ASSERT_EQ(slot2.GetSize(), 2);
    EXPECT_EQ(slot2[0].Get(0), 0);  // no frame of key 7 at position 0
    EXPECT_EQ(FirstValue(slot2[1].Get(0)), 3.0f);
    // Five frames, three montages, four frame copies: the replaced copy is gone.
    EXPECT_EQ(Items(), 5 + 3 + 4);
}

// Sixteen colour keys fill the slots; a frame of a seventeenth joins none.
TEST_F(MontageSlots, ASeventeenthColourKeyIsRefused) {
    for (int32_t key = 0; key < 17; ++key) Frame(static_cast<float>(100 * key), 0, key, 1.0f);
    for (int32_t key = 0; key < 16; ++key) EXPECT_GT(Run(2), 0) << key;
    EXPECT_EQ(Run(2), 0);
    const MontageState& m = State();
    EXPECT_EQ(m.count, 16);
    for (int32_t s = 0; s < 16; ++s) {
        EXPECT_EQ(m.keys[s], s);
        EXPECT_NE(m.ids[s], 0);
    }
}

// "Scale" and "Shift" missing read 3 and 1 and are stored; with both 0 and
// no edge gains nothing is measured.
TEST_F(MontageSlots, MissingSearchRangesAreStoredAndZeroRangesMeasureNothing) {
    Frame(0, 0, 1, 1.0f);
    Frame(8, 0, 1, 1.0f);
    ASSERT_GT(Run(2), 0);
    ASSERT_GT(Run(2), 0);
    EXPECT_EQ(Options()["Scale"].Get(0.0), 3.0);
    EXPECT_EQ(Options()["Shift"].Get(0.0), 1.0);

    EXPECT_FALSE(State().couples.empty());

    Options()["Scale"] = 0.0;
    Options()["Shift"] = 0.0;
    EXPECT_EQ(Run(1), 0);
    EXPECT_TRUE(State().couples.empty());
}

// A frame's stage axes are read as the program's views see them: through
// the axis's "Mask", "Real" and "LookUp" tables. A frame whose x axis leaves
// its coordinates out (a mask without its line, a look-up that names no
// stored line) is placed where the root's limits put its first x value; one
// whose axis is no float block is refused.
TEST_F(MontageSlots, StageAxesAreReadThroughTheirTables) {
    Options()["Scale"] = 0.0;
    Options()["Shift"] = 0.0;
    const auto bytes = [](const CVQVar& node, int32_t kind, std::vector<uint8_t> v) {
        BlockAccess block(node, VQT_NEW_BLOCK, kind, static_cast<int32_t>(v.size() / (kind == VQ_INT ? 4 : 1)));
        std::memcpy(block.data(), v.data(), v.size());
    };
    struct Case {
        const char* name;
        std::function<void(const CVQVar&)> tables;
        bool joins;
    } cases[] = {
        {"plain", [](const CVQVar&) {}, true},
        {"a mask without the line", [&](const CVQVar& x) { bytes(x["Mask"], VQ_BYTES, {0}); }, true},
        {"a look-up naming no stored line", [&](const CVQVar& x) { bytes(x["LookUp"], VQ_INT, {0, 0, 0, 0}); }, true},
        {"an axis of integers",
         [&](const CVQVar& x) { bytes(x["Values"], VQ_INT, std::vector<uint8_t>(16 * 4, 0)); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t id = Frame(12, 5, 1, 1.0f);
        CVQVar data = w.Data()["Datas"][id];
        c.tables(data["Matrix"]["Axis"][1]);
        const size_t before = State().positions.size();
        double lowest = 0, highest = 0, span = 0;
        if (c.joins) {
            ASSERT_GE(w.Root().GetLimits(&data, 1, &lowest, &highest, &span, 8), 0);
        }
        Run(2);
        const std::vector<float>& positions = State().positions;
        if (!c.joins) {
            EXPECT_EQ(positions.size(), before);
            continue;
        }
        bool placed = false;
        for (size_t i = 0; i + 1 < positions.size(); i += 2)
            placed = placed || (positions[i] == static_cast<float>(lowest) && positions[i + 1] == 5.0f);
        EXPECT_TRUE(placed) << "no position at (" << lowest << ", 5)";
    }
}

// The montage is rendered from the stage axes as their tables show them: a
// frame whose y axis line its "Mask" leaves out lies at 0 with no step, so
// it is not placed at the rows its block still stores (50 to 61).
TEST_F(MontageSlots, TheRenderingReadsTheStageAxesThroughTheirTables) {
    Options()["Scale"] = 0.0;
    Options()["Shift"] = 0.0;
    Frame(0, 0, 1, 1.0f);
    Frame(12, 0, 1, 2.0f);
    const int32_t hidden = Frame(24, 50, 1, 3.0f);
    {
        BlockAccess mask(w.Data()["Datas"][hidden]["Matrix"]["Axis"][2]["Mask"], VQT_NEW_BLOCK, VQ_BYTES, 1);
        static_cast<uint8_t*>(mask.data())[0] = 0;
    }
    ASSERT_EQ(Run(1), 0);
    int32_t montage = 0;
    for (int32_t id = VQ_FIRST_DATA_ID; id < VQ_FIRST_DATA_ID + 80; ++id)
        if (w.Data()["Datas"][id].Exists() && w.Data()["Depends"][w.Data()["Datas"][id].GetID()]["Montage"].Exists())
            montage = id;
    ASSERT_NE(montage, 0);
    const CVQVar axes = w.Data()["Datas"][montage]["Matrix"]["Axis"];
    BlockAccess ys(axes[2]["Values"], VQT_GET_BLOCK, VQ_FLOAT, 0);
    ASSERT_EQ(ys.count(), 12);
    EXPECT_EQ(ys.floats()[0], 0.0f);
    EXPECT_EQ(ys.floats()[11], 11.0f);
}

// A grey montage still being acquired ("Temp"/"MaxRow" 4, copied with the
// first frame) gets its rows 0 to 4 written; the rows below are not, though
// the second frame covers them (rows 7 to 11 lie past the values the montage
// kept from its first frame, so they stay 0).
TEST_F(MontageSlots, TheMontagesMaxRowLimitsTheGreyRowsWritten) {
    Options()["Scale"] = 0.0;
    Options()["Shift"] = 0.0;
    const int32_t first = Frame(0, 0, 1, 1.0f);
    w.Data()["Datas"][first]["Temp"]["MaxRow"] = 4;
    Frame(12, 0, 1, 2.0f);
    ASSERT_EQ(Run(1), 0);
    int32_t montage = 0;
    for (int32_t id = VQ_FIRST_DATA_ID; id < VQ_FIRST_DATA_ID + 80; ++id)
        if (w.Data()["Datas"][id].Exists() && w.Data()["Depends"][w.Data()["Datas"][id].GetID()]["Montage"].Exists())
            montage = id;
    ASSERT_NE(montage, 0);
    ASSERT_EQ(static_cast<int32_t>(w.Data()["Datas"][montage]["Temp"]["MaxRow"]), 4);
    BlockAccess values(w.Data()["Datas"][montage]["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK, VQ_FLOAT, 0);
    ASSERT_TRUE(values.isFloats());
    ASSERT_EQ(values.count(), 28 * 12);
    float written = 0, below = 0;
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 28; ++x) {
            if (y <= 4) written += std::fabs(values.floats()[y * 28 + x]);
            if (y >= 7) below += std::fabs(values.floats()[y * 28 + x]);
        }
    EXPECT_GT(written, 0.0f);
    EXPECT_EQ(below, 0.0f);
}

// The rendering of frames placed by their axes alone (nothing measured: flat
// frames give no couple): in an overlap each pixel is the frames' mean
// weighted by the squared product of the distances to their nearest edges;
// the borders follow a frame's edges past the tolerance and are pulled in by
// edges inside it; a size limit averages blocks of grid pixels.
class MontageRendering : public MontageSlots {
protected:
    // A 16 x 12 frame of one value whose axes start at (x0, 0).
    void Flat(float x0, float value) {
        const int32_t id = Frame(x0, 0, 1, value);
        BlockAccess block(w.Data()["Datas"][id]["Matrix"]["Axis"][0]["Values"], VQT_EDIT_BLOCK, VQ_FLOAT, 0);
        std::fill(block.floats(), block.floats() + block.count(), value);
    }
    struct Rendered {
        std::vector<float> xs, values;
        int32_t rows = 0;
    };
    Rendered Render() {
        Rendered r;
        EXPECT_EQ(Run(1), 0);
        int32_t montage = 0;
        for (int32_t id = VQ_FIRST_DATA_ID; id < VQ_FIRST_DATA_ID + 80; ++id)
            if (w.Data()["Datas"][id].Exists() && List(id).Exists()) montage = id;
        EXPECT_NE(montage, 0);
        if (montage == 0) return r;
        const CVQVar axes = w.Data()["Datas"][montage]["Matrix"]["Axis"];
        BlockAccess xs(axes[1]["Values"], VQT_GET_BLOCK, VQ_FLOAT, 0), ys(axes[2]["Values"], VQT_GET_BLOCK, VQ_FLOAT, 0);
        BlockAccess values(axes[0]["Values"], VQT_GET_BLOCK, VQ_FLOAT, 0);
        r.xs.assign(xs.floats(), xs.floats() + xs.count());
        r.rows = ys.count();
        if (values.isFloats()) r.values.assign(values.floats(), values.floats() + values.count());
        return r;
    }
};

TEST_F(MontageRendering, OverlapsAreBlendedByTheDistanceToEachFramesEdges) {
    Options()["Scale"] = 0.0;
    Options()["Shift"] = 0.0;
    Flat(0, 1.0f);
    Flat(6, 3.0f);  // columns 6 to 15 overlap
    const Rendered r = Render();
    ASSERT_EQ(r.xs.size(), 22u);
    ASSERT_EQ(r.rows, 12);
    ASSERT_EQ(r.values.size(), 22u * 12);
    const auto edge = [](int j) { return j < 8 ? j + 1 : 16 - j; };  // distance to the nearest edge, 1 at the edge
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 22; ++x) {
            const double a = x < 16 ? edge(x) : 0, b = x >= 6 ? edge(x - 6) : 0;
            const double expected = (1.0 * a * a + 3.0 * b * b) / (a * a + b * b);
            EXPECT_NEAR(r.values[static_cast<size_t>(y) * 22 + x], expected, 1e-5) << x << "," << y;
        }
}

TEST_F(MontageRendering, TheBordersFollowTheEdgesAsTheToleranceSays) {
    // "Shift" 1 makes a tolerance of 3 grid steps; the first frame spans 0 to 15.
    struct Case {
        float x0;
        float first;
        size_t columns;
        const char* what;
    } cases[] = {
        {2, 2, 14, "low edge 2 inside: the low border moves in to it; the high edge beyond by 2 leaves it"},
        {-5, -5, 21, "low edge 5 outside: the low border moves out; the high edge 5 inside is too far in"},
        {-2, 0, 14, "low edge 2 outside leaves it; the high edge 2 inside pulls the high border in"},
        {5, 0, 21, "high edge 5 outside: the high border moves out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CVQVar area = w.Data()["Areas"]["Video"]["Datas"];
        if (area.Exists()) area.Remove(1);
        Options()["Scale"] = 0.0;
        Options()["Shift"] = 1.0;
        Flat(0, 1.0f);
        Flat(c.x0, 1.0f);
        const Rendered r = Render();
        ASSERT_EQ(r.xs.size(), c.columns);
        EXPECT_EQ(r.xs.front(), c.first);
        EXPECT_EQ(r.xs.back(), c.first + static_cast<float>(c.columns - 1));
    }
}

TEST_F(MontageRendering, ASizeLimitAveragesBlocksOfGridPixels) {
    Options()["Scale"] = 0.0;
    Options()["Shift"] = 0.0;
    w.Par()["Params"]["VQAcquisition"]["MaxVideo"] = 10;  // 28 columns: 3 grid pixels a montage pixel
    Flat(0, 1.0f);
    Flat(12, 3.0f);
    const Rendered r = Render();
    ASSERT_EQ(r.xs, (std::vector<float>{0, 3, 6, 9, 12, 15, 18, 21, 24}));
    ASSERT_EQ(r.rows, 4);
    ASSERT_EQ(r.values.size(), 9u * 4);
    EXPECT_FLOAT_EQ(r.values[0], 1.0f);
    EXPECT_FLOAT_EQ(r.values[8], 3.0f);
    // Column 4 covers grid columns 12 to 14: the first frame's last columns
    // (edge distances 4, 3, 2) and the second's first (1, 2, 3), over rows
    // whose distances are common to both.
    EXPECT_NEAR(r.values[4], (1.0 * (16 + 9 + 4) + 3.0 * (1 + 4 + 9)) / (29 + 14), 1e-5);
}

// A montage whose list keeps one frame that still exists is not rendered
// again: the finishing run fails and the montage keeps its axes and values.
TEST_F(MontageRendering, AListWithOneFrameLeftKeepsTheMontageAsItWas) {
    Options()["Scale"] = 0.0;
    Options()["Shift"] = 0.0;
    Flat(0, 1.0f);
    const int32_t montage = Run(2);
    ASSERT_GT(montage, 0);
    Flat(6, 3.0f);
    ASSERT_EQ(Run(2), montage);
    const CVQVar axes = w.Data()["Datas"][montage]["Matrix"]["Axis"];
    const auto copy = [&](int32_t axis) {
        BlockAccess v(axes[axis]["Values"], VQT_GET_BLOCK, VQ_FLOAT, 0);
        return v.isFloats() ? std::vector<float>(v.floats(), v.floats() + v.count()) : std::vector<float>{};
    };
    const std::vector<float> xs = copy(1), values = copy(0);
    ASSERT_EQ(xs.size(), 22u);
    ASSERT_EQ(values.size(), 22u * 12);
    const int32_t second = List(montage)[1].Get(0);
    ASSERT_TRUE(w.Data()["Datas"][second].Exists());
    w.Root().DataOperation(VQD_CLOSE, second, w.Ctx(), nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    ASSERT_FALSE(w.Data()["Datas"][second].Exists());
    Run(3);
    EXPECT_EQ(copy(1), xs);
    EXPECT_EQ(copy(0), values);
}

// A rendered montage is shown in the areas of its type without being made
// their active data: a montage built beside the live video takes nothing
// away from what the user works on.
TEST_F(MontageSlots, TheRenderedMontageIsShownWithoutBecomingActive) {
    Options()["Scale"] = 0.0;
    Options()["Shift"] = 0.0;
    const int32_t first = Frame(0, 0, 1, 1.0f), second = Frame(12, 0, 1, 2.0f);
    for (const int32_t id : {first, second}) w.Data()["Datas"][id]["Type"] = "Image";
    const CVQVar area = w.Data()["Areas"]["Img"];
    area["Type"] = "Image";
    area["Datas"][first]["ID"] = first;
    area["ActData"] = 0;
    w.Data()["ActData"] = first;
    ASSERT_EQ(Run(1), 0);
    int32_t montage = 0;
    for (int32_t id = VQ_FIRST_DATA_ID; id < VQ_FIRST_DATA_ID + 80; ++id)
        if (w.Data()["Datas"][id].Exists() && List(id).Exists()) montage = id;
    ASSERT_NE(montage, 0);
    EXPECT_TRUE(area["Datas"][montage].Exists()) << "the montage is shown";
    EXPECT_EQ(static_cast<int32_t>(area["ActData"]), 0);
    EXPECT_EQ(static_cast<int32_t>(w.Data()["ActData"]), first);
}

// 8-bit grey frames are rendered as their lines read too: the row 3 that
// the second frame's "Mask" leaves out adds a zero line, so where that frame
// alone covers the montage the row is 0, not the 200 its block stores.
TEST_F(MontageSlots, GreyByteFramesAreRenderedAsTheirLinesRead) {
    Options()["Scale"] = 0.0;
    Options()["Shift"] = 0.0;
    const int32_t ids[2] = {Frame(0, 0, 1, 1.0f), Frame(12, 0, 1, 2.0f)};
    for (int k = 0; k < 2; ++k) {
        const CVQVar values = w.Data()["Datas"][ids[k]]["Matrix"]["Axis"][0]["Values"];
        values.Remove(1);
        BlockAccess block(values, VQT_NEW_BLOCK, VQ_GRAY, 16 * 12);
        std::memset(block.data(), k ? 200 : 100, 16 * 12);
    }
    {
        // One bit a line: every line but row 3 present.
        BlockAccess mask(w.Data()["Datas"][ids[1]]["Matrix"]["Axis"][0]["Mask"], VQT_NEW_BLOCK, VQ_BYTES, 2);
        static_cast<uint8_t*>(mask.data())[0] = 0xF7;
        static_cast<uint8_t*>(mask.data())[1] = 0x0F;
    }
    ASSERT_EQ(Run(1), 0);
    int32_t montage = 0;
    for (int32_t id = VQ_FIRST_DATA_ID; id < VQ_FIRST_DATA_ID + 80; ++id)
        if (w.Data()["Datas"][id].Exists() && w.Data()["Depends"][w.Data()["Datas"][id].GetID()]["Montage"].Exists())
            montage = id;
    ASSERT_NE(montage, 0);
    BlockAccess values(w.Data()["Datas"][montage]["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK, VQ_FLOAT, 0);
    ASSERT_TRUE(values.isFloats());
    ASSERT_EQ(values.count(), 28 * 12);
    EXPECT_FLOAT_EQ(values.floats()[2 * 28 + 5], 100.0f) << "the first frame alone";
    EXPECT_FLOAT_EQ(values.floats()[2 * 28 + 20], 200.0f) << "the second frame alone";
    EXPECT_FLOAT_EQ(values.floats()[3 * 28 + 20], 0.0f) << "the row its mask leaves out";
    EXPECT_FLOAT_EQ(values.floats()[3 * 28 + 5], 100.0f);
}

// The size limit: "ExtMode" bit 1 gives 32768 whatever "MaxVideo" holds;
// otherwise "MaxVideo", with values below 10 (or none) meaning 4096. Two
// frames of 16 px, 12 apart, span 28 px: a limit of 10 reduces them by 3,
// one of 14 by 2.
// When the program has no data ID left to give, a frame joins nothing: no
// copy or montage is written under a made-up ID, and a copy already made
// for it is closed again.
TEST_F(MontageSlots, AFrameThatGetsNoNewDataIdJoinsNothingAndLeavesNoItem) {
    Options()["Scale"] = 0.0;
    Options()["Shift"] = 0.0;
    Frame(0, 0, 1, 1.0f);
    Frame(12, 0, 1, 1.0f);
    const CVQVar datas = w.Data()["Datas"];
    const int32_t before = datas.GetSize();
    // IDs left: one (the frame copy's, none for its montage), then none.
    for (const int32_t next : {INT32_MAX - 1, INT32_MAX}) {
        w.Config()["MaxDataID"] = next;
        w.world->Root().Services().pDocuments->UpdateIDs(w.Ctx());
        EXPECT_EQ(Run(2), 0) << next;
        EXPECT_EQ(datas.GetSize(), before) << next;
        EXPECT_EQ(State().ids[0], 0) << next;
    }
}

// A colour key whose first frame could not be placed (its axis holds
// integers) has a slot but no montage. Finishing passes such a slot by: the
// frame copies of a montage left from before stay open.
TEST_F(MontageSlots, ASlotWithoutAMontageClosesNoOtherMontagesFrames) {
    Options()["Scale"] = 0.0;
    Options()["Shift"] = 0.0;
    Frame(0, 0, 1, 1.0f);
    Frame(12, 0, 1, 1.0f);
    const int32_t earlier = Run(2);
    ASSERT_GT(earlier, 0);
    ASSERT_EQ(Run(2), earlier);
    std::vector<int32_t> copies;
    for (int32_t p = 0; p < List(earlier).GetSize(); ++p) copies.push_back(List(earlier)[p].Get(0));
    ASSERT_EQ(copies.size(), 2u);
    const int32_t odd = Frame(24, 0, 2, 1.0f);
    {
        BlockAccess ints(w.Data()["Datas"][odd]["Matrix"]["Axis"][1]["Values"], VQT_NEW_BLOCK, VQ_INT, 16);
        std::memset(ints.data(), 0, 16 * 4);
    }
    // Mode 1 starts afresh: a new montage of the two frames, the slot of key 2
    // without one, then the finish.
    EXPECT_EQ(Run(1), 0);
    EXPECT_EQ(State().count, 2);
    for (const int32_t copy : copies) EXPECT_TRUE(w.Data()["Datas"][copy].Exists()) << copy;
    EXPECT_TRUE(w.Data()["Datas"][earlier].Exists());
}

// A montage's list reads 0 at a position its slot has no frame for; the
// extent passes such an entry by instead of measuring the tree's first data
// item (here a frame far away that is no part of the montage).
TEST_F(MontageSlots, TheExtentSkipsPositionsTheSlotHasNoFrameFor) {
    Options()["Scale"] = 0.0;
    Options()["Shift"] = 0.0;
    w.Par()["Params"]["VQAcquisition"]["MaxVideo"] = 20;
    const int32_t far = Frame(100000, 0, 1, 1.0f);
    ASSERT_EQ(w.Data()["Datas"][far].GetID(), w.Data()["Datas"][0].GetID());
    w.Data()["Depends"][far]["Montage"][0] = 0;  // marked as a montage: the scan passes it by
    Frame(0, 0, 1, 1.0f);    // key 1, position 0
    Frame(12, 0, 2, 1.0f);   // key 2, position 1
    Frame(24, 0, 1, 1.0f);   // key 1, position 2
    const int32_t montage = Run(2);
    ASSERT_GT(montage, 0);
    EXPECT_GT(Run(2), 0);
    ASSERT_EQ(Run(2), montage);
    ASSERT_EQ(List(montage).GetSize(), 3);
    EXPECT_EQ(List(montage)[1].Get(-1), 0);
    // Columns 0 ... 39 over a limit of 20: a reduction of 2.
    EXPECT_EQ(State().reduction, 2);
}

TEST_F(MontageSlots, TheSizeLimitComesFromTheAcquisitionSettings) {
    Options()["Scale"] = 0.0;
    Options()["Shift"] = 0.0;
    Frame(0, 0, 1, 1.0f);
    Frame(12, 0, 1, 1.0f);
    const CVQVar a = w.Par()["Params"]["VQAcquisition"];
    const struct {
        int32_t extMode, maxVideo, reduction;
    } cases[] = {{0, 10, 3}, {0, 0, 1}, {0, 5, 1}, {0, 9, 1}, {0, 14, 2}, {1, 10, 3}, {2, 10, 1}, {3, 5, 1}};
    for (const auto& c : cases) {
        a["ExtMode"] = c.extMode;
        a["MaxVideo"] = c.maxVideo;
        EXPECT_EQ(Run(1), 0);
        EXPECT_EQ(State().reduction, c.reduction) << c.extMode << " " << c.maxVideo;
    }
}

// A full pass over frames of two keys renders and finishes both montages:
// every frame copy is closed, the montages stay open.
TEST_F(MontageSlots, FinishingWithTwoKeysClosesEveryFrameCopyAndKeepsBothMontages) {
    Options()["Scale"] = 0.0;
    Options()["Shift"] = 0.0;
    Frame(0, 0, 1, 1.0f);
    Frame(12, 0, 1, 2.0f);
    Frame(0, 0, 2, 3.0f);
    Frame(12, 0, 2, 4.0f);
    EXPECT_EQ(Run(1), 0);
    EXPECT_EQ(Items(), 4 + 2);
    const MontageState& m = State();
    EXPECT_EQ(m.ids[0], 0);
    EXPECT_EQ(m.ids[1], 0);
    int32_t montages = 0;
    for (int32_t id = VQ_FIRST_DATA_ID; id < VQ_FIRST_DATA_ID + 200; ++id) {
        const CVQVar item = w.Data()["Datas"][id];
        if (!item.Exists() || !List(id).Exists()) continue;
        ++montages;
        BlockAccess xs(item["Matrix"]["Axis"][1]["Values"], VQT_GET_BLOCK, VQ_FLOAT, 0);
        EXPECT_EQ(xs.count(), 28);  // rendered over both frames
    }
    EXPECT_EQ(montages, 2);
}

// Mode 2 takes each listed frame once, and again when its "Frame" counter
// moves on; mode 3 with a data ID (option bit 0 set) adds that frame and
// keeps the montage open, mode 3 without one renders and finishes.
TEST_F(MontageSlots, ANewFrameCounterIsNewAndModeThreeFinishesOnlyWithoutADataId) {
    Options()["Scale"] = 0.0;
    Options()["Shift"] = 0.0;
    const int32_t a = Frame(0, 0, 1, 1.0f), b = Frame(12, 0, 1, 2.0f);
    const int32_t montage = Run(2);
    ASSERT_GT(montage, 0);
    EXPECT_EQ(Run(2), montage);
    EXPECT_EQ(Run(2), 0);  // both seen
    w.Data()["Datas"][a]["Frame"] = 2;
    EXPECT_EQ(Run(2), montage);  // the same item with a new counter
    EXPECT_EQ(Run(2), 0);
    EXPECT_EQ(State().seenFrames, (std::vector<int32_t>{a, 1, b, 1, a, 2}));

    const int32_t c = Frame(24, 0, 1, 3.0f);
    EXPECT_EQ(Run(3, c), static_cast<int32_t>(E_FAIL));  // option bit 0 clear
    Options()["Mode"] = 1;
    EXPECT_EQ(Run(3, c), montage);  // added, rendered, still open
    EXPECT_EQ(State().ids[0], montage);
    ASSERT_EQ(List(montage).GetSize(), 3);
    const int32_t copies = Items();
    EXPECT_EQ(Run(3), 0);  // finished: the three frame copies are closed
    EXPECT_EQ(State().ids[0], 0);
    EXPECT_EQ(Items(), copies - 3);
    EXPECT_TRUE(w.Data()["Datas"][montage].Exists());
}

// A stop asked while a new frame is measured: a run that adds one frame
// fails and renders nothing, while a full pass goes on to its end, so the
// montage is rendered from the stage positions and every frame copy the
// pass made is closed.
TEST_F(MontageSlots, AStopWhileMeasuringFailsOneFrameButAFullPassStillFinishes) {
    Frame(0, 0, 1, 1.0f);
    Frame(8, 0, 1, 2.0f);
    Frame(16, 0, 1, 3.0f);
    std::atomic<uint32_t> stop{1};
    std::atomic<uint32_t>* const before = w.Ctx()->m_pStopWord;
    w.Ctx()->m_pStopWord = &stop;
    const int32_t pass = Run(1);
    const int32_t items = Items();
    int32_t montage = 0;
    for (int32_t id = VQ_FIRST_DATA_ID; id < VQ_FIRST_DATA_ID + 200; ++id)
        if (w.Data()["Datas"][id].Exists() && List(id).Exists()) montage = id;
    const auto columns = [&](int32_t id) {
        BlockAccess xs(w.Data()["Datas"][id]["Matrix"]["Axis"][1]["Values"], VQT_GET_BLOCK, VQ_FLOAT, 0);
        return xs.count();
    };
    const int32_t passColumns = montage ? columns(montage) : 0;

    stop = 0;
    const int32_t single = Run(2);
    stop = 1;
    const int32_t stopped = Run(2);
    const int32_t singleColumns = single > 0 ? columns(single) : 0;
    w.Ctx()->m_pStopWord = before;

    EXPECT_EQ(pass, 0);
    EXPECT_EQ(items, 3 + 1);  // the frames and the montage: no copy left open
    ASSERT_NE(montage, 0);
    EXPECT_EQ(passColumns, 32);  // rendered over the three frames
    ASSERT_GT(single, 0);
    EXPECT_EQ(stopped, static_cast<int32_t>(E_FAIL));
    EXPECT_EQ(singleColumns, 16);  // still its first frame: not rendered
}

}  // namespace

namespace {

// The couple a frame joining a montage of 80 x 60 float frames (cut from the
// picture's grey) is measured with against the first: the margins, the
// pull-in of a narrow overlap, the pixel-size check, the edge-gain ratios,
// the couple replaced in either order and a stopped search.
class MontageCouple : public Montage {
protected:
    static constexpr int kW = 80, kH = 60;
    struct Cut {
        int cx = 0, cy = 0;          // where the frame is cut from the picture
        float x0 = 0, y0 = 0;        // its first axis values
        float step = 1, gain = 1;    // its axes' step, its brightness
    };
    MontageCouple() { cv::cvtColor(source, grey, cv::COLOR_BGR2GRAY); }
    int32_t Frame(const Cut& cut) {
        int32_t data = 0;
        w.Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &data, 0, nullptr, nullptr, nullptr);
        const CVQVar axes = w.Data()["Datas"][data]["Matrix"]["Axis"];
        {
            BlockAccess block(axes[0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kW * kH);
            for (int r = 0; r < kH; ++r)
                for (int c = 0; c < kW; ++c)
                    block.floats()[r * kW + c] = cut.gain * static_cast<float>(grey.at<uint8_t>(100 + cut.cy + r, 100 + cut.cx + c));
        }
        BlockAccess x(axes[1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kW);
        BlockAccess y(axes[2]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kH);
        for (int i = 0; i < kW; ++i) x.floats()[i] = cut.x0 + cut.step * static_cast<float>(i);
        for (int i = 0; i < kH; ++i) y.floats()[i] = cut.y0 + cut.step * static_cast<float>(i);
        w.Data()["Datas"][data]["Frame"] = 1;
        w.Data()["Areas"]["Video"]["Datas"][data]["ID"] = data;
        return data;
    }
    const CVQManager* Manager() { return treatment_testing::ModuleObject(w); }
    cv::Mat grey;
};

TEST_F(MontageCouple, MarginsPullInPixelSizesAndGainRatios) {
    const float kRatio = std::pow(2.0f, 0.5f * 80.0f / 64.0f);  // gain sqrt 2, c = (40 + 8 + 80) / 2
    struct Case {
        const char* name;
        Cut second;
        double scale, shift;  // a percentage, or (scale 0) a range in axis units
        int32_t mode;         // 2 asks for the edge gains
        bool measured;
        float shiftX, shiftY, ratioX;
    };
    const Case cases[] = {
        // Aligned along y within the margin: a percentage searches x alone,
        // so the frame 1 px low is not seen; an absolute range finds it.
        {"1 px low, percentage", {40, 1, 40, 0}, 10, 0, 0, true, 0, 0, 0},
        {"1 px low, absolute", {40, 1, 40, 0}, 0, 3, 0, true, 0, -1, 0},
        {"3 px right of its axes", {43, 0, 40, 0}, 10, 0, 0, true, -3, 0, 0},
        // Overlap 5 px: the offset 75 is pulled in by 4 to 71 and the margin
        // falls from 8 to 4; the frame lies at 74.
        {"narrow overlap pulled in", {74, 0, 75, 0}, 10, 0, 0, true, 1, 0, 0},
        // Margin 1, offset 78: the margin would go negative, so the overlap
        // is 4 px at offset 76 with no search; nominal minus measured is 2.
        {"margin gone", {76, 0, 78, 0}, 1.25, 0, 0, true, 2, 0, 0},
        {"no overlap", {0, 0, 200, 0}, 10, 0, 0, false, 0, 0, 0},
        {"pixel size 0.05 % off", {40, 0, 40, 0, 1.0005f}, 10, 0, 0, true, 0, 0, 0},
        {"pixel size 0.2 % off", {40, 0, 40, 0, 1.002f}, 10, 0, 0, false, 0, 0, 0},
        {"twice as bright", {40, 0, 40, 0, 1, 2}, 10, 0, 2, true, 0, 0, kRatio},
        {"twice as bright, no gains asked", {40, 0, 40, 0, 1, 2}, 10, 0, 0, true, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CVQVar area = w.Data()["Areas"]["Video"]["Datas"];
        if (area.Exists()) area.Remove(1);
        Options()["Scale"] = c.scale;
        Options()["Shift"] = c.shift;
        Options()["Mode"] = c.mode;
        Frame({});
        const int32_t montage = Run(2);
        ASSERT_GT(montage, 0);
        Frame(c.second);
        ASSERT_GT(Run(2), 0);
        const CVQManager* manager = Manager();
        ASSERT_NE(manager, nullptr);
        const std::vector<montage::Couple>& couples = manager->Montage().couples;
        ASSERT_EQ(couples.size(), c.measured ? 1u : 0u);
        if (c.measured) {
            EXPECT_NEAR(couples[0].shiftX, c.shiftX, 0.01f);
            EXPECT_NEAR(couples[0].shiftY, c.shiftY, 0.01f);
            EXPECT_NEAR(couples[0].ratioX, c.ratioX, 0.01f);
            EXPECT_EQ(couples[0].ratioY, 0.0f);
            EXPECT_GT(couples[0].weight, 0.0f);
            EXPECT_EQ(couples[0].flags, 1);  // the overlap at the first frame's high x edge
            EXPECT_EQ(couples[0].first, 0);
            EXPECT_EQ(couples[0].second, 1);
        }
        w.Root().DataOperation(VQD_CLOSE, montage, w.Ctx(), nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    }
}

// The edge gains found for a brighter neighbour are applied as a geometric
// ramp across the frame: where only the first frame lies, the montage is
// that frame times gain^(x / 79), 1 at its far edge; without the edge gains
// asked for it is the frame itself.
TEST_F(MontageCouple, EdgeGainsRampAcrossTheFrameInTheRendering) {
    for (const int32_t mode : {0, 2}) {
        SCOPED_TRACE(mode);
        const CVQVar area = w.Data()["Areas"]["Video"]["Datas"];
        if (area.Exists()) area.Remove(1);
        Options()["Scale"] = 10.0;
        Options()["Shift"] = 0.0;
        Options()["Mode"] = mode;
        Frame({});
        const int32_t montage = Run(2);
        ASSERT_GT(montage, 0);
        Frame({40, 0, 40, 0, 1, 2});
        ASSERT_EQ(Run(2), montage);
        BlockAccess values(w.Data()["Datas"][montage]["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK, VQ_FLOAT, 0);
        ASSERT_TRUE(values.isFloats());
        ASSERT_EQ(values.count(), 120 * kH);
        const auto ratio = [&](int x, int y) {
            return values.floats()[y * 120 + x] / static_cast<float>(grey.at<uint8_t>(100 + y, 100 + x));
        };
        const double high = std::pow(static_cast<double>(ratio(39, 30)), 79.0 / 39.0);  // the gain at column 79
        if (mode == 0)
            EXPECT_NEAR(high, 1.0, 1e-5);
        else
            EXPECT_GT(std::fabs(high - 1.0), 0.05) << "a brighter neighbour gives a gain";
        for (int y : {0, 30, kH - 1})
            for (int x = 0; x < 40; ++x)
                EXPECT_NEAR(ratio(x, y), std::pow(high, x / 79.0), 1e-4) << x << "," << y;
        w.Root().DataOperation(VQD_CLOSE, montage, w.Ctx(), nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    }
}

// Colour frames take the same gains, each channel byte held at 255: the
// first frame's brightest pixels, raised towards its brighter neighbour,
// come out 255 where their product passes it.
TEST_F(MontageCouple, ColourBytesRaisedByTheEdgeGainsStopAt255) {
    Options()["Scale"] = 10.0;
    Options()["Shift"] = 0.0;
    Options()["Mode"] = 2;
    const auto colourFrame = [&](int cx, float x0, float gain) {
        int32_t data = 0;
        w.Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &data, 0, nullptr, nullptr, nullptr);
        const CVQVar axes = w.Data()["Datas"][data]["Matrix"]["Axis"];
        {
            BlockAccess block(axes[0]["Values"], VQT_NEW_BLOCK, VQ_RGB, kW * kH);
            auto* bytes = static_cast<uint8_t*>(block.data());
            for (int r = 0; r < kH; ++r)
                for (int c = 0; c < kW; ++c)
                    for (int k = 0; k < 3; ++k)
                        bytes[(r * kW + c) * 3 + k] = static_cast<uint8_t>(
                            std::min(255.0f, gain * source.at<cv::Vec3b>(100 + r, 100 + cx + c)[k]));
        }
        BlockAccess x(axes[1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kW);
        BlockAccess y(axes[2]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kH);
        for (int i = 0; i < kW; ++i) x.floats()[i] = x0 + static_cast<float>(i);
        for (int i = 0; i < kH; ++i) y.floats()[i] = static_cast<float>(i);
        w.Data()["Datas"][data]["Frame"] = 1;
        w.Data()["Areas"]["Video"]["Datas"][data]["ID"] = data;
        return data;
    };
    colourFrame(0, 0, 1);
    const int32_t montage = Run(2);
    ASSERT_GT(montage, 0);
    colourFrame(40, 40, 1.6f);
    ASSERT_EQ(Run(2), montage);
    BlockAccess values(w.Data()["Datas"][montage]["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK, VQ_RGB, 0);
    ASSERT_EQ(values.count(), 120 * kH);
    const auto* out = static_cast<const uint8_t*>(values.data());
    const auto in = [&](int x, int y, int k) { return static_cast<double>(source.at<cv::Vec3b>(100 + y, 100 + x)[k]); };
    // The gain at column 39 from the pixels it leaves below 255.
    double sum = 0, weight = 0;
    for (int y = 0; y < kH; ++y)
        for (int k = 0; k < 3; ++k)
            if (out[(y * 120 + 39) * 3 + k] < 250) {
                sum += out[(y * 120 + 39) * 3 + k];
                weight += in(39, y, k);
            }
    ASSERT_GT(weight, 0);
    const double high = std::pow(sum / weight, 79.0 / 39.0);
    ASSERT_GT(high, 1.05) << "a brighter neighbour raises the first frame";
    int held = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < 40; ++x)
            for (int k = 0; k < 3; ++k) {
                const double raised = in(x, y, k) * std::pow(high, x / 79.0);
                const int got = out[(y * 120 + x) * 3 + k];
                if (raised >= 256) {
                    ++held;
                    EXPECT_EQ(got, 255) << x << "," << y << "," << k;
                } else {
                    EXPECT_NEAR(got, std::floor(raised), 2.0) << x << "," << y << "," << k;
                }
            }
    EXPECT_GT(held, 0) << "some pixels pass 255";
}

// A frame that takes the first position's place again is measured against
// the second in the other order: the couple of the pair is replaced, not
// added. A stopped search stores nothing.
TEST_F(MontageCouple, APairMeasuredAgainReplacesItsCoupleAndAStopStoresNothing) {
    Options()["Scale"] = 10.0;
    Options()["Shift"] = 0.0;
    Frame({});
    ASSERT_GT(Run(2), 0);
    Frame({43, 0, 40, 0});
    ASSERT_GT(Run(2), 0);
    const CVQManager* manager = Manager();
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(manager->Montage().couples.size(), 1u);
    Frame({});  // the first position again
    ASSERT_GT(Run(2), 0);
    const std::vector<montage::Couple>& couples = manager->Montage().couples;
    ASSERT_EQ(couples.size(), 1u);
    EXPECT_EQ(couples[0].first, 1);
    EXPECT_EQ(couples[0].second, 0);
    EXPECT_NEAR(couples[0].shiftX, 3.0f, 0.01f);  // the first frame seen from the second
    EXPECT_EQ(couples[0].flags, 4);

    std::atomic<uint32_t> stop{1};
    std::atomic<uint32_t>* const before = w.Ctx()->m_pStopWord;
    w.Ctx()->m_pStopWord = &stop;
    Frame({-43, 0, -40, 0});  // a third position, left of the first
    const int32_t stopped = Run(2);
    w.Ctx()->m_pStopWord = before;
    EXPECT_EQ(stopped, static_cast<int32_t>(E_FAIL));
    EXPECT_EQ(manager->Montage().couples.size(), 1u);
}

}  // namespace
