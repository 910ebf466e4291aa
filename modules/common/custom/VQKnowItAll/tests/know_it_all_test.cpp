// The KnowItAll link: the program found from its server's registration,
// started with the exported file and the plug-in's identifier.

#include "app/core/messages/user_prompt.h"
#include "modules/common/custom/shared/outside_link/testing/link_test_support.h"
#include "platform/os/registry.h"

namespace {

constexpr const char16_t* kServerKey = u"CLSID\\{D8711B25-71CA-11D3-9DFD-00E081102290}\\LocalServer32";

class KnowItAllTest : public LinkTest {
protected:
    KnowItAllTest() : LinkTest("VQKnowItAll") {
        kestrola::os::resetRegistryForTests(folder / "registry", folder / "manifest");
        VQHeadlessPrompt().ClearLog();
    }
    void Register(const std::string& program) {
        ASSERT_EQ(kestrola::os::regSetString(HKEY_CLASSES_ROOT, kServerKey, u"",
                                             kestrola::os::utf8ToUtf16(program)),
                  ERROR_SUCCESS);
    }
    int32_t Open(const char* plugin) {
        return Press(plugin == std::string("IDExpert")
                         ? "&CVQExporter::Oper,GetParam_(VQI_EXPERT_OPEN),GetParam_()"
                         : "&CVQExporter::Oper,GetParam_(VQI_SEARCH_OPEN),GetParam_()");
    }
};

TEST_F(KnowItAllTest, PlugInsDifferOnlyInTheirIdentifier) {
    const int32_t id = NewSpectrum();
    Register(KESTROLA_LINK_STAND_IN);
    // The program comes from the registration alone, whatever the setting says.
    Setup()["Path"] = (folder / "elsewhere").string().c_str();
    ASSERT_EQ(Open("SearchIT"), S_OK);
    ASSERT_EQ(Records(1).size(), 1u);  // the program has the file before it is written again
    ASSERT_EQ(Open("IDExpert"), S_OK);
    const std::vector<std::string> lines = Records(2);
    ASSERT_EQ(lines.size(), 2u);
    const std::string file = (folder / "temp" / "links" / "exportKnowItAll.zmb").string();
    EXPECT_EQ(lines[0].rfind(file + "\t/pluginguid={6D1C1A38-7310-4680-ABDC-AAF594CDA355}\t", 0), 0u)
        << lines[0];
    EXPECT_EQ(lines[1].rfind(file + "\t/pluginguid={0312ED03-80ED-49CA-BCEC-2724D67332F2}\t", 0), 0u)
        << lines[1];
    EXPECT_GT(std::atoll(lines[0].substr(lines[0].rfind('\t') + 1).c_str()), 100);
    const CVQVar data = Data()["Datas"][id];
    EXPECT_NE(static_cast<int32_t>(data["Stamp"]["FileDirty"]), data.GetStamp()) << "still modified";
}

TEST_F(KnowItAllTest, MissingRegistrationIsToldAndNothingStarts) {
    NewSpectrum();
    EXPECT_EQ(Open("SearchIT"), S_OK);
    Register("");
    EXPECT_EQ(Open("SearchIT"), S_OK);
    const std::vector<VQPromptRequest> asked = VQHeadlessPrompt().Asked();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].text, u"Unable to open registry");
    EXPECT_EQ(asked[1].text, u"Unable to locate KnowItAll path");
    EXPECT_FALSE(std::filesystem::exists(record));
}

// A spectrum the file module cannot write: the file module says so, and the
// program is not started on an empty file.
TEST_F(KnowItAllTest, AFailedExportStartsNothing) {
    int32_t id = -1;
    world->Root().DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
    Data()["Datas"][id]["Type"] = "Spectrum";  // no values to write
    Data()["ActData1"] = id;
    Register(KESTROLA_LINK_STAND_IN);
    EXPECT_EQ(Open("SearchIT"), S_OK);
    const std::vector<VQPromptRequest> asked = VQHeadlessPrompt().Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text.rfind(u"Cannot save <", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(folder / "temp" / "links" / "exportKnowItAll.zmb"));
    EXPECT_FALSE(std::filesystem::exists(record));
}

// An export folder others may write into, or an export file that cannot be
// made (a folder stands in its place): the user is told and nothing starts.
TEST_F(KnowItAllTest, AnExportPlaceThatCannotBeUsedIsTold) {
    NewSpectrum();
    Register(KESTROLA_LINK_STAND_IN);
    const std::filesystem::path links = folder / "temp" / "links";
    const std::filesystem::path file = links / "exportKnowItAll.zmb";
    std::filesystem::create_directories(links);
    for (const bool shared : {true, false}) {
        SCOPED_TRACE(shared);
        VQHeadlessPrompt().ClearLog();
        std::filesystem::permissions(
            links, shared ? std::filesystem::perms::all : std::filesystem::perms::owner_all);
        // A folder where the file belongs cannot be replaced by it.
        if (!shared) std::filesystem::create_directories(file / "kept");
        EXPECT_EQ(Open("SearchIT"), S_OK);
        const std::vector<VQPromptRequest> asked = VQHeadlessPrompt().Asked();
        ASSERT_EQ(asked.size(), 1u);
        const std::u16string expected =
            shared ? u"Cannot use <" + kestrola::os::utf8ToUtf16(links.string()) + u">"
                   : u"Cannot create <" + kestrola::os::utf8ToUtf16(file.string()) + u">";
        EXPECT_EQ(asked[0].text.rfind(expected, 0), 0u);
        EXPECT_FALSE(std::filesystem::exists(record));
    }
}

// The top bar: the "KNOWITALL" button, greyed while no spectrum is active,
// opens the identification plug-in; its pop-up offers both plug-ins. The
// settings panel holds the title and the path button; the path starts at
// the default place and takes what the folder dialog gives.
TEST_F(KnowItAllTest, TheTopBarAndTheSettingsPanelDeclareTheirControls) {
    const uint32_t k = static_cast<uint32_t>(Key());
    const auto keyOf = [&](const char* command) {
        return static_cast<int32_t>(GetHash(command) + k);
    };
    const int32_t expert = keyOf("&CVQExporter::Oper,GetParam_(VQI_EXPERT_OPEN),GetParam_()");
    const int32_t search = keyOf("&CVQExporter::Oper,GetParam_(VQI_SEARCH_OPEN),GetParam_()");
    for (const int32_t state : {4, 0}) {
        SCOPED_TRACE(state);
        gui->m_pBusyWord->store(state);
        recorder.widgets.clear();
        world->Root().Runner().m_Host.CallHooks("CustomTopBar", 0, 0, gui, 0, 0, 0);
        std::string layout;
        for (const auto& w : recorder.widgets)
            layout += std::to_string(w.kind) + (w.text.empty() ? "" : ":" + w.text) + " ";
        EXPECT_EQ(layout, "22:KNOWITALL 1 20 1 28:IDExpert 28:SearchIT 2 2 ");
        ASSERT_EQ(recorder.widgets.size(), 8u);
        const auto& button = recorder.widgets[0];
        EXPECT_EQ(button.tip, "KNOWITALL");
        EXPECT_EQ(button.flags, state ? 16384u : 16384u | 256u);
        EXPECT_EQ(button.key, expert);
        EXPECT_EQ(button.p1, 2);
        EXPECT_EQ(recorder.widgets[2].flags, 0x101000u);
        EXPECT_EQ(recorder.widgets[2].a, 1);
        EXPECT_EQ(recorder.widgets[4].key, expert);
        EXPECT_EQ(recorder.widgets[4].p1, 2);
        EXPECT_EQ(recorder.widgets[5].key, search);
        EXPECT_EQ(recorder.widgets[5].p1, 0);
    }
    gui->m_pBusyWord->store(4);

    EXPECT_EQ(std::string(Setup()["Path"].GetString().c_str()),
              "C:\\Program Files\\EVRI\\Solo+MIA\\application\\app_bin\\win32");
    recorder.widgets.clear();
    world->Root().Runner().m_Host.CallHooks("CustomGUI", Key(), 0, gui, 0, 0, 0);
    std::string layout;
    for (const auto& w : recorder.widgets)
        layout += std::to_string(w.kind) + (w.text.empty() ? "" : ":" + w.text) + " ";
    EXPECT_EQ(layout, "31:KnowItAll 1 19 2 1 28:Set KnowItAll path 2 ");
    ASSERT_EQ(recorder.widgets.size(), 7u);
    EXPECT_EQ(recorder.widgets[0].flags, 1u);
    EXPECT_EQ(recorder.widgets[0].key, Key());
    EXPECT_EQ(recorder.widgets[2].flags, 0x1000u);
    EXPECT_EQ(recorder.widgets[2].a, 1);
    const auto* find =
        recorder.BoundTo(keyOf("&CVQExporter::Oper,GetParam_(VQI_SEARCH_FIND),GetParam_()"));
    ASSERT_NE(find, nullptr);
    const CommandRecorder::Widget bound = *find;
    for (const char16_t* answer : {u"/opt/kia/bin", u""}) {
        kestrola::ui::setFolderDialogAnswerForTests(std::u16string(answer));
        EXPECT_EQ(bound.method(bound.object, bound.p1, bound.p2, gui), S_OK);
        EXPECT_EQ(kestrola::os::cp1252ToUtf16(Setup()["Path"].GetString().c_str()), answer);
    }
    kestrola::ui::setFolderDialogAnswerForTests(std::nullopt);
}

}  // namespace
