#pragma once
// The line-scan main board under test, from a blank boot EEPROM to its
// running main program, on the photodiode-array board persona.
//
// Start-up: a board with a blank boot EEPROM enumerates as the bare chip
// (product 34323); a programmed one runs its main program (product 5).
// Whatever the chip runs is decided when its CPU leaves reset, by the first
// byte of its internal RAM: the boot loader's marker keeps it the bare chip
// (serving its external RAM on 0xA3 and its EEPROM on 0xA2), the RAM-test
// program's marker too; anything else is a main program, and the board
// enumerates as product 5.
//
// The running board: the family's requests (identification, status, start,
// read-out), the FPGA scratch register, its two offset DACs on its own I2C
// bus (12 the main one, 14 the shadow, 3.3 V over 4096 counts), the offset
// in millivolts (0xB2 index 15), the AD9826 red-channel offset (index 16,
// sign and magnitude in 9 bits), the wrap mode (index 21), the serial port
// loop-back (120 select, 121 write, 122 read), the supply request (123) and
// a slave I2C port at 16 reached through the fixture (it takes only messages
// whose check byte is right).
//
// The AD9826 chain's counts follow the fixture's references (RO_DAC1 and
// RO_DAC2, the fixture's DACs 12 and 13) and the board's offset DAC:
//   Toshiba head:   16384 x (2.405 x offset - 1.6 x RO_DAC1) + 16 x red offset
//   Hamamatsu head: 16384 x gain x (RO_DAC2 - RO_DAC1) + 400
// each bent by the injected non-linearity (c + k x c x (c - 65535) / 65535),
// with alternating noise of the set size, clipped to 16 bits. In wrap mode
// each pixel holds the next of a running address count instead.
//
// Faults: stick bits of a RAM or EEPROM cell (Fx2Memory::stickBits), stuck
// address lines of the wrap count, the board gain, the non-linearity, a board that stays busy, a
// serial read one byte short.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "hardware/testing/fake_usb.h"
#include "hardware/testing/fx2/fx2_board.h"
#include "hardware/testing/fx2/fx2_memory.h"
#include "hardware/testing/usb_ccd/lscan_fixture_persona.h"
#include "hardware/testing/usb_ccd/pda_persona.h"

namespace kestrola::hw::testing {

class LScanMainBoard : public PdaPersona {
public:
    static constexpr uint16_t kBlankProduct = 34323;
    static constexpr uint16_t kRunningProduct = 5;
    // First bytes of the boot loader and of the RAM-test program.
    static constexpr uint8_t kLoaderMarker = 0xA5;
    static constexpr uint8_t kTestProgramMarker = 0xA6;
    enum class Head { toshiba, hamamatsu };

    // `fixture` may be null: no references, nothing read back.
    explicit LScanMainBoard(FakeUsb& usb, LScanFixturePersona* fixture = nullptr,
                            uint16_t productId = kBlankProduct, uint16_t pixels = 1024);

    Fx2Memory& ram() { return externalRam_; }
    Fx2Memory& internalRam() { return internalRam_; }
    Fx2Memory& eeprom() { return eeprom_; }
    bool running() const { return state_->productId == kRunningProduct; }
    // Main programs the CPU started, and the bytes of internal RAM that the
    // last one was downloaded into (from address 0 to the highest written).
    int programStarts() const;
    std::vector<uint8_t> lastProgram() const;

    void setHead(Head head);
    void setGain(double gain);
    // Volts the Hamamatsu head's input adds to the fixture's signal.
    void setInputOffset(double volts);
    void setNonLinearity(double k);
    void setNoise(double sigma);
    void setBusy(bool busy);
    // Acquisitions end without sending their spectrum: the read of it fails.
    void setFramesLost(bool lost);
    void setSerialShortBy(int bytes);
    // The loop-back returns the bytes at these places with `bits` set (a
    // shorted line).
    void setSerialStuckBits(std::vector<size_t> places, uint8_t bits);
    // Address lines of the wrap count stuck high (ORed into every word).
    void setWrapStuckBits(uint16_t bits);
    // The slave port's reply bytes 2-5 are those of the last integration
    // time set, with `corrupt` XOR-ed into byte 3.
    void setSlaveCorruption(uint8_t corrupt);

    double dacVolts(uint8_t address) const;  // 12 or 14
    int redOffset() const;
    void setRedOffset(int offset);
    int offsetMillivolts() const;
    bool wrapMode() const;
    int acquisitions() const;

private:
    class Dac;
    double counts() const;
    void queueSpectrum();
    bool slave(bool read, std::span<uint8_t> data);

    LScanFixturePersona* fixture_;
    std::shared_ptr<Dac> dac12_, dac14_;
    mutable std::mutex lock_;
    Head head_ = Head::toshiba;
    double gain_ = 4.0, nonLinearity_ = 0.0, noise_ = 5.0, inputOffset_ = 0.0;
    bool busy_ = false, wrap_ = false, framesLost_ = false;
    int serialShort_ = 0;
    std::vector<size_t> serialStuckAt_;
    uint8_t serialStuckBits_ = 0;
    int red_ = 0;
    int millivolts_ = 0;
    uint32_t wrapCount_ = 0;
    uint16_t wrapStuck_ = 0;
    int acquisitions_ = 0;
    int programStarts_ = 0;
    uint32_t programEnd_ = 0, writeEnd_ = 0;
    std::vector<uint8_t> serial_;
    std::array<uint8_t, 8> slaveTime_{};
    uint8_t slaveCommand_ = 0;
    uint8_t slaveCorrupt_ = 0;
};

}  // namespace kestrola::hw::testing
