#pragma once
// A whole application in a scratch install tree of its own: folders, ini cache,
// temporary files and the wiring are reset before and after each test.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/core/application.h"
#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "platform/os/ini_file.h"
#include "platform/os/tests/test_environment.h"

class ApplicationScratch : public ::testing::Test {
protected:
    static constexpr uint32_t kMulti = VQSF_MULTI;
    static constexpr uint32_t kNoMainLoop = VQSF_NO_MAIN_LOOP;
    static constexpr uint32_t kNoRights = VQSF_NO_RIGHTS_MODULE;

    // Folder names differ per test program so parallel tests never share one.
    explicit ApplicationScratch(const char* prefix) : m_Prefix(prefix) {}

    void SetUp() override {
        namespace fs = std::filesystem;
        namespace os = kestrola::os;
        scratch = fs::temp_directory_path() /
                  (m_Prefix + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(scratch);
        fs::create_directories(scratch / "install");
        fs::create_directories(scratch / "run");
        os::resetFolderMapForTests();
        os::clearIniCacheForTests();
        os::setInstallRoot(scratch / "install");
        os::setUserDataFolderForTests(scratch / "user");
        os::setTempBaseForTests(scratch / "tmp");
        VQWiring() = VQApplicationWiring{};
        VQWiring().programFile = scratch / "install" / "Kestrola";
        VQWiring().instanceFolder = scratch / "run";
    }
    void TearDown() override {
        VQEndApplication();
        VQWiring() = VQApplicationWiring{};
        kestrola::os::setTempBaseForTests({});
        kestrola::os::resetFolderMapForTests();
        std::filesystem::remove_all(scratch);
    }

    std::filesystem::path scratch;
    int handle = 0;

private:
    std::string m_Prefix;
};
