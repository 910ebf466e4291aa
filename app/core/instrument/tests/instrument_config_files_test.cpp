#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/instrument/tests/instrument_test_support.h"
#include "platform/os/files.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"
#include "sdk/vq_codes.h"

namespace fs = std::filesystem;

namespace {

class InstrumentConfigFiles : public InstrumentFixture {
protected:
    void SetUp() override {
        InstrumentFixture::SetUp();
        setup->RegisterCalls();
        VQHeadlessPrompt().SetFixedAnswer(IDYES);
    }
    void TearDown() override {
        kestrola::os::injectAtomicCommitFailuresForTests(0);
        InstrumentFixture::TearDown();
    }
    int32_t Call(int32_t mode, int32_t file = 0, void* p1 = nullptr, void* p2 = nullptr) {
        return root->RootCall(VQR_CONFIG_FILES, Ctx(), mode, file, p1, p2, nullptr, nullptr);
    }
    CVQVar Hardware() { return Config()["Hardware"]; }
    std::string Text(const std::string& name) {
        std::ifstream in(folder / name, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(folder / name, std::ios::binary) << text;
    }
    std::u16string Asked(size_t i) { return VQHeadlessPrompt().Asked().at(i).text; }
};

}  // namespace

TEST_F(InstrumentConfigFiles, SavedConfigurationLoadsBack) {
    Hardware()["Motors"]["Grating"]["VQDrv"]["Back"] = 50;
    Hardware()["Devices"]["VQCCD"]["PixelSize"] = 26.0;
    EXPECT_EQ(Call(4), 0);  // the factory file, without asking
    EXPECT_TRUE(VQHeadlessPrompt().Asked().empty());
    Hardware().Remove(1);
    EXPECT_EQ(Call(0), 0);
    EXPECT_EQ(Asked(0), u"Load factory instrument configuration file?");
    EXPECT_EQ(static_cast<int32_t>(Hardware()["Motors"]["Grating"]["VQDrv"]["Back"]), 50);
    EXPECT_EQ(static_cast<double>(Hardware()["Devices"]["VQCCD"]["PixelSize"]), 26.0);
}

TEST_F(InstrumentConfigFiles, NumberedFilesAndGivenNamesAreUsed) {
    Hardware()["Tag"] = 2;
    Call(5, 3);
    EXPECT_TRUE(fs::exists(folder / "VQConfig2.ini"));
    Hardware()["Tag"] = 7;
    const std::u16string other = Wide(folder / "other.ini");
    Call(1, 3, nullptr, const_cast<char16_t*>(other.c_str()));
    EXPECT_EQ(Asked(0), u"Save factory instrument configuration file?");
    EXPECT_TRUE(fs::exists(folder / "other.ini"));
    Call(0, 3);
    EXPECT_EQ(Asked(1), u"Load backuped instrument configuration file?");
    EXPECT_EQ(static_cast<int32_t>(Hardware()["Tag"]), 2);
    Call(6, 3, nullptr, const_cast<char16_t*>(other.c_str()));
    EXPECT_EQ(Asked(2), u"Replace current instrument configuration?");
    EXPECT_EQ(static_cast<int32_t>(Hardware()["Tag"]), 7);
}

TEST_F(InstrumentConfigFiles, AnswerNoLeavesEverythingAsItWas) {
    VQHeadlessPrompt().SetFixedAnswer(IDNO);
    Hardware()["Tag"] = 1;
    Call(1);
    Call(2);
    EXPECT_FALSE(fs::exists(folder / "VQFactory.ini"));
    EXPECT_FALSE(fs::exists(folder / "VQConfig.ini"));
}

TEST_F(InstrumentConfigFiles, SavingTheCurrentFileRenewsTheStamp) {
    Hardware()["Tag"] = 1;
    EXPECT_TRUE(setup->ConfigChanged(Ctx()));
    Call(2);
    EXPECT_EQ(Asked(0), u"Save changes to instrument configuration file?");
    EXPECT_TRUE(fs::exists(folder / "VQConfig.ini"));
    EXPECT_FALSE(setup->ConfigChanged(Ctx()));
    Hardware()["Tag"] = 2;
    EXPECT_TRUE(setup->ConfigChanged(Ctx()));
}

// The save of the current file makes its folder; a save that fails is said
// to the user and leaves the configuration counted as changed.
TEST_F(InstrumentConfigFiles, SavingTheCurrentFileMakesItsFolderAndTellsAFailure) {
    root->Runner().SetParameterFolders(u"", Wide(folder / "new" / "acq") + u"/", u"");
    Hardware()["Tag"] = 1;
    Call(2);
    EXPECT_TRUE(fs::exists(folder / "new" / "acq" / "VQConfig.ini"));
    EXPECT_FALSE(setup->ConfigChanged(Ctx()));
    EXPECT_EQ(VQHeadlessPrompt().Asked().size(), 1u);

    Hardware()["Tag"] = 2;
    kestrola::os::injectAtomicCommitFailuresForTests(1);
    Call(2);
    EXPECT_TRUE(setup->ConfigChanged(Ctx()));
    ASSERT_EQ(VQHeadlessPrompt().Asked().size(), 3u);  // the question, then the failure
    EXPECT_NE(Asked(2).find(u"VQConfig.ini"), std::u16string::npos)
        << kestrola::os::utf16ToUtf8(Asked(2));
    kestrola::os::injectAtomicCommitFailuresForTests(1);
    Call(4);  // the factory file, without asking
    ASSERT_EQ(VQHeadlessPrompt().Asked().size(), 4u);
    EXPECT_NE(Asked(3).find(u"VQFactory.ini"), std::u16string::npos);
}

TEST_F(InstrumentConfigFiles, ASaveReplacesTheWholeFile) {
    Hardware()["StaleDevice"]["Port"] = 3;
    Hardware()["Tag"] = 1;
    Call(4);
    // Sections and keys carry the node's key where no name is known for it.
    const std::string stale = std::to_string(Key("StaleDevice")) + "[";
    ASSERT_NE(Text("VQFactory.ini").find(stale), std::string::npos);
    Hardware()["StaleDevice"].Remove(1);
    Call(4);
    EXPECT_EQ(Text("VQFactory.ini").find(stale), std::string::npos);
}

TEST_F(InstrumentConfigFiles, AFailedSaveKeepsTheOldFile) {
    Hardware()["Tag"] = 1;
    Call(4);
    const std::string before = Text("VQFactory.ini");
    Hardware()["Tag"] = 2;
    kestrola::os::injectAtomicCommitFailuresForTests(1);
    Call(4);
    EXPECT_EQ(Text("VQFactory.ini"), before);
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_TRUE(entry.path().filename() == "VQFactory.ini" || entry.path().filename() == "user")
            << entry.path();
}

TEST_F(InstrumentConfigFiles, OneEntryIsWrittenAndTheRestOfTheFileStays) {
    Hardware()["Devices"]["VQCCD"]["Gain"] = 1;
    Hardware()["Devices"]["VQCCD"]["Port"] = 4;
    Call(2);
    Hardware()["Devices"]["VQCCD"]["Gain"] = 9;
    Hardware()["Devices"]["VQCCD"]["Port"] = 8;
    CVQVar gain = Hardware()["Devices"]["VQCCD"]["Gain"];
    EXPECT_EQ(Call(3, 0, &gain), 0);
    EXPECT_EQ(Call(3), 0);  // no node: nothing
    CVQVar missing = Hardware()["Devices"]["VQCCD"]["Nothing"];
    Call(3, 0, &missing);
    Hardware().Remove(1);
    const std::u16string current = Wide(folder / "VQConfig.ini");
    Call(6, 0, nullptr, const_cast<char16_t*>(current.c_str()));
    EXPECT_EQ(static_cast<int32_t>(Hardware()["Devices"]["VQCCD"]["Gain"]), 9);
    EXPECT_EQ(static_cast<int32_t>(Hardware()["Devices"]["VQCCD"]["Port"]), 4);
}

// An entry the file does not take (a full disk, a read-only folder) is told,
// and answered as a failure: the change lives in memory only.
TEST_F(InstrumentConfigFiles, AnEntryTheFileDoesNotTakeIsToldAndFails) {
    Hardware()["Devices"]["VQCCD"]["Gain"] = 1;
    Call(2);
    const std::string before = Text("VQConfig.ini");
    const size_t asked = VQHeadlessPrompt().Asked().size();
    Hardware()["Devices"]["VQCCD"]["Gain"] = 9;
    CVQVar gain = Hardware()["Devices"]["VQCCD"]["Gain"];
    kestrola::os::injectAtomicCommitFailuresForTests(1);
    EXPECT_EQ(Call(3, 0, &gain), E_FAIL);
    EXPECT_EQ(Text("VQConfig.ini"), before);
    ASSERT_EQ(VQHeadlessPrompt().Asked().size(), asked + 1);
    EXPECT_NE(Asked(asked).find(u"VQConfig.ini"), std::u16string::npos)
        << kestrola::os::utf16ToUtf8(Asked(asked));
    // Written, it answers 0 and asks nothing.
    EXPECT_EQ(Call(3, 0, &gain), 0);
    EXPECT_EQ(VQHeadlessPrompt().Asked().size(), asked + 1);
}

// One entry for a node the saved file does not hold yet (a grating's third
// coefficient, a device's first setting): the branch lines above it that do
// not list it are written too, so that it reads back; a branch line that
// lists it already stays as the file holds it.
TEST_F(InstrumentConfigFiles, ANewEntryReadsBackThroughTheBranchLinesAboveIt) {
    const CVQVar af = Hardware()["Motors"]["Grating"]["VQDrv"]["Af"];
    af[0] = 1.5;
    af[1] = 2.5;
    Hardware()["Devices"]["VQCCD"]["Gain"] = 1;
    Call(2);
    af[2] = 3.5;
    Hardware()["Devices"]["VQNew"]["Port"] = 7;
    Hardware()["Devices"]["VQCCD"]["Gain"] = 9;  // changed, but not written
    CVQVar third = af[2], port = Hardware()["Devices"]["VQNew"]["Port"];
    EXPECT_EQ(Call(3, 0, &third), 0);
    EXPECT_EQ(Call(3, 0, &port), 0);
    Hardware().Remove(1);
    const std::u16string current = Wide(folder / "VQConfig.ini");
    Call(6, 0, nullptr, const_cast<char16_t*>(current.c_str()));
    EXPECT_EQ(static_cast<double>(af[0]), 1.5);
    EXPECT_EQ(static_cast<double>(af[2]), 3.5);
    EXPECT_EQ(static_cast<int32_t>(Hardware()["Devices"]["VQNew"]["Port"]), 7);
    EXPECT_EQ(static_cast<int32_t>(Hardware()["Devices"]["VQCCD"]["Gain"]), 1);
}

TEST_F(InstrumentConfigFiles, StartUpLoadsTheCurrentFileAndRestoresAnEmptyOneFromTheBackup) {
    Hardware()["Tag"] = 5;
    Call(2);
    fs::rename(folder / "VQConfig.ini", folder / "VQConfig0.ini");
    Write("VQConfig.ini", "");
    Hardware().Remove(1);
    setup->InitUnits(Ctx());
    EXPECT_EQ(static_cast<int32_t>(Hardware()["Tag"]), 5);
    EXPECT_EQ(Text("VQConfig.ini"), Text("VQConfig0.ini"));
    EXPECT_FALSE(setup->ConfigChanged(Ctx()));
}

TEST_F(InstrumentConfigFiles, AMissingCurrentFileLoadsNothing) {
    Hardware()["Tag"] = 5;
    setup->LoadAtStartUp(Ctx());
    EXPECT_EQ(static_cast<int32_t>(Hardware()["Tag"]), 5);
    EXPECT_FALSE(fs::exists(folder / "VQConfig0.ini"));
}

// Saving the current file is announced as the operation "Configuration saved"
// and closed once written; modes above 6 save the file as mode 1 does, without
// asking.
TEST_F(InstrumentConfigFiles, SavingTheCurrentFileIsAnnouncedAndHighModesSaveWithoutAsking) {
    std::vector<std::string> phases;
    bool writtenAtStart = true;
    root->Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked, {});
    root->Calls().Register(
        VQR_OPERATION_EVENT, VQCallLock::Unlocked, [&](VQGeneralCall& c, int32_t& r) {
            if (c.p2 && std::string(static_cast<const char*>(c.p2)) == "Configuration saved") {
                phases.emplace_back(static_cast<const char*>(c.p4));
                if (phases.size() == 1) writtenAtStart = fs::exists(folder / "VQConfig.ini");
            }
            r = 0;
            return true;
        });
    Hardware()["Tag"] = 3;
    Call(2);
    root->Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked, {});
    ASSERT_EQ(phases.size(), 2u);
    EXPECT_EQ(phases[0], "Start");
    EXPECT_NE(phases[1], "Start");
    EXPECT_FALSE(writtenAtStart) << "announced before the file is written";
    EXPECT_TRUE(fs::exists(folder / "VQConfig.ini"));

    VQHeadlessPrompt().SetFixedAnswer(IDNO);
    VQHeadlessPrompt().ClearLog();
    for (const int32_t mode : {4, 5, 7, 12}) {
        SCOPED_TRACE(mode);
        fs::remove(folder / "VQConfig1.ini");
        Call(mode, 2);
        EXPECT_TRUE(fs::exists(folder / "VQConfig1.ini"));
    }
    EXPECT_TRUE(VQHeadlessPrompt().Asked().empty());
}

namespace {

// A load of a file that is not there changes nothing, whichever mode asks;
// an entry write for a node outside "Hardware" leaves the current file as it
// was instead of writing the branch.
TEST_F(InstrumentConfigFiles, AbsentFilesLoadNothingAndAnEntryOutsideTheBranchWritesNothing) {
    Hardware()["Tag"] = 4;
    Hardware()["Devices"]["VQCCD"]["Gain"] = 2;
    const std::u16string absent = Wide(folder / "absent.ini");
    const struct {
        int32_t mode, file;
        bool named;
    } loads[] = {{0, 0, false}, {0, 2, false}, {6, 0, true}, {6, 5, false}};
    for (const auto& c : loads) {
        SCOPED_TRACE(c.mode * 10 + c.file);
        Call(c.mode, c.file, nullptr, c.named ? const_cast<char16_t*>(absent.c_str()) : nullptr);
        EXPECT_EQ(static_cast<int32_t>(Hardware()["Tag"]), 4);
        EXPECT_EQ(static_cast<int32_t>(Hardware()["Devices"]["VQCCD"]["Gain"]), 2);
    }
    EXPECT_FALSE(fs::exists(folder / "absent.ini"));

    Call(2);
    const std::string saved = Text("VQConfig.ini");
    Hardware()["Tag"] = 5;
    Config()["Setup"]["Other"] = 1;
    CVQVar outside = Config()["Setup"]["Other"];
    Call(3, 0, &outside);
    EXPECT_EQ(Text("VQConfig.ini"), saved);
}

}  // namespace
