#include "app/core/messages/error_list.h"

#include <cstring>

#include "platform/os/log.h"
#include "sdk/vq_codes.h"

namespace {

constexpr int32_t kMostBeforeTrim = 32;
constexpr int32_t kTrimmed = 3;

const char* OrQuestionMark(const char* text) {
    return text ? text : "?";
}

void RemoveEntries(const CVQVar& temp, int32_t first, int32_t count) {
    temp["Error"][first].Remove(count);
    temp["ErrFull"][first].Remove(count);
}

void RemoveSource(const CVQVar& temp, const std::string& prefixed) {
    const uint32_t key = GetHash(prefixed.c_str());
    const CVQVar list = temp["Error"];
    for (int32_t i = list.GetSize() - 1; i >= 0; --i) {
        if (GetHash(list[i].GetString().c_str()) == key) RemoveEntries(temp, i, 1);
    }
}

}  // namespace

std::string VQPrefixedErrorSource(const char* source, bool warning) {
    const char* text = OrQuestionMark(source);
    const char* word = warning ? "Warning" : "Error";
    if (std::strstr(text, word)) return text;
    return std::string(word) + " : " + text;
}

std::string VQErrorLine(int32_t number, const char* source, const char* message, int32_t id,
                        bool warning) {
    return std::to_string(number) + ". " + OrQuestionMark(source) + " " + OrQuestionMark(message) +
           " ID=" + std::to_string(id) + " (" + (warning ? "W" : "E") + ")";
}

void VQLogErrorReport(const char* source, int32_t id, const char* message, uint32_t flags) {
    if (flags & VQE_REMOVE) return;
    using kestrola::os::LogLevel;
    kestrola::os::logf((flags & VQE_WARNING) ? LogLevel::warning : LogLevel::error,
                       OrQuestionMark(source), "%s ID=%i", OrQuestionMark(message), id);
}

void VQAddErrorReport(const CVQVar& temp, const char* source, int32_t id, const char* message,
                      uint32_t flags) {
    const bool warning = (flags & VQE_WARNING) != 0;
    temp["ErrCount"] += 1;
    const int32_t number = temp["ErrCount"];
    int32_t n = temp["Error"].GetSize();
    if (n > kMostBeforeTrim) {
        RemoveEntries(temp, 0, kTrimmed);
        n -= kTrimmed;
    }
    const std::string prefixed = VQPrefixedErrorSource(source, warning);
    if (flags & VQE_REMOVE) {
        RemoveSource(temp, prefixed);
        return;
    }
    temp["Error"][n] = prefixed.c_str();
    temp["ErrFull"][n] = VQErrorLine(number, source, message, id, warning).c_str();
    temp["ErrNumb"] = n;
    const CVQVar type = temp["ErrType"];
    if (warning) {
        type |= 10;
        type &= ~4;
    } else {
        type |= 5;
        type &= ~8;
    }
}
