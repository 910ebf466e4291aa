#include "hardware/QVHardware/outside/dravik3_controller.h"

#include <cmath>

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;
using namespace qvoutside;

namespace {
constexpr const char* kPost = "CQVDravik3Ctrlr::PostCommandEx";
constexpr const char* kSend = "CQVDravik3Ctrlr::SendCommandEx";
constexpr const char* kTargetDoesNotConvert = "The target does not convert to the drive's units";
constexpr const char* kNoConverter = "Converter NULL";

double hardwareDouble(IQVConverter* converter, qvHardwareProperty property) {
    Variant value;
    double number = 0.0;
    if (FAILED(converter->GetHardwareProperty(property, value.put()))) return 0.0;
    value.toDouble(&number);
    return number;
}
}  // namespace

CQVDravik3Ctrlr::CQVDravik3Ctrlr(const qvstream& stream) : CQVControllerBase(stream) {
    AddSupportedDeviceType(qvDevTypeMono);
}

CQVDravik3Ctrlr::~CQVDravik3Ctrlr() = default;

ComPtr<IQVConverter> CQVDravik3Ctrlr::converterFor(IQVParameterList* in) {
    m_pConverter.reset();
    ComPtr<IQVConverter> converter;
    GetControlledDeviceConverter(converter.put(), qvDevClassMono,
                                 Variant(ParamLong(in, qv_pid_device_number)), qvDevTypeMono);
    return converter;
}

void CQVDravik3Ctrlr::moveTo(double position) {
    const std::string text = "L," + NumberText(position) + "\r\n";
    m_Stream << text.c_str() << qvsendRaw;
}

bool CQVDravik3Ctrlr::IsHardwarePresent() {
    try {
        m_Stream << "SR1\r\n" << qvsendRaw;
        m_Stream << "D\r\n" << qvsendRaw;
        if (FAILED(m_Stream.Read())) return false;
        m_Stream.FlushInput();
        return true;
    } catch (const _com_error&) {
        return false;
    }
}

HRESULT CQVDravik3Ctrlr::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    return CQVControllerBase::PreCommandEx(cmd, in);
}

HRESULT CQVDravik3Ctrlr::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    switch (cmd) {
        case qv_std_init:
            m_Stream << "SR1\r\n" << qvsendRaw;
            return S_OK;
        case qv_std_get_firmware_version:
        case qv_std_mono_busy_check:
            return S_OK;
        case qv_std_set_shutter:
            m_Trace.Trace(m_Logger, 3400, "[CQVDravik3Ctrlr::SendCommandEx] No shutter");
            return S_OK;
        case qv_std_mono_move_abs_position: {
            m_hrRefusedMove = S_OK;
            ComPtr<IQVConverter> converter = converterFor(in);
            if (!converter) {
                // No move is begun: the next busy check would answer "not
                // busy" and the axis would seem to have arrived.
                m_hrRefusedMove = E_POINTER;
                m_pszRefusal = kNoConverter;
                m_Trace.Trace(m_Logger, 1, "[%s] %s", kSend, kNoConverter);
                return m_hrRefusedMove;
            }
            const auto base =
                static_cast<qvUnits>(hardwareDouble(converter.get(), qvpMonoBaseUnits));
            const auto units = static_cast<qvUnits>(ParamLong(in, qv_pid_units_default));
            Variant converted;
            double target = 0.0;
            const HRESULT hr = converter->Convert(Param(in, qv_pid_mono_abs_position), units, base,
                                                  converted.put());
            if (FAILED(hr) || FAILED(converted.toDouble(&target)) || !std::isfinite(target)) {
                // Nothing is sent; the refusal is answered when the command ends.
                m_hrRefusedMove = FAILED(hr) ? hr : E_INVALIDARG;
                m_pszRefusal = kTargetDoesNotConvert;
                m_Trace.Trace(m_Logger, 1, "[%s] %s", kSend, kTargetDoesNotConvert);
                return m_hrRefusedMove;
            }
            double commanded = target;
            if (m_dPosition > target) {
                m_dFinalTarget = target;
                m_bFinalPending = true;
                commanded = target - hardwareDouble(converter.get(), qvpMonoBacklashAmount);
            }
            moveTo(commanded);
            m_bMoving = true;
            m_dPosition = commanded;
            m_MoveStart = kestrola::os::currentClock().now();
            return S_OK;
        }
        case qv_std_mono_read_position:
            m_Stream << "D\r\n" << qvsendRaw;
            return S_OK;
        default:
            return CQVControllerBase::SendCommandEx(cmd, in);
    }
}

HRESULT CQVDravik3Ctrlr::busyCheck(int16_t* answer) {
    *answer = 0;
    if (!m_bMoving) return S_OK;
    auto& clock = kestrola::os::currentClock();
    if (clock.now() - m_MoveStart >= std::chrono::milliseconds(kMoveDeadlineMs)) {
        m_bMoving = false;
        m_bFinalPending = false;
        m_Trace.Trace(m_Logger, 1, "[%s] The move did not end in time", kPost);
        return PostFailure(m_ErrHandler, kNoReply, "The move did not end in time", kPost,
                           m_strControllerName);
    }
    Variant status;
    int32_t value = 0;
    auto* port = m_Stream.GetCommInterface();
    if (port && SUCCEEDED(port->GetStatus(status.put()))) status.toInt32(&value);
    value &= 0xFF;
    if (value < kReadyStatus) {
        Pause(kBusyPauseMs);
        *answer = -1;
        return S_OK;
    }
    if (m_bFinalPending) {
        moveTo(m_dFinalTarget);
        m_dPosition = m_dFinalTarget;
        m_bFinalPending = false;
        *answer = -1;
        return S_OK;
    }
    m_bMoving = false;
    return S_OK;
}

HRESULT CQVDravik3Ctrlr::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in,
                                       IQVParameterList* out) {
    switch (cmd) {
        case qv_std_init:
            Pause(kStartPauseMs);
            SetOldConnect(true);
            return S_OK;
        case qv_std_get_firmware_version:
            AddOutput(out, qv_pid_firmware_version,
                      Variant(u"Vantrel Dravik III Controller - Pellwin Support"));
            return S_OK;
        case qv_std_mono_busy_check: {
            int16_t answer = 0;
            const HRESULT hr = busyCheck(&answer);
            if (FAILED(hr)) return hr;
            AddOutput(out, qv_pid_mono_busy_status, Variant(answer));
            return S_OK;
        }
        case qv_std_mono_move_abs_position: {
            const HRESULT refused = m_hrRefusedMove;
            m_hrRefusedMove = S_OK;
            if (FAILED(refused))
                return PostFailure(m_ErrHandler, refused, m_pszRefusal, kPost, m_strControllerName);
            return CQVControllerBase::PostCommandEx(cmd, in, out);
        }
        case qv_std_mono_read_position: {
            const HRESULT read = m_Stream.Read();
            const double raw = SUCCEEDED(read) ? m_Stream.GetValue(0) : -1.0;
            m_Stream.FlushInput();
            if (FAILED(read))
                return PostFailure(m_ErrHandler, kNoReply, "No position from the drive", kPost,
                                   m_strControllerName);
            // The reading is the drive's position whether or not it converts.
            m_dPosition = raw;
            ComPtr<IQVConverter> converter = converterFor(in);
            if (!converter) {
                // Not answered as a position read with nothing in it.
                m_Trace.Trace(m_Logger, 1, "[%s] %s", kPost, kNoConverter);
                return PostFailure(m_ErrHandler, E_POINTER, kNoConverter, kPost,
                                   m_strControllerName);
            }
            const auto base =
                static_cast<qvUnits>(hardwareDouble(converter.get(), qvpMonoBaseUnits));
            Variant converted;
            double value = 0.0;
            const HRESULT hr = converter->Convert(
                Variant(raw), base, static_cast<qvUnits>(ParamLong(in, qv_pid_units_default)),
                converted.put());
            if (FAILED(hr) || FAILED(converted.toDouble(&value))) {
                // Not answered as a position of 0.
                constexpr const char* text = "The position does not convert to the units asked for";
                m_Trace.Trace(m_Logger, 1, "[%s] %s", kPost, text);
                return PostFailure(m_ErrHandler, FAILED(hr) ? hr : E_INVALIDARG, text, kPost,
                                   m_strControllerName);
            }
            AddOutput(out, qv_pid_mono_abs_position, Variant(value));
            return S_OK;
        }
        default:
            return CQVControllerBase::PostCommandEx(cmd, in, out);
    }
}
