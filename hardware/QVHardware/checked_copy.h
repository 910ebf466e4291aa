#pragma once
// Copies a file and checks the copy (size and CRC-16) before it takes the
// target's name, so a cut or corrupted copy never stands in for firmware.

#include <filesystem>

// false when the source cannot be read or the copy does not match it; the
// target is then untouched. `overwrite` false keeps an existing target.
bool QVCopyFileChecked(const std::filesystem::path& from, const std::filesystem::path& to,
                       bool overwrite);
