#pragma once
// Numbers as text for other programs, independent of the process locale: a
// decimal point, or a decimal comma when asked, never what another thread set.

#include <cstddef>
#include <string>

// Appends value as printf's "%.*g" with the C locale's rules; with comma the
// decimal point is written as a comma.
void AppendNumber(std::string& out, double value, int precision = 6, bool comma = false);
// Appends a float as "%g" writes it when that reads back to the same float,
// else with the fewest further digits that do (nine at most always do).
void AppendExactFloat(std::string& out, float value, bool comma = false);

// The longest prefix of text[0..length) that reads as a decimal number (as
// strtod reads it in the C locale: sign, digits, point, exponent, "inf",
// "nan"); 0 when none. *used receives the characters read.
double ParseNumber(const char* text, size_t length, size_t* used = nullptr);
