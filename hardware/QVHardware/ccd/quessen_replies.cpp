// Replies of the Quessen-series electronics and its initialisation.

#include <cstdlib>
#include <string>

#include "hardware/QVHardware/ccd/quessen_controller.h"
#include "hardware/QVHardware/mono/mw_based_controller.h"
#include "hardware/support/com_error.h"
#include "platform/os/text.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;
using qvmono::AddOutput;
using qvmono::ClearOutput;

namespace {

// A decimal token; one beyond 32 bits is held at the range's end, so it is
// not wrapped into the end marker -1 or another entry's token.
int32_t tokenOf(const std::u16string& field) {
    // Cast directly, 4294967295 would become -1 and end an enumeration early. A field without
    // leading digits gives 0.
    return qvmono::HeldSum(std::strtoll(kestrola::os::utf16ToCp1252(field).c_str(), nullptr, 10));
}
const char* const kPost = "CQVCCDQuessenCtrlr::PostCommandEx";

}  // namespace

// Reads and interprets the reply of a command already sent, and keeps the values other methods
// depend on, such as the read size, point width and row prefix used by ReadAndFillResultsObject.
// Cases that return without reading expect no reply to be waiting; a read there would wait for one
// or take the reply of another command. Cases that leave the switch by break go on to the Tricen
// handling.
HRESULT CQVCCDQuessenCtrlr::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in,
                                          IQVParameterList* out) {
    const double firmware = GetFirmwareVersion();
    const bool sub = IsSubTimer(in);
    // A token list (token, text) into two outputs; the trigger enumerations
    // take a reply without a comma as token 0 with that text.
    const auto tokenList = [&](qvParamId tokenId, qvParamId textId, bool trigger = false) {
        // front() is used below without a size test, so ReadTokenList has to give at least one
        // field, even for an empty line.
        const std::vector<std::u16string> fields = ReadTokenList();
        // The text is the last field, not the second: "3,Slow,Low noise" gives token 3 and the
        // text "Low noise". threeFields below takes the second field instead.
        if (fields.size() >= 2) {
            AddOutput(out, tokenId, Variant(tokenOf(fields.front())));
            AddOutput(out, textId, Variant(fields.back()));
        } else if (trigger) {
            AddOutput(out, tokenId, Variant(int32_t(0)));
            AddOutput(out, textId, Variant(fields.front()));
        } else if (!fields.front().empty()) {
            // Without a comma the first character is dropped and no token is set, so a caller must
            // be ready to find the token output missing.
            AddOutput(out, textId,
                Variant(fields.front().substr(std::min<size_t>(1, fields.front().size()))));
        }
        return fields;
    };
    // A token list (token, text, last) into three outputs; a shorter reply
    // (an enumeration's end, "-1,End Of List") gives its token and text.
    const auto threeFields = [&](qvParamId lastId, bool lastIsNumber) {
        const std::vector<std::u16string> fields = ReadTokenList();
        if (fields.size() < 2) {
            // No comma: the text from the second character on, no token.
            const std::u16string& text = fields.front();
            if (!text.empty())
                AddOutput(out, qv_pid_short_description, Variant(text.substr(1)));
            return;
        }
        // "2,Fast,7" gives token 2, the text "Fast" and 7 under lastId, as a number or as text.
        // With two fields lastId is not written at all.
        AddOutput(out, qv_pid_value_token, Variant(tokenOf(fields.front())));
        AddOutput(out, qv_pid_short_description, Variant(fields[1]));
        if (fields.size() >= 3)
            AddOutput(out, lastId, lastIsNumber ? Variant(tokenOf(fields.back())) : Variant(fields.back()));
    };
    const auto temperature = [&] {
        ReadReply(kPost);
        AddDeviceTemperature(in, out, m_Stream.GetValue(0), m_temperatureUnits);
    };
    // ReadReply and the chip-field conversion report failure by throwing _com_error. The handler
    // at the end turns that into the returned HRESULT, so the cases need no check after each read.
    try {
        switch (cmd) {
            case qv_std_init: {
                const bool force = QVParamFlag(in, qv_pid_force_init);
                // The init reply has to be read and its value kept before the steps below, because
                // each command they run replaces the values held by the stream.
                m_Stream.Read();
                m_initReply = kestrola::hw::TruncInt32(m_Stream.GetValue(0));
                SendChipGeometry();
                RefreshChipInfo();
                // The results of both catalogue steps are kept aside instead of returned, so that
                // tables, triggers, operating modes and the temperature set point are still
                // handled when the catalogue fails.
                const HRESULT groups = ReadCatalogueGroupCount();
                const HRESULT catalogue = ReadControllerCatalogue();
                HRESULT hr = catalogue;
                // On a repeated init without force the upload is skipped and hr stays the
                // catalogue's result. Otherwise hr becomes the result of LoadTables, which is why
                // the catalogue's result is tested separately further down.
                if (!IsOldConnect() || force) hr = LoadTables();
                // From here on the connection counts as old, so the next init uploads the tables
                // again only with force or after the mark has been taken back.
                SetOldConnect(true);
                // Sets a timeout of five seconds for the trigger catalogues and whatever follows;
                // it is not put back at the end of the init.
                m_Stream.SetTimeout(Variant(int32_t(5000)));
                ReadInputTriggerCatalogue();
                ReadOutputTriggerCatalogue();
                BuildOperatingModeList();
                SetTemperatureSetPoint(in);
                // The rest of the init is done; the refused catalogue is
                // its error.
                if (FAILED(groups))
                    return Fail(groups,
                                       "The controller reported more catalogue groups than "
                                       "can be read; its catalogue is left empty",
                                       "CQVCCDQuessenCtrlr::PostCommandEx");
                // Tested after the refused group count, so that error has precedence when both
                // steps failed. A failure of LoadTables is returned only when neither catalogue
                // step failed.
                if (FAILED(catalogue)) {
                    const std::string text =
                        "The controller's catalogue group " + std::to_string(m_unendedCatalogueGroup) +
                        " did not end; its entries read until then are kept";
                    return Fail(catalogue, text.c_str(), "CQVCCDQuessenCtrlr::PostCommandEx");
                }
                return hr;
            }
            case qv_std_detector_read_gain:
                // For a sub-timer below firmware 2.3 no reply is read, and success comes back
                // without a gain output.
                if (sub && firmware < 2.3) return S_OK;
                ReadReply(kPost);
                ClearOutput(out);
                m_gain = kestrola::hw::TruncInt32(m_Stream.GetValue(0));
                AddOutput(out, qv_pid_gain, Variant(m_gain));
                return S_OK;
            case qv_std_detector_read_current_temperature:
            case qv_std_detector_read_temperature_set_point:
                temperature();
                return S_OK;
            case qv_std_detector_get_data_size:
                // When the hardware cannot be asked, no reply is read and the outputs below come
                // from the sizes stored by the last answer.
                if (m_smartScan.CanAskHardware()) {
                    ReadReply(kPost);
                    m_dataBufferSize = kestrola::hw::TruncInt32(m_Stream.GetValue(0));
                    // The reply holds the buffer size, the points and the bytes per point. 1000
                    // points of 2 bytes give a read size of 2000 bytes, the unit
                    // ReadAndFillResultsObject reads in; the output below divides it back to 1000
                    // points.
                    m_readSize =
                        kestrola::hw::TruncInt32(m_Stream.GetValue(1) * m_Stream.GetValue(2));
                    m_bytesPerDataPoint = kestrola::hw::TruncInt32(m_Stream.GetValue(2));
                    m_smartScan.UpdateCount();
                }
                // A width of 0, as before any usable reply, gives 0 points instead of a division
                // by zero.
                AddOutput(out, qv_pid_ccd_total_data_points_plus1,
                    Variant(m_bytesPerDataPoint > 0 ? m_readSize / m_bytesPerDataPoint : 0));
                AddOutput(out, qv_pid_ccd_data_buf_size, Variant(m_dataBufferSize));
                return S_OK;
            case qv_std_detector_get_data: {
                // Older firmware gives no single-value reply here, so the outputs are left
                // untouched. From 2.3 on, one reply carries the reference, the over-range
                // indicator and the gain.
                if (firmware < 2.3) return S_OK;
                ReadReply(kPost);
                ClearOutput(out);
                double reference = 0.0;
                int32_t gain = 0;
                int16_t overRange = 0;
                ReadandFillResultsObject(in, &reference, &gain, &overRange);
                AddOutput(out, qv_pid_binary_data, Variant(reference));
                AddOutput(out, qv_pid_acq_over_range_status, Variant(overRange != 0));
                AddOutput(out, qv_pid_gain, Variant(gain));
                return S_OK;
            }
            case qv_std_detector_select_adc:
                // The controller has confirmed the choice: it is the ADC in
                // use even when the row-prefix reply does not come.
                m_adc = QVParamLong(in, qv_pid_detector_adc);
                m_Logger.Log(2200, "ADC = %l\n", m_adc);
                ReadReply(kPost);
                // A negative reply is held at 0, since UnpackRawBlock rejects a negative prefix.
                // The value must be taken before the size command below, which may replace the
                // stream's values.
                m_rowPrefixCount = std::max(0, kestrola::hw::TruncInt32(m_Stream.GetValue(0)));
                // The read size is asked for again, so that the next block is read with the size
                // that goes with the chosen ADC.
                RunOwnCommand(qv_std_detector_get_data_size,
                              {{qv_pid_device_number, Variant(int32_t(0))}});
                return S_OK;
            case qv_std_detector_get_first_available_gain:
            case qv_std_detector_get_next_available_gain:
                if (sub && firmware < 2.3) return S_OK;
                tokenList(qv_pid_value_token, qv_pid_short_description);
                return S_OK;
            case qv_std_detector_ready_for_acquisition:
                // During a series the answer is yes without a read: the acquisitions come from one
                // block, and later ones may already be unpacked.
                if (m_smartScan.m_active) {
                    AddOutput(out, qv_pid_detector_ready_for_acquisition, Variant(true));
                    return S_OK;
                }
                ReadReply(kPost);
                // The controller answers 0 when it is ready; any other value is logged and
                // reported as not ready.
                if (m_Stream.GetValue(0) != 0)
                    m_Logger.Log(1, "[%s] Controller NOT ready for Acquisition --> Returned [%ld]\n",
                                 kPost, kestrola::hw::TruncInt32(m_Stream.GetValue(0)));
                AddOutput(out, qv_pid_detector_ready_for_acquisition, Variant(m_Stream.GetValue(0) == 0));
                return S_OK;
            case qv_std_detector_get_multiacq_shutter_mode:
                ReadReply(kPost);
                ClearOutput(out);
                m_smartScan.m_shutterMode = kestrola::hw::TruncInt32(m_Stream.GetValue(0));
                AddOutput(out, qv_pid_detector_multiacq_shutter_mode, Variant(m_smartScan.m_shutterMode));
                return S_OK;
            case qv_std_detector_get_multiacq_delay: {
                ReadReply(kPost);
                ClearOutput(out);
                const double delay = m_Stream.GetValue(0);
                const int32_t mode = QVParamLong(in, qv_pid_detector_multiacq_delay_mode);
                // Modes 1 and 2 each have a stored delay. For another mode the value is passed to
                // the caller but not kept.
                if (mode == 1) m_smartScan.m_delay1 = delay;
                if (mode == 2) m_smartScan.m_delay2 = delay;
                AddOutput(out, qv_pid_detector_multiacq_delay, Variant(delay));
                return S_OK;
            }
            case qv_std_detector_set_multiacq_count: {
                // When the count was not sent there is no reply to read, so the count in use is
                // reported.
                if (!m_bCountSent) {
                    AddOutput(out, qv_pid_parameter_value,
                        Variant(double(m_smartScan.m_acquisitionCount)));
                    return S_OK;
                }
                ReadReply(kPost);
                const double accepted = m_Stream.GetValue(0);
                AddOutput(out, qv_pid_parameter_value, Variant(accepted));
                // The controller may accept fewer than asked: with 500 asked and a reply of 200,
                // both the output and the stored count become 200. With a reply of 0 the output is
                // 0 while the stored count stays as it was.
                const int32_t count = kestrola::hw::TruncInt32(accepted);
                if (count != 0 && count != QVParamLong(in, qv_pid_parameter_value))
                    m_Logger.Log(1, "[%s]Resetting m_acquisition count to [%ld] maximum controller can do\n",
                                 kPost, count);
                if (count == 0 && QVParamLong(in, qv_pid_parameter_value) != 0)
                    m_Logger.Log(1, "[%s]Received 0 as maximum controller can stream.  NOT Resetting value "
                                 "m_acquisitionCount[%ld]\n",
                                 kPost, m_smartScan.m_acquisitionCount);
                if (count != 0) m_smartScan.m_acquisitionCount = count;
                // 0: the controller cannot say; the count stays as asked.
                RunOwnCommand(qv_std_detector_get_data_size,
                              {{qv_pid_device_number, Variant(int32_t(0))}});
                return S_OK;
            }
            case qv_std_detector_get_multiacq_count:
                ReadReply(kPost);
                AddOutput(out, qv_pid_parameter_value, Variant(m_Stream.GetValue(0)));
                return S_OK;
            // The reply is raw bytes of the length the caller gives, not a text line, so it is
            // read as an array under a timeout of five minutes.
            case qv_std_i2c_read: {
                Variant saved;
                m_Stream.GetTimeout(saved.put());
                m_Stream.SetTimeout(Variant(int32_t(300 * 1000)));
                kestrola::com::SAFEARRAY* array = nullptr;
                const HRESULT hr =
                    m_Stream.ReadBinaryArray(&array, QVParamLong(in, qv_pid_binary_data_length));
                // The old timeout is restored before the result is tested, so a failed read does
                // not leave the long one in force.
                m_Stream.SetTimeout(saved);
                if (FAILED(hr)) return hr;
                // The array is handed over to the output's Variant and therefore not destroyed
                // here.
                AddOutput(out, qv_pid_binary_data, Variant::adoptArray(array, VT_UI1));
                return S_OK;
            }
            // The payload is sent in this step, and the result of that send is the command's
            // result. Without an input list the Variant stays empty.
            case qv_std_i2c_write: {
                Variant data;
                if (in) in->GetParameterById(qv_pid_binary_data, data.put());
                return m_Stream.SendVariant(data);
            }
            case qv_std_mcd_read_chip_info: {
                // The reply is read once and then served from m_chipInfo. Reading it anew requires
                // m_chipInfoLoaded to be cleared before the command runs.
                if (!m_chipInfoLoaded) {
                    ReadReply(kPost);
                    // Rounded as VARIANT conversion rounds (halves to even); a
                    // value beyond its field fails the reply, which stays unread.
                    const auto v = [this](int32_t n, VARTYPE type) {
                        // Examples: 2.5 becomes 2 and 3.5 becomes 4, while 40000 does not fit a
                        // VT_I2 field, whose highest value is 32767. The throw leaves the switch
                        // and ends in the handler at the bottom.
                        int32_t field = 0;
                        if (const HRESULT hr = ChipField(m_Stream.GetValue(n), type, &field);
                            FAILED(hr))
                            throw _com_error(Fail(hr,
                                                  "The controller's chip information holds a "
                                                  "value beyond its field",
                                                  kPost));
                        return field;
                    };
                    // The fields are collected in a local copy and stored after the last
                    // conversion has succeeded, so a bad value leaves m_chipInfo, the head type
                    // and the loaded flag as they were. The index of each call is the position in
                    // the reply, so the order must not change.
                    CQVChipInfo c;
                    c.chipType = v(0, VT_I2);
                    c.activeX = v(1, VT_I2);
                    c.activeY = v(2, VT_I2);
                    c.serialBefore = v(3, VT_I2);
                    c.serialAfter = v(4, VT_I2);
                    c.parallelBefore = v(5, VT_I2);
                    c.parallelAfter = v(6, VT_I2);
                    // UnpackRawBlock passes this on as the read-out location; 3 makes it reverse
                    // the rows of each acquisition.
                    c.readOutDirection = v(7, VT_I2);
                    // The temperature and shutter limits are taken as 32-bit fields: a shutter
                    // limit of 60000 is accepted here but would fail as VT_I2.
                    c.minTemperature = v(8, VT_I4);
                    c.maxTemperature = v(9, VT_I4);
                    c.minShutter = v(10, VT_I4);
                    c.maxShutter = v(11, VT_I4);
                    c.minGain = v(12, VT_I2);
                    c.maxGain = v(13, VT_I2);
                    c.horizontalSpacing = v(14, VT_I2);
                    c.verticalSpacing = v(15, VT_I2);
                    c.totalParallel = v(16, VT_I2);
                    c.totalSerial = v(17, VT_I2);
                    m_headType = v(18, VT_I2);
                    m_chipInfo = c;
                    m_chipInfoLoaded = true;
                }
                ClearOutput(out);
                AddChipInfoParameters(m_chipInfo, out);
                AddOutput(out, qv_pid_ccd_head_type, Variant(m_headType));
                return S_OK;
            }
            case qv_std_mcd_get_first_available_adc:
            case qv_std_mcd_get_next_available_adc:
                // The third field is a description and is passed on as text, whereas the
                // controller-specific parameters below have a number there.
                threeFields(qv_pid_long_description, false);
                return S_OK;
            case qv_std_mcd_get_current_adc:
                ReadReply(kPost);
                // Records the ADC alone; unlike the select command, it asks for neither the row
                // prefix nor the data size.
                m_adc = kestrola::hw::TruncInt32(m_Stream.GetValue(0));
                AddOutput(out, qv_pid_value_token, Variant(m_adc));
                return S_OK;
            // Nothing is read, and returning here keeps the command from the Tricen handling.
            case qv_std_mcd_set_area_subtimer:
                return S_OK;
            case qv_std_mcd_get_area_subtimer: {
                ReadReply(kPost);
                ClearOutput(out);
                double time = 0.0;
                // false selects the direction from the controller's milliseconds to the caller's
                // unit. When the time cannot be converted, the command fails and the output stays
                // cleared rather than holding an unconverted time.
                if (HRESULT hr = ConvertAreaTime(in, m_Stream.GetValue(0), false, &time, kPost);
                    FAILED(hr))
                    return hr;
                AddOutput(out, qv_pid_integration_time, Variant(time));
                return S_OK;
            }
            case qv_std_mcd_get_multiacq_clean_count: {
                ReadReply(kPost);
                ClearOutput(out);
                const double count = m_Stream.GetValue(0);
                const int32_t mode = QVParamLong(in, qv_pid_ccd_multiacq_clean_mode);
                // The stored counts are whole numbers, while the output keeps the value as it was
                // received. Modes other than 1 and 2 are reported without being stored.
                if (mode == 1) m_smartScan.m_cleanCount1 = kestrola::hw::TruncInt32(count);
                if (mode == 2) m_smartScan.m_cleanCount2 = kestrola::hw::TruncInt32(count);
                AddOutput(out, qv_pid_ccd_multiacq_clean_count, Variant(count));
                return S_OK;
            }
            case qv_std_mcd_get_flush_mode:
                ReadReply(kPost);
                ClearOutput(out);
                AddOutput(out, qv_pid_ccd_flush_mode,
                    Variant(kestrola::hw::TruncInt32(m_Stream.GetValue(0))));
                return S_OK;
            case qv_std_get_first_controller_specific_parameter:
            case qv_std_get_next_controller_specific_parameter:
                // A reply "5,Offset,12" gives token 5, the description "Offset" and the value 12.
                threeFields(qv_pid_parameter_value, true);
                return S_OK;
            case qv_std_set_controller_specific_parameter:
                // m_savedTimeout has to hold the timeout from before the command; the same goes
                // for the get command below.
                m_Stream.SetTimeout(m_savedTimeout);
                return S_OK;
            case qv_std_get_controller_specific_parameter:
                try {
                    ReadReply(kPost);
                } catch (const _com_error&) {
                    // The timeout is restored on this path too, before the error goes on to the
                    // outer handler; otherwise a failed reply would leave the command's timeout in
                    // force.
                    m_Stream.SetTimeout(m_savedTimeout);
                    throw;
                }
                // The reply has the last set value first and the present value second: "10,12"
                // means set to 10, now 12.
                AddOutput(out, qv_pid_parameter_value, Variant(m_Stream.GetValue(1)));
                AddOutput(out, qv_pid_parameter_last_set_value, Variant(m_Stream.GetValue(0)));
                m_Stream.SetTimeout(m_savedTimeout);
                return S_OK;
            case qv_std_diag_get_first_board:
            case qv_std_diag_get_next_board:
                // Once the diagnostics are initialised, boards and tests are answered by the
                // Tricen handling without a reply from the controller, so nothing may be read
                // here.
                if (m_bDiagnosticsInitialised) break;
                tokenList(qv_pid_diag_board_token, qv_pid_diag_board_string);
                return S_OK;
            case qv_std_diag_get_first_test:
            case qv_std_diag_get_next_test:
                if (m_bDiagnosticsInitialised) break;
                tokenList(qv_pid_diag_test_token, qv_pid_diag_test_string);
                return S_OK;
            case qv_std_diag_start_test:
                ReportTestResultLine(in, out);
                return S_OK;
            case qv_std_detector_ccd_read_ref_value:
                // The order of these branches matters. In a running series the sum belongs to the
                // acquisition handed out last; handing out the final one ends the series, so its
                // sum comes from the pending reference. That is given out once, and the query
                // after it reads the controller again. Firmware below 2.0 gets the fixed value 1.
                if (firmware < 2.0) {
                    AddOutput(out, qv_pid_value_token, Variant(int32_t(1)));
                } else if (m_smartScan.m_active) {
                    ClearOutput(out);
                    AddOutput(out, qv_pid_value_token,
                        Variant(m_smartScan.m_referenceSums[m_smartScan.m_lastAcqReturned]));
                } else if (m_smartScan.IsReferencePending()) {
                    AddOutput(out, qv_pid_value_token, Variant(m_smartScan.GetPendingReference()));
                    m_smartScan.SetReferencePending(false);
                    m_smartScan.m_referenceSums.clear();
                } else {
                    ReadReply(kPost);
                    ClearOutput(out);
                    AddOutput(out, qv_pid_value_token,
                        Variant(kestrola::hw::TruncInt32(m_Stream.GetValue(0))));
                }
                return S_OK;
            case qv_std_detector_ccd_set_ref_gain:
            case qv_std_detector_ccd_get_ref_gain:
            case qv_std_detector_ccd_set_ref_mode:
                return S_OK;
            case qv_std_detector_ccd_get_first_ref_gain:
            case qv_std_detector_ccd_get_next_ref_gain:
                if (firmware >= 2.0) {
                    tokenList(qv_pid_value_token, qv_pid_short_description);
                } else {
                    // The token -1 is the end marker of an enumeration, so a caller stops at once
                    // on firmware without reference gains.
                    AddOutput(out, qv_pid_value_token, Variant(int32_t(-1)));
                    AddOutput(out, qv_pid_short_description, Variant(u"NO REF GAINS"));
                }
                return S_OK;
            case qv_std_device_can_set_hardware_address:
                ClearOutput(out);
                // The token goes with the answer: 0 when the controller was asked, -1 when the
                // firmware is below 2.3 and the answer is a plain no without a read.
                if (firmware >= 2.3) {
                    ReadReply(kPost);
                    AddOutput(out, qv_pid_parameter_value, Variant(m_Stream.GetValue(0) != 0));
                    AddOutput(out, qv_pid_value_token, Variant(int32_t(0)));
                } else {
                    AddOutput(out, qv_pid_parameter_value, Variant(false));
                    AddOutput(out, qv_pid_value_token, Variant(int32_t(-1)));
                }
                return S_OK;
            default: {
                // Trigger commands are recognised by their place in the enumeration, so the six
                // ids of each direction must stay consecutive and in the order address, event,
                // signal, each with first and next.
                const int32_t id = cmd;
                const bool input = id >= qv_std_get_first_supported_input_trigger &&
                                   id <= qv_std_get_next_supported_input_trigger_signal;
                const bool output = id >= qv_std_get_first_supported_output_trigger &&
                                    id <= qv_std_get_next_supported_output_trigger_signal;
                if ((input && !m_inputTriggersCached) || (output && !m_outputTriggersCached)) {
                    // k is the place within the six ids: 0 and 1 are addresses, 2 and 3 events, 4
                    // and 5 signals. For example, the fourth id has k = 3 and asks for the next
                    // event.
                    const int32_t k = id - (input ? qv_std_get_first_supported_input_trigger
                                                  : qv_std_get_first_supported_output_trigger);
                    if (k < 2)
                        tokenList(qv_pid_trig_address_token, qv_pid_trig_address_string, true);
                    else if (k < 4)
                        tokenList(qv_pid_trig_event_token, qv_pid_trig_event_string, true);
                    else
                        tokenList(qv_pid_trig_signal_token, qv_pid_trig_signal_string, true);
                    return S_OK;
                }
                // Once a direction's triggers are cached, its commands arrive here as well and are
                // answered by the Tricen handling without a read.
                break;
            }
        }
    } catch (const _com_error& error) {
        // Outputs added before the throw stay in the list, so a caller must look at the result
        // before using them.
        return error.Error();
    }
    return CQVCCDTricenCtrlr::PostCommandEx(cmd, in, out);
}
