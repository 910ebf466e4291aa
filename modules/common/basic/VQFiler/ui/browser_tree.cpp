#include "browser_tree.h"

#include <QApplication>
#include <QStyle>
#include <algorithm>

#include "../file_lists.h"
#include "../file_names.h"
#include "../file_options.h"
#include "../filer_state.h"
#include "../load_save.h"
#include "sdk/vq_par.h"

namespace {

constexpr int kDataRole = Qt::UserRole;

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
    setDragEnabled(true);
    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
        if (m_bFilling || IsFolder(item) || IndexOf(item) < 0) return;
        // A check box click: the refresh opens or closes the file's data.
        const bool checked = item->checkState(0) == Qt::Checked;
        m_Deferred = {3, IndexOf(item), checked ? 1 : 0, {}};
    });
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        item->setIcon(0, ImageIcon(1));
        m_Deferred = {1, IndexOf(item), 1, {}};
    });
    connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
        item->setIcon(0, ImageIcon(0));
        m_Deferred = {1, IndexOf(item), 0, {}};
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
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsEditable);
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

CVQBrowser::CVQBrowser() : m_pTree(std::make_unique<CVQTree>()) {}
CVQBrowser::~CVQBrowser() = default;

int32_t CVQBrowser::LoadedDataOf(const std::u16string& path, CVQStatus* ctx) {
    const CVQVar datas = CurrentVars(ctx)["Datas"];
    for (int32_t i = 0, n = datas.GetSize(); i < n; ++i) {
        const std::u16string file = datas[i]["File"].GetWString().c_str();
        if (!file.empty() && SamePath(file, path)) return datas[i].GetID();
    }
    return 0;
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
    m_pTree->Fill(ReadBrowserFolder(m_Folder, 0, options), nullptr);
}

void CVQBrowser::Refresh(CVQStatus* ctx) {
    const std::u16string folder = CurrentVars(ctx)["Info"]["DataFolder"].GetWString().c_str();
    const int32_t count = CurrentVars(ctx)["Datas"].GetSize();
    const bool changed = folder != m_Folder;
    if (!m_bBuilt || changed || Filer().m_bRebuild.exchange(false) || !m_Watch.IsOpen() ||
        m_Watch.Fired()) {
        m_Folder = folder;
        if (changed || !m_Watch.IsOpen()) m_Watch.Watch(NativePath(m_Folder));
        Rebuild(ctx);
        m_bBuilt = true;
        m_nDataCount = count;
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
        QTreeWidgetItemIterator it(m_pTree.get());
        for (; *it; ++it) {
            const int32_t index = m_pTree->IndexOf(*it);
            if (index < 0 || m_pTree->IsFolder(*it)) continue;
            const bool loaded = LoadedDataOf(m_pTree->m_Paths[static_cast<size_t>(index)], ctx) != 0;
            const QSignalBlocker quiet(m_pTree.get());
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

bool CVQBrowser::DeleteCurrent(CVQStatus*) {
    const int32_t index = m_pTree->IndexOf(m_pTree->currentItem());
    if (index < 0) return false;
    const bool moved = MoveToTrash(NativePath(m_pTree->m_Paths[static_cast<size_t>(index)]));
    if (moved) Filer().m_bRebuild = true;
    return moved;
}

}  // namespace vqfiler
