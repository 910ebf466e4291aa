#pragma once
// The photodiode-array boards on the shared simulated FX2 board.
//   0xB0  index 1: identification (pixel count at 3 and exposure at 7,
//         big-endian; five fit coefficient texts of 13 characters from 9);
//         2: status; 'R' (0x52) and 'T' (0x54): a spectrum for the bulk
//         pipe; 0x56, 0x58: triggers
//   0xB1  the announced read-out: its byte count, big-endian
//   0xB2  25: the sum divisor (big-endian); 32: the pixel spacing x 100
//         (little-endian); 100/101: gain; 111: a fit coefficient text
// The product string (descriptor index 2) holds the firmware text and is
// only answered in the board's language (0x0409), as string descriptor 0
// says. Pixel m of spectrum k holds Value(m, k).

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hardware/testing/fake_usb.h"
#include "hardware/testing/fx2/fx2_board.h"

namespace kestrola::hw::testing {

class PdaPersona {
public:
    static constexpr uint8_t kBulkEndpoint = 0x86;

    PdaPersona(FakeUsb& usb, uint16_t productId, std::string firmware, uint16_t pixels,
               uint16_t exposureMs = 50);

    static uint16_t Value(int32_t pixel, int32_t spectrum) {
        return static_cast<uint16_t>(1000 + 3 * pixel + 7 * spectrum);
    }
    Fx2Board& board() { return *board_; }
    void setDivisor(uint16_t divisor) { divisor_ = divisor; }
    void setSpacingTimes100(uint16_t value) { spacing_ = value; }
    void setFitTexts(std::array<std::string, 5> texts) { fit_ = std::move(texts); }
    // The byte count the next read-outs announce (default: 2 per pixel).
    void setAnnouncedBytes(int32_t bytes) { announced_ = bytes; }
    // Points sent per spectrum (default: the pixel count); a descendant
    // board adds its dark pixels.
    void setPointsPerSpectrum(int32_t points) { points_ = points; }
    int spectraSent() const { return spectra_; }

private:
    std::vector<uint8_t> identification() const;
    void startSpectrum();

    std::shared_ptr<FakeBoardState> state_;
    std::unique_ptr<Fx2Board> board_;
    std::string firmware_;
    uint16_t pixels_, exposure_;
    uint16_t divisor_ = 1, spacing_ = 2500;
    std::array<std::string, 5> fit_{"1.5", "2.25e-3", "-4", "0", "7.125"};
    int32_t announced_ = -1, points_ = -1;
    int spectra_ = 0;
    uint8_t gain_ = 0;
};

}  // namespace kestrola::hw::testing
