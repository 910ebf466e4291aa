// The hub's commands of the photon-detection module: digital potentiometers
// of the ZPD and zp03 variants, read, written, stored and read back.

#include "hardware/QVHardware/fluorescence/hub_controller.h"
#include "hardware/QVHardware/std_commands.h"
#include "hardware/support/com_error.h"

using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;
using namespace qvoutside;

namespace {
struct PotCommand {
    qvStdCmdSet cmd;
    uint8_t command;
    bool withValue, reads;
    const char* name;
};
constexpr PotCommand kPots[] = {
    {qv_std_zpd_get_default, ':', false, true, "ZPD GetDefault"},
    {qv_std_zpd_get_WCR, '8', false, true, "ZPD GetWCR"},
    {qv_std_zpd_set_WCR, '7', true, false, ""},
    {qv_std_zpd_program, '9', false, false, ""},
    {qv_std_zp03_get_default, 'R', false, true, "zp03 GetDefault"},
    {qv_std_zp03_get_WCR, 'P', false, true, "zp03 GetWCR"},
    {qv_std_zp03_set_WCR, 'O', true, false, ""},
    {qv_std_zp03_program, 'Q', false, false, ""},
};
const PotCommand* potOf(qvStdCmdSet cmd) {
    for (const PotCommand& p : kPots)
        if (p.cmd == cmd) return &p;
    return nullptr;
}
}  // namespace

bool CQVHubCtrlr::sendDetectionModule(qvStdCmdSet cmd, IQVParameterList* in) {
    const PotCommand* pot = potOf(cmd);
    if (!pot) return false;
    std::vector<uint8_t> arguments{static_cast<uint8_t>(ParamLong(in, qv_pid_zpd_bpot) & 0xFF)};
    if (pot->withValue)
        arguments.push_back(static_cast<uint8_t>(ParamLong(in, qv_pid_parameter_value) & 0xFF));
    sendFrame(pot->command, arguments);
    return true;
}

bool CQVHubCtrlr::postDetectionModule(qvStdCmdSet cmd, IQVParameterList* out) {
    const PotCommand* pot = potOf(cmd);
    if (!pot) return false;
    if (!pot->reads) return true;
    const auto reply = readByte();
    if (!reply) {
        m_Trace.Trace(m_Logger, 1, "[%s] Incomplete %s command [%s]\n",
                      "CQVHubCtrlr::PostCommandEx", pot->name, GetStdCommandName(cmd));
        // A potentiometer that does not answer has no value: the read fails
        // rather than report a 0 it never sent.
        throw _com_error(kNoReply);
    }
    out->Clear();
    AddOutput(out, qv_pid_parameter_value, Variant(*reply));
    return true;
}
