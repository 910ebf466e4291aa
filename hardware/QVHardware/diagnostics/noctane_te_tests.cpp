// The TE board's tests on the power-supply and TE board fixture: the
// calibration offsets and their search, the I2C test, the thermistor and
// RTD amplifier gain tests and the temperature fault detection test.

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <array>
#include <limits>

#include "hardware/QVHardware/diagnostics/board_test_common.h"
#include "hardware/QVHardware/diagnostics/noctane_fixture_ctrlr.h"
#include "platform/os/text.h"

namespace {

using qvboardtests::text;

// TE converter count to degrees, and degrees to set-point DAC counts.
constexpr double kReadout[6] = {-292.1490118, 0.402759224, -0.000321495,
                                2.86129e-07,  -1.23154e-10, 2.10267e-14};
constexpr double kSetPoint[6] = {1267.395871, 4.881431286, -0.000758396,
                                 8.48233e-07, 9.13558e-09, -1.39079e-10};

// Volts per count for the board's converter at 0x48, one entry per channel. The order must match
// kTEChannelNames and kTELimits, since the I2C test walks all three with one index. At 0.0018339,
// the 5.0 V expected on channel 7 is about 2726 counts.
constexpr double kTEScale[8] = {0.00091552734, 0.00091552734, 0.00258164884, 0.00258164884,
                                0.00091552734, 0.0006105,     0.00258164884, 0.0018339};
// The same kind of table for the fixture's converter at 0x4A. The code here passes it for channel
// 2, where the expected 1.275 V is about 1393 counts.
constexpr double kFixtureScale[8] = {0.0009151,   0.0,         0.0009151, 0.00091552734,
                                     0.004296875, 0.000610352, 0.0067155, 0.000610962};
const char* const kTEChannelNames[8] = {
    "CH0 - Imager Temperature",
    "CH1 - Heat Sink Temperature",
    "CH2 - TE Circuit Output Plus (Peltier Plus Input Voltage)",
    "CH3 - TE Circuit Output Minus (Peltier Minus Input Voltage)",
    "CH4 - Imager Set Temperature Readout",
    "CH5 - Plus/Minus 15 Volts Monitor",
    "CH6 - Peltier Ciruit Input Voltage Monitored After Fuse",
    "CH7 - TE Circuit Plus Five Volt Supply "};
// An expected value with its limits, in the unit of the quantity judged: volts in kTELimits,
// seconds per volt for the controller's integration time.
struct Window {
    double expected, lower, upper;
};
// Limits in volts, after scaling, that hold with both DACs at 0 and the controller not enabled.
// The I2C test sets that state before it reads the channels, so these limits and its reset steps
// belong together.
constexpr Window kTELimits[8] = {{0.35, 0.25, 0.4},     {0.0092, 0.0, 0.01},  {0.015, 0.005, 0.025},
                                 {0.00516, 0.0025, 0.0075}, {0.0125, 0.0, 0.025}, {1.275, 1.15, 1.4},
                                 {9.15, 9.08, 9.32},    {5.0, 4.9, 5.1}};

// Drops the fraction, then keeps the low twelve bits: a mean of 1098.8 gives 1098, and 4096 would
// come back as 0.
uint16_t twelveBits(double mean) { return static_cast<uint16_t>(static_cast<int32_t>(mean) & 0x0FFF); }

}  // namespace

// --- conversions ------------------------------------------------------------------------

uint16_t CQVNoctaneFixtureCtrlr::ForceDacCount(double temperature) const {
    // One degree is 1/2500 V at the circuit's input. The offset is added in volts there, then 9.1
    // and 4096/3.3 turn the sum into DAC counts, with the fraction dropped. With an offset of 0.1
    // V, 25 degrees is 0.11 V and gives 1242. FindDACOffsets inverts this same formula, so the
    // constants must change in both places.
    return static_cast<uint16_t>(
        static_cast<int32_t>((temperature / 2500 + m_forceDacOffsetVolts) * 4096 * 9.1 / 3.3));
}

// Works in whole degrees, since the fraction is cut off before the conversion. The offset is the
// nominal count less the count the search settled on, so it can be negative; the cast then passes
// it in two's complement, -3 as 65533.
uint16_t CQVNoctaneFixtureCtrlr::SetPointDacCount(double temperature) const {
    return TemperatureToCounts(static_cast<int32_t>(temperature), kSetPoint,
                               static_cast<uint16_t>(m_setPointDacOffset));
}

// Uses the offset measured on the imager readout, channel 0. The offset holds reading minus true
// temperature at the point where the search settled.
double CQVNoctaneFixtureCtrlr::ImagerTemperature(uint16_t count) const {
    return CountsToTemperature(count & 0x0FFF, kReadout, m_imagerTempOffset);
}

// The same curve as the imager's, with the offset measured on channel 4. The two offsets come from
// separate halves of the search and must not be swapped.
double CQVNoctaneFixtureCtrlr::SetTemperature(uint16_t count) const {
    return CountsToTemperature(count & 0x0FFF, kReadout, m_setTempReadoutOffset);
}

// --- shared steps -----------------------------------------------------------------------

uint16_t CQVNoctaneFixtureCtrlr::readTE(int32_t channel, int32_t samples, double waitMs) {
    // The caller must have selected branch 1 first. The read's status is not passed on here; code
    // that has to judge it calls ReadADS7828 itself, as driveCheck does in the controller test.
    double mean = 0;
    ReadADS7828(0x48, channel, &mean, samples, false, waitMs);
    return twelveBits(mean);
}

// The first byte on the bus is the low half of the word, so bytes 0x54, 0xA4 read as 0xA454. The
// board ID, fault and lock bits sit in the second byte, which is why callers test value >> 8.
uint16_t CQVNoctaneFixtureCtrlr::readExpander() {
    uint8_t bytes[2] = {0, 0};
    I2CReadTwoBytes(0x20, bytes);
    return static_cast<uint16_t>(bytes[1] << 8 | bytes[0]);
}

// Takes the low byte first, so the word 0xA454 is written as (0x54, 0xA4). Bit 0 of the first byte
// enables the controller when low, hence the 0xFE used to switch it on and the 0xFF to switch it
// off.
void CQVNoctaneFixtureCtrlr::writeExpander(uint8_t first, uint8_t second) {
    const uint8_t bytes[2] = {first, second};
    I2CWriteTwoBytes(0x20, bytes);
}

// The DAC takes its high byte first, the reverse of the expander: 0x0250 goes out as 0x02, 0x50.
// The fixture's branch 0 must be selected beforehand.
void CQVNoctaneFixtureCtrlr::writeForce(uint16_t count) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count & 0xFF)};
    I2CWriteTwoBytes(0x0C, bytes);
}

// Nothing is switched if the connection fails. Clearing the low three bits of 0xB0 starts the test
// with the Peltier load off; the controller test later sets bit 0x02 to put the load on. Each test
// that starts here must drop bit 0x20 of 0xB1 again at its end.
HRESULT CQVNoctaneFixtureCtrlr::beginTETest() {
    const HRESULT connected = ConnectToFixture();
    if (FAILED(connected)) return connected;
    SetControlPortBitsSlowly(0xB0, 0x08, 1, 50);
    SetControlPortBitsSlowly(0xB0, 0x07, 0, 50);
    SetControlPortBits(0xB1, 0x20, 1);
    return S_OK;
}

// Undoes the 0xB1 bit set by beginTETest and leaves 0xB0 as it is. The expander is on branch 1, so
// the branch is selected before all ones are written, which takes the enable bit high.
void CQVNoctaneFixtureCtrlr::endTETest(bool disableController) {
    SetControlPortBits(0xB1, 0x20, 0);
    if (disableController) {
        selectBranch(1);
        writeExpander(0xFF, 0xFF);
    }
}

// The numbers are the test codes shown in the section headings below. An unknown code fails before
// any hardware is touched.
HRESULT CQVNoctaneFixtureCtrlr::RunTEBoardTest(int32_t test) {
    switch (test) {
        case 47:
            return TestTEBoardI2C();
        case 48:
            return TestImagerThermistorCircuit();
        case 53:
            return TestRTDAmplifierGain();
        case 54:
            return TestTemperatureController();
        case 55:
            return TestTemperatureFaults();
        default:
            return E_FAIL;
    }
}

// --- the offset search ------------------------------------------------------------------

HRESULT CQVNoctaneFixtureCtrlr::FindDACOffsets(uint16_t target, double temperature,
                                               int32_t findSetPoint, int32_t findForce,
                                               int32_t resetAfter) {
    // Two independent searches, force first and then set point. Each moves a DAC until the board's
    // own converter reads the target count, which stands for the given temperature, and leaves its
    // offsets in members that the conversions above use. A failed force search does not stop the
    // set-point search, but the failure stays in the result.
    HRESULT result = S_OK;
    // 0xB0 is the degree sign in the single-byte Latin-1 and Windows-1252 character sets, printed
    // through %c.
    const std::string heading = text("Finding DAC Offsets at %0.3f%cC ", temperature, 0xB0);
    ReportTestResult(heading, heading, 1, 1);
    // One search: the count moves by half the error, then by one with 20
    // samples, until the reading is within one count of the target.
    auto search = [&](int32_t count, auto write, auto read, auto found) {
        // Once a reading comes near the target the sample count rises to 20 and stays there for
        // the rest of this search, so that noise does not decide the last single steps.
        int32_t samples = 5;
        for (int32_t pass = 0;; ++pass) {
            // An abort looks to the caller like a search that found nothing, so the offsets are
            // cleared and a failure is reported.
            if (aborted()) return false;
            write(count);
            const int32_t c = read(samples);
            // With a target of 1098, a reading of 1120 is 22 too high and lowers the count by 11.
            // Errors of two to five counts move it by one, and 1097 to 1099 is accepted. This
            // relies on the reading rising with the count.
            if (c > target + 5) {
                count -= (c - target) / 2;
            } else if (c < target - 5) {
                count += (target - c) / 2;
            } else if (c > target + 1) {
                count -= 1;
                samples = 20;
            } else if (c < target - 1) {
                count += 1;
                samples = 20;
            } else {
                found(count, c);
                return true;
            }
            // Allows 26 tries, passes 0 to 25.
            if (pass + 1 > 25) return false;
        }
    };
    if (findForce != 0) {
        // The first guess assumes an offset of 0.1 V; 11295.03 is 4096 * 9.1 / 3.3, the counts per
        // volt used by ForceDacCount. For 0 degrees the search starts at 1129.
        const auto start = static_cast<int32_t>((temperature / 2500 + 0.1) * 11295.030303030304);
        const bool ok = search(
            start,
            [&](int32_t count) {
                // The force DAC is on branch 0 and the converter that sees its effect is on branch
                // 1, so the write and the read each select their own branch on every pass.
                selectBranch(0);
                WriteDAC12(0x0C, count);
            },
            [&](int32_t samples) {
                selectBranch(1);
                return static_cast<int32_t>(readTE(0, samples, 10));
            },
            [&](int32_t count, int32_t c) {
                // Turns the settled count back into volts and takes off the share the temperature
                // accounts for: 1129 at 0 degrees leaves about 0.09996 V.
                m_forceDacOffsetVolts = count * 3.3 / 4096 / 9.1 - temperature / 2500;
                // The offset is judged by its distance from 0.1006 V. One outside the window fails
                // the result but stays stored for the conversions.
                result |= ReportMeasurement(m_forceDacOffsetVolts - 0.1006, 0, -0.05, 0.05,
                                            "Found Test Fixture Force DAC Voltage Offset of",
                                            "Offset Voltage", 0, 5, 3);
                // The reading may differ from the target by a count and the curve has its own
                // error; both go into this offset, taken from the count actually read.
                m_imagerTempOffset = CountsToTemperature(static_cast<uint16_t>(c), kReadout, 0) -
                                     temperature;
            });
        // Clears both offsets so that later conversions do not go on with values from an earlier
        // search.
        if (!ok) {
            m_forceDacOffsetVolts = 0;
            m_imagerTempOffset = 0;
            ReportTestResult(heading,
                             text("Couldn't Tweak to %.3f degrees Celsius   +++FAILED", temperature),
                             1, 0);
            result = E_FAIL;
        }
    }
    if (findSetPoint != 0) {
        // Whole degrees, to match SetPointDacCount, which also cuts off the fraction.
        const auto whole = static_cast<int32_t>(temperature);
        const int32_t nominal = TemperatureToCounts(whole, kSetPoint, 0);
        const bool ok = search(
            nominal,
            [&](int32_t count) {
                // The set-point DAC and its readout on channel 4 share branch 1, so the read that
                // follows needs no selection of its own.
                selectBranch(1);
                WriteDAC12(0x0F, count);
            },
            [&](int32_t samples) { return static_cast<int32_t>(readTE(4, samples, 10)); },
            [&](int32_t count, int32_t c) {
                m_setTempReadoutOffset =
                    CountsToTemperature(static_cast<uint16_t>(c), kReadout, 0) - temperature;
                // Positive when the board needs fewer counts than the curve says: nominal 1267 and
                // a settled 1260 give 7.
                m_setPointDacOffset = nominal - count;
                // One count is 3.3/4096 V, about 0.8 mV, so an offset of 49 counts is inside the
                // 0.04 V limit and 50 is outside.
                result |= ReportMeasurement(m_setPointDacOffset * 3.3 / 4096, 0, -0.04, 0.04,
                                            "Found TE Set Temp DAC Voltage Offset of",
                                            "Offset Voltage", 1, 5, 3);
            });
        if (!ok) {
            m_setTempReadoutOffset = 0;
            m_setPointDacOffset = 0;
            const std::string line =
                text("Couldn't Tweak to %0.3f degrees Celsius   +++FAILED", temperature);
            ReportTestResult(line, line, 1, 0);
            result = E_FAIL;
        }
    }
    // Both DACs go to 0 even if one search was skipped or failed, and branch 0 is left selected. A
    // caller that asks for the reset must select its branch and write its own counts afterwards;
    // one that needs the found levels held passes 0.
    if (resetAfter == 1) {
        const uint8_t zero[2] = {0, 0};
        ReportTestResult(heading, "Reset the TE Board Set Point DAC to 0 counts", 0, 0);
        selectBranch(1);
        I2CWriteTwoBytes(0x0F, zero);
        ReportTestResult(heading, "Reset the Test Fixture Force DAC to 0 counts", 1, 0);
        selectBranch(0);
        I2CWriteTwoBytes(0x0C, zero);
    }
    return result;
}

// --- 47: I2C ---------------------------------------------------------------------------

HRESULT CQVNoctaneFixtureCtrlr::TestTEBoardI2C() {
    const HRESULT connected = ConnectToFixture();
    if (FAILED(connected)) return connected;
    SetControlPortBits(0xB1, 0x20, 1);
    SetControlPortBitsSlowly(0xB0, 0x08, 1, 50);
    SetControlPortBitsSlowly(0xB0, 0x07, 0, 50);
    // Results are gathered with OR: S_OK is zero and changes nothing, while one E_FAIL sets the
    // sign bit that FAILED tests, and no later pass can clear it.
    HRESULT result = S_OK;
    std::string heading = "I2C Verification";
    // Captures the heading by reference, so a change of heading applies to the lines that follow.
    // The second argument is the number of blank lines after the text.
    auto line = [&](const std::string& l, int32_t after = 0) { ReportTestResult(heading, l, after, 0); };
    auto title = [&](const std::string& t) {
        heading = t;
        ReportTestResult(t, t, 1, 0);
    };
    ReportTestResult(heading, "Turn On LED 2", 0, 1);
    selectBranch(1);
    // Bit 7 of the first byte low lights LED 2; bit 0 stays high, so the controller is not enabled
    // yet.
    writeExpander(0x7F, 0xFF);
    // For the two assembly selections the LED is switched but the operator is not asked. Otherwise
    // anything but a Passed answer ends the test here, before the bus checks that would depend on
    // the expander.
    if (m_boardSelection != kAssemblyNoShutter && m_boardSelection != kAssemblyShutter) {
        if (WaitForOperatorVerdict("Diagnostics", "I2C Test", "Verify LED 2 is On") != S_OK) {
            line("LED Doesn't Come On +++ FAILURE");
            line("Possible I2C Failure");
            return E_FAIL;
        }
    }
    // Both DACs must be at 0 before the channels are judged, because kTELimits describes that
    // state; channel 4, the set-point readout, may for example reach no more than 0.025 V.
    heading = "Reset TE and Test Fixture DACs to 0";
    const uint8_t zero[2] = {0, 0};
    line("Reset the TE Board Set Point DAC to 0 counts");
    selectBranch(1);
    I2CWriteTwoBytes(0x0F, zero);
    line("Reset the Test Fixture Force DAC to 0 counts", 1);
    selectBranch(0);
    I2CWriteTwoBytes(0x0C, zero);
    title("Verify TE on Board Voltages");
    selectBranch(1);
    for (int32_t ch = 0; ch < 8; ++ch) {
        line(text("TE Board ADS7828:    %s", kTEChannelNames[ch]));
        double volts = 0;
        // A failed read is reported and the value is still judged, so the report has a measurement
        // for all eight channels.
        if (!ReadScaledADS7828(0x48, ch, &volts, kTEScale, 5)) {
            line("*** TE Board ADS7828 Read Failure");
            result |= E_FAIL;
        }
        result |= ReportMeasurement(volts, kTELimits[ch].expected, kTELimits[ch].lower,
                                    kTELimits[ch].upper, "NULL", "NULL", 1, 5, 5);
    }
    line("Read Test Fixture ADS7828");
    // The fixture's converter 0x4A is on branch 0, the board's 0x48 on branch 1.
    selectBranch(0);
    double bias = 0;
    if (!ReadScaledADS7828(0x4A, 2, &bias, kFixtureScale, 5)) {
        line("*** Test Fixture Board ADS7828 Read Failure");
        result |= E_FAIL;
    }
    result |= ReportMeasurement(bias, 1.275, 1.25, 1.3, "NULL",
                                "Test Fixture Read of the 3.3V Temp @ R0_IM_BIAS", 1, 5, 4);
    // The DAC, latch and lock checks below rest on good supplies and references, so a failed
    // voltage stops the test before them.
    if (FAILED(result)) return result;

    title("I2C Test");
    line("Set the Fixture Temperature Force DAC at I2C address 0x0C to 12.5% full scale");
    selectBranch(0);
    // 0x200 is 512 of 4096 counts, the 12.5% named in the report.
    WriteDAC12(0x0C, 0x200);
    line("Set the TE Board Temperature Set Point DAC at I2C address 0x0F to full scale");
    selectBranch(1);
    WriteDAC12(0x0F, 0xFFF);
    line("Enable the TE - Write 0xFFFE to the I/O expander");
    writeExpander(0xFE, 0xFF);
    line("Read I/O Expander - Expected Value 0xFFXX");
    uint16_t value = readExpander();
    line(text("Read %#x from the TE Board IO Expander", unsigned(value)));
    line("Indicate Failures");
    // The second byte carries the ID in bits 7 and 6, the thermal fault in bit 3, the imager fault
    // in bit 1 and the lock in bit 0. The flags are active low, so an idle board with 0xFF gives
    // ID 3 and ones for the rest.
    const int32_t high = value >> 8;
    result |= ReportMeasurement(high >> 6, 3, 3, 3, "Read Board ID", "Board ID", 1, 0, 0);
    result |= ReportMeasurement((high >> 3) & 1, 1, 1, 1, "Read Thermal Fault Bit", "Value", 1, 0, 0);
    result |= ReportMeasurement((high >> 1) & 1, 1, 1, 1, "Read Imager Temp Fault Bit", "Value", 1, 0, 0);
    result |= ReportMeasurement(high & 1, 1, 1, 1, "Read Temperature Lock Bit", "Value", 1, 0, 0);
    line("Write 0xA454 to the TE Board IO expander");
    // 0xA454 and the later 0x5BAA differ in every bit but bit 0, so the two writes check each
    // other latch bit at both levels while bit 0 stays low and keeps the controller enabled.
    writeExpander(0x54, 0xA4);
    value = readExpander();
    line(text("Read %#x from the TE Board IO Expander.  Expected 0xa454    %s", unsigned(value),
              value == 0xA454 ? "  - PASSED" : " +++ FAILED"),
         1);
    if (value != 0xA454) result |= E_FAIL;
    line("Write 0x5BAA to the TE Board IO expander");
    // Besides completing the latch check, 0x5B leaves bits 3, 1 and 0 of the second byte high.
    // Those are the flag bits read in the steps that follow, so this state must stand until the
    // lock search is over.
    writeExpander(0xAA, 0x5B);
    value = readExpander();
    line(text("Read %#x from the TE Board IO Expander", unsigned(value)));
    result |= ReportMeasurement(value, 0x5BAA, 0x5BAA, 0x5BAA, "Read IO Latch", "Value", 1, 120, 88);
    line("Set the Fixture Temperature Force DAC at I2C address 0x0C to 75% full scale");
    selectBranch(0);
    // 0xC00 is 3072 of 4096 counts. It drives the simulated imager out of range, so the imager
    // fault must now appear as a low bit while the thermal fault bit stays high.
    WriteDAC12(0x0C, 0xC00);
    selectBranch(1);
    value = readExpander();
    line(text("Read %#x from the TE Board IO Expander", unsigned(value)));
    if ((value >> 8) & 0x08) {
        line("The Thermal Fault Bit is High - PASSED", 1);
    } else {
        line("The Thermal Fault Bit is Low - check the IMAGER TEMP FAULT INHIBIT  +++FAILED", 1);
        result |= E_FAIL;
    }
    if ((value >> 8) & 0x02) {
        line("Imager Temp Fault Bit is High +++ FAILURE", 1);
        result |= E_FAIL;
    } else {
        line("Imager Temp Fault Bit Low - PASSED", 1);
    }
    line("Set the Fixture Temperature Force DAC to 25% full scale");
    selectBranch(1);
    // The write goes to 0x0F on branch 1, the set-point DAC, with 1024 of 4096 counts. Its readout
    // on channel 4 becomes the reference that the simulated imager is moved to.
    WriteDAC12(0x0F, 0x400);
    double reference = 0;
    ReadADS7828(0x48, 4, &reference, 5, true, 100);
    line("Set the TE Board Temperature Set Point DAC equal to the Fixture Temperature Force DAC");

    // The lock search: the simulated imager is moved onto the set point,
    // then the lock bit is watched.
    int32_t count = 0x250;
    // Remembers which way the count last moved, so that the nudges near the set point continue in
    // that direction.
    bool up = true;
    int32_t fine = 0, detections = 0;
    uint16_t last = 0;
    for (int32_t pass = 0;; ++pass) {
        // Ends the walk on an abort or after kWalkLimit passes, both as failures.
        if (aborted() || pass >= kWalkLimit) {
            result |= E_FAIL;
            break;
        }
        selectBranch(0);
        WriteDAC12(0x0C, count);
        selectBranch(1);
        double imager = 0, setTemp = 0;
        ReadADS7828(0x48, 0, &imager, 5, false, 5);
        ReadADS7828(0x48, 4, &setTemp, 5, false, 5);
        line(text("TE AD7828 ADC Imager Temp Count: %0.0f  Imager Set Temp Count: %0.0f", imager,
                  setTemp));
        // Steps of 20 while more than 50 counts away, then of 1 down to half a count. With a
        // reference of 1000, a reading of 1080 lowers the DAC by 20 and one of 1030 lowers it by
        // 1. A nonzero fine count skips all four cases, so the nudging below is not undone.
        if (fine == 0 && imager > reference + 50) {
            count -= 20;
            up = false;
        } else if (fine == 0 && imager < reference - 50) {
            count += 20;
            up = true;
        } else if (fine == 0 && imager > reference + 0.5) {
            count -= 1;
            up = false;
        } else if (fine == 0 && imager < reference - 0.5) {
            count += 1;
            up = true;
        } else {
            // Close to the set point: while the lock bit is still high the count creeps on by one
            // per pass. The 26th such pass without a lock fails the test.
            selectBranch(1);
            last = readExpander();
            if ((last >> 8) & 1) count += up ? 1 : -1;
            if (++fine > 25) {
                result |= E_FAIL;
                break;
            }
        }
        selectBranch(1);
        last = readExpander();
        // A low bit means locked. The pass count near the set point starts again, and the
        // reference moves to the imager reading that gave the lock, so the next pass begins from
        // there. The eleventh detection ends the search; they need not be consecutive.
        if (((last >> 8) & 1) == 0) {
            fine = 0;
            const std::string detected =
                text("Test Fixture DAC Count: %#x  DACTemperature Lock Bit Detection Count: %i",
                     unsigned(count), detections);
            reference = imager;
            if (++detections > 10) {
                line(detected, 1);
                break;
            }
            line(detected);
        }
        // Keeps the search between 0x20 and 0x600; it started at 0x250, and reaching either end
        // counts as no lock.
        if (count >= 0x600 || count <= 0x20) {
            result |= E_FAIL;
            break;
        }
    }
    // Judges the expander word read last in the loop. After eleven detections its lock bit is low;
    // if the loop ended before any read, the initial 0 passes here but the result already holds
    // the failure.
    result |= ReportMeasurement((last >> 8) & 1, 0, 0, 0, "Read Temperature Lock Bit", "Value", 1, 0, 0);
    line("Write 0x5BAB to the TE Board IO expander");
    // Differs from 0x5BAA only in bit 0, which disables the controller. The lock bit must then go
    // high, which shows that the lock seen before depended on the enable.
    writeExpander(0xAB, 0x5B);
    value = readExpander();
    line(text("Read %#x from the TE Board IO Expander - Expected 0x5BAB", unsigned(value)));
    if ((value >> 8) & 1) {
        line("Temperature Lock Bit is High - PASSED", 1);
    } else {
        line("Temperature Lock Bit is Low +++ FAILURE");
        line("Check the TE_ENABLE to ADN8830(U8)", 1);
        result |= E_FAIL;
    }
    writeExpander(0xFF, 0xFF);
    SetControlPortBits(0xB1, 0x20, 0);
    return result;
}

// --- 48: thermistor circuit ---------------------------------------------------------------

HRESULT CQVNoctaneFixtureCtrlr::TestImagerThermistorCircuit() {
    HRESULT result = beginTETest();
    if (FAILED(result)) return result;
    const std::string title = "Verify Imager Temperature Thermistor Circuit";
    ReportTestResult(title, title, 1, 0);
    // Finds all four offsets at 0 degrees, which the rows below then use at other temperatures. A
    // failed search is kept in the result and the rows are still measured and reported.
    result |= FindDACOffsets(1098, 0.0, 1, 1, 1);
    struct Row {
        int32_t t;
        double lower, upper;
    };
    // Degrees, used for both the set point and the simulated imager. The limits are tightest at 0,
    // where the offsets were found, and widen away from it.
    static constexpr Row kRows[4] = {{-60, -62, -58}, {0, -0.5, 0.5}, {25, 24, 26}, {50, 48, 52}};
    // The search's reset leaves branch 0 selected. The set-point DAC and converter are both on
    // branch 1, so one selection serves the whole loop.
    selectBranch(1);
    // The set point's lines go out under the title; its readings under the
    // heading the offset search left.
    for (const Row& row : kRows) {
        ReportTestLine(title, text("Set the Imager Temperature Set Point to %i", row.t));
        WriteDAC12(0x0F, SetPointDacCount(row.t));
        const uint16_t c = readTE(4, 5, 100);
        ReportTestLine(title, text("TE Imager Temperature Set Point Voltage RO %0.5f", ConverterVolts(c)));
        result |= ReportMeasurement(SetTemperature(c), row.t, row.lower, row.upper,
                                    "TE ADS7828 Count Converts to a TE Temperature(celsius) of ",
                                    "Temperature", 1, 5, 3);
    }
    // Here the fixture plays the imager: the force DAC is set on branch 0 and the result read on
    // branch 1 at each row. The midpoint of the limits is the row's temperature, -62 and -58
    // giving -60.
    for (const Row& row : kRows) {
        const std::string heading = text("Set the Imager Temperature to %i", row.t);
        ReportTestResult(heading, heading, 0, 0);
        selectBranch(0);
        WriteDAC12(0x0C, ForceDacCount(row.t));
        selectBranch(1);
        const uint16_t c = readTE(0, 5, 100);
        ReportTestLine(title, text("TE Imager Temperature Voltage RO %0.5f", ConverterVolts(c)));
        result |= ReportMeasurement(ImagerTemperature(c), (row.lower + row.upper) / 2, row.lower,
                                    row.upper, "Count Converts to a TE Temperature(celsius) of ",
                                    "Temperature", 1, 5, 3);
    }
    SetControlPortBits(0xB1, 0x20, 0);
    return result;
}

// --- 53: RTD amplifier gain ---------------------------------------------------------------

HRESULT CQVNoctaneFixtureCtrlr::TestRTDAmplifierGain() {
    HRESULT result = beginTETest();
    if (FAILED(result)) return result;
    result |= FindDACOffsets(1098, 0.0, 1, 1, 1);
    for (const char* t : {"Imager Temperature RTD Differential Amplifier Gain Test", "Performing Test ...."})
        ReportTestResult(t, t, 1, 0);
    // The search has just reset this DAC, but the baseline needs a known 0 with the converter
    // branch selected after it.
    selectBranch(0);
    WriteDAC12(0x0C, 0);
    selectBranch(1);
    double base = 0;
    ReadADS7828(0x48, 0, &base, 5, false, 5);
    int32_t n = 1;
    double previousReadout = 0;
    // Looks for the first force count that lifts the amplifier's output by more than one count
    // above its reading at 0. Below that the output does not follow the input, and a slope taken
    // there would be meaningless.
    for (; n <= 100; ++n) {
        selectBranch(0);
        WriteDAC12(0x0C, n);
        selectBranch(1);
        double mean = 0;
        ReadADS7828(0x48, 0, &mean, 5, false, 5);
        previousReadout = ConverterVolts(mean);
        if (mean > base + 1.0) break;
    }
    // The failure is recorded, but the sweep still runs, starting from count 101, so that its
    // readings reach the report.
    if (n > 100) {
        ReportTestResult("Offset Adjust Failed", "Offset Adjust Failed", 0, 0);
        result = E_FAIL;
    }
    SelectI2CMuxChannel(0x73, 0, 5);
    WriteDAC12(0x0C, n);
    double fixture = 0;
    ReadADS7828(0x4A, 3, &fixture, 5, false, 5);
    // The fixture measures the force level before its division by 9.1; dividing here gives the
    // voltage at the amplifier's input.
    double previousInput = ConverterVolts(fixture) / 9.1;
    n += 25;
    double sum = 0;
    int32_t steps = 0;
    bool good = true;
    // Steps of 25 counts up to, but not including, 2048, which is half the DAC's range.
    while (n < 2048 && !aborted()) {
        SelectI2CMuxChannel(0x73, 0, 5);
        WriteDAC12(0x0C, n);
        ReadADS7828(0x4A, 3, &fixture, 6, false, 5);
        const double input = ConverterVolts(fixture) / 9.1;
        SelectI2CMuxChannel(0x73, 1, 5);
        double te = 0;
        ReadADS7828(0x48, 0, &te, 6, false, 5);
        const double readout = ConverterVolts(te);
        // The slope between neighbouring points, so constant offsets at input and output cancel. A
        // step of 25 counts is about 0.00221 V at the input and should raise the output by about
        // 0.0223 V for a gain of 10.06.
        const double gain = (readout - previousReadout) / (input - previousInput);
        sum += gain;
        ++steps;
        const double error = 10.06 - gain;
        const std::string values = text("DAC: %#x  V/9.1: %.4f  TE: %#x  V: %.4f", unsigned(n), input,
                                        unsigned(static_cast<int32_t>(te)), readout);
        // Written as a negated range so that a gain that is not a number fails too; this happens
        // when neither voltage moved. A gain of 7.9 fails and 9.1 is reported with a +++ mark
        // without failing.
        if (!(error <= 2.0 && error >= -2.0)) {
            const std::string failed = text("Gain %.4f  +++ FAILED", gain);
            ReportTestResult(values, values, 0, 0);
            ReportTestResult(failed, failed, 0, 0);
            result = E_FAIL;
            good = false;
        } else if (error > 0.85 || error < -0.85) {
            const std::string warned = "+++ " + values;
            const std::string g = text("Gain %.4f", gain);
            ReportTestResult(warned, warned, 0, 0);
            ReportTestResult(g, g, 0, 0);
        }
        previousInput = input;
        previousReadout = readout;
        n += 25;
    }
    // An abort before the first step leaves no gains, so the division is guarded.
    const std::string average = text("Average Gain: %.3f", steps ? sum / steps : 0.0);
    // The average is judged only if no single step failed, and against a much tighter window than
    // a step: 9.9 to 10.1. The heading member is set first so that the measurement appears under
    // the average.
    if (good && steps > 0) {
        m_strReportHeading = average;
        result |= ReportMeasurement(sum / steps, 10.06, 9.9, 10.1, "Average Gain of ", "Gain", 1, 5, 2);
    } else {
        ReportTestResult(average, average, 1, 0);
        ReportTestResult(average, "Gain Test Failed", 1, 0);
        result = E_FAIL;
    }
    SetControlPortBits(0xB1, 0x20, 0);
    return result;
}

// --- 54: temperature controller ---------------------------------------------------------

HRESULT CQVNoctaneFixtureCtrlr::TestTemperatureController() {
    HRESULT result = beginTETest();
    if (FAILED(result)) return result;
    const bool assembly = m_boardSelection == kAssemblyNoShutter || m_boardSelection == kAssemblyShutter;
    const Window integrationLimits = assembly ? Window{6.0, 4.5, 7.5} : Window{7.0, 6.0, 8.0};
    // Degrees. Inside this function the name hides the coefficient table kSetPoint;
    // SetPointDacCount still uses the table.
    constexpr int32_t kSetPoint = -30;
    // Must equal entries 2 and 3 of kTEScale, the two drive outputs.
    constexpr double kTeScale = 0.00258164884;
    std::string heading = "Temperature Controller Tests";
    auto line = [&](const std::string& l, int32_t after = 0) { ReportTestResult(heading, l, after, 0); };
    line(heading, 1);
    // Set point only, at the working temperature, with no reset at the end. Without this offset
    // the loop below would compare the imager with a shifted set point.
    const HRESULT setPointSearch = FindDACOffsets(969, -30.0, 1, 0, 0);
    result |= setPointSearch;
    if (FAILED(result)) return result;
    line(text("Set the TE Board Imager Temperature Set Point to %i degrees celsius", kSetPoint), 1);
    {
        const uint16_t count = SetPointDacCount(kSetPoint);
        const uint8_t bytes[2] = {static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count & 0xFF)};
        selectBranch(1);
        I2CWriteTwoBytes(0x0F, bytes);
        Wait(100);
    }
    // The temperature the fixture simulates for the imager. It starts 15 degrees warmer than the
    // set point, so the controller should drive hard at first.
    double F = -15.0;
    ReportTestLine(heading, text("Set the Test Fixture board Imager Temperature Force DAC to %0.3f "
                                 "degrees celsius", F));
    selectBranch(0);
    writeForce(ForceDacCount(F));
    line("Enable the Peltier With Load On", 1);
    // The load is connected and given ten seconds before the controller is enabled, then the
    // controller gets five more before anything is measured.
    SetControlPortBitsSlowly(0xB0, 0x02, 1, 50);
    Wait(10000);
    selectBranch(1);
    writeExpander(0xFE, 0xFF);
    Wait(5000);
    // The force offset is searched with the load on and the controller running, at the level the
    // loop starts from. The set-point offset is left alone, and without a reset both DACs keep
    // their levels.
    const HRESULT forceSearch = FindDACOffsets(1034, -15.0, 0, 1, 0);
    result |= forceSearch;
    if (FAILED(result)) return result;
    line(" ");
    // The drive in volts from the converter's mean, not its whole count:
    // a count's truncation moves a check's verdict at its limits.
    auto volts = [&](int32_t channel, int32_t samples, double waitMs) {
        double mean = 0;
        ReadADS7828(0x48, channel, &mean, samples, false, waitMs);
        return mean * kTeScale;
    };
    selectBranch(1);
    // A drive read on converter words with their bad bits set is a failed
    // check, whatever the low twelve bits say.
    auto driveCheck = [&](int32_t channel, double expected, double lower, double upper,
                          const char* label) {
        double mean = 0;
        HRESULT check = S_OK;
        if (!ReadADS7828(0x48, channel, &mean, 5, false, 5)) {
            line("*** TE Board ADS7828 Read Failure");
            check = E_FAIL;
        }
        return check |
               ReportMeasurement(mean * kTeScale, expected, lower, upper, label, "NULL", 1, 5, 3);
    };
    // With the imager still warmer than the set point, the drive must sit near its top on one
    // output and near zero on the other before the loop is worth running.
    result |= driveCheck(2, 8.575, 8.2, 8.8, "TE_PLUS Voltage:");
    result |= driveCheck(3, 0.1, 0.085, 0.105, "TE_MINUS Voltage:");

    // The loop's timing comes from the clock interface in milliseconds.
    auto& clock = kestrola::os::currentClock();
    auto previous = clock.now();
    const auto origin = previous;
    auto seconds = [&](std::chrono::steady_clock::time_point at) {
        return std::chrono::duration<double>(at - origin).count();
    };
    // Starting pace of the loop. It is quickened while the drive falls, so that the integration
    // time is sampled finely, and slowed again afterwards.
    int32_t pause = 500, samples = 5, muxWait = 100;
    double conversionWait = 5;
    int32_t lockCount = 0, passes = 0, loopLines = 0, k = 0, lowCount = 0;
    bool started = false, rise = false, lockDone = false, firstStep = false, timingDone = false;
    // The high start value keeps the first sample from counting as a rise. Infinity makes an
    // integration time that was never measured fall outside its limits.
    double previousTePlus = 1000.0, integration = std::numeric_limits<double>::infinity();
    double firstTime = 0, firstVolts = 0, minimum = 0.0, maximum = 0.0;
    std::array<double, 25> maxima{};
    int32_t maximaCount = 0;
    int64_t elapsedTotal = 0;
    while (result == S_OK) {
        if (aborted()) {
            result = E_FAIL;
            break;
        }
        // The force is written on branch 0, and branch 1 is selected for the readings. The time is
        // taken after the pause and just before the first reading, so that it belongs to the drive
        // voltage.
        SelectI2CMuxChannel(0x73, 0, muxWait);
        writeForce(ForceDacCount(F));
        SelectI2CMuxChannel(0x73, 1, muxWait);
        Wait(pause);
        const auto now = clock.now();
        const double tePlus = volts(2, samples, conversionWait);
        const double temperature = ImagerTemperature(readTE(0, samples, conversionWait));
        const double teMinus = volts(3, samples, conversionWait);
        ReportTestLine(heading, text("Temp: %0.5f  TF Force Temp: %0.3f  TE_PLUS: %.3f  TE_MINUS: %.3f",
                                     temperature, F, tePlus, teMinus));
        const int64_t elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - previous).count();
        elapsedTotal += elapsed;
        ReportTestLine(heading, text("Time Elapsed this Loop in milliseconds: %i    Lock Count: %i",
                                     static_cast<int32_t>(elapsed), lockCount));
        previous = now;
        if (started) ReportTestLine(heading, text("Loop Count: %i", ++loopLines));
        // The integration measurement.
        if (temperature < kSetPoint && !lockDone && tePlus <= 5.5 && k < 20) {
            // Takes the drive at sample 0 and again at sample 9 while it falls, and divides the
            // time by the fall in volts. From 5.4 V at 2.0 s to 4.9 V at 5.5 s is 3.5 s for 0.5 V,
            // or 7.0.
            if (k == 0) {
                ReportTestLine(heading, "Getting First Integration Voltage and Time");
                firstTime = seconds(now);
                firstVolts = tePlus;
            }
            if (k == 9) {
                ReportTestLine(heading, "Getting Second Integration Voltage and Time");
                const double secondTime = seconds(now);
                integration = firstVolts != tePlus ? (secondTime - firstTime) / (firstVolts - tePlus)
                                                   : std::numeric_limits<double>::infinity();
                heading = text("Integration Time: %0.3f", integration);
            }
            if (k <= 9) {
                // A rise during the timing means the fall had not really begun. The index goes to
                // -4 and is raised to -3 below, so three passes are let go before sample 0 is
                // taken again. This restart happens once.
                if (previousTePlus < tePlus && !rise) {
                    ReportTestLine(heading, "TE Plus Rise Detected - Restart Integration Timing");
                    rise = true;
                    k = -4;
                }
                previousTePlus = tePlus;
            }
            ++k;
            started = true;
        }
        if (tePlus < 0.025 && !lockDone) {
            // The drive is at zero. After ten such passes, counted in total and not in a row, the
            // falling phase is over, and the branch that adjusts the force may also raise it.
            started = false;
            if (++lowCount >= 10) lockDone = true;
        } else if (temperature < kSetPoint && !lockDone && tePlus > 5.0 && tePlus < 8.25) {
            pause = 0;
            samples = 15;
            conversionWait = 0;
            muxWait = 0;
            // A single step of 2 degrees below the current force starts the fall that is being
            // timed. It is written at once rather than at the top of the next pass.
            if (!firstStep) {
                firstStep = true;
                F -= 2.0;
                ReportTestLine(heading, text("dTemp: %0.5f", F));
                SelectI2CMuxChannel(0x73, 0, muxWait);
                writeForce(ForceDacCount(F));
            }
        } else if (temperature < kSetPoint && !lockDone && tePlus <= 5.0) {
            if (tePlus <= 4.0 && !timingDone) {
                samples = 5;
                conversionWait = 5;
                muxWait = 100;
                timingDone = true;
            }
        } else {
            // Nudges the simulated imager to bring the drive between 4.25 and 4.65 V, where the
            // force is left alone. A higher drive lowers the force; a lower one raises it once
            // lockDone is set and lowers it before that. At 4.1 V with lockDone set, -32.0 becomes
            // -31.8.
            pause = 500;
            if (tePlus >= 5.0) F -= 0.1;
            else if (tePlus > 4.65) F -= 0.2;
            else if (tePlus >= 4.25) {
            } else if (tePlus > 4.0) F += lockDone ? 0.2 : -0.2;
            else F += lockDone ? 0.1 : -0.1;
        }
        // Lock: 31 consecutive passes with the lock bit low.
        SelectI2CMuxChannel(0x73, 1, muxWait);
        if (((readExpander() >> 8) & 0x01) == 0) {
            // The way out with a pass so far; a single pass with the bit high starts the count
            // again.
            if (++lockCount > 30) break;
        } else {
            lockCount = 0;
        }
        if (++passes > 750) {
            heading = "Unable to Lock";
            line("Unable to Lock   +++ FAILED");
            result = E_FAIL;
            break;
        }
        if (temperature < minimum && !firstStep && !lockDone) {
            // The minimum is followed until the 2 degree step or the end of the falling phase, and
            // each new low restarts the maximum from there. It starts at 0, so the first reading
            // below zero sets both.
            minimum = maximum = temperature;
            if (minimum < -45.0) {
                heading = "Lock Minimum Temperature Below -45";
                line("Lock Minimum Temperature Below -45   +++ FAILED");
                result = E_FAIL;
                break;
            }
        } else if (temperature > maximum && temperature > minimum) {
            maximum = temperature;
            // The ring keeps the latest 25 new maxima; the 26th overwrites the first.
            maxima[static_cast<size_t>(maximaCount++ % 25)] = temperature;
            if (maximum > -15.0) {
                heading = "Lock Minimum Temperature Above -15";
                line("Lock Minimum Temperature Above -15   +++ FAILED");
                result = E_FAIL;
                break;
            }
        }
    }
    if (result == S_OK) {
        // The mean of the maxima stored (fewer than 25 when the ring is not full).
        const int32_t stored = std::min(maximaCount, 25);
        double sum = 0;
        for (int32_t i = 0; i < stored; ++i) sum += maxima[static_cast<size_t>(i)];
        // With no maximum stored, the running maximum stands in, which avoids dividing by zero.
        const double lockMaximum = stored ? sum / stored : maximum;
        line(" ");
        result |= ReportMeasurement(integration, integrationLimits.expected, integrationLimits.lower,
                                    integrationLimits.upper, "1 Volt Integration Time:", "Time", 1, 3, 3);
        line(text("Lock Minimum Temperature: %0.3f   Lock Maximum Temperature: %0.3f", minimum,
                  lockMaximum),
             1);
        result |= ReportMeasurement(minimum, -38.5, -40.0, -37.0, "Lock Minimum Temperature: ",
                                    "Temperature ", 1, 5, 3);
        result |= ReportMeasurement(lockMaximum, -29.0, -30.5, -27.5, "Lock Maximum Temperature: ",
                                    "Temperature ", 1, 5, 3);
    }
    (void)elapsedTotal;
    // Reached after a lock, a failure or an abort in the loop, so the load and the controller are
    // switched off in all these cases.
    line("Turn the Peltier Load Off");
    SetControlPortBitsSlowly(0xB0, 0x07, 0, 50);
    SetControlPortBits(0xB1, 0x20, 0);
    selectBranch(1);
    writeExpander(0xFF, 0xFF);
    return result;
}

// --- 55: fault detection ----------------------------------------------------------------

HRESULT CQVNoctaneFixtureCtrlr::TestTemperatureFaults() {
    HRESULT result = beginTETest();
    if (FAILED(result)) return result;
    std::string heading;
    auto line = [&](const std::string& l, int32_t after = 0) { ReportTestResult(heading, l, after, 0); };
    // One probe at F: the TE temperature and the expander after it.
    auto probe = [&](double f, double* te, uint16_t* expander, bool hotRecovery) {
        selectBranch(0);
        writeForce(ForceDacCount(f));
        selectBranch(1);
        Wait(500);
        *te = ImagerTemperature(readTE(0, 3, 10));
        // Writes all ones to the second byte before reading the flags there, and keeps bit 0 of
        // the first byte low so that the controller stays enabled.
        writeExpander(0xFE, 0xFF);
        *expander = readExpander();
        line(text(hotRecovery ? "Force DAC Temp: %.2f   TE Temp: %.02f   IO Expander: %#x "
                              : "Force DAC Temp: %.2f   TE Temp: %.2f   IO Expander: %#x ",
                  f, *te, unsigned(*expander)));
    };
    // The imager fault is bit 1 of the second byte, active low: 0xFDFE is a fault and 0xFFFE is
    // not.
    auto faulted = [](uint16_t expander) { return ((expander >> 8) & 0x02) == 0; };
    struct Side {
        double start, step;
        uint16_t target;
        double searchAt;
        double low, high;       // the fault window
        const char* expected;   // the expected-fault line
        double recoverNear, recoverFar;  // the recovery window from f
        const char* title;
        const char* hysteresis;
        const char* tooClose;
    };
    // The hot side walks up from 40 and the cold side down from -70, one degree per probe. The
    // offsets are found near the expected fault, at 60 and -90, because that is where the readings
    // have to be right.
    const Side sides[2] = {
        {40.0, 1.0, 1354, 60.0, 55.0, 65.0,
         "Expected Fault Temp: 60   Minimum: %0.2f   Maximum: 65.0", -3.0, -7.0,
         "Look For the Imager Temp Fault When Too Hot", "High Temerature Fault Response Hysteresis Test",
         "Fault Reset Too Close to the High Temp Set Point"},
        {-70.0, -1.0, 706, -90.0, -98.0, -92.0, "Expected Fault Temp: -94   Minimum: %.2f   Maximum: -92",
         1.5, 4.5, "Look For the Imager Temp Fault When Too Cold",
         "Low Temperature Fault Response Hysteresis Test", "Fault Reset Too Close to the Low Temp Set Point"},
    };
    for (int s = 0; s < 2; ++s) {
        const Side& side = sides[s];
        const bool hot = s == 0;
        const HRESULT search = FindDACOffsets(side.target, side.searchAt, 1, 1, 1);
        if (FAILED(search)) return search;
        line(side.title, 1);
        // The lower limit printed here must agree with the side's low value; the upper one is part
        // of the text itself.
        const std::string expected = text(side.expected, hot ? 55.0 : -98.0);
        double f = side.start, te = 0, fault = 0;
        uint16_t expander = 0;
        bool good = false;
        for (int32_t pass = 0;; ++pass) {
            if (aborted() || pass >= kWalkLimit) {
                // A walk that ran out of passes says so; an abort is the run's.
                if (!aborted()) {
                    heading = text("No Fault Generated within %i Steps", kWalkLimit);
                    line(heading + " +++ FAILED");
                    line(expected, 1);
                }
                result = E_FAIL;
                break;
            }
            probe(f, &te, &expander, false);
            // Moves on before the verdict, so when a fault is found f is already one step past the
            // level that caused it.
            f += side.step;
            // Leaving the far side of the window fails whatever the flag says, and a fault before
            // its near side fails as too early. On the hot side, 65 without an earlier fault ends
            // the walk, a fault at 54 is early, and one at 58 passes.
            const bool beyond = hot ? te >= side.high : te < side.low;
            const bool early = hot ? te < side.low : te >= side.high;
            if (beyond) {
                heading = "No Fault Generated by Out of limit Temperature";
                line("No Fault Generated by Out of limit Temperature +++ FAILED");
                line(expected, 1);
                result = E_FAIL;
                break;
            }
            if (faulted(expander) && early) {
                heading = "Fault Generated by in limit Temperature";
                line("Fault Generated by in limit Temperature +++ FAILED");
                // The cold side's report has no blank line after this one.
                line(expected, hot ? 1 : 0);
                result = E_FAIL;
                break;
            }
            if (faulted(expander)) {
                line(text("Fault Detected at %.2f  - PASSED", te));
                line(expected, 1);
                fault = te;
                good = true;
                break;
            }
        }
        if (good) {
            line(side.hysteresis, 1);
            // Recovery: back the other way until the fault clears.
            const double nearEnd = fault + side.recoverNear, farEnd = fault - (hot ? 7.0 : -4.5);
            // A hot fault at 60 must clear between 57 and 53, with 55 expected; a cold one at -94
            // must clear between -92.5 and -89.5, with -91 expected.
            const double expectedRecovery = hot ? fault - 5.0 : fault + 3.0;
            const std::string recovery =
                text("Expected Recovery Temp: %.2f   Minimum: %.2f   Maximum %.2f", expectedRecovery,
                     hot ? farEnd : nearEnd, hot ? nearEnd : farEnd);
            for (int32_t pass = 0;; ++pass) {
                if (aborted() || pass >= kWalkLimit) {
                    if (!aborted()) {
                        heading = text("Fault Condition didn't recover within %i Steps", kWalkLimit);
                        line(heading + " +++FAILED");
                        line(recovery, 1);
                    }
                    result = E_FAIL;
                    break;
                }
                // The first probe is one step beyond the fault, and each later one comes back by a
                // degree.
                probe(f, &te, &expander, hot);
                f -= side.step;
                // Passing the far end is checked before the flag, so a fault that clears beyond it
                // still fails. The comparisons are strict, so a reading exactly on either end
                // passes.
                const bool late = hot ? te < farEnd : te > farEnd;
                const bool tooClose = hot ? te > nearEnd : te < nearEnd;
                if (late) {
                    heading = text("Fault Condition didn't recover at %.2f", te);
                    line(text("Fault Condition didn't recover at %.2f +++FAILED", te));
                    line(recovery, 1);
                    result = E_FAIL;
                    break;
                }
                if (!faulted(expander) && tooClose) {
                    heading = side.tooClose;
                    line(text("%s. Fault Reset at %.2f  +++FAILED", side.tooClose, te));
                    line(recovery, 1);
                    result = E_FAIL;
                    break;
                }
                if (!faulted(expander)) {
                    line(text("Fault Generated at %.2f  Fault Reset at %.2f PASSED", fault, te));
                    line(recovery, 1);
                    break;
                }
            }
        }
        // Disables the controller before the cold side's search; after the cold side, endTETest
        // does it.
        if (hot) {
            selectBranch(1);
            writeExpander(0xFF, 0xFF);
        }
    }
    // Runs even if a fault walk failed, so that the report covers the sensor as well; a failed
    // offset search has already returned.
    result |= RunLM75Test();
    SetControlPortBitsSlowly(0xB0, 0x08, 1, 50);
    SetControlPortBitsSlowly(0xB0, 0x07, 0, 50);
    endTETest(true);
    return result;
}
