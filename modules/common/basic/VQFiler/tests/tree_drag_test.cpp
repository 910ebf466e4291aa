// The browser tree's picture while a file is dragged, where the tip of a
// long name goes, and when its menu opens.

#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>

#include "../ui/browser_tree.h"
#include "platform/ui/tree_view.h"
#include "qt_driver.h"

namespace {

using CVQTree = kestrola::ui::TreeView;

class TreeDragTest : public ::testing::Test {
protected:
    TreeDragTest() {
        CVQBrowserItem sub{u"sub", u"/d/sub", true, 0};
        sub.children.push_back({u"inside", u"/d/sub/inside.k6s", false, 2});
        tree.Fill({sub, {u"alpha", u"/d/alpha.k6s", false, 2}, {u"beta", u"/d/beta.k6s", false, 2}},
                  nullptr);
        tree.setGeometry(0, 0, 260, 300);
        tree.show();
        QApplication::processEvents();
    }
    QTreeWidgetItem* Top(int i) { return tree.topLevelItem(i); }
    // The toolkit comes before the first widget.
    const bool app = (App(), true);
    CVQTree tree;
};

TEST_F(TreeDragTest, PictureFollowsTheCursorHeldWhereTheLabelWasGrasped) {
    QTreeWidgetItem* alpha = Top(1);
    const QRect row = tree.visualItemRect(alpha);
    const QPoint pressed(row.right() - 20, row.center().y());
    tree.BeginDrag(alpha, pressed);
    const QWidget* picture = tree.DragPicture();
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(picture->isVisible());
    // Icon, gap and text: wider than the icon, as high as a row at most.
    const QPixmap shown = static_cast<const QLabel*>(picture)->pixmap();
    EXPECT_GT(shown.width(), 17 + 10);
    EXPECT_LE(shown.height(), std::max(row.height(), 16));
    EXPECT_TRUE(shown.save(QString(FILER_TEST_OUTPUT) + "/drag_picture.png"));
    // The hot spot is the grasp on the label, moved past the picture's icon
    // and three pixels up.
    const QPoint hot = tree.DragHotSpot();
    EXPECT_EQ(picture->pos(), tree.viewport()->mapToGlobal(pressed) - hot);
    // Across: the grasp's distance from the label's left edge (the check
    // box and icon of the row come before it), plus the picture's icon.
    EXPECT_GT(hot.x() - 17, 0);
    EXPECT_LT(hot.x() - 17, pressed.x() - row.left() - 16);
    // Down: the grasp's height in the label, less three.
    EXPECT_GE(hot.y() + 3, 0);
    EXPECT_LT(hot.y() + 3, row.height());

    // Wherever the cursor goes, the picture keeps that point under it, over
    // the tree's own items as well as outside it.
    for (const QPoint to : {tree.viewport()->mapToGlobal(tree.visualItemRect(Top(0)).center()),
                            tree.viewport()->mapToGlobal(QPoint(400, 100)),
                            tree.viewport()->mapToGlobal(tree.visualItemRect(Top(2)).center())}) {
        for (int i = 0; i < 4; ++i) tree.DragMove(to);
        EXPECT_EQ(picture->pos(), to - hot);
        EXPECT_TRUE(picture->isVisible());
    }
    // The picture, on screen under the cursor, is not what the cursor finds:
    // the file of the other folder still takes the drop.
    Top(0)->setExpanded(true);
    QApplication::processEvents();
    const QPoint inside =
        tree.viewport()->mapToGlobal(tree.visualItemRect(Top(0)->child(0)).center());
    tree.DragMove(inside);
    for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
    tree.DragMove(inside);
    EXPECT_EQ(tree.Mode(), CVQTree::kDropFolder);
    tree.EndDrag();
    EXPECT_EQ(tree.DragPicture(), nullptr);
}

// A Shift range takes the files of the clicked file's own folder only: the
// files of an open folder shown between the two ends stay out of it.
TEST_F(TreeDragTest, AShiftRangeKeepsToTheFilesOfOneFolder) {
    CVQBrowserItem sub{u"sub", u"/e/sub", true, 0};
    sub.children.push_back({u"inside", u"/e/sub/inside.k6s", false, 2});
    sub.expanded = true;
    tree.ClearAll();
    tree.Fill({{u"alpha", u"/e/alpha.k6s", false, 2}, sub, {u"beta", u"/e/beta.k6s", false, 2}},
              nullptr);
    QApplication::processEvents();
    ASSERT_TRUE(Top(1)->isExpanded());
    auto click = [&](QTreeWidgetItem* item, Qt::KeyboardModifiers keys) {
        const QPoint at = tree.visualItemRect(item).center();
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, at, tree.viewport()->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              keys);
            QApplication::sendEvent(tree.viewport(), &event);
        }
    };
    click(Top(0), Qt::NoModifier);
    click(Top(2), Qt::ShiftModifier);
    QStringList acted;
    for (QTreeWidgetItem* item : tree.ActedOn()) acted << item->text(0);
    EXPECT_EQ(acted, (QStringList{"alpha", "beta"}));
    EXPECT_FALSE(Top(1)->child(0)->isSelected());
}

// Ctrl and Shift clicks build the list without moving the caret: a Shift
// range runs from the file clicked last without a key and adds to the list;
// a file of another folder joins alone.
TEST_F(TreeDragTest, CtrlAndShiftAddToTheListAndLeaveTheCaret) {
    CVQBrowserItem sub{u"sub", u"/f/sub", true, 0};
    sub.children.push_back({u"inside", u"/f/sub/inside.k6s", false, 2});
    sub.expanded = true;
    std::vector<CVQBrowserItem> items{sub};
    for (const char16_t* name : {u"a", u"b", u"c", u"d", u"e"})
        items.push_back({name, std::u16string(u"/f/") + name + u".k6s", false, 2});
    tree.ClearAll();
    tree.Fill(items, nullptr);
    QApplication::processEvents();
    auto item = [&](const char* text) {
        return tree.findItems(text, Qt::MatchExactly | Qt::MatchRecursive).value(0);
    };
    auto click = [&](const char* text, Qt::KeyboardModifiers keys) {
        const QPoint at = tree.visualItemRect(item(text)).center();
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, at, tree.viewport()->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              keys);
            QApplication::sendEvent(tree.viewport(), &event);
        }
    };
    auto acted = [&] {
        QStringList texts;
        for (QTreeWidgetItem* one : tree.ActedOn()) texts << one->text(0);
        return texts;
    };
    const struct {
        const char* text;
        Qt::KeyboardModifiers keys;
        QStringList listed;
    } steps[] = {
        {"a", Qt::NoModifier, {"a"}},
        {"c", Qt::ControlModifier, {"a", "c"}},
        {"e", Qt::ShiftModifier, {"a", "b", "c", "d", "e"}},
        {"b", Qt::ControlModifier, {"a", "c", "d", "e"}},
        {"inside", Qt::ControlModifier, {"inside", "a", "c", "d", "e"}},
        {"sub", Qt::ControlModifier, {"inside", "a", "c", "d", "e"}},
        {"a", Qt::ControlModifier, {"inside", "c", "d", "e"}},
        {"b", Qt::NoModifier, {"b"}},
        {"inside", Qt::ShiftModifier, {"inside", "b"}},
    };
    for (const auto& step : steps) {
        QTreeWidgetItem* caret = tree.currentItem();
        click(step.text, step.keys);
        EXPECT_EQ(acted(), step.listed) << step.text;
        if (step.keys != Qt::NoModifier) {
            EXPECT_EQ(tree.currentItem(), caret) << step.text;
        }
        EXPECT_FALSE(tree.Editing()) << step.text;
    }
}

// A right click on a file of the list makes that file the current one, so
// that the menu's commands on one file (rename, copy) take the file clicked,
// and the list stays for those on every listed file.
TEST_F(TreeDragTest, ARightClickInTheListMakesTheClickedFileCurrentAndKeepsTheList) {
    auto press = [&](QTreeWidgetItem* item, Qt::KeyboardModifiers keys) {
        const QPoint at = tree.visualItemRect(item).center();
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, at, tree.viewport()->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              keys);
            QApplication::sendEvent(tree.viewport(), &event);
        }
    };
    int opened = 0;
    tree.m_ContextMenu = [&] { ++opened; };
    QTreeWidgetItem *alpha = Top(1), *beta = Top(2);
    press(alpha, Qt::NoModifier);
    press(beta, Qt::ControlModifier);
    ASSERT_EQ(tree.currentItem(), alpha);
    const QPoint at = tree.visualItemRect(beta).center();
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, tree.viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree.viewport(), &menu);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(tree.currentItem(), beta);
    QStringList acted;
    for (QTreeWidgetItem* item : tree.ActedOn()) acted << item->text(0);
    EXPECT_EQ(acted, (QStringList{"alpha", "beta"}));
}

TEST_F(TreeDragTest, TipOfACutNameGoesToTheCornerWhenItRunsOffTheScreen) {
    QTreeWidgetItem* beta = Top(2);
    const QPoint cursor = tree.viewport()->mapToGlobal(tree.visualItemRect(beta).center());
    bool profile = true;
    tree.m_ProfileLoaded = [&] { return profile; };
    // A short name is seen whole: no tip.
    EXPECT_FALSE(tree.TipPlace(beta, cursor).has_value());
    // A long name as the folder gave it (not a label edit, which renames).
    const auto name = [&](int length) {
        const QSignalBlocker quiet(&tree);
        beta->setText(0, QString(length, QChar('w')));
    };
    // Cut by the tree but within the screen: beside the cursor.
    name(40);
    ASSERT_TRUE(tree.TipPlace(beta, cursor).has_value());
    EXPECT_EQ(*tree.TipPlace(beta, cursor), cursor);
    // Past the screen's right edge: at (30, 30), but only with a profile.
    const int screenWidth = tree.screen()->geometry().width();
    name(screenWidth / 4);
    EXPECT_EQ(*tree.TipPlace(beta, cursor), QPoint(30, 30));
    profile = false;
    EXPECT_EQ(*tree.TipPlace(beta, cursor), cursor);
    // The tree shows it when the toolkit asks for a tip.
    profile = true;
    const QPoint local = tree.visualItemRect(beta).center();
    QHelpEvent help(QEvent::ToolTip, local, cursor);
    QApplication::sendEvent(tree.viewport(), &help);
    EXPECT_EQ(help.isAccepted(), true);
}

TEST_F(TreeDragTest, MenuOpensOnAnItemOrOnAnEmptyTreeOnly) {
    int opened = 0;
    tree.m_ContextMenu = [&] { ++opened; };
    auto rightClick = [&](QPoint at) {
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, tree.viewport()->mapToGlobal(at));
        QApplication::sendEvent(tree.viewport(), &menu);
    };
    rightClick(tree.visualItemRect(Top(1)).center());
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(tree.currentItem(), Top(1));
    rightClick(QPoint(10, 280));
    EXPECT_EQ(opened, 1);
    tree.ClearAll();
    rightClick(QPoint(10, 280));
    EXPECT_EQ(opened, 2);
}

}  // namespace
