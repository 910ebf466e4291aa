// CQVLaserObject and CQVLaserEmulator: the laser commands, the experiment
// actions for power rate and emission, and the registry.

#include "hardware/QVLaser/laser_object.h"

#include "hardware/devicebase/qv_variant_convert.h"
#include "hardware/support/com_error_status.h"

using namespace QVSYSTEMLIBLib;

namespace com = kestrola::com;
using com::Variant;
using com::VARIANT;

namespace {

// The value of VARIANT_TRUE, all bits set, as COM clients send it.
constexpr int16_t kEmissionOn = -1;
constexpr int16_t kEmissionOff = 0;

}  // namespace

// ---- CQVLaserObject ----

CQVLaserObject::CQVLaserObject(CQVEventWindow* eventWindow) : CQVAccessory(eventWindow) {
    SetDeviceType(qvDevTypeLaser);
    m_AccessoryType = qvAccTypeUnknown;
    m_AccessorySubType = qvAccSubTypeUnknown;
    m_ProgId = kQVLaserProgId;
}

CQVLaserObject::~CQVLaserObject() {
    // Detaches while this object is still whole: once the base destructor runs, virtual calls no
    // longer reach the laser's methods. For an emulator this is the second detach, after the one
    // in its own destructor.
    DetachFromEventWindow();
}

HRESULT CQVLaserObject::Save() {
    CQVAccessory::Save();
    return S_OK;
}

HRESULT CQVLaserObject::Load() {
    {
        CQVRegKey key;
        OpenComponentKeyOrReport(key, "CQVLaserObject::Load");
    }
    return CQVAccessory::Load();
}

HRESULT CQVLaserObject::Initialize(const VARIANT& forceInit, const VARIANT& emulate,
                                   const VARIANT& nonThreaded) {
    return CQVDevice::Initialize(forceInit, emulate, nonThreaded);
}

HRESULT CQVLaserObject::Uninitialize() {
    return CQVDevice::Uninitialize();
}

// The laser does not report itself busy; a null pointer is accepted and still answers S_OK.
HRESULT CQVLaserObject::GetAccessoryBusy(VARIANT_BOOL* isBusy) {
    if (isBusy) *isBusy = VARIANT_FALSE;
    return S_OK;
}

// Must come first in every command: it clears the inputs, so a value added before it would be
// lost, and one left from the previous command would otherwise be sent again. Values such as the
// power rate are added after it.
void CQVLaserObject::StartLaserCommand() {
    ClearInputs();
    AddInput(qv_pid_index_device_type, Variant(int32_t{qvDevTypeLaser}));
    AddDeviceNumber();
}

// ExecuteCommand and GetOutputAs may raise a COM error, which ComErrorStatus turns into the
// returned status. The output is assigned last, so a failure leaves the caller's pointer
// unchanged. On success the caller owns the string and frees it.
HRESULT CQVLaserObject::GetVersion(com::BSTR* version) {
    if (!version) return E_POINTER;
    return ComErrorStatus([&] {
        StartLaserCommand();
        ExecuteCommand(qv_std_laser_version);
        Variant text = GetOutputAs(qv_pid_parameter_value, VT_BSTR);
        *version = com::allocBstr(com::bstrView(text.bstrVal));
    });
}

HRESULT CQVLaserObject::GetPowerRate(int32_t* rate) {
    if (!rate) return E_POINTER;
    return ComErrorStatus([&] {
        StartLaserCommand();
        ExecuteCommand(qv_std_laser_get_power_rate);
        *rate = GetOutputAs(qv_pid_parameter_value, VT_I4).lVal;
    });
}

// The rate is sent without a range check.
HRESULT CQVLaserObject::SetPowerRate(int32_t rate) {
    return ComErrorStatus([&] {
        StartLaserCommand();
        AddInput(qv_pid_parameter_value, Variant(rate));
        ExecuteCommand(qv_std_laser_set_power_rate);
    });
}

// The flag goes to the controller as it came (-1, a C-style 1, 0): how it
// reads each is the controller's.
HRESULT CQVLaserObject::SetEmissionOn(int16_t isSetOn) {
    return ComErrorStatus([&] {
        StartLaserCommand();
        AddInput(qv_pid_parameter_value, Variant(isSetOn));
        ExecuteCommand(qv_std_laser_power_emission);
    });
}

// Ignores its argument: even SetEmissionOff(-1) sends 0. The command is the one SetEmissionOn
// uses, with the value telling on from off, so SetEmissionOn(0) sends the same message.
HRESULT CQVLaserObject::SetEmissionOff(int16_t) {
    return ComErrorStatus([&] {
        StartLaserCommand();
        AddInput(qv_pid_parameter_value, Variant(kEmissionOff));
        ExecuteCommand(qv_std_laser_power_emission);
    });
}

// Runs one experiment step. A command other than the two laser ones sends nothing and answers
// S_OK.
HRESULT CQVLaserObject::ActionSet(qvExpCommand command, IQVExpParamList* params) {
    // A value the action cannot read is told and sends nothing: taken as 0
    // it would set the power to nothing or switch the light off.
    const auto refuse = [&](HRESULT hr, const char* text) {
        m_pErrorInfo->Reset();
        m_pErrorInfo->SetError(hr, text);
        m_pErrorInfo->AddFunctionName("CQVLaserObject::ActionSet");
        m_pErrorInfo->Report();
        return hr;
    };
    try {
        // A laser command that fails fails the action, and is told as a
        // raised error would be; a query without an answer adds no rate.
        HRESULT hr = S_OK;
        if (command == qvExpCmdLaserPowerRate) {
            Variant value;
            if (params) params->GetParameterByType(qvEOPValue, &value);
            // The action works in 16 bits although SetPowerRate takes 32: a value of 40000 does
            // not fit and is refused before anything is sent.
            int16_t rate = 0;
            if (value.vt != VT_EMPTY) {
                if (const HRESULT converted = value.changeType(VT_I2); FAILED(converted))
                    return refuse(converted, "The laser power rate is no 16-bit whole number");
                rate = value.iVal;
            }
            // A negative rate asks for the current one. With -1 the laser is queried and its
            // answer is added to the parameters; with 50 the power is set to 50.
            if (rate < 0) {
                int32_t answered = 0;
                hr = GetPowerRate(&answered);
                if (SUCCEEDED(hr) && params) params->AddParameter(qvEOPValue, Variant(answered));
            } else {
                hr = SetPowerRate(rate);
            }
        } else if (command == qvExpCmdLaserEmissionPower) {
            Variant value;
            if (params) params->GetParameterByType(qvEOPValue, &value);
            if (const HRESULT converted = value.changeType(VT_BOOL); FAILED(converted))
                return refuse(converted, "The laser emission is neither on nor off");
            // Any value that converts to true is sent as -1, unlike a direct SetEmissionOn, which
            // passes the client's flag unchanged.
            const bool on = value.boolVal != VARIANT_FALSE;
            hr = on ? SetEmissionOn(kEmissionOn) : SetEmissionOff(kEmissionOff);
        }
        // Turns a returned failure into a raised one, so both kinds are reported by the same
        // handler below.
        if (FAILED(hr)) throw _com_error(hr);
    } catch (const _com_error& error) {
        // Clears what an earlier error left behind before the new one is filled in and reported.
        m_pErrorInfo->Reset();
        m_pErrorInfo->SetFromComError(error);
        m_pErrorInfo->AddFunctionName("CQVLaserObject::ActionSet");
        m_pErrorInfo->Report();
        return error.Error();
    }
    return S_OK;
}

// ---- CQVLaserEmulator ----

CQVLaserEmulator::CQVLaserEmulator(CQVEventWindow* eventWindow) : CQVLaserObject(eventWindow) {
    // Marks the object as emulating; the overrides below then answer from members and send no
    // commands.
    SetEmulating(1);
}

CQVLaserEmulator::~CQVLaserEmulator() {
    DetachFromEventWindow();
}

HRESULT CQVLaserEmulator::GetVersion(com::BSTR* version) {
    if (!version) return E_POINTER;
    *version = com::allocBstr(u"QV Emulating Laser");
    return S_OK;
}

// Gives back the rate last passed to SetPowerRate, which takes any number, so clients can check a
// round trip without a laser.
HRESULT CQVLaserEmulator::GetPowerRate(int32_t* rate) {
    if (!rate) return E_POINTER;
    *rate = m_PowerRate;
    return S_OK;
}

HRESULT CQVLaserEmulator::SetPowerRate(int32_t rate) {
    m_PowerRate = rate;
    return S_OK;
}

HRESULT CQVLaserEmulator::SetEmissionOn(int16_t isSetOn) {
    // Any nonzero flag switches on, so 1 and -1 act alike here, and 0 switches off.
    m_Emission = isSetOn != 0;
    return S_OK;
}

HRESULT CQVLaserEmulator::SetEmissionOff(int16_t) {
    m_Emission = false;
    return S_OK;
}
