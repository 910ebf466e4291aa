#pragma once
// A Quantum Northwest temperature controller on a serial line: bracketed
// text commands of the temperature function "[F1" ("[F1 TT ?]" asks the set
// point, "[F1 TT S 25.5]" sets it), CR-ended; an answer is the command
// prefix, a blank, the value and "]". An answer ends at "]" or a line feed
// (or when no byte comes within the port's time-out), at most kMaxAnswer
// bytes. A value answer that is not closed or whose value is no number
// fails as no reading. Values pass unchanged (the device's units on both
// sides), written in the C locale. A read that gets no answer fails with no
// output.

#include <string>

#include "hardware/QVHardware/outside/generic_temp_controller.h"

class QNW : public CQVGenericTempCtrlr {
public:
    static constexpr int32_t kLinePauseMs = 70;
    static constexpr int32_t kSetPointPauseMs = 100;
    static constexpr size_t kMaxAnswer = 252;
    static constexpr size_t kLongestValue = 16;

    explicit QNW(const qvstream& stream);
    ~QNW() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    bool IsHardwarePresent() override;

    HRESULT ReadChar(char* c);
    // The answer's characters (empty when none came).
    std::string CollectAnswer();
    // The value text: from the eighth character up to the last one.
    static std::string ValueText(const std::string& answer);
    // A whole value answer: closed by "]", its value a decimal number
    // (blanks around it allowed).
    static bool IsValueAnswer(const std::string& answer);

protected:
    HRESULT noAnswer(const char* function);
    // An answer of the command whose value is no number: kBadReply, posted.
    HRESULT badAnswer(const char* function);
    // A command the controller refused: kBadReply with the text, posted.
    HRESULT refused(const char* text);

private:
    HRESULT readValue(IQVParameterList* out, const char* prefix, const char* fallback);
    // False, and the failure traced, when an answer came that does not begin
    // with "[": the controller refused the command.
    bool acknowledge(const char* failure);
    // The conversion with the device's units on both sides: the value as it
    // is, empty without a device.
    kestrola::com::Variant sameUnits(const kestrola::com::Variant& value);

    int32_t m_nEnabled = 0;
    int32_t m_nEnabledBefore = 0;  // the state before the last switch, kept while it is answered
    bool m_bCTSensor = true;
};
