#include "hardware/testing/usb_ccd/lscan_main_board.h"

namespace kestrola::hw::testing {

LScanMainBoard::LScanMainBoard(FakeUsb& usb, uint16_t productId) {
    state_ = usb.addLibraryBoard(productId, u"LSM1");
    board_ = std::make_unique<Fx2Board>(state_);
    board_->serveInternalRam(internal_);
    board_->serveExternalRam(ram_);
    board_->serveEeprom(eeprom_);
}

}  // namespace kestrola::hw::testing
