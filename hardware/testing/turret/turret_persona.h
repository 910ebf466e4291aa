#pragma once
// An objective turret's controller on the far side of a pseudo-terminal: it
// records every byte, answers each line ended by CR LF with "OK" CR LF, and
// can hang up on a given line so that the port's next write fails. The
// line's framing is read from the terminal's settings as the port set them.

#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/os/serial_line.h"

namespace kestrola::hw::testing {

class TurretPersona {
public:
    TurretPersona();
    ~TurretPersona();
    TurretPersona(const TurretPersona&) = delete;
    TurretPersona& operator=(const TurretPersona&) = delete;

    void mapToPort(int port) const;
    std::string received() const;
    bool waitForReceived(const std::string& tail, int timeoutMs = 5000) const;
    // Closes the far end once a line equal to `line` (without CR LF) came.
    void hangUpAfter(const std::string& line);
    // The framing the port set: "19200,e,8,2" in the form of a line definition.
    std::string framing() const;

private:
    void run();

    std::unique_ptr<os::PseudoTerminal> pty_;
    std::string path_;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::string received_, line_, hangUp_;
    std::string framing_;
};

}  // namespace kestrola::hw::testing
