/*
 * Exports loaded data, or every file below a folder, into a chosen folder without asking for
 * names. BatchCommand is meant to run twice for one command: on the GUI thread it asks for the
 * folder and raises a flag, and on a call thread it takes the flag down and does the export. The
 * folders travel between the two runs in the module parameters "BatchFolder" and "BatchTree". Both
 * kinds of export end in ExportDocument, which reserves a free file name, saves through the
 * ordinary save dispatch and then puts the data's own file, title and clean state back.
 */
#include "batch_export.h"

#include <algorithm>
#include <filesystem>

#include "file_names.h"
#include "file_options.h"
#include "filer_state.h"
#include "load_save.h"
#include "platform/os/text.h"
#include "sdk/module_utils.h"
#include "sdk/vq_codes.h"

namespace {

int32_t Call(int32_t code, CVQStatus* ctx, int32_t i1 = 0, int32_t i2 = 0, void* p1 = nullptr,
             void* p2 = nullptr, void* p3 = nullptr) {
    return Filer().Root()->RootCall(code, ctx, i1, i2, p1, p2, p3, nullptr);
}

// The end is cut first, so a text of nothing but blanks is already empty when the start is
// searched.
std::u16string Trim(std::u16string text) {
    const auto space = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    while (!text.empty() && space(text.back())) text.pop_back();
    size_t start = 0;
    while (start < text.size() && space(text[start])) ++start;
    return text.substr(start);
}

// The dirty marks hold the stamps of the last clean moment. The data counts as clean only while
// both its own stamp and that of its "Depends" entry still equal them.
bool IsClean(const CVQVar& current, int32_t id) {
    const CVQVar data = current["Datas"][id];
    return static_cast<int32_t>(data["Stamp"]["FileDirty"]) == data.GetStamp() &&
           static_cast<int32_t>(data["Stamp"]["DependDirty"]) == current["Depends"][id].GetStamp();
}

// Takes away the title that ExportDocument left in the pane and sends a progress of 0 of 0.
void ResetPane(CVQStatus* ctx) {
    CurrentVars(ctx)["Info"]["Pane"][0] = u"";
    Call(VQR_PROGRESS, ctx, 0, 0);
}

// Without a status there is nobody to stop the work, so it runs to its end.
bool Stopped(CVQStatus* ctx) {
    return ctx && ctx->IsStopped();
}

// The folder can be turned down twice, by the user in the chooser and by a receiver of the event.
// It is stored only after both agree, so a refusal keeps the previous choice.
bool ChooseBatchFolder(CVQStatus* ctx) {
    const CVQVar params = ModuleParams(ctx);
    std::u16string folder = VQAnnounceFolderDialog(Filer().Root(), ctx, VQEV_DIALOG_DATA_SAVE,
                                                   params["BatchFolder"].GetWString().c_str());
    if (!Filer().Services().ChooseFolder(&folder, ctx)) return false;
    // Starts as agreement: the folder stands unless the event's handling changes the value.
    int32_t answer = 1;
    Call(VQR_OPERATION_EVENT, ctx, VQEV_FOLDER_CHOSEN, VQEV_DIALOG_DATA_SAVE, &answer,
         folder.data());
    if (answer != 1) return false;
    params["BatchFolder"] = SlashPath(folder).c_str();
    return true;
}

}  // namespace

// Formats 0 and 1 have one extension for a single spectrum and another for larger data: format 1
// gives "zmb" or "zmc". Any number outside 0 to 2 becomes text.
std::u16string BatchExtension(int32_t format, bool singleSpectrum) {
    switch (format) {
        case 0: return singleSpectrum ? u"k6s" : u"k6m";
        case 1: return singleSpectrum ? u"zmb" : u"zmc";
        case 2: return u"spc";
        default: return u"txt";
    }
}

std::u16string ExportDocument(int32_t dataID, const std::u16string& folder, int32_t format,
                              CVQStatus* ctx) {
    const CVQVar current = CurrentVars(ctx);
    CVQVar data = current["Datas"][dataID];
    // The trimmed title serves the file name and the pane; the untrimmed one is read again below
    // for putting back.
    const std::u16string title = Trim(data["Title"].GetWString().c_str());
    int32_t lengths[16] = {};
    const int32_t size = SpectrumOrMatrixSize(
        Filer().Root()->GetMatrixSize(&data, nullptr, lengths, nullptr, nullptr, nullptr), lengths);
    if (size <= 0) return {};
    current["Info"]["Pane"][0] = title.c_str();
    // The name is taken on disk before anything is written to it.
    std::u16string refused;
    const std::u16string path =
        CreateFreeBatchFile(folder, title, BatchExtension(format, size == 1), &refused);
    // With refused empty as well, the data is skipped without a message.
    if (path.empty()) {
        // A folder that cannot be written is told like any failed save.
        if (!refused.empty()) ReportSaveFailure(refused, E_FAIL, format == 0, ctx);
        return {};
    }
    // The save works on the loaded data itself and may change its file and title. They are kept
    // here and put back whether or not the save succeeds, so that an export does not turn the copy
    // into the data's own file.
    const bool clean = IsClean(current, dataID);
    const std::u16string file = data["File"].GetWString().c_str();
    const std::u16string keptTitle = data["Title"].GetWString().c_str();
    int32_t id = dataID, count = 0;
    const int32_t status = LoadSaveDispatch(VQLS_SAVE, &id, path.c_str(), nullptr, &count, ctx);
    data["File"] = file.c_str();
    data["Title"] = keptTitle.c_str();
    // Data with unsaved changes stays dirty, because only a copy was written. The stamps are read
    // after File and Title are back, so those two writes do not count as changes.
    if (clean) {
        // Quiet writes: marking it clean must not change it again.
        data["Stamp"]["FileDirty"].Exchange(data.GetStamp(), 1);
        data["Stamp"]["DependDirty"].Exchange(current["Depends"][dataID].GetStamp(), 1);
    }
    std::error_code error;
    const std::filesystem::path native = NativePath(path);
    // A save that reports success but leaves the reserved file empty counts as failed too.
    if (FAILED(status) || std::filesystem::file_size(native, error) == 0) {
        // The name was only reserved.
        std::filesystem::remove(native, error);
        return {};
    }
    return path;
}

void ExportActiveArea(const std::u16string& folder, int32_t format, CVQStatus* ctx) {
    const CVQVar current = CurrentVars(ctx);
    const CVQVar area = current["Areas"][current["ActArea"].Get(-1)]["Datas"];
    const int32_t count = area.GetSize();
    // A stop is noticed between two data, so the one being written is finished. The path returned
    // by ExportDocument is not looked at, and one failure does not end the batch.
    for (int32_t i = 0; i < count && !Stopped(ctx); ++i) {
        ExportDocument(area[i]["ID"], folder, format, ctx);
        Call(VQR_PROGRESS, ctx, i, count);
    }
    ResetPane(ctx);
}

// Adds to the list without clearing it. Only the letters A to Z are compared without case.
void ListFiles(const std::u16string& folder, const char16_t* extension,
               std::vector<std::u16string>* files) {
    std::u16string wanted = extension ? extension : u"";
    for (char16_t& c : wanted)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    std::error_code error;
    std::vector<std::filesystem::path> found;
    const std::filesystem::path root = NativePath(folder);
    std::filesystem::recursive_directory_iterator it(
        root, std::filesystem::directory_options::skip_permission_denied, error);
    // Each increment sets error afresh, so a failed type check passes over one entry, while a
    // failed step ends the walk and keeps what was found so far.
    for (; !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!name.empty() && name[0] == '.') {
            // Skipping the name alone would still let the walk go down into the hidden folder and
            // list its files.
            if (it->is_directory(error)) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file(error)) continue;
        if (!wanted.empty()) {
            std::u16string ext = kestrola::os::utf8ToUtf16(it->path().extension().string());
            for (char16_t& c : ext)
                if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
            // The path's extension carries its dot, so ".txt" matches a filter given as "txt" or
            // as ".txt".
            if (ext != wanted && u"." + ext != wanted && ext != u"." + wanted) continue;
        }
        found.push_back(it->path());
    }
    // Directory order is arbitrary; sorting makes the order of work, and so the numbering of equal
    // titles, repeatable.
    std::sort(found.begin(), found.end());
    for (const auto& path : found) files->push_back(WidePath(path));
}

void ConvertFolderTree(const std::u16string& source, const std::u16string& destination,
                       int32_t format, CVQStatus* ctx) {
    const std::filesystem::path root = NativePath(source);
    std::vector<std::u16string> files;
    // The whole list is made before the first file is written, so results landing below the source
    // folder are not converted again in the same run.
    ListFiles(source, nullptr, &files);
    const int32_t count = static_cast<int32_t>(files.size());
    // A native file may hold several data: every one is converted and
    // dropped again, none left loaded unseen.
    constexpr int32_t kMostDataPerFile = 65536;
    std::vector<int32_t> opened(kMostDataPerFile);
    for (int32_t i = 0; i < count && !Stopped(ctx); ++i) {
        std::error_code error;
        const std::filesystem::path relative =
            std::filesystem::path(kestrola::os::utf16ToUtf8(files[static_cast<size_t>(i)]))
                .lexically_relative(root);
        std::u16string folder = SlashPath(destination);
        const std::u16string sub = WidePath(relative.parent_path());
        // The source's sub-folders are repeated below the destination: with source /a, the file
        // /a/x/b.spc goes to x in the destination. A file directly in the source has no sub-folder
        // and goes to the destination itself.
        if (!sub.empty() && sub != u".") folder += (folder.empty() || folder.back() == u'/' ? u"" : u"/") + sub;
        Call(VQR_MAKE_DIRS, ctx, 0, 0, folder.data());
        std::filesystem::create_directories(NativePath(folder), error);
        // size goes in as the room in opened and is read back as the number of data, so it must be
        // set again for each file.
        int32_t id = 0, size = kMostDataPerFile;
        LoadSaveDispatch(VQLS_HIDDEN, &id, files[static_cast<size_t>(i)].c_str(), opened.data(),
                         &size, ctx);
        // opened is reused and may still hold the identifiers of the file before, so it is read
        // only when this one was opened.
        if (id > 0) {
            for (int32_t k = 0; k < size; ++k) {
                const int32_t each = opened[static_cast<size_t>(k)];
                if (each <= 0) continue;
                ExportDocument(each, folder, format, ctx);
                // Removed even when its export failed, since it was loaded only for this.
                CurrentVars(ctx)["Datas"][each].Remove(1);
            }
        }
        Call(VQR_PROGRESS, ctx, i, count);
    }
    ResetPane(ctx);
}

int32_t BatchCommand(int32_t source, int32_t format, CVQStatus* ctx) {
    CVQFiler& filer = Filer();
    const CVQVar params = ModuleParams(ctx);
    if (Call(VQR_IS_GUI_THREAD, ctx)) {
        if (source == 0) {
            filer.m_bBatchFolderChosen = ChooseBatchFolder(ctx);
        } else if (filer.m_BrowserFolderPath) {
            const std::u16string tree = filer.m_BrowserFolderPath();
            if (!tree.empty()) {
                // A cancelled chooser leaves the flag clear, as for the area.
                const bool chosen = ChooseBatchFolder(ctx);
                if (chosen) params["BatchTree"] = SlashPath(tree).c_str();
                filer.m_bBatchFolderChosen = chosen;
            }
        }
        return 0;
    }
    // Reading and clearing the flag in one step lets one choice start one export; after a
    // cancelled chooser this run does nothing.
    if (!filer.m_bBatchFolderChosen.exchange(false)) return 0;
    const std::u16string folder = params["BatchFolder"].GetWString().c_str();
    if (source == 0)
        ExportActiveArea(folder, format, ctx);
    else
        ConvertFolderTree(params["BatchTree"].GetWString().c_str(), folder, format, ctx);
    return 0;
}
