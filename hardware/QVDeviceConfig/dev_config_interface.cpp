/*
 * Puts the configuration controller behind a COM object. Each object makes its own controller on
 * construction, and its methods convert the arguments, forward the call and turn the outcome into
 * an HRESULT. The factory has to ask CreationResult first, because the forwarding methods use the
 * controller without testing it.
 */
#include "hardware/QVDeviceConfig/dev_config_interface.h"

#include <new>

#include "hardware/QVDeviceConfig/dev_config_controller.h"
#include "platform/com/bstr.h"

namespace QVDEVICECONFIGLib {

namespace {

// The controller, or none when there is no memory for it: the creator is
// then told E_FAIL instead of an exception crossing the class factory.
std::unique_ptr<CDevConfigController> MakeController() {
    try {
        return std::make_unique<CDevConfigController>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

CQVDevConfigInterface::CQVDevConfigInterface() : m_Controller(MakeController()) {}

HRESULT CQVDevConfigInterface::CreationResult() const { return m_Controller ? S_OK : E_FAIL; }

// Defined here, where CDevConfigController is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
CQVDevConfigInterface::~CQVDevConfigInterface() = default;

HRESULT CQVDevConfigInterface::QA() { return m_Controller->RunSession(); }

HRESULT CQVDevConfigInterface::LoadFromDisk() {
    m_Controller->LoadFromDisk();
    return S_OK;
}

HRESULT CQVDevConfigInterface::SetDeviceIndexStart(int32_t newVal) {
    m_Controller->SetDeviceIndexStart(newVal);
    return S_OK;
}

HRESULT CQVDevConfigInterface::DoCCDConfig() { return m_Controller->DoCCDConfig(); }

// The name is copied into a string of the controller's own, so the caller's BSTR is not needed
// after the call.
HRESULT CQVDevConfigInterface::DoEmission1MonoConfig(BSTR name, int32_t DBID) {
    return m_Controller->DoEmission1MonoConfig(std::u16string(com::bstrView(name)), DBID);
}

HRESULT CQVDevConfigInterface::get_WhichDevice(int32_t* device) {
    if (!device) return E_POINTER;
    *device = m_Controller->DeviceClass();
    return S_OK;
}

// A class other than 0 set before QA replaces the type dialog, and QA then makes one pass. QA
// clears it again, so it has to be set anew each time.
HRESULT CQVDevConfigInterface::put_WhichDevice(int32_t device) {
    m_Controller->SetDeviceClass(device);
    return S_OK;
}

// The id is readable after a finished DoCCDConfig or DoEmission1MonoConfig. After QA or a
// cancelled sheet the text is empty, still with S_OK.
HRESULT CQVDevConfigInterface::GetCurrentUniqueID(BSTR* id) {
    if (!id) return E_POINTER;
    *id = com::allocBstr(m_Controller->CurrentUniqueId());
    return S_OK;
}

HRESULT CQVDevConfigInterface::SetProductLineFilter(QVSYSTEMLIBLib::qvProductLine value) {
    m_Controller->SetProductLineFilter(value);
    return S_OK;
}

HRESULT CQVDevConfigInterface::SetCommunicationTypeFilter(QVSYSTEMLIBLib::qvCommType value) {
    m_Controller->SetCommunicationTypeFilter(value);
    return S_OK;
}

HRESULT CQVDevConfigInterface::SetDeviceTypeFilter(QVSYSTEMLIBLib::qvDeviceType value) {
    m_Controller->SetDeviceTypeFilter(value);
    return S_OK;
}

HRESULT CQVDevConfigInterface::ClearFilters() {
    m_Controller->ClearFilters();
    return S_OK;
}

HRESULT CQVDevConfigInterface::EnumConnectionPoints(com::IEnumConnectionPoints** points) {
    return m_Points.enumerate(points);
}

HRESULT CQVDevConfigInterface::FindConnectionPoint(com::REFIID iid, com::IConnectionPoint** point) {
    return m_Points.find(iid, point);
}

// S_FALSE is the regular COM answer for "no error info on this interface", not a failure.
HRESULT CQVDevConfigInterface::InterfaceSupportsErrorInfo(com::REFIID iid) {
    return iid == IQVDevConfigInterface::iid ? S_OK : S_FALSE;
}

// The static is built on the first call, and later calls return the same object, so the reference
// stays valid.
const com::ClassRegistration& devConfigRegistration() {
    static const com::ClassRegistration registration{CLSID_QVDevConfigInterface, kDevConfigProgId,
                                                     kDevConfigIndependentProgId, u"QVDevConfigInterface Class",
                                                     u"Both", LIBID_QVDEVICECONFIGLib};
    return registration;
}

}  // namespace QVDEVICECONFIGLib
