// The two cooler sequences of the TE cooler and shutter control board: the
// fixture's temperature simulation, the Peltier drive (relay, voltages and
// drops, the heat-sink fault thresholds with their hysteresis, the
// over-current shutdown) for two stages (both coolers) and four (cooler 1),
// then the imager heater loop, its thresholds and its delays.
//
// Searches stop at their end value; the downward ones without an end of
// their own give up 20 degrees below their start (and the test fails).
// Every search step and timed wait looks at the abort.

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hardware/QVHardware/diagnostics/te_board_ctrlr.h"
#include "hardware/QVHardware/diagnostics/te_board_sequence.h"

namespace {

constexpr double kSearchSpan = 20.0;
constexpr int32_t kTimedWaitLimit = 120;

// The i-th value of a search from `start` by `step`: counted from the start
// with the distance held to the steps' decimals, not summed step by step,
// so a search that runs to its end value stops at it and not one step past.
double stepFrom(double start, double step, int64_t i) {
    // Rounding to a millionth of a degree removes the product's floating-point error. From -11 by
    // 0.2, step 145 is a distance of exactly 29 and lands on 18, so a search that runs while T <
    // 18 ends there.
    return start + std::round(static_cast<double>(i) * step * 1e6) / 1e6;
}

// One forced temperature and the range its read-back must fall in. The limits are written out per
// row because they are not all symmetric: 30 on the heat sink accepts 26.5 to 36.
struct SimulationRow {
    bool imager;
    float target, low, high;
    const char* name;
    // 0 not reached in this run, 1 inside the range, 2 outside it.
    int32_t status = 0;
    float reading = 0;
};

// Process-wide, shared by both "Basic" tests.
std::vector<SimulationRow>& simulationTable() {
    static std::vector<SimulationRow> rows = {
        {true, 25, 20, 30, "Imager"},          {true, -100, -105, -95, "Imager"},
        {true, 40, 35, 45, "Imager"},          {false, 30, 26.5f, 36, "HeatSink"},
        {false, -5, -8.5f, -1.5f, "HeatSink"}, {false, 60, 56.5f, 63.5f, "HeatSink"}};
    return rows;
}

// The wiring of one cooler, the helpers its tests share and the results one test leaves for a
// later one. The test lambdas hold a reference to this object, so it must outlive them and stay at
// its address. Several tests start from a threshold or voltage that an earlier one stored, so they
// depend on running in the order they are added.
class CoolerSequence final : public CQVTEBoardTestSequence {
public:
    // `cooler` must be 0 (cooler 1) or 1 (cooler 2): some places ask for k == 0 and others for k
    // == 1, so another value would get a mix of both behaviours.
    CoolerSequence(int32_t cooler, std::string name)
        : CQVTEBoardTestSequence(std::move(name)), k(cooler) {}

    void BeforeTests() override { WriteFPGA(4, k == 0 ? 0x12 : 0x14); }
    // Returns the hardware to rest: expander outputs at 0xFFFF, both simulated temperatures at the
    // bottom of the scale, the heater set point off its channel, and the output ports at zero.
    // Expander 0x22 is written for either cooler, 0x23 just for cooler 2.
    void AfterTests() override {
        WriteExpander(6, 0x22, 0xFF, 0xFF);
        if (k == 1) WriteExpander(6, 0x23, 0xFF, 0xFF);
        SetImagerForce(k, -273);
        SetHeatSinkForce(k, -250);
        SetHeaterSetPoint(k, 0xFFFF, -273);
        WriteFPGA(k == 0 ? 2 : 3, 0);
        WriteFPGA(4, 0);
    }

    // --- wiring --------------------------------------------------------------------
    const int32_t k;
    uint16_t expanderDevice() const { return k == 0 ? 0x22 : 0x23; }
    std::string expanderName() const { return k == 0 ? "COOLER1 IO Exp" : "COOLER2 IO Exp"; }
    // FPGA registers 2, 3 and 4 are what the reports call output ports 0, 1 and 2; registers 6 and
    // 7 are input ports 0 and 1. Ports 0 and 1 belong to one cooler each, while port 2 is written
    // by both sequences.
    uint8_t outReg() const { return k == 0 ? 2 : 3; }
    std::string outName() const { return k == 0 ? "FPGA OUTPUT Port 0" : "FPGA OUTPUT Port 1"; }
    uint8_t inReg() const { return k == 0 ? 6 : 7; }
    std::string inName() const { return k == 0 ? "FPGA INPUT Port 0" : "FPGA INPUT Port 1"; }
    int32_t peltierFixture() const { return k == 0 ? 0 : 9; }
    uint16_t heaterCode() const { return k == 0 ? 0x49FF : 0x9BFF; }
    std::string heaterName() const {
        return k == 0 ? "HEATER_VOLTAGE_HEATER1_RO (V)" : "HEATER_VOLTAGE_HEATER2_RO (V)";
    }
    std::string n(const char* one, const char* two) const { return k == 0 ? one : two; }

    // --- steps ---------------------------------------------------------------------
    float board(int32_t code, int32_t delay = 10) {
        // The first argument of ReadChannel picks the side: 0 reads a channel of the board under
        // test, 1 (in fixture() below) one of the test fixture.
        float v = 0;
        ReadChannel(0, code, nullptr, &v, delay);
        return v;
    }
    float fixture(int32_t code) {
        float v = 0;
        ReadChannel(1, code, nullptr, &v, 10);
        return v;
    }
    uint8_t expanderByte(uint16_t device) {
        uint8_t b = 0;
        ReadExpander(6, device, &b);
        return b;
    }
    bool expanderCheck(CQVTEBoardTest& t, uint8_t mask, uint8_t expect, int32_t cooler = -1) {
        // Without an explicit cooler the sequence's own expander is read. `expect` must lie within
        // `mask`, or the check can never pass: with mask 0x0F and expect 0x04, a byte of 0x34
        // passes, since the upper bits are ignored. The report gets the whole byte.
        const uint16_t device = cooler < 0 ? expanderDevice() : (cooler == 0 ? 0x22 : 0x23);
        const std::string name = device == 0x22 ? "COOLER1 IO Exp" : "COOLER2 IO Exp";
        const uint8_t b = expanderByte(device);
        const bool passed = (b & mask) == expect;
        t.ReportMasked(name, name, b, mask, expect, passed);
        return passed;
    }
    bool inputCheck(CQVTEBoardTest& t, uint8_t expect) {
        uint8_t b = 0;
        ReadFPGA(inReg(), &b);
        // Only the lowest bit is judged. Throughout the tests 1 is expected once a fault has
        // tripped and 0 while the cooler is healthy.
        const bool passed = (b & 0x01) == expect;
        t.ReportMasked(inName(), inName(), b, 0x01, expect, passed);
        return passed;
    }
    void force(CQVTEBoardTest& t, double degrees) {
        // Sets the temperature and records it in the report. The searches call SetHeatSinkForce
        // directly, so their many steps do not each add a report line.
        SetHeatSinkForce(k, degrees);
        t.ReportSetFloat("Force DAC HeatSink Temperature (C)",
                         "Force DAC HeatSink Temperature (C)", static_cast<float>(degrees));
    }
    void imagerForce(CQVTEBoardTest& t, double degrees) {
        SetImagerForce(k, degrees);
        t.ReportSetFloat("Force DAC Imager Temperature (C)", "Force DAC Imager Temperature (C)",
                         static_cast<float>(degrees));
    }
    float heater() { return board(heaterCode()); }
    // The imager searches read the fixture's channel 3 on cooler 1, the
    // heater channel on cooler 2.
    float imagerSignal() { return k == 0 ? fixture(3) : heater(); }
    // The "on" value is the "off" value with bit 0 added: 2 and 3 for cooler 1, 4 and 5 for cooler
    // 2. The imager threshold tests switch on before a search and off after it.
    uint8_t modeOn() const { return k == 0 ? 3 : 5; }
    uint8_t modeOff() const { return k == 0 ? 2 : 4; }

    // Heat-sink search: steps T from `start` by `step` while `more(T)`,
    // stopping when `stop(expander byte)`; the stopping (or last) T. False
    // when aborted.
    bool heatSinkSearch(double start, double step, int32_t waitMs,
                        const std::function<bool(double)>& more,
                        const std::function<bool(uint8_t)>& stop, double* found) {
        // The start value itself is tried first, and i counts the steps after it. If nothing stops
        // the search, T comes out as the first value that `more` refuses, which was never applied
        // to the hardware. Callers can therefore recognise a search that ran out by T having
        // reached the end.
        double T = start;
        for (int64_t i = 1; more(T); ++i) {
            SetHeatSinkForce(k, T);
            // On an abort `found` is not written, so callers return at once and keep the threshold
            // stored before.
            if (!Wait(waitMs)) return false;
            if (stop(expanderByte(expanderDevice()))) break;
            T = stepFrom(start, step, i);
        }
        *found = T;
        return true;
    }
    // Imager search on `signal`; the same contract.
    bool imagerSearch(double start, double step, int32_t waitMs,
                      const std::function<bool(double)>& more,
                      const std::function<float()>& signal, const std::function<bool(float)>& stop,
                      double* found) {
        double T = start;
        for (int64_t i = 1; more(T); ++i) {
            SetImagerForce(k, T);
            if (!Wait(waitMs)) return false;
            // The signal is read after the wait, so the reading belongs to the T just applied and
            // not to the step before.
            if (stop(signal())) break;
            T = stepFrom(start, step, i);
        }
        *found = T;
        return true;
    }
    // Waits (100 ms steps) for the heater voltage to meet `done`, at most
    // 120 s; the last reading and the whole seconds taken.
    bool timedWait(const std::function<bool(float)>& done, float* last, int32_t* elapsed) {
        // The first reading comes after 100 ms, never at once. `done` is tested before the limit,
        // so a voltage that arrives in the very pass that reaches 120 s still counts. False means
        // either a timeout or an abort; callers ask Aborted() to tell them apart before they
        // report.
        const int64_t start = NowSeconds();
        *elapsed = 0;
        for (;;) {
            if (!Wait(100)) return false;
            *last = heater();
            *elapsed = static_cast<int32_t>(NowSeconds() - start);
            if (done(*last)) return true;
            if (*elapsed >= kTimedWaitLimit) return false;
        }
    }

    // --- shared results --------------------------------------------------------------
    float vpelt2Board = 0, vpelt2Fixture = 0, relayOut = 0, fixture5V = 0;
    // Two-stage heat-sink thresholds. coldToOk and okToHot are more than results: the search back
    // in the other direction starts from them, and the hysteresis is the difference of the pair.
    float coldToOk = 0, okToCold = 0, okToHot = 0, hotToOk = 0;
    // The four-stage counterparts, used by cooler 1. The voltages measured in the power-up test
    // are compared in the drops test after it.
    float vpelt4Board = 0, vpelt4Fixture = 0, relayOn = 0, fixture5VOn = 0;
    float okToHot4 = 0, hotToOk4 = 0;
    // heaterOnDelay is measured near the start of the imager tests but held against its window
    // only in the last one. The cold-to-OK values are the starting points of the OK-to-cold
    // searches.
    float heaterOnDelay = 0, imColdToOk2 = 0, imOkToHot2 = 0, imColdToOk4 = 0, lnColdToOk = 0;
};

using Test = CQVTEBoardTest;

void addBasic(CoolerSequence& s) {
    s.AddTest("Basic", [&s](Test& t) {
        auto& rows = simulationTable();
        // Cleared before the first row runs, because the table outlives a run and is shared. After
        // a failure or an abort the rows not reached then show 0 and not the result of an earlier
        // run.
        for (auto& row : rows) row.status = 0;
        for (auto& row : rows) {
            if (s.Aborted()) return 0;
            float reading = 0;
            if (row.imager) {
                s.SetImagerForce(s.k, row.target);
                s.ReadImagerTemperature(s.k, &reading);
            } else {
                s.SetHeatSinkForce(s.k, row.target);
                s.ReadHeatSinkTemperature(s.k, &reading);
            }
            row.reading = reading;
            const bool passed = row.low <= reading && reading <= row.high;
            row.status = passed ? 1 : 2;
            t.ReportTarget(row.name, row.name, row.target, reading, row.low, row.high, passed);
            // The first row out of range ends the test, so the remaining temperatures are not
            // forced.
            if (!passed) return 0;
        }
        return 1;
    });
}

// The two-stage drive, in an order that matters. The voltages are taken at 25 degrees, then the
// heat sink is walked from too cold to OK, back to too cold, up to too hot and back to OK, and the
// over-current shutdown comes last. In the expander byte bits 2 and 3 (0x0C) both set mean no
// temperature fault; either one clear ends an OK state.
void addTwoStagePeltier(CoolerSequence& s) {
    const int32_t k = s.k;
    s.AddTest("Peltier:2 Stage:TE/ID/LOAD/Relay", [&s, k](Test& t) {
        s.WriteFPGA(s.outReg(), 3);
        t.ReportSetInt(s.outName(), s.outName(), 3);
        bool passed = s.expanderCheck(t, 0x03, 0x00);
        if (passed) {
            const float v = s.board(k == 0 ? 0x0BFF : 0x5BFF);
            passed = 4.8f <= v && v <= 5.4f;
            const std::string name = s.n("Relay Output Voltage (V)", "V_IN_COOLER2 (V)");
            t.ReportRange(name, name, v, 4.8f, 5.4f, passed);
        }
        // Done for cooler 1 whether or not the checks passed.
        if (k == 0) s.SelectBusSegment(0);
        return passed ? 1 : 0;
    });
    s.AddTest("Peltier:2 Stage:Too-Cold Fault", [&s, k](Test& t) {
        s.force(t, -30);
        // Cooler 2 is read with a delay of 200 where cooler 1 uses the usual 10.
        float v = s.board(k == 0 ? 0x10FE : 0x6BFF, k == 0 ? 10 : 200);
        bool passed = v <= 0.3f;
        t.ReportHigh(s.n("COOLER1 TE Output Voltage (V)", "COOLER2 TE Output Voltage (V)"),
                     s.n("TE_COOL_COOLER1_RO (V)", "TE_COOL_COOLER2_RO (V)"), v, 0.3f, passed);
        // This write comes before the fixture reading and does not depend on the first check, so
        // the expander is in the same state for the tests that follow either way.
        if (k == 1) s.WriteExpander(6, 0x23, 0xFF, 0xFE);
        if (passed) {
            v = s.fixture(s.peltierFixture());
            passed = v <= 0.3f;
            t.ReportHigh(s.n("COOLER1 TE Peltier Voltage (V)", "COOLER2 TE Peltier Voltage (V)"),
                         s.n("V_COOLER1_RO (V)", "V_COOLER2_RO (V)"), v, 0.3f, passed);
        }
        // Too cold shows as bit 2 set with bit 3 clear; the two low bits must be clear as well.
        if (passed) passed = s.expanderCheck(t, 0x0F, 0x04);
        return passed ? 1 : 0;
    });
    s.AddTest("Peltier:2 Stage:Nominal Temperature", [&s, k](Test& t) {
        s.force(t, 25);
        // Kept in the sequence even when out of range, since the drops test subtracts it from the
        // relay voltage.
        s.vpelt2Board = s.board(k == 0 ? 0x1AFF : 0x6BFF);
        bool passed = 4.65f <= s.vpelt2Board && s.vpelt2Board <= 5.45f;
        const std::string te = s.n("vpelt_te_Cooler1_2Stage (V)", "vpelt_te_Cooler2_2Stage (V)");
        t.ReportRange(te, te, s.vpelt2Board, 4.65f, 5.45f, passed);
        if (passed) {
            s.vpelt2Fixture = s.fixture(s.peltierFixture());
            passed = 4.65f <= s.vpelt2Fixture && s.vpelt2Fixture <= 5.45f;
            const std::string fx =
                s.n("vpelt_fixture_Cooler1_2Stage (V)", "vpelt_fixture_Cooler2_2Stage (V)");
            t.ReportRange(fx, fx, s.vpelt2Fixture, 4.65f, 5.45f, passed);
        }
        return passed ? 1 : 0;
    });
    s.AddTest("Peltier:2 Stage:TE Voltages/Drops", [&s, k](Test& t) {
        // Compares points along the supply path: relay output against the fixture's supply, relay
        // output against the Peltier voltage on the board, then board against fixture. The Peltier
        // voltages are those of the test before, so the heat sink must still be forced to 25. With
        // 5.10 V at the relay, 5.00 V on the board and 4.90 V at the fixture, VDROP2 and VDROP3
        // are both 0.10 V.
        s.relayOut = s.board(k == 0 ? 0x0AFF : 0x5AFF);
        s.fixture5V = s.fixture(95);
        float d = s.relayOut - s.fixture5V;
        bool passed = -0.15f < d && d < 0.19f;
        t.ReportRange("VDROP1 (V)", "VDROP1 (V)", d, -0.15f, 0.19f, passed);
        if (passed) {
            d = s.relayOut - s.vpelt2Board;
            passed = -0.17f < d && d < 0.3f;
            t.ReportRange("VDROP2 (V)", "VDROP2 (V)", d, -0.17f, 0.3f, passed);
        }
        if (passed) {
            d = s.vpelt2Board - s.vpelt2Fixture;
            const float lo = k == 0 ? -0.2f : -0.3f, hi = k == 0 ? 0.25f : 0.3f;
            passed = lo < d && d < hi;
            t.ReportRange("VDROP3 (V)", "VDROP3 (V)", d, lo, hi, passed);
        }
        return passed ? 1 : 0;
    });
    s.AddTest("Peltier:2 Stage:Fault Detection:Too Cold", [&s, k](Test& t) {
        if (k == 1) {
            s.WriteFPGA(3, 0);
            t.ReportSetInt(s.outName(), s.outName(), 0);
        }
        s.force(t, k == 0 ? -10.25 : -5);
        uint8_t out = 0;
        s.ReadFPGA(s.outReg(), &out);
        // The register has to read back what was last written to it: 3 on cooler 1, still set
        // since the first Peltier test, and the 0 just written on cooler 2.
        const uint8_t expected = k == 0 ? 3 : 0;
        bool passed = out == expected;
        t.ReportExpected(s.outName(), s.outName(), out, expected, passed);
        // An abort during the 300 ms ends as a failure without reading the expander. Cooler 1
        // leaves the two low bits out of the comparison, cooler 2 wants them clear.
        if (passed) passed = s.Wait(300) && s.expanderCheck(t, k == 0 ? 0x0C : 0x0F, 0x04);
        if (passed) {
            if (k == 0) {
                passed = s.inputCheck(t, 1);
            } else {
                const float v = s.board(0x6BFF);
                passed = v < 0.3f;
                t.ReportHigh("TE_COOL_COOLER2_RO (V)", "TE_COOL_COOLER2_RO (V)", v, 0.3f, passed);
            }
        }
        return passed ? 1 : 0;
    });
    s.AddTest("Peltier:2 Stage:Fault Detection:From Too Cold to OK", [&s, k](Test& t) {
        const double start = k == 0 ? -11 : -5, end = k == 0 ? 18 : 25;
        double T = start;
        if (!s.heatSinkSearch(
                start, 0.2, 100, [end](double x) { return x < end; },
                [](uint8_t b) { return (b & 0x0C) == 0x0C; }, &T))
            return 0;
        s.coldToOk = static_cast<float>(T);
        // The end is excluded because T equals it when the search found nothing. From -11 to 18 in
        // steps of 0.2 that is after 145 steps, at least 14.5 s of waiting.
        bool passed = start < T && T < end;
        const std::string name = s.n("C1_2S_T_HS_COLD_To_OK (C)", "C2_2S_T_HS_COLD_To_OK (C)");
        t.ReportRange(name, name, s.coldToOk, static_cast<float>(start), static_cast<float>(end),
                      passed);
        if (k == 0) {
            if (passed) passed = s.inputCheck(t, 0);
        } else if (-11 < T && T < 19) {
            passed = s.inputCheck(t, 0);
        }
        return passed ? 1 : 0;
    });
    s.AddTest("Peltier:2 Stage:Fault Detection:From OK to Too Cold", [&s, k](Test& t) {
        // Begins at the temperature that just cleared the fault, so the walk down measures the gap
        // between the two switching points.
        const double start = s.coldToOk;
        double T = start;
        if (!s.heatSinkSearch(
                start, -0.2, k == 0 ? 100 : 25,
                [start](double x) { return x > start - kSearchSpan; },
                [](uint8_t b) { return (b & 0x0C) != 0x0C; }, &T))
            return 0;
        s.okToCold = static_cast<float>(T);
        const std::string name = s.n("C1_2S_T_HS_OK_To_COLD (C)", "C2_2S_T_HS_OK_To_COLD (C)");
        t.ReportReadFloat(name, name, s.okToCold);
        // With the fault clearing at 5.0 and returning at -1.0 the hysteresis is 6.0 degrees. A
        // search that runs out has gone 20 degrees down, which neither cooler's upper limit
        // admits.
        const float h = s.coldToOk - s.okToCold;
        const float hi = k == 0 ? 20.0f : 13.0f;
        bool passed = 4.5f < h && h < hi;
        t.ReportRange("Hysteresis (C)", "Hysteresis (C)", h, 4.5f, hi, passed);
        if (passed) passed = s.inputCheck(t, 1);
        return passed ? 1 : 0;
    });
    s.AddTest("Peltier:2 Stage:Fault Detection:From OK to Too Hot", [&s, k](Test& t) {
        // Turns the output port off and moves to 30 degrees, between the cold and hot thresholds.
        // Both flags must be up before the climb, or the search would stop on a leftover cold
        // fault and take it for the hot one.
        s.WriteFPGA(s.outReg(), 0);
        t.ReportSetInt(s.outName(), s.outName(), 0);
        s.force(t, 30);
        if (k == 0 && !s.Wait(100)) return 0;
        bool passed = s.expanderCheck(t, 0x0C, 0x0C);
        if (passed) {
            double T = 37;
            if (!s.heatSinkSearch(
                    37, 0.2, 25, [](double x) { return x < 66; },
                    [](uint8_t b) { return (b & 0x0C) != 0x0C; }, &T))
                return 0;
            s.okToHot = static_cast<float>(T);
            const float lo = k == 0 ? 39.0f : 42.0f;
            // The accepted range lies inside the searched one of 37 to 66. A flag that drops at
            // the first step and a search that runs out both fail without a separate check.
            passed = lo < T && T < 61;
            const std::string name = s.n("C1_2S_T_HS_OK_To_HOT (C)", "C2_2S_T_HS_OK_To_HOT (C)");
            t.ReportRange(name, name, s.okToHot, lo, 61, passed);
            // Read for the report; it has no part in the result.
            if (k == 1) {
                uint8_t in = 0;
                s.ReadFPGA(7, &in);
                t.ReportReadInt("FPGA INPUT Port 1", "FPGA INPUT Port 1", in);
            }
        }
        return passed ? 1 : 0;
    });
    s.AddTest("Peltier:2 Stage:Fault Detection:From Too Hot to OK", [&s](Test& t) {
        // Starts from the hot threshold of the test before. If that is still 0, the search ends
        // before its first step, the hysteresis comes out as 0 and the test fails.
        double T = s.okToHot;
        if (!s.heatSinkSearch(
                s.okToHot, -0.2, 25, [](double x) { return x > 29; },
                [](uint8_t b) { return (b & 0x0C) == 0x0C; }, &T))
            return 0;
        s.hotToOk = static_cast<float>(T);
        t.ReportReadFloat("Force DAC HeatSink Temperature (C)",
                          "Force DAC HeatSink Temperature (C)", s.hotToOk);
        const float h = s.okToHot - s.hotToOk;
        bool passed = 3 < h && h < 12;
        t.ReportRange("Hysteresis (C)", "Hysteresis (C)", h, 3, 12, passed);
        if (passed) passed = s.inputCheck(t, 0);
        return passed ? 1 : 0;
    });
    s.AddTest("Peltier:2 Stage:Fault Detection:Over-Current Shutdown", [&s](Test& t) {
        const std::string name = s.n("V_COOLER1 (V)", "V_COOLER2 (V)");
        s.force(t, 25);
        // The shutdown proves something only from a healthy state, so the temperature flags must
        // be up and the Peltier voltage present before the short is applied.
        bool passed = s.expanderCheck(t, 0x0C, 0x0C);
        if (passed) {
            const float v = s.fixture(s.peltierFixture());
            passed = v > 4.8f;
            t.ReportLow(name, name, v, 4.8f, passed);
        }
        if (passed) {
            s.WriteFPGA(18, 240);
            t.ReportSetInt("FPGA_REG SHORT TIMEOUT", "FPGA_REG SHORT TIMEOUT", 240);
            // 35 is the 3 of the first Peltier test with bit 5 added. Within 250 ms the board must
            // have raised the fault input and taken the Peltier voltage below 0.3 V.
            s.WriteFPGA(s.outReg(), 35);
            t.ReportSetInt(s.outName(), s.outName(), 35);
            passed = s.Wait(250) && s.inputCheck(t, 1);
        }
        if (passed) {
            const float v = s.fixture(s.peltierFixture());
            passed = v < 0.3f;
            t.ReportHigh(name, name, v, 0.3f, passed);
        }
        // Reached on every path through this test, also after a failed check or an abort in the
        // wait, so the over-current setting does not stay on the output port.
        s.WriteFPGA(s.outReg(), 0);
        s.WriteExpander(6, s.expanderDevice(), 0xFF, 0xFF);
        return passed ? 1 : 0;
    });
}

// The four-stage drive. It is added for cooler 1 alone, which is why registers, expander address
// and channel codes are written out here instead of going through the wiring helpers. Port 0 gets
// 5 where the two-stage tests write 3, and the relay then has to deliver about 24 V instead of
// about 5 V.
void addFourStagePeltier(CoolerSequence& s) {
    s.AddTest("Peltier:4 Stage:TE/ID/LOAD/Relay", [&s](Test& t) {
        s.WriteFPGA(2, 5);
        if (!s.Wait(3)) return 0;
        bool passed = s.expanderCheck(t, 0x03, 0x02);
        if (passed) {
            const float v = s.board(0x0BFF);
            passed = 22.5f < v && v < 24.5f;
            t.ReportRange("V_IN_COOLER1 (V)", "V_IN_COOLER1 (V)", v, 22.5f, 24.5f, passed);
        }
        return passed ? 1 : 0;
    });
    s.AddTest("Peltier:4 Stage:Power-Up At Nominal Temperature", [&s](Test& t) {
        const CQVTEBoardTestCtrlr* c = s.Controller();
        const float r5 = s.VariableFloat(c ? c->R5Variable() : 0, 2.2f);
        const float r6 = s.VariableFloat(c ? c->R6Variable() : 0, 2.2f);
        t.ReportReadFloat("R5 (Ohm)", "R5 (Ohm)", r5);
        t.ReportReadFloat("R6 (Ohm)", "R6 (Ohm)", r6);
        // A voltage divider on 24 V: the 2.4 ohm load in series with R5, R6 and 0.025 ohm. With
        // 2.2 ohm for each resistor that is 2.4 / 6.825 * 24, about 8.44 V, so readings between
        // about 7.64 V and 9.34 V pass. Other fitted resistors move the window with them.
        const float expected = static_cast<float>(2.4 / (r5 + 2.4 + r6 + 0.025) * 24.0);
        const float lo = expected - 0.8f, hi = expected + 0.9f;
        s.force(t, 25);
        s.WriteExpander(6, 0x22, 0xFF, 0x1A);
        // The report shows the two expander bytes just written, joined into one number.
        t.ReportSetInt("COOLER1 IO Exp", "COOLER1 IO Exp", 0xFF1A);
        if (!s.Wait(100)) return 0;
        s.vpelt4Board = s.board(0x1AFF);
        bool passed = lo < s.vpelt4Board && s.vpelt4Board < hi;
        t.ReportRange("vpelt_te_Cooler1_4Stage (V)", "vpelt_te_Cooler1_4Stage (V)", s.vpelt4Board,
                      lo, hi, passed);
        if (passed) {
            // Recorded here without a limit; the next test judges it as the drop between board and
            // fixture.
            s.vpelt4Fixture = s.fixture(0);
            t.ReportSetFloat("vpelt_fixture_Cooler1_4Stage (V)",
                             "vpelt_fixture_Cooler1_4Stage (V)", s.vpelt4Fixture);
        }
        return passed ? 1 : 0;
    });
    s.AddTest("Peltier:4 Stage:Check TE Voltages/Drops", [&s](Test& t) {
        s.relayOn = s.board(0x0AFF);
        t.ReportReadFloat("vrelay_out_on (V)", "vrelay_out_on (V)", s.relayOn);
        s.fixture5VOn = s.fixture(95);
        t.ReportReadFloat("VP5_cool_on (V)", "VP5_cool_on (V)", s.fixture5VOn);
        // The supply voltage read above is for the report alone. The drops use the relay voltage
        // read now and the Peltier voltages of the power-up test, so that test must have run
        // first.
        float d = s.relayOn - s.vpelt4Board;
        bool passed = -0.1f < d && d < 0.37f;
        t.ReportRange("Vdrop2_Cooler1_4Stage (V)", "Vdrop2_Cooler1_4Stage (V)", d, -0.1f, 0.37f,
                      passed);
        if (passed) {
            d = s.vpelt4Board - s.vpelt4Fixture;
            passed = -0.35f < d && d < 0.35f;
            t.ReportRange("Vdrop3_Cooler1_4Stage (V)", "Vdrop3_Cooler1_4Stage (V)", d, -0.35f,
                          0.35f, passed);
        }
        return passed ? 1 : 0;
    });
    s.AddTest("Peltier:4 Stage:Fault Detection:From OK to Too Hot", [&s](Test& t) {
        s.WriteFPGA(2, 4);
        t.ReportSetInt("FPGA OUTPUT Port 0", "FPGA OUTPUT Port 0", 4);
        // Four-stage operation also watches bit 1: all three bits of 0x0E must be set before the
        // climb, and the loss of any of them ends the search.
        bool passed = s.expanderCheck(t, 0x0E, 0x0E);
        if (passed) {
            double T = 47;
            if (!s.heatSinkSearch(
                    47, 0.2, 100, [](double x) { return x < 78; },
                    [](uint8_t b) { return (b & 0x0E) != 0x0E; }, &T))
                return 0;
            passed = 47 < T && T < 78;
            t.ReportRange("T_HS_OK_To_HOT_C1_4S (C)", "T_HS_OK_To_HOT_C1_4S (C)",
                          static_cast<float>(T), 47, 78, passed);
            // Stored even if out of range, because the way back down starts from it.
            s.okToHot4 = static_cast<float>(T);
        }
        // Finding the threshold is not enough: the fault must also reach the FPGA input and cut
        // the Peltier voltage.
        if (passed) passed = s.inputCheck(t, 1);
        if (passed) {
            const float v = s.board(0x1AFF);
            passed = v < 0.3f;
            t.ReportHigh("TE_COOL_COOLER1 (V)", "TE_COOL_COOLER1 (V)", v, 0.3f, passed);
        }
        return passed ? 1 : 0;
    });
    s.AddTest("Peltier:4 Stage:Fault Detection:From Too Hot to OK", [&s](Test& t) {
        // Port 0 goes back to 5 after the 4 of the hot test, with a short wait before the search
        // reads the expander.
        s.WriteFPGA(2, 5);
        t.ReportSetInt("FPGA OUTPUT Port 0", "FPGA OUTPUT Port 0", 5);
        if (!s.Wait(10)) return 0;
        double T = s.okToHot4;
        if (!s.heatSinkSearch(
                s.okToHot4, -0.2, 25, [](double x) { return x > 39; },
                [](uint8_t b) { return (b & 0x0C) == 0x0C; }, &T))
            return 0;
        // Goes 6 degrees below the threshold just found before the fault input is read, well away
        // from the switching point: a threshold of 52 leaves the heat sink at 46. The hysteresis
        // is still worked out from the threshold, not from this lower value.
        s.SetHeatSinkForce(0, T - 6);
        if (!s.Wait(100)) return 0;
        s.hotToOk4 = static_cast<float>(T);
        t.ReportSetFloat("Force DAC HeatSink Temperature (C)",
                         "Force DAC HeatSink Temperature (C)", s.hotToOk4);
        const float h = s.okToHot4 - s.hotToOk4;
        bool passed = 5 < h && h < 15;
        t.ReportRange("Hysteresis (C)", "Hysteresis (C)", h, 5, 15, passed);
        if (passed) passed = s.Wait(10) && s.inputCheck(t, 0);
        return passed ? 1 : 0;
    });
    s.AddTest("Peltier:4 Stage:Fault Detection:Over-Current Shutdown", [&s](Test& t) {
        s.force(t, 25);
        bool passed = s.expanderCheck(t, 0x0C, 0x0C);
        if (passed) {
            const float v = s.fixture(0);
            passed = v > 4.8f;
            t.ReportLow("V_COOLER1 (V)", "V_COOLER1 (V)", v, 4.8f, passed);
        }
        // The fault input must be 0 before the short is applied, so that the 1 expected at the end
        // can be put down to the short.
        if (passed) passed = s.inputCheck(t, 0);
        if (passed) {
            s.WriteFPGA(18, 240);
            t.ReportSetInt("FPGA SHORT TIME OUT", "FPGA SHORT TIME OUT", 240);
            s.WriteFPGA(2, 35);
            t.ReportSetInt("FPGA OUTPUT Port 0", "FPGA OUTPUT Port 0", 35);
            passed = s.Wait(250);
            if (passed) {
                const float v = s.fixture(0);
                passed = v < 0.3f;
                t.ReportHigh("V_COOLER1 (V)", "V_COOLER1 (V)", v, 0.3f, passed);
            }
        }
        if (passed) passed = s.inputCheck(t, 1);
        // Runs after a failure too, which takes the short off the port and puts the expander back
        // to 0xFFFF.
        s.WriteFPGA(2, 0);
        s.WriteExpander(6, 0x22, 0xFF, 0xFF);
        return passed ? 1 : 0;
    });
}

// An upward imager search that ends when the signal drops below 22.5 V
// (the fault cleared, the heater on).
int32_t coldToOkSearch(CoolerSequence& s, Test& t, double start, double end, float lo, float hi,
                       const std::string& name, const std::function<float()>& signal,
                       float* store) {
    s.WriteFPGA(4, s.modeOn());
    double T = start;
    if (!s.imagerSearch(
            start, 0.25, 10, [end](double x) { return x < end; }, signal,
            [](float v) { return v < 22.5f; }, &T))
        return 0;
    *store = static_cast<float>(T);
    // The callers pass a range that lies inside the search, for example -45 to -32 within -52 to
    // -27. A signal already low at the start and a search that runs out therefore both fall
    // outside it.
    const bool passed = lo < T && T < hi;
    t.ReportRange(name, name, *store, lo, hi, passed);
    s.WriteFPGA(4, s.modeOff());
    return passed ? 1 : 0;
}

// A downward imager search from a threshold until the signal rises above
// 22.5 V, bounded 20 degrees below its start; the hysteresis in (lo, hi).
int32_t okToColdSearch(CoolerSequence& s, Test& t, float threshold, double step, int32_t waitMs,
                       float lo, float hi, const std::function<float()>& signal) {
    s.WriteFPGA(4, s.modeOn());
    double T = threshold;
    // A hit is told from running out by `found` and not by T, so the exact value at which the
    // repeated subtraction ends does not matter.
    const double bound = threshold - kSearchSpan;
    bool found = false;
    while (T > bound) {
        s.SetImagerForce(s.k, T);
        if (!s.Wait(waitMs)) return 0;
        if (signal() > 22.5f) {
            found = true;
            break;
        }
        T -= step;
    }
    t.ReportReadFloat("Force DAC Imager Temperature (C)", "Force DAC Imager Temperature (C)",
                      static_cast<float>(T));
    // How fine the step is sets what can be resolved. The four-stage call uses 0.04 with a lower
    // limit of 0.05, so a signal that flips after one step fails and one that flips after two
    // (0.08) passes.
    const float h = threshold - static_cast<float>(T);
    const bool passed = found && lo < h && h < hi;
    t.ReportRange("Hysteresis (C)", "Hysteresis (C)", h, lo, hi, passed);
    s.WriteFPGA(4, s.modeOff());
    return passed ? 1 : 0;
}

// First the heater is driven off and on through its set point, then the fault thresholds are
// searched for two stages, four stages (cooler 1) and LN, and last the loop delays are judged. On
// the heater channel a voltage above 22.5 V means the heater is off and one below 1.5 V that it is
// fully on.
void addImagerTests(CoolerSequence& s) {
    const int32_t k = s.k;
    s.AddTest("Imager:Temperature Fault:Heater Off Voltage", [&s, k](Test& t) {
        if (k == 0) {
            s.WriteFPGA(4, 0x0A);
            t.ReportSetInt("FPGA OUTPUT Port 2", "FPGA OUTPUT Port 2", 0x0A);
        } else {
            s.WriteFPGA(4, 0x0D);
            s.WriteExpander(6, 0x23, 0xFF, 0xF9);
            t.ReportSetInt("FPGA OUTPUT Port 2", "FPGA OUTPUT Port 2", 0xFFF9);
        }
        // An imager at 27.5 against a set point of 0 is too warm, so the loop has to let the
        // heater go off. The next test forces -3.5 against the same set point to get the opposite.
        s.imagerForce(t, 27.5);
        s.SetHeaterSetPoint(k, s.heaterCode(), 0.0);
        t.ReportSetFloat("Imager Temperature (C)", "Imager Temperature (C)", 0.0f);
        float v = 0;
        int32_t elapsed = 0;
        const bool met = s.timedWait([](float x) { return x > 22.5f; }, &v, &elapsed);
        // An abort also makes timedWait return false, and must leave before a timeout is reported
        // that did not happen.
        if (s.Aborted()) return 0;
        t.ReportLow(s.heaterName(), s.heaterName(), v, 22.5f, met);
        t.ReportHigh("Duration (Sec)", "Duration (Sec)", static_cast<float>(elapsed), 120, met);
        // This pause comes after the measurement and is not part of the reported duration.
        s.Wait(10000);
        return met ? 1 : 0;
    });
    s.AddTest("Imager:Temperature Fault:Heater Resistor Full On", [&s, k](Test& t) {
        s.WriteFPGA(4, s.modeOn());
        t.ReportSetInt("FPGA OUTPUT Port 2", "FPGA OUTPUT Port 2", s.modeOn());
        s.imagerForce(t, -3.5);
        s.SetHeaterSetPoint(k, s.heaterCode(), 0.0);
        t.ReportSetFloat("Imager Temperature (C)", "Imager Temperature (C)", 0.0f);
        float v = 0;
        int32_t elapsed = 0;
        const bool met = s.timedWait([](float x) { return x < 1.5f; }, &v, &elapsed);
        if (s.Aborted()) return 0;
        // Kept for the last test of the sequence, which checks it against a narrower window than
        // the 120 s used here.
        s.heaterOnDelay = static_cast<float>(elapsed);
        const std::string delay = s.n("c1_heater_on_delay (Sec)", "c2_heater_on_delay (Sec)");
        t.ReportHigh(delay, delay, s.heaterOnDelay, 120, met);
        t.ReportHigh(s.heaterName(), s.heaterName(), v, 1.5f, met);
        if (k == 0 && !s.Wait(2000)) return 0;
        s.WriteFPGA(4, 2);
        // A set point of 100 is above every temperature the threshold tests force, so the loop
        // asks for heat all through them. A signal above 22.5 V there means that a fault has shut
        // the heater off, not that the imager is warm enough.
        s.SetHeaterSetPoint(k, s.heaterCode(), 100);
        return met ? 1 : 0;
    });
    s.AddTest("Imager:2 Stage:Thresholds:Cold Fault", [&s](Test& t) {
        s.imagerForce(t, -52);
        const float v = s.heater();
        const bool passed = v > 22.5f;
        t.ReportLow(s.heaterName(), s.heaterName(), v, 22.5f, passed);
        return passed ? 1 : 0;
    });
    s.AddTest("Imager:2 Stage:Thresholds:Cold Fault to OK", [&s](Test& t) {
        // Starts at the -52 where the test before expects the cold fault, and warms up until it
        // clears.
        return coldToOkSearch(
            s, t, -52, -27, -45, -32,
            s.n("Cool1_2Stage_T_IM_Cold_To_OK (C)", "Cool2_2Stage_T_IM_Cold_To_OK (C)"),
            [&s] { return s.imagerSignal(); }, &s.imColdToOk2);
    });
    s.AddTest("Imager:2 Stage:Thresholds:OK to Cold Fault", [&s, k](Test& t) {
        // Cooler 1 reads its signal from the fixture, waits longer at each step (100 ms against
        // 25) and accepts a slightly smaller hysteresis.
        return okToColdSearch(s, t, s.imColdToOk2, 0.2, k == 0 ? 100 : 25, k == 0 ? 0.8f : 1.0f,
                              5.0f, [&s] { return s.imagerSignal(); });
    });
    s.AddTest("Imager:2 Stage:Thresholds:OK to Hot Fault", [&s](Test& t) {
        s.WriteFPGA(4, s.modeOn());
        double T = 45;
        if (!s.imagerSearch(
                45, 0.2, 25, [](double x) { return x < 61; }, [&s] { return s.imagerSignal(); },
                [](float v) { return v > 22.5f; }, &T))
            return 0;
        s.imOkToHot2 = static_cast<float>(T);
        // The search covers 45 to 61, wider than the accepted range on both sides, so an immediate
        // hit and a search without one both fail.
        const bool passed = 48 < T && T < 58;
        const std::string name =
            s.n("Cool1_2Stage_T_IM_OK_To_TooHot (C)", "Cool2_2Stage_T_IM_OK_To_TooHot (C)");
        t.ReportRange(name, name, s.imOkToHot2, 48, 58, passed);
        s.WriteFPGA(4, s.modeOff());
        return passed ? 1 : 0;
    });
    s.AddTest("Imager:2 Stage:Thresholds:Hot Fault to OK", [&s](Test& t) {
        s.WriteFPGA(4, s.modeOn());
        const double start = s.imOkToHot2;
        double T = start;
        bool found = false;
        // Cools down from the hot threshold until the heater comes back on, for at most 20
        // degrees. As in the cold searches, `found` decides whether T is a real threshold.
        while (T > start - kSearchSpan) {
            s.SetImagerForce(s.k, T);
            if (!s.Wait(25)) return 0;
            if (s.imagerSignal() < 22.5f) {
                found = true;
                break;
            }
            T -= 0.2;
        }
        t.ReportReadFloat("Force DAC Imager Temperature (C)", "Force DAC Imager Temperature (C)",
                          static_cast<float>(T));
        const float h = s.imOkToHot2 - static_cast<float>(T);
        const bool passed = found && 2.0f < h && h < 9.5f;
        t.ReportRange("Hysteresis (C)", "Hysteresis (C)", h, 2.0f, 9.5f, passed);
        s.WriteFPGA(4, s.modeOff());
        return passed ? 1 : 0;
    });
    if (k == 0) {
        s.AddTest("Imager:4 Stage:Thresholds:Cold Fault", [&s](Test& t) {
            // Switches port 0 to the four-stage setting, where the cold fault lies much lower:
            // these tests start at -89 where the two-stage ones start at -52.
            s.WriteFPGA(2, 4);
            t.ReportSetInt("FPGA OUTPUT Port 0", "FPGA OUTPUT Port 0", 4);
            s.imagerForce(t, -89);
            const float v = s.heater();
            const bool passed = v > 22.5f;
            t.ReportLow(s.heaterName(), s.heaterName(), v, 22.5f, passed);
            return passed ? 1 : 0;
        });
        s.AddTest("Imager:4 Stage:Thresholds:Cold Fault to OK", [&s](Test& t) {
            return coldToOkSearch(s, t, -89, -70, -85, -74, "Cool1_4Stage_T_IM_Cold_To_OK (C)",
                                  [&s] { return s.imagerSignal(); }, &s.imColdToOk4);
        });
        s.AddTest("Imager:4 Stage:Thresholds:OK to Cold Fault", [&s](Test& t) {
            return okToColdSearch(s, t, s.imColdToOk4, 0.04, 25, 0.05f, 5.0f,
                                  [&s] { return s.imagerSignal(); });
        });
    }
    s.AddTest("LN:Thresholds:Cold Fault", [&s, k](Test& t) {
        const CQVTEBoardTestCtrlr* c = s.Controller();
        // A revision of 3 or more selects the colder set of limits. The cold-to-OK test repeats
        // the same condition, and the two must agree, because its search starts close to the
        // temperature forced here.
        const bool setB = s.VariableInt(c ? c->RevisionVariable() : 0, 3) >= 3;
        s.WriteFPGA(s.outReg(), 8);
        t.ReportSetInt(s.outName(), s.outName(), 8);
        s.imagerForce(t, setB ? -177 : -166);
        if (!s.Wait(3)) return 0;
        const float v = s.heater();
        bool passed = v > 22.5f;
        t.ReportLow(s.heaterName(), s.heaterName(), v, 22.5f, passed);
        // The cooler is named explicitly, though on this path it is the sequence's own expander.
        if (passed && k == 1) passed = s.expanderCheck(t, 0x03, 0x01, 1);
        return passed ? 1 : 0;
    });
    s.AddTest("LN:Thresholds:Cold Fault to OK", [&s](Test& t) {
        const CQVTEBoardTestCtrlr* c = s.Controller();
        const bool setB = s.VariableInt(c ? c->RevisionVariable() : 0, 3) >= 3;
        const std::string name = s.n("Cool1_LN_T_IM_Cold_To_OK (C)", "Cool2_LN_T_IM_Cold_To_OK (C)");
        // The two sets differ by about ten degrees. Both coolers use the heater channel as the
        // signal here, unlike the two-stage searches, where cooler 1 reads the fixture.
        if (setB)
            return coldToOkSearch(s, t, -176, -150, -168, -156.5f, name,
                                  [&s] { return s.heater(); }, &s.lnColdToOk);
        return coldToOkSearch(s, t, -166, -140, -158, -147, name, [&s] { return s.heater(); },
                              &s.lnColdToOk);
    });
    s.AddTest("LN:Thresholds:OK to Cold Fault", [&s](Test& t) {
        // Starts from whichever threshold the test before stored, so it needs no revision check of
        // its own.
        return okToColdSearch(s, t, s.lnColdToOk, 0.2, 25, 1.0f, 6.0f,
                              [&s] { return s.heater(); });
    });
    s.AddTest("Imager:Temperature Loop Delay:Resistor Full On to Off", [&s, k](Test& t) {
        s.WriteFPGA(4, k == 0 ? 0x0B : 0x0D);
        s.imagerForce(t, 0.0);
        // The imager is forced to 0 and the set point dropped to -45, so the loop no longer wants
        // heat. The time until the heater voltage climbs above 22.5 V is the loop's delay.
        s.SetHeaterSetPoint(k, s.heaterCode(), -45);
        t.ReportSetFloat("Imager Temperature (C)", "Imager Temperature (C)", -45.0f);
        float v = 0;
        int32_t elapsed = 0;
        const bool met = s.timedWait([](float x) { return x > 22.5f; }, &v, &elapsed);
        if (s.Aborted()) return 0;
        t.ReportLow(s.heaterName(), s.heaterName(), v, 22.5f, met);
        // Decided by the time alone.
        const bool passed = 16.5f <= elapsed && elapsed <= 39;
        // The time is in whole seconds, so 17 to 39 pass. A wait that runs into the 120 s limit
        // fails through the same range.
        t.ReportRange("Duration (Sec)", "Duration (Sec)", static_cast<float>(elapsed), 16.5f, 39,
                      passed);
        s.WriteFPGA(4, k == 0 ? 1 : 4);
        return passed ? 1 : 0;
    });
    s.AddTest("Imager:Temperature Loop Delay:Resistor Full Off to On", [&s, k](Test& t) {
        const std::string name = s.n("c1_heater_on_delay (Sec)", "c2_heater_on_delay (Sec)");
        // Nothing is timed here: the delay comes from the "Heater Resistor Full On" test, which
        // must have run before. In whole seconds the window admits 4 to 13.
        const bool inWindow = 3.5f < s.heaterOnDelay && s.heaterOnDelay < 14;
        t.ReportRange(name, name, s.heaterOnDelay, 3.5f, 14, inWindow);
        if (k == 0) return inWindow ? 1 : 0;
        s.WriteFPGA(3, 4);
        t.ReportSetInt("FPGA OUTPUT Port 1", "FPGA OUTPUT Port 1", 4);
        if (!s.Wait(10)) return 0;
        return s.expanderCheck(t, 0x03, 0x02, 1) ? 1 : 0;
    });
}

}  // namespace

// Builds the tests in the order they depend on each other, with the four-stage part for cooler 1
// alone. The controller argument is not used; tests that need the controller ask the sequence for
// it when they run and allow for there being none.
std::unique_ptr<CQVTEBoardTestSequence> QVBuildTECoolerSequence(int32_t cooler,
                                                                CQVTEBoardTestCtrlr*) {
    auto s = std::make_unique<CoolerSequence>(cooler, cooler == 0 ? "Cooler 1 Test"
                                                                  : "Cooler 2 Test");
    addBasic(*s);
    addTwoStagePeltier(*s);
    if (cooler == 0) addFourStagePeltier(*s);
    addImagerTests(*s);
    return s;
}
