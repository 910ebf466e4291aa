#include "browser_tree.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>
#include <algorithm>
#include <filesystem>

#include "../file_lists.h"
#include "../file_names.h"
#include "../file_options.h"
#include "../filer_state.h"
#include "../load_save.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_par.h"

namespace {

constexpr int kDataRole = Qt::UserRole;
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

namespace vqfiler {

CVQTree::CVQTree(QWidget* parent) : QTreeWidget(parent) {
    setObjectName(QStringLiteral("fileBrowser"));
    setHeaderHidden(true);
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Dragging is the tree's own: a drop onto a graph area or a folder is
    // told apart by the window under the cursor.
    setDragEnabled(false);
    m_ScrollTimer.setInterval(50);
    connect(&m_ScrollTimer, &QTimer::timeout, this, [this] {
        if (m_nDropMode == kScrollUp || m_nDropMode == kScrollDown)
            ScrollLine();
        else
            m_ScrollTimer.stop();
    });
    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
        if (m_bFilling || IndexOf(item) < 0) return;
        const QString shown = item->data(0, kShownRole).toString();
        if (item->text(0) != shown) {
            // An edited label: the refresh renames the file; until then,
            // and when the rename is refused, the old name stays shown.
            const Deferred rename{2, IndexOf(item), 0, item->text(0).toStdU16String()};
            m_bFilling = true;
            item->setText(0, shown);
            m_bFilling = false;
            Post(rename);
            return;
        }
        if (IsFolder(item)) return;
        // A check box click: the refresh opens or closes the file's data.
        const bool checked = item->checkState(0) == Qt::Checked;
        Post({3, IndexOf(item), checked ? 1 : 0, {}});
    });
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        item->setIcon(0, ImageIcon(1));
        if (!m_bFilling) m_Deferred = {1, IndexOf(item), 1, {}};
    });
    connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
        item->setIcon(0, ImageIcon(0));
        if (!m_bFilling) m_Deferred = {1, IndexOf(item), 0, {}};
    });
}

namespace {
constexpr size_t kFirstPage = 100;
}

QTreeWidgetItem* CVQTree::Make(const CVQBrowserItem& entry) {
    auto* item = new QTreeWidgetItem(QStringList{Q(entry.text)});
    if (entry.placeholder) {
        item->setData(0, kDataRole, -1);
        return item;
    }
    const int32_t index = static_cast<int32_t>(m_Paths.size());
    m_Paths.push_back(entry.path);
    item->setData(0, kDataRole, (index << 1) | (entry.folder ? 1 : 0));
    item->setData(0, kShownRole, Q(entry.text));
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    static const QIcon icons[3] = {ImageIcon(0), ImageIcon(1), ImageIcon(2)};
    item->setIcon(0, icons[std::min(entry.image, 2)]);
    if (entry.bold) {
        QFont font = item->font(0);
        font.setBold(true);
        item->setFont(0, font);
    }
    if (entry.folder) {
        QList<QTreeWidgetItem*> children;
        for (const CVQBrowserItem& child : entry.children) children << Make(child);
        item->addChildren(children);
    } else {
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, entry.checked ? Qt::Checked : Qt::Unchecked);
    }
    return item;
}

void CVQTree::Fill(const std::vector<CVQBrowserItem>& items, QTreeWidgetItem* parent) {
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
    for (size_t i = 0; i < shown; ++i)
        if (items[i].folder && items[i].expanded) made[static_cast<qsizetype>(i)]->setExpanded(true);
    m_bFilling = false;
}

bool CVQTree::FillPending(size_t count) {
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

void CVQTree::ClearAll() {
    clear();
    m_Paths.clear();
    m_Pending.clear();
    m_nPendingAt = 0;
    m_Deferred = {};
}

int32_t CVQTree::IndexOf(QTreeWidgetItem* item) const {
    if (!item) return -1;
    const int data = item->data(0, kDataRole).toInt();
    if (data < 0) return -1;
    const int32_t index = data >> 1;
    return index < static_cast<int32_t>(m_Paths.size()) ? index : -1;
}

bool CVQTree::IsFolder(QTreeWidgetItem* item) const {
    return item && item->data(0, kDataRole).toInt() > 0 && (item->data(0, kDataRole).toInt() & 1);
}

QTreeWidgetItem* CVQTree::ItemOfPath(const std::u16string& path) const {
    QTreeWidgetItemIterator it(const_cast<CVQTree*>(this));
    for (; *it; ++it) {
        const int32_t index = IndexOf(*it);
        if (index >= 0 && m_Paths[static_cast<size_t>(index)] == path) return *it;
    }
    return nullptr;
}

bool CVQTree::IsLoaded(QTreeWidgetItem* item) const {
    if (!item || IndexOf(item) < 0) return false;
    if (!IsFolder(item)) return item->checkState(0) == Qt::Checked;
    for (int i = 0; i < item->childCount(); ++i)
        if (IsLoaded(item->child(i))) return true;
    return false;
}

std::vector<QTreeWidgetItem*> CVQTree::ActedOn() const {
    std::vector<QTreeWidgetItem*> items;
    const QList<QTreeWidgetItem*> selected = selectedItems();
    if (selected.size() > 1) {
        // Only files of one folder are selected together; keep the tree's order.
        QTreeWidgetItemIterator it(const_cast<CVQTree*>(this));
        for (; *it; ++it)
            if ((*it)->isSelected() && IndexOf(*it) >= 0 && !IsFolder(*it)) items.push_back(*it);
        if (!items.empty()) return items;
    }
    if (QTreeWidgetItem* item = currentItem(); item && IndexOf(item) >= 0) items.push_back(item);
    return items;
}

void CVQTree::Post(const Deferred& action) {
    m_Deferred = action;
    if (m_RequestRefresh) m_RequestRefresh();
}

bool CVQTree::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    if (!IsLoaded(itemFromIndex(index))) return QTreeWidget::edit(index, trigger, event);
    // The file of an open data keeps its name, but its check box still
    // answers the click or key that closes the data: the view hands such
    // events to the delegate only through this call.
    QAbstractItemDelegate* delegate = itemDelegateForIndex(index);
    if (!event || !delegate) return false;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    return delegate->editorEvent(event, model(), option, index);
}

void CVQTree::mousePressEvent(QMouseEvent* event) {
    const Qt::KeyboardModifiers keys = event->modifiers();
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    // Files are selected together only with their siblings; a folder never
    // joins or changes a multi-selection.
    if (item && (keys & (Qt::ControlModifier | Qt::ShiftModifier))) {
        QTreeWidgetItem* caret = currentItem();
        if (IsFolder(item) || (caret && caret->parent() != item->parent() && !selectedItems().empty() &&
                               !IsFolder(caret))) {
            event->accept();
            return;
        }
        if (caret && IsFolder(caret)) clearSelection();
    }
    if (event->button() == Qt::LeftButton) {
        m_PressAt = event->position().toPoint();
        m_pPressed = item;
    }
    QTreeWidget::mousePressEvent(event);
}

void CVQTree::mouseMoveEvent(QMouseEvent* event) {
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

void CVQTree::mouseReleaseEvent(QMouseEvent* event) {
    m_pPressed = nullptr;
    if (m_bDragging) {
        EndDrag();
        return;
    }
    QTreeWidget::mouseReleaseEvent(event);
}

void CVQTree::contextMenuEvent(QContextMenuEvent* event) {
    QTreeWidgetItem* item = itemAt(event->pos());
    if (item) {
        if (!item->isSelected()) setCurrentItem(item);
    } else if (topLevelItemCount() > 0) {
        // Beside the items of a filled tree there is nothing to act on; an
        // empty tree still offers its menu ("New folder", "Paste").
        return;
    }
    if (m_ContextMenu) m_ContextMenu();
}

std::optional<QPoint> CVQTree::TipPlace(QTreeWidgetItem* item, const QPoint& cursor) const {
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

bool CVQTree::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QTreeWidget::viewportEvent(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    QTreeWidgetItem* item = itemAt(help->pos());
    const std::optional<QPoint> place = TipPlace(item, help->globalPos());
    if (place)
        QToolTip::showText(*place, item->text(0), viewport());
    else
        QToolTip::hideText();
    return true;
}

void CVQTree::Highlight(QTreeWidgetItem* item, bool on) {
    if (!item) return;
    m_bFilling = true;
    item->setBackground(0, on ? QBrush(palette().highlight().color().lighter(160)) : QBrush());
    m_bFilling = false;
}

QRect CVQTree::TextRect(QTreeWidgetItem* item) const {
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

void CVQTree::ShowDragPicture(bool on) {
    if (!m_pDragPicture) return;
    m_pDragPicture->setVisible(on);
}

void CVQTree::BeginDrag(QTreeWidgetItem* item, std::optional<QPoint> pressedAt) {
    if (!item || IndexOf(item) < 0) return;
    // The cursor keeps its place on the label: the picture starts with the
    // icon, which the label's own rectangle leaves out.
    const QRect text = TextRect(item);
    const QPoint at = pressedAt.value_or(text.center());
    m_DragHotSpot = at - text.topLeft() + QPoint(17, -3);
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
    m_nMoves = 1;
    m_pDragged = item;
    m_pDropTarget = nullptr;
    m_nDropMode = kDropNone;
    // The viewport takes the grab: a scroll area passes on only the mouse
    // events its viewport gets and drops those sent to itself.
    viewport()->grabMouse();
}

void CVQTree::ScrollLine() {
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->value() + (m_nDropMode == kScrollUp ? -1 : 1));
}

void CVQTree::DragMove(const QPoint& global) {
    if (!m_bDragging) return;
    // The first moves are the hand settling, not a direction.
    if (++m_nMoves <= 3) return;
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
        // The drop goes into the item when it is a folder, else beside it;
        // a drop that would leave the file where it is does nothing.
        QTreeWidgetItem* into = item && IsFolder(item) ? item : item ? item->parent() : nullptr;
        if (item && IndexOf(item) >= 0 && item != m_pDragged && into != m_pDragged->parent() &&
            into != m_pDragged) {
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
        if (local.y() < -16 || local.y() > viewport()->height() + 16) {
            m_nDropMode = local.y() < 0 ? kScrollUp : kScrollDown;
            ScrollLine();
            m_ScrollTimer.start();
        }
    }
    setCursor(cursor);
    if (m_pDragPicture) m_pDragPicture->move(global - m_DragHotSpot);
}

void CVQTree::EndDrag() {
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

CVQBrowser::CVQBrowser() : m_pTree(new CVQTree()) {}

CVQBrowser::~CVQBrowser() {
    if (m_pTree && !m_pTree->parent()) delete m_pTree.data();
}

CVQTree& CVQBrowser::Tree() {
    if (!m_pTree) {
        m_pTree = new CVQTree();
        m_bBuilt = false;
        if (m_OnNewTree) m_OnNewTree(*m_pTree);
    }
    return *m_pTree;
}

int32_t CVQBrowser::LoadedDataOf(const std::u16string& path, CVQStatus* ctx) {
    const CVQVar datas = CurrentVars(ctx)["Datas"];
    for (int32_t i = 0, n = datas.GetSize(); i < n; ++i) {
        const std::u16string file = datas[i]["File"].GetWString().c_str();
        if (!file.empty() && SamePath(file, path)) return datas[i].GetID();
    }
    return 0;
}

bool CVQBrowser::FillWithList(CVQStatus* ctx) {
    const CVQVar params = ModuleParams(ctx);
    const int32_t mode = params["TreeMode"];
    if (mode == 0 ||
        Filer().Root()->RootCall(VQR_VERSION, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) <= 0)
        return false;
    const CVQVar list = params[mode == 1 ? "RecentFiles" : "ProjectFiles"];
    std::vector<CVQBrowserItem> items;
    for (int32_t i = 0, n = list.GetSize(); i < n; ++i) {
        CVQBrowserItem item;
        item.path = list[i].GetWString().c_str();
        const std::u16string name = item.path.substr(item.path.find_last_of(u"/\\") + 1);
        const size_t dot = name.rfind(u'.');
        item.text = dot == std::u16string::npos ? name : name.substr(0, dot);
        item.image = std::max(BrowserImageOf(name), 2);
        item.checked = LoadedDataOf(item.path, ctx) != 0;
        items.push_back(std::move(item));
    }
    // Line i of the list is item index i, so a line is removed by its index.
    m_pTree->Fill(items, nullptr);
    return true;
}

void CVQBrowser::Rebuild(CVQStatus* ctx) {
    const CVQVar status = ModuleParams(ctx)["Status"];
    CVQFolderReadOptions options;
    options.expanded = [&](const std::u16string& path) {
        return static_cast<int32_t>(status[static_cast<int32_t>(GetHashW(path.c_str(), 1))]) != 0;
    };
    options.loaded = [&](const std::u16string& path) { return LoadedDataOf(path, ctx) != 0; };
    const CVQVar project = (*ctx->m_pParamVars)["Params"]["VqAcquisition"]["Project"];
    for (int32_t i = 0; i < 4; ++i) {
        const std::u16string level = project[i].GetWString().c_str();
        if (level.empty()) break;
        options.project.push_back(level);
    }
    m_pTree->ClearAll();
    if (FillWithList(ctx)) return;
    m_pTree->Fill(ReadBrowserFolder(m_Folder, 0, options), nullptr);
    if (!m_NewFolder.empty()) {
        // The folder just made is named by the user at once.
        if (QTreeWidgetItem* made = m_pTree->ItemOfPath(m_NewFolder)) {
            m_pTree->setCurrentItem(made);
            m_pTree->editItem(made);
        }
        m_NewFolder.clear();
    }
}

void CVQBrowser::Refresh(CVQStatus* ctx) {
    Tree();
    const std::u16string folder = CurrentVars(ctx)["Info"]["DataFolder"].GetWString().c_str();
    const int32_t count = CurrentVars(ctx)["Datas"].GetSize();
    const bool changed = folder != m_Folder;
    const int32_t mode = ModuleParams(ctx)["TreeMode"];
    const bool modeChanged = mode != m_nTreeMode;
    m_nTreeMode = mode;
    if (!m_bBuilt || changed || modeChanged || Filer().m_bRebuild.exchange(false) || !m_Watch.IsOpen() ||
        m_Watch.Fired()) {
        // An action the user just took survives the folder being read again:
        // its items are found again by their paths.
        CVQTree::Deferred pending = m_pTree->m_Deferred;
        auto pathOf = [&](int32_t index) {
            return index >= 0 && index < static_cast<int32_t>(m_pTree->m_Paths.size())
                       ? m_pTree->m_Paths[static_cast<size_t>(index)]
                       : std::u16string();
        };
        const std::u16string pendingPath = pathOf(pending.index);
        const std::u16string targetPath = pending.kind == 14 ? pathOf(pending.value) : std::u16string();
        m_Folder = folder;
        if (changed || !m_Watch.IsOpen()) m_Watch.Watch(NativePath(m_Folder));
        Rebuild(ctx);
        m_bBuilt = true;
        m_nDataCount = count;
        if (changed || pendingPath.empty() || pending.kind == 1) return;
        pending.index = m_pTree->IndexOf(m_pTree->ItemOfPath(pendingPath));
        if (pending.kind == 14) pending.value = m_pTree->IndexOf(m_pTree->ItemOfPath(targetPath));
        if (pending.index < 0 || (pending.kind == 14 && pending.value < 0)) return;
        m_pTree->m_Deferred = pending;
        RunDeferred(ctx);
        return;
    }
    // The rest of a long folder, a part per pass.
    m_pTree->FillPending();
    const CVQTree::Deferred deferred = m_pTree->m_Deferred;
    if (deferred.kind == 1 && deferred.value) {
        QTreeWidgetItem* item = m_pTree->ItemOfPath(m_pTree->m_Paths[static_cast<size_t>(deferred.index)]);
        if (item && item->childCount() == 1 && item->child(0)->data(0, kDataRole).toInt() == -1) {
            delete item->takeChild(0);
            CVQFolderReadOptions options;
            options.loaded = [&](const std::u16string& path) { return LoadedDataOf(path, ctx) != 0; };
            m_pTree->Fill(ReadBrowserFolder(m_pTree->m_Paths[static_cast<size_t>(deferred.index)], 0,
                                            options, false),
                          item);
        }
    }
    RunDeferred(ctx);
    if (count != m_nDataCount) {
        m_nDataCount = count;
        QTreeWidgetItemIterator it(m_pTree.data());
        for (; *it; ++it) {
            const int32_t index = m_pTree->IndexOf(*it);
            if (index < 0 || m_pTree->IsFolder(*it)) continue;
            const bool loaded = LoadedDataOf(m_pTree->m_Paths[static_cast<size_t>(index)], ctx) != 0;
            const QSignalBlocker quiet(m_pTree.data());
            (*it)->setCheckState(0, loaded ? Qt::Checked : Qt::Unchecked);
        }
    }
}

void CVQBrowser::RunDeferred(CVQStatus* ctx) {
    CVQTree::Deferred action = m_pTree->m_Deferred;
    m_pTree->m_Deferred = {};
    if (action.index < 0 || action.index >= static_cast<int32_t>(m_pTree->m_Paths.size())) return;
    const std::u16string path = m_pTree->m_Paths[static_cast<size_t>(action.index)];
    if (action.kind == 1) {
        const CVQVar status = ModuleParams(ctx)["Status"];
        const int32_t key = static_cast<int32_t>(GetHashW(path.c_str(), 1));
        if (action.value) {
            status[key] = 1;
            if (status.GetSize() >= 256) status[0].Remove(1);
        } else {
            status[key].Remove(1);
        }
        return;
    }
    if (action.kind == 2) {
        Rename(path, action.text, ctx);
        return;
    }
    if (action.kind == 14) {
        if (action.value < 0 || action.value >= static_cast<int32_t>(m_pTree->m_Paths.size())) return;
        QTreeWidgetItem* target =
            m_pTree->ItemOfPath(m_pTree->m_Paths[static_cast<size_t>(action.value)]);
        if (target) PasteInto(path, target, true, ctx);
        return;
    }
    if (action.kind == 3 || action.kind == 13) {
        const int32_t loaded = LoadedDataOf(path, ctx);
        if (action.kind == 3 && loaded) {
            int32_t count = m_nDataCount;
            CVQParList params("DataID", CVQPar(loaded), "Size", CVQPar::ByPointer(VQ_INT, &count));
            Filer().Root()->CallModule("VQApplicator", "OperData", &params, ctx, 0);
        } else if (!loaded) {
            int32_t id = 0, size = 0;
            LoadSaveDispatch(0, &id, path.c_str(), nullptr, &size, ctx);
        }
    }
}

namespace {

int32_t RootCall(int32_t code, CVQStatus* ctx, int32_t i1 = 0, int32_t i2 = 0, void* p1 = nullptr,
                 void* p2 = nullptr) {
    return Filer().Root()->RootCall(code, ctx, i1, i2, p1, p2, nullptr, nullptr);
}

void Tell(CVQStatus* ctx, const char16_t* format, const std::u16string& name, uint32_t icon) {
    if (RootCall(VQR_VERSION, ctx) <= 0) return;
    char16_t translated[201] = {};
    RootCall(VQR_TRANSLATE, ctx, 200, 0, const_cast<char16_t*>(format), translated);
    std::u16string text = translated[0] ? std::u16string(translated) : std::u16string(format);
    if (const size_t at = text.find(u"%s"); at != std::u16string::npos) text.replace(at, 2, name);
    Filer().Root()->ShowMessage(text.c_str(), ctx, u"Rename", MB_OK | icon, 0, 0, VQB_WIDE, 0);
}

std::filesystem::path FreeName(const std::filesystem::path& wanted) {
    std::error_code error;
    if (!std::filesystem::exists(wanted, error)) return wanted;
    const std::filesystem::path folder = wanted.parent_path();
    const std::string stem = wanted.stem().string(), ext = wanted.extension().string();
    for (int n = 2; n < 10000; ++n) {
        std::filesystem::path next = folder / (stem + " (" + std::to_string(n) + ")" + ext);
        if (!std::filesystem::exists(next, error)) return next;
    }
    return {};
}

std::u16string FolderOf(const std::u16string& path) {
    const size_t slash = path.find_last_of(u"/\\");
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

}  // namespace

std::u16string CVQBrowser::CurrentPath() const {
    if (!m_pTree) return {};
    const int32_t index = m_pTree->IndexOf(m_pTree->currentItem());
    return index < 0 ? std::u16string() : m_pTree->m_Paths[static_cast<size_t>(index)];
}

void CVQBrowser::Rename(const std::u16string& path, const std::u16string& typed, CVQStatus* ctx) {
    const std::filesystem::path old = NativePath(path);
    std::u16string name = typed;
    while (!name.empty() && (name.back() == u' ' || name.back() == u'\t')) name.pop_back();
    while (!name.empty() && (name.front() == u' ' || name.front() == u'\t')) name.erase(0, 1);
    if (!IsPlainName(name)) {
        Tell(ctx, u"Cannot rename <%s>.\nThe name cannot be used for a file.", typed,
             MB_ICONEXCLAMATION);
        return;
    }
    std::error_code error;
    const bool folder = std::filesystem::is_directory(old, error);
    const std::filesystem::path renamed =
        old.parent_path() / (kestrola::os::utf16ToUtf8(name) + (folder ? "" : old.extension().string()));
    if (renamed == old) return;
    if (std::filesystem::exists(renamed, error)) {
        Tell(ctx, u"Cannot rename <%s>.\nThere is already a file with the same name.", name,
             MB_ICONEXCLAMATION);
        return;
    }
    std::filesystem::rename(old, renamed, error);
    Filer().m_bRebuild = true;
}

void CVQBrowser::PasteInto(const std::u16string& source, QTreeWidgetItem* target, bool move,
                           CVQStatus* ctx) {
    if (source.empty() || !target) return;
    const int32_t index = m_pTree->IndexOf(target);
    if (index < 0) return;
    const std::u16string at = m_pTree->m_Paths[static_cast<size_t>(index)];
    const std::filesystem::path from = NativePath(source);
    const std::filesystem::path into = NativePath(m_pTree->IsFolder(target) ? at : FolderOf(at));
    std::error_code error;
    if (!std::filesystem::exists(from, error) || !std::filesystem::is_directory(into, error)) return;
    // A folder never goes inside itself.
    const std::filesystem::path canonicalFrom = std::filesystem::weakly_canonical(from, error);
    const std::filesystem::path canonicalInto = std::filesystem::weakly_canonical(into, error);
    auto rest = std::mismatch(canonicalFrom.begin(), canonicalFrom.end(), canonicalInto.begin(),
                              canonicalInto.end());
    if (rest.first == canonicalFrom.end()) return;
    if (move && canonicalFrom.parent_path() == canonicalInto) return;
    const std::filesystem::path to = FreeName(into / from.filename());
    if (to.empty()) return;
    if (move) {
        std::filesystem::rename(from, to, error);
        if (!error && SamePath(source, m_CopySource)) m_CopySource.clear();
    } else {
        std::filesystem::copy(from, to, std::filesystem::copy_options::recursive, error);
    }
    Filer().m_bRebuild = true;
    RootCall(VQR_REFRESH, ctx);
}

void CVQBrowser::Oper(int32_t code, int32_t value, CVQStatus* ctx) {
    Tree();
    CVQFiler& filer = Filer();
    const CVQVar info = CurrentVars(ctx)["Info"];
    switch (code) {
        case 6: {  // choose the data folder
            std::u16string folder = info["DataFolder"].GetWString().c_str();
            RootCall(VQR_OPERATION_EVENT, ctx, VQEV_FOLDER_DIALOG, VQEV_DIALOG_DATA_SAVE,
                     folder.data());
            if (!filer.Services().ChooseFolder(&folder, ctx)) return;
            int32_t approve = 1;
            RootCall(VQR_OPERATION_EVENT, ctx, VQEV_FOLDER_CHOSEN, VQEV_DIALOG_DATA_SAVE, &approve,
                     folder.data());
            if (approve != 1) return;
            info["DataFolder"] = folder.c_str();
            info["DataFolderName"] = folder.c_str();
            return;
        }
        case 7:  // restore the default folder
            info["DataFolder"].Remove(1);
            RootCall(VQR_DEFAULT_DATA_FOLDER, ctx);
            return;
        case 8: {  // the folder field was edited
            std::u16string typed = info["DataFolderName"].GetWString().c_str();
            std::u16string lower = typed;
            for (char16_t& c : lower)
                if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
            if (lower != u"my spectra") info["DataFolder"] = typed.c_str();
            return;
        }
        case 22:  // open the browser from the options bar
            ModuleParams(ctx)["TreeMode"] = value;
            info["Modules"] = static_cast<int32_t>(info["Modules"]) & ~0x10;
            CurrentVars(ctx)["Widgets"]["VQPlayer"]["RightTab"] = 0;
            return;
        default:
            break;
    }
    QTreeWidgetItem* item = m_pTree->currentItem();
    const int32_t index = m_pTree->IndexOf(item);
    if (index < 0) return;
    const std::u16string path = m_pTree->m_Paths[static_cast<size_t>(index)];
    switch (code) {
        case 2:  // rename: the label is edited, the rename comes when it ends
            m_pTree->editItem(item);
            break;
        case 9: {  // the item becomes the acquisition project
            const std::u16string root = SlashPath(info["DataFolder"].GetWString().c_str());
            std::u16string below = SlashPath(path);
            if (below.size() < root.size() || !SamePath(below.substr(0, root.size()), root)) break;
            below = below.substr(root.size());
            const CVQVar project = (*ctx->m_pParamVars)["Params"]["VqAcquisition"]["Project"];
            int32_t level = 0;
            size_t at = 0;
            while (level < 4 && at < below.size()) {
                if (below[at] == u'/') {
                    ++at;
                    continue;
                }
                size_t end = below.find(u'/', at);
                if (end == std::u16string::npos) end = below.size();
                std::u16string part = below.substr(at, end - at);
                if (level == 3) {
                    // A data file's base name: no extension, no "_<number>".
                    if (const size_t dot = part.rfind(u'.'); dot != std::u16string::npos) part.resize(dot);
                    size_t digits = part.size();
                    while (digits > 0 && part[digits - 1] >= u'0' && part[digits - 1] <= u'9') --digits;
                    if (digits < part.size() && digits > 0 && part[digits - 1] == u'_')
                        part.resize(digits - 1);
                }
                project[level++] = part.c_str();
                at = end;
            }
            for (; level < 3; ++level) project[level] = u"";
            break;
        }
        case 10:  // delete: to the trash
            if (MoveToTrash(NativePath(path))) filer.m_bRebuild = true;
            RootCall(VQR_REFRESH, ctx);
            break;
        case 11:
            m_CopySource = path;
            break;
        case 12:
            PasteInto(m_CopySource, item, false, ctx);
            break;
        case 13:
            if (!m_pTree->IsFolder(item) && !LoadedDataOf(path, ctx)) {
                {
                    const QSignalBlocker quiet(m_pTree.data());
                    item->setCheckState(0, Qt::Checked);
                }
                int32_t id = 0, size = 0;
                LoadSaveDispatch(0, &id, path.c_str(), nullptr, &size, ctx);
            }
            break;
        case 15:  // "New folder" beside the item
            MakeNewFolder(FolderOf(SlashPath(path)), ctx);
            break;
        default:
            break;
    }
}

bool CVQBrowser::MakeNewFolder(std::u16string folder, CVQStatus* ctx) {
    while (folder.size() > 1 && folder.back() == u'/') folder.pop_back();
    const std::filesystem::path made = FreeName(NativePath(folder + u"/New folder"));
    std::error_code error;
    if (made.empty() || !std::filesystem::create_directory(made, error)) return false;
    m_NewFolder = WidePath(made);
    m_nDataCount = -1;
    Filer().m_bRebuild = true;
    RootCall(VQR_REFRESH, ctx);
    return true;
}

void CVQBrowser::Multi(int32_t code, int32_t value, CVQStatus* ctx) {
    Tree();
    const std::vector<QTreeWidgetItem*> items = m_pTree->ActedOn();
    std::vector<std::u16string> paths;
    for (QTreeWidgetItem* item : items) paths.push_back(m_pTree->m_Paths[static_cast<size_t>(m_pTree->IndexOf(item))]);
    // Each command may change the tree; items are found again by their path.
    for (const std::u16string& path : paths) {
        QTreeWidgetItem* item = m_pTree->ItemOfPath(path);
        if (!item) continue;
        if (code == 13 && item->checkState(0) == Qt::Checked) continue;
        m_pTree->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
        Oper(code, value, ctx);
    }
    m_pTree->clearSelection();
}

bool CVQBrowser::DeleteCurrent(CVQStatus*) {
    Tree();
    const int32_t index = m_pTree->IndexOf(m_pTree->currentItem());
    if (index < 0) return false;
    const bool moved = MoveToTrash(NativePath(m_pTree->m_Paths[static_cast<size_t>(index)]));
    if (moved) Filer().m_bRebuild = true;
    return moved;
}

}  // namespace vqfiler
