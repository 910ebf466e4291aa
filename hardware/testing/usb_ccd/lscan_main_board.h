#pragma once
// The line-scan main board under test, as far as its boot loader goes: a
// board with a blank boot EEPROM enumerates as the bare chip (product
// 34323) and, once its loader runs, serves its external RAM (request 0xA3,
// 32 KB) and its EEPROM (request 0xA2, 64 KB), the address the request's
// value; downloads go to its internal RAM (0xA0). Faults: stick bits of a RAM or EEPROM cell (Fx2Memory::stickBits).

#include <memory>

#include "hardware/testing/fake_usb.h"
#include "hardware/testing/fx2/fx2_board.h"
#include "hardware/testing/fx2/fx2_memory.h"

namespace kestrola::hw::testing {

class LScanMainBoard {
public:
    static constexpr uint16_t kBlankProduct = 34323;

    explicit LScanMainBoard(FakeUsb& usb, uint16_t productId = kBlankProduct);

    Fx2Memory& ram() { return ram_; }
    Fx2Memory& internalRam() { return internal_; }
    Fx2Memory& eeprom() { return eeprom_; }
    Fx2Board& board() { return *board_; }

private:
    std::shared_ptr<FakeBoardState> state_;
    std::unique_ptr<Fx2Board> board_;
    Fx2Memory internal_{0x10000, 0, 0x00};  // the loader's download, the CPU reset
    Fx2Memory ram_{0x8000, 0, 0xFF};
    Fx2Memory eeprom_{0x10000, 0, 0xFF};
};

}  // namespace kestrola::hw::testing
