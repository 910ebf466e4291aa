#pragma once
// Image lists: pictures of one size kept under one handle, as tab controls
// show them beside their items. An added bitmap is copied; it may be deleted
// afterwards.

#include <cstdint>

#include <QImage>

#include "platform/ui/gdi_types.h"

namespace kestrola::ui {

// An empty list of cx x cy pictures; `flags` (ILC_COLOR24 ...), `initial` and
// `grow` are accepted as hints. 0 for a size below 1.
HIMAGELIST ImageList_Create(int32_t cx, int32_t cy, uint32_t flags, int32_t initial, int32_t grow);
// Adds the bitmap cut into pictures of the list's width (at least one; the
// rest of a narrower bitmap stays empty): the index of the first, -1 when
// the list or the bitmap is not one.
int32_t ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
int32_t ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_Destroy(HIMAGELIST list);

// Picture i of the list (null when there is none) and the list's size.
QImage imageListPicture(HIMAGELIST list, int32_t index);
QSize imageListSize(HIMAGELIST list);

}  // namespace kestrola::ui
