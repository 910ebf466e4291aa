#pragma once
// The box of a message-box request, declared through the widget service on
// the GUI build: a topmost dialog with the title, one label per line, and a
// centred row of buttons chosen by the box type. Each button, and the
// window's own close (as Cancel), runs `method` on `object` with its answer.
//
// The request node holds, by position: 0 the box type, 1 the flags (bit 0:
// wide texts), 2 the title, 3 and on the lines.

#include <cstdint>

#include "sdk/vq_tree.h"
#include "sdk/vq_widger.h"

// Widget kinds and declaration flags the box uses.
inline constexpr int32_t VQW_KIND_OPEN_GROUP = 1;
inline constexpr int32_t VQW_KIND_CLOSE_GROUP = 2;
inline constexpr int32_t VQW_KIND_BUTTON = 4;
inline constexpr int32_t VQW_KIND_LABEL = 5;
inline constexpr int32_t VQW_KIND_GRID = 6;
inline constexpr int32_t VQW_KIND_SMALL_LABEL = 21;
inline constexpr int32_t VQW_KIND_DIALOG = 30;
inline constexpr int32_t VQW_KIND_POPUP = 33;

// The command key of the dialog command with this answer, as the widget
// system binds it: the name key of its command text plus that of "Main".
int32_t VQDialogCommandKey(int32_t answer);

void VQDeclareMessageBox(IVQWidger& widger, const CVQVar& request, void* object,
                         VQCommandProc method);
