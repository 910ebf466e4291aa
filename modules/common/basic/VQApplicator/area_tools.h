#pragma once
// Choosers and blocks shared by the display options panel and the
// mouse-window menu.

#include <cstdint>

#include "modules/common/basic/VQApplicator/panel_builder.h"

void BuildPaletteChooser(CVQPanel& panel, const CVQVar& area, CVQStatus* ctx);
void BuildLineStyleChooser(CVQPanel& panel, const CVQVar& area, CVQStatus* ctx);
void BuildSmoothingChooser(CVQPanel& panel, const CVQVar& area, CVQStatus* ctx);
// The line node of an area: its active data's entry, or "CommonLine" with the
// common style (bit 0x80 of "LineOption").
CVQVar LineNode(const CVQVar& area);
// The background node "BackPar"/<slot> the painter reads for this style.
CVQVar BackgroundNode(const CVQVar& area, int32_t style);

int32_t SetZProc(void* object, int32_t, int32_t, CVQStatus* ctx);
int32_t SavePictureAsFileProc(void* object, int32_t, int32_t, CVQStatus* ctx);
int32_t OutLookProc(void* object, int32_t code, int32_t argument, CVQStatus* ctx);
