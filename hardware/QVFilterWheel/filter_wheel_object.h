#pragma once
// CQVFilterWheelObject: the device engine of the filter-wheel component. An
// indexed accessory (positions 1 to 6 unless stored otherwise) on one channel
// of a controller: it moves the wheel (command 93), reads its position (94)
// and busy state (96), and keeps a filter list (description and wavelength
// range per position) in the component key, one "Position<n>" sub-key per
// position.
//
// A position is sent as it is, without comparing it with the stored range. A
// move requested as an
// experiment action waits for the wheel: it polls the busy state with a pause
// between polls on the process clock, and fails with a time-out when the
// wheel is still busy after kQVFilterWheelMoveLimit.
//
// The registry keeps the wavelengths as whole nanometres (REG_DWORD, as
// every reader expects) and the exact value beside them as text, which a
// load reads first.
//
// CQVFilterWheelEmulator answers without a controller: its move blocks the
// caller for kQVEmulatedMoveTime on the process clock, and it is never busy.

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "hardware/devicebase/qv_accessory.h"

inline constexpr const char16_t* kQVFilterWheelProgId = u"QVFilterWheel.QVFilterWheelInterface.1";
inline constexpr std::chrono::milliseconds kQVFilterWheelPollPause{50};
inline constexpr std::chrono::milliseconds kQVFilterWheelMoveLimit{30000};
inline constexpr std::chrono::milliseconds kQVEmulatedMoveTime{1000};
// HRESULT_FROM_WIN32(ERROR_TIMEOUT): the wheel did not stop in time.
inline constexpr HRESULT kQVFilterWheelTimeout = static_cast<HRESULT>(0x800705B4u);

class CQVAccessoryDialog;

struct CQVFilterInfo {
    double minWavelength = 0;
    double maxWavelength = 0;
    std::u16string description = u"None";
};

class CQVFilterWheelObject : public CQVIndexedAccessory {
public:
    explicit CQVFilterWheelObject(CQVEventWindow* eventWindow);
    ~CQVFilterWheelObject() override;

    HRESULT Save() override;
    HRESULT Load() override;
    HRESULT Initialize(const kestrola::com::VARIANT& forceInit,
                       const kestrola::com::VARIANT& emulate,
                       const kestrola::com::VARIANT& nonThreaded) override;
    HRESULT Uninitialize() override;
    HRESULT Configure() override;
    HRESULT Setup() override;
    HRESULT ActionGet(qvExpCommand command, IQVExpParamList* params) override;
    HRESULT ActionSet(qvExpCommand command, IQVExpParamList* params) override;
    HRESULT ValidateGet(qvExpCommand command, IQVExpParamList* params) override;
    HRESULT ValidateSet(qvExpCommand command, IQVExpParamList* params) override;

    HRESULT GetAccessoryBusy(VARIANT_BOOL* isBusy) override;
    HRESULT SetIndexPosition(int32_t position, const kestrola::com::VARIANT& devNum) override;
    HRESULT GetIndexPosition(int32_t* position, const kestrola::com::VARIANT& devNum) override;

    virtual HRESULT AddFilterInfo(int32_t position, std::u16string_view description,
                                  double minWavelength, double maxWavelength);
    // A position without a record answers the values of a new record.
    virtual HRESULT GetFilterInfo(int32_t position, std::u16string* description,
                                  double* minWavelength, double* maxWavelength);
    virtual HRESULT SetFilterInfo(int32_t position, std::u16string_view description,
                                  double minWavelength, double maxWavelength);
    virtual HRESULT GetFilterWheelBusy(VARIANT_BOOL* isBusy);

    // The positions that have a filter record, in order.
    std::vector<int32_t> FilterPositions() const;

protected:
    void LoadFilterList();
    // Polls the busy state until the wheel stops; raises a time-out.
    void WaitUntilStopped();

    std::map<int32_t, std::unique_ptr<CQVFilterInfo>> m_FilterList;
    // The modeless setup window's model, made by the first Setup; its window
    // goes with Uninitialize or the object.
    std::shared_ptr<CQVAccessoryDialog> m_pSetupDialog;
};

class CQVFilterWheelEmulator : public CQVFilterWheelObject {
public:
    explicit CQVFilterWheelEmulator(CQVEventWindow* eventWindow);
    ~CQVFilterWheelEmulator() override;

    HRESULT GetFirmwareVersion(kestrola::com::BSTR* version) override;
    HRESULT Initialize(const kestrola::com::VARIANT& forceInit,
                       const kestrola::com::VARIANT& emulate,
                       const kestrola::com::VARIANT& nonThreaded) override;
    HRESULT GetAccessoryBusy(VARIANT_BOOL* isBusy) override;
    HRESULT GetAccessoryReady(VARIANT_BOOL* isReady) override;
    HRESULT SetIndexPosition(int32_t position, const kestrola::com::VARIANT& devNum) override;
    HRESULT GetIndexPosition(int32_t* position, const kestrola::com::VARIANT& devNum) override;
    HRESULT GetFilterWheelBusy(VARIANT_BOOL* isBusy) override;

private:
    int32_t m_CurrentPosition = 0;
};
