// The module's file dialogs, shown for real under the offscreen platform and
// answered as a person would: what they offer, and what a choice or a
// Cancel does to the script, the trigger script and the shortcuts.

#include <chrono>
#include <memory>
#include <thread>

#include "app/assembly/testing/recording_widger.h"
#include "app/assembly/testing/test_widget_service.h"
#include "app/core/general_call.h"
#include "scripter_fixture.h"
#include "sdk/vq_codes.h"
#include "platform/os/files.h"
#include "sdk/vq_widger.h"

// After the program's headers: Qt's keyword macros would rename their members.
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include "test_application.h"

namespace {

struct SeenDialog {
    bool shown = false;
    QString title;
    QStringList filters;
    QString suffix;
    QString directory;
    bool save = false;
};

// Answers the next file dialog: records what it shows, then chooses `file`
// (an empty one cancels). The answer is given again on every tick until that
// dialog has closed (on a loaded machine it may still be reading its folder
// and let the first accept pass); then the timer ends without touching any
// later dialog.
// A file dialog still reading its folder may answer an accept with a
// message ("file not found") of its own, inside that accept: such a message
// is closed, and the next tick accepts again.
void CloseMessagesOfFileDialogs() {
    static QTimer* closer = [] {
        auto* timer = new QTimer(&App());
        timer->setInterval(50);
        QObject::connect(timer, &QTimer::timeout, [] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (box && box->isVisible() && qobject_cast<QFileDialog*>(box->parentWidget()))
                    box->reject();
            }
        });
        timer->start();
        return timer;
    }();
    (void)closer;
}

// How long a dialog may take to close after its answer, however loaded the
// machine; a dialog still up then is closed by force and counted.
constexpr auto kDialogDeadline = std::chrono::seconds(60);
int& ForcedCloses() {
    static int count = 0;
    return count;
}

void AnswerNextDialog(const std::filesystem::path& file, SeenDialog& seen) {
    CloseMessagesOfFileDialogs();
    auto* timer = new QTimer(&App());
    timer->setInterval(10);
    const QString chosen = QString::fromStdString(file.string());
    // Whether a dialog was found, and which: `seen` is read only while that
    // dialog is up, because the caller's record is gone once it has closed.
    struct Answer {
        bool found = false;
        QPointer<QFileDialog> dialog;
    };
    auto answer = std::make_shared<Answer>();
    const auto deadline = std::chrono::steady_clock::now() + kDialogDeadline;
    QObject::connect(timer, &QTimer::timeout, [timer, chosen, &seen, answer, deadline] {
        QFileDialog* dialog = answer->dialog;
        const bool late = std::chrono::steady_clock::now() > deadline;
        if ((answer->found && (!dialog || !dialog->isVisible())) || (late && !answer->found)) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        if (late) {
            // A dialog that will not take its answer ends anyway: the test
            // fails instead of waiting for ever.
            ++ForcedCloses();
            static_cast<QDialog*>(dialog)->done(QDialog::Rejected);
            return;
        }
        if (!answer->found) {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* candidate = qobject_cast<QFileDialog*>(widget);
                if (candidate && candidate->isVisible()) dialog = candidate;
            }
            if (!dialog) return;
            answer->found = true;
            answer->dialog = dialog;
            seen.shown = true;
            seen.title = dialog->windowTitle();
            seen.filters = dialog->nameFilters();
            seen.suffix = dialog->defaultSuffix();
            seen.directory = dialog->directory().absolutePath();
            seen.save = dialog->acceptMode() == QFileDialog::AcceptSave;
        }
        if (chosen.isEmpty()) {
            static_cast<QDialog*>(dialog)->reject();
        } else {
            // selectFile moves to the file's folder but leaves the name field
            // alone once that field has the focus (which the dialog may give
            // it at any tick): then the name is typed into the field itself.
            dialog->selectFile(chosen);
            const QString name = QFileInfo(chosen).fileName();
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (edit && edit->text() != name) edit->setText(name);
            static_cast<QDialog*>(dialog)->accept();
        }
    });
    timer->start();
}

using Widgets = kestrola::testing::TestWidgetService;

class FileDialogTest : public ScripterTest {
protected:
    FileDialogTest() {
        App();
        VQServices services = world->Root().Services();
        services.pWidgets = &widgets;
        world->Root().SetServices(services);
        LoadModule();
        widgets.current = &panel;
        world->Root().Host().CallHooks("RightTreat", 0, 0, gui, 0, 0, 0);
        widgets.current = nullptr;
    }
    ~FileDialogTest() override { EXPECT_EQ(ForcedCloses(), 0) << "a dialog kept its answer"; }
    int32_t Oper(int32_t command, int32_t value = 0) {
        const auto* run = panel.Find("Run script");
        const VQCommandProc method = run ? run->method : nullptr;
        EXPECT_NE(method, nullptr);
        return method ? method(run->object, command, value, gui) : E_FAIL;
    }
    // The editor panel's pass: the editor holds the script a save writes.
    void ShowEditor() {
        kestrola::testing::RecordingWidger editor;
        widgets.current = &editor;
        world->Root().Host().CallHooks("Script", 0, 0, gui, 0, 0, 0);
        widgets.current = nullptr;
    }
    static std::string Narrow(const std::filesystem::path& file) {
        return kestrola::os::utf8ToCp1252(file.string());
    }
    Widgets widgets;
    kestrola::testing::RecordingWidger panel;  // the panel's first pass
};

TEST_F(FileDialogTest, ScriptsOpenAndSaveThroughTheStandardDialogs) {
    const auto file = WriteScript("opened.vbs", "x = \"d\xE9j\xE0\"\r\n");
    ShowEditor();
    SeenDialog open;
    AnswerNextDialog(file, open);
    Oper(2);  // load
    ASSERT_TRUE(open.shown);
    EXPECT_FALSE(open.save);
    EXPECT_EQ(open.filters, QStringList{QStringLiteral("Scripts (*.vbs)")});
    EXPECT_EQ(open.suffix, QStringLiteral("vbs"));
    EXPECT_STREQ(Params(gui)["FilePath"].GetString().c_str(), Narrow(file).c_str());
    EXPECT_STREQ(Params(gui)["Title"].GetString().c_str(), "opened");

    // Save as: a name typed without extension gets the dialog's ".vbs".
    SeenDialog save;
    AnswerNextDialog(folder / "copy", save);
    Oper(4);
    ASSERT_TRUE(save.shown);
    EXPECT_TRUE(save.save);
    const auto copy = folder / "copy.vbs";
    std::string bytes;
    ASSERT_TRUE(kestrola::os::readWholeFile(copy, bytes));
    EXPECT_EQ(bytes, "x = \"d\xE9j\xE0\"\r\n");
    EXPECT_STREQ(Params(gui)["FilePath"].GetString().c_str(), Narrow(copy).c_str());
    EXPECT_STREQ(Params(gui)["Title"].GetString().c_str(), "copy");

    // Cancel changes nothing.
    SeenDialog cancelled;
    AnswerNextDialog({}, cancelled);
    Oper(2);
    ASSERT_TRUE(cancelled.shown);
    EXPECT_STREQ(Params(gui)["FilePath"].GetString().c_str(), Narrow(copy).c_str());
}

// The script list grows only by paths it does not hold yet, compared as
// written; a new script has no file, so saving it asks for one, and an
// empty script saves as an empty file.
TEST_F(FileDialogTest, LoadsListEachPathOnceAndANewScriptSavesThroughTheDialog) {
    const auto lower = WriteScript("case.vbs", "x = 1\r\n");
    const auto upper = WriteScript("CASE.vbs", "x = 2\r\n");
    ShowEditor();
    for (const auto& file : {lower, upper, lower}) {
        SeenDialog open;
        AnswerNextDialog(file, open);
        Oper(2);
        ASSERT_TRUE(open.shown);
    }
    const CVQVar list = Params(gui)["SCRIPT_LIST"];
    ASSERT_EQ(list.GetSize(), 2);
    EXPECT_STREQ(list[0].GetString().c_str(), Narrow(lower).c_str());
    EXPECT_STREQ(list[1].GetString().c_str(), Narrow(upper).c_str());
    EXPECT_EQ(static_cast<int32_t>(Params(gui)["SCRIPT_LIST_INDEX"]), 0) << "the entry it had";
    EXPECT_EQ(std::u16string(Params(gui)["Text"].GetWString().c_str()), u"x = 1\r\n");

    Oper(1);  // new
    EXPECT_STREQ(Params(gui)["FilePath"].GetString().c_str(), "");
    EXPECT_STREQ(Params(gui)["Title"].GetString().c_str(), "New script");
    EXPECT_EQ(list.GetSize(), 2) << "the list stays";
    SeenDialog save;
    AnswerNextDialog(folder / "empty", save);
    Oper(3);  // save
    ASSERT_TRUE(save.shown);
    EXPECT_TRUE(save.save);
    const auto empty = folder / "empty.vbs";
    std::string bytes = "stale";
    ASSERT_TRUE(kestrola::os::readWholeFile(empty, bytes));
    EXPECT_EQ(bytes, "") << "the empty script made an empty file";
    EXPECT_STREQ(Params(gui)["FilePath"].GetString().c_str(), Narrow(empty).c_str());
}

// A save to the script's own file needs the editor: without it nothing is
// written or announced; with it the file gets the editor's text and the save
// is announced and closed at once, with the path as its detail.
TEST_F(FileDialogTest, ASaveWritesOnlyFromTheEditorAndIsAnnounced) {
    const auto file = WriteScript("kept.vbs", "x = 1\r\n");
    std::vector<std::string> seen;
    world->Root().Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked, {});
    world->Root().Calls().Register(
        VQR_OPERATION_EVENT, VQCallLock::Unlocked, [&](VQGeneralCall& c, int32_t& r) {
            const std::string title = c.p2 ? static_cast<const char*>(c.p2) : "";
            if (title == "Save Script")
                seen.push_back(std::to_string(c.i1) + " " + static_cast<const char*>(c.p4) + " " +
                               static_cast<const char*>(c.p3));
            r = 0;
            return true;
        });
    SeenDialog open;
    AnswerNextDialog(file, open);
    Oper(2);  // load, with no editor
    ASSERT_TRUE(open.shown);
    CVQVar params = Params(gui);
    params["Text"] = "y = 2\r\n";
    Oper(3);
    std::string bytes;
    ASSERT_TRUE(kestrola::os::readWholeFile(file, bytes));
    EXPECT_EQ(bytes, "x = 1\r\n") << "no editor, nothing written";
    EXPECT_TRUE(seen.empty());

    params["EditorOpen"] = 1;  // the editor shows the stored script as it is
    ShowEditor();
    Oper(3);
    ASSERT_TRUE(kestrola::os::readWholeFile(file, bytes));
    EXPECT_EQ(bytes, "y = 2\r\n");
    EXPECT_EQ(std::u16string(params["Text"].GetWString().c_str()), u"y = 2\r\n");
    const std::string path = Narrow(file);
    EXPECT_EQ(seen, (std::vector<std::string>{"32 Start " + path, "32 OK " + path}));
}

// The editor's run button pressed for a script that has no file yet: the
// call on the GUI thread asks for the file, saves and runs nothing; the call
// on the command thread that follows saves to that file without a dialog and
// runs the script.
TEST_F(FileDialogTest, ARunOfANewScriptAsksForItsFileOnceAndRunsOnTheCommandThread) {
    const std::string script = "Kestrola.PutValue 0, \"KestrolaAccumulation\", 6\r\n";
    CVQVar params = Params(gui);
    params["Text"] = script.c_str();
    params["FilePath"] = "";
    params["EditorOpen"] = 1;  // the editor shows the stored script as it is
    ShowEditor();
    CVQVar accumulation = (*gui->m_pParamVars)["Params"]["VQAcquisition"]["Accum"];
    accumulation = 0;
    SeenDialog save;
    AnswerNextDialog(folder / "fresh", save);
    Oper(14);
    ASSERT_TRUE(save.shown);
    EXPECT_TRUE(save.save);
    const auto file = folder / "fresh.vbs";
    EXPECT_STREQ(params["FilePath"].GetString().c_str(), Narrow(file).c_str());
    std::string bytes;
    ASSERT_TRUE(kestrola::os::readWholeFile(file, bytes));
    EXPECT_EQ(bytes, script);
    EXPECT_EQ(static_cast<int32_t>(accumulation), 0) << "the GUI thread's call runs nothing";

    std::thread call([&] { Oper(14); });
    call.join();
    EXPECT_EQ(static_cast<int32_t>(accumulation), 6);
    ASSERT_TRUE(kestrola::os::readWholeFile(file, bytes));
    EXPECT_EQ(bytes, script);
}

// A listener of the file dialogs (the user rights) may move the dialog's
// start and refuse the folder of a chosen file: a refused choice loads and
// saves nothing, and the moved start is the folder the listener named.
TEST_F(FileDialogTest, AChoiceTheListenerRefusesLoadsAndSavesNothing) {
    const auto allowed = folder / "d\xC3\xA9p\xC3\xB4t";
    std::filesystem::create_directories(allowed);
    const auto file = WriteScript("elsewhere.vbs", "x = 1\r\n");
    bool refuse = true;
    world->Root().Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked, {});
    world->Root().Calls().Register(
        VQR_OPERATION_EVENT, VQCallLock::Unlocked, [&](VQGeneralCall& c, int32_t& r) {
            if (c.i1 == VQEV_FILE_DIALOG && c.p1)
                *static_cast<std::string*>(c.p1) = allowed.string() + "/";
            if (c.i1 == VQEV_FILE_CHOSEN && c.p1 && refuse) *static_cast<int32_t*>(c.p1) = 7;
            r = 0;
            return true;
        });
    SeenDialog open;
    AnswerNextDialog(file, open);
    Oper(2);  // load
    ASSERT_TRUE(open.shown);
    EXPECT_EQ(open.directory.toStdString(), allowed.string()) << "the start the listener named";
    EXPECT_STREQ(Params(gui)["FilePath"].GetString().c_str(), "");
    EXPECT_EQ(Params(gui)["SCRIPT_LIST"].GetSize(), 0);

    SeenDialog save;
    AnswerNextDialog(folder / "refused", save);
    Oper(4);  // save as
    ASSERT_TRUE(save.shown);
    EXPECT_FALSE(std::filesystem::exists(folder / "refused.vbs"));
    EXPECT_STREQ(Params(gui)["FilePath"].GetString().c_str(), "");

    refuse = false;
    SeenDialog allowedOpen;
    AnswerNextDialog(file, allowedOpen);
    Oper(2);
    EXPECT_STREQ(Params(gui)["FilePath"].GetString().c_str(), Narrow(file).c_str());
    world->Root().Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked, {});
}

// A chosen script that cannot be read (here gone once the dialog closed) is
// told, and the script, its path and the list stay as they were.
TEST_F(FileDialogTest, AChosenScriptThatCannotBeReadIsToldAndChangesNothing) {
    const auto kept = WriteScript("kept.vbs", "x = 1\r\n");
    const auto gone = WriteScript("gone.vbs", "x = 2\r\n");
    ShowEditor();
    SeenDialog first;
    AnswerNextDialog(kept, first);
    Oper(2);
    ASSERT_STREQ(Params(gui)["FilePath"].GetString().c_str(), Narrow(kept).c_str());
    world->Root().Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked, {});
    world->Root().Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked,
                                   [&](VQGeneralCall& c, int32_t& r) {
                                       if (c.i1 == VQEV_FILE_CHOSEN) std::filesystem::remove(gone);
                                       r = 0;
                                       return true;
                                   });
    SeenDialog open;
    AnswerNextDialog(gone, open);
    Oper(2);
    world->Root().Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked, {});
    ASSERT_TRUE(open.shown);
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0],
              u"The file " + kestrola::os::cp1252ToUtf16(Narrow(gone)) + u" could not be opened.");
    EXPECT_STREQ(Params(gui)["FilePath"].GetString().c_str(), Narrow(kept).c_str());
    EXPECT_STREQ(Params(gui)["Title"].GetString().c_str(), "kept");
    EXPECT_EQ(std::u16string(Params(gui)["Text"].GetWString().c_str()), u"x = 1\r\n");
    EXPECT_EQ(Params(gui)["SCRIPT_LIST"].GetSize(), 1);
}

// A name the script paths cannot keep is told, and nothing is saved or
// loaded under it: the dialog closing alone would look like a save.
TEST_F(FileDialogTest, AChosenNameTheScriptPathsCannotKeepIsTold) {
    const auto kept = WriteScript("kept.vbs", "x = 1\r\n");
    ShowEditor();
    SeenDialog first;
    AnswerNextDialog(kept, first);
    Oper(2);
    ASSERT_STREQ(Params(gui)["FilePath"].GetString().c_str(), Narrow(kept).c_str());
    const auto greek = folder / std::filesystem::path(u8"\u03a9mega.vbs");
    SeenDialog save;
    AnswerNextDialog(greek, save);
    Oper(4);  // save as
    ASSERT_TRUE(save.shown);
    EXPECT_FALSE(std::filesystem::exists(greek));
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(u"\u03a9mega.vbs cannot be used"), std::u16string::npos)
        << kestrola::os::utf16ToUtf8(messages[0]);
    EXPECT_STREQ(Params(gui)["FilePath"].GetString().c_str(), Narrow(kept).c_str());
    EXPECT_STREQ(Params(gui)["Title"].GetString().c_str(), "kept");
}

TEST_F(FileDialogTest, TheTriggerScriptAndShortcutPicturesAreChosenInDialogs) {
    const auto trigger = WriteScript("trigger.vbs", "x = 1\r\n");
    SeenDialog seen;
    AnswerNextDialog(trigger, seen);
    Oper(8);
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.title, QStringLiteral("Select a File"));
    EXPECT_EQ(seen.filters, QStringList{QStringLiteral("Scripts (*.vbs)")});
    EXPECT_STREQ(Params(gui)["TRIGGER_SCRIPT"].GetString().c_str(), Narrow(trigger).c_str());
    SeenDialog none;
    AnswerNextDialog({}, none);
    Oper(8);
    EXPECT_STREQ(Params(gui)["TRIGGER_SCRIPT"].GetString().c_str(), Narrow(trigger).c_str());

    // A shortcut's picture: the bitmap dialog.
    Params(gui)["FilePath"] = Narrow(trigger).c_str();
    Oper(7);
    ASSERT_EQ(Params(gui)["SCRIPT_SHORTCUTS"].GetSize(), 1);
    SeenDialog picture;
    AnswerNextDialog({}, picture);
    Oper(12, 0);
    ASSERT_TRUE(picture.shown);
    EXPECT_EQ(picture.filters, QStringList{QStringLiteral("Bitmaps 25x25 (*.bmp)")});
    EXPECT_EQ(picture.suffix, QStringLiteral("bmp"));
    EXPECT_FALSE(Params(gui)["SCRIPT_SHORTCUTS_ICON"][0].Exists()) << "a cancelled pick changes nothing";

    // A picked bitmap is copied under the tick count into the module's
    // bitmaps folder (below the scratch XDG data folder), under its number.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(xdg, nullptr);
    const auto bitmaps = std::filesystem::path(xdg) / "kestrola" / "bitmaps";
    const auto bmp = WriteScript("picked.bmp", "BM-shortcut");
    SeenDialog chosen;
    AnswerNextDialog(bmp, chosen);
    Oper(12, 0);
    ASSERT_TRUE(chosen.shown);
    const std::string number = Params(gui)["SCRIPT_SHORTCUTS_ICON"][0].GetString().c_str();
    ASSERT_FALSE(number.empty());
    EXPECT_EQ(number.find_first_not_of("-0123456789"), std::string::npos) << number;
    std::string bytes;
    EXPECT_TRUE(kestrola::os::readWholeFile(bitmaps / (number + ".bmp"), bytes).ok());
    EXPECT_EQ(bytes, "BM-shortcut");

    // Where no copy can be made the picture stays and the user is told.
    std::filesystem::remove_all(bitmaps);
    ASSERT_TRUE(kestrola::os::writeWholeFile(bitmaps, "not a folder").ok());
    VQHeadlessPrompt().ClearLog();
    SeenDialog refused;
    AnswerNextDialog(bmp, refused);
    Oper(12, 0);
    std::filesystem::remove(bitmaps);
    ASSERT_TRUE(refused.shown);
    EXPECT_EQ(Params(gui)["SCRIPT_SHORTCUTS_ICON"][0].GetString().c_str(), number);
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(u"picked.bmp could not be copied to "), std::u16string::npos)
        << kestrola::os::utf16ToUtf8(messages[0]);
}

}  // namespace
