#include "browser_tree.h"

#include <algorithm>
#include <filesystem>

#include "../file_lists.h"
#include "../file_names.h"
#include "../file_options.h"
#include "../filer_state.h"
#include "../load_save.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"
#include "sdk/module_utils.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_par.h"

namespace vqfiler {

CVQBrowser::CVQBrowser() : m_pTree(std::make_unique<CVQTree>()) {
    m_pTree->SetImageFiles(BrowserImageFiles());
}

CVQBrowser::~CVQBrowser() = default;

CVQTree& CVQBrowser::Tree() {
    if (!m_pTree->Alive()) {
        m_pTree = std::make_unique<CVQTree>();
        m_pTree->SetImageFiles(BrowserImageFiles());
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
        if (TreeItem* made = m_pTree->ItemOfPath(m_NewFolder)) {
            m_pTree->SetCurrent(made);
            m_pTree->Edit(made);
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
    // The project's folders are shown in bold: a new project is a new tree.
    const int32_t projectStamp =
        ctx->m_pParamVars
            ? (*ctx->m_pParamVars)["Params"]["VqAcquisition"]["Project"].GetStamp()
            : 0;
    const bool projectChanged = projectStamp != m_nProjectStamp;
    m_nProjectStamp = projectStamp;
    // A rebuild asked for before this pass is served by any rebuild, the
    // first one too: read after the others it would outlive the first build
    // and read the tree again on a later pass, losing the folder the user
    // just opened.
    const bool asked = Filer().m_bRebuild.exchange(false);
    if (!m_bBuilt || changed || modeChanged || projectChanged || asked || !m_Watch.IsOpen() ||
        m_Watch.Fired()) {
        // An action the user just took survives the folder being read again:
        // its items are found again by their paths.
        kestrola::ui::TreeAction pending = m_pTree->Pending();
        auto pathOf = [&](int32_t index) {
            return index >= 0 && index < static_cast<int32_t>(m_pTree->Paths().size())
                       ? m_pTree->Paths()[static_cast<size_t>(index)]
                       : std::u16string();
        };
        const std::u16string pendingPath = pathOf(pending.index);
        const std::u16string targetPath = pending.kind == 14 ? pathOf(pending.value) : std::u16string();
        m_Folder = folder;
        if (changed || !m_Watch.IsOpen()) m_Watch.Watch(NativePath(m_Folder));
        // A folder opened or closed in the same pass is remembered first, so
        // the tree read again shows it as the user left it.
        if (!changed && pending.kind == 1 && !pendingPath.empty())
            RememberExpanded(pendingPath, pending.value != 0, ctx);
        Rebuild(ctx);
        m_bBuilt = true;
        m_nDataCount = count;
        if (changed || pendingPath.empty() || pending.kind == 1) return;
        pending.index = m_pTree->IndexOf(m_pTree->ItemOfPath(pendingPath));
        if (pending.kind == 14) pending.value = m_pTree->IndexOf(m_pTree->ItemOfPath(targetPath));
        if (pending.index < 0 || (pending.kind == 14 && pending.value < 0)) return;
        m_pTree->Pending() = pending;
        RunDeferred(ctx);
        return;
    }
    // The rest of a long folder, a part per pass.
    m_pTree->FillPending();
    const kestrola::ui::TreeAction deferred = m_pTree->Pending();
    if (deferred.kind == 1 && deferred.value && deferred.index >= 0 &&
        deferred.index < static_cast<int32_t>(m_pTree->Paths().size())) {
        const std::u16string opened = m_pTree->Paths()[static_cast<size_t>(deferred.index)];
        TreeItem* item = m_pTree->ItemOfPath(opened);
        if (m_pTree->HasOnlyPlaceholder(item)) {
            CVQFolderReadOptions options;
            options.loaded = [&](const std::u16string& path) { return LoadedDataOf(path, ctx) != 0; };
            m_pTree->FillPlaceholder(item, ReadBrowserFolder(opened, 0, options, false));
        }
    }
    RunDeferred(ctx);
    if (count != m_nDataCount) {
        m_nDataCount = count;
        for (TreeItem* item : m_pTree->AllItems()) {
            const int32_t index = m_pTree->IndexOf(item);
            if (index < 0 || m_pTree->IsFolder(item)) continue;
            const bool loaded = LoadedDataOf(m_pTree->Paths()[static_cast<size_t>(index)], ctx) != 0;
            m_pTree->SetCheckedQuietly(item, loaded);
        }
    }
}

void CVQBrowser::RememberExpanded(const std::u16string& path, bool open, CVQStatus* ctx) {
    const CVQVar status = ModuleParams(ctx)["Status"];
    const int32_t key = static_cast<int32_t>(GetHashW(path.c_str(), 1));
    if (open) {
        status[key] = 1;
        if (status.GetSize() >= 256) status[0].Remove(1);
    } else {
        status[key].Remove(1);
    }
}

void CVQBrowser::RunDeferred(CVQStatus* ctx) {
    kestrola::ui::TreeAction action = m_pTree->Pending();
    m_pTree->Pending() = {};
    if (action.index < 0 || action.index >= static_cast<int32_t>(m_pTree->Paths().size())) return;
    const std::u16string path = m_pTree->Paths()[static_cast<size_t>(action.index)];
    if (action.kind == 1) {
        RememberExpanded(path, action.value != 0, ctx);
        return;
    }
    if (action.kind == 2) {
        Rename(path, action.text, ctx);
        return;
    }
    if (action.kind == 14) {
        if (action.value < 0 || action.value >= static_cast<int32_t>(m_pTree->Paths().size())) return;
        TreeItem* target = m_pTree->ItemOfPath(m_pTree->Paths()[static_cast<size_t>(action.value)]);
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
        // The click set the box before anything happened: an open that
        // failed, or a close asked about or refused, leaves it wrong, so the
        // marks are read again from the data.
        m_nDataCount = -1;
    }
}

namespace {

int32_t RootCall(int32_t code, CVQStatus* ctx, int32_t i1 = 0, int32_t i2 = 0, void* p1 = nullptr,
                 void* p2 = nullptr) {
    return Filer().Root()->RootCall(code, ctx, i1, i2, p1, p2, nullptr, nullptr);
}

void Tell(CVQStatus* ctx, const char16_t* format, const std::u16string& name, uint32_t icon,
          const char16_t* title = u"Rename") {
    if (RootCall(VQR_VERSION, ctx) <= 0) return;
    std::u16string text = TranslatedText(format, 200, ctx);
    if (const size_t at = text.find(u"%s"); at != std::u16string::npos) text.replace(at, 2, name);
    Filer().Root()->ShowMessage(text.c_str(), ctx, title, MB_OK | icon, 0, 0, VQB_WIDE, 0);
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
    if (!m_pTree->Alive()) return {};
    return m_pTree->PathOf(m_pTree->Current());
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
    if (error) {
        // A move the system refuses is told with its reason.
        const std::u16string format = u"Cannot rename <%s>.\n" +
                                      kestrola::os::utf8ToUtf16(error.message()) + u".";
        Tell(ctx, format.c_str(), kestrola::os::utf8ToUtf16(old.filename().string()),
             MB_ICONEXCLAMATION);
    }
    Filer().m_bRebuild = true;
}

void CVQBrowser::PasteInto(const std::u16string& source, TreeItem* target, bool move,
                           CVQStatus* ctx) {
    if (source.empty() || !target) return;
    const int32_t index = m_pTree->IndexOf(target);
    if (index < 0) return;
    const std::u16string at = m_pTree->Paths()[static_cast<size_t>(index)];
    const std::filesystem::path from = NativePath(source);
    const std::filesystem::path into = NativePath(m_pTree->IsFolder(target) ? at : FolderOf(at));
    std::error_code error;
    if (!std::filesystem::is_directory(into, error)) return;
    const std::u16string name = kestrola::os::utf8ToUtf16(from.filename().string());
    const char16_t* title = move ? u"Move" : u"Paste";
    // A copied file removed since is told, as any other refused copy.
    if (!std::filesystem::exists(from, error)) {
        const std::u16string format =
            (move ? u"Cannot move <%s>.\n" : u"Cannot copy <%s>.\n") +
            kestrola::os::utf8ToUtf16(
                (error ? error : std::make_error_code(std::errc::no_such_file_or_directory))
                    .message()) +
            u".";
        Tell(ctx, format.c_str(), name, MB_ICONEXCLAMATION, title);
        return;
    }
    // A folder never goes inside itself: the user is told so.
    const std::filesystem::path canonicalFrom = std::filesystem::weakly_canonical(from, error);
    const std::filesystem::path canonicalInto = std::filesystem::weakly_canonical(into, error);
    auto rest = std::mismatch(canonicalFrom.begin(), canonicalFrom.end(), canonicalInto.begin(),
                              canonicalInto.end());
    if (rest.first == canonicalFrom.end()) {
        Tell(ctx, move ? u"Cannot move <%s> into itself." : u"Cannot copy <%s> into itself.", name,
             MB_ICONEXCLAMATION, title);
        return;
    }
    if (move && canonicalFrom.parent_path() == canonicalInto) return;
    const std::filesystem::path to = FreeName(into / from.filename());
    if (to.empty()) return;
    if (move) {
        std::filesystem::rename(from, to, error);
        if (!error && SamePath(source, m_CopySource)) m_CopySource.clear();
    } else {
        std::filesystem::copy(from, to, std::filesystem::copy_options::recursive, error);
    }
    if (error) {
        // What the system refuses is told with its reason.
        const std::u16string format = (move ? u"Cannot move <%s>.\n" : u"Cannot copy <%s>.\n") +
                                      kestrola::os::utf8ToUtf16(error.message()) + u".";
        Tell(ctx, format.c_str(), name, MB_ICONEXCLAMATION, title);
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
            std::u16string folder = VQAnnounceFolderDialog(
                filer.Root(), ctx, VQEV_DIALOG_DATA_SAVE, info["DataFolder"].GetWString().c_str());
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
    TreeItem* item = m_pTree->Current();
    const int32_t index = m_pTree->IndexOf(item);
    if (index < 0) return;
    const std::u16string path = m_pTree->Paths()[static_cast<size_t>(index)];
    switch (code) {
        case 2:  // rename: the label is edited, the rename comes when it ends
            m_pTree->Edit(item);
            break;
        case 9: {  // the item becomes the acquisition project
            const std::u16string root = SlashPath(info["DataFolder"].GetWString().c_str());
            std::u16string below = SlashPath(path);
            if (below.size() < root.size() || !SamePath(below.substr(0, root.size()), root)) break;
            // Below the folder, not in a folder whose name only begins alike.
            if (below.size() > root.size() && !root.empty() && root.back() != u'/' &&
                below[root.size()] != u'/')
                break;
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
            if (MoveToTrash(NativePath(path)))
                filer.m_bRebuild = true;
            else
                Tell(ctx, u"Cannot delete <%s>.",
                     kestrola::os::utf8ToUtf16(NativePath(path).filename().string()),
                     MB_ICONEXCLAMATION, u"Delete");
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
                m_pTree->SetCheckedQuietly(item, true);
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
    // A "New folder" that is there already is kept: its label is opened for
    // editing, as for one made now.
    const std::filesystem::path made = NativePath(folder + u"/New folder");
    std::error_code error;
    if (!std::filesystem::is_directory(made, error) &&
        !std::filesystem::create_directory(made, error)) {
        // A file of that name, a folder the user may not write: said, with why.
        const std::u16string format =
            u"Cannot create <%s>.\n" +
            kestrola::os::utf8ToUtf16(
                (error ? error : std::make_error_code(std::errc::file_exists)).message()) +
            u".";
        Tell(ctx, format.c_str(), u"New folder", MB_ICONEXCLAMATION, u"New folder");
        return false;
    }
    m_NewFolder = WidePath(made);
    m_nDataCount = -1;
    Filer().m_bRebuild = true;
    RootCall(VQR_REFRESH, ctx);
    return true;
}

void CVQBrowser::Multi(int32_t code, int32_t value, CVQStatus* ctx) {
    Tree();
    std::vector<std::u16string> paths;
    for (TreeItem* item : m_pTree->ActedOn()) paths.push_back(m_pTree->PathOf(item));
    // Each command may change the tree; items are found again by their path.
    for (const std::u16string& path : paths) {
        TreeItem* item = m_pTree->ItemOfPath(path);
        if (!item) continue;
        if (code == 13 && m_pTree->IsChecked(item)) continue;
        m_pTree->SetCurrent(item, true);
        Oper(code, value, ctx);
    }
    m_pTree->ClearSelection();
}

bool CVQBrowser::DeleteCurrent(CVQStatus*) {
    Tree();
    const int32_t index = m_pTree->IndexOf(m_pTree->Current());
    if (index < 0) return false;
    const bool moved = MoveToTrash(NativePath(m_pTree->Paths()[static_cast<size_t>(index)]));
    if (moved) Filer().m_bRebuild = true;
    return moved;
}

}  // namespace vqfiler
