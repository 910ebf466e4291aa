#pragma once
// The accessory device bases, between CQVDevice and the concrete accessories
// (filter wheel, laser, and the other accessories of the type library).
//
// CQVAccessory marks the device as an accessory (device class 3), keeps the
// accessory class, type and sub-type (the last two stored as dwAccType and
// dwAccSubType in the component key), answers the accessory-ready query
// through the controller (command 128) and the accessory configuration
// properties, and gives the device base's five hooks empty bodies.
//
// CQVIndexedAccessory adds numbered positions: the lowest and highest
// position and a table of extended information per position, read as
// property 128 in a one-based SAFEARRAY of VARIANT.

#include <map>

#include "hardware/devicebase/qv_device.h"

using QVSYSTEMLIBLib::qvAccessoryClass;

class CQVAccessory : public CQVDevice {
public:
    explicit CQVAccessory(CQVEventWindow* eventWindow);

    HRESULT SetDeviceConfigProperty(qvDeviceConfigProperty property,
                                    const kestrola::com::VARIANT& newVal,
                                    const kestrola::com::VARIANT& newVal2,
                                    const kestrola::com::VARIANT& newVal3,
                                    const kestrola::com::VARIANT& newVal4) override;
    HRESULT GetDeviceConfigProperty(qvDeviceConfigProperty property,
                                    kestrola::com::VARIANT* pVal) override;
    HRESULT Save() override;
    HRESULT Load() override;

    HRESULT SaveDefaultWorkingUnits() override { return S_OK; }
    HRESULT LoadDeviceProperties() override { return S_OK; }
    HRESULT SetSupportedUnits() override { return S_OK; }
    HRESULT LoadDefaultWorkingUnits() override { return S_OK; }
    HRESULT SetDefaultDBInfo() override { return S_OK; }

    virtual HRESULT GetAccessoryClass(int32_t* accessoryClass);
    virtual HRESULT GetAccessoryType(int32_t* accessoryType);
    // Leaves `isBusy` as passed: accessories that can be busy replace it.
    virtual HRESULT GetAccessoryBusy(VARIANT_BOOL* isBusy);
    // The controller's all-moves-done query (command 128).
    virtual HRESULT GetAccessoryReady(VARIANT_BOOL* isReady);
    virtual HRESULT GetAccessorySubType(int32_t* accessorySubType);

    void SetAccessoryType(int32_t type) { m_AccessoryType = type; }
    void SetAccessorySubType(int32_t subType) { m_AccessorySubType = subType; }

protected:
    int32_t m_AccessoryClass = QVSYSTEMLIBLib::qvAccClassUnknown;
    int32_t m_AccessoryType = QVSYSTEMLIBLib::qvAccTypeUnknown;
    int32_t m_AccessorySubType = QVSYSTEMLIBLib::qvAccSubTypeUnknown;
};

class CQVIndexedAccessory : public CQVAccessory {
public:
    explicit CQVIndexedAccessory(CQVEventWindow* eventWindow);

    HRESULT SetDeviceConfigProperty(qvDeviceConfigProperty property,
                                    const kestrola::com::VARIANT& newVal,
                                    const kestrola::com::VARIANT& newVal2,
                                    const kestrola::com::VARIANT& newVal3,
                                    const kestrola::com::VARIANT& newVal4) override;
    HRESULT GetDeviceConfigProperty(qvDeviceConfigProperty property,
                                    kestrola::com::VARIANT* pVal) override;

    virtual HRESULT SetIndexPosition(int32_t position, const kestrola::com::VARIANT& devNum) = 0;
    virtual HRESULT GetIndexPosition(int32_t* position, const kestrola::com::VARIANT& devNum) = 0;
    virtual HRESULT GetIndexMinPosition(int32_t* position, const kestrola::com::VARIANT& devNum);
    virtual HRESULT GetIndexMaxPosition(int32_t* position, const kestrola::com::VARIANT& devNum);
    // An empty VARIANT for a position without information.
    virtual HRESULT GetExtendedPositionInfo(int32_t position, kestrola::com::VARIANT* info);
    virtual HRESULT SetExtendedPositionInfo(int32_t position, const kestrola::com::VARIANT& info);

    // True when `position` lies within the lowest to highest position.
    bool IsPositionInRange(int32_t position) const {
        return position >= m_MinPosition && position <= m_MaxPosition;
    }

protected:
    int32_t m_MinPosition = 0;
    int32_t m_MaxPosition = 0;
    std::map<int32_t, kestrola::com::Variant> m_ExtendedPositionInfo;
};
