#pragma once
// The hub's "Monochromator calibration" question as a component dialog
// (a form the program draws: the text, an edit taking digits only for the
// indicator value in nm, opening with `*value`, and OK). OK takes a whole number from 0 to 2000
// into `*value`; any other text keeps the dialog open with the framework's message. Header only,
// so the program's dialog tests can ask it without the hardware component.

#include <cstdint>
#include <string>

#include "hardware/support/component_dialog.h"
#include "hardware/support/field_numbers.h"

inline QVComponentDialogRequest QVMonoCalibrationRequest(int32_t* value) {
    const auto DecimalText = [](int32_t number) {
        const std::string digits = std::to_string(number);
        return std::u16string(digits.begin(), digits.end());
    };
    QVComponentDialogRequest request;
    request.name = u"QVHardware.MonoCalibration";
    request.texts[u"objectName"] = u"hubMonoCalibration";
    request.texts[u"title"] = u"Monochromator calibration";
    request.texts[u"width"] = u"191";
    request.texts[u"height"] = u"72";
    // kind, key, caption, value, entries, x, y, w, h, enabled
    request.tables[u"controls"] = {
        // The text takes two lines in the program's font.
        {u"label", u"message", u"Enter the current value of the monochromator indicator:", u"", u"",
         u"7", u"7", u"177", u"20", u"1"},
        // The field opens with the value held, as the exchange puts it there.
        {u"digits", u"value", u"", DecimalText(*value), u"", u"49", u"29", u"56", u"12", u"1"},
        {u"label", u"units", u"nm", u"", u"", u"111", u"31", u"22", u"10", u"1"},
        {u"ok", u"ok", u"OK", u"", u"", u"64", u"51", u"50", u"14", u"1"},
    };
    request.act = [value](const std::u16string& action, const std::u16string& values) {
        if (action != u"ok") return std::u16string();
        // The values come as "key\tvalue" lines.
        std::u16string text;
        const size_t at = values.find(u"value\t");
        if (at != std::u16string::npos) {
            const size_t end = values.find(u'\n', at);
            text = values.substr(at + 6, end == std::u16string::npos ? end : end - at - 6);
        }
        // Read as the framework's exchange reads a whole number: not a
        // number and out of range are two refusals with their own message.
        int32_t number = 0;
        if (!QVWholeInteger(text, &number)) return std::u16string(kQVEnterInteger);
        if (number < 0 || number > 2000)
            return std::u16string(u"Please enter an integer between 0 and 2000.");
        *value = number;
        return std::u16string();
    };
    return request;
}
