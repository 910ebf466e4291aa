#include "hardware/testing/usb_ccd/lscan_fixture_persona.h"

namespace kestrola::hw::testing {

LScanFixturePersona::LScanFixturePersona(FakeUsb& usb, uint16_t productId) {
    state_ = usb.addLibraryBoard(productId, u"LSF1");
    board_ = std::make_unique<Fx2Board>(state_);
    lines_.fill(-1);
    board_->on(0xB2, 110, [this](Fx2Request& r) {
        std::lock_guard hold(lock_);
        r.reply({&boardId_, 1});
        return S_OK;
    });
    board_->on(0xB2, 9, [this](Fx2Request& r) {
        std::lock_guard hold(lock_);
        r.reply({&regs_[r.value & 0xFF], 1});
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

std::array<int, 16> LScanFixturePersona::lines() const {
    std::lock_guard hold(lock_);
    return lines_;
}

int LScanFixturePersona::lineWrites() const {
    std::lock_guard hold(lock_);
    return lineWrites_;
}

}  // namespace kestrola::hw::testing
