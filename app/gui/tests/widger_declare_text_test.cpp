/*
 * Checks that declared widgets reach native windows with the right text, list items, ranges, frame
 * records and pictures. Most tests follow one path: a builder declares widgets into the table,
 * EnsureWindow gives the entries a window, and a second Declare of the same builder fills those
 * windows, which are then read back with window messages. Builders often capture locals by
 * reference, so changing a local and declaring again plays the part of a changed panel. The bitmap
 * tests add a temporary install and user tree and compare handles or sizes from LoadWidgetBitmap.
 * Folder roots, log sink and log level are set through free functions, not through the widger, so
 * tests that change them put them back.
 */
#include <filesystem>
#include <string>
#include <vector>

#include "app/gui/tests/widger_declare_support.h"
#include "app/gui/widger/show/skin.h"
#include "platform/os/folders.h"
#include "platform/os/log.h"
#include "platform/os/text.h"
#include "platform/ui/gdi.h"
#include "platform/ui/image_file.h"
#include "platform/ui/image_list.h"
#include "sdk/vq_app_flags.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_table.h"

namespace ui = kestrola::ui;

using DeclareTextTest = DeclareFixture;

// Feeds one text per row through DisplayText and compares the whole result. The Chi2 match ignores
// case and rewrites the first occurrence only, whereas both units in "cm-\xB9 and 1/cm" are
// rewritten. An empty text comes back empty, not null; null in gives null out.
TEST_F(DeclareTextTest, DisplayTextSpellsChiSquareAndInverseCentimetres) {
    struct Case {
        const char* text;
        // Chooses the minus sign of the exponent: false gives the overline U+203E, true a plain
        // hyphen, each followed by superscript one.
        bool tooltip;
        std::u16string shown;
    };
    // In the "cm-\xB9" rows the unit already arrives with a superscript one as a single byte. The
    // space after it matters in the source too, since it ends the hex escape.
    const Case cases[] = {
        {"Chi2", false, u"\u03C7\u00B2"},
        {"cHI2", true, u"\u03C7\u00B2"},
        {"Reduced Chi2 of Chi2", false, u"Reduced \u03C7\u00B2 of Chi2"},
        {"Shift (1/cm)", false, u"Shift (cm\u203E\u00B9)"},
        {"Shift (1/cm)", true, u"Shift (cm-\u00B9)"},
        {"cm-\xB9 and 1/cm", false, u"cm\u203E\u00B9 and cm\u203E\u00B9"},
        {"cm-\xB9 and 1/cm", true, u"cm-\u00B9 and cm-\u00B9"},
        {"1/cm abs", false, u"cm\u203E\u00B9 abs"},
        {"", false, u""},
        {"Plain", true, u"Plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const char16_t* shown = widger->DisplayText(c.text, 0, c.tooltip, 0);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(std::u16string(shown), c.shown);
    }
    EXPECT_EQ(widger->DisplayText(nullptr, 0, false, 0), nullptr);
}

// Twelve units go in, and the overline, which appears once per rewritten unit, is counted in the
// result. Eleven are found and the twelfth must survive as plain "1/cm", so the limit leaves the
// rest of the text in place instead of cutting it off.
TEST_F(DeclareTextTest, DisplayTextRewritesAtMostElevenUnits) {
    std::string text;
    for (int i = 0; i < 12; ++i) text += "1/cm ";
    const std::u16string shown = widger->DisplayText(text.c_str(), 0, false, 0);
    size_t rewritten = 0;
    for (size_t at = shown.find(u"\u203E"); at != std::u16string::npos;
         at = shown.find(u"\u203E", at + 1))
        ++rewritten;
    EXPECT_EQ(rewritten, 11u);
    EXPECT_NE(shown.find(u"1/cm"), std::u16string::npos);
}

// VQW_WIDE_TEXT marks the pointer as UTF-16 rather than narrow text. The Cyrillic word has to come
// through unchanged while the unit behind it is still rewritten, so wide text takes part in the
// same replacements. The micro sign must stay U+00B5 and not turn into the Greek letter mu.
TEST_F(DeclareTextTest, WideTextsOutsideTheCodePageAreShownAsGiven) {
    const char16_t* text = u"\u041F\u0440\u043E\u0431\u0430 1/cm";
    EXPECT_EQ(std::u16string(widger->DisplayText(text, VQW_WIDE_TEXT, false, 0)),
              u"\u041F\u0440\u043E\u0431\u0430 cm\u203E\u00B9");
    EXPECT_EQ(std::u16string(widger->DisplayText(u"\u00B5m", VQW_WIDE_TEXT, false, 0)), u"\u00B5m");
}

// Shows that m_nSignature decides whether a window's text is written. The same panel is declared
// until the text is in place, then once unchanged and once with a new text, and the window is read
// after each step.
TEST_F(DeclareTextTest, WindowTextIsSetWhenTheSignatureChanges) {
    const char* text = "First";
    const VQBuilder panel = [&](IVQWidger& w) {
        Add(w, VQW_KIND_BUTTON, text);
        Add(w, VQW_KIND_LABEL, "Label");
    };
    Declare(panel);
    // Entry 0 is the root the other widgets hang from, so it gets its window before its children
    // do.
    EnsureWindow(0);
    const int32_t button = Named("First");
    const int32_t label = Named("Label");
    const HWND buttonWindow = EnsureWindow(button, u"button");
    const HWND labelWindow = EnsureWindow(label, u"static");
    // The windows were created after the first declaration, so this pass is the one that can put
    // text into them.
    Declare(panel);
    EXPECT_EQ(ui::GetWindowTextString(buttonWindow), u"First");
    EXPECT_EQ(ui::GetWindowTextString(labelWindow), u"Label");
    const int32_t signature = widger->Wid(button).m_nSignature;
    EXPECT_NE(signature, 0);

    // Text written behind the declarations' back serves as a probe: if the next pass set the text
    // again, it would overwrite this.
    ui::SetWindowTextW(buttonWindow, u"changed outside");
    Declare(panel);  // nothing changed: the text is not set again
    EXPECT_EQ(ui::GetWindowTextString(buttonWindow), u"changed outside");

    // The builder holds text by reference, so the same panel now declares "Second". That gives a
    // different signature, and the new text replaces the probe.
    text = "Second";
    Declare(panel);
    EXPECT_EQ(ui::GetWindowTextString(buttonWindow), u"Second");
    EXPECT_NE(widger->Wid(button).m_nSignature, signature);
}

TEST_F(DeclareTextTest, TheFirstChildGetsItsTextToo) {
    // A signature of 0 would read as "unchanged" for the first child of a container.
    const VQBuilder panel = [](IVQWidger& w) { Add(w, VQW_KIND_CHECK, "Only"); };
    Declare(panel);
    EnsureWindow(0);
    const HWND window = EnsureWindow(Named("Only"), u"button");
    Declare(panel);
    EXPECT_EQ(ui::GetWindowTextString(window), u"Only");
}

// Runs one panel against a combo box, a list box and a tab control. Children of these kinds become
// items of the parent control, and their texts get the same unit rewriting as window texts.
// Declaring once more must leave three items, not append three more.
TEST_F(DeclareTextTest, ListItemsAreTheChildrenOfListsAndTabs) {
    struct Case {
        int32_t kind;
        const char16_t* className;
        UINT count;
        UINT read;
    };
    const Case cases[] = {
        {VQW_KIND_COMBO, u"combobox", CB_GETCOUNT, CB_GETLBTEXT},
        {VQW_KIND_LIST, u"listbox", LB_GETCOUNT, LB_GETTEXT},
        {VQW_KIND_TAB, u"SysTabControl32", TCM_GETITEMCOUNT, TCM_GETITEM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Each kind starts from a fresh fixture, so entries and windows of the previous control
        // cannot be found by the name "List". The framework's own TearDown then ends the last
        // round.
        TearDown();
        SetUp();
        const VQBuilder panel = [&](IVQWidger& w) {
            Add(w, c.kind, "List");
            Open(w);
            for (const char* item : {"Red", "Green", "1/cm"}) Add(w, VQW_KIND_LABEL, item);
            Close(w);
        };
        Declare(panel);
        EnsureWindow(0);
        const HWND list = EnsureWindow(Named("List"), c.className);
        // Tab pages are windows of their own; list items have none.
        if (c.kind == VQW_KIND_TAB)
            for (int32_t page : widger->Table().Children(Named("List")))
                EnsureWindow(page, u"static");
        Declare(panel);
        ASSERT_EQ(ui::SendMessageW(list, c.count, 0, 0), 3);
        char16_t buffer[64] = {};
        // A tab item is read through a TCITEMW that names the buffer and its capacity, while combo
        // and list boxes copy straight into the buffer. Index 2 is the third item in each case,
        // "1/cm", expected as cm, overline and superscript one.
        if (c.kind == VQW_KIND_TAB) {
            TCITEMW item;
            item.mask = TCIF_TEXT;
            item.pszText = buffer;
            item.cchTextMax = 64;
            ui::SendMessageW(list, c.read, 2, reinterpret_cast<LPARAM>(&item));
        } else {
            ui::SendMessageW(list, c.read, 2, reinterpret_cast<LPARAM>(buffer));
        }
        EXPECT_EQ(std::u16string(buffer), u"cm\u203E\u00B9");
        Declare(panel);
        EXPECT_EQ(ui::SendMessageW(list, c.count, 0, 0), 3);
    }
}

// Win32 combo boxes have no message to rename an item in place; it has to be deleted and inserted
// again, and deleting the selected item clears the selection. With "Green" selected at index 1 and
// then declared as "Blue", the index must still be 1 afterwards.
TEST_F(DeclareTextTest, ReplacingTheSelectedItemKeepsTheSelection) {
    const char* second = "Green";
    const VQBuilder panel = [&](IVQWidger& w) {
        Add(w, VQW_KIND_COMBO, "List");
        Open(w);
        Add(w, VQW_KIND_LABEL, "Red");
        Add(w, VQW_KIND_LABEL, second);
        Close(w);
    };
    Declare(panel);
    EnsureWindow(0);
    const HWND list = EnsureWindow(Named("List"), u"combobox");
    Declare(panel);
    ui::SendMessageW(list, CB_SETCURSEL, 1, 0);
    second = "Blue";
    Declare(panel);
    EXPECT_EQ(ui::SendMessageW(list, CB_GETCURSEL, 0, 0), 1);
}

// TBM_SETRANGE packs both ends into 16-bit halves of one parameter, where 100000 would be cut to
// 34464. Reading back -5000 and 100000 proves that the ends are passed in full width, sign
// included.
TEST_F(DeclareTextTest, SliderRangeKeepsValuesBeyondSixteenBits) {
    const VQBuilder panel = [](IVQWidger& w) {
        Add(w, VQW_KIND_SLIDER, "Slider", 0, nullptr, -5000, 100000);
    };
    Declare(panel);
    EnsureWindow(0);
    const HWND slider = EnsureWindow(Named("Slider"), u"msctls_trackbar32");
    Declare(panel);
    EXPECT_EQ(ui::SendMessageW(slider, TBM_GETRANGEMIN, 0, 0), -5000);
    EXPECT_EQ(ui::SendMessageW(slider, TBM_GETRANGEMAX, 0, 0), 100000);
}

// Frames declared inside a recording frame are listed under Widgets/Temp/Frames by the key given
// to SetProperty, here 77. Names and IDs run in parallel, so an entry has the same index in both.
TEST_F(DeclareTextTest, FramesInsideARecordedFrameLeaveTheirNames) {
    CVQVar id = Data()["Frames"]["Alpha"];
    id = u"alpha-id";
    const VQBuilder panel = [&](IVQWidger& w) {
        Add(w, VQW_KIND_FRAME, "Outer");
        w.SetProperty(4, 77, 0);
        Open(w);
        // The variable handed over with the frame supplies its entry in IDs, which is why
        // "alpha-id" is expected at index 0.
        Add(w, VQW_KIND_FRAME, "Alpha", 0, &id);
        // A frame with an empty name leaves no entry and no gap: "Beta" follows "Alpha" directly
        // at index 1.
        Add(w, VQW_KIND_FRAME, "");
        Add(w, VQW_KIND_FRAME, "Beta");
        Close(w);
    };
    Declare(panel);
    EnsureWindow(0);
    const int32_t outer = Named("Outer");
    EnsureWindow(outer);
    for (int32_t child : widger->Table().Children(outer)) EnsureWindow(child);
    Declare(panel);
    const CVQVar frames = Data()["Widgets"]["Temp"]["Frames"][77];
    EXPECT_EQ(std::u16string(frames["Names"][0].GetWString().c_str()), u"Alpha");
    EXPECT_EQ(std::u16string(frames["IDs"][0].GetWString().c_str()), u"alpha-id");
    EXPECT_EQ(std::u16string(frames["Names"][1].GetWString().c_str()), u"Beta");
    // Two entries after two declarations: a new pass does not add to the list of the one before.
    EXPECT_EQ(frames["Names"].GetSize(), 2);
}

// A right tab records the section frames its modules declare directly inside
// it; a module's section stores its name in the current-frame word before the
// frame, which leaves the tab's recording where it is.
TEST_F(DeclareTextTest, ModuleSectionsAreRecordedInTheTabAroundThem) {
    // Hashes are cast to int32_t because they serve here as signed integer keys into the data
    // tree; where a hash is compared later, the stored value is cast back to unsigned.
    const auto tabKey = static_cast<int32_t>(GetHash("RightFile"));
    const auto moduleKey = static_cast<int32_t>(GetHash("VQSectionModule"));
    const VQBuilder sections = AsModule("VQSectionModule", [this, moduleKey](IVQWidger& w) {
        CVQPanelWriter p(&w, nullptr, moduleKey);
        for (const char* name : {"Peaks", "Bands"}) {
            // The name is stored before the frame is added, the order a module's section uses. It
            // changes the current-frame word but must not redirect the recording away from the
            // tab.
            p.SetCurrentFrame(name);
            // The section's state word, "Widgets"/<module>/<name>.
            const CVQVar state = Data()["Widgets"][moduleKey][static_cast<int32_t>(GetHash(name))];
            state.SetDefault(0x80400);
            p.Add(VQW_KIND_FRAME, name, &state);
            p.Open();
            // A frame nested in a section also changes the current-frame word, yet it is not a
            // direct child of the tab. It must therefore be missing from the four recorded names.
            p.SetCurrentFrame("Inner");
            p.Add(VQW_KIND_FRAME, "Inner");
            p.Close();
        }
    });
    const VQBuilder panel = [&](IVQWidger& w) {
        Add(w, VQW_KIND_GRID, "RightFile");
        Open(w);
        // Starts the recording under the tab's key, ahead of the first frame so that "Own" is
        // caught as well.
        w.SetProperty(VQWP_RECORD_FRAME, tabKey, 0);
        Add(w, VQW_KIND_FRAME, "Own");
        sections(w);
        Add(w, VQW_KIND_FRAME, "Last");
        Close(w);
    };
    Declare(panel);
    EnsureWindow(0);
    const int32_t tab = Named("RightFile");
    EnsureWindow(tab);
    for (int32_t child : widger->Table().Children(tab)) EnsureWindow(child);
    Declare(panel);
    const CVQVar frames = Data()["Widgets"]["Temp"]["Frames"][tabKey];
    ASSERT_EQ(frames["Names"].GetSize(), 4);
    const std::u16string expected[] = {u"Own", u"Peaks", u"Bands", u"Last"};
    // A zero marks a frame declared by the panel itself, for which the module and ID entries are
    // not compared.
    const int32_t owners[] = {0, moduleKey, moduleKey, 0};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(std::u16string(frames["Names"][i].GetWString().c_str()), expected[i]) << i;
        if (owners[i] != 0) {
            // A section is listed by its module and its key, which address its state word.
            EXPECT_EQ(static_cast<int32_t>(frames["Modules"][i]), owners[i]) << i;
            // For a section the ID is the hash of its name, not a text as in the test above.
            // GetHash takes narrow text, hence the conversion of the expected name to UTF-8.
            EXPECT_EQ(static_cast<uint32_t>(static_cast<int32_t>(frames["IDs"][i])),
                      GetHash(kestrola::os::utf16ToUtf8(expected[i].c_str()).c_str()))
                << i;
        }
    }
    // The word keeps the last name stored, "Inner" of the "Bands" section; adding "Last"
    // afterwards does not touch it.
    EXPECT_EQ(widger->Build().FrameKey(), static_cast<int32_t>(GetHash("Inner")));
}

// Adds a temporary install and user tree to the declare fixture, with one picture, Plus.png of 6
// by 4 pixels. Tests recognise it by that size, so pictures they add beside it use other sizes
// where the size is what tells files apart.
class WidgetBitmapTest : public DeclareFixture {
protected:
    void SetUp() override {
        DeclareFixture::SetUp();
        // The process id in the folder name keeps test processes running side by side out of each
        // other's files.
        folder = std::filesystem::temp_directory_path() /
                 ("kestrola_bitmaps_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder / "install" / "BITMAPS");
        std::filesystem::create_directories(folder / "user");
        kestrola::os::setInstallRoot(folder / "install");
        kestrola::os::setUserDataFolderForTests(folder / "user");
        uint32_t* bits = nullptr;
        const HBITMAP bitmap = ui::CreateDIBSection32(6, 4, &bits);
        ui::SaveBitmapFile(bitmap, (folder / "install" / "BITMAPS" / "Plus.png").string());
        ui::DeleteObject(bitmap);
    }
    // Undoes SetUp in an order that matters: the widgets go first, while the folders still exist,
    // then the redirected roots are reset, and the tree is deleted last.
    void TearDown() override {
        DeclareFixture::TearDown();
        kestrola::os::resetFolderMapForTests();
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder;
};

// Look-up works on a bare name, with or without the extension and in any case. "plus" and "Plus"
// must give the very same handle, so the second call reuses the loaded bitmap. Unknown names and
// null give 0.
TEST_F(WidgetBitmapTest, ImagesAreFoundByNameOnceAndNeverOutsideTheBitmapsFolder) {
    const HBITMAP plus = widger->Declarations().LoadWidgetBitmap("plus");
    ASSERT_NE(plus, 0u);
    SIZE size{};
    ui::GetBitmapSize(plus, &size);
    EXPECT_EQ(size.cx, 6);
    EXPECT_EQ(size.cy, 4);
    EXPECT_EQ(widger->Declarations().LoadWidgetBitmap("Plus"), plus);
    EXPECT_NE(widger->Declarations().LoadWidgetBitmap("Plus.png"), 0u);
    EXPECT_EQ(widger->Declarations().LoadWidgetBitmap("Minus"), 0u);
    // This path would lead back to the existing Plus picture, so a result of 0 shows that the
    // directory part itself is refused, not merely that no file was found.
    EXPECT_EQ(widger->Declarations().LoadWidgetBitmap("..\\BITMAPS\\Plus"), 0u);
    EXPECT_EQ(widger->Declarations().LoadWidgetBitmap("/etc/passwd"), 0u);
    EXPECT_EQ(widger->Declarations().LoadWidgetBitmap(nullptr), 0u);
}

// Tab pages with a picture show it beside their text: each bitmap enters the
// tab image list once, the list taking the size of the first.
TEST_F(WidgetBitmapTest, TabPagesShowTheirPicturesFromOneImageList) {
    const VQBuilder panel = [](IVQWidger& w) {
        Add(w, VQW_KIND_TAB, "Tabs");
        Open(w);
        // The middle page has no picture. "Plus" is named twice to show that both pages share one
        // entry of the image list.
        for (const char* image : {"Plus", "", "Plus"}) {
            w.AddWidget(VQW_KIND_BOX, "Page", nullptr, 0, 0, 0, image, nullptr);
            Open(w);
            Close(w);
        }
        Close(w);
    };
    Declare(panel);
    EnsureWindow(0);
    const HWND tabs = EnsureWindow(Named("Tabs"), u"SysTabControl32");
    for (int32_t page : widger->Table().Children(Named("Tabs"))) EnsureWindow(page, u"VQGui");
    Declare(panel);
    ASSERT_EQ(ui::SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), 3);
    const auto list = static_cast<HIMAGELIST>(ui::SendMessageW(tabs, TCM_GETIMAGELIST, 0, 0));
    ASSERT_NE(list, 0u);
    EXPECT_EQ(ui::ImageList_GetImageCount(list), 1);
    EXPECT_EQ(ui::imageListSize(list), QSize(6, 4));
    // Pages one and three point at the single image 0; -1 is the value for a tab item without an
    // image.
    const int32_t expected[] = {0, -1, 0};
    for (int32_t i = 0; i < 3; ++i) {
        TCITEMW item;
        item.mask = TCIF_IMAGE;
        ui::SendMessageW(tabs, TCM_GETITEM, static_cast<WPARAM>(i),
                         reinterpret_cast<LPARAM>(&item));
        EXPECT_EQ(item.iImage, expected[i]) << i;
    }
}

// While a script declares its entries its pictures come from the scripts'
// folder alone; afterwards the program's own pictures are found again.
TEST_F(WidgetBitmapTest, AScriptsPicturesComeFromTheScriptsFolderWhileItDeclares) {
    uint32_t* bits = nullptr;
    const HBITMAP gear = ui::CreateDIBSection32(4, 2, &bits);
    std::filesystem::create_directories(folder / "install" / "SCRIPTS");
    ASSERT_TRUE(ui::SaveBitmapFile(gear, (folder / "install" / "SCRIPTS" / "Gear.bmp").string()));
    ui::DeleteObject(gear);
    CVQDeclarations& declarations = widger->Declarations();
    // Any state other than 0 is meant to switch the source to the scripts' folder; the accessor
    // returns a reference, so the assignment takes effect at once and lasts until it is set back.
    declarations.ScriptBitmaps() = 7;
    const HBITMAP scripted = declarations.LoadWidgetBitmap("Gear");
    ASSERT_NE(scripted, 0u);
    SIZE size{};
    ui::GetBitmapSize(scripted, &size);
    EXPECT_EQ(size.cx, 4);
    EXPECT_EQ(size.cy, 2);
    // "Plus" exists in the install tree but is hidden during this phase, so there is no fallback
    // from the scripts' folder to the program's own pictures.
    EXPECT_EQ(declarations.LoadWidgetBitmap("Plus"), 0u);
    EXPECT_EQ(declarations.LoadWidgetBitmap("..\\SCRIPTS\\Gear"), 0u);
    declarations.ScriptBitmaps() = 0;
    EXPECT_NE(declarations.LoadWidgetBitmap("Plus"), 0u);
    // "Gear" was loaded a moment ago, yet it must not be found now: a bitmap remembered for
    // scripts may not answer a look-up made outside them.
    EXPECT_EQ(declarations.LoadWidgetBitmap("Gear"), 0u);
}

// A skin's copy of a picture replaces it while that skin is chosen (the
// alternate set's number first), also where the install tree has none; the
// ".png" beside the copy is registered as what image buttons draw.
TEST_F(WidgetBitmapTest, TheSkinsCopiesReplacePicturesAndBringTheirDrawnTwin) {
    const auto skins = folder / "install" / "BITMAPS" / "SKINS";
    // Writes a picture of the given size and creates its folders on the way. Each file gets a size
    // of its own, so the size of a loaded bitmap tells which file it came from.
    const auto picture = [&](int32_t width, int32_t height, const std::filesystem::path& file) {
        uint32_t* bits = nullptr;
        const HBITMAP bitmap = ui::CreateDIBSection32(width, height, &bits);
        std::filesystem::create_directories(file.parent_path());
        ASSERT_TRUE(ui::SaveBitmapFile(bitmap, file.string()));
        ui::DeleteObject(bitmap);
    };
    picture(3, 3, skins / "2" / "Kestrola" / "Plus.bmp");
    picture(5, 5, skins / "2" / "Kestrola" / "Plus.png");
    // Folder 18 is the one consulted first for skin 2 with the alternate set. It holds only
    // "Plus", so "Minus" in that mode falls back to folder 2 and comes out as 7 by 1.
    picture(2, 2, skins / "18" / "Kestrola" / "Plus.bmp");
    picture(7, 1, skins / "2" / "Kestrola" / "Minus.bmp");
    // Maps a missing bitmap to {0, 0}, so the table can express "not found" as a size.
    const auto sizeOf = [](HBITMAP bitmap) {
        SIZE size{0, 0};
        if (bitmap) ui::GetBitmapSize(bitmap, &size);
        return std::pair(size.cx, size.cy);
    };
    CVQSkin& painter = widger->Painting().Skin();
    // DrawRegisteredImage needs a device context to draw on; a memory context with an 8 by 8
    // bitmap is enough, since only its return value is checked.
    HDC dc = ui::CreateCompatibleDC(0);
    uint32_t* bits = nullptr;
    const HBITMAP target = ui::CreateDIBSection32(8, 8, &bits);
    const HGDIOBJ old = ui::SelectObject(dc, target);
    struct Case {
        int32_t skin;
        uint32_t mode;
        const char* name;
        std::pair<int32_t, int32_t> size;
        // True where a ".png" lies beside the ".bmp" that was chosen. The 2 by 2 copy in folder 18
        // has none, so it is false there even though folder 2 holds a Plus.png.
        bool drawnTwin;
    };
    // "Plus.png" under skin 2 still yields the 3 by 3 ".bmp"; the 5 by 5 file is only the drawn
    // twin. Skin 3 has no folder and shows the install picture.
    const Case cases[] = {
        {0, 0, "Plus", {6, 4}, false},
        {2, 0, "Plus", {3, 3}, true},
        {2, 0, "Plus.png", {3, 3}, true},
        {2, VQSKIN_ALTERNATE_SET, "Plus", {2, 2}, false},
        {2, VQSKIN_ALTERNATE_SET, "Minus", {7, 1}, false},
        {2, 0, "Minus", {7, 1}, false},
        {3, 0, "Plus", {6, 4}, false},
        {0, 0, "Minus", {0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.skin) + " " + std::to_string(c.mode) + " " + c.name);
        // The same widger serves all rows, so a bitmap remembered under one skin must not be
        // returned for the next: "Plus" has to change from 6 by 4 to 3 by 3 and later back.
        widger->Build().SetSkin(c.skin, c.mode);
        const HBITMAP bitmap = widger->Declarations().LoadWidgetBitmap(c.name);
        EXPECT_EQ(sizeOf(bitmap), c.size);
        EXPECT_EQ(widger->Declarations().LoadWidgetBitmap(c.name), bitmap);
        EXPECT_EQ(painter.DrawRegisteredImage(dc, bitmap, 0, 0, 5, 5, CVQSkin::kEnabled),
                  c.drawnTwin);
    }
    // A bitmap must not be deleted while it is selected into a device context, so the old one is
    // put back first.
    ui::SelectObject(dc, old);
    ui::DeleteObject(target);
    ui::DeleteDC(dc);
    widger->Build().SetSkin(0, 0);
}

// In help mode a picture dropped on an image widget becomes the skin's copy
// of its image in the user's folder (a ".png" also as the ".bmp" copy), and
// the next look-up shows it; a picture named "empty" removes the copy.
TEST_F(WidgetBitmapTest, APictureDroppedInHelpModeBecomesTheSkinsCopy) {
    widger->Input().InstallInputFilter();
    widger->Build().SetSkin(2, 0);
    const VQBuilder panel = [](IVQWidger& w) {
        w.AddWidget(VQW_KIND_IMAGE, nullptr, nullptr, 0, 0, 0, "Plus", nullptr);
    };
    Declare(panel);
    EnsureWindow(0);
    const int32_t image = widger->Table().ChildAt(0, 0);
    const HWND window = EnsureWindow(image, u"button");
    Declare(panel);
    SIZE size{};
    // Skin 2 is chosen but has no copy yet, so the look-up still gives the install picture, 6
    // pixels wide.
    ui::GetBitmapSize(widger->Declarations().LoadWidgetBitmap("Plus"), &size);
    EXPECT_EQ(size.cx, 6);
    uint32_t* bits = nullptr;
    const HBITMAP dropped = ui::CreateDIBSection32(5, 2, &bits);
    ASSERT_TRUE(ui::SaveBitmapFile(dropped, (folder / "Dropped.PNG").string()));
    // Same pixels as the other file: only the name "empty" makes this drop a removal.
    ASSERT_TRUE(ui::SaveBitmapFile(dropped, (folder / "empty.png").string()));
    ui::DeleteObject(dropped);
    const auto copy = folder / "user" / "BITMAPS" / "SKINS" / "2" / "Kestrola";

    // Outside help mode a dropped picture changes nothing.
    ui::SimulateFileDrop(window, {kestrola::os::utf8ToUtf16((folder / "Dropped.PNG").string())},
                         {1, 1});
    Declare(panel);
    EXPECT_FALSE(std::filesystem::exists(copy / "Plus.bmp"));

    // Opening the help index switches help mode on; the drop repeated below is the same one that
    // was ignored before.
    widger->Help().ShowHelpIndex(Context(0));
    ui::SimulateFileDrop(window, {kestrola::os::utf8ToUtf16((folder / "Dropped.PNG").string())},
                         {1, 1});
    // The drop only notes the target window. The following Declare writes the copies and clears
    // the note, so files must not be expected before that pass.
    ASSERT_EQ(widger->Input().DroppedPictureWindow(), window);
    Declare(panel);
    EXPECT_TRUE(std::filesystem::exists(copy / "Plus.bmp"));
    EXPECT_TRUE(std::filesystem::exists(copy / "Plus.png"));
    EXPECT_EQ(widger->Input().DroppedPictureWindow(), 0u);
    // The bitmap of this name was already loaded at 6 by 4; getting 5 by 2 shows that the new copy
    // displaces the remembered one.
    const HBITMAP skinned = widger->Declarations().LoadWidgetBitmap("Plus");
    ui::GetBitmapSize(skinned, &size);
    EXPECT_EQ(size.cx, 5);
    EXPECT_EQ(size.cy, 2);

    ui::SimulateFileDrop(window, {kestrola::os::utf8ToUtf16((folder / "empty.png").string())},
                         {1, 1});
    Declare(panel);
    EXPECT_FALSE(std::filesystem::exists(copy / "Plus.bmp"));
    EXPECT_FALSE(std::filesystem::exists(copy / "Plus.png"));
    // With both copies removed the look-up returns to the install picture.
    ui::GetBitmapSize(widger->Declarations().LoadWidgetBitmap("Plus"), &size);
    EXPECT_EQ(size.cx, 6);

    // A picture that cannot be read is told (through the error list, logged
    // here without one) and makes no copy.
    std::vector<std::string> told;
    kestrola::os::setLogSinkForTests(
        [&](kestrola::os::LogLevel level, const std::string&, const std::string& text) {
            if (level == kestrola::os::LogLevel::error) told.push_back(text);
        });
    // No file of this name was ever written, so reading it fails. Exactly one error naming the
    // file is expected.
    ui::SimulateFileDrop(window, {kestrola::os::utf8ToUtf16((folder / "gone.bmp").string())},
                         {1, 1});
    Declare(panel);
    // The sink refers to the local vector, so it is removed before the assertions, which may leave
    // the test early.
    kestrola::os::resetLogForTests();
    EXPECT_FALSE(std::filesystem::exists(copy / "Plus.bmp"));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("gone.bmp"), std::string::npos) << told[0];
    widger->Build().SetSkin(0, 0);
}

// Image widgets and labels may carry a picture instead of a text. The controls must hold the same
// handle that LoadWidgetBitmap returns, which works as a comparison because repeated look-ups
// share one bitmap.
TEST_F(WidgetBitmapTest, ImageButtonsAndLabelsShowTheirImage) {
    const VQBuilder panel = [](IVQWidger& w) {
        w.AddWidget(VQW_KIND_IMAGE, nullptr, nullptr, 0, 0, 0, "Plus", nullptr);
        w.AddWidget(VQW_KIND_LABEL, nullptr, nullptr, 0, 0, 0, "Plus", nullptr);
    };
    Declare(panel);
    EnsureWindow(0);
    const int32_t image = widger->Table().ChildAt(0, 0);
    const int32_t label = widger->Table().ChildAt(0, 1);
    // Without a name of its own, the widget takes its key from the image name.
    EXPECT_EQ(widger->Wid(image).m_nNameKey, static_cast<int32_t>(GetHash("Plus")));
    const HWND imageWindow = EnsureWindow(image, u"button");
    const HWND labelWindow = EnsureWindow(label, u"static");
    Declare(panel);
    const HBITMAP plus = widger->Declarations().LoadWidgetBitmap("Plus");
    EXPECT_EQ(static_cast<HBITMAP>(ui::SendMessageW(imageWindow, BM_GETIMAGE, IMAGE_BITMAP, 0)),
              plus);
    EXPECT_EQ(static_cast<HBITMAP>(ui::SendMessageW(labelWindow, STM_GETIMAGE, IMAGE_BITMAP, 0)),
              plus);
}

// A frame's fold button shows the frame's state: "Minus" open, "Plus"
// collapsed; with the skin's title bit the drawn pair, in its small form for
// a compact frame; inside a grid of the frame it is the frame that counts.
TEST_F(WidgetBitmapTest, AFoldButtonShowsTheStateOfItsFrame) {
    // Plus.png already comes from SetUp. All pictures have the same size here because the test
    // compares handles, not dimensions.
    for (const char* name : {"Minus", "MinusUp", "PlusD", "MinusUpS", "PlusS"}) {
        uint32_t* bits = nullptr;
        const HBITMAP bitmap = ui::CreateDIBSection32(6, 4, &bits);
        ui::SaveBitmapFile(
            bitmap, (folder / "install" / "BITMAPS" / (std::string(name) + ".png")).string());
        ui::DeleteObject(bitmap);
    }
    // Each row pairs a title mode and frame flags with the picture expected. Compact titles with a
    // compact, collapsed frame, for instance, give "PlusS", while the same mode with a collapsed
    // frame of normal size gives "PlusD".
    struct Case {
        uint32_t skinMode;
        uint32_t frameFlags;
        bool inGrid;
        const char* image;
    } cases[] = {{0, 0, false, "Minus"},
                 {0, VQWF_COLLAPSED, false, "Plus"},
                 {0, VQWF_COLLAPSED, true, "Plus"},
                 {VQSKIN_COMPACT_TITLES, 0, false, "MinusUp"},
                 {VQSKIN_COMPACT_TITLES, VQWF_COLLAPSED, true, "PlusD"},
                 {VQSKIN_COMPACT_TITLES, VQWF_COMPACT, false, "MinusUpS"},
                 {VQSKIN_COMPACT_TITLES, VQWF_COMPACT | VQWF_COLLAPSED, false, "PlusS"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        // The skin mode is written to the configuration and then read in by LoadAppMode. Every row
        // sets it again because one widger serves the whole loop.
        Config()["Setup"]["Custom"]["SkinMode"][0] = static_cast<int32_t>(c.skinMode);
        widger->LoadAppMode(Context(0));
        const VQBuilder panel = [&c](IVQWidger& w) {
            Add(w, VQW_KIND_FRAME, "Folded", c.frameFlags);
            Open(w);
            if (c.inGrid) {
                Add(w, VQW_KIND_GRID, nullptr, 0, nullptr, 1);
                Open(w);
            }
            // "Fold" is just the declared image name and no such file exists; the picture on the
            // button is chosen from the state of the frame.
            w.AddWidget(VQW_KIND_COLLAPSE, nullptr, nullptr, 0, 0, 0, "Fold", nullptr);
            if (c.inGrid) Close(w);
            Close(w);
        };
        Declare(panel);
        EnsureWindow(0);
        const int32_t frame = Named("Folded", VQW_KIND_FRAME);
        ASSERT_GT(frame, 0);
        EnsureWindow(frame);
        // With a grid in between, the button is a grandchild of the frame, and the grid needs a
        // window before the button can have one.
        const int32_t parent = c.inGrid ? widger->Table().ChildAt(frame, 0) : frame;
        if (c.inGrid) EnsureWindow(parent);
        const int32_t fold = widger->Table().ChildAt(parent, 0);
        ASSERT_EQ(widger->Wid(fold).m_nKind, VQW_KIND_COLLAPSE);
        const HWND window = EnsureWindow(fold, u"button");
        Declare(panel);
        EXPECT_EQ(static_cast<HBITMAP>(ui::SendMessageW(window, BM_GETIMAGE, IMAGE_BITMAP, 0)),
                  widger->Declarations().LoadWidgetBitmap(c.image));
    }
}

// A failed look-up is remembered without regard to case: "Minus" logs a line, "minus" does not.
// The line quotes the name as first asked for, and finding "Plus" adds nothing, so the count stays
// at one.
TEST_F(WidgetBitmapTest, AMissingImageIsLoggedOnceAtDebugLevel) {
    std::vector<std::string> lines;
    // The level is lowered to debug so that the message is not filtered out before it reaches the
    // sink.
    kestrola::os::setLogLevel(kestrola::os::LogLevel::debug);
    kestrola::os::setLogSinkForTests(
        [&](kestrola::os::LogLevel level, const std::string&, const std::string& text) {
            if (level == kestrola::os::LogLevel::debug) lines.push_back(text);
        });
    EXPECT_EQ(widger->Declarations().LoadWidgetBitmap("Minus"), 0u);
    EXPECT_EQ(widger->Declarations().LoadWidgetBitmap("minus"), 0u);
    EXPECT_NE(widger->Declarations().LoadWidgetBitmap("Plus"), 0u);
    kestrola::os::resetLogForTests();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\"Minus\""), std::string::npos) << lines[0];
}

namespace {

// What input event 8 offers the input-event handler.
struct RecordedInput {
    // Runs in parallel with texts: one entry in each per announced widget, in the order of the
    // calls.
    std::vector<int32_t> widgets;
    std::vector<std::u16string> texts;
    int32_t withTable = 0;
};

// Callback registered through RootCall; object is the RecordedInput passed along with it. Other
// events are ignored, and it returns 0 in every case.
int32_t RecordInput(void* object, int32_t event, int32_t n, void*, void* table, void* text, void*,
                    CVQStatus*) {
    auto* log = static_cast<RecordedInput*>(object);
    if (event != VQ_INPUT_EVENT_WIDGETS) return 0;
    if (table) ++log->withTable;
    log->widgets.push_back(n);
    // A null text is stored as "(none)" so that it can be told apart from an empty tooltip.
    log->texts.emplace_back(text ? static_cast<const char16_t*>(text) : u"(none)");
    return 0;
}

}  // namespace

TEST_F(DeclareTextTest, WithTheLogOptionADeclarationAnnouncesItsTooltipWithoutTheTable) {
    RecordedInput log;
    // Registers the callback before the first declaration, so the empty log further down is due to
    // the log option being off and not to a late registration.
    root->RootCall(VQR_RECORD_INPUT, Context(0), 0, 0, &log, VQProcAsPointer(RecordInput), nullptr,
                   nullptr);
    const char* tip = "Starts the run";
    const VQBuilder panel = [&](IVQWidger& w) {
        w.AddWidget(VQW_KIND_BUTTON, "Start", nullptr, 0, 0, 0, nullptr, tip);
        Add(w, VQW_KIND_LABEL, "Counts");
    };
    Declare(panel);
    EnsureWindow(0);
    const int32_t button = Named("Start");
    EnsureWindow(button, u"button");
    EnsureWindow(Named("Counts"), u"static");
    Declare(panel);
    EXPECT_TRUE(log.widgets.empty()) << "only while the log option is set";

    widger->Pass().AddOptions(VQSF_LOG);
    tip = "Starts the next run";
    Declare(panel);
    // The label is declared in the same pass but has no tooltip, so only the button is reported.
    ASSERT_EQ(log.widgets, std::vector<int32_t>{button});
    EXPECT_EQ(log.texts[0], u"Starts the next run");
    // Taking the tooltip away is a change as well: it brings a second call for the button, this
    // time with a null text.
    tip = nullptr;
    Declare(panel);
    ASSERT_EQ(log.widgets.size(), 2u);
    EXPECT_EQ(log.texts[1], u"(none)");
    EXPECT_EQ(log.withTable, 0);
}
