/*
 * Simulates in memory what the fluorescence boards have in common. The constructor registers
 * handlers for four vendor requests, which pass reads and writes on to RAM, EEPROM or the I2C
 * devices and turn a refused access into E_FAIL. cpu() also follows the reset register through
 * hold, writes and release, and the release picks the new product id. The rail setters turn volts
 * into the counts that the simulated converters then report.
 */
#include "hardware/testing/fluorescence/usb_board_emulator.h"

#include <cmath>

namespace kestrola::hw::testing {

bool Ads7828::write(std::span<const uint8_t> bytes) {
    if (silent_) return false;
    // An empty write succeeds and keeps the channel chosen before.
    if (bytes.empty()) return true;
    const uint8_t command = bytes[0];
    // Single-ended: bit 6 the odd channel, bits 5-4 the pair.
    const int select = (command >> 4) & 7;
    std::lock_guard hold(lock_);
    // Command 0xD0 gives select 5: the odd bit is set and the pair is 1, so channel 3.
    selected_ = ((select & 4) ? 1 : 0) | ((select & 3) << 1);
    return true;
}

bool Ads7828::read(std::span<uint8_t> out) {
    if (silent_) return false;
    std::lock_guard hold(lock_);
    const uint16_t counts = counts_[selected_] & 0x0FFF;
    // The high byte goes first: 3000 counts are sent as 0x0B, 0xB8.
    if (out.size() >= 1) out[0] = uint8_t(counts >> 8);
    if (out.size() >= 2) out[1] = uint8_t(counts);
    return true;
}

void Ads7828::setCounts(int channel, uint16_t counts) {
    std::lock_guard hold(lock_);
    counts_[channel & 7] = counts;
}

UsbBoardEmulator::UsbBoardEmulator(Fx2Board& board, uint16_t mainId, bool programmed)
    : board_(board), mainId_(mainId) {
    board_.state().productId = programmed ? mainId : kUnprogrammed;
    board_.on(0xA0, [this](Fx2Request& r) { return cpu(r); });
    board_.on(0xA3, [this](Fx2Request& r) -> HRESULT {
        // The hook runs before the bytes are stored, so external RAM still holds the old value at
        // that moment.
        if (r.direction == 0 && externalHook_) externalHook_(r.value);
        uint8_t value = 0;
        // The read hook is asked for single-byte reads alone; longer ones come straight from
        // memory.
        if (r.direction == 1 && r.data.size() == 1 && externalRead_ && externalRead_(r.value, &value)) {
            r.data[0] = value;
            r.answered = 1;
            return S_OK;
        }
        const bool ok = r.direction == 1 ? external_.read(r.value, r.data) : external_.write(r.value, r.data);
        if (!ok) return E_FAIL;
        r.answered = uint32_t(r.data.size());
        return S_OK;
    });
    external_.write(0xE60A, std::array<uint8_t, 1>{4});
    external_.write(0x8088, std::array<uint8_t, 1>{1});  // one source-mirror sensor
    board_.on(0xA2, [this](Fx2Request& r) -> HRESULT {
        // A nonzero index reaches the second EEPROM whatever is selected; index 0 follows
        // selectEeprom().
        Fx2Memory& memory = (r.index ? 1 : selected_.load()) ? eeprom1_ : eeprom0_;
        const bool ok = r.direction == 1 ? memory.read(r.value, r.data) : memory.write(r.value, r.data);
        if (!ok) return E_FAIL;
        r.answered = uint32_t(r.data.size());
        return S_OK;
    });
    board_.on(0xD2, [this](Fx2Request& r) -> HRESULT {
        const uint8_t device = uint8_t(r.value & 0x7F);
        const bool ok = r.direction == 1 ? bus_.read(device, r.data) : bus_.write(device, r.data);
        if (!ok) return E_FAIL;
        r.answered = uint32_t(r.data.size());
        return S_OK;
    });
    lm80_ = std::make_shared<Fx2I2cMemory>(256, 1);
    ads_ = std::make_shared<Ads7828>();
    latch_ = std::make_shared<Fx2Latch>();
    bus_.attach(0x28, lm80_);
    bus_.attach(0x48, ads_);
    bus_.attach(0x21, latch_);
    bus_.attachMux(0x70, 4, true);
    // Comes last because it writes through lm80_ and ads_, which must exist by then.
    setHealthyRails();
}

uint16_t UsbBoardEmulator::productId() { return board_.state().productId; }
void UsbBoardEmulator::setProductId(uint16_t id) { board_.state().productId = id; }

HRESULT UsbBoardEmulator::cpu(Fx2Request& r) {
    if (r.direction == 1) {
        if (!internal_.read(r.value, r.data)) return E_FAIL;
        r.answered = uint32_t(r.data.size());
        return S_OK;
    }
    if (r.value == 0xE600 && !r.data.empty()) {
        if (r.data[0] & 1) {
            // Holding the CPU clears the mark, so an 'L' or 'M' from an earlier download cannot
            // decide the next release.
            internal_.write(0x1F00, std::array<uint8_t, 1>{0});
            wroteSinceHold_ = false;
        } else if (!staysAway_) {
            ++downloads_;
            const uint8_t mark = internal_.at(0x1F00);
            if (mark == 'M')
                setProductId(kMemoryTest);
            else if (mark == 'L' || !wroteSinceHold_)
                setProductId(kUnprogrammed);
            else
                setProductId(mainId_);
        } else {
            // The board then shows 0xFFFF as its product id, and the release is not counted in
            // downloads_.
            setProductId(0xFFFF);
        }
        return S_OK;
    }
    // Set before the write is tried, so even a refused one makes the download count as not empty.
    wroteSinceHold_ = true;
    if (!internal_.write(r.value, r.data)) return E_FAIL;
    return S_OK;
}

void UsbBoardEmulator::setLm80Counts(int input, uint8_t counts) {
    lm80_->memory().write(uint32_t(0x20 + input), std::array<uint8_t, 1>{counts});
}

void UsbBoardEmulator::setRevision(uint8_t revision) { latch_->revision = revision; }

void UsbBoardEmulator::setFiveVolts(double volts) {
    // 5.0 V becomes 166 counts. Volts must stay within 0 to 7.68, where the byte reaches 255.
    setLm80Counts(0, uint8_t(std::lround(volts / (7.68 / 255))));
    // The -15 V input through its divider to the +5 V rail.
    const double k = 49.9 / (49.9 + 10.0);
    // Uses the rail as rounded to counts, which is what a reader of input 0 sees: 166 counts are
    // 4.9995 V. With -15.5 V the divider then gives 1.577 V, or 157 counts.
    const double five = std::lround(volts / (7.68 / 255)) * (7.68 / 255);
    const double reading = five * k - (-15.5) * (k - 1);
    setLm80Counts(6, uint8_t(std::lround(reading / (2.56 / 255))));
}

void UsbBoardEmulator::setHealthyRails() {
    const double perCount[6] = {7.68 / 255, 5.12 / 255, 2.56 / 255, 35.072 / 255, 28.16 / 255, 28.16 / 255};
    const double volts[6] = {5.0, 3.3, 1.8, 24.0, 17.64, 15.5};
    // Starts at 1 because setFiveVolts() writes input 0, together with input 6 that depends on it.
    for (int n = 1; n < 6; ++n) setLm80Counts(n, uint8_t(std::lround(volts[n] / perCount[n])));
    setFiveVolts(5.0);
    const double adsPerCount[8] = {2.5 / 4095, 2.5 / 4095, 27.5 / 4095, 5.0 / 4095,
                                   5.0 / 4095, 27.5 / 4095, 2.5 / 4095, 2.5 / 4095};
    const double adsVolts[8] = {0.1, 0.1, 24.0, 4.096, 0.1, 15.5, 2.5, 0.1};
    // On channel 2, 24 V of a 27.5 V range becomes 3574 of 4095 counts.
    for (int c = 0; c < 8; ++c) setAdsCounts(c, uint16_t(std::lround(adsVolts[c] / adsPerCount[c])));
}

std::vector<UsbBoardEmulator::Record> UsbBoardEmulator::MarkedTable(char mark) {
    Record record{1, 0x1F00, 0, {}};
    record.data[0] = uint8_t(mark);
    // The second record, of length 0 and type 1, closes the table.
    return {record, Record{0, 0, 1, {}}};
}

}  // namespace kestrola::hw::testing
