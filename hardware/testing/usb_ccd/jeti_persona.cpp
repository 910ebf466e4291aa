/*
 * Prepares a scripted serial instrument: the constructor builds the identify text and the spectrum
 * bytes up front, and the script pairs them with their commands.
 */
#include "hardware/testing/usb_ccd/jeti_persona.h"

#include <vector>

namespace kestrola::hw::testing {

JetiPersona::JetiPersona(std::string identity, int32_t pixels, int64_t exposureMs,
                         std::string secondLine) {
    std::string spectrum;
    // Above 8388608 pixels the spectrum stays empty, though the identify text still reports the
    // full count.
    const int32_t sent = pixels <= (1 << 23) ? pixels : 0;
    for (int32_t i = 0; i < sent; ++i) {
        // High byte first: 0x1234 goes out as 0x12, 0x34.
        spectrum.push_back(static_cast<char>(Value(i) >> 8));
        spectrum.push_back(static_cast<char>(Value(i) & 0xFF));
    }
    const std::string identify = "JETI\r" + secondLine + "\r" + identity + "\r" + "ADC 16 bit\r" +
                                 "Pixel:" + std::to_string(pixels) + "\r" + "Range 380-780\r" +
                                 "Tint:" + std::to_string(exposureMs) + "\r";
    instrument_ = std::make_unique<SerialInstrument>(std::vector<ScriptLine>{
        answer("A\r", identify),
        answer("R " + std::to_string(exposureMs) + " 1\r", spectrum),
        {"I\r", {}, false},
        {"O\r", {}, false},
    });
}

}  // namespace kestrola::hw::testing
