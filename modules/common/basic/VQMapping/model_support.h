#pragma once
// The progress reporter of the model computations and the row cache that
// keeps large float matrices partly in the root's temporary store.

#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "sdk/module_utils.h"

// Tells the user that a model computation was abandoned and why; answers E_FAIL.
int32_t ReportAbandonedComputation(IVQRoot* root, const char* cause, CVQStatus* ctx);

class CVQModelProgress {
public:
    explicit CVQModelProgress(IVQRoot* root = nullptr) : m_pRoot(root) {}
    void SetRoot(IVQRoot* root) { m_pRoot = root; }

    void Begin(const char* text, CVQStatus* ctx);
    void Start(const char* text, int32_t total, CVQStatus* ctx);
    void Step(int32_t total, CVQStatus* ctx);
    void End();

    int32_t m_nCount = 0;
    int32_t m_nTotal = 0;

private:
    IVQRoot* m_pRoot;
};

class CVQRowCache {
public:
    static constexpr int32_t kResidentRows = 1024;
    static constexpr int32_t kMaxSlots = 64;
    // Floats up to which a cache told its size keeps every row resident.
    static constexpr int64_t kResidentFloats = int64_t(1) << 25;  // 128 MiB

    // Without a root the rows past the resident ones stay in a private buffer.
    explicit CVQRowCache(IVQRoot* root = nullptr, CVQStatus* ctx = nullptr);
    ~CVQRowCache();
    CVQRowCache(const CVQRowCache&) = delete;
    CVQRowCache& operator=(const CVQRowCache&) = delete;

    // Before the first row: the cache will hold rows of width floats.
    // Up to floats floats in all (and never fewer than kResidentRows rows)
    // stay resident, read by any thread without a lock; only the rest go
    // through the slots and the store.
    void Reserve(int32_t rows, int32_t width, int64_t floats = kResidentFloats);
    int32_t ResidentRows() const { return m_nResident; }

    // Row a of b floats; rows from ResidentRows() on go through slot p of d
    // (written back first when it holds another modified row). c marks the
    // row modified. Null when memory is missing.
    float* GetRow(int32_t a, int32_t b, int32_t c, int32_t p, int32_t d);
    // Writes every modified slot back.
    void Flush(int32_t b);
    // GetRow for threads with one slot each: the slot is claimed under the
    // cache's lock, its row read and written back outside it. A row one
    // thread modifies is read by no other until Flush.
    float* GetRowLocked(int32_t a, int32_t b, int32_t p, int32_t d, int32_t c);
    // True when the store file was ever opened.
    bool HasFile() const { return m_pFile != nullptr; }
    // True once a row could not be written to the store (no file, a short
    // write) or came back short of what was written: rows read back would be
    // zeros, not the data.
    bool StoreFailed() const { return m_bStoreFailed.load(); }
    // The failure said to the user (the error list); E_FAIL for the caller to return.
    int32_t ReportStoreFailure(CVQStatus* ctx) const;

private:
    // Points slot p at row a; *load says the row must be read into it, after
    // *evict (or -1) has been written back from it. Null when memory is missing.
    float* Claim(int32_t a, int32_t b, int32_t c, int32_t p, int32_t d, int32_t* evict, bool* load);
    void Load(float* slot, int32_t a, int32_t evict, int32_t b);
    void WriteRow(int32_t row, const float* data, int32_t b);
    void ReadRow(int32_t row, float* data, int32_t b);
    // Positioned transfers: no file position shared between the threads.
    int32_t Transfer(int32_t mode, int32_t row, const float* data, int32_t b);

    uint8_t m_aDirty[kMaxSlots] = {};
    int32_t m_aRow[kMaxSlots];
    int32_t m_nSlots = 0;
    int32_t m_nResident = kResidentRows;
    CVQFloatArray m_Rows;
    std::atomic<float*> m_pResident{nullptr};  // m_Rows' data once sized for m_nWidth
    std::atomic<int32_t> m_nWidth{0};
    CVQCriticalSection m_Lock;
    IVQRoot* m_pRoot;
    CVQStatus* m_pCtx;
    std::unique_ptr<CVQTempFile> m_pFile;  // opened on the first row past the resident ones
    std::atomic<bool> m_bStoreFailed{false};
    std::atomic<int64_t> m_nStoredEnd{0};  // floats up to the end of the last row written
    std::vector<float> m_Spill;     // the store without a root
    std::shared_mutex m_SpillLock;  // exclusive only while m_Spill grows
};
