/*
 * Drives two monochromator boards over USB in a three-step command cycle: the pre step prepares a
 * request, the send step puts it on the bus, and the post step reads an answer or waits for
 * motion. The uKT class converts slit widths to motor steps; the 647KT class derives from it,
 * exchanges widths and wavelengths as floats and does much of its work in the send and post steps.
 * The steps share one prepared request, so preparing another in between replaces it. Commands
 * without a case of their own go to the Minivex base class. A 647KT has to be initialised before a
 * grating is selected, because initialisation reads the grating table.
 */
#include "hardware/QVHardware/mono/kt_controller.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hardware/PortLink/crt_text.h"
#include "hardware/QVHardware/ccd/base_ccd_controller.h"
#include "hardware/QVHardware/diagnostics/board_test_common.h"
#include "hardware/QVHardware/mono/mw_based_controller.h"
#include "hardware/QVHardware/std_commands.h"
#include "hardware/QVSystemLib/qv_accessory_interfaces.h"
#include "hardware/support/com_error.h"
#include "hardware/support/com_error_status.h"
#include "hardware/support/error_prompt.h"
#include "hardware/support/qv_status.h"
#include "platform/os/clock.h"
#include "platform/os/text.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;
using namespace qvmono;

namespace {

// Board commands of request 0xB3.
enum : uint16_t {
    kInit = 0,
    kNotReady = 1,
    kSlitPosition = 32,
    kMoveSlit = 33,
    kMirrorPosition = 40,
    kMoveMirror = 41,
    kOpenShutter = 48,
    kCloseShutter = 49,
    kAccessoriesBusy = 144,
    kKtInitErrors = 160,
    kSystemCommand = 0xFFFF,
};
// Travels in the argument field beside kSystemCommand, not in the command field. The 647KT asks
// for its initialisation errors with a command number of its own, kKtInitErrors, and gets a packet
// of another shape.
constexpr uint16_t kCindralInitErrors = 16;

// Extended commands of request 0xC0.
enum : uint16_t {
    // These numbers overlap the board commands: 0 is kInit there and kGetLayout here. Only the
    // request code tells the two sets apart, so a command from this list must go out with
    // kExtendedCommand.
    kGetLayout = 0,
    kSetLayout = 1,
    kMoveWavelength = 3,
    kWavelength = 4,
    kCalibrate = 6,
    kSelectGrating = 7,
    kGratingTable = 9,
    kMoveSlitWidth = 16,
    kSlitWidth = 17,
};

constexpr auto format = qvboardtests::text<512>;

// A slit width the converter cannot give between the slit's base units and
// the caller's is neither sent nor answered in the wrong units.
constexpr const char* kSlitUnitsRefused = "The converter cannot give the slit width in these units.";

// Texts of the initialisation error codes; empty for none.
std::string initErrorText(uint8_t code) {
    // An empty result does not mean success, only that this table has no text for the code.
    // Callers decide which codes to pass over in silence and which to report as unknown.
    switch (code) {
        case 1: return "Mono Drive coarse sensor homing failed.";
        case 2: return "Mono Drive fine sensor homing failed.";
        case 4: return "Turret homing failed.";
        case 5: return "Mono Drive hit the low limit sensor.";
        case 6: return "Mono Drive hit the high limit sensor.";
        case 9: return "Slit homing failed.";
        case 10: return "Mirror homing failed.";
        default: return {};
    }
}

// Reinterprets the 32 bits of a board answer as a float; it does not convert a number. The bits
// 0x3F800000 give 1.0, while a cast would give 1065353216.0.
float floatOf(uint32_t bits) {
    float value = 0.0f;
    std::memcpy(&value, &bits, 4);
    return value;
}

}  // namespace

// --- the uKT board ---------------------------------------------------------------------

CQVCindralCtrlr::CQVCindralCtrlr(const qvstream& stream) : CQVMinivexCtrlr(stream) {
    m_strControllerName = u"uKT";
    m_BoardTest.Attach(this, &m_EzUsb);
}

CQVCindralCtrlr::~CQVCindralCtrlr() {
    // The worker may run a test that uses the embedded board-test object.
    StopDiagnosticWorker();
}

// Must not return: callers test a target or converter, call this when it is missing, and use the
// value on the very next lines. A version that came back would let them dereference an empty
// optional or a null pointer.
void CQVCindralCtrlr::Post(HRESULT hr, const char* text, const char* function) {
    Fail(hr, text, function);
}

// Looks the converter up by the device number in the command's parameters. The status of the
// lookup is not passed on, so callers have to test the pointer before using it.
ComPtr<IQVConverter> CQVCindralCtrlr::converterOf(IQVParameterList* in) {
    ComPtr<IQVConverter> converter;
    GetControlledDeviceConverter(converter.put(), qvDevClassMono,
                                 Variant(QVParamLong(in, qv_pid_device_number)), qvDevTypeMono);
    return converter;
}

// Goes straight to the USB layer with the caller's buffer and leaves the prepared request alone.
// The result is the number of bytes that arrived, which may be less than room, so the caller must
// check it before reading the block. A failed transfer is thrown as _com_error.
uint32_t CQVCindralCtrlr::ReadBlock(uint16_t command, uint16_t argument, uint8_t* bytes,
                                    uint32_t room) {
    uint32_t transferred = 0;
    const HRESULT hr =
        m_EzUsb.VendorRequestEx(1, kBoardCommand, command, argument, bytes, room, &transferred);
    if (FAILED(hr)) throw _com_error(hr);
    return transferred;
}

// Needs a request prepared beforehand and reads the answer to that one. The 32 bits come back raw;
// the 647KT methods pass them through floatOf.
uint32_t CQVCindralCtrlr::readPosition(const char* function) {
    uint32_t answer = 0;
    const HRESULT hr = ReadPositionRequest(&answer);
    if (FAILED(hr)) Post(hr, "The board's answer was incomplete.", function);
    return answer;
}

// Nonzero means the board is not ready. The query takes the place of whatever request was prepared
// before, so a command still waiting to go out has to be dispatched first.
uint32_t CQVCindralCtrlr::readNotReady(const char* function) {
    PrepareBoardRequest(1, kNotReady, 0);
    return readNumber(function);
}

// Also replaces the prepared request, which is harmless in the mirror wait loop because the move
// has already gone out by then.
bool CQVCindralCtrlr::IsAccessoryBusy() {
    PrepareBoardRequest(1, kAccessoriesBusy, 0);
    return readNumber("CQVCindralCtrlr::IsAccessoryBusy") != 0;
}

// The packet is a run of byte pairs, error code then device number. Kind 1 describes monochromator
// errors and kind 2 filter wheel errors, and each stays silent on codes the other one explains.
// The bytes 9, 2, 8, 1 give "Slit homing failed." for device 2 under kind 1, and "Filter Wheel
// homing failed." for device 1 under kind 2. A code known to neither, such as 3, is reported as
// unknown under both. Any other kind yields an empty report.
std::string CQVCindralCtrlr::DescribeInitPacket(const uint8_t* bytes, uint32_t count,
                                                int32_t kind) {
    std::string report;
    for (uint32_t i = 0; i < count; i += 2) {
        const uint8_t code = bytes[i];
        // With an odd byte count the last code has no partner, and its device number is shown as 0
        // instead of reading past the packet.
        const int device = i + 1 < count ? bytes[i + 1] : 0;
        std::string text;
        if (kind == 1) {
            // Codes 15 and 16 are named only here. They are not in the shared table, so the 647KT
            // check, which uses that table alone, lists them as unknown.
            if (code == 15)
                text = "Mirror move to position error.";
            else if (code == 16)
                text = "Mirror move received by disabled mirror.";
            else if (code != 8 && code != 0xAA)
                text = initErrorText(code);
            if (text.empty() && code != 8 && code != 0xAA)
                text = format("%s(%d)", "Unknown Error", int(code));
        } else if (kind == 2) {
            switch (code) {
                case 8: text = "Filter Wheel homing failed."; break;
                // These codes are known but belong to kind 1, or, like 0xAA, get no text under
                // either kind. They are listed so that they do not fall into the unknown case. A
                // code newly described for kind 1 needs an entry here too.
                case 1:
                case 2:
                case 4:
                case 5:
                case 6:
                case 9:
                case 10:
                case 15:
                case 16:
                case 0xAA:
                    break;
                default: text = format("%s(%d)", "Unknown Error", int(code)); break;
            }
        }
        if (!text.empty()) report += format("%45s\tDevice No = %3d\r\n", text.c_str(), device);
    }
    return report;
}

// Only a failed transfer is returned as a failure. Errors the board reports are logged and shown
// in a message box, and the call still succeeds, so initialisation carries on after the user
// closes the box.
HRESULT CQVCindralCtrlr::ChkInitError(int32_t kind) {
    uint8_t packet[64] = {};
    uint32_t count = 0;
    const HRESULT hr = m_EzUsb.VendorRequestEx(1, kBoardCommand, kSystemCommand, kCindralInitErrors,
                                               packet, sizeof packet, &count);
    if (FAILED(hr)) return hr;
    const std::string report = DescribeInitPacket(packet, count, kind);
    if (!report.empty()) {
        m_Logger.Log(1200, "[%s] %s", "CQVCindralCtrlr::ChkInitError", report.c_str());
        QVErrorPrompt().Ask({kestrola::os::cp1252ToUtf16(report), u"Initialization Error!",
                             MB_OK | MB_ICONEXCLAMATION});
    }
    return hr;
}

void CQVCindralCtrlr::prepareMirrorRead(IQVParameterList* in) {
    // The member outlives the command, so it is set to failure first. If an earlier S_OK stayed in
    // place, the post step would read an answer for a mirror request that was not prepared this
    // time.
    m_hrMirrorRequest = E_FAIL;
    Variant mirror;
    in->GetParameterById(qv_pid_index_device_number, mirror.put());
    // Both types stand for an absent parameter: VT_EMPTY for a value not set, VT_ERROR for the
    // Automation marker of an omitted argument. Without a mirror number nothing is prepared, and
    // the post step then answers with an empty list.
    if (mirror.vt == VT_EMPTY || mirror.vt == VT_ERROR) return;
    m_hrMirrorRequest = PrepareBoardRequest(
        1, kMirrorPosition, static_cast<uint16_t>(QVParamLong(in, qv_pid_index_device_number)));
}

// The board counts the two mirror positions 0 and 1, callers count them 2 and 3, so an answer of 1
// becomes position 3. Any other number adds nothing, and the caller finds the cleared list empty.
void CQVCindralCtrlr::postMirrorAnswer(IQVParameterList* out) {
    if (out) out->Clear();
    if (m_hrMirrorRequest != S_OK) return;
    const uint32_t answer = readNumber("CQVCindralCtrlr::PostCommandEx");
    if (answer == 0 || answer == 1)
        AddOutput(out, qv_pid_index_device_position, Variant(int32_t(answer + 2)));
}

// The turret is asked only once the board itself reports idle, and only while a turret move is
// pending. The first check that finds both at rest closes that move, so the follow-up work of a
// grating change depends on callers polling this.
void CQVCindralCtrlr::postBusyAnswer(IQVParameterList* out) {
    bool busy = readNumber("CQVCindralCtrlr::PostCommandEx") != 0;
    if (!busy && m_bTurretMovePending) {
        busy = ReadTurretBusy() != 0;
        if (!busy) completeTurretMove();
    }
    AddOutput(out, qv_pid_mono_busy_status, Variant(busy));
}

// Runs three busy checks, each through its full pre, send and post steps, on the virtual methods,
// so a derived class answers with its own versions. Returns 1 when nothing moves, 0 when something
// does, and a negative HRESULT when a check fails. It overwrites the prepared request and leaves
// the single answers in the output list.
int32_t CQVCindralCtrlr::AreMovesAllDone(qvStdCmdSet, IQVParameterList* in,
                                         IQVParameterList* out) {
    int32_t done = 1;
    struct Check {
        qvStdCmdSet cmd;
        qvParamId answer;
    };
    try {
        // The last two checks answer under the same ID, qv_pid_status. That is why the flag is
        // read inside the loop, before the next check runs.
        for (const Check c : {Check{qv_std_mono_busy_check, qv_pid_mono_busy_status},
                              Check{qv_std_acc_busy_check, qv_pid_status},
                              Check{qv_std_filterwheel_busy_check, qv_pid_status}}) {
            // Each phase answers its own failure: a check that fails is no
            // answer that nothing moves.
            HRESULT hr = PreCommandEx(c.cmd, in);
            if (SUCCEEDED(hr)) hr = SendCommandEx(c.cmd, in);
            if (SUCCEEDED(hr)) hr = PostCommandEx(c.cmd, in, out);
            if (FAILED(hr)) throw _com_error(hr);
            // The result only ever drops from 1 to 0, so a later idle check cannot hide an earlier
            // busy one. The loop does not stop at the first busy answer; a failure in a later
            // check is still noticed.
            if (QVParamFlag(out, c.answer)) done = 0;
        }
    } catch (const _com_error& error) {
        const std::string where = std::string(ClassName()) + "::AreMovesAllDone";
        // The check's own description goes on, with this step in its trail.
        m_ErrHandler.Reset();
        m_ErrHandler.SetFromComError(error);
        m_ErrHandler.AddFunctionName(where.c_str());
        m_ErrHandler.SetControllerName(m_strControllerName);
        m_ErrHandler.Report();
        m_ErrHandler.PostErrorInfo();
        // A failure HRESULT is negative as a signed number, which keeps it apart from the answers
        // 0 and 1. postMovesDone relies on this when it tests for less than zero.
        return error.Error();
    }
    if (done == 1 && m_bTurretMovePending) completeTurretMove();
    return done;
}

// The list is cleared because the single checks have left their answers in it, one of them under
// the very ID used here. Mind the sense: for this command true means everything has stopped, while
// the mono busy check uses the same ID with true for busy.
void CQVCindralCtrlr::postMovesDone(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) {
    const int32_t done = AreMovesAllDone(cmd, in, out);
    if (done < 0) throw _com_error(done);
    if (out) out->Clear();
    AddOutput(out, qv_pid_mono_busy_status, Variant(done == 1));
    if (done == 1 && m_bTurretMovePending) completeTurretMove();
}

// Prepares requests without putting commands on the bus. A missing or unusable slit target is
// refused here, so the send step is not reached with a half-built request.
HRESULT CQVCindralCtrlr::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    static constexpr const char* kWhere = "CQVCindralCtrlr::SendCommandEx";
    return ComErrorStatus([&]() -> HRESULT {
        switch (cmd) {
            case qv_std_slit_move_abs_position: {
                const int32_t slit = QVParamLong(in, qv_pid_slit_number);
                const std::optional<double> target = TargetNumber(in, qv_pid_slit_position);
                if (!target) Post(E_INVALIDARG, "The slit target is not a number.", kWhere);
                const double width = *target;
                const int32_t units = QVParamLong(in, qv_pid_units_default);
                ComPtr<IQVConverter> converter = converterOf(in);
                if (!converter) Post(E_POINTER, "Converter NULL", kWhere);
                // The target goes from the caller's units to the slit's base units and then to
                // motor steps. A width of 1.5 base units at 400 steps per unit makes 600 steps.
                // The step count has to fit in 16 bits.
                const auto base = SlitInt(converter.get(), qvpSlitBaseUnits, slit);
                double converted = width;
                const bool convertible = ConvertUnits(converter.get(), width, units, base, &converted);
                const double perUnit = SlitDouble(converter.get(), qvpSlitStepsPerUnit, slit);
                // Tested before the result of the conversion. With no base units on record the
                // conversion may fail as well, and the message should then point to the missing
                // slit constants, not to the caller's units.
                if (base == 0 || perUnit == 0.0)
                    Post(E_INVALIDARG, "Invalid slit constants - possibly DBID", kWhere);
                if (!convertible) Post(E_INVALIDARG, kSlitUnitsRefused, kWhere);
                const auto steps = static_cast<uint16_t>(kestrola::hw::TruncInt32(converted * perUnit));
                return PrepareBoardWrite(0, kMoveSlit, static_cast<uint16_t>(slit),
                                         Variant(uint32_t(steps)));
            }
            case qv_std_slit_read_position:
                return PrepareBoardRequest(1, kSlitPosition,
                                           static_cast<uint16_t>(QVParamLong(in, qv_pid_slit_number)));
            case qv_std_acc_shutter_open:
                return PrepareBoardRequest(1, kOpenShutter, 0);
            case qv_std_acc_shutter_close:
                return PrepareBoardRequest(1, kCloseShutter, 0);
            case qv_std_acc_mirror_move: {
                // Reset for the same reason as in prepareMirrorRead. This case returns S_OK even
                // when nothing was prepared, so this member is the only thing that tells the send
                // and post steps whether a move exists.
                m_hrMirrorRequest = E_FAIL;
                Variant mirror, position;
                in->GetParameterById(qv_pid_index_device_number, mirror.put());
                in->GetParameterById(qv_pid_index_device_position, position.put());
                const bool present = mirror.vt != VT_EMPTY && mirror.vt != VT_ERROR &&
                                     position.vt != VT_EMPTY && position.vt != VT_ERROR;
                const int32_t at = QVParamLong(in, qv_pid_index_device_position);
                // Callers number the two positions 2 and 3, the board 0 and 1, so position 3 is
                // sent as 1. A position of 1 or 4, or a missing parameter, is no error: the
                // command succeeds and the mirror stays where it is.
                if (present && (at == 2 || at == 3))
                    m_hrMirrorRequest = PrepareBoardWrite(
                        0, kMoveMirror, static_cast<uint16_t>(QVParamLong(in, qv_pid_index_device_number)),
                        Variant(int32_t(at - 2)));
                return S_OK;
            }
            case qv_std_acc_get_mirror_position:
                prepareMirrorRead(in);
                return S_OK;
            case qv_std_acc_busy_check:
                return PrepareBoardRequest(1, kAccessoriesBusy, 0);
            default:
                return CQVMinivexCtrlr::PreCommandEx(cmd, in);
        }
    });
}

// Dispatches only the commands that change something and have no answer to collect. Unlike the
// other two steps it has no ComErrorStatus wrapper around it.
HRESULT CQVCindralCtrlr::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    const auto sent = [&] {
        m_Logger.Log(2200, "[%s] Sent Command: %s", "CQVCindralCtrlr::SendCommandEx",
                     GetStdCommandName(cmd));
        return S_OK;
    };
    // A failure raised here goes on to the caller: the post step must not run.
    switch (cmd) {
        case qv_std_slit_move_abs_position:
        case qv_std_acc_shutter_open:
        case qv_std_acc_shutter_close:
            // Sends only if the pre step left a request behind, so calling this step alone does
            // not put an empty request on the bus.
            if (m_bRequestPrepared) DispatchRequest();
            return sent();
        case qv_std_acc_mirror_move:
            if (m_hrMirrorRequest == S_OK) DispatchRequest();
            return sent();
        case qv_std_slit_set_speed:
        case qv_std_slit_read_speed:
        case qv_std_slit_calibrate:
        // Nothing is dispatched for the reads. Their request was prepared in the pre step, and
        // readNumber in the post step does the transfer and takes the answer at once.
        case qv_std_slit_read_position:
        case qv_std_acc_get_mirror_position:
        case qv_std_acc_busy_check:
            return sent();
        default:
            return CQVMinivexCtrlr::SendCommandEx(cmd, in);
    }
}

HRESULT CQVCindralCtrlr::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in,
                                       IQVParameterList* out) {
    static constexpr const char* kWhere = "CQVCindralCtrlr::PostCommandEx";
    return ComErrorStatus([&]() -> HRESULT {
        switch (cmd) {
            case qv_std_init: {
                ComPtr<IQVSystemReqd> component = ComponentOf(in);
                ComPtr<IQVMonoReqd> mono;
                ComPtr<IQVFilterWheelReqd> wheel;
                if (component) {
                    // The monochromator interface is tried first, and the wheel is asked for only
                    // if that fails, so a component offering both counts as a monochromator. The
                    // choice selects which codes of the error packet are described. A component
                    // with neither interface skips the check.
                    kestrola::com::queryInterface(component.get(), mono.put());
                    if (!mono) kestrola::com::queryInterface(component.get(), wheel.put());
                }
                if (mono)
                    ChkInitError(1);
                else if (wheel)
                    ChkInitError(2);
                return CQVMinivexCtrlr::PostCommandEx(cmd, in, out);
            }
            case qv_std_mono_busy_check:
                postBusyAnswer(out);
                return S_OK;
            case qv_std_slit_read_position: {
                // The reverse of the slit move: steps divided by steps per unit give base units,
                // which are then converted to the caller's. At 400 steps per unit, 600 steps read
                // back as 1.5.
                const uint32_t steps = readNumber(kWhere);
                const int32_t slit = QVParamLong(in, qv_pid_slit_number);
                const int32_t units = QVParamLong(in, qv_pid_units_default);
                ComPtr<IQVConverter> converter = converterOf(in);
                if (!converter) Post(E_POINTER, "Converter NULL", kWhere);
                const double perUnit = SlitDouble(converter.get(), qvpSlitStepsPerUnit, slit);
                const auto base = SlitInt(converter.get(), qvpSlitBaseUnits, slit);
                // A steps-per-unit value of zero gives a width of 0 instead of a division by zero.
                double width = perUnit == 0.0 ? 0.0 : double(steps) / perUnit;
                if (!ConvertUnits(converter.get(), width, base, units, &width))
                    Post(E_INVALIDARG, kSlitUnitsRefused, kWhere);
                if (out) out->Clear();
                AddOutput(out, qv_pid_slit_position, Variant(width));
                return S_OK;
            }
            case qv_std_acc_mirror_move: {
                // Only a move that went out is waited for.
                if (m_hrMirrorRequest != S_OK) return S_OK;
                auto& clock = kestrola::os::currentClock();
                const auto deadline = clock.now() + std::chrono::milliseconds(kBusyDeadlineMs);
                // The board is asked before the clock is looked at, so a mirror that has come to
                // rest passes even if the deadline went by during the last pause. Pausing through
                // the clock's own polling interval keeps the loop from flooding the bus.
                while (IsAccessoryBusy()) {
                    if (clock.now() >= deadline)
                        Post(CQVMWBasedCtrl::kBusyTimeout, "The mirror stayed busy past its time limit.",
                             kWhere);
                    Pause(kPollMs);
                }
                return S_OK;
            }
            case qv_std_acc_get_mirror_position:
                postMirrorAnswer(out);
                return S_OK;
            case qv_std_acc_busy_check: {
                const uint32_t answer = readNumber(kWhere);
                AddOutput(out, qv_pid_status, Variant(answer != 0));
                return S_OK;
            }
            case qv_std_moves_all_done_check:
                // Comes back into this method for each single check, but with other command codes,
                // so the nesting stops after one level.
                postMovesDone(cmd, in, out);
                return S_OK;
            case qv_std_slit_move_abs_position:
            case qv_std_acc_shutter_open:
            case qv_std_acc_shutter_close:
            case qv_std_slit_set_speed:
            case qv_std_slit_read_speed:
            case qv_std_slit_calibrate:
                // These commands end without waiting. A slit or shutter may still be moving when
                // this returns, unlike the mirror above, which is waited for.
                return S_OK;
            default:
                return CQVMinivexCtrlr::PostCommandEx(cmd, in, out);
        }
    });
}

// --- the 647KT halves ----------------------------------------------------------------

CQV647KTCtrlr::CQV647KTCtrlr(const qvstream& stream, int32_t unit, int32_t half)
    : CQVCindralCtrlr(stream), m_lUnit(unit), m_lHalf(half) {
    // The base constructor has already run and stored the uKT name, so this replaces it. The unit
    // and half numbers are used below to label the initialisation error box: unit 1 is "Ex", half
    // 1 is "1st", other values give "Em" and "2nd".
    m_strControllerName = u"647KT";
}

CQV647KTCtrlr::~CQV647KTCtrlr() = default;

// The board addresses slits by group, not one by one. Slits 2 and 3 share group 2, slits 4 and 5
// share group 1, and any other number falls into group 0. A width set for slit 4 is therefore the
// one read back for slit 5.
int32_t CQV647KTCtrlr::SlitGroupOf(int32_t slit) {
    switch (slit) {
        case 2:
        case 3: return 2;
        case 4:
        case 5: return 1;
        default: return 0;
    }
}

HRESULT CQV647KTCtrlr::PrepareExtRead(uint8_t direction, uint16_t command, uint16_t argument) {
    PrepareBoardRequest(direction, command, argument);
    // Has to come after PrepareBoardRequest, which builds the request as a board command. In the
    // other order the number would go out under the wrong request code and mean a different
    // command.
    m_Request.request = kExtendedCommand;
    return S_OK;
}

// Works like PrepareExtRead but carries one value as payload. A refused value leaves the request
// code untouched and its status goes to the caller. Payloads of more than one value, as in
// selectGrating, are filled in by hand.
HRESULT CQV647KTCtrlr::PrepareExtWrite(uint8_t direction, uint16_t command, uint16_t argument,
                                       const Variant& value) {
    const HRESULT hr = PrepareBoardWrite(direction, command, argument, value);
    if (FAILED(hr)) return hr;
    m_Request.request = kExtendedCommand;
    return S_OK;
}

std::string CQV647KTCtrlr::LastErrorName(uint8_t code) {
    static const std::pair<int, const char*> kNames[] = {
        {1, "USB_GLE_INVALID_STRING_REQUEST"},
        {2, "USB_GLE_UNKNOWN_GET_DESCRIPTOR_REQUEST"},
        {3, "USB_GLE_UNKNOWN_GET_STATUS_REQUEST"},
        {4, "USB_GLE_UNKNOWN_CLEAR_DEVICE_REQUEST"},
        {5, "USB_GLE_UNKNOWN_CLEAR_ENDPOINT_REQUEST"},
        {6, "USB_GLE_UNKNOWN_SET_DEVICE_REQUEST"},
        {7, "USB_GLE_UNKNOWN_VENDOR_READ_COMMAND"},
        {8, "USB_GLE_UNKNOWN_VENDOR_WRITE_COMMAND"},
        {10, "USB_GLE_ERR_NOT_ENOUGH_PARMS"},
        {11, "USB_GLE_ERR_NOT_ENOUGH_DATA_READ"},
        {12, "USB_GLE_ERR_TOO_MANY_PARAMS"},
        {20, "USB_GLE_UNK_QV_EXT_READ_COMMAND"},
        {21, "USB_GLE_UNK_QV_EXT_WRITE_COMMAND"},
        {22, "USB_GLE_EEPROM_NOT_FOUND"},
        {23, "USB_GLE_INVALID_IO_PORT"},
        {30, "USB_GLE_ERR_INVALID_LAYOUT"},
        {31, "USB_GLE_SM_INVALID_SLIT_INDEX"},
        {32, "USB_GLE_ERR_GRATING_NOT_FOUND"},
        {90, "USB_GLE_WAVELENGTH_OUT_OF_RANGE"},
        {91, "USB_GLE_RXD_MONO_MOVE_WHEN_NOT_RDY"},
        {92, "USB_GLE_RXD_MONO_NOT_INITIALIZED"},
        {93, "USB_GLE_MONO_CALIBRATION_OUT_OF_RANGE"},
        {100, "USB_GLE_RXD_SC_MOVE_WHEN_NOT_RDY"},
        {101, "USB_GLE_SC_POS_OUT_OF_RANGE"},
        {102, "USB_GLE_RXD_CHANGER_NOT_INITIALIZED"},
        {103, "USB_GLE_RXD_READ_UNINIT_AND_NOT_IDLE"},
        {104, "USB_GLE_RXD_MOVE_UNINIT_AND_NOT_IDLE"},
        {110, "USB_GLE_ERR_SLIT_NOT_PRESENT"},
        {111, "USB_GLE_ERR_SLIT_BUSY"},
        {112, "USB_GLE_ERR_SLIT_POS_OUT_OF_RANGE"},
        {150, "USB_GLE_RXD_CMD_AFTER_HVERR"},
        {160, "USB_GLE_FW_POS_OUT_OF_RANGE"},
        {161, "USB_GLE_FW_MOVE_WHEN_NOT_RDY"},
        {170, "USB_GLE_ERR_MIRROR_NOT_PRESENT"},
        {171, "USB_GLE_ERR_MIRROR_BAD_POSITION"},
        {180, "USB_GLE_RESTORE_DEFAULT_CONFIG_BAD_PASSWORD"},
        {181, "USB_GLE_WRITE_INSTRUMENT_TYPE_INVALID"},
        {182, "USB_GLE_WRITE_INSTRUMENT_TYPE_BAD_PASSWORD"},
    };
    // A code missing from the table is still shown by number, for example "Unknown=55", so a log
    // line always identifies what the board answered.
    for (const auto& [number, name] : kNames)
        if (number == code) return name;
    return format("Unknown=%d", int(code));
}

// Returns 1 when the board reports no error, and 0 when it reports one or does not answer.
// Everything it finds goes to the log; it neither throws nor changes the state of the command.
// Phases 0 and 1 are the pre and send steps, any other number is logged as the post step.
int32_t CQV647KTCtrlr::CheckLastError(qvStdCmdSet cmd, int32_t phase) {
    // Its own buffer: a prepared command is not disturbed.
    uint8_t reply[4] = {};
    uint32_t count = 0;
    const HRESULT hr =
        m_EzUsb.VendorRequestEx(1, kLastErrorRequest, 0, 0, reply, sizeof reply, &count);
    if (FAILED(hr) || count == 0) {
        m_Logger.Log(1, "Error: VR_GetLastError to Firmware returned 0 bytes - expected 1 byte");
        return 0;
    }
    // Comes before the length test, so a longer reply that starts with 0 counts as no error and is
    // not logged.
    if (reply[0] == 0) return 1;
    const char* phaseName = phase == 0   ? "PreCommandEx"
                            : phase == 1 ? "SendCommandEx"
                                         : "PostCommandEx";
    if (count != 1)
        m_Logger.Log(1, "Warning: VR_GetLastError to Firmware returned %d bytes - expected 1 byte",
                     int(count));
    m_Logger.Log(1, "ERROR[%s]: during %s(%s)", LastErrorName(reply[0]).c_str(), phaseName,
                 GetStdCommandName(cmd));
    return 0;
}

// Asks for the board's last error and hands the given status back unchanged. An error on the board
// is thus logged but does not fail the command. The status argument is evaluated before the call,
// so the query comes after the work of the step. It costs one more USB transfer.
HRESULT CQV647KTCtrlr::handled(qvStdCmdSet cmd, int32_t phase, HRESULT hr) {
    CheckLastError(cmd, phase);
    return hr;
}

// This board sends a different packet from the uKT: 0xAA, then the index of the last byte in use,
// then one code per byte without device numbers. The bytes 0xAA, 3, 9, 8 report "Slit homing
// failed." for code 9 and nothing for code 8. A second byte of 0 or 1 means no errors. The kind
// argument has no effect here, and as in the uKT version reported errors do not make the call
// fail.
HRESULT CQV647KTCtrlr::ChkInitError(int32_t) {
    uint8_t packet[64] = {};
    uint32_t count = 0;
    const HRESULT hr =
        m_EzUsb.VendorRequestEx(1, kBoardCommand, kKtInitErrors, 0, packet, sizeof packet, &count);
    if (FAILED(hr)) return hr;
    std::string message;
    if (count < 2) {
        message = format("Malformed Initialization Error Code Packet: Packet Size = %d", int(count));
    } else if (packet[0] != 0xAA) {
        message = "Malformed Initialization Error Code Packet: 2nd byte not 0xAA";
    } else if (packet[1] > 1) {
        // Bounded twice: by the length the packet claims and by the bytes that really arrived, so
        // a packet cut short is read only as far as it goes.
        for (uint32_t i = 2; i <= packet[1] && i < count; ++i) {
            std::string text = initErrorText(packet[i]);
            if (text.empty() && packet[i] != 8) text = format("Unknown Error Code: %d", int(packet[i]));
            if (!text.empty()) message += format("Error %d: %s\n", int(packet[i]), text.c_str());
        }
    }
    if (!message.empty()) {
        m_Logger.Log(1200, "[%s] %s", "CQV647KTCtrlr::ChkInitError", message.c_str());
        const std::string box = format("Initialization Error: KT647 %s %s half\n\n%s",
                                       m_lUnit == 1 ? "Ex" : "Em", m_lHalf == 1 ? "1st" : "2nd",
                                       message.c_str());
        QVErrorPrompt().Ask({kestrola::os::cp1252ToUtf16(box), u"Initialization Error!",
                             MB_OK | MB_ICONEXCLAMATION});
    }
    return hr;
}

// Completes initialisation after the board has reported ready: it copies the board's gratings into
// this object and the component, resets two filter wheel settings of the controlled device, and
// notes the drive's base units. selectGrating and the range check in moveWavelength depend on this
// data.
void CQV647KTCtrlr::PostInitStuff(IQVParameterList* in) {
    m_lMonoDeviceNumber = QVParamLong(in, qv_pid_device_number);
    ComPtr<IQVSystemReqd> component = ComponentOf(in);
    ComPtr<IQVMonoReqd> mono;
    if (component) kestrola::com::queryInterface(component.get(), mono.put());
    if (mono) {
        PrepareExtRead(1, kGratingTable, 0);
        uint8_t table[64] = {};
        uint32_t count = 0;
        const HRESULT hr = m_EzUsb.VendorRequestEx(1, kExtendedCommand, kGratingTable, 0, table,
                                                   sizeof table, &count);
        if (FAILED(hr)) throw _com_error(hr);
        // An empty answer leaves the stored gratings as they were, and the component is not saved.
        if (count > 0) {
            const uint32_t n = std::min<uint32_t>(table[0], 3);
            // Byte 0 holds the number of gratings, and each one takes 8 bytes, density then blaze,
            // as floats. Grating g ends at byte 9 + 8 * g, so 17 received bytes hold two complete
            // gratings and a third is skipped even if byte 0 claims it. The cap of 3 matches the
            // indexes 0 to 2 that selectGrating accepts.
            for (uint32_t g = 0; g < n && 9 + 8 * g <= count; ++g) {
                float density = 0.0f, blaze = 0.0f;
                // Copied bytewise because the floats start at odd offsets, where reading them
                // through a float pointer would be misaligned.
                std::memcpy(&density, table + 1 + 8 * g, 4);
                std::memcpy(&blaze, table + 5 + 8 * g, 4);
                m_Gratings[g] = {density, blaze};
                const std::string text = format("Grating %d, Density=%.1f, Blaze=%.1f", int(g + 1),
                                                double(density), double(blaze));
                component->SetDeviceConfigProperty(
                    qvDevConfigMonoGratingDensity, Variant(int32_t(g)), Variant(density),
                    Variant(blaze), Variant(std::u16string(text.begin(), text.end())));
            }
            component->Save();
        }
    }
    ComPtr<IQVSystemReqd> found =
        ComPtr<IQVSystemReqd>::adopt(FindControlledDevice(qvDevClassMono, qvDevTypeMono, -1));
    if (found) {
        ComPtr<IQVConverter> converter = converterOf(in);
        const Variant missing = Variant::missing();
        found->SetDeviceConfigProperty(qvDevConfigFWCurrentIndex, Variant(int32_t(0)), missing,
                                       missing, missing);
        found->SetDeviceConfigProperty(qvDevConfigIndexedFWInst, Variant(int32_t(0)), missing,
                                       missing, missing);
        if (converter)
            m_lBaseUnits = HardwareInt(converter.get(), qvpMonoBaseUnits);
    }
    // The send step of the same command fetched the identity, so this line shows the current board
    // only if that step ran first.
    const std::string identity(m_strFirmwareVersion.begin(), m_strFirmwareVersion.end());
    m_Logger.Log(2200, "[%s]647KT/647KT FW[%s]", "CQV647KTCtrlr::PostInitStuff", identity.c_str());
}

// Runs in the pre step and only prepares; the send step dispatches. The target is checked as a
// number already in the drive's base units: unlike moveWavelength, no conversion takes place and
// the caller's units are not looked at.
void CQV647KTCtrlr::calibrateWavelength(IQVParameterList* in) {
    static constexpr const char* kWhere = "CQV647KTCtrlr::PreCommandEx";
    ComPtr<IQVConverter> converter = converterOf(in);
    if (!converter) Post(E_POINTER, nullptr, kWhere);
    const std::optional<double> number = TargetNumber(in, qv_pid_mono_abs_position);
    if (!number) Post(E_INVALIDARG, "The wavelength target is not a number.", kWhere);
    const double target = *number;
    const auto units = HardwareInt(converter.get(), qvpMonoBaseUnits);
    VariantBool inside = VARIANT_TRUE;
    converter->ValidateHardwareProperty(qvDevTypeMono, qvSubDevTypeUndefined, 0, Variant(target),
                                        static_cast<qvUnits>(units), &inside);
    if (!inside) Post(QV_S_WAVELENGTH_OUT_OF_RANGE, "Wavelength target is out of range.", kWhere);
    m_Logger.Log(2200, "[CALIBRATE ABS POS] > target = %f", target);
    PrepareExtWrite(0, kCalibrate, 0, Variant(static_cast<float>(target)));
}

// Called from the post step, where it checks, prepares and dispatches the move in one go. A
// refused target therefore shows up as a failed post step. It does not wait for the drive; callers
// poll the busy check.
void CQV647KTCtrlr::moveWavelength(IQVParameterList* in) {
    static constexpr const char* kWhere = "CQV647KTCtrlr::PostCommandEx";
    const std::optional<double> number = TargetNumber(in, qv_pid_mono_abs_position);
    if (!number) Post(E_INVALIDARG, "The wavelength target is not a number.", kWhere);
    const double target = *number;
    ComPtr<IQVConverter> converter = converterOf(in);
    if (!converter) Post(E_POINTER, nullptr, kWhere);
    const auto base = HardwareInt(converter.get(), qvpMonoBaseUnits);
    const double baseGrating = HardwareDouble(converter.get(), qvpMonoBaseGrating);
    const double current = HardwareDouble(converter.get(), qvpMonoCurrentGrating);
    const int32_t units = QVParamLong(in, qv_pid_units_default);
    double converted = target;
    const bool convertible = ConvertUnits(converter.get(), target, units, base, &converted);
    if (base == 0 || baseGrating == 0.0 || current == 0.0)
        Post(E_INVALIDARG, "Invalid Mono constants - possibly DBID", kWhere);
    // A target in units the converter cannot judge is not sent unchecked.
    if (!convertible)
        Post(E_INVALIDARG, "The converter cannot give the wavelength target in the drive's units.",
             kWhere);
    VariantBool inside = VARIANT_TRUE;
    // The limits apply to the base grating, so the target is scaled by current over base density
    // first. With a base of 1200 and a current grating of 600, a target of 1000 is checked as 500.
    // The scaled number serves the check alone and is not what the board receives.
    converter->ValidateHardwareProperty(qvDevTypeMono, qvSubDevTypeUndefined, 0,
                                        Variant(converted * current / baseGrating),
                                        static_cast<qvUnits>(base), &inside);
    if (!inside) Post(QV_S_WAVELENGTH_OUT_OF_RANGE, "Wavelength target is out of range.", kWhere);
    const auto value = static_cast<float>(target);
    m_Logger.Log(2200, "[MOVE ABS POS] > target = %f", double(value));
    PrepareExtWrite(0, kMoveWavelength, 0, Variant(value));
    DispatchRequest();
}

// Prepares and reads in the post step; the earlier steps do nothing for this command. The rounding
// turns a reading of 500.12346 into 500.1235. The list is cleared only after the read, so a failed
// read leaves it untouched.
void CQV647KTCtrlr::readWavelength(IQVParameterList* out) {
    PrepareExtRead(1, kWavelength, 0);
    const uint32_t bits = readPosition("CQV647KTCtrlr::PostCommandEx");
    // Rounded to four decimals, as the board's display shows it.
    const std::string text = format("%.4f", double(floatOf(bits)));
    if (out) out->Clear();
    AddOutput(out, qv_pid_mono_abs_position, Variant(std::strtod(text.c_str(), nullptr)));
}

void CQV647KTCtrlr::moveSlit(IQVParameterList* in) {
    static constexpr const char* kWhere = "CQV647KTCtrlr::SendCommandEx";
    const std::optional<double> target = TargetNumber(in, qv_pid_slit_position);
    if (!target) Post(E_INVALIDARG, "The slit target is not a number.", kWhere);
    const double width = *target;
    const int32_t units = QVParamLong(in, qv_pid_units_default);
    const int32_t slit = QVParamLong(in, qv_pid_slit_number);
    ComPtr<IQVConverter> converter = converterOf(in);
    if (!converter) Post(E_POINTER, "Converter NULL", kWhere);
    const auto base = SlitInt(converter.get(), qvpSlitBaseUnits, slit);
    // The board takes a width here, not a step count, so this value does not enter the result. It
    // is fetched to detect a slit whose constants are missing.
    const double perUnit = SlitDouble(converter.get(), qvpSlitStepsPerUnit, slit);
    double converted = width;
    const bool convertible = ConvertUnits(converter.get(), width, units, base, &converted);
    if (base == 0 || perUnit == 0.0)
        Post(E_INVALIDARG, "Invalid slit constants - possibly DBID", kWhere);
    if (!convertible) Post(E_INVALIDARG, kSlitUnitsRefused, kWhere);
    const bool bandpass = units == qvuBandpass;
    // Applies to bandpass targets only and depends on the layout last set or read through this
    // object. The 0.1 for slits 4 and 5 is added after the doubling and so is not doubled itself.
    // A converted value of 2.0 for slit 4 is sent as 4.1 in layout 1 and as 2.1 in layout 3.
    if (bandpass && (m_lLayout == 1 || m_lLayout == 2)) converted *= 2.0;
    if (bandpass && (slit == 4 || slit == 5)) converted += 0.1;
    PrepareExtWrite(0, kMoveSlitWidth, static_cast<uint16_t>(SlitGroupOf(slit)),
                    Variant(static_cast<float>(converted)));
    DispatchRequest();
}

void CQV647KTCtrlr::readSlit(IQVParameterList* in, IQVParameterList* out) {
    static constexpr const char* kWhere = "CQV647KTCtrlr::PostCommandEx";
    const int32_t slit = QVParamLong(in, qv_pid_slit_number);
    const int32_t units = QVParamLong(in, qv_pid_units_default);
    const bool bandpass = units == qvuBandpass;
    double offset = bandpass && (slit == 4 || slit == 5) ? 0.1 : 0.0;
    PrepareExtRead(1, kSlitWidth, static_cast<uint16_t>(SlitGroupOf(slit)));
    const uint32_t bits = readPosition("CQV647KTCtrlr::PostCommandEx");
    const double r = floatOf(bits);
    // A reading of -999 or less is a marker, not a width. It is answered as -1 before the
    // converter is fetched, so it reaches the caller unconverted and even when no converter
    // exists.
    if (r <= -999.0) {
        if (out) out->Clear();
        AddOutput(out, qv_pid_slit_position, Variant(-1.0));
        return;
    }
    ComPtr<IQVConverter> converter = converterOf(in);
    if (!converter) Post(E_POINTER, "Converter NULL", kWhere);
    const auto base = SlitInt(converter.get(), qvpSlitBaseUnits, slit);
    double value = r;
    if (!ConvertUnits(converter.get(), r, base, units, &value))
        Post(E_INVALIDARG, kSlitUnitsRefused, kWhere);
    if (bandpass && (m_lLayout == 1 || m_lLayout == 2)) {
        value /= 2.0;
        offset *= 2.0;
    }
    value -= offset;
    if (out) out->Clear();
    AddOutput(out, qv_pid_slit_position, Variant(value));
}

void CQV647KTCtrlr::selectGrating(IQVParameterList* in, int32_t index) {
    // Callers pass -1 when the parameter is missing, so a command without an index leaves the
    // grating as it is. The same goes for an index above 2; neither is reported as an error.
    if (index < 0 || index > 2) return;
    const Grating g = m_Gratings[static_cast<size_t>(index)];
    PrepareBoardRequest(0, kSelectGrating, 0);
    m_Request.request = kExtendedCommand;
    // The request carries two floats, density then blaze, while PrepareExtWrite takes a single
    // value, so the payload and its length of 8 bytes are set directly. The board is told the
    // grating's data, not its index.
    std::memcpy(m_Request.payload.data(), &g.density, 4);
    std::memcpy(m_Request.payload.data() + 4, &g.blaze, 4);
    m_Request.payloadLength = 8;
    DispatchRequest();
    ComPtr<IQVConverter> converter = converterOf(in);
    // Has to follow a change of grating: moveWavelength scales its range check by this density,
    // and an old value would check targets against the wrong limits.
    if (converter) converter->SetHardwareProperty(qvpMonoCurrentGrating, Variant(g.density));
}

// For many commands there is nothing to prepare, because the send or post step builds the request
// itself. Those cases still go through handled, so an error left on the board is logged under the
// step in which it was seen.
HRESULT CQV647KTCtrlr::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    return ComErrorStatus([&]() -> HRESULT {
        switch (cmd) {
            case qv_std_init: {
                m_bRequestPrepared = false;
                const uint32_t notReady = readNotReady("CQV647KTCtrlr::PreCommandEx");
                // readNotReady has just prepared a request of its own. Without this reset the send
                // step could take that query for the initialisation command and dispatch it.
                m_bRequestPrepared = false;
                // A board that is already ready is not initialised again unless the caller forces
                // it. With nothing prepared, the send step skips the dispatch and goes on to the
                // ready check and the identity. The connect status records which way was taken: 2
                // with initialisation, 3 without.
                if (notReady != 0 || QVParamFlag(in, qv_pid_force_init)) {
                    m_nConnectStatus = 2;
                    PrepareBoardRequest(1, kInit, 0);
                } else {
                    m_nConnectStatus = 3;
                }
                return handled(cmd, 0, S_OK);
            }
            case qv_std_mono_move_abs_position:
            case qv_std_mono_read_position:
            case qv_std_slit_move_abs_position:
            case qv_std_slit_read_position:
            case qv_std_acc_move_turret_position:
            case qv_std_acc_mirror_move:
            case qv_std_mono_set_layout:
            case qv_std_mono_get_layout:
                return handled(cmd, 0, S_OK);
            case qv_std_mono_calibrate:
                calibrateWavelength(in);
                return handled(cmd, 0, S_OK);
            case qv_std_acc_shutter_open:
                return handled(cmd, 0, PrepareBoardRequest(1, kOpenShutter, 0));
            case qv_std_acc_shutter_close:
                return handled(cmd, 0, PrepareBoardRequest(1, kCloseShutter, 0));
            case qv_std_acc_get_mirror_position:
                prepareMirrorRead(in);
                return handled(cmd, 0, S_OK);
            case qv_std_acc_busy_check:
                return handled(cmd, 0, PrepareBoardRequest(1, kAccessoriesBusy, 0));
            case qv_std_mono_busy_check:
            case qv_std_slit_set_speed:
            case qv_std_slit_read_speed:
            case qv_std_slit_calibrate:
            case qv_std_moves_all_done_check:
                return handled(cmd, 0, CQVMinivexCtrlr::PreCommandEx(cmd, in));
            default:
                // Commands passed on here skip handled, so the board is not asked for its last
                // error after them. The send and post steps do the same in their default cases.
                return CQVMinivexCtrlr::PreCommandEx(cmd, in);
        }
    });
}

// Slit moves, grating changes and layout changes are built and dispatched here in one go. A
// command with a request from the pre step is only dispatched, and reads are left to the post
// step.
HRESULT CQV647KTCtrlr::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    static constexpr const char* kWhere = "CQV647KTCtrlr::SendCommandEx";
    const auto sent = [&](HRESULT hr) {
        m_Logger.Log(2200, "[%s] Sent Command: %s", kWhere, GetStdCommandName(cmd));
        return handled(cmd, 1, hr);
    };
    // A failure raised here goes on to the caller: the post step must not run.
    switch (cmd) {
        case qv_std_init: {
            if (m_bRequestPrepared) DispatchRequest();
            auto& clock = kestrola::os::currentClock();
            const auto deadline = clock.now() + std::chrono::milliseconds(kBusyDeadlineMs);
            // The ready query replaces the prepared request, so the dispatch above has to come
            // first. As the board is asked before the deadline is tested, one that is ready at
            // once passes without a pause. Every 250th pass leaves a line in the log, which shows
            // that a long homing run is still being waited for.
            for (int pass = 1; readNotReady(kWhere) != 0; ++pass) {
                if (pass % 250 == 0)
                    m_Logger.Log(2200, "[%s] Waited 5 Seconds for init...", kWhere);
                if (clock.now() >= deadline)
                    Post(CQVMWBasedCtrl::kBusyTimeout, "The board stayed busy past its time limit.",
                         kWhere);
                Pause(kPollMs);
            }
            if (m_bOldConnect)
                m_mapDeviceInitialized[QVParamLong(in, qv_pid_device_number)] = 1;
            readIdentity();
            // The version follows "VER " up to the blank before "SN ".
            const std::string text(m_strFirmwareVersion.begin(), m_strFirmwareVersion.end());
            // The four characters of the marker are skipped and the number is read up to the first
            // character that does not belong to it: "VER 2.15 SN 7" gives 2.15. Without the marker
            // the version is 0.0.
            const size_t at = text.find("VER ");
            // Read with its point whatever the program's locale.
            m_dFirmwareVersion =
                at == std::string::npos
                    ? 0.0
                    : kestrola::hw::crtAtof(std::string_view(text).substr(at + 4));
            return sent(S_OK);
        }
        case qv_std_mono_calibrate:
        case qv_std_acc_shutter_open:
        case qv_std_acc_shutter_close:
            if (m_bRequestPrepared) DispatchRequest();
            return sent(S_OK);
        case qv_std_slit_move_abs_position:
            moveSlit(in);
            return sent(S_OK);
        case qv_std_acc_move_turret_position:
            selectGrating(in, QVParamLong(in, qv_pid_index_device_position, -1));
            return sent(S_OK);
        case qv_std_mono_set_layout: {
            const int32_t layout = QVParamLong(in, qv_pid_index_device_position);
            // A layout outside 1 to 3, or a missing one, is ignored without an error, and the
            // grating then stays unchanged too.
            if (layout >= 1 && layout <= 3) {
                PrepareExtWrite(0, kSetLayout, 0, Variant(uint8_t(layout)));
                DispatchRequest();
                // Kept because moveSlit and readSlit choose their bandpass scaling by it. Stored
                // after the dispatch, so it follows what was sent to the board.
                m_lLayout = layout;
                // The value under qv_pid_grating_density is used as a grating index from 0 to 2,
                // not as a density. Left out, it becomes -1 and only the layout changes.
                selectGrating(in, QVParamLong(in, qv_pid_grating_density, -1));
            }
            return sent(S_OK);
        }
        // Nothing has gone out yet for the wavelength move: the post step sends it. The log line
        // therefore means that this step was passed, not that the drive has started.
        case qv_std_mono_move_abs_position:
        case qv_std_mono_read_position:
        case qv_std_slit_read_position:
        case qv_std_slit_set_speed:
        case qv_std_slit_read_speed:
        case qv_std_slit_calibrate:
        case qv_std_acc_mirror_move:
        case qv_std_acc_get_mirror_position:
        case qv_std_acc_busy_check:
        case qv_std_mono_get_layout:
            return sent(S_OK);
        case qv_std_mono_busy_check:
        case qv_std_moves_all_done_check:
            return handled(cmd, 1, CQVMinivexCtrlr::SendCommandEx(cmd, in));
        default:
            return CQVMinivexCtrlr::SendCommandEx(cmd, in);
    }
}

HRESULT CQV647KTCtrlr::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in,
                                     IQVParameterList* out) {
    return ComErrorStatus([&]() -> HRESULT {
        switch (cmd) {
            case qv_std_init:
                // Gratings and settings are stored before the error check, which may open a
                // message box, so they are already in place while the user reads it. The result of
                // the check is not used: board errors are shown, but the command succeeds.
                PostInitStuff(in);
                ChkInitError(0);
                return handled(cmd, 2, S_OK);
            case qv_std_mono_busy_check:
                postBusyAnswer(out);
                return handled(cmd, 2, S_OK);
            case qv_std_mono_move_abs_position:
                moveWavelength(in);
                return handled(cmd, 2, S_OK);
            case qv_std_mono_read_position:
                readWavelength(out);
                return handled(cmd, 2, S_OK);
            case qv_std_slit_read_position:
                readSlit(in, out);
                return handled(cmd, 2, S_OK);
            case qv_std_acc_get_mirror_position:
                postMirrorAnswer(out);
                return handled(cmd, 2, S_OK);
            case qv_std_acc_busy_check: {
                const uint32_t answer = readNumber("CQV647KTCtrlr::PostCommandEx");
                AddOutput(out, qv_pid_status, Variant(answer != 0));
                return handled(cmd, 2, S_OK);
            }
            case qv_std_moves_all_done_check:
                postMovesDone(cmd, in, out);
                return handled(cmd, 2, S_OK);
            case qv_std_mono_get_layout: {
                PrepareExtRead(1, kGetLayout, 0);
                const uint32_t layout = readNumber("CQV647KTCtrlr::PostCommandEx");
                // The board's answer replaces the remembered layout, so a layout set by other
                // means takes effect in the bandpass scaling only after this command has run. The
                // number is stored without a range check; values other than 1 and 2 mean no
                // doubling.
                m_lLayout = static_cast<int32_t>(layout);
                AddOutput(out, qv_pid_index_device_position, Variant(int32_t(layout)));
                return handled(cmd, 2, S_OK);
            }
            case qv_std_slit_set_speed:
            case qv_std_slit_read_speed:
            case qv_std_slit_calibrate:
                // The speed and calibration commands use the base class for the pre and post
                // steps, while the send step of this class dispatches nothing for them.
                return handled(cmd, 2, CQVMinivexCtrlr::PostCommandEx(cmd, in, out));
            case qv_std_mono_calibrate:
            case qv_std_slit_move_abs_position:
            case qv_std_acc_shutter_open:
            case qv_std_acc_shutter_close:
            case qv_std_acc_move_turret_position:
            case qv_std_acc_mirror_move:
            case qv_std_mono_set_layout:
                return handled(cmd, 2, S_OK);
            default:
                return CQVMinivexCtrlr::PostCommandEx(cmd, in, out);
        }
    });
}
