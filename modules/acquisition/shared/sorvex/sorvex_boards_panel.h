#pragma once
// The "Boards" section of a driver's configuration panel: which serial ports
// the board search may try (SkipPort), how many passes it makes (Attempt),
// the log switches (Log), and which board and port each link found. The
// nodes are Hardware/Devices/<module>/...; the widgets only store into them
// (no command), so a change takes effect at the next start of the module.

#include <cstdint>

#include "sdk/vq_panel.h"
#include "sorvex_link.h"

// The identities of the section's rows: module key + these numbers.
struct VQBoardsPanelRows {
    int32_t ports;       // the "Check COM" row
    int32_t attempts;    // the "Init attempt" row
    int32_t attemptBox;  // the edit and spinner inside it
    int32_t status;      // the board and port row
};

// boards: one or two links; the second shows its own labels ("Bord Y" before
// its search, and "Board 0 :" when the first link serves card 1).
void BuildBoardsPanel(CVQPanelWriter& panel, const CVQSorvex* const* boards, int32_t count,
                      const VQBoardsPanelRows& rows);
