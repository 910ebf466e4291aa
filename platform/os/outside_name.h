#pragma once
// Names that come from outside (a device key, an imported configuration, a
// file list entry, a peer's request) are names, never paths. One rule for all
// of them: not empty, not made of dots only ("." and ".." climb or stay, and
// Windows drops trailing dots anyway), no folder separator of either system
// ('/' or '\'), no control character (below 32, and 127). A path is built
// from such a name only through childPath, so it stays directly under its
// base.

#include <filesystem>
#include <optional>
#include <string_view>

namespace kestrola::os {

bool isPlainName(std::u16string_view name);
// The same for a narrow name, taken as the path mapper takes it (UTF-8, else
// the Windows code page).
bool isPlainName(std::string_view name);

// base / name when the name is plain; none otherwise.
std::optional<std::filesystem::path> childPath(const std::filesystem::path& base,
                                               std::u16string_view name);
std::optional<std::filesystem::path> childPath(const std::filesystem::path& base,
                                               std::string_view name);

}  // namespace kestrola::os
