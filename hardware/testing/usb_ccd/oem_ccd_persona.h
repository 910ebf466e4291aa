#pragma once
// The OEM CCD boards (TC241, TC341, ICX414 and TC255p heads) on the shared
// simulated FX2 board. The board's protocol:
//   0xB0  board command, index = command code: a write stores its value
//         under the code, a read answers the value stored by its setter
//         (exposure 22 <- 21, gain 38 <- 37, set point 26 <- 25, bias
//         40 <- 39) or the head temperature (29)
//   0xB3  the head's I2C bus (index 1 write, 2 read): a memory at 0x50
//   0xB5  register write, 0xB6 register read (0x7F9B: port C pins, bit 2
//         set for a TC241 head, clear for a TC341)
// Writing register 0x4017 starts a frame: its whole 1024-byte packets go
// to the bulk pipe at once; the last part packet follows, padded to 1024
// bytes, when register 0x4001 is set to 8 (the host's flush).

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "hardware/testing/fake_usb.h"
#include "hardware/testing/fx2/fx2_board.h"
#include "hardware/testing/fx2/fx2_frame.h"

namespace kestrola::hw::testing {

class OemCcdPersona {
public:
    enum class Head { tc241, tc341, icx414, tc255p };
    static constexpr uint8_t kBulkEndpoint = 0x82;

    // A board in `usb`'s library list with that product id.
    OemCcdPersona(FakeUsb& usb, Head head, uint16_t productId = 7);

    Fx2Board& board() { return *board_; }
    Fx2FrameGenerator& frames() { return frames_; }
    Fx2I2cMemory& headMemory() { return *headMemory_; }
    // The register writes in order (address, byte).
    std::vector<std::pair<uint16_t, uint8_t>> registerWrites() const;
    uint8_t registerValue(uint16_t address) const;
    void setTemperature(uint16_t value) { commands_[29] = value; }
    // Frames queued so far.
    int framesSent() const { return framesSent_; }

    // The frame layout the board sends for each head: raw rows, so a test
    // sees every sample by its index (sample n of the first frame is n).
    static Fx2FrameLayout layoutFor(Head head);

private:
    void startFrame();
    void flushTail();

    std::shared_ptr<FakeBoardState> state_;
    std::unique_ptr<Fx2Board> board_;
    Fx2FrameGenerator frames_;
    Fx2I2cBus bus_;
    std::shared_ptr<Fx2I2cMemory> headMemory_;
    Head head_;
    std::map<uint16_t, uint8_t> registers_;
    std::map<uint16_t, uint16_t> commands_;
    std::vector<uint8_t> tail_;
    int framesSent_ = 0;
};

}  // namespace kestrola::hw::testing
