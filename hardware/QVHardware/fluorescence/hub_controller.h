#pragma once
// The accessory hub of the fluorescence lifetime instruments: the pulsed
// light source, a text display, the timing electronics, a temperature
// sensor, the photon-detection module (ZPD and zp03 potentiometers), up to
// three monochromators with shutters, polarizers, a sample changer, focus
// mounts and the I2C bus of its external port, all behind one-character
// commands with raw byte arguments (byte_frame.h) and one-byte answers.
//
// Device numbers index tables of three (monochromators, polarizers,
// shutters) or five (focus mounts): other numbers are refused with
// E_INVALIDARG, as is a lamp rate the hub does not have. The busy flags are
// atomics, read by other threads while a move runs; the home search of an
// external changer is bounded by kMaxHomePasses.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hardware/QVHardware/controller_base.h"
#include "hardware/QVHardware/outside/outside_support.h"

class CQVHubCtrlr : public CQVControllerBase {
public:
    static constexpr int32_t kPortTimeoutMs = 1500;
    static constexpr int32_t kMoveTimeoutMs = 60000;
    static constexpr int32_t kCalibrationTimeoutMs = 120000;
    static constexpr int32_t kShortTimeoutMs = 5000;
    static constexpr int32_t kTemperatureTimeoutMs = 3000;
    static constexpr int32_t kMaxHomePasses = 40;
    static constexpr int32_t kMonoCount = 3, kFocusCount = 5;

    explicit CQVHubCtrlr(const qvstream& stream);
    ~CQVHubCtrlr() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    bool IsHardwarePresent() override;

    // 1 "Excitation 1", 2 "Emission 1", 3 "Emission 2", else 99.
    static int32_t MonoIndexFromName(std::u16string_view name);
    // The lamp rate code of a frequency in Hz; none for a rate the hub lacks.
    static std::optional<uint8_t> RateCode(int32_t hertz);

    // External port (I2C) services.
    bool SwitchExternalPort(bool on);
    bool ProbeAddress(uint8_t address);
    uint8_t ReadRegister(uint8_t address);
    bool WriteRegister(uint8_t address, uint8_t value);
    bool ProbeExternal(uint8_t address);
    uint8_t ReadExternalConfig();
    bool CheckExternalPort(uint8_t address);

    // Motion (hub_motion.cpp).
    bool MoveMono(int32_t index, double target, double current);
    bool CalibrateAxis(int32_t axis);
    bool MovePolarizer(int32_t axis, double target, double current, int32_t stepsPerRev,
                       int32_t backlash);
    bool MoveSampleChanger(int32_t position, int32_t stepsPerRev, int32_t backlash, uint8_t address,
                           bool external);
    bool HomeSearch(uint8_t address, int32_t stepsPerRev, bool external, int32_t offset,
                    int32_t direction);
    bool CheckHub();
    void ReleaseExternal(uint8_t address);

    double FirmwareVersion() const { return m_dFirmwareVersion; }
    double MonoPosition(int32_t device) const { return m_adMonoPosition.at(device); }
    double PolarizerPosition(int32_t device) const { return m_adPolarizerPosition.at(device); }
    double SampleChangerPosition() const { return m_dSampleChangerPosition; }
    int32_t FocusPosition(int32_t device) const { return m_anFocusPosition.at(device); }
    bool HasTemperatureSensor() const { return m_bTemperatureSensor; }
    bool AnyMoving() const;
    const qvoutside::TraceRecord& Traces() const { return m_Trace; }

private:
    // Sends a frame (flushing the input first); the stirrer direction goes raw.
    void sendFrame(uint8_t command, const std::vector<uint8_t>& arguments);
    void sendRaw(const std::vector<uint8_t>& bytes);
    // One answer byte; none when it did not come in time.
    std::optional<uint8_t> readByte();
    void setTimeout(int32_t ms);
    void showText(const std::string& text);
    double readTemperature();
    double readFirmwareVersion();
    void decodeIdentity(uint8_t first, uint8_t second);
    // The byte at a bus address; none when it does not answer.
    std::optional<uint8_t> tryReadRegister(uint8_t address);
    // Read, change and write back one register of the bus; throws when it does not answer.
    void updateRegister(uint8_t address, uint8_t set, uint8_t clear);
    // True, with a trace line naming `kind` and `device`, when no device was found.
    bool tracedAbsent(const kestrola::com::ComPtr<IQVSystemReqd>& found, const char* kind,
                      int32_t device);
    int32_t monoIndexOf(int32_t device);
    kestrola::com::ComPtr<IQVSystemReqd> accessory(qvDeviceType type, int32_t device);
    int32_t configLong(IQVSystemReqd* device, QVSYSTEMLIBLib::qvDeviceConfigProperty property);
    // The commands of the photon-detection module (hub_pdm.cpp).
    bool sendDetectionModule(qvStdCmdSet cmd, IQVParameterList* in);
    bool postDetectionModule(qvStdCmdSet cmd, IQVParameterList* out);
    // The motion commands (hub_motion.cpp).
    bool sendMotion(qvStdCmdSet cmd, IQVParameterList* in);
    bool postMotion(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out);
    void writeBackDirection(IQVSystemReqd* changer);
    double askCalibrationValue();

    bool m_bPortValidated = false, m_bPortConfigOk = false;
    std::array<bool, 6> m_abModules{};
    bool m_bLightSourceGroup = false, m_bSpareGroup = false, m_bTimingGroup = false,
         m_bMonoGroup = false;
    bool m_bTemperatureSensor = false;
    double m_dFirmwareVersion = 0.0;
    std::array<double, kMonoCount> m_adMonoPosition{};
    std::array<double, kMonoCount> m_adPolarizerPosition{};
    std::array<int32_t, kMonoCount> m_anShutterMode{2, 2, 2};
    double m_dSampleChangerPosition = 3.0;
    int32_t m_nExternalDirection = 1;
    bool m_bExternalProbeOk = false;
    std::array<int32_t, kFocusCount> m_anFocusPosition{};
    std::atomic<bool> m_bCalibrating{false}, m_bMonoMoving{false}, m_bPolarizerMoving{false},
        m_bSampleChangerMoving{false}, m_bFocusMoving{false};
    std::u16string m_strPendingRateError;
    qvoutside::TraceRecord m_Trace;
};
