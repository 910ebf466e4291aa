#pragma once
// CWizardForm: the controls of one wizard page or dialog, kept without a
// toolkit. A form holds its controls by dialog identifier in template order
// (statics, edits, drop-down lists, list boxes, check boxes, radio buttons,
// push buttons, group boxes) with their texts, entries, selection, check
// state, enabled and shown flags. The page logic reads and changes them the
// way a dialog's code changes its controls; the user's input arrives through
// the input operations (Type, Leave, Choose, Click ...), which change the
// control and then notify the form as the window would (OnCommand).
//
// The window that shows a form (through the component-dialog service) and a
// test's scripted driver both go through the same input operations, so what
// a test proves is what a person gets.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

enum class QVControlKind {
    Static,
    Edit,
    MultiLineEdit,
    DropList,
    ListBox,
    // A list of rows in columns (a report view): the label holds the column
    // headers and each entry the cells, tab-separated.
    Table,
    Check,
    Radio,
    Button,
    Group,
};

// The notifications the forms answer (BN_CLICKED, CBN_SELCHANGE ...).
enum class QVNotify {
    Clicked,
    SelChange,
    Change,
    KillFocus,
    DoubleClick,
};

struct QVListEntry {
    std::u16string text;
    int32_t data = 0;
};

struct CWizardControl {
    int32_t id = 0;
    QVControlKind kind = QVControlKind::Static;
    std::u16string text;  // a static's, button's, check's or group's caption; an edit's text
    std::vector<QVListEntry> entries;
    int32_t selected = -1;
    bool checked = false;
    bool enabled = true;
    bool visible = true;
    bool sorted = false;     // lists that sort what is added
    int32_t radioGroup = 0;  // radios of one group exclude each other
    bool editable = false;   // a drop-down list that also takes typed text
    std::u16string label;    // the caption shown beside an edit or list
};

class CWizardForm {
public:
    virtual ~CWizardForm() = default;

    // Template building.
    CWizardControl& AddControl(int32_t id, QVControlKind kind, std::u16string text = {},
                               std::u16string label = {});
    bool HasControl(int32_t id) const { return m_Index.count(id) != 0; }
    CWizardControl& Control(int32_t id);
    const CWizardControl& Control(int32_t id) const;
    const std::vector<CWizardControl>& Controls() const { return m_Controls; }

    // What the dialog code does to its controls.
    void SetText(int32_t id, std::u16string text) { Control(id).text = std::move(text); }
    const std::u16string& GetText(int32_t id) const { return Control(id).text; }
    void Enable(int32_t id, bool enable) { Control(id).enabled = enable; }
    void Show(int32_t id, bool show) { Control(id).visible = show; }
    bool IsEnabled(int32_t id) const { return Control(id).enabled; }
    bool IsVisible(int32_t id) const { return Control(id).visible; }
    void SetCheck(int32_t id, bool checked) { Control(id).checked = checked; }
    bool GetCheck(int32_t id) const { return Control(id).checked; }
    // The control the code keeps the focus in (a field refused as it was
    // left); 0 when the code asked for none. Leaving that control clears it.
    void SetFocus(int32_t id) { m_nFocus = id; }
    int32_t GetFocus() const { return m_nFocus; }
    void ResetContent(int32_t id);
    // The index of the new entry (lists that sort put it in order).
    int32_t AddString(int32_t id, std::u16string text, int32_t data = 0);
    int32_t GetCount(int32_t id) const { return static_cast<int32_t>(Control(id).entries.size()); }
    void SetCurSel(int32_t id, int32_t index);
    int32_t GetCurSel(int32_t id) const { return Control(id).selected; }
    // The item data of an entry; `fallback` when there is no such entry.
    int32_t GetItemData(int32_t id, int32_t index, int32_t fallback = -1) const;
    int32_t SelectedData(int32_t id, int32_t fallback = -1) const;
    std::u16string GetEntryText(int32_t id, int32_t index) const;
    std::u16string SelectedText(int32_t id) const;
    int32_t FindStringExact(int32_t id, std::u16string_view text) const;
    // An entry with exactly this text (case counts).
    bool HasEntry(int32_t id, std::u16string_view text) const;
    // Selects the first entry whose text begins with `prefix` (case
    // ignored, as a list's select-string does); its index or -1.
    int32_t SelectString(int32_t id, std::u16string_view prefix);

    // A person's input: the control changes, then the form is told.
    void Type(int32_t id, std::u16string text);
    void Leave(int32_t id);
    void Choose(int32_t id, int32_t index);
    // Chooses the entry with exactly this text; false when there is none.
    bool ChooseText(int32_t id, std::u16string_view text);
    void DoubleClick(int32_t id, int32_t index);
    // A click on the header of a table's column (0-based).
    void ClickHeader(int32_t id, int32_t column);
    // A push button, a check box (toggled) or a radio button (checked, the
    // others of its group cleared).
    void Click(int32_t id);

protected:
    virtual void OnCommand(int32_t /*id*/, QVNotify /*code*/) {}
    virtual void OnHeaderClick(int32_t /*id*/, int32_t /*column*/) {}

private:
    std::vector<CWizardControl> m_Controls;
    std::map<int32_t, size_t> m_Index;
    int32_t m_nFocus = 0;
};
