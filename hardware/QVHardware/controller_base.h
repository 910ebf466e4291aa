#pragma once
// The base of every instrument controller: a copy of the owner's command
// stream, the error record and trace logger, the operating modes, trigger
// lines, controller operations and display parameters that the standard
// commands enumerate, and the simple diagnostic protocol (boards, tests,
// variables, a test queue served by one worker thread per controller).
//
// Enumerations follow one pattern: a "first" operation places a cursor kept
// here, "next" advances it (an end cursor stays at the end), and the end is
// answered with the token -1 and a fixed text, never with a failure code.
//
// Threads: the command steps run on the caller's thread under the command
// lock (the owning interface's, see SetCommandLock). The diagnostic worker
// takes the same lock around each test, so a test's command steps never run
// concurrently with a device's command. The diagnostics lock guards only the
// queue and the flags and is never held while a test runs or an event goes
// out.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hardware/QVHardware/diagnostic_event_info.h"
#include "hardware/QVHardware/operator_input_dlg.h"
#include "hardware/QVHardware/parameter_list.h"
#include "hardware/QVHardware/qvstream.h"
#include "hardware/QVHardware/trigger_info.h"
#include "hardware/QVSystemLib/qv_device_enums.h"
#include "hardware/QVSystemLib/qv_interfaces.h"
#include "hardware/QVSystemLib/qv_units_enums.h"
#include "hardware/support/qv_err_handler.h"
#include "hardware/support/qv_logger.h"
#include "platform/com/bstr.h"
#include "platform/com/variant.h"

using QVSYSTEMLIBLib::IQVConverter;
using QVSYSTEMLIBLib::IQVSystemReqd;
using QVSYSTEMLIBLib::qvDeviceType;

class CQVControllerInterface;

// An abort request that the worker did not take within the caller's limit
// (the system's wait-timeout status).
inline constexpr HRESULT kQVAbortNotAcknowledged = static_cast<HRESULT>(0x800705B4);

class CQVDiagnosticTest {
public:
    CQVDiagnosticTest() = default;
    virtual ~CQVDiagnosticTest() = default;
    void SetToken(int32_t token) { m_nToken = token; }
    int32_t GetToken() const { return m_nToken; }
    void SetDescription(std::u16string_view text) { m_strDescription = text; }
    const std::u16string& GetDescription() const { return m_strDescription; }

private:
    int32_t m_nToken = 0;
    std::u16string m_strDescription;
};

class CQVBoardDiagnostic {
public:
    // `logger` is not owned.
    explicit CQVBoardDiagnostic(CQVLogger* logger = nullptr) : m_pLogger(logger) {}
    virtual ~CQVBoardDiagnostic() = default;
    CQVBoardDiagnostic(const CQVBoardDiagnostic&) = delete;
    CQVBoardDiagnostic& operator=(const CQVBoardDiagnostic&) = delete;

    void SetBoardToken(int32_t token) { m_nToken = token; }
    int32_t GetBoardToken() const { return m_nToken; }
    void SetBoardDescription(std::u16string_view text) { m_strDescription = text; }
    const std::u16string& GetBoardDescription() const { return m_strDescription; }

    // A token already present is traced and changes nothing.
    void AddTest(int32_t token, std::u16string_view description);
    CQVDiagnosticTest* FindTest(int32_t token) const;
    CQVDiagnosticTest* GetFirstTest();
    CQVDiagnosticTest* GetNextTest();

private:
    using Tests = std::map<int32_t, std::unique_ptr<CQVDiagnosticTest>>;
    CQVLogger* m_pLogger;
    int32_t m_nToken = 0;
    std::u16string m_strDescription;
    Tests m_Tests;
    Tests::iterator m_Cursor = m_Tests.end();
};

// One test of a board's diagnostics list.
struct CQVBoardTestName {
    int32_t token;
    const char16_t* description;
};

struct CQVDiagnosticVariable {
    int32_t token = 0;
    int32_t type = 0;
    std::u16string description;
    kestrola::com::Variant value;
};
inline constexpr int32_t kQVHiddenVariableBit = 0x10000;

struct CQVDiagnosticTestRequest {
    uint8_t abortRequest = 0;
    // An abort request drops the requests that were queued before it (this
    // many, behind it at the head); those queued later still run.
    size_t queuedBefore = 0;
    int32_t board = 0;
    int32_t test = 0;
    class CQVControllerBase* controller = nullptr;
};

// DISPIDs of the diagnostic events.
enum class QVDiagnosticEvent : int32_t { TestComplete = 1, TestStatus = 2 };
// Receives the events on the thread that raises them (normally the worker).
using QVDiagnosticEventSink = std::function<void(QVDiagnosticEvent, const CQVDiagnosticEventInfo&)>;

struct CQVOperatingModeInfo {
    int32_t id = 0;
    std::u16string name;
    kestrola::com::Variant value;
};

struct CQVDisplayParameter {
    int32_t value = 0;
    std::u16string name;
};

class CQVControllerOperation {
public:
    virtual ~CQVControllerOperation() = default;
    int32_t id = 0;
    std::u16string name;
    kestrola::com::Variant value;
    kestrola::com::Variant lastSetValue;
};

class CQVControllerBase {
public:
    explicit CQVControllerBase(const qvstream& stream);
    virtual ~CQVControllerBase();
    CQVControllerBase(const CQVControllerBase&) = delete;
    CQVControllerBase& operator=(const CQVControllerBase&) = delete;

    // The text name of a standard command for trace lines and messages;
    // "Unknown" for an id the name table leaves out.
    static const char* GetStdCommandName(qvStdCmdSet command) {
        return ::GetStdCommandName(command);
    }

    // Command steps.
    virtual HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out);
    virtual HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in);
    virtual HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in);
    // The three steps on this controller; a thrown error leaves as _com_error
    // with this function added to its trail.
    virtual HRESULT ExecuteCommandExLocal(qvStdCmdSet cmd, IQVParameterList* in,
                                          IQVParameterList* out);
    virtual int32_t HardwareConfigStep1() { return 0; }
    virtual int32_t HardwareConfigStep2() { return 0; }
    virtual int32_t HardwareConfigStep3() { return 0; }
    virtual HRESULT ReservedOperationA() { return E_NOTIMPL; }
    virtual HRESULT ReservedOperationB() { return E_NOTIMPL; }
    virtual HRESULT ControllerConfigure() { return E_NOTIMPL; }
    virtual void ReadRegistrySettings() {}
    // After ReplaceStream: a controller whose configuration component or
    // detection object copied the old stream hands them the new one.
    virtual void StreamReplaced() {}

    // Controlled devices: the device objects that registered themselves, in
    // order of registration. The controller holds a reference to each until
    // it is removed (RemoveControlledDevice, ReleaseControlledDevices when
    // the owning interface disconnects). A device without IQVSystemReqd or
    // of a type this controller does not accept is refused with a _com_error.
    virtual HRESULT AddControlledDevice(kestrola::com::IUnknown* device);
    // The first device of that class and type whose device number matches
    // (any number for -1), with a reference the caller releases; else null.
    virtual IQVSystemReqd* FindControlledDevice(int32_t deviceClass, int32_t deviceType,
                                                int32_t deviceNumber);
    // `out` ends with the converter of the last device whose class, channel
    // index and type match (unchanged without one). Always S_OK.
    virtual HRESULT GetControlledDeviceConverter(IQVConverter** out, int32_t deviceClass,
                                                 const kestrola::com::VARIANT& channel,
                                                 int32_t deviceType);

    // Diagnostics.
    virtual HRESULT InitializeDiagnostics(VARIANT_BOOL* successful);
    virtual HRESULT GetFirstBoard(int32_t* boardToken, kestrola::com::BSTR* description);
    virtual HRESULT GetNextBoard(int32_t* boardToken, kestrola::com::BSTR* description);
    virtual HRESULT GetFirstTest(int32_t boardToken, int32_t* testToken,
                                 kestrola::com::BSTR* description);
    virtual HRESULT GetNextTest(int32_t boardToken, int32_t* testToken,
                                kestrola::com::BSTR* description);
    virtual HRESULT GetBoardAndTestDescription(int32_t board, int32_t test,
                                               kestrola::com::BSTR* boardDescription,
                                               kestrola::com::BSTR* testDescription);
    virtual HRESULT StartTest(int32_t board, int32_t test);
    virtual HRESULT RunTest(int32_t board, int32_t test);
    virtual HRESULT Abort();
    virtual HRESULT AddDiagnosticVariableWithToken(int32_t token, std::u16string_view description,
                                                   const kestrola::com::VARIANT& value,
                                                   int32_t type);
    virtual HRESULT AddDiagnosticVariable(int32_t* token, std::u16string_view description,
                                          const kestrola::com::VARIANT& value, int32_t type);
    virtual HRESULT GetFirstVariable(int32_t* token, kestrola::com::BSTR* description,
                                     kestrola::com::VARIANT* value, int32_t* type);
    virtual HRESULT GetNextVariable(int32_t* token, kestrola::com::BSTR* description,
                                    kestrola::com::VARIANT* value, int32_t* type);
    virtual HRESULT SetVariable(int32_t token, const kestrola::com::VARIANT& value);
    virtual HRESULT GetVariable(int32_t token, kestrola::com::VARIANT* value,
                                kestrola::com::BSTR* description, int32_t* type);
    virtual HRESULT WriteI2C(int32_t address, int32_t length, const kestrola::com::VARIANT& data);
    virtual HRESULT ReadI2C(int32_t address, int32_t length, kestrola::com::VARIANT* data);
    virtual bool IsHardwarePresent() { return true; }
    virtual void DiagnosticWorker();
    virtual HRESULT GetAbortFlags(bool* abort, bool* terminate);
    virtual HRESULT ReportTestStatus(const std::string& text, int32_t statusToken);
    virtual HRESULT ReportTestResult(int32_t passed, int32_t statusToken, int32_t seconds);
    virtual HRESULT ReportTestLine(const std::string& a, const std::string& b);
    virtual HRESULT ReportText(const std::string& text);
    virtual HRESULT ReportTaggedText(std::string text);
    virtual int32_t GetBypassOperatorInputToken() { return m_nBypassToken; }
    virtual int32_t BuildOperatingModeList() { return 0; }
    virtual int32_t BuildInputTriggerList() { return 0; }
    virtual int32_t BuildOutputTriggerList() { return 0; }

    // Non-virtual services.
    static std::string GetParameterAsString(IQVParameterList* list, qvParamId id);
    static int32_t GetParameterAsLong(IQVParameterList* list, qvParamId id);
    void AddSupportedDeviceType(qvDeviceType type) { m_SupportedTypes.insert(type); }
    bool IsSupportedDeviceType(qvDeviceType type) const {
        return m_SupportedTypes.count(type) != 0;
    }
    // A present id keeps its first record (traced); S_OK either way.
    HRESULT AppendOperatingMode(int32_t id, std::unique_ptr<CQVOperatingModeInfo> record);
    // -1 for a mode not listed here, else S_OK.
    HRESULT UpdateLocalOperatingMode(IQVParameterList* in);
    CQVOperatingModeInfo* GetLocalOperatingMode(int32_t id);
    void ClearTriggerLists();
    void SetSerialNumber(std::u16string_view text) { m_strSerial = text; }
    const std::u16string& GetSerialNumber() const { return m_strSerial; }
    void SetTraceLevel(int32_t level) { m_Logger.SetLogLevel(level); }
    // The owning interface (not owned; it outlives its controller).
    void SetControllerInterface(CQVControllerInterface* owner) { m_pControllerInterface = owner; }
    CQVControllerInterface* GetControllerInterface() const { return m_pControllerInterface; }
    // Drops one device (a device that disconnects) or all of them.
    void RemoveControlledDevice(kestrola::com::IUnknown* device);
    void ReleaseControlledDevices();
    size_t ControlledDeviceCount();
    // The registered devices as they stand now, in order of registration.
    std::vector<kestrola::com::ComPtr<IQVSystemReqd>> ControlledDevices();
    // The most recently added device when it is a system device (MCD).
    kestrola::com::ComPtr<IQVSystemReqd> GetSystemDevice();
    // A fresh copy of the owner's stream after a reconnection; the parts that
    // keep a copy of their own take it too (StreamReplaced).
    void ReplaceStream(const qvstream& stream) {
        m_Stream.Close();
        m_Stream = stream;
        m_Stream.SetLogger(&m_Logger);
        StreamReplaced();
    }
    // The first of the two lists for commands the controller sends itself.
    IQVParameterList* CommandInputList() { return m_pCmdIn.get(); }
    void SetConnectStatus(int32_t status) { m_nConnectStatus = status; }
    int32_t GetConnectStatus() const { return m_nConnectStatus; }
    void SetOldConnect(bool old) { m_bOldConnect = old; }
    bool IsOldConnect() const { return m_bOldConnect; }
    void SetDeviceName(std::string name) { m_strDeviceName = std::move(name); }
    bool IsTestQueueEmpty();
    bool IsTestRunning();
    // Waits until the worker is out of its test, an aborted one too, for at
    // most limit; false when it is still in it.
    bool WaitForTestEnd(std::chrono::milliseconds limit);

    // Where the diagnostic events go (the owning interface's connection point).
    void SetDiagnosticEventSink(QVDiagnosticEventSink sink);
    // The owning interface's command lock; by default the controller's own.
    void SetCommandLock(std::recursive_mutex* lock);
    std::recursive_mutex& CommandLock() { return *m_pCommandLock; }

    const std::u16string& GetControllerName() const { return m_strControllerName; }
    const std::u16string& GetFirmwareVersionText() const { return m_strFirmwareVersion; }
    double GetFirmwareVersion() const { return m_dFirmwareVersion; }
    // The lowest firmware version a derived controller supports (0: any).
    double GetMinimumFirmwareVersion() const { return m_dMinimumFirmwareVersion; }
    // The unit in which this controller's times go to the converter.
    QVSYSTEMLIBLib::qvUnits GetTimeUnit() const { return m_nTimeUnit; }
    // What derived controllers split their replies at.
    const std::string& GetReplySeparator() const { return m_strReplySeparator; }
    // Where derived controllers read their registry settings (a subkey each).
    const std::u16string& GetControllerTypesKey() const { return m_strControllerTypesKey; }
    // A derived controller's own object; the base never uses or frees it.
    void* GetAuxiliaryObject() const { return m_pAuxiliary; }
    void SetAuxiliaryObject(void* object) { m_pAuxiliary = object; }
    CQVLogger& Logger() { return m_Logger; }
    CQVDiagnosticEventInfo& EventRecord() { return *m_EventInfo; }
    // TestComplete with the event record's status as it stands (a board
    // test object's own completion lines).
    void RaiseTestComplete() { raise(QVDiagnosticEvent::TestComplete); }

protected:
    // The diagnostics lock, for a controller that rebuilds or reads its own
    // board list: the walks, the commands 134-137 and the descriptions take it
    // for their short look at the list, so it is not held while calling them
    // (it is not recursive). While it is held the worker cannot mark a test
    // running. IsTestRunningLocked is for its holder.
    std::unique_lock<std::mutex> LockDiagnostics() { return std::unique_lock(m_DiagLock); }
    bool IsTestRunningLocked() const { return m_bTestRunning; }
    bool IsTestQueueEmptyLocked() const { return m_TestQueue.empty(); }
    // The diagnostics lock while the board list may be made anew; not held
    // (owns_lock false) while a test is queued or runs, as the worker reads
    // its board's record when it takes a test.
    std::unique_lock<std::mutex> LockBoardListForRebuild() {
        auto lock = LockDiagnostics();
        if (IsTestRunningLocked() || !IsTestQueueEmptyLocked()) lock.unlock();
        return lock;
    }
    // Puts a board record (its token, description and the tests in order)
    // into the diagnostics list in place of one of that token; the record,
    // for the tests that depend on the board. Called under the diagnostics
    // lock, as is every other change of the list and its cursor.
    CQVBoardDiagnostic& PutBoard(int32_t token, std::u16string_view description,
                                 std::span<const CQVBoardTestName> tests = {});
    // The descriptions of a listed board and of its test `test` (empty when
    // the board has no such test), read under the diagnostics lock; false,
    // the texts untouched, for a board the list does not have.
    bool ListedDescriptions(int32_t board, int32_t test, std::u16string* boardText,
                            std::u16string* testText);
    // How many boards are listed, read under the diagnostics lock.
    size_t BoardCount();

    // Reads a reply. One that does not come (or an error reply) leaves the
    // stream with the numbers of the reply before, so it fails: the error
    // "No reply from the controller." is posted under `function` and raised
    // as a _com_error carrying the read's failure.
    void ReadReply(const char* function);
    // Stops and joins the worker. A derived controller whose tests use its
    // own members calls it first in its destructor; the base calls it again.
    void StopDiagnosticWorker();
    // For controllers whose abort must reach a running test: puts an abort
    // request at the head of the queue, wakes the worker and waits at most
    // `limit` until the worker has taken it, dropping what was queued
    // before it.
    // S_OK when acknowledged or when no worker runs; else
    // kQVAbortNotAcknowledged.
    HRESULT QueueAbortRequest(std::chrono::milliseconds limit);
    // Pause between the steps of a demonstration test.
    virtual void Pause(int32_t ms);
    // The pre, send and post steps of `cmd` in order; an error leaves as
    // _com_error from the step that raised it.
    void RunCommandSteps(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out);
    // Records a caught error anew under `function`, reports and posts it;
    // the error's code.
    HRESULT ReportComError(const _com_error& error, const char* function);
    // Runs one of this controller's commands on its own two lists, the input
    // refilled with the device number and then `extra`; the three steps'
    // result (ExecuteCommandExLocal).
    HRESULT RunOnOwnLists(
        qvStdCmdSet cmd, const kestrola::com::Variant& device,
        std::initializer_list<std::pair<qvParamId, kestrola::com::Variant>> extra = {});
    // Sends the event record as it stands to the event sink.
    void RaiseDiagnosticEvent(QVDiagnosticEvent event) { raise(event); }
    // The send step of a test fixture's diagnostic commands: the board and
    // test walks build the list at the first of them (`listBuilt` false) and
    // take their answers from it in the post step; qv_std_diag_start_test
    // queues the test. True when `cmd` was one of them.
    bool SendFixtureDiagnosticCommand(qvStdCmdSet cmd, IQVParameterList* in, bool listBuilt);
    // The test request queue's worker, started when it is not running.
    HRESULT StartDiagnosticWorker() { return CQVControllerBase::InitializeDiagnostics(nullptr); }

    qvstream m_Stream;
    // Hidden until a test shows it.
    COperatorInputDlg m_OperatorDlg;
    CQVErrHandler m_ErrHandler;
    CQVLogger m_Logger;
    std::u16string m_strControllerName = u"Base Controller";
    std::u16string m_strFirmwareVersion = u"Unknown";
    double m_dFirmwareVersion = 0.0;
    double m_dMinimumFirmwareVersion = 0.0;
    QVSYSTEMLIBLib::qvUnits m_nTimeUnit = QVSYSTEMLIBLib::qvuMilliseconds;
    std::string m_strReplySeparator = ",";
    void* m_pAuxiliary = nullptr;
    std::u16string m_strControllerTypesKey =
        u"SOFTWARE\\Tarvek Ulmen\\General Settings\\ControllerTypes";
    std::u16string m_strSerial = u"S/N Unavailable";
    std::string m_strDeviceName;
    int32_t m_nConnectStatus = 2;
    bool m_bOldConnect = false;
    int32_t m_nVariableTokenBase = 0;
    int32_t m_nBypassToken = -1;
    std::set<qvDeviceType> m_SupportedTypes;

    std::map<int32_t, std::unique_ptr<CQVOperatingModeInfo>> m_OpModes;
    std::map<int32_t, std::unique_ptr<CQVOperatingModeInfo>>::iterator m_OpModeCursor;
    std::map<int32_t, std::unique_ptr<CQVDisplayParameter>> m_DisplayParams;
    std::map<int32_t, std::unique_ptr<CQVDisplayParameter>>::iterator m_DisplayCursor;
    std::map<int32_t, std::unique_ptr<CQVControllerOperation>> m_Operations;
    std::map<int32_t, std::unique_ptr<CQVControllerOperation>>::iterator m_OperationCursor;

    using TriggerLines = std::map<int32_t, std::unique_ptr<CQVSupportedTriggerInfo>>;
    TriggerLines m_InputTriggers, m_OutputTriggers;
    TriggerLines::iterator m_InputCursor, m_OutputCursor;
    CQVTriggerEvent* m_pInputEvent = nullptr;
    CQVTriggerEvent* m_pOutputEvent = nullptr;

    std::map<int32_t, std::unique_ptr<CQVBoardDiagnostic>> m_Boards;
    std::map<int32_t, std::unique_ptr<CQVBoardDiagnostic>>::iterator m_BoardCursor;
    std::map<int32_t, CQVDiagnosticVariable> m_Variables;
    std::map<int32_t, CQVDiagnosticVariable>::iterator m_VariableCursor;

    kestrola::com::ComPtr<CQVParameterList> m_pCmdIn, m_pCmdOut;
    kestrola::com::ComPtr<IQVConverter> m_pConverter;

private:
    HRESULT boardAnswer(int32_t* token, kestrola::com::BSTR* description);
    HRESULT variableAnswer(int32_t* token, kestrola::com::BSTR* description,
                           kestrola::com::VARIANT* value, int32_t* type);
    void raise(QVDiagnosticEvent event);
    void postTriggerAnswers(qvStdCmdSet cmd, IQVParameterList* out);
    void postFirmwareVersion(IQVParameterList* out);
    void runRequest(const CQVDiagnosticTestRequest& request);

    CQVControllerInterface* m_pControllerInterface = nullptr;
    // Guards the device list and the system device: devices register and
    // disconnect on their own threads.
    std::mutex m_DeviceLock;
    std::vector<kestrola::com::ComPtr<IQVSystemReqd>> m_ControlledDevices;
    kestrola::com::ComPtr<IQVSystemReqd> m_pSystemDevice;

    // Diagnostics lock: the queue, the flags, the worker state, and the board
    // list with its board and test cursors.
    std::mutex m_DiagLock;
    std::condition_variable m_WakeUp;
    std::condition_variable m_Acknowledge;
    uint64_t m_nAcknowledged = 0;  // abort requests the worker has taken
    bool m_bWakeSignalled = false;
    std::deque<std::unique_ptr<CQVDiagnosticTestRequest>> m_TestQueue;
    std::thread m_Worker;
    bool m_bWorkerRunning = false;
    bool m_bWorkerStarted = false;
    // StopDiagnosticWorker ends the worker for good; a test started while an
    // aborted one is still running asks the worker to serve on afterwards.
    bool m_bStopping = false;
    bool m_bRestartRequested = false;
    bool m_bAbort = false, m_bDiagInitialised = false, m_bTerminate = false;
    bool m_bTestRunning = false, m_bTestActive = false;

    std::recursive_mutex m_OwnCommandLock;
    std::recursive_mutex* m_pCommandLock = &m_OwnCommandLock;
    std::mutex m_SinkLock;
    QVDiagnosticEventSink m_Sink;
    std::atomic<bool> m_HasSink{false};  // set with m_Sink, under its lock
    kestrola::com::ComPtr<CQVDiagnosticEventInfo> m_EventInfo;
};

// A controller whose command steps do nothing.
class CQVNullController : public CQVControllerBase {
public:
    using CQVControllerBase::CQVControllerBase;
    HRESULT PostCommandEx(qvStdCmdSet, IQVParameterList*, IQVParameterList*) override {
        return S_OK;
    }
    HRESULT PreCommandEx(qvStdCmdSet, IQVParameterList*) override { return S_OK; }
    HRESULT SendCommandEx(qvStdCmdSet, IQVParameterList*) override { return S_OK; }
};
