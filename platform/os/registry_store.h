#pragma once
// The registry store: keys and typed values under the roots HKEY_CLASSES_ROOT,
// HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE and HKEY_USERS. Key names compare
// case-insensitively and keep their first spelling; the default value has the
// empty name. Each root lives in one text file of the user's folder
// (<ROOT>.txt), replaced atomically; every change takes the flock'd lock file
// "registry.lock", re-reads the file and writes it back under the lock, so two
// processes never lose each other's writes. A read-only manifest staged with
// the install tree (same file names and format) lies underneath: the user's keys
// and values win, and what only the manifest holds cannot be deleted.
//
// File format, UTF-8, one record a line, fields separated by tabs:
//   KESTROLA-REGISTRY 1            first line
//   K<tab>component<tab>...        a key (its full path from the root)
//   V<tab>name<tab>type<tab>data   a value of the key above
// A key line creates the keys along its path, so the writer lists only keys
// with values and keys without subkeys: every other key stands in the paths
// of the keys below it. A tree is at most kMaxKeyDepth keys deep (the
// Win32 registry's limit); a deeper key line is a damaged line.
// data is "d:<decimal>" (4-byte REG_DWORD), "q:<decimal>" (8-byte REG_QWORD),
// "s:<text>" (texts: UTF-16 with their final zero unit left out) or
// "x:<hex bytes>" (anything else). Names and texts escape '\' as "\\", tab,
// line feed, carriage return and zero as "\t" "\n" "\r" "\0", other control
// characters as "\xHH" and unpaired surrogates as "\uHHHH". Lines starting
// with ';' are comments.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/win_constants.h"

namespace kestrola::os {

enum class RegRoot : uint8_t { classesRoot, currentUser, localMachine, users };
inline constexpr int kRegRootCount = 4;
const char* regRootName(RegRoot root);

struct RegValue {
    uint32_t type = 0;
    std::vector<uint8_t> data;
};

inline constexpr size_t kMaxKeyDepth = 512;

using RegPath = std::vector<std::u16string>;
// Splits "A\B\\C" into components; empty components are dropped.
RegPath splitRegPath(std::u16string_view path);

class RegistryStore {
public:
    RegistryStore(std::filesystem::path userFolder, std::filesystem::path manifestFolder);

    bool keyExists(RegRoot root, const RegPath& path);
    // ERROR_INVALID_PARAMETER for a path deeper than kMaxKeyDepth.
    LSTATUS createKey(RegRoot root, const RegPath& path);
    // Recursive deletes the whole sub-tree; otherwise a key with subkeys is refused.
    LSTATUS deleteKey(RegRoot root, const RegPath& path, bool recursive);

    std::optional<RegValue> value(RegRoot root, const RegPath& path, std::u16string_view name);
    LSTATUS setValue(RegRoot root, const RegPath& path, std::u16string_view name, RegValue value);
    LSTATUS deleteValue(RegRoot root, const RegPath& path, std::u16string_view name);

    // Sorted case-insensitively; nullopt when the key does not exist.
    std::optional<std::vector<std::u16string>> subkeyNames(RegRoot root, const RegPath& path);
    std::optional<std::vector<std::u16string>> valueNames(RegRoot root, const RegPath& path);

    static std::string serializeForTests(RegRoot root, RegistryStore& store);

private:
    // Copying and destroying walk the tree iteratively, however deep it is.
    struct Key {
        std::u16string name;
        std::map<std::u16string, Key> subkeys;  // by folded name
        std::map<std::u16string, std::pair<std::u16string, RegValue>> values;

        Key() = default;
        Key(const Key& other);
        Key(Key&& other) noexcept = default;
        Key& operator=(const Key& other);
        Key& operator=(Key&& other) noexcept = default;
        ~Key();
    };
    struct RootState {
        Key user;
        Key manifest;
        bool manifestLoaded = false;
        std::string stamp;  // identity of the user file last read
    };

    std::filesystem::path userFile(RegRoot root) const;
    void refresh(RegRoot root);
    template <typename Change>
    LSTATUS mutate(RegRoot root, Change change);

    static const Key* find(const Key& top, const RegPath& path);
    static Key* find(Key& top, const RegPath& path);
    static Key& ensure(Key& top, const RegPath& path);
    static std::string serialize(const Key& top);
    static bool parse(std::string_view text, Key& top);
    template <typename Names>
    std::optional<std::vector<std::u16string>> mergedNames(RegRoot root, const RegPath& path,
                                                           Names names);

    std::filesystem::path userFolder_;
    std::filesystem::path manifestFolder_;
    std::recursive_mutex mutex_;
    RootState roots_[kRegRootCount];
};

}  // namespace kestrola::os
