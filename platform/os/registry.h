#pragma once
// Registry calls in Win32's shape over the registry store: keys are
// opened from a root or from an open key, values are read into caller buffers
// with ERROR_MORE_DATA when they do not fit, results are Win32 error codes.
// Paths use '\' and compare case-insensitively. The process-wide store keeps
// its files in <config folder>/registry and reads the manifest staged with the
// install tree in <install root>/REGISTRY.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/registry_store.h"
#include "platform/os/win_constants.h"

// A predefined root or a key opened by regOpenKey/regCreateKey.
using HKEY = uint32_t;
inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr HKEY HKEY_USERS = 0x80000003u;

// Access masks are accepted and not enforced: the store belongs to the user.
inline constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
inline constexpr uint32_t KEY_SET_VALUE = 0x0002;
inline constexpr uint32_t KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr uint32_t KEY_READ = 0x20019;
inline constexpr uint32_t KEY_WRITE = 0x20006;
inline constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;

namespace kestrola::os {

RegistryStore& registryStore();
// Test hook: a store on the given folders in place of the process-wide one;
// open handles are dropped.
void resetRegistryForTests(const std::filesystem::path& userFolder,
                           const std::filesystem::path& manifestFolder);

// subKey null or empty opens a new handle on the same key.
LSTATUS regOpenKey(HKEY parent, const char16_t* subKey, HKEY* result);
// Creates every missing key along the path.
LSTATUS regCreateKey(HKEY parent, const char16_t* subKey, HKEY* result);
LSTATUS regCloseKey(HKEY key);

// name null or empty is the default value. data null with size given asks for
// the size. A text read into a buffer that holds it gets its final zero.
LSTATUS regQueryValue(HKEY key, const char16_t* name, uint32_t* type, uint8_t* data,
                      uint32_t* size);
LSTATUS regSetValue(HKEY key, const char16_t* name, uint32_t type, const uint8_t* data,
                    uint32_t size);
LSTATUS regDeleteValue(HKEY key, const char16_t* name);

// Refused (ERROR_ACCESS_DENIED) while the key has subkeys.
LSTATUS regDeleteKey(HKEY parent, const char16_t* subKey);
// The key and everything below it; subKey null deletes what lies below key.
LSTATUS regDeleteTree(HKEY parent, const char16_t* subKey);

// nameLength: in, the buffer's size in characters; out, the name's length
// without the zero. ERROR_NO_MORE_ITEMS past the last entry.
LSTATUS regEnumKey(HKEY key, uint32_t index, char16_t* name, uint32_t* nameLength);
LSTATUS regEnumValue(HKEY key, uint32_t index, char16_t* name, uint32_t* nameLength, uint32_t* type,
                     uint8_t* data, uint32_t* size);
LSTATUS regQueryInfoKey(HKEY key, uint32_t* subKeys, uint32_t* values);

// Plain C++ forms by root and path.
std::optional<uint32_t> regGetDword(HKEY root, std::u16string_view path, std::u16string_view name);
std::optional<std::u16string> regGetString(HKEY root, std::u16string_view path,
                                           std::u16string_view name);
LSTATUS regSetDword(HKEY root, std::u16string_view path, std::u16string_view name, uint32_t value);
LSTATUS regSetString(HKEY root, std::u16string_view path, std::u16string_view name,
                     std::u16string_view value, uint32_t type = REG_SZ);
std::vector<std::u16string> regSubkeyNames(HKEY root, std::u16string_view path);

}  // namespace kestrola::os
