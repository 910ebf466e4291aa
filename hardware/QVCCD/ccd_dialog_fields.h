#pragma once
// The texts a CCD dialog's window hands back before its buttons act: one
// "field" action each, with the argument "<name>=<text>", kept by name.

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "hardware/support/component_dialog.h"

using CQVCCDDialogFields = std::map<std::u16string, std::u16string>;

// Keeps the text of one "field" argument; an argument without "=" is ignored.
inline void KeepDialogField(CQVCCDDialogFields& fields, const std::u16string& argument) {
    const size_t equals = argument.find(u'=');
    if (equals != std::u16string::npos)
        fields[argument.substr(0, equals)] = argument.substr(equals + 1);
}

// A CCD dialog's request with its texts: the "field" actions are kept, every
// other action goes to `act` with the fields kept so far.
template <class Act>
QVComponentDialogRequest CCDFieldsDialogRequest(std::u16string name,
                                                std::map<std::u16string, std::u16string> texts,
                                                Act act) {
    QVComponentDialogRequest request;
    request.name = std::move(name);
    request.texts = std::move(texts);
    auto fields = std::make_shared<CQVCCDDialogFields>();
    request.act = [fields, act = std::move(act)](const std::u16string& action,
                                                 const std::u16string& argument) -> std::u16string {
        if (action == u"field") {
            KeepDialogField(*fields, argument);
            return {};
        }
        return act(action, *fields);
    };
    return request;
}
