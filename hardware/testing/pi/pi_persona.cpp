#include "hardware/testing/pi/pi_persona.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>


namespace kestrola::hw::testing {

PiPersona::PiPersona(Kind kind, std::string model) : kind_(kind), model_(std::move(model)) {
    start();
}

void PiPersona::setAnswerBaud(int32_t baud) {
    std::lock_guard lock(mutex_);
    answerBaud_ = baud;
}
void PiPersona::setSilent(bool silent) {
    std::lock_guard lock(mutex_);
    silent_ = silent;
}
void PiPersona::setHold(bool hold) {
    std::lock_guard lock(mutex_);
    hold_ = hold;
}
void PiPersona::setSettle(double offset) {
    std::lock_guard lock(mutex_);
    settle_ = offset;
}
void PiPersona::setNumberless(bool numberless) {
    std::lock_guard lock(mutex_);
    numberless_ = numberless;
}
void PiPersona::setAutoZeroStuck(bool stuck) {
    std::lock_guard lock(mutex_);
    autoZeroStuck_ = stuck;
}
void PiPersona::setAutoZeroAnswer(std::string text) {
    std::lock_guard lock(mutex_);
    autoZeroAnswer_ = std::move(text);
}
void PiPersona::setTravel(std::string text) {
    std::lock_guard lock(mutex_);
    travel_ = std::move(text);
}
void PiPersona::setZeroParameter(int value) {
    std::lock_guard lock(mutex_);
    zeroParameter_ = value;
}
void PiPersona::setTableParameter(std::string text) {
    std::lock_guard lock(mutex_);
    tableParameter_ = std::move(text);
}
void PiPersona::setServoCycle(std::string value) {
    std::lock_guard lock(mutex_);
    servoCycle_ = std::move(value);
}
void PiPersona::setErrorCode(std::string code) {
    std::lock_guard lock(mutex_);
    errorCode_ = std::move(code);
}
double PiPersona::position(char letter) {
    std::lock_guard lock(mutex_);
    return position_[letter];
}

void PiPersona::answer(const std::string& line) {
    if (silent_ || (answerBaud_ && lineBaud() != answerBaud_)) return;
    reply(line + "\n");
}

void PiPersona::finish(const std::string& c) {
    note(c);
    char text[96];
    auto arrive = [this](char a) {
        if (!hold_) position_[a] = target_[a] + settle_;
    };
    if (kind_ == Kind::gcs) {
        if (c == "ERR?") answer(errorCode_);
        else if (c == "*IDN?") answer("(c)2013 Physik Instrumente (PI) GmbH & Co. KG, " + model_ + ", 0, 1.0");
        else if (c.rfind("DCO? ", 0) == 0) answer(std::string(1, c[5]) + "=1");
        else if (c.rfind("TMX? ", 0) == 0) answer(std::string(1, c[5]) + "=" + travel_);
        else if (c == "SPA? 1 0x0E000200") answer("1 0x0E000200=" + servoCycle_);
        else if (c.rfind("MOV ", 0) == 0 && c.size() > 6) target_[c[4]] = std::atof(c.c_str() + 6);
        else if (c.rfind("POS? ", 0) == 0 && c.size() > 5) {
            arrive(c[5]);
            std::snprintf(text, sizeof text, "%c=%.4f", c[5], position_[c[5]]);
            answer(numberless_ ? std::string(1, c[5]) + "=" : std::string(text));
        }
    } else {
        if (c == "GI") answer("E-714 ready");
        else if (c.size() == 8 && c.compare(1, 7, "DP0,4DR") == 0) answer(std::to_string(zeroParameter_));
        else if (c == "1GI8") answer(!autoZeroAnswer_.empty() ? autoZeroAnswer_ : autoZeroStuck_ ? "8192" : "0");
        else if (c.size() > 3 && c.compare(1, 9, "DP0,130DR") == 0) answer(tableParameter_);
        else if (c.size() > 10 && c.compare(1, 9, "DP0,130DW") == 0) tableParameter_ = c.substr(10);
        else if (c.size() > 2 && c.compare(1, 2, "MA") == 0) target_[c[0]] = std::atof(c.c_str() + 3);
        else if (c.size() == 3 && c.compare(1, 2, "TS") == 0) {
            arrive(c[0]);
            std::snprintf(text, sizeof text, "%.4f", position_[c[0]]);
            answer(text);
        }
    }
}

void PiPersona::received(const char* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (bytes[i] == '\n' || bytes[i] == '\r') {
            if (!pending_.empty()) finish(pending_);
            pending_.clear();
        } else {
            pending_.push_back(bytes[i]);
        }
    }
}

}  // namespace kestrola::hw::testing
