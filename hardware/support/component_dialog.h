#pragma once
// A dialog of a component (an inventory list, a setup page ...), shown
// through the error prompt so that the component stays free of the
// toolkit. The component names the dialog ("<Component>.<Dialog>"), gives
// its content as named texts and tables, and answers the dialog's buttons
// through `act`. The program registers one dialog per name (QVPromptDialogs::
// componentDialogs); headless, or when the program has no dialog of that
// name, the request is logged as skipped and answers kQVDialogSkipped.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

using QVDialogTable = std::vector<std::vector<std::u16string>>;

struct QVComponentDialogRequest {
    std::u16string name;
    std::map<std::u16string, std::u16string> texts;
    std::map<std::u16string, QVDialogTable> tables;
    // A button's work: the dialog passes the action's name and its argument
    // (a chosen file or folder ...); the answer is a text for the dialog to
    // show, empty for none. Called on the dialog's (GUI) thread.
    std::function<std::u16string(const std::u16string& action, const std::u16string& argument)> act;
    // Asked every 500 ms while the dialog waits (on the dialog's thread): false
    // ends it unanswered (kQVDialogSkipped), e.g. when what it asks about is
    // gone. None: the dialog waits for its answer.
    std::function<bool()> watch;
};

// The dialog's result (IDOK, IDCANCEL ...), or this when it was not shown.
inline constexpr int32_t kQVDialogSkipped = -1;
