#pragma once
// CQVDevice: the engine base class of every hardware device component (CCD
// detector, monochromator, filter wheel, laser). The component's COM class
// owns one engine derived from it and forwards most methods of IQVDeviceReqd,
// IQVSystemReqd, IQVExperimentRequired and IQVRT to the virtual operations
// below, turning a _com_error raised by the engine into the HRESULT it
// carries.
//
// The device never opens a port: every hardware operation is one standard
// command (qvStdCmdSet) sent to the controller that the controller factory
// "QVHardware.QVControllerFactory" hands out, with an input and an output
// parameter list keyed by qvParamId. A device without a controller (never
// connected, no factory, or emulating) answers such operations without
// hardware: S_OK and no effect, or its stored value.
//
// Errors: a failing operation asks its error record, in this order, to
// reset, to take the error, to add the function's name ("CQVDevice::Load"),
// to report and to post itself; posting raises it as a _com_error, so a
// reported error leaves the operation by that exception.
//
// Threads: every operation runs on the component's thread, except the
// initialisation worker that Initialize starts. The worker uses lists of its
// own, sets the initialise-complete flag under its lock, and hands its result
// to the component's thread through the event window (message 2025). The
// worker is always joined before the engine goes.
//
// Virtual operations keep the slot order of the component classes (slots 0
// to 100); derived engines append theirs.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "hardware/QVHardware/controller_interfaces.h"
#include "hardware/QVHardware/trigger_info.h"
#include "hardware/QVSystemLib/qv_comm_params.h"
#include "hardware/QVSystemLib/qv_interfaces.h"
#include "hardware/devicebase/qv_device_records.h"
#include "hardware/devicebase/qv_event_window.h"
#include "hardware/devicebase/qv_registry_values.h"
#include "hardware/support/qv_err_handler.h"
#include "hardware/support/qv_logger.h"
#include "platform/com/com_ptr.h"
#include "platform/com/variant.h"
#include "platform/os/sync.h"

using QVSYSTEMLIBLib::IQVConverter;
using QVSYSTEMLIBLib::IQVEventInfo;
using QVSYSTEMLIBLib::IQVExpParamList;
using QVSYSTEMLIBLib::qvCommParams;
using QVSYSTEMLIBLib::qvCommParamType;
using QVSYSTEMLIBLib::qvCommType;
using QVSYSTEMLIBLib::qvControllerType;
using QVSYSTEMLIBLib::qvDeviceClass;
using QVSYSTEMLIBLib::qvDeviceConfigProperty;
using QVSYSTEMLIBLib::qvDeviceType;
using QVSYSTEMLIBLib::qvExpCommand;
using QVSYSTEMLIBLib::qvKnownManufacturers;
using QVSYSTEMLIBLib::qvUnits;
using QVSYSTEMLIBLib::qvUnitsType;

// The trace level of the device classes' lines (errors and unusual events).
inline constexpr int32_t kQVTraceLevel = 3400;

inline constexpr const char16_t* kQVEventInfoProgId = u"QVCommonObjects.QVEventInfo";
inline constexpr const char16_t* kQVConverterProgId = u"QVCommonObjects.QVConverterInterface";

// The folder of an accessory type below "Accessories"; null for types
// without one.
const char16_t* QVAccessoryTypeFolder(qvDeviceType type);

// "Failed to get registry key for component [<id>]" and a line feed.
std::string QVComponentKeyMessage(std::u16string_view uniqueId);

// One line of a device's test log: the reporting function, the results file
// and the message.
struct CQVTestLogRecord {
    std::string tag;
    std::string file;
    std::string text;
};

class CQVDevice {
public:
    // `eventWindow` receives the device's events; not owned, may be null.
    explicit CQVDevice(CQVEventWindow* eventWindow);
    CQVDevice(const CQVDevice&) = delete;
    CQVDevice& operator=(const CQVDevice&) = delete;

    // 0-5
    virtual HRESULT CheckLightPath(int32_t inPort, int32_t outPort, VARIANT_BOOL* ok);
    virtual HRESULT SetDeviceConfigProperty(qvDeviceConfigProperty property,
                                            const kestrola::com::VARIANT& newVal,
                                            const kestrola::com::VARIANT& newVal2,
                                            const kestrola::com::VARIANT& newVal3,
                                            const kestrola::com::VARIANT& newVal4);
    virtual HRESULT GetDeviceConfigProperty(qvDeviceConfigProperty property,
                                            kestrola::com::VARIANT* pVal);
    virtual HRESULT SetDBId(int32_t id);
    // True when the device's component key exists.
    virtual bool VerifyConfiguration();
    virtual HRESULT SetDefaultUnits(qvUnitsType type, qvUnits units);
    // 6-9
    virtual HRESULT Save();
    virtual HRESULT Load();
    // Waits up to msToWait for the initialisation worker. A worker cannot be
    // ended by force; one still running is joined when the device goes.
    virtual HRESULT Shutdown(int32_t msToWait);
    virtual int32_t GetEmulating();
    // 10-14
    virtual HRESULT GetPassThruTerminatingSendCharacter(kestrola::com::BSTR* character);
    virtual HRESULT SetPassThruTerminatingSendCharacter(kestrola::com::BSTR character);
    virtual HRESULT ReadString(int32_t charCount, kestrola::com::BSTR* text);
    virtual HRESULT SendString(kestrola::com::BSTR text, const kestrola::com::VARIANT& count);
    virtual HRESULT GetFirmwareVersion(kestrola::com::BSTR* version);
    // 15-16. forceInit, emulate and nonThreaded may each be missing.
    virtual HRESULT Initialize(const kestrola::com::VARIANT& forceInit,
                               const kestrola::com::VARIANT& emulate,
                               const kestrola::com::VARIANT& nonThreaded);
    virtual HRESULT Uninitialize();
    // 17-20
    virtual HRESULT OpenCommunications();
    virtual HRESULT CloseCommunications();
    virtual HRESULT OpenCommunicationsEx(qvCommType commType, int32_t portNum,
                                         const kestrola::com::VARIANT& deviceName,
                                         const kestrola::com::VARIANT& bRate,
                                         const kestrola::com::VARIANT& databits,
                                         const kestrola::com::VARIANT& parityBits,
                                         const kestrola::com::VARIANT& stopBits);
    // Every output may be null.
    virtual HRESULT GetCommParams(qvCommType* commType, int32_t* portNum,
                                  kestrola::com::VARIANT* deviceName, kestrola::com::VARIANT* bRate,
                                  kestrola::com::VARIANT* databits,
                                  kestrola::com::VARIANT* parityBits,
                                  kestrola::com::VARIANT* stopBits);
    // 21-24
    virtual HRESULT SetSupportFilesPath(std::string_view path);
    virtual HRESULT GetSupportFilesPath(std::string* path);
    // The same folder as it is kept, for a caller that holds wide text (a
    // dialog's field): no character is lost to the narrow form above.
    const std::u16string& SupportFilesFolder() const { return m_SupportFilesPath; }
    void SetSupportFilesFolder(std::u16string folder) { m_SupportFilesPath = std::move(folder); }
    virtual HRESULT GetDeviceNumber(int32_t* number);
    virtual HRESULT SetDeviceNumber(int32_t number);
    // 25-26
    virtual HRESULT SetComponentInterface(kestrola::com::IUnknown* component);
    virtual HRESULT ReleaseControllerInterface();
    // 27-31
    virtual HRESULT GetFirstControllerOperation(int32_t* token, kestrola::com::BSTR* description,
                                                double* currentValue);
    virtual HRESULT GetNextControllerOperation(int32_t* token, kestrola::com::BSTR* description,
                                               double* currentValue);
    virtual HRESULT SetControllerOperationValue(int32_t token, double newValue);
    virtual HRESULT GetControllerOperationValue(int32_t token, double* lastSet, double* value);
    virtual HRESULT IsControllerOperationSupported(int32_t token, VARIANT_BOOL* supported);
    // 32-35
    virtual HRESULT Configure();
    virtual HRESULT Setup();
    virtual HRESULT SetHelpPath(std::string_view path);
    virtual HRESULT GetHelpPath(std::string* path);
    // 36-39
    virtual HRESULT ActionGet(qvExpCommand command, IQVExpParamList* params);
    virtual HRESULT ActionSet(qvExpCommand command, IQVExpParamList* params);
    virtual HRESULT ValidateGet(qvExpCommand command, IQVExpParamList* params);
    virtual HRESULT ValidateSet(qvExpCommand command, IQVExpParamList* params);
    // 40-43
    virtual HRESULT ReadCommSetting(qvCommParamType type, kestrola::com::VARIANT* value);
    virtual HRESULT UpdateCommSetting(qvCommParamType type, const kestrola::com::VARIANT& value);
    virtual HRESULT WriteI2C(int32_t i2cAddr, int32_t length, const kestrola::com::VARIANT& txData);
    virtual HRESULT ReadI2C(int32_t i2cAddr, int32_t length, kestrola::com::VARIANT* rxData);
    // 44-50
    virtual HRESULT SetDeviceAddress(const kestrola::com::VARIANT& newAddress);
    virtual HRESULT GetDeviceAddress(kestrola::com::VARIANT* address);
    virtual HRESULT RebootDevice();
    virtual HRESULT CanDeviceChangeAddress(VARIANT_BOOL* canChange);
    virtual HRESULT GetInitializeComplete(VARIANT_BOOL* complete);
    virtual HRESULT TalkUSB(int32_t request, int32_t index, int32_t value, int32_t length,
                            int32_t direction, kestrola::com::VARIANT* data);
    virtual HRESULT get_SerialNumber(kestrola::com::BSTR* serialNumber);
    // 51-72
    virtual HRESULT GetFirstSupportedInputTriggerAddress(int32_t* trigAddress,
                                                         kestrola::com::BSTR* trigAddressString);
    virtual HRESULT GetNextSupportedInputTriggerAddress(int32_t* trigAddress,
                                                        kestrola::com::BSTR* trigAddressString);
    virtual HRESULT GetFirstSupportedInputTriggerEvent(int32_t trigAddress, int32_t* event,
                                                       kestrola::com::BSTR* trigEventString);
    virtual HRESULT GetNextSupportedInputTriggerEvent(int32_t trigAddress, int32_t* event,
                                                      kestrola::com::BSTR* trigEventString);
    virtual HRESULT GetFirstSupportedInputTriggerSignalType(int32_t trigAddress, int32_t event,
                                                            int32_t* trigSigType,
                                                            kestrola::com::BSTR* trigSigTypeString);
    virtual HRESULT GetNextSupportedInputTriggerSignalType(int32_t trigAddress, int32_t event,
                                                           int32_t* trigSigType,
                                                           kestrola::com::BSTR* trigSigTypeString);
    virtual HRESULT EnableInputTrigger(int32_t trigAddress, int32_t event, int32_t sigType);
    virtual HRESULT DisableInputTrigger(int32_t trigAddress, int32_t event, int32_t sigType);
    virtual HRESULT DisableAllInputTriggers();
    virtual HRESULT GetFirstSupportedOutputTriggerAddress(int32_t* trigAddress,
                                                          kestrola::com::BSTR* trigAddressString);
    virtual HRESULT GetNextSupportedOutputTriggerAddress(int32_t* trigAddress,
                                                         kestrola::com::BSTR* trigAddressString);
    virtual HRESULT GetFirstSupportedOutputTriggerEvent(int32_t trigAddress, int32_t* event,
                                                        kestrola::com::BSTR* trigEventString);
    virtual HRESULT GetNextSupportedOutputTriggerEvent(int32_t trigAddress, int32_t* event,
                                                       kestrola::com::BSTR* trigEventString);
    virtual HRESULT GetFirstSupportedOutputTriggerSignalType(
        int32_t trigAddress, int32_t event, int32_t* trigSigType,
        kestrola::com::BSTR* trigSigTypeString);
    virtual HRESULT GetNextSupportedOutputTriggerSignalType(int32_t trigAddress, int32_t event,
                                                            int32_t* trigSigType,
                                                            kestrola::com::BSTR* trigSigTypeString);
    virtual HRESULT EnableOutputTrigger(int32_t trigAddress, int32_t event, int32_t sigType);
    virtual HRESULT DisableOutputTrigger(int32_t trigAddress, int32_t event, int32_t sigType);
    virtual HRESULT DisableAllOutputTriggers();
    virtual HRESULT IsInputTriggerSupported(int32_t trigAddress, int32_t event, int32_t sigType,
                                            VARIANT_BOOL* isSupported);
    virtual HRESULT IsOutputTriggerSupported(int32_t trigAddress, int32_t event, int32_t sigType,
                                             VARIANT_BOOL* isSupported);
    virtual HRESULT IsInputTriggerEnabled(int32_t trigAddress, int32_t event, int32_t sigType,
                                          VARIANT_BOOL* isEnabled);
    virtual HRESULT IsOutputTriggerEnabled(int32_t trigAddress, int32_t event, int32_t sigType,
                                           VARIANT_BOOL* isEnabled);
    // 73-74
    virtual HRESULT SoftwareAssertHardwareTrigger();
    virtual ~CQVDevice();
    // 75-79
    virtual HRESULT GetFirstOperatingMode(kestrola::com::BSTR* modeName, int32_t* modeToken);
    virtual HRESULT GetNextOperatingMode(kestrola::com::BSTR* modeName, int32_t* modeToken);
    virtual HRESULT GetOperatingModeValue(int32_t modeToken, kestrola::com::VARIANT* value);
    virtual HRESULT SetOperatingModeValue(int32_t modeToken, const kestrola::com::VARIANT& value);
    virtual HRESULT IsOperatingModeSupported(int32_t modeToken, VARIANT_BOOL* isSupported);
    // 80-83: the event window's handlers, on its thread, before the event
    // fires.
    virtual HRESULT OnInitialized(uint32_t message, int32_t status, IQVEventInfo* eventInfo,
                                  bool& handled);
    virtual HRESULT OnStatus(uint32_t message, int32_t status, IQVEventInfo* eventInfo,
                             bool& handled);
    virtual HRESULT OnCriticalError(uint32_t message, int32_t status, IQVEventInfo* eventInfo,
                                    bool& handled);
    virtual HRESULT OnUpdate(uint32_t message, int32_t updateType, IQVEventInfo* eventInfo,
                             bool& handled);
    // 84-86
    virtual HRESULT Test(kestrola::com::BSTR detailedResultsFile,
                         kestrola::com::BSTR* resultsSummary, VARIANT_BOOL* passed);
    virtual HRESULT ValidateConfigs(kestrola::com::BSTR detailedResultsFile,
                                    kestrola::com::BSTR* resultsSummary, VARIANT_BOOL* passed);
    virtual bool IsMonoProperty(std::u16string_view name);
    // 87-91
    virtual HRESULT ReadOverloadParameters(HKEY key);
    virtual HRESULT WriteOverloadParameters(HKEY key);
    virtual HRESULT AddOverloadParameter(const CQVOverloadEntry& entry);
    virtual HRESULT ClearOverloadParameters();
    virtual HRESULT ValidateHW();
    // 92-96: the derived engine's hooks.
    virtual HRESULT SaveDefaultWorkingUnits() = 0;
    virtual HRESULT LoadDeviceProperties() = 0;
    virtual HRESULT SetSupportedUnits() = 0;
    virtual HRESULT LoadDefaultWorkingUnits() = 0;
    virtual HRESULT SetDefaultDBInfo() = 0;
    // 97-100
    virtual HRESULT AddSupportedOperatingModes();
    virtual HRESULT BuildInputTriggerList();
    virtual HRESULT BuildOutputTriggerList();
    virtual HRESULT SetConverter();

    // Identity and settings.
    HRESULT GetName(std::u16string* name) const;
    HRESULT SetName(std::u16string_view name);
    // E_FAIL (the id stays replaced) when the id has no component key.
    HRESULT SetUniqueId(std::u16string_view id);
    HRESULT GetUniqueId(std::u16string* id) const;
    HRESULT GetDescription(std::u16string* description) const;
    HRESULT SetDescription(std::u16string_view description);
    HRESULT SetDeviceClass(qvDeviceClass deviceClass);
    HRESULT GetDeviceClass(qvDeviceClass* deviceClass) const;
    HRESULT SetDeviceType(qvDeviceType deviceType);
    HRESULT GetDeviceType(qvDeviceType* deviceType) const;
    int32_t IsEmulating() const { return m_Emulating.load(); }
    void SetEmulating(int32_t emulating);
    void SetLastError(HRESULT hr) { m_LastError = hr; }
    HRESULT GetLastError(HRESULT* hr);
    HRESULT SetQVLoggerProperties(int32_t newLevel, const kestrola::com::VARIANT& newFileName,
                                  const kestrola::com::VARIANT& newFilePath,
                                  const kestrola::com::VARIANT& newMaxBackupFiles,
                                  const kestrola::com::VARIANT& newMaxFileSize);
    HRESULT GetComponentVersion(int32_t* major, int32_t* minor, int32_t* mini, int32_t* build,
                                kestrola::com::BSTR* text) const;

    // Decimal separator of the user's locale ("," or ".").
    void InitDecimalSeparator();
    const std::string& GetDecimalSeparator() const { return m_DecimalSeparator; }
    // '.' to the user's separator among the first `length` characters.
    void ToLocalDecimal(char* text, size_t length) const;
    // The value as text with the user's separator turned into '.'.
    void FromLocalDecimal(kestrola::com::VARIANT* value) const;

    // Communication: the value of a VARIANT as a 32-bit integer; other types
    // leave `out` as it was.
    static void VariantToLong(const kestrola::com::VARIANT& value, int32_t* out);

    // Initialisation.
    HRESULT WaitForActiveThreads();
    HRESULT SetInitializeComplete(VARIANT_BOOL complete);
    bool GetInitializedEventFlag() const { return m_InitializedEventFlag.load() != 0; }
    void SetInitializedEventFlag(bool delivered) { m_InitializedEventFlag = delivered ? 1 : 0; }

    // Registry.
    HRESULT GetComponentRegistryKey(HKEY* key);
    // The device's key into `key`; without one, "Failed to get registry key
    // for component [<id>]" is reported from `function` (the key search has
    // raised its own error; the caller hears this one).
    void OpenComponentKeyOrReport(CQVRegKey& key, const char* function);
    HRESULT CreateComponentRegistryKey(HKEY* key);
    static int32_t RecursiveRegKeyFind(std::u16string_view path, std::u16string_view name,
                                       HKEY* key);
    HRESULT LoadStaticConfiguration();
    HRESULT SaveStaticConfiguration();
    HRESULT LoadDBInfo();
    HRESULT SaveDBInfo();
    int32_t GetDBId() const { return m_DBId; }
    int32_t GetFirstOverloadParameter(std::u16string* name, int32_t* type,
                                      kestrola::com::VARIANT* value);
    int32_t GetNextOverloadParameter(std::u16string* name, int32_t* type,
                                     kestrola::com::VARIANT* value);

    // Units.
    HRESULT GetFirstSupportedUnits(qvUnitsType type, int32_t* units, kestrola::com::VARIANT* text);
    HRESULT GetNextSupportedUnits(qvUnitsType type, int32_t* units, kestrola::com::VARIANT* text);
    HRESULT GetDefaultUnits(qvUnitsType type, int32_t* units, kestrola::com::VARIANT* text);
    bool IsUnitSupportedByType(qvUnitsType type, qvUnits units) const;
    // E_POINTER when the device has no converter.
    HRESULT GetConverterReference(IQVConverter** converter);
    HRESULT GetControllerChannelIndex(kestrola::com::VARIANT* index);
    HRESULT SetControllerChannelIndex(const kestrola::com::VARIANT& index);

    // Operating modes and triggers.
    HRESULT AddOperatingMode(int32_t token, std::unique_ptr<CQVOperatingModeEntry> entry);
    void ClearTriggerLists();
    bool IsInputTriggerArmed() const { return m_InputTriggerArmed.load() != 0; }

    // Status events and tests. The event goes to the event window's thread;
    // `onDelivery` runs there just before it is handled. Raises E_POINTER
    // when no event record can be made.
    void PostStatusEvent(std::u16string_view description, int32_t status, int32_t value,
                         std::function<void()> onDelivery = {});
    HRESULT PutSourceToEvent(IQVEventInfo* eventInfo);
    bool AppendTestLog(const CQVTestLogRecord& record);

    bool HasController() const { return static_cast<bool>(m_pController); }
    CQVErrHandler& GetErrorInfo() { return *m_pErrorInfo; }
    CQVLogger& GetLogger() { return m_Log; }

protected:
    // The error report of the device: reset, take the error, add the
    // function's name, report, post. Never returns. An error that one of
    // them already reported gets the function's name but is not told again.
    [[noreturn]] void ReportError(HRESULT hr, const char* message, const char* function);
    [[noreturn]] void ReportComError(const _com_error& error, const char* function);
    // A save whose values were all tried: `failed`, the first status the
    // store did not keep, is reported from `function` as "Failed to save the
    // settings of component [<id>]" (never returning); ERROR_SUCCESS is none.
    void ReportSaveFailure(LSTATUS failed, const char* function);
    // Runs `body`; a _com_error it raises is reported from `function`.
    template <class Body>
    void Reporting(const char* function, Body&& body) {
        try {
            body();
        } catch (const _com_error& error) {
            ReportComError(error, function);
        }
    }

    // Stops the event window calling this engine. A derived engine calls it
    // first in its destructor, before its own members go.
    void DetachFromEventWindow();

    // Raises a failed status of the controller or a list as a _com_error.
    static void Check(HRESULT hr);
    void ExecuteCommand(qvStdCmdSet command);
    void AddInput(qvParamId id, const kestrola::com::VARIANT& value);
    void AddDeviceNumber();
    void ClearInputs();
    void ClearOutputs();
    kestrola::com::Variant GetOutput(qvParamId id);
    kestrola::com::Variant GetOutputAs(qvParamId id, VARTYPE type);

    // The effective trace level: the system level when both system logging
    // flags are 1, else the device's own.
    int32_t EffectiveLogLevel() const;

    struct TriggerLines {
        std::map<int32_t, std::unique_ptr<CQVSupportedTriggerInfo>> lines;
        std::map<int32_t, std::unique_ptr<CQVSupportedTriggerInfo>>::iterator cursor = lines.end();
        CQVSupportedTriggerInfo* currentLine = nullptr;
        CQVTriggerEvent* currentEvent = nullptr;
    };
    struct TriggerCommands;
    HRESULT BuildTriggerList(TriggerLines& lines, const TriggerCommands& commands);
    HRESULT TriggerAddress(TriggerLines& lines, bool first, const char16_t* none, int32_t* address,
                           kestrola::com::BSTR* name);
    HRESULT TriggerEvent(TriggerLines& lines, int32_t address, bool first, const char16_t* none,
                         int32_t* event, kestrola::com::BSTR* name);
    HRESULT TriggerSignal(TriggerLines& lines, int32_t address, int32_t event, bool first,
                          int32_t* signal, kestrola::com::BSTR* name);
    HRESULT SetTrigger(TriggerLines& lines, bool enable, qvStdCmdSet command, int32_t address,
                       int32_t event, int32_t signal);

    HRESULT StepControllerOperation(qvStdCmdSet command, const char* function, int32_t* token,
                                    kestrola::com::BSTR* description, double* currentValue);

    // Units helpers: the first record of a type, or null.
    CQVSupportedUnitsEntry* FindUnitsEntry(qvUnitsType type, const char* function);
    kestrola::com::Variant UnitsName(qvUnits units);
    HRESULT EnumerateUnits(qvUnitsType type, bool first, int32_t* units,
                           kestrola::com::VARIANT* text, const char* function);

    // Members, in the order the component classes know them.
    kestrola::com::ComPtr<IQVControllerFactory> m_pControllerFactory;
    kestrola::com::ComPtr<IQVControllerInterface> m_pController;
    kestrola::com::ComPtr<IQVParameterList> m_pInputList;
    kestrola::com::ComPtr<IQVParameterList> m_pOutputList;
    qvCommParams m_commParams{};
    CQVLogger m_Log;
    std::unique_ptr<CQVErrHandler> m_pErrorInfo;
    int32_t m_DBId = 1;
    std::u16string m_DBFilePath;
    std::u16string m_DBFileName;
    std::u16string m_SupportFilesPath;
    int32_t m_DeviceNumber = 1;
    int32_t m_MonoNumber = 0;
    int32_t m_MotorNumber = 0;
    CQVEventWindow* m_pEventWindow;
    std::u16string m_Name = u"Unknown";
    std::u16string m_UniqueId = u"Unknown";
    std::u16string m_Description = u"Trelm Device";
    std::u16string m_ProgId;
    std::u16string m_SerialNum;
    std::u16string m_DevPrefix;
    qvDeviceClass m_DeviceClass = QVSYSTEMLIBLib::qvDevClassUndefined;
    qvDeviceType m_DeviceType = QVSYSTEMLIBLib::qvDevTypeUndefined;
    kestrola::com::ComPtr<kestrola::com::IUnknown> m_pComponentInterface;
    int32_t m_ManufacturerId = 0;
    int32_t m_ControllerType = 0;
    // Read by the CCD engine's acquisition work.
    std::atomic<uint8_t> m_InputTriggerArmed{0};
    kestrola::com::ComPtr<IQVConverter> m_pConverter;
    std::vector<std::unique_ptr<CQVSupportedUnitsEntry>> m_SupportedUnits;
    // For derived engines' acquisition work.
    std::recursive_mutex m_AcquisitionLock;
    kestrola::os::AutoResetEvent m_AcquisitionEvent;
    uint8_t m_SkipUnchanged = 0;
    int32_t m_LoggingLevel = 0;
    std::string m_DecimalSeparator = ".";
    std::atomic<uint8_t> m_InitializedEventFlag{0};
    int16_t m_LoggingEnabled = -1;
    std::map<std::u16string, std::unique_ptr<CQVOverloadEntry>> m_OverloadParameters;
    std::map<std::u16string, std::unique_ptr<CQVOverloadEntry>>::iterator m_OverloadCursor =
        m_OverloadParameters.end();
    int32_t m_SystemLoggingEnabled = 1;
    int32_t m_SystemLevelDeviceLoggingEnabled = 1;
    int32_t m_SystemLoggingLevel = 0;
    std::atomic<int32_t> m_Emulating{0};
    HRESULT m_LastError = 0;
    std::string m_HelpPath;
    std::string m_DefaultHelpPath;
    std::map<int32_t, std::unique_ptr<CQVOperatingModeEntry>> m_OperatingModes;
    std::map<int32_t, std::unique_ptr<CQVOperatingModeEntry>>::iterator m_OperatingModeCursor =
        m_OperatingModes.end();
    TriggerLines m_InputTriggers;
    TriggerLines m_OutputTriggers;
    kestrola::com::ComPtr<IQVEventInfo> m_pEventInfo;
    int16_t m_SpyEnabled = 0;
    mutable std::mutex m_InitializeCompleteLock;
    VARIANT_BOOL m_InitializeComplete = 0;
    int32_t m_AddressToken = 0;
    int32_t m_Version[4] = {};
    std::string m_VersionText;
    // Texts only the configuration properties read and write.
    std::u16string m_ProductId;
    std::u16string m_FirmwareVersionText;
    std::u16string m_ByNameText;

private:
    class InitThread;
    struct InitContext;
    static void InitializationWorker(std::unique_ptr<InitContext> context);
    // Waits for the worker up to `limit` milliseconds, handling the event
    // window's sent messages meanwhile; true when it ended.
    bool WaitForInitThread(InitThread& thread, int64_t limitMs);

    std::unique_ptr<InitThread> m_pInitThread;
    // Workers whose wait was abandoned: still joined before the device goes.
    std::vector<std::unique_ptr<InitThread>> m_AbandonedInitThreads;
    uint32_t m_InitThreadId = 0;
    bool m_bDetached = false;
    // The error object of the last report: an operation that catches that
    // error again passes it on without telling the user a second time.
    std::mutex m_ReportedLock;
    kestrola::com::ComPtr<kestrola::com::IErrorInfo> m_pReportedInfo;

    // Posts the report just made and keeps its error object (see above);
    // `fallback` leaves when no error object can be made.
    [[noreturn]] void PostReported(const _com_error& fallback);
    bool WasReported(const _com_error& error);
};
