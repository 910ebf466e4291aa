/*
 * Serves the memory requests of a simulated board by registering handlers that work on this
 * object's stores. Control enters through the board, which calls a handler; the handler takes
 * lock_, so a test can plant faults or read registers from another thread meanwhile. The EEPROM
 * chosen by 0xA4 is remembered, and later 0xA2 requests go to it. installAddressWrap stands apart
 * and works on a camera persona's frames instead.
 */
#include "hardware/testing/usb_ccd/board_memory.h"

#include <vector>

namespace kestrola::hw::testing {

Fx2BoardMemory::Fx2BoardMemory(Fx2Board& board, uint16_t programProduct)
    : board_(board), programProduct_(programProduct) {
    ram_.write(0xE60A, std::vector<uint8_t>{4});
    board_.on(0xA0, [this](Fx2Request& r) { return internalRam(r); });
    board_.on(0xA3, [this](Fx2Request& r) { return externalRam(r); });
    board_.on(0xA4, 1, [this](Fx2Request& r) -> HRESULT {
        std::lock_guard hold(lock_);
        // A refused address leaves the earlier selection in force.
        if (r.direction != 0 || (r.value != 0x51 && r.value != 0x56)) return E_FAIL;
        selected_ = static_cast<uint8_t>(r.value);
        return S_OK;
    });
    board_.on(0xA2, [this](Fx2Request& r) { return eepromRequest(r); });
    board_.on(0xB2, 0xCA, [this](Fx2Request& r) -> HRESULT {
        std::lock_guard hold(lock_);
        // count() comes first so that reading an unwritten register gives 0 without adding an
        // entry.
        const uint8_t value = fpga_.count(r.value) ? fpga_[r.value] : 0;
        r.reply({&value, 1});
        return S_OK;
    });
    board_.on(0xB2, 0xCB, [this](Fx2Request& r) -> HRESULT {
        std::lock_guard hold(lock_);
        if (r.data.empty()) return E_FAIL;
        uint8_t& cell = fpga_[r.value];
        // A held register only gains bits: 0x05 followed by 0x02 reads back 0x07.
        cell = fpgaBitsHeld_.count(r.value) ? uint8_t(cell | r.data[0]) : r.data[0];
        return S_OK;
    });
}

HRESULT Fx2BoardMemory::internalRam(Fx2Request& r) {
    std::lock_guard hold(lock_);
    // The CPU reset sees the request before the memory takes it; if it yields a product id the
    // board takes that identity, and the request is served either way.
    if (const auto product = cpuReset_.follow(r, internalRam_, programProduct_)) board_.state().productId = *product;
    return Fx2MemoryRequest(internalRam_, r);
}

HRESULT Fx2BoardMemory::externalRam(Fx2Request& r) {
    std::lock_guard hold(lock_);
    if (r.direction == 0) return ram_.write(r.value, r.data) ? S_OK : E_FAIL;
    if (!ram_.read(r.value, r.data)) return E_FAIL;
    // The registers are mapped by the board's own program, not under the
    // RAM-test program or the loader.
    if (overlay_ && board_.state().productId == programProduct_)
        for (size_t i = 0; i < r.data.size(); ++i) overlay_(static_cast<uint16_t>(r.value + i), &r.data[i]);
    r.answered = static_cast<uint32_t>(r.data.size());
    return S_OK;
}

HRESULT Fx2BoardMemory::eepromRequest(Fx2Request& r) {
    std::lock_guard hold(lock_);
    return Fx2MemoryRequest(selected_ == 0x56 ? eeprom2_ : eeprom1_, r);
}

void Fx2BoardMemory::holdFpgaBitsSet(uint16_t address) {
    std::lock_guard hold(lock_);
    fpgaBitsHeld_.insert(address);
}

uint8_t Fx2BoardMemory::fpgaRegister(uint16_t address) const {
    std::lock_guard hold(lock_);
    const auto it = fpga_.find(address);
    return it == fpga_.end() ? 0 : it->second;
}

int Fx2BoardMemory::hexDownloads() const {
    std::lock_guard hold(lock_);
    return cpuReset_.hexDownloads();
}

// The overlay runs inside externalRam with lock_ held, so it must not call a method here that
// locks; std::mutex is not recursive.
void Fx2BoardMemory::setReadOverlay(std::function<void(uint16_t, uint8_t*)> overlay) {
    std::lock_guard hold(lock_);
    overlay_ = std::move(overlay);
}

void installAddressWrap(NoctanePersona& persona) {
    // The handler keeps a reference, so the persona must live as long as the board may call it.
    persona.board().on(0xB0, 28, [&persona](Fx2Request& r) -> HRESULT {
        if (r.direction != 0 || r.data.size() < 6) return S_OK;
        // Low byte first: 0x97, 0x00 gives 151.
        auto word = [&](size_t at) { return uint16_t(r.data[at] | r.data[at + 1] << 8); };
        CameraChipRecord& chip = persona.chip();
        chip.chipType = word(0);
        chip.activeX = word(2);
        chip.activeY = word(4);
        const bool wrap = chip.chipType == 151 && chip.activeX == 256 && chip.activeY == 256;
        if (!wrap) {
            persona.setRepeatsFrame(false);
            return S_OK;
        }
        persona.setGeometry(512, 65536);
        persona.setPoints([](uint32_t, uint32_t point) { return uint16_t(point & 0xFFFF); });
        persona.setRepeatsFrame(true);
        return S_OK;
    });
}

}  // namespace kestrola::hw::testing
