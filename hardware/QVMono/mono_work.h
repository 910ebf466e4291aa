#pragma once
// CMonoWork: the driver behind the monochromator COM class. It keeps the
// monochromator's state (last target and wavelength, turret, shutter,
// double-monochromator links), owns the accessory tables, sends every
// hardware step as one standard controller command, keeps the units
// converter told the current grating, position and units, persists its
// settings below the component key, and drives the second half of a double
// monochromator through that half's own COM object.
//
// Errors: a failing controller, list or converter call is raised as a
// _com_error; the operation reports it under its own name
// ("CMonoWork::MonoMoveAbsPosition") and raises it on. IsBusy alone returns
// the failure's code.
//
// Threads: the COM class serialises its callers with one recursive lock per
// object; the event window's OnInitialized takes the same lock. Waits for the
// hardware pause between polls and end at a deadline with a time-out failure
// (HRESULT_FROM_WIN32(ERROR_TIMEOUT)).

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "hardware/QVMono/mono_constants.h"
#include "hardware/QVMono/mono_tables.h"
#include "hardware/QVSystemLib/qv_interfaces.h"
#include "hardware/devicebase/qv_device.h"

using QVSYSTEMLIBLib::IQVMonoReqd;
using QVSYSTEMLIBLib::MonoSubItemType;

class CMonoSetup;

class CMonoWork : public CQVDevice, public IMonoTableOwner {
public:
    CMonoWork(CQVEventWindow* eventWindow, CQVLogger* log);
    ~CMonoWork() override;

    // The object lock of the COM class that owns the driver; OnInitialized
    // takes it. Null: none.
    void SetObjectLock(std::recursive_mutex* lock) { m_pObjectLock = lock; }
    std::recursive_mutex* ObjectLock() const { return m_pObjectLock; }

    // ---- device base operations the monochromator adds to ----
    HRESULT Load() override;
    HRESULT Save() override;
    HRESULT Initialize(const kestrola::com::VARIANT& forceInit,
                       const kestrola::com::VARIANT& emulate,
                       const kestrola::com::VARIANT& nonThreaded) override;
    HRESULT Uninitialize() override;
    HRESULT OpenCommunications() override;
    HRESULT CloseCommunications() override;
    HRESULT GetFirmwareVersion(kestrola::com::BSTR* version) override;
    HRESULT get_SerialNumber(kestrola::com::BSTR* serialNumber) override;
    HRESULT SetDBId(int32_t id) override;
    HRESULT SetDefaultUnits(qvUnitsType type, qvUnits units) override;
    HRESULT SetDeviceConfigProperty(qvDeviceConfigProperty property,
                                    const kestrola::com::VARIANT& newVal,
                                    const kestrola::com::VARIANT& newVal2,
                                    const kestrola::com::VARIANT& newVal3,
                                    const kestrola::com::VARIANT& newVal4) override;
    HRESULT GetDeviceConfigProperty(qvDeviceConfigProperty property,
                                    kestrola::com::VARIANT* pVal) override;
    HRESULT CheckLightPath(int32_t position, int32_t mirror, VARIANT_BOOL* ok) override;
    HRESULT ActionGet(qvExpCommand command, IQVExpParamList* params) override;
    HRESULT ActionSet(qvExpCommand command, IQVExpParamList* params) override;
    HRESULT ValidateSet(qvExpCommand command, IQVExpParamList* params) override;
    HRESULT Configure() override;
    HRESULT Setup() override;
    HRESULT OnInitialized(uint32_t message, int32_t status, IQVEventInfo* eventInfo,
                          bool& handled) override;
    HRESULT ReadOverloadParameters(HKEY key) override;
    HRESULT SaveDefaultWorkingUnits() override;
    HRESULT LoadDeviceProperties() override;
    HRESULT SetSupportedUnits() override;
    HRESULT LoadDefaultWorkingUnits() override;
    HRESULT SetDefaultDBInfo() override;

    // ---- the monochromator's own operations ----
    virtual HRESULT IsTargetWithinLimits(QVSYSTEMLIBLib::qvMonoMoveType what, double where,
                                         kestrola::com::VARIANT* withinLimits, double* minimum,
                                         double* maximum, const kestrola::com::VARIANT& whichSlit);
    virtual HRESULT ReadDisplayMode(int32_t* mode);
    virtual HRESULT SetDisplayMode(int32_t mode);
    virtual HRESULT IsBusy(VARIANT_BOOL* busy);
    virtual HRESULT IsReady(VARIANT_BOOL* ready);
    virtual HRESULT IsStepperBusy(VARIANT_BOOL* busy);
    virtual HRESULT IsACCBusy(VARIANT_BOOL* busy);
    virtual HRESULT Stop();
    virtual HRESULT ConfigHWNovRam();
    virtual HRESULT MovetoMirrorPosition(int32_t mirror, int32_t position);
    virtual HRESULT ReadMirrorPosition(int32_t mirror, int32_t* position);
    virtual HRESULT SlitCalibrateToZero(int32_t slit);
    virtual HRESULT SlitMovetoPosition(int32_t slit, double width);
    virtual HRESULT SlitReadPosition(int32_t slit, double* width);
    // The reading for the active layout (hidden slits answer -1.0).
    virtual HRESULT SlitReadLayoutPosition(int32_t slit, double* width);
    virtual HRESULT SlitReadSpeed(int32_t slit, double* frequency);
    virtual HRESULT SlitSetSpeed(int32_t slit, double frequency);
    virtual HRESULT ReadGratingDensity(double* density, kestrola::com::VARIANT* densities,
                                       kestrola::com::VARIANT* blazes,
                                       kestrola::com::VARIANT* descriptions);
    virtual HRESULT ReadGratingDensity(double* density, kestrola::com::VARIANT* densities);
    virtual HRESULT MovetoGrating(double density);
    virtual HRESULT ReadTurretPosition(int32_t* position);
    virtual HRESULT MovetoTurretPosition(int32_t position);
    virtual HRESULT MonoCalibrate(double actualWavelength, int32_t mode);
    virtual HRESULT MonoMoveAbsPosition(double target);
    virtual HRESULT MonoReadPosition(double* position);
    virtual HRESULT MonoReadSpeed(double* minimum, double* maximum, double* rampTime);
    virtual HRESULT MonoSetSpeed(double minimum, double maximum, double rampTime);
    virtual HRESULT ShutterClose();
    virtual HRESULT ShutterOpen();
    virtual HRESULT ReadShutterPosition(int32_t* state);
    virtual HRESULT SetShutterToAuto();
    virtual HRESULT SetMonoToManual(bool manual);
    virtual HRESULT IsFixedPosition(VARIANT_BOOL* fixed);
    virtual HRESULT GetFixedPosition(double* wavelength);
    // Sends the held high voltage to the controller's bias channel of this
    // device number.
    HRESULT SetHVoltage();
    virtual HRESULT PutBacklashEnabled(VARIANT_BOOL enabled);
    virtual HRESULT GetBacklashEnabled(VARIANT_BOOL* enabled);
    enum ExitPort { kAxial, kLateral, kAxialIntermediate, kLateralIntermediate };
    virtual HRESULT PutDetectorId(ExitPort port, std::u16string_view id);
    virtual HRESULT GetDetectorId(ExitPort port, std::u16string* id);
    virtual HRESULT SetActiveLayout(int32_t layout, int32_t turret);
    virtual HRESULT GetActiveLayout(int32_t* layout);
    virtual HRESULT PutMonoLaserPowerRate(int32_t rate);
    virtual HRESULT GetMonoLaserPowerRate(int32_t* rate);
    // The client's flag as it came (a C-style 1 as well as VARIANT true).
    virtual HRESULT PutMonoLaserEnable(int16_t flag);
    virtual HRESULT GetMonoLaserEnable(VARIANT_BOOL* enabled);
    virtual HRESULT GetInterlockLidStatus(VARIANT_BOOL* open);
    virtual HRESULT GetKeySwitchStatus(VARIANT_BOOL* on);
    virtual HRESULT GetSystemType(int16_t* type);
    virtual HRESULT LoadMono();
    virtual HRESULT SaveMono();
    virtual HRESULT GetOwnFirmwareVersion(kestrola::com::BSTR* version);

    HRESULT IsSubItemInstalled(MonoSubItemType item, int16_t* installed);
    // The absolute move's own range check: it accepts every target and
    // leaves both outputs as they are (clients check with
    // IsTargetWithinLimits first).
    bool IsTargetInRange(double, double*, double*) const { return true; }
    HRESULT IsWavelengthCounterReadingWithinLimits(double reading, kestrola::com::VARIANT* within,
                                                   double* minimum, double* maximum);
    HRESULT LoadMonoIniFile();
    void SetCurrentGratingInUnitsConverter();
    void SetCurrentPositionInUnitsConverter();
    void SetDefaultUnitsInUnitsConverter();
    HRESULT PromptManualCalibration();
    // The manual calibration, queued to run on this thread after the
    // Initialize event has reached the clients.
    void QueueManualCalibration();
    virtual void RunManualCalibration() { PromptManualCalibration(); }
    // The last position record (Config\State szLastValue).
    virtual void SaveLastValue();

    // IMonoTableOwner
    std::u16string TableDeviceName() const override { return m_Name; }
    IQVConverter* TableConverter() override { return m_pConverter.get(); }
    void MarkEntryInvalid() override { m_monoEntryInvalid = true; }
    std::u16string DatabaseFolder() const override { return m_monoDBFilePath; }
    void WarnOncePerLoad(const std::u16string& text) override;
    CQVLogger& TableLog() override { return m_Log; }

    // What the dialogs and tests read.
    CGratings* Gratings() { return m_gratings.get(); }
    CSlits* Slits() { return m_slits.get(); }
    CShutters* Shutters() { return m_shutters.get(); }
    CMirrors* Mirrors() { return m_mirrors.get(); }
    double TargetWavelength() const { return m_targetWavelength; }
    int32_t TurretPosition() const { return m_turretPosition; }
    int32_t ShutterState() const { return m_shutterState; }
    bool AutoCalibrate() const { return m_autoCalibrate; }
    bool MonoEntryInvalid() const { return m_monoEntryInvalid; }
    bool HasChild() const { return m_hasChild; }
    IQVMonoReqd* Child() const { return m_childMono.get(); }
    const std::u16string& MonoName() const { return m_monoName; }
    const std::u16string& MonoDBFileSpec() const { return m_monoDBFileSpec; }
    double LastSavedWavelength() const { return m_lastSavedWavelength; }
    // How long a wait for the hardware may last.
    void SetBusyWaitLimit(std::chrono::milliseconds limit) { m_busyWaitLimit = limit; }
    // The folder of the component databases: the installation root followed
    // by the databases' sub-folder.
    static std::u16string MakeFullMonoDBFilePath();
    // Joins second part, separator and first part, then writes every
    // separator between two pieces twice and drops empty pieces ("\", "b.ini",
    // "C:\A\" gives "C:\\A\\b.ini"). Always 0.
    static HRESULT MakeValidFileName(std::u16string* out, char16_t separator, std::u16string_view first,
                                     std::u16string_view second);

protected:
    // The error handling of every operation: a _com_error from `body` is
    // reported under `function` and raised on.
    template <class Body>
    HRESULT Run(const char* function, Body&& body) {
        HRESULT result = S_OK;
        Reporting(function, [&] { result = body(); });
        return result;
    }
    [[noreturn]] void Fail(HRESULT hr, const char* message, const char* function) {
        ReportError(hr, message, function);
    }
    // Polls IsBusy (and the child's) until idle; raises a time-out failure at
    // the deadline.
    void WaitUntilIdle(const char* function, bool withChild = false);
    qvUnits DefaultUnits(qvUnitsType type);
    // The slit width units, the converter readied for a bandpass width.
    qvUnits SlitWidthUnits();
    std::u16string DefaultUnitsName(qvUnitsType type);
    void SetConverterProperty(QVSYSTEMLIBLib::qvHardwareProperty property,
                              const kestrola::com::VARIANT& value);
    kestrola::com::Variant GetConverterProperty(QVSYSTEMLIBLib::qvHardwareProperty property);
    bool Forwarding() const { return m_hasChild && m_childMono; }
    // The parent's text ("???" when it cannot say), and with a child " + "
    // and the child's; a child that fails gives its code and no text.
    HRESULT JoinWithChild(kestrola::com::BSTR* out,
                          const std::function<HRESULT(kestrola::com::BSTR*)>& own,
                          HRESULT (IQVMonoReqd::*child)(kestrola::com::BSTR*));
    // Empties both parameter lists and adds the device number: how a command
    // to the monochromator starts.
    void StartCommand() {
        ClearInputs();
        ClearOutputs();
        AddDeviceNumber();
    }
    void RequireTables(const char* function);
    void FindDoubleMono(HKEY config);
    void LoadExitPorts(HKEY config);
    void SaveExitPorts(HKEY config);
    void LoadDoubleMono(HKEY config);
    void SaveDoubleMono(HKEY config);
    void LoadLastValue(HKEY config);
    void MoveMirrorsToDefaultPositions();
    std::u16string MirrorText(int32_t mirror, int32_t position) const;
    bool IsLayoutHiddenSlit(int32_t slit) const;
    // One shutter move under `function`'s name: the command, the state it
    // leaves, and the same move on the second monochromator, whose failure
    // is the result.
    HRESULT MoveShutter(const char* function, QVSYSTEMLIBLib::qvStdCmdSet command, int32_t state,
                        HRESULT (IQVMonoReqd::*forward)());
    kestrola::com::Variant StatusCommand(QVSYSTEMLIBLib::qvStdCmdSet command, bool laser,
                                         const kestrola::com::Variant* value, VARTYPE type);

    std::unique_ptr<CGratings> m_gratings;
    std::unique_ptr<CSlits> m_slits;
    std::unique_ptr<CShutters> m_shutters;
    std::unique_ptr<CMirrors> m_mirrors;
    std::u16string m_exitPorts[4];
    std::u16string m_monoDBFileSpec;
    std::u16string m_monoDBFilePath;
    bool m_gratingInConverter = false;
    bool m_unitsInConverter = false;
    bool m_positionInConverter = false;
    bool m_monoEntryInvalid = false;
    bool m_isDoubleMono = false;
    bool m_hasChild = false;
    bool m_isChild = false;
    bool m_positionStale = true;
    bool m_autoCalibrate = true;
    kestrola::com::ComPtr<IQVMonoReqd> m_childMono;
    std::u16string m_childUniqueId;
    std::u16string m_parentUniqueId;
    HRESULT m_lastResult = S_OK;
    double m_targetWavelength = kMonoUnset;
    double m_currentWavelength = kMonoUnset;
    int32_t m_turretPosition = kMonoUnsetInt;
    int32_t m_shutterState = kMonoUnsetInt;
    double m_laserLine = kMonoUnset;
    double m_lastSavedWavelength = 0.0;
    int32_t m_monoIsFixed = 0;
    double m_fixedWavelength = 350.0;
    int32_t m_activeLayout = -1;
    int32_t m_mirrorTarget[kMonoMirrorCount] = {QVSYSTEMLIBLib::Front, QVSYSTEMLIBLib::Front};
    std::u16string m_monoName = u"A Mono";
    double m_testParameters[12];
    double m_testTurretRequired = 100.0;
    int32_t m_testOverheadFactor = 1;
    // Filter-wheel flags, kept only: six installed flags and the index the
    // indexed property reads and writes.
    int32_t m_filterWheelIndex = 0;
    int32_t m_filterWheelInstalled[6] = {};
    int32_t m_highVoltage = 0;
    std::chrono::milliseconds m_busyWaitLimit = kMonoBusyWaitLimit;
    std::recursive_mutex* m_pObjectLock = nullptr;
    std::set<std::u16string> m_warnedThisLoad;
    // Expires with the driver, for work queued to run later.
    std::shared_ptr<int> m_aliveToken = std::make_shared<int>(0);

private:
    void CreateChild();
    // The setup window's model, made by the first Setup; its window goes
    // with the tables (Uninitialize) or the driver.
    std::shared_ptr<CMonoSetup> m_setupDialog;
};
