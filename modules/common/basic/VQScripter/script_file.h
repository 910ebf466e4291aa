#pragma once
// Script file text: read as UTF-8 (with or without a byte-order mark) when
// the bytes are valid UTF-8, else as Windows-1252; written back in the
// encoding it came in whenever that holds every character, else as UTF-8,
// so no character is ever lost.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/folders.h"
#include "sdk/vq_tree.h"

enum class ScriptEncoding { cp1252, utf8, utf8Bom };

// The text up to the first zero byte.
std::u16string DecodeScriptBytes(std::string_view bytes, ScriptEncoding* encoding = nullptr);
std::string EncodeScriptText(std::u16string_view text, ScriptEncoding encoding);

// False when the file cannot be read.
bool ReadScriptFile(const std::filesystem::path& file, std::u16string& text,
                    ScriptEncoding* encoding = nullptr);
// Replaces the file atomically; false when it cannot be written.
bool WriteScriptFile(const std::filesystem::path& file, std::u16string_view text,
                     ScriptEncoding encoding);

// A node's text, narrow (1252) or wide.
std::u16string NodeText(const CVQVar& node);

// A narrow path of the module's nodes or of a caller (1252, in Windows or
// native form) as a file system path, through the folder map: to read, the
// user's copy first, then the install tree's; to write, the user's.
std::filesystem::path NativePath(const std::string& path,
                                 kestrola::os::PathAccess access = kestrola::os::PathAccess::read);

// Splits at every separator; 0 pieces when there is none.
int32_t SplitText(const std::u16string& source, const std::u16string& separator,
                  std::vector<std::u16string>& pieces);
