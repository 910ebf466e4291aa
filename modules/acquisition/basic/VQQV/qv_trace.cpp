#include "modules/acquisition/basic/VQQV/qv_trace.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/os/clock.h"
#include "platform/os/folders.h"

namespace vqqv {

namespace {

constexpr size_t kStoreBytes = 16384;
constexpr size_t kMaxIndent = 86;

struct TraceState {
    std::mutex lock;
    std::string indent;
    char store[kStoreBytes];
    size_t used = 0;
    bool started = false;
    int64_t base = 0;  // counter value up to which earlier lines' times were counted
};
TraceState& State() {
    static TraceState state;
    return state;
}

// The counter of the process clock, in nanoseconds.
int64_t Counter() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               kestrola::os::currentClock().now().time_since_epoch())
        .count();
}
constexpr int64_t kFrequency = 1000000000;

void Flush(TraceState& s) {
    if (s.used == 0) return;
    if (std::FILE* f = std::fopen(TraceFile().c_str(), "ab")) {
        std::fwrite(s.store, 1, s.used, f);
        s.used = 0;
        std::fflush(f);
        std::fclose(f);
    }
}

// Appends a formatted line to the store; a full store is written as one block.
void Store(TraceState& s, const char* line, size_t length) {
    if (s.used + length < kStoreBytes) {
        std::memcpy(s.store + s.used, line, length);
        s.used += length;
        return;
    }
    std::FILE* f = std::fopen(TraceFile().c_str(), "ab");
    if (!f) return;  // the store is kept; the line is lost
    const size_t head = kStoreBytes - s.used;
    std::memcpy(s.store + s.used, line, head);
    std::fwrite(s.store, 1, kStoreBytes, f);
    std::fclose(f);
    s.used = length - head;
    std::memcpy(s.store, line + head, s.used);
}

// One line under the lock: its time, the indent, the text and the values.
void Line(TraceState& s, int32_t level, const char* text, int32_t a, int32_t b) {
    const int64_t now = Counter();
    if (!s.started) {
        s.started = true;
        s.base = now;
    }
    // Whole units since the base; the base moves on by exactly those units,
    // so the remainder counts towards the next line. Counter ticks per unit
    // divide evenly, and nothing overflows however long the trace waited.
    const int64_t ticksPerUnit = kFrequency / (level == 1 ? 1000 : 1000000);
    const int64_t elapsed = (now - s.base) / ticksPerUnit;
    s.base += elapsed * ticksPerUnit;
    if (level == 1) {
        if (!text) return;
        std::FILE* f = std::fopen(TraceFile().c_str(), "a");
        if (!f) return;
        if (elapsed == 0) std::fputs("\n\n\n", f);
        if (b != 0)
            std::fprintf(f, "%i\t%s%s %i,%i\n", static_cast<int>(elapsed), s.indent.c_str(), text,
                         a, b);
        else if (a != 0)
            std::fprintf(f, "%i\t%s%s %i\n", static_cast<int>(elapsed), s.indent.c_str(), text, a);
        else
            std::fprintf(f, "%i\t%s%s\n", static_cast<int>(elapsed), s.indent.c_str(), text);
        std::fclose(f);
        return;
    }
    if (!text) {
        Flush(s);
        return;
    }
    // At most 79 characters: a longer line is cut, never overrun.
    char line[80];
    int n = 0;
    if (!*text)
        n = std::snprintf(line, sizeof line, "\r\n");
    else if (b != 0)
        n = std::snprintf(line, sizeof line, "%i\t%s%s %i,%i\r\n", static_cast<int>(elapsed),
                          s.indent.c_str(), text, a, b);
    else if (a != 0)
        n = std::snprintf(line, sizeof line, "%i\t%s%s %i\r\n", static_cast<int>(elapsed),
                          s.indent.c_str(), text, a);
    else
        n = std::snprintf(line, sizeof line, "%i\t%s%s\r\n", static_cast<int>(elapsed),
                          s.indent.c_str(), text);
    if (n < 0) return;
    size_t length = static_cast<size_t>(n);
    if (length > sizeof line - 1) {
        // Cut, it still ends its line: the next one never runs on behind it.
        length = sizeof line - 1;
        line[length - 2] = '\r';
        line[length - 1] = '\n';
    }
    Store(s, line, length);
}

}  // namespace

std::filesystem::path TraceFile() {
    return kestrola::os::userDataFolder() / "Debug" / "qvccd.txt";
}

CVQDebugEntry::CVQDebugEntry(int32_t level, const char* name, int32_t a, int32_t b)
    : m_nLevel(level), m_Name(name ? name : "") {
    if (level == 0) return;
    TraceState& s = State();
    std::lock_guard lock(s.lock);
    if (!name) {
        if (level >= 2) {
            for (int i = 0; i < 3; ++i) Line(s, level, "", 0, 0);
            Flush(s);
        }
        return;
    }
    Line(s, level, (m_Name + "(").c_str(), a, b);
    if (s.indent.size() + 2 <= kMaxIndent) s.indent += "  ";
}

CVQDebugEntry::~CVQDebugEntry() {
    if (m_nLevel == 0 || m_Name.empty()) return;
    TraceState& s = State();
    std::lock_guard lock(s.lock);
    if (s.indent.size() >= 2) s.indent.resize(s.indent.size() - 2);
    Line(s, m_nLevel, (m_Name + ")").c_str(), 0, 0);
    if (s.indent.empty()) {
        if (m_nLevel >= 2) {
            Line(s, m_nLevel, "", 0, 0);
        } else if (std::FILE* f = std::fopen(TraceFile().c_str(), "a")) {
            std::fputs("\n", f);
            std::fclose(f);
        }
    }
}

void CVQDebugEntry::Write(const char* text, int32_t a, int32_t b) const {
    TraceLine(m_nLevel, text, a, b);
}

void TraceLine(int32_t level, const char* text, int32_t a, int32_t b) {
    if (level == 0) return;
    TraceState& s = State();
    std::lock_guard lock(s.lock);
    Line(s, level, text, a, b);
}

}  // namespace vqqv
