#pragma once
// The names the source files of the device layer and of the drivers built on
// it use unqualified. Only source files include it: it brings the type
// library's names into the global namespace.

#include "hardware/QVSystemLib/qv_interfaces.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/variant.h"

namespace kestrola::os {}

using namespace QVSYSTEMLIBLib;
using kestrola::com::BSTR;
using kestrola::com::BStr;
using kestrola::com::ComPtr;
using kestrola::com::IUnknown;
using kestrola::com::Variant;
using kestrola::com::VARIANT;

namespace com = kestrola::com;
namespace os = kestrola::os;
