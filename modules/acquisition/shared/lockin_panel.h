#pragma once
// The device page both lock-in modules show in the hardware configuration:
// GPIB board and device, loading the stored settings at connection, the
// model and the button that saves the amplifier's settings.

#include <cstdint>

#include "modules/acquisition/shared/lockin_link.h"
#include "sdk/vq_panel.h"

struct VQLockInPage {
    const char* title;        // "Stanford Lock-in SR-830"
    const char* models[2];    // the texts of model 0 and model 1
    int32_t rowIdentities[2];  // module key + these, before the two rows
    uint32_t frameKeep = 0x10010400;  // the bits of the stored frame word the frame keeps
};

// The frame with its fold button in the skin's form, the frame word under
// "Widgets"; the caller closes the content group.
void OpenLockInFrame(CVQPanelWriter& panel, const char* title, uint32_t keep = 0x10010400);
// An edit field bound to node, which starts at `initial`.
void LockInField(CVQPanelWriter& panel, const char* label, const CVQVar& node, int32_t initial);

int32_t BuildLockInDevicePage(CVQPanelWriter& panel, const VQLockInPage& page,
                              const VQLockInKind& kind);
