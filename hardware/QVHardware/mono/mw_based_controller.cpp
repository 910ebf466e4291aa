/*
 * Runs init, calibration and turret moves on a motor controller through short text commands, and
 * keeps each grating's software step offset inside the motor's counter. RunSteps takes a command
 * through its pre, send and post steps in that order: the pre step works out targets, the post
 * step makes them current. Helpers in qvmono read converter, configuration and parameter values
 * and turn failures into a fallback or an empty result. Steps share the target and current
 * position arrays, the per-device offset maps and the connect state. Failures travel as COM
 * errors, and the last reported error record is remembered so that outer levels do not tell the
 * user twice.
 */
#include "hardware/QVHardware/mono/mw_based_controller.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "hardware/QVHardware/ccd/base_ccd_controller.h"
#include "hardware/QVHardware/controller_interface.h"
#include "hardware/support/com_error.h"
#include "hardware/support/truncated_int.h"
#include "platform/os/clock.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;

namespace qvmono {

// Gives 0.0 for a null converter, a failed read or a value that is no number, so a caller cannot
// tell these from a real 0. Where 0 would do harm the caller has to test for it, as
// prepareCalibration does with the steps per unit.
double HardwareDouble(IQVConverter* converter, qvHardwareProperty property) {
    Variant value;
    double out = 0.0;
    if (!converter || FAILED(converter->GetHardwareProperty(property, value.put())) ||
        FAILED(value.toDouble(&out)))
        return 0.0;
    return out;
}

// Saturates instead of wrapping: a counter at 2147483647 with an offset of 10 stays at 2147483647
// rather than turning negative. Callers must do the addition in 64 bits before passing it in.
int32_t HeldSum(int64_t value) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                            std::numeric_limits<int32_t>::max()));
}

// Computes and logs the new counter value but sends nothing; the caller writes it. With a counter
// of 10000 and an offset of 250, sign +1 gives 10250 and sign -1 gives 9750.
int32_t OffsetStepTarget(CQVLogger& logger, const char* function, int32_t sign, int32_t turret,
                         int32_t device, int32_t current, int32_t offset) {
    // Both terms are widened first, so neither the product nor the sum can overflow before HeldSum
    // limits it.
    const int32_t target = HeldSum(int64_t{current} + int64_t{sign} * offset);
    logger.Log(2200,
               sign > 0 ? "[%s] Applying Software Offset Turret[%ld], DevNum[%ld], "
                          "CurrentStepPosition[%ld], Offset[%ld], New Step Position[%ld]\n"
                        : "[%s] Undoing Software Offset Turret[%ld], DevNum[%ld], "
                          "CurrentStepPosition[%ld], Offset[%ld], New Step Position[%ld]\n",
               function, static_cast<long>(turret), static_cast<long>(device),
               static_cast<long>(current), static_cast<long>(offset), static_cast<long>(target));
    return target;
}

// Inherits the 0 fallback, so a turret position that cannot be read looks like turret 0.
int32_t HardwareInt(IQVConverter* converter, qvHardwareProperty property) {
    return kestrola::hw::TruncInt32(HardwareDouble(converter, property));
}

int32_t SlitInt(IQVConverter* converter, qvHardwareProperty property, int32_t slit) {
    return kestrola::hw::TruncInt32(SlitDouble(converter, property, slit));
}

// Per-slit counterpart of HardwareDouble, with the same 0.0 for every failure.
double SlitDouble(IQVConverter* converter, qvHardwareProperty property, int32_t slit) {
    Variant value;
    double out = 0.0;
    if (!converter ||
        FAILED(converter->GetHardwarePropertySlits(property, static_cast<SlitLocation>(slit),
                                                   value.put())) ||
        FAILED(value.toDouble(&out)))
        return 0.0;
    return out;
}

// Equal units succeed even without a converter. On false the caller must not use *out, which may
// not have been written.
bool ConvertUnits(IQVConverter* converter, double value, int32_t from, int32_t to, double* out) {
    if (from == to) {
        *out = value;
        return true;
    }
    Variant result;
    if (!converter || FAILED(converter->Convert(Variant(value), static_cast<qvUnits>(from),
                                                static_cast<qvUnits>(to), result.put())))
        return false;
    return SUCCEEDED(result.toDouble(out));
}

// An empty variant counts as absent. The failure path returns fallback rather than out, so
// whatever a failed conversion left in out does not matter.
double ParamDouble(IQVParameterList* list, qvParamId id, double fallback) {
    Variant value;
    double out = fallback;
    if (!list || FAILED(list->GetParameterById(id, value.put())) || value.isEmpty() ||
        FAILED(value.toDouble(&out)))
        return fallback;
    return out;
}

std::optional<double> TargetNumber(IQVParameterList* list, qvParamId id) {
    // NaN as the fallback keeps a missing target apart from a genuine 0; the finite test then
    // turns it away together with infinities.
    const double value = ParamDouble(list, id, std::numeric_limits<double>::quiet_NaN());
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// Returns nullptr on success, otherwise a string literal that the caller need not free. The kind
// changes the wording of the message and not the conversion.
const char* ConvertTarget(IQVConverter* converter, IQVParameterList* list, qvParamId id,
                          int32_t from, int32_t to, TargetKind kind, double* out) {
    const bool slit = kind == TargetKind::Slit;
    const std::optional<double> target = TargetNumber(list, id);
    if (!target)
        return slit ? "The slit target is not a number." : "The wavelength target is not a number.";
    if (!ConvertUnits(converter, *target, from, to, out))
        return slit ? "The slit target cannot be converted to the slit's units."
                    : "The wavelength target cannot be converted to the drive's units.";
    return nullptr;
}

// A null device, a failed read and an unconvertible value all give 0, which callers take as "flag
// off" or "no offset".
int32_t ConfigLong(IQVSystemReqd* device, qvDeviceConfigProperty property) {
    Variant value;
    int32_t out = 0;
    if (!device || FAILED(device->GetDeviceConfigProperty(property, value.put()))) return 0;
    bool flag = false;
    // A COM boolean stores true as -1, so it is read through toBool and comes out as 1.
    if (value.vt == VT_BOOL) return SUCCEEDED(value.toBool(&flag)) && flag ? 1 : 0;
    return SUCCEEDED(value.toInt32(&out)) ? out : 0;
}

// Turret positions count from 0 while the property names count from 1: position 1 selects the
// Grating2 offset. Any value outside 1 and 2, including the 0 of a failed read, selects the
// Grating1 offset.
qvDeviceConfigProperty OffsetPropertyOf(int32_t turret) {
    switch (turret) {
        case 1:
            return qvDevConfigGrating2SWStepOffset;
        case 2:
            return qvDevConfigGrating3SWStepOffset;
        default:
            return qvDevConfigGrating1SWStepOffset;
    }
}

// An empty result, not 0, marks a position that cannot be placed on the base grating, because 0 is
// a valid position and would be written to the counter.
std::optional<double> BaseGratingPosition(IQVConverter* converter, double position,
                                          int32_t units) {
    Variant base;
    double value = 0.0;
    if (!converter ||
        FAILED(converter->ConvertToBaseGrating(Variant(position), static_cast<qvUnits>(units),
                                               base.put())) ||
        FAILED(base.toDouble(&value)) || !std::isfinite(value))
        return std::nullopt;
    return value;
}

void AddOutput(IQVParameterList* out, qvParamId id, const Variant& value) {
    if (out) out->AddParameter(value, id);
}

void ClearOutput(IQVParameterList* out) {
    if (out) out->Clear();
}

// The type tag is checked before punkVal is read, since the variant is a union. IDispatch derives
// from IUnknown, so both tags can be read through the same member. The returned pointer holds its
// own reference and is empty when the object does not offer IQVSystemReqd.
ComPtr<IQVSystemReqd> ComponentOf(IQVParameterList* in) {
    Variant value;
    if (!in || FAILED(in->GetParameterById(qv_pid_component_interface_ptr, value.put())) ||
        (value.vt != VT_UNKNOWN && value.vt != VT_DISPATCH) || !value.punkVal)
        return {};
    ComPtr<IQVSystemReqd> device;
    kestrola::com::queryInterface(value.punkVal, device.put());
    return device;
}

const char* MirrorWord(const std::string& mirror, const std::string& position, int16_t* which,
                       int32_t* state) {
    // Inputs outside these two pairs return nullptr and leave *which and *state untouched. Mirror
    // "1" with position "2" gives the word "f", which 1 and state 2; mirror "0" with position "3"
    // gives "c", 0 and 3.
    if ((mirror != "0" && mirror != "1") || (position != "2" && position != "3")) return nullptr;
    const bool exit = mirror == "1";
    const bool front = position == "2";
    *which = exit ? 1 : 0;
    *state = front ? 2 : 3;
    return exit ? (front ? "f" : "e") : (front ? "d" : "c");
}

}  // namespace qvmono

using namespace qvmono;

namespace {

const char* const kPre = "CQVMWBasedCtrl::PreCommandEx";
const char* const kSend = "CQVMWBasedCtrl::SendCommandEx";
const char* const kPost = "CQVMWBasedCtrl::PostCommandEx";

// Decides by the interface the object answers to, not by a class or type number, and accepts a
// null device.
bool answersMono(IQVSystemReqd* device) {
    if (!device) return false;
    ComPtr<IQVMonoReqd> mono;
    return SUCCEEDED(kestrola::com::queryInterface(device, mono.put())) && mono;
}

}  // namespace

CQVMWBasedCtrl::CQVMWBasedCtrl(const qvstream& stream) : CQVControllerBase(stream) {
    // Device numbers 0 to 3 start with no offset applied and none in use. Another number gets a
    // zero entry when it is first indexed.
    for (int32_t key = 0; key < 4; ++key) {
        m_mapOffsetApplied[key] = 0;
        m_mapUseSoftwareOffset[key] = 0;
    }
}

CQVMWBasedCtrl::~CQVMWBasedCtrl() = default;

bool CQVMWBasedCtrl::IsOffsetApplied(int32_t device) const {
    // Uses find because indexing would insert an entry; an unknown device counts as having no
    // offset applied.
    const auto it = m_mapOffsetApplied.find(device);
    return it != m_mapOffsetApplied.end() && it->second != 0;
}

// Does not return to its caller, so code after a call may rely on the tested condition. The report
// flag decides both whether the user is told now and whether the posted record is remembered as
// told.
void CQVMWBasedCtrl::Fail(HRESULT hr, const char* text, const char* function, bool report) {
    m_ErrHandler.Reset();
    m_ErrHandler.SetError(hr, text);
    m_ErrHandler.AddFunctionName(function);
    m_ErrHandler.SetControllerName(m_strControllerName);
    if (report) m_ErrHandler.Report();
    PostRecord(report);
    // Reached when PostRecord comes back without throwing; it keeps the promise that Fail ends in
    // an exception.
    throw _com_error(hr);
}

HRESULT CQVMWBasedCtrl::Repost(const _com_error& error, const char* function) {
    // Has to be settled before a new record is posted: the new record is a different object, and
    // PostRecord(told) carries the mark over to it.
    const bool told = WasReported(error);
    m_ErrHandler.Reset();
    m_ErrHandler.SetFromComError(error);
    m_ErrHandler.AddFunctionName(function);
    m_ErrHandler.SetControllerName(m_strControllerName);
    PostRecord(told);
    return error.Error();
}

// Posting normally ends in an exception carrying the new error record. That record is kept when
// the user has already been told, so that WasReported recognises it further out.
void CQVMWBasedCtrl::PostRecord(bool reported) {
    try {
        m_ErrHandler.PostErrorInfo();
    } catch (const _com_error& posted) {
        if (reported) {
            std::lock_guard hold(m_ReportedLock);
            // ErrorInfo() hands back a counted reference, which adopt takes over without adding
            // another. Holding it also keeps the object alive, so its address cannot be reused by
            // a later record and mistaken for this one.
            m_pReportedInfo = kestrola::com::ComPtr<kestrola::com::IErrorInfo>::adopt(posted.ErrorInfo());
        }
        throw;
    }
}

// Compares object identity, not error code or text, so a second failure with the same code still
// counts as new. An error without a record counts as not reported.
bool CQVMWBasedCtrl::WasReported(const _com_error& error) {
    const auto info = kestrola::com::ComPtr<kestrola::com::IErrorInfo>::adopt(error.ErrorInfo());
    std::lock_guard hold(m_ReportedLock);
    return info && info.get() == m_pReportedInfo.get();
}

void CQVMWBasedCtrl::Confirmed(const std::string& text, const char* function) {
    const HRESULT hr = m_Stream.Confirm();
    // Any code but S_OK is a failure, S_FALSE included. Success codes are replaced by E_FAIL below
    // so that the exception carries a real error.
    if (hr == S_OK) return;
    char message[512];
    std::snprintf(message, sizeof message, "%s Command [%s] failed.", function, text.c_str());
    Fail(FAILED(hr) ? hr : E_FAIL, message, function);
}

void CQVMWBasedCtrl::SendConfirmed(const std::string& text, const qvsendmode& mode,
                                   const char* function) {
    try {
        m_Stream << text.c_str() << mode;
    } catch (const _com_error& error) {
        // The port itself failed (a lost port): the user is told here, as
        // for a refused confirmation, and the step passes the error on.
        m_ErrHandler.Reset();
        m_ErrHandler.SetFromComError(error);
        m_ErrHandler.AddFunctionName(function);
        m_ErrHandler.SetControllerName(m_strControllerName);
        m_ErrHandler.Report();
        PostRecord(true);
        throw;
    }
    // Stands outside the try block, so a refusal raised by Confirmed is not reported a second time
    // by the handler above.
    Confirmed(text, function);
}

char CQVMWBasedCtrl::ReadStatus() {
    char c = '\0';
    m_Stream >> c;
    return c;
}

void CQVMWBasedCtrl::PostNumbers(IQVParameterList* out, std::initializer_list<qvParamId> ids,
                                 const char* function) {
    // The reply is read before the list is cleared, so an exception from the read leaves the
    // caller's old values in place.
    ReadReply(function);
    if (out) out->Clear();
    int32_t n = 0;
    // Values are matched to ids by position alone: the first id gets value 0, the second value 1.
    // The order of ids must therefore follow the order of numbers in the reply.
    for (qvParamId id : ids) AddOutput(out, id, Variant(m_Stream.GetValue(n++)));
}

// An exception from one step skips the steps after it, so a failed send does not let the post step
// mark the target as current. The exception ends here and becomes the returned code, unless
// posting the record throws again.
HRESULT CQVMWBasedCtrl::RunSteps(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out,
                                 const char* function, bool report) {
    try {
        PreCommandEx(cmd, in);
        SendCommandEx(cmd, in);
        PostCommandEx(cmd, in, out);
    } catch (const _com_error& error) {
        // A failure a step already told the user is passed on untold.
        const bool told = WasReported(error);
        m_ErrHandler.Reset();
        m_ErrHandler.SetFromComError(error);
        m_ErrHandler.AddFunctionName(function);
        if (report && !told) m_ErrHandler.Report();
        PostRecord(report || told);
        return error.Error();
    }
    return S_OK;
}

ComPtr<IQVSystemReqd> CQVMWBasedCtrl::FindMono(int32_t number) {
    // adopt takes over the reference that the lookup returns; wrapping it in the ordinary way
    // would add one that is not released.
    return ComPtr<IQVSystemReqd>::adopt(
        FindControlledDevice(qvDevClassMono, qvDevTypeMono, number));
}

// Callers must test the result, since the pointer stays empty when no converter is delivered.
ComPtr<IQVConverter> CQVMWBasedCtrl::MonoConverter(int32_t number) {
    ComPtr<IQVConverter> converter;
    GetControlledDeviceConverter(converter.put(), qvDevClassMono, Variant(number), qvDevTypeMono);
    return converter;
}

// --- motor commands ------------------------------------------------------------

HRESULT CQVMWBasedCtrl::ReadMotorPosition(int32_t motor, int32_t* steps) {
    // For motor 0 this sends "H0" followed by a carriage return.
    const std::string text = "H" + std::to_string(motor);
    SendConfirmed(text, qvsendCR, "CQVMWBasedCtrl::ReadMotorPosition");
    // A counter that is not read, or a reply that holds no number, must not
    // be taken for 0: the offsets and the counter set from it would be wrong.
    ReadReply("CQVMWBasedCtrl::ReadMotorPosition");
    // Two tests are needed: the count catches a reply with no values, and the digit search catches
    // text for which a value was listed without any number in it. *steps is written only after
    // both pass.
    if (m_Stream.GetValueCount() == 0 ||
        m_Stream.GetReply().find_first_of("0123456789") == std::string::npos)
        Fail(E_FAIL, "The controller's reply holds no position.", "CQVMWBasedCtrl::ReadMotorPosition");
    *steps = kestrola::hw::TruncInt32(m_Stream.GetValue(0));
    return S_OK;
}

HRESULT CQVMWBasedCtrl::SetMotorPosition(int32_t motor, int32_t steps) {
    // Motor 0 and 10250 steps give "G0,10250". The offset code uses this to renumber the position
    // without asking for a move.
    m_Stream << ("G" + std::to_string(motor) + "," + std::to_string(steps)).c_str() << qvsendCR;
    m_Stream.Confirm();
    return S_OK;
}

// Motor 0 with the value 500 sends "Z60,0,500". Each UTF-16 unit is narrowed to one char, so the
// value's text must be plain ASCII.
HRESULT CQVMWBasedCtrl::SendMotorValue(int32_t motor, const Variant& value) {
    std::u16string text;
    value.toText(&text);
    m_Stream
        << ("Z60," + std::to_string(motor) + "," + std::string(text.begin(), text.end())).c_str()
        << qvsendCR;
    m_Stream.Confirm();
    return S_OK;
}

// Returns 0 once the motor is idle and -1 at the sixth failed poll, and throws kBusyTimeout when
// it stays busy past the deadline. Failures add up over the whole wait; a good poll in between
// does not reset them.
int32_t CQVMWBasedCtrl::WaitForMotorNotBusy() {
    auto& clock = kestrola::os::currentClock();
    const auto deadline = clock.now() + std::chrono::milliseconds(kBusyDeadlineMs);
    int32_t failures = 0;
    for (;;) {
        // Starts as busy in each round, so a poll that throws is not taken for an idle motor.
        bool busy = true;
        try {
            // Drops leftover input so that the status character read below belongs to this query.
            m_Stream.FlushInput();
            m_Stream << "E" << qvsendRaw;
            m_Stream.Confirm();
            busy = ReadStatus() == 'q';
        } catch (const _com_error&) {
            ++failures;
        }
        m_Logger.Log(2200, "[%s]Waiting for Motor Not Busy...\n",
                     "CQVMWBasedCtrl::WaitForMotorNotBusy");
        Pause(kBusyPollMs);
        if (failures >= 6) return -1;
        // Tested before the deadline, so a motor that becomes idle in the last round still counts
        // as success.
        if (!busy) return 0;
        if (clock.now() >= deadline)
            Fail(kBusyTimeout, "The motor stayed busy past its time limit.",
                 "CQVMWBasedCtrl::WaitForMotorNotBusy");
    }
}

// Shared by ApplyOffset and UndoOffset. It reads the counter, shifts it by the offset of the
// turret the converter reports, and writes it back. Each call shifts again, so callers must keep
// apply and undo paired; the method itself does not look at m_mapOffsetApplied.
void CQVMWBasedCtrl::moveOffset(IQVSystemReqd* mono, int32_t sign) {
    const int32_t device = ConfigLong(mono, qvDevConfigDeviceNum);
    if (!ConfigLong(mono, qvDevConfigUseSoftwareOffset)) return;
    ComPtr<IQVConverter> converter = MonoConverter(device);
    // Comes before the counter is read, because a motor still moving would change it between the
    // read and the write.
    WaitForMotorNotBusy();
    if (!converter) return;
    const int32_t turret =
        HardwareInt(converter.get(), qvpCurrentTurretPosition);
    const int32_t offset = ConfigLong(mono, OffsetPropertyOf(turret));
    int32_t current = 0;
    ReadMotorPosition(device, &current);
    SetMotorPosition(device, OffsetStepTarget(m_Logger,
                                              sign > 0 ? "CQVMWBasedCtrl::ApplyOffset"
                                                       : "CQVMWBasedCtrl::UndoOffset",
                                              sign, turret, device, current, offset));
}

void CQVMWBasedCtrl::ApplyOffset(IQVSystemReqd* mono) {
    if (mono) moveOffset(mono, +1);
}

void CQVMWBasedCtrl::UndoOffset(IQVSystemReqd* mono, bool skip) {
    if (mono && !skip) moveOffset(mono, -1);
}

// --- command steps ---------------------------------------------------------------

HRESULT CQVMWBasedCtrl::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    try {
        switch (cmd) {
            case qv_std_init:
                // Kept in a member because later turret moves use it too; it holds until the next
                // init.
                m_bLastInitForced = QVParamFlag(in, qv_pid_force_init);
                if (m_bLastInitForced && GetControllerInterface())
                    GetControllerInterface()->ReConnectToController();
                BuildOperatingModeList();
                // Allows a long wait for the program start. initialise sets 5000 again, and the
                // send step does so when the start fails.
                m_Stream.SetTimeout(Variant(int32_t(300000)));
                return S_OK;
            case qv_std_mono_calibrate:
                prepareCalibration(in);
                return S_OK;
            case qv_std_acc_move_turret_position: {
                ComPtr<IQVSystemReqd> mono = FindMono(m_lMonoIndex);
                // The offset is taken out before the move and put in after it, because each turret
                // has its own. With offsets of 100 and 300, the old turret's 100 has to leave the
                // counter before the new turret's 300 is added.
                UndoOffset(mono.get(), m_bLastInitForced);
                // Becomes the current position in the post step, so a move that fails leaves the
                // recorded current position alone.
                m_lTargetPosition[m_lComponentBase + kTurretItem] =
                    QVParamLong(in, qv_pid_index_device_position);
                return S_OK;
            }
            default:
                return CQVControllerBase::PreCommandEx(cmd, in);
        }
    } catch (const _com_error& error) {
        return Repost(error, kPre);
    }
}

HRESULT CQVMWBasedCtrl::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    try {
        switch (cmd) {
            case qv_std_init:
                try {
                    startMainProgram(in);
                } catch (const _com_error&) {
                    // The init ends here: the wait allowed for the start
                    // must not outlive it.
                    m_Stream.SetTimeout(Variant(int32_t(5000)));
                    throw;
                }
                return S_OK;
            case qv_std_mono_calibrate:
                // Without this flag nothing is sent here, because prepareCalibration has already
                // written the counter itself. With it, the step text comes from the pre step,
                // which must have run first.
                if (QVParamFlag(in, qv_pid_parameter_value))
                    SendConfirmed("G" + QVParamText(in, qv_pid_device_number, "0") + "," +
                                      m_strCalibrationSteps,
                                  qvsendCR, kSend);
                return S_OK;
            default:
                return CQVControllerBase::SendCommandEx(cmd, in);
        }
    } catch (const _com_error& error) {
        return Repost(error, kSend);
    }
}

HRESULT CQVMWBasedCtrl::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in,
                                      IQVParameterList* out) {
    try {
        switch (cmd) {
            case qv_std_init:
                initialise(in, out);
                return S_OK;
            case qv_std_mono_calibrate:
                m_dCurrentPosition[m_lComponentBase] = m_dTargetPosition[m_lComponentBase];
                return S_OK;
            case qv_std_acc_move_turret_position: {
                m_lCurrentPosition[m_lComponentBase + kTurretItem] =
                    m_lTargetPosition[m_lComponentBase + kTurretItem];
                ComPtr<IQVSystemReqd> mono = FindMono(m_lMonoIndex);
                ApplyOffset(mono.get());
                return S_OK;
            }
            default:
                return CQVControllerBase::PostCommandEx(cmd, in, out);
        }
    } catch (const _com_error& error) {
        return Repost(error, kPost);
    }
}

void CQVMWBasedCtrl::startMainProgram(IQVParameterList* in) {
    // A forced init passes both early returns below and starts the program again.
    const bool force = QVParamFlag(in, qv_pid_force_init);
    const int32_t device = QVParamLong(in, qv_pid_device_number);
    ComPtr<IQVSystemReqd> component = ComponentOf(in);
    if (m_nConnectStatus == 3 && !force) {
        // The mark makes initialise stop before ApplyOffset, so a connection in this state does
        // not get the offset a second time.
        if (answersMono(component.get())) m_mapOffsetApplied[device] = 1;
        return;
    }
    if (m_bOldConnect && !force) return;
    m_Stream << "A" << qvsendRaw;
    // Clears the mark so that initialise, which runs next, does not take the offset as still in
    // the counter.
    if (answersMono(component.get())) m_mapOffsetApplied[device] = 0;
    Confirmed("A", kSend);
}

void CQVMWBasedCtrl::initialise(IQVParameterList* in, IQVParameterList* out) {
    m_Stream.SetTimeout(Variant(int32_t(5000)));
    // When no mono is found, the previous converter and base units stay in use.
    if (ComPtr<IQVSystemReqd> mono = FindMono(-1)) {
        m_pConverter.reset();
        mono->GetConverterReference(m_pConverter.put());
        if (m_pConverter)
            m_lBaseUnits =
                HardwareInt(m_pConverter.get(), qvpMonoBaseUnits);
    }
    try {
        // A failure here is swallowed so that the rest of the init still runs.
        InitializeComponentStates(in);
    } catch (const _com_error&) {
    }
    // From here on startMainProgram sends "A" only for a forced init, so further components on the
    // same controller do not restart it.
    m_bOldConnect = true;
    ExecuteCommandExLocal(qv_std_get_firmware_version, m_pCmdIn.get(), m_pCmdOut.get());
    // An old firmware version produces a log line and does not stop the init.
    if (m_dFirmwareVersion < m_dMinimumFirmwareVersion)
        m_Logger.Log(1, "%s: ***********ORDAVEX FIRMWARE NOT SUPPORTED BY PELLWIN***********",
                     kPost);
    (void)out;

    const int32_t device = QVParamLong(in, qv_pid_device_number);
    ComPtr<IQVSystemReqd> component = ComponentOf(in);
    if (!answersMono(component.get())) return;
    m_mapUseSoftwareOffset[device] = 0;
    if (!ConfigLong(component.get(), qvDevConfigUseSoftwareOffset)) return;
    m_mapUseSoftwareOffset[device] = 1;
    const bool force = QVParamFlag(in, qv_pid_force_init);
    // Applying twice would shift the counter twice: with an offset of 250, 10000 would become
    // 10250 and then 10500.
    if (m_mapOffsetApplied[device] != 0 && !force) return;
    m_pConverter.reset();
    component->GetConverterReference(m_pConverter.put());
    ComPtr<IQVMonoReqd> mono;
    kestrola::com::queryInterface(component.get(), mono.put());
    double density = 0.0;
    Variant gratings;
    if (mono) mono->GetCurrentGrating(&density, gratings.put());
    if (!m_pConverter) m_pConverter = MonoConverter(device);
    if (m_pConverter) m_pConverter->SetHardwareProperty(qvpMonoCurrentGrating, Variant(density));
    // In other connect states the counter is left as it is, yet the device is still marked below
    // as having its offset applied.
    if (m_nConnectStatus == 2 || m_nConnectStatus == 4 || force) ApplyOffset(component.get());
    m_mapOffsetApplied[device] = 1;
}

// Works in two ways. With qv_pid_parameter_value set, it prepares the step text and the send step
// writes the counter. Otherwise it writes the counter here and stores a new software offset for
// the current turret.
void CQVMWBasedCtrl::prepareCalibration(IQVParameterList* in) {
    const int32_t device = QVParamLong(in, qv_pid_device_number);
    ComPtr<IQVConverter> converter = MonoConverter(device);
    const double stepsPerUnit = HardwareDouble(converter.get(), qvpMonoStepsPerUnit);
    const std::optional<double> number = TargetNumber(in, qv_pid_mono_abs_position);
    if (!number) Fail(E_INVALIDARG, "The calibration position is not a number.", kPre);
    const double position = *number;
    // Without steps per unit every position is step 0: the counter and the
    // stored offset would be set from it.
    const auto requireSteps = [&] {
        if (stepsPerUnit == 0.0 || !std::isfinite(stepsPerUnit))
            Fail(E_INVALIDARG, "Invalid Mono constants - possibly DBID", kPre);
    };
    // In this branch a missing converter is an error; in the offset branch a missing converter or
    // mono ends the step quietly with nothing changed.
    if (QVParamFlag(in, qv_pid_parameter_value)) {
        if (!converter) Fail(E_POINTER, "Converter NULL", kPre);
        requireSteps();
        m_dTargetPosition[m_lComponentBase] = position * stepsPerUnit;
        m_strCalibrationSteps = QVNumberText(position * stepsPerUnit);
        return;
    }
    ComPtr<IQVSystemReqd> mono = FindMono(device);
    if (!converter || !mono) return;
    // All checks come before the first write, so a refused calibration leaves counter and
    // configuration as they were.
    requireSteps();
    const int32_t turret =
        HardwareInt(converter.get(), qvpCurrentTurretPosition);
    const qvDeviceConfigProperty property = OffsetPropertyOf(turret);
    const int32_t units = QVParamLong(in, qv_pid_units_default);
    const std::optional<double> base = BaseGratingPosition(converter.get(), position, units);
    if (!base) Fail(E_INVALIDARG, kUnplacedCalibration, kPre);
    const double baseValue = *base;
    const int32_t oldOffset = ConfigLong(mono.get(), property);
    int32_t current = 0;
    // Must precede SetMotorPosition, which overwrites the old counter value that the new offset is
    // derived from.
    ReadMotorPosition(device, &current);
    // The counter takes whole steps, while the position members keep the fraction: 50000.4 is
    // written as 50000 but remembered as 50000.4.
    const int32_t newPosition = kestrola::hw::TruncInt32(baseValue * stepsPerUnit);
    // The offset absorbs the correction made to the counter. With an old offset of 250, a counter
    // of 49800 and a new position of 50000, it becomes 250 + 50000 - 49800 = 450; the position
    // without offset is 49550 before and after.
    const int32_t newOffset = HeldSum(int64_t{oldOffset} + newPosition - current);
    SetMotorPosition(device, newPosition);
    m_dTargetPosition[m_lComponentBase] = baseValue * stepsPerUnit;
    m_dCurrentPosition[m_lComponentBase] = baseValue * stepsPerUnit;
    m_strCalibrationSteps = QVNumberText(baseValue * stepsPerUnit);
    mono->SetDeviceConfigProperty(property, Variant(newOffset), Variant::missing(),
                                  Variant::missing(), Variant::missing());
    mono->SetDeviceConfigProperty(qvDevConfigUseSoftwareOffset, Variant(int32_t(1)),
                                  Variant::missing(), Variant::missing(), Variant::missing());
    // The counter just written already includes the new offset, so a later unforced init must not
    // add it again.
    m_mapOffsetApplied[device] = 1;
    m_mapUseSoftwareOffset[device] = 1;
    // Comes last so that the new offset and the flag that enables it are saved together.
    mono->Save();
}
