// Focus tracking on live frames of a chart blurred by |z - z0| (sigma 1.5 px
// per um) on the simulated Z stage: Z settles at the chart's focus, an
// objective change switches tracking off, a narrow frame fails.

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/data/tree_values.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "modules/acquisition/plugins/VQVideoTreatment/tests/treatment_steps.h"
#include "modules/acquisition/plugins/VQVideoTreatment/video_treatment.h"
#include "modules/acquisition/testing/point_detector_world.h"
#include "modules/acquisition/testing/widget_recorder.h"
#include "sdk/vq_widget_kinds.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_motor_codes.h"

namespace {

constexpr int kW = 240, kH = 180;

class FocusTracking : public ::testing::Test {
protected:
    FocusTracking() : FocusTracking([](const CVQVar&) {}) {}
    // `beforeStart` writes the module's parameters before the module starts.
    explicit FocusTracking(const std::function<void(const CVQVar&)>& beforeStart)
        : w("focustrack") {
        using kestrola::acquisition_testing::LinkModules;
        LinkModules(std::filesystem::path(KESTROLA_STAGE_DIR) / "MODULES/ACQUISITION/PLUGINS",
                    w.folder / "tree/MODULES/ACQUISITION/PLUGINS");
        LinkModules(std::filesystem::path(KESTROLA_STAGE_SIM_TREE) / "MODULES/ACQUISITION/BASIC",
                    w.folder / "tree/MODULES/ACQUISITION/BASIC");
        for (const char* axis : {"X", "Y", "Z", "Objective"}) {
            const CVQVar entry = w.Config()["Hardware"]["Motors"][axis]["VQStageSim"];
            entry["Mode"] = 0;
            entry["Af"] = 0.001;
            w.Config()["Common"]["MotorPos"][axis]["VQStageSim"] = 0;
            w.Config()["Common"]["MotorState"][axis]["VQStageSim"] = 1;
        }
        w.Load("VQStageSim");
        beforeStart(Own());
        w.Load("VQVideoTreatment");
        id = treatment_testing::NewVideo(w, kW, kH, 0.5f);
        // A chart of sharp bars and dots.
        chart = cv::Mat(kH, kW, CV_8UC3, cv::Scalar(90, 90, 90));
        for (int x0 = 0; x0 < kW; x0 += 12) cv::rectangle(chart, cv::Rect(x0, 0, 5, kH), cv::Scalar(220, 220, 220), -1);
        for (int y0 = 6; y0 < kH; y0 += 15)
            for (int x0 = 3; x0 < kW; x0 += 15) cv::circle(chart, cv::Point(x0, y0), 2, cv::Scalar(20, 20, 20), -1);
    }
    CVQVar Own() { return w.Par()["Params"][static_cast<int32_t>(GetHash("VQVideoTreatment"))]; }
    // The rows the module's panel declares as it stands.
    kestrola::acquisition_testing::CommandRecorder Panel() { return treatment_testing::Panel(w); }
    // One frame at the present Z, blurred by its distance from z0; with
    // sent and shown, the frame as it went in and as the module left it.
    int32_t Frame(double z0, int width = kW, cv::Mat* sent = nullptr, cv::Mat* shown = nullptr) {
        const double z = w.Position("Z");
        const double sigma = 1.5 * std::fabs(z - z0);
        cv::Mat frame;
        if (sigma > 0.05)
            cv::GaussianBlur(chart, frame, cv::Size(0, 0), sigma);
        else
            frame = chart.clone();
        if (width != kW) frame = frame(cv::Rect(0, 0, width, kH)).clone();
        if (sent) *sent = frame.clone();
        // The frame's bitmap header as the video module hands it: width at byte 4, height at 8.
        int32_t header[10] = {40, width, kH, 0, 0, 0, 0, 0, 0, 0};
        CVQParList params("DataID", CVQPar(id), "RTD", CVQPar::ByPointer(VQ_BYTES, frame.data), "Size",
                          CVQPar(static_cast<int32_t>(frame.total() * 3)), "Header",
                          CVQPar::ByPointer(VQ_BYTES, header));
        const int32_t result = w.Call("VQVideoTreatment", "Apply", &params);
        if (shown) *shown = frame;
        // The module's moves are queued on the motor thread and not waited
        // for: the next frame and every read of Z come once they ran.
        WaitForMotors();
        return result;
    }
    // Until the motor queue is empty: a waited move off the GUI thread (X
    // sent again where it stands) returns once every move queued before it ran.
    void WaitForMotors() {
        const double x = w.Position("X");
        std::thread([&] { w.Root().MoveStage("X", x, w.Ctx(), VQMS_RESEND, nullptr, 0, 0, 0); }).join();
    }
    int32_t Oper(int32_t code, int32_t argument);
    // The module's command object, as its panel binds it.
    const CVQManager* Object();
    // Whether a frame taken `dx` along X from the tracking's reference place
    // counts as another place: the reference then follows the stage.
    bool ReferenceFollowsAShiftOf(float dx);
    kestrola::acquisition_testing::PointDetectorWorld w;
    int32_t id = 0;
    cv::Mat chart;
};

// The module's commands through its panel's binding.
int32_t FocusTracking::Oper(int32_t code, int32_t argument) {
    struct Recorder final : IVQWidger {
        int32_t AddWidget(int32_t, const void*, CVQVar*, uint32_t, int32_t, int32_t, const char*, const void*) override { return 0; }
        int32_t SetCommand(void* o, VQCommandProc m, int32_t, int32_t, int32_t) override {
            if (m) object = o, method = m;
            return 0;
        }
        int32_t SetProperty(int32_t, double, double) override { return 0; }
        void* object = nullptr;
        VQCommandProc method = nullptr;
    } recorder;
    CVQParList params("pWidger", CVQPar::ByPointer(VQ_BYTES, static_cast<IVQWidger*>(&recorder)));
    w.Root().CallModule("VQVideoTreatment", "Gui", &params, w.Ctx(), 0);
    if (!recorder.method) return -1;
    int32_t result = 0;
    std::thread([&] { result = recorder.method(recorder.object, code, argument, w.Ctx()); }).join();
    return result;
}

const CVQManager* FocusTracking::Object() { return treatment_testing::ModuleObject(w); }

bool FocusTracking::ReferenceFollowsAShiftOf(float dx) {
    const CVQManager* m = Object();
    EXPECT_NE(m, nullptr);
    if (!m) return false;
    EXPECT_EQ(Oper(FOCUS, FOCUS_RUN), 0);
    const double z0 = w.Position("Z") + 3;
    EXPECT_EQ(Frame(z0), 0);  // the restart: centre, objective, scale and clock
    const auto x = static_cast<float>(w.Position("X")), y = static_cast<float>(w.Position("Y"));
    auto& s = const_cast<VQFocusState&>(m->Focus());
    s.refX = x - dx;
    s.refY = y;
    EXPECT_EQ(Frame(z0), 0);
    return m->Focus().refX == x;
}

TEST_F(FocusTracking, ZSettlesAtTheChartsFocus) {
    const double start = w.Position("Z"), z0 = start + 3;
    ASSERT_EQ(Oper(FOCUS, FOCUS_RUN), 0);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(Frame(z0), 0) << i;
    EXPECT_NEAR(w.Position("Z"), z0, 0.2 + 1e-6);
}

// While the motor service reports a move under way (queued or running) a
// frame is neither measured nor stepped from: the position read is not yet
// the one the last target asked for. Idle again, the tracking goes on.
TEST_F(FocusTracking, NoStepWhileTheMotorIsBusy) {
    const double start = w.Position("Z"), z0 = start + 3;
    ASSERT_EQ(Oper(FOCUS, FOCUS_RUN), 0);
    int32_t state = 0;
    w.Root().MoveMotor(nullptr, w.Ctx(), VQMS_BUSY_UP, nullptr, nullptr);
    w.Root().MoveMotor("Z", w.Ctx(), 0, &state, nullptr);
    ASSERT_EQ(state & 1, 1);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(Frame(z0), 0) << i;
    EXPECT_EQ(w.Position("Z"), start);
    w.Root().MoveMotor(nullptr, w.Ctx(), VQMS_BUSY_DOWN, nullptr, nullptr);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(Frame(z0), 0) << i;
    EXPECT_NEAR(w.Position("Z"), z0, 0.2 + 1e-6);
}

// The display from the frame stack (sharpest frame, or the composite of
// five) takes nothing from the tracking itself.
TEST_F(FocusTracking, ZSettlesWhileTheStackIsShown) {
    const double start = w.Position("Z"), z0 = start + 3;
    ASSERT_EQ(Oper(FOCUS, FOCUS_RUN), 0);
    Own()["WYmode"] = 4;
    for (int i = 0; i < 100; ++i) ASSERT_EQ(Frame(z0), 0) << i;
    EXPECT_NEAR(w.Position("Z"), z0, 0.2 + 1e-6);
}

// The debug scan steps Z over the range, writes sharpness and brightness
// against Z, then goes back to 0 and ends itself.
TEST_F(FocusTracking, TheDebugScanWritesSharpnessAgainstZ) {
    // The module's own data folder: $XDG_DATA_HOME/kestrola (the test's may be moved elsewhere).
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const std::filesystem::path folder =
        (xdg && *xdg ? std::filesystem::path(xdg) : kestrola::os::homeFolder() / ".local/share") / "kestrola" / "Debug";
    std::filesystem::create_directories(folder);
    std::filesystem::remove(folder / "f.txt");
    const double start = w.Position("Z");
    ASSERT_EQ(Oper(FOCUS, FOCUS_RUN), 0);
    Own()["WYmode"] = 8;
    std::vector<double> zs;
    for (int i = 0; i < 400 && (static_cast<int32_t>(Own()["WYmode"]) & 8); ++i) {
        Frame(start);
        zs.push_back(w.Position("Z"));
    }
    EXPECT_EQ(static_cast<int32_t>(Own()["WYmode"]) & 8, 0);  // the scan ended
    ASSERT_GT(zs.size(), 10u);
    EXPECT_LT(zs[1], start - 1);  // from the range's low end
    EXPECT_GT(*std::max_element(zs.begin(), zs.end()), start + 1);  // up to its high end
    std::ifstream lines(folder / "f.txt");
    int count = 0;
    for (std::string line; std::getline(lines, line);) count += line.find(';') != std::string::npos;
    EXPECT_GT(count, 10);
}

// A restart centres the range on Z and forgets the samples, but keeps the Z
// of the last measured frame: after Z was moved by hand while the tracking
// was off, the first frame only notes the new Z (Z still moving), and the
// next one is measured and stepped from.
TEST_F(FocusTracking, AfterARestartFarFromTheLastMeasuredZTheFirstFrameOnlyNotesZ) {
    // The module's object, taken while the tracking is off: its panel, built
    // without the live video, would switch the tracking off between frames.
    const CVQManager* m = Object();
    ASSERT_NE(m, nullptr);
    const double start = w.Position("Z");
    ASSERT_EQ(Oper(FOCUS, FOCUS_RUN), 0);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(Frame(start + 3), 0) << i;
    ASSERT_EQ(Oper(FOCUS, 0), 0);
    const double moved = start + 20;
    std::thread([&] { w.Root().MoveStage("Z", moved, w.Ctx(), 0, nullptr, 0, 0, 0); }).join();
    WaitForMotors();
    ASSERT_EQ(Oper(FOCUS, FOCUS_RUN), 0);
    ASSERT_EQ(Frame(moved + 3), 0);
    EXPECT_TRUE(m->Focus().history.empty());
    EXPECT_FLOAT_EQ(m->Focus().lastZ, static_cast<float>(moved));
    EXPECT_FLOAT_EQ(m->Focus().centre, static_cast<float>(moved));
    EXPECT_EQ(w.Position("Z"), moved);
    ASSERT_EQ(Frame(moved + 3), 0);
    ASSERT_EQ(m->Focus().history.size(), 1u);
    EXPECT_FLOAT_EQ(m->Focus().history[0].z, static_cast<float>(moved));
    EXPECT_NE(w.Position("Z"), moved);
}

TEST_F(FocusTracking, BadFramesAndAnObjectiveChange) {
    ASSERT_EQ(Oper(FOCUS, FOCUS_RUN), 0);
    const double z = w.Position("Z");
    Frame(z + 3, 99);  // too narrow: nothing moves
    EXPECT_EQ(w.Position("Z"), z);
    Frame(z + 3);
    // Another objective switches tracking off.
    std::thread([&] { w.Root().MoveStage("Objective", 1, w.Ctx(), 0, nullptr, 0, 0, 0); }).join();
    Frame(z + 3);
    const double after = w.Position("Z");
    for (int i = 0; i < 5; ++i) Frame(z + 3);
    EXPECT_EQ(w.Position("Z"), after);
    // The sharpness of a 2-byte pixel is -1.
    std::vector<uint8_t> grey;
    float f = 0, b = 0;
    std::vector<uint8_t> frame(static_cast<size_t>(kW) * kH * 2, 1);
    video_treatment::MeasureSharpness(frame.data(), kW, kH, 2, grey, f, b);
    EXPECT_EQ(f, -1.f);
}

// A frame whose grey buffer cannot be had (a claimed width of -3 asks for
// more than a buffer can hold) measures -1, as a pixel kind the measure does
// not take, without throwing on the frame thread and without reading it.
TEST(FocusSharpness, AGreyBufferThatCannotBeHadMeasuresMinusOne) {
    std::vector<uint8_t> frame(16, 1), grey;
    float f = 0, b = 0;
    EXPECT_NO_THROW(video_treatment::MeasureSharpness(frame.data(), -3, 300, 3, grey, f, b));
    EXPECT_EQ(f, -1.f);
}

}  // namespace

namespace {

TEST_F(FocusTracking, TheLampBarFollowsTheLamp) {
    const CVQVar lamp = w.Config()["Hardware"]["Motors"]["WhiteLamp"]["VQStageSim"];
    lamp["Mode"] = 0;
    lamp["Af"] = 0.001;
    w.Config()["Common"]["MotorPos"]["WhiteLamp"]["VQStageSim"] = 35000;
    w.Config()["Common"]["MotorState"]["WhiteLamp"]["VQStageSim"] = 1;
    // Without live video the bar is absent.
    EXPECT_TRUE(kestrola::acquisition_testing::BuildHook(*w.world, w.Ctx(), "FieldBarA", 0).widgets.empty());
    w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), 1, 0, nullptr, nullptr, nullptr, nullptr);
    auto bar = kestrola::acquisition_testing::BuildHook(*w.world, w.Ctx(), "FieldBarA", 0);
    EXPECT_NEAR(Own()["Lamp"].Get(0.0), 35.0, 1e-9);
    EXPECT_NE(bar.Find(VQW_KIND_LABEL, "35%"), nullptr);
    const auto* slider = bar.Find(VQW_KIND_SLIDER, "");
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->flags & 0x100, 0);
    // A later pass leaves a level the user set alone while the lamp stays.
    Own()["Lamp"] = 42.0;
    bar = kestrola::acquisition_testing::BuildHook(*w.world, w.Ctx(), "FieldBarA", 0);
    EXPECT_NEAR(Own()["Lamp"].Get(0.0), 42.0, 1e-9);
    EXPECT_NE(bar.Find(VQW_KIND_LABEL, "35%"), nullptr);
    // The slider's level reaches the lamp with the next live frame.
    Own()["Lamp"] = 50.0;
    Frame(0);
    EXPECT_NEAR(w.Position("WhiteLamp"), 50.0, 1e-6);
    bar = kestrola::acquisition_testing::BuildHook(*w.world, w.Ctx(), "FieldBarA", 0);
    EXPECT_NE(bar.Find(VQW_KIND_LABEL, "50%"), nullptr);
    // While motors are busy the new level waits for a frame after them.
    int32_t state = 0;
    w.Root().MoveMotor(nullptr, w.Ctx(), VQMS_BUSY_UP, &state, nullptr);
    Own()["Lamp"] = 60.0;
    Frame(0);
    EXPECT_NEAR(w.Position("WhiteLamp"), 50.0, 1e-6);
    w.Root().MoveMotor(nullptr, w.Ctx(), VQMS_BUSY_DOWN, &state, nullptr);
    Frame(0);
    EXPECT_NEAR(w.Position("WhiteLamp"), 60.0, 1e-6);
    // A lamp this module does not drive: no bar.
    lamp["Mode"] = 1;
    EXPECT_TRUE(kestrola::acquisition_testing::BuildHook(*w.world, w.Ctx(), "FieldBarA", 0).widgets.empty());
}

// While a topography runs the slider carries 0x100; without a lamp entry in
// the motor table the bar is absent.
TEST_F(FocusTracking, TheLampSliderIsMarkedDuringATopographyAndNoLampEntryMeansNoBar) {
    using kestrola::acquisition_testing::BuildHook;
    w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), 1, 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(BuildHook(*w.world, w.Ctx(), "FieldBarA", 0).widgets.empty()) << "no WhiteLamp entry";
    const CVQVar lamp = w.Config()["Hardware"]["Motors"]["WhiteLamp"]["VQStageSim"];
    lamp["Mode"] = 0;
    lamp["Af"] = 0.001;
    w.Config()["Common"]["MotorPos"]["WhiteLamp"]["VQStageSim"] = 12500;
    w.Config()["Common"]["MotorState"]["WhiteLamp"]["VQStageSim"] = 1;
    auto* m = const_cast<CVQManager*>(Object());
    ASSERT_NE(m, nullptr);
    for (const int32_t run : {0, int32_t{TOPO_RUN}, int32_t{TOPO_RUN | TOPO_DONE}, int32_t{FOCUS_RUN}}) {
        SCOPED_TRACE(run);
        m->m_run = run;
        const auto bar = BuildHook(*w.world, w.Ctx(), "FieldBarA", 0);
        EXPECT_NE(bar.Find(VQW_KIND_LABEL, "12.5%"), nullptr);
        const auto* slider = bar.Find(VQW_KIND_SLIDER, "");
        ASSERT_NE(slider, nullptr);
        EXPECT_EQ(slider->flags & 0x100, (run & TOPO_RUN) ? 0x100 : 0);
        EXPECT_EQ(slider->flags & 0x8000000, 0x8000000);
    }
    m->m_run = 0;
}

}  // namespace

namespace {

// Answers the slider's measured width and keeps the sizes given.
int32_t g_measuredSliderWidth = 0;
class SliderWidthRecorder final
    : public kestrola::acquisition_testing::RecordedWidgets<
          kestrola::acquisition_testing::CommandWidget> {
public:
    int32_t AddWidget(int32_t kind, const void* text, CVQVar*, uint32_t flags, int32_t a, int32_t,
                      const char* image, const void*) override {
        widgets.push_back({kind, text ? static_cast<const char*>(text) : "", image ? image : "",
                           static_cast<int32_t>(flags), a});
        return 0;
    }
    int32_t SetProperty(int32_t code, double a, double) override {
        if (code == VQWP_SIZE) sizes.push_back(static_cast<int32_t>(a));
        return code == VQWP_READ_SIZE ? g_measuredSliderWidth : 0;
    }
    std::vector<int32_t> sizes;
};

// The first width measured is the reference; a later width the user gave
// is kept and sizes the slider from then on.
TEST_F(FocusTracking, TheLampSliderKeepsTheWidthTheUserGaveIt) {
    const CVQVar lamp = w.Config()["Hardware"]["Motors"]["WhiteLamp"]["VQStageSim"];
    lamp["Mode"] = 0;
    lamp["Af"] = 0.001;
    w.Config()["Common"]["MotorPos"]["WhiteLamp"]["VQStageSim"] = 35000;
    w.Config()["Common"]["MotorState"]["WhiteLamp"]["VQStageSim"] = 1;
    w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), 1, 0, nullptr, nullptr, nullptr, nullptr);
    const CVQVar stored = w.Data()["Locals"][static_cast<int32_t>(GetHash("VQVideoTreatment"))]["LampSlidW"];
    const auto pass = [&](int32_t measured) {
        g_measuredSliderWidth = measured;
        return kestrola::acquisition_testing::BuildHook<SliderWidthRecorder>(*w.world, w.Ctx(),
                                                                             "FieldBarA", 0);
    };
    const struct {
        int32_t measured, size, sliderBit;
    } passes[] = {{120, -120, 0}, {120, -120, 1}, {160, -160, 1}, {160, -160, 1}};
    for (const auto& p : passes) {
        const SliderWidthRecorder bar = pass(p.measured);
        ASSERT_FALSE(bar.sizes.empty()) << p.measured;
        EXPECT_EQ(bar.sizes.back(), p.size) << p.measured;
        const auto* slider = bar.Find(VQW_KIND_SLIDER, "");
        ASSERT_NE(slider, nullptr);
        EXPECT_EQ(slider->flags & 1, p.sliderBit) << p.measured;
    }
    EXPECT_EQ(static_cast<int32_t>(stored), 160);
}

// The bar's declarations in order, with the option words given before a
// widget and the commands bound to it.
class LampBarRecorder final : public IVQWidger {
public:
    int32_t AddWidget(int32_t kind, const void* text, CVQVar* node, uint32_t flags, int32_t a, int32_t b,
                      const char* image, const void* tip) override {
        rows.AddWidget(kind, text, node, flags, a, b, image, tip);
        rows.widgets.back().options = static_cast<uint32_t>(m_nOptions);
        m_nOptions = 0;
        return 0;
    }
    int32_t SetCommand(void* object, VQCommandProc method, int32_t p1, int32_t p2, int32_t key) override {
        auto& w = rows.widgets.back();
        w.object = object;
        w.method = method;
        w.p1 = p1;
        w.p2 = p2;
        w.key = key;
        w.bound = true;
        return 0;
    }
    int32_t SetProperty(int32_t code, double a, double b) override {
        if (code == VQWP_NEXT_OPTIONS) m_nOptions = static_cast<int32_t>(a);
        if (code == VQWP_READ_SIZE) readSizeArguments.push_back(static_cast<int32_t>(a));
        return rows.SetProperty(code, a, b);
    }
    kestrola::acquisition_testing::RowRecorder rows;
    std::vector<int32_t> readSizeArguments;

private:
    int32_t m_nOptions = 0;
};

// The row group of the lamp: an inner group (spacer, the lamp's picture as
// a button with its pending word, the level text), then the slider over the
// lamp node, sized by the stored width, and a closing blank.
TEST_F(FocusTracking, TheLampBarDeclaresItsGroupsPictureLevelAndSliderInOrder) {
    const CVQVar lamp = w.Config()["Hardware"]["Motors"]["WhiteLamp"]["VQStageSim"];
    lamp["Mode"] = 0;
    lamp["Af"] = 0.001;
    w.Config()["Common"]["MotorPos"]["WhiteLamp"]["VQStageSim"] = 35000;
    w.Config()["Common"]["MotorState"]["WhiteLamp"]["VQStageSim"] = 1;
    w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), 1, 0, nullptr, nullptr, nullptr, nullptr);
    const LampBarRecorder bar =
        kestrola::acquisition_testing::BuildHook<LampBarRecorder>(*w.world, w.Ctx(), "FieldBarA", 0);
    const int32_t key = static_cast<int32_t>(GetHash("VQVideoTreatment"));
    const std::vector<std::string> expected = {
        "6 0x40000001 5 +597", "(", "6 0x40000000 3 +602", "size 8", "(", "5 0x1 0", "5 0 0 WL",
        "5 0 0 35%",           ")", "16 0x8000000 0",      "size -120", "5 0 0  ",  ")"};
    EXPECT_EQ(bar.rows.Lines(key), expected);
    EXPECT_EQ(bar.readSizeArguments, std::vector<int32_t>{1});
    const auto* picture = bar.rows.Find(VQW_KIND_LABEL, "WL");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->options, 14u);
    EXPECT_EQ(picture->tip, "White lamp");
    const auto* slider = bar.rows.Find(VQW_KIND_SLIDER, "");
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->b, 100000);
    EXPECT_EQ(slider->tip, "White lamp");
    ASSERT_TRUE(slider->hasNode);
    EXPECT_NEAR(slider->node.Get(0.0), 35.0, 1e-9);
    CVQVar bound = slider->node;
    bound = 41.5;  // what the slider stores is the level the frame treatment reads
    EXPECT_NEAR(Own()["Lamp"].Get(0.0), 41.5, 1e-9);
    // Both only store into their node: bound to the manager, no method, the
    // module's key.
    for (const auto* widget : {picture, slider}) {
        EXPECT_TRUE(widget->bound);
        EXPECT_EQ(static_cast<const void*>(widget->object), static_cast<const void*>(Object()));
        EXPECT_EQ(widget->method, nullptr);
        EXPECT_EQ(widget->p1, 0);
        EXPECT_EQ(widget->p2, 0);
        EXPECT_EQ(widget->key, key);
    }
}

}  // namespace

namespace {

TEST_F(FocusTracking, TheCameraBarShowsAndSwitchesTheTracking) {
    using kestrola::acquisition_testing::BuildHook;
    // Without live video nothing is declared.
    EXPECT_TRUE(BuildHook(*w.world, w.Ctx(), "FieldBar", 0).widgets.empty());
    w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), 1, 0, nullptr, nullptr, nullptr, nullptr);
    auto bar = BuildHook(*w.world, w.Ctx(), "FieldBar", 0);
    const auto* wayline = bar.Find(VQW_KIND_LABEL, "wy");
    ASSERT_NE(wayline, nullptr);
    ASSERT_NE(bar.Find(VQW_KIND_LABEL, "fc"), nullptr);
    EXPECT_EQ(kestrola::acquisition_testing::Press(wayline, w.Ctx()), 0);
    bar = BuildHook(*w.world, w.Ctx(), "FieldBar", 0);
    EXPECT_NE(bar.Find(VQW_KIND_LABEL, "wya"), nullptr);
    // The live video ends: the tracking is switched off with it.
    w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), 0, 1, nullptr, nullptr, nullptr, nullptr);
    BuildHook(*w.world, w.Ctx(), "FieldBar", 0);
    w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), 1, 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(BuildHook(*w.world, w.Ctx(), "FieldBar", 0).Find(VQW_KIND_LABEL, "wy"), nullptr);
}

// The live video ends: a tracking that ran is shut down with its history and
// display stack; a stack that was never made keeps its count, and a tracking
// that was off loses nothing.
TEST_F(FocusTracking, TheEndOfTheLiveVideoShutsTheTrackingDown) {
    using kestrola::acquisition_testing::BuildHook;
    auto* m = const_cast<CVQManager*>(Object());
    ASSERT_NE(m, nullptr);
    auto& focus = const_cast<VQFocusState&>(m->Focus());
    struct Case {
        int32_t run;
        bool stacked;
        int32_t countAfter;
        bool kept;  // the history and the stack
    };
    for (const Case c : {Case{FOCUS_RUN | FOCUS_MOVING, true, 0, false}, Case{FOCUS_RUN, false, 4, false},
                         Case{0, true, 4, true}}) {
        SCOPED_TRACE(c.run);
        m->m_run = c.run;
        Own()["WYrun"] = c.run;
        focus.history.assign(3, XYZF{});
        focus.stack.assign(c.stacked ? 50 : 0, 7);
        focus.stackCount = 4;
        w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), 0, 1, nullptr, nullptr, nullptr, nullptr);
        EXPECT_TRUE(BuildHook(*w.world, w.Ctx(), "FieldBar", 0).widgets.empty());
        EXPECT_EQ(m->m_run.load(), 0);
        EXPECT_EQ(static_cast<int32_t>(Own()["WYrun"]), 0);
        EXPECT_EQ(focus.history.size(), c.kept ? 3u : 0u);
        EXPECT_EQ(focus.stack.size(), c.kept ? 50u : 0u);
        EXPECT_EQ(focus.stackCount, c.countAfter);
    }
}

// Each run word gives the two buttons their image and tip, and binds each to
// the run word its press sends; without a usable Z motor neither is declared.
TEST_F(FocusTracking, TheCameraBarFollowsTheRunWord) {
    using kestrola::acquisition_testing::BuildHook;
    auto* m = const_cast<CVQManager*>(Object());
    ASSERT_NE(m, nullptr);
    w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), 1, 0, nullptr, nullptr, nullptr, nullptr);
    struct Case {
        int32_t run;
        std::vector<std::string> focusImages;
        const char* focusTip;
        int32_t focusSends;
        std::vector<std::string> topoImages;
        int32_t topoSends;
    };
    const Case cases[] = {
        {0, {"wy"}, "Wayline", 0x01, {"fc"}, 0x02},
        {FOCUS_RUN | FOCUS_OVER_RANGE | FOCUS_MOVING, {"wyo"}, "Wayline over range", 0x30, {"fc"}, 0x33},
        {FOCUS_RUN | FOCUS_MOVING, {"WY1", "WY2"}, "Wayline active", 0x10, {"fc"}, 0x13},
        {FOCUS_RUN | TOPO_RUN | TOPO_DONE, {"wya"}, "Wayline active", 0x42, {"fcd"}, 0x01},
        {TOPO_RUN, {"wy"}, "Wayline", 0x03, {"FC1", "FC2", "FC3", "FC4"}, 0x00},
        {TOPO_DONE, {"wy"}, "Wayline", 0x41, {"fc"}, 0x02},
    };
    const auto oneOf = [](const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.run);
        m->m_run = c.run;
        const auto bar = BuildHook(*w.world, w.Ctx(), "FieldBar", 0);
        std::vector<const kestrola::acquisition_testing::CommandWidget*> buttons;
        for (const auto& widget : bar.widgets)
            if (!widget.image.empty()) buttons.push_back(&widget);
        ASSERT_EQ(buttons.size(), 2u);
        EXPECT_TRUE(oneOf(c.focusImages, buttons[0]->image)) << buttons[0]->image;
        EXPECT_EQ(buttons[0]->tip, c.focusTip);
        EXPECT_EQ(buttons[0]->p1, FOCUS);
        EXPECT_EQ(buttons[0]->p2, c.focusSends);
        EXPECT_TRUE(oneOf(c.topoImages, buttons[1]->image)) << buttons[1]->image;
        EXPECT_EQ(buttons[1]->tip, "Focura");
        EXPECT_EQ(buttons[1]->p1, TOPO);
        EXPECT_EQ(buttons[1]->p2, c.topoSends);
    }
    m->m_run = 0;
    w.Config()["Hardware"]["Motors"]["Z"]["VQStageSim"]["Mode"] = 1;
    EXPECT_TRUE(BuildHook(*w.world, w.Ctx(), "FieldBar", 0).widgets.empty()) << "a Z motor marked unusable";
    w.Config()["Hardware"]["Motors"]["Z"].Remove(1);
    EXPECT_TRUE(BuildHook(*w.world, w.Ctx(), "FieldBar", 0).widgets.empty()) << "no Z motor";
}

// Each toggle is an image widget after an empty spacer, with its options and
// flags, bound under the key of its command text: the name key of the text
// plus the module key.
TEST_F(FocusTracking, EachToggleFollowsASpacerAndIsBoundUnderItsCommandsKey) {
    using kestrola::acquisition_testing::BuildHook;
    auto* m = const_cast<CVQManager*>(Object());
    ASSERT_NE(m, nullptr);
    w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), 1, 0, nullptr, nullptr, nullptr, nullptr);
    const uint32_t module = GetHash("VQVideoTreatment");
    struct Case {
        int32_t run;
        const char* focus;
        const char* topo;
    };
    const Case cases[] = {
        {0, "&CVQManager::Oper,GetParam_(FOCUS),GetParam_(m_run|FOCUS_RUN)",
         "&CVQManager::Oper,GetParam_(TOPO),GetParam_((m_run&~TOPO_DONE)|TOPO_RUN)"},
        {FOCUS_RUN | TOPO_RUN, "&CVQManager::Oper,GetParam_(FOCUS),GetParam_(m_run&~FOCUS_RUN)",
         "&CVQManager::Oper,GetParam_(TOPO),GetParam_(m_run&~(TOPO_RUN|TOPO_DONE))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.run);
        m->m_run = c.run;
        const auto bar =
            BuildHook<kestrola::testing::RecordingWidger>(*w.world, w.Ctx(), "FieldBar", 0);
        ASSERT_EQ(bar.widgets.size(), 4u);
        for (size_t i : {size_t{0}, size_t{2}}) {
            EXPECT_EQ(bar.widgets[i].kind, VQW_KIND_LABEL) << i;
            EXPECT_TRUE(bar.widgets[i].text.empty() && bar.widgets[i].image.empty()) << i;
        }
        const std::pair<size_t, const char*> buttons[] = {{1, c.focus}, {3, c.topo}};
        for (const auto& [i, command] : buttons) {
            const auto& button = bar.widgets[i];
            EXPECT_EQ(button.kind, VQW_KIND_LABEL) << command;
            EXPECT_EQ(button.flags, 0x8000u) << command;
            EXPECT_EQ(button.options, 14u) << command;
            EXPECT_TRUE(button.bound) << command;
            EXPECT_EQ(static_cast<uint32_t>(button.key), GetHash(command) + module) << command;
        }
    }
    m->m_run = 0;
}

// A moving target blinks the tracking's image in half-second slots of the
// program's clock and a running topography steps through its four frames in
// quarter-second slots, one image per GUI pass.
TEST_F(FocusTracking, TheBlinkAndTheAnimationFollowTheClocksTimeSlots) {
    using kestrola::acquisition_testing::BuildHook;
    auto* m = const_cast<CVQManager*>(Object());
    ASSERT_NE(m, nullptr);
    w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), 1, 0, nullptr, nullptr, nullptr, nullptr);
    m->m_run = FOCUS_RUN | FOCUS_MOVING | TOPO_RUN;
    std::set<std::string> seenFocus, seenTopo;
    for (int pass = 0; pass < 8; ++pass) {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(w.clock.now().time_since_epoch())
                .count();
        SCOPED_TRACE(ms);
        const auto bar = BuildHook(*w.world, w.Ctx(), "FieldBar", 0);
        std::vector<std::string> images;
        for (const auto& widget : bar.widgets)
            if (!widget.image.empty()) images.push_back(widget.image);
        ASSERT_EQ(images.size(), 2u);
        EXPECT_EQ(images[0], (ms / 500) % 2 == 0 ? "WY1" : "WY2");
        EXPECT_EQ(images[1], "FC" + std::to_string((ms / 250) % 4 + 1));
        seenFocus.insert(images[0]);
        seenTopo.insert(images[1]);
        w.clock.advance(std::chrono::milliseconds(250));
    }
    EXPECT_EQ(seenFocus.size(), 2u);
    EXPECT_EQ(seenTopo.size(), 4u);
    m->m_run = 0;
}

// The camera area wraps the lamp bar, a spacer and the two toggles in one row
// group of its own, which it opens first and closes last.
TEST_F(FocusTracking, TheCameraAreaHoldsTheBarsInOneRowGroup) {
    using kestrola::acquisition_testing::BuildHook;
    w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), 1, 0, nullptr, nullptr, nullptr, nullptr);
    const auto area = BuildHook(*w.world, w.Ctx(), "CameraArea", 0);
    ASSERT_GE(area.widgets.size(), 4u);
    EXPECT_EQ(area.widgets[0].kind, VQW_KIND_GRID);
    EXPECT_EQ(area.widgets[0].flags, 1073741829);
    EXPECT_EQ(area.widgets[0].a, 10);
    EXPECT_EQ(area.widgets[1].kind, VQW_KIND_OPEN_GROUP);
    EXPECT_EQ(area.widgets.back().kind, VQW_KIND_CLOSE_GROUP);
    const auto* wayline = area.Find(VQW_KIND_LABEL, "wy");
    const auto* focura = area.Find(VQW_KIND_LABEL, "fc");
    ASSERT_NE(wayline, nullptr);
    ASSERT_NE(focura, nullptr);
    EXPECT_LT(wayline, focura);
    // Without live video the group stands empty: no toggle, no lamp.
    w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), 0, 1, nullptr, nullptr, nullptr, nullptr);
    const auto idle = BuildHook(*w.world, w.Ctx(), "CameraArea", 0);
    std::vector<int32_t> kinds;
    for (const auto& widget : idle.widgets) kinds.push_back(widget.kind);
    EXPECT_EQ(kinds, (std::vector<int32_t>{VQW_KIND_GRID, VQW_KIND_OPEN_GROUP, VQW_KIND_LABEL, VQW_KIND_CLOSE_GROUP}));
}

// The live video ending while the tracking runs: the pass switches it off,
// empties its history and releases the frames it kept for display.
TEST_F(FocusTracking, TheLiveVideoEndingReleasesTheTrackingsFrames) {
    using kestrola::acquisition_testing::BuildHook;
    const CVQManager* m = Object();
    ASSERT_NE(m, nullptr);
    w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), 1, 0, nullptr, nullptr, nullptr, nullptr);
    const double z0 = w.Position("Z") + 3;
    ASSERT_EQ(Oper(FOCUS, FOCUS_RUN), 0);
    for (int i = 0; i < 100 && (m->Focus().stack.empty() || m->Focus().stackCount == 0); ++i) Frame(z0);
    ASSERT_FALSE(m->Focus().stack.empty());
    ASSERT_NE(m->Focus().stackCount, 0);
    ASSERT_FALSE(m->Focus().history.empty());
    w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), 0, 1, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(BuildHook(*w.world, w.Ctx(), "FieldBar", 0).widgets.empty());
    EXPECT_EQ(m->m_run.load(), 0);
    EXPECT_EQ(static_cast<int32_t>(Own()["WYrun"]), 0);
    EXPECT_TRUE(m->Focus().history.empty());
    EXPECT_TRUE(m->Focus().stack.empty());
    EXPECT_EQ(m->Focus().stack.capacity(), 0u);
    EXPECT_EQ(m->Focus().stackCount, 0);
}

}  // namespace

namespace {

TEST_F(FocusTracking, AFocusBeyondTheRangeTakesZToItsEdge) {
    // The range is the start +- 7 um ("Short", 14 um span, objective factor
    // 1); the chart's focus 2 um beyond its upper edge.
    Own()["WYrange"][0] = 0;
    const double start = w.Position("Z");
    ASSERT_EQ(Oper(FOCUS, FOCUS_RUN), 0);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(Frame(start + 9), 0) << i;
    EXPECT_NEAR(w.Position("Z"), start + 7, 1e-6);
    w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), 1, 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(kestrola::acquisition_testing::BuildHook(*w.world, w.Ctx(), "FieldBar", 0).Find(VQW_KIND_LABEL, "wyo"),
              nullptr);
}

// The live road of the extended-focus scan: "Focura" under the live video
// steps Z over the range around the present focus, frame by frame; a flat
// chart in focus 1 um above the start comes out as a level topography there.
TEST_F(FocusTracking, ALiveScanOnTheSimulatedZ) {
    const double start = w.Position("Z"), z0 = start + 1;
    w.Data()["ActDataType"]["Video"] = id;
    // The topography copies the video's row limit: the largest lets every row through.
    w.Data()["Datas"][id]["Temp"]["MaxRow"] = INT32_MAX;
    // The live video, with the state bit that chooses the live topography.
    w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), 0x21, 0, nullptr, nullptr, nullptr, nullptr);
    Own()["FCmode"][0] |= 0x20000;  // "Save images", into the user's data folder
    Own()["FCrange"][0] = 0;         // "Short": 14 um in steps of 0.4 um, 36 frames
    ASSERT_EQ(Oper(TOPO, TOPO_RUN), 0);
    // 14 um over 36 frames, centred on the start, and back: frame k is taken
    // at start - 7 + 0.4 k once the motor is idle, so the heights say z0.
    for (int i = 0; i < 200; ++i) ASSERT_EQ(Frame(z0), 0) << i;
    const int32_t topo = w.Data()["Depends"][w.Data()["Datas"][id].GetID()]["Topo"][0].Get(0);
    ASSERT_NE(topo, 0);
    BlockAccess heights(w.Data()["Datas"][topo]["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK, VQ_FLOAT, 0);
    ASSERT_GT(heights.count(), 100);
    double squares = 0;
    for (int i = 0; i < heights.count(); ++i) squares += std::pow(heights.floats()[i] - z0, 2);
    EXPECT_LT(std::sqrt(squares / heights.count()), 0.2) << "RMS, um";  // half a z step
    EXPECT_NEAR(static_cast<double>(w.Data()["Datas"][topo]["XYZ"][2]), start, 1e-9);
    // One file per frame taken, numbered from 00, in the module's data folder
    // ("Focura" under the user's data folder): the video names the last one.
    const std::filesystem::path last = kestrola::os::utf16ToUtf8(w.Data()["Datas"][id]["File"].GetWString().c_str());
    const std::filesystem::path saved = last.parent_path();
    EXPECT_EQ(saved.filename(), "Focura");
    for (int k = 0; k < 36; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "%02i.k6i", k);
        EXPECT_TRUE(std::filesystem::exists(saved / name)) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(saved / "36.k6i"));
    Own()["FCmode"][0] &= ~0x20000;
    // A frame of another size ends a scan: the run word is cleared and Z goes back.
    // The moves run on the motor thread: wait until its queue is idle.
    auto settle = [&] { EXPECT_TRUE(w.WaitForMotors()); };
    settle();
    EXPECT_NEAR(w.Position("Z"), start, 1e-6);
    ASSERT_EQ(Oper(TOPO, TOPO_RUN), 0);
    for (int i = 0; i < 6; ++i) Frame(z0);
    Frame(z0, 200);
    settle();
    EXPECT_NEAR(w.Position("Z"), start, 1e-6);
    for (int i = 0; i < 6; ++i) Frame(z0);
    settle();
    EXPECT_NEAR(w.Position("Z"), start, 1e-6);
    // So does a stage move past the "XY Sensibility" (0.25 um): Z goes back
    // and stays. A shift within it leaves the scan running.
    ASSERT_EQ(Oper(TOPO, TOPO_RUN), 0);
    for (int i = 0; i < 6; ++i) Frame(z0);
    const double x = w.Position("X");
    auto moveX = [&](double to) {
        std::thread([&] { w.Root().MoveStage("X", to, w.Ctx(), 0, nullptr, 0, 0, 0); }).join();
    };
    moveX(x + 0.2);
    const int32_t index = Object()->Scan().index;
    for (int i = 0; i < 6; ++i) Frame(z0);
    EXPECT_GT(Object()->Scan().index, index) << "frames are still taken";
    EXPECT_EQ(Object()->m_run.load() & TOPO_RUN, TOPO_RUN);
    moveX(x + 0.3);
    for (int i = 0; i < 6; ++i) Frame(z0);
    settle();
    EXPECT_NEAR(w.Position("Z"), start, 1e-6);
    EXPECT_EQ(Object()->m_run.load() & (TOPO_RUN | TOPO_DONE), 0);
}

// Without "No delay" the first frame after each move is dropped though the
// motor is idle again when it comes: 36 frames take 72; with it only frames
// that come while the motor is busy are, and none does here.
TEST_F(FocusTracking, WithoutNoDelayTheFrameAfterEachMoveIsDropped) {
    w.Data()["ActDataType"]["Video"] = id;
    w.Data()["Datas"][id]["Temp"]["MaxRow"] = INT32_MAX;
    w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), 0x21, 0, nullptr, nullptr, nullptr, nullptr);
    const int32_t key = w.Data()["Datas"][id].GetID();
    for (const auto& [noDelay, calls] : {std::pair{false, 72}, std::pair{true, 36}}) {
        SCOPED_TRACE(noDelay);
        Own()["FCset"] = 0;
        Own()["FCmode"][0] = noDelay ? 0x10010 : 0x10;
        Own()["FCrange"][0] = 0;  // "Short": 36 frames
        w.Data()["Depends"][key].Remove(1);
        const double z0 = w.Position("Z") + 1;
        ASSERT_EQ(Oper(TOPO, TOPO_RUN), 0);
        WaitForMotors();  // the move to the start has run
        int delivered = 0;
        while (w.Data()["Depends"][key]["Topo"][0].Get(0) == 0 && delivered < 200) {
            ASSERT_EQ(Frame(z0), 0);
            ++delivered;
        }
        EXPECT_EQ(delivered, calls);
        ASSERT_EQ(Oper(TOPO, 0), 0);
        WaitForMotors();
    }
}

// A completed scan answers every further frame with its texture and writes
// the scan's time once, in whole seconds; a stop of an idle scan sends no
// move.
TEST_F(FocusTracking, ACompletedScanShowsItsTextureAndWritesItsTimeOnce) {
    const double start = w.Position("Z"), z0 = start + 1;
    w.Data()["ActDataType"]["Video"] = id;
    w.Data()["Datas"][id]["Temp"]["MaxRow"] = INT32_MAX;
    w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), 0x21, 0, nullptr, nullptr, nullptr, nullptr);
    Own()["FCrange"][0] = 0;  // "Short": 36 frames
    ASSERT_EQ(Oper(TOPO, TOPO_RUN), 0);
    EXPECT_STREQ(Own()["FCinfo"].GetString().c_str(), "");
    const int32_t key = w.Data()["Datas"][id].GetID();
    int taken = 0;
    while (w.Data()["Depends"][key]["Topo"][0].Get(0) == 0 && taken < 200) {
        ASSERT_EQ(Frame(z0), 0);
        ++taken;
    }
    ASSERT_LT(taken, 200) << "the scan never completed";
    EXPECT_STREQ(Own()["FCinfo"].GetString().c_str(), "") << "the time comes with the next frame";
    cv::Mat sent, shown, again;
    ASSERT_EQ(Frame(z0, kW, &sent, &shown), 0);
    const std::string info = Own()["FCinfo"].GetString().c_str();
    int seconds = -1;
    char tail[8] = {};
    ASSERT_EQ(std::sscanf(info.c_str(), "%d%7s", &seconds, tail), 2) << info;
    EXPECT_GE(seconds, 0);
    EXPECT_STREQ(tail, "sec");
    EXPECT_EQ(info, std::to_string(seconds) + " sec");
    EXPECT_GT(cv::norm(sent, shown, cv::NORM_L1), 0.0) << "the texture replaces the frame";
    Own()["FCinfo"] = "kept";
    ASSERT_EQ(Frame(z0, kW, nullptr, &again), 0);
    EXPECT_STREQ(Own()["FCinfo"].GetString().c_str(), "kept");
    EXPECT_EQ(cv::norm(shown, again, cv::NORM_L1), 0.0) << "the same texture";
    // Stopped, the scan is idle; a second stop moves nothing.
    ASSERT_EQ(Oper(TOPO, 0), 0);
    WaitForMotors();
    const CVQVar calls = w.Par()["Locals"]["VQStageSim"]["Calls"];
    const int32_t before = calls.GetSize();
    ASSERT_EQ(Oper(TOPO, 0), 0);
    WaitForMotors();
    for (int32_t i = before; i < calls.GetSize(); ++i)
        EXPECT_NE(std::string(calls[i].GetString().c_str()).rfind("Z ", 0), 0u)
            << calls[i].GetString().c_str();
}

// A moved stage ends the live run also once the scan is complete: the live
// frames come through again instead of the texture of the field the stage
// left, and the topography made stays with the video. A second scan ended
// by a move before its end takes Z back and keeps that topography too.
TEST_F(FocusTracking, AStageMoveEndsACompletedScanAndKeepsItsTopography) {
    const double start = w.Position("Z"), z0 = start + 1;
    w.Data()["ActDataType"]["Video"] = id;
    w.Data()["Datas"][id]["Temp"]["MaxRow"] = INT32_MAX;
    w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), 0x21, 0, nullptr, nullptr, nullptr, nullptr);
    Own()["FCrange"][0] = 0;  // "Short": 36 frames
    const CVQVar link = w.Data()["Depends"][w.Data()["Datas"][id].GetID()]["Topo"];
    const CVQManager* m = Object();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(Oper(TOPO, TOPO_RUN), 0);
    for (int i = 0; i < 200 && link[0].Get(0) == 0; ++i) ASSERT_EQ(Frame(z0), 0) << i;
    const int32_t topo = link[0].Get(0);
    ASSERT_NE(topo, 0) << "the scan never completed";
    cv::Mat sent, shown;
    ASSERT_EQ(Frame(z0, kW, &sent, &shown), 0);
    ASSERT_GT(cv::norm(sent, shown, cv::NORM_L1), 0.0) << "the texture is shown";
    ASSERT_EQ(m->m_run.load() & (TOPO_RUN | TOPO_DONE), TOPO_RUN | TOPO_DONE);
    auto moveX = [&](double by) {
        const double x = w.Position("X");
        std::thread([&] { w.Root().MoveStage("X", x + by, w.Ctx(), 0, nullptr, 0, 0, 0); }).join();
    };
    moveX(0.5);
    ASSERT_EQ(Frame(z0, kW, &sent, &shown), 0);
    EXPECT_EQ(m->m_run.load() & (TOPO_RUN | TOPO_DONE), 0);
    EXPECT_EQ(cv::norm(sent, shown, cv::NORM_L1), 0.0) << "the live frame comes through";
    EXPECT_TRUE(w.Data()["Datas"][topo].Exists());
    EXPECT_EQ(link[0].Get(0), topo);

    ASSERT_EQ(Oper(TOPO, TOPO_RUN), 0);
    for (int i = 0; i < 6; ++i) Frame(z0);
    ASSERT_GT(m->Scan().index, 0);
    moveX(0.5);
    Frame(z0);
    EXPECT_TRUE(w.WaitForMotors());
    EXPECT_NEAR(w.Position("Z"), start, 1e-6);
    EXPECT_EQ(m->m_run.load() & (TOPO_RUN | TOPO_DONE), 0);
    EXPECT_EQ(m->Scan().index, -1);
    EXPECT_TRUE(w.Data()["Datas"][topo].Exists());
    EXPECT_EQ(link[0].Get(0), topo);
}

// "Compute the result" (TOPO with TOPO_DONE) ends a scan and keeps what it
// made: the topography of a completed scan stays linked to the video, and
// the next scan's start closes nothing; a scan still taking frames is ended
// with Z back where it started.
TEST_F(FocusTracking, ComputingTheResultEndsTheScanAndKeepsItsTopography) {
    const double start = w.Position("Z"), z0 = start + 1;
    w.Data()["ActDataType"]["Video"] = id;
    w.Data()["Datas"][id]["Temp"]["MaxRow"] = INT32_MAX;
    w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), 0x21, 0, nullptr, nullptr, nullptr, nullptr);
    Own()["FCrange"][0] = 0;  // "Short": 36 frames
    const int32_t key = w.Data()["Datas"][id].GetID();
    const CVQVar link = w.Data()["Depends"][key]["Topo"];
    ASSERT_EQ(Oper(TOPO, TOPO_RUN), 0);
    for (int i = 0; i < 200 && link[0].Get(0) == 0; ++i) ASSERT_EQ(Frame(z0), 0) << i;
    const int32_t topo = link[0].Get(0);
    ASSERT_NE(topo, 0) << "the scan never completed";
    ASSERT_EQ(Oper(TOPO, TOPO_DONE), 0);
    EXPECT_TRUE(w.Data()["Datas"][topo].Exists());
    EXPECT_EQ(link[0].Get(0), topo);
    EXPECT_EQ(Object()->m_run.load(), 0);
    EXPECT_EQ(Object()->Scan().index, -1);
    // A scan started and finished before its end: Z back, the earlier topography kept.
    ASSERT_EQ(Oper(TOPO, TOPO_RUN), 0);
    for (int i = 0; i < 6; ++i) Frame(z0);
    EXPECT_GT(Object()->Scan().index, 0);
    ASSERT_EQ(Oper(TOPO, TOPO_DONE), 0);
    WaitForMotors();
    EXPECT_NEAR(w.Position("Z"), start, 1e-6);
    EXPECT_EQ(Object()->Scan().index, -1);
    EXPECT_TRUE(w.Data()["Datas"][topo].Exists());
    EXPECT_EQ(link[0].Get(0), topo);
}

// A stack of stored images started after a live scan that was not stopped:
// the start ends that scan, whose move back goes to where Z stands now, and
// the stack takes that Z as its origin. Z is never sent to 0.
TEST_F(FocusTracking, AStoredStackAfterALiveScanLeavesZWhereItStands) {
    const CVQVar calls = w.Par()["Locals"]["VQStageSim"]["Calls"];
    std::thread([&] { w.Root().MoveStage("Z", 5.0, w.Ctx(), 0, nullptr, 0, 0, 0); }).join();
    WaitForMotors();
    const double start = w.Position("Z");
    ASSERT_NEAR(start, 5.0, 1e-6);
    // The simulated stage notes each move it is sent ("Z <steps>").
    auto zMovesFrom = [&](int32_t from) {
        std::vector<std::string> moves;
        for (int32_t i = from; i < calls.GetSize(); ++i) {
            const std::string call = calls[i].GetString().c_str();
            if (call.rfind("Z ", 0) == 0) moves.push_back(call);
        }
        return moves;
    };
    const std::vector<std::string> toStart = zMovesFrom(0);
    ASSERT_FALSE(toStart.empty());
    w.Data()["ActDataType"]["Video"] = id;
    w.Data()["Datas"][id]["Temp"]["MaxRow"] = INT32_MAX;
    w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), 0x21, 0, nullptr, nullptr, nullptr, nullptr);
    Own()["FCrange"][0] = 0;  // "Short": 36 frames
    ASSERT_EQ(Oper(TOPO, TOPO_RUN), 0);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(Frame(start + 1), 0) << i;
    ASSERT_NEAR(w.Position("Z"), start, 1e-6);
    // The live video stops; "Start Focura" now takes the stored images.
    w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), 0, 0x20, nullptr, nullptr, nullptr, nullptr);
    std::vector<int32_t> stack;
    for (int k = 0; k < 5; ++k) {
        const int32_t image = treatment_testing::NewVideo(w, kW, kH, 0.5f);
        w.Data()["Areas"]["Video"]["Datas"][image]["ID"] = image;
        stack.push_back(image);
    }
    const int32_t before = calls.GetSize();
    ASSERT_EQ(Oper(TOPO, TOPO_RUN), 0);
    WaitForMotors();
    for (const std::string& move : zMovesFrom(before)) EXPECT_EQ(move, toStart.back());
    EXPECT_NEAR(w.Position("Z"), start, 1e-6);
    int32_t topo = 0;
    for (int32_t data = stack.back() + 1; data < stack.back() + 10 && topo == 0; ++data)
        if (std::string(w.Data()["Datas"][data]["Type"].GetString().c_str()) == "Topo") topo = data;
    ASSERT_NE(topo, 0);
    EXPECT_NEAR(static_cast<double>(w.Data()["Datas"][topo]["XYZ"][2]), start, 1e-9);
}

// The live scan, like focus tracking, leaves alone a Z motor that is not this
// module's: while its "Mode" says so no frame is taken, Z is not moved and no
// topography is made; once it is the module's again the scan goes on.
TEST_F(FocusTracking, ALiveScanTakesNoFrameWhileTheZMotorIsNotTheModules) {
    const double start = w.Position("Z");
    w.Data()["ActDataType"]["Video"] = id;
    w.Data()["Datas"][id]["Temp"]["MaxRow"] = INT32_MAX;
    w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), 0x21, 0, nullptr, nullptr, nullptr, nullptr);
    Own()["FCrange"][0] = 0;
    ASSERT_EQ(Oper(TOPO, TOPO_RUN), 0);
    CVQVar mode = w.Config()["Hardware"]["Motors"]["Z"]["VQStageSim"]["Mode"];
    mode = 1;
    for (int i = 0; i < 200; ++i) ASSERT_EQ(Frame(start), 0) << i;
    auto topography = [&] { return w.Data()["Depends"][w.Data()["Datas"][id].GetID()]["Topo"][0].Get(0); };
    EXPECT_EQ(topography(), 0);
    EXPECT_EQ(w.Position("Z"), start);
    mode = 0;
    for (int i = 0; i < 200; ++i) ASSERT_EQ(Frame(start + 1), 0) << i;
    EXPECT_NE(topography(), 0);
}

// "Save images" into a folder that cannot be made (a file stands in its
// place): the first failed save of a scan is said, once, and the scan still
// builds its topography; saves that work, or none asked for, say nothing.
TEST_F(FocusTracking, AScanWhoseImagesCannotBeSavedSaysSo) {
    w.Data()["ActDataType"]["Video"] = id;
    w.Data()["Datas"][id]["Temp"]["MaxRow"] = INT32_MAX;
    w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), 0x21, 0, nullptr, nullptr, nullptr, nullptr);
    const std::filesystem::path blocked = w.folder / "not a folder";
    { std::ofstream(blocked) << "x"; }
    const std::u16string folder = kestrola::os::utf8ToUtf16((blocked / "").string());
    struct Case {
        int32_t save;
        const char16_t* folder;
        size_t said;
    };
    const Case cases[] = {
        {0x20000, folder.c_str(), 1},  // every save fails, one message
        {0x20000, u"", 0},             // the default folder takes them
        {0, folder.c_str(), 0},        // no images asked for
    };
    const int32_t key = w.Data()["Datas"][id].GetID();
    for (const Case& c : cases) {
        w.Data()["Info"]["Temp"]["ErrFull"].Remove(1);
        w.Data()["Depends"][key].Remove(1);
        Own()["FCmode"][0] = (Own()["FCmode"][0].Get(0) & ~0x20000) | c.save;
        Own()["FCsave"] = c.folder;
        Own()["FCrange"][0] = 0;  // "Short": 36 frames
        const double z0 = w.Position("Z") + 1;
        ASSERT_EQ(Oper(TOPO, TOPO_RUN), 0);
        for (int i = 0; i < 200; ++i) ASSERT_EQ(Frame(z0), 0) << i;
        std::vector<std::string> said;
        for (const std::string& e : w.Errors())
            if (e.find("Cannot save the scan image") != std::string::npos) said.push_back(e);
        ASSERT_EQ(said.size(), c.said) << c.save;
        if (c.said) {
            EXPECT_NE(said[0].find("not a folder/00.k6i"), std::string::npos) << said[0];
        }
        // The topography is there whatever became of the images; a scan
        // whose images are not all saved is not done: its run ends, and no
        // time is written as for a scan that went well.
        EXPECT_NE(w.Data()["Depends"][key]["Topo"][0].Get(0), 0) << c.save;
        EXPECT_EQ(Object()->m_run.load() & (TOPO_RUN | TOPO_DONE), c.said ? 0 : TOPO_RUN | TOPO_DONE) << c.save;
        EXPECT_EQ(std::string(Own()["FCinfo"].GetString().c_str()).find(" sec") != std::string::npos, c.said == 0)
            << c.save;
        ASSERT_EQ(Oper(TOPO, 0), 0);
        WaitForMotors();
    }
}

// With the acquisition's backlash bit the live start first takes the stage
// down by the X motor's backlash and back, both axes in one move; a stop that
// does not ask for the result only clears the run word and leaves the
// topography of the active video where it is.
TEST_F(FocusTracking, ALiveStartApproachesAgainstTheBacklashAndAPlainStopKeepsTheTopography) {
    for (const char* axis : {"XT", "YT"}) {
        const CVQVar entry = w.Config()["Hardware"]["Motors"][axis]["VQStageSim"];
        entry["Mode"] = 0;
        entry["Af"] = 0.001;
        w.Config()["Common"]["MotorPos"][axis]["VQStageSim"] = 0;
        w.Config()["Common"]["MotorState"][axis]["VQStageSim"] = 1;
    }
    w.Config()["Hardware"]["Motors"]["X"]["VQStageSim"]["Back"] = 2.0;
    w.Par()["Params"]["VQAcquisition"]["RunMode"] = 0x10;
    w.Data()["ActDataType"]["Video"] = id;
    const int32_t key = w.Data()["Datas"][id].GetID();
    int32_t topo = 0;
    w.Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &topo, 0, nullptr, nullptr, nullptr);
    w.Data()["Datas"][topo]["Type"] = "Topo";
    w.Data()["Depends"][key]["Topo"][topo] = topo;
    const double xt = w.Position("XT"), yt = w.Position("YT");
    const CVQVar calls = w.Par()["Locals"]["VQStageSim"]["Calls"];
    const int32_t before = calls.GetSize();
    w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), 0x21, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(Oper(TOPO, TOPO_RUN), 0);
    WaitForMotors();
    std::vector<long> xSteps, ySteps;
    for (int32_t i = before; i < calls.GetSize(); ++i) {
        const std::string call = calls[i].GetString().c_str();
        if (call.rfind("XT ", 0) == 0) xSteps.push_back(std::stol(call.substr(3)));
        if (call.rfind("YT ", 0) == 0) ySteps.push_back(std::stol(call.substr(3)));
    }
    ASSERT_EQ(xSteps.size(), 2u);
    ASSERT_EQ(ySteps.size(), 2u);
    EXPECT_EQ(xSteps[1] - xSteps[0], 2);  // down by the 2 um of backlash, then back
    EXPECT_EQ(ySteps[1] - ySteps[0], 2);
    EXPECT_NEAR(w.Position("XT"), xt, 1e-9);
    EXPECT_NEAR(w.Position("YT"), yt, 1e-9);
    // The plain stop: the run word is cleared, the topography stays.
    ASSERT_EQ(Oper(TOPO, 0), 0);
    WaitForMotors();
    EXPECT_TRUE(w.Data()["Datas"][topo].Exists());
    EXPECT_EQ(w.Data()["Depends"][key]["Topo"][0].Get(0), topo);
}

}  // namespace

namespace {

// The panel's Wayline and Focura rows under a usable Z motor: the range
// lists scaled to the objective, the settings of the selected set and the
// start image, disabled while a scan runs.
TEST_F(FocusTracking, ThePanelsFocusRows) {
    auto panel = [&] { return Panel(); };
    auto rows = panel();
    EXPECT_NE(rows.Find(VQW_KIND_LINK, "Wayline"), nullptr);
    const auto* focura = rows.Find(VQW_KIND_LINK, "Focura");
    ASSERT_NE(focura, nullptr);
    EXPECT_EQ(focura->tip, "High contrast sample");
    // Objective factor 1: half spans 7, 12, 25, 50 um, in both range lists.
    int ranges = 0;
    for (const char* text : {"Short range \xB1" "7\xB5", "Standard range \xB1" "12\xB5", "Wide range \xB1" "25\xB5",
                             "Maximal range \xB1" "50\xB5"})
        for (const auto& widget : rows.widgets) ranges += widget.kind == VQW_KIND_MENU_ENTRY && widget.text == text;
    EXPECT_EQ(ranges, 8);
    for (const char* setting : {"Preprocess", "Topo XY bin", "Operation", "Ambiguity", "Despike", "Reduce range"})
        EXPECT_NE(rows.Find(VQW_KIND_LABEL, setting), nullptr) << setting;
    const auto* start = rows.Find(VQW_KIND_LABEL, "Run");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->tip, "Start Focura");
    EXPECT_EQ(start->flags & 0x100, 0);
    // While a scan runs the start image is disabled.
    w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), 0x21, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(Oper(TOPO, TOPO_RUN), 0);
    rows = panel();
    ASSERT_NE(rows.Find(VQW_KIND_LABEL, "Run"), nullptr);
    EXPECT_EQ(rows.Find(VQW_KIND_LABEL, "Run")->flags & 0x100, 0x100);
    // Without a usable Z motor the rows are not declared.
    w.Config()["Hardware"]["Motors"]["Z"]["VQStageSim"]["Mode"] = 1;
    EXPECT_EQ(panel().Find(VQW_KIND_LINK, "Wayline"), nullptr);
}

// The rows by user and state: the super user's options only for the super
// user (the others' "Save profiles" bits are cleared), a set number past the
// list named as its low bits, the folder field and "Calculate deviation"
// disabled without what they need, and a scan whose live video bit went off
// stopped by the pass, so the start image is offered again.
TEST_F(FocusTracking, ThePanelsFocusRowsByUserAndState) {
    auto panel = [&] { return Panel(); };
    Own()["WYmode"] = 13;
    Own()["FCset"] = 7;
    auto rows = panel();
    EXPECT_EQ(static_cast<int32_t>(Own()["WYmode"]), 1);
    EXPECT_EQ(rows.Find(VQW_KIND_LABEL, "Save profiles"), nullptr);
    EXPECT_EQ(rows.Find(VQW_KIND_LABEL, "Show focusing"), nullptr);
    ASSERT_NE(rows.Find(VQW_KIND_LINK, "Focura"), nullptr);
    EXPECT_EQ(rows.Find(VQW_KIND_LINK, "Focura")->tip, "Custom contrast sample");

    w.Root().RootCall(VQR_APP_FLAGS, w.Ctx(), 0x40, 0, nullptr, nullptr, nullptr, nullptr);
    Own()["WYmode"] = 13;
    Own()["FCset"] = 1;
    Own()["FCmode"][1] = static_cast<int32_t>(Own()["FCmode"][1]) & ~0x20000;
    w.Data()["ActDataType"]["Video"] = -1;
    rows = panel();
    EXPECT_EQ(static_cast<int32_t>(Own()["WYmode"]), 13);
    EXPECT_NE(rows.Find(VQW_KIND_LABEL, "Save profiles"), nullptr);
    const auto* show = rows.Find(VQW_KIND_LABEL, "Show focusing");
    ASSERT_NE(show, nullptr);
    const auto* box = show + 1;  // the check box after its label
    EXPECT_EQ(box->kind, VQW_KIND_CHECK);
    EXPECT_EQ(static_cast<uint32_t>(box->a), 0xFFFFBFFFu);
    EXPECT_EQ(box->tip, "Display processed image during z scan");
    const auto* saving = rows.Find(VQW_KIND_LABEL, "Save images");
    ASSERT_NE(saving, nullptr);
    const auto* end = rows.widgets.data() + rows.widgets.size();
    const auto* folder = std::find_if(saving, end, [](const auto& x) { return x.kind == VQW_KIND_EDIT; });
    ASSERT_NE(folder, end);
    EXPECT_EQ(folder->flags & 0x100, 0x100) << "saving off: the folder field is disabled";
    // An empty folder is given the default; a folder the user chose stays.
    const std::filesystem::path given = kestrola::os::utf16ToUtf8(Own()["FCsave"].GetWString().c_str());
    EXPECT_TRUE(given.is_absolute()) << given;
    EXPECT_EQ(given.parent_path().filename(), "Focura") << given;  // where a scan saves with none
    Own()["FCsave"] = u"D:\\Scans\\";
    panel();
    EXPECT_EQ(std::u16string(Own()["FCsave"].GetWString().c_str()), u"D:\\Scans\\");
    const auto* deviation = rows.Find(VQW_KIND_IMAGE, "Run");
    ASSERT_NE(deviation, nullptr);
    EXPECT_EQ(deviation->tip, "Calculate deviation");
    EXPECT_EQ(deviation->flags & 0x100, 0x100);
    EXPECT_EQ(deviation->p1, INFORM);
    w.Root().RootCall(VQR_APP_FLAGS, w.Ctx(), 0, 0x40, nullptr, nullptr, nullptr, nullptr);

    // A scan under the live video, then the live bit goes off.
    w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), 0x21, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(Oper(TOPO, TOPO_RUN), 0);
    w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), 0, 0x20, nullptr, nullptr, nullptr, nullptr);
    rows = panel();
    const auto* start = rows.Find(VQW_KIND_LABEL, "Run");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->flags & 0x100, 0);
    EXPECT_EQ(start->p1, TOPO);
    EXPECT_EQ(start->p2, TOPO_RUN);
    EXPECT_EQ(static_cast<int32_t>(Own()["WYrun"]), 0);
}

}  // namespace

namespace {

// "Zpos" moves Z within the tracking range around its centre: 50 the centre,
// 0 and 100 the edges ("Short": +-7 um at objective factor 1).
TEST_F(FocusTracking, ZposMovesZWithinTheRange) {
    Own()["WYrange"][0] = 0;
    const double start = w.Position("Z");
    ASSERT_EQ(Oper(FOCUS_ZPOS, -1), 0);  // the centre is the present Z
    auto settle = [&] {
        const double x = w.Position("X");
        std::thread([&] { w.Root().MoveStage("X", x, w.Ctx(), 0, nullptr, 0, 0, 0); }).join();
    };
    for (auto [zpos, expected] : {std::pair{100.0, 7.0}, {50.0, 0.0}, {0.0, -7.0}, {75.0, 3.5}}) {
        Own()["Zpos"] = zpos;
        ASSERT_EQ(Oper(FOCUS_ZPOS, 0), 0);
        settle();
        EXPECT_NEAR(w.Position("Z"), start + expected, 0.002) << zpos;
    }
}

}  // namespace

namespace {

// A new lamp level goes out without waiting and with the motor's own
// backlash approach (a lamp lowered by a motor with backlash takes two
// steps), and the frame stack starts again: the frame of the change is shown
// as it came, not merged with frames taken under the old light.
TEST_F(FocusTracking, ALampChangeGoesOutWithItsBacklashAndEmptiesTheStack) {
    const CVQVar lamp = w.Config()["Hardware"]["Motors"]["WhiteLamp"]["VQStageSim"];
    lamp["Mode"] = 0;
    lamp["Af"] = 0.001;
    lamp["Back"] = 2.0;
    w.Config()["Common"]["MotorPos"]["WhiteLamp"]["VQStageSim"] = 0;
    w.Config()["Common"]["MotorState"]["WhiteLamp"]["VQStageSim"] = 1;
    Own()["Lamp"] = 50.0;
    ASSERT_EQ(Frame(0), 0);
    ASSERT_NEAR(w.Position("WhiteLamp"), 50.0, 1e-6);
    // Tracking with the composite display fills the stack.
    const double z0 = w.Position("Z") + 3;
    ASSERT_EQ(Oper(FOCUS, FOCUS_RUN), 0);
    Own()["WYmode"] = 4;
    for (int i = 0; i < 40; ++i) ASSERT_EQ(Frame(z0), 0) << i;
    // The lamp goes down: the next frame comes back as it went in.
    const CVQVar calls = w.Par()["Locals"]["VQStageSim"]["Calls"];
    const int32_t before = calls.GetSize();
    Own()["Lamp"] = 30.0;
    cv::Mat sent, shown;
    ASSERT_EQ(Frame(z0, kW, &sent, &shown), 0);
    EXPECT_EQ(cv::norm(shown, sent, cv::NORM_INF), 0.0);
    EXPECT_NEAR(w.Position("WhiteLamp"), 30.0, 1e-6);
    std::vector<long> lampSteps;
    for (int32_t i = before; i < calls.GetSize(); ++i) {
        const std::string call = calls[i].GetString().c_str();
        if (call.rfind("WhiteLamp ", 0) == 0) lampSteps.push_back(std::stol(call.substr(10)));
    }
    ASSERT_EQ(lampSteps.size(), 2u);  // past the level by the backlash, then to it
    EXPECT_EQ(lampSteps[1] - lampSteps[0], 2);
}

}  // namespace

namespace {

// An objective motor without a table answers its step count, which may be
// negative or past every index a node path can take: the range lists of the
// focus rows, and the runs that read them, then use the first objective's
// range, never a node named by the step count.
TEST_F(FocusTracking, AnObjectivePastThePathIndexesUsesTheFirstRange) {
    const CVQVar p = Own();
    const CVQVar position = w.Config()["Common"]["MotorPos"]["Objective"]["VQStageSim"];
    for (int32_t objective : {5000, 300000000, -3, 4096}) {
        SCOPED_TRACE(objective);
        p["WYrange"].Remove(1);
        p["FCrange"].Remove(1);
        position = objective;
        ASSERT_EQ(w.Root().MoveMotor("Objective", w.Ctx(), 3, nullptr, nullptr), objective);
        Panel();
        for (const char* range : {"WYrange", "FCrange"}) {
            SCOPED_TRACE(range);
            EXPECT_EQ(p[range].GetSize(), 1);
            EXPECT_TRUE(p[range][0].Exists());
            EXPECT_FALSE(p[range][objective].Exists() && objective >= VQ_FIRST_KEY);
        }
    }
}

// The ranges scale with the objective: its name's magnification ("100",
// "50", "40", "20", "10", searched in that order), else its value when
// between 4 and 200, else the factor 1 (half span 7 of "Short").
TEST_F(FocusTracking, TheRangesFollowTheObjectivesMagnification) {
    const CVQVar config = w.Config();
    const int32_t selector = config["Hardware"]["Selectors"]["Objective"].Get(-1);
    const int32_t set = config["Common"]["MotorPos"][selector][0];
    const CVQVar objective = config["Hardware"]["Motors"]["Objective"][set];
    const auto index = static_cast<int32_t>(w.Root().MoveMotor("Objective", w.Ctx(), 3, nullptr, nullptr));
    struct Case {
        const char* name;
        double value;
        int shortHalfSpan;
    } cases[] = {{"MPlan 50x", 0, 14}, {"150x", 0, 14}, {"x100", 0, 7}, {"x5", 5, 140},
                 {"x5", 2, 7},         {"x5", 300, 7},  {"LWD 20", 0, 35}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
        objective["Names"][index] = c.name;
        objective["Values"][index] = c.value;
        char text[64];
        std::snprintf(text, sizeof text, "Short range \xB1%d\xB5", c.shortHalfSpan);
        EXPECT_NE(Panel().Find(VQW_KIND_MENU_ENTRY, text), nullptr);
    }
}

// The XY sensibility the start reads: a frame 0.4 from the tracking's place
// is at another place with the default 0.25 (its square the bound of the
// squared shift) and at the same place with 0.5, which a shift of 0.6 passes.
TEST_F(FocusTracking, TheDefaultXYSensibilityTakesAShiftOfFourTenthsAsAnotherPlace) {
    EXPECT_TRUE(ReferenceFollowsAShiftOf(0.4f));
}

class FocusTrackingWideXY : public FocusTracking {
protected:
    FocusTrackingWideXY() : FocusTracking([](const CVQVar& p) { p["DXY"] = 0.5; }) {}
};

TEST_F(FocusTrackingWideXY, AnXYSensibilityOfHalfKeepsAShiftOfFourTenthsInPlace) {
    EXPECT_FALSE(ReferenceFollowsAShiftOf(0.4f));
    EXPECT_TRUE(ReferenceFollowsAShiftOf(0.6f));
}

// An objective seen for the first time starts both range lists at
// "Standard" when its magnification is at most 10 (a missing one counts as
// 0), and leaves them unset ("Short") above; a range once chosen stays.
TEST_F(FocusTracking, AnObjectiveSeenFirstStartsItsRangesByItsMagnification) {
    const CVQVar config = w.Config();
    const int32_t selector = config["Hardware"]["Selectors"]["Objective"].Get(-1);
    const int32_t set = config["Common"]["MotorPos"][selector][0];
    const CVQVar objective = config["Hardware"]["Motors"]["Objective"][set];
    const auto index = static_cast<int32_t>(w.Root().MoveMotor("Objective", w.Ctx(), 3, nullptr, nullptr));
    const struct {
        double magnification;
        bool standard;
    } cases[] = {{10.0, true}, {0.0, true}, {4.0, true}, {20.0, false}, {10.5, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.magnification);
        objective["Values"][index] = c.magnification;
        for (const char* list : {"WYrange", "FCrange"}) Own()[list].Remove(1);
        Panel();
        for (const char* list : {"WYrange", "FCrange"}) {
            SCOPED_TRACE(list);
            const CVQVar range = Own()[list][index];
            EXPECT_EQ(range.Exists(), c.standard);
            EXPECT_EQ(static_cast<int32_t>(range), c.standard ? 1 : 0);
        }
    }
    Own()["WYrange"][index] = 3;
    objective["Values"][index] = 10.0;
    Panel();
    EXPECT_EQ(static_cast<int32_t>(Own()["WYrange"][index]), 3) << "a chosen range stays";
}

}  // namespace

namespace {

// The probe rule classes the earlier samples at this stage position, not the
// present one: a sample the present frame refreshed (its Z a third of a half
// step off) marks no band. Samples below the present Z in the first band and
// above it in the second leave the band just above unprobed: the search
// turns and probes half a half step above.
TEST_F(FocusTracking, TheProbeClassesTheEarlierSamplesOnly) {
    const CVQManager* m = Object();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(Oper(FOCUS, FOCUS_RUN), 0);
    ASSERT_EQ(Frame(w.Position("Z") + 3), 0);  // the restart: centre, objective, scale and clock
    const auto z = static_cast<float>(w.Position("Z"));
    const auto x = static_cast<float>(w.Position("X")), y = static_cast<float>(w.Position("Y"));
    float f = 0, b = 0;
    std::vector<uint8_t> grey;
    video_treatment::MeasureSharpness(chart.data, kW, kH, 3, grey, f, b);  // the next frame, in focus
    ASSERT_GT(f, 4);
    // The tracking's own state, set as a history at this place would leave it.
    auto& s = const_cast<VQFocusState&>(m->Focus());
    s.halfFactor = 1;  // half step 0.4 at range 0
    const float h = 0.4f;
    s.centre = z;
    s.lastZ = z;
    s.refX = x;
    s.refY = y;
    s.direction = -1;
    s.history = {{x, y, z - 0.5f * h, f / 4, b}, {x, y, z + 1.5f * h, f / 4, b}, {x, y, z + 0.3f * h, f, b}};
    ASSERT_EQ(Frame(z), 0);
    EXPECT_NEAR(w.Position("Z"), z + h / 2, 0.01);
    EXPECT_EQ(m->Focus().direction, 1);
}


// The general rule on samples at the present place (half step h, range
// wider than 20 h). Four as sharp as each other over three half steps, no
// darker upwards: the search goes on upwards, 10 h beyond the highest sample,
// or 10 h below the lowest when that would pass the range's top by more than
// 5 h. A pronounced peak at the present Z with earlier samples in all four
// bands around it: Z stays and so does the search direction.
TEST_F(FocusTracking, TheGeneralRuleSearchesOnOrHoldsAtAProbedPeak) {
    const CVQManager* m = Object();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(Oper(FOCUS, FOCUS_RUN), 0);
    ASSERT_EQ(Frame(w.Position("Z") + 3), 0);  // the restart: centre, objective, scale and clock
    float f = 0, b = 0;
    std::vector<uint8_t> grey;
    video_treatment::MeasureSharpness(chart.data, kW, kH, 3, grey, f, b);  // the next frame, in focus
    const float h = 0.4f;  // half step of ranges 0 to 2 with a half factor of 1
    // The range reaches 12 (range 0) or 24 (range 1, this world's) on either
    // side of its centre, which lies `centreBelow` below Z.
    struct Case {
        const char* name;
        float centreBelow;
        std::vector<float> earlier;  // the earlier samples' Z above the present one, in half steps
        float sharpness;             // their sharpness as a share of the present one
        float expected;              // the target above Z
        int32_t direction;
    } cases[] = {{"a narrow spread within the range", 0, {-1, 1, 2}, 1, 12 * h, 1},
                 {"a narrow spread past the range's top", 22, {-1, 1, 2}, 1, -h - 10 * h, 1},
                 {"a peak probed on both sides", 0, {-1.5f, -0.5f, 0.5f, 1.5f}, 0.25f, 0, -1}};
    for (const Case& c : cases) {
        const auto z = static_cast<float>(w.Position("Z"));
        const auto x = static_cast<float>(w.Position("X")), y = static_cast<float>(w.Position("Y"));
        auto& s = const_cast<VQFocusState&>(m->Focus());
        s.halfFactor = 1;
        s.centre = z - c.centreBelow;
        s.lastZ = z;
        s.refX = x;
        s.refY = y;
        s.direction = -1;
        s.history.clear();
        for (float d : c.earlier) s.history.push_back({x, y, z + d * h, f * c.sharpness, b});
        ASSERT_EQ(Frame(z), 0) << c.name;
        EXPECT_NEAR(w.Position("Z"), z + c.expected, 0.01) << c.name;
        EXPECT_EQ(m->Focus().direction, c.direction) << c.name;
    }
}

// The peaks at an end of the samples and the general rule's wide spreads
// (at least 10 half steps), each on samples at the present place with the
// present frame the highest: a peak at the lowest or the highest sample
// steps 3 h past it; equal brightness searches on beyond the highest sample
// (or the lowest when the highest reaches the range's top); a brighter lowest
// sample goes 10 h below it up to 20 h of spread and, beyond, runs the
// brightness slope search. The search direction stays as it was.
TEST_F(FocusTracking, PeaksAtAnEndAndWideSpreadsChooseTheirTargets) {
    const CVQManager* m = Object();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(Oper(FOCUS, FOCUS_RUN), 0);
    ASSERT_EQ(Frame(w.Position("Z") + 3), 0);  // the restart: centre, objective, scale and clock
    float f = 0, b = 0;
    std::vector<uint8_t> grey;
    video_treatment::MeasureSharpness(chart.data, kW, kH, 3, grey, f, b);  // the next frame, in focus
    const float h = 0.4f;
    struct Sample {
        float dz;      // half steps from the present Z
        float fShare;  // sharpness as a share of the present frame's
        float bShare;  // brightness as a share of the present frame's
    };
    struct Case {
        const char* name;
        float centreBelow;  // the range reaches 24 on either side of its centre
        std::vector<Sample> earlier;
        float expected;  // the target above Z, in half steps
    } cases[] = {
        {"the peak at the lowest sample", 0, {{1, 0.25f, 1}, {2, 0.25f, 1}, {3, 0.25f, 1}}, -3},
        {"the peak at the highest sample", 0, {{-1, 0.25f, 1}, {-2, 0.25f, 1}, {-3, 0.25f, 1}}, 3},
        {"a wide even spread", 0, {{-16, 1, 1}, {-8, 1, 1}, {-4, 1, 1}}, 10},
        {"a wide even spread past the range's top", 24.2f, {{-16, 1, 1}, {-8, 1, 1}, {-4, 1, 1}}, -26},
        {"brighter below, under 20 h", 0, {{-16, 1, 1.2f}, {-8, 1, 1}, {-4, 1, 1}}, -26},
        {"the slope steepens upwards", 0, {{-20, 1, 1.2f}, {-12, 1, 1}, {-4, 1, 0.5f}}, 10},
        {"the slope flattens upwards", 0, {{-20, 1, 1.2f}, {-12, 1, 1}, {-4, 1, 0.9f}}, -30},
        {"a gap past 20 h above the lowest", 0, {{-30, 1, 1.2f}, {-4, 1, 1}, {-2, 1, 1}}, -20},
    };
    for (const Case& c : cases) {
        const auto z = static_cast<float>(w.Position("Z"));
        const auto x = static_cast<float>(w.Position("X")), y = static_cast<float>(w.Position("Y"));
        auto& s = const_cast<VQFocusState&>(m->Focus());
        s.halfFactor = 1;
        s.centre = z - c.centreBelow;
        s.lastZ = z;
        s.refX = x;
        s.refY = y;
        s.direction = -1;
        s.history.clear();
        for (const Sample& e : c.earlier)
            s.history.push_back({x, y, z + e.dz * h, f * e.fShare, b * e.bShare});
        ASSERT_EQ(Frame(z), 0) << c.name;
        EXPECT_NEAR(w.Position("Z"), z + c.expected * h, 0.01) << c.name;
        EXPECT_EQ(m->Focus().direction, -1) << c.name;
    }
}

}  // namespace

namespace {

// The focus rows as declared, each widget with the node bound to it.
kestrola::acquisition_testing::RowRecorder DeclaredRows(
    kestrola::acquisition_testing::PointDetectorWorld& w) {
    kestrola::acquisition_testing::RowRecorder recorder;
    kestrola::testing::TestWidgetService widgets;
    widgets.current = &recorder;
    CVQParList params("pWidger", CVQPar::ByPointer(VQ_BYTES, static_cast<IVQWidger*>(&recorder)));
    w.Root().CallModule("VQVideoTreatment", "Gui", &params, w.Ctx(), 0);
    return recorder;
}

// An objective seen for the first time starts both range lists at
// "Standard" when its magnification is at most 10 and leaves them unset
// ("Short") above; the settings lists and boxes of the Focura box belong to
// the set selected; the folder of the scan images is given only when it was
// never set; the run check box is live only under the live video and
// toggles the tracking's run bit.
TEST_F(FocusTracking, ThePanelsRangesSettingsSetAndRunBox) {
    const CVQVar config = w.Config();
    const int32_t selector = config["Hardware"]["Selectors"]["Objective"].Get(-1);
    const int32_t set = config["Common"]["MotorPos"][selector][0];
    const CVQVar objective = config["Hardware"]["Motors"]["Objective"][set];
    const auto index =
        static_cast<int32_t>(w.Root().MoveMotor("Objective", w.Ctx(), 3, nullptr, nullptr));
    struct Case {
        double magnification;
        bool started;
    } cases[] = {{10.0, true}, {4.0, true}, {0.0, true}, {10.5, false}, {20.0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.magnification);
        objective["Values"][index] = c.magnification;
        for (const char* name : {"WYrange", "FCrange"}) Own()[name][index].Remove(1);
        Panel();
        for (const char* name : {"WYrange", "FCrange"}) {
            EXPECT_EQ(Own()[name][index].Exists() != 0, c.started) << name;
            if (c.started) {
                EXPECT_EQ(static_cast<int32_t>(Own()[name][index]), 1) << name;
            }
        }
    }
    // A range chosen stays for the objective.
    objective["Values"][index] = 5.0;
    Own()["WYrange"][index] = 3;
    Panel();
    EXPECT_EQ(static_cast<int32_t>(Own()["WYrange"][index]), 3);

    // The super user's settings of set 2: every list and box writes FCmode/2.
    w.Root().RootCall(VQR_APP_FLAGS, w.Ctx(), 0x40, 0, nullptr, nullptr, nullptr, nullptr);
    Own()["FCset"] = 2;
    Own()["FCmode"][2] = 0;
    Own()["FCsave"] = u"";
    auto rows = DeclaredRows(w);
    struct Setting {
        const char* label;
        int32_t kind, a;
    } settings[] = {{"Preprocess", VQW_KIND_COMBO, 0xC}, {"Topo XY bin", VQW_KIND_COMBO, 0x3},
                    {"Operation", VQW_KIND_COMBO, 0xC0}, {"Ambiguity", VQW_KIND_COMBO, 0x700},
                    {"Despike", VQW_KIND_COMBO, 0x30},   {"Reduce range", VQW_KIND_CHECK, 0x800},
                    {"Sharpen", VQW_KIND_COMBO, 12288},  {"No delay", VQW_KIND_CHECK, 0x10000}};
    int32_t marker = 1;
    for (const Setting& s : settings) {
        SCOPED_TRACE(s.label);
        const auto* label = rows.Find(VQW_KIND_LABEL, s.label);
        ASSERT_NE(label, nullptr);
        const auto* control = label + 1;
        ASSERT_EQ(control->kind, s.kind);
        EXPECT_EQ(control->a, s.a);
        EXPECT_EQ(control->flags, s.kind == VQW_KIND_COMBO ? 0x8000001u : 0u);
        ASSERT_TRUE(control->hasNode);
        control->node = ++marker;
        EXPECT_EQ(static_cast<int32_t>(Own()["FCmode"][2]), marker)
            << "the selected set's mode word";
    }
    // The folder field keeps the empty text the user left; the scan saves into the default then.
    EXPECT_EQ(std::u16string(Own()["FCsave"].GetWString().c_str()), u"");
    const auto* saving = rows.Find(VQW_KIND_LABEL, "Save images");
    ASSERT_NE(saving, nullptr);
    const auto* end = rows.widgets.data() + rows.widgets.size();
    const auto* folder =
        std::find_if(saving, end, [](const auto& x) { return x.kind == VQW_KIND_EDIT; });
    ASSERT_NE(folder, end);
    EXPECT_EQ(folder->a, 8);
    Own()["FCsave"].Remove(1);
    DeclaredRows(w);
    EXPECT_FALSE(std::u16string(Own()["FCsave"].GetWString().c_str()).empty())
        << "a folder never set is given";
    w.Root().RootCall(VQR_APP_FLAGS, w.Ctx(), 0, 0x40, nullptr, nullptr, nullptr, nullptr);

    // The run check box: greyed without the live video, toggling FOCUS_RUN of the run word.
    for (const bool live : {false, true}) {
        SCOPED_TRACE(live);
        w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), live ? 0x20 : 0, live ? 0 : 0x20, nullptr,
                          nullptr, nullptr, nullptr);
        const auto panel = Panel();
        const auto box = treatment_testing::BoundTo(panel, FOCUS);
        ASSERT_EQ(box.size(), 1u);
        EXPECT_EQ(box.front()->kind, VQW_KIND_CHECK);
        EXPECT_EQ(box.front()->flags, live ? 0 : 0x100);
        EXPECT_EQ(box.front()->a, 1);
        EXPECT_EQ(box.front()->p2, FOCUS_RUN);
    }
}

}  // namespace

namespace {

// The Wayline and Focura rows of the super user, widget by widget: the
// three-column group, each header with its box, the radio row of the sets,
// the two-column settings group, the saving and information rows and the
// start image with its pending word and call-thread bit.
TEST_F(FocusTracking, TheFocusRowsAsDeclared) {
    w.Root().RootCall(VQR_APP_FLAGS, w.Ctx(), 0x40, 0, nullptr, nullptr, nullptr, nullptr);
    w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), 0x20, 0, nullptr, nullptr, nullptr, nullptr);
    Own()["FCset"] = 1;
    Own()["FCinfo"] = "Deviation 0.5";
    w.Data()["ActDataType"]["Video"] = id;
    // The declarations, and the pending words (code 2) with the number of
    // widgets declared before each.
    struct Rows final : IVQWidger {
        int32_t AddWidget(int32_t kind, const void* text, CVQVar* node, uint32_t flags, int32_t a, int32_t b,
                          const char* image, const void* tip) override {
            return rows.AddWidget(kind, text, node, flags, a, b, image, tip);
        }
        int32_t SetCommand(void* object, VQCommandProc method, int32_t p1, int32_t p2, int32_t key) override {
            return rows.SetCommand(object, method, p1, p2, key);
        }
        int32_t SetProperty(int32_t code, double a, double b) override {
            if (code == 2) pending.push_back({rows.widgets.size(), static_cast<int32_t>(a)});
            return rows.SetProperty(code, a, b);
        }
        kestrola::acquisition_testing::RowRecorder rows;
        std::vector<std::pair<size_t, int32_t>> pending;
    } declared;
    auto& rows = declared.rows;
    kestrola::testing::TestWidgetService widgets;
    widgets.current = &declared;
    CVQParList params("pWidger", CVQPar::ByPointer(VQ_BYTES, static_cast<IVQWidger*>(&declared)));
    w.Root().CallModule("VQVideoTreatment", "Gui", &params, w.Ctx(), 0);
    const std::vector<std::string> lines = rows.Lines(static_cast<int32_t>(GetHash("VQVideoTreatment")));
    const auto first = std::find(lines.begin(), lines.end(), "6 0x8000 3 +349");
    ASSERT_NE(first, lines.end());
    const std::vector<std::string> ranges = {"14 0x8000001 0", "(", "28 0 0 Short range \xB1" "7\xB5",
                                             "28 0 0 Standard range \xB1" "12\xB5", "28 0 0 Wide range \xB1" "25\xB5",
                                             "28 0 0 Maximal range \xB1" "50\xB5", ")"};
    std::vector<std::string> expected = {"6 0x8000 3 +349", "(", "31 0x200000 0 Wayline", "(", "19 0x1000 2", "(",
                                         "5 0 0 Keep on moving", "9 0 1", "5 0 0 Save profiles", "9 0 8", ")", ")"};
    expected.insert(expected.end(), ranges.begin(), ranges.end());
    const std::vector<std::string> focura = {
        "9 0 1", "31 0x200000 0 Focura", "(", "19 0x1000 1", "(", "32 0x1 0 Level of sample contrast",
        "6 0 5 +409", "(", "10 0 -1 High", "5 0 0  ", "10 0 -1 Medium", "5 0 0  ", "10 0 -1 Low", ")",
        "10 0 -1 Custom", "32 0x1 0", "6 0 2 +420", "(",
        "5 0 0 Preprocess", "14 0x8000001 12", "(", "5 0 0 Lite", "5 0 0 Medium", "5 0 0 Strong", ")",
        "5 0 0 Topo XY bin", "14 0x8000001 3", "(", "5 0 0 2", "5 0 0 3", "5 0 0 4", "5 0 0 5", ")",
        "5 0 0 Operation", "14 0x8000001 192", "(", "5 0 0 Auto", "5 0 0 Variance", "5 0 0 Gradient", ")",
        "5 0 0 Ambiguity", "14 0x8000001 1792", "(", "5 0 0 Low", "5 0 0 Medium", "5 0 0 High", ")",
        "5 0 0 Despike", "14 0x8000001 48", "(", "5 0 0 1 pass", "5 0 0 2 passes", "5 0 0 4 passes",
        "5 0 0 8 passes", ")", "5 0 0 Reduce range", "9 0 2048",
        "5 0 0 Sharpen", "14 0x8000001 12288", "(", "5 0 0 Off", "5 0 0 Lite", "5 0 0 Medium", "5 0 0 Strong", ")",
        "5 0 0 Show focusing", "9 0 -16385", "5 0 0 No delay", "9 0 65536",
        "5 0 0 XY Sensibility", "8 0x8000001 5", "5 0 0 Save images", "6 0x40000001 100 +435", "(",
        "8 0x8000101 8", "size 5", "9 0 131072", ")", "5 0 0 Information", "6 0x40000001 100 +441", "(",
        "22 0 0 Run", "5 0x1 0 Deviation 0.5", ")", ")", ")", ")"};
    expected.insert(expected.end(), focura.begin(), focura.end());
    expected.insert(expected.end(), ranges.begin(), ranges.end());
    expected.insert(expected.end(), {"5 0x8040 0 Run", ")"});
    EXPECT_EQ(std::vector<std::string>(first, lines.end()), expected);
    // The pending word 14 is given right before the start image, the last widget but the close.
    ASSERT_FALSE(declared.pending.empty());
    EXPECT_EQ(declared.pending.back(), (std::pair<size_t, int32_t>{rows.widgets.size() - 2, 14}));
    w.Root().RootCall(VQR_APP_FLAGS, w.Ctx(), 0, 0x40, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace
