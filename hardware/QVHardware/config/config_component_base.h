#pragma once
// The base of the configuration components: a serial controller's stored
// hardware configuration (monochromators, slits, shutters, mirrors, motor
// ports, accessories) read from the controller, edited in the "Controller
// Configuration" dialog and written back. Items are addressed by a
// qvDeviceConfigProperty, an index and a sub-index and travel as VARIANTs
// (flags VT_BOOL, integers VT_I4, reals VT_R4). A derived component answers
// GetItem/SetItem and the controller exchange; the typed readers and writers
// here go through them.

#include <cstdint>

#include "hardware/QVHardware/controller_base.h"
#include "platform/com/com_ptr.h"
#include "platform/com/variant.h"

class CQVConfigComponentBase {
public:
    // Takes a copy of the owner's stream and a reference to its port.
    CQVConfigComponentBase(const qvstream& stream, CQVControllerBase* controller);
    virtual ~CQVConfigComponentBase();
    CQVConfigComponentBase(const CQVConfigComponentBase&) = delete;
    CQVConfigComponentBase& operator=(const CQVConfigComponentBase&) = delete;

    // Placeholders a component may fill; this system never calls them.
    virtual HRESULT ReservedOperation1(int32_t, int32_t, int32_t, int32_t) { return E_NOTIMPL; }
    virtual HRESULT ReservedOperation2(int32_t, int32_t, int32_t) { return E_NOTIMPL; }
    virtual HRESULT ReservedOperation3(int32_t) { return E_NOTIMPL; }
    virtual HRESULT ReadFromController() { return E_NOTIMPL; }
    virtual HRESULT WriteToController() { return E_NOTIMPL; }
    virtual HRESULT ReservedOperation6() { return E_NOTIMPL; }
    virtual HRESULT ShowConfigurationDialog() { return E_NOTIMPL; }
    virtual HRESULT ReservedOperation8() { return E_NOTIMPL; }

    // Typed readers: the output cleared to 0, then GetItem; a wrong VARIANT
    // type is E_INVALIDARG, a failure of GetItem is passed on.
    virtual HRESULT GetFloat(int32_t item, int32_t index, int32_t sub, float* value);
    virtual HRESULT GetLong(int32_t item, int32_t index, int32_t sub, int32_t* value);
    virtual HRESULT GetShort(int32_t item, int32_t index, int32_t sub, int16_t* value);
    virtual HRESULT GetByte(int32_t item, int32_t index, int32_t sub, uint8_t* value);
    virtual HRESULT GetBool(int32_t item, int32_t index, int32_t sub, bool* value);
    virtual HRESULT GetItem(int32_t, int32_t, int32_t, kestrola::com::VARIANT*) {
        return E_NOTIMPL;
    }
    // Typed writers: a VARIANT of the item's type to SetItem.
    virtual HRESULT SetFloat(int32_t item, int32_t index, int32_t sub, float value);
    virtual HRESULT SetLong(int32_t item, int32_t index, int32_t sub, int32_t value);
    virtual HRESULT SetShort(int32_t item, int32_t index, int32_t sub, int16_t value);
    virtual HRESULT SetByte(int32_t item, int32_t index, int32_t sub, uint8_t value);
    // VARIANT_TRUE exactly when the low byte of the flag is 1.
    virtual HRESULT SetBool(int32_t item, int32_t index, int32_t sub, int32_t flag);
    virtual HRESULT SetItem(int32_t, int32_t, int32_t, kestrola::com::VARIANT) { return E_NOTIMPL; }

    void GetFirmwareVersion(int32_t* major, int32_t* minor) const;
    bool IsFirmwareVersion(int32_t major, int32_t minor) const;
    bool IsFirmwareVersionAtLeast(int32_t major, int32_t minor) const;
    bool IsFirmwareVersionAtMost(int32_t major, int32_t minor) const;
    bool IsFirmwareVersionBelow(int32_t major, int32_t minor) const;
    // Big-endian controller order to host order, in place.
    static void SwapBytes32(uint8_t* bytes);
    static void SwapBytes16(uint8_t* bytes);
    static VARIANT_BOOL ToVariantBool(int32_t flag) { return flag ? VARIANT_TRUE : VARIANT_FALSE; }
    static int32_t ToBool(int32_t flag) { return flag ? 1 : 0; }

    CQVControllerBase* Controller() const { return m_pController; }
    // The controller's stream after a reconnection, in place of the copy
    // taken at construction.
    void UseStream(const qvstream& stream) {
        m_Stream = stream;
        m_pPort = stream.GetCommInterface();
    }

protected:
    // GetItem's answer when it has the wanted type, else E_INVALIDARG.
    HRESULT ReadTyped(int32_t item, int32_t index, int32_t sub, VARTYPE wanted,
                      kestrola::com::Variant* value);
    // The typed getters: `*value` from that answer by `from`; 0 (false) with
    // the failure otherwise.
    template <class T, class From>
    HRESULT ReadAs(int32_t item, int32_t index, int32_t sub, VARTYPE wanted, T* value, From from) {
        *value = T{};
        kestrola::com::Variant v;
        if (const HRESULT hr = ReadTyped(item, index, sub, wanted, &v); FAILED(hr)) return hr;
        *value = from(v);
        return S_OK;
    }

    int32_t m_nFirmwareMajor = -1;
    int32_t m_nFirmwareMinor = -1;
    std::u16string m_strBootVersion, m_strMainVersion, m_strThirdText;
    qvstream m_Stream;
    CQVControllerBase* m_pController;
    kestrola::com::ComPtr<kestrola::hw::IICommunications> m_pPort;
};
