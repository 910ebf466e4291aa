#pragma once
// CVQDocuments: the one owner of data IDs and of everything done to a data
// document as a whole (the branch "Datas"/<id> of the current-data root):
// creating, duplicating, showing in graph areas, saving and opening native
// data files, backups and history, limits and units, and tidying the tree.
// Modules reach it through DataOperation with the codes of sdk/vq_data_codes.h.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/data/data_context.h"
#include "app/data/document_host.h"
#include "platform/os/win_constants.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_tree.h"

struct VQStorageFile;

// Lowest and highest value of an axis and their span.
struct AxisLimits {
    double lowest = 0, highest = 1, span = 1;
};

class CVQDocuments {
public:
    explicit CVQDocuments(IVQDocumentHost* host = nullptr);
    ~CVQDocuments();
    CVQDocuments(const CVQDocuments&) = delete;
    CVQDocuments& operator=(const CVQDocuments&) = delete;

    void SetHost(IVQDocumentHost* host) { host_ = host ? host : &DefaultDocumentHost(); }
    IVQDocumentHost& Host() const { return *host_; }

    // The root operation: code in the low 16 bits; see VQDataCode. `text` is a
    // wide file name or suffix, or a narrow operation name, by code; `list` a
    // VQNamedValueList (7, 8, 25), a narrow (26) or a wide (27) text.
    HRESULT DataOperation(int32_t code, int32_t dataId, const VQDataContext* context,
                          CVQVar* outPath, int32_t* outId, int32_t param, const void* text,
                          const void* list, VQIdList* idList);

    // Store lock: bit 0 clear enters, set leaves (general call 49).
    void Lock(int32_t flags);
    void UpdateIDs(const VQDataContext& context);
    int32_t OnTreeReady(const VQDataContext& context);
    int32_t Tidy(int32_t onlyIfPending, const VQDataContext& context);
    void PurgeUnused(const VQDataContext& context);
    bool TidyPending() const { return tidyPending_.load(); }

    // The next data ID, the counter advanced; -1 once the counter has reached
    // the end of the 32-bit range (it never wraps to IDs of 4096 or less).
    int32_t TakeNewID();
    int32_t NextID() const { return nextId_.load(); }
    int32_t ShowCounter() const { return showCounter_.load(); }
    int32_t StatusWord() const { return statusWord_; }
    void SetBackupFilter(int32_t runId) { backupFilter_.store(runId); }
    int32_t BackupFilter() const { return backupFilter_.load(); }

    // Matrix size and limits.
    // lengths holds lengthsSize entries; axes beyond it are counted but not written.
    int32_t GetMatrixSize(const CVQVar& data, int32_t* highestAxis, int32_t* lengths,
                          int32_t lengthsSize, int32_t* valueType, int32_t* productFrom2,
                          int32_t* productFrom3);
    HRESULT GetLimits(const CVQVar& data, int32_t axis, double* lowest, double* highest,
                      double* span, int32_t flags, const VQDataContext* context,
                      double rangeStart = 0, double rangeEnd = 0, void* drawer = nullptr);
    void WidenByModelLimits(const CVQVar& data, double& lowest, double& highest, int32_t flags,
                            const VQDataContext& context);

    // Units of shown data (run by the tidy).
    HRESULT ApplyUnits(const VQDataContext& context);

    // Native data files.
    HRESULT SaveData(int32_t dataId, const CVQVar& data, int32_t code, int32_t flags,
                     const char16_t* fileName, const VQDataContext& context, bool append);
    HRESULT SaveDataMany(const VQIdList* ids, int32_t code, int32_t flags, const char16_t* fileName,
                         const VQDataContext& context);
    HRESULT OpenData(int32_t* outId, const char16_t* fileName, const VQDataContext& context,
                     int64_t* position, std::u16string* title);
    HRESULT OpenAllData(int32_t* outFirstId, const char16_t* fileName, int32_t code, VQIdList* ids,
                        const VQDataContext& context);
    std::u16string MakeNumberedName(const CVQVar& data, const std::u16string& baseName);

    // Backups and history.
    void StepBackup(int32_t dataId, int32_t step, const VQDataContext& context, bool check);
    void TrimBackups(int32_t dataId, const VQDataContext& context);
    HRESULT RestoreCursorSpectra(int32_t dataId, int32_t backup, const VQDataContext& context);
    void FormatParams(const CVQVar& entry, const VQNamedValueList* list);
    std::string FormatTimeStamp(bool seconds);
    static std::string FormatNow(bool seconds);

    // Graph areas.
    void ShowData(const CVQVar& data, int32_t dataId, int32_t code, int32_t typeKey,
                  const VQDataContext& context);
    void HideData(const CVQVar& data, int32_t dataId, const VQDataContext& context);
    void CloseData(int32_t dataId, const VQDataContext& context);
    void MarkRedraw(int32_t dataId, const VQDataContext& context);

    // Test hook: forget the units and time zone remembered between runs.
    void ResetRememberedStateForTests();

private:
    static std::u16string OpenFailureReason(const std::u16string& name);
    void ReportOpenFailure(const VQDataContext& context, const std::u16string& name,
                           const std::u16string& why);
    HRESULT Backup(int32_t dataId, int32_t code, const char* name, const VQNamedValueList* list,
                   const VQDataContext& context);
    HRESULT BackupTime(int32_t dataId, int32_t step, bool withTime, const VQDataContext& context);
    void AppendHistory(const CVQVar& data, const char* name, const VQDataContext& context,
                       CVQVar* entryOut);
    int32_t Duplicate(int32_t dataId, const char16_t* suffix, const VQDataContext& context);
    int32_t FindFile(const char16_t* fileName, const VQDataContext& context);
    void MarkSaved(const CVQVar& data, int32_t dataId, const VQDataContext& context);
    void PruneLinks(const CVQVar& table, bool closeDependents, const VQDataContext& context);

    // Native data files, through the tree storage.
    bool RunQueuedCopies(const VQDataContext& context);
    bool WriteItem(const CVQVar& node, VQStorageFile* file, const VQDataContext& context);
    HRESULT WriteDataTree(int32_t dataId, VQStorageFile* file, int32_t flags,
                          const VQDataContext& context, std::vector<int32_t>& chain);
    HRESULT WriteRecord(int32_t dataId, int32_t flags, VQStorageFile* file,
                        const VQDataContext& context);
    // storedId: the ID the items were written with (a dependent's entry in
    // "Depends"), or 0 when any ID opens the record.
    HRESULT ReadDataTree(int32_t newId, int32_t storedId, VQStorageFile* file,
                         const VQDataContext& context, std::vector<int32_t>& created, int depth);
    HRESULT ReadCompressedBody(int32_t newId, VQStorageFile* file, const VQDataContext& context,
                               std::vector<int32_t>& created, bool& damaged);

    HRESULT ScanLimits(const CVQVar& data, int32_t axis, int32_t flags, double rangeStart,
                       double rangeEnd, void* drawer, AxisLimits& limits);
    HRESULT SpectralUnitPass(const VQDataContext& context, const CVQVar& area, int32_t unit,
                             double& passLaser);
    HRESULT IntensityUnitPass(const VQDataContext& context, const CVQVar& area, int32_t unit);

    IVQDocumentHost* host_;
    std::atomic<int32_t> backupFilter_{0};
    std::atomic<int32_t> tidyPending_{0};
    int32_t statusWord_ = 0;
    std::atomic<int32_t> nextId_{VQ_FIRST_DATA_ID};
    std::atomic<int32_t> showCounter_{0};
    std::recursive_mutex lock_;
    // Who entered the store lock through Lock, and how often (changed only
    // by that thread, with the lock held).
    std::atomic<std::thread::id> lockOwner_{};
    int32_t lockDepth_ = 0;
    std::recursive_mutex saveMutex_;  // saves take turns (see SaveData)
    // The limits cache is several tree entries: it is read and written whole
    // under this lock. Only tried, never waited for (a caller may hold the
    // tree): who does not get it scans the values and leaves the cache alone.
    std::recursive_mutex limitsCacheMutex_;

    // Remembered between unit passes.
    int32_t lastSpectralUnit_ = 0;
    int32_t lastIntensityUnit_ = 0;
    int32_t lastShowCounter_ = -1;
    std::mutex timeZoneMutex_;
    bool timeZoneRead_ = false;
    std::string timeZoneSuffix_;
};

// The store of the running program (set by its constructor).
extern CVQDocuments* g_pDocuments;
