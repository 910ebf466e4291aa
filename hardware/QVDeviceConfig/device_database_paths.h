#pragma once
// Where the device databases of the configuration wizard lie: below the
// installation root that the value "szPellwinRootDir" of HKEY_LOCAL_MACHINE
// "SOFTWARE\Tarvek Ulmen" names, in "Common/QV Components/". Without that
// value the root is the install tree's "Register/Acquisition" folder, where
// the build stages the databases, so a new user finds them. Paths are joined
// component by component (each resolved case-insensitively against what
// exists), never by text concatenation.

#include <filesystem>
#include <string_view>

// The installation root as a native path.
std::filesystem::path QVInstallRoot();
// "<root>/Common/QV Components/<relative>"; `relative` in either separator.
std::filesystem::path QVComponentsDatabasePath(std::u16string_view relative);

// A leading decimal integer as the C library's atol reads it: blanks skipped,
// an optional sign, the digits up to the first other character; 0 without
// digits. Values beyond 32 bits saturate.
int32_t QVLeadingInteger(std::u16string_view text);
// A number in the C locale ('.' always); `fallback` when the text holds none.
double QVDecimalNumber(std::u16string_view text, double fallback = 0);
