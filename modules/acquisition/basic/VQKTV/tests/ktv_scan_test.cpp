// VQKTV's image scans with the stand-in of the scanning-illumination module
// behind "StageXY" and the board stand-in clocked on the test clock.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <thread>

#include "ktv_world.h"
#include "sdk/vq_data_codes.h"

using kestrola::ktv_testing::Declare;
using kestrola::ktv_testing::KtvWorld;

namespace {

class KtvScan : public ::testing::Test {
protected:
    KtvScan() {
        k.cb.volts(0, 1.5);
        k.Load();
        // The panel's buttons, taken before the grid is set: declaring the
        // panel would make Size and Step agree.
        panel = Declare(k.w, "GuiAcq", static_cast<int32_t>(GetHash("VQKTV")));
        const CVQVar p = k.Params();
        p["Axes"] = 3;
        for (int32_t i = 0; i < 2; ++i) {
            p["From"][i] = 0.0;
            p["To"][i] = 10.0;
            p["Size"][i] = 3;
            p["Step"][i] = 2.0;
        }
        p["Speed"] = 0;
        p["Accu"] = 1;
    }
    // Runs Oper(p1) through the panel's button, on a thread of its own as
    // the widget-call thread runs it; answers its result.
    int32_t Run(int32_t p1) {
        EXPECT_EQ(panel.commands.size(), 2u);
        if (panel.commands.size() != 2) return -1;
        const auto c = panel.commands[static_cast<size_t>(p1)];
        int32_t result = -1;
        std::thread t([&] { result = c.method(c.object, c.p1, c.p2, k.w.Ctx()); });
        t.join();
        return result;
    }
    CVQVar LastData() {
        const CVQVar datas = k.w.Data()["Datas"];
        return datas[datas.GetSize() - 1];
    }
    std::vector<float> Floats(const CVQVar& values) {
        float* block = nullptr;
        const int32_t n = values.Call(VQ_FLOAT, &block, 0, VQT_GET_BLOCK);
        std::vector<float> copy(block, block + std::max(n, 0));
        if (block) values.Release(block, VQT_GET_BLOCK);
        return copy;
    }
    double StageXY() { return k.w.Position("StageXY"); }
    void ExpectRestored() {
        EXPECT_EQ(static_cast<int32_t>(StageXY()), static_cast<int32_t>(GetHash("VQSimStage")));
        EXPECT_EQ(static_cast<int32_t>(k.w.Position("LaserShutter")), 0) << "closed again";
    }

    KtvWorld k;
    kestrola::ktv_testing::PanelRecorder panel;
};

TEST_F(KtvScan, APointScanCentresTheGridAndFillsTheImageLineByLine) {
    EXPECT_EQ(Run(1), S_OK);
    const CVQVar data = LastData();
    EXPECT_EQ(Floats(data["Matrix"]["Axis"][1]["Values"]), (std::vector<float>{3, 5, 7}))
        << "From 0, To 10, Size 3, Step 2: centred on 5";
    const std::vector<float> image = Floats(data["Matrix"]["Axis"][0]["Values"]);
    ASSERT_EQ(image.size(), 9u);
    for (float v : image) EXPECT_NEAR(v, 1.5f, 1e-3);
    EXPECT_STREQ(data["Type"].GetString().c_str(), "Image");
    EXPECT_STREQ(data["Matrix"]["Axis"][2]["Type"].GetString().c_str(), "Y");
    EXPECT_TRUE(k.TandrelCalls().empty()) << "a point scan asks the XY device nothing";
    ExpectRestored();
    EXPECT_EQ(static_cast<int32_t>(k.w.Par()["Params"]["VQAcquisition"]["Setup"]["StageXY"]),
              static_cast<int32_t>(GetHash("VQSimStage")) != 0 ? 0 : -1)
        << "the entry shown last is the restored one";
}

TEST_F(KtvScan, ALineScanStartsEveryLineOnTheXYDevice) {
    k.Motor("X")["SuppMode"] = 1;
    k.Params()["Size"][0] = 21;
    k.Params()["Size"][1] = 21;
    k.Params()["Step"][0] = 0.5;
    k.Params()["Step"][1] = 0.5;
    EXPECT_EQ(Run(1), S_OK);
    const std::vector<std::string> calls = k.TandrelCalls();
    ASSERT_EQ(calls.size(), 22u);
    EXPECT_EQ(calls[0], "KESTO 0 0.5 2e-05 21") << "line set-up: axis 0, its step, the dwell, its count";
    EXPECT_EQ(calls[1], "KESTO 4 0 0 0");
    const std::vector<float> image = Floats(LastData()["Matrix"]["Axis"][0]["Values"]);
    ASSERT_EQ(image.size(), 441u);
    for (float v : image) EXPECT_NEAR(v, 1.5f, 1e-3);
    const CbStandInScan scan = k.cb.Last();
    EXPECT_EQ(scan.options, 0x10005) << "external clock, burst transfer: a line with its lead-in sample";
    EXPECT_EQ(scan.count, 22) << "21 points and the lead-in";
    EXPECT_EQ(scan.rate, 50000);
    ExpectRestored();
}

// With inputs that climb by a ramp from one channel scan to the next, each
// point shows which sample it was read from: a line scan restarts the board
// for every line and skips its lead-in sample, so point i of each line is
// sample 1 + i; a raster scan reads the lines of one plane's scan in turn,
// so line L takes samples 3L to 3L + 2.
TEST_F(KtvScan, EachPointIsReadFromItsOwnSampleOfTheScan) {
    constexpr double kRamp = 0.01;
    ASSERT_NE(k.cb.ramp, nullptr);
    k.cb.ramp(kRamp);
    struct Case {
        int32_t suppMode;
        int32_t options;
        int32_t firstScan[3];  // the scan of point 0 of each line
    } const cases[] = {{1, 0x10005, {1, 1, 1}}, {2, 0x65, {0, 3, 6}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suppMode);
        k.Motor("X")["SuppMode"] = c.suppMode;
        ASSERT_EQ(Run(1), S_OK);
        EXPECT_EQ(k.cb.Last().options, c.options);
        const std::vector<float> image = Floats(LastData()["Matrix"]["Axis"][0]["Values"]);
        ASSERT_EQ(image.size(), 9u);
        for (int32_t line = 0; line < 3; ++line)
            for (int32_t i = 0; i < 3; ++i)
                EXPECT_NEAR(image[static_cast<size_t>(line * 3 + i)], 1.5 + (c.firstScan[line] + i) * kRamp, 1e-3)
                    << "line " << line << ", point " << i;
    }
}

TEST_F(KtvScan, ARasterScanSetsUpOncePerImageAndStartsEachPlane) {
    k.Motor("X")["SuppMode"] = 2;
    EXPECT_EQ(Run(1), S_OK);
    const CbStandInScan scan = k.cb.Last();
    EXPECT_EQ(scan.options, 0x65) << "external clock, block transfer: the whole plane, no lead-in";
    EXPECT_EQ(scan.count, 9);
    const std::vector<std::string> calls = k.TandrelCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "KESTO 0 2 2e-05 2");
    EXPECT_EQ(calls[1], "KESTO 7 2 0 3");
    for (float v : Floats(LastData()["Matrix"]["Axis"][0]["Values"])) EXPECT_NEAR(v, 1.5f, 1e-3);
    ExpectRestored();
}

// An image acquisition makes as many passes as "Accu" says (one when it is
// missing), each set up on the XY device again; a "StageXY" that is already
// the scanning-illumination module is neither switched nor restored.
TEST_F(KtvScan, AnImageTakesItsAccuPassesAndAScannerAlreadyBehindStageXYIsLeftThere) {
    k.Motor("X")["SuppMode"] = 1;
    k.w.Config()["Common"]["MotorPos"]["StageXY"]["VQSim"] = 1;
    const double scanner = static_cast<int32_t>(GetHash("VQTandrel"));
    ASSERT_EQ(StageXY(), scanner);
    const auto setUps = [&] {
        const std::vector<std::string> calls = k.TandrelCalls();
        return std::count(calls.begin(), calls.end(), std::string("KESTO 0 2 2e-05 3"));
    };
    const auto lineStarts = [&] {
        const std::vector<std::string> calls = k.TandrelCalls();
        return std::count(calls.begin(), calls.end(), std::string("KESTO 4 0 0 0"));
    };
    k.Params()["Accu"] = 3;
    EXPECT_EQ(Run(1), S_OK);
    EXPECT_EQ(setUps(), 3) << "one line set-up per pass";
    EXPECT_EQ(lineStarts(), 9) << "three lines a pass";
    for (float v : Floats(LastData()["Matrix"]["Axis"][0]["Values"])) EXPECT_NEAR(v, 1.5f, 1e-3);
    EXPECT_EQ(StageXY(), scanner);
    EXPECT_FALSE(k.w.Par()["Params"]["VQAcquisition"]["Setup"]["StageXY"].Exists())
        << "nothing switched, nothing restored";
    const int32_t datas = k.w.Data()["Datas"].GetSize();

    k.Params()["Accu"].Remove(1);
    ASSERT_FALSE(k.Params()["Accu"].Exists());
    EXPECT_EQ(Run(1), S_OK);
    EXPECT_EQ(static_cast<int32_t>(k.Params()["Accu"]), 1);
    EXPECT_EQ(setUps(), 4);
    EXPECT_EQ(k.w.Data()["Datas"].GetSize(), datas + 1) << "a new document for each image";
}

TEST_F(KtvScan, AGridThatCannotBeMadeOrHasOnePointStillRestoresTheStageAndTheShutter) {
    k.Params()["Size"][0] = 50000;
    k.Params()["Size"][1] = 50000;
    EXPECT_EQ(Run(1), E_FAIL);
    ExpectRestored();
    k.Params()["Size"][0] = 1;
    k.Params()["Size"][1] = 1;
    EXPECT_EQ(Run(1), E_FAIL);
    ExpectRestored();
}

// Three axes whose point counts multiply past 64 bits: the grid is refused
// (its count wrapped to 0 made an empty image answered as done).
TEST_F(KtvScan, AGridWhoseCountOverflowsIsRefused) {
    const CVQVar p = k.Params();
    p["Axes"] = 7;
    const int32_t sizes[3] = {1 << 21, 1 << 21, 1 << 22};
    for (int32_t i = 0; i < 3; ++i) {
        p["Size"][i] = sizes[i];
        p["Step"][i] = 0.001;
    }
    const int32_t before = k.w.Data()["Datas"].GetSize();
    EXPECT_EQ(Run(1), E_FAIL);
    EXPECT_EQ(k.w.Data()["Datas"].GetSize(), before) << "no document for a grid that cannot be";
    ExpectRestored();
}

// Selector answers past the 32-bit range (a hand-edited configuration): an
// open laser shutter whose value is 1e10 is left open, and a "StageXY"
// device whose value is no key of ours is switched and put back.
TEST_F(KtvScan, SelectorValuesBeyondTheIntegerRangeAreTakenAtItsEnds) {
    const CVQVar shutter = k.Motor("LaserShutter");
    shutter["Mode"] = VQMM_SIMULATED;
    shutter["Names"][0] = "Open";
    shutter["Values"][0] = 1e10;
    k.w.Config()["Common"]["MotorPos"]["LaserShutter"]["VQSim"] = 0;
    ASSERT_EQ(k.w.Position("LaserShutter"), 1e10);
    k.Motor("StageXY")["Values"][0] = -1e12;
    ASSERT_EQ(StageXY(), -1e12);
    EXPECT_EQ(Run(1), S_OK);
    EXPECT_EQ(k.w.Position("LaserShutter"), 1e10) << "found open, left open";
    for (float v : Floats(LastData()["Matrix"]["Axis"][0]["Values"])) EXPECT_NEAR(v, 1.5f, 1e-3);
}

// The module attached to the detector's position is run with mode 0 as the
// scan starts and with mode 1 once it has ended; none is called when the
// position names no module.
TEST_F(KtvScan, TheEndOfAScanRunsTheDetectorPositionsModule) {
    const CVQVar detector = k.Motor("Detector");
    detector["Modules"][0] = "VQTandrelStandIn";
    EXPECT_EQ(Run(1), S_OK);
    EXPECT_EQ(k.TandrelCalls(), (std::vector<std::string>{"Run 0 0 0 0", "Run 1 0 0 0"}));
    for (float v : Floats(LastData()["Matrix"]["Axis"][0]["Values"])) EXPECT_NEAR(v, 1.5f, 1e-3);
    detector["Modules"][0] = "";
    EXPECT_EQ(Run(1), S_OK);
    EXPECT_EQ(k.TandrelCalls().size(), 2u) << "no module at the position: nothing run";
}

// "Apply" on the configuration page runs on the GUI thread, the thread that
// also takes the user's stop: a real-time display running meanwhile must
// not keep it waiting until the display ends.
TEST_F(KtvScan, ApplyDuringARealTimeDisplayDoesNotWaitForItsEnd) {
    k.Motor("X")["SuppMode"] = 1;
    const auto page = Declare(k.w, "ConfigTree", static_cast<int32_t>(GetHash("VQKTV")));
    ASSERT_EQ(page.commands.size(), 1u);
    const auto apply = page.commands[0];
    const auto display = panel.commands[0];
    CVQStatus* ctx = k.w.Ctx();
    std::thread running([&] { display.method(display.object, display.p1, display.p2, ctx); });
    // Running once the XY device was asked for its first line.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (k.TandrelCalls().size() < 2 && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    auto pressed = std::async(std::launch::async,
                              [&] { return apply.method(apply.object, apply.p1, apply.p2, ctx); });
    const bool answered = pressed.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    ctx->m_pStopWord->fetch_or(ctx->m_nStopMask);  // the user's stop
    running.join();
    EXPECT_TRUE(answered) << "Apply waited for the display to be stopped";
    EXPECT_EQ(pressed.get(), 0);
    ExpectRestored();
}

TEST_F(KtvScan, AMaxRowLimitsTheLinesOfARealTimeDisplay) {
    k.Motor("X")["SuppMode"] = 1;
    k.Params()["Size"][1] = 10;
    int32_t id = 0;
    k.w.Root().DataOperation(VQD_NEW_ID, 0, k.w.Ctx(), nullptr, &id, 0, nullptr, nullptr, nullptr);
    k.Params()["DataID"] = id;
    k.w.Data()["Datas"][id]["Temp"]["MaxRow"] = 4;
    k.w.Par()["Params"]["VQTandrelStandIn"]["StopAfter"] = 7;  // in the second pass
    EXPECT_EQ(Run(0), S_OK);
    const std::vector<float> image = Floats(k.w.Data()["Datas"][id]["Matrix"]["Axis"][0]["Values"]);
    ASSERT_EQ(image.size(), 30u);
    for (size_t i = 0; i < image.size(); ++i) EXPECT_NEAR(image[i], i < 15 ? 1.5f : 0.0f, 1e-3) << i;
    ExpectRestored();
}

}  // namespace

namespace {

// Lines far longer than a test image's: every value of each line is filled
// and nothing is written past the image.
TEST_F(KtvScan, ALineScanOfLongLinesFillsEveryPoint) {
    k.Motor("X")["SuppMode"] = 1;
    k.Params()["Size"][0] = 50000;
    k.Params()["Size"][1] = 2;
    k.Params()["Step"][0] = 0.001;
    k.Params()["Step"][1] = 0.5;
    ASSERT_EQ(Run(1), S_OK);
    const std::vector<float> image = Floats(LastData()["Matrix"]["Axis"][0]["Values"]);
    ASSERT_EQ(image.size(), 100000u);
    EXPECT_EQ(std::count_if(image.begin(), image.end(), [](float v) { return std::fabs(v - 1.5f) > 1e-3f; }), 0);
    ExpectRestored();
}


// Y and Z without X: no raster whatever the XY device offers, Y is the line
// axis, and the image is five lines of twenty points, one a Z plane. An axis
// asked for with no points is held where it is and counts once.
TEST_F(KtvScan, AScanOfYAndZRunsLinesOfYAndHoldsAnAxisWithoutPoints) {
    k.Motor("Y")["SuppMode"] = 3;
    const CVQVar p = k.Params();
    p["Axes"] = 6;
    p["Size"][1] = 20;
    p["Step"][1] = 0.5;
    p["From"][2] = 0.0;
    p["To"][2] = 4.0;
    p["Size"][2] = 5;
    p["Step"][2] = 1.0;
    ASSERT_EQ(Run(1), S_OK);
    CVQVar data = LastData();
    EXPECT_STREQ(data["Matrix"]["Axis"][1]["Type"].GetString().c_str(), "Y");
    EXPECT_STREQ(data["Matrix"]["Axis"][2]["Type"].GetString().c_str(), "Z");
    EXPECT_EQ(Floats(data["Matrix"]["Axis"][2]["Values"]), (std::vector<float>{0, 1, 2, 3, 4}));
    EXPECT_EQ(Floats(data["Matrix"]["Axis"][0]["Values"]).size(), 100u);
    std::vector<std::string> calls = k.TandrelCalls();
    ASSERT_EQ(calls.size(), 6u) << "one line set-up and a start for each of the five lines";
    EXPECT_EQ(calls[0], "KESTO 1 0.5 2e-05 20") << "line set-up on axis 1, Y";
    for (size_t i = 1; i < calls.size(); ++i) EXPECT_EQ(calls[i], "KESTO 4 0 0 0");
    ExpectRestored();

    const double home = k.w.Position("X");
    p["Axes"] = 7;
    p["Size"][0] = 0;
    ASSERT_EQ(Run(1), S_OK);
    data = LastData();
    EXPECT_STREQ(data["Matrix"]["Axis"][1]["Type"].GetString().c_str(), "X");
    EXPECT_EQ(Floats(data["Matrix"]["Axis"][1]["Values"]),
              (std::vector<float>{static_cast<float>(home)}));
    EXPECT_EQ(Floats(data["Matrix"]["Axis"][0]["Values"]).size(), 100u) << "X counts once";
    ExpectRestored();
}

// Before the scan the video goes off unless the sequencer's run mode keeps
// it; the detector's shutter goes to the "Order" position of its entry, a
// position learnt by the first scan after loading and kept by later ones.
// The image carries its title, colour and the axes' letters and unit.
TEST_F(KtvScan, TheVideoGoesOffAndTheDetectorShutterTakesThePositionLearntFirst) {
    k.w.SetLinear("Video", 1.0, 1.0);
    k.w.SetLinear("DetShutter", 1.0, 9.0);
    const CVQVar detector = k.Motor("Detector");
    detector["UseOrder"] = 1;
    detector["Order"][0] = 4;
    const CVQVar runMode = k.w.Par()["Params"]["VQAcquisition"]["RunMode"];
    runMode = 1;
    ASSERT_EQ(Run(1), S_OK);
    EXPECT_EQ(static_cast<int32_t>(k.w.Position("Video")), 1) << "run mode bit 0 leaves the video alone";
    EXPECT_EQ(static_cast<int32_t>(k.w.Position("DetShutter")), 4);
    const CVQVar data = LastData();
    EXPECT_EQ(std::u16string(data["Title"].GetWString().c_str()), u"KTV");
    EXPECT_EQ(static_cast<int32_t>(data["Color"]), 0xFFFFFF);
    for (int32_t k1 = 1; k1 <= 2; ++k1) {
        EXPECT_STREQ(data["Matrix"]["Axis"][k1]["Type"].GetString().c_str(), k1 == 1 ? "X" : "Y");
        EXPECT_STREQ(data["Matrix"]["Axis"][k1]["Unit"].GetString().c_str(), "\xB5m");
    }

    runMode = 0;
    detector["Order"][0] = 6;
    k.w.SetLinear("DetShutter", 1.0, 9.0);
    ASSERT_EQ(Run(1), S_OK);
    EXPECT_EQ(static_cast<int32_t>(k.w.Position("Video")), 0) << "the video goes off";
    EXPECT_EQ(static_cast<int32_t>(k.w.Position("DetShutter")), 4) << "learnt by the first scan";
}

// A negative "Accu" asks for no pass: the document is made and shown empty,
// and the stage and the shutter are put back.
TEST_F(KtvScan, ANegativeAccuMakesNoPass) {
    k.Params()["Accu"] = -2;
    ASSERT_EQ(Run(1), S_OK);
    const std::vector<float> image = Floats(LastData()["Matrix"]["Axis"][0]["Values"]);
    ASSERT_EQ(image.size(), 9u);
    for (float v : image) EXPECT_EQ(v, 0.0f);
    ExpectRestored();
}

}  // namespace
