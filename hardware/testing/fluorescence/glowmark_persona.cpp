/*
 * Answers a host's control and bulk requests from an in-memory model, so that driver code can be
 * run without an instrument. The constructor hangs handlers on the board: control requests 0xB1 to
 * 0xBB go to serve, posted bulk reads to produce, and port or memory reads to latch and sense.
 * State written through serve shapes the later answers: a start request arms produce, and motor
 * moves change what latch and sense report. Test settings and handlers share this state under one
 * mutex.
 */
#include "hardware/testing/fluorescence/glowmark_persona.h"

#include <algorithm>
#include <cstring>

namespace kestrola::hw::testing {

namespace {
constexpr uint16_t kLanguage = 0x0409;

// Stores v low byte first, so 0x01020304 becomes 04 03 02 01. The caller must have sized out to at
// least at + 4, since nothing grows here.
void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
}
}  // namespace

// Lays out one 16-byte record: three little-endian words at 0, 4 and 8, then the status byte at 12
// and three more bytes. produce relies on the status being at offset 12.
std::vector<uint8_t> GlowmarkPersona::Record(uint32_t a, uint32_t b, uint32_t c, uint8_t status,
                                             uint8_t r0, uint8_t r1, uint8_t r2) {
    std::vector<uint8_t> record(16, 0);
    put32(record, 0, a);
    put32(record, 4, b);
    put32(record, 8, c);
    record[12] = status;
    record[13] = r0;
    record[14] = r1;
    record[15] = r2;
    return record;
}

// The emulator takes fx2_ in its constructor, so fx2_ must stay declared before emulator_ in the
// class. The handlers capture this, so they hold only as long as the object lives at its address;
// the mutex member already rules out copying and moving.
GlowmarkPersona::GlowmarkPersona(std::shared_ptr<FakeBoardState> board, std::u16string product,
                                 std::u16string serial, bool programmed)
    : state_(board),
      fx2_(board),
      emulator_(fx2_, 0x0404, programmed),
      product_(std::move(product)),
      serial_(std::move(serial)) {
    // Must agree with the string handler below, which gives the product name for index 2 and the
    // serial for any other non-zero index.
    state_->productIndex = 2;
    // A serial already present in the shared state is kept.
    if (state_->serial.empty()) state_->serial = serial_;
    // A bulk IN endpoint with 512-byte packets; its address is the one the queueBulk calls use.
    state_->endpoints = {{7, 5, 0x82, 2, 512, 0}};
    fx2_.on(6, [this](Fx2Request& r) {  // string descriptors
        const uint8_t index = uint8_t(r.value);
        std::vector<uint8_t> reply;
        if (index == 0) {
            // String descriptor zero lists the languages: length 4, type 3, then the identifier
            // low byte first (09 04).
            reply = {4, 3, uint8_t(kLanguage), uint8_t(kLanguage >> 8)};
        } else {
            // One language kept: a string is answered whatever language is asked for.
            reply = UsbStringDescriptor(index == 2 ? product_ : serial_);
        }
        r.reply(reply);
        return S_OK;
    });
    fx2_.on(0xCF, [](Fx2Request& r) {  // source-mirror status: no error
        r.reply(std::vector<uint8_t>(r.data.size(), 0));
        return S_OK;
    });
    for (uint8_t request = 0xB1; request <= 0xBB; ++request)
        fx2_.on(request, [this](Fx2Request& r) { return serve(r); });
    fx2_.setBulkWait(std::chrono::milliseconds(2000));
    // Motors start away from their home marks.
    for (auto [group, count] : {std::pair{0xB2, 2}, {0xB3, 4}, {0xB4, 2}, {0xB6, 2}, {0xB8, 1}})
        for (uint16_t d = 0; d < count; ++d) motors_[{uint8_t(group), d}] = 5;
    // Each of these three hooks takes lock_ itself, and std::mutex is not recursive, so none may
    // be called by code already holding it.
    emulator_.setLatchProvider([this] { return latch(); });
    emulator_.setExternalReadHook([this](uint16_t address, uint8_t* value) { return sense(address, value); });
    fx2_.onBulkPosted([this](uint8_t, uint32_t length) { produce(length); });
}

// Fills one posted bulk read. What to do is decided under lock_, and the calls into the board
// follow after it is released, which is why the work is split into two locked blocks.
void GlowmarkPersona::produce(uint32_t length) {
    std::vector<uint8_t> bytes;
    bool fail = false;
    bool silence = false, speak = false;
    {
        std::lock_guard hold(lock_);
        if (!acquiring_) return;
        // With heldReads_ at 2, two reads silence the board and return. The third finds holding_
        // set, lifts the silence and goes on to make records.
        if (heldReads_ > 0) {
            --heldReads_;
            silence = holding_ = true;
        } else if (holding_) {
            holding_ = false;
            speak = true;
        }
    }
    // The board's own lock is taken outside the persona's.
    if (silence) {
        fx2_.setSilent(true);
        return;
    }
    if (speak) fx2_.setSilent(false);
    {
        std::lock_guard hold(lock_);
        // Checked again because a stop request may have come in while the lock was free.
        if (!acquiring_) return;
        // Only whole records are sent: a 512-byte read has room for 32, one under 16 bytes for
        // none.
        uint32_t room = length / 16;
        while (room > 0 && sent_ < totalFrames_) {
            // With failBulkAfter_ at 3, a 512-byte read still delivers records 0 to 2. The next
            // read gets none, and only then is the board unplugged, so good records are not lost
            // with the failure.
            if (failBulkAfter_ >= 0 && sent_ >= failBulkAfter_) {
                fail = true;
                break;
            }
            std::vector<uint8_t> record =
                maker_ ? maker_(sent_)
                       : Record(uint32_t(sent_ * 10), uint32_t(sent_ * 10 + 1),
                                uint32_t(sent_ * 10 + 2), 0, 0, 0, 0);
            // A maker may return any length; cutting or padding to 16 keeps the stream aligned and
            // makes sure byte 12 exists for the next line.
            record.resize(16, 0);
            if (sent_ == overflowFrame_) record[12] |= 0x20;
            bytes.insert(bytes.end(), record.begin(), record.end());
            ++sent_;
            --room;
        }
        // The acquisition ends by itself after the last record, without a stop request and without
        // counting in stops_.
        if (sent_ >= totalFrames_) acquiring_ = false;
    }
    if (!bytes.empty()) fx2_.queueBulk(0x82, bytes);
    if (fail && bytes.empty()) fx2_.unplug();
}

uint16_t GlowmarkPersona::latch() {
    std::lock_guard hold(lock_);
    // Each driver's home output toggles every 10 steps.
    const struct {
        uint8_t group;
        uint16_t device, bit;
    } map[] = {{0xB2, 0, 0x01}, {0xB3, 0, 0x02}, {0xB3, 1, 0x04}, {0xB2, 1, 0x08}, {0xB3, 2, 0x10}, {0xB3, 3, 0x20},
               {0xB6, 0, 0x40}, {0xB6, 1, 0x80}, {0xB8, 0, 0x100}, {0xB4, 0, 0x200}, {0xB4, 1, 0x400}};
    uint16_t value = 0;
    for (const auto& m : map) {
        // A stuck driver counts as standing at 0, so its bit stays clear wherever the motor goes.
        const int32_t q = stuck_.count({m.group, m.device}) ? 0 : motors_[{m.group, m.device}];
        // Positions 0 to 9 give a clear bit and 10 to 19 a set one. The extra 10 for negatives
        // makes -1 give 11 / 10 = 1, a set bit, so crossing zero is an edge too.
        if (((q >= 0 ? q : -q + 10) / 10) & 1) value |= m.bit;
    }
    return value;
}

// Answers position-sense reads from the motors' raw positions, which set-position requests leave
// alone. False means the address is not one of these, and value is then untouched.
bool GlowmarkPersona::sense(uint16_t address, uint8_t* value) {
    std::lock_guard hold(lock_);
    // Rounds down for positive b. Plain division would give 0 for both -1 / 5120 and 1 / 5120 and
    // hide the edge at zero; here -1 gives -1.
    auto floorDiv = [](int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    // A stuck sense reads as a motor standing one step past its zero for
    // ever: the same level, and no grating's fine mark.
    auto of = [&](uint8_t group, uint16_t device) {
        return stuck_.count({group, device}) || senseStuck_.count({group, device}) ? 1 : motors_[{group, device}];
    };
    switch (address) {
        case 0x8010:
        case 0x8020: {
            const uint16_t device = address == 0x8010 ? 0 : 1;
            const int32_t q = of(0xB2, device) - markOffset_[device];
            // The second modulo brings negative remainders into 0 to 3199, so -5 becomes 3195. Bit
            // 1 is set at the exact mark only, bit 0 over the first half of each turn of 3200:
            // 3195 reads 0, and five steps later the value is 3.
            const int32_t m = ((q % 3200) + 3200) % 3200;
            *value = uint8_t((m == 0 ? 0x02 : 0) | (m < 1600 ? 0x01 : 0));
            return true;
        }
        case 0x8050: case 0x8058: *value = uint8_t(floorDiv(of(0xB4, address == 0x8050 ? 0 : 1), 5120) & 1); return true;
        case 0x8060: case 0x8068: *value = uint8_t(floorDiv(of(0xB6, address == 0x8060 ? 0 : 1), 5120) & 1); return true;
        case 0x8070: *value = uint8_t(floorDiv(of(0xB8, 0), 1600) & 1); return true;
        default: return false;
    }
}

// Handles one control request with the lock held throughout. Injected failures are tested first,
// so a request refused here changes nothing but, later on, no motor or stored value. Then come
// motor requests, the wrap test, other writes (direction 0) and finally reads.
HRESULT GlowmarkPersona::serve(Fx2Request& r) {
    std::lock_guard hold(lock_);
    if (failing_.count({r.request, r.index})) return E_FAIL;
    // With a count of 2, two matching requests pass and the third fails. The entry stays at 0, so
    // later ones fail as well.
    if (auto after = failingAfter_.find({r.request, r.index, r.value}); after != failingAfter_.end()) {
        if (after->second <= 0) return E_FAIL;
        --after->second;
    }
    if (r.request == 0xBB && r.index == 3 && muxFailing_.count(r.value)) return E_FAIL;
    const bool motorGroup = r.request == 0xB2 || r.request == 0xB3 || r.request == 0xB4 || r.request == 0xB6 ||
                            r.request == 0xB8;
    if (r.request == 0xB2 && r.index == 13 && r.direction == 0) {
        // The fine-sense search brings the grating just short of a fine mark.
        int32_t& q = motors_[{r.request, r.value}];
        const int32_t offset = markOffset_[r.value];
        // From 5 with no offset this gives (0 + 1) * 3200 - 5 = 3195, five steps below the mark
        // that sense reports.
        q = ((q - offset) / 3200 + 1) * 3200 - 5 + offset;
        return S_OK;
    }
    if (motorGroup && (r.index == 17 || r.index == 18 || r.index == 20 || r.index == 21)) {
        const std::pair<uint8_t, uint16_t> key{r.request, r.value};
        int32_t v = 0;
        // Four bytes make a signed 32-bit value, two or three a sign-extended 16-bit one (FB FF is
        // -5), fewer leave 0.
        if (r.data.size() >= 4) v = int32_t(uint32_t(r.data[0]) | (uint32_t(r.data[1]) << 8) | (uint32_t(r.data[2]) << 16) | (uint32_t(r.data[3]) << 24));
        else if (r.data.size() >= 2) v = int16_t(r.data[0] | (r.data[1] << 8));
        if (r.index == 17 && r.direction == 1) {
            const int32_t p = motors_[key] - zeros_[key];
            r.reply(std::vector<uint8_t>{uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16), uint8_t(p >> 24)});
        } else if (r.index == 18) {
            // Moves the zero, not the motor: at 3200 with v = 100 the zero becomes 3100, and a
            // position read then answers 100.
            zeros_[key] = motors_[key] - v;
            if (r.request == 0xB2) {
                // Requests are counted per device from 1 over the object's life, and the equality
                // test lets a slip happen once.
                const int32_t n = ++setPositions_[r.value];
                const auto slip = slips_.find(r.value);
                if (slip != slips_.end() && slip->second.first == n) markOffset_[r.value] += slip->second.second;
            }
        } else if (r.direction == 0) {
            motors_[key] += v;
        }
        return S_OK;
    }
    auto word = [&]() -> uint32_t {
        uint32_t v = 0;
        for (size_t i = 0; i < r.data.size() && i < 4; ++i) v |= uint32_t(r.data[i]) << (8 * i);
        return v;
    };
    // Must come before the general write branch: in wrap mode index 1 fills the FIFO and must not
    // start an acquisition.
    if (r.request == 0xBA && (r.index == 38 || r.index == 39 || r.index == 26 ||
                              (r.index == 1 && wrapMode_))) {
        if (r.index == 38) wrapMode_ = true;
        if (r.index == 39) wrapMode_ = false;
        if (r.index == 26) {
            if (!r.data.empty()) r.data[0] = wrapStatus_;
            r.answered = r.data.empty() ? 0 : 1;
        }
        if (r.index == 1) {
            // One FIFO fill: a counting pattern, three per word.
            std::vector<uint8_t> fifo(512);
            // Starting from 0, bytes 0 to 3 hold 0, bytes 4 to 7 hold 3, and so on modulo 256.
            // Stuck-low bits are applied last, so they win over stuck-high ones.
            for (size_t k = 0; k < fifo.size(); ++k)
                fifo[k] = uint8_t((uint8_t(wrapNext_ + 3 * (k / 4)) | wrapHigh_) & ~wrapLow_);
            wrapNext_ = uint8_t(wrapNext_ + 9);
            fx2_.queueBulk(0x82, fifo);
        }
        return S_OK;
    }
    if (r.direction == 0) {
        // The key leaves out r.value, so a later write for another device replaces the bytes that
        // stored reads back.
        written_[{r.request, r.index}] = std::vector<uint8_t>(r.data.begin(), r.data.end());
        if (r.request == 0xBA) {
            switch (r.index) {
                // Only arms the acquisition and restarts frame numbering at 0; records are made
                // when bulk reads are posted.
                case 0x01:
                    ++starts_;
                    sent_ = 0;
                    acquiring_ = true;
                    break;
                case 0x02:
                    ++stops_;
                    acquiring_ = false;
                    break;
                case 0x05: totalFrames_ = uint16_t(word()); break;
                case 0x07: transferCount_ = word(); break;
                case 0x1B: phosMode_ = 1; break;
                case 0x1C: phosMode_ = 0; break;
                case 0x38: xenonLamp_ = 1; break;
                case 0x39: xenonLamp_ = 0; break;
                case 0x42: sourceMode_ = uint8_t(word()); break;
                case 0x44: layout_ = uint16_t(word()); break;
                default: break;
            }
        }
        return S_OK;
    }
    // Reads.
    std::vector<uint8_t> reply(r.data.size(), 0);
    auto word16 = [&](uint16_t v) {
        if (reply.size() >= 1) reply[0] = uint8_t(v);
        if (reply.size() >= 2) reply[1] = uint8_t(v >> 8);
    };
    // Copies the shorter of the two lengths; the rest of the reply, or all of it when nothing was
    // written, stays zero.
    auto stored = [&](uint8_t request, uint16_t index) {
        auto it = written_.find({request, index});
        if (it != written_.end())
            std::copy_n(it->second.begin(), std::min(it->second.size(), reply.size()), reply.begin());
    };
    switch (r.request) {
        case 0xB1:
            switch (r.index) {
                case 0x80:
                    reply[0] = startAnswer_;
                    // Latched at the start request, so an error list set afterwards does not
                    // change the end-of-initialisation answer. The default list has 0 in its
                    // second byte and logs nothing.
                    errorsLogged_ = errorList_.size() > 1 && errorList_[1] != 0;
                    break;
                case 0x81: word16(uint16_t(initStatus_ | (initialised_ ? 1 : 0))); break;
                case 0x82:
                    // With 2 busy polls, two answers are 1 and the third marks the initialisation
                    // done, which also sets bit 0 of the status word. A negative count is never
                    // lowered and stays busy.
                    if (busyPolls_ != 0) {
                        reply[0] = 1;
                        if (busyPolls_ > 0) --busyPolls_;
                    } else {
                        initialised_ = true;
                        reply[0] = errorsLogged_ ? 0x10 : 0;
                    }
                    break;
                case 0x83: std::copy_n(errorList_.begin(), std::min(errorList_.size(), reply.size()), reply.begin()); break;
                default: break;  // accessories idle
            }
            break;
        case 0xB2:
            if (r.index == 0x05) reply[0] = 1;
            else if (r.index == 0x08 && gratings_.count(r.value))
                std::copy_n(gratings_[r.value].begin(), std::min(gratings_[r.value].size(), reply.size()), reply.begin());
            else if (r.index == 0x09) word16(gratingPosition_);
            else if (r.index == 0x0B) reply[0] = present_.count({0xB2, r.value}) ? present_[{0xB2, r.value}] : 1;
            else if (r.index == 0x02) stored(0xB2, 0x04);
            break;
        case 0xB4:
        case 0xB6:
        case 0xB8:
            if (r.index == 0x0B)
                reply[0] = present_.count({r.request, r.value}) ? present_[{r.request, r.value}] : 1;
            else if (r.index == 0x05) reply[0] = 1;
            else if (r.index == 0x06 && !reply.empty()) reply[0] = busyByte_.count(r.request) ? busyByte_[r.request] : 0;
            else if (r.index == 0x80) reply[0] = 1;
            else if (r.index == 0x81) word16(2);
            else if (r.index == 0x82)
                reply[0] = accessoryInitDone_.count(r.request) ? accessoryInitDone_[r.request] : 0;
            else if (r.index == 0x0A) reply[0] = lightPath_;
            else if (r.index == 0x02) stored(r.request, 0x04);
            break;
        case 0xB3:
        case 0xB7:
            if (r.index == 0x02) stored(r.request, r.request == 0xB3 ? 0x04 : 0x01);
            break;
        case 0xB9:
            if (r.index == 0x02) reply[0] = shutterState_;
            break;
        case 0xBB:
            if (r.index == 3) {
                const auto it = muxCounts_.find(r.value);
                const uint32_t count = it == muxCounts_.end() ? 0 : it->second;
                for (size_t i = 0; i < 4 && i < reply.size(); ++i) reply[i] = uint8_t(count >> (8 * i));
            } else {
                // Reads and writes share one index here, so a word set by the test and one written
                // by the host replace each other.
                stored(0xBB, r.index);
            }
            break;
        case 0xBA:
            switch (r.index) {
                case 0x06: word16(totalFrames_); break;
                case 0x09: reply[0] = acqStatus_; break;
                // A channel without a list answers FF FF and then zeros; the minimum keeps the
                // fill inside a one-byte reply.
                case 0x0A:
                    if (gainLists_.count(r.value))
                        std::copy_n(gainLists_[r.value].begin(), std::min(gainLists_[r.value].size(), reply.size()), reply.begin());
                    else if (!reply.empty())
                        std::fill(reply.begin(), reply.begin() + std::min<size_t>(2, reply.size()), 0xFF);
                    break;
                case 0x10: stored(0xBA, 0x0F); break;
                case 0x14: stored(0xBA, 0x13); break;
                case 0x0E: stored(0xBA, 0x0D); break;
                case 0x1D: reply[0] = phosMode_; break;
                case 0x3A: reply[0] = xenonLamp_; break;
                case 0x41: reply[0] = sourceMode_; break;
                case 0x43: word16(layout_); break;
                default:
                    if (r.index >= 0x28 && r.index <= 0x35) {
                        auto it = lists_.find({r.index, r.value});
                        if (it != lists_.end())
                            std::copy_n(it->second.begin(), std::min(it->second.size(), reply.size()), reply.begin());
                        else if ((r.index & 1) == 0 && reply.size() >= 2)  // token lists: empty
                            reply[0] = reply[1] = 0xFF;
                    }
                    break;
            }
            break;
        default: break;
    }
    // Requests not modelled above still succeed, with zeros of the length asked for.
    r.reply(reply);
    return S_OK;
}

}  // namespace kestrola::hw::testing
