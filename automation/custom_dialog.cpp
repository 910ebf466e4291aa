// Dialogs a script defines item by item (Dialog) and their builder: the
// definition and its variables live below the current data, one record per
// script file, so values the user entered outlast the run while the script
// declares the same version.

#include "automation/automation_ctrl.h"
#include "automation/automation_values.h"
#include "automation/script_dialogs.h"
#include "sdk/name_key.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace VQAUTOMATIONLib {

using namespace kestrola::com;

namespace {

// Dialog and BuildCustomDialog both find the record here, so what one writes the other reads. The
// key is a hash of the script's path: the same script moved to another path gets a new record.
CVQVar RecordOf(const CVQVar& current, const CVQVar& parameters) {
    const std::string script = NodeText(parameters["Params"]["VQScript"]["RunFilePath"]);
    return current["Locals"][AutomationModuleKey()]["CUSTOM_DIALOG"][GetHash(script.c_str())];
}

// Variables are keyed by name, not by position, so items of the same name share one variable.
CVQVar VariableOf(const CVQVar& record, const std::string& name) {
    return record["VARIABLES"][HashItemName(name.c_str())];
}

bool IsText(const CVQVar& node) {
    return (node.GetKind() & VQ_KIND_MASK) == VQ_TEXT;
}

}  // namespace

// A script calls this repeatedly: mode 0 once per item, starting with the "Dialog" item, then 1 to
// show, 2 to read a variable, 3 to ask for the answer, 4 and 5 to change items. The result starts
// as VT_EMPTY and stays so in the modes that return nothing.
HRESULT CVQAutomationCtrl::Dialog(int32_t Mode, BSTR ItemType, BSTR ItemName, BSTR ItemValue,
                                  BSTR Options, VARIANT* result) {
    VariantInit(result);
    if (!EnsureRoot()) return S_OK;
    IVQRoot* root = nullptr;
    CVQStatus* status = nullptr;
    if (!Binding(&root, &status)) return S_OK;
    const std::string type = Narrow(ItemType), name = Narrow(ItemName), value = Narrow(ItemValue),
                      options = Narrow(Options);
    // D names a node of the data tree, so assignments through it change the stored record although
    // it is const.
    const CVQVar D = RecordOf(CurrentData(), Parameters());
    CVQAutomationManager& manager = CVQAutomationManager::Instance();

    switch (Mode) {
        case 0: {
            const std::string version = GetOptionValue("Version", options);
            // Only the "Dialog" item starts the list again; each other type is appended at the
            // position the previous call left.
            if (SameName(type, "Dialog")) {
                const std::string stored = NodeText(D["Version"]);
                D["Reset"] = 0;
                const bool negative = LeadingInt(version) < 0;
                // No version, a changed one or a negative one discards the record. "-3" resets and
                // is stored as "3", so a later run that declares "3" matches and keeps the user's
                // values.
                if (version.empty() || !SameName(version, stored) || negative) {
                    D.Remove(1);
                    D["Reset"] = 1;
                }
                D["Version"] = (negative ? version.substr(1) : version).c_str();
                D["ActiveItem"] = 0;
            }
            // The position of the next item comes from the record, which a
            // damaged saved copy may hold out of the positions a list has:
            // such a declaration is refused and the record stays as it was.
            const int32_t n = D["ActiveItem"];
            if (n < 0 || n >= VQ_FIRST_KEY) return E_FAIL;
            D["ActiveItem"] = n + 1;
            // The "Dialog" item takes position 0, which is where the headless branch of mode 1
            // looks for the title.
            const CVQVar item = D["ITEMS"][n];
            item["TYPE"] = type.c_str();
            item["NAME"] = name.c_str();
            item["VALUE"] = value.c_str();
            item["OPTIONS"] = options.c_str();
            // Leads from a name back to its item for modes 2, 4 and 5. When a name is declared
            // twice, the later position stands.
            VariableOf(D, name)["INDEX"] = n;
            // Declared defaults enter the variables just after a reset; otherwise the values from
            // the previous run stay.
            if (static_cast<int32_t>(D["Reset"]) == 1) {
                const CVQVar var = VariableOf(D, name)["VALUE"];
                if (SameName(type, "Edit") || SameName(type, "CheckBox") || SameName(type, "Label"))
                    var = value.c_str();
                if (SameName(type, "ComboBox")) var = LeadingInt(GetOptionValue("Selected", options));
                if (SameName(type, "Button")) var = 0;
                // A radio item's value is the name of its group, and the choice is kept in the
                // group's variable. Every radio of the group writes it, so the last one declared
                // decides the default.
                if (SameName(type, "Radio"))
                    VariableOf(D, value)["VALUE"] = LeadingInt(GetOptionValue("Selected", options));
                // Replaces the text stored just above with a number, so that mode 2 returns a
                // checkbox as a double and not as a string.
                if (SameName(type, "CheckBox")) var = LeadingInt(value);
            }
            return S_OK;
        }
        case 1: {
            const CVQVar answer = Parameters()["Params"][AutomationModuleKey()]["CUSTOM_RETURN"];
            // Cleared before the dialog is requested; otherwise mode 3 could report the answer of
            // an earlier dialog. -1 means not answered yet.
            answer = -1;
            int32_t answered = -1;
            if (manager.Headless()) {
                const std::string title = NodeText(D["ITEMS"][0]["NAME"]);
                root->ShowMessage("A script asked for its dialog", status, title.c_str(), MB_OK, 0, 0,
                                  0, 0);
                answer = 0;  // as if its window was closed; the variables stand
                answered = 0;
            } else {
                // With Dynamic=yes the call returns -1 at once and the script asks for the answer
                // through mode 3. Otherwise it waits here for the answer.
                manager.SetPending(VQPD_CUSTOM);
                if (!SameName(GetOptionValue("Dynamic", options), "yes"))
                    answered = manager.Wait(status, answer, VQPD_CUSTOM, -1, 0);
            }
            SetShort(*result, answered);
            return S_OK;
        }
        // Text comes back as VT_BSTR, everything else as VT_R8, with 0.0 where the variable has no
        // value.
        case 2: {
            const CVQVar var = VariableOf(D, name);
            const CVQVar node = var["VALUE"];
            if (IsText(node))
                SetText(*result, NodeText(node));
            else
                SetDouble(*result, node.Get(0.0));
            const int32_t index = var["INDEX"];
            // Reading a button's variable sets it back to 0. The result is filled first, so the
            // caller still gets the value that stood before, and the next read gives 0 unless it
            // was set again.
            if (SameName(NodeText(D["ITEMS"][index]["TYPE"]), "Button")) node = 0;
            return S_OK;
        }
        case 3:
            SetShort(*result,
                     Parameters()["Params"][AutomationModuleKey()]["CUSTOM_RETURN"].Get(-1));
            return S_OK;
        case 4: {
            const CVQVar items = D["ITEMS"];
            int32_t found = -1;
            std::string kind = type;
            // The search runs to the end, so the last item of that name wins. Its stored type
            // replaces the type argument, which counts only when no item has the name.
            for (int32_t i = 0; i < items.GetSize(); ++i)
                if (SameName(NodeText(items[i]["NAME"]), name)) {
                    found = i;
                    kind = NodeText(items[i]["TYPE"]);
                }
            const CVQVar item = items[found < 0 ? 0 : found];
            const CVQVar var = VariableOf(D, name);
            if (SameName(kind, "Button")) {
                if (!options.empty()) item["OPTIONS"] = options.c_str();
            } else if (SameName(kind, "ComboBox")) {
                // A combo box's value is its list of entries; its selection comes from the
                // options, which are not stored here. An empty argument leaves its part unchanged.
                if (!value.empty()) item["VALUE"] = value.c_str();
                if (!options.empty())
                    var["VALUE"] = LeadingInt(GetOptionValue("Selected", options));
            } else {
                // The variable keeps its kind: a text takes the new text, a number the leading
                // integer of it. Unlike for a button or combo box, an empty value is written too.
                if (IsText(var["VALUE"]))
                    var["VALUE"] = value.c_str();
                else
                    var["VALUE"] = LeadingInt(value);
                if (!options.empty())
                    items[static_cast<int32_t>(var["INDEX"])]["OPTIONS"] = options.c_str();
            }
            return S_OK;
        }
        // Replaces the item's options as a whole, even with an empty string, and finds the item
        // through the variable's INDEX. A combo box's selection moves only when Selected is given.
        case 5: {
            const CVQVar var = VariableOf(D, name);
            const CVQVar item = D["ITEMS"][static_cast<int32_t>(var["INDEX"])];
            item["OPTIONS"] = options.c_str();
            const std::string selected = GetOptionValue("Selected", options);
            if (SameName(NodeText(item["TYPE"]), "ComboBox") && !selected.empty())
                var["VALUE"] = LeadingInt(selected);
            return S_OK;
        }
        default: return S_OK;
    }
}

// Turns the record that mode 0 filled into widgets, in the order of declaration. Begin items open
// a group and End items close one, so a script must pair them for the nesting to come out right.
// Input widgets are bound to the variable nodes, which is how entered values reach mode 2.
int32_t CVQAutomationManager::BuildCustomDialog(IVQWidger* widgets, CVQStatus* status) {
    if (!status || !status->m_pCurrVars || !status->m_pParamVars) return 0;
    const CVQVar C = *status->m_pCurrVars;
    const CVQVar D = RecordOf(C, *status->m_pParamVars);
    const int32_t K = AutomationModuleKey();
    const CVQVar items = D["ITEMS"];
    const bool leftExpanders = (CVQPanelWriter::SkinMode(status) & VQ_SKIN_LEFT_EXPANDERS) != 0;
    auto add = [&](int32_t kind, const std::string& text, const CVQVar* node, uint32_t flags,
                   int32_t a = 0, int32_t b = 0, const char* image = nullptr) {
        widgets->AddWidget(kind, text.c_str(), const_cast<CVQVar*>(node), flags, a, b, image,
                           nullptr);
    };
    // No handler is set: the widget changes its variable and the manager's Oper is not run.
    auto storeOnly = [&] { widgets->SetCommand(this, nullptr, 0, 0, K); };
    // Called right after the widget it belongs to has been added. The id is the command text's
    // hash plus the module key, added unsigned so that a large sum wraps instead of overflowing a
    // signed integer.
    auto answer = [&](int32_t code, int32_t p2, const char* command) {
        widgets->SetCommand(this, &CVQAutomationManager::Oper, code, p2,
                            static_cast<int32_t>(GetHash(command) + static_cast<uint32_t>(K)));
    };
    auto layout = [&](int32_t offset) {
        widgets->SetProperty(VQWP_NEXT_LAYOUT,
                             static_cast<int32_t>(static_cast<uint32_t>(K) +
                                                  static_cast<uint32_t>(offset)),
                             0);
    };
    for (int32_t i = 0; i < items.GetSize(); ++i) {
        const CVQVar item = items[i];
        const std::string type = NodeText(item["TYPE"]), N = NodeText(item["NAME"]),
                          V = NodeText(item["VALUE"]), O = NodeText(item["OPTIONS"]);
        auto opt = [&](const char* key) { return GetOptionValue(key, O); };
        auto num = [&](const char* key) { return LeadingInt(opt(key)); };
        const CVQVar var = VariableOf(D, N)["VALUE"];
        // Any number but 0 disables an item, while centring asks for exactly 1.
        const uint32_t disabled = num("Disable") != 0 ? VQWF_DISABLED : 0;
        const uint32_t centre = num("Center") == 1 ? 0x400000u : 0;
        if (SameName(type, "Dialog")) {
            const int32_t nonModal = num("NonModal");
            if (nonModal == 1) {
                // A floating window gets a state node of its own, keyed by the hash of its name;
                // the modal window is given none.
                const CVQVar state = C["Widgets"][K][GetHash(N.c_str())];
                add(VQW_KIND_FLOATING, N, &state, 0x800000, 1);
                answer(VQI_CUSTOM_RETURN, 0,
                       "&CVQAutomationManager::Oper,GetParam_(VQI_CUSTOM_RETURN),GetParam_(0)");
            } else if (nonModal == 0) {
                add(VQW_KIND_DIALOG, N, nullptr, 0x1000);
                answer(VQI_CUSTOM_RETURN, 0,
                       "&CVQAutomationManager::Oper,GetParam_(VQI_CUSTOM_RETURN),GetParam_(0)");
            }
            widgets->SetProperty(VQWP_SIZE, num("Width"), num("Height"));
            // Holds all the items that follow; the close after the loop ends it.
            add(VQW_KIND_OPEN_GROUP, {}, nullptr, 0);
        } else if (SameName(type, "BeginTable")) {
            layout(793);
            add(VQW_KIND_GRID, {}, nullptr, 1, num("Cols"));
            add(VQW_KIND_OPEN_GROUP, {}, nullptr, 0);
        } else if (SameName(type, "EndTable") || SameName(type, "EndFrame")) {
            // Both names close whichever group was opened last.
            add(VQW_KIND_CLOSE_GROUP, {}, nullptr, 0);
        } else if (SameName(type, "BeginFrame")) {
            const int32_t cols = num("Cols");
            const int32_t m = SameName(opt("Minimized"), "yes") ? 0x400 : 0;
            var = m;
            const std::string style = opt("Style");
            if (SameName(style, "simple")) {
                add(VQW_KIND_FRAME, N, nullptr, 0, cols);
            } else {
                const bool small = SameName(style, "small");
                widgets->SetProperty(VQWP_CURRENT_FRAME, static_cast<int32_t>(GetHash(N.c_str())), 0);
                const CVQVar F = C["Widgets"][K][GetHash(N.c_str())];
                // Written only while the node does not exist, so a frame's state outlasts the
                // rebuilding of the dialog.
                if (!F.Exists()) F = small ? (m | 0x80400) : (m | 0x400);
                const int32_t f = F;
                // Bit 0x400 is taken from the stored state f, not from the option. A new small
                // frame has f = 0x80400 and gets 0x80000 | 0x8000 | 0x400 = 0x88400; a new
                // standard one has f = 0x400 and gets 0x8400.
                const uint32_t flags =
                    small ? ((static_cast<uint32_t>(m | 0x80000) & ~0x400u) | 0x8000u |
                             (static_cast<uint32_t>(f) & 0x10010400u))
                          : ((static_cast<uint32_t>(m) & ~0x400u) | 0x8000u |
                             (static_cast<uint32_t>(f) & 0x10010400u));
                add(VQW_KIND_FRAME, N, &F, flags, cols);
                // This group holds just the toggle and is closed again below. The frame's contents
                // go into the group opened after it, which EndFrame closes; a simple frame has
                // only that second group.
                add(VQW_KIND_OPEN_GROUP, {}, nullptr, 0);
                // A skin with its expanders on the left keeps only the small
                // frame's toggle, there; the standard frame has none then.
                if (!leftExpanders)
                    add(VQW_KIND_COLLAPSE, {}, &F, 0x80004, 0, 0, "Plus");
                else if (small)
                    add(VQW_KIND_COLLAPSE, {}, &F, 0x80005, 0, 0, "Plus");
                add(VQW_KIND_CLOSE_GROUP, {}, nullptr, 0);
            }
            add(VQW_KIND_OPEN_GROUP, {}, nullptr, 0);
        } else if (SameName(type, "Edit")) {
            add(VQW_KIND_EDIT, {}, &var, disabled | 0x8000000);
            storeOnly();
            widgets->SetProperty(VQWP_SIZE, num("Width"), 0);
        } else if (SameName(type, "ComboBox")) {
            add(VQW_KIND_COMBO, {}, &var, disabled | 0x8000000);
            storeOnly();
            widgets->SetProperty(VQWP_SIZE, num("Width"), 0);
            add(VQW_KIND_OPEN_GROUP, {}, nullptr, 0);
            // Empty entries are skipped: "a;;b;" adds two, a and b.
            for (const std::string& entry : SplitText(V, ";"))
                if (!entry.empty()) add(VQW_KIND_MENU_ENTRY, entry, nullptr, 0);
            add(VQW_KIND_CLOSE_GROUP, {}, nullptr, 0);
        } else if (SameName(type, "CheckBox")) {
            add(VQW_KIND_CHECK, {}, &var, disabled | centre, 1);
            storeOnly();
        } else if (SameName(type, "Label")) {
            // The text comes from the variable and not from the item's value, so a text set
            // through mode 4 appears when the dialog is next built.
            const int32_t c = num("Center");
            if (c == 0) add(VQW_KIND_LABEL, NodeText(var), nullptr, disabled);
            if (c == 1) add(VQW_KIND_SMALL_LABEL, NodeText(var), nullptr, disabled);
        } else if (SameName(type, "Radio")) {
            // Radios with the same value share this one variable, and Index tells them apart.
            const CVQVar group = VariableOf(D, V)["VALUE"];
            add(VQW_KIND_RADIO, {}, &group, disabled | centre, -1, num("Index"));
            storeOnly();
        } else if (SameName(type, "Button")) {
            add(VQW_KIND_BUTTON, V, nullptr, disabled | 1);
            // A button with CloseDialog=no passes its item position i, which is also part of the
            // command text, so each such button gets its own command. The others share one command
            // text and differ in the ReturnValue they pass as the answer.
            if (SameName(opt("CloseDialog"), "no")) {
                const std::string command =
                    "&CVQAutomationManager::Oper,GetParam_(VQI_CUSTOM_BUTTON),GetParam_(" +
                    std::to_string(i) + ")";
                answer(VQI_CUSTOM_BUTTON, i, command.c_str());
            } else {
                answer(VQI_CUSTOM_RETURN, num("ReturnValue"),
                       "&CVQAutomationManager::Oper,GetParam_(ButtonFunction),GetParam_(ButtonCode)");
            }
        } else if (SameName(type, "Separator")) {
            add(VQW_KIND_SEPARATOR, {}, nullptr, 0);
        }
    }
    add(VQW_KIND_CLOSE_GROUP, {}, nullptr, 0);
    return 0;
}

}  // namespace VQAUTOMATIONLib
