// The chemometrics link against the stand-in automation server: the flags
// put once, the command text, the reused server and "Close".

#include "app/core/messages/user_prompt.h"
#include "hardware/testing/outside_programs/eigenvector_stand_in.h"
#include "modules/common/custom/shared/outside_link/testing/link_test_support.h"

namespace {

using kestrola::testing::eigenvectorRecord;

class EigenvectorLinkTest : public LinkTest {
protected:
    EigenvectorLinkTest() : LinkTest("VQEigenvectorLink") {
        kestrola::testing::registerEigenvectorStandIn();
        gui->m_pBusyWord->store(4);  // the top bar's button is enabled
    }
    ~EigenvectorLinkTest() override { kestrola::testing::revokeEigenvectorStandIn(); }
    int32_t NewMap() {
        const int32_t id = NewSpectrum();
        const CVQVar data = Data()["Datas"][id];
        data["Type"] = "SpIm";
        std::vector<float> values(64 * 4, 1.5f), rows = {0, 1, 2, 3};
        {
            BlockAccess block(data["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, 256);
            std::copy(values.begin(), values.end(), block.floats());
        }
        {
            BlockAccess block(data["Matrix"]["Axis"][2]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, 4);
            std::copy(rows.begin(), rows.end(), block.floats());
        }
        Data()["ActDataType"]["SpIm"] = id;
        return id;
    }
    int32_t Export() { return Press("&CVQExporter::Oper,GetParam_(VQI_SEARCH_OPEN),GetParam_()"); }
    int32_t Close() {
        CVQParList none("Mode", CVQPar(int32_t{0}));
        return VQEntryPoint(&world->Root(), static_cast<int32_t>(GetHash("Close")), &none, gui);
    }
};

TEST_F(EigenvectorLinkTest, TheServerIsMadeOnceAndLoadsEachExportedMap) {
    const int32_t id = NewMap();
    // The server is made in the program's folder, the one the path button sets.
    const fs::path program = folder / "Solo+MIA" / "app_bin";
    fs::create_directories(program);
    Setup()["Path"] = program.string().c_str();
    const fs::path before = fs::current_path();
    ASSERT_EQ(Export(), S_OK);
    ASSERT_EQ(Export(), S_OK);
    fs::current_path(before);
    const auto record = eigenvectorRecord();
    EXPECT_EQ(record.created, 1);
    EXPECT_EQ(fs::path(record.createdIn), program);
    ASSERT_EQ(record.puts.size(), 2u);
    EXPECT_EQ(record.puts[0], std::make_pair(1745027080, false));
    EXPECT_EQ(record.puts[1], std::make_pair(1745027079, true));
    const std::string file = (folder / "temp" / "links" / "exportEigenvector.zmc").string();
    ASSERT_EQ(record.commands.size(), 2u);
    EXPECT_EQ(kestrola::os::utf16ToUtf8(record.commands[1]),
              ":plain; data='" + file + "'; obj=evrigui('analysis'); obj.setXblock(data);");
    EXPECT_GT(fs::file_size(file), 100u);
    const CVQVar data = Data()["Datas"][id];
    EXPECT_NE(static_cast<int32_t>(data["Stamp"]["FileDirty"]), data.GetStamp()) << "still modified";
    EXPECT_EQ(Close(), S_OK);
    EXPECT_EQ(eigenvectorRecord().closes, 1);
}

TEST_F(EigenvectorLinkTest, CloseWithoutExportAndAMissingMapDoNothing) {
    EXPECT_EQ(Close(), S_OK);
    EXPECT_EQ(eigenvectorRecord().closes, 0);
    EXPECT_EQ(Export(), -1);
    EXPECT_EQ(eigenvectorRecord().created, 0);
}

// A refused command goes to the error list, also when the program gives
// its answer as a real or a short integer.
TEST_F(EigenvectorLinkTest, ARefusedCommandGoesToTheErrorList) {
    NewMap();
    kestrola::testing::failNextEigenvectorCommands(5);
    const CVQVar errors = Data()["Info"]["Temp"]["ErrFull"];
    for (const VARTYPE type : {VT_I4, VT_R8, VT_I2}) {
        SCOPED_TRACE(type);
        kestrola::testing::answerEigenvectorCommandsAs(type);
        const int32_t before = errors.GetSize();
        ASSERT_EQ(Export(), S_OK);
        ASSERT_EQ(errors.GetSize(), before + 1);
        EXPECT_NE(std::string(errors[before].GetString().c_str()).find("stand-in refused"), std::string::npos);
    }
}

// An automation error on the way to the program is shown in the exception
// box and the command answers S_OK: a missing server, and a server that
// refuses a flag, which is then not taken as made (no command goes to it,
// and the next export makes a server again).
TEST_F(EigenvectorLinkTest, AutomationErrorsAreShownAndAServerRefusingItsFlagsIsNotKept) {
    NewMap();
    Close();  // the module's server of an earlier test goes
    VQHeadlessPrompt().ClearLog();
    kestrola::testing::revokeEigenvectorStandIn();
    ASSERT_EQ(Export(), S_OK);
    kestrola::testing::registerEigenvectorStandIn();
    kestrola::testing::failEigenvectorProperty(1745027079, DISP_E_EXCEPTION, u"stand-in", u"no window");
    ASSERT_EQ(Export(), S_OK);
    std::vector<VQPromptRequest> asked = VQHeadlessPrompt().Asked();
    ASSERT_EQ(asked.size(), 2u);
    for (const VQPromptRequest& box : asked) EXPECT_EQ(box.title, u"EigenvectorLink Exception");
    EXPECT_EQ(eigenvectorRecord().created, 1);
    EXPECT_TRUE(eigenvectorRecord().commands.empty());
    kestrola::testing::failEigenvectorProperty(1745027079, S_OK);
    ASSERT_EQ(Export(), S_OK);
    EXPECT_EQ(VQHeadlessPrompt().Asked().size(), 2u);
    EXPECT_EQ(eigenvectorRecord().created, 2);
    EXPECT_EQ(eigenvectorRecord().commands.size(), 1u);
}

// The top bar's button is live only while a map is active; a map with no
// unsaved changes still counts as saved after its export; the path button's
// folder chooser sets the program's place and its cancel empties it.
TEST_F(EigenvectorLinkTest, TheButtonFollowsBitTwoOfTheStateWordAndASavedMapStaysSaved) {
    // The button is enabled by bit 2 of the state word alone; without a
    // map a press does nothing.
    for (const auto& [state, disabled] : {std::pair{0u, 0x100u}, std::pair{8u, 0x100u}, std::pair{4u, 0u}}) {
        uint32_t flags = 0;
        gui->m_pBusyWord->store(static_cast<int32_t>(state));
        EXPECT_EQ(Press("&CVQExporter::Oper,GetParam_(VQI_SEARCH_OPEN),GetParam_()", &flags), -1);
        EXPECT_EQ(flags & 0x100u, disabled) << "state " << state;
    }
    const int32_t id = NewMap();
    const CVQVar data = Data()["Datas"][id];
    data["Stamp"]["FileDirty"] = data.GetStamp();
    ASSERT_EQ(Export(), S_OK);
    EXPECT_EQ(static_cast<int32_t>(data["Stamp"]["FileDirty"]), data.GetStamp()) << "still saved";

    world->Root().Runner().m_Host.CallHooks("CustomGUI", static_cast<int32_t>(GetHash("VQEigenVectorLink")), 0,
                                            gui, 0, 0, 0);
    const int32_t key = static_cast<int32_t>(
        GetHash("&CVQExporter::Oper,GetParam_(VQI_SEARCH_FIND),GetParam_()") + static_cast<uint32_t>(Key()));
    ASSERT_NE(recorder.BoundTo(key), nullptr);
    const CommandRecorder::Widget find = *recorder.BoundTo(key);
    for (const char16_t* answer : {u"/opt/evri/app_bin", u""}) {
        kestrola::ui::setFolderDialogAnswerForTests(std::u16string(answer));
        EXPECT_EQ(find.method(find.object, find.p1, find.p2, gui), S_OK);
        EXPECT_EQ(kestrola::os::cp1252ToUtf16(Setup()["Path"].GetString().c_str()), answer);
    }
    kestrola::ui::setFolderDialogAnswerForTests(std::nullopt);
}

}  // namespace
