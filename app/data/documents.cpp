#include "app/data/documents.h"

#include <algorithm>
#include <cstdint>

#include "app/data/tree_values.h"
#include "platform/os/file_name_parts.h"
#include "platform/os/text.h"

CVQDocuments* g_pDocuments = nullptr;

namespace {

// Codes that work without a data ID above 4096.
bool needsDataId(int32_t code) {
    switch (code) {
        case VQD_NEW_ID:
        case VQD_NEW_ID_IF_MISSING:
        case VQD_FIND_FILE:
        case VQD_OPEN:
        case VQD_OPEN_SHOW:
        case VQD_OPEN_ALL:
        case VQD_OPEN_ALL_SHOW:
        case VQD_RESOLVE:
        case VQD_SAVE_MANY:  // saves the listed data, not the one named
            return false;
        default:
            return true;
    }
}

constexpr int32_t kPurgeLimit = 5128;
constexpr int32_t kAreaEntriesSearched = 256;

}  // namespace

CVQDocuments::CVQDocuments(IVQDocumentHost* host) : host_(host ? host : &DefaultDocumentHost()) {
    g_pDocuments = this;
}

CVQDocuments::~CVQDocuments() {
    if (g_pDocuments == this) g_pDocuments = nullptr;
}

void CVQDocuments::Lock(int32_t flags) {
    if (flags & 1) {
        // Only the thread that entered the lock leaves it, once per entry: a
        // leave from another thread, or one more than the entries, does nothing.
        if (lockOwner_.load() != std::this_thread::get_id() || lockDepth_ == 0) return;
        if (--lockDepth_ == 0) lockOwner_.store(std::thread::id{});
        lock_.unlock();
    } else {
        lock_.lock();
        lockOwner_.store(std::this_thread::get_id());
        ++lockDepth_;
    }
}

int32_t CVQDocuments::TakeNewID() {
    int32_t id = nextId_.load();
    do {
        if (id >= INT32_MAX) return -1;
    } while (!nextId_.compare_exchange_weak(id, id + 1));
    return id;
}

void CVQDocuments::UpdateIDs(const VQDataContext& context) {
    const CVQVar datas = context.data["Datas"];
    const int32_t count = datas.GetSize();
    // In 64 bits: a key or a saved counter at the end of the range stops the
    // counter there (no more IDs are given) instead of wrapping it.
    int64_t next = nextId_.load();
    for (int32_t i = 0; i < count; ++i)
        next = std::max<int64_t>(next, int64_t{datas[i].GetID()} + 1);
    const int32_t saved = context.config["MaxDataID"];
    if (saved >= next) next = saved;
    nextId_.store(static_cast<int32_t>(std::min<int64_t>(next, INT32_MAX)));

    const CVQVar types = context.data["ActDataType"];
    const int32_t typeCount = types.GetSize();
    for (int32_t i = 0; i < typeCount; ++i) {
        const CVQVar entry = types[i];
        const int32_t id = entry;
        if (id == -1) continue;
        if (static_cast<int32_t>(DataNode(context.data, id)["Type"]) != entry.GetID()) {
            entry = -1;
        }
    }
}

int32_t CVQDocuments::OnTreeReady(const VQDataContext& context) {
    UpdateIDs(context);
    return 0;
}

int32_t CVQDocuments::FindFile(const char16_t* fileName, const VQDataContext& context) {
    if (!fileName || !*fileName) return -1;
    const CVQVar datas = context.data["Datas"];
    const int32_t count = datas.GetSize();
    for (int32_t i = 0; i < count; ++i) {
        if (kestrola::os::equalsNoCase(ReadWideText(datas[i]["File"]), fileName)) {
            return datas[i].GetID();
        }
    }
    return -1;
}

int32_t CVQDocuments::Duplicate(int32_t dataId, const char16_t* suffix,
                                const VQDataContext& context) {
    const int32_t newId = TakeNewID();
    if (newId < 0) return -1;
    const CVQVar copy = DataNode(context.data, newId);
    copy.CopyFrom(DataNode(context.data, dataId), 0);
    const std::u16string added = suffix ? suffix : u"A";
    const std::u16string title = ReadWideText(copy["Title"]) + added;
    copy["Title"] = title.c_str();
    if (copy["File"].Exists()) {
        FileNameParts parts = SplitFileName(ReadWideText(copy["File"]));
        parts.name += added;
        copy["File"] = JoinFileName(parts).c_str();
    }
    return newId;
}

void CVQDocuments::MarkSaved(const CVQVar& data, int32_t dataId, const VQDataContext& context) {
    data["Stamp"]["FileDirty"] = data.GetStamp();
    data["Stamp"]["DependDirty"] = context.data["Depends"][dataId].GetStamp();
}

HRESULT CVQDocuments::DataOperation(int32_t code, int32_t dataId, const VQDataContext* context,
                                    CVQVar* outPath, int32_t* outId, int32_t param,
                                    const void* text, const void* list, VQIdList* idList) {
    code &= 0xFFFF;
    if (!context) return E_POINTER;
    if (needsDataId(code) && dataId <= VQ_FIRST_KEY) return E_FAIL;
    const VQDataContext& ctx = *context;
    const auto* wide = static_cast<const char16_t*>(text);
    const auto* narrow = static_cast<const char*>(text);
    HRESULT result = S_OK;
    int32_t id = dataId;
    CVQVar data = DataNode(ctx.data, id);
    switch (code) {
        case VQD_NEW_ID_IF_MISSING:
            if (id > VQ_FIRST_KEY && data.Exists()) break;
            [[fallthrough]];
        case VQD_NEW_ID:
            id = TakeNewID();
            if (id < 0)
                result = E_FAIL;
            else
                DataNode(ctx.data, id) = 0;
            break;
        case VQD_SHOW:
        case VQD_SHOW_ACTIVE:
            ShowData(data, id, code, param, ctx);
            break;
        case VQD_HIDE:
            HideData(data, id, ctx);
            break;
        case VQD_UNDO:
        case VQD_REDO:
            StepBackup(id, code == VQD_UNDO ? -1 : 1, ctx, true);
            break;
        case VQD_RESTORE:
            if (!data.Exists()) break;
            StepBackup(id, -1, ctx, false);
            TrimBackups(id, ctx);
            break;
        case VQD_BACKUP:
        case VQD_BACKUP_REPLACE:
            result = Backup(id, code, narrow, static_cast<const VQNamedValueList*>(list), ctx);
            break;
        case VQD_BACKUP_TIME:
            result = BackupTime(id, param, text != nullptr, ctx);
            break;
        case VQD_FIND_FILE:
            id = FindFile(wide, ctx);
            break;
        case VQD_CLOSE:
            CloseData(id, ctx);
            break;
        case VQD_REDRAW:
            if (param) {
                MarkRedraw(id, ctx);
            } else {
                host_->WakeMainLoop();
            }
            break;
        case VQD_SAVE:
        case VQD_SAVE_NUMBERED:
            result = SaveData(id, data, code, param, wide, ctx, false);
            break;
        case VQD_OPEN:
        case VQD_OPEN_SHOW:
            OpenData(&id, wide, ctx, nullptr, nullptr);
            if (code == VQD_OPEN_SHOW && id > 0) {
                ShowData(DataNode(ctx.data, id), id, VQD_SHOW_ACTIVE, 0, ctx);
            }
            break;
        case VQD_SAVE_MANY:
            result = SaveDataMany(idList, code, param, wide, ctx);
            break;
        case VQD_OPEN_ALL:
        case VQD_OPEN_ALL_SHOW:
            OpenAllData(&id, wide, code, idList, ctx);
            // Each record was shown as it was read; the first is shown once
            // more so that it ends as the active data.
            if (code == VQD_OPEN_ALL_SHOW && id > 0) {
                ShowData(DataNode(ctx.data, id), id, VQD_SHOW_ACTIVE, 0, ctx);
            }
            break;
        case VQD_DUPLICATE:
            id = Duplicate(id, wide, ctx);
            if (id < 0) result = E_FAIL;
            break;
        case VQD_EXISTS:
            if (!data.Exists()) result = E_FAIL;
            break;
        case VQD_RESOLVE:
            id = data.GetID();
            if (id <= VQ_FIRST_KEY) {
                if (outPath) *outPath = CVQVar(ctx.data.m_pTree);
                if (outId) *outId = -1;
                return E_FAIL;
            }
            break;
        case VQD_DROP_BACKUPS:
            ctx.data["BackUp"][id].Remove(1);
            break;
        case VQD_HISTORY_PARAMS:
            if (list) {
                const CVQVar history = data["Tables"]["History"];
                const int32_t count = history.GetSize();
                if (count > 0) {
                    FormatParams(history[count - 1], static_cast<const VQNamedValueList*>(list));
                }
            }
            break;
        case VQD_HISTORY_ADD:
        case VQD_HISTORY_ADD_WIDE: {
            if (!data.Exists()) {
                result = E_FAIL;  // no open data to record it in
                break;
            }
            CVQVar entry;
            AppendHistory(data, narrow, ctx, &entry);
            if (list && code == VQD_HISTORY_ADD) entry["Params"] = static_cast<const char*>(list);
            if (list && code == VQD_HISTORY_ADD_WIDE) {
                entry["Params"] = static_cast<const char16_t*>(list);
            }
            break;
        }
        case VQD_MARK_SAVED:
            MarkSaved(data, id, ctx);
            break;
        default:
            break;
    }
    if (outId) *outId = id;
    // No ID was left to take: an empty path, as for an unresolved position.
    const bool noId =
        id < 0 && (code == VQD_NEW_ID || code == VQD_NEW_ID_IF_MISSING || code == VQD_DUPLICATE);
    if (outPath) *outPath = noId ? CVQVar(ctx.data.m_pTree) : DataNode(ctx.data, id);
    return result;
}

// Entries of a link table whose owner is gone are dropped; their dependents
// are closed too when the table says so.
void CVQDocuments::PruneLinks(const CVQVar& table, bool closeDependents,
                              const VQDataContext& context) {
    const CVQVar datas = context.data["Datas"];
    for (int32_t e = 0; e < table.GetSize();) {
        const CVQVar entry = table[e];
        int32_t owner = entry.GetID();
        if (owner == 0) owner = -1;
        const bool alive = owner > VQ_FIRST_KEY && datas[owner].Exists();
        const int32_t groups = entry.GetSize();
        for (int32_t g = 0; g < groups; ++g) {
            const CVQVar group = entry[g];
            for (int32_t k = 0; k < group.GetSize();) {
                int32_t item = group[k];
                if (item == 0) item = -1;
                const bool exists = item > VQ_FIRST_KEY && datas[item].Exists();
                if (alive || !closeDependents) {
                    if (!exists) {
                        group[k].Remove(1);
                        continue;
                    }
                } else if (exists) {
                    datas[item].Remove(1);
                }
                ++k;
            }
        }
        if (!alive) {
            entry.Remove(1);
            continue;
        }
        ++e;
    }
}

int32_t CVQDocuments::Tidy(int32_t onlyIfPending, const VQDataContext& context) {
    if (onlyIfPending && !tidyPending_.load()) return 0;
    tidyPending_.store(1);
    std::unique_lock<std::recursive_mutex> guard(lock_, std::try_to_lock);
    if (!guard.owns_lock()) return 0;
    tidyPending_.store(0);
    PruneLinks(context.data["Links"], false, context);
    PruneLinks(context.data["Depends"], true, context);
    PruneLinks(context.data["Children"], true, context);
    const CVQVar backups = context.data["BackUp"];
    const CVQVar datas = context.data["Datas"];
    for (int32_t i = 0; i < backups.GetSize();) {
        const int32_t id = backups[i].GetID();
        if (id <= VQ_FIRST_KEY || !datas[id].Exists()) {
            backups[i].Remove(1);
            continue;
        }
        ++i;
    }
    host_->EnsureAbsUnitNames(context);
    ApplyUnits(context);
    return 0;
}

void CVQDocuments::PurgeUnused(const VQDataContext& context) {
    const CVQVar datas = context.data["Datas"];
    const CVQVar areas = context.data["Areas"];
    int32_t n = std::clamp(datas.GetSize(), 0, kPurgeLimit);
    auto listedInAnArea = [&](int32_t id) {
        const int32_t areaCount = areas.GetSize();
        for (int32_t a = 0; a < areaCount; ++a) {
            const CVQVar entries = areas[a]["Datas"];
            const int32_t count = std::min(entries.GetSize(), kAreaEntriesSearched);
            for (int32_t k = 0; k < count; ++k) {
                if (static_cast<int32_t>(entries[k]["ID"]) == id) return true;
            }
        }
        return false;
    };
    for (int32_t i = 0; i < n;) {
        CVQVar data;
        int32_t id = -1;
        if (FAILED(DataOperation(VQD_RESOLVE, i, &context, &data, &id, 0, nullptr, nullptr,
                                 nullptr))) {
            ++i;
            continue;
        }
        const bool temporary = (static_cast<int32_t>(data["Mode"]) & 1) != 0;
        const bool hasExtent =
            GetMatrixSize(data, nullptr, nullptr, 0, nullptr, nullptr, nullptr) > 0;
        const int32_t parent = data["Parent"];
        const bool kept = (static_cast<int32_t>(data["Temp"]["Mode"]) & 2) != 0 ||
                          (parent > VQ_FIRST_KEY && datas[parent].Exists()) || listedInAnArea(id);
        if (!temporary && hasExtent && kept) {
            ++i;
            continue;
        }
        data.Remove(1);
        --n;
    }
    context.config["MaxDataID"] =
        static_cast<int32_t>(std::min<int64_t>(int64_t{nextId_.load()} + 1, INT32_MAX));
}

void CVQDocuments::ResetRememberedStateForTests() {
    lastSpectralUnit_ = 0;
    lastIntensityUnit_ = 0;
    lastShowCounter_ = -1;
    std::lock_guard<std::mutex> guard(timeZoneMutex_);
    timeZoneRead_ = false;
    timeZoneSuffix_.clear();
}
