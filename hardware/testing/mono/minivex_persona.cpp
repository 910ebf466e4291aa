#include "hardware/testing/mono/minivex_persona.h"

#include <cmath>
#include <cstring>

namespace kestrola::hw::testing {

namespace {

int32_t payloadNumber(const uint8_t* data, uint32_t length) {
    int32_t value = 0;
    std::memcpy(&value, data, std::min<uint32_t>(length, 4));
    return value;
}

void answer(uint8_t* data, uint32_t* length, const void* bytes, uint32_t count) {
    const uint32_t n = std::min(*length, count);
    std::memcpy(data, bytes, n);
    *length = n;
}

}  // namespace

MinivexPersona::MinivexPersona(std::shared_ptr<FakeBoardState> board, std::u16string product)
    : board_(std::move(board)), product_(std::move(product)) {
    board_->onControl = [this](const UsbControlSetup& setup, uint8_t* data, uint32_t* length) {
        return control(setup, data, length);
    };
}

std::vector<MinivexPersona::Command> MinivexPersona::Commands() const {
    std::lock_guard guard(lock_);
    return commands_;
}

std::vector<uint16_t> MinivexPersona::CommandIndexes(size_t from) const {
    std::lock_guard guard(lock_);
    std::vector<uint16_t> out;
    for (size_t i = from; i < commands_.size(); ++i) out.push_back(commands_[i].index);
    return out;
}

size_t MinivexPersona::CommandCount() const {
    std::lock_guard guard(lock_);
    return commands_.size();
}

HRESULT MinivexPersona::control(const UsbControlSetup& setup, uint8_t* data, uint32_t* length) {
    std::lock_guard guard(lock_);
    if (setup.request == 6 && setup.requestType == 2 && setup.direction == 1) {
        // The product string, whatever index is asked.
        std::vector<uint8_t> descriptor = {static_cast<uint8_t>(2 + 2 * product_.size()), 3};
        for (char16_t c : product_) {
            descriptor.push_back(static_cast<uint8_t>(c));
            descriptor.push_back(static_cast<uint8_t>(c >> 8));
        }
        answer(data, length, descriptor.data(), static_cast<uint32_t>(descriptor.size()));
        return S_OK;
    }
    if (setup.request == 0xB2) {
        if (setup.direction == 1 && setup.index == 0) {
            answer(data, length, &wheelParameter_, 1);
        } else if (setup.direction == 0) {
            *length = setup.direction == 0 ? *length : 0;
        } else {
            *length = 0;
        }
        return S_OK;
    }
    if (setup.request == 0xB3) return boardCommand(setup, data, length);
    *length = 0;
    return S_OK;
}

HRESULT MinivexPersona::boardCommand(const UsbControlSetup& setup, uint8_t* data,
                                     uint32_t* length) {
    Command command{setup.direction, setup.request, setup.index, setup.value, {}};
    if (setup.direction == 0 && data) command.payload.assign(data, data + *length);
    commands_.push_back(command);
    const int32_t number = setup.direction == 0 && data ? payloadNumber(data, *length) : 0;
    auto reply = [&](int32_t value) { answer(data, length, &value, 4); };
    switch (setup.index) {
        case 0:
            initPolls_ = initPolls_ > 0 ? initPolls_ : 0;
            status_ = initPolls_ > 0 ? 1 : 0;
            reply(0);
            return S_OK;
        case 1:
            if (status_ != 0 && initPolls_ > 0 && --initPolls_ == 0) status_ = 0;
            reply(status_);
            return S_OK;
        case 2:
            answer(data, length, &drive_, 4);
            return S_OK;
        case 3: {
            float position = 0.0f;
            std::memcpy(&position, data, 4);
            drive_ = position;
            counter_ = static_cast<int32_t>(std::lround(position * stepsPerUnit_));
            return S_OK;
        }
        case 4: {
            float position = 0.0f;
            std::memcpy(&position, data, 4);
            counter_ += static_cast<int32_t>(std::lround((position - drive_) * stepsPerUnit_));
            drive_ = position;
            driveBusy_ = movePolls_;
            return S_OK;
        }
        case 5:
            reply(driveBusy_ > 0 ? (driveBusy_--, 1) : 0);
            return S_OK;
        case 7:
            reply(counter_);
            return S_OK;
        case 8:
            counter_ = number;
            return S_OK;
        case 16:
            reply(turret_);
            return S_OK;
        case 17:
            turret_ = number;
            turretBusy_ = movePolls_;
            return S_OK;
        case 18:
            reply(turretBusy_ > 0 ? (turretBusy_--, 1) : 0);
            return S_OK;
        case 19:
            reply(wheel_);
            return S_OK;
        case 20:
            wheel_ = number;
            return S_OK;
        case 21:
            reply(0);
            return S_OK;
        default:
            if (setup.direction == 1) *length = 0;
            return S_OK;
    }
}

}  // namespace kestrola::hw::testing
