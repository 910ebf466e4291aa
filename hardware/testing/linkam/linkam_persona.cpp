/*
 * Plays the controller's side of the serial dialogue. received() cuts the bytes into commands at
 * each CR, notes them and hands them to command(), which first moves the simulated stage on to the
 * present and then acts and replies. The test's setters change what later replies say, and its
 * waits wake when a status reply has been given.
 */
#include "hardware/testing/linkam/linkam_persona.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kestrola::hw::testing {

void LinkamPersona::setTemperature(double tenths) {
    std::lock_guard lock(mutex_);
    // Moving the limit along leaves no gap, so a running stage does not ramp away again.
    temperature_ = limit_ = tenths;
    holdingAnswered_ = false;
}

double LinkamPersona::temperature() {
    std::lock_guard lock(mutex_);
    advance();
    return temperature_;
}

void LinkamPersona::setRateErrorBits(int bits) {
    std::lock_guard lock(mutex_);
    rateErrorBits_ = bits;
}

void LinkamPersona::setSilent(bool silent) {
    std::lock_guard lock(mutex_);
    silent_ = silent;
}

void LinkamPersona::answerNextWith(const std::string& bytes) {
    std::lock_guard lock(mutex_);
    nextAnswer_ = bytes;
    // A flag of its own lets an empty answer be set as well.
    answerSet_ = true;
}

void LinkamPersona::garbleNextStatusDigits(const std::string& four) {
    std::lock_guard lock(mutex_);
    garbledDigits_ = four.substr(0, 4);
}

bool LinkamPersona::waitUntilHolding(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return statusAnswered_.wait_for(lock, limit, [this] { return holdingAnswered_; });
}

bool LinkamPersona::waitUntilAskedAt(os::Clock::time_point when, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return statusAnswered_.wait_for(lock, limit, [&] { return lastStatus_ >= when; });
}

void LinkamPersona::advance() {
    const auto now = clock_.now();
    const double minutes = std::chrono::duration<double>(now - last_).count() / 60.0;
    // Moves on even while released, so idle time does not count as ramp time after a start.
    last_ = now;
    if (!running_ || minutes <= 0) return;
    // Rate 1000 is 100 tenths a minute: 30 seconds take 250 to 300 when the limit is farther off.
    const double step = rate_ / 10.0 * minutes;  // tenths in this span
    const double gap = limit_ - temperature_;
    // Landing exactly on the limit is what lets command() compare the two with != and report
    // holding.
    if (std::abs(gap) <= step) temperature_ = limit_;
    else temperature_ += gap > 0 ? step : -step;
}

void LinkamPersona::received(const char* bytes, size_t n) {
    pending_.append(bytes, n);
    // One read may bring several commands or part of one; the part waits in pending_.
    for (size_t end; (end = pending_.find('\r')) != std::string::npos;) {
        const std::string text = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        note(text);
        if (!silent_) command(text);
    }
}

void LinkamPersona::command(const std::string& text) {
    advance();
    if (text == "T") {
        const bool moving = running_ && temperature_ != limit_;
        const int status = !running_ ? 1 : moving ? (limit_ > temperature_ ? 16 : 32) : 48;
        char answer[16];
        // Two's complement in 16 bits: -50 tenths goes out as FFCE.
        const auto value = static_cast<uint16_t>(static_cast<int16_t>(std::lround(temperature_)));
        std::snprintf(answer, sizeof answer, "%c%c0000%04X\r", static_cast<char>(status),
                      static_cast<char>(0x80 | errorBits_), value);
        std::string line(answer, 11);
        if (!garbledDigits_.empty()) {
            // The digits start at byte 6, after the status byte, the error byte and four zeros.
            line.replace(6, garbledDigits_.size(), garbledDigits_);
            garbledDigits_.clear();
        }
        reply(line);
        lastStatus_ = clock_.now();
        if (status == 48) holdingAnswered_ = true;
        statusAnswered_.notify_all();
        return;
    }
    if (text.rfind("L1", 0) == 0) {
        limit_ = std::atof(text.c_str() + 2);
    } else if (text.rfind("R1", 0) == 0) {
        rate_ = std::atof(text.c_str() + 2);
        // The bits appear with a rate command and keep "S" from starting until "E" clears them;
        // the next "R1" brings them back.
        errorBits_ = rateErrorBits_;
    } else if (text == "S") {
        if (errorBits_ == 0) running_ = true;
    } else if (text == "E") {
        running_ = false;
        errorBits_ = 0;
    }
    // The command has already taken effect; only its answer is replaced.
    if (answerSet_) {
        answerSet_ = false;
        reply(nextAnswer_);
        return;
    }
    reply("\r");
}

}  // namespace kestrola::hw::testing
