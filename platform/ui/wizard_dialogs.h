#pragma once
// The device configuration wizard's windows: a wizard sheet over the
// toolkit's wizard widget (one page per tab, Back / Next / Finish / Cancel)
// and the wizard-style dialogs ("< Back", "Next >", "Cancel", or "OK"). The
// window shows the controls of the active form as the wizard describes them
// and hands every input to `act`, which answers the state to show next; the
// window closes once the state says the wizard ended. GUI thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kestrola::ui {

struct WizardControl {
    int32_t id = 0;
    // "static", "edit", "multiline", "droplist", "listbox", "table" (the
    // label holds its column headers, each entry its cells, tab-separated), "check",
    // "radio", "button", "group".
    std::u16string kind;
    std::u16string text;
    std::u16string label;
    int32_t selected = -1;
    bool checked = false;
    bool enabled = true;
    bool visible = true;
    bool editable = false;
    std::vector<std::u16string> entries;
};

struct WizardState {
    std::u16string kind;  // "sheet", "dialog" or "ok"
    std::u16string caption;
    std::u16string title;
    std::u16string subtitle;
    uint32_t buttons = 0;  // a sheet's PSWIZB_ flags
    int32_t page = 0;
    std::vector<std::u16string> tabs;
    std::vector<WizardControl> controls;
    bool ended = false;
    int32_t result = 2;
    int32_t focus = 0;  // the control the form keeps the focus in; 0 none
};

struct WizardContent {
    WizardState state;
    // ("type", "<id>\t<text>"), ("leave", "<id>"), ("choose", "<id>\t<index>"),
    // ("dblclk", "<id>\t<index>"), ("click", "<id>"), ("next" | "back" |
    // "finish" | "cancel" | "ok", ""): the state afterwards.
    std::function<WizardState(const std::u16string& action, const std::u16string& argument)> act;
};

// Modal; the wizard's result (IDOK, IDCANCEL, ID_WIZFINISH ...).
int32_t RunWizard(const WizardContent& content);

}  // namespace kestrola::ui
