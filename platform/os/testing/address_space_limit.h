#pragma once
// Holds the process's address space near what it uses now, plus `headroom`
// bytes, for the life of the object: a large allocation then fails as it
// would on a machine out of memory. The old limit comes back at the end.
// ok() is false where the limit cannot be set (or is already tighter); the
// sanitizers reserve address space of their own, so tests using this are
// left out of sanitized builds.

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace kestrola::testing {

class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(std::uint64_t headroom) {
        getrlimit(RLIMIT_AS, &m_Old);
        long pages = 0;
        if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        rlimit tight = m_Old;
        tight.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) +
                         static_cast<rlim_t>(headroom);
        m_bSet = pages > 0 && (m_Old.rlim_cur == RLIM_INFINITY || tight.rlim_cur < m_Old.rlim_cur) &&
                 setrlimit(RLIMIT_AS, &tight) == 0;
    }
    ~AddressSpaceLimit() {
        if (m_bSet) setrlimit(RLIMIT_AS, &m_Old);
    }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

    bool ok() const { return m_bSet; }

private:
    rlimit m_Old{};
    bool m_bSet = false;
};

}  // namespace kestrola::testing
