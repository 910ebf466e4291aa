#pragma once
// A view of local HTML pages for the web-page widget. Only local files are
// shown; a remote address, and any remote resource a page refers to, is refused.

#include <string>

#include "platform/ui/gdi_types.h"

namespace kestrola::ui {

HWND CreateHtmlView(HWND parent, uintptr_t id, const RECT& rect);
// path: a local file path or a file: address. False when it is remote or unreadable.
bool NavigateHtmlView(HWND view, const std::u16string& path);
// Keeps the view inside one folder: pages, the links they follow and the
// pictures they show come only from files inside it (symbolic links
// resolved), so a page name from a setting or a link cannot open other files.
// An empty folder lifts the limit.
void SetHtmlViewFolder(HWND view, const std::u16string& folder);
// The plain text of the page shown (for tests and search).
std::u16string HtmlViewText(HWND view);

}  // namespace kestrola::ui
