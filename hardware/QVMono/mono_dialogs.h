#pragma once
// The monochromator's dialogs as models without a toolkit: each reads the
// driver into a form (mono_form.h), and its buttons write the values back.
// Run shows the form through the dialog service (the setup test's Show, as a
// modeless window); headless the service skips it, so nothing is written.
// Cancel never writes.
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

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hardware/QVMono/mono_form.h"
#include "hardware/support/qv_err_handler.h"

class CMonoWork;

class CMonoConfig {
public:
    explicit CMonoConfig(CMonoWork& driver);
    CMonoForm Form();
    // "apply", "ok" (apply), "accessories"; the answer for the dialog.
    std::u16string Act(const std::u16string& action, const MonoFormValues& values);
    int32_t Run();

private:
    // What the comm type `commType` frees and locks; the Port edit shows the
    // port held.
    MonoFormValues Layout(int32_t commType) const;

    CMonoWork& m_Driver;
    // The dialog's own record: its failures are shown (log and display),
    // whatever display mode the driver's record has.
    CQVErrHandler m_ErrorRecord;
    // The port held: the stored one, the COM list's choice or the one applied.
    int32_t m_Port = 0;
    // The serial settings held: a list with no entry chosen (a stored value
    // it does not offer) writes them back as they were.
    int32_t m_BaudRate = 19200, m_DataBits = 8, m_Parity = 0, m_StopBits = 0;
    // The log level held, written back when its list offers no entry for it.
    int32_t m_LogLevel = 0;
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
    // "Clear", an offset or the use of offsets changed: OK warns that the
    // hardware must be initialised again.
    bool m_OffsetsChanged = false;
};

// The advanced dialog keeps what the user edits until OK: the overloaded
// parameters as rows (name, type text, value text; the first row first), the
// exit ports' tilt angle, focal length and pixel direction, and the detector
// held for each port. Form() opens it from the driver. Actions: "name" (a
// name chosen), "add", "remove" (the selected rows in "rows" as "0,2"),
// "clear", "port" (an exit port chosen), "detector" (a detector chosen), "ok".
class CMonoAdvancedConfig {
public:
    struct Row {
        std::u16string name, type, value;
    };
    struct Detector {
        std::u16string name, id;  // "<None>" has no id
    };

    explicit CMonoAdvancedConfig(CMonoWork& driver);
    CMonoForm Form();
    std::u16string Act(const std::u16string& action, const MonoFormValues& values);
    int32_t Run();

    const std::vector<Row>& Rows() const { return m_Rows; }
    const std::vector<Detector>& Detectors() const { return m_Detectors; }

private:
    struct PortSet {
        double tilt = 0.0, focal = 0.0;
        bool direction = false;
    };
    void Open();
    PortSet& Set(int32_t port) { return port == 3 ? m_Lateral : m_Axial; }
    std::u16string& HeldDetector(int32_t port);
    // The edits of the selected port into its set; false (and the message)
    // for a number the edits cannot be read as: nothing is stored then.
    bool StoreEdits(const MonoFormValues& values, std::u16string* message);
    std::u16string Add(const MonoFormValues& values);
    std::u16string Remove(const MonoFormValues& values);
    std::u16string Ok();
    // The rows as the table shows them: cells by tabs, rows by '\v'.
    std::u16string RowsText() const;
    // The answer that shows the rows (and a selected row, -1 none).
    std::u16string ShowRows(int32_t selected) const;
    MonoFormValues PortValues() const;
    // The place in the detector list of the one the driver holds for the
    // selected port, -1 when none of the list's is.
    int32_t HeldDetectorPlace() const;
    std::vector<std::u16string> PortNames() const;

    CMonoWork& m_Driver;
    bool m_bOpened = false;
    int32_t m_DbId = 0;
    std::vector<Row> m_Rows;
    PortSet m_Axial, m_Lateral;
    std::u16string m_DetectorAxial, m_DetectorLateral, m_DetectorIntermediate;
    std::vector<Detector> m_Detectors;
    int32_t m_Port = 2;  // 2 front exit, 3 side exit, 4 front intermediate
    // OK wrote the changes: once the dialog is down, Run says they need a
    // new initialisation.
    bool m_bSaved = false;
    // Shows a change OK could not store.
    CQVErrHandler m_ErrorRecord;
};

// What a setup button answers while another caller has the driver.
inline constexpr const char16_t* kMonoSetupBusy =
    u"The monochromator is busy with another request.  Try again.";

// Modeless: Show puts its window up and returns; the window's buttons come
// to Act on the dialog's thread for as long as this model lives.
class CMonoSetup : public std::enable_shared_from_this<CMonoSetup> {
public:
    explicit CMonoSetup(CMonoWork& driver);
    CMonoForm Form();
    std::u16string Act(const std::u16string& action, const MonoFormValues& values);
    // The window shown (made anew after its user closed it, else raised).
    void Show();
    void Hide();
    // The window's id with the dialog service.
    uint64_t WindowId() const { return reinterpret_cast<uintptr_t>(this); }

private:
    // Reports a raised error through the device's record; the dialog stays.
    template <class Body>
    std::u16string Reported(const char* function, Body&& body);
    CMonoWork& m_Driver;
    // The dialog's own record: its errors are shown whatever display mode
    // the driver's record has, and leave the driver's last error alone.
    CQVErrHandler m_ErrorRecord;
    // The densities listed in the window's grating list, cut to whole
    // numbers, by place; the list is filled once per window.
    std::vector<int32_t> m_GratingData;
    bool m_bGratingsListed = false;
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
