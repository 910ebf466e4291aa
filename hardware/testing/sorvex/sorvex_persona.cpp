/*
 * Simulates the board from raw request bytes to answers. onByte cuts the input into requests of
 * known length, and Frame answers queries from the stored state or has Command change it first.
 * Answer applies the injected faults last, so a command takes effect even when its answer is lost
 * or spoilt. No timer moves the motors: Update works out a position from the clock whenever one is
 * needed, so code that reads or changes a motor's position calls it first. Tests set and read the
 * same state under lock_.
 */
#include "hardware/testing/sorvex/sorvex_persona.h"

#include <algorithm>
#include <chrono>

namespace kestrola::hw::testing {

namespace {

constexpr int32_t kLost = 8388607;

// The length of a request with this code; -1 for a code the board does not know.
int32_t RequestLength(uint8_t code) {
    // Lengths count the sequence and code bytes, so 2 means no arguments. Frame and Command index
    // into a request without checks and rely on these values: 0x90 reads up to byte 9 of its 12.
    switch (code) {
    case 0x00: case 0x08: case 0x0A: case 0x0C:
        return 2;
    case 0x04: case 0x06: case 0x10: case 0x12: case 0x14: case 0x16: case 0x88: case 0x8A:
    case 0x92:
        return 3;
    case 0x0E: case 0x84: case 0x86: case 0x8C:
        return 4;
    case 0x96:
        return 9;
    case 0x90: case 0x94:
        return 12;
    default:
        return -1;
    }
}

// The answer code of a command (each with one status byte).
uint8_t StatusCode(uint8_t command) {
    // Adding one gives 0x85 for 0x84, but for 0x94 it would give 0x95, the code that the code95
    // fault sends.
    return command == 0x94 ? 0x97 : static_cast<uint8_t>(command + 1);
}

void Put32(std::vector<uint8_t>& out, int32_t value) {
    // Low byte first; the unsigned cast lets a negative count shift as its bit pattern, so -2
    // becomes FE FF FF FF.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>((static_cast<uint32_t>(value) >> (8 * i)) & 0xFF));
}

uint32_t Get32(const std::string& s, size_t at) {
    uint32_t v = 0;
    // Without the cast to uint8_t, a byte of 0x80 or more could be sign-extended and fill the
    // higher bytes with ones.
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(s[at + i])) << (8 * i);
    return v;
}

uint32_t Get16(const std::string& s, size_t at) {
    return static_cast<uint8_t>(s[at]) | (static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 8);
}

}  // namespace

SorvexPersona::SorvexPersona() = default;

SorvexPersona::~SorvexPersona() {
    // Runs here so that input stops before this class's members and its onByte are gone.
    stop();
}

int32_t SorvexPersona::Count(const Motor& motor) const {
    return static_cast<int32_t>(motor.physical - motor.offset);
}

void SorvexPersona::SetMotor(int32_t addr, int32_t type, int32_t position) {
    std::lock_guard guard(lock_);
    Motor& m = MotorAt(addr);
    // Clears earlier settings such as stuck or a muted flag, and with offset 0 the count equals
    // physical. Position 500 on a type-0 motor is stored as -500, and Position() turns it back
    // into 500.
    m = Motor{};
    m.type = type;
    m.physical = type == 0 ? -int64_t{position} : position;
}

int32_t SorvexPersona::Position(int32_t addr) const {
    std::lock_guard guard(lock_);
    auto it = motors_.find(addr);
    if (it == motors_.end()) return 0;
    // Works on a copy so that a const read leaves the stored move untouched; a later Update
    // reaches the same place from the same start time.
    Motor copy = it->second;
    Update(copy);
    return copy.type == 0 ? -Count(copy) : Count(copy);
}

bool SorvexPersona::Moving(int32_t addr) const {
    std::lock_guard guard(lock_);
    auto it = motors_.find(addr);
    if (it == motors_.end()) return false;
    Motor copy = it->second;
    Update(copy);
    return copy.moving;
}

void SorvexPersona::SetStuck(int32_t addr, bool stuck) {
    std::lock_guard guard(lock_);
    Motor& m = MotorAt(addr);
    m.stuck = stuck;
    // An idle motor thus starts to report a move, and clearing the flag ends the move where
    // physical stands.
    m.moving = stuck;
}

void SorvexPersona::MuteMovingFlag(int32_t addr, bool muted) {
    std::lock_guard guard(lock_);
    MotorAt(addr).flagMuted = muted;
}

void SorvexPersona::SetCount(int32_t addr, int32_t count) {
    std::lock_guard guard(lock_);
    Motor& m = MotorAt(addr);
    Update(m);
    // Shifts the count without moving the motor: at physical 500, a count of 20 gives offset 480.
    m.offset = m.physical - count;
}

void SorvexPersona::IgnoreCountReset(int32_t addr, bool ignored) {
    std::lock_guard guard(lock_);
    MotorAt(addr).resetIgnored = ignored;
}

void SorvexPersona::PowerCycle() {
    std::lock_guard guard(lock_);
    for (auto& [addr, m] : motors_) {
        Update(m);
        m.moving = false;
        m.onSwitch = false;
        // The motor stays where it is and its count jumps: a type-1 motor at 100 gets offset 100 -
        // 8388607 and so counts 8388607. The sign for type 0 makes Position() return 8388607 there
        // too.
        m.offset = m.physical - (m.type == 0 ? -kLost : kLost);
    }
    outputs_.clear();
    bits_ = 0;
    level_ = 0;
}

void SorvexPersona::SetOutput(int32_t addr, int32_t state) {
    std::lock_guard guard(lock_);
    outputs_[addr] = state;
}

int32_t SorvexPersona::Output(int32_t addr) const {
    std::lock_guard guard(lock_);
    auto it = outputs_.find(addr);
    return it == outputs_.end() ? 0 : it->second;
}

void SorvexPersona::SetOutputByte(uint8_t bits) {
    std::lock_guard guard(lock_);
    bits_ = bits;
}

uint8_t SorvexPersona::OutputByte() const {
    std::lock_guard guard(lock_);
    return bits_;
}

void SorvexPersona::SetLevel(uint8_t level) {
    std::lock_guard guard(lock_);
    level_ = level;
}

uint8_t SorvexPersona::Level() const {
    std::lock_guard guard(lock_);
    return level_;
}

void SorvexPersona::SetTemperatures(uint8_t whole1, uint8_t eighths1, uint8_t whole2, uint8_t eighths2) {
    std::lock_guard guard(lock_);
    temps_[0] = whole1;
    temps_[1] = eighths1;
    temps_[2] = whole2;
    temps_[3] = eighths2;
}

void SorvexPersona::SetDiode(int32_t channel, int32_t reading) {
    std::lock_guard guard(lock_);
    diode_[channel] = reading;
}

std::vector<uint8_t> SorvexPersona::SetPoints() const {
    std::lock_guard guard(lock_);
    return setPoints_;
}

void SorvexPersona::SetBoardKind(int32_t kind) {
    std::lock_guard guard(lock_);
    kind_ = kind;
}

void SorvexPersona::SleepUntilPulse(SorvexPersona& first, uint8_t mask) {
    // Set before registering with first; a pulse arriving in between would otherwise be undone and
    // the board would stay asleep. The flag is atomic because first clears it without holding this
    // board's lock. The pointer first keeps is not owned, so this board must outlive the pulse.
    asleep_ = true;
    std::lock_guard guard(first.lock_);
    first.wakes_ = this;
    first.pulseMask_ = mask;
}

void SorvexPersona::SetFault(Fault fault, int32_t count) {
    std::lock_guard guard(lock_);
    fault_ = fault;
    faultCount_ = count;
}

void SorvexPersona::QueueFaults(std::initializer_list<Fault> faults) {
    std::lock_guard guard(lock_);
    queued_.insert(queued_.end(), faults.begin(), faults.end());
}

void SorvexPersona::MisaddressAnswers(uint8_t code) {
    std::lock_guard guard(lock_);
    misaddressedCode_ = code;
}

std::vector<std::string> SorvexPersona::FramesWith(uint8_t code) const {
    std::vector<std::string> out;
    for (const std::string& f : commands())
        if (f.size() > 1 && static_cast<uint8_t>(f[1]) == code) out.push_back(f);
    return out;
}

void SorvexPersona::Update(Motor& m) {
    // A stuck motor keeps both its position and its moving flag.
    if (!m.moving || m.stuck) return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             os::currentClock().now() - m.start).count();
    if (elapsed >= m.durationMs) {
        m.physical = m.to;
        m.moving = false;
    } else {
        // Interpolates from the start of the move, so repeated calls add up no rounding error.
        // Multiplying first keeps the fraction: 0 to 1000 over 2000 ms stands at 250 after 500 ms.
        m.physical = m.from + (m.to - m.from) * elapsed / std::max<int64_t>(m.durationMs, 1);
    }
    // A kind-1 motor running down stops at its reference switch.
    if (m.type == 1 && m.to < m.from && m.physical <= 0) {
        m.physical = 0;
        m.moving = false;
        m.onSwitch = true;
    }
}

void SorvexPersona::StartMove(Motor& m, int64_t target, int32_t speed) {
    // A move begun during another starts from the place reached so far.
    Update(m);
    const int64_t rate = speed > 0 ? speed : 1000;
    m.from = m.physical;
    m.to = target;
    m.start = os::currentClock().now();
    // 2500 steps at speed 500 take 5000 ms; the minimum of 1 keeps a very short move from having
    // no duration.
    m.durationMs = std::max<int64_t>(1, std::llabs(target - m.physical) * 1000 / rate);
    m.moving = target != m.physical || m.stuck;
}

void SorvexPersona::onByte(uint8_t byte) {
    pending_.push_back(static_cast<char>(byte));
    while (pending_.size() >= 2) {
        const int32_t length = RequestLength(static_cast<uint8_t>(pending_[1]));
        // The code is checked as soon as the second byte arrives, so an unknown one discards just
        // those two bytes and the next byte starts a new request.
        if (length < 0) {
            record(pending_);
            pending_.clear();
            return;
        }
        if (pending_.size() < static_cast<size_t>(length)) return;
        const std::string frame = pending_.substr(0, static_cast<size_t>(length));
        pending_.erase(0, static_cast<size_t>(length));
        record(frame);
        Frame(frame);
    }
}

void SorvexPersona::Answer(uint8_t seq, uint8_t code, const std::vector<uint8_t>& payload) {
    // Returns before the faults are looked at, so a sleeping board uses none up.
    if (asleep_) return;
    Fault fault = fault_;
    // A queued fault goes first and leaves the standing fault's count alone. With a count of 2,
    // the first answer leaves 1 and the second reaches 0 and clears fault_, yet still carries the
    // fault through the local copy.
    if (!queued_.empty()) {
        fault = queued_.front();
        queued_.pop_front();
    } else if (fault != Fault::none && faultCount_ > 0 && --faultCount_ == 0) {
        fault_ = Fault::none;
    }
    std::string out;
    switch (fault) {
    case Fault::silent:
        return;
    case Fault::staleEcho:
        seq = static_cast<uint8_t>(seq - 1);
        break;
    case Fault::code95:
        code = 0x95;
        break;
    case Fault::bareCode:
        code = 0x02;
        break;
    case Fault::otherCode: {
        // Code 0x03 carries nine payload bytes.
        std::string other{static_cast<char>(seq), 0x03};
        other.append(9, '\x5A');
        send(other);
        return;
    }
    default:
        break;
    }
    out.push_back(static_cast<char>(seq));
    out.push_back(static_cast<char>(code));
    if (fault != Fault::headerOnly && fault != Fault::bareCode) {
        // The check for an empty payload keeps size() - 1 from wrapping round.
        const size_t sent = fault == Fault::shortPayload && !payload.empty() ? payload.size() - 1
                                                                             : payload.size();
        for (size_t i = 0; i < sent; ++i) {
            uint8_t b = payload[i];
            // Answers to commands start with a status byte and have codes from 0x85 up; query
            // answers have lower codes and pass unchanged.
            if (fault == Fault::status0 && i == 0 && code >= 0x84) b = 0;
            out.push_back(static_cast<char>(b));
        }
    }
    send(out);
}

void SorvexPersona::Frame(const std::string& f) {
    const auto seq = static_cast<uint8_t>(f[0]);
    const auto code = static_cast<uint8_t>(f[1]);
    const int32_t addr = f.size() > 2 ? static_cast<uint8_t>(f[2]) : 0;
    // Only the echoed number is shifted; the state is still looked up under addr.
    const auto a = static_cast<uint8_t>(misaddressedCode_ != 0 && code == misaddressedCode_ ? addr + 1 : addr);
    switch (code) {
    case 0x00:
        Answer(seq, 0x01, {static_cast<uint8_t>(kind_), 0});
        return;
    case 0x04:
    case 0x06: {
        auto it = outputs_.find(addr);
        int32_t state = it == outputs_.end() ? 0 : it->second;
        if (code == 0x06 && addr == 1 && kind_ == 1) state = 2;
        Answer(seq, static_cast<uint8_t>(code + 1), {a, static_cast<uint8_t>(state)});
        return;
    }
    case 0x08:
        Answer(seq, 0x09, {bits_});
        return;
    case 0x0A:
        Answer(seq, 0x0B, {level_});
        return;
    case 0x0C:
        Answer(seq, 0x0D, {temps_[0], temps_[1], temps_[2], temps_[3]});
        return;
    case 0x0E: {
        const int32_t gain = static_cast<uint8_t>(f[3]);
        // Capped to fit the two answer bytes: a reading of 300 at gain 255 would be 76500 and is
        // sent as 65535. A channel never set reads 0.
        const int32_t reading = std::min<int32_t>(65535, diode_[addr] * gain);
        Answer(seq, 0x0F, {a, static_cast<uint8_t>(reading & 0xFF), static_cast<uint8_t>(reading >> 8)});
        return;
    }
    case 0x10: {
        // An address not set up before gets a default motor of type 1 at 0.
        Motor& m = MotorAt(addr);
        Update(m);
        const uint8_t sw = m.onSwitch ? 0 : 1;
        Answer(seq, 0x11, {a, sw, static_cast<uint8_t>(m.moving && !m.flagMuted), 0, 0, 0, 0});
        return;
    }
    case 0x12:
    case 0x16: {
        Motor& m = MotorAt(addr);
        Update(m);
        std::vector<uint8_t> p{a};
        Put32(p, Count(m));
        Answer(seq, static_cast<uint8_t>(code + 1), p);
        return;
    }
    case 0x14: {
        Motor& m = MotorAt(addr);
        Update(m);
        const uint8_t low = m.physical >= 0 ? 1 : 0;
        Answer(seq, 0x15, {a, 0, low, static_cast<uint8_t>(m.moving && !m.flagMuted), 0, 0, 0, 0});
        return;
    }
    // The codes left over are the commands, which are carried out before they are answered with
    // status 1.
    default:
        Command(f);
        Answer(seq, StatusCode(code), {1});
        return;
    }
}

void SorvexPersona::Command(const std::string& f) {
    const auto code = static_cast<uint8_t>(f[1]);
    const int32_t addr = static_cast<uint8_t>(f[2]);
    switch (code) {
    case 0x84:
        outputs_[addr] = f[3] ? 2 : 0;
        break;
    case 0x86:
        outputs_[addr] = static_cast<uint8_t>(f[3]);
        break;
    case 0x88:
        bits_ = static_cast<uint8_t>(f[2]);
        // The pulse needs two orders: one with every mask bit set, then one with all of them
        // clear. For mask 0x03, the bytes 0x03, 0x01, 0x00 wake the other board at the last.
        // SetOutputByte bypasses this.
        if (wakes_ && pulseMask_) {
            if ((bits_ & pulseMask_) == pulseMask_) pulseHigh_ = true;
            if (pulseHigh_ && !(bits_ & pulseMask_)) wakes_->asleep_ = false;
        }
        break;
    case 0x8A:
        level_ = static_cast<uint8_t>(f[2]);
        break;
    case 0x8C:
        setPoints_ = {static_cast<uint8_t>(f[2]), static_cast<uint8_t>(f[3])};
        break;
    case 0x90:
    case 0x94: {
        Motor& m = MotorAt(addr);
        Update(m);
        const int64_t steps = Get32(f, 4);
        if (steps == 0) {  // the stop order
            m.moving = false;
            break;
        }
        const int64_t dir = f[3] ? 1 : -1;
        // Released for the new move; a type-1 motor sent down from 0 latches it again at the next
        // Update.
        m.onSwitch = false;
        StartMove(m, m.physical + dir * steps, static_cast<int32_t>(Get16(f, 8)));
        break;
    }
    case 0x92: {
        Motor& m = MotorAt(addr);
        Update(m);
        // Zeroes the count where the motor stands and lets a running move go on, since moves are
        // kept in physical steps.
        m.offset = m.physical;
        m.onSwitch = false;
        break;
    }
    case 0x96: {
        Motor& m = MotorAt(addr);
        Update(m);
        const int32_t mode = static_cast<uint8_t>(f[3]);
        if (mode == 3) {
            if (!m.resetIgnored) m.offset = m.physical;
        } else {
            // Runs to physical 0 whatever the count says. The speed sits at byte 5 here, not at
            // byte 8 as in a move.
            StartMove(m, 0, static_cast<int32_t>(Get16(f, 5)));
        }
        break;
    }
    default:
        break;
    }
}

}  // namespace kestrola::hw::testing
