// "LoadSave" through the root: the dispatcher and opening and saving by type.

#include <fstream>
#include <iterator>

#include "filer_fixture.h"
#include "qt_driver.h"
#include "sdk/vq_general_call.h"

namespace {

// Several items go into one native file when "DataArr" lists them; "Size"
// comes back as the number of them written (a listed data that does not
// exist is passed over), and the file opens as those data.
TEST_F(FilerTest, SeveralDataAreSavedIntoOneNativeFileThroughLoadSave) {
    struct Case {
        std::vector<int32_t> items;
        int32_t saved;
    };
    const int32_t a = NewSpectrum(16), b = NewSpectrum(8), c = NewSpectrum(4);
    for (const Case& k : {Case{{a, b}, 2}, Case{{a, 999999, b, c}, 3}, Case{{c, 0, a}, 1}}) {
        SCOPED_TRACE(k.saved);
        std::vector<int32_t> items = k.items;
        std::u16string name = FileName("group.k6s");
        int32_t id = 0, size = static_cast<int32_t>(items.size());
        ASSERT_EQ(LoadSave(0x1, &id, name, &size, items.data()), S_OK);
        EXPECT_EQ(size, k.saved);
        ASSERT_TRUE(std::filesystem::exists(kestrola::os::utf16ToUtf8(name)));
        int32_t opened[8] = {}, filled = 0, first = -1;
        VQIdList list{opened, 8, &filled};
        ASSERT_EQ(module->DataOperation(VQD_OPEN_ALL, 0, gui, nullptr, &first, 0, name.c_str(),
                                        nullptr, &list),
                  S_OK);
        EXPECT_EQ(filled, k.saved);
    }
}

// An inline "DataArr" is room for one ID, whatever "Size" says: opening a
// file of three data fills that one place and answers 1, and every data of
// the file is opened.
TEST_F(FilerTest, AnInlineDataArrayIsRoomForOneId) {
    std::vector<int32_t> items = {NewSpectrum(16), NewSpectrum(8), NewSpectrum(4)};
    std::u16string name = FileName("three.k6s");
    int32_t id = 0, size = 3;
    ASSERT_EQ(LoadSave(0x1, &id, name, &size, items.data()), S_OK);
    ASSERT_EQ(size, 3);
    const int32_t before = (*gui->m_pCurrVars)["Datas"].GetSize();
    size = 3;
    id = 0;
    CVQParList open("Mode", CVQPar(int32_t{0}), "DataID", CVQPar::ByPointer(VQ_INT, &id), "Size",
                    CVQPar::ByPointer(VQ_INT, &size), "DataArr", CVQPar(int32_t{0}), "FileName",
                    CVQPar(static_cast<void*>(name.data())));
    ASSERT_EQ(module->CallModule("VQFiler", "LoadSave", &open, gui, 0), S_OK);
    EXPECT_EQ(size, 1);
    EXPECT_GE(id, VQ_FIRST_DATA_ID);
    EXPECT_EQ((*gui->m_pCurrVars)["Datas"].GetSize(), before + 3);
}

// A "Size" below 1 leaves "DataArr" aside: the array is not written and the
// open answers one data.
TEST_F(FilerTest, AnArrayWithoutASizeIsLeftAside) {
    std::vector<int32_t> items = {NewSpectrum(16), NewSpectrum(8)};
    std::u16string name = FileName("two.k6s");
    int32_t id = 0, size = 2;
    ASSERT_EQ(LoadSave(0x1, &id, name, &size, items.data()), S_OK);
    for (const int32_t given : {0, -1}) {
        SCOPED_TRACE(given);
        std::vector<int32_t> room = {-7, -7};
        id = 0, size = given;
        ASSERT_EQ(LoadSave(0x2, &id, name, &size, room.data()), S_OK);
        EXPECT_EQ(size, 1);
        EXPECT_GE(id, VQ_FIRST_DATA_ID);
        EXPECT_EQ(room, (std::vector<int32_t>{-7, -7}));
    }
}

TEST_F(FilerTest, NativeFileIsSavedAndLoadedBackThroughLoadSave) {
    const int32_t id = NewSpectrum(16);
    const std::u16string name = FileName("native.k6s");
    int32_t save = id, size = 0;
    ASSERT_EQ(LoadSave(0x1, &save, &name, &size), S_OK);
    EXPECT_EQ(size, 1);
    ASSERT_TRUE(std::filesystem::exists(kestrola::os::utf16ToUtf8(name)));

    int32_t loaded = 123, loadedSize = 0;
    ASSERT_EQ(LoadSave(0x2, &loaded, &name, &loadedSize), S_OK);
    EXPECT_EQ(loadedSize, 1);
    ASSERT_GE(loaded, VQ_FIRST_DATA_ID);
    EXPECT_NE(loaded, id);
    EXPECT_EQ(FloatsOf(DataNode(loaded)["Matrix"]["Axis"][0]["Values"]),
              FloatsOf(DataNode(id)["Matrix"]["Axis"][0]["Values"]));
}

// A script's "save into a temporary file" (general call 26, mode 0x300):
// the current data goes through "LoadSave" into a new file of the private
// temporary folder named from its title (a wide text, as data titles are),
// the counter and the extension, and the script gets that name; the file
// opens as the data. Regression: the save took the data over, its title and
// file became the temporary file's, and a wide title gave no name at all.
TEST_F(FilerTest, AScriptSavesACopyOfTheCurrentDataIntoANewTemporaryFile) {
    kestrola::os::setTempBaseForTests(folder);
    const int32_t id = NewSpectrum(12);
    DataNode(id)["Title"] = u"run \u00B5 7";
    DataNode(id)["File"] = FileName("run7.k6s").c_str();
    Data()["ActData"] = id;
    std::vector<std::string> names;
    for (int i = 0; i < 2; ++i) {
        kestrola::com::Variant name;
        ASSERT_EQ(world->Root().RootCall(VQR_SCRIPT_DATA, gui, 0x300, 0,
                                         const_cast<char16_t*>(u".k6s"), &name, nullptr, nullptr),
                  S_OK);
        ASSERT_EQ(name.vt, VT_BSTR);
        names.push_back(kestrola::os::utf16ToUtf8(kestrola::com::bstrView(name.bstrVal)));
    }
    EXPECT_EQ(DataNode(id)["Title"].GetWString().c_str(), std::u16string(u"run \u00B5 7"));
    EXPECT_EQ(DataNode(id)["File"].GetWString().c_str(), FileName("run7.k6s"));
    const std::filesystem::path temp = kestrola::os::privateTempFolder();
    EXPECT_EQ(names[0], (temp / "KR6_run \xC2\xB5 7_0.k6s").string());
    EXPECT_EQ(names[1], (temp / "KR6_run \xC2\xB5 7_1.k6s").string());
    for (const std::string& name : names) {
        ASSERT_GT(std::filesystem::file_size(name), 0u) << name;
        const std::u16string file = kestrola::os::utf8ToUtf16(name);
        int32_t loaded = 0, size = 0;
        ASSERT_EQ(LoadSave(0x2, &loaded, &file, &size), S_OK) << name;
        EXPECT_EQ(FloatsOf(DataNode(loaded)["Matrix"]["Axis"][0]["Values"]),
                  FloatsOf(DataNode(id)["Matrix"]["Axis"][0]["Values"]));
    }
    kestrola::os::setTempBaseForTests({});
}

TEST_F(FilerTest, NativeSaveAsCopyKeepsFileAndTitle) {
    const int32_t id = NewSpectrum(8);
    const std::u16string first = FileName("first.k6s"), copy = FileName("copy.k6s");
    int32_t save = id, size = 0;
    ASSERT_EQ(LoadSave(0x1, &save, &first, &size), S_OK);
    const std::u16string file = DataNode(id)["File"].GetWString().c_str();
    const std::u16string title = DataNode(id)["Title"].GetWString().c_str();
    ASSERT_EQ(LoadSave(0x1 | 0x10000, &save, &copy, &size), S_OK);
    EXPECT_TRUE(std::filesystem::exists(kestrola::os::utf16ToUtf8(copy)));
    EXPECT_EQ(std::u16string(DataNode(id)["File"].GetWString().c_str()), file);
    EXPECT_EQ(std::u16string(DataNode(id)["Title"].GetWString().c_str()), title);
}

// Failures carry their status now, and a failed load produces no size.
// The array's first entry takes the data ID while one data is answered, a
// failed open too: the caller never reads back the entry it handed in.
TEST_F(FilerTest, TheArrayAnswersTheDataIdOfAFailedOpen) {
    const std::u16string name = FileName("absent.k6s");
    std::vector<int32_t> room = {-7};
    int32_t id = 0, size = 1;
    EXPECT_EQ(LoadSave(0, &id, name, &size, room.data()), E_FAIL);
    EXPECT_EQ(size, 0);
    EXPECT_NE(id, -7);
    EXPECT_EQ(room[0], id);
}

TEST_F(FilerTest, FailedLoadsAnswerTheirStatusAndMarkNothing) {
    const int32_t existing = NewSpectrum(4);
    struct Case {
        const char* file;
        int32_t status;
    };
    // The data manager and the exchange module are staged; the files are missing.
    const Case cases[] = {{"absent.k6s", E_FAIL},
                          {"table.csv", E_FAIL},
                          {"table.TXT", E_FAIL},
                          {"picture.xm", E_FAIL},
                          {"spectrum.spc", E_FAIL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::u16string name = FileName(c.file);
        const int32_t before = DataCount();
        int32_t id = 77, size = 5;
        EXPECT_EQ(LoadSave(0, &id, &name, &size), c.status);
        EXPECT_EQ(size, 0);
        EXPECT_LT(id, VQ_FIRST_DATA_ID);
        EXPECT_EQ(DataCount(), before);
        EXPECT_EQ(static_cast<int32_t>(DataNode(existing)["Mode"]) & 0x20, 0);
        EXPECT_EQ(DataNode(existing)["Tables"]["History"].GetSize(), 0);
    }
}

TEST_F(FilerTest, FailedSavesAnswerTheirStatusAndKeepTheTitle) {
    const int32_t id = NewSpectrum(4);
    // A plain file where the folder should be.
    { std::ofstream(folder / "plain") << "x"; }
    const std::u16string unwritable = FileName("plain/out.k6s");
    // A JPEG picture cannot hold a spectrum.
    const std::u16string foreign = FileName("out.jpg");
    int32_t save = id, size = 0;
    EXPECT_TRUE(FAILED(LoadSave(0x1, &save, &unwritable, &size)));
    EXPECT_EQ(size, 0);
    EXPECT_EQ(LoadSave(0x1, &save, &foreign, &size), E_FAIL);
    EXPECT_EQ(std::u16string(DataNode(id)["Title"].GetWString().c_str()), u"fixture");
}

// JPEG pictures are the data exchange module's, by type: a spectrum is not
// written as one, a damaged picture is not opened, and the error list says why.
TEST_F(FilerTest, JpegGoesToTheExchangeModuleWhichReportsWhatItCannotDo) {
    const int32_t id = NewSpectrum(4);
    const CVQVar temp = Data()["Info"]["Temp"];
    for (const char* file : {"picture.jpg", "PICTURE.JPEG"}) {
        SCOPED_TRACE(file);
        const std::u16string name = FileName(file);
        const int32_t errors = temp["Error"].GetSize();
        int32_t save = id, size = 0;
        EXPECT_EQ(LoadSave(0x1, &save, &name, &size), E_FAIL);
        EXPECT_FALSE(std::filesystem::exists(kestrola::os::utf16ToUtf8(name)));
        EXPECT_EQ(std::u16string(DataNode(id)["Title"].GetWString().c_str()), u"fixture");
        ASSERT_EQ(temp["Error"].GetSize(), errors + 1);
        const std::string line = temp["ErrFull"][errors].GetString().c_str();
        EXPECT_NE(line.find("Cannot save <" + kestrola::os::utf16ToUtf8(name) + ">"),
                  std::string::npos)
            << line;

        { std::ofstream(kestrola::os::utf16ToUtf8(name)) << "\xFF\xD8\xFF"; }
        const int32_t before = DataCount();
        int32_t opened = 77;
        size = 3;
        EXPECT_EQ(LoadSave(0, &opened, &name, &size), E_FAIL);
        EXPECT_EQ(DataCount(), before);
        EXPECT_EQ(size, 0);
        EXPECT_EQ(static_cast<int32_t>(DataNode(id)["Mode"]) & 0x20, 0);
        ASSERT_EQ(temp["Error"].GetSize(), errors + 2);
        EXPECT_NE(
            std::string(temp["ErrFull"][errors + 1].GetString().c_str()).find("Cannot open <"),
            std::string::npos);
        std::filesystem::remove(kestrola::os::utf16ToUtf8(name));
    }
}

// The file options bar's text settings reach the text writer and reader as
// their mode bits: "Save without axis" drops the axis column, "Comma
// separator" writes decimal commas, and "Comma decimal separator" reads them.
TEST_F(FilerTest, TextOptionsOfTheOptionsBarReachTheTextModule) {
    const int32_t id = NewSpectrum(4);
    const CVQVar params = (*gui->m_pParamVars)["Params"][GetHash("VQFiler")];
    struct Case {
        int32_t options;
        bool axis;
        bool comma;
    };
    const Case cases[] = {{0, true, false}, {0x1, false, false}, {0x8, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        params["ExportMode"][0] = c.options;
        const std::u16string name = FileName("options.txt");
        int32_t save = id, size = 0;
        ASSERT_EQ(LoadSave(0x1, &save, &name, &size), S_OK);
        std::ifstream in(folder / "options.txt");
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text.find("501") != std::string::npos, c.axis) << text;
        EXPECT_NE(text.find("103"), std::string::npos) << text;
        if (c.axis) {
            EXPECT_NE(text.find(c.comma ? "500,5" : "500.5"), std::string::npos) << text;
        }
        // The data keeps its title: a text copy does not rename it.
        EXPECT_EQ(std::u16string(DataNode(id)["Title"].GetWString().c_str()), u"fixture");
    }

    { std::ofstream(folder / "comma.txt") << "100,5\t1\n200,5\t2\n300,5\t4\n"; }
    params["ImportMode"][0] = 0x2;
    const std::u16string comma = FileName("comma.txt");
    int32_t opened = 0, size = 0;
    ASSERT_EQ(LoadSave(0x2, &opened, &comma, &size), S_OK);
    ASSERT_GE(opened, VQ_FIRST_DATA_ID);
    const std::vector<float> axis = FloatsOf(DataNode(opened)["Matrix"]["Axis"][1]["Values"]);
    ASSERT_EQ(axis.size(), 3u);
    EXPECT_FLOAT_EQ(axis[0], 100.5f);
    EXPECT_FLOAT_EQ(axis[2], 300.5f);
}

// Each open, import and export is one audited operation (kind 33): "Start",
// then "OK", unless the observer turned it down at the start.
TEST_F(FilerTest, OpeningAndSavingByTypeAreAuditedOperations) {
    static std::vector<std::string> seen;
    static bool refuse;
    seen.clear();
    refuse = false;
    const VQObserverProc observer = [](void*, int32_t event, int32_t, void* state, void* title,
                                       void*, void* phase, CVQStatus*) -> int32_t {
        // The document service audits its own native saves and opens.
        if (event != VQEV_AUDIT || std::string(static_cast<const char*>(title)) == "Save Data")
            return 0;
        seen.push_back(std::string(static_cast<const char*>(title)) + " " +
                       static_cast<const char*>(phase));
        if (refuse) *static_cast<int32_t*>(state) = -1;
        return 0;
    };
    static int objectWord = 0;
    VQRegisterEventObserver(module, observer, &objectWord, gui);

    const int32_t id = NewSpectrum(4);
    const std::u16string native = FileName("audit.k6s"), text = FileName("audit.txt");
    int32_t save = id, size = 0;
    ASSERT_EQ(LoadSave(0x1, &save, &native, &size), S_OK);
    ASSERT_EQ(LoadSave(0x1, &save, &text, &size), S_OK);
    int32_t opened = 0;
    ASSERT_EQ(LoadSave(0x2, &opened, &native, &size), S_OK);
    opened = 0;
    ASSERT_EQ(LoadSave(0x2, &opened, &text, &size), S_OK);
    EXPECT_EQ(seen, (std::vector<std::string>{"Export Data Start", "Export Data OK",
                                               "Open Data Start", "Open Data Start",
                                               "Open Data OK", "Open Data OK",
                                               "Import Data Start", "Import Data OK"}));
    seen.clear();
    refuse = true;
    ASSERT_EQ(LoadSave(0x1, &save, &text, &size), S_OK);
    EXPECT_EQ(seen, std::vector<std::string>{"Export Data Start"});
}

// The type is the extension's first three characters (four for ".xml"):
// "picture.xm" is no XML file and goes to the exchange module, an import
// with its audit record; the XML reader keeps no such record.
// The GRAMS settings of the options bar reach the exchanger with a ".spc"
// save: the "Old" format writes its own header word.
TEST_F(FilerTest, GramsOptionsOfTheOptionsBarReachTheExchanger) {
    const int32_t id = NewSpectrum(4);
    const CVQVar params = (*gui->m_pParamVars)["Params"][GetHash("VQFiler")];
    std::vector<std::string> heads;
    for (const int32_t options : {0, 0x1}) {
        SCOPED_TRACE(options);
        params["ExportMode"][1] = options;
        const std::u16string name = FileName("grams.spc");
        int32_t save = id, size = 0;
        ASSERT_EQ(LoadSave(0x1, &save, &name, &size), S_OK);
        std::ifstream in(folder / "grams.spc", std::ios::binary);
        std::string head(2, '\0');
        in.read(head.data(), 2);
        ASSERT_TRUE(in);
        heads.push_back(head);
    }
    EXPECT_EQ(heads[0][1], 0x4B);  // the current format
    EXPECT_EQ(heads[1][1], 0x4D);  // the old one
}

TEST_F(FilerTest, OnlyTheWholeXmlExtensionGoesToTheXmlReader) {
    static std::vector<std::string> seen;
    seen.clear();
    const VQObserverProc observer = [](void*, int32_t event, int32_t, void*, void* title, void*,
                                       void* phase, CVQStatus*) -> int32_t {
        if (event == VQEV_AUDIT)
            seen.push_back(std::string(static_cast<const char*>(title)) + " " +
                           static_cast<const char*>(phase));
        return 0;
    };
    static int objectWord = 0;
    VQRegisterEventObserver(module, observer, &objectWord, gui);
    const struct {
        const char* file;
        std::vector<std::string> records;
    } cases[] = {{"picture.xm", {"Import Data Start", "Import Data OK"}},
                 {"picture.XM", {"Import Data Start", "Import Data OK"}},
                 {"table.xml", {}},
                 {"table.XML", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        seen.clear();
        const std::u16string name = FileName(c.file);
        int32_t id = 0, size = 0;
        LoadSave(0x2, &id, &name, &size);
        EXPECT_EQ(seen, c.records);
    }
}

TEST_F(FilerTest, SaveWithoutAnyFileNameGoesToTheDialog) {
    App();
    const int32_t id = NewSpectrum(4);
    int32_t save = id, size = 0;
    // The dialog is cancelled each time.
    Drive([](QFileDialog& d) { d.reject(); });
    EXPECT_EQ(LoadSave(0x1, &save, nullptr, &size), E_FAIL);
    EXPECT_EQ(size, 0);
    const std::u16string name = FileName("x.k6s");
    Drive([](QFileDialog& d) { d.reject(); });
    EXPECT_EQ(LoadSave(0x4, &save, &name, &size), E_FAIL);
    EXPECT_FALSE(std::filesystem::exists(kestrola::os::utf16ToUtf8(name)));
}

TEST_F(FilerTest, WorkspaceOpenAsksFirstAndCancelChangesNothing) {
    const std::u16string name = FileName("user.bin");
    VQHeadlessPrompt().SetFixedAnswer(IDCANCEL);
    int32_t id = 0, size = 0;
    EXPECT_EQ(LoadSave(0, &id, &name, &size), E_FAIL);
    const std::vector<VQPromptRequest> asked = VQHeadlessPrompt().Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, u"All data and settings will be replaced.");
}

TEST_F(FilerTest, OtherCommandsAreNotServed) {
    CVQParList none;
    for (const char* command : {"PreClose", "Close", "Filter"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(module->CallModule("VQFiler", command, &none, gui, 0), E_NOTIMPL);
    }
}

TEST_F(FilerTest, ActiveAreaSaveIgnoresTheOtherParameters) {
    const std::u16string name = FileName("ignored.k6s");
    int32_t id = NewSpectrum(4), size = 1;
    // No active area: nothing to save, and the named file is not written.
    EXPECT_EQ(LoadSave(0x20 | 0x1, &id, &name, &size), S_OK);
    EXPECT_FALSE(std::filesystem::exists(kestrola::os::utf16ToUtf8(name)));
    EXPECT_TRUE(DataNode(id).Exists());
}

}  // namespace

// A text table read through the data manager is marked imported: bit 0x20 of
// its mode and an "Imported" history entry naming the format as the name's
// extension in upper case; it counts as saved.
TEST_F(FilerTest, AnImportedTextTableIsMarkedWithItsFormat) {
    const char* files[] = {"table.csv", "table.Txt"};
    const char* formats[] = {"CSV file format", "TXT file format"};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(files[k]);
        { std::ofstream(folder / files[k]) << "100\t1\n200\t2\n300\t4\n"; }
        const std::u16string name = FileName(files[k]);
        int32_t id = 0, size = 0;
        ASSERT_EQ(LoadSave(0x2, &id, &name, &size), S_OK);
        ASSERT_GE(id, VQ_FIRST_DATA_ID);
        const CVQVar data = DataNode(id);
        EXPECT_NE(static_cast<int32_t>(data["Mode"]) & 0x20, 0);
        const CVQVar history = data["Tables"]["History"];
        ASSERT_GE(history.GetSize(), 1);
        const CVQVar entry = history[history.GetSize() - 1];
        EXPECT_STREQ(entry["Name"].GetString().c_str(), "Imported");
        EXPECT_STREQ(entry["Params"].GetString().c_str(), formats[k]);
    }
}
