// The request protocol of the script dialogs, the "Dialog" hook, the answer
// command and the builders of the standard dialogs, the input box, the
// non-blocking message and the script configuration dialog.

#include "automation/script_dialogs.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "automation/automation_ctrl.h"
#include "automation/host_bridge.h"
#include "hardware/PortLink/crt_text.h"
#include "platform/os/text.h"
#include "platform/ui/application.h"
#include "platform/ui/file_dialog.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_widget_kinds.h"

namespace VQAUTOMATIONLib {

namespace {

// Both waiting loops below sleep this long between looks, so a script thread notices an answer or
// a stop within about a tenth of a second.
constexpr auto kPoll = std::chrono::milliseconds(100);

// Folds the 26 ASCII letters and nothing else, so the result does not depend on the locale and
// accented bytes pass unchanged. The length stays the same.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

// The paths one call status gives the dialogs.
struct Paths {
    // A null status, or a null pointer inside it, leaves the matching member default-constructed.
    // The nodes act as handles: the code below writes through const ones and the tree changes.
    CVQVar P, C, S;
    int32_t K = AutomationModuleKey();
    explicit Paths(CVQStatus* status) {
        if (status && status->m_pParamVars) P = *status->m_pParamVars;
        if (status && status->m_pCurrVars) C = *status->m_pCurrVars;
        if (status && status->m_pConfigVars) S = *status->m_pConfigVars;
    }
    // Answers is the parent node of Requests. Oper writes the *_RETURN values directly here, while
    // the message box puts its return beside its own request, one level deeper.
    CVQVar Answers() const { return P["Params"][K]; }
    CVQVar Requests() const { return P["Params"][K]["SCRIPT_PARAMS"]; }
    std::string ScriptPath() const { return NodeText(P["Params"]["VQScript"]["RunFilePath"]); }
    // Per-script records are filed under the hash of the running script's path, so the config
    // builder and Oper find the same rows as long as that path stays the same.
    uint32_t ScriptKey() const { return GetHash(ScriptPath().c_str()); }
};

// Declarations of one builder over the widget service.
class Writer {
public:
    // Declarations are order-dependent: Add first, then Answer, StoreOnly or Property for the
    // widget just added, then Open if it is to hold children. An Open needs its Close in the same
    // builder.
    Writer(IVQWidger* widgets, CVQAutomationManager* object)
        : m_pWidgets(widgets), m_pObject(object) {}
    void Add(int32_t kind, const std::string& text = {}, const CVQVar* node = nullptr,
             uint32_t flags = 0, int32_t a = 0, int32_t b = 0, const char* image = nullptr) {
        // The const_cast is there because AddWidget takes a plain pointer; builders keep their
        // nodes const.
        m_pWidgets->AddWidget(kind, text.c_str(), const_cast<CVQVar*>(node), flags, a, b, image,
                              nullptr);
    }
    void Open() { Add(VQW_KIND_OPEN_GROUP); }
    void Close() { Add(VQW_KIND_CLOSE_GROUP); }
    // The last widget answers through Oper(code, p2).
    void Answer(int32_t code, int32_t p2, const char* codeName, const std::string& p2Name) {
        // The command id is a hash of this text plus the module key. For code VQI_INPUTBOX_RETURN
        // and p2 0 the text is
        // "&CVQAutomationManager::Oper,GetParam_(VQI_INPUTBOX_RETURN),GetParam_(0)". The names
        // therefore take part in the id, and changing a spelling changes it. The sum is made
        // unsigned so that it wraps instead of overflowing a signed integer.
        const std::string command = std::string("&CVQAutomationManager::Oper,GetParam_(") +
                                    codeName + "),GetParam_(" + p2Name + ")";
        m_pWidgets->SetCommand(m_pObject, &CVQAutomationManager::Oper, code, p2,
                               static_cast<int32_t>(GetHash(command.c_str()) +
                                                    static_cast<uint32_t>(AutomationModuleKey())));
    }
    // The parameter's decimal text serves as its name, so two answers with the same code and
    // different p2 hash to different texts. Buttons made in a loop pass a fixed name instead and
    // differ in p2 alone.
    void Answer(int32_t code, int32_t p2, const char* codeName) {
        Answer(code, p2, codeName, std::to_string(p2));
    }
    // The last widget only stores into its node.
    void StoreOnly() { m_pWidgets->SetCommand(m_pObject, nullptr, 0, 0, AutomationModuleKey()); }
    void Property(int32_t code, double a, double b = 0) { m_pWidgets->SetProperty(code, a, b); }
    // Applies to the grid added next, so it has to come before that Add. The unsigned sum wraps as
    // in Answer.
    void Layout(int32_t offset) {
        Property(VQWP_NEXT_LAYOUT, static_cast<int32_t>(static_cast<uint32_t>(AutomationModuleKey()) +
                                                        static_cast<uint32_t>(offset)));
    }

private:
    IVQWidger* m_pWidgets;
    CVQAutomationManager* m_pObject;
};

}  // namespace

// Gives the key of a custom dialog variable from its name; Oper uses it to find the variable of a
// pressed button. Null gives 0, while other input has bit 27 set and so cannot give 0. For "A" the
// sum is 65 and the result 134217793; the empty string gives 134217728.
int32_t HashItemName(const char* text) {
    if (!text) return 0;
    uint32_t h = 0;
    for (const char* c = text; *c; ++c)
        h = 31u * h + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*c)));
    return static_cast<int32_t>(h | 0x08000000u);
}

// Reads one value from a "key:value;key:value" list, ignoring case. The value comes out of the
// folded copy and is therefore lower case: key "Title" in "Type:2;Title:Save As" gives "save as".
// A missing key and an empty value both give an empty string.
std::string GetOptionValue(std::string_view key, std::string_view options) {
    const std::string k = Lower(key) + ":";
    const std::string o = Lower(options);
    size_t start;
    // The first entry has no semicolon before it and needs its own test. Later ones are sought
    // with the semicolon, so that "title:" does not match inside "subtitle:". Blanks are not
    // trimmed, so "; title:" is not found.
    if (o.compare(0, k.size(), k) == 0) {
        start = k.size();
    } else {
        const size_t at = o.find(";" + k);
        if (at == std::string::npos) return {};
        // In "type:2;title:save as" the semicolon is at 6, so the value starts at 6 + 1 + 6 = 13.
        start = at + 1 + k.size();
    }
    const size_t end = o.find(';', start);
    return o.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Keeps empty pieces: "a;;b" split at ";" gives "a", "" and "b", and an empty text gives one empty
// piece. The result is thus never an empty list.
std::vector<std::string> SplitText(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    // An empty separator would be found at the same place again and again without moving start, so
    // the loop below would not end.
    if (separator.empty()) {
        pieces.emplace_back(text);
        return pieces;
    }
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        if (at == std::string_view::npos) break;
        pieces.emplace_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    pieces.emplace_back(text.substr(start));
    return pieces;
}

// Skips leading blanks and stops at the first character that is no digit: "12abc" gives 12, "abc"
// gives 0 and "3000000000" gives 2147483647. The copy supplies the terminating zero that strtoll
// needs and a view may lack.
int32_t LeadingInt(std::string_view text) {
    const std::string copy(text);
    // Held at the 32-bit ends, as the run-time conversion holds a number past them.
    const long long value = std::strtoll(copy.c_str(), nullptr, 10);
    return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

// Blanks, a sign, digits with a point and an exponent; words such as "nan"
// or "inf" and hexadecimal are no number here, and the point is the decimal
// point whatever the locale.
double LeadingDouble(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    // The number starts at the sign, after the blanks; the slice passed on at the end begins here.
    const size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t digits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) ++digits;
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && IsDigit(text[i]); ++i) ++digits;
    // Digits on both sides of the point count together, so ".5" and "5." are numbers while "-" and
    // "." give 0.
    if (digits == 0) return 0.0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        // The exponent is tried with a second index and taken only if a digit follows: "1.5e3" is
        // read whole, but "2e+x" stays at 2.
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && IsDigit(text[j])) {
            while (j < text.size() && IsDigit(text[j])) ++j;
            i = j;
        }
    }
    // The conversion gets just the checked slice. For "0x10" that is "0", which keeps hexadecimal
    // out.
    return kestrola::hw::crtAtof(text.substr(start, i - start));
}

// The text is copied before the temporary returned by GetString goes away.
std::string NodeText(const CVQVar& node) {
    return node.GetString().c_str();
}

CVQAutomationManager& CVQAutomationManager::Instance() {
    static CVQAutomationManager* manager = new CVQAutomationManager;  // hooks outlive statics
    return *manager;
}

// Until a first GUI pass has run there is nobody to draw a dialog, which counts as headless. After
// that, a test that supplies answers counts as a user; otherwise the application decides, and
// having no application object is not headless.
bool CVQAutomationManager::Headless() const {
    if (m_nGuiPasses.load() == 0) return true;
    if (m_bTestPassAnswers.load()) return false;
    return kestrola::ui::hasApplication() && kestrola::ui::isHeadless();
}

// Puts back the state before the first pass, so Headless is true again until ShowPendingDialogs
// runs.
void CVQAutomationManager::ResetForTests(bool answered) {
    SetPending(0);
    m_bMessageBoxPending.store(0);
    m_nGuiPasses.store(0);
    m_bTestPassAnswers.store(answered);
    std::lock_guard guard(m_Lock);
    m_BrowseFolder.clear();
    m_PendingChooser.reset();
    m_ChooserAnswer.reset();
    // Ticket numbers go on rising across a reset. Marking the latest as served releases a thread
    // still waiting in Choose, which then returns an empty answer.
    m_nChooserServed = m_nChooserTicket;
}

// Blocks the script thread until the answer node differs from the waiting value. That value must
// therefore be in the node beforehand and cannot be one of the dialog's real answers. A stop, or a
// pending word that changes without an answer, gives cancelAnswer.
int32_t CVQAutomationManager::Wait(CVQStatus* status, const CVQVar& answer, int32_t dialog,
                                   int32_t waiting, int32_t cancelAnswer) {
    for (;;) {
        const int32_t value = answer.Get(waiting);
        if (value != waiting) return answer.Get(waiting);
        if (status && status->IsStopped()) {
            // The stopped script's dialog goes at the next pass.
            int32_t expected = dialog;
            if (m_nPendingDialog.compare_exchange_strong(expected, 0)) m_nPendingDialog.notify_all();
            return cancelAnswer;
        }
        if (m_nPendingDialog.load() != dialog) {
            // Cleared or replaced without an answer (the answer is written
            // before the pending word is cleared: look once more).
            const int32_t last = answer.Get(waiting);
            return last != waiting ? last : cancelAnswer;
        }
        std::this_thread::sleep_for(kPoll);
    }
}

void CVQAutomationManager::SetBrowseFolder(std::u16string folder) {
    std::lock_guard guard(m_Lock);
    m_BrowseFolder = std::move(folder);
}

// Returns a copy, so the caller holds no reference into a member that another thread may replace.
std::u16string CVQAutomationManager::BrowseFolder() {
    std::lock_guard guard(m_Lock);
    return m_BrowseFolder;
}

CVQAutomationManager::Chooser CVQAutomationManager::LastChooserForTests() {
    std::lock_guard guard(m_Lock);
    return m_LastChooser;
}

// Shows the chooser modally on the calling thread; nullopt means no choice was made. The lock
// covers just the record of the request and is released before the dialog opens, otherwise threads
// polling in Choose would hang for as long as it is open.
std::optional<std::u16string> CVQAutomationManager::RunChooser(const Chooser& request) {
    {
        std::lock_guard guard(m_Lock);
        m_LastChooser = request;
    }
    // Kind 2 is a folder, 1 a file to save and 0 a file to open. The initial folder is passed on
    // for kind 2 alone.
    if (request.kind == 2) {
        kestrola::ui::FolderDialogRequest folder;
        folder.title = request.title;
        folder.initialFolder = request.folder;
        return kestrola::ui::RunFolderDialog(folder);
    }
    kestrola::ui::FileDialogRequest file;
    file.title = request.title;
    file.save = request.kind == 1;
    file.overwritePrompt = request.overwritePrompt;
    file.mustExist = request.mustExist;
    file.filter = request.filter;
    return kestrola::ui::RunFileDialog(file);
}

// Takes one of three ways: without a GUI it reports the request as a message, on the GUI thread it
// opens the chooser at once, and from another thread it posts the request and waits for a pass to
// serve it. Headless, cancelled and stopped calls all return an empty string.
std::u16string CVQAutomationManager::Choose(IVQRoot* root, CVQStatus* status,
                                            const Chooser& request) {
    if (Headless()) {
        const std::string text =
            "A script asked for a " +
            std::string(request.kind == 2 ? "folder" : request.kind == 1 ? "file to save" : "file") +
            ": " + kestrola::os::utf16ToCp1252(request.title);
        if (root) root->ShowMessage(text.c_str(), status, "Kestrola", MB_OK, 0, 0, 0, 0);
        return {};
    }
    // The GUI thread must not wait here: it is the thread that serves posted requests, so it would
    // wait for itself.
    if (root && root->RootCall(VQR_IS_GUI_THREAD, status, 0, 0, nullptr, nullptr, nullptr,
                               nullptr) == 1)
        return RunChooser(request).value_or(u"");
    uint64_t ticket;
    {
        std::lock_guard guard(m_Lock);
        // Request and ticket change under one lock, so a pass that takes the request also sees its
        // number. A newer request replaces one not yet taken.
        m_PendingChooser = request;
        ticket = ++m_nChooserTicket;
    }
    // Asked for after posting, so that the resulting pass finds the request.
    if (root) root->RootCall(VQR_REFRESH, status, 0, 0, nullptr, nullptr, nullptr, nullptr);
    for (;;) {
        {
            std::lock_guard guard(m_Lock);
            // The comparison is "at least", so a caller whose request was replaced is released by
            // the later one too.
            if (m_nChooserServed >= ticket) {
                std::u16string answer = m_ChooserAnswer.value_or(u"");
                m_ChooserAnswer.reset();
                return answer;
            }
            if (status && status->IsStopped()) {
                // If the latest ticket is another caller's, the posted request is theirs and has
                // to stay.
                if (m_nChooserTicket == ticket) m_PendingChooser.reset();
                return {};
            }
        }
        std::this_thread::sleep_for(kPoll);
    }
}

// One pass of the GUI: it drops the dialog of a stopped script, serves a waiting message box and a
// waiting chooser, and then declares the pending dialog. The first two are modal and need no
// widget service, so they are served even when widgets is null.
int32_t CVQAutomationManager::ShowPendingDialogs(IVQWidger* widgets, CVQStatus* status) {
    // The first pass counted here is what lets Headless return false.
    m_nGuiPasses.fetch_add(1);
    const Paths paths(status);
    if ((status && status->IsStopped()) || paths.ScriptPath().empty()) SetPending(0);

    // The exchange takes the request before the box opens, so a further pass during the modal box
    // does not show it a second time.
    if (m_bMessageBoxPending.exchange(0) == 1) {
        const CVQVar sp = paths.Requests();
        const std::string title = NodeText(sp["MESSAGE_KESTROLA_MESSAGEBOX_TITLE"]);
        const std::string text = NodeText(sp["MESSAGE_KESTROLA_MESSAGEBOX_MESSAGE"]);
        const int32_t style = sp["MESSAGE_KESTROLA_MESSAGEBOX_TYPE"];
        VQLibraryBinding binding;
        // Stays the answer when no root is bound to show the box, so the script still gets a
        // return value.
        int32_t button = IDOK;
        if (LibraryBinding(&binding) && binding.root)
            button = binding.root->ShowMessage(text.c_str(), status, title.c_str(),
                                               static_cast<uint32_t>(style), 0, 0, 0, 0);
        sp["MESSAGE_KESTROLA_MESSAGEBOX_RETURN"] = button;
    }

    std::optional<Chooser> chooser;
    uint64_t ticket = 0;
    {
        std::lock_guard guard(m_Lock);
        if (m_PendingChooser) {
            // The swap empties the posted slot in the same step. The ticket is read with it: if
            // ticket 5 is posted while the chooser for 4 is open, the pass marks 4 as served and 5
            // waits for the next pass.
            chooser.swap(m_PendingChooser);
            ticket = m_nChooserTicket;
        }
    }
    if (chooser) {
        std::optional<std::u16string> answer = RunChooser(*chooser);
        std::lock_guard guard(m_Lock);
        // Answer and served number are set under one lock, so Choose cannot see the number without
        // the answer. A cancelled chooser stores nullopt, which Choose turns into an empty string.
        m_ChooserAnswer = std::move(answer);
        m_nChooserServed = ticket;
    }

    if (!widgets) return 0;
    switch (m_nPendingDialog.load()) {
        case VQPD_INPUT_BOX: return BuildInputBox(widgets, status);
        case VQPD_FROM_TO: return BuildFromToDialog(widgets, status);
        case VQPD_WAIT_FOR_EVENT: return BuildWaitForEventDialog(widgets, status);
        case VQPD_MULTI_BUTTONS: return BuildMultiButtonDialog(widgets, status);
        case VQPD_NON_BLOCKING: return BuildNonBlockingDialog(widgets, status);
        case VQPD_EMPTY_12:
        case VQPD_EMPTY_14: return BuildEmptyDialog(widgets, status);
        case VQPD_SCRIPT_CONFIG: return BuildScriptConfigDialog(widgets, status);
        case VQPD_CUSTOM: return BuildCustomDialog(widgets, status);
        default: return 0;
    }
}

// Runs when a widget declared with Answer is used: p1 is the answer code and p2 its parameter. A
// null object falls back to the single manager.
int32_t CVQAutomationManager::Oper(void* object, int32_t p1, int32_t p2, CVQStatus* status) {
    auto* self = object ? static_cast<CVQAutomationManager*>(object) : &Instance();
    const Paths paths(status);
    const uint32_t script = paths.ScriptKey();
    const CVQVar answers = paths.Answers();
    // The value has to be written before the pending word is cleared, because Wait takes a cleared
    // word without a value as a cancelled dialog.
    auto answer = [&](const char* node, int32_t value) {
        answers[node] = value;
        self->SetPending(0);
    };
    switch (p1) {
        // The row index p2 leads to the browse record that BuildScriptConfigDialog wrote, and the
        // chosen path goes into the Value of the same row. The pending word is left alone, so the
        // configuration dialog stays open.
        case VQI_BROWSE: {
            const CVQVar browse = paths.S["Setup"][paths.K]["BROWSE"][p2];
            self->BrowseValue(NodeText(browse["TYPE"]), NodeText(browse["TITLE"]),
                              NodeText(browse["EXTENTION"]),
                              paths.S["Setup"][paths.K]["SingleScriptParams"][script][p2]["Value"],
                              status);
            break;
        }
        case VQI_CONFIG_RETURN: answer("CONFIG_RETURN", 0); break;
        case VQI_WAIT_FOR_EVENT_RETURN: answer("WAIT_FOR_EVENT_RETURN", p2); break;
        case VQI_NON_BLOCKING_RETURN: answer("NON_BLOCKING_RETURN", 0); break;
        case VQI_INPUTBOX_RETURN: answer("INPUTBOX_RETURN", 0); break;
        case VQI_FROMTO_RETURN: answer("FROMTO_RETURN", 0); break;
        case VQI_MULTI_BUTTONS_RETURN: answer("MULTI_BUTTONS_RETURN", p2); break;
        case VQI_CUSTOM_RETURN: answer("CUSTOM_RETURN", p2); break;
        // Marks the pressed item's variable with 1 and leaves the dialog pending;
        // VQI_CUSTOM_RETURN is the code that ends it. The item index gives a name, and the name's
        // hash gives the variable.
        case VQI_CUSTOM_BUTTON: {
            const CVQVar record = paths.C["Locals"][paths.K]["CUSTOM_DIALOG"][script];
            const std::string name = NodeText(record["ITEMS"][p2]["NAME"]);
            record["VARIABLES"][HashItemName(name.c_str())]["VALUE"] = 1;
            break;
        }
        default: break;
    }
    return 0;
}

// The edit field writes straight into the result node, so OK merely signals that the text is
// complete.
int32_t CVQAutomationManager::BuildInputBox(IVQWidger* widgets, CVQStatus* status) {
    const Paths paths(status);
    const CVQVar sp = paths.Requests();
    Writer w(widgets, this);
    w.Add(VQW_KIND_DIALOG, NodeText(sp["MESSAGE_INPUTBOX_HEADER"]), nullptr, 0x1000);
    w.StoreOnly();  // closing the window gives no answer
    w.Open();
    w.Layout(935);
    w.Add(VQW_KIND_GRID, {}, nullptr, 1, 1);
    w.Open();
    w.Add(VQW_KIND_SMALL_LABEL, NodeText(sp["MESSAGE_INPUTBOX"]), nullptr, 1);
    const CVQVar result = sp["MESSAGE_INPUTBOX_RESULT"];
    w.Add(VQW_KIND_EDIT, {}, &result, 0x8000001);
    w.StoreOnly();
    w.Add(VQW_KIND_BUTTON, "OK", nullptr, 1);
    w.Answer(VQI_INPUTBOX_RETURN, 0, "VQI_INPUTBOX_RETURN");
    w.Close();
    w.Close();
    return 0;
}

int32_t CVQAutomationManager::BuildFromToDialog(IVQWidger* widgets, CVQStatus* status) {
    const Paths paths(status);
    const CVQVar sp = paths.Requests();
    Writer w(widgets, this);
    w.Add(VQW_KIND_DIALOG, NodeText(sp["MESSAGE_FROMTO_HEADER"]), nullptr, 0x1000);
    // Closing the window gives the same answer as OK, unlike in the input box; the two fields are
    // already stored in their nodes.
    w.Answer(VQI_FROMTO_RETURN, 0, "VQI_FROMTO_RETURN");
    w.Open();
    w.Add(VQW_KIND_LABEL, NodeText(sp["MESSAGE_FROMTO"]));
    w.Layout(648);
    w.Add(VQW_KIND_GRID, {}, nullptr, 0, 3);
    w.Open();
    const CVQVar from = sp["MESSAGE_FROMTO_FROM"], to = sp["MESSAGE_FROMTO_TO"];
    w.Add(VQW_KIND_EDIT, {}, &from, 0x8000000);
    w.StoreOnly();
    w.Add(VQW_KIND_LABEL, "To");
    w.Add(VQW_KIND_EDIT, {}, &to, 0x8000000);
    w.StoreOnly();
    w.Close();
    w.Add(VQW_KIND_BUTTON, "OK");
    w.Answer(VQI_FROMTO_RETURN, 0, "VQI_FROMTO_RETURN");
    w.Close();
    return 0;
}

// Buttons answer with their number from 1 up; closing the window and the Exit button both answer
// 0.
int32_t CVQAutomationManager::BuildMultiButtonDialog(IVQWidger* widgets, CVQStatus* status) {
    const Paths paths(status);
    const CVQVar sp = paths.Requests();
    Writer w(widgets, this);
    w.Add(VQW_KIND_DIALOG, NodeText(sp["MULTI_BUTTONS_HEADER"]), nullptr, 0x1000);
    w.Answer(VQI_MULTI_BUTTONS_RETURN, 0, "VQI_MULTI_BUTTONS_RETURN");
    w.Property(VQWP_SIZE, 30, 15);
    w.Open();
    for (const std::string& line : SplitText(NodeText(sp["MESSAGE_MULTI_BUTTONS"]), "\r\n"))
        w.Add(VQW_KIND_LABEL, line);
    std::string rest = NodeText(sp["DETAIL_MULTI_BUTTONS"]);
    int32_t n = 1;
    // Labels are separated by '#': "Yes#No#Maybe" gives buttons 1, 2 and 3, the last from the rest
    // after the loop. An empty label draws nothing but uses up its number, as continue still runs
    // ++n: in "A##C" the buttons are 1 and 3. The loop handles at most 19 pieces.
    for (size_t hash; (hash = rest.find('#')) != std::string::npos && n <= 19; ++n) {
        const std::string label = rest.substr(0, hash);
        rest = rest.substr(hash + 1);
        if (label.empty()) continue;
        w.Add(VQW_KIND_BUTTON, label);
        w.Answer(VQI_MULTI_BUTTONS_RETURN, n, "VQI_MULTI_BUTTONS_RETURN", "Num");
    }
    if (!rest.empty()) {
        w.Add(VQW_KIND_BUTTON, rest);
        w.Answer(VQI_MULTI_BUTTONS_RETURN, n, "VQI_MULTI_BUTTONS_RETURN", "i");
    }
    if (static_cast<int32_t>(sp["NOEXIT_MULTI_BUTTONS"]) == 0) {
        w.Add(VQW_KIND_BUTTON, "Exit");
        w.Answer(VQI_MULTI_BUTTONS_RETURN, 0, "VQI_MULTI_BUTTONS_RETURN");
    }
    w.Close();
    return 0;
}

// Answers -1 when the window is closed, 0 for the first button and 1 for the second. An empty
// first label becomes "OK"; an empty second one leaves its button out.
int32_t CVQAutomationManager::BuildWaitForEventDialog(IVQWidger* widgets, CVQStatus* status) {
    const Paths paths(status);
    const CVQVar sp = paths.Requests();
    std::string label1 = NodeText(sp["MESSAGE_WAIT_FOR_EVENT_BUTTON1"]);
    if (label1.empty()) label1 = "OK";
    const std::string label2 = NodeText(sp["MESSAGE_WAIT_FOR_EVENT_BUTTON2"]);
    const std::string header = NodeText(sp["MESSAGE_WAIT_FOR_EVENT_HEADER"]);
    // The window's node is keyed by the hash of its header, so dialogs of this module with the
    // same header share it.
    const CVQVar state = paths.C["Widgets"][paths.K][GetHash(header.c_str())];
    Writer w(widgets, this);
    w.Add(VQW_KIND_FLOATING, header, &state, 0x800000, 1);
    w.Answer(VQI_WAIT_FOR_EVENT_RETURN, -1, "VQI_WAIT_FOR_EVENT_RETURN");
    w.Property(VQWP_SIZE, 30, 15);
    w.Open();
    w.Add(VQW_KIND_SMALL_LABEL, NodeText(sp["MESSAGE_WAIT_FOR_EVENT"]), nullptr, 2);
    if (!label2.empty()) {
        w.Layout(727);
        w.Add(VQW_KIND_GRID, {}, nullptr, 0, 2);
        w.Open();
        w.Add(VQW_KIND_BUTTON, label1, nullptr, 1);
        w.Answer(VQI_WAIT_FOR_EVENT_RETURN, 0, "VQI_WAIT_FOR_EVENT_RETURN");
        w.Add(VQW_KIND_BUTTON, label2, nullptr, 1);
        w.Answer(VQI_WAIT_FOR_EVENT_RETURN, 1, "VQI_WAIT_FOR_EVENT_RETURN");
        w.Close();
    } else {
        w.Add(VQW_KIND_BUTTON, label1);
        w.Answer(VQI_WAIT_FOR_EVENT_RETURN, 0, "VQI_WAIT_FOR_EVENT_RETURN");
    }
    w.Close();
    return 0;
}

int32_t CVQAutomationManager::BuildNonBlockingDialog(IVQWidger* widgets, CVQStatus* status) {
    const Paths paths(status);
    const CVQVar sp = paths.Requests();
    const std::string header = NodeText(sp["MESSAGE_NON_BLOCKING_HEADER"]);
    const CVQVar state = paths.C["Widgets"][paths.K][GetHash(header.c_str())];
    Writer w(widgets, this);
    w.Add(VQW_KIND_FLOATING, header, &state, 0x800000, 1);
    w.Answer(VQI_NON_BLOCKING_RETURN, 0, "VQI_NON_BLOCKING_RETURN");
    w.Property(VQWP_SIZE, 30, 15);
    w.Open();
    std::string text = NodeText(sp["MESSAGE_NON_BLOCKING"]);
    // With the carriage returns gone, both "\r\n" and "\n" line ends split into the same lines.
    std::erase(text, '\r');
    for (const std::string& line : SplitText(text, "\n")) w.Add(VQW_KIND_SMALL_LABEL, line, nullptr, 2);
    const CVQVar progress = sp["PROGRESS_NON_BLOCKING"];
    // Exactly -1 means no progress bar. Otherwise the bar is given the node itself rather than a
    // copied number.
    if (progress.Get(0.0) != -1.0) w.Add(VQW_KIND_PROGRESS, {}, &progress);
    w.Add(VQW_KIND_BUTTON, NodeText(sp["BUTTON_NON_BLOCKING"]));
    w.Answer(VQI_NON_BLOCKING_RETURN, 0, "VQI_NON_BLOCKING_RETURN");
    w.Close();
    return 0;
}

// Declares nothing and leaves the pending word as it is.
int32_t CVQAutomationManager::BuildEmptyDialog(IVQWidger*, CVQStatus*) {
    return 0;
}

namespace {

// The parts of a row's unit text; browse stays false for an ordinary unit such as "mm".
struct BrowseSpec {
    std::string kind, title, extension;
    bool browse = false;
};

// Splits at the first two semicolons: "BrowseOpenFile;Pick a list;csv" gives the kind, the title
// "Pick a list" and the extension "csv". Without a semicolon the parts stay empty, and a further
// one remains in the extension.
BrowseSpec BrowseOf(const std::string& unit) {
    BrowseSpec spec;
    const size_t first = unit.find(';');
    if (first == std::string::npos) return spec;
    spec.kind = unit.substr(0, first);
    const std::string rest = unit.substr(first + 1);
    const size_t second = rest.find(';');
    spec.title = second == std::string::npos ? rest : rest.substr(0, second);
    spec.extension = second == std::string::npos ? std::string() : rest.substr(second + 1);
    spec.browse = spec.kind == "BrowseForFolder" || spec.kind == "BrowseSaveFile" ||
                  spec.kind == "BrowseOpenFile";
    return spec;
}

}  // namespace

// The fields write directly into the configuration nodes, so an edit is kept whether or not OK
// follows; OK just ends the wait.
int32_t CVQAutomationManager::BuildScriptConfigDialog(IVQWidger* widgets, CVQStatus* status) {
    const Paths paths(status);
    const uint32_t script = paths.ScriptKey();
    const CVQVar rows = paths.S["Setup"][paths.K]["SingleScriptParams"][script];
    const CVQVar options = paths.S["Setup"][paths.K]["SCRIPT_PARAMS"][script];
    Writer w(widgets, this);
    w.Add(VQW_KIND_DIALOG, "Script Configuration", nullptr, 0x1000);
    w.StoreOnly();  // closing the window gives no answer
    w.Open();
    w.Layout(959);
    w.Add(VQW_KIND_GRID, {}, nullptr, 0, 1);
    w.Open();
    w.Add(VQW_KIND_LABEL, NodeText(options["Description"]));
    w.Layout(964);
    w.Add(VQW_KIND_GRID, {}, nullptr, 0, 3);
    w.Open();
    for (int32_t i = 0; i < rows.GetSize(); ++i) {
        const CVQVar row = rows[i];
        const std::string name = NodeText(row["Name"]);
        // Unnamed rows are skipped without renumbering: i remains the index in the stored rows,
        // which Oper relies on when a Browse button passes it back.
        if (name.empty()) continue;
        w.Add(VQW_KIND_LABEL, name);
        const CVQVar value = row["Value"];
        w.Add(VQW_KIND_EDIT, {}, &value, 0x8000000);
        w.StoreOnly();
        const std::string unit = NodeText(row["Unit"]);
        const BrowseSpec spec = BrowseOf(unit);
        if (spec.browse) {
            // Written anew whenever the dialog is built, and read by Oper when the button is
            // pressed. The button itself carries just the index.
            const CVQVar browse = paths.S["Setup"][paths.K]["BROWSE"][i];
            browse["TYPE"] = spec.kind.c_str();
            browse["TITLE"] = spec.title.c_str();
            browse["EXTENTION"] = spec.extension.c_str();
            w.Add(VQW_KIND_BUTTON, "Browse");
            w.Answer(VQI_BROWSE, i, "VQI_BROWSE", "i");
        } else {
            w.Add(VQW_KIND_LABEL, unit);
        }
    }
    w.Close();
    // A mode of 1 hides the check box; other values show it.
    if (static_cast<int32_t>(options["ConfigStartupModeMode"]) != 1) {
        const CVQVar startup = options["ConfigOnStartup"];
        w.Add(VQW_KIND_CHECK, "Show config on startup", &startup, 0, 1);
        w.StoreOnly();
    }
    w.Add(VQW_KIND_BUTTON, "OK");
    w.Answer(VQI_CONFIG_RETURN, 0, "VQI_CONFIG_RETURN");
    w.Close();
    w.Close();
    return 0;
}

// Builds the chooser request from a browse record and stores the choice in the row's value. An
// unknown kind returns early and leaves the value as it was.
int32_t CVQAutomationManager::BrowseValue(const std::string& kind, const std::string& title,
                                          const std::string& extension, const CVQVar& value,
                                          CVQStatus*) {
    Chooser request;
    request.title = kestrola::os::cp1252ToUtf16(title);
    // For the extension "csv" this gives "csv (*.csv)|*.csv||": description, pattern and the
    // closing double bar.
    const std::string filter = extension + " (*." + extension + ")|*." + extension + "||";
    if (kind == "BrowseForFolder") {
        request.kind = 2;
        request.folder = BrowseFolder();
    } else if (kind == "BrowseSaveFile") {
        request.kind = 1;
        request.overwritePrompt = true;
        request.filter = kestrola::os::cp1252ToUtf16(filter);
    } else if (kind == "BrowseOpenFile") {
        request.kind = 0;
        request.filter = kestrola::os::cp1252ToUtf16(filter);
    } else {
        return 0;
    }
    // On the GUI thread, inside the pass: the chooser is modal there.
    const std::u16string chosen = RunChooser(request).value_or(u"");
    value = kestrola::os::utf16ToCp1252(chosen).c_str();  // cancelling empties it
    return 0;
}

}  // namespace VQAUTOMATIONLib
