#pragma once
// The hardware layer's registry branch as a registry script
// ("Windows Registry Editor Version 5.00"): UTF-16LE with its byte-order
// mark, CR LF line ends, one section per key in depth-first pre-order.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrola::browser {

// The data part of one value line, CR LF included.
std::u16string FormatRegistryValue(uint32_t type, const std::vector<uint8_t>& data);
// The script text of HKEY_LOCAL_MACHINE\SOFTWARE\Tarvek Ulmen as stored now.
std::u16string RegistryScript();
// Writes it to `file` (replaced atomically); false when it cannot be written.
bool ExportRegistry(const std::filesystem::path& file);

}  // namespace kestrola::browser
