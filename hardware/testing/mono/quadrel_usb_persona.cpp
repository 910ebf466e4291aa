/*
 * Plays the device side of USB control transfers from values a test has set, and logs the requests
 * it receives. The constructor hooks control() into the fake board, and from then on each transfer
 * passes through it: the request number and the low byte of the index select the reply, and writes
 * change the state that later reads report. The caller's length is the buffer capacity on entry
 * and the number of reply bytes on return. A mutex guards control() and the query methods, so a
 * test can inspect the log while another thread drives the board.
 */
#include "hardware/testing/mono/quadrel_usb_persona.h"

#include <algorithm>
#include <cstring>

namespace kestrola::hw::testing {

namespace {

// Cuts the reply to the caller's capacity and reports the bytes really copied: a 13-byte list
// gives 13 for a capacity of 64, but its first 8 bytes for a capacity of 8.
void put(uint8_t* data, uint32_t* length, const std::vector<uint8_t>& bytes) {
    const uint32_t n = std::min<uint32_t>(*length, static_cast<uint32_t>(bytes.size()));
    std::memcpy(data, bytes.data(), n);
    *length = n;
}

// Adds the value's bytes in host order with no padding, so a list entry is packed more tightly
// than a struct of the same fields would be.
template <class T>
void append(std::vector<uint8_t>* bytes, T value) {
    const auto* raw = reinterpret_cast<const uint8_t*>(&value);
    bytes->insert(bytes->end(), raw, raw + sizeof value);
}

}  // namespace

QuadrelUsbPersona::QuadrelUsbPersona(std::shared_ptr<FakeBoardState> board, std::u16string product)
    : board_(std::move(board)), product_(std::move(product)) {
    // The hook captures this as a raw pointer, so the persona has to stay alive for as long as the
    // board may deliver control transfers.
    board_->onControl = [this](const UsbControlSetup& setup, uint8_t* data, uint32_t* length) {
        return control(setup, data, length);
    };
}

float QuadrelUsbPersona::Drive() const {
    std::lock_guard guard(lock_);
    return drive_;
}

float QuadrelUsbPersona::SlitWidth(uint16_t group) const {
    std::lock_guard guard(lock_);
    const auto it = slitWidths_.find(group);
    return it == slitWidths_.end() ? 0.0f : it->second;
}

std::vector<QuadrelUsbPersona::Request> QuadrelUsbPersona::Requests(size_t from) const {
    std::lock_guard guard(lock_);
    // Taking RequestCount() before an action and passing it here yields just the requests the
    // action caused. A start at or past the end gives an empty list, which also keeps the iterator
    // below in range.
    if (from >= requests_.size()) return {};
    return {requests_.begin() + static_cast<std::ptrdiff_t>(from), requests_.end()};
}

size_t QuadrelUsbPersona::RequestCount() const {
    std::lock_guard guard(lock_);
    return requests_.size();
}

HRESULT QuadrelUsbPersona::control(const UsbControlSetup& setup, uint8_t* data, uint32_t* length) {
    std::lock_guard guard(lock_);
    // Answered before the log entry is made, so descriptor reads do not shift the counts a test
    // compares.
    if (setup.request == 6) {
        put(data, length, UsbStringDescriptor(product_));
        return S_OK;
    }
    const uint8_t code = static_cast<uint8_t>(setup.index);
    if (setup.request == 0xB2 && code == 0) {
        put(data, length, {lastError_});
        // Reading clears the error, so a second read gives 0 until the test sets another one.
        lastError_ = 0;
        return S_OK;
    }
    Request request{setup.direction, setup.request, code, setup.value, {}};
    // Only host-to-device transfers carry a payload; for reads the buffer is just room for the
    // reply.
    if (setup.direction == 0 && data) request.payload.assign(data, data + *length);
    requests_.push_back(request);
    auto one = [&](uint8_t value) { put(data, length, {value}); };
    float number = 0.0f;
    // Picked up before any reply overwrites the buffer. A write shorter than four bytes leaves the
    // number at 0.
    if (data && *length >= 4) std::memcpy(&number, data, 4);
    if (setup.request == 0xB2) {
        if (code == 28) {
            std::vector<uint8_t> list = {static_cast<uint8_t>(accessories_.size())};
            // One count byte, then three bytes per accessory: types 5 and 7 give 2, 1, 5, 0, 1, 7,
            // 0. Non-empty override bytes replace the whole list.
            for (uint8_t type : accessories_) list.insert(list.end(), {1, type, 0});
            put(data, length, accessoryBytes_.empty() ? list : accessoryBytes_);
        } else if (code == 27 || code == 30 || code == 31) {
            one(6);
        } else {
            *length = 0;
        }
        return S_OK;
    }
    switch (code) {
        case 128:
            if (initPolls_ > 0) status_ = 16;
            one(0);
            return S_OK;
        case 129:
            // With three polls set, a start followed by polls answers 16, 16, 0. The counter then
            // stays at 0, so another start does not show 16 again unless the polls are set anew.
            if (status_ == 16 && --initPolls_ <= 0) status_ = 0;
            one(status_);
            return S_OK;
        case 25: {
            // A claimed count changes only this first byte; the entries sent stay the same. Each
            // slit takes 2 + 4 bytes, so two slits make a 13-byte reply.
            std::vector<uint8_t> list = {claimed_.count(25) ? claimed_[25]
                                                            : static_cast<uint8_t>(slits_.size())};
            for (auto [id, width] : slits_) {
                append(&list, id);
                append(&list, width);
            }
            put(data, length, list);
            return S_OK;
        }
        case 13: {
            std::vector<uint8_t> list = {claimed_.count(13) ? claimed_[13]
                                                            : static_cast<uint8_t>(gratings_.size())};
            for (auto [density, blaze] : gratings_) {
                append(&list, density);
                append(&list, blaze);
            }
            put(data, length, list);
            return S_OK;
        }
        case 12:
            put(data, length, current_);
            return S_OK;
        case 10:
            // The bytes of the move become the next current-grating reply unchanged, replacing
            // whatever the test had set.
            current_ = request.payload;
            return S_OK;
        case 6:
        case 9:
            drive_ = number;
            return S_OK;
        case 7:
            put(data, length,
                std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&drive_),
                                     reinterpret_cast<uint8_t*>(&drive_) + 4));
            return S_OK;
        case 14:
            slitWidths_[setup.value] = number;
            return S_OK;
        case 15: {
            // Indexing creates a zero entry for a group never written, which matches the 0 that
            // SlitWidth returns. These widths are separate from the slit list of code 25, which a
            // move does not alter.
            const float width = slitWidths_[setup.value];
            put(data, length,
                std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&width),
                                     reinterpret_cast<const uint8_t*>(&width) + 4));
            return S_OK;
        }
        case 3:
            one(mirror_);
            return S_OK;
        case 4:
            if (data && *length >= 1) mirror_ = data[0];
            return S_OK;
        case 21:
            one(0);
            return S_OK;
        case 5:
        case 24:
        case 34:
        case 135:
            one(0);
            return S_OK;
        case 23:
        case 33:
            one(2);
            return S_OK;
        default:
            // An unknown read succeeds with no data, while an unknown write is accepted with its
            // length untouched; both are still in the log.
            if (setup.direction == 1) *length = 0;
            return S_OK;
    }
}

}  // namespace kestrola::hw::testing
