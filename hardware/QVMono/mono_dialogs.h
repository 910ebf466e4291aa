#pragma once
// The monochromator's dialogs as models without a toolkit: each reads the
// driver into a form (mono_form.h), and its buttons write the values back.
// Run shows the form through the dialog service; headless the service skips
// it, so nothing is written. Cancel never writes.
//   CMonoConfig           "Monochromator Configuration": name, device number,
//                         communication, logging, fixed wavelength
//   CMonoConfigAcc        "Monochromator Accessories Configuration": shutters,
//                         mirrors (both halves), turret and gratings, slits
//   CMonoAdvancedConfig   "Advanced Configuration": overloaded parameters and
//                         the exit ports' tilt, focal length, direction and
//                         detector
//   CMonoSetup            "Monochromator Setup Hardware Dialog": drive the
//                         monochromator by hand
//   CMonoCalibrationPrompt "Monochromator Calibration": the manual calibration

#include <string>

#include "hardware/QVMono/mono_form.h"

class CMonoWork;

class CMonoConfig {
public:
    explicit CMonoConfig(CMonoWork& driver) : m_Driver(driver) {}
    CMonoForm Form();
    // "apply", "ok" (apply), "accessories"; the answer for the dialog.
    std::u16string Act(const std::u16string& action, const MonoFormValues& values);
    int32_t Run();

private:
    CMonoWork& m_Driver;
};

class CMonoConfigAcc {
public:
    explicit CMonoConfigAcc(CMonoWork& driver) : m_Driver(driver) {}
    CMonoForm Form();
    std::u16string Act(const std::u16string& action, const MonoFormValues& values);
    int32_t Run();
    // Whether the second half's mirrors are shown.
    bool ShowsSecondHalf() const;

private:
    CMonoWork& m_Driver;
};

class CMonoAdvancedConfig {
public:
    explicit CMonoAdvancedConfig(CMonoWork& driver) : m_Driver(driver) {}
    CMonoForm Form();
    std::u16string Act(const std::u16string& action, const MonoFormValues& values);
    int32_t Run();

private:
    CMonoWork& m_Driver;
};

class CMonoSetup {
public:
    explicit CMonoSetup(CMonoWork& driver) : m_Driver(driver) {}
    CMonoForm Form();
    std::u16string Act(const std::u16string& action, const MonoFormValues& values);
    int32_t Run();

private:
    // Reports a raised error through the device's record; the dialog stays.
    template <class Body>
    std::u16string Reported(Body&& body);
    CMonoWork& m_Driver;
};

class CMonoCalibrationPrompt {
public:
    CMonoCalibrationPrompt(CMonoWork& driver, std::u16string unitsName, double initialValue)
        : m_Driver(driver), m_Units(std::move(unitsName)), m_Initial(initialValue) {}
    CMonoForm Form();
    // "ok": empty when the reading is within the drive's limits (the value
    // is taken), else the out-of-range message.
    std::u16string Act(const std::u16string& action, const MonoFormValues& values);
    int32_t Run();
    double GetValue() const { return m_Value; }

private:
    CMonoWork& m_Driver;
    std::u16string m_Units;
    double m_Initial;
    double m_Value = 0.0;
};
