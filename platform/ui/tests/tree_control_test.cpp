// The tree control through its toolkit-free face: entries found again by
// index and path, a folder's unread content replaced once, and the pending
// action a user's click leaves (and a quiet change does not).
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/ui/tests/test_app.h"
#include "platform/ui/tree_control.h"
#include "platform/ui/tree_view.h"

namespace kestrola::ui {
namespace {

std::vector<TreeEntry> Folder() {
    TreeEntry sub{u"sub", u"/d/sub", true, 0};
    TreeEntry unread;
    unread.text = u"...";
    unread.placeholder = true;
    sub.children.push_back(unread);
    TreeEntry a{u"a", u"/d/a.k6s", false, 2};
    TreeEntry b{u"b", u"/d/b.k6s", false, 2};
    b.checked = true;
    return {sub, a, b};
}

class TreeControlTest : public ::testing::Test {
protected:
    TreeControlTest() {
        tree.SetRequestRefresh([this] { ++requests; });
        tree.Fill(Folder(), nullptr);
    }
    // The toolkit comes before the first widget.
    const bool app = (testing::ensureApp(), true);
    TreeControl tree;
    int requests = 0;
};

TEST_F(TreeControlTest, EntriesAreFoundByPathAndIndexAndPlaceholdersAreNone) {
    EXPECT_FALSE(tree.IsEmpty());
    EXPECT_EQ(tree.Paths(), (std::vector<std::u16string>{u"/d/sub", u"/d/a.k6s", u"/d/b.k6s"}));
    // The placeholder is shown but stands for no entry.
    ASSERT_EQ(tree.AllItems().size(), 4u);
    EXPECT_EQ(tree.IndexOf(tree.AllItems()[1]), -1);
    EXPECT_EQ(tree.IndexOf(nullptr), -1);
    TreeItem* sub = tree.ItemOfPath(u"/d/sub");
    TreeItem* b = tree.ItemOfPath(u"/d/b.k6s");
    ASSERT_NE(sub, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(tree.ItemOfPath(u"/d/none"), nullptr);
    EXPECT_TRUE(tree.IsFolder(sub));
    EXPECT_FALSE(tree.IsFolder(b));
    EXPECT_EQ(tree.PathOf(b), u"/d/b.k6s");
    EXPECT_TRUE(tree.IsChecked(b));
    // A folder counts as loaded only through a checked file below it.
    EXPECT_FALSE(tree.IsLoaded(sub));
    EXPECT_TRUE(tree.IsLoaded(b));
}

TEST_F(TreeControlTest, AFoldersUnreadContentIsReplacedOnce) {
    TreeItem* sub = tree.ItemOfPath(u"/d/sub");
    ASSERT_TRUE(tree.HasOnlyPlaceholder(sub));
    TreeEntry inside{u"inside", u"/d/sub/inside.k6s", false, 2};
    inside.checked = true;
    ASSERT_TRUE(tree.FillPlaceholder(sub, {inside}));
    EXPECT_FALSE(tree.HasOnlyPlaceholder(sub));
    EXPECT_FALSE(tree.FillPlaceholder(sub, {inside}));
    EXPECT_EQ(tree.AllItems().size(), 4u);
    EXPECT_TRUE(tree.IsLoaded(sub));
    EXPECT_EQ(tree.PathOf(tree.ItemOfPath(u"/d/sub/inside.k6s")), u"/d/sub/inside.k6s");
    // A file has no placeholder to replace.
    EXPECT_FALSE(tree.FillPlaceholder(tree.ItemOfPath(u"/d/a.k6s"), {inside}));
}

TEST_F(TreeControlTest, AClickLeavesThePendingActionAQuietChangeNone) {
    TreeItem* a = tree.ItemOfPath(u"/d/a.k6s");
    tree.SetCheckedQuietly(a, true);
    EXPECT_TRUE(tree.IsChecked(a));
    EXPECT_EQ(tree.Pending().kind, 0);
    EXPECT_EQ(requests, 0);
    // The user's click on the check box: kind 3 with the new state.
    qtItem(a)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(tree.Pending().kind, 3);
    EXPECT_EQ(tree.Pending().index, tree.IndexOf(a));
    EXPECT_EQ(tree.Pending().value, 0);
    EXPECT_EQ(requests, 1);
    // An edited label: the rename waits for the owner, the old name stays.
    qtItem(a)->setText(0, QStringLiteral("renamed"));
    EXPECT_EQ(tree.Pending().kind, 2);
    EXPECT_EQ(tree.Pending().text, u"renamed");
    EXPECT_EQ(qtItem(a)->text(0), QStringLiteral("a"));
    EXPECT_EQ(requests, 2);
}

// Opening a folder by its button leaves the pending action 1 and asks for
// the owner's pass, which reads the folder in place of its placeholder: a
// folder opened and not read would show the placeholder until some other
// pass came.
TEST_F(TreeControlTest, OpeningOrClosingAFolderAsksForThePassThatReadsIt) {
    TreeItem* sub = tree.ItemOfPath(u"/d/sub");
    qtItem(sub)->setExpanded(true);
    EXPECT_EQ(tree.Pending().kind, 1);
    EXPECT_EQ(tree.Pending().index, tree.IndexOf(sub));
    EXPECT_EQ(tree.Pending().value, 1);
    EXPECT_EQ(requests, 1);
    qtItem(sub)->setExpanded(false);
    EXPECT_EQ(tree.Pending().kind, 1);
    EXPECT_EQ(tree.Pending().value, 0);
    EXPECT_EQ(requests, 2);
    // A fill that shows a folder open is no action of the user's.
    tree.Pending() = {};
    TreeEntry open{u"open", u"/d/open", true, 0};
    open.expanded = true;
    open.children.push_back(TreeEntry{u"x", u"/d/open/x.k6s", false, 2});
    tree.Fill({open}, nullptr);
    EXPECT_EQ(tree.Pending().kind, 0);
    EXPECT_EQ(requests, 2);
}

TEST_F(TreeControlTest, TheWidgetGoesWithTheControlUnlessAWindowHoldsIt) {
    QPointer<TreeView> alone;
    {
        TreeControl control;
        alone = &treeView(control);
        EXPECT_TRUE(control.Alive());
    }
    EXPECT_TRUE(alone.isNull());
    // A window that holds the widget takes it along; the control sees it.
    auto* window = new QWidget();
    TreeControl held;
    treeView(held).setParent(window);
    delete window;
    EXPECT_FALSE(held.Alive());
}

}  // namespace
}  // namespace kestrola::ui
