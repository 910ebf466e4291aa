#pragma once
// Macro library files (".vbm"): a header line "<!name;category;description"
// opens a macro, the lines after it are its body. The user's own macros live
// in a custom file that the module rewrites whole after each change.

#include <cstdint>
#include <filesystem>
#include <string>

#include "sdk/vq_tree.h"

// Appends the macros of a file to params/"MACRO_LIST" and rebuilds
// "MACRO_CATEGORIES"; nothing changes when it cannot be read.
void LoadMacroLibrary(const CVQVar& params, const std::filesystem::path& file);
// The same for a library's text.
void ReadMacroLibrary(const CVQVar& params, const std::u16string& text);
// Reads "CUSTOM_MACRO_PATH" into "CUSTOM_MACRO_LIST"; its entry count, 0 when unreadable.
int32_t LoadCustomMacros(const CVQVar& params);
// Writes "CUSTOM_MACRO_LIST" to "CUSTOM_MACRO_PATH"; false when it cannot be written.
bool SaveCustomMacros(const CVQVar& params);
// Whether a macro body holds a line that the readers take for a header (its
// text, trimmed, starting with "<!"): the file cannot hold such a body, which
// would be split or lost when read back.
bool BodyHoldsHeaderLine(const std::u16string& body);
// The user's library as it is read: the user's own copy (own), else, while
// the user has none, the library of that name in the maker's folder (the
// install tree's); own when neither exists. Changes always go to own.
std::filesystem::path ReadableUserLibrary(const std::filesystem::path& own,
                                          const std::filesystem::path& makerFolder);
// "MACRO_LIST" anew from the user's and the maker's libraries.
void RebuildMacroList(const CVQVar& params);
