// The debug trace of VQAndor: "Debug/andor.txt" in the user's data folder. Level 1
// appends each entry at once (milliseconds); level 2 and above buffer
// 16384 bytes (microseconds) and write them when full or at "Close". One
// mutex serialises the writers; every line is formatted into 80 characters.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "camera.h"
#include "platform/os/folders.h"

namespace camera {
namespace {

constexpr size_t kBufferSize = 16384;
constexpr size_t kLineSize = 80;
constexpr const char* kHeader = "___________________________";

// State shared by the whole process and guarded by lock. Write does not lock: its callers must
// already hold the mutex, and a std::mutex must not be locked twice by one thread.
struct Trace {
    std::mutex lock;
    int32_t level = 0;
    std::string indent;
    bool started = false;
    std::chrono::steady_clock::time_point mark;
    std::string buffer;
};

Trace& T() {
    static Trace trace;
    return trace;
}

FILE* OpenForAppending(const std::string& path) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    return std::fopen(path.c_str(), "ab");
}

void Append(const std::string& path, const char* bytes, size_t n) {
    if (FILE* f = OpenForAppending(path)) {
        std::fwrite(bytes, 1, n, f);
        std::fclose(f);
    }
}

void Write(Trace& t, const char* text, double d1, double d2, double d3) {
    const auto now = std::chrono::steady_clock::now();
    const bool first = !t.started;
    if (first) {
        t.started = true;
        t.mark = now;
    }
    const bool fine = t.level > 1;
    const auto elapsed = now - t.mark;
    // Cut down to whole units. At level 1, with entries 1.6 ms and 3.2 ms after the mark, the
    // first prints 1 and moves the mark to 1.0; the second then sees 2.2 and prints 2. Moving the
    // mark to the current time would print 1 twice and lose time over a long trace.
    const long long units =
        fine ? std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()
             : std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    // The mark moves by whole units: the remainder is carried.
    t.mark += fine ? std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::microseconds(units))
                   : std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::milliseconds(units));
    const char* end = fine ? "\r\n" : "\n";
    char line[kLineSize + 1] = {};
    // Trailing zeros are left out: 5, 0, 0 prints only 5, while 0, 0, 2 prints all three. A lone 0
    // looks the same as no value.
    if (d3 != 0)
        std::snprintf(line, sizeof line, "%lli\t%s%s %g, %g, %g%s", units, t.indent.c_str(), text, d1, d2, d3, end);
    else if (d2 != 0)
        std::snprintf(line, sizeof line, "%lli\t%s%s %g, %g%s", units, t.indent.c_str(), text, d1, d2, end);
    else if (d1 != 0)
        std::snprintf(line, sizeof line, "%lli\t%s%s %g%s", units, t.indent.c_str(), text, d1, end);
    else if (fine && !*text)
        std::snprintf(line, sizeof line, "\r\n");
    else
        std::snprintf(line, sizeof line, "%lli\t%s%s%s", units, t.indent.c_str(), text, end);
    const std::string path = TracePath();
    if (!fine) {
        std::string out;
        if (first) out = std::string(kHeader) + "\n\n";
        out += line;
        Append(path, out.data(), out.size());
        return;
    }
    if (first) t.buffer = std::string(kHeader) + "\r\n\r\n";
    const size_t n = std::strlen(line);
    // The strict comparison keeps the buffer below 16384 bytes, so head is at least 1 and at most
    // n. With 16370 bytes held and a line of 30, the file gets the first 14 and the buffer
    // restarts with the other 16; a block may end in mid-line and the next one continues it.
    if (t.buffer.size() + n < kBufferSize) {
        t.buffer.append(line, n);
        return;
    }
    // A file that cannot be opened loses this line; the buffer stays for the
    // next line that does not fit.
    FILE* f = OpenForAppending(path);
    if (!f) return;
    const size_t head = kBufferSize - t.buffer.size();
    t.buffer.append(line, head);
    std::fwrite(t.buffer.data(), 1, t.buffer.size(), f);
    std::fclose(f);
    t.buffer.assign(line + head, n - head);
}

}  // namespace

std::string TracePath() {
    return (kestrola::os::userDataFolder() / "Debug" / "andor.txt").string();
}

void SetTraceLevel(int32_t level) {
    std::lock_guard guard(T().lock);
    T().level = kMain ? level : 0;
}

void TraceEntry(const char* text, double d1, double d2, double d3) {
    if constexpr (!kMain) return;
    Trace& t = T();
    std::lock_guard guard(t.lock);
    if (t.level <= 0 || !text) return;
    Write(t, text, d1, d2, d3);
}

void TraceFlush() {
    Trace& t = T();
    std::lock_guard guard(t.lock);
    // Flush before lowering the level: bytes buffered at level 2 or above are not written by this
    // call once the level is 1 or 0.
    if (t.level <= 1 || t.buffer.empty()) return;
    Append(TracePath(), t.buffer.data(), t.buffer.size());
    t.buffer.clear();
}

TraceSection::TraceSection(const char* name, double d1, double d2, double d3) : m_pName(name) {
    if constexpr (!kMain) return;
    Trace& t = T();
    std::lock_guard guard(t.lock);
    if (t.level <= 0) return;
    const std::string open = std::string(name) + "(";
    // Written before the indent grows, so the opening line keeps the depth of its surroundings and
    // the entries inside stand two spaces deeper.
    Write(t, open.c_str(), d1, d2, d3);
    if (t.indent.size() < kLineSize) t.indent += "  ";
}

TraceSection::~TraceSection() {
    if constexpr (!kMain) return;
    Trace& t = T();
    std::lock_guard guard(t.lock);
    if (t.level <= 0) return;
    const bool outermost = t.indent == "  ";
    // A section opened while the level was 0 added no indent; without the check, size() - 2 would
    // wrap around.
    if (t.indent.size() >= 2) t.indent.resize(t.indent.size() - 2);
    const std::string close = std::string(m_pName) + ")";
    Write(t, close.c_str(), 0, 0, 0);
    // The empty text gives a bare line end at level 2 and above, but a line with the time and a
    // tab at level 1.
    if (outermost) Write(t, "", 0, 0, 0);
}

}  // namespace camera
