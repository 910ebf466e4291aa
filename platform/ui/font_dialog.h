#pragma once
// The font dialog. Fonts are passed as logical font records whose height is
// in pixels of the screen (negative: the character height, as GDI keeps it).

#include <optional>

#include "platform/ui/gdi_types.h"

namespace kestrola::ui {

// Shows the dialog on the given font (face, height, weight, italic,
// underline and strike-out); the chosen font, or nothing on Cancel.
std::optional<LOGFONTW> RunFontDialog(const LOGFONTW& initial);

}  // namespace kestrola::ui
