#pragma once
// A monochromator controller as the monochromator component sees it: one
// standard command in, its outputs out. The grating drive takes time that
// grows with the distance (on the process clock, so the test clock ends a
// move at once), the accessories (turret, slits, mirrors, shutter) have a
// busy flag of their own, and the turret, slit, mirror, shutter, layout,
// laser, lid and key state is kept. An unknown command answers E_FAIL.
// Faults the tests inject: silence (every command fails as a time-out), a
// drive that stays busy, a controller that knows no layouts.
//
// Thread-safe: a device's initialisation worker and its client may call at
// once.

#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <optional>

#include "hardware/QVSystemLib/qv_command_enums.h"
#include "platform/com/variant.h"
#include "platform/os/clock.h"

namespace mono_testing {

using PersonaValues = std::map<int32_t, kestrola::com::Variant>;

struct MonoMotionModel {
    // Drive time: a fixed settle time plus the distance at this rate.
    std::chrono::milliseconds settle{20};
    double nanometresPerSecond = 100.0;
    // Every accessory move takes this long.
    std::chrono::milliseconds accessoryMove{50};
};

class MonoControllerPersona {
public:
    explicit MonoControllerPersona(MonoMotionModel model = {});

    // The command's answer; outputs are added to `outputs`.
    HRESULT Handle(QVSYSTEMLIBLib::qvStdCmdSet command, const PersonaValues& inputs,
                   PersonaValues& outputs);

    // Faults.
    void SetSilent(bool silent);
    void SetStuckBusy(bool stuck);
    // The layout commands answer E_FAIL, as on a controller without layouts.
    void SetWithoutLayouts(bool without);
    // The drive's travel: a move outside it is answered with the status
    // 0x00040604 (a success code: the target is out of range) and the drive
    // stays where it is, as the serial controllers answer.
    void SetDriveRange(double lowest, double highest);

    // State the tests look at or set.
    double Wavelength() const;
    int32_t Turret() const;
    double Slit(int32_t location) const;
    int32_t Mirror(int32_t mirror) const;
    int32_t Shutter() const;
    int32_t Layout() const;
    void SetLidOpen(bool open);
    void SetKeySwitchOn(bool on);
    void SetSystemType(int16_t type);
    // The shutter position the controller reports from now on (a faulty
    // controller may report one that no shutter state has).
    void SetShutter(int32_t state);
    // The bias level last set for a channel, if any.
    std::optional<int32_t> BiasLevel(int32_t channel) const;
    // When the drive's present move ends.
    kestrola::os::Clock::time_point DriveDoneAt() const;
    // The grating drive's speeds: lowest and highest step frequency, ramp time.
    struct DriveSpeeds {
        double minimum = 0.0, maximum = 0.0, ramp = 0.0;
    };
    DriveSpeeds Speeds() const;
    void SetSpeeds(DriveSpeeds speeds);

private:
    bool DriveBusy() const;
    bool AccessoryBusy() const;
    void StartAccessoryMove();

    MonoMotionModel m_Model;
    mutable std::mutex m_Lock;
    bool m_Silent = false;
    bool m_StuckBusy = false;
    bool m_WithoutLayouts = false;
    double m_DriveLowest = -std::numeric_limits<double>::infinity();
    double m_DriveHighest = std::numeric_limits<double>::infinity();
    double m_Wavelength = 0.0;
    kestrola::os::Clock::time_point m_DriveDone{};
    kestrola::os::Clock::time_point m_AccessoryDone{};
    int32_t m_Turret = 0;
    std::array<double, 6> m_Slits{};
    std::array<double, 6> m_SlitSpeeds{};
    std::array<int32_t, 2> m_Mirrors{2, 2};
    int32_t m_Shutter = 0;
    int32_t m_Layout = 1;
    bool m_Backlash = true;
    bool m_LaserEnabled = false;
    int32_t m_LaserPower = 0;
    bool m_LidOpen = false;
    bool m_KeySwitchOn = true;
    int16_t m_SystemType = 1;
    std::map<int32_t, int32_t> m_BiasLevels;
    DriveSpeeds m_Speeds{100.0, 1000.0, 200.0};
};

}  // namespace mono_testing
