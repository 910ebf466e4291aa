/*
 * Shows the folder and file entries as tree items and turns what the user does with them into
 * single pending actions for the owner. Filling copies each entry's path into m_Paths and stores
 * its index in the item, so an action carries a number and not a pointer. Label edits, check
 * clicks, expanding and drops all end in Post, which keeps the action in m_Deferred and asks for a
 * refresh. Changes the code makes itself run under m_bFilling or a signal blocker, or they would
 * be posted as the user's. TreeControl passes its calls on to this widget and translates between
 * its opaque handles and the toolkit's items.
 */
#include "platform/ui/tree_view.h"

#include <QApplication>
#include <QBitmap>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/ui/window_object.h"

namespace {

// The index into m_Paths shifted left by one, with the folder bit lowest: the folder at index 5
// holds 11, the file at index 5 holds 10. A placeholder holds -1.
constexpr int kDataRole = Qt::UserRole;
// The label as it was filled in. The change handler compares the item's text with it to tell an
// edited label from a clicked check box.
constexpr int kShownRole = Qt::UserRole + 1;

QIcon ImageIcon(int32_t image) {
    QStyle* style = QApplication::style();
    switch (image) {
        case 0: return style->standardIcon(QStyle::SP_DirClosedIcon);
        case 1: return style->standardIcon(QStyle::SP_DirOpenIcon);
        default: return style->standardIcon(QStyle::SP_FileIcon);
    }
}

QString Q(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

}  // namespace

namespace kestrola::ui {

TreeView::TreeView(QWidget* parent) : QTreeWidget(parent) {
    setObjectName(QStringLiteral("fileBrowser"));
    setHeaderHidden(true);
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Dragging is the tree's own: a drop onto a graph area or a folder is
    // told apart by the window under the cursor.
    setDragEnabled(false);
    m_ScrollTimer.setInterval(50);
    // The timer is not stopped by the move that ends the scrolling: the next tick finds another
    // drop mode and stops it.
    connect(&m_ScrollTimer, &QTimer::timeout, this, [this] {
        if (m_nDropMode == kScrollUp || m_nDropMode == kScrollDown)
            ScrollLine();
        else
            m_ScrollTimer.stop();
    });
    // The toolkit sends this signal for a changed text, check state, icon, font or background
    // alike, so the handler has to find out what happened. Placeholders and items without a path
    // are left out by the index test.
    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
        if (m_bFilling || IndexOf(item) < 0) return;
        const QString shown = item->data(0, kShownRole).toString();
        if (item->text(0) != shown) {
            // An edited label: the refresh renames the file; until then,
            // and when the rename is refused, the old name stays shown.
            const TreeAction rename{2, IndexOf(item), 0, item->text(0).toStdU16String()};
            // Putting the old text back sends the signal again. Without the flag that inner call
            // would find the label unchanged and post a check-box action for a file. The rename
            // was built beforehand because it needs the edited text.
            m_bFilling = true;
            item->setText(0, shown);
            m_bFilling = false;
            Post(rename);
            return;
        }
        // A folder comes here when the two handlers below change its icon outside a fill; it has
        // no check box to report.
        if (IsFolder(item)) return;
        // A check box click: the refresh opens or closes the file's data.
        const bool checked = item->checkState(0) == Qt::Checked;
        Post({3, IndexOf(item), checked ? 1 : 0, {}});
    });
    // The icon follows the state during a fill too, while only the user's own expanding is posted.
    // Fill expands folders under m_bFilling for that reason.
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        item->setIcon(0, Icon(1));
        // The owner's next pass reads the folder in place of its placeholder.
        if (!m_bFilling) Post({1, IndexOf(item), 1, {}});
    });
    connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
        item->setIcon(0, Icon(0));
        if (!m_bFilling) Post({1, IndexOf(item), 0, {}});
    });
}

namespace {
// The number of top-level items Fill shows at once. Of 250 items 100 are shown and 150 wait in
// m_Pending; FillPending(2000) then adds the 150 and returns false, since none is left.
constexpr size_t kFirstPage = 100;
}

// A file that is empty or can't be read still gets a null icon in the list, so that the later
// pictures keep the index the entries use. Icon puts a standard picture in place of a null one.
void TreeView::SetImageFiles(const std::vector<std::filesystem::path>& files) {
    m_Icons.clear();
    for (const std::filesystem::path& file : files) {
        QPixmap picture;
        if (!file.empty()) picture.load(QString::fromStdString(file.string()));
        if (!picture.isNull() && !picture.hasAlphaChannel())
            picture.setMask(picture.createMaskFromColor(Qt::black));
        m_Icons.push_back(picture.isNull() ? QIcon() : QIcon(picture));
    }
}

QIcon TreeView::Icon(int32_t image) const {
    if (image >= 0 && static_cast<size_t>(image) < m_Icons.size() &&
        !m_Icons[static_cast<size_t>(image)].isNull())
        return m_Icons[static_cast<size_t>(image)];
    // Made on the first call, when the application's style is there to ask. The clamp sends an
    // index above 2 to the file icon, so 7 without a picture shows as 2, and a negative one to the
    // closed folder.
    static const QIcon standard[3] = {ImageIcon(0), ImageIcon(1), ImageIcon(2)};
    return standard[std::clamp(image, 0, 2)];
}

// Builds the item with everything below it. An entry takes its index before its children do: a
// folder made first gets 0 and its two files 1 and 2. Indexes follow the order of making, not the
// order shown, since a folder read later adds its paths at the end. The item belongs to no tree
// until the caller adds it.
QTreeWidgetItem* TreeView::Make(const TreeEntry& entry) {
    auto* item = new QTreeWidgetItem(QStringList{Q(entry.text)});
    // A placeholder takes no place in m_Paths and returns before it gets the editable flag or a
    // check box.
    if (entry.placeholder) {
        item->setData(0, kDataRole, -1);
        return item;
    }
    const int32_t index = static_cast<int32_t>(m_Paths.size());
    m_Paths.push_back(entry.path);
    item->setData(0, kDataRole, (index << 1) | (entry.folder ? 1 : 0));
    item->setData(0, kShownRole, Q(entry.text));
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    item->setIcon(0, Icon(entry.image));
    if (entry.bold) {
        QFont font = item->font(0);
        font.setBold(true);
        item->setFont(0, font);
    }
    if (entry.folder) {
        QList<QTreeWidgetItem*> children;
        for (const TreeEntry& child : entry.children) children << Make(child);
        item->addChildren(children);
    } else {
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, entry.checked ? Qt::Checked : Qt::Unchecked);
    }
    return item;
}

// Adds to what is there: neither the items already shown nor m_Paths are emptied here, which is
// ClearAll's work. A top-level call does replace the items still waiting, while a call for a
// folder leaves them alone and shows all its entries at once.
void TreeView::Fill(const std::vector<TreeEntry>& items, QTreeWidgetItem* parent) {
    m_bFilling = true;
    size_t shown = items.size();
    if (!parent) {
        m_Pending.clear();
        m_nPendingAt = 0;
        if (items.size() > kFirstPage) {
            shown = kFirstPage;
            m_Pending.assign(items.begin() + static_cast<ptrdiff_t>(kFirstPage), items.end());
        }
    }
    QList<QTreeWidgetItem*> made;
    for (size_t i = 0; i < shown; ++i) made << Make(items[i]);
    if (parent)
        parent->addChildren(made);
    else
        addTopLevelItems(made);
    // Expanding works only on an item that is already in a view, so it waits until the items have
    // been added.
    for (size_t i = 0; i < shown; ++i)
        if (items[i].folder && items[i].expanded) made[static_cast<qsizetype>(i)]->setExpanded(true);
    m_bFilling = false;
}

// The return value tells whether more items wait after this call, so the call that adds the last
// ones already returns false.
bool TreeView::FillPending(size_t count) {
    if (m_nPendingAt >= m_Pending.size()) return false;
    m_bFilling = true;
    QList<QTreeWidgetItem*> made;
    const size_t end = std::min(m_Pending.size(), m_nPendingAt + count);
    for (size_t i = m_nPendingAt; i < end; ++i) made << Make(m_Pending[i]);
    addTopLevelItems(made);
    for (size_t i = m_nPendingAt; i < end; ++i)
        if (m_Pending[i].folder && m_Pending[i].expanded)
            made[static_cast<qsizetype>(i - m_nPendingAt)]->setExpanded(true);
    m_nPendingAt = end;
    m_bFilling = false;
    return m_nPendingAt < m_Pending.size();
}

// The pending action goes too: its index would point into the paths just emptied, or at another
// file after the next fill.
void TreeView::ClearAll() {
    clear();
    m_Paths.clear();
    m_Pending.clear();
    m_nPendingAt = 0;
    m_Deferred = {};
}

// Gives -1 for null, for a placeholder and for an index past the end of m_Paths, so a result of 0
// or more can be used on m_Paths without another check.
int32_t TreeView::IndexOf(QTreeWidgetItem* item) const {
    if (!item) return -1;
    const int data = item->data(0, kDataRole).toInt();
    if (data < 0) return -1;
    const int32_t index = data >> 1;
    return index < static_cast<int32_t>(m_Paths.size()) ? index : -1;
}

bool TreeView::IsFolder(QTreeWidgetItem* item) const {
    // The test for a value above 0 keeps placeholders out: the lowest bit of -1 is set as well and
    // would make them folders.
    return item && item->data(0, kDataRole).toInt() > 0 && (item->data(0, kDataRole).toInt() & 1);
}

// Walks the items one by one and returns the first with this path. Entries still waiting in
// m_Pending or behind a placeholder have no item yet and are not found.
QTreeWidgetItem* TreeView::ItemOfPath(const std::u16string& path) const {
    QTreeWidgetItemIterator it(const_cast<TreeView*>(this));
    for (; *it; ++it) {
        const int32_t index = IndexOf(*it);
        if (index >= 0 && m_Paths[static_cast<size_t>(index)] == path) return *it;
    }
    return nullptr;
}

// A folder is searched at every depth until a checked file turns up. One whose content is still a
// placeholder counts as not loaded.
bool TreeView::IsLoaded(QTreeWidgetItem* item) const {
    if (!item || IndexOf(item) < 0) return false;
    if (!IsFolder(item)) return item->checkState(0) == Qt::Checked;
    for (int i = 0; i < item->childCount(); ++i)
        if (IsLoaded(item->child(i))) return true;
    return false;
}

std::vector<QTreeWidgetItem*> TreeView::ActedOn() const {
    std::vector<QTreeWidgetItem*> items;
    if (!selectedItems().isEmpty()) {
        // The listed files, in the tree's order.
        QTreeWidgetItemIterator it(const_cast<TreeView*>(this));
        for (; *it; ++it)
            if ((*it)->isSelected() && IndexOf(*it) >= 0 && !IsFolder(*it)) items.push_back(*it);
        if (!items.empty()) return items;
    }
    // Reached also when the selection holds folders alone. The current item may itself be a
    // folder, so callers must be ready for one here.
    if (QTreeWidgetItem* item = currentItem(); item && IndexOf(item) >= 0) items.push_back(item);
    return items;
}

// There is one slot: an action posted before the owner has run the last one replaces it. It is
// stored before the request so that an owner who runs its pass straight from the callback finds
// it.
void TreeView::Post(const TreeAction& action) {
    m_Deferred = action;
    if (m_RequestRefresh) m_RequestRefresh();
}

bool TreeView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    // For a folder this holds as soon as one file below it is checked, so the folder's name is
    // kept as well.
    if (!IsLoaded(itemFromIndex(index))) return QTreeWidget::edit(index, trigger, event);
    // The file of an open data keeps its name, but its check box still
    // answers the click or key that closes the data: the view hands such
    // events to the delegate only through this call.
    QAbstractItemDelegate* delegate = itemDelegateForIndex(index);
    if (!event || !delegate) return false;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    // A click on the box makes the delegate change the check state, which reaches the itemChanged
    // handler and is posted there as a check-box action.
    return delegate->editorEvent(event, model(), option, index);
}

void TreeView::mousePressEvent(QMouseEvent* event) {
    const Qt::KeyboardModifiers keys =
        event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    // This way out does not record m_pPressed, so a press with Ctrl or Shift does not prepare a
    // drag.
    if (item && keys && event->button() == Qt::LeftButton) {
        // The toolkit's own ranges would move the caret and drop the list.
        MultiSelect(item, keys);
        m_bSwallowRelease = true;
        event->accept();
        return;
    }
    // Remembered for mouseMoveEvent, which starts the drag from the place of the press once the
    // mouse has gone far enough. On an empty place the item is null and no drag follows.
    if (event->button() == Qt::LeftButton) {
        m_PressAt = event->position().toPoint();
        m_pPressed = item;
    }
    QTreeWidget::mousePressEvent(event);
}

// Works out the new list from the selected files and the clicked one, then sets it as a whole.
// With files a, b, c, d in one folder and the caret on b, Shift on d gives b, c, d; Ctrl on d
// gives b and d, and a second Ctrl click takes d out again.
void TreeView::MultiSelect(QTreeWidgetItem* item, Qt::KeyboardModifiers keys) {
    // A folder never joins or changes the list.
    if (IsFolder(item) || IndexOf(item) < 0) return;
    QTreeWidgetItem* caret = currentItem();
    if (caret && (IsFolder(caret) || IndexOf(caret) < 0)) caret = nullptr;
    std::vector<QTreeWidgetItem*> listed;
    for (QTreeWidgetItem* selected : selectedItems())
        if (IndexOf(selected) >= 0 && !IsFolder(selected)) listed.push_back(selected);
    // With nothing selected the caret's file counts as listed, so the first Ctrl click on another
    // file gives two files and not one.
    if (listed.empty() && caret) listed.push_back(caret);
    const auto add = [&listed](QTreeWidgetItem* one) {
        if (std::find(listed.begin(), listed.end(), one) == listed.end()) listed.push_back(one);
    };
    if (keys & Qt::ShiftModifier) {
        // The files of the clicked file's folder from the caret to it; the
        // clicked file alone when the caret is not among them.
        QTreeWidgetItem* parent = item->parent() ? item->parent() : invisibleRootItem();
        const int to = parent->indexOfChild(item);
        // Also -1 when the caret is in another folder, which leads to adding the clicked file
        // alone.
        const int from = caret ? parent->indexOfChild(caret) : -1;
        if (from < 0) add(item);
        for (int i = std::min(from, to); from >= 0 && i <= std::max(from, to); ++i)
            if (QTreeWidgetItem* sibling = parent->child(i);
                IndexOf(sibling) >= 0 && !IsFolder(sibling))
                add(sibling);
    }
    if (keys & Qt::ControlModifier) {
        const auto at = std::find(listed.begin(), listed.end(), item);
        if (at == listed.end())
            listed.push_back(item);
        else
            listed.erase(at);
    }
    QItemSelection selection;
    for (QTreeWidgetItem* one : listed) {
        const QModelIndex index = indexFromItem(one);
        selection.select(index, index);
    }
    // Goes through the selection model because that leaves the current item where it is: the next
    // Shift click measures from the same caret.
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void TreeView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint global = event->globalPosition().toPoint();
    if (m_bDragging) {
        DragMove(global);
        return;
    }
    if (m_pPressed && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - m_PressAt).manhattanLength() >=
            QApplication::startDragDistance()) {
        BeginDrag(m_pPressed, m_PressAt);
        DragMove(global);
        return;
    }
    QTreeWidget::mouseMoveEvent(event);
}

void TreeView::mouseReleaseEvent(QMouseEvent* event) {
    // Forgotten in every case, swallowed releases included, so that a later move can't start a
    // drag from an old press.
    m_pPressed = nullptr;
    if (m_bSwallowRelease) {
        // The press made the list: the release must not edit or select.
        m_bSwallowRelease = false;
        event->accept();
        return;
    }
    if (m_bDragging) {
        EndDrag();
        return;
    }
    QTreeWidget::mouseReleaseEvent(event);
}

void TreeView::contextMenuEvent(QContextMenuEvent* event) {
    QTreeWidgetItem* item = itemAt(event->pos());
    if (item) {
        // The file clicked is the one the menu's commands on one file take;
        // a click inside the list keeps the list for those on every file.
        if (item->isSelected())
            setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
        else
            setCurrentItem(item);
    } else if (topLevelItemCount() > 0) {
        // Beside the items of a filled tree there is nothing to act on; an
        // empty tree still offers its menu ("New folder", "Paste").
        return;
    }
    if (m_ContextMenu) m_ContextMenu();
}

// Gives no place when the label fits. With its text starting at 40 and 180 wide, it ends at 220: a
// viewport 200 wide cuts it and a tip is shown, one 220 wide does not. The tip goes to the cursor,
// or to a fixed place on the screen when the label runs past the screen's right edge while a
// profile is loaded.
std::optional<QPoint> TreeView::TipPlace(QTreeWidgetItem* item, const QPoint& cursor) const {
    if (!item || IndexOf(item) < 0) return std::nullopt;
    const QRect text = TextRect(item);
    const int right = text.left() + QFontMetrics(item->font(0)).horizontalAdvance(item->text(0));
    if (right <= viewport()->width()) return std::nullopt;
    const QScreen* shown = screen();
    const int screenRight = shown ? shown->geometry().right() : 0;
    const bool offScreen = viewport()->mapToGlobal(QPoint(right, 0)).x() > screenRight;
    if (offScreen && m_ProfileLoaded && m_ProfileLoaded()) return QPoint(30, 30);
    return cursor;
}

bool TreeView::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QTreeWidget::viewportEvent(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    QTreeWidgetItem* item = itemAt(help->pos());
    const std::optional<QPoint> place = TipPlace(item, help->globalPos());
    if (place)
        QToolTip::showText(*place, item->text(0), viewport());
    else
        QToolTip::hideText();
    // The event ends here, so the base class does not show a tip of its own.
    return true;
}

// A new background counts as a changed item, and without the flag a file would be posted as a
// check-box click. The flag is cleared at the end whatever it was before, so don't call this in
// the middle of a fill.
void TreeView::Highlight(QTreeWidgetItem* item, bool on) {
    if (!item) return;
    m_bFilling = true;
    item->setBackground(0, on ? QBrush(palette().highlight().color().lighter(160)) : QBrush());
    m_bFilling = false;
}

// Describes the item to the style as the view would draw it and asks where the text goes. TipPlace
// measures the label from there, BeginDrag places the picture by it.
QRect TreeView::TextRect(QTreeWidgetItem* item) const {
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualItemRect(item);
    option.text = item->text(0);
    option.icon = item->icon(0);
    option.font = item->font(0);
    option.features |= QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
    if (item->flags() & Qt::ItemIsUserCheckable) {
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        option.checkState = item->checkState(0);
    }
    return style()->subElementRect(QStyle::SE_ItemViewItemText, &option, this);
}

namespace {

// The label's picture as the platform drags it: its icon, a gap, its text.
QPixmap DragImage(const QTreeWidgetItem& item, const QFont& font, const QPalette& palette) {
    const QFontMetrics metrics(font);
    const QString text = item.text(0);
    const int height = std::max(16, metrics.height());
    // The icon takes 0 to 15 and the text starts at 17, with 2 left over behind it: a text 60 wide
    // makes a picture 79 wide. BeginDrag counts on the same 17.
    QPixmap picture(17 + metrics.horizontalAdvance(text) + 2, height);
    picture.fill(palette.color(QPalette::Base));
    QPainter painter(&picture);
    item.icon(0).paint(&painter, QRect(0, (height - 16) / 2, 16, 16));
    painter.setFont(font);
    painter.setPen(palette.color(QPalette::Text));
    painter.drawText(QRect(17, 0, picture.width() - 17, height), Qt::AlignLeft | Qt::AlignVCenter,
                     text);
    return picture;
}

}  // namespace

void TreeView::ShowDragPicture(bool on) {
    if (!m_pDragPicture) return;
    m_pDragPicture->setVisible(on);
}

void TreeView::BeginDrag(QTreeWidgetItem* item, std::optional<QPoint> pressedAt) {
    if (!item || IndexOf(item) < 0) return;
    // The cursor keeps its place on the label: the picture starts with the
    // icon, which the label's own rectangle leaves out.
    const QRect text = TextRect(item);
    const QPoint at = pressedAt.value_or(text.center());
    // The distance from the picture's corner to the cursor. With the text at (40, 100) and a press
    // at (50, 108) it is (27, 5): the picture starts at x 23 and its text at 40, right where the
    // label's text is.
    m_DragHotSpot = at - text.topLeft() + QPoint(17, -3);
    // The picture travels next to the cursor, so it must let the mouse through: DragMove asks
    // which widget lies under the cursor and means the one below the picture.
    auto* picture = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint |
                                            Qt::WindowTransparentForInput |
                                            Qt::WindowDoesNotAcceptFocus);
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    picture->setAttribute(Qt::WA_ShowWithoutActivating);
    picture->setObjectName(QStringLiteral("dragPicture"));
    picture->setPixmap(DragImage(*item, item->font(0), palette()));
    picture->resize(picture->pixmap().size());
    picture->move(viewport()->mapToGlobal(at) - m_DragHotSpot);
    m_pDragPicture.reset(picture);
    picture->show();
    m_bDragging = true;
    // DragMove counts up before it tests, so the calls that reach 2 and 3 do nothing and the third
    // call is the first to choose a target. A release before that finds kDropNone and posts
    // nothing.
    m_nMoves = 1;
    m_pDragged = item;
    m_pDropTarget = nullptr;
    m_nDropMode = kDropNone;
    // The viewport takes the grab: a scroll area passes on only the mouse
    // events its viewport gets and drops those sent to itself.
    viewport()->grabMouse();
}

// One step, for both the move that leaves the tree and the timer's ticks. The scroll bar keeps the
// value within its range at either end.
void TreeView::ScrollLine() {
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->value() + (m_nDropMode == kScrollUp ? -1 : 1));
}

void TreeView::DragMove(const QPoint& global) {
    if (!m_bDragging) return;
    // The first moves are the hand settling, not a direction.
    if (++m_nMoves <= 3) return;
    // Each move decides afresh: mode, target and highlight of the last move are dropped first, so
    // a target the cursor has left can't take the drop.
    m_nDropMode = kDropNone;
    Qt::CursorShape cursor = Qt::ForbiddenCursor;
    Highlight(m_pDropTarget, false);
    m_pDropTarget = nullptr;
    QWidget* under = QApplication::widgetAt(global);
    if (under == viewport() || under == this) {
        cursor = Qt::ArrowCursor;
        QTreeWidgetItem* item = itemAt(viewport()->mapFromGlobal(global));
        // The highlight is drawn under the picture, not over it.
        if (item) ShowDragPicture(false);
        // The drop goes into the item when it is a folder, else beside it.
        // Items of the dragged item's own folder take no drop, folders among
        // them too; nor does a drop that would leave it where it is.
        QTreeWidgetItem* into = item && IsFolder(item) ? item : item ? item->parent() : nullptr;
        // Take a file in folder A. Over a file in folder B it goes into B, and over B itself too.
        // Over A it would stay where it is, and over a folder inside A the parents are the same,
        // so both refuse it.
        if (item && IndexOf(item) >= 0 && item->parent() != m_pDragged->parent() &&
            into != m_pDragged->parent() && into != m_pDragged) {
            m_nDropMode = kDropFolder;
            m_pDropTarget = item;
            Highlight(item, true);
        } else if (item) {
            cursor = Qt::ForbiddenCursor;
        }
        if (item) ShowDragPicture(true);
    } else if (under && m_WindowKind && m_WindowKind(under) == 13) {
        m_nDropMode = kDropArea;
        cursor = Qt::ArrowCursor;
    }
    if (m_nDropMode == kDropNone) {
        const QPoint local = viewport()->mapFromGlobal(global);
        // The 16 pixels are slack at the edge: in a viewport 300 high, y = -10 and y = 310 do
        // nothing, -20 scrolls up and 320 down. Each such move scrolls a step at once and starts
        // the timer's wait again; with the mouse held still the ticks carry on.
        if (local.y() < -16 || local.y() > viewport()->height() + 16) {
            m_nDropMode = local.y() < 0 ? kScrollUp : kScrollDown;
            ScrollLine();
            m_ScrollTimer.start();
        }
    }
    setCursor(cursor);
    if (m_pDragPicture) m_pDragPicture->move(global - m_DragHotSpot);
}

// Takes down the picture, the grab, the cursor and the highlight before it acts. Only a file opens
// on a drop area; a folder dropped there does nothing. The items are last used in building the
// action, since the owner's callback may fill the tree again.
void TreeView::EndDrag() {
    if (!m_bDragging) return;
    m_bDragging = false;
    m_pDragPicture.reset();
    viewport()->releaseMouse();
    unsetCursor();
    m_ScrollTimer.stop();
    Highlight(m_pDropTarget, false);
    QTreeWidgetItem* dragged = m_pDragged;
    if (m_nDropMode == kDropArea && !IsFolder(dragged)) {
        {
            // Keeps the new check state from being posted as a click of its own. The view still
            // repaints, because it listens to the model, which is not blocked.
            const QSignalBlocker quiet(this);
            dragged->setCheckState(0, Qt::Checked);
        }
        Post({13, IndexOf(dragged), 0, {}});
    } else if (m_nDropMode == kDropFolder && m_pDropTarget) {
        Post({14, IndexOf(dragged), IndexOf(m_pDropTarget), {}});
    }
    m_nDropMode = kDropNone;
    m_pDragged = m_pDropTarget = nullptr;
}


bool TreeView::IsPlaceholder(QTreeWidgetItem* item) const {
    return item && item->data(0, kDataRole).toInt() == -1;
}

struct TreeControl::Impl {
    // The window that holds the widget may delete it before the control goes; the guarded pointer
    // then turns null, which is what Alive reports.
    QPointer<TreeView> view = new TreeView();
};

TreeControl::TreeControl() : m_pImpl(std::make_unique<Impl>()) {}

TreeControl::~TreeControl() {
    // A widget with a parent is deleted by that parent, so only one never hosted, or released
    // again, is deleted here.
    if (m_pImpl->view && !m_pImpl->view->parent()) delete m_pImpl->view.data();
}

bool TreeControl::Alive() const { return !m_pImpl->view.isNull(); }

// Needs a living widget, as do the methods below that go through it. Ask Alive first where the
// window may already be gone.
TreeView& TreeControl::View() { return *m_pImpl->view; }

TreeView& treeView(TreeControl& control) { return control.View(); }

bool TreeControl::IsHostedIn(HWND window) const {
    QWidget* widget = window ? windowWidget(window) : nullptr;
    return widget && m_pImpl->view && m_pImpl->view->parentWidget() == widget;
}

bool TreeControl::IsVisible() const { return m_pImpl->view && m_pImpl->view->isVisible(); }

bool TreeControl::HostIn(HWND window) {
    QWidget* widget = window ? windowWidget(window) : nullptr;
    TreeView& view = View();
    if (!widget || view.parentWidget() == widget) return false;
    auto* layout = qobject_cast<QVBoxLayout*>(widget->layout());
    if (!layout) {
        layout = new QVBoxLayout(widget);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    // Makes the view a child of the window's widget, which owns it from here on. False above also
    // stands for a window without a widget.
    layout->addWidget(&view);
    view.show();
    return true;
}

void TreeControl::Fill(const std::vector<TreeEntry>& items, TreeItem* parent) {
    View().Fill(items, qtItem(parent));
}
bool TreeControl::FillPending(size_t count) { return View().FillPending(count); }
void TreeControl::ClearAll() { View().ClearAll(); }
int32_t TreeControl::IndexOf(TreeItem* item) const { return m_pImpl->view->IndexOf(qtItem(item)); }
bool TreeControl::IsFolder(TreeItem* item) const { return m_pImpl->view->IsFolder(qtItem(item)); }
TreeItem* TreeControl::ItemOfPath(const std::u16string& path) const {
    return treeItem(m_pImpl->view->ItemOfPath(path));
}
// The tree's own list, not a copy: filling may move its strings and ClearAll empties it, so keep
// no reference to a path across either.
const std::vector<std::u16string>& TreeControl::Paths() const { return m_pImpl->view->m_Paths; }
std::u16string TreeControl::PathOf(TreeItem* item) const {
    const int32_t index = IndexOf(item);
    return index < 0 ? std::u16string() : Paths()[static_cast<size_t>(index)];
}
bool TreeControl::IsLoaded(TreeItem* item) const { return m_pImpl->view->IsLoaded(qtItem(item)); }
// Looks at the item's own box only, where IsLoaded also goes through what lies below a folder.
bool TreeControl::IsChecked(TreeItem* item) const {
    return item && qtItem(item)->checkState(0) == Qt::Checked;
}
void TreeControl::SetCheckedQuietly(TreeItem* item, bool checked) {
    if (!item) return;
    const QSignalBlocker quiet(m_pImpl->view.data());
    qtItem(item)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}
bool TreeControl::IsEmpty() const { return m_pImpl->view->topLevelItemCount() == 0; }

// Placeholders are among them, with an index of -1; entries not yet added by FillPending are not.
std::vector<TreeItem*> TreeControl::AllItems() const {
    std::vector<TreeItem*> items;
    QTreeWidgetItemIterator it(m_pImpl->view.data());
    for (; *it; ++it) items.push_back(treeItem(*it));
    return items;
}
bool TreeControl::HasOnlyPlaceholder(TreeItem* folder) const {
    QTreeWidgetItem* item = qtItem(folder);
    return item && item->childCount() == 1 && m_pImpl->view->IsPlaceholder(item->child(0));
}
bool TreeControl::FillPlaceholder(TreeItem* folder, const std::vector<TreeEntry>& items) {
    if (!HasOnlyPlaceholder(folder)) return false;
    QTreeWidgetItem* item = qtItem(folder);
    // Taking the child out hands it to the caller, who must delete it. With the placeholder gone a
    // second call returns false, so a folder expanded again is not filled twice.
    delete item->takeChild(0);
    View().Fill(items, item);
    return true;
}
TreeItem* TreeControl::Current() const { return treeItem(m_pImpl->view->currentItem()); }
void TreeControl::SetCurrent(TreeItem* item, bool keepSelection) {
    if (keepSelection)
        View().setCurrentItem(qtItem(item), 0, QItemSelectionModel::NoUpdate);
    else
        View().setCurrentItem(qtItem(item));
}
void TreeControl::ClearSelection() { View().clearSelection(); }
std::vector<TreeItem*> TreeControl::ActedOn() const {
    std::vector<TreeItem*> items;
    for (QTreeWidgetItem* item : m_pImpl->view->ActedOn()) items.push_back(treeItem(item));
    return items;
}
void TreeControl::Edit(TreeItem* item) {
    // The request reaches TreeView::edit without an event, so a checked file, or a folder with one
    // below it, does not open its editor.
    if (item) View().editItem(qtItem(item));
}
// The slot itself, by reference: reading it does not empty it, so the owner resets it once the
// action has been run.
TreeAction& TreeControl::Pending() { return View().m_Deferred; }

void TreeControl::SetRequestRefresh(std::function<void()> request) {
    View().m_RequestRefresh = std::move(request);
}
void TreeControl::SetProfileLoaded(std::function<bool()> loaded) {
    View().m_ProfileLoaded = std::move(loaded);
}
void TreeControl::SetWindowKind(std::function<int32_t(HWND)> kind) {
    // An empty function is stored as empty, which DragMove tests for. Wrapped in the lambda it
    // would look set and throw when called.
    if (!kind) {
        View().m_WindowKind = nullptr;
        return;
    }
    View().m_WindowKind = [kind = std::move(kind)](QWidget* widget) {
        // A child drawn inside a window of the widget system belongs to it.
        for (; widget; widget = widget->parentWidget())
            if (const HWND window = windowHandle(widget)) return kind(window);
        // No widget up to the top has a window handle, so there is no kind to ask for and DragMove
        // sees no drop area.
        return 0;
    };
}
void TreeControl::SetContextMenu(std::function<void()> menu) {
    View().m_ContextMenu = std::move(menu);
}
void TreeControl::SetImageFiles(const std::vector<std::filesystem::path>& files) {
    View().SetImageFiles(files);
}

}  // namespace kestrola::ui
