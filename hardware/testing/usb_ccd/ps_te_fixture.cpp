#include "hardware/testing/usb_ccd/ps_te_fixture.h"

#include "hardware/testing/usb_ccd/fault_switch.h"
#include "platform/os/clock.h"

#include <algorithm>
#include <cmath>

namespace kestrola::hw::testing {

namespace {

uint8_t countOf(double volts, double scale) {
    const double count = std::round(volts / scale);
    return static_cast<uint8_t>(std::clamp(count, 0.0, 255.0));
}

// The fixture's own supplies as its LM80 0x2B sees them.
constexpr double kSelfScale[7] = {0.0301579, 0.0502766, 0.0200784, 0.0706761,
                                  0.0100392, 0.1104314, 0.02499};
constexpr double kSelfVolts[7] = {5.0, 9.19, 3.3, 15.0, 1.26, 24.0, 5.0};

}  // namespace

PsTeFixture::PsTeFixture(FakeUsb& usb, bool blank, uint8_t unitLm80) : unitLm80_(unitLm80) {
    state_ = usb.addLibraryBoard(blank ? kLoaderProduct : kMainProduct, u"PSTE1");
    board_ = std::make_unique<Fx2Board>(state_);
    sram_.write(0xE60A, std::vector<uint8_t>{4});
    board_->on(0xA3, [this](Fx2Request& r) {
        if (sramSilent_ && r.value >= 0x2000 && r.value <= 0xCFFF) return E_FAIL;
        return Fx2MemoryRequest(sram_, r);
    });
    board_->serveEeprom(eeprom_);
    board_->on(0xA0, [this](Fx2Request& r) {
        std::lock_guard hold(lock_);
        // No loader records here: nothing downloaded leaves the boot loader.
        if (const auto product = cpuReset_.follow(r, internalRam_, kMainProduct))
            state_->productId = *product;
        return internalRam_.write(r.value, r.data) ? S_OK : E_FAIL;
    });
    board_->on(0xB2, 9, [this](Fx2Request& r) {
        std::lock_guard hold(lock_);
        if (state_->productId != kMainProduct) return E_FAIL;
        if (portReadsMute_) return S_OK;
        const uint8_t value = ports_[static_cast<uint8_t>(r.value)];
        r.reply({&value, 1});
        return S_OK;
    });
    board_->on(0xB2, 10, [this](Fx2Request& r) {
        std::lock_guard hold(lock_);
        if (state_->productId != kMainProduct) return E_FAIL;
        if (r.data.empty()) return E_FAIL;
        const auto reg = static_cast<uint8_t>(r.value);
        ports_[reg] = r.data[0];
        portWrites_[reg].push_back(r.data[0]);
        return S_OK;
    });
    board_->on(0xB2, 0xD2, [this](Fx2Request& r) {
        std::lock_guard hold(lock_);
        const double half = 65536.0 - r.value;
        tachHz_ = half > 0 ? 4'000'000.0 / (2 * half) : 0.0;
        return S_OK;
    });
    board_->on(0xB2, 0xD4, [this](Fx2Request&) {
        std::lock_guard hold(lock_);
        tachHz_.reset();
        return S_OK;
    });
    board_->on(0xB2, 200, [this](Fx2Request& r) { return i2c(r); });
    board_->on(0xB2, 201, [this](Fx2Request& r) { return i2c(r); });
    for (uint8_t a : {uint8_t(0x2A), uint8_t(0x2B), unitLm80_}) lm80Registers_[a].fill(0);
}

uint16_t PsTeFixture::productId() const {
    std::lock_guard hold(lock_);
    return state_->productId;
}

void PsTeFixture::unplug() {
    std::lock_guard hold(lock_);
    state_->productId = 0;
}

int PsTeFixture::hexDownloads() const {
    std::lock_guard hold(lock_);
    return cpuReset_.hexDownloads();
}

uint8_t PsTeFixture::port(uint8_t reg) const {
    std::lock_guard hold(lock_);
    const auto it = ports_.find(reg);
    return it == ports_.end() ? 0 : it->second;
}

std::vector<uint8_t> PsTeFixture::portWrites(uint8_t reg) const {
    std::lock_guard hold(lock_);
    const auto it = portWrites_.find(reg);
    return it == portWrites_.end() ? std::vector<uint8_t>{} : it->second;
}

std::vector<PsTeFixture::I2cEntry> PsTeFixture::i2cLog(uint8_t address) const {
    std::lock_guard hold(lock_);
    std::vector<I2cEntry> out;
    for (const auto& e : log_)
        if (e.address == address) out.push_back(e);
    return out;
}

void PsTeFixture::clearLog() {
    std::lock_guard hold(lock_);
    log_.clear();
    portWrites_.clear();
}

std::optional<double> PsTeFixture::tachometerHz() const {
    std::lock_guard hold(lock_);
    return tachHz_;
}

uint16_t PsTeFixture::forceDac() const {
    std::lock_guard hold(lock_);
    return forceDac_;
}

void PsTeFixture::plugUnit(uint8_t unitLm80) {
    std::lock_guard hold(lock_);
    unitLm80_ = unitLm80;
    lm80Registers_[unitLm80].fill(0);
}

void PsTeFixture::setRegister4Readback(std::optional<uint8_t> value) {
    std::lock_guard hold(lock_);
    register4Readback_ = value;
}

void PsTeFixture::setFanCountAt(double hz, uint8_t count) {
    std::lock_guard hold(lock_);
    fanCounts_[static_cast<int>(std::lround(hz))] = count;
}

void PsTeFixture::setCaseFanCounts(uint8_t fan1, uint8_t fan2) {
    std::lock_guard hold(lock_);
    caseFans_ = {fan1, fan2};
}

void PsTeFixture::setShutterPeaks(double internalLoad, double realShutter) {
    std::lock_guard hold(lock_);
    shutterPeaks_ = {internalLoad, realShutter};
}

void PsTeFixture::setSilent(uint8_t address, bool silent) {
    std::lock_guard hold(lock_);
    SetFaultSwitch(silent_, address, silent);
}

void PsTeFixture::setLm75(uint8_t first, uint8_t second) {
    std::lock_guard hold(lock_);
    lm75_ = {first, second};
}

uint8_t PsTeFixture::fanCount() const {
    const bool stopped = !tachHz_ || *tachHz_ <= 0;
    const auto it = fanCounts_.find(stopped ? 0 : static_cast<int>(std::lround(*tachHz_)));
    if (it != fanCounts_.end()) return it->second;
    if (stopped) return 255;
    // The LM80 counts its 22.5 kHz clock over two tachometer periods.
    return countOf(22500.0 / *tachHz_, 1.0);
}

HRESULT PsTeFixture::i2c(Fx2Request& r) {
    std::lock_guard hold(lock_);
    if (state_->productId != kMainProduct) return E_FAIL;
    const auto address = static_cast<uint8_t>(r.value & 0x7F);
    const bool ok = r.direction == 1 ? read(address, r.data) : write(address, r.data);
    I2cEntry entry{r.direction == 1, static_cast<uint8_t>(mux_ & 4 ? mux_ & 3 : 0xFF), address,
                   std::vector<uint8_t>(r.data.begin(), r.data.end())};
    log_.push_back(std::move(entry));
    if (!ok) return E_FAIL;
    r.answered = static_cast<uint32_t>(r.data.size());
    return S_OK;
}

bool PsTeFixture::write(uint8_t address, std::span<const uint8_t> bytes) {
    if (silent_.count(address) || bytes.empty()) return false;
    if (address == 0x73) {
        mux_ = bytes[0];
        return true;
    }
    if (address == 0x71) {
        ledMux_ = bytes[0];
        return true;
    }
    // An LED DAC sees the bus while 0x71 routes its channel there.
    bool led = false;
    if (address == 0x0F && (ledMux_ == 5 || ledMux_ == 7) && bytes.size() >= 2) {
        ledDacs_[ledMux_ & 3].push_back(static_cast<uint16_t>(((bytes[0] & 0x0F) << 8) | bytes[1]));
        led = true;
    }
    const int channel = mux_ & 4 ? mux_ & 3 : -1;
    if (led && channel != 1) return true;
    if (channel == 0) {
        if (address == 0x2A || address == 0x2B) {
            pointer_[address] = bytes[0];
            if (bytes.size() >= 2) lm80Registers_[address][bytes[0]] = bytes[1];
            return true;
        }
        if (address == 0x4A) {
            adcCommand_ = bytes[0];
            return true;
        }
        if (address == 0x0C && bytes.size() >= 2) {
            forceDac_ = static_cast<uint16_t>(((bytes[0] & 0x0F) << 8) | bytes[1]);
            updateFaults();
            return true;
        }
        return false;
    }
    if (channel == 1) {
        if (address == unitLm80_) {
            pointer_[address] = bytes[0];
            if (bytes.size() >= 2) lm80Registers_[address][bytes[0]] = bytes[1];
            return true;
        }
        if (address == 0x49) {
            pointer_[address] = bytes[0];
            return true;
        }
        if (address == 0x48) {
            teCommand_ = bytes[0];
            updateController();
            // The conversion's own time.
            kestrola::os::currentClock().sleepFor(std::chrono::milliseconds(8));
            return true;
        }
        if (address == 0x0F && bytes.size() >= 2) {
            setPoint_ = static_cast<uint16_t>(((bytes[0] & 0x0F) << 8) | bytes[1]);
            return true;
        }
        if (address == 0x20 && bytes.size() >= 2) {
            updateController();
            expander_ = {bytes[0], bytes[1]};
            updateController();
            updateFaults();
            return true;
        }
    }
    return false;
}

bool PsTeFixture::read(uint8_t address, std::span<uint8_t> out) {
    if (silent_.count(address) || out.empty()) return false;
    if (address == 0x73) {
        out[0] = mux_;
        return true;
    }
    if (address == 0x71) {
        out[0] = ledMux_;
        return true;
    }
    const int channel = mux_ & 4 ? mux_ & 3 : -1;
    if (channel == 0 && (address == 0x2A || address == 0x2B)) {
        for (auto& b : out) b = lm80(address, pointer_[address]);
        return true;
    }
    if (channel == 0 && address == 0x4A) {
        const uint16_t word = convert(channelOf(adcCommand_));
        out[0] = static_cast<uint8_t>(word >> 8);
        if (out.size() > 1) out[1] = static_cast<uint8_t>(word & 0xFF);
        return true;
    }
    if (channel == 1 && address == unitLm80_) {
        for (auto& b : out) b = lm80(address, pointer_[address]);
        return true;
    }
    if (channel == 1 && address == 0x49) {
        for (size_t i = 0; i < out.size(); ++i) out[i] = lm75_[i % 2];
        return true;
    }
    if (channel == 1 && address == 0x48) {
        const uint16_t word = convertTE(channelOf(teCommand_));
        out[0] = static_cast<uint8_t>(word >> 8);
        if (out.size() > 1) out[1] = static_cast<uint8_t>(word & 0xFF);
        return true;
    }
    if (channel == 1 && address == 0x20) {
        const uint8_t status = teStatus();
        const uint16_t value = static_cast<uint16_t>(((expander_[1] & status) << 8) |
                                                     (expander_[0] | expanderStuckHigh_));
        out[0] = static_cast<uint8_t>(value & 0xFF);
        if (out.size() > 1) out[1] = static_cast<uint8_t>(value >> 8);
        return true;
    }
    return false;
}

int32_t PsTeFixture::channelOf(uint8_t command) {
    // Single-ended select bits 6-4 in the chip's own order.
    const unsigned select = (command >> 4) & 7;
    return static_cast<int32_t>(((select & 4) >> 2) | ((select & 3) << 1));
}

uint16_t PsTeFixture::imagerCount() const {
    const int32_t driven = std::max(0, int32_t(forceDac_) - int32_t(amplifierOffset_));
    const double input = driven * 3.3 / 4096 / 9.1;
    const double count = 290.0 + gain_ * input * (2.0 / 3.0) * 4096 / 2.5;
    return static_cast<uint16_t>(std::clamp(count, 0.0, 4095.0));
}

double PsTeFixture::imagerTemperature() const {
    std::lock_guard hold(lock_);
    return (imagerCount() - 1098.0) / 4.395;
}

void PsTeFixture::updateFaults() {
    const bool enabled = (expander_[0] & 1) == 0;
    const double t = (imagerCount() - 1098.0) / 4.395;
    const auto now = kestrola::os::currentClock().now();
    // Hysteresis: a fault clears only past its clearing point.
    if (hotFault_ && t <= hot_ - hotHysteresis_) hotFault_ = false;
    if (coldFault_ && t >= cold_ + coldHysteresis_) coldFault_ = false;
    const bool condition = t >= hot_ || t <= cold_;
    if (!enabled || !condition || hotFault_ || coldFault_) {
        faultSince_.reset();
        return;
    }
    if (!faultSince_) faultSince_ = now;
    if (now - *faultSince_ >= std::chrono::milliseconds(100)) {
        (t >= hot_ ? hotFault_ : coldFault_) = true;
        faultSince_.reset();
    }
}

namespace {
constexpr double kTeFull = 8.575, kTeProportional = 0.75, kTeRate = 1.0 / 7.0;
constexpr double kTeErrorLimit = 2.0, kTeWindUp = 16.0, kTeWindDown = -2.0;
}  // namespace

double PsTeFixture::controllerError() const {
    const double setPointCount = 8 + static_cast<int32_t>(setPoint_ * 0.88);
    return (double(imagerCount()) - setPointCount) / 4.395;
}

void PsTeFixture::updateController() {
    const bool enabled = (expander_[0] & 1) == 0;
    const auto now = kestrola::os::currentClock().now();
    if (!enabled) {
        controllerSince_.reset();
        integrator_ = kTeFull;
        return;
    }
    if (controllerSince_) {
        const double dt = std::chrono::duration<double>(now - *controllerSince_).count();
        const double e = std::clamp(controllerError(), -kTeErrorLimit, kTeErrorLimit);
        integrator_ = std::clamp(integrator_ + kTeRate / kTeErrorLimit * e * dt, kTeWindDown,
                                 kTeFull + kTeWindUp);
    }
    controllerSince_ = now;
}

double PsTeFixture::tePlus() const {
    const double drive = peltierGain_ * (integrator_ + kTeProportional * controllerError());
    return std::clamp(drive, 0.0, kTeFull);
}

void PsTeFixture::setPeltierGain(double gain) {
    std::lock_guard hold(lock_);
    peltierGain_ = gain;
}

double PsTeFixture::tePlusVolts() {
    std::lock_guard hold(lock_);
    updateController();
    return (expander_[0] & 1) == 0 ? tePlus() : 6 * 0.00258164884;
}

uint8_t PsTeFixture::teStatus() {
    updateController();
    updateFaults();
    const bool enabled = (expander_[0] & 1) == 0;
    const int32_t setPointCount = 8 + static_cast<int32_t>(setPoint_ * 0.88);
    const bool locked =
        enabled && !lockStuckHigh_ && std::abs(int32_t(imagerCount()) - setPointCount) <= 2;
    uint8_t status = 0xFF;
    if (hotFault_ || coldFault_) status &= static_cast<uint8_t>(~0x02);
    if (locked) status &= static_cast<uint8_t>(~0x01);
    return status;
}

uint16_t PsTeFixture::convertTE(int32_t channel) {
    if (auto queued = teWords_.find(channel); queued != teWords_.end() && !queued->second.empty()) {
        const uint16_t word = queued->second.front();
        queued->second.pop_front();
        return word;
    }
    const bool enabled = (expander_[0] & 1) == 0;
    switch (channel) {
        case 0:
            return imagerCount();
        case 1:
            return 10;  // the heat sink
        case 2:         // TE_PLUS
            if (!enabled) return 6;
            updateController();
            return static_cast<uint16_t>(std::lround(tePlus() / 0.00258164884)) & 0x0FFF;
        case 3:
            return enabled ? 39 : 2;  // TE_MINUS
        case 4: {  // the read-back amplifier, whose gain can be off its 0.88 about a count
            const double pivot = setPointReadbackPivot_;
            return static_cast<uint16_t>(8 + pivot * 0.88 +
                                         (setPoint_ - pivot) * setPointReadbackGain_) &
                   0x0FFF;
        }
        case 5:
            return 2088;
        case 6:
            return 3544;
        case 7:
            return 2726;
        default:
            return 0;
    }
}

uint16_t PsTeFixture::setPointDac() const {
    std::lock_guard hold(lock_);
    return setPoint_;
}

std::vector<uint16_t> PsTeFixture::ledDacWrites(int channel) const {
    std::lock_guard hold(lock_);
    const auto it = ledDacs_.find(channel);
    return it == ledDacs_.end() ? std::vector<uint16_t>{} : it->second;
}

std::array<uint8_t, 2> PsTeFixture::teExpander() const {
    std::lock_guard hold(lock_);
    return expander_;
}

void PsTeFixture::setAmplifierGain(double gain) {
    std::lock_guard hold(lock_);
    gain_ = gain;
}

void PsTeFixture::setAmplifierInputOffset(uint16_t forceCounts) {
    std::lock_guard hold(lock_);
    amplifierOffset_ = forceCounts;
}

void PsTeFixture::setSetPointReadbackGain(double gain, uint16_t pivot) {
    std::lock_guard hold(lock_);
    setPointReadbackGain_ = gain;
    setPointReadbackPivot_ = pivot;
}

void PsTeFixture::setForceReadbackStuck(std::optional<uint16_t> word) {
    std::lock_guard hold(lock_);
    forceReadbackStuck_ = word;
}

void PsTeFixture::setFaultHysteresis(double hot, double cold) {
    std::lock_guard hold(lock_);
    hotHysteresis_ = hot;
    coldHysteresis_ = cold;
}

void PsTeFixture::setFaultThresholds(double hot, double cold) {
    std::lock_guard hold(lock_);
    hot_ = hot;
    cold_ = cold;
}

void PsTeFixture::queueTeWords(int32_t channel, const std::vector<uint16_t>& words) {
    std::lock_guard hold(lock_);
    auto& queue = teWords_[channel];
    queue.insert(queue.end(), words.begin(), words.end());
}

void PsTeFixture::setSramSilent(bool silent) {
    sramSilent_ = silent;
}

void PsTeFixture::setPortReadsMute(bool mute) {
    portReadsMute_ = mute;
}

void PsTeFixture::setLockStuckHigh(bool stuck) {
    std::lock_guard hold(lock_);
    lockStuckHigh_ = stuck;
}

void PsTeFixture::setExpanderStuckHigh(uint8_t mask) {
    std::lock_guard hold(lock_);
    expanderStuckHigh_ = mask;
}

uint8_t PsTeFixture::lm80(uint8_t address, uint8_t reg) const {
    const bool shutterOn = (ports_.at(0xB1) & 0x01) != 0;
    const bool realShutter = (ports_.at(0xB0) & 0x08) != 0;
    if (address == 0x2B) {
        if (reg >= 0x20 && reg <= 0x26)
            return countOf(kSelfVolts[reg - 0x20], kSelfScale[reg - 0x20]);
        if (reg == 0x28 || reg == 0x29) return caseFans_[reg - 0x28];
    } else if (address == 0x2A) {
        switch (reg) {
            case 0x20:
                return countOf(loaded() ? 4.7 : 5.0, 0.03004008);
            case 0x25:
                return countOf(5.0, 0.032044088);
            case 0x23:  // the shutter's peak detector
                return shutterOn ? countOf(shutterPeaks_[realShutter ? 1 : 0], 0.220002) : 0;
            case 0x24:  // the shutter drive
                return shutterOn ? countOf(5.0, 0.2670431) : 0;
            default:
                break;
        }
    } else if (address == unitLm80_) {
        switch (reg) {
            case 0x20:
                return countOf(9.19, 0.050160643);
            case 0x21:
                return countOf(5.0, 0.03004008);
            case 0x22:
                return countOf(3.3, 0.02);
            case 0x23:
                return countOf(1.04, 0.01);
            case 0x24:
                return countOf(24.9, 0.11);
            case 0x25:
                return countOf(shutterOn ? 9.0 : 9.19, 0.0704);
            case 0x26:
                return countOf(48.0, 0.25977095);
            case 0x28:
                return fanCount();
            case 0x04:
                if (register4Readback_) return *register4Readback_;
                break;
            default:
                break;
        }
    }
    return lm80Registers_.at(address)[reg];
}

uint16_t PsTeFixture::convert(int32_t channel) const {
    // Volts per count of the fixture converter's inputs.
    static constexpr double kScale[8] = {0.0009151,   0.0,         0.0009151, 0.00091552734,
                                         0.004296875, 0.000610352, 0.0067155, 0.000610962};
    const bool on = loaded();
    double volts = 0;
    switch (channel) {
        case 2:  // the imager thermistor bias
            volts = 1.275;
            break;
        case 3:
            // The force DAC's output before the divider, on the converter's
            // 3.75 V span.
            if (forceReadbackStuck_) return *forceReadbackStuck_ & 0x0FFF;
            return static_cast<uint16_t>(forceDac_ * 3.3 / 3.75) & 0x0FFF;
        case 4:
            volts = on ? 14.32 : 14.76;
            break;
        case 5:
            volts = on ? 1.1435 : 1.2492;
            break;
        case 6:
            volts = on ? 24.3 : 24.7;
            break;
        default:
            return 0;
    }
    return static_cast<uint16_t>(std::lround(volts / kScale[channel])) & 0x0FFF;
}

}  // namespace kestrola::hw::testing
