#pragma once
// The user's folders for tests. Every test program runs with HOME, the XDG
// folders and TMPDIR in a scratch folder of its own process (set before main,
// removed at exit), so no test reads or writes the folders of the person who
// runs it, and parallel test processes never share one. Programs a test
// starts get the same kind of environment below a folder the test chooses.

#include <filesystem>
#include <string>
#include <vector>

namespace kestrola::testing {

// This test process's scratch folder: its HOME, with the other folders below.
const std::filesystem::path& processScratchFolder();

// "NAME=value" entries for a child program: HOME = folder (created) with
// XDG_CONFIG_HOME (config), XDG_DATA_HOME (data), XDG_STATE_HOME (state),
// XDG_CACHE_HOME (cache), XDG_RUNTIME_DIR (run, mode 0700) and TMPDIR (tmp)
// below it, QT_QPA_PLATFORM=offscreen, and this process's sanitizer options
// (so a sanitized child reports as its parent does).
std::vector<std::string> childEnvironment(const std::filesystem::path& folder);

}  // namespace kestrola::testing
