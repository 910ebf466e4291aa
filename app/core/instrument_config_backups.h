#pragma once
// The daily backup of the current instrument configuration file into five
// numbered files in the same folder ("VQConfig0.ini" ... "VQConfig4.ini").

#include <string>

// folder ends with a separator or is empty. Takes at most one new backup per
// day (today's is renewed), overwrites the oldest when all five exist, skips
// the copy when the newest backup already holds the same bytes, and restores
// a missing or empty current file from the newest backup instead.
void VQRotateConfigBackups(const std::u16string& folder);
