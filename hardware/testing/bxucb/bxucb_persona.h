#pragma once
// An illuminator control unit (BX-UCB) on the far side of a pseudo-terminal:
// it takes lines ended by CR LF and answers "1LOG IN" and "1LOG OUT" with
// "1LOG +" (in lower case when asked), "1CUBE n" and "1SHUTTER OUT" with their
// own "+" replies; it can stay silent, answer the log-in only from a given
// attempt on, or refuse the log-out ("1LOG !,E"). It records the framing the port set.

#include <string>

#include "hardware/testing/pty_peer.h"

namespace kestrola::hw::testing {

class BxUcbPersona final : public PtyPeer {
public:
    BxUcbPersona();
    ~BxUcbPersona() override;

    void setSilent(bool silent);
    void setLowerCase(bool lower);
    // Log-ins before the n-th are not answered.
    void answerLogInFrom(int attempt);
    // Log-outs are refused.
    void refuseLogOut(bool refuse);
    int cube() const;

private:
    void received(const char* bytes, size_t n) override;
    void line(const std::string& text);

    bool silent_ = false, lower_ = false, refuseLogOut_ = false;
    int answerFrom_ = 1, logIns_ = 0, cube_ = 0;
    // A far end of its own on the line: the module closes the port after
    // every exchange, and the line must outlive that.
    int hold_ = -1;
};

}  // namespace kestrola::hw::testing
