// The program as a shared library: VQMainer.so of the staged tree exports
// CreateApplication (and nothing beyond the host's three entry points), and
// a call that is neither the program's own start nor an embedded one is
// refused without starting anything.
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/os/text.h"
#include "sdk/vq_app_flags.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_root.h"
#include "sdk/vq_status.h"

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

// The staged library, loaded (and kept loaded: its wiring stays in place
// until the process ends); null, with the reason, when it cannot be.
void* StagedLibrary() {
    if (!fs::exists(kLibrary)) {
        ADD_FAILURE() << kLibrary << " missing";
        return nullptr;
    }
    void* library = ::dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) ADD_FAILURE() << ::dlerror();
    return library;
}

using Create = uint32_t (*)(void*, void*, uint32_t, uint32_t, int32_t, const char16_t*, IVQRoot**,
                            CVQStatus*);

TEST(MainerLibrary, ExportsCreateApplicationAndOnlyTheHostEntryPoints) {
    ASSERT_TRUE(fs::exists(kLibrary)) << kLibrary;
    if (std::system("command -v nm >/dev/null 2>&1") != 0) GTEST_SKIP() << "nm missing";
    const std::set<std::string> names = ExportedFunctions(kLibrary);
    EXPECT_EQ(names, (std::set<std::string>{"CreateApplication", "KestrolaComAttach",
                                            "VQQuitApplication", "VQRunInHostWindow"}));
}

TEST(MainerLibrary, ACallWithoutInstanceParentOrEmbeddedFlagIsRefusedAndStartsNothing) {
    void* library = StagedLibrary();
    ASSERT_NE(library, nullptr);
    const auto create = reinterpret_cast<Create>(::dlsym(library, "CreateApplication"));
    ASSERT_NE(create, nullptr);
    for (uint32_t flags : {0u, 0x1u, 0x20u}) {
        const uint32_t result = create(nullptr, nullptr, flags, 0, 0, nullptr, nullptr, nullptr);
        EXPECT_EQ(result, flags | 0x400u) << flags;
    }
    // Nothing was started: a second refused call answers the same.
    EXPECT_EQ(create(nullptr, nullptr, 0, 0, 0, u"host", nullptr, nullptr), 0x400u);
}

// A host loads the library and starts it with a window of its own and no
// instance: the program runs embedded (its start flags and application flag
// say so) from the library's own folder, hands the host its root, and ends
// when the host asks it to; the call answers the start flags it ran with.
TEST(MainerLibrary, AHostsStartRunsTheProgramEmbeddedFromTheLibrarysFolder) {
    void* library = StagedLibrary();
    ASSERT_NE(library, nullptr);
    const auto create = reinterpret_cast<Create>(::dlsym(library, "CreateApplication"));
    const auto quit = reinterpret_cast<void (*)()>(::dlsym(library, "VQQuitApplication"));
    ASSERT_NE(create, nullptr);
    ASSERT_NE(quit, nullptr);

    uint64_t hostWindow = 1;
    IVQRoot* handed = nullptr;
    CVQStatus status;
    std::atomic<uint32_t> answer{0};
    std::atomic<bool> returned{false};
    std::thread program([&] {
        answer = create(nullptr, &hostWindow, VQSF_MULTI, 0, 0, u"VQLibraryHost", &handed, &status);
        returned = true;
    });
    // The program writes its status before its root; a hang is caught by the bound.
    std::atomic_ref<IVQRoot*> root(handed);
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!root.load() && !returned.load() && std::chrono::steady_clock::now() < bound)
        std::this_thread::yield();
    IVQRoot* running = root.load();
    if (running) {
        const uint32_t appFlags = static_cast<uint32_t>(
            running->RootCall(VQR_APP_FLAGS, &status, 0, 0, nullptr, nullptr, nullptr, nullptr));
        EXPECT_TRUE(appFlags & VQAF_EMBEDDED) << std::hex << appFlags;
        char16_t folder[260] = {};
        running->RootCall(VQR_GET_FOLDER, &status, 0, 0, folder, nullptr, nullptr, nullptr);
        std::error_code ec;
        EXPECT_TRUE(fs::equivalent(fs::path(kestrola::os::utf16ToUtf8(folder)), kLibrary.parent_path(), ec))
            << kestrola::os::utf16ToUtf8(folder);
    }
    quit();
    program.join();
    EXPECT_FALSE(fs::exists(kLibrary.parent_path() / "PARAMETERS"))
        << "the program wrote its settings into the install tree";
    ASSERT_NE(running, nullptr) << "the program handed no root";
    EXPECT_EQ(answer.load(), VQSF_MULTI | VQSF_NO_REGISTER | VQSF_NO_RIGHTS_MODULE);
}

}  // namespace
