#pragma once
// What the link modules (a document handed to an outside program) have in
// common around their command object: the two panels they register, their
// start, the place of the program in the settings and the export of the
// document into the private export folder. Each module keeps its own
// commands, texts and top-bar controls.

#include <cstdint>
#include <filesystem>
#include <string>

#include "sdk/vq_module.h"
#include "sdk/vq_panel.h"

// The settings panel: a title tied to the module and the button that asks
// for the program's place.
struct VQLinkSettings {
    const char* title;
    uint32_t titleFlags;
    bool oneGroup;  // the button in the group of the kind-19 widget
    const char* button;
    int32_t (*proc)(void* object, int32_t, int32_t, CVQStatus* ctx);
    int32_t operation;
    const char* command;
};

// A link module as its builders and its start need it. Kept for the life of
// the module: the builders get it back from the host.
struct VQLinkModule {
    CVQModuleState* module;
    void* commands;            // the object the panels' commands are bound to
    const char* settingsName;  // the settings panel's hook sub key is its hash
    VQLinkSettings settings;
    // Declares the top bar's controls; state is the widget system's state word.
    void (*declareTopBar)(CVQPanelWriter& panel, int32_t state);
    const char* defaultPath;  // put in the "Path" setting at start when it is empty; nullptr: not
};

// Answers the first call of the module's entry point (CVQModuleState::
// IsFirstCall): starts the module, registers the top bar ("CustomTopBar")
// and the settings panel ("CustomGUI") and sets the default path. False for
// every other call, which the module answers itself.
bool StartLinkModule(const VQLinkModule& link, IVQRoot* root, int32_t key, CVQParList* params,
                     CVQStatus* ctx);

// "Setup"/<module's key>/"Path" of the call's settings: the outside program's place.
CVQVar LinkPathSetting(const CVQModuleState& module, CVQStatus* ctx);

// The folder dialog with that title: the chosen folder goes into setting,
// a cancel empties it.
void AskFolderSetting(const CVQVar& setting, const char16_t* title);

// How an export keeps a document with unsaved changes counting as modified
// once the writer has marked it saved.
enum class VQStillModified {
    LowerByOne,  // its "FileDirty" lowered by one (a tree add of -1)
    PastStamp,   // its "FileDirty" set to its change stamp + 1
};

// Writes the data item key (data, its node) into file, made afresh, through
// writer's "LoadSave" command with mode. A document that had unsaved changes
// still counts as modified afterwards. The file's path as the writer was
// given it; empty, with no file left, when it could not be made (the user is
// told) or written (the writer tells).
std::u16string ExportForLink(IVQRoot* root, CVQStatus* ctx, const char* writer, int32_t mode, int32_t key,
                             const CVQVar& data, const std::filesystem::path& file, VQStillModified keep);
