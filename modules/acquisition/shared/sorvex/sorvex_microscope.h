#pragma once
// What the microscope spectrometers on a pair of serial motor-controller
// boards do alike: their motor and position nodes, the settle wait of the
// "Motor" hook, the couplings their motor requests share (the polarisation
// modules set by hand, the entrance's acquisition flag, the diode's
// detector, the laser shutter closed around a filter move, the backlash
// approach), the edge filter's mount prompt and cut-off default, and the
// configuration-page sections they show the same way.
//
// Each driver's instrument derives from CVQSorvexMicroscope and gives its
// own motor request as Move(): the shared couplings re-enter it, so a
// coupled motor takes the driver's own path.

#include <chrono>
#include <cstdint>
#include <string>

#include "sdk/name_key.h"
#include "sdk/vq_module.h"
#include "sdk/vq_panel.h"

class CVQSorvexMicroscope {
public:
    explicit CVQSorvexMicroscope(CVQModuleState& module) : m_module(module) {}
    virtual ~CVQSorvexMicroscope() = default;
    CVQSorvexMicroscope(const CVQSorvexMicroscope&) = delete;
    CVQSorvexMicroscope& operator=(const CVQSorvexMicroscope&) = delete;

    // The driver's motor request; couplings call it again for other motors.
    virtual int32_t Move(int32_t motorKey, int32_t target, CVQStatus* ctx) = 0;

    IVQRoot* Root() const { return m_module.Root(); }
    int32_t Key() const { return m_module.Key(); }
    static int32_t Hash(const char* name) { return static_cast<int32_t>(GetHash(name)); }
    // "Hardware"/"Motors"/<motor>/<own key> and "Common"/"MotorPos"/<motor>/<own key>.
    CVQVar Motor(CVQStatus* ctx, int32_t motorKey) const;
    CVQVar Motor(CVQStatus* ctx, const char* name) const { return Motor(ctx, Hash(name)); }
    CVQVar Pos(CVQStatus* ctx, int32_t motorKey) const;
    CVQVar Pos(CVQStatus* ctx, const char* name) const { return Pos(ctx, Hash(name)); }

    // A motor is fitted when its record exists without the "not fitted" mode bit.
    bool Fitted(CVQStatus* ctx, const char* motor) const;
    // The measurement kind (0 Raman, 1 PL, 2 ULF); Raman without the selector.
    int32_t MeasurementMode(CVQStatus* ctx) const;
    std::string UnitName(CVQStatus* ctx, int32_t index) const;

    // How a driver gives a polariser the calibration of a selector's element
    // from its "Chooser" tables: a is the element's factor (0: none), b its offset.
    using ChooserApply = void (*)(const CVQVar& linked, int32_t entry, double& a, double& b);

protected:
    // The "Motor" hook waits for the latest settle deadline of the motors it
    // moved, in steps of at most 100 ms so that a stop ends it.
    void WaitForSettle(CVQStatus* ctx) const;

    // "PolSel1", "PolSel2": a polarisation module is set by hand; the linked
    // polariser takes the new module's calibration through `apply`. E_FAIL
    // when the operator cancels; S_OK for any other motor.
    int32_t SelectPolariser(int32_t motorKey, int32_t value, ChooserApply apply, CVQStatus* ctx);
    // "Pol1" or "Pol2" behind a selector whose last element (no module) is
    // chosen keeps only its position; true then.
    bool KeepPolariserOutOfBeam(int32_t motorKey, int32_t value, const CVQVar& entry,
                                CVQStatus* ctx);
    // The approach from the side "Back" names: past the target first, then onto it.
    int32_t MoveWithBacklash(int32_t motorKey, int32_t target, CVQStatus* ctx);
    // "Entrance": the third entrance sets bit 0x800 of the acquisition's "AcqExt".
    void FlagEntrance(int32_t motorKey, int32_t value, CVQStatus* ctx) const;
    // "Diode": the selector switches the detector's run mode.
    void RunDiodeDetector(int32_t motorKey, int32_t value, CVQStatus* ctx) const;
    // "MonoHead": the head's position is kept and the detection path follows
    // the detector.
    void FollowMonoHead(int32_t motorKey, int32_t value, CVQStatus* ctx);

    // The laser shutter closes for a filter move (remembered in
    // shutterMemory) and reopens after the filter's last step.
    void CloseShutterForFilter(int32_t motorKey, CVQStatus* ctx);
    void ReopenShutterAfterFilter(int32_t motorKey, CVQStatus* ctx);

    // The prompt for a filter mount changed by hand: the injection/rejection
    // mount (with the measurement kind's prefix and the mount type) or the
    // edge filter mount. E_FAIL, with the acquisition stopped, when refused.
    int32_t AskMountChange(int32_t laserKey, int32_t target, bool injection, int32_t mode,
                           const std::string& type, CVQStatus* ctx);
    // After a reference run of the cut-off motor its stored default takes
    // over again for the laser (and the Raman unit is reset); true then.
    bool RestoreCutDefault(int32_t mode, int32_t laser, CVQStatus* ctx);
    // The mode whose cut-off limits the "EdgeCut" motor takes, or -1 when it
    // takes none: not fitted, or PL (marked in the set-up's "EdgeCut" flag,
    // which the other modes clear).
    int32_t EdgeCutSetupMode(CVQStatus* ctx) const;

    // The fans' set points ("Temperature") when "TempMode" regulates one and
    // they changed since the last order, which they become; false otherwise.
    bool TakeChangedSetPoints(CVQStatus* ctx, int32_t& t0, int32_t& t1);

    std::chrono::steady_clock::time_point deadline{};
    // The laser shutter's position closed for a filter move, restored after it.
    int32_t shutterMemory = 0;
    // The fans' set points last sent.
    int32_t setPoints[2] = {0, 0};

private:
    CVQModuleState& m_module;
};

// The configuration-page sections both drivers show alike.

// A folding frame of the pages, its word at "Widgets"/<own key>/<title>.
void OpenMicroscopeFrame(CVQPanelWriter& panel, const char* title, int32_t initial, uint32_t orWord,
                         int32_t columns);
// "Delays (ms)": the settle delay of each fitted switching motor (types 2, 3, 7).
void BuildMotorDelaysFrame(CVQPanelWriter& panel, const CVQVar& config, int32_t moduleKey);
// Which "Order" entry a detector's exit chooser edits: the detector's own
// index, or its row among the detectors shown.
enum class VQExitSlot { Detector, Row };
// The grid `group` of the detectors not skipped by the record's "Skip" bits:
// their names, the "Exit" switch and each one's exit chooser.
void BuildDetectorExits(CVQPanelWriter& panel, const CVQVar& detector, int32_t group, VQExitSlot slot);
// "Temperature": the two fans' set points, each with its switch.
void BuildFansFrame(CVQPanelWriter& panel, const CVQVar& device);
// The measurement kind's chooser (its third entry hidden by the selector's
// skip bit 2) in the grid `group`.
void BuildMeasurementChooser(CVQPanelWriter& panel, const CVQVar& measurement,
                             const CVQVar& measMode, int32_t group);
// The fibre injection motor's kind ("DC" or "DC 50") in the grid `group`.
void BuildInjectionKind(CVQPanelWriter& panel, const CVQVar& injection, int32_t group);
