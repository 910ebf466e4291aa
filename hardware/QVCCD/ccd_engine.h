#pragma once
// CQVCCDBase: the CCD detector engine on the detector base. It keeps the
// detector's settings and read-out areas, runs acquisitions on one worker
// thread, builds results objects of the common data objects component and
// turns pixel axes into wavelength axes.
//
// Every hardware operation is one command exchange with the controller
// (empty the input list, the device number, the operation's inputs,
// ExecuteCommandEx, read the outputs). The input and output lists are shared
// by client calls and the acquisition thread; one command lock per engine
// (m_CommandLock) serialises each exchange and is never held while an event
// is fired, so a client handler may call back into the engine.
//
// Errors: an operation that fails reports through the device's error
// record ("CQVCCDBase::<Operation>") and raises the error as a _com_error;
// the COM class turns it into the HRESULT. Inside the acquisition thread
// every step is guarded: a failure is reported, no Update is fired, the done
// signal is still given and the thread waits for the next request.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hardware/QVCCD/ccd_calibration.h"
#include "hardware/devicebase/qv_detector.h"

using QVSYSTEMLIBLib::IQVAxis;
using QVSYSTEMLIBLib::IQVDataObject;
using QVSYSTEMLIBLib::IQVDataProvider;
using QVSYSTEMLIBLib::IQVMonoReqd;
using QVSYSTEMLIBLib::IQVResultsObject;
using QVSYSTEMLIBLib::IQVResultsProvider;
using QVSYSTEMLIBLib::IQVSystemReqd;
using QVSYSTEMLIBLib::qvDataAxisType;
using QVSYSTEMLIBLib::qvHardwareProperty;

inline constexpr const char16_t* kQVResultsProgId = u"QVCommonObjects.QVResultsInterface";
inline constexpr const char16_t* kQVDataObjectProgId = u"QVCommonObjects.QVDataInterface";
inline constexpr const char16_t* kQVCCDProgId = u"QVCCD.QVMCD.1";
inline constexpr int32_t kQVUpdateAcquisition = 100;
// The chip description file in the support files folder.
inline constexpr const char* kQVCCDLoadFile = "CCDLOAD.INI";
// The most entries a controller's ADC, gain or speed list is taken with.
inline constexpr size_t kQVCCDMaxChoices = 256;

// One read-out area, in chip pixels; `sent` is 1 once the controller has it.
struct CQVCCDArea {
    int32_t number = 0;
    int32_t xOrigin = 0, yOrigin = 0, xSize = 0, ySize = 0, xBin = 0, yBin = 0;
    int32_t sent = 0;
    bool SameGeometry(const CQVCCDArea& other) const {
        return xOrigin == other.xOrigin && yOrigin == other.yOrigin && xSize == other.xSize &&
               ySize == other.ySize && xBin == other.xBin && yBin == other.yBin;
    }
};

// A choice the controller offers (ADC, parallel speed).
struct CQVCCDChoice {
    int32_t token = 0;
    std::u16string shortText;
    std::u16string longText;
};

// What the experiment commands last asked for.
struct CQVCCDExpSettings {
    int32_t adc = 0;
    double integrationTime = 0.0;
    std::vector<CQVCCDArea> areas;
    int32_t acqFormat = 0;
    int32_t gain = 0;
    int32_t areaCount = 0;
};

class CQVCCDBase : public CQVDetector {
public:
    explicit CQVCCDBase(CQVEventWindow* eventWindow);
    ~CQVCCDBase() override;

    // ---- device base ----
    HRESULT SetDeviceConfigProperty(qvDeviceConfigProperty property,
                                    const kestrola::com::VARIANT& newVal,
                                    const kestrola::com::VARIANT& newVal2,
                                    const kestrola::com::VARIANT& newVal3,
                                    const kestrola::com::VARIANT& newVal4) override;
    HRESULT GetDeviceConfigProperty(qvDeviceConfigProperty property,
                                    kestrola::com::VARIANT* pVal) override;
    HRESULT Save() override;
    HRESULT Load() override;
    HRESULT Shutdown(int32_t msToWait) override;
    HRESULT Uninitialize() override;
    HRESULT Configure() override;
    HRESULT Setup() override;
    HRESULT ActionGet(qvExpCommand command, IQVExpParamList* params) override;
    HRESULT ActionSet(qvExpCommand command, IQVExpParamList* params) override;
    HRESULT ValidateGet(qvExpCommand command, IQVExpParamList* params) override;
    HRESULT ValidateSet(qvExpCommand command, IQVExpParamList* params) override;
    HRESULT OnInitialized(uint32_t message, int32_t status, IQVEventInfo* eventInfo,
                          bool& handled) override;
    HRESULT OnUpdate(uint32_t message, int32_t updateType, IQVEventInfo* eventInfo,
                     bool& handled) override;
    HRESULT Test(kestrola::com::BSTR detailedResultsFile, kestrola::com::BSTR* resultsSummary,
                 VARIANT_BOOL* passed) override;
    HRESULT ValidateConfigs(kestrola::com::BSTR detailedResultsFile,
                            kestrola::com::BSTR* resultsSummary, VARIANT_BOOL* passed) override;
    HRESULT SaveDefaultWorkingUnits() override { return S_OK; }
    HRESULT LoadDeviceProperties() override { return S_OK; }
    HRESULT SetSupportedUnits() override;
    HRESULT LoadDefaultWorkingUnits() override { return S_OK; }
    HRESULT SetDefaultDBInfo() override { return S_OK; }
    HRESULT AddSupportedOperatingModes() override;

    // ---- detector base ----
    int32_t IsBusy() override;
    HRESULT ReadTemperature(double* temperature) override;
    HRESULT get_ReadyForAcquisition(VARIANT_BOOL* ready) override;
    HRESULT StopAcquisition() override;

    // ---- acquisition ----
    virtual HRESULT GetWavelengthCoverage(double position, int32_t units, double* start,
                                          double* end);
    virtual HRESULT DoAcquisition(VARIANT_BOOL shutterOpen);
    // Returns when the acquisition has finished or was abandoned. On the
    // event window's thread the window's sent messages are delivered while
    // it waits.
    virtual HRESULT DoExpAcquisition(int32_t shutterFlag);
    virtual HRESULT GetPixelSpacing(int32_t* horizontal, int32_t* vertical);
    virtual HRESULT GetChipSize(int32_t* width, int32_t* height);
    virtual HRESULT GetResult(IQVResultsObject** result);
    virtual HRESULT CloseShutter();
    virtual HRESULT OpenShutter();
    virtual HRESULT SetADC(int32_t token);
    virtual HRESULT GetDataSize(int32_t* size);
    virtual HRESULT StartAcquisition(int32_t shutterFlag);

    // ---- areas ----
    virtual HRESULT DefineArea(int32_t areaNum, int32_t xOrigin, int32_t yOrigin, int32_t xSize,
                               int32_t ySize, int32_t xBin, int32_t yBin);
    virtual HRESULT GetArea(int32_t areaNum, int32_t* xOrigin, int32_t* yOrigin, int32_t* xSize,
                            int32_t* ySize, int32_t* xBin, int32_t* yBin);
    virtual HRESULT GetFirstArea(int32_t* areaNum);
    virtual HRESULT GetNextArea(int32_t* areaNum);
    virtual HRESULT DefineAreaByFile(const std::string& fileName);
    virtual HRESULT DefineAcqFormat(int32_t format, int32_t numAreas);
    virtual HRESULT GetAcqFormat(int32_t* format, int32_t* numAreas);

    // ---- settings ----
    virtual HRESULT GetFlushCount(int32_t* count);
    virtual HRESULT SetFlushCount(int32_t count);
    virtual HRESULT GetGain(int32_t* gain);
    virtual HRESULT SetGain(int32_t gain);
    virtual HRESULT GetTimeBasedCount(int32_t* count);
    virtual HRESULT SetTimeBasedCount(int32_t count);
    virtual HRESULT GetTemperatureSetPoint(double* temperature);
    virtual HRESULT SetTemperatureSetPoint(double temperature);
    virtual HRESULT TriggerEnable(VARIANT_BOOL enable, int32_t flags);
    virtual HRESULT GetReadoutTime(int32_t* time);
    virtual HRESULT GetFirstADC(kestrola::com::BSTR* description, int32_t* token);
    virtual HRESULT GetNextADC(kestrola::com::BSTR* description, int32_t* token);
    virtual HRESULT GetCurrentADC(int32_t* token);
    virtual HRESULT GetAcquisitionCount(int32_t* count);
    virtual HRESULT SetAcquisitionCount(int32_t count);

    // ---- axes ----
    virtual HRESULT SetMonoProperty(qvHardwareProperty property, const kestrola::com::VARIANT& value);
    virtual HRESULT SetMono(IQVSystemReqd* mono, VARIANT_BOOL onExitPortAxial);
    virtual HRESULT GetMono(IQVSystemReqd** mono);
    virtual HRESULT GetAxisAs(IQVDataObject* dataObject, int32_t whichAxis, qvDataAxisType axisType,
                              IQVAxis** axis);
    virtual HRESULT SetAreaSubtimer(int32_t areaNum, double time);
    virtual HRESULT GetAreaSubtimer(int32_t areaNum, double* time);
    virtual HRESULT GetChipDescription(std::u16string* description);
    virtual HRESULT SetChipDescription(std::u16string_view description);
    virtual HRESULT SetDarkSubtract(VARIANT_BOOL subtract);
    virtual HRESULT GetDarkSubtract(VARIANT_BOOL* subtract);
    virtual HRESULT ApplyResultAxisTypes(IQVResultsObject* result);
    virtual HRESULT LinearizeResult(IQVResultsObject* result);
    virtual HRESULT LinearizeDataObject(IQVDataObject* dataObject);

    // ---- pass-through ----
    virtual HRESULT ReadReferenceValue(double* value);
    virtual HRESULT SetReferenceGain(int32_t token);
    virtual HRESULT GetReferenceGain(int32_t* token);
    virtual HRESULT GetFirstReferenceGain(kestrola::com::BSTR* description, int32_t* token);
    virtual HRESULT GetNextReferenceGain(kestrola::com::BSTR* description, int32_t* token);
    virtual HRESULT SetReferenceMode(int32_t mode);
    virtual HRESULT SetAutoNormalize(VARIANT_BOOL normalize);
    virtual HRESULT GetAutoNormalize(VARIANT_BOOL* normalize);
    virtual HRESULT AutoCorrectResult(IQVResultsObject* result);
    virtual HRESULT ResetAutoCorrect();
    virtual HRESULT SetAutoCorrect(uint8_t enable);
    virtual HRESULT HasLaserControl(VARIANT_BOOL* has);
    virtual HRESULT GetLaserEnabled(VARIANT_BOOL* enabled);
    virtual HRESULT SetLaserEnabled(VARIANT_BOOL enabled);
    virtual HRESULT SetLaserProperty(int32_t property, const kestrola::com::VARIANT& value);
    virtual HRESULT GetLaserProperty(int32_t property, kestrola::com::VARIANT* value);
    virtual HRESULT HasLampControl(VARIANT_BOOL* has);
    virtual HRESULT GetLampEnabled(VARIANT_BOOL* enabled);
    virtual HRESULT SetLampEnabled(VARIANT_BOOL enabled);
    virtual HRESULT SetLampProperty(int32_t property, const kestrola::com::VARIANT& value);
    virtual HRESULT GetLampProperty(int32_t property, kestrola::com::VARIANT* value);
    virtual HRESULT LampFire();
    virtual HRESULT SetLedsOn(VARIANT_BOOL on);
    virtual HRESULT CalculateRangeModePositions(double desiredBegin, double desiredEnd,
                                                int32_t pixelOverlap, int32_t* numCovers,
                                                kestrola::com::VARIANT* positions);
    virtual HRESULT GetFirstCalibrationCoefficient(float* coefficient);
    virtual HRESULT GetNextCalibrationCoefficient(float* coefficient);
    virtual HRESULT SetLinearizationMode(int32_t mode);
    virtual HRESULT GetLinearizationMode(int32_t* mode);
    virtual HRESULT SetLinearizationParams(const kestrola::com::VARIANT& coefficients);
    virtual HRESULT GetLinearizationParams(kestrola::com::VARIANT* coefficients);
    virtual HRESULT SetEMGain(int32_t gain);
    virtual HRESULT GetEMGain(int32_t* gain);
    virtual HRESULT SetEMFitParams(int32_t count, const kestrola::com::VARIANT& values);
    virtual HRESULT GetEMFitParams(int32_t* count, kestrola::com::VARIANT* values);
    virtual HRESULT GetEMState(VARIANT_BOOL* state);
    virtual HRESULT GetEMADCMode(VARIANT_BOOL* mode);
    virtual HRESULT GetFirstParallelSpeed(kestrola::com::BSTR* description, int32_t* token);
    virtual HRESULT GetNextParallelSpeed(kestrola::com::BSTR* description, int32_t* token);
    virtual HRESULT GetParallelSpeed(int32_t* token);
    virtual HRESULT SetParallelSpeed(int32_t token);
    virtual HRESULT GetChipReadoutLocationAndDirection(int32_t* location);
    virtual void BuildADCList();
    virtual void BuildGainList();
    virtual void BuildReferenceGainList();
    virtual void BuildParallelSpeedList();

    // ---- engine-internal, public for the COM class, emulator and tests ----
    // Records an area (merging into a cached one); E_FAIL when the cached
    // record's own number differs from the key.
    HRESULT AddArea(const CQVCCDArea& area);
    bool IsAreaUnsent(const CQVCCDArea& area) const;
    void ClearResults();
    // Chip width, height and pixel spacings from CCDLOAD.INI.
    HRESULT ReadCCDLoadFile();
    HRESULT ValidateAndFixCurrentSettings();
    HRESULT SetupLinearizor();
    HRESULT SendFitParameters();
    std::u16string GetCurrentSettingsAsString();
    // Gives every data object of the result its axes by the axis types.
    HRESULT AssignResultAxes(IQVResultsObject* result);
    double CenterPixel() const { return m_centerPixel; }
    // The results object of the last acquisition (none before the first).
    kestrola::com::ComPtr<IQVResultsObject> LastResults() const {
        return kestrola::com::ComPtr<IQVResultsObject>(m_results);
    }
    const std::map<int32_t, CQVCCDArea>& Areas() const { return m_areaCache; }
    // How many acquisitions so far ended with a result; one that failed on
    // the way leaves the count, and LastResults, as they were.
    uint64_t AcquiredResults() {
        std::lock_guard lock(m_ThreadLock);
        return m_resultCount;
    }
    // Counts an acquisition that ended with a result.
    void CountResult() {
        std::lock_guard lock(m_ThreadLock);
        ++m_resultCount;
    }
    bool HasAcquisitionThread() const { return static_cast<bool>(m_acqThread); }
    // Posts the Initialized notification as the emulator does.
    CQVEventWindow* EventWindow() const { return m_pEventWindow; }
    // The COM object this engine serves (not owned: the object outlives its
    // engine). The set-address dialog hands it to the engine as its owner
    // before it connects.
    void SetComObject(kestrola::com::IUnknown* object) { m_pComObject = object; }
    kestrola::com::IUnknown* GetComObject() const { return m_pComObject; }

protected:
    // One command exchange under the command lock: the device number, the
    // inputs, the command. Raises the controller's error.
    void Exchange(qvStdCmdSet command,
                  std::initializer_list<std::pair<qvParamId, kestrola::com::Variant>> inputs = {},
                  bool withDeviceNumber = true);
    // The exchange, then one output converted.
    kestrola::com::Variant ExchangeFor(
        qvStdCmdSet command, qvParamId output, VARTYPE type,
        std::initializer_list<std::pair<qvParamId, kestrola::com::Variant>> inputs = {},
        bool withDeviceNumber = true);
    // Runs `body` under the command lock; a _com_error is reported from
    // `function` (and raised again).
    template <class Body>
    void Reported(const char* function, Body&& body) {
        std::lock_guard lock(m_CommandLock);
        Reporting(function, std::forward<Body>(body));
    }
    // Pattern of the plain pass-through operations: nothing without a
    // controller; the error reported from `function` otherwise.
    template <class Body>
    HRESULT Plain(const char* function, Body&& body) {
        if (!m_pController) return S_OK;
        Reported(function, std::forward<Body>(body));
        return S_OK;
    }
    // Reads a list from the controller until it answers the token -1; a
    // list longer than kQVCCDMaxChoices keeps its first entries and is
    // reported from `function`.
    void BuildChoiceList(const char* function, qvStdCmdSet first, qvStdCmdSet next,
                         bool withLongText, const std::function<void(CQVCCDChoice&&)>& add);
    static HRESULT StepChoice(const std::vector<CQVCCDChoice>& list, size_t& cursor, bool first,
                              kestrola::com::BSTR* description, int32_t* token);
    void DefineDefaultReadout();
    // The monochromator's wavelength units converter (or none) and units.
    struct MonoUnits {
        kestrola::com::ComPtr<IQVConverter> converter;
        int32_t units = 0;
        std::u16string text = u"nm";
    };
    MonoUnits GetMonoUnits();
    // The linearizer made and fed with the current geometry; the centre
    // wavelength in nanometres (from the table when `readTable`, else 0,
    // unless a monochromator answers).
    double PrepareLinearizer(bool readTable, MonoUnits* units);
    double ToNanometres(const MonoUnits& units, double value);
    double FromNanometres(const MonoUnits& units, double value);
    double MonoDouble(qvHardwareProperty property);
    int32_t MonoLong(qvHardwareProperty property);
    // Geometry of the linearizer from the property table and the chip.
    void FeedLinearizer(CQVCCDCalibration& linearizer);
    // The mode and the coefficient set in force, given to a linearizer that
    // exists already (one made later takes them when it is made).
    void UpdateLinearizerSettings();
    void ReadLinearizeParams(HKEY key);
    HRESULT SaveLinearizeParams();
    HRESULT SaveCenterPixel();
    HRESULT SaveTargetTemperature();
    HRESULT RemoveTargetTemperature();
    HRESULT CorrectDataObject(IQVDataObject* dataObject);
    // The mean of the offset correction's first or last values of an object.
    int32_t CorrectionMean(IQVDataObject* dataObject, bool fromEnd) const;
    HRESULT ScaleToCountsPerSecond(IQVResultsObject* result);
    // GetResult's work; with `scale` false the values stay counts.
    void FetchResult(IQVResultsObject** result, bool scale);
    // The dark result taken off the light one, both still in counts: in
    // counts per second where those are the data units. Where the data
    // objects allow it, one pass over both frames that also makes the offset
    // correction (true: AutoCorrectResult has nothing left to do); else each
    // scaled first, then subtracted (false).
    bool SubtractBackground(IQVResultsObject* result, IQVResultsObject* background);

    // Acquisition thread.
    void StartAcquisitionThread();
    // Gives the thread its end signal and `grace` to take it; a thread still
    // in an acquisition then is aborted (its busy poll stops the detector and
    // returns), so the engine never outlives a running thread nor waits on a
    // detector that stays busy.
    void EndAcquisitionThread(std::chrono::milliseconds grace = std::chrono::seconds(3));
    void RequestAcquisition(int32_t shutterFlag);
    void AcquisitionLoop();
    void RunOneAcquisition();
    // Polls the busy state; false when an abort arrived.
    bool WaitWhileBusy();
    bool TakeAbort();
    // Waits (under m_ThreadLock) until `done` holds; on the event window's
    // thread the reports the acquisition thread sends meanwhile are
    // delivered, so neither side waits for the other.
    void WaitDelivering(const std::function<bool()>& done);
    // The same, until `deadline` of the process clock at most; returns done().
    bool WaitDeliveringUntil(std::chrono::steady_clock::time_point deadline,
                             const std::function<bool()>& done);
    void SignalDone();

    std::recursive_mutex m_CommandLock;
    CQVCCDExpSettings m_expSettings;
    int32_t m_flushCount = 1;
    kestrola::com::ComPtr<IQVResultsProvider> m_results;
    kestrola::com::ComPtr<IQVResultsProvider> m_normalizedResults;
    std::map<int32_t, CQVCCDArea> m_areaCache;
    int32_t m_acqFormat = 1;
    int32_t m_numAreas = -1;
    std::vector<CQVCCDChoice> m_adcList;
    size_t m_adcCursor = 0;
    int32_t m_currentADC = -1;
    int32_t m_gain = -1;
    int32_t m_formatSent = -1;
    std::map<int32_t, kestrola::com::Variant> m_monoProperties;
    kestrola::com::ComPtr<IQVMonoReqd> m_mono;
    VARIANT_BOOL m_darkSubtract = VARIANT_FALSE;
    std::unique_ptr<CQVCCDCalibration> m_linearizer;
    std::u16string m_chipDescription = u"CCD Sensor";
    std::u16string m_monoId = u"Mono1";
    std::array<int32_t, 3> m_axisDisplayType = {2, 2, 0};
    uint8_t m_hasTargetTemperature = 0;
    std::array<int32_t, 2> m_chipSize = {1234, 1234};
    std::array<int32_t, 2> m_pixelSpacing = {260, 260};
    int32_t m_targetTemperature = -1;
    double m_centerPixel = 0.0;
    VARIANT_BOOL m_autoNormalize = VARIANT_FALSE;
    kestrola::com::Variant m_hardwareCoefficients;
    kestrola::com::Variant m_softwareCoefficients;
    uint8_t m_onExitPortAxial = 1;
    int32_t m_linearizationMode = 0;
    int32_t m_emGain = 0;
    std::vector<CQVCCDChoice> m_parallelSpeedList;
    size_t m_parallelSpeedCursor = 0;
    size_t m_referenceGainCursor = 0;
    int32_t m_calibrationCursor = 0;
    int32_t m_readoutLocation = -1;
    kestrola::com::Variant m_fitParameters;
    // Offset correction.
    uint8_t m_autoCorrect = 0;
    uint8_t m_autoCorrectReferencePending = 1;
    int32_t m_autoCorrectEndLevel = 0;
    int32_t m_autoCorrectStartLevel = 0;
    int32_t m_rangeModePixelOverlap = 0;

    // The COM object served (SetComObject), not owned.
    kestrola::com::IUnknown* m_pComObject = nullptr;

    // Acquisition thread state; m_ThreadLock guards the request flags.
    std::unique_ptr<std::thread> m_acqThread;
    std::mutex m_ThreadLock;
    std::condition_variable m_ThreadWake;
    bool m_startRequested = false;
    bool m_endRequested = false;
    int32_t m_requestedShutter = 1;
    std::atomic<bool> m_abortRequested{false};
    bool m_threadEnded = false;
    uint64_t m_doneCount = 0;
    // Acquisitions that ended with a result (under m_ThreadLock).
    uint64_t m_resultCount = 0;
    std::condition_variable m_DoneWake;
};
