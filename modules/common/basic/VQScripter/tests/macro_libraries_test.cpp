// The macro libraries of the logged-in user: read at the first idle pass and
// again when another user logs in, the user's own macros first.

#include "scripter_fixture.h"

#include "platform/os/files.h"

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

}  // namespace
