// The command handlers of the CCD controller board: which request each
// standard command sends, and what the post step returns from the reply.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "hardware/QVHardware/mono/mw_based_controller.h"
#include "hardware/QVHardware/outside/outside_support.h"
#include "hardware/QVHardware/usb_ccd/controller_lists.h"
#include "hardware/QVHardware/usb_ccd/noctane_controller.h"
#include "hardware/support/com_error.h"
#include "hardware/support/error_prompt.h"
#include "hardware/support/truncated_int.h"
#include "platform/com/class_registry.h"
#include "platform/os/text.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;

namespace {

constexpr const char* kSend = "CQVNoctane::SendCommandEx";
// The fewest bytes SendCommandEx accepts as an answer to a chip record request.
constexpr uint32_t kChipRecordBytes = 44;

// The low byte goes first whatever the host's own order: 0x12345678 becomes 78 56 34 12.
std::vector<uint8_t> littleEndian32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// Copies the bit pattern and does not convert the number: 1.0f is 0x3F800000 and goes out as 00 00
// 80 3F.
std::vector<uint8_t> floatBytes(float f) {
    uint32_t bits = 0;
    std::memcpy(&bits, &f, 4);
    return littleEndian32(bits);
}

// The number given under `id`, 0 when none is given; false for a value that
// is no number (a text that reads as none, NaN, infinite), which the board
// would take as 0 or as a NaN.
bool givenNumber(IQVParameterList* in, qvParamId id, double* value) {
    Variant v;
    if (in) in->GetParameterById(id, v.put());
    *value = 0;
    if (v.isEmpty()) return true;
    // The conversion alone is not enough, since a VARIANT that already holds a double converts
    // without error even when it is NaN.
    return SUCCEEDED(v.toDouble(value)) && std::isfinite(*value);
}

// The shutter flag as its 16-bit VARIANT value: a boolean true (VARIANT_TRUE)
// is every bit set, not 0.
uint16_t ShutterFlagWord(IQVParameterList* in) {
    Variant flag;
    if (in) in->GetParameterById(qv_pid_shutter_flag, flag.put());
    // VARIANT_TRUE converts to -1 and is cut to 0xFFFF, while an integer 1 stays 1. A flag that is
    // missing or does not convert gives 0.
    return SUCCEEDED(flag.changeType(VT_I4)) ? static_cast<uint16_t>(flag.lVal) : 0;
}

// A null list is allowed, so a post step can run for its effect on the object alone.
void add(IQVParameterList* out, const Variant& value, qvParamId id) {
    if (out) out->AddParameter(value, id);
}

}  // namespace

CQVNoctane::CQVNoctane(const qvstream& stream) : CQVBrindleCtrlr(stream) {
    m_strControllerName = u"Noctane Controller";
    m_areasHandledByController = true;
    m_bytesPerDataPoint = 2;
    // m_board is attached to the stream separately from the base, so StreamReplaced has to repeat
    // this step.
    m_board.Attach(stream);
    m_board.SetLogTarget(&m_Logger);
    AddSupportedDeviceType(qvDevTypeSCD);
    ClearAreas();
    // The results object of the derived controllers' diagnostic acquisitions;
    // without the class the pointer stays null.
    kestrola::com::CLSID results{};
    if (SUCCEEDED(kestrola::com::CLSIDFromProgID(u"QVCommonObjects.QVResultsInterface", &results)))
        kestrola::com::CoCreateInstance(results, nullptr, kestrola::com::CLSCTX_ALL,
                                        IQVResultsProvider::iid,
                                        reinterpret_cast<void**>(m_diagnosticResults.put()));
}

CQVNoctane::~CQVNoctane() {
    // The read thread writes the data buffer: it ends before the buffer goes.
    StopReadThread();
    // The worker's tests use this object's members, so it has to end before they are destroyed.
    StopDiagnosticWorker();
    // The forwarded tests' controller (its worker joined) after ours.
    ReleaseCompactDiagnostics();
}

void CQVNoctane::StreamReplaced() {
    // The base goes first, so that m_Stream is already the new stream when the board is attached
    // to it.
    CQVBrindleCtrlr::StreamReplaced();
    m_board.Attach(m_Stream);
}

// --- helpers -------------------------------------------------------------------

HRESULT CQVNoctane::Transfer(const Request& r) {
    // Reset before anything else, so a held-back request and a write both leave a length of 0 and
    // old reply bytes are not counted as new.
    m_replyLength = 0;
    // A held-back request leaves m_reply alone. Builders that have already read their answer
    // themselves depend on this, as the post step still decodes it.
    if (!r.send) return S_OK;
    if (r.direction == 0) {
        VendorWrite(r.request, r.value, r.index, r.data.empty() ? nullptr : r.data.data(),
                    static_cast<uint32_t>(r.data.size()));
    } else if (r.direction == 1) {
        // The return value does not tell how many bytes came back; the callers judge a read by
        // this length.
        m_replyLength = VendorReadReply(r.request, r.value, r.index);
    }
    return S_OK;
}

// Runs another standard command from inside a handler. It reuses the shared lists m_pCmdIn and
// m_pCmdOut, and the nested send step clears the reply buffer. A handler therefore has to take
// what it needs from its own input and from the reply before calling this.
HRESULT CQVNoctane::RunLocal(qvStdCmdSet cmd,
                             std::initializer_list<std::pair<qvParamId, Variant>> params) {
    m_pCmdIn->Clear();
    m_pCmdOut->Clear();
    for (const auto& [id, value] : params) m_pCmdIn->AddParameter(value, id);
    return ExecuteCommandExLocal(cmd, m_pCmdIn.get(), m_pCmdOut.get());
}

// Reads the outputs of the latest RunLocal call; the next one clears them.
Variant CQVNoctane::LocalOutput(qvParamId id) {
    Variant value;
    m_pCmdOut->GetParameterById(id, value.put());
    return value;
}

// The value comes back from PostSetting as a text with four decimals and is made a whole number
// here. The result starts at 0, so no usable answer reads like a parameter that is 0.
int32_t CQVNoctane::BoardParameter(int32_t token) {
    RunLocal(qv_std_get_controller_specific_parameter, {{qv_pid_value_token, Variant(token)}});
    int32_t value = 0;
    VariantValueToLong(LocalOutput(qv_pid_parameter_value), &value);
    return value;
}

// Goes through the command path and not straight to a vendor write, so the value meets the same
// test for a finite number as one given by a caller.
void CQVNoctane::SetBoardParameter(int32_t token, float value) {
    RunLocal(qv_std_set_controller_specific_parameter,
             {{qv_pid_value_token, Variant(token)}, {qv_pid_parameter_value, Variant(value)}});
}

// The board's texts are narrow text in the Windows code page.
std::u16string CQVNoctane::ReplyText(size_t at) const {
    std::string bytes;
    // Ends at a zero byte or at the end of the buffer, so a text without an end mark cannot run
    // past it. A start beyond the buffer gives an empty text.
    for (size_t i = at; i < m_reply.size() && m_reply[i]; ++i) bytes += static_cast<char>(m_reply[i]);
    return kestrola::os::cp1252ToUtf16(bytes);
}

// The four bytes are a float's bit pattern, the reverse of floatBytes: 00 00 80 3F reads as 1.0.
float CQVNoctane::ReplyFloat(size_t at) const {
    const uint32_t bits = ReplyU32(at);
    float f = 0;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Looks at the whole buffer, not just at the bytes received. Bytes that did not come read as 0,
// because SendCommandEx clears the buffer, so a caller to whom 0 means something must check
// m_replyLength first.
uint32_t CQVNoctane::ReplyU32(size_t at) const {
    CQVByteReader r(std::span<const uint8_t>(m_reply), QVByteOrder::little);
    r.Seek(at);
    return r.U32();
}

// --- pre -------------------------------------------------------------------------

HRESULT CQVNoctane::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    if (cmd == qv_std_get_firmware_version) return S_OK;
    if (cmd == qv_std_detector_set_temperature_set_point) {
        // Refused here, before anything is sent, so that the caller sees it.
        int32_t hundredths = 0;
        // The number is thrown away here and worked out again when the request is built. S_FALSE,
        // for no device or converter, is not a failure and lets the command go on.
        if (const HRESULT hr = SetPointHundredths(in, &hundredths, "CQVNoctane::PreCommandEx");
            FAILED(hr))
            return hr;
    }
    // The limit applies when the mode list holds hardware averaging; without that entry the value
    // is left to the base.
    if (cmd == qv_std_set_operating_mode_value &&
        QVParamLong(in, qv_pid_value_token) == qvDevOpModeAcqHWBasedAvg &&
        GetLocalOperatingMode(qvDevOpModeAcqHWBasedAvg)) {
        // The board takes the averaging count in one 16-bit word: a count it
        // cannot carry is refused before it is stored or sent.
        Variant value;
        int32_t count = 0;
        if (in) in->GetParameterById(qv_pid_parameter_value, value.put());
        // 65535 passes and 65536 is refused; cut to 16 bits it would be 0. A value that does not
        // convert to a number is not judged here.
        if (VariantValueToLong(value, &count) && count > 0xFFFF)
            return Fail(E_INVALIDARG, "The averaging count is more than the board can take.",
                        "CQVNoctane::PreCommandEx");
    }
    return CQVBrindleCtrlr::PreCommandEx(cmd, in);
}

// --- send ------------------------------------------------------------------------

HRESULT CQVNoctane::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    Request r;
    // Without this, the post step could decode bytes that answered an earlier command.
    m_reply.fill(0);
    m_replyLength = 0;
    m_requestHeldBack = false;
    HRESULT hr = S_OK;
    // The builders are asked in turn and the first that knows the command ends the search.
    // Returning true means "known", not "succeeded": a failure travels in hr. Commands that none
    // of them knows go to the base.
    if (!BuildAcquisitionRequest(cmd, in, &r, &hr) && !BuildSettingRequest(cmd, in, &r, &hr) &&
        !BuildTriggerRequest(cmd, in, &r))
        return CQVBrindleCtrlr::SendCommandEx(cmd, in);
    // Recorded before the error return below, so PostCommandEx can tell a request that was held
    // back from one the board left unanswered.
    m_requestHeldBack = !r.send;
    // A builder can fail while r.send is still set, as when the wait for a pending read fails
    // during init. This return is what keeps such a request from going out.
    if (FAILED(hr)) return hr;
    hr = Transfer(r);
    // A chip record answered short is no geometry: taken, it would give the
    // camera an empty chip and never be asked for again.
    if (cmd == qv_std_mcd_read_chip_info && r.send && m_replyLength < kChipRecordBytes)
        return Fail(E_FAIL, "The board did not send its chip record", kSend);
    return hr;
}

// Reads a gate can hold back: the single-channel channel's twins below
// firmware 1.0 and the reference value. Held back, they answer nothing (an
// empty reply would read as 0, and a gain list would never end).
bool CQVNoctane::AnswersOnlyWhenSent(qvStdCmdSet cmd, IQVParameterList* in) {
    switch (cmd) {
        case qv_std_detector_ccd_read_ref_value:
            return true;
        // For the CCD itself these are still answered when held back: its status comes from the
        // frame counters, and its exposure time was read while the request was built.
        case qv_std_detector_status:
        case qv_std_detector_get_exposure_time:
        case qv_std_detector_read_gain:
        case qv_std_detector_get_first_available_gain:
        case qv_std_detector_get_next_available_gain:
            return IsSubTimerDevice(in);
        default:
            return false;
    }
}

// Fills the request for the commands that run an acquisition and returns false for a command it
// does not know. Cases that set just an index rely on the default values of Request for the rest.
bool CQVNoctane::BuildAcquisitionRequest(qvStdCmdSet cmd, IQVParameterList* in, Request* r,
                                         HRESULT* hr) {
    const bool scd = IsSubTimerDevice(in);
    const bool scdAllowed = FirmwareAtLeast(1.0);
    CQVSmartScanState& s = m_smartScan;
    // Frames have been read that the caller has not fetched: with 5 read and 3 returned, two are
    // waiting.
    const bool framesPending = s.m_active && s.m_lastAcqReturned < s.m_lastAcqRead;
    // The single-channel channel's twin of a command (firmware 1.0 on).
    const auto channel = [&](uint16_t ccd, uint16_t single) {
        // Status, for example, is index 2 for the CCD and 107 for the single channel. On firmware
        // below 1.0 the single-channel request is kept back, yet the command still counts as
        // known.
        r->index = scd ? single : ccd;
        if (scd && !scdAllowed) r->send = false;
    };
    switch (cmd) {
        case qv_std_init:
            // Geometry and buffer change: not under a pending read.
            if (FAILED(*hr = WaitForPendingRead(kSend))) return true;
            BuildOperatingModeList();
            ReadStateFiles({});
            r->index = 1;
            return true;
        case qv_std_detector_start:
            // The single channel has its own start and returns no frames, so it leaves before
            // StartAcquisition would post a bulk read.
            if (scd) {
                channel(13, 106);
                r->value = QVParamFlag(in, qv_pid_shutter_flag) ? 1 : 0;
                return true;
            }
            *hr = StartAcquisition(in, r);
            return true;
        case qv_std_detector_status:
            channel(2, 107);
            // The post step then reports "not busy" without asking the board, which lets the
            // caller fetch the waiting frames.
            if (!scd && framesPending) r->send = false;
            return true;
        case qv_std_detector_stop:
            channel(14, 108);
            return true;
        case qv_std_detector_get_data_size:
            r->index = 45;
            // No size request goes out while a series is active.
            r->send = !s.m_active;
            return true;
        case qv_std_detector_get_data:
        case qv_std_detector_get_result: {
            if (scd) {
                // The index is 109 either way; the call is here for its firmware test.
                channel(109, 109);
                return true;
            }
            // The CCD's points arrive through the bulk read posted at the start, so from here on
            // the command sends nothing and at most waits.
            r->send = false;
            if (m_readSize != 0) {
                // A sized read follows the started frame's read, if any.
                if (cmd == qv_std_detector_get_result && FrameReadOutstanding())
                    *hr = WaitForFrame(kSend);
                return true;
            }
            const bool need = CanAskHardware();
            if (need) {
                // The first fetch marks a series of several frames as active. A dark run is left
                // out, as it takes a single frame.
                if (s.m_acquisitionCount > 1 && !s.m_doingDark) s.m_active = 1;
            } else {
                TraceSmartScanState();
                m_Logger.Log(3400, "[%s] Time Based Acq. Not Sending Command as GO starts acquisition...\n",
                             kSend);
            }
            // The buffer is read only once the read thread is done with it:
            // also a series' first result, which needs no board request. A
            // fresh result without a started acquisition fails.
            if (cmd == qv_std_detector_get_result && (need || FrameReadOutstanding()))
                *hr = WaitForFrame(kSend);
            return true;
        }
        case qv_std_detector_ready_for_acquisition:
            if (FAILED(*hr = WaitForPendingRead(kSend))) return true;
            r->send = false;
            // An active series was prepared before it began, and the single channel needs no frame
            // buffer; the post step reports both as ready.
            if (scd || s.m_active) return true;
            // Asked directly and not through r, because the buffer is allocated after this answer.
            // With r held back the reply stays in m_reply, where the post step tests it.
            ReadCommand(44);
            *hr = AllocateDataBuffer(kSend);
            return true;
        case qv_std_detector_select_adc:
            r->index = 73;
            r->value = static_cast<uint16_t>(QVParamLong(in, qv_pid_detector_adc));
            return true;
        case qv_std_detector_get_first_available_gain:
            channel(77, 110);
            return true;
        case qv_std_detector_get_next_available_gain:
            channel(78, 111);
            return true;
        case qv_std_set_shutter:
            r->index = 8;
            r->value = ShutterFlagWord(in);
            // The shutter is not moved by command while a series is active.
            r->send = !s.m_active;
            return true;
        case qv_std_set_operating_mode_value: {
            r->send = false;
            // The list is updated first, because the values passed on below are read back from it
            // and not from the input.
            UpdateLocalOperatingMode(in);
            if (CQVOperatingModeInfo* mode = GetLocalOperatingMode(qvDevOpModeAcqHWBasedAvg)) {
                int32_t count = 0;
                VariantValueToLong(mode->value, &count);
                // A count of 0 or less is passed on as 0. PreCommandEx has already refused counts
                // above 65535.
                SetHWAverageCount(count < 1 ? 0 : count);
            }
            if (GetLocalOperatingMode(qvDevOpModeAcqHWDarkSubtract))
                SetHWDarkSubtract(OperatingModeFlag(qvDevOpModeAcqHWDarkSubtract));
            return true;
        }
        default:
            return false;
    }
}

// The counterpart of BuildAcquisitionRequest for settings and queries. Several cases store the
// value in the object before deciding whether the board may be asked, so the kept state can be
// ahead of the board.
bool CQVNoctane::BuildSettingRequest(qvStdCmdSet cmd, IQVParameterList* in, Request* r,
                                     HRESULT* hr) {
    const bool scd = IsSubTimerDevice(in);
    const bool need = CanAskHardware();
    CQVSmartScanState& s = m_smartScan;
    // Leaves r->send and r->request alone; a case that needs a gate or another request sets it
    // beside this call.
    const auto write = [r](uint16_t index, uint16_t value, std::vector<uint8_t> data = {}) {
        r->direction = 0;
        r->index = index;
        r->value = value;
        r->data = std::move(data);
    };
    const auto word = [](int32_t v) {
        // Low byte first: 300 becomes 2C 01.
        return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8)};
    };
    // For reads that exist from firmware 1.0 on; single-channel queries use it as well.
    const auto reference = [&](uint16_t index) {
        r->index = index;
        r->send = FirmwareAtLeast(1.0);
    };
    // A value that is no number is refused unsent: the board would take 0
    // (or a NaN) for it.
    const auto refuse = [&](const char* text) {
        r->send = false;
        *hr = Fail(E_INVALIDARG, text, kSend);
        // True, because the command is known though refused; false would pass it on to the next
        // builder and then to the base.
        return true;
    };
    switch (cmd) {
        case qv_std_get_firmware_version:
            r->index = 41;
            // Asked until a reply has replaced the text; from then on the kept version answers.
            r->send = m_strFirmwareVersion == u"Unknown";
            return true;
        case qv_std_detector_set_exposure_time: {
            // Held back without an error: on older firmware the command succeeds and changes
            // nothing.
            if (scd && !FirmwareAtLeast(1.0)) return r->send = false, true;
            const auto noNumber = [&] { return refuse("The exposure time is no number"); };
            double asked = 0;
            if (!givenNumber(in, qv_pid_integration_time, &asked)) return noNumber();
            const int32_t units = QVParamLong(in, qv_pid_units_default);
            double ms = asked;
            // A time given in milliseconds is the board's already: it needs
            // no converter, which a board on the bench (no detector) lacks.
            if (units != qvuMilliseconds &&
                !QVConvertForDetector(*this, in, Variant(asked), units, qvuMilliseconds, &ms,
                                      scd ? qvDevTypeSCD : qvDevTypeMCD)) {
                *hr = Fail(E_POINTER, "Converter NULL", kSend);
                return true;
            }
            // Tested again after the conversion, since a finite input can still leave the range
            // when its unit changes.
            if (!std::isfinite(ms)) return noNumber();
            // The value field carries the truncated time, the data the time
            // as the VARIANT conversion rounds it. A time that conversion
            // cannot hold in 32 bits the board cannot take: it is refused
            // unsent rather than sent as 0.
            Variant whole(ms);
            if (FAILED(whole.changeType(VT_I4)))
                return refuse("The exposure time is outside the controller's range");
            // 1500.7 ms puts 1500 in the value field and 1501 in the data, sent as DD 05 00 00. A
            // time above 65535 ms is complete in the data alone.
            write(scd ? 102 : 21, kestrola::hw::TruncLow16(ms),
                  littleEndian32(static_cast<uint32_t>(whole.lVal)));
            return true;
        }
        case qv_std_detector_get_exposure_time:
            if (scd) {
                reference(103);
                return true;
            }
            // The read is made right here, with its length given, so r must not go out as well.
            // The length is checked here too, because PostCommandEx skips its own check for a
            // held-back request.
            r->send = false;
            // The time is the reply: a reply without its four bytes is none.
            if (VendorReadReply(kCommandRequest, 0, 22, 4) < 4)
                *hr = Fail(E_FAIL, "The board did not answer its exposure time", kSend);
            return true;
        case qv_std_detector_set_gain:
            write(scd ? 104 : 79, static_cast<uint16_t>(QVParamLong(in, qv_pid_gain)));
            // The gate follows write(), which does not touch r->send.
            if (scd && !FirmwareAtLeast(1.0)) r->send = false;
            return true;
        case qv_std_detector_read_gain:
            if (scd) reference(105); else r->index = 80;
            return true;
        case qv_std_detector_set_temperature_set_point: {
            int32_t hundredths = 0;
            // Off until the set point is known to be usable; after that just S_OK from the
            // conversion turns it on again.
            r->send = false;
            *hr = SetPointHundredths(in, &hundredths, "CQVNoctane::SendCommandEx");
            if (*hr != S_OK) {  // no device or converter: nothing to send
                if (*hr == S_FALSE) *hr = S_OK;
                return true;
            }
            // Negative temperatures travel in two's complement: -10.5 degrees is -1050 and goes
            // out as 0xFBE6.
            write(25, static_cast<uint16_t>(hundredths));
            r->send = true;
            return true;
        }
        case qv_std_detector_set_multiacq_shutter_mode:
            // Kept in both places even if the board cannot be asked now; the query below sends the
            // kept mode along in its value field.
            m_multiAcqShutterMode = QVParamLong(in, qv_pid_detector_multiacq_shutter_mode);
            s.m_shutterMode = m_multiAcqShutterMode;
            write(33, static_cast<uint16_t>(m_multiAcqShutterMode));
            r->send = need;
            return true;
        case qv_std_detector_get_multiacq_shutter_mode:
            r->index = 34;
            r->value = static_cast<uint16_t>(m_multiAcqShutterMode);
            return true;
        case qv_std_detector_set_multiacq_delay: {
            const int32_t mode = QVParamLong(in, qv_pid_detector_multiacq_delay_mode);
            double delay = 0;
            const auto noNumber = [&] { return refuse("The delay is no number"); };
            if (!givenNumber(in, qv_pid_detector_multiacq_delay, &delay)) return noNumber();
            ComPtr<IQVSystemReqd> device = GetSystemDevice();
            qvUnits units{};
            Variant ignored;
            double ms = delay;
            // If there is no device, or the conversion fails, the number given is taken as
            // milliseconds already.
            if (device && SUCCEEDED(device->GetDefaultUnits(qvutTime, &units, ignored.put())) &&
                QVConvertForDetector(*this, in, Variant(delay), units, qvuMilliseconds, &ms))
                delay = ms;
            // Tested as a float because that is what goes out: 1e39 is a valid double but becomes
            // infinite as a float.
            if (!std::isfinite(static_cast<float>(delay))) return noNumber();
            (mode == 2 ? s.m_delay2 : s.m_delay1) = delay;
            // Mode 2 stands for the second delay and any other mode for the first, both in the
            // kept state and when the value is read back.
            write(23, static_cast<uint16_t>(mode), floatBytes(static_cast<float>(delay)));
            r->send = need;
            return true;
        }
        case qv_std_detector_get_multiacq_delay:
            r->index = 24;
            r->value = static_cast<uint16_t>(QVParamLong(in, qv_pid_detector_multiacq_delay_mode));
            r->send = need;
            return true;
        case qv_std_detector_set_multiacq_time_interval:
            // The interval is kept in the object; the board is not told.
            s.m_interval = QVParamLong(in, qv_pid_parameter_value);
            r->send = false;
            return true;
        case qv_std_detector_set_multiacq_count: {
            r->send = false;
            if (!need) return true;
            int32_t count = QVParamLong(in, qv_pid_parameter_value);  // before the lists are reused
            // This nested command clears the reply buffer and the shared lists, but r is a local
            // of the outer call and is not affected.
            RunLocal(qv_std_detector_get_multiacq_count);
            // If the time-based mode is offered but switched off, the series shrinks to one
            // acquisition: a request for 10 stores and sends 1, and the post step reports that 1
            // to the caller.
            if (GetLocalOperatingMode(qvDevOpModeAcqHWTimeBased) &&
                !OperatingModeFlag(qvDevOpModeAcqHWTimeBased))
                count = 1;
            s.m_acquisitionCount = count;
            write(15, static_cast<uint16_t>(count));
            r->send = true;
            return true;
        }
        case qv_std_detector_get_multiacq_count:
            r->index = 16;
            return true;
        case qv_std_i2c_read:
        case qv_std_i2c_write:
            r->index = cmd == qv_std_i2c_read ? 134 : 135;
            return true;
        case qv_std_mcd_read_chip_info:
            r->index = 27;
            // The record is asked for once; later calls are answered from the stored geometry.
            r->send = !m_chipInfoLoaded;
            return true;
        case qv_std_mcd_write_chip_info:
            write(28, 0, ChipRecordBytes());
            // The stored record no longer matches what is being written, so the next chip query
            // must ask the board again.
            m_chipInfoLoaded = false;
            return true;
        case qv_std_mcd_define_acq_format:
            if (FAILED(*hr = WaitForPendingRead(kSend))) return true;
            r->send = need;
            if (!need) return true;
            // The areas that follow are added to an empty list, so the format has to be set before
            // any area is defined.
            ClearAreas();
            write(42, static_cast<uint16_t>(QVParamLong(in, qv_pid_acq_format)),
                  word(QVParamLong(in, qv_pid_ccd_num_areas)));
            return true;
        case qv_std_mcd_define_area: {
            if (FAILED(*hr = WaitForPendingRead(kSend))) return true;
            r->send = need;
            if (!need) return true;
            const auto p = [in](qvParamId id) { return QVParamLong(in, id); };
            // Raised to at least 1 for the divisions in the log line below; the board gets the
            // bins as they were given.
            const int32_t xBin = std::max(1, p(qv_pid_ccd_area_x_bin));
            const int32_t yBin = std::max(1, p(qv_pid_ccd_area_y_bin));
            CQVByteWriter area(QVByteOrder::little);
            // The words count from 0, worked out in 16 bits (the lowest
            // integer less one overflowed).
            const auto fromZero = [&](qvParamId id) {
                return static_cast<uint16_t>(static_cast<uint16_t>(p(id)) - 1u);
            };
            // Six words in a fixed order, 12 bytes in all. A 1024 by 256 area at origin 1,1
            // without binning is 00 00 00 00 00 04 00 01 01 00 01 00.
            area.U16(fromZero(qv_pid_ccd_area_x_origin))
                .U16(fromZero(qv_pid_ccd_area_y_origin))
                .U16(static_cast<uint16_t>(p(qv_pid_ccd_area_x_size)))
                .U16(static_cast<uint16_t>(p(qv_pid_ccd_area_y_size)))
                .U16(static_cast<uint16_t>(p(qv_pid_ccd_area_x_bin)))
                .U16(static_cast<uint16_t>(p(qv_pid_ccd_area_y_bin)));
            write(43, fromZero(qv_pid_ccd_area_number), area.Bytes());
            // The size is multiplied in 64 bits. With bins of 2 and 4, a 1024 by 256 area gives
            // 512 * 64 * 2 = 65536 bytes.
            m_Logger.Log(3400,
                         "[%s] Area Info:[%ld]\nXOrigin:\t%ld\nYOrigin:\t%ld\nXSize:\t%ld\nYSize:\t%ld\n"
                         "XBin:\t%ld\nYBin:\t%ld\nArea Size\t %ld bytes\n",
                         kSend, long(p(qv_pid_ccd_area_number)), long(p(qv_pid_ccd_area_x_origin)),
                         long(p(qv_pid_ccd_area_y_origin)), long(p(qv_pid_ccd_area_x_size)),
                         long(p(qv_pid_ccd_area_y_size)), long(xBin), long(yBin),
                         long(int64_t{p(qv_pid_ccd_area_x_size) / xBin} * (p(qv_pid_ccd_area_y_size) / yBin) * 2));
            // If the area cannot be created here, the error stops SendCommandEx before the
            // transfer, so the board does not get an area this object lacks.
            if (!s.m_active) *hr = DefineArea(in);
            return true;
        }
        case qv_std_mcd_get_first_available_adc:
        case qv_std_mcd_get_next_available_adc:
            r->index = cmd == qv_std_mcd_get_first_available_adc ? 71 : 72;
            return true;
        case qv_std_mcd_get_current_adc:
            r->index = 74;
            return true;
        case qv_std_mcd_set_multiacq_clean_count: {
            const int32_t mode = QVParamLong(in, qv_pid_ccd_multiacq_clean_mode);
            const int32_t count = QVParamLong(in, qv_pid_ccd_multiacq_clean_count);
            (mode == 2 ? s.m_cleanCount2 : s.m_cleanCount1) = count;
            // The count is in the value field and the mode in the data, the other way round from
            // the delay command.
            write(39, static_cast<uint16_t>(count), word(mode));
            r->send = need;
            return true;
        }
        case qv_std_mcd_get_multiacq_clean_count:
            r->index = 40;
            r->send = need;
            return true;
        case qv_std_mcd_set_flush_mode:
            r->index = 75;
            r->value = static_cast<uint16_t>(QVParamLong(in, qv_pid_ccd_flush_mode));
            r->send = need;
            return true;
        case qv_std_mcd_get_flush_mode:
            r->index = 76;
            r->send = need;
            return true;
        case qv_std_get_first_controller_specific_parameter:
        case qv_std_get_next_controller_specific_parameter:
            // Board parameters have a vendor request of their own, and their indices 1 to 4 count
            // within it.
            r->request = kParameterRequest;
            r->index = cmd == qv_std_get_first_controller_specific_parameter ? 1 : 2;
            return true;
        case qv_std_get_controller_specific_parameter:
            r->request = kParameterRequest;
            r->index = 3;
            r->value = static_cast<uint16_t>(QVParamLong(in, qv_pid_value_token));
            return true;
        case qv_std_set_controller_specific_parameter: {
            double value = 0;
            // The range is tested on the float that is sent, as for the delay.
            if (!givenNumber(in, qv_pid_parameter_value, &value) ||
                !std::isfinite(static_cast<float>(value)))
                return refuse("The parameter value is no number");
            write(4, static_cast<uint16_t>(QVParamLong(in, qv_pid_value_token)),
                  floatBytes(static_cast<float>(value)));
            // write() sets the direction and the fields but not the request, so it is chosen here.
            r->request = kParameterRequest;
            return true;
        }
        case qv_std_detector_ccd_read_ref_value:
            r->index = 117;
            // Not asked during a series or while a reference is pending. AnswersOnlyWhenSent then
            // makes the post step return nothing, where the cleared buffer would read as 0.
            r->send = FirmwareAtLeast(1.0) && !s.m_active && !s.IsReferencePending();
            return true;
        case qv_std_detector_ccd_set_ref_gain:
            reference(112);
            r->value = static_cast<uint16_t>(QVParamLong(in, qv_pid_gain));
            return true;
        case qv_std_detector_ccd_get_ref_gain:
            reference(113);
            return true;
        case qv_std_detector_ccd_get_first_ref_gain:
            reference(114);
            return true;
        case qv_std_detector_ccd_get_next_ref_gain:
            reference(115);
            return true;
        case qv_std_detector_ccd_set_ref_mode:
            reference(116);
            return true;
        case qv_std_mcd_get_emstate:
            // The post step answers from m_emState.
            r->send = false;
            return true;
        default:
            return false;
    }
}

HRESULT CQVNoctane::SetPointHundredths(IQVParameterList* in, int32_t* hundredths,
                                       const char* function) {
    double asked = 0;
    // Turned into NaN so that the one refusal test below covers both an unreadable value and a bad
    // number. A missing temperature counts as 0.
    if (!givenNumber(in, qv_pid_temperature, &asked)) asked = std::nan("");
    if (const char* text = qvoutside::NoNumberRefusal(asked, false))
        return Fail(E_INVALIDARG, text, function);
    ComPtr<IQVSystemReqd> device = GetSystemDevice();
    qvUnits units{};
    Variant ignored;
    double converted = 0;
    // S_FALSE means the value was fine but could not be converted, so *hundredths is left unset;
    // callers must tell it apart from S_OK.
    if (!device || FAILED(device->GetDefaultUnits(qvutTemperature, &units, ignored.put())) ||
        !QVConvertForDetector(*this, in, Variant(asked), units, qvuDegreesCelcius, &converted))
        return S_FALSE;
    // Cut to whole hundredths; the word is signed (-327.68 to 327.67 degrees).
    const double cut = std::trunc(converted * 100);
    // Written as a negated range test because NaN fails both comparisons and is refused that way
    // too.
    if (!(cut >= INT16_MIN && cut <= INT16_MAX))
        return Fail(E_INVALIDARG, "The temperature is outside the controller's range", function);
    *hundredths = static_cast<int32_t>(cut);
    return S_OK;
}

// Leaves r held back until everything is ready: the series count, the buffer and the posted read.
// A failure on the way returns with nothing sent.
HRESULT CQVNoctane::StartAcquisition(IQVParameterList* in, Request* r) {
    CQVSmartScanState& s = m_smartScan;
    const bool open = QVParamFlag(in, qv_pid_shutter_flag);
    r->index = 13;
    r->value = open ? 1 : 0;
    r->send = false;
    if (!CanAskHardware()) {
        // Although nothing is sent, a closed shutter still marks the run as dark.
        if (!open) s.m_doingDark = true;
        m_Logger.Log(3400, "[%s] ***** Not really sending start *****\n", kSend);
        return S_OK;
    }
    if (s.m_acquisitionCount > 1) {
        const int32_t count = s.m_acquisitionCount;
        if (!open) {
            // A dark series takes one frame; the buffer keeps room for all.
            s.m_doingDark = true;
            RunLocal(qv_std_detector_set_multiacq_count,
                     {{qv_pid_device_number, Variant(int32_t(0))},
                      {qv_pid_parameter_value, Variant(int32_t(1))}});
            // The nested count command has just stored 1. The full count is put back before the
            // next command allocates the buffer, so only the board works with a single frame.
            s.m_acquisitionCount = count;
            RunLocal(qv_std_detector_ready_for_acquisition);
        } else {
            s.m_doingDark = false;
            // Sent again for each light series, since a dark run may have left the board at 1: a
            // series of 10 goes 1 for the dark run, then back to 10.
            RunLocal(qv_std_detector_set_multiacq_count,
                     {{qv_pid_device_number, Variant(int32_t(0))},
                      {qv_pid_parameter_value, Variant(count)}});
            RunLocal(qv_std_detector_ready_for_acquisition);
            // Set after ready_for_acquisition, which for an active series returns early and would
            // neither ask the board nor allocate the buffer.
            s.m_active = 1;
        }
    }
    SetAcqStartTime();
    m_Logger.Log(3400, "[%s] Signaling Thread to Go \n", kSend);
    if (s.m_acquisitionCount > 1) m_multiAcqStart = kestrola::os::tickCount();
    // The bulk read is posted before the board starts exposing.
    if (HRESULT hr = StartFrameRead(kSend); FAILED(hr)) return hr;
    r->send = true;
    return S_OK;
}

// --- post ------------------------------------------------------------------------

uint32_t CQVNoctane::ReplyBytesDecoded(qvStdCmdSet cmd) {
    // Gives the fewest bytes a reply needs before its command is decoded. A 0 means no check at
    // this point: the command decodes nothing, or its handler deals with a short reply itself, as
    // the lists do.
    switch (cmd) {
        case qv_std_mcd_get_multiacq_clean_count:
            return 1;
        case qv_std_detector_read_gain:
        case qv_std_detector_get_multiacq_shutter_mode:
        case qv_std_detector_get_multiacq_count:
        case qv_std_detector_select_adc:
            return 2;
        case qv_std_detector_get_multiacq_delay:
        case qv_std_mcd_get_current_adc:
        case qv_std_detector_ccd_read_ref_value:
            return 4;
        case qv_std_detector_get_data_size:
            // A 16-bit count followed by a 32-bit one at offset 2.
            return 6;
        case qv_std_get_controller_specific_parameter:
            // Two floats: the present value, then the value last set.
            return 8;
        default:
            return 0;
    }
}

HRESULT CQVNoctane::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) {
    // Cleared before any return, so a failed or held-back command leaves no outputs of an earlier
    // one behind.
    if (out) out->Clear();
    if (m_requestHeldBack && AnswersOnlyWhenSent(cmd, in)) return S_OK;
    // A read the board answered without the bytes decoded here has told
    // nothing: the zeroed reply buffer is no reading.
    if (!m_requestHeldBack && m_replyLength < ReplyBytesDecoded(cmd))
        return Fail(E_FAIL, "The board did not answer", "CQVNoctane::PostCommandEx");
    HRESULT hr = S_OK;
    // The handlers are asked in turn, as in the send step, and the first that knows the command
    // ends the search. Only the acquisition handler can report a failure.
    if (PostAcquisition(cmd, in, out, &hr)) return hr;
    if (PostSetting(cmd, in, out)) return S_OK;
    if (PostTrigger(cmd, out)) return S_OK;
    // The board's own commands that answer nothing; the camera base answers
    // the rest.
    switch (cmd) {
        case qv_std_detector_start:
        case qv_std_detector_set_exposure_time:
        case qv_std_detector_set_gain:
        case qv_std_detector_set_temperature_set_point:
        case qv_std_set_shutter:
        case qv_std_set_operating_mode_value:
        case qv_std_detector_set_multiacq_shutter_mode:
        case qv_std_detector_set_multiacq_delay:
        case qv_std_detector_set_multiacq_time_interval:
        case qv_std_mcd_write_chip_info:
        case qv_std_mcd_define_area:
        case qv_std_mcd_set_multiacq_clean_count:
        case qv_std_mcd_set_flush_mode:
        case qv_std_mcd_get_flush_mode:
        case qv_std_set_controller_specific_parameter:
        case qv_std_detector_ccd_set_ref_gain:
        case qv_std_detector_ccd_get_ref_gain:
        case qv_std_detector_ccd_get_first_ref_gain:
        case qv_std_detector_ccd_get_next_ref_gain:
        case qv_std_detector_ccd_set_ref_mode:
        case qv_std_mcd_trigger_enable:
        case qv_std_enable_input_trigger:
        case qv_std_disable_input_trigger:
        case qv_std_disable_all_input_triggers:
        case qv_std_enable_output_trigger:
        case qv_std_disable_output_trigger:
        case qv_std_disable_all_output_triggers:
            return S_OK;
        default:
            return CQVBrindleCtrlr::PostCommandEx(cmd, in, out);
    }
}

bool CQVNoctane::PostAcquisition(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out,
                                 HRESULT* hr) {
    const bool scd = IsSubTimerDevice(in);
    CQVSmartScanState& s = m_smartScan;
    const auto listEntry = [&](size_t textAt) {
        // A reply without its token byte ends the list (the zeroed buffer
        // would read as token 0 at every request, and the list never end).
        const bool answered = m_replyLength > 0;
        // Read as a signed byte, so 0xFF becomes -1 and ends the list; unsigned it would be a
        // token of 255.
        add(out, Variant(answered ? int32_t(static_cast<int8_t>(m_reply[0])) : int32_t(-1)),
            qv_pid_value_token);
        add(out, Variant(answered ? ReplyText(textAt) : std::u16string()), qv_pid_short_description);
    };
    switch (cmd) {
        case qv_std_init:
            RunInitialisation(in);
            return true;
        case qv_std_detector_status: {
            // Worked out again as in the send step, to know whether the reply holds a status at
            // all.
            const bool framesPending = s.m_active && s.m_lastAcqReturned < s.m_lastAcqRead;
            // A status the board was asked for and did not send is no "idle".
            if (!scd && !framesPending && m_replyLength < 1) {
                *hr = Fail(E_FAIL, "The board did not answer its status", "CQVNoctane::PostCommandEx");
                return true;
            }
            // Waiting frames count as "not busy"; otherwise the first reply byte decides, any
            // value but 0 meaning busy.
            add(out, Variant(!framesPending && m_reply[0] != 0), qv_pid_status);
            return true;
        }
        case qv_std_detector_stop:
            s.ClearActive();
            return true;
        case qv_std_detector_get_data_size:
            // Taken from the reply when the board could be asked; otherwise the counts kept from
            // the last answer are reported.
            if (CanAskHardware()) {
                m_bufferPointCount = ReplyWord();
                m_totalPointCount = static_cast<int32_t>(ReplyU32(2));
                s.UpdateCount();
            }
            add(out, Variant(m_bufferPointCount), qv_pid_ccd_data_buf_size);
            add(out, Variant(m_totalPointCount), qv_pid_ccd_total_data_points_plus1);
            return true;
        case qv_std_detector_get_data:
            if (scd && FirmwareAtLeast(1.0)) {
                double reading = 0;
                int32_t gain = 0, overRange = 0;
                // Without an input list there is no results object to fill, so the reading, gain
                // and over-range state go out as parameters.
                ReadandFillResultsObject(nullptr, &reading, &gain, &overRange);
                add(out, Variant(reading), qv_pid_binary_data);
                add(out, Variant(overRange), qv_pid_acq_over_range_status);
                add(out, Variant(gain), qv_pid_gain);
            }
            return true;
        case qv_std_detector_select_adc:
            // Taken before the nested command, which reuses the reply buffer. The size is asked
            // for again because it can change with the converter.
            m_rowPrefixCount = ReplyWord();
            RunLocal(qv_std_detector_get_data_size);
            return true;
        case qv_std_detector_get_result: {
            if (scd) {
                if (FirmwareAtLeast(1.0)) {
                    double reading = 0;
                    int32_t gain = 0, overRange = 0;
                    *hr = ReadandFillResultsObject(in, &reading, &gain, &overRange);
                }
                return true;
            }
            if (m_readSize != 0) {
                *hr = ReadSizedResult(in);
                return true;
            }
            SetProcessingStartTime();
            *hr = ReadAndFillResultsObject(in, out);
            return true;
        }
        case qv_std_detector_get_first_available_gain:
        case qv_std_detector_get_next_available_gain:
            listEntry(1);
            return true;
        case qv_std_detector_ready_for_acquisition: {
            // The word is the reply the send step fetched itself. An active series or the single
            // channel counts as ready without looking at it.
            if (s.m_active || scd || ReplyWord() == 1) {
                add(out, Variant(true), qv_pid_detector_ready_for_acquisition);
                return true;
            }
            add(out, Variant(false), qv_pid_detector_ready_for_acquisition);
            std::u16string text;
            // Asks the board why the format was refused; the caller gets the code and text beside
            // the false answer.
            const int32_t code = ReadAcqFormatError(&text);
            add(out, Variant(code), qv_pid_value_token);
            add(out, Variant(text), qv_pid_short_description);
            return true;
        }
        default:
            return false;
    }
}

bool CQVNoctane::PostSetting(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) {
    CQVSmartScanState& s = m_smartScan;
    // Four decimals hide the rounding of a float, so 0.1f reads "0.1000" and not 0.100000001. The
    // longest text a finite float gives is 45 characters, which fits the buffer.
    const auto fourDecimals = [](float f) {
        char text[64];
        std::snprintf(text, sizeof text, "%.4f", double(f));
        return Variant(std::u16string(text, text + std::strlen(text)));
    };
    switch (cmd) {
        case qv_std_get_firmware_version:
            if (m_strFirmwareVersion == u"Unknown") {
                m_strFirmwareVersion = ReplyText(0);
                // The number that starts at the first digit of the text, read
                // from a copy that ends, as the reply need not.
                const std::string text(m_reply.begin(),
                                       std::find(m_reply.begin(), m_reply.end(), uint8_t(0)));
                // "V1.25b" gives 1.25. A text without a digit leaves the number as it was.
                if (const size_t digit = text.find_first_of("0123456789"); digit != std::string::npos)
                    m_dFirmwareVersion = std::strtod(text.c_str() + digit, nullptr);
            }
            add(out, Variant(m_strFirmwareVersion), qv_pid_firmware_version);
            return true;
        case qv_std_detector_get_exposure_time: {
            const bool scd = IsSubTimerDevice(in);
            const double raw = static_cast<int32_t>(ReplyU32(0));
            double converted = raw;
            // adopt takes over the reference that FindControlledDevice hands out, so the pointer
            // releases it on leaving.
            ComPtr<IQVSystemReqd> device = ComPtr<IQVSystemReqd>::adopt(
                FindControlledDevice(qvDevClassDetector, scd ? qvDevTypeSCD : qvDevTypeMCD, -1));
            qvUnits units{};
            Variant ignored;
            if (!device || FAILED(device->GetDefaultUnits(qvutTime, &units, ignored.put())) ||
                !QVConvertForDetector(*this, in, Variant(raw), qvuMilliseconds, units, &converted,
                                      scd ? qvDevTypeSCD : qvDevTypeMCD))
                converted = raw;
            // Given in the device's default time unit, or in milliseconds when there is no device
            // or the conversion fails.
            add(out, Variant(converted), qv_pid_integration_time);
            return true;
        }
        case qv_std_detector_read_gain:
            add(out, Variant(int32_t(ReplyWord())), qv_pid_gain);
            return true;
        case qv_std_detector_get_multiacq_shutter_mode:
        case qv_std_detector_get_multiacq_count:
            add(out, Variant(int32_t(ReplyWord())), qv_pid_parameter_value);
            return true;
        case qv_std_detector_get_multiacq_delay: {
            if (!CanAskHardware()) return true;  // not asked: the kept value stays
            // The board's value also replaces the kept one, so both agree after a read.
            const double delay = ReplyFloat(0);
            (QVParamLong(in, qv_pid_detector_multiacq_delay_mode) == 2 ? s.m_delay2 : s.m_delay1) = delay;
            add(out, Variant(delay), qv_pid_detector_multiacq_delay);
            return true;
        }
        case qv_std_detector_set_multiacq_count:
            // Answers with the count really used, which can be 1 where more were asked for. The
            // data size is then refreshed, as it can depend on the count.
            add(out, Variant(s.m_acquisitionCount), qv_pid_parameter_value);
            if (CanAskHardware()) RunLocal(qv_std_detector_get_data_size);
            return true;
        case qv_std_i2c_read:
        case qv_std_i2c_write:
            return true;
        case qv_std_mcd_read_chip_info:
            if (!m_chipInfoLoaded) TakeChipRecord();  // also the camera base's geometry
            AddChipInfoParameters(m_chipInfo, out);
            add(out, Variant(m_chipInfo.readOutDirection), qv_pid_ccd_readout_register_location_direction);
            return true;
        case qv_std_mcd_define_acq_format:
            if (CanAskHardware()) m_areaCount = QVParamLong(in, qv_pid_ccd_num_areas);
            return true;
        case qv_std_mcd_get_first_available_adc:
        case qv_std_mcd_get_next_available_adc: {
            // As the gain list: a reply without its token byte ends the list.
            const bool answered = m_replyLength > 0;
            add(out, Variant(answered ? int32_t(static_cast<int8_t>(m_reply[0])) : int32_t(-1)),
                qv_pid_value_token);
            // The text starts at byte 2 here, while in the gain list it starts at byte 1.
            add(out, Variant(answered ? ReplyText(2) : std::u16string()), qv_pid_short_description);
            return true;
        }
        case qv_std_mcd_get_current_adc:
            add(out, Variant(static_cast<int32_t>(ReplyU32(0))), qv_pid_value_token);
            return true;
        case qv_std_mcd_get_multiacq_clean_count: {
            if (!CanAskHardware()) return true;
            const int32_t count = m_reply[0];
            (QVParamLong(in, qv_pid_ccd_multiacq_clean_mode) == 2 ? s.m_cleanCount2 : s.m_cleanCount1) = count;
            add(out, Variant(count), qv_pid_ccd_multiacq_clean_count);
            return true;
        }
        case qv_std_get_first_controller_specific_parameter:
        case qv_std_get_next_controller_specific_parameter:
            // The record holds its token at the start, the value as a float at offset 6 and its
            // name from offset 10.
            add(out, Variant(double(ReplyFloat(6))), qv_pid_parameter_value);
            add(out, Variant(int32_t(ReplyWord())), qv_pid_value_token);
            add(out, Variant(ReplyText(10)), qv_pid_short_description);
            return true;
        case qv_std_get_controller_specific_parameter:
            add(out, fourDecimals(ReplyFloat(0)), qv_pid_parameter_value);
            add(out, fourDecimals(ReplyFloat(4)), qv_pid_parameter_last_set_value);
            return true;
        case qv_std_detector_ccd_read_ref_value:
            add(out, Variant(double(ReplyFloat(0))), qv_pid_value_token);
            return true;
        case qv_std_mcd_get_emstate:
            add(out, Variant(m_emState), qv_pid_status);
            return true;
        default:
            return false;
    }
}

// --- initialisation ---------------------------------------------------------------

void CQVNoctane::RunInitialisation(IQVParameterList* in) {
    // Runs in the init command's post step. The order matters in places: the firmware version has
    // to be read before the version test further down.
    const char* const function = "CQVNoctane::PostCommandEx";
    BuildInputTriggerListFromController();
    BuildOutputTriggerListFromController();
    GetNumberOfPointsPerPixel();
    // The board sends 16-bit points whatever the camera base counted.
    m_samplesPerPixel = 1;
    // An older driver gets a log entry and four falling tones, but the initialisation goes on.
    if (m_usbDriverVersion < 1.2) {
        m_Logger.Log(1, "[%s] ****Attempt to run Noctane with small buffer driver****\n", function);
        for (uint32_t hertz : {1000u, 800u, 600u, 400u}) QVErrorPrompt().Beep(hertz, 300);
    }
    // Also fills m_strFirmwareVersion for the log line that follows.
    RunLocal(qv_std_get_firmware_version);
    const std::string firmware(m_strFirmwareVersion.begin(), m_strFirmwareVersion.end());
    m_Logger.Log(3400, "Noctane Based Device FW[%s], USB Drv[%.2f], Chip[%ld,%ld]", firmware.c_str(),
                 m_usbDriverVersion, long(m_chipInfo.activeX), long(m_chipInfo.activeY));
    if (FirmwareAtLeast(0.97)) ReadPixelCorrectionInformation();
    BuildHWOperatingModes();
    if (IsSubTimerDevice(in)) SetSCDModeFromDevice(in);
}

// Leaves the board's mode as it is when no single-channel device is found or it does not offer the
// needed interface.
void CQVNoctane::SetSCDModeFromDevice(IQVParameterList*) {
    ComPtr<IQVSystemReqd> device =
        ComPtr<IQVSystemReqd>::adopt(FindControlledDevice(qvDevClassDetector, qvDevTypeSCD, -1));
    if (!device) return;
    ComPtr<IQVSCDReqd> scd;
    if (FAILED(device->QueryInterface(IQVSCDReqd::iid, reinterpret_cast<void**>(scd.put()))) || !scd)
        return;
    Variant type, amplifier;
    device->GetDeviceConfigProperty(qvDevConfigDetectorSCDType, type.put());
    device->GetDeviceConfigProperty(qvDevConfigDetectorSCDAmplifier, amplifier.put());
    int32_t kind = 0;
    // An amplifier setting that cannot be read leaves 0, which selects the current mode.
    VariantValueToLong(amplifier, &kind);
    if (kind == 12)
        SetSCDModeVoltage();
    else
        SetSCDModeCurrent();
}
