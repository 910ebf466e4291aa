#pragma once
// Integer and number fields of a dialog read as the dialog framework's data
// exchange reads them: the whole text, spaces around it allowed. A field
// that is anything else ("", "12x", "3O0", out of range) is refused with
// the framework's message, and the dialog stays as it is.

#include <cstdint>
#include <string>

inline constexpr char16_t kQVEnterInteger[] = u"Please enter an integer.";
inline constexpr char16_t kQVEnterNumber[] = u"Please enter a number.";

// A 32-bit integer, an optional sign and digits.
bool QVWholeInteger(const std::u16string& text, int32_t* value);
// A finite number with a point as the decimal sign.
bool QVWholeNumber(const std::u16string& text, double* value);
// The same for a single-precision field: read as a float (never through a
// double, so the shortest text of a float reads back as that float), and
// refused when it lies beyond the float range.
bool QVWholeFloat(const std::u16string& text, float* value);
