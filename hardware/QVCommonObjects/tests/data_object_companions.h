#pragma once
// The classes a data object works with, registered from code for the tests
// and benchmarks of the data object: the data interface itself, the axis and
// the units converter.

#include "hardware/QVCommonObjects/axis_object.h"
#include "hardware/QVCommonObjects/common_objects_library.h"
#include "hardware/QVCommonObjects/converter_interface.h"
#include "hardware/QVCommonObjects/qv_data_interface.h"
#include "platform/com/class_registry.h"

namespace data_object_test {

using namespace QVSYSTEMLIBLib;
using namespace QVCOMMONOBJECTSLib;
using kestrola::com::BSTR;
using kestrola::com::BStr;
using kestrola::com::ComPtr;
using kestrola::com::SAFEARRAY;
using kestrola::com::Variant;
using kestrola::com::VARIANT;
namespace com = kestrola::com;

// The axis and the units converter, which data objects create by ProgID.
inline void RegisterCompanions() {
    auto& registry = com::ClassRegistry::instance();
    registry.registerClass(axisInterfaceRegistration(), &com::createObjectAs<CQVAxisInterface>);
    registry.registerClass(converterInterfaceRegistration(),
                           &com::createObjectAs<CQVConverterInterface>);
}

// The data interface itself, built into the calling binary.
inline void RegisterDataInterface() {
    com::ClassRegistry::instance().registerClass(dataInterfaceRegistration(),
                                                 &com::createObjectAs<CQVDataInterface>);
}

}  // namespace data_object_test
