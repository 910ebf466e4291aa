/*
 * Adds the main board's start-up and test requests to the photodiode-array persona. Releasing the
 * CPU from reset picks the product id from the first byte of internal RAM; a start request queues
 * a spectrum that counts() derives from the fixture's DACs and the board's own. With a fixture
 * present, the board's DACs also feed its converters and slave() answers on its I2C bus. lock_
 * guards the settings and counters, and is taken before the fixture's lock, never after it.
 */
#include "hardware/testing/usb_ccd/lscan_main_board.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kestrola::hw::testing {

// One 12-bit DAC on the board's bus: upper nibble first.
class LScanMainBoard::Dac final : public Fx2I2cDevice {
public:
    bool write(std::span<const uint8_t> bytes) override {
        // A write of fewer than two bytes is refused and leaves the count as it was.
        if (bytes.size() < 2) return false;
        count_ = ((bytes[0] & 0x0F) << 8) | bytes[1];
        return true;
    }
    bool read(std::span<uint8_t>) override { return false; }
    double volts() const { return count_ * 3.3 / 4096.0; }

private:
    // Atomic because the fixture reads it under the fixture's lock and queueSpectrum() under the
    // board's, so no common lock covers it.
    std::atomic<int> count_{0};
};

LScanMainBoard::LScanMainBoard(FakeUsb& usb, LScanFixturePersona* fixture, uint16_t productId,
                               uint16_t pixels)
    : PdaPersona(usb, kRunningProduct, "LSPDA VER 1.00", pixels, 10),
      fixture_(fixture),
      dac12_(std::make_shared<Dac>()),
      dac14_(std::make_shared<Dac>()) {
    // The base class was built as the running product; this sets the id the board really starts
    // with, by default the blank one.
    state_->productId = productId;
    externalRam_.fill(0xFF);
    // With zeros in RAM, a reset release before any download finds neither marker and counts as
    // the start of a main program of length 0.
    internalRam_.fill(0x00);
    bus_.attach(12, dac12_);
    bus_.attach(14, dac14_);
    board_->on(0xA0, [this](Fx2Request& r) {
        if (r.direction != 0) return internalRam_.read(r.value, r.data) ? S_OK : E_FAIL;
        // The FX2's CPU control register is caught before the RAM write below, so a reset byte is
        // neither stored as program data nor counted in the download length.
        if (r.value == 0xE600 && !r.data.empty()) {
            if (r.data[0] != 0) return S_OK;  // held in reset
            const uint8_t first = internalRam_.at(0);
            std::lock_guard hold(lock_);
            if (first == kLoaderMarker || first == kTestProgramMarker) {
                state_->productId = kBlankProduct;
            } else {
                state_->productId = kRunningProduct;
                ++programStarts_;
                // The length is taken over before writeEnd_ is cleared, so each download is
                // measured on its own. Blocks of 64 bytes at 0x0000 and 0x0100 give a length of
                // 0x140.
                programEnd_ = writeEnd_;
            }
            writeEnd_ = 0;
            return S_OK;
        }
        if (!internalRam_.write(r.value, r.data)) return E_FAIL;
        std::lock_guard hold(lock_);
        // Writes that start at 0x2000 or above are stored but do not lengthen the program.
        if (r.value < 0x2000)
            writeEnd_ = std::max<uint32_t>(writeEnd_, r.value + uint32_t(r.data.size()));
        return S_OK;
    });
    board_->on(0xB0, [this](Fx2Request& r) {
        switch (r.index) {
            case 1:
                r.reply(identification());
                break;
            case 2: {
                std::lock_guard hold(lock_);
                const uint8_t status = busy_ ? 1 : 0;
                r.reply({&status, 1});
                break;
            }
            case 0x52:
            case 0x54:
                // The spectrum is queued within the start request, so the settings of that moment
                // decide its content.
                queueSpectrum();
                break;
            default:
                break;
        }
        return S_OK;
    });
    const auto word = [](Fx2Request& r, uint16_t v) {
        // Low byte first: 0x0123 goes out as 0x23, 0x01. This is the reverse of the spectrum's
        // byte order.
        const uint8_t bytes[2] = {uint8_t(v), uint8_t(v >> 8)};
        r.reply(bytes);
        return S_OK;
    };
    board_->on(0xB2, 15, [this, word](Fx2Request& r) {
        std::lock_guard hold(lock_);
        millivolts_ = r.value;
        return word(r, r.value);
    });
    board_->on(0xB2, 16, [this, word](Fx2Request& r) {
        std::lock_guard hold(lock_);
        // Bit 8 is the sign and the low byte the magnitude, not two's complement: 0x105 is -5 and
        // 0x005 is +5.
        red_ = (r.value & 0x100) ? -int(r.value & 0xFF) : int(r.value & 0xFF);
        return word(r, r.value);
    });
    board_->on(0xB2, 21, [this, word](Fx2Request& r) {
        std::lock_guard hold(lock_);
        wrap_ = r.value == 1;
        // Selecting either mode restarts the count, so a new wrap test begins at 0.
        wrapCount_ = 0;
        return word(r, r.value);
    });
    board_->on(0xB2, 120, [this](Fx2Request& r) {
        std::lock_guard hold(lock_);
        serial_.clear();
        const uint8_t port = static_cast<uint8_t>(r.value);
        r.reply({&port, 1});
        return S_OK;
    });
    board_->on(0xB2, 121, [this](Fx2Request& r) {
        std::lock_guard hold(lock_);
        serial_.assign(r.data.begin(), r.data.end());
        return S_OK;
    });
    board_->on(0xB2, 122, [this](Fx2Request& r) {
        std::lock_guard hold(lock_);
        // Ten stored bytes with a shortage of 1 answer nine; a shortage of the full length or more
        // answers none.
        const size_t n =
            serial_.size() > size_t(serialShort_) ? serial_.size() - size_t(serialShort_) : 0;
        for (const size_t at : serialStuckAt_)
            if (at < serial_.size()) serial_[at] |= serialStuckBits_;
        r.reply({serial_.data(), n});
        // A read empties the buffer, so a second one without a new write gets no bytes.
        serial_.clear();
        return S_OK;
    });
    board_->on(0xB2, 123, [](Fx2Request&) { return S_OK; });
    if (fixture_) {
        // These run with the fixture's lock held and must not take lock_: queueSpectrum() takes
        // the two in the opposite order. Reading the atomic DAC count avoids that.
        fixture_->setAdcSource(72, 4, [this] { return dac12_->volts(); });
        fixture_->setAdcSource(72, 7, [this] { return dac14_->volts(); });
        fixture_->attachI2c(
            16, [this](bool read, std::span<uint8_t> data) { return slave(read, data); });
    }
}

bool LScanMainBoard::slave(bool read, std::span<uint8_t> data) {
    std::lock_guard hold(lock_);
    if (!read) {
        if (data.size() < 8) return false;
        // A message counts only with its check byte, the NOT of the sum of
        // the seven bytes before it; the board drops any other.
        uint8_t sum = 0;
        // The sum wraps at 8 bits. Message 0x02 followed by six zero bytes sums to 0x02, so its
        // check byte is 0xFD.
        for (size_t i = 0; i < 7; ++i) sum = static_cast<uint8_t>(sum + data[i]);
        if (data[7] != static_cast<uint8_t>(~sum)) {
            // The bus still acknowledges a message with a wrong check byte; clearing the command
            // makes the next read answer zeros.
            slaveCommand_ = 0;
            return true;
        }
        slaveCommand_ = data[0];
        if (slaveCommand_ == 0x02) std::copy_n(data.begin(), 8, slaveTime_.begin());
        return true;
    }
    std::fill(data.begin(), data.end(), 0);
    // Bytes 1, 6 and 7 stay zero; after any command but 0x03 the whole reply does.
    if (data.size() >= 8 && slaveCommand_ == 0x03) {
        data[0] = 0x03;
        for (size_t i = 2; i < 6; ++i) data[i] = slaveTime_[i];
        data[3] ^= slaveCorrupt_;
    }
    return true;
}

// Needs lock_ held by the caller. Toshiba example with offset and RO_DAC1 both at 1.0 V and red
// offset 0: 16384 x 0.805 = 13189 counts. The bend is zero at 0 and at 65535; k = 0.01 takes about
// 105 counts off here.
double LScanMainBoard::counts() const {
    const double ro1 = fixture_ ? fixture_->dacOutput(12) : 0.0;
    const double ro2 = fixture_ ? fixture_->dacOutput(13) : 0.0;
    double c = head_ == Head::toshiba
                   ? 16384.0 * (2.405 * dac12_->volts() - 1.6 * ro1) + 16.0 * red_
                   : 16384.0 * gain_ * (ro2 - ro1 + inputOffset_) + 400.0;
    c += nonLinearity_ * c * (c - 65535.0) / 65535.0;
    return c;
}

void LScanMainBoard::queueSpectrum() {
    std::vector<uint8_t> bytes;
    {
        std::lock_guard hold(lock_);
        ++acquisitions_;
        // A lost spectrum has already been counted as an acquisition, so tests can still see that
        // the start arrived.
        if (framesLost_) return;
        const double mean = wrap_ ? 0.0 : counts();
        for (int32_t m = 0; m < pixels_; ++m) {
            double v = 0.0;
            if (wrap_)
                v = double((wrapCount_++ & 0xFFFF) | wrapStuck_);
            else
                v = mean + (m % 2 ? noise_ : -noise_);
            // Clamping keeps a saturated signal at 0 or 65535; a bare cast would wrap it. The wrap
            // count runs on over spectra, so with 1024 pixels the second one begins at 1024.
            const auto word = static_cast<uint16_t>(std::clamp(std::lround(v), 0L, 65535L));
            bytes.push_back(uint8_t(word >> 8));
            bytes.push_back(uint8_t(word));
        }
    }
    board_->queueBulk(endpoint_, bytes);
}

int LScanMainBoard::programStarts() const {
    std::lock_guard hold(lock_);
    return programStarts_;
}

std::vector<uint8_t> LScanMainBoard::lastProgram() const {
    std::lock_guard hold(lock_);
    // Reads the RAM as it is now, with the length from the last start, so fetch it before another
    // download overwrites it.
    return internalRam_.bytes(0, programEnd_);
}

void LScanMainBoard::setHead(Head head) {
    std::lock_guard hold(lock_);
    head_ = head;
    // Choosing a head also resets the noise, so call setNoise() after setHead().
    noise_ = head == Head::toshiba ? 5.0 : 10.25;
}

void LScanMainBoard::setGain(double gain) {
    std::lock_guard hold(lock_);
    gain_ = gain;
}

void LScanMainBoard::setInputOffset(double volts) {
    std::lock_guard hold(lock_);
    inputOffset_ = volts;
}

void LScanMainBoard::setNonLinearity(double k) {
    std::lock_guard hold(lock_);
    nonLinearity_ = k;
}

void LScanMainBoard::setNoise(double sigma) {
    std::lock_guard hold(lock_);
    noise_ = sigma;
}

void LScanMainBoard::setWrapStuckBits(uint16_t bits) {
    std::lock_guard hold(lock_);
    wrapStuck_ = bits;
}

void LScanMainBoard::setBusy(bool busy) {
    std::lock_guard hold(lock_);
    busy_ = busy;
}

void LScanMainBoard::setFramesLost(bool lost) {
    {
        std::lock_guard hold(lock_);
        framesLost_ = lost;
    }
    // A spectrum that is never sent: the read of it gives up at once instead
    // of waiting for bytes that cannot come.
    board_->setBulkWait(lost ? std::chrono::milliseconds(0) : std::chrono::milliseconds(10000));
}

void LScanMainBoard::setSerialShortBy(int bytes) {
    std::lock_guard hold(lock_);
    serialShort_ = bytes;
}

void LScanMainBoard::setSerialStuckBits(std::vector<size_t> places, uint8_t bits) {
    std::lock_guard hold(lock_);
    serialStuckAt_ = std::move(places);
    serialStuckBits_ = bits;
}

void LScanMainBoard::setSlaveCorruption(uint8_t corrupt) {
    std::lock_guard hold(lock_);
    slaveCorrupt_ = corrupt;
}

double LScanMainBoard::dacVolts(uint8_t address) const {
    return address == 12 ? dac12_->volts() : address == 14 ? dac14_->volts() : 0.0;
}

void LScanMainBoard::setRedOffset(int offset) {
    // Shares its field with request index 16, so whichever comes later wins.
    std::lock_guard hold(lock_);
    red_ = offset;
}

int LScanMainBoard::redOffset() const {
    std::lock_guard hold(lock_);
    return red_;
}

int LScanMainBoard::offsetMillivolts() const {
    std::lock_guard hold(lock_);
    return millivolts_;
}

bool LScanMainBoard::wrapMode() const {
    std::lock_guard hold(lock_);
    return wrap_;
}

int LScanMainBoard::acquisitions() const {
    std::lock_guard hold(lock_);
    return acquisitions_;
}

}  // namespace kestrola::hw::testing
