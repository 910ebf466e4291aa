/*
 * Models a spectrometer's motor board behind a fake USB device: a callback set on the board takes
 * the control transfers and sorts them by request code into motor commands, extended requests,
 * parameters and memory accesses. Moves take effect at once, and busy states last for a number of
 * polls, not for a time. Extended requests that are refused still succeed as transfers; the reason
 * waits in a last-error byte that the next error read clears. One mutex is held for the whole of a
 * transfer, and a second one serves the reads a test can hold, so the test can release them while
 * the transfer is blocked.
 */
#include "hardware/testing/mono/minivex_persona.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kestrola::hw::testing {

namespace {

// Takes up to four payload bytes over a zeroed value: on a little-endian host a single byte 0xFF
// gives 255, not -1, and a missing payload gives 0.
int32_t payloadNumber(const uint8_t* data, uint32_t length) {
    int32_t value = 0;
    if (data && length) std::memcpy(&value, data, std::min<uint32_t>(length, 4));
    return value;
}

// *length comes in as the room in the buffer and goes out as the bytes written. A longer reply is
// cut: a 4-byte value read with room for 1 gives just its first byte.
void answer(uint8_t* data, uint32_t* length, const void* bytes, uint32_t count) {
    const uint32_t n = std::min(*length, count);
    if (n) std::memcpy(data, bytes, n);  // an empty reply may have no bytes at all
    *length = n;
}

}  // namespace

MinivexPersona::MinivexPersona(std::shared_ptr<FakeBoardState> board, std::u16string product)
    : board_(std::move(board)), product_(std::move(product)) {
    // The callback keeps a plain pointer to this object, so the persona must live for as long as
    // the board may pass requests to it.
    board_->onControl = [this](const UsbControlSetup& setup, uint8_t* data, uint32_t* length) {
        return control(setup, data, length);
    };
}

void MinivexPersona::HoldEepromReads(bool hold) {
    {
        std::lock_guard guard(holdLock_);
        hold_ = hold;
        // Request 0 marks a hold on EEPROM reads, as opposed to one set by HoldMemoryRead().
        // Releasing clears hold_ and so frees either kind.
        if (hold) heldRequest_ = 0;
    }
    // Notified outside the lock, so a woken reader can take it straight away.
    holdChanged_.notify_all();
}

// Shares hold_ and heldRequest_ with the EEPROM hold, so the later of the two calls replaces the
// earlier. No notification is needed, because setting a hold wakes nobody.
void MinivexPersona::HoldMemoryRead(uint8_t request, int32_t nth) {
    std::lock_guard guard(holdLock_);
    heldRequest_ = request;
    heldCountdown_ = nth;
    hold_ = true;
}

int32_t MinivexPersona::MemoryReads(uint8_t request) const {
    std::lock_guard guard(holdLock_);
    const auto found = memoryReads_.find(request);
    return found == memoryReads_.end() ? 0 : found->second;
}

// The caller passes holdLock_ already locked; the wait gives it up, so HoldEepromReads() can get
// in to release. holding_ is announced first, for WaitUntilHeld(). The transfer keeps lock_
// meanwhile, so getters that take lock_, such as Commands(), block until the release.
void MinivexPersona::waitWhileHeld(std::unique_lock<std::mutex>& hold) {
    holding_ = true;
    holdChanged_.notify_all();
    holdChanged_.wait(hold, [this] { return !hold_; });
    holding_ = false;
}

bool MinivexPersona::WaitUntilHeld() {
    std::unique_lock hold(holdLock_);
    // The predicate is tested before waiting, so a read that was held before this call is seen
    // too.
    return holdChanged_.wait_for(hold, std::chrono::seconds(30), [this] { return holding_; });
}

void MinivexPersona::SetReply(uint8_t request, uint16_t index, uint16_t value,
                              std::vector<uint8_t> bytes) {
    std::lock_guard guard(lock_);
    // The key order, request then index then value, has to match the lookup in control(). A second
    // call for the same key replaces the bytes.
    replies_[{request, index, value}] = std::move(bytes);
}

void MinivexPersona::SetGratings(std::vector<KtGrating> gratings) {
    std::lock_guard guard(lock_);
    gratings_ = std::move(gratings);
}

void MinivexPersona::SetSlitGroupFitted(uint16_t group, bool fitted) {
    std::lock_guard guard(lock_);
    if (group < 3) slitFitted_[group] = fitted;
}

uint8_t MinivexPersona::Layout() const {
    std::lock_guard guard(lock_);
    return layout_;
}

float MinivexPersona::Wavelength() const {
    std::lock_guard guard(lock_);
    return wavelength_;
}

// Gives the stored width even for a group that is not fitted, where a read over USB gets -999.
float MinivexPersona::SlitWidth(uint16_t group) const {
    std::lock_guard guard(lock_);
    return group < 3 ? slitWidths_[group] : 0.0f;
}

// An index into the grating table, or -1 as long as no selection has succeeded.
int32_t MinivexPersona::SelectedGrating() const {
    std::lock_guard guard(lock_);
    return selectedGrating_;
}

// The firmware's error codes for what it refuses.
namespace {
enum : uint8_t {
    kNotEnoughParameters = 10,
    kTooManyParameters = 12,
    kUnknownExtendedRead = 20,
    kUnknownExtendedWrite = 21,
    kInvalidLayout = 30,
    kInvalidSlitIndex = 31,
    kGratingNotFound = 32,
};
}  // namespace

// Serves the extended requests, with lock_ held by control(). Refusals return S_OK as well and
// show only in lastError_.
HRESULT MinivexPersona::extended(const UsbControlSetup& setup, uint8_t* data, uint32_t* length) {
    // A write without a buffer is passed on with length 0, so the size check refuses it before the
    // data is touched.
    if (setup.direction == 0) return extendedWrite(setup, data, data ? *length : 0);
    auto floatReply = [&](float value) { answer(data, length, &value, 4); };
    switch (setup.index) {
        case 0:
            answer(data, length, &layout_, 1);
            return S_OK;
        case 4:
            floatReply(wavelength_);
            return S_OK;
        case 9: {
            // One count byte, then 8 bytes per grating: two gratings make 17 bytes. A shorter read
            // gets the beginning of the table.
            std::vector<uint8_t> table{static_cast<uint8_t>(gratings_.size())};
            for (const KtGrating& g : gratings_) {
                const auto* bytes = reinterpret_cast<const uint8_t*>(&g);
                table.insert(table.end(), bytes, bytes + sizeof g);
            }
            answer(data, length, table.data(), static_cast<uint32_t>(table.size()));
            return S_OK;
        }
        case 17:
            // A group above 2 notes an error and still gets -999; a group that is merely not
            // fitted gets -999 without an error.
            if (setup.value > 2) lastError_ = kInvalidSlitIndex;
            floatReply(setup.value < 3 && slitFitted_[setup.value] ? slitWidths_[setup.value] : -999.0f);
            return S_OK;
        default:
            lastError_ = kUnknownExtendedRead;
            *length = 0;
            return S_OK;
    }
}

HRESULT MinivexPersona::extendedWrite(const UsbControlSetup& setup, const uint8_t* data,
                                      uint32_t length) {
    // Demands the exact payload length: where 4 bytes are wanted, 3 note code 10 and 5 note code
    // 12. It must pass before data is read. A good write does not clear an earlier error.
    const auto sized = [&](uint32_t wanted) {
        if (length == wanted) return true;
        lastError_ = length < wanted ? kNotEnoughParameters : kTooManyParameters;
        return false;
    };
    float value = 0.0f;
    switch (setup.index) {
        case 1:
            if (!sized(1)) return S_OK;
            // A refused layout leaves the old one in force.
            if (data[0] < 1 || data[0] > 3)
                lastError_ = kInvalidLayout;
            else
                layout_ = data[0];
            return S_OK;
        case 3:
        case 6:  // a move, or the current position declared to be the value
            if (sized(4)) std::memcpy(&wavelength_, data, 4);
            return S_OK;
        case 7: {
            if (!sized(8)) return S_OK;
            KtGrating wanted{};
            std::memcpy(&wanted, data, 8);
            // Both floats must equal the table entry exactly, so a host has to send back the
            // values it read. Of equal entries the first is selected.
            const auto found = std::find_if(gratings_.begin(), gratings_.end(), [&](const KtGrating& g) {
                return g.density == wanted.density && g.blaze == wanted.blaze;
            });
            if (found == gratings_.end())
                lastError_ = kGratingNotFound;
            else
                selectedGrating_ = static_cast<int32_t>(found - gratings_.begin());
            return S_OK;
        }
        case 16:
            // The group is checked before the length, so a bad group with a bad length reports the
            // group. A width for a group not fitted is stored all the same.
            if (setup.value > 2) {
                lastError_ = kInvalidSlitIndex;
            } else if (sized(4)) {
                std::memcpy(&value, data, 4);
                slitWidths_[setup.value] = value;
            }
            return S_OK;
        default:
            lastError_ = kUnknownExtendedWrite;
            return S_OK;
    }
}

std::vector<MinivexPersona::Command> MinivexPersona::Commands() const {
    std::lock_guard guard(lock_);
    return commands_;
}

// With CommandCount() taken beforehand as `from`, gives just the commands that followed; a `from`
// past the end gives an empty list. Extended requests are in the same log and appear here too.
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

// Entry point for the transfers. The order of the tests matters: a refusal comes before
// everything, then fixed replies, then the model.
HRESULT MinivexPersona::control(const UsbControlSetup& setup, uint8_t* data, uint32_t* length) {
    std::lock_guard guard(lock_);
    // Returns before any logging or counting, so a refused transfer leaves no trace in Commands()
    // or MemoryReads().
    if (refused_ && setup.request == *refused_) {
        *length = 0;
        return E_FAIL;
    }
    if (setup.request == 6 && setup.requestType == 2 && setup.direction == 1) {
        // The product string, whatever index is asked.
        const std::vector<uint8_t> descriptor = UsbStringDescriptor(product_);
        answer(data, length, descriptor.data(), static_cast<uint32_t>(descriptor.size()));
        return S_OK;
    }
    if (setup.request == 0xB3 || setup.request == 0xC0 || setup.request == 0xCF) {
        const auto fixed = replies_.find({setup.request, setup.index, setup.value});
        // A 0xB3 request without a fixed reply skips this block, because boardCommand() logs it
        // itself and it would otherwise be logged twice.
        if (fixed != replies_.end() || setup.request != 0xB3) {
            Command command{setup.direction, setup.request, setup.index, setup.value, {}};
            if (setup.direction == 0 && data) command.payload.assign(data, data + *length);
            // Error reads stay out of the command log.
            if (setup.request != 0xCF) commands_.push_back(command);
            if (fixed != replies_.end()) {
                // A write that matches a fixed reply is accepted and logged but does not reach the
                // model.
                if (setup.direction == 0) return S_OK;
                answer(data, length, fixed->second.data(), static_cast<uint32_t>(fixed->second.size()));
                return S_OK;
            }
            if (setup.request == 0xC0) return extended(setup, data, length);
            if (setup.direction == 0) return S_OK;
            // Copied before it is cleared, so the code is given once and the next read gets 0.
            const uint8_t code = lastError_;
            lastError_ = 0;
            answer(data, length, &code, 1);
            return S_OK;
        }
    }
    if ((setup.request == 0xA3 || setup.request == 0xBE) && setup.direction == 1) {
        std::unique_lock hold(holdLock_);
        ++memoryReads_[setup.request];
        // The request is compared before the countdown, so reads of the other memory do not use it
        // up. With nth = 3 the count runs 2, 1, 0 and the third read waits; later reads take it
        // below zero and pass.
        if (hold_ && heldRequest_ == setup.request && --heldCountdown_ == 0) waitWhileHeld(hold);
    }
    if (setup.request == 0xA3) return memory(ram_, setup, data, length, false);
    if (setup.request == 0xBE) return memory(dataRam_, setup, data, length, false);
    if (setup.request == 0xA2) {
        if (setup.direction == 1) {
            std::unique_lock hold(holdLock_);
            // The inner scope lets go of holdLock_ before the EEPROM is read; writes are not held.
            if (hold_ && heldRequest_ == 0) waitWhileHeld(hold);
        }
        return memory(eeprom_, setup, data, length, true);
    }
    if (setup.request == 0xA0) {
        if (setup.direction == 1) *length = 0;
        return S_OK;
    }
    if (setup.request == 0xB2) {
        if (setup.direction == 1 && setup.index == 0) {
            answer(data, length, &wheelParameter_, 1);
        } else if (setup.index == 7) {
            // A 4-byte parameter: the grating motor's steps per unit.
            if (setup.direction == 1) {
                answer(data, length, &parameter7_, 4);
            } else if (data && *length == 4) {
                std::memcpy(&parameter7_, data, 4);
            }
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

// Runs one motor command, with lock_ held by control(). The command is logged before the switch,
// so unknown ones are in the log as well.
HRESULT MinivexPersona::boardCommand(const UsbControlSetup& setup, uint8_t* data,
                                     uint32_t* length) {
    Command command{setup.direction, setup.request, setup.index, setup.value, {}};
    if (setup.direction == 0 && data) command.payload.assign(data, data + *length);
    commands_.push_back(command);
    const int32_t number = setup.direction == 0 && data ? payloadNumber(data, *length) : 0;
    auto reply = [&](int32_t value) { answer(data, length, &value, 4); };
    switch (setup.index) {
        case 0:
            // The poll count is consumed by the status reads, so a later initialisation is ready
            // at once unless the count is set again.
            initPolls_ = initPolls_ > 0 ? initPolls_ : 0;
            status_ = initPolls_ > 0 ? 1 : 0;
            reply(0);
            return S_OK;
        case 1:
            // The read that takes the count to 0 already reports ready: a count of 3 gives 1, 1,
            // 0. With no polls left, status_ stays as it was set.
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
            // Declaring a position sets the counter absolutely: 500.5 at 2 steps per unit gives
            // 1001. The drive does not become busy.
            counter_ = static_cast<int32_t>(std::lround(position * stepsPerUnit_));
            return S_OK;
        }
        case 4: {
            float position = 0.0f;
            std::memcpy(&position, data, 4);
            // A move adds the difference, so an offset given to the counter by command 8 survives:
            // from 100 to 150 at 2 steps per unit adds 100. It has to run before drive_ is
            // overwritten.
            counter_ += static_cast<int32_t>(std::lround((position - drive_) * stepsPerUnit_));
            drive_ = position;
            // The new position already reads back while the drive reports busy.
            driveBusy_ = movePolls_;
            return S_OK;
        }
        case 5:
            // Reports busy for the full count, so a count of 2 gives 1, 1, 0. The system status in
            // boardStatus() draws on the same count.
            reply(driveBusy_ > 0 ? (driveBusy_--, 1) : 0);
            return S_OK;
        case 7:
            reply(counter_);
            return S_OK;
        case 8:
            // Changes the counter alone; the drive position stays.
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
        case 40:
            reply(setup.value < 2 ? mirrors_[setup.value] : 0);
            return S_OK;
        case 41:
            if (setup.value < 2) mirrors_[setup.value] = number;
            return S_OK;
        case 128:
            drive_ = 0.0f;
            reply(0);
            return S_OK;
        case 129:
            reply(0);
            return S_OK;
        case 130:
        case 131:
        case 132: {
            const uint8_t zeros[20] = {};
            answer(data, length, zeros, 20);
            return S_OK;
        }
        case 144:
            reply(0);  // the accessories stop as soon as they are sent
            return S_OK;
        case 0xFFFF: {
            // Values from 0xFD00 up select a 20-byte system or device status; lower ones get the
            // 48-byte block.
            if (setup.value >= 0xFD00) {
                const std::vector<uint8_t> status = boardStatus(setup.value);
                answer(data, length, status.data(), static_cast<uint32_t>(status.size()));
                return S_OK;
            }
            const std::vector<uint8_t> block = statusBlock();
            answer(data, length, block.data(), static_cast<uint32_t>(block.size()));
            return S_OK;
        }
        case 0xFFF0:
        case 0xFFF4: {
            const uint32_t expected = setup.value * 1000u;
            // The reply carries the expected count and the counter the moved one, so the error
            // shows only in the status block. Value 5 with an error of -3 answers 5000 and leaves
            // 4997. The addition is signed so that a negative error works.
            const uint32_t moved = static_cast<uint32_t>(static_cast<int32_t>(expected) + rotationError_);
            if (setup.index == 0xFFF0)
                motorTest_ = moved;
            else
                filterTest_ = static_cast<uint16_t>(moved);
            const uint8_t bytes[4] = {uint8_t(expected >> 24), uint8_t(expected >> 16),
                                      uint8_t(expected >> 8), uint8_t(expected)};
            answer(data, length, bytes, 4);
            return S_OK;
        }
        default:
            // An unknown read succeeds with no bytes, and an unknown write is accepted without
            // effect.
            if (setup.direction == 1) *length = 0;
            return S_OK;
    }
}

// Reads or writes at the address in wValue; an access that the memory turns down fails the
// transfer.
HRESULT MinivexPersona::memory(Fx2Memory& target, const UsbControlSetup& setup, uint8_t* data,
                               uint32_t* length, bool eeprom) {
    if (setup.direction == 1) {
        if (!target.read(setup.value, std::span<uint8_t>(data, *length))) return E_FAIL;
        return S_OK;
    }
    std::vector<uint8_t> bytes(data, data + *length);
    // The count covers all EEPROM writes since construction, not since the setting was made; the
    // branch below keeps it going while no corruption is set. With 2, the writes counted 0 and 1
    // pass and the third has its first byte inverted, 0x5A becoming 0xA5. Later writes are stored
    // unchanged.
    if (eeprom && corruptAfter_ >= 0 && eepromWrites_++ == corruptAfter_ && !bytes.empty())
        bytes[0] = static_cast<uint8_t>(~bytes[0]);
    else if (eeprom && corruptAfter_ < 0)
        ++eepromWrites_;
    return target.write(setup.value, bytes) ? S_OK : E_FAIL;
}

// Not const, since reading the system status uses up one busy poll of the drive and one of the
// turret.
std::vector<uint8_t> MinivexPersona::boardStatus(uint16_t which) {
    std::vector<uint8_t> status(20, 0);
    if (which == 0xFD00) {
        status[0] = driveBusy_ > 0 ? (driveBusy_--, 1) : 0;
        status[1] = turretBusy_ > 0 ? (turretBusy_--, 1) : 0;
        status[2] = register1_;
        // The turret is counted from 0 inside and from 1 in the upper four bits. Turret 1 with the
        // drive at -1000 and the low switch enabled gives 0x22.
        status[3] = static_cast<uint8_t>((turret_ + 1) << 4 | (lowLimit_ && drive_ <= -1000.0f ? 0x02 : 0) |
                                         (highLimit_ && drive_ >= 1500.0f ? 0x04 : 0));
        return status;
    }
    // The low part of the value is the device: 0xFE06 gives 6, the first mirror.
    const int32_t device = which - 0xFE00;
    uint8_t reg = 0x40;
    uint16_t counter = 0;
    if (device == 0 || device == 1) counter = wheelSteps_[device];
    // A mirror reads 0x50 when its value is 0 and 0x90 otherwise.
    if (device == 6 || device == 7) reg = static_cast<uint8_t>(0x10 | (mirrors_[device - 6] ? 0x80 : 0x40));
    // Looked up last, so that a register set by the test wins over the model's.
    if (const auto fixed = deviceRegister_.find(device); fixed != deviceRegister_.end()) reg = fixed->second;
    status[1] = reg;
    // Low byte first, unlike the counters in statusBlock(): 1440 goes out as 0xA0, 0x05.
    status[2] = static_cast<uint8_t>(counter & 0xFF);
    status[3] = static_cast<uint8_t>(counter >> 8);
    return status;
}

// 48 bytes: the counters at 10 and 14 (most significant byte first), the
// register entries from offset 39 down (the status byte first, then
// register, 0xFF, value triples) and the status byte at 47.
std::vector<uint8_t> MinivexPersona::statusBlock() const {
    std::vector<uint8_t> block(48, 0);
    constexpr uint8_t kStatus = 0x5A;
    // 576000 is 0x0008CA00 and is stored as 00 08 CA 00.
    block[10] = uint8_t(motorTest_ >> 24), block[11] = uint8_t(motorTest_ >> 16);
    block[12] = uint8_t(motorTest_ >> 8), block[13] = uint8_t(motorTest_);
    block[14] = uint8_t(filterTest_ >> 8), block[15] = uint8_t(filterTest_);
    block[39] = kStatus;
    const uint8_t registers[3] = {0x15, 0x17, 0x19};
    for (int k = 0; k < 3; ++k) {
        // The entries lie four bytes apart, going down: the first fills 36 to 38, the second 32 to
        // 34, the third 28 to 30. Bytes 35 and 31 between them stay 0.
        const int at = 37 - 4 * k;  // value at at+1, 0xFF at at, register at at-1
        block[static_cast<size_t>(at + 1)] = sensors_[k];
        block[static_cast<size_t>(at)] = 0xFF;
        block[static_cast<size_t>(at - 1)] = registers[k];
    }
    block[47] = kStatus;
    return block;
}

}  // namespace kestrola::hw::testing
