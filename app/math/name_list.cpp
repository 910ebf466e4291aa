#include "app/math/name_list.h"

#include "platform/os/case_compare.h"

int32_t VQNameList::Find(const char* name) const {
    for (int32_t i = 0; i < m_nCount; ++i)
        if (kestrola::os::equalsNoCaseAscii(m_aSlots[i], name)) return i;
    return -1;
}

bool VQNameList::Add(const char* name, size_t length) {
    if (m_nCount >= kCapacity || length >= static_cast<size_t>(kSlotSize)) return false;
    char* slot = m_aSlots[m_nCount++];
    for (size_t i = 0; i < length; ++i) slot[i] = kestrola::os::toLowerAscii(name[i]);
    slot[length] = 0;
    return true;
}
