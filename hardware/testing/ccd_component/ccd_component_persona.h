#pragma once
// CcdControllerPersona: a CCD controller as the CCD component's engine sees
// it through IQVControllerInterface, answering in process through the
// devicebase stand-in controller's handler. It keeps the areas the engine
// defines and fills each results object with one data object per area
// whose values are known: an open-shutter frame holds `light + i` at point
// i, a closed-shutter (dark) frame `dark` everywhere. After a start command
// the detector is busy for `exposure` on the process clock.
//
// Faults: a failing command answers its HRESULT; a silent command answers
// the timeout a silent instrument gives.

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "hardware/devicebase/tests/support/device_stand_ins.h"
#include "platform/os/clock.h"

namespace ccd_component_testing {

struct PersonaChoice {
    int32_t token;
    std::u16string shortText;
    std::u16string longText;
};

// A trigger line the controller lists: its events, each with its signal types.
struct PersonaTriggerEvent {
    int32_t token;
    std::u16string name;
    std::vector<PersonaChoice> signals;
};
struct PersonaTriggerLine {
    int32_t address;
    std::u16string name;
    std::vector<PersonaTriggerEvent> events;
};

// The timeout a silent controller's command gives.
inline constexpr HRESULT kPersonaSilence = static_cast<HRESULT>(0x800705B4);

class CcdControllerPersona {
public:
    CcdControllerPersona();

    // Installs the persona as the controller's handler.
    void Attach(devicebase_testing::StandInController& controller);

    // Settings the test may change before the engine runs.
    int32_t chipWidth = 1024, chipHeight = 256;
    int32_t horizontalSpacing = 260, verticalSpacing = 260;
    std::vector<PersonaChoice> adcs{{1, u"14 Bit", u"Default 14 Bit ADC"},
                                    {0, u"16 Bit", u"Default 16 Bit ADC"}};
    std::vector<PersonaChoice> gains{{1, u"1x", u""}, {2, u"2x", u""}};
    std::vector<PersonaChoice> referenceGains{{0, u"AUXIN Gain 1", u""}};
    int32_t light = 100;
    // Added once per start command before: frame k of a series holds light + k * frameStep + i.
    int32_t frameStep = 0;
    int32_t dark = 10;
    // Added once per area number: area k of an open-shutter frame holds light + k * areaStep + i.
    int32_t areaStep = 0;
    // The data objects hold unsigned 16-bit values (arrays of VT_UI2) instead of 32-bit ones.
    bool sixteenBit = false;
    // The data objects hold bytes (arrays of VT_UI1), as an 8-bit electronics delivers them.
    bool eightBit = false;
    // Negative: busy until the detector is stopped.
    std::chrono::milliseconds exposure{0};
    // The multi-acquisition count the controller accepts at most.
    int32_t maxAcquisitionCount = 1000;
    double referenceValue = 2.0;
    // The exposure time and the series interval are kept and answered as
    // given; otherwise the persona knows neither command.
    bool keepsTimes = false;
    // The answers to the readiness questions in turn; ready once they are
    // used up.
    std::vector<bool> readiness;
    // The trigger lines listed when the engine initialises (none by default).
    std::vector<PersonaTriggerLine> inputTriggers, outputTriggers;

    // The exposure of the next start commands, changed while the engine runs.
    void SetExposure(std::chrono::milliseconds next);

    void Fail(qvStdCmdSet command, HRESULT result);
    void Silence(qvStdCmdSet command);
    void Heal();

    // How many start commands were answered, and their shutter flags.
    std::vector<int32_t> StartShutterFlags() const;

private:
    HRESULT Answer(qvStdCmdSet command, const devicebase_testing::Values& inputs,
                   devicebase_testing::Values& outputs);
    HRESULT FillResult(const devicebase_testing::Values& inputs);
    struct TriggerCursor {
        size_t line = 0, event = 0, signal = 0;
    };
    HRESULT AnswerTrigger(const std::vector<PersonaTriggerLine>& lines, TriggerCursor& cursor, int level, bool first,
                          const devicebase_testing::Values& inputs, devicebase_testing::Values& outputs);
    TriggerCursor m_InputCursor, m_OutputCursor;
    HRESULT AnswerChoice(const std::vector<PersonaChoice>& list, size_t& cursor, bool first,
                         devicebase_testing::Values& outputs);

    struct Area {
        int32_t xOrigin = 1, yOrigin = 1, xSize = 0, ySize = 0, xBin = 1, yBin = 1;
    };
    mutable std::mutex m_Lock;
    std::map<int32_t, Area> m_Areas;
    std::map<int32_t, HRESULT> m_Failures;
    std::set<int32_t> m_Silent;
    std::vector<int32_t> m_StartFlags;
    int32_t m_LastShutter = 1;
    kestrola::os::Clock::time_point m_BusyUntil{};
    int32_t m_AcquisitionCount = 1;
    size_t m_ReadinessAnswered = 0;
    size_t m_AdcCursor = 0, m_GainCursor = 0, m_ReferenceCursor = 0;
    int32_t m_Gain = 0, m_Adc = 0;
    double m_IntegrationTime = 0, m_TimeInterval = 0;
};

}  // namespace ccd_component_testing
