#pragma once
// Case-insensitive lookup of one entry of a folder. The folder's names are
// listed once and kept while the folder's modification time stays the same
// (a folder changed in the last two seconds is listed again every time, since
// coarse file-system clocks could hide a second change).

#include <filesystem>
#include <optional>
#include <string>

namespace kestrola::os {

// The entry of folder whose name equals component ignoring case: the exact
// spelling when it exists, else the smallest matching name.
std::optional<std::string> findFolderEntryNoCase(const std::filesystem::path& folder,
                                                 const std::string& component);
void clearFolderListingsForTests();

}  // namespace kestrola::os
