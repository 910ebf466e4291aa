// The uninstaller on a scratch installation: list lines inside the folder
// deleted with their emptied folders and the progress they give, lines
// that climb out or are absolute refused with nothing outside touched, the
// menu group, desktop entry, data folders and key removed, Cancel changing
// nothing, the clean-up mode, and the window pictured.

#include <gtest/gtest.h>

#include <fstream>

#include <QApplication>
#include <QColor>
#include <QDialog>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include "platform/os/clock.h"
#include "platform/os/registry.h"
#include "platform/os/testing/scratch_folder.h"
#include "platform/ui/application.h"
#include "tools/uninstall/uninstall.h"
#include "tools/uninstall/uninstall_window.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrola;

void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

class UninstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        os::resetRegistryForTests(root() / "registry", root() / "manifest");
        places_ = {root() / "prefix" / "Kestrola6", root() / "applications" / "Kestrola6",
                   root() / "Desktop" / "Kestrola6.desktop", root() / "data" / "Kestrola"};
        program_ = places_.installFolder / "VQUninst";
        touch(program_);
        touch(places_.installFolder / "Kestrola");
        touch(places_.installFolder / "modules" / "filters" / "VQFiler.so");
        touch(places_.installFolder / "Parameters" / "Kestrola.ini");
        touch(places_.dataFolder / "settings.ini");
        touch(root() / "prefix" / "outside.txt");
        touch(root() / "elsewhere" / "x");
        // The install step's entries, key and list.
        uninstall::writeInstallation(places_, program_);
        // Two lines that must never be followed.
        std::ofstream(places_.installFolder / "FileList.txt", std::ios::app)
            << "../outside.txt\r\n" << (root() / "elsewhere" / "x").string() << "\n";
    }
    fs::path root() const { return scratch_.path(); }

    kestrola::testing::ScratchFolder scratch_;
    uninstall::Places places_;
    fs::path program_;
};

TEST_F(UninstallTest, ListLinesResolveOnlyInsideTheFolder) {
    const fs::path folder = "/opt/k";
    struct Case {
        const char* line;
        std::optional<fs::path> expected;
    };
    const Case cases[] = {
        {"a/b/c.so", folder / "a" / "b" / "c.so"},
        {"a\\b\\c.so", folder / "a" / "b" / "c.so"},
        {"./x", folder / "x"},
        {"../x", std::nullopt},
        {"a/../../x", std::nullopt},
        {"a/../x", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"C:\\Windows\\x", std::nullopt},
        {"", std::nullopt},
        {"./", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(uninstall::resolveInside(folder, c.line), c.expected) << c.line;
}

TEST_F(UninstallTest, AnInstallationIsRemovedWholeAndNothingOutside) {
    ASSERT_TRUE(os::regGetString(HKEY_LOCAL_MACHINE, uninstall::kUninstallKey, u"DisplayName"));
    for (const char* name : uninstall::kMenuEntries)
        ASSERT_TRUE(fs::exists(places_.menuFolder / (std::string(name) + ".desktop")));
    // Four files of the tree (the program among them), then the two bad lines.
    ASSERT_EQ(uninstall::readFileList(places_.installFolder).size(), 6u);
    std::vector<int> steps;
    std::vector<std::string> refused;
    uninstall::runUninstall(places_, {[&](int p) { steps.push_back(p); },
                                      [&](const std::string& l) { refused.push_back(l); }},
                            program_);
    EXPECT_EQ(steps, (std::vector<int>{28, 42, 57, 71, 85, 100, 0}));
    EXPECT_EQ(refused.size(), 2u);
    EXPECT_FALSE(fs::exists(places_.installFolder));
    EXPECT_FALSE(fs::exists(places_.menuFolder));
    EXPECT_FALSE(fs::exists(places_.desktopEntry));
    EXPECT_FALSE(fs::exists(places_.dataFolder));
    EXPECT_FALSE(os::regGetString(HKEY_LOCAL_MACHINE, uninstall::kUninstallKey, u"DisplayName"));
    EXPECT_TRUE(fs::exists(root() / "prefix" / "outside.txt"));
    EXPECT_TRUE(fs::exists(root() / "elsewhere" / "x"));
}

TEST_F(UninstallTest, FourLinesGiveFortySixtyEightyAndAHundred) {
    std::ofstream(places_.installFolder / "FileList.txt", std::ios::trunc)
        << "Kestrola\nmodules/filters/VQFiler.so\nVQUninst\nnot-there\n";
    // A menu group that holds something else stays.
    touch(places_.menuFolder / "Other.desktop");
    std::vector<int> steps;
    uninstall::runUninstall(places_, {[&](int p) { steps.push_back(p); }, {}});
    EXPECT_EQ(steps, (std::vector<int>{40, 60, 80, 100, 0}));
    EXPECT_FALSE(fs::exists(places_.installFolder / "modules"));
    EXPECT_TRUE(fs::exists(places_.menuFolder / "Other.desktop"));
    EXPECT_FALSE(fs::exists(places_.menuFolder / "Kestrola.desktop"));
}

// An empty line of the list names no file: it counts for the progress like
// any line and is no refusal (the window would say a line was refused).
TEST_F(UninstallTest, AnEmptyListLineCountsForTheProgressAndIsNoRefusal) {
    std::ofstream(places_.installFolder / "FileList.txt", std::ios::trunc) << "Kestrola\r\n\r\n\nVQUninst\n";
    std::vector<int> steps;
    std::vector<std::string> refused;
    uninstall::runUninstall(places_, {[&](int p) { steps.push_back(p); },
                                      [&](const std::string& l) { refused.push_back(l); }});
    EXPECT_EQ(steps, (std::vector<int>{40, 60, 80, 100, 0}));
    EXPECT_TRUE(refused.empty());
    EXPECT_FALSE(fs::exists(places_.installFolder / "Kestrola"));
    EXPECT_FALSE(fs::exists(program_));
    EXPECT_TRUE(fs::exists(places_.installFolder / "modules" / "filters" / "VQFiler.so")) << "not listed";
}

// A folder of the list line that is a link out of the installation is not
// followed: the file behind it stays and the line is refused; the link
// itself is the installation's and goes with it.
TEST_F(UninstallTest, AListLineThroughALinkOutOfTheFolderIsRefused) {
    const fs::path victim = root() / "elsewhere" / "notes.txt";
    touch(victim);
    fs::create_directory_symlink(root() / "elsewhere", places_.installFolder / "linked");
    std::ofstream(places_.installFolder / "FileList.txt", std::ios::trunc)
        << "linked/notes.txt\nKestrola\n";
    std::vector<std::string> refused;
    uninstall::runUninstall(places_, {{}, [&](const std::string& l) { refused.push_back(l); }});
    EXPECT_TRUE(fs::exists(victim));
    EXPECT_EQ(refused, (std::vector<std::string>{"linked/notes.txt"}));
    EXPECT_FALSE(fs::exists(places_.installFolder / "Kestrola"));
}

// A line longer than the list's limit is refused whole: cut short, its
// first 259 characters would name another file, which must stay.
TEST_F(UninstallTest, AnOverlongLineIsRefusedAndTheFileItsPrefixNamesStays) {
    const std::string prefix = "modules/" + std::string(259 - 8, 'p');
    const fs::path kept = places_.installFolder / prefix;
    touch(kept);
    std::ofstream(places_.installFolder / "FileList.txt", std::ios::trunc)
        << prefix << "-longer.so\nKestrola\n";
    std::vector<std::string> refused;
    std::vector<int> steps;
    uninstall::runUninstall(places_, {[&](int p) { steps.push_back(p); },
                                      [&](const std::string& l) { refused.push_back(l); }});
    EXPECT_TRUE(fs::exists(kept));
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0], prefix + "-longer.so");
    EXPECT_EQ(steps, (std::vector<int>{66, 100, 0}));
    EXPECT_FALSE(fs::exists(places_.installFolder / "Kestrola"));
}

TEST_F(UninstallTest, CleanUpRemovesTheFileAndLeavesAFolderThatStillHoldsOthers) {
    os::TestClock clock;
    os::installClockForTests(&clock);
    const auto before = clock.now();
    uninstall::cleanUp(program_);
    EXPECT_GE(clock.now() - before, std::chrono::milliseconds(5500));
    EXPECT_FALSE(fs::exists(program_));
    EXPECT_TRUE(fs::exists(places_.installFolder / "Kestrola"));
    os::installClockForTests(nullptr);
}

TEST_F(UninstallTest, TheWindowCancelsWithoutChangeAndUninstallsOnItsButton) {
    ui::ensureApplication();
    const fs::path pictures = fs::path(KESTROLA_UNINSTALL_TEST_OUTPUT_DIR);
    {
        uninstall::UninstallWindow window(places_, program_);
        window.show();
        QApplication::processEvents();
        window.window()->grab().save(
            QString::fromStdString((pictures / "uninstall_window.png").string()));
        window.window()->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
        EXPECT_FALSE(window.done());
    }
    EXPECT_TRUE(fs::exists(places_.installFolder / "FileList.txt"));
    EXPECT_TRUE(fs::exists(places_.desktopEntry));
    uninstall::UninstallWindow window(places_, program_);
    window.show();
    QDialog* shown = window.window();
    // The product's icon, for the title bar and the task switcher alike.
    EXPECT_EQ(shown->windowTitle(), QStringLiteral("Kestrola6 Uninstall"));
    const QImage icon = shown->windowIcon().pixmap(32, 32).toImage();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.pixelColor(6, 6), QColor(0xDC, 0xE6, 0xF0)) << "the face";
    EXPECT_EQ(icon.pixelColor(1, 16), QColor(0x34, 0x49, 0x5E)) << "the frame";
    // Centred on the work area by its edges, the right and bottom ones
    // exclusive: (left + right) / 2 less half the window.
    const QRect area = QApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(shown->pos(), QPoint((2 * area.left() + area.width()) / 2 - shown->width() / 2,
                                   (2 * area.top() + area.height()) / 2 - shown->height() / 2));
    auto* go = shown->findChild<QPushButton*>(QStringLiteral("uninstall"));
    go->click();
    EXPECT_TRUE(window.done());
    EXPECT_EQ(go->text(), QStringLiteral("Exit"));
    EXPECT_TRUE(shown->findChild<QLabel*>(QStringLiteral("status"))
                    ->text()
                    .startsWith(QStringLiteral("Uninstall complete.")));
    EXPECT_EQ(shown->findChild<QProgressBar*>(QStringLiteral("progress"))->value(), 0);
    QApplication::processEvents();
    shown->grab().save(QString::fromStdString((pictures / "uninstall_complete.png").string()));
    EXPECT_FALSE(fs::exists(places_.installFolder));
    go->click();
    EXPECT_EQ(shown->result(), QDialog::Accepted);
}

}  // namespace
