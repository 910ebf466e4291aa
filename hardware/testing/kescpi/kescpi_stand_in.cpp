// "KESCPI_32": a SourceMeter behind the SCPI library calls. It answers
// "*idn?" with its model (2450 or 2400), "trace:stat:average?" (2450) with
// the next reading, "calc3:data?" (2400) with "volts,amps,ohms" of the next
// reading, and the unit query with "Volt DC". A reading n (from 0) is
// base + step * n. Texts of several lines are taken line by line. Control:
//   KescpiStandInSet(model, initStatus, base, step)   (initStatus != 0: init fails)
//   KescpiStandInWritten(buffer, capacity)            every line written, one a line
//   KescpiStandInClosed(buffer, capacity)             the handles closed since the last Set,
//                                                     each as its number

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#define STAND_IN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Meter {
    std::mutex lock;
    int model = 2450;
    int initStatus = 0;
    double base = 0.0, step = 0.0;
    long readings = 0;
    std::string reply;
    std::vector<std::string> written;
    std::string closed;
};

Meter& TheMeter() {
    static Meter meter;
    return meter;
}

std::string Number(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

void Take(Meter& m, const std::string& line) {
    if (line.empty()) return;
    m.written.push_back(line);
    if (line == "*idn?") {
        m.reply = "KEITHLEY INSTRUMENTS INC.,MODEL " + std::to_string(m.model) + ",04089762,1.7.3c";
    } else if (line == "trace:stat:average?") {
        m.reply = Number(m.base + m.step * static_cast<double>(m.readings++));
    } else if (line == "calc3:data?") {
        const double v = m.base + m.step * static_cast<double>(m.readings++);
        m.reply = Number(v) + "," + Number(v / 1000.0) + "," + Number(1000.0);
    } else if (line.rfind("fetc?", 0) == 0) {
        m.reply = "Volt DC";
    } else if (line.find('?') != std::string::npos) {
        m.reply = "0";
    }
}

}  // namespace

STAND_IN_EXPORT void KescpiStandInSet(int model, int initStatus, double base, double step) {
    Meter& m = TheMeter();
    std::lock_guard guard(m.lock);
    m.model = model;
    m.initStatus = initStatus;
    m.base = base;
    m.step = step;
    m.readings = 0;
    m.reply.clear();
    m.written.clear();
    m.closed.clear();
}

STAND_IN_EXPORT int KescpiStandInClosed(char* buffer, int capacity) {
    Meter& m = TheMeter();
    std::lock_guard guard(m.lock);
    if (buffer && capacity > 0) std::snprintf(buffer, static_cast<size_t>(capacity), "%s", m.closed.c_str());
    return static_cast<int>(m.closed.size());
}

STAND_IN_EXPORT int KescpiStandInWritten(char* buffer, int capacity) {
    Meter& m = TheMeter();
    std::lock_guard guard(m.lock);
    std::string all;
    for (const std::string& line : m.written) all += line + "\n";
    if (buffer && capacity > 0) {
        const size_t n = std::min(all.size(), static_cast<size_t>(capacity - 1));
        std::memcpy(buffer, all.data(), n);
        buffer[n] = 0;
    }
    return static_cast<int>(all.size());
}

STAND_IN_EXPORT int KESCPI_init(const char*, int, int, int* handle) {
    Meter& m = TheMeter();
    std::lock_guard guard(m.lock);
    if (m.initStatus) return m.initStatus;
    *handle = 7;
    return 0;
}

STAND_IN_EXPORT int KESCPI_error_message(int, int status, char* text) {
    std::snprintf(text, 256, "Instrument not found (status %d)", status);
    return 0;
}

STAND_IN_EXPORT int KESCPI_WriteInstrData(int, const char* text) {
    Meter& m = TheMeter();
    std::lock_guard guard(m.lock);
    std::string all = text ? text : "";
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find_first_of("\r\n", start);
        if (end == std::string::npos) end = all.size();
        Take(m, all.substr(start, end - start));
        start = end + 1;
    }
    return 0;
}

STAND_IN_EXPORT int KESCPI_ReadInstrData(int, int size, char* buffer, int* count) {
    Meter& m = TheMeter();
    std::lock_guard guard(m.lock);
    const size_t n = std::min(m.reply.size(), static_cast<size_t>(size > 0 ? size - 1 : 0));
    std::memcpy(buffer, m.reply.data(), n);
    buffer[n] = 0;
    if (count) *count = static_cast<int>(n);
    m.reply.clear();
    return 0;
}

STAND_IN_EXPORT int KESCPI_close(int handle) {
    Meter& m = TheMeter();
    std::lock_guard guard(m.lock);
    m.closed += std::to_string(handle);
    return 0;
}
