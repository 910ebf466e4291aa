#pragma once
// What the component inventory reads of one file: the version text a
// component library carries ("KestrolaComponentVersion=a.b.c.d", found in
// the file's bytes, the library is never loaded) and the file's date.

#include <filesystem>
#include <string>

namespace kestrola::browser {

// "a.b.c.d", or empty when the file has no stamp (or does not exist).
std::u16string ReadComponentVersion(const std::filesystem::path& file);
// The last-write time in local time as "Monday, March 02, 2026,  14:05:09";
// empty when the file does not exist.
std::u16string FileDateText(const std::filesystem::path& file);

}  // namespace kestrola::browser
