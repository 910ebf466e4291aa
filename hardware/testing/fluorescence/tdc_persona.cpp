#include "hardware/testing/fluorescence/tdc_persona.h"

namespace kestrola::hw::testing {

TdcPersona::TdcPersona(std::shared_ptr<FakeBoardState> board, bool programmed, std::u16string product)
    : state_(board), fx2_(board), emulator_(fx2_, 0x0403, programmed), product_(std::move(product)) {
    state_->productIndex = 2;
    fx2_.serveStrings([this] { return product_; });
    fx2_.on(0xB2, 203, [this](Fx2Request& r) {
        std::lock_guard hold(lock_);
        if (!r.data.empty() && !stuck_) fpga_ = r.data[0];
        return S_OK;
    });
    fx2_.on(0xB2, 202, [this](Fx2Request& r) {
        std::lock_guard hold(lock_);
        r.reply(std::vector<uint8_t>{fpga_});
        return S_OK;
    });
    // The board's other requests are taken and answered with zeros.
    fx2_.on(0xB0, [](Fx2Request& r) {
        if (r.direction == 1) r.reply(std::vector<uint8_t>(r.data.size(), 0));
        return S_OK;
    });
}

}  // namespace kestrola::hw::testing
