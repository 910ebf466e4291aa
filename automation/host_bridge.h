#pragma once
// The library-wide binding and the start of the embedded program: when an
// outside program calls the control before any root is known, the control
// loads the program's library build VQMainer from its installation folder,
// runs CreateApplication on a thread of its own and waits until the program
// hands back its root and a call status.

#include <cstdint>
#include <filesystem>
#include <string>

#include "sdk/vq_root.h"
#include "sdk/vq_status.h"
#include "sdk/vq_widger.h"

namespace VQAUTOMATIONLib {

// The installation folder of a control library at `library`: the folder
// above "register/common" (compared ignoring case), else the library's own.
std::filesystem::path InstallFolderOf(const std::filesystem::path& library);
// VQMainer.so in that folder, else in its "Vantrel" subfolder.
std::filesystem::path MainerLibraryIn(const std::filesystem::path& folder);

struct VQLibraryBinding {
    IVQRoot* root = nullptr;
    CVQStatus status;
};

// The binding that instances without one of their own use; false when none.
bool LibraryBinding(VQLibraryBinding* out);
// Sets it when none is known or the one known has ended. The first call in
// the process also registers the control's hooks; true for that call.
bool SetLibraryBinding(IVQRoot* root, const CVQStatus& status);

// The window of the host the embedded program is to run in (an X window
// id; 0, the default, for none), taken by the next start of the program.
void SetHostWindow(uint64_t window);

// Starts the embedded program when no root is known; the root and the
// status it handed back, false when it did not start (library or export
// missing, the program refused or ended without a root).
bool StartEmbeddedProgram(IVQRoot** root, CVQStatus* status);

// The one graph area of the program embedded in a host's window ("CustAr0",
// declared by the "Embedded" hook). Acquisitions ask for type 21 and live
// video for type 20; the next pass of the hook empties the area and, for
// video, switches it to the video display. Nothing is asked before the
// hook first ran (the program is not embedded).
void RequestEmbeddedAreaType(int32_t type);
int32_t BuildEmbeddedArea(IVQWidger* widgets, CVQStatus* status);
void ResetEmbeddedArea();

// Tests: forget every binding (the embedded program keeps running).
void ResetLibraryBindingForTests();
// Tests: the next overlay registers the "Paint" hook again (with the next root).
void ResetPaintHookForTests();

}  // namespace VQAUTOMATIONLib
