#pragma once
// A Linkam temperature controller on the far side of a pseudo-terminal. It
// takes commands ended by CR: "L1<tenths>" the limit, "R1<hundredths/min>"
// the rate, "S" start, "E" release, "O" hold, "P..." pump; each is answered
// by a bare CR. "T" is answered with the 11-byte status: status byte (16
// heating, 32 cooling, 48 holding, 1 released), error byte (0x80 | bits), four
// bytes, the temperature as four hex digits (tenths, two's complement), CR.
// The stage follows the rate toward the limit on the clock it is given (a
// linear ramp, then first order within the last degree).

#include <chrono>
#include <condition_variable>
#include <string>

#include "hardware/testing/pty_peer.h"
#include "platform/os/clock.h"

namespace kestrola::hw::testing {

class LinkamPersona final : public PtyPeer {
public:
    explicit LinkamPersona(os::Clock& clock) : clock_(clock) { start(); }
    ~LinkamPersona() override { stop(); }

    void setTemperature(double tenths);
    double temperature();
    // The error bits of every status after an "R1" (0: none).
    void setRateErrorBits(int bits);
    // No replies at all from now on.
    void setSilent(bool silent);
    // The next command other than "T" is answered with `bytes` instead of a
    // bare CR.
    void answerNextWith(const std::string& bytes);
    // The next status reply carries these four bytes as its temperature
    // digits (a garbled line).
    void garbleNextStatusDigits(const std::string& four);
    // Waits, at most `limit` of real time, until a status reply since the
    // last setTemperature said the stage holds its limit.
    bool waitUntilHolding(std::chrono::milliseconds limit);
    // Waits, at most `limit` of real time, until a status reply is given at
    // `when` or later on the persona's clock.
    bool waitUntilAskedAt(os::Clock::time_point when, std::chrono::milliseconds limit);

private:
    void received(const char* bytes, size_t n) override;
    void command(const std::string& text);
    void advance();

    os::Clock& clock_;
    std::string pending_;
    double temperature_ = 250, limit_ = 250, rate_ = 1000;  // tenths; hundredths per minute
    bool running_ = false, holding_ = false;
    int rateErrorBits_ = 0, errorBits_ = 0;
    bool silent_ = false;
    std::string nextAnswer_;
    bool answerSet_ = false;
    std::string garbledDigits_;
    os::Clock::time_point last_{};
    bool holdingAnswered_ = false;
    os::Clock::time_point lastStatus_{};
    std::condition_variable statusAnswered_;
};

}  // namespace kestrola::hw::testing
