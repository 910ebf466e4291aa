#pragma once
// The USB spectrofluorometer on the shared FX2 board emulator: the
// instrument requests 0xB1-0xBA with their tables and lists, its
// initialisation (status, busy polls, error list), and the sample records
// of an acquisition on bulk pipe 0 (endpoint 0x82), made as the
// controller's reads ask for them: each record holds frame number x 10 + c
// on channel c unless the test gives its own records. Faults to inject: a
// FIFO overflow in one record, a bulk pipe that fails after some records,
// failing requests, a board that never ends its initialisation.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "hardware/testing/fake_usb.h"
#include "hardware/testing/fx2/fx2_board.h"
#include "hardware/testing/fluorescence/usb_board_emulator.h"

namespace kestrola::hw::testing {

class GlowmarkPersona {
public:
    // `programmed`: the board runs its main program (product id 0x0404),
    // else it waits unprogrammed for its download.
    explicit GlowmarkPersona(std::shared_ptr<FakeBoardState> board,
                             std::u16string product = u"Glowmark 3.2 Plus",
                             std::u16string serial = u"GM1234", bool programmed = true);

    Fx2Board& board() { return fx2_; }
    UsbBoardEmulator& emulator() { return emulator_; }
    // The FIFO wrap: bits of the data lines stuck at 1 or 0, and a FIFO
    // status that never clears.
    void SetWrapFault(uint8_t stuckHigh, uint8_t stuckLow) {
        with([&] { wrapHigh_ = stuckHigh, wrapLow_ = stuckLow; });
    }
    void SetWrapStatus(uint8_t status) { with([&] { wrapStatus_ = status; }); }
    void SetWrapStart(uint8_t first) { with([&] { wrapNext_ = first; }); }
    bool InWrapMode() { std::lock_guard hold(lock_); return wrapMode_; }
    // Motors: a group's sensor that never changes (its driver home output
    // and its position sense).
    void SetSenseStuck(uint8_t group, uint16_t device) { std::lock_guard hold(lock_); stuck_.insert({group, device}); }
    // The busy byte (index 6) an accessory group answers (0: idle).
    void SetBusyByte(uint8_t group, uint8_t value) { with([&] { busyByte_[group] = value; }); }
    // Only the position sense of an accessory motor never changes; its
    // driver home output still follows the motor.
    void SetPositionSenseStuck(uint8_t group, uint16_t device) {
        std::lock_guard hold(lock_);
        senseStuck_.insert({group, device});
    }
    int32_t MotorPosition(uint8_t group, uint16_t device) { std::lock_guard hold(lock_); return motors_[{group, device}]; }
    // A grating whose fine marks (every 3200 steps) move on by `steps` when
    // the `nth` set-position request (0xB2/18) for it arrives, as a slipping
    // mark would: the home found next lies that far from where it was.
    void SlipFineMarksAt(uint16_t device, int32_t nth, int32_t steps) {
        with([&] { slips_[device] = {nth, steps}; });
    }

    // Initialisation: the status word of 0xB1/0x81, how many 0xB1/0x82
    // polls stay busy (-1: for ever), and the error list answered by
    // 0xB1/0x83 (an initialisation logs errors when it has entries).
    void SetInitStatus(uint16_t status) { with([&] { initStatus_ = status; }); }
    // The answer of the start of the initialisation (0xB1/0x80): bit 0 set
    // when the instrument takes it.
    void SetStartAnswer(uint8_t answer) { with([&] { startAnswer_ = answer; }); }
    void SetBusyPolls(int32_t polls) { with([&] { busyPolls_ = polls; }); }
    void SetErrorList(std::vector<uint8_t> list) {
        with([&] { errorList_ = std::move(list); });
    }
    void SetGainList(int channel, std::vector<uint8_t> list) { with([&] { gainLists_[channel] = std::move(list); }); }
    // A reply for a 1024-byte (or other) list request 0xBA/index with value.
    void SetList(uint16_t index, uint16_t value, std::vector<uint8_t> bytes) {
        with([&] { lists_[{index, value}] = std::move(bytes); });
    }
    void SetGratingTable(int mono, std::vector<uint8_t> table) { with([&] { gratings_[mono] = std::move(table); }); }
    void SetPresent(uint8_t group, uint16_t device, uint8_t present) {
        with([&] { present_[{group, device}] = present; });
    }
    // The answer of an accessory group's initialisation busy (0x82) once it
    // has ended: 0x10 when it logged errors.
    void SetAccessoryInitDone(uint8_t group, uint8_t answer) {
        with([&] { accessoryInitDone_[group] = answer; });
    }
    void SetSourceMode(uint8_t mode) { with([&] { sourceMode_ = mode; }); }
    uint8_t SourceMode() { std::lock_guard hold(lock_); return sourceMode_; }
    void SetPhosMode(uint8_t mode) { with([&] { phosMode_ = mode; }); }
    // The acquisition status byte (0xBA/0x09): bit 7 acquiring, bit 4 busy, bit 0 the detector's flag.
    void SetAcqStatus(uint8_t status) { with([&] { acqStatus_ = status; }); }
    void SetShutterState(uint8_t state) { with([&] { shutterState_ = state; }); }
    // The polarizers' light-path byte (0xB4/0x0A): 2 in the light path.
    void SetLightPath(uint8_t state) { with([&] { lightPath_ = state; }); }
    void SetLayout(uint16_t layout) { with([&] { layout_ = layout; }); }
    void SetGratingPosition(uint16_t position) { with([&] { gratingPosition_ = position; }); }
    // The analog front end (group 0xBB): the count a multiplexer channel
    // converts to (sub-command 3, volts = count x 0.01 / 32768), a channel
    // whose conversion answers a stall, and the stored words of the other
    // sub-commands (0: discriminator, 2: R offset DAC).
    void SetMuxCount(uint16_t channel, uint32_t count) { with([&] { muxCounts_[channel] = count; }); }
    void FailMuxChannel(uint16_t channel) { with([&] { muxFailing_.insert(channel); }); }
    void SetAnalogWord(uint16_t index, uint16_t value) {
        with([&] { written_[{0xBB, index}] = {uint8_t(value), uint8_t(value >> 8)}; });
    }
    uint16_t AnalogWord(uint16_t index) {
        std::lock_guard hold(lock_);
        const auto& bytes = written_[{0xBB, index}];
        return uint16_t((bytes.size() > 0 ? bytes[0] : 0) | (bytes.size() > 1 ? bytes[1] << 8 : 0));
    }
    // Requests that answer a USB stall: (request, index).
    void Fail(uint8_t request, uint16_t index) { with([&] { failing_.insert({request, index}); }); }
    // ... and answer again.
    void Unfail(uint8_t request, uint16_t index) { with([&] { failing_.erase({request, index}); }); }
    // The request (request, index) for one device (value) answers `answers`
    // more times, then stalls from then on.
    void FailAfter(uint8_t request, uint16_t index, uint16_t value, int32_t answers) {
        with([&] { failingAfter_[{request, index, value}] = answers; });
    }
    // The records of an acquisition, by frame number (default: see above).
    void SetRecordMaker(std::function<std::vector<uint8_t>(int32_t frame)> maker) {
        with([&] { maker_ = std::move(maker); });
    }
    // The FIFO overflow bit in the record of this frame (-1: none).
    void SetOverflowFrame(int32_t frame) { with([&] { overflowFrame_ = frame; }); }
    // After this many records the bulk pipe fails (-1: never).
    void FailBulkAfter(int32_t records) { with([&] { failBulkAfter_ = records; }); }
    // The next `reads` bulk reads of an acquisition bring no record and time
    // out at once, as the port's wait does for a frame slower than it.
    void HoldFrames(int32_t reads) { with([&] { heldReads_ = reads; }); }
    // Records made only while the acquisition has been started and not
    // stopped (a board that is stopped sends nothing more).
    int32_t FramesSent() { std::lock_guard hold(lock_); return sent_; }
    uint16_t TotalFrames() { std::lock_guard hold(lock_); return totalFrames_; }
    uint32_t TransferCount() { std::lock_guard hold(lock_); return transferCount_; }
    int32_t Starts() { std::lock_guard hold(lock_); return starts_; }
    int32_t Stops() { std::lock_guard hold(lock_); return stops_; }

    static std::vector<uint8_t> Record(uint32_t a, uint32_t b, uint32_t c, uint8_t status,
                                       uint8_t r0, uint8_t r1, uint8_t r2);

private:
    HRESULT serve(Fx2Request& r);
    void produce(uint32_t length);
    template <class F>
    void with(F f) {
        std::lock_guard hold(lock_);
        f();
    }

    std::shared_ptr<FakeBoardState> state_;
    Fx2Board fx2_;
    UsbBoardEmulator emulator_;
    std::u16string product_, serial_;
    std::mutex lock_;
    uint16_t initStatus_ = 2;
    uint8_t startAnswer_ = 1;
    int32_t busyPolls_ = 2;
    bool errorsLogged_ = false;
    bool initialised_ = false;
    std::vector<uint8_t> errorList_ = {0xAA, 0};
    std::map<int, std::vector<uint8_t>> gainLists_;
    std::map<std::pair<uint16_t, uint16_t>, std::vector<uint8_t>> lists_;
    std::map<int, std::vector<uint8_t>> gratings_;
    std::map<std::pair<uint8_t, uint16_t>, uint8_t> present_;
    std::map<uint8_t, uint8_t> accessoryInitDone_;
    std::map<uint8_t, uint8_t> busyByte_;
    std::set<std::pair<uint8_t, uint16_t>> failing_;
    std::map<std::tuple<uint8_t, uint16_t, uint16_t>, int32_t> failingAfter_;
    std::map<std::pair<uint8_t, uint16_t>, std::vector<uint8_t>> written_;
    std::map<uint16_t, uint32_t> muxCounts_;
    std::set<uint16_t> muxFailing_;
    uint8_t sourceMode_ = 2, phosMode_ = 0, shutterState_ = 0, lightPath_ = 2;
    uint8_t acqStatus_ = 0;
    uint8_t xenonLamp_ = 1;  // the xenon lamp: lit (0x38) or off (0x39), read with 0x3A
    uint16_t layout_ = 0, gratingPosition_ = 1;
    uint16_t totalFrames_ = 1;
    uint32_t transferCount_ = 1;
    bool acquiring_ = false;
    int32_t sent_ = 0, starts_ = 0, stops_ = 0;
    int32_t overflowFrame_ = -1, failBulkAfter_ = -1;
    int32_t heldReads_ = 0;
    bool holding_ = false;
    std::function<std::vector<uint8_t>(int32_t)> maker_;
    bool wrapMode_ = false;
    std::map<std::pair<uint8_t, uint16_t>, int32_t> motors_, zeros_;
    std::map<uint16_t, std::pair<int32_t, int32_t>> slips_;  // device: set-position request, steps
    std::map<uint16_t, int32_t> markOffset_, setPositions_;
    std::set<std::pair<uint8_t, uint16_t>> stuck_;
    std::set<std::pair<uint8_t, uint16_t>> senseStuck_;
    uint16_t latch();
    bool sense(uint16_t address, uint8_t* value);
    uint8_t wrapStatus_ = 0, wrapHigh_ = 0, wrapLow_ = 0, wrapNext_ = 0;
};

}  // namespace kestrola::hw::testing
