// The open and save dialogs, the save-as dialog of several data and the
// folder chooser. Every dialog and question is shown without the module
// lock; the lock is taken only round the opening and saving that follow.

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>

#include "../file_lists.h"
#include "../file_names.h"
#include "../file_options.h"
#include "../filer_state.h"
#include "../image_export.h"
#include "../load_save.h"
#include "../split_array.h"
#include "file_dialog_class.h"
#include "platform/os/file_name_parts.h"
#include "platform/os/win_constants.h"
#include "platform/ui/application.h"
#include "platform/ui/file_dialog.h"
#include "sdk/module_utils.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_widget_kinds.h"

namespace {

std::atomic<bool> g_fileListFilter{false};

// These four are bits of the mode word, which the VQEV_FILE_FILTERS observer may change;
// kOneSpectrum and kQueue below belong to the separate flags word.
constexpr int32_t kNativeOnly = 1 << 18;
constexpr int32_t kUseRequestName = 1 << 19;
constexpr int32_t kReportFailure = 1 << 20;
constexpr int32_t kNoWorkspace = 1 << 21;
constexpr int32_t kOneSpectrum = 0x100;
constexpr int32_t kQueue = 0x200;

// The dialog's own flag word as the operation observer sees it (the common
// file dialog's numbers): read-only box hidden, ask before overwriting,
// resizable, explorer style with the options area, several files to open.
constexpr int32_t kDialogOverwritePrompt = 0x2;
constexpr int32_t kDialogHideReadOnly = 0x4;
constexpr int32_t kDialogTemplate = 0x40;
constexpr int32_t kDialogMultiple = 0x200;
constexpr int32_t kDialogExplorer = 0x80000;
constexpr int32_t kDialogSizing = 0x800000;

int32_t Call(int32_t code, CVQStatus* ctx, int32_t i1 = 0, int32_t i2 = 0, void* p1 = nullptr,
             void* p2 = nullptr, void* p3 = nullptr) {
    return Filer().Root()->RootCall(code, ctx, i1, i2, p1, p2, p3, nullptr);
}

// p1 is the answer slot: callers preset it with the value that holds when no observer writes to
// it, and read it back after the call.
int32_t Event(CVQStatus* ctx, int32_t event, int32_t value, void* p1 = nullptr,
              const void* p2 = nullptr) {
    return Call(VQR_OPERATION_EVENT, ctx, event, value, p1, const_cast<void*>(p2));
}

// Dialogs need the thread that runs the toolkit.
bool CanShowDialogs() {
    // Without an application object any thread passes. Where this is false, the dialog functions
    // end as on Cancel.
    return !kestrola::ui::hasApplication() || kestrola::ui::isGuiThread();
}

bool HasExtension(const std::u16string& path) {
    // Looks at the file name alone, so a dot in a folder name does not count. The dot needs
    // characters on both sides: a.txt has an extension, .txt and "a." have none.
    const std::u16string name = FileNameOfPath(path);
    const size_t dot = name.rfind(u'.');
    return dot != std::u16string::npos && dot > 0 && dot + 1 < name.size();
}

std::u16string WithoutExtension(const std::u16string& path) {
    if (!HasExtension(path)) return path;
    // HasExtension has shown that the last dot lies in the file name, so the cut cannot fall
    // inside a folder name.
    return path.substr(0, path.rfind(u'.'));
}

bool Exists(const std::u16string& path) {
    // With the error code given, a failed check does not throw; the path then counts as absent.
    std::error_code error;
    return std::filesystem::exists(NativePath(path), error);
}

// The extension of filter i (from 1): the first pattern after the filter's
// description, from its "*"; none for "*.*".
std::u16string FilterExtension(const std::u16string& filter, int32_t index) {
    std::vector<std::u16string> parts;
    size_t start = 0;
    while (start < filter.size()) {
        const size_t bar = filter.find(u'|', start);
        const size_t end = bar == std::u16string::npos ? filter.size() : bar;
        parts.push_back(filter.substr(start, end - start));
        start = end + 1;
    }
    // Descriptions and patterns alternate, so filter 2 has its pattern at parts[3]. Index 0 wraps
    // to a huge value here, but the test below returns before it is used.
    const size_t at = static_cast<size_t>(index) * 2 - 1;
    if (index < 1 || at >= parts.size()) return {};
    std::u16string pattern = parts[at];
    // Of *.k6s;*.k6ss the first pattern counts and gives .k6s. From *.* the text .* would remain,
    // which the test for a second star turns down.
    pattern = pattern.substr(0, pattern.find(u';'));
    const size_t star = pattern.find(u'*');
    if (star == std::u16string::npos) return {};
    pattern.erase(0, star + 1);
    if (pattern.size() < 2 || pattern[0] != u'.' || pattern.find(u'*') != std::u16string::npos)
        return {};
    return pattern;
}

int32_t FilterCount(const std::u16string& filter) {
    // Counts the bars between two parts and leaves out the closing pair: A|*.a|B|*.b|| has three,
    // and (3 + 1) / 2 gives 2 filters.
    int32_t bars = 0;
    for (size_t i = 0; i + 1 < filter.size(); ++i)
        if (filter[i] == u'|' && filter[i + 1] != u'|') ++bars;
    return (bars + 1) / 2;
}

std::u16string Format(std::u16string text, const std::u16string& argument) {
    // Replaces the first %s alone and does not interpret the argument, so a percent sign in a path
    // goes in unchanged.
    const size_t at = text.find(u"%s");
    if (at != std::u16string::npos) text.replace(at, 2, argument);
    return text;
}

int32_t Ask(CVQStatus* ctx, const std::u16string& text, const char16_t* title, uint32_t type) {
    return Filer().Root()->ShowMessage(text.c_str(), ctx, title, type, 0, 0, VQB_WIDE, 0);
}

void DialogClosed(CVQStatus* ctx) {
    int32_t delay = 500;
    Call(VQR_DELAY_REFRESH, ctx, delay);
    Call(VQR_WIDGET_UPDATE_MODE, nullptr, 0);
}

struct CVQMatrixInfo {
    int32_t dims = 0;
    int32_t valueType = 0;
};

CVQMatrixInfo MatrixOf(CVQStatus* ctx, int32_t id) {
    CVQVar data = CurrentVars(ctx)["Datas"][id];
    int32_t lengths[16] = {};
    int32_t type = 0;
    CVQMatrixInfo info;
    info.dims = Filer().Root()->GetMatrixSize(&data, nullptr, lengths, &type, nullptr, nullptr);
    info.valueType = type & VQ_KIND_MASK;
    return info;
}

std::u16string SaveFilters(CVQStatus* ctx, int32_t id, const CVQMatrixInfo& info, int32_t flags,
                           int32_t mode) {
    const CVQVar data = CurrentVars(ctx)["Datas"][id];
    std::u16string list;
    const int32_t type = data["Type"];
    // The first match wins, so one-dimensional data get .k6s whatever their Type. Each branch must
    // put the native format first, because SaveOne takes filter 1 for a native save.
    if (info.dims <= 1) {
        list = u"Kestrola 6 (*.k6s)|*.k6s|Kestrola 5 (*.zmb)|*.zmb|Kestrola 4 (*.tsf)|*.tsf|";
    } else if (info.valueType == VQ_RGB || info.valueType == VQ_PIXEL) {
        list = u"Kestrola 6 (*.k6v)|*.k6v|Kestrola 5 (*.zmv)|*.zmv|Kestrola 4 (*.tvf)|*.tvf|";
    } else if (type == static_cast<int32_t>(GetHash("SpIm"))) {
        list = u"Kestrola 6 (*.k6m)|*.k6m|Kestrola 5 (*.zmc)|*.zmc|Kestrola 4 (*.tvf)|*.tvf|";
    } else if (type == static_cast<int32_t>(GetHash("Gradient"))) {
        list = u"Grainseek (*.k6gs)|*.k6gs|";
    } else {
        list = u"Kestrola 6 (*.k6i)|*.k6i|Kestrola 5 (*.zmc)|*.zmc|Kestrola 4 (*.tvf)|*.tvf|";
    }
    if (info.dims <= 3) list += u"GRAMS (*.spc)|*.spc|";
    list += u"Text (*.txt)|*.txt|XML (*.xml)|*.xml|";
    // Two dimensions give the longest list: three Kestrola entries, GRAMS, Text, XML, three image
    // formats and the workspace make 10, which is also the size of m_Panels.
    if (info.dims == 2) list += u"Images (*.jpg)|*.jpg|Images (*.bmp)|*.bmp|";
    if (info.dims > 1) list += u"Images (*.tif)|*.tif|";
    // Keeps everything up to the second bar, that is the description and pattern of the first
    // filter.
    if (mode & kNativeOnly) list = list.substr(0, list.find(u'|', list.find(u'|') + 1) + 1);
    if (!(mode & (kNativeOnly | kNoWorkspace)) && !(flags & kOneSpectrum))
        list += u"User workspace (*.bin)|*.bin|";
    return list + u"|";
}

std::u16string OpenFilters(CVQStatus* ctx, int32_t mode) {
    std::u16string list;
    const bool grainseek = VQIsModuleLoaded(Filer().Root(), "VQGrainseek", ctx) != 0;
    if (mode & kNativeOnly) {
        list = u"Single Spectra |*.k6s;*.k6ss|Multi Spectra |*.k6m;*.k6ms|Images "
               u"|*.k6v;*.k6vs;*.k6i;*.k6is|";
        if (grainseek) list += u"Grainseek |*.k6gs;*.k6gss|";
        return list + u"|";
    }
    // The first five entries are fixed and the optional ones follow, so Text stays filter 4, where
    // RunOpenSaveDialog puts the text import panel.
    list = u"Single Spectra |*.k6s;*.k6ss;*.tsf;*.spc;*.zmb;*.ms0|Multi Spectra "
           u"|*.k6m;*.k6ms;*.tvf;*.zmc;*.rpl|Images "
           u"|*.k6v;*.k6vs;*.k6i;*.k6is;*.tif;*.bmp;*.jpg;*.zmv|Text |*.txt;*.csv;*.asc|XML "
           u"|*.xml|";
    if (grainseek) list += u"Grainseek |*.k6gs;*.k6gss|";
    if (g_fileListFilter.load() && Call(VQR_VERSION, ctx) > 0) list += u"File list |*.lst|";
    if (!(mode & kNoWorkspace)) list += u"User workspace |*.bin|";
    return list + u"All Files (*.*)|*.*||";
}

// The folder the dialogs used last; when that names no folder (the sample
// folder of an installation that ships none), the data folder.
std::u16string InitialFolder(CVQStatus* ctx) {
    const std::u16string last = ModuleParams(ctx)["Path"].GetWString().c_str();
    std::error_code error;
    if (!last.empty() && std::filesystem::is_directory(NativePath(last), error)) return last;
    return CurrentVars(ctx)["Info"]["DataFolder"].GetWString().c_str();
}

// The observer's word and the question before replacing a file; false: keep
// it. ask false: no question (the observer took the dialog's own away).
bool MayReplace(CVQStatus* ctx, const std::u16string& path, int32_t id, bool ask,
                int32_t* status) {
    if (!Exists(path)) return true;
    // A negative answer from the observer refuses without a question and becomes the status. With
    // any other answer the user is asked, provided ask is set.
    int32_t answer = 0;
    Event(ctx, VQEV_OVERWRITE_FILE, id, &answer);
    if (answer < 0) {
        *status = answer;
        return false;
    }
    if (ask && Ask(ctx, Format(u"<%s> already exists.\nDo you want to replace it?", path), u"Save as",
            MB_YESNO | MB_ICONWARNING) != IDYES) {
        *status = E_FAIL;
        return false;
    }
    return true;
}

int32_t SaveOne(int32_t id, const std::u16string& path, int32_t filter, bool multi, int32_t flags,
                int32_t mode, CVQStatus* ctx) {
    // Callers must not hold m_Lock, since one thread cannot take a std::mutex twice. The lock is
    // given back while the file name is expanded, before queueing and before the error box.
    std::unique_lock<std::mutex> lock(Filer().m_Lock);
    if (filter > 1) {
        std::u16string name = path;
        lock.unlock();
        int32_t listed = S_OK;
        const bool go = Filer().Services().ExpandFileName(&name, ctx, true, &listed);
        lock.lock();
        if (!go) return listed;
        int32_t data = id;
        return OpenSaveByType(VQLS_SAVE, &data, path.c_str(), ctx, lock);
    }
    const CVQVar params = ModuleParams(ctx);
    // Data of more than one dimension read their own mode word and never keep bit 0x4. The mask
    // then leaves at most bits 0x1, 0x4, 0x8 and 0x20: a FileModeMulti of 0x1f becomes 0x1b and
    // then 0x09.
    int32_t save = multi ? params["FileModeMulti"].Get(8) & ~0x4 : params["FileMode"].Get(0);
    save &= 0x2d;
    if (flags & kQueue) {
        int32_t data = id;
        // S_OK from this branch means queued, not saved; the file is written when the queue is
        // run.
        lock.unlock();
        EnqueueSave(path.c_str(), &data, save);
        return S_OK;
    }
    const int32_t status = SaveNativeMarked(id, path.c_str(), save, ctx);
    // Released first, or the module would stay locked until the user answers the error box. A call
    // that was stopped fails without a box.
    lock.unlock();
    if (FAILED(status) && (mode & kReportFailure) && !(ctx && ctx->IsStopped()))
        Ask(ctx, Format(u"Cannot create <%s> file.", path), u"Save as", MB_OK | MB_ICONERROR);
    return status;
}

}  // namespace

CVQFileDialog::CVQFileDialog(std::u16string filter, bool open, std::u16string fileName)
    : m_bOpen(open), m_Filter(std::move(filter)), m_FileName(std::move(fileName)) {}

int32_t CVQFileDialog::Run(CVQStatus* ctx) {
    // Paired with the call with 0 after the dialog. Run must not return between the two, or the
    // second call is missed.
    Call(VQR_AREA_QUERY, ctx, 1);
    kestrola::ui::FileDialogRequest request;
    request.title = m_Title;
    request.save = !m_bOpen;
    request.filter = m_Filter;
    request.initialFolder = m_Folder.empty() ? std::u16string() : WidePath(NativePath(m_Folder));
    // A proposed save name that is no plain file name (a data title holding
    // a separator would name a file in a subfolder, ".." the folder above) is
    // refused: the dialog starts with an empty name.
    request.initialFile = m_bOpen || IsPlainName(m_FileName) ? m_FileName : std::u16string();
    request.multiple = m_bMultiple;
    request.filterIndex = m_nFilterIndex;
    std::vector<CVQFileOption> items;
    // Opening native files alone has no options: items stays empty, no panels are set, and the
    // loop after the dialog stores nothing.
    if (!(m_bOpen && (m_nOptions & kNativeOnly))) {
        items = FileOptionItems(ctx, m_bSingleSpectrum);
        for (const CVQFileOption& item : items)
            request.options.push_back({item.label, item.group, item.Checked(),
                                       item.disabled || (item.observerFlags & VQWF_DISABLED) != 0});
        request.filterPanels.assign(m_Panels.begin(), m_Panels.end());
    }
    // For saving only: a filter with 0 in m_Panels gets the exchange module's options in the given
    // window, and filters with a panel of their own return at once. The lambda refers to locals
    // and to this object, so it must not be kept after Run.
    if (!m_bOpen) request.filterOptions = [&](int32_t index, uint32_t window) {
        if (index < 1 || index > static_cast<int32_t>(m_Panels.size()) ||
            m_Panels[static_cast<size_t>(index - 1)] != 0)
            return;
        std::u16string extension = FilterExtension(m_Filter, index);
        if (extension.empty() || !VQIsModuleLoaded(Filer().Root(), "VQExchanger", ctx)) return;
        // The parameter list points into extension, which must therefore live until CallModule has
        // returned.
        CVQParList params("FileName", CVQPar::ByPointer(VQ_WTEXT, extension.data()), "DataID",
                          CVQPar(m_nDataID), "Window", CVQPar(static_cast<int32_t>(window)));
        Filer().Root()->CallModule("VQExchanger", "ShowOptions", &params, ctx, 0);
    };
    const auto result = CanShowDialogs() ? kestrola::ui::RunFileDialogEx(request) : std::nullopt;
    Call(VQR_AREA_QUERY, ctx, 0);
    if (!result) return 0;
    m_Paths = result->paths;
    m_nFilterIndex = result->filterIndex;
    // Box k of the dialog answers item k, so the options must be handed over in the order of
    // items. On Cancel this is not reached and no node changes.
    for (size_t k = 0; k < items.size() && k < result->checked.size(); ++k)
        items[k].Store(result->checked[k]);
    return 1;
}

void SetFileListFilter(bool on) {
    g_fileListFilter = on;
}

std::optional<std::u16string> BrowseForFolder(const std::u16string& initialFolder) {
    if (!CanShowDialogs()) return std::nullopt;
    return kestrola::ui::RunFolderDialog(
        {u"Folder", initialFolder.empty() ? initialFolder : WidePath(NativePath(initialFolder))});
}

std::optional<std::u16string> PlainSaveDialog(const std::u16string& filter,
                                              const std::u16string& extension,
                                              const std::u16string& folder) {
    if (!CanShowDialogs()) return std::nullopt;
    kestrola::ui::FileDialogRequest request;
    request.save = true;
    request.overwritePrompt = true;
    request.filter = filter;
    // The leading dot is dropped, so .txt becomes txt; an empty or one-character extension is
    // passed on as it is.
    request.defaultExtension = extension.size() > 1 ? extension.substr(1) : extension;
    request.initialFolder = folder.empty() ? folder : WidePath(NativePath(folder));
    return kestrola::ui::RunFileDialog(request);
}

int32_t RunOpenSaveDialog(int32_t dialogMode, int32_t* dataID, CVQStatus* ctx, int32_t* dataArr,
                          int32_t count, int32_t* size, int32_t flags, int32_t mode,
                          const char16_t* fileName) {
    CVQFiler& filer = Filer();
    const bool saving = dialogMode != 0;
    // The observer may change mode, so this has to come before the filters and the mode tests
    // below.
    Event(ctx, VQEV_FILE_FILTERS, dialogMode, &mode);
    const CVQVar params = ModuleParams(ctx);
    const CVQVar filterIndex = params["FilterIndex"];
    // Element 0 remembers the filter for opening and element 1 the one for saving. Both count from
    // 0, while the dialog counts from 1.
    filterIndex[0].SetDefault(int32_t{0});
    filterIndex[1].SetDefault(int32_t{0});

    int32_t id = 0;
    CVQMatrixInfo info;
    std::u16string proposed, filter;
    if (saving) {
        // A null pointer or an ID that is not positive means the current data, as with the 0 from
        // FileBarCommand.
        id = dataID && *dataID > 0 ? *dataID : CurrentDataID(ctx);
        int32_t status = 0;
        Event(ctx, VQEV_SAVE_ANNOUNCED, id, &status);
        if (status < 0) return status;
        info = MatrixOf(ctx, id);
        // One-dimensional data have nothing to split, so the request is dropped. Otherwise dims
        // becomes 1, which gives the dialog the filters and options of a single spectrum, and
        // SplitSave later saves the parts.
        if (info.dims <= 1) flags &= ~kOneSpectrum;
        if (flags & kOneSpectrum) info.dims = 1;
        const CVQVar data = CurrentVars(ctx)["Datas"][id];
        std::u16string stored = (mode & kUseRequestName) && fileName
                                    ? std::u16string(fileName)
                                    : std::u16string(data["File"].GetWString().c_str());
        // Data without a stored file name are offered under their title. Otherwise folder and
        // extension are taken off, so data/run.zmb proposes run.
        proposed = FileNameOfPath(stored).empty()
                       ? std::u16string(data["Title"].GetWString().c_str())
                       : FileNameOfPath(WithoutExtension(stored));
        filter = SaveFilters(ctx, id, info, flags, mode);
    } else {
        filter = OpenFilters(ctx, mode);
    }

    CVQFileDialog dialog(filter, !saving, proposed);
    dialog.m_bMultiple = !saving;
    dialog.m_nOptions = mode & kNativeOnly;
    dialog.m_bSingleSpectrum = info.dims <= 1;
    dialog.m_nDataID = id;
    if (saving) {
        // Text export, GRAMS export: the filters' places in the save list.
        for (int32_t i = 1; i <= FilterCount(filter) && i <= 10; ++i) {
            const std::u16string ext = FilterExtension(filter, i);
            if (ext == u".txt") dialog.m_Panels[static_cast<size_t>(i - 1)] = 2;
            if (ext == u".spc") dialog.m_Panels[static_cast<size_t>(i - 1)] = 4;
        }
    } else {
        // Clears the default panel of filter 1 too, as only the Text filter has options when
        // opening.
        dialog.m_Panels.fill(0);
        dialog.m_Panels[3] = 3;
    }
    int32_t start = filterIndex[saving ? 1 : 0].Get(0) + 1;
    if (mode & kNativeOnly) start = std::min(start, 3);
    dialog.m_nFilterIndex = std::max(start, 1);
    // The observer may take the question before overwriting away.
    int32_t dialogFlags = kDialogHideReadOnly | kDialogOverwritePrompt | kDialogSizing |
                          kDialogExplorer | kDialogTemplate | (saving ? 0 : kDialogMultiple);
    // Of this word only kDialogOverwritePrompt is read back: clearing it drops the question for a
    // name typed with an extension.
    Event(ctx, VQEV_SAVE_DIALOG, 0, &dialogFlags);
    dialog.m_Folder = VQAnnounceFileDialog(filer.Root(), ctx,
                                           saving ? VQEV_DIALOG_DATA_SAVE : VQEV_DIALOG_DATA_OPEN,
                                           InitialFolder(ctx));
    const int32_t ok = dialog.Run(ctx);
    int32_t answer = ok;
    const std::u16string first = ok ? dialog.m_Paths.front() : std::u16string();
    // Sent on Cancel too, with answer 0 and an empty path. After OK the observer can still call
    // the operation off by writing anything but 1; filter and folder are then not remembered,
    // though Run has already stored the options.
    Event(ctx, VQEV_FILE_CHOSEN, saving ? VQEV_DIALOG_DATA_SAVE : VQEV_DIALOG_DATA_OPEN, &answer,
          first.c_str());
    DialogClosed(ctx);
    if (!ok || answer != 1) return E_FAIL;
    filterIndex[saving ? 1 : 0] = dialog.m_nFilterIndex - 1;
    params["Path"] = SlashPath(FolderOfPath(first)).c_str();

    int32_t result = S_OK;
    if (saving) {
        std::u16string path = first;
        // A typed extension: the dialog's own question, unless the observer
        // took it away; an extension added here: always the question.
        const bool typed = HasExtension(path);
        // Added before MayReplace, so that the check is made on the name with its extension.
        if (!typed) path += FilterExtension(filter, dialog.m_nFilterIndex);
        int32_t status = S_OK;
        const bool ask = !typed || (dialogFlags & kDialogOverwritePrompt) != 0;
        if (!MayReplace(ctx, path, id, ask, &status)) return status;
        ModuleLocals(ctx)["Temp"]["SaveName"] = path.c_str();
        if (flags & kOneSpectrum) {
            // The queue bit is taken out so that native parts are saved within SplitSave instead
            // of being queued. Each part counts as a single spectrum, hence false for multi.
            result = SplitSave(id, path, dialog.m_nFilterIndex,
                               [&](int32_t part, const std::u16string& name) {
                                   return SaveOne(part, name, dialog.m_nFilterIndex, false,
                                                  flags & ~kQueue, mode, ctx);
                               },
                               ctx);
        } else {
            result = SaveOne(id, path, dialog.m_nFilterIndex, info.dims > 1, flags, mode, ctx);
        }
    } else {
        std::vector<std::u16string> paths = dialog.m_Paths;
        // Makes the order independent of how the files were selected. It goes by character code,
        // so b10 comes before b2.
        std::sort(paths.begin(), paths.end());
        if (size) *size = 0;
        if (flags & kQueue) {
            EnqueueLoad(&paths);
            return S_OK;
        }
        // The data ID answers the last data opened: a file after it that
        // could not be opened leaves it.
        int32_t last = 0;
        for (std::u16string& path : paths) {
            std::u16string name = path;
            // Called before the lock is taken. A file it turns down is skipped, and the loop goes
            // on with the next one.
            if (!filer.Services().ExpandFileName(&name, ctx, false, nullptr)) continue;
            std::unique_lock<std::mutex> lock(filer.m_Lock);
            int32_t opened = 0;
            // The array is passed on only if it has room for more than one ID and the caller gave
            // size, which was set to 0 above so that it starts empty.
            if (dataArr && count > 1 && size) {
                OpenSaveByType(flags & VQLS_BY_TYPE_MASK, &opened, name.c_str(), ctx, lock,
                               dataArr, count, size);
            } else {
                OpenSaveByType(flags & VQLS_BY_TYPE_MASK, &opened, name.c_str(), ctx, lock);
            }
            if (opened > 0) last = opened;
        }
        if (dataID) *dataID = last;
    }
    DialogClosed(ctx);
    return result;
}
