// Standard commands to the Ashgrove controller's texts and its replies back
// into the caller's units.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "hardware/QVHardware/ccd/base_ccd_controller.h"
#include "hardware/QVHardware/fluorescence/ashgrove_controller.h"
#include "hardware/support/com_error.h"
#include "hardware/support/truncated_int.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;
using namespace qvmono;

namespace {

const char* const kSend = "CQVAshgroveCtrlr::SendCommandEx";
const char* const kPost = "CQVAshgroveCtrlr::PostCommandEx";

// Up to four offsets of an array parameter (missing entries 0).
std::array<int32_t, 4> offsetsOf(IQVParameterList* in) {
    std::array<int32_t, 4> out{};
    Variant value;
    if (!in || FAILED(in->GetParameterById(qv_pid_acq_offsets, value.put())) ||
        !(value.vt & VT_ARRAY) || !value.parray)
        return out;
    const size_t count = std::min<size_t>(kestrola::com::safeArrayElementCount(value.parray), 4);
    const VARTYPE type = static_cast<VARTYPE>(value.vt & ~VT_ARRAY);
    for (size_t i = 0; i < count; ++i) {
        if (type == VT_I4)
            out[i] = static_cast<const int32_t*>(value.parray->pvData)[i];
        else if (type == VT_R8)
            out[i] = kestrola::hw::TruncInt32(static_cast<const double*>(value.parray->pvData)[i]);
    }
    return out;
}

}  // namespace

HRESULT CQVAshgroveCtrlr::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    const std::string dev = QVParamText(in, qv_pid_device_number, "0");
    auto cr = [&](std::initializer_list<std::string> parts) {
        SendConfirmed(QVJoinCommand(parts), qvsendCR, kSend);
    };
    auto raw = [&](const char* text) { SendConfirmed(text, qvsendRaw, kSend); };
    auto param = [&](qvParamId id) { return QVParamText(in, id); };
    try {
        switch (cmd) {
            case qv_std_detector_set_exposure_time: {
                const double seconds = ParamDouble(in, qv_pid_integration_time);
                if (seconds < 0.001)
                    m_Logger.Log(2200,
                                 "[%s] {Setting Integration Time below minimum (%.3f) to %f sec.} \n",
                                 kSend, 0.001, seconds);
                const int32_t ms = msFromParameter(in, qv_pid_integration_time, kSend);
                const int32_t channel = QVParamLong(in, qv_pid_device_number);
                m_Scan.integrationTime() = ms;
                if (channel >= 0 && channel < CQVChannelDataCursor::kChannels) {
                    m_Scan.channelMask() |= 1 << channel;
                    m_Scan.channels[channel].finished = 0;
                }
                cr({"O" + dev, std::to_string(ms)});
                return S_OK;
            }
            case qv_std_detector_get_exposure_time:
                cr({"P" + dev});
                return S_OK;
            case qv_std_detector_set_gain: {
                const int32_t channel = QVParamLong(in, qv_pid_device_number);
                const int32_t gain = QVParamLong(in, qv_pid_gain);
                if (channel == 0 || channel == 1)
                    m_Scan.gain(channel) = gain;
                else
                    m_Logger.Log(2200, "[%s]Unknown Channel [%ld]", kSend,
                                 static_cast<long>(channel));
                cr({"R" + dev, param(qv_pid_gain)});
                return S_OK;
            }
            case qv_std_detector_read_gain:
                cr({"S" + dev});
                return S_OK;
            case qv_std_detector_start: {
                std::string text;
                DetectorStartAcquisition(&text, in);
                return S_OK;
            }
            case qv_std_detector_status:
                raw(m_Scan.active ? "t" : "Q");
                return S_OK;
            case qv_std_detector_stop:
                raw(m_Scan.active ? "v" : "N");
                return S_OK;
            case qv_std_detector_get_data:
                if (!m_Scan.active) cr({"T" + dev});
                return S_OK;
            case qv_std_detector_ready_for_acquisition:
                PrepareForAcquisition(in);
                return S_OK;
            case qv_std_detector_set_multiacq_shutter_mode:
                m_Scan.shutterMode = QVParamLong(in, qv_pid_detector_multiacq_shutter_mode);
                return S_OK;
            case qv_std_detector_set_multiacq_delay: {
                const double delay = ParamDouble(in, qv_pid_detector_multiacq_delay);
                const int32_t mode = QVParamLong(in, qv_pid_detector_multiacq_delay_mode);
                if (mode == 1) m_Scan.firstDelay = delay;
                if (mode == 2) m_Scan.intervalDouble = delay;
                return S_OK;
            }
            case qv_std_detector_set_multiacq_time_interval: {
                const int32_t ms = msFromParameter(in, qv_pid_parameter_value, kSend);
                m_Scan.interval() = ms;
                m_Scan.firstDelay = m_Scan.intervalDouble = ms;
                return S_OK;
            }
            case qv_std_detector_set_multiacq_time_total:
                m_Scan.totalTime() = msFromParameter(in, qv_pid_parameter_value, kSend);
                return S_OK;
            case qv_std_detector_set_multiacq_count:
                m_Scan.pointCount = QVParamLong(in, qv_pid_parameter_value);
                return S_OK;
            case qv_std_detector_get_first_available_gain:
            case qv_std_detector_get_next_available_gain:
            case qv_std_detector_get_multiacq_shutter_mode:
            case qv_std_detector_get_multiacq_delay:
            case qv_std_detector_get_multiacq_time_interval:
            case qv_std_detector_get_multiacq_time_total:
            case qv_std_detector_get_multiacq_count:
                return S_OK;
            case qv_std_mono_move_abs_position:
                SendGratingMove(dev, &m_strSecondMove, &m_bSecondMoveDue, kSend);
                return S_OK;
            case qv_std_slit_move_abs_position:
                if (m_dSlitMoveDelta == 0) return S_OK;
                cr({"k" + dev, param(qv_pid_slit_number), m_strSlitSteps});
                return S_OK;
            case qv_std_acc_move_turret_position: {
                const int32_t state = m_lTargetPosition[m_lComponentBase + kTurretItem];
                if (state != 0 && state != 1) return E_INVALIDARG;
                cr({(state == 1 ? "a" : "b") + dev});
                return S_OK;
            }
            case qv_std_acc_mirror_move:
                SendMirrorMove(in, dev, m_lComponentBase + kEntranceMirrorItem, &m_nSubIndex,
                               kSend);
                return S_OK;
            case qv_std_acq_measure_offsets:
                cr({"w" + dev});
                return S_OK;
            case qv_std_acq_set_offsets: {
                const auto offsets = offsetsOf(in);
                cr({"x" + dev, std::to_string(offsets[0]), std::to_string(offsets[1]),
                    std::to_string(offsets[2]), std::to_string(offsets[3])});
                return S_OK;
            }
            case qv_std_bias_set:
                cr({"U" + param(qv_pid_bias_channel), param(qv_pid_bias_level)});
                return S_OK;
            case qv_std_bias_read:
                cr({"V" + param(qv_pid_bias_channel)});
                return S_OK;
            case qv_std_ttl_write_output:
                cr({"m" + param(qv_pid_ttl_input_port_values)});
                return S_OK;
            case qv_std_ttl_read_output:
            case qv_std_ttl_read_input:
                raw("o");
                return S_OK;
            default:
                if (SendLetterCommand(cmd, in, dev, kSend)) return S_OK;
                return CQVLetterBoardCtrl::SendCommandEx(cmd, in);
        }
    } catch (const _com_error& error) {
        return Repost(error, kSend);
    }
}

// --- post step ------------------------------------------------------------------------

void CQVAshgroveCtrlr::postMonoBusy(IQVParameterList* out) {
    if (out) out->Clear();
    const char status = ReadStatus();
    auto report = [&](bool busy) {
        AddOutput(out, qv_pid_mono_busy_status, Variant(busy));
        AddOutput(out, qv_pid_status, Variant(busy));
    };
    if (status == 'q') {
        m_nMonoBusy = -1;
        report(true);
        return;
    }
    if (status != 'z') {
        m_Stream.FlushInput();
        m_nMonoBusy = -1;
        return;
    }
    if (m_bInitializingStates) {
        m_nMonoBusy = -1;
        return;
    }
    m_nMonoBusy = 0;
    if (!m_bSecondMoveDue) {
        report(false);
        return;
    }
    report(true);
    m_bSecondMoveDue = false;
    m_Stream << m_strSecondMove.c_str() << qvsendCR;
    m_Stream.Confirm();
}

void CQVAshgroveCtrlr::postDetectorStatus(IQVParameterList* in, IQVParameterList* out) {
    if (out) out->Clear();
    if (!m_Scan.active) {
        const char status = ReadStatus();
        bool busy = true;
        int16_t value = 0;
        if (status == 'w') value = -1;
        else if (status == 'z') busy = false;
        else if (status != 'q') m_Stream.FlushInput();
        AddOutput(out, qv_pid_status, Variant(busy));
        AddOutput(out, qv_pid_parameter_value, Variant(value));
        return;
    }
    const int32_t channel = QVParamLong(in, qv_pid_device_number);
    readNumbers("No scan status from the controller.", kPost, 2);
    m_Scan.lastPointAvailable = kestrola::hw::TruncInt32(m_Stream.GetValue(0));
    m_Scan.lastCycleAvailable = kestrola::hw::TruncInt32(m_Stream.GetValue(1) - 1.0);
    m_Logger.Log(2200, "[%s] {Last Data Point Available, Last Cycle Available} %ld, %ld\n", kPost,
                 static_cast<long>(m_Scan.lastPointAvailable),
                 static_cast<long>(m_Scan.lastCycleAvailable));
    if (m_Scan.lastPointAvailable == m_Scan.pointCount &&
        m_Scan.lastCycleAvailable == m_Scan.cycleCount())
        m_Logger.Log(2200, "[%s] Intelligent Scan Completed.\n", kPost);
    const int32_t handed = channel >= 0 && channel < CQVChannelDataCursor::kChannels
                               ? m_Scan.channels[channel].handedOut
                               : 0;
    const bool busy = (m_Scan.lastPointAvailable == handed &&
                       m_Scan.lastCycleAvailable == m_Scan.lastCycleMark) ||
                      m_Scan.lastPointAvailable == 0;
    AddOutput(out, qv_pid_status, Variant(busy));
}

void CQVAshgroveCtrlr::postMonoPosition(IQVParameterList* in, IQVParameterList* out) {
    if (out) out->Clear();
    readNumbers("No grating position from the controller.", kPost);
    const double steps = m_Stream.GetValue(0);
    m_dCurrentPosition[m_lComponentBase + kGratingItem] = steps;
    ComPtr<IQVConverter> converter = MonoConverter(m_lMonoIndex);
    if (!converter) {
        if (m_bInitializingStates) return;
        Fail(E_POINTER, "Converter NULL", kPost, false);
    }
    const double stepsPerUnit = HardwareDouble(converter.get(), qvpMonoStepsPerUnit);
    const double current = HardwareDouble(converter.get(), qvpMonoCurrentGrating);
    const double base = HardwareDouble(converter.get(), qvpMonoBaseGrating);
    double value = 0.0;
    if (current != 0 && base != 0 && stepsPerUnit != 0) {
        const int32_t baseUnits =
            HardwareInt(converter.get(), qvpMonoBaseUnits);
        ConvertUnits(converter.get(), steps / ((stepsPerUnit / base) * current), baseUnits,
                     QVParamLong(in, qv_pid_units_default, baseUnits), &value);
    }
    AddOutput(out, qv_pid_mono_abs_position, Variant(value));
}

void CQVAshgroveCtrlr::postSlitPosition(IQVParameterList* in, IQVParameterList* out) {
    if (out) out->Clear();
    readNumbers("No slit position from the controller.", kPost);
    const double steps = m_Stream.GetValue(0);
    const int32_t slit = QVParamLong(in, qv_pid_slit_number);
    if (slit < 0 || slit > 5) Fail(E_INVALIDARG, "Invalid slit number.", kPost, false);
    m_nSubIndex = static_cast<int16_t>(slit);
    m_dCurrentPosition[m_lComponentBase + 1 + slit] = steps;
    ComPtr<IQVSystemReqd> mono = FindMono(m_lMonoIndex);
    if (!mono) return;
    const int32_t type = slitTypeOf(mono.get(), slit);
    mono.reset();
    ComPtr<IQVConverter> converter = MonoConverter(m_lMonoIndex);
    if (!converter) {
        if (m_bInitializingStates) return;
        Fail(E_POINTER, "Converter NULL", kPost, false);
    }
    const int32_t units = QVParamLong(in, qv_pid_units_default);
    double value = 0.0;
    if (type == 15) {
        ConvertUnits(converter.get(),
                     SlitStepsToMillimetres(kestrola::hw::TruncInt32(steps)),
                     qvuMillimeters, units, &value);
    } else {
        const double stepsPerUnit = SlitDouble(converter.get(), qvpSlitStepsPerUnit, slit);
        if (stepsPerUnit != 0)
            ConvertUnits(converter.get(), steps / stepsPerUnit,
                         SlitInt(converter.get(), qvpSlitBaseUnits, slit),
                         units, &value);
    }
    AddOutput(out, qv_pid_slit_position, Variant(value));
}

void CQVAshgroveCtrlr::postGain(IQVParameterList* out) {
    if (out) out->Clear();
    if (m_GainCursor != m_GainNames.end()) {
        AddOutput(out, qv_pid_value_token, Variant(m_GainCursor->first));
        AddOutput(out, qv_pid_short_description, Variant(m_GainCursor->second));
    } else {
        AddOutput(out, qv_pid_value_token, Variant(int32_t(-1)));
        AddOutput(out, qv_pid_short_description, Variant(u"E"));
    }
}

void CQVAshgroveCtrlr::readNumbers(const char* what, const char* function, int32_t count) {
    const HRESULT hr = m_Stream.Read();
    if (FAILED(hr)) Fail(hr, what, function, false);
    if (m_Stream.GetValueCount() < static_cast<size_t>(count))
        Fail(E_FAIL, "The controller's reply is incomplete.", function, false);
}

void CQVAshgroveCtrlr::readDataPoint(IQVParameterList* in, double* value, int32_t* gain,
                                     int16_t* overRange) {
    if (!m_Scan.active) {
        readNumbers("No data point from the controller.", kPost, 3);
        for (int32_t i = 0; i < 3; ++i) m_dReply[i] = m_Stream.GetValue(i);
    }
    ReadandFillResultsObject(in, value, gain, overRange);
}

HRESULT CQVAshgroveCtrlr::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in,
                                        IQVParameterList* out) {
    auto states = [&](int32_t item) -> int32_t& { return m_lCurrentPosition[m_lComponentBase + item]; };
    try {
        switch (cmd) {
            case qv_std_detector_get_exposure_time: {
                if (out) out->Clear();
                readNumbers("No integration time from the controller.", kPost);
                const double ms = m_Stream.GetValue(0);
                ComPtr<IQVConverter> converter;
                GetControlledDeviceConverter(converter.put(), qvDevClassDetector,
                                             Variant(QVParamLong(in, qv_pid_device_number)),
                                             qvDevTypeSCD);
                if (!converter) Fail(E_POINTER, nullptr, kPost, false);
                double value = ms;
                ConvertUnits(converter.get(), ms, qvuMilliseconds,
                             QVParamLong(in, qv_pid_units_default, qvuMilliseconds), &value);
                AddOutput(out, qv_pid_integration_time, Variant(value));
                return S_OK;
            }
            case qv_std_detector_read_gain:
                PostNumbers(out, {qv_pid_gain}, kPost);
                return S_OK;
            case qv_std_detector_start:
            case qv_std_mono_limit_status:
                if (cmd == qv_std_mono_limit_status) m_Stream.Read();
                return S_OK;
            case qv_std_detector_status:
                postDetectorStatus(in, out);
                return S_OK;
            case qv_std_detector_get_data:
            case qv_std_phos_get_data: {
                if (out) out->Clear();
                double value = 0.0;
                int32_t gain = 0;
                int16_t over = 0;
                readDataPoint(in, &value, &gain, &over);
                AddOutput(out, qv_pid_binary_data, Variant(value));
                AddOutput(out, qv_pid_acq_over_range_status, Variant(over));
                AddOutput(out, qv_pid_gain, Variant(gain));
                return S_OK;
            }
            case qv_std_detector_get_first_available_gain:
                m_GainCursor = m_GainNames.begin();
                postGain(out);
                return S_OK;
            case qv_std_detector_get_next_available_gain:
                if (m_GainCursor != m_GainNames.end()) ++m_GainCursor;
                postGain(out);
                return S_OK;
            case qv_std_detector_ready_for_acquisition: {
                bool ready = true;
                if (IsIntelligentScanMode() && m_Scan.scanError != 0) {
                    ready = false;
                    m_Logger.Log(2200,
                                 "[%s] Failed on Ready for Acquisition. Intelligent Scan Error "
                                 "Code [%ld]\n",
                                 kPost, static_cast<long>(m_Scan.scanError));
                }
                AddOutput(out, qv_pid_detector_ready_for_acquisition,
                          Variant(int32_t(ready ? -1 : 0)));
                return S_OK;
            }
            case qv_std_detector_get_multiacq_shutter_mode:
                AddOutput(out, qv_pid_parameter_value, Variant(m_Scan.shutterMode));
                return S_OK;
            case qv_std_detector_get_multiacq_delay:
                AddOutput(out, qv_pid_parameter_value, Variant(m_Scan.intervalDouble));
                return S_OK;
            case qv_std_detector_get_multiacq_time_interval:
                AddOutput(out, qv_pid_parameter_value, Variant(m_Scan.interval()));
                return S_OK;
            case qv_std_detector_get_multiacq_time_total:
                AddOutput(out, qv_pid_parameter_value, Variant(m_Scan.totalTime()));
                return S_OK;
            case qv_std_detector_get_multiacq_count:
                AddOutput(out, qv_pid_parameter_value, Variant(m_Scan.pointCount));
                return S_OK;
            case qv_std_mono_read_speed:
                PostNumbers(out, {qv_pid_mono_min_frequency, qv_pid_mono_max_frequency,
                                  qv_pid_mono_ramp_time}, kPost);
                return S_OK;
            case qv_std_mono_busy_check:
                postMonoBusy(out);
                return S_OK;
            case qv_std_mono_move_abs_position:
                m_dCurrentPosition[m_lComponentBase + kGratingItem] =
                    m_dTargetPosition[m_lComponentBase + kGratingItem];
                return S_OK;
            case qv_std_mono_read_position:
                postMonoPosition(in, out);
                return S_OK;
            case qv_std_slit_read_speed:
                PostNumbers(out, {qv_pid_slit_frequency}, kPost);
                return S_OK;
            case qv_std_slit_move_abs_position:
                m_dCurrentPosition[m_lComponentBase + 1 + m_nSubIndex] =
                    m_dTargetPosition[m_lComponentBase + 1 + m_nSubIndex];
                return S_OK;
            case qv_std_slit_read_position:
                postSlitPosition(in, out);
                return S_OK;
            case qv_std_acc_shutter_open:
            case qv_std_acc_shutter_close:
                states(kShutterItem) = states(kShutterItem + 1) =
                    cmd == qv_std_acc_shutter_open ? 1 : 0;
                return S_OK;
            case qv_std_acc_get_shutter_position:
                if (out) out->Clear();
                AddOutput(out, qv_pid_index_device_position, Variant(states(kShutterItem)));
                return S_OK;
            case qv_std_acc_get_turret_position:
                if (out) out->Clear();
                AddOutput(out, qv_pid_index_device_position, Variant(states(kTurretItem)));
                return S_OK;
            case qv_std_acc_mirror_move:
                states(kEntranceMirrorItem + (m_nSubIndex ? 1 : 0)) =
                    m_lTargetPosition[m_lComponentBase + kEntranceMirrorItem + (m_nSubIndex ? 1 : 0)];
                return S_OK;
            case qv_std_acc_get_mirror_position:
                if (out) out->Clear();
                AddOutput(out, qv_pid_index_device_position,
                          Variant(states(kEntranceMirrorItem + (m_nSubIndex ? 1 : 0))));
                return S_OK;
            case qv_std_acc_busy_check:
            case qv_std_filterwheel_busy_check: {
                if (out) out->Clear();
                const char status = ReadStatus();
                const bool busy = status != 'z';
                if (status != 'q' && status != 'z') m_Stream.FlushInput();
                (cmd == qv_std_acc_busy_check ? m_nAccessoryBusy : m_nFilterWheelBusy) =
                    busy ? 1 : 0;
                AddOutput(out, qv_pid_status, Variant(busy));
                return S_OK;
            }
            case qv_std_read_filterwheel:
                PostNumbers(out, {qv_pid_index_device_position}, kPost);
                return S_OK;
            case qv_std_acq_measure_offsets: {
                if (out) out->Clear();
                readNumbers("No offsets from the controller.", kPost, 2);
                m_lOffsets[0] = kestrola::hw::TruncInt32(m_Stream.GetValue(0));
                m_lOffsets[1] = kestrola::hw::TruncInt32(m_Stream.GetValue(1));
                kestrola::com::SAFEARRAY* array = kestrola::com::SafeArrayCreateVector(VT_I4, 0, 2);
                if (array) {
                    std::memcpy(array->pvData, m_lOffsets.data(), sizeof m_lOffsets);
                    AddOutput(out, qv_pid_acq_offsets, Variant::adoptArray(array, VT_I4));
                }
                return S_OK;
            }
            case qv_std_bias_read:
                PostNumbers(out, {qv_pid_bias_level}, kPost);
                return S_OK;
            case qv_std_ttl_read_output:
            case qv_std_ttl_read_input:
                PostNumbers(out, {qv_pid_ttl_input_port_values}, kPost);
                return S_OK;
            default:
                return CQVLetterBoardCtrl::PostCommandEx(cmd, in, out);
        }
    } catch (const _com_error& error) {
        return Repost(error, kPost);
    }
}
