// The command dispatcher of the module's widgets and the script file commands.

#include <algorithm>

#include "macro_library.h"
#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "platform/os/wide_format.h"
#include "platform/os/win_constants.h"
#include "script_constants.h"
#include "script_file.h"
#include "script_shortcuts.h"
#include "scripter.h"
#include "sdk/module_request.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_kept_file.h"

namespace os = kestrola::os;

// The first parameter of the module's widget commands.
enum ScriptCommand : int32_t {
    VQI_SCRIPT_START = 0,
    VQI_SCRIPT_NEW = 1,
    VQI_SCRIPT_LOAD = 2,
    VQI_SCRIPT_SAVE = 3,
    VQI_SCRIPT_SAVE_AS = 4,
    VQI_SCRIPT_REMOVE = 6,
    VQI_SCRIPT_ADDSHORTCUT = 7,
    VQI_SCRIPT_ONLOADTRIGGERSCRIPT = 8,
    VQI_SCRIPT_ONSELECTSCRIPT = 9,
    VQI_SCRIPT_REMOVE_SHORTCUT = 11,
    VQI_SCRIPT_ICON_SHORTCUT = 12,
    VQI_SCRIPT_STARTFROMSHORTCUT = 13,
    VQI_SCRIPT_STARTFROMEDITOR = 14,
    VQI_SCRIPT_SEARCH = 18,
    VQI_SCRIPT_FOCUS_SEARCH = 19,
    VQI_SCRIPT_ONSELECTMACRO = 20,
    VQI_CREATE_MACRO = 21,
    VQI_INSERT_MACRO = 22,
    VQI_REMOVE_MACRO = 23,
    VQI_CHECK_SCRIPT_CONSTANTS = 24,
    VQI_SCRIPT_ONSELECTCATEGORY = 25,
    VQI_HELP_DIALOG_RETURN = 27,
    VQI_SHOW_HELP = 28,
};

std::filesystem::path CVQScripter::ShortcutBitmaps() {
    // The install tree is read-only: the module's own bitmaps live with the user's data.
    return kestrola::os::userDataFolder() / "bitmaps";
}

std::u16string CVQScripter::ScriptText(CVQStatus* ctx) const {
    if (m_pEditor) return m_pEditor->GetWholeText();
    return NodeText(Params(ctx)["Text"]);
}

bool CVQScripter::SaveScriptTo(const std::string& path, CVQStatus* ctx) {
    // The editor holds the script being saved: without it there is nothing
    // to write, and the file (perhaps edited elsewhere) stays as it is.
    if (!m_pEditor) return false;
    std::error_code error;
    const std::filesystem::path file = NativePath(path);
    // Writing over a file this script did not come from needs the user's yes.
    if (path != m_CurrentPath && std::filesystem::exists(file, error)) {
        const std::u16string question =
            u"The file " + os::cp1252ToUtf16(path) + u" exists already. Replace it?";
        if (m_Module.Root()->ShowMessage(question.c_str(), ctx, nullptr, MB_YESNO | MB_ICONQUESTION,
                                         0, 0, VQB_WIDE, 0) != IDYES)
            return false;
    }
    const std::u16string text = ScriptText(ctx);
    // Written whole over the earlier file; a failure is told with the file.
    if (FAILED(VQWriteKeptFile(m_Module.Root(), ctx, file, EncodeScriptText(text, m_Encoding))))
        return false;
    Params(ctx)["Text"] = text.c_str();
    m_CurrentPath = path;
    CVQOperationLog log(0, "Save Script", path.c_str(), "Start", ctx);
    return true;
}

bool CVQScripter::LoadScriptFrom(const std::string& path, CVQStatus* ctx) {
    std::u16string text;
    if (!ReadScriptFile(NativePath(path), text, &m_Encoding)) return false;
    CVQVar params = Params(ctx);
    params["Text"] = text.c_str();
    if (m_pEditor) m_pEditor->SetWholeText(text);
    m_ModuleHost.m_nErrorLine = -1;
    m_CurrentPath = path;
    params["FilePath"] = path.c_str();
    params["Title"] = os::utf8ToCp1252(NativePath(path).stem().string()).c_str();
    CVQVar list = params["SCRIPT_LIST"];
    const int32_t count = list.GetSize();
    int32_t index = -1;
    for (int32_t i = 0; i < count; ++i)
        if (path == list[i].GetString().c_str()) index = i;
    if (index < 0) {
        list[count] = path.c_str();
        index = count;
    }
    params["SCRIPT_LIST_INDEX"] = index;
    return true;
}

bool CVQScripter::OnGuiThread(CVQStatus* ctx) const {
    return m_Module.Root()->RootCall(VQR_IS_GUI_THREAD, ctx, 0, 0, nullptr, nullptr, nullptr,
                                     nullptr) != 0;
}

bool CVQScripter::ChooseFile(const kestrola::ui::FileDialogRequest& request, std::string& path,
                             CVQStatus* ctx) {
    if (!OnGuiThread(ctx)) return false;
    const std::optional<std::u16string> chosen = kestrola::ui::RunFileDialog(request);
    if (!chosen || chosen->empty()) return false;
    // The nodes keep paths in the narrow code page: a name it cannot spell
    // would point at another file, so it is not taken, and the user hears why
    // nothing was opened or saved.
    if (!os::isCp1252Representable(*chosen)) {
        ShowError(u"The file " + *chosen +
                      u" cannot be used: its name has characters the script paths cannot keep.",
                  ctx);
        return false;
    }
    path = os::utf16ToCp1252(*chosen);
    return true;
}

void CVQScripter::OpenOrSaveScript(int32_t mode, CVQStatus* ctx) {
    CVQVar params = Params(ctx);
    std::string path;
    if (mode == 2) {
        path = params["FilePath"].GetString().c_str();
    } else {
        // A run's second call, on the command thread, finds no file when the
        // user cancelled the first call's dialog: it has none to show there.
        if (!OnGuiThread(ctx)) return;
        path = params["FilePath"].GetString().c_str();
        const std::string announced = path;
        const int32_t kind = mode == 0 ? VQEV_DIALOG_SCRIPT_OPEN : VQEV_DIALOG_SCRIPT_SAVE;
        m_Module.Root()->RootCall(VQR_OPERATION_EVENT, ctx, VQEV_FILE_DIALOG, kind, &path, nullptr,
                                  nullptr, nullptr);
        kestrola::ui::FileDialogRequest request;
        request.save = mode == 1;
        request.overwritePrompt = true;
        request.filter = u"Scripts (*.vbs)|*.vbs|";
        request.defaultExtension = u"vbs";
        // A listener that moves the start writes it as the path mapper reads it.
        request.initialFolder =
            path == announced ? os::cp1252ToUtf16(path) : os::narrowPathToUtf16(path);
        std::string chosen;
        const bool ok = ChooseFile(request, chosen, ctx);
        int32_t answer = ok ? IDOK : IDCANCEL;
        std::u16string wide = ok ? os::cp1252ToUtf16(chosen) : std::u16string();
        m_Module.Root()->RootCall(VQR_OPERATION_EVENT, ctx, VQEV_FILE_CHOSEN, kind, &answer,
                                  wide.data(), nullptr, nullptr);
        // A listener may refuse the choice (a folder the user may not use).
        if (!ok || answer != IDOK) return;
        path = chosen;
        if (mode == 1) {
            // The dialog asked before overwriting: the chosen file is this script's now.
            m_CurrentPath = path;
            params["FilePath"] = path.c_str();
            params["Title"] = os::utf8ToCp1252(NativePath(path).stem().string()).c_str();
        }
    }
    if (path.empty()) return;
    if (mode == 0) {
        // The user chose this file: one that cannot be read is told.
        if (!LoadScriptFrom(path, ctx))
            ShowError(u"The file " + os::cp1252ToUtf16(path) + u" could not be opened.", ctx);
    } else
        SaveScriptTo(path, ctx);
}

void CVQScripter::RunEditorScript(CVQStatus* ctx) {
    CVQVar params = Params(ctx);
    const bool named = params["FilePath"].GetString().c_str()[0] != 0;
    if (OnGuiThread(ctx)) {
        OpenOrSaveScript(named ? 2 : 1, ctx);
        // The text of the call: the command thread's half saves and runs
        // it, never the editor, which this thread goes on editing (or
        // closes) meanwhile.
        if (m_pEditor) params["Text"] = m_pEditor->GetWholeText().c_str();
        std::lock_guard guard(m_Lock);
        m_RunCallPath = m_CurrentPath;
        m_RunCallEncoding = m_Encoding;
        return;
    }
    if (named) SaveCallText(ctx);
    // With the editor open the run takes the call's text, never a file left
    // stale by a failed save; without it, the script file "FilePath" names.
    if (m_bEditorOpen)
        RunScript(ctx, 0, "");
    else
        RunScript(ctx, 1, "");
}

void CVQScripter::SaveCallText(CVQStatus* ctx) {
    // Without the editor there is no script being saved (as on the GUI thread).
    if (!m_bEditorOpen) return;
    CVQVar params = Params(ctx);
    const std::string path = params["FilePath"].GetString().c_str();
    std::string saved;
    ScriptEncoding encoding;
    {
        std::lock_guard guard(m_Lock);
        saved = m_RunCallPath;
        encoding = m_RunCallEncoding;
    }
    const std::filesystem::path file = NativePath(path);
    std::error_code error;
    if (path != saved && std::filesystem::exists(file, error)) {
        const std::u16string question =
            u"The file " + os::cp1252ToUtf16(path) + u" exists already. Replace it?";
        if (m_Module.Root()->ShowMessage(question.c_str(), ctx, nullptr, MB_YESNO | MB_ICONQUESTION,
                                         0, 0, VQB_WIDE, 0) != IDYES)
            return;
    }
    const std::u16string text = NodeText(params["Text"]);
    if (FAILED(VQWriteKeptFile(m_Module.Root(), ctx, file, EncodeScriptText(text, encoding))))
        return;
    CVQOperationLog log(0, "Save Script", path.c_str(), "Start", ctx);
}

int32_t CVQScripter::Oper(int32_t command, int32_t value, CVQStatus* ctx) {
    CVQVar params = Params(ctx);
    switch (command) {
        case VQI_SCRIPT_START:
            // The main panel runs the script chosen in the list. The call on
            // the GUI thread opens it: the editor is a window of that thread,
            // and the run on the command thread that follows finds it open.
            // A cancelled save question (or a save that did not happen)
            // stops the run: opening the chosen script would drop the
            // editor's unsaved text, and the run would save over it.
            if (OnGuiThread(ctx)) {
                const bool cancelled = PromptSaveScript(ctx) == IDCANCEL;
                m_bStartCancelled = cancelled;
                if (cancelled) break;
                OpenSelectedScript(ctx);
            } else if (m_bStartCancelled.exchange(false)) {
                break;
            }
            RunEditorScript(ctx);
            break;
        case VQI_SCRIPT_STARTFROMEDITOR:
            RunEditorScript(ctx);
            break;
        case VQI_SCRIPT_NEW:
            if (PromptSaveScript(ctx) == IDCANCEL) break;
            m_ModuleHost.m_nErrorLine = -1;
            if (m_pEditor) m_pEditor->SetWholeText(u"");
            params["FilePath"] = "";
            params["Title"] = "New script";
            params["Text"] = "";
            m_CurrentPath.clear();
            break;
        case VQI_SCRIPT_LOAD:
            if (PromptSaveScript(ctx) == IDCANCEL) break;
            OpenOrSaveScript(0, ctx);
            break;
        case VQI_SCRIPT_SAVE:
            OpenOrSaveScript(params["FilePath"].GetString().c_str()[0] ? 2 : 1, ctx);
            break;
        case VQI_SCRIPT_SAVE_AS:
            OpenOrSaveScript(1, ctx);
            break;
        case VQI_SCRIPT_REMOVE:
            RemoveScriptFromList(ctx);
            break;
        case VQI_SCRIPT_ADDSHORTCUT:
            AddScriptShortcut(params);
            break;
        case VQI_SCRIPT_ONLOADTRIGGERSCRIPT: {
            kestrola::ui::FileDialogRequest request;
            request.title = u"Select a File";
            request.filter = u"Scripts (*.vbs)|*.vbs|";
            std::string path;
            if (!ChooseFile(request, path, ctx)) break;
            // Only a script that can be read becomes the trigger script.
            std::string bytes;
            if (!os::readWholeFile(NativePath(path), bytes)) {
                ShowError(u"The file " + os::cp1252ToUtf16(path) + u" could not be opened.", ctx);
                break;
            }
            params["TRIGGER_SCRIPT"] = path.c_str();
            break;
        }
        case VQI_SCRIPT_ONSELECTSCRIPT:
            // The chosen script replaces the editor's text: a cancel, or a yes
            // whose save did not happen, keeps the unsaved text, and the list
            // goes back to the script the editor holds.
            if (value && PromptSaveScript(ctx) == IDCANCEL) {
                CVQVar list = params["SCRIPT_LIST"];
                for (int32_t i = 0; i < list.GetSize(); ++i)
                    if (m_CurrentPath == list[i].GetString().c_str()) params["SCRIPT_LIST_INDEX"] = i;
                break;
            }
            OpenSelectedScript(ctx);
            break;
        case VQI_SCRIPT_REMOVE_SHORTCUT:
            RemoveScriptShortcut(params, value);
            break;
        case VQI_SCRIPT_ICON_SHORTCUT: {
            kestrola::ui::FileDialogRequest request;
            request.overwritePrompt = true;
            request.filter = u"Bitmaps 25x25 (*.bmp)|*.bmp|";
            request.defaultExtension = u"bmp";
            std::string picked;
            if (!ChooseFile(request, picked, ctx)) break;
            // A bitmap that cannot be copied leaves the shortcut's picture as
            // it was, and the user hears why nothing changed.
            if (value >= 0 && value < params["SCRIPT_SHORTCUTS"].GetSize() &&
                !SetShortcutBitmap(params, value, NativePath(picked), ShortcutBitmaps()))
                ShowError(u"The file " + os::cp1252ToUtf16(picked) + u" could not be copied to " +
                              ShortcutBitmaps().u16string() + u".",
                          ctx);
            break;
        }
        case VQI_SCRIPT_STARTFROMSHORTCUT: {
            if (OnGuiThread(ctx)) break;
            const std::string path = params["SCRIPT_SHORTCUTS"][value].GetString().c_str();
            std::error_code error;
            if (!path.empty() && std::filesystem::is_regular_file(NativePath(path), error))
                RunScript(ctx, 1, path);
            break;
        }
        case VQI_SCRIPT_SEARCH:
            SearchScript(ctx);
            break;
        case VQI_SCRIPT_FOCUS_SEARCH:
            // As the editor's Find: the selection into the search box, which
            // takes the focus with its whole text selected.
            if (m_pEditor) m_pEditor->OnCommand(CScriptEditor::ID_EDIT_FIND);
            break;
        case VQI_SCRIPT_ONSELECTCATEGORY:
            params["MACRO_INDEX"] = 0;
            SelectMacro(params);
            break;
        case VQI_SCRIPT_ONSELECTMACRO:
            SelectMacro(params);
            break;
        case VQI_CREATE_MACRO:
            if (CreateMacroFromSelection(ctx)) RebuildMacroList(params);
            break;
        case VQI_INSERT_MACRO:
            InsertMacro(ctx);
            break;
        case VQI_REMOVE_MACRO: {
            const int32_t index = params["MACRO_INDEX"].Get(0);
            if (index < LoadCustomMacros(params)) {
                params["CUSTOM_MACRO_LIST"][index].Remove(1);
                const bool saved = SaveCustomMacros(params);
                // The list is read back from the file either way: a macro
                // that could not be deleted stays listed, as it stays stored.
                RebuildMacroList(params);
                if (!saved) {
                    LoadCustomMacros(params);
                    Ask(u"The macro could not be deleted from " +
                            kestrola::os::cp1252ToUtf16(
                                params["CUSTOM_MACRO_PATH"].GetString().c_str()) +
                            u".",
                        u"Macro error", MB_ICONERROR, ctx);
                }
            } else {
                Ask(u"This macro is an Vantrel macro, you can not delete it", u"macro error",
                    MB_ICONERROR, ctx);
            }
            break;
        }
        case VQI_CHECK_SCRIPT_CONSTANTS:
            if (m_pEditor) m_pEditor->DeclareConstants(params, m_pEditor->GetWholeText());
            break;
        case VQI_HELP_DIALOG_RETURN:
            m_nHelpState = 0;
            break;
        case VQI_SHOW_HELP:
            if (m_pEditor) {
                const std::u16string selected = m_pEditor->Model().GetSelectedText();
                // Kept as narrow text, as the dialog reads it.
                params["HELP_KEYWORD"] =
                    selected.find(u'\n') == std::u16string::npos
                        ? os::utf16ToCp1252(selected).c_str()
                        : "";
            }
            m_nHelpState = 26;
            break;
        default:
            break;
    }
    return 0;
}

CScriptEditor& CVQScripter::OpenEditor(CVQStatus* ctx) {
    if (!m_pEditor) {
        // The editor's completion asks the module host about "Kestrola": a
        // control the module's start could not make is tried again here,
        // bound to the panel's context. A control the host holds stays as
        // the start made it.
        if (!m_ModuleHost.Control()) PrepareScriptHost(ctx, &m_ModuleHost);
        m_pEditor = std::make_unique<CScriptEditor>(&m_ModuleHost);
        // The panel's own context lives as long as the program.
        CVQVar params = Params(ctx);
        m_pEditor->SetCaretHandler([params](int32_t line, int32_t column) {
            params["Cursor"] =
                os::utf16ToCp1252(kestrola::os::formatW(u"Line:%i Col:%i", line + 1, column + 1))
                    .c_str();
        });
        m_pEditor->SetFindHandler([params](const std::u16string& text) {
            if (!text.empty()) params["SearchString"] = text.c_str();
        });
        m_pEditor->SetFindBox(m_hSearchBox);
        m_bEditorOpen = true;
        // The text kept when the editor closed, even an emptied one, comes
        // back; the stored script only when none was kept.
        m_pEditor->SetWholeText(m_bEditorTextSaved ? m_SavedEditorText
                                                   : NodeText(Params(ctx)["Text"]));
    }
    return *m_pEditor;
}

void CVQScripter::CloseEditor(CVQStatus*) {
    if (!m_pEditor) return;
    m_SavedEditorText = m_pEditor->GetWholeText();
    m_bEditorTextSaved = true;
    m_bEditorOpen = false;
    m_pEditor.reset();
}

void CVQScripter::ShowRunError() {
    const int32_t first = m_nRunErrorFirstLine.exchange(-1);
    if (first >= 0 && m_pEditor) m_pEditor->ShowFirstLine(first);
}

void CVQScripter::RemoveScriptFromList(CVQStatus* ctx) {
    // The next entry replaces the editor's text: a cancel, or a yes whose save
    // did not happen, keeps the list and the unsaved changes as they are.
    if (PromptSaveScript(ctx) == IDCANCEL) return;
    CVQVar params = Params(ctx);
    const int32_t index = params["SCRIPT_LIST_INDEX"].Get(0);
    if (index >= 0 && index < params["SCRIPT_LIST"].GetSize())
        params["SCRIPT_LIST"][index].Remove(1);
    params["SCRIPT_LIST_INDEX"] = std::max(0, index - 1);
    OpenSelectedScript(ctx);
}

void CVQScripter::OpenSelectedScript(CVQStatus* ctx) {
    CVQVar params = Params(ctx);
    const int32_t index = params["SCRIPT_LIST_INDEX"].Get(0);
    // A missing entry reads as an empty path, which empties the script.
    const std::string path = index >= 0 && index < params["SCRIPT_LIST"].GetSize()
                                 ? params["SCRIPT_LIST"][index].GetString().c_str()
                                 : "";
    if (!path.empty()) {
        LoadScriptFrom(path, ctx);
        return;
    }
    params["Title"] = "";
    params["FilePath"] = "";
    params["Text"] = u"";
    if (m_pEditor) m_pEditor->SetWholeText(u"");
}

void CVQScripter::InsertMacro(CVQStatus* ctx) {
    if (!m_pEditor) return;
    CVQVar params = Params(ctx);
    m_pEditor->InsertMacro(params, NodeText(SelectedMacro(params)["TEXT"]));
}

int32_t CVQScripter::Ask(const std::u16string& text, const std::u16string& title, uint32_t type,
                         CVQStatus* ctx) {
    return m_Module.Root()->ShowMessage(text.c_str(), ctx, title.c_str(), type, 0, 0, VQB_WIDE, 0);
}

bool CVQScripter::CreateMacroFromSelection(CVQStatus* ctx) {
    CVQVar params = Params(ctx);
    const std::u16string name = NodeText(params["MACRO_NAME"]);
    if (name.empty()) {
        Ask(u"Please enter a macro name", u"Macro error", MB_ICONERROR, ctx);
        return false;
    }
    // The macro file separates a header's fields with ";": such a name could
    // not be read back, and its macro would be lost.
    if (name.find(u';') != std::u16string::npos) {
        Ask(u"A macro name cannot contain \";\". Please change the macro name.", u"Macro error",
            MB_ICONERROR, ctx);
        return false;
    }
    const std::u16string selected = m_pEditor ? m_pEditor->Model().GetSelectedText() : u"";
    if (selected.empty()) {
        Ask(u"Please select some code in the editor", u"Macro error", MB_ICONERROR, ctx);
        return false;
    }
    // A line that reads as a macro header would split or lose the macro
    // when the file is read back.
    if (BodyHoldsHeaderLine(selected)) {
        Ask(u"A macro cannot hold a line that starts with \"<!\". Please change the selected code.",
            u"Macro error", MB_ICONERROR, ctx);
        return false;
    }
    LoadCustomMacros(params);
    CVQVar list = params["CUSTOM_MACRO_LIST"];
    for (int32_t i = 0; i < list.GetSize(); ++i) {
        if (NodeText(list[i]["Name"]) == name) {
            Ask(u"A macro with the same name alreay exists. Please change the macro name or "
                u"remove the previous macro.",
                u"Macro Warning", MB_ICONWARNING, ctx);
            return false;
        }
    }
    const int32_t at = list.GetSize();
    list[at]["Name"] = kestrola::os::utf16ToCp1252(name).c_str();
    list[at]["TEXT"] = selected.c_str();
    params["MACRO_NAME"] = "";
    if (!SaveCustomMacros(params)) {
        // Nothing is taken for done: the list keeps what the file holds and
        // the typed name stays for another try.
        list[at].Remove(1);
        params["MACRO_NAME"] = kestrola::os::utf16ToCp1252(name).c_str();
        Ask(u"The macro could not be saved in " +
                kestrola::os::cp1252ToUtf16(params["CUSTOM_MACRO_PATH"].GetString().c_str()) +
                u".",
            u"Macro error", MB_ICONERROR, ctx);
        return false;
    }
    return true;
}

void CVQScripter::LoadUserMacroLibraries(CVQStatus* ctx, const std::u16string& programFolder,
                                         const std::string& user) {
    CVQVar params = Params(ctx);
    // The user's own library is written: it lives with the user's data. The
    // name is the user's, typed at the login: it names a file of that
    // folder, never another folder.
    std::string name = user;
    std::replace(name.begin(), name.end(), '/', '_');
    std::replace(name.begin(), name.end(), '\\', '_');
    const std::filesystem::path users = kestrola::os::userDataFolder() / "macros";
    std::filesystem::path custom = users / (kestrola::os::cp1252ToUtf8(name) + ".vbm");
    // User names compare without regard to case: the library a user already
    // has is theirs however the name is typed at this login.
    std::error_code missing;
    if (!std::filesystem::exists(custom, missing)) {
        const std::filesystem::path found =
            kestrola::os::findCaseInsensitive(users, custom.filename().u16string());
        if (!found.empty()) custom = found;
    }
    params["CUSTOM_MACRO_PATH"] = kestrola::os::utf8ToCp1252(custom.string()).c_str();
    params["MACRO_LIST"].Remove(1);
    const std::filesystem::path folder(kestrola::os::utf16ToUtf8(programFolder));
    const std::filesystem::path maker =
        kestrola::os::resolveCaseInsensitive(folder, u"macros/vantrel.vbm");
    // Read as every later rebuild reads it: the user's copy, else the
    // program's library of that user while the user has none.
    LoadMacroLibrary(params, ReadableUserLibrary(custom, maker.parent_path()));
    params["MACRO_PATH"] = kestrola::os::utf8ToCp1252(maker.string()).c_str();
    LoadMacroLibrary(params, maker);
    LoadScriptConstants(params,
                        kestrola::os::resolveCaseInsensitive(folder, u"macros/constants.vbm"));
    params["EditorOpen"] = 0;
}
