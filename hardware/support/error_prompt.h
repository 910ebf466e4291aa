#pragma once
// Where the hardware layer would show a message box (an error record's
// report), it asks through the installed error prompt, so library code never
// blocks on a person. The headless default answers with the box's default
// button and logs the question on the standard error stream; a front end
// installs its own prompt. A binary without a prompt of its own (a server
// library loaded by the program) asks through the program's.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "hardware/support/controller_config_request.h"
#include "hardware/support/component_dialog.h"

struct QVPromptRequest {
    std::u16string text;
    std::u16string caption;
    uint32_t boxType = 0;  // MB_OK, MB_YESNO ... with the default-button bits
};

// The "Operator Input" dialog through which a board test asks the operator
// for a verdict: a heading "<board>::<test>", the instruction (one list line
// per text line) and the buttons "Failed", "Passed" and "Redo Test".
struct QVOperatorInputRequest {
    std::u16string board;
    std::u16string test;
    std::u16string instruction;
    bool buttonsEnabled = true;  // "Failed" and "Passed" (and "Redo Test")
    bool redoEnabled = true;
    // The third button relabelled (empty: "Redo Test"); relabelled it
    // answers -2, no verdict: the caller's cancel.
    std::u16string redoCaption;
    // Modeless: "Redo Test" or the close box answers kQVVerdictClosed, for an
    // asker that waits on the answer (else they hide it without one).
    bool closeAnswers = false;
};
// Verdicts: "Passed", "Failed", and none yet (also "Redo Test" when modal).
inline constexpr int32_t kQVVerdictNone = -1;
inline constexpr int32_t kQVVerdictFailed = 0;
inline constexpr int32_t kQVVerdictPassed = 1;
// The modeless window closed without a verdict (QVOperatorInputRequest::closeAnswers).
inline constexpr int32_t kQVVerdictClosed = -2;
// With nobody to look, a verdict question is answered "Failed": an unattended
// test must never pass unseen.
inline constexpr int32_t kQVHeadlessVerdict = kQVVerdictFailed;

// The USB device selection: attached boards whose product id matched the
// configured one but whose serial number did not.
struct QVUSBDeviceRow {
    std::u16string product, manufacturer, serial;
};
struct QVUSBSelectionRequest {
    std::u16string deviceName;
    std::u16string configuredSerial;
    std::vector<QVUSBDeviceRow> rows;  // by serial number; the first preselected
};

// The "Required File Not Found" dialog: a required file (an image or table
// file) is missing; the user may point at it.
struct QVRequiredFileRequest {
    std::u16string imageFileName;
    std::u16string tableFileDirectory;
};

// A file-open dialog.
struct QVOpenFileRequest {
    std::u16string title;
    std::u16string filter;  // "Hex Files (*.hex)|*.hex|..."
    std::u16string initialFolder;
    std::u16string fileName;
};

class IQVErrorPrompt {
public:
    virtual ~IQVErrorPrompt() = default;
    // IDOK, IDYES, IDNO ...
    virtual int32_t Ask(const QVPromptRequest& request) = 0;
    // The dialog run modally: the verdict, or kQVVerdictNone for "Redo Test".
    // By default the headless verdict, logged.
    virtual int32_t AskOperator(const QVOperatorInputRequest& request);
    // The modeless dialog `id`: shown, or refreshed when already shown. The
    // prompt hands the operator's verdict to `answer` when it comes (from
    // any thread, at most once per showing). By default `answer` gets the
    // headless verdict at once.
    virtual void ShowOperatorInput(uint64_t id, const QVOperatorInputRequest& request,
                                   std::function<void(int32_t)> answer);
    // The dialog `id` is closed without a verdict (its owner goes away).
    virtual void HideOperatorInput(uint64_t /*id*/) {}
    // The row the user picked with OK, or -1 for Cancel. By default -1
    // (logged): no board is taken over without a person choosing it.
    virtual int32_t AskUSBDevice(const QVUSBSelectionRequest& request);
    // True (OK) with the path the user chose; by default false (Cancel),
    // logged.
    virtual bool AskRequiredFile(const QVRequiredFileRequest& request, std::u16string* chosen);
    // True (OK) with the chosen file; by default false (Cancel), logged.
    virtual bool AskOpenFile(const QVOpenFileRequest& request, std::u16string* chosen);
    // An audible signal; nothing by default.
    virtual void Beep(uint32_t /*hertz*/, uint32_t /*ms*/) {}
    // The "Controller Configuration" dialog: IDOK or IDCANCEL. By default
    // IDCANCEL (logged): nobody edits, nothing is applied.
    virtual int32_t RunControllerConfiguration(const QVControllerConfigRequest& request);
    // A component's dialog (component_dialog.h): its result, or by default
    // kQVDialogSkipped, logged.
    virtual int32_t RunComponentDialog(const QVComponentDialogRequest& request);
    // A component's modeless window `id` (component_dialog.h): made from the
    // request and shown when none is up (one its user closed is made anew),
    // or brought to the front as it stands. Its buttons reach `request.act`
    // on the dialog's thread while it is up; the caller goes on at once. By
    // default nothing is shown (logged) and false is answered.
    virtual bool ShowComponentDialog(uint64_t id, const QVComponentDialogRequest& request);
    // The window `id` is closed (its component goes away).
    virtual void HideComponentDialog(uint64_t /*id*/) {}
};

class CQVHeadlessErrorPrompt final : public IQVErrorPrompt {
public:
    int32_t Ask(const QVPromptRequest& request) override;
    int32_t AskOperator(const QVOperatorInputRequest& request) override;
    void ShowOperatorInput(uint64_t id, const QVOperatorInputRequest& request,
                           std::function<void(int32_t)> answer) override;
    // What was asked so far, oldest first.
    std::vector<QVPromptRequest> Asked() const;
    std::vector<QVOperatorInputRequest> OperatorQuestions() const;
    // The names of the component dialogs asked for (and skipped).
    std::vector<std::u16string> ComponentDialogs() const;
    int32_t RunComponentDialog(const QVComponentDialogRequest& request) override;
    // Logged with the modal ones (ComponentDialogs).
    bool ShowComponentDialog(uint64_t id, const QVComponentDialogRequest& request) override;
    void ClearLog();

private:
    mutable std::mutex m_Lock;
    std::vector<QVPromptRequest> m_Asked;
    std::vector<QVOperatorInputRequest> m_OperatorQuestions;
    std::vector<std::u16string> m_ComponentDialogs;
};

// The answer of a box's default button (MB_OK and MB_YESNO boxes).
int32_t QVDefaultAnswer(uint32_t boxType);

// The installed prompt, else the headless default of this binary.
IQVErrorPrompt& QVErrorPrompt();
// Installs a prompt (null restores the default); the caller keeps ownership.
void QVSetErrorPrompt(IQVErrorPrompt* prompt);
CQVHeadlessErrorPrompt& QVHeadlessErrorPrompt();
