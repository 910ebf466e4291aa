// Default configuration files: only the security administrator loads one,
// the load is on record with the file's digest, and the accounts stay.

#include <fstream>
#include <functional>
#include <iterator>

#include "modules/common/basic/VQProtector/tests/protector_fixture.h"

TEST_F(ProtectorTest, LoadingAConfigurationIsAuditedAndKeepsTheAccounts) {
    Settings()["UserMode"] = 0x31;
    AuditOn();
    // The installed file "Full protection", written as the tree writes it.
    // The module keeps its own folder map: the scratch XDG data folder.
    const char* data = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(data, nullptr);
    const std::filesystem::path file =
        std::filesystem::path(data) / "kestrola" / "CONFIG" / "PROTECTOR" / "Config1.bin";
    std::filesystem::create_directories(file.parent_path());
    {
        const CVQVar source = Locals()["Source"];
        source["Options"][0][0] = 0x3FFF;
        source["UserMode"] = 0x31;
        source["UsersW"][GetHashW(u"intruder")]["Name"] = u"Intruder";
        // A list this installation has never had gains no account either.
        source["Users"][GetHashW(u"mallory")]["Name"] = u"mallory";
        source["Users"][GetHashW(u"mallory")]["Level"] = 0;
        FILE* out = std::fopen(file.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite("Protector", 1, 10, out);
        int32_t mode = 0;
        source.m_pTree->TreeCall(&source, VQT_WRITE_FILE, out, &mode, nullptr);
        std::fclose(out);
        source.Remove(1);
    }
    struct FileGone {
        std::filesystem::path path;
        ~FileGone() {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    } gone{file};
    Event(5);  // no accounts yet: the security administrator runs the program
    AddAccount(u"Ada", 0);
    Press("MainWindowCFR", "&CVQManager::LoadSave", 0, 1);
    EXPECT_EQ(static_cast<int32_t>(Settings()["Options"][0][0]), 0x3FFF);
    EXPECT_TRUE(Account(u"Ada").Exists());
    EXPECT_FALSE(Account(u"Intruder").Exists());
    EXPECT_EQ(Settings()["Users"].GetSize(), 0);
    EXPECT_FALSE(Settings()["Users"][GetHashW(u"mallory")].Exists());
    const auto rows = AuditRows("\"Action\",\"Result\",\"Extra\"");
    const auto loaded = std::find_if(rows.begin(), rows.end(), [](const std::string& r) {
        return r.rfind("Safeplex configuration|Loaded|Full protection SHA-256 ", 0) == 0;
    });
    ASSERT_NE(loaded, rows.end()) << ::testing::PrintToString(rows);
    EXPECT_EQ(loaded->size(),
              std::string("Safeplex configuration|Loaded|Full protection SHA-256 ").size() + 64);

    // A file whose body is damaged loads nothing, and the record says so.
    {
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        bytes.resize(bytes.size() / 2);
        std::ofstream(file, std::ios::binary) << bytes;
    }
    Settings()["Options"][0][0] = 0x7;
    Press("MainWindowCFR", "&CVQManager::LoadSave", 0, 1);
    EXPECT_EQ(static_cast<int32_t>(Settings()["Options"][0][0]), 0x7);
    EXPECT_TRUE(Account(u"Ada").Exists());
    const auto later = AuditRows("\"Action\",\"Result\",\"Extra\"");
    ASSERT_FALSE(later.empty());
    EXPECT_EQ(later.back().rfind("Safeplex configuration|FAIL|Full protection SHA-256 ", 0), 0u) << later.back();
    EXPECT_EQ(LastMessage(), "Not valid config file.");

    // An operator may not replace the policies.
    Settings()["Options"][0][0] = 0;
    AddAccount(u"Otto", 4);
    Restart();
    Event(5);
    Type(u"Otto", LastTemporary().c_str());
    Login();
    Type(u"Otto", u"", u"Otto-1", u"Otto-1");
    Login();
    ASSERT_EQ(LoggedInName(), "Otto");
    Press("MainWindowCFR", "&CVQManager::LoadSave", 0, 1);
    EXPECT_EQ(static_cast<int32_t>(Settings()["Options"][0][0]), 0);
}

// A "No" to the replace question, a file that holds only its tag and one
// whose tag is another's: the policies stay, nothing is on record as
// loaded, and the user is told why.
TEST_F(ProtectorTest, AConfigurationNotReplacedOrWithoutItsTreeChangesNothing) {
    Settings()["UserMode"] = 0x31;
    AuditOn();
    const char* data = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(data, nullptr);
    const std::filesystem::path file =
        std::filesystem::path(data) / "kestrola" / "CONFIG" / "PROTECTOR" / "Config2.bin";
    std::filesystem::create_directories(file.parent_path());
    struct FileGone {
        std::filesystem::path path;
        ~FileGone() {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    } gone{file};
    const auto writeWhole = [&] {
        const CVQVar source = Locals()["Source"];
        source["Options"][0][0] = 0x3FFF;
        FILE* out = std::fopen(file.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite("Protector", 1, 10, out);
        int32_t mode = 0;
        source.m_pTree->TreeCall(&source, VQT_WRITE_FILE, out, &mode, nullptr);
        std::fclose(out);
        source.Remove(1);
    };
    const auto writeBytes = [&](const std::string& bytes) {
        std::ofstream(file, std::ios::binary) << bytes;
    };
    Event(5);
    AddAccount(u"Ada", 0);
    struct Case {
        const char* what;
        std::function<void()> write;
        int32_t answer;  // to every question: 7 No
        const char* message;
        size_t questions;  // of the replace question
    } cases[] = {
        {"answered No", writeWhole, 7, "Do you want to replace current configuration ?", 1},
        {"only the tag", [&] { writeBytes(std::string("Protector\0", 10)); }, 6, "Not valid config file.", 1},
        {"another tag", [&] { writeBytes(std::string("Protectox\0", 10) + std::string(80, '\0')); }, 6,
         "Not valid config file.", 0},
        {"shorter than the tag", [&] { writeBytes("Protec"); }, 6, "Not valid config file.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.write();
        Settings()["Options"][0][0] = 0x5;
        const int32_t stamp = Settings().GetStamp();
        VQHeadlessPrompt().ClearLog();
        VQHeadlessPrompt().SetFixedAnswer(c.answer);
        EXPECT_EQ(Press("MainWindowCFR", "&CVQManager::LoadSave", 0, 2), 0);
        VQHeadlessPrompt().SetFixedAnswer(6);
        EXPECT_EQ(static_cast<int32_t>(Settings()["Options"][0][0]), 0x5);
        EXPECT_EQ(Settings().GetStamp(), stamp);
        EXPECT_TRUE(Account(u"Ada").Exists());
        EXPECT_EQ(LastMessage(), c.message);
        size_t questions = 0;
        for (const auto& asked : VQHeadlessPrompt().Asked()) {
            EXPECT_EQ(kestrola::os::utf16ToUtf8(asked.title), "Safeplex");
            questions += kestrola::os::utf16ToUtf8(asked.text) == "Do you want to replace current configuration ?";
        }
        EXPECT_EQ(questions, c.questions);
        for (const auto& row : AuditRows("\"Action\",\"Result\",\"Extra\""))
            EXPECT_EQ(row.rfind("Safeplex configuration|Loaded|", 0), std::string::npos) << row;
    }
}
