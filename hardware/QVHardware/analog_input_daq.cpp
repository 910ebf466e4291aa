#include "hardware/QVHardware/analog_input_daq.h"

HRESULT CQVAnalogInputDAQ::SetProgram(kestrola::com::BSTR program) {
    m_strProgram = kestrola::com::bstrView(program);
    return S_OK;
}

HRESULT CQVAnalogInputDAQ::GetProgram(kestrola::com::BSTR* program) {
    *program = kestrola::com::allocBstr(m_strProgram);
    return S_OK;
}

HRESULT CQVAnalogInputDAQ::EnableChannel(int32_t index, bool enabled) {
    if (index < 1 || index > 4) return E_FAIL;
    m_Enabled[static_cast<size_t>(index - 1)] = enabled;
    return S_OK;
}

HRESULT CQVAnalogInputDAQ::IsChannelEnabled(int32_t index, bool* enabled) {
    *enabled = index >= 1 && index <= 4 && m_Enabled[static_cast<size_t>(index - 1)];
    return S_OK;
}

HRESULT CQVAnalogInputDAQ::StartAcquisition(int32_t, int32_t, int32_t) {
    return E_FAIL;
}

HRESULT CQVAnalogInputDAQ::AcquisitionBusy(int32_t, bool* busy) {
    *busy = false;
    return S_OK;
}

HRESULT CQVAnalogInputDAQ::GetData(int32_t, int32_t, kestrola::com::VARIANT*, int32_t* count) {
    if (count) *count = 0;
    return E_FAIL;
}

HRESULT CQVAnalogInputDAQ::Initialize(int32_t, int32_t) {
    return E_FAIL;
}

HRESULT CQVAnalogInputDAQ::IsInitialized(bool* initialized) {
    *initialized = false;
    return E_FAIL;
}

HRESULT CQVAnalogInputDAQ::StopAcquisition() {
    return S_OK;
}
