/*
 * Drives the counting card through function pointers taken from a library loaded at run time.
 * IsHardwarePresent has to succeed first: it claims the library, resolves the entry points, sends
 * the start-up records and obtains the address of the count array. A command is then checked in
 * PreCommandEx, carried out in SendCommandEx and answered in PostCommandEx, with commands not
 * handled here passed to the base class. The member records mirror the card's state, so they are
 * reread before a field is changed, and m_Status is refreshed before a time or sweep count is
 * reported from it.
 */
#include "hardware/QVHardware/fluorescence/mca3_card_controller.h"

#include <cmath>

#include "hardware/PortLink/portlink_settings.h"
#include "hardware/support/error_prompt.h"
#include "hardware/support/truncated_int.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;
using namespace qvoutside;

// One flag for the whole process, handed by reference to the base class in the constructor, so
// that all controller objects compete for the same claim.
std::atomic<bool> CQVMCA3cardCtrlr::s_bLibraryHeld{false};

namespace {
constexpr int32_t kCard = 0;
constexpr const char* kPost = "CQVMCA3cardCtrlr::PostCommandEx";
constexpr const char* kSend = "CQVMCA3cardCtrlr::SendCommandEx";

// Any signal type other than TTL gets the -0.4 V level. TTL gives (2.0 + 2.5) / 5.0 * 4096 =
// 3686.4, cut to 3686; the other branch gives 1720.32, cut to 1720.
int32_t inputCode(int32_t signal) {
    return qvmca3::ThresholdCode(signal == qvSignalIsTTLcompatible ? 2.0 : -0.4);
}
}  // namespace

CQVMCA3cardCtrlr::CQVMCA3cardCtrlr(const qvstream& stream)
    : CQVCountingCardCtrlr(stream, s_bLibraryHeld) {
    m_strControllerName = u"MCA3";
}

CQVMCA3cardCtrlr::~CQVMCA3cardCtrlr() {
    // Done in this destructor because release() needs m_Lib, which no longer exists when the base
    // destructor runs.
    release();
}

// Does nothing for a controller that does not hold the library, so it cannot close the library
// under another holder. The order matters: leave is called while its pointer is still set, the
// pointers are cleared next, and the claim is given up last, when this object can no longer call
// into the library.
void CQVMCA3cardCtrlr::release() {
    if (!m_bHolding) return;
    if (m_Lib.leave) m_Lib.leave();
    m_Lib = {};
    letGoOfLibrary();
}

// Once the library is claimed, each failing path below calls release() before it returns false; a
// path without it would keep the claim and shut out other controllers.
bool CQVMCA3cardCtrlr::IsHardwarePresent() {
    if (!holdLibrary("CQVMCA3cardCtrlr::IsHardwarePresent", "MCA3")) return false;
    if (!m_Dll.openByName("MCA3LIB.DLL", kestrola::hw::driverFolders())) {
        QVErrorPrompt().Ask({u"Cannot find driver for MCA3 card.", u"", MB_OK});
        m_Trace.Trace(m_Logger, 1, "Cannot find driver for MCA3 card.");
        release();
        return false;
    }
    m_Lib.set = m_Dll.function<qvmca3::SetFn>("SetMca3");
    m_Lib.get = m_Dll.function<qvmca3::SetFn>("GetMca3");
    m_Lib.setData = m_Dll.function<qvmca3::SetDataFn>("SetDataMca3");
    m_Lib.status = m_Dll.function<qvmca3::StatusFn>("StatusMca3");
    m_Lib.start = m_Dll.function<qvmca3::StartFn>("StartMca3");
    m_Lib.halt = m_Dll.function<qvmca3::CardFn>("HaltMca3");
    m_Lib.erase = m_Dll.function<qvmca3::CardFn>("EraseMca3");
    m_Lib.write = m_Dll.function<qvmca3::CardFn>("WriteMca3");
    m_Lib.newtime = m_Dll.function<qvmca3::NewtimeFn>("NewtimeMca3");
    m_Lib.leave = m_Dll.function<qvmca3::LeaveFn>("LeaveMca3");
    m_Lib.sweep = m_Dll.function<qvmca3::CardFn>("SweepMca3");
    m_Lib.advance = m_Dll.function<qvmca3::CardFn>("AdvanceMca3");
    m_Lib.makePulse = m_Dll.function<qvmca3::CardFn>("MakePulseMca3");
    // Sweep, advance and makePulse are left out of this check, so a library lacking them is still
    // accepted; new code that calls one of them has to test its pointer first.
    if (!m_Lib.set || !m_Lib.get || !m_Lib.setData || !m_Lib.status || !m_Lib.start ||
        !m_Lib.halt || !m_Lib.erase || !m_Lib.write || !m_Lib.newtime || !m_Lib.leave) {
        QVErrorPrompt().Ask({u"Cannot find driver for MCA3 card.", u"", MB_OK});
        release();
        return false;
    }
    // These values go to the card with the set call below. -0.4 V gives code 1720, 0.5 V gives
    // 2457, and 10 V on the 10 V scale gives 4096, which UnipolarCode limits to 4095.
    m_Threshold.start = m_Threshold.stop = m_Threshold.startCopy = qvmca3::ThresholdCode(-0.4);
    m_Threshold.halfVolt = qvmca3::ThresholdCode(0.5);
    m_Threshold.zeroBipolar = qvmca3::BipolarCode(0.0);
    m_Threshold.zeroUnipolar = qvmca3::UnipolarCode(0.0, 10.0);
    m_Analog.tenVolt = qvmca3::UnipolarCode(10.0, 10.0);
    m_Analog.lowLevel = qvmca3::UnipolarCode(0.08, 10.0);
    m_Analog.lowThreshold = qvmca3::UnipolarCode(0.06, 2.5);
    // The first call that hands over all five records. On failure active is cleared as well, which
    // is one of the two conditions readStatus tests before it asks the card for its status.
    if (m_Lib.set(kCard, &m_Board, &m_Settings, &m_Preset, &m_Threshold, &m_Analog) != 0) {
        m_Settings.active = 0;
        release();
        return false;
    }
    char text[96];
    std::snprintf(text, sizeof text, "MCA-3 type: %.2d\n serial no.: %.2d\n", m_Board.cardType,
                  m_Board.serial);
    QVErrorPrompt().Ask({Wide(text), u"", MB_OK});
    // Type 32 can do both kinds of counting, type 48 only TCSPC, and any other type neither.
    // cardType starts at 0, so both flags stay false unless the set call has filled in the board
    // record.
    m_bTCSPC = m_Board.cardType == 32 || m_Board.cardType == 48;
    m_bMCS = m_Board.cardType == 32;
    AddSupportedDeviceType(qvDevTypeTCSPCdata);
    // The library writes the address of its count array into m_pCell[0]. Channel reads and writes
    // go straight to that memory, so the pointer is only good until the library publishes the
    // array again.
    if (m_Lib.setData(kCard, 1, &m_Settings, &m_pCell[0],
                      reinterpret_cast<int32_t*>(&m_pCell[1])) != 0) {
        release();
        return false;
    }
    // Taken from the settings that setData was given, before the get call below can overwrite
    // them: this is the length that belongs to the published array.
    m_nArrayRange = m_Settings.range;
    m_Lib.get(kCard, &m_Board, &m_Settings, &m_Preset, &m_Threshold, &m_Analog);
    if (m_Lib.erase(kCard) != 0) {
        release();
        return false;
    }
    return true;
}

// Leaves m_Status as it was when the library is not held or the settings are not active, so a
// caller then sees the last known values, or zeros if none were ever read.
void CQVMCA3cardCtrlr::readStatus() {
    if (m_bHolding && m_Settings.active) m_Lib.status(kCard, &m_Status);
}

// Refreshes m_Status as a side effect, and callers rely on that when they use its times right
// afterwards. Without a held library and any earlier status the answer is false.
bool CQVMCA3cardCtrlr::IsAcquiring() {
    readStatus();
    return m_Status.started == 1;
}

// Sends the settings in separate steps, each one a reread, a change to one record and a set with
// null for the records left alone. The reread keeps the card's current values for the fields not
// changed here. Returns true when the card is counting already or accepts the start.
bool CQVMCA3cardCtrlr::ConfigureAndStart(double runTime, int32_t channels, double sweeps,
                                         double dwell, int32_t inputMode, int32_t startSignal,
                                         int32_t stopSignal) {
    if (!m_bHolding) return false;
    auto reread = [&] {
        m_Lib.get(kCard, &m_Board, &m_Settings, &m_Preset, &m_Threshold, &m_Analog);
    };
    reread();
    // Input mode 0 selects code 4 and mode 1 code 1; any other value keeps the mode just read from
    // the card.
    if (inputMode == 0) m_Settings.inputMode = 4;
    if (inputMode == 1) m_Settings.inputMode = 1;
    m_Lib.set(kCard, &m_Board, &m_Settings, nullptr, nullptr, nullptr);
    reread();
    m_Threshold.start = inputCode(startSignal);
    m_Threshold.stop = inputCode(stopSignal);
    // The base value 15 stays set, and each TTL input adds its own bit: TTL start only gives 47,
    // TTL stop only 79, both 111.
    m_Threshold.inputFlags = 15 + (startSignal == qvSignalIsTTLcompatible ? 32 : 0) +
                             (stopSignal == qvSignalIsTTLcompatible ? 64 : 0);
    m_Lib.set(kCard, nullptr, nullptr, nullptr, &m_Threshold, nullptr);
    reread();
    m_Preset.runTime = runTime;
    // Bit 1 switches the run-time preset on, and a run time of 0 switches it off; the other bits
    // are kept. Flags of 4 with a run time of 10 become 5, and with a run time of 0 stay 4.
    m_Preset.flags =
        static_cast<uint8_t>(runTime != 0.0 ? (m_Preset.flags | 1) : (m_Preset.flags & ~1));
    m_Lib.set(kCard, nullptr, nullptr, &m_Preset, nullptr, nullptr);
    reread();
    m_Settings.range = m_Settings.rangeCopy = channels;
    m_Lib.set(kCard, nullptr, &m_Settings, nullptr, nullptr, nullptr);
    // Both counts change only when the library accepts the new array. After a refusal they keep
    // the length of the old one, so channel checks still match the memory that exists.
    if (m_Lib.setData(kCard, 1, &m_Settings, &m_pCell[0],
                      reinterpret_cast<int32_t*>(&m_pCell[1])) == 0)
        m_nChannels = m_nArrayRange = channels;
    m_pView = nullptr;  // the array may have moved
    reread();
    m_Preset.sweeps = sweeps;
    // The same scheme with bit 4 for the sweep preset: TCSPC passes 0 sweeps, which turns flags of
    // 5 into 1.
    m_Preset.flags =
        static_cast<uint8_t>(sweeps != 0.0 ? (m_Preset.flags | 4) : (m_Preset.flags & ~4));
    m_Lib.set(kCard, nullptr, nullptr, &m_Preset, nullptr, nullptr);
    reread();
    // The dwell time is sent as a count of 1/40,000,000 units and never below 1. A dwell of 0.5
    // becomes 20,000,000, while the 0 passed for TCSPC becomes 1.
    m_Settings.dwell = std::max<int32_t>(1, kestrola::hw::TruncInt32(dwell * 4e7));
    m_Lib.set(kCard, nullptr, &m_Settings, nullptr, nullptr, nullptr);
    // A card that is already counting is not started a second time.
    if (IsAcquiring()) return true;
    return m_Lib.start(1, 0) == 0;
}

HRESULT CQVMCA3cardCtrlr::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    const int32_t mode = ParamLong(in, qv_pid_mode);
    // The channel is checked before the base class sees the command, so a bad number is refused
    // with a posted error and nothing is written. A negative index means that the channel does not
    // exist.
    if ((cmd == qv_std_detector_set_result || cmd == qv_std_detector_set_data) &&
        (mode == 0 || mode == 1) &&
        channelIndex(ParamLong(in, qv_pid_RMnumber), ParamBool(in, qv_pid_Reverse)) < 0) {
        m_Trace.Trace(m_Logger, 1, "[CQVMCA3cardCtrlr::PreCommandEx] No channel %d",
                      ParamLong(in, qv_pid_RMnumber));
        return PostFailure(m_ErrHandler, E_INVALIDARG, "No such channel",
                           "CQVMCA3cardCtrlr::PreCommandEx", m_strControllerName);
    }
    // A start takes its settings from its device: without one the card
    // would be set up with nothing and its counts lost.
    if (cmd == qv_std_detector_start && (mode == 0 || mode == 1) && !countingDevice(in)) {
        m_Trace.Trace(m_Logger, 1, "[CQVMCA3cardCtrlr::PreCommandEx] No device %d",
                      ParamLong(in, qv_pid_index_device_number));
        return PostFailure(m_ErrHandler, E_INVALIDARG, "No such device",
                           "CQVMCA3cardCtrlr::PreCommandEx", m_strControllerName);
    }
    try {
        return CQVCountingCardCtrlr::PreCommandEx(cmd, in);
    } catch (const _com_error& error) {
        return PostComError(m_ErrHandler, error, "CQVMCA3cardCtrlr::PreCommandEx", u"");
    }
}

HRESULT CQVMCA3cardCtrlr::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    try {
        const int32_t mode = ParamLong(in, qv_pid_mode);
        switch (cmd) {
            case qv_std_detector_start: {
                if (mode != 0 && mode != 1) return S_OK;
                // PreCommandEx refuses a start in these two modes when no device is found, so the
                // settings below have a device to come from.
                const ComPtr<IQVSystemReqd> device = countingDevice(in);
                auto property = [&](qvDeviceConfigProperty id) {
                    return settingOf(device.get(), id);
                };
                const double runTime = property(qvDevConfigRunTimePreset);
                const int32_t channels = kestrola::hw::TruncInt32(property(qvDevConfigNbChannelsPerSweep));
                bool started = false;
                // Mode 0 needs only run time and channel count: sweeps and dwell are passed as 0
                // and both inputs as NIM. Mode 1 reads all of them from the device.
                if (mode == 0)
                    started =
                        ConfigureAndStart(runTime, channels, 0, 0, 0, qvSignalIsNIM, qvSignalIsNIM);
                else
                    started = ConfigureAndStart(
                        runTime, channels, property(qvDevConfigMCSSweepPreset),
                        property(qvDevConfigDwellTime), 1,
                        kestrola::hw::TruncInt32(property(qvDevConfigStartSignalType)),
                        kestrola::hw::TruncInt32(property(qvDevConfigStopSignalType)));
                // A card that does not start leaves only a trace line, and the command still
                // returns S_OK; the status command tells whether it is counting.
                if (!started) m_Trace.Trace(m_Logger, 1, "[%s] The card did not start", kSend);
                return S_OK;
            }
            case qv_std_detector_stop:
                // IsAcquiring comes before halt, so an idle card or a library that is not held
                // gets no halt call.
                if ((mode == 0 || mode == 1) && IsAcquiring() && m_Lib.halt(1) != 0)
                    m_Trace.Trace(m_Logger, 1, "[%s] The card did not stop", kSend);
                return S_OK;
            case qv_std_detector_reset_data:
                if (m_bHolding) m_Lib.erase(kCard);
                return S_OK;
            case qv_std_set_livetime:
                // Newtime takes run time and live time together, so the one not being changed is
                // sent again from m_Status, which IsAcquiring has just refreshed. Both are scaled
                // by 1000: 2.5 goes out as 2500. While the card is counting the command has no
                // effect.
                if (m_bHolding && !IsAcquiring())
                    m_Lib.newtime(
                        kCard, kestrola::hw::TruncInt32(m_Status.runTime * 1000),
                        kestrola::hw::TruncInt32(ParamDouble(in, qv_pid_parameter_value) * 1000));
                return S_OK;
            case qv_std_set_runtime:
                readStatus();
                if (m_bHolding)
                    m_Lib.newtime(
                        kCard, kestrola::hw::TruncInt32(ParamDouble(in, qv_pid_parameter_value) * 1000),
                        kestrola::hw::TruncInt32(m_Status.liveTime * 1000));
                return S_OK;
            case qv_std_set_nbofsweeps:
                readStatus();
                // The sweep count travels in the argument that otherwise carries the live time,
                // but unscaled: 20 sweeps are sent as 20, not 20000. qv_std_get_nbofsweeps reads
                // it back from the liveTime field.
                if (m_bHolding)
                    m_Lib.newtime(kCard, kestrola::hw::TruncInt32(m_Status.runTime * 1000),
                                  ParamLong(in, qv_pid_parameter_value));
                return S_OK;
            case qv_std_detector_set_result:
            case qv_std_detector_set_data: {
                if (mode != 0 && mode != 1) return S_OK;
                const int32_t index =
                    channelIndex(ParamLong(in, qv_pid_RMnumber), ParamBool(in, qv_pid_Reverse));
                if (index < 0) {
                    m_Trace.Trace(m_Logger, 1, "[%s] No channel %d", kSend,
                                  ParamLong(in, qv_pid_RMnumber));
                    return E_INVALIDARG;
                }
                m_pView[index] = ParamLong(in, qv_pid_parameter_value);
                // Set-result changes only the array in memory; set-data also has the library write
                // the data. A run of channels can thus be filled with set-result and written once
                // with a final set-data.
                if (cmd == qv_std_detector_set_data) {
                    m_pCell[0] = m_pView;
                    m_Lib.write(kCard);
                }
                return S_OK;
            }
            case qv_std_control_hardware:
                return S_OK;
            default:
                return CQVCountingCardCtrlr::SendCommandEx(cmd, in);
        }
    } catch (const _com_error& error) {
        return PostComError(m_ErrHandler, error, kSend, u"");
    }
}

HRESULT CQVMCA3cardCtrlr::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in,
                                        IQVParameterList* out) {
    // A channel outside the array is refused with its own posted error,
    // which goes to the caller as it stands.
    bool refused = false;
    try {
        const int32_t mode = ParamLong(in, qv_pid_mode);
        // A data read of channel 0 refreshes the status and the array view first.
        auto channel = [&](bool bind) -> HRESULT {
            // Only channel 0 binds the view, so a reader that goes through the channels in order
            // works on one status and one array address for the whole pass. Get-result does not
            // bind and uses the view as it stands.
            if (bind && ParamLong(in, qv_pid_RMnumber) == 0) {
                readStatus();
                m_pView = m_pCell[0];
            }
            return answerChannel(in, out, kPost, &refused);
        };
        switch (cmd) {
            case qv_std_detector_status:
                AddOutput(out, qv_pid_parameter_value, Variant(IsAcquiring()));
                return S_OK;
            case qv_std_detector_get_data:
                if (mode != 0 && mode != 1) return S_OK;
                return channel(true);
            case qv_std_detector_get_result:
                return channel(false);
            case qv_std_controller_specific_parameter_supported:
                AddOutput(out, qv_pid_parameter_value,
                          Variant(mode == 0   ? m_bTCSPC
                                  : mode == 1 ? m_bMCS
                                              : false));
                return S_OK;
            case qv_std_get_livetime:
                readStatus();
                AddOutput(out, qv_pid_parameter_value, Variant(m_Status.liveTime));
                return S_OK;
            case qv_std_get_runtime:
                readStatus();
                AddOutput(out, qv_pid_parameter_value, Variant(m_Status.runTime));
                return S_OK;
            case qv_std_get_nbofsweeps:
                readStatus();
                AddOutput(out, qv_pid_parameter_value,
                          Variant(kestrola::hw::TruncInt32(m_Status.liveTime)));
                return S_OK;
            case qv_std_get_command_implementation: {
                const int32_t asked = ParamLong(in, qv_pid_device_type);
                // The command asked about arrives in the device-type parameter. The last test
                // relies on the order of the command enumeration: any value between set_livetime
                // and get_command_implementation counts as implemented, including one inserted
                // there later.
                const bool implemented =
                    asked == qv_std_detector_start || asked == qv_std_detector_status ||
                    asked == qv_std_detector_stop || asked == qv_std_detector_get_data ||
                    asked == qv_std_detector_reset_data || asked == qv_std_detector_get_result ||
                    asked == qv_std_controller_specific_parameter_supported ||
                    (asked >= qv_std_set_livetime && asked <= qv_std_get_command_implementation);
                AddOutput(out, qv_pid_parameter_value, Variant(implemented));
                return S_OK;
            }
            // These commands have nothing to return. They are listed so that they do not fall
            // through to the base class.
            case qv_std_detector_start:
            case qv_std_detector_stop:
            case qv_std_detector_reset_data:
            case qv_std_set_livetime:
            case qv_std_set_runtime:
            case qv_std_set_nbofsweeps:
            case qv_std_detector_set_result:
            case qv_std_detector_set_data:
            case qv_std_control_hardware:
                return S_OK;
            default:
                return CQVCountingCardCtrlr::PostCommandEx(cmd, in, out);
        }
    } catch (const _com_error& error) {
        // answerChannel has already posted its own error when it sets this flag; posting again
        // here would replace that error with a general one.
        if (refused) throw;
        return PostComError(m_ErrHandler, error, kPost, m_strControllerName);
    }
}
