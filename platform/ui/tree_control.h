#pragma once
// A tree of folders and files for a module's panel: one label per item, a
// check box on every file, labels edited in place, and the tree's own
// dragging (a file dropped onto a window of a given kind, or moved into a
// folder). The user's actions are not run in the tree's notifications: each
// is kept as the pending action, and the owner runs it on its next pass.
// No toolkit type crosses this header; items are opaque handles that stay
// valid until the tree is filled again or cleared.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/gdi_types.h"

namespace kestrola::ui {

struct TreeEntry {
    std::u16string text;  // the label
    std::u16string path;  // what the item stands for, kept by index
    bool folder = false;
    int32_t image = 0;         // 0 closed folder, 1 open folder, else a file's kind
    bool placeholder = false;  // stands for a folder's unread content
    bool bold = false;
    bool checked = false;
    bool expanded = false;
    std::vector<TreeEntry> children;
};

// The pending action: 1 expand/collapse, 2 rename (text), 3 check-box click
// (value 1 checked), 13 open, 14 move into the folder of the item whose
// index is the value.
struct TreeAction {
    int32_t kind = 0;
    int32_t index = -1;
    int32_t value = 0;
    std::u16string text;
};

struct TreeItem;  // opaque
class TreeView;   // the toolkit widget (tree_view.h, for platform/ui and tests)

class TreeControl {
public:
    TreeControl();
    // The widget goes with the control unless a window holds it.
    ~TreeControl();
    TreeControl(const TreeControl&) = delete;
    TreeControl& operator=(const TreeControl&) = delete;

    // False once the window that held the widget took it along.
    bool Alive() const;
    // Puts the tree into the window, filling it; false when it was there.
    bool HostIn(HWND window);
    bool IsHostedIn(HWND window) const;
    // Whether the tree is shown on the screen (its window and the tree).
    bool IsVisible() const;

    // Items below parent (the top level when null). At the top level the
    // first page is shown at once and the rest added by FillPending.
    void Fill(const std::vector<TreeEntry>& items, TreeItem* parent);
    // Adds the next items not shown yet; false when none is left.
    bool FillPending(size_t count = 2000);
    void ClearAll();

    // Index of the item's entry (its path in Paths()), -1 for none.
    int32_t IndexOf(TreeItem* item) const;
    bool IsFolder(TreeItem* item) const;
    TreeItem* ItemOfPath(const std::u16string& path) const;
    const std::vector<std::u16string>& Paths() const;
    // The path of the item, empty for none.
    std::u16string PathOf(TreeItem* item) const;
    // Whether the item's file is checked, or for a folder any file below it.
    bool IsLoaded(TreeItem* item) const;
    bool IsChecked(TreeItem* item) const;
    // Sets the check box without a pending action.
    void SetCheckedQuietly(TreeItem* item, bool checked);
    // Whether the tree shows no item.
    bool IsEmpty() const;
    // Every item, in the order shown.
    std::vector<TreeItem*> AllItems() const;
    // Replaces a folder's placeholder child by the entries; false when the
    // folder has no placeholder (already read).
    bool FillPlaceholder(TreeItem* folder, const std::vector<TreeEntry>& items);
    bool HasOnlyPlaceholder(TreeItem* folder) const;

    TreeItem* Current() const;
    // Makes the item current; keepSelection leaves the selection as it is.
    void SetCurrent(TreeItem* item, bool keepSelection = false);
    void ClearSelection();
    // The multi-selection when there is one, else the current item.
    std::vector<TreeItem*> ActedOn() const;
    // Starts editing the item's label.
    void Edit(TreeItem* item);

    TreeAction& Pending();

    // Asked after every posted action so that the owner's pass runs it.
    void SetRequestRefresh(std::function<void()> request);
    // Whether a user profile is loaded (where a long label's tip goes).
    void SetProfileLoaded(std::function<bool()> loaded);
    // The kind of the window under the cursor while dragging (13: a drop
    // there opens the file); asked for the innermost window that has one.
    void SetWindowKind(std::function<int32_t(HWND)> kind);
    // The right-click menu.
    void SetContextMenu(std::function<void()> menu);
    // The picture of each image (by the entries' image index) for the items
    // filled after; an image without a readable file shows the platform's
    // folder or file icon. Pictures without transparency take black as it.
    void SetImageFiles(const std::vector<std::filesystem::path>& files);

    TreeView& View();

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};

}  // namespace kestrola::ui
