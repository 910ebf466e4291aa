// The file tab's browser as its panel declares it and a person uses it:
// the menu commands, renaming, copying, dragging and selecting several files.

#include <QApplication>
#include <QMouseEvent>
#include <algorithm>
#include <fstream>
#include <set>

#include "../browser_model.h"
#include "../file_list_commands.h"
#include "../file_lists.h"
#include "../file_options.h"
#include "../filer_state.h"
#include "../ui/beter_commands.h"
#include "../ui/browser_panel.h"
#include "../ui/browser_tree.h"
#include "app/assembly/testing/recording_widger.h"
#include "app/core/general_call.h"
#include "app/core/root.h"
#include "filer_fixture.h"
#include "platform/os/folders.h"
#include "platform/os/win_constants.h"
#include "platform/ui/tree_view.h"
#include "platform/ui/window.h"
#include "platform/ui/window_object.h"
#include "qt_driver.h"
#include "sdk/name_key.h"
#include "sdk/vq_widget_kinds.h"

namespace {

// The tree control's widget, driven directly.
[[maybe_unused]] kestrola::ui::TreeView& TreeWidgetOf(vqfiler::CVQBrowser& browser) {
    return kestrola::ui::treeView(browser.Tree());
}

using vqfiler::CVQBrowser;
using CVQTree = kestrola::ui::TreeView;

// Records the declarations; a host widget gets a real window.
class PanelRecorder final : public kestrola::testing::RecordingWidger {
public:
    HWND host = 0;

    int32_t AddWidget(int32_t kind, const void* text, CVQVar* node, uint32_t flags, int32_t a,
                      int32_t b, const char* image, const void* tip) override {
        RecordingWidger::AddWidget(kind, text, node, flags, a, b, image, tip);
        return kind == VQW_KIND_HOST ? static_cast<int32_t>(host) : 0;
    }
};

class FilerBrowserTest : public FilerTest {
protected:
    FilerBrowserTest() {
        App();
        StartFiler();
        LoadUserProfile();
        data = folder / "My Spectra";
        std::filesystem::create_directories(data / "sub");
        for (const char* name : {"a.k6s", "b.k6s", "c.k6s", "Raman.k6s"}) Saved(data / name);
        Saved(data / "sub" / "inside.k6s");
        Data()["Info"]["DataFolder"] = Wide(data).c_str();
    }
    void Saved(const std::filesystem::path& path) {
        const int32_t id = NewSpectrum(4);
        const std::u16string file = Wide(path);
        int32_t save = id, size = 0;
        ASSERT_EQ(LoadSave(0x1, &save, &file, &size), S_OK);
        DataNode(id).Remove(1);
    }
    QTreeWidgetItem* Item(CVQTree& tree, const QString& text) {
        QTreeWidgetItemIterator it(&tree);
        for (; *it; ++it)
            if ((*it)->text(0) == text) return *it;
        return nullptr;
    }
    QStringList Top(CVQTree& tree) {
        QStringList texts;
        for (int i = 0; i < tree.topLevelItemCount(); ++i) texts << tree.topLevelItem(i)->text(0);
        return texts;
    }
    static void Click(CVQTree& tree, QTreeWidgetItem* item, Qt::KeyboardModifiers keys) {
        const QPoint at = tree.visualItemRect(item).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, tree.viewport()->mapToGlobal(at),
                          Qt::LeftButton, Qt::LeftButton, keys);
        QApplication::sendEvent(tree.viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, tree.viewport()->mapToGlobal(at),
                            Qt::LeftButton, Qt::NoButton, keys);
        QApplication::sendEvent(tree.viewport(), &release);
    }
    std::filesystem::path data;
};

TEST_F(FilerBrowserTest, PanelHostsTheTreeAndDeclaresItsMenuInBalancedGroups) {
    kestrola::ui::RegisterWindowClass(
        u"FilerTestHost",
        [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
            return kestrola::ui::DefWindowProcW(window, message, wParam, lParam);
        },
        -1, 0);
    PanelRecorder w;
    w.host = kestrola::ui::CreateWindowExW(0, u"FilerTestHost", u"", WS_VISIBLE | WS_OVERLAPPED, 0,
                                           0, 300, 300, 0, 0);
    ASSERT_NE(w.host, 0u);
    CVQBrowser& browser = vqfiler::ModuleBrowser();
    vqfiler::BuildRightFilePanel(&w, gui);
    int32_t depth = 0;
    for (const auto& d : w.widgets) {
        depth += d.kind == VQW_KIND_OPEN_GROUP ? 1 : d.kind == VQW_KIND_CLOSE_GROUP ? -1 : 0;
        ASSERT_GE(depth, 0);
    }
    EXPECT_EQ(depth, 0);
    std::vector<std::string> entries;
    for (const auto& d : w.widgets)
        if (d.kind == VQW_KIND_MENU_ENTRY) entries.push_back(d.text);
    EXPECT_EQ(entries, (std::vector<std::string>{
                           "Restore default", "Set as acquisition project", "Open", "New folder",
                           "Batch export    ", "KR6 format", "KR5 format", "SPC format",
                           "TXT format", "Rename", "Delete", "Copy", "Paste"}));
    EXPECT_EQ(TreeWidgetOf(browser).parentWidget(), kestrola::ui::windowWidget(w.host));
    EXPECT_EQ(Top(TreeWidgetOf(browser)), (QStringList{"sub", "a", "b", "c", "Raman"}));
    // No folder is current: the folder-tree export is greyed.
    EXPECT_TRUE(w.Find(VQW_KIND_MENU_ENTRY, "Batch export    ")->flags & VQWF_DISABLED);
    EXPECT_FALSE(w.Find(VQW_KIND_MENU_ENTRY, "Set as acquisition project")->flags & VQWF_DISABLED);

    TreeWidgetOf(browser).resize(260, 200);
    QApplication::processEvents();
    EXPECT_TRUE(TreeWidgetOf(browser).grab().save(QString(FILER_TEST_OUTPUT) + "/browser_panel.png"));

    // A list mode (bit 0x1: the recent files) greys the project entries.
    ModuleParams(gui)["TreeMode"] = 1;
    PanelRecorder again;
    vqfiler::BuildRightFilePanel(&again, gui);
    EXPECT_TRUE(again.Find(VQW_KIND_MENU_ENTRY, "Set as acquisition project")->flags &
                VQWF_DISABLED);
    EXPECT_TRUE(again.Find(VQW_KIND_MENU_ENTRY, "New folder")->flags & VQWF_DISABLED);
    ModuleParams(gui)["TreeMode"] = 0;

    // The menu runs its commands on the current item.
    TreeWidgetOf(browser).setCurrentItem(Item(TreeWidgetOf(browser), "b"));
    const auto* open = w.Find(VQW_KIND_MENU_ENTRY, "Open");
    open->method(open->object, open->p1, 0, gui);
    EXPECT_NE(CVQBrowser::LoadedDataOf(Wide(data / "b.k6s"), gui), 0);
    // The window goes and takes the tree along; the next pass makes a new one.
    const QPointer<CVQTree> hosted = &TreeWidgetOf(browser);
    kestrola::ui::DestroyWindow(w.host);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(hosted.isNull());
    browser.Refresh(gui);
    EXPECT_EQ(Top(TreeWidgetOf(browser)), (QStringList{"sub", "a", "b", "c", "Raman"}));
    EXPECT_TRUE(TreeWidgetOf(browser).m_WindowKind != nullptr);
}

// The browser listed only the native and a few older types: a text, XML or
// picture file the open dialog offers was missing from the data folder's
// tree. Every data file the program opens is listed, with its picture;
// other files are not.
TEST_F(FilerBrowserTest, TheFolderListsEveryDataFileTheProgramOpens) {
    const std::filesystem::path kinds = folder / "kinds";
    std::filesystem::create_directories(kinds);
    const struct {
        const char* name;
        int32_t image;  // -1: not listed
    } cases[] = {
        {"a.k6s", 2},  {"b.spc", 6},  {"c.txt", 2},  {"d.CSV", 2},  {"e.asc", 2},
        {"f.xml", 2},  {"g.tif", 2},  {"h.bmp", 2},  {"i.jpg", 8},  {"j.k6ss", 2},
        {"k.ms0", 2},  {"l.rpl", 2},  {"m.k6m", 3},  {"n.ini", -1}, {"o.log", -1},
        {"p.vbs", -1}, {"noext", -1},
    };
    for (const auto& c : cases) std::ofstream(kinds / c.name) << "x";
    const std::vector<CVQBrowserItem> items =
        ReadBrowserFolder(Wide(kinds), 0, CVQFolderReadOptions{});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string stem = Wide(std::filesystem::path(c.name).stem());
        const auto found = std::find_if(items.begin(), items.end(), [&](const auto& item) {
            return item.text == stem;
        });
        if (c.image < 0) {
            EXPECT_EQ(found, items.end());
        } else {
            ASSERT_NE(found, items.end());
            EXPECT_EQ(found->image, c.image);
            EXPECT_FALSE(found->folder);
        }
    }
}

TEST_F(FilerBrowserTest, RenameTakesOnlyAPlainNameAndNeverAnOpenFile) {
    CVQBrowser browser;
    CVQTree& tree = TreeWidgetOf(browser);
    browser.Refresh(gui);
    struct Case {
        const char16_t* typed;
        const char* file;  // what exists afterwards, empty: refused
    };
    // A name longer than a file name may be: the move fails, and the user is told.
    const std::u16string tooLong(300, u'n');
    const Case cases[] = {
        {u"../outside", ""}, {u"sub/inside2", ""}, {u"bad\x01name", ""}, {u"..", ""},
        {u"b", ""},  // taken: the question says so
        {tooLong.c_str(), ""},
        {u"  renamed ", "renamed.k6s"},
    };
    for (const Case& c : cases) {
        VQHeadlessPrompt().ClearLog();
        QTreeWidgetItem* item = Item(tree, "a");
        ASSERT_NE(item, nullptr) << kestrola::os::utf16ToUtf8(c.typed);
        item->setText(0, QString::fromStdU16String(c.typed));
        EXPECT_EQ(item->text(0), "a");  // shown unchanged until the folder is read again
        browser.Refresh(gui);
        browser.Refresh(gui);
        const std::string typed = kestrola::os::utf16ToUtf8(c.typed);
        if (*c.file) {
            EXPECT_TRUE(std::filesystem::exists(data / c.file)) << typed;
            EXPECT_FALSE(std::filesystem::exists(data / "a.k6s")) << typed;
            std::filesystem::rename(data / c.file, data / "a.k6s");
            browser.Refresh(gui);
        } else {
            EXPECT_TRUE(std::filesystem::exists(data / "a.k6s")) << typed;
            ASSERT_EQ(VQHeadlessPrompt().Asked().size(), 1u) << typed;
            EXPECT_EQ(VQHeadlessPrompt().Asked()[0].title, u"Rename");
        }
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "outside.k6s"));
    EXPECT_FALSE(std::filesystem::exists(data / "sub" / "inside2.k6s"));

    // The file of an open data, and a folder holding one, keep their names.
    tree.show();
    Item(tree, "inside")->setCheckState(0, Qt::Checked);
    browser.Refresh(gui);
    EXPECT_NE(CVQBrowser::LoadedDataOf(Wide(data / "sub" / "inside.k6s"), gui), 0);
    for (const char* text : {"inside", "sub"}) {
        QTreeWidgetItem* item = Item(tree, text);
        tree.setCurrentItem(item);
        browser.Oper(2, 0, gui);
        EXPECT_FALSE(tree.Editing()) << text;
    }
    tree.setCurrentItem(Item(tree, "c"));
    browser.Oper(2, 0, gui);
    EXPECT_TRUE(tree.Editing());
}

TEST_F(FilerBrowserTest, ACheckMarkFollowsWhetherTheFileIsLoaded) {
    // A file the program cannot read: the box checked by the click does not stay checked.
    {
        std::ofstream broken(data / "broken.k6s", std::ios::binary);
        broken << "not a data file";
    }
    CVQBrowser browser;
    CVQTree& tree = TreeWidgetOf(browser);
    tree.show();
    browser.Refresh(gui);
    ASSERT_NE(Item(tree, "broken"), nullptr);
    const int32_t before = DataCount();
    Item(tree, "broken")->setCheckState(0, Qt::Checked);
    browser.Refresh(gui);
    browser.Refresh(gui);
    EXPECT_EQ(DataCount(), before);
    EXPECT_EQ(Item(tree, "broken")->checkState(0), Qt::Unchecked);

    // A loaded file whose box is cleared while its data stays (its close is
    // still asked about, or refused): the mark comes back.
    Item(tree, "a")->setCheckState(0, Qt::Checked);
    browser.Refresh(gui);
    browser.Refresh(gui);  // the marks are read again for the new count
    const int32_t loaded = CVQBrowser::LoadedDataOf(Wide(data / "a.k6s"), gui);
    ASSERT_NE(loaded, 0);
    DataNode(loaded)["Title"] = u"changed";  // a changed data is not closed at once
    Item(tree, "a")->setCheckState(0, Qt::Unchecked);
    browser.Refresh(gui);
    browser.Refresh(gui);
    EXPECT_EQ(CVQBrowser::LoadedDataOf(Wide(data / "a.k6s"), gui), loaded);
    EXPECT_EQ(Item(tree, "a")->checkState(0), Qt::Checked);
}

TEST_F(FilerBrowserTest, CopyPasteAndDraggingMoveOrOpenFiles) {
    CVQBrowser browser;
    CVQTree& tree = TreeWidgetOf(browser);
    browser.Refresh(gui);
    tree.setCurrentItem(Item(tree, "Raman"));
    browser.Oper(11, 0, gui);
    tree.setCurrentItem(Item(tree, "sub"));
    browser.Oper(12, 0, gui);
    browser.Oper(12, 0, gui);
    EXPECT_TRUE(std::filesystem::exists(data / "sub" / "Raman.k6s"));
    EXPECT_TRUE(std::filesystem::exists(data / "sub" / "Raman (2).k6s"));
    // A file's own folder takes a copy under a free name.
    tree.setCurrentItem(Item(tree, "a"));
    browser.Oper(12, 0, gui);
    EXPECT_TRUE(std::filesystem::exists(data / "Raman (2).k6s"));
    EXPECT_TRUE(std::filesystem::exists(data / "Raman.k6s"));
    browser.Refresh(gui);

    QWidget area;
    area.setGeometry(400, 0, 200, 200);
    area.show();
    tree.setGeometry(0, 0, 260, 300);
    tree.show();
    QApplication::processEvents();
    tree.m_WindowKind = [&](QWidget* w) { return w == &area ? 13 : 0; };
    auto globalOf = [&](QTreeWidgetItem* item) {
        return tree.viewport()->mapToGlobal(tree.visualItemRect(item).center());
    };
    auto drag = [&](const char* text, QPoint to) {
        tree.BeginDrag(Item(tree, text));
        for (int i = 0; i < 4; ++i) tree.DragMove(to);
        const auto mode = tree.Mode();
        tree.EndDrag();
        browser.Refresh(gui);
        browser.Refresh(gui);
        return mode;
    };
    QTreeWidgetItem* sub = nullptr;
    // Onto an item of its own folder, a file or a folder: nothing.
    EXPECT_EQ(drag("b", globalOf(Item(tree, "c"))), CVQTree::kDropNone);
    EXPECT_EQ(drag("b", globalOf(Item(tree, "sub"))), CVQTree::kDropNone);
    EXPECT_TRUE(std::filesystem::exists(data / "b.k6s"));
    EXPECT_FALSE(std::filesystem::exists(data / "sub" / "b.k6s"));
    // Onto a file of another folder: into that folder.
    sub = Item(tree, "sub");
    sub->setExpanded(true);
    browser.Refresh(gui);
    EXPECT_EQ(drag("a", globalOf(Item(tree, "inside"))), CVQTree::kDropFolder);
    EXPECT_TRUE(std::filesystem::exists(data / "sub" / "a.k6s"));
    EXPECT_FALSE(std::filesystem::exists(data / "a.k6s"));
    // Onto the folder it lies in, from below: nothing to move.
    EXPECT_EQ(drag("inside", globalOf(Item(tree, "sub"))), CVQTree::kDropNone);
    // Out of a folder onto a file of the folder above: into that folder.
    EXPECT_EQ(drag("a", globalOf(Item(tree, "b"))), CVQTree::kDropFolder);
    EXPECT_TRUE(std::filesystem::exists(data / "a.k6s"));
    EXPECT_FALSE(std::filesystem::exists(data / "sub" / "a.k6s"));
    // Onto a graph area: opened and marked.
    const int32_t before = DataCount();
    EXPECT_EQ(drag("c", area.mapToGlobal(QPoint(50, 50))), CVQTree::kDropArea);
    EXPECT_EQ(DataCount(), before + 1);
    EXPECT_NE(CVQBrowser::LoadedDataOf(Wide(data / "c.k6s"), gui), 0);
    EXPECT_EQ(Item(tree, "c")->checkState(0), Qt::Checked);
    // Below the tree: it scrolls until the cursor comes back.
    tree.BeginDrag(Item(tree, "a"));
    for (int i = 0; i < 4; ++i) tree.DragMove(tree.viewport()->mapToGlobal(QPoint(10, 400)));
    EXPECT_EQ(tree.Mode(), CVQTree::kScrollDown);
    tree.EndDrag();
    // A trash that cannot take the file keeps it, and the user is told.
    const std::filesystem::path records = TrashFilesFolder().parent_path() / "info";
    // Only the scratch trash of this test process.
    ASSERT_NE(records.string().find("kestrola-tests-"), std::string::npos) << records;
    std::filesystem::remove_all(records);
    std::filesystem::create_directories(records.parent_path());
    std::ofstream(records) << "not a folder";
    VQHeadlessPrompt().ClearLog();
    tree.setCurrentItem(Item(tree, "c"));
    browser.Oper(10, 0, gui);
    EXPECT_TRUE(std::filesystem::exists(data / "c.k6s"));
    ASSERT_EQ(VQHeadlessPrompt().Asked().size(), 1u);
    EXPECT_EQ(VQHeadlessPrompt().Asked()[0].title, u"Delete");
    std::filesystem::remove(records);
    // A name the trash holds without a record of its own is taken: the file
    // goes under the next free name, restorable by its record.
    std::filesystem::create_directories(TrashFilesFolder());
    std::ofstream(TrashFilesFolder() / "c.k6s") << "left without a record";
    VQHeadlessPrompt().ClearLog();
    tree.setCurrentItem(Item(tree, "c"));
    browser.Oper(10, 0, gui);
    EXPECT_FALSE(std::filesystem::exists(data / "c.k6s"));
    EXPECT_TRUE(VQHeadlessPrompt().Asked().empty());
    EXPECT_TRUE(std::filesystem::exists(TrashFilesFolder() / "c.k6s.1"));
    EXPECT_TRUE(std::filesystem::exists(records / "c.k6s.1.trashinfo"));
    EXPECT_FALSE(std::filesystem::exists(records / "c.k6s.trashinfo"));
    browser.Refresh(gui);
    // A folder pasted into itself is refused, and the user is told.
    VQHeadlessPrompt().ClearLog();
    tree.setCurrentItem(Item(tree, "sub"));
    browser.Oper(11, 0, gui);
    tree.setCurrentItem(Item(tree, "inside"));
    browser.Oper(12, 0, gui);
    EXPECT_FALSE(std::filesystem::exists(data / "sub" / "sub"));
    ASSERT_EQ(VQHeadlessPrompt().Asked().size(), 1u);
    EXPECT_EQ(VQHeadlessPrompt().Asked()[0].title, u"Paste");
}

TEST_F(FilerBrowserTest, APasteWhoseCopiedFileIsGoneSaysSo) {
    CVQBrowser browser;
    CVQTree& tree = TreeWidgetOf(browser);
    browser.Refresh(gui);
    tree.setCurrentItem(Item(tree, "Raman"));
    browser.Oper(11, 0, gui);
    std::filesystem::remove(data / "Raman.k6s");
    VQHeadlessPrompt().ClearLog();
    tree.setCurrentItem(Item(tree, "sub"));
    browser.Oper(12, 0, gui);
    EXPECT_FALSE(std::filesystem::exists(data / "sub" / "Raman.k6s"));
    ASSERT_EQ(VQHeadlessPrompt().Asked().size(), 1u);
    EXPECT_EQ(VQHeadlessPrompt().Asked()[0].title, u"Paste");
    EXPECT_NE(VQHeadlessPrompt().Asked()[0].text.find(u"Raman.k6s"), std::u16string::npos);
}

TEST_F(FilerBrowserTest, SeveralFilesOfOneFolderAreSelectedAndOpenedTogether) {
    CVQBrowser browser;
    CVQTree& tree = TreeWidgetOf(browser);
    browser.Refresh(gui);
    tree.resize(260, 300);
    tree.show();
    QApplication::processEvents();
    Click(tree, Item(tree, "a"), Qt::NoModifier);
    Click(tree, Item(tree, "c"), Qt::ShiftModifier);
    auto texts = [&] {
        QStringList shown;
        for (QTreeWidgetItem* item : tree.ActedOn()) shown << item->text(0);
        return shown;
    };
    EXPECT_EQ(texts(), (QStringList{"a", "b", "c"}));
    // A folder never joins a selection of files.
    Click(tree, Item(tree, "sub"), Qt::ControlModifier);
    EXPECT_EQ(texts(), (QStringList{"a", "b", "c"}));
    Click(tree, Item(tree, "b"), Qt::ControlModifier);
    EXPECT_EQ(texts(), (QStringList{"a", "c"}));
    // "Open" opens each one not open yet.
    Item(tree, "a")->setCheckState(0, Qt::Checked);
    browser.Refresh(gui);
    const int32_t before = DataCount();
    browser.Multi(13, 0, gui);
    EXPECT_EQ(DataCount(), before + 1);
    EXPECT_NE(CVQBrowser::LoadedDataOf(Wide(data / "c.k6s"), gui), 0);
    EXPECT_EQ(CVQBrowser::LoadedDataOf(Wide(data / "b.k6s"), gui), 0);
    EXPECT_TRUE(tree.selectedItems().isEmpty());
}

// Each kind of file shows its picture from BITMAPS (the user's copies come
// first): a spectrum, a spectral image, an image and a map told apart, an
// older format with its kind's.
TEST_F(FilerBrowserTest, EachKindOfFileShowsItsOwnPicture) {
    const std::filesystem::path bitmaps = kestrola::os::userDataFolder() / "BITMAPS";
    std::filesystem::create_directories(bitmaps);
    const struct {
        const char* name;
        QRgb colour;
    } pictures[] = {{"Spectrum", 0xFFFF0000}, {"SpIm", 0xFF00FF00}, {"Image", 0xFF0000FF}, {"Map", 0xFFFFFF00}};
    for (const auto& p : pictures) {
        QImage picture(16, 16, QImage::Format_ARGB32);
        picture.fill(p.colour);
        ASSERT_TRUE(picture.save(QString::fromStdString((bitmaps / (std::string(p.name) + ".png")).string())));
    }
    for (const char* name : {"m.k6m", "v.k6v", "i.k6i", "old.spc"}) std::ofstream(data / name) << "x";
    CVQBrowser browser;
    browser.Refresh(gui);
    CVQTree& tree = TreeWidgetOf(browser);
    auto shown = [&](const char* text) -> QRgb {
        QTreeWidgetItem* item = Item(tree, text);
        return item ? item->icon(0).pixmap(16, 16).toImage().pixel(8, 8) : 0;
    };
    const struct {
        const char* text;
        QRgb colour;
    } cases[] = {{"a", 0xFFFF0000}, {"m", 0xFF00FF00}, {"v", 0xFF0000FF}, {"i", 0xFFFFFF00}, {"old", 0xFFFF0000}};
    for (const auto& c : cases) EXPECT_EQ(shown(c.text), c.colour) << c.text;
    std::filesystem::remove_all(bitmaps);
}

TEST_F(FilerBrowserTest, ExpandedFoldersAreRememberedAndTheOldestForgottenPast255) {
    CVQBrowser browser;
    auto key = [](const std::filesystem::path& path) {
        return static_cast<int32_t>(GetHashW(Wide(path).c_str(), 1));
    };
    // The folder key is a short additive hash, so two paths can share one; which ones
    // do depends on the scratch folder's name. Only folders with keys of their own count.
    std::vector<std::filesystem::path> folders;
    std::set<int32_t> keys;
    for (int i = 0; folders.size() < 300; ++i) {
        // Names whose keys do not follow the order they are opened in.
        const auto path = data / ("f" + std::to_string((i * 7919) % 10000));
        if (!keys.insert(key(path)).second) continue;
        folders.push_back(path);
        std::filesystem::create_directories(path);
    }
    const CVQVar status = ModuleParams(gui)["Status"];
    status.Remove(1);
    browser.Refresh(gui);
    auto post = [&](const std::filesystem::path& path, int32_t open) {
        auto& tree = browser.Tree();
        const int32_t index = tree.IndexOf(tree.ItemOfPath(Wide(path)));
        ASSERT_GE(index, 0) << path;
        tree.Pending() = {1, index, open, {}};
        browser.Refresh(gui);
        ASSERT_EQ(static_cast<int32_t>(status[key(path)]), open) << path;
    };
    for (const auto& path : folders) post(path, 1);
    EXPECT_LT(status.GetSize(), 256);
    EXPECT_EQ(status.GetSize(), 255);
    // The first ones opened are the ones forgotten; the last are kept.
    for (int i = 0; i < 45; ++i) EXPECT_EQ(static_cast<int32_t>(status[key(folders[i])]), 0) << i;
    for (int i = 45; i < 300; ++i) EXPECT_EQ(static_cast<int32_t>(status[key(folders[i])]), 1) << i;
    // Collapsing forgets the folder.
    post(folders.back(), 0);
    EXPECT_EQ(static_cast<int32_t>(status[key(folders.back())]), 0);
    EXPECT_EQ(status.GetSize(), 254);
}

TEST_F(FilerBrowserTest, AFolderOpenedAsTheFolderChangesStaysOpen) {
    CVQBrowser browser;
    const CVQVar status = ModuleParams(gui)["Status"];
    status.Remove(1);
    browser.Refresh(gui);
    auto& tree = browser.Tree();
    const int32_t index = tree.IndexOf(tree.ItemOfPath(Wide(data / "sub")));
    ASSERT_GE(index, 0);
    // A file arrives while the user opens the folder: the pass reads the
    // folder again and the opening is kept, remembered and shown.
    Saved(data / "arrived.k6s");
    tree.Pending() = {1, index, 1, {}};
    browser.Refresh(gui);
    const auto key = static_cast<int32_t>(GetHashW(Wide(data / "sub").c_str(), 1));
    EXPECT_EQ(static_cast<int32_t>(status[key]), 1);
    CVQTree& view = TreeWidgetOf(browser);
    ASSERT_NE(Item(view, "inside"), nullptr);
    EXPECT_TRUE(Item(view, "sub")->isExpanded());
}

TEST_F(FilerBrowserTest, FolderCommandsAndTheAcquisitionProject) {
    CVQBrowser browser;
    CVQTree& tree = TreeWidgetOf(browser);
    std::filesystem::create_directories(data / "P" / "S" / "T");
    Saved(data / "P" / "S" / "T" / "run_12.k6s");
    ModuleParams(gui)["Status"][static_cast<int32_t>(GetHashW(Wide(data / "P").c_str(), 1))] = 1;
    ModuleParams(gui)["Status"][static_cast<int32_t>(GetHashW(Wide(data / "P" / "S").c_str(), 1))] = 1;
    ModuleParams(gui)["Status"][static_cast<int32_t>(GetHashW(Wide(data / "P" / "S" / "T").c_str(), 1))] = 1;
    browser.Refresh(gui);
    const CVQVar project = (*gui->m_pParamVars)["Params"]["VqAcquisition"]["Project"];
    ASSERT_NE(Item(tree, "run_12"), nullptr);
    tree.setCurrentItem(Item(tree, "run_12"));
    browser.Oper(9, 0, gui);
    auto level = [&](int i) { return kestrola::os::utf16ToUtf8(project[i].GetWString().c_str()); };
    EXPECT_EQ(level(0), "P");
    EXPECT_EQ(level(1), "S");
    EXPECT_EQ(level(2), "T");
    EXPECT_EQ(level(3), "run");
    // A new project is shown at the next refresh: its folders in bold.
    EXPECT_FALSE(Item(tree, "P")->font(0).bold());
    browser.Refresh(gui);
    ASSERT_NE(Item(tree, "T"), nullptr);
    EXPECT_TRUE(Item(tree, "P")->font(0).bold());
    EXPECT_TRUE(Item(tree, "T")->font(0).bold());
    tree.setCurrentItem(Item(tree, "P"));
    browser.Oper(9, 0, gui);
    EXPECT_EQ(level(0), "P");
    EXPECT_EQ(level(1), "");
    EXPECT_EQ(level(2), "");
    EXPECT_EQ(level(3), "run");

    // "New folder" beside the item, then named at once.
    tree.show();
    tree.setCurrentItem(Item(tree, "a"));
    browser.Oper(15, 0, gui);
    EXPECT_TRUE(std::filesystem::is_directory(data / "New folder"));
    browser.Refresh(gui);
    ASSERT_NE(tree.currentItem(), nullptr);
    EXPECT_EQ(tree.currentItem()->text(0), "New folder");
    EXPECT_TRUE(tree.Editing());
    // A second time it is made once: the one there is opened for editing.
    tree.setCurrentItem(Item(tree, "a"));
    browser.Oper(15, 0, gui);
    EXPECT_FALSE(std::filesystem::exists(data / "New folder (2)"));
    browser.Refresh(gui);
    ASSERT_NE(tree.currentItem(), nullptr);
    EXPECT_EQ(tree.currentItem()->text(0), "New folder");
    EXPECT_TRUE(tree.Editing());
    // A file of that name leaves no folder to make: the user is told.
    std::filesystem::create_directories(data / "held");
    std::ofstream(data / "held" / "New folder") << "a file";
    VQHeadlessPrompt().ClearLog();
    EXPECT_FALSE(browser.MakeNewFolder(Wide(data / "held"), gui));
    ASSERT_EQ(VQHeadlessPrompt().Asked().size(), 1u);
    EXPECT_EQ(VQHeadlessPrompt().Asked()[0].title, u"New folder");

    // The folder field: "My Spectra" is the default's name, anything else a folder.
    const CVQVar info = Data()["Info"];
    info["DataFolderName"] = u"my spectra";
    browser.Oper(8, 0, gui);
    EXPECT_EQ(info["DataFolder"].GetWString().c_str(), Wide(data));
    info["DataFolderName"] = Wide(folder / "elsewhere").c_str();
    browser.Oper(8, 0, gui);
    EXPECT_EQ(info["DataFolder"].GetWString().c_str(), Wide(folder / "elsewhere"));

    // Opening the browser from the options bar.
    Data()["Widgets"]["VQPlayer"]["RightTab"] = 4;
    browser.Oper(22, 3, gui);
    EXPECT_EQ(static_cast<int32_t>(ModuleParams(gui)["TreeMode"]), 3);
    EXPECT_EQ(static_cast<int32_t>(Data()["Widgets"]["VQPlayer"]["RightTab"]), 0);
}

// "..." announces the folder dialog with the folder shown, and takes the
// chosen folder only while the observers of the choice leave it approved;
// "Restore default" drops the folder and has the program set its own.
TEST_F(FilerBrowserTest, AChosenFolderIsTakenOnlyWhenApprovedAndTheDefaultIsRestored) {
    struct Chooser final : IVQFilerServices {
        std::u16string chosen, offered;
        bool ChooseFolder(std::u16string* folder, CVQStatus*) override {
            offered = *folder;
            if (chosen.empty()) return false;
            *folder = chosen;
            return true;
        }
    } chooser;
    // The module's services and the root's calls come back however the test ends.
    struct Restore {
        IVQFilerServices* services;
        CVQRoot& root;
        ~Restore() {
            root.Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked, {});
            root.Calls().Register(VQR_DEFAULT_DATA_FOLDER, VQCallLock::Locked, {});
            Filer().SetServices(services);
        }
    } restore{&Filer().Services(), world->Root()};
    Filer().SetServices(&chooser);
    struct Seen {
        int32_t event, dialog;
        std::u16string text;
    };
    std::vector<Seen> seen;
    int32_t answer = 1;
    world->Root().Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked, {});
    world->Root().Calls().Register(
        VQR_OPERATION_EVENT, VQCallLock::Unlocked, [&](VQGeneralCall& c, int32_t&) {
            if (c.i1 == VQEV_FOLDER_DIALOG)
                seen.push_back({c.i1, c.i2, c.p1 ? static_cast<const char16_t*>(c.p1) : u""});
            if (c.i1 == VQEV_FOLDER_CHOSEN) {
                seen.push_back({c.i1, c.i2, c.p2 ? static_cast<const char16_t*>(c.p2) : u""});
                if (c.p1) *static_cast<int32_t*>(c.p1) = answer;
            }
            return true;
        });
    int32_t defaults = 0;
    world->Root().Calls().Register(VQR_DEFAULT_DATA_FOLDER, VQCallLock::Locked,
                                   [&](VQGeneralCall&, int32_t& r) {
                                       ++defaults;
                                       r = 0;
                                       return true;
                                   });
    CVQBrowser browser;
    const CVQVar info = Data()["Info"];
    const std::u16string before = Wide(data), other = Wide(folder / "other");
    info["DataFolderName"] = u"My Spectra";
    const struct {
        std::u16string chosen;
        int32_t answer;
        std::u16string folder, name;
    } cases[] = {
        {u"", 1, before, u"My Spectra"},  // cancelled: no choice announced
        {other, 0, before, u"My Spectra"},  // an observer refused
        {other, 1, other, other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kestrola::os::utf16ToUtf8(c.chosen) + " " + std::to_string(c.answer));
        seen.clear();
        chooser.chosen = c.chosen;
        answer = c.answer;
        const std::u16string shown = info["DataFolder"].GetWString().c_str();
        browser.Oper(6, 0, gui);
        EXPECT_EQ(chooser.offered, shown) << "the dialog starts at the folder";
        ASSERT_EQ(seen.size(), c.chosen.empty() ? 1u : 2u);
        EXPECT_EQ(seen[0].event, VQEV_FOLDER_DIALOG);
        EXPECT_EQ(seen[0].dialog, VQEV_DIALOG_DATA_SAVE);
        EXPECT_EQ(seen[0].text, shown);
        if (!c.chosen.empty()) {
            EXPECT_EQ(seen[1].dialog, VQEV_DIALOG_DATA_SAVE);
            EXPECT_EQ(seen[1].text, c.chosen);
        }
        EXPECT_EQ(info["DataFolder"].GetWString().c_str(), c.folder);
        EXPECT_EQ(info["DataFolderName"].GetWString().c_str(), c.name);
    }
    browser.Oper(7, 0, gui);
    EXPECT_EQ(defaults, 1);
    EXPECT_FALSE(info["DataFolder"].Exists());
}

}  // namespace

namespace {

TEST_F(FilerBrowserTest, RecentFilesSurviveARestartAndShowNewestFirst) {
    for (const char* name : {"a.k6s", "b.k6s", "c.k6s", "Raman.k6s", "b.k6s", "sub/inside.k6s"})
        AddRecentFile(Wide(data / name).c_str(), gui);
    // The settings the program writes at the end and reads at the next start.
    const std::filesystem::path saved = folder / "profile.bin";
    {
        const CVQVar params = ModuleParams(gui);
        FILE* out = std::fopen(saved.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        int32_t mode = 0;
        params.m_pTree->TreeCall(&params, VQT_WRITE_FILE, out, &mode, nullptr);
        std::fclose(out);
    }
    EXPECT_TRUE(world->EndWorkers());
    world.reset();
    CVQParser::ResetProcessState();
    world = std::make_unique<CVQModuleWorld>(Wide(KESTROLA_STAGE_DIR) + u"/", Wide(folder / "temp") + u"/");
    gui = world->Gui();
    StartFiler();
    EXPECT_FALSE(ModuleParams(gui)["RecentFiles"].Exists());
    {
        const CVQVar params = ModuleParams(gui);
        FILE* in = std::fopen(saved.c_str(), "rb");
        ASSERT_NE(in, nullptr);
        // The branch's path record comes first; the reader takes what follows.
        ASSERT_EQ(std::fseek(in, 56, SEEK_SET), 0);
        int32_t mode = 0;
        params.m_pTree->TreeCall(&params, VQT_READ_FILE, in, &mode, nullptr);
        std::fclose(in);
    }
    const CVQVar files = ModuleParams(gui)["RecentFiles"];
    std::vector<std::string> recent;
    for (int32_t i = 0; i < files.GetSize(); ++i)
        recent.push_back(kestrola::os::utf16ToUtf8(files[i].GetWString().c_str()));
    const std::string d = data.string();
    EXPECT_EQ(recent, (std::vector<std::string>{d + "/c.k6s", d + "/Raman.k6s", d + "/b.k6s",
                                                 d + "/sub/inside.k6s"}));
    kestrola::testing::RecordingWidger w;
    vqfiler::DeclareOpenGroup(&w, 4, gui);
    const auto buttons = w.Of(VQW_KIND_MENU_ENTRY);
    ASSERT_EQ(buttons.size(), 4u);
    EXPECT_EQ(buttons[0]->text, "1. inside    ");
    EXPECT_EQ(buttons[1]->text, "2. b    ");
    EXPECT_EQ(buttons[3]->text, "4. c    ");
    EXPECT_EQ(buttons[0]->p1, 20);
    EXPECT_EQ(buttons[0]->p2, 3);
    EXPECT_EQ(buttons[3]->p2, 0);
}

}  // namespace

namespace {

TEST_F(FilerBrowserTest, TheBrowserShowsTheProjectOrRecentListAndRemovesALine) {
    // The command acts on the module's own browser.
    CVQBrowser& browser = vqfiler::ModuleBrowser();
    CVQTree& tree = TreeWidgetOf(browser);
    const CVQVar params = ModuleParams(gui);
    for (const char* name : {"a.k6s", "Raman.k6s", "sub/inside.k6s"}) {
        const std::u16string path = Wide(data / name);
        params["ProjectFiles"][PathEntryKey(params["ProjectFiles"], path)] = path.c_str();
    }
    AddRecentFile(Wide(data / "c.k6s").c_str(), gui);
    browser.Refresh(gui);
    EXPECT_EQ(Top(tree), (QStringList{"sub", "a", "b", "c", "Raman"}));
    params["TreeMode"] = 2;
    browser.Refresh(gui);
    EXPECT_EQ(Top(tree), (QStringList{"a", "Raman", "inside"}));
    tree.setCurrentItem(Item(tree, "Raman"));
    BeterOper(nullptr, VQI_COMMAND_DEL_FILE, 0, gui);
    browser.Refresh(gui);
    EXPECT_EQ(Top(tree), (QStringList{"a", "inside"}));
    ASSERT_EQ(params["ProjectFiles"].GetSize(), 2);
    // A listed file in a folder whose name only begins like the data
    // folder's is not below it: it leaves the acquisition project alone.
    std::filesystem::create_directories(folder / "My Spectra 2" / "Day");
    Saved(folder / "My Spectra 2" / "Day" / "far_3.k6s");
    const std::u16string far = Wide(folder / "My Spectra 2" / "Day" / "far_3.k6s");
    params["ProjectFiles"][PathEntryKey(params["ProjectFiles"], far)] = far.c_str();
    Filer().m_bRebuild = true;
    browser.Refresh(gui);
    const CVQVar project = (*gui->m_pParamVars)["Params"]["VqAcquisition"]["Project"];
    project[0] = u"Kept";
    ASSERT_NE(Item(tree, "far_3"), nullptr);
    tree.setCurrentItem(Item(tree, "far_3"));
    browser.Oper(9, 0, gui);
    EXPECT_EQ(kestrola::os::utf16ToUtf8(project[0].GetWString().c_str()), "Kept");
    tree.setCurrentItem(Item(tree, "far_3"));
    BeterOper(nullptr, VQI_COMMAND_DEL_FILE, 0, gui);
    browser.Refresh(gui);
    ASSERT_EQ(params["ProjectFiles"].GetSize(), 2);
    // A line opens its file like any file of the browser.
    Item(tree, "inside")->setCheckState(0, Qt::Checked);
    browser.Refresh(gui);
    EXPECT_NE(CVQBrowser::LoadedDataOf(Wide(data / "sub" / "inside.k6s"), gui), 0);
    params["TreeMode"] = 1;
    browser.Refresh(gui);
    // Saved and opened files are recent too, the oldest first.
    QStringList titles;
    for (int32_t i = 0; i < params["RecentTitles"].GetSize(); ++i)
        titles << QString::fromStdU16String(params["RecentTitles"][i].GetWString().c_str());
    EXPECT_EQ(titles.size(), 4);
    EXPECT_EQ(titles.back(), "inside");
    EXPECT_EQ(Top(tree), titles);
    // Only the project list loses lines.
    tree.setCurrentItem(Item(tree, "c"));
    BeterOper(nullptr, VQI_COMMAND_DEL_FILE, 0, gui);
    EXPECT_EQ(params["RecentFiles"].GetSize(), 4);
    EXPECT_EQ(params["ProjectFiles"].GetSize(), 2);
}

}  // namespace
