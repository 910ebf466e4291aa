#pragma once
// The script editor's text model: a line store with one colour per
// character, caret and selection, and undo and redo of line-level records
// gathered in one frame per user action. Unicode throughout; tabs become
// spaces as text enters. The window that paints it is platform/ui's
// ColorEditView.

#include <algorithm>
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
    // Stores the text as given (keywords keep the writer's spelling).
    void Insert(int32_t i, std::u16string text);
    void Assign(int32_t i, std::u16string text);
    // Stores the text as the colouriser spells it (an edited line).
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

    // The whole text, lines joined with the line end the loaded text used;
    // two empty lines and nothing else give an empty text.
    std::u16string GetWholeText() const;
    // Replaces everything; what came before cannot be undone, the new text
    // is one undo step (undone, the editor holds one empty line).
    void SetWholeText(const std::u16string& text);
    // What GetWholeText gives right after SetWholeText of the text (tabs
    // turned into spaces, one kind of line end).
    static std::u16string AsLoaded(const std::u16string& text);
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
    // Inserts a line without a new undo step's bracket (declarations); the
    // caret and the anchor stay on their text.
    void InsertLineAt(int32_t line, const std::u16string& text);
    // Looks for text line by line from the caret, downwards or upwards (within
    // a line always forwards from the caret, then from the line's start), and
    // once more from the first or last line when the first pass finds
    // nothing; selects the first match and returns true.
    bool Find(const std::u16string& text, bool ignoreCase, bool downwards);

    // The view's grid: cell and line size and the text area, in pixels.
    void SetGeometry(int32_t cellWidth, int32_t lineHeight, int32_t clientWidth,
                     int32_t clientHeight);
    int32_t CellWidth() const { return m_CellWidth; }
    int32_t LineHeight() const { return m_LineHeight; }
    int32_t Rows() const { return m_LineHeight > 0 ? m_ClientHeight / m_LineHeight : 0; }
    // Rows limited to the line count: the unit of paging.
    int32_t PageRows() const { return std::min(Rows(), m_Lines.Count()); }
    int32_t VisibleColumns() const {
        return m_CellWidth > 0 ? m_ClientWidth / m_CellWidth - 1 : 0;
    }
    int32_t FirstVisibleColumn() const { return m_FirstColumn; }
    // Scrolls so that the caret is inside the grid.
    void EnsureCaretVisible();
    // Scrolls a line that is out of view to the top of the grid.
    void EnsureLineVisible(int32_t line);

    struct ScrollState {
        int32_t verticalMax = 0, verticalPage = 0, verticalPosition = 0;
        int32_t horizontalMax = 0, horizontalPage = 0, horizontalPosition = 0;
    };
    // The scroll bars for the current text and view; when every line fits,
    // the view goes back to the first line.
    ScrollState UpdateScrollBars();
    enum ScrollRequest { kLineBack, kLineForward, kPageBack, kPageForward, kThumb, kStart, kEnd };
    void ScrollVertical(ScrollRequest request, int32_t position = 0);
    void ScrollHorizontal(ScrollRequest request, int32_t position = 0);
    // One wheel message moves five lines, whatever its size; none with Shift or Ctrl.
    void Wheel(int32_t delta, bool shiftOrControl);

    // The mouse, in pixels of the text area (its text starts 10 pixels in).
    static constexpr int32_t kTextLeft = 10;
    void MouseDown(int32_t x, int32_t y, bool shift);
    void MouseMove(int32_t x, int32_t y);
    void MouseUp() { m_bDragging = false; }
    // Selects the word under the point (or the one character there).
    void DoubleClick(int32_t x, int32_t y);
    bool Dragging() const { return m_bDragging; }

    // The caret keys (arrows, Home, End, Page Up and Down; Ctrl moves by
    // words or to the text's ends); Shift extends the selection.
    void MoveKey(uint32_t virtualKey, bool control, bool shift);
    // Tab on a selection: every line of it one tab stop in (one undo step),
    // or out with Shift (one step per line); the block stays selected.
    void IndentBlock(bool unindent);
    // Ctrl+Q: "REM " before every non-blank line of the selection (or the
    // caret line), or taken away where it begins the line; one step per line.
    void ToggleComment();
    // The anchor (the fixed end of the selection).
    int32_t AnchorLine() const { return m_AnchorLine; }
    int32_t AnchorColumn() const { return m_AnchorColumn; }
    void SetSelection(int32_t anchorLine, int32_t anchorColumn, int32_t caretLine,
                      int32_t caretColumn);

    // The word (letters, digits, '_', '.') that ends at the caret.
    std::u16string WordBeforeCaret() const;

    // Start and end of the selection in text order: line, column, line, column.
    std::array<int32_t, 4> OrderedSelection() const;

private:
    void BeginEdit();
    void CommitEdit();
    void InsertText(const std::u16string& text);
    // The caret line ends at the caret; the rest becomes the next line.
    void SplitLine();
    void DeleteSelection();
    void Record(int32_t kind, int32_t line);
    void InsertLine(int32_t line, std::u16string text);
    void ReplaceLine(int32_t line, std::u16string text);
    void RemoveLine(int32_t line);
    // The line followed by the next one, which goes.
    void JoinNextLine(int32_t line);
    void ClampCaret();
    void Replay(CUndoFrame frame, std::deque<CUndoFrame>& opposite);
    std::array<int32_t, 2> CellAt(int32_t x, int32_t y) const;

    CColorLines m_Lines;
    int32_t m_CaretLine = 0, m_CaretColumn = 0;
    int32_t m_AnchorLine = 0, m_AnchorColumn = 0;
    int32_t m_FirstLine = 0;
    int32_t m_FirstColumn = 0;
    int32_t m_CellWidth = 10, m_LineHeight = 10;
    int32_t m_ClientWidth = 0, m_ClientHeight = 0;
    bool m_bDragging = false;
    int32_t m_DragStartX = 0;
    std::u16string m_LineEnd = u"\r\n";
    CUndoFrame m_Frame;
    std::deque<CUndoFrame> m_Undo;
    std::deque<CUndoFrame> m_Redo;
    bool m_Replaying = false;
};
