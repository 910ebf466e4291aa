#pragma once
// The "ZRW PMT" board on the FX2 board emulator: its command set (each set
// stored, each get answering what was set or the test's reply), the status
// byte, the configuration records of its two boards (serial number at
// bytes 5-9), the kinetic series, the LEDs, and an analog model of the
// read-out: the offset DAC drives TAOFFSET (channel 2) about 2.048 V at
// count 0, 1 V at the voltage check's count (-2000), held at 0 V towards
// 0x8000 and at 4.096 V towards 0x7FFF; on the 40 Hz path RMSOUT (channel 1) follows
// TAOFFSET through the PGA gain, elsewhere it reads its set level; the
// other channels read their set volts. EEPROMs are selected by address
// (0xA4).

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

class PmtPersona {
public:
    explicit PmtPersona(std::shared_ptr<FakeBoardState> board, bool programmed = true,
                        std::u16string product = u"PMT2.3 board");

    Fx2Board& board() { return fx2_; }
    UsbBoardEmulator& emulator() { return emulator_; }
    void SetStatus(uint8_t status) { std::lock_guard hold(lock_); status_ = status; }
    void SetReply(uint8_t request, std::vector<uint8_t> bytes) { std::lock_guard hold(lock_); replies_[request] = std::move(bytes); }
    void Fail(uint8_t request) { std::lock_guard hold(lock_); failing_.insert(request); }
    // A channel's reading in volts (as the controller converts it).
    void SetChannelVolts(int channel, double volts) { std::lock_guard hold(lock_); volts_[channel] = volts; }
    // The raw reply of one multiplexer channel in place of its reading
    // (a short or empty reply of a garbled or silent board).
    void SetMuxReply(int channel, std::vector<uint8_t> bytes) { std::lock_guard hold(lock_); muxReplies_[channel] = std::move(bytes); }
    // TAOFFSET's volts per DAC count about its 2.048 V centre.
    void SetOffsetSlope(double voltsPerCount) { std::lock_guard hold(lock_); offsetSlope_ = voltsPerCount; }
    // The PGA's gain error: measured gain = gain x factor.
    void SetGainFactor(double factor) { std::lock_guard hold(lock_); gainFactor_ = factor; }
    // The gain error of one gain alone: measured gain = gain x factor there.
    void SetGainFactorAt(uint16_t gain, double factor) { std::lock_guard hold(lock_); gainFactors_[gain] = factor; }
    std::vector<uint8_t> Record(uint8_t request) { std::lock_guard hold(lock_); return records_[request]; }
    // The bytes a configuration record (0xB0, 0xB1) answers with from now on
    // (a short one: a board that cuts its reply off).
    void SetRecord(uint8_t request, std::vector<uint8_t> bytes) { std::lock_guard hold(lock_); records_[request] = std::move(bytes); }
    uint8_t Leds() { std::lock_guard hold(lock_); return leds_; }
    int32_t LedWrites() { std::lock_guard hold(lock_); return ledWrites_; }

private:
    HRESULT serve(Fx2Request& r);
    uint16_t counts(int channel);
    double taOffset() const;

    std::shared_ptr<FakeBoardState> state_;
    Fx2Board fx2_;
    UsbBoardEmulator emulator_;
    std::u16string product_;
    std::mutex lock_;
    uint8_t status_ = 0, leds_ = 0xFF, taFilter_ = 0, pgaFilter_ = 0;
    int32_t ledWrites_ = 0;
    int16_t dac_ = 0;
    uint16_t gain_ = 1;
    double gainFactor_ = 1.0;
    std::map<uint16_t, double> gainFactors_;
    double offsetSlope_ = 1.048 / 2000;
    std::map<int, double> volts_;
    std::map<int, std::vector<uint8_t>> muxReplies_;
    std::set<uint8_t> failing_;
    std::map<uint8_t, std::vector<uint8_t>> replies_;
    std::map<std::pair<uint8_t, uint16_t>, std::vector<uint8_t>> stored_;
    std::map<uint8_t, std::vector<uint8_t>> records_;
};

}  // namespace kestrola::hw::testing
