/*
 * Turns standard commands into the boards' one-letter texts and sends each through SendConfirmed
 * under the caller's function name. The busy polling and the start-up read-back do not build texts
 * themselves: they run further standard commands, which pass through the board's own steps again.
 * The busy flags link the polling to the final "all done" answer, and m_bInitializingStates tells
 * those steps that a read-back is running. ReadDetectedConfiguration stands apart and fills the
 * stored configuration block through a detection object on the same stream.
 */
#include "hardware/QVHardware/mono/letter_board_controller.h"

#include "hardware/QVHardware/ccd/base_ccd_controller.h"
#include "hardware/QVHardware/config_hardware.h"
#include "hardware/support/com_error.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;

// True means that the command was handled, not that something was sent: the last group of cases
// returns true without any text.
bool CQVLetterBoardCtrl::SendLetterCommand(qvStdCmdSet cmd, IQVParameterList* in,
                                           const std::string& dev, const char* function) {
    // The parts are joined into one text, so reading slit 2 of device 0 goes out as "j0,2".
    auto cr = [&](std::initializer_list<std::string> parts) {
        SendConfirmed(QVJoinCommand(parts), qvsendCR, function);
    };
    // These texts carry no device number, so `dev` has no effect on them: a stop or a busy check
    // cannot be aimed at one device.
    auto raw = [&](const char* text) { SendConfirmed(text, qvsendRaw, function); };
    auto param = [&](qvParamId id) { return QVParamText(in, id); };
    switch (cmd) {
        case qv_std_mono_set_speed:
            cr({"B" + dev, param(qv_pid_mono_min_frequency), param(qv_pid_mono_max_frequency),
                param(qv_pid_mono_ramp_time)});
            return true;
        case qv_std_mono_read_speed:
            cr({"C" + dev});
            return true;
        case qv_std_mono_busy_check:
            raw("E");
            return true;
        case qv_std_mono_read_position:
            cr({"H" + dev});
            return true;
        case qv_std_mono_limit_status:
            raw("K");
            return true;
        case qv_std_mono_stop:
            raw("L");
            return true;
        case qv_std_slit_set_speed:
            cr({"g" + dev, param(qv_pid_slit_number), param(qv_pid_slit_frequency)});
            return true;
        case qv_std_slit_read_speed:
            cr({"h" + dev, param(qv_pid_slit_number)});
            return true;
        case qv_std_slit_calibrate:
            // The third part is a fixed "0"; no position is taken from the input.
            cr({"i" + dev, param(qv_pid_slit_number), "0"});
            return true;
        case qv_std_slit_read_position:
            cr({"j" + dev, param(qv_pid_slit_number)});
            return true;
        case qv_std_acc_shutter_open:
            cr({"W" + dev});
            return true;
        case qv_std_acc_shutter_close:
            cr({"X" + dev});
            return true;
        case qv_std_acc_busy_check:
            raw("l");
            return true;
        case qv_std_move_filterwheel:
            // Unlike the letter commands, the wheel texts keep the device as a part of its own:
            // "Z3,0,4" for device 0 and position 4, but "W0" for the shutter.
            cr({"Z3", dev, param(qv_pid_index_device_position)});
            return true;
        case qv_std_read_filterwheel:
            cr({"Z4", dev});
            return true;
        case qv_std_filterwheel_busy_check:
            cr({"Z5"});
            return true;
        // Answered from the stored states in the post step.
        case qv_std_acc_get_shutter_position:
        case qv_std_acc_get_turret_position:
        case qv_std_acc_get_mirror_position:
        // PostCommandEx answers this one after running busy checks of its own, so no text belongs
        // to it here.
        case qv_std_moves_all_done_check:
            return true;
        default:
            return false;
    }
}

// With `firstMirrorItem` 4 and mirror 1 the target state lands in item 5. It is recorded before
// the text goes out.
void CQVLetterBoardCtrl::SendMirrorMove(IQVParameterList* in, const std::string& dev,
                                        int32_t firstMirrorItem, int16_t* mirror,
                                        const char* function) {
    int32_t state = 0;
    const char* word =
        qvmono::MirrorWord(QVParamText(in, qv_pid_index_device_number),
                           QVParamText(in, qv_pid_index_device_position), mirror, &state);
    // No word exists for this mirror and position. Fail must not return here, because the lines
    // below use the index and the word.
    if (!word) Fail(E_INVALIDARG, nullptr, function);
    m_lTargetPosition[firstMirrorItem + *mirror] = state;
    SendConfirmed(word + dev, qvsendCR, function);
}

// The steps and both target texts must be worked out before the call. The two outputs are written
// only for a downward move and only after its first part was sent; otherwise the caller's values
// stay as they were.
void CQVLetterBoardCtrl::SendGratingMove(const std::string& dev, std::string* returnMove,
                                         bool* returnDue, const char* function) {
    if (m_dMoveSteps == 0) return;
    SendConfirmed(QVJoinCommand({"F" + dev, m_strMoveTarget}), qvsendCR, function);
    if (m_dMoveSteps < 0) {
        *returnMove = QVJoinCommand({"F" + dev, m_strBacklashTarget});
        *returnDue = true;
    }
}

// Clearing `in` keeps parameters of the caller's command out of the checks, so the caller must
// read what it needs from the list beforehand.
void CQVLetterBoardCtrl::RunBusyChecks(IQVParameterList* in, IQVParameterList* out) {
    if (in) in->Clear();
    if (FindMono(-1)) {
        ExecuteCommandExLocal(qv_std_mono_busy_check, in, out);
        ExecuteCommandExLocal(qv_std_acc_busy_check, in, out);
    }
    // Only a test for presence: the adopted reference is released again before the check runs.
    if (ComPtr<IQVSystemReqd>::adopt(FindControlledDevice(qvDevClassAccessory, qvDevTypeFW, -1)))
        ExecuteCommandExLocal(qv_std_filterwheel_busy_check, in, out);
}

// Runs nine commands for each of the two devices, or seven without the mirrors, through the normal
// command steps. The guard must come first so that each of them sees the flag set.
void CQVLetterBoardCtrl::ReadBackComponentStates(bool mirrors) {
    const InitializingStates initializing(*this);
    for (int32_t device = 0; device < 2; ++device) {
        const Variant number(device);
        RunOnOwnLists(qv_std_mono_read_position, number);
        for (int32_t slit = 0; slit < 4; ++slit)
            RunOnOwnLists(qv_std_slit_read_position, number, {{qv_pid_slit_number, Variant(slit)}});
        if (mirrors)
            for (int32_t mirror = 0; mirror < 2; ++mirror)
                RunOnOwnLists(qv_std_acc_mirror_move, number,
                              {{qv_pid_index_device_number, Variant(mirror)},
                               {qv_pid_index_device_position, Variant(int32_t(2))}});
        RunOnOwnLists(qv_std_acc_shutter_close, number);
        RunOnOwnLists(qv_std_acc_move_turret_position, number,
                      {{qv_pid_index_device_type, Variant(int32_t(2))},
                       {qv_pid_index_device_number, Variant(int32_t(0))},
                       {qv_pid_index_device_position, Variant(int32_t(0))}});
    }
}

HRESULT CQVLetterBoardCtrl::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in,
                                          IQVParameterList* out) {
    // The answer comes from the three busy flags, not from the status AreMovesAllDone returns, so
    // the checks have to run first.
    if (cmd != qv_std_moves_all_done_check) return CQVMWBasedCtrl::PostCommandEx(cmd, in, out);
    AreMovesAllDone(in, out);
    // The checks use `out` for their own answers; without this clearing those would remain beside
    // the final flag.
    if (out) out->Clear();
    // The parameter is named for busy, but here true means done: one accessory still moving gives
    // false.
    qvmono::AddOutput(out, qv_pid_mono_busy_status,
                      Variant(!m_nMonoBusy && !m_nAccessoryBusy && !m_nFilterWheelBusy));
    return S_OK;
}

// Returns 0 also when no communication is established; the stored block then keeps its earlier
// content.
int32_t CQVLetterBoardCtrl::ReadDetectedConfiguration() {
    CConfigHardware detect(this, m_Stream);
    if (detect.EstablishCommunication()) {
        detect.ReadControllerIdentity();
        detect.ReadMainVersion();
        if (detect.HasConfigurationBlock()) {
            detect.ReadConfiguration();
            detect.SetControllerKindFromName();
            detect.EstablishCommunication();
            detect.GetConfigurationBlock(m_abHardwareConfig.data(), m_abHardwareConfig.size());
        } else {
            detect.SetControllerKindFromName();
        }
    }
    // Cleared on each path, whether or not a board answered.
    m_bOldConnect = false;
    return 0;
}
