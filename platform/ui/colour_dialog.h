#pragma once
// The standard colour dialog: a colour, sixteen custom colours kept by the
// caller between dialogs, and a place beside a control.

#include <array>
#include <functional>
#include <optional>

#include "platform/ui/gdi_types.h"

namespace kestrola::ui {

struct ColourDialogRequest {
    COLORREF initial = 0;
    std::array<COLORREF, 16>* custom = nullptr;  // read and written back
    // Places the dialog: given its size, answers its top-left screen corner.
    std::function<POINT(SIZE)> place;
};

// The chosen colour, or nothing on Cancel.
std::optional<COLORREF> RunColourDialog(const ColourDialogRequest& request);
// Tests answer the dialog without a person: the next dialogs pass their size
// (as a 300 x 200 dialog) to the placement and return this colour (nothing
// stands for Cancel). The last placement is kept for the test to read.
void setColourDialogAnswerForTests(std::optional<std::optional<COLORREF>> answer);
POINT lastColourDialogPlaceForTests();

}  // namespace kestrola::ui
