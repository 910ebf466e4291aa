#pragma once
// Helpers of the port object tests: a port object made in process, the
// error record a failing call left, and short-hand variants.

#include <string>

#include "hardware/PortLink/communications.h"
#include "hardware/testing/scratch_settings.h"
#include "platform/com/bstr.h"
#include "platform/com/error_info.h"
#include "platform/com/variant.h"

namespace kestrola::hw::testing {

using com::ComPtr;
using com::Variant;

inline ComPtr<CICommunications> makePort() {
    return com::makeObject<CICommunications>();
}

inline Variant text(std::u16string_view value) {
    return Variant(value);
}

// The description of this thread's error record, taken (empty when none).
inline std::u16string takeErrorDescription() {
    ComPtr<com::IErrorInfo> info;
    if (com::GetErrorInfo(0, info.put()) != S_OK || !info) return {};
    com::BStr description;
    info->GetDescription(description.put());
    return description.str();
}

inline std::u16string textOf(const VARIANT& v) {
    return v.vt == VT_BSTR ? std::u16string(com::bstrView(v.bstrVal)) : std::u16string();
}

}  // namespace kestrola::hw::testing
