// The main script panel "Script" of the right-hand treatment place: script
// toolbar, script list, trigger script and the macro browser, declared anew
// on every GUI pass from the module's nodes.

#include <algorithm>
#include <string>
#include <vector>

#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"
#include "script_file.h"
#include "scripter.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace {

// Property codes as the widget service numbers them.
constexpr int32_t kNextFlagsWord = VQWP_NEXT_OPTIONS;
constexpr int32_t kSearchHistory = 20;  // texts the search field remembers

// Carries a widget's command to the member function. The cast relies on the object being the
// CVQScripter that Declarer gives the panel writer, so this procedure must not be bound with any
// other object.
int32_t OperProc(void* object, int32_t command, int32_t value, CVQStatus* ctx) {
    return static_cast<CVQScripter*>(object)->Oper(command, value, ctx);
}

// The file name of a stored path, without folder and extension.
std::string Title(const std::string& path) {
    // Both separators are accepted, as stored paths may be in Windows or native form. A dot counts
    // only after the last separator: in "C:\a.b\run" the name starts at 7 and the dot is at 4, so
    // the result is "run", not an empty or cut name.
    size_t start = path.find_last_of("\\/");
    start = start == std::string::npos ? 0 : start + 1;
    const size_t dot = path.rfind('.');
    return path.substr(start,
                       dot == std::string::npos || dot < start ? std::string::npos : dot - start);
}

// The script panel's patterns on the kit's panel writer; its widgets take
// one value and commands are the scripter's Oper.
struct Declarer : CVQPanelWriter {
    Declarer(IVQWidger* widger, CVQScripter* scripter, int32_t moduleKey)
        : CVQPanelWriter(widger, nullptr, moduleKey, scripter) {}

    int32_t Add(int32_t kind, const char* text = nullptr, CVQVar* node = nullptr,
                uint32_t flags = 0, int32_t a = 0, const char* image = nullptr,
                const char* tip = nullptr) {
        return CVQPanelWriter::Add(kind, text, node, flags, a, 0, image, tip);
    }
    // Sets the command of the widget just added, so it must directly follow that Add. p1 is the
    // command number and p2 the value: the script list's 9 and 1 arrive as Oper(9, 1).
    void Bind(const char* command, int32_t p1, int32_t p2) {
        CVQPanelWriter::Bind(OperProc, p1, p2, command);
    }
    void Plain() { NoCommand(); }
    // A caption, then an edit field bound to node beside an image button.
    void FieldRow(const char* caption, uint32_t captionFlags, int32_t identity, CVQVar node,
                  const char* image, const char* tip, const char* command, int32_t p1) {
        Add(21, caption, nullptr, captionFlags);
        Identity(identity);
        Add(6, nullptr, nullptr, 0, 2);
        Add(1);
        Add(8, nullptr, &node, 0x8000001, 7);
        // The field itself issues no command; what is typed lives in the node, and only the button
        // beside it calls Oper.
        Plain();
        Button(image, tip, 0, command, p1, 0);
        Add(2);
    }
    void Button(const char* image, const char* tip, uint32_t flags, const char* command, int32_t p1,
                int32_t p2) {
        Add(22, nullptr, nullptr, flags, 0, image, tip);
        Bind(command, p1, p2);
    }
    // The buttons the script list's toolbar and the editor's both carry,
    // declared once so the two stay alike.
    void LoadButton() {
        Button("Open", "Load script", 0,
               "&CVQScripter::Oper,GetParam_(VQI_SCRIPT_LOAD),GetParam_()", 2, 0);
    }
    void ConfigAndRemoveButtons() {
        Button("Config", "Open script configuration", 0,
               "&CVQScripter::Oper,GetParam_(VQI_SCRIPT_CONFIG),GetParam_()", 5, 0);
        Button("Remove", "Remove script from list", 0,
               "&CVQScripter::Oper,GetParam_(VQI_SCRIPT_REMOVE),GetParam_()", 6, 0);
    }
};

}  // namespace

// Asks the host through its root whether scripting is barred. The answer starts at 0, so a host
// that leaves it untouched permits scripting. The panel builders call this first and declare
// nothing when refused.
bool CVQScripter::ScriptingRefused(CVQStatus* ctx) {
    char buffer[260] = {};
    int32_t refused = 0;
    m_Module.Root()->RootCall(VQR_OPERATION_EVENT, ctx, VQEV_SCRIPTING, 0, buffer, &refused,
                              nullptr, nullptr);
    return refused != 0;
}

// Declares the header, the toolbar, the script list, the trigger script row and, when the editor
// is in use, the macro browser. Widgets are nested by order alone: every Add(1) needs its Add(2)
// on the same path through the conditions, or all that follows lands at the wrong level.
int32_t CVQScripter::BuildScriptPanel(IVQWidger* widger, CVQStatus* ctx) {
    if (ScriptingRefused(ctx)) return 0;
    Declarer d(widger, this, m_Module.Key());
    d.SetCurrentFrame("Script");
    CVQVar state = (*ctx->m_pCurrVars)["Widgets"][m_Module.Key()]["Script"];
    // The first pass has no saved state yet, so the node is created with the default before its
    // address is given to the widgets below.
    if (!state.Exists()) state = 1024;
    const auto v = static_cast<uint32_t>(state.Get(1024));
    CVQVar params = Params(ctx);

    // The header by the skin: expander and frame-state button in the title
    // row, both in a row of their own where the skin puts expanders on the
    // left, the expander alone where that skin also has no header picture.
    const int32_t skin = CVQPanelWriter::SkinMode(ctx);
    const bool left = (skin & VQ_SKIN_LEFT_EXPANDERS) != 0;
    const bool noPicture = (skin & VQ_SKIN_NO_HEADER_PICTURE) != 0;
    // Only three bits of the saved state are passed on as flags, and 0x8000 is always set. The
    // default 1024 is 0x400, which the mask keeps, so a fresh panel gets 0x8400.
    d.Add(7, "Script", &state, (v & 0x10010400) | 0x8000, 1);
    d.Add(1);
    if (!left) d.Add(18, nullptr, &state, 0x80004, 0, "Plus");
    if (left && !noPicture) {
        d.Identity(1145);
        d.Add(6, nullptr, nullptr, 1073741829u, 100);
        d.Add(1);
        d.Add(18, nullptr, &state, 0x80000, 0, "Plus");
    }
    if (left && noPicture) d.Add(18, nullptr, &state, 0x80005, 0, "Plus");
    if (!noPicture) d.Add(44, nullptr, nullptr, left ? 0x80000 : 0x80005, 0, "Cutb");
    // Closes the row opened for the skin with left expanders and a header picture; the condition
    // must stay the same as the one that opened it.
    if (left && !noPicture) d.Add(2);
    d.Add(2);
    d.Add(1);

    d.Identity(1147);
    d.Add(6, nullptr, nullptr, 0, 6);
    d.Add(1);
    d.Button("Run", "Run script", 0xC0,
             "&CVQScripter::Oper,GetParam_(VQI_SCRIPT_START),GetParam_()", 0, 0);
    d.LoadButton();
    d.ConfigAndRemoveButtons();
    d.Button("PINSCRIPT", "Add a shortcut on the main toolbar", 0,
             "&CVQScripter::Oper,GetParam_(VQI_SCRIPT_ADDSHORTCUT),GetParam_()", 7, 0);
    d.Button("CHECK_CONSTANT", "Check script constants declaration", 0,
             "&CVQScripter::Oper,GetParam_(VQI_CHECK_SCRIPT_CONSTANTS),GetParam_()", 24, 0);
    d.Add(2);

    CVQVar listIndex = params["SCRIPT_LIST_INDEX"];
    d.Add(14, nullptr, &listIndex, 0x8000000);
    d.Bind("&CVQScripter::Oper,GetParam_(VQI_SCRIPT_ONSELECTSCRIPT),GetParam_(1)", 9, 1);
    d.Add(1);
    CVQVar list = params["SCRIPT_LIST"];
    // The list shows bare titles, while the node keeps the full paths. Rows are added in node
    // order without gaps, so a row's position is also its index in SCRIPT_LIST.
    for (int32_t i = 0; i < list.GetSize(); ++i) {
        d.Add(28, Title(list[i].GetString().c_str()).c_str());
        d.Plain();
    }
    d.Add(2);
    d.Add(32);

    d.FieldRow("Trigger script", 1, 1171, params["TRIGGER_SCRIPT"], "Open", "Load Trigger script",
               "&CVQScripter::Oper,GetParam_(VQI_SCRIPT_ONLOADTRIGGERSCRIPT),GetParam_()", 8);

    // The auto-script is the user's choice: this box is what turns the idle
    // pass's watch of the private folder on and off.
    CVQVar autoScript = params["AUTO_SCRIPT"];
    // The widget texts are narrow 1252, so the path is converted from UTF-8 before it joins the
    // tip.
    const std::string watched = kestrola::os::utf8ToCp1252(AutoScriptFile().parent_path().string());
    const std::string autoTip = "Runs tmpKRAutoScript.vbs when a program leaves it in " + watched;
    d.Add(9, "Run scripts left by other programs", &autoScript, 0, 1, nullptr, autoTip.c_str());
    d.Plain();

    // Three things must hold: bit 0 of Show is clear, meaning the built-in editor rather than an
    // external one; the editor object exists, since macros are inserted into it and created from
    // its selection; and the host's module bits include 8.
    const bool macros = !(params["Show"].Get(0) & 1) && m_pEditor &&
                        ((*ctx->m_pCurrVars)["Info"]["Modules"].Get(0) & 8);
    if (macros) {
        d.Add(32);
        d.Add(21, "Insert Macro", nullptr, 0);
        d.Add(5, "Category :");
        CVQVar categoryIndex = params["MACRO_CATEGORIES_INDEX"];
        d.Add(14, nullptr, &categoryIndex, 0x8000001);
        d.Bind("&CVQScripter::Oper,GetParam_(VQI_SCRIPT_ONSELECTCATEGORY),GetParam_()", 25, 0);
        d.Add(1);
        // "All" takes row 0, so category k of the node sits in row k + 1. The lookup further down
        // subtracts that again: a chosen index of 3 reads categories[2], and 0 leaves the category
        // empty, which filters nothing.
        d.Add(28, "All");
        d.Plain();
        CVQVar categories = params["MACRO_CATEGORIES"];
        for (int32_t k = 0; k < categories.GetSize(); ++k) {
            d.Add(28, categories[k].GetString().c_str());
            d.Plain();
        }
        d.Add(2);
        d.Add(5, "Macro :");
        d.Identity(1192);
        d.Add(6, nullptr, nullptr, 0, 3);
        d.Add(1);
        const int32_t chosen = categoryIndex.Get(0);
        const std::string category =
            chosen > 0 ? std::string(categories[chosen - 1].GetString().c_str()) : std::string();
        CVQVar macroIndex = params["MACRO_INDEX"];
        d.Add(14, nullptr, &macroIndex, 0x8000001);
        d.Bind("&CVQScripter::Oper,GetParam_(VQI_SCRIPT_ONSELECTMACRO),GetParam_(1)", 20, 1);
        d.Add(1);
        CVQVar macroList = params["MACRO_LIST"];
        // Cleans the stored list while showing it. Entries without a name or text are removed for
        // good, and the index advances only past entries that stay; those of another category are
        // kept but not shown.
        for (int32_t i = 0; i < macroList.GetSize();) {
            const std::string name = macroList[i]["Name"].GetString().c_str();
            const bool hasText = !NodeText(macroList[i]["TEXT"]).empty();
            if (name.empty() || !hasText) {
                macroList[i].Remove(1);  // the next entry moves into its place
                continue;
            }
            if (category.empty() || category == macroList[i]["CATEGORY"].GetString().c_str()) {
                d.Add(28, name.c_str());
                d.Plain();
            }
            ++i;
        }
        d.Add(2);
        d.Button("REMOVEMACRO", "Delete macro", 0,
                 "&CVQScripter::Oper,GetParam_(VQI_REMOVE_MACRO),GetParam_()", 23, 0);
        d.Button("Run", "Insert macro to script", 0,
                 "&CVQScripter::Oper,GetParam_(VQI_INSERT_MACRO),GetParam_()", 22, 0);
        d.Add(2);

        const std::string description = params["MACRO_DESCRIPTION"].GetString().c_str();
        // The description stands as it is where the language has no
        // translation for it.
        char16_t translated[1000] = {};
        const std::u16string plain = kestrola::os::cp1252ToUtf16(description);
        // Copies at most 999 characters into the zeroed buffer, so a terminator remains even for a
        // longer description.
        std::copy_n(plain.c_str(), std::min<size_t>(plain.size(), 999), translated);
        m_Module.Root()->RootCall(VQR_TRANSLATE, ctx, 1000, 0,
                                  const_cast<char*>(description.c_str()), translated, nullptr,
                                  nullptr);
        // The host may have filled the whole buffer; the line count below runs to the terminator
        // and needs one inside it.
        translated[999] = 0;
        // The translation is used only to measure the height, since the widget is given the
        // untranslated description. Counting starts at 1 for the last line, which has no line
        // break: "a\nb" counts 2 lines and sets a size of 4.0.
        int32_t lines = 1;
        for (const char16_t* p = translated; *p; ++p) lines += *p == u'\n';
        widger->SetProperty(kNextFlagsWord, 49152, 0);
        d.Add(5, description.c_str(), nullptr, 1, 0, nullptr, description.c_str());
        widger->SetProperty(VQWP_SIZE, 3, 2.0 * lines);

        d.Identity(1235);
        d.Add(6, nullptr, nullptr, 0, 2);
        d.Add(1);
        CVQVar variables = params["MACRO_VARIABLES"];
        for (int32_t k = 0; k < variables.GetSize(); ++k) {
            const std::string name = variables[k].GetString().c_str();
            d.Add(5, name.c_str());
            CVQVar variable = params["MACRO_VARIABLE"][name.c_str()];
            // The choices, without the chosen index kept beside them.
            std::vector<CVQVar> choices;
            // INDEX is a child of the variable like its choices, and is recognised by the hash of
            // its name. Left in, it would appear as a choice and turn a variable with a single
            // value into a list.
            for (int32_t m = 0; m < variable.GetSize(); ++m)
                if (variable[m].GetID() != static_cast<int32_t>(GetHash("INDEX")))
                    choices.push_back(variable[m]);
            const auto n = static_cast<int32_t>(choices.size());
            // With fewer than two choices there is nothing to pick, so the variable's own value is
            // edited as text. A variable holding A, B and INDEX has n = 2 and gets a list whose
            // selection is stored in INDEX.
            if (n < 2) {
                d.Add(8, nullptr, &variable, 0x8000001, 7);
                d.Plain();
            } else {
                CVQVar index = variable["INDEX"];
                d.Add(14, nullptr, &index, 0x8000001);
                d.Plain();
                d.Add(1);
                for (const CVQVar& choice : choices) {
                    d.Add(28, choice.GetString().c_str());
                    d.Plain();
                }
                d.Add(2);
            }
        }
        d.Add(2);
        d.Add(32);

        d.FieldRow("Create new macro", 0, 1263, params["MACRO_NAME"], "NEWMACRO",
                   "Create macro from selection",
                   "&CVQScripter::Oper,GetParam_(VQI_CREATE_MACRO),GetParam_()", 21);
    }
    d.Add(2);
    return 0;
}

// Declares the help window only while the help state is 26, and returns at once on other passes.
// Closing it is reported to Oper as command 27.
int32_t CVQScripter::OnDialog(IVQWidger* widger, CVQStatus* ctx) {
    if (m_nHelpState != 26) return 0;
    Declarer d(widger, this, m_Module.Key());
    CVQVar state = (*ctx->m_pCurrVars)["Widgets"][m_Module.Key()]["VBS Help"];
    widger->AddWidget(42, "VBS Help", &state, 0x800000, 1, 0, nullptr, nullptr);
    d.Bind("&CVQScripter::Oper,GetParam_(VQI_HELP_DIALOG_RETURN),GetParam_(0)", 27, 0);
    widger->SetProperty(VQWP_SIZE, 100, 60);
    d.Add(1);
    const std::string page = kestrola::os::utf8ToCp1252(HelpPage(ctx).string());
    d.Add(38, page.c_str(), nullptr, 3);
    d.Add(2);
    return 0;
}

// Finds the page for the keyword and falls back to the menu page when the keyword is no plain word
// or has no page. "MsgBox" looks for HELP/VBS/MsgBox.html, while "a.b" goes straight to the menu.
std::filesystem::path CVQScripter::HelpPage(CVQStatus* ctx) const {
    const std::filesystem::path folder(kestrola::os::utf16ToUtf8(ProgramFolder(ctx)));
    const std::string keyword = kestrola::os::utf16ToUtf8(NodeText(Params(ctx)["HELP_KEYWORD"]));
    // The keyword comes from the editor: only a plain word may name a page,
    // never a path that leaves the help folder.
    const bool word = !keyword.empty() && keyword.find_first_not_of(
                                              "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                              "0123456789_") == std::string::npos;
    if (word) {
        const std::filesystem::path page = kestrola::os::resolveCaseInsensitive(
            folder, kestrola::os::utf8ToUtf16("HELP/VBS/" + keyword + ".html"));
        // The form with an error code does not throw, so a page that cannot be examined also ends
        // at the menu.
        std::error_code error;
        if (std::filesystem::is_regular_file(page, error)) return page;
    }
    return kestrola::os::resolveCaseInsensitive(folder, u"HELP/VBS/menu.html");
}

int32_t CVQScripter::BuildShortcutBar(IVQWidger* widger, CVQStatus* ctx) {
    if (ScriptingRefused(ctx)) return 0;
    Declarer d(widger, this, m_Module.Key());
    CVQVar params = Params(ctx);
    // The scripts and their icons are parallel lists joined by the index i, and the run, remove
    // and icon commands carry the same i. Whoever adds or removes a shortcut must change both
    // lists together.
    for (int32_t i = 0; i < params["SCRIPT_SHORTCUTS"].GetSize(); ++i) {
        const std::string tip = "Run : " + Title(params["SCRIPT_SHORTCUTS"][i].GetString().c_str());
        std::string bitmap = params["SCRIPT_SHORTCUTS_ICON"][i].GetString().c_str();
        if (bitmap.empty()) bitmap = "ADD_SHORTCUT";
        d.Button(bitmap.c_str(), tip.c_str(), 0xC0,
                 "&CVQScripter::Oper,GetParam_(VQI_SCRIPT_STARTFROMSHORTCUT),GetParam_(i)", 13, i);
        d.Add(1);
        d.Add(20, nullptr, nullptr, 0x101000, 1);
        d.Add(1);
        d.Add(4, "Remove");
        d.Bind("&CVQScripter::Oper,GetParam_(VQI_SCRIPT_REMOVE_SHORTCUT),GetParam_(i)", 11, i);
        d.Add(4, "Change icon");
        d.Bind("&CVQScripter::Oper,GetParam_(VQI_SCRIPT_ICON_SHORTCUT),GetParam_(i)", 12, i);
        d.Add(2);
        d.Add(2);
    }
    return 0;
}

// Compares the editor's text with the stored text passed through the same loading step, so only
// real edits count. Without an editor nothing can have changed, and the result is false.
bool CVQScripter::IsScriptChanged(CVQStatus* ctx) const {
    // A script is changed by editing, not by what loading it into the editor made of it.
    return m_pEditor &&
           m_pEditor->GetWholeText() != ColorEditModel::AsLoaded(NodeText(Params(ctx)["Text"]));
}

// Offers to save before the current script is replaced. IDNO means the changes may be dropped or
// there were none, IDYES that they are saved, and IDCANCEL that the caller must stop.
int32_t CVQScripter::PromptSaveScript(CVQStatus* ctx) {
    if (!IsScriptChanged(ctx)) return IDNO;
    const std::u16string text =
        u"Do you want to save your changes to : \n" + NodeText(Params(ctx)["FilePath"]) + u" ?";
    const int32_t answer = Ask(text, u"Script Editor", MB_YESNOCANCEL, ctx);
    if (answer == IDYES) {
        // A script that already has a path is saved with mode 2; one without a path takes mode 1.
        OpenOrSaveScript(Params(ctx)["FilePath"].GetString().c_str()[0] ? 2 : 1, ctx);
        // A save that did not happen (refused, cancelled or failed, and told)
        // leaves the changes unsaved: the caller must not go on to drop them.
        if (IsScriptChanged(ctx)) return IDCANCEL;
    }
    return answer;
}

// Declares the editor's toolbar and then either a notice that an external editor is used or the
// editor itself. It runs on every GUI pass, so whatever must happen once, such as loading the
// text, is guarded by EditorOpen.
int32_t CVQScripter::BuildEditorPanel(IVQWidger* widger, CVQStatus* ctx) {
    if (ScriptingRefused(ctx)) return 0;
    Declarer d(widger, this, m_Module.Key());
    CVQVar params = Params(ctx);
    CVQVar show = params["Show"];
    const bool external = show.Get(0) & 1;
    d.Identity(1436);
    d.Add(6, nullptr, nullptr, 0, 100);
    d.Add(1);
    d.Button("Run", "Run script", 0xC0,
             "&CVQScripter::Oper,GetParam_(VQI_SCRIPT_STARTFROMEDITOR),GetParam_()", 14, 0);
    if (!external)
        d.Button("New", "New script", 0, "&CVQScripter::Oper,GetParam_(VQI_SCRIPT_NEW),GetParam_()",
                 1, 0);
    d.LoadButton();
    if (!external) {
        d.Button("Save", "Save script", 0,
                 "&CVQScripter::Oper,GetParam_(VQI_SCRIPT_SAVE),GetParam_()", 3, 0);
        d.Button("SaveAs", "Save as script", 0,
                 "&CVQScripter::Oper,GetParam_(VQI_SCRIPT_SAVE_AS),GetParam_()", 4, 0);
    }
    d.ConfigAndRemoveButtons();
    d.Button("HELP", "Show Help", 0, "&CVQScripter::Oper,GetParam_(VQI_SHOW_HELP),GetParam_()", 28,
             0);
    d.Add(9, "Show Editor", &show, 0, -2);
    d.Plain();
    if (!external) {
        d.Add(5, nullptr, nullptr, 1, 0, nullptr, "Search (Ctrl+F)");
        d.Bind("PROC(Oper,VQI_SCRIPT_FOCUS_SEARCH,0)", 19, 0);
        // Both boxes share this one value; SearchScript takes bit 0 and bit 1 of it as the two
        // flags of the search.
        CVQVar options = params["SearchOptions"];
        d.Add(9, "Case", &options, 0, -2);
        d.Plain();
        d.Add(9, "Up", &options, 0, -3);
        d.Plain();
        CVQVar search = params["SearchString"];
        // The search field is the editor's find box.
        m_hSearchBox = static_cast<HWND>(d.Add(36, nullptr, &search, 0x8000000, 7));
        if (m_pEditor) m_pEditor->SetFindBox(m_hSearchBox);
        d.Bind("&CVQScripter::Oper,GetParam_(VQI_SCRIPT_SEARCH),GetParam_()", 18, 0);
        widger->SetProperty(VQWP_SIZE, 20, 0);
        d.Add(1);
        CVQVar history = params["SEARCH_HISTORY"];
        // Runs backwards because SearchScript appends the latest text at the end; the newest is
        // thus offered first.
        for (int32_t i = history.GetSize() - 1; i >= 0; --i) {
            d.Add(28, history[i].GetString().c_str());
            d.Plain();
        }
        d.Add(2);
        d.Button("Search", "Search", 0,
                 "&CVQScripter::Oper,GetParam_(VQI_SCRIPT_SEARCH),GetParam_()", 18, 0);
    }
    d.Add(2);
    if (external) {
        d.Add(5, "Use External script editor", nullptr, 138412035);
        // Forces the selected script to be loaded again when the user returns to the built-in
        // editor.
        params["EditorOpen"] = 0;
        return 0;
    }
    const std::string title = std::string("Script : ") + params["Title"].GetString().c_str() + " " +
                              (IsScriptChanged(ctx) ? "*" : "");
    params["tmpTitle"] = title.c_str();
    d.Add(7, title.c_str(), nullptr, 3, 1);
    d.Add(1);
    const int32_t host = d.Add(27, nullptr, nullptr, 3);
    CScriptEditor& editor = OpenEditor(ctx);
    // The host window is passed on at every pass, and a zero handle is skipped so that the view
    // keeps the one it has.
    if (host) editor.View().setHostWindow(static_cast<uint32_t>(host));
    // Comes before ShowErrorLine, which colours the text again only if the error line differs from
    // the one last shown.
    ShowRunError();
    editor.ShowErrorLine();
    d.Add(2);
    d.Add(5, params["Cursor"].GetString().c_str());
    // Loads the script once per opening. Without this test each pass would overwrite what the user
    // has typed. OpenSelectedScript must come first, as the text is then read from the node.
    if (params["EditorOpen"].Get(0) != 1) {
        OpenSelectedScript(ctx);
        editor.SetWholeText(NodeText(params["Text"]));
        params["EditorOpen"] = 1;
    }
    return 0;
}

// Records the searched text in the history, then searches from the editor's model and brings a
// match into view. The history is updated even when nothing is found.
int32_t CVQScripter::SearchScript(CVQStatus* ctx) {
    if (!m_pEditor) return 0;
    CVQVar params = Params(ctx);
    const std::u16string wanted = NodeText(params["SearchString"]);
    // The history holds the 20 newest texts, each once, the newest last, as
    // the narrow texts its drop-down list shows.
    CVQVar history = params["SEARCH_HISTORY"];
    // Runs from the end so that a removal does not shift entries still to be checked. An earlier
    // copy is dropped before the text is appended, which moves a repeated search to the newest
    // place.
    for (int32_t i = history.GetSize() - 1; i >= 0; --i)
        if (NodeText(history[i]) == wanted) history[i].Remove(1);
    history[history.GetSize()] = kestrola::os::utf16ToCp1252(wanted).c_str();
    // With 21 entries this is 1, and one entry goes from the front, where the oldest stand; at 20
    // or fewer nothing is removed.
    const int32_t oldest = history.GetSize() - kSearchHistory;
    if (oldest > 0) history[0].Remove(oldest);
    const int32_t options = params["SearchOptions"].Get(0);
    ColorEditModel& model = m_pEditor->Model();
    if (!model.Find(wanted, (options & 0x1) != 0, (options & 0x2) != 0)) return 0;
    const int32_t first = FirstLineForError(model.Lines().Count(), model.CaretLine());
    // A negative result leaves the scroll position as it is. The line is set before
    // SelectionMoved, whose repaint then shows both the new caret and the new first line.
    if (first >= 0) model.SetFirstVisibleLine(first);
    m_pEditor->SelectionMoved();
    return 0;
}
