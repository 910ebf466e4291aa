#pragma once
// The camera head of the main CCD family (ICX285 and its successors) on the
// shared simulated FX2 board. Its protocol:
//   0xB0  board command, index = code: writes store their value (and data)
//         under the code; reads answer from the read table (41 the firmware
//         text, 4 the last error, 45 samples per pixel, 30 the sink
//         temperature, 3 the status, 44 ready, 29 the head temperature,
//         26 the set point); index 82 with value 1 starts a frame
//   0xB1  camera read (the read thread's announcement), answered empty
//   0xB2  index 27: the 44-byte chip record; 202/203 register read/write
//         (value = address); 28: the frame's last part, padded to 512 bytes
//   0xB3  the head's I2C bus: memories at 0x50 (one address byte) and 0x51
//         (two address bytes)
// A started frame's whole 512-byte packets go to the bulk pipe at once.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "hardware/testing/fake_usb.h"
#include "hardware/testing/fx2/fx2_board.h"
#include "hardware/testing/fx2/fx2_frame.h"

namespace kestrola::hw::testing {

struct CameraChipRecord {
    uint16_t chipType = 0, activeX = 1392, activeY = 1032, serialBefore = 0, serialAfter = 48,
             parallelBefore = 0, parallelAfter = 0, readOut = 0;
    int32_t minTemperature = -80, maxTemperature = 30, minShutter = 0, maxShutter = 100000;
    uint16_t minGain = 0, maxGain = 63, horizontalSpacing = 645, verticalSpacing = 645;
    uint16_t parallelPixels = 1032, serialPixels = 1440;
    // Little-endian, field by field.
    std::vector<uint8_t> bytes() const;
    // The record `bytes()` gives back (44 bytes, or fewer: the fields they
    // hold, the rest as they are).
    void take(std::span<const uint8_t> data);
};

class CameraPersona {
public:
    static constexpr uint8_t kBulkEndpoint = 0x82;
    static constexpr uint16_t kStartIndex = 82;

    CameraPersona(FakeUsb& usb, uint16_t productId, std::string firmware = "V1.05");

    Fx2Board& board() { return *board_; }
    Fx2FrameGenerator& frames() { return frames_; }
    CameraChipRecord& chip() { return chip_; }
    Fx2I2cMemory& memory50() { return *memory50_; }
    Fx2I2cMemory& memory51() { return *memory51_; }
    // The answer of a read with that index.
    void setReply(uint16_t index, uint16_t word);
    // Frame starts need the start request with this index and value.
    void setStart(uint16_t index, uint16_t value) { startIndex_ = index, startValue_ = value; }
    int framesSent() const;

private:
    void startFrame();

    std::shared_ptr<FakeBoardState> state_;
    std::unique_ptr<Fx2Board> board_;
    Fx2FrameGenerator frames_;
    CameraChipRecord chip_;
    Fx2I2cBus bus_;
    std::shared_ptr<Fx2I2cMemory> memory50_, memory51_;
    std::string firmware_;
    mutable std::mutex lock_;  // the board is served by two threads
    std::map<uint16_t, uint16_t> replies_;
    std::vector<uint8_t> tail_;
    uint16_t startIndex_ = kStartIndex, startValue_ = 1;
    int framesSent_ = 0;
};

}  // namespace kestrola::hw::testing
