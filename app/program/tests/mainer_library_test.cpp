// The program as a shared library: VQMainer.so of the staged tree exports
// CreateApplication (and nothing beyond the host's three entry points), and
// a call that is neither the program's own start nor an embedded one is
// refused without starting anything.
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "sdk/vq_app_flags.h"

namespace {

namespace fs = std::filesystem;

const fs::path kLibrary = fs::path(KESTROLA_PROGRAM_TEST_OUTPUT_DIR) / ".." / ".." / "stage" / "VQMainer.so";

std::set<std::string> ExportedFunctions(const fs::path& library) {
    std::set<std::string> names;
    const std::string command = "nm -D --defined-only '" + library.string() + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return names;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe.get())) {
        char address[64], kind[8], name[512];
        if (std::sscanf(line, "%63s %7s %511s", address, kind, name) == 3 &&
            (kind[0] == 'T' || kind[0] == 'W'))
            names.insert(name);
    }
    return names;
}

TEST(MainerLibrary, ExportsCreateApplicationAndOnlyTheHostEntryPoints) {
    ASSERT_TRUE(fs::exists(kLibrary)) << kLibrary;
    if (std::system("command -v nm >/dev/null 2>&1") != 0) GTEST_SKIP() << "nm missing";
    const std::set<std::string> names = ExportedFunctions(kLibrary);
    EXPECT_EQ(names, (std::set<std::string>{"CreateApplication", "KestrolaComAttach",
                                            "VQQuitApplication", "VQRunInHostWindow"}));
}

TEST(MainerLibrary, ACallWithoutInstanceParentOrEmbeddedFlagIsRefusedAndStartsNothing) {
    ASSERT_TRUE(fs::exists(kLibrary)) << kLibrary;
    void* library = ::dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    using Create = uint32_t (*)(void*, void*, uint32_t, uint32_t, int32_t, const char16_t*,
                                void**, void*);
    const auto create = reinterpret_cast<Create>(::dlsym(library, "CreateApplication"));
    ASSERT_NE(create, nullptr);
    for (uint32_t flags : {0u, 0x1u, 0x20u}) {
        const uint32_t result = create(nullptr, nullptr, flags, 0, 0, nullptr, nullptr, nullptr);
        EXPECT_EQ(result, flags | 0x400u) << flags;
    }
    // Nothing was started: a second refused call answers the same.
    EXPECT_EQ(create(nullptr, nullptr, 0, 0, 0, u"host", nullptr, nullptr), 0x400u);
    // Kept loaded: its wiring stays in place until the process ends.
}

}  // namespace
