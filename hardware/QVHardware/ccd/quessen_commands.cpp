// Standard commands to the Quessen-series "Z" commands.

#include <chrono>

#include "hardware/QVHardware/ccd/quessen_controller.h"
#include "hardware/QVHardware/controller_interface.h"
#include "hardware/QVHardware/mono/mw_based_controller.h"
#include "hardware/support/com_error.h"
#include "hardware/support/com_error_status.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;

// Turns one standard command into at most one text line for the electronics, a "Z" word with its
// fields joined by commas, sends it and returns the result of the confirmation. A switch fills
// `command`; a case that leaves it empty ends with S_OK and no traffic of its own. What goes out
// depends on the series state in m_smartScan, the firmware version and whether the list names a
// sub-timer. Several cases also update m_smartScan, which later commands read, so start, get-data,
// ready and stop depend on each other. Starting a series and setting its count run further
// commands through RunOwnCommand before their own line goes out. Commands without a case here go
// to CQVCCDTricenCtrlr.
HRESULT CQVCCDQuessenCtrlr::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    const std::string dev = QVParamText(in, qv_pid_device_number, "0");
    // `text` passes a parameter in its own text form, so an absent one becomes an empty field.
    // `number` goes through QVParamLong, so an absent or non-numeric one is sent as "0". Both read
    // the list at the moment of the call, which matters where a nested command may clear it.
    const auto text = [in](qvParamId id) { return QVParamText(in, id); };
    const auto number = [in](qvParamId id) { return std::to_string(QVParamLong(in, id)); };
    // Taken once, before the switch: a case that changes m_smartScan does not change this value
    // for the rest of the call. A nested command enters with a fresh one.
    const bool gateOpen = m_smartScan.CanAskHardware();
    const double firmware = GetFirmwareVersion();
    const bool sub = IsSubTimer(in);
    // False for a CCD as well as for a sub-timer with older firmware, so it has to be tested
    // together with `sub` to tell the two apart.
    const bool subReady = sub && firmware >= 2.3;
    // The sub-timer form, nothing for an older firmware, or the CCD form.
    const auto pick = [&](const char* subWord, const char* ccdWord) -> std::string {
        // With a sub-timer at firmware 2.2, pick("Z562", "Z302") gives "" and the caller sends
        // nothing; at 2.3 it gives "Z562". A CCD gets "Z302" at either version.
        if (sub) return subReady ? subWord : "";
        return ccdWord;
    };
    m_Logger.Log(2200, "[%s] Command: %s", "CQVCCDQuessenCtrlr::SendCommandEx",
                 GetStdCommandName(cmd));
    // Stays empty when there is nothing to send; the test after the switch relies on that.
    std::string command;
    // A `return` in the switch leaves this lambda, not the method directly, and skips the common
    // send at the end. Fail can raise a _com_error, so the switch and the send both run inside
    // ComErrorStatus.
    return ComErrorStatus([&]() -> HRESULT {
        switch (cmd) {
            case qv_std_init:
                // The reconnect has to come before Z300, which then goes out on the renewed
                // connection. Without the flag or without an interface the reconnect is skipped
                // and Z300 is sent all the same.
                if (QVParamFlag(in, qv_pid_force_init) && GetControllerInterface())
                    GetControllerInterface()->ReConnectToController();
                command = QVJoinCommand({"Z300", dev});
                break;
            case qv_std_detector_set_exposure_time: {
                // A sub-timer before firmware 2.3 has no converter looked up:
                // it fails as a missing converter does.
                ComPtr<IQVConverter> converter;
                if (!sub || subReady)
                    GetControlledDeviceConverter(converter.put(), qvDevClassDetector,
                                                 Variant(QVParamLong(in, qv_pid_device_number)),
                                                 sub ? qvDevTypeSCD : qvDevTypeMCD);
                // Posting the error normally throws; the return after it covers an error record
                // that is told not to throw.
                if (!converter) {
                    m_ErrHandler.Reset();
                    m_ErrHandler.SetError(E_POINTER, "Converter NULL");
                    m_ErrHandler.AddFunctionName("CQVCCDQuessenCtrlr::SendCommandEx");
                    m_ErrHandler.Report();
                    m_ErrHandler.PostErrorInfo();
                    return E_POINTER;
                }
                Variant time, result;
                if (in) in->GetParameterById(qv_pid_integration_time, time.put());
                // A time the converter cannot take is not sent as 0.
                const HRESULT converted = converter->Convert(
                    time, static_cast<qvUnits>(QVParamLong(in, qv_pid_units_default)),
                    GetTimeUnit(), result.put());
                double value = 0;
                if (FAILED(converted) || FAILED(result.toDouble(&value)))
                    return Fail(FAILED(converted) ? converted : E_FAIL,
                                "The exposure time could not be converted",
                                "CQVCCDQuessenCtrlr::SendCommandEx");
                // The value is in GetTimeUnit() units, the same number that goes into the command,
                // and it is stored before the controller has confirmed it.
                m_smartScan.m_minInterval = value;
                command = QVJoinCommand({sub ? "Z560" : "Z301", dev, QVNumberText(value)});
                break;
            }
            case qv_std_detector_set_gain:
                if (const std::string w = pick("Z562", "Z302"); !w.empty())
                    command = QVJoinCommand({w, dev, text(qv_pid_gain)});
                break;
            case qv_std_detector_read_gain:
                if (const std::string w = pick("Z563", "Z303"); !w.empty())
                    command = QVJoinCommand({w, dev});
                break;
            case qv_std_detector_read_current_temperature:
                command = QVJoinCommand({"Z408", dev});
                break;
            case qv_std_detector_set_temperature_set_point: {
                // In the controller's unit (Kelvin); without a device or
                // converter the value is left empty.
                const ComPtr<IQVSystemReqd> device = ComPtr<IQVSystemReqd>::adopt(
                    FindControlledDevice(qvDevClassDetector, qvDevTypeMCD, -1));
                // An empty optional still yields a field: for device 0 the line is then "Z507,0,"
                // with the trailing comma, so the number of fields stays the same.
                const auto kelvin = FromDeviceUnits(
                    device.get(), qvutTemperature, qvmono::ParamDouble(in, qv_pid_temperature),
                    m_temperatureUnits, QVParamLong(in, qv_pid_device_number));
                command = QVJoinCommand({"Z507", dev, kelvin ? QVNumberText(*kelvin) : ""});
                break;
            }
            case qv_std_detector_read_temperature_set_point:
                command = QVJoinCommand({"Z508", dev});
                break;
            case qv_std_detector_start: {
                // A sub-timer start leaves before the series logic below, so it changes neither
                // the dark flag nor the count nor the acquisition start time.
                if (sub) {
                    if (subReady) command = QVJoinCommand({"Z564", dev});
                    break;
                }
                const bool open = QVParamFlag(in, qv_pid_shutter_flag);
                // With the gate closed no start goes out. A dark start is still remembered in
                // m_doingDark, which the get-data case consults; a light start leaves the flag as
                // it was.
                if (!gateOpen) {
                    if (!open) m_smartScan.m_doingDark = true;
                    return S_OK;
                }
                m_Stream.FlushInput();
                // Copied to a local because the nested count command below overwrites
                // m_acquisitionCount. With a count of 1 or less no count command is sent, and
                // neither the dark flag nor the dark results are touched.
                const int32_t count = m_smartScan.m_acquisitionCount;
                if (count >= 2) {
                    // A dark pass takes one acquisition and keeps the series'
                    // count for the next light start; a light one sends the
                    // series again and keeps what the controller accepted.
                    m_smartScan.m_doingDark = !open;
                    // A dark pass that goes out makes the dark results anew:
                    // those kept from the pass before would hold back its
                    // count and result commands. (A light start keeps them for
                    // a dark start during its series.)
                    if (!open) m_smartScan.m_darkResults = nullptr;
                    // Runs after the dark flag and the dark results are set, since the nested call
                    // evaluates the gate again from that state. Its Z519 exchange comes before the
                    // Z311 built below.
                    RunOwnCommand(qv_std_detector_set_multiacq_count,
                                  {{qv_pid_device_number, Variant(int32_t(0))},
                                   {qv_pid_parameter_value, Variant(open ? count : 1)}});
                    // Example: with a count of 5, a dark start has the count case store 1, and
                    // this line puts 5 back for the next light start. After a light start the
                    // member is left alone, because the count case may have lowered it to 1.
                    if (!open) m_smartScan.m_acquisitionCount = count;
                }
                // The last field is the shutter: "Z311,0,1" starts a light acquisition on device 0
                // and "Z311,0,0" a dark one.
                command = QVJoinCommand({"Z311", dev, open ? "1" : "0"});
                // Taken before the line is written, so the measured total includes sending the
                // start and waiting for its confirmation.
                SetAcqStartTime();
                break;
            }
            case qv_std_detector_status:
                if (sub) {
                    if (subReady) command = QVJoinCommand({"Z565", dev});
                } else if (gateOpen) {
                    command = QVJoinCommand({"Z312", dev});
                }
                break;
            case qv_std_detector_stop: {
                if (sub) {
                    if (subReady) command = QVJoinCommand({"Z566", dev});
                    break;
                }
                // A running series ends on its own: the stop waits for its
                // end (with a limit, on the clock its waits move) and then
                // has nothing to send.
                kestrola::os::Clock& clock = kestrola::os::currentClock();
                // Fixed once before the loop, so the limit covers the whole wait and does not
                // start again with each pass.
                const auto deadline = clock.now() + std::chrono::milliseconds(m_stopLimitMs);
                // Remembered now because m_active is 0 once the loop has ended, and the choice
                // between sending nothing and sending Z314 still depends on it.
                const bool seriesRunning = m_smartScan.m_active != 0;
                // Nothing in the loop clears m_active; the end of the series has to be recorded
                // elsewhere while this waits.
                while (m_smartScan.m_active) {
                    // Checked before each wait, so the failure can come up to one step late: with
                    // a limit of 1200 ms the checks fall at about 0, 500, 1000 and 1500 ms, and
                    // the last one fails.
                    if (clock.now() >= deadline) {
                        m_ErrHandler.Reset();
                        m_ErrHandler.SetError(E_FAIL, "The acquisition series did not end");
                        m_ErrHandler.AddFunctionName("CQVCCDQuessenCtrlr::SendCommandEx");
                        m_ErrHandler.PostErrorInfo();
                        return E_FAIL;
                    }
                    m_Logger.Log(3400, "[%s] Waiting for all acqs complete on blast mode stop\n",
                                 "CQVCCDQuessenCtrlr::SendCommandEx");
                    Wait(500);
                }
                // The series has already ended, so `command` stays empty and the call succeeds
                // without traffic.
                if (seriesRunning) break;
                m_Logger.Log(2200, "[%s] Sending Acquisition stop\n",
                             "CQVCCDQuessenCtrlr::SendCommandEx");
                command = QVJoinCommand({"Z314", dev});
                break;
            }
            case qv_std_detector_get_data_size:
                if (gateOpen) command = QVJoinCommand({"Z427", dev});
                break;
            case qv_std_detector_get_data:
            case qv_std_detector_get_result:
                if (sub) {
                    if (subReady) command = QVJoinCommand({"Z567", dev});
                    break;
                }
                // Returns before m_active is set: a request that is not sent must not mark a
                // series as running, or a later stop would wait for it.
                if (!gateOpen) {
                    m_Logger.Log(3400,
                                 "[%s] Time Based Acq. Not Sending Command as GO starts "
                                 "acquisition...\n",
                                 "CQVCCDQuessenCtrlr::SendCommandEx");
                    return S_OK;
                }
                // Marks the series as running before the request goes out; from then on stop waits
                // and the ready query is held back. The dark test is needed because a dark start
                // restores the series count, so IsMultiAcquisition is true during a dark pass
                // although that pass takes one acquisition.
                if (IsMultiAcquisition() && !m_smartScan.m_doingDark) m_smartScan.m_active = 1;
                command = QVJoinCommand({"Z315", dev});
                break;
            case qv_std_detector_select_adc:
                command = QVJoinCommand({"Z352", dev, text(qv_pid_detector_adc)});
                break;
            case qv_std_detector_get_first_available_gain:
                if (const std::string w = pick("Z568", "Z516"); !w.empty())
                    command = QVJoinCommand({w, dev});
                break;
            case qv_std_detector_get_next_available_gain:
                if (const std::string w = pick("Z569", "Z517"); !w.empty())
                    command = QVJoinCommand({w, dev});
                break;
            case qv_std_detector_ready_for_acquisition:
                // Leaves before the flush: during a running series, emptying the input could drop
                // data still on its way, and the query would mix with the read-out.
                if (m_smartScan.m_active) break;
                m_Stream.FlushInput();
                command = QVJoinCommand({"Z521", dev});
                break;
            case qv_std_detector_set_multiacq_shutter_mode:
                if (!gateOpen) break;
                m_smartScan.m_shutterMode = QVParamLong(in, qv_pid_detector_multiacq_shutter_mode);
                // Mode 1 is sent as "1" and any other value, including the 0 of an absent
                // parameter, as "2". m_shutterMode keeps the value as the caller gave it.
                command = QVJoinCommand({"Z538", dev, m_smartScan.m_shutterMode == 1 ? "1" : "2"});
                break;
            case qv_std_detector_get_multiacq_shutter_mode:
                command = QVJoinCommand({"Z539", dev});
                break;
            case qv_std_detector_set_multiacq_delay: {
                if (!gateOpen) break;
                const int32_t mode = QVParamLong(in, qv_pid_detector_multiacq_delay_mode);
                Variant delay;
                if (in) in->GetParameterById(qv_pid_detector_multiacq_delay, delay.put());
                double d = 0;
                delay.toDouble(&d);
                // The mode selects which of the two delays is remembered. Another mode is
                // remembered in neither, yet it is still sent to the controller.
                if (mode == 1) m_smartScan.m_delay1 = d;
                if (mode == 2) m_smartScan.m_delay2 = d;
                command = QVJoinCommand({"Z540", dev, std::to_string(mode), QVNumberText(d)});
                break;
            }
            case qv_std_detector_get_multiacq_delay:
                command = QVJoinCommand({"Z541", dev, number(qv_pid_detector_multiacq_delay_mode)});
                break;
            case qv_std_detector_set_multiacq_time_interval:
                // Kept here for the series logic; no command goes to the controller for it.
                m_smartScan.m_interval = QVParamLong(in, qv_pid_parameter_value);
                break;
            case qv_std_detector_set_multiacq_count: {
                // Set before the gate test, so that a count held back is recorded as not sent and
                // does not leave a true value from an earlier call.
                m_bCountSent = gateOpen;
                if (!gateOpen) break;
                int32_t n = QVParamLong(in, qv_pid_parameter_value);
                // OperatingModeFlag answers false both for a mode that is absent and for one that
                // is off, so the first test separates them: an absent mode leaves n as requested,
                // while a present one that is off forces a single acquisition.
                if (GetLocalOperatingMode(qvDevOpModeAcqHWTimeBased) &&
                    !OperatingModeFlag(qvDevOpModeAcqHWTimeBased))
                    n = 1;
                // The count in force first (`in` may be the list the query
                // clears: everything needed from it is read above).
                const int32_t current = QVParamLong(
                    RunOwnCommand(qv_std_detector_get_multiacq_count, {}), qv_pid_parameter_value);
                // The count read back serves this trace line only; the new count is sent whether
                // or not it differs. The nested query has its own `command`, so it does not
                // disturb the one built here.
                m_Logger.Log(2200, "[%s] CurrentStream Count: [%ld]\n",
                             "CQVCCDQuessenCtrlr::SendCommandEx", current);
                command = QVJoinCommand({"Z519", dev, std::to_string(n)});
                // IsMultiAcquisition reads this member, so from here on the controller object
                // treats the acquisition as a series when n is above 1, before the controller has
                // confirmed the count.
                m_smartScan.m_acquisitionCount = n;
                m_Logger.Log(2200, "[%s] New Stream Count: [%ld]\n",
                             "CQVCCDQuessenCtrlr::SendCommandEx", n);
                break;
            }
            case qv_std_detector_get_multiacq_count:
                command = QVJoinCommand({"Z520", dev});
                break;
            case qv_std_i2c_read:
                command = QVJoinCommand({"Z546", dev, number(qv_pid_binary_data_length)});
                break;
            case qv_std_i2c_write:
                command = QVJoinCommand({"Z547", dev, number(qv_pid_binary_data_length)});
                break;
            case qv_std_mcd_define_acq_format:
                if (gateOpen)
                    command = QVJoinCommand(
                        {"Z325", dev, number(qv_pid_acq_format), text(qv_pid_ccd_num_areas)});
                break;
            case qv_std_mcd_define_area:
                if (!gateOpen) break;
                // The gate is tested first, so with a closed gate an unlisted head type ends with
                // S_OK rather than with this failure.
                if (m_headType != 0 && m_headType != 3 && m_headType != 9) {
                    m_Logger.Log(1, "***********/nUnknown Head Type[%i]/n**************/n",
                                 m_headType);
                    return E_FAIL;  // no area for a head that cannot read one
                }
                // Number and origins are counted from 1 by the caller and from 0 on the line;
                // sizes and binning pass unchanged. Area 1 at origin 1,1 with size 1024 by 256 and
                // binning 1 by 256 on device 0 becomes "Z326,0,0,0,0,1024,256,1,256".
                command = QVJoinCommand(
                    {"Z326", dev, QVParamFromZero(in, qv_pid_ccd_area_number),
                     QVParamFromZero(in, qv_pid_ccd_area_x_origin),
                     QVParamFromZero(in, qv_pid_ccd_area_y_origin),
                     text(qv_pid_ccd_area_x_size), text(qv_pid_ccd_area_y_size),
                     text(qv_pid_ccd_area_x_bin), text(qv_pid_ccd_area_y_bin)});
                break;
            // Two standard commands share one line. The trigger commands carry no device number;
            // their first field is the trigger address.
            case qv_std_mcd_trigger_enable:
            case qv_std_enable_input_trigger:
                if (gateOpen)
                    command = QVJoinCommand({"Z528", number(qv_pid_trig_address_token),
                                             number(qv_pid_trig_event_token),
                                             number(qv_pid_trig_signal_token)});
                break;
            case qv_std_mcd_get_first_available_adc:
                command = QVJoinCommand({"Z511", dev});
                break;
            case qv_std_mcd_get_next_available_adc:
                command = QVJoinCommand({"Z512", dev});
                break;
            case qv_std_mcd_get_current_adc:
                command = QVJoinCommand({"Z518", dev});
                break;
            case qv_std_mcd_set_area_subtimer: {
                double ms = 0.0;
                // The area time goes out in milliseconds, unlike the exposure time, which uses
                // GetTimeUnit(). A failed conversion returns here, before any command is built.
                if (HRESULT hr = ConvertAreaTime(in, qvmono::ParamDouble(in, qv_pid_integration_time),
                                                 true, &ms, "CQVCCDQuessenCtrlr::SendCommandEx");
                    FAILED(hr))
                    return hr;
                command = QVJoinCommand(
                    {"Z501", dev, QVParamFromZero(in, qv_pid_ccd_area_number),
                     QVNumberText(ms)});
                break;
            }
            case qv_std_mcd_get_area_subtimer:
                command = QVJoinCommand(
                    {"Z502", dev, QVParamFromZero(in, qv_pid_ccd_area_number)});
                break;
            case qv_std_mcd_set_multiacq_clean_count: {
                if (!gateOpen) break;
                const int32_t mode = QVParamLong(in, qv_pid_ccd_multiacq_clean_mode);
                const int32_t count = QVParamLong(in, qv_pid_ccd_multiacq_clean_count);
                // Works like the delay case: the mode picks the stored count, and another mode is
                // sent without being stored.
                if (mode == 1) m_smartScan.m_cleanCount1 = count;
                if (mode == 2) m_smartScan.m_cleanCount2 = count;
                command = QVJoinCommand({"Z542", dev, std::to_string(mode), std::to_string(count)});
                break;
            }
            case qv_std_mcd_get_multiacq_clean_count:
                command = QVJoinCommand({"Z543", dev, number(qv_pid_ccd_multiacq_clean_mode)});
                break;
            case qv_std_mcd_set_flush_mode:
                if (gateOpen) command = QVJoinCommand({"Z544", dev, number(qv_pid_ccd_flush_mode)});
                break;
            case qv_std_mcd_get_flush_mode:
                command = QVJoinCommand({"Z545", dev});
                break;
            // Listed so that they succeed with nothing sent; without these labels they would reach
            // the default and go to the base class.
            case qv_std_bias_set:
            case qv_std_bias_read:
                break;
            case qv_std_get_first_controller_specific_parameter:
                command = QVJoinCommand({"Z701", dev});
                break;
            case qv_std_get_next_controller_specific_parameter:
                command = QVJoinCommand({"Z702", dev});
                break;
            case qv_std_set_controller_specific_parameter:
            case qv_std_get_controller_specific_parameter:
                // The old timeout must be read before it is replaced. It is kept in a member, not
                // a local, because the new one is still in force when this method returns.
                m_Stream.GetTimeout(m_savedTimeout.put());
                m_Stream.SetTimeout(Variant(int32_t(300 * 1000)));
                command = cmd == qv_std_set_controller_specific_parameter
                              ? QVJoinCommand({"Z703", dev, number(qv_pid_value_token),
                                               text(qv_pid_parameter_value)})
                              : QVJoinCommand({"Z704", dev, number(qv_pid_value_token)});
                break;
            case qv_std_diag_get_first_board:
            case qv_std_diag_get_next_board:
            case qv_std_diag_get_first_test:
            case qv_std_diag_get_next_test:
                // Once read, the catalogue answers (the base's local commands).
                if (m_bDiagnosticsInitialised) return CQVCCDTricenCtrlr::SendCommandEx(cmd, in);
                // The two board queries are plain words without a device number; the two test
                // queries add the token of the board whose tests are listed.
                command = cmd == qv_std_diag_get_first_board  ? "Z800"
                          : cmd == qv_std_diag_get_next_board ? "Z801"
                          : cmd == qv_std_diag_get_first_test
                              ? QVJoinCommand({"Z802", number(qv_pid_diag_board_token)})
                              : QVJoinCommand({"Z803", number(qv_pid_diag_board_token)});
                break;
            case qv_std_diag_start_test:
                command = QVJoinCommand(
                    {"Z804", number(qv_pid_diag_board_token), number(qv_pid_diag_test_token)});
                break;
            case qv_std_disable_input_trigger:
                if (gateOpen)
                    command = QVJoinCommand({"Z529", number(qv_pid_trig_address_token),
                                             number(qv_pid_trig_event_token)});
                break;
            case qv_std_disable_all_input_triggers:
                if (gateOpen) command = "Z530";
                break;
            case qv_std_enable_output_trigger:
                if (gateOpen)
                    command = QVJoinCommand({"Z537", number(qv_pid_trig_address_token),
                                             number(qv_pid_trig_event_token),
                                             number(qv_pid_trig_signal_token)});
                break;
            // Answered with S_OK after the trace line; the controller is not contacted.
            case qv_std_disable_output_trigger:
            case qv_std_disable_all_output_triggers:
                m_Logger.Log(1, "[%s] Cannot disable output triggers\n",
                             "CQVCCDQuessenCtrlr::SendCommandEx");
                break;
            case qv_std_detector_ccd_read_ref_value:
                // A reference value is not asked for while a series runs or another reference is
                // pending. The other reference commands below depend on the firmware version
                // alone.
                if (firmware >= 2.0 && !m_smartScan.m_active && !m_smartScan.IsReferencePending())
                    command = QVJoinCommand({"Z605", dev});
                break;
            case qv_std_detector_ccd_set_ref_gain:
                if (firmware >= 2.0) command = QVJoinCommand({"Z602", dev, text(qv_pid_gain)});
                break;
            case qv_std_detector_ccd_get_ref_gain:
                if (firmware >= 2.0) command = QVJoinCommand({"Z603", dev});
                break;
            case qv_std_detector_ccd_get_first_ref_gain:
                if (firmware >= 2.0) command = QVJoinCommand({"Z600", dev});
                break;
            case qv_std_detector_ccd_get_next_ref_gain:
                if (firmware >= 2.0) command = QVJoinCommand({"Z601", dev});
                break;
            case qv_std_detector_ccd_set_ref_mode:
                if (firmware >= 2.0)
                    command = QVJoinCommand({"Z604", dev, number(qv_pid_value_token)});
                break;
            case qv_std_device_can_set_hardware_address:
                if (firmware >= 2.3) command = QVJoinCommand({"Z552", dev});
                break;
            case qv_std_device_set_hardware_address:
                if (firmware >= 2.3)
                    command = QVJoinCommand({"Z550", dev, text(qv_pid_parameter_value)});
                break;
            case qv_std_device_hardware_reboot:
                if (firmware >= 2.3) command = QVJoinCommand({"Z551", dev});
                break;
            default: {
                const int32_t id = cmd;
                const bool inputEnumeration = id >= qv_std_get_first_supported_input_trigger &&
                                              id <= qv_std_get_next_supported_input_trigger_signal;
                const bool outputEnumeration =
                    id >= qv_std_get_first_supported_output_trigger &&
                    id <= qv_std_get_next_supported_output_trigger_signal;
                // The two ranges rest on the numeric order of the qvStdCmdSet values: each
                // family's enumeration commands must stay consecutive. Anything outside both
                // ranges is left to the base class.
                if (!inputEnumeration && !outputEnumeration)
                    return CQVCCDTricenCtrlr::SendCommandEx(cmd, in);
                // With the triggers already cached nothing is sent and the call succeeds. Inputs
                // and outputs have separate flags, so one may be cached while the other is still
                // read.
                if (inputEnumeration ? m_inputTriggersCached : m_outputTriggersCached) break;
                const int32_t k =
                    id - (inputEnumeration ? qv_std_get_first_supported_input_trigger
                                           : qv_std_get_first_supported_output_trigger);
                // The word follows from the command's place in its range: the third input command
                // has k = 2 and gives "Z524", the fifth output command has k = 4 and gives "Z535".
                // Inserting or reordering enumerators would shift these words.
                const std::string word = "Z" + std::to_string((inputEnumeration ? 522 : 531) + k);
                // Each pair of commands goes one level deeper: addresses need no argument, the
                // events of an address need its token, and the signals of an event need both
                // tokens.
                if (k < 2)
                    command = word;
                else if (k < 4)
                    command = QVJoinCommand({word, number(qv_pid_trig_address_token)});
                else
                    command = QVJoinCommand(
                        {word, number(qv_pid_trig_address_token), number(qv_pid_trig_event_token)});
                break;
            }
        }
        // The caller gets the same S_OK here as for a confirmed command, so the result alone does
        // not show that something was sent.
        if (command.empty()) return S_OK;
        m_Logger.Log(2200, "[%s] cmd = [%s]\n", "CQVCCDQuessenCtrlr::SendCommandEx",
                     command.c_str());
        m_Stream << command.c_str() << qvsendCR;
        // Reads the controller's answer to the line just written. Values the switch has stored in
        // m_smartScan stay as they are when this fails.
        const HRESULT hr = m_Stream.Confirm();
        // Compared with S_OK and not tested by FAILED, so other success codes are traced too; the
        // code is returned unchanged either way.
        if (hr != S_OK)
            m_Logger.Log(1, "[%s]Failed to confirm: %ld\n/hr = %X",
                         "CQVCCDQuessenCtrlr::SendCommandEx",
                         kestrola::hw::TruncInt32(m_Stream.GetValue(0)), hr);
        return hr;
    });
}

// Converts an area time between the caller's unit, taken from the list's default units, and the
// controller's milliseconds, with the converter of the addressed detector. `toController` gives
// the direction: a caller working in seconds has 2 turned into 2000 on the way out and 2000 into 2
// on the way back. `result` must point to a double, and `function` names the caller in the error
// record.
HRESULT CQVCCDQuessenCtrlr::ConvertAreaTime(IQVParameterList* in, double value, bool toController,
                                            double* result, const char* function) {
    ComPtr<IQVConverter> converter;
    GetControlledDeviceConverter(converter.put(), qvDevClassDetector,
                                 Variant(QVParamLong(in, qv_pid_device_number)),
                                 IsSubTimer(in) ? qvDevTypeSCD : qvDevTypeMCD);
    if (!converter) return Fail(E_POINTER, "Converter NULL", function);
    const auto caller = static_cast<qvUnits>(QVParamLong(in, qv_pid_units_default));
    Variant converted;
    // The direction swaps source and target unit; the value itself is passed unchanged.
    const HRESULT hr = converter->Convert(Variant(value), toController ? caller : qvuMilliseconds,
                                          toController ? qvuMilliseconds : caller, converted.put());
    if (FAILED(hr) || FAILED(converted.toDouble(result)))
        return Fail(FAILED(hr) ? hr : E_FAIL, "The area time could not be converted", function);
    return S_OK;
}
