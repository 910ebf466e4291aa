#pragma once
// The "LoadSave" request: the dispatcher, opening and saving one file by the
// type of its name, and the loading and saving queues.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/vq_status.h"

// "Mode" bits of "LoadSave".
inline constexpr int32_t VQLS_SAVE = 0x1;
inline constexpr int32_t VQLS_HIDDEN = 0x2;
inline constexpr int32_t VQLS_DIALOG = 0x4;
inline constexpr int32_t VQLS_ACTIVE_AREA = 0x20;
inline constexpr int32_t VQLS_COPY = 0x10000;
inline constexpr int32_t VQLS_RENAME_MANY = 0x20000;
inline constexpr int32_t VQLS_BY_TYPE_MASK = VQLS_SAVE | VQLS_HIDDEN | VQLS_COPY | VQLS_RENAME_MANY;

// Mode bit 0x20 of a data: imported from a foreign format.
inline constexpr int32_t VQ_DATA_IMPORTED = 0x20;

// The whole request under the module lock.
int32_t LoadSaveDispatch(int32_t mode, int32_t* dataID, const char16_t* fileName, int32_t* dataArr,
                         int32_t* size, CVQStatus* ctx);

// Opens or saves one file by the type of its name. The caller holds the
// module lock in `lock`; a question to the user releases it while it waits.
// dataArr, capacity and filled are given together or not at all.
int32_t OpenSaveByType(int32_t mode, int32_t* dataID, const char16_t* fileName, CVQStatus* ctx,
                       std::unique_lock<std::mutex>& lock, int32_t* dataArr = nullptr,
                       int32_t capacity = 0, int32_t* filled = nullptr);

// Queues: enqueue under the lock, run one entry per lock.
void EnqueueLoad(std::vector<std::u16string>* names);
void RunLoadQueue(CVQStatus* ctx);
void EnqueueSave(const char16_t* fileName, int32_t* dataID, int32_t flags);
void RunSaveQueue(CVQStatus* ctx);

// Tells the user that a save failed, which file and why: a disk that is
// full, a folder the user may not write (the failure's code, see
// platform/os/save_status.h). A native save answers E_FAIL for a file it
// cannot create and another failure for one it cannot write whole.
void ReportSaveFailure(const std::u16string& fileName, int32_t status, bool native, CVQStatus* ctx);

// After a file was opened (path) into id: tells the user "The file <path> is
// not compatible ..." when it gave no document.
void CheckCompatibility(const std::u16string& path, int32_t id, CVQStatus* ctx);

// Clears the imported mark of a data about to be saved natively and appends
// a "Saved" entry; false when the data was not imported (nothing marked).
bool MarkDataSaved(int32_t dataID, const char16_t* fileName, CVQStatus* ctx);

// Saves a data natively (VQD_SAVE with flags), marked saved first so that the
// file holds the mark; a save that fails takes the mark back. The status of
// the save.
int32_t SaveNativeMarked(int32_t dataID, const char16_t* fileName, int32_t flags, CVQStatus* ctx);

// The file's own name without folder and extension.
std::u16string TitleOf(const char16_t* fileName);
