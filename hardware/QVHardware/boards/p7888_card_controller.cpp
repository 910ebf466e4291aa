#include "hardware/QVHardware/boards/p7888_card_controller.h"

#include <cmath>
#include <cstdint>

#include "hardware/PortLink/portlink_settings.h"
#include "hardware/support/error_prompt.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;
using namespace qvoutside;

std::atomic<bool> CQVP7888cardCtrlr::s_bLibraryHeld{false};

namespace {
constexpr int32_t kCard = 0;
constexpr const char* kPost = "CQVP7888cardCtrlr::PostCommandEx";
// The names the pre and send steps give a COM error they catch.
constexpr const char* kPreCaught = "CQVP7888cardCtrlr::::PreCommandEx";
constexpr const char* kSendCaught = "CQVP7888cardCtrlr::::SendCommandEx";
constexpr int32_t kFastMCS = 2;

// A device setting taken as a whole count: one no 32-bit count can hold
// (no number, infinite, out of range) is none.
int32_t wholeCount(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) return 0;
    return static_cast<int32_t>(value);
}

// A sweep count the card reports, cut to a whole count: past the 32-bit
// range it stops at the range's ends, and no number is none.
int32_t sweepCount(double sweeps) {
    if (std::isnan(sweeps)) return 0;
    if (sweeps >= 2147483647.0) return INT32_MAX;
    if (sweeps <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(sweeps);
}

// The preset flags are one byte in the record's first field: a change keeps
// the field's other bytes.
void setFlag(int32_t& flags, int32_t bit, bool on) {
    const int32_t low = on ? (flags | bit) & 0xFF : (flags & ~bit) & 0xFF;
    flags = (flags & ~0xFF) | low;
}
}  // namespace

int32_t qvp7888::BinWidthExponent(double dwell) {
    if (!(dwell > 0)) return 0;
    // A hair above the exact powers of two, so 2 ns is exponent 1.
    const double exponent = std::log(dwell * 1e9) / std::log(2.0) + 1e-9;
    // An infinite dwell has no exponent that converts: taken as none.
    if (!std::isfinite(exponent)) return 0;
    return exponent < 0 ? 0 : static_cast<int32_t>(exponent);
}

CQVP7888cardCtrlr::CQVP7888cardCtrlr(const qvstream& stream)
    : CQVCountingCardCtrlr(stream, s_bLibraryHeld) {
    m_strControllerName = u"P7888";
}

CQVP7888cardCtrlr::~CQVP7888cardCtrlr() {
    release();
}

void CQVP7888cardCtrlr::release() {
    if (!m_bHolding) return;
    if (m_Leave) m_Leave();
    m_Leave = nullptr;
    letGoOfLibrary();
}

bool CQVP7888cardCtrlr::IsHardwarePresent() {
    if (!holdLibrary("CQVP7888cardCtrlr::IsHardwarePresent", "P7888")) return false;
    if (!m_Dll.openByName("P8881ELB.DLL", kestrola::hw::driverFolders())) {
        QVErrorPrompt().Ask({u"Cannot find P8881ELB.DLL for P7888 card.", u"", MB_OK});
        release();
        return false;
    }
    m_Set = m_Dll.function<qvp7888::SetFn>("SetP88");
    m_Get = m_Dll.function<qvp7888::SetFn>("GetP88");
    m_SetData = m_Dll.function<qvp7888::SetDataFn>("SetDataP88");
    m_Status = m_Dll.function<qvp7888::StatusFn>("StatusP88");
    m_Start = m_Dll.function<qvp7888::StartFn>("StartP88");
    m_Halt = m_Dll.function<qvp7888::CardFn>("HaltP88");
    m_Erase = m_Dll.function<qvp7888::CardFn>("EraseP88");
    m_Leave = m_Dll.function<qvp7888::LeaveFn>("LeaveP88");
    if (!m_Set || !m_Get || !m_SetData || !m_Status || !m_Start || !m_Halt || !m_Erase ||
        !m_Leave) {
        QVErrorPrompt().Ask({u"Cannot find P8881ELB.DLL for P7888 card.", u"", MB_OK});
        release();
        return false;
    }
    if (m_Set(kCard, &m_Board, &m_Settings, &m_Preset, &m_Threshold, &m_Extra) != 0) {
        release();
        return false;
    }
    char text[64];
    std::snprintf(text, sizeof text, "P7888-1E serial no: %.2d\n", m_Board.serial);
    QVErrorPrompt().Ask({Wide(text), u"", MB_OK});
    AddSupportedDeviceType(qvDevTypeTCSPCdata);
    m_SetData(kCard, 1, &m_pCell);
    if (m_Erase(kCard) != 0) {
        release();
        return false;
    }
    return true;
}

void CQVP7888cardCtrlr::readStatus() {
    if (m_bHolding) m_Status(kCard, &m_StatusRecord);
}

bool CQVP7888cardCtrlr::ConfigureAndStart(double dwell, int32_t channels, int32_t sweeps,
                                          double runTime) {
    if (!m_bHolding) return false;
    const bool erase = m_nAccumulate == 0;
    if (erase) m_Erase(kCard);
    // The bin width and the channels are written one after the other, so a
    // sweep length the card refuses does not take the new bin width with it.
    m_Get(kCard, nullptr, &m_Settings, nullptr, nullptr, nullptr);
    m_Settings.exponent = qvp7888::BinWidthExponent(dwell);
    m_Set(kCard, nullptr, &m_Settings, nullptr, nullptr, nullptr);
    m_Get(kCard, nullptr, &m_Settings, nullptr, nullptr, nullptr);
    m_Settings.range = m_Settings.rangeCopy = channels;
    if (m_Set(kCard, nullptr, &m_Settings, nullptr, nullptr, nullptr) == 0) {
        m_nChannels = channels;
    } else {
        // The card kept its settings, and its array is as long as they say.
        m_Trace.Trace(m_Logger, 1,
                      "[CQVP7888cardCtrlr::SendCommandEx] The card refused %d channels", channels);
        m_Get(kCard, nullptr, &m_Settings, nullptr, nullptr, nullptr);
        m_nChannels = m_Settings.range;
    }
    m_Get(kCard, nullptr, nullptr, &m_Preset, nullptr, nullptr);
    m_Preset.sweeps = sweeps;
    setFlag(m_Preset.flags, 4, sweeps != 0);
    m_Preset.runTime = runTime;
    setFlag(m_Preset.flags, 1, runTime != 0.0);
    m_Set(kCard, nullptr, nullptr, &m_Preset, nullptr, nullptr);
    return m_Start(1, erase ? 0 : 1) == 0;
}

HRESULT CQVP7888cardCtrlr::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    // A write goes to the array the card publishes now: a start may have
    // given it a new one since the last read.
    if (cmd == qv_std_detector_set_data && m_pCell) m_pView = m_pCell;
    if (cmd == qv_std_detector_set_data &&
        channelIndex(ParamLong(in, qv_pid_RMnumber), ParamBool(in, qv_pid_Reverse)) < 0)
        return PostFailure(m_ErrHandler, E_INVALIDARG, "No such channel",
                           "CQVP7888cardCtrlr::PreCommandEx", m_strControllerName);
    // A start takes its settings from its device: without one the card
    // would be set up with nothing and its counts lost.
    if (cmd == qv_std_detector_start && ParamLong(in, qv_pid_mode) == kFastMCS &&
        !countingDevice(in)) {
        m_Trace.Trace(m_Logger, 1, "[CQVP7888cardCtrlr::PreCommandEx] No device %d",
                      ParamLong(in, qv_pid_index_device_number));
        return PostFailure(m_ErrHandler, E_INVALIDARG, "No such device",
                           "CQVP7888cardCtrlr::PreCommandEx", m_strControllerName);
    }
    try {
        return CQVCountingCardCtrlr::PreCommandEx(cmd, in);
    } catch (const _com_error& error) {
        return PostComError(m_ErrHandler, error, kPreCaught, u"");
    }
}

HRESULT CQVP7888cardCtrlr::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    try {
        return sendCommand(cmd, in);
    } catch (const _com_error& error) {
        return PostComError(m_ErrHandler, error, kSendCaught, u"");
    }
}

HRESULT CQVP7888cardCtrlr::sendCommand(qvStdCmdSet cmd, IQVParameterList* in) {
    switch (cmd) {
        case qv_std_detector_start: {
            if (ParamLong(in, qv_pid_mode) != kFastMCS) return S_OK;
            const ComPtr<IQVSystemReqd> device = countingDevice(in);
            auto property = [&](qvDeviceConfigProperty id) { return settingOf(device.get(), id); };
            if (!ConfigureAndStart(property(qvDevConfigDwellTime),
                                   wholeCount(property(qvDevConfigNbChannelsPerSweep)),
                                   wholeCount(property(qvDevConfigMCSSweepPreset)),
                                   wholeCount(property(qvDevConfigRunTimePreset))))
                m_Trace.Trace(m_Logger, 1, "[CQVP7888cardCtrlr::SendCommandEx] No start");
            return S_OK;
        }
        case qv_std_detector_stop:
            if (m_bHolding) m_Halt(1);
            return S_OK;
        case qv_std_detector_reset_data:
            if (m_bHolding) m_Erase(kCard);
            return S_OK;
        case qv_std_detector_set_data: {
            const int32_t index =
                channelIndex(ParamLong(in, qv_pid_RMnumber), ParamBool(in, qv_pid_Reverse));
            if (index < 0) return E_INVALIDARG;
            m_pView[index] = ParamLong(in, qv_pid_parameter_value);
            m_pCell = m_pView;
            m_SetData(kCard, 1, &m_pCell);
            return S_OK;
        }
        case qv_std_set_nbofsweeps:
            m_nAccumulate = ParamLong(in, qv_pid_parameter_value);
            return S_OK;
        case qv_std_control_hardware:
            return S_OK;
        default:
            return CQVCountingCardCtrlr::SendCommandEx(cmd, in);
    }
}

HRESULT CQVP7888cardCtrlr::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in,
                                         IQVParameterList* out) {
    // A channel outside the array is refused with its own posted error,
    // which goes to the caller as it stands.
    bool refused = false;
    try {
        return postCommand(cmd, in, out, &refused);
    } catch (const _com_error& error) {
        if (refused) throw;
        return PostComError(m_ErrHandler, error, kPost, m_strControllerName);
    }
}

HRESULT CQVP7888cardCtrlr::postCommand(qvStdCmdSet cmd, IQVParameterList* in,
                                       IQVParameterList* out, bool* refused) {
    switch (cmd) {
        case qv_std_detector_status:
            readStatus();
            AddOutput(out, qv_pid_parameter_value, Variant(m_StatusRecord.started == 1));
            return S_OK;
        case qv_std_detector_get_data: {
            readStatus();
            m_pView = m_pCell;
            return answerChannel(in, out, kPost, refused);
        }
        case qv_std_controller_specific_parameter_supported:
            AddOutput(out, qv_pid_parameter_value, Variant(ParamLong(in, qv_pid_mode) == kFastMCS));
            return S_OK;
        case qv_std_get_runtime:
            readStatus();
            AddOutput(out, qv_pid_parameter_value, Variant(m_StatusRecord.runTime));
            return S_OK;
        case qv_std_get_nbofsweeps:
            readStatus();
            AddOutput(out, qv_pid_parameter_value, Variant(sweepCount(m_StatusRecord.sweeps)));
            return S_OK;
        case qv_std_get_command_implementation: {
            const int32_t asked = ParamLong(in, qv_pid_device_type);
            const bool implemented =
                asked == qv_std_detector_start || asked == qv_std_detector_status ||
                asked == qv_std_detector_stop || asked == qv_std_detector_get_data ||
                asked == qv_std_detector_reset_data ||
                asked == qv_std_controller_specific_parameter_supported ||
                asked == qv_std_get_runtime || asked == qv_std_detector_set_data ||
                asked == qv_std_get_nbofsweeps || asked == qv_std_set_nbofsweeps ||
                asked == qv_std_get_command_implementation;
            AddOutput(out, qv_pid_parameter_value, Variant(implemented));
            return S_OK;
        }
        case qv_std_detector_start:
        case qv_std_detector_stop:
        case qv_std_detector_reset_data:
        case qv_std_detector_set_data:
        case qv_std_set_nbofsweeps:
        case qv_std_control_hardware:
            return S_OK;
        default:
            return CQVCountingCardCtrlr::PostCommandEx(cmd, in, out);
    }
}
