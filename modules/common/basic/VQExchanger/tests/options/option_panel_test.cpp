// The filters' option panels: check boxes in the parent window that show
// their filter's bits and store a click at once.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "../../exchanger.h"
#include "formats/ZMBFileManager/native_filter.h"
#include "formats/ZMBOrvelleFile/grams_filter.h"
#include "formats/ZMBOrvelleFile/text_filter.h"
#include "formats/common/zmb_creators.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"

namespace {

namespace ui = kestrola::ui;

// The fixture gives each test its own parent window and an exchanger with three creators. The
// destructor's body runs before the members are torn down, so the window and the panels in it go
// while host still exists.
class OptionPanelTest : public ::testing::Test {
protected:
    OptionPanelTest() {
        ui::ensureApplication();
        // gtest builds the fixture anew for each test, so the class may already be registered by
        // an earlier one.
        if (!ui::IsWindowClassRegistered(u"OptionHost"))
            ui::RegisterWindowClass(u"OptionHost", &ui::DefWindowProcW, -1, 0);
        parent =
            ui::CreateWindowExW(0, u"OptionHost", u"Options", WS_VISIBLE, 0, 0, 340, 100, 0, 0);
        host.AddCreator(ZMBCreateFileManagerObject);
        host.AddCreator(ZMBCreateOrvelleObject);
        host.AddCreator(ZMBCreateDataMatrixObject);
    }
    ~OptionPanelTest() override { ui::DestroyWindow(parent); }
    // T must be the class that the name creates, since the cast is not checked. A failed request
    // is reported by the expectation but does not stop the test by itself.
    template <class T>
    T* Filter(const char* name) {
        IZMBObject* object = nullptr;
        EXPECT_EQ(
            host.CreateObject(name, nullptr, &object, nullptr, nullptr, nullptr, nullptr, nullptr),
            S_OK);
        return static_cast<T*>(object);
    }
    // A missing control fails with its number; any state other than 0 counts as checked.
    bool Checked(int32_t control) {
        const HWND box = ui::GetDlgItem(parent, control);
        EXPECT_NE(box, 0u) << control;
        return ui::SendMessageW(box, BM_GETCHECK, 0, 0) != 0;
    }
    // SendMessageW returns once the click is handled, so a test can look at the filter's bits on
    // the very next line.
    void Click(int32_t control) {
        ui::SendMessageW(ui::GetDlgItem(parent, control), BM_CLICK, 0, 0);
    }

    CVQKestrola host;
    HWND parent = 0;
};

TEST_F(OptionPanelTest, TheNativePanelShowsAndSetsCompressionOfTheKindAskedFor) {
    auto* native = Filter<CZMBNativeFilter>("FileFilter.Native");
    const char* save = nullptr;
    // The strings are asked for before the panel is shown, because that request settles which kind
    // of file the box then stands for.
    native->GetStrings(nullptr, &save, nullptr, nullptr, 0, 0, 3);  // a map: ".zmc"
    ASSERT_EQ(native->ShowOptions(static_cast<intptr_t>(parent), 0, 0), S_OK);
    EXPECT_EQ(ui::GetWindowTextString(ui::GetDlgItem(parent, 5000)), u"Compress data");
    EXPECT_TRUE(Checked(5000));  // ".zmc" words start compressed (3)
    Click(5000);
    EXPECT_FALSE(Checked(5000));
    // The box owns one bit of the mode: the click takes 3 down to 1, and the second click below
    // brings it back to 3. The other kind's mode has to stay at 1.
    EXPECT_EQ(native->m_aMode[0], 1);
    EXPECT_EQ(native->m_aMode[1], 1);
    Click(5000);
    EXPECT_EQ(native->m_aMode[0], 3);
}

TEST_F(OptionPanelTest, TheGramsAndTextPanelsStoreEachBoxInItsBit) {
    auto* grams = Filter<CZMBGramsFilter>("FileFilter.Grams");
    ASSERT_EQ(grams->ShowOptions(static_cast<intptr_t>(parent), 0, 0), S_OK);
    struct Case {
        int32_t control;
        int32_t bit;
    };
    int32_t expected = 0;
    // The control numbers run on by one but the bits do not, so each pair is listed. The expected
    // value adds up over the clicks: 0x01, 0x03, 0x0B, 0x2B, which also shows that a click leaves
    // the earlier bits alone.
    for (const Case c : {Case{5000, 0x01}, Case{5001, 0x02}, Case{5002, 0x08}, Case{5003, 0x20}}) {
        EXPECT_FALSE(Checked(c.control)) << c.control;
        Click(c.control);
        expected |= c.bit;
        EXPECT_EQ(grams->m_nOptions, expected) << c.control;
    }
    EXPECT_EQ(ui::GetWindowTextString(ui::GetDlgItem(parent, 5000)), u"\"Old\" format");

    // Both panels number their boxes from the same range (5001 is used in each), so the text panel
    // gets a parent of its own; in a shared one GetDlgItem could find the grams box.
    HWND second = ui::CreateWindowExW(0, u"OptionHost", u"Text", WS_VISIBLE, 0, 0, 200, 60, 0, 0);
    auto* text = Filter<CZMBTextFilter>("FileFilter.Text");
    ASSERT_EQ(text->ShowOptions(static_cast<intptr_t>(second), 0, 0), S_OK);
    const HWND axes = ui::GetDlgItem(second, 5001);
    EXPECT_EQ(ui::GetWindowTextString(axes), u"Save axes");
    EXPECT_NE(ui::SendMessageW(axes, BM_GETCHECK, 0, 0), 0);  // "Mode" starts at 1
    ui::SendMessageW(axes, BM_CLICK, 0, 0);
    EXPECT_EQ(text->m_nMode, 0);
    // The fixture destroys only its own parent, so this window is closed here.
    ui::DestroyWindow(second);
    // No window: refused, nothing made.
    EXPECT_EQ(host.ShowOptionPanel(text, 0, nullptr, 0), E_FAIL);
}

// The folder names match in any case but only as whole names, so "Releases" stays. The two nested
// rows fix the order: a closing Debug is dropped first and then a closing Release, which takes
// Release/Debug away entirely but leaves Debug in Debug/Release.
TEST(LibraryFolder, ABuildsDebugOrReleaseFolderStandsForTheFolderAbove) {
    const struct {
        const char* module;
        const char* folder;
    } cases[] = {
        {"/opt/k/Modules/Common/Basic/VQExchanger.so", "/opt/k/Modules/Common/Basic/"},
        {"/opt/k/Modules/Common/Basic/Release/VQExchanger.so", "/opt/k/Modules/Common/Basic/"},
        {"/opt/k/Modules/Common/Basic/debug/VQExchanger.so", "/opt/k/Modules/Common/Basic/"},
        {"/opt/k/Release/Debug/VQExchanger.so", "/opt/k/"},
        {"/opt/k/Debug/Release/VQExchanger.so", "/opt/k/Debug/"},
        {"/opt/k/Releases/VQExchanger.so", "/opt/k/Releases/"},
    };
    for (const auto& c : cases) EXPECT_EQ(LibraryFolderOf(c.module), c.folder) << c.module;
}

}  // namespace

namespace {

// The format libraries load from a folder under their own names or with
// the "lib" prefix; a folder without them gives no creator, so nothing can
// be made and every request fails.
TEST(FormatLibraries, EachLoadsAsNameDotSoOrWithTheLibPrefix) {
    namespace fs = std::filesystem;
    const fs::path staged = fs::path(KESTROLA_STAGE_DIR) / "MODULES" / "COMMON" / "BASIC";
    // A symbolic link can be made to a target that does not exist, so the library is checked
    // first; otherwise its absence would look like a loading failure.
    ASSERT_TRUE(fs::exists(staged / "ZMBDataMatrix.so"));
    std::string pattern = (fs::temp_directory_path() / "formats-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so pattern must be writable and folder
    // is taken from it only afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    // One library gets the prefixed name and the other the plain one, so both spellings are tried
    // in a single load.
    fs::create_symlink(staged / "ZMBDataMatrix.so", folder / "libZMBDataMatrix.so");
    fs::create_symlink(staged / "ZMBBaseTable.so", folder / "ZMBBaseTable.so");

    CVQKestrola host;
    // The folder is passed with its closing slash, the same form LibraryFolderOf returns.
    host.LoadCreatorsFrom(folder.string() + "/");
    IZMBObject* made = nullptr;
    EXPECT_EQ(host.CreateObject("DataMatrix", nullptr, &made, nullptr, nullptr, nullptr, nullptr,
                                nullptr),
              S_OK)
        << "lib-prefixed";
    EXPECT_EQ(
        host.CreateObject("Table", nullptr, &made, nullptr, nullptr, nullptr, nullptr, nullptr),
        S_OK);
    EXPECT_EQ(host.CreateObject("FileFilter.Native", nullptr, &made, nullptr, nullptr, nullptr,
                                nullptr, nullptr),
              E_FAIL)
        << "no file manager in the folder";
    host.TrimObjects(0);

    CVQKestrola empty;
    empty.LoadCreatorsFrom((folder / "none").string() + "/");
    EXPECT_FALSE(empty.HasCreators());
    fs::remove_all(folder);
}

}  // namespace
