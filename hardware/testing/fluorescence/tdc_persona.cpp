#include "hardware/testing/fluorescence/tdc_persona.h"

namespace kestrola::hw::testing {

TdcPersona::TdcPersona(std::shared_ptr<FakeBoardState> board, bool programmed, std::u16string product)
    : state_(board), fx2_(board), emulator_(fx2_, 0x0403, programmed), product_(std::move(product)) {
    state_->productIndex = 2;
    fx2_.on(6, [this](Fx2Request& r) {
        std::vector<uint8_t> reply;
        if (uint8_t(r.value) == 0) {
            reply = {4, 3, 0x09, 0x04};
        } else {
            reply = {uint8_t(2 + 2 * product_.size()), 3};
            for (char16_t c : product_) {
                reply.push_back(uint8_t(c));
                reply.push_back(uint8_t(c >> 8));
            }
        }
        r.reply(reply);
        return S_OK;
    });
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
