// Standard commands to "Z3xx" commands of the Tricen-series electronics.

#include "hardware/QVHardware/ccd/tricen_controller.h"
#include "hardware/QVHardware/controller_interface.h"
#include "hardware/QVHardware/mono/mw_based_controller.h"
#include "hardware/support/com_error.h"
#include "hardware/support/com_error_status.h"
#include "hardware/support/truncated_int.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;

// Converts by the units of the first CCD detector. When no conversion comes back the value is
// passed through unchanged, so callers get a number either way.
double CQVCCDTricenCtrlr::InMilliseconds(double value) {
    const ComPtr<IQVSystemReqd> device =
        ComPtr<IQVSystemReqd>::adopt(FindControlledDevice(qvDevClassDetector, qvDevTypeMCD, 0));
    return FromDeviceUnits(device.get(), qvutTime, value, qvuMilliseconds, 0).value_or(value);
}

// A case that breaks leaves its text in command for SendAndConfirm at the end. A case that returns
// has kept a setting, found the gate closed, failed, or done its own sending.
HRESULT CQVCCDTricenCtrlr::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    const std::string dev = QVParamText(in, qv_pid_device_number, "0");
    // Taken once, before the switch, so a case that changes the series' state is still judged by
    // the state the command met.
    const bool gateOpen = m_smartScan.CanAskHardware();
    std::string command;
    return ComErrorStatus([&]() -> HRESULT {
        switch (cmd) {
            case qv_std_init: {
                const bool force = QVParamFlag(in, qv_pid_force_init);
                // An old connection needs no new init unless it is forced. A forced one reconnects
                // first, so that Z300 goes out over the renewed connection.
                if (IsOldConnect() && !force) return S_OK;
                if (force && GetControllerInterface())
                    GetControllerInterface()->ReConnectToController();
                command = QVJoinCommand({"Z300", dev});
                break;
            }
            case qv_std_set_shutter:
                command = QVJoinCommand({"Z320", dev, QVParamText(in, qv_pid_shutter_flag)});
                break;
            case qv_std_detector_set_exposure_time: {
                ComPtr<IQVConverter> converter;
                const Variant device(QVParamLong(in, qv_pid_device_number));
                GetControlledDeviceConverter(converter.put(), qvDevClassDetector, device,
                                             qvDevTypeMCD);
                // Without a converter the unit of the time cannot be settled, so the error is
                // posted and nothing is sent.
                if (!converter) {
                    m_ErrHandler.Reset();
                    m_ErrHandler.SetError(E_POINTER, "Converter NULL");
                    m_ErrHandler.AddFunctionName("CQVCCDTricenCtrlr::SendCommandEx");
                    m_ErrHandler.PostErrorInfo();
                    return E_POINTER;
                }
                // A time the converter cannot take is not sent unconverted.
                Variant time, converted;
                if (in) in->GetParameterById(qv_pid_integration_time, time.put());
                const HRESULT hr = converter->Convert(
                    time, static_cast<qvUnits>(QVParamLong(in, qv_pid_units_default)),
                    GetTimeUnit(), converted.put());
                double result = 0;
                if (FAILED(hr) || FAILED(converted.toDouble(&result)))
                    return Fail(FAILED(hr) ? hr : E_FAIL, "The exposure time could not be converted",
                                "CQVCCDTricenCtrlr::SendCommandEx");
                // The whole part becomes the lower limit UpdateCount puts on the interval, while
                // Z301 carries the unrounded result: 12.7 is kept as 12.
                m_smartScan.m_minInterval = kestrola::hw::TruncInt32(result);
                command = QVJoinCommand({"Z301", dev, QVNumberText(result)});
                break;
            }
            case qv_std_detector_set_gain:
                command = QVJoinCommand({"Z302", dev, QVParamText(in, qv_pid_gain)});
                break;
            case qv_std_detector_read_gain:
                command = QVJoinCommand({"Z303", dev});
                break;
            case qv_std_detector_set_number_of_flushes:
            case qv_std_mcd_set_multiacq_clean_count: {
                if (!gateOpen) return S_OK;
                // Mode and count both default to 1. Mode 1 and mode 2 each have a count of their
                // own, and another mode changes neither; Z305 carries the mode 1 count in any
                // case, so a mode 2 call stores its count and repeats the first one.
                const int32_t mode = QVParamLong(in, qv_pid_ccd_multiacq_clean_mode, 1);
                const int32_t count = QVParamLong(in, qv_pid_ccd_multiacq_clean_count, 1);
                if (mode == 1) m_smartScan.m_cleanCount1 = count;
                if (mode == 2) m_smartScan.m_cleanCount2 = count;
                command = QVJoinCommand({"Z305", dev, std::to_string(m_smartScan.m_cleanCount1)});
                break;
            }
            case qv_std_detector_set_double_cor_time:
                command = QVJoinCommand({"Z306", dev});
                break;
            case qv_std_detector_read_current_temperature: {
                std::array<int32_t, 16> values{};
                // Entry 10 is the CCD_TEMP channel of kMuxChannels, so the two must stay in step.
                // A kept value of 2735 becomes 273. If the sweep fails, the last temperature
                // stays.
                if (SUCCEEDED(ReadMuxAndAdc(QVParamLong(in, qv_pid_device_number), &values)))
                    m_ccdTemperature = static_cast<uint16_t>(values[10] / 10);
                // One more channel is selected after the sweep, so the stream ends up holding the
                // value of this one and not of the sweep's last channel.
                command = QVJoinCommand({"Z345", dev, m_adc == 1 ? "206" : "255"});
                m_Stream << command.c_str() << qvsendCR;
                // Returns here because the command has been sent already; a break would send it
                // again through SendAndConfirm, which is what happens when the confirmation fails.
                if (m_Stream.Confirm() == S_OK) {
                    m_Stream.Read();
                    return S_OK;
                }
                m_Logger.Log(1, "Failed to read Mux and ADC");
                break;
            }
            case qv_std_detector_set_temperature_set_point: {
                command = QVJoinCommand({"Z307", dev});
                ComPtr<IQVSystemReqd> device = GetSystemDevice();
                // PreCommandEx refuses a set point that is no number. The converted value goes out
                // in the controller's own unit with its fraction, while m_setPoint keeps the whole
                // part: 233.7 is kept as 233.
                if (const auto result = FromDeviceUnits(
                        device.get(), qvutTemperature, qvmono::ParamDouble(in, qv_pid_temperature),
                        m_controllerTempUnits, QVParamLong(in, qv_pid_device_number))) {
                    m_setPoint = kestrola::hw::TruncInt32(*result);
                    command = QVJoinCommand({"Z307", dev, QVNumberText(*result)});
                }
                break;
            }
            case qv_std_detector_read_temperature_set_point:
                return S_OK;
            case qv_std_detector_start:
                // With the gate closed no start is sent, since the series was started as a whole.
                // A start with the shutter flag off marks the dark part, and once dark results are
                // held as well, m_doingDark keeps the gate closed.
                if (!gateOpen) {
                    if (!QVParamFlag(in, qv_pid_shutter_flag)) m_smartScan.m_doingDark = true;
                    return S_OK;
                }
                BuildStartCommand(&command, in);
                // The start time is taken before the command goes out, so it includes the time the
                // sending and confirming take.
                SetAcqStartTime();
                break;
            case qv_std_detector_status:
                if (!gateOpen) return S_OK;
                // Leftover input is dropped before the query, if the registry setting asks for it,
                // so that it is not read as the reply.
                FlushInputIfEnabled();
                command = QVJoinCommand({"Z312", dev});
                break;
            case qv_std_detector_stop:
                // Stop does not look at the gate: it must get through while a series is running.
                FlushInputIfEnabled();
                command = QVJoinCommand({"Z314", dev});
                break;
            case qv_std_detector_get_data_size:
                // During a series the size is not asked for; the command succeeds without touching
                // the electronics.
                if (!gateOpen) return S_OK;
                command = QVJoinCommand({"Z327", dev});
                break;
            case qv_std_detector_get_data:
            case qv_std_detector_get_result:
                if (!gateOpen) {
                    m_Logger.Log(3400,
                                 "[%s] Time Based Acq. Not Sending Command as GO starts "
                                 "acquisition...\n",
                                 "CQVCCDTricenCtrlr::SendCommandEx");
                    return S_OK;
                }
                command = QVJoinCommand({"Z315", dev});
                break;
            case qv_std_detector_reset_data:
                command = QVJoinCommand({"Z317", dev});
                break;
            case qv_std_detector_select_adc:
                // Written as a negated "greater than", so version 1.68 itself sends nothing, and
                // neither would a version that is NaN.
                if (!(GetFirmwareVersion() > 1.68)) return S_OK;
                command = QVJoinCommand({"Z352", dev, QVParamText(in, qv_pid_detector_adc)});
                break;
            case qv_std_detector_ready_for_acquisition:
                // An active series has been prepared already, and preparing again would disturb
                // it. The command itself is not sent in either case.
                if (!m_smartScan.m_active) PrepareForAcquisition(in);
                return S_OK;
            case qv_std_detector_set_multiacq_shutter_mode:
                m_smartScan.m_shutterMode = QVParamLong(in, qv_pid_detector_multiacq_shutter_mode);
                return S_OK;
            case qv_std_detector_set_multiacq_delay: {
                // Modes 1 and 2 choose which of the two delays is set; any other mode is accepted
                // and changes nothing.
                const double value =
                    InMilliseconds(qvmono::ParamDouble(in, qv_pid_detector_multiacq_delay));
                const int32_t mode = QVParamLong(in, qv_pid_detector_multiacq_delay_mode);
                if (mode == 1) m_smartScan.m_delay1 = value;
                if (mode == 2) m_smartScan.m_delay2 = value;
                return S_OK;
            }
            case qv_std_detector_set_multiacq_time_interval: {
                if (!gateOpen) return S_OK;
                const double interval = InMilliseconds(qvmono::ParamDouble(in, qv_pid_parameter_value));
                // The interval is kept as a whole number, but both delays and Z331 take it with
                // its fraction: 250.9 gives m_interval 250 and delays of 250.9. Delays set earlier
                // are overwritten, so a delay of its own has to be set after the interval.
                m_smartScan.m_interval = kestrola::hw::TruncInt32(interval);
                m_smartScan.m_delay1 = m_smartScan.m_delay2 = interval;
                command = QVJoinCommand({"Z331", dev, QVNumberText(interval)});
                break;
            }
            case qv_std_detector_set_multiacq_time_total:
                m_smartScan.m_totalTime = QVParamLong(in, qv_pid_parameter_value);
                return S_OK;
            case qv_std_detector_set_multiacq_count: {
                const int32_t old = m_smartScan.m_acquisitionCount;
                CQVBaseCCDCtrlr::SendCommandEx(cmd, in);
                const int32_t now = m_smartScan.m_acquisitionCount;
                // The format is sent again when the count crosses between one and several: 1 to 5
                // and 5 to 1 do so, 5 to 8 does not. The old count has to be read before the base
                // command runs, as that is what changes it.
                if (now != old && (old == 1 || now == 1)) ResendAcqFormat();
                return S_OK;
            }
            // Accepted without any traffic, so that a caller asking for them gets no error from
            // this controller.
            case qv_std_detector_get_multiacq_shutter_mode:
            case qv_std_detector_get_multiacq_delay:
            case qv_std_detector_get_multiacq_time_interval:
            case qv_std_detector_get_multiacq_time_total:
            case qv_std_mcd_get_multiacq_clean_count:
            case qv_std_mcd_get_flush_mode:
            case qv_std_detector_get_first_available_gain:
            case qv_std_detector_get_next_available_gain:
            case qv_std_mcd_get_first_available_adc:
            case qv_std_mcd_get_next_available_adc:
            case qv_std_mcd_get_current_adc:
            case qv_std_detector_ccd_get_ref_gain:
            case qv_std_detector_ccd_get_first_ref_gain:
            case qv_std_detector_ccd_get_next_ref_gain:
            case qv_std_detector_ccd_set_ref_mode:
                return S_OK;
            case qv_std_mcd_read_chip_info:
                // The chip is asked once; after m_chipInfoLoaded is set, the command succeeds from
                // what is held.
                if (m_chipInfoLoaded) return S_OK;
                command = QVJoinCommand({"Z310", dev});
                break;
            case qv_std_mcd_define_acq_format:
                command =
                    QVJoinCommand({"Z325", dev, std::to_string(GetCCDTricenAcqFormatToSend(in)),
                                   QVParamText(in, qv_pid_ccd_num_areas)});
                break;
            case qv_std_mcd_define_area:
                if (!gateOpen) return S_OK;
                // The fields go by position, so their order must stay. Area number and origins are
                // taken through QVParamFromZero, sizes and bins as plain text.
                command = QVJoinCommand(
                    {"Z326", dev, QVParamFromZero(in, qv_pid_ccd_area_number),
                     QVParamFromZero(in, qv_pid_ccd_area_x_origin),
                     QVParamFromZero(in, qv_pid_ccd_area_y_origin),
                     QVParamText(in, qv_pid_ccd_area_x_size),
                     QVParamText(in, qv_pid_ccd_area_y_size),
                     QVParamText(in, qv_pid_ccd_area_x_bin),
                     QVParamText(in, qv_pid_ccd_area_y_bin)});
                break;
            case qv_std_mcd_write_chip_info:
                command = QVJoinCommand({"Z328", dev});
                break;
            case qv_std_mcd_trigger_enable:
            case qv_std_enable_input_trigger: {
                if (!gateOpen) return S_OK;
                const int32_t event = QVParamLong(in, qv_pid_trig_event_token);
                // Z330 takes 2 for a trigger per acquisition and 1 for any other event; the
                // disable commands send 0.
                command =
                    QVJoinCommand({"Z330", dev, event == qvTrigEventPerAcquisition ? "2" : "1"});
                break;
            }
            case qv_std_disable_input_trigger:
            case qv_std_disable_all_input_triggers:
                if (!gateOpen) return S_OK;
                command = QVJoinCommand({"Z330", dev, "0"});
                break;
            case qv_std_mcd_write_xdata:
                FlushInputIfEnabled();
                command = QVJoinCommand({"Z340", dev});
                break;
            case qv_std_mcd_read_xdata:
                command = QVJoinCommand({"Z341", dev});
                break;
            case qv_std_mcd_stuff_xdata:
                command = QVJoinCommand({"Z342", dev});
                break;
            case qv_std_mcd_set_flush_mode:
                m_smartScan.m_flushMode = QVParamLong(in, qv_pid_ccd_flush_mode);
                return S_OK;
            case qv_std_enable_output_trigger:
            case qv_std_disable_output_trigger:
            case qv_std_disable_all_output_triggers:
                return S_OK;
            case qv_std_detector_ccd_read_ref_value:
                // Tests m_active and not the gate: the reference can be read while finished
                // results still wait to be returned, but not during a series, even one with a
                // count of 1.
                if (m_smartScan.m_active) return S_OK;
                command = QVJoinCommand({"Z350", dev});
                break;
            case qv_std_detector_ccd_set_ref_gain:
                m_refGain = QVParamLong(in, qv_pid_gain);
                return S_OK;
            // Any failure code of the base becomes E_FAIL and any success code S_OK, so callers
            // cannot tell the base's reasons apart.
            default:
                // The trigger enumerations are the base's local commands.
                return FAILED(CQVBaseCCDCtrlr::SendCommandEx(cmd, in)) ? E_FAIL : S_OK;
        }
        // A missing confirmation is only logged in there, so S_OK means that the command was
        // handed to the stream, not that the electronics accepted it.
        SendAndConfirm(command);
        return S_OK;
    });
}
