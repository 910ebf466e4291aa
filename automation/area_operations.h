#pragma once
// Exec's area and data operations on the tree below the current-data path.

#include <cstdint>

#include "platform/com/variant.h"
#include "sdk/vq_root.h"

namespace VQAUTOMATIONLib {

// A copy of data item id under a new ID (value blocks shared until written);
// 0 when the item does not exist.
int32_t DuplicateData(IVQRoot* root, CVQStatus* status, const CVQVar& currentData, int32_t id);
// Mode 0 display style, 1 style bit 0x6000, 2 axis scaling of the area that
// shows item id (the active area when none does). Throws on a value that
// does not convert to an integer.
int32_t SetAreaViewOption(const CVQVar& currentData, int32_t id,
                          const kestrola::com::VARIANT& value, int32_t mode);
// The active area shows no data.
int32_t ClearActiveAreaData(const CVQVar& currentData);

}  // namespace VQAUTOMATIONLib
