#pragma once
// Saving several data under one name (a group file or a picture), the
// buttons of the save and open panel and the project panel of the browser.

#include <cstdint>
#include <string>

#include "sdk/vq_status.h"
#include "sdk/vq_widger.h"

// The save-as dialog for a list of data: the first data decides the native
// type; several data go into one file. E_FAIL when the list is missing, the
// first data is empty or nothing was chosen.
int32_t SaveGroupAs(const int32_t* ids, int32_t count, CVQStatus* ctx);

// The filters the save-as dialog of the list offers; pictures unless an
// observer keeps them out.
std::u16string GroupSaveFilters(int32_t firstID, int32_t count, bool noPictures, CVQStatus* ctx);

// Panel commands: "&CVQBeter::SaveAll", "&CVQBeter::SaveArea" (a non-zero
// first parameter also closes the saved data) and "&CVQBeter::Split".
int32_t BeterSaveAll(void* object, int32_t, int32_t, CVQStatus* ctx);
int32_t BeterSaveArea(void* object, int32_t close, int32_t, CVQStatus* ctx);
int32_t BeterSplit(void* object, int32_t, int32_t, CVQStatus* ctx);

// The save and open panel: flag bit 1 the save group, bit 0 the open group,
// bit 2 leaves out the picture row of each recent file.
void DeclareSaveOpenPanel(IVQWidger* w, int32_t flags, CVQStatus* ctx);

// The browser menu's project part: "Add file" and "Remove line" over the
// project list, "New folder" over an empty data folder. Clears *goOn while
// the tree shows nothing (the menu ends there).
void DeclareProjectPanel(IVQWidger* w, bool* goOn, CVQStatus* ctx);
