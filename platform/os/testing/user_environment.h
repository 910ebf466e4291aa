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

// The scratch folder that holds this test process's user folders.
const std::filesystem::path& processScratchFolder();

// "NAME=value" entries for a child program: HOME, XDG_CONFIG_HOME,
// XDG_DATA_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR (mode 0700) and TMPDIR below
// folder (created), QT_QPA_PLATFORM=offscreen, and this process's sanitizer
// options (so a sanitized child reports as its parent does).
std::vector<std::string> childEnvironment(const std::filesystem::path& folder);

}  // namespace kestrola::testing
