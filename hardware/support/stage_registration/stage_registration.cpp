// Build step of every component server: runs the server's own registration
// entry (DllRegisterServer) against the manifest staged with the install
// tree, so a new user finds its classes by ProgID. Library paths below the
// install tree are written relative to it, so the staged tree can move.
//
//   kestrola_stage_registration <install tree> <server library>...
//
// The manifest is <install tree>/REGISTRY/HKEY_CLASSES_ROOT.txt; the
// registry store's file lock lets several servers register at once.

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/com/class_registry.h"
#include "platform/os/folders.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"

namespace fs = std::filesystem;
namespace os = kestrola::os;

namespace {

// A path below the install tree becomes relative to it; others stay.
void makeRelative(const fs::path& stage, std::u16string_view key, std::u16string_view name) {
    const auto value = os::regGetString(HKEY_CLASSES_ROOT, key, name);
    if (!value) return;
    const fs::path path(os::utf16ToUtf8(*value));
    if (!path.is_absolute()) return;
    const fs::path relative = path.lexically_relative(stage);
    if (relative.empty() || *relative.begin() == "..") return;
    os::regSetString(HKEY_CLASSES_ROOT, key, name, os::utf8ToUtf16(relative.generic_string()));
}

void relativizeEntries(const fs::path& stage) {
    for (const auto& clsid : os::regSubkeyNames(HKEY_CLASSES_ROOT, u"CLSID"))
        makeRelative(stage, u"CLSID\\" + clsid + u"\\InprocServer32", u"");
    for (const auto& libid : os::regSubkeyNames(HKEY_CLASSES_ROOT, u"TypeLib")) {
        const std::u16string library = u"TypeLib\\" + libid;
        for (const auto& version : os::regSubkeyNames(HKEY_CLASSES_ROOT, library)) {
            makeRelative(stage, library + u"\\" + version + u"\\0\\linux", u"");
            makeRelative(stage, library + u"\\" + version + u"\\HELPDIR", u"");
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <install tree> <server library>...\n", argv[0]);
        return 2;
    }
    std::error_code error;
    const fs::path stage = fs::weakly_canonical(argv[1], error);
    const fs::path manifest = stage / "REGISTRY";
    fs::create_directories(manifest, error);
    if (error) {
        std::fprintf(stderr, "cannot create %s: %s\n", manifest.c_str(), error.message().c_str());
        return 1;
    }
    os::setInstallRoot(stage);
    // The manifest is written as the store's own file; nothing lies beneath it.
    os::resetRegistryForTests(manifest, manifest / "underneath-none");
    for (int i = 2; i < argc; ++i) {
        const HRESULT hr = kestrola::com::ClassRegistry::instance().registerServer(argv[i]);
        if (FAILED(hr)) {
            std::fprintf(stderr, "registering %s failed: 0x%08X\n", argv[i],
                         static_cast<unsigned>(hr));
            return 1;
        }
    }
    relativizeEntries(stage);
    return 0;
}
