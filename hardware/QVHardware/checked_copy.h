#pragma once
// Copies a file and checks the copy (size and CRC-16) before it takes the
// target's name, so a cut or corrupted copy never stands in for firmware.

#include <filesystem>
#include <string>

// false when the source cannot be read or the copy does not match it; the
// target is then untouched. `overwrite` false keeps an existing target.
bool QVCopyFileChecked(const std::filesystem::path& from, const std::filesystem::path& to,
                       bool overwrite);

// The firmware file a board test downloads: true when `expected` is there, or
// when the user picks one (the file dialog proposes `proposedName`) and its
// checked copy now stands at `expected` (its folder made first); false when
// the user cancels or the copy fails.
bool QVLocateFirmwareFile(const std::filesystem::path& expected, const std::u16string& proposedName);
