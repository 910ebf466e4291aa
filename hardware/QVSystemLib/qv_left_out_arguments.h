#pragma once
// Optional arguments of the library that are not VARIANTs (a wait time, a
// file name, a sensor number). A late-bound caller may leave them out; one
// left out arrives as the missing-argument marker, which no plain type takes,
// so the member gets its type's empty value instead: 0, an empty text, false.

#include <cstdint>

#include "platform/com/dispatch_table.h"

namespace QVSYSTEMLIBLib {

template <const kestrola::com::MemberInfo& Bound>
HRESULT invokeWithLeftOutAsEmpty(kestrola::com::IDispatch* self, kestrola::com::VARIANT* args,
                                 kestrola::com::VARIANT* result, uint32_t* badArg,
                                 bool* memberFailed) {
    for (uint16_t k = Bound.paramCount - Bound.optionalCount; k < Bound.paramCount; ++k) {
        kestrola::com::VARIANT& arg = args[k];
        const VARTYPE type = Bound.params[k];
        if (arg.vt != VT_ERROR || arg.scode != DISP_E_PARAMNOTFOUND ||
            type == VT_VARIANT || (type & VT_BYREF))
            continue;
        arg = kestrola::com::VARIANT{};
        arg.vt = type;
    }
    return Bound.invoke(self, args, result, badArg, memberFailed);
}

// `Bound` with its non-VARIANT optional inputs taken as empty when left out.
template <const kestrola::com::MemberInfo& Bound>
constexpr kestrola::com::MemberInfo leftOutAsEmpty() {
    kestrola::com::MemberInfo member = Bound;
    member.invoke = &invokeWithLeftOutAsEmpty<Bound>;
    return member;
}

}  // namespace QVSYSTEMLIBLib
