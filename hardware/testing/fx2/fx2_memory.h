#pragma once
// Memories and the I2C bus of a simulated FX2 board (fx2_board.h).
//
// Fx2Memory: a byte range at a base address (internal or external RAM, a
// board SRAM, an EEPROM) with fault injection: a stuck bit reads as its
// stuck value whatever was written, so a memory test finds it. Accesses
// outside the range fail (the request stalls).
//
// Fx2I2cBus: 7-bit device addresses, each an Fx2I2cDevice. A multiplexer
// (Fx2I2cMux) is itself a device: the byte written to it selects its
// channels (a bit per channel, or an enable bit and a channel number), and the devices behind a selected channel
// answer on the bus as well. A transfer to an address nobody answers fails
// (no acknowledge). Ready-made devices: a memory with an address pointer of
// one or two bytes (an EEPROM, a register file), and a device that records
// what was written to it and answers a fixed reply.

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

namespace kestrola::hw::testing {

class Fx2Memory {
public:
    explicit Fx2Memory(size_t size, uint32_t base = 0, uint8_t fill = 0xFF);

    bool read(uint32_t address, std::span<uint8_t> out) const;
    bool write(uint32_t address, std::span<const uint8_t> bytes);
    uint8_t at(uint32_t address) const;  // 0 outside the range
    std::vector<uint8_t> bytes(uint32_t address, size_t count) const;
    void fill(uint8_t value);
    size_t size() const { return bytes_.size(); }
    uint32_t base() const { return base_; }
    // Bytes written since construction or the last clearWrites.
    size_t bytesWritten() const { return written_; }
    void clearWrites() { written_ = 0; }

    // The bits of `mask` at `address` always read as those of `value`.
    void stickBits(uint32_t address, uint8_t mask, uint8_t value);

private:
    bool inRange(uint32_t address, size_t count) const;

    std::vector<uint8_t> bytes_;
    uint32_t base_;
    size_t written_ = 0;
    std::map<uint32_t, std::pair<uint8_t, uint8_t>> stuck_;  // mask, value
};

class Fx2I2cDevice {
public:
    virtual ~Fx2I2cDevice() = default;
    // False: no acknowledge.
    virtual bool write(std::span<const uint8_t> bytes) = 0;
    virtual bool read(std::span<uint8_t> out) = 0;
};

class Fx2I2cMux;

class Fx2I2cBus {
public:
    void attach(uint8_t address, std::shared_ptr<Fx2I2cDevice> device);
    // A multiplexer at `address`; devices are attached to its channels.
    std::shared_ptr<Fx2I2cMux> attachMux(uint8_t address, int channels, bool enableBitForm = false);
    bool write(uint8_t address, std::span<const uint8_t> bytes);
    bool read(uint8_t address, std::span<uint8_t> out);

private:
    Fx2I2cDevice* find(uint8_t address);

    std::map<uint8_t, std::shared_ptr<Fx2I2cDevice>> devices_;
    std::vector<std::shared_ptr<Fx2I2cMux>> muxes_;
};

class Fx2I2cMux final : public Fx2I2cDevice {
public:
    // `enableBitForm`: the control byte is 4 + channel number (bit 2 set
    // enables the channel in its low bits), else a bit per channel.
    Fx2I2cMux(int channels, bool enableBitForm)
        : channels_(static_cast<size_t>(channels)), enableBitForm_(enableBitForm) {}
    void attach(int channel, uint8_t address, std::shared_ptr<Fx2I2cDevice> device);
    bool write(std::span<const uint8_t> bytes) override;
    bool read(std::span<uint8_t> out) override;
    uint8_t selected() const { return selected_; }
    // The device at `address` behind a selected channel, else null.
    Fx2I2cDevice* find(uint8_t address);

private:
    std::vector<std::map<uint8_t, std::shared_ptr<Fx2I2cDevice>>> channels_;
    bool enableBitForm_;
    uint8_t selected_ = 0;
};

// A memory behind an address pointer: a write sets the pointer (its first
// `addressBytes` bytes, high byte first) and stores the rest from there; a
// read goes on from the pointer.
class Fx2I2cMemory final : public Fx2I2cDevice {
public:
    Fx2I2cMemory(size_t size, int addressBytes);
    bool write(std::span<const uint8_t> bytes) override;
    bool read(std::span<uint8_t> out) override;
    Fx2Memory& memory() { return memory_; }

private:
    Fx2Memory memory_;
    int addressBytes_;
    uint32_t pointer_ = 0;
};

// Records every write and answers reads with a fixed reply (repeated).
class Fx2I2cRecorder final : public Fx2I2cDevice {
public:
    explicit Fx2I2cRecorder(std::vector<uint8_t> reply = {}) : reply_(std::move(reply)) {}
    bool write(std::span<const uint8_t> bytes) override;
    bool read(std::span<uint8_t> out) override;
    const std::vector<std::vector<uint8_t>>& writes() const { return writes_; }
    void setReply(std::vector<uint8_t> reply) { reply_ = std::move(reply); }

private:
    std::vector<uint8_t> reply_;
    std::vector<std::vector<uint8_t>> writes_;
};

}  // namespace kestrola::hw::testing
