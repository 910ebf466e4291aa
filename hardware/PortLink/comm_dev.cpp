#include "hardware/PortLink/comm_dev.h"

namespace kestrola::hw {

HRESULT CCommDev::SetReadTimeouts(uint32_t, uint32_t) {
    return S_OK;
}

HRESULT CCommDev::SetTerminator(char c) {
    first_ = c;
    return S_OK;
}

HRESULT CCommDev::GetTerminator(char* c) {
    if (!c) return E_POINTER;
    *c = first_;
    return S_OK;
}

HRESULT CCommDev::WriteDevice(uint32_t, uint8_t*, uint32_t, uint8_t*, uint32_t) {
    return E_NOTIMPL;
}

HRESULT CCommDev::ReadDeviceWithResult(uint32_t, uint8_t*, uint32_t, uint8_t*, uint32_t,
                                       uint32_t*) {
    return E_NOTIMPL;
}

HRESULT CCommDev::ReadDevice(uint32_t, uint8_t*, uint32_t, uint8_t*, uint32_t) {
    return E_NOTIMPL;
}

HRESULT CCommDev::WriteDeviceWithUsbStatus(uint32_t, uint8_t*, uint32_t, uint8_t*, uint32_t,
                                           uint32_t*) {
    return E_NOTIMPL;
}

HRESULT CCommDev::ReadDeviceWithUsbStatus(uint32_t, uint8_t*, uint32_t, uint8_t*, uint32_t,
                                          uint32_t*) {
    return E_NOTIMPL;
}

HRESULT CCommDev::GetStatus(VARIANT* out) {
    if (!out) return E_POINTER;
    com::VariantClear(out);
    out->vt = VT_I4;
    out->lVal = 0;
    return S_OK;
}

}  // namespace kestrola::hw
