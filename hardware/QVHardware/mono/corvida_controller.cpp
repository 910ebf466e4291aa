/*
 * Drives an XY plate stage and leaves every other command to the Ashfrond controller it derives
 * from. A stage target, a number or a plate cell such as "C5", is turned by prepareMove into a
 * relative count, sent with its axis code, and taken over as the position by the inherited post
 * step; readings are turned back into cell numbers. Initialising and going home run further
 * complete commands from inside a step, each move followed by a wait until the stage is idle. The
 * stored x and y positions and the cached converter link all these paths.
 */
#include "hardware/QVHardware/mono/corvida_controller.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "hardware/QVHardware/ccd/base_ccd_controller.h"
#include "hardware/QVHardware/controller_interface.h"
#include "hardware/support/com_error.h"
#include "hardware/support/truncated_int.h"
#include "platform/os/clock.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;
using namespace qvmono;

namespace {

const char* const kPre = "CQVCorvidaCtrlr::PreCommandEx";
const char* const kSend = "CQVCorvidaCtrlr::SendCommandEx";
const char* const kPost = "CQVCorvidaCtrlr::PostCommandEx";
// Pause in milliseconds between two busy checks, so that the wait does not flood the board with
// queries.
constexpr int32_t kStagePollMs = 10;

}  // namespace

CQVCorvidaCtrlr::CQVCorvidaCtrlr(const qvstream& stream) : CQVAshfrondCtrlr(stream) {
    AddSupportedDeviceType(qvDevTypeXY);
}

CQVCorvidaCtrlr::~CQVCorvidaCtrlr() {
    m_pConverter.reset();
}

// Gives the zero-based column behind the row letter: "C5" gives 4. The first character is skipped
// unchecked, and whatever follows the digits is ignored. "C" has no digits and gives -1, as does
// "C0", because columns count from 1.
int32_t CQVCorvidaCtrlr::ColumnFromText(const std::string& text) {
    if (text.size() < 2 || !std::isdigit(static_cast<unsigned char>(text[1]))) return -1;
    // The leading digits, held at the largest 32-bit column.
    int64_t number = 0;
    for (size_t i = 1; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        number = std::min<int64_t>(number * 10 + (text[i] - '0'), int64_t(INT32_MAX) + 1);
    return static_cast<int32_t>(number - 1);
}

// Gives the zero-based row from the first letter in either case: "C5" and "c5" give 2. One letter
// is read, so the rows end at Z, which is 25, and anything else gives -1.
int32_t CQVCorvidaCtrlr::RowFromText(const std::string& text) {
    if (text.empty()) return -1;
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return c >= 'A' && c <= 'Z' ? c - 'A' : -1;
}

// Fetches the converter once and keeps it. The device number matters only while none is cached,
// and a fetch that yields nothing is tried again on the next call. The pointer stays owned by
// m_pConverter, so callers must not release it or use it after a reset.
IQVConverter* CQVCorvidaCtrlr::stageConverter(int32_t device) {
    if (!m_pConverter)
        GetControlledDeviceConverter(m_pConverter.put(), qvDevClassAccessory, Variant(device),
                                     qvDevTypeXY);
    return m_pConverter.get();
}

int32_t CQVCorvidaCtrlr::stepsToCell(double position, int32_t device, bool y) {
    IQVConverter* converter = stageConverter(device);
    if (!converter) return -1;
    const double spi = HardwareDouble(converter, qvpXYStepsPerInch);
    const double origin = HardwareDouble(converter, y ? qvpXYOriginY : qvpXYOriginX);
    const double size = HardwareDouble(converter, y ? qvpXYSizeY : qvpXYSizeX);
    const double home = HardwareDouble(converter, y ? qvpXYHomeY : qvpXYHomeX);
    const double cells = HardwareDouble(converter, y ? qvpXYRows : qvpXYCols);
    // The size spans the first cell to the last, hence cells - 1 gaps. A single cell would give a
    // division by zero, as would a zero size or steps per inch.
    if (cells <= 1 || size == 0 || spi == 0) return -1;
    const double pitch = size * spi / (cells - 1);
    const double index = std::trunc((position + home * spi - origin * spi) / pitch + 0.5);
    // A reading far off the plate (or not a number) is held to 32 bits.
    if (!(index >= 0)) return -1;
    // Compared before the cast, because converting a double beyond the range of int32_t is
    // undefined. Below the bound, adding 1 cannot overflow.
    return index >= double(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(index) + 1;
}

int32_t CQVCorvidaCtrlr::StepsToColumn(double position, int32_t device) {
    return stepsToCell(position, device, false);
}

int32_t CQVCorvidaCtrlr::StepsToRow(double position, int32_t device) {
    return stepsToCell(position, device, true);
}

// Works out a stage move and stores it only once every check has passed, so a refused target
// leaves the previous one standing. It takes the place of prepareStageMove for this controller.
void CQVCorvidaCtrlr::prepareMove(IQVParameterList* in, bool y) {
    const int32_t device = QVParamLong(in, qv_pid_device_number);
    Variant position;
    if (in) in->GetParameterById(qv_pid_stage_position, position.put());
    // Without units (or 0) a target is in steps.
    int32_t units = QVParamLong(in, qv_pid_units_default);
    if (units == 0) units = qvuSteps;
    IQVConverter* converter = stageConverter(device);
    if (!converter) Fail(E_POINTER, "Converter NULL", kPre);
    const int32_t baseUnits = HardwareInt(converter, qvpXYBaseUnits);
    double value = 0.0;
    // Text is read as a cell name, never as a number. "C5" gives 4 for x and 2 for y, and that
    // index then passes through the same unit conversion as a numeric target.
    if (position.vt == VT_BSTR) {
        std::u16string text;
        position.toText(&text);
        // Only ASCII letters and digits name a cell: a wider character is
        // none of them, whatever its low byte.
        std::string cell;
        for (const char16_t c : text) cell += c < 0x80 ? static_cast<char>(c) : '?';
        const int32_t index = y ? RowFromText(cell) : ColumnFromText(cell);
        if (index < 0) Fail(E_INVALIDARG, "Invalid plate cell.", kPre);
        value = index;
    } else if (FAILED(position.toDouble(&value))) {
        Fail(E_INVALIDARG, "Invalid stage position.", kPre);
    }
    double target = 0.0;
    if (!ConvertUnits(converter, value, units, baseUnits, &target))
        Fail(E_INVALIDARG, "The stage position does not convert.", kPre);
    // A target in steps is a place on the stage itself. In other units it counts from the plate's
    // origin, so the origin is added and home taken off, the reverse of stepsToCell. With 1000
    // base units per inch, origin 0.5 and home 0.2, a target of 1 inch becomes 1000 + 500 - 200 =
    // 1300.
    if (units != qvuSteps) {
        double origin = 0.0, home = 0.0;
        ConvertUnits(converter, HardwareDouble(converter, y ? qvpXYOriginY : qvpXYOriginX),
                     qvuInches, baseUnits, &origin);
        ConvertUnits(converter, HardwareDouble(converter, y ? qvpXYHomeY : qvpXYHomeX), qvuInches,
                     baseUnits, &home);
        target += origin - home;
    }
    (y ? m_dStageTargetY : m_dStageTargetX) = target;
    m_dStageMoveDelta = target - (y ? m_dStagePosY : m_dStagePosX);
    // The VARIANT conversion to an integer: the nearest value, halves to even.
    if (m_dStageMoveDelta != 0)
        m_strStageMoveTarget =
            std::to_string(kestrola::hw::TruncInt32(std::nearbyint(m_dStageMoveDelta)));
}

HRESULT CQVCorvidaCtrlr::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    try {
        switch (cmd) {
            case qv_std_stage_move_x_abs_position:
            case qv_std_stage_move_y_abs_position:
                prepareMove(in, cmd == qv_std_stage_move_y_abs_position);
                return S_OK;
            default:
                return CQVAshfrondCtrlr::PreCommandEx(cmd, in);
        }
    } catch (const _com_error& error) {
        return Repost(error, kPre);
    }
}

HRESULT CQVCorvidaCtrlr::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    m_Logger.Log(2200, "[%s] Command: %s", kSend, GetStdCommandName(cmd));
    const std::string dev = QVParamText(in, qv_pid_device_number, "0");
    // A failed confirmation is logged and not thrown, so the command goes on to its post step.
    auto sendTraced = [&](const std::string& text) {
        m_Stream << text.c_str() << qvsendCR;
        const HRESULT hr = m_Stream.Confirm();
        if (hr != S_OK) m_Logger.Log(1, "Failed to confirm: %ld", static_cast<long>(hr));
    };
    try {
        switch (cmd) {
            case qv_std_stage_move_x_abs_position:
            case qv_std_stage_move_y_abs_position: {
                // The stage is already there. The text must not be used in this case, as it still
                // holds the last real move.
                if (m_dStageMoveDelta == 0) return S_OK;
                const bool x = cmd == qv_std_stage_move_x_abs_position;
                // 21 stands for x and 23 for y, in moves and in readings alike.
                const std::string text =
                    QVJoinCommand({"k" + dev, x ? "21" : "23", m_strStageMoveTarget});
                m_Logger.Log(2200, x ? "[%s]Stage Move X [%s]\n" : "[%s]Stage Move Y [%s]\n", kSend,
                             text.c_str());
                sendTraced(text);
                return S_OK;
            }
            case qv_std_stage_read_x_position:
            case qv_std_stage_read_y_position:
                sendTraced(
                    QVJoinCommand({"j" + dev, cmd == qv_std_stage_read_x_position ? "21" : "23"}));
                return S_OK;
            case qv_std_stage_go_home:
                // Runs complete moves from within this send step. They use the controller's own
                // parameter lists, so the caller's are not overwritten.
                GoHome(QVParamLong(in, qv_pid_device_number));
                return S_OK;
            default:
                return CQVAshfrondCtrlr::SendCommandEx(cmd, in);
        }
    } catch (const _com_error& error) {
        return Repost(error, kSend);
    }
}

HRESULT CQVCorvidaCtrlr::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in,
                                       IQVParameterList* out) {
    try {
        switch (cmd) {
            case qv_std_init: {
                // Dropped even when the rest is skipped, so the next use fetches the converter,
                // and the device it belongs to, afresh.
                m_pConverter.reset();
                const bool force = QVParamFlag(in, qv_pid_force_init);
                // A repeated init leaves the stage where it is, since InitializeStage would drive
                // it and set a new zero. The force flag reconnects and goes through the whole
                // sequence again.
                if (m_bOldConnect && !force) return S_OK;
                if (force && GetControllerInterface())
                    GetControllerInterface()->ReConnectToController();
                m_Stream.SetTimeout(Variant(int32_t(5000)));
                InitializeStage(QVParamLong(in, qv_pid_device_number));
                // Set last, so an init that throws on the way is done in full the next time.
                m_bOldConnect = true;
                return S_OK;
            }
            case qv_std_stage_read_x_position:
            case qv_std_stage_read_y_position: {
                const bool y = cmd == qv_std_stage_read_y_position;
                ReadReply(kPost);
                if (out) out->Clear();
                const double value = m_Stream.GetValue(0);
                const int32_t device = QVParamLong(in, qv_pid_device_number);
                AddOutput(out, qv_pid_stage_position, Variant(value));
                // The cell number goes out beside the raw reading and is -1 when there is no
                // converter or its constants do not serve.
                AddOutput(out, qv_pid_stage_position_ss,
                          Variant(y ? StepsToRow(value, device) : StepsToColumn(value, device)));
                (y ? m_dStagePosY : m_dStagePosX) = value;
                return S_OK;
            }
            default:
                return CQVAshfrondCtrlr::PostCommandEx(cmd, in, out);
        }
    } catch (const _com_error& error) {
        return Repost(error, kPost);
    }
}

HRESULT CQVCorvidaCtrlr::ExecuteCommandExLocal(qvStdCmdSet cmd, IQVParameterList* in,
                                               IQVParameterList* out) {
    try {
        RunCommandSteps(cmd, in, out);
    } catch (const _com_error& error) {
        // A new record, posted as the thread's error information only.
        CQVErrHandler record(1, &m_Logger);
        record.SetFromComError(error);
        record.AddFunctionName("CQVControllerInterface::ExecuteCommandEx");
        record.PostErrorInfo();
        return error.Error();
    }
    return S_OK;
}

void CQVCorvidaCtrlr::runStep(qvStdCmdSet cmd, int32_t device,
                              std::initializer_list<std::pair<qvParamId, Variant>> extra) {
    RunOnOwnLists(cmd, Variant(device), extra);
}

// Polls until the stage is idle or the time limit has passed. The limit is tested after a check,
// so a stage found idle at the last moment is no timeout. A timeout is reported through
// m_ErrHandler, not thrown.
void CQVCorvidaCtrlr::waitForStage(int32_t device) {
    auto& clock = kestrola::os::currentClock();
    const auto deadline = clock.now() + std::chrono::milliseconds(kBusyDeadlineMs);
    for (;;) {
        runStep(qv_std_stage_busy_check, device, {});
        Variant busy;
        bool flag = true;
        // A status that is missing or not a truth value counts as busy, so only a clear false ends
        // the wait early.
        if (FAILED(m_pCmdOut->GetParameterById(qv_pid_mono_busy_status, busy.put())) ||
            FAILED(busy.toBool(&flag)))
            flag = true;
        if (!flag) return;
        if (clock.now() >= deadline) {
            m_ErrHandler.Reset();
            m_ErrHandler.SetError(kBusyTimeout, "The stage stayed busy past its time limit.");
            m_ErrHandler.AddFunctionName("CQVCorvidaCtrlr::waitForStage");
            m_ErrHandler.SetControllerName(m_strControllerName);
            m_ErrHandler.Report();
            return;
        }
        Pause(kStagePollMs);
    }
}

// Gives the stage its zero point. At low speed it moves x and y to 20000 steps, brings y back by
// 320 to 19680, and makes that place 0,0; only then is the maximum raised to 14000. Each move is
// waited for, because the zero is taken wherever the stage stands.
HRESULT CQVCorvidaCtrlr::InitializeStage(int32_t device) {
    // Naming steps keeps prepareMove from shifting these targets by the plate's origin and home.
    const auto steps = Variant(int32_t(qvuSteps));
    auto speeds = [&](double maximum) {
        for (auto cmd : {qv_std_stage_set_x_speed, qv_std_stage_set_y_speed})
            runStep(cmd, device,
                    {{qv_pid_stage_min_frequency, Variant(1200.0)},
                     {qv_pid_stage_max_frequency, Variant(maximum)},
                     {qv_pid_stage_ramp_time, Variant(300.0)}});
    };
    auto move = [&](qvStdCmdSet cmd, double position) {
        runStep(cmd, device,
                {{qv_pid_stage_position, Variant(position)}, {qv_pid_units_default, steps}});
        waitForStage(device);
    };
    speeds(1200.0);
    move(qv_std_stage_move_x_abs_position, 20000.0);
    move(qv_std_stage_move_y_abs_position, 20000.0);
    move(qv_std_stage_move_y_abs_position, 19680.0);
    runStep(qv_std_stage_calibrate_x_position, device, {{qv_pid_stage_position, Variant(0.0)}});
    runStep(qv_std_stage_calibrate_y_position, device, {{qv_pid_stage_position, Variant(0.0)}});
    speeds(14000.0);
    return S_OK;
}

// Returns to step 0 on both axes, the point set by the last calibration, one axis after the other.
// An axis already at 0 gets no move text but is still checked for busy.
HRESULT CQVCorvidaCtrlr::GoHome(int32_t device) {
    for (auto cmd : {qv_std_stage_move_x_abs_position, qv_std_stage_move_y_abs_position}) {
        runStep(cmd, device,
                {{qv_pid_stage_position, Variant(int32_t(0))},
                 {qv_pid_units_default, Variant(int32_t(qvuSteps))}});
        waitForStage(device);
    }
    return S_OK;
}
