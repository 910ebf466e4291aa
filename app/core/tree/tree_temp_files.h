#pragma once
// Private temporary files of the tree storage: in the program's temporary
// folder (mode 0700, emptied at start-up), created with O_EXCL, named with the
// "KRT" prefix.

#include <string>

// The program's temporary folder (created on first use); empty when it cannot
// be made safe.
std::string TreeTempFolder();

// A new temporary file opened for reading and writing; -1 on failure. With
// unlinkNow the name is removed at once, so the file disappears with its handle.
int CreateTreeTempFile(bool unlinkNow, std::string* outName = nullptr);
