/*
 * Keeps a parameter list's array and count in step. Storage changes go through SetSize and Clear,
 * except that move assignment takes over the other list's array. Lookups compare name keys and
 * treat the last record as the closer.
 */
#include "sdk/vq_par.h"

#include <cstdlib>
#include <cstring>
#include <utility>

CVQParList& CVQParList::operator=(CVQParList&& other) noexcept {
    if (this != &other) {
        Clear();
        m_nCount = std::exchange(other.m_nCount, 0);
        m_pData = std::exchange(other.m_pData, nullptr);
    }
    return *this;
}

bool CVQParList::SetSize(int32_t count) {
    if (count <= 0) {
        Clear();
        return true;
    }
    void* grown = std::realloc(m_pData, sizeof(CVQPar) * static_cast<size_t>(count));
    if (!grown) {
        // A failed realloc leaves the old block allocated, so it is freed here.
        Clear();
        return false;
    }
    m_pData = static_cast<CVQPar*>(grown);
    if (count > m_nCount)
        std::memset(static_cast<void*>(m_pData + m_nCount), 0,
                    sizeof(CVQPar) * static_cast<size_t>(count - m_nCount));
    m_nCount = count;
    return true;
}

void CVQParList::Clear() {
    std::free(m_pData);
    m_pData = nullptr;
    m_nCount = 0;
}

CVQPar* CVQParList::SetKeyed(int32_t key, CVQPar value) {
    // Dropping the count to 0 first makes SetSize(2) zero both records, so record 1 closes the
    // list.
    Clear();
    if (!SetSize(2)) return nullptr;
    m_pData[0] = value;
    m_pData[0].m_nKey = key;
    return &m_pData[0];
}

CVQPar* CVQParList::FindParam(const char* name) {
    const int32_t key = static_cast<int32_t>(GetHash(name));
    // The closer is left out: with a count of 3, only records 0 and 1 are compared.
    for (int32_t i = 0; i < m_nCount - 1; ++i)
        if (m_pData[i].m_nKey == key) return &m_pData[i];
    return nullptr;
}

CVQPar CVQParList::GetParam(const char* name) const {
    // The closing record answers for a missing name; an unallocated list has none.
    const CVQPar* found = const_cast<CVQParList*>(this)->FindParam(name);
    if (found) return *found;
    return m_nCount > 0 ? m_pData[m_nCount - 1] : CVQPar();
}
