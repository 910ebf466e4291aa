#pragma once
// A protected installation in a scratch folder: Protection.ini naming a store
// folder of its own, and a store with a security administrator "Ada" and a
// user "Ben", each with a password hash, and one policy.

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "app/core/settings/protected_store.h"
#include "app/core/tree/tree_object.h"
#include "platform/os/secret_hash.h"
#include "platform/os/testing/scratch_folder.h"
#include "platform/os/text.h"
#include "sdk/name_key.h"

namespace kestrola::testing {

inline const std::string& AdaHash() {
    static const std::string hash = kestrola::os::hashSecret(std::string_view("Ada-secret1"));
    return hash;
}
inline const std::string& BenHash() {
    static const std::string hash = kestrola::os::hashSecret(std::string_view("Ben-secret1"));
    return hash;
}

// The rights module's settings of the example store, below `store`.
inline void FillExampleStore(const CVQVar& store) {
    const CVQVar rights = store["VQProtector"];
    rights["UserMode"] = 0x31;
    rights["Enter"]["Type"] = 0x10;
    const CVQVar ada = rights["UsersW"][GetHashW(u"Ada")];
    ada["Name"] = u"Ada";
    ada["Mode"] = 2;
    ada["Level"] = 0;
    ada["Password"] = AdaHash().c_str();
    const CVQVar ben = rights["UsersW"][GetHashW(u"Ben")];
    ben["Name"] = u"Ben";
    ben["Mode"] = 0;
    ben["Level"] = 2;
    ben["Password"] = BenHash().c_str();
    store["VQUsers"]["Table"][0]["Name"] = "Ben";
}

inline void WriteStoreFile(const CVQVar& store, const std::filesystem::path& file) {
    std::filesystem::remove(file);
    ScratchFolder::write(file, VQStoreText(store));
    ::chmod(file.c_str(), 0644);
}

class ProtectedInstall {
public:
    ProtectedInstall() : m_Scratch("kestrola-store") {
        ::chmod(m_Scratch.path().c_str(), 0755);  // other accounts reach the store to read it
        std::filesystem::create_directories(Install());
        std::filesystem::create_directories(Place().folder);
        ::chmod(Place().folder.c_str(), 0755);
        ScratchFolder::write(
            Install() / "Protection.ini",
            "[Protection]\nRequired=1\nStoreFolder=" + Place().folder.string() + "\n");
        CVQTree tree;
        FillExampleStore(tree.Root()[kStoreNodeName]);
        WriteStoreFile(tree.Root()[kStoreNodeName], Place().file);
    }
    std::filesystem::path Install() const { return m_Scratch.path() / "install"; }
    VQStorePlace Place() const {
        return VQProtectedStorePlace(Install(), (m_Scratch.path() / "protected").string());
    }
    std::string StoreBytes() const { return ScratchFolder::read(Place().file); }

private:
    ScratchFolder m_Scratch;
};

}  // namespace kestrola::testing
