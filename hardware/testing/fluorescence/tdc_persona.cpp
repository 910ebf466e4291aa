#include "hardware/testing/fluorescence/tdc_persona.h"

#include <vector>

namespace kestrola::hw::testing {

TdcPersona::TdcPersona(std::shared_ptr<FakeBoardState> board, bool programmed, std::u16string product)
    : state_(board), fx2_(board), emulator_(fx2_, 0x0403, programmed), product_(std::move(product)) {
    state_->productIndex = 2;
    state_->endpoints = {
        {7, 5, 0x01, 2, 64, 0}, {7, 5, 0x81, 2, 64, 0}, {7, 5, kBulkEndpoint, 2, 512, 0}};
    fx2_.serveStrings([this] { return product_; });
    // The two EEPROMs of the board tests, selected by I2C address: 0x51
    // the boot EEPROM, 0x56 the second.
    fx2_.on(0xA4, [this](Fx2Request& r) {
        emulator_.selectEeprom(r.value == 0x56 ? 1 : 0);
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
    // The board's other 0xB2 registers read as zeros.
    fx2_.on(0xB2, [](Fx2Request& r) {
        if (r.direction == 1) r.reply(std::vector<uint8_t>(r.data.size(), 0));
        return S_OK;
    });
    // Controller-specific parameters: none the board asks for (reads answer zeros).
    fx2_.on(0xB4, [](Fx2Request& r) {
        if (r.direction == 1) r.reply(std::vector<uint8_t>(r.data.size(), 0));
        return S_OK;
    });
    // The camera read's announcement, answered empty.
    fx2_.on(0xB1, [](Fx2Request& r) {
        r.answered = 0;
        return S_OK;
    });
    // The board's other requests are taken and answered with zeros; the
    // start of an exposure sends the address counter.
    fx2_.on(0xB0, [this](Fx2Request& r) {
        if (r.direction == 1) r.reply(std::vector<uint8_t>(r.data.size(), 0));
        const bool start = (r.direction == 1 && r.index == 13) || (r.direction == 0 && r.index == 0x52);
        if (start) {
            std::vector<uint8_t> samples;
            samples.reserve(65536 * 2);
            int32_t gap = -1;
            {
                std::lock_guard hold(lock_);
                gap = gap_;
            }
            for (uint32_t a = 0; samples.size() < 65536 * 2; ++a) {
                if (int32_t(a) == gap) continue;
                samples.push_back(uint8_t(a));
                samples.push_back(uint8_t(a >> 8));
            }
            fx2_.queueBulk(kBulkEndpoint, samples);
        }
        return S_OK;
    });
}

}  // namespace kestrola::hw::testing
