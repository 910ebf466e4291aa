#pragma once
// What the detector controller tests share: the data and results classes
// registered in process, a command's three steps run as the controller
// interface runs them, a new results object of the registered class, and
// the values of a data object by its name.

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "hardware/QVCommonObjects/common_objects_library.h"
#include "hardware/QVCommonObjects/qv_data_interface.h"
#include "hardware/QVCommonObjects/results_interface.h"
#include "hardware/QVHardware/controller_base.h"
#include "hardware/QVHardware/tests/support/command_lists.h"
#include "hardware/QVSystemLib/qv_interfaces.h"
#include "hardware/support/com_error.h"
#include "hardware/support/com_error_status.h"
#include "platform/com/class_registry.h"

namespace qvhardware_testing {

// The registry emptied, then the data and results classes registered in
// process, as the controllers create their results objects by name.
inline void RegisterDataAndResultsClasses() {
    auto& registry = kestrola::com::ClassRegistry::instance();
    registry.resetForTests();
    registry.registerClass(QVCOMMONOBJECTSLib::dataInterfaceRegistration(),
                           &kestrola::com::createObjectAs<QVCOMMONOBJECTSLib::CQVDataInterface>);
    registry.registerClass(QVCOMMONOBJECTSLib::resultsInterfaceRegistration(),
                           &kestrola::com::createObjectAs<QVCOMMONOBJECTSLib::CQVResultsInterface>);
}

// The result is the reply step's; a raised error gives its HRESULT.
inline HRESULT RunCommandPhases(CQVControllerBase& controller, qvStdCmdSet cmd,
                                IQVParameterList* in, IQVParameterList* out) {
    return ComErrorStatus([&]() -> HRESULT {
        const HRESULT hr = controller.PreCommandEx(cmd, in);
        if (FAILED(hr)) return hr;
        controller.SendCommandEx(cmd, in);
        return controller.PostCommandEx(cmd, in, out);
    });
}

inline kestrola::com::ComPtr<QVSYSTEMLIBLib::IQVResultsProvider> NewResultsObject() {
    kestrola::com::ComPtr<QVSYSTEMLIBLib::IQVResultsProvider> results;
    EXPECT_EQ(kestrola::com::createInstance(QVCOMMONOBJECTSLib::kResultsInterfaceProgId, &results),
              S_OK);
    return results;
}

// The elements of the data object named `id` (empty when absent).
inline std::vector<int32_t> DataObjectElements(QVSYSTEMLIBLib::IQVResultsProvider* results,
                                               std::u16string_view id) {
    using namespace QVSYSTEMLIBLib;
    using kestrola::com::Variant;
    kestrola::com::ComPtr<IQVDataObject> object;
    if (FAILED(results->GetDataObjectById(Variant(id), object.put(), Variant::missing())) || !object)
        return {};
    kestrola::com::ComPtr<IQVDataProvider> provider;
    object->QueryInterface(IQVDataProvider::iid, reinterpret_cast<void**>(provider.put()));
    int32_t dims = 0, d0 = 0, d1 = 1;
    object->get_NumberOfDimensions(&dims);
    object->GetDimension(1, &d0);
    if (dims > 1) object->GetDimension(2, &d1);
    Variant pointer;
    provider->GetDataPtr(pointer.put());
    const auto* data = static_cast<const int32_t*>(pointer.byref);
    return std::vector<int32_t>(data, data + d0 * d1);
}

}  // namespace qvhardware_testing
