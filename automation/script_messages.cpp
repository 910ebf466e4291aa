// The members that ask the user: Message, MessageEx, the script parameters
// and their dialog, and the small script services (error text, pause,
// translation, trigger test).

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <thread>

#include "automation/automation_ctrl.h"
#include "automation/automation_values.h"
#include "automation/script_dialogs.h"
#include "platform/os/clock.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "platform/ui/instrument_dialogs.h"
#include "sdk/name_key.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_codes.h"

namespace VQAUTOMATIONLib {

using namespace kestrola::com;

namespace {

// text before the first separator, and the rest; the rest is empty (and
// found false) when there is none.
struct Cut {
    std::string head, rest;
    bool found = false;
};
Cut CutAt(const std::string& text, char separator) {
    const size_t at = text.find(separator);
    if (at == std::string::npos) return {text, {}, false};
    return {text.substr(0, at), text.substr(at + 1), true};
}

int32_t CountOf(const std::string& text, char c) {
    int32_t n = 0;
    for (char x : text) n += x == c;
    return n;
}

// The button identifier a message box answered, as Message answers it.
int32_t MessageAnswer(int32_t button) {
    switch (button) {
        case IDOK: return 0;
        case IDCANCEL: return 3;
        case IDABORT: return 4;
        case IDRETRY: return 6;
        case IDIGNORE: return 5;
        case IDYES: return 1;
        case IDNO: return 2;
        default: return 0;
    }
}

uint32_t ButtonsOf(int32_t kind) {
    static constexpr uint32_t styles[] = {MB_OK,          MB_OKCANCEL,    MB_YESNO,
                                          MB_YESNOCANCEL, MB_RETRYCANCEL, MB_ABORTRETRYIGNORE};
    return styles[kind];
}

uint32_t IconOf(int32_t flag) {
    switch (flag) {
        case 0:
        case 1:
        case 4: return 0x30;
        case 2: return 0x20;
        case 3:
        case 5:
        case 6: return 0x10;
        default: return 0;
    }
}

struct Nodes {
    CVQVar answers, requests;
};

// The file of a script's log line. Scripts write Windows paths (a drive
// letter, backslashes, any letter case): an absolute one is resolved from
// the root and makes no folder; a relative one lies in the user's data
// folder, as every file the program writes beside itself.
std::filesystem::path LogFilePath(const std::string& path) {
    std::string_view rest = path;
    if (rest.size() >= 2 && rest[1] == ':' &&
        ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z')))
        rest.remove_prefix(2);
    const bool absolute = !rest.empty() && (rest[0] == '/' || rest[0] == '\\');
    return kestrola::os::mapPath(
        Wide(path), absolute ? kestrola::os::PathAccess::read : kestrola::os::PathAccess::write);
}

}  // namespace

// With nobody to answer, the headless question interface is asked instead:
// it answers with the box's default button and logs the question.
static int32_t AskHeadless(IVQRoot* root, CVQStatus* status, const std::string& text,
                           const std::string& title, uint32_t style) {
    if (!root) return IDOK;
    return root->ShowMessage(text.c_str(), status, title.c_str(), style, 0, 0, 0, 0);
}

HRESULT CVQAutomationCtrl::Message(BSTR Message, int32_t Type, int32_t* result) {
    *result = -1;
    if (!EnsureRoot()) return S_OK;
    if (!Message) return S_OK;
    IVQRoot* root = nullptr;
    CVQStatus* status = nullptr;
    if (!Binding(&root, &status)) return S_OK;
    CVQAutomationManager& manager = CVQAutomationManager::Instance();
    const std::string message = Narrow(Message);
    const int32_t kind = Type % 10, flag = Type / 10;
    const CVQVar answers = Parameters()["Params"][AutomationModuleKey()];
    const CVQVar sp = answers["SCRIPT_PARAMS"];
    *result = 0;

    if (kind >= 0 && kind <= 5) {
        Cut cut = CutAt(message, '#');
        std::string text = cut.head, title = cut.found ? cut.rest : "Kestrola";
        std::erase(text, '\r');
        const uint32_t style = ButtonsOf(kind) | IconOf(flag);
        if (manager.Headless()) {
            *result = MessageAnswer(AskHeadless(root, status, text, title, style));
            return S_OK;
        }
        const CVQVar ret = sp["MESSAGE_KESTROLA_MESSAGEBOX_RETURN"];
        ret = -1;
        sp["MESSAGE_KESTROLA_MESSAGEBOX_MESSAGE"] = text.c_str();
        sp["MESSAGE_KESTROLA_MESSAGEBOX_TITLE"] = title.c_str();
        sp["MESSAGE_KESTROLA_MESSAGEBOX_TYPE"] = static_cast<int32_t>(style);
        manager.RequestMessageBox();
        root->RootCall(VQR_REFRESH, status, 0, 0, nullptr, nullptr, nullptr, nullptr);
        // A box once shown is modal on the GUI thread: only its button ends it.
        for (;;) {
            const int32_t value = ret.Get(-1);
            if (value != -1) {
                *result = MessageAnswer(value);
                return S_OK;
            }
            if (status->IsStopped() && manager.CancelMessageBox()) {
                *result = MessageAnswer(IDCANCEL);
                return S_OK;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    switch (kind) {
        case 6:
            CurrentData()["Info"]["Pane"][0] = message.c_str();
            return S_OK;
        case 7: {
            const Cut a = CutAt(message, '#');
            const Cut b = CutAt(a.rest, '#');
            const Cut c = CutAt(b.rest, '#');
            const std::string header = a.found ? b.head : "Wait for event";
            if (manager.Headless()) {
                AskHeadless(root, status, a.head, header, MB_OK);
                *result = 0;  // the first button, as a default button would
                return S_OK;
            }
            sp["MESSAGE_WAIT_FOR_EVENT_HEADER"] = header.c_str();
            sp["MESSAGE_WAIT_FOR_EVENT"] = a.head.c_str();
            sp["MESSAGE_WAIT_FOR_EVENT_BUTTON1"] = c.head.c_str();
            sp["MESSAGE_WAIT_FOR_EVENT_BUTTON2"] = c.rest.c_str();
            const CVQVar answer = answers["WAIT_FOR_EVENT_RETURN"];
            answer = -2;
            manager.SetPending(VQPD_WAIT_FOR_EVENT);
            *result = manager.Wait(status, answer, VQPD_WAIT_FOR_EVENT, -2, -1);
            return S_OK;
        }
        case 8: {
            const CVQVar answer = answers["NON_BLOCKING_RETURN"];
            if (message.empty()) {
                *result = answer;
                return S_OK;
            }
            if (message == "#") {
                answer = 0;
                manager.SetPending(VQPD_NONE);
                return S_OK;
            }
            const Cut a = CutAt(message, '#');
            const Cut b = CutAt(a.rest, '#');
            const Cut c = CutAt(b.rest, '#');
            const std::string header = a.found ? b.head : "Non blocking";
            const std::string button = b.found ? c.head : "Cancel";
            const double progress = c.found ? LeadingDouble(c.rest) : -1.0;
            sp["MESSAGE_NON_BLOCKING_HEADER"] = header.c_str();
            sp["MESSAGE_NON_BLOCKING"] = a.head.c_str();
            sp["BUTTON_NON_BLOCKING"] = button.c_str();
            sp["PROGRESS_NON_BLOCKING"] = progress;
            answer = -1;
            if (manager.Headless()) {
                // A notice, not a question: logged once, the script goes on.
                if (manager.Pending() != VQPD_NON_BLOCKING)
                    AskHeadless(root, status, a.head, header, MB_OK);
            }
            manager.SetPending(VQPD_NON_BLOCKING);
            return S_OK;
        }
        case 9: {
            const Cut labels = CutAt(message, '#');
            const Cut head = CutAt(labels.head, '$');
            const std::string header = head.found ? head.rest : "Multi Buttons";
            if (manager.Headless()) {
                AskHeadless(root, status, head.head + "\n" + labels.rest, header, MB_OK);
                *result = 0;  // "Exit", the answer of a closed dialog
                return S_OK;
            }
            sp["MULTI_BUTTONS_HEADER"] = header.c_str();
            sp["MESSAGE_MULTI_BUTTONS"] = head.head.c_str();
            sp["DETAIL_MULTI_BUTTONS"] = labels.rest.c_str();
            sp["NOEXIT_MULTI_BUTTONS"] = flag == 1 ? 1 : 0;
            const CVQVar answer = answers["MULTI_BUTTONS_RETURN"];
            answer = -1;
            manager.SetPending(VQPD_MULTI_BUTTONS);
            *result = manager.Wait(status, answer, VQPD_MULTI_BUTTONS, -1, 0);
            return S_OK;
        }
        default: return S_OK;
    }
}

HRESULT CVQAutomationCtrl::MessageEx(BSTR Message, int32_t Type, BSTR* result) {
    *result = nullptr;
    std::string out;
    auto answer = [&] {
        *result = allocBstr(Wide(out));
        return S_OK;
    };
    if (!EnsureRoot()) return answer();
    IVQRoot* root = nullptr;
    CVQStatus* status = nullptr;
    if (!Binding(&root, &status)) return answer();
    CVQAutomationManager& manager = CVQAutomationManager::Instance();
    const std::string message = Narrow(Message);
    const CVQVar answers = Parameters()["Params"][AutomationModuleKey()];
    const CVQVar sp = answers["SCRIPT_PARAMS"];

    switch (Type) {
        case 0: {
            const Cut a = CutAt(message, '#');
            const Cut b = CutAt(a.rest, '#');
            const std::string title = !a.found ? "" : b.found ? b.rest : "InputBox";
            if (manager.Headless()) {
                AskHeadless(root, status, a.head, title, MB_OK);
                out = b.head;  // the field as it was given
                return answer();
            }
            sp["MESSAGE_INPUTBOX_RESULT"] = b.head.c_str();
            sp["MESSAGE_INPUTBOX"] = a.head.c_str();
            sp["MESSAGE_INPUTBOX_HEADER"] = title.c_str();
            const CVQVar ret = answers["INPUTBOX_RETURN"];
            ret = -1;
            manager.SetPending(VQPD_INPUT_BOX);
            if (manager.Wait(status, ret, VQPD_INPUT_BOX, -1, -1) == 0)
                out = NodeText(sp["MESSAGE_INPUTBOX_RESULT"]);
            return answer();
        }
        case 1:
        case 2: {
            CVQAutomationManager::Chooser request;
            request.kind = Type == 1 ? 0 : 1;
            request.mustExist = true;  // both choosers take an existing file only
            request.filter = Wide(message);
            out = Narrow(manager.Choose(root, status, request));
            return answer();
        }
        case 3:
            kestrola::ui::Beep();
            return answer();
        case 4: {
            const Cut a = CutAt(message, '#');
            const Cut b = CutAt(a.rest, '#');
            const Cut c = CutAt(b.rest, '#');
            const int32_t hashes = CountOf(message, '#');
            const std::string title = hashes >= 3 ? c.rest : hashes == 2 ? "From To" : "";
            if (manager.Headless()) {
                AskHeadless(root, status, a.head, title, MB_OK);
                out = b.head + "#" + c.head;
                return answer();
            }
            sp["MESSAGE_FROMTO_FROM"] = b.head.c_str();
            sp["MESSAGE_FROMTO_TO"] = c.head.c_str();
            sp["MESSAGE_FROMTO"] = a.head.c_str();
            sp["MESSAGE_FROMTO_HEADER"] = title.c_str();
            const CVQVar ret = answers["FROMTO_RETURN"];
            ret = -1;
            manager.SetPending(VQPD_FROM_TO);
            if (manager.Wait(status, ret, VQPD_FROM_TO, -1, -1) == 0)
                out = NodeText(sp["MESSAGE_FROMTO_FROM"]) + "#" + NodeText(sp["MESSAGE_FROMTO_TO"]);
            return answer();
        }
        case 5: {
            const Cut a = CutAt(message, '#');
            manager.SetBrowseFolder(a.found ? Wide(a.rest) : std::u16string());
            CVQAutomationManager::Chooser request;
            request.kind = 2;
            request.title = Wide(a.head);
            request.folder = manager.BrowseFolder();
            out = Narrow(manager.Choose(root, status, request));
            return answer();
        }
        case 10:
        case 11:
            if (Message) CurrentData()["Info"]["Pane"][0] = message.c_str();
            return answer();
        case 12:
            CurrentData()["Info"]["Pane"][0] = "";
            return answer();
        case 13: {
            const Cut cut = CutAt(message, ';');
            if (!cut.found) return answer();
            const auto now = std::chrono::system_clock::now();
            const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                now.time_since_epoch()).count() % 1000;
            std::tm utc{};
            gmtime_r(&seconds, &utc);
            // The file is a text file of CR LF lines: a line feed inside
            // the text is written as one too.
            std::string line;
            for (char c : cut.rest) {
                if (c == '\n') line += '\r';
                line += c;
            }
            if (std::FILE* file = std::fopen(LogFilePath(cut.head).c_str(), "a")) {
                std::fprintf(file, "[%02i:%02i:%02i:%03i] %s\r\n", utc.tm_hour, utc.tm_min,
                             utc.tm_sec, static_cast<int>(ms), line.c_str());
                std::fclose(file);
            }
            return answer();
        }
        default: return answer();
    }
}

// ---- script parameters

namespace {

uint32_t ScriptKeyOf(const CVQVar& parameters) {
    return GetHash(NodeText(parameters["Params"]["VQScript"]["RunFilePath"]).c_str());
}

void StoreValue(const CVQVar& node, const VARIANT& value) {
    const VARIANT& v = Deref(value);
    if (v.vt == VT_BSTR) {
        node = Narrow(v.bstrVal).c_str();
        return;
    }
    CVQVariantReader reader(&v);
    node = reader.AsDouble();
}

void GiveBack(VARIANT* variable, const CVQVar& node) {
    const VARIANT& v = Deref(*variable);
    if (v.vt == VT_BSTR) {
        VARIANT* target = variable->vt == (VT_BYREF | VT_VARIANT) ? variable->pvarVal : variable;
        VariantClear(target);
        SetText(*target, NodeText(node));
        return;
    }
    // A reference that refers to nothing is written in place.
    VARIANT* target = ReferencedVariable(variable);
    VariantClear(target);
    SetDouble(*target, node.Get(0.0));
}

}  // namespace

HRESULT CVQAutomationCtrl::SetSingleScriptParam(BSTR Name, BSTR Unit, VARIANT* Value, int32_t Mode,
                                                int32_t* result) {
    *result = 0;
    if (!EnsureRoot()) return S_OK;
    // Late binding lends the script's variable itself; a value given as it
    // is (an expression) arrives as a copy, which declaring may write into
    // harmlessly. Only a call with no value at all is refused.
    VARIANT* variable = Value;
    if (!variable && Mode >= 0 && Mode <= 3) {
        *result = E_INVALIDARG;
        return S_OK;
    }
    const int32_t K = AutomationModuleKey();
    const uint32_t script = ScriptKeyOf(Parameters());
    const std::string name = Narrow(Name);
    const uint32_t parameter = GetHash(name.c_str());
    const CVQVar S = Configuration()["Setup"][K]["SingleScriptParams"][script][parameter];
    const CVQVar I = Configuration()["Setup"][K]["SingleInternalScriptParams"][script][parameter];
    return Guarded([&] {
        switch (Mode) {
            case 0:
                S["Unit"] = Narrow(Unit).c_str();
                S["Name"] = name.c_str();
                if (!S["Value"].Exists() || (S["Value"].GetKind() & VQ_KIND_MASK) == VQ_EMPTY)
                    StoreValue(S["Value"], *variable);
                GiveBack(variable, S["Value"]);
                break;
            case 1:
                S["Unit"] = Narrow(Unit).c_str();
                S["Name"] = name.c_str();
                StoreValue(S["Value"], *variable);
                break;
            case 2: StoreValue(I["Value"], *variable); break;
            case 3: GiveBack(variable, I["Value"]); break;
            case 6: I.Remove(1); break;
            default: break;
        }
    });
}

HRESULT CVQAutomationCtrl::SetScriptParamOptions(BSTR Description, int32_t Mode,
                                                 int32_t* result) {
    *result = 0;
    if (!EnsureRoot()) return S_OK;
    IVQRoot* root = nullptr;
    CVQStatus* status = nullptr;
    if (!Binding(&root, &status)) return S_OK;
    const int32_t K = AutomationModuleKey();
    const CVQVar P = Configuration()["Setup"][K]["SCRIPT_PARAMS"][ScriptKeyOf(Parameters())];
    P["Description"] = Narrow(Description).c_str();
    if (!P["ConfigOnStartup"].Exists()) P["ConfigOnStartup"] = 1;
    if (Mode == 1) P["ConfigOnStartup"] = 1;
    if (Mode == 2) P["ConfigOnStartup"] = 0;
    P["ConfigStartupModeMode"] = Mode;
    if (static_cast<int32_t>(P["ConfigOnStartup"]) != 1) return S_OK;
    CVQAutomationManager& manager = CVQAutomationManager::Instance();
    if (manager.Headless()) {
        AskHeadless(root, status, Narrow(Description), "Script Configuration", MB_OK);
        return S_OK;  // the stored values stand
    }
    const CVQVar ret = Parameters()["Params"][K]["CONFIG_RETURN"];
    ret = -1;
    manager.SetPending(VQPD_SCRIPT_CONFIG);
    manager.Wait(status, ret, VQPD_SCRIPT_CONFIG, -1, -1);
    return S_OK;
}

HRESULT CVQAutomationCtrl::GetConfigParam(VARIANT* pNames, VARIANT* pUnits, VARIANT* pTypes,
                                          VARIANT* pValues, int32_t* result) {
    EnsureRoot();
    for (VARIANT* out : {pNames, pUnits, pTypes, pValues}) {
        if (!out) continue;
        VARIANT* target = ReferencedVariable(out);
        VariantClear(target);
        CVQSafeArray array(target, 10);
    }
    *result = 0;
    return S_OK;
}

HRESULT CVQAutomationCtrl::SetConfigParam(BSTR, VARIANT*, VARIANT*, VARIANT*, VARIANT*, int32_t,
                                          int32_t* result) {
    *result = 0;
    if (!EnsureRoot()) return S_OK;
    IVQRoot* root = Root();
    for (int i = 0; i < 2; ++i)
        if (root)
            root->ShowMessage("", Status(), "Not implemented SetConfigParam dialog", MB_OK, 0, 0, 0,
                              0);
    return S_OK;
}

HRESULT CVQAutomationCtrl::GetMotorAction(VARIANT* Action, VARIANT* Position, int32_t* result) {
    EnsureRoot();
    // A variable lent by reference is emptied itself, not its reference.
    for (VARIANT* out : {Action, Position})
        if (out) VariantClear(ReferencedVariable(out));
    *result = 0;
    return S_OK;
}

HRESULT CVQAutomationCtrl::SetMotorInfo(double, int32_t, int32_t* result) {
    EnsureRoot();
    *result = 0;
    return S_OK;
}

HRESULT CVQAutomationCtrl::SaveConfig(BSTR, int32_t, int32_t* result) {
    EnsureRoot();
    *result = 0;
    return S_OK;
}

HRESULT CVQAutomationCtrl::LoadConfig(BSTR, int32_t, int32_t* result) {
    EnsureRoot();
    *result = 0;
    return S_OK;
}

// ---- small services

HRESULT CVQAutomationCtrl::GetLastErrorInfo(VARIANT* result) {
    VariantInit(result);
    EnsureRoot();
    SetText(*result,
            NodeText(Parameters()["Params"][AutomationModuleKey()]["SCRIPT_PARAMS"]["LAST_ERROR"]));
    return result->bstrVal ? S_OK : E_OUTOFMEMORY;
}

HRESULT CVQAutomationCtrl::Pause(double Time, int32_t* result) {
    *result = 0;
    EnsureRoot();
    CVQStatus* status = Status();
    kestrola::os::Clock& clock = VQProcessClock(Root(), status);
    const auto start = clock.now();
    for (;;) {
        const double elapsed =
            std::chrono::duration<double, std::milli>(clock.now() - start).count();
        if (!(elapsed < Time)) break;  // also a Time that is not a number
        if (status && status->IsStopped()) break;
        const double step = std::min(std::max(elapsed, 1.0), std::min(100.0, Time - elapsed));
        clock.sleepFor(std::chrono::milliseconds(static_cast<int64_t>(std::max(step, 1.0))));
    }
    return S_OK;
}

HRESULT CVQAutomationCtrl::Translate(BSTR Text, BSTR* result) {
    EnsureRoot();
    char16_t buffer[1000] = {};
    const std::string text = Narrow(Text);
    IVQRoot* root = Root();
    if (root)
        root->RootCall(VQR_TRANSLATE, Status(), static_cast<int32_t>(std::size(buffer)), 0,
                       const_cast<char*>(text.c_str()), buffer, nullptr, nullptr);
    buffer[std::size(buffer) - 1] = 0;
    // A root that translates nothing leaves the buffer empty: the text stands.
    *result = buffer[0] ? SysAllocString(buffer) : allocBstr(Wide(text));
    return S_OK;
}

HRESULT CVQAutomationCtrl::GetTriggerMode(BSTR Mode, int32_t* result) {
    *result = 0;
    EnsureRoot();
    const std::string mode = Narrow(Mode);
    const CVQVar P = Parameters()["Params"];
    const int32_t trigger = P["VQScript"]["TRIGGER_MODE"];
    static constexpr std::pair<const char*, int32_t> kTriggers[] = {
        {"BeforeAll", 7}, {"BeforeAcq", 0}, {"AfterDark", 5}, {"AfterAcq", 1}, {"AfterAll", 8}};
    for (const auto& [name, code] : kTriggers)
        if (SameName(mode, name)) *result = trigger == code ? 1 : 0;
    if (SameName(mode, "Dark"))
        *result = (static_cast<int32_t>(P["VQAcquisition"]["AcqMode"]) & 0x2000) ? 1 : 0;
    return S_OK;
}

}  // namespace VQAUTOMATIONLib
