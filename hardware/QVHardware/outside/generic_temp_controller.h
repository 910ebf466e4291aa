#pragma once
// The base of every temperature controller and bath: the description text
// that answers the firmware-version command, the temperature device type it
// accepts, and the conversion step between the attached device's default
// temperature units and the units the instrument speaks.
//
// Commands 178 to 187 (current temperature, sensor, enable, set point and
// limits) are served by the subclasses: SendCommandEx sends the request,
// PostCommandEx reads and parses the reply. The family base answers only the
// firmware version and hands the rest to the controller base.

#include <functional>
#include <optional>
#include <string>

#include "hardware/QVHardware/controller_base.h"
#include "hardware/QVHardware/outside/outside_support.h"

class CQVGenericTempCtrlr : public CQVControllerBase {
public:
    explicit CQVGenericTempCtrlr(const qvstream& stream);
    ~CQVGenericTempCtrlr() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;

    const std::u16string& GetDescription() const { return m_strDescription; }
    const qvoutside::TraceRecord& Traces() const { return m_Trace; }

    // The conversion step. `toInstrument`: from the device's default units to
    // `working`; else from `working` to the default units. Empty without an
    // attached temperature device (or when the converter refuses the value).
    kestrola::com::Variant ConvertTemperature(const kestrola::com::Variant& value, int32_t working,
                                              bool toInstrument);
    bool HasTemperatureDevice();

protected:
    // "[%s] Command: %s" at level 2200.
    void traceCommand(const char* function, qvStdCmdSet cmd);
    // A set command that needs a conversion refuses to run without a device
    // (E_POINTER, "Converter NULL"), so no empty value goes out as 0.
    HRESULT requireConverter(const char* function);
    // A set point or limit that is no number (or missing, or a text that is
    // no number) is refused (E_INVALIDARG) before
    // anything is sent; S_OK for every other command and value.
    HRESULT refuseNoNumber(qvStdCmdSet cmd, IQVParameterList* in, const char* function);
    // A setting the instrument's number form cannot carry: E_INVALIDARG, traced.
    HRESULT refuseOutOfRange(const char* function,
                             const char* text = "The temperature is outside the controller's range");
    // PreCommandEx of the models that convert the set point and both limits
    // on the way out: those three require a number and the converter, the
    // rest goes on.
    HRESULT requireConverterForSettings(qvStdCmdSet cmd, IQVParameterList* in,
                                        const char* function);
    // The same, and a setting the device's converter cannot take into the
    // instrument's `working` units (an empty or no-number result) is refused
    // (E_INVALIDARG) before anything is sent, never sent as 0 or bare.
    HRESULT requireConvertibleSettings(qvStdCmdSet cmd, IQVParameterList* in, int32_t working,
                                       const char* function);
    // A setting `value` converted by the device's converter into the
    // instrument's `working` units; none when it cannot take it.
    std::optional<double> convertedSetting(double value, int32_t working);

    // A reading in the instrument's `working` units, converted to the
    // device's default units and added as `id`. Without a device the value
    // goes empty; with one whose converter cannot take it the read fails
    // (E_INVALIDARG, posted) and nothing is added.
    HRESULT addConverted(IQVParameterList* out, qvParamId id, const kestrola::com::Variant& value,
                         int32_t working, const char* function);

    // The line-command models: flushes what is waiting, sends `text` with a
    // CR and gives the instrument `pauseMs` to answer.
    void sendLine(const std::string& text, int32_t pauseMs);
    // SendCommandEx's send of those models: `beforeMs` of quiet first (when
    // not 0), then the line. A failed send is traced and posted, and its
    // failure returned.
    HRESULT sendCommandLine(const std::string& text, int32_t beforeMs, int32_t pauseMs,
                            const char* function);
    // The same for any send: `send` run; a port failure is traced and posted
    // under `function` and its HRESULT returned, else S_OK.
    HRESULT guardedSend(const std::function<void()>& send, const char* function);

    std::u16string m_strDescription = u"Generic Temperature Control V1.0";
    qvoutside::TraceRecord m_Trace;
};
