#pragma once
// The texts a CCD dialog's window hands back before its buttons act: one
// "field" action each, with the argument "<name>=<text>", kept by name.

#include <map>
#include <string>

using CQVCCDDialogFields = std::map<std::u16string, std::u16string>;

// Keeps the text of one "field" argument; an argument without "=" is ignored.
inline void KeepDialogField(CQVCCDDialogFields& fields, const std::u16string& argument) {
    const size_t equals = argument.find(u'=');
    if (equals != std::u16string::npos)
        fields[argument.substr(0, equals)] = argument.substr(equals + 1);
}
