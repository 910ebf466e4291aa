#include "script_editor.h"

#include <algorithm>

#include "platform/os/win_constants.h"
#include "platform/ui/clipboard.h"
#include "script_constants.h"
#include "scripter.h"

namespace ui = kestrola::ui;

CScriptEditor::CScriptEditor(CScripter* host) : m_pHost(host) {
    m_Colorizer.SetHost(host);
    m_Colorizer.LoadKeywords();
    m_Model.Lines().SetColorizer(&m_Colorizer);
    ui::ColorEditView::Source source;
    source.lineCount = [this] { return m_Model.Lines().Count(); };
    source.line = [this](int32_t i) -> const std::u16string& { return m_Model.Lines().Line(i); };
    source.colours = [this](int32_t i) -> const std::vector<uint32_t>& {
        return m_Model.Lines().Colours(i);
    };
    source.selection = [this] { return m_Model.OrderedSelection(); };
    source.caret = [this] {
        return std::array<int32_t, 2>{m_Model.CaretLine(), m_Model.CaretColumn()};
    };
    source.firstLine = [this] { return m_Model.FirstVisibleLine(); };
    m_pView = std::make_unique<ui::ColorEditView>(
        std::move(source), [this](uint32_t key, uint32_t modifiers, const std::u16string& text) {
            return OnKey(key, modifiers, text);
        });
}

CScriptEditor::~CScriptEditor() = default;

void CScriptEditor::SetWholeText(const std::u16string& text) {
    m_Model.SetWholeText(text);
    m_pView->update();
}

bool CScriptEditor::OnKey(uint32_t key, uint32_t modifiers, const std::u16string& text) {
    const bool control = modifiers & ui::ColorEditView::kControl;
    const bool shift = modifiers & ui::ColorEditView::kShift;
    if (m_pView->listShown()) {
        const int32_t count = static_cast<int32_t>(m_pView->listItems().size());
        switch (key) {
            case VK_UP:
                m_pView->setListSelection(std::max(0, m_pView->listSelection() - 1));
                return true;
            case VK_DOWN:
                m_pView->setListSelection(std::min(count - 1, m_pView->listSelection() + 1));
                return true;
            case VK_RETURN:
            case VK_TAB:
                ChooseListEntry();
                return true;
            case VK_ESCAPE:
                m_pView->hideList();
                return true;
            default:
                break;
        }
    }
    if (control) {
        switch (key) {
            case 'Z':
                m_Model.Undo();
                return true;
            case 'Y':
                m_Model.Redo();
                return true;
            case 'A':
                m_Model.SelectAll();
                return true;
            case 'C':
                ui::SetClipboardText(m_Model.GetSelectedText());
                return true;
            case 'X':
                ui::SetClipboardText(m_Model.GetSelectedText());
                m_Model.ReplaceSelection(u"");
                return true;
            case 'V':
                m_Model.ReplaceSelection(ui::GetClipboardText());
                return true;
            default:
                return false;
        }
    }
    const int32_t line = m_Model.CaretLine(), column = m_Model.CaretColumn();
    switch (key) {
        case VK_LEFT:
            m_Model.SetCaret(line, column - 1, shift);
            return true;
        case VK_RIGHT:
            m_Model.SetCaret(line, column + 1, shift);
            return true;
        case VK_UP:
            m_Model.SetCaret(line - 1, column, shift);
            return true;
        case VK_DOWN:
            m_Model.SetCaret(line + 1, column, shift);
            return true;
        case VK_HOME:
            m_Model.SetCaret(line, 0, shift);
            return true;
        case VK_END:
            m_Model.SetCaret(line, INT32_MAX, shift);
            return true;
        case VK_BACK:
            m_Model.Backspace();
            return true;
        case VK_DELETE:
            m_Model.DeleteChar();
            return true;
        case VK_ESCAPE:
            m_pView->showTip(u"");
            return true;
        case VK_RETURN:
            m_Model.TypeChar(u'\n');
            return true;
        default:
            break;
    }
    if (text.empty() || text[0] < u' ') return false;
    m_Model.ReplaceSelection(text);
    if (text == u".") OfferMembers();
    if (text == u"(") OfferParameters();
    if (text == u")") m_pView->showTip(u"");
    return true;
}

void CScriptEditor::OfferMembers() {
    // "Kestrola." -> the object text before the dot; only its static type is asked.
    std::u16string word = m_Model.WordBeforeCaret();
    if (word.size() < 2) return;
    word.pop_back();
    CScripter::Names properties, methods;
    if (!m_pHost || !m_pHost->GetObjectMembers(word, properties, methods)) return;
    std::vector<std::u16string> items = methods;
    items.insert(items.end(), properties.begin(), properties.end());
    std::sort(items.begin(), items.end());
    m_ListPrefix = word;
    m_pView->showList(items);
}

void CScriptEditor::ChooseListEntry() {
    const auto items = m_pView->listItems();
    const int32_t chosen = m_pView->listSelection();
    m_pView->hideList();
    if (chosen < 0 || chosen >= static_cast<int32_t>(items.size())) return;
    m_Model.ReplaceSelection(items[static_cast<size_t>(chosen)]);
}

void CScriptEditor::OfferParameters() {
    // The caret is after "(": the callee is the word before it.
    const std::u16string& text = m_Model.Lines().Line(m_Model.CaretLine());
    int32_t end = m_Model.CaretColumn() - 1, start = end;
    while (start > 0) {
        const char16_t c = text[static_cast<size_t>(start - 1)];
        if (!(c == u'_' || c == u'.' || (c >= u'0' && c <= u'9') ||
              ((c | 0x20) >= u'a' && (c | 0x20) <= u'z')))
            break;
        --start;
    }
    const std::u16string word =
        text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
    CScripter::Names params;
    std::u16string member = word;
    bool found = false;
    if (const size_t dot = word.rfind(u'.'); dot != std::u16string::npos) {
        member = word.substr(dot + 1);
        found = m_pHost && m_pHost->GetObjectFuncParams(word.substr(0, dot), member, params);
    } else {
        found = CScripter::GetLangFuncParams(word, params);
    }
    if (!found) return;
    std::u16string tip = member + u"(";
    for (size_t i = 0; i < params.size(); ++i) tip += (i ? u", " : u"") + params[i];
    m_pView->showTip(tip + u")");
}

void CScriptEditor::DeclareConstants(const CVQVar& params, const std::u16string& text) {
    for (const std::u16string& declaration : ConstantDeclarations(params, text)) {
        std::vector<std::u16string> lines;
        for (int32_t i = 0; i < m_Model.Lines().Count(); ++i)
            lines.push_back(m_Model.Lines().Line(i));
        const int32_t head = DeclarationLine(lines, declaration);
        if (head >= 0) m_Model.InsertLineAt(head, declaration);
    }
}

void CScriptEditor::InsertMacro(const CVQVar& params, const std::u16string& body) {
    const std::u16string filled = FillMacroBody(params, body);
    if (m_Model.GetWholeText().empty()) m_Model.ReplaceSelection(u"\n");
    m_Model.ReplaceSelection(filled);
    DeclareConstants(params, filled);
    m_pView->update();
}
