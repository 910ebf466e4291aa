#include "hardware/QVSystemLib/qv_simple_device.h"

namespace QVSYSTEMLIBLib {

using namespace kestrola::com;

CQVSimpleDevice::CQVSimpleDevice()
    : deviceEvents_(identity(), _IQVDeviceReqdEvents::iid),
      systemEvents_(identity(), _IQVSystemReqdEvents::iid) {
    points_.add(&deviceEvents_);
    points_.add(&systemEvents_);
}

CQVSimpleDevice::~CQVSimpleDevice() {
    deviceEvents_.unadviseAll();
    systemEvents_.unadviseAll();
}

const CoClassInfo& CQVSimpleDevice::classInfo() {
    static const CoClassInfo info{u"QVSimpleDevice", CLSID_QVSimpleDevice, &infoOf<IQVSimpleDevice>(),
                                  &infoOf<_IQVDeviceReqdEvents>(), &infoOf<_IQVSystemReqdEvents>()};
    return info;
}

const ClassRegistration& CQVSimpleDevice::registration() {
    static const ClassRegistration registration{CLSID_QVSimpleDevice,
                                                u"QVSystemLib.QVSimpleDevice.1",
                                                u"QVSystemLib.QVSimpleDevice",
                                                u"QVSimpleDevice Class",
                                                u"Both",
                                                LIBID_QVSYSTEMLIBLib};
    return registration;
}

HRESULT CQVSimpleDevice::EnumConnectionPoints(IEnumConnectionPoints** points) {
    return points_.enumerate(points);
}

HRESULT CQVSimpleDevice::FindConnectionPoint(const IID& iid, IConnectionPoint** point) {
    return points_.find(iid, point);
}

}  // namespace QVSYSTEMLIBLib
