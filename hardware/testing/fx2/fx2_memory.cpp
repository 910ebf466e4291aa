/*
 * Byte memories with stuck bits, and an I2C bus whose transfers go to whichever device answers an
 * address. The bus looks among its own devices first, then behind the selected channels of its
 * multiplexers. A multiplexer's channel choice and a memory device's pointer persist between
 * transfers, so a controller has to select and address before it reads.
 */
#include "hardware/testing/fx2/fx2_memory.h"

#include <algorithm>

namespace kestrola::hw::testing {

Fx2Memory::Fx2Memory(size_t size, uint32_t base, uint8_t fill) : bytes_(size, fill), base_(base) {}

bool Fx2Memory::inRange(uint32_t address, size_t count) const {
    // The base check comes first so the subtraction can't wrap. In 256 bytes at base 0, 4 bytes
    // from 254 end at 258 and fail.
    return address >= base_ && size_t(address - base_) + count <= bytes_.size();
}

bool Fx2Memory::read(uint32_t address, std::span<uint8_t> out) const {
    if (!inRange(address, out.size())) return false;
    // Goes through at() so that stuck bits show in the result.
    for (size_t i = 0; i < out.size(); ++i) out[i] = at(address + static_cast<uint32_t>(i));
    return true;
}

bool Fx2Memory::write(uint32_t address, std::span<const uint8_t> bytes) {
    if (!inRange(address, bytes.size())) return false;
    // Bytes are stored as sent; stuck bits are applied on reading only.
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + (address - base_));
    written_ += bytes.size();
    return true;
}

uint8_t Fx2Memory::at(uint32_t address) const {
    if (!inRange(address, 1)) return 0;
    uint8_t value = bytes_[address - base_];
    if (auto s = stuck_.find(address); s != stuck_.end())
        value = static_cast<uint8_t>((value & ~s->second.first) | (s->second.second & s->second.first));
    return value;
}

std::vector<uint8_t> Fx2Memory::bytes(uint32_t address, size_t count) const {
    std::vector<uint8_t> out(count);
    for (size_t i = 0; i < count; ++i) out[i] = at(address + static_cast<uint32_t>(i));
    return out;
}

void Fx2Memory::fill(uint8_t value) { std::fill(bytes_.begin(), bytes_.end(), value); }

void Fx2Memory::stickBits(uint32_t address, uint8_t mask, uint8_t value) {
    stuck_[address] = {mask, value};
}

void Fx2I2cBus::attach(uint8_t address, std::shared_ptr<Fx2I2cDevice> device) {
    devices_[address] = std::move(device);
}

std::shared_ptr<Fx2I2cMux> Fx2I2cBus::attachMux(uint8_t address, int channels,
                                                bool enableBitForm) {
    auto mux = std::make_shared<Fx2I2cMux>(channels, enableBitForm);
    devices_[address] = mux;
    muxes_.push_back(mux);
    return mux;
}

Fx2I2cDevice* Fx2I2cBus::find(uint8_t address) {
    if (auto d = devices_.find(address); d != devices_.end()) return d->second.get();
    // Multiplexers are asked in the order they were attached; the first match answers.
    for (auto& mux : muxes_)
        if (Fx2I2cDevice* d = mux->find(address)) return d;
    return nullptr;
}

bool Fx2I2cBus::write(uint8_t address, std::span<const uint8_t> bytes) {
    Fx2I2cDevice* d = find(address);
    return d && d->write(bytes);
}

bool Fx2I2cBus::read(uint8_t address, std::span<uint8_t> out) {
    Fx2I2cDevice* d = find(address);
    return d && d->read(out);
}

void Fx2I2cMux::attach(int channel, uint8_t address, std::shared_ptr<Fx2I2cDevice> device) {
    // A channel number outside the multiplexer throws std::out_of_range.
    channels_.at(static_cast<size_t>(channel))[address] = std::move(device);
}

bool Fx2I2cMux::write(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return false;
    // Of several bytes sent, the last one stays as the selection.
    selected_ = bytes.back();
    return true;
}

bool Fx2I2cMux::read(std::span<uint8_t> out) {
    std::fill(out.begin(), out.end(), selected_);
    return true;
}

Fx2I2cDevice* Fx2I2cMux::find(uint8_t address) {
    for (size_t c = 0; c < channels_.size() && c < 8; ++c) {
        // Control byte 6 selects channel 2 alone in the enable-bit form, but channels 1 and 2 in
        // the bit-per-channel form.
        const bool on = enableBitForm_ ? (selected_ & 4) && (selected_ & 3u) == c
                                       : (selected_ & (1u << c)) != 0;
        if (!on) continue;
        if (auto d = channels_[c].find(address); d != channels_[c].end()) return d->second.get();
    }
    return nullptr;
}

Fx2I2cMemory::Fx2I2cMemory(size_t size, int addressBytes)
    : memory_(size), addressBytes_(addressBytes) {}

bool Fx2I2cMemory::write(std::span<const uint8_t> bytes) {
    if (bytes.size() < size_t(addressBytes_)) return false;
    pointer_ = 0;
    // High byte first: 0x01 0x20 gives 0x0120.
    for (int i = 0; i < addressBytes_; ++i) pointer_ = (pointer_ << 8) | bytes[size_t(i)];
    const auto data = bytes.subspan(size_t(addressBytes_));
    // The pointer has already moved when the data doesn't fit. A write of address bytes alone
    // stores nothing and sets up the next read.
    if (!memory_.write(pointer_, data)) return false;
    pointer_ += static_cast<uint32_t>(data.size());
    return true;
}

bool Fx2I2cMemory::read(std::span<uint8_t> out) {
    if (!memory_.read(pointer_, out)) return false;
    pointer_ += static_cast<uint32_t>(out.size());
    return true;
}

bool Fx2I2cRecorder::write(std::span<const uint8_t> bytes) {
    writes_.emplace_back(bytes.begin(), bytes.end());
    return true;
}

bool Fx2I2cRecorder::read(std::span<uint8_t> out) {
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = reply_.empty() ? 0 : reply_[i % reply_.size()];
    return true;
}

}  // namespace kestrola::hw::testing
