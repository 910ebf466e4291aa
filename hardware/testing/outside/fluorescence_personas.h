#pragma once
// The high-voltage supply and the serial encoder on the far side of a
// pseudo-terminal.
//
// Fluoro3PSPersona: one command byte, its argument bytes (a known count per
// command) and a closing zero; answers one or two raw bytes (see its state).
// Commands are recorded as hex ("33 32 00").
// EncoderPersona: "R" answers "<ident>\r" (97 by default), "D" the position.

#include <cstdint>
#include <map>
#include <vector>

#include "hardware/testing/outside/bath_personas.h"

namespace kestrola::hw::testing {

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

    std::vector<uint8_t> pending_;
    int expected_ = -1;
    bool hv_ = false;
    int steps_ = 0, limit_ = 0;
    std::map<char, uint16_t> dacs_;
    std::map<int, int> coffsets_;
    uint16_t adc_ = 0;
    bool partialAdc_ = false;
};

class EncoderPersona : public LinePersona {
public:
    explicit EncoderPersona(int ident = 97) : ident_(ident) {}
    ~EncoderPersona() override;
    double position = 1234.5;

protected:
    std::string Answer(const std::string& line) override;

private:
    int ident_;
};

}  // namespace kestrola::hw::testing
