/*
 * Plays two lock-ins on a serial line, byte by byte. Each onByte logs the raw byte, gathers
 * characters in pending_ and, at CR, records the command and answers it. The first persona echoes
 * while it gathers, the second stays quiet until the command is complete.
 */
#include "hardware/testing/outside/lockin_serial_persona.h"

#include <cstdio>

namespace kestrola::hw::testing {

namespace {

std::string decimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

}  // namespace

EggSerialLockinPersona::EggSerialLockinPersona(std::string model) : model_(std::move(model)) {}

EggSerialLockinPersona::~EggSerialLockinPersona() {
    // Stopped here, while the members that onByte uses still exist; they are gone once the base
    // destructor runs.
    stop();
}

void EggSerialLockinPersona::GarbleEcho() {
    std::lock_guard hold(lock_);
    garble_ = true;
}

std::string EggSerialLockinPersona::received() const {
    std::lock_guard hold(lock_);
    return received_;
}

void EggSerialLockinPersona::onByte(uint8_t byte) {
    received_ += static_cast<char>(byte);
    // LF and zero are logged but neither echoed nor gathered, so the LF of a CR LF ending cannot
    // start the next command.
    if (byte == '\n' || byte == 0) return;
    if (byte != '\r') {
        pending_ += static_cast<char>(byte);
        // Flipping bit 0x20 turns 'I' into 'i'. Only the echo changes: pending_ keeps the true
        // byte, and the command is still answered.
        send(std::string(1, garble_ ? static_cast<char>(byte ^ 0x20) : static_cast<char>(byte)));
        return;
    }
    const std::string command = pending_;
    pending_.clear();
    record(command);
    std::string reply;
    if (command == "ID") reply = model_;
    if (command == "XY.") reply = decimal(x) + "," + decimal(y);
    if (command == "MP.") reply = decimal(r) + "," + decimal(theta);
    send("\r\n" + (reply.empty() ? std::string() : reply + "\r"));
}

Sr8xxSerialLockinPersona::Sr8xxSerialLockinPersona(std::string identity)
    : identity_(std::move(identity)) {}

Sr8xxSerialLockinPersona::~Sr8xxSerialLockinPersona() {
    stop();
}

std::string Sr8xxSerialLockinPersona::received() const {
    std::lock_guard hold(lock_);
    return received_;
}

void Sr8xxSerialLockinPersona::onByte(uint8_t byte) {
    received_ += static_cast<char>(byte);
    if (byte == '\n' || byte == 0) return;
    if (byte != '\r') {
        pending_ += static_cast<char>(byte);
        return;
    }
    const std::string command = pending_;
    pending_.clear();
    record(command);
    if (command == "*IDN?") {
        send(identity_ + "\r");
    } else if (command == "AGAN") {
        running_ = autoGainPolls;
    } else if (command == "STB?1") {
        // Answers before counting down: with autoGainPolls at 1 the first poll gives "1", the next
        // "0".
        send(running_ > 0 ? "1\r" : "0\r");
        if (running_ > 0) --running_;
    } else if (command == "SNAP?1,2,3,4,5") {
        std::string reply;
        for (int k = 0; k < 5; ++k) reply += (k ? "," : "") + decimal(values[k]);
        send(reply + "\r");
    }
}

}  // namespace kestrola::hw::testing
