#pragma once
// The acquisition controller on the far side of a pseudo-terminal: the
// start-up handshake (0xF8 0xDE, then a space answered with the test's
// choice of 'F' ready, 'B' start needed, '*' asking 0xF7, or nothing), the
// start "O2000", and the commands of the link: "m<n>", "Q" (no carriage
// return) and "U0,", "O0,", "O1,", "R1,", "M0", "M1", "T0", "T1" ended by a
// carriage return, each confirmed by a status byte 'k'; "T0"/"T1" also send
// the result line the test set; while the test holds it busy, "Q" is
// answered 'q'. Every command is logged.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/serial_line.h"

namespace kestrola::hw::testing {

class OrdavexPersona {
public:
    // `ready`: the answer to the handshake's space ('F', 'B', '*' or 0 for none).
    explicit OrdavexPersona(char ready = 'F');
    ~OrdavexPersona();
    OrdavexPersona(const OrdavexPersona&) = delete;
    OrdavexPersona& operator=(const OrdavexPersona&) = delete;

    const std::string& devicePath() const { return pty_.devicePath(); }
    void mapToPort(int port) const;
    // The line "T0"/"T1" answers, without its carriage return.
    void setResult(const std::string& line);
    // The answers to the identity shake 0xF7, one character each in turn,
    // the last one kept ("=" at first: the shake is accepted).
    void setIdentityAnswers(const std::string& answers);
    // What "O2000" is answered with ("*" at first; empty: nothing).
    void setStartAnswer(const std::string& bytes);
    // While busy, "Q" is answered 'q' (still integrating), so a reading waits.
    void setBusy(bool busy) { busy_.store(busy); }
    // Everything received as commands ("O2000", "m0", "U0,1250" ...), and the
    // handshake bytes as "<F8>", "<DE>", "<20>", "<F7>".
    std::vector<std::string> commands() const;
    // The line as the port under test set it: "<baud>,<parity n/o/e>,<data bits>,<stop bits>".
    std::string framing() const;
    // Waits until `command` has come; `timeoutMs` only bounds a hang.
    bool waitForCommand(const std::string& command, int timeoutMs = 5000) const;
    // How many times `command` has come so far.
    size_t count(const std::string& command) const;
    // Waits until `command` has come `times` times in all, or until `stop`
    // holds (looked at as each command comes and at wake()); false when
    // neither did within `timeoutMs`, which only bounds a hang.
    bool waitForCount(const std::string& command, size_t times, int timeoutMs = 5000,
                      const std::function<bool()>& stop = {}) const;
    // Makes waitForCount look at its `stop` again.
    void wake() const;

private:
    void run();
    void take(char c);
    void answer(const std::string& bytes);
    void finish(const std::string& command);

    os::PseudoTerminal pty_;
    char ready_;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    mutable std::mutex mutex_;
    mutable std::condition_variable noted_;  // a command was logged
    std::string pending_;
    std::atomic<bool> busy_{false};
    std::string result_ = "0,0,0";
    std::string identity_ = "=";
    size_t identityShakes_ = 0;
    std::string start_ = "*";
    std::vector<std::string> commands_;
};

}  // namespace kestrola::hw::testing
