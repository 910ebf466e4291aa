#include "hardware/testing/usb_ccd/compact_fixture.h"

#include <algorithm>
#include <cmath>

namespace kestrola::hw::testing {

CompactFixture::CompactFixture(NoctanePersona& persona, CompactBoard& board) : persona_(persona), board_(board) {
    persona_.board().on(0xB2, 200, [this](Fx2Request& r) { return i2c(r); });
    persona_.board().on(0xB2, 201, [this](Fx2Request& r) { return i2c(r); });
}

bool CompactFixture::converterOnBranch() const {
    return mux_.at(0x71) == 4 && mux_.at(0x74) == 7 && mux_.at(0x70) == 5;
}

HRESULT CompactFixture::i2c(Fx2Request& r) {
    std::lock_guard hold(lock_);
    const uint8_t address = static_cast<uint8_t>(r.value & 0x7F);
    const bool read = r.direction == 1;
    if (auto m = mux_.find(address); m != mux_.end()) {
        if (read) {
            r.reply({&m->second, 1});
        } else {
            if (r.data.empty()) return E_FAIL;
            m->second = r.data[0];
        }
        return S_OK;
    }
    if (address == 0x20) {
        if (read) {
            r.reply(resetExpander_);
            return S_OK;
        }
        if (r.data.size() < 2) return E_FAIL;
        const bool wasHeld = (resetExpander_[0] & 0x08) != 0;
        resetExpander_ = {r.data[0], r.data[1]};
        if (wasHeld && !(r.data[0] & 0x08)) board_.reset();
        return S_OK;
    }
    if (address == 0x38) {
        if (read) {
            r.reply(switches_);
        } else {
            for (size_t i = 0; i < std::min<size_t>(2, r.data.size()); ++i) switches_[i] = r.data[i];
        }
        return S_OK;
    }
    const bool signalBranch = mux_.at(0x71) == 4 && mux_.at(0x74) == 7;
    if ((address == 0x0C || address == 0x0D) && signalBranch && !read && r.data.size() >= 2) {
        const uint16_t code = static_cast<uint16_t>(((r.data[0] << 8) | r.data[1]) & 0x0FFF);
        if (address == 0x0C && mux_.at(0x70) == 5) return dac1_ = code, S_OK;
        if (address == 0x0D && mux_.at(0x70) == 4) return dac2_ = code, S_OK;
        return E_FAIL;
    }
    if (address == 0x4A && converterOnBranch()) {
        if (!read) {
            if (r.data.empty()) return E_FAIL;
            command_ = r.data[0];
            return S_OK;
        }
        const int select = (command_ >> 4) & 7;
        const int channel = ((select & 4) ? 1 : 0) | ((select & 3) << 1);
        double volts = 0;
        if (channel == 5) volts = board_.externalDacVolts();
        const auto counts = static_cast<uint16_t>(std::clamp(std::round(volts / 0.000807), 0.0, 4095.0));
        const uint8_t bytes[2] = {uint8_t(counts >> 8), uint8_t(counts & 0xFF)};
        r.reply(bytes);
        return S_OK;
    }
    return E_FAIL;  // nobody acknowledges
}

std::array<uint8_t, 2> CompactFixture::switches() const {
    std::lock_guard hold(lock_);
    return switches_;
}

uint16_t CompactFixture::signalDac(int which) const {
    std::lock_guard hold(lock_);
    return which == 1 ? dac1_ : dac2_;
}

uint8_t CompactFixture::muxControl(uint8_t address) const {
    std::lock_guard hold(lock_);
    const auto it = mux_.find(address);
    return it == mux_.end() ? 0 : it->second;
}

}  // namespace kestrola::hw::testing
