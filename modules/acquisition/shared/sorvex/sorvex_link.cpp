/*
 * Finds the motor-controller board on one of nine COM ports and turns device queries and moves
 * into short byte frames. A call takes the recursive lock, has OpenBoard secure a port, builds a
 * frame with byte 0 left free and hands it to Exchange, which stamps the sequence number, retries
 * and matches the answer. Queries then check the answer's code themselves, while commands are
 * judged by a status byte. The port, the sequence counter and the photodiode gain are shared, so a
 * position read and the move based on it stay under one lock.
 */
#include "sorvex_link.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/os/folders.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_codes.h"

namespace {

constexpr int32_t kTries = 3;
constexpr int32_t kPortCount = 9;
constexpr int32_t kMaxPasses = 8;
constexpr size_t kBuffer = 100;
// Indexes run against the COM numbers: 0 is COM9 and 8 is COM1. The last good port, the port in
// use and the bits of the skip mask all refer to this order, so reordering the table changes what
// values set earlier mean.
const char* const kPortNames[kPortCount] = {"COM9", "COM8", "COM7", "COM6", "COM5",
                                            "COM4", "COM3", "COM2", "COM1"};

// The first log write of the process starts the file anew unless appending is asked.
std::atomic<bool> g_FirstLogWrite{true};

// Low byte first, keeping the low 16 bits: 1000 (0x03E8) becomes E8 03. Higher bits of the value
// are dropped.
void Put16(uint8_t* at, int32_t value) {
    at[0] = static_cast<uint8_t>(value & 0xFF);
    at[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

void Put32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>((value >> (8 * i)) & 0xFF);
}

// Assembled in an unsigned value so that the top byte can be shifted into bit 31 without signed
// overflow. FF FF FF FF reads as -1.
int32_t Get32(const uint8_t* at) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(at[i]) << (8 * i);
    return static_cast<int32_t>(value);
}

int32_t Clamp(int32_t value, int32_t low, int32_t high) {
    return value < low ? low : (value > high ? high : value);
}

}  // namespace

// Byte 0 is left untouched because Exchange writes the sequence number there. Steps fill bytes 4
// to 7, speed 8 and 9, acceleration 10 and 11, so the caller's buffer needs at least 12 bytes.
void SorvexMoveFrame(uint8_t* frame, uint8_t code, int32_t addr, int32_t dir, uint32_t steps,
                     int32_t speed, int32_t accel) {
    frame[1] = code;
    frame[2] = static_cast<uint8_t>(addr);
    frame[3] = static_cast<uint8_t>(dir);
    Put32(frame + 4, steps);
    Put16(frame + 8, speed);
    Put16(frame + 10, accel);
}

const char* SorvexLogPath() {
    // Built on the first call and kept for the rest of the process, which keeps the returned
    // pointer valid after the function ends.
    static const std::string path = (kestrola::os::userDataFolder() / "Sorvex.txt").string();
    return path.c_str();
}

void SorvexResetLogForTests() {
    g_FirstLogWrite = true;
}

const char* CVQSorvex::PortName(int32_t index) {
    return kPortNames[(index >= 0 && index < kPortCount) ? index : kPortCount - 1];
}

CVQSorvex::~CVQSorvex() {
    Close();
}

// Without a port there is nothing to give back or log, so a second call, or the destructor after
// an explicit close, does nothing. m_bSearched is not cleared here: OpenBoard then returns 0 until
// AllowSearchAgain is called.
void CVQSorvex::Close() {
    std::lock_guard guard(m_Lock);
    if (!m_pPort) return;
    m_pPort.reset();
    if (m_nLog & 1) {
        // Always appended: the close neither starts the file afresh nor
        // counts as the search log's first write.
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(SorvexLogPath()).parent_path(),
                                            ignored);
        std::FILE* file = std::fopen(SorvexLogPath(), "a");
        if (!file) return;
        std::fprintf(file, "Close port %s\n", PortName(m_nPort));
        std::fclose(file);
    }
}

void CVQSorvex::AllowSearchAgain() {
    std::lock_guard guard(m_Lock);
    // With a port held the flags stay as they are, since a new search would have nothing to find.
    if (m_pPort) return;
    m_bSearched = false;
    m_bFailed = false;
}

void CVQSorvex::LogLine(const char* text) {
    // The exchange reads and clears the flag in one step, so one caller alone sees true even when
    // several links log at once. That caller truncates the file, or writes the separator line when
    // bit 1 of m_nLog asks for appending.
    const bool first = g_FirstLogWrite.exchange(false);
    const bool append = !first || (m_nLog & 2);
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(SorvexLogPath()).parent_path(), ignored);
    std::FILE* file = std::fopen(SorvexLogPath(), append ? "a" : "w");
    if (!file) return;
    if (first && (m_nLog & 2)) std::fputs("--------------------\n", file);
    std::fputs(text, file);
    std::fclose(file);
}

// Opens one port and sends the greeting {1, 0x00}; the board is accepted when it answers with the
// same sequence byte and code 0x01. The port object moves into m_pPort on success alone, so a
// failed try leaves the link unconnected. Failed tries are logged when bit 0 of m_nLog is set.
bool CVQSorvex::TryPort(int32_t index, bool& firstLogLine) {
    m_nPort = index;
    m_nSequence = 0;
    auto port = std::make_unique<CComPort>(kPortNames[index], m_pRoot);
    const char* result = "No open ";
    m_nLastHeader = 0;
    // Cleared before opening, so that a port that fails to open does not log the bytes of the port
    // tried before it.
    m_LastAnswer[0] = m_LastAnswer[1] = 0;
    if (port->Open(&m_nLastStep)) {
        uint8_t request[2] = {++m_nSequence, 0x00};
        (void)port->Write(request, sizeof request);
        uint8_t answer[kBuffer] = {};
        const int32_t complete = port->ReadAnswer(answer, &m_nLastHeader);
        m_LastAnswer[0] = answer[0];
        m_LastAnswer[1] = answer[1];
        if (complete && answer[0] == m_nSequence && answer[1] == 0x01) {
            m_pPort = std::move(port);
            m_nLastGoodPort = index;
            return true;
        }
        result = complete ? "Bad code" : "No read ";
    }
    // The rejected port object is destroyed before the log write and before the caller goes on to
    // the next index.
    port.reset();
    if (m_nLog & 1) {
        char line[200];
        std::snprintf(line, sizeof line,
                      "%s%s  : Res=%s Write: %i %i Read: %i %i Count Byte: %i   PortCode=%i\n",
                      firstLogLine ? "\n" : "", kPortNames[index], result, m_nSequence, 1,
                      m_LastAnswer[0], m_LastAnswer[1], m_nLastHeader, m_nLastStep);
        LogLine(line);
        firstLogLine = false;
    }
    return false;
}

// Searches the ports in m_nPasses rounds and stops at the first that answers. Both outcomes are
// remembered: a held port returns 1 at once, and a finished search without a port returns 0
// without touching the ports again.
int32_t CVQSorvex::OpenBoard() {
    std::lock_guard guard(m_Lock);
    if (m_pPort) return 1;
    if (m_bSearched) return 0;
    // Set before the first try, so a search that fails also counts as done and later calls do not
    // wait through all ports again.
    m_bSearched = true;
    m_nPasses = Clamp(m_nPasses, 1, kMaxPasses);
    bool firstLogLine = true;
    const bool lastValid = m_nLastGoodPort >= 0 && m_nLastGoodPort < kPortCount;
    for (int32_t pass = 0; pass < m_nPasses; ++pass) {
        // The extra slot -1 stands for the last good port, which is then left out at its normal
        // place. With last good port 3 the order is 3, 0, 1, 2, 4 to 8. The skip mask applies to
        // slot -1 as well.
        for (int32_t n = lastValid ? -1 : 0; n < kPortCount; ++n) {
            const int32_t index = n < 0 ? m_nLastGoodPort : n;
            if (n >= 0 && lastValid && index == m_nLastGoodPort) continue;
            if (m_nSkipMask & (1 << index)) continue;
            if (TryPort(index, firstLogLine)) return 1;
        }
    }
    m_bFailed = true;
    return 0;
}

// Sends one request up to kTries times, each under a fresh sequence number, so a late answer to an
// earlier try does not match. The caller must hold the lock and have a port open, because m_pPort
// is used unchecked. Byte 0 of the request is overwritten. With needStatus, a status of 0 counts
// as a failed try and the command is sent again.
int32_t CVQSorvex::Exchange(uint8_t* request, int32_t length, uint8_t* answer, bool needStatus) {
    for (int32_t tried = 0; tried < kTries; ++tried) {
        request[0] = ++m_nSequence;
        if (!m_pPort->Write(request, static_cast<size_t>(length))) continue;
        if (!m_pPort->ReadAnswer(answer, nullptr)) continue;
        if (answer[0] != m_nSequence) continue;
        // The status is the first payload byte of this answer: a code without
        // payload has none, whatever an earlier try left in the buffer.
        if (needStatus && (SorvexPayloadLength(answer[1]) < 1 || answer[2] == 0)) continue;
        // The counter moves once more after an accepted answer. Straight after a search it stands
        // at 1, so the first request goes out as 2, the counter ends at 3 and the next request is
        // 4. It is one byte and wraps from 255 to 0.
        ++m_nSequence;
        return 1;
    }
    if (!needStatus) ++m_nSequence;
    return 0;
}

// A result of 1 says that the sequence byte matched, not that the answer fits the question.
// Callers therefore also compare answer[1] with the code they expect, which in the queries here is
// the request code plus one: 0x14 is answered by 0x15.
int32_t CVQSorvex::Transact(uint8_t* request, int32_t length, uint8_t* answer) {
    std::lock_guard guard(m_Lock);
    if (!OpenBoard()) return 0;
    return Exchange(request, length, answer, false);
}

int32_t CVQSorvex::Send(uint8_t* request, int32_t length) {
    std::lock_guard guard(m_Lock);
    if (!OpenBoard()) return 0;
    uint8_t answer[kBuffer] = {};
    return Exchange(request, length, answer, true);
}

void CVQSorvex::SendFrame(int32_t type, int32_t addr) {
    if (type != 0 && type != 1) return;
    uint8_t frame[kBuffer] = {};
    // The stop is an ordinary move frame with zero steps, speed and acceleration.
    SorvexMoveFrame(frame, type == 1 ? 0x90 : 0x94, addr, 1, 0, 0, 0);
    Send(frame, 12);
}

int32_t CVQSorvex::SendReference(int32_t addr, int32_t mode, int32_t speed, int32_t accel) {
    uint8_t frame[kBuffer] = {};
    frame[1] = 0x96;
    frame[2] = static_cast<uint8_t>(addr);
    frame[3] = static_cast<uint8_t>(mode);
    // Byte 4 is 0 for mode 3 alone. Speed and acceleration follow at the odd offsets 5 and 7, so
    // this frame is 9 bytes long and cannot be built by SorvexMoveFrame.
    frame[4] = mode == 3 ? 0 : 1;
    Put16(frame + 5, speed);
    Put16(frame + 7, accel);
    return Send(frame, 9);
}

int32_t CVQSorvex::ResetCounterFrame(int32_t addr) {
    uint8_t frame[kBuffer] = {0, 0x92, static_cast<uint8_t>(addr)};
    return Send(frame, 3);
}

void CVQSorvex::QueryBoardKind() {
    std::lock_guard guard(m_Lock);
    // The question is tied to the first search: once any call has searched, this returns without
    // asking and m_nBoard keeps its value.
    if (m_bSearched) return;
    if (!OpenBoard()) return;
    uint8_t request[kBuffer] = {0, 0x06, 1};
    uint8_t answer[kBuffer] = {};
    if (Transact(request, 3, answer) && answer[1] == 0x07 && answer[2] == 1 && answer[3] == 2)
        m_nBoard = 1;
}

// Uses two separate exchanges, first switches and movement, then the count. The result depends on
// the second alone, so a true result can come with limit and moving still 0 when the first got no
// fitting answer.
bool CVQSorvex::QueryKind0(int32_t addr, VQSorvexState& state) {
    // The board is asked until it answers for this motor, within a bound:
    // a board that keeps answering something else leaves the zeros.
    uint8_t answer[kBuffer] = {};
    for (int32_t n = 0; n < m_Options.kind0Repeats; ++n) {
        uint8_t request[kBuffer] = {0, 0x14, static_cast<uint8_t>(addr)};
        std::memset(answer, 0, sizeof answer);
        if (Transact(request, 3, answer) && answer[1] == 0x15 && answer[2] == addr) {
            // The two switches add up as bits: answer[4] gives 1, answer[3] gives 2, and both
            // together give 3.
            state.limit = (answer[4] == 1 ? 1 : 0) + (answer[3] == 1 ? 2 : 0);
            state.moving = answer[5];
            break;
        }
    }
    for (int32_t n = 0; n < m_Options.kind0Repeats; ++n) {
        uint8_t request[kBuffer] = {0, 0x16, static_cast<uint8_t>(addr)};
        std::memset(answer, 0, sizeof answer);
        if (Transact(request, 3, answer) && answer[1] == 0x17 && answer[2] == addr) {
            // The driver's position is the count negated; -2^31 has no
            // negation in 32 bits and reads as the nearest position.
            const int32_t count = Get32(answer + 3);
            state.position = count == INT32_MIN ? INT32_MAX : -count;
            return true;
        }
    }
    return false;
}

// Reads the position first and the status second, because a status that shows the reference switch
// overrides the position. In that case the result is true even when the position query failed.
bool CVQSorvex::QueryKind1(int32_t addr, VQSorvexState& state, int32_t motorKey,
                           CVQStatus* ctx) {
    state.invalid = 1;
    uint8_t answer[kBuffer] = {};
    uint8_t position[kBuffer] = {0, 0x12, static_cast<uint8_t>(addr)};
    if (Transact(position, 3, answer) && answer[1] == 0x13 && answer[2] == addr) {
        state.position = Get32(answer + 3);
        state.invalid = 0;
    }
    std::memset(answer, 0, sizeof answer);
    uint8_t status[kBuffer] = {0, 0x10, static_cast<uint8_t>(addr)};
    if (Transact(status, 3, answer) && answer[1] == 0x11 && answer[2] == addr) {
        state.moving = answer[4];
        if (answer[3] == 0) {  // on the reference switch: the count starts from 0 here
            ResetCounterFrame(addr);
            state.position = 0;
            state.moving = 0;
            state.limit = 1;
            state.invalid = 0;
            // The callback runs with the lock held. The lock is recursive, so the callback may use
            // this link from the same thread.
            if (m_pCounterReset) m_pCounterReset(*this, motorKey, ctx);
        }
        if (answer[3] == 2) state.limit = 2;
    }
    return state.invalid == 0;
}

// Picks the gain for the next reading and returns 1 when it changed. The limits leave a gap that
// stops it from flipping back and forth: at gain 10 a reading of 900 switches to 30, and from
// there it takes more than 3000 to return to 10, or more than 3600 to go straight to 1. A gain
// outside 1, 10 and 30 becomes 10.
int32_t CVQSorvex::JudgeDiode(int32_t reading) {
    const int32_t old = m_nGain;
    switch (m_nGain) {
    case 1:
        if (reading < 100) m_nGain = 30;
        else if (reading < 300) m_nGain = 10;
        break;
    case 10:
        if (reading < 1000) m_nGain = 30;
        else if (reading > 3000) m_nGain = 1;
        break;
    case 30:
        if (reading > 3600) m_nGain = 1;
        else if (reading > 3000) m_nGain = 10;
        break;
    default:
        m_nGain = 10;
        return 1;
    }
    return m_nGain != old ? 1 : 0;
}

// E_FAIL means that no board is connected. A device that gives no fitting answer still returns
// S_OK with its fields at their defaults, so kind-1 callers should look at state.invalid.
int32_t CVQSorvex::GetMotorState(int32_t kind, int32_t addr, VQSorvexState& state,
                                 int32_t request, int32_t motorKey, CVQStatus* ctx) {
    std::lock_guard guard(m_Lock);
    state = VQSorvexState{};
    if (!OpenBoard()) return E_FAIL;
    uint8_t answer[kBuffer] = {};
    const auto a = static_cast<uint8_t>(addr);
    switch (kind) {
    case 0:
        QueryKind0(addr, state);
        return S_OK;
    case 1:
        QueryKind1(addr, state, motorKey, ctx);
        return S_OK;
    case 2:
    case 7: {
        uint8_t frame[kBuffer] = {0, static_cast<uint8_t>(kind == 2 ? 0x04 : 0x06), a};
        const uint8_t expect = kind == 2 ? 0x05 : 0x07;
        if (Transact(frame, 3, answer) && answer[1] == expect && answer[2] == a) {
            if (answer[3] == 2) state.position = 1;
        }
        return S_OK;
    }
    case 4: {
        uint8_t frame[kBuffer] = {0, 0x0A};
        if (Transact(frame, 2, answer) && answer[1] == 0x0B) state.position = answer[2] > 100 ? 100 : answer[2];
        return S_OK;
    }
    case 5:
        // A value of 0 is taken as no reading and asked for again, at most kTries times; a true 0
        // costs the extra queries and is still reported as 0.
        for (int32_t n = 0; n < kTries && state.position == 0; ++n) {
            uint8_t frame[kBuffer] = {0, 0x0C};
            std::memset(answer, 0, sizeof answer);
            if (!Transact(frame, 2, answer) || answer[1] != 0x0D) continue;
            // Whole units plus eighths, in thousandths: bytes 23 and 4 give 1000 * (23 + 4 / 8) =
            // 23500. Address 1 uses the first byte pair, address 2 the second.
            if (addr == 1) state.position = static_cast<int32_t>(1000.0 * (answer[2] + answer[3] / 8.0));
            if (addr == 2) state.position = static_cast<int32_t>(1000.0 * (answer[4] + answer[5] / 8.0));
        }
        return S_OK;
    case 6:
        // A positive request is a reading to be judged, with no query to the device, and position
        // then tells whether the gain changed. Otherwise the diode is read at the current gain.
        if (request > 0) {
            state.position = JudgeDiode(request);
        } else {
            uint8_t frame[kBuffer] = {0, 0x0E, a, static_cast<uint8_t>(m_nGain)};
            if (Transact(frame, 4, answer) && answer[1] == 0x0F)
                state.position = answer[3] | (answer[4] << 8);
        }
        return S_OK;
    default:
        return S_OK;
    }
}

void CVQSorvex::MoveKind1(int32_t addr, int32_t value, int32_t speed, int32_t accel, bool noQuery,
                          int32_t motorKey, CVQStatus* ctx) {
    kestrola::os::Clock& clock = VQProcessClock(m_pRoot);
    for (int32_t pass = 0; pass < m_Options.kind1Passes; ++pass) {
        // The motor is stopped before its position is read, so that the steps are counted from a
        // standing motor. The clock starts after the stop and covers the query and the move.
        SendFrame(1, addr);
        const auto start = clock.now();
        int32_t p = 0;
        if (!noQuery) {
            // A position the board did not report is no start to count from.
            VQSorvexState state;
            if (!QueryKind1(addr, state, motorKey, ctx)) return;
            p = state.position;
        }
        if (p != value) {
            uint8_t frame[kBuffer] = {};
            const int32_t dir = p < value ? 1 : 0;
            // The distance is taken in 64 bits: from -2000000000 to 2000000000 it is 4000000000,
            // which fits the unsigned step field but not an int32_t.
            const auto steps = static_cast<uint32_t>(dir ? int64_t{value} - p : int64_t{p} - value);
            SorvexMoveFrame(frame, 0x90, addr, dir, steps, speed, accel);
            Send(frame, 12);
        }
        // A pass the board answered at once is the move; a slow one is made again.
        if (clock.now() - start <= std::chrono::milliseconds(500) || pass + 1 >= m_Options.kind1Passes)
            return;
        clock.sleepFor(std::chrono::milliseconds(500));
    }
}

int32_t CVQSorvex::MotorAction(int32_t kind, int32_t addr, int32_t value, int32_t speed,
                               int32_t accel, bool noQuery, int32_t motorKey, CVQStatus* ctx) {
    std::lock_guard guard(m_Lock);
    if (!OpenBoard()) return 0;
    const auto a = static_cast<uint8_t>(addr);
    uint8_t frame[kBuffer] = {};
    switch (kind) {
    case 0: {
        // A position the board did not report is no start to count from.
        VQSorvexState state;
        if (!QueryKind0(addr, state)) break;
        // Both ends are negated to match the count that QueryKind0 turned round. From position 100
        // to 250 the count goes from -100 to -250, so dir is 0 and steps is 150. The 64-bit type
        // lets -2^31 be negated.
        const int64_t count = -int64_t{state.position};
        const int64_t target = -int64_t{value};
        if (count == target) break;
        const int32_t dir = count < target ? 1 : 0;
        const auto steps = static_cast<uint32_t>(dir ? target - count : count - target);
        SorvexMoveFrame(frame, 0x94, addr, dir, steps, speed, accel);
        Send(frame, 12);
        break;
    }
    case 1:
        MoveKind1(addr, value, speed, accel, noQuery, motorKey, ctx);
        break;
    case 2:
        frame[1] = 0x84;
        frame[2] = a;
        frame[3] = value > 0 ? 1 : 0;
        Send(frame, 4);
        break;
    case 3: {
        uint8_t read[kBuffer] = {0, 0x08};
        uint8_t answer[kBuffer] = {};
        // The output byte is shared by several devices, so it is read, changed and written back
        // under the lock. Without a valid read nothing is sent, as a guessed byte would switch the
        // other outputs.
        if (!Transact(read, 2, answer) || answer[1] != 0x09) break;
        uint8_t bits = answer[2];
        // The address serves as a bit mask here: address 4 with value 1 turns 0x01 into 0x05. A
        // value other than 0 or 1 writes the byte back unchanged.
        if (value == 1) bits |= a;
        if (value == 0) bits &= static_cast<uint8_t>(~a);
        frame[1] = 0x88;
        frame[2] = bits;
        Send(frame, 3);
        break;
    }
    case 4:
        frame[1] = 0x8A;
        frame[2] = static_cast<uint8_t>(Clamp(value, 0, 100));
        Send(frame, 3);
        break;
    case 7:
        frame[1] = 0x86;
        frame[2] = a;
        frame[3] = static_cast<uint8_t>(value & 0xFF);
        Send(frame, 4);
        break;
    case 8:
        frame[1] = 0x8C;
        frame[2] = static_cast<uint8_t>(value & 0xFF);
        // This kind has no speed; the parameter carries the second set point.
        frame[3] = static_cast<uint8_t>(speed & 0xFF);
        Send(frame, 4);
        break;
    default:
        break;
    }
    return 0;
}
