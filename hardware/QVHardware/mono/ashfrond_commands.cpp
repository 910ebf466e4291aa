// Standard commands to the Ashfrond board's texts: a command word (a single
// letter, case counts, or "Z" with digits) directly followed by the
// comma-separated arguments, sent with a carriage return or raw, and
// answered with a confirmation and then numbers or one status character.

#include "hardware/QVHardware/ccd/base_ccd_controller.h"
#include "hardware/QVHardware/controller_interface.h"
#include "hardware/QVHardware/mono/ashfrond_controller.h"
#include "hardware/support/com_error.h"

using kestrola::com::Variant;

namespace {

// The source name handed to the send helpers and to Repost, so that errors from this method carry
// one name.
const char* const kSend = "CQVAshfrondCtrlr::SendCommandEx";

}  // namespace

// Turns one standard command into board text through two local helpers: cr joins the parts and
// sends them with a carriage return, raw sends a bare letter. Moves use targets and step counts
// already held in members, so those must be prepared before the call.
HRESULT CQVAshfrondCtrlr::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    // Without a device number the commands address device 0, so the letter k becomes k0.
    const std::string dev = QVParamText(in, qv_pid_device_number, "0");
    auto cr = [&](std::initializer_list<std::string> parts) {
        SendConfirmed(QVJoinCommand(parts), qvsendCR, kSend);
    };
    auto raw = [&](const char* text) { SendConfirmed(text, qvsendRaw, kSend); };
    auto param = [&](qvParamId id) { return QVParamText(in, id); };
    try {
        switch (cmd) {
            case qv_std_init: {
                const bool force = QVParamFlag(in, qv_pid_force_init);
                // A connection that was already up is left alone unless the caller forces the
                // initialization; a forced one reconnects before anything is sent.
                if (m_bOldConnect && !force) return S_OK;
                if (force && GetControllerInterface())
                    GetControllerInterface()->ReConnectToController();
                // 300000 ms is five minutes; it is set before the letter goes out so that it
                // covers the wait for the confirmation.
                m_Stream.SetTimeout(Variant(int32_t(300000)));
                raw("A");
                return S_OK;
            }
            case qv_std_stage_busy_check:
                raw("E");
                return S_OK;
            case qv_std_mono_move_abs_position:
                SendGratingMove(dev, &m_strPendingMonoMove, &m_bPendingMonoMove, kSend);
                return S_OK;
            case qv_std_mono_limit_status: {
                // Sent and read directly, not through SendConfirmed; the reply is left in the
                // stream and is not examined here.
                m_Stream << "K" << qvsendRaw;
                m_Stream.Read();
                return S_OK;
            }
            case qv_std_stage_stop:
                raw("L");
                return S_OK;
            case qv_std_slit_move_abs_position:
                // A move of zero steps succeeds without any traffic.
                if (m_dSlitMoveSteps == 0) return S_OK;
                cr({"k" + dev, param(qv_pid_slit_number), m_strSlitMoveTarget});
                // A negative move takes two commands. The first goes out now; the second, to the
                // backlash target, is only stored and flagged as pending. With device 0, slit 2
                // and target 150 the first text is k0,2,150.
                if (m_dSlitMoveSteps < 0) {
                    m_strPendingSlitMove = QVJoinCommand(
                        {"k" + dev, param(qv_pid_slit_number), m_strSlitBacklashTarget});
                    m_bPendingSlitMove = true;
                }
                return S_OK;
            case qv_std_stage_set_x_speed:
            case qv_std_stage_set_y_speed:
                // The second argument selects the axis: 21 for x and 23 for y, in all the stage
                // commands below as well.
                cr({"g" + dev, cmd == qv_std_stage_set_x_speed ? "21" : "23",
                    param(qv_pid_stage_min_frequency), param(qv_pid_stage_max_frequency),
                    param(qv_pid_stage_ramp_time)});
                return S_OK;
            case qv_std_stage_read_x_speed:
            case qv_std_stage_read_y_speed:
                cr({"h" + dev, cmd == qv_std_stage_read_x_speed ? "21" : "23"});
                return S_OK;
            case qv_std_stage_calibrate_x_position:
            case qv_std_stage_calibrate_y_position:
                cr({"i" + dev, cmd == qv_std_stage_calibrate_x_position ? "21" : "23", "0"});
                return S_OK;
            case qv_std_stage_read_x_position:
            case qv_std_stage_read_y_position:
                cr({"j" + dev, cmd == qv_std_stage_read_x_position ? "21" : "23"});
                return S_OK;
            case qv_std_stage_move_x_abs_position:
            case qv_std_stage_move_y_abs_position:
                if (m_dStageMoveDelta == 0) return S_OK;
                cr({"k" + dev, cmd == qv_std_stage_move_x_abs_position ? "21" : "23",
                    m_strStageMoveTarget});
                return S_OK;
            case qv_std_acc_move_turret_position:
                // The pre step let only positions 0 and 1 through.
                cr({(m_lTargetPosition[kTurretItem] == 1 ? "a" : "b") + dev});
                return S_OK;
            case qv_std_acc_mirror_move:
                SendMirrorMove(in, dev, kEntranceMirrorItem, &m_nSelectedItem, kSend);
                return S_OK;
            default:
                // Commands without a case of their own are first offered to the letter helper, and
                // what it does not take goes to the base class.
                if (SendLetterCommand(cmd, in, dev, kSend)) return S_OK;
                return CQVLetterBoardCtrl::SendCommandEx(cmd, in);
        }
    } catch (const _com_error& error) {
        // A COM error thrown by any send above ends here and leaves the method as an HRESULT.
        return Repost(error, kSend);
    }
}
