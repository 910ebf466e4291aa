// The extended-focus scan over a stack of stored images of a textured scene
// under a cap 0 .. 8 um high, each frame blurred by its distance from the
// surface: the topography document's heights, the texture's sharpness, the
// link to the image, and the hand-over to the 3-D view only when that
// module is loaded. Then the refusals: a frame of another size ends a scan.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <random>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "app/data/tree_values.h"
#include "platform/os/testing/address_space_limit.h"
#include "modules/acquisition/plugins/VQVideoTreatment/tests/treatment_steps.h"
#include "modules/acquisition/plugins/VQVideoTreatment/video_treatment.h"
#include "modules/acquisition/testing/point_detector_world.h"
#include "modules/acquisition/testing/widget_recorder.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_widget_kinds.h"

namespace {

constexpr int kW = 640, kH = 480, kFrames = 21;
constexpr double kStep = 0.4, kCapHeight = 8.0, kCapRadius = 230.0, kBlurPerUm = 1.5;

double Height(int x, int y) {
    const double r2 = (std::pow(x - kW / 2.0, 2) + std::pow(y - kH / 2.0, 2)) / (kCapRadius * kCapRadius);
    return r2 < 1 ? kCapHeight * (1 - r2) : 0.0;
}

// The scene, and the frame at z: each pixel from the scene blurred by
// sigma = 1.5 px per um of |z - h|, between the two nearest of a set of blurs.
class Stack {
public:
    Stack() {
        std::mt19937 random(7);
        cv::Mat small(kH / 4, kW / 4, CV_8UC3);
        for (int y = 0; y < small.rows; ++y)
            for (int x = 0; x < small.cols; ++x)
                for (int c = 0; c < 3; ++c) small.at<cv::Vec3b>(y, x)[c] = static_cast<uint8_t>(40 + random() % 180);
        cv::resize(small, scene, cv::Size(kW, kH), 0, 0, cv::INTER_LINEAR);
        for (int i = 0; i <= kLevels; ++i) {
            cv::Mat blurred;
            const double sigma = kBlurPerUm * i * kLevelUm;
            if (i == 0)
                blurred = scene.clone();
            else
                cv::GaussianBlur(scene, blurred, cv::Size(0, 0), sigma);
            levels.push_back(blurred);
        }
    }
    std::vector<uint8_t> Frame(double z) const {
        std::vector<uint8_t> f(static_cast<size_t>(kW) * kH * 3);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const double at = std::min(std::fabs(z - Height(x, y)) / kLevelUm, kLevels - 1e-9);
                const int i = static_cast<int>(at);
                const double t = at - i;
                const auto& a = levels[i].at<cv::Vec3b>(y, x);
                const auto& b = levels[i + 1].at<cv::Vec3b>(y, x);
                for (int c = 0; c < 3; ++c)
                    f[(static_cast<size_t>(y) * kW + x) * 3 + c] = static_cast<uint8_t>(std::lround(a[c] * (1 - t) + b[c] * t));
            }
        return f;
    }
    cv::Mat scene;

private:
    static constexpr int kLevels = 36;
    static constexpr double kLevelUm = 0.25;
    std::vector<cv::Mat> levels;
};

double Sharpness(const cv::Mat& bgr) {
    cv::Mat grey, laplacian;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    cv::Laplacian(grey, laplacian, CV_64F);
    cv::Scalar mean, deviation;
    cv::meanStdDev(laplacian, mean, deviation);
    return deviation[0] * deviation[0];
}

class Omnifocus : public ::testing::Test {
protected:
    Omnifocus() : w("omnifocus") {
        kestrola::acquisition_testing::LinkModules(
            std::filesystem::path(KESTROLA_STAGE_DIR) / "MODULES/ACQUISITION/PLUGINS",
            w.folder / "tree/MODULES/ACQUISITION/PLUGINS");
        kestrola::acquisition_testing::LinkModules(
            std::filesystem::path(KESTROLA_VIEW3D_STAND_IN_TREE) / "MODULES/COMMON/BASIC",
            w.folder / "tree/MODULES/COMMON/BASIC");
        w.Load("VQVideoTreatment");
        // The focus rows need a Z motor; the deviation is the super user's.
        treatment_testing::GiveZMotor(w);
        w.Root().RootCall(VQR_APP_FLAGS, w.Ctx(), 0x40, 0, nullptr, nullptr, nullptr, nullptr);
    }
    CVQVar Own() { return w.Par()["Params"][static_cast<int32_t>(GetHash("VQVideoTreatment"))]; }
    int32_t NewImage(const std::vector<uint8_t>& pixels, int width, int height, int32_t kind = VQ_RGB) {
        int32_t data = 0;
        w.Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &data, 0, nullptr, nullptr, nullptr);
        const CVQVar axes = w.Data()["Datas"][data]["Matrix"]["Axis"];
        {
            BlockAccess block(axes[0]["Values"], VQT_NEW_BLOCK, kind, width * height);
            std::memcpy(block.data(), pixels.data(), pixels.size());
        }
        BlockAccess x(axes[1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, width);
        BlockAccess y(axes[2]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, height);
        for (int i = 0; i < width; ++i) x.floats()[i] = 0.5f * i;
        for (int i = 0; i < height; ++i) y.floats()[i] = 0.5f * i;
        w.Data()["Areas"]["Video"]["Datas"][data]["ID"] = data;
        return data;
    }
    // The panel's control bound to a command: "Start Focura" (TOPO) and
    // the super user's "Calculate deviation" (INFORM).
    int32_t Press(int32_t command) { return treatment_testing::PressCommand(w, command); }
    std::vector<float> Floats(const CVQVar& node) {
        BlockAccess block(node, VQT_GET_BLOCK, VQ_FLOAT, 0);
        return std::vector<float>(block.floats(), block.floats() + block.count());
    }
    cv::Mat Image(int32_t data) {
        BlockAccess block(w.Data()["Datas"][data]["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK, VQ_RGB, 0);
        return cv::Mat(kH, kW, CV_8UC3, block.data()).clone();
    }
    kestrola::acquisition_testing::PointDetectorWorld w;
};

TEST(OmnifocusHandOver, TheListNamesTheTopographyAndItsTextureAndIsClosed) {
    const CVQParList params = video_treatment::BuildOmnifocusParams(0x2001, 0x1001);
    ASSERT_EQ(params.m_nCount, 3);
    const struct {
        const char* name;
        int32_t value;
    } entries[] = {{"OmnifocusTopoID", 0x2001}, {"OmnifocusTextureID", 0x1001}};
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(params.m_pData[i].m_nKey, static_cast<int32_t>(GetHash(entries[i].name))) << i;
        EXPECT_EQ(params.m_pData[i].m_nKind, VQ_INT) << i;
        EXPECT_EQ(params.m_pData[i].GetInt(), entries[i].value) << i;
    }
    const CVQPar& closing = params.m_pData[2];
    EXPECT_EQ(closing.m_nKey, 0);
    EXPECT_EQ(closing.m_nKind, 0);
    EXPECT_EQ(closing.GetInt(), 0);
}

// A scan takes the mode word of the contrast level in force at its start, and
// its cell size from the word's two low bits ("Topo XY bin" + 2, so never
// more than 5); a level whose word is missing (one the presets never make,
// or the last one removed) reads as mode 0: cells of 2. The cell size shows
// in the topography's grid over five stored 80 x 60 images.
TEST_F(Omnifocus, AScanTakesTheCellSizeOfTheLevelInForce) {
    constexpr int kSmallW = 80, kSmallH = 60;
    Own()["FCmode"][3] = 0x6 | 0x3;
    struct Case {
        const char* name;
        int32_t set;  // "FCset" as stored; -1: none stored
        bool removeWord;
        int cell;
    };
    const Case cases[] = {
        {"no level stored: High", -1, false, 2},
        {"Low", 2, false, 5},
        {"Custom with bin 3", 3, false, 5},
        {"a level past the presets", 5, false, 2},
        {"Custom with its word removed", 3, true, 2},
    };
    std::mt19937 random(11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.set < 0)
            Own()["FCset"].Remove(1);
        else
            Own()["FCset"] = c.set;
        if (c.removeWord) Own()["FCmode"][c.set].Remove(1);
        std::vector<int32_t> ids;
        for (int k = 0; k < 5; ++k) {
            std::vector<uint8_t> frame(static_cast<size_t>(kSmallW) * kSmallH * 3);
            for (uint8_t& v : frame) v = static_cast<uint8_t>(random());
            ids.push_back(NewImage(frame, kSmallW, kSmallH));
        }
        ASSERT_EQ(Press(TOPO), 0);
        int32_t topo = 0;
        for (int32_t id = ids.back() + 1; id < ids.back() + 10 && topo == 0; ++id) {
            const CVQVar data = w.Data()["Datas"][id];
            if (data["Tables"]["Acq"]["Focura"].Exists())
                topo = w.Data()["Depends"][data.GetID()]["Topo"][0].Get(0);
        }
        ASSERT_NE(topo, 0);
        const CVQVar axes = w.Data()["Datas"][topo]["Matrix"]["Axis"];
        EXPECT_EQ(Floats(axes[1]["Values"]).size(), static_cast<size_t>((kSmallW - 2) / c.cell));
        EXPECT_EQ(Floats(axes[0]["Values"]).size(),
                  static_cast<size_t>((kSmallW - 2) / c.cell) * ((kSmallH - 2) / c.cell));
        for (int32_t id : ids) w.Data()["Areas"]["Video"]["Datas"][id].Remove(1);
    }
}

TEST_F(Omnifocus, AStoredStackGivesTheCapsHeightsAndASharpTexture) {
    const Stack stack;
    std::vector<int32_t> ids;
    double sharpest = 0;
    for (int k = 0; k < kFrames; ++k) {
        const std::vector<uint8_t> frame = stack.Frame(k * kStep);
        sharpest = std::max(sharpest, Sharpness(cv::Mat(kH, kW, CV_8UC3, const_cast<uint8_t*>(frame.data()))));
        ids.push_back(NewImage(frame, kW, kH));
    }
    w.Load("VQ3D");
    ASSERT_EQ(Press(TOPO), 0);

    // A new document holds the texture and is marked; the topography hangs
    // from it; the stored images are left as they were.
    int32_t video = 0;
    for (int32_t id = ids.back() + 1; id < ids.back() + 10 && video == 0; ++id)
        if (w.Data()["Datas"][id]["Tables"]["Acq"]["Focura"].Exists()) video = id;  // before its topography
    ASSERT_NE(video, 0);
    for (int k : {0, kFrames - 1}) {
        const std::vector<uint8_t> frame = stack.Frame(k * kStep);
        const cv::Mat stored = Image(ids[static_cast<size_t>(k)]);
        EXPECT_EQ(std::memcmp(stored.data, frame.data(), frame.size()), 0) << k;
        EXPECT_FALSE(w.Data()["Datas"][ids[static_cast<size_t>(k)]]["Tables"]["Acq"]["Focura"].Exists());
    }
    const CVQVar data = w.Data()["Datas"][video];
    EXPECT_STREQ(data["Tables"]["Acq"]["Focura"]["Value"].GetString().c_str(), "On");
    const int32_t key = data.GetID();
    const int32_t topo = w.Data()["Depends"][key]["Topo"][0].Get(0);
    ASSERT_NE(topo, 0);
    const CVQVar t = w.Data()["Datas"][topo];
    EXPECT_STREQ(t["Type"].GetString().c_str(), "Topo");
    EXPECT_STREQ(t["Matrix"]["Axis"][0]["Unit"].GetString().c_str(), "\xB5m");
    EXPECT_EQ(static_cast<int32_t>(t["Color"]), 0xFAC832);

    // Heights in frame steps (a stored stack: range n - 1, step 1, centred on 0).
    const int b = (static_cast<int32_t>(Own()["FCmode"][0]) & 3) + 2;
    const int nx = (kW - 2) / b, ny = (kH - 2) / b, x0 = (kW - nx * b) / 2, y0 = (kH - ny * b) / 2;
    const std::vector<float> heights = Floats(t["Matrix"]["Axis"][0]["Values"]);
    const std::vector<float> xs = Floats(t["Matrix"]["Axis"][1]["Values"]);
    ASSERT_EQ(heights.size(), static_cast<size_t>(nx) * ny);
    ASSERT_EQ(xs.size(), static_cast<size_t>(nx));
    EXPECT_FLOAT_EQ(xs[1] - xs[0], 0.5f * b);  // the cell pitch in axis units
    double squares = 0;
    for (int r = 0; r < ny; ++r)
        for (int c = 0; c < nx; ++c) {
            const double truth = -(kFrames - 1) / 2.0 + Height(x0 + c * b + b / 2, y0 + r * b + b / 2) / kStep;
            squares += std::pow(heights[static_cast<size_t>(r) * nx + c] - truth, 2);
        }
    const double rms = std::sqrt(squares / heights.size());
    EXPECT_LT(rms, 1.0) << "RMS error in z steps";

    const cv::Mat texture = Image(video);
    EXPECT_GT(Sharpness(texture), sharpest);
    cv::Mat inside = texture(cv::Rect(8, 8, kW - 16, kH - 16)), truth = stack.scene(cv::Rect(8, 8, kW - 16, kH - 16));
    EXPECT_GT(cv::PSNR(inside, truth), 30.0);
    std::filesystem::create_directories(KESTROLA_PICTURES_DIR);
    cv::imwrite(std::string(KESTROLA_PICTURES_DIR) + "/omnifocus_texture.png", texture);
    cv::Mat map(ny, nx, CV_8U);
    for (int i = 0; i < nx * ny; ++i) map.data[i] = static_cast<uint8_t>(std::clamp((heights[i] + 10) * 12.0f, 0.0f, 255.0f));
    cv::imwrite(std::string(KESTROLA_PICTURES_DIR) + "/omnifocus_topography.png", map);

    // The 3-D view was asked to show the pair.
    const CVQVar calls = w.Par()["Params"][static_cast<int32_t>(GetHash("VQ3D"))]["Omnifocus"];
    ASSERT_EQ(calls.GetSize(), 1);
    EXPECT_EQ(static_cast<int32_t>(calls[0]["Topo"]), topo);
    EXPECT_EQ(static_cast<int32_t>(calls[0]["Texture"]), key);

    // "Calculate deviation" reads the new topography of the active image.
    w.Data()["ActDataType"]["Video"] = video;
    EXPECT_EQ(Press(INFORM), 0);
    EXPECT_EQ(std::string(Own()["FCinfo"].GetString().c_str()).rfind("d ", 0), 0u);
}

TEST_F(Omnifocus, AStackOfGreyImagesGivesTheCapsHeights) {
    // A monochrome camera's stack: one byte per pixel all the way through.
    const Stack stack;
    std::vector<int32_t> ids;
    for (int k = 0; k < kFrames; ++k) {
        const std::vector<uint8_t> colour = stack.Frame(k * kStep);
        cv::Mat grey;
        cv::cvtColor(cv::Mat(kH, kW, CV_8UC3, const_cast<uint8_t*>(colour.data())), grey, cv::COLOR_BGR2GRAY);
        ids.push_back(NewImage(std::vector<uint8_t>(grey.data, grey.data + grey.total()), kW, kH, VQ_GRAY));
    }
    ASSERT_EQ(Press(TOPO), 0);
    int32_t video = 0;
    for (int32_t id = ids.back() + 1; id < ids.back() + 10 && video == 0; ++id)
        if (w.Data()["Datas"][id]["Tables"]["Acq"]["Focura"].Exists()) video = id;
    ASSERT_NE(video, 0);
    EXPECT_EQ(w.Data()["Datas"][video]["Matrix"]["Axis"][0]["Values"].GetKind() & VQ_KIND_MASK, VQ_GRAY);
    const int32_t topo = w.Data()["Depends"][w.Data()["Datas"][video].GetID()]["Topo"][0].Get(0);
    ASSERT_NE(topo, 0);
    const int b = (static_cast<int32_t>(Own()["FCmode"][0]) & 3) + 2;
    const int nx = (kW - 2) / b, ny = (kH - 2) / b, x0 = (kW - nx * b) / 2, y0 = (kH - ny * b) / 2;
    const std::vector<float> heights = Floats(w.Data()["Datas"][topo]["Matrix"]["Axis"][0]["Values"]);
    ASSERT_EQ(heights.size(), static_cast<size_t>(nx) * ny);
    double squares = 0;
    for (int r = 0; r < ny; ++r)
        for (int c = 0; c < nx; ++c) {
            const double truth = -(kFrames - 1) / 2.0 + Height(x0 + c * b + b / 2, y0 + r * b + b / 2) / kStep;
            squares += std::pow(heights[static_cast<size_t>(r) * nx + c] - truth, 2);
        }
    EXPECT_LT(std::sqrt(squares / heights.size()), 1.0) << "RMS error in z steps";
}

TEST_F(Omnifocus, WithoutTheViewLoadedNothingIsHandedOver) {
    // Five flat frames, one sharp: the document and the link exist, no call.
    const Stack stack;
    std::vector<int32_t> ids;
    for (int k = 0; k < 5; ++k) ids.push_back(NewImage(stack.Frame(k == 2 ? 0.0 : 3.0), kW, kH));
    ASSERT_EQ(Press(TOPO), 0);
    int32_t video = 0;
    for (int32_t id = ids.back() + 1; id < ids.back() + 10 && video == 0; ++id)
        if (w.Data()["Datas"][id]["Tables"]["Acq"]["Focura"].Exists()) video = id;  // before its topography
    ASSERT_NE(video, 0);
    const int32_t key = w.Data()["Datas"][video].GetID();
    EXPECT_NE(w.Data()["Depends"][key]["Topo"][0].Get(0), 0);
    EXPECT_EQ(w.Par()["Params"][static_cast<int32_t>(GetHash("VQ3D"))]["Omnifocus"].GetSize(), 0);
    // The results written, the progress display is cleared (it kept the
    // interpolation's last step).
    EXPECT_EQ(static_cast<int32_t>(w.Data()["Info"]["Progress"]), 0);
    EXPECT_STREQ(w.Data()["Info"]["Pane"][0].GetString().c_str(), "");
    // A marked image is not taken again: with the texture listed and one
    // image removed from the area, four unmarked ones are too few.
    w.Data()["Areas"]["Video"]["Datas"][video]["ID"] = video;
    w.Data()["Areas"]["Video"]["Datas"][ids[0]].Remove(1);
    EXPECT_EQ(Press(TOPO), E_FAIL);
}

// "Reduce range" (mode bit 11) ends a scan once the focus has peaked well
// above the first frame's and fallen back, from two thirds of the stack on.
// Twelve grey images: in focus at image 3, nearly flat from image 7 on, and
// a last image sharper than any. Without the early stop that last image
// takes the heights (plane 11: +5.5 steps); with it the scan ends after
// image 9 and the heights are those of image 3 (-2.5); a focus ratio too
// large for any peak (its product with the base past 32 bits) never stops.
TEST_F(Omnifocus, ReduceRangeEndsTheScanOnceTheFocusHasPassed) {
    std::mt19937 random(11);
    cv::Mat small(kH / 4, kW / 4, CV_8U);
    for (int i = 0; i < small.rows * small.cols; ++i) small.data[i] = static_cast<uint8_t>(60 + random() % 136);
    cv::Mat scene;
    cv::resize(small, scene, cv::Size(kW, kH), 0, 0, cv::INTER_LINEAR);
    auto blurred = [&](double sigma) {
        cv::Mat out = scene.clone();
        if (sigma > 0) cv::GaussianBlur(scene, out, cv::Size(0, 0), sigma);
        return out;
    };
    std::vector<cv::Mat> frames;
    for (int k = 0; k < 7; ++k) frames.push_back(blurred(1.5 * std::abs(k - 3)));
    for (int k = 7; k < 11; ++k) frames.push_back(blurred(12.0));
    cv::Mat strong;
    scene.convertTo(strong, CV_8U, 2.0, -128.0);  // twice the contrast about the mean
    frames.push_back(strong);
    for (const cv::Mat& f : frames) NewImage(std::vector<uint8_t>(f.data, f.data + f.total()), kW, kH, VQ_GRAY);

    const int32_t plain = static_cast<int32_t>(Own()["FCmode"][0]) & ~0x800;
    struct Case {
        const char* what;
        int32_t mode, ratio;
        bool stopped;
    } cases[] = {
        {"no early stop", plain, 2, false},
        {"early stop", plain | 0x800, 2, true},
        {"a ratio past any peak", plain | 0x800, 0x40000000, false},
    };
    int32_t from = 0;
    for (const Case& c : cases) {
        Own()["FCmode"][0] = c.mode;
        Own()["FCfratio"] = c.ratio;
        ASSERT_EQ(Press(TOPO), 0) << c.what;
        int32_t topo = 0;
        for (int32_t i = 0; i < w.Data()["Datas"].GetSize(); ++i) {
            const CVQVar item = w.Data()["Datas"][i];
            if (item.GetID() > from && std::string(item["Type"].GetString().c_str()) == "Topo") topo = item.GetID();
        }
        ASSERT_NE(topo, 0) << c.what;
        from = topo;
        std::vector<float> heights = Floats(w.Data()["Datas"][topo]["Matrix"]["Axis"][0]["Values"]);
        ASSERT_FALSE(heights.empty()) << c.what;
        std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
        const float median = heights[heights.size() / 2];
        EXPECT_NEAR(median, c.stopped ? -2.5f : 5.5f, 1.0f) << c.what;
    }
}

// The topography's axes hold the cell centres: the first the mean of the
// first cell's outer axis values (the cells centred in the frame), then one
// cell pitch apart; its heights are a Z axis in um and it records where the
// stage stood and the scan's origin. It is a "Topo" document in its own
// colour, and its texture is marked and linked to it.
TEST_F(Omnifocus, TheTopographysAxesAreTheCellCentres) {
    const Stack stack;
    std::vector<int32_t> ids;
    for (int k = 0; k < 5; ++k) ids.push_back(NewImage(stack.Frame(k * 1.0), kW, kH));
    ASSERT_EQ(Press(TOPO), 0);
    int32_t video = 0;
    for (int32_t id = ids.back() + 1; id < ids.back() + 10 && video == 0; ++id)
        if (w.Data()["Datas"][id]["Tables"]["Acq"]["Focura"].Exists()) video = id;
    ASSERT_NE(video, 0);
    const int32_t topo = w.Data()["Depends"][w.Data()["Datas"][video].GetID()]["Topo"][0].Get(0);
    ASSERT_NE(topo, 0);
    const CVQVar t = w.Data()["Datas"][topo];
    const int b = (static_cast<int32_t>(Own()["FCmode"][0]) & 3) + 2;
    for (int axis : {1, 2}) {
        const int n = axis == 1 ? kW : kH, cells = (n - 2) / b, o = (n - cells * b) / 2;
        const std::vector<float> v = Floats(t["Matrix"]["Axis"][axis]["Values"]);
        ASSERT_EQ(v.size(), static_cast<size_t>(cells)) << axis;
        EXPECT_FLOAT_EQ(v[0], (0.5f * (o + b - 1) + 0.5f * o) * 0.5f) << axis;
        EXPECT_NEAR(v[static_cast<size_t>(cells - 1)] - v[0], (cells - 1) * 0.5 * (n - 1) * b / (n - 1), 1e-3) << axis;
    }
    EXPECT_STREQ(t["Matrix"]["Axis"][0]["Type"].GetString().c_str(), "Z");
    EXPECT_STREQ(t["Matrix"]["Axis"][0]["Unit"].GetString().c_str(), "\xB5m");
    EXPECT_STREQ(t["Title"].GetString().c_str(), "Topo");
    EXPECT_STREQ(t["Type"].GetString().c_str(), "Topo");
    EXPECT_EQ(static_cast<int32_t>(t["Color"]), 0xFAC832);
    EXPECT_EQ(Floats(t["Matrix"]["Axis"][0]["Values"]).size(), Floats(t["Matrix"]["Axis"][1]["Values"]).size() *
                                                                  Floats(t["Matrix"]["Axis"][2]["Values"]).size());
    // The texture is marked, and its link names the topography by its ID.
    const CVQVar mark = w.Data()["Datas"][video]["Tables"]["Acq"]["Focura"];
    EXPECT_STREQ(mark["Name"].GetString().c_str(), "Focura");
    EXPECT_STREQ(mark["Value"].GetString().c_str(), "On");
    EXPECT_EQ(w.Data()["Depends"][w.Data()["Datas"][video].GetID()]["Topo"][0].GetID(), topo);
    ASSERT_EQ(t["XYZ"].GetSize(), 3);
    // A stored stack's origin is where Z stands.
    EXPECT_EQ(t["XYZ"][2].Get(-1.0), w.Root().MoveMotor("Z", w.Ctx(), 0, nullptr, nullptr));
}

// A stop asked before the build, or an image of the area that is not
// 2-dimensional, ends the build of stored images with 0: the scan document
// made from the first image stays, nothing is marked and no topography is
// written.
TEST_F(Omnifocus, AStopOrAnImageThatIsNotTwoDimensionalEndsTheBuildWithZero) {
    const Stack stack;
    for (const bool stopped : {true, false}) {
        SCOPED_TRACE(stopped);
        std::vector<int32_t> ids;
        for (int k = 0; k < 6; ++k) ids.push_back(NewImage(stack.Frame(k * 1.0), kW, kH));
        // Without its Y axis the third image is a line of points.
        if (!stopped) w.Data()["Datas"][ids[2]]["Matrix"]["Axis"][2]["Values"].Remove(1);
        std::atomic<uint32_t> stop{stopped ? 1u : 0u};
        std::atomic<uint32_t>* const before = w.Ctx()->m_pStopWord;
        w.Ctx()->m_pStopWord = &stop;
        const int32_t result = Press(TOPO);
        w.Ctx()->m_pStopWord = before;
        EXPECT_EQ(result, 0);
        int32_t scan = 0;
        for (int32_t id = ids.back() + 1; id < ids.back() + 10; ++id) {
            const CVQVar data = w.Data()["Datas"][id];
            if (!data.Exists()) continue;
            if (scan == 0) scan = id;
            EXPECT_FALSE(data["Tables"]["Acq"]["Focura"].Exists()) << id;
            EXPECT_EQ(w.Data()["Depends"][data.GetID()]["Topo"].GetSize(), 0) << id;
        }
        ASSERT_NE(scan, 0) << "the scan document";
        if (stopped) {
            const std::vector<uint8_t> first = stack.Frame(0.0);
            EXPECT_EQ(std::memcmp(Image(scan).data, first.data(), first.size()), 0);
        }
        for (int32_t id : ids) w.Data()["Areas"]["Video"]["Datas"][id].Remove(1);
    }
}

// An image of the stack whose pixels are missing or fewer than its axes say
// fails the build, also when frames before it were taken; the stored images
// are left as they were.
TEST_F(Omnifocus, AnImageWithoutItsPixelsFailsTheBuild) {
    const Stack stack;
    for (int missing : {0, 3}) {
        std::vector<int32_t> ids;
        for (int k = 0; k < 6; ++k) ids.push_back(NewImage(stack.Frame(k * 1.0), kW, kH));
        const CVQVar values = w.Data()["Datas"][ids[static_cast<size_t>(missing)]]["Matrix"]["Axis"][0]["Values"];
        values.Remove(1);
        {
            BlockAccess shorter(values, VQT_NEW_BLOCK, VQ_RGB, kW * kH / 2);
        }
        EXPECT_EQ(Press(TOPO), E_FAIL) << missing;
        for (int32_t id : ids) w.Data()["Areas"]["Video"]["Datas"][id].Remove(1);
    }
}

// Axes whose lengths multiply past 2^32 (65536 x 65537 points, 65536 over)
// over a block of 65536 pixels: the image does not hold its pixels, so the
// build fails without reading past the block.
TEST_F(Omnifocus, AnImageWhoseAxesOverflowItsPixelCountFailsTheBuild) {
    constexpr int32_t width = 65536, height = 65537;
    for (int k = 0; k < 5; ++k) {
        int32_t data = 0;
        w.Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &data, 0, nullptr, nullptr, nullptr);
        const CVQVar axes = w.Data()["Datas"][data]["Matrix"]["Axis"];
        { BlockAccess pixels(axes[0]["Values"], VQT_NEW_BLOCK, VQ_RGB, width); }
        { BlockAccess x(axes[1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, width); }
        { BlockAccess y(axes[2]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, height); }
        w.Data()["Areas"]["Video"]["Datas"][data]["ID"] = data;
    }
    EXPECT_EQ(Press(TOPO), E_FAIL);
}

// The world's tree, but without room for an image's colour pixels after the
// first `allowed` such blocks; it answers everything else as the world does.
class NoRoomForPixels final : public IVQTree {
public:
    NoRoomForPixels(IVQTree* inner, int allowed) : inner_(inner), allowed_(allowed) {}
    int32_t TreeCall(const CVQVar* path, int32_t code, void* inOut, void* options, void* second) override {
        CVQVar own = *path;
        own.m_pTree = inner_;
        if (code == VQT_NEW_BLOCK && inOut && (*static_cast<int32_t*>(inOut) & VQ_KIND_MASK) == VQ_RGB &&
            PixelsPath(own) && allowed_-- <= 0) {
            if (options) *static_cast<void**>(options) = nullptr;
            ++refused;
            return 0;
        }
        if (code == VQT_COPY && inOut) {
            CVQVar source = *static_cast<const CVQVar*>(inOut);
            source.m_pTree = inner_;
            return inner_->TreeCall(&own, code, &source, options, second);
        }
        return inner_->TreeCall(&own, code, inOut, options, second);
    }
    int refused = 0;

private:
    static bool PixelsPath(const CVQVar& path) {
        const int32_t tail[] = {static_cast<int32_t>(GetHash("Matrix")), static_cast<int32_t>(GetHash("Axis")), 0,
                                static_cast<int32_t>(GetHash("Values"))};
        if (path.m_nCount < 4) return false;
        return std::equal(std::begin(tail), std::end(tail), path.m_aKeys + path.m_nCount - 4);
    }
    IVQTree* inner_;
    int allowed_;
};

// When the scan document has no room for the next frame's pixels, the build
// fails: it does not go on as if the frame were shown, nor finish with a
// document without its image.
TEST_F(Omnifocus, NoRoomForAFramesPixelsFailsTheBuild) {
    const Stack stack;
    for (int k = 0; k < 5; ++k) NewImage(stack.Frame(k == 2 ? 0.0 : 3.0), kW, kH);
    for (int allowed : {0, 1, 4}) {
        NoRoomForPixels tree(w.Data().m_pTree, allowed);
        CVQVar current = w.Data();
        current.m_pTree = &tree;
        CVQStatus ctx = *w.Ctx();
        ctx.m_pCurrVars = &current;
        const kestrola::acquisition_testing::CommandRecorder panel = treatment_testing::Panel(w);
        const auto found = treatment_testing::BoundTo(panel, TOPO);
        ASSERT_FALSE(found.empty());
        EXPECT_EQ(kestrola::acquisition_testing::Press(found.front(), &ctx), E_FAIL) << allowed;
        EXPECT_EQ(tree.refused, 1) << allowed;
    }
    // The area lock was given back each time: the next build runs to its end.
    EXPECT_EQ(Press(TOPO), 0);
}

}  // namespace

namespace {

// "Calculate deviation" reads the heights line by line as the map shows
// them: a "LookUp" table that shows stored line 0 on every line makes a map
// rising along y (1 per y unit) level. A map of fewer stored values than its
// lines need, or an image without a topography, leaves the text; the command
// answers 0 either way, the text being its only outcome.
TEST_F(Omnifocus, TheDeviationReadsTheHeightsAsTheMapShowsThem) {
    constexpr int nx = 12, ny = 8;
    const int32_t video =
        NewImage(std::vector<uint8_t>(static_cast<size_t>(nx) * ny * 3, 100), nx, ny);
    w.Data()["ActDataType"]["Video"] = video;
    Own()["FCinfo"] = "untouched";
    EXPECT_EQ(Press(INFORM), 0);  // no topography linked
    EXPECT_STREQ(Own()["FCinfo"].GetString().c_str(), "untouched");
    struct Case {
        const char* name;
        bool lookUp;
        int storedLines;
        const char* text;
        int maxRow = 0;  // "Temp"/"MaxRow": the last line acquired, lines past it hold 1000
        int32_t kind = VQ_FLOAT;  // the kind the heights are stored as
        int32_t yKind = VQ_FLOAT;  // the kind the y positions are stored as
    };
    for (const Case& c : {Case{"plain", false, ny, "d 0.0 m 0 a 0 45"},
                          Case{"every line shows line 0", true, ny, "d 0.0 m 0 a 0 0"},
                          Case{"short heights block", false, ny - 1, nullptr},
                          Case{"partly acquired", false, ny, "d 0.0 m 0 a 0 45", 3},
                          Case{"heights stored as bytes", false, ny, "d 0.0 m 0 a 0 45", 0, VQ_GRAY},
                          Case{"heights stored as doubles", false, ny, "d 0.0 m 0 a 0 45", 0, VQ_DOUBLE},
                          Case{"a colour block holds no heights", false, ny, nullptr, 0, VQ_RGB},
                          Case{"y positions stored as doubles", false, ny, nullptr, 0, VQ_FLOAT, VQ_DOUBLE}}) {
        SCOPED_TRACE(c.name);
        int32_t topo = 0;
        w.Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &topo, 0, nullptr, nullptr,
                               nullptr);
        const CVQVar axes = w.Data()["Datas"][topo]["Matrix"]["Axis"];
        {
            BlockAccess z(axes[0]["Values"], VQT_NEW_BLOCK, c.kind, nx * c.storedLines);
            for (int i = 0; i < nx * c.storedLines; ++i) {
                const float height = c.maxRow > 0 && i / nx > c.maxRow ? 1000.0f : static_cast<float>(i / nx);
                if (c.kind == VQ_FLOAT) z.floats()[i] = height;
                if (c.kind == VQ_DOUBLE) static_cast<double*>(z.data())[i] = height;
                if (c.kind == VQ_GRAY) static_cast<uint8_t*>(z.data())[i] = static_cast<uint8_t>(height);
                if (c.kind == VQ_RGB)
                    for (int k = 0; k < 3; ++k) static_cast<uint8_t*>(z.data())[3 * i + k] = static_cast<uint8_t>(height);
            }
        }
        if (c.maxRow > 0) w.Data()["Datas"][topo]["Temp"]["MaxRow"] = c.maxRow;
        BlockAccess x(axes[1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, nx);
        BlockAccess y(axes[2]["Values"], VQT_NEW_BLOCK, c.yKind, ny);
        for (int i = 0; i < nx; ++i) x.floats()[i] = static_cast<float>(i);
        for (int i = 0; i < ny; ++i) {
            if (c.yKind == VQ_FLOAT) y.floats()[i] = static_cast<float>(i);
            if (c.yKind == VQ_DOUBLE) static_cast<double*>(y.data())[i] = i;
        }
        if (c.lookUp) {
            BlockAccess table(axes[0]["LookUp"], VQT_NEW_BLOCK, VQ_INT, ny);
            for (int i = 0; i < ny; ++i) static_cast<int32_t*>(table.data())[i] = 1;
        }
        w.Data()["Depends"][w.Data()["Datas"][video].GetID()]["Topo"][0] = topo;
        Own()["FCinfo"] = "untouched";
        EXPECT_EQ(Press(INFORM), 0);
        EXPECT_STREQ(Own()["FCinfo"].GetString().c_str(), c.text ? c.text : "untouched");
    }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A damaged topography whose axes claim 65536 x 65537 points over a block of
// twelve heights: the command fails on the heights it has, without first
// asking memory for the 4.3e9 heights the axes promise.
TEST_F(Omnifocus, ADeviationOverAxesLongerThanTheHeightsAsksNoMemoryForThem) {
    const int32_t video = NewImage(std::vector<uint8_t>(4 * 3 * 3, 100), 4, 3);
    w.Data()["ActDataType"]["Video"] = video;
    int32_t topo = 0;
    w.Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &topo, 0, nullptr, nullptr, nullptr);
    const CVQVar axes = w.Data()["Datas"][topo]["Matrix"]["Axis"];
    {
        BlockAccess z(axes[0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, 12);
        for (int i = 0; i < 12; ++i) z.floats()[i] = static_cast<float>(i);
        BlockAccess x(axes[1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, 65536);
        BlockAccess y(axes[2]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, 65537);
        for (int i = 0; i < 65536; ++i) x.floats()[i] = static_cast<float>(i);
        for (int i = 0; i < 65537; ++i) y.floats()[i] = static_cast<float>(i);
    }
    w.Data()["Depends"][w.Data()["Datas"][video].GetID()]["Topo"][0] = topo;
    Own()["FCinfo"] = "untouched";
    int32_t result = -1;
    {
        const kestrola::testing::AddressSpaceLimit limit(256u << 20);
        if (!limit.ok()) GTEST_SKIP() << "the address space cannot be limited here";
        result = Press(INFORM);
    }
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(Own()["FCinfo"].GetString().c_str(), "untouched");
}
#endif

}  // namespace
