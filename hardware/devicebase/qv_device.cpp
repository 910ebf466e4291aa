// CQVDevice: construction and destruction, error reports, the command
// helpers, and the initialisation with its worker thread and events.

#include "hardware/devicebase/qv_device.h"
#include "hardware/devicebase/qv_source_names.h"
#include "hardware/support/com_error_status.h"

#include <chrono>
#include <functional>

#include "platform/com/class_registry.h"
#include "platform/com/error_info.h"
#include "platform/os/clock.h"
#include "platform/os/folders.h"

namespace {

constexpr uint32_t kApartmentThreaded = 0x2;
constexpr int64_t kInitWaitPeriodMs = 5000;
constexpr int kInitWaitPeriods = 4;

}  // namespace

// One initialisation worker: a thread that says when it is done, joined when
// the record goes.
class CQVDevice::InitThread {
public:
    explicit InitThread(std::function<void()> body)
        : m_Thread([this, run = std::move(body)] {
              run();
              {
                  std::lock_guard lock(m_Mutex);
                  m_bDone = true;
              }
              m_Done.notify_all();
          }) {}
    ~InitThread() {
        if (m_Thread.joinable()) m_Thread.join();
    }
    // Waits on `clock` until the worker is done or `deadline` passes.
    bool WaitUntil(kestrola::os::Clock& clock, kestrola::os::Clock::time_point deadline) {
        std::unique_lock lock(m_Mutex);
        return clock.waitUntil(lock, m_Done, deadline, [this] { return m_bDone; });
    }
    uint32_t Id() const {
        return static_cast<uint32_t>(std::hash<std::thread::id>{}(m_Thread.get_id()));
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Done;
    bool m_bDone = false;
    std::thread m_Thread;  // last: everything above exists when it starts
};

// What one initialisation run needs; owned by the worker that runs it.
struct CQVDevice::InitContext {
    ComPtr<IQVParameterList> input;
    ComPtr<IQVParameterList> output;
    ComPtr<IQVControllerInterface> controller;
    ComPtr<IQVEventInfo> eventInfo;
    CQVDevice* device = nullptr;
    CQVEventWindow* window = nullptr;
    qvStdCmdSet command = qv_std_init;
    uint32_t message = QVMSG_INITIALIZE;
    int32_t reserved[4] = {};
    int32_t logLevel = 0;
};

CQVDevice::CQVDevice(CQVEventWindow* eventWindow) : m_pEventWindow(eventWindow) {
    // Where the Windows directory's help folder was: the install tree's.
    m_DefaultHelpPath = kestrola::os::installRoot().string() + "\\Help";
    m_HelpPath = m_DefaultHelpPath;

    com::CLSID clsid;
    if (SUCCEEDED(com::CLSIDFromProgID(kQVParameterListProgId, &clsid))) {
        com::CoCreateInstance(clsid, nullptr, com::CLSCTX_ALL, IQVParameterList::iid,
                              m_pInputList.putVoid());
        com::CoCreateInstance(clsid, nullptr, com::CLSCTX_ALL, IQVParameterList::iid,
                              m_pOutputList.putVoid());
    }

    m_pErrorInfo = std::make_unique<CQVErrHandler>(0, &m_Log);
    m_pErrorInfo->SetDisplayMode(qvDefaultMode);
    m_Log.Initialize("[CQVDevice]");

    if (FAILED(com::createInstance(kQVEventInfoProgId, &m_pEventInfo)))
        m_Log.Log(kQVTraceLevel, "[%s] Unable to create the event info", "CQVDevice::CQVDevice");
    // A device goes on without a converter; the failure's error record does
    // not stay in the thread's slot, which keeps what the caller had there
    // (creating the object succeeds, and a record would outlive the object).
    com::ComPtr<com::IErrorInfo> callersRecord;
    com::GetErrorInfo(0, callersRecord.put());
    try {
        CQVDevice::SetConverter();
    } catch (const _com_error& error) {
        m_Log.Log(kQVTraceLevel, "[%s] No units converter [%lx]", "CQVDevice::CQVDevice",
                  error.Error());
    }
    com::SetErrorInfo(0, callersRecord.get());

    m_commParams.bRate = 19200;
    m_commParams.parityBits = 0;
    m_commParams.databits = 8;
    m_commParams.stopBits = 0;
    m_commParams.flowCtrl = 0;
    m_commParams.commType = qvGPIB;
    m_commParams.portNum = 1;
    com::VariantInit(&m_commParams.deviceName);
    m_commParams.deviceName.vt = VT_BSTR;
    m_commParams.deviceName.bstrVal = com::SysAllocString(u"Unknown");

    m_VersionText = "3.8.1.12";
    size_t start = 0;
    for (int32_t& part : m_Version) {
        const size_t dot = m_VersionText.find('.', start);
        part = std::stoi(m_VersionText.substr(start, dot - start));
        start = dot == std::string::npos ? m_VersionText.size() : dot + 1;
    }

    m_InitializedEventFlag = 0;
    InitDecimalSeparator();
}

CQVDevice::~CQVDevice() {
    DetachFromEventWindow();
    // The workers touch this object: they end before it does.
    m_pInitThread.reset();
    m_AbandonedInitThreads.clear();

    if (m_pInputList) m_pInputList->Clear();
    if (m_pOutputList) m_pOutputList->Clear();
    // The factory's cache holds no reference: it must forget the controller
    // while it still can, before the factory and the controller go.
    CQVDevice::ReleaseControllerInterface();
    m_pControllerFactory.reset();
    m_pEventInfo.reset();
    ClearTriggerLists();
    m_SupportedUnits.clear();
    m_OperatingModes.clear();
    m_pConverter.reset();
    m_pComponentInterface.reset();
    com::VariantClear(&m_commParams.deviceName);
    m_OverloadParameters.clear();
}

void CQVDevice::DetachFromEventWindow() {
    if (m_bDetached) return;
    m_bDetached = true;
    if (m_pEventWindow) m_pEventWindow->Detach(this);
}

// ---- error reports and command helpers ----

void CQVDevice::ReportError(HRESULT hr, const char* message, const char* function) {
    m_pErrorInfo->Reset();
    m_pErrorInfo->SetFromSystemError(hr, message);
    m_pErrorInfo->AddFunctionName(function);
    m_pErrorInfo->Report();
    // Only when no error object could be made: the error still leaves.
    PostReported(_com_error(hr));
}

void CQVDevice::ReportComError(const _com_error& error, const char* function) {
    // One told inside the operation keeps its trail but is not told again.
    const bool told = WasReported(error);
    m_pErrorInfo->Reset();
    m_pErrorInfo->SetFromComError(error);
    m_pErrorInfo->AddFunctionName(function);
    if (!told) m_pErrorInfo->Report();
    PostReported(_com_error(error.Error(), error.ErrorInfo()));
}

void CQVDevice::PostReported(const _com_error& fallback) {
    try {
        m_pErrorInfo->PostErrorInfo();
    } catch (const _com_error& posted) {
        {
            std::lock_guard hold(m_ReportedLock);
            m_pReportedInfo = com::ComPtr<com::IErrorInfo>::adopt(posted.ErrorInfo());
        }
        throw;
    }
    throw fallback;
}

bool CQVDevice::WasReported(const _com_error& error) {
    const auto info = com::ComPtr<com::IErrorInfo>::adopt(error.ErrorInfo());
    std::lock_guard hold(m_ReportedLock);
    return info && info.get() == m_pReportedInfo.get();
}

void CQVDevice::Check(HRESULT hr) {
    if (SUCCEEDED(hr)) return;
    com::IErrorInfo* info = nullptr;
    com::GetErrorInfo(0, &info);
    throw _com_error(hr, info);
}

void CQVDevice::ClearInputs() {
    Check(m_pInputList ? m_pInputList->Clear() : E_POINTER);
}

void CQVDevice::ClearOutputs() {
    Check(m_pOutputList ? m_pOutputList->Clear() : E_POINTER);
}

void CQVDevice::AddInput(qvParamId id, const VARIANT& value) {
    Check(m_pInputList ? m_pInputList->AddParameter(value, id) : E_POINTER);
}

void CQVDevice::AddDeviceNumber() {
    AddInput(qv_pid_device_number, Variant(m_DeviceNumber));
}

void CQVDevice::ExecuteCommand(qvStdCmdSet command) {
    // An error record on this thread after the call is the controller's own.
    com::SetErrorInfo(0, nullptr);
    Check(m_pController
              ? m_pController->ExecuteCommandEx(command, m_pInputList.get(), m_pOutputList.get())
              : E_POINTER);
}

Variant CQVDevice::GetOutput(qvParamId id) {
    Variant value;
    Check(m_pOutputList ? m_pOutputList->GetParameterById(id, &value) : E_POINTER);
    return value;
}

Variant CQVDevice::GetOutputAs(qvParamId id, VARTYPE type) {
    Variant value = GetOutput(id);
    Check(value.changeType(type));
    return value;
}

int32_t CQVDevice::EffectiveLogLevel() const {
    return m_SystemLoggingEnabled == 1 && m_SystemLevelDeviceLoggingEnabled == 1
               ? m_SystemLoggingLevel
               : m_LoggingLevel;
}

// ---- initialisation ----

namespace {

bool isMissing(const VARIANT& v) {
    return v.vt == VT_ERROR || v.vt == VT_EMPTY;
}

}  // namespace

HRESULT CQVDevice::Initialize(const VARIANT& forceInit, const VARIANT& emulate,
                              const VARIANT& nonThreaded) {
    SetInitializedEventFlag(false);
    SetInitializeComplete(VARIANT_FALSE);
    if (m_commParams.commType == no_comm)
        ReportError(E_FAIL, "m_commParams.commType == no_comm", "CQVDevice::Initialize");
    return ComErrorStatus([&] {
        const Variant force = forceInit.vt == VT_ERROR ? Variant(com::VariantBool(VARIANT_FALSE))
                                                       : Variant(forceInit);
        Variant emulateFlag =
            emulate.vt == VT_ERROR ? Variant(com::VariantBool(VARIANT_FALSE)) : Variant(emulate);
        Check(emulateFlag.changeType(VT_BOOL));
        // A false emulate never clears it.
        if (emulateFlag.boolVal != 0) SetEmulating(1);

        WaitForActiveThreads();

        auto context = std::make_unique<InitContext>();
        Check(com::createInstance(kQVParameterListProgId, &context->input));
        Check(com::createInstance(kQVParameterListProgId, &context->output));
        Check(context->input->Clear());
        Check(context->input->AddParameter(Variant(m_pComponentInterface.get()),
                                           qv_pid_component_interface_ptr));
        Check(context->input->AddParameter(Variant(m_DeviceNumber), qv_pid_device_number));
        Check(context->input->AddParameter(force, qv_pid_force_init));

        context->device = this;
        context->window = m_pEventWindow;
        context->logLevel = EffectiveLogLevel();
        // Without the event record class the events carry none.
        com::createInstance(kQVEventInfoProgId, &context->eventInfo);
        context->controller = m_pController;

        // True runs here: VARIANT_TRUE, or the C-style 1 some clients send
        // for it (as a number or inside a VT_BOOL); anything else runs on a
        // worker.
        int32_t runHere = 0;
        if (!isMissing(nonThreaded)) {
            Variant asNumber(nonThreaded);
            if (SUCCEEDED(asNumber.changeType(VT_I4))) runHere = asNumber.lVal;
        }
        if (runHere == VARIANT_TRUE || runHere == 1) {
            InitializationWorker(std::move(context));
        } else {
            auto run = std::make_shared<std::unique_ptr<InitContext>>(std::move(context));
            m_pInitThread =
                std::make_unique<InitThread>([run] { InitializationWorker(std::move(*run)); });
            m_InitThreadId = m_pInitThread->Id();
        }
    });
}

void CQVDevice::InitializationWorker(std::unique_ptr<InitContext> context) {
    const HRESULT coInit = com::CoInitializeEx(nullptr, kApartmentThreaded);
    // The status the Initialize event carries: the command's own result, so
    // a failed initialisation is never reported as success. Without a
    // controller (emulation) the device counts as initialised.
    HRESULT status = S_OK;
    if (context->controller) {
        try {
            status = context->controller->ExecuteCommandEx(context->command, context->input.get(),
                                                           context->output.get());
        } catch (const _com_error& error) {
            status = error.Error();
        }
    }
    if (context->eventInfo) context->eventInfo->put_Description(BStr(u"Initialization").get());
    context->device->SetInitializeComplete(VARIANT_TRUE);
    if (context->window)
        context->window->SendMessage(context->message, status, context->eventInfo.detach());
    context.reset();
    if (SUCCEEDED(coInit)) com::CoUninitialize();
}

bool CQVDevice::WaitForInitThread(InitThread& thread, int64_t limitMs) {
    kestrola::os::Clock& clock = kestrola::os::currentClock();
    const bool deliver = m_pEventWindow && m_pEventWindow->IsWindowThread();
    const auto deadline = clock.now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        // The worker may be waiting for this thread to handle its message.
        if (deliver) m_pEventWindow->DeliverSentMessages();
        const auto now = clock.now();
        if (now >= deadline) return thread.WaitUntil(clock, now);
        const auto step = deliver ? std::min(deadline, now + std::chrono::milliseconds(5)) : deadline;
        if (thread.WaitUntil(clock, step)) return true;
    }
}

HRESULT CQVDevice::WaitForActiveThreads() {
    if (!m_pInitThread) return S_OK;
    if (WaitForInitThread(*m_pInitThread, kInitWaitPeriodMs * kInitWaitPeriods))
        m_pInitThread.reset();
    else
        m_AbandonedInitThreads.push_back(std::move(m_pInitThread));
    return S_OK;
}

HRESULT CQVDevice::Shutdown(int32_t msToWait) {
    if (m_pInitThread && WaitForInitThread(*m_pInitThread, std::max<int32_t>(msToWait, 0)))
        m_pInitThread.reset();
    return S_OK;
}

HRESULT CQVDevice::Uninitialize() {
    WaitForActiveThreads();
    ReleaseControllerInterface();
    return S_OK;
}

HRESULT CQVDevice::GetInitializeComplete(VARIANT_BOOL* complete) {
    if (!complete) return E_POINTER;
    std::lock_guard lock(m_InitializeCompleteLock);
    *complete = m_InitializeComplete;
    return S_OK;
}

HRESULT CQVDevice::SetInitializeComplete(VARIANT_BOOL complete) {
    std::lock_guard lock(m_InitializeCompleteLock);
    m_InitializeComplete = complete;
    return S_OK;
}

HRESULT CQVDevice::OnInitialized(uint32_t, int32_t, IQVEventInfo* eventInfo, bool&) {
    // The worker is still inside its send while this runs; it is joined by
    // the next Initialize, Uninitialize or the destructor.
    AddSupportedOperatingModes();
    BuildInputTriggerList();
    BuildOutputTriggerList();
    PutSourceToEvent(eventInfo);
    SetInitializeComplete(VARIANT_TRUE);
    SetInitializedEventFlag(true);
    return S_OK;
}

HRESULT CQVDevice::OnStatus(uint32_t, int32_t, IQVEventInfo* eventInfo, bool&) {
    return PutSourceToEvent(eventInfo);
}

HRESULT CQVDevice::OnCriticalError(uint32_t, int32_t, IQVEventInfo* eventInfo, bool&) {
    return PutSourceToEvent(eventInfo);
}

HRESULT CQVDevice::OnUpdate(uint32_t, int32_t, IQVEventInfo* eventInfo, bool&) {
    return PutSourceToEvent(eventInfo);
}
