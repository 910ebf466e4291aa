#pragma once
// CQVAnalogInputDAQ, the four-channel analogue acquisition behind the ZRW
// board test interface. Its outside data-acquisition component is not part
// of this system, so it answers as for a missing board: it keeps the
// program text and the channel flags, refuses to initialise, and has no
// data to give.

#include <array>
#include <string>

#include "platform/com/bstr.h"
#include "platform/com/hresult.h"
#include "platform/com/variant.h"

class CQVAnalogInputDAQ {
public:
    CQVAnalogInputDAQ() = default;
    virtual ~CQVAnalogInputDAQ() = default;

    virtual HRESULT SetProgram(kestrola::com::BSTR program);
    virtual HRESULT GetProgram(kestrola::com::BSTR* program);
    // Channels 1 to 4; any other index is E_FAIL.
    virtual HRESULT EnableChannel(int32_t index, bool enabled);
    virtual HRESULT IsChannelEnabled(int32_t index, bool* enabled);
    // Without the outside component: E_FAIL.
    virtual HRESULT StartAcquisition(int32_t type, int32_t amount, int32_t frameSize);
    virtual HRESULT AcquisitionBusy(int32_t channel, bool* busy);
    virtual HRESULT GetData(int32_t dataType, int32_t channel, kestrola::com::VARIANT* data,
                            int32_t* count);
    virtual HRESULT Initialize(int32_t force, int32_t emulate);
    virtual HRESULT IsInitialized(bool* initialized);
    virtual HRESULT StopAcquisition();

private:
    std::u16string m_strProgram;
    std::array<bool, 4> m_Enabled{};
};
