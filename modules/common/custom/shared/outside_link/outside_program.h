#pragma once
// Export files in a private folder of the program's temporary folder, and
// outside programs started with an argument vector (never through a shell or
// a command line).

#include <filesystem>
#include <string>
#include <vector>

#include "sdk/vq_root.h"
#include "sdk/vq_status.h"

// "<program's temporary folder>/links/": made with mode 0700 when missing;
// empty when it is not a folder of this user's alone (a link, another owner
// or wider rights), after telling the user so.
std::filesystem::path PrivateExportFolder(IVQRoot* root, CVQStatus* ctx);

// Creates the export file afresh (an earlier one is removed) with O_EXCL, so
// that the writer fills a file of this process; false when that fails.
bool FreshExportFile(const std::filesystem::path& file);

// Starts program with the arguments (argv[0] is the program's path); true
// when it started.
bool StartOutsideProgram(const std::string& program, const std::vector<std::string>& arguments);

// The document's saved state: its "FileDirty" stamp equals its change stamp.
bool IsSaved(const CVQVar& data);
