#pragma once
// A view of local HTML pages for the web-page widget. Only local files are
// shown; a remote address, and any remote resource a page refers to, is refused.

#include <string>

#include "platform/ui/gdi_types.h"

namespace kestrola::ui {

HWND CreateHtmlView(HWND parent, uintptr_t id, const RECT& rect);
// path: a local file path or a file: address. False when it is remote or unreadable.
bool NavigateHtmlView(HWND view, const std::u16string& path);
// The plain text of the page shown (for tests and search).
std::u16string HtmlViewText(HWND view);

}  // namespace kestrola::ui
