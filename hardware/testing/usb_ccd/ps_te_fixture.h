#pragma once
// The CCD detector's power-supply and TE board test fixture on the shared
// simulated FX2 board, with the unit under test.
//
// Enumeration: blank, the fixture answers as the boot loader (0x8613); a
// release of the CPU reset after RAM writes (a hex download) brings up its
// main program (506), a release after none (the built-in RAM-test records,
// which are empty here) the RAM-test program (496).
// Requests:
//   0xA0        internal RAM and the CPU reset
//   0xA2        the boot EEPROM (blank: 0xFF)
//   0xA3        external SRAM 0x2000-0xCFFF; the processor's revision
//               byte (4) at 0xE60A and its registers above
//   0xB2 9/10   port registers (value = register), one byte
//   0xB2 200/201 the I2C bus
//   0xB2 0xD2   tachometer simulator on (value = timer reload, 4 MHz clock)
//   0xB2 0xD4   tachometer simulator off
// I2C: multiplexer 0x73 (control byte 4 + channel). Channel 0: the
// fixture's LM80s 0x2B (its own supplies and case fans) and 0x2A (the
// unit's 5 V output, the shutter peak detector and drive), its ADS7828
// 0x4A (the unit's outputs on channels 4-7, the force read-back on 3) and
// the force DAC 0x0C. Channel 1: the unit's LM80 (0x28 or 0x29) and the
// TE board's LM75 0x49. A second multiplexer 0x71 (the same control
// byte) carries the fixture's LED DACs 0x0F (12 bits) on its channels 1
// and 3.
// The unit: its outputs drop while the loads (port 0x90 bits 0-3) are on;
// the shutter drive reads on the fixture LM80 while port 0xB1 bit 0 is set,
// into the real shutter (port 0xB0 bit 3 set) or the internal load.
// The TE board (channel 1): its converter 0x48 (the RTD amplifier's output
// on channel 0, 290 counts plus 10.06 x the force DAC's output / 9.1, the
// set-point read-back on 4, 8 counts plus 0.88 x the set-point DAC 0x0F),
// its expander 0x20 (quasi-bidirectional: a read gives what was written
// ANDed with the inputs: identity 3 in bits 7-6 of the second byte, the
// thermal fault bit 3, the imager fault bit 1 and the lock bit 0, each low
// while signalled; the first byte's bit 0 low enables the controller).
// The controller locks while its imager reading is within two counts of
// the set point. Its output TE_PLUS (converter channel 2) is a PI drive of
// the imager's error from the set point (positive when warmer): 0.75 V per
// degree plus an integral that moves at most 1/7 V a second (errors beyond
// two degrees count as two), winds up to 16 V past the full 8.575 V and
// down to -2 V, and starts at full drive when the controller is enabled.
// Each conversion of the TE converter takes 8 ms of clock time. The imager fault follows the imager
// temperature (1098 counts at 0 degrees, 4.395 counts per degree): hot from 60 degrees, cleared at
// 55; cold from -95, cleared at -92; set only after the condition has held 100 ms of clock time
// while enabled. Faults: an LM80 register-4 read-back, a fan count at a frequency, the case
// fans' counts, a silent device, the LM75's two bytes, a stuck SRAM bit, the amplifier's gain
// and input offset, a stuck force read-back, the set-point read-back's gain, the fault
// thresholds and their hysteresis, expander bits stuck high, a lock bit stuck high, queued TE
// converter words.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "hardware/testing/fake_usb.h"
#include "hardware/testing/fx2/fx2_board.h"
#include "hardware/testing/fx2/fx2_memory.h"

namespace kestrola::hw::testing {

class PsTeFixture {
public:
    static constexpr uint16_t kLoaderProduct = kFx2LoaderProduct;
    static constexpr uint16_t kMainProduct = 506;
    static constexpr uint16_t kRamTestProduct = kFx2RamTestProduct;
    struct I2cEntry {
        bool read = false;
        uint8_t channel = 0;  // the multiplexer's channel at the time (0xFF none)
        uint8_t address = 0;
        std::vector<uint8_t> bytes;
    };

    // `unitLm80`: 0x28 (unit without shutter) or 0x29 (with shutter).
    PsTeFixture(FakeUsb& usb, bool blank, uint8_t unitLm80 = 0x28);

    uint16_t productId() const;
    int hexDownloads() const;
    uint8_t port(uint8_t reg) const;
    // Every write of that register, in order.
    std::vector<uint8_t> portWrites(uint8_t reg) const;
    std::vector<I2cEntry> i2cLog(uint8_t address) const;
    void clearLog();
    std::optional<double> tachometerHz() const;
    uint16_t forceDac() const;
    Fx2Memory& sram() { return sram_; }
    Fx2Memory& eeprom() { return eeprom_; }
    // The fixture taken off USB: no product answers.
    void unplug();
    uint16_t setPointDac() const;
    // Every code written to the LED DAC on that channel (1 or 3) of
    // multiplexer 0x71, in order.
    std::vector<uint16_t> ledDacWrites(int channel) const;
    std::array<uint8_t, 2> teExpander() const;
    // The imager temperature the TE board sees.
    double imagerTemperature() const;

    // Another unit on the fixture: its LM80 at that address.
    void plugUnit(uint8_t unitLm80);

    // Faults.
    void setRegister4Readback(std::optional<uint8_t> value);
    // The fan count at a simulator frequency; at 0 Hz, the count with the
    // simulator stopped (255, no fan, when healthy).
    void setFanCountAt(double hz, uint8_t count);
    // The counts of the fixture's own two case fans (129 each healthy).
    void setCaseFanCounts(uint8_t fan1, uint8_t fan2);
    // The peak the shutter drive leaves on the detector, in volts, into the
    // internal load and into the real shutter (37 and 45 healthy).
    void setShutterPeaks(double internalLoad, double realShutter);
    void setSilent(uint8_t address, bool silent);
    void setLm75(uint8_t first, uint8_t second);
    void setAmplifierGain(double gain);
    // The RTD amplifier's input offset in force DAC counts: its output stays
    // at its rest value until the force DAC passes that count (0 healthy).
    void setAmplifierInputOffset(uint16_t forceCounts);
    // The gain of the TE board's set-point read-back (its converter's
    // channel 4) about a set-point DAC count, where it reads as a healthy
    // one does: 0.88 counts per set-point DAC count healthy.
    void setSetPointReadbackGain(double gain, uint16_t pivot);
    // The fixture converter's force read-back (its channel 3) stuck at one
    // word whatever the force DAC holds; none: healthy.
    void setForceReadbackStuck(std::optional<uint16_t> word);
    // Hot fault from `hot`, cleared 5 below; cold from `cold`, cleared 3
    // above.
    void setFaultThresholds(double hot, double cold);
    // How far below `hot` and above `cold` a fault clears (5 and 3 healthy).
    void setFaultHysteresis(double hot, double cold);
    // Bits of the expander's first byte that always read high.
    void setExpanderStuckHigh(uint8_t mask);
    // The Peltier drive's gain (1 healthy).
    void setPeltierGain(double gain);
    // A lock comparator that never signals: the lock bit always reads high.
    void setLockStuckHigh(bool stuck);
    // The external SRAM's requests over the tested range (0x2000-0xCFFF)
    // are refused, as by a fixture whose RAM program stopped answering.
    void setSramSilent(bool silent);
    // Port register reads are taken but answer no byte, as by a fixture
    // program that drops the reply.
    void setPortReadsMute(bool mute);
    // TE_PLUS in volts as the controller drives it now.
    double tePlusVolts();
    // The next conversions of a TE converter channel answer these words,
    // one each, before the board's own values come back.
    void queueTeWords(int32_t channel, const std::vector<uint16_t>& words);

    // The fan count the unit's LM80 shows for a tachometer frequency (255
    // for none).
    uint8_t fanCount() const;

private:
    HRESULT i2c(Fx2Request& r);
    bool write(uint8_t address, std::span<const uint8_t> bytes);
    bool read(uint8_t address, std::span<uint8_t> out);
    uint8_t lm80(uint8_t address, uint8_t reg) const;
    uint16_t convert(int32_t channel) const;
    uint16_t convertTE(int32_t channel);
    uint16_t imagerCount() const;
    uint8_t teStatus();
    // The fault comparators, on the clock: at every change and read.
    void updateFaults();
    // The temperature controller's integrator, on the clock.
    void updateController();
    double controllerError() const;
    double tePlus() const;
    static int32_t channelOf(uint8_t command);
    bool loaded() const { return (ports_.at(0x90) & 0x0F) == 0x0F; }

    std::shared_ptr<FakeBoardState> state_;
    std::unique_ptr<Fx2Board> board_;
    Fx2Memory internalRam_{0x10000};
    Fx2Memory sram_{0xE000, 0x2000, 0x00};
    Fx2Memory eeprom_{0x10000, 0, 0xFF};
    uint8_t unitLm80_;
    mutable std::mutex lock_;
    Fx2CpuReset cpuReset_;
    std::map<uint8_t, uint8_t> ports_{{0x90, 0}, {0xA0, 0xFF}, {0xB0, 0}, {0xB1, 0}};
    std::map<uint8_t, std::vector<uint8_t>> portWrites_;
    uint8_t mux_ = 0;
    uint8_t ledMux_ = 0;
    std::map<int, std::vector<uint16_t>> ledDacs_;
    std::map<uint8_t, std::array<uint8_t, 256>> lm80Registers_;
    std::map<uint8_t, uint8_t> pointer_;
    uint8_t adcCommand_ = 0;
    uint16_t forceDac_ = 0;
    std::optional<double> tachHz_;
    std::optional<uint8_t> register4Readback_;
    std::map<int, uint8_t> fanCounts_;  // by whole hertz
    std::array<uint8_t, 2> caseFans_{129, 129};
    std::array<double, 2> shutterPeaks_{37.0, 45.0};
    std::set<uint8_t> silent_;
    std::array<uint8_t, 2> lm75_{0x19, 0x00};
    std::vector<I2cEntry> log_;
    // The TE board.
    uint16_t setPoint_ = 0;
    uint8_t teCommand_ = 0;
    std::array<uint8_t, 2> expander_{0xFF, 0xFF};
    double gain_ = 10.06;
    uint16_t amplifierOffset_ = 0;
    std::optional<uint16_t> forceReadbackStuck_;
    double setPointReadbackGain_ = 0.88;
    uint16_t setPointReadbackPivot_ = 0;
    double hot_ = 60.0, cold_ = -95.0;
    double hotHysteresis_ = 5.0, coldHysteresis_ = 3.0;
    bool hotFault_ = false, coldFault_ = false;
    std::optional<std::chrono::steady_clock::time_point> faultSince_;
    uint8_t expanderStuckHigh_ = 0;
    bool lockStuckHigh_ = false;
    std::atomic<bool> sramSilent_{false};
    std::atomic<bool> portReadsMute_{false};
    std::map<int32_t, std::deque<uint16_t>> teWords_;
    double peltierGain_ = 1.0;
    double integrator_ = 0;
    std::optional<std::chrono::steady_clock::time_point> controllerSince_;
};

}  // namespace kestrola::hw::testing
