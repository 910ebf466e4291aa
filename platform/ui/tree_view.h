#pragma once
// The toolkit widget behind TreeControl (tree_control.h). Only platform/ui
// and tests include this header.

#include <QIcon>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/tree_control.h"

namespace kestrola::ui {

class TreeView : public QTreeWidget {
public:
    explicit TreeView(QWidget* parent = nullptr);

    TreeAction m_Deferred;
    std::vector<std::u16string> m_Paths;  // one per item; item data (index << 1) | folder bit

    void Fill(const std::vector<TreeEntry>& items, QTreeWidgetItem* parent);
    bool FillPending(size_t count = 2000);
    void ClearAll();
    int32_t IndexOf(QTreeWidgetItem* item) const;
    bool IsFolder(QTreeWidgetItem* item) const;
    bool IsPlaceholder(QTreeWidgetItem* item) const;
    QTreeWidgetItem* ItemOfPath(const std::u16string& path) const;
    bool IsLoaded(QTreeWidgetItem* item) const;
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
    std::function<void()> m_RequestRefresh;
    std::function<void()> m_ContextMenu;
    void SetImageFiles(const std::vector<std::filesystem::path>& files);
    QIcon Icon(int32_t image) const;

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
    QTreeWidgetItem* Make(const TreeEntry& entry);
    std::vector<QIcon> m_Icons;  // by image index; null: the platform's icon
    void Post(const TreeAction& action);
    void ScrollLine();
    void Highlight(QTreeWidgetItem* item, bool on);
    // A Ctrl or Shift click: the clicked file joins (or, with Ctrl, leaves)
    // the list of files acted on; the caret stays where it was.
    void MultiSelect(QTreeWidgetItem* item, Qt::KeyboardModifiers keys);
    bool m_bSwallowRelease = false;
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
    std::vector<TreeEntry> m_Pending;
    size_t m_nPendingAt = 0;
};

// The widget of a control (tests drive it directly).
TreeView& treeView(TreeControl& control);
inline QTreeWidgetItem* qtItem(TreeItem* item) { return reinterpret_cast<QTreeWidgetItem*>(item); }
inline TreeItem* treeItem(QTreeWidgetItem* item) { return reinterpret_cast<TreeItem*>(item); }

}  // namespace kestrola::ui
