// The staged program on an X display of its own with a window manager: the
// previous version's and foreign files opened and saved through the File
// tab's dialogs, and a damaged file's message. Each step keeps a screenshot
// under the build folder (spc_opened.png ...).
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/core/tree/tree_object.h"
#include "app/program/tests/user_session_support.h"
#include "platform/os/text.h"
#include "sdk/name_key.h"

namespace fs = std::filesystem;
using namespace kestrola::testing;

namespace {

class ExchangeWindowTest : public kestrola::testing::UserSessionFixture {
protected:
    void SetUp() override {
        if (!OnPath("openbox")) GTEST_SKIP() << "openbox is not installed";
        StartDisplay("kestrola-exchange-window", 440);
        if (IsSkipped()) return;
        ASSERT_TRUE(StartWindowManager());
    }
    fs::path Copy(const std::string& name) {
        const fs::path copy = scratch / name;
        fs::copy_file(Data(name), copy, fs::copy_options::overwrite_existing);
        return copy;
    }
    static bool IsTop(const ShownWindow& w) { return w.top; }
    // Opens a file through the open dialog after choosing the file type
    // whose name starts with typeLetters; the type must list pattern.
    void OpenThroughTheDialog(const std::string& typeLetters, const std::string& pattern,
                              const fs::path& file) {
        Click(WaitForWindow(TipHas("Open file"), "of the open button"));
        WaitForWindow(Both(IsTop, TextIs("Open")), "of the open dialog");
        Click(WaitForWindow(Both(Kind("QComboBox"), TextHas("(*.")), "of the file types"));
        Type(typeLetters);
        Key("Return");
        WaitForWindow(Both(Kind("QComboBox"), TextHas(pattern)), "of " + pattern + " among the types");
        Key("alt+n");
        TypeIntoField(file.string());
        Key("Return");
        EXPECT_TRUE(Gone(Both(IsTop, TextIs("Open")))) << "the open dialog stayed";
    }
    // inDialog runs once the type is chosen, before the name is typed.
    void SaveThroughTheDialog(const std::string& typeLetters, const fs::path& file,
                              const std::function<void()>& inDialog = {}) {
        Click(WaitForWindow(TipHas("Save as data"), "of the save button"));
        WaitForWindow(Both(IsTop, TextIs("Save As")), "of the save dialog");
        Click(WaitForWindow(Both(Kind("QComboBox"), TextHas("(*.")), "of the file types"));
        Type(typeLetters);
        Key("Return");
        WaitForWindow(Both(Kind("QComboBox"), TextHas(typeLetters)), typeLetters);
        if (inDialog) inDialog();
        Key("alt+n");
        TypeIntoField(file.string());
        Key("Return");
        EXPECT_TRUE(WaitFor([&] { return fs::exists(file) && fs::file_size(file) > 0; }, 30)) << file;
    }
    size_t Curve(const ShownWindow& area) {
        return CountPixels(area, [](int r, int g, int b) { return b > 180 && r < 80 && g < 120; });
    }
    size_t Areas() {
        size_t n = 0;
        for (const ShownWindow& w : Windows()) n += w.kind == "VQArea";
        return n;
    }
    size_t Tabs() {
        size_t n = 0;
        for (const ShownWindow& w : Windows()) n += w.kind == "tab";
        return n;
    }
};

}  // namespace

TEST_F(ExchangeWindowTest, ForeignFilesOpenAndSaveThroughTheFileDialogs) {
    ASSERT_TRUE(StartSession({}, "program.log"));
    // A GRAMS spectrum through the open dialog's single-spectrum type.
    OpenThroughTheDialog("Single", "*.spc", Copy("silicon.spc"));
    const ShownWindow area = WaitForWindow(Kind("VQArea"), "of the spectrum area");
    EXPECT_TRUE(WaitFor([&] { return Curve(area) > 200; }, 30)) << "no curve is drawn";
    Shot("spc_opened");

    // Saved as GRAMS and as the previous version's TIFF spectrum file, and
    // the TIFF file opened again.
    SaveThroughTheDialog("GRAMS", scratch / "again.spc");
    SaveThroughTheDialog("Kestrola 4", scratch / "again.tsf");
    // The opened spectrum is drawn in the area (in the next curve colour).
    const std::string before = Pixels(area);
    OpenThroughTheDialog("Single", "*.tsf", scratch / "again.tsf");
    EXPECT_TRUE(WaitFor([&] { return Pixels(area) != before; }, 30)) << "the .tsf file was not opened";
    Shot("tsf_reopened");

    // The previous version's native type shows its filter's option inside
    // the save dialog; the box checked there compresses the saved file,
    // which opens again.
    SaveThroughTheDialog("Kestrola 5", scratch / "again.zmb", [&] {
        const ShownWindow box = WaitForWindow(TextIs("Compress data"), "of the native filter's option");
        Click(box);
        Shot("zmb_save_options");
    });
    {
        std::ifstream saved(scratch / "again.zmb", std::ios::binary);
        char head[14] = {};
        saved.read(head, sizeof head);
        EXPECT_EQ(static_cast<unsigned char>(head[10]) & 2, 2) << "the body was not compressed";
    }
    const std::string drawn = Pixels(area);
    OpenThroughTheDialog("Single", "*.zmb", scratch / "again.zmb");
    EXPECT_TRUE(WaitFor([&] { return Pixels(area) != drawn; }, 30)) << "the .zmb file was not opened";
    Shot("zmb_reopened");

    // A compressed map of the previous version, shown by the mapping module.
    const size_t maps = Areas();
    OpenThroughTheDialog("Multi", "*.zmc", Copy("area.zmc"));
    EXPECT_TRUE(WaitFor([&] { return Areas() > maps; }, 30)) << "the map was not opened";
    // The map image is drawn (red over black) once its values are in.
    EXPECT_TRUE(WaitFor([&] { return Find(TextIs("Maps")).has_value(); }, 30));
    Shot("zmc_opened");

    // A damaged map: a message names the file, and no area or tab is added.
    const size_t shown = Areas(), tabs = Tabs();
    OpenThroughTheDialog("Multi", "*.zmc", Copy("area_damaged.zmc"));
    const ShownWindow message =
        WaitForWindow(TextHas("area_damaged.zmc"), "of the message naming the damaged file");
    Shot("zmc_damaged_message");
    Key("Return");
    EXPECT_TRUE(Gone(TextHas("Cannot open <"))) << "the message stayed";
    EXPECT_EQ(Areas(), shown);
    EXPECT_EQ(Tabs(), tabs);
}

// The Spectral ID link switched on in the settings, as an installation
// does: "Search" shows in the top bar once a spectrum is open, and a click
// starts the search program (the stand-in) with the exported file.
TEST_F(ExchangeWindowTest, TheSpectralIdSearchButtonStartsTheProgramWithTheSpectrum) {
    {
        CVQTree tree;
        const CVQVar setup = tree.Root()["Setup"];
        setup["Modules"]["Mode"]["VQSpectralID"] = 1;
        setup[static_cast<int32_t>(GetHash("VQSpectralID"))]["Path"] = KESTROLA_LINK_STAND_IN;
        const fs::path file = scratch / "home" / "data" / "kestrola" / "PARAMETERS" / "COMMON" / "VQSetup.ini";
        fs::create_directories(file.parent_path());
        const std::u16string name = kestrola::os::utf8ToUtf16(file.string());
        setup.m_pTree->TreeCall(&setup, VQT_WRITE_INI, const_cast<char16_t*>(name.c_str()), nullptr,
                                nullptr);
        ASSERT_TRUE(fs::exists(file));
    }
    const fs::path record = scratch / "search_record.txt";
    environment.push_back("KESTROLA_LINK_RECORD=" + record.string());
    ASSERT_TRUE(StartSession({Copy("silicon.spc").string()}, "program.log"));
    const ShownWindow area = WaitForWindow(Kind("VQArea"), "of the spectrum area");
    EXPECT_TRUE(WaitFor([&] { return Curve(area) > 200; }, 30)) << "no curve is drawn";
    const ShownWindow search = WaitForWindow(TipHas("Spectral ID library"), "of the Search button");
    Click(search);
    std::string line;
    EXPECT_TRUE(WaitFor(
        [&] {
            std::ifstream in(record);
            return static_cast<bool>(std::getline(in, line));
        },
        30))
        << "the search program was not started; log:\n" << Log("program.log");
    EXPECT_NE(line.find("Kestrola0.spc\t/s\t"), std::string::npos) << line;
    EXPECT_GT(std::atoll(line.substr(line.rfind('\t') + 1).c_str()), 512) << line;
    Shot("link_search");
}
