// The open and save dialogs driven as a person would: the file type chosen
// in the dialog's own list, a name typed, the options ticked.

#include <QCheckBox>
#include <QComboBox>
#include <fstream>
#include <map>

#include "../file_lists.h"
#include "app/core/general_call.h"
#include "app/core/root.h"
#include "app/data/tree_values.h"
#include "filer_fixture.h"
#include "platform/os/testing/read_only_folder.h"
#include "platform/os/win_constants.h"
#include "qt_driver.h"
#include "sdk/vq_general_call.h"

namespace {

QStringList Filters(QFileDialog& dialog) {
    return dialog.nameFilters();
}

QStringList ShownOptions(QFileDialog& dialog) {
    QStringList shown;
    for (QCheckBox* box : dialog.findChildren<QCheckBox*>())
        if (box->objectName().startsWith("option") && !box->isHidden()) shown << box->text();
    return shown;
}

class FilerDialogTest : public FilerTest {
protected:
    FilerDialogTest() {
        App();
        LoadUserProfile();
    }
    CVQVar Params() const { return (*gui->m_pParamVars)["Params"][GetHash("VQFiler")]; }
    static std::string Utf8(const std::u16string& text) { return kestrola::os::utf16ToUtf8(text); }
    std::string Folder() const { return folder.string(); }
};

TEST_F(FilerDialogTest, SaveAsWritesWithTheChosenFiltersExtensionAndAsksBeforeReplacing) {
    const int32_t id = NewSpectrum(8);
    QStringList filters, nativeOptions, textOptions;
    Drive([&](QFileDialog& d) {
        filters = Filters(d);
        nativeOptions = ShownOptions(d);
        ChooseFilter(d, "Text");
        textOptions = ShownOptions(d);
        for (QCheckBox* box : d.findChildren<QCheckBox*>())
            if (box->text() == "Parameter header") box->setChecked(true);
        TypeAndAccept(d, QString::fromStdString(Folder() + "/out"));
    });
    int32_t save = id, size = 0;
    ASSERT_EQ(LoadSave(0x5, &save, nullptr, &size), S_OK);
    EXPECT_TRUE(std::filesystem::exists(folder / "out.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder / "out"));
    // One spectrum: the native, GRAMS, text, XML and workspace types, no pictures.
    EXPECT_EQ(filters.size(), 7);
    EXPECT_FALSE(filters.join(";").contains("Images"));
    EXPECT_EQ(nativeOptions, (QStringList{"Compress data", "Save data backup", "Convert to spectrum"}));
    EXPECT_EQ(textOptions,
              (QStringList{"Save without axis", "Order x axes", "Parameter header", "Comma separator"}));
    EXPECT_EQ(static_cast<int32_t>(Params()["ExportMode"][0]) & 4, 4);
    EXPECT_EQ(static_cast<int32_t>(Params()["FilterIndex"][1]), 4);
    EXPECT_EQ(Utf8(Params()["Path"].GetWString().c_str()), Folder() + "/");
    EXPECT_EQ(Utf8(Data()["Locals"][GetHash("VQFiler")]["Temp"]["SaveName"].GetWString().c_str()),
              Folder() + "/out.txt");
    EXPECT_TRUE(VQHeadlessPrompt().Asked().empty());

    // The same name again: the question comes, and No keeps the file.
    std::ofstream(folder / "out.txt") << "kept";
    VQHeadlessPrompt().SetFixedAnswer(IDNO);
    QString startFilter;
    Drive([&](QFileDialog& d) {
        startFilter = d.selectedNameFilter();
        TypeAndAccept(d, QString::fromStdString(Folder() + "/out"));
    });
    EXPECT_EQ(LoadSave(0x5, &save, nullptr, &size), E_FAIL);
    EXPECT_TRUE(startFilter.startsWith("Text")) << startFilter.toStdString();
    const auto asked = VQHeadlessPrompt().Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(Utf8(asked[0].text),
              "<" + Folder() + "/out.txt> already exists.\nDo you want to replace it?");
    EXPECT_EQ(Utf8(asked[0].title), "Save as");
    std::ifstream in(folder / "out.txt");
    std::string content;
    in >> content;
    EXPECT_EQ(content, "kept");
}

// The dialog's flag word goes to the observer before the dialog shows: it
// asks before overwriting, and an observer that takes that away leaves a
// typed name that exists to its own overwrite word, with no question. A name
// typed without extension still gets the question.
TEST_F(FilerDialogTest, AnObserverThatTakesTheOverwritePromptAwayIsHeard) {
    static std::vector<int32_t> seen;
    static bool takeAway = false;
    seen.clear();
    const VQObserverProc observer = [](void*, int32_t event, int32_t, void* p1, void*, void*,
                                       void*, CVQStatus*) -> int32_t {
        if (event == VQEV_SAVE_DIALOG && p1) {
            auto& flags = *static_cast<int32_t*>(p1);
            seen.push_back(flags);
            if (takeAway) flags &= ~2;
        }
        return 0;
    };
    static int objectWord = 0;
    VQRegisterEventObserver(module, observer, &objectWord, gui);
    const int32_t id = NewSpectrum(8);
    const struct {
        bool takeAway;
        const char* typed;
        size_t questions;
        bool replaced;
    } cases[] = {
        {false, "/out.txt", 1, false},  // answered No
        {true, "/out.txt", 0, true},
        {true, "/out", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed + std::to_string(c.takeAway));
        takeAway = c.takeAway;
        std::ofstream(folder / "out.txt") << "kept";
        VQHeadlessPrompt().SetFixedAnswer(IDNO);
        const size_t before = VQHeadlessPrompt().Asked().size();
        Drive([&](QFileDialog& d) {
            ChooseFilter(d, "Text");
            TypeAndAccept(d, QString::fromStdString(Folder() + c.typed));
        });
        int32_t save = id, size = 0;
        EXPECT_EQ(LoadSave(0x5, &save, nullptr, &size), c.replaced ? S_OK : E_FAIL);
        EXPECT_EQ(VQHeadlessPrompt().Asked().size() - before, c.questions);
        std::ifstream in(folder / "out.txt");
        std::string content;
        in >> content;
        EXPECT_EQ(content != "kept", c.replaced) << content;
    }
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0] & 0x206, 0x6);  // hidden read-only box, overwrite prompt, one file

    Drive([](QFileDialog& d) { d.reject(); });
    int32_t opened = 0, size = 0;
    EXPECT_EQ(LoadSave(0x4, &opened, nullptr, &size), E_FAIL);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[3] & 0x206, 0x206);  // several files to open
}

// The name a save proposes is the data's title when it has no file; a title
// that is no plain file name (a separator would make it a path into a
// subfolder) is not proposed: the dialog starts with an empty name.
TEST_F(FilerDialogTest, ASaveProposesTheTitleOnlyWhenItIsAPlainFileName) {
    const struct {
        const char16_t* title;
        const char* proposed;
    } cases[] = {
        {u"Sample 7", "Sample 7"},
        {u"Map A/B", ""},
        {u"C:\\data\\run", ""},
        {u"..", ""},
    };
    for (const auto& c : cases) {
        const int32_t id = NewSpectrum(8);
        Data()["Datas"][id]["Title"] = c.title;
        Data()["Datas"][id]["File"].Remove(1);
        QString shown = "(no dialog)";
        Drive([&](QFileDialog& d) {
            auto* edit = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            shown = edit ? edit->text() : QString("(no name field)");
            static_cast<QDialog&>(d).reject();
        });
        int32_t save = id, size = 0;
        EXPECT_EQ(LoadSave(0x5, &save, nullptr, &size), E_FAIL);
        EXPECT_EQ(shown.toStdString(), c.proposed) << Utf8(c.title);
    }
}

// A text file and a file list saved into a folder the user may not write,
// the replace question answered Yes: the save fails, says which file and why,
// and the earlier file stays.
TEST_F(FilerDialogTest, SaveIntoAReadOnlyFolderSaysWhichFileAndWhy) {
    const int32_t id = NewSpectrum(8);
    const std::filesystem::path locked = folder / "locked";
    std::filesystem::create_directories(locked);
    for (const char* name : {"out.txt", "list.lst"}) {
        SCOPED_TRACE(name);
        std::ofstream(locked / name) << "kept";
        VQHeadlessPrompt().ClearLog();
        VQHeadlessPrompt().SetFixedAnswer(IDYES);
        Drive([&](QFileDialog& d) {
            ChooseFilter(d, "Text");
            TypeAndAccept(d, QString::fromStdString((locked / name).string()));
        });
        int32_t save = id, size = 0;
        int32_t status = S_OK;
        {
            kestrola::testing::ReadOnlyFolder readOnly(locked);
            ASSERT_TRUE(readOnly.holds());
            status = LoadSave(0x5, &save, nullptr, &size);
        }
        EXPECT_TRUE(FAILED(status));
        const auto asked = VQHeadlessPrompt().Asked();
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_EQ(Utf8(asked[0].text),
                  "<" + (locked / name).string() + "> already exists.\nDo you want to replace it?");
        EXPECT_TRUE(asked[1].text.starts_with(u"Cannot save <")) << Utf8(asked[1].text);
        EXPECT_TRUE(
            asked[1].text.ends_with(u"/locked/" + Wide(name) + u"> file: permission denied."))
            << Utf8(asked[1].text);
        std::ifstream in(locked / name);
        std::string content;
        in >> content;
        EXPECT_EQ(content, "kept");
    }
}

// A native save that cannot create its file says so under "Save as" when the
// request asks for it (mode bit 20), and only then.
TEST_F(FilerDialogTest, AFailedNativeSaveNamesTheFileOnlyWhenAsked) {
    const int32_t id = NewSpectrum(8);
    const std::filesystem::path locked = folder / "locked-native";
    std::filesystem::create_directories(locked);
    const std::string path = (locked / "native.k6s").string();
    for (const bool asked : {true, false}) {
        SCOPED_TRACE(asked);
        VQHeadlessPrompt().ClearLog();
        Drive([&](QFileDialog& d) { TypeAndAccept(d, QString::fromStdString(path)); });
        int32_t save = id, size = 0;
        int32_t status = S_OK;
        {
            kestrola::testing::ReadOnlyFolder readOnly(locked);
            ASSERT_TRUE(readOnly.holds());
            status = LoadSave(0x5 | (asked ? 1 << 20 : 0), &save, nullptr, &size);
        }
        EXPECT_TRUE(FAILED(status));
        size_t told = 0;
        for (const VQPromptRequest& request : VQHeadlessPrompt().Asked())
            if (Utf8(request.text) == "Cannot create <" + path + "> file.") {
                ++told;
                EXPECT_EQ(Utf8(request.title), "Save as");
            }
        EXPECT_EQ(told, asked ? 1u : 0u);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

TEST_F(FilerDialogTest, NativeSaveTakesTheTickedOptionsAndCancelChangesNothing) {
    const int32_t id = NewSpectrum(8);
    Drive([&](QFileDialog& d) {
        for (QCheckBox* box : d.findChildren<QCheckBox*>())
            if (box->text() == "Save data backup") box->setChecked(false);
        TypeAndAccept(d, QString::fromStdString(Folder() + "/native"));
    });
    int32_t save = id, size = 0;
    ASSERT_EQ(LoadSave(0x5, &save, nullptr, &size), S_OK);
    EXPECT_TRUE(std::filesystem::exists(folder / "native.k6s"));
    // "Save data backup" shows bit 8 cleared: unticking it sets the bit.
    EXPECT_EQ(static_cast<int32_t>(Params()["FileMode"]) & 8, 8);
    EXPECT_EQ(static_cast<int32_t>(Params()["FilterIndex"][1]), 0);

    Params()["Path"] = u"/somewhere/else/";
    Drive([&](QFileDialog& d) {
        for (QCheckBox* box : d.findChildren<QCheckBox*>())
            if (box->text() == "Compress data") box->setChecked(true);
        ChooseFilter(d, "XML");
        d.reject();
    });
    EXPECT_EQ(LoadSave(0x5, &save, nullptr, &size), E_FAIL);
    EXPECT_EQ(static_cast<int32_t>(Params()["FileMode"]), 8);
    EXPECT_EQ(static_cast<int32_t>(Params()["FilterIndex"][1]), 0);
    EXPECT_EQ(Utf8(Params()["Path"].GetWString().c_str()), "/somewhere/else/");
}

// The operation observer that keeps data backups on disables the backup box
// in the save dialog as on the options bar, and the box shows the backup
// the observer set: the dialog cannot turn it off.
TEST_F(FilerDialogTest, AnObserversBackupWordDisablesTheBackupBoxInTheDialog) {
    const int32_t id = NewSpectrum(8);
    Params()["FileMode"] = 8;  // backup off
    const VQObserverProc observer = [](void*, int32_t event, int32_t, void* p1, void* p2, void*,
                                       void*, CVQStatus*) -> int32_t {
        if (event == VQEV_BACKUP_OPTIONS && p1 && p2) {
            *static_cast<int32_t*>(p1) = VQWF_DISABLED;
            const CVQVar& node = *static_cast<CVQVar*>(p2);
            node = static_cast<int32_t>(node) & ~8;
        }
        return 0;
    };
    static int objectWord = 0;
    VQRegisterEventObserver(module, observer, &objectWord, gui);
    std::map<QString, std::pair<bool, bool>> boxes;  // enabled, ticked
    Drive([&](QFileDialog& d) {
        for (QCheckBox* box : d.findChildren<QCheckBox*>())
            if (box->objectName().startsWith("option"))
                boxes[box->text()] = {box->isEnabled(), box->isChecked()};
        d.reject();
    });
    int32_t save = id, size = 0;
    EXPECT_EQ(LoadSave(0x5, &save, nullptr, &size), E_FAIL);
    EXPECT_EQ(boxes["Save data backup"], std::make_pair(false, true));
    EXPECT_TRUE(boxes["Compress data"].first);
    EXPECT_EQ(static_cast<int32_t>(Params()["FileMode"]) & 8, 0);
}

TEST_F(FilerDialogTest, OpenDialogOpensChosenFilesInNameOrderAndKeepsThemRecent) {
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        const int32_t id = NewSpectrum(4);
        const std::u16string file = FileName((std::string(name) + ".k6s").c_str());
        int32_t save = id, size = 0;
        ASSERT_EQ(LoadSave(0x1, &save, &file, &size), S_OK);
    }
    Drive([&](QFileDialog& d) {
        d.setDirectory(QString::fromStdString(Folder()));
        TypeAndAccept(d, "\"c.k6s\" \"a.k6s\" \"b.k6s\"");
    });
    int32_t opened = 0, size = 0;
    ASSERT_EQ(LoadSave(0x4, &opened, nullptr, &size), S_OK);
    ASSERT_GT(opened, 0);
    EXPECT_EQ(Utf8(DataNode(opened)["File"].GetWString().c_str()), Folder() + "/c.k6s");
    // Newest last, four at most: the saves of d and e, then a, b, c opened.
    std::vector<std::string> recent;
    const CVQVar files = Params()["RecentFiles"];
    for (int32_t i = 0; i < files.GetSize(); ++i) recent.push_back(Utf8(files[i].GetWString().c_str()));
    EXPECT_EQ(recent, (std::vector<std::string>{Folder() + "/e.k6s", Folder() + "/a.k6s",
                                                 Folder() + "/b.k6s", Folder() + "/c.k6s"}));
    EXPECT_EQ(Utf8(Params()["RecentTitles"][3].GetWString().c_str()), "c");
}

// The open dialog starts in the folder used last, or, while that names no
// folder (a fresh start points it at a sample folder that may not be
// installed), in the data folder; its text type offers every text file the
// data manager reads.
TEST_F(FilerDialogTest, OpenDialogStartsInTheLastFolderOrTheDataFolderAndOffersTextFiles) {
    const std::filesystem::path data = folder / "data", last = folder / "last";
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(last);
    Data()["Info"]["DataFolder"] = kestrola::os::utf8ToUtf16(data.string()).c_str();
    struct Case {
        std::string path;
        std::filesystem::path start;
    };
    const Case cases[] = {{(folder / "SAMPLES").string() + "/", data},
                          {"", data},
                          {last.string() + "/", last}};
    for (const Case& c : cases) {
        Params()["Path"] = kestrola::os::utf8ToUtf16(c.path).c_str();
        QString shown;
        QStringList filters;
        Drive([&](QFileDialog& d) {
            shown = d.directory().absolutePath();
            filters = Filters(d);
            d.reject();
        });
        int32_t opened = 0, size = 0;
        EXPECT_EQ(LoadSave(0x4, &opened, nullptr, &size), E_FAIL);
        EXPECT_EQ(shown.toStdString(), c.start.string()) << "Path " << c.path;
        ASSERT_GE(filters.size(), 4);
        EXPECT_EQ(filters[3].toStdString(), "Text (*.txt *.csv *.asc)");
    }
}

// The open dialog shows file options only for the text type, its import
// options; a box ticked there is stored in its node when the dialog ends
// with OK.
TEST_F(FilerDialogTest, OpenDialogShowsTheTextImportOptionsOnlyForTheTextType) {
    const std::filesystem::path file = folder / "two.txt";
    std::ofstream(file) << "1\t2\n3\t4\n";
    Params()["ImportMode"][0] = 0;
    QStringList first, text, xml;
    Drive([&](QFileDialog& d) {
        first = ShownOptions(d);
        ChooseFilter(d, "Text");
        text = ShownOptions(d);
        ChooseFilter(d, "XML");
        xml = ShownOptions(d);
        ChooseFilter(d, "Text");
        for (QCheckBox* box : d.findChildren<QCheckBox*>())
            if (box->text() == "Open as spectral data") box->setChecked(true);
        TypeAndAccept(d, QString::fromStdString(file.string()));
    });
    int32_t opened = 0, size = 0;
    EXPECT_EQ(LoadSave(0x4, &opened, nullptr, &size), S_OK);
    EXPECT_TRUE(first.isEmpty()) << first.join(";").toStdString();
    EXPECT_EQ(text, (QStringList{"Open as spectral data", "Comma decimal separator"}));
    EXPECT_TRUE(xml.isEmpty()) << xml.join(";").toStdString();
    EXPECT_EQ(static_cast<int32_t>(Params()["ImportMode"][0]), 1);
    EXPECT_GT(opened, 0);
}

// The observer of operation events is told where the open and save dialogs
// start and may move them (the protected mode's enforced folders).
TEST_F(FilerDialogTest, OpenAndSaveDialogsStartWhereTheObserverMovedThem) {
    const std::filesystem::path last = folder / "last", enforced = folder / "enforced";
    std::filesystem::create_directories(last);
    std::filesystem::create_directories(enforced);
    Params()["Path"] = kestrola::os::utf8ToUtf16(last.string() + "/").c_str();
    static std::vector<std::pair<int32_t, std::string>> announced;
    static std::string moveTo;
    announced.clear();
    moveTo = enforced.string() + "/";
    const VQObserverProc observer = [](void*, int32_t event, int32_t dialog, void* p1, void*,
                                       void*, void*, CVQStatus*) -> int32_t {
        if (event == VQEV_FILE_DIALOG && p1) {
            auto& start = *static_cast<std::string*>(p1);
            announced.emplace_back(dialog, start);
            start = moveTo;
        }
        return 0;
    };
    static int objectWord = 0;
    VQRegisterEventObserver(module, observer, &objectWord, gui);
    QString shown;
    Drive([&](QFileDialog& d) {
        shown = d.directory().absolutePath();
        d.reject();
    });
    int32_t opened = 0, size = 0;
    EXPECT_EQ(LoadSave(0x4, &opened, nullptr, &size), E_FAIL);
    EXPECT_EQ(shown.toStdString(), enforced.string());
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0], std::make_pair(VQEV_DIALOG_DATA_OPEN, last.string() + "/"));
}

// The types a dialog offers follow the data's dimensions and type and the
// request's mode bits: native formats only (bit 18), no workspace (bit 21).
TEST_F(FilerDialogTest, FilterListsFollowTheDataAndTheModeBits) {
    // A data of the given type over an intensity axis and axes of these lengths.
    const auto newData = [&](const char* type, std::vector<int> lengths) {
        int32_t id = -1;
        module->DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
        const CVQVar data = DataNode(id);
        data["Type"] = type;
        data["Title"] = u"shape";
        int total = 1;
        for (size_t a = 0; a < lengths.size(); ++a) {
            total *= lengths[a];
            SetFloats(data["Matrix"]["Axis"][static_cast<int32_t>(a + 1)]["Values"],
                      std::vector<float>(static_cast<size_t>(lengths[a]), 1.0f));
        }
        SetFloats(data["Matrix"]["Axis"][0]["Values"],
                  std::vector<float>(static_cast<size_t>(total), 2.0f));
        return id;
    };
    const int32_t spectrum = NewSpectrum(8);
    const int32_t image = newData("Image", {4, 3});
    const int32_t map = newData("SpIm", {4, 3, 2});
    const int32_t grains = newData("Gradient", {4, 3});
    // Colour pixels take the picture formats whatever the type.
    const int32_t colour = newData("Gradient", {4, 3});
    {
        const CVQVar values = DataNode(colour)["Matrix"]["Axis"][0]["Values"];
        BlockAccess block(values, VQT_NEW_BLOCK, VQ_PIXEL, 12);
    }
    const struct {
        const char* what;
        int32_t id, mode;
        QStringList filters;
    } cases[] = {
        {"spectrum", spectrum, 0x5,
         {"Kestrola 6 (*.k6s)", "Kestrola 5 (*.zmb)", "Kestrola 4 (*.tsf)", "GRAMS (*.spc)",
          "Text (*.txt)", "XML (*.xml)", "User workspace (*.bin)"}},
        {"image", image, 0x5,
         {"Kestrola 6 (*.k6i)", "Kestrola 5 (*.zmc)", "Kestrola 4 (*.tvf)", "GRAMS (*.spc)",
          "Text (*.txt)", "XML (*.xml)", "Images (*.jpg)", "Images (*.bmp)", "Images (*.tif)",
          "User workspace (*.bin)"}},
        {"map", map, 0x5,
         {"Kestrola 6 (*.k6m)", "Kestrola 5 (*.zmc)", "Kestrola 4 (*.tvf)", "GRAMS (*.spc)",
          "Text (*.txt)", "XML (*.xml)", "Images (*.tif)", "User workspace (*.bin)"}},
        {"grains", grains, 0x5,
         {"Grainseek (*.k6gs)", "GRAMS (*.spc)", "Text (*.txt)", "XML (*.xml)", "Images (*.jpg)",
          "Images (*.bmp)", "Images (*.tif)", "User workspace (*.bin)"}},
        {"colour pixels", colour, 0x5,
         {"Kestrola 6 (*.k6v)", "Kestrola 5 (*.zmv)", "Kestrola 4 (*.tvf)", "GRAMS (*.spc)",
          "Text (*.txt)", "XML (*.xml)", "Images (*.jpg)", "Images (*.bmp)", "Images (*.tif)",
          "User workspace (*.bin)"}},
        {"native only", image, 0x5 | 1 << 18, {"Kestrola 6 (*.k6i)"}},
        {"no workspace", spectrum, 0x5 | 1 << 21,
         {"Kestrola 6 (*.k6s)", "Kestrola 5 (*.zmb)", "Kestrola 4 (*.tsf)", "GRAMS (*.spc)",
          "Text (*.txt)", "XML (*.xml)"}},
    };
    for (const auto& c : cases) {
        QStringList filters;
        Drive([&](QFileDialog& d) {
            filters = Filters(d);
            d.reject();
        });
        int32_t save = c.id, size = 0;
        EXPECT_EQ(LoadSave(c.mode, &save, nullptr, &size), E_FAIL) << c.what;
        EXPECT_EQ(filters, c.filters) << c.what << ": " << filters.join(";").toStdString();
    }
    // Opening native formats only: three types, the remembered type limited to
    // the third, and no file options.
    Params()["FilterIndex"][0] = 7;
    QStringList filters, options;
    QString start;
    Drive([&](QFileDialog& d) {
        filters = Filters(d);
        start = d.selectedNameFilter();
        options = ShownOptions(d);
        d.reject();
    });
    int32_t opened = 0, size = 0;
    EXPECT_EQ(LoadSave(0x4 | 1 << 18, &opened, nullptr, &size), E_FAIL);
    EXPECT_EQ(filters.size(), 3) << filters.join(";").toStdString();
    EXPECT_TRUE(start.startsWith("Images")) << start.toStdString();
    EXPECT_TRUE(options.isEmpty()) << options.join(";").toStdString();
    EXPECT_EQ(static_cast<int32_t>(Params()["FilterIndex"][0]), 7);
}

// A name typed without extension takes the chosen type's whole extension,
// also one of four letters.
TEST_F(FilerDialogTest, ANameWithoutExtensionTakesTheFiltersWholeExtension) {
    int32_t id = -1;
    module->DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
    const CVQVar data = DataNode(id);
    data["Type"] = "Gradient";
    data["Title"] = u"grains";
    SetFloats(data["Matrix"]["Axis"][1]["Values"], std::vector<float>(4, 1.0f));
    SetFloats(data["Matrix"]["Axis"][2]["Values"], std::vector<float>(3, 1.0f));
    SetFloats(data["Matrix"]["Axis"][0]["Values"], std::vector<float>(12, 2.0f));
    Drive([&](QFileDialog& d) { TypeAndAccept(d, QString::fromStdString(Folder() + "/grains")); });
    int32_t save = id, size = 0;
    ASSERT_EQ(LoadSave(0x5, &save, nullptr, &size), S_OK);
    EXPECT_TRUE(std::filesystem::exists(folder / "grains.k6gs"));
    EXPECT_EQ(Utf8(Data()["Locals"][GetHash("VQFiler")]["Temp"]["SaveName"].GetWString().c_str()),
              Folder() + "/grains.k6gs");
}

// Several files opened at once: the data ID answers the last one opened, also
// when a file after it could not be opened.
TEST_F(FilerDialogTest, OpenDialogAnswersTheLastDataOpened) {
    const int32_t id = NewSpectrum(4);
    const std::u16string file = FileName("a.k6s");
    int32_t save = id, size = 0;
    ASSERT_EQ(LoadSave(0x1, &save, &file, &size), S_OK);
    std::ofstream(folder / "b.k6s") << "not a data file";
    Drive([&](QFileDialog& d) {
        d.setDirectory(QString::fromStdString(Folder()));
        TypeAndAccept(d, "\"b.k6s\" \"a.k6s\"");
    });
    int32_t opened = 0;
    LoadSave(0x4, &opened, nullptr, &size);
    ASSERT_GT(opened, 0);
    EXPECT_EQ(Utf8(DataNode(opened)["File"].GetWString().c_str()), Folder() + "/a.k6s");
}

// "LoadSave" through the open dialog with bit 0x2 opens the chosen file
// without showing it: the open by type is told that bit, as without a dialog.
TEST_F(FilerDialogTest, OpenDialogPassesTheDoNotShowBitOn) {
    const int32_t id = NewSpectrum(4);
    const std::u16string file = FileName("a.k6s");
    int32_t save = id, size = 0;
    ASSERT_EQ(LoadSave(0x1, &save, &file, &size), S_OK);
    static std::vector<int32_t> modes;
    const VQObserverProc observer = [](void*, int32_t event, int32_t mode, void*, void*, void*,
                                       void*, CVQStatus*) -> int32_t {
        if (event == VQEV_OPEN_OTHER_FORMAT) modes.push_back(mode);
        return 0;
    };
    static int objectWord = 0;
    VQRegisterEventObserver(module, observer, &objectWord, gui);
    for (const int32_t mode : {0x4, 0x4 | 0x2}) {
        SCOPED_TRACE(mode);
        modes.clear();
        Drive([&](QFileDialog& d) {
            d.setDirectory(QString::fromStdString(Folder()));
            TypeAndAccept(d, "\"a.k6s\"");
        });
        int32_t opened = 0;
        size = 0;
        ASSERT_EQ(LoadSave(mode, &opened, nullptr, &size), S_OK);
        ASSERT_GT(opened, 0);
        EXPECT_EQ(modes, (std::vector<int32_t>{mode & 0x2}));
    }
}

TEST_F(FilerDialogTest, RecentEntriesAreKeyedByTheWholePath) {
    const CVQVar params = Params();
    // Names whose case-folded keys agree are different files here.
    AddRecent(params, u"/data/Raman.k6s");
    AddRecent(params, u"/data/raman.k6s");
    AddRecent(params, u"/data/./Raman.k6s");
    const CVQVar files = params["RecentFiles"];
    ASSERT_EQ(files.GetSize(), 2);
    EXPECT_EQ(Utf8(files[0].GetWString().c_str()), "/data/raman.k6s");
    EXPECT_EQ(Utf8(files[1].GetWString().c_str()), "/data/./Raman.k6s");
    EXPECT_EQ(Utf8(params["RecentTitles"][1].GetWString().c_str()), "Raman");
}

TEST_F(FilerDialogTest, FileListOpensOnlyItsDataFilesAfterOneQuestion) {
    const int32_t id = NewSpectrum(4);
    const std::u16string file = FileName("listed.k6s");
    int32_t save = id, size = 0;
    ASSERT_EQ(LoadSave(0x1, &save, &file, &size), S_OK);
    std::filesystem::copy_file(folder / "listed.k6s", folder / "user.bin");
    {
        std::ofstream list(folder / "project.lst", std::ios::binary);
        list << Folder() << "/listed.k6s\r\n"
             << Folder() << "/user.bin\r\n"
             << Folder() << "/missing.k6s\r\n";
    }
    const int32_t before = DataCount();
    VQHeadlessPrompt().SetFixedAnswer(IDYES);
    Drive([&](QFileDialog& d) {
        ChooseFilter(d, "All Files");
        TypeAndAccept(d, QString::fromStdString(Folder() + "/project.lst"));
    });
    int32_t opened = 0;
    ASSERT_EQ(LoadSave(0x4, &opened, nullptr, &size), S_OK);
    const auto asked = VQHeadlessPrompt().Asked();
    ASSERT_EQ(asked.size(), 2u);
    const std::string question = Utf8(asked[0].text);
    EXPECT_NE(question.find("/listed.k6s"), std::string::npos);
    EXPECT_NE(question.find("/missing.k6s"), std::string::npos);
    EXPECT_EQ(question.find("user.bin"), std::string::npos);
    EXPECT_EQ(Utf8(asked[1].text), "File <" + Folder() + "/missing.k6s> not found");
    // The listed data file is open, the workspace was not loaded.
    EXPECT_EQ(DataCount(), before + 1);
    EXPECT_EQ(Params()["ProjectFiles"].GetSize(), 3);

    // No to the question opens nothing.
    VQHeadlessPrompt().ClearLog();
    VQHeadlessPrompt().SetFixedAnswer(IDNO);
    Drive([&](QFileDialog& d) {
        ChooseFilter(d, "All Files");
        TypeAndAccept(d, QString::fromStdString(Folder() + "/project.lst"));
    });
    ASSERT_EQ(LoadSave(0x4, &opened, nullptr, &size), S_OK);
    EXPECT_EQ(VQHeadlessPrompt().Asked().size(), 1u);
    EXPECT_EQ(DataCount(), before + 1);
}

// A listed file that is missing is told on its own; OK goes on with the
// files after it, Cancel stops there.
TEST_F(FilerDialogTest, AMissingListedFileIsToldAndOkGoesOnWithTheNextOnes) {
    const int32_t id = NewSpectrum(4);
    const std::u16string file = FileName("after.k6s");
    int32_t save = id, size = 0;
    ASSERT_EQ(LoadSave(0x1, &save, &file, &size), S_OK);
    {
        std::ofstream list(folder / "gaps.lst", std::ios::binary);
        list << Folder() << "/missing.k6s\r\n" << Folder() << "/after.k6s\r\n";
    }
    // Yes to opening the listed files, then the answer under test to the
    // not-found message.
    struct Answering final : IVQUserPrompt {
        int32_t notFound = IDOK;
        std::vector<std::u16string> texts;
        int32_t Ask(const VQPromptRequest& request) override {
            texts.push_back(request.text);
            return (request.boxType & 0xF) == MB_YESNO ? IDYES : notFound;
        }
    };
    for (const int32_t answer : {IDCANCEL, IDOK}) {
        SCOPED_TRACE(answer);
        Answering prompt;
        prompt.notFound = answer;
        VQSetUserPrompt(&prompt);
        const int32_t before = DataCount();
        Drive([&](QFileDialog& d) {
            ChooseFilter(d, "All Files");
            TypeAndAccept(d, QString::fromStdString(Folder() + "/gaps.lst"));
        });
        int32_t opened = 0;
        const HRESULT loaded = LoadSave(0x4, &opened, nullptr, &size);
        VQSetUserPrompt(nullptr);
        ASSERT_EQ(loaded, S_OK);
        ASSERT_EQ(prompt.texts.size(), 2u);
        EXPECT_EQ(Utf8(prompt.texts[1]), "File <" + Folder() + "/missing.k6s> not found");
        EXPECT_EQ(DataCount(), before + (answer == IDOK ? 1 : 0));
    }
}

}  // namespace

