#pragma once
// Names of the files the module makes on its own (batch export, split parts,
// renames in the browser). A title or a typed label names one file inside a
// chosen folder and nothing else: separators, control characters and "."
// or ".." never reach the file system as written.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The title as one file-name part: white space trimmed at both ends, "/", "\"
// and control characters replaced by "_", a name of dots only ("." or "..")
// made of "_". An empty title stays empty.
std::u16string CleanNamePart(std::u16string_view title);

// A typed new name for an existing file or folder: refused (false) when it is
// empty, made of dots only, or holds a separator or a control character (the
// one rule of platform/os for names from outside).
bool IsPlainName(std::u16string_view name);

// Candidate i of a batch export: i = 0 is "<folder>/<title>.<ext>", i > 0 is
// "<folder>/<title>_<i-1>.<ext>"; an empty title has no candidate 0 (empty
// result). The title is cleaned first; the folder is taken as it is.
std::u16string BatchCandidate(std::u16string_view folder, std::u16string_view title,
                              std::u16string_view extension, int32_t index);

// Creates the first free candidate exclusively (an empty file that no one
// else can take meanwhile) and returns its path; empty when all 65,535 are
// taken or the folder cannot be written. A folder that refuses the file
// leaves the name it refused in *refused.
std::u16string CreateFreeBatchFile(std::u16string_view folder, std::u16string_view title,
                                   std::u16string_view extension,
                                   std::u16string* refused = nullptr);

// Creates a new file that must not exist yet; false when it exists or
// cannot be made.
bool CreateNewFileExclusively(const std::filesystem::path& path);

// One axis of a split part name: its type text and its length.
struct CVQSplitAxis {
    std::u16string type;
    int32_t length = 1;
};

// The suffix a split part gets for its line: for every axis from the highest
// down, "_<type><position>" with the position zero-padded to
// floor(log10(length * factor)) + 1 digits (factor 3 for colour pixels). The
// axes are given from axis 2 upward; positions (same order) receive where the
// line lies on each.
std::u16string SplitPartSuffix(const std::vector<CVQSplitAxis>& axes, int32_t line,
                               bool colourPixels, std::vector<int32_t>* positions = nullptr);

// "/" for every "\" of a stored path; the drive prefix is kept for the
// path mapper to drop.
std::u16string SlashPath(std::u16string_view path);
// The native path of a stored or typed path ("\", drive letters, any case).
std::filesystem::path NativePath(std::u16string_view path);
std::u16string WidePath(const std::filesystem::path& path);
