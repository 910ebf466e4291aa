/*
 * Plays GPIB instruments on a simulated bus. Attach hangs two callbacks on an address: one trims
 * and records each written text and passes it to the virtual Answer, the other takes the
 * serial-poll byte from Status. Both hold lock_ meanwhile, so an Answer or Status override must
 * not lock it again, nor call Position() or the command getters, which do. Busy periods are
 * counted in polls, not in time, which keeps runs repeatable.
 */
#include "hardware/testing/outside/gpib_personas.h"

#include <cstdio>
#include <cstdlib>

namespace kestrola::hw::testing {

namespace {
// Only trailing terminators go, so "ID\r\n" becomes "ID" and matches the exact comparisons in
// Answer.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    return text;
}
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}
}  // namespace

void GpibPersona::Attach(GpibSimulator& bus, int32_t address) {
    bus.addResponder(
        address,
        [this](const std::string& written) {
            std::lock_guard guard(lock_);
            const std::string command = trimmed(written);
            commands_.push_back(command);
            // Checked after recording, so a silent persona still shows what it was sent; Status
            // goes on answering.
            if (silent_) return std::string();
            return Answer(command);
        },
        [this] {
            std::lock_guard guard(lock_);
            return Status();
        });
}

std::vector<std::string> GpibPersona::Commands() const {
    std::lock_guard guard(lock_);
    return commands_;
}

size_t GpibPersona::CommandCount() const {
    std::lock_guard guard(lock_);
    return commands_.size();
}

std::vector<std::string> GpibPersona::CommandsSince(size_t from) const {
    std::lock_guard guard(lock_);
    // With three commands recorded, 1 gives the last two and 3 gives none.
    if (from >= commands_.size()) return {};
    return {commands_.begin() + static_cast<std::ptrdiff_t>(from), commands_.end()};
}

std::string EggLockinPersona::Answer(const std::string& command) {
    if (command == "ID") return model_ + "\r";
    if (command == "XY.") return number(x) + "," + number(y) + "\r";
    if (command == "MP.") return number(r) + "," + number(theta) + "\r";
    return {};
}

std::string SrLockinPersona::Answer(const std::string& command) {
    if (command == "I") return "0\r";
    if (command == "*IDN?") return identity_.empty() ? std::string() : identity_ + "\r";
    if (command == "Q") return number(outputs[0]) + "\r";
    if (command.size() == 2 && command[0] == 'Q') {
        const int n = command[1] - '0';
        // "Q2" gives outputs[2]; "Q0", "Q3" and "Qx" get no answer.
        if (n >= 1 && n <= 2) return number(outputs[n]) + "\r";
    }
    return {};
}

std::string Sr8xxLockinPersona::Answer(const std::string& command) {
    if (command == "*IDN?") return identity_ + "\r";
    if (command == "AGAN") {
        remaining_ = autoGainPolls;
        return {};
    }
    if (command == "STB?1") {
        if (stuckAutoGain) return "1\r";
        // With autoGainPolls at 2, the polls after "AGAN" answer 1, 1, 0.
        if (remaining_ > 0) {
            --remaining_;
            return "1\r";
        }
        return "0\r";
    }
    if (command == "SNAP?1,2,3,4,5") {
        // Sent as it stands, so a test must include the CR itself.
        if (!snapshotReply.empty()) return snapshotReply;
        std::string text;
        for (int i = 0; i < 5; ++i) text += (i ? "," : "") + number(values[i]);
        return text + "\r";
    }
    return {};
}

double DravikPersona::Position() const {
    std::lock_guard guard(lock_);
    return position_;
}

std::string DravikPersona::Answer(const std::string& command) {
    if (command.rfind("L,", 0) == 0) {
        position_ = std::strtod(command.c_str() + 2, nullptr);
        remaining_ = busyPolls;
        return {};
    }
    if (command == "D") return positionReply.empty() ? number(position_) + "\r" : positionReply;
    return {};
}

uint8_t DravikPersona::Status() {
    if (stuck) return 0x10;
    if (remaining_ > 0) {
        --remaining_;
        return 0x10;
    }
    // 0x41 is 65, the first value that no longer reads as busy; 0x10 is 16.
    return 0x41;
}

}  // namespace kestrola::hw::testing
