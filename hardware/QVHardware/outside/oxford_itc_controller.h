#pragma once
// Oxford Instruments ITC502 and ITC503 cryostat temperature controllers on a
// serial line: one-letter commands ended with CR ("X" status, "C3" remote
// and unlocked, "A1" heater auto, "R1" temperature, "R0" set point,
// "T<value>" set point). The instruments count in kelvin; these classes
// convert to and from degrees Celsius themselves (no device converter).
// The two differ only in how a reading and the set-point value are written.
//
// The probe needs a valid status reply before it puts the instrument in
// remote; a reading that gets no reply fails (kNoReply) instead of reading
// as 0 K, and a heater switch or set point the port does not take fails the
// command. A set point the instrument refuses, or outside 77 K to 300 K, is
// traced and the command succeeds.

#include <optional>

#include "hardware/QVHardware/outside/generic_temp_controller.h"

class CQVOxfordTempControl : public CQVGenericTempCtrlr {
public:
    static constexpr double kKelvinOffset = 273.15;
    static constexpr double kLowestKelvin = 77.0;
    static constexpr double kHighestKelvin = 300.0;

    ~CQVOxfordTempControl() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    bool IsHardwarePresent() override;

    // Instrument routines (each flushes the input before its request).
    // True when a status reply with a control digit came.
    bool ReadStatus();
    bool SetRemote(bool on);
    bool SetLocked(bool on);
    bool SetHeaterAuto(bool on);
    // Degrees Celsius; none without a reply that holds a number.
    std::optional<double> ReadTemperature() { return readCelsius("R1"); }
    std::optional<double> ReadSetPoint() { return readCelsius("R0"); }
    bool WriteSetPoint(double celsius);

    bool IsRemote() const { return m_bRemote; }
    bool IsLocked() const { return m_bLocked; }
    bool IsGasAuto() const { return m_bGasAuto; }
    bool IsHeaterAuto() const { return m_bHeaterAuto; }

protected:
    CQVOxfordTempControl(const qvstream& stream, const char* name);
    // The kelvin value of an "R" reply; none when it holds none.
    virtual std::optional<double> parseKelvin(const std::string& reply) const = 0;
    virtual std::string setPointText(double kelvin) const = 0;

private:
    std::optional<double> readCelsius(const char* command);
    // Flushes the input and sends `text`; a failure the port reports is
    // kept for failUnsent and thrown on.
    void send(const char* text);
    // The switch or set point the port did not take (during this command)
    // fails under the class's name, posted; S_OK when every line went out.
    HRESULT failUnsent();
    std::string function(const char* step) const;

    std::string m_strName;
    bool m_bFound = false;
    HRESULT m_hrSendFailure = S_OK;
    bool m_bRemote = false, m_bLocked = false, m_bGasAuto = false, m_bHeaterAuto = false;
    double m_dHighLimit = 26.85;
    double m_dLowLimit = -196.15;
};

class CQVOxfordTempControl_ITC502 : public CQVOxfordTempControl {
public:
    explicit CQVOxfordTempControl_ITC502(const qvstream& stream);

protected:
    // Characters 3 to 6 are the whole kelvin, character 7 the tenths.
    std::optional<double> parseKelvin(const std::string& reply) const override;
    // Tenths of a kelvin, to the nearest tenth.
    std::string setPointText(double kelvin) const override;
};

class CQVOxfordTempControl_ITC503 : public CQVOxfordTempControl {
public:
    explicit CQVOxfordTempControl_ITC503(const qvstream& stream);

protected:
    // Everything after the first character, with its decimal point.
    std::optional<double> parseKelvin(const std::string& reply) const override;
    // Kelvin with two decimals.
    std::string setPointText(double kelvin) const override;
};
