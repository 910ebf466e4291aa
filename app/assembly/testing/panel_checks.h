#pragma once
// Checks of what a panel builder declared, over the widgets a test's widget
// recorder kept (any recorder whose widgets have a `kind` and a `text`).

#include <string>
#include <vector>

#include "sdk/vq_widget_kinds.h"

namespace kestrola::testing {

// A pop-up button's pane is its child: the widget system opens the pane of
// the button clicked, so a pane declared beside its button never opens.
// The captions of the pop-up buttons whose pane follows them as a sibling.
template <class Widgets>
std::vector<std::string> PanesBesideTheirButtons(const Widgets& widgets) {
    std::vector<std::string> out;
    for (size_t i = 0; i + 1 < widgets.size(); ++i)
        if (widgets[i].kind == VQW_KIND_LINK && widgets[i + 1].kind == VQW_KIND_COMMAND_POPUP)
            out.push_back(widgets[i].text);
    return out;
}

}  // namespace kestrola::testing
