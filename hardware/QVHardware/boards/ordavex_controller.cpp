/*
 * Turns the abstract commands of the device layer into the controller's text commands and its
 * replies into output parameters. A command passes through PreCommandEx, which works out values
 * and leaves them in members, SendCommandEx, which sends the text and waits for the confirmation,
 * and PostCommandEx, which reads the reply. These steps share the pending targets, the
 * phosphorimeter numbers and m_Scan, whose `active` flag switches several commands to the
 * controller-based scan. Helpers report failure by throwing, and the steps turn that into a status
 * with Repost. CQVLumeqCtrlr handles the lifetime commands and hands the rest down.
 */
#include "hardware/QVHardware/boards/ordavex_controller.h"

#include <bit>
#include <cmath>
#include <limits>

#include "hardware/QVHardware/ccd/base_ccd_controller.h"
#include "hardware/QVHardware/trigger_info.h"
#include "hardware/QVHardware/usb_ccd/controller_lists.h"
#include "hardware/support/com_error.h"
#include "hardware/support/com_error_status.h"
#include "hardware/support/truncated_int.h"
#include "platform/os/clock.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;
using namespace qvmono;

namespace {

const char* const kPre = "CQVOrdavexCtrlr::PreCommandEx";
const char* const kSend = "CQVOrdavexCtrlr::SendCommandEx";
const char* const kPost = "CQVOrdavexCtrlr::PostCommandEx";
const char* const kLumeqPost = "CQVLumeqCtrlr::PostCommandEx";

const char* const kUnknownGratingDensity =
    "The grating's groove density is not known: the drive position cannot be computed.";

// These are masks, not bit numbers, for the status word that comes with a reading; the lowest
// three bits of a scan point's word are its gain. A word of 26 (16 + 8 + 2) means marker set, over
// range and gain 2.
constexpr int32_t kMarkerBit = 16;
constexpr int32_t kOverRangeBit = 8;

}  // namespace

// Replaces the configuration object of the base class with m_pIni, which gets the stream and this
// controller. The trigger lists are built here so that they are filled before the first command.
CQVOrdavexCtrlr::CQVOrdavexCtrlr(const qvstream& stream) : CQVAshgroveCtrlr(stream) {
    m_strControllerName = u"OrdavexController";
    m_dMinimumFirmwareVersion = 5.0;
    AddSupportedDeviceType(qvDevTypePolarizer);
    AddSupportedDeviceType(qvDevTypePhos);
    AddSupportedDeviceType(qvDevTypeLightSource);
    AddSupportedDeviceType(qvDevTypeSC);
    m_pConfig.reset();
    m_pIni = std::make_unique<CQVOrdavexConfig>(m_Stream, this);
    BuildInputTriggerList();
    BuildOutputTriggerList();
}

CQVOrdavexCtrlr::~CQVOrdavexCtrlr() = default;

// Answers S_OK whatever the dialog returned; the dialog itself tells the user of a failed read.
HRESULT CQVOrdavexCtrlr::ControllerConfigure() {
    if (m_pIni) m_pIni->ShowConfigurationDialog();
    return S_OK;
}

void CQVOrdavexCtrlr::StreamReplaced() {
    CQVAshgroveCtrlr::StreamReplaced();
    // The configuration component was given the stream when it was built and would go on using the
    // old one if the new one were not passed on here.
    if (m_pIni) m_pIni->UseStream(m_Stream);
}

// Gives the digit that stands for the device type in the Z450 to Z465 commands. An unhandled type
// gives an empty text, which typeText logs before it passes it on.
std::string CQVOrdavexCtrlr::GetControllerTypeFromQVType(int32_t type) {
    switch (type) {
        case qvDevTypeFW:
            return "4";
        case qvDevTypePolarizer:
            return "3";
        case qvDevTypeSC:
            return "5";
        default:
            return "";
    }
}

std::string CQVOrdavexCtrlr::typeText(IQVParameterList* in) {
    const int32_t type = QVParamLong(in, qv_pid_index_device_type);
    const std::string text = GetControllerTypeFromQVType(type);
    if (text.empty())
        m_Logger.Log(2200, "[%s] unhandled device type.[%i]", kSend, static_cast<int>(type));
    return text;
}

int32_t CQVOrdavexCtrlr::BuildInputTriggerList() {
    // The list is keyed by line, so a second call finds the entry and changes nothing.
    if (m_InputTriggers.count(qvTriggerTypeInput1)) return 0;
    auto line = std::make_unique<CQVSupportedTriggerInfo>(&m_Logger);
    line->SetAddress(qvTriggerTypeInput1);
    line->SetName(u"Input 1");
    line->AddSupportedEvent(qvTrigEventOnStart, u"On Start");
    line->AddSupportedSignal(qvTrigEventOnStart, qvTrigSigTypeTTLHigh, u"Rising Edge");
    line->AddSupportedEvent(qvTrigEventPerAcquisition, u"Per Datapoint");
    line->AddSupportedSignal(qvTrigEventPerAcquisition, qvTrigSigTypeTTLHigh, u"Rising Edge");
    m_InputTriggers[qvTriggerTypeInput1] = std::move(line);
    return 0;
}

int32_t CQVOrdavexCtrlr::BuildOutputTriggerList() {
    for (int32_t bit = 0; bit < 8; ++bit) {
        // Counts on the eight output addresses being consecutive from qvTriggerTypeOutput1. The
        // names count from 1, so address offset 0 is "Bit 1" and offset 7 is "Bit 8".
        const auto address = static_cast<qvTriggerType>(qvTriggerTypeOutput1 + bit);
        if (m_OutputTriggers.count(address)) continue;
        auto line = std::make_unique<CQVSupportedTriggerInfo>(&m_Logger);
        line->SetAddress(address);
        const std::string name = "Bit " + std::to_string(bit + 1);
        // Widening character by character is enough because the name is plain ASCII.
        line->SetName(std::u16string(name.begin(), name.end()));
        const std::pair<qvTriggerEvent, const char16_t*> events[] = {
            {qvTrigEventScanStart, u"Scan Start"},
            {qvTrigEventPerAcquisition, u"Per Datapoint"},
            {qvTrigEventPerAccumulation, u"Per Accumulation"},
            {qvTrigEventPerCycle, u"Per Cycle"}};
        for (const auto& [event, text] : events) {
            line->AddSupportedEvent(event, text);
            line->AddSupportedSignal(event, qvTrigSigTypeTTLHigh, u"Active");
        }
        m_OutputTriggers[address] = std::move(line);
    }
    return 0;
}

// Returns only if the controller confirmed the last command and otherwise throws kConfirmFailed,
// so code after it may count on the command having been accepted. `text` is used for the log
// alone.
void CQVOrdavexCtrlr::confirmOrFail(const std::string& text, const char* function) {
    const HRESULT hr = m_Stream.Confirm();
    if (hr == S_OK) return;
    // Whatever the refused command left on the line must go first, or it would be read as the
    // answer to the Z23 error query.
    m_Stream.FlushInput();
    m_Stream << "Z23" << qvsendCR;
    m_Stream.Confirm();
    m_Stream.Read();
    m_Logger.Log(1, "[%s] Command [%s] failed, controller error [%d]", function, text.c_str(),
                 static_cast<int>(kestrola::hw::TruncInt32(m_Stream.GetValue(0))));
    Fail(kConfirmFailed, nullptr, function, false);
}

// For commands whose only answer is the confirmation. A command with a reply needs its reply read
// afterwards by the caller.
void CQVOrdavexCtrlr::command(std::initializer_list<std::string> parts, const char* function) {
    const std::string text = QVJoinCommand(parts);
    sendCR(text);
    confirmOrFail(text, function);
}

// True only for a monochromator with more than one grating, that is, with a turret worth moving.
// Monochromators are matched by their configured device number, not by their place in the list; a
// device that is not found counts as having none. The send and post steps both ask this, so that a
// reply is read only if a query went out.
bool CQVOrdavexCtrlr::monoHasGratings(int32_t device) {
    for (int32_t n = 0; n < 8; ++n) {
        ComPtr<IQVSystemReqd> mono = FindMono(n);
        if (!mono) continue;
        if (ConfigLong(mono.get(), qvDevConfigDeviceNum) == device)
            return ConfigLong(mono.get(), qvDevConfigNumberOfGratings) > 1;
    }
    return false;
}

// Only 1 enables the lifetime mode; each other value disables it. It fills the shared m_pCmdIn, so
// a caller must not have parameters of its own waiting there. Exceptions come back as a status.
HRESULT CQVOrdavexCtrlr::SetLifetimeState(int32_t state) {
    return ComErrorStatus([&] {
        m_pCmdIn->Clear();
        m_pCmdIn->AddParameter(Variant(state == 1), qv_pid_lifetime_enabled);
        ExecuteCommandExLocal(qv_std_lifetime_set_state, m_pCmdIn.get(), m_pCmdOut.get());
        m_Logger.Log(2200, state == 1 ? "[%s]Enabling Lifetime Mode" : "[%s]Disabling Lifetime Mode",
                     "CQVOrdavexCtrlr::SetLifetimeState");
    });
}

HRESULT CQVOrdavexCtrlr::InitializeComponentStates(IQVParameterList* in) {
    // Lives to the end of the method, so the mark that states are being initialised also covers
    // the way out through the catch block.
    const InitializingStates initializing(*this);
    const bool force = QVParamFlag(in, qv_pid_force_init);
    try {
        // Walks three devices with six slits each, reads the positions, closes the shutter and
        // deals with the turret. The first error ends the whole walk, so later devices are then
        // left as they were.
        for (int32_t device = 0; device < 3; ++device) {
            runLocal(qv_std_mono_read_position, device);
            for (int32_t slit = 0; slit < 6; ++slit)
                runLocal(qv_std_slit_read_position, device, {{qv_pid_slit_number, Variant(slit)}});
            runLocal(qv_std_acc_shutter_close, device);
            // The turret is driven to position 0 only for connect status 2 or 4 or a forced
            // initialisation. Otherwise its position is just read, so that connecting does not
            // move the hardware.
            const bool move = m_nConnectStatus == 2 || m_nConnectStatus == 4 || force;
            runLocal(move ? qv_std_acc_move_turret_position : qv_std_acc_get_turret_position,
                     device,
                     {{qv_pid_index_device_type, Variant(int32_t(2))},
                      {qv_pid_index_device_number, Variant(int32_t(0))},
                      {qv_pid_index_device_position, Variant(int32_t(0))}});
        }
    } catch (const _com_error& error) {
        return Repost(error, "CQVOrdavexCtrlr::InitializeComponentStates");
    }
    return S_OK;
}

// --- pre step ----------------------------------------------------------------------

void CQVOrdavexCtrlr::prepareDriveMove(IQVParameterList* in) {
    // The requested position is converted to base units and then scaled by the groove densities,
    // because the drive counts in terms of the base grating. The result is left in m_strMoveTarget
    // for Z61 and in m_dTargetPosition for the post step.
    const double position = ParamDouble(in, qv_pid_mono_abs_position);
    const int32_t units = QVParamLong(in, qv_pid_units_default);
    ComPtr<IQVConverter> converter = MonoConverter(m_lMonoIndex);
    // Cleared before anything can fail or return, so that the target of an earlier move is never
    // sent again.
    m_strMoveTarget.clear();
    if (!converter) return;
    double base = position;
    ConvertUnits(converter.get(), position, units, m_lBaseUnits, &base);
    const double current = HardwareDouble(converter.get(), qvpMonoCurrentGrating);
    const double baseGrating = HardwareDouble(converter.get(), qvpMonoBaseGrating);
    // Without both densities the drive position is unknown: a target of 0
    // would send the grating to the end of its travel.
    if (current == 0 || baseGrating == 0) Fail(E_FAIL, kUnknownGratingDensity, kPre);
    // With a base grating of 1200 and a current one of 600, a position of 500 gives 500 x 600 /
    // 1200 = 250. The post step of the position read applies the inverse, 250 x 1200 / 600 = 500,
    // so the two formulas must be changed together.
    const double target = base * current / baseGrating;
    m_dTargetPosition[m_lComponentBase + kGratingItem] = target;
    m_strMoveTarget = QVNumberText(target);
}

void CQVOrdavexCtrlr::prepareCalibration(IQVParameterList* in) {
    const int32_t device = m_lMonoIndex;
    ComPtr<IQVConverter> converter = MonoConverter(device);
    const double position = ParamDouble(in, qv_pid_mono_abs_position);
    const int32_t item = m_lComponentBase + kGratingItem;
    // With the flag set, the position goes to the controller as it is, by Z60 in the send step.
    // Without it the calibration is done here as a software offset, and the send step sends
    // nothing.
    if (QVParamFlag(in, qv_pid_parameter_value)) {
        m_strCalibration = QVNumberText(position);
        m_dTargetPosition[item] = position;
        return;
    }
    ComPtr<IQVSystemReqd> mono = FindMono(device);
    if (!converter || !mono) return;
    const qvDeviceConfigProperty property = OffsetPropertyOf(
        HardwareInt(converter.get(), qvpCurrentTurretPosition));
    const std::optional<double> base = BaseGratingPosition(
        converter.get(), position, QVParamLong(in, qv_pid_units_default));
    if (!base) Fail(E_INVALIDARG, kUnplacedCalibration, kPre);
    const double target = *base;
    const int32_t offset = ConfigLong(mono.get(), property);
    // The motor position is read on both sides of SendMotorValue, since their difference is what
    // the calibration shifted. With a stored offset of 10 and readings of 1000 and 1040, the new
    // offset is 10 + 1040 - 1000 = 50. Moving either read across the send would lose the shift.
    int32_t before = 0, after = 0;
    ReadMotorPosition(device, &before);
    SendMotorValue(device, Variant(target));
    ReadMotorPosition(device, &after);
    m_dTargetPosition[item] = m_dCurrentPosition[item] = target;
    m_strCalibration = QVNumberText(target);
    // The sum is formed in 64 bits, as offset plus reading can exceed 32 bits before the other
    // reading is taken off. The offset belongs to the current turret position, which chose
    // `property`.
    mono->SetDeviceConfigProperty(property, Variant(HeldSum(int64_t{offset} + after - before)),
                                  Variant::missing(), Variant::missing(), Variant::missing());
    mono->SetDeviceConfigProperty(qvDevConfigUseSoftwareOffset, Variant(int32_t(1)),
                                  Variant::missing(), Variant::missing(), Variant::missing());
    // The maps mirror the property just set, and Save comes last so that the offset and the switch
    // that makes it count are stored together.
    m_mapOffsetApplied[device] = 1;
    m_mapUseSoftwareOffset[device] = 1;
    mono->Save();
}

// Sends no command of its own for most cases; it checks the device and prepares what the send step
// needs. The commands that return S_OK at once do so to keep the base class's preparation from
// running for them.
HRESULT CQVOrdavexCtrlr::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    try {
        m_lMonoIndex = QVParamLong(in, qv_pid_device_number);
        // Held to 32 bits: a device number beyond the tables uses no entry.
        m_lComponentBase =
            kestrola::hw::TruncInt32(static_cast<double>(m_lMonoIndex) * kItemsPerDevice);
        // Puts one phosphorimeter number into its slot: 0 device, 1 flash delay, 2 time per flash,
        // 3 flash count, 4 sample window. The device number is cut to 16 bits, the others are kept
        // whole. The value -1 has a meaning of its own, as sendPhosParameters takes it for a slot
        // not yet filled.
        auto store = [&](int32_t index, qvParamId id) {
            m_nPhos[index] = cmd == qv_std_phos_set_device_num
                                 ? static_cast<int16_t>(QVParamLong(in, id))
                                 : QVParamLong(in, id);
        };
        switch (cmd) {
            case qv_std_mono_set_speed:
            case qv_std_mono_read_speed:
            case qv_std_mono_busy_check:
            case qv_std_acc_mirror_move:
            case qv_std_acc_get_mirror_position:
            case qv_std_phos_start_acq:
                return S_OK;
            case qv_std_mono_move_abs_position:
                checkDevice(kPre);
                prepareDriveMove(in);
                return S_OK;
            case qv_std_mono_calibrate:
                checkDevice(kPre);
                prepareCalibration(in);
                return S_OK;
            case qv_std_init_polarizer:
            case qv_std_init_samplechanger:
            case qv_std_polarizer_disable:
            case qv_std_phos_enable:
                // These commands can keep the controller busy for long before it confirms. The
                // five minutes set here are taken back in the post step, or in the catch block of
                // the send step if the command fails there; a command added to this group needs
                // both.
                m_Stream.SetTimeout(Variant(int32_t(300000)));
                return S_OK;
            case qv_std_phos_set_device_num:
                store(0, qv_pid_phos_num);
                return S_OK;
            case qv_std_phos_set_flash_delay:
                store(1, qv_pid_flash_delay);
                return S_OK;
            case qv_std_phos_set_time_per_flash:
                store(2, qv_pid_time_per_flash);
                return S_OK;
            case qv_std_phos_set_flash_count:
                store(3, qv_pid_flash_count);
                return S_OK;
            case qv_std_phos_set_sample_window:
                store(4, qv_pid_sample_window);
                return S_OK;
            default:
                return CQVAshgroveCtrlr::PreCommandEx(cmd, in);
        }
    } catch (const _com_error& error) {
        return Repost(error, kPre);
    }
}

// --- send step ----------------------------------------------------------------------

void CQVOrdavexCtrlr::checkHVBusy(IQVParameterList* in) {
    auto& clock = kestrola::os::currentClock();
    // Fixed once before the loop, so the limit holds for the whole wait and not for each query.
    const auto deadline = clock.now() + std::chrono::milliseconds(kPollDeadlineMs);
    const std::string text = QVJoinCommand({"Z405", QVParamText(in, qv_pid_bias_channel)});
    for (;;) {
        sendCR(text);
        try {
            confirmOrFail(text, "CQVOrdavexCtrlr::CheckHVBusy");
        } catch (const _com_error& error) {
            // A refused settle query ends the wait with its error record
            // posted; the bias command still goes out and is confirmed.
            if (error.Error() != kConfirmFailed) throw;
            return;
        }
        // 'z' means settled. The deadline is tested after the answer, so at least one query is
        // made and a settled voltage is accepted even if the answer came late.
        if (ReadStatus() == 'z') return;
        if (clock.now() >= deadline)
            Fail(kBusyTimeout, "The high voltage did not settle in time.",
                 "CQVOrdavexCtrlr::CheckHVBusy", false);
        Pause(kBusyPollMs);
    }
}

void CQVOrdavexCtrlr::sendPhosParameters() {
    // Each setter stores one number and then calls this, so the early ones find a slot still at -1
    // and send nothing. The set goes out as one Z32 command once all five are there.
    m_bPhosValid = std::none_of(m_nPhos.begin(), m_nPhos.end(), [](int32_t v) { return v == -1; });
    if (!m_bPhosValid) {
        m_Logger.Log(2200, "[%s] Invalid Phos Params Detected", "CQVOrdavexCtrlr::CheckPhosParams");
        return;
    }
    // An unchanged set is not sent again, which saves a command when a caller repeats its settings
    // before each acquisition.
    if (m_nPhos == m_nPhosSent) return;
    m_pCmdIn->Clear();
    m_pCmdIn->AddParameter(Variant(m_nPhos[0]), qv_pid_phos_num);
    m_pCmdIn->AddParameter(Variant(m_nPhos[4]), qv_pid_sample_window);
    m_pCmdIn->AddParameter(Variant(m_nPhos[1]), qv_pid_flash_delay);
    m_pCmdIn->AddParameter(Variant(m_nPhos[2]), qv_pid_time_per_flash);
    m_pCmdIn->AddParameter(Variant(m_nPhos[3]), qv_pid_flash_count);
    m_Logger.Log(2200,
                 "PHOS: Setting params - DevNum [%i],Delay[%ld],Count[%ld],Time Per [%ld], Window[%ld]",
                 m_nPhos[0], m_nPhos[1], m_nPhos[3], m_nPhos[2], m_nPhos[4]);
    ExecuteCommandExLocal(qv_std_phos_set_acq_params, m_pCmdIn.get(), m_pCmdOut.get());
    // Remembered only after the command has returned: an exception on the way leaves the old
    // record, and the next setter tries again.
    m_nPhosSent = m_nPhos;
}

// Asks for the lamp mode with Z31 before it sends the change with Z30, because only a real change
// calls for the delay in lightSourceDelay. It sends Z30 but does not confirm it; SendCommandEx
// does that right after the call.
void CQVOrdavexCtrlr::phosEnableCheck(IQVParameterList* in) {
    const bool enable = QVParamFlag(in, qv_pid_phos_enable);
    const std::string phos = QVParamText(in, qv_pid_phos_num);
    sendCR(QVJoinCommand({"Z31", phos}));
    // A refused query is not acted on; a reply that never comes fails the
    // command, since the stream would still hold the numbers of the reply
    // before and judge the lamp mode from them.
    m_Stream.Confirm();
    readNumbers("No lamp mode from the controller.", kSend);
    const int32_t state = kestrola::hw::TruncInt32(m_Stream.GetValue(0));
    // Set when enabling finds mode 0 or disabling finds mode 1. It is only ever raised here;
    // lightSourceDelay lowers it once the delay is being carried out.
    if (enable ? state == 0 : state == 1) m_bPhosStateChanged = true;
    // Takes back a delay that may still be pending on the first detector from an earlier change,
    // so that lightSourceDelay starts its own from a known state.
    if (!enable)
        if (auto detector = ComPtr<IQVSystemReqd>::adopt(
                FindControlledDevice(qvDevClassDetector, qvDevTypeSCD, 0)))
            detector->SetDeviceConfigProperty(qvDevConfigDelayingPhosExit, Variant(int32_t(0)),
                                              Variant::missing(), Variant::missing(),
                                              Variant::missing());
    sendCR(QVJoinCommand({"Z30", phos, QVParamText(in, qv_pid_phos_enable)}));
}

// Takes one trial reading with an exposure of 100 ms: O sets the time, M starts, Q polls and T
// asks for the value. The reading is taken off the line but its value is not used here. `kept`
// holds the caller's integration time, which has to be back in m_Scan and on the controller on
// every way out.
void CQVOrdavexCtrlr::quickAutoScale(IQVParameterList* in) {
    const std::string dev = QVParamText(in, qv_pid_device_number, "0");
    const int32_t kept = m_Scan.integrationTime();
    m_Scan.integrationTime() = 100;
    HRESULT reading = S_OK;
    try {
        command({"O" + dev, "100"}, kSend);
        command({"M" + dev}, kSend);
        auto& clock = kestrola::os::currentClock();
        const auto deadline = clock.now() + std::chrono::milliseconds(kPollDeadlineMs);
        for (;;) {
            m_Stream << "Q" << qvsendRaw;
            confirmOrFail("Q", kSend);
            // 'q' means still measuring; any other status ends the wait and the reading is asked
            // for.
            if (ReadStatus() != 'q') break;
            if (clock.now() >= deadline)
                Fail(kBusyTimeout, "The detector stayed busy in the quick auto-scale.", kSend,
                     false);
            Pause(kBusyPollMs);
        }
        command({"T" + dev}, kSend);
        reading = m_Stream.Read();
    } catch (const _com_error&) {
        // The 100 ms exposure must not outlive a failed auto-scale: the
        // integration time goes back (on the controller as far as it still
        // answers) before the failure is passed on.
        m_Scan.integrationTime() = kept;
        // Sent without confirmOrFail, whose own exception would replace the one being passed on.
        sendCR(QVJoinCommand({"O" + dev, std::to_string(kept)}));
        m_Stream.Confirm();
        throw;
    }
    // The integration time goes back whether or not the reading came.
    m_Scan.integrationTime() = kept;
    command({"O" + dev, std::to_string(kept)}, kSend);
    if (FAILED(reading))
        Fail(reading, "No reading from the controller in the quick auto-scale.", kSend, false);
}

// True only if the hardware-timed mode is on and the command does not carry the shutter flag. It
// is not a pure query: seeing the flag in that mode is recorded in m_nShutterFlagSeen.
bool CQVOrdavexCtrlr::IsControllerBasedScan(IQVParameterList* in) {
    if (!operatingModeOn(qvDevOpModeAcqHWTimeBased)) return false;
    if (QVParamFlag(in, qv_pid_shutter_flag)) {
        m_nShutterFlagSeen = 1;
        return false;
    }
    return true;
}

void CQVOrdavexCtrlr::clearScanParams() {
    // While a scan runs the commands below would disturb it, so the call is logged and has no
    // other effect. The caller gets no sign of this.
    if (m_Scan.active) {
        m_Logger.Log(2200, "[%s] Clear Called while active.  Not sending...",
                     "CQVOrdavexCtrlr::ClearScanParams");
        return;
    }
    m_Scan.Reset();
    command({"Z551"}, kSend);
    command({"Z500"}, kSend);
}

void CQVOrdavexCtrlr::sendShutterMode() {
    // Held back during a scan for the same reason as in clearScanParams.
    if (m_Scan.active) {
        m_Logger.Log(2200, "[%s] Shutter Mode Called while active.  Not sending...",
                     "CQVOrdavexCtrlr::SendShutterMode");
        return;
    }
    command({"Z406", std::to_string(m_Scan.shutterMode)}, kSend);
}

void CQVOrdavexCtrlr::BuildIntelligentScanParametersCmd(std::string* text, IQVParameterList*) {
    // Has to come first, since it can change the values that the point count and the command are
    // made from.
    m_Scan.Normalize();
    // Counts both ends of the cycle. A total of 1000 at an interval of 100 gives 10 + 1.99995, cut
    // to 11 points; a total of 1050 gives 12.49995, cut to 12, so a part interval adds a point.
    // Adding slightly less than 2 keeps a rounding error such as 10.00001 from adding one. An
    // interval of 0 gives a single point. The send and post steps of the detector status use this
    // count to tell when a cycle is complete.
    m_nPointsPerCycle =
        m_Scan.interval() > 0
            ? kestrola::hw::TruncInt32(static_cast<double>(m_Scan.totalTime()) /
                            static_cast<double>(m_Scan.interval()) +
                        1.99995)
            : 1;
    *text = QVJoinCommand({"Z502", std::to_string(m_Scan.channelMask()),
                           std::to_string(m_Scan.integrationTime()),
                           std::to_string(m_Scan.interval()), std::to_string(m_nPointsPerCycle),
                           std::to_string(m_Scan.inputTriggerMode()),
                           std::to_string(m_Scan.cycleCount()), std::to_string(m_Scan.eighth()),
                           std::to_string(m_Scan.nineteenth())});
}

HRESULT CQVOrdavexCtrlr::PrepareForAcquisition(IQVParameterList* in) {
    // Forgets the starts of the last acquisition. Clearing m_nStopping also lets
    // DetectorStartAcquisition start a controller-based scan again after a stop.
    m_nChannelStarts = 0;
    m_nLastStarted = -1;
    m_nStopping = 0;
    m_Scan.Reset();
    if (IsControllerBasedScan(in)) {
        // The old scan set-up is cleared before the new Z502 goes out; the other way round the
        // clearing commands would follow the new parameters.
        clearScanParams();
        std::string text;
        BuildIntelligentScanParametersCmd(&text, in);
        sendShutterMode();
        sendCR(text);
        confirmOrFail(text, kSend);
    } else {
        // Counts the set bits of the four channels: a mask of 5 means two channels.
        // DetectorStartAcquisition uses the number to tell when each of them has had its start.
        m_nChannelsInUse = std::popcount(static_cast<uint32_t>(m_Scan.channelMask() & 0xF));
    }
    return S_OK;
}

// Called once per detector channel, although one command starts the measurement for all of them.
// In a controller-based scan the first call sends Z550 and later calls only enter their channel;
// otherwise the first call of each round sends M and the rest are counted.
HRESULT CQVOrdavexCtrlr::DetectorStartAcquisition(std::string*, IQVParameterList* in) {
    const int32_t dev = QVParamLong(in, qv_pid_device_number);
    const std::string devText = QVParamText(in, qv_pid_device_number, "0");
    if (IsControllerBasedScan(in)) {
        // The range check guards both the shift and the channel table. A number outside 0 to 3 is
        // logged and enters no channel.
        if (dev >= 0 && dev < 4) {
            m_Scan.channelMask() |= 1 << dev;
            m_Scan.channels[dev].finished = 0;
        } else {
            m_Logger.Log(2200, "[%s] Invalid Device Number Detected for Controller Based Scan[%ld]",
                         kSend, static_cast<long>(dev));
        }
        // Either the scan is already running from another channel's start, or a stop was asked
        // for, which holds until the next PrepareForAcquisition.
        if (m_Scan.active || m_nStopping) return S_OK;
        m_Scan.Reset();
        sendCR("Z550");
        m_Scan.active = true;
        confirmOrFail("Z550", kSend);
        return S_OK;
    }
    // Done once, ahead of the first start of an acquisition, and not again for the channels that
    // follow.
    if (QVParamFlag(in, qv_pid_shutter_flag) && m_nChannelStarts == 0) quickAutoScale(in);
    m_Scan.channelMask() = 0;
    if (dev >= 0 && dev < 4) m_Scan.channels[dev].finished = 1;
    // Begins a new round. With two channels in use, channel 0 sends M and makes the count 1, and
    // channel 1 makes it 2; the next start of channel 0 finds 2 of 2, goes back to 0 and sends M
    // again. The same channel twice running also begins a new round, which covers a count that
    // never fills.
    if (m_nChannelStarts == m_nChannelsInUse || dev == m_nLastStarted) m_nChannelStarts = 0;
    if (m_nChannelStarts < 1) {
        if (m_dFirmwareVersion >= 5.2 && m_bInputTriggerArmed)
            command({"M" + devText, "1"}, kSend);
        else
            command({"M" + devText}, kSend);
        ++m_nChannelStarts;
        // In mode 1 the trigger starts the acquisition as a whole, so only the first M waits for
        // it. In mode 3 it stays armed and each M waits.
        if (m_dFirmwareVersion >= 5.2 && m_Scan.inputTriggerMode() == 1)
            m_bInputTriggerArmed = false;
        m_nLastStarted = dev;
    } else {
        ++m_nChannelStarts;
    }
    return S_OK;
}

// Each case either sets `text` and breaks, and the confirmation is then awaited in one place
// below, or returns by itself because it sent nothing, confirmed already or left the work to the
// base class. A new case that sends and breaks must set `text`, as the log names the refused
// command by it.
HRESULT CQVOrdavexCtrlr::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    const std::string dev = QVParamText(in, qv_pid_device_number, "0");
    auto param = [&](qvParamId id) { return QVParamText(in, id); };
    auto send = [&](std::initializer_list<std::string> parts) {
        const std::string text = QVJoinCommand(parts);
        sendCR(text);
        return text;
    };
    const std::string mono = param(qv_pid_mono_number);
    const std::string index = param(qv_pid_index_device_number);
    try {
        std::string text;
        switch (cmd) {
            case qv_std_init:
                // A controller that is already initialised is left alone unless the caller
                // insists.
                if (m_bOldConnect && !QVParamFlag(in, qv_pid_force_init)) return S_OK;
                return CQVAshgroveCtrlr::SendCommandEx(cmd, in);
            case qv_std_mono_busy_check:
            case qv_std_acc_busy_check:
                if (!m_Scan.active) return CQVAshgroveCtrlr::SendCommandEx(cmd, in);
                // During a scan the scan state answers for the busy state. The post step reads a
                // different reply in that case, so both test m_Scan.active.
                text = send({"Z552"});
                break;
            case qv_std_mono_move_abs_position:
                text = send({"Z61", dev, m_strMoveTarget});
                break;
            case qv_std_mono_read_position:
                text = send({"Z62", dev});
                break;
            case qv_std_mono_calibrate:
                // Without the flag the calibration was already carried out in prepareCalibration,
                // and sending Z60 too would apply it twice.
                if (!QVParamFlag(in, qv_pid_parameter_value)) return S_OK;
                text = send({"Z60", dev, m_strCalibration});
                break;
            case qv_std_init_polarizer:
            case qv_std_init_samplechanger:
                // The controller itself is initialised first if this connection has not done so.
                // The force flag and the component pointer are handed on in a list of their own,
                // since `in` belongs to the caller.
                if (!m_bOldConnect) {
                    auto local = kestrola::com::makeObject<CQVParameterList>();
                    local->AddParameter(Variant(QVParamFlag(in, qv_pid_force_init)),
                                        qv_pid_force_init);
                    local->AddParameter(Variant(QVParamLong(in, qv_pid_device_number)),
                                        qv_pid_index_device_number);
                    Variant component;
                    if (in) in->GetParameterById(qv_pid_component_interface_ptr, component.put());
                    if (!component.isEmpty())
                        local->AddParameter(component, qv_pid_component_interface_ptr);
                    ExecuteCommandExLocal(qv_std_init, local.get(), m_pCmdOut.get());
                }
                text = send({"Z450", mono, typeText(in), index});
                break;
            case qv_std_polarizer_disable:
                text = send({"Z465", mono, typeText(in), index});
                break;
            case qv_std_move_polarizer:
            case qv_std_move_samplechanger:
                text = send({"Z451", mono, typeText(in), index, param(qv_pid_index_device_position)});
                break;
            case qv_std_read_polarizer:
            case qv_std_read_samplechanger:
                text = send({"Z452", mono, typeText(in), index});
                break;
            case qv_std_define_polarizer_position:
            case qv_std_define_samplechanger_position:
                text = send({"Z464", mono, typeText(in), index, param(qv_pid_index_device_position)});
                break;
            case qv_std_polarizer_busy_check:
            case qv_std_samplechanger_busy_check:
                // Nothing is asked during a scan, and the post step then reports not busy without
                // reading.
                if (m_Scan.active) return S_OK;
                // The status is a single character, so a leftover on the line would be taken for
                // the answer and put later answers one behind.
                m_Stream.FlushInput();
                text = send({"Z453", mono, typeText(in), index});
                break;
            case qv_std_acc_move_turret_position:
                // With a single grating there is nothing to turn, and success is answered without
                // a command.
                if (!monoHasGratings(QVParamLong(in, qv_pid_device_number))) return S_OK;
                text = send({"Z451", dev, std::to_string(QVParamLong(in, qv_pid_index_device_type)),
                             index, param(qv_pid_index_device_position)});
                break;
            case qv_std_acc_get_turret_position:
                if (!monoHasGratings(QVParamLong(in, qv_pid_device_number))) return S_OK;
                text = send({"Z452", dev, std::to_string(QVParamLong(in, qv_pid_index_device_type)),
                             index});
                break;
            case qv_std_acc_mirror_move:
            case qv_std_acc_get_mirror_position:
                return S_OK;
            case qv_std_read_lamp:
                text = send({"Z31", index});
                break;
            case qv_std_select_lamp: {
                const int32_t lamp = QVParamLong(in, qv_pid_lamp_type);
                // The controller counts the lamps from 0: lamp type 1 is sent as "0" and type 2 as
                // "1".
                text = send({"Z30", index, lamp == 1 ? "0" : lamp == 2 ? "1" : ""});
                break;
            }
            case qv_std_bias_set:
                // The channel must have settled from an earlier change before a new level is set.
                // The post step waits once more, so the caller gets control back after this change
                // has settled too.
                checkHVBusy(in);
                text = send({"U" + param(qv_pid_bias_channel), param(qv_pid_bias_level)});
                break;
            case qv_std_bias_read:
                checkHVBusy(in);
                text = send({"V" + param(qv_pid_bias_channel)});
                break;
            case qv_std_mono_backlash_enable_set:
                // Below firmware 5.21 the command is not sent and success is answered; the post
                // step of the query has the same limit, so it does not wait for a reply.
                if (m_dFirmwareVersion < 5.21) return S_OK;
                text = send({"Z64", dev, QVParamFlag(in, qv_pid_parameter_value) ? "1" : "0"});
                break;
            case qv_std_mono_backlash_enable_get:
                if (m_dFirmwareVersion < 5.21) return S_OK;
                text = send({"Z65", dev});
                break;
            // Phosphorimeter and lifetime.
            case qv_std_phos_enable:
                phosEnableCheck(in);
                // phosEnableCheck has already sent the whole command. This text only names it if
                // the confirmation below fails.
                text = "Z30";
                break;
            case qv_std_phos_state:
                text = send({"Z31", param(qv_pid_phos_num)});
                break;
            case qv_std_phos_set_device_num:
            case qv_std_phos_set_flash_delay:
            case qv_std_phos_set_time_per_flash:
            case qv_std_phos_set_flash_count:
            case qv_std_phos_set_sample_window:
                // The pre step has stored the number by now. Nothing is left to confirm here,
                // because the combined command is run as one of its own.
                sendPhosParameters();
                return S_OK;
            case qv_std_phos_set_acq_params:
                text = send({"Z32", param(qv_pid_phos_num), param(qv_pid_sample_window),
                             param(qv_pid_flash_delay), param(qv_pid_time_per_flash),
                             param(qv_pid_flash_count)});
                break;
            case qv_std_phos_get_acq_params:
                text = send({"Z33", param(qv_pid_phos_num)});
                break;
            case qv_std_phos_start_acq:
                text = send({"Z34"});
                break;
            case qv_std_phos_stop_acq:
                text = send({"Z35"});
                break;
            case qv_std_phos_get_data:
                text = send({"Z36", param(qv_pid_phos_num), param(qv_pid_channel_num)});
                break;
            case qv_std_phos_status:
                text = send({"Z37", dev});
                break;
            case qv_std_lifetime_set_state:
                text = send({"Z41", param(qv_pid_lifetime_enabled)});
                break;
            // Acquisition.
            case qv_std_detector_start: {
                std::string started;
                DetectorStartAcquisition(&started, in);
                return S_OK;
            }
            case qv_std_detector_ready_for_acquisition:
                PrepareForAcquisition(in);
                return S_OK;
            case qv_std_detector_status:
                if (!m_Scan.active) return CQVAshgroveCtrlr::SendCommandEx(cmd, in);
                // All points of the cycle are known to be there, so nothing is asked. The post
                // step makes the same comparison and answers without reading; if only one of the
                // two were changed, it would wait for a reply that never comes.
                if (m_Scan.lastPointAvailable >= m_nPointsPerCycle) return S_OK;
                text = send({"Z554"});
                break;
            case qv_std_detector_stop:
                if (m_Scan.active) {
                    // Keeps starts of other channels that are still on their way from beginning a
                    // new scan.
                    m_nStopping = 1;
                    text = send({"Z551"});
                    m_Scan.Reset();
                } else {
                    // The next start then counts as the first of a round and sends M again.
                    m_nChannelStarts = 0;
                    m_nLastStarted = -1;
                    text = "N";
                    m_Stream << "N" << qvsendRaw;
                }
                break;
            case qv_std_detector_get_data:
                // No request is needed here: ReadandFillResultsObject fetches the scan points
                // itself with Z555.
                if (m_Scan.active) return S_OK;
                return CQVAshgroveCtrlr::SendCommandEx(cmd, in);
            case qv_std_detector_pause:
                // A pause without a scan, a second pause and firmware below 5.2 are all answered
                // with success and no command. The counterpart below checks m_nPaused the other
                // way round, so the two commands alternate on the line.
                if (!m_Scan.active || m_nPaused || m_dFirmwareVersion < 5.2) return S_OK;
                text = send({"Z556"});
                m_nPaused = 1;
                break;
            case qv_std_detector_continue:
                if (!m_Scan.active || !m_nPaused || m_dFirmwareVersion < 5.2) return S_OK;
                text = send({"Z557"});
                m_nPaused = 0;
                break;
            case qv_std_software_assert_hardware_trigger:
                // Returns past the confirmation below, so success only means that the character
                // was sent.
                sendCR("@");
                return S_OK;
            case qv_std_enable_input_trigger: {
                if (m_Scan.active) return S_OK;
                // A missing token gives -1, which matches no event and selects mode 0. The mode is
                // only stored here; it goes out with Z502 for a scan, or takes effect through the
                // argument of M.
                const int32_t event = QVParamLong(in, qv_pid_trig_event_token, -1);
                if (event == qvTrigEventOnStart || event == qvTrigEventPerAcquisition) {
                    m_Scan.inputTriggerMode() = event == qvTrigEventOnStart ? 1 : 3;
                    m_bInputTriggerArmed = true;
                } else {
                    m_Scan.inputTriggerMode() = 0;
                }
                return S_OK;
            }
            case qv_std_disable_input_trigger:
            case qv_std_disable_all_input_triggers:
                m_Scan.inputTriggerMode() = 0;
                m_bInputTriggerArmed = false;
                return S_OK;
            case qv_std_enable_output_trigger:
                return S_OK;
            default:
                return CQVAshgroveCtrlr::SendCommandEx(cmd, in);
        }
        confirmOrFail(text, kSend);
        return S_OK;
    } catch (const _com_error& error) {
        // The commands whose pre step gave the line five minutes get its
        // ordinary time-out back here: their post step, which would give it
        // back, does not run after a failed send.
        if (cmd == qv_std_init_polarizer || cmd == qv_std_init_samplechanger ||
            cmd == qv_std_polarizer_disable || cmd == qv_std_phos_enable)
            m_Stream.SetTimeout(Variant(int32_t(10000)));
        return Repost(error, kSend);
    }
}

// --- post step ----------------------------------------------------------------------

void CQVOrdavexCtrlr::lightSourceDelay(IQVParameterList* in) {
    // Reuses m_pCmdIn and m_pCmdOut, so the shutter state is copied to `open` before the next
    // local command can overwrite the reply.
    m_pCmdIn->Clear();
    m_pCmdIn->AddParameter(Variant(int32_t(0)), qv_pid_device_number);
    ExecuteCommandExLocal(qv_std_acc_get_shutter_position, m_pCmdIn.get(), m_pCmdOut.get());
    const bool open = QVParamLong(m_pCmdOut.get(), qv_pid_index_device_position) != 0;
    if (open) {
        m_Logger.Log(2200, "[%s] Closing Shutter for Lamp Change Delay", kPost);
        // The detectors are shielded while the light source changes. The shutter is opened again
        // at the end only if it was open at the start.
        runLocal(qv_std_acc_shutter_close, 0);
    }
    // Lowered before the wait, so that this change is answered by one delay only.
    m_bPhosStateChanged = false;
    auto detector = ComPtr<IQVSystemReqd>::adopt(FindControlledDevice(qvDevClassDetector, qvDevTypeSCD, 0));
    // Detector 1 is tried if there is no detector 0. With neither there is no wait at all.
    if (!detector)
        detector = ComPtr<IQVSystemReqd>::adopt(FindControlledDevice(qvDevClassDetector, qvDevTypeSCD, 1));
    if (detector) {
        detector->SetDeviceConfigProperty(qvDevConfigDelayingPhosExit, Variant(int32_t(1)),
                                          Variant::missing(), Variant::missing(), Variant::missing());
        // Waits until something else sets the property back to false, looking every 500 ms. The
        // count runs from 120 down to 0, which makes 121 pauses or about 60.5 seconds; after that
        // the property is cleared here so that it does not stay set.
        for (int32_t passes = 120;; --passes) {
            Pause(500);
            Variant value;
            bool delaying = true;
            // A property that cannot be read, is empty or does not convert counts as still
            // delaying, so a failed query cannot cut the wait short.
            if (SUCCEEDED(detector->GetDeviceConfigProperty(qvDevConfigDelayingPhosExit, value.put())) &&
                !value.isEmpty() && SUCCEEDED(value.toBool(&delaying)) && !delaying)
                break;
            if (passes <= 0) {
                detector->SetDeviceConfigProperty(qvDevConfigDelayingPhosExit, Variant(int32_t(0)),
                                                  Variant::missing(), Variant::missing(),
                                                  Variant::missing());
                break;
            }
        }
    }
    const bool enable = QVParamFlag(in, qv_pid_phos_enable);
    // Tells every such detector the new state, not only the one used for the wait. The numbering
    // has to be without gaps, as the first missing number ends the loop.
    for (int32_t n = 0;; ++n) {
        auto scd = ComPtr<IQVSystemReqd>::adopt(FindControlledDevice(qvDevClassDetector, qvDevTypeSCD, n));
        if (!scd) break;
        scd->SetDeviceConfigProperty(qvDevConfigPhosState, Variant(enable), Variant(true),
                                     Variant::missing(), Variant::missing());
    }
    if (open) {
        m_Logger.Log(2200, "[%s] Opening Shutter at end of Light Source Change Delay", kPost);
        runLocal(qv_std_acc_shutter_open, 0);
    }
}

// Reads what the send step asked for, so each case has to match what was sent under the same
// conditions. A reply left unread would be taken for the answer to the next command.
HRESULT CQVOrdavexCtrlr::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in,
                                       IQVParameterList* out) {
    auto clearOut = [&] {
        if (out) out->Clear();
    };
    try {
        switch (cmd) {
            case qv_std_init: {
                // From here on the connection counts as initialised: a later qv_std_init without
                // the force flag is skipped, and the polarizer and sample changer do not run it
                // again.
                SetOldConnect(true);
                SetLifetimeState(0);
                m_Stream << "Z23" << qvsendCR;
                m_Stream.Confirm();
                readNumbers("No error state from the controller after initialisation.", kPost);
                // A reported error is logged and does not fail the initialisation; only a reply
                // that does not come at all does.
                if (m_Stream.GetValueCount() == 0 || m_Stream.GetValue(0) != 0)
                    m_Logger.Log(1, "[%s] Controller error after initialisation [%s]", kPost,
                                 m_Stream.GetReply().c_str());
                // The same command with which qv_std_detector_stop ends a scan. Its confirmation
                // is not looked at, so a refusal here is no error.
                m_Stream << "Z551" << qvsendCR;
                m_Stream.Confirm();
                return CQVAshgroveCtrlr::PostCommandEx(cmd, in, out);
            }
            case qv_std_mono_busy_check:
            case qv_std_acc_busy_check: {
                if (!m_Scan.active) return CQVAshgroveCtrlr::PostCommandEx(cmd, in, out);
                clearOut();
                // Busy is the second number: a reply without it answers nothing.
                readNumbers("No busy state from the controller.", kPost, 2);
                const bool busy = m_Stream.GetValue(1) > 0;
                AddOutput(out, qv_pid_status, Variant(busy));
                AddOutput(out, qv_pid_mono_busy_status, Variant(busy));
                m_nBusyReported = busy ? 1 : 0;
                return S_OK;
            }
            case qv_std_mono_move_abs_position:
            case qv_std_mono_calibrate:
                // The position becomes current only now, after the confirmed send; a failed move
                // leaves the old one in place.
                m_dCurrentPosition[m_lComponentBase + kGratingItem] =
                    m_dTargetPosition[m_lComponentBase + kGratingItem];
                return S_OK;
            case qv_std_mono_read_position: {
                clearOut();
                readNumbers("No grating position from the controller.", kPost);
                const double v = m_Stream.GetValue(0);
                m_dCurrentPosition[m_lComponentBase + kGratingItem] = v;
                ComPtr<IQVConverter> converter = MonoConverter(m_lMonoIndex);
                double value = 0.0;
                const double base = HardwareDouble(converter.get(), qvpMonoBaseGrating);
                const double current = HardwareDouble(converter.get(), qvpMonoCurrentGrating);
                // Without a converter or either density the position cannot be worked out, and 0
                // is handed out. m_dCurrentPosition has the raw drive position even then.
                if (converter && base != 0 && current != 0)
                    ConvertUnits(converter.get(), v * base / current, m_lBaseUnits,
                                 QVParamLong(in, qv_pid_units_default, m_lBaseUnits), &value);
                AddOutput(out, qv_pid_mono_abs_position, Variant(value));
                return S_OK;
            }
            case qv_std_init_polarizer:
            case qv_std_init_samplechanger:
                // Ends the long time-out that the pre step set.
                m_Stream.SetTimeout(Variant(int32_t(10000)));
                SetOldConnect(true);
                return S_OK;
            case qv_std_polarizer_disable:
                m_Stream.SetTimeout(Variant(int32_t(10000)));
                return S_OK;
            case qv_std_read_polarizer:
            case qv_std_read_samplechanger:
                PostNumbers(out, {qv_pid_index_device_position}, kPost);
                return S_OK;
            case qv_std_polarizer_busy_check:
            case qv_std_samplechanger_busy_check: {
                clearOut();
                bool busy = false;
                if (!m_Scan.active) {
                    const char c = ReadStatus();
                    busy = c != 'z';
                    // 'z' is idle and 'q' is busy. Any other character means that the replies are
                    // out of step: the input is emptied and busy is reported, so a caller that
                    // polls asks again and gets a fresh answer.
                    if (c != 'z' && c != 'q') {
                        m_Logger.Log(2200, "[%s] Synchronization Fix - Received wrong response from busy",
                                     kPost);
                        m_Stream.FlushInput();
                        m_nBusyReported = 1;
                    }
                }
                AddOutput(out, qv_pid_status, Variant(busy));
                return S_OK;
            }
            case qv_std_acc_get_turret_position:
                if (monoHasGratings(QVParamLong(in, qv_pid_device_number))) {
                    clearOut();
                    readNumbers("No turret position from the controller.", kPost);
                    AddOutput(out, qv_pid_index_device_position,
                              Variant(kestrola::hw::TruncInt32(m_Stream.GetValue(0))));
                } else {
                    // The send step asked nothing for a single grating, so position 0 is given
                    // without reading.
                    AddOutput(out, qv_pid_index_device_position, Variant(int32_t(0)));
                }
                return S_OK;
            case qv_std_acc_mirror_move:
            case qv_std_acc_get_mirror_position:
            case qv_std_phos_set_acq_params:
            case qv_std_phos_start_acq:
            case qv_std_phos_stop_acq:
            case qv_std_lifetime_set_state:
            case qv_std_enable_input_trigger:
            case qv_std_disable_input_trigger:
            case qv_std_disable_all_input_triggers:
            case qv_std_enable_output_trigger:
            case qv_std_disable_output_trigger:
            case qv_std_disable_all_output_triggers:
                return S_OK;
            case qv_std_read_lamp: {
                clearOut();
                readNumbers("No lamp from the controller.", kPost);
                const double v = m_Stream.GetValue(0);
                // Only 0 and 1 are known lamps. For another number the output list stays empty, so
                // the caller sees no lamp type instead of a wrong one.
                if (v == 0) AddOutput(out, qv_pid_lamp_type, Variant(int32_t(qvLampXeCW)));
                if (v == 1) AddOutput(out, qv_pid_lamp_type, Variant(int32_t(qvLampXePulsed)));
                return S_OK;
            }
            case qv_std_is_lamp_type_on:
                clearOut();
                AddOutput(out, qv_pid_lamp_status, Variant(int32_t(1)));
                return S_OK;
            case qv_std_bias_set:
                checkHVBusy(in);
                return S_OK;
            case qv_std_mono_backlash_enable_get:
                if (m_dFirmwareVersion >= 5.21) {
                    readNumbers("No backlash state from the controller.", kPost);
                    // Every value except 48 is reported as enabled.
                    AddOutput(out, qv_pid_parameter_value, Variant(m_Stream.GetValue(0) != 48));
                }
                return S_OK;
            case qv_std_phos_enable:
                m_Stream.SetTimeout(Variant(int32_t(10000)));
                if (m_bPhosStateChanged) lightSourceDelay(in);
                return S_OK;
            case qv_std_phos_state:
                PostNumbers(out, {qv_pid_phos_enable}, kPost);
                return S_OK;
            case qv_std_phos_get_acq_params:
                PostNumbers(out, {qv_pid_integration_time, qv_pid_flash_delay,
                                  qv_pid_time_per_flash, qv_pid_flash_count}, kPost);
                return S_OK;
            case qv_std_phos_status: {
                clearOut();
                const char c = ReadStatus();
                // An unknown character counts as busy, as for the polarizer, and the rest of the
                // input is dropped.
                if (c != 'q' && c != 'z') m_Stream.FlushInput();
                AddOutput(out, qv_pid_status, Variant(c != 'z'));
                return S_OK;
            }
            case qv_std_detector_status: {
                if (!m_Scan.active) return CQVAshgroveCtrlr::PostCommandEx(cmd, in, out);
                // Mirrors the test in the send step: the cycle is complete, no query went out, and
                // not busy is answered from what is already known.
                if (m_Scan.lastPointAvailable >= m_nPointsPerCycle) {
                    clearOut();
                    AddOutput(out, qv_pid_status, Variant(int32_t(0)));
                    AddOutput(out, qv_pid_parameter_value, Variant(false));
                    return S_OK;
                }
                const HRESULT hr = CQVAshgroveCtrlr::PostCommandEx(cmd, in, out);
                // Once there are points the status alone is enough. Before the first one, Z552 is
                // asked as well and the parameter value is true only for state 6.
                if (m_Scan.lastPointAvailable > 0) return S_OK;
                m_Stream << "Z552" << qvsendCR;
                confirmOrFail("Z552", kPost);
                readNumbers("No scan state from the controller.", kPost);
                AddOutput(out, qv_pid_parameter_value, Variant(m_Stream.GetValue(0) == 6));
                return hr;
            }
            case qv_std_detector_get_data: {
                clearOut();
                double value = 0.0;
                int32_t gain = 0;
                int16_t over = 0;
                // The locals start at zero, so a read that hands out nothing still gives defined
                // outputs.
                readDataPoint(in, &value, &gain, &over);
                AddOutput(out, qv_pid_binary_data, Variant(value));
                AddOutput(out, qv_pid_acq_over_range_status, Variant(over != 0));
                AddOutput(out, qv_pid_gain, Variant(gain));
                return S_OK;
            }
            default:
                return CQVAshgroveCtrlr::PostCommandEx(cmd, in, out);
        }
    } catch (const _com_error& error) {
        return Repost(error, kPost);
    }
}

HRESULT CQVOrdavexCtrlr::ReadandFillResultsObject(IQVParameterList* in, double* value,
                                                  int32_t* gain, int16_t* overRange) {
    // Without a data object nothing is read and `value`, `gain` and `overRange` are left as the
    // caller set them.
    ComPtr<IQVDataProvider> data = QVFirstDataProviderOf(in);
    if (!data) return S_OK;
    double reading = 0.0;
    int32_t flags = 0;
    bool over = false, marker = false;
    if (m_Scan.active) {
        const int32_t channel = QVParamLong(in, qv_pid_device_number);
        if (channel < 0 || channel >= CQVChannelDataCursor::kChannels)
            Fail(E_INVALIDARG, "Channel outside 0 to 3.", kPost, false);
        auto& c = m_Scan.channels[channel];
        int32_t reads = 0, cycleRequests = 0;
        // A local copy, written back to m_Scan only where the loop ends. An exception in between
        // leaves the stored cycle unchanged.
        int32_t cycle = m_Scan.cycleIndex;
        for (;;) {
            // Fetches what the controller has and this channel has not yet stored. Points are
            // numbered from 1: with 4 available and 1 read, points 2, 3 and 4 are asked for. The
            // limit per request keeps a single call short; the rest follows in later calls.
            while (m_Scan.lastPointAvailable >= c.pointsRead + 1 && reads < kPointsPerRequest) {
                sendCR(QVJoinCommand({"Z555", std::to_string(channel),
                                      std::to_string(c.pointsRead + 1)}));
                readNumbers("No scan point from the controller.", kPost);
                const int32_t word = kestrola::hw::TruncInt32(m_Stream.GetValue(1));
                // Value, word and marker are appended together, so the three lists keep equal
                // lengths and one position fits them all.
                c.values.push_back(m_Stream.GetValue(0));
                c.codes.push_back(word);
                c.markers.push_back((word & kMarkerBit) ? 1 : 0);
                ++c.pointsRead;
                ++reads;
            }
            // The next cycle only once this one is drained; a request cut
            // at its ten points keeps the cycle it reached, which the
            // controller is now reading out.
            // The cycle count comes from the controller: cycles without a
            // point are walked ten per request too, so one stays short.
            if (reads >= kPointsPerRequest || cycleRequests >= kPointsPerRequest) {
                m_Scan.cycleIndex = cycle;
                break;
            }
            // Cycles count from 0, so reaching lastCycleAvailable means that the one just drained
            // was the last one there. The index is then left at that number.
            if (++cycle >= m_Scan.lastCycleAvailable) {
                m_Scan.cycleIndex = m_Scan.lastCycleAvailable;
                break;
            }
            // Point numbers start again in each cycle. Z553 selects the cycle that the following
            // Z555 requests read from.
            c.pointsRead = 0;
            command({"Z553", std::to_string(cycle)}, kPost);
            ++cycleRequests;
        }
        // Without a new point nothing is handed out, nor counted as handed out.
        const bool advanced = m_Scan.Advance(channel);
        if (advanced) {
            reading = c.values[c.valuePos];
            flags = c.codes[c.codePos];
            marker = c.markers[c.markerPos] != 0;
        }
        over = (flags & kOverRangeBit) != 0;
        // A channel is finished when this point is the last one expected and no stored one is
        // waiting behind it. With 11 points and 2 cycles that is the 22nd point, when 21 have been
        // handed out before. The product is formed in 64 bits because the two counts together can
        // exceed 32.
        if (advanced &&
            static_cast<int64_t>(c.handedOut + 1) >=
                static_cast<int64_t>(m_Scan.pointCount) * m_Scan.cycleCount() &&
            c.valuePos + 1 == static_cast<int64_t>(c.values.size()))
            c.finished = 1;
        if (advanced) ++c.handedOut;
        // The scan ends only when all channels are finished. The reading, flags and marker were
        // copied out above, so resetting the stored points here does not lose the last value.
        if (std::all_of(m_Scan.channels.begin(), m_Scan.channels.end(),
                        [](const auto& ch) { return ch.finished != 0; })) {
            m_Scan.channelMask() = 0;
            m_Scan.Reset();
            m_Logger.Log(2200, "[%s]End Controller Based Scan",
                         "CQVOrdavexCtrlr::ReadandFillResultsObject");
        }
        if (gain) *gain = flags & 7;
    } else {
        // The reading is handed out through the outputs; the data object
        // only gets its over-range property and marker.
        reading = m_dReply[0];
        over = kestrola::hw::TruncInt32(m_dReply[1]) != 0;
        const int32_t word = kestrola::hw::TruncInt32(m_dReply[2]);
        marker = (word & kMarkerBit) != 0;
        if (gain) *gain = word;
    }
    if (value) *value = reading;
    data->SetPropertyValue(qvDIPDataOverrange, Variant(over));
    // -1 is the true value of a COM VARIANT_BOOL, with all bits set; a caller should test for
    // non-zero.
    if (overRange) *overRange = over ? -1 : 0;
    // Markers are cleared explicitly, since the data object is used again and would otherwise show
    // the trigger of an earlier point.
    if (marker)
        data->SetEventMarker(Variant(u"HW Trigger Event"));
    else
        data->ClearEventMarkers();
    return S_OK;
}

// --- the lifetime controller ------------------------------------------------------------

CQVLumeqCtrlr::CQVLumeqCtrlr(const qvstream& stream) : CQVOrdavexCtrlr(stream) {
    m_strControllerName = u"LifetimeController";
    AddSupportedDeviceType(qvDevTypeLifetime);
}

CQVLumeqCtrlr::~CQVLumeqCtrlr() = default;

// Adds no preparation of its own; an exception that gets this far is turned into a status under
// this class's name.
HRESULT CQVLumeqCtrlr::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    try {
        return CQVOrdavexCtrlr::PreCommandEx(cmd, in);
    } catch (const _com_error& error) {
        return Repost(error, "CQVLumeqCtrlr::PreCommandEx");
    }
}

// Handles the four lifetime commands itself, including qv_std_lifetime_set_state, which the base
// class also knows, and passes on the rest. The case order does not matter, as each case only
// builds the text that is sent below.
HRESULT CQVLumeqCtrlr::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    const char* const function = "CQVLumeqCtrlr::SendCommandEx";
    try {
        std::string text;
        const std::string value = QVParamText(in, qv_pid_parameter_value);
        switch (cmd) {
            case qv_std_lifetime_get_state:
                text = "Z40";
                break;
            case qv_std_lifetime_set_state:
                text = QVJoinCommand({"Z41", QVParamText(in, qv_pid_lifetime_enabled)});
                break;
            case qv_std_lifetime_set_frequency:
                // The controller takes the frequency twice, and both places get the same value.
                text = QVJoinCommand({"Z42", value, value});
                break;
            case qv_std_lifetime_get_frequency:
                text = QVJoinCommand({"Z43", value, value});
                break;
            default:
                return CQVOrdavexCtrlr::SendCommandEx(cmd, in);
        }
        sendCR(text);
        // Unlike confirmOrFail this does not ask for the error number, so the log has no Z23 entry
        // for a refused lifetime command.
        if (m_Stream.Confirm() != S_OK) Fail(kConfirmFailed, nullptr, function, false);
        return S_OK;
    } catch (const _com_error& error) {
        return Repost(error, function);
    }
}

// The two queries hand out one number each. The two setters were confirmed in the send step and
// have no reply to read, so they must not reach a case that reads.
HRESULT CQVLumeqCtrlr::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) {
    try {
        switch (cmd) {
            case qv_std_lifetime_get_state:
                PostNumbers(out, {qv_pid_lifetime_enabled}, kLumeqPost);
                return S_OK;
            case qv_std_lifetime_get_frequency:
                PostNumbers(out, {qv_pid_parameter_value}, kLumeqPost);
                return S_OK;
            case qv_std_lifetime_set_state:
            case qv_std_lifetime_set_frequency:
                return S_OK;
            default:
                return CQVOrdavexCtrlr::PostCommandEx(cmd, in, out);
        }
    } catch (const _com_error& error) {
        return Repost(error, kLumeqPost);
    }
}
