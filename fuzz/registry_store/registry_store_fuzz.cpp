// The registry store's files: any bytes read without fault as the user's
// file of a root, what the store writes reads back as the same tree, and a
// change is written and read back.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/scratch_folder.h"
#include "platform/os/files.h"
#include "platform/os/registry_store.h"

namespace {

namespace fs = std::filesystem;
using kestrola::os::RegistryStore;
using kestrola::os::RegRoot;

// Works in every build, unlike assert; abort is what makes libFuzzer keep the input as a crash.
void Require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "fuzz property does not hold: %s\n", what);
    std::abort();
}

const fs::path& Folder() {
    // The lambda runs once per process, so all inputs share one folder and each overwrites the
    // last one's file.
    static const fs::path& folder = [] () -> const fs::path& {
        const fs::path& made = kestrola::fuzzing::ScratchFolder("kestrola-fuzz-registry");
        fs::create_directories(made / "user");
        fs::create_directories(made / "manifest");
        return made;
    }();
    return folder;
}

void WriteUserFile(const std::string& bytes) {
    Require(kestrola::os::writeWholeFile(Folder() / "user" / "HKEY_CURRENT_USER.txt", bytes).ok(),
            "the input was written");
}

// Builds a new store on every call, after the file is written, so the text comes from the disk and
// not from an earlier store's memory.
std::string Read(const std::string& bytes) {
    WriteUserFile(bytes);
    RegistryStore store(Folder() / "user", Folder() / "manifest");
    return RegistryStore::serializeForTests(RegRoot::currentUser, store);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string written = Read(std::string(reinterpret_cast<const char*>(data), size));
    // Compares the second text with the first, not with the raw input, which may be damaged or
    // laid out differently.
    Require(Read(written) == written, "what the store writes reads back as the same tree");

    WriteUserFile(written);
    RegistryStore store(Folder() / "user", Folder() / "manifest");
    kestrola::os::RegValue value{4, {7, 0, 0, 0}};
    // A non-zero result skips the check, so a refused change is no failure.
    if (store.setValue(RegRoot::currentUser, {u"Fuzz", u"Key"}, u"n", value) == 0) {
        RegistryStore again(Folder() / "user", Folder() / "manifest");
        // Key and name are spelled in another case than when set, so the lookup must ignore case
        // too.
        const auto back = again.value(RegRoot::currentUser, {u"fuzz", u"KEY"}, u"N");
        Require(back && back->type == 4 && back->data == value.data, "a change reads back");
    }
    return 0;
}
