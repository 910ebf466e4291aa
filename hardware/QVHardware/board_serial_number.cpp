#include "hardware/QVHardware/board_serial_number.h"

#include <cmath>
#include <limits>

#include "platform/com/variant.h"
#include "platform/os/text.h"

namespace qvserial {

int64_t NumberOf(CQVControllerBase& controller, int32_t token, std::string* announced) {
    kestrola::com::Variant value;
    kestrola::com::BSTR description = nullptr;
    int32_t type = 0;
    controller.GetVariable(token, value.put(), &description, &type);
    kestrola::com::SysFreeString(description);
    // A value no serial number can be (a text that is no number, such as
    // "UNASSIGNED", NaN, or beyond any digit count a field holds) becomes one
    // too long to write, so the assignment fails and the board keeps its own;
    // the operator is shown the value as it is, not that stand-in number.
    constexpr int64_t kNoSerial = std::numeric_limits<int64_t>::max();
    kestrola::com::Variant number(value);
    int64_t result = kNoSerial;
    if (SUCCEEDED(number.changeType(VT_R8)) && std::fabs(number.dblVal) < 1e15)
        result = static_cast<int64_t>(number.dblVal);
    if (announced) {
        std::u16string text;
        if (result != kNoSerial)
            *announced = ExpectedField(result);
        else if (SUCCEEDED(value.toText(&text)))
            *announced = kestrola::os::utf16ToCp1252(text);
        else
            announced->clear();
    }
    return result;
}

std::string ExpectedField(int64_t number) {
    const std::string digits = std::to_string(number);
    return digits.size() >= 5 ? digits : std::string(5 - digits.size(), '0') + digits;
}

bool RecordField(int64_t number, std::string* field) {
    // A negative number is no serial number: its magnitude's digits would
    // change the board's number on an assignment that fails.
    if (number < 0) return false;
    const std::string digits = std::to_string(number);
    if (digits.size() > 5) return false;
    *field = std::string(5 - digits.size(), '0') + digits;
    return true;
}

std::string Shown(const std::string& readBack, bool passed) {
    return passed && readBack != "00000" ? readBack : "UNASSIGNED";
}

void Show(CQVControllerBase& controller, int32_t token, const std::string& shown) {
    controller.SetVariable(token, kestrola::com::Variant(kestrola::os::cp1252ToUtf16(shown)));
}

}  // namespace qvserial
