#pragma once
// The well names of a plate's skip list.

#include <cstdint>

namespace mw {
// 1 when the well (0-based column and row) is named in the skip text: its
// name ("%c%i", row letter then column number) occurs not followed by a digit.
int32_t IsWellListed(const char* skip, int32_t column, int32_t row);
}  // namespace mw
