/*
 * Answers each CR LF line: a setting stores a target, and the power queries that follow count down
 * the lag until the output takes that value.
 */
#include "hardware/testing/lumivar/lumivar_persona.h"


#include <cstdio>
#include <cstdlib>

namespace kestrola::hw::testing {

void LumivarPersona::setSetReply(const std::string& reply) {
    std::lock_guard lock(mutex_);
    setReply_ = reply;
}

void LumivarPersona::setLag(int queries) {
    std::lock_guard lock(mutex_);
    lag_ = queries;
}

void LumivarPersona::setOutput(double watts) {
    std::lock_guard lock(mutex_);
    output_ = target_ = watts;
    // Cancels a setting still waiting for its lag.
    left_ = 0;
}

void LumivarPersona::setSilent(bool silent) {
    std::lock_guard lock(mutex_);
    silent_ = silent;
}

void LumivarPersona::received(const char* bytes, size_t n) {
    noteFraming();
    takeCrLfLines(bytes, n, [this](const std::string& text) { line(text); });
}

void LumivarPersona::line(const std::string& text) {
    if (text == "pa?") {
        // With lag 2 the first query still gives the old power and the second the new; silent
        // queries count too.
        if (left_ > 0 && --left_ == 0) output_ = target_;
        char answer[32];
        std::snprintf(answer, sizeof answer, "%g\r\n", output_);
        if (!silent_) reply(answer);
    } else if (text.rfind("p ", 0) == 0) {
        target_ = std::strtod(text.c_str() + 2, nullptr);
        left_ = lag_;
        // Without a lag no query would carry the target over.
        if (lag_ == 0) output_ = target_;
        if (!silent_ && !setReply_.empty()) reply(setReply_ + "\r\n");
    }
}

}  // namespace kestrola::hw::testing
