// The test fixture of the CCD board tests as the controller reaches it over
// its I2C bus: ADS7828 converters, 12- and 8-bit DACs, I/O expanders behind
// the multiplexers 0x70, 0x71, 0x74 and 0x76, the controller firmware's
// readout values, the fixture's supply switches and the channel tables.
//
// Every operation leaves the bus in its restore state (0x71/0 and 0x74/3, or
// 0x70 released) unless its comment says otherwise. A transfer the board
// rejects raises the port's error (_com_error); the test's top catches it.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "hardware/QVHardware/usb_ccd/noctane_controller.h"
#include "hardware/support/com_error.h"

namespace {

// Mux selections outlast the call that makes them, and several chips share one address, so the
// selected path decides which chip answers. Address 0x0F, for example, is the DAC of
// SetTwentyKHzDac2 behind 0x74/0 and that of SetAuxDac behind 0x74/1. An operation therefore has
// to select its path before it transfers.
constexpr uint8_t kMux70 = 0x70, kMux71 = 0x71, kMux74 = 0x74, kMux76 = 0x76;
constexpr int8_t kNone = -1;
constexpr uint8_t kSignalAdc = 0x4A;  // the signal rows' ADS7828
constexpr uint8_t kPowerAdc = 0x48;   // the translator rows' and the currents' ADS7828

// Scales of the fixture signal rows (volts per count).
constexpr double kSignalScale[16] = {0.001221, 0.00061035, 0.003062, 0.001221, 0.001221,
                                     0.002981, 0.00061035, 0.00061035, 0.001221, 0.000153,
                                     0.003062, 0.001221,   0.001221, 0.000807, 0.00061,
                                     0.00061};
// The third value of the DAC signal rows: their full-scale voltage.
constexpr double kSignalFullScale[16] = {5.0, 2.499, 12.5, 5.0, 5.0, 10.0, 2.499, 1.25,
                                         5.0, 0.625, 12.542, 5.0, 5.0, 3.305, 2.5, 2.5};
constexpr uint8_t kCCDFixtureExpander = 0x20;
// Indexed by converter channel. Entry 2 is negative, so positive counts there stand for a negative
// voltage: 2000 counts give about -11.03 V.
constexpr double kTranslatorScale[8] = {0.001528, 0.005513, -0.005513, 0.00061035,
                                        0.007355, 0.00076294, 0.00061035, 0.00061035};
// The fixture current rows (ADS7828 0x48 behind 0x74/1).
constexpr double kCurrentScale[8] = {0.00076294, 0.00076294, 0.00076294, 0.00061035,
                                     0.00076294, 0.00076294, 0.00076294, 0.00076294};

// Selects the fixture's branch: 0x71 channel 0, 0x76 channel 0 when
// `via76`, then 0x74 `channel`; true when every selection was taken.
bool selectFixtureBranch(CQVNoctane& c, bool via76, int8_t channel) {
    // Each selection is made even after one that failed, because the call stands to the left of
    // "&& ok". Swapping the operands would skip the remaining muxes and leave them on an old
    // channel.
    bool ok = c.SelectI2CMuxChannel(kMux71, 0, 25);
    if (via76) ok = c.SelectI2CMuxChannel(kMux76, 0, 25) && ok;
    return c.SelectI2CMuxChannel(kMux74, channel, 25) && ok;
}

// Selects the CCD fixture's branch: 0x71/0, 0x74/3, then 0x70 `channel`.
void selectCCDFixtureBranch(CQVNoctane& c, int8_t channel) {
    // The first two selections already are the restore state, so a caller only has to release 0x70
    // when it is done.
    c.SelectI2CMuxChannel(kMux71, 0, 25);
    c.SelectI2CMuxChannel(kMux74, 3, 25);
    c.SelectI2CMuxChannel(kMux70, channel, 25);
}

// The bus back in its restore state (0x71/0 and 0x74/3).
void restoreBus(CQVNoctane& c) {
    // Touches neither 0x70 nor 0x76: after a branch selected with via76, 0x76 stays on channel 0.
    c.SelectI2CMuxChannel(kMux71, 0, 25);
    c.SelectI2CMuxChannel(kMux74, 3, 25);
}

// Writes the CCD fixture's DAC at `address` behind 0x70 `channel`, then
// takes 0x70 off the bus and waits; true when the DAC took the value.
bool writeCCDFixtureDac(CQVNoctane& c, int8_t channel, uint16_t address, uint16_t value, int32_t waitMs) {
    selectCCDFixtureBranch(c, channel);
    const bool ok = c.WriteDAC12(address, value);
    // 0x70 is released also after a refused value. Left on channel 1, it would keep the DAC at
    // 0x0C reachable while SetFanSpeedDac, which selects 0x74/3 too, writes to its own chip at
    // 0x0C.
    c.SelectI2CMuxChannel(kMux70, kNone, 25);
    c.Wait(waitMs);
    return ok;
}

// The pattern may use one or two unsigned conversions; an unused second argument is ignored. Text
// beyond 95 characters is cut off.
std::string hexText(const char* pattern, unsigned a, unsigned b = 0) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, pattern, a, b);
    return buffer;
}

}  // namespace

// --- primitives ----------------------------------------------------------------------

bool CQVNoctane::ReadADS7828(uint16_t address, int32_t channel, double* counts, int32_t count,
                             bool trace, double waitMs) {
    // The converter wants the channel's lowest bit on top and the other two below it. Channel 5
    // (binary 101) becomes select 6 (binary 110), and the command byte is 0x8C | 0x60 = 0xEC.
    const unsigned select = ((channel & 1) << 2) | ((channel & 6) >> 1);
    uint8_t command = static_cast<uint8_t>(0x8C | (select << 4));
    if (trace) ReportTestResult(m_strReportHeading, hexText("Select ADS7828 register %#x", command), 0, 0);
    bool good = true;
    // 4096 lies above any 12-bit sample, so the first sample always replaces it.
    uint32_t smallest = 4096, largest = 0, sum = 0;
    uint16_t word = 0;
    // Two conversions more than asked for are taken, because the smallest and the largest sample
    // are dropped below. A count of 50 costs 52 conversions and as many waits. A count of 0 still
    // runs two conversions, but the result is 0.
    for (int32_t i = 0; i < count + 2; ++i) {
        CheckedI2C(0, static_cast<uint8_t>(address), &command, 1);
        // The wait falls between the command and the read of its result, and fractions of a
        // millisecond are cut off: 0.5 waits 0.
        Wait(static_cast<int32_t>(waitMs));
        uint8_t bytes[2] = {0, 0};
        CheckedI2C(1, static_cast<uint8_t>(address), bytes, 2);
        word = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
        // A sample has 12 bits, so a set bit among the upper four marks the whole read as failed.
        // The loop goes on and the masked sample still enters the average, which is why the result
        // must be looked at before the value.
        if (word & 0xF000) good = false;
        const uint32_t sample = word & 0x0FFF;
        sum += sample;
        smallest = std::min(smallest, sample);
        largest = std::max(largest, sample);
    }
    // Removing one lowest and one highest sample keeps a single outlier out of the average.
    // Samples 100, 101, 102 and 900 with a count of 2 leave 203, an average of 101.5.
    sum -= smallest + largest;
    *counts = count > 0 ? double(sum) / count : 0.0;
    // The trace shows the raw word of the last conversion, not the average.
    if (trace)
        ReportTestResult(m_strReportHeading,
                         hexText("ADS7828 register %#x contained data %#x", command, word), 0, 0);
    return good;
}

// Selects no branch itself: the caller must have put the wanted converter on the bus. Tracing is
// always on and each conversion waits 100 ms, so a count of 10 takes at least 1.2 s.
bool CQVNoctane::ReadScaledADS7828(uint16_t address, int32_t channel, double* volts,
                                   const double scale[8], int32_t count) {
    double counts = 0;
    const bool good = ReadADS7828(address, channel, &counts, count, true, 100);
    *volts = counts * scale[channel & 7];
    return good;
}

bool CQVNoctane::WriteDAC12(uint16_t address, int32_t value) {
    // An out-of-range value is refused before any bus traffic, so the DAC keeps its level and the
    // 100 ms wait is skipped.
    if (value < 0 || value > 4095) return false;
    // The high byte goes first, with its upper four bits zero: 3000 (0x0BB8) is sent as 0x0B,
    // 0xB8.
    const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)};
    const bool ok = I2CWriteTwoBytes(static_cast<uint8_t>(address), bytes);
    Wait(100);
    return ok;
}

bool CQVNoctane::WriteDAC8(uint16_t address, int32_t value) {
    if (value < 0 || value > 255) return false;
    // The 8-bit value is sent left-justified in a 12-bit field, that is as value * 16: 0xA5
    // becomes 0x0A, 0x50.
    const uint8_t bytes[2] = {static_cast<uint8_t>((value >> 4) & 0x0F),
                              static_cast<uint8_t>((value << 4) & 0xF0)};
    const bool ok = I2CWriteTwoBytes(static_cast<uint8_t>(address), bytes);
    Wait(100);
    return ok;
}

bool CQVNoctane::VoltsToCounts(int32_t fullScaleCounts, double fullScaleVolts, double volts,
                               int32_t* counts) {
    if (fullScaleVolts == 0) return false;
    // Volts and full scale must have the same sign; 0 V passes with either. On every false return
    // counts stays untouched, so the caller has to give it a starting value.
    if ((volts < 0 && fullScaleVolts > 0) || (volts > 0 && fullScaleVolts < 0)) return false;
    const double exact = volts * fullScaleCounts / fullScaleVolts;
    // Not a number, or more counts than an int holds: no count stands for it.
    if (!(std::fabs(exact) < 2147483648.0)) return false;
    *counts = static_cast<int32_t>(exact);
    // The fraction is cut off, not rounded: half of full scale on 4095 counts is 2047.5 and gives
    // 2047. Volts above full scale are not limited here, so twice the full scale gives 8190 and
    // the DAC write has to refuse it.
    return true;
}

// The float travels as its four raw bytes in the host's byte order. Writing uses index 4 of the
// request and GetReadoutValue reads with index 3.
bool CQVNoctane::SetReadoutValue(uint16_t code, float value) {
    uint8_t bytes[4];
    std::memcpy(bytes, &value, 4);
    VendorRequest(m_pPort.get(), 0, kParameterRequest, code, 4, bytes, 4);
    return true;
}

bool CQVNoctane::GetReadoutValue(uint16_t code, float* value) {
    // The whole reply cleared first: a short answer is a failed read, never
    // a stale value.
    uint8_t bytes[8] = {};
    const uint32_t got = VendorRequest(m_pPort.get(), 1, kParameterRequest, code, 3, bytes, 8);
    // A short reply leaves by exception, so this method never returns false, and an average in
    // progress ends without writing its output.
    if (got < 4) throw _com_error(E_FAIL);
    std::memcpy(value, bytes, 4);
    return true;
}

// A plain mean without the dropped extremes of ReadADS7828, so a single outlier counts in full.
// With a count of 0 nothing is read and the value is 0.
bool CQVNoctane::ReadReadoutAverage(uint16_t code, double* value, int32_t count) {
    bool ok = true;
    double sum = 0;
    for (int32_t i = 0; i < count; ++i) {
        float v = 0;
        ok = GetReadoutValue(code, &v) && ok;
        sum += v;
    }
    *value = count > 0 ? sum / count : 0.0;
    return ok;
}

bool CQVNoctane::ReadReadoutAboveGround(uint16_t code, double* value, int32_t count) {
    double reading = 0, ground = 0;
    bool ok = ReadReadoutAverage(code, &reading, count);
    // Code 104 is the ground reading itself. It is returned as measured, since subtracting it from
    // itself would always give about 0.
    if (code != 104) ok = ReadReadoutAverage(104, &ground, count) && ok;
    *value = reading - ground;
    return ok;
}

// A value that is no number lies outside every range: it is replaced too.
bool CQVNoctane::SetReadoutCode112(float value) {
    // An out-of-range value is not limited to the nearest bound but replaced by 0: 3.5 writes 0,
    // not 3.
    SetReadoutValue(112, value >= 0 && value <= 3 ? value : 0.0f);
    return true;
}

bool CQVNoctane::SetReadoutCode178(float value) {
    // Here the replacement is the lower bound, 1, for values too high as well as too low: both 0.5
    // and 4 write 1.
    SetReadoutValue(178, value >= 1 && value <= 3 ? value : 1.0f);
    return true;
}

// Looks the range up by code alone; the unnamed value is not compared, so the caller does that
// with the bounds. A code outside 153 to 160 returns false and leaves both bounds as they were.
bool CQVNoctane::CheckOctalDacRange(uint16_t code, double, double* lower, double* upper) {
    if (code >= 153 && code <= 156) {
        *lower = 0, *upper = 25;
        return true;
    }
    if (code >= 157 && code <= 160) {
        *lower = -10, *upper = 0;
        return true;
    }
    return false;
}

// --- table-driven signals ------------------------------------------------------------


bool CQVNoctane::SetPreAmpDac1(uint16_t value, int32_t waitMs) {
    // The branch must be selected before the write and restored after it. The level has
    // WriteDAC12's own 100 ms plus waitMs to settle before the bus is handed back.
    selectFixtureBranch(*this, false, 0);
    const bool ok = WriteDAC12(0x0C, value);
    Wait(waitMs);
    restoreBus(*this);
    return ok;
}

bool CQVNoctane::SetPreAmpDac2(uint16_t value, int32_t waitMs) {
    selectFixtureBranch(*this, false, 0);
    WriteDAC12(0x0D, value);
    Wait(waitMs);
    restoreBus(*this);
    return true;
}

bool CQVNoctane::SetTwentyKHzDac1(uint16_t value, int32_t waitMs) {
    // This DAC is reached with 0x76 on channel 0 as well, unlike the other DACs behind 0x74/0.
    selectFixtureBranch(*this, true, 0);
    WriteDAC12(0x0E, value);
    Wait(waitMs);
    restoreBus(*this);
    return true;
}

bool CQVNoctane::SetTwentyKHzDac2(uint16_t value, int32_t waitMs) {
    selectFixtureBranch(*this, false, 0);
    WriteDAC12(0x0F, value);
    Wait(waitMs);
    restoreBus(*this);
    return true;
}

bool CQVNoctane::SetAuxDac(uint16_t value, int32_t waitMs) {
    // Only the 0x74 channel tells this DAC from the one in SetTwentyKHzDac2, which has the same
    // address 0x0F behind channel 0.
    selectFixtureBranch(*this, false, 1);
    WriteDAC12(0x0F, value);
    Wait(waitMs);
    restoreBus(*this);
    return true;
}

// Drops only the caller's extra wait; the 100 ms inside WriteDAC12 remain. The result covers the
// branch selection as well as the write.
bool CQVNoctane::SetAuxDacNoWait(uint16_t value) {
    bool ok = selectFixtureBranch(*this, false, 1);
    ok = WriteDAC12(0x0F, value) && ok;
    restoreBus(*this);
    return ok;
}


// A reader answers whether the converter gave its samples: a failed read
// leaves a value (often 0) that must not pass as measured.
#define QV_FIXTURE_READER(name, via76, channel, scale)                                      \
    bool CQVNoctane::name(double* out, int32_t count, bool trace, double waitMs) {          \
        selectFixtureBranch(*this, via76, 1);                                               \
        double counts = 0;                                                                  \
        const bool read = ReadADS7828(kSignalAdc, channel, &counts, count, trace, waitMs);  \
        *out = (scale) == 0 ? counts : counts * (scale);                                    \
        restoreBus(*this);                                                                  \
        return read;                                                                        \
    }

// A scale of 0 in these rows means "deliver counts"; any other scale delivers volts. On channel 3,
// 2000 counts give 2000 * 0.001221 = 2.442 V. The converter sits behind 0x74/1, while the DACs it
// reads back, apart from the aux DAC, are written behind 0x74/0.
QV_FIXTURE_READER(ReadPreAmpDac1Counts, false, 0, 0)
QV_FIXTURE_READER(ReadPreAmpDac2Counts, false, 1, 0)
QV_FIXTURE_READER(ReadPreAmpTestSignalCounts, true, 2, 0)
QV_FIXTURE_READER(ReadTwentyKHzDac1, true, 3, kSignalScale[3])
QV_FIXTURE_READER(ReadTwentyKHzDac2Counts, true, 4, 0)
QV_FIXTURE_READER(ReadTwentyKHzTestSignal, true, 5, kSignalScale[5])
#undef QV_FIXTURE_READER

bool CQVNoctane::ReadAuxTestSignal(double* out, int32_t count, bool trace, double waitMs) {
    // The converter sees the signal halved and shifted up by 1.25 V, which the formula below
    // undoes: 0 counts give -2.5 V and 2048 counts about 0 V. A failed read with 0 counts thus
    // looks like a real -2.5 V, and only the result tells them apart.
    selectFixtureBranch(*this, true, 1);
    double counts = 0;
    const bool read = ReadADS7828(kSignalAdc, 7, &counts, count, trace, waitMs);
    *out = (counts * kSignalScale[7] - 1.25) * 2;
    restoreBus(*this);
    return read;
}

bool CQVNoctane::ReadAuxTestSignalQuick(double* out, int32_t count) {
    // Unlike ReadAuxTestSignal, this leaves 0x76 as it is, uses a fixed 25 ms wait without trace,
    // and counts a failed selection as a failed read.
    bool ok = selectFixtureBranch(*this, false, 1);
    double counts = 0;
    ok = ReadADS7828(kSignalAdc, 7, &counts, count, false, 25) && ok;
    *out = (counts * kSignalScale[7] - 1.25) * 2;
    restoreBus(*this);
    return ok;
}

bool CQVNoctane::SetCCDFixtureDac1(uint16_t value, int32_t waitMs) {
    return writeCCDFixtureDac(*this, 1, 0x0C, value, waitMs);
}

bool CQVNoctane::SetCCDFixtureDac2(uint16_t value, int32_t waitMs) {
    return writeCCDFixtureDac(*this, 0, 0x0D, value, waitMs);
}

bool CQVNoctane::SetCCDFixtureTestSignal(double volts, int32_t waitMs) {
    // A failed conversion writes 0: no stale level stays on the input.
    int32_t counts = 0;
    // 5 V gives 1632 counts. 20 V gives 6530, which WriteDAC12 refuses, so the DAC keeps its old
    // level and the result is false. A negative voltage fails the conversion and writes 0.
    VoltsToCounts(4095, kSignalFullScale[10], volts, &counts);
    // More counts than the value carries stay more than the DAC takes: the
    // write is refused, never wrapped to another level.
    return SetCCDFixtureDac1(static_cast<uint16_t>(std::min<int32_t>(counts, 0xFFFF)), waitMs);
}

// These readers release only 0x70 at the end, because selectCCDFixtureBranch has already put 0x71
// and 0x74 in their restore state.
#define QV_CCD_FIXTURE_READER(name, channel, scale)                                         \
    bool CQVNoctane::name(double* out, int32_t count, bool trace, double waitMs) {          \
        selectCCDFixtureBranch(*this, 1);                                                   \
        double counts = 0;                                                                  \
        const bool read = ReadADS7828(kSignalAdc, channel, &counts, count, trace, waitMs);  \
        *out = (scale) == 0 ? counts : counts * (scale);                                    \
        SelectI2CMuxChannel(kMux70, kNone, 25);                                             \
        return read;                                                                        \
    }

// From converter channel 2 on, the scale index is the channel plus 8: channel 2 uses entry 10 and
// channel 6 entry 14. Keep the two in step when adding a row.
QV_CCD_FIXTURE_READER(ReadCCDFixtureDac1Counts, 0, 0)
QV_CCD_FIXTURE_READER(ReadCCDFixtureDac2Counts, 1, 0)
QV_CCD_FIXTURE_READER(ReadCCDFixtureTestSignal, 2, kSignalScale[10])
QV_CCD_FIXTURE_READER(ReadLaserPowerVoltage, 3, kSignalScale[11])
QV_CCD_FIXTURE_READER(ReadBatteryTestVoltage, 4, kSignalScale[12])
QV_CCD_FIXTURE_READER(ReadExtI2CDacVoltage, 5, kSignalScale[13])
QV_CCD_FIXTURE_READER(ReadTranslatorRegulator, 6, kSignalScale[14])
#undef QV_CCD_FIXTURE_READER

bool CQVNoctane::WriteCCDFixtureExpander(uint8_t first, uint8_t second, int32_t waitMs) {
    // Every step runs, also after one that failed; the result is their AND.
    bool ok = SelectI2CMuxChannel(kMux71, 0, 5);
    ok = SelectI2CMuxChannel(kMux70, 1, 5) && ok;
    ok = SelectI2CMuxChannel(kMux74, 3, 5) && ok;
    const uint8_t bytes[2] = {first, second};
    ok = I2CWriteTwoBytes(kCCDFixtureExpander, bytes) && ok;
    // 0x70 is released before the wait, also when the write reported a failure.
    ok = SelectI2CMuxChannel(kMux70, kNone, 5) && ok;
    Wait(waitMs);
    return ok;
}

// Both outputs are written whatever the result, so zeros may stand for a failed read; only the
// result tells.
bool CQVNoctane::ReadCCDFixtureExpander(uint8_t* first, uint8_t* second) {
    bool ok = SelectI2CMuxChannel(kMux71, 0, 5);
    ok = SelectI2CMuxChannel(kMux70, 1, 5) && ok;
    ok = SelectI2CMuxChannel(kMux74, 3, 5) && ok;
    uint8_t bytes[2] = {0, 0};
    ok = I2CReadTwoBytes(kCCDFixtureExpander, bytes) && ok;
    ok = SelectI2CMuxChannel(kMux70, kNone, 25) && ok;
    *first = bytes[0];
    *second = bytes[1];
    return ok;
}

bool CQVNoctane::ReadPowerSupplyChannel(int32_t channel, double* volts, int32_t count, bool trace,
                                        double waitMs) {
    if (channel < 0 || channel > 7) return false;
    bool ok = SelectI2CMuxChannel(kMux71, 0, 5);
    // 0x74 is taken off the bus because another converter with the same address 0x48 sits behind
    // its channel 1, the one ReadSupplyCurrent reads. It stays released on return.
    ok = SelectI2CMuxChannel(kMux74, kNone, 5) && ok;
    const double scale = kTranslatorScale[channel];
    double ground = 0;
    // Channels 0 to 2 are corrected by the ground reading on channel 3, converted with the
    // channel's own scale. On channel 1, 2000 counts with 10 counts of ground give 11.026 - 0.055
    // = 10.971 V. The absolute value keeps the offset positive for channel 2's negative scale.
    if (channel <= 2) {
        double counts = 0;
        ok = ReadADS7828(kPowerAdc, 3, &counts, count, trace, waitMs) && ok;
        ground = std::abs(counts * scale);
    }
    double counts = 0;
    ok = ReadADS7828(kPowerAdc, channel, &counts, count, trace, waitMs) && ok;
    *volts = scale * counts - ground;
    return ok;
}

bool CQVNoctane::SetExpander21Bits(bool on) {
    bool ok = selectFixtureBranch(*this, false, 1);
    uint8_t bytes[2] = {0, 0};
    ok = I2CReadTwoBytes(0x21, bytes) && ok;
    // Bits 0 and 3 are active low: on clears them, off sets them, and the other bits keep what was
    // read. 0xFF becomes 0xF6 when switched on. The bus stays on 0x74/1 afterwards.
    bytes[1] = on ? uint8_t(bytes[1] & ~0x09) : uint8_t(bytes[1] | 0x09);
    ok = I2CWriteTwoBytes(0x21, bytes) && ok;
    return ok;
}

bool CQVNoctane::SetCCDFixtureExpanderBits12(int32_t flag) {
    uint8_t first = 0, second = 0;
    ReadCCDFixtureExpander(&first, &second);
    // Only a flag of exactly 1 clears bits 1 and 2; any other value sets them. 0xFF becomes 0xF9
    // with flag 1.
    second = flag == 1 ? uint8_t(second & ~0x06) : uint8_t(second | 0x06);
    WriteCCDFixtureExpander(first, second, 200);
    return true;
}

bool CQVNoctane::SetCCDFixtureExpanderBit5(int32_t flag) {
    uint8_t first = 0, second = 0;
    ReadCCDFixtureExpander(&first, &second);
    // The polarity is the reverse of SetCCDFixtureExpanderBits12: flag 1 sets bit 5 and any other
    // value clears it.
    second = flag == 1 ? uint8_t(second | 0x20) : uint8_t(second & ~0x20);
    WriteCCDFixtureExpander(first, second, 200);
    return true;
}

bool CQVNoctane::SetFanSpeedDac(int32_t value) {
    // The branch is selected before the value is checked, so a value outside 0 to 255 returns
    // false with the DAC unchanged but 0x76 already on channel 0.
    const bool ok = selectFixtureBranch(*this, true, 3);
    return WriteDAC8(0x0C, value) && ok;
}

bool CQVNoctane::ReadSupplyCurrent(int32_t channel, double* amperes) {
    bool ok = selectFixtureBranch(*this, false, 1);
    double counts = 0;
    // Only the low three bits of the channel count, so 9 reads channel 1. 50 averaged samples take
    // 52 conversions of 10 ms, at least 520 ms. The bus is left on 0x74/1.
    ok = ReadADS7828(kPowerAdc, channel & 7, &counts, 50, false, 10) && ok;
    *amperes = kCurrentScale[channel & 7] * counts;
    return ok;
}

// --- channel tables --------------------------------------------------------------------

int32_t CQVNoctane::FindChannelRecord(const ChannelRecord* table, uint16_t code) {
    // A record with code 0 ends the table, so a table without one would be read past its end, and
    // code 0 itself is never found. With duplicate codes the first record wins: in the pre-amp
    // table 171 gives index 1, never the "DAC Reference Off" record after it.
    for (int32_t i = 0; table[i].code != 0; ++i)
        if (table[i].code == code) return i;
    return -1;
}

bool CQVNoctane::GetChannelName(const ChannelRecord* table, uint16_t code, std::string* name) {
    const int32_t i = FindChannelRecord(table, code);
    if (i < 0) return false;
    *name = table[i].name;
    return true;
}

// Returns the record's index so that the caller can go on with the same row; an unknown code
// reports nothing and returns -1.
int32_t CQVNoctane::ReportChannelHeading(const ChannelRecord* table, uint16_t code, int32_t after,
                                         int32_t before) {
    const int32_t i = FindChannelRecord(table, code);
    if (i < 0) return -1;
    ReportTestResult(table[i].name, table[i].name, after, before);
    return i;
}

const CQVNoctane::ChannelRecord* CQVNoctane::PreAmpChannelTable() {
    // New rows belong before the closing record with code 0. The order of the two 171 rows
    // matters, because a lookup by code stops at the first. The table is static, so the returned
    // pointer stays valid.
    static const ChannelRecord table[] = {
        {161, 1, 0.0, -0.05, 0.05, "Analog Ground"},
        {171, 1, 8.55, 8.64, 8.95, "Pre Amp RO +/-15V"},
        {171, 0, 23.0, 22.0, 25.0, "Pre Amp RO +/-15V - DAC Reference Off"},
        {162, 1, 2.5, 2.435, 2.565, "2.5 V Reference"},
        {166, 1, -0.625, -1.0, -0.25, "Pre Amp RO Diff Amp"},
        {164, 1, 0.1, 0.05, 0.2, "Pre Amp RO PGA"},
        {163, 1, -0.2, -0.4, -0.075, "Pre Amp RO 2X Amp"},
        {165, 1, 0.5, 0.25, 1.0, "Pre Amp RO Int In"},
        {167, 1, 0.2, 0.19, 0.3, "Pre Amp RO Input Offset"},
        {168, 1, 0.0, -0.025, 0.025, "Pre Amp RO Current Bias"},
        {172, 1, 0.0, -0.25, 0.25, "Pre Amp RO Vod"},
        {169, 1, 0.0, -0.25, 0.25, "Pre Amp RO Vabd"},
        {170, 1, 0.0, -0.25, 0.25, "Pre Amp RO Vrd"},
        {175, 1, -0.75, -1.0, -0.5, "Pre Amp Spare 1"},
        {173, 1, 0.0, -0.1, 0.1, "Pre Amp RO Vss"},
        {174, 1, 0.0, -0.1, 0.1, "Pre Amp RO Vabg"},
        {176, 1, 0.0, -0.1, 0.1, "Pre Amp Vog"},
        {0, 0, 0, 0, 0, ""},
    };
    return table;
}

// --- the three branches and the fixture's power ---------------------------------------

bool CQVNoctane::ReadFixtureI2C(uint8_t address, uint8_t* first, uint8_t* second) {
    bool ok = SelectI2CMuxChannel(kMux71, 0, 5);
    // The bus stays on 0x74/1 after this read and after WriteFixtureI2C, so a caller that is done
    // has to restore it, as SetFixturePower does.
    ok = SelectI2CMuxChannel(kMux74, 1, 5) && ok;
    uint8_t bytes[2] = {0, 0};
    ok = I2CReadTwoBytes(address, bytes) && ok;
    *first = bytes[0];
    *second = bytes[1];
    return ok;
}

bool CQVNoctane::WriteFixtureI2C(uint8_t address, uint8_t first, uint8_t second, int32_t waitMs) {
    bool ok = selectFixtureBranch(*this, false, 1);
    const uint8_t bytes[2] = {first, second};
    ok = I2CWriteTwoBytes(address, bytes) && ok;
    Wait(waitMs);
    return ok;
}

int32_t CQVNoctane::SetFixturePower(int32_t mode) {
    bool ok = true;
    // In every mode the fixture's signals are parked before any supply is switched. Later steps
    // run even if one fails, since each call stands before "&& ok"; the result is 1 only when all
    // the collected steps succeeded.
    SetExpander21Bits(false);
    ok = SetPreAmpDac1(0, 5) && ok;
    ok = SetPreAmpDac2(0, 5) && ok;
    ok = SetTwentyKHzDac1(0, 5) && ok;
    // The aux DAC is parked at mid-scale rather than 0, as its signal is centred:
    // ReadAuxTestSignal's formula gives about 0 V at 2048 counts.
    ok = SetAuxDac(2048, 5) && ok;
    ok = SetTwentyKHzDac2(0, 5) && ok;
    if (mode == 1) {
        // Expander 0x21 is switched before 0x22 here, and the off sequence takes 0x22 first. The
        // first byte depends on the board: 0xC1 and 0xE0 differ in bits 0 and 5.
        ok = (m_boardId == 0x40 ? WriteFixtureI2C(0x21, 0xC1, 0xFF, 150)
                                : WriteFixtureI2C(0x21, 0xE0, 0xFF, 150)) &&
             ok;
        ok = WriteFixtureI2C(0x22, 0x00, 0xFE, 150) && ok;
        if (m_boardId == 0x40) {
            ok = SetReadoutValue(157, -1.0f) && ok;
            ok = SetReadoutCode178(1) && ok;
        }
    } else if (mode == 0) {
        ok = WriteFixtureI2C(0x22, 0xFF, 0xFF, 150) && ok;
        // Together with the write's own 150 ms, 0x22 has been off for 1.15 s before 0x21 is
        // touched.
        Wait(1000);
        ok = WriteFixtureI2C(0x21, 0xFF, 0xFF, 150) && ok;
        ok = WriteFixtureI2C(0x21, 0xFF, 0xFF, 150) && ok;
        selectFixtureBranch(*this, false, 1);
        // 0x3F pulls the top two bits of the second byte low for about 1.15 s, until the last
        // write sets them again: a pulse, not a lasting state.
        ok = WriteFixtureI2C(0x21, 0xFF, 0x3F, 150) && ok;
        Wait(1000);
        ok = WriteFixtureI2C(0x21, 0xFF, 0xFF, 150) && ok;
    } else {
        // An unknown mode switches no supply, but the signals have been parked by then and the bus
        // is still restored.
        ok = false;
    }
    restoreBus(*this);
    return ok ? 1 : 0;
}

bool CQVNoctane::SetCCDBoardBitPair(uint8_t on) {
    uint8_t first = 0, second = 0;
    bool ok = ReadCCDBoardI2C(0x39, &first, &second);
    // Bits 0 and 1 always end up opposite: any non-zero value turns 0x02 into 0x01, and 0 turns
    // 0x01 into 0x02. The other six bits keep what was read.
    first = on ? uint8_t((first | 0x01) & ~0x02) : uint8_t((first | 0x02) & ~0x01);
    ok = WriteCCDBoardI2C(0x39, first, first, 150) && ok;
    return ok;
}
