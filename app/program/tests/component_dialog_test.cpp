// The configuration browser's "Installed Components" dialog, asked for from
// an instrument thread and served on the GUI thread, driven by clicks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "app/program/tests/prompt_dialog_driver.h"
#include "hardware/QVConfigBrowserComponent/installed_components.h"
#include "platform/os/text.h"
#include "platform/ui/application.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/window_object.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using prompt_dialog_testing::click;
using prompt_dialog_testing::shown;

// Pictures are written to the build's output folder and not to the test's scratch folder, so they
// outlast TearDown. The result of save() is not checked: a picture that can't be written fails no
// test.
const fs::path kPictures = fs::path(KESTROLA_PROGRAM_TEST_OUTPUT_DIR) / "hardware_dialogs";

// Finds the first visible QMessageBox among the application's top-level windows, or returns null.
// The visibility test matters because Qt keeps listing a closed box until the widget is destroyed.
QWidget* messageBox() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(widget) && widget->isVisible()) return widget;
    return nullptr;
}

// Reads one column of the named tree in the order its rows are displayed, which is how the tests
// check sorting. A tree that isn't found gives an empty list, so the caller's comparison fails
// instead of dereferencing null.
QStringList column(QWidget* dialog, const char* list, int c) {
    QStringList out;
    auto* tree = dialog->findChild<QTreeWidget*>(QString::fromLatin1(list));
    for (int i = 0; tree && i < tree->topLevelItemCount(); ++i) out << tree->topLevelItem(i)->text(c);
    return out;
}

// Gives each test a folder for its XML, saved text and archives. A test builds a
// CInstalledComponentsDlg from that XML and passes two functions to ask(): the first requests the
// dialog, the second is called repeatedly and moves the open windows on. A step counter in the
// test remembers how far the second has got between calls.
class ComponentDialogTest : public prompt_dialog_testing::PromptDialogTest {
protected:
    void SetUp() override {
        PromptDialogTest::SetUp();
        // A folder of this test's own: the others run beside it.
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test name keeps tests in parallel processes apart, and the process id keeps two runs
        // of the same test apart.
        folder = fs::temp_directory_path() /
                 ("component-dialog-" + std::string(test->name()) + "-" + std::to_string(::getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override {
        PromptDialogTest::TearDown();
        // The prepared answer belongs to no particular dialog, so it is taken back here; otherwise
        // a later test in this process could be given this test's path.
        kestrola::ui::setFileDialogAnswerForTests(std::nullopt);
        fs::remove_all(folder);
    }

    fs::path folder;
};

// The rows go in as zeta, Alpha, beta with versions ending in 3, 1, 2 and must show as Alpha,
// beta, zeta with 1, 2, 3. That proves whole rows are moved, not just the names.
TEST_F(ComponentDialogTest, TheInventoryIsShownSortedAndSavedAsText) {
    const fs::path xml = folder / "Components.xml";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the model reads the file.
    std::ofstream(xml) << "<TarvekUlmen>"
                          "<Component Filename=\"zeta.dll\" Version=\"1.0.0.3\" DateCreated=\"Monday\"/>"
                          "<Component Filename=\"Alpha.dll\" Version=\"1.0.0.1\" DateCreated=\"Tuesday\"/>"
                          "<Component Filename=\"beta.dll\" Version=\"1.0.0.2\" DateCreated=\"Friday\"/>"
                          "<Related-Component Filename=\"msxml3.dll\" Version=\"\" DateCreated=\"\"/>"
                          "</TarvekUlmen>";
    kestrola::browser::CInstalledComponentsDlg model(xml);
    ASSERT_TRUE(model.FillFromComponentsXml());
    const fs::path text = folder / "Components Info.txt";
    // Set before the dialog runs, so that the click on "saveToFile" finds its path ready and no
    // file window has to be driven.
    kestrola::ui::setFileDialogAnswerForTests(kestrola::ui::fromQString(QString::fromStdString(text.string())));

    int step = 0;
    // Starts at a value the test doesn't expect, so a request that was never answered can't pass
    // for the 1 that OK gives.
    int32_t result = -7;
    ask([&] { result = QVErrorPrompt().RunComponentDialog(model.Request()); },
        [&] {
            QWidget* dialog = shown("installedComponents");
            // The dialog stays visible over several calls; without the step check each of them
            // would queue the clicks again.
            if (!dialog || step > 0) return;
            step = 1;
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Installed Components"));
            EXPECT_EQ(column(dialog, "components", 0),
                      QStringList({QStringLiteral("Alpha.dll"), QStringLiteral("beta.dll"), QStringLiteral("zeta.dll")}));
            EXPECT_EQ(column(dialog, "components", 1),
                      QStringList({QStringLiteral("1.0.0.1"), QStringLiteral("1.0.0.2"), QStringLiteral("1.0.0.3")}));
            EXPECT_EQ(column(dialog, "thirdParty", 0), QStringList({QStringLiteral("msxml3.dll")}));
            fs::create_directories(kPictures);
            dialog->grab().save(QString::fromStdString((kPictures / "installed_components.png").string()));
            // The clicks are queued to run after this callback has returned, with the dialog as
            // context, so Qt drops them if it is destroyed first. Saving comes first because OK
            // ends the dialog.
            QTimer::singleShot(0, dialog, [dialog] {
                click(dialog->findChild<QPushButton*>(QStringLiteral("saveToFile")));
                click(dialog->findChild<QPushButton*>(QStringLiteral("ok")));
            });
        });
    EXPECT_EQ(result, 1);
    // Binary mode keeps the line ends as written, since the checks below look for \r\n.
    std::ifstream in(text, std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // rfind with position 0 can match at the very start only, so this is a "starts with" test.
    EXPECT_EQ(saved.rfind("Installed Pellwin Components\r\nFile Name: Alpha.dll\r\nVersion:   1.0.0.1\r\n", 0), 0u)
        << saved;
    EXPECT_NE(saved.find("\r\n\r\n\r\nInstalled Third Party Components\r\nFile Name: msxml3.dll\r\n"),
              std::string::npos);
}

// The first target, "out", is missing but its parent exists, and the archive must appear. The
// second lies below a folder "missing" that doesn't exist, and nothing may be packed. Both cases
// use the same model, so the empty status expected in the second also shows that the first one's
// text isn't carried over.
TEST_F(ComponentDialogTest, ZipInfoPacksIntoTheChosenFolderAndShowsWhereOnlyOnceItExists) {
    const fs::path xml = folder / "Components.xml";
    std::ofstream(xml) << "<TarvekUlmen><Component Filename=\"a.so\" Version=\"\" DateCreated=\"\"/></TarvekUlmen>";
    kestrola::browser::CInstalledComponentsDlg model(xml);
    ASSERT_TRUE(model.FillFromComponentsXml());
    struct Case {
        fs::path target;
        bool packed;
    };
    for (const Case& c : {Case{folder / "out", true}, Case{folder / "missing" / "out", false}}) {
        int step = 0;
        QString status;
        ask([&] { QVErrorPrompt().RunComponentDialog(model.Request()); },
            [&] {
                // Step 0 clicks "zipInfo", 1 fills in the chooser, 2 waits for the outcome, and
                // 100 matches no branch, so nothing is clicked twice. The message box is looked
                // for before the dialog, which can still be visible behind it.
                if (QWidget* dialog = shown("installedComponents"); dialog && step == 0) {
                    step = 1;
                    QTimer::singleShot(0, dialog, [dialog] {
                        click(dialog->findChild<QPushButton*>(QStringLiteral("zipInfo")));
                    });
                } else if (QWidget* choose = shown("selectDirectory"); choose && step == 1) {
                    step = 2;
                    EXPECT_EQ(choose->windowTitle(), QStringLiteral("Select Directory"));
                    if (c.packed) {
                        fs::create_directories(kPictures);
                        choose->grab().save(QString::fromStdString((kPictures / "select_directory.png").string()));
                    }
                    choose->findChild<QLineEdit*>(QStringLiteral("folder"))
                        ->setText(QString::fromStdString(c.target.string()));
                    QTimer::singleShot(0, choose, [choose] {
                        click(choose->findChild<QPushButton*>(QStringLiteral("ok")));
                    });
                } else if (QWidget* box = messageBox(); box && step == 2) {
                    box->close();  // the failure, when a box is shown at all
                } else if (QWidget* back = shown("installedComponents");
                           back && step >= 2 && step < 100 && !shown("selectDirectory")) {
                    // The chooser is hidden before the packing after it has run:
                    // a packing is over once its status is set. A failure leaves
                    // the status empty whenever it is read.
                    const QString now = back->findChild<QLabel*>(QStringLiteral("status"))->text();
                    // Leaving without changing the step means the next call looks again.
                    if (c.packed && now.isEmpty()) return;
                    status = now;
                    step = 100;
                    QTimer::singleShot(0, back, [back] {
                        click(back->findChild<QPushButton*>(QStringLiteral("ok")));
                    });
                }
            });
        EXPECT_EQ(fs::exists(c.target / "qvsupportinfo.zip"), c.packed);
        if (c.packed)
            EXPECT_EQ(status, QStringLiteral("Support Info Zip File successfully created as:\n ") +
                                  QString::fromStdString((c.target / "qvsupportinfo.zip").string()));
        else
            EXPECT_EQ(status, QString());
    }
}

// Cancelling the folder choice packs nothing and leaves the status as it
// was; "Print Info" does nothing at all.
TEST_F(ComponentDialogTest, CancellingTheFolderChoiceAndPrintInfoChangeNothing) {
    const fs::path xml = folder / "Components.xml";
    std::ofstream(xml) << "<TarvekUlmen><Component Filename=\"a.so\" Version=\"\" DateCreated=\"\"/></TarvekUlmen>";
    kestrola::browser::CInstalledComponentsDlg model(xml);
    ASSERT_TRUE(model.FillFromComponentsXml());
    const fs::path target = folder / "out";
    const QString packed = QStringLiteral("Support Info Zip File successfully created as:\n ") +
                           QString::fromStdString((target / "qvsupportinfo.zip").string());
    int step = 0;
    QString afterCancel, afterPrint;
    // Starts true so that the check at the end fails if the last step isn't reached.
    bool boxAfterPrint = true;
    ask([&] { QVErrorPrompt().RunComponentDialog(model.Request()); },
        [&] {
            QWidget* dialog = shown("installedComponents");
            QWidget* choose = shown("selectDirectory");
            // Dereferences the dialog, so it may be called only in branches that have found it
            // non-null.
            const auto status = [dialog] { return dialog->findChild<QLabel*>(QStringLiteral("status"))->text(); };
            if (dialog && !choose && step == 0) {
                step = 1;  // a first archive, so the status has a text
                QTimer::singleShot(0, dialog, [dialog] { click(dialog->findChild<QPushButton*>(QStringLiteral("zipInfo"))); });
            } else if (choose && step == 1) {
                step = 2;
                choose->findChild<QLineEdit*>(QStringLiteral("folder"))->setText(QString::fromStdString(target.string()));
                QTimer::singleShot(0, choose, [choose] { click(choose->findChild<QPushButton*>(QStringLiteral("ok"))); });
            } else if (dialog && !choose && step == 2) {
                // The chooser is hidden before the packing after it has run:
                // the packing is over once the status is set.
                if (status().isEmpty()) return;
                step = 3;
                ASSERT_EQ(status(), packed);
                // The first archive is removed so that its absence at the end proves the cancelled
                // choice wrote no new one.
                fs::remove(target / "qvsupportinfo.zip");
                QTimer::singleShot(0, dialog, [dialog] { click(dialog->findChild<QPushButton*>(QStringLiteral("zipInfo"))); });
            } else if (choose && step == 3) {
                step = 4;
                // A folder is typed in before cancelling, so a cancel that packed all the same
                // would leave "other" behind.
                choose->findChild<QLineEdit*>(QStringLiteral("folder"))->setText(QString::fromStdString((folder / "other").string()));
                QTimer::singleShot(0, choose, [choose] { click(choose->findChild<QPushButton*>(QStringLiteral("cancel"))); });
            } else if (dialog && !choose && step == 4) {
                step = 5;
                afterCancel = status();
                // The status and the message box are read in the same callback as the click,
                // before OK is queued.
                click(dialog->findChild<QPushButton*>(QStringLiteral("printInfo")));
                afterPrint = status();
                boxAfterPrint = messageBox() != nullptr;
                QTimer::singleShot(0, dialog, [dialog] { click(dialog->findChild<QPushButton*>(QStringLiteral("ok"))); });
            }
        });
    // Reaching 5 shows that each stage ran, so the texts compared below were really read from the
    // dialog.
    EXPECT_EQ(step, 5);
    EXPECT_EQ(afterCancel.toStdString(), packed.toStdString());
    EXPECT_EQ(afterPrint.toStdString(), packed.toStdString());
    EXPECT_FALSE(boxAfterPrint);
    EXPECT_FALSE(fs::exists(target / "qvsupportinfo.zip"));
    EXPECT_FALSE(fs::exists(folder / "other"));
}

}  // namespace
