#include "app/core/settings/protected_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include "app/core/tree/tree_object.h"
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

// Owned by root or by `owner`, and writable by nobody else.
bool OwnedAndClosed(const struct stat& st, uid_t owner) {
    return (st.st_uid == 0 || st.st_uid == owner) && (st.st_mode & 022) == 0;
}

}  // namespace

VQStorePlace VQProtectedStorePlace(const fs::path& installRoot, const std::string& configuredFolder) {
    VQStorePlace place;
    place.folder = configuredFolder.empty() ? installRoot / "protected" : fs::path(configuredFolder);
    place.file = place.folder / kStoreFileName;
    return place;
}

std::string VQCheckProtectedStore(const VQStorePlace& place) {
    struct stat folder {}, file {};
    if (::lstat(place.folder.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))
        return "its protected store folder " + place.folder.string() + " is missing";
    if (!OwnedAndClosed(folder, folder.st_uid) || (folder.st_uid != 0 && folder.st_uid == ::getuid()))
        return "its protected store folder " + place.folder.string() +
               " can be changed by the users it governs";
    if (::lstat(place.file.c_str(), &file) != 0)
        return "its protected store " + place.file.string() + " is missing";
    if (!S_ISREG(file.st_mode)) return "its protected store " + place.file.string() + " is not a file";
    if (!OwnedAndClosed(file, folder.st_uid) || (file.st_uid != 0 && file.st_uid == ::getuid()))
        return "its protected store " + place.file.string() +
               " can be changed by the users it governs";
    CVQTree scratch;
    if (!VQReadStoreFile(place.file, scratch.Root()[kStoreNodeName]))
        return "its protected store " + place.file.string() + " does not read";
    return {};
}

bool VQReadStoreFile(const fs::path& file, const CVQVar& node) {
    const std::u16string name = kestrola::os::utf8ToUtf16(file.string());
    node.m_pTree->TreeCall(&node, VQT_READ_INI, const_cast<char16_t*>(name.c_str()), nullptr,
                           nullptr);
    return HoldsRightsSettings(node);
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
