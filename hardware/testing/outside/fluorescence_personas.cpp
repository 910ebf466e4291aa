#include "hardware/testing/outside/fluorescence_personas.h"

#include <cstdio>

namespace kestrola::hw::testing {

namespace {
// Argument bytes per command byte.
int argumentsOf(uint8_t command) {
    switch (command) {
        case '5':
        case '4':
        case '3':
            return 1;
        case '6':
        case '8':
        case '9':
            return 2;
        default:
            return 0;
    }
}
}  // namespace

Fluoro3PSPersona::Fluoro3PSPersona() = default;
Fluoro3PSPersona::~Fluoro3PSPersona() {
    stop();
}

bool Fluoro3PSPersona::HighVoltage() const {
    std::lock_guard guard(lock_);
    return hv_;
}

int Fluoro3PSPersona::Steps() const {
    std::lock_guard guard(lock_);
    return steps_;
}

int Fluoro3PSPersona::Limit() const {
    std::lock_guard guard(lock_);
    return limit_;
}

uint16_t Fluoro3PSPersona::Dac(char which) const {
    std::lock_guard guard(lock_);
    const auto it = dacs_.find(which);
    return it == dacs_.end() ? 0 : it->second;
}

int Fluoro3PSPersona::Coffset(int index) const {
    std::lock_guard guard(lock_);
    const auto it = coffsets_.find(index);
    return it == coffsets_.end() ? 0 : it->second;
}

void Fluoro3PSPersona::SetAdc(uint16_t value, bool partial) {
    std::lock_guard guard(lock_);
    adc_ = value;
    partialAdc_ = partial;
}

void Fluoro3PSPersona::onByte(uint8_t byte) {
    if (pending_.empty()) {
        if (byte == 0) return;  // a frame's closing zero
        pending_.push_back(byte);
        expected_ = argumentsOf(byte);
    } else {
        pending_.push_back(byte);
    }
    if (static_cast<int>(pending_.size()) < expected_ + 1) return;
    const std::vector<uint8_t> bytes = pending_;
    pending_.clear();
    command(bytes);
}

void Fluoro3PSPersona::command(const std::vector<uint8_t>& bytes) {
    // The recorded frame includes the closing zero the controller adds, as
    // far as it can be told from the protocol: commands are logged as the
    // command byte and its arguments.
    record(HexBytes(bytes));
    auto two = [&](uint16_t v) {
        send(std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)});
    };
    switch (bytes[0]) {
        case ')':
            send("17");
            return;
        case ':':
            if (partialAdc_)
                send(std::string(1, static_cast<char>(adc_ >> 8)));
            else
                two(adc_);
            return;
        case '5':
            send(std::string(1, static_cast<char>(coffsets_[bytes[1]])));
            return;
        case '6':
            coffsets_[bytes[1]] = bytes[2];
            send(std::string(1, '\x06'));
            return;
        case '0':
            send(std::string(1, hv_ ? '\0' : '\x01'));
            return;
        case '7':
            hv_ = true;
            return;
        case ';':
            hv_ = false;
            return;
        case '/':
            two(321);
            return;
        case '1':
        case '2':
            send("\x01");
            return;
        case ',':
            two(static_cast<uint16_t>(limit_ * 50));
            return;
        case '4':
            limit_ = bytes[1];
            return;
        case '.':
        case '+':
            two(static_cast<uint16_t>(steps_ * 50));
            return;
        case '3':
            steps_ = bytes[1];
            return;
        case '*':
            send(std::string(1, static_cast<char>(steps_)));
            return;
        case '8':
        case '9':
            dacs_[static_cast<char>(bytes[0])] = static_cast<uint16_t>(bytes[1] << 8 | bytes[2]);
            send("\x06");
            return;
        case '"':
            send("\x01");
            return;
        case '!':
            send("OK");
            return;
        default:
            return;
    }
}

EncoderPersona::~EncoderPersona() {
    stop();
}

std::string EncoderPersona::Answer(const std::string& line) {
    char text[64];
    if (line == "R") {
        std::snprintf(text, sizeof text, "%d\r", ident_);
        return text;
    }
    if (line == "D") {
        std::snprintf(text, sizeof text, "%.1f\r", position);
        return text;
    }
    return {};
}

}  // namespace kestrola::hw::testing
