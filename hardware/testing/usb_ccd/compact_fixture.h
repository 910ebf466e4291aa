#pragma once
// The compact CCD board's test fixture on the CCD controller board persona
// (product id 7): its I2C requests (0xB2, 200 read and 201 write) reach
// the multiplexers 0x70, 0x71 and 0x74 (control byte 4 + channel, 0 none),
// the switch expander 0x38 (two bytes, written and read back), the
// expander 0x20 whose first byte's bit 3 holds the board under test in
// reset (its fall releases it, CompactBoard::reset), behind
// 0x71/0 + 0x74/3 the signal DACs 0x0C (PAMP_TEST_SIG, with 0x70/1) and
// 0x0D (PAMP_DAC2_OUT, with 0x70/0), and, behind 0x71/0 + 0x74/3 + 0x70/1,
// the converter 0x4A whose channel 5 measures
// the DAC the board under test drives through its external I2C port
// (0.000807 V per count), whose channels 0-2 measure the translator's
// own outputs: DAC 0x0C (0-5 V, 0.001221 V per count), DAC 0x0D
// (0-0.625 V, 0.000153 V per count) and the test signal 0x0C drives
// (0-12.542 V, 0.003062 V per count), channel 4 the board's battery
// (3 V, 0.001221 V per count), channel 3 the board's laser DAC (0.001221
// V per count), channel 6 the translator's
// regulator output (1.666 V, 0.00061 V per count). The converter decodes its command byte as the
// chip does (single-ended select bits 6-4).
//
// What the fixture's own controller sees of the bench: behind 0x71/0 +
// 0x74/1 the ID latches 0x21 (the translator in the second byte's top
// bits) and 0x22 (the fixture number), the supply converters 0x49
// (voltages) and 0x48 (currents) and the fixture's other devices, which
// keep what is written; behind 0x71/0 + 0x74/0 the fixture DACs; on the
// CCD-board route (0x71/0, 0x70/1, 0x74/3) the translator's expander 0x20
// (bits 4-5 of its second byte echoed in bits 6-7; bit 0 of its first byte
// low puts the fixture ID voltage on board channel 104: below 0 V with the
// compact board seated) and the board's supply expander 0x39 (bit 0 of
// the first byte low with bits 2-4 low: the board powered). The powered
// board draws its nominal supplies (+5 V 4.45 V 0.35 A, +24 V 25.5 V
// 0.04 A, +15 V 14.9 V 0.12 A, -15 V -15.05 V 0.085 A); switched off
// the converters measure the fixture's own supplies, switched by the
// first byte of the expander 0x21 behind 0x74/1 (active low: bit 0 +5 V of
// the 20 kHz board 4.7 V 0.03 A, 1 +24 V 25 V 0.1315 A, 2 +3.3 V 3.25 V
// 0.335 A, 3 +15 V 14.8 V 0.155 A, 4 -15 V -14.9 V 0.155 A, 5 +5 V of the
// pre-amp 4.55 V 0.23 A; fixture 1's current offsets taken out), the
// ground reference (0.005), the relay supply (4.8 V) and the fixture's
// +5 V (1.666 V on its divider) always there. The signal DACs drive the
// board's pre-amplifier input (CompactBoard::setTestSignal,
// setVideoLevel), the expander 0x20 its control lines, and a fall of bit 5
// of the supply expander 0x39 its external trigger. Faults: a supply current, a board that drops off
// the bus.

#include <array>
#include <set>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "hardware/testing/usb_ccd/board_memory.h"
#include "hardware/testing/usb_ccd/compact_board.h"
#include "hardware/testing/usb_ccd/noctane_persona.h"

namespace kestrola::hw::testing {

class CompactFixture {
public:
    CompactFixture(NoctanePersona& persona, CompactBoard& board);
    // The fixture's processor as a unit under test (board_memory.h), its
    // program coming back as the persona's product id. Installed on first use.
    Fx2BoardMemory& memory();

    std::array<uint8_t, 2> switches() const;
    uint8_t muxControl(uint8_t address) const;
    // The signal DAC codes (1: PAMP_TEST_SIG, 2: PAMP_DAC2_OUT).
    uint16_t signalDac(int which) const;
    bool boardPowered() const;
    // Power switchings of the board (off to on).
    int powerOns() const;
    // The current a powered board draws on supply current channel c.
    void setSupplyCurrent(int32_t channel, double amperes);
    // A translator DAC (1: 0x0C, 2: 0x0D) whose output is `gain` times
    // its nominal one (1 healthy).
    void setTranslatorDacGain(int which, double gain);
    // Without the translator the ID latch says so (the main board's
    // fixture alone).
    void setTranslatorAttached(bool attached);
    // A fixture supply (its switch bit of 0x21) that stays at 0 V, 0 A.
    void setFixtureSupplyDead(int bit);
    // The fixture's supply switches (expander 0x21) as last written.
    std::array<uint8_t, 2> fixtureSwitches() const;
    // The board's battery, volts.
    void setBatteryVolts(double volts);
    // The board's supply expander 0x39 as last written.
    std::array<uint8_t, 2> supplyExpander() const;
    // The expander 0x39 acknowledges its writes but not its reads.
    void setSupplyExpanderReadsRefused(bool refused);
    // The translator's regulator output, volts.
    void setRegulatorVolts(double volts);
    // The translator's expander 0x20 as last written.
    std::array<uint8_t, 2> translatorExpander() const;
    // Without the compact board on the translator, the translator alone.
    void setBoardSeated(bool seated);
    // The translator's expander 0x20 refuses every request (a translator
    // the latch reports but whose connector is not made).
    void setTranslatorSilent(bool silent);
    // The translator's converter 0x4A answers every read with its top four
    // bits set and no sample below them.
    void setConverterGarbled(bool garbled);
    // One channel of the supply converters (0x49 volts, 0x48 currents)
    // answers with its top four bits set.
    void setSupplyChannelGarbled(uint8_t adc, int channel, bool garbled);

private:
    std::unique_ptr<Fx2BoardMemory> memory_;
    HRESULT i2c(Fx2Request& r);
    bool converterOnBranch() const;
    bool ccdRoute() const;
    uint16_t supplyCounts(uint8_t adc, int channel) const;
    double fixtureSupply(uint8_t adc, int channel) const;
    void updateFixtureId();

    NoctanePersona& persona_;
    CompactBoard& board_;
    mutable std::mutex lock_;
    std::map<uint8_t, uint8_t> mux_{{0x70, 0}, {0x71, 0}, {0x74, 0}, {0x76, 0}};
    std::map<std::pair<uint8_t, uint8_t>, std::array<uint8_t, 2>> devices_;  // (0x74 control, address)
    std::map<uint8_t, uint8_t> adcCommand_;
    std::map<int32_t, double> currents_{{4, 0.35}, {0, 0.04}, {1, 0.12}, {2, 0.085}};
    std::array<uint8_t, 2> supplyExpander_{0xFF, 0xFF};
    bool supplyReadsRefused_ = false;
    bool seated_ = true;
    bool translatorSilent_ = false;
    int powerOns_ = 0;
    std::array<uint8_t, 2> switches_{0xFF, 0xFF};
    std::array<uint8_t, 2> resetExpander_{0x00, 0xFF};
    uint8_t command_ = 0;
    uint16_t dac1_ = 0, dac2_ = 0;
    double gain1_ = 1, gain2_ = 1;
    double regulator_ = 1.666;
    double battery_ = 3.0;
    bool translator_ = true;
    bool garbled_ = false;
    std::set<std::pair<uint8_t, int>> garbledSupply_;
    int deadSupply_ = -1;
};

}  // namespace kestrola::hw::testing
