// VQQV's fast (KESTO) series on the real CCD component and its persona,
// whose frame k holds 100 + 1000 k + i at point i: the frames armed and
// the period answered, the discarded first frames, the kept frames in the
// caller's buffer and the frame store, and the read-out delay of a
// detector type.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "app/core/tree/tree_state.h"
#include "hardware/QVConfigBrowserComponent/config_browser_object.h"
#include "modules/acquisition/basic/VQQV/tests/vqqv_persona.h"
#include "modules/acquisition/testing/widget_recorder.h"
#include "platform/os/registry.h"

namespace {

using vqqv_testing::VqqvPersona;

class VqqvKesto : public VqqvPersona {
protected:
    VqqvKesto() { persona.frameStep = 1000; }
    int32_t Kesto(int32_t mode, int32_t size, double expo, int32_t extraStep, double* delay) {
        CVQParList p("ExtraStep", CVQPar(extraStep), "Expo", CVQPar(expo), "Delay",
                     CVQPar::ByPointer(0x1000, delay), "Size", CVQPar(size), "Mode", CVQPar(mode));
        return w.Call("VQQV", "KESTO", &p);
    }
    int32_t Frame(std::vector<int32_t>& frame, int32_t mode) {
        int32_t format = 0;
        return Frame(frame, mode, format);
    }
    int32_t Frame(std::vector<int32_t>& frame, int32_t mode, int32_t& format) {
        format = 0;
        CVQParList p("Format", CVQPar::ByPointer(0x1000, &format), "Size",
                     CVQPar(static_cast<int32_t>(frame.size())), "pData",
                     CVQPar(static_cast<void*>(frame.data())), "AcqExtMode", CVQPar(0), "AcqMode",
                     CVQPar(mode));
        return w.Call("VQQV", "GetData", &p);
    }
    size_t Starts() { return persona.StartShutterFlags().size(); }
};

TEST_F(VqqvKesto, ASeriesDiscardsItsFirstFramesAndHandsTheKeptOnesOutInOrder) {
    w.Device("VQQV0")["Extra"] = 0;
    double delay = 0;
    ASSERT_EQ(Kesto(0, 100, 0.01, 2, &delay), S_OK) << ::testing::PrintToString(w.Errors());
    const auto count = factory->Controller().Last(qv_std_detector_set_multiacq_count);
    ASSERT_TRUE(count.has_value());
    EXPECT_EQ(count->inputs.at(qv_pid_parameter_value).lVal, 103) << "100 kept, 1 + 2 discarded";
    // The instance's type (0) with its fast ADC (entry 1) reads 1024 pixels in 15 ms.
    EXPECT_NEAR(delay, 0.015 + 0.01, 1e-9);
    EXPECT_DOUBLE_EQ(static_cast<double>(w.ModuleParams("VQQV0")["Expo"]), 0.01);

    const size_t base = Starts();
    ASSERT_EQ(Kesto(2, 100, 0.01, 2, &delay), S_OK);
    std::vector<int32_t> frame(1024, -7);
    const int32_t copyBit = 0x400000;
    ASSERT_EQ(Frame(frame, copyBit), S_OK);
    EXPECT_EQ(Starts(), base + 103);
    const auto first = [&](size_t k) { return static_cast<int32_t>(100 + 1000 * (base + 3 + k)); };
    EXPECT_EQ(frame[0], first(0)) << "frame 0 went straight into the buffer";
    EXPECT_EQ(frame[1023], first(0) + 1023);
    for (size_t k = 1; k < 100; ++k) {
        std::fill(frame.begin(), frame.end(), -7);
        ASSERT_EQ(Frame(frame, copyBit), S_OK);
        ASSERT_EQ(frame[0], first(k)) << "frame " << k << " from the store";
        ASSERT_EQ(frame[1023], first(k) + 1023);
    }
    EXPECT_EQ(Starts(), base + 103) << "nothing acquired for the stored frames";
    ASSERT_EQ(Frame(frame, copyBit), S_OK);
    EXPECT_GT(Starts(), base + 103) << "the store is used up: a new acquisition";
}

// The frame period goes back through "Delay" only where the caller gave a
// real's place (typed as a real, or untyped); an integer's place is never
// written with the eight bytes of a real.
TEST_F(VqqvKesto, AnIntegersPlaceGivenAsDelayGetsNoRealWritten) {
    w.Device("VQQV0")["Extra"] = 0;
    struct {
        int32_t delay = 7;
        int32_t guard = 0x5A5A5A5A;
    } integer;
    CVQParList p("ExtraStep", CVQPar(2), "Expo", CVQPar(0.01), "Delay",
                 CVQPar::ByPointer(VQ_INT, &integer.delay), "Size", CVQPar(100), "Mode", CVQPar(0));
    ASSERT_EQ(w.Call("VQQV", "KESTO", &p), S_OK) << ::testing::PrintToString(w.Errors());
    EXPECT_EQ(integer.guard, 0x5A5A5A5A) << "the word after the integer was overwritten";
    EXPECT_EQ(integer.delay, 7);
    for (const int32_t kind : {int32_t{0}, int32_t{VQ_DOUBLE}}) {
        double delay = 0;
        CVQParList real("ExtraStep", CVQPar(2), "Expo", CVQPar(0.01), "Delay",
                        CVQPar::ByPointer(kind, &delay), "Size", CVQPar(100), "Mode", CVQPar(0));
        ASSERT_EQ(w.Call("VQQV", "KESTO", &real), S_OK) << kind;
        EXPECT_NEAR(delay, 0.015 + 0.01, 1e-9) << kind;
    }
}

TEST_F(VqqvKesto, ASingleAcquisitionInBetweenMakesTheNextStartPrepareTheSameSeries) {
    w.Device("VQQV0")["Extra"] = 0;
    double delay = 0;
    ASSERT_EQ(Kesto(0, 10, -1.0, 0, &delay), S_OK);
    EXPECT_DOUBLE_EQ(static_cast<double>(w.ModuleParams("VQQV0")["Expo"]), 0.0)
        << "a negative exposure is 0";
    std::vector<int32_t> frame(1024, -7);
    ASSERT_EQ(Frame(frame, 0), S_OK) << "a single acquisition";
    factory->Controller().ClearRecord();
    ASSERT_EQ(Kesto(2, 10, 0.0, 0, &delay), S_OK);
    const auto count = factory->Controller().Last(qv_std_detector_set_multiacq_count);
    ASSERT_TRUE(count.has_value()) << "prepared again";
    EXPECT_EQ(count->inputs.at(qv_pid_parameter_value).lVal, 11);
    ASSERT_EQ(Frame(frame, 0x400000), S_OK);
    double stopDelay = 0;
    EXPECT_EQ(Kesto(1, 0, 0.0, 0, &stopDelay), S_OK);
}

// A detector opened afresh has no series waiting: its next single
// acquisition takes the instance's default ADC, not the series' last one.
TEST_F(VqqvKesto, ADetectorOpenedAfreshForgetsTheSeriesASingleAcquisitionInterrupted) {
    w.Device("VQQV0")["Extra"] = 0;
    w.Device("VQQV0")["DefaultADC"] = 1;
    double delay = 0;
    ASSERT_EQ(Kesto(0, 10, 0.0, 0, &delay), S_OK);
    std::vector<int32_t> frame(1024, -7);
    ASSERT_EQ(Frame(frame, 0), S_OK) << "a single acquisition in between";
    // The parameter branch replaced: the idle pass makes the next request open the detector.
    w.ModuleParams("VQQV0").Remove(1);
    WholeChipZone();
    w.world->Root().Host().CallHooks("Idle", 0, 0, w.Ctx(), 0, 0, 0);
    ASSERT_EQ(Frame(frame, 0), S_OK) << ::testing::PrintToString(w.Errors());
    EXPECT_EQ(static_cast<int32_t>(w.ModuleParams("VQQV0")["LastADC"]), 1);
}

// The store hands out the frames of the last series only: after a longer
// series, the slots beyond the shorter one's frames are no frames of it.
// A fast series reads the whole height as one spectrum with the module
// binning; an EM fast series reads the band from row 1 to the zone's last
// row, fully binned, as a cropped acquisition.
TEST_F(VqqvKesto, ASeriesDefinesTheWholeHeightOrTheEmBandAsOneArea) {
    const struct {
        const char* what;
        int32_t emccd;
        std::vector<int32_t> area;
        int32_t format;
    } kCases[] = {
        {"plain", 0x20, {1, 1, 1024, 256, 1, 256}, 1},    // fully binned areas
        {"EM fast", 0x27, {1, 1, 1024, 140, 2, 140}, 2},  // a cropped band
    };
    w.Device("VQQV0")["Extra"] = 0;
    int32_t firstRow = 100;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const CVQVar par = w.ModuleParams("VQQV0");
        par["EMCCD"] = c.emccd;
        // Columns 1 ... 1024 in twos up to row 140; a new first row each time
        // changes the zone's stamp.
        const int32_t zone[6] = {1, 1024, firstRow++, 140, 2, 0};
        for (int32_t i = 0; i < 6; ++i) par["Zonesd"][i] = zone[i];
        factory->Controller().ClearRecord();
        double delay = 0;
        ASSERT_EQ(Kesto(0, 2, 0.01, 0, &delay), S_OK) << ::testing::PrintToString(w.Errors());
        // The series' own area is the last defined (a single exposure may come first).
        const std::vector<std::vector<int32_t>> areas = Areas();
        ASSERT_FALSE(areas.empty());
        EXPECT_EQ(areas.back(), c.area);
        int32_t format = -1;
        for (const auto& command : factory->Controller().Commands())
            if (command.command == qv_std_mcd_define_acq_format)
                format = command.inputs.at(qv_pid_acq_format).lVal;
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(Kesto(1, 0, 0.0, 0, &delay), S_OK);
    }
}

// A time profile answers the interval the detector accepted (a whole
// number of its time units) and keeps in "TimeDelay" the part of it that
// the accepted integration time leaves.
TEST_F(VqqvKesto, ATimeProfileKeepsThePartOfItsIntervalBeyondTheIntegrationTime) {
    persona.keepsTimes = true;
    w.Device("VQQV0")["TimeDelay"] = 1.6;
    const CVQVar pane = w.Data()["Info"]["Pane"][0];
    double delay = 0;
    ASSERT_EQ(Kesto(3, 5, 0.5, 0, &delay), S_OK) << ::testing::PrintToString(w.Errors());
    EXPECT_DOUBLE_EQ(delay, 2.0) << "2.1 asked, 2 accepted";
    EXPECT_DOUBLE_EQ(static_cast<double>(w.Device("VQQV0")["TimeDelay"]), 1.5);
    EXPECT_EQ(std::string(pane.GetString().c_str()), "Acquiring KESTO time profile");
}

// A reversed read-out (bits 0, 1 and 3 of "EMCCD") hands each frame out
// from its last point to its first, in the buffer and from the store.
TEST_F(VqqvKesto, AReversedReadOutHandsEachFrameOutBackwards) {
    w.Device("VQQV0")["Extra"] = 0;
    double delay = 0;
    ASSERT_EQ(Kesto(0, 2, 0.01, 0, &delay), S_OK) << ::testing::PrintToString(w.Errors());
    // Set once the detector is open (opening it gives "EMCCD" its value).
    w.ModuleParams("VQQV0")["EMCCD"] = 0xB;
    const size_t base = Starts();
    ASSERT_EQ(Kesto(2, 2, 0.01, 0, &delay), S_OK);
    std::vector<int32_t> frame(1024, -7);
    for (size_t k = 0; k < 2; ++k) {
        ASSERT_EQ(Frame(frame, 0x400000), S_OK);
        const auto value = static_cast<int32_t>(100 + 1000 * (base + 1 + k));
        EXPECT_EQ(frame[0], value + 1023) << "frame " << k;
        EXPECT_EQ(frame[1023], value) << "frame " << k;
    }
}

TEST_F(VqqvKesto, AShorterSeriesHandsOutOnlyItsOwnFrames) {
    w.Device("VQQV0")["Extra"] = 0;
    double delay = 0;
    std::vector<int32_t> frame(1024, -7);
    const int32_t copyBit = 0x400000;
    ASSERT_EQ(Kesto(0, 5, 0.01, 0, &delay), S_OK);
    ASSERT_EQ(Kesto(2, 5, 0.01, 0, &delay), S_OK);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(Frame(frame, copyBit), S_OK);
    ASSERT_EQ(Kesto(0, 3, 0.01, 0, &delay), S_OK);
    ASSERT_EQ(Kesto(2, 3, 0.01, 0, &delay), S_OK);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Frame(frame, copyBit), S_OK);
    const size_t before = Starts();
    ASSERT_EQ(Frame(frame, copyBit), S_OK);
    EXPECT_GT(Starts(), before) << "the fourth frame of a 3-frame series is a new acquisition";
}

// A series is not prepared while the user's stop is set (a stop order still
// goes through), nor when the detector is not ready after its preparation.
TEST_F(VqqvKesto, AStopAtTheStartOrADetectorNotReadyPreparesNoSeries) {
    w.Device("VQQV0")["Extra"] = 0;
    double delay = 0;
    ASSERT_EQ(Kesto(0, 5, 0.01, 0, &delay), S_OK) << "the detector opened";
    ASSERT_EQ(Kesto(1, 0, 0.0, 0, &delay), S_OK);
    CVQStatus* ctx = w.Ctx();
    ctx->m_pStopWord->fetch_or(ctx->m_nStopMask);
    for (const int32_t mode : {0, 2, 3, 4}) {
        factory->Controller().ClearRecord();
        EXPECT_EQ(Kesto(mode, 5, 0.01, 0, &delay), E_FAIL) << "mode " << mode;
        EXPECT_FALSE(factory->Controller().Last(qv_std_detector_set_multiacq_count).has_value())
            << "mode " << mode;
    }
    EXPECT_EQ(Kesto(1, 0, 0.0, 0, &delay), S_OK) << "the stop itself";
    ctx->m_pStopWord->fetch_and(~ctx->m_nStopMask);

    persona.readiness.assign(1000, false);
    EXPECT_EQ(Kesto(0, 5, 0.01, 0, &delay), E_FAIL);
    const size_t before = Starts();
    EXPECT_EQ(Kesto(4, 5, 0.01, 0, &delay), E_FAIL);
    EXPECT_EQ(Starts(), before);
    persona.readiness.clear();
    EXPECT_EQ(Kesto(0, 5, 0.01, 0, &delay), S_OK);
}

// Stopping a series the component has already finished sends it no stop
// order; stopping a single acquisition always does.
TEST_F(VqqvKesto, StoppingAFinishedSeriesSendsNoStopOrder) {
    const auto stops = [&] {
        size_t n = 0;
        for (const auto& c : factory->Controller().Commands())
            n += c.command == qv_std_detector_stop ? 1 : 0;
        return n;
    };
    w.Device("VQQV0")["Extra"] = 0;
    double delay = 0;
    ASSERT_EQ(Kesto(0, 2, 0.01, 0, &delay), S_OK);
    ASSERT_EQ(Kesto(2, 2, 0.01, 0, &delay), S_OK);
    std::vector<int32_t> frame(1024, -7);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(Frame(frame, 0x400000), S_OK);
    const size_t before = stops();
    ASSERT_EQ(Kesto(1, 0, 0.01, 0, &delay), S_OK);
    EXPECT_EQ(stops(), before) << "the series had ended";
    ASSERT_EQ(Frame(frame, 0), S_OK);
    ASSERT_EQ(Kesto(1, 0, 0.01, 0, &delay), S_OK);
    EXPECT_GT(stops(), before) << "a single acquisition is stopped";
}

// A buffered (level 2) trace of a series: the skipped, started and copied
// frames are lines inside the entry in progress, not entries of their
// own, the detector's opening, requests, results and stop have entries of
// theirs, and closing the detector writes out what the store still holds.
TEST_F(VqqvKesto, TheSeriesFramesAreTraceLinesAndClosingWritesTheBufferedTrace) {
    w.Data()["Info"]["Modules"] = 2;  // service mode: the page takes over "Debug"
    w.Device("VQQV0")["Debug"] = 2;
    kestrola::acquisition_testing::BuildHook(*w.world, w.Ctx(), "ConfigTree",
                                             static_cast<int32_t>(GetHash("VQQV0")));
    const std::filesystem::path file = vqqv_testing::EmptyTraceFile();

    w.Device("VQQV0")["Extra"] = 0;
    double delay = 0;
    ASSERT_EQ(Kesto(0, 2, 0.01, 0, &delay), S_OK);
    ASSERT_EQ(Kesto(2, 2, 0.01, 0, &delay), S_OK);
    std::vector<int32_t> frame(1024, -7);
    ASSERT_EQ(Frame(frame, 0x400000), S_OK);
    ASSERT_EQ(Frame(frame, 0x400000), S_OK);
    CVQParList none;
    w.Call("VQQV", "Close", &none);
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::filesystem::remove(file);
    w.Device("VQQV0")["Debug"] = 0;
    kestrola::acquisition_testing::BuildHook(*w.world, w.Ctx(), "ConfigTree",
                                             static_cast<int32_t>(GetHash("VQQV0")));
    EXPECT_NE(text.find("Kesto( 2,2"), std::string::npos) << text;
    for (const char* line : {"skip 1\r\n", "start 1\r\n", "start 2\r\n", "copy 1\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    for (const char* entry : {"skip(", "start(", "copy("})
        EXPECT_EQ(text.find(entry), std::string::npos) << entry << " in\n" << text;
    // The detector's opening, its requests, its results and its stop.
    for (const char* line :
         {"\tInit(\r\n", "\t  CoCreate\r\n", "\t  load\r\n", "\t  wait\r\n", "\tInit)\r\n",
          "GetData( 1024\r\n", "Recv(\r\n", "Stop(\r\n", "kesto busy"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    EXPECT_EQ(text.find("t busy"), std::string::npos) << "the series had ended: no stop order";
}

// A stored frame is handed out only into a request that holds it whole:
// a smaller request is an acquisition of its own, written within its size.
TEST_F(VqqvKesto, AStoredFrameNeverGoesIntoARequestSmallerThanTheFrame) {
    w.Device("VQQV0")["Extra"] = 0;
    double delay = 0;
    ASSERT_EQ(Kesto(0, 3, 0.01, 0, &delay), S_OK);
    ASSERT_EQ(Kesto(2, 3, 0.01, 0, &delay), S_OK);
    std::vector<int32_t> frame(1024, -7);
    ASSERT_EQ(Frame(frame, 0x400000), S_OK) << "frame 0 of 1024 points";
    const size_t before = Starts();
    std::vector<int32_t> small(1024, -7);
    int32_t format = 0;
    CVQParList p("Format", CVQPar::ByPointer(0x1000, &format), "Size", CVQPar(10), "pData",
                 CVQPar(static_cast<void*>(small.data())), "AcqExtMode", CVQPar(0), "AcqMode",
                 CVQPar(0x400000));
    ASSERT_EQ(w.Call("VQQV", "GetData", &p), S_OK);
    EXPECT_GT(Starts(), before) << "not from the store: a frame of its own";
    EXPECT_NE(small[0], -7);
    for (size_t i = 10; i < small.size(); ++i)
        ASSERT_EQ(small[i], -7) << "written past the request's 10 points at " << i;
}

// 16-bit frames stay 16-bit, in the buffer and in the store: the frame
// handed out straight and the stored ones answer "Format" 2.
TEST_F(VqqvKesto, SixteenBitFramesAreHandedOutAsSixteenBitSamples) {
    persona.sixteenBit = true;
    w.Device("VQQV0")["Extra"] = 0;
    double delay = 0;
    ASSERT_EQ(Kesto(0, 3, 0.01, 0, &delay), S_OK);
    const size_t base = Starts();
    ASSERT_EQ(Kesto(2, 3, 0.01, 0, &delay), S_OK);
    for (size_t k = 0; k < 3; ++k) {
        std::vector<int32_t> frame(1024, -7);
        int32_t format = 0;
        ASSERT_EQ(Frame(frame, 0x400000, format), S_OK) << "frame " << k;
        EXPECT_EQ(format, 2) << "frame " << k;
        const auto* samples = reinterpret_cast<const uint16_t*>(frame.data());
        const auto first = static_cast<uint16_t>(100 + 1000 * (base + 1 + k));
        EXPECT_EQ(samples[0], first) << "frame " << k;
        EXPECT_EQ(samples[1023], static_cast<uint16_t>(first + 1023)) << "frame " << k;
        EXPECT_EQ(frame[512], -7) << "frame " << k << ": 2048 bytes, nothing after them";
    }
}

// A series whose frames come as bytes holds half the samples its rows need:
// the series ends, and nothing is read past a frame's array.
TEST_F(VqqvKesto, FramesOfBytesAreReadNoFurtherThanTheirArray) {
    persona.eightBit = true;
    w.Device("VQQV0")["Extra"] = 0;
    double delay = 0;
    ASSERT_EQ(Kesto(0, 3, 0.01, 0, &delay), S_OK);
    ASSERT_EQ(Kesto(2, 3, 0.01, 0, &delay), S_OK);
    std::vector<int32_t> frame(1024, -7);
    Frame(frame, 0x400000);
    EXPECT_EQ(frame[0], -7) << "no sample was copied";
}

// Every mode but 0 prepares its series without skipped frames and leaves the
// shutter open for the frames to come: the time profile and the triggered
// series say so in the status pane; nothing is started before the job.
TEST_F(VqqvKesto, TheModesPrepareTheirSeriesAsTheirKindAsksAndKeepEveryFrame) {
    w.Device("VQQV0")["Extra"] = 1;
    const CVQVar pane = w.Data()["Info"]["Pane"][0];
    const struct {
        int32_t mode, armed;
        bool shutterOpen;
        const char* status;
    } kCases[] = {{0, 5 + 2 + 3, false, "Preparing"},
                  {3, 5, true, "Acquiring KESTO time profile"},
                  {4, 5, true, "Waiting trigger signal"},
                  {5, 5, true, "Preparing"}};
    // The detector opened and its ADC chosen, so that only the series starts frames.
    double delay = 0;
    ASSERT_EQ(Kesto(0, 5, 0.01, 3, &delay), S_OK) << ::testing::PrintToString(w.Errors());
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(Kesto(1, 0, 0.0, 0, &delay), S_OK);
        pane = "Preparing";
        factory->Controller().ClearRecord();
        const size_t base = Starts();
        ASSERT_EQ(Kesto(c.mode, 5, 0.01, 3, &delay), S_OK) << ::testing::PrintToString(w.Errors());
        const auto count = factory->Controller().Last(qv_std_detector_set_multiacq_count);
        ASSERT_TRUE(count.has_value());
        EXPECT_EQ(count->inputs.at(qv_pid_parameter_value).lVal, c.armed);
        EXPECT_EQ(std::string(pane.GetString().c_str()), c.status);
        const auto shutter = factory->Controller().Last(qv_std_set_shutter);
        EXPECT_EQ(shutter.has_value() && shutter->inputs.at(qv_pid_shutter_flag).lVal == 1,
                  c.shutterOpen);
        EXPECT_EQ(Starts(), base) << "nothing started yet";
        if (c.mode == 0) continue;
        // The job takes the five frames, the first one kept.
        std::vector<int32_t> frame(1024, -7);
        ASSERT_EQ(Frame(frame, 0x400000), S_OK);
        EXPECT_EQ(Starts(), base + 5);
        EXPECT_EQ(frame[0], static_cast<int32_t>(100 + 1000 * base));
        for (size_t k = 1; k < 5; ++k) {
            ASSERT_EQ(Frame(frame, 0x400000), S_OK);
            EXPECT_EQ(frame[0], static_cast<int32_t>(100 + 1000 * (base + k))) << "frame " << k;
        }
        EXPECT_EQ(Starts(), base + 5);
    }
}

// The frame period of the ADC the series reads with: EM amplification
// (bits 0 and 1 of "EMCCD") moves a conventional ADC's index up by three,
// plain EM (bit 0 alone) moves an EM ADC's down by three.
TEST_F(VqqvKesto, TheFramePeriodIsTheReadOutDelayOfTheAmplifierInUse) {
    w.Device("VQQV0")["Extra"] = 0;
    // The ADCs switch without settling exposures: only the period is looked at here.
    w.Device("VQQV0")["FastADCSwitch"] = 1;
    double delay = 0;
    // Opened first: the opening sets the amplifier bits from what the detector has.
    ASSERT_EQ(Kesto(0, 5, 0.01, 0, &delay), S_OK);
    for (int32_t a = 0; a < 6; ++a) w.Device("VQQV0")["KestoDelay"][a] = 10.0 * (a + 1);
    const struct {
        int32_t emccd, adc;
        double milliseconds;
    } kCases[] = {{3, 1, 50.0}, {3, 4, 50.0}, {1, 4, 20.0},
                  {1, 1, 20.0}, {0, 4, 50.0}, {2, 1, 20.0}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(::testing::Message() << "EMCCD " << c.emccd << ", ADC " << c.adc);
        w.ModuleParams("VQQV0")["EMCCD"] = c.emccd;
        w.Device("VQQV0")["KestoADC"] = c.adc;
        ASSERT_EQ(Kesto(0, 5, 0.01, 0, &delay), S_OK) << ::testing::PrintToString(w.Errors());
        EXPECT_NEAR(delay, c.milliseconds * 0.001 + 0.01, 1e-9);
    }
}

// The first instance's detector type reads its delay from the table: per
// 1024 pixels 90 ms on entry 0, 15 ms on entry 1 and 3.7 ms from entry 2 on,
// also past the table's last column.
TEST_F(VqqvKesto, TheFirstInstancesDelayPerEntryComesFromItsTypesTable) {
    w.Device("VQQV0")["Extra"] = 0;
    w.Device("VQQV0")["FastADCSwitch"] = 1;
    w.Device("VQQV0")["AutoDelay"] = 1;
    double delay = 0;
    ASSERT_EQ(Kesto(0, 5, 0.0, 0, &delay), S_OK) << "opened";
    w.ModuleParams("VQQV0")["EMCCD"] = 0x20;
    for (const auto& [adc, milliseconds] :
         {std::pair{0, 90.0}, std::pair{1, 15.0}, std::pair{2, 3.7}, std::pair{5, 3.7},
          std::pair{6, 3.7}, std::pair{9, 3.7}}) {
        SCOPED_TRACE(adc);
        w.Device("VQQV0")["KestoADC"] = adc;
        ASSERT_EQ(Kesto(0, 5, 0.0, 0, &delay), S_OK) << ::testing::PrintToString(w.Errors());
        EXPECT_NEAR(static_cast<double>(w.Device("VQQV0")["KestoDelay"][adc]), milliseconds, 1e-9);
    }
}

// The settings of a series are told apart by the instance's change stamp
// and the frame count; near the top of the stamps' range they still apply
// once per change and not again for an unchanged request.
TEST_F(VqqvKesto, ASeriesAppliesItsSettingsOncePerChangeWithStampsNearTheirLimit) {
    w.Device("VQQV0")["Extra"] = 0;
    double delay = 0;
    ASSERT_EQ(Kesto(0, 100, 0.01, 2, &delay), S_OK) << "opened";
    auto& counters = TreeCounters();
    const int32_t before = counters.nStamp.load();
    counters.nStamp = std::numeric_limits<int32_t>::max() - 1000;
    // Each application defines the read-out zones anew.
    const auto applied = [&] { return factory->Controller().CountOf(qv_std_mcd_define_area); };
    const size_t first = applied();
    ASSERT_EQ(Kesto(0, 100, 0.02, 2, &delay), S_OK) << ::testing::PrintToString(w.Errors());
    EXPECT_EQ(applied(), first + 1) << "a new exposure";
    ASSERT_EQ(Kesto(0, 100, 0.02, 2, &delay), S_OK);
    EXPECT_EQ(applied(), first + 1) << "nothing changed";
    ASSERT_EQ(Kesto(0, 200, 0.02, 2, &delay), S_OK);
    EXPECT_EQ(applied(), first + 2) << "another frame count";
    // The stamps handed out here belong to this test's trees alone.
    counters.nStamp = before;
}

// A series prepared after a single acquisition keeps the ADC of that
// acquisition; choosing the EM amplifier meanwhile makes it a new ADC, which
// settles over seven dark exposures. The command runs on its caller's
// thread, while the detector's results arrive on the worker: the exposures
// are the worker's, each ended by its own result, and none is left over to
// end a frame of the series.
TEST_F(VqqvKesto, ANewAdcBeforeASeriesSettlesOverDarkExposuresOfTheWorker) {
    persona.adcs = {{1, u"14 Bit", u"14 Bit ADC"},       {0, u"16 Bit", u"16 Bit ADC"},
                    {2, u"1 MHz", u"1 MHz ADC"},         {3, u"EM 14 Bit", u"EM 14 Bit ADC"},
                    {4, u"EM 16 Bit", u"EM 16 Bit ADC"}, {5, u"EM 1 MHz", u"EM 1 MHz ADC"}};
    w.Device("VQQV0")["Extra"] = 0;
    w.Device("VQQV0")["KestoADC"] = 1;
    double delay = 0;
    ASSERT_EQ(Kesto(0, 5, 0.01, 0, &delay), S_OK) << ::testing::PrintToString(w.Errors());
    std::vector<int32_t> frame(1024, -7);
    ASSERT_EQ(Frame(frame, 0), S_OK) << "a single acquisition in between";
    ASSERT_EQ(static_cast<int32_t>(w.ModuleParams("VQQV0")["LastADC"]), 1);
    const auto darkStarts = [&] {
        const std::vector<int32_t> flags = persona.StartShutterFlags();
        return std::count(flags.begin(), flags.end(), 0);
    };
    const auto darkBefore = darkStarts();
    w.ModuleParams("VQQV0")["EMCCD"] = 3;
    ASSERT_EQ(Kesto(0, 5, 0.01, 0, &delay), S_OK) << ::testing::PrintToString(w.Errors());
    EXPECT_EQ(darkStarts(), darkBefore + 7);
    EXPECT_EQ(static_cast<int32_t>(w.ModuleParams("VQQV0")["LastADC"]), 4);
    const size_t base = Starts();
    ASSERT_EQ(Kesto(2, 5, 0.01, 0, &delay), S_OK);
    for (size_t k = 0; k < 5; ++k) {
        std::fill(frame.begin(), frame.end(), -7);
        ASSERT_EQ(Frame(frame, 0x400000), S_OK) << "frame " << k;
        EXPECT_EQ(frame[0], static_cast<int32_t>(100 + 1000 * (base + 1 + k))) << "frame " << k;
    }
    EXPECT_EQ(Starts(), base + 6) << "the series' own frames only, the first one discarded";
}

class VqqvKestoCarillo : public VqqvPersona {
protected:
    VqqvKestoCarillo() {
        persona.chipWidth = 2048;
        ccd_testing::StoreCcdConfiguration(u"Carillo", w.folder / "support");
        w.SetDetectors({"VQQV3"}, 0);
    }
};

TEST_F(VqqvKestoCarillo, TheSlowestFastAdcOfThisTypeReadsTwoThousandPixelsIn38Ms) {
    w.Device("VQQV3")["KestoADC"] = 2;
    double delay = 0;
    CVQParList p("ExtraStep", CVQPar(0), "Expo", CVQPar(0.0), "Delay",
                 CVQPar::ByPointer(0x1000, &delay), "Size", CVQPar(10), "Mode", CVQPar(0));
    ASSERT_EQ(w.Call("VQQV", "KESTO", &p), S_OK);
    EXPECT_DOUBLE_EQ(static_cast<double>(w.Device("VQQV3")["KestoDelay"][2]), 38.0);
    EXPECT_NEAR(delay, 0.038, 1e-9);
}

}  // namespace

namespace {

// The generic instance on an area detector of 1024 x 256 pixels works its
// read-out delay out from the converter rate in the ADC's name and the row
// time: (rows + 2) x row time + (width + 50) / rate, plus 50 us, in steps of
// 10 us; the EM amplifier's entry three places up reads the line twice.
class VqqvKestoGeneric : public VqqvPersona {
protected:
    VqqvKestoGeneric() {
        persona.adcs = {{0, u"1 MHz", u""}, {1, u"100 kHz", u""}, {2, u"10 MHz Ultra", u""}};
        kestrola::com::ClassRegistry::instance().registerClass(
            QVCONFIGBROWSERCOMPONENTLib::browserRegistration(),
            &kestrola::com::createObjectAs<QVCONFIGBROWSERCOMPONENTLib::CQVConfigBrowerInterface>);
        ccd_testing::StoreCcdConfiguration(u"CCD1", w.folder / "support");
        kestrola::os::regSetString(HKEY_LOCAL_MACHINE,
                                   u"SOFTWARE\\Tarvek Ulmen\\Components\\Detectors\\CCD1",
                                   u"szName", u"Spectroscopy CCD");
        w.SetDetectors({"VQQV4"}, 0);
    }
    ~VqqvKestoGeneric() override {
        kestrola::com::ClassRegistry::instance().revokeClass(
            QVCONFIGBROWSERCOMPONENTLib::browserRegistration().clsid);
    }
};

TEST_F(VqqvKestoGeneric, TheReadOutDelayFollowsTheRateTheRowsAndTheAmplifier) {
    const CVQVar dev = w.Device("VQQV4"), par = w.ModuleParams("VQQV4");
    CVQParList none;
    ASSERT_EQ(w.Call("VQQV", "GetSizes", &none), 0) << ::testing::PrintToString(w.Errors());
    ASSERT_EQ(std::string(par["ADCName"][1].GetString().c_str()), "100 kHz");
    ASSERT_EQ(static_cast<int32_t>(par["VSpeeds"]), 0) << "the row time is the default one";
    dev["FastADCSwitch"] = 1;
    const struct {
        const char* what;
        int32_t adc, emccd, autoDelay;
        double stored;
        std::vector<std::pair<int32_t, double>> delays;  // ADC entry, milliseconds
    } kCases[] = {
        {"1 MHz: 258 x 54 + 1074 us", 0, 0x20, 1, 0, {{0, 15.05}}},
        {"100 kHz: the rate in kHz", 1, 0x20, 1, 0, {{1, 24.72}}},
        {"an ultra converter: rows of 9.8 us", 2, 0x20, 1, 0, {{2, 2.68}}},
        {"an EM fast series reads 40 rows", 0, 0x24, 1, 0, {{0, 3.39}}},
        {"EM: the amplifier's entry reads the line twice", 0, 0x21, 1, 0, {{3, 16.18}, {0, 15.05}}},
        {"a delay of the user's stays", 0, 0x20, 0, 12.5, {{0, 12.5}}},
        {"a stored delay below 0.1 ms is worked out", 0, 0x20, 0, 0.05, {{0, 15.05}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        dev["KestoADC"] = c.adc;
        dev["AutoDelay"] = c.autoDelay;
        for (int32_t a = 0; a < 6; ++a) dev["KestoDelay"][a] = c.stored;
        par["EMCCD"] = c.emccd;
        double delay = 0;
        CVQParList p("ExtraStep", CVQPar(0), "Expo", CVQPar(0.0), "Delay",
                     CVQPar::ByPointer(0x1000, &delay), "Size", CVQPar(10), "Mode", CVQPar(0));
        ASSERT_EQ(w.Call("VQQV", "KESTO", &p), S_OK) << ::testing::PrintToString(w.Errors());
        for (const auto& [a, ms] : c.delays)
            EXPECT_NEAR(static_cast<double>(dev["KestoDelay"][a]), ms, 1e-9) << "entry " << a;
    }
    // A stored row count at the end of the integers still counts two rows more.
    dev["KestoADC"] = 0;
    dev["AutoDelay"] = 1;
    par["EMCCD"] = 0x24;
    dev["Zonesd"][5] = INT32_MAX;
    double delay = 0;
    CVQParList p("ExtraStep", CVQPar(0), "Expo", CVQPar(0.0), "Delay",
                 CVQPar::ByPointer(0x1000, &delay), "Size", CVQPar(10), "Mode", CVQPar(0));
    ASSERT_EQ(w.Call("VQQV", "KESTO", &p), S_OK) << ::testing::PrintToString(w.Errors());
    const double rows = (double{INT32_MAX} + 2) * 54;
    EXPECT_NEAR(static_cast<double>(dev["KestoDelay"][0]),
                std::trunc((rows + 1074 + 50) / 10) / 100, 1e-3);
}

}  // namespace

namespace {

// A frame of a series is waited for as long as a single exposure of its
// integration time would be: a long exposure brings its frames, one that
// never ends fails the series and says so, where the frames were dropped
// after ten minutes and the request answered success over an untouched
// buffer.
TEST_F(VqqvKesto, AFrameIsWaitedForByItsExposureAndOneThatNeverEndsFails) {
    const struct {
        std::chrono::milliseconds busy;
        double expo;
        std::chrono::seconds step;
        HRESULT result;
    } kCases[] = {{std::chrono::seconds(900), 900.0, std::chrono::seconds(10), S_OK},
                  {std::chrono::milliseconds(-1), 0.01, std::chrono::seconds(60), E_FAIL}};
    w.Device("VQQV0")["Extra"] = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.expo);
        double delay = 0;
        persona.exposure = std::chrono::milliseconds(0);
        ASSERT_EQ(Kesto(0, 2, c.expo, 0, &delay), S_OK) << ::testing::PrintToString(w.Errors());
        persona.exposure = c.busy;
        ASSERT_EQ(Kesto(2, 2, c.expo, 0, &delay), S_OK);
        std::vector<int32_t> frame(1024, -7);
        std::atomic<int32_t> result{1};
        std::thread request([&] { result = Frame(frame, 0x400000); });
        for (int step = 0; step < 2000 && result == 1; ++step) {
            w.clock.advance(c.step);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        request.join();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(ErrorsWith("The acquisition did not end in time"), c.result == S_OK ? 0u : 1u);
        if (c.result != S_OK) continue;
        ASSERT_NE(frame[0], -7) << "frame 0 was delivered";
        std::fill(frame.begin(), frame.end(), -7);
        ASSERT_EQ(Frame(frame, 0x400000), S_OK);
        EXPECT_NE(frame[0], -7) << "frame 1 from the store";
        EXPECT_EQ(Kesto(1, 0, 0.0, 0, &delay), S_OK);
    }
}

}  // namespace

namespace {

// A buffer of two frames takes frames 0 and 1 of the series; the requests
// after it take frames 2, 3 and 4 from the store, never the slots of the
// frames the buffer held, which hold no frame of this series.
TEST_F(VqqvKesto, RequestsAfterABufferOfSeveralFramesGoOnWithTheFirstFrameItDidNotHold) {
    w.Device("VQQV0")["Extra"] = 0;
    double delay = 0;
    ASSERT_EQ(Kesto(0, 5, 0.01, 0, &delay), S_OK);
    const size_t base = Starts();
    ASSERT_EQ(Kesto(2, 5, 0.01, 0, &delay), S_OK);
    const auto value = [&](size_t k) { return static_cast<int32_t>(100 + 1000 * (base + 1 + k)); };
    std::vector<int32_t> two(2048, -7);
    ASSERT_EQ(Frame(two, 0x400000), S_OK);
    EXPECT_EQ(two[0], value(0));
    EXPECT_EQ(two[1024], value(1));
    std::vector<int32_t> frame(1024, -7);
    for (size_t k = 2; k < 5; ++k) {
        std::fill(frame.begin(), frame.end(), -7);
        ASSERT_EQ(Frame(frame, 0x400000), S_OK);
        EXPECT_EQ(frame[0], value(k)) << "frame " << k;
        EXPECT_EQ(frame[1023], value(k) + 1023) << "frame " << k;
    }
    EXPECT_EQ(Starts(), base + 6) << "the stored frames need no acquisition";
    ASSERT_EQ(Frame(frame, 0x400000), S_OK);
    EXPECT_GT(Starts(), base + 6) << "the series is used up: a new acquisition";
}

}  // namespace
