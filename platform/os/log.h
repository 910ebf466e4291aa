#pragma once
// The program's one log. Every message has a level and a source (a module's
// name, "core", "registry" ...). A message at or above the threshold goes to
// stderr and, once the program opened one, to the log file in the user's
// folder, one line each: "[level] source: message" (the file adds the time).
//
// The threshold: KESTROLA_LOG ("error", "warning", "info", "debug") when it
// is set, else the program's setting (setLogLevelSetting), else "info".
// KESTROLA_TRACE, the older switch, means "debug" when KESTROLA_LOG is unset.
//
// Any thread may log; lines are never interleaved.

#include <cstdarg>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrola::os {

enum class LogLevel : int { error = 0, warning = 1, info = 2, debug = 3 };

// "error", "warning", "info", "debug" (any case), or their numbers 0 to 3.
std::optional<LogLevel> parseLogLevel(std::string_view name);
const char* logLevelName(LogLevel level);

// True when a message of this level would be written (to skip costly text).
bool logs(LogLevel level);
void log(LogLevel level, std::string_view source, std::string_view message);
void logf(LogLevel level, const char* source, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

LogLevel logLevel();
// Sets the threshold unless KESTROLA_LOG chose one. A null or unknown name
// leaves it; false for an unknown name.
bool setLogLevelSetting(const char* name);
void setLogLevel(LogLevel level);

// Sinks. stderr is on unless switched off; the file is appended to, and a
// file grown past a megabyte is first kept as "<name>.1". False when the
// file cannot be opened (the log goes on without it).
void setLogToStderr(bool on);
bool openLogFile(const std::filesystem::path& file);
void closeLogFile();
std::filesystem::path logFile();

// Tests: every line written goes to the sink instead of stderr while it is
// set (the sink must not log); the reset forgets the threshold, the sinks and
// the environment read.
using LogSink = std::function<void(LogLevel, const std::string& source, const std::string& text)>;
void setLogSinkForTests(LogSink sink);
void resetLogForTests();

}  // namespace kestrola::os
