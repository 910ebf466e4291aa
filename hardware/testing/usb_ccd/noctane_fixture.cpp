/*
 * Simulates a board test fixture behind a camera persona: an I2C tree of multiplexers, expanders,
 * converters and DACs, the units under test, and the numbered readouts of their built-in tests.
 * What the host writes lands in shared maps, and reads are computed from these, so a converter
 * shows the DACs, switches and supplies of the moment. Requests enter through i2c() and
 * readoutRequest(), which take lock_; the helpers that compute values rely on it being held.
 * ScriptedOperator is separate: it answers operator prompts from queues filled beforehand and
 * records the questions.
 */
#include "hardware/testing/usb_ccd/noctane_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "hardware/testing/usb_ccd/fault_switch.h"
#include "platform/os/clock.h"
#include "platform/os/text.h"

namespace kestrola::hw::testing {

namespace {

// Where a device sits: the 0x74 channel it needs (0x71 on channel 0
// always), and for the fan DAC 0x76 on channel 0 as well.
struct Place {
    uint8_t address;
    // The channel without the enable bit: onBranch() compares 4 | channel, so channel 1 needs
    // control byte 5.
    int8_t channel74;
};
constexpr Place kFixtureBranch[] = {{0x21, 1}, {0x22, 1}, {0x48, 1}, {0x49, 1}, {0x4A, 1}};
constexpr uint8_t kMuxes[] = {0x70, 0x71, 0x74, 0x76};

// The ADS7828's single-ended channel from its command byte (bits 6-4 in
// the chip's order: even channels 0, 2, 4, 6 on 0, 1, 2, 3; odd ones on 4-7).
int32_t channelOf(uint8_t command) {
    // Command 0xD0 selects 5: bit 2 makes the channel odd and the low two bits give 2, so it is
    // channel 3.
    const int select = (command >> 4) & 7;
    return ((select & 4) ? 1 : 0) | ((select & 3) << 1);
}

// Nominal supplies of the boards under test (volts by voltage channel,
// amperes by current channel).
constexpr double kPreAmpVolts[8] = {25.245, 14.92, -15.065, 4.695, 0, 3.3, 0, 5.0};
// This unit's rail near 4.7 V sits on channel 4, the pre-amp's on channel 3. The tables are
// indexed by channel, so values, scales and currents must keep the same order.
constexpr double kTwentyKHzVolts[8] = {25.255, 14.985, -15.085, 0, 4.765, 3.3, 0, 5.0};
constexpr double kPreAmpAmps[8] = {0.04, 0.1, 0.0775, 0, 0.035, 0.035, 0, 0};
constexpr double kTwentyKHzAmps[8] = {0.035, 0.085, 0.075, 0, 0.035, 0.035, 0, 0};
constexpr double kSupplyScale[8] = {0.007355, 0.005513, -0.005513, 0.001528,
                                    0.001528, 0.001221, 0.001528,  0.00061035};
constexpr double kCurrentScale = 0.00076294;
constexpr double kExtenderA[8] = {24.5, 14.885, 3.305, 4.755, -15.065, 0, 0, 0};
constexpr double kExtenderAScale[8] = {0.0073555, 0.005513, 0.001221, 0.001528,
                                       -0.005513, 0.00061035, 0.00061035, 0.00061035};
constexpr double kExtenderB[8] = {14.915, 3.325, 4.725, 1.4, 0, 0, 0, 0};
constexpr double kExtenderBScale[8] = {0.005513, 0.001221, 0.001528, 0.00061035,
                                       0.00061035, 0.00061035, 0.00061035, 0.00061035};

uint16_t countsFor(double volts, double scale) {
    // Volts and scale of opposite sign give negative counts, which clamp to 0. 3.3 V at 0.001221
    // gives 2703.
    const double counts = std::round(volts / scale);
    return static_cast<uint16_t>(std::clamp(counts, 0.0, 4095.0));
}

float floatOf(std::span<const uint8_t> bytes) {
    float f = 0;
    // Copying avoids an unaligned read; data shorter than four bytes yields 0.
    if (bytes.size() >= 4) std::memcpy(&f, bytes.data(), 4);
    return f;
}

}  // namespace

// The handlers registered here capture this, so the fixture must stay alive for as long as the
// persona's board can call them.
NoctaneFixture::NoctaneFixture(NoctanePersona& persona, Unit unit) : persona_(persona), unit_(unit) {
    // ID latch: the second byte's top bits name the unit; 0x22 carries the
    // fixture number (bits 6 and 7 exchanged, inverted) and the enable.
    uint8_t id = 0xC0;
    if (unit == Unit::preAmp) id = 0x40;
    if (unit == Unit::twentyKHz) id = 0x80;
    if (unit == Unit::both) id = 0x00;
    if (unit == Unit::powerSupply) id = 0x80;  // the compact family's translator position
    // Kept apart from the expander because a write to 0x21 forces its stored top bits high; reads
    // put the unit's bits back from here.
    unitId_ = id;
    lm80_[0x28] = lm80_[0x29] = 135;  // 5000 RPM
    expanders_[0x21] = {0xFF, static_cast<uint8_t>(0x3F | id)};
    // Bit 0 of the second byte is the supply enable, active low, so the supplies start switched
    // off.
    expanders_[0x22] = {0xFF, 0xFF};
    expanders_[0x20] = {0xFF, 0xFF};
    expanders_[0x26] = {0xFF, 0xFF};
    readouts_[177] = 0;
    // The 20 kHz board's test chip: 64 x 64 points whose counts are its ADC
    // input converted by the TLC1604 (-2.5 V to 0, +2.5 V to 65535) with a
    // count of noise.
    if (unit == Unit::twentyKHz) {
        CameraChipRecord& chip = persona_.chip();
        chip.chipType = 151;
        chip.activeX = chip.activeY = 64;
        chip.readOut = 0;
        persona_.setGeometry(64 * 64, 64 * 64);
        persona_.setPoints([this](uint32_t frame, uint32_t point) { return convertedPoint(frame, point); });
    }
    if (unit == Unit::preAmp) {
        CameraChipRecord& chip = persona_.chip();
        chip.chipType = 151;
        chip.activeX = chip.activeY = 256;
        chip.readOut = 0;
        persona_.setGeometry(32768, 256 * 256);
        persona_.setPoints([this](uint32_t frame, uint32_t point) { return preAmpPoint(frame, point); });
    }
    persona_.board().on(0xB2, 200, [this](Fx2Request& r) { return i2c(r); });
    persona_.board().on(0xB2, 201, [this](Fx2Request& r) { return i2c(r); });
    // The board takes a port write (its LEDs among them) of one byte.
    persona_.board().on(0xB2, 10, [](Fx2Request& r) -> HRESULT { return r.data.empty() ? E_FAIL : S_OK; });
    persona_.board().on(0xB4, 3, [this](Fx2Request& r) { return readoutRequest(r); });
    persona_.board().on(0xB4, 4, [this](Fx2Request& r) { return readoutRequest(r); });
    // Test-pattern tables: block 15 carries the integrate switch in bit 0
    // of its first word (1 positive, 0 negative integration).
    persona_.board().on(0xB5, [this](Fx2Request& r) -> HRESULT {
        std::lock_guard hold(lock_);
        // The low four bits of the value are the block number; reads, other blocks and data under
        // four bytes leave the switch alone.
        if (r.direction == 0 && (r.value & 15) == 15 && r.data.size() >= 4)
            positiveIntegrator_ = (r.data[0] & 1) != 0;
        return S_OK;
    });
    // The board's external byte 0x8026: bit 0 the hot-side temperature fault.
    persona_.board().on(0xA3, [this](Fx2Request& r) -> HRESULT {
        std::lock_guard hold(lock_);
        if (r.direction != 1 || r.value != 0x8026) return E_FAIL;
        // Succeeds without a byte, a different case for the host than the failure above.
        if (silentFaultByte_) return S_OK;
        const uint8_t byte = hotSideFault();
        r.reply(std::span<const uint8_t>(&byte, 1));
        return S_OK;
    });
}

Fx2BoardMemory& NoctaneFixture::memory() {
    // Built on the first call and kept, so a test that never asks for it keeps the plain 0xA3
    // handler from the constructor.
    if (!memory_) {
        memory_ = std::make_unique<Fx2BoardMemory>(persona_.board(), persona_.board().state().productId);
        installAddressWrap(persona_);
        // The hot-side fault still reads at the external byte 0x8026.
        memory_->setReadOverlay([this](uint16_t address, uint8_t* byte) {
            if (address != 0x8026) return;
            std::lock_guard hold(lock_);
            *byte = hotSideFault();
        });
    }
    return *memory_;
}

void NoctaneFixture::setTranslatorFitted(bool fitted) {
    std::lock_guard hold(lock_);
    translator_ = fitted;
}

bool NoctaneFixture::onTranslator() const {
    // All three muxes must match. at() throws for an address that mux_ lacks, so the map needs its
    // entries before the first lookup.
    return translator_ && mux_.at(0x71) == 4 && mux_.at(0x74) == 7 && mux_.at(0x76) == 0;
}

bool NoctaneFixture::onBranch(uint8_t address) const {
    // The muxes come first and answer regardless of routing or silencing, so the host can always
    // switch the tree to another branch. Addresses such as 0x20, 0x48 and 0x4A occur in several
    // places; below, the first rule that matches decides which one is meant.
    if (std::find(std::begin(kMuxes), std::end(kMuxes), address) != std::end(kMuxes)) return true;
    if (silent_.count(address)) return false;
    if (mux_.at(0x71) != 4) return false;
    const uint8_t m74 = mux_.at(0x74);
    // Other addresses fall through and find no match, because the later rules want 0x76 at 4 to 7
    // or 0x74 at another setting.
    if (onTranslator()) {
        if (address == 0x0D) return mux_.at(0x70) == 4;
        if (address == 0x0C || address == 0x4A) return mux_.at(0x70) == 5;
        // The CCD fixture's I/O expander, behind 0x70 channel 1 as well.
        if (address == 0x20) return mux_.at(0x70) == 5;
    }
    // With 0x74 off, this unit's three devices are the whole bus, so the rules below are not
    // tried.
    if (unit_ == Unit::powerSupply && m74 == 0)
        return address == 0x20 || address == 0x48 || address == 0x29;
    // The extender boards' converters (behind 0x76/2 and 3, with the
    // fixture's own converters off the bus).
    if (m74 != 5 && address == 0x49) return mux_.at(0x76) == 6;
    if (m74 != 5 && address == 0x4A) return mux_.at(0x76) == 7;
    // The 20 kHz board's latch, behind 0x76/1.
    if (address == 0x26) return mux_.at(0x76) == 5 && (unit_ == Unit::twentyKHz || unit_ == Unit::both);
    for (const Place& p : kFixtureBranch)
        if (p.address == address) return m74 == (4 | p.channel74);
    if (address == 0x20) return m74 == 6;
    if (address >= 0x0C && address <= 0x0F) {
        if (m74 == 4) return true;                           // the 12-bit DACs
        if (m74 == 5 && address == 0x0F) return true;        // the AUX DAC
        if (m74 == 7 && address == 0x0C) return mux_.at(0x76) == 4;  // the fan DAC
    }
    return false;
}

// The RTD input: the fixture's test resistors (0x21 second byte bits 2..1)
// stand in for the sensor; an open sensor reads high with the fault set.
double NoctaneFixture::hotSideVolts() const {
    if (!suppliesOn() || unit_ != Unit::twentyKHz) return 0;
    // An open sensor overrides the resistor choice.
    if (openRtd_) return 2.4;
    // A second byte of 0x3B has 1 in these bits and reads 1.1 V. The start value has both bits set
    // and reads 1.4 V through the default.
    switch ((expanders_.at(0x21)[1] >> 1) & 3) {
        case 1: return 1.1;
        case 0: return 0.9;
        default: return 1.4;
    }
}

uint8_t NoctaneFixture::hotSideFault() const {
    if (!suppliesOn() || unit_ != Unit::twentyKHz) return 0;
    // Either cause sets the fault: an open sensor, or resistor choice 1, the one that
    // hotSideVolts() puts at 1.1 V.
    return openRtd_ || ((expanders_.at(0x21)[1] >> 1) & 3) == 1 ? 1 : 0;
}

// The fan driver: (+) from 10.7 V at DAC 0 down to 4.5 V at 255 with both
// enables, 4.4 V without the DC-DC converter, a trace without the control.
uint16_t NoctaneFixture::fanCounts(int32_t channel) const {
    if (!suppliesOn() || unit_ != Unit::twentyKHz) return 0;
    auto readout = [this](uint16_t code) {
        auto r = readouts_.find(code);
        // These readouts serve as switches and count as on at exactly 1.
        return r != readouts_.end() && r->second == 1.0f;
    };
    const bool control = readout(118), dcdc = readout(117);
    // Branch 3 is the key under which i2c() files a DAC write made with 0x74 at 7.
    auto d = dacs_.find({3, 0x0C});
    const double dac = d == dacs_.end() ? 0 : d->second;
    double plus = 0, minus = 0;
    // DAC 128 gives 10.7 - 6.2 x 128 / 255 = 7.59 V, which reads as 2478 counts on channel 6.
    if (control && dcdc) plus = 10.7 - 6.2 * dac / 255, minus = 0.0335;
    else if (control) plus = 4.4, minus = 0.0096;
    else if (dcdc) plus = 0.01, minus = 0.0;
    return channel == 6 ? countsFor(plus, 0.003062) : countsFor(minus, 0.00061035);
}

// The power-supply board's translator: its rails with the load ground on
// top (the reader takes it off again), +24 V and the supply current by the
// maximum loads switched in (load bits 1-3 of the first byte low).
uint16_t NoctaneFixture::translate(int32_t channel) const {
    // Bit 0 high switches the board off. This is checked ahead of the fixed words, so an injected
    // word shows up just while the board is on.
    if ((supplyExpander_[0] & 1) != 0) return 0;
    if (auto f = fixedWords_.find({0x48, channel}); f != fixedWords_.end()) return f->second;
    const bool p5 = !(supplyExpander_[0] & 2), p13 = !(supplyExpander_[0] & 4),
               n13 = !(supplyExpander_[0] & 8);
    const int loads = int(p5) + int(p13) + int(n13);
    // Three loads lift the ground to 0.0625 V, or 102 counts. The +5 V channel then reads 3368,
    // and taking the 102 off again leaves 3266 x 0.001528 = 4.99 V.
    const uint16_t ground = countsFor(0.025 + 0.0125 * loads, 0.00061035);
    switch (channel) {
        case 0: return countsFor(4.991 + ground * 0.001528, 0.001528);
        case 1: return countsFor(13.127 + ground * 0.005513, 0.005513);
        // The negative scale turns the ground term round: the counts fall by the ground counts
        // here, while those of the positive rails rise by them.
        case 2: return countsFor(-13.151 + ground * 0.005513, -0.005513);
        case 3: return ground;
        case 4: return countsFor(24.5 - 0.6 * p5 - 0.5 * p13 - 0.5 * n13, 0.007355);
        // An injected current replaces the load calculation altogether. Without one, three loads
        // draw 0.825 A.
        case 5:
            if (auto c = currents_.find(5); c != currents_.end()) return countsFor(c->second, 0.00076294);
            return countsFor(0.22 + 0.235 * p5 + 0.185 * p13 + 0.185 * n13, 0.00076294);
        case 7: return countsFor(0.005, 0.00061035);
        default: return 0;
    }
}

double NoctaneFixture::testSignal() const {
    // A DAC that was never written counts as 0 V; full count 4095 is 10 V.
    auto d = dacs_.find({0, 0x0E});
    return d == dacs_.end() ? 0.0 : d->second * 10.0 / 4095;
}

// The integrate switch, set by the test-pattern tables: the negative
// integrator inverts its input (the input stage already inverts the test
// signal), the positive one follows it.
double NoctaneFixture::integratorOut() const {
    // A 1 V test signal makes in -1.025 V, so the positive integrator gives -1.025 V and the
    // negative one +1.025 V.
    const double in = -testSignal() - 0.025;
    return positiveIntegrator_ ? in : -in;
}

// The auxiliary input: the conditioning stage inverts the fixture's AUX
// DAC around mid-scale (or takes the board's own test voltage 111 while
// AUX_TEST_SIG_EN, latch 0x26 first byte bit 3, is set) and adds POT1's
// offset (113, +/-0.05 V around 64); the PGA multiplies by 10^gain code
// (112) up to its 10 V rail.
double NoctaneFixture::auxConditioned() const {
    // The second argument is the resting value used until the host sets that code. For POT1 it is
    // 64, its centre, so an untouched pot adds nothing; 0 and 128 shift by -0.05 V and +0.05 V.
    auto setting = [this](uint16_t code, double otherwise) {
        auto r = readouts_.find(code);
        return r == readouts_.end() ? otherwise : double(r->second);
    };
    const double pot = (setting(113, 64) - 64) / 64 * 0.05;
    if (expanders_.count(0x26) && (expanders_.at(0x26)[0] & 0x08))
        return 1.2125 - setting(111, 0) * auxTestSpan_ / 2.55 + pot;
    auto d = dacs_.find({1, 0x0F});
    const double dac = d == dacs_.end() ? 0 : d->second;
    // Count 2048 is 1.25 V and cancels the mid-scale, leaving just the pot's offset.
    return 1.25 - dac * 0.00061035 + pot;
}

double NoctaneFixture::auxAmplified() const {
    auto r = readouts_.find(112);
    // An unset gain code means 0 and so a gain of 1. Code 2 multiplies by 100: 0.05 V becomes 5 V,
    // while 0.2 V stops at the 10 V rail.
    const int code = r == readouts_.end() ? 0 : int(r->second);
    const double amplified = auxConditioned() * std::pow(10.0, code);
    return std::clamp(amplified, -10.0, 10.0);
}

double NoctaneFixture::adcInput() const {
    auto setting = [this](uint16_t code) {
        auto r = readouts_.find(code);
        return r == readouts_.end() ? 0.0 : double(r->second);
    };
    // The fine DAC trims by 0.0114 V per volt; the fixture's video level
    // (DAC2_20KHZ_OUT, 0x0F behind 0x74/0) adds 0.9576 of itself.
    auto video = dacs_.find({0, 0x0F});
    const double videoVolts = video == dacs_.end() ? 0.0 : video->second * 5.0 / 4095;
    // With a 1 V test signal, the positive integrator, coarse 0, fine 1.27 and no video this is
    // 1.025 / 2 = 0.5125 V. A fine DAC that was never set counts as 0, not 1.27, and so adds
    // 0.0145 V.
    return -integratorOut() / 2 - setting(108) - (setting(109) - 1.27) * 0.01144 +
           0.9576 * videoVolts;
}

double NoctaneFixture::setting(uint16_t code, double otherwise) const {
    auto r = readouts_.find(code);
    return r == readouts_.end() ? otherwise : double(r->second);
}

// At rest (no test signal, offset 0.2 V, gain code 1, 2X offset 0) the
// chain reads -0.625, 0.1125, -0.225 and 0.568 V.
NoctaneFixture::PreAmpChain NoctaneFixture::preAmpChain() const {
    static constexpr double kPgaGains[3] = {0.18, 0.85, 1.27};
    auto d = dacs_.find({0, 0x0C});
    const double testSignal = d == dacs_.end() ? 0.0 : d->second * 12.5 / 4095;
    // Clamping to 1..3 keeps the table index valid whatever code the host has set.
    const int code = std::clamp(int(setting(178, 1)), 1, 3);
    PreAmpChain c{};
    // Each stage works on the clamped output of the one before, so an overload carries through as
    // it would along real rails. With diff at 10.5 V and code 3 the PGA stops at -10.5 V, the 2X
    // stage at 12 V and the integrator input at -12 V.
    c.diff = std::clamp(diffAmpGain_ * (testSignal - setting(204, 0)) + 0.375, -10.5, 10.5);
    c.pga = std::clamp(-c.diff * kPgaGains[code - 1], -10.5, 10.5);
    c.twoX = std::clamp(-2 * c.pga + setting(152, 0), -12.0, 12.0);
    c.intIn = std::clamp(-2.525 * c.twoX, -12.0, 12.0);
    return c;
}

uint16_t NoctaneFixture::preAmpPoint(uint32_t frame, uint32_t point) {
    static constexpr double kPgaGains[3] = {0.18, 0.85, 1.27};
    std::lock_guard hold(lock_);
    auto v = dacs_.find({0, 0x0D});
    const double video = v == dacs_.end() ? 0.0 : v->second * 0.00061035;
    const int code = std::clamp(int(setting(178, 1)), 1, 3);
    // Setting 202 moves the level by 10 counts a step around 75, so 85 adds 100. With amplifier
    // gain 5, gain code 1 and a share of 1, 0.01 V of video adds about 295 counts.
    double level = pedestal_ + 10 * (setting(202, 75) - 75) +
                   16383.75 * diffAmpGain_ * kPgaGains[code - 1] * 2 * video * videoIntoFrames_;
    // The comparison uses the level before noise, which is the same for each point, so the step
    // moves a whole frame and does not split it.
    if (level > frameStepAbove_) level += frameStep_;
    // Four uniform draws per point (variance 1/3 each third) make a noise of
    // the wanted deviation.
    uint64_t x = (uint64_t(frame) << 32 | point) * 0x9E3779B97F4A7C15ull;
    // The hash is seeded by frame and point alone, so a given point gets the same noise in every
    // run and tests stay repeatable.
    double sum = 0;
    for (int k = 0; k < 4; ++k) {
        x ^= x >> 31, x *= 0xBF58476D1CE4E5B9ull, x ^= x >> 27;
        // Dropping 11 bits leaves 53, as many as a double holds exactly, so a draw lies from 0 up
        // to but not including 1.
        sum += double(x >> 11) / double(1ull << 53);
    }
    const double sigma = jumperJ3_ ? 5.75 : 35.0;
    // Four draws sum to 2 on average, hence the 2 taken off. Their variance is 4 / 12 = 1/3, which
    // the square root of 3 brings to 1 before sigma scales it.
    const double counts = std::round(level + (sum - 2) * sigma * std::sqrt(3.0));
    return static_cast<uint16_t>(std::clamp(counts, 0.0, 65535.0));
}

void NoctaneFixture::setDacGain(uint8_t branch74, uint8_t address, double gain) {
    std::lock_guard hold(lock_);
    // Affects the fixture's signal rows in convert(), which apply the gain; testSignal(),
    // preAmpChain(), fanCounts() and the translator rows use the raw counts. The branch must be
    // numbered as i2c() files it.
    dacGains_[{branch74, address}] = gain;
}

void NoctaneFixture::setCoarseReadoutGain(double gain) {
    std::lock_guard hold(lock_);
    coarseGain_ = gain;
}

void NoctaneFixture::setDiffAmpGain(double gain) {
    std::lock_guard hold(lock_);
    diffAmpGain_ = gain;
}

void NoctaneFixture::setVideoIntoFrames(double share) {
    std::lock_guard hold(lock_);
    videoIntoFrames_ = share;
}

void NoctaneFixture::setFrameStep(double above, double counts) {
    std::lock_guard hold(lock_);
    frameStepAbove_ = above;
    frameStep_ = counts;
}

void NoctaneFixture::setFramePedestal(double counts) {
    std::lock_guard hold(lock_);
    pedestal_ = counts;
}

void NoctaneFixture::setAuxTestVoltageSpan(double volts) {
    std::lock_guard hold(lock_);
    auxTestSpan_ = volts;
}

void NoctaneFixture::setJumperJ3(bool fitted) {
    std::lock_guard hold(lock_);
    jumperJ3_ = fitted;
}

uint16_t NoctaneFixture::convertedPoint(uint32_t frame, uint32_t point) {
    std::lock_guard hold(lock_);
    const uint32_t hash = (point * 2654435761u + frame * 40503u) >> 13;
    // One hash value in four lowers the point by a count and one raises it, so the noise averages
    // to zero and repeats from run to run.
    const int noise = hash % 4 == 0 ? -1 : hash % 4 == 3 ? 1 : 0;
    // -2.5 V maps to 0 and 0 V to 32768 after rounding, before the noise.
    const double counts = std::round((adcInput() + 2.5) * 65535 / 5) + noise;
    uint32_t value = static_cast<uint32_t>(std::clamp(counts, 0.0, 65535.0));
    // The low mask is applied last, so a bit stuck both ways reads 0. This follows the clamp, so
    // stuck bits also mark saturated points.
    value = (value | adcStuckOn_) & ~adcStuckOff_;
    return static_cast<uint16_t>(value);
}

void NoctaneFixture::setAdcBitStuck(int32_t bit, bool on) {
    // Stuck bits add up over calls, and a later call for the same bit does not release the earlier
    // one.
    std::lock_guard hold(lock_);
    (on ? adcStuckOn_ : adcStuckOff_) |= 1u << bit;
}

bool NoctaneFixture::supplyBoardOn() const {
    std::lock_guard hold(lock_);
    return (supplyExpander_[0] & 1) == 0;
}

std::array<uint8_t, 2> NoctaneFixture::supplyExpander() const {
    std::lock_guard hold(lock_);
    return supplyExpander_;
}

void NoctaneFixture::setFanCount(uint8_t reg, uint8_t count) {
    std::lock_guard hold(lock_);
    lm80_[reg] = count;
}

double NoctaneFixture::supplyVolts(int32_t channel) const {
    // Answered before the supply check, so this channel reads 5 V even with the unit switched off.
    if (channel == 7) return 5.0;  // the fixture's own +5 V
    if (!suppliesOn()) return 0;
    switch (unit_) {
        case Unit::preAmp: return kPreAmpVolts[channel];
        case Unit::twentyKHz: return kTwentyKHzVolts[channel];
        default: return 0;
    }
}

double NoctaneFixture::supplyAmps(int32_t channel) const {
    if (!suppliesOn()) return 0;
    // An injected current counts just while the supplies are on; switched off, the channel still
    // reads 0.
    if (auto c = currents_.find(channel); c != currents_.end()) return c->second;
    switch (unit_) {
        case Unit::preAmp: return kPreAmpAmps[channel];
        case Unit::twentyKHz: return kTwentyKHzAmps[channel];
        default: return 0;
    }
}

uint16_t NoctaneFixture::convert(uint8_t address, int32_t channel) const {
    // A fixed word overrides whatever would be computed below, but i2c() uses up queued words
    // before it calls this method.
    if (auto f = fixedWords_.find({address, channel}); f != fixedWords_.end()) return f->second;
    if (address == 0x4A && onTranslator()) {
        // Channel 1 follows DAC 0x0D and the others 0x0C, filed under the translator's own branch
        // key so that the fixture's DACs at the same addresses stay separate.
        auto d = dacs_.find({kTranslatorBranch, channel == 1 ? uint8_t(0x0D) : uint8_t(0x0C)});
        const double counts = d == dacs_.end() ? 0 : d->second;
        switch (channel) {
            case 0: return countsFor(counts * 5.0 / 4095, 0.001221);
            case 1: return countsFor(counts * 0.625 / 4095, 0.000153);
            case 2: return countsFor(counts * 12.542 / 4095, 0.003062);
            default: return 0;
        }
    }
    // The extender boards' converters, reached through 0x74/3 and 0x76/2 or 3.
    if (mux_.at(0x74) != 5) {
        if (address == 0x49 && mux_.at(0x76) == 6)
            return suppliesOn() ? countsFor(kExtenderA[channel], kExtenderAScale[channel]) : 0;
        if (address == 0x4A && mux_.at(0x76) == 7) {
            // No supply check is needed here, since hotSideVolts() makes its own and also returns
            // 0 for the other units.
            if (channel == 3) return countsFor(hotSideVolts(), 0.00061035);
            return suppliesOn() ? countsFor(kExtenderB[channel], kExtenderBScale[channel]) : 0;
        }
        return 0;
    }
    // The fan outputs of the 20 kHz board.
    if (address == 0x48 && (channel == 6 || channel == 7)) return fanCounts(channel);
    if (address == 0x49) return countsFor(supplyVolts(channel), kSupplyScale[channel]);
    if (address == 0x48) return countsFor(supplyAmps(channel), kCurrentScale);
    // The signal rows follow their DACs (12-bit counts, the rows' own scales).
    // A DAC with a gain fault gives that share of its output.
    auto dacOf = [this](uint8_t branch, uint8_t dac) -> double {
        auto d = dacs_.find({branch, dac});
        const double counts = d == dacs_.end() ? 0 : d->second;
        // Without an entry the counts pass unchanged; a gain of 0.5 halves the voltage that each
        // row of that DAC reads.
        auto g = dacGains_.find({branch, dac});
        return g == dacGains_.end() ? counts : counts * g->second;
    };
    // Channels 0 and 2 watch the same DAC at two ranges: count 2048 reads 2048 on channel 0 (2.5
    // V) and 2042 on channel 2 (6.25 V).
    switch (channel) {
        case 0: return countsFor(dacOf(0, 0x0C) * 5.0 / 4095, 0.001221);
        case 1: return countsFor(dacOf(0, 0x0D) * 2.499 / 4095, 0.00061035);
        case 2: return countsFor(dacOf(0, 0x0C) * 12.5 / 4095, 0.003062);
        case 3: return countsFor(dacOf(0, 0x0E) * 5.0 / 4095, 0.001221);
        case 4: return countsFor(dacOf(0, 0x0F) * 5.0 / 4095, 0.001221);
        case 5: return countsFor(dacOf(0, 0x0E) * 10.0 / 4095, 0.002981);
        case 6: return countsFor(dacOf(1, 0x0F) * 2.499 / 4095, 0.00061035);
        // AUX_TEST_SIG: the AUX DAC's counts halved around mid-scale, so
        // (counts x 0.00061035 - 1.25) x 2 reads the DAC's counts x 0.00061035
        // - 1.25: 0 V at 2048.
        default: return static_cast<uint16_t>(1024 + dacOf(1, 0x0F) / 2);
    }
}

HRESULT NoctaneFixture::i2c(Fx2Request& r) {
    std::lock_guard hold(lock_);
    const uint8_t address = static_cast<uint8_t>(r.value & 0x7F);
    I2cEntry entry{r.direction == 1, address, {}};
    if (r.direction == 0) entry.bytes.assign(r.data.begin(), r.data.end());
    // Refused transfers are logged as well. A device in readsRefused_ still takes writes, so a
    // test can make just the read-back fail. A refused read is logged without bytes.
    if (!onBranch(address) || (r.direction == 1 && readsRefused_.count(address))) {
        log_.push_back(std::move(entry));
        return E_FAIL;  // no acknowledge
    }
    // This unit's own devices reuse 0x20 and 0x48, so they are served here and kept away from the
    // fixture's state. Muxes are excluded and handled below; otherwise the host could not switch
    // 0x74 on again.
    if (unit_ == Unit::powerSupply && mux_.at(0x74) == 0 && !mux_.count(address)) {
        if (r.direction == 0) {
            if (address == 0x20 && r.data.size() >= 2) supplyExpander_ = {r.data[0], r.data[1]};
            // 0xC8 lies outside the 7-bit address range, so this command cannot overwrite that of
            // the fixture's converter at 0x48.
            if (address == 0x48 && !r.data.empty()) adcCommand_[0xC8] = r.data[0];
            if (address == 0x29 && !r.data.empty()) {
                lm80Pointer_ = r.data[0];
                // A one-byte write just moves the register pointer for the next read; the second
                // byte, if there is one, is the new value.
                if (r.data.size() >= 2) lm80_[r.data[0]] = r.data[1];
            }
            r.answered = static_cast<uint32_t>(r.data.size());
        } else {
            // Starts as zeros, so a buffer too short for a device's answer returns zeros and
            // nothing stale.
            std::vector<uint8_t> reply(r.data.size(), 0);
            if (address == 0x20 && reply.size() >= 2) {
                // The board's inputs pull bits 5 and 6 of the second byte low.
                reply[0] = supplyExpander_[0];
                // The stored byte keeps what was written; just the reading changes, for example
                // 0xFF to 0x9F.
                reply[1] = static_cast<uint8_t>(supplyExpander_[1] & ~0x60);
            } else if (address == 0x48 && reply.size() >= 2) {
                const uint16_t word = translate(channelOf(adcCommand_[0xC8]));
                reply[0] = uint8_t(word >> 8), reply[1] = uint8_t(word);
            } else if (address == 0x29 && !reply.empty()) {
                reply[0] = lm80_[lm80Pointer_];
            }
            std::copy(reply.begin(), reply.end(), r.data.begin());
            r.answered = static_cast<uint32_t>(r.data.size());
            entry.bytes = reply;
        }
        log_.push_back(std::move(entry));
        return S_OK;
    }
    if (r.direction == 0) {
        if (mux_.count(address)) {
            // If several control bytes come in one write, the last one stays in force.
            if (!r.data.empty()) mux_[address] = r.data.back();
        } else if (address == 0x48 || address == 0x49 || address == 0x4A) {
            if (!r.data.empty()) adcCommand_[address] = r.data[0];
        } else if (address >= 0x0C && address <= 0x0F) {
            if (r.data.size() >= 2) {
                // The branch is fixed at write time from the routing of that moment. The
                // translator is tested first because it also has 0x74 at 7 and would otherwise be
                // filed as branch 3. Bytes 0x08, 0x00 mean 128 on branch 3 and 2048 on the others.
                const uint8_t branch = onTranslator() ? kTranslatorBranch
                                       : mux_[0x74] == 5     ? 1
                                       : mux_[0x74] == 7     ? 3
                                                             : 0;
                // The fan DAC is an 8-bit part: its value spans both bytes.
                dacs_[{branch, address}] =
                    branch == 3 ? static_cast<uint16_t>((r.data[0] & 0x0F) << 4 | r.data[1] >> 4)
                                : static_cast<uint16_t>((r.data[0] & 0x0F) << 8 | r.data[1]);
            }
        } else if (r.data.size() >= 2) {
            auto& e = expanders_[address];
            e = {r.data[0], r.data[1]};
            if (address == 0x21) e[1] = static_cast<uint8_t>(e[1] | 0xC0);  // latched inputs
        }
        r.answered = static_cast<uint32_t>(r.data.size());
    } else {
        std::vector<uint8_t> reply(r.data.size(), 0);
        if (address == 0x48 || address == 0x49 || address == 0x4A) {
            const int32_t channel = channelOf(adcCommand_[address]);
            uint16_t word = 0;
            // Each read uses up one queued word; once the queue is empty the computed value
            // returns. This lets a test script a run of samples, such as one outlier among good
            // ones.
            if (auto q = queuedWords_.find({address, channel});
                q != queuedWords_.end() && !q->second.empty()) {
                word = q->second.front();
                q->second.pop_front();
            } else {
                word = convert(address, channel);
            }
            if (reply.size() >= 2) reply[0] = uint8_t(word >> 8), reply[1] = uint8_t(word);
        } else if (auto e = expanders_.find(address); e != expanders_.end()) {
            if (reply.size() >= 2) {
                reply[0] = e->second[0];
                reply[1] = e->second[1];
                // The latch's top bits are inputs, so they show the unit and never what the host
                // wrote.
                if (address == 0x21) reply[1] = static_cast<uint8_t>((reply[1] & 0x3F) | unitId_);
            }
        } else if (mux_.count(address) && !reply.empty()) {
            reply[0] = mux_[address];
        }
        std::copy(reply.begin(), reply.end(), r.data.begin());
        r.answered = static_cast<uint32_t>(r.data.size());
        entry.bytes = reply;
    }
    log_.push_back(std::move(entry));
    return S_OK;
}

// Runs a transfer through the same routing, faults and log as one from the host. Pass exactly 0 or
// 1: i2c() applies the read refusal and marks a log entry as a read just for 1. A read fills bytes
// in place.
bool NoctaneFixture::transfer(uint8_t direction, uint8_t address, std::span<uint8_t> bytes) {
    Fx2Request r;
    r.direction = direction;
    r.request = 0xB2;
    r.index = direction ? 200 : 201;
    r.value = address;
    r.data = bytes;
    return SUCCEEDED(i2c(r));
}

HRESULT NoctaneFixture::readoutRequest(Fx2Request& r) {
    std::lock_guard hold(lock_);
    if (rejectReadouts_) return E_FAIL;
    const uint16_t code = r.value;
    if (r.direction == 0) {
        // Both readout requests share this handler, but a value can be set through index 4 alone.
        if (r.index != 4) return E_FAIL;
        readouts_[code] = floatOf(r.data);
        // The log keeps repeated settings in order, while the map holds just the latest value of a
        // code.
        readoutsSet_.emplace_back(code, readouts_[code]);
        return S_OK;
    }
    float value = 0;
    // Readout 177 switches the reference for codes 162 and 171 below, on at exactly 1.
    const bool reference = readouts_[177] == 1.0f;
    // The pre-amp board's readouts at rest (limits of its built-in test);
    // the input offset follows its setting 204.
    if (unit_ == Unit::preAmp && suppliesOn()) {
        const PreAmpChain chain = preAmpChain();
        // Rebuilt for each request because the values follow the present settings. Code 168 stays
        // at 0 until setting 151 passes 0.5167; 1.5 gives 0.944.
        const std::map<uint16_t, float> atRest = {
            {161, 0.0f},
            {166, float(chain.diff)},
            {164, float(chain.pga)},
            {163, float(chain.twoX)},
            {165, float(chain.intIn)},
            {168, float(std::max(0.0, 0.96 * (setting(151, 0) - 0.5167)))}};
        // The bias generators follow their octal DACs: the positive ones
        // from 0 V, the negative ones down to -9.9 V, Spare 1 0.25 V above
        // its setting.
        static const std::map<uint16_t, uint16_t> generators = {
            {172, 153}, {169, 154}, {170, 155}, {175, 157}, {173, 158}, {174, 159}, {176, 160}};
        if (code == 167) value = readouts_.count(204) ? readouts_[204] : 0.0f;
        if (auto a = atRest.find(code); a != atRest.end()) value = a->second;
        if (auto g = generators.find(code); g != generators.end()) {
            const float setting = readouts_.count(g->second) ? readouts_[g->second] : 0.0f;
            // DAC codes from 157 up are the negative generators. A setting of -12 on one of them
            // reads -9.9, and -1 on a positive one reads 0.
            value = g->second >= 157 ? std::max(setting, -9.9f) : std::max(setting, 0.0f);
            if (code == 175) value = setting + 0.25f;
            // Applied after the other rules, so a stuck generator reads 0 whatever its setting; a
            // shift from the test is still added below.
            if (stuckBias_.count(g->second)) value = 0.0f;
        }
        if (code == 167 || atRest.count(code) || generators.count(code)) {
            if (auto shift = preAmpShifts_.find(code); shift != preAmpShifts_.end())
                value += shift->second;
            // The value fills the first four bytes and the rest stay zero. These replies return at
            // full length, since the short-reply switch acts on the path further down.
            std::vector<uint8_t> reply(8, 0);
            std::memcpy(reply.data(), &value, 4);
            r.reply(reply);
            return S_OK;
        }
    }
    switch (code) {
        case 162: value = reference && suppliesOn() ? 2.4987f : 0.0f; break;
        case 171: value = !suppliesOn() ? 0.0f : reference ? 8.8f : 23.5f; break;
        case 104: value = 0.0f; break;
        // The 20 kHz board's built-in test points.
        // The integrator inverts the fixture's 20 kHz test signal (0.025 V
        // below it) and its output follows; the ADC input is half the
        // output below the range coarse DAC, trimmed by the fine DAC.
        case 100: value = suppliesOn() ? float(-testSignal() - 0.025) : 0.0f; break;
        case 101: value = suppliesOn() ? float(integratorOut()) : 0.0f; break;
        case 102: value = suppliesOn() ? float(readouts_[108] * coarseGain_) : 0.0f; break;
        case 103: value = suppliesOn() ? float(adcInput()) : 0.0f; break;
        case 105: value = suppliesOn() ? float(auxAmplified()) : 0.0f; break;
        case 107: value = suppliesOn() ? float(auxConditioned()) : 0.0f; break;
        case 106: value = suppliesOn() ? 2.5f : 0.0f; break;
        default:
            // Other codes echo what was set, plus the read-back shift, so a test can make a
            // setting appear not to have been taken up.
            value = readouts_.count(code) ? readouts_[code] : 0.0f;
            if (auto shift = readBackShifts_.find(code); shift != readBackShifts_.end())
                value += shift->second;
            break;
    }
    // Added after the supply checks, so a shifted test point shows its shift even with the
    // supplies off.
    if (code >= 100 && code <= 107)
        if (auto shift = twentyKHzShifts_.find(code); shift != twentyKHzShifts_.end())
            value += shift->second;
    std::vector<uint8_t> reply(8, 0);
    std::memcpy(reply.data(), &value, 4);
    // One byte cannot hold the float, so the host gets a successful request that lacks its value.
    if (shortReadouts_) reply.resize(1);  // a reply without its value
    r.reply(reply);
    return S_OK;
}

std::vector<NoctaneFixture::I2cEntry> NoctaneFixture::i2cLog() const {
    std::lock_guard hold(lock_);
    return log_;
}

std::vector<NoctaneFixture::I2cEntry> NoctaneFixture::i2cLog(uint8_t address) const {
    std::lock_guard hold(lock_);
    std::vector<I2cEntry> out;
    for (const auto& e : log_)
        if (e.address == address) out.push_back(e);
    return out;
}

void NoctaneFixture::clearLog() {
    std::lock_guard hold(lock_);
    // Clears just the two records. Mux, DAC, expander and readout settings stay, so a test can
    // watch one step on its own.
    log_.clear();
    readoutsSet_.clear();
}

std::vector<std::pair<uint16_t, float>> NoctaneFixture::readoutsSet() const {
    std::lock_guard hold(lock_);
    return readoutsSet_;
}

std::array<uint8_t, 2> NoctaneFixture::expander(uint8_t address) const {
    std::lock_guard hold(lock_);
    auto e = expanders_.find(address);
    // An expander without an entry reads as two zero bytes, the same as one that was written with
    // zeros.
    return e == expanders_.end() ? std::array<uint8_t, 2>{0, 0} : e->second;
}

uint8_t NoctaneFixture::muxControl(uint8_t address) const {
    std::lock_guard hold(lock_);
    // Throws for an address that is not a mux, unlike the other getters here, which fall back to
    // zero.
    return mux_.at(address);
}

bool NoctaneFixture::suppliesOn() const {
    auto e = expanders_.find(0x22);
    // The enable is active low: clearing bit 0 of the second byte at 0x22 turns the supplies on.
    // It takes no lock because it is called from code that already holds it.
    return e != expanders_.end() && (e->second[1] & 1) == 0;
}

uint16_t NoctaneFixture::dac(uint8_t branch74, uint8_t address) const {
    std::lock_guard hold(lock_);
    auto d = dacs_.find({branch74, address});
    return d == dacs_.end() ? 0 : d->second;
}

float NoctaneFixture::readout(uint16_t code) const {
    std::lock_guard hold(lock_);
    auto r = readouts_.find(code);
    return r == readouts_.end() ? 0.0f : r->second;
}

void NoctaneFixture::setSupplyCurrent(int32_t channel, double amperes) {
    std::lock_guard hold(lock_);
    // Shared by two readers: supplyAmps() for the units on the fixture, and channel 5 of the
    // power-supply board's translator.
    currents_[channel] = amperes;
}

void NoctaneFixture::setSilent(uint8_t address, bool silent) {
    std::lock_guard hold(lock_);
    SetFaultSwitch(silent_, address, silent);
}

void NoctaneFixture::setReadsRefused(uint8_t address, bool refused) {
    std::lock_guard hold(lock_);
    if (refused)
        readsRefused_.insert(address);
    else
        readsRefused_.erase(address);
}

void NoctaneFixture::setAdcWord(uint8_t address, int32_t channel, uint16_t word) {
    std::lock_guard hold(lock_);
    // Stays in force for later reads of that channel, in contrast to queued words, which are used
    // once.
    fixedWords_[{address, channel}] = word;
}

void NoctaneFixture::queueAdcWords(uint8_t address, int32_t channel, std::vector<uint16_t> words) {
    std::lock_guard hold(lock_);
    auto& queue = queuedWords_[{address, channel}];
    // Adds to words still waiting, so several calls form one sequence.
    queue.insert(queue.end(), words.begin(), words.end());
}

void NoctaneFixture::setBiasStuck(uint16_t dacCode) {
    std::lock_guard hold(lock_);
    // Takes the code of the generator's DAC, not of its readout: 153 makes readout 172 read 0.
    stuckBias_.insert(dacCode);
}

void NoctaneFixture::setPreAmpReadoutShift(uint16_t code, float volts) {
    std::lock_guard hold(lock_);
    // A second call for the same code replaces the shift; it does not add to it.
    preAmpShifts_[code] = volts;
}

void NoctaneFixture::setTwentyKHzReadoutShift(uint16_t code, float volts) {
    std::lock_guard hold(lock_);
    twentyKHzShifts_[code] = volts;
}

void NoctaneFixture::setReadBackShift(uint16_t code, float volts) {
    std::lock_guard hold(lock_);
    readBackShifts_[code] = volts;
}

void NoctaneFixture::setSilentFaultByte(bool silent) {
    std::lock_guard hold(lock_);
    silentFaultByte_ = silent;
}

void NoctaneFixture::setOpenRtd(bool open) {
    std::lock_guard hold(lock_);
    openRtd_ = open;
}

void NoctaneFixture::setShortReadouts(bool shortReplies) {
    std::lock_guard hold(lock_);
    shortReadouts_ = shortReplies;
}

void NoctaneFixture::rejectReadouts(bool reject) {
    std::lock_guard hold(lock_);
    rejectReadouts_ = reject;
}

// --- the scripted operator ---------------------------------------------------------

void ScriptedOperator::queueVerdicts(std::initializer_list<int32_t> verdicts) {
    std::lock_guard hold(lock_);
    // Modal and modeless prompts draw from this one queue, so the verdicts must be queued in the
    // order in which the prompts appear.
    verdicts_.insert(verdicts_.end(), verdicts);
}

void ScriptedOperator::queueFiles(std::initializer_list<std::u16string> files) {
    std::lock_guard hold(lock_);
    files_.insert(files_.end(), files);
}

void ScriptedOperator::queueAnswers(std::initializer_list<int32_t> answers) {
    std::lock_guard hold(lock_);
    // Message boxes and component dialogs share this queue.
    answers_.insert(answers_.end(), answers);
}

void ScriptedOperator::setShowHook(std::function<void(const std::string&)> hook) {
    std::lock_guard hold(lock_);
    showHook_ = std::move(hook);
}

void ScriptedOperator::setBoxHook(std::function<std::optional<int32_t>(const std::string&)> hook) {
    std::lock_guard hold(lock_);
    boxHook_ = std::move(hook);
}

int32_t ScriptedOperator::Ask(const QVPromptRequest& request) {
    const std::string text = kestrola::os::utf16ToUtf8(request.text);
    std::function<std::optional<int32_t>(const std::string&)> hook;
    {
        std::lock_guard hold(lock_);
        hook = boxHook_;
    }
    // Called without the lock so that the hook may queue answers or read the questions. An answer
    // from the hook leaves the queue untouched for the next box.
    const std::optional<int32_t> hooked = hook ? hook(text) : std::nullopt;
    std::lock_guard hold(lock_);
    questions_.push_back("box: " + text);
    if (hooked) return *hooked;
    if (answers_.empty()) return 2;  // Cancel
    const int32_t answer = answers_.front();
    answers_.pop_front();
    return answer;
}

int32_t ScriptedOperator::AskOperator(const QVOperatorInputRequest& request) {
    std::lock_guard hold(lock_);
    questions_.push_back("modal: " + kestrola::os::utf16ToUtf8(request.instruction));
    // An unscripted prompt counts as failed, so a test that forgot a verdict does not pass by
    // accident.
    if (verdicts_.empty()) return kQVVerdictFailed;
    const int32_t verdict = verdicts_.front();
    verdicts_.pop_front();
    return verdict;
}

void ScriptedOperator::ShowOperatorInput(uint64_t id, const QVOperatorInputRequest& request,
                                         std::function<void(int32_t)> answer) {
    int32_t verdict = kQVVerdictNone;
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard hold(lock_);
        // Shown again (brought to the top): not a new question.
        if (!shown_.insert(id).second && verdicts_.empty()) return;
        hook = showHook_;
        questions_.push_back("modeless: " + kestrola::os::utf16ToUtf8(request.instruction));
        redoCaptions_.push_back(kestrola::os::utf16ToUtf8(request.redoCaption));
        closeAnswers_.push_back(request.closeAnswers);
        if (!verdicts_.empty()) {
            verdict = verdicts_.front();
            verdicts_.pop_front();
        } else if (answerEmptyFailed_) {
            verdict = kQVVerdictFailed;
        }
        // An answered prompt gives up its id, so showing the same id later counts as a new
        // question.
        if (verdict != kQVVerdictNone) shown_.erase(id);
    }
    // The hook and the answer run without the lock because both may call back into this object.
    // The verdict was already chosen above, so one queued by the hook serves a later prompt.
    if (hook) hook(kestrola::os::utf16ToUtf8(request.instruction));
    if (verdict != kQVVerdictNone) answer(verdict);
}

bool ScriptedOperator::AskOpenFile(const QVOpenFileRequest& request, std::u16string* chosen) {
    std::lock_guard hold(lock_);
    questions_.push_back("file: " + kestrola::os::utf16ToUtf8(request.fileName));
    // An empty name in the queue scripts a cancelled dialog: it is used up and chosen stays
    // untouched. An empty queue cancels as well.
    if (files_.empty() || files_.front().empty()) {
        if (!files_.empty()) files_.pop_front();
        return false;
    }
    *chosen = files_.front();
    files_.pop_front();
    return true;
}

void ScriptedOperator::setDialogWaits(std::function<void(int)> beforeEach) {
    std::lock_guard hold(lock_);
    dialogWait_ = std::move(beforeEach);
}

int ScriptedOperator::dialogPolls() const {
    std::lock_guard hold(lock_);
    return dialogPolls_;
}

int32_t ScriptedOperator::RunComponentDialog(const QVComponentDialogRequest& request) {
    std::unique_lock hold(lock_);
    questions_.push_back("dialog: " + kestrola::os::utf16ToUtf8(request.name));
    // A queued answer wins over waiting; the wait needs both the test's callback and a watch
    // function in the request.
    if (answers_.empty() && dialogWait_ && request.watch) {
        auto before = dialogWait_;
        // Released because the sleep, the callback and the watch function may take long or come
        // back here. The callback was copied first, so replacing it meanwhile does no harm.
        hold.unlock();
        // Bounded at 1000 polls of 500 ms, 500 s on the current clock, so a watch that never ends
        // cannot hang the test.
        for (int poll = 1; poll <= 1000; ++poll) {
            kestrola::os::currentClock().sleepFor(std::chrono::milliseconds(500));
            before(poll);
            {
                std::lock_guard count(lock_);
                // Stored before the watch is asked, so the poll that ends the dialog is counted
                // too.
                dialogPolls_ = poll;
            }
            if (!request.watch()) break;
        }
        // The result is the same whether the watch ended the dialog or the polls ran out;
        // dialogPolls() helps to tell them apart.
        return kQVDialogSkipped;
    }
    if (answers_.empty()) return kQVDialogSkipped;
    const int32_t answer = answers_.front();
    answers_.pop_front();
    return answer;
}

std::vector<std::string> ScriptedOperator::questions() const {
    std::lock_guard hold(lock_);
    return questions_;
}

size_t ScriptedOperator::questionCount() const {
    std::lock_guard hold(lock_);
    return questions_.size();
}

std::vector<std::string> ScriptedOperator::redoCaptions() const {
    std::lock_guard hold(lock_);
    return redoCaptions_;
}

std::vector<bool> ScriptedOperator::closeAnswers() const {
    std::lock_guard hold(lock_);
    return closeAnswers_;
}

}  // namespace kestrola::hw::testing
