#pragma once
// Script shortcuts: buttons of the main toolbar that each run one script
// file, with a bitmap of their own. Bitmaps are copies the module makes in
// the user's "bitmaps" folder under numbers no other file has; a replaced
// bitmap is deleted.

#include <cstdint>
#include <filesystem>
#include <string>

#include "sdk/vq_tree.h"

void AddScriptShortcut(const CVQVar& params);
// Removes shortcut i and its bitmap entry; the later ones move up together.
void RemoveScriptShortcut(const CVQVar& params, int32_t index, const std::filesystem::path& folder);
// Copies a picked bitmap under a new number into folder and makes it the
// bitmap of shortcut i; false (nothing changed) when the copy fails.
bool SetShortcutBitmap(const CVQVar& params, int32_t index, const std::filesystem::path& picked,
                       const std::filesystem::path& folder);
