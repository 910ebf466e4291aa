/*
 * Simulates a whole compact CCD board on top of a camera persona: the constructor registers the
 * request handlers, and the set methods plant the faults and fixture states a test wants. The
 * product id acts as the board's state, since several commands fail unless the diagnostic program
 * runs; downloads, resets and silencing change it. Values written to DACs land in dacs_, where the
 * analog chain picks them up. lock_ guards the shared state and is released before calls into the
 * persona, which has its own lock.
 */
#include "hardware/testing/usb_ccd/compact_board.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace kestrola::hw::testing {

// The serial number each program reports: the diagnostic program its
// camera's, the boot loader "0".
void CompactBoard::setProduct(uint16_t product) {
    // Takes no lock itself: outside the constructor, the callers hold lock_.
    state_->productId = product;
    state_->serial = product == kLoaderProduct ? u"0" : u"Camera SN: 1";
}

CompactBoard::CompactBoard(FakeUsb& usb, bool blank) {
    persona_ = std::make_unique<NoctanePersona>(usb, blank ? kLoaderProduct : kDiagnosticProduct, "V1.05");
    board_ = &persona_->board();
    state_ = &board_->state();
    setProduct(state_->productId);
    ram_.write(0xE60A, std::vector<uint8_t>{4});
    board_->on(0xA3, [this](Fx2Request& r) { return externalRam(r); });
    board_->on(0xA0, [this](Fx2Request& r) { return internalRam(r); });
    board_->on(0xA4, 1, [this](Fx2Request& r) -> HRESULT {
        std::lock_guard hold(lock_);
        if (r.direction != 0 || (r.value != 0x51 && r.value != 0x56)) return E_FAIL;
        selected_ = static_cast<uint8_t>(r.value);
        return S_OK;
    });
    board_->on(0xA2, [this](Fx2Request& r) { return eepromRequest(r); });
    // String descriptors: English, and the diagnostic program's product.
    state_->productIndex = 2;
    board_->serveStrings([this] {
        return std::u16string(productId() == kDiagnosticProduct ? u"Compact CCD Diagnostics" : u"EZ-USB");
    });
    // The table-download switch (parameter 0x74) holds 1 for any word but 0;
    // every other parameter takes the float written.
    board_->on(0xB4, 4, [this](Fx2Request& r) -> HRESULT {
        if (r.direction != 0 || r.data.size() < 4) return E_FAIL;
        uint32_t word = 0;
        std::memcpy(&word, r.data.data(), 4);
        float value = 0;
        std::memcpy(&value, r.data.data(), 4);
        // The integer 1 seen as a float is a tiny number but not 0, so it switches on as well.
        if (r.value == 0x74) value = word != 0 && value != 0.0f ? 1.0f : 0.0f;
        {
            // Released before the persona is called, which must not happen under lock_: the
            // persona holds its own lock while analogPoint takes this one.
            std::lock_guard hold(lock_);
            dacs_[r.value] = value;
        }
        persona_->setParameter(r.value, value, "");
        return S_OK;
    });
    board_->on(0xB2, 9, [this](Fx2Request& r) -> HRESULT {
        std::lock_guard hold(lock_);
        // The ports are served by the diagnostic program, so the request fails under the loader.
        if (state_->productId != kDiagnosticProduct) return E_FAIL;
        uint8_t value = ports_[static_cast<uint8_t>(r.value)];
        // Bits 3 to 6 are cleared and rebuilt from the fixture. With 0x04 written and only bit 2
        // of lines_[1] low, bit 3 is looped back and bit 6 set, giving 0x4C.
        if (r.value == 0xA0) {
            // Bit 3 loops the board's own bit 2 back through the fixture;
            // bits 4-6 are the fixture's lines (low: 1).
            value = static_cast<uint8_t>(value & 0x87);
            if ((value & 0x04) && !(lines_[1] & 0x04)) value |= 0x08;
            for (int bit = 0; bit < 3; ++bit)
                if (!(lines_[1] & (1 << bit))) value |= uint8_t(0x10 << bit);
            // Inversion comes last, so it can flip the looped-back bit too.
            value ^= invertedPort_;
        }
        r.reply({&value, 1});
        return S_OK;
    });
    board_->on(0xB2, 10, [this](Fx2Request& r) -> HRESULT {
        std::lock_guard hold(lock_);
        if (state_->productId != kDiagnosticProduct || r.data.empty()) return E_FAIL;
        ports_[static_cast<uint8_t>(r.value)] = r.data[0];
        return S_OK;
    });
    for (uint16_t index : {0x78, 0x79, 0x7A}) board_->on(0xB2, index, [this](Fx2Request& r) { return serial(r); });
    board_->on(0xB2, 200, [this](Fx2Request& r) { return externalI2c(r); });
    board_->on(0xB2, 201, [this](Fx2Request& r) { return externalI2c(r); });
    // The chip record: the wrap geometry makes the FPGA count addresses.
    board_->on(0xB0, 28, [this](Fx2Request& r) -> HRESULT {
        if (r.direction != 0 || r.data.size() < 6) return S_OK;
        {
            std::lock_guard hold(lock_);
            // Accepted without effect: geometry and frame stay as they were.
            if (ignoresChipRecord_) return S_OK;
        }
        CameraChipRecord& chip = persona_->chip();
        chip.take(r.data);
        const bool wrap = chip.chipType == 151 && chip.activeX == 256 && chip.activeY == 256;
        int a = -1, b = -1;
        bool installed = false, same = false;
        {
            // The wiring and the earlier state are copied and updated in one step, and the persona
            // is called afterwards with the lock released.
            std::lock_guard hold(lock_);
            wrapping_ = wrap;
            a = swapA_, b = swapB_;
            installed = wrapInstalled_;
            same = installed && wrapKey_ == std::pair{a, b};
            wrapInstalled_ = wrap;
            wrapKey_ = {a, b};
        }
        if (!wrap) {
            if (installed) persona_->setRepeatsFrame(false);
            // The analog chain's frame.
            const uint32_t points = uint32_t(chip.activeX) * chip.activeY;
            // The width is a 16-bit value, so it is capped while the point count is not: 1392 x
            // 1032 asks for 1436544 points at width 65535.
            persona_->setGeometry(static_cast<uint16_t>(std::min<uint32_t>(points, 0xFFFF)), points);
            persona_->setPoints([this](uint32_t, uint32_t point) { return analogPoint(point); });
            return S_OK;
        }
        // The counting frame is made once for a wiring (a fault changes it).
        if (same) return S_OK;
        persona_->setGeometry(512, 65536);
        // The lines are captured by value, so setSwappedAddressLines shows only after the next
        // chip record.
        persona_->setPoints([a, b](uint32_t, uint32_t point) -> uint16_t {
            uint32_t address = point & 0xFFFF;
            if (a >= 0 && ((address >> a) & 1) != ((address >> b) & 1))
                address ^= (1u << a) | (1u << b);
            return uint16_t(address);
        });
        persona_->setRepeatsFrame(true);
        return S_OK;
    });
    installAnalog();
    board_->on(0xB2, 0xCA, [this](Fx2Request& r) -> HRESULT {
        std::lock_guard hold(lock_);
        if (state_->productId != kDiagnosticProduct) return E_FAIL;
        const uint8_t value = fpga_[r.value];
        r.reply({&value, 1});
        return S_OK;
    });
    board_->on(0xB2, 0xCB, [this](Fx2Request& r) -> HRESULT {
        std::lock_guard hold(lock_);
        if (state_->productId != kDiagnosticProduct || r.data.empty()) return E_FAIL;
        fpga_[r.value] = r.data[0];
        return S_OK;
    });
}

HRESULT CompactBoard::internalRam(Fx2Request& r) {
    std::lock_guard hold(lock_);
    if (const auto product = cpuReset_.follow(r, internalRam_, kDiagnosticProduct)) setProduct(*product);
    return Fx2MemoryRequest(internalRam_, r);
}

HRESULT CompactBoard::externalRam(Fx2Request& r) {
    std::lock_guard hold(lock_);
    if (r.direction == 0) return ram_.write(r.value, r.data) ? S_OK : E_FAIL;
    if (!ram_.read(r.value, r.data)) return E_FAIL;
    for (const auto& [address, fault] : patternFaults_) {
        if (address < r.value || address >= r.value + r.data.size()) continue;
        uint8_t& byte = r.data[address - r.value];
        // Only the answer is changed, not the stored byte, and only when it holds the exact
        // pattern: mask 0x01 on pattern 0x55 reads 0x54.
        if (byte == fault.second) byte ^= fault.first;
    }
    // The FPGA's input register (the diagnostic program maps the FPGA):
    // the fixture's lines (low: 1).
    if (state_->productId == kDiagnosticProduct && r.value <= 0x8026 && 0x8026 < r.value + r.data.size()) {
        uint8_t& byte = r.data[0x8026 - r.value];
        // The upper six bits come from the RAM, bit 1 from bit 3 of lines_[1] and bit 0 from bit 7
        // of lines_[0], each 1 when its line is low.
        byte = static_cast<uint8_t>((byte & 0xFC) | (!(lines_[1] & 0x08) ? 2 : 0) | (!(lines_[0] & 0x80) ? 1 : 0));
        byte ^= invertedRegister_;
    }
    r.answered = static_cast<uint32_t>(r.data.size());
    return S_OK;
}

void CompactBoard::setPatternFault(uint16_t address, uint8_t mask, uint8_t pattern) {
    std::lock_guard hold(lock_);
    patternFaults_[address] = {mask, pattern};
}

Fx2Memory* CompactBoard::selectedEeprom() { return selected_ == 0x56 ? &eeprom2_ : &eeprom1_; }

HRESULT CompactBoard::eepromRequest(Fx2Request& r) {
    std::lock_guard hold(lock_);
    return Fx2MemoryRequest(*selectedEeprom(), r);
}

HRESULT CompactBoard::serial(Fx2Request& r) {
    std::lock_guard hold(lock_);
    if (state_->productId != kDiagnosticProduct) return E_FAIL;
    switch (r.index) {
        case 0x78:
            serialIn_.clear();
            r.reply(std::vector<uint8_t>(10, 0));
            return S_OK;
        case 0x79:
            // Without the jumper the bytes are accepted and lost, so a later read finds nothing of
            // them.
            if (!jumper_) return S_OK;
            // A byte equal to the corruption pattern returns with bit 0 flipped, 0x55 as 0x54.
            for (uint8_t b : r.data) serialIn_.push_back(int(b) == corruptPattern_ ? uint8_t(b ^ 1) : b);
            return S_OK;
        default:
            r.reply(serialIn_);
            // Only the bytes that went out leave the queue; what did not fit waits for the next
            // read.
            serialIn_.erase(serialIn_.begin(), serialIn_.begin() + std::min<size_t>(r.answered, serialIn_.size()));
            return S_OK;
    }
}

HRESULT CompactBoard::externalI2c(Fx2Request& r) {
    std::lock_guard hold(lock_);
    if (state_->productId != kDiagnosticProduct) return E_FAIL;
    // Seven address bits count, so 0xAB and 0x2B reach the same device.
    const uint8_t address = static_cast<uint8_t>(r.value & 0x7F);
    // The multiplexer answers whatever channel is chosen, while the devices below depend on its
    // value: 5 reaches the bias DAC and the marker port, 4 the 12-bit DAC.
    if (address == 0x71) {
        if (r.direction == 1) {
            r.reply({&mux71_, 1});
        } else {
            if (r.data.empty()) return E_FAIL;
            mux71_ = r.data[0];
        }
        return S_OK;
    }
    // Behind channel 1: the octal bias DAC (channel, code; a code of 0 is
    // the DAC's zero, 9.85 V on 104 and 107) and the marker port 0x38.
    if (address == 0x2B && mux71_ == 5 && r.direction == 0 && r.data.size() >= 2 && r.data[0] < 8) {
        // Channels 0 to 7 become DACs 100 to 107, the codes reading() looks up.
        const uint16_t code = uint16_t(100 + r.data[0]);
        const double zero = code == 104 || code == 107 ? 9.85 : 0.0;
        // Code 255 adds 18 V to the zero, which makes 27.85 V on 104 and 107.
        dacs_[code] = zero + r.data[1] * 18.0 / 255;
        return S_OK;
    }
    if (address == 0x38 && mux71_ == 5) {
        if (r.direction == 1) {
            // Only reads fail; writes still change the port and are recorded.
            if (port38ReadsFail_) return E_FAIL;
            r.reply(port38_);
        } else {
            if (r.data.size() < 2) return E_FAIL;
            port38_[0] = r.data[0];
            port38_[1] = r.data[1];
            port38Writes_.push_back({r.data[0], r.data[1]});
        }
        return S_OK;
    }
    if (address == 0x0D && mux71_ == 4 && r.direction == 0 && r.data.size() >= 2) {
        // High byte first, twelve bits kept: 0xFF, 0xFF gives 4095.
        dacCode_ = static_cast<uint16_t>(((r.data[0] << 8) | r.data[1]) & 0x0FFF);
        return S_OK;
    }
    return E_FAIL;  // nobody acknowledges
}

void CompactBoard::setMarkerPort(uint8_t first, uint8_t second) {
    std::lock_guard hold(lock_);
    port38_[0] = first;
    port38_[1] = second;
}

void CompactBoard::setMarkerReadsFail(bool fail) {
    std::lock_guard hold(lock_);
    port38ReadsFail_ = fail;
}

// Returns a copy in the order written, so later writes do not disturb the caller.
std::vector<std::array<uint8_t, 2>> CompactBoard::markerWrites() const {
    std::lock_guard hold(lock_);
    return port38Writes_;
}

// What comes back depends on EEPROM 1: a first byte of 0xC2 starts the diagnostic program,
// anything else the loader. Memories, DACs and FPGA registers keep their contents.
void CompactBoard::reset() {
    std::lock_guard hold(lock_);
    ++resets_;
    if (!comesBack_) {
        setProduct(0);
        return;
    }
    setProduct(eeprom1_.at(0) == 0xC2 ? kDiagnosticProduct : kLoaderProduct);
}

void CompactBoard::setComesBackAfterReset(bool back) {
    std::lock_guard hold(lock_);
    comesBack_ = back;
}

void CompactBoard::setSwappedAddressLines(int a, int b) {
    std::lock_guard hold(lock_);
    swapA_ = a;
    swapB_ = b;
}

void CompactBoard::setIgnoresChipRecord(bool ignores) {
    std::lock_guard hold(lock_);
    ignoresChipRecord_ = ignores;
}

bool CompactBoard::wrapping() const {
    std::lock_guard hold(lock_);
    return wrapping_;
}

void CompactBoard::setSilent(bool silent) {
    std::lock_guard hold(lock_);
    // The check for 0 keeps a repeated call from overwriting the remembered product with 0.
    if (silent && state_->productId != 0) {
        silencedProduct_ = state_->productId;
        setProduct(0);
    } else if (!silent && state_->productId == 0) {
        setProduct(silencedProduct_);
    }
}

int CompactBoard::resets() const {
    std::lock_guard hold(lock_);
    return resets_;
}

void CompactBoard::setJumper(bool fitted) {
    std::lock_guard hold(lock_);
    jumper_ = fitted;
}

void CompactBoard::setSerialCorruption(uint8_t pattern) {
    std::lock_guard hold(lock_);
    corruptPattern_ = pattern;
}

void CompactBoard::setExternalDacGainError(double gainError) {
    std::lock_guard hold(lock_);
    dacGainError_ = gainError;
}

double CompactBoard::externalDacVolts() const {
    std::lock_guard hold(lock_);
    // Code 4095 is 3.305 V; 2048 is 1.653 V, and a gain error of 0.01 lifts that to 1.669 V.
    return dacCode_ * 3.305 / 4095 * (1 + dacGainError_);
}

uint8_t CompactBoard::fx2Port(uint8_t port) const {
    std::lock_guard hold(lock_);
    const auto it = ports_.find(port);
    return it == ports_.end() ? 0 : it->second;
}

void CompactBoard::setChannelReading(uint16_t code, float volts) {
    {
        // Kept in two places: the override outranks the computed reading, and the parameter is
        // what channelSet returns.
        std::lock_guard hold(lock_);
        overrides_[code] = volts;
    }
    persona_->setParameter(code, volts, "");
}

// Values set through the octal DAC do not appear here, because they go to dacs_ alone.
float CompactBoard::channelSet(uint16_t code) const { return persona_->parameter(code); }

uint16_t CompactBoard::externalDacCode() const {
    std::lock_guard hold(lock_);
    return dacCode_;
}

uint16_t CompactBoard::productId() const {
    std::lock_guard hold(lock_);
    return state_->productId;
}

uint8_t CompactBoard::fpgaRegister(uint16_t address) const {
    std::lock_guard hold(lock_);
    const auto it = fpga_.find(address);
    return it == fpga_.end() ? 0 : it->second;
}

int CompactBoard::hexDownloads() const {
    std::lock_guard hold(lock_);
    return cpuReset_.hexDownloads();
}

void CompactBoard::setRevision(uint8_t revision, bool testBitFollows) {
    std::lock_guard hold(lock_);
    ram_.write(0xE60A, std::vector<uint8_t>{revision});
    // Bit 0 of 0xE628 then reads 0 whatever is written.
    if (!testBitFollows) ram_.stickBits(0xE628, 0x01, 0x00);
}

}  // namespace kestrola::hw::testing
