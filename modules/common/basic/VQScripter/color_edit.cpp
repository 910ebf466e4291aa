/*
 * Holds the text of a code editor as lines with a colour list beside each, together with its
 * caret, undo steps and scroll position. An edit opens a frame with BeginEdit, changes lines
 * through InsertLine, ReplaceLine and RemoveLine, which record the old state first, and closes it
 * with CommitEdit, which makes the frame one undo step. Undo and Redo run a frame backwards and
 * put its reversal on the other stack. The caret and the anchor are the two ends of the selection
 * and are equal when nothing is selected. Mouse and scrolling code turns pixels into character
 * cells using the sizes given to SetGeometry.
 */
#include "color_edit.h"

#include <cmath>
#include <algorithm>
#include <tuple>

namespace {

// Takes in the underscore and the dot, so that WordBeforeCaret returns a dotted name as one word;
// IsAlnum further down does not.
bool IsWordChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'_' || c == u'.' || c >= 0xC0;
}

// Tabs become spaces up to the next stop, as the grid has no tab cells.
std::u16string ExpandTabs(const std::u16string& line, int32_t startColumn) {
    std::u16string out;
    for (char16_t c : line) {
        if (c != u'\t') {
            out += c;
            continue;
        }
        // Counts the spaces already put out, so a second tab on the line lines up too. With a tab
        // width of 4, a tab at column 6 becomes 2 spaces and one at column 8 becomes 4; it never
        // becomes none.
        const int32_t column = startColumn + static_cast<int32_t>(out.size());
        out.append(
            static_cast<size_t>(ColorEditModel::kTabWidth - column % ColorEditModel::kTabWidth),
            u' ');
    }
    return out;
}

// What a grid cell can hold, plus the line feed that ends a line: carriage
// returns and the other control characters are dropped as text enters.
bool Kept(char16_t c) {
    // The tab passes because ExpandTabs turns it into spaces afterwards.
    return c == u'\n' || c == u'\t' || (c >= u' ' && c != 0x7F);
}

std::u16string KeptOnly(const std::u16string& text) {
    std::u16string kept;
    kept.reserve(text.size());
    for (char16_t c : text)
        if (Kept(c)) kept += c;
    return kept;
}

// Gives at least one piece, which callers rely on when they read the first or last without a
// check. A line feed at the end leaves an empty last piece: "a\nb\n" gives "a", "b" and "".
std::vector<std::u16string> SplitLines(const std::u16string& text) {
    std::vector<std::u16string> lines{u""};
    for (char16_t c : text) {
        if (c == u'\n') {
            if (!lines.back().empty() && lines.back().back() == u'\r') lines.back().pop_back();
            lines.emplace_back();
        } else {
            lines.back() += c;
        }
    }
    return lines;
}

}  // namespace

// The index may equal the line count, which appends. The colorizer can rewrite the string it is
// given, so it works on a copy and the line is stored as passed in. Lines and colours must grow
// and shrink together, as both are read by the same index.
void CColorLines::Insert(int32_t i, std::u16string text) {
    std::vector<ColorRef> colours;
    std::u16string copy = text;
    m_pColorizer->ColorLine(i, copy, colours);
    m_Lines.insert(m_Lines.begin() + i, std::move(text));
    m_Colours.insert(m_Colours.begin() + i, std::move(colours));
}

// Stores the line as given, for loaded text; Replace is the variant that keeps the colorizer's
// changes.
void CColorLines::Assign(int32_t i, std::u16string text) {
    std::u16string copy = text;
    m_pColorizer->ColorLine(i, copy, m_Colours[static_cast<size_t>(i)]);
    m_Lines[static_cast<size_t>(i)] = std::move(text);
}

// The colorizer gets the string that is then stored, so whatever it changes in the spelling
// becomes part of the edited line.
void CColorLines::Replace(int32_t i, std::u16string text) {
    m_pColorizer->ColorLine(i, text, m_Colours[static_cast<size_t>(i)]);
    m_Lines[static_cast<size_t>(i)] = std::move(text);
}

// Removing the last remaining line leaves one empty line behind. Every clamp to the line count
// minus one depends on that count never reaching zero.
void CColorLines::Remove(int32_t i) {
    m_Lines.erase(m_Lines.begin() + i);
    m_Colours.erase(m_Colours.begin() + i);
    if (m_Lines.empty()) {
        m_Lines.emplace_back();
        m_Colours.emplace_back();
    }
}

void CColorLines::RecolourAll() {
    // Colours only: a line read from a file keeps its spelling until edited.
    for (size_t i = 0; i < m_Lines.size(); ++i) {
        std::u16string copy = m_Lines[i];
        m_pColorizer->ColorLine(static_cast<int32_t>(i), copy, m_Colours[i]);
    }
}

// Scans the lines at each call, so no edit has to keep a stored width up to date.
int32_t CColorLines::Longest() const {
    size_t longest = 0;
    for (const auto& line : m_Lines) longest = std::max(longest, line.size());
    return static_cast<int32_t>(longest);
}

// The line end goes between lines and not after the last: three lines carry two of them. A text
// that ended in a line feed still does, through its empty last line.
std::u16string ColorEditModel::GetWholeText() const {
    std::u16string text;
    for (int32_t i = 0; i < m_Lines.Count(); ++i) {
        if (i) text += m_LineEnd;
        text += m_Lines.Line(i);
    }
    // Two empty lines (Enter in an empty editor) are no text.
    if (text == m_LineEnd) text.clear();
    return text;
}

namespace {

// The line end a loaded text is written back with: its own when it has only
// line feeds, else carriage return and line feed.
std::u16string LineEndOf(const std::u16string& text) {
    // One pair anywhere decides for the whole text: "a\nb\r\nc" is written back with pairs at both
    // ends.
    return text.find(u"\r\n") != std::u16string::npos || text.find(u'\n') == std::u16string::npos
               ? u"\r\n"
               : u"\n";
}

}  // namespace

// Gives what GetWholeText would return right after SetWholeText with the same text, without
// touching the editor. The steps of the two must stay alike, or an unedited text would compare as
// changed.
std::u16string ColorEditModel::AsLoaded(const std::u16string& text) {
    const std::u16string lineEnd = LineEndOf(text);
    std::u16string loaded;
    const auto lines = SplitLines(KeptOnly(text));
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) loaded += lineEnd;
        loaded += ExpandTabs(lines[i], 0);
    }
    if (loaded == lineEnd) loaded.clear();
    return loaded;
}

void ColorEditModel::SetWholeText(const std::u16string& text) {
    // Read from the raw text, since KeptOnly drops the carriage returns that tell the two line
    // ends apart.
    m_LineEnd = LineEndOf(text);
    // Nothing before the new text can be undone; the text itself can: its
    // undo step takes the editor back to one empty line.
    m_Frame.records.clear();
    m_Undo.clear();
    m_Redo.clear();
    while (m_Lines.Count() > 1) m_Lines.Remove(m_Lines.Count() - 1);
    // Assigned directly and not through ReplaceLine, so that wiping the old text leaves no undo
    // record.
    m_Lines.Assign(0, u"");
    m_CaretLine = m_CaretColumn = m_AnchorLine = m_AnchorColumn = 0;
    const auto lines = SplitLines(KeptOnly(text));
    // An empty text records nothing, and CommitEdit then adds no undo step.
    if (lines.size() > 1 || !lines[0].empty()) {
        Record(2, 0);
        m_Lines.Assign(0, ExpandTabs(lines[0], 0));
        for (size_t i = 1; i < lines.size(); ++i)
            InsertLine(static_cast<int32_t>(i), ExpandTabs(lines[i], 0));
    }
    m_Lines.RecolourAll();
    m_FirstLine = 0;
    // A new text starts at its left edge, whatever the old one was scrolled to.
    m_FirstColumn = 0;
    m_bDragging = false;
    // Closes a frame that BeginEdit never opened; the records and the redo stack were cleared by
    // hand above.
    CommitEdit();
}

std::array<int32_t, 4> ColorEditModel::OrderedSelection() const {
    if (std::tie(m_CaretLine, m_CaretColumn) < std::tie(m_AnchorLine, m_AnchorColumn))
        return {m_CaretLine, m_CaretColumn, m_AnchorLine, m_AnchorColumn};
    return {m_AnchorLine, m_AnchorColumn, m_CaretLine, m_CaretColumn};
}

// Lines are joined with the line end of the loaded text, so a copied block matches what
// GetWholeText writes.
std::u16string ColorEditModel::GetSelectedText() const {
    if (!HasSelection()) return {};
    const auto [l0, c0, l1, c1] = OrderedSelection();
    if (l0 == l1)
        return m_Lines.Line(l0).substr(static_cast<size_t>(c0), static_cast<size_t>(c1 - c0));
    std::u16string text = m_Lines.Line(l0).substr(static_cast<size_t>(c0));
    for (int32_t l = l0 + 1; l < l1; ++l) text += m_LineEnd + m_Lines.Line(l);
    return text + m_LineEnd + m_Lines.Line(l1).substr(0, static_cast<size_t>(c1));
}

void ColorEditModel::ClampCaret() {
    // The line is clamped before the column, because the column's limit is the length of that
    // line.
    auto clamp = [&](int32_t& line, int32_t& column) {
        line = std::clamp(line, 0, m_Lines.Count() - 1);
        column = std::clamp(column, 0, static_cast<int32_t>(m_Lines.Line(line).size()));
    };
    clamp(m_CaretLine, m_CaretColumn);
    clamp(m_AnchorLine, m_AnchorColumn);
}

// With extend the anchor stays and the selection grows or shrinks; without it both ends meet and
// the selection is gone. Out-of-range positions are accepted and pulled into the text.
void ColorEditModel::SetCaret(int32_t line, int32_t column, bool extend) {
    m_CaretLine = line;
    m_CaretColumn = column;
    if (!extend) {
        m_AnchorLine = line;
        m_AnchorColumn = column;
    }
    ClampCaret();
}

void ColorEditModel::SelectAll() {
    m_AnchorLine = m_AnchorColumn = 0;
    m_CaretLine = m_Lines.Count() - 1;
    m_CaretColumn = static_cast<int32_t>(m_Lines.Line(m_CaretLine).size());
}

void ColorEditModel::SetFirstVisibleLine(int32_t line) {
    m_FirstLine = std::clamp(line, 0, m_Lines.Count() - 1);
}

// Must run before the change, as it saves the line's old text with the caret and anchor of that
// moment. Kind 0 is an inserted line, 1 a removed one and 2 a replaced one. An insertion has no
// old text, and its line number may still lie one past the end.
void ColorEditModel::Record(int32_t kind, int32_t line) {
    if (m_Replaying) return;
    CUndoRecord record;
    record.kind = kind;
    record.line = line;
    if (kind != 0) record.text = m_Lines.Line(line);
    record.caretColumn = m_CaretColumn;
    record.caretLine = m_CaretLine;
    record.anchorColumn = m_AnchorColumn;
    record.anchorLine = m_AnchorLine;
    m_Frame.records.push_back(std::move(record));
}

void ColorEditModel::InsertLine(int32_t line, std::u16string text) {
    Record(0, line);
    m_Lines.Insert(line, std::move(text));
}

void ColorEditModel::ReplaceLine(int32_t line, std::u16string text) {
    Record(2, line);
    m_Lines.Replace(line, std::move(text));
}

void ColorEditModel::RemoveLine(int32_t line) {
    // A line past the end is ignored before recording, so undo does not bring back a line that was
    // never removed.
    if (line >= m_Lines.Count()) return;
    Record(1, line);
    m_Lines.Remove(line);
}

// Drops the redo steps at once, even if the edit then changes nothing: Backspace at the very start
// of the text still ends redoing.
void ColorEditModel::BeginEdit() {
    m_Frame.records.clear();
    m_Redo.clear();
}

// A frame without records is not pushed, so each undo step reverses at least one line change.
void ColorEditModel::CommitEdit() {
    if (!m_Frame.records.empty()) m_Undo.push_back(m_Frame);
    m_Frame.records.clear();
}

// Opens no frame of its own; the caller does, so that a deletion and the text replacing it are
// undone together. The caret moves only at the end, which lets the records keep the old selection
// for undo.
void ColorEditModel::DeleteSelection() {
    if (!HasSelection()) return;
    const auto [l0, c0, l1, c1] = OrderedSelection();
    // Built before any line goes, while both ends still have their numbers. Selecting from column
    // 2 of "abcd" to column 1 of "xyz" two lines below leaves "abyz".
    const std::u16string joined = m_Lines.Line(l0).substr(0, static_cast<size_t>(c0)) +
                                  m_Lines.Line(l1).substr(static_cast<size_t>(c1));
    // From the bottom up, so that the numbers of the lines still to be removed do not shift.
    for (int32_t l = l1; l > l0; --l) RemoveLine(l);
    ReplaceLine(l0, joined);
    SetCaret(l0, c0);
}

void ColorEditModel::InsertText(const std::u16string& text) {
    DeleteSelection();
    // Line feeds end lines and tabs become spaces; carriage returns and the
    // other control characters are dropped.
    const auto pieces = SplitLines(KeptOnly(text));
    // A reference into the line list, so the head and tail are copied out of it before ReplaceLine
    // overwrites the line.
    const std::u16string& current = m_Lines.Line(m_CaretLine);
    const std::u16string head = current.substr(0, static_cast<size_t>(m_CaretColumn));
    const std::u16string tail = current.substr(static_cast<size_t>(m_CaretColumn));
    if (pieces.size() == 1) {
        // Expanded from the caret column, so a pasted tab reaches the stop it would have in the
        // grid; pieces that start a line count from column 0.
        const std::u16string piece = ExpandTabs(pieces[0], m_CaretColumn);
        // Nothing kept: no line changes and no undo step is left.
        if (piece.empty()) return;
        ReplaceLine(m_CaretLine, head + piece + tail);
        SetCaret(m_CaretLine, m_CaretColumn + static_cast<int32_t>(piece.size()));
        return;
    }
    // With the caret at column 2 of "abcd", inserting "x\ny\nz" gives "abx", "y" and "zcd", with
    // the caret at column 3 of the last.
    ReplaceLine(m_CaretLine, head + ExpandTabs(pieces[0], m_CaretColumn));
    int32_t line = m_CaretLine;
    for (size_t i = 1; i + 1 < pieces.size(); ++i) InsertLine(++line, ExpandTabs(pieces[i], 0));
    // The caret ends after the rest of the line the insertion split.
    const std::u16string last = ExpandTabs(pieces.back(), 0) + tail;
    InsertLine(++line, last);
    SetCaret(line, static_cast<int32_t>(last.size()));
}

void ColorEditModel::SplitLine() {
    DeleteSelection();
    // A copy, because the second half is still needed after ReplaceLine has cut the line.
    const std::u16string current = m_Lines.Line(m_CaretLine);
    const auto column = static_cast<size_t>(m_CaretColumn);
    ReplaceLine(m_CaretLine, current.substr(0, column));
    InsertLine(m_CaretLine + 1, current.substr(column));
    SetCaret(m_CaretLine + 1, 0);
}

// Deletion and insertion share one frame, so a single undo brings back the replaced selection.
void ColorEditModel::ReplaceSelection(const std::u16string& text) {
    BeginEdit();
    InsertText(text);
    CommitEdit();
}

void ColorEditModel::TypeChar(char16_t c) {
    // Enter is not passed on as a line feed: InsertText would leave the caret behind the moved
    // tail instead of in front of it.
    if (c != u'\r') {
        ReplaceSelection(std::u16string(1, c));
        return;
    }
    // Enter: the caret goes to the start of the new line.
    BeginEdit();
    SplitLine();
    CommitEdit();
}

void ColorEditModel::Backspace() {
    BeginEdit();
    if (HasSelection()) {
        DeleteSelection();
    } else if (m_CaretColumn > 0) {
        std::u16string line = m_Lines.Line(m_CaretLine);
        line.erase(static_cast<size_t>(m_CaretColumn - 1), 1);
        ReplaceLine(m_CaretLine, line);
        SetCaret(m_CaretLine, m_CaretColumn - 1);
    } else if (m_CaretLine > 0) {
        // The records keep the caret where the key found it, for the undo.
        const int32_t line = m_CaretLine - 1;
        // Measured before the join, when it still marks the seam: joining "ab" and "cd" puts the
        // caret at column 2.
        const auto column = static_cast<int32_t>(m_Lines.Line(line).size());
        JoinNextLine(line);
        SetCaret(line, column);
    }
    CommitEdit();
}

void ColorEditModel::DeleteChar() {
    BeginEdit();
    if (HasSelection()) {
        DeleteSelection();
    } else if (m_CaretColumn < static_cast<int32_t>(m_Lines.Line(m_CaretLine).size())) {
        std::u16string line = m_Lines.Line(m_CaretLine);
        line.erase(static_cast<size_t>(m_CaretColumn), 1);
        ReplaceLine(m_CaretLine, line);
    } else if (m_CaretLine + 1 < m_Lines.Count()) {
        // The caret was at the end of its line, so it already stands at the seam and need not
        // move.
        JoinNextLine(m_CaretLine);
    }
    CommitEdit();
}

// The line below must exist. Its text is taken over before it is removed, and undo, running
// backwards, first puts it back and then shortens the upper line.
void ColorEditModel::JoinNextLine(int32_t line) {
    ReplaceLine(line, m_Lines.Line(line) + m_Lines.Line(line + 1));
    RemoveLine(line + 1);
}

void ColorEditModel::InsertLineAt(int32_t line, const std::u16string& text) {
    BeginEdit();
    // The line count itself is allowed and appends the text at the end.
    const int32_t at = std::clamp(line, 0, m_Lines.Count());
    InsertLine(at, text);
    // The caret and the anchor stay on the text they were on: left on their
    // numbers they would name the line above, perhaps shorter than their column.
    if (at <= m_CaretLine) ++m_CaretLine;
    if (at <= m_AnchorLine) ++m_AnchorLine;
    ClampCaret();
    CommitEdit();
}

// Changes the lines directly and not through InsertLine and its fellows, which would record the
// replay as a new edit.
void ColorEditModel::Replay(CUndoFrame frame, std::deque<CUndoFrame>& opposite) {
    // Each record is reversed newest first; the reversals are recorded in the
    // order they were made, so that the other stack replays them backwards.
    CUndoFrame reversed;
    for (auto it = frame.records.rbegin(); it != frame.records.rend(); ++it) {
        const CUndoRecord& r = *it;
        EnsureLineVisible(r.line);
        CUndoRecord back = r;
        switch (r.kind) {
            case 0:
                back.kind = 1;
                if (r.line >= 0 && r.line < m_Lines.Count()) {
                    // The text is saved before the line goes, since the insertion record carried
                    // none and the opposite step needs it.
                    back.text = m_Lines.Line(r.line);
                    m_Lines.Remove(r.line);
                }
                break;
            case 1:
                back.kind = 0;
                back.text.clear();
                m_Lines.Insert(r.line, r.text);
                break;
            default:
                back.text = m_Lines.Line(r.line);
                m_Lines.Replace(r.line, r.text);
                break;
        }
        // The present caret goes into the reversal before the recorded one replaces it. Undo
        // therefore ends with the caret where the edit began, and redo with the caret where undo
        // found it.
        back.caretColumn = m_CaretColumn;
        back.caretLine = m_CaretLine;
        back.anchorColumn = m_AnchorColumn;
        back.anchorLine = m_AnchorLine;
        m_CaretColumn = r.caretColumn;
        m_CaretLine = r.caretLine;
        m_AnchorColumn = r.anchorColumn;
        m_AnchorLine = r.anchorLine;
        reversed.records.push_back(std::move(back));
    }
    // Clamped only once at the end: halfway through, a recorded caret may name a line that a later
    // step has yet to restore.
    ClampCaret();
    opposite.push_back(std::move(reversed));
}

void ColorEditModel::Undo() {
    if (m_Undo.empty()) return;
    CUndoFrame frame = std::move(m_Undo.back());
    m_Undo.pop_back();
    Replay(std::move(frame), m_Redo);
}

// Pushes on the undo stack without BeginEdit, which would throw away the redo steps still waiting.
void ColorEditModel::Redo() {
    if (m_Redo.empty()) return;
    CUndoFrame frame = std::move(m_Redo.back());
    m_Redo.pop_back();
    Replay(std::move(frame), m_Undo);
}

// The first pass starts at the caret and the second wraps round from the far end, taking in the
// caret's line again in full. A match is selected with the caret behind it, so repeating a
// downward search goes on to the next one. An empty text matches at the caret and selects nothing.
bool ColorEditModel::Find(const std::u16string& text, bool ignoreCase, bool downwards) {
    // Lowers the basic and Latin-1 capitals by adding 32, leaving out the multiplication sign 0xD7
    // that lies among them. The length does not change, so a position in the folded line holds in
    // the real one.
    auto fold = [&](std::u16string s) {
        if (ignoreCase)
            for (char16_t& c : s)
                if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
                    c = static_cast<char16_t>(c + 32);
        return s;
    };
    const std::u16string wanted = fold(text);
    const int32_t count = m_Lines.Count();
    const int32_t step = downwards ? 1 : -1;
    for (int32_t pass = 0; pass < 2; ++pass) {
        const int32_t first = pass == 0 ? m_CaretLine : (downwards ? 0 : count - 1);
        const int32_t column = pass == 0 ? m_CaretColumn : 0;
        for (int32_t line = first; line >= 0 && line < count; line += step) {
            const std::u16string hay = fold(m_Lines.Line(line));
            const size_t at = hay.find(wanted, line == first ? static_cast<size_t>(column) : 0);
            if (at == std::u16string::npos) continue;
            SetSelection(line, static_cast<int32_t>(at), line,
                         static_cast<int32_t>(at + wanted.size()));
            return true;
        }
    }
    return false;
}

// Looks only to the left: with the caret after "x = foo.ba" the result is "foo.ba", and after a
// space it is empty.
std::u16string ColorEditModel::WordBeforeCaret() const {
    const std::u16string& line = m_Lines.Line(m_CaretLine);
    int32_t start = m_CaretColumn;
    while (start > 0 && IsWordChar(line[static_cast<size_t>(start - 1)])) --start;
    return line.substr(static_cast<size_t>(start), static_cast<size_t>(m_CaretColumn - start));
}

namespace {

// Letters and digits: the word characters of caret moves and double clicks.
bool IsAlnum(char16_t c) {
    // Without the dot and the underscore, so word moves and double clicks stop at the parts of a
    // dotted name. The signs 0xD7 and 0xF7 sit among the accented letters and are left out.
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

int32_t Length(const std::u16string& text) {
    return static_cast<int32_t>(text.size());
}

}  // namespace

void ColorEditModel::SetGeometry(int32_t cellWidth, int32_t lineHeight, int32_t clientWidth,
                                 int32_t clientHeight) {
    // Cell width and line height are kept at 1 or more because the mouse code divides by them.
    m_CellWidth = std::max(1, cellWidth);
    m_LineHeight = std::max(1, lineHeight);
    m_ClientWidth = std::max(0, clientWidth);
    m_ClientHeight = std::max(0, clientHeight);
}

void ColorEditModel::SetSelection(int32_t anchorLine, int32_t anchorColumn, int32_t caretLine,
                                  int32_t caretColumn) {
    m_AnchorLine = anchorLine;
    m_AnchorColumn = anchorColumn;
    m_CaretLine = caretLine;
    m_CaretColumn = caretColumn;
    ClampCaret();
}

void ColorEditModel::EnsureLineVisible(int32_t line) {
    if (Rows() <= 0) return;
    // A line out of view becomes the first one shown.
    if (line < m_FirstLine || line >= m_FirstLine + Rows())
        m_FirstLine = std::clamp(line, 0, m_Lines.Count() - 1);
}

void ColorEditModel::EnsureCaretVisible() {
    // A view that has no size yet shows nothing to keep the caret in.
    if (Rows() <= 0) return;
    const int32_t count = m_Lines.Count();
    const int32_t last = std::min(m_FirstLine + Rows(), count) - 1;
    if (m_CaretLine > last && PageRows() < count - 1)
        m_FirstLine = std::max(0, m_FirstLine + m_CaretLine - last);
    else if (m_CaretLine < m_FirstLine)
        m_FirstLine = m_CaretLine;
    const int32_t visible = VisibleColumns();
    // Jumps further than needed, so that typing does not scroll at each character. With 80 columns
    // from 0 and the caret at 100, the view starts at 40 and a quarter of it stays free to the
    // right; on the way back the same quarter is kept to the left.
    if (m_CaretColumn > m_FirstColumn + visible)
        m_FirstColumn = std::max(0, m_CaretColumn + visible / 4 - visible);
    else if (m_CaretColumn < m_FirstColumn)
        m_FirstColumn = std::max(0, m_CaretColumn - visible / 4);
}

// Changes the model as well as reporting it: when all lines fit, the view returns to the top.
// Maximum and page follow the Windows scroll bar rule, where the last position is maximum minus
// page plus one: 100 lines and 20 rows give a maximum of 99 and a last position of 80.
ColorEditModel::ScrollState ColorEditModel::UpdateScrollBars() {
    ScrollState state;
    const int32_t count = m_Lines.Count();
    const int32_t rows = PageRows();
    if (count <= Rows()) m_FirstLine = 0;
    state.verticalMax = count > rows ? count - 1 : 0;
    state.verticalPage = rows;
    state.verticalPosition = m_FirstLine;
    const int32_t longest = m_Lines.Longest();
    const int32_t visible = VisibleColumns();
    state.horizontalMax = longest > visible ? longest - 1 : 0;
    state.horizontalPage = std::max(0, visible);
    state.horizontalPosition = m_FirstColumn;
    return state;
}

void ColorEditModel::ScrollVertical(ScrollRequest request, int32_t position) {
    const int32_t count = m_Lines.Count();
    const int32_t rows = PageRows();
    switch (request) {
        case kLineBack:
            if (m_FirstLine > 0) --m_FirstLine;
            break;
        case kLineForward:
            if (m_FirstLine < count - rows) ++m_FirstLine;
            break;
        case kPageBack:
            // Three quarters of a page, so some lines stay in sight. Division truncates toward
            // zero, which makes both directions equal: 10 rows move by 7 either way.
            m_FirstLine = std::max(0, m_FirstLine + (-3 * rows) / 4);
            break;
        case kPageForward:
            // Paging on may show the empty space below the last line.
            m_FirstLine += (3 * rows) / 4;
            break;
        case kThumb:
            m_FirstLine = std::clamp(position, 0, count);
            break;
        case kStart:
            m_FirstLine = 0;
            break;
        case kEnd:
            m_FirstLine = std::max(0, count - rows);
            break;
    }
}

void ColorEditModel::ScrollHorizontal(ScrollRequest request, int32_t position) {
    const int32_t columns = m_CellWidth > 0 ? m_ClientWidth / m_CellWidth : 0;
    // The first column at which the longest line just ends at the right edge: 120 characters in 80
    // visible columns give 40.
    const int32_t limit = std::max(0, m_Lines.Longest() - VisibleColumns());
    switch (request) {
        case kLineBack:
            if (m_FirstColumn > 0) --m_FirstColumn;
            break;
        case kLineForward:
            if (m_FirstColumn < limit) ++m_FirstColumn;
            break;
        case kPageBack:
            m_FirstColumn = std::max(0, m_FirstColumn + (-3 * columns) / 4);
            break;
        case kPageForward:
            m_FirstColumn += (3 * columns) / 4;
            break;
        case kThumb:
            m_FirstColumn = std::clamp(position, 0, limit);
            break;
        case kStart:
            m_FirstColumn = 0;
            break;
        case kEnd:
            break;
    }
}

// Only the sign of the delta counts, five lines for each call, and the view stops at the last full
// page. With Shift or Control held nothing scrolls here.
void ColorEditModel::Wheel(int32_t delta, bool shiftOrControl) {
    if (shiftOrControl || delta == 0) return;
    const int32_t limit = std::max(0, m_Lines.Count() - PageRows());
    m_FirstLine = std::clamp(m_FirstLine + (delta > 0 ? -5 : 5), 0, limit);
}

// Adding half a cell before dividing rounds to the nearer gap: in cells of 8 pixels, 11 pixels
// into the text gives column 1 and 13 gives column 2. A point beyond the line's end lands on its
// end, and one below the text on the last line.
std::array<int32_t, 2> ColorEditModel::CellAt(int32_t x, int32_t y) const {
    // The nearest gap between two characters.
    const int32_t column =
        std::max(0, (m_CellWidth / 2 + x - kTextLeft) / m_CellWidth + m_FirstColumn);
    const int32_t line =
        std::clamp(std::max(0, y) / m_LineHeight + m_FirstLine, 0, m_Lines.Count() - 1);
    return {line, std::min(column, Length(m_Lines.Line(line)))};
}

void ColorEditModel::MouseDown(int32_t x, int32_t y, bool shift) {
    // Kept relative to the text's left edge, the same origin MouseMove measures from.
    m_DragStartX = x - kTextLeft;
    m_bDragging = true;
    const auto [line, column] = CellAt(x, y);
    SetCaret(line, column, shift);
}

void ColorEditModel::MouseMove(int32_t x, int32_t y) {
    if (!m_bDragging) return;
    // Floating point so that floor and ceil also round properly left of the text edge, where the
    // offset is negative and integer division would round toward zero.
    const double offset = x - kTextLeft;
    const double width = m_CellWidth;
    // Dragging right selects a character once the pointer is past its left
    // edge; dragging left, once it is past its right edge.
    const int32_t column =
        offset > m_DragStartX
            ? static_cast<int32_t>(std::floor((offset + width) / width)) - 1 + m_FirstColumn
            : static_cast<int32_t>(std::ceil((offset - width) / width)) + m_FirstColumn;
    const int32_t line =
        std::clamp(std::max(0, y) / m_LineHeight + m_FirstLine, 0, m_Lines.Count() - 1);
    // Only the caret is set, so the anchor left by MouseDown remains the fixed end of the
    // selection.
    m_CaretLine = line;
    m_CaretColumn = std::clamp(column, 0, Length(m_Lines.Line(line)));
}

void ColorEditModel::DoubleClick(int32_t x, int32_t y) {
    // Ends the drag, so a small pointer movement before the button is released does not undo the
    // word selection.
    m_bDragging = false;
    const auto [line, column] = CellAt(x, y);
    const std::u16string& text = m_Lines.Line(line);
    const int32_t n = Length(text);
    int32_t start = column;
    while (start > 0) {
        const int32_t i = start - 1;
        if (i < n && !IsAlnum(text[static_cast<size_t>(i)])) break;
        --start;
    }
    // In "ab cd" a hit on column 1 selects 0 to 2. A hit on the space at column 2 sets the start
    // to 3 while the end stays 2, which selects the space alone. Past the last character this test
    // is skipped, and the word ending there is taken.
    if (column < n && !IsAlnum(text[static_cast<size_t>(column)])) start = column + 1;
    int32_t end = column;
    while (end < n && IsAlnum(text[static_cast<size_t>(end)])) ++end;
    // On a word: the caret at its start; on any other character: that
    // character, with the caret after it.
    SetSelection(line, end, line, start);
}

// Works on local copies and applies them through SetCaret at the end; an unknown key returns
// before that and leaves selection and view alone.
void ColorEditModel::MoveKey(uint32_t key, bool control, bool shift) {
    const int32_t count = m_Lines.Count();
    int32_t line = m_CaretLine, column = m_CaretColumn;
    const std::u16string& text = m_Lines.Line(line);
    const int32_t n = Length(text);
    auto lengthOf = [&](int32_t l) { return Length(m_Lines.Line(l)); };
    switch (key) {
        case 0x21:  // Page Up
            line = std::max(0, line - PageRows());
            column = std::min(column, lengthOf(line));
            // Paging also puts the caret's new line at the top of the view.
            m_FirstLine = std::clamp(line, 0, count - 1);
            break;
        case 0x22:  // Page Down
            line = line + PageRows() < count - 1 ? line + PageRows() : count - 1;
            column = std::min(column, lengthOf(line));
            m_FirstLine = std::clamp(line, 0, count - 1);
            break;
        case 0x23:  // End
            if (control) line = count - 1;
            column = lengthOf(line);
            break;
        case 0x24:  // Home
            if (control) line = 0;
            column = 0;
            break;
        case 0x25:  // Left
            if (control && column > 0) {
                // Skips blanks, then runs back over one word. In "ab cd" the caret goes from 5 to
                // 3 and then to 0.
                bool seen = false;
                int32_t i = column - 1;
                for (; i >= 0; --i) {
                    const char16_t c = text[static_cast<size_t>(i)];
                    if (!IsBlank(c)) seen = true;
                    if (IsAlnum(c) || !seen) continue;
                    break;
                }
                // The loop stops on the character before the word, hence the plus one. If it
                // stopped at once, on a sign such as a semicolon, the caret steps over just that
                // sign.
                column = i < 0 ? 0 : (i == column - 1 ? i : i + 1);
            } else if (column > 0) {
                --column;
            } else if (line > 0) {
                --line;
                column = lengthOf(line);
            }
            break;
        case 0x26:  // Up
            if (line > 0) {
                --line;
                column = std::min(column, lengthOf(line));
            }
            break;
        case 0x27:  // Right
            if (control && column < n) {
                // The mirror image of the move to the left, so it stops at word ends: in "ab cd"
                // from 0 to 2 and then to 5.
                bool seen = false;
                int32_t i = column;
                for (; i < n; ++i) {
                    const char16_t c = text[static_cast<size_t>(i)];
                    if (!IsBlank(c)) seen = true;
                    if (IsAlnum(c) || !seen) continue;
                    break;
                }
                column = i >= n ? n : (i == column ? i + 1 : i);
            } else if (column < n) {
                ++column;
            } else if (line + 1 < count) {
                ++line;
                column = 0;
            }
            break;
        case 0x28:  // Down
            if (line + 1 < count) {
                ++line;
                column = std::min(column, lengthOf(line));
            }
            break;
        default:
            return;
    }
    SetCaret(line, column, shift);
    EnsureCaretVisible();
}

void ColorEditModel::IndentBlock(bool unindent) {
    const int32_t first = std::min(m_CaretLine, m_AnchorLine);
    const int32_t last = std::max(m_CaretLine, m_AnchorLine);
    // Indenting is one undo step for the whole block, while unindenting opens a frame inside the
    // loop and so makes a step of each changed line.
    if (!unindent) BeginEdit();
    for (int32_t i = first; i <= last; ++i) {
        const std::u16string& text = m_Lines.Line(i);
        std::u16string changed;
        if (unindent) {
            const size_t head = std::min<size_t>(kTabWidth, text.size());
            // With a tab width of 4, six leading spaces lose four and two lose both. A blank line
            // shorter than the tab width becomes empty.
            if (std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(head), IsBlank))
                changed = text.substr(head);
            else
                changed = text.substr(std::min(text.size(), text.find_first_not_of(u" \t")));
            BeginEdit();
        } else {
            changed = std::u16string(kTabWidth, u' ') + text;
        }
        // An unchanged line is not written, so it leaves no record and no undo step.
        if (changed != text) ReplaceLine(i, std::move(changed));
        if (unindent) CommitEdit();
    }
    if (!unindent) CommitEdit();
    // Selects the block in full lines with the caret at its start, so the key can be pressed again
    // on the same lines.
    SetSelection(last, Length(m_Lines.Line(last)), first, 0);
}

void ColorEditModel::ToggleComment() {
    // An edit also when every line is blank: nothing can be redone after it.
    BeginEdit();
    const int32_t first = std::min(m_CaretLine, m_AnchorLine);
    const int32_t last = std::max(m_CaretLine, m_AnchorLine);
    for (int32_t i = first; i <= last; ++i) {
        const std::u16string& text = m_Lines.Line(i);
        // Blank lines get no mark, as they have nothing to turn into a comment.
        if (text.find_first_not_of(u" \t") == std::u16string::npos) continue;
        // A frame for each line, so undo takes the marks back one line at a time.
        BeginEdit();
        // Searching backwards from position 0 tests the start of the line only. Each line is
        // toggled by itself: in a mixed block the marked lines lose their mark and the others gain
        // one, and an indented mark is not recognised, so such a line gets a second one in front.
        ReplaceLine(i, text.rfind(u"REM ", 0) == 0 ? text.substr(4) : u"REM " + text);
        CommitEdit();
    }
    SetSelection(last, Length(m_Lines.Line(last)), first, 0);
}
