#pragma once
// The dialogs the instrument layer asks the person at the bench through: the
// "Operator Input" verdict (modal, or a modeless window that stays up during
// a test), the USB board selection, "Required File Not Found" and a file-open
// dialog. GUI thread only: the instrument layer reaches them through its
// prompt, which hands each question to the GUI thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrola::ui {

struct OperatorInputContent {
    std::u16string board;
    std::u16string test;
    std::u16string instruction;  // lines separated by "\n"
    bool buttonsEnabled = true;  // "Failed", "Passed" and "Redo Test" together
    bool redoEnabled = true;
    // The third button's caption (empty: "Redo Test"); relabelled, it
    // answers kOperatorInputCancelled instead of asking again.
    std::u16string redoCaption;
    // Modeless: "Redo Test" and the close box answer kOperatorInputCancelled
    // too, for an asker that waits on the answer.
    bool closeAnswers = false;
};
// The answer of a relabelled third button (a cancel; neither verdict).
inline constexpr int32_t kOperatorInputCancelled = -2;

// Modal: 1 (OK) with *verdict 0 after "Failed" or 1 after "Passed"; 2
// (Cancel) after "Redo Test" or the close box, *verdict left as it was.
int32_t RunOperatorInput(const OperatorInputContent& content, int32_t* verdict);

// The modeless window `id`: shown (made on first use), or refreshed. Its
// instruction is one list entry, as a refresh shows it. "Failed" and
// "Passed" hand 0 or 1 to `answer` and hide the window (the dialog's OK);
// "Redo Test" and the close box hide it without a verdict (with
// `closeAnswers`, answering kOperatorInputCancelled). A later show
// brings the same window back.
void ShowOperatorInputWindow(uint64_t id, const OperatorInputContent& content,
                             std::function<void(int32_t)> answer);
// Closes and frees the window `id` (its owner goes away).
void HideOperatorInputWindow(uint64_t id);

struct UsbSelectionRow {
    std::u16string product, manufacturer, serial;
};
struct UsbSelectionContent {
    std::u16string deviceName;
    std::u16string configuredSerial;
    std::vector<UsbSelectionRow> rows;
};
// "USB Device Selection": the row chosen with OK, or -1 for Cancel.
int32_t RunUsbSelection(const UsbSelectionContent& content);

// "Required File Not Found": true (OK) with the path in the editable field.
bool RunRequiredFile(const std::u16string& imageFileName, const std::u16string& tableFileDirectory,
                     std::u16string* chosen);

// A file-open dialog for an existing file. `filter` is "Name (*.a)|*.a|...||".
bool RunOpenFile(const std::u16string& title, const std::u16string& filter,
                 const std::u16string& initialFolder, const std::u16string& fileName,
                 std::u16string* chosen);

// The platform's audible signal; from any thread.
void Beep();

}  // namespace kestrola::ui
