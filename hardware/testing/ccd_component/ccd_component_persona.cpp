#include "hardware/testing/ccd_component/ccd_component_persona.h"

#include <algorithm>

#include "platform/com/class_registry.h"
#include "platform/com/safe_array.h"
#include "platform/os/text.h"

using namespace QVSYSTEMLIBLib;
using devicebase_testing::Values;
using kestrola::com::ComPtr;
using kestrola::com::Variant;

namespace com = kestrola::com;
namespace os = kestrola::os;

namespace ccd_component_testing {

namespace {

int32_t inputLong(const Values& inputs, qvParamId id, int32_t fallback = 0) {
    const auto found = inputs.find(id);
    int32_t value = fallback;
    if (found != inputs.end()) found->second.toInt32(&value);
    return value;
}

}  // namespace

CcdControllerPersona::CcdControllerPersona() = default;

void CcdControllerPersona::Attach(devicebase_testing::StandInController& controller) {
    controller.SetHandler([this](qvStdCmdSet command, const Values& inputs, Values& outputs) {
        return Answer(command, inputs, outputs);
    });
}

void CcdControllerPersona::Fail(qvStdCmdSet command, HRESULT result) {
    std::lock_guard lock(m_Lock);
    m_Failures[command] = result;
}

void CcdControllerPersona::Silence(qvStdCmdSet command) {
    std::lock_guard lock(m_Lock);
    m_Silent.insert(command);
}

void CcdControllerPersona::Heal() {
    std::lock_guard lock(m_Lock);
    m_Failures.clear();
    m_Silent.clear();
}

std::vector<int32_t> CcdControllerPersona::StartShutterFlags() const {
    std::lock_guard lock(m_Lock);
    return m_StartFlags;
}

HRESULT CcdControllerPersona::AnswerChoice(const std::vector<PersonaChoice>& list, size_t& cursor,
                                           bool first, Values& outputs) {
    if (first)
        cursor = 0;
    else
        ++cursor;
    if (cursor >= list.size()) {
        outputs[qv_pid_value_token] = Variant(int32_t{-1});
        outputs[qv_pid_short_description] = Variant(u"");
        outputs[qv_pid_long_description] = Variant(u"");
        return S_OK;
    }
    outputs[qv_pid_value_token] = Variant(list[cursor].token);
    outputs[qv_pid_short_description] = Variant(list[cursor].shortText);
    outputs[qv_pid_long_description] = Variant(list[cursor].longText);
    outputs[qv_pid_gain] = Variant(list[cursor].token);
    return S_OK;
}

// level 0 lines, 1 the events of a line, 2 the signal types of an event;
// past the end the token is -1.
HRESULT CcdControllerPersona::AnswerTrigger(const std::vector<PersonaTriggerLine>& lines, TriggerCursor& c, int level,
                                            bool first, const Values& inputs, Values& outputs) {
    const auto put = [&](qvParamId token, qvParamId text, int32_t value, const std::u16string& name) {
        outputs[token] = Variant(value);
        outputs[text] = Variant(name);
        return S_OK;
    };
    if (level == 0) {
        c.line = first ? 0 : c.line + 1;
        if (c.line >= lines.size()) return put(qv_pid_trig_address_token, qv_pid_trig_address_string, -1, u"");
        return put(qv_pid_trig_address_token, qv_pid_trig_address_string, lines[c.line].address, lines[c.line].name);
    }
    const int32_t address = inputLong(inputs, qv_pid_trig_address_token);
    const auto line = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.address == address; });
    if (level == 1) {
        c.event = first ? 0 : c.event + 1;
        if (line == lines.end() || c.event >= line->events.size())
            return put(qv_pid_trig_event_token, qv_pid_trig_event_string, -1, u"");
        return put(qv_pid_trig_event_token, qv_pid_trig_event_string, line->events[c.event].token,
                   line->events[c.event].name);
    }
    const int32_t token = inputLong(inputs, qv_pid_trig_event_token);
    c.signal = first ? 0 : c.signal + 1;
    if (line != lines.end())
        for (const auto& event : line->events)
            if (event.token == token && c.signal < event.signals.size())
                return put(qv_pid_trig_signal_token, qv_pid_trig_signal_string, event.signals[c.signal].token,
                           event.signals[c.signal].shortText);
    return put(qv_pid_trig_signal_token, qv_pid_trig_signal_string, -1, u"");
}

HRESULT CcdControllerPersona::FillResult(const Values& inputs) {
    const auto found = inputs.find(qv_pid_detector_result);
    if (found == inputs.end() || found->second.vt != VT_DISPATCH) return E_INVALIDARG;
    ComPtr<IQVResultsProvider> results;
    if (FAILED(found->second.pdispVal->QueryInterface(IQVResultsProvider::iid, results.putVoid())))
        return E_NOINTERFACE;
    const int32_t frame = m_StartFlags.empty() ? 0 : static_cast<int32_t>(m_StartFlags.size()) - 1;
    for (const auto& [number, area] : m_Areas) {
        const int32_t columns = area.xBin > 0 ? area.xSize / area.xBin : 0;
        const int32_t rows = area.yBin > 0 ? area.ySize / area.yBin : 0;
        ComPtr<IQVDataProvider> data;
        HRESULT hr = com::createInstance(u"QVCommonObjects.QVDataInterface", &data);
        if (FAILED(hr)) return hr;
        int32_t dims[2] = {columns, rows};
        const int32_t dimensions = rows < 2 ? 1 : 2;
        data->Initialize(sixteenBit ? qvDFUInt16 : qvDFInt32, dimensions, dims, Variant::missing(),
                         Variant::missing());
        const uint32_t count = static_cast<uint32_t>(columns) * (dimensions == 2 ? rows : 1);
        const VARTYPE type = sixteenBit ? VT_UI2 : VT_I4;
        com::SAFEARRAY* array = com::SafeArrayCreateVector(type, 0, count);
        for (uint32_t i = 0; i < count; ++i) {
            const int32_t value = m_LastShutter ? light + frame * frameStep + number * areaStep +
                                                      static_cast<int32_t>(i % columns)
                                                : dark;
            if (sixteenBit)
                static_cast<uint16_t*>(array->pvData)[i] = static_cast<uint16_t>(value);
            else
                static_cast<int32_t*>(array->pvData)[i] = value;
        }
        data->SetRawData(Variant::adoptArray(array, type));
        data->SetOffset(1, area.xOrigin);
        if (dimensions == 2) data->SetOffset(2, area.yOrigin);
        data->put_SignalIndex(number);
        // One identifier per area: objects under the same identifier replace each other.
        results->AppendDataObject(data.get(), Variant(u"Area " + kestrola::os::utf8ToUtf16(std::to_string(number))));
    }
    return S_OK;
}

HRESULT CcdControllerPersona::Answer(qvStdCmdSet command, const Values& inputs, Values& outputs) {
    std::lock_guard lock(m_Lock);
    if (m_Silent.count(command)) return kPersonaSilence;
    if (const auto failure = m_Failures.find(command); failure != m_Failures.end())
        return failure->second;
    os::Clock& clock = os::currentClock();
    switch (command) {
        case qv_std_mcd_read_chip_info:
            outputs[qv_pid_ccd_activeX_pixels] = Variant(chipWidth);
            outputs[qv_pid_ccd_activeY_pixels] = Variant(chipHeight);
            outputs[qv_pid_ccd_horizontal_pixel_spacing] = Variant(horizontalSpacing);
            outputs[qv_pid_ccd_vertical_pixel_spacing] = Variant(verticalSpacing);
            outputs[qv_pid_ccd_readout_register_location_direction] = Variant(int32_t{1});
            return S_OK;
        case qv_std_mcd_define_acq_format:
            m_Areas.clear();
            return S_OK;
        case qv_std_mcd_define_area: {
            Area area{inputs.count(qv_pid_ccd_area_x_origin) ? inputLong(inputs, qv_pid_ccd_area_x_origin) : 1,
                      inputLong(inputs, qv_pid_ccd_area_y_origin),
                      inputLong(inputs, qv_pid_ccd_area_x_size),
                      inputLong(inputs, qv_pid_ccd_area_y_size),
                      inputLong(inputs, qv_pid_ccd_area_x_bin, 1),
                      inputLong(inputs, qv_pid_ccd_area_y_bin, 1)};
            m_Areas[inputLong(inputs, qv_pid_ccd_area_number)] = area;
            return S_OK;
        }
        case qv_std_detector_get_data_size: {
            int32_t total = 0;
            for (const auto& [number, area] : m_Areas)
                if (area.xBin > 0 && area.yBin > 0)
                    total += (area.xSize / area.xBin) * (area.ySize / area.yBin);
            outputs[qv_pid_ccd_total_data_points_plus1] = Variant(total);
            return S_OK;
        }
        case qv_std_detector_start:
            m_LastShutter = inputLong(inputs, qv_pid_shutter_flag, 1);
            m_StartFlags.push_back(m_LastShutter);
            // A negative exposure lasts until the detector is stopped.
            m_BusyUntil = exposure.count() < 0 ? os::Clock::time_point::max() : clock.now() + exposure;
            return S_OK;
        case qv_std_detector_status:
            outputs[qv_pid_status] = Variant(static_cast<int16_t>(clock.now() < m_BusyUntil ? -1 : 0));
            outputs[qv_pid_parameter_value] = Variant(false);
            return S_OK;
        case qv_std_detector_ready_for_acquisition:
            outputs[qv_pid_detector_ready_for_acquisition] = Variant(true);
            return S_OK;
        case qv_std_detector_stop:
            m_BusyUntil = clock.now();
            return S_OK;
        case qv_std_detector_get_result:
            return FillResult(inputs);
        case qv_std_mcd_get_first_available_adc:
            return AnswerChoice(adcs, m_AdcCursor, true, outputs);
        case qv_std_mcd_get_next_available_adc:
            return AnswerChoice(adcs, m_AdcCursor, false, outputs);
        case qv_std_detector_get_first_available_gain:
            return AnswerChoice(gains, m_GainCursor, true, outputs);
        case qv_std_detector_get_next_available_gain:
            return AnswerChoice(gains, m_GainCursor, false, outputs);
        case qv_std_detector_ccd_get_first_ref_gain:
            return AnswerChoice(referenceGains, m_ReferenceCursor, true, outputs);
        case qv_std_detector_ccd_get_next_ref_gain:
            return AnswerChoice(referenceGains, m_ReferenceCursor, false, outputs);
        case qv_std_mcd_get_current_adc:
            outputs[qv_pid_value_token] = Variant(m_Adc);
            return S_OK;
        case qv_std_detector_select_adc:
            m_Adc = inputLong(inputs, qv_pid_detector_adc);
            return S_OK;
        case qv_std_detector_read_gain:
            outputs[qv_pid_gain] = Variant(m_Gain);
            return S_OK;
        case qv_std_detector_set_gain:
            m_Gain = inputLong(inputs, qv_pid_gain);
            return S_OK;
        case qv_std_detector_set_multiacq_count: {
            const int32_t asked = inputLong(inputs, qv_pid_parameter_value);
            m_AcquisitionCount = std::min(asked, maxAcquisitionCount);
            outputs[qv_pid_parameter_value] = Variant(m_AcquisitionCount);
            return S_OK;
        }
        case qv_std_detector_get_multiacq_count:
            outputs[qv_pid_parameter_value] = Variant(m_AcquisitionCount);
            return S_OK;
        case qv_std_detector_ccd_read_ref_value:
            outputs[qv_pid_value_token] = Variant(referenceValue);
            return S_OK;
        case qv_std_get_first_supported_input_trigger:
        case qv_std_get_next_supported_input_trigger:
            return AnswerTrigger(inputTriggers, m_InputCursor, 0, command == qv_std_get_first_supported_input_trigger,
                                 inputs, outputs);
        case qv_std_get_first_supported_input_trigger_event:
        case qv_std_get_next_supported_input_trigger_event:
            return AnswerTrigger(inputTriggers, m_InputCursor, 1,
                                 command == qv_std_get_first_supported_input_trigger_event, inputs, outputs);
        case qv_std_get_first_supported_input_trigger_signal:
        case qv_std_get_next_supported_input_trigger_signal:
            return AnswerTrigger(inputTriggers, m_InputCursor, 2,
                                 command == qv_std_get_first_supported_input_trigger_signal, inputs, outputs);
        case qv_std_get_first_supported_output_trigger:
        case qv_std_get_next_supported_output_trigger:
            return AnswerTrigger(outputTriggers, m_OutputCursor, 0, command == qv_std_get_first_supported_output_trigger,
                                 inputs, outputs);
        case qv_std_get_first_supported_output_trigger_event:
        case qv_std_get_next_supported_output_trigger_event:
            return AnswerTrigger(outputTriggers, m_OutputCursor, 1,
                                 command == qv_std_get_first_supported_output_trigger_event, inputs, outputs);
        case qv_std_get_first_supported_output_trigger_signal:
        case qv_std_get_next_supported_output_trigger_signal:
            return AnswerTrigger(outputTriggers, m_OutputCursor, 2,
                                 command == qv_std_get_first_supported_output_trigger_signal, inputs, outputs);
        case qv_std_get_firmware_version:
            outputs[qv_pid_firmware_version] = Variant(u"Persona CCD 1.0");
            return S_OK;
        default:
            return S_FALSE;
    }
}

}  // namespace ccd_component_testing
