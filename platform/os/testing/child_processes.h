#pragma once
// Tests of what several processes do at once (file locks, shared files).

#include <functional>

namespace kestrola::testing {

// Runs body(0) ... body(count - 1), each in a child process of its own, all at
// once, and waits for them. Returns how many failed: returned false, ended
// by a signal or could not be started. A child leaves with _exit, so no test
// framework or static state of the parent runs in it.
int runInChildProcesses(int count, const std::function<bool(int index)>& body);

}  // namespace kestrola::testing
