#pragma once
// The script editor: the text model and colouriser of the module shown in a
// ColorEditView, with its keys (editing, block indent, the comment toggle,
// clipboard, undo and redo), the mouse, the scroll bars and the context
// menu; the completion list after "Object." and the parameter tip after
// "Member(", both answered from the host's static type information; macro
// insertion and constant declarations.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "color_edit.h"
#include "colorizer.h"
#include "platform/ui/color_edit_view.h"
#include "script_runner.h"
#include "sdk/vq_tree.h"

class CScriptEditor {
public:
    // The editor's commands (the standard edit command numbers).
    enum Command : uint32_t {
        ID_EDIT_COPY = 57634,
        ID_EDIT_CUT = 57635,
        ID_EDIT_FIND = 57636,
        ID_EDIT_PASTE = 57637,
        ID_EDIT_SELECT_ALL = 57642,
        ID_EDIT_UNDO = 57643,
        ID_EDIT_REDO = 57644,
    };

    explicit CScriptEditor(CScripter* host);
    ~CScriptEditor();

    ColorEditModel& Model() { return m_Model; }
    kestrola::ui::ColorEditView& View() { return *m_pView; }

    std::u16string GetWholeText() const { return m_Model.GetWholeText(); }
    void SetWholeText(const std::u16string& text);
    // Inserts the selected macro of params (placeholders filled) at the caret
    // and declares the constants it uses; one undo step for the macro.
    void InsertMacro(const CVQVar& params, const std::u16string& body);
    void DeclareConstants(const CVQVar& params, const std::u16string& text);

    bool OnKey(uint32_t virtualKey, uint32_t modifiers, const std::u16string& text);
    void OnMouse(kestrola::ui::ColorEditView::MouseAction action, int32_t x, int32_t y,
                 uint32_t modifiers, int32_t wheelDelta);
    void OnScroll(bool vertical, int32_t request, int32_t position);
    std::vector<kestrola::ui::ColorEditView::MenuItem> ContextMenu() const;
    void OnCommand(uint32_t command);
    // Where Find puts the selected text (the search field of the panel).
    void SetFindHandler(std::function<void(const std::u16string&)> handler) {
        m_Find = std::move(handler);
    }
    // The text field that Find fills, focuses and selects (0: none).
    void SetFindBox(HWND box) { m_hFindBox = box; }
    // The caret's place as the panel shows it: "Line:%i Col:%i".
    void SetCaretHandler(std::function<void(int32_t line, int32_t column)> handler) {
        m_CaretShown = std::move(handler);
    }

    // Marks the error line a script run left in the host (the run ends on its
    // own thread): when it differs from the one last shown, every line is
    // coloured again and the view painted. The panel build calls it.
    void ShowErrorLine();

    // Shows `line` as the first visible line (a run's error brought into view).
    void ShowFirstLine(int32_t line) {
        m_Model.SetFirstVisibleLine(line);
        Refresh();
    }

    // After the caret or the first line was moved from outside (a search):
    // the panel learns the caret's place and the view is painted again.
    void SelectionMoved() {
        CaretMoved();
        Refresh();
    }

    bool ListShown() const { return m_bListShown; }
    bool TipShown() const { return m_bTipShown; }
    // The selected entry of the completion list; empty when none.
    const std::u16string& ListChoice() const { return m_Choice; }

private:
    // The completion protocol, on the editor's own events.
    bool KeyDown(uint32_t virtualKey);  // false: the key is the list's
    void CharTyped(char16_t c);
    void CaretMoved();
    void Changed();
    void ListChosen();
    void ListSelected(int32_t index);

    void Type(char16_t c, bool shift);
    void AcceptChoice();
    void SelectListEntry(int32_t index);
    void SelectByPrefix(const std::u16string& prefix);
    void ShowTip();
    void HideList();
    void HideTip();
    void Refresh();
    void Copy();
    void Paste();

    CScripter* m_pHost;
    CColorizer m_Colorizer;
    ColorEditModel m_Model;
    std::unique_ptr<kestrola::ui::ColorEditView> m_pView;
    std::function<void(const std::u16string&)> m_Find;
    HWND m_hFindBox = 0;
    std::function<void(int32_t, int32_t)> m_CaretShown;

    int32_t m_nShownErrorLine = -1;
    bool m_bListShown = false;
    int32_t m_ListLine = 0, m_ListStart = 0;
    std::u16string m_Choice;
    bool m_bTipShown = false;
    int32_t m_TipLine = 0, m_TipStart = 0, m_TipCurrent = 0;
    std::u16string m_TipName;
    std::vector<std::u16string> m_TipParams;
};
