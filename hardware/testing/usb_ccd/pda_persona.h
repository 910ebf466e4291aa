#pragma once
// The photodiode-array boards on the shared simulated FX2 board.
//   0xB0  index 1: identification (pixel count at 3 and exposure at 7,
//         big-endian; five fit coefficient texts of 13 characters from 9);
//         2: status; 'R' (0x52) and 'T' (0x54): a spectrum for the bulk
//         pipe; 0x56, 0x58: triggers
//   0xB1  the announced read-out: its byte count, big-endian
//   0xB2  25: the sum divisor (big-endian); 32: the pixel spacing x 100
//         (little-endian); 100/101: gain; 111: a fit coefficient text
// The product string (descriptor index 2) holds the firmware text, answered
// in whatever language is asked for (string descriptor 0 lists 0x0409).
// Pixel m of spectrum k holds Value(m, k).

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
               uint16_t exposureMs = 50, uint8_t bulkEndpoint = kBulkEndpoint);
    virtual ~PdaPersona() = default;

    static uint16_t Value(int32_t pixel, int32_t spectrum) {
        return static_cast<uint16_t>(1000 + 3 * pixel + 7 * spectrum);
    }
    Fx2Board& board() { return *board_; }
    void setDivisor(uint16_t divisor) { divisor_ = divisor; }
    // The pixel count the next identifications announce.
    void setPixels(uint16_t pixels) { pixels_ = pixels; }
    void setSpacingTimes100(uint16_t value) { spacing_ = value; }
    void setFitTexts(std::array<std::string, 5> texts) { fit_ = std::move(texts); }
    // The byte count the next read-outs announce (default: 2 per pixel).
    void setAnnouncedBytes(int32_t bytes) { announced_ = bytes; }
    // Points sent per spectrum (default: the pixel count); a descendant
    // board adds its dark pixels.
    void setPointsPerSpectrum(int32_t points) { points_ = points; }
    int spectraSent() const { return spectra_; }

    // The service side: external RAM (0xA3), EEPROM (0xA2), internal RAM
    // with the CPU reset (0xA0), the I2C bus on 0xB2 (200 read, 201 write)
    // with a DAC at 0x4C, and the scratch register 0x803D (0xB2 202/203).
    // Running the CPU after a download makes the board enumerate as the
    // loader (0x8613) and, the next time, as itself again.
    Fx2Memory& externalRam() { return externalRam_; }
    Fx2Memory& eeprom() { return eeprom_; }
    const Fx2I2cRecorder& dac() const { return *dac_; }
    void setStuckRegister(bool stuck) { stuckRegister_ = stuck; }

protected:
    std::vector<uint8_t> identification() const;
    // Queues `count` spectra of `points` points each.
    void startSpectrum(int32_t count = 1);

    std::shared_ptr<FakeBoardState> state_;
    std::unique_ptr<Fx2Board> board_;
    std::string firmware_;
    uint16_t pixels_, exposure_;
    uint16_t divisor_ = 1, spacing_ = 2500;
    std::array<std::string, 5> fit_{"1.5", "2.25e-3", "-4", "0", "7.125"};
    int32_t announced_ = -1, points_ = -1;
    uint8_t endpoint_;
    int spectra_ = 0;
    uint8_t gain_ = 0;
    Fx2Memory externalRam_{0x10000}, eeprom_{0x10000}, internalRam_{0x10000};
    Fx2I2cBus bus_;
    std::shared_ptr<Fx2I2cRecorder> dac_ = std::make_shared<Fx2I2cRecorder>();
    uint8_t scratch_ = 0x3C;
    bool stuckRegister_ = false;
    int runs_ = 0;
};

}  // namespace kestrola::hw::testing

namespace kestrola::hw::testing {

// The high-speed board: the family's requests plus, on 0xB0, 3 the firmware
// text, 4 the serial number, 11 coefficient k as text (value k), 32 the
// spacing, 42/43 the dark pixels at each end, 44/45 the series count,
// 40 the exposure write (microseconds), 41 its read-back, 46 the data size, 47 a start (the series' spectra at once), 122/124/125
// the pixel corrections; 0xB1 answers the transfer granule; 0xB4 the
// controller-specific parameters (1/2 enumerate tokens 7 "Gain trim" = 120
// and 9 "Offset" = -5, 3 get with the last value set, 4 set).
class HighSpeedPdaPersona : public PdaPersona {
public:
    HighSpeedPdaPersona(FakeUsb& usb, uint16_t productId, uint16_t rawPixels, uint8_t leading,
                        uint8_t trailing);

    void setCorrections(std::vector<std::pair<uint16_t, uint16_t>> pairs) { corrections_ = std::move(pairs); }
    int32_t seriesCount() const { return count_; }
    int32_t lastSetParameter() const { return lastSet_; }
    // The exposure of the last write to 0xB0 index 40, in microseconds.
    int32_t exposureMicroseconds() const { return exposureUs_; }
    // The transfer granule the result request answers (default 512).
    void setGranule(uint16_t granule) { granule_ = granule; }

private:
    struct Parameter {
        uint16_t token;
        int32_t value;
        std::string description;
    };
    std::vector<Parameter> parameters_{{7, 120, "Gain trim"}, {9, -5, "Offset"}};
    size_t parameter_ = 0;
    uint8_t leading_, trailing_;
    int32_t count_ = 1;
    int32_t lastSet_ = 0;
    int32_t exposureUs_ = 0;
    uint16_t granule_ = 512;
    size_t correction_ = 0;
    std::vector<std::pair<uint16_t, uint16_t>> corrections_{{5, 0}, {17, 0}};
};

}  // namespace kestrola::hw::testing
