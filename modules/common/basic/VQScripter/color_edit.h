#pragma once
// The script editor's text model: a line store with one colour per
// character, caret and selection, and undo and redo of line-level records
// gathered in one frame per user action. Unicode throughout; tabs become
// spaces as text enters. The window that paints it is platform/ui's
// ColorEditView.

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "colorizer.h"

struct CUndoRecord {
    std::u16string text;  // kinds 1 and 2: the line before the change
    int32_t kind = 0;     // 0 line inserted, 1 line removed, 2 line replaced
    int32_t line = 0;
    int32_t caretColumn = 0, caretLine = 0;
    int32_t anchorColumn = 0, anchorLine = 0;
};

struct CUndoFrame {
    std::deque<CUndoRecord> records;
};

class CColorLines {
public:
    CColorLines() { m_pColorizer = &m_Default; }
    void SetColorizer(const CColorizer* colorizer) {
        m_pColorizer = colorizer ? colorizer : &m_Default;
    }
    int32_t Count() const { return static_cast<int32_t>(m_Lines.size()); }
    const std::u16string& Line(int32_t i) const { return m_Lines[static_cast<size_t>(i)]; }
    const std::vector<ColorRef>& Colours(int32_t i) const {
        return m_Colours[static_cast<size_t>(i)];
    }
    void Insert(int32_t i, std::u16string text);
    void Replace(int32_t i, std::u16string text);
    void Remove(int32_t i);
    void RecolourAll();
    int32_t Longest() const;

private:
    std::vector<std::u16string> m_Lines{u""};
    std::vector<std::vector<ColorRef>> m_Colours{{}};
    CColorizer m_Default;
    const CColorizer* m_pColorizer;
};

class ColorEditModel {
public:
    static constexpr int32_t kTabWidth = 4;

    CColorLines& Lines() { return m_Lines; }
    const CColorLines& Lines() const { return m_Lines; }

    // The whole text, lines joined with the line end the loaded text used.
    std::u16string GetWholeText() const;
    // Replaces everything; clears undo and redo.
    void SetWholeText(const std::u16string& text);
    std::u16string GetSelectedText() const;
    bool HasSelection() const {
        return m_CaretLine != m_AnchorLine || m_CaretColumn != m_AnchorColumn;
    }

    void SetCaret(int32_t line, int32_t column, bool extend = false);
    void SelectAll();
    int32_t CaretLine() const { return m_CaretLine; }
    int32_t CaretColumn() const { return m_CaretColumn; }
    int32_t FirstVisibleLine() const { return m_FirstLine; }
    void SetFirstVisibleLine(int32_t line);

    // User actions, each one undo step.
    void ReplaceSelection(const std::u16string& text);
    void TypeChar(char16_t c);
    void Backspace();
    void DeleteChar();
    void Undo();
    void Redo();
    bool CanUndo() const { return !m_Undo.empty(); }
    bool CanRedo() const { return !m_Redo.empty(); }
    // Inserts a line without a new undo step's bracket (declarations).
    void InsertLineAt(int32_t line, const std::u16string& text);
    // Finds text after the caret (wrapping); selects it and returns true when found.
    bool Find(const std::u16string& text, bool matchCase);

    // The word (letters, digits, '_', '.') that ends at the caret.
    std::u16string WordBeforeCaret() const;

    // Start and end of the selection in text order: line, column, line, column.
    std::array<int32_t, 4> OrderedSelection() const;

private:
    void BeginEdit();
    void CommitEdit();
    void InsertText(const std::u16string& text);
    void DeleteSelection();
    void Record(int32_t kind, int32_t line);
    void InsertLine(int32_t line, std::u16string text);
    void ReplaceLine(int32_t line, std::u16string text);
    void RemoveLine(int32_t line);
    void ClampCaret();
    void Replay(CUndoFrame frame, std::deque<CUndoFrame>& opposite);

    CColorLines m_Lines;
    int32_t m_CaretLine = 0, m_CaretColumn = 0;
    int32_t m_AnchorLine = 0, m_AnchorColumn = 0;
    int32_t m_FirstLine = 0;
    std::u16string m_LineEnd = u"\r\n";
    CUndoFrame m_Frame;
    std::deque<CUndoFrame> m_Undo;
    std::deque<CUndoFrame> m_Redo;
    bool m_Replaying = false;
};
