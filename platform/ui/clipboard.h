#pragma once
// The clipboard's text and image.

#include <chrono>
#include <string>

#include "platform/ui/gdi_types.h"

namespace kestrola::ui {

bool SetClipboardText(const std::u16string& text);
// From any thread: on the GUI thread at once; from another thread the text is
// handed to the GUI thread and waited for at most `wait`. False, with the
// clipboard left as it was, when the process has no GUI application or its
// thread does not take the text in time (a headless or busy program).
bool SetClipboardTextFromAnyThread(const std::u16string& text,
                                   std::chrono::milliseconds wait = std::chrono::seconds(2));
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
