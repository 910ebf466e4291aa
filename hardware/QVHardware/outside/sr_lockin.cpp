#include "hardware/QVHardware/outside/sr_lockin.h"

#include "hardware/PortLink/crt_text.h"
#include "hardware/support/com_error_status.h"

using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;
using namespace qvoutside;

namespace {
constexpr const char* kPost = "CSRLockin::PostCommandEx";
}  // namespace

CSRLockin::CSRLockin(const qvstream& stream, int32_t commMode)
    : CQVGenericLockinCtrlr(stream, commMode) {
    m_strVersion = u"Stanford Research V1.0";
}

CSRLockin::~CSRLockin() = default;

void CSRLockin::sendText(const char* text) {
    if (m_nCommMode == kSerial) {
        m_Stream << text << qvsendCR;
        return;
    }
    m_nCommMode = kGpib;
    m_Stream << text << qvsendRaw;
}

bool CSRLockin::IsHardwarePresent() {
    try {
        if (m_nCommMode != kSerial) m_nCommMode = kGpib;
        m_strFirmwareVersion = u"Stanford Research SR510/530";
        drain();
        sendText("I");
        if (FAILED(m_Stream.Read()) || TrimEnd(m_Stream.GetReply()).empty()) {
            m_Trace.Trace(m_Logger, 1, "[%s] Controller didn't respond to 'I' command",
                          "CSRLockin::IsHardwarePresent");
            return false;
        }
        drain();
        sendText("*IDN?");
        if (SUCCEEDED(m_Stream.Read()) && m_Stream.GetReply().size() > 1) {
            const std::string identity = m_Stream.GetReply();
            m_Trace.Trace(m_Logger, 1, "[%s] Found string as result of *IDN? [%s]",
                          "CSRLockin::IsHardwarePresent", identity.c_str());
            if (namesModel(identity, {"SR810", "SR830", "SR850"})) {
                m_strFirmwareVersion = u"Stanford Research SR810/830/850";
                return false;
            }
        }
        return true;
    } catch (const _com_error&) {
        return false;
    }
}

HRESULT CSRLockin::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    switch (cmd) {
        case qv_std_init:
        case qv_std_detector_set_gain:
        case qv_std_detector_read_gain:
        case qv_std_detector_status:
        case qv_std_detector_get_data:
        case qv_std_detector_get_result:
            return S_OK;
        default:
            return CQVGenericLockinCtrlr::PreCommandEx(cmd, in);
    }
}

HRESULT CSRLockin::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    switch (cmd) {
        case qv_std_init:
        case qv_std_detector_status:
        case qv_std_detector_get_display_parameter:
        case qv_std_detector_set_display_parameter:
            return S_OK;
        case qv_std_detector_get_data:
        case qv_std_detector_get_result: {
            const int32_t device = ParamLong(in, qv_pid_device_number);
            return ComErrorStatus([&] {
                Pause(TruncInt32(m_dIntegrationMs));
                const std::string command =
                    device > 0 ? "Q" + GetParameterAsString(in, qv_pid_device_number) : "Q";
                m_Stream.FlushInput();
                sendText(command.c_str());
            });
        }
        default:
            return CQVGenericLockinCtrlr::SendCommandEx(cmd, in);
    }
}

HRESULT CSRLockin::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) {
    switch (cmd) {
        case qv_std_init:
        case qv_std_detector_get_display_parameter:
        case qv_std_detector_set_display_parameter:
            return S_OK;
        case qv_std_detector_get_data:
        case qv_std_detector_get_result: {
            if (!hasResults(in)) return S_OK;
            if (FAILED(m_Stream.Read()) || TrimEnd(m_Stream.GetReply()).empty())
                return noReply(kPost);
            const double value =
                kestrola::hw::crtAtof(TrimEnd(m_Stream.GetReply())) * (m_dIntegrationMs / 1000.0);
            return deliver(in, out, value, nullptr);
        }
        default:
            return CQVGenericLockinCtrlr::PostCommandEx(cmd, in, out);
    }
}
