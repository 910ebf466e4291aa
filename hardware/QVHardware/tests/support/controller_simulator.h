#pragma once
// A serial instrument controller on the far side of a pseudo-terminal that
// speaks the wake-up and identity protocol: a space is answered with its
// state ('B' while its boot program runs, 'F' once the main program runs),
// "O2000" (null-terminated) starts the main program and is confirmed with
// '*', "z" is confirmed with 'o' followed by the identity and a carriage
// return. It understands only its own baud rate: at any other rate the line
// carries garbage, and every byte it gets is answered with '~'.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "platform/os/serial_line.h"

namespace qvhardware_testing {

class ControllerSimulator {
public:
    ControllerSimulator(int baud, std::string identity, bool booted = false);
    ~ControllerSimulator();
    ControllerSimulator(const ControllerSimulator&) = delete;
    ControllerSimulator& operator=(const ControllerSimulator&) = delete;

    const std::string& devicePath() const { return pty_.devicePath(); }
    // Bytes received at the right rate.
    std::string understood() const;
    int garbageAnswers() const { return garbage_.load(); }

private:
    void run();
    void answer(char byte);

    const int baud_;
    const std::string identity_;
    bool booted_;
    kestrola::os::PseudoTerminal pty_;
    int wake_[2] = {-1, -1};
    std::string pending_;
    mutable std::mutex lock_;
    std::string understood_;
    std::atomic<int> garbage_{0};
    std::thread thread_;
};

}  // namespace qvhardware_testing
