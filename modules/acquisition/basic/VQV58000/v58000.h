#pragma once
// VQV58000: the triple spectrometer (premonochromator, spectrograph, slits,
// filter wheel, switching mirrors and shutters) on one serial
// motor-controller board. The module object below is the object of every
// hook and widget command; the board link and its motion layer are the
// shared ones of modules/acquisition/shared/sorvex.

#include <cstdint>
#include <string>

#include "sdk/name_key.h"
#include "sdk/vq_module.h"
#include "sdk/vq_panel.h"
#include "modules/acquisition/shared/sorvex/sorvex_link.h"
#include "modules/acquisition/shared/sorvex/sorvex_motion.h"

// Operations of the command handler (first command parameter).
enum VQV58000Operation : int32_t {
    VQI_LINK = 0,
    VQI_MOVE_MONO = 1,
    VQI_MONO_ZERO = 2,
    VQI_SPECTRO_ZERO = 3,
    VQI_MONO_AFBF = 5,
    VQI_CALIBRATE_MONO_COUNTER = 6,
    VQI_CALIBRATE_SPECTRO_COUNTER = 7,
    VQI_CALIBRATE_SLIT_COUNTER = 8,
    VQI_CHECK_LASER_SHUTTER = 10,
    VQI_SWITCH_MOTOR = 100,  // + row of the switching motor
};

inline constexpr int32_t kReferenceTarget = -100000000;
// trunc(v) as a 32-bit step count held at the integers' ends, NaN as 0:
// steps worked out from calibrations and user values can lie beyond them.
inline int32_t HeldSteps(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int32_t>(v);
}
inline constexpr uint32_t kStepsGiven = 0x40000;    // MoveMotor: the value is a step count
inline constexpr uint32_t kAtOnce = 0x4000;         // MoveStage: on the calling thread
inline constexpr uint32_t kLastStep = 0x8000000;    // flag of a move's last step

// The twelve switching motors, in the rows of the "Motors config" panel.
inline constexpr const char* kSwitchingMotors[12] = {
    "FilterShutter",        "com1stStageLateralEntrance", "comAnalysisMode", "comSpectrograph1",
    "comSpectrograph2",     "comPremonochromator1",       "comPremonochromator2",
    "com2nd3rdStage1",      "com2nd3rdStage2",            "comDetection",
    "Video",                "LaserShutter"};

class CVQV58000 {
public:
    CVQV58000();

    CVQSorvex link;
    CVQSorvexMotion motion;
    // The link's settings are loaded from the tree before the first contact
    // with the board (a motor order or a counter operation).
    bool settingsPending = true;
    // Set by the first idle call (the spectrograph mode is applied once).
    bool spectrographChecked = false;
    // "Connection with electronics failed" is reported once per module lifetime.
    bool missingBoardReported = false;
    // Spectral-axis fills of the last multichannel proposal search.
    int32_t lastSearchFills = 0;
    // The last detector zone named as no pixel range (empty while it is one).
    std::string reportedZone;

    IVQRoot* Root() const;
    int32_t Key() const;

    // Hardware/Motors/<motor>/<module>, Params/<module>.
    CVQVar Motor(CVQStatus* ctx, int32_t motorKey) const;
    CVQVar Motor(CVQStatus* ctx, const char* motor) const { return Motor(ctx, Hash(motor)); }
    CVQVar Par(CVQStatus* ctx) const { return Params(ctx, Key()); }
    VQSorvexAxis Axis(CVQStatus* ctx, int32_t motorKey) const;
    static int32_t Hash(const char* name) { return static_cast<int32_t>(GetHash(name)); }

    // The motor service of the root.
    double Value(const char* motor, CVQStatus* ctx, uint32_t flags = 0, double* value = nullptr) const;
    double StepsToValue(const char* motor, int32_t steps, CVQStatus* ctx) const;
    int32_t ValueToSteps(const char* motor, double value, CVQStatus* ctx) const;
    void MoveAtOnce(const char* motor, double position, CVQStatus* ctx) const;
    // Display unit name (Info/NameUnits/<Info/IndexUnit>).
    std::string DisplayUnit(CVQStatus* ctx) const;
    // The device node of a selector's module (Hardware/Devices/<position of
    // `selector`>), "Instrument" or "Detector". A position that is no module
    // key (0 without such a module, a small number, one past the integer
    // range) names no device, never the device at that place in the list.
    CVQVar SelectedDevice(const char* selector, CVQStatus* ctx) const;
    CVQVar InstrumentDevice(CVQStatus* ctx) const { return SelectedDevice("Instrument", ctx); }

    // Motor order (electronics connection).
    int32_t DriveMotor(int32_t motorKey, int32_t target, const VQSorvexAxis& axis, CVQStatus* ctx);
    int32_t SetMotorState(int32_t motorKey, int32_t state, CVQStatus* ctx);
    void SelectPathMotors(int32_t motorKey, int32_t target, CVQStatus* ctx);
    void UpdateSpectrographMode(CVQStatus* ctx);
    int32_t CheckForemonoSync(CVQStatus* ctx, int32_t request);
    int32_t CheckLaserSafety(double* proposal, CVQStatus* ctx, double wavelength);
    int32_t ZonePixels(const double* geometry, CVQStatus* ctx);

    // Hooks and commands.
    int32_t OnMotor(int32_t motorKey, int32_t target, CVQStatus* ctx);
    int32_t OnIdle(CVQStatus* ctx);
    int32_t OnAcqTrigger(int32_t first, CVQStatus* ctx);
    int32_t Oper(int32_t operation, int32_t kind, CVQStatus* ctx);
    int32_t OnConfigTree(IVQWidger* w, CVQStatus* ctx);
    int32_t OnSetupTree(IVQWidger* w, CVQStatus* ctx);
    int32_t OnPreMono(IVQWidger* w, CVQStatus* ctx);
    int32_t OnSpectroMenu(IVQWidger* w, CVQStatus* ctx);
    int32_t OnAlignSlit(IVQWidger* w, CVQStatus* ctx, int32_t slit);
    int32_t OnInstrGratings(IVQWidger* w, CVQStatus* ctx);

private:
    int32_t SpectroMove(int32_t motorKey, int32_t& target, CVQStatus* ctx, bool& done);
    int32_t PremonoMove(int32_t& target, CVQStatus* ctx, bool& done);
    void RecalibrateSlit(int32_t motorKey, int32_t& target, CVQStatus* ctx);
    int32_t Calibrate(int32_t operation, int32_t kind, CVQStatus* ctx);
    int32_t ReportMissingBoard(CVQStatus* ctx);
    // The link settings of the configuration, once, before the board search.
    void LoadLinkSettings(CVQStatus* ctx);
    bool Ask(const char* text, const char* title, CVQStatus* ctx) const;
    bool SecurityActive(CVQStatus* ctx) const;
    void SetLaserShutter(int32_t state, CVQStatus* ctx) const;
};

CVQV58000& Driver();
CVQModuleState& V58000Module();
// Clears the calibration offsets of the spectrograph or premonochromator after
// a counter reset (the long form after a reset seen by a query).
void ClearCalibrationAfterReset(CVQV58000& d, int32_t motorKey, bool longForm, CVQStatus* ctx);
// Writes the 26 motor classes of the device tree (old: the configuration
// predates the switch outputs).
void WriteDeviceTree(CVQStatus* ctx, int32_t moduleKey, bool old);
// The command key text of an operation's widget.
int32_t OperProc(void* object, int32_t operation, int32_t kind, CVQStatus* ctx);
