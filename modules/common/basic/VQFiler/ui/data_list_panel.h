#pragma once
// The file tab in its data browser mode: one row per open document with its
// "Show" box, kind, unsaved mark, title and "Close", a hundred rows a page.

#include <cstdint>

#include "../data_list.h"
#include "sdk/vq_status.h"
#include "sdk/vq_widger.h"

namespace vqfiler {

// Declares the list from the rows the idle handler last built.
int32_t BuildDataListPanel(IVQWidger* w, CVQStatus* ctx, CVQDataList& list);

}  // namespace vqfiler
