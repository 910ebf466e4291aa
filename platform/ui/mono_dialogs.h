#pragma once
// The dialogs of the monochromator component, drawn from a description of
// their controls: each control is placed by its dialog-unit rectangle and
// carries a key; the buttons hand the controls' values to the component,
// whose answer either updates controls, or is a message to show (OK keeps
// the dialog open over either), or is empty. GUI thread only; the component
// reaches them through the hardware prompt.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrola::ui {

struct MonoFormControl {
    // "group", "label", "edit", "readonly", "digits", "number" (digits, - and .),
    // "check", "list", "choice" (a list that tells the component at once),
    // "table" (caption: tab-separated headers; value: rows split by \v),
    // "button", "ok", "cancel"; "toggle", a button whose caption is sent
    // with the values under its key and set by an answer like a value.
    std::u16string kind;
    std::u16string key;
    std::u16string caption;
    std::u16string value;  // edits: the text; checks: "1"/"0"; lists: the entry shown
    std::vector<std::u16string> entries;
    int x = 0, y = 0, w = 0, h = 0;  // dialog units
    bool enabled = true;
};

struct MonoFormContent {
    std::u16string name;  // the dialog's object name ("monoConfig")
    std::u16string title;
    std::u16string messageCaption;  // of the answers' message boxes; empty: the title
    int width = 0, height = 0;  // dialog units
    std::vector<MonoFormControl> controls;
    // A button's work: its key and the values of every keyed control as
    // "key\tvalue" lines (a list also as "key.index", its entry's place;
    // an answer's "key.index" selects an entry by its place). An answer that begins with "set\n" carries
    // "key\tvalue" lines to show ("@width" resizes the dialog to that many
    // dialog units, "<edit>.focus" gives an edit the focus with its text
    // selected); any other non-empty answer is a message.
    std::function<std::u16string(const std::u16string& action, const std::u16string& values)> act;
};

// Modal; 1 (OK) or 2 (Cancel).
int32_t RunMonoForm(const MonoFormContent& content);
// Modeless: the window `id` (component_windows.h); OK and Cancel close it.
void ShowMonoForm(uint64_t id, const MonoFormContent& content);

}  // namespace kestrola::ui
