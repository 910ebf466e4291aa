// The Spectral ID link through its top-bar button: the export files, the
// stand-in program that receives them, the saved state and the path dialog.

#include "modules/common/custom/shared/outside_link/testing/link_test_support.h"

namespace {

class SpectralIdTest : public LinkTest {
protected:
    SpectralIdTest() : LinkTest("VQSpectralID") { Setup()["Path"] = KESTROLA_LINK_STAND_IN; }
    int32_t Search(uint32_t* flags = nullptr) {
        return Press("&CVQManager::Oper,GetParam_(VQI_SEARCH_OPEN),GetParam_()", flags);
    }
};

TEST_F(SpectralIdTest, SearchesExportNumberedFilesThatTheProgramReceives) {
    const int32_t id = NewSpectrum();
    const CVQVar data = Data()["Datas"][id];
    ASSERT_NE(static_cast<int32_t>(data["Stamp"]["FileDirty"]), data.GetStamp());  // modified
    uint32_t flags = 0xFFFF;
    ASSERT_EQ(Search(&flags), S_OK);
    EXPECT_EQ(flags & 0x100, 0u) << "the button is enabled with a spectrum";
    ASSERT_EQ(Records(1).size(), 1u);  // the programs run on their own: one at a time here
    ASSERT_EQ(Search(), S_OK);
    const std::vector<std::string> lines = Records(2);
    ASSERT_EQ(lines.size(), 2u);
    const fs::path exports = folder / "temp" / "links";
    for (int i = 0; i < 2; ++i) {
        const std::string file = (exports / ("Kestrola" + std::to_string(i) + ".spc")).string();
        EXPECT_EQ(lines[i].rfind("-" + file + "\t/s\t", 0), 0u) << lines[i];
        EXPECT_GT(std::atoll(lines[i].substr(lines[i].rfind('\t') + 1).c_str()), 512) << lines[i];
    }
    struct stat info {};
    ASSERT_EQ(::stat(exports.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_NE(static_cast<int32_t>(data["Stamp"]["FileDirty"]), data.GetStamp()) << "still modified";
}

TEST_F(SpectralIdTest, WithoutTheProgramThePathDialogComesAndCancelFails) {
    NewSpectrum();
    Setup()["Path"] = (folder / "absent.exe").c_str();
    kestrola::ui::setFileDialogAnswerForTests(std::u16string());
    EXPECT_EQ(Search(), E_FAIL);
    // A chosen program is kept and started.
    kestrola::ui::setFileDialogAnswerForTests(kestrola::os::utf8ToUtf16(KESTROLA_LINK_STAND_IN));
    Setup()["Path"] = (folder / "absent.exe").c_str();
    EXPECT_EQ(Search(), S_OK);
    EXPECT_STREQ(Setup()["Path"].GetString().c_str(), KESTROLA_LINK_STAND_IN);
    EXPECT_EQ(Records(1).size(), 1u);
    kestrola::ui::setFileDialogAnswerForTests(std::nullopt);
}

// A search leaves the document's saved state as it found it: a saved
// spectrum stays saved, a modified one modified.
TEST_F(SpectralIdTest, ASearchKeepsTheSavedStateOfTheSpectrum) {
    for (const bool saved : {true, false}) {
        SCOPED_TRACE(saved);
        const CVQVar data = Data()["Datas"][NewSpectrum()];
        if (saved) data["Stamp"]["FileDirty"] = data.GetStamp();
        ASSERT_EQ(static_cast<int32_t>(data["Stamp"]["FileDirty"]) == data.GetStamp(), saved);
        ASSERT_EQ(Search(), S_OK);
        EXPECT_EQ(static_cast<int32_t>(data["Stamp"]["FileDirty"]) == data.GetStamp(), saved);
    }
    EXPECT_EQ(Records(2).size(), 2u);
}

// An empty setting takes the default place of the program; where nothing
// runs there the path dialog is offered.
TEST_F(SpectralIdTest, AnEmptySettingTakesTheDefaultPlaceAndThenAsks) {
    NewSpectrum();
    Setup()["Path"] = "";
    kestrola::ui::setFileDialogAnswerForTests(std::u16string());
    EXPECT_EQ(Search(), E_FAIL);
    EXPECT_STREQ(Setup()["Path"].GetString().c_str(), "c:\\Program Files\\Galactic\\lSpecid.exe");
    Setup()["Path"] = "";
    kestrola::ui::setFileDialogAnswerForTests(kestrola::os::utf8ToUtf16(KESTROLA_LINK_STAND_IN));
    EXPECT_EQ(Search(), S_OK);
    EXPECT_STREQ(Setup()["Path"].GetString().c_str(), KESTROLA_LINK_STAND_IN);
    EXPECT_EQ(Records(1).size(), 1u);
    kestrola::ui::setFileDialogAnswerForTests(std::nullopt);
}

// The top bar's button is off while the widget system has no spectrum
// active; the settings panel's button asks for the program and keeps the
// chosen place, a cancel keeps the one before.
TEST_F(SpectralIdTest, TheButtonFollowsTheActiveSpectrumAndThePanelSetsThePath) {
    NewSpectrum();
    gui->m_pBusyWord->store(0);
    recorder.widgets.clear();
    world->Root().Runner().m_Host.CallHooks("CustomTopBar", 0, 0, gui, 0, 0, 0);
    const auto* search = recorder.BoundTo(static_cast<int32_t>(
        GetHash("&CVQManager::Oper,GetParam_(VQI_SEARCH_OPEN),GetParam_()") + static_cast<uint32_t>(Key())));
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->flags & 0x100, 0x100u) << "the button is off without an active spectrum";
    EXPECT_EQ(search->image, "Search");
    EXPECT_EQ(search->tip, "Spectral ID library");
    gui->m_pBusyWord->store(4);

    const auto setPath = [this] {
        recorder.widgets.clear();
        world->Root().Runner().m_Host.CallHooks("CustomGUI", static_cast<int32_t>(GetHash("VQSpectral ID")), 0,
                                                gui, 0, 0, 0);
        EXPECT_NE(recorder.Find(VQW_KIND_LINK, "Spectral ID"), nullptr);
        const auto* button = recorder.BoundTo(static_cast<int32_t>(
            GetHash("&CVQManager::Oper,GetParam_(VQI_SEARCH_FIND),GetParam_()") + static_cast<uint32_t>(Key())));
        if (!button) return E_NOTIMPL;
        EXPECT_EQ(button->kind, VQW_KIND_MENU_ENTRY);
        EXPECT_EQ(button->text, "Set Spectral ID path");
        const CommandRecorder::Widget bound = *button;
        return bound.method(bound.object, bound.p1, bound.p2, gui);
    };
    Setup()["Path"] = "/opt/search/first";
    kestrola::ui::setFileDialogAnswerForTests(std::u16string());
    EXPECT_EQ(setPath(), S_OK);
    EXPECT_STREQ(Setup()["Path"].GetString().c_str(), "/opt/search/first");
    kestrola::ui::setFileDialogAnswerForTests(u"/opt/search/chosen");
    EXPECT_EQ(setPath(), S_OK);
    EXPECT_STREQ(Setup()["Path"].GetString().c_str(), "/opt/search/chosen");
    kestrola::ui::setFileDialogAnswerForTests(std::nullopt);
}

}  // namespace
