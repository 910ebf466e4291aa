/*
 * Settles which data, file name and list a load or save request concerns, sends it to a dialog or
 * to OpenSaveByType, then squares the returned ID, list and count with each other. Two queues hold
 * work for later: queued names go through OpenSaveByType, queued saves go straight to
 * SaveNativeMarked. The queues and the m_bWorkspace flag, which the workspace branch of
 * OpenSaveByType raises, are used under m_Lock. That is a plain std::mutex which one thread cannot
 * take twice, so it is released before a dialog or message waits for the user.
 */
#include "load_save.h"

#include "file_options.h"
#include "filer_state.h"
#include "platform/os/file_name_parts.h"
#include "platform/os/win_constants.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_kept_file.h"

namespace {

// The queue loops send (0, -1, text) before a step and (-1, -1, nullptr) after it; the return on
// an empty queue has to send the closing call as well.
void Progress(CVQStatus* ctx, int32_t position, int32_t count, const char* text) {
    Filer().Root()->RootCall(VQR_PROGRESS, ctx, position, count, const_cast<char*>(text), nullptr,
                             nullptr, nullptr);
}

void ShowFileError(const char16_t* format, const std::u16string& file, CVQStatus* ctx) {
    Filer().Root()->ShowMessage(format, ctx, file.c_str(), MB_OK | MB_ICONERROR, 0, 0,
                                VQB_WIDE | VQB_TRANSLATE, 0);
}

}  // namespace

void ReportSaveFailure(const std::u16string& fileName, int32_t status, bool native,
                       CVQStatus* ctx) {
    if (SUCCEEDED(status)) return;
    if (!native) {
        VQTellSaveFailure(Filer().Root(), ctx, fileName, status);
        return;
    }
    // The native save's own two answers.
    ShowFileError(
        status == E_FAIL ? u"Can't create <%s> file." : u"Not enough space for <%s> file.",
        fileName, ctx);
}

void CheckCompatibility(const std::u16string& path, int32_t id, CVQStatus* ctx) {
    // The ID is tested first so that "Datas" is not indexed with 0, the value a queued load starts
    // from, or -1, which a native open sets before it tries.
    if (id != 0 && id != -1 && CurrentVars(ctx)["Datas"][id].Exists()) return;
    std::u16string text = TranslatedText(u"The file <%s> is not compatible with Kestrola.", 100, ctx);
    // A path of 50 characters is shown as "..." and its last 40, 43 in all, which keeps the file's
    // own name in view.
    const std::u16string shown = path.size() > 40 ? u"..." + path.substr(path.size() - 40) : path;
    // The path goes in after the translation, so the translated text must keep its %s; a text
    // without one is shown unchanged.
    const size_t at = text.find(u"%s");
    if (at != std::u16string::npos) text.replace(at, 2, shown);
    Filer().Root()->ShowMessage(text.c_str(), ctx, nullptr, MB_OK, 0, 0, VQB_WIDE, 0);
}

std::u16string TitleOf(const char16_t* fileName) {
    return TitleOfPath(fileName ? fileName : u"");
}

int32_t LoadSaveDispatch(int32_t mode, int32_t* dataID, const char16_t* fileName, int32_t* dataArr,
                         int32_t* size, CVQStatus* ctx) {
    CVQFiler& filer = Filer();
    if (mode & VQLS_ACTIVE_AREA) return filer.Services().SaveActiveArea(ctx);

    std::unique_lock<std::mutex> lock(filer.m_Lock);
    const bool saving = (mode & VQLS_SAVE) != 0;
    // The capacity is read before *size turns from an input into the result. From here on *size
    // counts the data handled.
    int32_t count = *size;
    if (!saving) *dataID = 0;
    if (count < 1) dataArr = nullptr;
    *size = 1;
    if (dataArr) *dataID = dataArr[0];

    int32_t status = S_OK;
    if (mode & VQLS_DIALOG) {
        // The dialogs ask the user: they are run without the lock.
        lock.unlock();
        if (saving && dataArr) {
            status = filer.Services().SaveGroupDialog(dataArr, count, ctx);
        } else {
            status = filer.Services().RunDialog(saving ? mode & 3 : 0, dataID, ctx, dataArr, count,
                                                size, mode, fileName);
        }
        lock.lock();
    } else {
        // Declared outside the if below because fileName may point into it until the save is done.
        std::u16string stored;
        if (saving && !fileName) {
            stored = DataNode(ctx, *dataID)["File"].GetWString().c_str();
            fileName = stored.c_str();
        }
        // A save that still has no name must ask for one here: TypeOf takes an empty name for
        // Workspace, so passing it on would not save the data.
        if (saving && (!fileName || !*fileName)) {
            lock.unlock();
            status =
                filer.Services().RunDialog(mode & 3, dataID, ctx, nullptr, 0, nullptr, 0, nullptr);
            lock.lock();
        } else if (dataArr && count > 1) {
            // Stays 0 when the branch taken fills no list, which the end of this function turns
            // into a count of 1 if a data was opened. With room for 5 and a foreign file opened as
            // 612, *size goes 0, then 1, and dataArr[0] becomes 612.
            int32_t filled = 0;
            status = OpenSaveByType(mode & VQLS_BY_TYPE_MASK, dataID, fileName, ctx, lock, dataArr,
                                    count, &filled);
            *size = filled;
        } else {
            status = OpenSaveByType(mode & VQLS_BY_TYPE_MASK, dataID, fileName, ctx, lock);
        }
    }
    if (dataArr && *size == 1) dataArr[0] = *dataID;
    if (FAILED(status) || *dataID == 0) {
        *size = 0;
    } else if (*size == 0) {
        *size = 1;  // an open that fills no list (a foreign format) gave one data
        if (dataArr) dataArr[0] = *dataID;
    }
    return status;
}

bool MarkDataSaved(int32_t dataID, const char16_t* fileName, CVQStatus* ctx) {
    const CVQVar mode = DataNode(ctx, dataID)["Mode"];
    // Only the imported bit counts: a Mode of 0x21 becomes 0x01 and gets the history entry, a Mode
    // of 0x01 is left alone.
    if ((static_cast<int32_t>(mode) & VQ_DATA_IMPORTED) == 0) return false;
    mode &= ~VQ_DATA_IMPORTED;
    Filer().Root()->DataOperation(VQD_HISTORY_ADD_WIDE, dataID, ctx, nullptr, nullptr, 0, "Saved",
                                  const_cast<char16_t*>(fileName), nullptr);
    return true;
}

int32_t SaveNativeMarked(int32_t dataID, const char16_t* fileName, int32_t flags,
                         CVQStatus* ctx) {
    IVQRoot* root = Filer().Root();
    // Marked before the save, so that the file holds the mark too.
    const bool marked = MarkDataSaved(dataID, fileName, ctx);
    const int32_t status = root->DataOperation(VQD_SAVE, dataID, ctx, nullptr, nullptr, flags,
                                               fileName, nullptr, nullptr);
    if (!marked) return status;
    if (FAILED(status)) {
        // The data did not reach its file: it stays imported, without the entry.
        const CVQVar data = DataNode(ctx, dataID);
        data["Mode"] |= VQ_DATA_IMPORTED;
        const CVQVar history = data["Tables"]["History"];
        // Takes the last entry for the one MarkDataSaved appended, so nothing else may append to
        // the history in between. The size test keeps an empty history from being indexed with -1.
        if (history.GetSize() > 0) history[history.GetSize() - 1].Remove(1);
        return status;
    }
    // The file was just written: the two marks do not make the data changed.
    root->DataOperation(VQD_MARK_SAVED, dataID, ctx, nullptr, nullptr, 0, nullptr, nullptr,
                        nullptr);
    return status;
}

void EnqueueLoad(std::vector<std::u16string>* names) {
    CVQFiler& filer = Filer();
    std::lock_guard<std::mutex> lock(filer.m_Lock);
    // Names join at the back and are run from the front, so files open in the order given. The
    // strings are moved out, which is why the caller's list is then emptied.
    for (std::u16string& name : *names) filer.m_LoadQueue.push_back(std::move(name));
    names->clear();
}

void RunLoadQueue(CVQStatus* ctx) {
    CVQFiler& filer = Filer();
    filer.m_bLoadQueueRunning = true;
    struct Running {
        // Resets the flag on every way out of the loop, an exception included.
        ~Running() { Filer().m_bLoadQueueRunning = false; }
    } running;
    for (;;) {
        Progress(ctx, 0, -1, "Data loading.");
        std::unique_lock<std::mutex> lock(filer.m_Lock);
        if (filer.m_LoadQueue.empty()) {
            lock.unlock();
            Progress(ctx, -1, -1, nullptr);
            return;
        }
        // The name is copied and its entry erased under the same lock, so no other runner can take
        // it and names queued during the question are not disturbed.
        std::u16string name = filer.m_LoadQueue.front();
        filer.m_LoadQueue.erase(filer.m_LoadQueue.begin());
        // A list asks its question without the lock.
        lock.unlock();
        const bool open = filer.Services().ExpandFileName(&name, ctx, false, nullptr);
        lock.lock();
        if (open) {
            int32_t id = 0;
            OpenSaveByType(0, &id, name.c_str(), ctx, lock);
            // A workspace gives no data and leaves id at 0, which CheckCompatibility would report
            // as an incompatible file. The flag is cleared here so that it covers this one name
            // only.
            if (filer.m_bWorkspace) {
                filer.m_bWorkspace = false;
            } else {
                lock.unlock();  // the message waits for the user
                CheckCompatibility(name, id, ctx);
                lock.lock();
            }
        }
        // Each path above must arrive here holding the lock, because unlock() on a
        // std::unique_lock that does not own its mutex throws.
        lock.unlock();
        Progress(ctx, -1, -1, nullptr);
    }
}

void EnqueueSave(const char16_t* fileName, int32_t* dataID, int32_t flags) {
    CVQFiler& filer = Filer();
    std::lock_guard<std::mutex> lock(filer.m_Lock);
    // The entry copies the ID before the caller's variable is overwritten with -1; a null name is
    // stored as an empty string.
    filer.m_SaveQueue.push_back({fileName ? fileName : u"", *dataID, flags});
    *dataID = -1;
}

void RunSaveQueue(CVQStatus* ctx) {
    CVQFiler& filer = Filer();
    for (;;) {
        Progress(ctx, 0, -1, "Data saving.");
        std::unique_lock<std::mutex> lock(filer.m_Lock);
        if (filer.m_SaveQueue.empty()) {
            lock.unlock();
            Progress(ctx, -1, -1, nullptr);
            return;
        }
        const CVQSaveEntry entry = filer.m_SaveQueue.front();
        filer.m_SaveQueue.erase(filer.m_SaveQueue.begin());
        // Unlike the message that follows, the save itself runs under the lock, so other requests
        // that need it wait until the file is written.
        const int32_t status = SaveNativeMarked(entry.dataID, entry.file.c_str(), entry.flags, ctx);
        lock.unlock();
        ReportSaveFailure(entry.file, status, true, ctx);
        Progress(ctx, -1, -1, nullptr);
    }
}
