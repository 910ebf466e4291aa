// The slit database as the monochromator accessories page reads it: the
// numbered sections of "qvAllSlits.ini" with their "name" keys.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <unistd.h>

#include "hardware/QVDeviceConfig/pages/mono_pages.h"

namespace {

// Writes a small database file into a folder of its own and compares the map that LoadSlitDatabase
// returns with the expected one. SetUp makes the folder before a test and TearDown deletes it with
// its contents, so a test that skips Write runs against a folder that exists but is empty. The
// folder name joins the test's name and the process id, which keeps tests running in parallel
// processes from sharing a file.
class SlitDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = std::filesystem::temp_directory_path() /
                 (std::string("slit_database_") + info->name() + "_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    void Write(const std::string& text) { std::ofstream(folder / "qvAllSlits.ini") << text; }
    std::map<int32_t, std::u16string> Load() {
        const std::string path = folder.string();
        // One byte of the path becomes one UTF-16 unit, which names the same folder as long as the
        // path is ASCII.
        return CMonoAccPage::LoadSlitDatabase(std::u16string(path.begin(), path.end()));
    }
    std::filesystem::path folder;
};

TEST_F(SlitDatabaseTest, NumberedSectionsGiveTheirNamesAndTheFirstOfANumberWins) {
    Write("[General]\nVersion=3\n"
          "[12]\nname=Motorised 0-2 mm\nsteps=400\n"
          "[ 7]\nname=Fixed 100 um\n"
          "[12]\nname=Second twelve\n"
          "[-1]\nname=Never listed\n"
          "[+3abc]\nname=Three\n");
    // The key is the number at the front of the section title: "[ 7]" gives 7 and "[+3abc]" gives
    // 3. "[General]" has no number and no name, so it becomes 0 with an empty text. The second
    // "[12]" and the negative section leave no entry.
    const std::map<int32_t, std::u16string> expected{
        {0, u""}, {3, u"Three"}, {7, u"Fixed 100 um"}, {12, u"Motorised 0-2 mm"}};
    EXPECT_EQ(Load(), expected);
}

// However long the list of sections, each slit type is offered, and a
// long name whole.
TEST_F(SlitDatabaseTest, EverySectionOfALongDatabaseIsRead) {
    std::string text;
    std::map<int32_t, std::u16string> expected;
    const std::string longName(300, 'w');
    // One hundred sections, 1000 to 1099, the last with a name of 300 characters: a buffer of
    // fixed size for the section list or for a value would show as a lost or shortened entry.
    for (int32_t number = 1000; number < 1100; ++number) {
        const std::string name = number == 1099 ? longName : "Slit " + std::to_string(number);
        text += "[" + std::to_string(number) + "]\nname=" + name + "\n";
        expected[number] = std::u16string(name.begin(), name.end());
    }
    Write(text);
    EXPECT_EQ(Load(), expected);
}

TEST_F(SlitDatabaseTest, AMissingDatabaseGivesNoSlitTypes) {
    EXPECT_TRUE(Load().empty());
}

}  // namespace
