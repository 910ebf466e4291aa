#pragma once
// The line-scan detector's board test fixture (USB product 505) on the
// shared simulated FX2 board, as far as its controller's board list and
// rest state go: the board id (request 0xB2 index 110; 7 nothing plugged
// in), the configuration byte 0xA0 and the power register 0xB1 (index 9
// read, 10 write, one byte), and the sixteen digital lines (index 215,
// value port x 256 + line).
//
// Its I2C bus (request 0xB2, index 201 write, 200 read): the converters at
// 72 (5 V over 4096 counts) and 73 (3.3 V over 4096 counts), eight channels
// each, a command byte 0x81 | channel << 4 then two bytes, more significant
// first; the 12-bit DACs 12 and 13 (3.3 V full scale, a gain and offset
// error injectable), read back on 73 channel 3 and 7; the supply expander
// at 0x24, whose two bytes are kept; the clock generator (210 start, 212
// stop).

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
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
    // Reads of the board id answer with no bytes.
    void setSilentBoardId(bool silent);
    uint8_t reg(uint8_t address) const;
    void setReg(uint8_t address, uint8_t value);
    // Reads of a silent register answer with no bytes; writes still land.
    void setSilentRegister(uint8_t address, bool silent);
    // Port 0 lines 0-7, then port 1.
    std::array<int, 16> lines() const;
    int lineWrites() const;

    // Converter inputs in volts; the DAC read-back channels follow the DACs.
    void setAdcVolts(uint8_t address, int channel, double volts);
    // The DAC's output is count x 3.3 / 4096 x gain + offset.
    void setDacError(uint8_t address, double gain, double offsetVolts);
    // What fixture DAC 12 or 13 puts out, in volts.
    double dacOutput(uint8_t address) const;
    // A converter channel that reads a source (the board under test's own
    // outputs) instead of a set value.
    void setAdcSource(uint8_t address, int channel, std::function<double()> source);
    // A device of the board under test on the fixture's I2C bus; it answers
    // without the fixture's lock held.
    void attachI2c(uint8_t address, std::function<bool(bool read, std::span<uint8_t>)> device);
    int dacCount(uint8_t address) const;
    int dacWrites(uint8_t address) const;
    std::array<uint8_t, 2> expander() const;
    // Reads of the supply expander answer its first byte only.
    void setShortExpanderReply(bool shortReply);
    // An attached I2C device whose reads answer only the first bytes (0: all).
    void setShortDeviceReply(uint8_t address, uint32_t bytes);
    // Supplies in the middle of their ranges for the main board (its I2C
    // variant's own levels) and the head boards.
    void setHealthySupplies(bool i2cVariant);
    // The clock generator (index 210 start, 212 stop, six-byte records).
    bool clockRunning() const;
    std::vector<std::vector<uint8_t>> clockStarts() const;
    // Every I2C address written to, in order.
    std::vector<uint8_t> i2cWrites() const;
    Fx2Board& board() { return *board_; }

private:
    HRESULT i2c(Fx2Request& r);
    double dacVolts(uint8_t address) const;
    double adcVolts(uint8_t address, int channel) const;

    std::shared_ptr<FakeBoardState> state_;
    std::unique_ptr<Fx2Board> board_;
    mutable std::recursive_mutex lock_;  // sources may read the fixture again
    uint8_t boardId_ = 7;
    bool silentBoardId_ = false;
    std::array<uint8_t, 256> regs_{};
    std::array<bool, 256> silentRegs_{};
    std::array<int, 16> lines_{};
    int lineWrites_ = 0;
    std::array<std::array<double, 8>, 2> adcVolts_{};  // 72, 73
    std::array<uint8_t, 2> adcCommand_{};
    std::array<int, 2> dacCount_{};                    // 12, 13
    std::array<int, 2> dacWrites_{};
    std::array<double, 2> dacGain_{1.0, 1.0}, dacOffset_{};
    std::array<uint8_t, 2> expander_{};
    bool shortExpanderReply_ = false;
    std::map<uint8_t, uint32_t> shortDeviceReplies_;
    std::vector<uint8_t> i2cWrites_;
    bool clockRunning_ = false;
    std::vector<std::vector<uint8_t>> clockStarts_;
    std::map<int, std::function<double()>> sources_;  // address x 8 + channel
    std::map<uint8_t, std::function<bool(bool, std::span<uint8_t>)>> devices_;
};

}  // namespace kestrola::hw::testing
