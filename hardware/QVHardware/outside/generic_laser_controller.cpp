#include "hardware/QVHardware/outside/generic_laser_controller.h"

using namespace QVSYSTEMLIBLib;

CQVGenericLaserCtrlr::CQVGenericLaserCtrlr(const qvstream& stream) : CQVControllerBase(stream) {
    AddSupportedDeviceType(qvDevTypeLaser);
}

CQVGenericLaserCtrlr::~CQVGenericLaserCtrlr() = default;

HRESULT CQVGenericLaserCtrlr::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    return CQVControllerBase::PreCommandEx(cmd, in);
}

HRESULT CQVGenericLaserCtrlr::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    // The base would send its own firmware query.
    if (cmd == qv_std_get_firmware_version) return S_OK;
    return CQVControllerBase::SendCommandEx(cmd, in);
}

HRESULT CQVGenericLaserCtrlr::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in,
                                            IQVParameterList* out) {
    if (cmd == qv_std_get_firmware_version) return S_OK;
    return CQVControllerBase::PostCommandEx(cmd, in, out);
}
