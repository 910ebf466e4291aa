#pragma once
// The C run-time's text-to-number rules that the instrument protocols rely
// on, independent of the process locale: leading blanks skipped, an optional
// sign, conversion up to the first character that cannot continue the
// number, 0 when no number begins the text.

#include <cstdint>
#include <string_view>

namespace kestrola::hw {

// Saturates at the 32-bit limits, as the run-time's atoi does.
int32_t crtAtoi(std::string_view text);
int32_t crtAtoi(std::u16string_view text);
// '.' is the decimal point whatever the locale.
double crtAtof(std::string_view text);

}  // namespace kestrola::hw

#include "platform/com/variant.h"

namespace kestrola::hw {

// A VARIANT's value as a 32-bit integer: 8-, 16- and 32-bit integers of
// either sign (signed ones sign-extended), machine integers, single and
// double reals (truncated toward zero) and text (by crtAtoi). False, and
// `value` untouched, for any other type.
bool variantToLong(const com::VARIANT& v, int32_t* value);

}  // namespace kestrola::hw
