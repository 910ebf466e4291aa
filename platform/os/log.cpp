#include "platform/os/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/os/text.h"

namespace kestrola::os {

namespace fs = std::filesystem;

namespace {

constexpr LogLevel kDefaultLevel = LogLevel::info;
constexpr off_t kKeepOldAbove = 1024 * 1024;
constexpr const char* kLevelNames[] = {"error", "warning", "info", "debug"};

struct LogState {
    std::mutex mutex;
    bool environmentRead = false;
    bool levelFromEnvironment = false;
    std::atomic<int> threshold{static_cast<int>(kDefaultLevel)};
    bool toStderr = true;
    int fileDescriptor = -1;
    fs::path file;
    LogSink sink;
};

LogState& state() {
    static LogState s;
    return s;
}

// Under the state's mutex.
void readEnvironment(LogState& s) {
    if (s.environmentRead) return;
    s.environmentRead = true;
    const char* named = std::getenv("KESTROLA_LOG");
    if (named && *named) {
        if (const auto level = parseLogLevel(named)) {
            s.threshold = static_cast<int>(*level);
            s.levelFromEnvironment = true;
        }
        return;
    }
    const char* trace = std::getenv("KESTROLA_TRACE");
    if (trace && *trace && std::string_view(trace) != "0") {
        s.threshold = static_cast<int>(LogLevel::debug);
        s.levelFromEnvironment = true;
    }
}

LogState& readyState() {
    LogState& s = state();
    std::lock_guard guard(s.mutex);
    readEnvironment(s);
    return s;
}

void writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;  // nowhere left to tell: the log never stops the program
        done += static_cast<size_t>(n);
    }
}

std::string timeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S ", &local);
    return text;
}

}  // namespace

std::optional<LogLevel> parseLogLevel(std::string_view name) {
    for (int i = 0; i < 4; ++i) {
        if (equalsNoCase(name, kLevelNames[i]) || name == std::to_string(i))
            return static_cast<LogLevel>(i);
    }
    return std::nullopt;
}

const char* logLevelName(LogLevel level) {
    const int i = static_cast<int>(level);
    return i >= 0 && i < 4 ? kLevelNames[i] : "?";
}

bool logs(LogLevel level) {
    return static_cast<int>(level) <= readyState().threshold.load();
}

void log(LogLevel level, std::string_view source, std::string_view message) {
    LogState& s = state();
    std::lock_guard guard(s.mutex);
    readEnvironment(s);
    if (static_cast<int>(level) > s.threshold.load()) return;
    std::string line = "[";
    line += logLevelName(level);
    line += "] ";
    line += source;
    line += ": ";
    line += message;
    if (line.empty() || line.back() != '\n') line += '\n';
    if (s.sink) {
        s.sink(level, std::string(source), std::string(message));
    } else if (s.toStderr) {
        writeAll(STDERR_FILENO, line);
    }
    if (s.fileDescriptor >= 0) writeAll(s.fileDescriptor, timeNow() + line);
}

void logf(LogLevel level, const char* source, const char* format, ...) {
    if (!logs(level)) return;
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::vector<char> text(length > 0 ? static_cast<size_t>(length) + 1 : 1, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    log(level, source ? source : "", text.data());
}

LogLevel logLevel() {
    return static_cast<LogLevel>(readyState().threshold.load());
}

bool setLogLevelSetting(const char* name) {
    if (!name || !*name) return true;
    const auto level = parseLogLevel(name);
    LogState& s = state();
    std::lock_guard guard(s.mutex);
    readEnvironment(s);
    if (level && !s.levelFromEnvironment) s.threshold = static_cast<int>(*level);
    return level.has_value();
}

void setLogLevel(LogLevel level) {
    LogState& s = state();
    std::lock_guard guard(s.mutex);
    readEnvironment(s);
    s.threshold = static_cast<int>(level);
}

void setLogToStderr(bool on) {
    LogState& s = state();
    std::lock_guard guard(s.mutex);
    s.toStderr = on;
}

bool openLogFile(const fs::path& file) {
    LogState& s = state();
    std::lock_guard guard(s.mutex);
    if (s.fileDescriptor >= 0) ::close(s.fileDescriptor);
    s.fileDescriptor = -1;
    s.file.clear();
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0 && info.st_size > kKeepOldAbove) {
        fs::path old = file;
        old += ".1";
        fs::rename(file, old, error);
    }
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    s.fileDescriptor = fd;
    s.file = file;
    return true;
}

void closeLogFile() {
    LogState& s = state();
    std::lock_guard guard(s.mutex);
    if (s.fileDescriptor >= 0) ::close(s.fileDescriptor);
    s.fileDescriptor = -1;
    s.file.clear();
}

fs::path logFile() {
    LogState& s = state();
    std::lock_guard guard(s.mutex);
    return s.file;
}

void setLogSinkForTests(LogSink sink) {
    LogState& s = state();
    std::lock_guard guard(s.mutex);
    s.sink = std::move(sink);
}

void resetLogForTests() {
    closeLogFile();
    LogState& s = state();
    std::lock_guard guard(s.mutex);
    s.environmentRead = false;
    s.levelFromEnvironment = false;
    s.threshold = static_cast<int>(kDefaultLevel);
    s.toStderr = true;
    s.sink = nullptr;
}

}  // namespace kestrola::os
