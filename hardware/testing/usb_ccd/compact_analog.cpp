// The compact CCD board's analog read-out chain (compact_board.h): its
// B.I.T. channels computed from the board's DACs and the fixture's signals,
// and the frames' mean and noise.

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>

#include "hardware/testing/usb_ccd/compact_board.h"
#include "hardware/testing/usb_ccd/fault_switch.h"

namespace kestrola::hw::testing {

namespace {

// A fixed noise pattern: 4096 values of mean 0 and deviation 1.
const std::array<double, 4096>& noisePattern() {
    // Built once on first use; the fixed seed makes the noise the same in every run.
    static const std::array<double, 4096> pattern = [] {
        std::array<double, 4096> v{};
        uint64_t state = 0x2545F4914F6CDD1DULL;
        auto uniform = [&] {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            // Adding 0.5 keeps the result above 0, where the logarithm below would be infinite.
            return (double((state >> 11) & ((1ULL << 53) - 1)) + 0.5) / double(1ULL << 53);
        };
        // Box-Muller: two uniform values give a radius and an angle, and from them two normal
        // values. The even array size keeps i + 1 in range.
        for (size_t i = 0; i < v.size(); i += 2) {
            const double r = std::sqrt(-2 * std::log(uniform())), a = 6.283185307179586 * uniform();
            v[i] = r * std::cos(a);
            v[i + 1] = r * std::sin(a);
        }
        // The drawn values are shifted and scaled to the wanted mean and deviation, so a frame's
        // measured noise follows frameNoise and not the luck of the draw.
        double sum = 0, squares = 0;
        for (double x : v) sum += x;
        const double mean = sum / double(v.size());
        for (double& x : v) squares += (x - mean) * (x - mean);
        const double deviation = std::sqrt(squares / double(v.size() - 1));
        for (double& x : v) x = (x - mean) / deviation;
        return v;
    }();
    return pattern;
}

// diffAmp multiplies the input difference and upperClamp limits that product; scaleB and scaleG
// are the further factors for ADC 2 and ADC 4.
struct Gains {
    double diffAmp, scaleB, scaleG, upperClamp;
};

Gains gainsOf(int32_t version) {
    switch (version) {
        case 106: return {2.47, 0.4, 2.0, 11.0};
        case 315:
        case 316: return {3.825, 1.75, 3.5, 7.05};
        default: return {7.65, 1.75, 3.5, 7.05};
    }
}

bool modelled(uint16_t code) { return (code >= 117 && code <= 148) || code == 165; }

}  // namespace

void CompactBoard::installAnalog() {
    // Set DACs are kept here too: the frame's points are made while the
    // persona holds its own lock.
    board_->on(0xB4, 3, [this](Fx2Request& r) { return channelRequest(r); });
    board_->on(0xB0, 73, [this](Fx2Request& r) -> HRESULT {
        std::lock_guard hold(lock_);
        // A read selects the ADC as well as a write, since the value field carries it.
        adc_ = r.value;
        if (r.direction == 1) r.reply(std::vector<uint8_t>(2, 0));
        return S_OK;
    });
    // The input trigger: enabled (index 0x58), all disabled (0x5B).
    for (uint16_t index : {0x58, 0x5B})
        board_->on(0xB0, index, [this, index](Fx2Request& r) -> HRESULT {
            // Read before lock_ is taken: a frame's points are made under the persona's lock and
            // then take lock_, so the opposite order could deadlock.
            const int frames = persona_->framesSent();
            std::lock_guard hold(lock_);
            triggerEnabled_ = index == 0x58;
            // Disabling leaves awaitingTrigger_ and the frame count alone; externalTrigger needs
            // them for a pulse that comes late.
            if (triggerEnabled_) awaitingTrigger_ = true, framesAtEnable_ = frames;
            if (r.direction == 1) r.reply(std::vector<uint8_t>(2, 0));
            return S_OK;
        });
    // Test table 1, block 0: its first word is the clock level (mV).
    board_->on(0xB5, [this](Fx2Request& r) -> HRESULT {
        if (r.value == 16 && r.data.size() >= 4) {
            int32_t millivolts = 0;
            std::memcpy(&millivolts, r.data.data(), 4);
            std::lock_guard hold(lock_);
            clockLevel_ = millivolts / 1000.0;
        }
        return S_OK;
    });
}

// The caller must hold lock_; a DAC never set counts as 0 V.
double CompactBoard::dac(uint16_t code) const {
    const auto it = dacs_.find(code);
    return it == dacs_.end() ? 0.0 : it->second;
}

// Also needs lock_ held. Type 106 ignores the ADC: 2.47 * 0.4 = 0.988. Type 314 on ADC 4 gives
// 7.65 * 3.5 = 26.775.
double CompactBoard::gain(int32_t adc) const {
    const Gains g = gainsOf(version_);
    if (version_ == 106) return g.diffAmp * g.scaleB;
    switch (adc) {
        case 2: return g.diffAmp * g.scaleB;
        case 4: return g.diffAmp * g.scaleG;
        default: return g.diffAmp;
    }
}

double CompactBoard::reading(uint16_t code) const {
    std::lock_guard hold(lock_);
    if (const auto o = overrides_.find(code); o != overrides_.end()) return o->second;
    const Gains g = gainsOf(version_);
    const bool reference = dac(173) != 0.0;
    auto bias = [&](uint16_t d) {
        const auto e = biasGain_.find(d);
        double out = dac(d) * (1 + (e == biasGain_.end() ? 0.0 : e->second));
        // The kink applies only near its set point. A step of the octal DAC is 18 / 255, about
        // 0.07 V, so the step nearest to a kink within its range is at most 0.036 V away and falls
        // inside the window.
        if (const auto k = biasKink_.find(d); k != biasKink_.end() && std::fabs(dac(d) - k->second.first) < 0.05)
            out += k->second.second;
        return out;
    };
    const double input = noiseJumper_ ? battery_ : testSignal_;
    // Type 315 with 1.0 V at the input and 0.5 V on DAC 165 gives 3.825 * 0.5 = 1.9125 here, 6.69
    // on channel 142 and 3.35 on 143. A difference of 3 V would be held at 7.05.
    const double diff = std::clamp(g.diffAmp * (input - dac(165)), -3.25, g.upperClamp);
    switch (code) {
        case 117: case 118: case 119: case 120: case 121: case 122: case 123: return clockLevel_;
        case 124: return reference ? 4.35 : 25.0;
        case 129: return 0.98 * dac(111);
        case 130: return 3.309;
        case 131: return 1.485;
        case 132: return 0.5;
        case 133: return bias(102);
        case 134: return bias(100);
        case 135: return bias(101);
        case 136: return bias(105);
        case 137: return bias(106);
        case 138: return bias(107);
        case 139: return bias(110);
        case 140: return bias(104);
        case 141: return bias(103);
        case 142: return std::clamp(g.scaleG * diff, -12.0, 12.0);
        case 143: return std::clamp(g.scaleB * diff, -12.0, 12.0);
        case 144: return diff;
        case 145: return noiseJumper_ ? battery_ : dac(165) - 0.004;
        case 146: return reference ? 2.5 : 23.5;
        case 147: return 21.1625;
        case 148: return 4.0905;
        case 165: return dac(165);
        default: return 0.0;  // the grounds
    }
}

void CompactBoard::setChannelSilent(uint16_t code, bool silent) {
    std::lock_guard hold(lock_);
    SetFaultSwitch(silentChannels_, code, silent);
}

HRESULT CompactBoard::channelRequest(Fx2Request& r) {
    {
        std::lock_guard hold(lock_);
        if (silentChannels_.count(r.value)) return E_FAIL;
    }
    std::vector<uint8_t> reply(8, 0);
    float value = 0, last = 0;
    if (modelled(r.value)) {
        value = static_cast<float>(reading(r.value));
        std::lock_guard hold(lock_);
        last = static_cast<float>(dac(r.value));
        // Only modelled channels are counted, so awaitReads on another code waits out its full
        // time.
        ++reads_[r.value];
        readsChanged_.notify_all();
    } else {
        {
            std::lock_guard hold(lock_);
            if (const auto o = overrides_.find(r.value); o != overrides_.end()) value = o->second;
        }
        // An override of 0 falls through here and still answers 0, because setChannelReading
        // stores it as the parameter too, unless a later write replaced that.
        if (value == 0) value = persona_->parameter(r.value);
        last = value;
    }
    std::memcpy(reply.data(), &value, 4);
    std::memcpy(reply.data() + 4, &last, 4);
    r.reply(reply);
    return S_OK;
}

double CompactBoard::frameMean() const {
    std::lock_guard hold(lock_);
    const uint16_t offsetDac = adc_ == 2 ? 163 : adc_ == 4 ? 161 : 159;
    // 16383.75 is 65535 / 4, so 4 V after the gain spans the 16-bit range. Type 315 with DAC 159
    // at 50, 0.1 V of video and gain 3.825 gives 1000 - 200 + 6266.8 = 7066.8.
    return 20 * dac(offsetDac) - 200 + 16383.75 * video_ * gain(adc_);
}

double CompactBoard::frameNoise() const {
    std::lock_guard hold(lock_);
    if (version_ == 314 && adc_ == 2) return 4.5;
    if (version_ == 314 && adc_ == 4) return 5.5;
    return 3.75;
}

void CompactBoard::awaitReads(uint16_t code, int count) {
    std::unique_lock hold(lock_);
    // Counts from now on, so earlier reads do not satisfy the wait. After ten seconds it returns
    // without telling that the reads never came.
    const int target = reads_[code] + count;
    readsChanged_.wait_for(hold, std::chrono::seconds(10), [&] { return reads_[code] >= target; });
}

int32_t CompactBoard::selectedAdc() const {
    std::lock_guard hold(lock_);
    return adc_;
}

uint16_t CompactBoard::analogPoint(uint32_t point) {
    double mean = 0, noise = 0;
    // The first point fixes the level for the whole frame, so a DAC change halfway does not show;
    // point 0 must therefore be made first. frameMean and frameNoise lock by themselves, so they
    // are called before the lock here.
    if (point == 0) {
        mean = frameMean();
        noise = frameNoise();
        std::lock_guard hold(lock_);
        frameMean_ = mean, frameNoise_ = noise;
    } else {
        std::lock_guard hold(lock_);
        mean = frameMean_, noise = frameNoise_;
    }
    const double v = mean + noise * noisePattern()[point % noisePattern().size()];
    // Clamping keeps the conversion defined: with the offset DAC unset and no video, the mean is
    // -200 and the point becomes 0.
    return static_cast<uint16_t>(std::clamp(std::round(v), 0.0, 65535.0));
}

void CompactBoard::setVersion(int32_t boardType) {
    std::lock_guard hold(lock_);
    version_ = boardType;
}

void CompactBoard::setTestSignal(double volts) {
    std::lock_guard hold(lock_);
    testSignal_ = volts;
}

void CompactBoard::setVideoLevel(double volts) {
    std::lock_guard hold(lock_);
    video_ = volts;
}

void CompactBoard::setBatteryVolts(double volts) {
    std::lock_guard hold(lock_);
    battery_ = volts;
}

void CompactBoard::setNoiseJumper(bool fitted) {
    std::lock_guard hold(lock_);
    noiseJumper_ = fitted;
}

// A fraction, not a factor: 0.02 makes 10 V read 10.2 V.
void CompactBoard::setBiasGainError(uint16_t dacCode, double gainError) {
    std::lock_guard hold(lock_);
    biasGain_[dacCode] = gainError;
}

void CompactBoard::setBiasKink(uint16_t dacCode, double at, double volts) {
    std::lock_guard hold(lock_);
    biasKink_[dacCode] = {at, volts};
}

void CompactBoard::setFixtureLines(uint8_t first, uint8_t second) {
    std::lock_guard hold(lock_);
    lines_[0] = first;
    lines_[1] = second;
}

void CompactBoard::setInvertedLines(uint8_t portMask, uint8_t registerMask) {
    std::lock_guard hold(lock_);
    invertedPort_ = portMask;
    invertedRegister_ = registerMask;
}

void CompactBoard::externalTrigger() {
    // The emulated board sends a frame at its start: a pulse after a start
    // made while the trigger was enabled is the one that start waited for,
    // even when the acquisition's end disabled the triggers first.
    const int frames = persona_->framesSent();
    std::lock_guard hold(lock_);
    // Counts while enabled, or once after a disable if a frame started since the enable; clearing
    // awaitingTrigger_ stops a second late pulse from counting.
    if (triggerEnabled_ || (awaitingTrigger_ && frames > framesAtEnable_)) ++triggers_;
    awaitingTrigger_ = false;
}

int CompactBoard::triggersSeen() const {
    std::lock_guard hold(lock_);
    return triggers_;
}

bool CompactBoard::triggerEnabled() const {
    std::lock_guard hold(lock_);
    return triggerEnabled_;
}

double CompactBoard::laserVolts() const {
    std::lock_guard hold(lock_);
    // Channel 129 has the same 0.98 factor without the offset, so an offset makes the line and its
    // reading disagree.
    return 0.98 * dac(111) + laserLineOffset_;
}

void CompactBoard::setLaserLineOffset(double volts) {
    std::lock_guard hold(lock_);
    laserLineOffset_ = volts;
}

}  // namespace kestrola::hw::testing
