/*
 * Drives the root's general-call codes for log-in and log-out, level names, temporary files and
 * undo, then reads the effects back from the runner's fields, the configuration tree and recording
 * fakes. Each test gets its own fixture, so flags, hashes and tree entries do not carry over.
 * Hashes have to be in the runner before a call that checks a secret, and observers or services
 * bound before the calls they are to record.
 */
#include <gtest/gtest.h>

#include <sodium.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include "app/core/root.h"
#include "app/core/tests/document_service_stub.h"
#include "app/core/tests/test_contexts.h"
#include "app/core/tests/root_test_tree.h"
#include "platform/os/text.h"
#include "sdk/vq_general_call.h"

namespace {

// The contexts and trees come from a base class, so they exist before the members below that point
// into them and outlive the root.
struct UserFixture : ::testing::Test, VQTestContexts<CVQTestTree> {
    CVQRoot root;
    CVQStatus* ctx = contexts.Context(0);
    CVQVar config{&trees[2]};

    UserFixture() { root.SetContexts(&contexts); }
    // Output arguments travel through the const pointers too; casting the const away is sound for
    // those because the tests pass addresses of variables that are not const.
    int32_t Call(int32_t code, int32_t i1, int32_t i2, const void* p1 = nullptr,
                 const void* p2 = nullptr) {
        return root.RootCall(code, ctx, i1, i2, const_cast<void*>(p1), const_cast<void*>(p2),
                             nullptr, nullptr);
    }
};

std::string FastHash(const char* secret) {
    // libsodium answers 1 when it is already initialised, so a second hash in the same test passes
    // this check as well.
    EXPECT_GE(sodium_init(), 0);
    char hash[crypto_pwhash_STRBYTES];
    // The hash carries a random salt, so hashing one secret twice gives different texts; a secret
    // can only be verified against the hash, not compared with it.
    EXPECT_EQ(crypto_pwhash_str(hash, secret, std::strlen(secret), crypto_pwhash_OPSLIMIT_MIN,
                                crypto_pwhash_MEMLIMIT_MIN),
              0);
    return hash;
}

// What the rights module would write to its audit trail.
struct AuditLog {
    struct Row {
        std::string title, detail, state;
    };
    std::vector<Row> rows;
    static int32_t Observe(void* object, int32_t event, int32_t, void*, void* p2, void* p3,
                           void* p4, CVQStatus*) {
        // Other events are let through without a row, so the row count is exactly the number of
        // events 33. Of its texts only the detail is UTF-16; all three are copied, so the rows
        // stay readable after the call.
        if (event != 33) return 0;
        static_cast<AuditLog*>(object)->rows.push_back(
            {static_cast<const char*>(p2),
             kestrola::os::utf16ToUtf8(static_cast<const char16_t*>(p3)),
             static_cast<const char*>(p4)});
        return 0;
    }
};

}  // namespace

TEST_F(UserFixture, CheckModeAnswersWithoutChangingAnything) {
    root.Runner().m_ServiceHash = FastHash("Kx7");
    root.Runner().m_SuperUserHash = FastHash("Root!");
    struct Case {
        const char* name;
        const char* password;
        int32_t answer;
    };
    // The secrets keep their letter case; naming "SuperUser" alone grants nothing.
    const Case cases[] = {
        {"SUPERUSER", nullptr, 1}, {"superuser", "Root!", 1}, {"superuser", "x", 0},
        {"service", nullptr, 2},   {"Service", "Kx7", 6},     {"service", "kx7", 0},
        {"service", "wrong", 0},   {nullptr, "Kx7", 4},       {nullptr, "wrong", 0},
        {"anyone", "Kx7", 0},
    };
    // The flags are compared as a whole after all cases, so a check that logged someone in would
    // show whichever bit it set.
    const uint32_t flags = root.Runner().m_AppFlags;
    // With 1 as the second number the call only answers. The service name alone gives 2 and its
    // secret alone 4, so both together give 6; the same secret under another name gives 0.
    for (const Case& c : cases)
        EXPECT_EQ(Call(VQR_USER_LEVEL, 0, 1, c.name, c.password), c.answer)
            << (c.name ? c.name : "null") << "/" << (c.password ? c.password : "null");
    EXPECT_EQ(root.Runner().m_AppFlags, flags);
}

TEST_F(UserFixture, WithoutHashSettingsNoSecretMatches) {
    // No hash is stored, so each secret must fail both with the service name and without a name,
    // the one that looks like the start of a hash included.
    for (const char* secret : {"", "Kx7", "$argon2id$"}) {
        EXPECT_EQ(Call(VQR_USER_LEVEL, 0, 1, "service", secret), 0);
        EXPECT_EQ(Call(VQR_USER_LEVEL, 0, 1, nullptr, secret), 0);
    }
}

TEST_F(UserFixture, BuiltInNamesLogInOnlyWithTheirVerifiedSecretAndOnRecord) {
    root.Runner().m_SuperUserHash = FastHash("Root!");
    root.Runner().m_ServiceHash = FastHash("svc");
    AuditLog audit;
    VQRegisterEventObserver(&root, &AuditLog::Observe, &audit, ctx);
    const CVQVar user = config["Common"]["Temp"]["User"];
    struct Case {
        const char* name;
        const char* secret;
        bool accepted;
    };
    const Case cases[] = {{"SuperUser", nullptr, false}, {"superuser", "root!", false},
                          {"service", "Root!", false},   {"SuperUser", "Root!", true},
                          {"SERVICE", "svc", true}};
    for (const Case& c : cases) {
        // Every case starts logged out: without removing the entry and clearing bits 0x40 and
        // 0x80, the state left by an accepted case could pass for the result of the next one.
        user.Remove(1);
        root.Runner().m_AppFlags &= ~0xC0u;
        const int32_t answer = Call(VQR_USER_LEVEL, 3, 0, c.name, c.secret);
        // A real log-in answers 0 for success, the reverse of the check mode, where 0 means no
        // match.
        EXPECT_EQ(answer == 0, c.accepted) << c.name;
        EXPECT_EQ(user["Level"].Exists(), c.accepted) << c.name;
        EXPECT_EQ((root.Runner().m_AppFlags & 0x80u) != 0, c.accepted) << c.name;
        if (c.accepted) {
            // The call asked for level 3, but an accepted built-in name gets level 0.
            EXPECT_EQ(static_cast<int32_t>(user["Level"]), 0);
        }
    }
    // Refused attempts leave a row too, so row numbers match case numbers: row 3 is the first
    // accepted log-in. Stopping here on a wrong count keeps the indexing below in range.
    ASSERT_EQ(audit.rows.size(), std::size(cases));
    EXPECT_EQ(audit.rows[0].title, "Login");
    EXPECT_EQ(audit.rows[0].detail, "Built-in super user SuperUser");
    EXPECT_EQ(audit.rows[0].state, "FAIL");
    EXPECT_EQ(audit.rows[3].state, "OK");
    EXPECT_EQ(audit.rows[4].detail, "Built-in service account SERVICE");
    EXPECT_EQ(audit.rows[4].state, "OK");
    // Other names are the rights module's to check: no row from here.
    Call(VQR_USER_LEVEL, 2, 0, "Maria");
    EXPECT_EQ(audit.rows.size(), std::size(cases));
}

// A notice of the file-type registration is said once more at the first
// log-in by name, and not at later ones or at a change of level alone.
TEST_F(UserFixture, TheRegistryNoticeIsSaidOnceAtTheFirstLogInByName) {
    struct Errors : IVQMessageService {
        std::vector<std::string> lines;
        int32_t ReportError(const char* source, int32_t, const char* message, CVQStatus*,
                            uint32_t) override {
            lines.push_back(std::string(source) + ": " + message);
            return 0;
        }
        int32_t ShowMessage(const void*, CVQStatus*, const void*, uint32_t, int32_t, int32_t,
                            uint32_t, int32_t) override {
            return 0;
        }
    } errors;
    VQServices services;
    services.pMessages = &errors;
    root.SetServices(services);
    root.Runner().m_RegistryNotice = u"document types not registered";
    Call(VQR_USER_LEVEL, 2, 0);  // a level alone
    EXPECT_TRUE(errors.lines.empty());
    Call(VQR_USER_LEVEL, 2, 0, "Maria");
    Call(VQR_USER_LEVEL, 1, 0, "Jonas");
    EXPECT_EQ(errors.lines, std::vector<std::string>{"Registry: Run as Administrator to update."});
    // The root belongs to the fixture and outlives the local message service, so it must let go of
    // it before the test body ends.
    root.SetServices(VQServices{});
}

TEST_F(UserFixture, LogInAsSuperUserThenAsAnotherUser) {
    root.Runner().m_SuperUserHash = FastHash("Root!");
    std::vector<std::string> loaded;
    int32_t saves = 0;
    root.Runner().m_SaveUserSettings = [&saves] { ++saves; };
    root.Runner().m_LoadUserSettings = [&loaded](const char* name) { loaded.push_back(name); };
    root.Runner().m_AppFlags |= 0x10;
    Call(VQR_USER_LEVEL, 3, 0, "superUSER", "Root!");
    // Bit 0x10 was set beforehand and lies within the mask 0xD0, so the result 0xC0 shows that
    // log-in cleared it while setting 0x40 and 0x80.
    EXPECT_EQ(root.Runner().m_AppFlags & 0xD0u, 0xC0u);
    const CVQVar user = config["Common"]["Temp"]["User"];
    // The stored name has the built-in spelling, not the "superUSER" that was typed.
    EXPECT_EQ(std::get<std::string>(*trees[2].Find(user["Name"])), "SuperUser");
    EXPECT_EQ(static_cast<int32_t>(user["Level"]), 0);
    Call(VQR_USER_LEVEL, 2, 0, "Maria");
    // Bit 0x40 belongs to the super user and goes when an ordinary name logs in.
    EXPECT_EQ(root.Runner().m_AppFlags & 0x40u, 0u);
    EXPECT_EQ(static_cast<int32_t>(user["Level"]), 2);
    EXPECT_EQ(loaded, (std::vector<std::string>{"SuperUser", "Maria"}));
    EXPECT_EQ(saves, 2);
    Call(VQR_LOG_OUT, 0, 0);
    EXPECT_EQ(root.Runner().m_AppFlags & 0x80u, 0u);
}

TEST_F(UserFixture, LevelNamesFromTheArgumentOrTheConfiguration) {
    const char16_t* name = nullptr;
    // A nonzero argument names the level one below it, so 2 gives level 1; 0 is thereby free to
    // mean the configured level.
    Call(VQR_LEVEL_NAME, 2, 0, &name);
    EXPECT_EQ(std::u16string(name), u"Expert");
    config["Common"]["Temp"]["User"]["Level"] = int32_t{7};  // only the two low bits count
    Call(VQR_LEVEL_NAME, 0, 0, &name);
    EXPECT_EQ(std::u16string(name), u"Operator (basic)");
    EXPECT_EQ(Call(VQR_LEVEL_NAME, 1, 0), 0);  // no output: nothing happens
    // The lowest integer names the level its two low bits give after the one
    // subtracted, without overflowing on the way.
    Call(VQR_LEVEL_NAME, INT32_MIN, 0, &name);
    // INT32_MIN less one wraps to 0x7FFFFFFF, whose two low bits are 3, the same level as the
    // configured 7 above.
    EXPECT_EQ(std::u16string(name), u"Operator (basic)");
}

TEST_F(UserFixture, TemporaryFilesOpenAndClose) {
    FILE* file = nullptr;
    Call(VQR_TEMP_FILE, 0, 0, &file);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(std::fputs("abc", file) >= 0, true);
    // The first number selects closing; the call also clears the caller's pointer, so a closed
    // file is not left within reach.
    Call(VQR_TEMP_FILE, 1, 0, &file);
    EXPECT_EQ(file, nullptr);
}

TEST_F(UserFixture, NumberedTemporaryFilesAreOursAndDeletedAtTheEnd) {
    // The process id in the name keeps test runs at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("kestrola-temp-" + std::to_string(::getpid()) + "/");
    std::filesystem::create_directories(folder);
    root.Runner().SetTempFolder(kestrola::os::utf8ToUtf16(folder.string()));
    root.Runner().m_TempCount = 1;  // numbered files exist: no system temporary file
    FILE* file = nullptr;
    Call(VQR_TEMP_FILE, 0, 0, &file);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(root.Runner().m_NumberedFiles.size(), 1u);
    // The name is copied out first, so the file can still be looked for after the deletion.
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
        // Calls are logged before the answer is chosen, so a failing code 9 is recorded too.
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
    data["ActData"] = int32_t{4100};
    // The active data is 4100 but its backups hang on 4098, so the calls must arrive with 4098.
    data["Datas"][4100]["Temp"]["BackParent"] = int32_t{4098};
    Call(VQR_UNDO, 0, 0);
    Call(VQR_UNDO, 1, 0);
    documents.backupAnswer = -2147467259;
    EXPECT_LT(Call(VQR_UNDO, 2, 0), 0);  // no step back, no area undo to fall back on
    ASSERT_EQ(documents.calls.size(), 3u);
    EXPECT_EQ(documents.calls[0], (std::array<int32_t, 3>{4, 4098, 0}));
    EXPECT_EQ(documents.calls[1], (std::array<int32_t, 3>{5, 4098, 0}));
    // The general call's 0, 1 and 2 reach the service as codes 4, 5 and 9, the last with -1 as its
    // parameter.
    EXPECT_EQ(documents.calls[2], (std::array<int32_t, 3>{9, 4098, -1}));
}
