#pragma once
// Panel pieces that more than one builder declares.

#include <cstdint>

#include "modules/common/basic/VQApplicator/panel_builder.h"

// The copy options sub-menu (inside the "Picture" entry of the copy menu).
void BuildCopyOptions(CVQPanel& panel, uint32_t extraFlags, CVQStatus* ctx);
// The display-mode menu of an area.
void BuildDisplayModeMenu(CVQPanel& panel, const CVQVar& area, CVQStatus* ctx);
