#pragma once
// The file browser's tree: folders and data files of the data folder with a
// check mark on every file whose data is open. Actions on files are not done
// in the tree's notifications: they are kept as the deferred action and run
// by the next refresh.

#include <QTreeWidget>
#include <cstdint>
#include <memory>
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

    // Deferred action: 1 expand/collapse, 2 rename, 3 check-box click, 13 open.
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

private:
    QTreeWidgetItem* Make(const CVQBrowserItem& entry);
    bool m_bFilling = false;
    std::vector<CVQBrowserItem> m_Pending;
    size_t m_nPendingAt = 0;
};

// The browser panel's state: the tree, the folder it shows and its watch.
class CVQBrowser {
public:
    CVQBrowser();
    ~CVQBrowser();
    CVQTree& Tree() { return *m_pTree; }

    // Rebuilds when the folder or the marks changed, the watch fired or a
    // rebuild was asked; then runs the deferred action.
    void Refresh(CVQStatus* ctx);
    // "Delete": the current item's file or folder goes to the trash.
    bool DeleteCurrent(CVQStatus* ctx);
    // Whether a loaded data has this file (canonical paths compared exactly).
    static int32_t LoadedDataOf(const std::u16string& path, CVQStatus* ctx);

private:
    void Rebuild(CVQStatus* ctx);
    void RunDeferred(CVQStatus* ctx);
    std::unique_ptr<CVQTree> m_pTree;
    CVQFolderWatch m_Watch;
    std::u16string m_Folder;
    int32_t m_nDataCount = -1;
    bool m_bBuilt = false;
};

}  // namespace vqfiler
