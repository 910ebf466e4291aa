// The spectrofluorometer's detector, acquisition, phosphorescence, lamp and
// source-mode commands.

#include <cmath>
#include <cstdio>

#include "hardware/QVHardware/fluorescence/glowmark_usb.h"
#include "hardware/QVHardware/fluorescence/glowmark_params.h"
#include "hardware/QVHardware/usb_ccd/controller_lists.h"
#include "platform/os/clock.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using QVSYSTEMLIBLib::IQVDataObject;
using QVSYSTEMLIBLib::IQVDataProvider;
using qvglowmark::format;
using qvglowmark::param;
using qvglowmark::paramBool;
using qvglowmark::paramDouble;
using qvglowmark::paramNotANumber;
using qvglowmark::paramU32;

// Gives the caller a reference it has to release, as the time conversion in DetectorCommand does.
// The lookup's HRESULT is not passed on: a null pointer is the only sign of failure, so each
// caller tests for it.
IQVConverter* CQVGlowmarkUSB::DetectorConverter(int32_t channel) {
    IQVConverter* converter = nullptr;
    GetControlledDeviceConverter(&converter, QVSYSTEMLIBLib::qvDevClassDetector, Variant(channel),
                                 QVSYSTEMLIBLib::qvDevTypeSCD);
    return converter;
}

IQVConverter* CQVGlowmarkUSB::MonoConverter(int32_t mono) {
    IQVConverter* converter = nullptr;
    GetControlledDeviceConverter(&converter, QVSYSTEMLIBLib::qvDevClassMono, Variant(mono),
                                 QVSYSTEMLIBLib::qvDevTypeMono);
    return converter;
}

// Equal units are answered before the converter is touched, so a null converter does no harm in
// that case; with different units it must not be null. On failure *result keeps its old value, and
// callers have to go by the returned bool.
bool CQVGlowmarkUSB::Convert(IQVConverter* converter, double value, int32_t from, int32_t to,
                             double* result) {
    if (from == to) {
        *result = value;
        return true;
    }
    Variant out;
    if (FAILED(converter->Convert(Variant(value), QVSYSTEMLIBLib::qvUnits(from),
                                  QVSYSTEMLIBLib::qvUnits(to), out.put())) ||
        FAILED(out.changeType(VT_R8)))
        return false;
    *result = out.dblVal;
    return true;
}

std::function<HRESULT(uint16_t*)> CQVGlowmarkUSB::ByteRead(uint8_t request, uint16_t index,
                                                          uint16_t value) {
    // Widens a one-byte answer to the 16-bit form that WaitFor's condition takes. The function
    // captures this, so it must not outlive the controller object. The value is written even when
    // the request failed, which makes the HRESULT the thing to test first.
    return [this, request, index, value](uint16_t* v) {
        uint8_t b = 0;
        const HRESULT r = ReadRequest8(request, index, value, &b);
        *v = b;
        return r;
    };
}

// Waits until bit 0 of the group's status answer is clear, for no longer than m_MoveLimit. An
// answer of 0x02 ends the wait, 0x03 does not. Callers in the phosphorescence commands drop the
// result: there a failed wait is reported but the command goes on.
HRESULT CQVGlowmarkUSB::BusyWait(uint8_t group, uint16_t value, const char* message,
                                 const char* function) {
    HRESULT hr = S_OK;
    if (!WaitFor(ByteRead(group, 0x06, value), [](uint16_t v) { return (v & 1) == 0; }, m_MoveLimit,
                 nullptr, &hr))
        return FailWait(hr, message, function);
    return S_OK;
}

HRESULT CQVGlowmarkUSB::WaitAcquisitionIdle(uint8_t device, const char* function) {
    HRESULT hr = S_OK;
    // Both 0x80 and 0x10 have to be clear. A status of 0x01 counts as idle, since bit 0 is not
    // part of the test, while 0x11 keeps the wait going.
    if (!WaitFor(ByteRead(kAcquisition, 0x09, device), [](uint16_t v) { return (v & 0x90) == 0; },
                 m_MoveLimit, nullptr, &hr)) {
        const HRESULT failed = FailWait(hr, "Command Failed: Get Acquisition Status", function);
        // A failed status read only ends the wait and the start goes on; a
        // wait that ran out of time or was aborted fails the start.
        if (hr == kQVWaitTimedOut || hr == E_ABORT) return failed;
    }
    return S_OK;
}

HRESULT CQVGlowmarkUSB::StartAcquisitionRequest(uint8_t device, const char* function) {
    // Claims the acquisition for this device. Until the member is set back to -1, the single-frame
    // and phosphorescence starts of other devices return at once, because one request delivers the
    // values of all three channels.
    m_nAcqDevice = device;
    const HRESULT hr = SendRequest(kAcquisition, 0x01, device);
    if (hr != S_OK) return Fail(hr, "Command Failed: Start Acquisition", function);
    // MarkStarted has to come first: it sets the received count to 0, and once SignalStart has
    // woken the data thread that count belongs to the new series. Neither runs when the instrument
    // refused the request, so the data thread stays asleep.
    m_pAcqState->MarkStarted();
    m_pAcqState->SignalStart();
    return S_OK;
}

HRESULT CQVGlowmarkUSB::PopSampleData(IQVParameterList* in, IQVParameterList* out, int32_t channel,
                                      bool phosphorescence) {
    ComPtr<IQVDataProvider> data = QVFirstDataProviderOf(in);
    // Checked before the pop because a pop removes the sample from its queue: a call without a
    // data provider must not cost a value.
    if (!data) return Fail(E_INVALIDARG, "Command Failed: Get Data - No Detector Result");
    CQVGlowmarkSample sample;
    const HRESULT hr = m_pAcqState->PopSample(channel, &sample, phosphorescence);
    // An empty queue gives 1, which is a success code to COM's FAILED test. The provider and the
    // output list are left untouched, so a caller has to compare with S_OK before it reads a
    // value.
    if (hr != 0) return hr;
    data->SetPropertyValue(QVSYSTEMLIBLib::qvDIPDataOverrange, Variant(sample.overRange));
    // Markers of the previous sample are removed first, as the provider is used again from sample
    // to sample. The three tests are independent: a status of 0xC0 sets both the trigger and the
    // paused marker.
    data->ClearEventMarkers();
    if (sample.status & 0x80) data->SetEventMarker(Variant(u"HW Trigger Event"));
    if (sample.status & 0x40) data->SetEventMarker(Variant(u"HW Data Paused"));
    if (sample.status & 0x20) data->SetEventMarker(Variant(u"HW Fifo Overflow"));
    out->Clear();
    out->AddParameter(Variant(sample.value), qv_pid_binary_data);
    out->AddParameter(Variant(sample.overRange), qv_pid_acq_over_range_status);
    out->AddParameter(Variant(uint8_t(sample.gain)), qv_pid_gain);
    return hr;
}

// --- detector and acquisition -------------------------------------------------------------

HRESULT CQVGlowmarkUSB::DetectorStartAcquisition(uint8_t device, IQVParameterList* in) {
    // Starts for several channels arrive one after another but lead to one request. In a
    // time-based series the running flag turns the later ones away; for a single frame it is the
    // device claim in m_nAcqDevice. The caller must have made sure that m_pAcqState exists.
    const char* function = "CQVGlowmarkUSB::DetectorStartAcquisition";
    m_bPhosRunning = false;
    CQVGlowmarkAcqState& state = *m_pAcqState;
    // With the shutter flag the acquisition is forced to one frame, whatever series was set up.
    // SetTimeBased(false) also clears the running flag, so the start is not skipped below. A
    // device that does not hold the claim leaves these settings alone.
    if (paramBool(in, qv_pid_shutter_flag)) {
        if (device == m_nAcqDevice || m_nAcqDevice == -1) {
            state.SetTimeBased(false);
            if (WriteRequest16(kAcquisition, 0x05, 0, 1) != S_OK)
                Fail(1, "Command Failed: Acquisition Set Total Frames to Complete", function);
            state.SetTotalFrames(1);
        }
        uint8_t ready = 0;
        ReadRequest8(kAcquisition, 0x1A, 0, &ready);
        m_bReadyRead = true;
    }
    // A series that is already running delivers this channel too, so its start has nothing left to
    // do. Going on would clear the queues under the other readers.
    if (state.GetRunning()) return S_OK;
    if (!state.GetTimeBased()) {
        if (device != m_nAcqDevice && m_nAcqDevice != -1) return S_OK;
        if (const HRESULT hr = WaitAcquisitionIdle(device, function); hr != S_OK) return hr;
    }
    // Old samples have to go before the request, not after it: once the instrument is started, the
    // data thread may append frames of the new series.
    state.ClearQueues();
    // The ready byte is read once before each start. When the ready command or the shutter branch
    // has already done so, the request is not repeated; its answer is not used here. Clearing the
    // flag afterwards makes the next start ask again.
    if (!m_bReadyRead) {
        uint8_t ready = 0;
        ReadRequest8(kAcquisition, 0x1A, 0, &ready);
    }
    m_bReadyRead = false;
    return StartAcquisitionRequest(device, function);
}

// Returns true when the command belongs to this group, even if it failed: success or failure is in
// *result. False means only that the command is not known here. Commands that depend on the shared
// acquisition state call needState first, which reports the error and sets the result itself.
bool CQVGlowmarkUSB::DetectorCommand(qvStdCmdSet cmd, IQVParameterList* in,
                                     IQVParameterList* out, HRESULT* result) {
    const uint8_t device = uint8_t(GetParameterAsLong(in, qv_pid_device_number));
    HRESULT& hr = *result;
    hr = S_OK;
    auto needState = [&]() {
        if (m_pAcqState) return true;
        hr = Fail(E_FAIL, "Command Failed: Not Initialized");
        return false;
    };
    // An absent unit, or one that cannot be read as an integer, falls back to m_nTimeUnit, the
    // unit in which times are exchanged with the instrument.
    auto units = [&]() {
        Variant u = param(in, qv_pid_units_default);
        if (u.isEmpty() || FAILED(u.changeType(VT_I4))) return m_nTimeUnit;
        return int32_t(u.lVal);
    };
    // A time from one unit into another through the detector's converter;
    // false (reported) without one, even when the units already agree.
    auto convertTime = [&](double value, int32_t from, int32_t to, double* converted) {
        IQVConverter* converter = DetectorConverter(device);
        if (!converter) return Fail(E_POINTER, "Converter NULL"), false;
        const bool ok = Convert(converter, value, from, to, converted);
        converter->Release();
        if (!ok) return Fail(E_POINTER, "Converter NULL"), false;
        return true;
    };
    // A value in the command's units into microseconds, or back.
    auto toMicro = [&](double value, uint32_t* micro) {
        // The converted time is held to the 32 bits of the request: -5 becomes 0 and 5000000000
        // becomes 4294967295. Without the limits a conversion outside the range would be
        // undefined. The fraction is cut off, so 2.9 becomes 2.
        double converted = value;
        if (!convertTime(value, units(), m_nTimeUnit, &converted)) return false;
        *micro = converted <= 0 ? 0u : converted >= 4294967295.0 ? UINT32_MAX : uint32_t(converted);
        return true;
    };
    auto fromMicro = [&](double micro, double* value) {
        return convertTime(micro, m_nTimeUnit, units(), value);
    };

    switch (cmd) {
        case qv_std_detector_set_exposure_time: {
            if (!needState()) return true;
            // A new exposure time makes an earlier ready answer stale, so the next start has to
            // ask the instrument again.
            m_bReadyRead = false;
            const double time = paramDouble(in, qv_pid_integration_time);
            if (time < 0.000001) m_Logger.Log(3400, "[%s] exposure time below 1 us", "PostCommandEx");
            uint32_t micro = 0;
            if (!toMicro(time, &micro)) {
                hr = E_POINTER;
                return true;
            }
            m_pAcqState->SetIntegrationTime(device, micro);
            // Gives up the claim of the last start, so that whichever device starts next can send
            // the request.
            m_nAcqDevice = -1;
            hr = WriteRequest32(kAcquisition, 0x0F, device, micro);
            if (hr != S_OK) Fail(hr, "Command Failed: Acquisition Set Integration Time");
            return true;
        }
        // Read from the instrument rather than from the stored state. The output list is cleared
        // only after both the request and the conversion have succeeded, so a failure leaves it as
        // it was.
        case qv_std_detector_get_exposure_time: {
            uint32_t micro = 0;
            hr = ReadRequest32(kAcquisition, 0x10, device, &micro);
            if (hr != S_OK) {
                Fail(hr, "Command Failed: Acquisition Get Integration Time");
                return true;
            }
            double value = 0;
            if (!fromMicro(micro, &value)) {
                hr = E_POINTER;
                return true;
            }
            out->Clear();
            out->AddParameter(Variant(value), qv_pid_integration_time);
            return true;
        }
        case qv_std_detector_set_gain: {
            // The gain is a 16-bit word: one that is no number, negative or
            // beyond 65535 is refused rather than sent cut to another gain.
            if (paramNotANumber(in, qv_pid_gain) ||
                !(paramDouble(in, qv_pid_gain) >= 0 && paramDouble(in, qv_pid_gain) <= 65535)) {
                hr = Fail(E_INVALIDARG, "Command Failed: Acquisition Set Detector Gain - Invalid Value");
                return true;
            }
            // The range test above is what makes this cast exact: 70000 would otherwise reach the
            // detector as 4464.
            const uint16_t gain = uint16_t(paramU32(in, qv_pid_gain));
            hr = WriteRequest16(kAcquisition, 0x0D, device, gain);
            if (hr != S_OK) Fail(hr, "Command Failed: Acquisition Set Detector Gain");
            return true;
        }
        case qv_std_detector_read_gain: {
            uint16_t gain = 0;
            hr = ReadRequest16(kAcquisition, 0x0E, device, &gain);
            if (hr != S_OK) {
                Fail(hr, "Command Failed: Acquisition Get Detector Gain");
                return true;
            }
            out->Clear();
            out->AddParameter(Variant(gain), qv_pid_gain);
            return true;
        }
        case qv_std_detector_start:
            if (!needState()) return true;
            hr = DetectorStartAcquisition(device, in);
            return true;
        // A failed status read is reported, but the command still succeeds and goes on with a
        // status of 0, which leaves the decision to the queue.
        case qv_std_detector_status: {
            uint8_t status = 0;
            if (ReadRequest8(kAcquisition, 0x09, device, &status) != S_OK) {
                Fail(1, "Command Failed: Acquisition Get Status");
                status = 0;
            }
            // Busy here means that no sample can be fetched yet. In a running series one queued
            // value is enough to end it, even though frames are still coming in. Outside a series
            // the 0x80 bit comes first: a status of 0x80 is busy even with a value queued. Without
            // an acquisition state the answer stays busy.
            bool busy = true;
            if (m_pAcqState) {
                if (m_pAcqState->GetRunning())
                    busy = !m_pAcqState->HasData(device);
                else if (status & 0x80)
                    busy = true;
                else
                    busy = !m_pAcqState->HasData(device);
            }
            out->Clear();
            out->AddParameter(Variant(busy), qv_pid_status);
            out->AddParameter(Variant((status & 1) != 0), qv_pid_parameter_value);
            return true;
        }
        case qv_std_detector_stop: {
            // The claim is given up even when no stop has to be sent, so the next start may come
            // from any device. With the abort flag already set, a second stop sends nothing.
            m_nAcqDevice = -1;
            if (!m_pAcqState || m_pAcqState->GetAborting()) return true;
            // Set before the request goes out, so that StoreRecords drops a transfer that
            // completes while the instrument is stopping. In the other order its frames could
            // still enter the queues.
            m_pAcqState->SetAborting(true);
            hr = StopAcquisitionRequest();
            if (hr != S_OK) Fail(hr, "Command Failed: Detector/Acquistion Stop");
            return true;
        }
        case qv_std_detector_get_data: {
            if (!needState()) return true;
            // A result of 1 means no sample was queued; it is passed on as it is and is not
            // reported as an error.
            hr = PopSampleData(in, out, device, false);
            return true;
        }
        case qv_std_detector_get_first_available_gain:
        case qv_std_detector_get_next_available_gain: {
            const bool first = cmd == qv_std_detector_get_first_available_gain;
            // These values are the answer at the end of the list, and for a device number above 2:
            // token -1, an empty name and a gain value of 1. A caller walks the list with one
            // first and then next until it sees the -1.
            int16_t token = -1;
            std::u16string name;
            double value = 1;
            if (device < 3) {
                auto& names = m_GainNames[device];
                auto& values = m_GainValues[device];
                auto& nameCursor = m_GainNameCursor[device];
                auto& valueCursor = m_GainValueCursor[device];
                // The cursors are iterators into the gain maps, and the flag tells whether they
                // were ever set. Comparing or advancing one before that would be undefined, so a
                // next without a first puts both at the end, from where they do not move.
                if (first || !m_bGainCursorSet[device]) {
                    nameCursor = names.begin();
                    valueCursor = values.begin();
                    m_bGainCursorSet[device] = true;
                    if (!first) {  // a next before any first: stays at the end
                        nameCursor = names.end();
                        valueCursor = values.end();
                    }
                } else {
                    // Never past the end.
                    if (nameCursor != names.end()) ++nameCursor;
                    if (valueCursor != values.end()) ++valueCursor;
                }
                if (nameCursor != names.end()) {
                    token = nameCursor->first;
                    name = nameCursor->second;
                    // Names and values are walked in step, not looked up by key, so both
                    // containers need the same entries in the same order. When the values run out
                    // first, the gain value falls back to 1.
                    value = valueCursor != values.end() ? valueCursor->second : 1;
                }
            }
            out->Clear();
            out->AddParameter(Variant(int32_t(token)), qv_pid_value_token);
            out->AddParameter(Variant(name), qv_pid_short_description);
            out->AddParameter(Variant(value), qv_pid_parameter_value);
            return true;
        }
        case qv_std_detector_ready_for_acquisition: {
            if (!needState()) return true;
            CQVGlowmarkAcqState& state = *m_pAcqState;
            bool ready = true;
            // One frame per series and one per transfer is the setting for anything that is not
            // time-based. Clearing the claim below lets the first start after this command send
            // the request, whichever device it comes from.
            int32_t frames = 1;
            uint32_t transfer = 1;
            m_nAcqDevice = -1;
            CQVOperatingModeInfo* mode = GetLocalOperatingMode(QVSYSTEMLIBLib::qvDevOpModeAcqHWTimeBased);
            Variant modeValue;
            bool timeBased = false;
            if (mode) {
                kestrola::com::VariantCopy(&modeValue, &mode->value);
                timeBased = SUCCEEDED(modeValue.changeType(VT_BOOL)) && modeValue.boolVal != VARIANT_FALSE;
            }
            // Both the acquisition state and the local operating mode have to say time-based; if
            // one of them does not, a single frame is set up. The mode is copied first because
            // changeType would otherwise alter the stored value.
            if (state.GetTimeBased() && timeBased) {
                frames = state.FramesFromTotalTime();
                const uint32_t interval = state.GetInterval();
                // Short intervals put more frames into one transfer, so the data thread is not
                // woken for each. An interval of 20000 gives 8 frames, a buffer of 128 bytes; one
                // of 100000 or more delivers each frame by itself.
                transfer = interval >= 100000 ? 1 : interval >= 10000 ? 8 : 32;
            } else {
                if (WriteRequest16(kAcquisition, 0x05, 0, 1) != S_OK)
                    Fail(1, "Command Failed: Acquisition Set Total Frames to Complete");
                state.SetTotalFrames(1);
            }
            hr = WriteRequest32(kAcquisition, 0x07, 0, transfer);
            if (hr != S_OK) {
                Fail(hr, "Command Failed: Acquisition Set Frame Transfer Count");
                return true;
            }
            // Follows only after the instrument has accepted the count, so that the buffer size
            // and the length of its transfers agree.
            state.SetTransferCount(transfer);
            // The total is sent only when it differs from the stored one. After the single-frame
            // branch both are 1 and the block is skipped. A total time of 10000000000 over an
            // interval of 100000 asks for 100001 frames: the answer is then not ready, and one
            // frame is set instead.
            if (state.GetTotalFrames() != frames) {
                // Outside the 16-bit counter (a total time below zero gives
                // a count below zero) no series is set up.
                if (frames < 0 || frames > 65535) {
                    ready = false;
                    frames = 1;
                }
                hr = WriteRequest16(kAcquisition, 0x05, 0, uint16_t(frames));
                if (hr != S_OK) {
                    Fail(hr, "Command Failed: Acquisition Set Total Frames to Complete");
                    return true;
                }
                state.SetTotalFrames(frames);
            }
            // A byte other than 0 means the instrument is not ready. It can only turn the answer
            // to false: a frame count refused above stays refused even when the instrument reports
            // ready.
            uint8_t notReady = 0;
            hr = ReadRequest8(kAcquisition, 0x1A, 0, &notReady);
            if (hr != S_OK) {
                Fail(hr, "Command Failed: Acquisition Get Ready For Acquisition");
                return true;
            }
            m_bReadyRead = true;
            if (notReady) ready = false;
            out->Clear();
            out->AddParameter(Variant(ready), qv_pid_detector_ready_for_acquisition);
            return true;
        }
        case qv_std_detector_set_multiacq_shutter_mode:
        case qv_std_detector_get_multiacq_shutter_mode: {
            const bool set = cmd == qv_std_detector_set_multiacq_shutter_mode;
            // The modes are kept in an array with entries for devices 0 and 1, so the test also
            // guards the index used below.
            if (device > 1) {
                hr = Fail(1, set ? "Command Failed: Shutter Set Multiacq Shutter Mode - Invalid Device Number"
                                 : "Command Failed: Shutter Get Multiacq Shutter Mode - Invalid Device Number");
                return true;
            }
            if (!set) {
                out->AddParameter(Variant(m_nMultiAcqShutterMode[device]), qv_pid_parameter_value);
                return true;
            }
            // Mode 3 is sent as 2, the same byte as mode 2, but is stored as 3. That is why the
            // read-back uses the stored mode: the byte alone could not tell the two apart.
            const int32_t mode = GetParameterAsLong(in, qv_pid_detector_multiacq_shutter_mode);
            uint8_t byte = 1;
            int32_t stored = mode;
            if (mode >= 0 && mode <= 2)
                byte = uint8_t(mode);
            else if (mode == 3)
                byte = 2;
            else
                stored = 0;
            m_nMultiAcqShutterMode[device] = stored;
            hr = WriteRequest8(kShutter, 0x07, 2, byte);
            if (hr != S_OK) Fail(hr, "Command Failed: Shutter Set Multiacq Shutter Mode");
            return true;
        }
        case qv_std_detector_set_multiacq_time_interval: {
            if (!needState()) return true;
            m_bReadyRead = false;
            uint32_t micro = 0;
            if (!toMicro(paramDouble(in, qv_pid_parameter_value), &micro)) {
                hr = E_POINTER;
                return true;
            }
            hr = WriteRequest32(kAcquisition, 0x13, device, micro);
            if (hr != S_OK) {
                Fail(hr, "Command Failed: Acquisition Set Inverval");
                return true;
            }
            // The state changes only after the instrument has taken the interval. Setting an
            // interval is enough to make the acquisition time-based; the number of frames is
            // worked out later, by the ready command.
            m_pAcqState->SetTimeBased(true);
            m_pAcqState->SetInterval(micro);
            return true;
        }
        case qv_std_detector_get_multiacq_time_interval:
        case qv_std_detector_get_multiacq_time_total: {
            // Only the total time's read-back asks for the ready byte anew.
            if (cmd == qv_std_detector_get_multiacq_time_total) m_bReadyRead = false;
            // Both read-backs start from the interval. The total is then built from it and the
            // instrument's frame count, not from the total time that was set. If 1000 was asked
            // for with an interval of 100, 11 frames were set up and the total comes back as 1100.
            uint32_t micro = 0;
            hr = ReadRequest32(kAcquisition, 0x14, device, &micro);
            if (hr != S_OK) {
                Fail(hr, "Command Failed: Acquisition Get Interval Time");
                return true;
            }
            double value = 0;
            if (!fromMicro(micro, &value)) {
                hr = E_POINTER;
                return true;
            }
            if (cmd == qv_std_detector_get_multiacq_time_interval) {
                out->Clear();
                out->AddParameter(Variant(value), qv_pid_integration_time);
                return true;
            }
            uint16_t frames = 0;
            hr = ReadRequest16(kAcquisition, 0x06, 0, &frames);
            if (hr != S_OK) {
                Fail(hr, "Command Failed: Acquisition Get Total Frames to Complete");
                return true;
            }
            out->Clear();
            // The interval as the 32-bit count it is in the asked unit, held at its ends.
            const double interval = value <= 0 ? 0.0 : value >= 4294967295.0 ? 4294967295.0 : std::floor(value);
            out->AddParameter(Variant(double(frames) * interval), qv_pid_parameter_value);
            return true;
        }
        case qv_std_detector_set_multiacq_time_total: {
            if (!needState()) return true;
            m_bReadyRead = false;
            const double total = paramDouble(in, qv_pid_parameter_value);
            double micro = total;
            if (!convertTime(total, units(), m_nTimeUnit, &micro)) {
                hr = E_POINTER;
                return true;
            }
            // Nothing is sent to the instrument here. The total time is kept as a double without
            // limits, and FramesFromTotalTime turns it into a count when the ready command runs,
            // so interval and total may be set in either order before that.
            m_pAcqState->SetTimeBased(true);
            m_pAcqState->SetTotalTime(device, micro);
            return true;
        }
        case qv_std_detector_set_multiacq_count: {
            const double frames = paramDouble(in, qv_pid_parameter_value);
            // Written as a negated range so that a NaN, for which both comparisons are false, is
            // refused as well. The fraction is cut off afterwards: 5.7 sets 5 frames.
            if (!(frames >= 0 && frames <= 65535)) {  // NaN included
                hr = Fail(1, "Command Failed: Acquisition Set Total Frames to Complete - Invalid Value");
                return true;
            }
            hr = WriteRequest16(kAcquisition, 0x05, 0, uint16_t(frames));
            if (hr != S_OK) {
                Fail(hr, "Command Failed: Acquisition Set Total Frames to Complete");
                return true;
            }
            // Kept in step with the instrument, because StoreRecords stops taking records once
            // this total is reached.
            if (m_pAcqState) m_pAcqState->SetTotalFrames(int32_t(frames));
            return true;
        }
        case qv_std_detector_get_multiacq_count: {
            uint16_t frames = 0;
            hr = ReadRequest16(kAcquisition, 0x06, 0, &frames);
            if (hr != S_OK) {
                Fail(hr, "Command Failed: Acquisition Get Total Frames to Complete");
                return true;
            }
            out->AddParameter(Variant(uint32_t(frames)), qv_pid_parameter_value);
            return true;
        }
        case qv_std_set_operating_mode_value: {
            // The mode list is updated first, then the acquisition state is brought into line with
            // it. Any value that does not read as true switches time-based off, and that also ends
            // the running flag of a series in progress.
            UpdateLocalOperatingMode(in);
            CQVOperatingModeInfo* mode = GetLocalOperatingMode(QVSYSTEMLIBLib::qvDevOpModeAcqHWTimeBased);
            if (mode && m_pAcqState) {
                Variant value;
                kestrola::com::VariantCopy(&value, &mode->value);
                m_pAcqState->SetTimeBased(SUCCEEDED(value.changeType(VT_BOOL)) &&
                                          value.boolVal != VARIANT_FALSE);
            }
            return true;
        }
        case qv_std_detector_pause:
            hr = SendRequest(kAcquisition, 0x03, 0);
            if (hr != S_OK) Fail(hr, "Command Failed: Detector/Acquistion Pause");
            return true;
        case qv_std_detector_continue:
            hr = SendRequest(kAcquisition, 0x04, 0);
            if (hr != S_OK) Fail(hr, "Command Failed: Detector/Acquistion Continue");
            return true;
        case qv_std_software_assert_hardware_trigger:
            hr = SendRequest(kAcquisition, 0x19, 0);
            if (hr != S_OK) Fail(hr, "Command Failed: Force Acq Trigger (Software Assert)");
            return true;
        // Leaves *result at S_OK, so a caller has to go by the returned false and not by the
        // result.
        default: return false;
    }
}

// --- phosphorescence, lamps and source mode --------------------------------------------------

void CQVGlowmarkUSB::SendPhosParameters() {
    // Sends the four stored settings one after another. A refused one is reported and the rest
    // still go out, and since nothing is returned, callers cannot tell. The acquisition state is
    // set to one frame, so StoreRecords takes a single record per phosphorescence start.
    const char* function = "CQVGlowmarkUSB::SendPhosParameters";
    if (WriteRequest32(kAcquisition, 0x20, 0, m_nFlashDelay) != S_OK)
        Fail(1, "Command Failed: Detector/Acquistion Set Phos Flash Delay", function);
    if (WriteRequest32(kAcquisition, 0x22, 0, m_nTimePerFlash) != S_OK)
        Fail(1, "Command Failed: Detector/Acquistion Set Phos Time Per Flash", function);
    if (WriteRequest32(kAcquisition, 0x24, 0, m_nFlashCount) != S_OK)
        Fail(1, "Command Failed: Detector/Acquistion Set Phos Flash Count", function);
    if (m_pAcqState) m_pAcqState->SetTotalFrames(1);
    if (WriteRequest32(kAcquisition, 0x1E, 0, m_nSampleWindow) != S_OK)
        Fail(1, "Command Failed: Detector/Acquistion Set Phos Sample Window", function);
}

HRESULT CQVGlowmarkUSB::DetectorStartAcquisitionPhos(uint8_t device, IQVParameterList*) {
    const char* function = "CQVGlowmarkUSB::DetectorStartAcquisitionPhos";
    // Set before the claim is tested, so the flag also holds when another device has already sent
    // the request for this measurement.
    m_bPhosRunning = true;
    if (device != m_nAcqDevice && m_nAcqDevice != -1) return S_OK;
    HRESULT hr = WaitAcquisitionIdle(device, function);
    if (hr != S_OK) return hr;
    // The settings have to reach the instrument before its ready byte is read, so that the answer
    // applies to them. Unlike the detector start, a failed ready read ends this one, before the
    // queues are cleared.
    SendPhosParameters();
    uint8_t ready = 0;
    hr = ReadRequest8(kAcquisition, 0x1A, 0, &ready);
    m_bReadyRead = true;
    if (hr != S_OK) return Fail(hr, "Command Failed: Acquisition Get Ready For Acquisition", function);
    m_pAcqState->ClearQueues();
    m_bReadyRead = false;
    return StartAcquisitionRequest(device, function);
}

// Moves the source mode between two numberings that lie 6 apart. With m_bFerrowinHost set, 1 to 3
// become 7 to 9; without it, 7 to 9 become 1 to 3. Mode 2 thus turns into 8 and back. Any other
// mode is left as it is, and nothing is written when the mode already fits.
void CQVGlowmarkUSB::CheckSouceMode() {
    const char* function = "CQVGlowmarkUSB::CheckSouceMode";
    uint8_t mode = 0;
    if (ReadRequest8(kAcquisition, 0x41, 0, &mode) != S_OK) {
        Fail(1, "Command Failed: Detector/Acquistion Get Source Mode", function);
        return;
    }
    uint8_t wanted = mode;
    if (m_bFerrowinHost && mode >= 1 && mode <= 3) wanted = uint8_t(mode + 6);
    if (!m_bFerrowinHost && mode >= 7 && mode <= 9) wanted = uint8_t(mode - 6);
    if (wanted != mode && WriteRequest8(kAcquisition, 0x42, wanted, wanted) != S_OK)
        Fail(1, "Command Failed: Detector/Acquistion Set Source Mode", function);
}

bool CQVGlowmarkUSB::PhosphorescenceCommand(qvStdCmdSet cmd, IQVParameterList* in,
                                            IQVParameterList* out, HRESULT* result) {
    HRESULT& hr = *result;
    hr = S_OK;
    const uint16_t number = uint16_t(GetParameterAsLong(in, qv_pid_phos_num) & 0xFF);
    // Enter and exit are two separate requests, so the direction is in the request code and the
    // value carries only the number. A failure is reported here and also returned; callers need
    // not report it again.
    auto phosState = [&](bool enter, uint16_t value) {
        const HRESULT r = SendRequest(kAcquisition, enter ? 0x1B : 0x1C, value);
        if (r != S_OK)
            Fail(r, format("Command Failed: Detector/Acquistion %s Phos State", enter ? "Enter" : "Exit"));
        return r;
    };
    switch (cmd) {
        case qv_std_acc_get_mirror_position:
        case qv_std_read_lamp: {
            // Two commands answer from the same byte. A failed read ends the mirror query with the
            // error, while the lamp query goes on with 0 and answers type 1. A mode other than 0
            // gives mirror value 0 and lamp type 2; a mode of 0 gives -1 and 1.
            uint8_t mode = 0;
            const HRESULT r = ReadRequest8(kAcquisition, 0x1D, 0, &mode);
            if (r != S_OK) {
                Fail(r, "Command Failed: Detector/Acquistion Get Phos Mode");
                if (cmd == qv_std_acc_get_mirror_position) {
                    hr = r;
                    return true;
                }
            }
            out->Clear();
            if (cmd == qv_std_acc_get_mirror_position)
                out->AddParameter(Variant(int16_t(mode ? 0 : -1)), qv_pid_phos_enable);
            else
                out->AddParameter(Variant(int32_t(mode ? 2 : 1)), qv_pid_lamp_type);
            return true;
        }
        case qv_std_phos_enable: {
            m_nAcqDevice = -1;
            // Phosphorescence delivers one frame at a time, so the transfer is cut to a single
            // record. The buffer follows only when the instrument accepted the count; otherwise
            // the two would differ in size. A refusal is reported and the switch goes on.
            if (WriteRequest32(kAcquisition, 0x07, 0, 1) != S_OK)
                Fail(1, "Command Failed: Acquisition Set Frame Transfer Count");
            else if (m_pAcqState)
                m_pAcqState->SetTransferCount(1);
            const bool enable = paramBool(in, qv_pid_phos_enable);
            const bool skip = paramBool(in, qv_pid_value_token);
            uint8_t mode = 0;
            // Has to be read before the state is switched: this is the only record of whether the
            // command changes anything. After the switch the mode would match the request.
            hr = ReadRequest8(kAcquisition, 0x1D, number, &mode);
            if (hr != S_OK) {
                Fail(hr, "Command Failed: Detector/Acquistion Get Phos Mode");
                return true;
            }
            hr = phosState(enable, number);
            if (hr != S_OK) return true;
            BusyWait(kSystem, 0, "Command Failed: Accessory Busy Check");
            // Compares only bit 0 of the earlier mode with the request: a mode of 3 with enable
            // set is no change.
            bool changed = enable != ((mode & 1) != 0);
            m_Logger.Log(3400, "%s",
                         changed ? (enable ? "PHOS: Was Disabled, now Enabling..."
                                           : "PHOS: Was Enabled, now Disabling...")
                                 : (enable ? "PHOS: Enabled" : "PHOS: Disabled"));
            // The parameter in qv_pid_value_token suppresses only the delay below. The log line
            // above still tells of the change, and the detectors further down are still informed.
            if (skip) changed = false;
            if (changed) {
                if (IQVSystemReqd* detector = FindControlledDevice(
                        QVSYSTEMLIBLib::qvDevClassDetector, QVSYSTEMLIBLib::qvDevTypeSCD, 0)) {
                    // Asks detector 0 to start its delay, then polls until it reports that the
                    // delay is over. With 121 reads and 500 ms after each, the loop gives up after
                    // about a minute. An unreadable answer or an aborted sleep ends it early, and
                    // each way out resets the property to 0 and releases the detector.
                    detector->SetDeviceConfigProperty(QVSYSTEMLIBLib::qvDevConfigDelayingPhosExit,
                                                      Variant(int32_t(1)), Variant::missing(),
                                                      Variant::missing(), Variant::missing());
                    for (int reads = 0; reads < 121; ++reads) {
                        Variant delaying;
                        detector->GetDeviceConfigProperty(
                            QVSYSTEMLIBLib::qvDevConfigDelayingPhosExit, delaying.put());
                        if (FAILED(delaying.changeType(VT_BOOL)) || delaying.boolVal == VARIANT_FALSE)
                            break;
                        if (!kestrola::os::currentClock().sleepFor(std::chrono::milliseconds(500),
                                                                   &m_bAbortWaits))
                            break;
                    }
                    detector->SetDeviceConfigProperty(QVSYSTEMLIBLib::qvDevConfigDelayingPhosExit,
                                                      Variant(int32_t(0)), Variant::missing(),
                                                      Variant::missing(), Variant::missing());
                    detector->Release();
                }
            }
            // Tells each detector the new state, whether or not it changed. Channels are tried
            // from 0 upwards and the first one without a detector ends the loop, so the numbering
            // must have no gaps.
            for (int32_t channel = 0;; ++channel) {
                IQVSystemReqd* detector = FindControlledDevice(
                    QVSYSTEMLIBLib::qvDevClassDetector, QVSYSTEMLIBLib::qvDevTypeSCD, channel);
                if (!detector) break;
                detector->SetDeviceConfigProperty(QVSYSTEMLIBLib::qvDevConfigPhosState,
                                                  Variant(enable), Variant(true),
                                                  Variant::missing(), Variant::missing());
                detector->Release();
            }
            return true;
        }
        case qv_std_phos_state: {
            uint8_t mode = 0;
            hr = ReadRequest8(kAcquisition, 0x1D, number, &mode);
            if (hr != S_OK) {
                Fail(hr, "Command Failed: Detector/Acquistion Get Phos Mode");
                return true;
            }
            out->Clear();
            out->AddParameter(Variant(int16_t(mode)), qv_pid_phos_enable);
            return true;
        }
        // Accepted without effect: the number is taken from each command's own parameters.
        case qv_std_phos_set_device_num: return true;
        case qv_std_phos_set_flash_delay:
        case qv_std_phos_set_time_per_flash:
        case qv_std_phos_set_flash_count:
        case qv_std_phos_set_sample_window: {
            // Only stored; a value that is no number is refused and the
            // stored one kept.
            struct Setting {
                qvParamId id;
                uint32_t* stored;
                const char* name;
            };
            // Picks the parameter, the member that stores it and the name for the error text, so
            // that the four commands share one path. The value reaches the instrument later, with
            // SendPhosParameters, so a setting changed after that has no effect until the next
            // send or start.
            const Setting setting =
                cmd == qv_std_phos_set_flash_delay      ? Setting{qv_pid_flash_delay, &m_nFlashDelay, "Flash Delay"}
                : cmd == qv_std_phos_set_time_per_flash ? Setting{qv_pid_time_per_flash, &m_nTimePerFlash,
                                                                  "Time Per Flash"}
                : cmd == qv_std_phos_set_flash_count    ? Setting{qv_pid_flash_count, &m_nFlashCount, "Flash Count"}
                                                        : Setting{qv_pid_sample_window, &m_nSampleWindow,
                                                                  "Sample Window"};
            if (paramNotANumber(in, setting.id)) {
                hr = Fail(E_INVALIDARG,
                          format("Command Failed: Detector/Acquistion Set Phos %s - Invalid Value", setting.name));
                return true;
            }
            *setting.stored = paramU32(in, setting.id);
            return true;
        }
        // The result stays S_OK even if a setting was refused, because SendPhosParameters only
        // reports failures. Giving up the claim lets any device start the measurement afterwards.
        case qv_std_phos_set_acq_params:
            m_nAcqDevice = -1;
            SendPhosParameters();
            return true;
        case qv_std_phos_get_acq_params: {
            // Answers from the stored settings, not from the instrument. The three times are
            // converted from m_nTimeUnit; the flash count is no time and is passed on unchanged.
            // The converter is released before the result is tested, so a failed conversion does
            // not leak it.
            IQVConverter* converter = DetectorConverter(number);
            if (!converter) {
                hr = Fail(E_POINTER, "Converter NULL");
                return true;
            }
            double window = 0, delay = 0, perFlash = 0;
            // A conversion the converter refuses answers nothing rather than 0 ms.
            const bool converted = Convert(converter, m_nSampleWindow, m_nTimeUnit, 13, &window) &&
                                   Convert(converter, m_nFlashDelay, m_nTimeUnit, 13, &delay) &&
                                   Convert(converter, m_nTimePerFlash, m_nTimeUnit, 13, &perFlash);
            converter->Release();
            if (!converted) {
                hr = Fail(E_POINTER, "Converter NULL");
                return true;
            }
            // The negated test sends NaN to 0 together with zero and negative times. Fractions are
            // cut off, so 2.9 becomes 2, and values too large for 32 bits are held at 4294967295.
            const auto whole = [](double ms) {
                return !(ms > 0) ? 0u : ms >= 4294967295.0 ? UINT32_MAX : uint32_t(ms);
            };
            out->Clear();
            out->AddParameter(Variant(whole(window)), qv_pid_integration_time);
            out->AddParameter(Variant(whole(delay)), qv_pid_flash_delay);
            out->AddParameter(Variant(whole(perFlash)), qv_pid_time_per_flash);
            out->AddParameter(Variant(m_nFlashCount), qv_pid_flash_count);
            return true;
        }
        case qv_std_phos_start_acq:
            // DetectorStartAcquisitionPhos uses the state without testing it, so the check has to
            // be made here.
            if (!m_pAcqState) {
                hr = Fail(E_FAIL, "Command Failed: Not Initialized");
                return true;
            }
            hr = DetectorStartAcquisitionPhos(uint8_t(GetParameterAsLong(in, qv_pid_device_number)), in);
            return true;
        case qv_std_phos_stop_acq:
            // The running flag is cleared even when the stop request fails; the failure is still
            // returned in the result.
            hr = StopAcquisitionRequest();
            m_bPhosRunning = false;
            return true;
        case qv_std_phos_get_data: {
            if (!m_pAcqState) {
                hr = Fail(E_FAIL, "Command Failed: Not Initialized");
                return true;
            }
            hr = PopSampleData(in, out, GetParameterAsLong(in, qv_pid_device_number), true);
            return true;
        }
        case qv_std_phos_status: {
            const int32_t channel = GetParameterAsLong(in, qv_pid_device_number);
            out->Clear();
            // Works from the queue alone and sends no request. True means busy: no sample is
            // waiting for the channel, there is no acquisition state, or the channel number is
            // outside 0 to 2.
            out->AddParameter(Variant(!m_pAcqState || !m_pAcqState->HasData(channel)), qv_pid_status);
            return true;
        }
        case qv_std_select_lamp: {
            const int32_t type = GetParameterAsLong(in, qv_pid_lamp_type);
            // Type 2 enters the phosphorescence state and type 1 leaves it, the same numbers that
            // the lamp query returns. Any other type sends nothing and still succeeds.
            if (type == 2) hr = phosState(true, 0);
            if (type == 1) hr = phosState(false, 0);
            return true;
        }
        case qv_std_turn_on_lamp: {
            const bool on = paramBool(in, qv_pid_parameter_value);
            // With m_bFerrowinHost set, switching the lamp on means leaving the phosphorescence
            // state and switching it off means entering it, hence the negation. The off request
            // follows only after the busy wait, so it does not reach the instrument in the middle
            // of the change.
            if (m_bFerrowinHost) {
                phosState(!on, 0);
                BusyWait(kSystem, 0, "Command Failed: Accessory Busy Check");
                if (!on && SendRequest(kAcquisition, 0x39, 0) != S_OK)
                    Fail(1, "Command Failed: Acquistion Set Xenon Lamp On/Off");
                return true;
            }
            uint8_t mode = 0;
            if (ReadRequest8(kAcquisition, 0x1D, 0, &mode) != S_OK) {
                Fail(1, "Command Failed: Detector/Acquistion Get Phos Mode");
                return true;
            }
            // In the phosphorescence state the lamp is left alone and the command counts as done.
            // Only in mode 0 is the on or off request sent. Failures on this path are reported,
            // but the result stays S_OK.
            if (mode) return true;
            if (SendRequest(kAcquisition, on ? 0x38 : 0x39, 0) != S_OK)
                Fail(1, "Command Failed: Acquistion Set Xenon Lamp On/Off");
            return true;
        }
        case qv_std_is_lamp_type_on: {
            // Starts at 0 so that a failed read, which is only reported, answers that the lamp is
            // off. The value is added without clearing the output list first, so entries already
            // there stay.
            uint8_t on = 0;
            if (ReadRequest8(kAcquisition, 0x3A, 0, &on) != S_OK)
                Fail(1, "Command Failed: Detector/Acquistion Get Phos Mode");
            out->AddParameter(Variant(on != 0), qv_pid_lamp_status);
            return true;
        }
        default: return false;
    }
}
