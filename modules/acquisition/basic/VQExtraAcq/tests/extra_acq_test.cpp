// VQExtraAcq in the assembled program with the real file module: the
// acquired data saved again in the chosen format under a free numbered name,
// the native file removed only after a save that produced the new file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "app/assembly/testing/recording_widger.h"
#include "modules/acquisition/testing/stage_world.h"
#include "modules/acquisition/testing/widget_recorder.h"
#include "platform/os/text.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_widget_kinds.h"

using kestrola::acquisition_testing::kSkinModes;
using kestrola::acquisition_testing::ShapeUnderSkin;
using kestrola::acquisition_testing::StageWorld;
namespace fs = std::filesystem;

namespace {

class ExtraAcqTest : public ::testing::Test {
protected:
    ExtraAcqTest() : w("extra-acq") {
        const fs::path common = w.folder / "tree/MODULES/COMMON/BASIC";
        fs::create_directories(common);
        // The file module, and the module that writes its text files.
        for (const char* module : {"VQFiler.so", "VQApplicator.so"})
            fs::copy_file(fs::path(KESTROLA_STAGE_DIR) / "MODULES/COMMON/BASIC" / module, common / module,
                          fs::copy_options::overwrite_existing);
        fs::create_directories(dataFolder);
        w.Load("VQExtraAcq");
    }
    // A spectrum acquired into the native file X_07.k6s.
    int32_t Acquired() {
        int32_t id = 0;
        w.Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &id, 0, nullptr, nullptr, nullptr);
        const CVQVar data = w.Data()["Datas"][id];
        const CVQVar axes = data["Matrix"]["Axis"];
        for (int a = 0; a < 2; ++a) {
            float* block = nullptr;
            axes[a]["Values"].Call(VQ_FLOAT, &block, 16, VQT_NEW_BLOCK);
            for (int i = 0; i < 16; ++i) block[i] = a == 0 ? 100.0f + i : 500.0f + i;
            axes[a]["Values"].Release(block, VQT_NEW_BLOCK);
        }
        data["Type"] = "Spectrum";
        std::ofstream(native) << "native";
        data["File"] = kestrola::os::utf8ToUtf16(native.string()).c_str();
        return id;
    }
    void Saved(int32_t id, int32_t event = 14) { VQCallHooks(&w.Root(), "AcqTrigger", event, id, w.Ctx()); }
    void Format(int32_t format) { w.Par()["Params"]["VQExtraAcq"]["Format"] = format; }
    StageWorld w;
    fs::path dataFolder = w.folder / "data";
    fs::path native = dataFolder / "X_07.k6s";
};

TEST_F(ExtraAcqTest, TextTakesTheNextFreeNumberAndTheNativeFileGoes) {
    Format(3);
    const int32_t first = Acquired();
    Saved(first);
    EXPECT_TRUE(fs::exists(dataFolder / "X_07.txt"));
    EXPECT_FALSE(fs::exists(native));
    EXPECT_EQ(kestrola::os::utf16ToUtf8(w.Data()["Datas"][first]["Title"].GetWString().c_str()), "X_07");
    const int32_t second = Acquired();
    Saved(second);
    EXPECT_TRUE(fs::exists(dataFolder / "X_08.txt")) << "X_07.txt was there";
    EXPECT_FALSE(fs::exists(native));
    EXPECT_TRUE(w.Errors().empty()) << (w.Errors().empty() ? "" : w.Errors()[0]);
}

// A name that carries a date and time is numbered on from it.
TEST_F(ExtraAcqTest, ANumberBeyondTheIntRangeIsCountedOn) {
    Format(3);
    native = dataFolder / "scan_20261230101500.k6s";
    std::ofstream(dataFolder / "scan_20261230101500.txt") << "taken";
    Saved(Acquired());
    EXPECT_TRUE(fs::exists(dataFolder / "scan_20261230101501.txt"));
    EXPECT_FALSE(fs::exists(native));
    EXPECT_TRUE(w.Errors().empty()) << (w.Errors().empty() ? "" : w.Errors()[0]);
}

// The counter is sought in the file part only: a name without "_" is
// numbered after its name, in its own folder, whatever the folder is called.
TEST_F(ExtraAcqTest, TheCounterIsSoughtInTheFilePartOnly) {
    Format(3);
    dataFolder = w.folder / "my_data";
    fs::create_directories(dataFolder);
    native = dataFolder / "Sample.k6s";
    std::ofstream(dataFolder / "Sample.txt") << "taken";
    const int32_t id = Acquired();
    Saved(id);
    EXPECT_TRUE(fs::exists(dataFolder / "Sample_01.txt"));
    EXPECT_FALSE(fs::exists(native));
    EXPECT_EQ(kestrola::os::utf16ToUtf8(w.Data()["Datas"][id]["Title"].GetWString().c_str()), "Sample_01");
    EXPECT_FALSE(fs::exists(w.folder / "my_01.txt")) << "no file beside the data's folder";
    EXPECT_TRUE(w.Errors().empty()) << (w.Errors().empty() ? "" : w.Errors()[0]);
}

// The extension changed is the file's own: a folder whose name holds ".k6"
// keeps its name, and the new file goes beside the native one.
TEST_F(ExtraAcqTest, AFolderNamedLikeTheNativeExtensionKeepsItsName) {
    Format(3);
    dataFolder = w.folder / "batch.k6_x";
    fs::create_directories(dataFolder);
    native = dataFolder / "X_07.k6s";
    const int32_t id = Acquired();
    Saved(id);
    EXPECT_TRUE(fs::exists(dataFolder / "X_07.txt"));
    EXPECT_FALSE(fs::exists(native));
    EXPECT_EQ(kestrola::os::utf16ToUtf8(w.Data()["Datas"][id]["Title"].GetWString().c_str()), "X_07");
    for (const auto& entry : fs::directory_iterator(w.folder))
        EXPECT_EQ(entry.path().filename().string().find("batch.txt"), std::string::npos) << entry.path();
    EXPECT_TRUE(w.Errors().empty()) << (w.Errors().empty() ? "" : w.Errors()[0]);
}

// The format is chosen on the acquisition tab: a combo bound to "Format"
// whose entries store their index, and nothing while auto-saving is refused.
TEST_F(ExtraAcqTest, TheFormatComboIsOnTheAcquisitionTab) {
    w.Call("VQAcquisition", "Close", nullptr);  // loads the sequencer
    const auto built = kestrola::acquisition_testing::BuildHook<kestrola::testing::RecordingWidger>(
        *w.world, w.Ctx(), "RightAcq", 0);
    const auto& widgets = built.widgets;
    const auto label = std::find_if(widgets.begin(), widgets.end(),
                                    [](const auto& x) { return x.kind == VQW_KIND_LABEL && x.text == "Format"; });
    ASSERT_NE(label, widgets.end());
    const auto combo = label + 1;
    ASSERT_LT(combo + 6, widgets.end());
    EXPECT_EQ(combo->kind, VQW_KIND_COMBO);
    EXPECT_EQ(combo->flags, 0x8000001u);
    EXPECT_EQ(combo->a, -1);
    EXPECT_TRUE(combo->bound);
    EXPECT_EQ(combo->method, nullptr);
    ASSERT_TRUE(combo->hasNode);
    combo->node = 3;
    EXPECT_EQ(static_cast<int32_t>(w.Par()["Params"]["VQExtraAcq"]["Format"]), 3);
    std::vector<std::string> items;
    for (auto it = combo + 2; it != widgets.end() && it->kind == VQW_KIND_LABEL; ++it) items.push_back(it->text);
    EXPECT_EQ(items, (std::vector<std::string>{"KR6", "KR5", "SPC", "TXT"}));
}

// The previous version's format: ".zmb" for one spectrum, ".zmc" for a map
// (asked of the file module, which needs the exchange module for them: not
// here, so the native file stays); a counter past 99 takes a third digit.
TEST_F(ExtraAcqTest, ThePreviousFormatsExtensionFollowsTheDataAndTheCounterGrows) {
    const struct {
        int32_t format, lines;
        const char* native;
        const char* taken;
        const char* saved;
        bool written;
    } cases[] = {{1, 1, "X_07.k6s", nullptr, "X_07.zmb", false},
                 {1, 2, "X_07.k6m", nullptr, "X_07.zmc", false},
                 {3, 1, "X_99.k6s", "X_99.txt", "X_100.txt", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved);
        Format(c.format);
        native = dataFolder / c.native;
        if (c.taken) std::ofstream(dataFolder / c.taken) << "taken";
        const int32_t id = Acquired();
        if (c.lines > 1) {
            // A second spectrum: the values become a map of two lines.
            const CVQVar axes = w.Data()["Datas"][id]["Matrix"]["Axis"];
            float* block = nullptr;
            axes[0]["Values"].Call(VQ_FLOAT, &block, 32, VQT_NEW_BLOCK);
            for (int i = 0; i < 32; ++i) block[i] = 100.0f + i;
            axes[0]["Values"].Release(block, VQT_NEW_BLOCK);
            axes[2]["Values"].Call(VQ_FLOAT, &block, 2, VQT_NEW_BLOCK);
            block[0] = 0, block[1] = 1;
            axes[2]["Values"].Release(block, VQT_NEW_BLOCK);
        }
        const size_t errors = w.Errors().size();
        Saved(id);
        EXPECT_EQ(fs::exists(dataFolder / c.saved), c.written);
        EXPECT_EQ(fs::exists(native), !c.written);
        if (!c.written) {
            ASSERT_GT(w.Errors().size(), errors);
            EXPECT_NE(w.Errors()[errors].find(c.saved), std::string::npos) << w.Errors()[errors];
        }
    }
}

// With the exchange module and its format libraries beside the file module
// the other formats are written too: the file of the chosen format appears
// under the native name with its extension, and the native file goes.
TEST_F(ExtraAcqTest, WithTheExchangeModuleEveryFormatIsWrittenAndTheNativeFileGoes) {
    const fs::path common = w.folder / "tree/MODULES/COMMON/BASIC";
    for (const char* module : {"VQExchanger.so", "ZMBFileManager.so", "ZMBDataMatrix.so", "ZMBBaseTable.so",
                               "ZMBOrvelleFile.so", "ZMBRQX.so"})
        fs::copy_file(fs::path(KESTROLA_STAGE_DIR) / "MODULES/COMMON/BASIC" / module, common / module,
                      fs::copy_options::overwrite_existing);
    const struct {
        int32_t format, lines;
        const char* native;
        const char* saved;
    } cases[] = {{1, 1, "X_07.k6s", "X_07.zmb"},
                 {1, 2, "X_08.k6m", "X_08.zmc"},
                 {2, 1, "X_09.k6s", "X_09.spc"},
                 {6, 1, "X_10.k6s", "X_10.spc"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved);
        Format(c.format);
        native = dataFolder / c.native;
        const int32_t id = Acquired();
        if (c.lines > 1) {
            const CVQVar axes = w.Data()["Datas"][id]["Matrix"]["Axis"];
            float* block = nullptr;
            axes[0]["Values"].Call(VQ_FLOAT, &block, 32, VQT_NEW_BLOCK);
            for (int i = 0; i < 32; ++i) block[i] = 100.0f + i;
            axes[0]["Values"].Release(block, VQT_NEW_BLOCK);
            axes[2]["Values"].Call(VQ_FLOAT, &block, 2, VQT_NEW_BLOCK);
            block[0] = 0, block[1] = 1;
            axes[2]["Values"].Release(block, VQT_NEW_BLOCK);
        }
        Saved(id);
        EXPECT_TRUE(fs::exists(dataFolder / c.saved));
        EXPECT_GT(fs::file_size(dataFolder / c.saved), 0u);
        EXPECT_FALSE(fs::exists(native));
    }
    EXPECT_TRUE(w.Errors().empty()) << (w.Errors().empty() ? "" : w.Errors()[0]);
}

// The user-rights observer refusing event 18 (answer bit 0x40000) hides the
// format panel and keeps the native file; another answer does neither.
int32_t RefuseAutoSave(void* object, int32_t event, int32_t, void* answer, void*, void*, void*, CVQStatus*) {
    if (event == 18 && answer) *static_cast<int32_t*>(answer) |= *static_cast<int32_t*>(object);
    return 0;
}

TEST_F(ExtraAcqTest, ARefusedPermissionHidesThePanelAndKeepsTheNativeFile) {
    for (int32_t answer : {0x40000, 0x20000}) {
        SCOPED_TRACE(answer);
        ASSERT_EQ(VQRegisterEventObserver(&w.Root(), &RefuseAutoSave, &answer, w.Ctx()), 0);
        Format(3);
        const bool refused = answer == 0x40000;
        const auto panel = kestrola::acquisition_testing::BuildHook(*w.world, w.Ctx(), "AutoSave", 0);
        EXPECT_EQ(panel.widgets.empty(), refused);
        Saved(Acquired());
        EXPECT_EQ(fs::exists(native), refused);
        EXPECT_EQ(fs::exists(dataFolder / "X_07.txt"), !refused);
        VQRegisterEventObserver(&w.Root(), nullptr, nullptr, w.Ctx());
    }
}

// A native name in its Windows form ('\' separators): the text file goes
// beside it and the title is its file part.
TEST_F(ExtraAcqTest, AWindowsFormNameIsSavedBesideTheNativeFile) {
    Format(3);
    const int32_t id = Acquired();
    std::string windows = native.string();
    std::replace(windows.begin(), windows.end(), '/', '\\');
    w.Data()["Datas"][id]["File"] = kestrola::os::utf8ToUtf16(windows).c_str();
    Saved(id);
    EXPECT_TRUE(fs::exists(dataFolder / "X_07.txt"));
    EXPECT_FALSE(fs::exists(native));
    EXPECT_EQ(kestrola::os::utf16ToUtf8(w.Data()["Datas"][id]["Title"].GetWString().c_str()), "X_07");
    EXPECT_TRUE(w.Errors().empty()) << (w.Errors().empty() ? "" : w.Errors()[0]);
    EXPECT_FALSE(fs::exists(fs::current_path() / windows.substr(0, windows.size() - 3).append("txt")))
        << "no file named by the whole path in the current folder";
}

TEST_F(ExtraAcqTest, AFailedSaveKeepsTheNativeFileAndSaysWhy) {
    Format(2);  // SPC needs the data exchange module, which is not there
    Saved(Acquired());
    EXPECT_TRUE(fs::exists(native));
    EXPECT_FALSE(fs::exists(dataFolder / "X_07.spc"));
    ASSERT_EQ(w.Errors().size(), 2u);
    EXPECT_NE(w.Errors()[0].find("the data exchange module VQExchanger is not installed"), std::string::npos)
        << w.Errors()[0];
    EXPECT_NE(w.Errors()[1].find("Auto-save in spc failed"), std::string::npos) << w.Errors()[1];
}

// No new name to be had: a native name without ".k6", or every numbered
// name taken. Nothing is written, the native file stays and the user is told.
TEST_F(ExtraAcqTest, WithoutAFreeNameTheNativeFileStaysAndTheUserIsTold) {
    Format(3);
    const struct {
        const char* native;
        int32_t taken;  // X_07.txt and the numbered names after it
    } cases[] = {{"X_07.dat", 0}, {"X_07.k6s", 12537}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.native);
        native = dataFolder / c.native;
        for (int32_t i = 0; i < c.taken; ++i) {
            char file[32];
            std::snprintf(file, sizeof file, "X_%02d.txt", 7 + i);
            std::ofstream(dataFolder / file);
        }
        const auto before = std::distance(fs::directory_iterator(dataFolder), fs::directory_iterator());
        const size_t errors = w.Errors().size();
        Saved(Acquired());
        EXPECT_TRUE(fs::exists(native));
        EXPECT_EQ(std::distance(fs::directory_iterator(dataFolder), fs::directory_iterator()), before + 1)
            << "only the native file is new";
        ASSERT_EQ(w.Errors().size(), errors + 1);
        EXPECT_NE(w.Errors()[errors].find("Auto-save"), std::string::npos) << w.Errors()[errors];
    }
}

// The panel as declared: a label without text, the row group of identity
// 196, then "Format" and its combo with the four items.
TEST_F(ExtraAcqTest, TheAutoSavePanelDeclaresItsRowsInOrder) {
    using kestrola::acquisition_testing::RowRecorder;
    const auto panel = kestrola::acquisition_testing::BuildHook<RowRecorder>(*w.world, w.Ctx(), "AutoSave", 0);
    EXPECT_EQ(panel.Lines(static_cast<int32_t>(GetHash("VQExtraAcq"))),
              (std::vector<std::string>{"5 0 0", "6 0x40000001 100 +196", "(", "5 0 0 Format",
                                        "14 0x8000001 -1", "(", "5 0 0 KR6", "5 0 0 KR5", "5 0 0 SPC",
                                        "5 0 0 TXT", ")", ")"}));
}

// The module answers no command: every call after the first, whatever its
// key, is refused, and the hooks stay as the first call registered them.
TEST_F(ExtraAcqTest, EveryLaterCallIsRefused) {
    for (const char* command : {"VQExtraAcq", "LoadSave", "Format"}) {
        SCOPED_TRACE(command);
        CVQParList none;
        EXPECT_EQ(w.Root().CallModule("VQExtraAcq", command, &none, w.Ctx(), 0), E_NOTIMPL);
    }
    Format(3);
    Saved(Acquired());
    EXPECT_TRUE(fs::exists(dataFolder / "X_07.txt"));
    EXPECT_FALSE(fs::exists(dataFolder / "X_08.txt")) << "the hook ran once";
}

TEST_F(ExtraAcqTest, FormatZeroAndOtherEventsDoNothing) {
    for (const auto& [format, event] : {std::pair{0, 14}, std::pair{4, 14}, std::pair{3, 13}}) {
        Format(format);
        Saved(Acquired(), event);
        EXPECT_TRUE(fs::exists(native));
        EXPECT_FALSE(fs::exists(dataFolder / "X_07.txt"));
    }
}

// The "Resolutions" header by the skin's layout bits: the expander in the
// title row or in a row of its own, and the fold picture.
TEST_F(ExtraAcqTest, TheResolutionsHeaderFollowsTheSkinsLayoutBits) {
    w.Data()["Info"]["Modules"] = 2;
    const int32_t p = static_cast<int32_t>(w.Root().MoveMotor("Instrument", w.Ctx(), 0, nullptr, nullptr));
    w.Config()["Hardware"]["Devices"][p]["CommonMode"] = 2;
    const std::string headers[] = {"F'Resolutions'(+80004x80005)(", "F'Resolutions'(G(+80000x80000))(",
                                   "F'Resolutions'(+80005)(", "F'Resolutions'(+80004)("};
    for (size_t i = 0; i < std::size(headers); ++i)
        EXPECT_EQ(ShapeUnderSkin(*w.world, w.Ctx(), "RightService", 0, kSkinModes[i], headers[i].size()), headers[i])
            << kSkinModes[i];
}

// The frame starts closed (0x100400) and keeps only its folded and hidden
// bits of the stored word; the header's own row carries the identity +166.
TEST_F(ExtraAcqTest, TheResolutionsFrameKeepsItsStateBitsAndItsHeaderRow) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    w.Data()["Info"]["Modules"] = 2;
    const int32_t p = static_cast<int32_t>(w.Root().MoveMotor("Instrument", w.Ctx(), 0, nullptr, nullptr));
    w.Config()["Hardware"]["Devices"][p]["CommonMode"] = 2;
    const int32_t key = static_cast<int32_t>(GetHash("VQExtraAcq"));
    const CVQVar custom = w.Config()["Setup"]["Custom"];
    custom["Skin"] = 1;
    const CVQVar state = w.Data()["Widgets"]["VQExtraAcq"]["Resolutions"];
    EXPECT_EQ(BuildHook<RowRecorder>(*w.world, w.Ctx(), "RightService", 0).Lines(key).front(),
              "7 0x108400 1 Resolutions");
    EXPECT_EQ(static_cast<int32_t>(state), 0x100400);
    for (const auto& c : kestrola::acquisition_testing::FrameHeaderCases(166)) {
        SCOPED_TRACE(c.skinMode);
        custom["SkinMode"][1] = c.skinMode;
        state = 0x10013401;
        std::vector<std::string> expected = {"7 0x118400 1 Resolutions", "("};
        expected.insert(expected.end(), c.header.begin(), c.header.end());
        expected.insert(expected.end(), {")", "(", "32 0x1 0 Spectral (cm-\xB9)"});
        const std::vector<std::string> lines = BuildHook<RowRecorder>(*w.world, w.Ctx(), "RightService", 0).Lines(key);
        ASSERT_GE(lines.size(), expected.size());
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<ptrdiff_t>(expected.size())),
                  expected);
    }
}

// The tables: one row a choice of the selected grating and objective
// records that is not skipped, each edit bound to the entry of its choice's
// index; nothing while the service mode or the instrument's switch is off.
TEST_F(ExtraAcqTest, TheResolutionsTablesListTheOfferedChoicesByTheirIndexes) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    const int32_t p = static_cast<int32_t>(w.Root().MoveMotor("Instrument", w.Ctx(), 0, nullptr, nullptr));
    const CVQVar resolutions = w.Config()["Hardware"]["Devices"][p]["Resolutions"];
    const CVQVar gratings = w.Config()["Hardware"]["Motors"]["Grating"]["VQSim"];
    for (int32_t j = 0; j < 3; ++j) {
        gratings["Names"][j] = ("G" + std::to_string(j)).c_str();
        resolutions["Spectral"][j] = 1.5 + j;
    }
    gratings["Skip"] = 0x2;
    const CVQVar objectives = w.Config()["Hardware"]["Motors"]["Objective"]["VQSim"];
    objectives["Names"][0] = "x10";
    resolutions["XY"][0] = 0.8;
    resolutions["Z"][0] = 2.5;
    const int32_t key = static_cast<int32_t>(GetHash("VQExtraAcq"));
    const struct {
        int32_t modules, commonMode;
        bool shown;
    } gates[] = {{0, 2, false}, {2, 0, false}, {2, 2, true}};
    for (const auto& gate : gates) {
        w.Data()["Info"]["Modules"] = gate.modules;
        w.Config()["Hardware"]["Devices"][p]["CommonMode"] = gate.commonMode;
        const auto page = BuildHook<RowRecorder>(*w.world, w.Ctx(), "RightService", 0);
        EXPECT_EQ(!page.widgets.empty(), gate.shown) << gate.modules << " " << gate.commonMode;
    }
    const auto page = BuildHook<RowRecorder>(*w.world, w.Ctx(), "RightService", 0);
    std::vector<std::string> lines = page.Lines(key);
    const auto body = std::find(lines.begin(), lines.end(), "32 0x1 0 Spectral (cm-\xB9)");
    ASSERT_NE(body, lines.end());
    lines.erase(lines.begin(), body);
    EXPECT_EQ(lines, (std::vector<std::string>{"32 0x1 0 Spectral (cm-\xB9)", "6 0 2 +171", "(",
                                               "5 0x200000 0 G0", "8 0x8000001 5", "5 0x200000 0 G2",
                                               "8 0x8000001 5", ")", "32 0x1 0 Spatial XY&Z (\xB5m)",
                                               "6 0 3 +171", "(", "5 0x200000 0 x10", "8 0x8000001 5",
                                               "8 0x8000001 5", ")", ")"}));
    std::vector<double> bound;
    for (const auto& widget : page.widgets)
        if (widget.kind == VQW_KIND_EDIT) bound.push_back(widget.node.Get(-1.0));
    EXPECT_EQ(bound, (std::vector<double>{1.5, 3.5, 0.8, 2.5}));

    // A selector without choices: its label and an empty grid.
    objectives["Names"].Remove(1);
    lines = BuildHook<RowRecorder>(*w.world, w.Ctx(), "RightService", 0).Lines(key);
    const auto spatial = std::find(lines.begin(), lines.end(), "32 0x1 0 Spatial XY&Z (\xB5m)");
    ASSERT_NE(spatial, lines.end());
    EXPECT_EQ(std::vector<std::string>(spatial, lines.end()),
              (std::vector<std::string>{"32 0x1 0 Spatial XY&Z (\xB5m)", "6 0 3 +171", "(", ")", ")"}));
}

// The choices come from the grating record that the selector makes active,
// not from the first one.
TEST_F(ExtraAcqTest, TheResolutionsTableListsTheSelectedGratingRecord) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    w.Data()["Info"]["Modules"] = 2;
    const int32_t p = static_cast<int32_t>(w.Root().MoveMotor("Instrument", w.Ctx(), 0, nullptr, nullptr));
    w.Config()["Hardware"]["Devices"][p]["CommonMode"] = 2;
    const CVQVar gratings = w.Config()["Hardware"]["Motors"]["Grating"];
    gratings["VQSim"]["Names"][0] = "first record";
    gratings["Other"]["Names"][0] = "selected record";
    w.Config()["Hardware"]["Selectors"]["Grating"] = 7;
    w.Config()["Common"]["MotorPos"][7][0] = 1;
    const int32_t key = static_cast<int32_t>(GetHash("VQExtraAcq"));
    const std::vector<std::string> lines = BuildHook<RowRecorder>(*w.world, w.Ctx(), "RightService", 0).Lines(key);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "5 0x200000 0 selected record"), lines.end());
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "5 0x200000 0 first record"), lines.end());
}

// Every edit field of the tables is given the option word 0x40 right before
// it and is bound to the module's command object with no method, its words
// 0 and 0, under the module's key.
TEST_F(ExtraAcqTest, TheResolutionEditsTakeTheirOptionWordAndTheModulesBinding) {
    w.Data()["Info"]["Modules"] = 2;
    const int32_t p = static_cast<int32_t>(w.Root().MoveMotor("Instrument", w.Ctx(), 0, nullptr, nullptr));
    w.Config()["Hardware"]["Devices"][p]["CommonMode"] = 2;
    w.Config()["Hardware"]["Motors"]["Grating"]["VQSim"]["Names"][0] = "G0";
    w.Config()["Hardware"]["Motors"]["Objective"]["VQSim"]["Names"][0] = "x10";
    const auto page = kestrola::acquisition_testing::BuildHook<kestrola::testing::RecordingWidger>(
        *w.world, w.Ctx(), "RightService", 0);
    const int32_t key = static_cast<int32_t>(GetHash("VQExtraAcq"));
    size_t edits = 0;
    for (size_t i = 0; i < page.widgets.size(); ++i) {
        const auto& edit = page.widgets[i];
        if (edit.kind != VQW_KIND_EDIT) continue;
        SCOPED_TRACE(i);
        ++edits;
        EXPECT_TRUE(edit.bound);
        EXPECT_NE(edit.object, nullptr);
        EXPECT_EQ(edit.method, nullptr);
        EXPECT_EQ(edit.p1, 0);
        EXPECT_EQ(edit.p2, 0);
        EXPECT_EQ(edit.key, key);
        EXPECT_TRUE(std::any_of(page.properties.begin(), page.properties.end(), [&](const auto& property) {
            return property.after == i && property.code == VQWP_NEXT_OPTION_WORDS && property.a == 0x40;
        }));
    }
    EXPECT_EQ(edits, 3u) << "one spectral, one lateral and one axial field";
}

}  // namespace
