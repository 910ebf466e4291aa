#include "hardware/QVHardware/mono/tesselin_controller.h"

#include "hardware/QVHardware/ccd/base_ccd_controller.h"
#include "hardware/QVHardware/mono/mw_based_controller.h"
#include "hardware/support/com_error.h"
#include "hardware/support/com_error_status.h"
#include "hardware/support/error_prompt.h"
#include "platform/os/win_constants.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;
using namespace qvmono;

namespace {

const char* const kInit = "CQVTesselinCtrlr::PerformInitialization";

// Board codes of this board (request 0xB3).
enum : uint8_t {
    kSystemType = 1,
    kLaserEnable = 16,
    kLaserEnableState = 17,
    kLaserPower = 18,
    kLaserPowerState = 19,
    kLid = 20,
    kKeySwitch = 21,
    kTurret = 32,
    kMoveTurret = 33,
    kOpenShutter = 64,
    kCloseShutter = 65,
    kShutterState = 66,
    kStartInit = 80,
    kInitStatus = 81,
    kStop = 96,
};

// The commands this board answers with its own codes: they never reach the
// Quadrel USB steps, and a step with nothing to do for one answers S_OK.
bool answeredByThisBoard(qvStdCmdSet cmd) {
    switch (cmd) {
        case qv_std_mono_busy_check:
        case qv_std_mono_read_position:
        case qv_std_acc_shutter_open:
        case qv_std_acc_shutter_close:
        case qv_std_acc_get_shutter_position:
        case qv_std_acc_move_turret_position:
        case qv_std_acc_get_turret_position:
        case qv_std_acc_busy_check:
        case qv_std_moves_all_done_check:
        case qv_std_laser_set_power_rate:
        case qv_std_laser_get_power_rate:
        case qv_std_laser_set_enable:
        case qv_std_laser_get_enable:
        case qv_std_interlock_lid_get_status:
        case qv_std_key_switch_get_status:
        case qv_std_mono_get_system_type:
            return true;
        default:
            return false;
    }
}

}  // namespace

CQVTesselinCtrlr::CQVTesselinCtrlr(const qvstream& stream) : CQVQuadrelUSBCtrlr(stream, 2) {
    m_strControllerName = u"Tesselin";
    // The spectrograph's gratings are all of one kind: the table holds it
    // from the start, so a turret move names it even when the board never
    // told its system type.
    m_Gratings[0] = m_Gratings[1] = {kDensity, kBlaze};
    AddSupportedDeviceType(qvDevTypeMono);
    AddSupportedDeviceType(qvDevTypeLaser);
}

CQVTesselinCtrlr::~CQVTesselinCtrlr() = default;

void CQVTesselinCtrlr::performInitialization() {
    readIdentity();
    uint8_t ignored = 0;
    BoardRead8(kReadB3, kStartInit, &ignored);
    uint8_t status = 0;
    int32_t polls = 0;
    pollUntil(
        [&] {
            BoardRead8(kReadB3, kInitStatus, &status);
            if (++polls % 250 == 0) m_Logger.Log(2200, "[%s] Waited 2.5 Seconds for Init...", kInit);
            return status != kInitBusy;
        },
        kPollMs, kInit);
    if (status == kInitFailed) {
        m_Logger.Log(1200, "[%s] %s", kInit, "Tesselin USB Initialization Failed");
        QVErrorPrompt().Ask({u"Tesselin USB Initialization Failed", u"Initialization Failed!",
                             MB_OK | MB_ICONEXCLAMATION});
    }
    ChkForInitializationErrors();
}

void CQVTesselinCtrlr::setUpGratings(IQVSystemReqd* mono) {
    uint8_t type = 0xFF;
    BoardRead8(kReadB3, kSystemType, &type);
    m_nSystemType = type;
    if (!m_bGratingsKnown && type != 0xFF) {
        m_nGratings = type == 1 ? 2 : (type == 0 ? 1 : 0);
        const Variant missing = Variant::missing();
        for (int32_t i = 0; i < m_nGratings; ++i) {
            m_Gratings[static_cast<size_t>(i)] = {kDensity, kBlaze};
            char description[96];
            std::snprintf(description, sizeof description, "Grating %d, Density=%d, Blaze=%d",
                          i + 1, 685, 988);
            const std::string text(description);
            mono->SetDeviceConfigProperty(
                qvDevConfigMonoGratingDensity, Variant(i), Variant(std::u16string_view(u"685")),
                Variant(int32_t(988)),
                Variant(std::u16string_view(std::u16string(text.begin(), text.end()))));
        }
        mono->SetDeviceConfigProperty(qvDevConfigNumberOfGratings, Variant(m_nGratings), missing,
                                      missing, missing);
        m_nCurrentGrating = 0;
        CheckBoardLastError();
        m_bGratingsKnown = true;
    }
    mono->Save();
}

void CQVTesselinCtrlr::runOwn(qvStdCmdSet cmd, const Variant& value) {
    m_pCmdIn->Clear();
    m_pCmdOut->Clear();
    m_pCmdIn->AddParameter(value, qv_pid_parameter_value);
    ExecuteCommandExLocal(cmd, m_pCmdIn.get(), m_pCmdOut.get());
}

uint16_t CQVTesselinCtrlr::powerRateOf(IQVParameterList* in, const char* function) {
    Variant value;
    if (in) in->GetParameterById(qv_pid_parameter_value, value.put());
    int32_t rate = 0;
    // The rate travels as 16 bits: one they cannot carry would reach the
    // laser as another rate (-1 as the highest), so it is refused.
    if (!value.isEmpty() && (FAILED(value.toInt32(&rate)) || rate < 0 || rate > 0xFFFF))
        fail(E_INVALIDARG, "The laser power rate is no number from 0 to 65535.", function);
    return static_cast<uint16_t>(rate);
}

void CQVTesselinCtrlr::postDefaultWavelength(IQVParameterList* out) {
    ComPtr<IQVSystemReqd> mono =
        ComPtr<IQVSystemReqd>::adopt(FindControlledDevice(qvDevClassMono, qvDevTypeMono, -1));
    if (!mono) return;
    Variant stored;
    double nm = 0.0;
    if (SUCCEEDED(
            mono->GetDeviceConfigProperty(qvDevConfigMonoDefaultWavelengthInNm, stored.put())))
        stored.toDouble(&nm);
    ComPtr<IQVConverter> converter;
    GetControlledDeviceConverter(converter.put(), qvDevClassMono, Variant(int32_t(0)),
                                 qvDevTypeMono);
    double value = nm;
    if (converter) {
        qvUnits units = qvuNanometers;
        Variant text;
        mono->GetDefaultUnits(qvutWavelength, &units, text.put());
        ConvertUnits(converter.get(), nm, qvuNanometers, units, &value);
    }
    AddOutput(out, qv_pid_mono_abs_position, Variant(value));
}

HRESULT CQVTesselinCtrlr::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    SetCurrentCommand(cmd, 0);
    return ComErrorStatus([&]() -> HRESULT {
        switch (cmd) {
            case qv_std_init: {
                WaitWhileInitialising(kInitStatus, "CQVTesselinCtrlr::PreCommandEx");
                if (m_bInitialised && !QVParamFlag(in, qv_pid_force_init)) {
                    m_nConnectStatus = 3;
                    return S_OK;
                }
                m_nConnectStatus = 2;
                performInitialization();
                m_bInitialised = true;
                return S_OK;
            }
            case qv_std_laser_set_power_rate:
                // Checked before the send step, whose failures end no command.
                powerRateOf(in, "CQVTesselinCtrlr::PreCommandEx");
                return S_OK;
            default:
                if (answeredByThisBoard(cmd)) return S_OK;
                return CQVQuadrelUSBCtrlr::PreCommandEx(cmd, in);
        }
    });
}

HRESULT CQVTesselinCtrlr::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    SetCurrentCommand(cmd, 1);
    // A failure raised here goes on to the caller, so the post step does not
    // take a move that never went out for done.
    switch (cmd) {
        case qv_std_init:
            if (ComPtr<IQVSystemReqd> mono = MonoComponentOf(in)) setUpGratings(mono.get());
            m_bShutter = true;
            return S_OK;
        case qv_std_acc_shutter_open:
        case qv_std_acc_shutter_close:
            BoardCommand(kWriteB3,
                         cmd == qv_std_acc_shutter_open ? kOpenShutter : kCloseShutter);
            return S_OK;
        case qv_std_mono_stop: {
            uint8_t ignored = 0;
            BoardRead8(kReadB3, kStop, &ignored);
            return S_OK;
        }
        case qv_std_acc_move_turret_position: {
            const int32_t index = QVParamLong(in, qv_pid_index_device_position, -1);
            if (index < 0 || index >= m_nGratingPositions) return S_OK;
            BoardWrite16(kWriteB3, kMoveTurret, static_cast<uint16_t>(index));
            CheckBoardLastError();
            ComPtr<IQVConverter> converter;
            GetControlledDeviceConverter(converter.put(), qvDevClassMono,
                                         Variant(QVParamLong(in, qv_pid_device_number)),
                                         qvDevTypeMono);
            if (converter)
                converter->SetHardwareProperty(
                    qvpMonoCurrentGrating,
                    Variant(m_Gratings[static_cast<size_t>(m_nCurrentGrating)].density));
            return S_OK;
        }
        case qv_std_laser_set_power_rate:
            BoardWrite16(kWriteB3, kLaserPower, powerRateOf(in, "CQVTesselinCtrlr::SendCommandEx"));
            return S_OK;
        case qv_std_laser_set_enable: {
            const bool enable = QVParamFlag(in, qv_pid_parameter_value);
            BoardWrite8(kWriteB3, kLaserEnable, enable ? 1 : 0);
            if (!enable) runOwn(qv_std_laser_set_power_rate, Variant(int32_t(0)));
            return S_OK;
        }
        default:
            if (answeredByThisBoard(cmd)) return S_OK;
            return CQVQuadrelUSBCtrlr::SendCommandEx(cmd, in);
    }
}

HRESULT CQVTesselinCtrlr::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in,
                                        IQVParameterList* out) {
    SetCurrentCommand(cmd, 2);
    if (out) out->Clear();
    uint8_t byte = 0;
    return ComErrorStatus([&]() -> HRESULT {
        switch (cmd) {
            case qv_std_mono_busy_check:
            case qv_std_moves_all_done_check:
                AddOutput(out, qv_pid_mono_busy_status, Variant(false));
                return S_OK;
            case qv_std_acc_busy_check:
                AddOutput(out, qv_pid_status, Variant(false));
                return S_OK;
            case qv_std_mono_read_position:
                postDefaultWavelength(out);
                return S_OK;
            case qv_std_acc_get_shutter_position:
                BoardRead8(kReadB3, kShutterState, &byte);
                AddOutput(out, qv_pid_index_device_position, Variant(int32_t(byte ? 1 : 0)));
                return S_OK;
            case qv_std_acc_get_turret_position:
                byte = 0xFF;
                BoardRead8(kReadB3, kTurret, &byte);
                AddOutput(out, qv_pid_index_device_position, Variant(byte));
                return S_OK;
            case qv_std_laser_get_power_rate: {
                uint16_t power = 0;
                BoardRead16(kReadB3, kLaserPowerState, &power);
                AddOutput(out, qv_pid_parameter_value, Variant(int32_t(power)));
                return S_OK;
            }
            case qv_std_laser_get_enable:
                BoardRead8(kReadB3, kLaserEnableState, &byte);
                AddOutput(out, qv_pid_parameter_value, Variant(byte));
                return S_OK;
            case qv_std_interlock_lid_get_status:
                BoardRead8(kReadB3, kLid, &byte);
                // An open lid switches the laser off before it is reported.
                if (byte == 0) runOwn(qv_std_laser_set_enable, Variant(int32_t(0)));
                if (out) out->Clear();
                AddOutput(out, qv_pid_parameter_value, Variant(byte));
                return S_OK;
            case qv_std_key_switch_get_status:
                BoardRead8(kReadB3, kKeySwitch, &byte);
                AddOutput(out, qv_pid_parameter_value, Variant(int32_t(byte ? 1 : 0)));
                return S_OK;
            case qv_std_mono_get_system_type:
                byte = 0xFF;
                BoardRead8(kReadB3, kSystemType, &byte);
                AddOutput(out, qv_pid_parameter_value, Variant(int32_t(byte)));
                return S_OK;
            case qv_std_init:
                return S_OK;
            default:
                if (answeredByThisBoard(cmd)) return S_OK;
                return CQVQuadrelUSBCtrlr::PostCommandEx(cmd, in, out);
        }
    });
}
