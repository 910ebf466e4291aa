/*
 * Runs a detector's command set over a serial line on which two requests are ever written, one to
 * initialise and one to read. SendCommandEx writes the request and PostCommandEx then reads the
 * reply, so a post step that reads must follow the send step of the same command. The last reading
 * is kept in m_dReading, from where it goes both to the acquisition's first data provider and to
 * the output list. Commands not handled here go on to CQVControllerBase.
 */
#include "hardware/QVHardware/boards/serial_encoder.h"

#include "hardware/QVHardware/controller_interface.h"
#include "hardware/QVHardware/outside/outside_support.h"
#include "hardware/QVHardware/usb_ccd/controller_lists.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;
using namespace qvoutside;

CQVSerialEncoder::CQVSerialEncoder(const qvstream& stream) : CQVControllerBase(stream) {
    AddSupportedDeviceType(qvDevTypeSCD);
}

CQVSerialEncoder::~CQVSerialEncoder() = default;

HRESULT CQVSerialEncoder::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    switch (cmd) {
        case qv_std_init: {
            // Force overrides an existing connection and reopens it before the request goes out.
            // With no controller interface the reconnection is skipped and the request is still
            // sent.
            const bool force = ParamBool(in, qv_pid_force_init);
            // PostCommandEx repeats this test. The two must stay alike, or the post step would
            // wait for a reply to a request that was never written.
            if (IsOldConnect() && !force) return S_OK;
            if (force && GetControllerInterface())
                GetControllerInterface()->ReConnectToController();
            m_Stream << "R\r\n" << qvsendCR;
            return S_OK;
        }
        case qv_std_detector_get_data:
            m_Stream << "D\r\n" << qvsendCR;
            return S_OK;
        // Accepted with nothing written to the line. PostCommandEx answers those that ask for a
        // value, and the rest, such as start or the shutter commands, reach the base class in
        // their post step.
        case qv_std_detector_set_exposure_time:
        case qv_std_detector_get_exposure_time:
        case qv_std_detector_set_gain:
        case qv_std_detector_read_gain:
        case qv_std_detector_read_current_temperature:
        case qv_std_detector_start:
        case qv_std_detector_status:
        case qv_std_detector_get_data_size:
        case qv_std_acc_shutter_open:
        case qv_std_acc_shutter_close:
        case qv_std_bias_set:
        case qv_std_bias_read:
            return S_OK;
        default:
            return CQVControllerBase::SendCommandEx(cmd, in);
    }
}

HRESULT CQVSerialEncoder::ReadandFillResultsObject(IQVParameterList* in) {
    const ComPtr<IQVDataProvider> data = QVFirstDataProviderOf(in);
    if (!data) return S_OK;
    // Clearing first leaves one point in the provider however often it is read. Without a provider
    // the call still succeeds, and the caller has the reading from the output list.
    data->Clear();
    data->AppendDataPoint(Variant(m_dReading));
    return S_OK;
}

HRESULT CQVSerialEncoder::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in,
                                        IQVParameterList* out) {
    switch (cmd) {
        case qv_std_init:
            // An initialisation that sent nothing reads nothing.
            if (IsOldConnect() && !ParamBool(in, qv_pid_force_init)) return S_OK;
            // The value is looked at only after a successful read. A reply starting with 96, for
            // example, fails the initialisation.
            if (FAILED(m_Stream.Read()) || m_Stream.GetValue(0) != 97.0) {
                m_Logger.Log(1, "Failed to initialize Serial Encoder....");
                return E_FAIL;
            }
            return S_OK;
        case qv_std_detector_get_exposure_time:
            AddOutput(out, qv_pid_integration_time, Variant(int32_t{1}));
            return S_OK;
        case qv_std_detector_read_gain:
            // The list may be null, so it is tested before it is emptied.
            if (out) out->Clear();
            AddOutput(out, qv_pid_gain, Variant(int32_t{1}));
            return S_OK;
        case qv_std_detector_read_current_temperature:
            if (out) out->Clear();
            AddOutput(out, qv_pid_temperature, Variant(int32_t{100}));
            return S_OK;
        case qv_std_detector_status:
            AddOutput(out, qv_pid_status, Variant(false));
            return S_OK;
        case qv_std_detector_get_data_size:
            AddOutput(out, qv_pid_detector_data_size, Variant(int32_t{1}));
            return S_OK;
        case qv_std_detector_get_data: {
            // A silent encoder gives no position: the request fails and the
            // results keep what they hold, rather than taking -1 as a reading.
            if (FAILED(m_Stream.Read()) || TrimEnd(m_Stream.GetReply()).empty()) {
                // The -1 stays in the member: the return below comes before the provider or the
                // output list is touched.
                m_dReading = -1.0;
                m_Logger.Log(1, "No reading from the serial encoder");
                return PostFailure(m_ErrHandler, kNoReply, "No reading from the serial encoder",
                                   "CQVSerialEncoder::PostCommandEx", m_strControllerName);
            }
            // Stored before ReadandFillResultsObject is called, since that method takes the
            // reading from the member and not from an argument.
            m_dReading = m_Stream.GetValue(0);
            ReadandFillResultsObject(in);
            AddOutput(out, qv_pid_binary_data, Variant(m_dReading));
            return S_OK;
        }
        case qv_std_bias_read:
            if (out) out->Clear();
            AddOutput(out, qv_pid_bias_level, Variant(int32_t{1}));
            return S_OK;
        default:
            return CQVControllerBase::PostCommandEx(cmd, in, out);
    }
}
