#include "hardware/testing/usb_ccd/oem_ccd_persona.h"

namespace kestrola::hw::testing {

namespace {

constexpr uint32_t kPacket = 1024;

// Reads answer the value stored by their setter.
const std::map<uint16_t, uint16_t> kReadOf = {{22, 21}, {38, 37}, {26, 25}, {40, 39}};

}  // namespace

Fx2FrameLayout OemCcdPersona::layoutFor(Head head) {
    Fx2FrameLayout layout;
    switch (head) {
        case Head::tc241: layout.width = 776; layout.height = 244; break;
        case Head::tc341: layout.width = 780; layout.height = 244; break;
        case Head::icx414: layout.width = 696; layout.height = 492; break;
        case Head::tc255p: layout.width = 336; layout.height = 244; break;
    }
    return layout;
}

OemCcdPersona::OemCcdPersona(FakeUsb& usb, Head head, uint16_t productId)
    : frames_(layoutFor(head)), head_(head) {
    state_ = usb.addLibraryBoard(productId, u"OEM1");
    state_->endpoints = {{7, 5, 0x01, 2, 64, 0}, {7, 5, 0x81, 2, 64, 0},
                         {7, 5, kBulkEndpoint, 2, 512, 0}};
    board_ = std::make_unique<Fx2Board>(state_);
    // Sample values by index, so reordering shows in the data.
    frames_.setPixels([this](uint32_t x, uint32_t y, uint32_t frame) {
        return x + y * frames_.layout().width + frame;
    });
    headMemory_ = std::make_shared<Fx2I2cMemory>(256, 1);
    bus_.attach(0x50, headMemory_);
    board_->serveI2c(bus_, 0xB3, 2, 1);
    registers_[0x7F9B] = head == Head::tc341 ? 0x00 : 0x04;

    board_->on(0xB5, [this](Fx2Request& r) {
        registers_[r.index] = static_cast<uint8_t>(r.value);
        if (r.index == 0x4017) startFrame();
        if (r.index == 0x4001 && r.value == 8) flushTail();
        return S_OK;
    });
    board_->on(0xB6, [this](Fx2Request& r) {
        const uint8_t value = registers_[r.index];
        r.reply({&value, 1});
        return S_OK;
    });
    board_->on(0xB0, [this](Fx2Request& r) {
        if (r.direction == 0) {
            commands_[r.index] = r.value;
            return S_OK;
        }
        const auto setter = kReadOf.find(r.index);
        r.replyWord(commands_[setter == kReadOf.end() ? r.index : setter->second]);
        return S_OK;
    });
}

void OemCcdPersona::startFrame() {
    const std::vector<uint8_t> frame = frames_.next();
    const size_t whole = frame.size() / kPacket * kPacket;
    board_->queueBulk(kBulkEndpoint, std::span(frame).first(whole));
    tail_.assign(frame.begin() + static_cast<std::ptrdiff_t>(whole), frame.end());
    ++framesSent_;
}

void OemCcdPersona::flushTail() {
    if (tail_.empty()) return;
    std::vector<uint8_t> packet(kPacket, 0);
    std::copy(tail_.begin(), tail_.end(), packet.begin());
    board_->queueBulk(kBulkEndpoint, packet);
    tail_.clear();
}

std::vector<std::pair<uint16_t, uint8_t>> OemCcdPersona::registerWrites() const {
    std::vector<std::pair<uint16_t, uint8_t>> writes;
    for (const auto& e : board_->requests(0xB5))
        writes.emplace_back(e.index, static_cast<uint8_t>(e.value));
    return writes;
}

uint8_t OemCcdPersona::registerValue(uint16_t address) const {
    const auto r = registers_.find(address);
    return r == registers_.end() ? 0 : r->second;
}

}  // namespace kestrola::hw::testing
