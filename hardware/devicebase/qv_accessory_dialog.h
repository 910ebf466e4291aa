#pragma once
// What the accessory components' dialogs (filter-wheel setup and configure,
// laser setup) hand to the prompt's component-dialog service: the dialog is
// described as a form of named fields, and the dialog's edits come back as
// the same fields, so the component stays free of the toolkit.
//
// Request layout:
//   texts["caption"]          the window's caption
//   tables["form"]            one row per field: key, kind, label, entries
//                             (kinds: "group", "edit", "digits", "readonly",
//                             "spin", "list", "check"; entries of a list are
//                             "text=value" joined by '|'; a spin's are
//                             "min|max")
//   texts[key]                the field's value (a list's: its entry value;
//                             a check's: 0 or 1)
//   texts[key + ".enabled"]   "0" for a disabled field
// Actions (act): "spin" with "<key>\t<delta>\n" and the fields, "check" with
// "<key>\t<0|1>\n" and the fields, "ok" with the fields. The answer is the
// fields to show afterwards (empty: keep them), or a refusal: the one field
// kQVDialogRefusal with the message to show; the fields stay as they are,
// and a refused OK keeps the dialog open. Fields travel as
// QVEncodeDialogFields text.

#include <map>
#include <string>
#include <string_view>

#include "hardware/support/component_dialog.h"

using QVDialogFields = std::map<std::u16string, std::u16string>;

inline constexpr char16_t kQVDialogRefusal[] = u"refused";

// The first line of an action's argument ("<key>\t<value>"), and the rest.
struct QVDialogAction {
    std::u16string key;
    std::u16string value;
    QVDialogFields fields;
};

// "key=value" lines; a line feed or backslash in a value is escaped.
inline std::u16string QVEncodeDialogFields(const QVDialogFields& fields) {
    std::u16string text;
    for (const auto& [key, value] : fields) {
        text += key;
        text += u'=';
        for (char16_t c : value) {
            if (c == u'\n') {
                text += u"\\n";
            } else if (c == u'\\') {
                text += u"\\\\";
            } else {
                text += c;
            }
        }
        text += u'\n';
    }
    return text;
}

inline QVDialogFields QVDecodeDialogFields(std::u16string_view text) {
    QVDialogFields fields;
    while (!text.empty()) {
        const size_t end = text.find(u'\n');
        const std::u16string_view line = text.substr(0, end);
        text = end == std::u16string_view::npos ? std::u16string_view() : text.substr(end + 1);
        const size_t equals = line.find(u'=');
        if (equals == std::u16string_view::npos) continue;
        std::u16string value;
        const std::u16string_view raw = line.substr(equals + 1);
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == u'\\' && i + 1 < raw.size()) {
                value += raw[i + 1] == u'n' ? u'\n' : raw[i + 1];
                ++i;
            } else {
                value += raw[i];
            }
        }
        fields[std::u16string(line.substr(0, equals))] = std::move(value);
    }
    return fields;
}

inline QVDialogAction QVDecodeDialogAction(std::u16string_view argument) {
    QVDialogAction action;
    const size_t end = argument.find(u'\n');
    const std::u16string_view first = argument.substr(0, end);
    const size_t tab = first.find(u'\t');
    action.key = std::u16string(first.substr(0, tab));
    if (tab != std::u16string_view::npos) action.value = std::u16string(first.substr(tab + 1));
    if (end != std::u16string_view::npos) action.fields = QVDecodeDialogFields(argument.substr(end + 1));
    return action;
}

inline std::u16string QVEncodeDialogAction(const QVDialogAction& action) {
    return action.key + u'\t' + action.value + u'\n' + QVEncodeDialogFields(action.fields);
}

// A form row of the request.
inline void QVAddDialogField(QVComponentDialogRequest& request, std::u16string key,
                             std::u16string kind, std::u16string label,
                             std::u16string entries = {}) {
    request.tables[u"form"].push_back(
        {std::move(key), std::move(kind), std::move(label), std::move(entries)});
}
