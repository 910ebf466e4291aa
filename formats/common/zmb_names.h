#pragma once
// Helpers every format library shares: the six parameter names that the
// older instrument generation wrote differently, class-name comparison, and
// the default GetInfo.

#include <cstdint>
#include <string>

// "Excit_Line" -> "Laser" and the five other pairs; other names unchanged.
std::string ZMBInternalName(const std::string& fileName);
// "Laser" -> "Excit_Line" ...
std::string ZMBFileName(const std::string& internalName);
// Equal without regard to ASCII case; null equals nothing.
bool ZMBSameName(const char* a, const char* b);
