// The main script panel and the commands behind it: the declarations, the
// script list, and saving from the editor with a question before
// another file is overwritten.

#include <dlfcn.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QWidget>

#include "app/assembly/testing/recording_widger.h"
#include "app/assembly/testing/test_widget_service.h"
#include "app/core/general_call.h"
#include "app/core/root_services.h"
#include "platform/os/win_constants.h"
#include "platform/ui/window.h"
#include "platform/ui/window_object.h"
#include "scripter_fixture.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widger.h"
#include "test_application.h"

namespace {

using kestrola::testing::RecordingWidger;
using TestWidgetService = kestrola::testing::TestWidgetService;

class PanelTest : public ScripterTest {
protected:
    PanelTest() {
        VQServices services = world->Root().Services();
        services.pWidgets = &widgets;
        world->Root().SetServices(services);
        LoadModule();
    }
    // The widgets one builder hook declares.
    RecordingWidger BuildHook(const char* hook) {
        RecordingWidger widger;
        widgets.current = &widger;
        world->Root().Host().CallHooks(hook, 0, 0, gui, 0, 0, 0);
        widgets.current = nullptr;
        return widger;
    }
    RecordingWidger Build() { return BuildHook("RightTreat"); }
    int32_t Oper(int32_t command, int32_t value = 0) {
        const RecordingWidger panel = Build();
        const auto* run = panel.Find("Run script");
        EXPECT_NE(run, nullptr);
        return run ? run->method(run->object, command, value, gui) : E_FAIL;
    }
    static std::string Read(const std::filesystem::path& file) {
        std::string bytes;
        kestrola::os::readWholeFile(file, bytes);
        return bytes;
    }
    std::string Narrow(const std::filesystem::path& file) {
        return kestrola::os::utf8ToCp1252(file.string());
    }
    TestWidgetService widgets;
};

TEST_F(PanelTest, ThePanelDeclaresItsToolbarScriptListAndTrigger) {
    Params(gui)["SCRIPT_LIST"][0] = "/data/scripts/first.vbs";
    Params(gui)["SCRIPT_LIST"][1] = "C:\\old\\Second.vbs";
    const RecordingWidger panel = Build();
    ASSERT_FALSE(panel.widgets.empty());
    EXPECT_EQ(panel.widgets[0].kind, 7);
    EXPECT_EQ(panel.widgets[0].text, "Script");
    // The panel stores its frame's name in the current-frame word before declaring it.
    const auto recorded = std::find_if(panel.properties.begin(), panel.properties.end(),
                                       [](const auto& p) { return p.code == VQWP_CURRENT_FRAME; });
    ASSERT_NE(recorded, panel.properties.end());
    EXPECT_EQ(static_cast<uint32_t>(static_cast<int64_t>(recorded->a)), GetHash("Script"));
    EXPECT_EQ(recorded->after, 0u);
    const auto* run = panel.Find("Run script");
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->flags, 0xC0u) << "runs go to a call thread";
    EXPECT_EQ(run->p1, 0);
    const auto* remove = panel.Find("Remove script from list");
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->p1, 6);
    EXPECT_NE(panel.Find("first"), nullptr);
    EXPECT_NE(panel.Find("Second"), nullptr);
    EXPECT_NE(panel.Find("Trigger script"), nullptr);
    EXPECT_EQ(panel.Find("Insert Macro"), nullptr) << "no editor: no macro section";
    // Open and close groups balance.
    int32_t depth = 0;
    for (const auto& w : panel.widgets) depth += w.kind == 1 ? 1 : w.kind == 2 ? -1 : 0;
    EXPECT_EQ(depth, 0);
    // Unknown and empty commands do nothing.
    for (int32_t command : {5, 10, 15, 26, 29, -1}) EXPECT_EQ(Oper(command), 0);
}

// The frame's header by the skin: expander and frame-state button in the
// title row, both in a row of their own where the skin puts expanders on the
// left, the expander alone where that skin also has no header picture.
TEST_F(PanelTest, TheHeaderFollowsTheSkin) {
    const CVQVar custom = (*gui->m_pConfigVars)["Setup"]["Custom"];
    custom["Skin"] = 1;
    const struct {
        int32_t skinMode;
        const char* header;
    } cases[] = {
        {0, "(+80004x80005)"},
        {VQ_SKIN_NO_HEADER_PICTURE, "(+80004)"},
        {VQ_SKIN_LEFT_EXPANDERS, "(G40000005(+80000x80000))"},
        {VQ_SKIN_LEFT_EXPANDERS | VQ_SKIN_NO_HEADER_PICTURE, "(+80005)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skinMode);
        custom["SkinMode"][1] = c.skinMode;
        const RecordingWidger panel = Build();
        ASSERT_FALSE(panel.widgets.empty());
        EXPECT_EQ(panel.widgets[0].kind, 7);
        std::string header;
        int32_t depth = 0;
        for (size_t i = 1; i < panel.widgets.size(); ++i) {
            const auto& w = panel.widgets[i];
            char word[16];
            std::snprintf(word, sizeof word, "%x", w.flags);
            if (w.kind == 1) ++depth, header += "(";
            else if (w.kind == 2) header += ")";
            else if (w.kind == 6) header += "G" + std::string(word);
            else if (w.kind == 18) header += "+" + std::string(word);
            else if (w.kind == 44) header += "x" + std::string(word);
            else header += ".";
            if (w.kind == 2 && --depth == 0) break;
        }
        EXPECT_EQ(header, c.header);
    }
}

TEST_F(PanelTest, AScriptLoadsFromTheListAndSavesUnchanged) {
    const std::string bytes = "' Temp\xE9rature \xB5m\r\nx = \"d\xE9j\xE0\"\r\n";
    const auto file = WriteScript("accents.vbs", bytes);
    Params(gui)["SCRIPT_LIST"][0] = Narrow(file).c_str();
    Params(gui)["SCRIPT_LIST_INDEX"] = 0;
    Oper(9, 1);
    BuildHook("Script");  // the editor holds the script
    EXPECT_STREQ(Params(gui)["FilePath"].GetString().c_str(), Narrow(file).c_str());
    EXPECT_STREQ(Params(gui)["Title"].GetString().c_str(), "accents");
    std::filesystem::remove(file);
    Oper(3);
    EXPECT_EQ(Read(file), bytes);
    EXPECT_TRUE(Messages().empty()) << "its own file is saved without a question";
}

// With the editor never shown there is no editor text to save: a save, and
// the save before a run, leave the file as it is, also one whose text ends
// at a zero byte for the script (a file of a wide-character editor).
TEST_F(PanelTest, WithTheEditorClosedSavingWritesNothing) {
    const std::string bytes("x = 1\r\n\0y = 2\r\n", 15);
    const auto file = WriteScript("outside.vbs", bytes);
    Params(gui)["SCRIPT_LIST"][0] = Narrow(file).c_str();
    Params(gui)["SCRIPT_LIST_INDEX"] = 0;
    Oper(9, 1);
    ASSERT_EQ(std::u16string(Params(gui)["Text"].GetWString().c_str()), u"x = 1\r\n");
    for (const int32_t command : {3, 0}) {  // save, and run on the GUI thread
        SCOPED_TRACE(command);
        Oper(command);
        EXPECT_EQ(Read(file), bytes);
    }
    const auto elsewhere = folder / "elsewhere.vbs";
    Params(gui)["FilePath"] = Narrow(elsewhere).c_str();
    Oper(3);
    EXPECT_FALSE(std::filesystem::exists(elsewhere));
    EXPECT_TRUE(Messages().empty());
}

TEST_F(PanelTest, AnEmptyOrMissingListEntryEmptiesTheScript) {
    const auto file = WriteScript("first.vbs", "x = 1\r\n");
    for (const int32_t index : {1, 5}) {  // an empty path, an index past the list
        Params(gui)["SCRIPT_LIST"][0] = Narrow(file).c_str();
        Params(gui)["SCRIPT_LIST"][1] = "";
        Params(gui)["SCRIPT_LIST_INDEX"] = 0;
        Oper(9, 0);
        ASSERT_STREQ(Params(gui)["Title"].GetString().c_str(), "first");
        Params(gui)["SCRIPT_LIST_INDEX"] = index;
        Oper(9, 0);
        EXPECT_STREQ(Params(gui)["Title"].GetString().c_str(), "") << index;
        EXPECT_STREQ(Params(gui)["FilePath"].GetString().c_str(), "") << index;
        EXPECT_TRUE(std::u16string(Params(gui)["Text"].GetWString().c_str()).empty()) << index;
        EXPECT_STREQ(Params(gui)["Text"].GetString().c_str(), "") << index;
    }
}

TEST_F(PanelTest, SavingOverAnotherFileAsksFirst) {
    const auto mine = WriteScript("mine.vbs", "x = 1\r\n");
    const auto other = WriteScript("other.vbs", "keep = 1\r\n");
    Params(gui)["SCRIPT_LIST"][0] = Narrow(mine).c_str();
    Oper(9, 1);
    BuildHook("Script");  // the editor holds the script
    Params(gui)["FilePath"] = Narrow(other).c_str();
    VQHeadlessPrompt().SetFixedAnswer(IDNO);
    Oper(3);
    EXPECT_EQ(Read(other), "keep = 1\r\n");
    ASSERT_EQ(Messages().size(), 1u);
    VQHeadlessPrompt().SetFixedAnswer(IDYES);
    Oper(3);
    EXPECT_EQ(Read(other), "x = 1\r\n");
}

// A script that cannot be written is told, with the file, and the script
// stays the one it was.
TEST_F(PanelTest, AScriptThatCannotBeSavedIsTold) {
    const auto mine = WriteScript("mine.vbs", "x = 1\r\n");
    Params(gui)["SCRIPT_LIST"][0] = Narrow(mine).c_str();
    Oper(9, 1);
    BuildHook("Script");  // the editor holds the script
    const auto nowhere = folder / "no such folder" / "lost.vbs";
    Params(gui)["FilePath"] = Narrow(nowhere).c_str();
    Oper(3);
    EXPECT_FALSE(std::filesystem::exists(nowhere));
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].starts_with(u"Cannot save <") &&
                messages[0].find(u"/lost.vbs> file") != std::u16string::npos)
        << kestrola::os::utf16ToUtf8(messages[0]);
    EXPECT_EQ(Read(mine), "x = 1\r\n");
}

// A yes to the save question whose save fails answers as a cancel: a new
// script would otherwise replace the changes that were never written.
TEST_F(PanelTest, AFailedSaveAfterYesKeepsTheChangedScript) {
    const auto file = WriteScript("kept.vbs", "x = 1\r\n");
    Params(gui)["SCRIPT_LIST"][0] = Narrow(file).c_str();
    BuildHook("Script");
    ASSERT_NE(BuildHook("Script").Find("Script : kept "), nullptr);
    Params(gui)["Text"] = "x = 0\r\n";  // the editor's text is no longer the one stored
    ASSERT_NE(BuildHook("Script").Find("Script : kept *"), nullptr);
    const auto nowhere = folder / "no such folder" / "kept.vbs";
    Params(gui)["FilePath"] = Narrow(nowhere).c_str();
    VQHeadlessPrompt().SetFixedAnswer(IDYES);
    Oper(1);
    EXPECT_STREQ(Params(gui)["FilePath"].GetString().c_str(), Narrow(nowhere).c_str());
    EXPECT_NE(BuildHook("Script").Find("Script : kept *"), nullptr);
    bool told = false;
    for (const auto& m : Messages()) told |= m.starts_with(u"Cannot save <");
    EXPECT_TRUE(told);
    // Once its file can be written, the yes saves it and the new script follows.
    Params(gui)["FilePath"] = Narrow(file).c_str();
    Oper(1);
    EXPECT_EQ(Read(file), "x = 1\r\n");
    EXPECT_STREQ(Params(gui)["FilePath"].GetString().c_str(), "");
}

// With the editor closed there is no editor text to run: a run on a call
// thread runs the script file, whatever the stored text holds.
TEST_F(PanelTest, WithoutTheEditorACallThreadRunRunsTheFileAndRemovingMovesTheSelection) {
    const auto file =
        WriteScript("run.vbs", "Kestrola.PutValue 0, \"KestrolaAccumulation\", 3\r\n");
    Params(gui)["SCRIPT_LIST"][0] = Narrow(file).c_str();
    Params(gui)["SCRIPT_LIST"][1] = Narrow(file).c_str();
    Params(gui)["SCRIPT_LIST_INDEX"] = 1;
    Oper(9, 1);
    Params(gui)["Text"] = u"Kestrola.PutValue 0, \"KestrolaAccumulation\", 8\r\n";
    std::thread call([&] { Oper(14); });
    call.join();
    EXPECT_EQ(static_cast<int32_t>((*gui->m_pParamVars)["Params"]["VQAcquisition"]["Accum"]), 3);
    EXPECT_EQ(Read(file), "Kestrola.PutValue 0, \"KestrolaAccumulation\", 3\r\n")
        << "no editor, nothing to save";

    Oper(6);
    EXPECT_EQ(Params(gui)["SCRIPT_LIST"].GetSize(), 1);
    EXPECT_EQ(static_cast<int32_t>(Params(gui)["SCRIPT_LIST_INDEX"]), 0);
    Oper(6);
    Oper(6);
    EXPECT_EQ(Params(gui)["SCRIPT_LIST"].GetSize(), 0);
    EXPECT_EQ(static_cast<int32_t>(Params(gui)["SCRIPT_LIST_INDEX"]), 0);
}

// Removing a script loads the next one into the editor: a cancel to the
// save question, or a yes whose save fails, removes nothing and keeps the
// unsaved text.
TEST_F(PanelTest, RemovingAScriptAfterACancelledSaveKeepsTheListAndTheChanges) {
    const auto first = WriteScript("first.vbs", "x = 1\r\n");
    const auto second = WriteScript("second.vbs", "y = 2\r\n");
    const auto nowhere = folder / "no such folder" / "first.vbs";
    const struct {
        int32_t answer;
        std::filesystem::path file;
    } cases[] = {{IDCANCEL, first}, {IDYES, nowhere}};
    for (const auto& c : cases) {
        Params(gui)["SCRIPT_LIST"][0] = Narrow(first).c_str();
        Params(gui)["SCRIPT_LIST"][1] = Narrow(second).c_str();
        Params(gui)["SCRIPT_LIST_INDEX"] = 0;
        Oper(9, 0);
        BuildHook("Script");
        Params(gui)["Text"] = "x = 0\r\n";
        ASSERT_NE(BuildHook("Script").Find("Script : first *"), nullptr);
        Params(gui)["FilePath"] = Narrow(c.file).c_str();
        VQHeadlessPrompt().SetFixedAnswer(c.answer);
        Oper(6);
        EXPECT_EQ(Params(gui)["SCRIPT_LIST"].GetSize(), 2) << c.answer;
        EXPECT_NE(BuildHook("Script").Find("Script : first *"), nullptr) << c.answer;
        EXPECT_EQ(Read(first), "x = 1\r\n");
        Params(gui)["SCRIPT_LIST"].Remove(1);
    }
}

// Choosing another script in the list asks to save the changed one first: a
// cancel, or a yes whose save fails, keeps the unsaved text in the editor and
// the list on its script; a no opens the chosen one.
TEST_F(PanelTest, ChoosingAnotherScriptAfterACancelledSaveKeepsTheChanges) {
    const auto first = WriteScript("first.vbs", "x = 1\r\n");
    const auto second = WriteScript("second.vbs", "y = 2\r\n");
    const auto nowhere = folder / "no such folder" / "first.vbs";
    const struct {
        int32_t answer;
        std::filesystem::path file;
        bool opened;
    } cases[] = {{IDCANCEL, first, false}, {IDYES, nowhere, false}, {IDNO, first, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        CVQVar params = Params(gui);
        params["SCRIPT_LIST"][0] = Narrow(first).c_str();
        params["SCRIPT_LIST"][1] = Narrow(second).c_str();
        params["SCRIPT_LIST_INDEX"] = 0;
        VQHeadlessPrompt().SetFixedAnswer(IDNO);
        Oper(9, 0);
        BuildHook("Script");
        params["Text"] = "x = 0\r\n";
        ASSERT_NE(BuildHook("Script").Find("Script : first *"), nullptr);
        params["FilePath"] = Narrow(c.file).c_str();
        params["SCRIPT_LIST_INDEX"] = 1;  // the list's own choice, before its command
        VQHeadlessPrompt().SetFixedAnswer(c.answer);
        Oper(9, 1);
        if (c.opened) {
            EXPECT_NE(BuildHook("Script").Find("Script : second "), nullptr);
            EXPECT_EQ(params["SCRIPT_LIST_INDEX"].Get(-1), 1);
        } else {
            EXPECT_NE(BuildHook("Script").Find("Script : first *"), nullptr);
            EXPECT_EQ(params["SCRIPT_LIST_INDEX"].Get(-1), 0);
        }
        EXPECT_EQ(Read(first), "x = 1\r\n");
    }
}

}  // namespace

namespace {

TEST_F(PanelTest, TheHelpDialogShowsOnlyPagesOfTheHelpFolder) {
    RecordingWidger none;
    widgets.current = &none;
    world->Root().Host().CallHooks("Dialog", 0, 0, gui, 0, 0, 0);
    EXPECT_EQ(none.Find("VBS Help"), nullptr) << "closed at start";
    Oper(28);
    for (const char* keyword : {"../../../etc/passwd", "", "NoSuchWord"}) {
        Params(gui)["HELP_KEYWORD"] = keyword;
        RecordingWidger dialog;
        widgets.current = &dialog;
        world->Root().Host().CallHooks("Dialog", 0, 0, gui, 0, 0, 0);
        widgets.current = nullptr;
        ASSERT_NE(dialog.Find("VBS Help"), nullptr);
        EXPECT_EQ(dialog.Find("VBS Help")->p1, 27);
        const RecordingWidger::Widget* page = nullptr;
        for (const auto& w : dialog.widgets)
            if (w.kind == 38) page = &w;
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(page->text.ends_with("menu.html")) << page->text;
        EXPECT_EQ(page->text.find(".."), std::string::npos);
    }
    Oper(27);
    RecordingWidger closed;
    widgets.current = &closed;
    world->Root().Host().CallHooks("Dialog", 0, 0, gui, 0, 0, 0);
    widgets.current = nullptr;
    EXPECT_EQ(closed.Find("VBS Help"), nullptr);
}

// "HELP" takes the editor's one-line selection as the word and the dialog
// shows that word's page when the help folder has one; without a selection
// the word is empty, and with no editor the last word stays.
TEST_F(PanelTest, TheHelpDialogShowsThePageOfTheSelectedWord) {
    const auto dialogPage = [&](RecordingWidger* out = nullptr) {
        RecordingWidger dialog;
        widgets.current = &dialog;
        world->Root().Host().CallHooks("Dialog", 0, 0, gui, 0, 0, 0);
        widgets.current = nullptr;
        std::string page;
        for (const auto& w : dialog.widgets)
            if (w.kind == 38) page = w.text;
        if (out) *out = dialog;
        return page;
    };
    // The program folder is the test's own: the help page is written there.
    const std::filesystem::path program = folder / "program";
    world->Root().Runner().m_ProgramFolder = Wide(program);
    const std::filesystem::path help = program / "HELP" / "VBS";
    // No editor yet: the word given before stays.
    Params(gui)["HELP_KEYWORD"] = "MsgBox";
    Oper(28);
    EXPECT_STREQ(Params(gui)["HELP_KEYWORD"].GetString().c_str(), "MsgBox");
    const std::string menu = dialogPage();
    ASSERT_EQ(menu, (help / "menu.html").string());
    std::filesystem::create_directories(help);
    ASSERT_TRUE(kestrola::os::writeWholeFile(help / "MsgBox.html", "<html></html>").ok());
    RecordingWidger dialog;
    EXPECT_EQ(dialogPage(&dialog), (help / "MsgBox.html").string());
    const auto* window = dialog.Find("VBS Help");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->kind, 42);
    EXPECT_EQ(window->flags, 0x800000u);
    EXPECT_EQ(window->a, 1);
    ASSERT_FALSE(dialog.properties.empty());
    EXPECT_EQ(dialog.properties[0].code, VQWP_SIZE);
    EXPECT_EQ(dialog.properties[0].a, 100);
    EXPECT_EQ(dialog.properties[0].b, 60);

    const auto file = WriteScript("help.vbs", "x = MsgBox(1)\r\ny = 0\r\n");
    Params(gui)["SCRIPT_LIST"][0] = Narrow(file).c_str();
    BuildHook("Script");  // the first pass fills the editor, nothing selected
    Oper(28);
    EXPECT_STREQ(Params(gui)["HELP_KEYWORD"].GetString().c_str(), "");
    EXPECT_EQ(dialogPage(), menu);

    Params(gui)["SearchString"] = "MsgBox";
    Params(gui)["SearchOptions"] = 0x3;
    Oper(18);  // selects the word
    Oper(28);
    EXPECT_STREQ(Params(gui)["HELP_KEYWORD"].GetString().c_str(), "MsgBox");
    EXPECT_EQ(dialogPage(), (help / "MsgBox.html").string());
}

}  // namespace

namespace {

TEST_F(PanelTest, ShortcutsRunFromTheirBarButtonsOffTheGuiThread) {
    RecordingWidger empty;
    widgets.current = &empty;
    world->Root().Host().CallHooks("CustomTopbar", 0, 0, gui, 0, 0, 0);
    EXPECT_TRUE(empty.widgets.empty());

    const auto file =
        WriteScript("pin.vbs", "Kestrola.PutValue 0, \"KestrolaAccumulation\", 5\r\n");
    Params(gui)["FilePath"] = Narrow(file).c_str();
    Oper(7);
    Params(gui)["FilePath"] = "";
    Oper(7);  // an empty path is kept and runs nothing
    RecordingWidger bar;
    widgets.current = &bar;
    world->Root().Host().CallHooks("CustomTopbar", 0, 0, gui, 0, 0, 0);
    widgets.current = nullptr;
    const auto* run = bar.Find("Run : pin");
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->image, "ADD_SHORTCUT");
    EXPECT_EQ(run->p1, 13);
    EXPECT_EQ(run->p2, 0);
    EXPECT_EQ(run->flags, 0xC0u);
    const CVQVar accum = (*gui->m_pParamVars)["Params"]["VQAcquisition"]["Accum"];
    run->method(run->object, 13, 0, gui);  // the same command on the GUI thread runs nothing
    EXPECT_FALSE(accum.Exists());
    std::thread call([&] {
        run->method(run->object, 13, 0, gui);
        run->method(run->object, 13, 1, gui);
    });
    call.join();
    EXPECT_EQ(static_cast<int32_t>(accum), 5);
    Oper(11, 0);
    EXPECT_EQ(Params(gui)["SCRIPT_SHORTCUTS"].GetSize(), 1);
}


// Each shortcut: its run button with its own picture or the module's, a tip
// naming the script without folder and extension, and a context group whose
// "Remove" and "Change icon" carry the shortcut's index. A refused scripting
// event builds nothing.
TEST_F(PanelTest, EachShortcutGetsItsPictureTipAndContextCommands) {
    CVQVar params = Params(gui);
    params["SCRIPT_SHORTCUTS"][0] = "/data/scripts/alpha.run.vbs";
    params["SCRIPT_SHORTCUTS"][1] = "C:\\Macros\\beta.vbs";
    params["SCRIPT_SHORTCUTS_ICON"][1] = "SHORTCUT_7";
    RecordingWidger bar;
    widgets.current = &bar;
    world->Root().Host().CallHooks("CustomTopbar", 0, 0, gui, 0, 0, 0);
    widgets.current = nullptr;
    struct Expected {
        int32_t kind;
        const char* text;
        uint32_t flags;
        int32_t a, p1;
        const char* command;
    };
    const Expected shape[] = {
        {22, "", 0xC0, 0, 13,
         "&CVQScripter::Oper,GetParam_(VQI_SCRIPT_STARTFROMSHORTCUT),GetParam_(i)"},
        {1, "", 0, 0, 0, nullptr},
        {20, "", 0x101000, 1, 0, nullptr},
        {1, "", 0, 0, 0, nullptr},
        {4, "Remove", 0, 0, 11,
         "&CVQScripter::Oper,GetParam_(VQI_SCRIPT_REMOVE_SHORTCUT),GetParam_(i)"},
        {4, "Change icon", 0, 0, 12,
         "&CVQScripter::Oper,GetParam_(VQI_SCRIPT_ICON_SHORTCUT),GetParam_(i)"},
        {2, "", 0, 0, 0, nullptr},
        {2, "", 0, 0, 0, nullptr}};
    // Every shortcut shares one key per command: the command text's name
    // key plus the module's; only the index tells the shortcuts apart.
    const uint32_t moduleKey = GetHash("VQScript");
    ASSERT_EQ(bar.widgets.size(), 2 * std::size(shape));
    const char* tips[] = {"Run : alpha.run", "Run : beta"};
    const char* images[] = {"ADD_SHORTCUT", "SHORTCUT_7"};
    for (int32_t i = 0; i < 2; ++i) {
        for (size_t k = 0; k < std::size(shape); ++k) {
            const auto& w = bar.widgets[i * std::size(shape) + k];
            SCOPED_TRACE(std::to_string(i) + "/" + std::to_string(k));
            EXPECT_EQ(w.kind, shape[k].kind);
            EXPECT_EQ(w.text, shape[k].text);
            EXPECT_EQ(w.flags, shape[k].flags);
            EXPECT_EQ(w.a, shape[k].a);
            if (shape[k].p1) {
                EXPECT_EQ(w.p1, shape[k].p1);
                EXPECT_EQ(w.p2, i);
                EXPECT_EQ(static_cast<uint32_t>(w.key), GetHash(shape[k].command) + moduleKey);
            }
        }
        EXPECT_EQ(bar.widgets[i * std::size(shape)].tip, tips[i]);
        EXPECT_EQ(bar.widgets[i * std::size(shape)].image, images[i]);
    }

    VQRegisterEventObserver(
        &world->Root(),
        [](void*, int32_t event, int32_t, void*, void* refused, void*, void*, CVQStatus*) {
            if (event == VQEV_SCRIPTING && refused) *static_cast<int32_t*>(refused) = 1;
            return 0;
        },
        this, gui);
    RecordingWidger refused;
    widgets.current = &refused;
    world->Root().Host().CallHooks("CustomTopbar", 0, 0, gui, 0, 0, 0);
    widgets.current = nullptr;
    EXPECT_TRUE(refused.widgets.empty());
}

}  // namespace

namespace {

TEST_F(PanelTest, TheEditorPanelHoldsTheEditorAndItsCommandsWorkOnIt) {
    const auto file = WriteScript("edit.vbs", "' motor\r\nx = 0\r\n");
    Params(gui)["SCRIPT_LIST"][0] = Narrow(file).c_str();
    BuildHook("Script");  // the first pass fills the editor with the selected script
    RecordingWidger panel = BuildHook("Script");
    ASSERT_NE(panel.Find("Save script"), nullptr);
    ASSERT_NE(panel.Find("Script : edit "), nullptr) << "unchanged: no mark";
    bool hostWindow = false;
    for (const auto& w : panel.widgets) hostWindow |= w.kind == 27;
    EXPECT_TRUE(hostWindow);
    const auto* save = panel.Find("Save script");

    // With the editor open and the option bit, the macro section is offered.
    Data()["Info"]["Modules"] = 8;
    CVQVar params = Params(gui);
    params["MACRO_LIST"][0]["Name"] = "Speed";
    params["MACRO_LIST"][0]["Category"] = "Motors";
    params["MACRO_LIST"][0]["TEXT"] = "Kestrola.PutValue 0, \"Speed\", [Speed:1;2;3]";
    params["MACRO_INDEX"] = 0;
    RecordingWidger main = BuildHook("RightTreat");
    ASSERT_NE(main.Find("Insert macro to script"), nullptr);
    Oper(20, 1);
    EXPECT_EQ(params["MACRO_VARIABLE"]["Speed"].GetSize(), 3);
    params["MACRO_VARIABLE"]["Speed"]["INDEX"] = 2;
    Oper(22);
    save->method(save->object, 3, 0, gui);
    std::string bytes;
    kestrola::os::readWholeFile(file, bytes);
    EXPECT_EQ(bytes, "Kestrola.PutValue 0, \"Speed\", 3' motor\r\nx = 0\r\n")
        << "inserted at the caret, saved from the editor";

    // A change marks the title; a new script asks first and keeps it on Cancel.
    Oper(22);
    EXPECT_NE(BuildHook("Script").Find("Script : edit *"), nullptr);
    VQHeadlessPrompt().SetFixedAnswer(IDCANCEL);
    Oper(1);
    EXPECT_STREQ(Params(gui)["FilePath"].GetString().c_str(), Narrow(file).c_str());
    VQHeadlessPrompt().SetFixedAnswer(IDNO);
    Oper(1);
    EXPECT_STREQ(Params(gui)["FilePath"].GetString().c_str(), "");
    EXPECT_NE(BuildHook("Script").Find("Script : New script "), nullptr);
}

// With an outside editor the panel offers only what works without its own
// editor and says so in place of the editor; a script chosen from the list
// whose file is gone leaves the editor with the script it holds.
TEST_F(PanelTest, AnOutsideEditorKeepsTheCommandsOfTheListAndAGoneScriptChangesNothing) {
    CVQVar params = Params(gui);
    params["Show"] = 1;
    params["EditorOpen"] = 1;
    const RecordingWidger outside = BuildHook("Script");
    std::vector<std::string> buttons;
    for (const auto& w : outside.widgets)
        if (w.kind == 22) buttons.push_back(w.tip);
    EXPECT_EQ(buttons, (std::vector<std::string>{"Run script", "Load script", "Open script configuration",
                                                 "Remove script from list", "Show Help"}));
    const auto* showEditor = outside.Find(9, "Show Editor");
    ASSERT_NE(showEditor, nullptr);
    EXPECT_EQ(showEditor->a, -2) << "checked while the outside-editor bit is clear";
    const auto* note = outside.Find(5, "Use External script editor");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->flags, 138412035u);
    for (const auto& w : outside.widgets) {
        EXPECT_NE(w.kind, 27) << "no editor window";
        EXPECT_NE(w.kind, 36) << "no search field";
    }
    EXPECT_EQ(params["EditorOpen"].Get(-1), 0) << "the editor is filled again when it comes back";

    params["Show"] = 0;
    const auto kept = WriteScript("kept.vbs", "x = 1\r\n");
    const auto gone = WriteScript("gone.vbs", "y = 2\r\n");
    params["SCRIPT_LIST"][0] = Narrow(kept).c_str();
    params["SCRIPT_LIST"][1] = Narrow(gone).c_str();
    params["SCRIPT_LIST_INDEX"] = 0;
    BuildHook("Script");  // fills the editor with the selected script
    std::filesystem::remove(gone);
    params["SCRIPT_LIST_INDEX"] = 1;
    Oper(9, 0);
    EXPECT_STREQ(params["Title"].GetString().c_str(), "kept");
    EXPECT_STREQ(params["FilePath"].GetString().c_str(), Narrow(kept).c_str());
    EXPECT_EQ(std::u16string(params["Text"].GetWString().c_str()), u"x = 1\r\n");
    EXPECT_NE(BuildHook("Script").Find("Script : kept "), nullptr) << "the editor still holds it, unchanged";
}

// "Close" keeps the text of the open editor as the stored script, changes
// not yet saved to the file among it.
TEST_F(PanelTest, CloseStoresTheOpenEditorsText) {
    const auto file = WriteScript("kept.vbs", "x = 0\r\n");
    CVQVar params = Params(gui);
    params["SCRIPT_LIST"][0] = Narrow(file).c_str();
    BuildHook("Script");
    Data()["Info"]["Modules"] = 8;
    params["MACRO_LIST"][0]["Name"] = "Home";
    params["MACRO_LIST"][0]["Category"] = "Motors";
    params["MACRO_LIST"][0]["TEXT"] = "y = 1";
    params["MACRO_INDEX"] = 0;
    BuildHook("Script");
    Oper(20, 1);
    Oper(22);  // inserted at the caret, not saved
    ASSERT_NE(BuildHook("Script").Find("Script : kept *"), nullptr);
    ASSERT_EQ(Call("Close", nullptr, gui), 0);
    const std::u16string text = params["Text"].GetWString().c_str();
    EXPECT_NE(text.find(u"y = 1"), std::u16string::npos) << kestrola::os::utf16ToUtf8(text);
    EXPECT_NE(text.find(u"x = 0"), std::u16string::npos);
    EXPECT_EQ(Read(file), "x = 0\r\n") << "the file itself is not written";
}

// A macro name the macro file cannot hold is refused before anything else
// is asked, and stays in its field to be corrected.
TEST_F(PanelTest, AMacroNameWithASemicolonIsRefusedAndKept) {
    CVQVar params = Params(gui);
    params["MACRO_NAME"] = "move;fast";
    Oper(21);
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], u"A macro name cannot contain \";\". Please change the macro name.");
    EXPECT_EQ(VQHeadlessPrompt().Asked().back().title, u"Macro error");
    EXPECT_STREQ(params["MACRO_NAME"].GetString().c_str(), "move;fast");
    EXPECT_FALSE(params["CUSTOM_MACRO_LIST"].Exists());
}

// A selected line that the macro file would read as a header (its text,
// trimmed, starting with "<!") is refused: stored, it would split the macro
// in two or lose its body. Other code becomes a macro that reads back whole.
TEST_F(PanelTest, ASelectionWithALineReadAsAMacroHeaderIsRefused) {
    const auto file = WriteScript("macro.vbs", "x = 1\r\n  <!a;b;c\r\n");
    Params(gui)["SCRIPT_LIST"][0] = Narrow(file).c_str();
    BuildHook("Script");  // the first pass fills the editor
    CVQVar params = Params(gui);
    const auto custom = file.parent_path() / "custom.vbm";
    params["CUSTOM_MACRO_PATH"] = Narrow(custom).c_str();
    const auto select = [&](const char* text) {
        params["SearchString"] = text;
        params["SearchOptions"] = 0x3;
        Oper(18);
    };
    select("<!a;b;c");
    params["MACRO_NAME"] = "Header";
    Oper(21);
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(
        messages[0],
        u"A macro cannot hold a line that starts with \"<!\". Please change the selected code.");
    EXPECT_EQ(VQHeadlessPrompt().Asked().back().title, u"Macro error");
    EXPECT_STREQ(params["MACRO_NAME"].GetString().c_str(), "Header");
    EXPECT_FALSE(std::filesystem::exists(custom)) << "nothing is stored";

    select("x = 1");
    Oper(21);
    EXPECT_EQ(Messages().size(), 1u) << "no new message";
    EXPECT_EQ(Read(custom), "<!Header;Custom;\r\nx = 1\r\n");
    EXPECT_EQ(params["CUSTOM_MACRO_LIST"].GetSize(), 1);
}

// Creating a macro asks for a name, then for a selection, and refuses a
// name the custom file already holds (letter case counts); a new name is
// stored, its field emptied and the macro listed under "Custom".
TEST_F(PanelTest, CreatingAMacroAsksForANameAndASelectionAndRefusesADuplicate) {
    const auto file = WriteScript("create.vbs", "x = 1\r\ny = 2\r\n");
    Params(gui)["SCRIPT_LIST"][0] = Narrow(file).c_str();
    BuildHook("Script");  // the first pass fills the editor
    CVQVar params = Params(gui);
    const auto custom = file.parent_path() / "create.vbm";
    kestrola::os::writeWholeFile(custom, "<!Move;Custom;\r\nm = 1\r\n");
    params["CUSTOM_MACRO_PATH"] = Narrow(custom).c_str();
    const auto select = [&](const char* text) {
        params["SearchString"] = text;
        params["SearchOptions"] = 0x3;
        Oper(18);
    };
    struct Case {
        const char* name;
        const char* selection;  // nullptr: nothing selected
        const char16_t* text;   // nullptr: created
        const char16_t* title;
        uint32_t icon;
    };
    // Nothing is selected until a case selects: the name is asked for first.
    const Case cases[] = {
        {"", nullptr, u"Please enter a macro name", u"Macro error", MB_ICONERROR},
        {"Two", nullptr, u"Please select some code in the editor", u"Macro error", MB_ICONERROR},
        {"Move", "x = 1",
         u"A macro with the same name alreay exists. Please change the macro name or remove "
         u"the previous macro.",
         u"Macro Warning", MB_ICONWARNING},
        {"move", "x = 1", nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VQHeadlessPrompt().ClearLog();
        if (c.selection) select(c.selection);
        params["MACRO_NAME"] = c.name;
        Oper(21);
        const auto asked = VQHeadlessPrompt().Asked();
        if (c.text) {
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].text, c.text);
            EXPECT_EQ(asked[0].title, c.title);
            EXPECT_EQ(asked[0].boxType & 0xF0u, c.icon);
            EXPECT_STREQ(params["MACRO_NAME"].GetString().c_str(), c.name);
            EXPECT_EQ(Read(custom), "<!Move;Custom;\r\nm = 1\r\n");
            continue;
        }
        EXPECT_TRUE(asked.empty());
        EXPECT_STREQ(params["MACRO_NAME"].GetString().c_str(), "");
        EXPECT_EQ(Read(custom), "<!Move;Custom;\r\nm = 1\r\n<!move;Custom;\r\nx = 1\r\n");
        const CVQVar list = params["MACRO_LIST"];
        bool listed = false;
        for (int32_t i = 0; i < list.GetSize(); ++i)
            listed = listed || (std::string(list[i]["Name"].GetString().c_str()) == "move" &&
                                std::string(list[i]["Category"].GetString().c_str()) == "Custom");
        EXPECT_TRUE(listed);
    }
}

// A custom macro file that cannot be written is told, and nothing is taken
// for done: the typed name stays in its field and the list keeps only what
// the file holds, so the user can try again elsewhere.
TEST_F(PanelTest, AMacroThatCannotBeStoredIsToldAndItsNameKept) {
    const auto file = WriteScript("unsaved.vbs", "x = 1\r\n");
    Params(gui)["SCRIPT_LIST"][0] = Narrow(file).c_str();
    BuildHook("Script");  // the first pass fills the editor
    CVQVar params = Params(gui);
    // Below a plain file: no folder can be made there, whoever runs the test.
    const auto custom = file / "custom.vbm";
    params["CUSTOM_MACRO_PATH"] = Narrow(custom).c_str();
    params["SearchString"] = "x = 1";
    params["SearchOptions"] = 0x3;
    Oper(18);
    params["MACRO_NAME"] = "Kept";
    VQHeadlessPrompt().ClearLog();
    Oper(21);
    const auto asked = VQHeadlessPrompt().Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text,
              u"The macro could not be saved in " + kestrola::os::utf8ToUtf16(custom.string()) +
                  u".");
    EXPECT_EQ(asked[0].title, u"Macro error");
    EXPECT_EQ(asked[0].boxType & 0xF0u, static_cast<uint32_t>(MB_ICONERROR));
    EXPECT_STREQ(params["MACRO_NAME"].GetString().c_str(), "Kept");
    EXPECT_EQ(params["CUSTOM_MACRO_LIST"].GetSize(), 0);
    EXPECT_FALSE(std::filesystem::exists(custom));
}

// A delete whose custom macro file cannot be written again (no room for
// any file) is told, and the macro stays listed, as the file still holds it.
TEST_F(PanelTest, AMacroDeleteThatCannotBeStoredIsToldAndTheMacroStaysListed) {
    const auto file = WriteScript("delete.vbs", "x = 1\r\n");
    Params(gui)["SCRIPT_LIST"][0] = Narrow(file).c_str();
    BuildHook("Script");
    CVQVar params = Params(gui);
    const auto custom = file.parent_path() / "delete.vbm";
    const std::string stored = "<!Move;Custom;\r\nm = 1\r\n<!Scan;Custom;\r\ns = 2\r\n";
    ASSERT_TRUE(kestrola::os::writeWholeFile(custom, stored).ok());
    params["CUSTOM_MACRO_PATH"] = Narrow(custom).c_str();
    params["MACRO_INDEX"] = 0;
    VQHeadlessPrompt().ClearLog();
    {
        // No file of any size can be written meanwhile, whoever runs the test.
        rlimit before{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
        const auto signal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = before;
        none.rlim_cur = 0;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
        Oper(23);
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, signal);
    }
    const auto asked = VQHeadlessPrompt().Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, u"The macro could not be deleted from " +
                                 kestrola::os::utf8ToUtf16(custom.string()) + u".");
    EXPECT_EQ(asked[0].title, u"Macro error");
    EXPECT_EQ(asked[0].boxType & 0xF0u, static_cast<uint32_t>(MB_ICONERROR));
    EXPECT_EQ(Read(custom), stored);
    EXPECT_EQ(params["CUSTOM_MACRO_LIST"].GetSize(), 2);
    EXPECT_STREQ(params["CUSTOM_MACRO_LIST"][0]["Name"].GetString().c_str(), "Move");
    const CVQVar list = params["MACRO_LIST"];
    bool listed = false;
    for (int32_t i = 0; i < list.GetSize(); ++i)
        listed = listed || std::string(list[i]["Name"].GetString().c_str()) == "Move";
    EXPECT_TRUE(listed);
    // Written, the delete says nothing and the file loses the macro.
    VQHeadlessPrompt().ClearLog();
    Oper(23);
    EXPECT_TRUE(VQHeadlessPrompt().Asked().empty());
    EXPECT_EQ(Read(custom), "<!Scan;Custom;\r\ns = 2\r\n");
}

// The user's own macros come first in the list: an index past them names
// one of the maker's, which is refused with its message, and nothing is
// written or read again.
TEST_F(PanelTest, DeletingAMakersMacroIsRefusedAndKeepsEveryList) {
    CVQVar params = Params(gui);
    const auto custom = folder / "own.vbm";
    const std::string stored = "<!Move;Custom;\r\nm = 1\r\n";
    ASSERT_TRUE(kestrola::os::writeWholeFile(custom, stored).ok());
    params["CUSTOM_MACRO_PATH"] = Narrow(custom).c_str();
    params["MACRO_LIST"][0]["Name"] = "Move";
    params["MACRO_LIST"][1]["Name"] = "Listed only here";
    for (const int32_t index : {1, 5}) {
        SCOPED_TRACE(index);
        params["MACRO_INDEX"] = index;
        VQHeadlessPrompt().ClearLog();
        EXPECT_EQ(Oper(23), 0);
        const auto asked = VQHeadlessPrompt().Asked();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].text, u"This macro is an Vantrel macro, you can not delete it");
        EXPECT_EQ(asked[0].title, u"macro error");
        EXPECT_EQ(asked[0].boxType & 0xF0u, static_cast<uint32_t>(MB_ICONERROR));
        EXPECT_EQ(Read(custom), stored);
        EXPECT_EQ(params["CUSTOM_MACRO_LIST"].GetSize(), 1);
        ASSERT_EQ(params["MACRO_LIST"].GetSize(), 2) << "not rebuilt";
        EXPECT_STREQ(params["MACRO_LIST"][1]["Name"].GetString().c_str(), "Listed only here");
        EXPECT_EQ(static_cast<int32_t>(params["MACRO_INDEX"]), index);
    }
}

// The values the dispatcher leaves free (26 is the help dialog's "open"
// state, never a command) answer 0 and change nothing.
TEST_F(PanelTest, CommandsWithoutAnOperationChangeNothing) {
    const auto file =
        WriteScript("idle.vbs", "Kestrola.PutValue 0, \"KestrolaAccumulation\", 3\r\n");
    CVQVar params = Params(gui);
    params["SCRIPT_LIST"][0] = Narrow(file).c_str();
    Oper(9, 0);
    const std::string path = params["FilePath"].GetString().c_str();
    const std::string title = params["Title"].GetString().c_str();
    const std::u16string text = params["Text"].GetWString().c_str();
    ASSERT_EQ(path, Narrow(file));
    VQHeadlessPrompt().ClearLog();
    for (const int32_t value : {5, 10, 15, 16, 17, 26, 29, 64, -1}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(Oper(value, 1), 0);
        EXPECT_STREQ(params["FilePath"].GetString().c_str(), path.c_str());
        EXPECT_STREQ(params["Title"].GetString().c_str(), title.c_str());
        EXPECT_EQ(std::u16string(params["Text"].GetWString().c_str()), text);
        EXPECT_EQ(params["SCRIPT_LIST"].GetSize(), 1);
        RecordingWidger dialog;
        widgets.current = &dialog;
        world->Root().Host().CallHooks("Dialog", 0, 0, gui, 0, 0, 0);
        widgets.current = nullptr;
        EXPECT_EQ(dialog.Find("VBS Help"), nullptr);
    }
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(Read(file), "Kestrola.PutValue 0, \"KestrolaAccumulation\", 3\r\n");
    EXPECT_NE(static_cast<int32_t>((*gui->m_pParamVars)["Params"]["VQAcquisition"]["Accum"]), 3)
        << "no run";
}

// A script just opened is unchanged, whatever the editor made of its tabs
// and line ends: no mark in the title and no question before another opens.
TEST_F(PanelTest, AScriptJustOpenedIsNotMarkedChanged) {
    const char* const files[] = {
        "If x Then\r\n\ty = 1\r\nEnd If\r\n",  // a tab
        "x = 1\ny = 2\r\nz = 3\n",               // line ends of both kinds
    };
    for (const char* bytes : files) {
        const auto file = WriteScript("opened.vbs", bytes);
        Params(gui)["SCRIPT_LIST"][0] = Narrow(file).c_str();
        Params(gui)["SCRIPT_LIST_INDEX"] = 0;
        Params(gui)["EditorOpen"] = 0;
        BuildHook("Script");
        EXPECT_NE(BuildHook("Script").Find("Script : opened "), nullptr) << bytes;
        Oper(1);
        EXPECT_TRUE(Messages().empty()) << bytes << ": nothing to save";
        VQHeadlessPrompt().ClearLog();
    }
}

// The search command keeps the 20 newest texts, each once and the newest
// last, follows the "Up" and "Case" options and shows the match's line.
TEST_F(PanelTest, TheSearchKeepsItsHistoryAndFollowsItsOptions) {
    std::string script;
    for (int i = 0; i < 100; ++i) script += i == 3 || i == 90 ? "x = Target\r\n" : "y = 0\r\n";
    const auto file = WriteScript("find.vbs", script);
    Params(gui)["SCRIPT_LIST"][0] = Narrow(file).c_str();
    BuildHook("Script");  // the first pass fills the editor
    CVQVar params = Params(gui);
    CVQVar history = params["SEARCH_HISTORY"];
    auto search = [&](const char* text, int32_t options) {
        params["SearchString"] = text;
        params["SearchOptions"] = options;
        Oper(18);
        return std::string(params["Cursor"].GetString().c_str());
    };
    // Upwards (the options' default) from the first line wraps to the last match.
    EXPECT_EQ(search("Target", 0x0), "Line:91 Col:11");
    EXPECT_EQ(search("Target", 0x0), "Line:4 Col:11") << "the next one upwards";
    EXPECT_EQ(search("target", 0x2), "Line:4 Col:11") << "with case: nothing found, nothing moves";
    EXPECT_EQ(search("target", 0x3), "Line:91 Col:11") << "downwards, ignoring case";
    for (int i = 0; i < 25; ++i) search(("t" + std::to_string(i)).c_str(), 0x2);
    search("t10", 0x2);
    ASSERT_EQ(history.GetSize(), 20);
    EXPECT_STREQ(history[0].GetString().c_str(), "t5");
    EXPECT_STREQ(history[18].GetString().c_str(), "t24");
    EXPECT_STREQ(history[19].GetString().c_str(), "t10") << "a repeated text moves to the end";
    int32_t seen = 0;
    for (int32_t i = 0; i < history.GetSize(); ++i)
        seen += std::string(history[i].GetString().c_str()) == "t10";
    EXPECT_EQ(seen, 1);
    const RecordingWidger editorPanel = BuildHook("Script");
    const auto* newest = editorPanel.Find("t10");
    ASSERT_NE(newest, nullptr) << "the drop-down shows the texts";
    EXPECT_EQ(newest->kind, 28);
}

}  // namespace

namespace {

// The main panel's run takes the script chosen in the list, not the one the
// editor held: the call on the GUI thread opens it and saves it, the call on
// the command thread runs it.
TEST_F(PanelTest, TheMainPanelsRunOpensTheScriptChosenInTheList) {
    const auto held =
        WriteScript("held.vbs", "Kestrola.PutValue 0, \"KestrolaAccumulation\", 3\r\n");
    const auto chosen =
        WriteScript("chosen.vbs", "Kestrola.PutValue 0, \"KestrolaAccumulation\", 5\r\n");
    Params(gui)["SCRIPT_LIST"][0] = Narrow(held).c_str();
    Params(gui)["SCRIPT_LIST"][1] = Narrow(chosen).c_str();
    Params(gui)["SCRIPT_LIST_INDEX"] = 0;
    Oper(9, 1);
    Params(gui)["SCRIPT_LIST_INDEX"] = 1;
    Oper(0);
    EXPECT_STREQ(Params(gui)["FilePath"].GetString().c_str(), Narrow(chosen).c_str());
    std::thread call([&] { Oper(0); });
    call.join();
    EXPECT_EQ(static_cast<int32_t>((*gui->m_pParamVars)["Params"]["VQAcquisition"]["Accum"]), 5);
    EXPECT_EQ(Read(held), "Kestrola.PutValue 0, \"KestrolaAccumulation\", 3\r\n");
    EXPECT_TRUE(Messages().empty()) << "nothing changed: no question";
}

// A cancelled save question stops the main panel's run: the editor keeps its
// unsaved text (it is not read again from the file, nor saved over it) and
// the call on the command thread that follows runs nothing.
TEST_F(PanelTest, ACancelledSaveBeforeTheMainPanelsRunKeepsTheChangesAndRunsNothing) {
    const auto script =
        WriteScript("held.vbs", "Kestrola.PutValue 0, \"KestrolaAccumulation\", 3\r\n");
    CVQVar params = Params(gui);
    params["SCRIPT_LIST"][0] = Narrow(script).c_str();
    params["SCRIPT_LIST_INDEX"] = 0;
    Oper(9, 1);
    BuildHook("Script");
    const char* edited = "Kestrola.PutValue 0, \"KestrolaAccumulation\", 7\r\n";
    params["Text"] = edited;
    VQHeadlessPrompt().SetFixedAnswer(IDCANCEL);
    Oper(0);
    std::thread call([&] { Oper(0); });
    call.join();
    EXPECT_STREQ(params["Text"].GetString().c_str(), edited) << "the unsaved text stays";
    EXPECT_EQ(Read(script), "Kestrola.PutValue 0, \"KestrolaAccumulation\", 3\r\n");
    EXPECT_NE(static_cast<int32_t>((*gui->m_pParamVars)["Params"]["VQAcquisition"]["Accum"]), 3)
        << "nothing ran";
    EXPECT_NE(static_cast<int32_t>((*gui->m_pParamVars)["Params"]["VQAcquisition"]["Accum"]), 7);
}

// The window functions of the loaded module: its windows live in its own
// table, which the test program does not link.
class ModuleWindows {
public:
    explicit ModuleWindows(const std::filesystem::path& module)
        : handle_(::dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD)) {}
    ~ModuleWindows() {
        if (handle_) ::dlclose(handle_);
    }
    template <typename F>
    F* Get(const char* symbol) const {
        return handle_ ? reinterpret_cast<F*>(::dlsym(handle_, symbol)) : nullptr;
    }

private:
    void* handle_;
};

// A recorder whose search field is a real edit box, as the widget service gives.
class SearchBoxWidger : public RecordingWidger {
public:
    explicit SearchBoxWidger(HWND box) : box_(box) {}
    int32_t AddWidget(int32_t kind, const void* text, CVQVar* node, uint32_t flags, int32_t a,
                      int32_t b, const char* image, const void* tip) override {
        const int32_t made = RecordingWidger::AddWidget(kind, text, node, flags, a, b, image, tip);
        return kind == 36 ? static_cast<int32_t>(box_) : made;
    }

private:
    HWND box_;
};

// The search label moves the editor's one-line selection into the search
// box, which takes the focus with its whole text selected.
TEST_F(PanelTest, TheSearchLabelFillsFocusesAndSelectsTheSearchBox) {
    namespace ui = kestrola::ui;
    const ModuleWindows module(Stage() / "MODULES" / "COMMON" / "BASIC" / "VQScript.so");
    auto* create = module.Get<decltype(ui::CreateWindowExW)>(
        "_ZN8kestrola2ui15CreateWindowExWEjPKDsS2_jiiiijm");
    auto* widget = module.Get<decltype(ui::windowWidget)>("_ZN8kestrola2ui12windowWidgetEj");
    auto* setText =
        module.Get<decltype(ui::SetWindowTextW)>("_ZN8kestrola2ui14SetWindowTextWEjPKDs");
    auto* getText = module.Get<decltype(ui::GetWindowTextString)>(
        "_ZN8kestrola2ui19GetWindowTextStringB5cxx11Ej");
    auto* focus = module.Get<decltype(ui::GetFocus)>("_ZN8kestrola2ui8GetFocusEv");
    auto* destroy = module.Get<decltype(ui::DestroyWindow)>("_ZN8kestrola2ui13DestroyWindowEj");
    ASSERT_TRUE(create && widget && setText && getText && focus && destroy);
    App();

    const auto file = WriteScript("focus.vbs", "x = Target\r\ny = 0\r\n");
    Params(gui)["SCRIPT_LIST"][0] = Narrow(file).c_str();
    const HWND box = create(0, u"edit", u"old", WS_VISIBLE, 0, 0, 80, 20, 0, 0);
    ASSERT_NE(box, 0u);
    QWidget* boxWindow = widget(box)->window();
    boxWindow->activateWindow();
    QApplication::setActiveWindow(boxWindow);
    for (int pass = 0; pass < 2; ++pass) {  // the first pass fills the editor
        SearchBoxWidger widger(box);
        widgets.current = &widger;
        world->Root().Host().CallHooks("Script", 0, 0, gui, 0, 0, 0);
        widgets.current = nullptr;
    }
    Params(gui)["SearchString"] = "Target";
    Params(gui)["SearchOptions"] = 0x3;
    Oper(18);  // selects the match in the editor
    setText(box, u"old");
    Oper(19, 0);
    EXPECT_EQ(getText(box), u"Target");
    EXPECT_EQ(focus(), box);
    auto* line = qobject_cast<QLineEdit*>(widget(box));
    if (!line) line = widget(box)->findChild<QLineEdit*>();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->selectedText(), QString("Target")) << "the whole text selected";
    destroy(box);
}

// The editor's run button: the command thread's half saves and runs the
// text the GUI thread's call took, not the editor's, which the user may go
// on editing while the run starts.
TEST_F(PanelTest, AnEditorRunRunsAndSavesTheTextOfItsCall) {
    const std::string script = "Kestrola.PutValue 0, \"KestrolaAccumulation\", 1\r\n";
    const auto file = WriteScript("call.vbs", script);
    CVQVar params = Params(gui);
    params["SCRIPT_LIST"][0] = Narrow(file).c_str();
    BuildHook("Script");  // the editor holds the script
    params["MACRO_LIST"][0]["Name"] = "Exposure";
    params["MACRO_LIST"][0]["Category"] = "Camera";
    params["MACRO_LIST"][0]["TEXT"] = "Kestrola.PutValue 0, \"KestrolaExposureTime\", 2 : ";
    params["MACRO_INDEX"] = 0;
    const CVQVar acquisition = (*gui->m_pParamVars)["Params"]["VQAcquisition"];
    acquisition["Accum"] = 0;
    acquisition["Expo"] = 0;

    Oper(14);
    EXPECT_EQ(static_cast<int32_t>(acquisition["Accum"]), 0) << "the GUI thread's call runs nothing";
    Oper(20, 1);
    Oper(22);  // typed after the call, before its command-thread half
    ASSERT_NE(BuildHook("Script").Find("Script : call *"), nullptr);
    std::thread call([&] { Oper(14); });
    call.join();
    EXPECT_EQ(static_cast<int32_t>(acquisition["Accum"]), 1);
    EXPECT_EQ(acquisition["Expo"].Get(0.0), 0.0) << "the text typed after the call did not run";
    EXPECT_EQ(Read(file), script) << "nor was it saved";
    EXPECT_TRUE(Messages().empty());
}

// A run whose save the user cancelled on the GUI thread: the command
// thread's call that follows has no dialog to show there (dialogs are
// windows of the GUI thread), writes nothing and runs the editor's text.
TEST_F(PanelTest, ARunWhoseSaveWasCancelledShowsNoDialogOnTheCommandThread) {
    const ModuleWindows module(Stage() / "MODULES" / "COMMON" / "BASIC" / "VQScript.so");
    auto* answer = module.Get<void(std::optional<std::u16string>)>(
        "_ZN8kestrola2ui27setFileDialogAnswerForTestsESt8optionalINSt7__cxx1112basic_stringIDsSt11"
        "char_traitsIDsESaIDsEEEE");
    ASSERT_NE(answer, nullptr);
    CVQVar params = Params(gui);
    params["Text"] = u"Kestrola.PutValue 0, \"KestrolaAccumulation\", 7\r\n";
    params["FilePath"] = "";
    params["EditorOpen"] = 1;  // the editor shows the stored script as it is
    BuildHook("Script");
    CVQVar accumulation = (*gui->m_pParamVars)["Params"]["VQAcquisition"]["Accum"];
    accumulation = 0;

    std::mutex lock;
    std::vector<bool> announced;  // per dialog: whether on the GUI thread
    const std::thread::id guiThread = std::this_thread::get_id();
    world->Root().Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked, {});
    world->Root().Calls().Register(
        VQR_OPERATION_EVENT, VQCallLock::Unlocked, [&](VQGeneralCall& c, int32_t& r) {
            if (c.i1 == VQEV_FILE_DIALOG) {
                std::lock_guard guard(lock);
                announced.push_back(std::this_thread::get_id() == guiThread);
            }
            r = 0;
            return true;
        });
    answer(std::u16string());  // every file dialog of the module is cancelled
    struct Restore {
        decltype(answer) restore;
        ~Restore() { restore(std::nullopt); }
    } restore{answer};

    Oper(14);
    std::thread call([&] { Oper(14); });
    call.join();
    EXPECT_EQ(announced, std::vector<bool>{true});
    EXPECT_STREQ(params["FilePath"].GetString().c_str(), "");
    EXPECT_EQ(static_cast<int32_t>(accumulation), 7);
}

}  // namespace

namespace {

// The texts of the list entries of the combo box bound to the node named
// node, in order.
std::vector<std::string> ComboEntries(const RecordingWidger& panel, const char* node) {
    std::vector<std::string> entries;
    const auto key = static_cast<int32_t>(GetHash(node));
    size_t i = 0;
    while (i < panel.widgets.size() &&
           !(panel.widgets[i].kind == 14 && panel.widgets[i].hasNode &&
             panel.widgets[i].node.GetID() == key))
        ++i;
    if (i + 1 >= panel.widgets.size() || panel.widgets[i + 1].kind != 1) return entries;
    for (i += 2; i < panel.widgets.size() && panel.widgets[i].kind == 28; ++i)
        entries.push_back(panel.widgets[i].text);
    return entries;
}

// A session that never showed the editor leaves the stored script as it
// was at the close: there is no editor text to keep.
TEST_F(ScripterTest, CloseWithoutTheEditorEverShownKeepsTheStoredScript) {
    LoadModule();
    Params(gui)["Text"] = u"Kestrola.PutValue 0, \"KestrolaAccumulation\", 4\r\n";
    ASSERT_EQ(Call("Close", nullptr, gui), 0);
    EXPECT_EQ(std::u16string(Params(gui)["Text"].GetWString().c_str()),
              u"Kestrola.PutValue 0, \"KestrolaAccumulation\", 4\r\n");
}

}  // namespace

// The macro browser of the main panel: the categories filter the listed
// macros, malformed entries leave the library, the description takes its
// lines' height and each placeholder gets the editor its values call for.
// The chosen category and rank name the macro (the category's text exactly,
// letter case and all; a rank past the category's macros names that entry of
// the whole list); its description and placeholders are published afresh:
// the first of each name (in any letter case), a list of choices where the
// values have a ";", else the value text; brackets without a name before
// ":" and an unclosed "[" are none.
TEST_F(PanelTest, SelectingAMacroPublishesItsDescriptionAndPlaceholders) {
    BuildHook("Script");  // the editor window
    CVQVar params = Params(gui);
    (*gui->m_pCurrVars)["Info"]["Modules"] = 8;
    params["MACRO_CATEGORIES"][0] = "Custom";
    params["MACRO_CATEGORIES"][1] = "Motors";
    const struct {
        const char* name;
        const char* category;
        const char* text;
        const char* description;
    } library[] = {{"Load", "custom", "Open [File:a.txt] now", "first"},
                   {"Mode", "Custom", "[Mode:Fast;Slow] [mode:x] [Step:5] [Mode:Other]", "second"},
                   {"Speed", "Motors", "[:x] [x] [Speed:Fast;] [Open:", "third"},
                   {"Blank", "Other", "[Note:] [note:x] [Axis:X]", "fourth"}};
    for (int32_t i = 0; i < 4; ++i) {
        params["MACRO_LIST"][i]["Name"] = library[i].name;
        params["MACRO_LIST"][i]["CATEGORY"] = library[i].category;
        params["MACRO_LIST"][i]["TEXT"] = library[i].text;
        params["MACRO_LIST"][i]["Description"] = library[i].description;
    }
    const auto texts = [](const CVQVar& node) {
        std::vector<std::string> all;
        for (int32_t i = 0; i < node.GetSize(); ++i) all.push_back(node[i].GetString().c_str());
        return all;
    };
    using Strings = std::vector<std::string>;
    const struct {
        const char* name;
        int32_t category, index;
        const char* description;
        Strings variables;
    } cases[] = {
        {"all: the rank in the whole list", 0, 1, "second", {"Mode", "Step"}},
        {"a category matches its exact text", 1, 0, "second", {"Mode", "Step"}},
        {"a value text", 0, 0, "first", {"File"}},
        {"a trailing separator gives an empty choice", 2, 0, "third", {"Speed"}},
        {"a rank past the category's macros", 2, 1, "second", {"Mode", "Step"}},
        {"an empty value still takes its name", 0, 3, "fourth", {"Note", "Axis"}},
        {"a rank past the list", 0, 7, "", {}},
        {"no rank", 0, -1, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        params["MACRO_VARIABLE"]["Mode"]["INDEX"] = 1;  // a choice made for the macro before
        params["MACRO_CATEGORIES_INDEX"] = c.category;
        params["MACRO_INDEX"] = c.index;
        ASSERT_EQ(Oper(20), 0);
        EXPECT_STREQ(params["MACRO_DESCRIPTION"].GetString().c_str(), c.description);
        EXPECT_EQ(texts(params["MACRO_VARIABLES"]), c.variables);
        const CVQVar variable = params["MACRO_VARIABLE"];
        EXPECT_EQ(variable.GetSize(), static_cast<int32_t>(c.variables.size()));
        if (c.variables == Strings{"Mode", "Step"}) {
            EXPECT_EQ(texts(variable["Mode"]), (Strings{"Fast", "Slow"})) << "the first of the name stays";
            EXPECT_FALSE(variable["Mode"]["INDEX"].Exists()) << "choices start at the first";
            EXPECT_STREQ(variable["Step"].GetString().c_str(), "5");
        }
        if (c.variables == Strings{"File"}) {
            EXPECT_STREQ(variable["File"].GetString().c_str(), "a.txt");
            EXPECT_EQ(variable["File"].GetSize(), 0);
        }
        if (c.variables == Strings{"Note", "Axis"}) {
            EXPECT_STREQ(variable["Note"].GetString().c_str(), "");
            EXPECT_STREQ(variable["Axis"].GetString().c_str(), "X");
        }
        if (c.variables == Strings{"Speed"}) {
            EXPECT_EQ(texts(variable["Speed"]), (Strings{"Fast", ""}));
        }
    }
    // A new category starts at its first macro.
    params["MACRO_CATEGORIES_INDEX"] = 2;
    params["MACRO_INDEX"] = 1;
    ASSERT_EQ(Oper(25), 0);
    EXPECT_EQ(static_cast<int32_t>(params["MACRO_INDEX"]), 0);
    EXPECT_STREQ(params["MACRO_DESCRIPTION"].GetString().c_str(), "third");
}

TEST_F(PanelTest, TheMacroBrowserListsFiltersAndOffersThePlaceholders) {
    BuildHook("Script");  // the editor window
    CVQVar params = Params(gui);
    (*gui->m_pCurrVars)["Info"]["Modules"] = 8;
    params["MACRO_CATEGORIES"][0] = "Stage";
    params["MACRO_CATEGORIES"][1] = "Laser";
    const struct {
        const char* name;
        const char* text;
        const char* category;
    } library[] = {{"Home", "x = 0", "Stage"}, {"Empty", "", "Stage"},   {"", "y = 1", "Laser"},
                   {"Fire", "z = 2", "Laser"}, {"Park", "w = 3", "stage"}};
    for (int32_t i = 0; i < 5; ++i) {
        params["MACRO_LIST"][i]["Name"] = library[i].name;
        params["MACRO_LIST"][i]["TEXT"] = library[i].text;
        params["MACRO_LIST"][i]["CATEGORY"] = library[i].category;
    }
    params["MACRO_DESCRIPTION"] = "Moves the stage\nhome\nand waits";
    params["MACRO_VARIABLES"][0] = "speed";
    params["MACRO_VARIABLES"][1] = "axis";
    params["MACRO_VARIABLE"]["speed"] = "5";
    params["MACRO_VARIABLE"]["axis"][0] = "X";
    params["MACRO_VARIABLE"]["axis"][1] = "Y";
    params["MACRO_VARIABLE"]["axis"]["INDEX"] = 1;  // a choice was made

    const struct {
        int32_t category;
        std::vector<std::string> macros;
    } cases[] = {{0, {"Home", "Fire", "Park"}}, {1, {"Home"}}, {2, {"Fire"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.category);
        params["MACRO_CATEGORIES_INDEX"] = c.category;
        const RecordingWidger panel = Build();
        EXPECT_TRUE(panel.Balanced());
        EXPECT_EQ(ComboEntries(panel, "MACRO_CATEGORIES_INDEX"),
                  (std::vector<std::string>{"All", "Stage", "Laser"}));
        EXPECT_EQ(ComboEntries(panel, "MACRO_INDEX"), c.macros);
        EXPECT_EQ(params["MACRO_LIST"].GetSize(), 3) << "both malformed entries left the library";

        const auto* description = panel.Find(5, "Moves the stage\nhome\nand waits");
        ASSERT_NE(description, nullptr);
        EXPECT_EQ(description->options, 0xC000u);
        bool sized = false;
        for (const auto& p : panel.properties)
            if (p.code == VQWP_SIZE &&
                p.after == static_cast<size_t>(description - panel.widgets.data()) + 1)
                sized = p.a == 3 && p.b == 6;
        EXPECT_TRUE(sized) << "three lines: height 6";

        bool field = false;
        for (const auto& w : panel.widgets)
            field |= w.kind == 8 && w.hasNode &&
                     w.node.GetID() == static_cast<int32_t>(GetHash("speed"));
        EXPECT_TRUE(field) << "a free value is an edit field";
        EXPECT_EQ(ComboEntries(panel, "INDEX"),
                  (std::vector<std::string>{"X", "Y"}));
        // Entries and editors without a command of their own only write their node.
        for (const auto& w : panel.widgets)
            if (w.kind == 28 || w.kind == 8) {
                SCOPED_TRACE(w.text);
                EXPECT_TRUE(w.bound && !w.method);
            }
        EXPECT_NE(panel.Find("Create macro from selection"), nullptr);
    }
}

// The panel's "Run scripts left by other programs" box is the only way the
// user turns the auto-script on: it writes "AUTO_SCRIPT", its tip names the
// folder the idle pass watches, and only while it is ticked does a private
// file left there run.
TEST_F(PanelTest, TheAutoScriptBoxTurnsTheWatchedFolderOnAndOff) {
    ASSERT_NO_FATAL_FAILURE(MakeAutoScriptFolder());
    const CVQVar accum = (*gui->m_pParamVars)["Params"]["VQAcquisition"]["Accum"];

    const RecordingWidger panel = Build();
    const auto* box = panel.Find(9, "Run scripts left by other programs");
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->hasNode);
    EXPECT_EQ(box->node.GetID(), static_cast<int32_t>(GetHash("AUTO_SCRIPT")));
    EXPECT_EQ(box->a, 1) << "the box is bit 0 of its node";
    EXPECT_TRUE(box->bound && !box->method) << "it only writes its node";
    EXPECT_NE(box->tip.find(kestrola::os::utf8ToCp1252(autoFolder.string())), std::string::npos)
        << box->tip;
    EXPECT_TRUE(panel.Balanced());

    // Ticked and unticked as the widget service does: the box's bit in its node.
    CVQVar node = box->node;
    const struct {
        bool ticked;
        int32_t value;
        int32_t accumAfter;  // -1: the file did not run
        bool fileLeft;
    } cases[] = {{false, 5, -1, true}, {true, 6, 6, false}, {false, 7, -1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        node = c.ticked ? node.Get(0) | box->a : node.Get(0) & ~box->a;
        EXPECT_EQ(Params(gui)["AUTO_SCRIPT"].Get(0) != 0, c.ticked) << "the module's own node";
        accum = -1;
        ASSERT_NO_FATAL_FAILURE(LeaveAutoScript(c.value));
        VQCallHooks(&world->Root(), "Idle", 0, 0, gui);
        EXPECT_EQ(static_cast<int32_t>(accum), c.accumAfter);
        EXPECT_EQ(std::filesystem::exists(autoFile), c.fileLeft);
    }
    std::error_code error;
    std::filesystem::remove(autoFile, error);
}

// The macro browser needs the editor window, the "Show Editor" box ticked
// and the program's macro option: without any of them the panel ends with
// the trigger script's row.
TEST_F(PanelTest, TheMacroSectionNeedsTheEditorTheShownEditorAndTheMacroOption) {
    CVQVar params = Params(gui);
    params["MACRO_LIST"][0]["Name"] = "Home";
    params["MACRO_LIST"][0]["TEXT"] = "x = 0";
    const struct {
        bool editor;
        int32_t show;
        int32_t modules;
        bool listed;
    } cases[] = {{false, 0, 8, false}, {true, 1, 8, false}, {true, 0, 7, false},
                 {true, 2, 0xF, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.editor << " " << c.show << " " << c.modules);
        if (c.editor) BuildHook("Script");
        params["Show"] = c.show;
        (*gui->m_pCurrVars)["Info"]["Modules"] = c.modules;
        const RecordingWidger panel = Build();
        EXPECT_TRUE(panel.Balanced());
        EXPECT_EQ(panel.Find("Insert Macro") != nullptr, c.listed);
        EXPECT_EQ(panel.Find("Create macro from selection") != nullptr, c.listed);
        EXPECT_EQ(ComboEntries(panel, "MACRO_INDEX").empty(), !c.listed);
    }
}
