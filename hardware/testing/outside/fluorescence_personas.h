#pragma once
// The high-voltage supply and the serial encoder on the far side of a
// pseudo-terminal.
//
// Fluoro3PSPersona: one command byte, its argument bytes (a known count per
// command) and a closing zero, which a zero last argument is itself; the
// detection bytes '"' and '!' come alone. Answers one or two raw bytes (see
// its state) once the frame is closed. Frames are recorded as hex, as on the
// wire ("33 32 00"); one whose argument is followed by another byte than
// its zero is recorded with " unclosed" and not answered.
// EncoderPersona: "R" answers "<ident>\r" (97 by default), "D" the position.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "hardware/testing/outside/bath_personas.h"

namespace kestrola::hw::testing {

// Gathers the commands of a byte protocol: a command byte, its argument
// bytes, a closing zero (skipped). `arguments` tells from the bytes so far
// how many arguments the command takes; none yet when a later byte says.
class CommandFramer {
public:
    using Arguments = std::function<std::optional<int>(const std::vector<uint8_t>& sofar)>;
    explicit CommandFramer(Arguments arguments) : arguments_(std::move(arguments)) {}
    // Takes a byte; the whole command once its last argument came.
    std::optional<std::vector<uint8_t>> take(uint8_t byte);

private:
    Arguments arguments_;
    std::vector<uint8_t> pending_;
};

class Fluoro3PSPersona : public PtyPersona {
public:
    Fluoro3PSPersona();
    ~Fluoro3PSPersona() override;
    bool HighVoltage() const;
    int Steps() const;
    int Limit() const;
    uint16_t Dac(char which) const;
    int Coffset(int index) const;
    // The ADC's two reply bytes; only the first is sent when `partial`.
    void SetAdc(uint16_t value, bool partial = false);

protected:
    void onByte(uint8_t byte) override;

private:
    void command(const std::vector<uint8_t>& bytes);

    std::vector<uint8_t> frame_;
    bool hv_ = false;
    int steps_ = 0, limit_ = 0;
    std::map<char, uint16_t> dacs_;
    std::map<int, int> coffsets_;
    uint16_t adc_ = 0;
    bool partialAdc_ = false;
};

// The accessory hub: one command byte, its arguments (a known count per
// command; the display text by its length byte; the register access by the
// address's read bit), a closing zero. State: the identification bytes,
// firmware "1.2", I2C devices present on the external port with one
// register each, the temperature, the potentiometers; moves answer with
// their command character. Commands are recorded as hex.
class HubPersona : public PtyPersona {
public:
    explicit HubPersona(uint8_t identity0 = 0x00, uint8_t identity1 = 0x00);
    ~HubPersona() override;
    void AddDevice(uint8_t address, uint8_t value);
    uint8_t Register(uint8_t address) const;
    void SetTemperature(uint8_t whole, uint8_t fraction);
    void SetPot(uint8_t index, uint8_t value);
    // The external home search finds home after this many passes (-1:
    // never, as a stuck sensor).
    void SetHomeAfter(int passes);
    // Commands with the given first byte are not answered.
    void Ignore(uint8_t command);
    // The firmware's two digits ("12" is 1.2); from 2.0 a home search
    // carries its two step-count bytes.
    void SetFirmware(const std::string& digits);
    // What the hub answers to "?", the question whether it is ready.
    void SetReadyAnswer(uint8_t answer);
    // The configuration bits of the external port, answered to "K".
    void SetExternalConfig(uint8_t bits) { externalConfig_ = bits; }
    std::string Display() const;

protected:
    void onByte(uint8_t byte) override;

private:
    std::optional<int> argumentsOf(const std::vector<uint8_t>& sofar) const;
    void command(const std::vector<uint8_t>& bytes);

    uint8_t identity_[2];
    CommandFramer framer_;
    bool portOn_ = false;
    std::map<uint8_t, uint8_t> devices_;
    uint8_t temperature_[2] = {25, 0};
    std::map<uint8_t, uint8_t> pots_, defaults_;
    int homeAfter_ = 0, searches_ = 0;
    std::vector<uint8_t> ignored_;
    std::string display_;
    std::string firmware_ = "12";
    uint8_t ready_ = '?';
    uint8_t externalConfig_ = 0x00;
};

// Serial position encoder: "R" answers the identity number, "D" the
// position; a line ends at CR, LF is skipped and an empty line is ignored.
class EncoderPersona : public LinePersona {
public:
    explicit EncoderPersona(int ident = 97) : ident_(ident) {}
    ~EncoderPersona() override;
    double position = 1234.5;
    // Every byte received so far, terminators included.
    std::string wire() const;

protected:
    std::string Answer(const std::string& line) override;
    void onByte(uint8_t byte) override;

private:
    int ident_;
    std::string wire_;
    bool lineEmpty_ = true;
};

}  // namespace kestrola::hw::testing
