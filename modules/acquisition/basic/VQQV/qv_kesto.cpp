// The fast (KESTO) series of VQQV: a burst of short exposures in the
// component's hardware time-based mode. The command prepares it and
// answers its frame period, starts it, stops it, or measures a time
// profile; the acquisition job discards the first frames and writes the
// kept ones into the caller's buffer as far as it reaches and into the
// frame store beyond, from which later requests take them.

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "modules/acquisition/basic/VQQV/qv_detector.h"
#include "modules/acquisition/basic/VQQV/qv_trace.h"
#include "modules/acquisition/basic/VQQV/zone_copy.h"
#include "platform/com/safe_array.h"
#include "sdk/module_utils.h"

namespace vqqv {

namespace {

enum class FrameWait { kEnded, kStopped, kLate };

}  // namespace

void CVQDetector::PollAndPump() {
    if (m_Done == 0 && m_nFrames >= 2 && m_qvCCD) {
        com::VariantBool busy;
        busy.value = VARIANT_TRUE;
        if (SUCCEEDED(m_qvCCD->AcquisitionBusy(&busy)) && busy.value == VARIANT_FALSE) {
            Recv(100, nullptr);
            m_Done = 1;
            return;
        }
    }
    com::ThreadDispatcher::current()->pump();
}

HRESULT CVQDetector::RunKesto(int32_t mode, int32_t size, double* delay, double expo,
                              int32_t extraSteps, CVQStatus* ctx) {
    int32_t format = 0;
    GetData(0, 0, nullptr, 0, &format, ctx);
    if (!m_bInitialised || !m_qvCCD) return S_OK;
    std::lock_guard lock(m_Lock);
    return RunKestoLocked(mode, size, delay, expo, extraSteps, ctx);
}

HRESULT CVQDetector::RunKestoLocked(int32_t mode, int32_t size, double* delay, double expo,
                                    int32_t extraSteps, CVQStatus* ctx) {
    CVQDebugEntry trace(m_nTrace, "Kesto", mode, size);
    m_nCopyIndex = 0;
    const int32_t index = InstanceIndex(ctx);
    if (index < 0 || !m_qvCCD) return E_FAIL;
    const CVQVar dev = Dev(ctx, index), par = Par(ctx, index);
    double scratch = 0;
    if (!delay) delay = &scratch;
    if (mode == 1) {
        Stop(ctx);
        m_nTrigInState = 1;
        m_nExtraSteps = 0;
        SetExtTrigger(0, ctx);
        return S_OK;
    }
    if (StopRequested(ctx)) return E_FAIL;
    int32_t n = static_cast<int32_t>(dev["Extra"]) + 1;
    if (mode != 2) {
        if (mode == 0) {
            n += extraSteps;
            m_nExtraSteps = extraSteps;
        } else {
            n = 0;
            m_nExtraSteps = 0;
        }
        m_nFrames = size + n;
        if (expo < 0) expo = 0;
        m_dFastExpo = expo;
        par["Expo"] = expo;
        if (FAILED(ApplySettings(ctx))) return E_FAIL;
        const CVQVar pane = CurrentRoot(ctx)["Info"]["Pane"][0];
        if (mode == 3) {
            *delay = static_cast<double>(dev["TimeDelay"]) + expo;
            if (FAILED(Synchro(size + n, ctx, 0))) return E_FAIL;
            m_qvCCD->put_IntegrationTime(expo);
            m_qvCCD->put_TimeInterval(*delay);
            m_qvCCD->get_TimeInterval(delay);
            double accepted = 0;
            m_qvCCD->get_IntegrationTime(&accepted);
            if (accepted < *delay) dev["TimeDelay"] = *delay - accepted;
            pane = "Acquiring KESTO time profile";
        } else {
            UpdateKestoDelay(dev, ctx);
            int32_t a = dev["KestoADC"];
            const int32_t e = static_cast<int32_t>(par["EMCCD"]) & 3;
            if (e == 3 && a < 3) a += 3;
            if (e == 1 && a >= 3) a -= 3;
            *delay = static_cast<double>(dev["KestoDelay"][a]) * 0.001 + expo;
            if (FAILED(Synchro(size + n, ctx, 1))) return E_FAIL;
            m_qvCCD->put_IntegrationTime(expo);
            if (mode == 4) pane = "Waiting trigger signal";
        }
        if (FAILED(SetZones(ctx, false))) return E_FAIL;
        com::VariantBool ready;
        ready.value = VARIANT_FALSE;
        m_qvCCD->get_ReadyForAcquisition(&ready);
        com::ThreadDispatcher::current()->pump();
        if (ready.value == VARIANT_FALSE) return E_FAIL;
        if (mode == 0) return S_OK;
    } else {
        n += m_nExtraSteps;
        if (m_nPrepared > n) {
            // A single acquisition came in between: the same series again.
            const int32_t prepared = m_nPrepared;
            m_nPrepared = 0;
            if (FAILED(RunKestoLocked(0, prepared - n, &scratch, m_dFastExpo, m_nExtraSteps, ctx)))
                return E_FAIL;
        }
    }
    trace.Write("open");
    m_qvCCD->OpenShutter();
    m_nSkip = n;
    if (n >= 1) {
        trace.Write("start");
        m_Done = 0;
        m_qvCCD->StartAcquisition(VARIANT_TRUE);
    }
    return S_OK;
}

bool CVQDetector::CopyStoredFrame(void* buffer, int32_t size, int32_t* format) {
    std::lock_guard lock(m_Lock);
    const int32_t i = m_nCopyIndex;
    // A stored frame goes only into a buffer that holds it whole; a smaller
    // request is an acquisition of its own.
    const size_t room =
        size > 0 ? static_cast<size_t>(size) * static_cast<size_t>(m_nFrameSampleBytes.load()) : 0;
    if (i <= 0 || m_Store.FrameBytes() > room) return false;
    if (!m_Store.HandOut(static_cast<size_t>(i), buffer)) return false;
    TraceLine(m_nTrace, "copy", i);
    m_nCopyIndex = i + 1;
    if (format) *format = m_nFrameSampleBytes == 2 ? kFormatSixteenBit : kFormatThirtyTwoBit;
    return true;
}

HRESULT CVQDetector::FastFrames(void* buffer, int32_t size, CVQStatus* ctx, int32_t* format) {
    const int32_t index = InstanceIndex(ctx);
    if (index < 0) return E_FAIL;
    const CVQVar dev = Dev(ctx, index), par = Par(ctx, index);
    if (FAILED(SetZones(ctx, false))) return E_FAIL;
    const int32_t kept = m_nFrames - m_nSkip;
    m_Store.Begin();
    std::vector<com::Variant> zones(static_cast<size_t>(m_nZones < 1 ? 1 : m_nZones));
    struct Withdraw {
        CVQDetector& d;
        ~Withdraw() {
            std::lock_guard lock(d.m_ZoneLock);
            d.m_pZones = nullptr;
        }
    } withdraw{*this};
    {
        std::lock_guard lock(m_ZoneLock);
        m_pZones = &zones;
    }
    // Each frame is waited for as long as a single exposure of the series'
    // integration time.
    double held = 0;
    m_qvCCD->get_IntegrationTime(&held);
    const int64_t frameWaitMs = ExposureWaitMs(std::max(held, m_dFastExpo));
    // Waits for the frame in progress. An edited parameter does not cut a
    // frame short: the series runs to its end with the settings it was
    // prepared with, and no frame is copied unended.
    const auto wait = [&] {
        const int64_t end = NowMs(ctx) + frameWaitMs;
        while (m_Done == 0 && !StopRequested(ctx)) {
            PollAndPump();
            if (m_Done != 0) break;
            if (NowMs(ctx) >= end) return FrameWait::kLate;
            com::ThreadDispatcher::current()->waitAndPump(std::chrono::milliseconds(1));
        }
        return m_Done > 0 ? FrameWait::kEnded : FrameWait::kStopped;
    };
    // A frame that never ends fails the series, as a single exposure would.
    const auto late = [&] {
        Stop(ctx);
        Report(kSource, 1, "The acquisition did not end in time", ctx);
        return E_FAIL;
    };
    while (m_nSkip > 0) {
        TraceLine(m_nTrace, "skip", m_nSkip);
        const FrameWait skipped = wait();
        if (skipped == FrameWait::kLate) return late();
        if (skipped == FrameWait::kStopped) break;
        if (--m_nSkip <= 0) break;
        if (StopRequested(ctx)) {
            Stop(ctx);
            return E_FAIL;
        }
        m_Done = 0;
        m_qvCCD->StartAcquisition(VARIANT_TRUE);
    }
    const bool reversed = (static_cast<int32_t>(par["EMCCD"]) & 0xB) == 0xB;
    const int32_t b = std::max(1, m_nBinning);
    const int32_t dark = dev["Dark"][static_cast<int32_t>(par["DarkIndex"])];
    size_t elementBytes = 4, frameBytes = 0;
    int32_t points = 0;
    int64_t first = m_nFirstPixel;
    int32_t inBuffer = 0;  // the frames that went into the caller's buffer, from frame 0
    for (int32_t i = 0; i < kept && !StopRequested(ctx); ++i) {
        TraceLine(m_nTrace, "start", i + 1);
        m_Done = 0;
        m_qvCCD->StartAcquisition(VARIANT_TRUE);
        const FrameWait taken = wait();
        if (taken == FrameWait::kLate) return late();
        if (taken == FrameWait::kStopped) break;
        com::Variant& zone = zones[0];
        if ((zone.vt & VT_ARRAY) == 0 || !zone.parray || com::SafeArrayGetDim(zone.parray) != 1)
            break;
        int32_t lo = 0, hi = -1;
        com::SafeArrayGetLBound(zone.parray, 1, &lo);
        com::SafeArrayGetUBound(zone.parray, 1, &hi);
        const int32_t width = hi - lo + 1;
        VARTYPE type = VT_EMPTY;
        com::SafeArrayGetVartype(zone.parray, &type);
        const bool wide = type == VT_I4 || type == VT_UI4;
        // The copy reads 32-bit samples from 32-bit arrays and 16-bit samples
        // from the others: an array of other elements (bytes) is no frame, and
        // is never read past its end.
        if (com::SafeArrayGetElemsize(zone.parray) != (wide ? 4u : 2u)) break;
        if (i == 0) {
            elementBytes = wide ? 4 : 2;
            // The frames keep the source's width: 16-bit frames are 16-bit samples.
            m_nFrameSampleBytes = static_cast<int32_t>(elementBytes);
            if (format) *format = wide ? kFormatThirtyTwoBit : kFormatSixteenBit;
            points = std::min({(width - m_nFirstPixel) / b, size, m_nPointLimit});
            if (points < 0) points = 0;
            frameBytes = static_cast<size_t>(points) * elementBytes;
            if (!m_Store.Reserve(frameBytes, static_cast<size_t>(kept)))
                break;  // no store: the frames end here
            first = reversed ? int64_t{m_nChipWidth} - int64_t{m_nPointLimit} * b - m_nFirstPixel
                             : m_nFirstPixel;
        }
        // The source must hold every element the copy reads.
        if (first < 0 || first + static_cast<int64_t>(points) * b > width) break;
        const size_t offset = frameBytes * static_cast<size_t>(i);
        const bool intoBuffer = offset + frameBytes <= static_cast<size_t>(size) * elementBytes;
        uint8_t* to = intoBuffer ? static_cast<uint8_t*>(buffer) + offset
                                 : m_Store.Slot(static_cast<size_t>(i));
        void* data = nullptr;
        if (FAILED(com::SafeArrayAccessData(zone.parray, &data))) break;
        const auto copy = [&] {
            if (wide)
                CopyFramePoints(static_cast<const uint32_t*>(data) + first, points, b, dark,
                                reinterpret_cast<uint32_t*>(to), reversed);
            else
                CopyFramePoints(static_cast<const uint16_t*>(data) + first, points, b, dark,
                                reinterpret_cast<uint16_t*>(to), reversed);
        };
        // The store is the module's own; the caller's buffer only while the caller waits.
        const bool copied = intoBuffer ? IntoRequest(copy) : (copy(), true);
        com::SafeArrayUnaccessData(zone.parray);
        if (!copied) break;
        if (intoBuffer) inBuffer = i + 1;
        m_Store.Taken(static_cast<size_t>(i));
    }
    // The next request takes the first frame the caller's buffer did not
    // hold: the store's slots of the frames before it hold none.
    m_nCopyIndex = std::max(1, inBuffer);
    return S_OK;
}

}  // namespace vqqv
