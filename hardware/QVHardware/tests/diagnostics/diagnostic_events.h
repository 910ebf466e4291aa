#pragma once
// What the board-test fixtures read from a diagnostics controller: its
// boards with their tests as a client enumerates them, and the lines and
// completions its event sink reports, kept under the fixture's lock.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "hardware/QVHardware/controller_base.h"
#include "platform/os/text.h"

namespace diagnostics_testing {

using BoardCatalogue = std::vector<std::pair<int32_t, std::vector<int32_t>>>;

// Every board token with its test tokens, in the controller's order.
inline BoardCatalogue boardCatalogue(CQVControllerBase& c) {
    BoardCatalogue out;
    int32_t board = -1;
    kestrola::com::BSTR text = nullptr;
    for (c.GetFirstBoard(&board, &text); board != -1; c.GetNextBoard(&board, &text)) {
        kestrola::com::SysFreeString(text);
        std::vector<int32_t> tests;
        int32_t test = -1;
        for (c.GetFirstTest(board, &test, &text); test != -1; c.GetNextTest(board, &test, &text)) {
            kestrola::com::SysFreeString(text);
            tests.push_back(test);
        }
        kestrola::com::SysFreeString(text);
        out.emplace_back(board, tests);
    }
    kestrola::com::SysFreeString(text);
    return out;
}

// A sink keeping each completion (token and text, waking `changed`) and the
// text of every other event as a line.
inline QVDiagnosticEventSink recordingSink(std::mutex& lock, std::vector<std::string>& lines,
                                           std::vector<std::pair<int32_t, std::string>>& completions,
                                           std::condition_variable& changed) {
    return [&lock, &lines, &completions, &changed](QVDiagnosticEvent event,
                                                   const CQVDiagnosticEventInfo& info) {
        std::lock_guard hold(lock);
        const std::string text = kestrola::os::utf16ToUtf8(info.GetStatusText());
        if (event == QVDiagnosticEvent::TestComplete) {
            completions.emplace_back(info.GetStatusToken(), text);
            changed.notify_all();
        } else {
            lines.push_back(text);
        }
    };
}

// A sink keeping the text of every event but the completions as a line.
inline QVDiagnosticEventSink lineSink(std::mutex& lock, std::vector<std::string>& lines) {
    return [&lock, &lines](QVDiagnosticEvent event, const CQVDiagnosticEventInfo& info) {
        if (event == QVDiagnosticEvent::TestComplete) return;
        std::lock_guard hold(lock);
        lines.push_back(kestrola::os::utf16ToUtf8(info.GetStatusText()));
    };
}

// A sink keeping the text of each completion in `results` and of every
// other event in `lines`, one byte a character; `done` hears of each completion.
inline QVDiagnosticEventSink textSink(std::mutex& lock, std::vector<std::string>& lines,
                                      std::vector<std::string>& results,
                                      std::condition_variable& done) {
    return [&lock, &lines, &results, &done](QVDiagnosticEvent event,
                                            const CQVDiagnosticEventInfo& info) {
        const std::u16string& text = info.GetStatusText();
        {
            std::lock_guard guard(lock);
            if (event != QVDiagnosticEvent::TestComplete) {
                lines.emplace_back(text.begin(), text.end());
                return;
            }
            results.emplace_back(text.begin(), text.end());
        }
        done.notify_all();
    };
}

// How many of the lines contain `part`.
inline size_t countLinesWith(std::mutex& lock, const std::vector<std::string>& lines,
                             const std::string& part) {
    std::lock_guard hold(lock);
    size_t n = 0;
    for (const auto& l : lines) n += l.find(part) != std::string::npos;
    return n;
}

inline bool anyLineWith(std::mutex& lock, const std::vector<std::string>& lines,
                        const std::string& part) {
    return countLinesWith(lock, lines, part) > 0;
}

}  // namespace diagnostics_testing
