#pragma once
// Reading and writing ".lst" file lists and the recent files, as the
// load/save path and the panels use them.

#include <string>

#include "sdk/vq_status.h"

// Acts only on ".lst" names: false when the name was a list (read and its
// data files queued after one question, or the project files written). A
// list that cannot be written is told to the user and *status gets E_FAIL.
bool HandleFileList(const std::u16string& name, CVQStatus* ctx, bool save,
                    int32_t* status = nullptr);

// Adds an opened or saved file to the recent files while a profile is loaded.
void AddRecentFile(const char16_t* path, CVQStatus* ctx);

// Writes the files of every data (all) or of the active area's data into a
// list file and makes them the project files; E_FAIL (and the user told why)
// when the file cannot be written.
int32_t SaveFileList(const std::u16string& path, bool all, CVQStatus* ctx);
