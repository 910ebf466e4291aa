#include "platform/os/folders.h"

#include <gtest/gtest.h>

#include "platform/os/testing/scoped_variable.h"
#include "platform/os/testing/scratch_folder.h"
#include "platform/os/tests/scratch_folder_map.h"

using namespace kestrola::os;
using kestrola::testing::ScopedVariable;
using kestrola::testing::ScratchFolder;
namespace fs = std::filesystem;

namespace {

class FolderMapTest : public ::testing::Test, protected kestrola::os::testing::ScratchFolderMap {
protected:
    void SetUp() override {
        ScratchFolder::write(install / "INTERFACE/VQLevel.ini", "install level");
        ScratchFolder::write(install / "INTERFACE/Lang_fr.ini", "fr");
        ScratchFolder::write(install / "MODULES/COMMON/BASIC/VQMapping.so", "");
    }
};

}  // namespace

TEST_F(FolderMapTest, ResolvesEachComponentIgnoringCase) {
    EXPECT_EQ(mapPath(u"Modules\\Common\\basic\\vqmapping.so"),
              install / "MODULES/COMMON/BASIC/VQMapping.so");
    EXPECT_EQ(mapPath("interface\\lang_FR.ini"), install / "INTERFACE/Lang_fr.ini");
    // A missing tail is kept as written.
    EXPECT_EQ(mapPath(u"INTERFACE\\New\\File.ini"), user / "INTERFACE/New/File.ini");
    // A path that must exist is found in any spelling, or not at all.
    EXPECT_EQ(findCaseInsensitive(install.path(), u"modules/Common/BASIC\\vqMapping.so"),
              install / "MODULES/COMMON/BASIC/VQMapping.so");
    EXPECT_EQ(findCaseInsensitive(install.path(), u"Modules/Common/Basic/VQNone.so"), fs::path());
    EXPECT_EQ(findCaseInsensitive(install / "nowhere", u"Modules"), fs::path());
}

TEST_F(FolderMapTest, ExactMatchWinsOverOtherSpellings) {
    ScratchFolder::write(install / "Skins/a.bmp", "upper");
    ScratchFolder::write(install / "skins/a.bmp", "lower");
    EXPECT_EQ(mapPath(u"skins\\a.bmp"), install / "skins/a.bmp");
    EXPECT_EQ(mapPath(u"Skins\\a.bmp"), install / "Skins/a.bmp");
}

TEST_F(FolderMapTest, ReadsPreferTheUserFolderAndWritesGoThere) {
    EXPECT_EQ(mapPath(u"INTERFACE\\VQLevel.ini"), install / "INTERFACE/VQLevel.ini");
    const fs::path target = mapPath(u"interface\\VQLevel.ini", PathAccess::write);
    EXPECT_EQ(target, user / "INTERFACE/VQLevel.ini") << "the install tree's spelling is kept";
    EXPECT_TRUE(fs::is_directory(user / "INTERFACE"));
    ScratchFolder::write(target, "user level");
    EXPECT_EQ(mapPath(u"INTERFACE\\VQLEVEL.INI"), target);
    EXPECT_EQ(ScratchFolder::read(install / "INTERFACE/VQLevel.ini"), "install level");
}

TEST_F(FolderMapTest, AbsolutePathsBelowTheInstallTreeFollowTheSameRules) {
    const std::string programFolder = install.path().string() + "/";
    const fs::path w = mapPath(programFolder + "INTERFACE\\VQGraph.ini", PathAccess::write);
    EXPECT_EQ(w, user / "INTERFACE/VQGraph.ini");
    EXPECT_EQ(mapPath(programFolder + "interface\\lang_fr.ini"), install / "INTERFACE/Lang_fr.ini");
    ScratchFolder other;
    ScratchFolder::write(other / "Data/Spec.txt", "");
    EXPECT_EQ(mapPath(other.path().string() + "\\data\\spec.TXT"), other / "Data/Spec.txt");
}

TEST_F(FolderMapTest, CheckedMappingRefusesClimbingOut) {
    struct Case {
        const char* path;
        bool accepted;
    };
    const Case cases[] = {
        {"INTERFACE\\VQLevel.ini", true},
        {"a\\..\\INTERFACE\\x.ini", true},
        {"..\\secret", false},
        {"INTERFACE\\..\\..\\x", false},
        {"/etc/passwd", false},
        {"C:\\Windows\\x.ini", false},
        {"\\x.ini", false},
        {"", false},
        {"a/./b", true},
    };
    for (const Case& c : cases) {
        const auto mapped = mapCheckedPath(std::string_view(c.path), PathAccess::read);
        EXPECT_EQ(mapped.has_value(), c.accepted) << c.path;
        if (mapped) {
            const std::string s = mapped->string();
            EXPECT_TRUE(s.rfind(user.path().string(), 0) == 0 ||
                        s.rfind(install.path().string(), 0) == 0)
                << s;
        }
    }
    // Even unchecked mapping never steps above its base.
    EXPECT_EQ(mapPath(u"..\\..\\INTERFACE\\Lang_fr.ini"), install / "INTERFACE/Lang_fr.ini");
}

TEST_F(FolderMapTest, NarrowPathsInEitherEncoding) {
    ScratchFolder::write(install /
                             "Donn\xC3\xA9"
                             "es/x.ini",
                         "");
    const fs::path expected = install /
                              "Donn\xC3\xA9"
                              "es/x.ini";
    EXPECT_EQ(mapPath("donn\xE9"
                      "es\\x.ini"),
              expected)
        << "1252";
    EXPECT_EQ(mapPath("DONN\xC3\x89"
                      "ES\\x.ini"),
              expected)
        << "UTF-8";
}

TEST(FolderDefaults, XdgFoldersAndTheirFallbacks) {
    resetFolderMapForTests();
    const char* oldData = std::getenv("XDG_DATA_HOME");
    const std::string saved = oldData ? oldData : "";
    ::setenv("XDG_DATA_HOME", "/srv/data", 1);
    EXPECT_EQ(userDataFolder(), fs::path("/srv/data/kestrola"));
    ::setenv("XDG_DATA_HOME", "relative", 1);
    EXPECT_EQ(userDataFolder().filename(), "kestrola");
    EXPECT_NE(userDataFolder().string().find(".local/share"), std::string::npos);
    if (oldData) {
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
    EXPECT_TRUE(installRoot().is_absolute());
}

TEST_F(FolderMapTest, NewFilesAreFoundInFoldersListedBefore) {
    fs::create_directories(install / "Data");
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(install / "Data", old);
    fs::last_write_time(install.path(), old);
    EXPECT_EQ(mapPath(u"data\\x.ini"), user / "Data/x.ini")
        << "missing: user path, install spelling";
    ScratchFolder::write(install / "Data/X.INI", "");
    EXPECT_EQ(mapPath(u"data\\x.ini"), install / "Data/X.INI");
    fs::remove(install / "Data/X.INI");
    ScratchFolder::write(install / "Data/x.Ini", "");
    EXPECT_EQ(mapPath(u"DATA\\X.ini"), install / "Data/x.Ini");
}

TEST(FolderDefaults, DocumentsComeFromTheUserFoldersFileElseHomeDocuments) {
    ScratchFolder home;
    ScopedVariable homeVariable("HOME", home.path().c_str());
    ScopedVariable config("XDG_CONFIG_HOME", (home / "conf").c_str());
    const auto dirs = home / "conf/user-dirs.dirs";
    const struct {
        const char* line;
        fs::path expected;
    } cases[] = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/Papiers\"", home / "Papiers"},
        {"  XDG_DOCUMENTS_DIR=\"/srv/docs/\"", "/srv/docs/"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/\"", home / "Documents"},  // the home itself: none
        {"XDG_DOCUMENTS_DIR=relative", home / "Documents"},
        {"XDG_DOCUMENTS_DIR=\"Docs\"", home / "Documents"},
        {"# XDG_DOCUMENTS_DIR=\"$HOME/Commented\"", home / "Documents"},
        {"XDG_MUSIC_DIR=\"$HOME/Music\"\nXDG_DOCUMENTS_DIR=\"$HOME/Texts\"", home / "Texts"},
    };
    EXPECT_EQ(documentsFolder(), home / "Documents") << "no user folders file";
    for (const auto& c : cases) {
        ScratchFolder::write(dirs, std::string("# written by a test\n") + c.line + "\n");
        EXPECT_EQ(documentsFolder(), c.expected) << c.line;
    }
    EXPECT_FALSE(fs::exists(home / "Documents")) << "looking makes nothing";
}
