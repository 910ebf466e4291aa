#pragma once
// The frame with its fold button that the acquisition modules' panels open
// with: the frame word lives at "Widgets"/<module key>/<title>, starts at
// `initial` and keeps the bits of `keep` in the frame's flags; the caller
// declares the content and closes it with Close().

#include <cstdint>

#include "sdk/vq_panel.h"

struct VQPanelFrame {
    const char* title;
    int32_t initial;  // the word where none is stored
    uint32_t keep;    // bits of the stored word the frame's flags take over
    uint32_t flags;   // added to them
    int32_t value;
};

void OpenPanelFrame(CVQPanelWriter& panel, const VQPanelFrame& frame);
