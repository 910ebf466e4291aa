// The navigator in the assembled program with the simulated video, the
// simulated stage and a scale service giving a 200 x 150 um camera field:
// the map taken and merged by stage position, the field cursor, the zoom
// zone, the stage and spectrometer drags and the spectrum navigator.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <future>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "app/data/tree_values.h"
#include "modules/acquisition/testing/point_detector_world.h"
#include "modules/acquisition/testing/widget_recorder.h"
#include "platform/os/win_constants.h"
#include "platform/ui/application.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/window.h"
#include "sdk/name_key.h"
#include "sdk/tests/quiet_drawer.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_drawer.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_widget_kinds.h"

namespace {

namespace ui = kestrola::ui;
using kestrola::acquisition_testing::BuildHook;
using kestrola::acquisition_testing::CommandRecorder;

constexpr double kFieldX = 200, kFieldY = 150;
constexpr uint32_t kDown = 0x201, kMove = 0x200, kUp = 0x202;

// A drawer over 640 x 480 pixels of an area: value = origin + (pixel - centre) x scale.
class AreaDrawer final : public CVQQuietDrawer {
public:
    AreaDrawer(const CVQVar& area, double scale, double originX) : m_dScale(scale), m_dOriginX(originX) {
        m_Area = area;
        m_rcPlot = {0, 0, 640, 480};
        m_nStyle = 1;
    }
    void Mouse(uint32_t msg, int32_t x, int32_t y) {
        m_nMouseMsg = msg;
        m_ptMouse = {x, y};
        m_fMouseX = PixelToValue(x, 0);
        m_fMouseY = PixelToValue(y, 1);
    }
    int32_t ValueToPixel(double value, int32_t axis) override {
        return static_cast<int32_t>(std::lround((value - (axis == 0 ? m_dOriginX : 0)) / m_dScale + (axis == 0 ? 320 : 240)));
    }
    double PixelToValue(int32_t pixel, int32_t axis) override {
        return (axis == 0 ? m_dOriginX : 0) + (pixel - (axis == 0 ? 320 : 240)) * m_dScale;
    }
    int32_t DrawShape(int32_t, int32_t, double, double, double, double) override {
        ++m_nShapes;
        return 0;
    }
    int32_t m_nShapes = 0;

private:
    double m_dScale, m_dOriginX;
};

class Navigator : public ::testing::Test {
protected:
    Navigator() : w("navigator") {
        using kestrola::acquisition_testing::LinkModules;
        const std::filesystem::path tree = w.folder / "tree/MODULES/ACQUISITION";
        LinkModules(std::filesystem::path(KESTROLA_STAGE_SIM_TREE) / "MODULES/ACQUISITION/BASIC", tree / "BASIC");
        LinkModules(std::filesystem::path(KESTROLA_STAGE_PEERS_TREE) / "MODULES/ACQUISITION/BASIC", tree / "BASIC");
        LinkModules(std::filesystem::path(KESTROLA_STAGE_DIR) / "MODULES/ACQUISITION/PLUGINS", tree / "PLUGINS");
        // The client that hears of each video frame.
        std::filesystem::copy_file(std::filesystem::path(KESTROLA_DEVICE_PEERS_TREE) /
                                       "MODULES/ACQUISITION/BASIC/VQVideoClient.so",
                                   tree / "BASIC/VQVideoClient.so");
        // The video module's simulated frames come from the stage's pictures.
        std::error_code ignored;
        std::filesystem::create_directory_symlink(std::filesystem::path(KESTROLA_STAGE_DIR) / "RamanImages",
                                                  w.folder / "tree/RamanImages", ignored);
        for (const char* axis : {"X", "Y", "XT", "YT"}) {
            const CVQVar entry = w.Config()["Hardware"]["Motors"][axis]["VQStageSim"];
            entry["Mode"] = 0;
            entry["Af"] = 0.001;  // nm steps of um positions
            w.Config()["Common"]["MotorPos"][axis]["VQStageSim"] = 0;
            w.Config()["Common"]["MotorState"][axis]["VQStageSim"] = 1;
        }
        w.Par()["Params"]["VQService"]["ScaleX"] = kFieldX;
        w.Par()["Params"]["VQService"]["ScaleY"] = kFieldY;
        w.Load("VQStageSim");
        w.Load("VQMover");
        w.Load("VQVideoClient");
        // The live video window the panel measures.
        ui::ensureApplication();
        ui::RegisterWindowClass(u"NavigatorTestVideo", ui::DefWindowProcW, -1, 0);
        host = ui::CreateWindowExW(0, u"NavigatorTestVideo", u"video", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, 0, 0);
        ui::ShowWindow(host, SW_SHOWNORMAL);
        ui::FlushWindowEvents();
        Video()["Temp"]["HWND"] = static_cast<int32_t>(host);
        Video()["Type"] = "Video";
        Own()["FieldMode"] = 0x21;
    }
    ~Navigator() override {
        if (ui::IsWindow(host)) ui::DestroyWindow(host);
        ui::FlushWindowEvents();
    }
    CVQVar Own() { return w.Par()["Params"][static_cast<int32_t>(GetHash("VQMover"))]; }
    CVQVar Locals() { return w.Data()["Locals"][static_cast<int32_t>(GetHash("VQMover"))]; }
    CVQVar Video() { return w.Data()["Areas"]["Video"]; }
    CVQVar Field() { return w.Data()["Areas"]["Field"]; }
    CVQVar Cursor() { return w.Data()["Cursors"]["Field"]["Values"][1]; }
    CVQVar Data(int32_t id) { return w.Data()["Datas"][id]; }
    static std::vector<float> Floats(const CVQVar& node) {
        BlockAccess block(node, VQT_GET_BLOCK);
        if (!block.isFloats()) return {};
        return {block.floats(), block.floats() + block.count()};
    }
    // One simulated frame of the video module, shown in the video area: the
    // watching client ends the request at its first frame; the request's own
    // stop word only ends a request that hangs.
    int32_t Frame() {
        w.Par()["Params"]["VQVideo"]["RunMode"] = 1;
        w.Par()["Params"]["VQVideoClient"]["StopAt"] = 1;
        CVQStatus ctx = *w.Ctx();
        std::atomic<uint32_t> stopWord{0};
        ctx.m_pStopWord = &stopWord;
        int32_t id = 0;
        CVQParList params("Mode", CVQPar(1), "VideoID", CVQPar::ByPointer(VQ_INT, &id), "Module",
                          CVQPar(static_cast<int32_t>(GetHash("VQVideoClient"))), "CallBack",
                          CVQPar(static_cast<int32_t>(GetHash("Video"))));
        std::promise<void> ended;
        std::future<void> done = ended.get_future();
        std::thread run([&] {
            w.Root().CallModule("VQVideo", "Run", &params, &ctx, 0);
            ended.set_value();
        });
        const bool stopped = done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        if (!stopped) stopWord = 1;
        run.join();
        EXPECT_TRUE(stopped) << "the request did not end at its first frame";
        EXPECT_GE(static_cast<int32_t>(Data(id)["Frame"]), 1);
        const int32_t vid = id;
        Video()["Datas"].Remove(1);
        Video()["Datas"][vid]["ID"] = vid;
        Video()["ActData"] = vid;
        w.Par()["Params"]["VQAcquisition"]["VideoID"] = vid;
        return vid;
    }
    // Any command of the field navigator, through the binding of its buttons.
    int32_t Oper(int32_t code) {
        const CommandRecorder panel = BuildHook(*w.world, w.Ctx(), "CameraArea", 0);
        const auto* add = panel.Find(VQW_KIND_IMAGE, "Add");
        if (!add) return -1;
        int32_t result = 0;
        std::thread([&] { result = add->method(add->object, code, 0, w.Ctx()); }).join();
        return result;
    }
    // The background and idle passes run on workers, whose moves wait for the motors.
    void Background() { std::thread([&] { VQCallHooks(&w.Root(), "Background", 0, 0, w.Ctx()); }).join(); }
    void Idle() { std::thread([&] { VQCallHooks(&w.Root(), "Idle", 0, 0, w.Ctx()); }).join(); }
    void MoveXY(double x, double y) {
        std::thread([&] { w.Root().MoveStage("X", x, w.Ctx(), 0, "Y", y, 0, 0); }).join();
    }
    void Drag(AreaDrawer& drawer, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        CVQVar data = drawer.m_Area;
        for (auto [msg, x, y] : {std::tuple{kDown, x0, y0}, {kMove, (x0 + x1) / 2, (y0 + y1) / 2}, {kMove, x1, y1}, {kUp, x1, y1}}) {
            drawer.Mouse(msg, x, y);
            drawer.m_nGoOn = 1;
            std::thread([&] {
                w.world->Root().Host().CallHooks("Mouse", static_cast<int32_t>(GetHash("RTDMouse")), 0, w.Ctx(),
                                          reinterpret_cast<intptr_t>(&data),
                                          reinterpret_cast<intptr_t>(static_cast<IVQDrawer*>(&drawer)), 0);
            }).join();
            EXPECT_EQ(drawer.m_nGoOn, 0u) << "the shift tool would pan too, message " << msg;
        }
    }
    std::pair<double, double> CursorX() { return {Cursor()["X"][0].Get(0.0), Cursor()["X"][1].Get(0.0)}; }

    // A live frame `vid` taken and made a map `map`, the stage moved by
    // +100 um and the frame merged into the map once (the first merge makes
    // the live insert).
    void FirstMerge(int32_t& vid, int32_t& map) {
        vid = Frame();
        ASSERT_EQ(Oper(0), 0);
        map = Field()["Datas"][0]["ID"];
        Background();
        MoveXY(100, 0);
        Background();
        w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), 1, 0, nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(Oper(5), 0);
        Background();
    }
    void MergeOfAMarkedMap(int32_t maxRow);

    kestrola::acquisition_testing::PointDetectorWorld w;
    HWND host = 0;
};

// The sequencer's one video image (its "Video" Mode 1, which "Update
// NavMap" takes) lies over the field "VideoX" x "VideoY" it is given, not
// over the camera's own field, and is the video area's active data.
TEST_F(Navigator, TheSequencersVideoImageSpansTheFieldItIsGiven) {
    w.Par()["Params"]["VQVideo"]["RunMode"] = 1;
    const CVQVar acq = w.Par()["Params"]["VQAcquisition"];
    acq["VideoX"] = 600.0;
    acq["VideoY"] = 90.0;
    CVQParList take("Mode", CVQPar(1));
    std::thread([&] { w.Root().CallModule("VQAcquisition", "Video", &take, w.Ctx(), 0); }).join();
    const int32_t id = acq["VideoID"];
    ASSERT_NE(id, 0);
    EXPECT_EQ(Video()["Datas"][static_cast<int32_t>(Video()["ActData"])]["ID"].Get(-1), id);
    const std::vector<float> xs = Floats(Data(id)["Matrix"]["Axis"][1]["Values"]);
    const std::vector<float> ys = Floats(Data(id)["Matrix"]["Axis"][2]["Values"]);
    ASSERT_GT(xs.size(), 1u);
    ASSERT_GT(ys.size(), 1u);
    EXPECT_NEAR(std::fabs(xs.back() - xs.front()), 600.0, 1e-3);
    EXPECT_NEAR(std::fabs(ys.back() - ys.front()), 90.0, 1e-3);
    EXPECT_NEAR(xs.front() + xs.back(), 0.0, 1e-3) << "around the camera's centre";
}

TEST_F(Navigator, TheMapGrowsByStagePositionAndTheCursorFollows) {
    const int32_t vid = Frame();
    const std::vector<float> frameX = Floats(Data(vid)["Matrix"]["Axis"][1]["Values"]);
    ASSERT_EQ(frameX.size(), 640u);
    EXPECT_NEAR(std::fabs(frameX.back() - frameX.front()), kFieldX, 1);
    // "Add" at stage (0, 0): the map is a copy of the frame.
    ASSERT_EQ(Oper(0), 0);
    const int32_t map = Field()["Datas"][0]["ID"];
    ASSERT_NE(map, 0);
    ASSERT_NE(map, vid);
    EXPECT_EQ(Floats(Data(map)["Matrix"]["Axis"][1]["Values"]), frameX);
    Background();
    auto [x0, x1] = CursorX();
    EXPECT_NEAR(x0, -100, 1e-6);
    EXPECT_NEAR(x1, 100, 1e-6);
    // The stage moves by +100 um: the cursor follows.
    MoveXY(100, 0);
    Background();
    std::tie(x0, x1) = CursorX();
    EXPECT_NEAR(x0, 0, 1e-3);
    EXPECT_NEAR(x1, 200, 1e-3);
    // With live video on, an insert merges the frame: the map widens, its pixel count stays.
    w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), 1, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(Oper(5), 0);
    Background();
    const int32_t sameMap = Field()["Datas"][0]["ID"];
    EXPECT_EQ(sameMap, map);
    const std::vector<float> mapX = Floats(Data(map)["Matrix"]["Axis"][1]["Values"]);
    ASSERT_EQ(mapX.size(), 640u);
    EXPECT_NEAR(std::min(mapX.front(), mapX.back()), -100, 1e-3);
    EXPECT_NEAR(std::max(mapX.front(), mapX.back()), 200, 1e-3);
    BlockAccess pixels(Data(map)["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
    EXPECT_EQ(pixels.count(), 640 * 480);
    // The live insert spans the cursor.
    const int32_t insert = Field()["Datas"][1]["ID"];
    ASSERT_NE(insert, 0);
    const std::vector<float> insertX = Floats(Data(insert)["Matrix"]["Axis"][1]["Values"]);
    EXPECT_NEAR(std::min(insertX.front(), insertX.back()), 0, 1e-3);
    EXPECT_NEAR(std::max(insertX.front(), insertX.back()), 200, 1e-3);
}

// Once the map has been merged, a map pixel keeps its value however large it
// is; only a value below 2 reads as an empty pixel.
// The second merge of a map whose column holds 3e9, 1.5 and 7: the first
// and last kept, the one below 2 empty; the merge result carries the map's
// "Temp"/"MaxRow" (0: none).
void Navigator::MergeOfAMarkedMap(int32_t maxRow) {
    int32_t vid = 0, map = 0;
    FirstMerge(vid, map);
    if (HasFatalFailure()) return;
    // The map covers x -100 to 200, the frame 0 to 200.
    const std::vector<float> mapX = Floats(Data(map)["Matrix"]["Axis"][1]["Values"]);
    ASSERT_EQ(mapX.size(), 640u);
    const size_t left = mapX.front() < mapX.back() ? 0 : 639;  // x = -100, outside the frame
    const size_t pixel = 240 * 640 + left;
    const float values[] = {3e9f, 1.5f, 7.0f};
    // The map and the frame as float images (taken from treated images): the
    // red levels as reals, the map with the three values above in one column.
    auto asFloats = [&](int32_t id, bool marked) {
        const CVQVar image = Data(id)["Matrix"]["Axis"][0]["Values"];
        std::vector<float> levels;
        {
            BlockAccess colour(image, VQT_GET_BLOCK);
            ASSERT_EQ(colour.kind(), VQ_RGB);
            const auto* bytes = static_cast<const uint8_t*>(colour.data());
            for (int32_t i = 0; i < colour.count(); ++i) levels.push_back(bytes[3 * static_cast<size_t>(i)]);
        }
        ASSERT_GT(levels.size(), pixel + 2 * 640);
        if (marked)
            for (size_t k = 0; k < 3; ++k) levels[pixel + 640 * k] = values[k];
        float* block = nullptr;
        const auto count = static_cast<int32_t>(levels.size());
        ASSERT_EQ(image.Call(VQ_FLOAT, &block, count, VQT_NEW_BLOCK), count);
        std::copy(levels.begin(), levels.end(), block);
        image.Release(block, VQT_NEW_BLOCK);
    };
    asFloats(map, true);
    asFloats(vid, false);
    if (maxRow) Data(map)["Temp"]["MaxRow"] = maxRow;
    ASSERT_EQ(Oper(5), 0);
    Background();
    const std::vector<float> merged = Floats(Data(map)["Matrix"]["Axis"][0]["Values"]);
    ASSERT_GT(merged.size(), pixel + 2 * 640);
    EXPECT_EQ(merged[pixel], 3e9f);
    EXPECT_EQ(merged[pixel + 640], 1.0f) << "below 2: empty";
    EXPECT_EQ(merged[pixel + 1280], 7.0f);
}

// A live frame whose axes claim far more pixels than its image holds (a
// damaged frame): the merge reads only the rows the image has.
TEST_F(Navigator, AMergeOfAFrameWithAxesBeyondItsImageReadsOnlyItsRows) {
    int32_t vid = 0, map = 0;
    FirstMerge(vid, map);
    if (HasFatalFailure()) return;
    const int32_t insert = Field()["Datas"][1]["ID"].Get(-1);
    ASSERT_TRUE(Data(insert).Exists());
    constexpr int32_t kClaimed = 50000;  // 50000 x 50000 pixels, past 2^31
    for (int32_t axis : {1, 2}) {
        const CVQVar values = Data(insert)["Matrix"]["Axis"][axis]["Values"];
        float* block = nullptr;
        ASSERT_EQ(values.Call(VQ_FLOAT, &block, kClaimed, VQT_NEW_BLOCK), kClaimed);
        for (int32_t i = 0; i < kClaimed; ++i) block[i] = static_cast<float>(i);
        values.Release(block, VQT_NEW_BLOCK);
    }
    ASSERT_EQ(Oper(5), 0);
    Background();
    const std::vector<float> mapX = Floats(Data(map)["Matrix"]["Axis"][1]["Values"]);
    EXPECT_EQ(mapX.size(), 640u);
    EXPECT_EQ(Field()["Datas"][0]["ID"].Get(-1), map);
}

// A frame merged wholly inside the map leaves the map's axes; where they
// overlap the frame weighs 1 at its centre and 0.05 x 0.05 at its corners,
// and the map alone is kept beside it.
TEST_F(Navigator, AMergedFrameWeighsOneAtItsCentreAndLittleAtItsCorners) {
    int32_t vid = 0, map = 0;
    FirstMerge(vid, map);
    if (HasFatalFailure()) return;
    const std::vector<float> beforeX = Floats(Data(map)["Matrix"]["Axis"][1]["Values"]);
    const std::vector<float> beforeY = Floats(Data(map)["Matrix"]["Axis"][2]["Values"]);
    auto fill = [&](int32_t id, float value) {
        const CVQVar image = Data(id)["Matrix"]["Axis"][0]["Values"];
        const int32_t count = 640 * 480;
        float* block = nullptr;
        ASSERT_EQ(image.Call(VQ_FLOAT, &block, count, VQT_NEW_BLOCK), count);
        std::fill_n(block, count, value);
        image.Release(block, VQT_NEW_BLOCK);
    };
    fill(map, 10.0f);
    fill(vid, 100.0f);
    ASSERT_EQ(Oper(5), 0);
    Background();
    const std::vector<float> x = Floats(Data(map)["Matrix"]["Axis"][1]["Values"]);
    const std::vector<float> y = Floats(Data(map)["Matrix"]["Axis"][2]["Values"]);
    EXPECT_EQ(x, beforeX) << "the frame lies inside the map";
    EXPECT_EQ(y, beforeY);
    ASSERT_EQ(x.size(), 640u);
    ASSERT_EQ(y.size(), 480u);
    const std::vector<float> merged = Floats(Data(map)["Matrix"]["Axis"][0]["Values"]);
    ASSERT_EQ(merged.size(), 640u * 480u);
    // The frame lies over x 0 to 200 and the map's whole height.
    auto nearest = [](const std::vector<float>& axis, double value) {
        size_t best = 0;
        for (size_t i = 1; i < axis.size(); ++i)
            if (std::fabs(axis[i] - value) < std::fabs(axis[best] - value)) best = i;
        return best;
    };
    size_t edge = 0;  // the first column inside the frame
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i] >= 0 && (x[edge] < 0 || x[i] < x[edge])) edge = i;
    const size_t centre = nearest(x, 100), middle = nearest(y, 0), top = nearest(y, y.front());
    auto at = [&](size_t column, size_t row) { return merged[row * 640 + column]; };
    EXPECT_NEAR(at(centre, middle), 100.0, 2.0) << "weight 1 at the frame's centre";
    EXPECT_NEAR(at(edge, top), 0.0025 * 100 + 0.9975 * 10, 1e-3) << "0.05 x 0.05 at a corner";
    EXPECT_FLOAT_EQ(at(nearest(x, -50), middle), 10.0f) << "the map alone";
}

TEST_F(Navigator, AMergeKeepsMapValuesBeyondTheIntegerRange) {
    MergeOfAMarkedMap(0);
}

// A row limit past every row limits nothing.
TEST_F(Navigator, AMergeOfAMapWithTheLargestRowLimitWalksEveryRow) {
    MergeOfAMarkedMap(INT32_MAX);
}

// After a move the live frame is merged once the stage has rested for
// "FieldInsert" seconds; a rest longer than the tick count can hold waits
// at least as long as it can, and a negative one not at all.
TEST_F(Navigator, TheMergeWaitsTheRestAskedForAfterAMove) {
    Frame();
    ASSERT_EQ(Oper(0), 0);
    const int32_t map = Field()["Datas"][0]["ID"];
    Background();
    w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), 1, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(Oper(5), 0);
    Background();  // the first merge: from now on the timer merges
    auto highestX = [&] {
        const std::vector<float> x = Floats(Data(map)["Matrix"]["Axis"][1]["Values"]);
        return x.empty() ? 0.0 : static_cast<double>(std::max(x.front(), x.back()));
    };
    EXPECT_NEAR(highestX(), 100, 1e-3);
    const struct {
        double rest;  // s
        double stageX;
        double highest;  // the map's x end a minute after the move
    } cases[] = {{2, 300, 400}, {1e20, 600, 400}, {-5, 900, 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rest);
        Own()["FieldInsert"] = c.rest;
        MoveXY(c.stageX, 0);
        Background();
        w.clock.advance(std::chrono::seconds(60));
        Background();
        EXPECT_NEAR(highestX(), c.highest, 1e-3);
    }
}

// Before the first merge asked for, the live insert follows the stage but
// no rest after a move merges the frame: the timer starts with that merge.
TEST_F(Navigator, BeforeTheFirstMergeNoRestMergesTheLiveFrame) {
    Frame();
    ASSERT_EQ(Oper(0), 0);
    const int32_t map = Field()["Datas"][0]["ID"];
    Background();
    w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), 1, 0, nullptr, nullptr, nullptr, nullptr);
    Own()["FieldInsert"] = 1;
    const std::vector<float> before = Floats(Data(map)["Matrix"]["Axis"][1]["Values"]);
    ASSERT_FALSE(before.empty());
    for (double x : {300.0, 600.0}) {
        MoveXY(x, 0);
        Background();
        w.clock.advance(std::chrono::seconds(600));
        Background();
        Background();
    }
    EXPECT_TRUE(Data(Field()["Datas"][1]["ID"].Get(-1)).Exists()) << "the live insert runs";
    EXPECT_EQ(Floats(Data(map)["Matrix"]["Axis"][1]["Values"]), before) << "nothing merged";
    ASSERT_EQ(Oper(5), 0);
    Background();
    EXPECT_NE(Floats(Data(map)["Matrix"]["Axis"][1]["Values"]), before) << "the merge asked for";
}

TEST_F(Navigator, TheZoomIsClampedAndTheZoneFollowsIt) {
    Frame();
    ASSERT_EQ(Oper(0), 0);
    struct Case {
        double zoom, factor;
    };
    for (const Case& c : {Case{0.5, 1.0}, Case{1.0, 1.0}, Case{50, 1 + 361.0 / 12}, Case{20, 1 + 361.0 / 12}}) {
        Own()["FieldZoom"] = c.zoom;
        Background();
        const CVQVar zone = Locals()["Zone"];
        EXPECT_NEAR(zone[2].Get(0.0) - zone[0].Get(0.0), kFieldX * c.factor, 0.5) << c.zoom;
        EXPECT_NEAR(zone[3].Get(0.0) - zone[1].Get(0.0), kFieldY * c.factor, 0.5) << c.zoom;
    }
    EXPECT_NEAR(Locals()["Range"].Get(0.0), kFieldX / kFieldY, 0.01);
}

// A cursor beyond the zone widens it on every side by the distance it is out
// plus the cursor's half size with its margin, so that it stays in view; a
// self-scaling field (mode bit 0x04) keeps the zone but not its limits.
TEST_F(Navigator, TheLayoutWidensTheZoneToKeepTheCursorInView) {
    Frame();
    ASSERT_EQ(Oper(0), 0);
    Own()["FieldMode"] = 0x21;  // the cursor kept in view
    Background();
    const CVQVar limits = Field()["Limits"];
    EXPECT_NEAR(limits[1][1].Get(0.0) - limits[1][0].Get(0.0), kFieldX, 0.5) << "cursor on the map";
    // The cursor's centre 110 beyond the map's right edge (x 100).
    MoveXY(210, 0);
    Background();
    const double a = kFieldX / 2 * 1.1, b = kFieldY / 2 * 1.1, over = 110;
    const double want[4] = {-kFieldX / 2 - a - over, -kFieldY / 2 - b - over, kFieldX / 2 + a + over,
                            kFieldY / 2 + b + over};
    EXPECT_NEAR(limits[1][0].Get(0.0), want[0], 0.5);
    EXPECT_NEAR(limits[2][0].Get(0.0), want[1], 0.5);
    EXPECT_NEAR(limits[1][1].Get(0.0), want[2], 0.5);
    EXPECT_NEAR(limits[2][1].Get(0.0), want[3], 0.5);
    for (int32_t i = 0; i < 4; ++i) EXPECT_NEAR(Locals()["Limits"][i].Get(0.0), want[i], 0.5) << i;
    EXPECT_EQ(static_cast<int32_t>(Field()["Axis"]["Mode"]) & 6, 6);
    EXPECT_NEAR(Locals()["Zone"][2].Get(0.0), kFieldX / 2, 0.5) << "the zone itself is the map's";
    Own()["FieldMode"] = 0x25;
    Background();
    EXPECT_EQ(static_cast<int32_t>(Field()["Axis"]["Mode"]) & 6, 0);
    EXPECT_NEAR(limits[1][1].Get(0.0), want[2], 0.5) << "limits left as laid out";
}

TEST_F(Navigator, DragsMoveTheStageOrTheSpectrometerAlone) {
    Frame();
    const double xt = w.Position("XT"), yt = w.Position("YT"), spectro = w.Position("Spectro");
    // A shift-tool drag of (+50, -20) pixels in the live video, 0.3125 um per pixel.
    AreaDrawer video(Video(), kFieldX / 640, 0);
    Drag(video, 320, 240, 370, 220);
    EXPECT_EQ(w.Position("XT"), xt);  // the stage moves on the idle pass
    Idle();
    EXPECT_NEAR(w.Position("XT"), xt - 50 * kFieldX / 640, 2e-3);
    EXPECT_NEAR(w.Position("YT"), yt + 20 * kFieldX / 640, 2e-3);
    EXPECT_EQ(w.Position("Spectro"), spectro);
    Idle();  // the same targets again: no second move
    // A drag in a spectrum area (0.1 nm per pixel) moves only the spectrometer.
    const CVQVar spectrumArea = w.Data()["Areas"]["Spectrum"];
    spectrumArea["Type"] = "Spectrum";
    AreaDrawer spectrum(spectrumArea, 0.1, spectro);
    const double stageX = w.Position("XT"), stageY = w.Position("YT");
    Drag(spectrum, 320, 240, 370, 240);
    EXPECT_NEAR(w.Position("Spectro"), spectro - 5, 2e-3);
    Idle();  // the final approach ends where the drag left it
    EXPECT_NEAR(w.Position("Spectro"), spectro - 5, 2e-3);
    EXPECT_EQ(w.Position("XT"), stageX);
    EXPECT_EQ(w.Position("YT"), stageY);
}

// The module answers no service: every later call of its entry, its own key
// included, is refused and leaves its hooks as the first call made them.
// A click without a move in the live video asks the stage to stay where it
// stood; the idle pass sends that once.
TEST_F(Navigator, TheEntryAnswersNothingAfterItsStartAndAClickKeepsTheStage) {
    for (const char* command : {"VQMover", "PreClose", "Close", "Run"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(w.Call("VQMover", command, nullptr), E_NOTIMPL);
    }
    MoveXY(30, -12);
    const double xt = w.Position("XT"), yt = w.Position("YT");
    AreaDrawer video(Video(), kFieldX / 640, 0);
    Drag(video, 320, 240, 320, 240);
    EXPECT_DOUBLE_EQ(Locals()["Temp"]["X"].Get(0.0), xt);
    EXPECT_DOUBLE_EQ(Locals()["Temp"]["Y"].Get(0.0), yt);
    Idle();
    EXPECT_NEAR(w.Position("XT"), xt, 2e-3);
    EXPECT_NEAR(w.Position("YT"), yt, 2e-3);
}

// Only moves and the left button drag; any other mouse message (a right
// click, a double click, the wheel) is the shift tool's own: the hook draws
// nothing and leaves it to go on, in a video area as in a spectrum area.
TEST_F(Navigator, MouseMessagesOtherThanTheLeftButtonsAreLeftToTheShiftTool) {
    const CVQVar spectrumArea = w.Data()["Areas"]["Spectrum"];
    spectrumArea["Type"] = "Spectrum";
    AreaDrawer spectrum(spectrumArea, 0.1, w.Position("Spectro"));
    AreaDrawer video(Video(), kFieldX / 640, 0);
    for (AreaDrawer* drawer : {&video, &spectrum}) {
        for (uint32_t msg : {0x203u, 0x204u, 0x205u, 0x20Au}) {
            SCOPED_TRACE(msg);
            CVQVar data = drawer->m_Area;
            drawer->Mouse(msg, 300, 200);
            drawer->m_nGoOn = 1;
            drawer->m_nShapes = 0;
            std::thread([&] {
                w.world->Root().Host().CallHooks("Mouse", static_cast<int32_t>(GetHash("RTDMouse")), 0, w.Ctx(),
                                                 reinterpret_cast<intptr_t>(&data),
                                                 reinterpret_cast<intptr_t>(static_cast<IVQDrawer*>(drawer)), 0);
            }).join();
            EXPECT_EQ(drawer->m_nGoOn, 1u);
            EXPECT_EQ(drawer->m_nShapes, 0);
        }
    }
    // A left-button message still reaches its drag and stops the shift tool.
    Drag(video, 300, 200, 300, 200);
    EXPECT_GT(video.m_nShapes, 0);
}

// The final approach after a spectrometer drag comes from one raw step
// below the position; at the lowest raw position there is no step below,
// and the spectrometer is left where it stands.
TEST_F(Navigator, TheFinalApproachAtTheLowestRawPositionStaysInRange) {
    const CVQVar spectrumArea = w.Data()["Areas"]["Spectrum"];
    spectrumArea["Type"] = "Spectrum";
    const double spectro = w.Position("Spectro");
    AreaDrawer spectrum(spectrumArea, 0.1, spectro);
    Drag(spectrum, 320, 240, 370, 240);
    const CVQVar raw = w.Config()["Common"]["MotorPos"]["Spectro"]["VQSim"];
    raw = std::numeric_limits<int32_t>::min();
    Idle();
    EXPECT_EQ(static_cast<int32_t>(raw), std::numeric_limits<int32_t>::min());
}

// The motor service of the program with a note of every move asked of it.
class MoveRecorder final : public IVQMotorService {
public:
    struct Move {
        std::string motor;
        double target;
        uint32_t flags;
    };
    explicit MoveRecorder(IVQMotorService* real) : m_pReal(real) {}
    double MoveMotor(const char* motor, CVQStatus* ctx, uint32_t flags, int32_t* state,
                     double* value) override {
        return m_pReal->MoveMotor(motor, ctx, flags, state, value);
    }
    int32_t MoveStage(const char* motor1, double target1, CVQStatus* ctx, uint32_t flags,
                      const char* motor2, double target2, double extra1, double extra2) override {
        {
            std::lock_guard guard(m_Lock);
            m_Moves.push_back({motor1 ? motor1 : "", target1, flags});
        }
        return m_pReal->MoveStage(motor1, target1, ctx, flags, motor2, target2, extra1, extra2);
    }
    int32_t JobCount() const override { return m_pReal->JobCount(); }
    // The moves asked since the last call.
    std::vector<Move> Take() {
        std::lock_guard guard(m_Lock);
        return std::exchange(m_Moves, {});
    }

private:
    IVQMotorService* m_pReal;
    std::mutex m_Lock;
    std::vector<Move> m_Moves;
};

// A spectrometer drag stops the spectrometer at the press and moves it with
// the mouse; the next idle pass, once no acquisition holds state bit 0x02,
// approaches the raw position it reached from one step below, once. A drag
// that ends where it began, or a raw position of 0, makes no approach.
TEST_F(Navigator, TheSpectrometersFinalApproachComesOnceFromOneStepBelow) {
    CVQRoot& root = w.world->Root();
    const VQServices real = root.Services();
    MoveRecorder recorder(real.pMotors);
    VQServices recording = real;
    recording.pMotors = &recorder;
    root.SetServices(recording);
    const CVQVar spectrumArea = w.Data()["Areas"]["Spectrum"];
    spectrumArea["Type"] = "Spectrum";
    const CVQVar raw = w.Config()["Common"]["MotorPos"]["Spectro"]["VQSim"];
    const auto spectroMoves = [&] {
        std::vector<std::pair<double, uint32_t>> moves;
        for (const auto& m : recorder.Take())
            if (m.motor == "Spectro") moves.emplace_back(m.target, m.flags);
        return moves;
    };
    using Moves = std::vector<std::pair<double, uint32_t>>;

    AreaDrawer still(spectrumArea, 0.1, w.Position("Spectro"));
    Drag(still, 320, 240, 320, 240);
    EXPECT_EQ(spectroMoves(), (Moves{{0.0, 0x800000u}})) << "only the stop at the press";
    EXPECT_EQ(spectrumArea["Temp"]["Scale"].Get(0) & 1, 0) << "the release frees the scale";
    Idle();
    EXPECT_EQ(spectroMoves(), Moves{}) << "a drag that ends where it began makes no approach";

    const double start = w.Position("Spectro");
    AreaDrawer spectrum(spectrumArea, 0.1, start);
    Drag(spectrum, 320, 240, 370, 240);
    const Moves dragged = spectroMoves();
    ASSERT_EQ(dragged.size(), 3u);
    EXPECT_EQ(dragged[0], (std::pair{0.0, 0x800000u}));
    EXPECT_NEAR(dragged[1].first, start - 2.5, 1e-6);
    EXPECT_EQ(dragged[1].second, 0x1010000u);
    EXPECT_NEAR(dragged[2].first, start - 5, 1e-6);
    // While state bit 0x02 is set the approach waits for a later pass.
    root.RootCall(VQR_STATE_FLAGS, w.Ctx(), 2, 0, nullptr, nullptr, nullptr, nullptr);
    Idle();
    EXPECT_EQ(spectroMoves(), Moves{});
    root.RootCall(VQR_STATE_FLAGS, w.Ctx(), 0, 2, nullptr, nullptr, nullptr, nullptr);
    const int32_t u = raw;
    Idle();
    EXPECT_EQ(spectroMoves(), (Moves{{u - 1.0, 1u}, {static_cast<double>(u), 1u}}));
    Idle();
    EXPECT_EQ(spectroMoves(), Moves{}) << "one approach per drag";

    Drag(spectrum, 320, 240, 300, 240);
    spectroMoves();
    raw = 0;
    Idle();
    EXPECT_EQ(spectroMoves(), Moves{}) << "no approach from below the raw position 0";
    root.SetServices(real);
}

// A stage drag stops the stage at the press and only writes its targets;
// the idle pass sends them once, as one move of both axes, and sends
// nothing again until the targets change.
TEST_F(Navigator, TheStageDragStopsAtThePressAndTheIdlePassSendsEachTargetOnce) {
    Frame();
    CVQRoot& root = w.world->Root();
    const VQServices real = root.Services();
    MoveRecorder recorder(real.pMotors);
    VQServices recording = real;
    recording.pMotors = &recorder;
    root.SetServices(recording);
    const auto moves = [&] {
        std::vector<std::tuple<std::string, double, uint32_t>> out;
        for (const auto& m : recorder.Take()) out.emplace_back(m.motor, m.target, m.flags);
        return out;
    };
    using Moves = std::vector<std::tuple<std::string, double, uint32_t>>;
    const double xt = w.Position("XT");
    AreaDrawer video(Video(), kFieldX / 640, 0);
    Drag(video, 320, 240, 370, 220);
    EXPECT_EQ(moves(), (Moves{{"XT", 0.0, 0x800000u}})) << "only the stop at the press";
    const double x = Locals()["Temp"]["X"].Get(0.0);
    EXPECT_NEAR(x, xt - 50 * kFieldX / 640, 2e-3);
    EXPECT_EQ(Video()["Temp"]["Scale"].Get(0) & 1, 0);
    Idle();
    EXPECT_EQ(moves(), (Moves{{"XT", x, 0x1000000u}}));
    Idle();
    EXPECT_EQ(moves(), Moves{}) << "the same targets are not sent again";
    Locals()["Temp"]["Y"] = Locals()["Temp"]["Y"].Get(0.0) + 1;
    Idle();
    EXPECT_EQ(moves().size(), 1u) << "a changed target is sent";
    root.SetServices(real);
}

TEST_F(Navigator, TheSpectrumNavigatorsCursorFollowsTheSpectrometer) {
    Own()["SpectroMode"] = 1;
    const CVQVar cursor = w.Data()["Cursors"]["SpectrumField"]["Values"][3][0x6B65E2E7u];
    Background();
    const double lo = cursor[0].Get(0.0), hi = cursor[1].Get(0.0);
    EXPECT_NEAR((lo + hi) / 2, w.Position("Spectro"), 0.5);
    std::thread([&] { w.Root().MoveStage("Spectro", w.Position("Spectro") + 20, w.Ctx(), 0, nullptr, 0, 0, 0); }).join();
    Background();
    EXPECT_NEAR(cursor[0].Get(0.0) - lo, 20, 0.5);
    EXPECT_NEAR(cursor[1].Get(0.0) - hi, 20, 0.5);
    // The user drags the cursor by -10 nm: the spectrometer follows it.
    const double before = w.Position("Spectro");
    cursor[0] = cursor[0].Get(0.0) - 10;
    cursor[1] = cursor[1].Get(0.0) - 10;
    Background();
    EXPECT_NEAR(w.Position("Spectro"), before - 10, 0.5);
}

// The spectrum field keeps the cursor in view: a cursor inside the
// reference spectrum's x range lets the field scale itself, one reaching
// outside widens the field's x limits to both; a reference without a
// spectral axis leaves the field as it is until it has one.
TEST_F(Navigator, TheSpectrumFieldWidensItsRangeToKeepTheCursorInView) {
    Own()["SpectroMode"] = 1;
    const CVQVar cursor = w.Data()["Cursors"]["SpectrumField"]["Values"][3][0x6B65E2E7u];
    const CVQVar field = w.Data()["Areas"]["SpectrumField"];
    Background();
    const double lo = std::min(cursor[0].Get(0.0), cursor[1].Get(0.0));
    const double hi = std::max(cursor[0].Get(0.0), cursor[1].Get(0.0));
    ASSERT_LE(lo, hi);
    const auto reference = [&] {
        int32_t id = 0;
        w.Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &id, 0, nullptr, nullptr, nullptr);
        Data(id)["Title"] = "survey";
        field["Datas"].Remove(1);
        field["Datas"][id]["ID"] = id;
        return id;
    };
    const auto giveAxis = [&](int32_t id, double first, double last) {
        CVQVar values = Data(id)["Matrix"]["Axis"][1]["Values"];
        void* block = nullptr;
        ASSERT_EQ(values.Call(VQ_FLOAT, &block, 2, VQT_NEW_BLOCK), 2);
        static_cast<float*>(block)[0] = static_cast<float>(first);
        static_cast<float*>(block)[1] = static_cast<float>(last);
        values.Release(block, VQT_NEW_BLOCK);
    };
    const auto limits = [&] {
        return std::pair{field["Limits"][1][0].Get(0.0), field["Limits"][1][1].Get(0.0)};
    };
    field["Limits"][1][0] = 1.0, field["Limits"][1][1] = 2.0;

    // No spectral axis: no range to compare with, the field stays.
    const int32_t bare = reference();
    ASSERT_GT(bare, 0);
    field["Axis"]["Mode"] = 1;
    Background();
    EXPECT_EQ(limits(), (std::pair{1.0, 2.0}));
    EXPECT_EQ(static_cast<int32_t>(field["Axis"]["Mode"]), 1);
    // The axis comes: the range is asked again, and the cursor reaches past its start.
    giveAxis(bare, lo + 1, hi + 100);
    Background();
    EXPECT_NEAR(limits().first, lo, 0.01);
    EXPECT_NEAR(limits().second, hi + 100, 0.01);
    EXPECT_EQ(static_cast<int32_t>(field["Axis"]["Mode"]) & 6, 6);
    // A reference covering the cursor: the field scales itself again.
    giveAxis(reference(), lo - 100, hi + 100);
    Background();
    EXPECT_EQ(static_cast<int32_t>(field["Axis"]["Mode"]), 1);
}

TEST_F(Navigator, WithoutADisplayUnitTheSpectrumCursorIsLeftAsItIs) {
    Own()["SpectroMode"] = 1;
    const CVQVar cursor = w.Data()["Cursors"]["SpectrumField"]["Values"][3][0x6B65E2E7u];
    const CVQVar index = w.Data()["Info"]["IndexUnit"];
    const int32_t shown = index.Get(0);
    Background();
    const double spectro = w.Position("Spectro");
    const double lo = cursor[0].Get(0.0) - 10, hi = cursor[1].Get(0.0) - 10;
    const struct {
        const char* what;
        int32_t index;
    } cases[] = {{"an index past the unit names", 999}, {"no index", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        index = c.index;
        cursor[0] = lo;
        cursor[1] = hi;
        Background();
        EXPECT_EQ(cursor[0].Get(0.0), lo);
        EXPECT_EQ(cursor[1].Get(0.0), hi);
        EXPECT_EQ(w.Position("Spectro"), spectro);
    }
    // With the unit back, the user's cursor move is honoured.
    index = shown;
    Background();
    EXPECT_NEAR(w.Position("Spectro"), spectro - 10, 0.5);
}

// A cursor left at its ends moves nothing. While the widget system reports
// a drag in both of its words, the cursor is not rewritten from the
// spectrometer and the field's range is left alone, but a move of the
// cursor by the user still moves the spectrometer.
TEST_F(Navigator, WhileTheWidgetsAreBusyTheSpectrumCursorStaysButStillMovesTheSpectrometer) {
    Own()["SpectroMode"] = 1;
    const CVQVar cursor = w.Data()["Cursors"]["SpectrumField"]["Values"][3][0x6B65E2E7u];
    const CVQVar field = w.Data()["Areas"]["SpectrumField"];
    Background();
    const double lo = cursor[0].Get(0.0), hi = cursor[1].Get(0.0);
    double spectro = w.Position("Spectro");
    cursor[0] = lo;
    cursor[1] = hi;
    Background();
    EXPECT_EQ(w.Position("Spectro"), spectro) << "a cursor at its own ends moved the spectrometer";

    int32_t id = 0;
    w.Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &id, 0, nullptr, nullptr, nullptr);
    ASSERT_GT(id, 0);
    Data(id)["Title"] = "survey";
    CVQVar values = Data(id)["Matrix"]["Axis"][1]["Values"];
    void* block = nullptr;
    ASSERT_EQ(values.Call(VQ_FLOAT, &block, 2, VQT_NEW_BLOCK), 2);
    static_cast<float*>(block)[0] = static_cast<float>(hi + 200);  // wholly beside the cursor
    static_cast<float*>(block)[1] = static_cast<float>(hi + 300);
    values.Release(block, VQT_NEW_BLOCK);
    field["Datas"][id]["ID"] = id;
    field["Axis"]["Mode"] = 1;
    field["Limits"][1][0] = 1.0, field["Limits"][1][1] = 2.0;

    std::atomic<bool> busy{true};
    ASSERT_TRUE(w.world->Root().Calls().Register(VQR_DELAY_REFRESH, VQCallLock::Unlocked,
                                          [&busy](VQGeneralCall& c, int32_t& r) {
                                              if (!busy) return false;
                                              for (void* word : {c.p1, c.p2})
                                                  if (word) *static_cast<int32_t*>(word) = 1;
                                              r = 0;
                                              return true;
                                          }));
    std::thread([&] { w.Root().MoveStage("Spectro", spectro + 20, w.Ctx(), 0, nullptr, 0, 0, 0); }).join();
    Background();
    EXPECT_EQ(cursor[0].Get(0.0), lo) << "the cursor was rewritten during a drag";
    EXPECT_EQ(cursor[1].Get(0.0), hi);
    EXPECT_EQ(static_cast<int32_t>(field["Axis"]["Mode"]), 1) << "the range was set during a drag";
    EXPECT_EQ(field["Limits"][1][0].Get(0.0), 1.0);
    spectro = w.Position("Spectro");
    cursor[0] = lo - 10;
    cursor[1] = hi - 10;
    Background();
    EXPECT_NEAR(w.Position("Spectro"), (lo + hi) / 2 - 10, 0.5) << "the user's move during a drag was lost";
    EXPECT_EQ(static_cast<int32_t>(field["Axis"]["Mode"]), 1);

    busy = false;
    Background();
    EXPECT_NEAR((cursor[0].Get(0.0) + cursor[1].Get(0.0)) / 2, w.Position("Spectro"), 0.5);
    EXPECT_EQ(static_cast<int32_t>(field["Axis"]["Mode"]) & 6, 6) << "the cursor reaches outside the reference";
    EXPECT_NEAR(field["Limits"][1][1].Get(0.0), hi + 300, 0.01);
    w.world->Root().Calls().Register(VQR_DELAY_REFRESH, VQCallLock::Unlocked, {});
}

// The spectrum navigator's panel, docked at the spectrum window's corner:
// the reference spectrum, its buttons and the options menu, which holds
// the two switches, the cursor's style and what other modules add to it.
TEST_F(Navigator, TheSpectrumNavigatorsPanelDeclaresItsMenuInsideItsButton) {
    using kestrola::acquisition_testing::RowRecorder;
    Own()["SpectroMode"] = 1;
    const CVQVar spectrum = w.Data()["Areas"]["Spectrum"];
    spectrum["Temp"]["HWND"] = static_cast<int32_t>(host);
    spectrum["Datas"][1]["ID"] = 1;
    RECT r{};
    ui::GetWindowRect(host, &r);
    const int32_t key = static_cast<int32_t>(GetHash("VQMover"));
    std::vector<std::string> lines = BuildHook<RowRecorder>(*w.world, w.Ctx(), "CameraArea", 0).Lines(key);
    const auto end = std::find(lines.begin(), lines.end(), "22 0x6 0 Switch");
    ASSERT_NE(end, lines.end());
    ASSERT_GE(lines.end() - end, 3);
    lines.erase(end + 3, lines.end());
    std::vector<std::string> expected = {"33 0x800002 1", "(", "13 0x3 0 SpectrumField",
                                         "size " + std::to_string(-(r.right - r.left) / 4), "(",
                                         "6 0x40000005 100 +125", "(", "22 0x40 0 Add", "22 0 0 Config", "(",
                                         "19 0x101000 1", "("};
    for (const auto& [caption, bit, tag] : {std::tuple{"Floating window", 8, 133}, {"Touchpad mode", 16, 134}})
        for (const std::string& line :
             {std::string("39 0 ") + std::to_string(bit) + " " + caption, std::string("("),
              "6 0x40000002 100 +" + std::to_string(tag), std::string("("), "9 0x200000 " + std::to_string(bit),
              std::string("32 0x2 0"), std::string(")"), std::string("5 0x10000 0 ") + caption, std::string(")")})
            expected.push_back(line);
    for (const char* line : {"32 0x1 0", "28 0 0 Style", "(", "6 0x40000002 100 +136", "(", "5 0x200000 0",
                             "32 0x2 0", ")", "5 0x10000 0 Style", "6 0x40000001 100 +136", "(", "29 0 663295",
                             "6 0x40000001 100 +136", "(", "8 0x8100001 4", "size 3", "15 0x100000 0", ")", ")",
                             ")", ")", ")", ")", "22 0x6 0 Switch", ")", ")"})
        expected.push_back(line);
    EXPECT_EQ(lines, expected);
}

// "Add" of either navigator copies the active data of its area; an active
// entry that names no data makes no copy, and the map or the reference
// spectrum stays as it was (no entry for a data 0).
TEST_F(Navigator, AnActiveEntryWithoutDataKeepsTheMapAndTheReferenceSpectrum) {
    const int32_t noData = 9999;  // an entry without an ID
    Video()["Datas"][noData]["Shown"] = 1;
    Video()["ActData"] = noData;
    ASSERT_EQ(Oper(0), 0);
    EXPECT_EQ(Field()["Datas"].GetSize(), 0) << "the map names data " << Field()["Datas"][0]["ID"].Get(-1);

    Own()["SpectroMode"] = 1;
    const CVQVar spectrum = w.Data()["Areas"]["Spectrum"];
    const CVQVar reference = w.Data()["Areas"]["SpectrumField"];
    spectrum["Temp"]["HWND"] = static_cast<int32_t>(host);
    int32_t survey = 0;
    w.Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &survey, 0, nullptr, nullptr, nullptr);
    ASSERT_GT(survey, 0);
    Data(survey)["Title"] = "survey";
    spectrum["Datas"][survey]["ID"] = survey;
    spectrum["ActData"] = survey;
    reference["Axis"]["Mode"] = 7;
    const auto update = [&] {
        const CommandRecorder panel = BuildHook(*w.world, w.Ctx(), "CameraArea", 0);
        for (const auto& widget : panel.widgets)
            if (widget.tip == "Update navigator spectrum") return kestrola::acquisition_testing::Press(&widget, w.Ctx());
        return -1;
    };
    ASSERT_EQ(update(), 0);
    ASSERT_EQ(reference["Datas"].GetSize(), 1);
    const int32_t copy = reference["Datas"][0]["ID"].Get(-1);
    EXPECT_NE(copy, survey);
    EXPECT_TRUE(Data(copy)["Title"].Exists()) << "the copy is a data of its own";
    EXPECT_EQ(static_cast<int32_t>(reference["Axis"]["Mode"]), 1) << "the field scales to its new spectrum";

    spectrum["Datas"][noData]["Shown"] = 1;
    spectrum["ActData"] = noData;
    ASSERT_EQ(update(), 0);
    ASSERT_EQ(reference["Datas"].GetSize(), 1);
    EXPECT_EQ(reference["Datas"][0]["ID"].Get(-1), copy);
    EXPECT_TRUE(Data(copy).Exists());
}

// A stopped update that would move the video image into the map (the last
// step of re-acquiring it) replaces no map, so it leaves the image where it
// is; the display settings still follow the video area.
TEST_F(Navigator, AStoppedMoveIntoTheMapKeepsTheVideoImage) {
    int32_t image = 0;
    w.Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &image, 0, nullptr, nullptr, nullptr);
    ASSERT_GT(image, 0);
    Data(image)["Title"] = "live image";
    Video()["Datas"][image]["ID"] = image;
    Video()["ActData"] = image;
    Video()["Style"] = 0x300;
    CVQStatus stopped = *w.Ctx();
    std::atomic<uint32_t> stop{1};
    stopped.m_pStopWord = &stop;
    stopped.m_nStopMask = 1;
    const CommandRecorder panel = BuildHook(*w.world, w.Ctx(), "CameraArea", 0);
    const auto* add = panel.Find(VQW_KIND_IMAGE, "Add");
    ASSERT_NE(add, nullptr);
    int32_t result = -1;
    std::thread([&] { result = add->method(add->object, 0, 1, &stopped); }).join();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(Data(image).Exists()) << "the video image was removed without becoming the map";
    EXPECT_EQ(Field()["Datas"].GetSize(), 0);
    EXPECT_EQ(static_cast<int32_t>(Field()["Style"]) & 0x700, 0x300);
}

// A map left in the tree by an earlier run is discarded at the first build:
// its data and the field's entry naming it.
TEST_F(Navigator, TheFirstBuildDiscardsAMapLeftByAnEarlierRun) {
    int32_t left = 0;
    w.Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &left, 0, nullptr, nullptr, nullptr);
    ASSERT_GT(left, 0);
    Data(left)["Title"] = "map";
    Field()["Datas"][left]["ID"] = left;
    BuildHook(*w.world, w.Ctx(), "CameraArea", 0);
    EXPECT_FALSE(Data(left).Exists()) << "the old map's data stays";
    EXPECT_EQ(Field()["Datas"].GetSize(), 0);
}

// The navigator window is a quarter of the 640 x 480 video window (160 x
// 120), and follows the map's aspect when asked: a narrow map (below 1/4)
// keeps the height at a quarter of it, a wide one (above 4) the width at four
// times it, between them the ratio sets the height (above 1) or the width
// (up to 1); a ratio that is no number leaves it.
TEST_F(Navigator, TheWindowFollowsTheMapsAspectUnlessItIsNoNumber) {
    using kestrola::acquisition_testing::RowRecorder;
    Video()["Datas"][9999]["Shown"] = 1;
    Own()["FieldMode"] = 0x23;
    const struct {
        double range;
        int32_t width, height;
    } cases[] = {{0.0, 160, 120}, {std::nan(""), 160, 120}, {0.2, 30, 120}, {-1.0, 30, 120},
                 {0.25, 30, 120}, {0.5, 60, 120},           {1.0, 120, 120}, {2.0, 160, 80},
                 {4.0, 160, 40},  {8.0, 160, 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        Locals()["Range"] = c.range;
        const RowRecorder panel = BuildHook<RowRecorder>(*w.world, w.Ctx(), "CameraArea", 0);
        const auto area = std::find_if(panel.widgets.begin(), panel.widgets.end(), [](const auto& d) {
            return d.kind == VQW_KIND_AREA && d.text == "Field";
        });
        ASSERT_NE(area, panel.widgets.end());
        ASSERT_NE(area + 1, panel.widgets.end());
        EXPECT_EQ((area + 1)->a, -c.width);
        EXPECT_EQ((area + 1)->b, -c.height);
    }
}

TEST_F(Navigator, TheFieldPanelFollowsItsModes) {
    // Off: nothing declared, the swap undone.
    Own()["FieldMode"] = 0;
    EXPECT_TRUE(BuildHook(*w.world, w.Ctx(), "CameraArea", 0).widgets.empty());
    Own()["FieldMode"] = 0x21;
    Frame();
    CommandRecorder panel = BuildHook(*w.world, w.Ctx(), "CameraArea", 0);
    EXPECT_NE(panel.Find(VQW_KIND_AREA, "Field"), nullptr);
    EXPECT_NE(panel.Find(VQW_KIND_IMAGE, "Init"), nullptr);
    // A user without the privileged flag ends with bits 0x02 and 0x04.
    EXPECT_EQ(static_cast<int32_t>(Own()["FieldMode"]) & 6, 6);
    // Minimize, then restore.
    ASSERT_EQ(Oper(7), 0);
    panel = BuildHook(*w.world, w.Ctx(), "CameraArea", 0);
    EXPECT_NE(panel.Find(VQW_KIND_IMAGE, "Low"), nullptr);
    EXPECT_EQ(panel.Find(VQW_KIND_AREA, "Field"), nullptr);
}

// A minimized navigator still keeps the field area's style and axes in step
// with the video area's.
TEST_F(Navigator, AMinimizedNavigatorStillFollowsTheVideoAreasStyleAndAxes) {
    Video()["Datas"][9999]["Shown"] = 1;
    Video()["Limits"][0][0] = 0.0;
    Video()["Limits"][0][1] = 10.0;
    Field()["Limits"][0][0] = 5.0;
    Field()["Limits"][0][1] = 1.0;
    Field()["Style"] = 67108864 | 0x1000;
    Own()["FieldMode"] = 0x83;  // on, following the map's aspect, minimized
    CommandRecorder panel = BuildHook(*w.world, w.Ctx(), "CameraArea", 0);
    ASSERT_NE(panel.Find(VQW_KIND_IMAGE, "Low"), nullptr);
    EXPECT_EQ(static_cast<int32_t>(Field()["Style"]) & 67108864, 0);
    EXPECT_EQ(Field()["Limits"][0][0].Get(0.0), 1.0);
    EXPECT_EQ(Field()["Limits"][0][1].Get(0.0), 5.0);
}

}  // namespace

namespace {

// The field navigator's rows as declared, from its first "FieldArea" on.
std::vector<std::string> FieldRows(const kestrola::acquisition_testing::RowRecorder& panel) {
    const std::vector<std::string> lines = panel.Lines(static_cast<int32_t>(GetHash("VQMover")));
    const auto first = std::find_if(lines.begin(), lines.end(),
                                    [](const std::string& line) { return line.find("FieldArea") != std::string::npos; });
    return {first, lines.end()};
}

// Docked, the map's buttons sit under the map; with a motorised white lamp
// they sit above it in their own "FieldArea" row. Swapped, the rows take the
// swap's word, the corner button is "Switch", and for the 3 s after the swap
// the panel is declared although the shown window is hidden, at the stored
// size; after that, nothing.
TEST_F(Navigator, TheFieldPanelDeclaresItsRowsDockedWithOrWithoutTheLampAndSwapped) {
    using kestrola::acquisition_testing::RowRecorder;
    Video()["Datas"][9999]["Shown"] = 1;
    EXPECT_EQ(FieldRows(BuildHook<RowRecorder>(*w.world, w.Ctx(), "CameraArea", 0)),
              (std::vector<std::string>{"6 0x8005 1 FieldArea +516", "(", "13 0x3 0 Field", "size -160", "(",
                                        "6 0x40000004 100 +545", "(", "22 0x40 0 Add", "22 0 0 Init", ")",
                                        "6 0x40000005 100 +552", "(", ")", "22 0x6 0 High", ")", ")"}));
    EXPECT_EQ(static_cast<int32_t>(Own()["FieldMode"]) & 6, 6) << "a user without the privileged flag";

    const CVQVar config = w.Config();
    config["Hardware"]["Selectors"]["WhiteLamp"] = 3;
    config["Common"]["MotorPos"][3][0] = 2;
    config["Hardware"]["Motors"]["WhiteLamp"][2]["Mode"] = 0;  // a motorised lamp
    ASSERT_EQ(Oper(2), 0);                                      // swap: the map in the camera place
    Field()["Datas"][4444]["Shown"] = 1;
    ui::ShowWindow(host, SW_HIDE);
    ui::FlushWindowEvents();
    const std::vector<std::string> swapped = {"6 0x8005 1 FieldArea +516", "(", "6 0x40010000 100 FieldArea +523",
                                              "(", "22 0x40 0 Add", "22 0 0 Init", ")", "13 0x3 0 Field",
                                              "size -160", "(", "6 0x40010000 100 +552", "(", ")",
                                              "22 0x6 0 Switch", ")", ")"};
    EXPECT_EQ(FieldRows(BuildHook<RowRecorder>(*w.world, w.Ctx(), "CameraArea", 0)), swapped);
    EXPECT_EQ(static_cast<int32_t>(w.Par()["Locals"]["VQPlayer"]["Temp"]["AreaID"]),
              static_cast<int32_t>(GetHash("Field")));
    EXPECT_EQ(static_cast<int32_t>(Video()["Temp"]["OrStyle"]), 0x2000);
    w.clock.advance(std::chrono::milliseconds(3001));
    EXPECT_TRUE(FieldRows(BuildHook<RowRecorder>(*w.world, w.Ctx(), "CameraArea", 0)).empty())
        << "the hold has ended and no window shows";
}

// Minimized, the navigator is one bar with "Expand window"; the privileged
// bits are left alone there. Floating, it is a window of its own that
// closes back into the dock.
TEST_F(Navigator, AMinimizedOrFloatingNavigatorDeclaresItsBarOrWindow) {
    using kestrola::acquisition_testing::RowRecorder;
    Video()["Datas"][9999]["Shown"] = 1;
    Own()["FieldMode"] = 0x81;
    EXPECT_EQ(FieldRows(BuildHook<RowRecorder>(*w.world, w.Ctx(), "CameraArea", 0)),
              (std::vector<std::string>{"6 0x40008005 100 FieldArea +496", "(", "22 0 0 Low", ")"}));
    EXPECT_EQ(static_cast<int32_t>(Own()["FieldMode"]), 0x81);
    Own()["FieldMode"] = 0x09;
    const RowRecorder floating = BuildHook<RowRecorder>(*w.world, w.Ctx(), "CameraArea", 0);
    const std::vector<std::string> lines = floating.Lines(static_cast<int32_t>(GetHash("VQMover")));
    const auto window = std::find(lines.begin(), lines.end(), "42 0x800003 1 Navigation");
    ASSERT_NE(window, lines.end());
    EXPECT_EQ(*(window + 1), "size -160") << "no stored window yet";
    EXPECT_EQ(*(window + 2), "(");
    ASSERT_EQ(Oper(3), 0);
    EXPECT_EQ(static_cast<int32_t>(Own()["FieldMode"]) & 8, 0) << "closed into the dock";
}

}  // namespace

namespace {

// Closing the floating window and minimizing change only their own bits of
// "FieldMode"; the minimized bar's "Expand window" restores the navigator,
// and the help command opens the navigator's topic.
TEST_F(Navigator, TheNavigatorsCommandsChangeOnlyTheirBitsAndTheHelpOpensItsTopic) {
    using kestrola::acquisition_testing::RowRecorder;
    Video()["Datas"][9999]["Shown"] = 1;
    std::vector<std::u16string> topics;
    ASSERT_TRUE(w.world->Root().Calls().Register(
        VQR_HELP, VQCallLock::Unlocked, [&](VQGeneralCall& c, int32_t& r) {
            topics.emplace_back(c.p1 ? static_cast<const char16_t*>(c.p1) : u"");
            r = 0;
            return true;
        }));
    Own()["FieldMode"] = 0x3F;  // on, aspect, 0x04, floating, 0x10, 0x20
    ASSERT_EQ(Oper(3), 0);
    EXPECT_EQ(static_cast<int32_t>(Own()["FieldMode"]), 0x37);
    ASSERT_EQ(Oper(7), 0);
    EXPECT_EQ(static_cast<int32_t>(Own()["FieldMode"]), 0xB7);
    const CommandRecorder bar = BuildHook(*w.world, w.Ctx(), "CameraArea", 0);
    const auto* expand = bar.Find(VQW_KIND_IMAGE, "Low");
    ASSERT_NE(expand, nullptr);
    EXPECT_EQ(expand->tip, "Expand window");
    ASSERT_NE(expand->method, nullptr);
    std::thread([&] { expand->method(expand->object, expand->p1, expand->p2, w.Ctx()); }).join();
    EXPECT_EQ(static_cast<int32_t>(Own()["FieldMode"]), 0x37);
    ASSERT_EQ(Oper(6), 0);
    EXPECT_EQ(topics, (std::vector<std::u16string>{u"MainTab\\FieldArea"}));
    EXPECT_EQ(static_cast<int32_t>(Own()["FieldMode"]), 0x37);
}

// The 3 s hold after a swap is the only one: a program clock whose
// millisecond count has passed 2^31 (a machine up for more than 24.8 days),
// and the same clock 2^31 ms after a swap, declare nothing for a hidden
// video window.
TEST_F(Navigator, OnlyASwapHoldsTheNavigatorForAHiddenWindow) {
    using kestrola::acquisition_testing::RowRecorder;
    Video()["Datas"][9999]["Shown"] = 1;
    ASSERT_FALSE(FieldRows(BuildHook<RowRecorder>(*w.world, w.Ctx(), "CameraArea", 0)).empty());
    ui::ShowWindow(host, SW_HIDE);
    ui::FlushWindowEvents();
    const auto ms = [&] {
        return static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(w.clock.now().time_since_epoch()).count());
    };
    // On to a count whose low 32 bits read negative as an int.
    w.clock.advance(std::chrono::milliseconds(uint32_t{0xC0000000u} - ms()));
    ASSERT_GE(ms(), 0x80000000u);
    EXPECT_TRUE(FieldRows(BuildHook<RowRecorder>(*w.world, w.Ctx(), "CameraArea", 0)).empty()) << "no swap, no hold";
    ui::ShowWindow(host, SW_SHOWNORMAL);
    ui::FlushWindowEvents();
    Field()["Datas"][4444]["Shown"] = 1;
    ASSERT_EQ(Oper(2), 0);  // swap (held, the map's window unknown), and swap back
    ASSERT_EQ(Oper(2), 0);
    ui::ShowWindow(host, SW_HIDE);
    ui::FlushWindowEvents();
    EXPECT_FALSE(FieldRows(BuildHook<RowRecorder>(*w.world, w.Ctx(), "CameraArea", 0)).empty()) << "held";
    w.clock.advance(std::chrono::milliseconds((int64_t{1} << 31) + 3010));  // 2^31 ms past its end
    EXPECT_TRUE(FieldRows(BuildHook<RowRecorder>(*w.world, w.Ctx(), "CameraArea", 0)).empty())
        << "the hold ended long ago";
}

}  // namespace

namespace {

// Turning the navigator off undoes a swap: the pass after that shows the
// live video in the camera place again, and turning it on starts unswapped.
TEST_F(Navigator, TurningTheNavigatorOffUndoesTheSwap) {
    using kestrola::acquisition_testing::RowRecorder;
    Video()["Datas"][9999]["Shown"] = 1;
    Field()["Datas"][4444]["Shown"] = 1;
    ASSERT_EQ(Oper(2), 0);
    const CVQVar area = w.Par()["Locals"]["VQPlayer"]["Temp"]["AreaID"];
    BuildHook<RowRecorder>(*w.world, w.Ctx(), "CameraArea", 0);
    ASSERT_EQ(static_cast<int32_t>(area), static_cast<int32_t>(GetHash("Field")));
    Own()["FieldMode"] = 0x20;
    EXPECT_TRUE(FieldRows(BuildHook<RowRecorder>(*w.world, w.Ctx(), "CameraArea", 0)).empty());
    BuildHook<RowRecorder>(*w.world, w.Ctx(), "CameraArea", 0);
    EXPECT_EQ(static_cast<int32_t>(area), 0);
    Own()["FieldMode"] = 0x21;
    const std::vector<std::string> rows = FieldRows(BuildHook<RowRecorder>(*w.world, w.Ctx(), "CameraArea", 0));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[rows.size() - 3], "22 0x6 0 High") << "not swapped";
}

}  // namespace

namespace {

// The spectrum navigator holds its panel for a hidden spectrum window only
// for 3 s after a swap: a program clock past 2^31 ms (a machine up for more
// than 24.8 days) holds nothing, nor does the same clock 2^31 ms after a swap.
TEST_F(Navigator, OnlyASwapHoldsTheSpectrumNavigatorForAHiddenWindow) {
    using kestrola::acquisition_testing::CommandRecorder;
    using kestrola::acquisition_testing::RowRecorder;
    Own()["SpectroMode"] = 1;
    for (const char* area : {"Spectrum", "SpectrumField"}) {
        w.Data()["Areas"][area]["Temp"]["HWND"] = static_cast<int32_t>(host);
        w.Data()["Areas"][area]["Datas"][1]["ID"] = 1;
    }
    const auto declared = [&] {
        const auto lines = BuildHook<RowRecorder>(*w.world, w.Ctx(), "CameraArea", 0)
                               .Lines(static_cast<int32_t>(GetHash("VQMover")));
        return std::find(lines.begin(), lines.end(), "13 0x3 0 SpectrumField") != lines.end();
    };
    const auto swap = [&] {
        const CommandRecorder panel = BuildHook(*w.world, w.Ctx(), "CameraArea", 0);
        const auto* button = panel.Find(VQW_KIND_IMAGE, "Switch");
        ASSERT_NE(button, nullptr);
        std::thread([&] { button->method(button->object, 2, 0, w.Ctx()); }).join();
    };
    ASSERT_TRUE(declared());
    ui::ShowWindow(host, SW_HIDE);
    ui::FlushWindowEvents();
    const auto ms = [&] {
        return static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(w.clock.now().time_since_epoch()).count());
    };
    w.clock.advance(std::chrono::milliseconds(uint32_t{0xC0000000u} - ms()));
    ASSERT_GE(ms(), 0x80000000u);
    EXPECT_FALSE(declared()) << "no swap, no hold";
    ui::ShowWindow(host, SW_SHOWNORMAL);
    ui::FlushWindowEvents();
    swap();  // swapped and held, then back
    swap();
    ui::ShowWindow(host, SW_HIDE);
    ui::FlushWindowEvents();
    EXPECT_TRUE(declared()) << "held";
    w.clock.advance(std::chrono::milliseconds((int64_t{1} << 31) + 3010));
    EXPECT_FALSE(declared()) << "the hold ended long ago";
}

// "Update NavMap" while live video runs: the sequencer is asked for no live
// view of its own; once the user has been asked to focus (the background
// pass ends the video) it takes one image over the map's field, and its
// field and objective are given back as they were.
TEST_F(Navigator, RenewingTheMapTakesOneImageOverTheMapsFieldAndRestoresTheSequencersNodes) {
    const int32_t vid = Frame();
    ASSERT_EQ(Oper(0), 0);
    Own()["FieldMode"] = 0x21;  // the zone laid out around the cursor
    Background();
    const CVQVar limits = Locals()["Limits"];
    const double spanX = std::fabs(limits[2].Get(0.0) - limits[0].Get(0.0));
    const double spanY = std::fabs(limits[3].Get(0.0) - limits[1].Get(0.0));
    ASSERT_GT(spanX, 0.0);
    ASSERT_GT(spanY, 0.0);
    const CVQVar acq = w.Par()["Params"]["VQAcquisition"];
    acq["VideoX"] = 123.0;
    acq["VideoY"] = 45.0;
    acq["Setup"]["Objective"] = 2;
    const int32_t before = Field()["Datas"][0]["ID"].Get(-1);
    const CVQVar calls = w.Par()["Locals"]["VQAcquisition"]["StandIn"]["Calls"];
    calls.Remove(1);
    w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), 0x20, 0, nullptr, nullptr, nullptr, nullptr);
    const CommandRecorder panel = BuildHook(*w.world, w.Ctx(), "CameraArea", 0);
    const auto* add = panel.Find(VQW_KIND_IMAGE, "Add");
    ASSERT_NE(add, nullptr);
    auto renew = std::async(std::launch::async, [&] { return add->method(add->object, 4, 0, w.Ctx()); });
    // The background passes end the wait for the focus once it has begun.
    for (int i = 0; i < 100000 && renew.wait_for(std::chrono::seconds(0)) != std::future_status::ready; ++i)
        Background();
    ASSERT_EQ(renew.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(renew.get(), 0);
    std::vector<std::string> video;
    for (int32_t i = 0; i < calls.GetSize(); ++i) {
        const std::string call = calls[i].GetString().c_str();
        if (call.rfind("Video ", 0) == 0) video.push_back(call);
    }
    EXPECT_EQ(video, (std::vector<std::string>{"Video 1"})) << "no live view while one runs";
    const std::vector<std::string> messages = w.Messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Navigator|Please make focus"), messages.end());
    // The image became the new map.
    const int32_t map = Field()["Datas"][0]["ID"].Get(-1);
    EXPECT_NE(map, before);
    EXPECT_FALSE(Data(vid).Exists()) << "the image is moved into the map";
    const std::vector<float> xs = Floats(Data(map)["Matrix"]["Axis"][1]["Values"]);
    const std::vector<float> ys = Floats(Data(map)["Matrix"]["Axis"][2]["Values"]);
    ASSERT_GT(xs.size(), 1u);
    ASSERT_GT(ys.size(), 1u);
    EXPECT_NEAR(std::fabs(xs.back() - xs.front()), spanX, 1e-3) << "the image spans the map's field";
    EXPECT_NEAR(std::fabs(ys.back() - ys.front()), spanY, 1e-3);
    EXPECT_DOUBLE_EQ(acq["VideoX"].Get(0.0), 123.0);
    EXPECT_DOUBLE_EQ(acq["VideoY"].Get(0.0), 45.0);
    EXPECT_EQ(static_cast<int32_t>(acq["Setup"]["Objective"]), 2);
}

}  // namespace

namespace {

// A drawer that keeps the boxes drawn and the default colour of each style
// selected, over the same 640 x 480 plot as the area drawer.
class PaintDrawer final : public CVQQuietDrawer {
public:
    struct Box {
        double x1, y1, x2, y2;
        uint32_t flags;
        bool operator==(const Box&) const = default;
    };
    PaintDrawer(const CVQVar& area, double originX) : m_dOriginX(originX) {
        m_Area = area;
        m_rcPlot = {0, 0, 640, 480};
        m_nStyle = 1;
        m_nPaint = 1;
    }
    int32_t ValueToPixel(double value, int32_t axis) override {
        return static_cast<int32_t>(std::lround(axis == 0 ? value - m_dOriginX + 320 : value + 240));
    }
    void DrawBox(double x1, double y1, double x2, double y2, uint32_t flags) override {
        boxes.push_back({x1, y1, x2, y2, flags});
    }
    HGDIOBJ SelectStyle(CVQVar*, CVQVar*, int32_t colour, int32_t, int32_t, uint32_t, void**) override {
        colours.push_back(colour);
        return 0;
    }
    std::vector<Box> boxes;
    std::vector<int32_t> colours;

private:
    double m_dOriginX;
};

}  // namespace

// With the cursor drawn (mode bit 0x04) and off the plot, the paint marks
// the side it lies beyond with a line while the blink is on, and the
// background pass turns the blink every second; a cursor on the plot stops
// it. Without that bit a zoom above 1.05 draws the zone; a paint of another
// area or phase draws nothing.
TEST_F(Navigator, TheCursorOffThePlotBlinksOnItsSideAndAZoomDrawsTheZone) {
    Own()["FieldMode"] = 0x05;
    Background();  // the cursor at the stage: -100..100 x -75..75
    ASSERT_DOUBLE_EQ(Cursor()["X"][0].Get(0.0), -kFieldX / 2);
    auto paint = [&](double originX, const CVQVar& area, uint32_t phase = 1) {
        PaintDrawer drawer(area, originX);
        drawer.m_nPaint = phase;
        CVQVar data = area;
        w.world->Root().Host().CallHooks("Paint", 0, 0, w.Ctx(), reinterpret_cast<intptr_t>(&data),
                                         reinterpret_cast<intptr_t>(static_cast<IVQDrawer*>(&drawer)), 0);
        return drawer;
    };
    using Box = PaintDrawer::Box;
    const Box leftEdge{1, 0, 1, 480, VQDB_LINE | VQDB_PIXELS};
    const Box rightEdge{638, 0, 638, 480, VQDB_LINE | VQDB_PIXELS};

    // Off to the left (pixels -780 .. -580), the blink off: no mark yet.
    PaintDrawer off = paint(1000, Field());
    EXPECT_TRUE(off.boxes.empty());
    EXPECT_EQ(off.colours, std::vector<int32_t>{0x199BFF});
    EXPECT_EQ(Field()["Field"]["Pen"]["Width"].Get(0), 3);
    const int32_t redraw = Field()["Redraw"].Get(0);
    Background();
    EXPECT_EQ(Field()["Redraw"].Get(0), redraw + 1) << "the blink turned on";
    PaintDrawer on = paint(1000, Field());
    EXPECT_EQ(on.boxes, std::vector<Box>{leftEdge});
    EXPECT_EQ(on.colours, std::vector<int32_t>{0x191EFF});
    EXPECT_EQ(paint(-1000, Field()).boxes, std::vector<Box>{rightEdge});
    Background();
    EXPECT_EQ(Field()["Redraw"].Get(0), redraw + 1) << "within the second the blink stays";
    w.clock.advance(std::chrono::milliseconds(1001));
    Background();
    EXPECT_EQ(Field()["Redraw"].Get(0), redraw + 2);
    EXPECT_TRUE(paint(1000, Field()).boxes.empty()) << "the blink off again";

    // On the plot (a cursor within 5 pixels of an edge counts as on it): no
    // mark, and the blink stops.
    EXPECT_TRUE(paint(0, Field()).boxes.empty());
    w.clock.advance(std::chrono::milliseconds(1001));
    Background();
    EXPECT_EQ(Field()["Redraw"].Get(0), redraw + 2);

    // Other areas and phases are not painted.
    w.clock.advance(std::chrono::milliseconds(1001));
    EXPECT_TRUE(paint(1000, Video()).colours.empty());
    EXPECT_TRUE(paint(1000, Field(), 2).colours.empty());

    // The zone, in axis values, while the zoom is above 1.05.
    Own()["FieldMode"] = 0x01;
    const CVQVar zone = Locals()["Zone"];
    const double corners[4] = {-300, -200, 300, 250};
    for (int32_t i = 0; i < 4; ++i) zone[i] = corners[i];
    for (const double zoom : {1.0, 1.05}) {
        Own()["FieldZoom"] = zoom;
        EXPECT_TRUE(paint(0, Field()).colours.empty()) << zoom;
    }
    Own()["FieldZoom"] = 1.5;
    PaintDrawer zoned = paint(0, Field());
    EXPECT_EQ(zoned.boxes, (std::vector<Box>{{-300, -200, 300, 250, VQDB_OUTLINE}}));
    EXPECT_EQ(zoned.colours, std::vector<int32_t>{16751385});
}

// "Update NavMap" over a map asks first: No keeps the map, Yes puts a copy
// of the active video image in its place (the old map's data gone, the image
// kept) and takes the video area's display settings. "Reset NavMap" removes
// the map's data and leaves the area's entry.
TEST_F(Navigator, UpdatingTheMapAsksFirstAndTakesTheVideoAreasDisplaySettings) {
    Frame();
    ASSERT_EQ(Oper(0), 0);
    const int32_t first = Field()["Datas"][0]["ID"].Get(-1);
    ASSERT_TRUE(Data(first).Exists());
    auto asked = [&] {
        size_t n = 0;
        for (const std::string& m : w.Messages()) n += m.find("|Do you want to update NavMap?") != std::string::npos;
        return n;
    };
    EXPECT_EQ(asked(), 0u) << "no map yet: nothing to ask";

    const CVQVar video = Video(), field = Field();
    video["Style"] = 0x503;
    field["Style"] = 0x211;
    video["Bright"][0] = 7.5;
    video["Bright"][1] = 2;
    field["Contr"] = 4;  // none in the video area: removed
    video["Hue"] = 12.7;
    field["Satur"] = 5;  // none in the video area: removed
    video["ImageMode"] = 2;
    video["Limits"][0][0] = 3.0;
    video["Limits"][0][1] = 9.0;
    field["Limits"][0][2] = 1.0;  // replaced whole
    video["Axis"]["Mode"] = 1;
    field["Axis"]["Mode"] = 6;
    const int32_t image = Frame();

    w.prompt.SetFixedAnswer(7);  // No
    ASSERT_EQ(Oper(0), 0);
    EXPECT_EQ(asked(), 1u);
    EXPECT_EQ(field["Datas"][0]["ID"].Get(-1), first);
    EXPECT_TRUE(Data(first).Exists());
    // (The panel each command is reached through sets bits of its own.)
    EXPECT_EQ(static_cast<int32_t>(field["Style"]) & 0x7FF, 0x211) << "declined: nothing changes";

    w.prompt.SetFixedAnswer(6);  // Yes
    ASSERT_EQ(Oper(0), 0);
    EXPECT_EQ(asked(), 2u);
    const int32_t second = field["Datas"][0]["ID"].Get(-1);
    EXPECT_NE(second, first);
    EXPECT_NE(second, image);
    EXPECT_EQ(field["Datas"].GetSize(), 1);
    EXPECT_FALSE(Data(first).Exists()) << "the old map is deleted";
    EXPECT_TRUE(Data(image).Exists()) << "the image is copied, not moved";
    EXPECT_EQ(static_cast<int32_t>(field["Style"]) & 0x7FF, 0x511) << "bits 0x700 taken, the others kept";
    EXPECT_DOUBLE_EQ(field["Bright"][0].Get(0.0), 7.5);
    EXPECT_EQ(field["Bright"][1].Get(0), 2);
    EXPECT_FALSE(field["Contr"].Exists());
    EXPECT_EQ(field["Hue"].Get(0.0), 12.0) << "as an integer";
    EXPECT_FALSE(field["Satur"].Exists());
    EXPECT_EQ(field["ImageMode"].Get(0), 2);
    EXPECT_DOUBLE_EQ(field["Limits"][0][0].Get(0.0), 3.0);
    EXPECT_DOUBLE_EQ(field["Limits"][0][1].Get(0.0), 9.0);
    EXPECT_FALSE(field["Limits"][0][2].Exists());
    EXPECT_EQ(field["Axis"]["Mode"].Get(0), 7);

    ASSERT_EQ(Oper(1), 0);  // "Reset NavMap"
    EXPECT_FALSE(Data(second).Exists());
    EXPECT_EQ(field["Datas"][0]["ID"].Get(-1), second) << "the entry stays";
}

// A reset of the stage's origin (a new "XYZ" stamp) shifts the map's centre
// by the stage position last seen: the stage, reading 0 where it read 100,
// stays where it was on the map, and so does the cursor.
TEST_F(Navigator, AResetOfTheStagesOriginKeepsTheCursorWhereTheStageIsOnTheMap) {
    Frame();
    ASSERT_EQ(Oper(0), 0);
    Background();
    MoveXY(100, 0);
    Background();
    auto [x0, x1] = CursorX();
    ASSERT_NEAR(x0, 0, 1e-3);
    ASSERT_NEAR(x1, 200, 1e-3);
    // The origin is reset where the stage stands: it reads 0 there now.
    w.Config()["Common"]["MotorPos"]["X"]["VQStageSim"] = 0;
    ASSERT_NEAR(w.Root().MoveMotor("X", w.Ctx(), 0, nullptr, nullptr), 0, 1e-6);
    w.Par()["Params"]["VQAcquisition"]["Temp"]["XYZ"] = 1;
    Background();
    std::tie(x0, x1) = CursorX();
    EXPECT_NEAR(x0, 0, 1e-3);
    EXPECT_NEAR(x1, 200, 1e-3);
    // A move from the new origin moves the cursor by as much.
    MoveXY(50, 0);
    Background();
    std::tie(x0, x1) = CursorX();
    EXPECT_NEAR(x0, 50, 1e-3);
    EXPECT_NEAR(x1, 250, 1e-3);
}
