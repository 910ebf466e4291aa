/*
 * Simulates serial motor controllers at the master end of a pseudo-terminal, so that driver code
 * can be tested without hardware. One thread per persona polls the line and passes each received
 * byte to the derived class, which gathers bytes into commands, records them, updates its
 * simulated state and answers through the shared reply queue. Test code calls the public methods
 * from its own threads, and `lock_` guards the state shared between them. The mutex is not
 * recursive, so code reached from the byte and idle callbacks already holds it and must not call
 * the public methods that lock.
 */
#include "hardware/testing/mono/motor_board_persona.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "hardware/testing/serial_instrument.h"

namespace kestrola::hw::testing {

// --- transport --------------------------------------------------------------------

PtyPersona::PtyPersona() {
    // The pipe lets another thread end the poll in `run()` at once. It has to exist before the
    // thread starts, because the loop polls its read end from the first pass.
    if (::pipe(wake_) != 0) throw std::runtime_error("no wake-up pipe");
    // Only this persona's thread uses the master; it never waits on a write.
    ::fcntl(pty_.master(), F_SETFL, ::fcntl(pty_.master(), F_GETFL) | O_NONBLOCK);
    thread_ = std::thread([this] { run(); });
}

PtyPersona::~PtyPersona() {
    stop();
}

void PtyPersona::stop() {
    // Both a derived destructor and the base destructor call this. After the first join the thread
    // is no longer joinable, so the second call returns here and does not close the descriptors
    // twice.
    if (!thread_.joinable()) return;
    const char stop = 0;
    (void)!::write(wake_[1], &stop, 1);
    // Join before closing: until it ends, the thread still polls the read end of the pipe.
    thread_.join();
    for (int fd : {wake_[0], wake_[1]}) ::close(fd);
}

void PtyPersona::mapToPort(int port) const {
    mapSerialPort(port, pty_.devicePath());
}

std::vector<std::string> PtyPersona::commands() const {
    std::lock_guard guard(lock_);
    return commands_;
}

std::vector<std::string> PtyPersona::commandsSince(size_t from) const {
    std::lock_guard guard(lock_);
    // A start at or past the end gives an empty list. With 5 commands recorded, `from` = 3 returns
    // the last two, so a count taken earlier marks where a test step began.
    if (from >= commands_.size()) return {};
    return {commands_.begin() + static_cast<std::ptrdiff_t>(from), commands_.end()};
}

size_t PtyPersona::commandCount() const {
    std::lock_guard guard(lock_);
    return commands_.size();
}

bool PtyPersona::waitForCommand(const std::string& command, int ms) const {
    std::unique_lock guard(lock_);
    // The condition is tested before waiting, so a command that came earlier, at any time since
    // construction, returns true at once. The result is false only if the time runs out without a
    // match.
    return noted_.wait_for(guard, std::chrono::milliseconds(ms), [&] {
        return std::find(commands_.begin(), commands_.end(), command) != commands_.end();
    });
}

bool PtyPersona::waitForLastCommand(const std::string& command, int ms) const {
    std::unique_lock guard(lock_);
    return noted_.wait_for(guard, std::chrono::milliseconds(ms),
                           [&] { return !commands_.empty() && commands_.back() == command; });
}

void PtyPersona::StreamNextReply(std::string pattern) {
    std::lock_guard guard(lock_);
    streamPattern_ = std::move(pattern);
}

void PtyPersona::DribbleNextReply(std::function<void()> beforeEachByte) {
    std::lock_guard guard(lock_);
    dribbleStep_ = std::move(beforeEachByte);
}

void PtyPersona::AnswerLate() {
    std::lock_guard guard(lock_);
    late_ = true;
}

// Call with `lock_` held. The order of the checks matters: silence drops the reply, lateness
// decides which reply is due, and only then can streaming or dribbling take it over.
void PtyPersona::send(const std::string& bytes) {
    if (silent_ || bytes.empty()) return;
    std::string reply = bytes;
    if (late_) {
        // Puts the new reply on hold and takes out the previous one. For replies a, b, c the first
        // call sends nothing, the second sends a and the third sends b; the last one stays held.
        std::swap(reply, held_);
        if (reply.empty()) return;
    }
    if (!streamPattern_.empty()) {
        // The reply itself is dropped and nothing is written yet. The flag makes `run()` ask for
        // room on the line, and `writeQueued()` then supplies the pattern. Since the pattern stays
        // set, later replies end here too.
        streaming_ = true;
        return;
    }
    if (dribbleStep_) {
        // A further reply that comes while one is still dribbling is appended, so the bytes keep
        // their order.
        dribbling_ += reply;
        return;
    }
    outgoing_ += reply;
    writeQueued();
}

void PtyPersona::writeQueued() {
    // The queue is topped up once per call, before writing. The loop below therefore ends even
    // while streaming, either with the queue empty or with the line full.
    if (streaming_)
        while (outgoing_.size() < 4096) outgoing_ += streamPattern_;
    while (!outgoing_.empty()) {
        // The master is non-blocking, so a full line gives an error instead of a wait, and a
        // partial write takes just the front of the queue. Only the bytes taken are erased.
        const ssize_t n = ::write(pty_.master(), outgoing_.data(), outgoing_.size());
        if (n <= 0) return;  // the line is full: the rest waits for room
        outgoing_.erase(0, static_cast<size_t>(n));
    }
}

void PtyPersona::dribbleOne() {
    std::function<void()> step;
    {
        std::lock_guard guard(lock_);
        if (dribbling_.empty()) return;
        // The callback is copied under the lock and run without it, so it may call the persona's
        // locking methods without a deadlock.
        step = dribbleStep_;
    }
    if (step) step();
    std::lock_guard guard(lock_);
    outgoing_ += dribbling_.substr(0, 1);
    dribbling_.erase(0, 1);
    // The last byte ends the fault: with the callback cleared, the next reply goes out whole.
    if (dribbling_.empty()) dribbleStep_ = nullptr;
    writeQueued();
}

void PtyPersona::run() {
    for (;;) {
        bool writing = false, dribbling = false;
        {
            std::lock_guard guard(lock_);
            // Room for writing is polled for only when there is something to write. An idle line
            // nearly always has room, so asking every time would make the poll return at once and
            // spin.
            writing = streaming_ || !outgoing_.empty();
            dribbling = !dribbling_.empty();
        }
        pollfd fds[2] = {{pty_.master(), short(POLLIN | (writing ? POLLOUT : 0)), 0},
                         {wake_[0], POLLIN, 0}};
        // The timeout does two jobs: 1 ms paces a dribbling reply, and 20 ms without traffic
        // counts as idle. The lock is not held here, so callers are not blocked while the thread
        // waits.
        const int ready = ::poll(fds, 2, dribbling ? 1 : 20);
        if (ready < 0) continue;
        if (fds[1].revents) return;
        if (ready == 0) {
            // This takes the lock itself, so it has to run before the guard below is made.
            if (dribbling) dribbleOne();
            std::lock_guard guard(lock_);
            onIdle();
            continue;
        }
        if (fds[0].revents & POLLOUT) {
            std::lock_guard guard(lock_);
            writeQueued();
        }
        if (fds[0].revents & POLLIN) {
            uint8_t buffer[256];
            // A failed read gives -1 and the loop below does nothing. The bytes of one read are
            // handled under a single lock, so other threads see the state before or after the
            // whole batch.
            const ssize_t n = ::read(pty_.master(), buffer, sizeof buffer);
            std::lock_guard guard(lock_);
            for (ssize_t i = 0; i < n; ++i) onByte(buffer[i]);
        } else if (fds[0].revents & ~POLLOUT) {
            // The port side closed between opens; wait for it to come back.
            ::usleep(1000);
        }
    }
}

// --- mechanics ----------------------------------------------------------------------

int32_t MotorModel::Position(int32_t motor) const {
    const auto it = steps_.find(motor);
    // A motor that was never set or moved reads 0, and the lookup adds no entry.
    return it == steps_.end() ? 0 : it->second;
}

void MotorModel::Move(int32_t motor, int32_t delta) {
    steps_[motor] += delta;
    // The countdown is shared by all motors, and each move restarts it. A move by 0 therefore
    // serves to start a busy period without changing a position.
    remaining_ = busyPolls_;
}

bool MotorModel::Poll() {
    ++polls_;
    // A stuck model leaves the countdown alone, so it resumes where it was once the model is
    // released. With 2 busy polls a move normally answers true, true, false.
    if (stuck_) return true;
    if (remaining_ <= 0) return false;
    --remaining_;
    return true;
}

int32_t MotorPersona::Position(int32_t motor) const {
    std::lock_guard guard(lock_);
    return motors_.Position(motor);
}

void MotorPersona::SetPosition(int32_t motor, int32_t steps) {
    std::lock_guard guard(lock_);
    motors_.SetPosition(motor, steps);
}

void MotorPersona::SetBusyPolls(int32_t polls) {
    std::lock_guard guard(lock_);
    motors_.SetBusyPolls(polls);
}

// --- Ashfrond board -------------------------------------------------------------------

AshfrondPersona::AshfrondPersona(std::string identity, std::string main, State state)
    : identity_(std::move(identity)), main_(std::move(main)), state_(state) {}

AshfrondPersona::~AshfrondPersona() {
    // The thread calls this class's overrides, which use its members. It must end before those are
    // destroyed, and the base destructor would run too late for that.
    stop();
}

void AshfrondPersona::SetStuck(bool stuck) {
    std::lock_guard guard(lock_);
    motors_.SetStuck(stuck);
}

int32_t AshfrondPersona::PollCount() const {
    std::lock_guard guard(lock_);
    return motors_.PollCount();
}

AshfrondPersona::State AshfrondPersona::state() const {
    std::lock_guard guard(lock_);
    return state_;
}

void AshfrondPersona::setState(State state) {
    std::lock_guard guard(lock_);
    state_ = state;
}

std::vector<uint8_t> AshfrondPersona::block() const {
    std::lock_guard guard(lock_);
    return block_;
}

void AshfrondPersona::setBlock(const std::vector<uint8_t>& bytes) {
    std::lock_guard guard(lock_);
    block_ = bytes;
    // Shorter input is padded with zeros to 32 bytes; longer input keeps its length.
    if (block_.size() < 32) block_.resize(32, 0);
}

void AshfrondPersona::setByteAck(int32_t index, uint8_t ack) {
    std::lock_guard guard(lock_);
    acks_[index] = ack;
}

void AshfrondPersona::cutBlockReply(size_t bytes) {
    std::lock_guard guard(lock_);
    blockReply_ = bytes;
}

void AshfrondPersona::setStuckByte(int32_t index, uint8_t value) {
    std::lock_guard guard(lock_);
    stuckBytes_[index] = value;
}

void AshfrondPersona::setReply(const std::string& word, const std::string& reply) {
    std::lock_guard guard(lock_);
    // Matched as a prefix of the command text. Refusals are looked at first, so a word in both
    // tables is refused.
    replies_[word] = reply;
}

void AshfrondPersona::setRefusal(const std::string& word, const std::string& answer) {
    std::lock_guard guard(lock_);
    refusals_[word] = answer;
}

void AshfrondPersona::liftRefusals() {
    std::lock_guard guard(lock_);
    refusals_.clear();
}

void AshfrondPersona::setProm(uint16_t address, const std::string& text) {
    std::lock_guard guard(lock_);
    for (size_t i = 0; i < text.size(); ++i)
        prom_[address + static_cast<uint32_t>(i)] = static_cast<uint8_t>(text[i]);
}

// Reads the comma-separated arguments as whole numbers, dropping any fraction. "F1,-200" gives 1
// and -200; "Z61,2,350" gives 2 and 350, because for a Z command reading starts after the first
// comma. An empty field between commas reads as 0.
std::vector<int32_t> AshfrondPersona::numbers(const std::string& text) {
    std::vector<int32_t> out;
    size_t at = 0;
    while (at < text.size() && !(text[at] == '-' || (text[at] >= '0' && text[at] <= '9'))) ++at;
    // The command word's own digits ("Z60") are not arguments.
    if (!text.empty() && text[0] == 'Z') {
        at = text.find(',');
        if (at == std::string::npos) return out;
        ++at;
    }
    while (at < text.size()) {
        out.push_back(static_cast<int32_t>(std::strtod(text.c_str() + at, nullptr)));
        at = text.find(',', at);
        if (at == std::string::npos) break;
        ++at;
    }
    return out;
}

// Takes the last field as a double, since `numbers()` would cut the fraction: "Z60,2,350.75" gives
// 350.75. Without a comma the result is 0.
double AshfrondPersona::driveArgument(const std::string& text) {
    const size_t last = text.rfind(',');
    return last == std::string::npos ? 0.0 : std::strtod(text.c_str() + last + 1, nullptr);
}

int32_t AshfrondPersona::Wheel(int32_t device) const {
    std::lock_guard guard(lock_);
    const auto at = wheel_.find(device);
    return at == wheel_.end() ? 3 : at->second;
}

double AshfrondPersona::Drive(int32_t device) const {
    std::lock_guard guard(lock_);
    const auto it = drive_.find(device);
    return it == drive_.end() ? 0.0 : it->second;
}

void AshfrondPersona::SetDrive(int32_t device, double position) {
    std::lock_guard guard(lock_);
    drive_[device] = position;
}

// On arrival a "B" cannot be told from the start of "B1,1000,8000,200", so only a pause after it
// settles that it stands alone.
void AshfrondPersona::onIdle() {
    // A lone "B" is the request to leave the main program.
    if (state_ == State::Main && pending_ == "B") {
        record("B");
        pending_.clear();
        send("b");
    }
}

void AshfrondPersona::onByte(uint8_t byte) {
    // The serial restart and the restart both start the boot program.
    if (byte == 0xF8 || byte == 0xDE) {
        // This works in every state and drops a half-received command. No answer is sent.
        pending_.clear();
        state_ = State::Boot;
        return;
    }
    // Tested before the state switch, because the boot state ignores a null byte and the
    // configuration state would not act on this text.
    if (byte == 0 && pending_ == "O2000") {
        record("O2000");
        pending_.clear();
        state_ = State::Main;
        send("*");
        return;
    }
    switch (state_) {
        case State::Boot:
            if (byte == ' ') {
                send("*");
            } else if (byte == 0xF7) {
                state_ = State::Config;
                // Makes `configByte()` leave the first space after entry unanswered; later ones
                // are answered with "B".
                quietProbe_ = true;
                pending_.clear();
                send("=");
            } else if (byte == 'O' || (!pending_.empty() && byte != 0)) {
                pending_.push_back(static_cast<char>(byte));
            }
            return;
        case State::Config:
            configByte(byte);
            return;
        case State::Main:
            break;
    }
    // The single letters act as commands only at the start of a command. Once something is
    // pending, the same bytes are part of its text.
    if (pending_.empty()) {
        const char c = static_cast<char>(byte);
        switch (c) {
            case ' ':
                send("F");
                return;
            case 'A':
            case 'L': {
                record(std::string(1, c));
                const auto refusal = refusals_.find(std::string(1, c));
                // An empty refusal sends nothing, because `send()` ignores empty text.
                send(refusal == refusals_.end() ? std::string("o") : refusal->second);
                return;
            }
            case 'E':
            case 'l': {
                record(std::string(1, c));
                // A garbled status character, when a test asks for one.
                const auto refusal = refusals_.find(std::string(1, c));
                if (refusal != refusals_.end()) {
                    send(refusal->second);
                    return;
                }
                // Only "E" asks the motor model, which counts the poll and runs down the busy
                // period. "l" reports idle and leaves the count unchanged.
                if (c == 'E') send(motors_.Poll() ? "oq" : "oz");
                else send("oz");
                return;
            }
            case 'K':
                record("K");
                send("o0\r");
                return;
            case 'y':
                record("y");
                send("o" + main_ + "\r");
                return;
            case 'z':
                record("z");
                send("o" + identity_ + "\r");
                return;
            default:
                break;
        }
    }
    if (byte == '\r') {
        const std::string text = pending_;
        // Cleared before the command runs, so the next byte starts a new one. A CR on its own
        // arrives as an empty command, and is recorded like the others.
        pending_.clear();
        mainCommand(text);
    } else if (byte != 0 && byte != 0xDE) {
        pending_.push_back(static_cast<char>(byte));
    }
}

void AshfrondPersona::mainCommand(const std::string& text) {
    record(text);
    // The first matching prefix in sorted order wins: with both "Z4" and "Z45" set, "Z451,..."
    // gets the answer for "Z4". A refused command returns before the switch, so it moves nothing.
    for (const auto& [word, answer] : refusals_)
        if (text.compare(0, word.size(), word) == 0) {
            if (!answer.empty()) send(answer);
            return;
        }
    for (const auto& [word, reply] : replies_)
        if (text.compare(0, word.size(), word) == 0) {
            send("o" + reply);
            return;
        }
    const std::vector<int32_t> n = numbers(text);
    // A missing argument reads as 0, so a short command still runs.
    auto arg = [&](size_t i) { return i < n.size() ? n[i] : 0; };
    const char word = text.empty() ? '\0' : text[0];
    const int32_t dev = arg(0);
    switch (word) {
        case 'F':
            motors_.Move(dev, arg(1));
            send("o");
            return;
        case 'G':
            motors_.SetPosition(dev, arg(1));
            send("o");
            return;
        case 'H':
            send("o" + std::to_string(motors_.Position(dev)) + "\r");
            return;
        case 'k':
            // Slit motors share the step table with the gratings through a combined key:
            // "k1,21,500" moves motor 121 by 500 steps.
            motors_.Move(100 * dev + arg(1), arg(2));
            send("o");
            return;
        case 'i':
            motors_.SetPosition(100 * dev + arg(1), 0);
            send("o");
            return;
        case 'j':
            send("o" + std::to_string(motors_.Position(100 * dev + arg(1))) + "\r");
            return;
        case 'B': {
            // "B<dev>,<min>,<max>,<ramp>": the board keeps the three as given.
            const size_t comma = text.find(',');
            // Kept as text, so "C" gives it back unchanged: after "B1,1000,8000,200" the answer
            // for device 1 is "o1000,8000,200".
            if (comma != std::string::npos) driveSpeeds_[dev] = text.substr(comma + 1);
            send("o");
            return;
        }
        case 'C': {
            const auto kept = driveSpeeds_.find(dev);
            send("o" + (kept == driveSpeeds_.end() ? std::string("1000,8000,200") : kept->second) + "\r");
            return;
        }
        case 'h':
            send(arg(1) == 21 || arg(1) == 23 ? "o1200,14000,300\r" : "o500\r");
            return;
        case 'Z':
            if (text.compare(0, 4, "Z61,") == 0 || text.compare(0, 4, "Z60,") == 0) {
                // The Quadrel drive: absolute positions in drive units.
                drive_[dev] = driveArgument(text);
                // Both commands store the position, but only "Z61" starts a busy period. The move
                // is by 0 on a key of its own, so no grating or slit count changes.
                if (text[2] == '1') motors_.Move(1000 + dev, 0);
                send("o");
            } else if (text.compare(0, 4, "Z62,") == 0) {
                char number[64];
                // Six significant digits: 350.75 is sent as it is, while 1234567 becomes
                // "1.23457e+06". A device with no position yet reads 0.
                std::snprintf(number, sizeof number, "%.6g", drive_[dev]);
                send("o" + std::string(number) + "\r");
            } else if (text.compare(0, 5, "Z451,") == 0) {
                // The position is the fourth argument: "Z451,0,1,0,2" sets the turret to 2.
                turret_ = arg(3);
                send("o");
            } else if (text.compare(0, 5, "Z452,") == 0) {
                send("o" + std::to_string(turret_) + "\r");
            } else if (text.compare(0, 3, "Z3,") == 0) {
                // The Quadrel firmware's filter wheel: "Z3,<dev>,<position>" moves it.
                wheel_[dev] = arg(1);
                send("o");
            } else if (text.compare(0, 3, "Z4,") == 0) {
                const auto at = wheel_.find(dev);
                send("o" + std::to_string(at == wheel_.end() ? 3 : at->second) + "\r");
            } else if (text.compare(0, 2, "Z4") == 0) {
                // Catches what is left of the "Z4" family, so the longer words and "Z4," have to
                // be tested above it.
                send("o3\r");
            } else if (text.compare(0, 2, "Z5") == 0) {
                send("oz");
            } else {
                send("o");
            }
            return;
        default:
            send("o");
            return;
    }
}

void AshfrondPersona::configByte(uint8_t byte) {
    const char c = static_cast<char>(byte);
    // While a byte write is being received, every non-null byte is data. This check comes first so
    // that a digit such as "D" or "F" is not taken for a command.
    if (writeStage_ > 0) {
        std::string& field = writeStage_ == 1 ? writeValue_ : writeIndex_;
        if (byte != 0) {
            field.push_back(c);
            return;
        }
        if (writeStage_ == 1) {
            writeStage_ = 2;
            return;
        }
        writeStage_ = 0;
        // Value and index are both hexadecimal: "D", "1F", null, "A", null writes 31 at index 10
        // and is recorded as "D1F,A".
        const int32_t value = static_cast<int32_t>(std::strtol(writeValue_.c_str(), nullptr, 16));
        const int32_t index = static_cast<int32_t>(std::strtol(writeIndex_.c_str(), nullptr, 16));
        record("D" + writeValue_ + "," + writeIndex_);
        const auto ack = acks_.find(index);
        // A byte with its own acknowledgement is not stored; the block keeps the old value there.
        if (ack != acks_.end()) {
            send(std::string(1, static_cast<char>(ack->second)));
            return;
        }
        // An index outside the block changes nothing but is still acknowledged. Only the low 8
        // bits of a value are kept, so "1FF" stores 0xFF.
        if (index >= 0 && static_cast<size_t>(index) < block_.size()) {
            const auto stuck = stuckBytes_.find(index);
            block_[static_cast<size_t>(index)] =
                static_cast<uint8_t>(stuck != stuckBytes_.end() ? stuck->second : value);
        }
        send("\x02");
        return;
    }
    if (!pending_.empty()) {
        if (byte != 0) {
            pending_.push_back(c);
        } else if (pending_[0] == 'R') {
            // A PROM read: the byte in hexadecimal, null-terminated.
            record(pending_);
            // The address is hexadecimal: "R1A" and a null read address 0x1A. If that byte was
            // never set, the answer is "ff" and a null.
            const auto address =
                static_cast<uint32_t>(std::strtoul(pending_.c_str() + 1, nullptr, 16));
            const auto at = prom_.find(address);
            char hex[8];
            std::snprintf(hex, sizeof hex, "%x", at == prom_.end() ? 0xFFu : unsigned{at->second});
            pending_.clear();
            // The null is appended to the string object so that it counts towards the length and
            // is sent as the end mark.
            send(std::string(hex) + '\0');
        }
        return;
    }
    switch (c) {
        case 'R':
            pending_ = "R";
            return;
        case ' ':
            if (quietProbe_)
                quietProbe_ = false;
            else
                send("B");
            return;
        case 'I':
            record("I");
            // Built from the byte range, so zero bytes inside the block are sent too. A cut longer
            // than the block leaves it whole.
            send(std::string(block_.begin(), block_.end()).substr(0, blockReply_));
            return;
        case 'F':
        case 'K':
            record(std::string(1, c));
            // These are only acknowledged: each "D" write has already changed the block.
            send("\x02");
            return;
        case 'D':
            writeStage_ = 1;
            writeValue_.clear();
            writeIndex_.clear();
            return;
        case 'O':
            // The rest is collected here, but `onByte()` acts on a complete "O2000" when the null
            // arrives.
            pending_ = "O";
            return;
        default:
            return;
    }
}

// --- SMC100 ---------------------------------------------------------------------------

Smc100Persona::Smc100Persona(std::string version) : version_(std::move(version)) {}

Smc100Persona::~Smc100Persona() {
    // As with the other board, the thread has to end before the members its callbacks use are
    // gone.
    stop();
}

double Smc100Persona::Position() const {
    std::lock_guard guard(lock_);
    return position_;
}

int32_t Smc100Persona::State() const {
    std::lock_guard guard(lock_);
    return state_;
}

void Smc100Persona::SetBusyPolls(int32_t polls) {
    std::lock_guard guard(lock_);
    motion_.SetBusyPolls(polls);
}

void Smc100Persona::SetStuck(bool stuck) {
    std::lock_guard guard(lock_);
    motion_.SetStuck(stuck);
}

void Smc100Persona::SetPositionerError(uint16_t error) {
    std::lock_guard guard(lock_);
    error_ = error;
}

void Smc100Persona::onByte(uint8_t byte) {
    // Only the line feed ends a command, and empty lines are dropped without being recorded.
    if (byte == '\r') return;
    if (byte != '\n') {
        pending_.push_back(static_cast<char>(byte));
        return;
    }
    const std::string text = pending_;
    pending_.clear();
    if (!text.empty()) command(text);
}

void Smc100Persona::SetSilent(bool silent) {
    silent_ = silent;
}

void Smc100Persona::SetGarbled(bool garbled) {
    garbled_ = garbled;
}

void Smc100Persona::command(const std::string& text) {
    record(text);
    // The command is recorded but has no effect, so a move sent now changes neither position nor
    // state. This flag is separate from the base class's, which suppresses only the answers while
    // commands still act.
    if (silent_) return;
    // The echo goes out before the busy poll below, so a garbled state query does not run down a
    // move. The "1TP?" form is answered normally.
    if (garbled_ && (text == "1TS" || text == "1TP")) {
        send(text + "\r");
        return;
    }
    auto number = [](double value) {
        char out[32];
        std::snprintf(out, sizeof out, "%.5f", value);
        return std::string(out);
    };
    if (text == "1VE") {
        send("1VE" + version_ + "\r");
    } else if (text == "1ID?") {
        send("1ID?SMC100-STAGE\r");
    } else if (text == "1TP?" || text == "1TP") {
        send((text == "1TP" ? "1TP " : "1TP?") + number(position_) + "\r");
    } else if (text == "1SL?") {
        send("1SL?-5.00000\r");
    } else if (text == "1SR?") {
        send("1SR?25.00000\r");
    } else if (text == "1TS") {
        // Only state queries advance a home or move. With 2 busy polls, "1OR" is followed by
        // states 1E, 1E and then 32; with no error set, the first answer reads "1TS 00001E".
        if (state_ == 0x1E || state_ == 0x28) {
            if (!motion_.Poll()) state_ = settled_;
        }
        char out[32];
        std::snprintf(out, sizeof out, "1TS %04X%02X\r", error_, static_cast<unsigned>(state_));
        send(out);
    } else if (text == "1OR") {
        state_ = 0x1E;
        settled_ = 0x32;
        // The position changes at once and only the state lags, so a position query during a home
        // or move already gives the end value. Homes, moves and stops send no answer.
        position_ = 0.0;
        motion_.Move(0, 0);
    } else if (text.compare(0, 3, "1PA") == 0) {
        position_ = std::strtod(text.c_str() + 3, nullptr);
        state_ = 0x28;
        settled_ = 0x33;
        motion_.Move(0, 0);
    } else if (text == "1ST") {
        // The position is left at the target of the stopped move, and state queries stop counting
        // until the next home or move.
        state_ = 0x33;
    }
}

}  // namespace kestrola::hw::testing
