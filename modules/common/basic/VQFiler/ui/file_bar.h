#pragma once
// The file part of the main window's top bar: the option groups that decide
// how data are saved and how text and GRAMS files are read and written, and
// the open and save buttons with their menus.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"
#include "sdk/vq_widger.h"

inline constexpr int32_t VQI_COMMAND_SAVE = 4;
inline constexpr int32_t VQI_COMMAND_LOAD = 5;
inline constexpr int32_t VQI_COMMAND_OPEN_BROWSER = 22;

namespace vqfiler {

// One check box of the bar as it was declared: group index (0 native save,
// 1 text export, 2 text import, 3 GRAMS export), label, widget flags, mask
// (a negative ~b shows bit b cleared) and node.
struct CVQBarOption {
    int32_t group = 0;
    std::u16string label;
    uint32_t flags = 0;
    int32_t mask = 0;
    CVQVar node;
};

// What the last build declared, for the dialogs that show the same boxes.
struct CVQFileBar {
    std::vector<CVQBarOption> m_Items;
    // The row window of each group (0 until the widget system made it).
    std::array<int32_t, 4> m_GroupRows{};
};
CVQFileBar& ModuleFileBar();

// The "FileTopBar" builder. The bar's state word is the call status's
// active-data word: 0x10 a single spectrum, 0x2 saving is possible.
int32_t BuildFileTopBar(IVQWidger* w, CVQStatus* ctx);

// "&CVQManager::Oper" for the bar's buttons: on the GUI thread the open or
// save dialog fills the queue, on a call thread the queue is run.
int32_t FileBarCommand(void* object, int32_t code, int32_t value, CVQStatus* ctx);

}  // namespace vqfiler
