// The video treatment of frames handed over by "Apply": the flat-field
// reference saved from eight frames and the correction it gives, the tables'
// weighting, reference names, a reference that does not open, the automatic
// contrast and its ring, and the offline topography's image count.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "app/data/tree_values.h"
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
    int32_t NewVideo() {
        int32_t data = 0;
        w.Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &data, 0, nullptr, nullptr, nullptr);
        const CVQVar axes = w.Data()["Datas"][data]["Matrix"]["Axis"];
        BlockAccess pixels(axes[0]["Values"], VQT_NEW_BLOCK, VQ_RGB, kW * kH);
        BlockAccess x(axes[1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kW);
        BlockAccess y(axes[2]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kH);
        for (int i = 0; i < kW; ++i) x.floats()[i] = static_cast<float>(i);
        for (int i = 0; i < kH; ++i) y.floats()[i] = static_cast<float>(i);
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
    CommandRecorder Panel() {
        CommandRecorder recorder;
        kestrola::testing::TestWidgetService widgets;
        widgets.current = &recorder;
        CVQParList params("pWidger", CVQPar::ByPointer(VQ_BYTES, static_cast<IVQWidger*>(&recorder)));
        w.Root().CallModule("VQVideoTreatment", "Gui", &params, w.Ctx(), 0);
        return recorder;
    }
    int32_t Press(const char* caption) {
        const CommandRecorder panel = Panel();
        return kestrola::acquisition_testing::Press(panel.Find(VQW_KIND_BUTTON, caption), w.Ctx());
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
    // k = 16 in the tables: half the quotient, half the difference.
    std::vector<uint8_t> tables(3 * 65536);
    const int32_t high[3] = {102, 102, 102};
    video_treatment::BuildTables(16, high, 51, tables.data());
    EXPECT_EQ(tables[51 * 256 + 51], 76);   // (102 + 51) / 2
    EXPECT_EQ(tables[102 * 256 + 102], 76);  // division 102, subtraction 51
    EXPECT_EQ(video_treatment::ReferenceTail("C:\\a/b", ""), "F C--a-b.k6v");
    EXPECT_EQ(video_treatment::ReferenceTail("", ""), "F.k6v");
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
    const CommandRecorder panel = Panel();
    const auto* button = panel.Find(VQW_KIND_BUTTON, "Flat field");
    ASSERT_NE(button, nullptr);
    EXPECT_NE(button->flags & 0x100, 0);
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
    ASSERT_EQ(Press("Contrast"), 0);
    std::vector<uint8_t> f = Frame([](int, int) { return 128.0; });
    ASSERT_EQ(Apply(f), 0);
    const CVQVar limits = w.Data()["Areas"]["Video"]["Axis"]["Limits"][0];
    EXPECT_EQ(static_cast<int32_t>(limits[0]), 3 * (72 / 16) / 4);
    EXPECT_EQ(static_cast<int32_t>(limits[1]), 255 - 3 * (167 / 16) / 4);
    EXPECT_EQ(static_cast<int32_t>(w.Data()["Areas"]["Video"]["Axis"]["Mode"]) & 1, 1);
}

TEST_F(VideoTreatment, BadInputIsRefused) {
    // The offline topography needs five stored images.
    for (int i = 0; i < 4; ++i) {
        const int32_t image = NewVideo();
        w.Data()["Areas"]["Video"]["Datas"][image]["ID"] = image;
    }
    EXPECT_EQ(Press("Focura"), E_FAIL);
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
    EXPECT_EQ(Press("Flat field"), E_FAIL);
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

// ONFLY_ADD_FILE: the file chosen in the open dialog joins the on-the-fly
// list with its camera and objective; the opened document is closed again;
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
    // The module's commands through the panel's binding.
    auto oper = [&](int32_t code) {
        const CommandRecorder panel = Panel();
        const auto* any = panel.Find(VQW_KIND_BUTTON, "Flat field");
        return any && any->method ? any->method(any->object, code, 0, w.Ctx()) : -1;
    };
    const int32_t before = w.Data()["Datas"].GetSize();
    answer("");
    EXPECT_EQ(oper(ONFLY_ADD_FILE), 0);
    EXPECT_EQ(static_cast<int32_t>(Own()["Files"]), 0);
    answer(file.string());
    EXPECT_EQ(oper(ONFLY_ADD_FILE), 0);
    ASSERT_EQ(static_cast<int32_t>(Own()["Files"]), 1);
    EXPECT_STREQ(Own()["File"][0]["Camera"].GetString().c_str(), "Cam:1");
    EXPECT_STREQ(Own()["File"][0]["Objective"].GetString().c_str(), "x50");
    EXPECT_STREQ(Own()["File"][0]["Name"].GetString().c_str(), "F Cam-1 x50.k6v");
    EXPECT_EQ(w.Data()["Datas"].GetSize(), before);
    answer((w.folder / "missing.k6v").string());
    EXPECT_EQ(oper(ONFLY_ADD_FILE), static_cast<int32_t>(E_FAIL));
    EXPECT_EQ(static_cast<int32_t>(Own()["Files"]), 1);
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
    auto remove = [&](int32_t k) {
        const CommandRecorder panel = Panel();
        const auto* any = panel.Find(VQW_KIND_BUTTON, "Flat field");
        return any && any->method ? any->method(any->object, ONFLY_REMOVE_FILE, k, w.Ctx()) : -1;
    };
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
