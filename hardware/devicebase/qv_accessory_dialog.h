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
// fields to show afterwards (empty: keep them). Fields travel as
// QVEncodeDialogFields text.

#include <map>
#include <string>
#include <string_view>

#include "hardware/support/component_dialog.h"

using QVDialogFields = std::map<std::u16string, std::u16string>;

// "key=value" lines; a line feed, '=' or backslash in a value is escaped.
std::u16string QVEncodeDialogFields(const QVDialogFields& fields);
QVDialogFields QVDecodeDialogFields(std::u16string_view text);

// The first line of an action's argument ("<key>\t<value>"), and the rest.
struct QVDialogAction {
    std::u16string key;
    std::u16string value;
    QVDialogFields fields;
};
QVDialogAction QVDecodeDialogAction(std::u16string_view argument);
std::u16string QVEncodeDialogAction(const QVDialogAction& action);

// A form row of the request.
void QVAddDialogField(QVComponentDialogRequest& request, std::u16string key, std::u16string kind,
                      std::u16string label, std::u16string entries = {});
