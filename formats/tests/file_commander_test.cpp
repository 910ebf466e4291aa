// "Commander.File" against a host that serves the document operations: the
// filters it finds by their connections, the file dialog and question
// answered from a script, and what it reports of each load and save.

#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>

#include "formats/ZMBFileManager/file_commander.h"
#include "formats/common/zmb_metafile.h"
#include "platform/os/files.h"
#include "zmb_test_host.h"

namespace {

struct Answer {
    HRESULT status;  // S_OK: OK, E_FAIL: Cancel
    int32_t type;
    std::vector<std::string> names;
    std::vector<int32_t> changes;  // the types a person selects in turn
};

// A filter that notes its loads and hands them on.
class LoadSpy : public IZMBFileFilter {
public:
    LoadSpy(std::string name, IZMBFileFilter* real, std::vector<std::string>& loads)
        : m_Name(std::move(name)), m_pReal(real), m_Loads(loads) {}
    HRESULT GetStrings(const char** o, const char** s, const char** e, IZMBObject** objects,
                       int32_t count, int32_t flag, int32_t dims) override {
        return m_pReal->GetStrings(o, s, e, objects, count, flag, dims);
    }
    HRESULT Load(const char* path, int32_t* reserved, IZMBObject*** objects, int32_t* count) override {
        m_Loads.push_back(m_Name);
        return m_pReal->Load(path, reserved, objects, count);
    }
    HRESULT Save(const char* path, IZMBObject** objects, int32_t count) override {
        return m_pReal->Save(path, objects, count);
    }
    HRESULT ShowOptions(intptr_t parent, int32_t a, int32_t b) override {
        return m_pReal->ShowOptions(parent, a, b);
    }

private:
    std::string m_Name;
    IZMBFileFilter* m_pReal;
    std::vector<std::string>& m_Loads;
};

class CommanderHost : public ZMBTestHost {
public:
    std::vector<std::string> loads;
    std::vector<std::unique_ptr<LoadSpy>> spies;
    HRESULT GetObject(const char* className, const char* instanceName, IZMBObject** object,
                      IZMBObject* parent, int32_t* identifier) override {
        const HRESULT status = ZMBTestHost::GetObject(className, instanceName, object, parent, identifier);
        if (FAILED(status) || std::string(className).rfind("FileFilter.", 0) != 0) return status;
        spies.push_back(std::make_unique<LoadSpy>(className, static_cast<IZMBFileFilter*>(*object), loads));
        *object = spies.back().get();
        return status;
    }
    std::vector<std::string> connected{"FileFilter.Text", "FileFilter.Grams", "FileFilter.Native"};
    std::deque<Answer> answers;
    std::vector<std::string> filters;  // the filter text of each dialog
    std::deque<int32_t> replies;       // of the overwrite question
    std::vector<std::string> questions, titles, logged;
    std::vector<IZMBObject*> shown;
    IZMBObject* active = nullptr;
    std::function<void()> onShow;

    HRESULT GetConnection(const char* name, const char** className, int32_t index) override {
        if (std::string(name) != "FileManager" || index < 0 ||
            index >= static_cast<int32_t>(connected.size()))
            return E_FAIL;
        *className = connected[static_cast<size_t>(index)].c_str();
        return S_OK;
    }
    HRESULT GetActiveObject(IZMBObject** object) override {
        if (!active) return E_FAIL;
        *object = active;
        return S_OK;
    }
    HRESULT SetObjectInfo(IZMBObject*, const char* description, const char*, const char*) override {
        if (description) titles.push_back(description);
        return S_OK;
    }
    HRESULT LogOperation(IZMBObject*, IZMBObject*, const char* name, int32_t) override {
        logged.push_back(name);
        return S_OK;
    }
    HRESULT ShowObject(IZMBObject* object) override {
        shown.push_back(object);
        if (onShow) onShow();
        return S_OK;
    }
    HRESULT CreateDerivedObject(IZMBObject* source, IZMBObject** object, const char* type,
                                const char* description) override {
        int32_t n = 0, element = 0;
        const int32_t* sizes = nullptr;
        static_cast<IZMBDataMatrix*>(source)->GetShape(&n, &sizes, &element, nullptr, nullptr);
        if (FAILED(CreateObject("DataMatrix", type, object, nullptr, nullptr, description, nullptr,
                                nullptr)))
            return E_FAIL;
        const int32_t points = sizes[n - 1];
        return static_cast<IZMBDataMatrix*>(*object)->Allocate(1, &points, element, 0);
    }
    // The options area: the same window all along, or a fresh one for each
    // type with the one before gone.
    bool freshAreas = false;
    std::vector<bool> withArea;                         // of each dialog
    std::map<intptr_t, std::vector<std::string>> panels;  // the boxes each window shows
    std::vector<std::vector<std::string>> seen;         // the area after each type shown
    HRESULT ChooseFiles(bool, const char* filter, const char*, const char*, int32_t* type,
                        std::vector<std::string>* names,
                        const ZMBTypeShown& typeShown) override {
        filters.push_back(filter);
        withArea.push_back(static_cast<bool>(typeShown));
        if (answers.empty()) return E_FAIL;
        const Answer a = answers.front();
        answers.pop_front();
        intptr_t area = 100;
        const auto show = [&](int32_t shown) {
            if (!typeShown) return;
            typeShown(shown, area);
            seen.push_back(panels[area]);
        };
        show(*type);
        for (int32_t change : a.changes) {
            if (freshAreas) panels.erase(area++);  // the window and its boxes destroyed
            show(change);
        }
        if (freshAreas) panels.erase(area);
        *type = a.type;
        *names = a.names;
        return a.status;
    }
    // Boxes add up: a panel not taken down shows beside the next one.
    HRESULT ShowOptionPanel(IZMBObject*, intptr_t parent, const ZMBOptionBox* boxes,
                            int32_t count) override {
        for (int32_t i = 0; i < count; ++i) panels[parent].push_back(boxes[i].text);
        return S_OK;
    }
    HRESULT CloseOptionPanel(intptr_t parent) override {
        return panels.erase(parent) ? S_OK : S_FALSE;
    }
    int32_t AskYesNo(const char* text, const char*) override {
        questions.push_back(text);
        if (replies.empty()) return IDNO;
        const int32_t reply = replies.front();
        replies.pop_front();
        return reply;
    }

    // A 2 x 3 map of 4 points, values r * 10 + i.
    IZMBDataMatrix* Map() {
        auto* m = Make<IZMBDataMatrix>("DataMatrix", "Map");
        const int32_t sizes[] = {2, 3, 4};
        EXPECT_EQ(m->Allocate(3, sizes, ZMB_FLOAT, 0), S_OK);
        for (uint32_t i = 0; i < 24; ++i) {
            const float v = static_cast<float>((i / 4) * 10 + i % 4);
            m->SetValue(i, &v, ZMB_FLOAT);
        }
        return m;
    }
    CZMBFileCommander* Commander() { return Make<CZMBFileCommander>("Commander.File"); }
    // The creator class of what was shown last.
    std::string ShownBy() {
        const char* creator = nullptr;
        GetObjectInfo(shown.back(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &creator);
        return creator ? creator : "";
    }
};

// The filters' types in the order the host connects them: Text 1, Grams 2,
// Native 3; "All Files" follows in open mode.
constexpr int32_t kNativeType = 3, kAllFiles = 4;

TEST(FileCommander, AnswersTheCommanderKindWithItsDefaultsWhereItServesNothing) {
    CommanderHost host;
    IZMBObject* made = host.Make<IZMBObject>("Commander.File");
    auto* kind = dynamic_cast<IZMBCommander*>(made);
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->Reserved8(0, 0, 0), S_OK);
    EXPECT_EQ(kind->Reserved11(0), S_OK);
    EXPECT_EQ(kind->Reserved13(0, 0, 0, 0), E_FAIL);
    EXPECT_EQ(kind->Reserved16(0, 0, 0), E_FAIL);
    EXPECT_EQ(kind->SetParameter("AutoConvert", nullptr, 0, 0), E_NOTIMPL);
    // Its own commands through the kind.
    EXPECT_EQ(kind->OnCommand(4711, nullptr), E_FAIL);
    int32_t enabled = 0;
    EXPECT_EQ(kind->OnUpdateCommand(CZMBFileCommander::kExportPicture, &enabled, 0), S_OK);
    EXPECT_NE(enabled, 0);
}

TEST(FileCommander, OpenPathPicksTheFilterByExtensionAndRefusesWhileBusy) {
    CommanderHost host;
    CZMBFileCommander* commander = host.Commander();
    const auto map = ScratchFile("area.zmc");
    IZMBObject* one[] = {host.Map()};
    ASSERT_EQ(host.Make<IZMBFileFilter>("FileFilter.Native")->Save(map.c_str(), one, 1), S_OK);

    // A second open while the first one shows its object is refused and
    // leaves the remembered path alone.
    HRESULT nested = S_OK;
    std::string inner = ScratchFile("other.zmc").string();
    host.onShow = [&] {
        const char* text = inner.c_str();
        nested = commander->OnCommand(CZMBFileCommander::kOpenPath, &text);
    };
    std::string path = map.string();
    const char* text = path.c_str();
    EXPECT_EQ(commander->OnCommand(CZMBFileCommander::kOpenPath, &text), S_OK);
    EXPECT_EQ(nested, E_FAIL);
    EXPECT_EQ(text, commander->m_LastOpened.c_str());
    EXPECT_EQ(commander->m_LastOpened, path);
    ASSERT_EQ(host.shown.size(), 1u);
    EXPECT_EQ(host.ShownBy(), "FileFilter.Native");
    EXPECT_EQ(host.titles, std::vector<std::string>{"area"});
    EXPECT_EQ(host.logged, std::vector<std::string>{"Load"});

    host.onShow = nullptr;
    const char* none = nullptr;
    EXPECT_EQ(commander->OnCommand(CZMBFileCommander::kOpenPath, &none), E_FAIL);
    EXPECT_EQ(commander->OnCommand(CZMBFileCommander::kOpenPath, nullptr), E_FAIL);
    std::string unknown = ScratchFile("picture.qqq").string();
    const char* odd = unknown.c_str();
    EXPECT_EQ(commander->OnCommand(CZMBFileCommander::kOpenPath, &odd), E_FAIL);
    EXPECT_EQ(commander->OnCommand(4711, nullptr), E_FAIL);

    // A name without extension is found in every filter's text: the first
    // one is asked to read it, and the answer is S_OK whatever it read.
    host.loads.clear();
    const auto plain = ScratchFile("plain");
    std::ofstream(plain) << "100\t5\n200\t7\n";
    std::string plainPath = plain.string();
    const char* bare = plainPath.c_str();
    EXPECT_EQ(commander->OnCommand(CZMBFileCommander::kOpenPath, &bare), S_OK);
    EXPECT_EQ(host.loads, std::vector<std::string>{"FileFilter.Text"});
}

TEST(FileCommander, AllFilesChoosesByExtensionIgnoringCaseAndAFailedLoadIsReported) {
    CommanderHost host;
    CZMBFileCommander* commander = host.Commander();
    const auto map = ScratchFile("AREA.ZMC");
    IZMBObject* one[] = {host.Map()};
    ASSERT_EQ(host.Make<IZMBFileFilter>("FileFilter.Native")->Save(map.c_str(), one, 1), S_OK);
    const auto empty = ScratchFile("empty.zmc");
    std::ofstream(empty).put('\0');
    host.answers.push_back({S_OK, kAllFiles, {map.string()}});
    EXPECT_EQ(commander->OnCommand(CZMBFileCommander::kOpen, nullptr), S_OK);
    ASSERT_EQ(host.shown.size(), 1u);
    EXPECT_EQ(host.ShownBy(), "FileFilter.Native");
    // Straight to the native filter: the text filter, first in the list,
    // never read the file.
    EXPECT_EQ(host.loads, std::vector<std::string>{"FileFilter.Native"});
    ASSERT_EQ(host.filters.size(), 1u);
    EXPECT_NE(host.filters[0].find("|All Files (*.*)|*.*||"), std::string::npos) << host.filters[0];
    EXPECT_EQ(commander->m_Remembered[2], map.parent_path().string());

    // A file no filter reads: the message, nothing shown.
    host.TakeMessages();
    host.answers.push_back({S_OK, kNativeType, {empty.string()}});
    EXPECT_EQ(commander->OnCommand(CZMBFileCommander::kOpen, nullptr), S_OK);
    EXPECT_EQ(host.shown.size(), 1u);
    EXPECT_EQ(host.TakeMessages(), std::vector<std::string>{"Could not load file"});
    // The chosen filter first, then every other in turn.
    EXPECT_EQ(host.loads, (std::vector<std::string>{"FileFilter.Native", "FileFilter.Native",
                                                    "FileFilter.Text", "FileFilter.Grams"}));
    EXPECT_EQ(commander->m_Remembered[1], "FileFilter.Native");
}

TEST(FileCommander, SaveAppendsTheFiltersExtensionAndNoShowsTheDialogAgain) {
    CommanderHost host;
    CZMBFileCommander* commander = host.Commander();
    host.active = host.Map();
    const auto out = ScratchFile("saved");
    std::filesystem::remove(ScratchFile("saved.zmc"));
    host.answers.push_back({S_OK, kNativeType, {out.string()}});
    EXPECT_EQ(commander->OnCommand(CZMBFileCommander::kSave, nullptr), S_OK);
    EXPECT_TRUE(std::filesystem::exists(ScratchFile("saved.zmc")));
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(host.logged, std::vector<std::string>{"Save"});
    EXPECT_EQ(commander->m_Remembered[0], "FileFilter.Native");

    // The same name again: No keeps the file and shows the dialog again,
    // whose Cancel ends the command.
    const auto size = std::filesystem::file_size(ScratchFile("saved.zmc"));
    host.answers.push_back({S_OK, kNativeType, {ScratchFile("saved.zmc").string()}});
    host.replies.push_back(IDNO);
    EXPECT_EQ(commander->OnCommand(CZMBFileCommander::kSave, nullptr), S_OK);
    EXPECT_EQ(host.filters.size(), 3u);
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0], ScratchFile("saved.zmc").string() + " already exists.\nDo you want to replace ?");
    EXPECT_EQ(host.logged.size(), 1u);
    EXPECT_EQ(std::filesystem::file_size(ScratchFile("saved.zmc")), size);

    int32_t enabled = 0;
    EXPECT_EQ(commander->OnUpdateCommand(CZMBFileCommander::kSaveCopyAs, &enabled, 0), S_OK);
    EXPECT_EQ(enabled, 1);
    EXPECT_EQ(commander->OnUpdateCommand(CZMBFileCommander::kSaveCopyAs, nullptr, 0), E_FAIL);
    EXPECT_EQ(commander->OnUpdateCommand(CZMBFileCommander::kOpen, &enabled, 0), E_FAIL);
    host.active = nullptr;
    EXPECT_EQ(commander->OnUpdateCommand(CZMBFileCommander::kSaveCopyAs, &enabled, 0), S_OK);
    EXPECT_EQ(enabled, 0);
}

TEST(FileCommander, SplitWritesOneFilePerSpectrumInOdometerOrder) {
    CommanderHost host;
    CZMBFileCommander* commander = host.Commander();
    IZMBDataMatrix* map = host.Map();
    host.active = map;
    const auto out = ScratchFile("rows.txt");
    host.answers.push_back({S_OK, 1, {out.string()}});
    EXPECT_EQ(commander->OnCommand(CZMBFileCommander::kSaveCopyAs, nullptr), S_OK);
    std::vector<std::string> suffixes;
    for (const std::string& title : host.titles) suffixes.push_back(title.substr(title.find('_')));
    EXPECT_EQ(suffixes,
              (std::vector<std::string>{"_0_0", "_0_1", "_0_2", "_1_0", "_1_1", "_1_2"}));
    for (int32_t r = 0; r < 6; ++r) {
        const auto file = ScratchFile("rows" + suffixes[static_cast<size_t>(r)] + ".txt");
        ASSERT_TRUE(std::filesystem::exists(file)) << file;
        // The spectrum of row r, whose values start at r * 10.
        std::ifstream in(file);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(text.find(std::to_string(r * 10 + 3)), std::string::npos) << file << "\n" << text;
    }
    EXPECT_EQ(host.logged, std::vector<std::string>{"Split"});
    // A single spectrum cannot be split.
    auto* spectrum = host.Make<IZMBDataMatrix>("DataMatrix", "Spectrum");
    const int32_t points = 4;
    spectrum->Allocate(1, &points, ZMB_FLOAT, 0);
    EXPECT_EQ(commander->SaveSplit(spectrum, out.string(), host.Make<IZMBFileFilter>("FileFilter.Text")),
              E_FAIL);
}

// The save dialog's area shows the panel of the selected type's filter:
// first the preselected one, then each type chosen, the one before taken
// down; a type that is no filter shows none, and none stays after the dialog.
TEST(FileCommander, TheSaveDialogShowsTheSelectedFiltersOptionsPanel) {
    const std::vector<std::string> grams{"\"Old\" format", "Even spaced", "Arbitrary Y unit",
                                         "Spectral X unit"};
    const std::vector<std::string> text{"Save axes"}, native{"Compress data"}, none;
    for (const bool fresh : {false, true}) {
        for (const HRESULT status : {E_FAIL, S_OK}) {
            SCOPED_TRACE(testing::Message() << "fresh areas " << fresh << ", status " << status);
            CommanderHost host;
            host.freshAreas = fresh;
            CZMBFileCommander* commander = host.Commander();
            auto* spectrum = host.Make<IZMBDataMatrix>("DataMatrix", "Spectrum");
            const int32_t points = 4;
            ASSERT_EQ(spectrum->Allocate(1, &points, ZMB_FLOAT, 0), S_OK);
            host.active = spectrum;
            commander->m_Remembered[0] = "FileFilter.Grams";
            // Text 1, Grams 2, Native 3; 4 is past the filters.
            const auto out = ScratchFile("out.txt");
            std::filesystem::remove(out);
            host.answers.push_back({status, 1, {out.string()}, {1, kNativeType, 4, 2, 2}});
            EXPECT_EQ(commander->OnCommand(CZMBFileCommander::kSave, nullptr), S_OK);
            EXPECT_EQ(host.seen, (std::vector<std::vector<std::string>>{grams, text, native, none,
                                                                        grams, grams}));
            for (const auto& [window, boxes] : host.panels)
                EXPECT_TRUE(boxes.empty()) << "a panel stayed in " << window;
            EXPECT_EQ(host.withArea, std::vector<bool>{true});
        }
    }
    // The open dialog has no area.
    CommanderHost host;
    host.answers.push_back({E_FAIL, 1, {}, {2}});
    EXPECT_EQ(host.Commander()->OnCommand(CZMBFileCommander::kOpen, nullptr), S_OK);
    EXPECT_EQ(host.withArea, std::vector<bool>{false});
    EXPECT_TRUE(host.seen.empty());
}

// A view that draws a line over its area, or cannot draw.
class LineView : public IZMBView {
public:
    bool drawable = true;
    int32_t width = 0, height = 0, flags = 0;
    HRESULT GetObjects(IZMBObject***, int32_t*) override { return E_FAIL; }
    HRESULT Reserved5(int32_t, int32_t, int32_t) override { return S_OK; }
    HRESULT Draw(CZMBMetafile& picture, int32_t w, int32_t h, int32_t f) override {
        width = w;
        height = h;
        flags = f;
        if (!drawable) return E_FAIL;
        picture.Polyline({{0, 0}, {static_cast<int16_t>(w), static_cast<int16_t>(h)}});
        return S_OK;
    }
};

class PictureHost : public CommanderHost {
public:
    LineView view;
    std::vector<std::string> folders, names;
    HRESULT GetActiveView(IZMBView** out) override {
        *out = &view;
        return S_OK;
    }
    HRESULT GetActiveWindowSize(int32_t* w, int32_t* h) override {
        *w = 400;
        *h = 300;
        return S_OK;
    }
    HRESULT ChooseFiles(bool open, const char* filter, const char* folder, const char* name, int32_t* type,
                        std::vector<std::string>* chosen, const ZMBTypeShown& shown) override {
        folders.push_back(folder ? folder : "");
        names.push_back(name ? name : "");
        return CommanderHost::ChooseFiles(open, filter, folder, name, type, chosen, shown);
    }
};

uint16_t At16(const std::string& bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}

// The active view as a metafile picture: the description as the name, the
// picture's window the active window's client area, the view's drawing in
// it; the folder remembered; a cancel, a view that cannot draw and a file
// that cannot be written leave no picture, the last two said.
TEST(FileCommander, ThePictureExportDrawsTheActiveViewIntoAMetafile) {
    PictureHost host;
    auto* commander = host.Commander();
    host.active = host.Map();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("kestrola-picture-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string base = (folder / "view").string();

    host.answers.push_back({E_FAIL, 1, {}, {}});
    EXPECT_EQ(commander->ExportPicture(), E_FAIL);
    EXPECT_EQ(host.filters.back(), "Picture (*.wmf)|*.wmf||");
    EXPECT_FALSE(std::filesystem::exists(base + ".wmf"));

    host.answers.push_back({S_OK, 1, {base}, {}});
    EXPECT_EQ(commander->OnCommand(CZMBFileCommander::kExportPicture, nullptr), S_OK);
    std::ifstream in(base + ".wmf", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 18u + 2 * (4 + 5 + 5 + 8) + 6);
    EXPECT_EQ(At16(bytes, 0), 2);       // a disk metafile
    EXPECT_EQ(At16(bytes, 2), 9);       // header words
    EXPECT_EQ(At16(bytes, 4), 0x0300);  // version
    EXPECT_EQ(At16(bytes, 6), bytes.size() / 2);
    EXPECT_EQ(At16(bytes, 22), 0x0103);  // map mode ...
    EXPECT_EQ(At16(bytes, 24), 8);       // ... anisotropic
    EXPECT_EQ(At16(bytes, 30), 0x020B);  // window origin 0, 0
    EXPECT_EQ(At16(bytes, 40), 0x020C);  // window extent: y, x
    EXPECT_EQ(At16(bytes, 42), 300);
    EXPECT_EQ(At16(bytes, 44), 400);
    EXPECT_EQ(At16(bytes, 50), 0x0325);  // the view's line
    EXPECT_EQ(At16(bytes, 52), 2);
    EXPECT_EQ(At16(bytes, 58), 400);
    EXPECT_EQ(At16(bytes, 60), 300);
    EXPECT_EQ(At16(bytes, bytes.size() - 2), 0);  // the closing record
    EXPECT_EQ(host.view.flags, 1024);
    EXPECT_EQ(commander->m_PictureFolder, folder.string());
    EXPECT_EQ(host.folders.back(), "");

    // The next export starts in that folder; a view that cannot draw.
    host.view.drawable = false;
    host.answers.push_back({S_OK, 1, {(folder / "other.wmf").string()}, {}});
    EXPECT_EQ(commander->ExportPicture(), E_FAIL);
    EXPECT_EQ(host.folders.back(), folder.string());
    EXPECT_FALSE(std::filesystem::exists(folder / "other.wmf"));
    auto messages = host.TakeMessages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "The view can not be drawn as a picture");

    // A folder that is not there.
    host.view.drawable = true;
    host.answers.push_back({S_OK, 1, {(folder / "gone" / "x.wmf").string()}, {}});
    EXPECT_EQ(commander->ExportPicture(), E_FAIL);
    messages = host.TakeMessages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "Can not write to file <" + (folder / "gone" / "x.wmf").string() + ">");
    std::filesystem::remove_all(folder);
}

// The default name kept while another type is chosen gets that type's
// extension, so a spectrum from a text file saved in the native format is
// not written under the text file's name; kept with its own type, the name
// stays as it is.
TEST(FileCommander, AKeptDefaultNameTakesTheExtensionOfAnotherChosenType) {
    struct Case {
        int32_t chosen;
        std::string written, untouched;
    } cases[] = {
        {kNativeType, "kept.txt.zmb", "kept.txt"},
        {1, "kept.txt", "kept.txt.zmb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        CommanderHost host;
        CZMBFileCommander* commander = host.Commander();
        const std::string defaultName = ScratchFile("kept.txt").string();
        for (const char* name : {"kept.txt", "kept.txt.zmb"})
            std::filesystem::remove(ScratchFile(name));
        IZMBObject* spectrum = nullptr;
        ASSERT_EQ(host.CreateObject("DataMatrix", "Spectrum", &spectrum, nullptr, nullptr, "kept",
                                    defaultName.c_str(), host.Make<IZMBObject>("FileFilter.Text")),
                  S_OK);
        const int32_t points = 4;
        ASSERT_EQ(static_cast<IZMBDataMatrix*>(spectrum)->Allocate(1, &points, ZMB_FLOAT, 0), S_OK);
        host.active = spectrum;
        host.answers.push_back({S_OK, c.chosen, {defaultName}});
        EXPECT_EQ(commander->OnCommand(CZMBFileCommander::kSave, nullptr), S_OK);
        EXPECT_TRUE(std::filesystem::exists(ScratchFile(c.written)));
        EXPECT_FALSE(std::filesystem::exists(ScratchFile(c.untouched)));
    }
}

// A save whose object carries a signature table of more than one entry
// leaves the file read-only; a table of one entry leaves it writable.
TEST(FileCommander, ASignedSaveLeavesTheFileReadOnly) {
    for (const int32_t entries : {2, 1}) {
        SCOPED_TRACE(entries);
        CommanderHost host;
        CZMBFileCommander* commander = host.Commander();
        IZMBDataMatrix* map = host.Map();
        auto* sign = host.Make<IZMBTable>("Table", "Sign", map);
        for (int32_t e = 0; e < entries; ++e) {
            const std::string entry = "Signer " + std::to_string(e);
            sign->SetField(entry.c_str(), nullptr, "Meaning", nullptr, "Reviewed", ZMB_CELL_TEXT);
        }
        int32_t count = 0;
        ASSERT_EQ(sign->GetCount(&count, nullptr), S_OK);
        ASSERT_EQ(count, entries);
        host.active = map;
        const auto out = ScratchFile("signed.zmc");
        if (std::filesystem::exists(out)) {
            std::filesystem::permissions(out, std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::add);
            std::filesystem::remove(out);
        }
        host.answers.push_back({S_OK, kNativeType, {out.string()}});
        EXPECT_EQ(commander->OnCommand(CZMBFileCommander::kSave, nullptr), S_OK);
        ASSERT_TRUE(std::filesystem::exists(out));
        const auto perms = std::filesystem::status(out).permissions();
        EXPECT_EQ((perms & std::filesystem::perms::all) == (std::filesystem::perms::owner_read |
                                                             std::filesystem::perms::group_read |
                                                             std::filesystem::perms::others_read),
                  entries > 1);
        std::filesystem::permissions(out, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
        std::filesystem::remove(out);
    }
}

// Close: the active object is closed and updated and the view redrawn; with
// no active object nothing is touched.
class ClosingHost : public CommanderHost {
public:
    struct Reserved5View : LineView {
        int32_t redrawn = 0;
        HRESULT Reserved5(int32_t, int32_t, int32_t) override {
            ++redrawn;
            return S_OK;
        }
    } view;
    std::vector<IZMBObject*> closed, updated;
    HRESULT GetActiveView(IZMBView** out) override {
        *out = &view;
        return S_OK;
    }
    HRESULT CloseObject(IZMBObject* object) override {
        closed.push_back(object);
        return S_OK;
    }
    HRESULT UpdateObject(IZMBObject* object) override {
        updated.push_back(object);
        return S_OK;
    }
};

TEST(FileCommander, CloseClosesTheActiveObjectAndRedrawsTheView) {
    ClosingHost host;
    CZMBFileCommander* commander = host.Commander();
    EXPECT_EQ(commander->OnCommand(CZMBFileCommander::kClose, nullptr), S_OK);
    EXPECT_TRUE(host.closed.empty());
    EXPECT_EQ(host.view.redrawn, 0);
    host.active = host.Map();
    EXPECT_EQ(commander->OnCommand(CZMBFileCommander::kClose, nullptr), S_OK);
    EXPECT_EQ(host.closed, std::vector<IZMBObject*>{host.active});
    EXPECT_EQ(host.updated, std::vector<IZMBObject*>{host.active});
    EXPECT_EQ(host.view.redrawn, 1);
}

// Saving through a host that can forbid saves and whose treatment commander
// has a "Mode": the view lists its objects, counting each time it is asked.
class SavingHost : public CommanderHost {
public:
    struct ListView : LineView {
        std::vector<IZMBObject*> objects;
        int32_t asked = 0;
        HRESULT GetObjects(IZMBObject*** out, int32_t* count) override {
            ++asked;
            *out = objects.data();
            *count = static_cast<int32_t>(objects.size());
            return S_OK;
        }
    } view;
    int32_t locked = 0, mode = 0;
    IZMBObject* treatment = nullptr;
    HRESULT GetActiveView(IZMBView** out) override {
        *out = &view;
        return S_OK;
    }
    HRESULT GetState(int32_t what, int32_t* flag) override {
        *flag = what == 6 ? locked : 0;
        return S_OK;
    }
    HRESULT GetObject(const char* className, const char* instanceName, IZMBObject** object,
                      IZMBObject* parent, int32_t* identifier) override {
        if (std::string(className) != "Commander.Treatment")
            return CommanderHost::GetObject(className, instanceName, object, parent, identifier);
        *object = treatment;
        return treatment ? S_OK : E_FAIL;
    }
    HRESULT GetProperty(IZMBObject* object, const char* name, int32_t* value) override {
        if (object != treatment || std::string(name) != "Mode") return E_FAIL;
        *value = mode;
        return S_OK;
    }
};

// While the host forbids saving no save command opens its dialog. With bit
// 0 of the treatment's "Mode" a save takes every object of the view in turn,
// each in a dialog of its own, until one is cancelled; without it the active
// object alone; "save as" takes the view's objects together.
TEST(FileCommander, SaveCommandsFollowTheHostsLockAndTheTreatmentMode) {
    SavingHost host;
    CZMBFileCommander* commander = host.Commander();
    host.treatment = host.Map();
    host.view.objects = {host.Map(), host.Map()};
    host.active = host.view.objects[1];
    host.locked = 1;
    for (int32_t id : {CZMBFileCommander::kSave, CZMBFileCommander::kSaveAs, CZMBFileCommander::kSaveCopyAs})
        EXPECT_EQ(commander->OnCommand(id, nullptr), S_OK);
    EXPECT_TRUE(host.filters.empty());

    host.locked = 0;
    host.mode = 1;
    std::vector<std::filesystem::path> files;
    for (const char* name : {"each0", "each1"}) {
        files.push_back(ScratchFile(std::string(name) + ".zmc"));
        std::filesystem::remove(files.back());
        host.answers.push_back({S_OK, kNativeType, {ScratchFile(name).string()}});
    }
    EXPECT_EQ(commander->OnCommand(CZMBFileCommander::kSave, nullptr), S_OK);
    EXPECT_EQ(host.filters.size(), 2u);
    for (const auto& file : files) EXPECT_TRUE(std::filesystem::exists(file)) << file;
    EXPECT_GE(host.view.asked, 3) << "the list asked again after each save";
    host.answers.push_back({E_FAIL, kNativeType, {}});
    EXPECT_EQ(commander->OnCommand(CZMBFileCommander::kSave, nullptr), S_OK);
    EXPECT_EQ(host.filters.size(), 3u) << "a cancel ends the walk";

    host.mode = 0;
    host.answers.push_back({E_FAIL, kNativeType, {}});
    EXPECT_EQ(commander->OnCommand(CZMBFileCommander::kSave, nullptr), S_OK);
    EXPECT_EQ(host.filters.size(), 4u);
    const auto together = ScratchFile("together.zmc");
    std::filesystem::remove(together);
    host.answers.push_back({S_OK, kNativeType, {together.string()}});
    const size_t logged = host.logged.size();
    EXPECT_EQ(commander->OnCommand(CZMBFileCommander::kSaveAs, nullptr), S_OK);
    EXPECT_EQ(host.filters.size(), 5u);
    EXPECT_TRUE(std::filesystem::exists(together));
    EXPECT_EQ(host.logged.size(), logged + 2) << "both objects saved in the one file";
}

// Several names chosen at once are handled in name order, each loaded
// object shown unchanged (both counters 0) with its title, the folder of the
// first remembered; a save of several objects remembers its filter apart
// from the filter of a single save.
TEST(FileCommander, SeveralChosenFilesOpenInNameOrderAndEachSaveKindRemembersItsFilter) {
    SavingHost host;
    CZMBFileCommander* commander = host.Commander();
    const auto folder = ScratchFile("several");
    std::filesystem::create_directories(folder);
    const auto first = folder / "alpha.zmc", second = folder / "beta.zmc";
    for (const auto& file : {first, second}) {
        IZMBObject* one[] = {host.Map()};
        ASSERT_EQ(host.Make<IZMBFileFilter>("FileFilter.Native")->Save(file.c_str(), one, 1), S_OK);
    }
    host.answers.push_back({S_OK, kNativeType, {second.string(), first.string()}});
    EXPECT_EQ(commander->OnCommand(CZMBFileCommander::kOpen, nullptr), S_OK);
    EXPECT_EQ(host.titles, (std::vector<std::string>{"alpha", "beta"}));
    ASSERT_EQ(host.shown.size(), 2u);
    for (IZMBObject* object : host.shown) {
        EXPECT_EQ(object->m_nChanges, 0);
        EXPECT_EQ(object->m_nShapeChanges, 0);
    }
    EXPECT_EQ(commander->m_Remembered[2], folder.string());
    EXPECT_EQ(commander->m_Remembered[1], "FileFilter.Native");

    host.view.objects = {host.Map(), host.Map()};
    const auto together = folder / "together";
    std::filesystem::remove(folder / "together.zmc");
    // Only the native filter saves several objects: it is the one type.
    host.answers.push_back({S_OK, 1, {together.string()}});
    commander->m_Remembered[0] = "FileFilter.Grams";
    EXPECT_EQ(commander->OnCommand(CZMBFileCommander::kSaveAs, nullptr), S_OK);
    EXPECT_TRUE(std::filesystem::exists(folder / "together.zmc"));
    EXPECT_EQ(commander->m_Remembered[3], "FileFilter.Native");
    EXPECT_EQ(commander->m_Remembered[0], "FileFilter.Grams");
    for (IZMBObject* object : host.view.objects) EXPECT_EQ(object->m_nChanges + object->m_nShapeChanges, 0);
}

// Replacing a picture: a write that fails (a full disk) leaves the picture
// that was there, and says so.
TEST(FileCommander, AnExistingPictureStaysWhenTheNewOneCannotBeWritten) {
    PictureHost host;
    auto* commander = host.Commander();
    host.active = host.Map();
    const auto picture = ScratchFile("kept.wmf");
    std::ofstream(picture, std::ios::binary) << "earlier picture";
    host.answers.push_back({S_OK, 1, {picture.string()}, {}});
    host.replies.push_back(IDYES);
    kestrola::os::injectAtomicCommitFailuresForTests(1);
    EXPECT_EQ(commander->ExportPicture(), E_FAIL);
    kestrola::os::injectAtomicCommitFailuresForTests(0);
    EXPECT_EQ(host.questions.size(), 1u);
    std::ifstream in(picture, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
              "earlier picture");
    const auto messages = host.TakeMessages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "Can not write to file <" + picture.string() + ">");
}

// No to the overwrite question shows the picture dialog again; the picture
// goes under the name chosen then, the existing one left as it was.
TEST(FileCommander, NoToReplacingAPictureShowsTheDialogAgain) {
    PictureHost host;
    auto* commander = host.Commander();
    host.active = host.Map();
    const auto picture = ScratchFile("asked.wmf");
    const auto other = ScratchFile("chosen then.wmf");
    std::ofstream(picture, std::ios::binary) << "earlier picture";
    host.answers.push_back({S_OK, 1, {picture.string()}, {}});
    host.answers.push_back({S_OK, 1, {other.string()}, {}});
    host.replies.push_back(IDNO);
    EXPECT_EQ(commander->ExportPicture(), S_OK);
    EXPECT_EQ(host.filters.size(), 2u);
    EXPECT_EQ(host.questions.size(), 1u);
    std::ifstream in(picture, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
              "earlier picture");
    EXPECT_TRUE(std::filesystem::exists(other));

    // No, then Cancel: nothing is written.
    host.answers.push_back({S_OK, 1, {picture.string()}, {}});
    host.replies.push_back(IDNO);
    EXPECT_EQ(commander->ExportPicture(), E_FAIL);
    EXPECT_EQ(host.filters.size(), 4u);
}

TEST(FileCommander, WithoutTheHostsOperationsTheCommandsEndEarly) {
    ZMBTestHost host;
    auto* commander = host.Make<CZMBFileCommander>("Commander.File");
    for (int32_t id : {57601, 57602, 57603, 57604, 57611, 57612})
        EXPECT_EQ(commander->OnCommand(id, nullptr), S_OK) << id;
    // The four remembered texts and the picture folder are declared.
    EXPECT_EQ(host.Property(commander, "Filter"), static_cast<void*>(commander->m_Remembered));
    EXPECT_EQ(host.Property(commander, "Picture"), static_cast<void*>(&commander->m_PictureFolder));
}

}  // namespace
