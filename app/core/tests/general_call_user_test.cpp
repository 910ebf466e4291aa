#include <gtest/gtest.h>

#include <cstdio>

#include <unistd.h>
#include <filesystem>
#include "app/core/root.h"
#include "app/core/tests/document_service_stub.h"
#include "app/core/tests/root_test_tree.h"
#include "platform/os/text.h"

namespace {

struct UserFixture : ::testing::Test {
    std::array<CVQTestTree, 7> trees;
    CVQEmptyTree empty;
    CVQCallContexts contexts{
        {&trees[0], &trees[1], &trees[2], &trees[3], &trees[4], &trees[5], &trees[6]}, &empty};
    CVQRoot root;
    CVQStatus* ctx = contexts.Context(0);
    CVQVar config{&trees[2]};

    UserFixture() { root.SetContexts(&contexts); }
    int32_t Call(int32_t code, int32_t i1, int32_t i2, const void* p1 = nullptr,
                 const void* p2 = nullptr) {
        return root.RootCall(code, ctx, i1, i2, const_cast<void*>(p1), const_cast<void*>(p2),
                             nullptr, nullptr);
    }
};

}  // namespace

TEST_F(UserFixture, CheckModeAnswersWithoutChangingAnything) {
    root.Runner().m_ServicePassword = "Kx7";
    struct Case {
        const char* name;
        const char* password;
        int32_t answer;
    };
    const Case cases[] = {
        {"SUPERUSER", nullptr, 1}, {"superuser", "x", 1},   {"service", nullptr, 2},
        {"Service", "kx7", 6},     {"service", "wrong", 0}, {nullptr, "KX7", 4},
        {nullptr, "wrong", 0},     {"anyone", "Kx7", 0},
    };
    const uint32_t flags = root.Runner().m_AppFlags;
    for (const Case& c : cases)
        EXPECT_EQ(Call(VQR_USER_LEVEL, 0, 1, c.name, c.password), c.answer)
            << (c.name ? c.name : "null") << "/" << (c.password ? c.password : "null");
    EXPECT_EQ(root.Runner().m_AppFlags, flags);
}

TEST_F(UserFixture, EmptyServicePasswordMatchesNothing) {
    EXPECT_EQ(Call(VQR_USER_LEVEL, 0, 1, "service", ""), 0);
    EXPECT_EQ(Call(VQR_USER_LEVEL, 0, 1, nullptr, ""), 0);
}

TEST_F(UserFixture, LogInAsSuperUserThenAsAnotherUser) {
    std::vector<std::string> loaded;
    int32_t saves = 0;
    root.Runner().m_SaveUserSettings = [&saves] { ++saves; };
    root.Runner().m_LoadUserSettings = [&loaded](const char* name) { loaded.push_back(name); };
    root.Runner().m_AppFlags |= 0x10;
    Call(VQR_USER_LEVEL, 3, 0, "superUSER");
    EXPECT_EQ(root.Runner().m_AppFlags & 0xD0u, 0xC0u);
    const CVQVar user = config["Common"]["Temp"]["User"];
    EXPECT_EQ(std::get<std::string>(*trees[2].Find(user["Name"])), "SuperUser");
    EXPECT_EQ(static_cast<int32_t>(user["Level"]), 0);
    Call(VQR_USER_LEVEL, 2, 0, "Maria");
    EXPECT_EQ(root.Runner().m_AppFlags & 0x40u, 0u);
    EXPECT_EQ(static_cast<int32_t>(user["Level"]), 2);
    EXPECT_EQ(loaded, (std::vector<std::string>{"SuperUser", "Maria"}));
    EXPECT_EQ(saves, 2);
    Call(VQR_LOG_OUT, 0, 0);
    EXPECT_EQ(root.Runner().m_AppFlags & 0x80u, 0u);
}

TEST_F(UserFixture, LevelNamesFromTheArgumentOrTheConfiguration) {
    const char16_t* name = nullptr;
    Call(VQR_LEVEL_NAME, 2, 0, &name);
    EXPECT_EQ(std::u16string(name), u"Expert");
    config["Common"]["Temp"]["User"]["Level"] = int32_t{7};  // only the two low bits count
    Call(VQR_LEVEL_NAME, 0, 0, &name);
    EXPECT_EQ(std::u16string(name), u"Operator (basic)");
    EXPECT_EQ(Call(VQR_LEVEL_NAME, 1, 0), 0);  // no output: nothing happens
}

TEST_F(UserFixture, TemporaryFilesOpenAndClose) {
    FILE* file = nullptr;
    Call(VQR_TEMP_FILE, 0, 0, &file);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(std::fputs("abc", file) >= 0, true);
    Call(VQR_TEMP_FILE, 1, 0, &file);
    EXPECT_EQ(file, nullptr);
}

TEST_F(UserFixture, NumberedTemporaryFilesAreOursAndDeletedAtTheEnd) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("kestrola-temp-" + std::to_string(::getpid()) + "/");
    std::filesystem::create_directories(folder);
    root.Runner().SetTempFolder(kestrola::os::utf8ToUtf16(folder.string()));
    root.Runner().m_TempCount = 1;  // numbered files exist: no system temporary file
    FILE* file = nullptr;
    Call(VQR_TEMP_FILE, 0, 0, &file);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(root.Runner().m_NumberedFiles.size(), 1u);
    const std::string made = kestrola::os::utf16ToUtf8(root.Runner().m_NumberedFiles[0]);
    EXPECT_NE(made.find("Temp1.tmp"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(made));
    std::fclose(file);
    root.Runner().DeleteNumberedTempFiles();
    EXPECT_FALSE(std::filesystem::exists(made));
    std::filesystem::remove_all(folder);
}

namespace {

struct FakeDocuments final : VQDocumentServiceStub {
    int32_t DataOperation(int32_t code, int32_t dataID, CVQStatus*, CVQVar*, int32_t*,
                          int32_t param, const void*, void*, void*) override {
        calls.push_back({code, dataID, param});
        return code == 9 ? backupAnswer : 0;
    }
    std::vector<std::array<int32_t, 3>> calls;
    int32_t backupAnswer = 0;
};

}  // namespace

TEST_F(UserFixture, UndoRunsOnTheBackupParentOfTheActiveData) {
    FakeDocuments documents;
    VQServices services;
    services.pDocuments = &documents;
    root.SetServices(services);
    CVQVar data(&trees[0]);
    data["Info"]["ActData"] = int32_t{4100};
    data["Datas"][4100]["Temp"]["BackParent"] = int32_t{4098};
    Call(VQR_UNDO, 0, 0);
    Call(VQR_UNDO, 1, 0);
    documents.backupAnswer = -2147467259;
    EXPECT_LT(Call(VQR_UNDO, 2, 0), 0);  // no step back, no area undo to fall back on
    ASSERT_EQ(documents.calls.size(), 3u);
    EXPECT_EQ(documents.calls[0], (std::array<int32_t, 3>{4, 4098, 0}));
    EXPECT_EQ(documents.calls[1], (std::array<int32_t, 3>{5, 4098, 0}));
    EXPECT_EQ(documents.calls[2], (std::array<int32_t, 3>{9, 4098, -1}));
}
