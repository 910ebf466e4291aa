// The folder chooser and the choice list as a person answers them, driven
// on the offscreen platform, and their answer hooks for tests.
#include <algorithm>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include "platform/os/registry.h"
#include "platform/ui/ccd_dialogs.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/tests/test_app.h"
#include "platform/ui/window.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrola::ui;

// Runs `action` on the modal dialog `name` once it is up.
class Driver {
public:
    // Construct a Driver just before the call that opens the dialog. That call blocks in the
    // dialog's own event loop, and the timer fires from that loop on the same thread, so `action`
    // may use the test's locals by reference.
    Driver(const char* name, std::function<void(QDialog*)> action)
        : m_Name(QString::fromLatin1(name)), m_Action(std::move(action)) {
        // The slot captures `this`, so a Driver must stay where it was built. The QTimer member
        // cannot be copied or moved, which enforces that.
        QObject::connect(&m_Timer, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            // Another modal dialog, or the right one before it is visible, counts as a miss and is
            // looked for again at the next tick.
            if (!dialog || dialog->objectName() != m_Name || !dialog->isVisible()) {
                // With a tick every 5 ms, 2000 misses are allowed, which is about ten seconds. The
                // next miss stops the polling and records the failure under the dialog's name.
                if (++m_Tries > 2000) {
                    m_Timer.stop();
                    ADD_FAILURE() << "no dialog " << m_Name.toStdString();
                }
                return;
            }
            // Stopped before the action runs, because an action that processes events could
            // otherwise let the timer fire again and serve the same dialog twice.
            m_Timer.stop();
            // Records that the dialog came up, not that the action's own checks passed.
            m_Served = true;
            m_Action(dialog);
        });
        m_Timer.start(5);
    }
    // Catches a dialog that never opened. A cancelled dialog and one that was never shown can both
    // end in an empty result, so the return value alone would not tell them apart. This is why the
    // tests with several runs give each Driver its own block: the check happens as the block ends.
    ~Driver() { EXPECT_TRUE(m_Served) << m_Name.toStdString(); }

private:
    QString m_Name;
    std::function<void(QDialog*)> m_Action;
    // Declared after the name and the action that its slot uses. Members are destroyed in reverse
    // order, so the timer goes first and cannot fire into members already gone.
    QTimer m_Timer;
    int m_Tries = 0;
    bool m_Served = false;
};

// Gives each test an application object and a small folder tree, Lab with Start and Other inside
// it, and takes the tree and any preset dialog answers away afterwards.
class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        kestrola::ui::testing::ensureApp();
        // The process id keeps test processes running at the same time out of each other's tree.
        root = fs::temp_directory_path() / ("kestrola-folder-dialog-" + std::to_string(::getpid()));
        // A process that ended early may have left a tree under the same id. Removing a path that
        // does not exist is no error, so the usual first run passes here too.
        fs::remove_all(root);
        fs::create_directories(root / "Lab" / "Start");
        fs::create_directories(root / "Lab" / "Other");
    }
    // Runs after a fatal assertion in the test body as well. The preset answers live outside the
    // fixture, so one left in place could answer a later test's request where that test expects a
    // real dialog.
    void TearDown() override {
        setFolderDialogAnswerForTests(std::nullopt);
        setChoiceDialogAnswerForTests(std::nullopt);
        fs::remove_all(root);
    }
    // Goes through QString, which reads the narrow path as UTF-8. Separators stay "/", so the
    // results compare directly with what the dialogs return.
    static std::u16string Wide(const fs::path& p) {
        return QString::fromStdString(p.string()).toStdU16String();
    }
    fs::path root;
};

}  // namespace

TEST_F(FileDialogTest, FolderChooserStartsOnItsFolderAndReturnsTheChosenOne) {
    const FolderDialogRequest request{u"Folder", Wide(root / "Lab" / "Start")};
    {
        // Accepted as it opens: the starting folder.
        Driver driver("folderDialog", [&](QDialog* dialog) {
            auto* chooser = qobject_cast<QFileDialog*>(dialog);
            ASSERT_NE(chooser, nullptr);
            EXPECT_EQ(chooser->windowTitle(), QStringLiteral("Folder"));
            EXPECT_EQ(chooser->fileMode(), QFileDialog::Directory);
            EXPECT_TRUE(chooser->testOption(QFileDialog::ShowDirsOnly));
            // The chooser opens in the parent of the starting folder with that folder as the
            // selection. For a start of Lab/Start the directory is Lab, and accepting at once
            // still returns Lab/Start.
            EXPECT_EQ(chooser->directory().absolutePath().toStdString(), (root / "Lab").string());
            // QFileDialog makes its accept() protected, so it is called by name through the
            // meta-object, which still reaches the override.
            QMetaObject::invokeMethod(chooser, "accept");
        });
        EXPECT_EQ(RunFolderDialog(request), Wide(root / "Lab" / "Start"));
    }
    {
        Driver driver("folderDialog", [&](QDialog* dialog) {
            auto* chooser = static_cast<QFileDialog*>(dialog);
            // The chooser leaves the name field as it is while the field has
            // the focus, which it gets once the window is activated.
            if (QWidget* focused = chooser->focusWidget()) focused->clearFocus();
            chooser->selectFile(QString::fromStdString((root / "Lab" / "Other").string()));
            QMetaObject::invokeMethod(chooser, "accept");
        });
        EXPECT_EQ(RunFolderDialog(request), Wide(root / "Lab" / "Other"));
    }
    {
        Driver driver("folderDialog", [](QDialog* dialog) { dialog->reject(); });
        EXPECT_EQ(RunFolderDialog(request), std::nullopt);
    }
    {
        // A starting folder that is gone opens the chooser all the same.
        Driver driver("folderDialog", [](QDialog* dialog) { dialog->reject(); });
        EXPECT_EQ(RunFolderDialog({u"Folder", Wide(root / "gone")}), std::nullopt);
    }
}

TEST_F(FileDialogTest, FolderChooserAnswersForTests) {
    // The preset answer takes the dialog's place, so no Driver is needed here. One would fail in
    // its destructor, having served nothing.
    setFolderDialogAnswerForTests(u"/srv/data");
    EXPECT_EQ(RunFolderDialog({}), u"/srv/data");
    setFolderDialogAnswerForTests(u"");
    EXPECT_EQ(RunFolderDialog({}), std::nullopt);
}

TEST_F(FileDialogTest, ChoiceListReturnsTheChosenEntry) {
    // A selection of -1 names no entry. The list is {Lab, Plant}, with indexes counted from 0.
    ChoiceDialogRequest request{u"Select Data Source", u"Data sources:", {u"Lab", u"Plant"}, -1};
    {
        Driver driver("choiceDialog", [](QDialog* dialog) {
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Select Data Source"));
            auto* list = dialog->findChild<QListWidget*>(QStringLiteral("choices"));
            ASSERT_NE(list, nullptr);
            ASSERT_EQ(list->count(), 2);
            EXPECT_EQ(list->item(1)->text(), QStringLiteral("Plant"));
            QPushButton* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
            // Nothing chosen: OK waits for a choice.
            list->setCurrentRow(-1);
            EXPECT_FALSE(ok->isEnabled());
            // Choosing a row must enable OK on the spot, since a disabled button ignores the
            // click() below.
            list->setCurrentRow(1);
            EXPECT_TRUE(ok->isEnabled());
            ok->click();
        });
        // The result is the index into the request's entries, not the text: row 1 is Plant.
        EXPECT_EQ(RunChoiceDialog(request), std::optional<size_t>(1));
    }
    // Entry 0 is now preselected. Cancel must still give no value, while OK without touching the
    // list gives 0.
    request.selected = 0;
    {
        Driver driver("choiceDialog", [](QDialog* dialog) {
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        });
        EXPECT_EQ(RunChoiceDialog(request), std::nullopt);
    }
    {
        Driver driver("choiceDialog", [](QDialog* dialog) {
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
        EXPECT_EQ(RunChoiceDialog(request), std::optional<size_t>(0));
    }
    // Nothing to choose from: no dialog at all.
    EXPECT_EQ(RunChoiceDialog({u"Select Data Source", u"", {}, 0}), std::nullopt);
}

TEST_F(FileDialogTest, ChoiceListAnswersForTests) {
    const ChoiceDialogRequest request{
        u"", u"", {u"Lab (SQLite3) - user", u"Lab (SQLite3) - system"}, 0};
    // The answer is matched as the beginning of an entry. This one ends in "- s", so it passes
    // over "... - user" at index 0 and fits "... - system" at index 1.
    setChoiceDialogAnswerForTests(u"Lab (SQLite3) - s");
    EXPECT_EQ(RunChoiceDialog(request), std::optional<size_t>(1));
    // Both entries begin with "Lab"; the first match wins, hence 0.
    setChoiceDialogAnswerForTests(u"Lab");
    EXPECT_EQ(RunChoiceDialog(request), std::optional<size_t>(0));
    // "Plant" begins neither entry, and an answer that fits nothing counts as a cancelled dialog.
    for (const char16_t* cancel : {u"", u"Plant"}) {
        setChoiceDialogAnswerForTests(cancel);
        EXPECT_EQ(RunChoiceDialog(request), std::nullopt);
    }
}

// A filter's own options: each selected filter gets a fresh window of the
// widget system inside the dialog, the previous one destroyed, and the
// boxes made there are part of the dialog while they are shown.
TEST_F(FileDialogTest, EachFilterGetsAFreshOptionsWindowInsideTheDialog) {
    FileDialogRequest request;
    request.save = true;
    // Names and patterns alternate between bars, and a double bar ends the list. Filters are
    // numbered from 1, so Plain is 1 and Packed is 2.
    request.filter = u"Plain (*.txt)|*.txt|Packed (*.zmb)|*.zmb||";
    request.initialFolder = Wide(root);
    std::vector<std::pair<int32_t, HWND>> calls;
    // Called once as the dialog opens and again at each change of filter, with the filter's number
    // and the new window to fill.
    request.filterOptions = [&](int32_t index, HWND window) {
        EXPECT_NE(window, 0u);
        // Checked at the moment of the call: every window handed out earlier must already be
        // destroyed before its successor is offered.
        for (const auto& call : calls) EXPECT_FALSE(IsWindow(call.second)) << call.first;
        calls.emplace_back(index, window);
        // Only Packed makes a control. Plain leaves its window empty, which is the case in which
        // the options area must stay hidden.
        if (index == 2)
            CreateWindowExW(0, u"button", u"Compress data", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX,
                            10, 10, 200, 20, window, 5000);
    };
    bool shown = false, hiddenWhenEmpty = false;
    Driver driver("fileDialog", [&](QDialog* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        auto* area = dialog->findChild<QWidget*>(QStringLiteral("filterOptions"));
        // A missing area leaves the flag false, so the check after the run fails instead of taking
        // "not found" for "hidden".
        hiddenWhenEmpty = area && !area->isVisible();
        files->selectNameFilter(files->nameFilters()[1]);
        // selectNameFilter() changes the selection without the signal that a person's choice
        // sends, so the test emits it by hand. The options follow that signal.
        emit files->filterSelected(files->nameFilters()[1]);
        area = dialog->findChild<QWidget*>(QStringLiteral("filterOptions"));
        // Without a name, findChild returns any widget below the area, which is enough to show
        // that the created button became part of the dialog.
        auto* box = area ? area->findChild<QWidget*>() : nullptr;
        shown = box && box->isVisibleTo(dialog) && area->isVisible();
        files->selectNameFilter(files->nameFilters()[0]);
        emit files->filterSelected(files->nameFilters()[0]);
        dialog->reject();
    });
    EXPECT_FALSE(RunFileDialogEx(request).has_value());
    // Fatal, because the lines below index into the calls. The three are the opening (1), the
    // change to Packed (2) and the change back (1).
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].first, 1);
    EXPECT_EQ(calls[1].first, 2);
    EXPECT_EQ(calls[2].first, 1);
    EXPECT_TRUE(hiddenWhenEmpty);
    EXPECT_TRUE(shown);
    EXPECT_FALSE(IsWindow(calls[2].second));  // gone with the dialog
}

// The boxes shown are those of the selected filter's panel; a disabled
// option is shown greyed, and a change of filter hides the old boxes.
TEST_F(FileDialogTest, TheOptionBoxesFollowTheSelectedFilter) {
    FileDialogRequest request;
    request.save = true;
    request.filter = u"Plain (*.txt)|*.txt|Packed (*.zmb)|*.zmb||";
    // Filter 1 shows panel 1 and filter 2 shows panel 2. The first two options belong to panel 1
    // and the third to panel 2.
    request.filterPanels = {1, 2};
    request.options = {{u"Comma separator", 1, false, false},
                       {u"Order x axes", 1, true, true},
                       {u"Compress data", 2, false, false}};
    request.initialFolder = Wide(root);
    struct Seen {
        bool visible[3];
        bool enabled[3];
    };
    std::vector<Seen> seen;
    Driver driver("fileDialog", [&](QDialog* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        // Takes a snapshot of all three boxes, which are named option1 to option3. A box that does
        // not exist reads as neither visible nor enabled.
        const auto look = [&] {
            Seen s{};
            for (int k = 0; k < 3; ++k) {
                auto* box = dialog->findChild<QCheckBox*>(QStringLiteral("option%1").arg(k + 1));
                s.visible[k] = box && box->isVisibleTo(dialog);
                s.enabled[k] = box && box->isEnabled();
            }
            seen.push_back(s);
        };
        // The first snapshot is the dialog as it opens, on filter 1; the second follows the change
        // to filter 2.
        look();
        files->selectNameFilter(files->nameFilters()[1]);
        emit files->filterSelected(files->nameFilters()[1]);
        look();
        dialog->reject();
    });
    EXPECT_FALSE(RunFileDialogEx(request).has_value());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].visible[0] && seen[0].enabled[0]);
    EXPECT_TRUE(seen[0].visible[1] && !seen[0].enabled[1]);
    EXPECT_FALSE(seen[0].visible[2]);
    // Both boxes of panel 1 must be gone. The disabled one is hidden along with the other, not
    // kept in grey.
    EXPECT_FALSE(seen[1].visible[0] || seen[1].visible[1]);
    EXPECT_TRUE(seen[1].visible[2] && seen[1].enabled[2]);
}

// An option's check box answers a click on its box or its label, not one on
// the empty rest of its row across the dialog.
TEST_F(FileDialogTest, AnOptionAnswersClicksOnItsBoxAndLabelOnly) {
    FileDialogRequest request;
    request.save = true;
    request.filter = u"Plain (*.txt)|*.txt||";
    request.filterPanels = {1};
    request.options = {{u"Comma separator", 1, false, false}, {u"Order x axes", 1, true, false}};
    request.initialFolder = Wide(root);
    struct Click {
        const char* where;
        bool toggles;
    };
    std::vector<std::pair<std::string, bool>> answers;
    int rowWidth = 0, labelEnd = 0;
    Driver driver("fileDialog", [&](QDialog* dialog) {
        auto* box = dialog->findChild<QCheckBox*>(QStringLiteral("option1"));
        // The dialog must be closed before returning, or RunFileDialogEx would go on waiting for
        // an answer that nobody gives.
        if (!box) {
            ADD_FAILURE() << "no option box";
            dialog->reject();
            return;
        }
        // Widened so that the row has an empty stretch to the right of its label to click on.
        dialog->resize(900, dialog->height());
        QApplication::sendPostedEvents();
        // Layouts are otherwise brought up to date only when events are processed. Activating them
        // now makes the width and height read below those of the widened dialog.
        if (QWidget* panel = box->parentWidget(); panel && panel->layout())
            panel->layout()->activate();
        if (dialog->layout()) dialog->layout()->activate();
        rowWidth = box->width();
        labelEnd = box->sizeHint().width();
        const int y = box->height() / 2;
        // Sends a press and a release straight to the box, past any search for the widget under
        // the mouse, so the box itself decides whether the point counts. A button toggles on the
        // release, so both events are needed.
        const auto click = [&](QPoint at) {
            const QPoint global = box->mapToGlobal(at);
            QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            QApplication::sendEvent(box, &press);
            QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton,
                                Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(box, &release);
            return box->isChecked();
        };
        for (const Click c : {Click{"far right of the row", false}, Click{"box", true},
                              Click{"label", true}, Click{"just past the label", false}}) {
            // Compared with the state just before each click, not with a fixed value: "box"
            // toggles the state one way and "label" toggles it back, yet both count as answered.
            const bool before = box->isChecked();
            // The default point, 3 pixels from the right end, serves the "far right" case; the
            // other cases replace it.
            QPoint at(box->width() - 3, y);
            if (std::string(c.where) == "box") at = QPoint(6, y);
            if (std::string(c.where) == "label") at = QPoint(box->sizeHint().width() / 2, y);
            if (std::string(c.where) == "just past the label")
                at = QPoint(box->sizeHint().width() + 40, y);
            answers.emplace_back(c.where, click(at) != before);
            EXPECT_EQ(answers.back().second, c.toggles) << c.where;
        }
        dialog->reject();
    });
    EXPECT_FALSE(RunFileDialogEx(request).has_value());
    // An early return from the action leaves the list empty, which fails here.
    EXPECT_EQ(answers.size(), 4u);
    // Keeps the two misses meaningful. With a row more than 60 pixels longer than the label, the
    // point 40 past the label still lies inside the box, and the far right one is at least 58 past
    // it.
    EXPECT_GT(rowWidth, labelEnd + 60) << "the row reaches well past its label";
}

// A folder chooser's status line keeps a path to 35 characters and "...".
TEST(FolderStatusTextTest, APathLongerThan35CharactersIsCut) {
    const std::u16string exact(35, u'a');
    EXPECT_EQ(FolderStatusText(exact), exact);
    // 36 characters become the first 35 plus three dots, 38 in all: the limit is on the part of
    // the path kept, not on the length of the result.
    EXPECT_EQ(FolderStatusText(exact + u"b"), exact + u"...");
    EXPECT_EQ(FolderStatusText(u""), u"");
}

// The folder-browse edit: empty, it opens the chooser in the installation's
// data folder under its default title; a chosen path longer than a stored
// path may be is not taken.
TEST_F(FileDialogTest, FolderBrowseEditStartsInTheDataFolderAndRefusesOverlongPaths) {
    kestrola::os::resetRegistryForTests(root / "user", root / "no-manifest");
    // The data folder has to exist, since the test accepts the chooser on it as it opens.
    fs::create_directories(root / "QV" / "Data");
    // Fatal on failure, because the starting folder expected below is derived from this value:
    // root/QV gives root/QV/Data.
    ASSERT_EQ(kestrola::os::regSetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tarvek Ulmen",
                                         u"szPellwinRootDir", Wide(root / "QV")),
              ERROR_SUCCESS);
    FolderBrowseEdit edit;
    int told = 0;
    // Counts the notices of a chosen folder, so the test can tell a choice taken from one refused
    // or cancelled.
    edit.setOnChosen([&] { ++told; });
    EXPECT_FALSE(edit.isBrowsing());
    {
        Driver driver("folderDialog", [&](QDialog* dialog) {
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Please select a destination folder"));
            // The edit reports browsing only while its chooser is open: false before browse(),
            // true here, false again once it returns.
            EXPECT_TRUE(edit.isBrowsing());
            // The status line shows the starting folder, shortened as any selection is.
            auto* status = dialog->findChild<QLabel*>(QStringLiteral("selectionStatus"));
            // Read while the dialog is still open. The placeholder makes a missing label fail the
            // comparison instead of crashing the test.
            const std::u16string shown = status ? status->text().toStdU16String() : u"(none)";
            QMetaObject::invokeMethod(dialog, "accept");
            EXPECT_EQ(shown, FolderStatusText(Wide(root / "QV" / "Data")));
        });
        edit.browse();
    }
    EXPECT_FALSE(edit.isBrowsing());
    EXPECT_EQ(edit.text(), Wide(root / "QV" / "Data"));
    EXPECT_EQ(told, 1);
    // The two sides of the limit: a path of 259 characters is taken, one of 260 is refused. The
    // leading "/" counts, so the rest is length - 1 characters.
    for (size_t length : {259u, 260u}) {
        const std::u16string chosen = u"/" + std::u16string(length - 1, u'x');
        setFolderDialogAnswerForTests(chosen);
        // Put back for each round, since the first one replaces the text. The count is cleared
        // after setText(), so only what browse() reports is measured.
        edit.setText(u"/srv/tables");
        told = 0;
        edit.browse();
        EXPECT_EQ(edit.text(), length < 260 ? chosen : u"/srv/tables") << length;
        EXPECT_EQ(told, length < 260 ? 1 : 0) << length;
    }
}

// Without the installation's root in the registry an empty field starts the
// chooser at "\\Data" (the "Data" folder at the top of the file system);
// the title the owner gives replaces the default one.
TEST_F(FileDialogTest, FolderBrowseEditWithoutARootStartsAtDataUnderItsOwnersTitle) {
    // The registry is set up afresh with no root value written, so nothing from the installation
    // can stand before "\\Data".
    kestrola::os::resetRegistryForTests(root / "user", root / "no-manifest");
    FolderBrowseEdit edit;
    edit.setBrowseTitle(u"Open Folder for Table Files");
    int told = 0;
    edit.setOnChosen([&] { ++told; });
    std::u16string shown = u"(none)";
    QString title;
    {
        Driver driver("folderDialog", [&](QDialog* dialog) {
            title = dialog->windowTitle();
            if (auto* status = dialog->findChild<QLabel*>(QStringLiteral("selectionStatus")))
                shown = status->text().toStdU16String();
            dialog->reject();
        });
        edit.browse();
    }
    EXPECT_EQ(title, QStringLiteral("Open Folder for Table Files"));
    // The status line shows the path with "/" separators, and at 5 characters it is well under the
    // limit of 35, so it is not cut.
    EXPECT_EQ(shown, u"/Data");
    // Each new selection shows in the status line, a long one shortened.
    const QString selected = QStringLiteral("/") + QString(35, QLatin1Char('d'));
    std::u16string followed = u"(none)";
    {
        Driver driver("folderDialog", [&](QDialog* dialog) {
            // Raises the chooser's own signal by name, as a new selection would, without the
            // folder having to exist.
            QMetaObject::invokeMethod(dialog, "currentChanged", Q_ARG(QString, selected));
            if (auto* status = dialog->findChild<QLabel*>(QStringLiteral("selectionStatus")))
                followed = status->text().toStdU16String();
            dialog->reject();
        });
        edit.browse();
    }
    // The selected path is "/" and 35 letters, 36 characters in all. The cut keeps 35 of them, the
    // "/" and 34 letters, and adds the dots.
    EXPECT_EQ(followed, u"/" + std::u16string(34, u'd') + u"...");
    // Cancelling neither fills the empty field with the folder the chooser started in nor reports
    // a choice.
    EXPECT_EQ(edit.text(), u"");
    EXPECT_EQ(told, 0);
    EXPECT_FALSE(edit.isBrowsing());
}

// The field holds the folder as it is stored (a trailing "\\", Windows
// separators): the chooser starts on that folder all the same. Cancelled, the
// text stays as it was.
TEST_F(FileDialogTest, FolderBrowseEditStartsOnTheStoredFolderAndKeepsItWhenCancelled) {
    FolderBrowseEdit edit;
    int told = 0;
    edit.setOnChosen([&] { ++told; });
    std::u16string stored = Wide(root / "Lab" / "Start") + u"\\";
    edit.setText(stored);
    {
        Driver driver("folderDialog", [&](QDialog* dialog) {
            auto* chooser = static_cast<QFileDialog*>(dialog);
            // The parent, just as for a folder stored without the trailing "\\": the ending must
            // not make the chooser open one level deeper, inside Start.
            EXPECT_EQ(chooser->directory().absolutePath().toStdString(), (root / "Lab").string());
            QMetaObject::invokeMethod(chooser, "accept");
        });
        edit.browse();
    }
    // Accepting writes the chosen folder in its plain form, so the trailing "\\" is gone.
    EXPECT_EQ(edit.text(), Wide(root / "Lab" / "Start"));
    // Now every separator is "\\", as in a path stored by Windows.
    std::replace(stored.begin(), stored.end(), u'/', u'\\');
    edit.setText(stored);
    {
        Driver driver("folderDialog", [](QDialog* dialog) { dialog->reject(); });
        edit.browse();
    }
    // The exact stored text, not a converted form of it: any conversion for the chooser must not
    // reach the field unless a folder is chosen.
    EXPECT_EQ(edit.text(), stored);
    EXPECT_EQ(told, 1);  // the first choice only
}

// A save chooser that must take an existing file lets no new name through;
// a plain save chooser does.
TEST_F(FileDialogTest, ASaveChooserThatMustFindItsFileTakesOnlyAnExistingOne) {
    for (const bool mustExist : {false, true}) {
        FileDialogRequest request;
        request.save = true;
        request.mustExist = mustExist;
        request.filter = u"Text files (*.txt)|*.txt||";
        request.initialFolder = Wide(root);
        // Both start at values that neither round expects, so a dialog that was never inspected
        // cannot pass the checks below.
        QFileDialog::FileMode mode = QFileDialog::Directory;
        QFileDialog::AcceptMode accept = QFileDialog::AcceptOpen;
        Driver driver("fileDialog", [&](QDialog* dialog) {
            auto* files = qobject_cast<QFileDialog*>(dialog);
            mode = files->fileMode();
            accept = files->acceptMode();
            dialog->reject();
        });
        EXPECT_FALSE(RunFileDialog(request).has_value());
        EXPECT_EQ(accept, QFileDialog::AcceptSave) << mustExist;
        // The dialog stays a save dialog in both rounds; only the kind of file it accepts changes.
        EXPECT_EQ(mode, mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile) << mustExist;
    }
}
