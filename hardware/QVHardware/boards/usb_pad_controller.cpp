/*
 * Carries the pad commands to an analog-input acquisition object in three steps. PreCommandEx
 * converts the input parameters into members, SendCommandEx calls the object with those members
 * and stores what it answers, and PostCommandEx copies the answers to the output list. The members
 * are the only link between the steps, so the three steps of one command must run in order with no
 * other pad command between them. COM errors thrown inside a step are caught and posted by that
 * step under its own name. Commands outside the pad range go to CQVControllerBase.
 */
#include "hardware/QVHardware/boards/usb_pad_controller.h"

using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;
using namespace qvoutside;

namespace {

const char* const kPre = "CQVUSBPADCtrlr::PreCommandEx";
const char* const kSend = "CQVUSBPADCtrlr::SendCommandEx";
const char* const kPost = "CQVUSBPADCtrlr::PostCommandEx";

// Relies on the pad commands being contiguous in the enumeration, with set_program first and
// get_sample_count last. A command added between them counts as a pad command and passes through
// the default cases as S_OK until it is given cases of its own.
bool IsPadCommand(qvStdCmdSet cmd) {
    return cmd >= qv_std_zrw_pad_set_program && cmd <= qv_std_zrw_pad_get_sample_count;
}

// A parameter changed to the command's type. A missing one is empty and
// gives 0; one that does not change (a text that is no number, a value past
// 16 bits) is the step's COM error, never a 0 sent on.
Variant Converted(IQVParameterList* in, qvParamId id, VARTYPE vt) {
    const Variant value = Param(in, id);
    Variant converted;
    const HRESULT hr = kestrola::com::VariantChangeType(&converted, &value, 0, vt);
    // For example, 70000 asked for as VT_I2 does not fit and throws here, while the text "12"
    // asked for as VT_I4 gives 12.
    if (FAILED(hr)) throw _com_error(hr);
    return converted;
}

// These three throw _com_error, so they belong under a catch such as the one in PreCommandEx.
int32_t Long(IQVParameterList* in, qvParamId id) { return Converted(in, id, VT_I4).lVal; }
int16_t Short(IQVParameterList* in, qvParamId id) { return Converted(in, id, VT_I2).iVal; }
bool Flag(IQVParameterList* in, qvParamId id) {
    return Converted(in, id, VT_BOOL).boolVal != VARIANT_FALSE;
}

}  // namespace

CQVUSBPADCtrlr::CQVUSBPADCtrlr(const qvstream& stream) : CQVControllerBase(stream) {
    AddSupportedDeviceType(qvDevTypeDSP);
    auto daq = std::make_unique<CQVAnalogInputDAQ>();
    // The object is kept only if its component exists and the device answers as present. Otherwise
    // it is destroyed when the constructor ends and m_pDaq stays null, which IsHardwarePresent
    // reports as false and SendCommandEx as E_POINTER.
    if (daq->HasComponent() && daq->IsPresent()) m_pDaq = std::move(daq);
}

CQVUSBPADCtrlr::~CQVUSBPADCtrlr() = default;

bool CQVUSBPADCtrlr::IsHardwarePresent() {
    // Presence is asked again at each call, not remembered from construction.
    return m_pDaq && m_pDaq->IsPresent();
}

HRESULT CQVUSBPADCtrlr::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    if (!IsPadCommand(cmd)) return CQVControllerBase::PreCommandEx(cmd, in);
    HRESULT hr = S_OK;
    try {
        // This does not need the acquisition object: with m_pDaq null the inputs are still read
        // and stored, and the command fails only in its send step.
        hr = ReadInputs(cmd, in);
    } catch (const _com_error& error) {
        return PostComError(m_ErrHandler, error, kPre, m_strControllerName);
    }
    // Posted here, outside the step's catch, so that it is posted once.
    if (hr == E_POINTER)
        return PostFailure(m_ErrHandler, E_POINTER, "Converter NULL", kPre, m_strControllerName);
    return hr;
}

// Each input is stored as soon as it is converted. If a later one throws, the earlier members
// already hold the new values: a good channel number with a bad enable flag leaves m_nChannel
// changed.
HRESULT CQVUSBPADCtrlr::ReadInputs(qvStdCmdSet cmd, IQVParameterList* in) {
    switch (cmd) {
        case qv_std_zrw_pad_set_program: {
            // The parameter converted to text; none given, a null text or one
            // that has no text form is no program (E_POINTER, posted by the step).
            const Variant value = Param(in, qv_pid_parameter_value);
            std::u16string text;
            // The null string is tested before toText is tried. A string that is present but has
            // no characters is not caught by the first two tests.
            if (value.isEmpty() || (value.vt == VT_BSTR && !value.bstrVal) ||
                FAILED(value.toText(&text)))
                return E_POINTER;
            // Assigned only after the conversion has succeeded, so a refused program leaves the
            // previous text in place.
            m_strProgram = std::move(text);
            return S_OK;
        }
        case qv_std_zrw_pad_set_enable_channel:
            m_nChannel = Long(in, qv_pid_channel_num);
            m_bEnable = Flag(in, qv_pid_lifetime_enabled);
            return S_OK;
        case qv_std_zrw_pad_get_enable_channel:
        case qv_std_zrw_pad_acq_busy:
            m_nChannel = Long(in, qv_pid_channel_num);
            return S_OK;
        case qv_std_zrw_pad_start_acq:
            m_nMode = Short(in, qv_pid_acq_type);
            // m_nAmount has two uses: here it is the count asked for, and after get_data it is the
            // count delivered. A start therefore has to read it afresh.
            m_nAmount = Long(in, qv_pid_acq_count);
            m_nFrameSize = Long(in, qv_pid_parameter_value);
            return S_OK;
        case qv_std_zrw_pad_get_data:
            m_nMode = Short(in, qv_pid_acq_type);
            m_nChannel = Long(in, qv_pid_channel_num);
            return S_OK;
        case qv_std_zrw_pad_set_init:
            m_nForce = Short(in, qv_pid_force_init);
            m_nEmulate = Short(in, qv_pid_parameter_value);
            return S_OK;
        case qv_std_zrw_pad_set_sample_count:
            m_nSampleCount = Long(in, qv_pid_parameter_value);
            return S_OK;
        default:  // the commands without inputs
            return S_OK;
    }
}

HRESULT CQVUSBPADCtrlr::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    if (!IsPadCommand(cmd)) return CQVControllerBase::SendCommandEx(cmd, in);
    // Returned directly, with no error posted. It also guards every m_pDaq call in SendToDaq,
    // which does no test of its own.
    if (!m_pDaq) return E_POINTER;
    try {
        return SendToDaq(cmd);
    } catch (const _com_error& error) {
        // The step's error goes to the caller through the error record.
        return PostComError(m_ErrHandler, error, kSend, m_strControllerName);
    }
}

HRESULT CQVUSBPADCtrlr::SendToDaq(qvStdCmdSet cmd) {
    switch (cmd) {
        case qv_std_zrw_pad_set_program: {
            // The BStr owns the string for the length of the call, so the pointer handed over is
            // valid until this case returns.
            kestrola::com::BStr text(m_strProgram);
            m_pDaq->SetProgram(text.get());
            return S_OK;
        }
        case qv_std_zrw_pad_get_program: {
            kestrola::com::BSTR text = nullptr;
            m_pDaq->GetProgram(&text);
            // The text is copied into the member before the string is freed. Freeing it is this
            // side's task, as for any string returned through a COM out parameter, and
            // SysFreeString accepts null.
            m_strProgram = kestrola::com::bstrView(text);
            kestrola::com::SysFreeString(text);
            return S_OK;
        }
        case qv_std_zrw_pad_set_enable_channel:
            m_pDaq->EnableChannel(m_nChannel, m_bEnable);
            return S_OK;
        case qv_std_zrw_pad_get_enable_channel:
            // Reset before the question, here and in the other queries below, so that a call which
            // writes nothing answers false, zero or empty and not the value left by an earlier
            // command.
            m_bEnable = false;
            m_pDaq->IsChannelEnabled(m_nChannel, &m_bEnable);
            return S_OK;
        case qv_std_zrw_pad_reset:
            m_pDaq->Reset();
            return S_OK;
        case qv_std_zrw_pad_start_acq: {
            // A start the acquisition object refuses (more samples than its
            // buffers hold) did not start: the caller hears it as the
            // framework hears a step's COM error.
            const HRESULT hr = m_pDaq->StartAcquisition(m_nMode, m_nAmount, m_nFrameSize);
            if (FAILED(hr)) throw _com_error(hr);
            return S_OK;
        }
        case qv_std_zrw_pad_stop_acq:
            m_pDaq->StopAcquisition();
            return S_OK;
        case qv_std_zrw_pad_acq_busy:
            m_bBusy = false;
            m_pDaq->AcquisitionBusy(m_nChannel, &m_bBusy);
            return S_OK;
        case qv_std_zrw_pad_get_data:
            m_nAmount = 0;
            // Releases what the previous get_data left before put() hands the variant over to be
            // filled.
            m_Payload.clear();
            m_pDaq->GetData(m_nMode, m_nChannel, m_Payload.put(), &m_nAmount);
            return S_OK;
        case qv_std_zrw_pad_set_init:
            m_pDaq->Initialize(m_nForce, m_nEmulate);
            return S_OK;
        case qv_std_zrw_pad_get_init:
            m_bInitialized = false;
            m_pDaq->IsInitialized(&m_bInitialized);
            return S_OK;
        case qv_std_zrw_pad_set_sample_count:
            m_pDaq->SetDataSampleCount(m_nSampleCount);
            return S_OK;
        case qv_std_zrw_pad_get_sample_count:
            // The same member holds the count from set_sample_count, so after this query it has
            // the object's own figure.
            m_nSampleCount = 0;
            m_pDaq->GetDataSampleCount(&m_nSampleCount);
            return S_OK;
        default:
            return S_OK;
    }
}

HRESULT CQVUSBPADCtrlr::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in,
                                      IQVParameterList* out) {
    if (!IsPadCommand(cmd)) return CQVControllerBase::PostCommandEx(cmd, in, out);
    try {
        // Works from the members alone and does not ask the acquisition object again.
        return AddOutputs(cmd, out);
    } catch (const _com_error& error) {
        return PostComError(m_ErrHandler, error, kPost, m_strControllerName);
    }
}

HRESULT CQVUSBPADCtrlr::AddOutputs(qvStdCmdSet cmd, IQVParameterList* out) {
    switch (cmd) {
        case qv_std_zrw_pad_get_program:
            AddOutput(out, qv_pid_parameter_value, Variant(std::u16string_view(m_strProgram)));
            return S_OK;
        case qv_std_zrw_pad_get_enable_channel:
            // Flags go out as 16-bit integers with the values of VARIANT_TRUE and VARIANT_FALSE:
            // true is -1, not 1. A caller should test for nonzero.
            AddOutput(out, qv_pid_lifetime_enabled, Variant(int16_t(m_bEnable ? -1 : 0)));
            return S_OK;
        case qv_std_zrw_pad_acq_busy:
            // The busy state travels under the qv_pid_acq_failed id, so -1 here means that the
            // channel is still busy.
            AddOutput(out, qv_pid_acq_failed, Variant(int16_t(m_bBusy ? -1 : 0)));
            return S_OK;
        case qv_std_zrw_pad_get_data:
            // A caller may give no output list: AddOutput skips it too.
            if (out) out->Clear();
            AddOutput(out, qv_pid_parameter_value, m_Payload);
            // The count GetData reported, not the one given at the start.
            AddOutput(out, qv_pid_acq_count, Variant(m_nAmount));
            return S_OK;
        case qv_std_zrw_pad_get_init:
            AddOutput(out, qv_pid_parameter_value, Variant(int16_t(m_bInitialized ? -1 : 0)));
            return S_OK;
        case qv_std_zrw_pad_get_sample_count:
            AddOutput(out, qv_pid_parameter_value, Variant(m_nSampleCount));
            return S_OK;
        // Commands that only set or trigger something have no output and succeed here.
        default:
            return S_OK;
    }
}
