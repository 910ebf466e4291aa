/*
 * Lays out the "Boards" section: port checks, search attempts and log switches bound to the
 * module's device node, then a status row read from the links. The links are only read, and their
 * labels are worked out while the panel is built. Each Grid opened here needs its own Close, with
 * the frame closed last.
 */
#include "sorvex_boards_panel.h"

#include <string>

#include "modules/acquisition/shared/panel_frame.h"
#include "sdk/vq_module.h"
#include "sdk/vq_widget_kinds.h"

namespace {

constexpr uint32_t kRow = 0x40000001;
constexpr uint32_t kRowPlain = 0x40000000;

const char* BoardLabel(const CVQSorvex* const* boards, int32_t i) {
    const CVQSorvex& b = *boards[i];
    if (i == 0) {
        if (b.m_nPort < 0) return "Board X";
        return b.m_nBoard == 1 ? "Board 1 :" : "Board 0 :";
    }
    if (b.m_nPort < 0) return "Bord Y";
    if (b.m_nBoard == 1) return "Board 1 :";
    // A second link with a port but not on board 1 is labelled as the opposite of the first link's
    // board.
    return boards[0]->m_nBoard == 1 ? "Board 0 :" : "Board 1 :";
}

const char* PortLabel(const CVQSorvex& b) {
    if (b.m_nPort < 0) return "?";
    return b.IsConnected() ? CVQSorvex::PortName(b.m_nPort) : "N";
}

}  // namespace

void BuildBoardsPanel(CVQPanelWriter& panel, const CVQSorvex* const* boards, int32_t count,
                      const VQBoardsPanelRows& rows) {
    OpenPanelFrame(panel, {"Boards", 0x80400, 0x10010400, 0x88000, 1}, panel.Ctx());
    const CVQVar device = ConfigRoot(panel.Ctx())["Hardware"]["Devices"][panel.ModuleKey()];
    const CVQVar skip = device["SkipPort"];
    const CVQVar attempt = device["Attempt"];
    const CVQVar log = device["Log"];
    panel.Grid(rows.ports, kRow, 100);
    panel.Label("Check COM");
    for (int32_t n = 9; n >= 1; --n) {
        const std::string text = std::to_string(n);
        // COM9 uses bit 0 and COM1 bit 8. The mask is complemented because the node holds ports to
        // skip while the box names ports to check.
        panel.Add(VQW_KIND_CHECK, text.c_str(), &skip, 0, ~(1 << (9 - n)));
        panel.NoCommand();
    }
    panel.Close();
    panel.Grid(rows.attempts, kRow, 100);
    panel.Label("Init attempt");
    panel.NextFlags(1024);
    panel.Grid(rows.attemptBox, kRowPlain, 100);
    panel.Add(VQW_KIND_EDIT, nullptr, &attempt, 0x8100000, 4);
    panel.NoCommand();
    panel.Size(3.5, 0);
    panel.Add(VQW_KIND_SPINNER, nullptr, &attempt, 0x100000);
    panel.NoCommand();
    // Ends only the inner edit and spinner grid; the log checks still belong to the attempts row.
    panel.Close();
    panel.Add(VQW_KIND_CHECK, "Log file", &log, 0, 1, 0, nullptr, "File c:\\temp\\sorvex.txt");
    panel.NoCommand();
    // The 0x100 flag is set while bit 0 of the log word, the "Log file" check, is clear.
    panel.Add(VQW_KIND_CHECK, "Append log", &log, (static_cast<int32_t>(log) & 1) ? 0 : 0x100, 2);
    panel.NoCommand();
    panel.Close();
    panel.Grid(rows.status, kRow, 100);
    for (int32_t i = 0; i < count; ++i) {
        panel.Label(BoardLabel(boards, i));
        panel.Label(PortLabel(*boards[i]));
    }
    panel.Close();
    panel.Close();
}
