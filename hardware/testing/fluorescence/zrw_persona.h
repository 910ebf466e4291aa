#pragma once
// The pulse-counting mother board on the FX2 board emulator: its command
// set (each set request stored, each get answering what was set), the
// status byte, the configuration block with the serial number at bytes
// 5-9, the port register 0x90 of request 0xBB (analog input select, high
// voltage), the I2C bus on request 0xED (and the loader's 0xB2/200-201):
// the LM80 behind multiplexer 0x71 and the FPGA register 0x62, EEPROMs
// selected by I2C address with request 0xA4. Faults: requests that stall,
// an FPGA register that does not hold what was written.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "hardware/testing/fake_usb.h"
#include "hardware/testing/fluorescence/usb_board_emulator.h"
#include "hardware/testing/fx2/fx2_board.h"

namespace kestrola::hw::testing {

class ZrwPersona {
public:
    explicit ZrwPersona(std::shared_ptr<FakeBoardState> board, bool programmed = true);

    Fx2Board& board() { return fx2_; }
    UsbBoardEmulator& emulator() { return emulator_; }
    void SetStatus(uint8_t status) { std::lock_guard hold(lock_); status_ = status; }
    void Fail(uint8_t request) { std::lock_guard hold(lock_); failing_.insert(request); }
    void SetFpgaStuck(bool stuck) { std::lock_guard hold(lock_); fpgaStuck_ = stuck; }
    // The next `reads` reads of the FPGA register get no acknowledge.
    void FailFpgaReads(int reads) { std::lock_guard hold(lock_); fpgaReadFailures_ = reads; }
    std::vector<uint8_t> ConfigBlock() { std::lock_guard hold(lock_); return config_; }
    // The configuration block answers only its first `bytes` bytes (a board
    // whose reply is cut short).
    void CutConfigReply(size_t bytes) { std::lock_guard hold(lock_); configReply_ = bytes; }
    // Reads of a request of the command set (status, settings, LED driver)
    // answer only their first `bytes` bytes.
    void CutReply(uint8_t request, size_t bytes) { std::lock_guard hold(lock_); cutReplies_[request] = bytes; }
    bool HighVoltageOn() { std::lock_guard hold(lock_); return (port_ & 0x08) != 0; }
    // The analog multiplexer in front of LM80 input 0 (port bits 0-2 choose
    // the input): the counts each input gives with the high voltage (port
    // bit 3) on and off.
    void SetAnalogInput(int input, uint8_t countsOn, uint8_t countsOff);
    // The LM80's own inputs 1-6 and its two fan counters (0x28, 0x29).
    void SetLm80Input(int input, uint8_t counts) { emulator_.setLm80Counts(input, counts); }
    void SetFanCounts(uint8_t fan1, uint8_t fan2);

private:
    HRESULT serve(Fx2Request& r);
    void answer(Fx2Request& r, std::vector<uint8_t> bytes);  // under lock_

    std::shared_ptr<FakeBoardState> state_;
    Fx2Board fx2_;
    UsbBoardEmulator emulator_;
    std::mutex lock_;
    void FeedLm80();  // under lock_

    uint8_t status_ = 0, port_ = 0, fpga_ = 0x5A;
    uint8_t analogOn_[8] = {}, analogOff_[8] = {};
    bool fpgaStuck_ = false;
    int fpgaReadFailures_ = 0;
    std::set<uint8_t> failing_;
    std::map<std::pair<uint8_t, uint16_t>, std::vector<uint8_t>> stored_;
    std::vector<uint8_t> config_ = std::vector<uint8_t>(64, 0);
    size_t configReply_ = 64;
    std::map<uint8_t, size_t> cutReplies_;
};

}  // namespace kestrola::hw::testing
