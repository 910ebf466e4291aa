#include "hardware/testing/ccd_component/ccd_component_persona.h"

#include <algorithm>

#include "hardware/testing/wire_numbers.h"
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

int32_t inputLong(const Values& inputs, int32_t id, int32_t fallback = 0) {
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

void CcdControllerPersona::SetExposure(std::chrono::milliseconds next) {
    std::lock_guard lock(m_Lock);
    exposure = next;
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
        outputs[qv_wire::kParValueToken] = Variant(int32_t{-1});
        outputs[qv_wire::kParShortDescription] = Variant(u"");
        outputs[qv_wire::kParLongDescription] = Variant(u"");
        return S_OK;
    }
    outputs[qv_wire::kParValueToken] = Variant(list[cursor].token);
    outputs[qv_wire::kParShortDescription] = Variant(list[cursor].shortText);
    outputs[qv_wire::kParLongDescription] = Variant(list[cursor].longText);
    outputs[qv_wire::kParGain] = Variant(list[cursor].token);
    return S_OK;
}

// level 0 lines, 1 the events of a line, 2 the signal types of an event;
// past the end the token is -1.
HRESULT CcdControllerPersona::AnswerTrigger(const std::vector<PersonaTriggerLine>& lines, TriggerCursor& c, int level,
                                            bool first, const Values& inputs, Values& outputs) {
    const auto put = [&](int32_t token, int32_t text, int32_t value, const std::u16string& name) {
        outputs[token] = Variant(value);
        outputs[text] = Variant(name);
        return S_OK;
    };
    if (level == 0) {
        c.line = first ? 0 : c.line + 1;
        if (c.line >= lines.size()) return put(qv_wire::kParTrigAddressToken, qv_wire::kParTrigAddressString, -1, u"");
        return put(qv_wire::kParTrigAddressToken, qv_wire::kParTrigAddressString, lines[c.line].address, lines[c.line].name);
    }
    const int32_t address = inputLong(inputs, qv_wire::kParTrigAddressToken);
    const auto line = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.address == address; });
    if (level == 1) {
        c.event = first ? 0 : c.event + 1;
        if (line == lines.end() || c.event >= line->events.size())
            return put(qv_wire::kParTrigEventToken, qv_wire::kParTrigEventString, -1, u"");
        return put(qv_wire::kParTrigEventToken, qv_wire::kParTrigEventString, line->events[c.event].token,
                   line->events[c.event].name);
    }
    const int32_t token = inputLong(inputs, qv_wire::kParTrigEventToken);
    c.signal = first ? 0 : c.signal + 1;
    if (line != lines.end())
        for (const auto& event : line->events)
            if (event.token == token && c.signal < event.signals.size())
                return put(qv_wire::kParTrigSignalToken, qv_wire::kParTrigSignalString, event.signals[c.signal].token,
                           event.signals[c.signal].shortText);
    return put(qv_wire::kParTrigSignalToken, qv_wire::kParTrigSignalString, -1, u"");
}

HRESULT CcdControllerPersona::FillResult(const Values& inputs) {
    const auto found = inputs.find(qv_wire::kParDetectorResult);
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
        const qvDataObjectDataFormat format = eightBit ? qvDFInt8 : sixteenBit ? qvDFUInt16 : qvDFInt32;
        data->Initialize(format, dimensions, dims, Variant::missing(), Variant::missing());
        const uint32_t count = static_cast<uint32_t>(columns) * (dimensions == 2 ? rows : 1);
        const VARTYPE type = eightBit ? VT_UI1 : sixteenBit ? VT_UI2 : VT_I4;
        com::SAFEARRAY* array = com::SafeArrayCreateVector(type, 0, count);
        for (uint32_t i = 0; i < count; ++i) {
            const int32_t value = m_LastShutter ? light + frame * frameStep + number * areaStep +
                                                      static_cast<int32_t>(i % columns)
                                                : dark;
            if (eightBit)
                static_cast<uint8_t*>(array->pvData)[i] = static_cast<uint8_t>(value);
            else if (sixteenBit)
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
    // Answered by the command's number on the controller interface.
    const int32_t wire = static_cast<int32_t>(command);
    switch (wire) {
        case qv_wire::kCmdMcdReadChipInfo:
            outputs[qv_wire::kParCcdActiveXPixels] = Variant(chipWidth);
            outputs[qv_wire::kParCcdActiveYPixels] = Variant(chipHeight);
            outputs[qv_wire::kParCcdHorizontalPixelSpacing] = Variant(horizontalSpacing);
            outputs[qv_wire::kParCcdVerticalPixelSpacing] = Variant(verticalSpacing);
            outputs[qv_wire::kParCcdReadoutRegisterLocationDirection] = Variant(int32_t{1});
            return S_OK;
        case qv_wire::kCmdMcdDefineAcqFormat:
            m_Areas.clear();
            return S_OK;
        case qv_wire::kCmdMcdDefineArea: {
            Area area{inputs.count(qv_wire::kParCcdAreaXOrigin) ? inputLong(inputs, qv_wire::kParCcdAreaXOrigin) : 1,
                      inputLong(inputs, qv_wire::kParCcdAreaYOrigin),
                      inputLong(inputs, qv_wire::kParCcdAreaXSize),
                      inputLong(inputs, qv_wire::kParCcdAreaYSize),
                      inputLong(inputs, qv_wire::kParCcdAreaXBin, 1),
                      inputLong(inputs, qv_wire::kParCcdAreaYBin, 1)};
            m_Areas[inputLong(inputs, qv_wire::kParCcdAreaNumber)] = area;
            return S_OK;
        }
        case qv_wire::kCmdDetectorGetDataSize: {
            int32_t total = 0;
            for (const auto& [number, area] : m_Areas)
                if (area.xBin > 0 && area.yBin > 0)
                    total += (area.xSize / area.xBin) * (area.ySize / area.yBin);
            outputs[qv_wire::kParCcdTotalDataPointsPlus1] = Variant(total);
            return S_OK;
        }
        case qv_wire::kCmdDetectorStart:
            m_LastShutter = inputLong(inputs, qv_wire::kParShutterFlag, 1);
            m_StartFlags.push_back(m_LastShutter);
            // A negative exposure lasts until the detector is stopped.
            m_BusyUntil = exposure.count() < 0 ? os::Clock::time_point::max() : clock.now() + exposure;
            return S_OK;
        case qv_wire::kCmdDetectorStatus:
            outputs[qv_wire::kParStatus] = Variant(static_cast<int16_t>(clock.now() < m_BusyUntil ? -1 : 0));
            outputs[qv_wire::kParParameterValue] = Variant(false);
            return S_OK;
        case qv_wire::kCmdDetectorReadyForAcquisition:
            outputs[qv_wire::kParDetectorReadyForAcquisition] = Variant(
                m_ReadinessAnswered < readiness.size() ? bool(readiness[m_ReadinessAnswered++]) : true);
            return S_OK;
        case qv_wire::kCmdDetectorStop:
            m_BusyUntil = clock.now();
            return S_OK;
        case qv_wire::kCmdDetectorGetResult:
            return FillResult(inputs);
        case qv_wire::kCmdMcdGetFirstAvailableAdc:
            return AnswerChoice(adcs, m_AdcCursor, true, outputs);
        case qv_wire::kCmdMcdGetNextAvailableAdc:
            return AnswerChoice(adcs, m_AdcCursor, false, outputs);
        case qv_wire::kCmdDetectorGetFirstAvailableGain:
            return AnswerChoice(gains, m_GainCursor, true, outputs);
        case qv_wire::kCmdDetectorGetNextAvailableGain:
            return AnswerChoice(gains, m_GainCursor, false, outputs);
        case qv_wire::kCmdDetectorCcdGetFirstRefGain:
            return AnswerChoice(referenceGains, m_ReferenceCursor, true, outputs);
        case qv_wire::kCmdDetectorCcdGetNextRefGain:
            return AnswerChoice(referenceGains, m_ReferenceCursor, false, outputs);
        case qv_wire::kCmdMcdGetCurrentAdc:
            outputs[qv_wire::kParValueToken] = Variant(m_Adc);
            return S_OK;
        case qv_wire::kCmdDetectorSelectAdc:
            m_Adc = inputLong(inputs, qv_wire::kParDetectorAdc);
            return S_OK;
        case qv_wire::kCmdDetectorReadGain:
            outputs[qv_wire::kParGain] = Variant(m_Gain);
            return S_OK;
        case qv_wire::kCmdDetectorSetGain:
            m_Gain = inputLong(inputs, qv_wire::kParGain);
            return S_OK;
        case qv_wire::kCmdDetectorSetMultiacqCount: {
            const int32_t asked = inputLong(inputs, qv_wire::kParParameterValue);
            m_AcquisitionCount = std::min(asked, maxAcquisitionCount);
            outputs[qv_wire::kParParameterValue] = Variant(m_AcquisitionCount);
            return S_OK;
        }
        case qv_wire::kCmdDetectorGetMultiacqCount:
            outputs[qv_wire::kParParameterValue] = Variant(m_AcquisitionCount);
            return S_OK;
        case qv_wire::kCmdDetectorSetExposureTime:
        case qv_wire::kCmdDetectorGetExposureTime:
        case qv_wire::kCmdDetectorSetMultiacqTimeInterval:
        case qv_wire::kCmdDetectorGetMultiacqTimeInterval: {
            if (!keepsTimes) return S_FALSE;
            const bool interval = wire == qv_wire::kCmdDetectorSetMultiacqTimeInterval ||
                                  wire == qv_wire::kCmdDetectorGetMultiacqTimeInterval;
            const int32_t id = interval ? qv_wire::kParParameterValue : qv_wire::kParIntegrationTime;
            double& kept = interval ? m_TimeInterval : m_IntegrationTime;
            if (wire == qv_wire::kCmdDetectorSetExposureTime || wire == qv_wire::kCmdDetectorSetMultiacqTimeInterval) {
                const auto given = inputs.find(id);
                if (given == inputs.end() || FAILED(given->second.toDouble(&kept))) return E_INVALIDARG;
            }
            outputs[id] = Variant(kept);
            return S_OK;
        }
        case qv_wire::kCmdDetectorCcdReadRefValue:
            outputs[qv_wire::kParValueToken] = Variant(referenceValue);
            return S_OK;
        case qv_wire::kCmdGetFirstSupportedInputTrigger:
        case qv_wire::kCmdGetNextSupportedInputTrigger:
            return AnswerTrigger(inputTriggers, m_InputCursor, 0, wire == qv_wire::kCmdGetFirstSupportedInputTrigger,
                                 inputs, outputs);
        case qv_wire::kCmdGetFirstSupportedInputTriggerEvent:
        case qv_wire::kCmdGetNextSupportedInputTriggerEvent:
            return AnswerTrigger(inputTriggers, m_InputCursor, 1,
                                 wire == qv_wire::kCmdGetFirstSupportedInputTriggerEvent, inputs, outputs);
        case qv_wire::kCmdGetFirstSupportedInputTriggerSignal:
        case qv_wire::kCmdGetNextSupportedInputTriggerSignal:
            return AnswerTrigger(inputTriggers, m_InputCursor, 2,
                                 wire == qv_wire::kCmdGetFirstSupportedInputTriggerSignal, inputs, outputs);
        case qv_wire::kCmdGetFirstSupportedOutputTrigger:
        case qv_wire::kCmdGetNextSupportedOutputTrigger:
            return AnswerTrigger(outputTriggers, m_OutputCursor, 0, wire == qv_wire::kCmdGetFirstSupportedOutputTrigger,
                                 inputs, outputs);
        case qv_wire::kCmdGetFirstSupportedOutputTriggerEvent:
        case qv_wire::kCmdGetNextSupportedOutputTriggerEvent:
            return AnswerTrigger(outputTriggers, m_OutputCursor, 1,
                                 wire == qv_wire::kCmdGetFirstSupportedOutputTriggerEvent, inputs, outputs);
        case qv_wire::kCmdGetFirstSupportedOutputTriggerSignal:
        case qv_wire::kCmdGetNextSupportedOutputTriggerSignal:
            return AnswerTrigger(outputTriggers, m_OutputCursor, 2,
                                 wire == qv_wire::kCmdGetFirstSupportedOutputTriggerSignal, inputs, outputs);
        case qv_wire::kCmdGetFirmwareVersion:
            outputs[qv_wire::kParFirmwareVersion] = Variant(u"Persona CCD 1.0");
            return S_OK;
        default:
            return S_FALSE;
    }
}

}  // namespace ccd_component_testing
