#pragma once
// Reading and writing ".lst" file lists and the recent files, as the
// load/save path and the panels use them.

#include <string>

#include "sdk/vq_status.h"

// Acts only on ".lst" names: false when the name was a list (read and its
// data files queued after one question, or the project files written).
bool HandleFileList(const std::u16string& name, CVQStatus* ctx, bool save);

// Adds an opened or saved file to the recent files while a profile is loaded.
void AddRecentFile(const char16_t* path, CVQStatus* ctx);

// Writes the files of every data (all) or of the active area's data into a
// list file and makes them the project files.
int32_t SaveFileList(const std::u16string& path, bool all, CVQStatus* ctx);
