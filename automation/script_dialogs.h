#pragma once
// The script dialogs: a member that must ask the user runs on the script's
// own thread, so it writes its request into the parameter tree, names the
// pending dialog and waits for the answer node; the control's "Dialog" hook
// declares the pending dialog on every GUI pass and the dialog's buttons
// write the answer. One request state serves every instance of the control.
//
// A wait ends with the answer, with the dialog's cancel answer when the
// script is stopped (the dialog goes with it) or when the dialog was cleared
// without an answer; with no person to ask, the headless question interface
// answers at once and logs the question.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/vq_root.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"
#include "sdk/vq_widger.h"

namespace VQAUTOMATIONLib {

// The first parameter of every dialog button's command.
enum VQDialogAnswerCode : int32_t {
    VQI_BROWSE = 0,
    VQI_CONFIG_RETURN = 1,
    VQI_WAIT_FOR_EVENT_RETURN = 7,
    VQI_NON_BLOCKING_RETURN = 8,
    VQI_INPUTBOX_RETURN = 9,
    VQI_FROMTO_RETURN = 10,
    VQI_MULTI_BUTTONS_RETURN = 11,
    VQI_CUSTOM_RETURN = 16,
    VQI_CUSTOM_BUTTON = 17,
};

// The pending script dialog.
enum VQPendingDialog : int32_t {
    VQPD_NONE = 0,
    VQPD_INPUT_BOX = 2,
    VQPD_FROM_TO = 3,
    VQPD_WAIT_FOR_EVENT = 4,
    VQPD_MULTI_BUTTONS = 5,
    VQPD_NON_BLOCKING = 6,
    VQPD_EMPTY_12 = 12,
    VQPD_SCRIPT_CONFIG = 13,
    VQPD_EMPTY_14 = 14,
    VQPD_CUSTOM = 15,
};

// The key of a custom dialog item's variable: 31 h + each byte (signed),
// ORed with 0x08000000; letter case counts. Null gives 0.
int32_t HashItemName(const char* text);
// The value of key in "key:value;key:value" (keys in any case), in lower
// case; empty when absent.
std::string GetOptionValue(std::string_view key, std::string_view options);
// The pieces of text between the separators (never empty); adjacent
// separators give empty pieces; no separator gives the whole text.
std::vector<std::string> SplitText(std::string_view text, std::string_view separator);
// The leading decimal integer of a text, 0 when there is none.
int32_t LeadingInt(std::string_view text);
// The decimal number a text begins with (blanks, a sign, digits with a
// point, an exponent), 0 when it begins with none.
double LeadingDouble(std::string_view text);

// Text of a node (empty when missing).
std::string NodeText(const CVQVar& node);

class CVQAutomationManager {
public:
    static CVQAutomationManager& Instance();

    // ---- the requesting side (any thread but the GUI thread)
    // Names the pending dialog (0 closes it at the next pass).
    void SetPending(int32_t dialog) {
        m_nPendingDialog.store(dialog);
        m_nPendingDialog.notify_all();
    }
    int32_t Pending() const { return m_nPendingDialog.load(); }
    // Blocks while the pending dialog is `dialog` (a test waiting for a
    // script thread's request).
    void AwaitPendingOtherThan(int32_t dialog) const { m_nPendingDialog.wait(dialog); }
    void RequestMessageBox() { m_bMessageBoxPending.store(1); }
    // Withdraws a message box not shown yet; false once it is on screen.
    bool CancelMessageBox() { return m_bMessageBoxPending.exchange(0) == 1; }
    // True when nobody can answer: no GUI pass has run, or the toolkit has
    // no screen a person sees.
    bool Headless() const;

    // Polls answer every 100 ms until it differs from waiting; then the
    // answer. A stop of status, or the dialog cleared with no answer written,
    // ends the wait with cancelAnswer (a stopped request closes its dialog).
    int32_t Wait(CVQStatus* status, const CVQVar& answer, int32_t dialog, int32_t waiting,
                 int32_t cancelAnswer);

    // A file or folder chooser shown by the GUI thread while the caller
    // waits (at once when the caller is the GUI thread); empty on cancel,
    // on a stop, and with no person to ask.
    struct Chooser {
        int32_t kind = 0;  // 0 open file, 1 save file, 2 folder
        std::u16string title, filter, folder;
        bool overwritePrompt = false;
        bool mustExist = false;  // a save chooser that takes only an existing file
    };
    std::u16string Choose(IVQRoot* root, CVQStatus* status, const Chooser& request);

    // The start folder of the folder chooser.
    void SetBrowseFolder(std::u16string folder);
    std::u16string BrowseFolder();

    // ---- the GUI side
    // The "Dialog" hook: shows the pending message box, serves a chooser,
    // declares the pending script dialog.
    int32_t ShowPendingDialogs(IVQWidger* widgets, CVQStatus* status);
    // The answer command of every dialog button.
    static int32_t Oper(void* object, int32_t p1, int32_t p2, CVQStatus* status);

    int32_t BuildInputBox(IVQWidger* widgets, CVQStatus* status);
    int32_t BuildFromToDialog(IVQWidger* widgets, CVQStatus* status);
    int32_t BuildWaitForEventDialog(IVQWidger* widgets, CVQStatus* status);
    int32_t BuildMultiButtonDialog(IVQWidger* widgets, CVQStatus* status);
    int32_t BuildNonBlockingDialog(IVQWidger* widgets, CVQStatus* status);
    int32_t BuildEmptyDialog(IVQWidger* widgets, CVQStatus* status);
    int32_t BuildScriptConfigDialog(IVQWidger* widgets, CVQStatus* status);
    int32_t BuildCustomDialog(IVQWidger* widgets, CVQStatus* status);

    // The browse buttons of the configuration dialog.
    int32_t BrowseValue(const std::string& kind, const std::string& title,
                        const std::string& extension, const CVQVar& value, CVQStatus* status);

    // Tests: forget the request state; `answered` makes the test's own GUI
    // pass count as a person (the offscreen toolkit otherwise means headless).
    void ResetForTests(bool answered);
    // Tests: the last chooser the control opened.
    Chooser LastChooserForTests();

private:
    std::optional<std::u16string> RunChooser(const Chooser& request);

    std::atomic<int32_t> m_nPendingDialog{0};
    std::atomic<int32_t> m_bMessageBoxPending{0};
    std::atomic<int64_t> m_nGuiPasses{0};
    std::atomic<bool> m_bTestPassAnswers{false};

    std::mutex m_Lock;
    std::u16string m_BrowseFolder;
    // The chooser waiting for a GUI pass, and its answer.
    std::optional<Chooser> m_PendingChooser;
    Chooser m_LastChooser;
    std::optional<std::u16string> m_ChooserAnswer;
    uint64_t m_nChooserTicket = 0, m_nChooserServed = 0;
};

}  // namespace VQAUTOMATIONLib
