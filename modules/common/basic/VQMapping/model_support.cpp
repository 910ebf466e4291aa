// Progress reporting and the row cache of the model computations.

#include "modules/common/basic/VQMapping/model_support.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The rows' first array, zeroed, in the free-able memory the array keeps.
// A large one is laid on 2 MiB pages where the system has them: every pass
// of the model loops reads all of it, and with a 4 KiB page per row of
// 1,024 floats most of a pass went in finding the pages. Null when the
// memory could not be had.
float* NewRows(int64_t count) {
    constexpr size_t kLarge = size_t(1) << 21;
    const size_t bytes = static_cast<size_t>(count) * sizeof(float);
    void* data = nullptr;
#ifdef MADV_HUGEPAGE
    if (bytes >= 4 * kLarge) {
        data = std::aligned_alloc(kLarge, (bytes + kLarge - 1) / kLarge * kLarge);
        // only advice: the array works the same on small pages
        if (data) madvise(data, (bytes + kLarge - 1) / kLarge * kLarge, MADV_HUGEPAGE);
    }
#endif
    if (!data) data = std::malloc(bytes);
    if (data) std::memset(data, 0, bytes);
    return static_cast<float*>(data);
}

}  // namespace

void CVQModelProgress::Begin(const char* text, CVQStatus* ctx) {
    if (m_pRoot) {
        m_pRoot->RootCall(VQR_PROGRESS, ctx, 0, 0, const_cast<char*>(text), nullptr, nullptr,
                          nullptr);
        m_pRoot->RootCall(VQR_PANE_TIMER, ctx, -3, 0, nullptr, nullptr, nullptr, nullptr);
    }
    m_nCount = 0;
    m_nTotal = 0;
}

void CVQModelProgress::Start(const char* text, int32_t total, CVQStatus* ctx) {
    if (m_pRoot) {
        m_pRoot->RootCall(VQR_PROGRESS, ctx, 0, 0, const_cast<char*>(text), nullptr, nullptr,
                          nullptr);
        if (total < 0)
            m_pRoot->RootCall(VQR_PANE_TIMER, nullptr, -5, 0, nullptr, nullptr, nullptr, nullptr);
    }
    m_nCount = 0;
    m_nTotal = total;
}

void CVQModelProgress::Step(int32_t total, CVQStatus* ctx) {
    m_nTotal = total;
    if (m_pRoot)
        m_pRoot->RootCall(VQR_PROGRESS, ctx, m_nCount, m_nTotal, nullptr, nullptr, nullptr,
                          nullptr);
    ++m_nCount;
}

void CVQModelProgress::End() {
    if (!m_pRoot) return;
    m_pRoot->RootCall(VQR_PANE_TIMER, nullptr, -4, 0, nullptr, nullptr, nullptr, nullptr);
    m_pRoot->RootCall(VQR_PROGRESS, nullptr, -1, -1, nullptr, nullptr, nullptr, nullptr);
}

CVQRowCache::CVQRowCache(IVQRoot* root, CVQStatus* ctx) : m_pRoot(root), m_pCtx(ctx) {
    std::fill(m_aRow, m_aRow + kMaxSlots, -1);
}

CVQRowCache::~CVQRowCache() = default;

int32_t ReportAbandonedComputation(IVQRoot* root, const char* cause, CVQStatus* ctx) {
    if (root)
        root->ReportError("VQMapping", 0, (std::string(cause) + ": the computation was abandoned").c_str(),
                          0, 0, ctx, 0);
    return E_FAIL;
}

int32_t CVQRowCache::ReportStoreFailure(CVQStatus* ctx) const {
    return ReportAbandonedComputation(m_pRoot, "The temporary file of the spectra could not be written", ctx);
}

void CVQRowCache::Reserve(int32_t rows, int32_t width, int64_t floats) {
    if (m_Rows.GetSize() > 0 || rows <= 0 || width <= 0) return;  // rows already placed
    const int64_t fit = floats / width;
    const int64_t room = std::min<int64_t>(INT32_MAX / width - kMaxSlots, fit);
    m_nResident =
        static_cast<int32_t>(std::max<int64_t>(kResidentRows, std::min<int64_t>(rows, room)));
}

int32_t CVQRowCache::Transfer(int32_t mode, int32_t row, const float* data, int32_t b) {
    int64_t position = static_cast<int64_t>(row) * b * 4;
    int32_t count = b;
    if (FAILED(m_pRoot->RootCall(VQR_STORE_FILE, m_pCtx, mode, 4, m_pFile->m_hFile,
                                 const_cast<float*>(data), &position, &count)))
        return 0;
    return count;
}

void CVQRowCache::WriteRow(int32_t row, const float* data, int32_t b) {
    const int64_t offset = static_cast<int64_t>(row) * b;
    if (!m_pRoot) {
        {
            std::shared_lock shared(m_SpillLock);
            if (static_cast<int64_t>(m_Spill.size()) >= offset + b) {
                std::memcpy(m_Spill.data() + offset, data, static_cast<size_t>(b) * 4);
                return;
            }
        }
        std::unique_lock only(m_SpillLock);
        if (static_cast<int64_t>(m_Spill.size()) < offset + b)
            m_Spill.resize(static_cast<size_t>(offset + b), 0.0f);
        std::memcpy(m_Spill.data() + offset, data, static_cast<size_t>(b) * 4);
        return;
    }
    if (!m_pFile || !m_pFile->IsOpen() || Transfer(6, row, data, b) != b) {
        m_bStoreFailed = true;
        return;
    }
    int64_t end = m_nStoredEnd.load();
    while (end < offset + b && !m_nStoredEnd.compare_exchange_weak(end, offset + b)) {
    }
}

void CVQRowCache::ReadRow(int32_t row, float* data, int32_t b) {
    const int64_t offset = static_cast<int64_t>(row) * b;
    int64_t got = 0;
    if (!m_pRoot) {
        std::shared_lock shared(m_SpillLock);
        const int64_t have = static_cast<int64_t>(m_Spill.size()) - offset;
        got = std::clamp<int64_t>(have, 0, b);
        if (got > 0) std::memcpy(data, m_Spill.data() + offset, static_cast<size_t>(got) * 4);
    } else {
        if (m_pFile && m_pFile->IsOpen()) got = Transfer(5, row, data, b);
        // short of what the store holds for the row: the rest would be zeros, not the data
        if (got < std::clamp<int64_t>(m_nStoredEnd.load() - offset, 0, b)) m_bStoreFailed = true;
    }
    // A row never written reads as zeros, not as the slot's previous row.
    std::fill(data + got, data + b, 0.0f);
}

float* CVQRowCache::Claim(int32_t a, int32_t b, int32_t c, int32_t p, int32_t d, int32_t* evict,
                          bool* load) {
    *evict = -1;
    *load = false;
    d = std::clamp(d, 1, kMaxSlots);
    p = std::clamp(p, 0, d - 1);
    d = std::max(d, m_nSlots);
    // Room for every slot at once: growing later would move buffers other
    // threads still hold.
    const int64_t need = static_cast<int64_t>(b) * (kMaxSlots + m_nResident);
    // The array's count is 32-bit: rows that would pass it get no buffer.
    if (need > INT32_MAX) return nullptr;
    if (m_Rows.GetSize() == 0 && need > 0) {
        m_Rows.m_pData = NewRows(need);
        if (!m_Rows.m_pData) return nullptr;
        m_Rows.m_nCount = static_cast<int32_t>(need);
    }
    if (m_Rows.GetSize() < need && !m_Rows.SetSize(static_cast<int32_t>(need))) return nullptr;
    float* rows = m_Rows.GetData();
    m_pResident = rows;
    m_nWidth = b;
    if (a < m_nResident) return rows + static_cast<int64_t>(a) * b;
    float* slot = rows + static_cast<int64_t>(b) * (m_nResident + p);
    // A row about to change is dropped from the other slots: a copy left
    // there would later be read as if it were current.
    if (c)
        for (int32_t q = 0; q < kMaxSlots; ++q)
            if (q != p && m_aRow[q] == a && !m_aDirty[q]) m_aRow[q] = -1;
    if (m_aRow[p] == a) {
        if (c) m_aDirty[p] = 1;
        return slot;
    }
    if (m_aDirty[p] && m_aRow[p] >= 0) *evict = m_aRow[p];
    m_aRow[p] = a;
    m_aDirty[p] = c ? 1 : 0;
    m_nSlots = std::max(m_nSlots, p + 1);
    // a file the store could not create is asked for again by the next row
    if (m_pRoot && !m_pFile) m_pFile = std::make_unique<CVQTempFile>(m_pRoot, m_pCtx);
    if (m_pFile) m_pFile->Open();
    *load = true;
    return slot;
}

void CVQRowCache::Load(float* slot, int32_t a, int32_t evict, int32_t b) {
    if (evict >= 0) WriteRow(evict, slot, b);
    ReadRow(a, slot, b);
}

float* CVQRowCache::GetRow(int32_t a, int32_t b, int32_t c, int32_t p, int32_t d) {
    int32_t evict;
    bool load;
    float* slot = Claim(a, b, c, p, d, &evict, &load);
    if (load) Load(slot, a, evict, b);
    return slot;
}

void CVQRowCache::Flush(int32_t b) {
    float* rows = m_Rows.GetData();
    for (int32_t p = 0; p < m_nSlots && p < kMaxSlots; ++p)
        if (m_aDirty[p] && m_aRow[p] >= 0) {
            WriteRow(m_aRow[p], rows + static_cast<int64_t>(b) * (m_nResident + p), b);
            m_aDirty[p] = 0;
        }
}

float* CVQRowCache::GetRowLocked(int32_t a, int32_t b, int32_t p, int32_t d, int32_t c) {
    // Resident rows never move once the array has its size: no lock for them.
    if (a >= 0 && a < m_nResident && m_nWidth.load() == b)
        return m_pResident.load() + int64_t(a) * b;
    int32_t evict;
    bool load;
    float* slot;
    {
        CVQLock lock(&m_Lock);
        m_nSlots = std::max(m_nSlots, std::min(d, kMaxSlots));
        slot = Claim(a, b, c, p, d, &evict, &load);
    }
    // The slot is this thread's alone: its transfers need no lock.
    if (load) Load(slot, a, evict, b);
    return slot;
}
