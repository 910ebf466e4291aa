#pragma once
// File lists: the ".lst" text format, the recent files and the project
// files. Entries are keyed by their full path; two paths are one entry only
// when they name the same file.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"

// The lines of a ".lst" file: UTF-8 (a leading byte-order mark dropped) or,
// when the bytes are not UTF-8, Windows-1252; CR LF or LF line ends; each
// line trimmed; empty lines skipped; at most 65,535 lines.
std::vector<std::u16string> ParseFileList(std::string_view bytes);
// The ".lst" bytes of the paths: UTF-8, "/" separators, CR LF after each line.
std::string FormatFileList(const std::vector<std::u16string>& paths);

// Whether two paths (stored "\" form or native) name the same file: compared
// exactly after both are made canonical.
bool SamePath(std::u16string_view a, std::u16string_view b);

// The extensions the module can open as data (not workspaces, not lists).
bool IsDataFileName(std::u16string_view path);

// The key under which a path is kept in a list branch: the key of an entry
// that names the same file, else the path's own key, moved on while another
// path holds it.
int32_t PathEntryKey(const CVQVar& branch, std::u16string_view path);

// Adds a file to the recent files (newest last, at most four).
void AddRecent(const CVQVar& params, std::u16string_view path);

// The paths of a list branch, in order.
std::vector<std::u16string> ListPaths(const CVQVar& branch);
void SetListPaths(const CVQVar& branch, const std::vector<std::u16string>& paths);
