#pragma once
// A host with every library's creator, as the exchange module has once it
// loaded the libraries.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "formats/common/zmb_creators.h"
#include "formats/common/zmb_host.h"

class ZMBTestHost : public CZMBHost {
public:
    explicit ZMBTestHost(bool withTables = true) {
        AddCreator(ZMBCreateFileManagerObject);
        AddCreator(ZMBCreateDataMatrixObject);
        AddCreator(ZMBCreateOrvelleObject);
        AddCreator(ZMBCreateRQXObject);
        if (withTables) AddCreator(ZMBCreateTableObject);
    }
    template <class T>
    T* Make(const char* className, const char* instance = nullptr, IZMBObject* parent = nullptr) {
        IZMBObject* object = nullptr;
        EXPECT_EQ(CreateObject(className, instance, &object, parent, nullptr, nullptr, nullptr,
                               nullptr),
                  S_OK)
            << className;
        return static_cast<T*>(object);
    }
};

// A scratch folder per test (TMPDIR is the test's own).
inline std::filesystem::path ScratchFile(const std::string& name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "zmb" / info->test_suite_name() / info->name();
    std::filesystem::create_directories(folder);
    return folder / name;
}

// For a death test's child: runs check with the address space capped at what
// the child maps now and `headroom` bytes more (half a gigabyte unless
// given), and exits with 1 when it gave true, 2 when false (3 when the cap
// cannot be set). Memory that cannot be had shows as an exit by signal.
template <class Check>
[[noreturn]] void ExitOfCheckWithLittleMemory(Check&& check,
                                              unsigned long long headroom = 512ull << 20) {
    unsigned long long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%llu", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    const rlim_t most = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + headroom;
    const rlimit cap{most, most};
    if (pages == 0 || setrlimit(RLIMIT_AS, &cap) != 0) std::_Exit(3);
    std::_Exit(check() ? 1 : 2);
}
