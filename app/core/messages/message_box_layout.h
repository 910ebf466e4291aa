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
#include "sdk/vq_widget_kinds.h"

// The command key of the dialog command with this answer, as the widget
// system binds it: the name key of its command text plus that of "Main".
int32_t VQDialogCommandKey(int32_t answer);

void VQDeclareMessageBox(IVQWidger& widger, const CVQVar& request, void* object,
                         VQCommandProc method);
