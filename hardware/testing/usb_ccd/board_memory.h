#pragma once
// The memory side of an EZ-USB board under test on the simulated FX2 board:
// its internal RAM with the CPU reset (released after the RAM-test
// program's reset vector 02 1E 00 the board enumerates as 496, after any
// other download as its program's product id, after none as the boot
// loader 0x8613), the external memory space (0xA3; a read overlay for the
// registers the board's program maps), two EEPROMs (0xA4 index 1 selects 0x51 or
// 0x56, 0xA2 reads and writes the selected one) and the FPGA register
// (0xB2 0xCA read, 0xCB write, value = register address).

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "hardware/testing/fx2/fx2_board.h"
#include "hardware/testing/fx2/fx2_memory.h"
#include "hardware/testing/usb_ccd/noctane_persona.h"

namespace kestrola::hw::testing {

class Fx2BoardMemory {
public:
    static constexpr uint16_t kLoaderProduct = kFx2LoaderProduct;
    static constexpr uint16_t kRamTestProduct = kFx2RamTestProduct;

    Fx2BoardMemory(Fx2Board& board, uint16_t programProduct);

    Fx2Memory& ram() { return ram_; }
    Fx2Memory& eeprom(int which) { return which == 1 ? eeprom1_ : eeprom2_; }
    uint8_t fpgaRegister(uint16_t address) const;
    int hexDownloads() const;
    // A register the board maps into its external memory: `overlay` may
    // change the byte a read gives.
    void setReadOverlay(std::function<void(uint16_t address, uint8_t* byte)> overlay);
    // The bits of `mask` at `address` stuck at `value`.
    void stickRamBits(uint16_t address, uint8_t mask, uint8_t value) { ram_.stickBits(address, mask, value); }
    // An FPGA register whose bits, once set, a write cannot clear.
    void holdFpgaBitsSet(uint16_t address);

private:
    HRESULT internalRam(Fx2Request& r);
    HRESULT externalRam(Fx2Request& r);
    HRESULT eepromRequest(Fx2Request& r);

    Fx2Board& board_;
    const uint16_t programProduct_;
    mutable std::mutex lock_;
    Fx2Memory ram_{0x10000, 0, 0xFF};
    Fx2Memory internalRam_{0x10000, 0, 0};
    Fx2Memory eeprom1_{0x10000, 0, 0xFF};
    Fx2Memory eeprom2_{0x10000, 0, 0xFF};
    std::map<uint16_t, uint8_t> fpga_;
    std::set<uint16_t> fpgaBitsHeld_;
    std::function<void(uint16_t, uint8_t*)> overlay_;
    uint8_t selected_ = 0x51;
    Fx2CpuReset cpuReset_;
};

// The FPGA's address wrap on a CCD controller persona: a chip record of
// type 151 at 256 x 256 (0xB0 index 28) makes every frame the 65536 16-bit
// addresses 0, 1 ... 0xFFFF; any other record takes the geometry it gives
// back.
void installAddressWrap(NoctanePersona& persona);

}  // namespace kestrola::hw::testing
