#pragma once
// A file name taken apart into drive, folder, name and extension, and put
// back together. Both '\' and '/' separate folders, so names written by the
// program on either system split the same way.

#include <string>

struct FileNameParts {
    std::u16string drive;      // "C:" or empty
    std::u16string folder;     // up to and including the last separator
    std::u16string name;       // without the extension
    std::u16string extension;  // from the last '.' of the name, or empty
};

FileNameParts SplitFileName(const std::u16string& path);
std::u16string JoinFileName(const FileNameParts& parts);

// A data file's name made valid as the program makes every file name valid:
// "*", "?", "<", ">", '"', "|" and characters below 32 become "_", the first
// ":" stays and every later one becomes "_", and a folder separator that
// follows another is dropped. '/' separates folders here, so it stays.
std::u16string CleanFileName(const std::u16string& name);
