#pragma once
// What of a protected store only its helper reads: the accounts' password
// hashes, their earlier ones and the signing keys sealed with them. They sit
// in a file of their own beside the store, readable by the store's owner
// alone, so that nobody can try passwords against them; the store itself
// stays readable by every user for what the program shows and checks. A
// store written before holds them itself: they are taken from it as read and
// leave it at the next write.

#include <filesystem>
#include <string>

#include "app/core/settings/protected_store.h"
#include "sdk/vq_tree.h"

inline constexpr const char* kStoreSecretsFileName = "ProtectedSecrets.ini";

std::filesystem::path VQStoreSecretsFile(const VQStorePlace& place);

// Empty when the secrets file is missing, or a regular file (no link) owned
// as the store folder is that nobody else may write; the reason otherwise.
std::string VQCheckStoreSecrets(const VQStorePlace& place);

// Reads the secrets file into the node keyed "ProtectedStore" at the root of
// tree; true with nothing read when there is none.
bool VQReadStoreSecrets(const std::filesystem::path& file, CVQTree& tree);

// Moves the secret fields of every account of store below secrets (a node
// keyed "ProtectedStore" too, for its ini form).
void VQSplitSecrets(const CVQVar& store, const CVQVar& secrets);

// Puts the secret fields of secrets into the accounts of store that exist;
// with onlyMissing, only those store does not hold itself.
void VQMergeSecrets(const CVQVar& secrets, const CVQVar& store, bool onlyMissing);

// Where next replaces an account's password without sending its earlier
// ones (an administrator's reset: the program never read them), keeps the
// replaced hash in the history as the password rules of next say ("Enter"/
// "Type" bit 2, "Recent").
void VQKeepPasswordHistory(const CVQVar& current, const CVQVar& next);

// One account's secret fields as a line of words ("-" for a missing field,
// "t<base64>" for a text, "i<decimal>" for a number): "Password",
// "SignSeal", then each of "OldPassword".
std::string VQSecretsLine(const CVQVar& account);
