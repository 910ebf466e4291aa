// "cbw32": the analog-input calls VQKTV makes, over boards 0-3 whose inputs
// hold the voltages a test sets. A background scan fills its buffer as time
// passes on the clock the test gave: one channel scan every 1/rate s, so
// its current index moves on the test clock like a paced board's does.
// External-clock scans are paced the same way, at the rate asked for.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cbw32_control.h"
#include "platform/os/clock.h"

#define STAND_IN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Range {
    int code;
    double volts;
};
constexpr Range kRanges[] = {{1, 10.0}, {0, 5.0}, {14, 2.0}, {4, 1.0}};

double FullScale(int code) {
    for (const Range& r : kRanges)
        if (r.code == code) return r.volts;
    return 10.0;
}

uint16_t Raw(double volts, int code) {
    const double span = FullScale(code);
    const double clipped = std::clamp(volts, -span, span);
    // 65536 codes over the range: 0 V is code 32768 exactly.
    return static_cast<uint16_t>(std::min(65535L, std::lround((clipped + span) / (2 * span) * 65536.0)));
}

struct Buffer {
    std::vector<uint16_t> samples;
};

struct Board {
    std::mutex lock;
    int32_t boards = 0;
    double volts[16] = {};
    kestrola::os::Clock* clock = nullptr;
    CbStandInScan last{};
    // The running scan.
    bool running = false;
    std::chrono::steady_clock::time_point started;
    int32_t channels = 1, low = 0, total = 0, rate = 1;
    int16_t ranges[16] = {};
    uint16_t raw[16] = {};  // each scanned channel's sample, from its voltage at the start
    double startVolts[16] = {};  // each scanned channel's voltage at the start
    double ramp = 0.0;           // volts added per channel scan (0: every scan alike)
    Buffer* buffer = nullptr;
    int32_t filled = 0;  // samples of the running scan written so far
    bool instant = false;  // a scan is complete as soon as it starts
};

Board& TheBoard() {
    static Board board;
    return board;
}

std::chrono::steady_clock::time_point Now(Board& b) {
    return b.clock ? b.clock->now() : std::chrono::steady_clock::now();
}

// Channel scans done so far; each fills its samples.
int32_t ScansDone(Board& b) {
    if (!b.running) return 0;
    if (b.instant) return b.total / std::max(b.channels, 1);
    const double seconds = std::chrono::duration<double>(Now(b) - b.started).count();
    const int64_t done = static_cast<int64_t>(seconds * b.rate) + 1;
    return static_cast<int32_t>(std::min<int64_t>(done, b.total / std::max(b.channels, 1)));
}

void Fill(Board& b) {
    if (!b.buffer) return;
    const int32_t n = std::min(ScansDone(b) * b.channels, static_cast<int32_t>(b.buffer->samples.size()));
    // Channel after channel, without a division per sample: a long scan's
    // samples cost the stand-in little beside what the module does with them.
    const int32_t channels = std::max(b.channels, 1);
    uint16_t* out = b.buffer->samples.data();
    int32_t i = b.filled;
    if (b.ramp != 0.0) {
        // Each channel scan p reads its inputs p ramps above their start.
        for (; i < n; ++i) {
            const int32_t m = i % channels, p = i / channels;
            out[i] = Raw(b.startVolts[m] + p * b.ramp, b.ranges[m]);
        }
        b.filled = std::max(b.filled, n);
        return;
    }
    for (int32_t m = i % channels; i < n && (i < channels || m != 0); ++i) {
        out[i] = b.raw[m];
        if (++m == channels) m = 0;
    }
    // The rest repeats the channel scans already written, a block at a time.
    const int32_t period = channels;
    while (i < n) {
        const int32_t whole = i - i % period;  // complete scans from the start
        const int32_t take = std::min(n - i, whole);
        std::memcpy(out + i, out + i - whole, sizeof(uint16_t) * static_cast<size_t>(take));
        i += take;
    }
    b.filled = std::max(b.filled, n);
}

bool Present(const Board& b, int board) {
    return board >= 0 && board < 4 && (b.boards & (1 << board));
}

}  // namespace

STAND_IN_EXPORT void CbStandInReset() {
    Board& b = TheBoard();
    std::lock_guard guard(b.lock);
    b.boards = 0;
    std::fill(std::begin(b.volts), std::end(b.volts), 0.0);
    b.clock = nullptr;
    b.last = {};
    b.instant = false;
    b.ramp = 0.0;
    b.running = false;
    b.buffer = nullptr;
}

STAND_IN_EXPORT void CbStandInSetRamp(double voltsPerScan) {
    std::lock_guard guard(TheBoard().lock);
    TheBoard().ramp = voltsPerScan;
}

STAND_IN_EXPORT void CbStandInSetBoards(int32_t mask) {
    std::lock_guard guard(TheBoard().lock);
    TheBoard().boards = mask;
}

STAND_IN_EXPORT void CbStandInSetVoltage(int32_t channel, double volts) {
    std::lock_guard guard(TheBoard().lock);
    if (channel >= 0 && channel < 16) TheBoard().volts[channel] = volts;
}

STAND_IN_EXPORT void CbStandInSetClock(kestrola::os::Clock* clock) {
    std::lock_guard guard(TheBoard().lock);
    TheBoard().clock = clock;
}

STAND_IN_EXPORT void CbStandInSetInstant(int32_t instant) {
    std::lock_guard guard(TheBoard().lock);
    TheBoard().instant = instant != 0;
}

STAND_IN_EXPORT void CbStandInLastScan(CbStandInScan* scan) {
    std::lock_guard guard(TheBoard().lock);
    if (scan) *scan = TheBoard().last;
}

STAND_IN_EXPORT int cbErrHandling(int, int) {
    return 0;
}

// The digital outputs of the switch box: bit levels of board 0's port type
// 1, each change noted as "bit=level".
namespace {
struct DigitalOut {
    std::mutex lock;
    uint64_t levels = 0;
    std::vector<std::string> log;
    float revision = 0;
};
DigitalOut& Outputs() {
    static DigitalOut outputs;
    return outputs;
}
}  // namespace

STAND_IN_EXPORT int cbDeclareRevision(float* revision) {
    std::lock_guard guard(Outputs().lock);
    if (revision) Outputs().revision = *revision;
    return 0;
}

STAND_IN_EXPORT int cbDBitOut(int board, int portType, int bit, uint16_t level) {
    DigitalOut& d = Outputs();
    std::lock_guard guard(d.lock);
    if (board != 0 || portType != 1 || bit < 0 || bit >= 64) return 1;
    if (level) d.levels |= uint64_t{1} << bit;
    else d.levels &= ~(uint64_t{1} << bit);
    d.log.push_back(std::to_string(bit) + "=" + std::to_string(level ? 1 : 0));
    return 0;
}

STAND_IN_EXPORT uint64_t CbStandInBitLevels() {
    std::lock_guard guard(Outputs().lock);
    return Outputs().levels;
}

STAND_IN_EXPORT int32_t CbStandInBitLog(char* text, int32_t size) {
    std::lock_guard guard(Outputs().lock);
    std::string all;
    for (const std::string& entry : Outputs().log) all += (all.empty() ? "" : " ") + entry;
    if (text && size > 0) std::snprintf(text, static_cast<size_t>(size), "%s", all.c_str());
    return static_cast<int32_t>(all.size());
}

STAND_IN_EXPORT void CbStandInResetBits() {
    std::lock_guard guard(Outputs().lock);
    Outputs().levels = 0;
    Outputs().log.clear();
}

STAND_IN_EXPORT int cbSetTrigger(int board, int, uint16_t, uint16_t) {
    std::lock_guard guard(TheBoard().lock);
    return Present(TheBoard(), board) ? 0 : 1;
}

STAND_IN_EXPORT int cbAIn(int board, int channel, int range, uint16_t* sample) {
    Board& b = TheBoard();
    std::lock_guard guard(b.lock);
    if (!Present(b, board) || channel < 0 || channel >= 16 || !sample) return 1;
    *sample = Raw(b.volts[channel], range);
    return 0;
}

STAND_IN_EXPORT int cbToEngUnits(int, int range, uint16_t sample, float* volts) {
    const double span = FullScale(range);
    if (volts) *volts = static_cast<float>(sample / 65536.0 * 2 * span - span);
    return 0;
}

STAND_IN_EXPORT int cbALoadQueue(int board, int16_t* channels, int16_t* ranges, int count) {
    Board& b = TheBoard();
    std::lock_guard guard(b.lock);
    if (!Present(b, board) || count < 0 || count > 16) return 1;
    b.last.queueCount = count;
    for (int i = 0; i < count; ++i) {
        b.last.queueChannels[i] = channels[i];
        b.last.queueRanges[i] = ranges[i];
    }
    return 0;
}

STAND_IN_EXPORT int cbAInScan(int board, int low, int high, int32_t count, int32_t* rate, int range,
                              intptr_t buffer, int options) {
    Board& b = TheBoard();
    std::lock_guard guard(b.lock);
    b.last.board = board;
    b.last.low = low;
    b.last.high = high;
    b.last.count = count;
    b.last.rate = rate ? *rate : 0;
    b.last.range = range;
    b.last.options = options;
    ++b.last.scans;
    if (!Present(b, board) || !rate || *rate <= 0 || high < low || high >= 16 || !buffer) return 1;
    b.running = true;
    b.started = Now(b);
    b.channels = high - low + 1;
    b.low = low;
    b.total = count;
    b.rate = *rate;
    for (int m = 0; m < b.channels; ++m) {
        b.ranges[m] = b.channels > 1 && m < b.last.queueCount ? b.last.queueRanges[m] : static_cast<int16_t>(range);
        b.startVolts[m] = b.volts[b.low + m];
        b.raw[m] = Raw(b.startVolts[m], b.ranges[m]);
    }
    b.buffer = reinterpret_cast<Buffer*>(buffer);
    b.filled = 0;
    return 0;
}

STAND_IN_EXPORT int cbGetIOStatus(int board, int16_t* status, int32_t* current, int32_t* index, int) {
    Board& b = TheBoard();
    std::lock_guard guard(b.lock);
    if (!Present(b, board)) return 1;
    const int32_t done = ScansDone(b);
    Fill(b);
    if (status) *status = b.running && done * b.channels < b.total ? 1 : 0;
    if (current) *current = done * b.channels;
    // The start of the last complete channel scan.
    if (index) *index = done > 0 ? (done - 1) * b.channels : -1;
    return 0;
}

STAND_IN_EXPORT int cbStopIOBackground(int, int) {
    Board& b = TheBoard();
    std::lock_guard guard(b.lock);
    Fill(b);
    b.running = false;
    b.buffer = nullptr;
    return 0;
}

// The buffer freed last, kept for the next allocation as a driver keeps its
// memory: a line scan allocates and frees one for every line.
std::unique_ptr<Buffer> g_Spare;
std::mutex g_SpareLock;

STAND_IN_EXPORT intptr_t cbWinBufAlloc(int32_t samples) {
    if (samples <= 0) return 0;
    std::unique_ptr<Buffer> buffer;
    {
        std::lock_guard guard(g_SpareLock);
        buffer = std::move(g_Spare);
    }
    if (!buffer) buffer = std::make_unique<Buffer>();
    buffer->samples.assign(static_cast<size_t>(samples), 0);
    return reinterpret_cast<intptr_t>(buffer.release());
}

STAND_IN_EXPORT int cbWinBufFree(intptr_t handle) {
    Board& b = TheBoard();
    std::lock_guard guard(b.lock);
    auto* buffer = reinterpret_cast<Buffer*>(handle);
    if (b.buffer == buffer) {
        b.buffer = nullptr;
        b.running = false;
    }
    std::lock_guard spare(g_SpareLock);
    g_Spare.reset(buffer);
    return 0;
}

STAND_IN_EXPORT int cbWinBufToArray(intptr_t handle, uint16_t* samples, int32_t first, int32_t count) {
    Board& b = TheBoard();
    std::lock_guard guard(b.lock);
    auto* buffer = reinterpret_cast<Buffer*>(handle);
    if (!buffer || !samples || first < 0 || count < 0) return 1;
    if (b.buffer == buffer) Fill(b);
    const auto size = static_cast<int32_t>(buffer->samples.size());
    const int32_t n = std::max(0, std::min(count, size - first));
    std::memcpy(samples, buffer->samples.data() + first, sizeof(uint16_t) * static_cast<size_t>(n));
    return 0;
}
