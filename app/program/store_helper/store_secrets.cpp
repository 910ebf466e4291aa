/*
 * Keeps the accounts' secret fields apart from the store and brings them back together. One table
 * names those fields, and the split and the merge both walk it, so a field added there moves in
 * both directions. Accounts are paired by key, not by position, since the two trees need not hold
 * the same ones. The merge needs both trees read first. The split has to run before the store is
 * turned into text, or the hashes would go out with it.
 */
#include "app/program/store_helper/store_secrets.h"

#include <sys/stat.h>

#include <vector>

#include "app/core/tree/tree_ini.h"
#include "app/core/tree/tree_object.h"
#include "platform/os/base64.h"
#include "platform/os/secret_hash.h"

namespace fs = std::filesystem;

namespace {

// The lists of accounts and their secret fields.
struct SecretFields {
    const char* module;
    const char* list;
    const char* fields[3];
};
// An entry has to fill all three fields: the loops below take each as a name, and one left out
// would be a null pointer.
constexpr SecretFields kSecretFields[] = {
    {"VQProtector", "UsersW", {"Password", "OldPassword", "SignSeal"}},
};

CVQVar Accounts(const CVQVar& store, const SecretFields& where) {
    return store[where.module][where.list];
}

// The keys of a list's children: positions move as children go.
std::vector<int32_t> Keys(const CVQVar& list) {
    std::vector<int32_t> keys;
    for (int32_t i = 0, n = list.GetSize(); i < n; ++i) keys.push_back(list[i].GetID());
    return keys;
}

std::string Word(const CVQVar& node) {
    if (!node.Exists()) return "-";
    const int32_t kind = node.GetKind() & 0xFF;
    if (kind == VQ_TEXT || kind == VQ_WTEXT)
        return "t" + kestrola::os::encodeBase64(node.GetString().c_str());
    return "i" + std::to_string(node.Get(0));
}

}  // namespace

fs::path VQStoreSecretsFile(const VQStorePlace& place) {
    return place.folder / kStoreSecretsFileName;
}

std::string VQCheckStoreSecrets(const VQStorePlace& place) {
    const fs::path file = VQStoreSecretsFile(place);
    struct stat folder {
    }, st{};
    if (::lstat(file.c_str(), &st) != 0) return {};
    // The mask 022 picks the write bits of group and others, so 0600 and 0644 pass and 0620 does
    // not. lstat describes a link itself, so a link fails S_ISREG whatever it points to.
    if (::lstat(place.folder.c_str(), &folder) != 0 || !S_ISREG(st.st_mode) ||
        (st.st_uid != 0 && st.st_uid != folder.st_uid) || (st.st_mode & 022) != 0)
        return "its password store " + file.string() + " can be changed by the users it governs";
    return {};
}

bool VQReadStoreSecrets(const fs::path& file, CVQTree& tree) {
    std::string bytes;
    bool missing = false;
    // A missing file counts as read and leaves the tree alone; another failure returns false.
    if (!VQReadStoreBytes(file, bytes, &missing)) return missing;
    VQResolution where;
    if (!tree.Resolve(VQStoreNode(tree), true, VQT_READ_INI, where) || !where.pNode) return false;
    ReadIniTreeText(*where.pNode, bytes);
    return true;
}

void VQSplitSecrets(const CVQVar& store, const CVQVar& secrets) {
    for (const SecretFields& where : kSecretFields) {
        const CVQVar from = Accounts(store, where), to = Accounts(secrets, where);
        for (int32_t key : Keys(from))
            for (const char* field : where.fields) {
                const CVQVar node = from[key][field];
                if (!node.Exists()) continue;
                // Copied before the removal, which would leave nothing to copy.
                to[key][field].CopyFrom(node);
                node.Remove(1);
            }
    }
}

void VQMergeSecrets(const CVQVar& secrets, const CVQVar& store, bool onlyMissing) {
    for (const SecretFields& where : kSecretFields) {
        const CVQVar from = Accounts(secrets, where), to = Accounts(store, where);
        for (int32_t key : Keys(from)) {
            if (!to[key].Exists()) continue;  // an account removed since
            for (const char* field : where.fields) {
                const CVQVar node = from[key][field];
                // With onlyMissing a password already in the store stays and only an absent one is
                // filled in; without it the secrets file wins.
                if (node.Exists() && !(onlyMissing && to[key][field].Exists()))
                    to[key][field].CopyFrom(node);
            }
        }
    }
}

void VQKeepPasswordHistory(const CVQVar& current, const CVQVar& next) {
    const CVQVar enter = next["VQProtector"]["Enter"];
    if (!(static_cast<int32_t>(enter["Type"]) & 4)) return;
    const int32_t recent = enter["Recent"].Get(3);
    const CVQVar was = current["VQProtector"]["UsersW"], is = next["VQProtector"]["UsersW"];
    for (int32_t key : Keys(is)) {
        const CVQVar before = was[key]["Password"], after = is[key]["Password"];
        // A history sent by the caller is taken as it is, and a new account has no earlier
        // password to keep.
        if (!before.Exists() || !after.Exists() || is[key]["OldPassword"].Exists()) continue;
        const std::string replaced = before.GetString().c_str();
        if (!kestrola::os::isSecretHash(replaced) || replaced == after.GetString().c_str())
            continue;
        const CVQVar history = is[key]["OldPassword"];
        // Starts from the history held so far, since next carries none; the replaced hash then
        // goes behind the older ones.
        if (was[key]["OldPassword"].Exists()) history.CopyFrom(was[key]["OldPassword"]);
        const int32_t count = history.GetSize();
        history[count] = replaced.c_str();
        if (recent < count) history[0].Remove(count - recent);
    }
}

std::string VQSecretsLine(const CVQVar& account) {
    std::string line = Word(account["Password"]) + " " + Word(account["SignSeal"]);
    const CVQVar old = account["OldPassword"];
    for (int32_t i = 0, n = old.GetSize(); i < n; ++i) line += " " + Word(old[i]);
    return line;
}
