#pragma once
// The CCD controller board of the main family on the shared simulated FX2
// board. Its protocol:
//   0xB0  board command, index = code. Reads answer from a reply table set
//         by the test, with these stateful codes: 2 status, 13 start (sends
//         the frames; a write to 0x52, the diagnostic start, sends them at
//         once, without waiting for a posted read), 15/16 multi-acquisition count, 27/28 the 44-byte chip
//         record (a write replaces chip()), 41 the firmware text, 45 the data size, 81-87 and 92-97
//         the trigger catalogues, 122-127 the pixel-correction table, 184
//         the EM fit parameters, 186/187 the parallel speeds. Writes are
//         kept in the log.
//   0xB1  camera read (the read thread's announcement), answered empty
//   0xB2  200/201: the board's I2C bus (multiplexers and devices the test
//         attaches)
//   0xB4  controller-specific parameters: 1 first, 2 next (token u16 at 0,
//         value float at 6, name from 10), 3 get (value and last set value,
//         floats at 0 and 4), 4 set (float data)
//   0xB5  table download, kept in the log
// A start sends the frames of the current count (one per count, each of
// the data size's total points, little-endian 16-bit), padded to whole
// 512-byte packets; before it sends, it waits (real time, bounded) until the
// controller's bulk read is posted, and records whether it was.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hardware/testing/fake_usb.h"
#include "hardware/testing/fx2/fx2_board.h"
#include "hardware/testing/usb_ccd/camera_persona.h"

namespace kestrola::hw::testing {

// One line of a trigger catalogue: token, name, events with their signals.
struct NoctaneTriggerEvent {
    int8_t token = 0;
    std::string name;
    std::vector<std::pair<int8_t, std::string>> signals;
};
struct NoctaneTriggerLine {
    int8_t token = 0;
    std::string name;
    std::vector<NoctaneTriggerEvent> events;
};

class NoctanePersona {
public:
    static constexpr uint8_t kBulkEndpoint = 0x82;
    static constexpr uint32_t kPacket = 512;

    NoctanePersona(FakeUsb& usb, uint16_t productId = 7, std::string firmware = "V1.05");

    Fx2Board& board() { return *board_; }
    CameraChipRecord& chip() { return chip_; }
    Fx2I2cBus& i2c() { return bus_; }

    // The data-size reply: buffer points and total points of one frame.
    void setGeometry(uint16_t bufferPoints, uint32_t totalPoints);
    // The value of point `point` of frame `frame` (both from 0).
    void setPoints(std::function<uint16_t(uint32_t frame, uint32_t point)> points);
    // The reply of a read of that index (the rest of the buffer zero).
    void setReply(uint16_t index, std::vector<uint8_t> bytes);
    void setReplyWord(uint16_t index, uint16_t word);
    // A controller-specific parameter (added when new).
    void setParameter(int32_t token, float value, std::string name = "Parameter");
    float parameter(int32_t token) const;
    void setInputTriggers(std::vector<NoctaneTriggerLine> lines);
    void setOutputTriggers(std::vector<NoctaneTriggerLine> lines);
    void setCorrections(uint16_t first, uint16_t second, std::vector<std::pair<uint16_t, uint16_t>> pairs);
    // A board that takes the start but never sends its frame.
    void setSendsFrames(bool sends);
    // A chip record written (28) becomes chip(), which the read (27)
    // answers; a board that ignores the writes answers its own chip().
    void setIgnoresChipRecordWrites(bool ignores);
    // Every frame the same, made once (the points of frame 0): a board
    // for timing the controller rather than the frame's making.
    void setRepeatsFrame(bool repeats);

    int framesSent() const;
    // Whether the controller's bulk read was posted when the last start came.
    bool readPendingAtStart() const;
    uint16_t multiAcqCount() const;
    std::vector<uint8_t> chipRecordWritten() const;
    std::vector<std::pair<uint16_t, uint16_t>> corrections() const;

private:
    struct Catalogue {
        std::vector<NoctaneTriggerLine> lines;
        size_t line = 0, event = 0, signal = 0;
    };
    struct Parameter {
        float value = 0, last = 0;
        std::string name;
    };
    HRESULT command(Fx2Request& r);
    HRESULT parameterRequest(Fx2Request& r);
    void answerTrigger(Fx2Request& r, Catalogue& c, int step);
    void startFrames(bool waitForRead);
    bool bulkReadPending() const;

    std::shared_ptr<FakeBoardState> state_;
    std::unique_ptr<Fx2Board> board_;
    CameraChipRecord chip_;
    Fx2I2cBus bus_;
    std::string firmware_;
    mutable std::mutex lock_;  // the board is served by two threads
    std::map<uint16_t, std::vector<uint8_t>> replies_;
    std::map<int32_t, Parameter> parameters_;
    std::map<int32_t, Parameter>::iterator parameterCursor_;
    std::function<uint16_t(uint32_t, uint32_t)> points_;
    Catalogue input_, output_;
    uint16_t bufferPoints_ = 0;
    uint32_t totalPoints_ = 0;
    uint16_t count_ = 1;
    uint16_t correctionHeader_[2] = {0, 0};
    std::vector<std::pair<uint16_t, uint16_t>> corrections_;
    size_t correctionCursor_ = 0;
    std::vector<uint8_t> chipWritten_;
    bool sendsFrames_ = true;
    bool ignoresChipRecordWrites_ = false;
    bool repeatsFrame_ = false;
    // The repeated frame as queued (padded to whole packets), shared with
    // the queueing so that it is not copied for each start; the size of
    // its points it was made for.
    std::shared_ptr<const std::vector<uint8_t>> repeated_;
    size_t repeatedBytes_ = 0;
    bool readPendingAtStart_ = false;
    int framesSent_ = 0;
    uint32_t frameNumber_ = 0;
};

}  // namespace kestrola::hw::testing
