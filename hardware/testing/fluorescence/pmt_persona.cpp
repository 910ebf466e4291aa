/*
 * Plays a PMT board for tests by answering its vendor requests from state held in memory. The
 * constructor points nearly the whole range 0xB0 to 0xEE at serve(), which keeps what a write sets
 * and, for a multiplexer read, asks counts() for the ADC word that follows from the offset, gain
 * and filter settings. Requests and the tests' setters can come from different threads, so both
 * take lock_.
 */
#include "hardware/testing/fluorescence/pmt_persona.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kestrola::hw::testing {

namespace {
constexpr double kVoltsPerCount = 4.096 / 65535;
}

PmtPersona::PmtPersona(std::shared_ptr<FakeBoardState> board, bool programmed, std::u16string product)
    : state_(board), fx2_(board), emulator_(fx2_, 0x0400, programmed), product_(std::move(product)) {
    state_->productIndex = 2;
    for (uint8_t request : {0xB0, 0xB1}) {
        std::vector<uint8_t> record(64, 0);
        std::memcpy(record.data() + 5, "00000", 5);
        records_[request] = record;
    }
    volts_ = {{1, 2.047}, {3, 2.048}, {4, -5.0}, {5, 12.0}, {6, 5.0}, {7, 5.0}, {8, 3.3}};
    fx2_.serveStrings([this] { return product_; });
    fx2_.on(0xA4, [this](Fx2Request& r) {
        emulator_.selectEeprom(r.value == 0x55 ? 1 : 0);
        return S_OK;
    });
    for (uint8_t request = 0xB0; request <= 0xEE; ++request) {
        // 0xD2 stays with the I2C handler that emulator_ registered before this loop.
        if (request == 0xD2) continue;
        fx2_.on(request, [this](Fx2Request& r) { return serve(r); });
    }
}

// TAOFFSET follows the offset DAC about 2.048 V, linear within the middle
// of the DAC's range (1.0 V at the voltage check's count, -2000) and held
// at the ADC's ends, 0 V and 4.096 V, towards 0x8000 and 0x7FFF.
double PmtPersona::taOffset() const {
    // At the default slope of 0.000524 V per count, the clamp takes over about 3908 counts either
    // side of zero.
    return std::clamp(2.048 + double(dac_) * offsetSlope_, 0.0, 65535 * kVoltsPerCount);
}

// serve() calls this with lock_ held; the mutex is not recursive, so nothing here may lock it
// again.
uint16_t PmtPersona::counts(int channel) {
    double volts = volts_.count(channel) ? volts_[channel] : 0.0;
    if (channel == 2) {
        const double v = taOffset();
        // The controller adds 32768 modulo 65536 to the raw word.
        const int32_t raw = int32_t(std::lround(v / kVoltsPerCount));
        // 1.0 V is 16000 counts and goes out as 48768; adding 32768 modulo 65536 gives 16000
        // again.
        return uint16_t((raw + 32768) & 0xFFFF);
    }
    if (channel == 1 && pgaFilter_ == 2) {
        const double t = taOffset();
        // TAOFFSET at 1.0 V gives 2.047 V at gain 1, and at 2.048 V it gives nearly zero.
        const double base = std::fabs((t - 1.3546188) / 60400 * 118000 - 1.3546188);
        const auto own = gainFactors_.find(gain_);
        // A factor set for this very gain goes first. The common factor applies above gain 1
        // alone, so gain 1 stays exact by default.
        const double factor = own != gainFactors_.end() ? own->second : gain_ > 1 ? gainFactor_ : 1.0;
        volts = gain_ == 0 ? 0.001 : base * gain_ * factor;
    }
    if (channel == 4) {
        // -5 V = (s c3 (-0.829...) + s c) / 0.1708...
        volts = volts * 0.17081260364842454 + (volts_.count(3) ? volts_[3] : 2.048) * 0.8291873963515755;
    }
    double scale = 1;
    // 12 V on channel 5 is read as 3 V, which is 47999 counts.
    if (channel == 5) scale = 4;
    if (channel >= 6 && channel <= 8) scale = 2;
    return uint16_t(std::clamp<long>(std::lround(volts / scale / kVoltsPerCount), 0, 65535));
}

HRESULT PmtPersona::serve(Fx2Request& r) {
    std::lock_guard hold(lock_);
    // Tested before any state changes, so a failed write leaves the settings and the LED count as
    // they were.
    if (failing_.count(r.request)) return E_FAIL;
    if ((r.request == 0xB0 || r.request == 0xB1) && r.data.size() == 13 && r.direction == 0) {
        // Bytes 8-12 of the write replace bytes 5-9 of the record; the rest is kept.
        std::copy_n(r.data.begin() + 8, 5, records_[r.request].begin() + 5);
        return S_OK;
    }
    if ((r.request == 0xB0 || r.request == 0xB1) && r.direction == 1 && r.data.size() == 64) {
        r.reply(records_[r.request]);
        return S_OK;
    }
    if (r.direction == 0) {
        switch (r.request) {
            // The offset is signed: 0xF830 is -2000.
            case 0xBF: dac_ = int16_t(r.value); break;
            case 0xB9: gain_ = r.value; break;
            case 0xB3: pgaFilter_ = uint8_t(r.value); break;
            case 0xB2: taFilter_ = uint8_t(r.value); break;
            case 0xC3:
                if (r.index == 0x80) {
                    leds_ = uint8_t(r.value);
                    ++ledWrites_;
                }
                break;
            default: break;
        }
        stored_[{r.request, r.index}] = std::vector<uint8_t>(r.data.begin(), r.data.end());
        return S_OK;
    }
    if (r.request == 0xB5) {
        r.reply(std::vector<uint8_t>{status_});
        return S_OK;
    }
    if (r.request == 0xC0 && muxReplies_.count(r.index)) {
        r.reply(muxReplies_[r.index]);
        return S_OK;
    }
    if (r.request == 0xC0) {
        const uint16_t c = counts(r.index);
        r.reply(std::vector<uint8_t>{uint8_t(c), uint8_t(c >> 8), 0, 0});
        return S_OK;
    }
    if (replies_.count(r.request)) {
        r.reply(replies_[r.request]);
        return S_OK;
    }
    // A get with no matching set before it answers zeros, four bytes at the most.
    auto it = stored_.find({r.request, r.index});
    std::vector<uint8_t> reply(std::min<size_t>(r.data.size(), 4), 0);
    if (it != stored_.end()) std::copy_n(it->second.begin(), std::min(it->second.size(), reply.size()), reply.begin());
    r.reply(reply);
    return S_OK;
}

}  // namespace kestrola::hw::testing
