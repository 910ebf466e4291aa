// Saving several data under one name through the driven dialog, and the
// buttons of the save panel and the browser's project menu.

#include <fstream>

#include "../file_list_commands.h"
#include "../file_lists.h"
#include "../filer_state.h"
#include "../save_prompt.h"
#include "../ui/beter_commands.h"
#include "../ui/browser_panel.h"
#include "../ui/browser_tree.h"
#include "../ui/save_panel.h"
#include "app/assembly/testing/recording_widger.h"
#include "app/core/general_call.h"
#include "app/core/root.h"
#include "filer_fixture.h"
#include "platform/os/testing/read_only_folder.h"
#include "platform/os/win_constants.h"
#include "platform/ui/tree_view.h"
#include "qt_driver.h"
#include "sdk/name_key.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_widget_kinds.h"

namespace {

// Records the declarations with the property calls between them.
using Recorder = kestrola::testing::RecordingWidger;

// The texts of the menu entries a pass declared, in order.
std::vector<std::string> Buttons(const Recorder& w) {
    std::vector<std::string> texts;
    for (const Recorder::Widget* b : w.Of(VQW_KIND_MENU_ENTRY)) texts.push_back(b->text);
    return texts;
}

// Each test arranges data, usually arms Drive for the dialog it expects, runs a command and then
// checks the files on disk, the variables and the prompts logged by VQHeadlessPrompt. Data are
// made outside the area; a test that works on the area has to call Show for each one.
class SaveGroupTest : public FilerTest {
protected:
    SaveGroupTest() {
        // Qt needs its application object before a widget is created, so this comes ahead of the
        // filer and of any dialog or tree the tests touch.
        App();
        StartFiler();
        LoadUserProfile();
        // The active area is held as the hash of its name, while Show reaches the same area by the
        // name itself. The two must go on using the same word, or the area commands find no data.
        Data()["ActArea"] = static_cast<int32_t>(GetHash("Main"));
    }
    ~SaveGroupTest() override {
        // Tests put state bits into this word. They are cleared here because this destructor runs
        // before the base fixture's, so the teardown there no longer sees them.
        if (gui->m_pBusyWord) gui->m_pBusyWord->store(0);
    }
    // The entry is keyed by the id and also carries it in its ID field. The key alone does not
    // name a data: a later test adds an entry under 4242 without an ID and expects the run to pass
    // over it.
    void Show(int32_t id) { Data()["Areas"]["Main"]["Datas"][id]["ID"] = id; }
    int32_t Spectrum(const char16_t* title) {
        const int32_t id = NewSpectrum(6);
        DataNode(id)["Title"] = title;
        return id;
    }
    // An image of columns x rows (two axes), or with pages a third axis; a
    // spectral image when typed "SpIm".
    int32_t Image(int columns, int rows, int pages = 1, const char* type = "Map") {
        int32_t id = -1;
        module->DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
        const CVQVar data = DataNode(id);
        data["Type"] = type;
        data["Title"] = u"picture";
        std::vector<float> x, y, z, values;
        for (int i = 0; i < columns; ++i) x.push_back(static_cast<float>(i));
        for (int i = 0; i < rows; ++i) y.push_back(static_cast<float>(i));
        for (int i = 0; i < pages; ++i) z.push_back(static_cast<float>(i));
        // The values run 0 to 6 and start again, so they differ from point to point without
        // depending on the size: a 4 x 3 x 5 image gets 60 of them.
        for (int i = 0; i < columns * rows * pages; ++i) values.push_back(static_cast<float>(i % 7));
        SetFloats(data["Matrix"]["Axis"][1]["Values"], x);
        SetFloats(data["Matrix"]["Axis"][2]["Values"], y);
        // The third axis is written only for several pages, so Image(4, 3) has just two coordinate
        // axes beside the values in Axis 0.
        if (pages > 1) SetFloats(data["Matrix"]["Axis"][3]["Values"], z);
        SetFloats(data["Matrix"]["Axis"][0]["Values"], values);
        return id;
    }
    // Settings of the module, such as the last save folder, the project files and the tree mode.
    // Locals below is a different branch, under Data(), where the chosen group filter is kept.
    CVQVar Params() const { return (*gui->m_pParamVars)["Params"][GetHash("VQFiler")]; }
    CVQVar Locals() const { return Data()["Locals"][GetHash("VQFiler")]; }
    QString Path(const char* name) const { return QString::fromStdString((folder / name).string()); }
    // The titles of the data a native file holds, opened apart.
    std::vector<std::u16string> TitlesIn(const char* name) {
        // The open call reports its ids through this list, with room for eight. The count starts
        // at 0, so an open that delivers nothing yields an empty list and fails the caller's
        // comparison instead of reading unset ids.
        int32_t out[8] = {}, got = 0, first = 0;
        VQIdList opened{out, 8, &got};
        const std::u16string file = FileName(name);
        module->DataOperation(VQD_OPEN_ALL, 0, gui, nullptr, &first, 0, file.c_str(), nullptr,
                              &opened);
        std::vector<std::u16string> titles;
        for (int32_t i = 0; i < got; ++i)
            titles.push_back(DataNode(out[i])["Title"].GetWString().c_str());
        return titles;
    }
};

// The first data's kind picks the native extension. A spectrum gets no picture formats, one image
// or map gets TIFF, and a group of images gets JPEG and BMP as well.
TEST_F(SaveGroupTest, FiltersFollowTheFirstDataAndTheListLength) {
    const int32_t one = Spectrum(u"one");
    const int32_t map = Image(4, 3, 5, "SpIm");
    const int32_t picture = Image(4, 3);
    const int32_t video = Image(4, 3);
    // Colour pixels make a video.
    {
        const CVQVar values = DataNode(video)["Matrix"]["Axis"][0]["Values"];
        // Twelve pixels match the 4 x 3 grid and replace the float values Image wrote. The braces
        // end the block access before the filters are worked out from this data.
        BlockAccess block(values, VQT_NEW_BLOCK, VQ_PIXEL, 12);
    }
    // Each filter is a "name|pattern|" pair in the order the dialog lists them. The picture rows
    // differ only in count and flag: 1 gives two filters, 2 gives four, and 2 with noPictures
    // falls back to the native one alone.
    const struct {
        int32_t id;
        int32_t count;
        bool noPictures;
        std::u16string filters;
    } cases[] = {
        {one, 1, false, u"Kestrola 6 (*.k6s)|*.k6s|"},
        {one, 3, false, u"Kestrola 6 (*.k6s)|*.k6s|"},
        {map, 1, false, u"Kestrola 6 (*.k6m)|*.k6m|Images (*.tif)|*.tif|"},
        {picture, 1, false, u"Kestrola 6 (*.k6i)|*.k6i|Images (*.tif)|*.tif|"},
        {picture, 2, false,
         u"Kestrola 6 (*.k6i)|*.k6i|Images (*.tif)|*.tif|Images (*.jpg)|*.jpg|Images "
         u"(*.bmp)|*.bmp|"},
        {picture, 2, true, u"Kestrola 6 (*.k6i)|*.k6i|"},
        {video, 1, false, u"Kestrola 6 (*.k6v)|*.k6v|Images (*.tif)|*.tif|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kestrola::os::utf16ToUtf8(c.filters));
        // Only the first id and a count are passed, so a count of 3 needs no three data behind it.
        EXPECT_EQ(GroupSaveFilters(c.id, c.count, c.noPictures, gui), c.filters);
    }
}

TEST_F(SaveGroupTest, ThreeSpectraOfTheAreaGoIntoOneFileThroughTheDialog) {
    const int32_t ids[3] = {Spectrum(u"first"), Spectrum(u"second"), Spectrum(u"third")};
    for (int32_t id : ids) Show(id);
    // The folder "old" is never made. The dialog should propose the bare name "first", without
    // this folder and without the extension.
    DataNode(ids[0])["File"] = Wide(folder / "old" / "first.k6s").c_str();
    QString proposed;
    QStringList filters;
    // Armed before the command, because the dialog runs its event loop inside that call: the timer
    // fires there, acts on the dialog and closes it, and only then does the call return. That is
    // also why capturing locals by reference works here.
    Drive([&](QFileDialog& d) {
        proposed = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        filters = d.nameFilters();
        // Typed without an extension; the file checked below is group.k6s, so the extension comes
        // from the filter in force.
        TypeAndAccept(d, Path("group"));
    });
    // The command answers 0 here and also for an empty area in the next test, so its result does
    // not tell whether anything was saved. The file's existence does.
    EXPECT_EQ(BeterSaveAll(nullptr, 0, 0, gui), 0);
    ASSERT_TRUE(std::filesystem::exists(folder / "group.k6s"));
    EXPECT_EQ(proposed, "first");
    EXPECT_EQ(filters, QStringList{"Kestrola 6 (*.k6s)"});
    // The chosen folder is remembered with its closing slash.
    EXPECT_EQ(kestrola::os::utf16ToUtf8(Params()["path"].GetWString().c_str()),
              folder.string() + "/");
    // The data keep their own names; the file holds all three in order.
    EXPECT_EQ(kestrola::os::utf16ToUtf8(DataNode(ids[1])["Title"].GetWString().c_str()), "second");
    // Reading the file back through the module proves the count and the order of the data, which
    // the existence check cannot.
    EXPECT_EQ(TitlesIn("group.k6s"),
              (std::vector<std::u16string>{u"first", u"second", u"third"}));
    EXPECT_TRUE(VQHeadlessPrompt().Asked().empty());

    // The same name again: the question comes, and No keeps the file as it is.
    const auto before = std::filesystem::file_size(folder / "group.k6s");
    VQHeadlessPrompt().SetFixedAnswer(IDNO);
    Drive([&](QFileDialog& d) { TypeAndAccept(d, Path("group.k6s")); });
    // Only two of the three data go into this request, so a replaced file can be told from the old
    // one by its titles.
    int32_t list[2] = {ids[0], ids[1]};
    int32_t id = 0, size = 2;
    // Mode 0x5 brings the dialog, whereas the tests that pass LoadSave a path use 0x1. The
    // parameters hold the addresses of id, size and list, so these have to live as long as params
    // does.
    CVQParList params("Mode", CVQPar(0x5), "DataID", CVQPar::ByPointer(VQ_INT, &id), "Size",
                      CVQPar::ByPointer(VQ_INT, &size), "DataArr",
                      CVQPar::ByPointer(VQ_INT, list));
    // A No to the overwrite question counts as a failed save, just as a cancelled dialog does.
    EXPECT_EQ(module->CallModule("VQFiler", "LoadSave", &params, gui, 0), E_FAIL);
    ASSERT_EQ(VQHeadlessPrompt().Asked().size(), 1u);
    EXPECT_NE(VQHeadlessPrompt().Asked()[0].text.find(u"already exists"), std::string::npos);
    EXPECT_EQ(std::filesystem::file_size(folder / "group.k6s"), before);

    // Yes replaces it with the two data of the request.
    VQHeadlessPrompt().SetFixedAnswer(IDYES);
    Drive([&](QFileDialog& d) { TypeAndAccept(d, Path("group.k6s")); });
    // The size went in by pointer, so the refused call may have changed it; it is set again before
    // params is used a second time.
    size = 2;
    EXPECT_EQ(module->CallModule("VQFiler", "LoadSave", &params, gui, 0), S_OK);
    // Two titles instead of three: the old content is replaced, not added to.
    EXPECT_EQ(TitlesIn("group.k6s"), (std::vector<std::u16string>{u"first", u"second"}));
}

TEST_F(SaveGroupTest, CancelAnEmptyFirstDataOrAnObserverSaveNothing) {
    const int32_t ids[2] = {Spectrum(u"a"), Spectrum(u"b")};
    Drive([&](QFileDialog& d) { static_cast<QDialog&>(d).reject(); });
    EXPECT_EQ(SaveGroupAs(ids, 2, gui), E_FAIL);

    // An observer that refuses after the dialog.
    const VQObserverProc refuse = [](void*, int32_t event, int32_t, void* answer, void*, void*,
                                     void*, CVQStatus*) -> int32_t {
        // Event 28 comes with a pointer to an answer, and writing 0 there refuses the save. Other
        // events are left as they are.
        if (event == 28 && answer) *static_cast<int32_t*>(answer) = 0;
        return 0;
    };
    // The registration is not taken back in the test body, so the address handed over has to
    // outlast the body's locals; a static does.
    static int object = 0;
    VQRegisterEventObserver(module, refuse, &object, gui);
    Drive([&](QFileDialog& d) { TypeAndAccept(d, Path("refused")); });
    EXPECT_EQ(SaveGroupAs(ids, 2, gui), E_FAIL);
    EXPECT_FALSE(std::filesystem::exists(folder / "refused.k6s"));

    // No dialog at all for an empty first data or a missing list.
    int32_t empty = -1;
    // A new id with nothing filled in: no type, no title, no matrix. It stands first in the list
    // although the second data is a good spectrum, since the first one decides.
    module->DataOperation(VQD_NEW_ID, 0, gui, nullptr, &empty, 0, nullptr, nullptr, nullptr);
    const int32_t withEmpty[2] = {empty, ids[0]};
    // No Drive is armed from here on, so a dialog opened by mistake would find nobody to close it.
    EXPECT_EQ(SaveGroupAs(withEmpty, 2, gui), E_FAIL);
    EXPECT_EQ(SaveGroupAs(nullptr, 0, gui), E_FAIL);
    // The area is empty: the button does nothing.
    EXPECT_EQ(BeterSaveAll(nullptr, 0, 0, gui), 0);
    EXPECT_TRUE(VQHeadlessPrompt().Asked().empty());
}

TEST_F(SaveGroupTest, ImagesSavedAsAPictureRememberTheFilter) {
    const int32_t ids[2] = {Image(6, 4), Image(6, 4)};
    QStringList filters;
    Drive([&](QFileDialog& d) {
        filters = d.nameFilters();
        // The filter has to be chosen before the name is accepted, because "both" carries no
        // extension of its own and becomes both.tif through it.
        ChooseFilter(d, "Images (*.tif)");
        TypeAndAccept(d, Path("both"));
    });
    ASSERT_EQ(SaveGroupAs(ids, 2, gui), S_OK);
    EXPECT_EQ(filters.size(), 4);
    ASSERT_TRUE(std::filesystem::exists(folder / "both.tif"));
    std::ifstream in(folder / "both.tif", std::ios::binary);
    char magic[2] = {};
    in.read(magic, 2);
    // "II" is the byte-order mark that opens a little-endian TIFF, so the content is a picture and
    // not native data under a .tif name.
    EXPECT_EQ(std::string(magic, 2), "II");
    // The remembered filter counts from 1: native is 1, TIFF is 2, JPEG 3 and BMP 4 in the list
    // offered for two images.
    EXPECT_EQ(static_cast<int32_t>(Locals()["GroupF"]), 2);

    // The next dialog for data with several lines starts on that filter.
    QString start;
    Drive([&](QFileDialog& d) {
        start = d.selectedNameFilter();
        static_cast<QDialog&>(d).reject();
    });
    // The result is of no interest: the driver rejects this dialog after noting the filter it
    // started on.
    SaveGroupAs(ids, 2, gui);
    EXPECT_EQ(start, "Images (*.tif)");
}

// JPEG holds at most 65,500 columns: a wider map is refused with an error,
// the program goes on, and no partial file is left.
// A group file that cannot be written in its folder: the user is told which.
TEST_F(SaveGroupTest, AGroupFileThatCannotBeWrittenIsTold) {
    const int32_t ids[2] = {Spectrum(u"first"), Spectrum(u"second")};
    const std::filesystem::path locked = folder / "locked";
    // The folder has to exist before it is locked, so that the save fails for want of permission
    // and not for a missing folder.
    std::filesystem::create_directories(locked);
    Drive([&](QFileDialog& d) {
        TypeAndAccept(d, QString::fromStdString((locked / "group").string()));
    });
    {
        kestrola::testing::ReadOnlyFolder readOnly(locked);
        // Without a lock that really holds, the save would succeed and the test would say nothing
        // about the failure.
        ASSERT_TRUE(readOnly.holds());
        EXPECT_TRUE(FAILED(SaveGroupAs(ids, 2, gui)));
    }
    const std::vector<VQPromptRequest> told = VQHeadlessPrompt().Asked();
    ASSERT_EQ(told.size(), 1u);
    // Only the start and the end of the message are compared, because a long folder may be
    // shortened in the middle while the file's name is kept.
    EXPECT_TRUE(told[0].text.starts_with(u"Can't create <"));
    EXPECT_TRUE(told[0].text.ends_with(u"/locked/group.k6s> file."));
    EXPECT_FALSE(std::filesystem::exists(locked / "group.k6s"));
}

TEST_F(SaveGroupTest, AMapTooWideForJpegFailsAndLeavesNoFile) {
    // Only the first image is too wide, with 70,000 columns against the limit of 65,500. The good
    // second one does not rescue the group.
    const int32_t ids[2] = {Image(70000, 2), Image(6, 4)};
    Drive([&](QFileDialog& d) {
        ChooseFilter(d, "Images (*.jpg)");
        TypeAndAccept(d, Path("wide"));
    });
    EXPECT_EQ(SaveGroupAs(ids, 2, gui), E_FAIL);
    EXPECT_FALSE(std::filesystem::exists(folder / "wide.jpg"));

    // The same steps with two small images succeed, which pins the refusal above on the width and
    // not on the format or the dialog.
    const int32_t small[2] = {Image(6, 4), Image(6, 4)};
    Drive([&](QFileDialog& d) {
        ChooseFilter(d, "Images (*.jpg)");
        TypeAndAccept(d, Path("small"));
    });
    EXPECT_EQ(SaveGroupAs(small, 2, gui), S_OK);
    std::ifstream in(folder / "small.jpg", std::ios::binary);
    // Unsigned on purpose: where plain char is signed, the byte 0xFF would read as -1 and never
    // equal 255. FF D8 is the marker that starts a JPEG stream.
    unsigned char magic[2] = {};
    in.read(reinterpret_cast<char*>(magic), 2);
    EXPECT_EQ(magic[0], 0xFF);
    EXPECT_EQ(magic[1], 0xD8);
}

TEST_F(SaveGroupTest, SavePanelDeclaresItsButtonsWithTheirCommands) {
    // The hook is a plain function pointer and can capture nothing, so its counter is static. It
    // is zeroed at the start because a static keeps its value if the test is run again in one
    // process.
    static int32_t hooks;
    hooks = 0;
    static int32_t owner = static_cast<int32_t>(GetHash("SaveGroupTest"));
    VQRegisterHook(module, "FileSave",
                   [](void*, intptr_t, intptr_t, CVQStatus*) -> int32_t { return ++hooks, 0; },
                   nullptr, 0, VQH_BUILDER, &owner, gui);
    const uint32_t key = GetHash("VQFiler");
    gui->m_pBusyWord->store(0);
    Recorder w;
    // Bit 1 alone asks for the save group. The call with 1 at the end of this test asks for the
    // open group instead, and the two lists of buttons share nothing.
    DeclareSaveOpenPanel(&w, 2, gui);
    EXPECT_TRUE(w.Balanced());
    EXPECT_EQ(hooks, 1);
    // The padding spaces belong to the texts, and Find is given them as well. The order of the
    // list is the order in which the panel declares its entries.
    const std::vector<std::string> expected{"Batch export    ", "KR6 format",  "KR5 format",
                                            "SPC format",       "TXT format",  "Save to group file",
                                            "Save all files",   "Split array", "Save as file list "};
    EXPECT_EQ(Buttons(w), expected);
    const struct {
        const char* text;
        VQCommandProc method;
        int32_t p1, p2;
        const char* binding;
        uint32_t row;
    } buttons[] = {
        {"Save to group file", BeterSaveAll, 0, 0, "&CVQBeter::SaveAll,GetParam_(),GetParam_()",
         907},
        {"Save all files", BeterSaveArea, 0, 0, "&CVQBeter::SaveArea,GetParam_(),GetParam_()", 912},
        {"Split array", BeterSplit, 0, 0, "&CVQBeter::Split,GetParam_(),GetParam_()", 914},
        {"Save as file list ", BeterOper, VQI_COMMAND_SAVE_LIST, 1,
         "&CVQBeter::Oper,GetParam_(VQI_COMMAND_SAVE_LIST),GetParam_(1)", 917},
    };
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.text);
        const auto* at = w.Find(VQW_KIND_MENU_ENTRY, b.text);
        ASSERT_NE(at, nullptr);
        EXPECT_EQ(at->method, b.method);
        EXPECT_EQ(at->p1, b.p1);
        EXPECT_EQ(at->p2, b.p2);
        // A button's key is the hash of its binding text plus the module's key, added as unsigned
        // numbers that may wrap and then stored signed. Changing one character of the binding text
        // gives the button another key.
        EXPECT_EQ(at->key, static_cast<int32_t>(GetHash(b.binding) + key));
        EXPECT_EQ(at->flags, 0u);
        // Its row follows: the picture line under the button's layout word, then the text.
        const size_t i = static_cast<size_t>(at - w.widgets.data());
        // Checked before the offsets are used, so a panel that stops early fails here and does not
        // read past the list.
        ASSERT_LT(i + 8, w.widgets.size());
        EXPECT_EQ(w.widgets[i + 1].kind, VQW_KIND_OPEN_GROUP);
        EXPECT_EQ(w.widgets[i + 2].kind, VQW_KIND_GRID);
        EXPECT_EQ(static_cast<uint32_t>(w.widgets[i + 2].layout), key + b.row);
        EXPECT_EQ(w.widgets[i + 7].text, b.text);
        EXPECT_EQ(w.widgets[i + 7].flags, 0x10000u);
    }
    // The group button's picture runs the same command.
    const size_t group =
        static_cast<size_t>(w.Find(VQW_KIND_MENU_ENTRY, "Save to group file") - w.widgets.data());
    EXPECT_EQ(w.widgets[group + 4].image, "SaveAll");
    EXPECT_EQ(w.widgets[group + 4].options, 14u);
    EXPECT_EQ(w.widgets[group + 4].method, BeterSaveAll);

    // A single spectrum cannot be split; the list button takes the observer's flags.
    gui->m_pBusyWord->store(0x10 | 0x2);
    const VQObserverProc flags = [](void*, int32_t event, int32_t, void* answer, void*, void*,
                                    void*, CVQStatus*) -> int32_t {
        if (event == 41 && answer) *static_cast<int32_t*>(answer) = 0x10000000;
        return 0;
    };
    static int object = 0;
    VQRegisterEventObserver(module, flags, &object, gui);
    // A second recorder, so that w keeps the first declaration and the two states can be compared
    // side by side below.
    Recorder single;
    DeclareSaveOpenPanel(&single, 2, gui);
    EXPECT_EQ(single.Find(VQW_KIND_MENU_ENTRY, "Split array")->flags, VQWF_DISABLED);
    // Without an active data the batch export is greyed; its title carries the module key.
    EXPECT_EQ(w.Find(VQW_KIND_MENU_ENTRY, "Batch export    ")->flags, 0x4800u | VQWF_DISABLED);
    // The observer's bits are joined to the entry's own 0x4800, not put in their place, and with
    // 0x2 set the disabled flag is gone.
    EXPECT_EQ(single.Find(VQW_KIND_MENU_ENTRY, "Batch export    ")->flags, 0x4800u | 0x10000000u);
    EXPECT_EQ(w.Find(VQW_KIND_MENU_ENTRY, "Batch export    ")->key, static_cast<int32_t>(key));
    EXPECT_EQ(single.Find(VQW_KIND_MENU_ENTRY, "Save as file list ")->flags, 0x10000000u);

    // Bit 0 alone declares the open group: the recent files, no save buttons.
    const CVQVar params = Params();
    // The entry is listed although nothing in the test creates this file. Its text is made of the
    // position, the name without folder or extension, and four spaces: "1. a    ".
    AddRecent(params, u"/data/a.k6s");
    Recorder open;
    DeclareSaveOpenPanel(&open, 1, gui);
    EXPECT_EQ(Buttons(open), std::vector<std::string>{"1. a    "});
    EXPECT_TRUE(open.Balanced());
}

// The batch group: its title row, then a pop-up holding one entry per
// format. Each entry carries 0xB0 (run at once on the GUI thread, which
// chooses the folder, then again on a call thread, which exports) and the
// observer's bits, and runs the batch command with the caller's source and
// its format.
TEST_F(SaveGroupTest, TheBatchGroupsFormatEntriesRunTheCommandOnBothThreads) {
    const VQObserverProc flags = [](void*, int32_t event, int32_t, void* answer, void*, void*,
                                    void*, CVQStatus*) -> int32_t {
        if (event == 41 && answer) *static_cast<int32_t*>(answer) = 0x10000000;
        return 0;
    };
    static int object = 0;
    VQRegisterEventObserver(module, flags, &object, gui);
    // With bit 0x2 set the title row is enabled, so its flags are just 0x4800 and the observer's
    // bits.
    gui->m_pBusyWord->store(0x2);
    const uint32_t key = GetHash("VQFiler");
    for (const int32_t source : {0, 1}) {
        SCOPED_TRACE(source);
        Recorder w;
        vqfiler::DeclareBatchGroup(&w, source, 0, gui);
        EXPECT_TRUE(w.Balanced());
        // The fixed part before the formats, in order: the title entry, its row of picture and
        // text between group marks, then the pop-up and the group that holds its entries.
        const struct {
            int32_t kind;
            uint32_t flags;
            int32_t a;
        } layout[] = {{VQW_KIND_MENU_ENTRY, 0x4800u | 0x10000000u, 0},
                      {VQW_KIND_OPEN_GROUP, 0, 0},
                      {VQW_KIND_GRID, 0x40000000u | 2, 100},
                      {VQW_KIND_OPEN_GROUP, 0, 0},
                      {VQW_KIND_LABEL, 0x200000, 0},
                      {VQW_KIND_SEPARATOR, 0, 2},
                      {VQW_KIND_CLOSE_GROUP, 0, 0},
                      {VQW_KIND_LABEL, 0x10000, 0},
                      {VQW_KIND_CLOSE_GROUP, 0, 0},
                      {VQW_KIND_OPEN_GROUP, 0, 0},
                      {VQW_KIND_COMMAND_POPUP, 0x1000, 1},
                      {VQW_KIND_OPEN_GROUP, 0, 0}};
        // Twelve fixed widgets, four formats and two closing marks make 18. The formats therefore
        // sit at 12 to 15 and the closing marks at 16 and 17.
        ASSERT_EQ(w.widgets.size(), std::size(layout) + 4 + 2);
        for (size_t i = 0; i < std::size(layout); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(w.widgets[i].kind, layout[i].kind);
            EXPECT_EQ(w.widgets[i].flags, layout[i].flags);
            EXPECT_EQ(w.widgets[i].a, layout[i].a);
        }
        EXPECT_EQ(w.widgets[0].text, "Batch export    ");
        EXPECT_EQ(w.widgets[0].key, static_cast<int32_t>(key));
        // The title row runs nothing itself; the commands belong to the format entries below it.
        EXPECT_EQ(w.widgets[0].method, nullptr);
        EXPECT_EQ(static_cast<uint32_t>(w.widgets[2].layout), key + 885);
        EXPECT_EQ(w.widgets[7].text, "Batch export    ");
        const char* const texts[] = {"KR6 format", "KR5 format", "SPC format", "TXT format"};
        for (int32_t format = 0; format < 4; ++format) {
            SCOPED_TRACE(format);
            const Recorder::Widget& entry = w.widgets[std::size(layout) + static_cast<size_t>(format)];
            EXPECT_EQ(entry.kind, VQW_KIND_MENU_ENTRY);
            EXPECT_EQ(entry.text, texts[format]);
            EXPECT_EQ(entry.flags, 0xB0u | 0x10000000u);
            EXPECT_EQ(entry.method, BeterOper);
            EXPECT_EQ(entry.p1, source);
            EXPECT_EQ(entry.p2, format);
            // The binding holds the word Command and not the source's value, so an entry has the
            // same key for source 0 and 1; only p1 tells them apart. The format's number does go
            // into the text, which gives the four entries different keys.
            const std::string binding =
                "&CVQBeter::Oper,GetParam_(Command),GetParam_(" + std::to_string(format) + ")";
            EXPECT_EQ(entry.key, static_cast<int32_t>(GetHash(binding.c_str()) + key));
        }
        EXPECT_EQ(w.widgets[w.widgets.size() - 2].kind, VQW_KIND_CLOSE_GROUP);
        EXPECT_EQ(w.widgets.back().kind, VQW_KIND_CLOSE_GROUP);
    }
}

TEST_F(SaveGroupTest, SaveAllFilesButtonSavesTheChangedDataOfTheArea) {
    const int32_t id = Spectrum(u"changed");
    Show(id);
    const std::u16string file = FileName("changed.k6s");
    // The path names a file that does not exist yet. Having one is enough for the data to be saved
    // there without a dialog.
    DataNode(id)["File"] = file.c_str();
    // Stands in for the person at the save prompt: when the program asks for a refresh, the
    // handler writes the answer "save". An r of 0 with true reports the call as handled.
    world->Root().Calls().Register(VQR_REFRESH_NOW, VQCallLock::Unlocked,
                                   [](VQGeneralCall&, int32_t& r) {
                                       Filer().m_nPromptAnswer = VQ_PROMPT_SAVE;
                                       r = 0;
                                       return true;
                                   });
    // A first parameter of 0 saves and leaves the data open, as the last check shows. The next
    // test passes 1, which closes them as well.
    EXPECT_EQ(BeterSaveArea(nullptr, 0, 0, gui), 0);
    EXPECT_TRUE(std::filesystem::exists(folder / "changed.k6s"));
    EXPECT_TRUE(DataNode(id).Exists());
}

// Save and close: the data saved are closed as the program closes data,
// out of the area too, and the active data no longer names one of them.
TEST_F(SaveGroupTest, SaveAndCloseTakesTheDataOutOfTheirArea) {
    std::vector<int32_t> ids;
    for (const char* name : {"first.k6s", "second.k6s"}) {
        const int32_t id = Spectrum(u"kept");
        const std::u16string file = FileName(name);
        int32_t save = id, size = 0;
        // Saved directly first, so that the run has nothing to ask: this test registers no answer
        // for the prompt.
        ASSERT_EQ(LoadSave(0x1, &save, &file, &size), S_OK);
        Show(id);
        ids.push_back(id);
    }
    // The active data is one of those about to be closed, so a leftover reference to it would show
    // up in the last check.
    Data()["ActData"] = ids[0];
    EXPECT_EQ(BeterSaveArea(nullptr, 1, 0, gui), 0);
    for (const int32_t id : ids) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(DataNode(id).Exists());
        EXPECT_FALSE(Data()["Areas"]["Main"]["Datas"][id].Exists());
    }
    EXPECT_NE(static_cast<int32_t>(Data()["ActData"]), ids[0]);
}

// A data without a file is saved through the save-as dialog without being
// asked about; cancelling that dialog stops the run and closes nothing.
TEST_F(SaveGroupTest, SaveAllFilesTakesTheDialogForDataWithoutAFile) {
    int32_t asked = 0;
    world->Root().Calls().Register(VQR_REFRESH_NOW, VQCallLock::Unlocked,
                                   [&](VQGeneralCall&, int32_t& r) {
                                       ++asked;
                                       Filer().m_nPromptAnswer = VQ_PROMPT_SAVE;
                                       r = 0;
                                       return true;
                                   });
    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept);
        // Empties the area between the passes: the cancelled pass closes nothing, and its two data
        // would otherwise be part of the second run.
        Data()["Areas"]["Main"].Remove(1);
        const int32_t fresh = Spectrum(u"fresh");
        const int32_t named = Spectrum(u"named");
        const std::u16string file = FileName(accept ? "named1.k6s" : "named0.k6s");
        DataNode(named)["File"] = file.c_str();
        // The data without a file goes in first. When its dialog is cancelled the run has to stop
        // before it reaches the named one, which then stays unsaved, open and not asked about.
        Show(fresh);
        Show(named);
        const char* chosen = accept ? "fresh1.k6s" : "fresh0.k6s";
        Drive([&](QFileDialog& d) {
            if (accept) {
                TypeAndAccept(d, Path(chosen));
            } else {
                static_cast<QDialog&>(d).reject();
            }
        });
        asked = 0;
        EXPECT_EQ(BeterSaveArea(nullptr, 1, 0, gui), 0);
        EXPECT_EQ(std::filesystem::exists(folder / chosen), accept);
        EXPECT_EQ(std::filesystem::exists(kestrola::os::utf16ToUtf8(file)), accept);
        // With the dialog accepted the prompt comes once, for the named data only; the fresh one
        // counts its dialog as the question. With the dialog cancelled it does not come at all.
        EXPECT_EQ(asked, accept ? 1 : 0);
        EXPECT_EQ(DataNode(fresh).Exists(), !accept);
        EXPECT_EQ(DataNode(named).Exists(), !accept);
    }
}

// An area entry without an ID, or with the ID of a data that is gone, is no
// document of the area: the run neither asks for a name for the active data
// in its place nor closes it, and goes on with the area's own documents.
TEST_F(SaveGroupTest, SaveAllFilesPassesOverAreaEntriesThatNameNoData) {
    int32_t asked = 0;
    world->Root().Calls().Register(VQR_REFRESH_NOW, VQCallLock::Unlocked,
                                   [&](VQGeneralCall&, int32_t& r) {
                                       ++asked;
                                       Filer().m_nPromptAnswer = VQ_PROMPT_SAVE;
                                       r = 0;
                                       return true;
                                   });
    const int32_t other = Spectrum(u"not in the area");  // no file: it would take the dialog
    const int32_t gone = Spectrum(u"gone");
    const int32_t named = Spectrum(u"named");
    const std::u16string file = FileName("named.k6s");
    DataNode(named)["File"] = file.c_str();
    Data()["Areas"]["Main"]["Datas"][4242]["Color"] = 7;  // an entry without an ID
    // Shown while it still exists and removed afterwards, so the area keeps an entry whose ID
    // leads nowhere.
    Show(gone);
    DataNode(gone).Remove(1);
    Show(named);
    // The trap of this test: a run that took the active data in place of a bad entry would pick
    // this spectrum, announce a dialog for it and close it.
    Data()["ActData"] = other;
    // A save dialog would be announced first: the observer notes for which
    // data and refuses it, so that no dialog shows.
    static std::vector<int32_t> dialogs;
    // Static because the observer cannot capture, and cleared because a static keeps its content
    // from one run to the next.
    dialogs.clear();
    const VQObserverProc refuse = [](void*, int32_t event, int32_t id, void* status, void*, void*,
                                     void*, CVQStatus*) -> int32_t {
        if (event == VQEV_SAVE_ANNOUNCED && status) {
            dialogs.push_back(id);
            *static_cast<int32_t*>(status) = E_FAIL;
        }
        return 0;
    };
    static int object = 0;
    VQRegisterEventObserver(module, refuse, &object, gui);
    EXPECT_EQ(BeterSaveArea(nullptr, 1, 0, gui), 0);
    EXPECT_EQ(dialogs, std::vector<int32_t>{});
    // One question for three area entries: only the named data is a real document of the area.
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(std::filesystem::exists(kestrola::os::utf16ToUtf8(file)));
    EXPECT_FALSE(DataNode(named).Exists());
    EXPECT_TRUE(DataNode(other).Exists());
}

// "Save As" on the prompt saves through the dialog under the name chosen
// there; before every save of a data with a file the observers see its
// path and the mode word, and a mode they change is the one that runs.
TEST_F(SaveGroupTest, SaveAllFilesAnsweredSaveAsOrChangedByAnObserverTakesTheDialog) {
    // The observer and the answering handler capture nothing, so the loop below steers them
    // through these statics and sets them again for each case.
    static int32_t answer = VQ_PROMPT_SAVE;
    static std::vector<std::pair<std::u16string, int32_t>> seen;
    static bool askForDialog = false;
    world->Root().Calls().Register(VQR_REFRESH_NOW, VQCallLock::Unlocked,
                                   [](VQGeneralCall&, int32_t& r) {
                                       Filer().m_nPromptAnswer = answer;
                                       r = 0;
                                       return true;
                                   });
    const VQObserverProc watch = [](void*, int32_t event, int32_t value, void* path, void* mode,
                                    void*, void*, CVQStatus*) -> int32_t {
        if (event == VQEV_CHECK_PATH && value == VQEV_DIALOG_DATA_SAVE && path && mode) {
            auto* word = static_cast<int32_t*>(mode);
            // The mode is noted before it is changed, so the second case records 1 although the
            // save then runs with 5.
            seen.emplace_back(static_cast<const char16_t*>(path), *word);
            if (askForDialog) *word = 5;
        }
        return 0;
    };
    static int object = 0;
    VQRegisterEventObserver(module, watch, &object, gui);
    struct Case {
        int32_t answer;
        bool observerAsks;
        int32_t seenMode;
    } cases[] = {{VQ_PROMPT_SAVE_AS, false, 5}, {VQ_PROMPT_SAVE, true, 1}};
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(run);
        Data()["Areas"]["Main"].Remove(1);
        const int32_t id = Spectrum(u"named");
        // The names carry the run's number, own0 and chosen0 and then own1 and chosen1, so a file
        // left by the first case cannot satisfy or spoil the checks of the second.
        const std::string own = "own" + std::to_string(run) + ".k6s";
        const std::string chosen = "chosen" + std::to_string(run) + ".k6s";
        const std::u16string file = FileName(own.c_str());
        DataNode(id)["File"] = file.c_str();
        Show(id);
        answer = c.answer;
        askForDialog = c.observerAsks;
        seen.clear();
        int dialogs = 0;
        Drive([&](QFileDialog& d) {
            ++dialogs;
            TypeAndAccept(d, Path(chosen.c_str()));
        });
        EXPECT_EQ(BeterSaveArea(nullptr, 0, 0, gui), 0);
        EXPECT_EQ(dialogs, 1);
        EXPECT_TRUE(std::filesystem::exists(folder / chosen));
        EXPECT_FALSE(std::filesystem::exists(folder / own));
        ASSERT_EQ(seen.size(), 1u);
        // The observers see the data's present path, not the name picked later in the dialog.
        EXPECT_EQ(seen[0].first, file);
        EXPECT_EQ(seen[0].second, c.seenMode);
        ++run;
    }
}

TEST_F(SaveGroupTest, SplitButtonSavesEveryLineUnderTheChosenName) {
    const int32_t id = Image(3, 2);
    // The split works on the active data; this image is never shown in the area.
    Data()["ActData"] = id;
    Drive([&](QFileDialog& d) { TypeAndAccept(d, Path("part")); });
    EXPECT_EQ(BeterSplit(nullptr, 0, 0, gui), 0);
    int32_t parts = 0;
    // Three columns by two rows make two lines, hence two files. Only names that begin with
    // "part_" count, so a file called just "part" with an extension would not.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind("part_", 0) == 0) ++parts;
    EXPECT_EQ(parts, 2);
}

TEST_F(SaveGroupTest, AFileListThatCannotBeWrittenIsToldAndKeepsTheProjectFiles) {
    const CVQVar projects = Params()["ProjectFiles"];
    SetListPaths(projects, {u"/data/kept.k6s"});
    const int32_t id = Spectrum(u"listed");
    DataNode(id)["File"] = u"/data/listed.k6s";
    VQHeadlessPrompt().ClearLog();
    // The folder "missing" is not made, so the list cannot be written there.
    EXPECT_EQ(SaveFileList(FileName("missing/list.lst"), true, gui), E_FAIL);
    // A list that failed to save must not become the project. The paths are taken over only after
    // a good write, and then, as the last line shows, they replace the old ones.
    EXPECT_EQ(ListPaths(projects), std::vector<std::u16string>{u"/data/kept.k6s"});
    const std::vector<VQPromptRequest> told = VQHeadlessPrompt().Asked();
    ASSERT_EQ(told.size(), 1u) << "the user is told";
    EXPECT_TRUE(told[0].text.ends_with(u"/missing/list.lst> file: the folder does not exist."))
        << kestrola::os::utf16ToUtf8(told[0].text);
    EXPECT_EQ(SaveFileList(FileName("list.lst"), true, gui), S_OK);
    EXPECT_EQ(ListPaths(projects), std::vector<std::u16string>{u"/data/listed.k6s"});
}

TEST_F(SaveGroupTest, AMissingListedFileIsToldInTheUsersLanguage) {
    CVQGeneralCallTable& calls = world->Root().Calls();
    calls.Register(VQR_TRANSLATE, VQCallLock::Unlocked, {});
    calls.Register(VQR_TRANSLATE, VQCallLock::Unlocked, [](VQGeneralCall& c, int32_t& r) {
        r = 0;
        // Texts other than the one under test answer 0 and stay untranslated. For this one r
        // becomes 1, which tells the caller to use the text written to p2.
        if (std::string(static_cast<const char*>(c.p1)) != "File <%s> not found") return true;
        const std::u16string german = u"Datei <%s> nicht gefunden";
        std::copy(german.begin(), german.end() + 1, static_cast<char16_t*>(c.p2));
        r = 1;
        return true;
    });
    const std::string missing = (folder / "missing.k6s").string();
    std::ofstream(folder / "project.lst", std::ios::binary) << missing << "\r\n";
    VQHeadlessPrompt().ClearLog();
    VQHeadlessPrompt().SetFixedAnswer(IDYES);
    EXPECT_FALSE(HandleFileList(FileName("project.lst"), gui, false));
    const std::vector<VQPromptRequest> told = VQHeadlessPrompt().Asked();
    // The message about the missing file is the second of two prompts; the fixed Yes answers the
    // one before it.
    ASSERT_EQ(told.size(), 2u);
    // The sentence is translated with its %s still in place and the path filled in afterwards, so
    // the translator has to know only one text for all files.
    EXPECT_EQ(kestrola::os::utf16ToUtf8(told[1].text), "Datei <" + missing + "> nicht gefunden");
}

TEST_F(SaveGroupTest, ProjectMenuOffersWhatTheListAndTheTreeAllow) {
    const uint32_t key = GetHash("VQFiler");
    // The tree belongs to the module's browser and not to this test, so it is emptied here, before
    // each case and once more after the last.
    kestrola::ui::TreeView& tree = kestrola::ui::treeView(vqfiler::ModuleBrowser().Tree());
    tree.clear();
    const CVQVar params = Params();
    struct Case {
        int32_t mode;
        bool items;
        int32_t state;
        std::vector<std::string> buttons;
        bool goOn;
    } cases[] = {
        {2, true, 0x2, {"Add file", "Remove line"}, true},
        {2, false, 0, {"Add file"}, false},
        {0, false, 0, {"New folder"}, false},
        {0, true, 0, {}, true},
        {1, false, 0, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode * 10 + c.items);
        params["TreeMode"] = c.mode;
        tree.clear();
        // The tree takes ownership of the item, and clear() deletes it.
        if (c.items) tree.addTopLevelItem(new QTreeWidgetItem(QStringList{"line"}));
        gui->m_pBusyWord->store(c.state);
        Recorder w;
        // Starts as true, so a panel that forgets to write the flag fails the cases that expect
        // false.
        bool goOn = true;
        DeclareProjectPanel(&w, &goOn, gui);
        EXPECT_EQ(Buttons(w), c.buttons);
        EXPECT_EQ(goOn, c.goOn);
        EXPECT_TRUE(w.Balanced());
        // The button is checked only where it was declared. The comparison of the texts above has
        // already settled which cases must have it.
        if (const auto* add = w.Find(VQW_KIND_MENU_ENTRY, "Add file")) {
            EXPECT_EQ(add->flags, c.state & 2 ? 0u : VQWF_DISABLED);
            EXPECT_EQ(add->p1, VQI_COMMAND_NEW_FILE);
            EXPECT_EQ(add->key,
                      static_cast<int32_t>(
                          GetHash("&CVQBeter::Oper,GetParam_(VQI_COMMAND_NEW_FILE),GetParam_()") +
                          key));
        }
        if (const auto* remove = w.Find(VQW_KIND_MENU_ENTRY, "Remove line")) {
            EXPECT_EQ(remove->p1, VQI_COMMAND_DEL_FILE);
            // "Remove line" closes the project part of the menu, so a separator has to be the last
            // widget.
            EXPECT_EQ(w.widgets.back().kind, VQW_KIND_SEPARATOR);
        }
        if (const auto* made = w.Find(VQW_KIND_MENU_ENTRY, "New folder")) {
            EXPECT_EQ(made->p1, VQI_COMMAND_NEW);
            const size_t i = static_cast<size_t>(made - w.widgets.data());
            EXPECT_EQ(static_cast<uint32_t>(w.widgets[i + 2].layout), key + 977);
            EXPECT_EQ(w.widgets[i + 4].image, "New");
            EXPECT_EQ(w.widgets[i + 4].options, 14u);
            EXPECT_EQ(w.widgets[i + 4].p1, VQI_COMMAND_NEW);
        }
    }
    tree.clear();

    // Its "New folder" makes the folder in the data folder, once: a second
    // press keeps the one there.
    std::filesystem::create_directories(folder / "Spectra");
    // The data folder is stored with its closing slash, like the save folder.
    Data()["Info"]["DataFolder"] = (Wide(folder / "Spectra") + u"/").c_str();
    BeterOper(nullptr, VQI_COMMAND_NEW, 0, gui);
    BeterOper(nullptr, VQI_COMMAND_NEW, 0, gui);
    EXPECT_TRUE(std::filesystem::is_directory(folder / "Spectra" / "New folder"));
    EXPECT_FALSE(std::filesystem::exists(folder / "Spectra" / "New folder (2)"));
    EXPECT_TRUE(Filer().m_bRebuild);
}

}  // namespace

namespace {
// A spectrum of one point: its spectral axis has one value and no axis is
// longer than 1. It is a spectrum all the same, saved like any other.
TEST_F(SaveGroupTest, ASpectrumOfOnePointIsSavedAsASpectrum) {
    // The one-point spectrum comes first because the first data decides the filters: taken for an
    // image, it would bring other ones than the single spectrum filter expected below.
    const int32_t ids[2] = {NewSpectrum(1), Spectrum(u"second")};
    DataNode(ids[0])["Title"] = u"point";
    QStringList filters;
    Drive([&](QFileDialog& d) {
        filters = d.nameFilters();
        TypeAndAccept(d, Path("points"));
    });
    ASSERT_EQ(SaveGroupAs(ids, 2, gui), S_OK);
    EXPECT_EQ(filters, QStringList{"Kestrola 6 (*.k6s)"});
    EXPECT_EQ(TitlesIn("points.k6s"), (std::vector<std::u16string>{u"point", u"second"}));
}
}  // namespace
