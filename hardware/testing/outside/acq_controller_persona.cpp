#include "hardware/testing/outside/acq_controller_persona.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <tuple>
#include <vector>

namespace kestrola::hw::testing {

namespace {

constexpr std::string_view kRawLetters = "QNtvEKLloqyz";

std::vector<double> numbersAfter(const std::string& text, size_t from) {
    std::vector<double> out;
    const char* p = text.c_str() + std::min(from, text.size());
    while (*p) {
        char* end = nullptr;
        const double value = std::strtod(p, &end);
        if (end == p) {
            ++p;
            continue;
        }
        out.push_back(value);
        p = end;
    }
    return out;
}

std::string number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

}  // namespace

AcqControllerPersona::AcqControllerPersona() = default;

AcqControllerPersona::~AcqControllerPersona() {
    stop();
}

void AcqControllerPersona::SetConfirm(const std::string& word, char confirm) {
    std::lock_guard guard(lock_);
    confirms_[word] = confirm;
}

void AcqControllerPersona::SetReply(const std::string& word, const std::string& reply) {
    std::lock_guard guard(lock_);
    replies_[word] = reply;
}

void AcqControllerPersona::SetScanAvailable(int32_t points, int32_t cycles) {
    std::lock_guard guard(lock_);
    scanPoints_ = points;
    scanCycles_ = cycles;
}

void AcqControllerPersona::SetPoint(int32_t channel, int32_t cycle, int32_t point, double value,
                                    int32_t code) {
    std::lock_guard guard(lock_);
    points_[{channel, cycle, point}] = {value, code};
}

void AcqControllerPersona::SetScanError(int32_t code) {
    std::lock_guard guard(lock_);
    scanError_ = code;
}

bool AcqControllerPersona::ScanRunning() const {
    std::lock_guard guard(lock_);
    return scanning_;
}

int32_t AcqControllerPersona::CurrentCycle() const {
    std::lock_guard guard(lock_);
    return cycle_;
}

void AcqControllerPersona::onByte(uint8_t byte) {
    const char c = static_cast<char>(byte);
    if (pending_.empty() && kRawLetters.find(c) != std::string_view::npos) {
        command(std::string(1, c));
        return;
    }
    if (c == '\r') {
        // An empty line is a command too (confirmed like any other).
        command(pending_);
        pending_.clear();
        return;
    }
    if (c == '\n') return;
    pending_.push_back(c);
}

std::string AcqControllerPersona::pointReply(int32_t channel, int32_t point) const {
    const auto it = points_.find({channel, cycle_, point});
    if (it != points_.end()) return number(it->second.first) + "," + number(it->second.second) + "\r";
    return number(1000.0 * channel + 100.0 * cycle_ + point) + ",0\r";
}

void AcqControllerPersona::command(const std::string& text) {
    record(text);
    if (text == "@") return;  // the software trigger: it only fires the acquisition
    size_t best = 0;
    char confirm = 'o';
    for (const auto& [word, value] : confirms_)
        if (text.compare(0, word.size(), word) == 0 && word.size() >= best) {
            best = word.size();
            confirm = value;
        }
    if (confirm == 'e') {
        send("e7\r");
        return;
    }
    if (confirm != 'o') {
        send(std::string(1, confirm));
        return;
    }
    const std::string* reply = nullptr;
    best = 0;
    for (const auto& [word, value] : replies_)
        if (text.compare(0, word.size(), word) == 0 && word.size() >= best) {
            best = word.size();
            reply = &value;
        }
    if (reply) {
        send("o" + *reply);
        return;
    }
    if (text.empty()) {
        send("o");
        return;
    }
    const char word = text[0];
    const bool zWord = word == 'Z';
    // Numbers after the command word (the word's own digits for "Z<n>").
    size_t from = 1;
    if (zWord) {
        from = text.find(',');
        if (from == std::string::npos) from = text.size();
    }
    const std::vector<double> n = numbersAfter(text, from);
    auto arg = [&](size_t i) { return i < n.size() ? static_cast<int32_t>(n[i]) : 0; };
    if (zWord) {
        const std::string z = text.substr(0, from);
        if (z == "Z502" || z == "Z500" || z == "Z406") {
            send("o");
        } else if (z == "Z550") {
            scanning_ = true;
            cycle_ = 0;
            send("o");
        } else if (z == "Z551") {
            scanning_ = false;
            send("o");
        } else if (z == "Z554") {
            send("o" + std::to_string(scanPoints_) + "," + std::to_string(scanCycles_) + "\r");
        } else if (z == "Z555") {
            send(pointReply(arg(0), arg(1)));
        } else if (z == "Z553") {
            ++cycle_;
            send("o");
        } else if (z == "Z552") {
            send("o0,0\r");
        } else if (z == "Z23") {
            send("o0\r");
        } else if (z == "Z405" || z == "Z5" || z == "Z37" || z == "Z453") {
            send("oz");
        } else if (z == "Z31" || z == "Z40" || z == "Z62" || z == "Z452" || z == "Z4") {
            send("o0\r");
        } else {
            send("o");
        }
        return;
    }
    switch (word) {
        case 'F':
            motors_.Move(arg(0), arg(1));
            send("o");
            return;
        case 'H':
            send("o" + std::to_string(motors_.Position(arg(0))) + "\r");
            return;
        case 'k':
            motors_.Move(100 * arg(0) + 1 + arg(1), arg(2));
            send("o");
            return;
        case 'j':
            send("o" + std::to_string(motors_.Position(100 * arg(0) + 1 + arg(1))) + "\r");
            return;
        case 'E':
            send(motors_.Poll() ? "oq" : "oz");
            return;
        case 'l':
        case 'Q':
            send("oz");
            return;
        case 'T':
            send("o0,0,0\r");
            return;
        case 'p':
            send("o" + std::to_string(scanError_) + "\r");
            return;
        case 'q':
            scanning_ = true;
            cycle_ = 0;
            send("o");
            return;
        case 'v':
            scanning_ = false;
            send("o");
            return;
        case 't':
            send("o" + std::to_string(scanPoints_) + "," + std::to_string(scanCycles_) + "\r");
            return;
        case 'u':
            send("o" + pointReply(0, arg(0)));
            return;
        case 's':
            ++cycle_;
            send("o");
            return;
        case 'z':
        case 'y':
            // The identity and the main program's version.
            send("o5.21\r");
            return;
        case 'C':
            send("o1000,8000,200\r");
            return;
        case 'P':
        case 'S':
        case 'V':
        case 'o':
        case 'K':
            send("o0\r");
            return;
        case 'w':
            send("o12,34\r");
            return;
        default:
            send("o");
            return;
    }
}

}  // namespace kestrola::hw::testing
