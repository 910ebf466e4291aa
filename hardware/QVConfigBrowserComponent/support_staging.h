#pragma once
// The support staging folder: one private folder per process (made with
// mkdtemp in the user's temporary folder on first use), shared by every
// browser object of the process and removed by Unload. Another process has
// its own, so two processes gathering at once never empty each other's.

#include <filesystem>
#include <string>

namespace kestrola::browser {

// The folder, made when missing; empty when it cannot be made.
std::filesystem::path StagingFolder();
// The sub-folder `name` of the staging folder, made and emptied.
std::filesystem::path PrepareStagingSubFolder(const std::string& name, bool empty = true);
// Deletes everything inside `folder`; the folder stays.
void EmptyFolder(const std::filesystem::path& folder);
// Removes this process's staging folder with its content (the next use makes
// a new one).
void RemoveStagingFolder();
// Copies the plain files of `from` whose names pass `wanted` into `to`,
// replacing existing ones; failures are passed over.
template <class Wanted>
void CopyFolderEntries(const std::filesystem::path& from, const std::filesystem::path& to,
                       Wanted wanted, bool replace = true);
// A stored path ('\' separators, any letter case) as a native path.
std::filesystem::path NativePath(const std::u16string& text);
// The native folder that the support archive goes to for the folder text a
// caller names ('\' or '/' separators, with or without a drive letter and a
// final separator); empty when the text names no folder.
std::filesystem::path SupportArchiveFolder(const std::u16string& folder);

}  // namespace kestrola::browser

#include "hardware/QVConfigBrowserComponent/support_staging_copy.h"
