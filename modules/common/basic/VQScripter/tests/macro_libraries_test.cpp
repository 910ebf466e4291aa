// The macro libraries of the logged-in user: read at the first idle pass and
// again when another user logs in, the user's own macros first.

#include "scripter_fixture.h"

#include "app/assembly/testing/recording_widger.h"
#include "app/assembly/testing/test_widget_service.h"
#include "platform/os/files.h"
#include "test_application.h"

namespace {

class MacroLibrariesTest : public ScripterTest {
protected:
    ~MacroLibrariesTest() override {
        std::error_code ignored;
        if (!libraries.empty()) std::filesystem::remove_all(libraries, ignored);
    }
    void WriteLibrary(const std::string& user, std::string_view text) {
        std::filesystem::create_directories(libraries);
        ASSERT_TRUE(kestrola::os::writeWholeFile(libraries / (user + ".vbm"), text).ok());
    }
    void LogIn(const char16_t* name) {
        (*gui->m_pConfigVars)["Common"]["Temp"]["User"]["Name"] = name;
    }
    void Idle() { VQCallHooks(&world->Root(), "Idle", 0, 0, gui); }
    std::vector<std::string> MacroNames() const {
        std::vector<std::string> names;
        const CVQVar list = Params(gui)["MACRO_LIST"];
        for (int32_t i = 0; i < list.GetSize(); ++i)
            names.push_back(list[i]["Name"].GetString().c_str());
        return names;
    }
    std::filesystem::path Path(const char* node) const {
        return Params(gui)[node].GetString().c_str();
    }
    int32_t EditorOpen() const { return Params(gui)["EditorOpen"]; }

    std::filesystem::path libraries;  // the users' own libraries, in the user data folder
};

TEST_F(MacroLibrariesTest, TheUsersLibraryIsReadAtTheFirstIdlePassAndWhenTheUserChanges) {
    LoadModule();
    Params(gui)["EditorOpen"] = 1;

    // Nobody logged in: the library of "Default", in the user data folder,
    // then the maker's library of the program folder.
    Idle();
    EXPECT_EQ(Path("CUSTOM_MACRO_PATH").filename(), "Default.vbm");
    EXPECT_EQ(Path("CUSTOM_MACRO_PATH").parent_path().filename(), "macros");
    EXPECT_EQ(Path("MACRO_PATH").filename(), "vantrel.vbm");
    EXPECT_EQ(Path("MACRO_PATH").parent_path().parent_path(), std::filesystem::path(Stage()));
    EXPECT_TRUE(MacroNames().empty()) << "no library written yet";
    EXPECT_EQ(EditorOpen(), 0);
    libraries = Path("CUSTOM_MACRO_PATH").parent_path();
    WriteLibrary("Default", "<!Home;Motors;Goes home\r\nx = 0\r\n");
    WriteLibrary("Anna", "<!Scan;Custom;\r\ny = 1\r\n<!Dark;Custom;\r\nz = 2\r\n");

    // The same user at the next pass: nothing is read again.
    Params(gui)["EditorOpen"] = 1;
    Idle();
    EXPECT_TRUE(MacroNames().empty());
    EXPECT_EQ(EditorOpen(), 1);

    // Another user: that user's macros replace the list, and the editor
    // loads its script again when next built.
    LogIn(u"Anna");
    Idle();
    EXPECT_EQ(MacroNames(), (std::vector<std::string>{"Scan", "Dark"}));
    EXPECT_EQ(Path("CUSTOM_MACRO_PATH"), libraries / "Anna.vbm");
    EXPECT_EQ(EditorOpen(), 0);

    // User names compare without regard to case.
    Params(gui)["EditorOpen"] = 1;
    LogIn(u"ANNA");
    Idle();
    EXPECT_EQ(EditorOpen(), 1);

    // Logged out again: "Default" and its library.
    LogIn(u"");
    Idle();
    EXPECT_EQ(MacroNames(), (std::vector<std::string>{"Home"}));

    // A user without a library of their own has an empty list and the path
    // where creating a macro will write it.
    LogIn(u"Bert");
    Idle();
    EXPECT_TRUE(MacroNames().empty());
    EXPECT_EQ(Path("CUSTOM_MACRO_PATH"), libraries / "Bert.vbm");

    // A user name is a file name in the users' folder, whatever it holds.
    for (const char16_t* name : {u"../../outside", u"..\\up\\there"}) {
        LogIn(name);
        Idle();
        const auto path = Path("CUSTOM_MACRO_PATH");
        EXPECT_EQ(path.parent_path(), libraries) << path;
        EXPECT_EQ(path.filename().string().find_first_of("/\\"), std::string::npos) << path;
    }
}

// User names compare without regard to case, so a user's own library is
// theirs however the name is typed at the next login: the file already there
// is read and written, and no second library is begun beside it.
TEST_F(MacroLibrariesTest, TheUsersOwnLibraryIsFoundWhateverTheCaseOfTheName) {
    LoadModule();
    Idle();
    libraries = Path("CUSTOM_MACRO_PATH").parent_path();
    WriteLibrary("Anna", "<!Scan;Custom;\r\ny = 1\r\n");
    for (const char16_t* name : {u"ANNA", u"Bert", u"anna"}) {
        LogIn(name);
        Idle();
    }
    EXPECT_EQ(Path("CUSTOM_MACRO_PATH"), libraries / "Anna.vbm");
    EXPECT_EQ(MacroNames(), (std::vector<std::string>{"Scan"}));
    // A user without a library still gets the name as typed.
    LogIn(u"Carla");
    Idle();
    EXPECT_EQ(Path("CUSTOM_MACRO_PATH"), libraries / "Carla.vbm");
}

// The maker's library and the constants come from the program folder, the
// maker's macros after the user's own; deleting one of the user's macros
// reads the two macro libraries again but not the constants, and leaves the
// editor as it is.
TEST_F(MacroLibrariesTest, TheMakersMacrosFollowTheUsersAndARebuildLeavesTheConstants) {
    App();
    kestrola::testing::TestWidgetService widgets;
    VQServices services = world->Root().Services();
    services.pWidgets = &widgets;
    world->Root().SetServices(services);
    LoadModule();
    const std::filesystem::path program = folder / "program";
    std::filesystem::create_directories(program / "macros");
    ASSERT_TRUE(kestrola::os::writeWholeFile(program / "macros" / "vantrel.vbm",
                                             "<!Home;Motors;Goes home\r\nx = 0\r\n"
                                             "<!Dark;Detector;\r\ny = 1\r\n")
                    .ok());
    ASSERT_TRUE(kestrola::os::writeWholeFile(program / "macros" / "constants.vbm",
                                             "' Widgets\r\nConst VQW_A = 4\r\n")
                    .ok());
    world->Root().Runner().SetFolders(Wide(program) + u"/", Wide(Stage()) + u"/");
    LogIn(u"Anna");
    Idle();
    libraries = Path("CUSTOM_MACRO_PATH").parent_path();
    EXPECT_EQ(MacroNames(), (std::vector<std::string>{"Home", "Dark"}))
        << "no library of the user's own yet";
    EXPECT_EQ(Path("MACRO_PATH"), program / "macros" / "vantrel.vbm");
    EXPECT_EQ(Params(gui)["MACRO_CONSTANTS"].GetSize(), 1);

    WriteLibrary("Anna", "<!Scan;Custom;\r\nz = 2\r\n<!Map;Custom;\r\nw = 3\r\n");
    LogIn(u"Bert");
    Idle();
    LogIn(u"Anna");
    Idle();
    EXPECT_EQ(MacroNames(), (std::vector<std::string>{"Scan", "Map", "Home", "Dark"}));

    // The constants change on disk; the user deletes the first macro, one of theirs.
    ASSERT_TRUE(kestrola::os::writeWholeFile(program / "macros" / "constants.vbm",
                                             "Const VQW_A = 4\r\nConst VQW_B = 5\r\n")
                    .ok());
    kestrola::testing::RecordingWidger panel;
    widgets.current = &panel;
    world->Root().Host().CallHooks("RightTreat", 0, 0, gui, 0, 0, 0);
    widgets.current = nullptr;
    const auto* run = panel.Find("Run script");
    ASSERT_TRUE(run && run->method);
    Params(gui)["EditorOpen"] = 1;
    Params(gui)["MACRO_INDEX"] = 0;
    run->method(run->object, 23, 0, gui);  // remove the chosen macro
    EXPECT_EQ(MacroNames(), (std::vector<std::string>{"Map", "Home", "Dark"}));
    EXPECT_EQ(Params(gui)["MACRO_CONSTANTS"].GetSize(), 1) << "the constants are not read again";
    EXPECT_EQ(EditorOpen(), 1);
}

// A user library the install tree holds is read while the user has no copy
// of their own, at the first pass as at every rebuild; a change is written
// to the user's copy and the install tree's stays as it was.
TEST_F(MacroLibrariesTest, AUserLibraryOfTheInstallTreeIsReadAndChangesGoToTheUsersCopy) {
    App();
    kestrola::testing::TestWidgetService widgets;
    VQServices services = world->Root().Services();
    services.pWidgets = &widgets;
    world->Root().SetServices(services);
    LoadModule();
    const std::filesystem::path program = folder / "program";
    std::filesystem::create_directories(program / "macros");
    const std::string installed = "<!Scan;Custom;\r\nz = 2\r\n<!Map;Custom;\r\nw = 3\r\n";
    ASSERT_TRUE(kestrola::os::writeWholeFile(program / "macros" / "Anna.vbm", installed).ok());
    ASSERT_TRUE(kestrola::os::writeWholeFile(program / "macros" / "vantrel.vbm",
                                             "<!Home;Motors;Goes home\r\nx = 0\r\n")
                    .ok());
    world->Root().Runner().SetFolders(Wide(program) + u"/", Wide(Stage()) + u"/");
    LogIn(u"Anna");
    Idle();
    libraries = Path("CUSTOM_MACRO_PATH").parent_path();
    EXPECT_EQ(MacroNames(), (std::vector<std::string>{"Scan", "Map", "Home"}));

    kestrola::testing::RecordingWidger panel;
    widgets.current = &panel;
    world->Root().Host().CallHooks("RightTreat", 0, 0, gui, 0, 0, 0);
    widgets.current = nullptr;
    const auto* run = panel.Find("Run script");
    ASSERT_TRUE(run && run->method);
    Params(gui)["MACRO_INDEX"] = 0;
    run->method(run->object, 23, 0, gui);  // remove the chosen macro
    EXPECT_EQ(MacroNames(), (std::vector<std::string>{"Map", "Home"}));
    std::string kept, mine;
    ASSERT_TRUE(kestrola::os::readWholeFile(program / "macros" / "Anna.vbm", kept));
    EXPECT_EQ(kept, installed);
    ASSERT_TRUE(kestrola::os::readWholeFile(libraries / "Anna.vbm", mine));
    EXPECT_EQ(mine.find("Scan"), std::string::npos);
    EXPECT_NE(mine.find("<!Map;"), std::string::npos);
}

}  // namespace
