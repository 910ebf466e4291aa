#pragma once
// A Quadrel USB spectrometer board on a fake USB board: board commands as
// vendor requests 0xB3 and 0xB2 (the code in wIndex), the lists of slits,
// gratings and accessories as block replies, the last error as a byte
// cleared once read, and the product string as string descriptor. The
// initialisation runs for a number of status polls after its start.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hardware/testing/fake_usb.h"

namespace kestrola::hw::testing {

class QuadrelUsbPersona {
public:
    struct Request {
        uint8_t direction, request, code;
        uint16_t value;
        std::vector<uint8_t> payload;
    };

    explicit QuadrelUsbPersona(std::shared_ptr<FakeBoardState> board,
                               std::u16string product = u"QUADREL USB VER 2.5x");

    void SetInitStatus(uint8_t status) { status_ = status; }
    void SetInitPolls(int32_t polls) { initPolls_ = polls; }
    void SetLastError(uint8_t code) { lastError_ = code; }
    // Slits: (firmware id, width in mm); gratings: (density, blaze).
    void SetSlits(std::vector<std::pair<uint16_t, float>> slits) { slits_ = std::move(slits); }
    void SetGratings(std::vector<std::pair<float, float>> gratings) {
        gratings_ = std::move(gratings);
    }
    void SetMirror(uint8_t position) { mirror_ = position; }
    void SetAccessories(std::vector<uint8_t> types) { accessories_ = std::move(types); }
    // A board that misreports: the accessory list as these bytes, and the
    // slit (25) or grating (13) list claiming `count` entries whatever it sends.
    void SetAccessoryBytes(std::vector<uint8_t> bytes) { accessoryBytes_ = std::move(bytes); }
    void ClaimListCount(uint8_t code, uint8_t count) { claimed_[code] = count; }
    // The current grating reply (code 12) as these bytes, until the next turret move.
    void SetCurrentGratingBytes(std::vector<uint8_t> bytes) { current_ = std::move(bytes); }
    float Drive() const;
    float SlitWidth(uint16_t group) const;
    // The board requests (not the last-error reads) since `from`.
    std::vector<Request> Requests(size_t from = 0) const;
    size_t RequestCount() const;

private:
    HRESULT control(const UsbControlSetup& setup, uint8_t* data, uint32_t* length);

    std::shared_ptr<FakeBoardState> board_;
    std::u16string product_;
    mutable std::mutex lock_;
    std::vector<Request> requests_;
    uint8_t status_ = 0, lastError_ = 0, mirror_ = 0xFF;
    int32_t initPolls_ = 0;
    float drive_ = 0.0f;
    std::map<uint16_t, float> slitWidths_;
    std::vector<std::pair<uint16_t, float>> slits_;
    std::vector<std::pair<float, float>> gratings_;
    std::vector<uint8_t> accessories_;
    std::vector<uint8_t> accessoryBytes_;
    std::map<uint8_t, uint8_t> claimed_;
    std::vector<uint8_t> current_ = std::vector<uint8_t>(8, 0);
};

}  // namespace kestrola::hw::testing
