#pragma once
// The base of the controllers that drive a monochromator through a serial
// motor-controller board speaking single-letter commands: the start of the
// board's main program at initialisation, the wavelength calibration, the
// turret change, and the per-grating software step offset that the
// monochromator component stores and that is added to the motor's step
// counter (removed before a turret move, added again after it).
//
// Errors travel as _com_error: each step records the error with its own
// function name and posts it on. Busy polls go through the process clock,
// at least kBusyPollMs apart, and give up with an error at kBusyDeadlineMs.

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "hardware/QVHardware/controller_base.h"
#include "hardware/support/truncated_int.h"

// Helpers shared by the serial motor-controller family.
namespace qvmono {

// A converter hardware property as a double (0 when unreadable).
double HardwareDouble(IQVConverter* converter, QVSYSTEMLIBLib::qvHardwareProperty property);
double SlitDouble(IQVConverter* converter, QVSYSTEMLIBLib::qvHardwareProperty property,
                  int32_t slit);
// A sum or difference of 32-bit integers held to the 32-bit range.
int32_t HeldSum(int64_t value);
// Integer converter properties (units, turret positions), converted so.
int32_t HardwareInt(IQVConverter* converter, QVSYSTEMLIBLib::qvHardwareProperty property);
int32_t SlitInt(IQVConverter* converter, QVSYSTEMLIBLib::qvHardwareProperty property,
                int32_t slit);
// A value converted between units; false when the converter refuses it.
bool ConvertUnits(IQVConverter* converter, double value, int32_t from, int32_t to, double* out);
// A parameter as a double (`fallback` when absent or no number).
double ParamDouble(IQVParameterList* list, qvParamId id, double fallback = 0.0);
// A target of the list as a finite number; none when it is missing or is no
// number (a move to 0 would follow from it).
std::optional<double> TargetNumber(IQVParameterList* list, qvParamId id);
// What a move target is, for the text of its refusal.
enum class TargetKind { Wavelength, Slit };
// The target `id` of the list brought from units `from` to `to` into `*out`;
// the text of the refusal instead when it is missing, no number, or the
// converter cannot convert it (a move to 0 or to the unconverted value would
// follow), null on success.
const char* ConvertTarget(IQVConverter* converter, IQVParameterList* list, qvParamId id,
                          int32_t from, int32_t to, TargetKind kind, double* out);
// A device configuration property as an integer / flag (0 when unreadable).
int32_t ConfigLong(IQVSystemReqd* device, QVSYSTEMLIBLib::qvDeviceConfigProperty property);
// The software step-offset property of a turret position (the first
// grating's for a position other than 0, 1, 2).
QVSYSTEMLIBLib::qvDeviceConfigProperty OffsetPropertyOf(int32_t turret);
// A calibration position in `units` as the base grating's position; none when
// the converter cannot bring it there, which the calibration refuses with
// kUnplacedCalibration (the counter and the stored offset would otherwise be
// set from the unconverted number).
std::optional<double> BaseGratingPosition(IQVConverter* converter, double position,
                                          int32_t units);
inline constexpr const char* kUnplacedCalibration =
    "The calibration position cannot be converted to the drive's units.";
// The step count after a software offset is put on (`sign` +1) or taken off
// (-1) a counter at `current`, traced under `function`.
int32_t OffsetStepTarget(CQVLogger& logger, const char* function, int32_t sign, int32_t turret,
                         int32_t device, int32_t current, int32_t offset);
// `value` as `id` into `out`, and the emptying of `out`; nothing without a list.
void AddOutput(IQVParameterList* out, qvParamId id, const kestrola::com::Variant& value);
void ClearOutput(IQVParameterList* out);
// The monochromator component of a command's input list, or null.
kestrola::com::ComPtr<IQVSystemReqd> ComponentOf(IQVParameterList* in);
// The command word of a mirror move ("d"/"c" entrance front/side, "f"/"e"
// exit) and the mirror (0 entrance, 1 exit) and state (2 front, 3 side) it
// sets; null for any other mirror or position text.
const char* MirrorWord(const std::string& mirror, const std::string& position, int16_t* which,
                       int32_t* state);

}  // namespace qvmono

class CQVMWBasedCtrl : public CQVControllerBase {
public:
    static constexpr int32_t kComponents = 87;
    static constexpr int32_t kGratingItem = 0;
    static constexpr int32_t kTurretItem = 9;
    static constexpr int32_t kBusyPollMs = 50;
    static constexpr int32_t kBusyDeadlineMs = 60000;
    static constexpr HRESULT kBusyTimeout = static_cast<HRESULT>(0x800705B4);

    explicit CQVMWBasedCtrl(const qvstream& stream);
    ~CQVMWBasedCtrl() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    // Brings the monochromator's sub-items to known states after the start.
    virtual HRESULT InitializeComponentStates(IQVParameterList* in) = 0;

    // Motor commands (motor numbers are device numbers).
    HRESULT ReadMotorPosition(int32_t motor, int32_t* steps);
    HRESULT SetMotorPosition(int32_t motor, int32_t steps);
    HRESULT SendMotorValue(int32_t motor, const kestrola::com::Variant& value);
    // 0 once the board answers anything but 'q'; -1 after six failed polls.
    // Still busy at the deadline: the error is recorded and posted.
    int32_t WaitForMotorNotBusy();
    void ApplyOffset(IQVSystemReqd* mono);
    void UndoOffset(IQVSystemReqd* mono, bool skip);

    double CurrentSteps(int32_t item) const { return m_dCurrentPosition[item]; }
    double TargetSteps(int32_t item) const { return m_dTargetPosition[item]; }
    int32_t CurrentState(int32_t item) const { return m_lCurrentPosition[item]; }
    bool IsOffsetApplied(int32_t device) const;
    // The hardware-configuration block the second configuration hook read.
    const std::array<uint8_t, 348>& HardwareConfigBlock() const { return m_abHardwareConfig; }

protected:
    // Records the error (reset, code, text, function, controller name),
    // reports it when asked and posts it: it leaves as _com_error.
    [[noreturn]] void Fail(HRESULT hr, const char* text, const char* function, bool report = true);
    // Records a caught error again with this step's function name and posts
    // it on; the error's code when posting does not raise.
    HRESULT Repost(const _com_error& error, const char* function);
    // Posts the error record; a `reported` one is remembered as told, so a
    // caller that catches it again (Repost, RunSteps) does not tell it twice.
    void PostRecord(bool reported);
    bool WasReported(const _com_error& error);
    // Sends a command and checks its confirmation: a negative one fails with
    // "<function> Command [<text>] failed.". Either failure, or a port that
    // fails while sending, is reported here once and leaves as _com_error.
    void SendConfirmed(const std::string& text, const qvsendmode& mode, const char* function);
    // The confirmation of the text just sent, checked as above.
    void Confirmed(const std::string& text, const char* function);
    // One status character ('\0' when none came).
    char ReadStatus();
    // Reads a reply and puts its numbers 0, 1 ... under `ids` into the
    // cleared output list; a reply that does not come fails with "No reply
    // from the controller." under `function`, the list left as it was.
    void PostNumbers(IQVParameterList* out, std::initializer_list<qvParamId> ids,
                     const char* function);
    // The three steps of a command on this controller, their results not
    // looked at; an error leaves with `function` added to its trail (and
    // reported when asked).
    HRESULT RunSteps(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out,
                     const char* function, bool report);
    // The monochromator component of the device number (-1: any), or null.
    kestrola::com::ComPtr<IQVSystemReqd> FindMono(int32_t number);
    kestrola::com::ComPtr<IQVConverter> MonoConverter(int32_t number);

    std::string m_strMoveTarget, m_strCalibrationSteps, m_strBacklashTarget;
    double m_dMoveSteps = 0.0, m_dBacklashSteps = 0.0;
    std::array<uint8_t, 348> m_abHardwareConfig{};
    int32_t m_lBaseUnits = 3;
    std::array<int32_t, kComponents> m_lCurrentPosition{}, m_lTargetPosition{};
    std::array<double, kComponents> m_dCurrentPosition{}, m_dTargetPosition{};
    std::map<int32_t, int32_t> m_mapOffsetApplied, m_mapUseSoftwareOffset;
    bool m_bLastInitForced = false;
    int32_t m_lMonoIndex = 0;
    int32_t m_lComponentBase = 0;

private:
    void startMainProgram(IQVParameterList* in);
    void initialise(IQVParameterList* in, IQVParameterList* out);
    void prepareCalibration(IQVParameterList* in);
    void moveOffset(IQVSystemReqd* mono, int32_t sign);

    // The error object of the last failure told to the user (see PostRecord).
    std::mutex m_ReportedLock;
    kestrola::com::ComPtr<kestrola::com::IErrorInfo> m_pReportedInfo;
};
