// VQPMTAcquisition and VQPMTEmulation as the sequencer meets them: staged,
// in the assembled program, with simulated motors and the test clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "modules/acquisition/testing/point_detector_world.h"
#include "modules/acquisition/testing/widget_recorder.h"
#include "sdk/tests/quiet_drawer.h"
#include "sdk/vq_block.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_drawer.h"

using kestrola::acquisition_testing::PointDetectorWorld;

namespace {

class PmtAcquisitionTest : public ::testing::Test {
protected:
    PmtAcquisitionTest() : w("pmt") {
        // The stand-in sequencer is both the callback and a counting detector.
        w.SetDetectors({"VQPMTEmulation", "VQAcquisition"}, 1);
        w.Call("VQAcquisition", "ResetReadings", nullptr);
    }

    int32_t Scan(double from, double to, int32_t size, int32_t accum, int32_t acqMode = 0) {
        CVQParList list("Expo", CVQPar(0.0), "From", CVQPar(from), "To", CVQPar(to), "Size",
                        CVQPar(size), "Accum", CVQPar(accum), "AcqMode", CVQPar(acqMode),
                        "Module", CVQPar(static_cast<int32_t>(GetHash("VQAcquisition"))),
                        "CallBack", CVQPar(static_cast<int32_t>(GetHash("PointDone"))));
        return w.Call("VQPMTAcquisition", "GetData", &list);
    }
    std::vector<double> Positions() {
        std::vector<double> out;
        for (const std::string& p : w.Points()) out.push_back(std::stod(p));
        return out;
    }

    PointDetectorWorld w;
};

TEST_F(PmtAcquisitionTest, StepsThroughTheRangeAveragingTheReadingsOfEachPoint) {
    ASSERT_EQ(Scan(500, 510, 11, 3), 0);
    const std::vector<std::string> points = w.Points();
    ASSERT_EQ(points.size(), 11u);
    // Readings 1, 2, 3 make the first point, 31, 32, 33 the last.
    EXPECT_EQ(points.front(), "500.0000 2 Counts");
    EXPECT_EQ(points.back(), "510.0000 32 Counts");
    EXPECT_NEAR(w.Position("Spectro"), 510.0, 1e-6);
    EXPECT_EQ(w.Position("LaserShutter"), 1.0);
}

TEST_F(PmtAcquisitionTest, ASweepReadsEveryPointAtTheMeasuredPosition) {
    // The simulated spectrometer is at the end of the sweep at once: every
    // point is read without waiting and reports where the spectrometer is.
    CVQParList list("Expo", CVQPar(0.0), "From", CVQPar(500.0), "To", CVQPar(510.0), "Size",
                    CVQPar(11), "Accum", CVQPar(1), "AcqExtMode", CVQPar(0x100), "Module",
                    CVQPar(static_cast<int32_t>(GetHash("VQAcquisition"))), "CallBack",
                    CVQPar(static_cast<int32_t>(GetHash("PointDone"))));
    ASSERT_EQ(w.Call("VQPMTAcquisition", "GetData", &list), 0);
    const std::vector<double> pos = Positions();
    ASSERT_EQ(pos.size(), 11u);
    for (double p : pos) EXPECT_NEAR(p, 510.0, 1e-6);
}

TEST_F(PmtAcquisitionTest, PointsStrictlyInsideTheLaserBandAreSkipped) {
    w.Instrument()["PMTSecurity"]["Mode"] = 1;
    w.Instrument()["Security"]["PMTLimits"] = -2.0;  // the width counts as 2 either way
    ASSERT_EQ(Scan(526, 538, 13, 1), 0);
    const std::vector<double> pos = Positions();
    const std::vector<double> expected = {526, 527, 528, 529, 530, 534, 535, 536, 537, 538};
    EXPECT_EQ(pos, expected);
}

TEST_F(PmtAcquisitionTest, StartsAtTheEndNearerToTheSpectrometer) {
    w.SetLinear("Spectro", 0.001, 509.0);
    ASSERT_EQ(Scan(500, 510, 11, 1, 0x10), 0);
    const std::vector<double> pos = Positions();
    ASSERT_EQ(pos.size(), 11u);
    EXPECT_EQ(pos.front(), 510.0);
    EXPECT_EQ(pos.back(), 500.0);
}

// A sweep waits for the spectrometer by the way it moves in nm, whatever the
// caller's unit: with the spectrometer already at the end of the sweep, past
// every point, and still reported busy, each point is read at once where the
// spectrometer stands, also in "eV", whose values fall as the wavelength
// rises. (Going by the caller's unit, an eV sweep held every point after the
// first until the spectrometer stopped.) The last point may lie a part of a
// drive step beyond where the spectrometer stops, so the scan is stopped
// before it, and the scan then ends while the spectrometer is still busy.
TEST_F(PmtAcquisitionTest, ASweepWaitsByTheSpectrometersWayInNmInEveryUnit) {
    struct Case {
        const char* unit;
        double from, to;
    } cases[] = {{"nm", 500, 510}, {"nm", 510, 500}, {"eV", 2.3, 2.4}, {"eV", 2.4, 2.3}};
    const CVQVar info = w.Data()["Info"];
    const CVQVar points = w.Par()["Locals"]["VQAcquisition"]["StandIn"]["Points"];
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.unit) + " " + std::to_string(c.from));
        int32_t index = -1;
        for (int32_t i = 0; i < info["NameUnits"].GetSize(); ++i)
            if (std::string(info["NameUnits"][i].GetString().c_str()) == c.unit) index = i;
        ASSERT_GE(index, 0);
        info["IndexUnit"] = index;
        points.Remove(1);
        w.Call("VQAcquisition", "ResetReadings", nullptr);
        // The scan is stopped after its tenth reading, before its last point
        // (which lies at the end of the sweep, where the motor stops anyway).
        const CVQVar standIn = w.Par()["Params"]["VQAcquisition"];
        standIn["StopAt"] = 10;
        CVQParList list("Expo", CVQPar(0.0), "From", CVQPar(c.from), "To", CVQPar(c.to), "Size",
                        CVQPar(11), "Accum", CVQPar(1), "AcqExtMode", CVQPar(0x100), "Module",
                        CVQPar(static_cast<int32_t>(GetHash("VQAcquisition"))), "CallBack",
                        CVQPar(static_cast<int32_t>(GetHash("PointDone"))));
        // The motor service reports the spectrometer busy until released.
        w.Root().MoveMotor("Spectro", w.Ctx(), VQMS_BUSY_UP, nullptr, nullptr);
        std::promise<int32_t> answer;
        std::future<int32_t> done = answer.get_future();
        std::thread scan([&] {
            answer.set_value(w.Root().CallModule("VQPMTAcquisition", "GetData", &list, w.Ctx(), 0));
        });
        // A sound sweep never waits on a spectrometer already past its
        // points, so the scan ends while the motor is still busy; the time
        // limit only keeps a sweep that waits from holding the test.
        const bool endedWhileBusy =
            done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        w.Root().MoveMotor("Spectro", w.Ctx(), VQMS_BUSY_DOWN, nullptr, nullptr);
        scan.join();
        standIn["StopAt"] = 0;
        ASSERT_NE(w.Ctx()->m_pStopWord, nullptr);
        w.Ctx()->m_pStopWord->fetch_and(~w.Ctx()->m_nStopMask);
        EXPECT_TRUE(endedWhileBusy) << "the sweep waited on a spectrometer already past its points";
        EXPECT_EQ(done.get(), 0);
        const std::vector<double> pos = Positions();
        ASSERT_EQ(pos.size(), 10u);
        // The first point may be read before the spectrometer set off.
        for (size_t i = 1; i < pos.size(); ++i) EXPECT_NEAR(pos[i], c.to, 1e-4) << i;
    }
}

// The detector path is switched around each point by bits 13-14 of "AcqExt":
// 0 always, 2 only for an exposure above 0.5 s, 1 and 3 never; the scan
// itself switches it on at its start and off at its end.
TEST_F(PmtAcquisitionTest, TheDetectorPathIsSwitchedAroundEachPointByTheAcqExtBits) {
    w.SetDetectors({"VQAcquisition"}, 0);  // the stand-in notes its "Run" calls
    const std::vector<std::string> once = {"Run 0", "Run 1"};
    const std::vector<std::string> around = {"Run 0", "Run 0", "Run 1", "Run 0", "Run 1", "Run 1"};
    struct Case {
        int32_t bits;
        double expo;
        bool switched;
    } cases[] = {{0, 0.0, true}, {0, 0.6, true}, {1, 0.6, false}, {2, 0.5, false},
                 {2, 0.6, true}, {3, 0.6, false}, {3, 0.0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " " + std::to_string(c.expo));
        w.Par()["Params"]["VQAcquisition"]["AcqExt"] = (c.bits << 13) | 0x1fff;
        const CVQVar calls = w.Par()["Locals"]["VQAcquisition"]["StandIn"]["Calls"];
        calls.Remove(1);
        CVQParList list("Expo", CVQPar(c.expo), "From", CVQPar(500.0), "To", CVQPar(501.0), "Size",
                        CVQPar(2), "Accum", CVQPar(1));
        ASSERT_EQ(w.Call("VQPMTAcquisition", "GetData", &list), 0);
        EXPECT_EQ(w.Texts(calls), c.switched ? around : once);
    }
}

// A stop request during a scan ends it before the next point; the scan ends
// as after its last point: the detector path switched off, the laser shutter
// (closed during the scan) set to 1 again only with "AcqMode" bit 0x4000.
TEST_F(PmtAcquisitionTest, AStopRequestEndsTheScanBeforeTheNextPoint) {
    w.SetDetectors({"VQAcquisition"}, 0);
    w.Par()["Params"]["VQAcquisition"]["AcqExt"] = 1 << 13;  // the path switched once per scan
    for (const int32_t acqMode : {0, 0x4000}) {
        SCOPED_TRACE(acqMode);
        w.Call("VQAcquisition", "ResetReadings", nullptr);
        w.Par()["Locals"]["VQAcquisition"]["StandIn"].Remove(1);
        const CVQVar standIn = w.Par()["Params"]["VQAcquisition"];
        standIn["StopAt"] = 3;
        // The laser shutter closed during the scan, at its second reading.
        standIn["ConfigAt"] = 2;
        standIn["ConfigPath"] = "Common/MotorPos/LaserShutter/VQSim";
        standIn["ConfigValue"] = int32_t{0};
        ASSERT_EQ(Scan(500, 510, 11, 1, acqMode), 0);
        standIn["StopAt"] = 0;
        standIn["ConfigAt"] = 0;
        ASSERT_NE(w.Ctx()->m_pStopWord, nullptr);
        w.Ctx()->m_pStopWord->fetch_and(~w.Ctx()->m_nStopMask);
        const std::vector<double> pos = Positions();
        EXPECT_EQ(pos, (std::vector<double>{500, 501, 502}));
        EXPECT_NEAR(w.Position("Spectro"), 502.0, 1e-6);
        EXPECT_EQ(w.Texts(w.Par()["Locals"]["VQAcquisition"]["StandIn"]["Calls"]),
                  (std::vector<std::string>{"Run 0", "Run 1"}));
        EXPECT_EQ(w.Position("LaserShutter"), acqMode ? 1.0 : 0.0);
    }
}

TEST_F(PmtAcquisitionTest, ARequestWithoutAStepIsRefusedBeforeAnythingMoves) {
    struct Case {
        double from, to;
        int32_t size, accum;
    } cases[] = {{500, 510, 1, 1},        {500, 500, 11, 1},
                 {500, 510, 11, 0},       {500, 510, -3, 1},
                 {std::nan(""), 510, 11, 1}, {500, HUGE_VAL, 11, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " " + std::to_string(c.to) + " " +
                     std::to_string(c.size) + " " + std::to_string(c.accum));
        const size_t errors = w.Errors().size();
        EXPECT_EQ(Scan(c.from, c.to, c.size, c.accum), E_INVALIDARG);
        EXPECT_EQ(w.Errors().size(), errors + 1);
        EXPECT_TRUE(w.Points().empty());
        EXPECT_NEAR(w.Position("Spectro"), 500.0, 1e-6);
        EXPECT_EQ(w.Position("LaserShutter"), 0.0);
    }
}

TEST_F(PmtAcquisitionTest, SetSizeFitsTheStepToTheSmallestDriveStep) {
    w.Instrument()["Af"][0] = 0.25;
    struct Case {
        int32_t minimum;
        double step;
        int32_t wantSize;
        double wantStep;
        bool warned;
        double from = 500.0, to = 510.0;
    } cases[] = {{1, 0.1, 41, 0.25, true},
                 {1, 0.25, 101, 0.25, false},
                 {2, 0.4, 21, 0.5, true},
                 // A falling range keeps its direction and the size of the rising one.
                 {1, -0.1, 41, -0.25, true, 510.0, 500.0},
                 {1, -0.25, 101, -0.25, false, 510.0, 500.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        w.Par()["Params"]["VQPMTAcquisition"]["MinPMTStepSize"] = c.minimum;
        int32_t size = 101;
        double step = c.step;
        const size_t errors = w.Errors().size();
        CVQParList list("From", CVQPar(c.from), "To", CVQPar(c.to), "Size",
                        CVQPar::ByPointer(VQ_INT, &size), "Step",
                        CVQPar::ByPointer(VQ_DOUBLE, &step));
        ASSERT_EQ(w.Call("VQPMTAcquisition", "SetSize", &list), 0);
        EXPECT_EQ(size, c.wantSize);
        EXPECT_DOUBLE_EQ(step, c.wantStep);
        ASSERT_EQ(w.Errors().size(), errors + (c.warned ? 1 : 0));
        if (c.warned) {
            EXPECT_NE(w.Errors().back().find("PMT Step="), std::string::npos);
        }
    }
}

// A drive step so small that the range would need more points than a count
// holds leaves the request as it was, with an error.
TEST_F(PmtAcquisitionTest, SetSizeRefusesMorePointsThanACountHolds) {
    w.Instrument()["Af"][0] = 1e-12;
    int32_t size = 101;
    double step = 0.0;
    const size_t errors = w.Errors().size();
    CVQParList list("From", CVQPar(500.0), "To", CVQPar(510.0), "Size",
                    CVQPar::ByPointer(VQ_INT, &size), "Step", CVQPar::ByPointer(VQ_DOUBLE, &step));
    ASSERT_EQ(w.Call("VQPMTAcquisition", "SetSize", &list), 0);
    EXPECT_EQ(size, 101);
    EXPECT_EQ(step, 0.0);
    ASSERT_EQ(w.Errors().size(), errors + 1);
    EXPECT_NE(w.Errors().back().find("too many points"), std::string::npos) << w.Errors().back();
}

// An instrument entry whose configured value is no 32-bit number names no
// instrument: the step is left as asked and no laser band is kept, where the
// value was converted to an integer out of range.
TEST_F(PmtAcquisitionTest, AnInstrumentValuePastTheIntegerRangeNamesNoInstrument) {
    w.Instrument()["Af"][0] = 0.25;
    w.Instrument()["PMTSecurity"]["Mode"] = 1;
    w.Instrument()["Security"]["PMTLimits"] = 2.0;
    for (double value : {1e20, -1e20}) {
        SCOPED_TRACE(value);
        w.Config()["Hardware"]["Motors"]["Instrument"]["VQSim"]["Values"][0] = value;
        const size_t points = Positions().size();
        int32_t size = 101;
        double step = 0.1;
        CVQParList list("From", CVQPar(500.0), "To", CVQPar(510.0), "Size",
                        CVQPar::ByPointer(VQ_INT, &size), "Step",
                        CVQPar::ByPointer(VQ_DOUBLE, &step));
        ASSERT_EQ(w.Call("VQPMTAcquisition", "SetSize", &list), 0);
        EXPECT_EQ(size, 101);
        EXPECT_EQ(step, 0.1);
        ASSERT_EQ(Scan(529, 535, 7, 1), 0);
        EXPECT_EQ(Positions().size(), points + 7);
    }
}

TEST_F(PmtAcquisitionTest, TheEmulatorWaitsTheExposureAndReadsWithinItsRange) {
    w.Par()["Params"]["VQPMTEmulation"]["Seed"] = 7;
    w.Par()["Params"]["VQPMTEmulation"]["ExpoTime"] = 0.01;
    const auto before = w.clock.elapsed();
    for (int i = 0; i < 200; ++i) {
        double value = 0.0;
        CVQParList list("Value", CVQPar(static_cast<void*>(&value)));
        ASSERT_EQ(w.Call("VQPMTEmulation", "GetPMTData", &list), 0);
        ASSERT_GE(value, 1.0);
        ASSERT_LE(value, 1650.0);
    }
    EXPECT_EQ((w.clock.elapsed() - before).count(), 200 * 10);
    EXPECT_STREQ(w.Par()["Params"]["VQPMTEmulation"]["IntensityUnit"].GetString().c_str(), "Volts");
    CVQParList untouched("Value", CVQPar(5.0));
    EXPECT_EQ(w.Call("VQPMTEmulation", "GetSizes", &untouched), 0);
    EXPECT_EQ(untouched.GetParam("Value").GetDouble(), 5.0);
}

// Through the selector the chosen detector reads with the exposure of its own
// branch (0 waits nothing); "Value" by address receives the reading, by value
// the detector writes its own copy and the sender's stays 0; "Run" is no
// point detector's command.
TEST_F(PmtAcquisitionTest, TheChosenDetectorAnswersThroughTheSelectorByAddressOnly) {
    w.SetDetectors({"VQAcquisition", "VQPMTEmulation"}, 1);
    w.Par()["Params"]["VQPMTEmulation"]["ExpoTime"] = 0.0;
    const auto request = [&](CVQParList* list) {
        int32_t answer = 0;
        std::thread sender([&] {
            answer = w.Root().CallModule("Detector", "GetPMTData", list, w.Ctx(),
                                         VQM_NAME_IS_SELECTOR);
        });
        sender.join();
        return answer;
    };
    const auto before = w.clock.elapsed();
    double value = 0.0;
    CVQParList byAddress("Value", CVQPar(static_cast<void*>(&value)));
    EXPECT_EQ(request(&byAddress), 0);
    EXPECT_GE(value, 1.0);
    CVQParList byValue("Value", CVQPar(0.0));
    EXPECT_EQ(request(&byValue), 0);
    EXPECT_EQ(byValue.GetParam("Value").GetDouble(), 0.0);
    // The address of a whole number is no place for a real: the reading
    // stays the detector's, and what lies beside the number stays too.
    struct {
        int32_t value = 7;
        int32_t beside = 12345;
    } whole;
    CVQParList byIntAddress("Value", CVQPar::ByPointer(VQ_INT, &whole.value));
    EXPECT_EQ(request(&byIntAddress), 0);
    EXPECT_EQ(whole.value, 7);
    EXPECT_EQ(whole.beside, 12345);
    EXPECT_EQ((w.clock.elapsed() - before).count(), 0);
    CVQParList run("Mode", CVQPar(int32_t{0}));
    EXPECT_EQ(w.Call("VQPMTEmulation", "Run", &run), E_NOTIMPL);
}

// An exposure that is not a number or negative waits nothing and reads as a
// missing one (1 to 1000); one past the longest wait waits that long.
TEST_F(PmtAcquisitionTest, TheEmulatorTakesAnExposureBeyondItsRangeWithoutAnUndefinedWait) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double expo;
        int64_t waitMs;
        double highest;
    } cases[] = {{std::nan(""), 0, 1000.0}, {-inf, 0, 1000.0}, {-1.0, 0, 1000.0},
                 {1e300, 1000000000000, 32768.0}, {inf, 1000000000000, 32768.0}};
    w.Par()["Params"]["VQPMTEmulation"]["Seed"] = 11;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expo);
        w.Par()["Params"]["VQPMTEmulation"]["ExpoTime"] = c.expo;
        const auto before = w.clock.elapsed();
        // Fifty of the longest waits would run the clock past its range (292 years).
        const int readings = c.waitMs ? 1 : 50;
        for (int i = 0; i < readings; ++i) {
            double value = 0.0;
            CVQParList list("Value", CVQPar(static_cast<void*>(&value)));
            ASSERT_EQ(w.Call("VQPMTEmulation", "GetPMTData", &list), 0);
            ASSERT_GE(value, 1.0);
            ASSERT_LE(value, c.highest);
        }
        EXPECT_EQ((w.clock.elapsed() - before).count(), readings * c.waitMs);
    }
}

TEST_F(PmtAcquisitionTest, AScanThroughTheEmulatorReportsItsUnitFromTheSecondPoint) {
    w.SetDetectors({"VQPMTEmulation", "VQAcquisition"}, 0);
    ASSERT_EQ(Scan(500, 502, 3, 1), 0);
    const std::vector<std::string> points = w.Points();
    ASSERT_EQ(points.size(), 3u);
    EXPECT_NE(points[1].find("Volts"), std::string::npos);
}

// The exposure and unit a scan writes for its detector are written again
// when they were changed between two readings: the detector's unit changed
// after reading 2, the scan's unit and the exposure overwritten at reading 4.
TEST_F(PmtAcquisitionTest, AScanFollowsItsDetectorsSettingsChangedBetweenReadings) {
    w.Par()["Params"]["VQAcquisition"]["UnitAt"] = 2;
    w.Par()["Params"]["VQAcquisition"]["OverwriteAt"] = 4;
    ASSERT_EQ(Scan(500, 505, 6, 1), 0);
    const std::vector<std::string> points = w.Points();
    ASSERT_EQ(points.size(), 6u);
    const char* units[] = {"Counts", "Counts", "Volts", "Other", "Volts", "Volts"};
    for (size_t i = 0; i < points.size(); ++i)
        EXPECT_NE(points[i].find(units[i]), std::string::npos) << i << ": " << points[i];
    const CVQVar exposures = w.Par()["Locals"]["VQAcquisition"]["StandIn"]["Exposures"];
    ASSERT_EQ(exposures.GetSize(), 6);
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(exposures[i].Get(-1.0), 0.0) << i;
}

// The detector a scan reads follows the selector changed between two
// readings (after reading 2): its exposure goes to the newly chosen
// detector's parameters and its unit comes from there from the next point on.
TEST_F(PmtAcquisitionTest, AScanFollowsTheDetectorChosenBetweenReadings) {
    struct Case {
        const char* path;
        double value;
        bool integer;
        const char* detector;  // whose parameters the scan uses after the change
    };
    const Case cases[] = {
        // Another choice of the selector: the emulator.
        {"Common/MotorPos/Detector/VQSim", 0, true, "VQPMTEmulation"},
        // The chosen entry now names another module's key.
        {"Hardware/Motors/Detector/VQSim/Values/1", static_cast<double>(static_cast<int32_t>(GetHash("VQSpare"))), false,
         "VQSpare"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        w.SetDetectors({"VQPMTEmulation", "VQAcquisition"}, 1);
        w.Call("VQAcquisition", "ResetReadings", nullptr);
        const CVQVar params = w.Par()["Params"];
        params[c.detector]["IntensityUnit"] = "Volts";
        params[c.detector]["ExpoTime"] = -1.0;
        params["VQAcquisition"]["ConfigAt"] = 2;
        params["VQAcquisition"]["ConfigPath"] = c.path;
        if (c.integer)
            params["VQAcquisition"]["ConfigValue"] = static_cast<int32_t>(c.value);
        else
            params["VQAcquisition"]["ConfigValue"] = c.value;
        w.Par()["Locals"]["VQAcquisition"]["StandIn"]["Points"].Remove(1);
        CVQParList list("Expo", CVQPar(0.005), "From", CVQPar(500.0), "To", CVQPar(503.0), "Size",
                        CVQPar(4), "Accum", CVQPar(1), "Module",
                        CVQPar(static_cast<int32_t>(GetHash("VQAcquisition"))), "CallBack",
                        CVQPar(static_cast<int32_t>(GetHash("PointDone"))));
        ASSERT_EQ(w.Call("VQPMTAcquisition", "GetData", &list), 0);
        params["VQAcquisition"]["ConfigAt"] = 0;
        const std::vector<std::string> points = w.Points();
        ASSERT_EQ(points.size(), 4u);
        const char* units[] = {"Counts", "Counts", "Volts", "Volts"};
        for (size_t i = 0; i < points.size(); ++i)
            EXPECT_NE(points[i].find(units[i]), std::string::npos) << i << ": " << points[i];
        EXPECT_EQ(params[c.detector]["ExpoTime"].Get(0.0), 0.005);
    }
}

// A selector that names no detector module (no record, or a choice whose
// value is 0 or no 32-bit key) gives the key 0: the scan still runs, and no
// module's parameters receive the exposure (0 is the position of the first
// branch of "Params").
TEST_F(PmtAcquisitionTest, AScanWithoutAChosenDetectorWritesNoModulesParameters) {
    const CVQVar params = w.Par()["Params"];
    const double none = std::nan("");  // no record at all
    for (const double value : {none, 0.0, 1e12, -1e12}) {
        SCOPED_TRACE(value);
        const CVQVar detector = w.Config()["Hardware"]["Motors"]["Detector"]["VQSim"];
        detector.Remove(1);
        if (!std::isnan(value)) {
            w.SetDetectors({"VQAcquisition"}, 0);
            detector["Values"][0] = value;
        }
        for (int32_t i = 0; i < params.GetSize(); ++i) params[i]["ExpoTime"].Remove(1);
        w.Par()["Locals"]["VQAcquisition"]["StandIn"]["Points"].Remove(1);
        ASSERT_EQ(Scan(500, 502, 3, 1), 0);
        EXPECT_EQ(w.Points().size(), 3u);
        for (int32_t i = 0; i < params.GetSize(); ++i)
            EXPECT_FALSE(params[i]["ExpoTime"].Exists()) << std::hex << params[i].GetID();
    }
}

// Switching the detector path around each point, turned on after reading 2,
// applies from the next point on.
TEST_F(PmtAcquisitionTest, AScanFollowsTheDetectorSwitchingChangedBetweenReadings) {
    w.SetDetectors({"VQAcquisition"}, 0);  // the stand-in notes its "Run" calls
    const CVQVar params = w.Par()["Params"]["VQAcquisition"];
    params["AcqExt"] = 1 << 13;  // once per scan
    params["ConfigAt"] = 2;
    params["ConfigPath"] = "Params/VQAcquisition/AcqExt";
    params["ConfigValue"] = int32_t{0};  // around every point
    ASSERT_EQ(Scan(500, 503, 4, 1), 0);
    EXPECT_EQ(w.Texts(w.Par()["Locals"]["VQAcquisition"]["StandIn"]["Calls"]),
              (std::vector<std::string>{"Run 0", "Run 0", "Run 1", "Run 0", "Run 1", "Run 1"}));
}

TEST_F(PmtAcquisitionTest, TheLiveChartKeepsTheLastThousandReadingsAndClosesTheShutter) {
    w.Par()["Params"]["VQAcquisition"]["StopAfter"] = 1001;
    ASSERT_EQ(w.Call("VQPMTAcquisition", "RTD", nullptr), 0);
    const CVQVar params = w.Par()["Params"]["VQPMTAcquisition"];
    EXPECT_EQ(static_cast<int32_t>(params["PMTMonitoring"]), 0);
    EXPECT_EQ(w.Position("LaserShutter"), 0.0);
    // The one live document.
    int32_t live = -1;
    const CVQVar datas = w.Data()["Datas"];
    for (int32_t i = 0; i < datas.GetSize(); ++i)
        if (std::string(datas[i]["Type"].GetString().c_str()) == "Spectrum") live = datas[i].GetID();
    ASSERT_GE(live, 0);
    const CVQVar axes = w.Data()["Datas"][live]["Matrix"]["Axis"];
    float* values = nullptr;
    float* x = nullptr;
    ASSERT_EQ(axes[0]["Values"].Call(VQ_FLOAT, &values, 0, VQT_GET_BLOCK), 1000);
    ASSERT_EQ(axes[1]["Values"].Call(VQ_FLOAT, &x, 0, VQT_GET_BLOCK), 1000);
    EXPECT_EQ(values[0], 1001.0f);
    EXPECT_EQ(values[1], 2.0f);
    EXPECT_EQ(values[999], 1000.0f);
    EXPECT_EQ(x[999], 999.0f);
    axes[0]["Values"].Release(values, VQT_GET_BLOCK);
    axes[1]["Values"].Release(x, VQT_GET_BLOCK);
    EXPECT_STREQ(axes[0]["Unit"].GetString().c_str(), "Counts");
}

// A later run reuses the live document, reset to one point before its
// readings; with bit 0 of "RunMode" the video is left as it is, without it
// the video is switched off first.
TEST_F(PmtAcquisitionTest, ALaterRunReusesTheLiveDocumentAndTheRunModeKeepsTheVideo) {
    const CVQVar datas = w.Data()["Datas"];
    auto run = [&](int32_t runMode, int32_t readings) {
        w.SetLinear("Video", 1.0, 1.0);
        w.Par()["Params"]["VQAcquisition"]["RunMode"] = runMode;
        w.Par()["Params"]["VQAcquisition"]["StopAfter"] = readings;
        w.Call("VQAcquisition", "ResetReadings", nullptr);
        EXPECT_EQ(w.Call("VQPMTAcquisition", "RTD", nullptr), 0);
        EXPECT_EQ(datas.GetSize(), 1) << "one live document";
        const int32_t id = datas[0].GetID();
        std::vector<float> values = FloatsOf(datas[id]["Matrix"]["Axis"][0]["Values"]);
        EXPECT_EQ(std::string(datas[id]["Type"].GetString().c_str()), "Spectrum");
        return std::make_tuple(id, values, w.Position("Video"));
    };
    const auto [first, firstValues, firstVideo] = run(0, 5);
    EXPECT_EQ(firstValues, (std::vector<float>{1, 2, 3, 4, 5}));
    EXPECT_EQ(firstVideo, 0.0) << "the video is switched off";
    const auto [second, secondValues, secondVideo] = run(1, 3);
    EXPECT_EQ(second, first);
    EXPECT_EQ(secondValues, (std::vector<float>{1, 2, 3})) << "reset to one point, then 3 readings";
    EXPECT_EQ(secondVideo, 1.0) << "the video is not touched";
}

// The reading goes into the chart's first line through the line access:
// the document's "Temp"/"MaxRow" and its "Mask", "Real" and "LookUp" tables
// decide whether that line is there. Without it the pass takes no reading;
// an absent (hidden) line takes one that is stored nowhere. The run is
// stopped before it starts, so it makes exactly one pass.
TEST_F(PmtAcquisitionTest, TheLiveReadingGoesIntoTheFirstLineTheDocumentsTablesLetThrough) {
    w.Par()["Params"]["VQAcquisition"]["StopAfter"] = 3;
    ASSERT_EQ(w.Call("VQPMTAcquisition", "RTD", nullptr), 0);
    const CVQVar datas = w.Data()["Datas"];
    ASSERT_EQ(datas.GetSize(), 1);
    const CVQVar live = datas[datas[0].GetID()];
    const CVQVar axis0 = live["Matrix"]["Axis"][0];
    auto ints = [](const CVQVar& node, int32_t kind, std::vector<int32_t> values) {
        void* block = nullptr;
        ASSERT_EQ(node.Call(kind, &block, static_cast<int32_t>(values.size()), VQT_NEW_BLOCK),
                  static_cast<int32_t>(values.size()));
        for (size_t i = 0; i < values.size(); ++i) {
            if (kind == VQ_INT)
                static_cast<int32_t*>(block)[i] = values[i];
            else
                static_cast<uint8_t*>(block)[i] = static_cast<uint8_t>(values[i]);
        }
        node.Release(block, VQT_NEW_BLOCK);
    };
    const struct {
        const char* name;
        std::function<void()> set;
        std::vector<float> values;
        size_t readings;
    } cases[] = {
        {"no limit", [&] { live["Temp"]["MaxRow"] = 0; }, {1}, 1},
        {"a row limit that leaves no line", [&] { live["Temp"]["MaxRow"] = -2; }, {0}, 0},
        {"a look-up past the stored lines", [&] { ints(axis0["LookUp"], VQ_INT, {2}); }, {0}, 0},
        {"a hidden line", [&] { ints(axis0["Mask"], VQ_BYTES, {0}); }, {0}, 1},
        {"a look-up onto the stored line", [&] { ints(axis0["LookUp"], VQ_INT, {1}); }, {1}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        live["Temp"].Remove(1);
        for (const char* node : {"Values", "Mask", "Real", "LookUp"}) axis0[node].Remove(1);
        c.set();
        w.Call("VQAcquisition", "ResetReadings", nullptr);
        const CVQVar exposures = w.Par()["Locals"]["VQAcquisition"]["StandIn"]["Exposures"];
        exposures.Remove(1);
        std::atomic<uint32_t> stop{0xFFFFFFFFu};
        CVQStatus ctx = *w.Ctx();
        ctx.m_pStopWord = &stop;
        int32_t result = -1;
        std::thread([&] {
            CVQParList none;
            result = w.Root().CallModule("VQPMTAcquisition", "RTD", &none, &ctx, 0);
        }).join();
        ASSERT_EQ(result, 0);
        EXPECT_EQ(FloatsOf(axis0["Values"]), c.values);
        EXPECT_EQ(static_cast<size_t>(exposures.GetSize()), c.readings);
        EXPECT_EQ(w.Position("LaserShutter"), 0.0);
    }
}

// A value block that another party replaced by one of another kind during
// the run (here while the detector reads, between the pass's two accesses)
// is never written as floats: the run ends with a failure, leaving the block
// as it was and "PMTMonitoring" set.
TEST_F(PmtAcquisitionTest, ALiveChartBlockOfAnotherKindEndsTheRunUntouched) {
    const CVQVar params = w.Par()["Params"]["VQPMTAcquisition"];
    const CVQVar acquisition = w.Par()["Params"]["VQAcquisition"];
    acquisition["StopAfter"] = 1;
    ASSERT_EQ(w.Call("VQPMTAcquisition", "RTD", nullptr), 0);
    const CVQVar datas = w.Data()["Datas"];
    ASSERT_EQ(datas.GetSize(), 1);
    const int32_t live = datas[0].GetID();

    w.Call("VQAcquisition", "ResetReadings", nullptr);
    const CVQVar exposures = w.Par()["Locals"]["VQAcquisition"]["StandIn"]["Exposures"];
    exposures.Remove(1);
    acquisition["StopAfter"] = 5;  // ends a run that does not fail
    acquisition["RetypeData"] = live;
    acquisition["RetypeAt"] = 3;
    w.Call("VQPMTAcquisition", "RTD", nullptr);
    EXPECT_EQ(static_cast<int32_t>(params["PMTMonitoring"]), 1) << "ended by the failure";
    EXPECT_EQ(exposures.GetSize(), 3) << "no reading after the failing pass";
    EXPECT_EQ(w.Position("LaserShutter"), 0.0);
    const CVQVar values = datas[live]["Matrix"]["Axis"][0]["Values"];
    int32_t kind = 0;
    uint8_t* bytes = nullptr;
    ASSERT_EQ(values.Call(0, &bytes, 0, VQT_GET_BLOCK, &kind), 4000);
    EXPECT_EQ(kind & VQ_KIND_MASK, VQ_GRAY);
    EXPECT_EQ(std::count(bytes, bytes + 4000, uint8_t{0}), 4000) << "nothing written into it";
    values.Release(bytes, VQT_GET_BLOCK);
    params["PMTMonitoring"] = 0;
}

TEST_F(PmtAcquisitionTest, TheEmulatorBorrowsTheShutterAndRunOfTheLastRealDetector) {
    w.SetLinear("DetShutter", 1.0, 3.0);  // where the real detector (the stand-in) has it
    w.Load("VQPMTEmulation");
    auto trigger = [&] {
        std::thread t([&] { w.world->Root().Host().CallHooks("AcqTrigger", 0, 0, w.Ctx(), 0, 7, 0); });
        t.join();
    };
    trigger();  // the stand-in is chosen: the emulator notes its shutter and choice
    w.SetLinear("DetShutter", 1.0, 0.0);
    w.SetDetectors({"VQPMTEmulation", "VQAcquisition"}, 0);
    trigger();  // now the emulator is chosen
    EXPECT_EQ(w.Position("DetShutter"), 3.0);
    const std::vector<std::string> calls = w.Texts(w.Par()["Locals"]["VQAcquisition"]["StandIn"]["Calls"]);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Run 0"), calls.end());
}

// A shutter position past the range of a whole number is kept at the end of
// that range: the record still holds the last real detector.
TEST_F(PmtAcquisitionTest, AShutterPositionBeyondTheIntegerRangeStillBorrowsTheLastRealDetector) {
    w.SetLinear("DetShutter", 10.0, 1e10);
    w.Load("VQPMTEmulation");
    auto trigger = [&] {
        std::thread t([&] { w.world->Root().Host().CallHooks("AcqTrigger", 0, 0, w.Ctx(), 0, 7, 0); });
        t.join();
    };
    trigger();  // the stand-in is chosen
    w.SetDetectors({"VQPMTEmulation", "VQAcquisition"}, 0);
    trigger();
    const std::vector<std::string> calls = w.Texts(w.Par()["Locals"]["VQAcquisition"]["StandIn"]["Calls"]);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Run 0"), calls.end()) << "the stand-in runs";
}

// Chosen at the first trigger, before any other detector was seen, the
// emulator borrows the selector's first choice: the shutter position of the
// choice record's "Order" when bit 0 of its "UseOrder" is set, else 0.
TEST(PmtEmulatorFirstTriggerTest, WithNoDetectorSeenTheFirstChoiceAndItsOrderAreBorrowed) {
    const struct {
        int32_t useOrder;
        double shutter;
    } cases[] = {{1, 2.0}, {2, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.useOrder);
        PointDetectorWorld w("pmt-first");
        w.SetDetectors({"VQAcquisition", "VQPMTEmulation"}, 1);
        w.SetLinear("DetShutter", 1.0, 5.0);
        const int32_t s = w.Config()["Hardware"]["Selectors"]["Detector"].Get(-1);
        const int32_t choice = w.Config()["Common"]["MotorPos"][s][0];
        const CVQVar record = w.Config()["Hardware"]["Motors"]["Detector"][choice];
        ASSERT_TRUE(record["Modules"].Exists());
        record["UseOrder"] = c.useOrder;
        record["Order"][0] = 2;
        w.Load("VQPMTEmulation");
        std::thread t([&] { w.world->Root().Host().CallHooks("AcqTrigger", 0, 0, w.Ctx(), 0, 7, 0); });
        t.join();
        EXPECT_EQ(w.Position("DetShutter"), c.shutter);
        const std::vector<std::string> calls =
            w.Texts(w.Par()["Locals"]["VQAcquisition"]["StandIn"]["Calls"]);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "Run 0"), 1) << "the first choice runs";
    }
}

// A drawer that notes the levels it is asked to place on the vertical axis.
class LevelDrawer final : public CVQQuietDrawer {
public:
    int32_t ValueToPixel(double value, int32_t axis) override {
        if (axis == VQ_AXIS_Y) levels.push_back(value);
        return 40;
    }
    double PixelToValue(int32_t, int32_t) override { return 0; }
    std::vector<double> levels;
};

TEST_F(PmtAcquisitionTest, TheMarkerIsDrawnOnTheLiveDocumentOnlyByOneHook) {
    for (int run = 0; run < 2; ++run) {
        w.Par()["Params"]["VQAcquisition"]["StopAfter"] = 3;
        w.Call("VQAcquisition", "ResetReadings", nullptr);
        ASSERT_EQ(w.Call("VQPMTAcquisition", "RTD", nullptr), 0);
    }
    int32_t live = -1, other = -1;
    w.Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &other, 0, nullptr, nullptr, nullptr);
    const CVQVar datas = w.Data()["Datas"];
    for (int32_t i = 0; i < datas.GetSize(); ++i)
        if (datas[i].GetID() != other) live = datas[i].GetID();
    ASSERT_GE(live, 0);
    auto paint = [&](int32_t id, double level) {
        w.Par()["Params"]["VQPMTAcquisition"]["MAX_INTENSITY"] = level;
        LevelDrawer drawer;
        CVQVar path = w.Data()["Datas"][id];
        w.world->Root().Host().CallHooks("Paint", 0, 0, w.Ctx(), reinterpret_cast<intptr_t>(&path),
                                         reinterpret_cast<intptr_t>(&drawer), 0);
        return drawer.levels;
    };
    EXPECT_EQ(paint(live, 100.0), std::vector<double>{100.0}) << "one hook after two runs";
    EXPECT_TRUE(paint(other, 100.0).empty()) << "another document's area";
    EXPECT_TRUE(paint(live, -1.0).empty()) << "no marker below 0";
}

}  // namespace

namespace {

// The emulator's high-voltage panel: one row of four cells, the field bound
// to "HighVoltage" (0 when it had no value), and "Set", whose command does
// nothing: the edited value stays where the field wrote it.
TEST_F(PmtAcquisitionTest, TheEmulatorsHighVoltagePanelKeepsTheEditedValue) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    w.Load("VQPMTEmulation");
    const int32_t key = static_cast<int32_t>(GetHash("VQPMTEmulation"));
    const CVQVar voltage = w.Par()["Params"]["VQPMTEmulation"]["HighVoltage"];
    ASSERT_FALSE(voltage.Exists());
    const auto panel = BuildHook<RowRecorder>(*w.world, w.Ctx(), "GuiAcq", key);
    EXPECT_EQ(panel.Lines(key), (std::vector<std::string>{"6 0 4 +126", "(", "5 0 0 High Voltage",
                                                          "8 0x8000000 5", "5 0 0 V", "4 0 0 Set", ")"}));
    EXPECT_EQ(static_cast<int32_t>(voltage), 0);
    const auto field = std::find_if(panel.widgets.begin(), panel.widgets.end(),
                                    [](const auto& widget) { return widget.kind == VQW_KIND_EDIT; });
    ASSERT_NE(field, panel.widgets.end());
    ASSERT_TRUE(field->hasNode);
    EXPECT_EQ(field->method, nullptr);
    field->node = int32_t{850};
    const auto* set = panel.Find(VQW_KIND_BUTTON, "Set");
    ASSERT_NE(set, nullptr);
    ASSERT_NE(set->method, nullptr);
    EXPECT_EQ(set->p1, 0);
    EXPECT_EQ(set->p2, 0);
    EXPECT_EQ(set->method(set->object, set->p1, set->p2, w.Ctx()), 0);
    EXPECT_EQ(static_cast<int32_t>(voltage), 850);
    voltage = int32_t{120};
    BuildHook<RowRecorder>(*w.world, w.Ctx(), "GuiAcq", key);
    EXPECT_EQ(static_cast<int32_t>(voltage), 120) << "a value is kept by the next build";
}

}  // namespace
