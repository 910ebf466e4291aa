#pragma once
// The file tab of the main layout: the data folder field and the browser
// tree with its menu, declared through the widget service.

#include <cstdint>

#include "browser_tree.h"
#include "sdk/vq_status.h"
#include "sdk/vq_widger.h"

namespace vqfiler {

// The module's browser, made on first use (the GUI must exist by then).
CVQBrowser& ModuleBrowser();

// The browser's command object: "&CVQManager::Oper" and "&CVQManager::Multi".
int32_t ManagerCommand(void* browser, int32_t code, int32_t value, CVQStatus* ctx);
int32_t ManagerMulti(void* browser, int32_t code, int32_t value, CVQStatus* ctx);

int32_t BuildDataFolderPanel(IVQWidger* w, CVQStatus* ctx);
int32_t BuildRightFilePanel(IVQWidger* w, CVQStatus* ctx);
// The "Batch export    " group: source 0 the active area, 1 the folder tree.
void DeclareBatchGroup(IVQWidger* w, int32_t source, uint32_t extraFlags, CVQStatus* ctx);

// The open group of the save/open panel: the "FileOpen" hooks, then one
// button per recent file, newest first; flag bit 2 leaves out each button's
// picture row.
void DeclareOpenGroup(IVQWidger* w, int32_t flags, CVQStatus* ctx);

}  // namespace vqfiler
