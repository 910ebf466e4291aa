#include "hardware/testing/usb_ccd/pda_persona.h"

namespace kestrola::hw::testing {

namespace {

constexpr uint16_t kLanguage = 0x0409;

}  // namespace

PdaPersona::PdaPersona(FakeUsb& usb, uint16_t productId, std::string firmware, uint16_t pixels,
                       uint16_t exposureMs, uint8_t bulkEndpoint)
    : firmware_(std::move(firmware)), pixels_(pixels), exposure_(exposureMs),
      endpoint_(bulkEndpoint) {
    state_ = usb.addLibraryBoard(productId, u"PDA1");
    state_->productIndex = 2;
    state_->endpoints = {{7, 5, 0x01, 2, 64, 0}, {7, 5, 0x81, 2, 64, 0},
                         {7, 5, bulkEndpoint, 2, 512, 0}};
    board_ = std::make_unique<Fx2Board>(state_);
    board_->serveExternalRam(externalRam_);
    board_->serveEeprom(eeprom_);
    bus_.attach(0x4C, dac_);
    board_->serveI2c(bus_, 0xB2, 200, 201);
    board_->on(0xA0, [this, productId](Fx2Request& r) {
        if (r.direction == 0 && !r.data.empty() && r.value == 0xE600 && r.data[0] == 0)
            state_->productId = ++runs_ % 2 ? 0x8613 : productId;
        return internalRam_.write(r.value, r.data) ? S_OK : E_FAIL;
    });
    board_->on(0xB2, 202, [this](Fx2Request& r) {
        return r.reply({&scratch_, 1}), S_OK;
    });
    board_->on(0xB2, 203, [this](Fx2Request& r) {
        if (!r.data.empty() && !stuckRegister_) scratch_ = r.data[0];
        return S_OK;
    });

    board_->on(6, [this](Fx2Request& r) {  // string descriptors
        const uint8_t index = static_cast<uint8_t>(r.value);
        std::vector<uint8_t> reply;
        if (index == 0) {
            reply = {4, 3, uint8_t(kLanguage), uint8_t(kLanguage >> 8)};
        } else {
            // The board's firmware answers its strings whatever language
            // is asked for.
            if (index != 2) return E_FAIL;
            reply = {uint8_t(2 + 2 * firmware_.size()), 3};
            for (char c : firmware_) {
                reply.push_back(static_cast<uint8_t>(c));
                reply.push_back(0);
            }
        }
        r.reply(reply);
        return S_OK;
    });
    board_->on(0xB0, [this](Fx2Request& r) {
        switch (r.index) {
            case 1:
                r.reply(identification());
                break;
            case 2: {
                const uint8_t idle = 0;
                r.reply({&idle, 1});
                break;
            }
            case 0x52:
            case 0x54:
                startSpectrum();
                break;
            default:
                break;
        }
        return S_OK;
    });
    board_->on(0xB1, [this](Fx2Request& r) {
        const int32_t points = points_ < 0 ? pixels_ : points_;
        const auto bytes = static_cast<uint16_t>(announced_ < 0 ? 2 * points : announced_);
        const uint8_t reply[2] = {uint8_t(bytes >> 8), uint8_t(bytes)};
        r.reply(reply);
        return S_OK;
    });
    board_->on(0xB2, [this](Fx2Request& r) {
        switch (r.index) {
            case 25: {
                const uint8_t reply[2] = {uint8_t(divisor_ >> 8), uint8_t(divisor_)};
                r.reply(reply);
                break;
            }
            case 32: {
                const uint8_t reply[2] = {uint8_t(spacing_), uint8_t(spacing_ >> 8)};
                r.reply(reply);
                break;
            }
            case 100:
                gain_ = static_cast<uint8_t>(r.value);
                break;
            case 101:
                r.reply({&gain_, 1});
                break;
            default:
                break;
        }
        return S_OK;
    });
}

std::vector<uint8_t> PdaPersona::identification() const {
    std::vector<uint8_t> reply(9 + 13 * 5, 0);
    reply[3] = uint8_t(pixels_ >> 8);
    reply[4] = uint8_t(pixels_);
    reply[7] = uint8_t(exposure_ >> 8);
    reply[8] = uint8_t(exposure_);
    for (size_t k = 0; k < fit_.size(); ++k)
        for (size_t i = 0; i < fit_[k].size() && i < 13; ++i) reply[9 + 13 * k + i] = uint8_t(fit_[k][i]);
    return reply;
}

void PdaPersona::startSpectrum(int32_t count) {
    const int32_t points = points_ < 0 ? pixels_ : points_;
    std::vector<uint8_t> bytes;
    for (int32_t k = 0; k < count; ++k, ++spectra_)
        for (int32_t m = 0; m < points; ++m) {
            const uint16_t v = Value(m, spectra_);
            bytes.push_back(uint8_t(v >> 8));
            bytes.push_back(uint8_t(v));
        }
    board_->queueBulk(endpoint_, bytes);
}

}  // namespace kestrola::hw::testing

namespace kestrola::hw::testing {

HighSpeedPdaPersona::HighSpeedPdaPersona(FakeUsb& usb, uint16_t productId, uint16_t rawPixels,
                                         uint8_t leading, uint8_t trailing)
    : PdaPersona(usb, productId, "HSPDA VER 2.0", rawPixels, 50, 0x82),
      leading_(leading),
      trailing_(trailing) {
    auto word = [](Fx2Request& r, uint16_t v) { r.replyWord(v); };
    auto text = [](Fx2Request& r, const std::string& t) {
        std::vector<uint8_t> bytes(t.begin(), t.end());
        bytes.push_back(0);
        r.reply(bytes);
    };
    Fx2Board& b = board();
    b.on(0xB0, 3, [=](Fx2Request& r) { return text(r, "HS-PDA 2.0"), S_OK; });
    b.on(0xB0, 4, [=](Fx2Request& r) { return word(r, 4711), S_OK; });
    b.on(0xB0, 11, [=](Fx2Request& r) { return text(r, std::to_string(r.value + 1) + ".5"), S_OK; });
    b.on(0xB0, 32, [=](Fx2Request& r) { return word(r, 2500), S_OK; });
    b.on(0xB0, 42, [this, word](Fx2Request& r) { return word(r, leading_), S_OK; });
    b.on(0xB0, 43, [this, word](Fx2Request& r) { return word(r, trailing_), S_OK; });
    b.on(0xB0, 40, [this](Fx2Request& r) {
        if (r.data.size() >= 4)
            exposureUs_ =
                int32_t(r.data[0] | r.data[1] << 8 | r.data[2] << 16 | uint32_t(r.data[3]) << 24);
        return S_OK;
    });
    b.on(0xB0, 44, [this](Fx2Request& r) { return count_ = r.value, S_OK; });
    b.on(0xB0, 45, [this, word](Fx2Request& r) { return word(r, uint16_t(count_)), S_OK; });
    b.on(0xB0, 47, [this](Fx2Request&) { return startSpectrum(count_), S_OK; });
    b.on(0xB0, 122, [](Fx2Request& r) {
        const uint8_t header[4] = {1, 0, 9, 0};
        return r.reply(header), S_OK;
    });
    auto pair = [this](Fx2Request& r) {
        const auto p = correction_ < corrections_.size() ? corrections_[correction_++]
                                                         : std::pair<uint16_t, uint16_t>{0, 0};
        const uint8_t bytes[4] = {uint8_t(p.first), uint8_t(p.first >> 8), uint8_t(p.second),
                                  uint8_t(p.second >> 8)};
        r.reply(bytes);
        return S_OK;
    };
    b.on(0xB0, 124, [this, pair](Fx2Request& r) {
        correction_ = 0;
        return pair(r);
    });
    b.on(0xB0, 125, pair);
    b.on(0xB1, [this](Fx2Request& r) {
        const uint8_t granule[2] = {uint8_t(granule_ >> 8), uint8_t(granule_)};  // big-endian
        return r.reply(granule), S_OK;
    });
    b.on(0xB0, 41, [this](Fx2Request& r) {
        const uint8_t bytes[4] = {uint8_t(exposureUs_), uint8_t(exposureUs_ >> 8), uint8_t(exposureUs_ >> 16),
                                  uint8_t(exposureUs_ >> 24)};
        return r.reply(bytes), S_OK;
    });
    auto le32 = [](std::vector<uint8_t>& bytes, size_t at, int32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
    };
    b.on(0xB4, [this, le32](Fx2Request& r) {
        if (r.index == 1) parameter_ = 0;
        if (r.index == 1 || r.index == 2) {
            // token (16 bits) at 0, value (32 bits) at 6, description from 10;
            // past the table a token of 0xFFFF.
            std::vector<uint8_t> bytes(64, 0);
            if (parameter_ < parameters_.size()) {
                const Parameter& p = parameters_[parameter_++];
                bytes[0] = uint8_t(p.token), bytes[1] = uint8_t(p.token >> 8);
                le32(bytes, 6, p.value);
                std::copy(p.description.begin(), p.description.end(), bytes.begin() + 10);
            } else {
                bytes[0] = bytes[1] = 0xFF;
            }
            r.reply(bytes);
        }
        if (r.index == 3) {
            // The value (32 bits) at 0 and the last value set at 4.
            std::vector<uint8_t> bytes(8, 0);
            for (const Parameter& p : parameters_)
                if (p.token == r.value) le32(bytes, 0, p.value);
            le32(bytes, 4, lastSet_);
            r.reply(bytes);
        }
        if (r.index == 4 && r.data.size() >= 4)
            lastSet_ = int32_t(r.data[0] | r.data[1] << 8 | r.data[2] << 16 | uint32_t(r.data[3]) << 24);
        return S_OK;
    });
}

}  // namespace kestrola::hw::testing
