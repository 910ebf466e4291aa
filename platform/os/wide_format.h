#pragma once
// printf-style formatting for wide (UTF-16) and narrow (1252) texts, the same
// on every machine: numbers always use '.' as decimal point whatever the
// locale. Conversions: %s %c (the format's own width), %S %C (the other width),
// %hs %hc (narrow), %ls %ws %lc %wc (wide); %d %i %u %x %X %o with h, hh, l
// (32-bit, as on Win32), ll, I64, I32, I, z, j, t; %f %F %e %E %g %G %a
// %A with L; flags "-+ 0#", width and precision including '*'; %p; %%.
// A null text prints "(null)". Unknown conversions, %n among them, are copied
// through as written. The narrow form follows the same rules (so %S takes a
// char16_t text and %ld a 32-bit value), which is why it carries no printf
// format attribute.

#include <cstdarg>
#include <string>

namespace kestrola::os {

std::u16string formatW(const char16_t* fmt, ...);
std::u16string vformatW(const char16_t* fmt, va_list args);

std::string formatA(const char* fmt, ...);
std::string vformatA(const char* fmt, va_list args);

}  // namespace kestrola::os
