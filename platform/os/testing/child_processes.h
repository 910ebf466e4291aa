#pragma once
// Tests of what several processes do at once (file locks, shared files).

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kestrola::testing {

// Runs body(0) ... body(count - 1), each in a child process of its own, all at
// once, and waits for them. Returns how many failed: returned false, ended
// by a signal or could not be started. A child leaves with _exit, so no test
// framework or static state of the parent runs in it.
int runInChildProcesses(int count, const std::function<bool(int index)>& body);

// A program started with exactly this environment ("NAME=value" entries),
// standard input from /dev/null and its output in the two files (created or
// emptied; an empty path means /dev/null). ownGroup puts it in a process group
// of its own, as a shell puts a command it starts. Returns -1 when it could
// not be started.
struct ProgramStart {
    std::vector<std::string> args;  // args[0] is the program's path
    std::vector<std::string> environment;
    std::filesystem::path out, err;
    bool ownGroup = false;
};
pid_t startProgram(const ProgramStart& start);

}  // namespace kestrola::testing
