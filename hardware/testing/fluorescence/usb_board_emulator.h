#pragma once
// What the fluorescence boards share on the FX2 board emulator: an EZ-USB
// board that starts unprogrammed (product id 0x8613) or running its main
// program, and changes its product id when its CPU is released after a
// download, as a real board re-enumerates:
//   - a download whose RAM holds the loader mark keeps 0x8613;
//   - one with the memory-test mark comes back as 0x01F0;
//   - any other download that wrote bytes is the main program: its id.
// The marks are one byte at internal RAM 0x1F00 ('L' loader, 'M' memory
// test), as the test's record tables write them (MarkedTable); an empty
// download (no vendor image) is the loader.
// It serves internal RAM and the CPU reset (0xA0), external RAM (0xA3),
// two boot EEPROMs by select (0xA2, index 0 or 1), and an I2C bus on 0xD2
// (value = address; the direction tells a read from a write) with the
// board's monitors: an LM80 (0x28, input registers 0x20-0x26), an ADS7828
// (0x48, single-ended channels by the chip's command byte), a revision
// latch (0x21) and a multiplexer (0x70). Rails and channels are set in
// volts by the test, converted to the chips' counts.
// Faults: stuck bits in external RAM, a board that never comes back.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "hardware/testing/fake_usb.h"
#include "hardware/testing/fx2/fx2_board.h"
#include "hardware/testing/fx2/fx2_memory.h"

namespace kestrola::hw::testing {

// A converter channel by the ADS7828 command byte.
class Ads7828 final : public Fx2I2cDevice {
public:
    bool write(std::span<const uint8_t> bytes) override;
    bool read(std::span<uint8_t> out) override;
    void setCounts(int channel, uint16_t counts);
    // A converter that does not answer: its transfers fail.
    void setSilent(bool silent) { silent_ = silent; }

private:
    std::atomic<bool> silent_{false};
    std::mutex lock_;
    std::array<uint16_t, 8> counts_{};
    std::atomic<int> selected_{0};
};

class Fx2Latch final : public Fx2I2cDevice {
public:
    bool write(std::span<const uint8_t>) override { return true; }
    bool read(std::span<uint8_t> out) override {
        // A latch that stops answering (answers counts down to 0) fails its reads.
        if (answers == 0) return false;
        if (answers > 0) --answers;
        const uint16_t value = uint16_t((provider ? provider() & 0x0FFF : 0) | (revision << 12));
        if (out.size() >= 1) out[0] = uint8_t(value);
        if (out.size() >= 2) out[1] = uint8_t(value >> 8);
        return true;
    }
    std::function<uint16_t()> provider;
    std::atomic<uint8_t> revision{0};
    std::atomic<int32_t> answers{-1};
};

class UsbBoardEmulator {
public:
    static constexpr uint16_t kUnprogrammed = 0x8613;
    static constexpr uint16_t kMemoryTest = 0x01F0;

    UsbBoardEmulator(Fx2Board& board, uint16_t mainId, bool programmed);

    Fx2Memory& internalRam() { return internal_; }
    Fx2Memory& externalRam() { return external_; }
    Fx2Memory& eeprom(int select) { return select ? eeprom1_ : eeprom0_; }
    // The EEPROM that requests with index 0 reach (boards that select by address).
    void selectEeprom(int select) { selected_ = select; }
    Fx2I2cBus& i2c() { return bus_; }
    uint16_t productId();
    void setProductId(uint16_t id);
    // The download that would re-enumerate leaves the board as it was.
    void setStaysAway(bool away) { staysAway_ = away; }
    int32_t downloads() const { return downloads_; }
    // A board register read from external RAM: answers true with its value
    // (sensors), else the memory answers.
    void setExternalReadHook(std::function<bool(uint16_t address, uint8_t* value)> hook) {
        externalRead_ = std::move(hook);
    }
    // The I/O expander at 0x21: the low 12 bits from the board (motor
    // driver home outputs), the revision in the top nibble.
    void setLatchProvider(std::function<uint16_t()> provider) { latch_->provider = std::move(provider); }
    // The latch answers this many more reads, then fails them (-1: always answers).
    void setLatchAnswers(int32_t answers) { latch_->answers = answers; }
    // Runs on every external-RAM write (on the transfer's thread).
    void setExternalWriteHook(std::function<void(uint16_t address)> hook) { externalHook_ = std::move(hook); }

    // The LM80 input n (0-6) reads this many counts; the revision latch.
    void setLm80Counts(int input, uint8_t counts);
    void setAdsCounts(int channel, uint16_t counts) { ads_->setCounts(channel, counts); }
    void setAdsSilent(bool silent) { ads_->setSilent(silent); }
    void setRevision(uint8_t revision);
    // The main board's rails at their expected values.
    void setHealthyRails();
    // LM80 input 0 (+5 V) in volts (the -15 V reading follows it).
    void setFiveVolts(double volts);

    // A record table that writes the mark at 0x1F00 (the image tables of a test).
    struct Record {
        uint8_t length;
        uint16_t address;
        uint8_t type;
        std::array<uint8_t, 16> data;
    };
    static std::vector<Record> MarkedTable(char mark);

private:
    HRESULT cpu(Fx2Request& r);

    Fx2Board& board_;
    const uint16_t mainId_;
    Fx2Memory internal_{0x10000, 0, 0};
    Fx2Memory external_{0x10000, 0, 0};
    Fx2Memory eeprom0_{0x10000, 0, 0xFF};
    Fx2Memory eeprom1_{0x10000, 0, 0xFF};
    Fx2I2cBus bus_;
    std::shared_ptr<Fx2I2cMemory> lm80_;
    std::shared_ptr<Ads7828> ads_;
    std::shared_ptr<Fx2Latch> latch_;
    std::function<bool(uint16_t, uint8_t*)> externalRead_;
    bool wroteSinceHold_ = false;
    bool staysAway_ = false;
    std::atomic<int> selected_{0};
    std::function<void(uint16_t)> externalHook_;
    int32_t downloads_ = 0;
};

}  // namespace kestrola::hw::testing
