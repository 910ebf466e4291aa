#pragma once
// What a wizard window and the wizard's forms exchange through the
// component-dialog service (dialog name "QVDeviceConfig.Wizard"). The
// request describes the window:
//   texts["kind"]     "sheet" (Back / Next / Finish / Cancel) or "dialog"
//   texts["caption"]  the window's caption; texts["title"] its header line
//   texts["buttons"]  a sheet's PSWIZB_ flags; a dialog's "ok" / "cancel" /
//                     "back" enabled as "1"/"0" in texts["ok"] ...
//   texts["page"]     the index of the active page; tables["tabs"] the titles
//   tables["controls"] one row per control of the active form:
//       id, kind, text, label, selected, checked, enabled, visible, radio
//       group, editable, then text and item data of every entry
// Actions (act) name one input and answer the state afterwards, encoded with
// QVEncodeWizardState (texts["ended"] = the result once the window is done):
//   "type" "<id>\t<text>", "leave" "<id>", "choose" "<id>\t<index>",
//   "dblclk" "<id>\t<index>", "header" "<id>\t<column>" (a table's column
//   header), "click" "<id>", and "next", "back", "finish",
//   "cancel", "ok" with no argument.

#include <string>
#include <string_view>
#include <vector>

#include "hardware/support/component_dialog.h"

inline constexpr char16_t kQVWizardDialog[] = u"QVDeviceConfig.Wizard";

namespace qv_wizard_state_detail {

inline void Escape(std::u16string& out, std::u16string_view cell) {
    for (char16_t c : cell) {
        if (c == u'\\') {
            out += u"\\\\";
        } else if (c == u'\t') {
            out += u"\\t";
        } else if (c == u'\n') {
            out += u"\\n";
        } else if (c == u'\r') {
            out += u"\\r";
        } else {
            out += c;
        }
    }
}

inline std::vector<std::u16string> Cells(std::u16string_view line) {
    std::vector<std::u16string> cells(1);
    for (size_t i = 0; i < line.size(); ++i) {
        const char16_t c = line[i];
        if (c == u'\t') {
            cells.emplace_back();
        } else if (c == u'\\' && i + 1 < line.size()) {
            const char16_t n = line[++i];
            cells.back() += n == u't' ? u'\t' : n == u'n' ? u'\n' : n == u'r' ? u'\r' : n;
        } else {
            cells.back() += c;
        }
    }
    return cells;
}

}  // namespace qv_wizard_state_detail

// Texts as "T\t<key>\t<value>" lines, table rows as "R\t<table>\t<cells>..."
// lines; tabs, line ends and backslashes escaped.
inline std::u16string QVEncodeWizardState(const QVComponentDialogRequest& state) {
    using qv_wizard_state_detail::Escape;
    std::u16string text;
    for (const auto& [key, value] : state.texts) {
        text += u"T\t";
        Escape(text, key);
        text += u'\t';
        Escape(text, value);
        text += u'\n';
    }
    for (const auto& [name, rows] : state.tables) {
        for (const auto& row : rows) {
            text += u"R\t";
            Escape(text, name);
            for (const std::u16string& cell : row) {
                text += u'\t';
                Escape(text, cell);
            }
            text += u'\n';
        }
    }
    return text;
}

inline QVComponentDialogRequest QVDecodeWizardState(std::u16string_view text) {
    QVComponentDialogRequest state;
    state.name = kQVWizardDialog;
    while (!text.empty()) {
        const size_t end = text.find(u'\n');
        const std::u16string_view line = text.substr(0, end);
        text = end == std::u16string_view::npos ? std::u16string_view() : text.substr(end + 1);
        std::vector<std::u16string> cells = qv_wizard_state_detail::Cells(line);
        if (cells.size() >= 3 && cells[0] == u"T") {
            state.texts[cells[1]] = cells[2];
        } else if (cells.size() >= 2 && cells[0] == u"R") {
            state.tables[cells[1]].emplace_back(cells.begin() + 2, cells.end());
        }
    }
    return state;
}
