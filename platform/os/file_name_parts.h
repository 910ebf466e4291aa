#pragma once
// A file name taken apart into drive, folder, name and extension, and put
// back together. Both '\' and '/' separate folders, so names written by the
// program on either system split the same way.

#include <string>
#include <string_view>

struct FileNameParts {
    std::u16string drive;      // "C:" or empty
    std::u16string folder;     // up to and including the last separator
    std::u16string name;       // without the extension
    std::u16string extension;  // from the last '.' of the name, or empty
};

FileNameParts SplitFileName(const std::u16string& path);

// The pieces of a path that callers ask for most, by its last separator
// alone (no drive is taken apart):
// the folder up to and including the last separator, empty without one;
std::u16string FolderOfPath(std::u16string_view path);
// the file name after the last separator, the whole path without one;
std::u16string FileNameOfPath(std::u16string_view path);
// the file name without its extension (a leading '.' is no extension);
std::u16string TitleOfPath(std::u16string_view path);
// the extension of the file name from its last '.', empty without one.
std::u16string ExtensionOfPath(std::u16string_view path);
std::u16string JoinFileName(const FileNameParts& parts);

// A data file's name made valid as the program makes every file name valid:
// "*", "?", "<", ">", '"', "|" and characters below 32 become "_", the first
// ":" stays and every later one becomes "_", and a folder separator that
// follows another is dropped. '/' separates folders here, so it stays.
std::u16string CleanFileName(const std::u16string& name);
