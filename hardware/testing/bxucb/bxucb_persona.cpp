#include "hardware/testing/bxucb/bxucb_persona.h"

#include <fcntl.h>
#include <termios.h>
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

std::string BxUcbPersona::framing() const {
    std::lock_guard lock(mutex_);
    return framing_;
}

int BxUcbPersona::cube() const {
    std::lock_guard lock(mutex_);
    return cube_;
}

void BxUcbPersona::received(const char* bytes, size_t n) {
    termios t{};
    if (::tcgetattr(master(), &t) == 0) {
        const char parity = !(t.c_cflag & PARENB) ? 'n' : (t.c_cflag & PARODD) ? 'o' : 'e';
        framing_ = std::to_string(lineBaud()) + "," + parity + ",8," + ((t.c_cflag & CSTOPB) ? "2" : "1");
    }
    pending_.append(bytes, n);
    for (size_t end; (end = pending_.find("\r\n")) != std::string::npos;) {
        const std::string text = pending_.substr(0, end);
        pending_.erase(0, end + 2);
        note(text);
        if (silent_) continue;
        std::string answer;
        if (text == "1LOG IN") {
            if (++logIns_ < answerFrom_) continue;
            answer = lower_ ? "1log +" : "1LOG +";
        } else if (text == "1LOG OUT") {
            answer = lower_ ? "1log +" : "1LOG +";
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
}

}  // namespace kestrola::hw::testing
