/*
 * Adapts the Ashgrove controller to a detector-only unit by handling a few commands itself and
 * passing the rest to the base class. SendCommandEx turns a command into a short text, writes it
 * to m_Stream and waits for the confirmation, while trigger input settings are only stored in
 * m_Scan. The init step in PostCommandEx finds the attached detector, keeps it in m_pDetector and
 * copies its gain names. ReadandFillResultsObject later asks that detector for its channel and
 * type to decide whether a reading becomes a rate, so without a detector from init readings stay
 * unscaled.
 */
#include "hardware/QVHardware/boards/ordavex2_controller.h"

#include <cmath>

#include "hardware/QVHardware/ccd/base_ccd_controller.h"
#include "hardware/QVHardware/trigger_info.h"
#include "hardware/QVHardware/usb_ccd/controller_lists.h"
#include "hardware/support/com_error.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;

namespace {

const char* const kSend = "CQVOrdavex2Ctrlr::SendCommandEx";
const char* const kPost = "CQVOrdavex2Ctrlr::PostCommandEx";

}  // namespace

CQVOrdavex2Ctrlr::CQVOrdavex2Ctrlr(const qvstream& stream) : CQVAshgroveCtrlr(stream) {
    AddSupportedDeviceType(qvDevTypeSCD);
    m_GainNames.clear();
    // Clearing the container invalidates its iterators, so the cursor has to be set again.
    m_GainCursor = m_GainNames.end();
    // Virtual calls inside a constructor resolve to this class, so these build this controller's
    // own lines even if a further class overrides them.
    BuildInputTriggerList();
    BuildOutputTriggerList();
}

CQVOrdavex2Ctrlr::~CQVOrdavex2Ctrlr() = default;

int32_t CQVOrdavex2Ctrlr::BuildInputTriggerList() {
    // An existing entry is kept, so a repeated call neither replaces nor duplicates the line.
    if (m_InputTriggers.count(qvTriggerTypeInput1)) return 0;
    auto line = std::make_unique<CQVSupportedTriggerInfo>(&m_Logger);
    line->SetAddress(qvTriggerTypeInput1);
    line->SetName(u"TTL 2 - 7 GND");
    line->AddSupportedEvent(qvTrigEventOnStart, u"On Start");
    line->AddSupportedSignal(qvTrigEventOnStart, qvTrigSigTypeTTLHigh, u"Rising Edge");
    m_InputTriggers[qvTriggerTypeInput1] = std::move(line);
    return 0;
}

int32_t CQVOrdavex2Ctrlr::BuildOutputTriggerList() {
    for (int32_t n = 0; n < 4; ++n) {
        // Relies on the four output addresses being consecutive: n = 2 is qvTriggerTypeOutput1 +
        // 2, named "DET 3".
        const auto address = static_cast<qvTriggerType>(qvTriggerTypeOutput1 + n);
        if (m_OutputTriggers.count(address)) continue;
        auto line = std::make_unique<CQVSupportedTriggerInfo>(&m_Logger);
        line->SetAddress(address);
        const std::string name = "DET " + std::to_string(n + 1);
        // Widening char by char is enough because the name is plain ASCII.
        line->SetName(std::u16string(name.begin(), name.end()));
        line->AddSupportedEvent(qvTrigEventScanStart, u"Scan Start");
        line->AddSupportedSignal(qvTrigEventScanStart, qvTrigSigTypeTTLHigh, u"Active");
        m_OutputTriggers[address] = std::move(line);
    }
    return 0;
}

HRESULT CQVOrdavex2Ctrlr::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    return CQVAshgroveCtrlr::PreCommandEx(cmd, in);
}

// Cases that break out of the switch leave their text for the shared send below; those that return
// have nothing to send.
HRESULT CQVOrdavex2Ctrlr::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    try {
        std::string text;
        switch (cmd) {
            // Answered with success and a log entry, so a sequence that includes a shutter command
            // carries on.
            case qv_std_set_shutter:
                m_Logger.Log(2200, "Ordavex2 can't open shutter...\n");
                return S_OK;
            case qv_std_bias_set:
                // The channel is written into the caller's own list, where later steps given the
                // same list can find it.
                if (in) in->AddParameter(Variant(int32_t(0)), qv_pid_bias_channel);
                text = QVJoinCommand({"U0", QVParamText(in, qv_pid_bias_level)});
                break;
            case qv_std_bias_read:
                if (in) in->AddParameter(Variant(int32_t(0)), qv_pid_bias_channel);
                text = "V0";
                break;
            case qv_std_enable_input_trigger: {
                const int32_t event = QVParamLong(in, qv_pid_trig_event_token, -1);
                // Mode 0 stands for any event other than the two below. Nothing goes to the unit
                // here.
                int32_t mode = 0;
                if (event == qvTrigEventOnStart) mode = 1;
                if (event == qvTrigEventPerAcquisition) mode = 3;
                if (mode) m_bInputTriggerArmed = true;
                m_Scan.inputTriggerMode() = mode;
                return S_OK;
            }
            case qv_std_enable_output_trigger:
                if (QVParamLong(in, qv_pid_trig_event_token, -1) == qvTrigEventScanStart) {
                    const int32_t address = QVParamLong(in, qv_pid_trig_address_token, -1);
                    // The text carries the offset from the first output, so the third line, DET 3,
                    // sends "m2".
                    if (address >= qvTriggerTypeOutput1 && address <= qvTriggerTypeOutput1 + 3)
                        text = "m" + std::to_string(address - qvTriggerTypeOutput1);
                }
                break;
            default:
                return CQVAshgroveCtrlr::SendCommandEx(cmd, in);
        }
        m_Stream << text.c_str() << qvsendCR;
        const HRESULT hr = m_Stream.Confirm();
        // A failed confirmation is logged and the command still returns S_OK; a thrown _com_error
        // takes the Repost path instead.
        if (hr != S_OK) m_Logger.Log(2200, "Failed to confirm: %ld", static_cast<long>(hr));
        return S_OK;
    } catch (const _com_error& error) {
        return Repost(error, kSend);
    }
}

HRESULT CQVOrdavex2Ctrlr::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in,
                                        IQVParameterList* out) {
    // The base class does not see qv_std_init at this step; everything it needs here is done
    // below.
    if (cmd != qv_std_init) return CQVAshgroveCtrlr::PostCommandEx(cmd, in, out);
    try {
        m_Stream.SetTimeout(Variant(int32_t(5000)));
        SetOldConnect(true);
        if (auto device = ComPtr<IQVSystemReqd>::adopt(
                FindControlledDevice(qvDevClassDetector, qvDevTypeSCD, -1))) {
            // Drops the detector of an earlier init, so a failed query leaves the pointer empty,
            // which the test below and the read-out rely on.
            m_pDetector.reset();
            kestrola::com::queryInterface(device.get(), m_pDetector.put());
            if (m_pDetector) {
                kestrola::com::BSTR name = nullptr;
                int32_t token = -1;
                HRESULT hr = m_pDetector->GetFirstGain(&name, &token);
                // A bounded walk: a detector can list at most a few hundred gains.
                for (int guard = 0; SUCCEEDED(hr) && token >= 0 && guard < 1024; ++guard) {
                    // The name is copied before its string is freed; a null name is stored as
                    // empty text. A negative token or a failed call ends the walk.
                    m_GainNames[token] = name ? std::u16string(kestrola::com::bstrView(name)) : u"";
                    kestrola::com::SysFreeString(name);
                    // Set to null so that the release after the loop cannot free the same string
                    // twice if the next call leaves it untouched.
                    name = nullptr;
                    hr = m_pDetector->GetNextGain(&name, &token);
                }
                // Releases the string from the call that ended the walk, which the loop body did
                // not reach.
                kestrola::com::SysFreeString(name);
            }
        }
        m_GainCursor = m_GainNames.end();
    } catch (const _com_error& error) {
        return Repost(error, kPost);
    }
    return S_OK;
}

double CQVOrdavex2Ctrlr::ScaledValue(double value, int32_t channel, int32_t detectorType,
                                     int32_t integrationMs) {
    // With 250 ms of integration a reading of -500 becomes 500 / 0.25 = 2000 per second. The test
    // for 0 also keeps the division defined.
    if (detectorType == qvSCDPMT && channel == 0 && integrationMs != 0)
        return std::fabs(value) / (integrationMs / 1000.0);
    return value;
}

HRESULT CQVOrdavex2Ctrlr::ReadandFillResultsObject(IQVParameterList* in, double* value,
                                                   int32_t* gain, int16_t* overRange) {
    // Without a data object nothing is read and the caller's outputs stay untouched.
    ComPtr<IQVDataProvider> data = QVFirstDataProviderOf(in);
    if (!data) return S_OK;
    double reading = 0.0;
    int16_t over = 0;
    CQVAshgroveCtrlr::ReadandFillResultsObject(in, &reading, gain, &over);
    // Stays -1 when there is no detector, which ScaledValue does not match, so the reading passes
    // unchanged.
    int16_t channel = -1;
    int32_t type = 0;
    if (m_pDetector) {
        m_pDetector->get_ChannelNumber(&channel);
        type = qvmono::ConfigLong(m_pDetector.get(), qvDevConfigDetectorSCDType);
    }
    // Done after the base class read, so the object ends up holding just the one point added
    // below.
    data->Clear();
    data->AppendDataPoint(Variant(ScaledValue(reading, channel, type, m_Scan.integrationTime())));
    // Over-range is stored as -1, the COM form of true, whatever non-zero value was read.
    data->SetPropertyValue(qvDIPDataOverrange, Variant(int32_t(over ? -1 : 0)));
    if (overRange) *overRange = over;
    // The caller gets the reading as read; the scaled value goes only into the data object.
    if (value) *value = reading;
    return S_OK;
}
