#pragma once
// An objective turret's controller on the far side of a pseudo-terminal: it
// records every byte, answers each line ended by CR LF with "OK" CR LF (or,
// made silent, with nothing), and can hang up on a given line so that the
// port's next write fails. The line's framing is read from the terminal's
// settings as the port set them.

#include <string>

#include "hardware/testing/pty_peer.h"

namespace kestrola::hw::testing {

class TurretPersona final : public PtyPeer {
public:
    TurretPersona() { start(); }
    ~TurretPersona() override { stop(); }

    std::string received() const;
    bool waitForReceived(const std::string& tail, int timeoutMs = 5000) const;
    // Closes the far end once a line equal to `line` (without CR LF) came.
    void hangUpAfter(const std::string& line);
    // Takes every line and answers none.
    void silent(bool on);

private:
    void received(const char* bytes, size_t n) override;

    std::string received_, line_, hangUp_;
    bool silent_ = false;
};

}  // namespace kestrola::hw::testing
