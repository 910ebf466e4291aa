// The GUI build: fonts from the settings, the main modules of the first
// build, skin changes and the key function.
#include <filesystem>
#include <fstream>
#include <string>

#include "app/core/tests/quiet_areas.h"
#include "app/gui/tests/widger_pass_support.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "platform/ui/gdi.h"
#include "sdk/name_key.h"

namespace fs = std::filesystem;

namespace {

LOGFONTW Description(HFONT font) {
    LOGFONTW description;
    kestrola::ui::GetFontDescription(font, &description);
    return description;
}

}  // namespace

TEST_F(WidgerFixture, FontSizeIsClampedAndAnEmptySettingGetsTheDefaults) {
    struct Case {
        bool set;
        int32_t size;
        int32_t height;
    };
    for (const Case c :
         {Case{true, 40, 24}, Case{true, 0, 8}, Case{false, 0, 12}, Case{true, 16, 16}}) {
        SCOPED_TRACE(c.size);
        const CVQVar outlook = Data()["Info"]["OutLook"];
        outlook["FontSize"].Remove(-1);
        if (c.set) outlook["FontSize"] = c.size;
        widger->SetupFonts(7, Context(0));
        for (int32_t which = 0; which < 4; ++which) {
            const LOGFONTW font = Description(widger->Build().Font(which));
            EXPECT_EQ(font.lfHeight, -c.height);
            EXPECT_EQ(font.lfWeight, which >= 2 ? 700 : 400);
            EXPECT_EQ(font.lfUnderline, which & 1);
        }
        if (!c.set) {
            EXPECT_EQ(static_cast<int32_t>(outlook["FontSize"]), 12);
        }
    }
    EXPECT_STREQ(Data()["Info"]["OutLook"]["FontName"].GetString().c_str(), "MS Sans Serif");
    EXPECT_EQ(static_cast<int32_t>(Data()["Info"]["OutLook"]["FontDataSize"]), 12);
}

// The data font: before start-up has loaded the settings, empty nodes get
// 12-point "Times"; the first font build after it turns that old default
// pair into 10-point "Arial" (or gives it to empty nodes), once in a run.
// A face stored as narrow text is a face, not an empty setting.
TEST_F(WidgerFixture, DataFontDefaultsChangeOnceAfterStartUpAndChosenFacesStay) {
    const CVQVar outlook = Data()["Info"]["OutLook"];
    struct Step {
        bool started;
        const char* name;  // null: an empty node
        int32_t size;
        const char* wantName;
        int32_t wantSize;
    };
    const Step steps[] = {
        {false, nullptr, 0, "Times", 12},   // not started: the old defaults
        {false, "TIMES", 12, "TIMES", 12},  // kept until a profile is loaded
        {true, "times", 12, "Arial", 10},   // the first build after start-up
        {true, "Times", 12, "Times", 12},   // once a run: chosen again, kept
        {true, nullptr, 0, "Times", 12},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.name ? s.name : "empty") + (s.started ? " started" : ""));
        if (s.started) widger->Pass().MarkStarted();
        outlook["FontDataName"].Remove(1);
        outlook["FontDataSize"].Remove(1);
        if (s.name) {
            outlook["FontDataName"] = s.name;
            outlook["FontDataSize"] = s.size;
        }
        widger->SetupFonts(7, Context(0));
        EXPECT_STREQ(outlook["FontDataName"].GetString().c_str(), s.wantName);
        EXPECT_EQ(static_cast<int32_t>(outlook["FontDataSize"]), s.wantSize);
    }
    // A face the user chose stays, stored as narrow or as wide text.
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide);
        if (wide) {
            outlook["FontName"] = u"Courier New";
            outlook["FontDataName"] = u"Courier New";
        } else {
            outlook["FontName"] = "Courier New";
            outlook["FontDataName"] = "Courier New";
        }
        widger->SetupFonts(7, Context(0));
        EXPECT_EQ(std::u16string(Description(widger->Build().Font(0)).lfFaceName), u"Courier New");
        for (const char* node : {"FontName", "FontDataName"})
            EXPECT_EQ(kestrola::os::cp1252ToUtf16(outlook[node].GetString().c_str()) +
                          std::u16string(outlook[node].GetWString().c_str()),
                      u"Courier New")
                << node;
    }
}

TEST_F(WidgerFixture, FontFaceIsCutTo31Characters) {
    const std::u16string face = u"An Extraordinarily Long Face Name Of Forty";
    ASSERT_GT(face.size(), 31u);
    HFONT font = CVQWidger::MakeFont(face.c_str(), 14, 700, true);
    const LOGFONTW description = Description(font);
    EXPECT_EQ(std::u16string(description.lfFaceName), face.substr(0, 31));
    EXPECT_EQ(description.lfHeight, -14);
    EXPECT_EQ(description.lfOutPrecision, OUT_TT_ONLY_PRECIS);
    EXPECT_EQ(description.lfCharSet, DEFAULT_CHARSET);
    kestrola::ui::DeleteObject(font);
}

TEST_F(WidgerFixture, ChangedFontSizeRebuildsTheFontsOnTheNextBuild) {
    Data()["Info"]["OutLook"]["FontSize"] = 10;
    widger->SetupFonts(2, Context(0));
    widger->LoadAppMode(Context(0));  // remembers 10
    Data()["Info"]["OutLook"]["FontSize"] = 18;
    widger->LoadAppMode(Context(0));
    EXPECT_EQ(Description(widger->Build().Font(0)).lfHeight, -18);
    const int32_t small = widger->Build().LetterHeight();
    Data()["Info"]["OutLook"]["FontSize"] = 24;
    widger->LoadAppMode(Context(0));
    EXPECT_GT(widger->Build().LetterHeight(), small);  // measured again for the new font
}

TEST_F(WidgerFixture, MakeKeyWrapsAndCarriesTheKeyBit) {
    EXPECT_EQ(VQMakeKey(0x7FFFFFFF, 1, 0, 0), static_cast<int32_t>(0x88000000u));
    EXPECT_EQ(VQMakeKey(1, 2, 3, 4), 0x0800000A);
}

// A graph area whose window a skin change takes away lets go of it first, as
// every other path that ends a widget window does, so no area keeps drawing
// into a window that is gone.
TEST_F(WidgerFixture, AnAreaWindowMadeAgainForANewSkinIsLetGoByItsArea) {
    struct Areas final : CVQQuietAreas {
        void DetachWindow(HWND window, CVQStatus*) override { detached.push_back(window); }
        std::vector<HWND> detached;
    } areas;
    const VQServices before = root->Services();
    VQServices services = before;
    services.pAreas = &areas;
    root->SetServices(services);
    static const bool registered =
        kestrola::ui::RegisterWindowClass(u"AreaProbe", &kestrola::ui::DefWindowProcW, -1, 0);
    ASSERT_TRUE(registered);
    while (widger->Count() < 2) widger->Table().Append();
    widger->Wid(1).m_nKind = VQW_KIND_AREA;
    const HWND window =
        kestrola::ui::CreateWindowExW(0, u"AreaProbe", u"", WS_POPUP, 0, 0, 10, 10, 0, 0);
    widger->Wid(1).m_hWnd = window;
    Config()["Setup"]["Custom"]["SkinMode"][0] = 0x8;
    widger->LoadAppMode(Context(0));
    EXPECT_EQ(widger->Wid(1).m_hWnd, HWND(0));
    EXPECT_EQ(areas.detached, std::vector<HWND>{window});
    root->SetServices(before);
}

TEST_F(WidgerFixture, SkinModeBitsDecideWhichWindowsAreMadeAgain) {
    static const bool registered =
        kestrola::ui::RegisterWindowClass(u"SkinProbe", &kestrola::ui::DefWindowProcW, -1, 0);
    ASSERT_TRUE(registered);
    while (widger->Count() < 4) widger->Table().Append();
    for (int32_t i = 1; i < 4; ++i) {
        widger->Wid(i).m_nKind = VQW_KIND_BUTTON;
        widger->Wid(i).m_nSignature = 99;
        widger->Wid(i).m_hWnd =
            kestrola::ui::CreateWindowExW(0, u"SkinProbe", u"", WS_POPUP, 0, 0, 10, 10, 0, 0);
    }
    widger->Wid(1).m_nChildCount = 2;  // a container keeps its window for most bits
    const CVQVar custom = Config()["Setup"]["Custom"];
    custom["SkinRad"][0] = 4;
    widger->LoadAppMode(Context(0));
    EXPECT_NE(widger->Wid(2).m_hWnd, HWND(0));  // the radius alone changes no window
    EXPECT_EQ(widger->Build().SkinRadius(), 11);
    custom["SkinMode"][0] = 0x8;
    widger->LoadAppMode(Context(0));
    EXPECT_NE(widger->Wid(1).m_hWnd, HWND(0));
    EXPECT_EQ(widger->Wid(2).m_hWnd, HWND(0));
    EXPECT_EQ(widger->Wid(2).m_nSignature, 0);
    custom["SkinMode"][0] = 0x8 | 0x2000 | 0x10;
    widger->LoadAppMode(Context(0));
    EXPECT_EQ(widger->Wid(1).m_hWnd, HWND(0));  // bit 0x2000: every window but the main one
}

// Modules stand in for files below a scratch install tree.
class MainModulesFixture : public WidgerFixture {
protected:
    struct Loader final : IVQLibraryLoader {
        std::vector<std::string> opened;
        void* Open(const fs::path& file, std::string*) override {
            opened.push_back(file.stem().string());
            return this;
        }
        void* Symbol(void*, const char*) override { return reinterpret_cast<void*>(&Entry); }
        static int32_t Entry(IVQRoot*, int32_t, CVQParList*, CVQStatus*) { return 0; }
    };

    void SetUp() override {
        WidgerFixture::SetUp();
        base = fs::temp_directory_path() / ("kestrola-modules-" + std::to_string(::getpid()));
        fs::remove_all(base);
        widger.reset();
        root = std::make_unique<CVQRoot>(0, &loader);
        root->SetContexts(contexts);
        root->Host().SetBaseFolder(base);
        widger = std::make_unique<CVQWidger>(*root, *contexts);
        widger->RegisterCalls();
    }
    void TearDown() override {
        WidgerFixture::TearDown();
        fs::remove_all(base);
    }
    void Install(const char* group, const char* name) {
        fs::create_directories(base / "Modules" / group / "Basic");
        std::ofstream(base / "Modules" / group / "Basic" / (std::string(name) + ".so")) << "";
    }

    fs::path base;
    Loader loader;
};

TEST_F(MainModulesFixture, FirstBuildLoadsTheMainModulesInOrderOnce) {
    Install("Common", "VQMapping");
    Install("Common", "VQFiler");
    Install("Acquisition", "VQAcquisition");
    widger->LoadAppMode(Context(0));
    EXPECT_EQ(loader.opened, (std::vector<std::string>{"VQFiler", "VQMapping", "VQAcquisition"}));
    EXPECT_EQ(widger->AppFlags() & 0x400, 0u);
    widger->LoadAppMode(Context(0));
    EXPECT_EQ(loader.opened.size(), 3u);
}

TEST_F(MainModulesFixture, MissingAcquisitionSetsTheFlagAndTheBuildGoesOn) {
    Install("Common", "VQReport");
    int32_t mainCalls = 0;
    struct Hook {
        static int32_t Main(void* object, intptr_t, intptr_t, CVQStatus*) {
            ++*static_cast<int32_t*>(object);
            return 0;
        }
    };
    root->Host().RegisterHook("Main", &Hook::Main, &mainCalls, 0, VQH_CALL, nullptr);
    widger->LoadAppMode(Context(0));
    EXPECT_EQ(loader.opened, std::vector<std::string>{"VQReport"});
    EXPECT_NE(widger->AppFlags() & 0x400, 0u);
    EXPECT_EQ(mainCalls, 1);
}

class TemplateFixture : public WidgerFixture {
protected:
    void SetUp() override {
        WidgerFixture::SetUp();
        folder = fs::temp_directory_path() / ("kestrola-templates-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        kestrola::os::setUserDataFolderForTests(folder);
        root->Calls().Register(VQR_SAVE_WIDGET_VARS, VQCallLock::Locked,
                               [this](VQGeneralCall& c, int32_t& r) {
                                   saved.push_back(c.i1);
                                   files.emplace_back(static_cast<const char16_t*>(c.p2));
                                   r = 0;
                                   return true;
                               });
        widger->Build().SetTemplateSets(u"Mapping", 3, u"RightAcq", 0);
    }
    void TearDown() override {
        kestrola::os::resetFolderMapForTests();
        fs::remove_all(folder);
        WidgerFixture::TearDown();
    }
    fs::path folder;
    std::vector<int32_t> saved;
    std::vector<std::u16string> files;
};

TEST_F(TemplateFixture, KeysNameTheTemplateSets) {
    int32_t key = -1;
    EXPECT_EQ(widger->TemplatePath(2, 0, nullptr, &key, Context(0)), 0);
    EXPECT_EQ(key, static_cast<int32_t>(GetHashW(u"Mapping") + 3));
    EXPECT_EQ(widger->TemplatePath(2, 1, nullptr, &key, Context(0)), 0);
    EXPECT_EQ(key, static_cast<int32_t>(GetHashW(u"RightAcq") + 0x4E3456B7u));
    widger->Input().SetCurrentFrame(99);  // outside the table
    EXPECT_EQ(widger->TemplatePath(2, 0, nullptr, &key, Context(0)), E_FAIL);
    EXPECT_EQ(key, 0);
}

TEST_F(TemplateFixture, ExistsTestAndSaveOfTheCurrentFrame) {
    EXPECT_EQ(widger->TemplatePath(3, 0, u"a.ini", nullptr, Context(0)), -1);
    const fs::path file = kestrola::os::mapPath(std::u16string_view(u"TEMPLATES\\Mapping_3\\a.ini"),
                                                kestrola::os::PathAccess::write);
    std::ofstream(file) << "[x]\n";
    EXPECT_EQ(widger->TemplatePath(3, 0, u"a.ini", nullptr, Context(0)), 0);
    EXPECT_TRUE(saved.empty());  // no current frame: nothing is saved
    // A frame with one bound field is the current frame: a save that writes no
    // value (the stand-in writes nothing) leaves no template file.
    while (widger->Count() < 3) widger->Table().Append();
    widger->Table().BindVar(Data()["Frame"]["Value"]);
    widger->Wid(1).m_nKind = VQW_KIND_FRAME;
    widger->Wid(1).m_nFirstChild = 2;
    widger->Wid(1).m_nChildCount = 1;
    widger->Wid(2).m_nKind = VQW_KIND_EDIT;
    widger->Wid(2).m_nParent = 1;
    widger->Wid(2).m_nState = VQWS_HAS_NODE;
    widger->Input().SetCurrentFrame(1);
    EXPECT_EQ(widger->TemplatePath(1, 0, u"a.ini", nullptr, Context(0)), 0);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(saved, std::vector<int32_t>{1});
    EXPECT_EQ(widger->TemplatePath(0, 0, u"a.ini", nullptr, Context(0)), 0);
    EXPECT_EQ(saved, (std::vector<int32_t>{1, 0}));
    EXPECT_NE(widger->Wid(2).m_nState & VQWS_USER_CHANGED, 0u);  // loaded at the top level
}

// A save writes the whole template before the old one goes: a value that
// cannot be written keeps the old file as it was, with a message; a save that
// succeeds replaces it and leaves no twin behind.
TEST_F(TemplateFixture, AFailedSaveKeepsTheOldTemplate) {
    while (widger->Count() < 4) widger->Table().Append();
    widger->Table().BindVar(Data()["Frame"]["First"]);
    widger->Table().BindVar(Data()["Frame"]["Second"]);
    widger->Wid(1).m_nKind = VQW_KIND_FRAME;
    widger->Wid(1).m_nFirstChild = 2;
    widger->Wid(1).m_nChildCount = 2;
    for (int32_t i : {2, 3}) {
        widger->Wid(i).m_nKind = VQW_KIND_EDIT;
        widger->Wid(i).m_nParent = 1;
        widger->Wid(i).m_nState = VQWS_HAS_NODE;
        widger->Wid(i).m_nVarIndex = i - 2;
    }
    widger->Wid(2).m_nNext = 3;
    widger->Input().SetCurrentFrame(1);
    const fs::path file = kestrola::os::mapPath(std::u16string_view(u"TEMPLATES\\Mapping_3\\a.ini"),
                                                kestrola::os::PathAccess::write);
    fs::create_directories(file.parent_path());
    const auto contents = [](const fs::path& p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Each value written is one line of the file it is written to; the second fails.
    int32_t failAt = 2;
    root->Calls().Register(VQR_SAVE_WIDGET_VARS, VQCallLock::Locked, nullptr);
    root->Calls().Register(VQR_SAVE_WIDGET_VARS, VQCallLock::Locked,
                           [&](VQGeneralCall& c, int32_t& r) {
                               files.emplace_back(static_cast<const char16_t*>(c.p2));
                               r = static_cast<int32_t>(files.size()) == failAt ? E_FAIL : 0;
                               if (r == 0)
                                   std::ofstream(kestrola::os::mapPath(
                                                     std::u16string_view(files.back()),
                                                     kestrola::os::PathAccess::write),
                                                 std::ios::app)
                                       << "value\n";
                               return true;
                           });
    struct Reports final : IVQMessageService {
        int32_t ReportError(const char*, int32_t, const char* message, CVQStatus*,
                            uint32_t) override {
            texts.emplace_back(message);
            return 0;
        }
        int32_t ShowMessage(const void*, CVQStatus*, const void*, uint32_t, int32_t, int32_t,
                            uint32_t, int32_t) override {
            return 0;
        }
        std::vector<std::string> texts;
    } reports;
    const VQServices before = root->Services();
    VQServices services = before;
    services.pMessages = &reports;
    root->SetServices(services);
    std::ofstream(file) << "[old]\n";
    EXPECT_EQ(widger->TemplatePath(1, 0, u"a.ini", nullptr, Context(0)), E_FAIL);
    EXPECT_EQ(contents(file), "[old]\n");
    EXPECT_EQ(fs::directory_iterator(file.parent_path()) == fs::directory_iterator(), false);
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        EXPECT_EQ(entry.path().filename(), "a.ini");  // no twin left
    EXPECT_EQ(reports.texts,
              std::vector<std::string>{"The template \"TEMPLATES\\Mapping_3\\a.ini\" could not be "
                                       "written; the earlier template is kept."});

    files.clear();
    failAt = -1;
    EXPECT_EQ(widger->TemplatePath(1, 0, u"a.ini", nullptr, Context(0)), 0);
    EXPECT_EQ(contents(file), "value\nvalue\n");
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        EXPECT_EQ(entry.path().filename(), "a.ini");
    EXPECT_EQ(reports.texts.size(), 1u);
    root->SetServices(before);
}

// A path the file dialog chose (native separators) is the file itself, not a
// name in the template folder.
TEST_F(TemplateFixture, AChosenNativePathIsUsedAsItIs) {
    const fs::path chosen =
        fs::temp_directory_path() / ("kestrola-chosen-" + std::to_string(::getpid()) + ".ini");
    std::ofstream(chosen) << "[x]\n";
    const std::u16string path = kestrola::os::utf8ToUtf16(chosen.string());
    EXPECT_EQ(widger->TemplatePath(3, 0, path.c_str(), nullptr, Context(0)), 0);
    fs::remove(chosen);
    EXPECT_EQ(widger->TemplatePath(3, 0, path.c_str(), nullptr, Context(0)), -1);
}

// A request raised in the same pass as the change it would also answer is
// used up by that pass: the next pass, with nothing new, rebuilds no fonts
// and resets no declarations.
TEST_F(WidgerFixture, ARequestAnsweredWithAChangeIsNotAnsweredAgain) {
    static const bool registered =
        kestrola::ui::RegisterWindowClass(u"RequestProbe", &kestrola::ui::DefWindowProcW, -1, 0);
    ASSERT_TRUE(registered);
    while (widger->Count() < 2) widger->Table().Append();
    CVQWid& widget = widger->Wid(1);
    widget.m_nKind = VQW_KIND_BUTTON;
    widget.m_nChildCount = 1;  // a container: a skin change keeps its window
    widget.m_hWnd =
        kestrola::ui::CreateWindowExW(0, u"RequestProbe", u"", WS_POPUP, 0, 0, 10, 10, 0, 0);
    const CVQVar outlook = Data()["Info"]["OutLook"];
    const CVQVar custom = Config()["Setup"]["Custom"];
    outlook["FontSize"] = 10;
    widger->SetupFonts(2, Context(0));
    widger->LoadAppMode(Context(0));  // remembers the size and the skin

    outlook["FontSize"] = 14;
    widger->Build().RequestFonts();
    custom["Skin"] = 1;
    widger->Build().RequestDeclarationReset();
    widger->LoadAppMode(Context(0));
    EXPECT_EQ(Description(widger->Build().Font(0)).lfHeight, -14);

    constexpr uint32_t kFixed = VQWS_FIXED_WIDTH | VQWS_GROUP_FIXED;
    widget.m_nSignature = 5;
    widget.m_nState |= kFixed;
    widger->LoadAppMode(Context(0));
    EXPECT_EQ(widget.m_nSignature, 5);            // no font build set the texts again
    EXPECT_EQ(widget.m_nState & kFixed, kFixed);  // no declaration reset
    kestrola::ui::DestroyWindow(widget.m_hWnd);
    widget.m_hWnd = 0;
}

// The interface settings of one build: display flags from the skin and
// application mode words, the radii, and with a skin its two colour
// records (47 words each) from the skin's "UserGraph" entry.
TEST_F(WidgerFixture, TheBuildReadsTheSkinSettingsAndItsColourRecords) {
    const CVQVar custom = Config()["Setup"]["Custom"];
    const CVQVar graph = Config()["Setup"]["UserGraph"];
    for (int32_t i = 0; i < CVQDraw::kWords; ++i) {
        graph[1]["Main"][i] = 1000 + i;
        graph[1]["PopUp"][i] = -i;
    }
    struct Case {
        int32_t skin;
        uint32_t skinMode;
        uint32_t appMode;
        uint32_t flags;
    };
    for (const Case c : {Case{0, 0x8000, 0, 1}, Case{2, 0x10000, 0x10000, 6},
                         Case{2, 0x18000, 0x10000, 7}, Case{0, 0x7FFF, 0xFFFF, 0}}) {
        SCOPED_TRACE(c.skinMode);
        custom["Skin"] = c.skin;
        custom["SkinMode"][c.skin] = static_cast<int32_t>(c.skinMode);
        custom["SkinRad"][c.skin] = 3;
        custom["SkinMRad"][c.skin] = 5;
        Data()["Info"]["AppMode"] = static_cast<int32_t>(c.appMode);
        widger->LoadAppMode(Context(0));
        const CVQGuiBuild& build = widger->Build();
        EXPECT_EQ(build.DisplayFlags(), c.flags);
        EXPECT_EQ(build.AppMode(), c.appMode);
        EXPECT_EQ(build.SkinRadius(), 10);
        EXPECT_EQ(build.MenuRadius(), 5);
        if (c.skin > 0) {
            EXPECT_EQ(build.MainScheme().m_Words[0], 1000);
            EXPECT_EQ(build.MainScheme().m_Words[46], 1046);
            EXPECT_EQ(build.PopupScheme().m_Words[46], -46);
        }
    }
}

// The right panel's template: the current frame's parent with everything in
// it, in the panel's own template folder.
TEST_F(TemplateFixture, ThePanelTemplateHoldsTheFramesParentWhole) {
    while (widger->Count() < 5) widger->Table().Append();
    const int32_t inner = widger->Table().BindVar(Data()["Frame"]["Inner"]);
    const int32_t outer = widger->Table().BindVar(Data()["Panel"]["Outer"]);
    auto place = [&](int32_t index, int32_t kind, int32_t parent, int32_t firstChild,
                     int32_t children, int32_t next) {
        CVQWid& w = widger->Wid(index);
        w.m_nKind = kind;
        w.m_nParent = parent;
        w.m_nFirstChild = firstChild;
        w.m_nChildCount = children;
        w.m_nNext = next;
    };
    place(1, VQW_KIND_FRAME, 0, 2, 2, 0);  // the panel
    place(2, VQW_KIND_FRAME, 1, 3, 1, 4);  // the current frame
    place(3, VQW_KIND_EDIT, 2, 0, 0, 0);
    place(4, VQW_KIND_EDIT, 1, 0, 0, 0);
    widger->Wid(3).m_nState = VQWS_HAS_NODE;
    widger->Wid(3).m_nVarIndex = inner;
    widger->Wid(4).m_nState = VQWS_HAS_NODE;
    widger->Wid(4).m_nVarIndex = outer;
    widger->Input().SetCurrentFrame(2);

    EXPECT_EQ(widger->TemplatePath(1, 0, u"a.ini", nullptr, Context(0)), 0);
    EXPECT_EQ(saved.size(), 1u);
    EXPECT_EQ(widger->TemplatePath(1, 1, u"a.ini", nullptr, Context(0)), 0);
    EXPECT_EQ(saved.size(), 3u);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_NE(files[0].find(u"TEMPLATES\\Mapping_3\\a.ini"), std::u16string::npos);
    EXPECT_NE(files[1].find(u"TEMPLATES\\RightAcq_0\\a.ini"), std::u16string::npos);
    EXPECT_EQ(files[1], files[2]);
}
