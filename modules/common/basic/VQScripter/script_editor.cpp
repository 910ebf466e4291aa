/*
 * Joins the text model to the view that draws it, and adds the member list and parameter tip that
 * open while a script is typed. The view pulls text, colours, selection and caret through
 * callbacks and sends keys, mouse and commands back. A typed character goes through KeyDown, which
 * lets an open list take the key, then Type, where CharTyped handles the popups before the model
 * changes. Edits end with CaretMoved, Changed and Refresh in that order. Both popups are tied to a
 * line and start column, so they close when the caret leaves that place.
 */
#include "script_editor.h"

#include <algorithm>

#include "platform/os/win_constants.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/ui_constants.h"
#include "platform/ui/window.h"
#include "script_constants.h"
#include "scripter.h"

namespace ui = kestrola::ui;
using EditView = ui::ColorEditView;

namespace {

// The characters of a name in a script: ASCII letters and digits and the
// underscore; anything else (an accented letter too) ends a member's name.
bool IsWordChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'_';
}

std::u16string Upper(std::u16string text) {
    for (char16_t& c : text)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    return text;
}

std::u16string Lower(std::u16string text) {
    for (char16_t& c : text)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    return text;
}

// The run of word characters that begins at column p.
std::u16string IdentifierAt(const std::u16string& line, int32_t p) {
    if (p < 0) return {};
    size_t end = static_cast<size_t>(p);
    while (end < line.size() && IsWordChar(line[end])) ++end;
    // A start past the end of the line gives an empty name here, because substr would throw for
    // it.
    return p < static_cast<int32_t>(line.size())
               ? line.substr(static_cast<size_t>(p), end - static_cast<size_t>(p))
               : std::u16string();
}

// The object expression that ends before column c (white space before c
// passed over), and the column it starts at.
std::u16string ExpressionBefore(const std::u16string& line, int32_t c, int32_t& start) {
    // Example: for "x = (Obj.Item(1)" with c at the end, the walk back stops at the space in
    // column 3 and collects "(Obj.Item(1)". The leading parenthesis is then dropped, which leaves
    // "Obj.Item(1)" and start 5.
    int32_t end = std::clamp(c, 0, static_cast<int32_t>(line.size()));
    while (end > 0 && (line[static_cast<size_t>(end - 1)] == u' ' ||
                       line[static_cast<size_t>(end - 1)] == u'\t'))
        --end;
    int32_t i = end;
    while (i > 0) {
        const char16_t ch = line[static_cast<size_t>(i - 1)];
        if (!(IsWordChar(ch) || ch == u'.' || ch == u'(' || ch == u')' || ch == u'"')) break;
        --i;
    }
    std::u16string expression = line.substr(static_cast<size_t>(i), static_cast<size_t>(end - i));
    // A leading parenthesis opens a group around the object, not a call.
    while (!expression.empty() && expression.front() == u'(') {
        expression.erase(0, 1);
        // start moves along with the erased character, since the tip later looks for the name at
        // that column.
        ++i;
    }
    start = i;
    return expression;
}

}  // namespace

// The callbacks capture this, so the editor must stay at one address for as long as the view can
// call them.
CScriptEditor::CScriptEditor(CScripter* host) : m_pHost(host) {
    m_Colorizer.SetHost(host);
    m_Colorizer.LoadKeywords();
    m_Model.Lines().SetColorizer(&m_Colorizer);
    EditView::Source source;
    source.lineCount = [this] { return m_Model.Lines().Count(); };
    // The written return type passes the model's own line on by reference; a deduced type would
    // copy the string on every call.
    source.line = [this](int32_t i) -> const std::u16string& { return m_Model.Lines().Line(i); };
    source.colours = [this](int32_t i) -> const std::vector<uint32_t>& {
        return m_Model.Lines().Colours(i);
    };
    source.selection = [this] { return m_Model.OrderedSelection(); };
    source.caret = [this] {
        return std::array<int32_t, 2>{m_Model.CaretLine(), m_Model.CaretColumn()};
    };
    source.firstLine = [this] { return m_Model.FirstVisibleLine(); };
    source.firstColumn = [this] { return m_Model.FirstVisibleColumn(); };
    EditView::Handlers handlers;
    handlers.mouse = [this](EditView::MouseAction action, int32_t x, int32_t y, uint32_t modifiers,
                            int32_t delta) { OnMouse(action, x, y, modifiers, delta); };
    handlers.scroll = [this](bool vertical, int32_t request, int32_t position) {
        OnScroll(vertical, request, position);
    };
    handlers.menu = [this] { return ContextMenu(); };
    handlers.command = [this](uint32_t id) { OnCommand(id); };
    handlers.geometry = [this](int32_t cell, int32_t line, int32_t width, int32_t height) {
        m_Model.SetGeometry(cell, line, width, height);
        Refresh();
    };
    handlers.listChosen = [this] { ListChosen(); };
    // An entry clicked once is the choice the next typed separator inserts.
    handlers.listSelected = [this](int32_t index) { ListSelected(index); };
    // A parameter tip or member list belongs to the typing in the editor: it
    // goes when the focus does (a click elsewhere, a script's message box).
    handlers.focusLost = [this] {
        HideList();
        HideTip();
        m_pView->update();
    };
    // Several handlers use m_pView, which is assigned only once the view is built, so the view
    // must not call them from its constructor.
    m_pView = std::make_unique<EditView>(
        std::move(source),
        [this](uint32_t key, uint32_t modifiers, const std::u16string& text) {
            return OnKey(key, modifiers, text);
        },
        std::move(handlers));
}

CScriptEditor::~CScriptEditor() = default;

void CScriptEditor::SetWholeText(const std::u16string& text) {
    // Both popups hold a line and column of the old text, so they close before it is replaced.
    HideList();
    HideTip();
    m_Model.SetWholeText(text);
    // The caret is back at the start: the panel shows that place.
    CaretMoved();
    Refresh();
}

void CScriptEditor::ShowErrorLine() {
    const int32_t line = m_pHost ? m_pHost->m_nErrorLine.load() : -1;
    // Comparing with the line shown last keeps repeated calls cheap: the whole text is recoloured
    // only when the mark moves, appears or goes. -1 stands for no marked line.
    if (line == m_nShownErrorLine) return;
    m_nShownErrorLine = line;
    m_Model.Lines().RecolourAll();
    Refresh();
}

void CScriptEditor::Refresh() {
    // The model works out the scroll ranges first, then the view takes them over, and the popups
    // are placed against the new scroll position. Every path that changes text, caret or scrolling
    // has to end here to become visible.
    const ColorEditModel::ScrollState s = m_Model.UpdateScrollBars();
    m_pView->setScrollBars(s.verticalMax, s.verticalPage, s.verticalPosition, s.horizontalMax,
                           s.horizontalPage, s.horizontalPosition);
    ShowTip();
    m_pView->placeCompletion();
    m_pView->update();
}

bool CScriptEditor::OnKey(uint32_t key, uint32_t modifiers, const std::u16string& text) {
    const bool control = modifiers & EditView::kControl;
    const bool shift = modifiers & EditView::kShift;
    // KeyDown returns false when the open list has used the key; it then counts as handled and
    // must not move the caret as well. Key 0 carries only text and skips this step.
    if (key != 0 && !KeyDown(key)) return true;
    switch (key) {
        case VK_PRIOR:
        case VK_NEXT:
        case VK_END:
        case VK_HOME:
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN:
            // Left and Right also arrive here when they have just closed the list, so they close
            // it and move the caret in one stroke.
            m_Model.MoveKey(key, control, shift);
            CaretMoved();
            Refresh();
            return true;
        default:
            break;
    }
    if (control) {
        switch (key) {
            case 'C':
                OnCommand(ID_EDIT_COPY);
                return true;
            case 'X':
                OnCommand(ID_EDIT_CUT);
                return true;
            case 'V':
                OnCommand(ID_EDIT_PASTE);
                return true;
            case 'Y':
                OnCommand(ID_EDIT_REDO);
                return true;
            case 'A':
                OnCommand(ID_EDIT_SELECT_ALL);
                return true;
            case 'Z':
                OnCommand(ID_EDIT_UNDO);
                return true;
            case 'F':
                OnCommand(ID_EDIT_FIND);
                return true;
            case 'Q':
                // 17 is the code on which Type toggles the comment instead of inserting a
                // character.
                Type(17, shift);
                return true;
            case VK_BACK:
            case VK_DELETE:
            case VK_RETURN:
                break;  // the same as without Ctrl
            default:
                // Other Ctrl combinations end here as not handled, so their character is never
                // typed into the script.
                return false;
        }
    }
    switch (key) {
        case VK_BACK:
            m_Model.Backspace();
            m_Model.EnsureCaretVisible();
            // CaretMoved comes before Changed: when Backspace removes the dot that opened the
            // list, the caret falls to the left of m_ListStart and the list closes, so Changed
            // does not search it with a prefix from the wrong place.
            CaretMoved();
            Changed();
            Refresh();
            return true;
        case VK_DELETE:
            m_Model.DeleteChar();
            m_Model.EnsureCaretVisible();
            CaretMoved();
            Changed();
            Refresh();
            return true;
        // KeyDown has already closed an open popup; Escape does nothing more to the text.
        case VK_ESCAPE:
            return true;
        case VK_RETURN:
            Type(13, shift);
            return true;
        case VK_TAB:
            Type(9, shift);
            return true;
        default:
            break;
    }
    // Control characters and DEL are refused here. Enter, Tab and Backspace were handled above by
    // their key codes.
    if (text.empty() || text[0] < u' ' || text[0] == 0x7F) return false;
    for (char16_t c : text) Type(c, shift);
    return true;
}

void CScriptEditor::Type(char16_t c, bool shift) {
    // This must run before the edit: it looks at the text left of the caret without the new
    // character, and a chosen member has to go in ahead of the separator that accepts it.
    CharTyped(c);
    // Tab indents only when something is selected, with shift passed on to the model; otherwise it
    // is typed like any other character.
    if (c == 9 && m_Model.HasSelection()) {
        m_Model.IndentBlock(shift);
    } else if (c == 17) {
        m_Model.ToggleComment();
    } else {
        m_Model.TypeChar(c == 13 ? u'\r' : c);
    }
    m_Model.EnsureCaretVisible();
    CaretMoved();
    Changed();
    Refresh();
}

bool CScriptEditor::KeyDown(uint32_t key) {
    if (m_bListShown) {
        const int32_t count = static_cast<int32_t>(m_pView->listItems().size());
        const int32_t selected = m_pView->listSelection();
        switch (key) {
            // The list closes, yet the key still goes on to the editor because the result is true.
            case VK_ESCAPE:
            case VK_LEFT:
            case VK_RIGHT:
                HideList();
                return true;
            case VK_PRIOR:
                // Up and down by page means ten entries, held at the ends. From entry 3 of 8, Page
                // Down asks for 13 and gets 7; with nothing selected it goes to the tenth entry or
                // the last one.
                SelectListEntry(selected < 0 ? 0 : std::max(0, selected - 10));
                return false;
            case VK_NEXT:
                SelectListEntry(std::min(selected < 0 ? 9 : selected + 10, count - 1));
                return false;
            case VK_UP:
                // With nothing selected, selected is -1, and both Up and Down land on the first
                // entry.
                SelectListEntry(std::max(0, selected - 1));
                return false;
            case VK_DOWN:
                if (selected + 1 < count) SelectListEntry(selected + 1);
                return false;
            default:
                // Other keys pass through with the list still open. Enter, for example, reaches
                // CharTyped as character 13, which accepts the choice before the line break is
                // typed.
                return true;
        }
    }
    if (m_bTipShown && key == VK_ESCAPE) HideTip();
    return true;
}

void CScriptEditor::CharTyped(char16_t c) {
    if (m_bTipShown && c == u')') {
        HideTip();
        return;
    }
    // A character that cannot belong to a name ends the member: the current choice, if there is
    // one, replaces what was typed so far.
    if (m_bListShown && !IsWordChar(c)) {
        AcceptChoice();
        HideList();
    }
    // While a tip is open no second tip and no list opens, so the call being typed keeps its tip.
    if (m_bTipShown) return;
    const int32_t line = m_Model.CaretLine();
    // Read after AcceptChoice, so the line already holds the accepted member. With "Obj.Mo" typed
    // and "Move" chosen, "(" first makes it "Obj.Move" and then looks up the parameters of Move.
    const std::u16string& text = m_Model.Lines().Line(line);
    if (c == 9 || c == u' ' || c == u'(') {
        if (!m_pHost) return;
        int32_t start = 0;
        const std::u16string expression = ExpressionBefore(text, m_Model.CaretColumn(), start);
        std::vector<std::u16string> params;
        std::u16string name = expression;
        int32_t found = 0;
        // The last dot parts object from member. "Obj.Move" at column 0 asks the object "Obj" for
        // "Move" and shifts start to 4, the column of the name itself. Without a dot the name is
        // looked up among the language's own functions.
        if (const size_t dot = expression.rfind(u'.'); dot != std::u16string::npos) {
            name = expression.substr(dot + 1);
            found = m_pHost->GetObjectFuncParams(expression.substr(0, dot), name, params);
            start += static_cast<int32_t>(dot) + 1;
        } else if (!expression.empty()) {
            found = CScripter::GetLangFuncParams(expression, params);
        }
        if (!found) return;
        m_TipName = name;
        m_TipParams = std::move(params);
        // 1 is the first parameter; CaretMoved uses 0 while the caret is still within the name.
        m_TipCurrent = 1;
        m_TipStart = start;
        m_TipLine = line;
        m_bTipShown = true;
        ShowTip();
        return;
    }
    if (c == u'.') {
        if (!m_pHost) return;
        int32_t start = 0;
        const std::u16string expression = ExpressionBefore(text, m_Model.CaretColumn(), start);
        CScripter::Names properties, methods;
        if (expression.empty() || !m_pHost->GetObjectMembers(expression, properties, methods))
            return;
        // items and kinds run in parallel: entry i of one describes entry i of the other, with
        // kind 0 for a method and 1 for a property.
        std::vector<std::u16string> items;
        std::vector<int32_t> kinds;
        for (auto& m : methods) {
            items.push_back(m);
            kinds.push_back(0);
        }
        for (auto& p : properties) {
            items.push_back(p);
            kinds.push_back(1);
        }
        m_ListLine = line;
        // The dot is not in the text yet, so the member will begin one column after the caret:
        // with "Obj" typed the caret is at 3 and the list starts at 4.
        m_ListStart = m_Model.CaretColumn() + 1;
        // Nothing is chosen at first, so a separator typed straight after the dot inserts no
        // member.
        m_Choice.clear();
        m_bListShown = true;
        m_pView->showList(items, kinds);
    }
}

void CScriptEditor::AcceptChoice() {
    if (m_Choice.empty()) return;
    // The whole identifier at the list's start is replaced, including any part of it to the right
    // of the caret. An empty choice has returned above and leaves the typed word as it is.
    const std::u16string typed =
        IdentifierAt(m_Model.Lines().Line(m_ListLine), m_ListStart);
    m_Model.SetSelection(m_ListLine, m_ListStart, m_ListLine,
                         m_ListStart + static_cast<int32_t>(typed.size()));
    // The caret stays right after the member: the character that accepted
    // it is typed there, and nothing after it on the line is touched.
    m_Model.ReplaceSelection(m_Choice);
}

void CScriptEditor::CaretMoved() {
    const int32_t line = m_Model.CaretLine(), column = m_Model.CaretColumn();
    if (m_CaretShown) m_CaretShown(line, column);
    if (m_bTipShown) {
        const std::u16string& text = m_Model.Lines().Line(line);
        // The tip lasts only while the caret stays on its line, to the right of the name's start,
        // and the name still reads the same apart from letter case.
        if (line != m_TipLine || column <= m_TipStart ||
            Lower(IdentifierAt(text, m_TipStart)) != Lower(m_TipName)) {
            HideTip();
            // Returning early skips no work for the list, because CharTyped opens either popup
            // only while the other is closed.
            return;
        }
        const int32_t end = m_TipStart + static_cast<int32_t>(m_TipName.size());
        if (column <= end) {
            m_TipCurrent = 0;
        } else {
            // Commas between the name and the caret give the parameter number: in "Move(1, 2" with
            // the caret at 9 there is one comma after column 4, so the result is 2. The caret may
            // stand past the end of the line, hence the limit to the text's size.
            const auto stop = std::min(static_cast<size_t>(column), text.size());
            m_TipCurrent = 1 + static_cast<int32_t>(std::count(
                                   text.begin() + end, text.begin() + static_cast<ptrdiff_t>(stop),
                                   u','));
        }
        ShowTip();
    }
    if (m_bListShown && (line != m_ListLine || column < m_ListStart)) HideList();
}

void CScriptEditor::Changed() {
    // Editing the failing line takes its mark away.
    if (m_pHost && m_Model.CaretLine() == m_pHost->m_nErrorLine) {
        // Both copies of the line are reset, so the next ShowErrorLine sees no difference and does
        // not recolour again.
        m_pHost->m_nErrorLine = -1;
        m_nShownErrorLine = -1;
        m_Model.Lines().RecolourAll();
    }
    // The list follows the typing: its selection is searched again from the word that now stands
    // at the list's start.
    if (m_bListShown)
        SelectByPrefix(IdentifierAt(m_Model.Lines().Line(m_Model.CaretLine()), m_ListStart));
}

void CScriptEditor::ListChosen() {
    // The entry clicked is the one chosen.
    const int32_t selected = m_pView->listSelection();
    const auto items = m_pView->listItems();
    if (selected >= 0 && selected < static_cast<int32_t>(items.size()))
        m_Choice = items[static_cast<size_t>(selected)];
    if (m_Choice.empty()) return;
    // HideList clears m_Choice, so the choice is kept aside and put back for AcceptChoice. The
    // list closes first so that Changed does not search it again for the inserted member.
    // m_ListLine and m_ListStart survive the closing.
    const std::u16string choice = m_Choice;
    HideList();
    m_Choice = choice;
    AcceptChoice();
    m_Choice.clear();
    CaretMoved();
    Changed();
    Refresh();
}

void CScriptEditor::ListSelected(int32_t index) {
    const auto items = m_pView->listItems();
    if (m_bListShown && index >= 0 && index < static_cast<int32_t>(items.size()))
        m_Choice = items[static_cast<size_t>(index)];
}

void CScriptEditor::SelectListEntry(int32_t index) {
    const auto items = m_pView->listItems();
    // Refusing an index outside the list also covers an empty one, for which Page Down asks for
    // entry -1.
    if (index < 0 || index >= static_cast<int32_t>(items.size())) return;
    m_pView->setListSelection(index);
    m_Choice = items[static_cast<size_t>(index)];
}

void CScriptEditor::SelectByPrefix(const std::u16string& prefix) {
    const auto items = m_pView->listItems();
    if (!prefix.empty()) {
        const std::u16string wanted = Upper(prefix);
        for (size_t i = 0; i < items.size(); ++i) {
            // rfind with position 0 tests only the start of the entry. With "Close" and "Count" in
            // this order, typing "co" selects "Close" and "cou" selects "Count".
            if (Upper(items[i]).rfind(wanted, 0) == 0) {
                SelectListEntry(static_cast<int32_t>(i));
                return;
            }
        }
    }
    // No match, or no prefix, also drops the earlier choice; otherwise the next separator would
    // replace the typed word with a member that no longer fits it.
    m_pView->setListSelection(-1);
    m_Choice.clear();
}

void CScriptEditor::ShowTip() {
    if (m_bTipShown) m_pView->showTip(m_TipName, m_TipParams, m_TipCurrent);
}

void CScriptEditor::HideList() {
    m_bListShown = false;
    m_Choice.clear();
    m_pView->hideList();
}

void CScriptEditor::HideTip() {
    // An empty name is how the view is told to show no tip.
    m_bTipShown = false;
    m_pView->showTip(u"");
}

void CScriptEditor::OnMouse(EditView::MouseAction action, int32_t x, int32_t y, uint32_t modifiers,
                            int32_t delta) {
    switch (action) {
        case EditView::MouseAction::press:
            m_Model.MouseDown(x, y, modifiers & EditView::kShift);
            break;
        case EditView::MouseAction::move:
            // Plain movement without a held drag changes nothing, so it skips the redraw.
            if (!m_Model.Dragging()) return;
            m_Model.MouseMove(x, y);
            break;
        case EditView::MouseAction::release:
            m_Model.MouseUp();
            return;
        case EditView::MouseAction::doubleClick:
            m_Model.DoubleClick(x, y);
            break;
        case EditView::MouseAction::wheel:
            // Shift and Ctrl count alike here. The wheel scrolls without moving the caret, so
            // CaretMoved is left out and an open popup stays.
            m_Model.Wheel(delta, modifiers & (EditView::kShift | EditView::kControl));
            Refresh();
            return;
    }
    CaretMoved();
    Refresh();
}

void CScriptEditor::OnScroll(bool vertical, int32_t request, int32_t position) {
    // The request arrives as a plain number; the limit keeps the cast within 0 to 6.
    const auto kind = static_cast<ColorEditModel::ScrollRequest>(std::clamp(request, 0, 6));
    if (vertical)
        m_Model.ScrollVertical(kind, position);
    else
        m_Model.ScrollHorizontal(kind, position);
    // The view's own moves keep the scroll position, even past the text.
    Refresh();
}

std::vector<EditView::MenuItem> CScriptEditor::ContextMenu() const {
    const bool selection = m_Model.HasSelection();
    // The third value tells whether an entry can be used, judged at the moment the menu opens.
    // Entries with id 0 and no text part the groups, and OnCommand ignores that id.
    return {
        {ID_EDIT_UNDO, u"Undo", m_Model.CanUndo()},
        {ID_EDIT_REDO, u"Redo", m_Model.CanRedo()},
        {0, u"", true},
        {ID_EDIT_CUT, u"Cut", selection},
        {ID_EDIT_COPY, u"&Copy", selection},
        {ID_EDIT_PASTE, u"Paste", !ui::GetClipboardText().empty()},
        {0, u"", true},
        {ID_EDIT_SELECT_ALL, u"Select &All", true},
    };
}

void CScriptEditor::Copy() {
    // Without a selection the clipboard keeps its earlier contents.
    if (m_Model.HasSelection()) ui::SetClipboardText(m_Model.GetSelectedText());
}

namespace {

// Pasted text is kept to plain letters: the accented vowels and c of the
// French alphabet become their letter, any other character past ASCII a
// question mark (a script is a plain ASCII program text).
char16_t FoldPasted(char16_t c) {
    // ASCII passes unchanged, including tabs and line breaks, so the layout of the pasted text
    // survives.
    if (c < 0x80) return c;
    switch (c) {
        case u'\u00e8': case u'\u00e9': case u'\u00ea': case u'\u00eb': return u'e';
        case u'\u00f9': case u'\u00fb': case u'\u00fc': return u'u';
        case u'\u00e0': case u'\u00e2': return u'a';
        case u'\u00ee': case u'\u00ef': return u'i';
        case u'\u00e7': return u'c';
        default: return u'?';
    }
}

}  // namespace

void CScriptEditor::Paste() {
    const std::u16string text = ui::GetClipboardText();
    if (text.empty()) return;
    std::u16string folded;
    folded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        folded.push_back(FoldPasted(text[i]));
        // A character beyond 16 bits is one question mark, not two.
        if (text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000)
            ++i;
    }
    // The pasted text takes the place of the selection; showing the caret and redrawing are left
    // to OnCommand, which calls this.
    m_Model.ReplaceSelection(folded);
}

void CScriptEditor::OnCommand(uint32_t command) {
    // Commands that edit or select leave the switch with break and share the closing steps below.
    // Copy and Find return directly, as they change neither text nor caret.
    switch (command) {
        case ID_EDIT_COPY:
            Copy();
            return;
        case ID_EDIT_CUT:
            // An edit also without a selection: nothing can be redone after it.
            Copy();
            m_Model.ReplaceSelection(u"");
            break;
        case ID_EDIT_PASTE:
            Paste();
            break;
        case ID_EDIT_SELECT_ALL:
            m_Model.SelectAll();
            break;
        case ID_EDIT_UNDO:
            m_Model.Undo();
            break;
        case ID_EDIT_REDO:
            m_Model.Redo();
            break;
        case ID_EDIT_FIND: {
            const auto selection = m_Model.OrderedSelection();
            // Only a selection within one line is a search text.
            const std::u16string text =
                selection[0] == selection[2] ? m_Model.GetSelectedText() : std::u16string();
            if (m_Find) m_Find(text);
            // The search box can be gone while its handle is still stored, so the handle is tested
            // before use. An empty search text leaves the words already in the box.
            if (m_hFindBox && kestrola::ui::IsWindow(m_hFindBox)) {
                if (!text.empty()) kestrola::ui::SetWindowTextW(m_hFindBox, text.c_str());
                kestrola::ui::SetFocus(m_hFindBox);
                kestrola::ui::SendMessageW(m_hFindBox, EM_SETSEL, 0,
                                           static_cast<LPARAM>(static_cast<int32_t>(0xFFFF0000)));
            }
            return;
        }
        default:
            return;
    }
    m_Model.EnsureCaretVisible();
    CaretMoved();
    Changed();
    Refresh();
}

void CScriptEditor::DeclareConstants(const CVQVar& params, const std::u16string& text) {
    bool inserted = false;
    for (const std::u16string& declaration : ConstantDeclarations(params, text)) {
        std::vector<std::u16string> lines;
        for (int32_t i = 0; i < m_Model.Lines().Count(); ++i)
            lines.push_back(m_Model.Lines().Line(i));
        const int32_t head = DeclarationLine(lines, declaration);
        // -1 means an equal line is there already, so the constant is not declared twice.
        if (head < 0) continue;
        m_Model.InsertLineAt(head, declaration);
        inserted = true;
    }
    // The new lines are shown at once, with the scroll range that takes them.
    if (inserted) Refresh();
}

void CScriptEditor::InsertMacro(const CVQVar& params, const std::u16string& body) {
    const std::u16string filled = FillMacroBody(params, body);
    // In an empty script a line break goes in first. The macro then starts on the second line, and
    // the blank first line is the place DeclarationLine finds for constants.
    if (m_Model.GetWholeText().empty()) m_Model.ReplaceSelection(u"\n");
    m_Model.ReplaceSelection(filled);
    // The search uses the filled text, so a constant named in a value the user typed is declared
    // too. It runs after the macro is in place, so Const lines the macro itself brings are seen
    // and not repeated.
    DeclareConstants(params, filled);
    // An edit as typing is: the caret's place is shown and the failing line,
    // when the macro went into it, loses its mark.
    CaretMoved();
    Changed();
    Refresh();
}
