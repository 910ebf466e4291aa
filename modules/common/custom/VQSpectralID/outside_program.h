#pragma once
// What the link modules share: export files in a private folder of the
// program's temporary folder, and outside programs started with an argument
// vector (never through a shell or a command line).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sdk/vq_root.h"
#include "sdk/vq_status.h"

// "<program's temporary folder>/links/": made with mode 0700 when missing;
// empty when it is not a folder of this user's alone (a link, another owner
// or wider rights).
std::filesystem::path PrivateExportFolder(IVQRoot* root, CVQStatus* ctx);

// Creates the export file afresh (an earlier one is removed) with O_EXCL, so
// that the writer fills a file of this process; false when that fails.
bool FreshExportFile(const std::filesystem::path& file);

// Starts program with the arguments (argv[0] is the program's path); true
// when it started.
bool StartOutsideProgram(const std::string& program, const std::vector<std::string>& arguments);

// The document's saved state: its "FileDirty" stamp equals its change stamp.
bool IsSaved(const CVQVar& data);

// What the link modules declare alike: the settings panel (its title tied
// to the module, and the button that asks for the program's place), and the
// registration of their two builders.
class CVQPanelWriter;
struct VQLinkSettings {
    const char* title;
    uint32_t titleFlags;
    bool oneGroup;  // the button in the group of the kind-19 widget
    const char* button;
    int32_t (*proc)(void* object, int32_t, int32_t, CVQStatus* ctx);
    int32_t operation;
    const char* command;
};
void DeclareLinkSettings(CVQPanelWriter& panel, const VQLinkSettings& settings);
using VQLinkBuilder = int32_t (*)(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);
void RegisterLinkBuilders(IVQRoot* root, CVQStatus* ctx, void* object, VQLinkBuilder topBar,
                          VQLinkBuilder settings, const char* settingsName, const int32_t* ownerKey);
