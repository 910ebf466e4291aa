#pragma once
// QVSimpleDevice, the one class the type library declares and QVSystemLib
// serves: a dispatch object without members of its own (IQVSimpleDevice)
// that declares the device events (_IQVDeviceReqdEvents by default, and
// _IQVSystemReqdEvents) as its outgoing interfaces. Clients may connect sinks
// to both; the class itself raises no event.

#include "hardware/QVSystemLib/qv_device_interfaces.h"
#include "hardware/QVSystemLib/qv_type_library.h"
#include "platform/com/class_registry.h"
#include "platform/com/connection_point.h"
#include "platform/com/dispatch_impl.h"
#include "platform/com/type_info.h"

namespace QVSYSTEMLIBLib {

inline constexpr kestrola::com::CLSID CLSID_QVSimpleDevice =
    makeGuid("{5C50E1E4-F2CA-41E9-85E9-81639241515A}");

class CQVSimpleDevice final
    : public kestrola::com::Object<kestrola::com::DispatchImpl<IQVSimpleDevice, CQVSimpleDevice>,
                                   kestrola::com::IConnectionPointContainer,
                                   kestrola::com::ProvideClassInfoImpl<CQVSimpleDevice>> {
public:
    CQVSimpleDevice();

    static const kestrola::com::InterfaceInfo& dispatchInfo() { return infoOf<IQVSimpleDevice>(); }
    static const kestrola::com::CoClassInfo& classInfo();
    // ProgIDs "QVSystemLib.QVSimpleDevice.1" and "QVSystemLib.QVSimpleDevice",
    // threading model "Both", the library's LIBID.
    static const kestrola::com::ClassRegistration& registration();

    HRESULT EnumConnectionPoints(kestrola::com::IEnumConnectionPoints** points) override;
    HRESULT FindConnectionPoint(const kestrola::com::IID& iid,
                                kestrola::com::IConnectionPoint** point) override;

protected:
    ~CQVSimpleDevice() override;

private:
    kestrola::com::ConnectionPoint deviceEvents_;
    kestrola::com::ConnectionPoint systemEvents_;
    kestrola::com::ConnectionPoints points_;
};

}  // namespace QVSYSTEMLIBLib
