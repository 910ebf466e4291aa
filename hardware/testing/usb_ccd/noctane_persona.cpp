/*
 * Answers the camera controller's vendor requests on a simulated FX2 board, from state that the
 * test sets beforehand and reads back afterwards. The constructor routes each request code to a
 * handler, and board commands and parameter requests then work on the same reply table,
 * catalogues, parameter map and chip record that the setters fill. A start command builds the
 * frames point by point and queues them on the bulk endpoint. Test thread and board threads meet
 * in this state, so one non-recursive mutex guards it, and code that waits or calls another
 * locking method must not hold it.
 */
#include "hardware/testing/usb_ccd/noctane_persona.h"

#include <chrono>
#include <cstring>

namespace kestrola::hw::testing {

namespace {

void putFloat(std::vector<uint8_t>& out, size_t at, float f) {
    uint32_t bits = 0;
    std::memcpy(&bits, &f, 4);
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = static_cast<uint8_t>(bits >> (8 * i));
}

float floatOf(std::span<const uint8_t> data) {
    if (data.size() < 4) return 0;
    // The top byte is widened to unsigned before the shift so that a set sign bit is not shifted
    // into a signed int.
    uint32_t bits = data[0] | data[1] << 8 | data[2] << 16 | uint32_t(data[3]) << 24;
    float f = 0;
    std::memcpy(&f, &bits, 4);
    return f;
}

// A list reply: the token byte, then the name from byte 1.
std::vector<uint8_t> entry(int8_t token, const std::string& name) {
    // Two bytes more than the name: one for the token in front, one for the terminating zero.
    // Token 3 with "AB" gives 03 41 42 00, and the end token -1 goes out as FF.
    std::vector<uint8_t> out(name.size() + 2, 0);
    out[0] = static_cast<uint8_t>(token);
    std::copy(name.begin(), name.end(), out.begin() + 1);
    return out;
}

// The 44-byte chip record as the board stores it, little-endian, field by
// field.
CameraChipRecord chipOf(std::span<const uint8_t> d) {
    // Both readers advance this one offset, so the order of the field lists below is the record's
    // layout: 8 x 2 + 4 x 4 + 6 x 2 = 44 bytes. No length is checked here; the caller must pass
    // all 44.
    size_t at = 0;
    const auto u16 = [&] {
        const uint16_t v = uint16_t(d[at] | d[at + 1] << 8);
        at += 2;
        return v;
    };
    const auto i32 = [&] {
        const uint32_t v = d[at] | d[at + 1] << 8 | d[at + 2] << 16 | uint32_t(d[at + 3]) << 24;
        at += 4;
        return static_cast<int32_t>(v);
    };
    CameraChipRecord c;
    for (uint16_t* f : {&c.chipType, &c.activeX, &c.activeY, &c.serialBefore, &c.serialAfter,
                        &c.parallelBefore, &c.parallelAfter, &c.readOut})
        *f = u16();
    for (int32_t* f : {&c.minTemperature, &c.maxTemperature, &c.minShutter, &c.maxShutter}) *f = i32();
    for (uint16_t* f : {&c.minGain, &c.maxGain, &c.horizontalSpacing, &c.verticalSpacing,
                        &c.parallelPixels, &c.serialPixels})
        *f = u16();
    return c;
}

}  // namespace

NoctanePersona::NoctanePersona(FakeUsb& usb, uint16_t productId, std::string firmware)
    : firmware_(std::move(firmware)) {
    state_ = usb.addLibraryBoard(productId, u"NOC1");
    state_->endpoints = {{7, 5, 0x01, 2, 64, 0}, {7, 5, 0x81, 2, 64, 0},
                         {7, 5, kBulkEndpoint, 2, 512, 0}};
    board_ = std::make_unique<Fx2Board>(state_);
    // The default picture makes frame and point recognisable in the data: point 5 of frame 2 reads
    // 2005. Larger sums wrap at 16 bits.
    points_ = [](uint32_t frame, uint32_t point) { return static_cast<uint16_t>(point + frame * 1000); };
    replies_[2] = {0};  // the status byte: idle
    replies_[44] = {1, 0};
    replies_[73] = {0, 0};  // pixels to skip of the selected ADC
    replies_[80] = {0, 0};  // the gain, as set by index 79
    parameters_[116] = {0, 0, "Load Tables"};
    parameters_[214] = {0, 0, "Write Chip Info"};
    // At the end position, a "next" request that comes before any "first" answers the end of the
    // list.
    parameterCursor_ = parameters_.end();
    board_->serveI2c(bus_, 0xB2, 200, 201);
    board_->on(0xB0, [this](Fx2Request& r) { return command(r); });
    board_->on(0xB1, [](Fx2Request& r) {
        r.answered = 0;
        return S_OK;
    });
    board_->on(0xB4, [this](Fx2Request& r) { return parameterRequest(r); });
    board_->on(0xB5, [](Fx2Request&) { return S_OK; });
}

void NoctanePersona::setGeometry(uint16_t bufferPoints, uint32_t totalPoints) {
    std::lock_guard hold(lock_);
    bufferPoints_ = bufferPoints;
    totalPoints_ = totalPoints;
}

void NoctanePersona::setPoints(std::function<uint16_t(uint32_t, uint32_t)> points) {
    std::lock_guard hold(lock_);
    points_ = std::move(points);
}

void NoctanePersona::setReply(uint16_t index, std::vector<uint8_t> bytes) {
    std::lock_guard hold(lock_);
    replies_[index] = std::move(bytes);
}

void NoctanePersona::setReplyWord(uint16_t index, uint16_t word) {
    // Low byte first, 0x1234 being stored as 34 12. The lock is left to setReply, since taking it
    // here as well would deadlock.
    setReply(index, {uint8_t(word), uint8_t(word >> 8)});
}

void NoctanePersona::setParameter(int32_t token, float value, std::string name) {
    std::lock_guard hold(lock_);
    // An unknown token is added, an empty name keeps the one already there, and the last set value
    // is left alone. The cursor goes to the end, so a listing in progress has to begin again with
    // "first".
    Parameter& p = parameters_[token];
    p.value = value;
    if (!name.empty()) p.name = std::move(name);
    parameterCursor_ = parameters_.end();
}

float NoctanePersona::parameter(int32_t token) const {
    std::lock_guard hold(lock_);
    auto p = parameters_.find(token);
    return p == parameters_.end() ? 0 : p->second.value;
}

void NoctanePersona::setInputTriggers(std::vector<NoctaneTriggerLine> lines) {
    std::lock_guard hold(lock_);
    // A fresh catalogue also puts the line, event and signal cursors back to 0.
    input_ = Catalogue{std::move(lines)};
}

void NoctanePersona::setOutputTriggers(std::vector<NoctaneTriggerLine> lines) {
    std::lock_guard hold(lock_);
    output_ = Catalogue{std::move(lines)};
}

void NoctanePersona::setCorrections(uint16_t first, uint16_t second,
                                    std::vector<std::pair<uint16_t, uint16_t>> pairs) {
    std::lock_guard hold(lock_);
    correctionHeader_[0] = first;
    correctionHeader_[1] = second;
    corrections_ = std::move(pairs);
}

void NoctanePersona::setSendsFrames(bool sends) {
    std::lock_guard hold(lock_);
    sendsFrames_ = sends;
}

void NoctanePersona::setRepeatsFrame(bool repeats) {
    std::lock_guard hold(lock_);
    repeatsFrame_ = repeats;
    // Dropping the cached frame makes the next start in this mode build it anew from the current
    // points function.
    repeated_.reset();
}

int NoctanePersona::framesSent() const {
    std::lock_guard hold(lock_);
    return framesSent_;
}

bool NoctanePersona::readPendingAtStart() const {
    std::lock_guard hold(lock_);
    return readPendingAtStart_;
}

uint16_t NoctanePersona::multiAcqCount() const {
    std::lock_guard hold(lock_);
    return count_;
}

void NoctanePersona::setIgnoresChipRecordWrites(bool ignores) {
    std::lock_guard hold(lock_);
    ignoresChipRecordWrites_ = ignores;
}

std::vector<uint8_t> NoctanePersona::chipRecordWritten() const {
    std::lock_guard hold(lock_);
    return chipWritten_;
}

std::vector<std::pair<uint16_t, uint16_t>> NoctanePersona::corrections() const {
    std::lock_guard hold(lock_);
    return corrections_;
}

// --- requests ------------------------------------------------------------------

HRESULT NoctanePersona::command(Fx2Request& r) {
    // Handled before the lock is taken, because startFrames takes it itself.
    if (r.direction == 0 && r.index == 0x52) {
        // The diagnostic start: the frame goes out at once, for the block
        // reads that follow the status request.
        startFrames(false);
        return S_OK;
    }
    if (r.direction == 0) {
        std::lock_guard hold(lock_);
        if (r.index == 15) count_ = r.value;
        // A gain written with 79 is read back with 80 through the ordinary reply table.
        if (r.index == 79) replies_[80] = {uint8_t(r.value), uint8_t(r.value >> 8)};
        if (r.index == 28) {
            // The raw bytes are kept whatever their length, so a test can inspect a write that the
            // board ignored; only a full 44-byte record replaces the chip.
            chipWritten_.assign(r.data.begin(), r.data.end());
            if (r.data.size() == 44 && !ignoresChipRecordWrites_) chip_ = chipOf(r.data);
        }
        // Each write appends one pair to the table, two little-endian words; shorter data is
        // dropped.
        if (r.index == 127 && r.data.size() >= 4)
            corrections_.emplace_back(uint16_t(r.data[0] | r.data[1] << 8),
                                      uint16_t(r.data[2] | r.data[3] << 8));
        if (r.index == 123 && r.data.size() >= 4) {
            correctionHeader_[0] = uint16_t(r.data[0] | r.data[1] << 8);
            correctionHeader_[1] = uint16_t(r.data[2] | r.data[3] << 8);
        }
        return S_OK;
    }
    // The start is a read request without data. It too must run before the lock below, as it may
    // wait for the controller's bulk read.
    if (r.index == 13) {
        startFrames(true);
        r.answered = 0;
        return S_OK;
    }
    std::lock_guard hold(lock_);
    std::vector<uint8_t> reply;
    const auto word = [&](uint16_t w) {
        reply.push_back(uint8_t(w));
        reply.push_back(uint8_t(w >> 8));
    };
    switch (r.index) {
        case 16:
            word(count_);
            break;
        case 27:
            reply = chip_.bytes();
            break;
        case 41:
            reply.assign(firmware_.begin(), firmware_.end());
            reply.push_back(0);
            break;
        case 45:
            word(bufferPoints_);
            word(uint16_t(totalPoints_));
            word(uint16_t(totalPoints_ >> 16));
            break;
        case 81: case 83: case 84: case 85: case 86: case 87:
            // Code 82 is not part of the catalogue, hence the uneven mapping: 81 is step 0, 83
            // step 1, up to 87 as step 5. The helper sends the reply itself, so this returns
            // instead of reaching the common reply below.
            answerTrigger(r, input_, r.index == 81 ? 0 : r.index - 82);
            return S_OK;
        case 92: case 93: case 94: case 95: case 96: case 97:
            answerTrigger(r, output_, r.index - 92);
            return S_OK;
        case 122:
            word(correctionHeader_[0]);
            word(correctionHeader_[1]);
            break;
        case 124:
        case 125:
            // 124 rewinds and 125 advances; past the last pair, or with an empty table, the answer
            // is four zero bytes.
            correctionCursor_ = r.index == 124 ? 0 : correctionCursor_ + 1;
            if (correctionCursor_ < corrections_.size()) {
                word(corrections_[correctionCursor_].first);
                word(corrections_[correctionCursor_].second);
            } else {
                reply.assign(4, 0);
            }
            break;
        case 126:
            // A read request that empties the table and answers no bytes of its own.
            corrections_.clear();
            break;
        case 184:
            reply.assign(4, 0);
            // A distinct value for each request value: 0 gives 1.5, 2 gives 4.5.
            putFloat(reply, 0, 1.5f * float(r.value + 1));
            break;
        default:
            if (auto found = replies_.find(r.index); found != replies_.end()) reply = found->second;
            break;
    }
    r.reply(reply);
    return S_OK;
}

// Steps 0 first line, 1 next line, 2 first event, 3 next event, 4 first
// signal, 5 next signal (81 is step 0 of the input catalogue, 83 step 1).
void NoctanePersona::answerTrigger(Fx2Request& r, Catalogue& c, int step) {
    // The caller holds the lock. Events are looked up under the current line and signals under the
    // current event, so the controller must walk line, then event, then signal. Moving to another
    // line does not rewind the inner cursors; steps 2 and 4 do that.
    const auto end = [&] { r.reply(entry(-1, "End Of List")); };
    switch (step) {
        case 0:
        case 1:
            c.line = step == 0 ? 0 : c.line + 1;
            if (c.line < c.lines.size()) return r.reply(entry(c.lines[c.line].token, c.lines[c.line].name));
            return end();
        case 2:
        case 3: {
            c.event = step == 2 ? 0 : c.event + 1;
            // The line is checked again because its cursor may already stand past the last line,
            // where there are no events to index.
            if (c.line >= c.lines.size() || c.event >= c.lines[c.line].events.size()) return end();
            const auto& e = c.lines[c.line].events[c.event];
            return r.reply(entry(e.token, e.name));
        }
        default: {
            c.signal = step == 4 ? 0 : c.signal + 1;
            if (c.line >= c.lines.size() || c.event >= c.lines[c.line].events.size()) return end();
            const auto& signals = c.lines[c.line].events[c.event].signals;
            if (c.signal >= signals.size()) return end();
            return r.reply(entry(signals[c.signal].first, signals[c.signal].second));
        }
    }
}

HRESULT NoctanePersona::parameterRequest(Fx2Request& r) {
    std::lock_guard hold(lock_);
    if (r.direction == 0) {
        if (r.index != 4) return E_FAIL;
        // Setting an unknown token creates it without a name. The old value moves to last first,
        // so after setting 2 and then 5 a get answers 5 and 2.
        Parameter& p = parameters_[r.value];
        p.last = p.value;
        p.value = floatOf(r.data);
        return S_OK;
    }
    std::vector<uint8_t> reply(14 + 32, 0);
    // An unknown token is not refused; it answers zeros for both floats.
    if (r.index == 3) {
        auto p = parameters_.find(r.value);
        if (p != parameters_.end()) {
            putFloat(reply, 0, p->second.value);
            putFloat(reply, 4, p->second.last);
        }
        r.reply(reply);
        return S_OK;
    }
    // Reads other than 1 and 3 count as "next". The cursor is not moved beyond the end, so further
    // requests keep answering the end token FFFF. The map's order makes the list ascend by token.
    if (r.index == 1) parameterCursor_ = parameters_.begin();
    else if (parameterCursor_ != parameters_.end()) ++parameterCursor_;
    if (parameterCursor_ == parameters_.end()) {
        reply[0] = reply[1] = 0xFF;
    } else {
        reply[0] = uint8_t(parameterCursor_->first);
        reply[1] = uint8_t(parameterCursor_->first >> 8);
        putFloat(reply, 6, parameterCursor_->second.value);
        const std::string& name = parameterCursor_->second.name;
        // At most 31 characters are copied, so the zero-filled reply still ends the name with a
        // zero.
        std::copy_n(name.begin(), std::min<size_t>(name.size(), 31), reply.begin() + 10);
    }
    r.reply(reply);
    return S_OK;
}

bool NoctanePersona::bulkReadPending() const {
    // Compares posted with finished bulk reads over the log, so three posted and two done means
    // one is waiting. It must be called without the lock, as it can block for seconds while other
    // requests are served.
    return board_->waitForLog(
        [](const std::vector<Fx2LogEntry>& log) {
            int posted = 0, done = 0;
            for (const auto& e : log) {
                if (e.endpoint != kBulkEndpoint) continue;
                if (e.kind == Fx2LogEntry::Kind::bulkPosted) ++posted;
                if (e.kind == Fx2LogEntry::Kind::bulkDone) ++done;
            }
            return posted > done;
        },
        std::chrono::seconds(5));
}

void NoctanePersona::startFrames(bool waitForRead) {
    {
        std::lock_guard hold(lock_);
        if (!sendsFrames_) return;
    }
    // A diagnostic start skips the wait and therefore records that no read was pending.
    const bool pending = waitForRead && bulkReadPending();
    std::vector<uint8_t> bytes;
    std::shared_ptr<const std::vector<uint8_t>> repeated;
    {
        std::lock_guard hold(lock_);
        readPendingAtStart_ = pending;
        // A count of 0 still sends one frame.
        const uint32_t frames = std::max<uint16_t>(count_, 1);
        const size_t size = size_t(totalPoints_) * 2 * frames;
        // The cache is keyed by the size before padding, so a changed geometry or count rebuilds
        // it.
        if (repeatsFrame_ && repeated_ && repeatedBytes_ == size) {
            repeated = repeated_;
        } else {
            bytes.reserve(size + kPacket);
            // The frame number runs on from start to start, so successive starts send different
            // pictures unless the frame repeats.
            for (uint32_t f = 0; f < frames; ++f, ++frameNumber_)
                for (uint32_t p = 0; p < totalPoints_; ++p) {
                    // The points function runs with the lock held and must not call persona
                    // methods that lock.
                    const uint16_t v = points_(repeatsFrame_ ? 0 : frameNumber_, p);
                    bytes.push_back(uint8_t(v));
                    bytes.push_back(uint8_t(v >> 8));
                }
            // Rounds up to whole packets with zeros: two frames of 300 points are 1200 bytes and
            // go out as 1536.
            bytes.resize((bytes.size() + kPacket - 1) / kPacket * kPacket, 0);
            if (repeatsFrame_) {
                repeated = repeated_ = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
                repeatedBytes_ = size;
            }
        }
        framesSent_ += int(frames);
    }
    // Queued after the lock is released; the local shared pointer keeps the repeated frame alive
    // even if setRepeatsFrame drops the cached one meanwhile.
    board_->queueBulk(kBulkEndpoint, repeated ? std::span<const uint8_t>(*repeated) : bytes);
}

}  // namespace kestrola::hw::testing
