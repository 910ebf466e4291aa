#pragma once
// CQVLaserObject: the device engine of the laser component, an accessory
// (device class 3, type 23) on one channel of a controller. It reads the
// laser's version (command 403), reads and sets its power rate (406, 405) and
// switches its emission (404), each with the laser's device type (74 = 23)
// and channel (17); values travel as parameter 111. The laser is never busy
// and stores nothing beyond the accessory's values.
//
// Emission: SetEmissionOff always sends 0 (off), so that it never switches
// the light on; SetEmissionOn sends its flag unchanged. The emulated laser
// takes any non-zero flag of SetEmissionOn as on.
//
// CQVLaserEmulator keeps the power rate and the emission state in memory.

#include "hardware/devicebase/qv_accessory.h"

inline constexpr const char16_t* kQVLaserProgId = u"QVLaser.QVLaserInterface.1";

class CQVLaserObject : public CQVAccessory {
public:
    explicit CQVLaserObject(CQVEventWindow* eventWindow);
    ~CQVLaserObject() override;

    HRESULT Save() override;
    HRESULT Load() override;
    HRESULT Initialize(const kestrola::com::VARIANT& forceInit,
                       const kestrola::com::VARIANT& emulate,
                       const kestrola::com::VARIANT& nonThreaded) override;
    HRESULT Uninitialize() override;
    HRESULT Configure() override;
    HRESULT Setup() override { return S_OK; }
    HRESULT ActionGet(qvExpCommand, IQVExpParamList*) override { return S_OK; }
    HRESULT ActionSet(qvExpCommand command, IQVExpParamList* params) override;
    HRESULT ValidateGet(qvExpCommand, IQVExpParamList*) override { return S_OK; }
    HRESULT ValidateSet(qvExpCommand, IQVExpParamList*) override { return S_OK; }
    HRESULT GetAccessoryBusy(VARIANT_BOOL* isBusy) override;

    virtual HRESULT GetVersion(kestrola::com::BSTR* version);
    virtual HRESULT GetPowerRate(int32_t* rate);
    virtual HRESULT SetPowerRate(int32_t rate);
    virtual HRESULT SetEmissionOn(int16_t isSetOn);
    virtual HRESULT SetEmissionOff(int16_t isSetOff);

private:
    // Clears the inputs and adds the laser's type and channel.
    void StartLaserCommand();
};

class CQVLaserEmulator : public CQVLaserObject {
public:
    explicit CQVLaserEmulator(CQVEventWindow* eventWindow);
    ~CQVLaserEmulator() override;

    HRESULT GetVersion(kestrola::com::BSTR* version) override;
    HRESULT GetPowerRate(int32_t* rate) override;
    HRESULT SetPowerRate(int32_t rate) override;
    HRESULT SetEmissionOn(int16_t isSetOn) override;
    HRESULT SetEmissionOff(int16_t isSetOff) override;

    bool EmissionOn() const { return m_Emission; }

private:
    int32_t m_PowerRate = 0;
    bool m_Emission = false;
};
