/*
 * Checks how settings trees are saved to and loaded from binary files, with real files in a
 * scratch folder of the test's own. A test fills a tree, sends a SettingsFileRequest through the
 * file object, changes the tree in memory and reads it back, so a value that returns can only have
 * come from disk. The logged-in name in the config tree decides which user file a request means.
 * Later tests look at the raw bytes, at part files, at refused writes and at an observer that
 * changes the request or the header.
 */
#include "app/core/settings/user_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/core/root.h"
#include "app/core/settings/folders_setup.h"
#include "app/core/tree/tree_object.h"
#include "app/core/tree/tree_state.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "sdk/vq_general_call.h"

namespace fs = std::filesystem;
namespace os = kestrola::os;

namespace {

// Owns two trees, main and config, and a context that points at both. The context holds addresses
// of the fixture's own members, so it must not be used beyond one test.
class UserFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep parallel runs and neighbouring tests out of each
        // other's files.
        scratch = fs::temp_directory_path() /
                  ("kestrola-users-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An earlier run that ended before TearDown may have left a folder under the same process
        // id.
        fs::remove_all(scratch);
        fs::create_directories(scratch / "install");
        // The folder map outlives a single test, so it is cleared before the scratch paths are
        // set; TearDown clears it again so that later tests don't inherit paths to a deleted
        // folder.
        os::resetFolderMapForTests();
        os::setInstallRoot(scratch / "install");
        os::setUserDataFolderForTests(scratch / "user");
        ResetTreeStateForTests();
        main = std::make_unique<CVQTree>();
        config = std::make_unique<CVQTree>();
        mainRoot = main->Root();
        configRoot = config->Root();
        ctx.m_pConfigVars = &configRoot;
        ctx.m_pCurrVars = &mainRoot;
        const VQFolders folders = ComputeFolders(scratch / "install" / "Kestrola", 0);
        root.Runner().SetParameterFolders(folders.common, folders.acquisition,
                                          folders.interfaceFolder);
    }
    void TearDown() override {
        os::resetFolderMapForTests();
        fs::remove_all(scratch);
    }
    fs::path Common(const char* name) { return scratch / "user" / "PARAMETERS" / "COMMON" / name; }
    // Saves or loads by the user rule: the request carries no name, so the file follows from
    // whoever LogIn last entered.
    bool UserFile(bool save) {
        SettingsFileRequest request;
        request.save = save;
        request.user = 1;
        request.ctx = &ctx;
        return files.ReadWriteSettingsFile(request);
    }
    // Only puts the name into the config tree, where requests with the user rule find it through
    // the context.
    void LogIn(const char16_t* name) { configRoot["Common"]["Temp"]["User"]["Name"] = name; }

    fs::path scratch;
    CVQRoot root;
    std::unique_ptr<CVQTree> main, config;
    CVQVar mainRoot, configRoot;
    CVQStatus ctx;
    // The lambda looks the trees up at each call, since they don't exist yet when this member is
    // built; SetUp creates them later. Tree 2 is the config tree, any other number the main one.
    CVQUserFiles files{root.Runner(),
                       [this](int32_t tree) { return tree == 2 ? config->Root() : main->Root(); }};
};

TEST_F(UserFilesTest, UserFileIsWrittenAndReadBack) {
    LogIn(u"anna");
    mainRoot["Setup"]["Zoom"] = 7;
    ASSERT_TRUE(UserFile(true));
    EXPECT_TRUE(fs::exists(Common("USERS/anna.bin")));
    // A value unlike the saved 7 shows that the read really replaces it.
    mainRoot["Setup"]["Zoom"] = 1;
    mainRoot["Other"]["Left"] = 2;  // the session's own, in no file
    ASSERT_TRUE(UserFile(false));
    EXPECT_EQ(mainRoot["Setup"]["Zoom"].Get(0), 7);
    EXPECT_FALSE(mainRoot["Other"].Exists()) << "the tree is read whole, in place of the old one";
}

TEST_F(UserFilesTest, UserWithoutOwnFileReadsDefaultThenWritesOwn) {
    mainRoot["Setup"]["Zoom"] = 3;
    // This request leaves the user rule off, so its name is used as given and no login is needed.
    SettingsFileRequest shared;
    shared.name = u"default";
    shared.save = 1;
    shared.ctx = &ctx;
    ASSERT_TRUE(files.ReadWriteSettingsFile(shared));
    mainRoot["Setup"]["Zoom"] = 0;
    LogIn(u"ben");
    // ben has no file yet, so the 3 must come from the default one; the write that follows creates
    // ben's own.
    ASSERT_TRUE(UserFile(false));
    EXPECT_EQ(mainRoot["Setup"]["Zoom"].Get(0), 3);
    ASSERT_TRUE(UserFile(true));
    EXPECT_TRUE(fs::exists(Common("USERS/ben.bin")));
}

// Before anyone has logged in, the log-in's write of the current user's file
// keeps the session's settings in the file of the default name, which a start
// that reads the shared settings takes up; a profile without a name writes none.
TEST_F(UserFilesTest, AWriteWithNobodyLoggedInGoesToTheDefaultNamedFile) {
    mainRoot["Setup"]["Zoom"] = 4;
    ASSERT_TRUE(UserFile(true));
    ASSERT_TRUE(fs::exists(Common("VQKestrola.bin")));
    // Not even the folder for user files may appear while nobody is logged in.
    EXPECT_FALSE(fs::exists(Common("USERS")));
    mainRoot["Setup"]["Zoom"] = 0;
    files.ReadSharedSettings(false, &ctx);
    EXPECT_EQ(mainRoot["Setup"]["Zoom"].Get(0), 4);

    // The file of the first half has to go, or its presence would hide whether the profile run
    // wrote one.
    fs::remove(Common("VQKestrola.bin"));
    root.Runner().m_AppFlags |= VQAF_PROFILE;
    EXPECT_FALSE(UserFile(true));
    EXPECT_FALSE(fs::exists(Common("VQKestrola.bin")));
}

// A character no file name may hold, a separator or a ":" becomes "_": every
// such user keeps a file of their own, and none lies outside USERS.
TEST_F(UserFilesTest, NamesWithForbiddenCharactersOrSeparatorsGetUnderscores) {
    struct Case {
        const char16_t* user;
        const char* file;
    };
    // Only the separators and forbidden characters change, dots stay: "../../evil" turns into
    // ".._.._evil", and ".." plus ".bin" gives "...bin", a plain file name and no step upwards.
    const Case cases[] = {{u"a*b", "a_b.bin"},
                          {u"lab/anna", "lab_anna.bin"},
                          {u"lab\\ben", "lab_ben.bin"},
                          {u"../../evil", ".._.._evil.bin"},
                          {u"..", "...bin"},
                          {u"C:carl", "C_carl.bin"}};
    int32_t zoom = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        LogIn(c.user);
        // Each user gets a different number, 11 to 16, so reading another user's file would show
        // up.
        mainRoot["Setup"]["Zoom"] = ++zoom;
        ASSERT_TRUE(UserFile(true));
        EXPECT_TRUE(fs::is_regular_file(Common("USERS") / c.file));
        mainRoot["Setup"]["Zoom"] = 0;
        ASSERT_TRUE(UserFile(false));  // their own file, not default.bin
        EXPECT_EQ(mainRoot["Setup"]["Zoom"].Get(0), zoom);
    }
    // Hides the fixture member of the same name from here on; UserFile still uses the member.
    std::size_t files = 0;
    // The scan covers the whole scratch folder, not just USERS: an unchanged "../../evil" would
    // land in PARAMETERS, two levels up, and be found here.
    for (auto& entry : fs::recursive_directory_iterator(scratch)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        EXPECT_EQ(entry.path().parent_path(), Common("USERS")) << entry.path();
    }
    // One file per case also means that no two names fell together and no temporary twin was left
    // behind.
    EXPECT_EQ(files, std::size(cases));
}

TEST_F(UserFilesTest, FileWithAnotherTagOrDamageLeavesTheTree) {
    LogIn(u"carl");
    mainRoot["Setup"]["Zoom"] = 5;
    ASSERT_TRUE(UserFile(true));
    std::string bytes;
    {
        // The inner block closes the stream before the same file is overwritten below.
        std::ifstream in(Common("USERS/carl.bin"), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    mainRoot["Setup"]["Zoom"] = 9;
    std::string other = bytes;
    other[0] = 'X';
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the read.
    std::ofstream(Common("USERS/carl.bin"), std::ios::binary) << other;
    EXPECT_FALSE(UserFile(false));
    EXPECT_EQ(mainRoot["Setup"]["Zoom"].Get(0), 9);
    // The tag is intact again but the last 7 bytes are missing, so the reader has to notice the
    // damage further in and still leave the 9 in place.
    std::ofstream(Common("USERS/carl.bin"), std::ios::binary) << bytes.substr(0, bytes.size() - 7);
    EXPECT_FALSE(UserFile(false));
    EXPECT_EQ(mainRoot["Setup"]["Zoom"].Get(0), 9);
}

// Large float arrays of a user file live in part files named after the file
// itself (not after the twin it is written to first) and come back from them.
TEST_F(UserFilesTest, LargeArraysLiveInPartFilesBesideTheUserFile) {
    LogIn(u"dora");
    float* map = nullptr;
    const CVQVar node = mainRoot["Setup"]["Map"];
    // Asks for a new block of 100000 floats, which the node holds under its own name; the call
    // returns the element count.
    ASSERT_EQ(node.Call(VQ_FLOAT, &map, 100000, VQT_NEW_BLOCK), 100000);
    map[99999] = 2.5f;
    node.Release(map, VQT_NEW_BLOCK);
    ASSERT_TRUE(UserFile(true));
    // 100000 floats of 4 bytes each make 400000 bytes, so the part file holds the bare values with
    // no header.
    EXPECT_EQ(fs::file_size(Common("USERS/dora.bin0")), 400000u);
    EXPECT_FALSE(fs::exists(Common("USERS/dora.bin.new0")));
    EXPECT_LT(fs::file_size(Common("USERS/dora.bin")), 1000u);
    // Without the node in memory, the array can only come back from the part file.
    node.Remove(1);
    ASSERT_TRUE(UserFile(false));
    ASSERT_EQ(node.Call(0, &map, 0, VQT_GET_BLOCK), 100000);
    EXPECT_EQ(map[99999], 2.5f);
    node.Release(map, VQT_GET_BLOCK);
}

// A tree the reader would refuse is not written, and the old file stays.
TEST_F(UserFilesTest, ATreeTooDeepToReadBackKeepsTheOldFile) {
    LogIn(u"emil");
    mainRoot["Setup"]["Zoom"] = 4;
    ASSERT_TRUE(UserFile(true));
    const auto before = fs::file_size(Common("USERS/emil.bin"));
    const CVQVar chain = mainRoot["Chain"];
    chain[4096] = 1;
    // Each step wraps a copy of the previous entry in one more "c": 4097 holds c, 4098 holds c.c,
    // and 4166 ends up with 70 nested levels.
    for (int32_t i = 1; i <= 70; ++i) chain[4096 + i]["c"].CopyFrom(chain[4096 + i - 1]);
    mainRoot["Deep"].CopyFrom(chain[4096 + 70]);  // 70 levels, each below the other
    // The helper entries go, so that only the deep branch is left to make the write fail.
    chain.Remove(1);
    EXPECT_FALSE(UserFile(true));
    EXPECT_EQ(fs::file_size(Common("USERS/emil.bin")), before);
    EXPECT_FALSE(fs::exists(Common("USERS/emil.bin.new")));
}

TEST_F(UserFilesTest, HeaderHasTagAndLittleEndianFlags) {
    SettingsFileRequest request;
    request.name = u"VQShare";
    request.tree = 2;
    request.save = 1;
    request.ctx = &ctx;
    configRoot["Setup"]["A"] = 1;
    ASSERT_TRUE(files.ReadWriteSettingsFile(request));
    std::ifstream in(Common("VQShare.bin"), std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    ASSERT_GT(bytes.size(), 20u);
    // Ten letters padded with zeros to 16 bytes. The explicit length is needed because a string
    // built from the bare literal would end at the first zero.
    EXPECT_EQ(bytes.substr(0, 16), std::string("KR6BinFile\0\0\0\0\0\0", 16));
    EXPECT_EQ(bytes.substr(16, 4), std::string("\0\0\0\0", 4));
}

// The observer (the user-rights module) fills the flags word and adds its
// own field; the reader is told the word and skips the field.
TEST_F(UserFilesTest, ObserverTakesPartInTheHeader) {
    struct Seen {
        std::vector<int32_t> events;
        uint32_t flagsRead = 0;
    };
    // Static, so the lambda can reach it without a capture; it therefore outlives the test and is
    // emptied before each use.
    static Seen seen;
    seen = {};
    VQRegisterEventObserver(
        &root,
        [](void*, int32_t event, int32_t, void* p1, void*, void*, void*, CVQStatus*) {
            seen.events.push_back(event);
            // The meaning of p1 depends on the event: the flags word here, the open file for the
            // extra field, and the word just read on loading.
            if (event == VQEV_SETTINGS_FLAGS_WRITE) *static_cast<uint32_t*>(p1) = 3;
            if (event == VQEV_SETTINGS_FIELD) std::fwrite("WXYZ", 1, 4, static_cast<FILE*>(p1));
            if (event == VQEV_SETTINGS_FLAGS_READ) seen.flagsRead = *static_cast<uint32_t*>(p1);
            return 0;
        },
        &seen, &ctx);
    SettingsFileRequest request;
    request.name = u"VQShare";
    request.tree = 2;
    request.save = 1;
    request.observer = 1;
    request.ctx = &ctx;
    configRoot["Setup"]["A"] = 6;
    ASSERT_TRUE(files.ReadWriteSettingsFile(request));
    EXPECT_EQ(seen.events, (std::vector<int32_t>{VQEV_SETTINGS_USER, VQEV_SETTINGS_OPEN,
                                                 VQEV_SETTINGS_FLAGS_WRITE, VQEV_SETTINGS_FIELD}));
    std::string bytes;
    {
        std::ifstream in(Common("VQShare.bin"), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(bytes.size(), 24u);
    // The 3 is stored with its low byte first at offset 16, and the observer's four bytes follow
    // directly at 20.
    EXPECT_EQ(bytes.substr(16, 8), std::string("\x03\0\0\0WXYZ", 8));

    seen = {};
    configRoot["Setup"]["A"] = 0;
    request.save = 0;
    ASSERT_TRUE(files.ReadWriteSettingsFile(request));
    // Reading raises no field event, yet the value 6 comes back, so the reader got past the extra
    // bytes by itself.
    EXPECT_EQ(seen.events, (std::vector<int32_t>{VQEV_SETTINGS_USER, VQEV_SETTINGS_OPEN,
                                                 VQEV_SETTINGS_FLAGS_READ}));
    EXPECT_EQ(seen.flagsRead, 3u);
    EXPECT_EQ(configRoot["Setup"]["A"].Get(0), 6);
    VQRegisterEventObserver(&root, nullptr, nullptr, &ctx);
}

// The observer may redirect a request without the user rule (another name,
// read in place of write) and switch the user rule on.
TEST_F(UserFilesTest, ObserverRedirectsTheRequestOrSwitchesTheUserRuleOn) {
    static bool userRule = false;
    VQRegisterEventObserver(
        &root,
        [](void*, int32_t event, int32_t, void* p1, void* p2, void*, void*, CVQStatus*) {
            if (event == VQEV_SETTINGS_USER && userRule) *static_cast<int32_t*>(p1) = 1;
            if (event == VQEV_SETTINGS_OPEN) {
                // Six units are the five letters plus the closing zero.
                std::char_traits<char16_t>::copy(static_cast<char16_t*>(p1), u"Other", 6);
                *static_cast<int32_t*>(p2) = 1;
            }
            return 0;
        },
        &userRule, &ctx);
    mainRoot["Setup"]["Zoom"] = 2;
    SettingsFileRequest request;
    request.name = u"Asked";
    request.ctx = &ctx;
    ASSERT_TRUE(files.ReadWriteSettingsFile(request));  // a read turned into a write
    EXPECT_TRUE(fs::exists(Common("Other.bin")));
    EXPECT_FALSE(fs::exists(Common("Asked.bin")));

    // The switch is read inside the observer, so the same registration now behaves differently:
    // the name comes from the login and "Asked" no longer counts.
    userRule = true;
    LogIn(u"fritz");
    request.save = 1;
    ASSERT_TRUE(files.ReadWriteSettingsFile(request));
    EXPECT_TRUE(fs::exists(Common("USERS/fritz.bin")));
    userRule = false;
    VQRegisterEventObserver(&root, nullptr, nullptr, &ctx);
}

}  // namespace
