#pragma once
// A controller's trigger lines as texts, for the tests that compare them:
// "address name:" and per event " id name [signal name, ...]".

#include <string>
#include <vector>

#include "platform/os/text.h"

namespace qvhardware_testing {

template <class Lines>
std::vector<std::string> TriggerLineTexts(Lines& lines) {
    using kestrola::os::utf16ToUtf8;
    std::vector<std::string> texts;
    for (auto& [address, line] : lines) {
        std::string text = std::to_string(address) + " " + utf16ToUtf8(line->GetName()) + ":";
        for (auto* e = line->GetFirstEvent(); e; e = line->GetNextEvent()) {
            text += " " + std::to_string(e->GetId()) + " " + utf16ToUtf8(e->GetName()) + " [";
            std::string signals;
            for (auto* s = e->GetFirstSignal(); s; s = e->GetNextSignal())
                signals += (signals.empty() ? "" : ", ") + std::to_string(s->GetType()) + " " +
                           utf16ToUtf8(s->GetName());
            text += signals + "]";
        }
        texts.push_back(text);
    }
    return texts;
}

}  // namespace qvhardware_testing
