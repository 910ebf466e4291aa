#pragma once
// The counting main board on the FX2 board emulator: unprogrammed (0x8613)
// until its main program's download, then 1027; its product string, and
// the FPGA register at 0x8000 (request 0xB2, index 203 write, 202 read).
// The start of an exposure (board command 0xB0: a read of index 13, or
// the diagnostic start, a write to index 0x52) makes the FPGA send its
// address counter on the bulk pipe (endpoint 0x82): 65,536 little-endian
// 16-bit samples 0, 1, 2 ... 0xFFFF, optionally with a gap.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "hardware/testing/fake_usb.h"
#include "hardware/testing/fluorescence/usb_board_emulator.h"
#include "hardware/testing/fx2/fx2_board.h"

namespace kestrola::hw::testing {

class TdcPersona {
public:
    explicit TdcPersona(std::shared_ptr<FakeBoardState> board, bool programmed = true,
                        std::u16string product = u"TDC Main Board 1.4");
    Fx2Board& board() { return fx2_; }
    UsbBoardEmulator& emulator() { return emulator_; }
    void SetFpgaStuck(bool stuck) { std::lock_guard hold(lock_); stuck_ = stuck; }
    // The counter skips `address` (a broken address line); -1: no gap.
    void SetWrapGap(int32_t address) {
        std::lock_guard hold(lock_);
        gap_ = address;
    }
    static constexpr uint8_t kBulkEndpoint = 0x82;

private:
    std::shared_ptr<FakeBoardState> state_;
    Fx2Board fx2_;
    UsbBoardEmulator emulator_;
    std::u16string product_;
    std::mutex lock_;
    uint8_t fpga_ = 0x11;
    bool stuck_ = false;
    int32_t gap_ = -1;
};

}  // namespace kestrola::hw::testing
