// CQVCCDBase: the acquisition road. A client's request sets the start
// signal; the engine's one acquisition thread sends the start command, polls
// the busy state (through the process clock), takes the result, post-
// processes it and hands it to the event window, which fires Update on the
// component's thread. The thread survives any failure of a step: it reports
// it, fires nothing, and still gives the done signal.

#include <algorithm>
#include <chrono>
#include <cmath>

#include "hardware/QVCCD/ccd_engine.h"
#include "hardware/QVCommonObjects/scaled_difference.h"
#include "hardware/devicebase/qv_source_names.h"
#include "platform/com/class_registry.h"
#include "platform/os/clock.h"

namespace {

// Runs at the end of a scope, whatever leaves it.
// COM on the acquisition thread for its whole life.
class ThreadApartment {
public:
    ThreadApartment() : m_hr(com::CoInitializeEx(nullptr, 0x2)) {}
    ~ThreadApartment() {
        if (SUCCEEDED(m_hr)) com::CoUninitialize();
    }
    ThreadApartment(const ThreadApartment&) = delete;
    ThreadApartment& operator=(const ThreadApartment&) = delete;

private:
    HRESULT m_hr;
};

template <class Action>
class ScopeExit {
public:
    explicit ScopeExit(Action action) : m_Action(std::move(action)) {}
    ~ScopeExit() { m_Action(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    Action m_Action;
};

}  // namespace

// ---- client side ----

void CQVCCDBase::RequestAcquisition(int32_t shutterFlag) {
    if (m_commParams.commType == no_comm)
        ReportError(E_FAIL, "No Comm Parameters Set", "CQVCCDBase::DoAcquisition");
    {
        std::lock_guard lock(m_ThreadLock);
        m_requestedShutter = shutterFlag;
    }
    if (!m_acqThread) StartAcquisitionThread();
    {
        std::lock_guard lock(m_ThreadLock);
        m_startRequested = true;
    }
    m_ThreadWake.notify_all();
}

HRESULT CQVCCDBase::DoAcquisition(VARIANT_BOOL shutterOpen) {
    RequestAcquisition(static_cast<int32_t>(shutterOpen));
    return S_OK;
}

HRESULT CQVCCDBase::DoExpAcquisition(int32_t shutterFlag) {
    uint64_t before = 0;
    {
        std::lock_guard lock(m_ThreadLock);
        before = m_doneCount;
    }
    RequestAcquisition(shutterFlag);
    // On the window's own thread the acquisition's report is a message sent
    // to this thread: deliver it while waiting, or neither side goes on.
    WaitDelivering([&] { return m_doneCount != before; });
    return S_OK;
}

HRESULT CQVCCDBase::StartAcquisition(int32_t shutterFlag) {
    Reported("CQVCCDBase::StartAcquisition",
             [&] { Exchange(qv_std_detector_start, {{qv_pid_shutter_flag, Variant(shutterFlag)}}); });
    return S_OK;
}

HRESULT CQVCCDBase::GetDataSize(int32_t* size) {
    Reported("CQVCCDBase::GetDataSize", [&] {
        const int32_t read =
            ExchangeFor(qv_std_detector_get_data_size, qv_pid_ccd_total_data_points_plus1, VT_I4)
                .lVal;
        if (size) *size = read;
    });
    return S_OK;
}

int32_t CQVCCDBase::IsBusy() {
    if (!m_pController) return 0;
    std::lock_guard lock(m_CommandLock);
    try {
        Exchange(m_StatusCommand);
        Variant status = GetOutput(qv_pid_status);
        if (FAILED(status.changeType(VT_BOOL))) return 1;
        return status.boolVal;
    } catch (const _com_error&) {
        return 1;
    }
}

HRESULT CQVCCDBase::ReadTemperature(double* temperature) {
    std::lock_guard lock(m_CommandLock);
    return CQVDetector::ReadTemperature(temperature);
}

HRESULT CQVCCDBase::get_ReadyForAcquisition(VARIANT_BOOL* ready) {
    std::lock_guard lock(m_CommandLock);
    return CQVDetector::get_ReadyForAcquisition(ready);
}

HRESULT CQVCCDBase::StopAcquisition() {
    if (!m_pController) return S_OK;
    if (!m_acqThread) {
        Reported("CQVCCDBase::StopAcquisition", [&] { StopDetector(); });
        return S_OK;
    }
    // The thread takes the abort while it polls or before its next start; it
    // never ends on it, so the thread stays for the next acquisition. The
    // caller still gives it four waits of 100 ms to end, in which it stops
    // the detector.
    m_abortRequested = true;
    m_ThreadWake.notify_all();
    os::Clock& clock = os::currentClock();
    bool ended = false;
    for (int32_t wait = 0; wait < 4 && !ended; ++wait) {
        if (wait > 0)
            m_Log.Log(kQVTraceLevel, "[%s] Waiting for Acquisition Thread..\n",
                      "CQVCCDBase::StopAcquisition");
        std::unique_lock lock(m_ThreadLock);
        ended = clock.waitUntil(lock, m_DoneWake, clock.now() + std::chrono::milliseconds(100),
                                [this] { return m_threadEnded; });
    }
    if (ended) {
        m_acqThread->join();
        m_acqThread.reset();
    }
    return S_OK;
}

HRESULT CQVCCDBase::Shutdown(int32_t msToWait) {
    // The thread ends only on its end signal: it gets the time asked for to
    // take it, then an acquisition still running is stopped.
    if (m_acqThread) EndAcquisitionThread(std::chrono::milliseconds(std::max(msToWait, 0)));
    return CQVDetector::Shutdown(msToWait);
}

// ---- the thread ----

void CQVCCDBase::StartAcquisitionThread() {
    m_abortRequested = false;
    {
        std::lock_guard lock(m_ThreadLock);
        m_endRequested = false;
        m_startRequested = false;
        m_threadEnded = false;
    }
    m_acqThread = std::make_unique<std::thread>([this] { AcquisitionLoop(); });
}

void CQVCCDBase::EndAcquisitionThread(std::chrono::milliseconds grace) {
    if (!m_acqThread) return;
    {
        std::lock_guard lock(m_ThreadLock);
        m_endRequested = true;
    }
    m_ThreadWake.notify_all();
    os::Clock& clock = os::currentClock();
    const auto ended = [this] { return m_threadEnded; };
    if (!WaitDeliveringUntil(clock.now() + grace, ended)) {
        m_abortRequested = true;
        m_ThreadWake.notify_all();
        // On the window's thread a report the thread is sending is delivered
        // here, so the thread always reaches its end and is joined.
        WaitDelivering(ended);
    }
    m_acqThread->join();
    m_acqThread.reset();
}

void CQVCCDBase::WaitDelivering(const std::function<bool()>& done) {
    const bool deliver = m_pEventWindow && m_pEventWindow->IsWindowThread();
    std::unique_lock lock(m_ThreadLock);
    while (!done()) {
        if (deliver) {
            lock.unlock();
            m_pEventWindow->DeliverSentMessages();
            lock.lock();
            m_DoneWake.wait_for(lock, std::chrono::milliseconds(5));
        } else {
            m_DoneWake.wait(lock);
        }
    }
}

bool CQVCCDBase::WaitDeliveringUntil(std::chrono::steady_clock::time_point deadline,
                                     const std::function<bool()>& done) {
    os::Clock& clock = os::currentClock();
    const bool deliver = m_pEventWindow && m_pEventWindow->IsWindowThread();
    std::unique_lock lock(m_ThreadLock);
    if (!deliver) return clock.waitUntil(lock, m_DoneWake, deadline, done);
    while (!done() && clock.now() < deadline) {
        lock.unlock();
        m_pEventWindow->DeliverSentMessages();
        lock.lock();
        m_DoneWake.wait_for(lock, std::chrono::milliseconds(5));
    }
    return done();
}

bool CQVCCDBase::TakeAbort() {
    return m_abortRequested.exchange(false);
}

void CQVCCDBase::SignalDone() {
    {
        std::lock_guard lock(m_ThreadLock);
        ++m_doneCount;
    }
    m_DoneWake.notify_all();
}

void CQVCCDBase::AcquisitionLoop() {
    const ThreadApartment apartment;
    for (;;) {
        {
            std::unique_lock lock(m_ThreadLock);
            m_ThreadWake.wait(lock, [this] {
                return m_endRequested || m_startRequested || m_abortRequested.load();
            });
            if (m_endRequested) break;
        }
        if (TakeAbort()) {
            try {
                std::lock_guard lock(m_CommandLock);
                StopDetector();
            } catch (const _com_error&) {
            }
            SignalDone();
            continue;
        }
        {
            std::lock_guard lock(m_ThreadLock);
            m_startRequested = false;
        }
        RunOneAcquisition();
    }
    {
        std::lock_guard lock(m_ThreadLock);
        m_threadEnded = true;
    }
    m_DoneWake.notify_all();
}

bool CQVCCDBase::WaitWhileBusy() {
    os::Clock& clock = os::currentClock();
    while (IsBusy()) {
        if (TakeAbort()) {
            std::lock_guard lock(m_CommandLock);
            StopDetector();
            return false;
        }
        clock.sleepFor(std::chrono::milliseconds(1));
    }
    return true;
}

void CQVCCDBase::RunOneAcquisition() {
    // Done in every case, also when a step fails.
    const ScopeExit done([this] { SignalDone(); });
    ComPtr<IQVEventInfo> eventInfo;
    ComPtr<IQVResultsObject> result;
    try {
        // Without its event record an acquisition could not be reported.
        Check(com::createInstance(kQVEventInfoProgId, &eventInfo));
        int32_t shutter = 1;
        {
            std::lock_guard lock(m_ThreadLock);
            shutter = m_requestedShutter;
        }
        const auto start = [&](int32_t flag) {
            std::lock_guard lock(m_CommandLock);
            ClearInputs();
            AddInput(qv_pid_device_number, Variant(int32_t{0}));
            AddInput(qv_pid_shutter_flag, Variant(flag));
            ClearOutputs();
            ExecuteCommand(qv_std_detector_start);
        };
        ComPtr<IQVResultsObject> background;
        bool corrected = false;
        VARIANT_BOOL dark = VARIANT_FALSE;
        GetDarkSubtract(&dark);
        if (dark) {
            start(0);
            if (!WaitWhileBusy()) return;
            FetchResult(background.put(), false);
            // The dark result itself is the background: the engine lets go
            // of it, so the next GetResult makes new objects instead of
            // emptying this one, and no copy of its data is needed.
            std::lock_guard lock(m_CommandLock);
            m_results.reset();
            m_normalizedResults.reset();
        }
        start(shutter);
        if (!WaitWhileBusy()) return;
        if (background)
            FetchResult(result.put(), false);
        else
            GetResult(result.put());
        if (!result) return;
        if (background) {
            ComPtr<IQVDataObject> first, darkFirst;
            result->GetFirstDataObject(first.put());
            background->GetFirstDataObject(darkFirst.put());
            if (first && darkFirst) {
                ComPtr<IQVAxis> axis, darkAxis;
                Check(first->GetAxis(1, axis.put()));
                Check(darkFirst->GetAxis(1, darkAxis.put()));
                Variant values;
                Check(darkAxis->GetValuesByArray(values.put()));
                Check(axis->SetValuesByArray(values));
            }
            corrected = SubtractBackground(result.get(), background.get());
        }
        ApplyResultAxisTypes(result.get());
        if (!corrected) AutoCorrectResult(result.get());
        if (eventInfo) {
            eventInfo->put_Description(BStr(u"CCD Result").get());
            eventInfo->AttachResults(result.get());
        }
    } catch (const _com_error& error) {
        // Reported from the thread; the next request runs as usual.
        try {
            ReportComError(error, "CQVCCDBase::AsyncDataAcquisition");
        } catch (const _com_error&) {
        }
        return;
    }
    result.reset();
    CountResult();
    if (!m_pEventWindow) return;
    // Never under the command lock: a client's handler may call the engine.
    if (TakeAbort())
        m_pEventWindow->PostMessage(QVMSG_UPDATE, kQVUpdateAcquisition, eventInfo.detach());
    else
        m_pEventWindow->SendMessage(QVMSG_UPDATE, kQVUpdateAcquisition, eventInfo.detach());
}

// ---- results ----

HRESULT CQVCCDBase::GetResult(IQVResultsObject** result) {
    FetchResult(result, true);
    return S_OK;
}

void CQVCCDBase::FetchResult(IQVResultsObject** result, bool scale) {
    Reported("CQVCCDBase::GetResult", [&] {
        if (m_results) {
            m_results->Clear();
            m_results.reset();
        }
        Check(com::createInstance(kQVResultsProgId, &m_results));
        int32_t width = 0, height = 0;
        GetChipSize(&width, &height);
        Exchange(qv_std_detector_get_result,
                 {{qv_pid_detector_result, Variant(static_cast<com::IDispatch*>(m_results.get()))}});
        ComPtr<IQVResultsObject> handed(m_results);
        // The caller holds the acquired result from here on: a normalisation
        // that fails leaves it that one.
        if (result) *result = ComPtr<IQVResultsObject>(handed).detach();
        VARIANT_BOOL normalize = VARIANT_FALSE;
        GetAutoNormalize(&normalize);
        if (normalize) {
            if (!m_normalizedResults) Check(com::createInstance(kQVResultsProgId, &m_normalizedResults));
            m_normalizedResults->Clear();
            double reference = 1.0;
            ReadReferenceValue(&reference);
            // Dividing by 0 would turn every value into an infinity.
            if (!(std::isfinite(reference) && reference != 0.0))
                ReportError(E_INVALIDARG, "No reference value to normalise the result by",
                            "CQVCCDBase::GetResult");
            ComPtr<IQVDataObject> object;
            for (handed->GetFirstDataObject(object.put()); object;
                 handed->GetNextDataObject(object.put())) {
                ComPtr<IQVDataObject> copy;
                Check(object->MakeCopy(copy.put()));
                Check(copy->ConvertToDouble());
                Check(copy->DoOperation(qvDivide, Variant(reference), Variant::missing()));
                Check(m_normalizedResults->AppendDataObject(copy.get(), Variant::missing()));
            }
            handed = ComPtr<IQVResultsObject>(m_normalizedResults);
            if (result) {
                (*result)->Release();
                *result = ComPtr<IQVResultsObject>(handed).detach();
            }
        }
        if (scale) ScaleToCountsPerSecond(handed.get());
    });
}

namespace {

// The only data object of a result; null when it has none or several.
ComPtr<IQVDataObject> OnlyDataObject(IQVResultsObject* result) {
    ComPtr<IQVDataObject> first, next;
    result->GetFirstDataObject(first.put());
    if (!first) return {};
    result->GetNextDataObject(next.put());
    return next ? ComPtr<IQVDataObject>() : first;
}

}  // namespace

bool CQVCCDBase::SubtractBackground(IQVResultsObject* result, IQVResultsObject* background) {
    int32_t units = 0;
    GetDefaultUnits(qvutDataUnits, &units, nullptr);
    if (units == qvuCountsPerSecond && m_IntegrationTime > 0.0) {
        // Both frames scaled and subtracted in one pass where the result and
        // the background are one frame each of a kind the pass takes.
        const ComPtr<IQVDataObject> light = OnlyDataObject(result);
        const ComPtr<IQVDataObject> dark = light ? OnlyDataObject(background) : ComPtr<IQVDataObject>();
        ComPtr<QVCOMMONOBJECTSLib::IQVScaledDifference> fused;
        if (dark) light->QueryInterface(QVCOMMONOBJECTSLib::IQVScaledDifference::iid, fused.putVoid());
        // The offset correction of AutoCorrectResult in the same pass; its
        // first frame only takes the reference level, after the pass.
        const bool level = m_autoCorrect && !m_autoCorrectReferencePending;
        int32_t leadingMean = 0;
        if (fused && fused->SubtractScaled(dark.get(), 1.0 / m_IntegrationTime, level,
                                           m_rangeModePixelOverlap / 2, m_autoCorrectEndLevel,
                                           &leadingMean) == S_OK) {
            for (IQVDataObject* object : {light.get(), dark.get()}) {
                ComPtr<IQVDataProvider> provider;
                if (SUCCEEDED(object->QueryInterface(IQVDataProvider::iid, provider.putVoid())))
                    provider->SetPropertyValue(qvDIPYAxisUnitsString, Variant(u"CPS"));
            }
            if (m_autoCorrect) {
                if (level) {
                    m_autoCorrectStartLevel = leadingMean;
                    m_autoCorrectEndLevel = CorrectionMean(light.get(), true);
                } else {
                    CorrectDataObject(light.get());
                }
            }
            return true;
        }
    }
    // Each scaled as GetResult scales it (a failure reported as there),
    // then the background taken off.
    for (IQVResultsObject* each : {background, result})
        Reported("CQVCCDBase::GetResult", [&] { ScaleToCountsPerSecond(each); });
    Check(result->DoOperation(qvSubtract, Variant(static_cast<com::IDispatch*>(background)),
                              Variant::missing()));
    return false;
}

HRESULT CQVCCDBase::ScaleToCountsPerSecond(IQVResultsObject* result) {
    int32_t units = 0;
    GetDefaultUnits(qvutDataUnits, &units, nullptr);
    if (units != qvuCountsPerSecond) return S_OK;
    // No rate without a time: the values stay counts and the caller is told.
    if (!(m_IntegrationTime > 0.0))
        ReportError(E_INVALIDARG, "Counts per second need an integration time above 0",
                    "CQVCCDBase::GetResult");
    const double factor = 1.0 / m_IntegrationTime;
    ComPtr<IQVDataObject> object;
    for (result->GetFirstDataObject(object.put()); object; result->GetNextDataObject(object.put())) {
        Check(object->DoOperation(qvMultiply, Variant(factor), Variant::missing()));
        ComPtr<IQVDataProvider> provider;
        if (SUCCEEDED(object->QueryInterface(IQVDataProvider::iid, provider.putVoid())))
            provider->SetPropertyValue(qvDIPYAxisUnitsString, Variant(u"CPS"));
    }
    return S_OK;
}
