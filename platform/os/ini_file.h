#pragma once
// Private-profile (ini) files with the Win32 behaviour the system relies on:
// case-insensitive sections and keys, first match wins, defaults, integer
// reads, write-through that keeps every other line, deletion of a key (null
// value) or of a section (null key). File names keep their Windows form; they go
// through the folder map, so reads look in the user folder first and writes go
// there. Parsed files are cached, checked against the file's identity, size and
// modification time on every use; writes replace the file atomically under a
// lock on the file's folder, so threads and processes never lose each other's
// entries. All functions are thread-safe.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/os/files.h"
#include "platform/os/ini_document.h"

namespace kestrola::os {

// Reads a value. With key null: every key of the section; with section null:
// every section name; each name ends with a zero and the list with a second
// zero. Returns the characters copied without the final zero; when the buffer
// is too small, size - 1 for a value and size - 2 for a list (the text is cut).
// A missing entry gives the default (null: empty) without its trailing blanks.
uint32_t getPrivateProfileString(const char16_t* section, const char16_t* key,
                                 const char16_t* defaultValue, char16_t* buffer, uint32_t size,
                                 const char16_t* file);
uint32_t getPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                 char* buffer, uint32_t size, const char* file);

// Leading blanks, an optional sign, decimal digits; whatever follows is
// ignored; "0x" is not read as hex (gives 0). A missing or empty entry gives the
// default; text without digits gives 0.
int32_t getPrivateProfileInt(const char16_t* section, const char16_t* key, int32_t defaultValue,
                             const char16_t* file);
int32_t getPrivateProfileInt(const char* section, const char* key, int32_t defaultValue,
                             const char* file);

// "key=value" texts of a section, each ending with a zero, the list with a second.
uint32_t getPrivateProfileSection(const char16_t* section, char16_t* buffer, uint32_t size,
                                  const char16_t* file);
uint32_t getPrivateProfileSection(const char* section, char* buffer, uint32_t size,
                                  const char* file);
uint32_t getPrivateProfileSectionNames(char16_t* buffer, uint32_t size, const char16_t* file);
uint32_t getPrivateProfileSectionNames(char* buffer, uint32_t size, const char* file);

// Value null deletes the key, key null deletes the section; false when the file
// could not be written (the old file is then unchanged).
bool writePrivateProfileString(const char16_t* section, const char16_t* key, const char16_t* value,
                               const char16_t* file);
bool writePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file);

// Binary records as hex digits followed by a checksum byte (sum of the bytes);
// a read fails unless the stored size and checksum match.
bool getPrivateProfileStruct(const char16_t* section, const char16_t* key, void* data,
                             uint32_t size, const char16_t* file);
bool getPrivateProfileStruct(const char* section, const char* key, void* data, uint32_t size,
                             const char* file);
bool writePrivateProfileStruct(const char16_t* section, const char16_t* key, const void* data,
                               uint32_t size, const char16_t* file);
bool writePrivateProfileStruct(const char* section, const char* key, const void* data,
                               uint32_t size, const char* file);

// Native-path layer underneath, for callers that read or write many entries at
// once (one parse, one atomic write).
// The parsed file, or an empty document when it does not exist or cannot be read.
std::shared_ptr<const IniDocument> loadIniFile(const std::filesystem::path& path);
// Reads source (may equal target), applies change and writes target atomically,
// unless change returns false (nothing to write).
IoStatus updateIniFile(const std::filesystem::path& source, const std::filesystem::path& target,
                       const std::function<bool(IniDocument&)>& change);
IoStatus saveIniFile(const std::filesystem::path& path, const IniDocument& doc);
void clearIniCacheForTests();

}  // namespace kestrola::os
