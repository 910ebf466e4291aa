#pragma once
// The buttons of each MB_* message-box type and the answer a box gives when
// nobody is there to click it: its default button (MB_DEFBUTTONn) among them.
// The one table behind the application's headless prompt and the window
// layer's message box.

#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrola::os {

// The answers (IDOK, IDCANCEL ...) of the buttons of the type's MB_TYPEMASK
// bits, in the order the default-button bits count them; an unknown type has
// OK alone.
std::span<const int32_t> messageBoxButtons(uint32_t type);

// The position of the default button among them; a default beyond the type's
// buttons is the first.
size_t messageBoxDefaultIndex(uint32_t type);
int32_t messageBoxDefaultAnswer(uint32_t type);

}  // namespace kestrola::os
