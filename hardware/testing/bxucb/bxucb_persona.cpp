#include "hardware/testing/bxucb/bxucb_persona.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace kestrola::hw::testing {

BxUcbPersona::BxUcbPersona() {
    start();
    hold_ = ::open(devicePath().c_str(), O_RDWR | O_NOCTTY);
}

BxUcbPersona::~BxUcbPersona() {
    stop();
    if (hold_ >= 0) ::close(hold_);
}

void BxUcbPersona::setSilent(bool silent) {
    std::lock_guard lock(mutex_);
    silent_ = silent;
}

void BxUcbPersona::setLowerCase(bool lower) {
    std::lock_guard lock(mutex_);
    lower_ = lower;
}

void BxUcbPersona::answerLogInFrom(int attempt) {
    std::lock_guard lock(mutex_);
    answerFrom_ = attempt;
}

void BxUcbPersona::refuseLogOut(bool refuse) {
    std::lock_guard lock(mutex_);
    refuseLogOut_ = refuse;
}

int BxUcbPersona::cube() const {
    std::lock_guard lock(mutex_);
    return cube_;
}

void BxUcbPersona::received(const char* bytes, size_t n) {
    noteFraming();
    takeCrLfLines(bytes, n, [this](const std::string& text) { line(text); });
}

void BxUcbPersona::line(const std::string& text) {
    if (silent_) return;
    std::string answer;
    if (text == "1LOG IN") {
        if (++logIns_ < answerFrom_) return;
        answer = lower_ ? "1log +" : "1LOG +";
    } else if (text == "1LOG OUT") {
        answer = refuseLogOut_ ? "1LOG !,E" : lower_ ? "1log +" : "1LOG +";
    } else if (text.rfind("1CUBE ", 0) == 0) {
        cube_ = std::atoi(text.c_str() + 6);
        answer = "1CUBE +";
    } else if (text == "1SHUTTER OUT") {
        answer = "1SHUTTER +";
    } else {
        answer = "1" + text.substr(1) + " !,E";
    }
    reply(answer + "\r\n");
}

}  // namespace kestrola::hw::testing
