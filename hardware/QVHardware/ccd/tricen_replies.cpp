// Replies of the Tricen-series electronics into output lists, and the
// answers the controller gives from what it keeps.

#include "hardware/QVHardware/ccd/tricen_controller.h"

#include <algorithm>
#include <cstdint>

#include "hardware/QVHardware/mono/mw_based_controller.h"
#include "hardware/support/com_error.h"
#include "hardware/support/com_error_status.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;
using qvmono::AddOutput;
using qvmono::ClearOutput;

namespace {


// Passed to ReadReply and Fail as the place of an error; LoadChipInfo uses it too, so its failure
// carries the name of PostCommandEx.
const char* const kPost = "CQVCCDTricenCtrlr::PostCommandEx";

}  // namespace

// On failure *out keeps its old value, so callers give it a start value. With VT_I2, 2.5 becomes
// 2, and 40000 fails because the field ends at 32767.
HRESULT CQVCCDTricenCtrlr::ChipField(double value, VARTYPE type, int32_t* out) {
    Variant field(value);
    if (const HRESULT hr = field.changeType(type); FAILED(hr)) return hr;
    *out = type == VT_I2 ? int32_t{field.iVal} : field.lVal;
    return S_OK;
}

// The chip information from the CCDLOAD values. A value beyond its 16-bit
// field fails and stores nothing, so the next request takes the file again.
HRESULT CQVCCDTricenCtrlr::LoadChipInfo() {
    const auto& v = m_ccdLoadValues;
    HRESULT failure = S_OK;
    // Converts one value without stopping at a failure: a bad value yields 0 and leaves its
    // HRESULT in failure, which is checked once after all fields are done.
    const auto i16 = [&failure](int64_t x) {
        int32_t field = 0;
        if (const HRESULT hr = ChipField(static_cast<double>(x), VT_I2, &field); FAILED(hr))
            failure = hr;
        return field;
    };
    // Work goes on in a copy of the present information, so fields not set below, such as
    // readOutDirection, keep their values.
    CQVChipInfo c = m_chipInfo;
    c.chipType = i16(v[1]);
    c.activeX = i16(v[2]);
    c.activeY = i16(v[3]);
    c.serialBefore = i16(v[4]);
    c.serialAfter = i16(v[5]);
    c.parallelBefore = i16(v[6]);
    c.parallelAfter = i16(v[7]);
    // The temperature and shutter limits are stored as they stand, without the 16-bit check.
    c.minTemperature = v[9];
    c.maxTemperature = v[10];
    c.minShutter = v[11];
    c.maxShutter = v[12];
    c.minGain = i16(v[13]);
    c.maxGain = i16(v[14]);
    c.horizontalSpacing = i16(v[15]);
    c.verticalSpacing = i16(v[16]);
    // The sum is formed in 64 bits and then checked, since parts that fit may have a total that
    // does not: 32000 + 500 + 500 = 33000 fails, while 1024 + 16 + 16 = 1056 passes.
    c.totalParallel = i16(int64_t{v[3]} + v[6] + v[7]);
    c.totalSerial = i16(int64_t{v[2]} + v[4] + v[5]);
    if (FAILED(failure))
        return Fail(failure, "The CCDLOAD file holds a chip value beyond its 16-bit field",
                    kPost);
    // The only store into the member, reached once every conversion has succeeded.
    m_chipInfo = c;
    return S_OK;
}

// Last step of a command, after PreCommandEx and SendCommandEx (ResendAcqFormat shows the order).
// A case may read from the stream only if its command has a reply due; otherwise it would wait for
// nothing or take the reply of another command. Cases that answer from members leave the stream
// alone.
HRESULT CQVCCDTricenCtrlr::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in,
                                         IQVParameterList* out) {
    // Taken once, before any case changes the series' state. While it is false, the status, data
    // size and area format cases answer from what is kept and do not read.
    const bool gateOpen = m_smartScan.CanAskHardware();
    const auto addTemperature = [&](double t) {
        AddDeviceTemperature(in, out, t, m_controllerTempUnits);
    };
    return ComErrorStatus([&]() -> HRESULT {
        switch (cmd) {
            case qv_std_init: {
                BuildOperatingModeList();
                // A detector that is already connected, with no forced initialisation, only needs
                // the CCDLOAD values and the gain again; the table and geometry download is
                // skipped.
                if (IsOldConnect() && !QVParamFlag(in, qv_pid_force_init)) {
                    LoadCCDLoadIni();
                    RefreshGain();
                    return S_OK;
                }
                // Takes the reply to the init command off the stream before the downloads send
                // commands of their own.
                m_Stream.Read();
                LoadTables();
                const HRESULT hr = SendChipGeometry();
                SetOldConnect(true);
                // The time-out for ordinary replies from here on. ReadRawBlock saves it, sets its
                // own longer one for the block and then puts this one back.
                m_Stream.SetTimeout(Variant(int32_t(5000)));
                return hr;
            }
            case qv_std_detector_read_gain: {
                ReadReply(kPost);
                const auto g = kestrola::hw::TruncInt32(m_Stream.GetValue(0));
                ClearOutput(out);
                AddOutput(out, qv_pid_gain, Variant(g));
                // A reply of 0 goes out as 0 but is kept as 1. The kept gain later picks the table
                // files when the ADC changes.
                m_gain = g == 0 ? 1 : g;
                return S_OK;
            }
            case qv_std_detector_read_current_temperature:
                ClearOutput(out);
                addTemperature(static_cast<double>(m_ccdTemperature));
                return S_OK;
            case qv_std_detector_read_temperature_set_point:
                ClearOutput(out);
                addTemperature(static_cast<double>(m_setPoint));
                return S_OK;
            case qv_std_detector_status:
                if (!gateOpen) {
                    ClearOutput(out);
                    AddOutput(out, qv_pid_status, Variant(false));
                    return S_OK;
                }
                ReadReply(kPost);
                ClearOutput(out);
                // Any value other than 0 counts as true. It is taken from the reply before the
                // input is flushed.
                AddOutput(out, qv_pid_status, Variant(m_Stream.GetValue(0) != 0));
                FlushInputIfEnabled();
                return S_OK;
            case qv_std_detector_stop:
                // Stopping closes the shutter through a command of its own. The member lists are
                // shared by such inner commands, so they are emptied first.
                m_pCmdIn->Clear();
                m_pCmdOut->Clear();
                m_pCmdIn->AddParameter(Variant(int32_t(0)), qv_pid_device_number);
                m_pCmdIn->AddParameter(Variant(int32_t(0)), qv_pid_shutter_flag);
                ExecuteCommandExLocal(qv_std_set_shutter, m_pCmdIn.get(), m_pCmdOut.get());
                return S_OK;
            case qv_std_detector_get_data_size:
                if (gateOpen) {
                    ReadReply(kPost);
                    m_dataBufferSize = kestrola::hw::TruncInt32(m_Stream.GetValue(0));
                    m_smartScan.UpdateCount();
                    // The byte count that ReadAndFillResultsObject hands to ReadRawBlock, one more
                    // than the data. With 2049 and a running series of 3 on firmware above 1.8,
                    // the block is 2048 x 3 + 1 = 6145 bytes.
                    m_readSize = kestrola::hw::TruncInt32(m_Stream.GetValue(1));
                }
                // The output list is not cleared here; ResendAcqFormat and the ADC case empty
                // theirs beforehand.
                AddOutput(out, qv_pid_ccd_data_buf_size, Variant(m_dataBufferSize));
                AddOutput(out, qv_pid_ccd_total_data_points_plus1, Variant(m_readSize));
                return S_OK;
            case qv_std_detector_get_data: {
                // ReadAndFillData does nothing in this class; the block is read by the get_result
                // case below.
                const HRESULT hr = ReadAndFillData(in, out);
                SetAcqEndTime();
                ShowAcqTiming();
                return hr;
            }
            case qv_std_detector_get_result: {
                const HRESULT hr = ReadAndFillResultsObject(in, out);
                SetAcqEndTime();
                ShowAcqTiming();
                return hr;
            }
            case qv_std_detector_select_adc: {
                // Firmware up to 1.68 offers only ADC 0, so the choice is ignored and no reply is
                // read.
                if (!(GetFirmwareVersion() > 1.68)) return S_OK;
                const int32_t a = QVParamLong(in, qv_pid_detector_adc);
                // ProcessRawBlock goes by this value: for ADC 0 it adds 32768 to each point modulo
                // 65536, so a raw 65535 becomes 32767.
                m_adc = a;
                m_Logger.Log(2200, "ADC = %ld\n", a);
                ReadReply(kPost);
                // The number of points that lead each row. FillAreasFromRaw steps by it: 1024
                // columns and a prefix of 4 make rows 1028 points apart.
                m_rowPrefixCount = std::max(0, kestrola::hw::TruncInt32(m_Stream.GetValue(0)));
                // The tables are downloaded again only when all eight files for this ADC and the
                // kept gain exist.
                if (FillTableFileList(a, m_gain)) LoadTables();
                m_pCmdIn->Clear();
                m_pCmdOut->Clear();
                m_pCmdIn->AddParameter(Variant(int32_t(0)), qv_pid_device_number);
                // Asks for the sizes again, since the row prefix may have changed.
                ExecuteCommandExLocal(qv_std_detector_get_data_size, m_pCmdIn.get(),
                                      m_pCmdOut.get());
                return S_OK;
            }
            case qv_std_detector_get_first_available_gain:
            case qv_std_detector_get_next_available_gain:
                // The cursor stops at the list's size, so further calls keep returning the end
                // mark. With three gains, the first call and two next calls give entries 0 to 2,
                // and the third next call gives -1. An empty list ends at once.
                if (cmd == qv_std_detector_get_first_available_gain)
                    m_gainCursor = 0;
                else if (m_gainCursor < m_gainList.size())
                    ++m_gainCursor;
                ClearOutput(out);
                if (m_gainCursor >= m_gainList.size()) {
                    AddOutput(out, qv_pid_value_token, Variant(int32_t(-1)));
                    AddOutput(out, qv_pid_short_description, Variant(u"End Of List"));
                } else {
                    AddOutput(out, qv_pid_value_token, Variant(m_gainList[m_gainCursor].id));
                    AddOutput(out, qv_pid_short_description, Variant(m_gainList[m_gainCursor].display));
                }
                return S_OK;
            case qv_std_detector_ready_for_acquisition:
                // A multiple acquisition with an error code is refused with that code, without
                // asking IsReadyForAcquisition. Either way the refusal stands in the output list
                // and the command itself returns S_OK.
                if (!IsMultiAcquisition() || m_smartScan.m_errorCode == 0) {
                    int32_t code = 0;
                    std::u16string message = u"No Error";
                    if (IsReadyForAcquisition(&code, &message) == 0) {
                        AddOutput(out, qv_pid_detector_ready_for_acquisition, Variant(false));
                        AddOutput(out, qv_pid_parameter_value, Variant(code));
                        AddOutput(out, qv_pid_short_description, Variant(message));
                    } else {
                        AddOutput(out, qv_pid_detector_ready_for_acquisition, Variant(true));
                    }
                } else {
                    const std::string text =
                        "[CQVCCDTricenCtrlr::PostCommandEx] Failed on Ready for Acquisition. CCD "
                        "Smart Scan Error Code [" +
                        std::to_string(m_smartScan.m_errorCode) + "]\n";
                    AddOutput(out, qv_pid_detector_ready_for_acquisition, Variant(false));
                    AddOutput(out, qv_pid_parameter_value, Variant(m_smartScan.m_errorCode));
                    // Widening character by character is enough because the text is plain ASCII.
                    AddOutput(out, qv_pid_short_description,
                        Variant(std::u16string(text.begin(), text.end())));
                    m_Logger.Log(1, "%s", text.c_str());
                }
                return S_OK;
            case qv_std_detector_get_multiacq_shutter_mode:
                AddOutput(out, qv_pid_detector_multiacq_shutter_mode, Variant(m_smartScan.m_shutterMode));
                return S_OK;
            case qv_std_detector_get_multiacq_delay: {
                const int32_t mode = QVParamLong(in, qv_pid_detector_multiacq_delay_mode);
                // Modes other than 1 and 2 add nothing to the list and still return S_OK.
                if (mode == 1)
                    AddOutput(out, qv_pid_detector_multiacq_delay, Variant(m_smartScan.m_delay1));
                if (mode == 2)
                    AddOutput(out, qv_pid_detector_multiacq_delay, Variant(m_smartScan.m_delay2));
                return S_OK;
            }
            case qv_std_mcd_read_chip_info: {
                // The reply is read only until the information has loaded, and its values are not
                // used: LoadChipInfo works from the CCDLOAD values. The flag is set after success,
                // so a failure is tried again.
                if (!m_chipInfoLoaded) {
                    m_Stream.Read();
                    if (const HRESULT hr = LoadChipInfo(); FAILED(hr)) return hr;
                    m_chipInfoLoaded = true;
                }
                ClearOutput(out);
                AddChipInfoParameters(m_chipInfo, out);
                return S_OK;
            }
            case qv_std_mcd_define_acq_format:
                if (gateOpen) {
                    // Old areas go before the new count is set; the define_area commands that
                    // follow fill them, and FillAreasFromRaw walks areas 1 to m_areaCount.
                    ClearAreas();
                    m_areaCount = QVParamLong(in, qv_pid_ccd_num_areas);
                }
                return S_OK;
            case qv_std_mcd_define_area:
                // The areas stay fixed during a running series, whose acquisitions are read into
                // their data objects.
                return m_smartScan.m_active ? S_OK : DefineArea(in);
            case qv_std_mcd_get_first_available_adc:
                m_adcCursorPastFirst = false;
                ClearOutput(out);
                AddOutput(out, qv_pid_value_token, Variant(int32_t(0)));
                AddOutput(out, qv_pid_short_description, Variant(u"16 Bit"));
                AddOutput(out, qv_pid_long_description, Variant(u"16 Bit ADC"));
                return S_OK;
            case qv_std_mcd_get_next_available_adc:
                // Above firmware 1.68 a walk gives 0, 1, -1; otherwise it gives 0, -1. The flag
                // lets ADC 1 appear once per walk.
                if (!(GetFirmwareVersion() > 1.68) || m_adcCursorPastFirst) {
                    AddOutput(out, qv_pid_value_token, Variant(int32_t(-1)));
                    AddOutput(out, qv_pid_short_description, Variant(u"End Of List"));
                    AddOutput(out, qv_pid_long_description, Variant(u"End Of List"));
                } else {
                    ClearOutput(out);
                    AddOutput(out, qv_pid_value_token, Variant(int32_t(1)));
                    AddOutput(out, qv_pid_short_description, Variant(u"14 Bit*"));
                    AddOutput(out, qv_pid_long_description, Variant(u"14 Bit ADC (*Requires HW)"));
                    m_adcCursorPastFirst = true;
                }
                return S_OK;
            case qv_std_mcd_get_current_adc:
                ClearOutput(out);
                AddOutput(out, qv_pid_value_token, Variant(m_adc));
                return S_OK;
            case qv_std_mcd_get_multiacq_clean_count: {
                const int32_t mode = QVParamLong(in, qv_pid_ccd_multiacq_clean_mode);
                if (mode == 1)
                    AddOutput(out, qv_pid_ccd_multiacq_clean_count, Variant(m_smartScan.m_cleanCount1));
                if (mode == 2)
                    AddOutput(out, qv_pid_ccd_multiacq_clean_count, Variant(m_smartScan.m_cleanCount2));
                return S_OK;
            }
            case qv_std_mcd_get_flush_mode:
                AddOutput(out, qv_pid_ccd_flush_mode, Variant(m_smartScan.m_flushMode));
                return S_OK;
            case qv_std_detector_ccd_read_ref_value:
                if (!m_smartScan.m_active) {
                    ReadReply(kPost);
                    ClearOutput(out);
                    AddOutput(out, qv_pid_value_token,
                        Variant(kestrola::hw::TruncInt32(m_Stream.GetValue(0))));
                } else {
                    ClearOutput(out);
                    // During a series the sum comes from the values stored at read-out, indexed
                    // from 1 by the acquisition last handed out: after the second, entry 2.
                    AddOutput(out, qv_pid_value_token,
                        Variant(m_smartScan.m_referenceSums[m_smartScan.m_lastAcqReturned]));
                }
                return S_OK;
            case qv_std_detector_ccd_get_ref_gain:
                ClearOutput(out);
                AddOutput(out, qv_pid_gain, Variant(m_refGain));
                return S_OK;
            case qv_std_detector_ccd_get_first_ref_gain:
                // The list has this one fixed entry, so the next call returns the end mark -1
                // without a cursor.
                ClearOutput(out);
                AddOutput(out, qv_pid_short_description, Variant(u"AUXIN FIXED"));
                AddOutput(out, qv_pid_value_token, Variant(int32_t(0)));
                return S_OK;
            case qv_std_detector_ccd_get_next_ref_gain:
                ClearOutput(out);
                AddOutput(out, qv_pid_short_description, Variant(u""));
                AddOutput(out, qv_pid_value_token, Variant(int32_t(-1)));
                return S_OK;
            // Nothing is read or stored for these commands at this stage, and the base class does
            // not see them.
            case qv_std_detector_set_multiacq_shutter_mode:
            case qv_std_detector_set_multiacq_delay:
            case qv_std_detector_set_multiacq_time_interval:
            case qv_std_detector_set_multiacq_time_total:
            case qv_std_mcd_set_multiacq_clean_count:
            case qv_std_mcd_set_flush_mode:
            case qv_std_enable_input_trigger:
            case qv_std_enable_output_trigger:
            case qv_std_detector_ccd_set_ref_gain:
                return S_OK;
            default:
                return CQVBaseCCDCtrlr::PostCommandEx(cmd, in, out);
        }
    });
}
