#pragma once
// The member table of a derived interface: its base's members (slot order)
// followed by its own, so late binding reaches every member of the chain
// through the most derived interface. Built once, on first use.

#include <cstddef>
#include <vector>

#include "platform/com/dispatch_table.h"

namespace QVSYSTEMLIBLib {

class MemberChain {
public:
    template <size_t N>
    MemberChain(const char16_t* name, const kestrola::com::IID& iid,
                const kestrola::com::InterfaceInfo& base, const kestrola::com::MemberInfo (&own)[N])
        : members_(base.members, base.members + base.memberCount) {
        members_.insert(members_.end(), own, own + N);
        info_ = kestrola::com::InterfaceInfo{name, iid, members_.data(), members_.size()};
    }
    MemberChain(const MemberChain&) = delete;
    MemberChain& operator=(const MemberChain&) = delete;

    const kestrola::com::InterfaceInfo& info() const { return info_; }

private:
    std::vector<kestrola::com::MemberInfo> members_;
    kestrola::com::InterfaceInfo info_;
};

}  // namespace QVSYSTEMLIBLib
