#pragma once
// The clipboard's text and image.

#include <string>

#include "platform/ui/gdi_types.h"

namespace kestrola::ui {

bool SetClipboardText(const std::u16string& text);
// Empty when the clipboard holds no text.
std::u16string GetClipboardText();
bool SetClipboardBitmap(HBITMAP bitmap);
// A picture as SVG (image/svg+xml) beside the bitmap; an empty svg puts the
// bitmap alone.
bool SetClipboardPicture(HBITMAP bitmap, const std::string& svg);
// A new bitmap, or 0 when the clipboard holds no image.
HBITMAP GetClipboardBitmap();
void EmptyClipboard();

}  // namespace kestrola::ui
