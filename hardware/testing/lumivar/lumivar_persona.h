#pragma once
// A Lumivar laser power controller on the far side of a pseudo-terminal. It
// takes lines ended by CR LF: "p <watts>" sets the power and is answered
// "OK" CR LF (or the reply the test gives); "pa?" is answered with the output
// power in watts. The output follows a new setting only after a number of
// queries (the lag), so a settling wait has something to wait for.

#include <string>

#include "hardware/testing/pty_peer.h"

namespace kestrola::hw::testing {

class LumivarPersona final : public PtyPeer {
public:
    LumivarPersona() { start(); }
    ~LumivarPersona() override { stop(); }

    // The reply to a setting, without its CR LF; empty: no reply at all.
    void setSetReply(const std::string& reply);
    // The output reaches a new setting at the lag-th query after it.
    void setLag(int queries);
    // The output in watts now (also the value reached, until the next setting).
    void setOutput(double watts);
    // No replies at all.
    void setSilent(bool silent);

private:
    void received(const char* bytes, size_t n) override;
    void line(const std::string& text);

    std::string setReply_ = "OK";
    double output_ = 0, target_ = 0;
    int lag_ = 0, left_ = 0;
    bool silent_ = false;
};

}  // namespace kestrola::hw::testing
