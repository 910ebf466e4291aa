/*
 * Emulates three serial instruments whose replies come from state that a test can set and read
 * back. Two of them take binary commands: bytes are gathered until the command's length is
 * reached, then the whole command is recorded and a switch on its first byte updates the state,
 * replies, or both. The third takes text lines and leaves their assembly to LinePersona. The
 * setters and getters here take lock_, as they share that state with the byte handlers.
 */
#include "hardware/testing/outside/fluorescence_personas.h"

#include <cstdio>
#include <mutex>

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
        // Covers commands without arguments and unknown bytes alike; either way the frame is just
        // the command and its closing zero.
        default:
            return 0;
    }
}
}  // namespace

// Adds one byte and returns the command once it is complete. The length function is asked again
// after each byte, as it may need the second byte before it can tell; no value means not known
// yet. For a display text of 3 characters it gives 1 + 3 = 4, so the command ends at its fifth
// byte. Zeros are dropped between commands only; inside one they are arguments.
std::optional<std::vector<uint8_t>> CommandFramer::take(uint8_t byte) {
    if (pending_.empty() && byte == 0) return std::nullopt;  // a frame's closing zero
    pending_.push_back(byte);
    const std::optional<int> arguments = arguments_(pending_);
    if (!arguments || static_cast<int>(pending_.size()) < *arguments + 1) return std::nullopt;
    std::vector<uint8_t> command = std::move(pending_);
    // A moved-from vector has no guaranteed content, and the test for a new command relies on this
    // one being empty.
    pending_.clear();
    return command;
}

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

// With `partial` set, a reading sends its high byte alone, so the caller is left waiting for the
// second.
void Fluoro3PSPersona::SetAdc(uint16_t value, bool partial) {
    std::lock_guard guard(lock_);
    adc_ = value;
    partialAdc_ = partial;
}

void Fluoro3PSPersona::onByte(uint8_t byte) {
    if (frame_.empty()) {
        if (byte == 0) return;  // no frame open: a zero closes nothing
        // These two are carried out at once, without waiting for a closing zero.
        if (byte == '"' || byte == '!') return command({byte});
    }
    frame_.push_back(byte);
    const size_t whole = 1 + static_cast<size_t>(argumentsOf(frame_[0]));
    if (frame_.size() < whole) return;
    // A last argument of zero also closes the frame: '4' 05 00 is complete at the third byte, '4'
    // 00 at the second. A further zero then finds no frame open and is dropped.
    const bool closed = frame_.back() == 0 && frame_.size() > 1;
    if (frame_.size() == whole && !closed) return;  // its closing zero is to come
    std::vector<uint8_t> wire = std::move(frame_);
    frame_.clear();
    if (closed) return command(wire);
    // Arguments not followed by their zero: the supply drops the frame, and
    // the byte that came instead opens the next one.
    wire.pop_back();
    record(HexBytes(wire) + " unclosed");
    // The frame is empty by now, so this call goes just one level deep.
    onByte(byte);
}

void Fluoro3PSPersona::command(const std::vector<uint8_t>& bytes) {
    record(HexBytes(bytes));
    // Sends 16-bit values high byte first. Building the string from characters keeps zero bytes,
    // which a C string would cut off.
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
            // The sense is inverted: 0x00 means the high voltage is on, 0x01 that it is off.
            send(std::string(1, hv_ ? '\0' : '\x01'));
            return;
        case '7':
            // Switching the voltage and setting the limit or the steps change state without a
            // reply, so a caller has to ask in order to confirm them.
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
            // Reported at 50 counts a step: a limit of 4 reads as 200, sent as 00 C8.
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
            // Stored under the command byte itself, so Dac('8') and Dac('9') read them back.
            // Arguments 01 2C give 300.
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

// The framer calls back into this object, so lengths follow its current firmware text. Within the
// class, argumentsOf means the member and not the function above.
HubPersona::HubPersona(uint8_t identity0, uint8_t identity1)
    : identity_{identity0, identity1},
      framer_([this](const std::vector<uint8_t>& sofar) { return argumentsOf(sofar); }) {}
HubPersona::~HubPersona() {
    stop();
}

void HubPersona::AddDevice(uint8_t address, uint8_t value) {
    std::lock_guard guard(lock_);
    devices_[address] = value;
}

uint8_t HubPersona::Register(uint8_t address) const {
    std::lock_guard guard(lock_);
    const auto it = devices_.find(address);
    return it == devices_.end() ? 0 : it->second;
}

void HubPersona::SetTemperature(uint8_t whole, uint8_t fraction) {
    std::lock_guard guard(lock_);
    temperature_[0] = whole;
    temperature_[1] = fraction;
}

// Sets the live value and the stored default together, so both kinds of read agree until a command
// changes one.
void HubPersona::SetPot(uint8_t index, uint8_t value) {
    std::lock_guard guard(lock_);
    pots_[index] = value;
    defaults_[index] = value;
}

// Also restarts the count of searches, so the next one is a first search again. A negative number
// keeps home from being found after a back-off.
void HubPersona::SetHomeAfter(int passes) {
    std::lock_guard guard(lock_);
    homeAfter_ = passes;
    searches_ = 0;
}

// The command is still recorded, but it is neither carried out nor answered.
void HubPersona::Ignore(uint8_t command) {
    std::lock_guard guard(lock_);
    ignored_.push_back(command);
}

void HubPersona::SetFirmware(const std::string& digits) {
    std::lock_guard guard(lock_);
    firmware_ = digits;
}

void HubPersona::SetReadyAnswer(uint8_t answer) {
    std::lock_guard guard(lock_);
    ready_ = answer;
}

std::string HubPersona::Display() const {
    std::lock_guard guard(lock_);
    return display_;
}

std::optional<int> HubPersona::argumentsOf(const std::vector<uint8_t>& sofar) const {
    // The display text's length, and the register access's read bit, come
    // in the second byte.
    if (sofar[0] == '"') return sofar.size() < 2 ? std::nullopt : std::optional<int>(1 + sofar[1]);
    // An odd second byte is a read and needs the address alone; an even one is a write, which
    // brings a value as well.
    if (sofar[0] == '*') return sofar.size() < 2 ? std::nullopt : std::optional<int>((sofar[1] & 1) ? 1 : 2);
    switch (sofar[0]) {
        case '-':
        case '.':
        case '(':
        case '\'':
        case '/':
        case '0':
        case '$':
        case '2':
        case ';':
        case 'C':
        case 'E':
        case 'D':
        case 'H':
        case ':':
        case '8':
        case '9':
        case 'R':
        case 'P':
        case 'Q':
        case '#':
        case 'B':
            return 1;
        case '&':
        case '7':
        case 'O':
            return 2;
        case ',':
        case '5':
            return 4;
        case '4':
            // Compared as text, which orders two-digit versions correctly: "13" comes before "20".
            return firmware_ >= "20" ? 3 : 1;  // the address, and from 2.0 the count
        default:
            return 0;
    }
}

void HubPersona::onByte(uint8_t byte) {
    if (const auto bytes = framer_.take(byte)) command(*bytes);
}

void HubPersona::command(const std::vector<uint8_t>& bytes) {
    record(HexBytes(bytes));
    for (uint8_t ignored : ignored_)
        if (ignored == bytes[0]) return;
    auto one = [&](uint8_t b) { send(std::string(1, static_cast<char>(b))); };
    switch (bytes[0]) {
        case '+':
            send(std::string{static_cast<char>(identity_[0]), static_cast<char>(identity_[1])});
            return;
        case '3':
            send(firmware_);
            return;
        case '!':
            display_.clear();
            return;
        case '"':
            // Skips the command and length bytes.
            display_.assign(bytes.begin() + 2, bytes.end());
            return;
        case '2':
            portOn_ = bytes[1] != 0;
            one('2');
            return;
        case ';':
            // A device is seen only while the port is on.
            one(portOn_ && devices_.count(bytes[1]) ? 0x01 : 0x00);
            return;
        case '*':
            if (bytes.size() == 2) {
                // Reads carry the address plus one: 0x41 reads the value stored under 0x40.
                const auto it = devices_.find(static_cast<uint8_t>(bytes[1] - 1));
                one(it == devices_.end() ? 0 : it->second);
            } else {
                devices_[bytes[1]] = bytes[2];
                one(0x01);
            }
            return;
        case '=':
            one(0x01);
            return;
        case '>':
            send(std::string{static_cast<char>(temperature_[0]),
                             static_cast<char>(temperature_[1])});
            return;
        case 'K':
            one(externalConfig_);
            return;
        case 'J':
        case 'I':
        case 'H':
            one(0x01);
            return;
        case ':':
        case 'R':
            one(defaults_[bytes[1]]);
            return;
        case '8':
        case 'P':
            one(pots_[bytes[1]]);
            return;
        case '7':
        case 'O':
            // Changes the live value only; the default stays until '9' or 'Q' copies the live
            // value into it.
            pots_[bytes[1]] = bytes[2];
            return;
        case '9':
        case 'Q':
            defaults_[bytes[1]] = pots_[bytes[1]];
            return;
        case '?':
            one(ready_);
            return;
        case ',':
        case '#':
        case '5':
        case '<':
            one(bytes[0]);
            return;
        case '4': {
            // The first search starts; then the search after each back-off
            // finds home after `homeAfter_` passes, and the one after the
            // next step always answers.
            const int index = searches_++;
            if (index == 0 || index % 2 == 0) {
                one('4');
                return;
            }
            // With `homeAfter_` at 1, searches 0 to 3 answer '4', 0x00, '4', '4': search 1 is pass
            // 1, not yet above the limit, and search 3 is pass 2.
            const int pass = (index + 1) / 2;
            one(homeAfter_ >= 0 && pass > homeAfter_ ? '4' : 0x00);
            return;
        }
        default:
            return;
    }
}

EncoderPersona::~EncoderPersona() {
    stop();
}

std::string EncoderPersona::wire() const {
    std::lock_guard hold(lock_);
    return wire_;
}

// Keeps the raw bytes in wire_ before filtering, so a test can check the exact terminators. A CR
// that follows another is dropped, and "R\r\r" is therefore answered once.
void EncoderPersona::onByte(uint8_t byte) {
    wire_ += static_cast<char>(byte);
    if (byte == '\n' || byte == 0) return;
    const bool ends = byte == '\r';
    if (ends && lineEmpty_) return;
    lineEmpty_ = ends;
    LinePersona::onByte(byte);
}

std::string EncoderPersona::Answer(const std::string& line) {
    char text[64];
    if (line == "R") {
        std::snprintf(text, sizeof text, "%d\r", ident_);
        return text;
    }
    if (line == "D") {
        // One decimal is sent, so a position of 12.34 goes out as "12.3" and CR.
        std::snprintf(text, sizeof text, "%.1f\r", position);
        return text;
    }
    return {};
}

}  // namespace kestrola::hw::testing
