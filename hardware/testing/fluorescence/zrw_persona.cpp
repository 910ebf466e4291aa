/*
 * Joins an FX2 board, an I2C emulator and a small store of settings into one simulated board. The
 * constructor hooks a handler to each request it knows. Bus requests then go through a lambda to
 * the emulator's I2C devices, and the command set goes through serve, which keeps its state in
 * fields the test-side setters also change. lock_ guards those fields, and both paths look in
 * failing_ before they do any work. A change of the port register or of an analog input is pushed
 * to the LM80 by FeedLm80.
 */
#include "hardware/testing/fluorescence/zrw_persona.h"

#include <algorithm>
#include <cstring>

namespace kestrola::hw::testing {

namespace {

// The FPGA register: holds what is written unless stuck; a read counted in
// `failures` is not acknowledged.
class FpgaRegister final : public Fx2I2cDevice {
public:
    FpgaRegister(uint8_t* value, bool* stuck, int* failures, std::mutex* lock)
        : value_(value), stuck_(stuck), failures_(failures), lock_(lock) {}
    bool write(std::span<const uint8_t> bytes) override {
        std::lock_guard hold(*lock_);
        // A stuck register still acknowledges the write, so only reading back shows that the old
        // value stayed. An empty write changes nothing.
        if (!bytes.empty() && !*stuck_) *value_ = bytes[0];
        return true;
    }
    bool read(std::span<uint8_t> out) override {
        std::lock_guard hold(*lock_);
        if (*failures_ > 0) {
            --*failures_;
            return false;
        }
        std::fill(out.begin(), out.end(), *value_);
        return true;
    }

private:
    uint8_t* value_;
    bool* stuck_;
    int* failures_;
    std::mutex* lock_;
};

}  // namespace

ZrwPersona::ZrwPersona(std::shared_ptr<FakeBoardState> board, bool programmed)
    : state_(board), fx2_(board), emulator_(fx2_, 0x0401, programmed) {
    // Exactly five characters go to bytes 5-9; the terminating zero is not copied.
    std::memcpy(config_.data() + 5, "00000", 5);
    emulator_.i2c().attach(
        0x62, std::make_shared<FpgaRegister>(&fpga_, &fpgaStuck_, &fpgaReadFailures_, &lock_));
    emulator_.i2c().attachMux(0x71, 4, true);
    auto i2c = [this](Fx2Request& r) -> HRESULT {
        {
            // lock_ is let go before the bus is called, because FpgaRegister takes the same
            // non-recursive mutex; holding it here would deadlock.
            std::lock_guard hold(lock_);
            if (failing_.count(r.request)) return E_FAIL;
        }
        const uint8_t device = uint8_t(r.value & 0x7F);
        const bool ok = r.direction == 1 ? emulator_.i2c().read(device, r.data) : emulator_.i2c().write(device, r.data);
        if (!ok) return E_FAIL;
        r.answered = uint32_t(r.data.size());
        return S_OK;
    };
    fx2_.on(0xED, i2c);
    // Indexes 200 and 201 win over the plain 0xB2 handler set below, since Fx2Board looks up
    // request and index first.
    fx2_.on(0xB2, 200, i2c);
    fx2_.on(0xB2, 201, i2c);
    fx2_.on(0xA4, [this](Fx2Request& r) {
        emulator_.selectEeprom(r.value == 0x55 ? 1 : 0);
        return S_OK;
    });
    for (uint8_t request : {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBD,
                            0xC0, 0xCF, 0xD0})
        fx2_.on(request, [this](Fx2Request& r) { return serve(r); });
}

HRESULT ZrwPersona::serve(Fx2Request& r) {
    std::lock_guard hold(lock_);
    if (failing_.count(r.request)) return E_FAIL;
    if (r.request == 0xBB && r.index == 0x90) {
        if (r.direction == 0 && !r.data.empty()) {
            port_ = r.data[0];
            // The port chooses the input and the high voltage, so the LM80 count has to follow
            // each write.
            FeedLm80();
        }
        if (r.direction == 1 && !r.data.empty()) r.reply(std::vector<uint8_t>{port_});
        return S_OK;
    }
    if (r.request == 0xB1 && r.direction == 0) {
        // A short write replaces only the leading digits; bytes past the fifth are ignored.
        std::copy_n(r.data.begin(), std::min<size_t>(r.data.size(), 5), config_.begin() + 5);
        return S_OK;
    }
    if (r.request == 0xB0 && r.direction == 1) {
        // Cut by configReply_ here, not by answer, so CutReply has no effect on 0xB0.
        r.reply(std::span<const uint8_t>(config_.data(), std::min(configReply_, config_.size())));
        return S_OK;
    }
    if (r.request == 0xB2 && r.direction == 1) {
        answer(r, {status_, 0, 0, 0});
        return S_OK;
    }
    if (r.direction == 0) {
        stored_[{r.request, r.index}] = std::vector<uint8_t>(r.data.begin(), r.data.end());
        return S_OK;
    }
    auto it = stored_.find({r.request, r.index});
    // As long as the host asked for: zeros for a setting not yet written, and zeros after a
    // shorter stored one.
    std::vector<uint8_t> reply(r.data.size(), 0);
    if (it != stored_.end()) std::copy_n(it->second.begin(), std::min(it->second.size(), reply.size()), reply.begin());
    answer(r, std::move(reply));
    return S_OK;
}

void ZrwPersona::answer(Fx2Request& r, std::vector<uint8_t> bytes) {
    const auto cut = cutReplies_.find(r.request);
    // A cut can only shorten the reply; a limit above its size leaves it whole.
    if (cut != cutReplies_.end() && cut->second < bytes.size()) bytes.resize(cut->second);
    r.reply(bytes);
}

void ZrwPersona::SetAnalogInput(int input, uint8_t countsOn, uint8_t countsOff) {
    std::lock_guard hold(lock_);
    analogOn_[input & 7] = countsOn;
    analogOff_[input & 7] = countsOff;
    FeedLm80();
}

void ZrwPersona::FeedLm80() {
    // With port_ 0x0B the input is 3 and bit 3 is set, so analogOn_[3] goes to LM80 input 0.
    const int input = port_ & 0x07;
    emulator_.setLm80Counts(0, (port_ & 0x08) ? analogOn_[input] : analogOff_[input]);
}

void ZrwPersona::SetFanCounts(uint8_t fan1, uint8_t fan2) {
    // The fan counters follow the seven inputs (0x20-0x26) at 0x28 and 0x29.
    emulator_.setLm80Counts(8, fan1);
    emulator_.setLm80Counts(9, fan2);
}

}  // namespace kestrola::hw::testing
