/*
 * Reads and writes ".lst" file lists, with the "ProjectFiles" branch as the place a list is read
 * into and written from. HandleFileList replaces that branch, asks the user once about the data
 * files among the entries, and hands the accepted ones to the load queue. SaveFileList goes the
 * other way: it gathers the files of open documents, makes them the project files and writes these
 * out, restoring the earlier ones if writing fails.
 */
#include "file_list_commands.h"

#include <vector>

#include "file_lists.h"
#include "file_names.h"
#include "file_options.h"
#include "filer_state.h"
#include "load_save.h"
#include "platform/os/files.h"
#include "platform/os/save_status.h"
#include "platform/os/win_constants.h"
#include "sdk/vq_codes.h"

namespace {

constexpr size_t kListedInQuestion = 20;

// Compares the last four characters, folding ASCII capitals, so "RUN.LST" counts as a list and so
// does the bare name ".lst".
bool IsListName(const std::u16string& name) {
    if (name.size() < 4) return false;
    std::u16string ext = name.substr(name.size() - 4);
    for (char16_t& c : ext)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return ext == u".lst";
}

int32_t Ask(CVQStatus* ctx, const std::u16string& text, const char16_t* title, uint32_t type) {
    return Filer().Root()->ShowMessage(text.c_str(), ctx, title, type, 0, 0, VQB_WIDE, 0);
}

// Fills in the first "%s" and does not search the inserted text, so a path that itself contains
// "%s" stays whole. A text without the mark is returned unchanged.
std::u16string Replace(std::u16string text, const std::u16string& argument) {
    const size_t at = text.find(u"%s");
    if (at != std::u16string::npos) text.replace(at, 2, argument);
    return text;
}

// E_FAIL when the list cannot be written whole; the user is told which file
// and why, and the earlier list stays.
int32_t WriteList(const std::u16string& path, const std::vector<std::u16string>& entries,
                  CVQStatus* ctx) {
    const kestrola::os::IoStatus status =
        kestrola::os::writeWholeFile(NativePath(path), FormatFileList(entries));
    if (status) return S_OK;
    ReportSaveFailure(path, kestrola::os::saveFailureCode(status), false, ctx);
    return E_FAIL;
}

}  // namespace

bool HandleFileList(const std::u16string& name, CVQStatus* ctx, bool save, int32_t* status) {
    if (!IsListName(name)) return true;
    CVQFiler& filer = Filer();
    int32_t answer = 1;
    // Listeners can take the list over: an answer other than 1 ends the work here, with the
    // project files and *status untouched.
    filer.Root()->RootCall(VQR_OPERATION_EVENT, ctx, VQEV_OPEN_OTHER_FORMAT, 0, &answer, nullptr,
                           nullptr, nullptr);
    if (answer != 1) return false;
    const CVQVar projects = ModuleParams(ctx)["ProjectFiles"];
    if (save) {
        const int32_t written = WriteList(name, ListPaths(projects), ctx);
        if (status) *status = written;
        return false;
    }
    std::string bytes;
    // Reading comes before the project files are replaced, so an unreadable list leaves them as
    // they were.
    if (!kestrola::os::readWholeFile(NativePath(name), bytes).ok()) {
        Ask(ctx, Replace(u"File <%s> not found", name), u"Error", MB_OK | MB_ICONERROR);
        return false;
    }
    const std::vector<std::u16string> entries = ParseFileList(bytes);
    // The branch takes all entries, data files or not, and before the question: a user who answers
    // No still has the new project files but nothing is opened.
    SetListPaths(projects, entries);
    filer.m_bRebuild = true;

    // A list may come from anywhere: only data files are opened, and only
    // after the user has seen which.
    std::vector<std::u16string> data;
    for (const std::u16string& entry : entries)
        if (IsDataFileName(entry)) data.push_back(entry);
    if (data.empty()) return false;
    std::u16string question = u"Open these files?\n";
    for (size_t i = 0; i < data.size() && i < kListedInQuestion; ++i) question += u"\n" + data[i];
    // With 21 data files the question names 20 and ends in "...", but Yes still covers all 21.
    if (data.size() > kListedInQuestion) question += u"\n...";
    if (Ask(ctx, question, u"File list", MB_YESNO | MB_ICONQUESTION) != IDYES) return false;

    std::vector<std::u16string> open;
    for (const std::u16string& entry : data) {
        std::error_code error;
        // The error code keeps exists from throwing; a path that cannot be examined is treated as
        // not found.
        if (std::filesystem::exists(NativePath(entry), error)) {
            int32_t go = 1;
            filer.Root()->RootCall(VQR_OPERATION_EVENT, ctx, VQEV_FILE_CHOSEN,
                                   VQEV_DIALOG_DATA_OPEN, &go, const_cast<char16_t*>(entry.c_str()),
                                   nullptr, nullptr);
            // A listener that sets go to something other than 1 drops this file while the rest go
            // on.
            if (go == 1) open.push_back(entry);
        } else if (Ask(ctx, Replace(TranslatedText(u"File <%s> not found", 100, ctx), entry),
                       u"Error", MB_OKCANCEL | MB_ICONERROR) != IDOK) {
            // Cancel ends the checking, but files accepted before it are still queued below. OK
            // skips just the missing file.
            break;
        }
    }
    EnqueueLoad(&open);
    // A queue that is already running must not be started a second time.
    if (!filer.m_bLoadQueueRunning) RunLoadQueue(ctx);
    return false;
}

void AddRecentFile(const char16_t* path, CVQStatus* ctx) {
    if (!path || !*path) return;
    if (Filer().Root()->RootCall(VQR_VERSION, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) <= 0)
        return;
    AddRecent(ModuleParams(ctx), path);
}

int32_t SaveFileList(const std::u16string& path, bool all, CVQStatus* ctx) {
    const CVQVar current = CurrentVars(ctx);
    std::vector<int32_t> ids;
    if (all) {
        const CVQVar datas = current["Datas"];
        for (int32_t i = 0, n = datas.GetSize(); i < n; ++i) ids.push_back(datas[i].GetID());
    } else {
        const CVQVar area = current["Areas"][current["ActArea"].Get(-1)]["Datas"];
        // An area entry refers to its document by "ID"; the file name is looked up in "Datas"
        // below.
        for (int32_t i = 0, n = area.GetSize(); i < n; ++i) ids.push_back(area[i]["ID"]);
    }
    std::vector<std::u16string> files;
    for (int32_t id : ids) {
        std::u16string file = current["Datas"][id]["File"].GetWString().c_str();
        // Documents without a file have no path to list.
        if (!file.empty()) files.push_back(file);
    }
    const CVQVar projects = ModuleParams(ctx)["ProjectFiles"];
    const std::vector<std::u16string> before = ListPaths(projects);
    SetListPaths(projects, files);
    // Writing from the branch rather than from the gathered files drops repeats: two documents
    // from the same file give one line.
    const int32_t status = WriteList(path, ListPaths(projects), ctx);
    // A list that could not be written leaves the project files as they were.
    if (FAILED(status)) SetListPaths(projects, before);
    Filer().m_bRebuild = true;
    return status;
}
