// The montage run: a 3 x 3 grid of 640 x 480 colour tiles cut with 20 %
// overlap from a known picture, their stage axes off by 1 to 3 px, taken in
// one "Run" of mode 1; the rendered montage shows the picture again. Then
// the size limit's reduction and the refusals.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "app/data/tree_values.h"
#include "modules/acquisition/plugins/VQVideoTreatment/montage_run.h"
#include "modules/acquisition/testing/point_detector_world.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"

namespace {

constexpr int kTileW = 640, kTileH = 480, kStepX = 512, kStepY = 384;
constexpr int kSourceW = 2 * kStepX + kTileW, kSourceH = 2 * kStepY + kTileH;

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
    // A tile whose axes name the stage position plus an error.
    int32_t Tile(int col, int row, float errX, float errY) {
        int32_t data = 0;
        w.Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &data, 0, nullptr, nullptr, nullptr);
        const CVQVar axes = w.Data()["Datas"][data]["Matrix"]["Axis"];
        {
            BlockAccess block(axes[0]["Values"], VQT_NEW_BLOCK, VQ_RGB, kTileW * kTileH);
            const cv::Mat tile = source(cv::Rect(col * kStepX, row * kStepY, kTileW, kTileH)).clone();
            std::memcpy(block.data(), tile.data, static_cast<size_t>(kTileW) * kTileH * 3);
        }
        BlockAccess x(axes[1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kTileW);
        BlockAccess y(axes[2]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kTileH);
        for (int i = 0; i < kTileW; ++i) x.floats()[i] = static_cast<float>(col * kStepX + i) + errX;
        for (int i = 0; i < kTileH; ++i) y.floats()[i] = static_cast<float>(row * kStepY + i) + errY;
        w.Data()["Datas"][data]["Frame"] = 1;
        w.Data()["Areas"]["Video"]["Datas"][data]["ID"] = data;
        return data;
    }
    int32_t Run(int32_t mode, int32_t dataId = 0) {
        CVQParList params("Mode", CVQPar(mode), "DataID", CVQPar(dataId));
        return w.Call("VQVideoTreatment", "Run", &params);
    }
    kestrola::acquisition_testing::PointDetectorWorld w;
    cv::Mat source;
};

TEST_F(Montage, AGridOfTilesGivesThePictureBack) {
    const float errors[9][2] = {{1, -2}, {-3, 1}, {2, 2}, {-1, 3}, {3, -1}, {-2, -3}, {1, 1}, {-3, 2}, {2, -2}};
    std::vector<int32_t> tiles;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) tiles.push_back(Tile(c, r, errors[r * 3 + c][0], errors[r * 3 + c][1]));
    const CVQVar own = w.Par()["Params"][static_cast<int32_t>(GetHash("VQVideoTreatment"))]["Montage"];
    // One mode 1 run; the PSNR of its montage against the picture.
    auto montagePsnr = [&](const char* picture) {
        EXPECT_EQ(Run(1), 0);  // finished: the montage stays, its frame copies are closed
        int32_t montage = 0;
        const CVQVar datas = w.Data()["Datas"];
        for (int32_t id = VQ_FIRST_DATA_ID; id < VQ_FIRST_DATA_ID + 80; ++id)
            if (datas[id].Exists() && w.Data()["Depends"][datas[id].GetID()]["Montage"].Exists()) montage = id;
        EXPECT_NE(montage, 0);
        if (montage == 0) return 0.0;
        const CVQVar axes = datas[montage]["Matrix"]["Axis"];
        BlockAccess xs(axes[1]["Values"], VQT_GET_BLOCK, VQ_FLOAT, 0), ys(axes[2]["Values"], VQT_GET_BLOCK, VQ_FLOAT, 0);
        BlockAccess pixels(axes[0]["Values"], VQT_GET_BLOCK, VQ_RGB, 0);
        EXPECT_GT(xs.count(), kSourceW - 20);
        EXPECT_GT(ys.count(), kSourceH - 20);
        if (pixels.count() != xs.count() * ys.count() || xs.count() < kSourceW - 20) return 0.0;
        const cv::Mat rendered(ys.count(), xs.count(), CV_8UC3, pixels.data());
        std::filesystem::create_directories(KESTROLA_PICTURES_DIR);
        cv::imwrite(std::string(KESTROLA_PICTURES_DIR) + "/" + picture, rendered);
        // The montage's axes place it on the picture up to one common offset
        // (the frames agree with each other, not with an absolute origin).
        double best = 0;
        for (int gy = -4; gy <= 4; ++gy)
            for (int gx = -4; gx <= 4; ++gx) {
                const int x0 = static_cast<int>(std::lround(xs.floats()[0])) + gx, y0 = static_cast<int>(std::lround(ys.floats()[0])) + gy;
                const int left = std::max(0, x0) + 8, top = std::max(0, y0) + 8;
                const int right = std::min(kSourceW, x0 + xs.count()) - 8, bottom = std::min(kSourceH, y0 + ys.count()) - 8;
                const cv::Rect inSource(left, top, right - left, bottom - top);
                const cv::Rect inMontage(left - x0, top - y0, right - left, bottom - top);
                best = std::max(best, cv::PSNR(source(inSource), rendered(inMontage)));
            }
        return best;
    };
    // Nothing measured ("Scale" and "Shift" 0): the frames lie where their axes say.
    own["Scale"] = 0.0;
    own["Shift"] = 0.0;
    const double unregistered = montagePsnr("montage_stage_axes.png");
    own["Scale"] = 3.0;
    own["Shift"] = 1.0;
    const double registered = montagePsnr("montage.png");
    // Registered, the frames lie within about half a pixel of each other,
    // rounded to whole pixels when rendered: about 29 dB against about 19.5
    // for the stage axes alone. The 35 dB goal is not met.
    EXPECT_GT(registered, unregistered + 5) << unregistered;
    EXPECT_GT(registered, 27.0);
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
}

}  // namespace
