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
// (0.000807 V per count). The converter decodes its command byte as the
// chip does (single-ended select bits 6-4).

#include <array>
#include <cstdint>
#include <map>
#include <mutex>

#include "hardware/testing/usb_ccd/compact_board.h"
#include "hardware/testing/usb_ccd/noctane_persona.h"

namespace kestrola::hw::testing {

class CompactFixture {
public:
    CompactFixture(NoctanePersona& persona, CompactBoard& board);

    std::array<uint8_t, 2> switches() const;
    uint8_t muxControl(uint8_t address) const;
    // The signal DAC codes (1: PAMP_TEST_SIG, 2: PAMP_DAC2_OUT).
    uint16_t signalDac(int which) const;

private:
    HRESULT i2c(Fx2Request& r);
    bool converterOnBranch() const;

    NoctanePersona& persona_;
    CompactBoard& board_;
    mutable std::mutex lock_;
    std::map<uint8_t, uint8_t> mux_{{0x70, 0}, {0x71, 0}, {0x74, 0}};
    std::array<uint8_t, 2> switches_{0xFF, 0xFF};
    std::array<uint8_t, 2> resetExpander_{0x00, 0xFF};
    uint8_t command_ = 0;
    uint16_t dac1_ = 0, dac2_ = 0;
};

}  // namespace kestrola::hw::testing
