// The controller, PCI and USB databases: number lists, entry sections, the
// device-type searches and a missing file.

#include <gtest/gtest.h>

#include "hardware/QVDeviceConfig/device_databases.h"
#include "hardware/QVDeviceConfig/tests/database_fixture.h"

namespace {

// Every value closed by a comma is taken even when the count is smaller or negative, so "3,4,5"
// with -1 still gives {3, 4}. The text after the last comma needs the count to reach it: "3,4,5"
// gives the 5 with count 3 and drops it with count 2. An empty item reads as 0, which is why
// "1,2," with 3 ends in 0 and "" with 1 gives {0}.
TEST(NumberListTest, ValuesBeforeTheLastCommaAlwaysCountTheRestOnlyByTheCount) {
    const struct {
        const char16_t* text;
        int32_t count;
        std::vector<int32_t> values;
    } kCases[] = {
        {u"3,4,5", 3, {3, 4, 5}}, {u"3,4,5", 2, {3, 4}}, {u"3,4,5", -1, {3, 4}},
        {u"7", 1, {7}},           {u"7", -1, {}},        {u"1,,2", 3, {1, 0}},
        {u"1,2,", 3, {1, 2, 0}},  {u"1, 2", 2, {1, 2}},  {u"", 1, {0}},
        {u"1,2,3,4,5,6,7,8,9,10,11,12,", 12, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(QVReadNumberList(c.text, c.count), c.values)
            << kestrola::os::utf16ToUtf8(c.text) << " / " << c.count;
}

// DatabaseFixture brings Write, Warnings and the scratch folder. A test calls Write before it
// constructs the reader that is to see the file.
class DeviceDatabasesTest : public ::testing::Test, public DatabaseFixture {};

TEST_F(DeviceDatabasesTest, OnlyNonEmptySectionsUpToMaxIndexAreEntries) {
    Write("qvAllControllers.ini",
          "[AVAILABLE_CONTROLLERS]\nMAX_INDEX=3\n"
          "[0]\nCONTROLLER_TYPE=1\nDEVICES=4,\nNUMBER_OF_DEVICES=1\nCOMM_TYPES=2,4,\n"
          "NUMBER_OF_COMM_TYPES=2\n"
          "[1]\n"
          "[3]\nCONTROLLER_TYPE=7\nDEVICES=1,4,\nNUMBER_OF_DEVICES=2\n"
          "[4]\nCONTROLLER_TYPE=9\nDEVICES=4,\nNUMBER_OF_DEVICES=1\n");
    CQVControllerDatabase controllers;
    EXPECT_TRUE(controllers.IsFileFound());
    // With MAX_INDEX=3 the sections 0 and 3 remain: [1] has no keys, [2] is not in the file and
    // [4] lies above the limit.
    ASSERT_EQ(controllers.Entries().size(), 2u);
    EXPECT_EQ(controllers.Entries().begin()->first, 0);
    EXPECT_EQ(controllers.Entries().rbegin()->first, 3);
    EXPECT_EQ(controllers.Entries().at(3).controllerType, 7);
    EXPECT_TRUE(controllers.Entries().at(3).commTypes.empty());

    int32_t commType = 0;
    // The reader itself remembers the entry and the place in its list, since GetNextCommType is
    // told neither. The first call starts the walk on entry 0 and gives 2, the next gives 4, and
    // the one after that returns false.
    controllers.GetFirstCommType(0, &commType);
    EXPECT_EQ(commType, 2);
    EXPECT_TRUE(controllers.GetNextCommType(&commType));
    EXPECT_EQ(commType, 4);
    EXPECT_FALSE(controllers.GetNextCommType(&commType));
    // There is no entry 9, so the first call answers -1 and does not leave the 4 from the walk
    // before.
    controllers.GetFirstCommType(9, &commType);
    EXPECT_EQ(commType, -1);
    EXPECT_EQ(Warnings(), 0u);
}

// The entries are the file's numbered sections up to MAX_INDEX: a MAX_INDEX
// at the integer's top lists them as any other (the walk does not count up
// to it), and a section named other than the number ("05", "+7") is none.
TEST_F(DeviceDatabasesTest, AHugeMaxIndexListsTheFilesSectionsOnly) {
    Write("qvAllControllers.ini",
          "[AVAILABLE_CONTROLLERS]\nMAX_INDEX=2147483647\n"
          "[2]\nCONTROLLER_TYPE=7\n[05]\nCONTROLLER_TYPE=5\n[+7]\nCONTROLLER_TYPE=8\n"
          "[2147483647]\nCONTROLLER_TYPE=9\n");
    CQVControllerDatabase controllers;
    // 2147483647 is the largest int32_t, so a loop running up to and including it would overflow
    // its counter. The size of 2 also shows that [05] and [+7] were not taken as entries 5 and 7.
    ASSERT_EQ(controllers.Entries().size(), 2u);
    EXPECT_EQ(controllers.Entries().at(2).controllerType, 7);
    EXPECT_EQ(controllers.Entries().at(2147483647).controllerType, 9);
}

TEST_F(DeviceDatabasesTest, TheControllerSearchReportsEveryEntryAndMinusOneForTheOthers) {
    Write("qvAllControllers.ini",
          "[AVAILABLE_CONTROLLERS]\nMAX_INDEX=2\n"
          "[0]\nDEVICES=4,\nNUMBER_OF_DEVICES=1\n"
          "[1]\nDEVICES=3,\nNUMBER_OF_DEVICES=1\n"
          "[2]\nDEVICES=3,4\nNUMBER_OF_DEVICES=2\n");
    CQVControllerDatabase controllers;
    controllers.SetDeviceType(4);
    // 99 is neither an entry number nor -1, so a first call that wrote nothing would show up.
    int32_t entry = 99;
    controllers.GetFirstController(&entry);
    EXPECT_EQ(entry, 0);
    // Entry 1 lists device type 3 alone. The search still stops there and returns true, with -1 in
    // place of the number, so a caller has to test the value as well as the result.
    ASSERT_TRUE(controllers.GetNextController(&entry));
    EXPECT_EQ(entry, -1);
    ASSERT_TRUE(controllers.GetNextController(&entry));
    EXPECT_EQ(entry, 2);
    // At the end the call returns false and leaves the output as it was, here the 2 of the last
    // match.
    EXPECT_FALSE(controllers.GetNextController(&entry));
    EXPECT_EQ(entry, 2);
}

TEST_F(DeviceDatabasesTest, UsbBoardsAreFoundByDeviceTypeWithTheirPrefixAndIds) {
    Write("qvAllUSBDevs.ini",
          "[AVAILABLE_CONTROLLERS]\nMAX_INDEX=2\n"
          "[0]\nDESCRIPTION=Motor Board\nNUMBER_OF_DEVICES=2\nDEVICES=3,4\nDEV_PREFIX=MOT\n"
          "PROD_ID=257\nQV_CONTROLLER_TYPE=21\n"
          "[2]\nDESCRIPTION=Laser Driver\nNUMBER_OF_DEVICES=1\nDEVICES=23\nDEV_PREFIX=LAS\n"
          "PROD_ID=260\n");
    CQVUSBDeviceDatabase boards;
    boards.SetDeviceType(23);
    CQVUSBDeviceEntry entry;
    // The flag starts as true so that the false checked below must come from the call. Here a
    // non-matching entry is told by this flag, not by -1 as in the controller search.
    bool found = true;
    boards.GetFirstEntry(&entry, &found);
    EXPECT_FALSE(found);
    // Section [1] does not exist, so the step after entry 0 lands directly on entry 2.
    ASSERT_TRUE(boards.GetNextEntry(&entry, &found));
    EXPECT_TRUE(found);
    EXPECT_EQ(entry.description, u"Laser Driver");
    EXPECT_EQ(entry.entryNumber, 2);
    EXPECT_FALSE(boards.GetNextEntry(&entry, &found));

    std::u16string prefix;
    int32_t productId = 0, controllerType = 0;
    // These lookups go by entry number and do not depend on the device type or on where the search
    // stands. A key missing from an existing entry (entry 2 has no QV_CONTROLLER_TYPE) and a
    // missing entry (7) both give -1.
    boards.GetDevicePrefix(0, &prefix);
    boards.GetProductId(0, &productId);
    boards.GetControllerType(2, &controllerType);
    EXPECT_EQ(prefix, u"MOT");
    EXPECT_EQ(productId, 257);
    EXPECT_EQ(controllerType, -1);
    boards.GetProductId(7, &productId);
    EXPECT_EQ(productId, -1);
}

// The integers are read as the private-profile integer reader reads them: a
// key present with an empty value gives the default (-1) as a missing one
// does, so an empty MAX_INDEX lists nothing and an empty PROD_ID is -1.
TEST_F(DeviceDatabasesTest, AnEmptyIntegerValueTakesTheDefault) {
    Write("qvAllControllers.ini",
          "[AVAILABLE_CONTROLLERS]\nMAX_INDEX=\n[0]\nCONTROLLER_TYPE=1\nDEVICES=4,\n");
    Write("qvAllUSBDevs.ini",
          "[AVAILABLE_CONTROLLERS]\nMAX_INDEX=1\n"
          "[1]\nDESCRIPTION=Board\nDEVICES=4,\nPROD_ID=\nQV_CONTROLLER_TYPE=  \n");
    CQVControllerDatabase controllers;
    EXPECT_TRUE(controllers.IsFileFound());
    EXPECT_TRUE(controllers.Entries().empty());
    CQVUSBDeviceDatabase boards;
    // The outputs start at 0, so the -1 checked below is what the calls wrote. The controller
    // type's value consists of blanks and counts as empty too.
    int32_t productId = 0, controllerType = 0;
    boards.GetProductId(1, &productId);
    boards.GetControllerType(1, &controllerType);
    EXPECT_EQ(productId, -1);
    EXPECT_EQ(controllerType, -1);
}

// A text is read into 256 characters: a description, and a number list,
// longer than 255 characters is cut there.
TEST_F(DeviceDatabasesTest, TextsLongerThan255CharactersAreCutThere) {
    // The 127 pairs "1," fill 254 characters, so the 255th is the 2 of "23" and the rest is cut.
    // The list then reads as 127 ones and a final 2; that 2 follows the last comma and is taken
    // because NUMBER_OF_DEVICES, 200, is not yet reached.
    std::string ones;
    for (int i = 0; i < 127; ++i) ones += "1,";
    Write("qvAllPCIDevs.ini", "[AVAILABLE_CONTROLLERS]\nMAX_INDEX=0\n[0]\nDESCRIPTION=" +
                                  std::string(254, 'x') + "yz\nNUMBER_OF_DEVICES=200\nDEVICES=" +
                                  ones + "23,5\n");
    CQVPCIDeviceDatabase boards;
    ASSERT_EQ(boards.Entries().size(), 1u);
    const CQVPCIDeviceEntry& board = boards.Entries().at(0);
    EXPECT_EQ(board.description, std::u16string(254, u'x') + u"y");
    std::vector<int32_t> devices(127, 1);
    devices.push_back(2);
    EXPECT_EQ(board.deviceTypes, devices);
}

TEST_F(DeviceDatabasesTest, AMissingFileWarnsOnceAndLeavesTheReaderEmpty) {
    CQVPCIDeviceDatabase boards;
    EXPECT_FALSE(boards.IsFileFound());
    EXPECT_TRUE(boards.Entries().empty());
    // IsFileFound and Entries were called before this check, so asking an empty reader adds no
    // further warning.
    ASSERT_EQ(Warnings(), 1u);
    const auto warning = QVHeadlessErrorPrompt().Asked()[0];
    EXPECT_NE(warning.text.find(u"qvAllPCIDevs.ini not found\n"), std::u16string::npos);
    EXPECT_NE(warning.boxType & MB_ICONWARNING, 0u);
    CQVPCIDeviceEntry entry;
    bool found = true;
    boards.GetFirstEntry(&entry, &found);
    EXPECT_FALSE(found);
    EXPECT_FALSE(boards.GetNextEntry(&entry, &found));

    // A file without MAX_INDEX exists but holds no entry.
    Write("qvAllPCIDevs.ini", "[0]\nDESCRIPTION=Board\n");
    // A second reader is constructed now that the file is there; the first one had already
    // answered that it was missing.
    CQVPCIDeviceDatabase present;
    EXPECT_TRUE(present.IsFileFound());
    EXPECT_TRUE(present.Entries().empty());
}

TEST_F(DeviceDatabasesTest, WithoutAStoredRootTheStagedDatabasesAreRead) {
    // A fresh registry drops the root the fixture stored, so the readers fall back to the install
    // root set on the next line.
    kestrola::os::resetRegistryForTests(scratch / "registry2", scratch / "manifest2");
    kestrola::os::setInstallRoot(KESTROLA_STAGE_DIR);
    CQVControllerDatabase controllers;
    CQVPCIDeviceDatabase pci;
    CQVUSBDeviceDatabase usb;
    EXPECT_TRUE(controllers.IsFileFound());
    EXPECT_TRUE(pci.IsFileFound());
    EXPECT_TRUE(usb.IsFileFound());
    EXPECT_FALSE(controllers.Entries().empty());
    EXPECT_FALSE(usb.Entries().empty());
    EXPECT_EQ(Warnings(), 0u);

    // The staged files are the repository's.
    const auto staged = controllers.GetPath();
    EXPECT_EQ(staged.filename(), "qvAllControllers.ini");
    // The file lies three folders below Register, so the first parent_path gives its own folder
    // and three more climb to Register. equivalent compares what the paths refer to on disk, so
    // another spelling or a symbolic link still matches.
    EXPECT_TRUE(std::filesystem::equivalent(
        staged.parent_path().parent_path().parent_path().parent_path(),
        std::filesystem::path(KESTROLA_STAGE_DIR) / "Register"));
}

}  // namespace
