#pragma once
// The file browser's tree: folders and data files of the data folder with a
// check mark on every file whose data is open. Actions on files are not done
// in the tree's notifications: they are kept as the deferred action and run
// by the next refresh.

#include <QPointer>
#include <QTimer>
#include <QTreeWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../browser_model.h"
#include "sdk/vq_status.h"

// The module's own tree control; the namespace keeps it apart from the
// program's data tree of the same name.
namespace vqfiler {

class CVQTree : public QTreeWidget {
public:
    explicit CVQTree(QWidget* parent = nullptr);

    // Deferred action: 1 expand/collapse, 2 rename, 3 check-box click, 13 open,
    // 14 move into the folder of the item whose index is the value.
    struct Deferred {
        int32_t kind = 0;
        int32_t index = -1;
        int32_t value = 0;
        std::u16string text;
    };
    Deferred m_Deferred;
    std::vector<std::u16string> m_Paths;  // one per item; item data (index << 1) | folder bit

    // Items below parent (the top level when null). At the top level the
    // first page is shown at once and the rest added by FillPending.
    void Fill(const std::vector<CVQBrowserItem>& items, QTreeWidgetItem* parent);
    // Adds the next items not shown yet; false when none is left.
    bool FillPending(size_t count = 2000);
    void ClearAll();
    int32_t IndexOf(QTreeWidgetItem* item) const;
    bool IsFolder(QTreeWidgetItem* item) const;
    QTreeWidgetItem* ItemOfPath(const std::u16string& path) const;
    // Whether the item's file is open, or for a folder any file below it.
    bool IsLoaded(QTreeWidgetItem* item) const;
    // The files to act on: the multi-selection when there is one, else the
    // current item.
    std::vector<QTreeWidgetItem*> ActedOn() const;

    // Dragging, in global screen positions. Over a widget that answers the
    // graph-area kind the drop opens the file; over an item of another
    // folder it moves the file there; above or below the tree it scrolls.
    enum DropMode { kDropNone = 0, kDropArea = 1, kDropFolder = 2, kScrollUp = 3, kScrollDown = 4 };
    // The press point is in viewport coordinates; without one, the middle of
    // the item's text.
    void BeginDrag(QTreeWidgetItem* item, std::optional<QPoint> pressedAt = std::nullopt);
    void DragMove(const QPoint& global);
    void EndDrag();
    bool Dragging() const { return m_bDragging; }
    bool Editing() const { return state() == EditingState; }
    DropMode Mode() const { return m_nDropMode; }
    // The picture of the dragged item's icon and text that follows the
    // cursor, and the point of it the cursor holds.
    const QWidget* DragPicture() const { return m_pDragPicture.get(); }
    QPoint DragHotSpot() const { return m_DragHotSpot; }
    // Where the tip of an item's cut-off text goes (none while the text is
    // seen whole): beside the cursor, or at (30, 30) of the screen when the
    // text runs past the screen's right edge while a user profile is loaded.
    std::optional<QPoint> TipPlace(QTreeWidgetItem* item, const QPoint& cursor) const;
    std::function<bool()> m_ProfileLoaded;
    // The widget kind of a window under the cursor (13: a graph area).
    std::function<int32_t(QWidget*)> m_WindowKind;
    // Asked after every posted action so that the refresh runs it.
    std::function<void()> m_RequestRefresh;
    // The right-click menu of the panel.
    std::function<void()> m_ContextMenu;

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    QRect TextRect(QTreeWidgetItem* item) const;
    void ShowDragPicture(bool on);
    QTreeWidgetItem* Make(const CVQBrowserItem& entry);
    void Post(const Deferred& action);
    void ScrollLine();
    void Highlight(QTreeWidgetItem* item, bool on);
    bool m_bDragging = false;
    int32_t m_nMoves = 0;
    QTreeWidgetItem* m_pDragged = nullptr;
    QTreeWidgetItem* m_pDropTarget = nullptr;
    DropMode m_nDropMode = kDropNone;
    QPoint m_PressAt;
    QTreeWidgetItem* m_pPressed = nullptr;
    QTimer m_ScrollTimer;
    std::unique_ptr<QWidget> m_pDragPicture;
    QPoint m_DragHotSpot;
    bool m_bFilling = false;
    std::vector<CVQBrowserItem> m_Pending;
    size_t m_nPendingAt = 0;
};

// The browser panel's state: the tree, the folder it shows and its watch.
class CVQBrowser {
public:
    CVQBrowser();
    ~CVQBrowser();
    // The tree, made again when the window that held it took it along.
    CVQTree& Tree();
    // Run on every tree made (the panel connects it to the program).
    std::function<void(CVQTree&)> m_OnNewTree;

    // Rebuilds when the folder or the marks changed, the watch fired or a
    // rebuild was asked; then runs the deferred action.
    void Refresh(CVQStatus* ctx);
    // "Delete": the current item's file or folder goes to the trash.
    bool DeleteCurrent(CVQStatus* ctx);
    // Whether a loaded data has this file (canonical paths compared exactly).
    static int32_t LoadedDataOf(const std::u16string& path, CVQStatus* ctx);

    // The panel's commands on the current item (codes of the manager's
    // command table); Multi runs one for every item of the multi-selection.
    void Oper(int32_t code, int32_t value, CVQStatus* ctx);
    void Multi(int32_t code, int32_t value, CVQStatus* ctx);
    const std::u16string& CopySource() const { return m_CopySource; }
    // The path of the current item, empty when there is none.
    std::u16string CurrentPath() const;
    // Makes "New folder" (or the next free name) in the folder; the user
    // names it once the tree is built again.
    bool MakeNewFolder(std::u16string folder, CVQStatus* ctx);

private:
    void Rebuild(CVQStatus* ctx);
    void RunDeferred(CVQStatus* ctx);
    void Rename(const std::u16string& path, const std::u16string& name, CVQStatus* ctx);
    void PasteInto(const std::u16string& source, QTreeWidgetItem* target, bool move,
                   CVQStatus* ctx);
    // Owned here while it has no parent window, by that window once hosted.
    QPointer<CVQTree> m_pTree;
    std::u16string m_CopySource;
    std::u16string m_NewFolder;  // made by "New folder": edited after the rebuild
    CVQFolderWatch m_Watch;
    std::u16string m_Folder;
    int32_t m_nDataCount = -1;
    int32_t m_nTreeMode = 0;
    // The recent or project files instead of the folder; false: the folder.
    bool FillWithList(CVQStatus* ctx);
    bool m_bBuilt = false;
};

}  // namespace vqfiler
