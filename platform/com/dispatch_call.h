#pragma once
// Client side of late binding: call members of any IDispatch by name with
// arguments in their natural order.

#include <initializer_list>
#include <span>
#include <string_view>

#include "platform/com/dispatch.h"
#include "platform/com/variant.h"

namespace kestrola::com {

HRESULT dispatchIdOf(IDispatch* object, std::u16string_view name, DISPID* id);

// `args` first to last; a VT_BYREF argument lets the member write back.
// On DISP_E_EXCEPTION the record goes to `exception` when given (the caller
// clears it), else its texts are dropped.
HRESULT invokeById(IDispatch* object, DISPID id, uint16_t flags, std::span<Variant> args,
                   VARIANT* result = nullptr, EXCEPINFO* exception = nullptr,
                   uint32_t* argErr = nullptr);
HRESULT invokeByName(IDispatch* object, std::u16string_view name, uint16_t flags,
                     std::span<Variant> args, VARIANT* result = nullptr,
                     EXCEPINFO* exception = nullptr, uint32_t* argErr = nullptr);

HRESULT callMethod(IDispatch* object, std::u16string_view name, std::span<Variant> args,
                   VARIANT* result = nullptr);
HRESULT getProperty(IDispatch* object, std::u16string_view name, VARIANT* result);
HRESULT putProperty(IDispatch* object, std::u16string_view name, const VARIANT& value);

}  // namespace kestrola::com
