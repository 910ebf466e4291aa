#pragma once
// The compact CCD board under test: the CCD controller board persona
// (noctane_persona.h: its command set, controller-specific parameters and
// frames) with the compact board's enumeration, external RAM, two EEPROMs,
// FPGA register, FX2 ports, serial port and external I2C port.
//
// Enumeration: blank, the board answers as the boot loader (0x8613); a
// release of the CPU reset after the RAM-test records (reset vector
// 02 1E 00) brings up the RAM-test program (496), after any other RAM
// writes (a hex download) the diagnostic program (8), after none the boot
// loader again.
// Requests:
//   0xA0        internal RAM and the CPU reset
//   0xA3        the external memory space 0x0000-0xFFFF (the RAM proper is
//               0x2000-0xCFFF; the processor revision byte sits at 0xE60A,
//               the revision-test byte at 0xE628)
//   0xA4 idx 1  select the EEPROM (value = its I2C address, 0x51 or 0x56)
//   0xA2        the selected EEPROM, 64 KB each
//   0xB2 0xCA/0xCB  FPGA register read/write (value = register address)
//   0xB4 3/4    board DACs and B.I.T. channels: the persona's
//               controller-specific parameters (value = code); parameter
//               0x74, the table-download switch, holds 1 for any non-zero
//               word
//   0xB2 9/10   FX2 port read/write (value = port), one byte
//   0xB2 0x78/0x79/0x7A  serial port 0: reset (10 bytes back), write, read
//               (what the loop-back jumper on P2 brought back since)
//   0xB2 200/201 the board's external I2C port: multiplexer 0x71 (control
//               byte 4 + channel) and, behind its channel 0, the fixture's
//               12-bit DAC 0x0D (3.305 V full scale) that CompactFixture
//               measures
//   0xB0 idx 28 the chip record, which the read (idx 27) then answers:
//               chip type 151 at 256 x 256 puts the FPGA into its address
//               wrap, every frame then the 65536 16-bit addresses
//               0, 1 ... 0xFFFF
// Faults: two FPGA address lines swapped, a chip record not taken,
// no jumper, a loop-back that corrupts one pattern, a DAC gain
// error, a stuck RAM bit (ram().stickBits), a RAM bit that flips only
// while its byte holds one pattern (a coupling fault the 0x00 and 0xFF
// passes do not see), a stuck EEPROM bit, a processor revision and a
// revision-test bit that does not follow.
//
// The analog read-out chain (compact_analog.cpp), by version (board type
// 314 A, 315 B, 316 C, 106 D): the bias DACs 100-107 read back on their
// B.I.T. channels (133-141; a raw code 0 written to the octal DAC 0x2B
// behind the board's multiplexer 0x71/1 leaves 104 and 107 at 9.85 V), the
// current bias 110 on 139, the laser DAC 111 on 129 (0.98 of it, also what
// the fixture's converter channel 3 measures, plus the line offset when one
// is set); the difference amplifier
// 144 = gain x (test signal - input offset DAC 165), held by its clamp
// diodes at -3.25 V and +7.05 V (D: +11 V); the scaling amplifiers 142 and
// 143 its scale-G and scale-B multiples; the input offset read-out 145 =
// DAC 165 - 0.004 V (the battery's volts with the noise-test jumper
// fitted, which also puts the battery at the amplifier's input); the
// reference (DAC 173) on 124 (4.35 V, 25 V off) and 146 (2.5 V, 23.5 V
// off); the clocks 117-123 at the level of the last test table 1 block 0
// downloaded (its first word, millivolts, signed; 2 V before any); fixed
// supplies on the rest. Frames (64 x 64 from a chip record other than the
// wrap) on the ADC selected (0xB0 index 73: 0 red, 2 blue, 4 green): mean
// 20 x offset DAC (159 red, 163 blue, 161 green) - 200 + 16383.75 x
// PAMP_DAC2_OUT x the channel's gain, and a fixed noise (red 3.75 counts;
// A's blue 4.5, green 5.5). FX2 port 0xA0 bits 4-6 follow the fixture's
// expander 0x20 second byte bits 0-2 (low: 1), bit 3 its own bit 2 while
// the third of them is low; under the diagnostic program the FPGA
// register at external address 0x8026: bit 1 the second byte's bit 3, bit 0 the first
// byte's bit 7 (low: 1). Faults: a bias DAC gain error, a dead channel.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <vector>

#include "hardware/testing/fake_usb.h"
#include "hardware/testing/fx2/fx2_board.h"
#include "hardware/testing/fx2/fx2_memory.h"
#include "hardware/testing/usb_ccd/noctane_persona.h"

namespace kestrola::hw::testing {

class CompactBoard {
public:
    static constexpr uint16_t kLoaderProduct = kFx2LoaderProduct;
    static constexpr uint16_t kDiagnosticProduct = 8;
    static constexpr uint16_t kRamTestProduct = kFx2RamTestProduct;

    CompactBoard(FakeUsb& usb, bool blank);

    Fx2Board& board() { return persona_->board(); }
    NoctanePersona& persona() { return *persona_; }
    uint16_t productId() const;
    Fx2Memory& ram() { return ram_; }
    // EEPROM 1 (I2C 0x51) or 2 (0x56).
    Fx2Memory& eeprom(int which) { return which == 1 ? eeprom1_ : eeprom2_; }
    uint8_t fpgaRegister(uint16_t address) const;
    int hexDownloads() const;

    // The processor revision byte (default 4) and whether bit 0 of the
    // revision-test byte follows what is written (default yes).
    void setRevision(uint8_t revision, bool testBitFollows);
    // The bits of `mask` at `address` read inverted while the byte holds
    // `pattern`.
    void setPatternFault(uint16_t address, uint8_t mask, uint8_t pattern);
    void setJumper(bool fitted);
    // The reset line (the fixture's expander 0x20 bit 3): released after a
    // pulse, the board boots from EEPROM 1, as 8 when byte 0 holds a boot
    // record (0xC2), else as the boot loader; a board set not to come back
    // stays off the bus.
    void reset();
    void setComesBackAfterReset(bool back);
    // FPGA address lines `a` and `b` swapped: the wrap frame's words have
    // those bits exchanged.
    void setSwappedAddressLines(int a, int b);
    bool wrapping() const;
    // A board that keeps its chip record whatever is written to it.
    void setIgnoresChipRecord(bool ignores);
    // A board that never shows on the bus (no product id at all).
    void setSilent(bool silent);
    int resets() const;
    // Bytes of `pattern` come back with bit 0 flipped.
    void setSerialCorruption(uint8_t pattern);
    // The external DAC's output: its code x 3.305 / 4095 x (1 + gainError).
    void setExternalDacGainError(double gainError);
    double externalDacVolts() const;
    uint8_t fx2Port(uint8_t port) const;
    // What B.I.T. channel `code` reads (volts); the last value set there.
    void setChannelReading(uint16_t code, float volts);
    float channelSet(uint16_t code) const;
    uint16_t externalDacCode() const;

    // The analog chain (see above).
    void setVersion(int32_t boardType);
    void setTestSignal(double volts);
    void setVideoLevel(double volts);
    void setBatteryVolts(double volts);
    void setNoiseJumper(bool fitted);
    // The output of bias DAC `dac` is (1 + gainError) times its setting.
    void setBiasGainError(uint16_t dac, double gainError);
    // Bias DAC `dac` set within 0.05 V of `at` gives `volts` more (a bent
    // output: the straight line elsewhere).
    void setBiasKink(uint16_t dac, double at, double volts);
    // The fixture's expander 0x20 as it drives the board's lines.
    void setFixtureLines(uint8_t first, uint8_t second);
    // Lines that reach the board inverted (a wiring fault): the bits of
    // `portMask` of FX2 port 0xA0 and of `registerMask` of FPGA register
    // 0x8026 read the other way round.
    void setInvertedLines(uint8_t portMask, uint8_t registerMask);
    // A pulse on the external trigger input (the fixture's expander 0x39
    // bit 5 falling): counted while the input trigger is enabled.
    void externalTrigger();
    int triggersSeen() const;
    bool triggerEnabled() const;
    // The laser DAC's output where the fixture's converter measures it:
    // the read-out's value plus `volts` (a drop on the line; 0 healthy).
    double laserVolts() const;
    void setLaserLineOffset(double volts);
    // The marker port 0x38 on the board's own bus (behind its 0x71/1): its
    // two bytes, and every pair written to it, in order.
    void setMarkerPort(uint8_t first, uint8_t second);
    // Reads of the marker port go unacknowledged (writes still land).
    void setMarkerReadsFail(bool fail);
    std::vector<std::array<uint8_t, 2>> markerWrites() const;
    // Requests of read-out channel `code` go unanswered.
    void setChannelSilent(uint16_t code, bool silent);
    // What channel `code` reads now.
    double reading(uint16_t code) const;
    // The frame's mean and noise (counts) on the selected ADC.
    double frameMean() const;
    double frameNoise() const;
    int32_t selectedAdc() const;
    // Waits (real time, at most 10 s) until channel `code` has been read
    // `count` more times: an operator who acts while the program watches.
    void awaitReads(uint16_t code, int count);

private:
    HRESULT internalRam(Fx2Request& r);
    HRESULT eepromRequest(Fx2Request& r);
    HRESULT externalRam(Fx2Request& r);
    HRESULT serial(Fx2Request& r);
    HRESULT externalI2c(Fx2Request& r);
    void installAnalog();
    HRESULT channelRequest(Fx2Request& r);
    uint16_t analogPoint(uint32_t point);
    double gain(int32_t adc) const;
    double dac(uint16_t code) const;
    Fx2Memory* selectedEeprom();
    void setProduct(uint16_t product);

    std::unique_ptr<NoctanePersona> persona_;
    FakeBoardState* state_ = nullptr;
    Fx2Board* board_ = nullptr;
    Fx2Memory ram_{0x10000, 0, 0xFF};
    Fx2Memory internalRam_{0x10000, 0, 0};
    Fx2Memory eeprom1_{0x10000, 0, 0xFF};
    Fx2Memory eeprom2_{0x10000, 0, 0xFF};
    mutable std::mutex lock_;
    std::map<uint16_t, uint8_t> fpga_;
    std::map<uint8_t, uint8_t> ports_;
    std::map<uint16_t, std::pair<uint8_t, uint8_t>> patternFaults_;  // mask, pattern
    uint8_t selected_ = 0x51;
    std::vector<uint8_t> serialIn_;
    bool jumper_ = true;
    bool comesBack_ = true;
    uint16_t silencedProduct_ = 0;
    int swapA_ = -1, swapB_ = -1;
    bool wrapping_ = false;
    bool ignoresChipRecord_ = false;
    bool wrapInstalled_ = false;
    std::pair<int, int> wrapKey_{-1, -1};
    int resets_ = 0;
    int corruptPattern_ = -1;
    uint8_t mux71_ = 0;
    uint16_t dacCode_ = 0;
    double dacGainError_ = 0;
    Fx2CpuReset cpuReset_;
    // The analog chain.
    int32_t version_ = 314;
    double testSignal_ = 0, video_ = 0, battery_ = 3.0, clockLevel_ = 2.0;
    bool noiseJumper_ = false;
    std::map<uint16_t, double> biasGain_;
    std::map<uint16_t, std::pair<double, double>> biasKink_;  // setting, extra volts
    double laserLineOffset_ = 0;
    std::map<uint16_t, double> dacs_;
    std::map<uint16_t, float> overrides_;
    std::set<uint16_t> silentChannels_;
    uint8_t lines_[2] = {0xFF, 0xFF};
    uint8_t invertedPort_ = 0, invertedRegister_ = 0;
    uint8_t port38_[2] = {0xFF, 0xFF};
    std::vector<std::array<uint8_t, 2>> port38Writes_;
    bool port38ReadsFail_ = false;
    int32_t adc_ = 0;
    bool triggerEnabled_ = false, awaitingTrigger_ = false;
    int framesAtEnable_ = 0;
    int triggers_ = 0;
    double frameMean_ = 0, frameNoise_ = 0;
    std::map<uint16_t, int> reads_;
    std::condition_variable readsChanged_;
};

}  // namespace kestrola::hw::testing
