#pragma once
// The progress reporter of the model computations and the row cache that
// keeps large float matrices partly in the root's temporary store.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "sdk/module_utils.h"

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

    // Without a root the rows past the resident ones stay in a private buffer.
    explicit CVQRowCache(IVQRoot* root = nullptr, CVQStatus* ctx = nullptr);
    ~CVQRowCache();
    CVQRowCache(const CVQRowCache&) = delete;
    CVQRowCache& operator=(const CVQRowCache&) = delete;

    // Row a of b floats; rows from kResidentRows on go through slot p of d
    // (written back first when it holds another modified row). c marks the
    // row modified. Null when memory is missing.
    float* GetRow(int32_t a, int32_t b, int32_t c, int32_t p, int32_t d);
    // Writes every modified slot back.
    void Flush(int32_t b);
    // GetRow under the cache's own lock, for threads with one slot each.
    float* GetRowLocked(int32_t a, int32_t b, int32_t p, int32_t d, int32_t c);
    // True when the store file was ever opened.
    bool HasFile() const { return m_pFile != nullptr; }

private:
    void WriteRow(int32_t row, const float* data, int32_t b);
    void ReadRow(int32_t row, float* data, int32_t b);

    uint8_t m_aDirty[kMaxSlots] = {};
    int32_t m_aRow[kMaxSlots];
    int32_t m_nSlots = 0;
    CVQFloatArray m_Rows;
    std::atomic<float*> m_pResident{nullptr};  // m_Rows' data once sized for m_nWidth
    std::atomic<int32_t> m_nWidth{0};
    CVQCriticalSection m_Lock;
    IVQRoot* m_pRoot;
    CVQStatus* m_pCtx;
    std::unique_ptr<CVQTempFile> m_pFile;  // opened on the first row past the resident ones
    std::vector<float> m_Spill;            // the store without a root
};
