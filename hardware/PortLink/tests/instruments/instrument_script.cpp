#include "hardware/PortLink/tests/instruments/instrument_script.h"

namespace kestrola::hw::testing {

int nextCommand(const std::vector<ScriptLine>& script, std::string& input) {
    if (script.empty()) {
        input.clear();  // a listener only: nothing to match
        return -1;
    }
    for (;;) {
        bool possible = false;
        for (size_t i = 0; i < script.size(); ++i) {
            const std::string& c = script[i].command;
            if (c.empty()) continue;
            if (input.compare(0, c.size(), c) == 0) {
                input.erase(0, c.size());
                return static_cast<int>(i);
            }
            if (c.size() > input.size() && c.compare(0, input.size(), input) == 0) possible = true;
        }
        if (possible) return -1;
        const size_t end = input.find_first_of(std::string("\r\n\0", 3));
        if (end == std::string::npos) return -1;
        input.erase(0, end + 1);
    }
}

}  // namespace kestrola::hw::testing
