#pragma once
// The line-scan detector's board test fixture (USB product 505) on the
// shared simulated FX2 board, as far as its controller's board list and
// rest state go: the board id (request 0xB2 index 110; 7 nothing plugged
// in), the configuration byte 0xA0 and the power register 0xB1 (index 9
// read, 10 write, one byte), and the sixteen digital lines (index 215,
// value port x 256 + line).

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "hardware/testing/fake_usb.h"
#include "hardware/testing/fx2/fx2_board.h"

namespace kestrola::hw::testing {

class LScanFixturePersona {
public:
    explicit LScanFixturePersona(FakeUsb& usb, uint16_t productId = 505);

    void setBoardId(uint8_t id);
    uint8_t reg(uint8_t address) const;
    void setReg(uint8_t address, uint8_t value);
    // Port 0 lines 0-7, then port 1.
    std::array<int, 16> lines() const;
    int lineWrites() const;
    Fx2Board& board() { return *board_; }

private:
    std::shared_ptr<FakeBoardState> state_;
    std::unique_ptr<Fx2Board> board_;
    mutable std::mutex lock_;
    uint8_t boardId_ = 7;
    std::array<uint8_t, 256> regs_{};
    std::array<int, 16> lines_{};
    int lineWrites_ = 0;
};

}  // namespace kestrola::hw::testing
