/*
 * Plays a stage controller over a pseudo-terminal, in one of two command languages fixed at
 * construction. Received bytes are gathered into lines, a finished line is logged and run by the
 * interpreter for that language, and replies go out through one gate that can hold them back.
 * Motion is not stepped: an axis keeps a start point, a target, a start time and a speed, and its
 * position is worked out from the clock when it is needed. The setters change the same state under
 * a mutex, so a test can alter the behaviour between commands.
 */
#include "hardware/testing/marz/marz_persona.h"

#include <termios.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>


namespace kestrola::hw::testing {

namespace {

// Picks the numeric words out of a command and drops the rest: "moa z 5" gives {5}, "1 2 3 m"
// gives {1, 2, 3}. Callers judge by the count whether a command is complete.
std::vector<double> Numbers(const std::string& text) {
    std::istringstream in(text);
    std::vector<double> values;
    for (std::string word; in >> word;) {
        char* end = nullptr;
        const double v = std::strtod(word.c_str(), &end);
        // The whole word must convert, so "1mm" is dropped and not read as 1.
        if (end != word.c_str() && !*end) values.push_back(v);
    }
    return values;
}

bool Starts(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

std::string Format(const char* format, double a, double b = 0, double c = 0) {
    char text[128];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

}  // namespace

MarzPersona::MarzPersona(Kind kind, os::Clock& clock) : kind_(kind), clock_(clock) {
    const auto now = clock_.now();
    for (Axis& a : axes_) a.start = now;
    // Comes last, so that the axes are set up before the peer starts.
    start();
}

void MarzPersona::setAnswerBaud(int32_t baud) {
    std::lock_guard lock(mutex_);
    answerBaud_ = baud;
}
void MarzPersona::setAnswerStopBits(int32_t bits) {
    std::lock_guard lock(mutex_);
    answerStopBits_ = bits;
}
void MarzPersona::setSilent(bool silent) {
    std::lock_guard lock(mutex_);
    silent_ = silent;
}
// finish() tests the prefix after it has run the command, so the matching command still gets its
// reply. An empty prefix switches the test off but does not end a silence already begun.
void MarzPersona::silenceAfter(const std::string& prefix) {
    std::lock_guard lock(mutex_);
    silenceAfter_ = prefix;
}
void MarzPersona::setIpreter(int digit) {
    std::lock_guard lock(mutex_);
    ipreter_ = digit;
}
void MarzPersona::setConfigTrigger(bool configured) {
    std::lock_guard lock(mutex_);
    configTrigger_ = configured;
}
void MarzPersona::setEncoderError(double x, double y) {
    std::lock_guard lock(mutex_);
    encoderError_[0] = x;
    encoderError_[1] = y;
}
// Looked at only when an "!enc" command arrives: encoders that are already on stay on.
void MarzPersona::setEncoderStuck(bool stuck) {
    std::lock_guard lock(mutex_);
    encoderStuck_ = stuck;
}
void MarzPersona::setTriggerCount(int32_t count) {
    std::lock_guard lock(mutex_);
    triggerAnswer_ = count;
}
// Moves nothing; the new limits bind from the next moveTo(), which clamps its target to them.
void MarzPersona::setLimits(double xLow, double xHigh, double yLow, double yHigh) {
    std::lock_guard lock(mutex_);
    axes_[0].low = xLow, axes_[0].high = xHigh, axes_[1].low = yLow, axes_[1].high = yHigh;
}
void MarzPersona::setTravel(double x, double y) {
    std::lock_guard lock(mutex_);
    travel_[0] = x, travel_[1] = y;
}
void MarzPersona::setPosition(double x, double y, double z) {
    std::lock_guard lock(mutex_);
    const double p[3] = {x, y, z};
    // With from equal to to the span is zero, so at() gives this point at any time and a running
    // move is dropped. The limits are not applied here.
    for (int k = 0; k < 3; ++k) axes_[k].from = axes_[k].to = p[k];
}
void MarzPersona::answerWith(const std::string& query, const std::string& text,
                             const std::string& after) {
    std::lock_guard lock(mutex_);
    std::erase_if(overrides_, [&](const Override& o) { return o.query == query; });
    // An entry without a trigger prefix starts out armed; the others wait for tango() to arm them.
    overrides_.push_back({query, text, after, after.empty()});
}
std::vector<double> MarzPersona::position() {
    std::lock_guard lock(mutex_);
    const auto now = clock_.now();
    return {at(axes_[0], now), at(axes_[1], now), at(axes_[2], now)};
}

// Position by dead reckoning: from 0 to 100 at 10 µm per ms, 4 ms after the start gives 40, and
// from 10 ms on gives 100. A time before the start counts as 0 ms.
double MarzPersona::at(const Axis& a, os::Clock::time_point now) const {
    const double ms = std::chrono::duration<double, std::milli>(now - a.start).count();
    const double span = a.to - a.from, run = a.speed * std::max(ms, 0.0);
    // A move that ran its length stands at its target: from + span need not
    // add up to it exactly, and an axis short of it by a rounding would
    // answer "moving" for ever.
    if (run >= std::fabs(span)) return a.to;
    return a.from + (span < 0 ? -run : run);
}

bool MarzPersona::moving(const Axis& a, os::Clock::time_point now) const {
    // Exact comparison works because at() returns the target itself once the move has run its
    // length.
    return at(a, now) != a.to;
}

void MarzPersona::moveTo(int k, double target) {
    Axis& a = axes_[k];
    const auto now = clock_.now();
    // Must precede the two assignments below, since at() still needs the old target and start
    // time. A move given during another one thus sets out from where the axis is.
    a.from = at(a, now);
    a.to = std::clamp(target, a.low, a.high);
    a.start = now;
    // The count is fixed when the move is commanded, from the clamped length and rounded down: 100
    // µm at a distance of 2.5 gives 40. A zero distance is kept out of the division.
    if (triggerOn_ && k == triggerAxis_ && triggerDistance_ > 0)
        triggers_ = static_cast<int32_t>(std::fabs(a.to - a.from) / triggerDistance_);
}

void MarzPersona::setSpeed(int k, double speed) {
    Axis& a = axes_[k];
    const auto now = clock_.now();
    a.from = at(a, now);  // the rest of a running move goes on at the new speed
    a.start = now;
    a.speed = speed;
}

void MarzPersona::stopAll() {
    const auto now = clock_.now();
    // The position is taken before the start time changes; afterwards moving() is false for the
    // axis.
    for (Axis& a : axes_) a.from = a.to = at(a, now), a.start = now;
}

void MarzPersona::answer(const std::string& line) {
    // Only the reply is withheld: the command has already been logged, and its effect on the model
    // stands.
    if (silent_ || (answerBaud_ && lineBaud() != answerBaud_)) return;
    if (answerStopBits_) {
        termios t{};
        if (::tcgetattr(master(), &t) != 0 || ((t.c_cflag & CSTOPB) ? 2 : 1) != answerStopBits_) return;
    }
    reply(line + "\r\n");
}

// Runs one Tango command. Overrides come first and bypass the model; a command that matches no
// branch is ignored without a reply.
void MarzPersona::tango(const std::string& c) {
    for (Override& o : overrides_) {
        // Arming and answering exclude each other for one entry, so a query that is also its own
        // trigger gets the model's answer the first time and the set text after that.
        if (!o.armed && Starts(c, o.after.c_str())) o.armed = true;
        else if (o.armed && c == o.query) return answer(o.text);
    }
    const auto now = clock_.now();
    const std::vector<double> n = Numbers(c);
    if (c == "?ipreter") answer(std::to_string(ipreter_));
    else if (Starts(c, "!ipreter")) ipreter_ = n.empty() ? ipreter_ : static_cast<int>(n[0]);
    else if (Starts(c, "!pitch") && n.size() == 3) std::copy(n.begin(), n.end(), pitch_);
    else if (Starts(c, "!vel") && n.size() == 3)
        for (int k = 0; k < 3; ++k) setSpeed(k, n[k] * pitch_[k]);  // rev/s × mm = µm/ms
    else if (c == "?configtrigger") answer(configTrigger_ ? "1 0" : "0 0");
    else if (c == "?enc") answer(encoders_ ? "1" : "0");
    else if (Starts(c, "!enc ")) encoders_ = !encoderStuck_ && !n.empty() && n[0] != 0;
    else if (Starts(c, "?lim ")) {
        const Axis& a = axes_[c[5] == 'y' ? 1 : 0];
        answer(Format("%.1f %.1f", a.low, a.high));
    } else if (Starts(c, "!lim ") && n.size() == 2) {
        Axis& a = axes_[c[5] == 'y' ? 1 : 0];
        a.low = n[0], a.high = n[1];
    } else if (c == "!cal" || c == "!rm") {
        for (int k = 0; k < 2; ++k) {
            const double end = c == "!cal" ? 0.0 : travel_[k];
            // The limit is widened first, or moveTo() would clamp the run short of its end. With
            // limits 1000 to 50000 and a travel of 100000, "!rm" opens the upper limit to 100000,
            // moves there, then leaves 0 to 100000 as the limits.
            axes_[k].low = std::min(axes_[k].low, end), axes_[k].high = std::max(axes_[k].high, end);
            moveTo(k, end);
            if (c == "!rm") axes_[k].low = 0, axes_[k].high = travel_[k];
        }
    } else if (Starts(c, "!encpos ") && c.size() > 8 && (c[8] == 'x' || c[8] == 'y') && !n.empty()) {
        encoderReadout_[c[8] - 'x'] = n[0] != 0;
    } else if (c == "?pos") {
        double xy[2];
        for (int k = 0; k < 2; ++k)
            xy[k] = at(axes_[k], now) + (encoders_ && encoderReadout_[k] ? encoderError_[k] : 0.0);
        answer(Format("%.3f %.3f %.3f", xy[0], xy[1], at(axes_[2], now)));
    } else if (c == "statusaxis") {
        std::string s;
        // With only X moving the reply is "M@@-".
        for (const Axis& a : axes_) s += moving(a, now) ? 'M' : '@';
        answer(s + "-");
    } else if (c == "a") {
        stopAll();
    } else if (Starts(c, "moa z ") && n.size() == 1) {
        // Has to be tested before the general "moa ": Numbers() drops the "z", and the value would
        // go to X.
        moveTo(2, n[0]);
    } else if (Starts(c, "moa ") || Starts(c, "mor ")) {
        const bool relative = c[2] == 'r';
        // Axes without a number keep their state. A relative move counts from the present
        // position, not from the target of a move still running.
        for (size_t k = 0; k < n.size() && k < 3; ++k)
            moveTo(static_cast<int>(k), n[k] + (relative ? at(axes_[k], now) : 0.0));
    } else if (c == "?joy") answer(std::to_string(joystick_));
    else if (Starts(c, "!joy ") && !n.empty()) joystick_ = static_cast<int>(n[0]);
    else if (Starts(c, "!triga ")) triggerAxis_ = c.back() - 'x';
    else if (Starts(c, "!trigd ") && !n.empty()) triggerDistance_ = n[0];
    else if (c == "!trig 0") triggerOn_ = false;
    else if (c == "!trig 1") triggerOn_ = true;
    else if (c == "!trigcount 0") triggers_ = 0;
    else if (c == "?trigcount") answer(std::to_string(triggerAnswer_ >= 0 ? triggerAnswer_ : triggers_));
    else if (c == "save") answer("OK");
}

void MarzPersona::venus(const std::string& c) {
    const auto now = clock_.now();
    const std::vector<double> n = Numbers(c);
    if (c == "st") {
        bool any = false;
        for (const Axis& a : axes_) any = any || moving(a, now);
        answer(any ? "1" : "0");
    } else if (c == "pos") {
        answer(Format("%.3f %.3f %.3f", at(axes_[0], now), at(axes_[1], now), at(axes_[2], now)));
    } else if (c == "<03>") {
        // The text take() passes on for the abort byte.
        stopAll();
    } else if (c.size() > 2 && c.compare(c.size() - 2, 2, " m") == 0 && n.size() == 3) {
        for (int k = 0; k < 3; ++k) moveTo(k, n[static_cast<size_t>(k)]);
    } else if (c.size() > 3 && c.compare(c.size() - 3, 3, " sv") == 0 && n.size() == 1) {
        // Converts µm per second to the µm per ms of the axes: "10000 sv" sets 10.
        for (int k = 0; k < 3; ++k) setSpeed(k, n[0] / 1000);
    }
}

void MarzPersona::finish(const std::string& command) {
    note(command);
    if (kind_ == Kind::tango) tango(command);
    else venus(command);
    // Set after the command has run, so its own reply still goes out.
    if (!silenceAfter_.empty() && Starts(command, silenceAfter_.c_str())) silent_ = true;
}

// Builds a command byte by byte. The Venus abort acts at once, without a line end, and leaves a
// half-received line in pending_.
void MarzPersona::take(char c) {
    if (c == 3 && kind_ == Kind::venus) {
        finish("<03>");
        return;
    }
    if (c == '\r' || c == '\n' || c == '\0') {
        // A Venus takes a bare line end as an empty command line: noted.
        if (pending_.empty() && kind_ == Kind::venus && c == '\r') note("");
        // Of "\r\n" the first byte ends the command and the second finds nothing pending, so the
        // command runs once.
        if (!pending_.empty()) finish(pending_);
        pending_.clear();
        return;
    }
    pending_.push_back(c);
}

void MarzPersona::received(const char* bytes, size_t n) {
    // A command may be split over several calls, as pending_ carries the part already received.
    for (size_t i = 0; i < n; ++i) take(bytes[i]);
}

}  // namespace kestrola::hw::testing
