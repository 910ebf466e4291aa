#pragma once
// The file browser's tree: folders and data files of the data folder with a
// check mark on every file whose data is open. Actions on files are not done
// in the tree's notifications: the tree control keeps them as its pending
// action and the next refresh runs them.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../browser_model.h"
#include "platform/ui/tree_control.h"
#include "sdk/vq_status.h"

namespace vqfiler {

using CVQTree = kestrola::ui::TreeControl;
using kestrola::ui::TreeItem;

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
    // Keeps (or forgets) a folder among those shown expanded, the oldest
    // forgotten past 255.
    void RememberExpanded(const std::u16string& path, bool open, CVQStatus* ctx);
    void Rename(const std::u16string& path, const std::u16string& name, CVQStatus* ctx);
    void PasteInto(const std::u16string& source, TreeItem* target, bool move, CVQStatus* ctx);
    // Its widget is owned here while no window holds it, by that window once
    // hosted.
    std::unique_ptr<CVQTree> m_pTree;
    std::u16string m_CopySource;
    std::u16string m_NewFolder;  // made by "New folder": edited after the rebuild
    CVQFolderWatch m_Watch;
    std::u16string m_Folder;
    int32_t m_nDataCount = -1;
    int32_t m_nTreeMode = 0;
    int32_t m_nProjectStamp = 0;  // of the acquisition project's levels, last shown
    // The recent or project files instead of the folder; false: the folder.
    bool FillWithList(CVQStatus* ctx);
    bool m_bBuilt = false;
};

}  // namespace vqfiler
