#include "sdk/vq_command_table.h"

#include <algorithm>

#include "platform/os/win_constants.h"
#include "sdk/name_key.h"

CVQCommandTable::CVQCommandTable(std::initializer_list<VQCommand> commands) {
    m_Entries.reserve(commands.size());
    for (const VQCommand& command : commands) {
        const auto key = static_cast<int32_t>(GetHash(command.name));
        const bool known = std::any_of(m_Entries.begin(), m_Entries.end(),
                                       [key](const Entry& entry) { return entry.key == key; });
        if (known || !command.handler) {
            m_Clashes.push_back(command.name);
            continue;
        }
        m_Entries.push_back({key, command.handler});
    }
    std::sort(m_Entries.begin(), m_Entries.end(),
              [](const Entry& a, const Entry& b) { return a.key < b.key; });
}

VQCommandHandler CVQCommandTable::Find(int32_t key) const {
    const auto it = std::lower_bound(m_Entries.begin(), m_Entries.end(), key,
                                     [](const Entry& entry, int32_t k) { return entry.key < k; });
    return it != m_Entries.end() && it->key == key ? it->handler : nullptr;
}

int32_t CVQCommandTable::Run(int32_t key, CVQParList* params, CVQStatus* ctx) const {
    const VQCommandHandler handler = Find(key);
    return handler ? handler(params, ctx) : E_NOTIMPL;
}
