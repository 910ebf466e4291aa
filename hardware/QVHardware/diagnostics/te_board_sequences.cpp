// The power-up, front-panel LED, shutter and LM75 sequences of the TE
// cooler and shutter control board.

#include <functional>
#include <memory>
#include <vector>

#include "hardware/QVHardware/diagnostics/te_board_ctrlr.h"
#include "hardware/QVHardware/diagnostics/te_board_sequence.h"
#include "platform/os/clock.h"

namespace {

using Row = CQVTEChannelRow;

// Fills a table row with no heat-sink force: forced stays false, and status and reading keep their
// zero defaults, which mean not run.
Row row(int32_t source, int32_t code, float low, float high, const char* name) {
    Row r;
    r.source = source;
    r.code = code;
    r.low = low;
    r.high = high;
    r.name = name;
    return r;
}

// Source is fixed at 1, so a forced row is always measured on a fixture channel. The forced flag
// is kept apart from the force value, because 0 is itself a legal force in degrees.
Row forcedRow(float force, int32_t code, float low, float high, const char* name) {
    Row r = row(1, code, low, high, name);
    r.force = force;
    r.forced = true;
    return r;
}

// A sequence whose hooks are functions of it.
class HookedSequence final : public CQVTEBoardTestSequence {
public:
    using Hook = std::function<void(CQVTEBoardTestSequence&)>;
    // Either hook may be an empty function; the overrides test it before the call, since calling
    // an empty std::function throws.
    HookedSequence(std::string name, Hook before, Hook after)
        : CQVTEBoardTestSequence(std::move(name)),
          m_Before(std::move(before)),
          m_After(std::move(after)) {}
    void BeforeTests() override {
        if (m_Before) m_Before(*this);
    }
    void AfterTests() override {
        if (m_After) m_After(*this);
    }

private:
    Hook m_Before, m_After;
};

// Only a true "Skip Shutter Supply Tests" skips them; a value that is no
// boolean (or none) measures the shutter supply.
bool skipShutterSupply(CQVTEBoardTestSequence& s) {
    // Without a controller the token falls back to 0 and the default is false, so the supply is
    // then measured unless token 0 yields a true boolean.
    const CQVTEBoardTestCtrlr* c = s.Controller();
    return s.VariableBool(c ? c->SkipShutterSupplyVariable() : 0, false);
}

}  // namespace

// The power-up voltages: 18 rows, row 11 (the 52 V supply) left out when
// the shutter supply tests are skipped.
std::vector<CQVTEChannelRow> QVTEPowerUpVoltageTable(bool skipShutterSupply) {
    // Board rows carry a code whose top four bits pick the conversion: 0xDBFF >> 12 is 13 and
    // 0xABFF >> 12 is 10. Fixture rows are converted by the whole code.
    std::vector<Row> rows = {
        row(1, 95, 4.9f, 5.5f, "TestFixture Plus 5 Digital (V)"),
        row(1, 175, 0.78f, 1.14f, "TestFixture 15 Volt Monitor (V)"),
        row(1, 191, 23.2f, 25.2f, "TestFixture Plus 25 (V)"),
        row(1, 15, 4.85f, 5.15f, "TestFixture PLUS 5 ANALOG (V)"),
        row(1, 143, 3.15f, 3.45f, "TestFixture PLUS 3.3 Digital (V)"),
        row(1, 159, 2.4f, 2.6f, "TestFixture 2.5 Volt Ref. (V)"),
        row(0, 0xDBFF, 0.5724f, 1.1244f, "TE Board 15 Volt Power Supply Monitor (V)"),
        row(0, 0xEBFF, 23.2f, 25.2f, "TE Board Plus 25 Volt Power (V)"),
        row(0, 0xCBFF, 2.3809f, 2.6069f, "TE Board 2.5 Vdt Reference (V)"),
        row(0, 0xFBFF, 8.5f, 9.5f, "TE Board Shutter Hold Voltage Regulator (V)"),
        row(0, 0xABFF, 47, 53, "TE Board 52 Volt Supply Output (V)"),
        row(1, 6, 23.2f, 24.5f, "TestFixture COOLER1_FAN_PLUS (V)"),
        row(1, 7, -0.5f, 0.5f, "TestFixture COOLER1_FAN_RTN (V)"),
        row(1, 31, 23.2f, 24.5f, "TestFixture COOLER2_FAN_PLUS (V)"),
        row(1, 47, -0.5f, 0.5f, "TestFixture COOLER1_FAN_RTN (V)"),
        row(1, 79, 23.2f, 24.5f, "TestFixture TE_BOARD_CASE_FAN Votlage (V)"),
        row(1, 207, 14.5f, 15.5f, "TestFixture COOLER1 Temp. Sense Supply (V)"),
        row(1, 223, 14.5f, 15.5f, "TestFixture COOLER2 Temp. Sense Supply (V)"),
    };
    // The row is removed by position, not by code: index 10 is the 0xABFF row. Adding or moving a
    // row above it means changing this index too, or another supply is dropped without notice.
    if (skipShutterSupply) rows.erase(rows.begin() + 10);
    return rows;
}

std::unique_ptr<CQVTEBoardTestSequence> QVBuildTEPowerUpSequence(CQVTEBoardTestCtrlr*) {
    auto s = std::make_unique<HookedSequence>(
        "PowerUp Test", [](CQVTEBoardTestSequence& q) { q.WriteFPGA(4, 4); },
        [](CQVTEBoardTestSequence& q) { q.WriteFPGA(4, 0); });
    s->AddTest("FPGA I2C", [](CQVTEBoardTest& t) {
        auto& q = t.Sequence();
        bool same = true;
        // Walks a single set bit through the low five bits: i = 1 to 5 writes 2, 4, 8, 16, 1, and
        // the cycle then repeats. The first mismatch ends the loop, so its report is the last one.
        for (int i = 1; i <= 32 && same; ++i) {
            const uint8_t value = static_cast<uint8_t>(1 << (i % 5));
            q.WriteFPGA(4, value);
            // Starts at 0, which none of the patterns equals, so a read that stores nothing counts
            // as a mismatch.
            uint8_t read = 0;
            q.ReadFPGA(4, &read);
            same = read == value;
            t.ReportExpected("FPGA_OUTPUT_P2", "FPGA_OUTPUT_P2", read, value, same);
            // An abort ends the loop through the same flag and so fails the test, even when the
            // byte just read was right.
            if (q.Aborted()) same = false;
        }
        // Written on success and failure alike, to replace the last pattern. The two later tests
        // do not set register 4 themselves, so they start from 1 and not from the 4 of the opening
        // hook.
        q.WriteFPGA(4, 1);
        return same ? 1 : 0;
    });
    s->AddTest("TEBoard I2C", [](CQVTEBoardTest& t) {
        auto& q = t.Sequence();
        q.WriteExpander(6, 0x22, 0x5F, 0xFF);
        uint8_t read = 0;
        q.ReadExpander(6, 0x22, &read);
        // Only the upper four bits of the first byte are compared: 0x5F and 0x53 pass, while 0xFF
        // gives 0xF0 and fails, as does an untouched 0.
        const bool passed = (read & 0xF0) == 0x50;
        t.ReportMasked("COOLER1 IO Exp", "COOLER1 IO Exp", read, 0xF0, 0x50, passed);
        // The result is already held in passed, so the expander is released whichever way the test
        // went.
        q.WriteExpander(6, 0x22, 0xFF, 0xFF);
        return passed ? 1 : 0;
    });
    // Shared ownership keeps the rows alive after this builder returns, and std::function needs a
    // copyable capture. The rows are rebuilt on each run, so the skip setting is read at that time
    // and no status or reading survives from an earlier run.
    auto table = std::make_shared<std::vector<Row>>();
    s->AddTest("Voltages Test", [table](CQVTEBoardTest& t) {
        *table = QVTEPowerUpVoltageTable(skipShutterSupply(t.Sequence()));
        return t.Sequence().CheckTable(t, *table) ? 1 : 0;
    });
    return s;
}

std::unique_ptr<CQVTEBoardTestSequence> QVBuildTELedSequence(CQVTEBoardTestCtrlr*) {
    auto s = std::make_unique<HookedSequence>(
        "Front Panel LED Test", [](CQVTEBoardTestSequence& q) { q.WriteFPGA(4, 0x16); },
        [](CQVTEBoardTestSequence& q) {
            q.WriteExpander(6, 0x22, 0xFF, 0xFF);
            q.WriteFPGA(4, 0);
            q.SetHeatSinkForce(0, 25);
        });
    // The two windows leave a gap: a level of 1.0 V fits neither and fails whichever state is
    // expected.
    constexpr float hiLo = 1.2f, hiHi = 5.5f, loLo = 0, loHi = 0.85f;
    const char* g1 = "TE_GREEN_LED_COOLER1_NOT";
    const char* r1 = "TE_RED_LED_COOLER1_NOT";
    const char* g2 = "TE_GREEN_LED_COOLER2_NOT";
    const char* r2 = "TE_RED_LED_COOLER2_NOT";
    // The test bodies run long after this function has returned, so they capture by value. The
    // name pointers stay valid because they point to string literals.
    s->AddTest("Coolers Disabled", [=](CQVTEBoardTest& t) {
        auto& q = t.Sequence();
        q.WriteExpander(6, 0x22, 0xFF, 0xFF);
        t.ReportSetInt("COOLER1 IO Exp", "COOLER1 IO Exp", 0xFFFF);
        std::vector<Row> rows = {row(1, 4, hiLo, hiHi, g1), row(1, 5, loLo, loHi, r1),
                                 row(1, 13, hiLo, hiHi, g2), row(1, 14, loLo, loHi, r2)};
        return q.CheckTable(t, rows) ? 1 : 0;
    });
    s->AddTest("Cooler 1:2 Stage", [=](CQVTEBoardTest& t) {
        auto& q = t.Sequence();
        q.WriteFPGA(2, 1);
        q.WriteExpander(6, 0x22, 0xFF, 0xFA);
        // Reports the two expander bytes as one number, first byte high: 0xFF and 0xFA become
        // 0xFFFA.
        t.ReportSetInt("COOLER1 IO Exp", "COOLER1 IO Exp", 0xFFFA);
        // Each force has a row for both LEDs. At 25 degrees the green line must be low and the red
        // high; at -200 and 90 the two windows are swapped.
        std::vector<Row> rows = {
            forcedRow(-200, 4, hiLo, hiHi, g1), forcedRow(-200, 5, loLo, loHi, r1),
            forcedRow(25, 4, loLo, loHi, g1),   forcedRow(25, 5, hiLo, hiHi, r1),
            forcedRow(90, 4, hiLo, hiHi, g1),   forcedRow(90, 5, loLo, loHi, r1)};
        return q.CheckTable(t, rows, 0) ? 1 : 0;
    });
    // A cooler stage on the FPGA's output port 0 with the cooler's expander
    // set, its LED rows checked (a fresh copy each run), then the expander
    // released.
    auto stageTest = [](uint8_t port, uint16_t expander, const char* name, std::vector<Row> rows,
                        int32_t cooler) {
        // Copies port, expander, name, rows and cooler into the returned test, as the parameters
        // are gone by the time it runs.
        return [=](CQVTEBoardTest& t) {
            // CheckTable writes status and reading into the rows, while the captured rows are
            // const inside this lambda.
            std::vector<Row> table = rows;
            auto& q = t.Sequence();
            q.WriteFPGA(2, port);
            t.ReportSetInt("FPGA OUTPUT Port 0", "FPGA OUTPUT Port 0", port);
            q.WriteExpander(6, expander, 0xFF, 0xFA);
            t.ReportSetInt(name, name, 0xFFFA);
            // The result is kept instead of returned here, so that a failed table still reaches
            // the release of the expander below.
            const bool passed = q.CheckTable(t, table, cooler);
            q.WriteExpander(6, expander, 0xFF, 0xFF);
            t.ReportSetInt(name, name, 0xFFFF);
            return passed ? 1 : 0;
        };
    };
    s->AddTest("Cooler 1:4 Stage",
               stageTest(5, 0x22, "COOLER1 IO Exp",
                         {forcedRow(90, 4, hiLo, hiHi, g1), forcedRow(90, 5, loLo, loHi, r1),
                          forcedRow(25, 4, loLo, loHi, g1), forcedRow(25, 5, hiLo, hiHi, r1)},
                         0));
    // Port value, expander 0x23, channels 13 and 14 and cooler index 1 belong together; the cooler
    // 1 tests use 0x22, channels 4 and 5 and index 0.
    s->AddTest("Cooler 2:2 Stage",
               stageTest(3, 0x23, "COOLER2 IO Exp",
                         {forcedRow(-200, 13, hiLo, hiHi, g2), forcedRow(-200, 14, loLo, loHi, r2),
                          forcedRow(25, 13, loLo, loHi, g2), forcedRow(25, 14, hiLo, hiHi, r2),
                          forcedRow(90, 13, hiLo, hiHi, g2), forcedRow(90, 14, loLo, loHi, r2)},
                         1));
    s->AddTest("LEDs Disabled", [=](CQVTEBoardTest& t) {
        auto& q = t.Sequence();
        // Clears bit 0x10 of the 0x16 written by the opening hook. No test here sets it again, so
        // a test added after this one would run with the bit off.
        q.WriteFPGA(4, 6);
        // All four lines must be high, in a tighter window than the earlier tests use: 2 V passes
        // there as high but fails here.
        std::vector<Row> rows = {row(1, 4, 4.0f, 5.5f, g1), row(1, 5, 4.0f, 5.5f, r1),
                                 row(1, 13, 4.0f, 5.5f, g2), row(1, 14, 4.0f, 5.5f, r2)};
        return q.CheckTable(t, rows) ? 1 : 0;
    });
    return s;
}

std::unique_ptr<CQVTEBoardTestSequence> QVBuildTEShutterSequence(CQVTEBoardTestCtrlr*) {
    auto s = std::make_unique<HookedSequence>(
        "Shutter Test",
        [](CQVTEBoardTestSequence& q) {
            q.WriteFPGA(4, 8);
            q.WriteFPGA(3, 0);
            q.WriteFPGA(2, 0x10);
            // The result is ignored on purpose of order: the 0 below must end the 0x10 pulse even
            // if the wait is cut short by an abort.
            q.Wait(50);
            q.WriteFPGA(2, 0);
        },
        [](CQVTEBoardTestSequence& q) {
            q.WriteExpander(6, 0x22, 0xFF, 0xFF);
            q.WriteFPGA(3, 0);
            q.WriteFPGA(2, 0x10);
            // Sleeps on the clock directly because Wait returns at once after an abort, which
            // would shrink the pulse to almost nothing in an aborted run.
            kestrola::os::currentClock().sleepFor(std::chrono::milliseconds(30));
            q.WriteFPGA(2, 0);
            // Undoes the 0x80 that the multiple shutter test puts in register 19.
            q.WriteFPGA(19, 0);
            q.WriteFPGA(4, 0);
        });
    s->AddTest("Single Shutter:No Voltage", [](CQVTEBoardTest& t) {
        auto& q = t.Sequence();
        std::vector<Row> rows = {row(1, 111, -0.5f, 1, "V_SHUTTER_PEAK_RO"),
                                 row(1, 63, -0.5f, 0.7f, "V_SHUTTER_RO"),
                                 row(0, 0xAAFF, 46, 53, "SHUTTER_POWER_RO"),
                                 row(0, 0xBAFF, 46, 52.5f, "SHUT_CHRG_RO")};
        // Keeps the two fixture rows and drops the two board supply rows, so the fixture rows must
        // stay first in the table.
        if (skipShutterSupply(q)) rows.resize(2);
        if (!q.CheckTable(t, rows)) return 0;
        uint8_t read = 0;
        q.ReadFPGA(7, &read);
        // Bit 7 must be set: 0x93 passes, 0x7F fails, and so does the initial 0 if nothing was
        // read.
        const bool passed = (read & 0x80) == 0x80;
        t.ReportMasked("Shutter Signal Bit", "Shutter Signal Bit", read, 0x80, 0x80, passed);
        return passed ? 1 : 0;
    });
    s->AddTest("Single Shutter:Voltage On", [](CQVTEBoardTest& t) {
        auto& q = t.Sequence();
        std::vector<Row> rows = {row(1, 111, 34.5f, 53, "V_SHUTTER_PEAK_RO"),
                                 row(1, 63, 4.4f, 5.4f, "V_SHUTTER_RO"),
                                 row(0, 0xAAFF, 46, 53, "SHUTTER_POWER_RO"),
                                 row(0, 0xBAFF, 44, 52.5f, "SHUT_CHRG_RO")};
        if (skipShutterSupply(q)) rows.resize(2);
        // The output has to be on before CheckTable measures, since the peak window now starts at
        // 34.5 V where the previous test allowed at most 1 V. It is left on for the next test,
        // which writes 0xC0 and so keeps this bit set.
        q.WriteFPGA(3, 0x80);
        t.ReportSetInt("FPGA OUTPUT Port 1", "FPGA OUTPUT Port 1", 0x80);
        return q.CheckTable(t, rows) ? 1 : 0;
    });
    s->AddTest("Multiple Shutter:Peak Voltage Reset Enabled", [](CQVTEBoardTest& t) {
        auto& q = t.Sequence();
        q.WriteFPGA(4, 9);
        t.ReportSetInt("FPGA OUTPUT Port 2", "FPGA OUTPUT Port 2", 9);
        // Held at 0x10 through the measurement, not pulsed as in the hooks; the closing hook
        // brings it back to 0.
        q.WriteFPGA(2, 0x10);
        t.ReportSetInt("FPGA OUTPUT Port 0", "FPGA OUTPUT Port 0", 0x10);
        q.WriteFPGA(19, 0x80);
        t.ReportSetInt("FPGA_SHUTTER_CFG", "FPGA_SHUTTER_CFG", 0x80);
        q.WriteFPGA(3, 0xC0);
        t.ReportSetInt("FPGA OUTPUT Port 1", "FPGA OUTPUT Port 1", 0xC0);
        if (!q.Wait(2000)) return 0;
        // Both rows below are supply rows, so nothing is left to measure when they are skipped.
        // The outputs have still been set and the wait completed, and the test passes on that.
        if (skipShutterSupply(q)) return 1;
        std::vector<Row> rows = {row(0, 0xAAFF, 45, 53, "SHUTTER_POWER_RO"),
                                 row(0, 0xBAFF, 42, 52.5f, "SHUT_CHRG_RO")};
        return q.CheckTable(t, rows) ? 1 : 0;
    });
    return s;
}

// The LM75's two bytes: a 9-bit two's-complement value in half degrees.
float QVTELM75Temperature(uint8_t first, uint8_t second) {
    // Bytes 0x19 and 0x80 give 51, which is 25.5 degrees. The low seven bits of the second byte
    // are ignored.
    int32_t nine = (first << 1) | (second >> 7);
    // Bit 8 is the sign: 0xE7 and 0x00 give 462, less 512 is -50, which is -25 degrees. Results
    // run from -128 to 127.5.
    if (nine & 0x100) nine -= 0x200;
    return static_cast<float>(nine) * 0.5f;
}

std::unique_ptr<CQVTEBoardTestSequence> QVBuildTELM75Sequence(CQVTEBoardTestCtrlr*) {
    auto s = std::make_unique<HookedSequence>(
        "LM75 Test", [](CQVTEBoardTestSequence& q) { q.WriteFPGA(4, 6); },
        [](CQVTEBoardTestSequence& q) {
            q.WriteExpander(6, 0x22, 0xFF, 0xFF);
            q.SelectBusSegment(0);
            q.WriteFPGA(4, 0);
        });
    s->AddTest("Temperature RO", [](CQVTEBoardTest& t) {
        auto& q = t.Sequence();
        constexpr float low = 18, high = 33;
        float sum = 0;
        // ReadBoard takes no segment, so it must be selected before the reads; the closing hook
        // sets it back to 0.
        q.SelectBusSegment(6);
        uint8_t bytes[2] = {0, 0};
        // This reading is discarded: the loop clears the buffer and reads again, so only its five
        // values enter the average.
        q.ReadBoard(0x48, bytes, 2);
        for (int i = 0; i < 5; ++i) {
            // Cleared each time so that a read that stores nothing counts as 0 degrees and does
            // not repeat the previous value.
            bytes[0] = bytes[1] = 0;
            q.ReadBoard(0x48, bytes, 2);
            const float temperature = QVTELM75Temperature(bytes[0], bytes[1]);
            sum += temperature;
            t.ReportReadFloat("Temperature RO (C)", "Temperature RO (C)", temperature);
            // The wait follows the fifth reading too, so the test takes at least 2.5 seconds. An
            // abort fails it with no average reported.
            if (!q.Wait(500)) return 0;
        }
        const float average = sum / 5;
        // Both limits are exclusive, unlike the windows of the channel tables: an average of
        // exactly 18 or 33 fails.
        const bool passed = low < average && average < high;
        t.ReportRange("Average Temperature (C)", "Average Temperature (C)", average, low, high,
                      passed);
        return passed ? 1 : 0;
    });
    return s;
}
