#pragma once
// The board-test fixtures' own dialogs.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrola::ui {

// "Noctane TE/Power Supply Test Fixture Board Selection": five radio
// buttons (value and text), an OK button enabled by the first choice, and
// a short edit field whose text (at most 10 characters) OK hands to
// `act("AccessCode", text)`. Closing the window cancels; there is no
// Cancel button. The chosen value, or 2 when closed.
struct FixtureBoardSelectionContent {
    std::u16string caption;
    std::vector<std::pair<int32_t, std::u16string>> choices;
    std::function<std::u16string(const std::u16string& action, const std::u16string& argument)> act;
};
int32_t RunFixtureBoardSelection(const FixtureBoardSelectionContent& content);

// A question answered by one of a column of push buttons (multi-line
// captions), each ending the dialog with its value: the compact board's type,
// the power-supply model, the line-scan head board. `width` and `height` in
// dialog units. The value of the button pressed, or `closed` for the close
// box or Escape. `places` puts the buttons where a dialog's own layout has
// them (x, y, width, height in dialog units, one per button in order);
// without them they fill one column. `defaultValue` names the button that
// Enter presses (0: none).
struct ButtonChoiceContent {
    std::u16string objectName;
    std::u16string caption;
    int32_t width = 170, height = 160;
    std::vector<std::pair<int32_t, std::u16string>> buttons;
    std::vector<std::array<int32_t, 4>> places;
    int32_t defaultValue = 0;
    int32_t closed = 0;
    // Asked every `watchMs` while the question waits; false ends it with
    // `closed`.
    std::function<bool()> watch;
    int32_t watchMs = 500;
};
int32_t RunButtonChoice(const ButtonChoiceContent& content);

}  // namespace kestrola::ui
