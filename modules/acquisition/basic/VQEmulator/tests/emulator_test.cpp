// VQEmulator in the assembled program: the chip description, the band of
// the synthetic frame, the series timing on the test clock and the bounds
// of the caller's buffer.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "modules/acquisition/testing/point_detector_world.h"
#include "modules/acquisition/testing/simulated_objectives.h"
#include "modules/acquisition/testing/widget_recorder.h"
#include "sdk/name_key.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_motor_codes.h"
#include "sdk/vq_widget_kinds.h"
#include "sdk/vq_module.h"

namespace {

constexpr int32_t kKesto = 1 << 22;

// The image button of a panel whose tip is `tip`.
const kestrola::acquisition_testing::CommandWidget* ImageButton(
    const kestrola::acquisition_testing::CommandRecorder& panel, const std::string& tip) {
    for (const auto& widget : panel.widgets)
        if (widget.kind == VQW_KIND_IMAGE && widget.tip == tip) return &widget;
    return nullptr;
}

class Emulator : public ::testing::Test {
protected:
    void SetUp() override {
        Config()["Seed"] = 7;
        w.SetLinear("Spectro", 0.001, 450.0);  // a comb line at the centre of the chip
        w.Load("VQEmulator");
        Zone(0, 1023, 0, 127, 1, 1);
        Params()["Noise"] = 0.0;
        Params()["PeakProb"] = 0.0;
        Params()["PeakLevel"] = 0.0;
        Params()["Expo"] = 0.0;
    }
    CVQVar Params() { return w.Par()["Params"]["VQEmulator"]; }
    CVQVar Config() { return w.Config()["Hardware"]["Devices"]["VQEmulator"]; }
    void Zone(int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t bx, int32_t by) {
        const int32_t v[6] = {x0, x1, y0, y1, bx, by};
        for (int32_t i = 0; i < 6; ++i) Params()["Zonesd"][i] = v[i];
    }
    int32_t GetData(uint16_t* frame, int32_t size, int32_t mode = 0) {
        CVQParList list("pData", CVQPar(static_cast<void*>(frame)), "Size", CVQPar(size), "AcqMode", CVQPar(mode));
        return w.Call("VQEmulator", "GetData", &list);
    }
    int64_t ElapsedMs(std::chrono::steady_clock::time_point since) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(w.clock.now() - since).count();
    }
    kestrola::acquisition_testing::PointDetectorWorld w{"emulator"};
};

TEST_F(Emulator, GetSizesDescribesTheChip) {
    CVQParList none;
    Config()["SetTemp"] = -80;
    EXPECT_EQ(w.Call("VQEmulator", "GetSizes", &none), 0);
    EXPECT_EQ(static_cast<int32_t>(Config()["Zonesd"][0]), 1024);
    EXPECT_EQ(static_cast<int32_t>(Config()["Zonesd"][1]), 128);
    EXPECT_DOUBLE_EQ(static_cast<double>(Config()["PixelSize"]), 27.0);
    EXPECT_EQ(static_cast<int32_t>(Config()["SetTemp"]), -80) << "kept";
    EXPECT_EQ(static_cast<int32_t>(Config()["ThrTemp"]), -15);
    EXPECT_EQ(static_cast<int32_t>(Config()["SuppMode"]), 23);
    ASSERT_TRUE(Params()["CurTemp"].Exists());
    const double t = Params()["CurTemp"];
    EXPECT_LE(t, 0.0);
    EXPECT_GE(t, -100.0);
    EXPECT_EQ(w.Call("VQEmulator", "Close", &none), E_NOTIMPL);
    // The temperature is drawn again only once 50 s have passed.
    Params()["CurTemp"] = 1.0;
    w.clock.advance(std::chrono::milliseconds(49000));
    EXPECT_EQ(w.Call("VQEmulator", "GetSizes", &none), 0);
    EXPECT_EQ(static_cast<double>(Params()["CurTemp"]), 1.0);
    w.clock.advance(std::chrono::milliseconds(1500));
    EXPECT_EQ(w.Call("VQEmulator", "GetSizes", &none), 0);
    EXPECT_LE(static_cast<double>(Params()["CurTemp"]), 0.0);
}

TEST_F(Emulator, TheBandPeaksAtItsCentreRowWithItsHalfWidth) {
    struct Case {
        int32_t by, rows, centre, halfWidth;
    } const cases[] = {{1, 128, 64, 16}, {2, 64, 32, 8}};
    for (const Case& c : cases) {
        Zone(0, 1023, 0, 127, 1, c.by);
        std::vector<uint16_t> frame(1024 * static_cast<size_t>(c.rows), 0);
        ASSERT_EQ(GetData(frame.data(), static_cast<int32_t>(frame.size())), 0);
        auto at = [&](int32_t row, int32_t col) { return frame[static_cast<size_t>(row) * 1024 + col] - 300; };
        int32_t peak = 0;
        for (int32_t col = 0; col < 1024; ++col)
            if (at(c.centre, col) > at(c.centre, peak)) peak = col;
        ASSERT_GT(at(c.centre, peak), 100) << "the comb shows in the band";
        for (int32_t row = 0; row < c.rows; ++row) EXPECT_LE(at(row, peak), at(c.centre, peak)) << row;
        const double ratio = static_cast<double>(at(c.centre + c.halfWidth, peak)) / at(c.centre, peak);
        EXPECT_NEAR(ratio, std::exp(-1.0), 0.02) << "one half-width off the centre";
        const int32_t darkest = *std::min_element(frame.begin(), frame.begin() + 1024);
        EXPECT_EQ(darkest, 300) << "no noise, no spikes: the offset alone";
    }
}

// Without noise, spikes or exposure the band's centre row is the offset plus
// 250 times the comb: Gaussians of 25 nm at the multiples of 150 nm from
// 150 trunc((t - 75) / 150) to 150 trunc((t + 75) / 150), 1.45 high times
// |cos 0.45 cos 0.45| at the scene's origin. Far from the band the rows hold
// the offset alone. (The test instrument's axis stands at its centre.)
TEST_F(Emulator, TheCentreRowIsTheOffsetPlusTheCombAtAQuarterSecond) {
    const double m = std::cos(0.45) * std::cos(0.45);
    for (const double centre : {450.0, 460.0, 480.0, 530.0}) {
        SCOPED_TRACE(centre);
        w.SetLinear("Spectro", 0.001, centre);
        std::vector<uint16_t> frame(1024 * 128);
        ASSERT_EQ(GetData(frame.data(), static_cast<int32_t>(frame.size())), 0);
        std::vector<float> axis(1024);
        w.Root().ComputeSpectralAxis(axis.data(), 1024, nullptr, "nm", nullptr, 0, nullptr);
        for (int32_t c = 0; c < 1024; c += 31) {
            const double t = axis[static_cast<size_t>(c)];
            double comb = 0;
            for (double k = 150 * std::trunc((t - 75) / 150); k <= 150 * std::trunc((t + 75) / 150); k += 150)
                comb += m * 1.45 * std::exp(-(t - k) * (t - k) / (25.0 * 25.0));
            EXPECT_NEAR(frame[64 * 1024 + static_cast<size_t>(c)], 300 + std::floor(comb * 250), 1.0)
                << "column " << c << " at " << t << " nm";
            EXPECT_EQ(frame[static_cast<size_t>(c)], 300) << "row 0, column " << c;
        }
    }
}

// Spikes add up to their level at a pixel drawn with the probability, over
// the noise and the signal; with either at 0 there are none.
TEST_F(Emulator, SpikesAddUpToTheirLevelWhereTheProbabilityDrawsThem) {
    Zone(0, 1023, 0, 0, 1, 1);  // one row: the whole intensity
    std::vector<uint16_t> plain(1024), spiked(1024);
    ASSERT_EQ(GetData(plain.data(), 1024), 0);
    struct Case {
        double probability, level;
        int32_t fewest, most;  // spiked pixels
    } const cases[] = {{100, 1000, 1000, 1024}, {50, 1000, 350, 674}, {0, 1000, 0, 0}, {100, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.probability << " " << c.level);
        Params()["PeakProb"] = c.probability;
        Params()["PeakLevel"] = c.level;
        ASSERT_EQ(GetData(spiked.data(), 1024), 0);
        int32_t raised = 0;
        for (size_t i = 0; i < 1024; ++i) {
            const int32_t extra = static_cast<int32_t>(spiked[i]) - static_cast<int32_t>(plain[i]);
            EXPECT_GE(extra, 0) << i;
            EXPECT_LE(extra, c.level) << i;
            raised += extra > 0;
        }
        EXPECT_GE(raised, c.fewest);
        EXPECT_LE(raised, c.most);
    }
}

// A negative noise is a share of the signal (-Noise / 1000 of it): up to
// 10 % of the 250 counts of the band's centre there, none far from the
// band. A vertical binning of 0 counts as 1.
TEST_F(Emulator, ANegativeNoiseFollowsTheSignalAndABinningOfZeroCountsAsOne) {
    std::vector<uint16_t> clean(1024 * 128), noisy(1024 * 128), unbinned(1024 * 128);
    ASSERT_EQ(GetData(clean.data(), static_cast<int32_t>(clean.size())), 0);
    Zone(0, 1023, 0, 127, 0, 0);
    ASSERT_EQ(GetData(unbinned.data(), static_cast<int32_t>(unbinned.size())), 0);
    EXPECT_TRUE(unbinned == clean);
    Params()["Noise"] = -100.0;
    ASSERT_EQ(GetData(noisy.data(), static_cast<int32_t>(noisy.size())), 0);
    auto difference = [&](int32_t row, int32_t col) {
        const size_t at = static_cast<size_t>(row) * 1024 + static_cast<size_t>(col);
        return static_cast<int32_t>(noisy[at]) - static_cast<int32_t>(clean[at]);
    };
    int32_t largest = 0;
    for (int32_t col = 0; col < 1024; ++col) {
        EXPECT_GE(difference(64, col), -1) << col;
        EXPECT_LE(difference(64, col), 26) << col;
        EXPECT_EQ(difference(0, col), 0) << col;
        largest = std::max(largest, difference(64, col));
    }
    EXPECT_GT(largest, 15) << "the noise shows at the band's centre";
}

TEST_F(Emulator, TheSameSeedGivesTheSameNoise) {
    Params()["Noise"] = 100.0;
    Params()["PeakProb"] = 1.0;
    Params()["PeakLevel"] = 100.0;
    std::vector<uint16_t> first(1024 * 128), second(1024 * 128);
    ASSERT_EQ(GetData(first.data(), static_cast<int32_t>(first.size())), 0);
    kestrola::acquisition_testing::PointDetectorWorld other("emulator-again");
    other.Config()["Hardware"]["Devices"]["VQEmulator"]["Seed"] = 7;
    other.SetLinear("Spectro", 0.001, 450.0);
    other.Load("VQEmulator");
    const CVQVar params = other.Par()["Params"]["VQEmulator"];
    const int32_t v[6] = {0, 1023, 0, 127, 1, 1};
    for (int32_t i = 0; i < 6; ++i) params["Zonesd"][i] = v[i];
    params["Noise"] = 100.0;
    params["PeakProb"] = 1.0;
    params["PeakLevel"] = 100.0;
    CVQParList list("pData", CVQPar(static_cast<void*>(second.data())), "Size", CVQPar(1024 * 128));
    ASSERT_EQ(other.Call("VQEmulator", "GetData", &list), 0);
    EXPECT_TRUE(first == second);
    EXPECT_NE(*std::max_element(first.begin(), first.begin() + 1024), 300);
}

// Without a seed the generator is never seeded by the module: every start
// draws the same sequence, as an unseeded generator does.
TEST(EmulatorStart, WithoutASeedEveryStartDrawsTheSameNoise) {
    const auto firstFrame = [](const char* name) {
        kestrola::acquisition_testing::PointDetectorWorld world(name);
        world.SetLinear("Spectro", 0.001, 450.0);
        world.Load("VQEmulator");
        const CVQVar params = world.Par()["Params"]["VQEmulator"];
        const int32_t v[6] = {0, 1023, 0, 127, 1, 1};
        for (int32_t i = 0; i < 6; ++i) params["Zonesd"][i] = v[i];
        params["Noise"] = 100.0;
        params["PeakProb"] = 1.0;
        params["PeakLevel"] = 100.0;
        params["Expo"] = 0.0;
        std::vector<uint16_t> frame(1024 * 128);
        CVQParList list("pData", CVQPar(static_cast<void*>(frame.data())), "Size", CVQPar(1024 * 128));
        EXPECT_EQ(world.Call("VQEmulator", "GetData", &list), 0);
        return frame;
    };
    const std::vector<uint16_t> first = firstFrame("emulator-start"), second = firstFrame("emulator-restart");
    EXPECT_TRUE(first == second);
    EXPECT_NE(*std::max_element(first.begin(), first.begin() + 1024), 300) << "noise was drawn";
}

TEST_F(Emulator, TheFirstFrameOfASeriesWaitsForTheWholeSeries) {
    Params()["Expo"] = 0.1;
    CVQParList kesto("Size", CVQPar(50), "Mode", CVQPar(3));
    ASSERT_EQ(w.Call("VQEmulator", "KESTO", &kesto), 0);
    std::vector<uint16_t> frame(1024 * 128);
    auto start = w.clock.now();
    ASSERT_EQ(GetData(frame.data(), static_cast<int32_t>(frame.size()), kKesto), 0);
    EXPECT_EQ(ElapsedMs(start), 5000);
    start = w.clock.now();
    for (int32_t i = 1; i < 50; ++i) ASSERT_EQ(GetData(frame.data(), static_cast<int32_t>(frame.size()), kKesto), 0);
    EXPECT_EQ(ElapsedMs(start), 0);
    start = w.clock.now();
    ASSERT_EQ(GetData(frame.data(), static_cast<int32_t>(frame.size())), 0);
    EXPECT_EQ(ElapsedMs(start), 100) << "outside the series: one exposure";
}

// A series length from the request is any integer: the lowest one is a series
// whose frames stand at the cursor's start and wait for nothing.
TEST_F(Emulator, ASeriesOfTheLowestLengthWaitsForNothing) {
    Params()["Expo"] = 0.1;
    CVQParList kesto("Size", CVQPar(INT32_MIN), "Mode", CVQPar(3));
    ASSERT_EQ(w.Call("VQEmulator", "KESTO", &kesto), 0);
    std::vector<uint16_t> frame(1024 * 128);
    const auto start = w.clock.now();
    for (int32_t i = 0; i < 2; ++i)
        ASSERT_EQ(GetData(frame.data(), static_cast<int32_t>(frame.size()), kKesto), 0);
    EXPECT_EQ(ElapsedMs(start), 0);
}

// The comb brightens and fades with the stage: its height is
// |cos(x / Dx + 0.45) cos(y / Dy + 0.45)| of the one at the scene's origin
// over cos(0.45)^2 (Dx and Dy of 0 count as 1). In a series the scene x
// walks along the acquisition cursor from frame to frame, and with
// "AcqExtMode" 0x100 the series comes as one row a frame.
class EmulatorScene : public Emulator {
protected:
    // The brightest count above the offset in the frame's row.
    static int32_t Brightest(const std::vector<uint16_t>& frame, int32_t row) {
        const auto line = frame.begin() + static_cast<ptrdiff_t>(row) * 1024;
        return *std::max_element(line, line + 1024) - 300;
    }
    static double Share(double x, double y) { return std::fabs(std::cos(x + 0.45) * std::cos(y + 0.45)); }
};

TEST_F(EmulatorScene, TheCombFollowsTheStagePosition) {
    std::vector<uint16_t> frame(1024 * 128);
    ASSERT_EQ(GetData(frame.data(), static_cast<int32_t>(frame.size())), 0);
    const int32_t origin = Brightest(frame, 64);
    ASSERT_GT(origin, 250);
    const double quarter = std::acos(0.0) - 0.45;  // the comb's first dark place
    const struct {
        double x, y, dx, dy;
    } cases[] = {{quarter, 0, 0, 0}, {0, quarter, 0, 0}, {1.0, 0.3, 0, 0}, {20.0, 0, 40, 0}, {0, 7.5, 0, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.y));
        w.SetLinear("x", 0.001, c.x);
        w.SetLinear("y", 0.001, c.y);
        Params()["Dx"] = c.dx;
        Params()["Dy"] = c.dy;
        ASSERT_EQ(GetData(frame.data(), static_cast<int32_t>(frame.size())), 0);
        const double x = w.Position("x") / (c.dx ? c.dx : 1), y = w.Position("y") / (c.dy ? c.dy : 1);
        EXPECT_NEAR(Brightest(frame, 64), origin * Share(x, y) / Share(0, 0), 2.0);
    }
}

TEST_F(EmulatorScene, ASeriesWalksAlongTheAcquisitionCursorOneRowAFrame) {
    const double quarter = std::acos(0.0) - 0.45;
    const CVQVar cursor = w.Data()["Cursors"]["Acq"];
    cursor["ActIndex"] = 0x41;  // only the low six bits choose the cursor
    cursor["Values"][1]["x"][0] = 0.0;
    cursor["Values"][1]["x"][1] = 2 * quarter;
    Zone(0, 1023, 63, 63, 1, 1);  // one row read out: the band's centre is its row 1
    CVQParList kesto("Size", CVQPar(3), "Mode", CVQPar(0));
    ASSERT_EQ(w.Call("VQEmulator", "KESTO", &kesto), 0);
    std::vector<int32_t> rows;
    for (int32_t f = 0; f < 3; ++f) {
        std::vector<uint16_t> frame(1024 * 3, 0);
        CVQParList list("pData", CVQPar(static_cast<void*>(frame.data())), "Size", CVQPar(1024 * 3), "AcqMode",
                        CVQPar(kKesto), "AcqExtMode", CVQPar(0x100));
        ASSERT_EQ(w.Call("VQEmulator", "GetData", &list), 0);
        rows.push_back(Brightest(frame, 1));
        EXPECT_NEAR(Brightest(frame, 2), rows.back(), 1 + rows.back() / 100.0) << "a row for each frame";
    }
    ASSERT_GT(rows[0], 250);
    EXPECT_LE(rows[1], 1) << "half way, at the dark place";
    EXPECT_NEAR(rows[2], rows[0] * Share(2 * quarter, 0) / Share(0, 0), 2.0);
}

// The frame is 16-bit samples, and a caller that asks for the format by
// address is told so (the layout the sequencer reads the buffer by).
TEST_F(Emulator, ACallerThatAsksForTheFormatLearnsTheFrameIsSixteenBit) {
    std::vector<uint16_t> frame(1024 * 128, 0);
    int32_t format = 4;
    CVQParList list("pData", CVQPar(static_cast<void*>(frame.data())), "Size",
                    CVQPar(static_cast<int32_t>(frame.size())), "AcqMode", CVQPar(int32_t{0}), "Format",
                    CVQPar::ByPointer(VQ_INT, &format));
    ASSERT_EQ(w.Call("VQEmulator", "GetData", &list), 0);
    EXPECT_EQ(format, 2);
}

// An exposure that is no number (a damaged setting) counts as none: no wait,
// and the frame of an exposure of 0.
TEST_F(Emulator, AnExposureThatIsNoNumberCountsAsNone) {
    std::vector<uint16_t> none(1024 * 128, 0), nan(1024 * 128, 0);
    ASSERT_EQ(GetData(none.data(), static_cast<int32_t>(none.size())), 0);
    Params()["Expo"] = std::nan("");
    const auto start = w.clock.now();
    ASSERT_EQ(GetData(nan.data(), static_cast<int32_t>(nan.size())), 0);
    EXPECT_EQ(ElapsedMs(start), 0);
    EXPECT_TRUE(nan == none);
    CVQParList kesto("Size", CVQPar(50), "Mode", CVQPar(3));
    ASSERT_EQ(w.Call("VQEmulator", "KESTO", &kesto), 0);
    ASSERT_EQ(GetData(nan.data(), static_cast<int32_t>(nan.size()), kKesto), 0);
    EXPECT_EQ(ElapsedMs(start), 0) << "a series of such exposures";
}

// An exposure past the milliseconds a clock counts is waited for until the
// stop, not taken as over at once.
TEST_F(Emulator, AnExposurePastTheClocksRangeIsWaitedForUntilTheStop) {
    for (const double expo : {1e300, HUGE_VAL}) {
        SCOPED_TRACE(expo);
        Params()["Expo"] = expo;
        std::atomic<uint32_t> stop{0};
        CVQStatus* ctx = w.Ctx();
        std::atomic<uint32_t>* const word = ctx->m_pStopWord;
        const uint32_t mask = ctx->m_nStopMask;
        ctx->m_pStopWord = &stop;
        ctx->m_nStopMask = 1;
        const auto start = w.clock.now();
        std::vector<uint16_t> frame(1024 * 128);
        auto taken = std::async(std::launch::async,
                                [&] { return GetData(frame.data(), static_cast<int32_t>(frame.size())); });
        // Until the frame is delivered or the exposure has run 10 s on the test clock.
        while (taken.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
               ElapsedMs(start) < 10000) {
        }
        const bool waited = ElapsedMs(start) >= 10000;
        stop = 1;
        EXPECT_EQ(taken.get(), 0);
        EXPECT_TRUE(waited);
        ctx->m_pStopWord = word;
        ctx->m_nStopMask = mask;
    }
}

// A damaged zone spanning past the integers is measured whole and refused
// by the buffer check; a zone of values that are no numbers reads as 0, a
// frame of one sample.
TEST_F(Emulator, ADamagedZoneIsMeasuredWholeAndRefusedByTheBuffer) {
    Zone(INT32_MIN, INT32_MAX, 0, 127, 1, 1);
    std::vector<uint16_t> frame(1024 * 128, 7);
    EXPECT_EQ(GetData(frame.data(), static_cast<int32_t>(frame.size())), E_FAIL);
    EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](uint16_t v) { return v == 7; }));
    ASSERT_EQ(w.Errors().size(), 1u);
    EXPECT_NE(w.Errors()[0].find("a frame of 274877906816"), std::string::npos) << w.Errors()[0];
    for (int32_t i = 0; i < 6; ++i) Params()["Zonesd"][i] = std::nan("");
    EXPECT_EQ(GetData(frame.data(), 1), 0);
}

TEST_F(Emulator, ABufferMissingOrSmallerThanTheFrameIsRefusedUntouched) {
    std::vector<uint16_t> frame(1024 * 127, 7);
    EXPECT_EQ(GetData(nullptr, 1024 * 128), E_FAIL);
    EXPECT_EQ(GetData(frame.data(), static_cast<int32_t>(frame.size())), E_FAIL);
    EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](uint16_t v) { return v == 7; }));
    EXPECT_EQ(w.Errors().size(), 1u);
}

}  // namespace

namespace {

// The data and video commands are image buttons: "Add" to keep the current
// data item or video, "Cut" to let the data item go, each with its command
// as the tip.
TEST_F(Emulator, TheDataAndVideoCommandsAreImageButtons) {
    using namespace kestrola::acquisition_testing;
    const auto panel = BuildHook(*w.world, w.Ctx(), "GuiAcq", static_cast<int32_t>(GetHash("VQEmulator")));
    const struct {
        const char* tip;
        const char* image;
        int32_t p1;
    } buttons[] = {{"Use current data", "Add", 0}, {"Clear", "Cut", 1}, {"Use current video", "Add", 2}};
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.tip);
        const auto* button = ImageButton(panel, b.tip);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->image, b.image);
        EXPECT_NE(button->method, nullptr);
        EXPECT_EQ(button->p1, b.p1);
        EXPECT_EQ(panel.Find(VQW_KIND_BUTTON, b.tip), nullptr) << "no text button";
    }
}

// The panel is the module's own: its frame word lives under the module's key
// and every command carries that key, so another panel with the same frame
// title or command texts is never taken for it.
TEST_F(Emulator, ThePanelsFrameWordAndCommandsCarryTheModuleKey) {
    using kestrola::testing::RecordingWidger;
    const auto key = static_cast<uint32_t>(GetHash("VQEmulator"));
    const CVQVar widgets = w.Data()["Widgets"];
    widgets["VQOther"]["Frame"] = 1;  // another module's panel, the first branch
    widgets["VQEmulator"]["Emulator"] = 0x10400;  // folded and cut
    const auto panel = kestrola::acquisition_testing::BuildHook<RecordingWidger>(
        *w.world, w.Ctx(), "GuiAcq", static_cast<int32_t>(key));
    const RecordingWidger::Widget* frame = nullptr;
    for (const auto& widget : panel.widgets)
        if (widget.kind == VQW_KIND_FRAME && widget.text == "Emulator") frame = &widget;
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->flags & 0x10400u, 0x10400u) << "the word kept under the module's key";
    EXPECT_FALSE(widgets["VQOther"]["Emulator"].Exists()) << "nothing written into another branch";

    const char* commands[] = {"&CVQDetector::Oper,GetParam_(0),GetParam_()",
                              "&CVQDetector::Oper,GetParam_(1),GetParam_()",
                              "&CVQDetector::Oper,GetParam_(2),GetParam_()"};
    int32_t bound = 0;
    for (const auto& widget : panel.widgets) {
        if (!widget.bound) continue;
        SCOPED_TRACE(widget.text + widget.tip);
        ++bound;
        const uint32_t expected = widget.method ? GetHash(commands[widget.p1]) + key : key;
        EXPECT_EQ(static_cast<uint32_t>(widget.key), expected);
    }
    EXPECT_GE(bound, 10) << "five numbers, three buttons, the check box and the video noise";
}

// "Use current video" keeps the video's file under the objective's entry
// index, where the video module looks for it, and "Emulate video" switches
// the bit the video module reads.
TEST_F(Emulator, UseCurrentVideoKeepsTheFileUnderTheObjectivesIndex) {
    kestrola::acquisition_testing::SetUpSimulatedObjectives(w.Config()) = 1;
    ASSERT_EQ(w.world->Root().MoveMotor("Objective", w.Ctx(), VQMF_ENTRY_INDEX, nullptr, nullptr), 1);
    ASSERT_EQ(w.Position("Objective"), 50) << "the position's value is not its index";
    int32_t video = 0;
    ASSERT_EQ(w.world->Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &video, 0, nullptr, nullptr, nullptr),
              0);
    DataNode(w.Ctx(), video)["File"] = u"/videos/x50.jpg";
    w.Data()["ActDataType"]["Video"] = video;

    using namespace kestrola::acquisition_testing;
    const auto panel = BuildHook(*w.world, w.Ctx(), "GuiAcq", static_cast<int32_t>(GetHash("VQEmulator")));
    const auto* use = ImageButton(panel, "Use current video");
    ASSERT_NE(use, nullptr);
    EXPECT_EQ(Press(use, w.Ctx()), 0);
    const CVQVar files = w.Par()["Params"]["VQVideo"]["RunFile"];
    EXPECT_EQ(std::u16string(files[1].GetWString().c_str()), u"/videos/x50.jpg");
    EXPECT_FALSE(files[50].Exists());
    const auto* emulate = panel.Find(VQW_KIND_CHECK, "Emulate video");
    ASSERT_NE(emulate, nullptr);
    EXPECT_EQ(emulate->a, 1) << "the video module simulates on bit 0";
}

// A turret whose position names no objective (one without a table answers
// its step count) gets no file: nothing is written under another node's key,
// the user is told, and the panel still builds.
TEST_F(Emulator, UseCurrentVideoKeepsNothingForAPositionThatNamesNoObjective) {
    const CVQVar position = kestrola::acquisition_testing::SetUpSimulatedObjectives(w.Config());
    const CVQVar turret = w.Config()["Hardware"]["Motors"]["Objective"]["VQSim"];
    turret["Mode"] = 0;
    for (const char* table : {"Names", "Values", "Steps"}) turret[table].Remove(1);
    int32_t video = 0;
    ASSERT_EQ(w.world->Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &video, 0, nullptr, nullptr, nullptr),
              0);
    DataNode(w.Ctx(), video)["File"] = u"/videos/x50.jpg";
    w.Data()["ActDataType"]["Video"] = video;
    const CVQVar files = w.Par()["Params"]["VQVideo"]["RunFile"];
    using namespace kestrola::acquisition_testing;
    for (const int32_t steps : {4096, 5000, 1 << 30}) {
        SCOPED_TRACE(steps);
        position = steps;
        ASSERT_EQ(w.world->Root().MoveMotor("Objective", w.Ctx(), VQMF_ENTRY_INDEX, nullptr, nullptr), steps);
        files.Remove(1);
        const size_t errors = w.Errors().size();
        const auto panel = BuildHook(*w.world, w.Ctx(), "GuiAcq", static_cast<int32_t>(GetHash("VQEmulator")));
        const auto* use = ImageButton(panel, "Use current video");
        ASSERT_NE(use, nullptr);
        EXPECT_EQ(Press(use, w.Ctx()), 0);
        EXPECT_FALSE(files.Exists()) << "no file kept under a key that names no objective";
        EXPECT_EQ(w.Errors().size(), errors + 1);
    }
}

class EmulatorData : public Emulator {
protected:
    // A kept data item of one flat line of 64 points over 100 ... 1360 nm.
    void KeepFlatItem(float level) {
        const CVQVar data = w.Data()["Locals"]["VQEmulator"]["Data"];
        constexpr int32_t k = 64;
        for (int32_t axis = 0; axis < 2; ++axis) {
            float* block = nullptr;
            const CVQVar values = data["Matrix"]["Axis"][axis]["Values"];
            ASSERT_EQ(values.Call(VQ_FLOAT, &block, k, VQT_NEW_BLOCK), k);
            for (int32_t i = 0; i < k; ++i) block[i] = axis == 0 ? level : 100.0f + 20.0f * static_cast<float>(i);
            values.Release(block, VQT_NEW_BLOCK);
        }
        data["Matrix"]["Axis"][1]["Unit"] = "nm";
    }
};

// A value past the 32-bit range saturates before it is kept in 16 bits,
// instead of an undefined conversion.
TEST_F(EmulatorData, AnItemTooBrightForThirtyTwoBitsSaturates) {
    KeepFlatItem(1e12f);
    std::vector<uint16_t> frame(1024 * 128);
    ASSERT_EQ(GetData(frame.data(), static_cast<int32_t>(frame.size())), 0);
    EXPECT_EQ(frame[64 * 1024 + 512], 0xFFFF);
}

TEST_F(EmulatorData, AKeptDataItemReplacesTheCombAndIsShownUnderADataId) {
    KeepFlatItem(1000.0f);
    std::vector<uint16_t> frame(1024 * 128);
    ASSERT_EQ(GetData(frame.data(), static_cast<int32_t>(frame.size())), 0);
    const uint16_t* centre = frame.data() + 64 * 1024;
    EXPECT_GT(centre[0], 300);
    EXPECT_TRUE(std::all_of(centre, centre + 1024, [&](uint16_t v) { return v == centre[0]; }))
        << "a flat spectrum gives a flat band";
    const int32_t id = w.Data()["Locals"]["VQEmulator"]["Temp"]["DataID"];
    EXPECT_GT(id, 0);
    EXPECT_TRUE(DataNode(w.Ctx(), id).Exists());
}

// A kept map gives the spectrum of the point nearest to the stage, x along
// axis 2 and y along axis 3, at its full height whatever the scene's share;
// the copy it is shown under is marked in its "Mode" (bit 4).
TEST_F(EmulatorData, AKeptMapGivesTheSpectrumOfThePointNearestTheStage) {
    const CVQVar data = w.Data()["Locals"]["VQEmulator"]["Data"];
    constexpr int32_t k = 64;
    const auto block = [&](const CVQVar& node, const std::vector<float>& values) {
        float* p = nullptr;
        ASSERT_EQ(node.Call(VQ_FLOAT, &p, static_cast<int32_t>(values.size()), VQT_NEW_BLOCK),
                  static_cast<int32_t>(values.size()));
        std::copy(values.begin(), values.end(), p);
        node.Release(p, VQT_NEW_BLOCK);
    };
    std::vector<float> axis(k), lines(4 * k);
    for (int32_t i = 0; i < k; ++i) axis[i] = 100.0f + 20.0f * static_cast<float>(i);
    for (int32_t line = 0; line < 4; ++line)
        std::fill(lines.begin() + line * k, lines.begin() + (line + 1) * k, 1000.0f * static_cast<float>(line + 1));
    const CVQVar axes = data["Matrix"]["Axis"];
    block(axes[1]["Values"], axis);
    axes[1]["Unit"] = "nm";
    block(axes[2]["Values"], {0.0f, 10.0f});
    block(axes[3]["Values"], {0.0f, 10.0f});
    block(axes[0]["Values"], lines);
    const struct {
        double x, y;
        int32_t level;  // the line's counts over 1000
    } cases[] = {{0.2, -3, 1}, {9, 0, 2}, {1, 12, 3}, {7, 6, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.y));
        w.SetLinear("x", 0.001, c.x);
        w.SetLinear("y", 0.001, c.y);
        std::vector<uint16_t> frame(1024 * 128);
        ASSERT_EQ(GetData(frame.data(), static_cast<int32_t>(frame.size())), 0);
        EXPECT_EQ(frame[64 * 1024 + 512], 300 + 250 * c.level);
    }
    EXPECT_EQ(static_cast<int32_t>(data["Mode"]) & 16, 16);
}

}  // namespace

namespace {

// "Use current data" with no data item to copy keeps nothing: the comb goes
// on and no empty data item is shown under a data ID.
TEST_F(EmulatorData, UseCurrentDataWithoutADataItemKeepsNothing) {
    using namespace kestrola::acquisition_testing;
    w.Data()["ActData"] = 4711;
    const auto panel = BuildHook(*w.world, w.Ctx(), "GuiAcq", static_cast<int32_t>(GetHash("VQEmulator")));
    const auto* use = ImageButton(panel, "Use current data");
    ASSERT_NE(use, nullptr);
    EXPECT_EQ(Press(use, w.Ctx()), 0);
    EXPECT_FALSE(w.Data()["Locals"]["VQEmulator"]["Data"].Exists());
    std::vector<uint16_t> frame(1024 * 128);
    ASSERT_EQ(GetData(frame.data(), static_cast<int32_t>(frame.size())), 0);
    EXPECT_FALSE(w.Data()["Locals"]["VQEmulator"]["Temp"]["DataID"].Exists());
    const uint16_t* centre = frame.data() + 64 * 1024;
    EXPECT_GT(*std::max_element(centre, centre + 1024), 400) << "the comb";
}

}  // namespace

namespace {

// A kept data item whose blocks hold something other than floats (a video
// picture of 8-bit or colour pixels, 32-bit integers) gives no spectrum: the
// frame is the comb's, as for an item without values, and its bytes are
// never read as floats (which read past the end of a block of one- or
// three-byte pixels).
TEST_F(EmulatorData, AKeptItemWhoseBlocksAreNotFloatsFallsBackToTheComb) {
    constexpr int32_t k = 64, lines = 128;
    std::vector<uint16_t> comb(1024 * 128);
    ASSERT_EQ(GetData(comb.data(), static_cast<int32_t>(comb.size())), 0);
    const uint16_t* centre = comb.data() + 64 * 1024;
    ASSERT_GT(*std::max_element(centre, centre + 1024), 400) << "the comb";
    const struct {
        const char* what;
        int32_t valuesKind;  // of "Axis"/0/"Values"
        int32_t axisKind;    // of "Axis"/1/"Values"
    } cases[] = {{"8-bit pixels", VQ_GRAY, VQ_FLOAT},
                 {"colour pixels", VQ_RGB, VQ_FLOAT},
                 {"32-bit integers", VQ_INT, VQ_FLOAT},
                 {"an axis of integers", VQ_FLOAT, VQ_INT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CVQVar data = w.Data()["Locals"]["VQEmulator"]["Data"];
        data.Remove(1);
        w.Data()["Locals"]["VQEmulator"]["Temp"].Remove(1);
        const auto fill = [](const CVQVar& node, int32_t kind, int32_t count, uint8_t byte) {
            void* block = nullptr;
            ASSERT_EQ(node.Call(kind, &block, count, VQT_NEW_BLOCK), count);
            const size_t size = kind == VQ_RGB ? 3 : kind == VQ_GRAY ? 1 : 4;
            std::memset(block, byte, size * static_cast<size_t>(count));
            node.Release(block, VQT_NEW_BLOCK);
        };
        fill(data["Matrix"]["Axis"][0]["Values"], c.valuesKind, k * lines, 0x45);
        fill(data["Matrix"]["Axis"][1]["Values"], c.axisKind, k, 0x44);
        data["Matrix"]["Axis"][1]["Unit"] = "nm";
        std::vector<uint16_t> frame(1024 * 128);
        ASSERT_EQ(GetData(frame.data(), static_cast<int32_t>(frame.size())), 0);
        EXPECT_EQ(frame, comb);
    }
}

}  // namespace

namespace {

// "Use current data" keeps a copy of the context's current data item (of
// "ActData" when the context names none), shown under a data ID of its own
// from the next frame on; "Clear" takes the shown copy, its ID and the kept
// item away, and the frames are the comb's again.
TEST_F(EmulatorData, UseCurrentDataKeepsTheCurrentItemAndClearTakesItAway) {
    using namespace kestrola::acquisition_testing;
    int32_t id = 0;
    ASSERT_EQ(w.world->Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &id, 0, nullptr, nullptr, nullptr), 0);
    KeepFlatItem(2000.0f);
    const CVQVar locals = w.Data()["Locals"]["VQEmulator"];
    DataNode(w.Ctx(), id).CopyFrom(locals["Data"]);
    DataNode(w.Ctx(), id)["Title"] = "flat";
    locals["Data"].Remove(1);
    w.Data()["ActData"] = id;
    const auto panel = BuildHook(*w.world, w.Ctx(), "GuiAcq", static_cast<int32_t>(GetHash("VQEmulator")));
    const auto* use = ImageButton(panel, "Use current data");
    const auto* clear = ImageButton(panel, "Clear");
    ASSERT_NE(use, nullptr);
    ASSERT_NE(clear, nullptr);

    EXPECT_EQ(Press(use, w.Ctx()), 0);
    EXPECT_STREQ(locals["Data"]["Title"].GetString().c_str(), "flat");
    EXPECT_FALSE(locals["Temp"]["DataID"].Exists()) << "shown from the first frame that uses it";
    std::vector<uint16_t> frame(1024 * 128);
    ASSERT_EQ(GetData(frame.data(), static_cast<int32_t>(frame.size())), 0);
    const uint16_t* centre = frame.data() + 64 * 1024;
    // The flat spectrum at the scene's share m of a stage at 0: 2000 / 1000 x m x 250.
    const double m = std::cos(0.45) * std::cos(0.45);
    EXPECT_EQ(centre[512], static_cast<uint16_t>(static_cast<int32_t>(2.0 * m * 250) + 300));
    const int32_t shown = locals["Temp"]["DataID"];
    ASSERT_GT(shown, 0);
    EXPECT_NE(shown, id);
    EXPECT_TRUE(DataNode(w.Ctx(), shown).Exists());

    EXPECT_EQ(Press(clear, w.Ctx()), 0);
    EXPECT_FALSE(DataNode(w.Ctx(), shown).Exists()) << "the shown copy is removed";
    EXPECT_FALSE(locals["Temp"]["DataID"].Exists());
    EXPECT_FALSE(locals["Data"].Exists());
    EXPECT_TRUE(DataNode(w.Ctx(), id).Exists()) << "the user's item stays";
    ASSERT_EQ(GetData(frame.data(), static_cast<int32_t>(frame.size())), 0);
    EXPECT_FALSE(locals["Temp"]["DataID"].Exists());
    EXPECT_GT(*std::max_element(centre, centre + 1024), 400) << "the comb";
}

}  // namespace
