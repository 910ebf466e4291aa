// A protected installation's store, as the module's log-ins and the security
// administrator change it: every change goes through the staged store
// helper, which writes only what the proof allows.

#include "app/core/settings/protected_store.h"
#include "app/program/store_helper/tests/store_fixture.h"
#include "modules/common/basic/VQProtector/tests/protector_fixture.h"
#include "platform/os/testing/scoped_variable.h"

namespace {

class ProtectorStoreTest : public ProtectorTest {
protected:
    ProtectorStoreTest() {
        // The settings as the core reads them from the store.
        CVQTree stored;
        EXPECT_TRUE(VQReadStoreFile(install.Place().file, stored));
        VQTakeGovernedFromStore(Config()["Setup"], VQStoreNode(stored));
        Config()["Common"]["Temp"][kStoreNodeName]["Helper"] =
            Wide(std::filesystem::path(KESTROLA_STAGE_DIR) / kStoreHelperName).c_str();
        Event(5);
    }
    // A field of an account as the store file now holds it.
    int32_t Stored(const char16_t* account, const char* field) {
        CVQTree stored;
        EXPECT_TRUE(VQReadStoreFile(install.Place().file, stored));
        return VQStoreNode(stored)["VQProtector"]["UsersW"][GetHashW(account)][field].Get(-1);
    }
    int32_t StoredLength() {
        CVQTree stored;
        EXPECT_TRUE(VQReadStoreFile(install.Place().file, stored));
        return VQStoreNode(stored)["VQProtector"]["Enter"]["Length"].Get(-1);
    }
    // Ada, logged in, sets the password length: the store holds it, no new error listed.
    void ExpectAdministratorsLengthStored() {
        Type(u"Ada", u"Ada-secret1");
        Login();
        ASSERT_EQ(LoggedInName(), "Ada");
        const int32_t errors = ErrorCount();
        Settings()["Enter"]["Length"] = 12;
        Build("Idle");
        EXPECT_EQ(StoredLength(), 12);
        EXPECT_EQ(ErrorCount(), errors);
    }

    kestrola::testing::ProtectedInstall install;
    kestrola::testing::ScopedVariable where{"KESTROLA_STORE_INSTALL", install.Install().c_str()};
};

}  // namespace

TEST_F(ProtectorStoreTest, ALogInWritesItsOwnChangesAndNothingElse) {
    Type(u"Ben", u"wrong");
    Login();
    EXPECT_EQ(Stored(u"Ben", "Failed"), 1);  // survives a restart
    Type(u"Ben", u"Ben-secret1");
    Login();
    ASSERT_EQ(LoggedInName(), "Ben");
    EXPECT_EQ(Stored(u"Ben", "Failed"), -1);  // the good log-in cleared it
    // A change only an administrator may make does not reach the store.
    const int32_t errors = ErrorCount();
    Settings()["Enter"]["Length"] = 3;
    Build("Idle");
    EXPECT_EQ(StoredLength(), -1);
    EXPECT_EQ(ErrorCount(), errors + 1);
}

TEST_F(ProtectorStoreTest, TheSecurityAdministratorsChangesReachTheStore) {
    ExpectAdministratorsLengthStored();
}

TEST_F(ProtectorStoreTest, APasswordIsProvenByTheHelperWhenTheStoreKeepsTheHashes) {
    // A first log-in's write moves the hashes out of what every user reads.
    Type(u"Ben", u"wrong");
    Login();
    ASSERT_EQ(Stored(u"Ben", "Failed"), 1);
    EXPECT_EQ(kestrola::testing::ScratchFolder::read(install.Place().file).find("$argon2"),
              std::string::npos);
    // The next run reads a store without them, as the core does.
    CVQTree stored;
    ASSERT_TRUE(VQReadStoreFile(install.Place().file, stored));
    VQTakeGovernedFromStore(Config()["Setup"], VQStoreNode(stored));
    ASSERT_FALSE(Settings()["UsersW"][GetHashW(u"Ben")]["Password"].Exists());
    Restart();
    Event(5);
    Type(u"Ben", u"wrong again");
    Login();
    EXPECT_NE(LoggedInName(), "Ben");
    EXPECT_EQ(Stored(u"Ben", "Failed"), 2);
    Type(u"Ben", u"Ben-secret1");
    Login();
    ASSERT_EQ(LoggedInName(), "Ben");
    EXPECT_EQ(Stored(u"Ben", "Failed"), -1);
    // The password the log-in proved still proves after its write.
    Restart();
    ASSERT_TRUE(VQReadStoreFile(install.Place().file, stored));
    VQTakeGovernedFromStore(Config()["Setup"], VQStoreNode(stored));
    Event(5);
    Type(u"Ben", u"Ben-secret1");
    Login();
    EXPECT_EQ(LoggedInName(), "Ben");
    EXPECT_EQ(kestrola::testing::ScratchFolder::read(install.Place().file).find("$argon2"),
              std::string::npos);
    // The security administrator's session opens the same way.
    Restart();
    ASSERT_TRUE(VQReadStoreFile(install.Place().file, stored));
    VQTakeGovernedFromStore(Config()["Setup"], VQStoreNode(stored));
    Event(5);
    ExpectAdministratorsLengthStored();
}
