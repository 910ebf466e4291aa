#pragma once
// The description of the error a refused command posted on this thread
// (empty when none was posted): what the caller of a controller reads after
// a failure.

#include <string>

#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/error_info.h"

namespace qvhardware_testing {

inline std::u16string PostedErrorText() {
    kestrola::com::ComPtr<kestrola::com::IErrorInfo> info;
    if (kestrola::com::GetErrorInfo(0, info.put()) != S_OK || !info) return {};
    kestrola::com::BSTR text = nullptr;
    info->GetDescription(&text);
    std::u16string result(kestrola::com::bstrView(text));
    kestrola::com::SysFreeString(text);
    return result;
}

}  // namespace qvhardware_testing
