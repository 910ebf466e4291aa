/*
 * Answers the I2C traffic that the program sends through vendor requests 0xB2 200/201, playing the
 * test fixture's multiplexers, expanders, DACs and converters. The control bytes last written to
 * multiplexers 0x70, 0x71 and 0x74 decide which device an address reaches, so a caller sets the
 * route before it talks to most devices. Writes that matter to the board under test (reset,
 * trigger, lines, test signals) are passed on to it, and converter reads are computed from the
 * stored state at the moment of the read. The fixture's state is guarded by one lock; the private
 * helpers that i2c() calls rely on it being held already.
 */
#include "hardware/testing/usb_ccd/compact_fixture.h"

#include <algorithm>
#include <cmath>

namespace kestrola::hw::testing {

// Both handlers capture this, so the fixture must stay alive and in place as long as the persona's
// board can dispatch requests.
CompactFixture::CompactFixture(NoctanePersona& persona, CompactBoard& board) : persona_(persona), board_(board) {
    persona_.board().on(0xB2, 200, [this](Fx2Request& r) { return i2c(r); });
    persona_.board().on(0xB2, 201, [this](Fx2Request& r) { return i2c(r); });
    updateFixtureId();
}

namespace {
// The ADS7828's single-ended channel from its command byte.
int channelOf(uint8_t command) {
    // Bits 4-6 hold the selection: the top one picks the odd channel, the lower two the pair.
    // Command 0xD0 gives select 5, hence 1 | (1 << 1) = channel 3.
    const int select = (command >> 4) & 7;
    return ((select & 4) ? 1 : 0) | ((select & 3) << 1);
}
// Volts per count on ADC 0x49, by channel. Channel 2 has a negative factor so that a negative
// supply still yields positive counts: -15.05 / -0.005513 rounds to 2730.
constexpr double kVoltScale[8] = {0.007355, 0.005513, -0.005513, 0.001528, 0.001528, 0.001221, 0.001528, 0.00061035};
constexpr double kAmpScale = 0.00076294;
}  // namespace

// Takes no lock itself, because i2c() calls it with lock_ held.
bool CompactFixture::ccdRoute() const {
    return mux_.at(0x71) == 4 && mux_.at(0x70) == 5 && mux_.at(0x74) == 7;
}

bool CompactFixture::boardPowered() const {
    std::lock_guard hold(lock_);
    // The switches are active low: the board has power only when bits 0, 2, 3 and 4 are all 0.
    // Bits 1, 5, 6 and 7 do not count, so 0xE2 means powered.
    return (supplyExpander_[0] & 0x1D) == 0;
}

int CompactFixture::powerOns() const {
    std::lock_guard hold(lock_);
    return powerOns_;
}

void CompactFixture::setSupplyCurrent(int32_t channel, double amperes) {
    std::lock_guard hold(lock_);
    // Shows up on ADC 0x48 only while the board is powered; a channel never set reads 0.
    currents_[channel] = amperes;
}

void CompactFixture::setBoardSeated(bool seated) {
    {
        // The inner scope releases the lock before updateFixtureId(), which takes it again.
        std::lock_guard hold(lock_);
        seated_ = seated;
    }
    updateFixtureId();
}

void CompactFixture::setTranslatorSilent(bool silent) {
    std::lock_guard hold(lock_);
    translatorSilent_ = silent;
}

void CompactFixture::updateFixtureId() {
    float volts = 0;
    {
        std::lock_guard hold(lock_);
        // Bit 0 low switches the sensing on; the sign of the voltage then tells a seated board
        // (-1.2 V) from an empty fixture (1.2 V), and 0 V means not sensing.
        const bool sensing = !(resetExpander_[0] & 0x01);
        volts = sensing ? (seated_ ? -1.2f : 1.2f) : 0.0f;
    }
    persona_.setParameter(104, volts, "Fixture ID");
}

// Needs lock_ held and a channel of 0-7, which channelOf() guarantees. With the board off, the
// converters show the fixture's own supplies; with it on, the board's voltages and the currents
// set by the test.
uint16_t CompactFixture::supplyCounts(uint8_t adc, int channel) const {
    const bool on = (supplyExpander_[0] & 0x1D) == 0;
    if (!on) {
        const double scale = adc == 0x49 ? kVoltScale[channel] : channel == 3 ? 0.00061035 : kAmpScale;
        // For example 25 V on channel 0 of ADC 0x49 is 25 / 0.007355 = 3399 counts. The clamp
        // keeps the result within 12 bits.
        return static_cast<uint16_t>(std::clamp(std::round(fixtureSupply(adc, channel) / scale), 0.0, 4095.0));
    }
    double value = 0;
    if (adc == 0x49) {
        static constexpr double kVolts[8] = {25.5, 14.9, -15.05, 0, 4.45, 0, 0, 0};
        value = kVolts[channel] / kVoltScale[channel];
    } else {
        const auto it = currents_.find(channel);
        value = it == currents_.end() ? 0 : it->second / kAmpScale;
    }
    return static_cast<uint16_t>(std::clamp(std::round(value), 0.0, 4095.0));
}

double CompactFixture::fixtureSupply(uint8_t adc, int channel) const {
    // The supply switches are the first byte of the expander at 0x21 on branch 5. Until something
    // touches that device there is no entry, and 0xFF means everything off.
    const auto it = devices_.find({5, 0x21});
    const uint8_t first = it == devices_.end() ? 0xFF : it->second[0];
    // A switch bit is on when low; the dead supply stays off whatever is written.
    auto on = [&](int bit) { return bit != deadSupply_ && !(first & (1 << bit)); };
    if (adc == 0x49) {
        // The switch bit behind each channel; -1 marks a voltage that is present regardless of the
        // switches.
        static constexpr int kBit[8] = {1, 3, 4, 5, 0, 2, -1, -1};
        static constexpr double kVolts[8] = {25, 14.8, -14.9, 4.55, 4.7, 3.25, 4.8, 1.666};
        return kBit[channel] < 0 || on(kBit[channel]) ? kVolts[channel] : 0;
    }
    // Fixture 1's offsets, which the reading adds back.
    static constexpr double kOffset[6] = {-0.003, 0.0016, 0.007, 0, -0.006, -0.0075};
    double amperes = 0;
    switch (channel) {
        case 0: amperes = on(1) ? 0.1315 : 0; break;
        case 1: amperes = on(3) ? 0.155 : 0; break;
        case 2: amperes = on(4) ? 0.155 : 0; break;
        case 3: return 0.005;
        // Bit 5 takes precedence: with both bits low the channel shows 0.23 A, not the sum.
        case 4: amperes = on(5) ? 0.23 : on(0) ? 0.03 : 0; break;
        case 5: amperes = on(2) ? 0.335 : 0; break;
        default: return 0;
    }
    // Subtracting the offset here lets the reader's addition restore the nominal value: channel 0
    // gives 0.1315 + 0.003 = 0.1345 A. A supply that is off stays at exactly 0, without an offset.
    return amperes == 0 ? 0 : amperes - kOffset[channel];
}

void CompactFixture::setTranslatorAttached(bool attached) {
    std::lock_guard hold(lock_);
    translator_ = attached;
}

void CompactFixture::setFixtureSupplyDead(int bit) {
    std::lock_guard hold(lock_);
    // A bit number of the switch byte; a value outside 0-5 disables nothing.
    deadSupply_ = bit;
}

std::array<uint8_t, 2> CompactFixture::fixtureSwitches() const {
    std::lock_guard hold(lock_);
    const auto it = devices_.find({5, 0x21});
    return it == devices_.end() ? std::array<uint8_t, 2>{0xFF, 0xFF} : it->second;
}

bool CompactFixture::converterOnBranch() const {
    return mux_.at(0x71) == 4 && mux_.at(0x74) == 7 && mux_.at(0x70) == 5;
}

HRESULT CompactFixture::i2c(Fx2Request& r) {
    // Held through the calls into the board and the persona below, so nothing they run may call
    // back into a fixture method that locks.
    std::lock_guard hold(lock_);
    const uint8_t address = static_cast<uint8_t>(r.value & 0x7F);
    const bool read = r.direction == 1;
    // Multiplexers answer on any route, since they are what sets the route.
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
        if (translatorSilent_) return E_FAIL;
        if (read) {
            const uint8_t second = resetExpander_[1];
            // On a read, bits 6 and 7 of the second byte mirror bits 4 and 5 instead of what was
            // written there: 0xD0 reads back as 0x50.
            const uint8_t echoed = static_cast<uint8_t>((second & 0x3F) | ((second & 0x30) << 2));
            const uint8_t bytes[2] = {resetExpander_[0], echoed};
            r.reply(bytes);
            return S_OK;
        }
        if (r.data.size() < 2) return E_FAIL;
        // Taken before the new bytes are stored: only a change of bit 3 from high to low resets
        // the board, and repeated low writes do not. The board gets its new lines first, so they
        // are in place when the reset runs.
        const bool wasHeld = (resetExpander_[0] & 0x08) != 0;
        resetExpander_ = {r.data[0], r.data[1]};
        board_.setFixtureLines(r.data[0], r.data[1]);
        if (wasHeld && !(r.data[0] & 0x08)) board_.reset();
        // Same rule as updateFixtureId(), repeated here because that method would take lock_ a
        // second time.
        persona_.setParameter(104, !(r.data[0] & 0x01) ? (seated_ ? -1.2f : 1.2f) : 0.0f, "Fixture ID");
        return S_OK;
    }
    if (address == 0x39 && ccdRoute()) {
        if (read) {
            if (supplyReadsRefused_) return E_FAIL;
            r.reply(supplyExpander_);
            return S_OK;
        }
        if (r.data.size() < 2) return E_FAIL;
        // The previous state is kept so that only a change from off to on counts as a power-on;
        // rewriting the same byte adds nothing.
        const bool was = (supplyExpander_[0] & 0x1D) == 0;
        // Bit 5 of both bytes is the board's external trigger line.
        const bool pulse = (supplyExpander_[0] & 0x20) && !(r.data[0] & 0x20);
        supplyExpander_ = {r.data[0], r.data[1]};
        if (pulse) board_.externalTrigger();
        const bool now = (supplyExpander_[0] & 0x1D) == 0;
        if (now && !was) ++powerOns_;
        return S_OK;
    }
    const bool fixtureBranch = mux_.at(0x71) == 4 && (mux_.at(0x74) == 4 || mux_.at(0x74) == 5);
    if (fixtureBranch && mux_.at(0x74) == 5 && (address == 0x48 || address == 0x49)) {
        if (!read) {
            if (r.data.empty()) return E_FAIL;
            // A read carries no channel of its own: it converts the one named by the last command
            // written to that ADC.
            adcCommand_[address] = r.data[0];
            return S_OK;
        }
        const int channel = channelOf(adcCommand_[address]);
        uint16_t counts = supplyCounts(address, channel);
        // Sets the four bits that a 12-bit result leaves clear, so 0x0D47 is sent as 0xFD47.
        if (garbledSupply_.count({address, channel})) counts |= 0xF000;
        const uint8_t bytes[2] = {uint8_t(counts >> 8), uint8_t(counts & 0xFF)};
        r.reply(bytes);
        return S_OK;
    }
    if (fixtureBranch) {
        // The fixture's expanders, latches and DACs keep what is written.
        auto [it, added] = devices_.try_emplace({mux_.at(0x74), address}, std::array<uint8_t, 2>{0xFF, 0xFF});
        if (!read) {
            // A one-byte write changes the first byte only.
            for (size_t i = 0; i < std::min<size_t>(2, r.data.size()); ++i) it->second[i] = r.data[i];
            return S_OK;
        }
        // A copy, so the bits forced below reach the reader without altering what was written.
        std::array<uint8_t, 2> bytes = it->second;
        // The ID latch: the translator in the second byte's top bits.
        if (mux_.at(0x74) == 5 && address == 0x21)
            bytes[1] = static_cast<uint8_t>((bytes[1] & 0x3F) | (translator_ ? 0x80 : 0xC0));
        if (mux_.at(0x74) == 5 && address == 0x22) bytes[1] = static_cast<uint8_t>(bytes[1] | 0xC0);
        r.reply(bytes);
        return S_OK;
    }
    // Reached only off the fixture branches; with 0x74 at 4 or 5 the same address is one of the
    // stored devices above.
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
        // High byte first, top four bits dropped: F8 00 is code 2048, which at gain 1 puts 2048 x
        // 12.542 / 4095 = 6.27 V on the test signal.
        const uint16_t code = static_cast<uint16_t>(((r.data[0] << 8) | r.data[1]) & 0x0FFF);
        // The signals reach the board's pre-amplifier input.
        if (address == 0x0C && mux_.at(0x70) == 5) {
            dac1_ = code;
            board_.setTestSignal(dac1_ * 12.542 / 4095 * gain1_);
            return S_OK;
        }
        // The second DAC is reached through channel byte 4 of multiplexer 0x70, the first through
        // 5; either one on the other's route goes unacknowledged.
        if (address == 0x0D && mux_.at(0x70) == 4) {
            dac2_ = code;
            board_.setVideoLevel(dac2_ * 0.625 / 4095 * gain2_);
            return S_OK;
        }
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
        static constexpr double kScale[8] = {0.001221, 0.000153, 0.003062, 0.001221, 0.001221, 0.000807, 0.00061, 1};
        if (channel == 5) volts = board_.externalDacVolts();
        // Channels 0 and 2 both follow DAC 1 at different full scales. Code 2048 at gain 1 is 2.5
        // V on channel 0, which comes back as 2048 counts.
        if (channel == 0) volts = dac1_ * 5.0 / 4095 * gain1_;
        if (channel == 1) volts = dac2_ * 0.625 / 4095 * gain2_;
        if (channel == 6) volts = regulator_;
        if (channel == 3) volts = board_.laserVolts();
        if (channel == 4) volts = battery_;
        if (channel == 2) volts = dac1_ * 12.542 / 4095 * gain1_;
        // Negative voltages read as 0, and anything beyond full scale as 4095.
        auto counts = static_cast<uint16_t>(std::clamp(std::round(volts / kScale[channel]), 0.0, 4095.0));
        if (garbled_) counts = 0xF000;
        const uint8_t bytes[2] = {uint8_t(counts >> 8), uint8_t(counts & 0xFF)};
        r.reply(bytes);
        return S_OK;
    }
    return E_FAIL;  // nobody acknowledges
}

Fx2BoardMemory& CompactFixture::memory() {
    // Built on first use with the product id the board has then; later calls return the same
    // object, and the address wrap is installed just once.
    if (!memory_) {
        memory_ = std::make_unique<Fx2BoardMemory>(persona_.board(), persona_.board().state().productId);
        installAddressWrap(persona_);
    }
    return *memory_;
}

std::array<uint8_t, 2> CompactFixture::switches() const {
    std::lock_guard hold(lock_);
    return switches_;
}

std::array<uint8_t, 2> CompactFixture::translatorExpander() const {
    std::lock_guard hold(lock_);
    return resetExpander_;
}

void CompactFixture::setBatteryVolts(double volts) {
    std::lock_guard hold(lock_);
    battery_ = volts;
    // The battery is seen in two places, the fixture's converter channel 4 and the board, so both
    // are kept in step.
    board_.setBatteryVolts(volts);
}

void CompactFixture::setSupplyExpanderReadsRefused(bool refused) {
    std::lock_guard hold(lock_);
    // Affects reads only; writes to the supply expander still take effect.
    supplyReadsRefused_ = refused;
}

std::array<uint8_t, 2> CompactFixture::supplyExpander() const {
    std::lock_guard hold(lock_);
    return supplyExpander_;
}

void CompactFixture::setSupplyChannelGarbled(uint8_t adc, int channel, bool garbled) {
    std::lock_guard hold(lock_);
    if (garbled)
        garbledSupply_.insert({adc, channel});
    else
        garbledSupply_.erase({adc, channel});
}

void CompactFixture::setConverterGarbled(bool garbled) {
    std::lock_guard hold(lock_);
    garbled_ = garbled;
}

void CompactFixture::setRegulatorVolts(double volts) {
    std::lock_guard hold(lock_);
    regulator_ = volts;
}

void CompactFixture::setTranslatorDacGain(int which, double gain) {
    // The converter shows a new gain at its next read, but the board keeps its old signal level
    // until the DAC is written again.
    std::lock_guard hold(lock_);
    (which == 1 ? gain1_ : gain2_) = gain;
}

uint16_t CompactFixture::signalDac(int which) const {
    std::lock_guard hold(lock_);
    return which == 1 ? dac1_ : dac2_;
}

uint8_t CompactFixture::muxControl(uint8_t address) const {
    std::lock_guard hold(lock_);
    // Uses find() so that an address without a multiplexer gives 0 instead of throwing as at()
    // would.
    const auto it = mux_.find(address);
    return it == mux_.end() ? 0 : it->second;
}

}  // namespace kestrola::hw::testing
