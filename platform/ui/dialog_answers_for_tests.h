#pragma once
// Every module keeps its own copy of the dialog layer, which the test
// program cannot reach through its own copy. A module that writes
// KESTROLA_DIALOG_ANSWERS_FOR_TESTS() in one of its sources exports one
// entry, VQDialogAnswerForTests, through which tests answer that copy's file
// dialogs, folder choosers and choice lists without a person
// (platform/ui/testing/module_dialog_answers.h calls it).

#include <cstdint>
#include <optional>
#include <string>

#include "platform/ui/file_dialog.h"

namespace kestrola::ui {

enum class ScriptedDialog : int32_t { file = 0, folder = 1, choice = 2 };

// `answer` null: the real dialog again; an empty text stands for Cancel.
inline void setDialogAnswerForTests(ScriptedDialog dialog, const char16_t* answer) {
    std::optional<std::u16string> text;
    if (answer) text = answer;
    switch (dialog) {
        case ScriptedDialog::file: setFileDialogAnswerForTests(std::move(text)); break;
        case ScriptedDialog::folder: setFolderDialogAnswerForTests(std::move(text)); break;
        case ScriptedDialog::choice: setChoiceDialogAnswerForTests(std::move(text)); break;
    }
}

}  // namespace kestrola::ui

#define KESTROLA_DIALOG_ANSWERS_FOR_TESTS()                                                   \
    extern "C" __attribute__((visibility("default"))) void VQDialogAnswerForTests(           \
        int32_t dialog, const char16_t* answer) {                                            \
        kestrola::ui::setDialogAnswerForTests(static_cast<kestrola::ui::ScriptedDialog>(dialog), \
                                              answer);                                       \
    }
