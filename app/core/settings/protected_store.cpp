#include "app/core/settings/protected_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "app/core/tree/tree_ini.h"
#include "app/core/tree/tree_object.h"
#include "platform/os/ini_document.h"
#include "platform/os/text.h"
#include "sdk/name_key.h"

namespace fs = std::filesystem;

namespace {

CVQVar Governed(const CVQVar& setup, int32_t part) {
    return part == 0 ? setup["VQProtector"] : setup["VQUsers"]["Table"];
}

bool HoldsRightsSettings(const CVQVar& store) {
    const CVQVar rights = store["VQProtector"];
    return rights["UserMode"].Exists() || rights["UsersW"].GetSize() > 0 ||
           rights["Users"].GetSize() > 0;
}

// Every number below node is finite: a lock-out's end or a count that is
// none would compare neither before nor after any time.
bool NumbersFinite(const VQNodeRecord& node) {
    if (node.Kind() == VQ_DOUBLE) return std::isfinite(node.v.dValue);
    if (node.Kind() == VQ_PAIR)
        return std::isfinite(node.v.aPair[0]) && std::isfinite(node.v.aPair[1]);
    const VQNodeRecord* children = node.Children();
    for (int32_t i = 0, n = node.ChildCount(); i < n; ++i)
        if (!NumbersFinite(children[i])) return false;
    return true;
}

// A copy whose keyed children come in the order of their keys: a branch's
// entry lists its children in order, which says nothing of their content
// when each is found by its key. Children found by position keep theirs, and
// their own children are put in order.
void CopyInKeyOrder(const CVQVar& from, const CVQVar& to) {
    const auto isBranch = [](const CVQVar& node) {
        return (node.GetKind() & VQ_KIND_MASK) == VQ_BRANCH;
    };
    if (!isBranch(from)) {
        to.CopyFrom(from);
        return;
    }
    const int32_t n = from.GetSize();
    std::vector<int32_t> keys;
    for (int32_t i = 0; i < n; ++i) keys.push_back(from[i].GetID());
    std::sort(keys.begin(), keys.end());
    // A key given twice is compared as it stands: only one would be copied.
    const bool keyed = n > 0 && std::adjacent_find(keys.begin(), keys.end()) == keys.end() &&
                       std::all_of(keys.begin(), keys.end(), [](int32_t key) {
                           return static_cast<uint32_t>(key) >= static_cast<uint32_t>(VQ_FIRST_KEY);
                       });
    if (keyed) {
        for (int32_t key : keys) CopyInKeyOrder(from[key], to[key]);
        return;
    }
    to.CopyFrom(from);
    if (n >= VQ_FIRST_KEY) return;  // positions this far are keys
    for (int32_t i = 0; i < n; ++i) {
        if (!isBranch(from[i]) || from[i].GetSize() == 0) continue;
        to[i][0].Remove(to[i].GetSize());
        CopyInKeyOrder(from[i], to[i]);
    }
}

// Owned by root or by `owner`, and writable by nobody else.
bool OwnedAndClosed(const struct stat& st, uid_t owner) {
    return (st.st_uid == 0 || st.st_uid == owner) && (st.st_mode & 022) == 0;
}

}  // namespace

VQStorePlace VQProtectedStorePlace(const fs::path& installRoot,
                                   const std::string& configuredFolder) {
    VQStorePlace place;
    place.folder =
        configuredFolder.empty() ? installRoot / "protected" : fs::path(configuredFolder);
    place.file = place.folder / kStoreFileName;
    return place;
}

std::string VQCheckProtectedStore(const VQStorePlace& place) {
    struct stat folder {
    }, file{};
    if (::lstat(place.folder.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))
        return "its protected store folder " + place.folder.string() + " is missing";
    if (!OwnedAndClosed(folder, folder.st_uid) ||
        (folder.st_uid != 0 && folder.st_uid == ::getuid()))
        return "its protected store folder " + place.folder.string() +
               " can be changed by the users it governs";
    if (::lstat(place.file.c_str(), &file) != 0)
        return "its protected store " + place.file.string() + " is missing";
    if (!S_ISREG(file.st_mode))
        return "its protected store " + place.file.string() + " is not a file";
    if (!OwnedAndClosed(file, folder.st_uid) || (file.st_uid != 0 && file.st_uid == ::getuid()))
        return "its protected store " + place.file.string() +
               " can be changed by the users it governs";
    CVQTree scratch;
    if (!VQReadStoreFile(place.file, scratch))
        return "its protected store " + place.file.string() + " does not read";
    return {};
}

CVQVar VQStoreNode(CVQTree& tree) {
    return tree.Root()[kStoreNodeName];
}

bool VQReadStoreText(std::string_view bytes, CVQTree& tree) {
    const CVQVar node = VQStoreNode(tree);
    VQResolution where;
    if (!tree.Resolve(node, true, VQT_READ_INI, where) || !where.pNode) return false;
    ReadIniTreeText(*where.pNode, bytes);
    return NumbersFinite(*where.pNode) && HoldsRightsSettings(node);
}

bool VQReadStoreBytes(const fs::path& file, std::string& bytes, bool* missing) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (missing) *missing = fd < 0 && errno == ENOENT;
    if (fd < 0) return false;
    char buffer[65536];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return n == 0;
}

bool VQReadStoreFile(const fs::path& file, CVQTree& tree) {
    std::string bytes;
    return VQReadStoreBytes(file, bytes) && VQReadStoreText(bytes, tree);
}

std::string VQStoreText(const CVQVar& store) {
    VQIniEntries entries;
    store.m_pTree->TreeCall(&store, VQT_WRITE_INI, nullptr, &entries, nullptr);
    kestrola::os::IniDocument document;
    document.setEncoding(kestrola::os::IniEncoding::utf8);
    for (const VQIniEntry& e : entries) document.setValue(e.section, e.key, e.value);
    return document.serialize();
}

std::vector<std::tuple<std::u16string, std::u16string, std::u16string>> VQSortedIniEntries(
    const CVQVar& node) {
    CVQTree scratch;
    const CVQVar copy = scratch.Root()["Compared"];
    CopyInKeyOrder(node, copy);
    VQIniEntries entries;
    copy.m_pTree->TreeCall(&copy, VQT_WRITE_INI, nullptr, &entries, nullptr);
    std::vector<std::tuple<std::u16string, std::u16string, std::u16string>> sorted;
    for (const VQIniEntry& e : entries) sorted.emplace_back(e.section, e.key, e.value);
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

void VQCopyGovernedIntoStore(const CVQVar& setup, const CVQVar& store) {
    for (int32_t part = 0; part < 2; ++part)
        if (Governed(setup, part).Exists()) Governed(store, part).CopyFrom(Governed(setup, part));
}

void VQTakeGovernedFromStore(const CVQVar& setup, const CVQVar& store) {
    VQRemoveGoverned(setup);
    for (int32_t part = 0; part < 2; ++part)
        if (Governed(store, part).Exists()) Governed(setup, part).CopyFrom(Governed(store, part));
}

void VQRemoveGoverned(const CVQVar& setup) {
    for (int32_t part = 0; part < 2; ++part) Governed(setup, part).Remove(1);
}
