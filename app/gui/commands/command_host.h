#pragma once
// The little of the widget system that running a command needs: the part of
// a widget record that issues the command, and the widget-system services
// (pop-up panels, treatment preview, data-document backup id) it touches.

#include <cstdint>

#include "sdk/vq_drawer.h"
#include "sdk/vq_widger.h"

class IVQPreviewService;

// What a widget record contributes to a command.
struct VQCommandSource {
    int32_t kind = 0;
    uint32_t flags = 0;     // declaration flags: thread bits 0x70, direct 0x80, treatment 0x2000000
    uint32_t options2 = 0;  // second option word: 0x400000 keeps an open pop-up open
    HWND window = 0;
    VQCommandProc method = nullptr;
    void* object = nullptr;
    int32_t param1 = 0;
    int32_t param2 = 0;
};

class IVQCommandHost {
public:
    virtual ~IVQCommandHost() = default;
    // Closes an open pop-up panel (the pop-up state becomes 0).
    virtual void ClosePopUp() = 0;
    // The change monitor of the treatment preview; null when there is none.
    virtual IVQPreviewService* Preview() = 0;
    // The data-document store's current backup id during a per-item run.
    virtual void SetCurrentBackupID(int32_t backupID) = 0;
};
