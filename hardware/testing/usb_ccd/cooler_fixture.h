#pragma once
// The TE cooler and shutter control board's test fixture behind an OEM CCD
// board (request 0xB3: value = command value, index 1 write, 2 read), with
// the board under test.
//
// Command values: 0x40 takes a copy of every write (logged only); 0x71 the
// bus segment; on segment 5 the fixture FPGA 0x24 (frames [value, reg |
// 0x80] write, [0xFF, reg | 0x40] then a one-byte read, FF FF idle; a write
// of register 14 converts the selected channel into registers 9 and 10);
// on segment 6 the board's expanders 0x22 and 0x23, its set-point DAC 0x0E
// and LM75 0x48; on segment 7 the force DACs 0x0C-0x0F.
//
// The board, per cooler: the heat-sink comparators (too cold set at -4 and
// cleared at 3 degrees; too hot at 50 / 44 with two stages, 62 / 52 with
// four), which switch the Peltier drive off and raise the status input; an
// over-current latch (output bit 5) that does the same until the bit is
// cleared; the Peltier drive, on while the cooler is enabled (bit 0 of the
// expander's second byte low): 5.05 V with two stages, 24 V x 2.4 / (R5 +
// 2.4 + R6 + 0.025) with four (output bit 2); the relay output a little
// above it, or the input supply while disabled. The imager heater loop:
// the heater is on while the imager is below the set point, reached 6 s
// after the comparison changes to on and 25 s after it changes to off (on
// the clock); an imager fault (cold and hot thresholds per mode: two
// stages, four stages, liquid nitrogen by board revision) holds it off at
// once. Expander status byte: outputs' upper nibble, bit 3 low while too
// cold, bit 2 low while too hot, bit 1 four stages, bit 0 liquid nitrogen.
//
// Injectable: the Peltier gain, each cooler's thresholds, a stuck heater, the
// heater loop's delays, a dead LED, a silent LM75, FPGA data lines stuck low,
// a converter sample queue, a channel's volts.

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "hardware/testing/fake_usb.h"
#include "hardware/testing/fx2/fx2_board.h"

namespace kestrola::hw::testing {

class CoolerFixture {
public:
    static constexpr uint16_t kDefaultProduct = 7;

    struct Write {
        uint8_t segment = 0;
        uint16_t device = 0;
        std::vector<uint8_t> bytes;
    };
    struct Thresholds {
        double coldSet = -4, coldClear = 3;
        double hotSet = 50, hotClear = 44;
        double hotSet4 = 62, hotClear4 = 52;
    };

    CoolerFixture(FakeUsb& usb, uint16_t productId = kDefaultProduct);
    Fx2Board& board() { return *board_; }
    // The board's transfer entry, for feeding it transfers directly.
    const std::shared_ptr<FakeBoardState>& state() const { return state_; }

    // Every write in order, the 0x40 copies included.
    std::vector<Write> writes() const;
    void clearWrites();
    uint8_t fpgaRegister(uint8_t reg) const;
    std::pair<uint8_t, uint8_t> expander(uint16_t device) const;
    uint16_t forceCode(uint16_t device) const;
    uint16_t setPointCode() const;

    // --- faults and settings ----------------------------------------------------
    void setPeltierGain(double gain);
    void setThresholds(int cooler, const Thresholds& thresholds);
    void setResistors(double r5, double r6);
    void setBoardRevision(int revision);
    void setHeaterStuckOn(int cooler, bool stuck);
    // How long the heater takes to follow the loop's comparison (6 s to on,
    // 25 s to off unless set).
    void setLoopDelays(std::chrono::steady_clock::duration on,
                       std::chrono::steady_clock::duration off);
    void setDeadLed(int code);  // a fixture LED channel that reads 0 V
    // Data lines of an FPGA register that read back low whatever it holds.
    void setFpgaBitsStuckLow(uint8_t reg, uint8_t bits);
    void setLM75Silent(bool silent);
    // Only the n-th read of the LM75 (from 1) goes unanswered.
    void setLM75SilentRead(int n);
    void setLM75(uint8_t first, uint8_t second);
    // The next conversions give these raw samples, one each.
    void queueSamples(std::vector<int16_t> samples);
    // A channel's volts fixed (fixture code, or board channel 0-15).
    void setFixtureVolts(int code, double volts);
    void setBoardVolts(int channel, double volts);
    void removeFixtureVolts(int code);
    void removeBoardVolts(int channel);

    // The model's own readings.
    double heaterVolts(int cooler);
    bool coldFault(int cooler);
    bool hotFault(int cooler);

private:
    struct Loop {
        bool target = false, settled = false;
        std::chrono::steady_clock::time_point changed{};
    };
    struct Cooler {
        bool cold = false, hot = false, imCold = false, imHot = false;
        Thresholds t;
        Loop loop;
        bool stuck = false;
    };

    HRESULT write(Fx2Request& r);
    HRESULT read(Fx2Request& r);
    void convert();
    void update();
    double boardValue(int channel);
    double fixtureValue(int code);
    double heatSink(int cooler) const;
    double imager(int cooler) const;
    double setPoint() const;
    bool enabled(int cooler) const;
    bool stage4(int cooler) const;
    bool nitrogen(int cooler) const;
    bool overCurrent(int cooler) const;
    bool drive(int cooler) const;
    double peltier(int cooler) const;
    double relay(int cooler) const;
    uint8_t status(int cooler);
    bool heaterOn(int cooler);

    std::shared_ptr<FakeBoardState> state_;
    std::unique_ptr<Fx2Board> board_;
    mutable std::mutex lock_;
    std::vector<Write> writes_;
    uint8_t segment_ = 0;
    uint8_t pendingRead_ = 0;
    std::map<uint8_t, uint8_t> fpga_;
    std::map<uint16_t, std::pair<uint8_t, uint8_t>> expanders_;
    std::map<uint16_t, uint16_t> forces_;
    uint16_t setPoint_ = 0;
    std::chrono::steady_clock::duration onDelay_ = std::chrono::seconds(6);
    std::chrono::steady_clock::duration offDelay_ = std::chrono::seconds(25);
    Cooler coolers_[2];
    double gain_ = 1.0, r5_ = 2.2, r6_ = 2.2;
    int revision_ = 3;
    int deadLed_ = -1;
    bool lm75Silent_ = false;
    int lm75SilentRead_ = 0, lm75Reads_ = 0;
    std::map<uint8_t, uint8_t> stuckLow_;
    uint8_t lm75_[2] = {0x19, 0x00};
    std::deque<int16_t> samples_;
    std::map<int, double> fixtureVolts_, boardVolts_;
};

}  // namespace kestrola::hw::testing
