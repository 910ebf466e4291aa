#pragma once
// A Julabo circulating bath on a serial line: one CR-ended text command per
// standard command ("in_pv_00", "out_sp_00 25.5", ...), 150 ms after each;
// the read commands parse the bath's reply in PostCommandEx. The bath speaks
// degrees Celsius; values cross in the attached device's units.
//
// The input is flushed before every request, so a bath that falls silent
// answers the read with kNoReply and no output, never with its last value.
// The bath answers a reading with one decimal number on its line; any other
// reply (another request's answer, garbage, an endless line) is kBadReply
// with no output. A send the port refuses fails the command, and without a
// temperature device (whose converter gives the units) the commands that
// carry a temperature are refused unsent.

#include "hardware/QVHardware/outside/generic_temp_controller.h"

class CJulaboHD4 : public CQVGenericTempCtrlr {
public:
    static constexpr int32_t kSettleMs = 150;

    explicit CJulaboHD4(const qvstream& stream);
    ~CJulaboHD4() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    bool IsHardwarePresent() override;

    // The longest reading the bath sends ("-123.45" and more).
    static constexpr size_t kLongestReading = 16;
    // Whether a reply line (its CR, LF and trailing blanks aside) is a
    // reading: one decimal number, sign and point allowed.
    static bool IsReading(const std::string& reply);
    // Whether a setting's value is the integer 1, of any integer width.
    static bool IsIntegerOne(const kestrola::com::Variant& value);

private:
    // Reads the reply of a reading request; kNoReply or kBadReply (posted)
    // when there is none or it is not a reading.
    HRESULT readReading(std::string* reading);
    // The value text of a set command, in the bath's units.
    std::string setValue(IQVParameterList* in, bool asDouble);
    HRESULT readConverted(IQVParameterList* out, qvParamId id);

    int32_t m_nWorkingUnits = QVSYSTEMLIBLib::qvuDegreesCelcius;
};
