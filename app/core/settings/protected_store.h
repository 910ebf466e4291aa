#pragma once
// The protected store of a protected installation: what governs its users
// (the rights module's settings, "Setup"/VQProtector: accounts with their
// hashes, levels and roles, lock-out state, policies, audit switches, the
// signers' public keys; and the users module's table, "Setup"/VQUsers/
// "Table") in one file of the installation that every user can read and only
// its owner can change; the rights module's password hashes and sealed keys
// sit in a file beside it that only its helper reads
// (app/program/store_helper/store_secrets.h). The per-user folder map never shadows it: the copy in
// a user's own VQSetup.ini is dropped when the settings are read and never
// written. The store helper program (KestrolaStore, beside the program)
// writes it, after checking who asks.
//
// The file is the ini form of a node keyed "ProtectedStore" whose children
// are "VQProtector" and "VQUsers" (holding "Table" only).

#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "sdk/vq_tree.h"

class CVQTree;

inline constexpr const char* kStoreNodeName = "ProtectedStore";
inline constexpr const char* kStoreFileName = "ProtectedStore.ini";
inline constexpr const char* kStoreHelperName = "KestrolaStore";

struct VQStorePlace {
    std::filesystem::path folder;
    std::filesystem::path file;
};

// The configured folder (Protection.ini's StoreFolder), else "protected" in
// the install tree.
VQStorePlace VQProtectedStorePlace(const std::filesystem::path& installRoot,
                                   const std::string& configuredFolder);

// Empty when the store can be trusted: a regular file (no link) in a folder,
// both owned by root or by the one account that owns the folder, neither
// writable by group or others, that reads as a store with the rights
// module's settings. The reason otherwise.
std::string VQCheckProtectedStore(const VQStorePlace& place);

// Reads the store file itself (never a copy the folder map would put in its
// place, never through a link) into the node keyed "ProtectedStore" at the
// root of tree; false when the file does not read, holds no rights-module
// settings or holds a number that is not finite.
bool VQReadStoreFile(const std::filesystem::path& file, CVQTree& tree);
// The bytes of a store file, read whole and never through a link; false when
// it does not open or does not read, `missing` (when given) then telling
// whether the file is not there at all.
bool VQReadStoreBytes(const std::filesystem::path& file, std::string& bytes,
                      bool* missing = nullptr);
// The same from the bytes of a store file.
bool VQReadStoreText(std::string_view bytes, CVQTree& tree);
// The store node of tree.
CVQVar VQStoreNode(CVQTree& tree);
// The ini form of a store node, UTF-8.
std::string VQStoreText(const CVQVar& store);
// A node's content as sorted ini entries (section, key, value), relative to
// a node of one name, keyed children taken in the order of their keys: two
// sub-trees compare equal when their entries do.
std::vector<std::tuple<std::u16string, std::u16string, std::u16string>> VQSortedIniEntries(
    const CVQVar& node);

// The governed parts of "Setup", in and out of a store node.
void VQCopyGovernedIntoStore(const CVQVar& setup, const CVQVar& store);
void VQTakeGovernedFromStore(const CVQVar& setup, const CVQVar& store);
void VQRemoveGoverned(const CVQVar& setup);
