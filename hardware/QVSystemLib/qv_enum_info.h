#pragma once
// The type library's description of its enumerations: each one's name and
// its members' names and values, as the enumerators in the code give them.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace QVSYSTEMLIBLib {

struct EnumMember {
    const char16_t* name;
    int32_t value;
};

struct EnumInfo {
    const char16_t* name;
    const EnumMember* members;
    size_t memberCount;
};

// Every enumeration of the library, in the order of its groups.
std::span<const EnumInfo> enumerations();
// By name, case-sensitively; null when the library has none of that name.
const EnumInfo* findEnumeration(std::u16string_view name);

}  // namespace QVSYSTEMLIBLib
