#pragma once
// The pre-amp and 20 kHz board test fixture on the CCD controller board
// persona (noctane_persona.h), and a scripted operator.
//
// NoctaneFixture takes over the persona's I2C requests (0xB2, 200 read and
// 201 write) and its readout requests (0xB4 with index 3 get and 4 set; the
// value is the readout code). Its I2C tree:
//   multiplexers 0x70, 0x71, 0x74, 0x76 on the root bus (control byte
//   channel | 4, 0 for none);
//   behind 0x71/0 + 0x74/1: the expanders 0x21 (ID latch in the second
//   byte's top bits) and 0x22 (fixture number and the supply enable), the
//   ADS7828s 0x48 (supply currents), 0x49 (supply voltages) and 0x4A (the
//   signal rows), the AUX DAC 0x0F;
//   behind 0x71/0 + 0x74/0: the 12-bit DACs 0x0C-0x0F;
//   behind 0x71/0 + 0x74/2: the pre-amp board's latch 0x20;
//   behind 0x71/0 + 0x76/0 + 0x74/3: the 8-bit fan DAC 0x0C.
// A device answers only while its branch is selected. The ADS7828s decode
// the command byte as the chip does (single-ended select bits 6-4, in the
// chip's own order). The board under test is an analog model: its supplies
// read their nominal voltages and currents while the fixture's supply
// enable (0x22 second byte bit 0 low) is on and 0 V when off; the signal
// rows follow the DACs; readout 162 is the 2.5 V reference (177 switches
// it), 171 the +/-15 V readout, every other code reads what was set.
// The pre-amp board's chain: the diff amp amplifies the test signal (DAC
// 0x0C) less the input offset (204, read back on 167), the PGA (gain code
// 178) and the 2X amp (offset 152) invert, the 2.5X amp inverts again
// (readouts 166, 164, 163, 165); the current bias 168 follows 151 above its
// threshold. Its frames (256 x 256) are the video level (DAC 0x0D) through
// diff amp, PGA and 2X amp at 16383.75 counts per volt on a pedestal moved
// by the red offset (202), with noise.
// Faults: a supply current, a device that does not acknowledge (or only
// refuses its reads), a fixed ADS7828 word, a rejected readout request.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "hardware/support/component_dialog.h"
#include "hardware/support/error_prompt.h"
#include "hardware/testing/usb_ccd/board_memory.h"
#include "hardware/testing/usb_ccd/noctane_persona.h"

namespace kestrola::hw::testing {

class NoctaneFixture {
public:
    // The pre-amp/20 kHz fixture with what is plugged in, or the compact
    // fixture with the compact CCD's power-supply board (its expander 0x20,
    // translator converter 0x48 and LM80 0x29 behind 0x71/0 with 0x74
    // released).
    enum class Unit { fixtureOnly, preAmp, twentyKHz, both, powerSupply };
    struct I2cEntry {
        bool read = false;
        uint8_t address = 0;
        std::vector<uint8_t> bytes;
    };

    NoctaneFixture(NoctanePersona& persona, Unit unit);
    // The fixture's processor as a unit under test: its external RAM,
    // EEPROMs, CPU reset and re-enumeration (board_memory.h; its program
    // comes back as the persona's product id). Installed on first use.
    Fx2BoardMemory& memory();

    // What went over the bus (multiplexer writes included), in order.
    std::vector<I2cEntry> i2cLog() const;
    // Only the transfers to that address.
    std::vector<I2cEntry> i2cLog(uint8_t address) const;
    void clearLog();
    std::vector<std::pair<uint16_t, float>> readoutsSet() const;

    std::array<uint8_t, 2> expander(uint8_t address) const;
    uint8_t muxControl(uint8_t address) const;
    bool suppliesOn() const;
    // The power-supply board: powered (expander bit 0 low) and its expander.
    bool supplyBoardOn() const;
    std::array<uint8_t, 2> supplyExpander() const;
    uint16_t dac(uint8_t branch74, uint8_t address) const;
    float readout(uint16_t code) const;

    // One I2C transfer straight into the fixture, as the board's request
    // handler makes it (direction 1 read); false when nobody acknowledges.
    bool transfer(uint8_t direction, uint8_t address, std::span<uint8_t> bytes);

    // Faults.
    void setSupplyCurrent(int32_t channel, double amperes);
    void setSilent(uint8_t address, bool silent);
    // The device acknowledges its address for a write but not for a read
    // (the read/write bit set): its reads fail, its writes still land.
    void setReadsRefused(uint8_t address, bool refused);
    void setAdcWord(uint8_t address, int32_t channel, uint16_t word);
    // The next conversions of a converter channel answer these words, one
    // each, before the channel answers as before.
    void queueAdcWords(uint8_t address, int32_t channel, std::vector<uint16_t> words);
    void rejectReadouts(bool reject);
    // Readout replies of one byte, without the value.
    void setShortReadouts(bool shortReplies);
    // A bias generator whose output stays at 0 V (its octal DAC code).
    void setBiasStuck(uint16_t dacCode);
    // A pre-amp board readout that reads `volts` away from where the
    // healthy board has it.
    void setPreAmpReadoutShift(uint16_t code, float volts);
    // A built-in test point of the 20 kHz board (readout codes 100 to 107)
    // that reads `volts` away from where the healthy board has it.
    void setTwentyKHzReadoutShift(uint16_t code, float volts);
    // A readout that reads back what was set reads it `volts` away (the
    // 2.5 V reference switch 177 that does not quite answer its setting).
    void setReadBackShift(uint16_t code, float volts);
    // A bit of the 20 kHz board's converter stuck on or off.
    void setAdcBitStuck(int32_t bit, bool on);
    // The RTD sensor open: the hot side reads high and its fault is set.
    void setOpenRtd(bool open);
    // The board's external byte 0x8026 read answers no byte.
    void setSilentFaultByte(bool silent);
    // The LM80's fan counts (registers 0x28 for J5, 0x29 for J3).
    void setFanCount(uint8_t reg, uint8_t count);
    // The pre-amp chain: the diff amp's gain (5 on a healthy board), the
    // frame mean at red offset 75 with no video (1000 counts), and the
    // input jumper J3 (fitted: the frames' noise drops to that of the
    // converter alone).
    void setDiffAmpGain(double gain);
    // A fixture DAC (0x74 channel, address) whose output is `gain` times
    // what its code asks, as its converter row reads it.
    void setDacGain(uint8_t branch74, uint8_t address, double gain);
    // The translator board behind 0x74/3 (0x76 released): its DACs 0x0C
    // behind 0x70/1 and 0x0D behind 0x70/0, read back on the rows 0-2 of
    // its converter 0x4A behind 0x70/1. `dac(kTranslatorBranch, address)`.
    static constexpr uint8_t kTranslatorBranch = 0x70;
    void setTranslatorFitted(bool fitted);
    void setFramePedestal(double counts);
    // The share of the video DAC's signal that reaches the frames (1 on a
    // healthy board; 0: a video input that is not connected).
    void setVideoIntoFrames(double share);
    // A converter step: frame levels above `above` counts read `counts` higher.
    void setFrameStep(double above, double counts);
    void setJumperJ3(bool fitted);
    // How far the conditioned auxiliary input falls while the board's own
    // test-voltage DAC (111) goes from 0 to 2.55 V (2.425 V on a healthy
    // board).
    void setAuxTestVoltageSpan(double volts);
    // The 20 kHz board's range coarse readout (RO_RANGE_COARSE) as `gain`
    // times the coarse DAC setting (1 on a healthy board).
    void setCoarseReadoutGain(double gain);

private:
    std::unique_ptr<Fx2BoardMemory> memory_;
    HRESULT i2c(Fx2Request& r);
    HRESULT readoutRequest(Fx2Request& r);
    bool onBranch(uint8_t address) const;
    uint16_t convert(uint8_t address, int32_t channel) const;
    double supplyVolts(int32_t channel) const;
    double supplyAmps(int32_t channel) const;
    double hotSideVolts() const;
    uint8_t hotSideFault() const;
    uint16_t fanCounts(int32_t channel) const;

    NoctanePersona& persona_;
    Unit unit_;
    uint8_t unitId_ = 0xC0;  // the ID latch's top bits
    mutable std::mutex lock_;
    std::map<uint8_t, uint8_t> mux_{{0x70, 0}, {0x71, 0}, {0x74, 0}, {0x76, 0}};
    std::map<uint8_t, std::array<uint8_t, 2>> expanders_;
    std::map<std::pair<uint8_t, uint8_t>, uint16_t> dacs_;  // (0x74 channel, address)
    std::map<uint8_t, uint8_t> adcCommand_;
    std::map<uint16_t, float> readouts_;
    std::vector<std::pair<uint16_t, float>> readoutsSet_;
    std::map<int32_t, double> currents_;
    std::set<uint8_t> silent_;
    std::set<uint8_t> readsRefused_;
    std::map<std::pair<uint8_t, int32_t>, uint16_t> fixedWords_;
    std::map<std::pair<uint8_t, int32_t>, std::deque<uint16_t>> queuedWords_;
    bool rejectReadouts_ = false;
    bool shortReadouts_ = false;
    bool openRtd_ = false;
    bool silentFaultByte_ = false;
    std::set<uint16_t> stuckBias_;
    std::map<uint16_t, float> preAmpShifts_;
    std::map<uint16_t, float> readBackShifts_;
    std::map<uint16_t, float> twentyKHzShifts_;
    std::array<uint8_t, 2> supplyExpander_{0xFF, 0xFF};
    std::array<uint8_t, 256> lm80_{};
    uint8_t lm80Pointer_ = 0;
    uint16_t translate(int32_t channel) const;
    double testSignal() const;  // the 20 kHz test signal (DAC 0x0E), volts
    double integratorOut() const;
    double auxConditioned() const;
    double adcInput() const;
    uint16_t convertedPoint(uint32_t frame, uint32_t point);
    uint32_t adcStuckOn_ = 0, adcStuckOff_ = 0;
    double auxAmplified() const;
    bool positiveIntegrator_ = false;
    // The pre-amp chain (readouts 163-168 and its frames).
    struct PreAmpChain {
        double diff, pga, twoX, intIn;
    };
    PreAmpChain preAmpChain() const;
    double setting(uint16_t code, double otherwise) const;
    uint16_t preAmpPoint(uint32_t frame, uint32_t point);
    double diffAmpGain_ = 5.0, pedestal_ = 1000.0, videoIntoFrames_ = 1.0;
    double frameStepAbove_ = 1e300, frameStep_ = 0.0;
    double coarseGain_ = 1.0;
    std::map<std::pair<uint8_t, uint8_t>, double> dacGains_;
    bool translator_ = false;
    bool onTranslator() const;
    bool jumperJ3_ = false;
    double auxTestSpan_ = 2.425;
    std::vector<I2cEntry> log_;
};

// An operator at the bench who answers from queues and logs each question:
// modal and modeless verdicts, open-file answers, message-box answers.
// With the verdict queue empty, a modal question is answered Failed and a
// modeless one is left unanswered (someone who never comes back), unless
// answerEmptyFailed is set.
class ScriptedOperator final : public IQVErrorPrompt {
public:
    void queueVerdicts(std::initializer_list<int32_t> verdicts);
    void queueFiles(std::initializer_list<std::u16string> files);  // empty: Cancel
    void queueAnswers(std::initializer_list<int32_t> answers);
    void setAnswerEmptyFailed(bool failed) { answerEmptyFailed_ = failed; }
    // Message boxes answered with `hook`'s value (the operator acting on
    // them, e.g. fitting a jumper) when it returns one, else from the queue.
    void setBoxHook(std::function<std::optional<int32_t>(const std::string& text)> hook);
    // With no answer queued, a component dialog that has a watch waits: its
    // watch is asked every 500 ms of the test clock (`beforeEach` first, with
    // the poll's number from 1) until it ends the dialog, at most 1000 times.
    void setDialogWaits(std::function<void(int poll)> beforeEach);
    // Called with the instruction of each new modeless question as it is shown.
    void setShowHook(std::function<void(const std::string& instruction)> hook);
    int dialogPolls() const;

    int32_t Ask(const QVPromptRequest& request) override;
    int32_t AskOperator(const QVOperatorInputRequest& request) override;
    void ShowOperatorInput(uint64_t id, const QVOperatorInputRequest& request,
                           std::function<void(int32_t)> answer) override;
    bool AskOpenFile(const QVOpenFileRequest& request, std::u16string* chosen) override;

    // "<kind>: <text>" per question, oldest first.
    // A component dialog ("OEM Power Supply" ...): the next answer, else
    // skipped.
    int32_t RunComponentDialog(const QVComponentDialogRequest& request) override;
    std::vector<std::string> questions() const;
    size_t questionCount() const;
    // The third button's caption of each modeless question ("" when it keeps its own).
    std::vector<std::string> redoCaptions() const;
    // Whether each modeless question's close box answered (kQVVerdictClosed).
    std::vector<bool> closeAnswers() const;

private:
    mutable std::mutex lock_;
    std::deque<int32_t> verdicts_, answers_;
    std::deque<std::u16string> files_;
    std::set<uint64_t> shown_;
    std::vector<std::string> questions_, redoCaptions_;
    std::vector<bool> closeAnswers_;
    bool answerEmptyFailed_ = false;
    std::function<std::optional<int32_t>(const std::string&)> boxHook_;
    std::function<void(int)> dialogWait_;
    std::function<void(const std::string&)> showHook_;
    int dialogPolls_ = 0;
};

}  // namespace kestrola::hw::testing
