#pragma once
// The serial motor-controller board on the far side of a pseudo-terminal:
// binary requests {sequence, code, arguments}, answers {sequence, code,
// payload} with the payload length the code fixes.
//
// Mechanics: steppers by address, each with a physical position and the
// board's count (which a power cycle loses: ±8388607). Kind-1 steppers stop
// at their reference switch (physical 0) when moving down and report it
// (switch state 0) until the counter reset 0x92; kind-0 steppers report the
// low switch while at or above physical 0, and their reference runs (0x96
// mode 1 or 2) end there. Moves take steps / speed seconds (1 000 steps/s at
// speed 0) on the program's clock, so a test clock runs them at once.
// Outputs, the output byte, the level, two temperatures, a photodiode whose
// reading scales with the gain asked for, two set points, the board kind.
// Faults injected by the test: silence, status 0, a stale echo, code 0x95,
// header-only answers, the payload-less code 0x02, another complete answer,
// an answer cut one byte short (each for the next n
// answers or for ever, or queued one answer each ahead of those), a power
// cycle, a motor that never stops, a motor whose stop flag is set while it
// still runs, the answers of one request code misaddressed.

#include <atomic>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "hardware/testing/mono/motor_board_persona.h"
#include "platform/os/clock.h"

namespace kestrola::hw::testing {

class SorvexPersona : public PtyPersona {
public:
    // otherCode: a complete answer of code 0x03 (its nine payload bytes) in
    // place of the right one; shortPayload: the header and all but the last
    // payload byte, then nothing.
    enum class Fault { none, silent, status0, staleEcho, code95, headerOnly, bareCode, otherCode,
                       shortPayload };

    SorvexPersona();
    ~SorvexPersona() override;

    // A stepper of kind 0 or 1 at the driver's position (kind 0: minus the count).
    void SetMotor(int32_t addr, int32_t type, int32_t position);
    int32_t Position(int32_t addr) const;
    bool Moving(int32_t addr) const;
    // The motor keeps reporting a move and never leaves its position.
    void SetStuck(int32_t addr, bool stuck);
    // The state answers report the motor stopped while it still runs.
    void MuteMovingFlag(int32_t addr, bool muted);
    // The board's count of a stepper, where it stands.
    void SetCount(int32_t addr, int32_t count);
    // The reference frame's count reset (mode 3) leaves the count as it is.
    void IgnoreCountReset(int32_t addr, bool ignored);
    // Every stepper's count becomes the lost-count value; outputs go off.
    void PowerCycle();

    void SetOutput(int32_t addr, int32_t state);  // kinds 2 and 7: 0 off, 2 on
    int32_t Output(int32_t addr) const;
    void SetOutputByte(uint8_t bits);
    uint8_t OutputByte() const;
    void SetLevel(uint8_t level);
    uint8_t Level() const;
    void SetTemperatures(uint8_t whole1, uint8_t eighths1, uint8_t whole2, uint8_t eighths2);
    // The reading at gain 1; the board answers it times the gain asked for.
    void SetDiode(int32_t channel, int32_t reading);
    std::vector<uint8_t> SetPoints() const;
    void SetBoardKind(int32_t kind);
    // This board answers nothing until `first` has set and then cleared the
    // bits of `mask` in its output byte (a second board woken by a pulse).
    void SleepUntilPulse(SorvexPersona& first, uint8_t mask);
    bool Awake() const { return !asleep_; }
    // The next `count` answers (-1: all from now on) carry the fault.
    void SetFault(Fault fault, int32_t count = -1);
    // The next answers carry these faults, one answer each, in this order.
    void QueueFaults(std::initializer_list<Fault> faults);
    // Answers to requests with this code echo another device number (0: none).
    void MisaddressAnswers(uint8_t code);

    // Every request received, as raw bytes.
    std::vector<std::string> Frames() const { return commands(); }
    // The requests with this command code.
    std::vector<std::string> FramesWith(uint8_t code) const;
    size_t Count(uint8_t code) const { return FramesWith(code).size(); }

protected:
    void onByte(uint8_t byte) override;

private:
    struct Motor {
        int32_t type = 1;
        int64_t physical = 0;
        int64_t offset = 0;  // count = physical - offset
        bool moving = false;
        int64_t from = 0, to = 0;
        os::Clock::time_point start{};
        int64_t durationMs = 0;
        bool stuck = false;
        bool flagMuted = false;  // state answers say "stopped" whatever it does
        bool resetIgnored = false;  // mode 3 keeps the count
        bool onSwitch = false;  // kind 1: latched until the counter reset
        bool toSwitch = false;  // a reference run
    };

    void Frame(const std::string& frame);
    void Answer(uint8_t seq, uint8_t code, const std::vector<uint8_t>& payload);
    void Command(const std::string& frame);
    static void Update(Motor& motor);
    void StartMove(Motor& motor, int64_t physicalTarget, int32_t speed);
    Motor& MotorAt(int32_t addr) { return motors_[addr]; }
    int32_t Count(const Motor& motor) const;

    std::string pending_;
    std::map<int32_t, Motor> motors_;
    std::map<int32_t, int32_t> outputs_;
    uint8_t bits_ = 0;
    uint8_t level_ = 0;
    uint8_t temps_[4] = {0, 0, 0, 0};
    std::map<int32_t, int32_t> diode_;
    std::vector<uint8_t> setPoints_ = {0, 0};
    int32_t kind_ = 0;
    std::atomic<bool> asleep_{false};
    SorvexPersona* wakes_ = nullptr;  // the board this one's pulse wakes
    uint8_t pulseMask_ = 0;
    bool pulseHigh_ = false;
    Fault fault_ = Fault::none;
    int32_t faultCount_ = 0;
    std::deque<Fault> queued_;
    uint8_t misaddressedCode_ = 0;
};

}  // namespace kestrola::hw::testing
