#pragma once
// The board-test fixtures' own dialogs.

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

}  // namespace kestrola::ui
