#include "hardware/testing/usb_ccd/lscan_fixture_persona.h"

#include <algorithm>
#include <cmath>

namespace kestrola::hw::testing {

LScanFixturePersona::LScanFixturePersona(FakeUsb& usb, uint16_t productId) {
    state_ = usb.addLibraryBoard(productId, u"LSF1");
    board_ = std::make_unique<Fx2Board>(state_);
    lines_.fill(-1);
    board_->on(0xB2, 110, [this](Fx2Request& r) {
        std::lock_guard hold(lock_);
        r.reply({&boardId_, 1});
        return S_OK;
    });
    board_->on(0xB2, 9, [this](Fx2Request& r) {
        std::lock_guard hold(lock_);
        r.reply({&regs_[r.value & 0xFF], 1});
        return S_OK;
    });
    board_->on(0xB2, 10, [this](Fx2Request& r) {
        std::lock_guard hold(lock_);
        if (r.data.empty()) return E_FAIL;
        regs_[r.value & 0xFF] = r.data[0];
        return S_OK;
    });
    board_->on(0xB2, 215, [this](Fx2Request& r) {
        std::lock_guard hold(lock_);
        const int port = r.value >> 8, line = r.value & 0xFF;
        if (r.data.empty() || port > 1 || line > 7) return E_FAIL;
        lines_[static_cast<size_t>(port * 8 + line)] = r.data[0] ? 1 : 0;
        ++lineWrites_;
        return S_OK;
    });
    board_->on(0xB2, 200, [this](Fx2Request& r) { return i2c(r); });
    board_->on(0xB2, 201, [this](Fx2Request& r) { return i2c(r); });
}

double LScanFixturePersona::dacVolts(uint8_t address) const {
    const size_t i = address == 12 ? 0 : 1;
    return dacCount_[i] * 3.3 / 4096.0 * dacGain_[i] + dacOffset_[i];
}

double LScanFixturePersona::adcVolts(uint8_t address, int channel) const {
    if (address == 73 && (channel == 3 || channel == 7)) {
        // The read-back path is closed only by port 1 lines 5 and 6.
        if (lines_[13] != 1 || lines_[14] != 1) return 0.0;
        return dacVolts(channel == 3 ? 12 : 13);
    }
    return adcVolts_[address == 72 ? 0 : 1][static_cast<size_t>(channel)];
}

HRESULT LScanFixturePersona::i2c(Fx2Request& r) {
    std::lock_guard hold(lock_);
    const auto address = static_cast<uint8_t>(r.value & 0x7F);
    if (r.direction != 1) {
        if (r.data.empty()) return E_FAIL;
        i2cWrites_.push_back(address);
        if (address == 72 || address == 73) {
            adcCommand_[address - 72] = r.data[0];
        } else if ((address == 12 || address == 13) && r.data.size() >= 2) {
            const size_t i = address - 12;
            dacCount_[i] = ((r.data[0] & 0x0F) << 8) | r.data[1];
            ++dacWrites_[i];
        } else if (address == 0x24 && r.data.size() >= 2) {
            expander_ = {r.data[0], r.data[1]};
        } else {
            return E_FAIL;
        }
        r.answered = static_cast<uint32_t>(r.data.size());
        return S_OK;
    }
    if ((address != 72 && address != 73) || r.data.size() < 2) return E_FAIL;
    const uint8_t command = adcCommand_[address - 72];
    const int channel = (command >> 4) & 7;
    const double full = address == 72 ? 5.0 : 3.3;
    const long counts = std::clamp(std::lround(adcVolts(address, channel) * 4096.0 / full), 0L, 4095L);
    r.data[0] = static_cast<uint8_t>(counts >> 8);
    r.data[1] = static_cast<uint8_t>(counts & 0xFF);
    r.answered = 2;
    return S_OK;
}

void LScanFixturePersona::setAdcVolts(uint8_t address, int channel, double volts) {
    std::lock_guard hold(lock_);
    adcVolts_[address == 72 ? 0 : 1][static_cast<size_t>(channel & 7)] = volts;
}

void LScanFixturePersona::setDacError(uint8_t address, double gain, double offsetVolts) {
    std::lock_guard hold(lock_);
    const size_t i = address == 12 ? 0 : 1;
    dacGain_[i] = gain;
    dacOffset_[i] = offsetVolts;
}

int LScanFixturePersona::dacCount(uint8_t address) const {
    std::lock_guard hold(lock_);
    return dacCount_[address == 12 ? 0 : 1];
}

int LScanFixturePersona::dacWrites(uint8_t address) const {
    std::lock_guard hold(lock_);
    return dacWrites_[address == 12 ? 0 : 1];
}

std::array<uint8_t, 2> LScanFixturePersona::expander() const {
    std::lock_guard hold(lock_);
    return expander_;
}

std::vector<uint8_t> LScanFixturePersona::i2cWrites() const {
    std::lock_guard hold(lock_);
    return i2cWrites_;
}

void LScanFixturePersona::setBoardId(uint8_t id) {
    std::lock_guard hold(lock_);
    boardId_ = id;
}

uint8_t LScanFixturePersona::reg(uint8_t address) const {
    std::lock_guard hold(lock_);
    return regs_[address];
}

void LScanFixturePersona::setReg(uint8_t address, uint8_t value) {
    std::lock_guard hold(lock_);
    regs_[address] = value;
}

std::array<int, 16> LScanFixturePersona::lines() const {
    std::lock_guard hold(lock_);
    return lines_;
}

int LScanFixturePersona::lineWrites() const {
    std::lock_guard hold(lock_);
    return lineWrites_;
}

}  // namespace kestrola::hw::testing
