#pragma once
// Script shortcuts: buttons of the main toolbar that each run one script
// file, with a bitmap of their own. A bitmap is a copy the module makes in
// the user's "bitmaps" folder, named after the tick count of the change;
// bitmap files are never deleted (a shortcut removed or given another
// picture leaves its file where it was).

#include <cstdint>
#include <filesystem>
#include <string>

#include "sdk/vq_tree.h"

void AddScriptShortcut(const CVQVar& params);
// Removes shortcut i and its bitmap entry; the later ones move up together.
void RemoveScriptShortcut(const CVQVar& params, int32_t index);
// Copies a picked bitmap into folder under the tick count in milliseconds
// (signed decimal; the next free number when a file of that name exists)
// and makes it the bitmap of shortcut i. False, with nothing changed, for
// an index that names no shortcut or a copy that fails.
bool SetShortcutBitmap(const CVQVar& params, int32_t index, const std::filesystem::path& picked,
                       const std::filesystem::path& folder);
