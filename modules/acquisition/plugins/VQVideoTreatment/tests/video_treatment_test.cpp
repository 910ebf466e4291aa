// The video treatment of frames handed over by "Apply": the flat-field
// reference saved from eight frames and the correction it gives, the tables'
// weighting, reference names, a reference that does not open, the automatic
// contrast and its ring, and the offline topography's image count.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "app/data/tree_values.h"
#include "modules/acquisition/plugins/VQVideoTreatment/tests/treatment_steps.h"
#include "modules/acquisition/plugins/VQVideoTreatment/video_treatment.h"
#include "modules/acquisition/testing/point_detector_world.h"
#include "modules/acquisition/testing/widget_recorder.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_widget_kinds.h"

namespace {

using kestrola::acquisition_testing::CommandRecorder;

constexpr int kW = 160, kH = 120;

class VideoTreatment : public ::testing::Test {
protected:
    VideoTreatment() : w("videotreat") {
        kestrola::acquisition_testing::LinkModules(
            std::filesystem::path(KESTROLA_STAGE_DIR) / "MODULES/ACQUISITION/PLUGINS",
            w.folder / "tree/MODULES/ACQUISITION/PLUGINS");
        w.world->Root().Runner().SetParameterFolders(
            u"", kestrola::os::utf8ToUtf16((w.folder / "acq").string()) + u"/", u"");
        w.Load("VQVideoTreatment");
        // The camera and objective the reference is named after.
        const CVQVar config = w.Config();
        // The selector names the motor's place among the positions; its set 0 is the first.
        for (auto [motor, name] : {std::pair{"Camera", "Cam:1"}, {"Objective", "x50"}}) {
            config["Common"]["MotorPos"][motor]["VQSim"] = 0;
            config["Hardware"]["Selectors"][motor] = config["Common"]["MotorPos"].GetSize() - 1;
            config["Hardware"]["Motors"][motor]["VQSim"]["Names"][0] = name;
        }
        id = NewVideo();
    }
    CVQVar Own() { return w.Par()["Params"][static_cast<int32_t>(GetHash("VQVideoTreatment"))]; }
    // A new video, the current one.
    int32_t NewVideo() {
        const int32_t data = treatment_testing::NewVideo(w, kW, kH, 1.0f);
        w.Data()["ActDataType"]["Video"] = data;
        return data;
    }
    // Radial vignetting: 1 at the centre, 0.6 at the corners.
    static double Vignette(int x, int y) {
        const double dx = (x - (kW - 1) / 2.0) / ((kW - 1) / 2.0), dy = (y - (kH - 1) / 2.0) / ((kH - 1) / 2.0);
        return 1 - 0.4 * (dx * dx + dy * dy) / 2;
    }
    std::vector<uint8_t> Frame(const std::function<double(int, int)>& level) {
        std::vector<uint8_t> f(static_cast<size_t>(kW) * kH * 3);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                for (int c = 0; c < 3; ++c)
                    f[(static_cast<size_t>(y) * kW + x) * 3 + c] = static_cast<uint8_t>(std::lround(std::clamp(level(x, y), 0.0, 255.0)));
        return f;
    }
    int32_t Apply(std::vector<uint8_t>& frame, bool byAddress = false) {
        int32_t data = id;
        CVQParList params("DataID", byAddress ? CVQPar::ByPointer(VQ_INT, &data) : CVQPar(id), "RTD",
                          CVQPar::ByPointer(VQ_BYTES, frame.data()), "Size",
                          CVQPar(static_cast<int32_t>(frame.size())));
        return w.Call("VQVideoTreatment", "Apply", &params);
    }
    CommandRecorder Panel() { return treatment_testing::Panel(w); }
    int32_t Press(const char* caption) {
        const CommandRecorder panel = Panel();
        const CommandRecorder::Widget* widget = panel.Find(VQW_KIND_BUTTON, caption);
        if (!widget) widget = panel.Find(VQW_KIND_MENU_ENTRY, caption);
        return kestrola::acquisition_testing::Press(widget, w.Ctx());
    }
    // A module command through the binding of the panel's first bound widget.
    int32_t Oper(int32_t code, int32_t argument) {
        const CommandRecorder panel = Panel();
        for (const CommandRecorder::Widget& widget : panel.widgets)
            if (widget.method) return widget.method(widget.object, code, argument, w.Ctx());
        return -1;
    }
    void Live(bool on) { w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), on ? 1 : 0, on ? 0 : 1, nullptr, nullptr, nullptr, nullptr); }
    std::filesystem::path Reference(const char* name) {
        return kestrola::os::mapPath(kestrola::os::utf8ToUtf16((w.folder / "acq").string()) + u"/Video\\" +
                                     kestrola::os::utf8ToUtf16(name));
    }
    // Saves the reference from eight live frames of an empty field.
    void SaveReference(const std::function<double(int, int)>& level) {
        Live(true);
        ASSERT_EQ(Press("Save reference"), 0);
        for (int i = 0; i < 8; ++i) {
            std::vector<uint8_t> f = Frame(level);
            ASSERT_EQ(Apply(f), 0);
        }
    }

    kestrola::acquisition_testing::PointDetectorWorld w;
    int32_t id = 0;
};

TEST_F(VideoTreatment, AReferenceOfAnEmptyFieldFlattensTheChart) {
    SaveReference([](int x, int y) { return 200 * Vignette(x, y); });
    // ':' of the camera name became '-'.
    ASSERT_TRUE(std::filesystem::is_regular_file(Reference("F Cam-1 x50.k6v")));
    Own()["Lsub"] = 0.0;
    Own()["Ldiv"] = 0.0;  // pure division
    Own()["OnFly"] = 1;
    // A chart of flat patches (90 and 160) under the same vignetting.
    auto chart = [](int x, int y) { return ((x / 20 + y / 20) % 2 ? 160.0 : 90.0) * Vignette(x, y); };
    std::vector<uint8_t> f = Frame(chart);
    ASSERT_EQ(Apply(f), 0);
    auto at = [&](int x, int y) { return static_cast<double>(f[(static_cast<size_t>(y) * kW + x) * 3]); };
    // Corner patches against the centre patch of the same level.
    const double centre = at(kW / 2 + 5, kH / 2 + 5);  // patch (4, 3): level 160 x 1
    for (auto [x, y] : {std::pair{5, 5}, {kW - 6, 5}, {5, kH - 6}, {kW - 6, kH - 6}}) {
        const double expected = chart(x, y) / Vignette(x, y) == 160 ? centre : at(kW / 2 + 25, kH / 2 + 5);
        EXPECT_GT(at(x, y) / expected, 0.98) << x << " " << y;
        EXPECT_LT(at(x, y) / expected, 1.02) << x << " " << y;
    }
}

TEST_F(VideoTreatment, TheDivisionWeightFollowsTheReferencesBrightness) {
    EXPECT_EQ(video_treatment::DivisionWeight(102, 20, 60), 16);  // 40 %
    EXPECT_EQ(video_treatment::DivisionWeight(200, 0, 0), 32);   // pure division
    EXPECT_EQ(video_treatment::DivisionWeight(1, 0, 0), 0);      // a black reference subtracts
    // Thresholds a hair apart (a parameter file holding any real): the weight
    // is far past 32 before its limit and stays the limit of its side.
    EXPECT_EQ(video_treatment::DivisionWeight(255, 0, 1e-300), 32);
    EXPECT_EQ(video_treatment::DivisionWeight(255, 1e-300, 0), 32);
    // k = 16 in the tables: half the quotient, half the difference.
    std::vector<uint8_t> tables(3 * 65536);
    const int32_t high[3] = {102, 102, 102};
    video_treatment::BuildTables(16, high, 51, tables.data());
    EXPECT_EQ(tables[51 * 256 + 51], 76);   // (102 + 51) / 2
    EXPECT_EQ(tables[102 * 256 + 102], 76);  // division 102, subtraction 51
    EXPECT_EQ(video_treatment::ReferenceTail("C:\\a/b", ""), "F C--a-b.k6v");
    EXPECT_EQ(video_treatment::ReferenceTail("", ""), "F.k6v");
}

// The two ends of the weighting: pure subtraction maps a pixel equal to
// its reference to the low level and clips below 0; pure division takes a
// reference of 0 as 1, so dark reference pixels saturate at once and stay
// saturated along their row.
TEST_F(VideoTreatment, PureSubtractionAndPureDivisionTables) {
    std::vector<uint8_t> tables(3 * 65536);
    const int32_t high[3] = {200, 180, 160};
    const auto entry = [&](int c, int r, int v) { return int(tables[(static_cast<size_t>(c) * 256 + r) * 256 + v]); };
    video_treatment::BuildTables(0, high, 30, tables.data());
    const struct {
        int c, r, v, expected;
    } subtraction[] = {{0, 100, 100, 30}, {2, 7, 7, 30}, {1, 100, 60, 0}, {0, 10, 250, 255}, {0, 0, 0, 30}};
    for (const auto& t : subtraction) EXPECT_EQ(entry(t.c, t.r, t.v), t.expected) << t.c << " " << t.r << " " << t.v;
    video_treatment::BuildTables(32, high, 30, tables.data());
    const struct {
        int c, r, v, expected;
    } division[] = {{0, 200, 100, 100}, {1, 90, 45, 90}, {0, 0, 1, 200}, {0, 0, 2, 255}, {0, 0, 3, 255},
                    {2, 1, 1, 160},     {0, 0, 0, 0}};
    for (const auto& t : division) EXPECT_EQ(entry(t.c, t.r, t.v), t.expected) << t.c << " " << t.r << " " << t.v;
}

// A stored image saved as reference takes the camera and objective it
// records, and keeps its own file and title. Its levels: 1.7 % of its
// pixels at 220 and the rest at 100 put the bright level at 220 (1 % from
// the top) and the dark level at 100 (3 % from the bottom). Pure division
// maps 50 over a reference of 100 to 50 x 220 / 100; pure subtraction to
// 50 + 100 - 100. Thresholds changed since the tables were built load the
// reference again.
TEST_F(VideoTreatment, AStoredImageSavedAsReferenceGivesItsLevelsAndNewThresholdsRebuildTheTables) {
    const CVQVar data = w.Data()["Datas"][id];
    data["Tables"]["Acq"]["Camera"]["Value"] = "CamB";
    data["Tables"]["Acq"]["Objective"]["Value"] = "x10";
    data["File"] = u"/data/orig.k6v";
    data["Title"] = u"orig";
    {
        BlockAccess block(data["Matrix"]["Axis"][0]["Values"], VQT_EDIT_BLOCK, VQ_RGB, 0);
        auto* bytes = static_cast<uint8_t*>(block.data());
        for (int i = 0; i < kW * kH; ++i) std::fill_n(bytes + 3 * i, 3, uint8_t(i < 2 * kW ? 220 : 100));
    }
    Live(false);
    ASSERT_EQ(Oper(FLATFIELD_SAVE, 0), 0);
    ASSERT_TRUE(std::filesystem::is_regular_file(Reference("F CamB x10.k6v")));
    EXPECT_FALSE(std::filesystem::exists(Reference("F Cam-1 x50.k6v")));
    EXPECT_EQ(kestrola::os::utf16ToUtf8(data["File"].GetWString().c_str()), "/data/orig.k6v");
    EXPECT_EQ(kestrola::os::utf16ToUtf8(data["Title"].GetWString().c_str()), "orig");

    // The instrument's camera and objective take it for the live frames.
    std::filesystem::rename(Reference("F CamB x10.k6v"), Reference("F Cam-1 x50.k6v"));
    Own()["OnFly"] = 1;
    Live(true);
    struct Case {
        double lsub, ldiv;
        int dark, bright;  // a pixel of 50 over the reference's 100 and 220
    };
    for (const Case c : {Case{0, 0, 110, 50}, Case{100, 100, 50, 0}, Case{0, 0, 110, 50}}) {
        Own()["Lsub"] = c.lsub;
        Own()["Ldiv"] = c.ldiv;
        std::vector<uint8_t> f(static_cast<size_t>(kW) * kH * 3, 50);
        ASSERT_EQ(Apply(f), 0);
        EXPECT_EQ(f[(static_cast<size_t>(kH / 2) * kW + kW / 2) * 3], c.dark) << c.lsub;
        EXPECT_EQ(f[kW / 2 * 3], c.bright) << c.lsub;
    }
}

// A live frame of the wrong length while a reference is being summed fails
// and ends the series; the sums already taken stay, so a new "Save
// reference" completes with the frames still missing.
TEST_F(VideoTreatment, AWrongFrameDuringASaveKeepsTheSums) {
    Live(true);
    ASSERT_EQ(Press("Save reference"), 0);
    for (int i = 0; i < 3; ++i) {
        std::vector<uint8_t> f = Frame([](int, int) { return 100.0; });
        ASSERT_EQ(Apply(f), 0) << i;
    }
    std::vector<uint8_t> wrong(static_cast<size_t>(kW) * kH * 3 + 3, 250);
    EXPECT_EQ(Apply(wrong), E_FAIL);
    std::vector<uint8_t> plain = Frame([](int, int) { return 100.0; });
    ASSERT_EQ(Apply(plain), 0);  // the series ended: not summed
    ASSERT_EQ(Press("Save reference"), 0);
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(std::filesystem::exists(Reference("F Cam-1 x50.k6v"))) << i;
        std::vector<uint8_t> f = Frame([](int, int) { return 100.0; });
        ASSERT_EQ(Apply(f), 0) << i;
        if (i == 4) {
            EXPECT_EQ(f.front(), 100);  // the mean of eight frames of 100
        }
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(Reference("F Cam-1 x50.k6v")));
}

TEST_F(VideoTreatment, AReferenceOfRandomBytesLeavesFramesUncorrected) {
    const std::filesystem::path file = Reference("F Cam-1 x50.k6v");
    std::filesystem::create_directories(file.parent_path());
    std::mt19937 random(9);
    std::ofstream out(file, std::ios::binary);
    for (int i = 0; i < 5000; ++i) out.put(static_cast<char>(random()));
    out.close();
    Own()["OnFly"] = 1;
    std::vector<uint8_t> f = Frame([](int x, int y) { return 100 * Vignette(x, y); });
    const std::vector<uint8_t> kept = f;
    ASSERT_EQ(Apply(f), 0);
    EXPECT_EQ(f, kept);
    // The panel judges the reference by its file being there, not by its bytes.
    const CommandRecorder panel = Panel();
    const auto* header = panel.Find(VQW_KIND_LINK, "Flat Field");
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->tip, "Flat Field Correction");
}

TEST_F(VideoTreatment, ContrastLevelsOfUniformImagesAndTheRing) {
    struct Case {
        int level, lo, hi;
    };
    for (const Case& c : {Case{128, 54, 130}, Case{40, 24, 130}}) {
        std::vector<uint8_t> f = Frame([&](int, int) { return c.level; });
        video_treatment::ContrastRing ring;
        int32_t lo = 0, hi = 0;
        video_treatment::ContrastLevels(f.data(), kW, kH, 3, 3, ring, lo, hi);
        EXPECT_EQ(lo, c.lo) << c.level;
        EXPECT_EQ(hi, c.hi) << c.level;
    }
    // Live frames smooth over the ring: after CONTRAST one frame is averaged with 15 empty entries.
    Own()["AutoContrast"] = 3;
    ASSERT_EQ(treatment_testing::PressCommand(w, CONTRAST), 0);  // the auto-contrast list
    std::vector<uint8_t> f = Frame([](int, int) { return 128.0; });
    ASSERT_EQ(Apply(f), 0);
    const CVQVar limits = w.Data()["Areas"]["Video"]["Axis"]["Limits"][0];
    EXPECT_EQ(static_cast<int32_t>(limits[0]), 3 * (72 / 16) / 4);
    EXPECT_EQ(static_cast<int32_t>(limits[1]), 255 - 3 * (167 / 16) / 4);
    EXPECT_EQ(static_cast<int32_t>(w.Data()["Areas"]["Video"]["Axis"]["Mode"]) & 1, 1);
}

// Only every seventh pixel is sampled, its three bytes into one histogram,
// and a level is taken once the bytes up to it exceed n / 256 (n the
// samples: 160 x 120 / 7 = 2742, so 10 bytes). Pixels between the samples
// are black and count for nothing; the first k samples have their blue byte
// at 10 (or 245), the rest is 128.
TEST_F(VideoTreatment, TheContrastSamplesEverySeventhPixelAgainstItsThreshold) {
    struct Case {
        int samples;
        uint8_t level;
        int lo, hi;
    };
    for (const Case c : {Case{10, 10, 54, 130}, Case{11, 10, 3 * 2 / 4, 130}, Case{10, 245, 54, 130},
                         Case{11, 245, 54, 255 - 3 * (255 - 253) / 4}}) {
        std::vector<uint8_t> f(static_cast<size_t>(kW) * kH * 3, 0);
        for (int i = 0; i < kW * kH / 7; ++i) {
            uint8_t* p = f.data() + static_cast<size_t>(i) * 7 * 3;
            std::fill_n(p, 3, uint8_t{128});
            if (i < c.samples) p[0] = c.level;
        }
        video_treatment::ContrastRing ring;
        int32_t lo = 0, hi = 0;
        video_treatment::ContrastLevels(f.data(), kW, kH, 3, 3, ring, lo, hi);
        EXPECT_EQ(lo, c.lo) << c.samples << " " << int(c.level);
        EXPECT_EQ(hi, c.hi) << c.samples << " " << int(c.level);
    }
}

// The "Idle" hook sets the levels of the stored video image once per change
// of the image; CONTRAST asks for another pass, a busy core (state bit 0x20)
// defers it, and each level is adjusted only when its bit is in the word.
TEST_F(VideoTreatment, TheIdleHookTreatsTheStoredImageOncePerChange) {
    const CVQVar data = w.Data()["Datas"][id];
    const auto fill = [&](uint8_t level) {
        BlockAccess pixels(data["Matrix"]["Axis"][0]["Values"], VQT_EDIT_BLOCK, VQ_RGB, 0);
        std::fill_n(static_cast<uint8_t*>(pixels.data()), kW * kH * 3, level);
    };
    const CVQVar axis = w.Data()["Areas"]["Video"]["Axis"];
    const CVQVar limits = axis["Limits"][0];
    const auto idle = [&] {
        limits[0] = -5;
        limits[1] = -5;
        w.world->Root().Host().CallHooks("Idle", 0, 0, w.Ctx(), 0, 0, 0);
        return std::pair{static_cast<int32_t>(limits[0]), static_cast<int32_t>(limits[1])};
    };
    const std::pair untouched{-5, -5};
    const auto busy = [&](bool on) {
        w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), on ? 0x20 : 0, on ? 0 : 0x20, nullptr, nullptr, nullptr, nullptr);
    };
    Live(false);
    fill(100);  // no byte below 80: lo = 3 x 72 / 4; none above 175: hi = 255 - 3 x 167 / 4
    EXPECT_EQ(idle(), untouched);  // no AutoContrast word
    Own()["AutoContrast"] = 3;
    EXPECT_EQ(idle(), (std::pair{54, 130}));
    EXPECT_EQ(static_cast<int32_t>(axis["Mode"]) & 1, 1);
    EXPECT_EQ(idle(), untouched);  // unchanged image
    fill(200);                     // hi = 255 - 3 x (255 - 208) / 4
    EXPECT_EQ(idle(), (std::pair{54, 220}));
    ASSERT_EQ(treatment_testing::PressCommand(w, CONTRAST), 0);
    EXPECT_EQ(idle(), (std::pair{54, 220}));
    Own()["AutoContrast"] = 2;
    ASSERT_EQ(treatment_testing::PressCommand(w, CONTRAST), 0);
    busy(true);
    EXPECT_EQ(idle(), untouched);
    busy(false);
    EXPECT_EQ(idle(), (std::pair{0, 220}));
    Own()["AutoContrast"] = 1;
    ASSERT_EQ(treatment_testing::PressCommand(w, CONTRAST), 0);
    EXPECT_EQ(idle(), (std::pair{54, 255}));
    // Switched off, CONTRAST gives the area its own levels back.
    Own()["AutoContrast"] = 0;
    ASSERT_EQ(treatment_testing::PressCommand(w, CONTRAST), 0);
    EXPECT_EQ(static_cast<int32_t>(axis["Mode"]) & 1, 0);
}

// The stored image is read as the kind its block holds: four-byte pixels are
// sampled by their first three bytes; grey bytes, floats and a block shorter
// than the image's axes are no colour image and leave the levels alone.
TEST_F(VideoTreatment, TheIdleContrastReadsOnlyColourImagesOfTheirWholeSize) {
    struct Case {
        int32_t kind, pixels;
        uint8_t fill;
        std::pair<int32_t, int32_t> levels;
    };
    const std::pair untouched{-5, -5};
    const Case cases[] = {
        {VQ_PIXEL, kW * kH, 100, {54, 130}},  // bytes 0-2 at 100, byte 3 (200) not sampled
        {VQ_RGB, kW * kH, 40, {24, 130}},
        {VQ_GRAY, kW * kH, 100, untouched},
        {VQ_FLOAT, kW * kH, 0, untouched},
        {VQ_RGB, kW * kH - 1, 100, untouched},
    };
    Own()["AutoContrast"] = 3;
    const CVQVar limits = w.Data()["Areas"]["Video"]["Axis"]["Limits"][0];
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.pixels));
        const int32_t image = NewVideo();
        const CVQVar values = w.Data()["Datas"][image]["Matrix"]["Axis"][0]["Values"];
        values.Remove(1);
        {
            BlockAccess block(values, VQT_NEW_BLOCK, c.kind, c.pixels);
            auto* bytes = static_cast<uint8_t*>(block.data());
            const size_t size = c.kind == VQ_PIXEL ? 4 : c.kind == VQ_RGB ? 3 : c.kind == VQ_FLOAT ? 4 : 1;
            std::fill_n(bytes, static_cast<size_t>(c.pixels) * size, c.fill);
            if (c.kind == VQ_PIXEL)
                for (int32_t i = 0; i < c.pixels; ++i) bytes[4 * i + 3] = 200;
        }
        limits[0] = -5;
        limits[1] = -5;
        w.world->Root().Host().CallHooks("Idle", 0, 0, w.Ctx(), 0, 0, 0);
        EXPECT_EQ((std::pair{static_cast<int32_t>(limits[0]), static_cast<int32_t>(limits[1])}), c.levels);
    }
}

TEST_F(VideoTreatment, BadInputIsRefused) {
    // The offline topography needs five stored images.
    for (int i = 0; i < 4; ++i) {
        const int32_t image = NewVideo();
        w.Data()["Areas"]["Video"]["Datas"][image]["ID"] = image;
    }
    treatment_testing::GiveZMotor(w);
    EXPECT_EQ(treatment_testing::PressCommand(w, TOPO), E_FAIL);  // "Start Focura"
    // A frame whose length fits none of the sizes fails and is left alone.
    Own()["OnFly"] = 1;
    SaveReference([](int, int) { return 150.0; });
    std::vector<uint8_t> shortFrame(static_cast<size_t>(kW) * kH * 3 - 3, 7);
    const std::vector<uint8_t> kept = shortFrame;
    EXPECT_EQ(Apply(shortFrame), E_FAIL);
    EXPECT_EQ(shortFrame, kept);
    // "DataID" by address, and a data ID 0.
    std::vector<uint8_t> f = Frame([](int, int) { return 100.0; });
    EXPECT_EQ(Apply(f, true), 0);
    id = 0;
    EXPECT_EQ(Apply(f), E_FAIL);
}

// While a reference is summed each frame returns at once; the eighth, which
// becomes the reference, goes on through the automatic contrast and drops
// the image's "FlatField" mark like any uncorrected frame.
TEST_F(VideoTreatment, TheEighthFrameOfAReferenceGoesOnThroughTheContrast) {
    Own()["AutoContrast"] = 3;
    const CVQVar limits = w.Data()["Areas"]["Video"]["Axis"]["Limits"][0];
    const CVQVar mark = w.Data()["Datas"][id]["Tables"]["Acq"]["FlatField"];
    Live(true);
    ASSERT_EQ(Press("Save reference"), 0);
    mark["Value"] = "On";
    for (int i = 0; i < 8; ++i) {
        limits[0] = -5;
        std::vector<uint8_t> f = Frame([](int x, int) { return 40.0 + x; });
        ASSERT_EQ(Apply(f), 0);
        EXPECT_EQ(static_cast<int32_t>(limits[0]) != -5, i == 7) << i;
        EXPECT_EQ(mark.Exists(), i < 7) << i;
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(Reference("F Cam-1 x50.k6v")));
}

// A live frame's sizes come from its header when they lie within 2 .. 9999
// (the shift shortening the height); a frame four times the expected length
// is corrected whole. Mode 1 marks the stored image after a corrected frame;
// mode 2 after an uncorrected one removes the mark and the last "FlatField"
// of the history only.
TEST_F(VideoTreatment, LiveFrameSizesAndTheMarksOfTheStoredImage) {
    SaveReference([](int x, int y) { return 200 * Vignette(x, y); });
    Own()["OnFly"] = 1;
    auto apply = [&](std::vector<uint8_t>& frame, int32_t width, int32_t height, int32_t shift) {
        int32_t header[3] = {40, width, height};
        CVQParList params("DataID", CVQPar(id), "RTD", CVQPar::ByPointer(VQ_BYTES, frame.data()), "Size",
                          CVQPar(static_cast<int32_t>(frame.size())), "Header",
                          CVQPar::ByPointer(VQ_BYTES, header), "Shift", CVQPar(shift));
        return w.Call("VQVideoTreatment", "Apply", &params);
    };
    struct Case {
        int32_t width, height, shift, result;
    };
    // 100 x 50 pixels fit none of the image's own sizes (160 x 120, or half, or twice).
    for (const Case c : {Case{100, 50, 0, 0}, Case{100, -50, 0, 0}, Case{100, 52, 300, 0}, Case{1, 50, 0, E_FAIL},
                         Case{10000, 50, 0, E_FAIL}, Case{100, 10050, 0, E_FAIL},
                         Case{100, std::numeric_limits<int32_t>::min(), 0, E_FAIL},
                         Case{100, 50, std::numeric_limits<int32_t>::max(), E_FAIL}}) {
        std::vector<uint8_t> frame(100 * 50 * 3, 100);
        EXPECT_EQ(apply(frame, c.width, c.height, c.shift), c.result) << c.width << " " << c.height;
    }
    std::vector<uint8_t> twice(static_cast<size_t>(4) * kW * kH * 3, 100);
    ASSERT_EQ(apply(twice, 1, 1, 0), 0);
    // The corners, darker in the reference, are brightened, the last as the first.
    EXPECT_GT(twice.front(), 100);
    EXPECT_EQ(twice.back(), twice.front());
    // A frame of a quarter of the expected length is corrected as half as wide and high.
    std::vector<uint8_t> half(static_cast<size_t>(kW / 2) * (kH / 2) * 3, 100);
    ASSERT_EQ(apply(half, 1, 1, 0), 0);
    // Its last pixel takes reference row and column 2 before the end, a shade
    // brighter than the first corner's.
    EXPECT_GT(half.front(), 100);
    EXPECT_GT(half.back(), 100);
    EXPECT_LE(half.back(), half.front());
    // The reference is mapped over the whole frame: its bright centre lands on the frame's centre.
    EXPECT_LT(half[(static_cast<size_t>(kH / 4) * (kW / 2) + kW / 4) * 3], half.front());
    const CVQVar data = w.Data()["Datas"][id];
    auto mark = [&](int32_t mode) {
        CVQParList params("DataID", CVQPar(id), "Mode", CVQPar(mode));
        return w.Call("VQVideoTreatment", "Apply", &params);
    };
    ASSERT_EQ(mark(1), 0);
    EXPECT_EQ(std::string(data["Tables"]["Acq"]["FlatField"]["Value"].GetString().c_str()), "On");
    EXPECT_EQ(std::string(data["Tables"]["Acq"]["FlatField"]["Name"].GetString().c_str()), "FlatField");
    // An uncorrected live frame drops the mark.
    Own()["OnFly"] = 0;
    std::vector<uint8_t> plain = Frame([](int, int) { return 100.0; });
    ASSERT_EQ(Apply(plain), 0);
    EXPECT_EQ(plain.front(), 100);  // not corrected
    EXPECT_FALSE(data["Tables"]["Acq"]["FlatField"].Exists());
    data["Tables"]["Acq"]["FlatField"]["Value"] = "On";
    const char* history[] = {"FlatField", "Median", "FlatField", "flatfield"};
    for (int32_t i = 0; i < 4; ++i) data["Tables"]["History"][i]["Name"] = history[i];
    ASSERT_EQ(mark(2), 0);
    EXPECT_FALSE(data["Tables"]["Acq"]["FlatField"].Exists());
    std::vector<std::string> left;
    for (int32_t i = 0; i < data["Tables"]["History"].GetSize(); ++i)
        left.push_back(data["Tables"]["History"][i]["Name"].GetString().c_str());
    EXPECT_EQ(left, (std::vector<std::string>{"FlatField", "Median", "flatfield"}));
}

// The reference a correction uses: a live frame takes the on-the-fly
// list's entry (0: the default reference of the camera and objective, k: the
// k-th file of the list), a stored image the file the command names. Only the
// chosen file holds a reference here, so a corrected image shows which one
// was taken.
TEST_F(VideoTreatment, TheCorrectionTakesTheReferenceItsEntryOrCommandNames) {
    SaveReference([](int x, int y) { return 200 * Vignette(x, y); });
    const std::filesystem::path chosen = w.folder / "chosen.k6v";
    std::filesystem::rename(Reference("F Cam-1 x50.k6v"), chosen);
    Own()["File"][0]["Path"] = u"/nowhere/missing.k6v";
    Own()["File"][1]["Path"] = kestrola::os::utf8ToUtf16(chosen.string()).c_str();
    Own()["Files"] = 2;
    Own()["OnFly"] = 2;
    struct Case {
        int32_t entry;
        bool corrected;
    };
    for (const Case c : {Case{0, false}, Case{1, false}, Case{2, true}}) {
        Own()["OnFlyIndex"][1] = c.entry;
        std::vector<uint8_t> f(static_cast<size_t>(kW) * kH * 3, 100);
        ASSERT_EQ(Apply(f), 0) << c.entry;
        EXPECT_EQ(f.front() > 100, c.corrected) << c.entry;
    }
    Own()["OnFly"] = 0;
    Live(false);
    const int32_t stored = NewVideo();
    const CVQVar values = w.Data()["Datas"][stored]["Matrix"]["Axis"][0]["Values"];
    auto corner = [&] {
        BlockAccess block(values, VQT_GET_BLOCK, VQ_RGB, 0);
        return static_cast<const uint8_t*>(block.data())[0];
    };
    for (const Case c : {Case{0, false}, Case{1, false}, Case{2, true}}) {
        {
            BlockAccess block(values, VQT_EDIT_BLOCK, VQ_RGB, 0);
            std::fill_n(static_cast<uint8_t*>(block.data()), kW * kH * 3, uint8_t{100});
        }
        ASSERT_EQ(Oper(FLATFIELD_APPLY, c.entry), 0) << c.entry;
        EXPECT_EQ(corner() > 100, c.corrected) << c.entry;
    }
}

// The flat-field commands want a 2-dimensional active video; while live
// frames arrive (state bit 0) they only store the command for the next
// frame, and the stored image is left as it is.
TEST_F(VideoTreatment, AFlatFieldCommandUnderLiveFramesOnlyStoresTheCommand) {
    SaveReference([](int x, int y) { return 200 * Vignette(x, y); });
    const std::filesystem::path chosen = w.folder / "chosen.k6v";
    std::filesystem::rename(Reference("F Cam-1 x50.k6v"), chosen);
    Own()["File"][0]["Path"] = kestrola::os::utf8ToUtf16(chosen.string()).c_str();
    Own()["Files"] = 1;
    Own()["OnFly"] = 0;
    const int32_t stored = NewVideo();
    const CVQVar values = w.Data()["Datas"][stored]["Matrix"]["Axis"][0]["Values"];
    const auto corner = [&] {
        BlockAccess block(values, VQT_GET_BLOCK, VQ_RGB, 0);
        return static_cast<const uint8_t*>(block.data())[0];
    };
    {
        BlockAccess block(values, VQT_EDIT_BLOCK, VQ_RGB, 0);
        std::fill_n(static_cast<uint8_t*>(block.data()), kW * kH * 3, uint8_t{100});
    }
    Live(true);
    EXPECT_EQ(Oper(FLATFIELD_APPLY, 1), 0);
    EXPECT_EQ(corner(), 100);
    Live(false);
    EXPECT_EQ(Oper(FLATFIELD_APPLY, 1), 0);
    EXPECT_GT(corner(), 100);
    // No active video, or one that is no image.
    for (const int32_t active : {-1, stored + 100}) {
        w.Data()["ActDataType"]["Video"] = active;
        EXPECT_EQ(Oper(FLATFIELD_APPLY, 1), static_cast<int32_t>(E_FAIL)) << active;
        EXPECT_EQ(Oper(FLATFIELD_SAVE, 0), static_cast<int32_t>(E_FAIL)) << active;
    }
}

// "Start Focura" while a topography is being started or finished does
// nothing: five stored images give no scan document, and the run word stays.
TEST_F(VideoTreatment, ATopographyCommandWhileBusyDoesNothing) {
    for (int i = 0; i < 5; ++i) {
        const int32_t image = NewVideo();
        w.Data()["Areas"]["Video"]["Datas"][image]["ID"] = image;
    }
    treatment_testing::GiveZMotor(w);
    // The panel is built first: without live video its bar clears the run word.
    const CommandRecorder panel = Panel();
    const auto topo = treatment_testing::BoundTo(panel, TOPO);
    ASSERT_FALSE(topo.empty());
    auto* manager = static_cast<CVQManager*>(topo[0]->object);
    const auto documents = [&] { return w.Data()["Datas"].GetSize(); };
    const int32_t before = documents();
    manager->m_run = TOPO_BUSY;
    EXPECT_EQ(topo[0]->method(manager, TOPO, TOPO_RUN, w.Ctx()), 0);
    EXPECT_EQ(manager->m_run.load(), static_cast<int32_t>(TOPO_BUSY));
    EXPECT_EQ(documents(), before);
    manager->m_run = 0;
    EXPECT_EQ(topo[0]->method(manager, TOPO, TOPO_RUN, w.Ctx()), 0);
    EXPECT_GT(documents(), before);
}

// "Reset contrast" takes the video area's own levels off (mode bit 0) only
// while the continuous automatic contrast is off.
TEST_F(VideoTreatment, TheContrastResetClearsTheAreasLevelsUnlessTheContrastIsAutomatic) {
    const CVQVar mode = w.Data()["Areas"]["Video"]["Axis"]["Mode"];
    for (const int32_t automatic : {0, 1}) {
        Own()["AutoContrast"] = automatic;
        mode = 7;
        EXPECT_EQ(Oper(CONTRAST, 0), 0);
        EXPECT_EQ(static_cast<int32_t>(mode), automatic ? 7 : 6) << automatic;
    }
}

// A stored image whose pixel block holds fewer pixels than its axes say (a
// damaged file) is refused by the flat field and the automatic contrast:
// nothing is read or written past the block.
TEST_F(VideoTreatment, AStoredImageShorterThanItsAxesIsRefused) {
    SaveReference([](int, int) { return 150.0; });
    Live(false);
    const int32_t stored = NewVideo();
    const CVQVar data = w.Data()["Datas"][stored];
    data["Tables"]["Acq"]["Camera"]["Value"] = "Cam:1";
    data["Tables"]["Acq"]["Objective"]["Value"] = "x50";
    constexpr int kShort = 100;
    {
        BlockAccess pixels(data["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_RGB, kShort);
        std::fill_n(static_cast<uint8_t*>(pixels.data()), kShort * 3, uint8_t{77});
    }
    EXPECT_EQ(Press("Apply correction"), E_FAIL);
    {
        BlockAccess pixels(data["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK, VQ_RGB, 0);
        for (int i = 0; i < kShort * 3; ++i) ASSERT_EQ(static_cast<const uint8_t*>(pixels.data())[i], 77) << i;
    }
    Own()["AutoContrast"] = 3;
    const CVQVar limits = w.Data()["Areas"]["Video"]["Axis"]["Limits"][0];
    limits[0] = -5;
    w.world->Root().Host().CallHooks("Idle", 0, 0, w.Ctx(), 0, 0, 0);
    EXPECT_EQ(static_cast<int32_t>(limits[0]), -5);
    // The same image with its whole block is treated.
    { BlockAccess pixels(data["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_RGB, kW * kH); }
    w.world->Root().Host().CallHooks("Idle", 0, 0, w.Ctx(), 0, 0, 0);
    EXPECT_EQ(static_cast<int32_t>(limits[0]), 0);
}

// The flat field on the stored image is a treatment of its own: announced,
// backed up under "FlatField" and undone by the data's undo.
TEST_F(VideoTreatment, TheCorrectionOfAStoredImageIsUndone) {
    SaveReference([](int x, int y) { return 200 * Vignette(x, y); });
    Live(false);
    const int32_t stored = NewVideo();
    const CVQVar data = w.Data()["Datas"][stored];
    data["Tables"]["Acq"]["Camera"]["Value"] = "Cam:1";
    data["Tables"]["Acq"]["Objective"]["Value"] = "x50";
    const CVQVar values = data["Matrix"]["Axis"][0]["Values"];
    auto pixels = [&] {
        BlockAccess block(values, VQT_GET_BLOCK, VQ_RGB, 0);
        const auto* bytes = static_cast<const uint8_t*>(block.data());
        return std::vector<uint8_t>(bytes, bytes + static_cast<size_t>(kW) * kH * 3);
    };
    {
        BlockAccess block(values, VQT_EDIT_BLOCK, VQ_RGB, 0);
        std::fill_n(static_cast<uint8_t*>(block.data()), kW * kH * 3, uint8_t{100});
    }
    const std::vector<uint8_t> before = pixels();
    ASSERT_EQ(Press("Apply correction"), 0);
    const std::vector<uint8_t> corrected = pixels();
    EXPECT_GT(corrected.front(), 100);  // the darker corner is brightened
    const CVQVar history = data["Tables"]["History"];
    ASSERT_GE(history.GetSize(), 1);
    EXPECT_EQ(std::string(history[history.GetSize() - 1]["Name"].GetString().c_str()), "FlatField");
    ASSERT_EQ(w.Root().DataOperation(VQD_UNDO, stored, w.Ctx(), nullptr, nullptr, 0, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(pixels(), before);
}

// An image whose axes claim more pixels than a 32-bit length can count (a
// damaged file: the product wraps to a small number) is refused whole by
// the flat field, the automatic contrast and a live frame; its block is
// neither read nor written.
TEST_F(VideoTreatment, AnImageLargerThanALengthCanCountIsRefused) {
    SaveReference([](int, int) { return 150.0; });
    Live(false);
    Own()["OnFly"] = 1;
    Own()["AutoContrast"] = 3;
    const int32_t stored = NewVideo();
    const CVQVar data = w.Data()["Datas"][stored];
    data["Tables"]["Acq"]["Camera"]["Value"] = "Cam:1";
    data["Tables"]["Acq"]["Objective"]["Value"] = "x50";
    // 65536 x 65537 pixels: the pixel count wraps to 65536, the block's own count.
    constexpr int kPixels = 65536;
    const CVQVar axes = data["Matrix"]["Axis"];
    { BlockAccess x(axes[1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, 65536); }
    { BlockAccess y(axes[2]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, 65537); }
    {
        BlockAccess pixels(axes[0]["Values"], VQT_NEW_BLOCK, VQ_RGB, kPixels);
        std::fill_n(static_cast<uint8_t*>(pixels.data()), kPixels * 3, uint8_t{77});
    }
    EXPECT_EQ(Press("Apply correction"), E_FAIL);
    {
        BlockAccess pixels(axes[0]["Values"], VQT_GET_BLOCK, VQ_RGB, 0);
        for (int i = 0; i < kPixels * 3; ++i) ASSERT_EQ(static_cast<const uint8_t*>(pixels.data())[i], 77) << i;
    }
    const CVQVar limits = w.Data()["Areas"]["Video"]["Axis"]["Limits"][0];
    limits[0] = -5;
    w.world->Root().Host().CallHooks("Idle", 0, 0, w.Ctx(), 0, 0, 0);
    EXPECT_EQ(static_cast<int32_t>(limits[0]), -5);
    // A live frame of that image with no size to test is refused as well.
    std::vector<uint8_t> frame(16, 9);
    CVQParList params("DataID", CVQPar(stored), "RTD", CVQPar::ByPointer(VQ_BYTES, frame.data()), "Size",
                      CVQPar(int32_t{0}));
    EXPECT_EQ(w.Call("VQVideoTreatment", "Apply", &params), E_FAIL);
    EXPECT_EQ(frame, std::vector<uint8_t>(16, 9));
}

// A reference file whose axes claim more pixels than its block holds, by a
// product past a 32-bit count (65536 x 65537 wraps to the block's 65536), is
// no reference: frames pass uncorrected and nothing is read past the block.
TEST_F(VideoTreatment, AReferenceWhoseAxesWrapPastItsBlockIsRefused) {
    const int32_t damaged = NewVideo();
    const CVQVar axes = w.Data()["Datas"][damaged]["Matrix"]["Axis"];
    constexpr int kPixels = 65536;
    { BlockAccess x(axes[1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, 65536); }
    { BlockAccess y(axes[2]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, 65537); }
    {
        BlockAccess pixels(axes[0]["Values"], VQT_NEW_BLOCK, VQ_RGB, kPixels);
        std::fill_n(static_cast<uint8_t*>(pixels.data()), kPixels * 3, uint8_t{120});
    }
    const std::filesystem::path file = Reference("F Cam-1 x50.k6v");
    std::filesystem::create_directories(file.parent_path());
    const std::u16string path = kestrola::os::utf8ToUtf16(file.string());
    ASSERT_EQ(w.Root().DataOperation(VQD_SAVE, damaged, w.Ctx(), nullptr, nullptr, 0, path.c_str(), nullptr, nullptr),
              S_OK);
    ASSERT_TRUE(std::filesystem::is_regular_file(file));
    w.Data()["ActDataType"]["Video"] = id;
    Live(true);
    Own()["OnFly"] = 1;
    std::vector<uint8_t> f = Frame([](int x, int y) { return 100 * Vignette(x, y); });
    const std::vector<uint8_t> kept = f;
    ASSERT_EQ(Apply(f), 0);
    EXPECT_EQ(f, kept);
}

// The threshold rows (super user only, limited to 0 .. 100 %, defaults while
// off) and the auto-contrast list.
TEST_F(VideoTreatment, TheThresholdAndContrastRows) {
    Own()["Lsub"] = 12.0;
    EXPECT_EQ(Panel().Find(VQW_KIND_CHECK, "Custom thresholds"), nullptr);
    EXPECT_EQ(Own()["Lsub"].Get(0.0), 12.0);  // not the super user: left alone
    const CommandRecorder rows = Panel();
    for (const char* entry : {"Off", "Black Level", "White level", "Full"})
        EXPECT_NE(rows.Find(VQW_KIND_LABEL, entry), nullptr) << entry;
    w.Root().RootCall(VQR_APP_FLAGS, w.Ctx(), 0x40, 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(Panel().Find(VQW_KIND_CHECK, "Custom thresholds"), nullptr);
    EXPECT_EQ(Own()["Lsub"].Get(0.0), 6.0);  // custom thresholds off: the defaults
    EXPECT_EQ(Own()["Ldiv"].Get(0.0), 30.0);
    Own()["Lcustom"] = 1;
    struct Case {
        double typed, kept;
    };
    for (const Case c : {Case{-5, 0}, Case{250, 100}, Case{100, 100}, Case{42.5, 42.5}}) {
        Own()["Lsub"] = c.typed;
        Own()["Ldiv"] = c.typed;
        EXPECT_NE(Panel().Find(VQW_KIND_LABEL, "Subtract if <"), nullptr);
        EXPECT_EQ(Own()["Lsub"].Get(0.0), c.kept) << c.typed;
        EXPECT_EQ(Own()["Ldiv"].Get(0.0), c.kept) << c.typed;
    }
    w.Root().RootCall(VQR_APP_FLAGS, w.Ctx(), 0, 0x40, nullptr, nullptr, nullptr, nullptr);
}

// The threshold and contrast rows as declared, each widget bound to its
// node: the super user's rows with custom thresholds on, then the list.
// Choosing "White level" stores its position, 2, and the list runs CONTRAST.
TEST_F(VideoTreatment, TheThresholdAndContrastRowsAsDeclared) {
    w.Root().RootCall(VQR_APP_FLAGS, w.Ctx(), 0x40, 0, nullptr, nullptr, nullptr, nullptr);
    Own()["Lcustom"] = 1;
    kestrola::acquisition_testing::RowRecorder rows;
    kestrola::testing::TestWidgetService widgets;
    widgets.current = &rows;
    CVQParList params("pWidger", CVQPar::ByPointer(VQ_BYTES, static_cast<IVQWidger*>(&rows)));
    w.Root().CallModule("VQVideoTreatment", "Gui", &params, w.Ctx(), 0);
    const std::vector<std::string> lines = rows.Lines(static_cast<int32_t>(GetHash("VQVideoTreatment")));
    const auto first = std::find(lines.begin(), lines.end(), "6 0 2 +319");
    ASSERT_NE(first, lines.end());
    const std::vector<std::string> expected = {
        "6 0 2 +319", "(", "5 0x200000 0", "9 0 1 Custom thresholds", ")",
        "6 0 4 +325", "(",
        "5 0x200000 0", "5 0 0 Subtract if <", "8 0x8000000 5", "size 4", "5 0 0 %",
        "5 0x200000 0", "5 0 0 Division if >", "8 0x8000000 5", "size 4", "5 0 0 %", ")",
        "6 0x8000 2 +341", "(", "5 0x200000 0 Auto contrast", "14 0x8000001 -1",
        "(", "5 0 0 Off", "5 0 0 Black Level", "5 0 0 White level", "5 0 0 Full", ")", ")"};
    ASSERT_LE(expected.size(), static_cast<size_t>(lines.end() - first));
    EXPECT_EQ(std::vector<std::string>(first, first + static_cast<std::ptrdiff_t>(expected.size())), expected);

    // Each control writes its own node and only stores; the list entries
    // belong to the module too.
    const CVQManager* module = nullptr;
    const decltype(rows.widgets)::value_type* list = nullptr;
    std::vector<const decltype(rows.widgets)::value_type*> edits, entries;
    for (size_t i = 0; i < rows.widgets.size(); ++i) {
        const auto& widget = rows.widgets[i];
        if (widget.kind == VQW_KIND_CHECK && widget.text == "Custom thresholds") {
            ASSERT_TRUE(widget.hasNode);
            EXPECT_EQ(widget.method, nullptr);
            module = static_cast<const CVQManager*>(widget.object);
            widget.node = 0;
            EXPECT_EQ(static_cast<int32_t>(Own()["Lcustom"]), 0);
            widget.node = 1;
        }
        if (widget.kind == VQW_KIND_EDIT && widget.flags == 0x8000000) edits.push_back(&widget);
        if (widget.kind == VQW_KIND_COMBO && widget.a == -1) {
            list = &widget;
            for (size_t j = i + 2; j < rows.widgets.size() && rows.widgets[j].kind != VQW_KIND_CLOSE_GROUP; ++j)
                entries.push_back(&rows.widgets[j]);
        }
    }
    ASSERT_NE(module, nullptr);
    ASSERT_EQ(edits.size(), 2u);
    for (auto [edit, name] : {std::pair{edits[0], "Lsub"}, {edits[1], "Ldiv"}}) {
        ASSERT_TRUE(edit->hasNode);
        EXPECT_EQ(edit->method, nullptr);
        EXPECT_EQ(edit->object, module);
        edit->node = 17.5;
        EXPECT_EQ(Own()[name].Get(0.0), 17.5) << name;
    }
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(entries.size(), 4u);
    for (const auto* entry : entries) {
        EXPECT_EQ(entry->object, module) << entry->text;
        EXPECT_EQ(entry->method, nullptr) << entry->text;
    }
    ASSERT_TRUE(list->hasNode);
    list->node = 2;  // what the widget service stores for "White level"
    EXPECT_EQ(static_cast<int32_t>(Own()["AutoContrast"]), 2);
    ASSERT_NE(list->method, nullptr);
    EXPECT_EQ(list->p1, CONTRAST);
    EXPECT_EQ(list->p2, 0);
    EXPECT_EQ(list->method(list->object, list->p1, list->p2, w.Ctx()), 0);
    EXPECT_EQ(static_cast<int32_t>(Own()["AutoContrast"]), 2);
    w.Root().RootCall(VQR_APP_FLAGS, w.Ctx(), 0, 0x40, nullptr, nullptr, nullptr, nullptr);
}

// The commands the panel offers and where: the automatic contrast only
// through its list; "Start Focura" only with a Z motor; "Calculate
// deviation" only with a Z motor and for the super user.
TEST_F(VideoTreatment, EachCommandHasOnlyItsOwnControls) {
    struct Case {
        bool zMotor, superUser;
        size_t topo, inform;
    };
    for (const Case c : {Case{false, false, 0, 0}, Case{false, true, 0, 0}, Case{true, false, 1, 0},
                         Case{true, true, 1, 1}}) {
        if (c.zMotor) treatment_testing::GiveZMotor(w);
        w.Root().RootCall(VQR_APP_FLAGS, w.Ctx(), c.superUser ? 0x40 : 0, c.superUser ? 0 : 0x40, nullptr,
                          nullptr, nullptr, nullptr);
        const CommandRecorder panel = Panel();
        const auto contrast = treatment_testing::BoundTo(panel, CONTRAST);
        ASSERT_EQ(contrast.size(), 1u) << c.zMotor << c.superUser;
        EXPECT_EQ(contrast.front()->kind, VQW_KIND_COMBO);
        const auto topo = treatment_testing::BoundTo(panel, TOPO);
        ASSERT_EQ(topo.size(), c.topo) << c.zMotor << c.superUser;
        if (!topo.empty()) {
            EXPECT_EQ(topo.front()->tip, "Start Focura");
        }
        const auto inform = treatment_testing::BoundTo(panel, INFORM);
        ASSERT_EQ(inform.size(), c.inform) << c.zMotor << c.superUser;
        if (!inform.empty()) {
            EXPECT_EQ(inform.front()->tip, "Calculate deviation");
        }
    }
    w.Root().RootCall(VQR_APP_FLAGS, w.Ctx(), 0, 0x40, nullptr, nullptr, nullptr, nullptr);
}

// ONFLY_ADD_FILE: the file chosen in the open dialog joins the on-the-fly
// list with its camera, objective and title (the name without folder and
// extension); the opened document is closed again;
// Cancel changes nothing and a file that does not open fails.
TEST_F(VideoTreatment, AChosenImageJoinsTheOnTheFlyList) {
    const CVQVar acq = w.Data()["Datas"][id]["Tables"]["Acq"];
    acq["Camera"]["Value"] = "Cam:1";
    acq["Objective"]["Value"] = "x50";
    SaveReference([](int, int) { return 150.0; });
    const std::filesystem::path file = Reference("F Cam-1 x50.k6v");
    ASSERT_TRUE(std::filesystem::is_regular_file(file));
    auto answer = [&](const std::string& path) {
        ASSERT_TRUE(w.AnswerDialog("VQVideoTreatment", kestrola::ui::ScriptedDialog::file,
                                   kestrola::os::utf8ToUtf16(path)));
    };
    auto oper = [&](int32_t code) { return Oper(code, 0); };
    const int32_t before = w.Data()["Datas"].GetSize();
    answer("");
    EXPECT_EQ(oper(ONFLY_ADD_FILE), 0);
    EXPECT_EQ(static_cast<int32_t>(Own()["Files"]), 0);
    answer(file.string());
    EXPECT_EQ(oper(ONFLY_ADD_FILE), 0);
    ASSERT_EQ(static_cast<int32_t>(Own()["Files"]), 1);
    EXPECT_STREQ(Own()["File"][0]["Camera"].GetString().c_str(), "Cam:1");
    EXPECT_STREQ(Own()["File"][0]["Objective"].GetString().c_str(), "x50");
    EXPECT_STREQ(Own()["File"][0]["Name"].GetString().c_str(), "F Cam-1 x50");
    EXPECT_EQ(w.Data()["Datas"].GetSize(), before);
    answer((w.folder / "missing.k6v").string());
    EXPECT_EQ(oper(ONFLY_ADD_FILE), static_cast<int32_t>(E_FAIL));
    EXPECT_EQ(static_cast<int32_t>(Own()["Files"]), 1);
}

// A chosen file that opens as a spectrum joins no list and leaves the last
// chosen file as it was; the document it opened is removed all the same.
TEST_F(VideoTreatment, AChosenSpectrumJoinsNoListAndIsClosed) {
    int32_t spectrum = 0;
    w.Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &spectrum, 0, nullptr, nullptr, nullptr);
    {
        const CVQVar axes = w.Data()["Datas"][spectrum]["Matrix"]["Axis"];
        BlockAccess values(axes[0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, 8);
        BlockAccess x(axes[1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, 8);
        for (int i = 0; i < 8; ++i) {
            values.floats()[i] = static_cast<float>(10 * i);
            x.floats()[i] = static_cast<float>(500 + i);
        }
    }
    const std::filesystem::path file = w.folder / "spectrum.k6s";
    const std::u16string path = kestrola::os::utf8ToUtf16(file.string());
    ASSERT_EQ(w.Root().DataOperation(VQD_SAVE, spectrum, w.Ctx(), nullptr, nullptr, 0, path.c_str(), nullptr, nullptr),
              S_OK);
    ASSERT_TRUE(std::filesystem::is_regular_file(file));
    w.Data()["Datas"][spectrum].Remove(1);
    Own()["FilePath"] = u"/data/kept.k6v";
    const int32_t before = w.Data()["Datas"].GetSize();
    ASSERT_TRUE(w.AnswerDialog("VQVideoTreatment", kestrola::ui::ScriptedDialog::file, path));
    EXPECT_EQ(Oper(ONFLY_ADD_FILE, 0), 0);
    EXPECT_EQ(static_cast<int32_t>(Own()["Files"]), 0);
    EXPECT_FALSE(Own()["File"][0].Exists());
    EXPECT_EQ(kestrola::os::utf16ToUtf8(Own()["FilePath"].GetWString().c_str()), "/data/kept.k6v");
    EXPECT_EQ(w.Data()["Datas"].GetSize(), before);
}

// ONFLY_REMOVE_FILE: an entry leaves the list and those after it move up;
// the last one only lowers the count; an index outside the list fails.
TEST_F(VideoTreatment, AnEntryLeavesTheOnTheFlyList) {
    const char* names[3] = {"a.k6v", "b.k6v", "c.k6v"};
    for (int i = 0; i < 3; ++i) {
        const CVQVar entry = Own()["File"][i];
        entry["Camera"] = (std::string("Cam:") + char('1' + i)).c_str();
        entry["Objective"] = (std::string("x") + char('1' + i)).c_str();
        entry["Name"] = names[i];
        entry["Path"] = kestrola::os::utf8ToUtf16(std::string("/data/") + names[i]).c_str();
    }
    Own()["Files"] = 3;
    auto remove = [&](int32_t k) { return Oper(ONFLY_REMOVE_FILE, k); };
    for (int32_t outside : {-1, 3}) EXPECT_EQ(remove(outside), static_cast<int32_t>(E_FAIL)) << outside;
    EXPECT_EQ(static_cast<int32_t>(Own()["Files"]), 3);
    ASSERT_EQ(remove(0), 0);
    ASSERT_EQ(static_cast<int32_t>(Own()["Files"]), 2);
    EXPECT_STREQ(Own()["File"][0]["Name"].GetString().c_str(), "b.k6v");
    EXPECT_STREQ(Own()["File"][0]["Camera"].GetString().c_str(), "Cam:2");
    EXPECT_STREQ(Own()["File"][0]["Objective"].GetString().c_str(), "x2");
    EXPECT_EQ(kestrola::os::utf16ToUtf8(Own()["File"][0]["Path"].GetWString().c_str()), "/data/b.k6v");
    EXPECT_STREQ(Own()["File"][1]["Name"].GetString().c_str(), "c.k6v");
    ASSERT_EQ(remove(1), 0);
    EXPECT_EQ(static_cast<int32_t>(Own()["Files"]), 1);
    EXPECT_STREQ(Own()["File"][0]["Name"].GetString().c_str(), "b.k6v");
}

}  // namespace

namespace {

// The flat-field row: the header's tip by the instrument's default
// reference, the box by the active image's status (corrected at acquisition,
// by the last "FlatField" step of its history, or not), and the on-the-fly
// list of the default reference and the files of this camera and objective,
// its choice kept per objective and camera.
TEST_F(VideoTreatment, TheFlatFieldRowShowsTheImagesStatusAndTheReferencesOfThisCameraAndObjective) {
    auto texts = [](const CommandRecorder& panel, int32_t kind) {
        std::vector<std::string> out;
        for (const CommandRecorder::Widget& widget : panel.widgets)
            if (widget.kind == kind) out.push_back(widget.text);
        return out;
    };
    auto has = [](const std::vector<std::string>& list, const std::string& text) {
        return std::find(list.begin(), list.end(), text) != list.end();
    };
    // No active image: the header and the list, no box.
    w.Data()["ActDataType"]["Video"].Remove(1);
    CommandRecorder panel = Panel();
    ASSERT_NE(panel.Find(VQW_KIND_LINK, "Flat Field"), nullptr);
    EXPECT_EQ(panel.Find(VQW_KIND_LINK, "Flat Field")->tip, "No available reference file");
    EXPECT_EQ(panel.Find(VQW_KIND_COMMAND_POPUP, ""), nullptr);
    EXPECT_EQ(texts(panel, VQW_KIND_MENU_ENTRY).front(), "Off");

    // The image's status, each on an image of its own.
    struct Status {
        const char* acquired;  // "Tables"/"Acq"/"FlatField"/"Value", or none
        std::vector<const char*> history;
        bool corrected;
    } statuses[] = {
        {nullptr, {"Median", "FlatField", "Despike"}, true},
        {nullptr, {"Median", "flatfield"}, false},  // the name is compared exactly
        {"OFF", {}, false},
        {"On", {}, true},
    };
    for (const Status& c : statuses) {
        SCOPED_TRACE(c.history.size());
        const CVQVar image = w.Data()["Datas"][NewVideo()];
        image["Tables"]["Acq"]["Camera"]["Value"] = "Cam:1";
        image["Tables"]["Acq"]["Objective"]["Value"] = "x50";
        if (c.acquired) image["Tables"]["Acq"]["FlatField"]["Value"] = c.acquired;
        for (size_t i = 0; i < c.history.size(); ++i) image["Tables"]["History"][static_cast<int32_t>(i)]["Name"] = c.history[i];
        const auto entries = texts(Panel(), VQW_KIND_MENU_ENTRY);
        EXPECT_EQ(has(entries, "Correction already applied"), c.corrected);
        EXPECT_EQ(has(entries, "Save reference"), !c.corrected);
        EXPECT_EQ(has(entries, "No available reference file"), !c.corrected) << "the image's reference is missing";
    }

    // The default reference and three files, two of this camera and objective.
    const std::filesystem::path reference = Reference("F Cam-1 x50.k6v");
    std::filesystem::create_directories(reference.parent_path());
    std::ofstream(reference) << "reference";
    const CVQVar p = Own();
    p["Files"] = 3;
    const char* cameras[] = {"cam:1", "Other", "Cam:1"};
    for (int32_t i = 0; i < 3; ++i) {
        p["File"][i]["Camera"] = cameras[i];
        p["File"][i]["Objective"] = "X50";
        p["File"][i]["Name"] = i == 0 ? "first" : (i == 1 ? "second" : "third");
    }
    id = NewVideo();
    w.Data()["Datas"][id]["Tables"]["Acq"]["Camera"]["Value"] = "Cam:1";
    w.Data()["Datas"][id]["Tables"]["Acq"]["Objective"]["Value"] = "x50";
    // Live video leaves only the reference's saving in the box.
    Live(true);
    panel = Panel();
    EXPECT_EQ(panel.Find(VQW_KIND_LINK, "Flat Field")->tip, "Flat Field Correction");
    EXPECT_EQ(texts(panel, VQW_KIND_MENU_ENTRY),
              (std::vector<std::string>{"Save reference", "Off", "On (Default)", "On (first)", "On (third)"}));
    const int32_t onFlyIndex[3] = {0, 1, 3};
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(static_cast<int32_t>(p["OnFlyIndex"][i]), onFlyIndex[i]) << i;
    Live(false);
    EXPECT_TRUE(has(texts(Panel(), VQW_KIND_MENU_ENTRY), "Apply correction"));
    // Without the default reference its entry goes and the files move up;
    // the unchanged image is not judged again.
    std::filesystem::remove(reference);
    panel = Panel();
    EXPECT_EQ(panel.Find(VQW_KIND_LINK, "Flat Field")->tip, "No available reference file");
    EXPECT_EQ(texts(panel, VQW_KIND_MENU_ENTRY),
              (std::vector<std::string>{"Apply correction", "Save reference", "Off", "On (first)", "On (third)"}));
    EXPECT_EQ(static_cast<int32_t>(p["OnFlyIndex"][0]), 1);
    EXPECT_EQ(static_cast<int32_t>(p["OnFlyIndex"][1]), 3);

    // The list's choice comes back for this objective and camera (key 10 x
    // objective + camera) at the first pass that sees them; one never chosen
    // (or chosen "Off") starts at the first reference, and a choice made
    // under them stays and is remembered.
    ASSERT_EQ(static_cast<int32_t>(w.Root().MoveMotor("Objective", w.Ctx(), 3, nullptr, nullptr)), 0);
    p["OnFly"] = 2;
    Panel();
    EXPECT_EQ(static_cast<int32_t>(p["OnFly"]), 1);
    p["OnFly"] = 2;
    Panel();
    EXPECT_EQ(static_cast<int32_t>(p["OnFly"]), 2);
    EXPECT_EQ(static_cast<int32_t>(p["OnFlyList"][0]), 2);
}

// A reference that cannot be written is not reported as saved: the eighth
// frame's save answers E_FAIL with an error naming the file, and the loaded
// reference goes (the sums took its buffer), so the next correction loads
// the file again.
TEST_F(VideoTreatment, AReferenceThatCannotBeWrittenIsReportedAndNotSaved) {
    // A folder where the reference file would go: the file cannot be made.
    std::filesystem::create_directories(Reference("F Cam-1 x50.k6v"));
    Live(true);
    ASSERT_EQ(Press("Save reference"), 0);
    int32_t last = 0;
    for (int i = 0; i < 8; ++i) {
        std::vector<uint8_t> f = Frame([](int, int) { return 100.0; });
        last = Apply(f);
        if (i < 7) {
            ASSERT_EQ(last, 0) << i;
        }
    }
    EXPECT_EQ(last, E_FAIL);
    ASSERT_EQ(w.Errors().size(), 1u);
    EXPECT_NE(w.Errors()[0].find("F Cam-1 x50.k6v"), std::string::npos) << w.Errors()[0];
    EXPECT_TRUE(std::filesystem::is_directory(Reference("F Cam-1 x50.k6v")));
}

// The objective and camera are selector positions only while the motor
// service answers a whole index a node path can take: a motor without a
// table answers its step count, which may be negative or far past the last
// position. Such an answer names no objective or camera: the on-the-fly
// choice is neither restored nor remembered under a key.
TEST_F(VideoTreatment, AnObjectiveOrCameraPastThePathIndexesNamesNoSelection) {
    const CVQVar p = Own();
    const CVQVar config = w.Config();
    const CVQVar positions = config["Common"]["MotorPos"];
    // Motors of their own, at set 0 of a selector of their own, without a
    // table of values: their index is their step count.
    for (const char* motor : {"Objective", "Camera"}) {
        positions[(std::string("Set") + motor).c_str()]["Set"] = 0;
        config["Hardware"]["Selectors"][motor] = positions.GetSize() - 1;
        config["Hardware"]["Motors"][motor]["VQSim"]["Mode"] = 0;
    }
    struct Case {
        int32_t objective, camera;
        int32_t onFly;       // after the pass, from 2
        int32_t remembered;  // children of "OnFlyList": positions 0 .. key
    } cases[] = {{2, 0, 1, 21},   {5000, 0, 2, 0},      {-3, 1, 2, 0},
                 {1, 4096, 2, 0}, {300000000, 0, 2, 0}, {409, 6, 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.objective) + " " + std::to_string(c.camera));
        p["OnFlyList"].Remove(1);
        positions["Objective"]["VQSim"] = c.objective;
        positions["Camera"]["VQSim"] = c.camera;
        ASSERT_EQ(w.Root().MoveMotor("Objective", w.Ctx(), 3, nullptr, nullptr), c.objective);
        ASSERT_EQ(w.Root().MoveMotor("Camera", w.Ctx(), 3, nullptr, nullptr), c.camera);
        p["OnFly"] = 2;
        Panel();
        EXPECT_EQ(static_cast<int32_t>(p["OnFly"]), c.onFly);
        EXPECT_EQ(p["OnFlyList"].GetSize(), c.remembered);
    }
}

// A live correction running while the image was taken counts as applied;
// an unchanged image keeps its status until its stamp moves.
TEST_F(VideoTreatment, TheLiveCorrectionMarksTheImageAndTheStatusFollowsItsStamp) {
    auto corrected = [this] {
        return Panel().Find(VQW_KIND_MENU_ENTRY, "Correction already applied") != nullptr;
    };
    auto liveCorrection = [this](bool on) {
        w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), on ? 0x20 : 0, on ? 0 : 0x20, nullptr, nullptr, nullptr, nullptr);
    };
    const CVQVar p = Own();
    struct Case {
        int32_t onFly;
        bool bit;
        bool corrected;
    } cases[] = {{1, true, true}, {0, true, false}, {1, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.onFly * 2 + c.bit);
        p["OnFly"] = c.onFly;
        liveCorrection(c.bit);
        w.Data()["Datas"][NewVideo()]["Tables"]["Acq"]["FlatField"]["Value"] = "Off";
        EXPECT_EQ(corrected(), c.corrected);
    }
    // Same image, no change: the history written under it is seen only
    // once the image itself changes.
    liveCorrection(false);
    p["OnFly"] = 0;
    const CVQVar image = w.Data()["Datas"][NewVideo()];
    EXPECT_FALSE(corrected());
    EXPECT_FALSE(corrected());
    image["Tables"]["History"][0]["Name"] = "FlatField";
    EXPECT_TRUE(corrected());
}

}  // namespace

namespace {

// The start settles the thresholds (kept only with custom thresholds on) and
// clears the three one-shot bits of every extended-focus set; a second call
// with the module's key is a command it does not know.
TEST(VideoTreatmentStart, TheStartSettlesThresholdsAndSettingsSetsAndRunsOnce) {
    for (const bool custom : {true, false}) {
        SCOPED_TRACE(custom);
        kestrola::acquisition_testing::PointDetectorWorld w(custom ? "videotreat-custom" : "videotreat-plain");
        kestrola::acquisition_testing::LinkModules(
            std::filesystem::path(KESTROLA_STAGE_DIR) / "MODULES/ACQUISITION/PLUGINS",
            w.folder / "tree/MODULES/ACQUISITION/PLUGINS");
        const CVQVar p = w.Par()["Params"][static_cast<int32_t>(GetHash("VQVideoTreatment"))];
        p["Lcustom"] = custom ? 1 : 0;
        p["Lsub"] = 4.0;
        p["Ldiv"] = 50.0;
        p["FCmode"][2] = 213307;  // 315 with bits 14, 16 and 17
        p["FCmode"][3] = 0x4006;
        w.Load("VQVideoTreatment");
        EXPECT_DOUBLE_EQ(p["Lsub"].Get(0.0), custom ? 4.0 : 6.0);
        EXPECT_DOUBLE_EQ(p["Ldiv"].Get(0.0), custom ? 50.0 : 30.0);
        const int32_t modes[4] = {16, 37, 315, 6};
        for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(static_cast<int32_t>(p["FCmode"][i]), modes[i]) << i;
        EXPECT_DOUBLE_EQ(p["DXY"].Get(0.0), 0.25);
        const size_t hooks = w.world->Root().Host().HookCount();
        EXPECT_EQ(w.Call("VQVideoTreatment", "VQVideoTreatment", nullptr), E_NOTIMPL);
        EXPECT_EQ(w.world->Root().Host().HookCount(), hooks);
        EXPECT_EQ(w.Call("VQVideoTreatment", "Close", nullptr), E_NOTIMPL);
    }
}

}  // namespace

// The panel's rows stand in the video module's panel as declared, the
// flat-field row first; a reference file's title of any length is shown whole
// in its list entry.
TEST_F(VideoTreatment, TheFlatFieldRowAsDeclared) {
    const std::string title(400, 'r');
    const CVQVar p = Own();
    p["Files"] = 1;
    p["File"][0]["Camera"] = "cam:1";
    p["File"][0]["Objective"] = "X50";
    p["File"][0]["Name"] = title.c_str();
    kestrola::acquisition_testing::RowRecorder rows;
    CVQParList params("pWidger", CVQPar::ByPointer(VQ_BYTES, static_cast<IVQWidger*>(&rows)));
    w.Root().CallModule("VQVideoTreatment", "Gui", &params, w.Ctx(), 0);
    const std::vector<std::string> lines = rows.Lines(static_cast<int32_t>(GetHash("VQVideoTreatment")));
    const std::vector<std::string> expected = {
        "6 0x8000 3 +194", "(", "31 0x200000 0 Flat Field",
        "(", "19 0x1000 1", "(", "28 0x100 0 No available reference file", "28 0 0 Save reference", ")", ")",
        "14 0x8000001 0", "(", "28 0 0 Off", "28 0 0 On (" + title + ")", ")", ")",
        "6 0x8000 2 +341"};
    ASSERT_LE(expected.size(), lines.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(expected.size())),
              expected);
    EXPECT_EQ(static_cast<int32_t>(p["OnFlyIndex"][0]), 1);
}

// The panel's commands are bound under the keys of their command texts (the
// name key of the text plus the module's), so macros find them; the header
// and the on-the-fly list only store, under the module's key alone.
TEST_F(VideoTreatment, ThePanelsCommandsAreBoundUnderTheirCommandTextsKeys) {
    using kestrola::acquisition_testing::DeclaredWidget;
    const std::filesystem::path reference = Reference("F Cam-1 x50.k6v");
    std::filesystem::create_directories(reference.parent_path());
    std::ofstream(reference) << "reference";
    const CVQVar acq = w.Data()["Datas"][id]["Tables"]["Acq"];
    acq["Camera"]["Value"] = "Cam:1";
    acq["Objective"]["Value"] = "x50";
    Live(false);
    kestrola::acquisition_testing::RowRecorder rows;
    CVQParList params("pWidger", CVQPar::ByPointer(VQ_BYTES, static_cast<IVQWidger*>(&rows)));
    w.Root().CallModule("VQVideoTreatment", "Gui", &params, w.Ctx(), 0);
    const uint32_t module = GetHash("VQVideoTreatment");
    const auto find = [&](int32_t kind, const std::string& text) -> const DeclaredWidget* {
        for (const DeclaredWidget& widget : rows.widgets)
            if (widget.kind == kind && widget.text == text) return &widget;
        return nullptr;
    };
    const struct {
        int32_t kind;
        const char* text;
        int32_t command;
        const char* key;
    } bound[] = {
        {VQW_KIND_MENU_ENTRY, "Apply correction", FLATFIELD_APPLY,
         "&CVQManager::Oper,GetParam_(FLATFIELD_APPLY),GetParam_()"},
        {VQW_KIND_MENU_ENTRY, "Save reference", FLATFIELD_SAVE,
         "&CVQManager::Oper,GetParam_(FLATFIELD_SAVE),GetParam_()"},
    };
    for (const auto& b : bound) {
        const DeclaredWidget* widget = find(b.kind, b.text);
        ASSERT_NE(widget, nullptr) << b.text;
        EXPECT_NE(widget->method, nullptr) << b.text;
        EXPECT_EQ(widget->p1, b.command) << b.text;
        EXPECT_EQ(widget->p2, 0) << b.text;
        EXPECT_EQ(widget->flags & 0x70, 0u) << b.text;  // at once, on the GUI thread
        EXPECT_EQ(static_cast<uint32_t>(widget->key), GetHash(b.key) + module) << b.text;
    }
    const DeclaredWidget* contrast = nullptr;
    for (const DeclaredWidget& widget : rows.widgets)
        if (widget.kind == VQW_KIND_COMBO && widget.a == -1) contrast = &widget;
    ASSERT_NE(contrast, nullptr);
    EXPECT_EQ(contrast->p1, CONTRAST);
    EXPECT_EQ(static_cast<uint32_t>(contrast->key),
              GetHash("&CVQManager::Oper,GetParam_(CONTRAST),GetParam_()") + module);
    for (const char* text : {"Flat Field", "Off", "On"}) {
        const DeclaredWidget* widget = find(std::string(text) == "Flat Field" ? VQW_KIND_LINK : VQW_KIND_MENU_ENTRY, text);
        ASSERT_NE(widget, nullptr) << text;
        EXPECT_EQ(widget->method, nullptr) << text;
        EXPECT_EQ(static_cast<uint32_t>(widget->key), module) << text;
    }
}
