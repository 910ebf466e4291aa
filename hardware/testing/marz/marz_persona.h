#pragma once
// A Märzhäuser stage controller on the far side of a pseudo-terminal: a Tango
// (ASCII commands ended by a carriage return: "?" queries, "!" settings,
// "moa"/"mor" moves, "statusaxis" with "M" per moving axis, "a" abort) or a
// Venus (postfix: "x y z m", "st", "pos", the byte 3 to abort). Axes move at
// the speed last set, on the clock the test gives (the modules' waits move
// it), between software limits; "!cal" and "!rm" run the travel to the limit
// switches; a trigger counter counts the steps of a triggered line. Every
// command is logged; the test injects silence, a trigger count, a stuck
// encoder, a line speed it alone answers at, or a reply of its own to a query.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hardware/testing/pty_peer.h"
#include "platform/os/clock.h"

namespace kestrola::hw::testing {

class MarzPersona final : public PtyPeer {
public:
    enum class Kind { tango, venus };
    MarzPersona(Kind kind, os::Clock& clock);
    ~MarzPersona() override { stop(); }

    // commands(): every command as received, without its carriage return;
    // the Venus abort byte as "<03>", a bare carriage return to a Venus as "".

    // Answers only while the line runs at this speed (0: at any).
    void setAnswerBaud(int32_t baud);
    // Answers only while the line runs with this many stop bits (0: any).
    void setAnswerStopBits(int32_t bits);
    void setSilent(bool silent);
    // Falls silent once it received a command that begins with `prefix`.
    void silenceAfter(const std::string& prefix);
    void setIpreter(int digit);
    void setConfigTrigger(bool configured);
    void setEncoderStuck(bool stuck);
    // How far the encoders of X and Y read from the commanded position, in
    // µm: "?pos" reports it for an axis switched to encoder readout
    // ("!encpos x 1").
    void setEncoderError(double x, double y);
    // The answer to "?trigcount"; -1 counts the triggers of the last line.
    void setTriggerCount(int32_t count);
    void setLimits(double xLow, double xHigh, double yLow, double yHigh);
    // The far ends of the travel that "!cal" and "!rm" find.
    void setTravel(double x, double y);
    void setPosition(double x, double y, double z);
    // From the first command that begins with `after` on (at once when it is
    // empty), the Tango query `query` is answered with `text` as it stands;
    // a later call for the same query replaces it.
    void answerWith(const std::string& query, const std::string& text,
                    const std::string& after = "");
    // Where the axes stand now, in µm.
    std::vector<double> position();
    // The line goes dead: the module's next write meets a closed port.
    using PtyPeer::hangUp;

private:
    struct Axis {
        double from = 0, to = 0;
        os::Clock::time_point start{};
        double speed = 10;  // µm per ms
        double low = -1e9, high = 1e9;
    };

    void received(const char* bytes, size_t n) override;
    void take(char c);
    void finish(const std::string& command);
    void tango(const std::string& command);
    void venus(const std::string& command);
    void answer(const std::string& line);
    double at(const Axis& axis, os::Clock::time_point now) const;
    bool moving(const Axis& axis, os::Clock::time_point now) const;
    void moveTo(int axis, double target);
    void setSpeed(int axis, double speed);
    void stopAll();

    const Kind kind_;
    os::Clock& clock_;
    std::string pending_;
    Axis axes_[3];
    double pitch_[3] = {1, 1, 1};
    double travel_[2] = {100000, 75000};
    int32_t answerBaud_ = 0;
    int32_t answerStopBits_ = 0;
    bool silent_ = false;
    std::string silenceAfter_;
    struct Override {
        std::string query, text, after;
        bool armed = false;
    };
    std::vector<Override> overrides_;
    int ipreter_ = 1;
    bool configTrigger_ = true;
    bool encoderStuck_ = false;
    bool encoders_ = false;
    bool encoderReadout_[2] = {false, false};
    double encoderError_[2] = {0, 0};
    int joystick_ = 2;
    int32_t triggerAnswer_ = -1;
    int32_t triggers_ = 0;
    bool triggerOn_ = false;
    int triggerAxis_ = 0;
    double triggerDistance_ = 1;
};

}  // namespace kestrola::hw::testing
