#include "platform/os/trusted_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/os/files.h"

namespace fs = std::filesystem;
using kestrola::os::isTrustedFile;

namespace {

struct TrustedFileTest : ::testing::Test {
    fs::path folder;
    fs::path file;

    void SetUp() override {
        folder = kestrola::os::privateTempFolder() /
                 ("trusted-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder / "inner");
        fs::permissions(folder, fs::perms(0700));
        fs::permissions(folder / "inner", fs::perms(0755));
        file = folder / "inner" / "lib.so";
        std::ofstream(file) << "x";
        fs::permissions(file, fs::perms(0644));
    }
    void TearDown() override { fs::remove_all(folder); }
};

TEST_F(TrustedFileTest, OwnFileInOwnFoldersIsTrusted) {
    std::string why;
    EXPECT_TRUE(isTrustedFile(file, {}, &why)) << why;
    EXPECT_TRUE(isTrustedFile(file, folder, &why)) << why;
}

TEST_F(TrustedFileTest, WritableByOthersIsRefusedWithAReason) {
    struct Case {
        fs::path path;
        unsigned mode;
    };
    const Case cases[] = {{file, 0666}, {file, 0664}, {folder / "inner", 0777}};
    for (const Case& c : cases) {
        const auto old = fs::status(c.path).permissions();
        fs::permissions(c.path, fs::perms(c.mode));
        std::string why;
        EXPECT_FALSE(isTrustedFile(file, {}, &why)) << c.path << " " << std::oct << c.mode;
        EXPECT_NE(why.find("writable by others"), std::string::npos) << why;
        fs::permissions(c.path, old);
    }
}

TEST_F(TrustedFileTest, FoldersAboveTheTopAreNotInspected) {
    fs::permissions(folder, fs::perms(0777));
    EXPECT_FALSE(isTrustedFile(file, {}));
    EXPECT_TRUE(isTrustedFile(file, folder / "inner"));
    fs::permissions(folder, fs::perms(0700));
}

TEST_F(TrustedFileTest, RootOwnedStickyFolderIsAccepted) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs a root-owned folder";
    fs::permissions(folder / "inner", fs::perms(01777));
    EXPECT_TRUE(isTrustedFile(file));
}

TEST_F(TrustedFileTest, MissingFileAndFolderAreRefused) {
    std::string why;
    EXPECT_FALSE(isTrustedFile(folder / "none.so", {}, &why));
    EXPECT_FALSE(isTrustedFile(folder / "inner", {}, &why));
    EXPECT_NE(why.find("not a file"), std::string::npos) << why;
}

}  // namespace
