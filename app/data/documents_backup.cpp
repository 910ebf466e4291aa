// Backups of data documents, undo and redo, and the history table.
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "app/data/documents.h"
#include "app/data/matrix_lines.h"
#include "app/data/tree_values.h"
#include "platform/os/text.h"

namespace {

constexpr uint32_t kFlagRecordUser = 0x1000000;
constexpr uint32_t kFlagTimeZone = 0x2000000;
constexpr size_t kTimeZoneNameLimit = 60;

int32_t nowSeconds() {
    return static_cast<int32_t>(static_cast<uint32_t>(std::time(nullptr)));
}

// The backup record of a data: "Index" and "Limit" kept within the copies
// there are. A record read from a damaged file may count copies it does not
// hold (or fewer than none); taken as it stands, undo would put an empty node
// in place of the data and new backups would land after a gap.
CVQVar backupRecord(const CVQVar& backups) {
    const int32_t copies = backups["Copy"].GetSize();
    for (const char* name : {"Index", "Limit"}) {
        const CVQVar word = backups[name];
        const int32_t value = word;
        if (value < 0 || value > copies) word = std::clamp(value, 0, copies);
    }
    return backups;
}

// Removes the children of `branch` from `from` on.
void removeFrom(const CVQVar& branch, int32_t from) {
    if (from < branch.GetSize()) branch[from].Remove(-1);
}

}  // namespace

std::string CVQDocuments::FormatNow(bool seconds) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    if (seconds) {
        std::snprintf(text, sizeof text, "%02i.%02i.%4i %02i:%02i:%02i", local.tm_mday,
                      local.tm_mon + 1, local.tm_year + 1900, local.tm_hour, local.tm_min,
                      local.tm_sec);
    } else {
        std::snprintf(text, sizeof text, "%02i.%02i.%4i %02i:%02i", local.tm_mday, local.tm_mon + 1,
                      local.tm_year + 1900, local.tm_hour, local.tm_min);
    }
    return text;
}

std::string CVQDocuments::FormatTimeStamp(bool seconds) {
    std::string stamp = FormatNow(seconds);
    std::lock_guard<std::mutex> guard(timeZoneMutex_);
    if (!timeZoneRead_) {
        timeZoneRead_ = true;
        if (host_->ApplicationFlags() & kFlagTimeZone) {
            std::string zone = host_->TimeZoneName().substr(0, kTimeZoneNameLimit);
            timeZoneSuffix_ = !zone.empty() && zone[0] == '(' ? "  " + zone : " (" + zone + ")";
        }
    }
    return stamp + timeZoneSuffix_;
}

void CVQDocuments::FormatParams(const CVQVar& entry, const VQNamedValueList* list) {
    if (!list || list->count <= 0 || !list->items) return;
    std::string narrow;
    std::u16string wide;
    bool isWide = false;
    bool any = false;
    char formatted[32];  // a number: the name goes in whole beside it
    for (int32_t i = 0; i < list->count; ++i) {
        const VQNamedValue& v = list->items[i];
        const char* name = v.name ? v.name : "";
        std::string text;
        std::u16string wtext;
        // The kind as given: one with flag bits (a value by address) is none of
        // the four and is skipped, never read as the plain kind.
        switch (v.kind) {
            case VQ_INT:
                std::snprintf(formatted, sizeof formatted, "%i", v.value.i);
                text = std::string(name) + "=" + formatted;
                break;
            case VQ_DOUBLE:
                std::snprintf(formatted, sizeof formatted, "%g", v.value.d);
                text = std::string(name) + "=" + formatted;
                break;
            case VQ_TEXT:
                text = std::string(name) + "=" + (v.value.text ? v.value.text : "");
                break;
            case VQ_WTEXT:
                if (!isWide) {
                    wide = kestrola::os::cp1252ToUtf16(narrow);
                    isWide = true;
                }
                wtext = kestrola::os::cp1252ToUtf16(name) + u"=" +
                        (v.value.wtext ? std::u16string(v.value.wtext) : std::u16string());
                break;
            default:
                continue;
        }
        if (isWide) {
            if (any) wide += u",";
            wide += wtext.empty() ? kestrola::os::cp1252ToUtf16(text) : wtext;
        } else {
            if (any) narrow += ",";
            narrow += text;
        }
        any = true;
    }
    if (!any) return;
    if (isWide) {
        entry["Params"] = wide.c_str();
    } else {
        entry["Params"] = narrow.c_str();
    }
}

void CVQDocuments::AppendHistory(const CVQVar& data, const char* name, const VQDataContext& context,
                                 CVQVar* entryOut) {
    const CVQVar history = data["Tables"]["History"];
    const CVQVar entry = history[history.GetSize()];
    if (name) entry["Name"] = name;
    entry["Value"] = FormatTimeStamp(true).c_str();
    if (host_->ApplicationFlags() & kFlagRecordUser) {
        const CVQVar user = context.config["Common"]["Temp"]["User"];
        entry["User"].CopyFrom(user["Name"]);
        entry["Level"] = static_cast<int32_t>(user["Level"]);
    }
    if (entryOut) *entryOut = entry;
}

HRESULT CVQDocuments::Backup(int32_t dataId, int32_t code, const char* name,
                             const VQNamedValueList* list, const VQDataContext& context) {
    const CVQVar data = DataNode(context.data, dataId);
    // a data that is not open has nothing to back up
    if (!data.Exists()) return E_FAIL;
    const CVQVar backups = backupRecord(context.data["BackUp"][dataId]);
    const int32_t function = name ? NameKey(name) : 0;
    if (code == VQD_BACKUP_REPLACE) {
        const int32_t index = backups["Index"];
        if (index != 0 && static_cast<int32_t>(data["BackFunc"]) == function &&
            static_cast<int32_t>(data["BackMode"]) == VQD_BACKUP_REPLACE) {
            data.CopyFrom(backups["Copy"][index - 1]);
            backups["Index"] = index - 1;
        }
    }
    const int32_t index = backups["Index"];
    backups["Copy"][index].CopyFrom(data);
    backups["Index"] = index + 1;
    backups["Time"][index] = nowSeconds();
    data["Temp"]["BackParent"].Remove(1);
    data["BackFunc"] = function;
    data["BackID"] = context.runId;
    CVQVar entry;
    AppendHistory(data, name, context, &entry);
    data["BackMode"] = code;
    if (list) FormatParams(entry, list);
    TrimBackups(dataId, context);
    return S_OK;
}

void CVQDocuments::TrimBackups(int32_t dataId, const VQDataContext& context) {
    const CVQVar backups = backupRecord(context.data["BackUp"][dataId]);
    const int32_t index = backups["Index"];
    backups["Limit"] = index;
    removeFrom(backups["Copy"], index);
    removeFrom(backups["CursorSp"], index);
}

void CVQDocuments::StepBackup(int32_t dataId, int32_t step, const VQDataContext& context,
                              bool check) {
    const CVQVar data = DataNode(context.data, dataId);
    // no step of a data that is not open: its backups would become a document
    if (!data.Exists()) return;
    const int32_t filter = backupFilter_.load();
    if (check && filter != 0 && static_cast<int32_t>(data["BackID"]) != filter) return;
    const CVQVar backups = backupRecord(context.data["BackUp"][dataId]);
    const CVQVar copies = backups["Copy"];
    const int32_t limit = backups["Limit"];
    if (limit >= copies.GetSize()) copies[limit].CopyFrom(data);
    const int32_t n = static_cast<int32_t>(backups["Index"]) + step;
    if (n < 0 || n >= copies.GetSize()) return;
    data.CopyFrom(copies[n]);
    RestoreCursorSpectra(dataId, n, context);
    if (static_cast<int32_t>(data["Mode"]) & 0xC) data["Mode"] &= ~0xC;
    backups["Index"] = n;
}

HRESULT CVQDocuments::BackupTime(int32_t dataId, int32_t step, bool withTime,
                                 const VQDataContext& context) {
    const CVQVar backups = backupRecord(context.data["BackUp"][dataId]);
    const int64_t n = int64_t{static_cast<int32_t>(backups["Index"])} + step;
    if (n < 0 || n >= backups["Copy"].GetSize()) return E_FAIL;
    if (!withTime) return S_OK;
    int32_t time = backups["Time"][static_cast<int32_t>(n)];
    const int32_t now = nowSeconds();
    if (time >= now) time = now;
    if (time < 2) time = 1;
    return time;
}

HRESULT CVQDocuments::RestoreCursorSpectra(int32_t dataId, int32_t backup,
                                           const VQDataContext& context) {
    const CVQVar saved = context.data["BackUp"][dataId]["CursorSp"][backup];
    if (saved.GetSize() == 0) return S_OK;
    const CVQVar data = DataNode(context.data, dataId);
    const CVQVar axes = data["Matrix"]["Axis"];
    const int32_t points = BlockSize(axes[1]["Values"]);
    if (points <= 0) return E_FAIL;
    // Written into the shared block on purpose (the backups sharing it describe
    // the same restored state), line by line: a paged map holds only its first
    // 65,536 values in memory. The rows are those the treatment read through
    // the same tables.
    MatrixLines values(axes[0], VQT_ACCESS_BLOCK_PAGED_W, points, true);
    if (!values.isFloats()) return E_FAIL;
    const int32_t lines = FilledLines(data, values.count(), points);
    const CVQVar savedAxes = saved["Matrix"]["Axis"];
    const int32_t savedPoints = BlockSize(savedAxes[1]["Values"]);
    if (savedPoints <= 0) return E_FAIL;
    MatrixLines savedLines(savedAxes[0], VQT_GET_BLOCK_PAGED, savedPoints, false);
    if (!savedLines.isFloats()) return E_FAIL;
    const int32_t n = std::min(points, savedPoints);
    auto restoreLine = [&](int32_t k, int32_t row) {
        if (row < 0 || row >= lines) return;
        const float* from = savedLines.line(k);
        float* to = from ? values.line(row) : nullptr;
        if (to) std::copy(from, from + n, to);
    };
    if (static_cast<int32_t>(saved["CountSp"]) == 1) {
        restoreLine(0, saved["IndexSp"]);
        return S_OK;
    }
    BlockAccess index(savedAxes[2]["Values"], VQT_GET_BLOCK);
    if (!index.isFloats()) return E_FAIL;
    for (int32_t k = 0; k < index.count(); ++k) restoreLine(k, saved["IndexSp"][k]);
    return S_OK;
}
