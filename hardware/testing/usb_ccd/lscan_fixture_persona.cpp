/*
 * Answers the vendor requests of a simulated FX2 board from state held in memory: registers,
 * digital lines, a clock generator and an I2C bus of converters, DACs and an expander. The
 * constructor hooks the handlers onto the board; test setters change what they answer, and getters
 * show what the host wrote. Both I2C requests go through i2c(), where an attached device comes
 * before the built-in chips. One recursive lock guards the state, because converter sources run
 * with it held and may call the public getters again.
 */
#include "hardware/testing/usb_ccd/lscan_fixture_persona.h"

#include <algorithm>
#include <cmath>

namespace kestrola::hw::testing {

LScanFixturePersona::LScanFixturePersona(FakeUsb& usb, uint16_t productId) {
    state_ = usb.addLibraryBoard(productId, u"LSF1");
    board_ = std::make_unique<Fx2Board>(state_);
    // -1 marks a line that was never written, so a test can tell it from one driven low (0).
    lines_.fill(-1);
    board_->on(0xB2, 110, [this](Fx2Request& r) {
        std::lock_guard hold(lock_);
        // A silent board still succeeds and merely leaves out the reply, which the host meets as a
        // short read and not as a failed request.
        if (!silentBoardId_) r.reply({&boardId_, 1});
        return S_OK;
    });
    board_->on(0xB2, 9, [this](Fx2Request& r) {
        std::lock_guard hold(lock_);
        // The low byte alone picks the register, which keeps the index inside the 256 entries.
        if (!silentRegs_[r.value & 0xFF]) r.reply({&regs_[r.value & 0xFF], 1});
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
    board_->on(0xB2, 210, [this](Fx2Request& r) {
        std::lock_guard hold(lock_);
        clockRunning_ = true;
        // The bytes are copied because r.data is a view of the request's buffer. A stop does not
        // clear the record.
        clockStarts_.emplace_back(r.data.begin(), r.data.end());
        return S_OK;
    });
    board_->on(0xB2, 212, [this](Fx2Request&) {
        std::lock_guard hold(lock_);
        clockRunning_ = false;
        return S_OK;
    });
    board_->on(0xB2, 200, [this](Fx2Request& r) { return i2c(r); });
    board_->on(0xB2, 201, [this](Fx2Request& r) { return i2c(r); });
}

// Takes no lock, so the caller must hold it. Count 2048 with gain 1 and offset 0 gives 1.65 V.
double LScanFixturePersona::dacVolts(uint8_t address) const {
    const size_t i = address == 12 ? 0 : 1;
    return dacCount_[i] * 3.3 / 4096.0 * dacGain_[i] + dacOffset_[i];
}

// The order decides who wins: the DAC read-back on 73 channels 3 and 7 hides a source or set value
// there, and a source hides the set volts. Call it with the lock held.
double LScanFixturePersona::adcVolts(uint8_t address, int channel) const {
    if (address == 73 && (channel == 3 || channel == 7)) return dacVolts(channel == 3 ? 12 : 13);
    if (const auto it = sources_.find(address * 8 + channel); it != sources_.end()) return it->second();
    return adcVolts_[address == 72 ? 0 : 1][static_cast<size_t>(channel)];
}

double LScanFixturePersona::dacOutput(uint8_t address) const {
    std::lock_guard hold(lock_);
    return dacVolts(address);
}

void LScanFixturePersona::setAdcSource(uint8_t address, int channel, std::function<double()> source) {
    std::lock_guard hold(lock_);
    // Eight channels per address make address x 8 + channel unique; the mask keeps a channel from
    // spilling into the next address.
    sources_[address * 8 + (channel & 7)] = std::move(source);
}

void LScanFixturePersona::attachI2c(uint8_t address,
                                    std::function<bool(bool read, std::span<uint8_t>)> device) {
    std::lock_guard hold(lock_);
    devices_[address] = std::move(device);
}

HRESULT LScanFixturePersona::i2c(Fx2Request& r) {
    const auto address = static_cast<uint8_t>(r.value & 0x7F);
    std::function<bool(bool, std::span<uint8_t>)> device;
    uint32_t answered = 0;
    {
        // The callback is copied out so that it can run after the lock is released. LScanMainBoard
        // holds its own lock while it asks for dacOutput(), and its slave device takes that lock
        // too; calling the device with this lock held could deadlock the two.
        std::lock_guard hold(lock_);
        if (const auto it = devices_.find(address); it != devices_.end()) device = it->second;
        // Logged before the device is asked, so a write that it refuses still appears.
        if (device && r.direction != 1) i2cWrites_.push_back(address);
        if (const auto it = shortDeviceReplies_.find(address); it != shortDeviceReplies_.end())
            answered = it->second;
    }
    if (device) {
        if (!device(r.direction == 1, r.data)) return E_FAIL;
        r.answered = static_cast<uint32_t>(r.data.size());
        // The device has already filled the whole buffer; just the reported length shrinks. An
        // 8-byte read with a setting of 3 reports 3, and a setting of 8 or more changes nothing.
        if (r.direction == 1 && answered > 0 && answered < r.answered) r.answered = answered;
        return S_OK;
    }
    std::lock_guard hold(lock_);
    if (r.direction != 1) {
        if (r.data.empty()) return E_FAIL;
        i2cWrites_.push_back(address);
        if (address == 72 || address == 73) {
            // The command stays in force until the next one, so repeated reads convert the same
            // channel.
            adcCommand_[address - 72] = r.data[0];
        } else if ((address == 12 || address == 13) && r.data.size() >= 2) {
            const size_t i = address - 12;
            // The upper nibble of the first byte is dropped: bytes 0x08, 0x00 give count 2048.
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
    if (address == 0x24 && r.data.size() >= 2) {
        r.data[0] = expander_[0];
        if (!shortExpanderReply_) r.data[1] = expander_[1];
        r.answered = shortExpanderReply_ ? 1 : 2;
        return S_OK;
    }
    if ((address != 72 && address != 73) || r.data.size() < 2) return E_FAIL;
    const uint8_t command = adcCommand_[address - 72];
    // Command 0xB1 gives 0x0B after the shift and channel 3 after the mask.
    const int channel = (command >> 4) & 7;
    const double full = address == 72 ? 5.0 : 3.3;
    // 2.0 V on converter 73 gives 2.0 x 4096 / 3.3 = 2482 counts, sent as 0x09, 0xB2. Inputs below
    // zero or beyond full scale stick at 0 or 4095 and do not wrap.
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

// Sets just the channels listed and leaves the others as they were; 73 channels 3 and 7 are absent
// because they follow the DACs.
void LScanFixturePersona::setHealthySupplies(bool i2cVariant) {
    std::lock_guard hold(lock_);
    auto& a72 = adcVolts_[0];
    auto& a73 = adcVolts_[1];
    a73[0] = 2.05;
    a73[4] = 2.0;
    a73[1] = i2cVariant ? 0.02 : 2.0;
    a73[5] = a73[2] = a73[6] = 2.0;
    a72[0] = 1.996;
    a72[1] = 3.27;
    a72[2] = i2cVariant ? 1.43 : 2.0;
}

bool LScanFixturePersona::clockRunning() const {
    std::lock_guard hold(lock_);
    return clockRunning_;
}

std::vector<std::vector<uint8_t>> LScanFixturePersona::clockStarts() const {
    std::lock_guard hold(lock_);
    return clockStarts_;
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

void LScanFixturePersona::setShortExpanderReply(bool shortReply) {
    std::lock_guard hold(lock_);
    shortExpanderReply_ = shortReply;
}

void LScanFixturePersona::setShortDeviceReply(uint8_t address, uint32_t bytes) {
    std::lock_guard hold(lock_);
    // Zero drops the entry, so reads of that device answer in full again.
    if (bytes == 0) shortDeviceReplies_.erase(address);
    else shortDeviceReplies_[address] = bytes;
}

void LScanFixturePersona::setSilentBoardId(bool silent) {
    std::lock_guard hold(lock_);
    silentBoardId_ = silent;
}

void LScanFixturePersona::setSilentRegister(uint8_t address, bool silent) {
    std::lock_guard hold(lock_);
    silentRegs_[address] = silent;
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
