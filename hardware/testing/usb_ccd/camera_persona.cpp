/*
 * Plays a camera on the simulated board: commands arrive as control requests, and image data
 * leaves through the bulk pipe. A start request makes the next frame, queues its whole packets and
 * keeps the remainder in tail_ until the host asks for it with 0xB2 index 28. lock_ guards the
 * reply table, the tail and the frame count, which handlers and tests share.
 */
#include "hardware/testing/usb_ccd/camera_persona.h"

#include <cstring>
#include <type_traits>

namespace kestrola::hw::testing {

namespace {

constexpr uint32_t kPacket = 512;

void le(std::vector<uint8_t>& out, uint32_t value, int width) {
    // Lowest byte first: 0x1234 at width 2 goes out as 34 12.
    for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> CameraChipRecord::bytes() const {
    std::vector<uint8_t> out;
    for (uint16_t v : {chipType, activeX, activeY, serialBefore, serialAfter, parallelBefore,
                       parallelAfter, readOut})
        le(out, v, 2);
    // The cast gives a negative value its two's complement bytes: -80 leaves as B0 FF FF FF.
    for (int32_t v : {minTemperature, maxTemperature, minShutter, maxShutter})
        le(out, static_cast<uint32_t>(v), 4);
    for (uint16_t v :
         {minGain, maxGain, horizontalSpacing, verticalSpacing, parallelPixels, serialPixels})
        le(out, v, 2);
    return out;
}

// The fields are filled in the order bytes() writes them, so the two lists must change together.
void CameraChipRecord::take(std::span<const uint8_t> data) {
    size_t at = 0;
    const auto field = [&](auto& f) {
        constexpr size_t width = sizeof f;
        if (at + width > data.size()) {
            // Jumping to the end stops the narrower fields too: in an 18-byte record the two bytes
            // left after eight words would otherwise land in minGain.
            at = data.size();  // a short record ends at its last whole field
            return;
        }
        uint32_t v = 0;
        for (size_t i = 0; i < width; ++i) v |= uint32_t(data[at + i]) << (8 * i);
        f = static_cast<std::remove_reference_t<decltype(f)>>(v);
        at += width;
    };
    for (uint16_t* f : {&chipType, &activeX, &activeY, &serialBefore, &serialAfter, &parallelBefore,
                        &parallelAfter, &readOut})
        field(*f);
    for (int32_t* f : {&minTemperature, &maxTemperature, &minShutter, &maxShutter}) field(*f);
    for (uint16_t* f : {&minGain, &maxGain, &horizontalSpacing, &verticalSpacing, &parallelPixels, &serialPixels})
        field(*f);
}

CameraPersona::CameraPersona(FakeUsb& usb, uint16_t productId, std::string firmware)
    : frames_(Fx2FrameLayout{}), firmware_(std::move(firmware)) {
    state_ = usb.addLibraryBoard(productId, u"CAM1");
    state_->endpoints = {{7, 5, 0x01, 2, 64, 0}, {7, 5, 0x81, 2, 64, 0},
                         {7, 5, kBulkEndpoint, 2, 512, 0}};
    board_ = std::make_unique<Fx2Board>(state_);
    Fx2FrameLayout layout;
    layout.width = 1440;
    layout.height = 1032;
    frames_.setLayout(layout);
    frames_.setPixels([this](uint32_t x, uint32_t y, uint32_t frame) {
        // The layout is read at each call, so a changed width counts; at width 1440, pixel (3, 1)
        // of frame 2 is 1445.
        return x + y * frames_.layout().width + frame;
    });
    memory50_ = std::make_shared<Fx2I2cMemory>(256, 1);
    memory51_ = std::make_shared<Fx2I2cMemory>(0x10000, 2);
    bus_.attach(0x50, memory50_);
    bus_.attach(0x51, memory51_);
    board_->serveI2c(bus_, 0xB3, 2, 1);
    replies_ = {{45, 1}, {44, 1}, {4, 0}, {3, 0}, {30, 2500}, {29, 0xF803}, {26, 0xF830}};

    board_->on(0xB0, [this](Fx2Request& r) {
        if (r.direction == 0) {
            if (r.index == startIndex_ && r.value == startValue_) startFrame();
            return S_OK;
        }
        if (r.index == 41) {
            std::vector<uint8_t> text(firmware_.begin(), firmware_.end());
            // Cut or padded with zeros to 40 bytes.
            text.resize(40, 0);
            r.reply(text);
            return S_OK;
        }
        // Must run before lock_ is taken, since startFrame locks it too.
        if (r.index == startIndex_ && r.value == startValue_) startFrame();
        std::lock_guard hold(lock_);
        // An index without an entry answers 0.
        r.replyWord(replies_[r.index]);
        return S_OK;
    });
    board_->on(0xB1, [](Fx2Request& r) {
        r.answered = 0;
        return S_OK;
    });
    board_->on(0xB2, [this](Fx2Request& r) {
        if (r.index == 27) {
            r.reply(chip_.bytes());
            return S_OK;
        }
        if (r.index == 28) {
            std::vector<uint8_t> packet(kPacket, 0);
            {
                std::lock_guard hold(lock_);
                // The tail is shorter than a packet, so it fits; clearing it makes a second
                // request yield only zeros.
                std::copy(tail_.begin(), tail_.end(), packet.begin());
                tail_.clear();
            }
            board_->queueBulk(kBulkEndpoint, packet);
            r.answered = static_cast<uint32_t>(r.data.size());
            return S_OK;
        }
        if (r.index == 202) {
            const uint8_t zero = 0;
            r.reply({&zero, 1});
        }
        return S_OK;
    });
}

void CameraPersona::setReply(uint16_t index, uint16_t word) {
    std::lock_guard hold(lock_);
    replies_[index] = word;
}

int CameraPersona::framesSent() const {
    std::lock_guard hold(lock_);
    return framesSent_;
}

void CameraPersona::startFrame() {
    const std::vector<uint8_t> frame = frames_.next();
    // A 1300-byte frame sends 1024 bytes now and keeps 276.
    const size_t whole = frame.size() / kPacket * kPacket;
    {
        // The tail is stored before the packets are queued, because the other thread may ask for
        // it as soon as it has read them.
        std::lock_guard hold(lock_);
        tail_.assign(frame.begin() + static_cast<std::ptrdiff_t>(whole), frame.end());
        ++framesSent_;
    }
    board_->queueBulk(kBulkEndpoint, std::span(frame).first(whole));
}

}  // namespace kestrola::hw::testing
