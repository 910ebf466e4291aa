#pragma once
// The Jeti array spectrometer on a pseudo-terminal. "A" answers seven
// lines: a banner, a second line (empty for a confused instrument), the
// identity line, then "Pixel:<n>" and "Tint:<ms>" each after a line of its
// own; "R <ms> 1" (with the identified exposure) answers the spectrum as
// two big-endian bytes per pixel, pixel i holding Value(i); "I" and "O"
// answer nothing. A pixel count beyond 8 Mi (a spectrum larger than 16 MiB)
// is only announced: the start of such an instrument brings no spectrum.

#include <cstdint>
#include <memory>
#include <string>

#include "hardware/testing/serial_instrument.h"

namespace kestrola::hw::testing {

class JetiPersona {
public:
    JetiPersona(std::string identity, int32_t pixels, int64_t exposureMs,
                std::string secondLine = "OK");

    static uint16_t Value(int32_t pixel) { return static_cast<uint16_t>(0x1234 + 257 * pixel); }
    // Maps "COM<port>" to this instrument.
    void mapToPort(int port) const { mapSerialPort(port, instrument_->devicePath()); }
    std::string received() const { return instrument_->received(); }
    // Waits (bounded) until at least `n` bytes came in.
    bool waitForReceived(size_t n) { return instrument_->waitForReceived(n); }

private:
    std::unique_ptr<SerialInstrument> instrument_;
};

}  // namespace kestrola::hw::testing
