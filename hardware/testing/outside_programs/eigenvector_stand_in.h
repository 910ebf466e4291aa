#pragma once
// Stands in for the chemometrics program's automation server
// "EigenvectorToolsV6.application": an in-process class registered under
// that ProgID that records the properties put into it, the command texts it
// is given and the calls of its closing method. A command answers 0, or the
// code set with failNextCommands (its error text then reads "stand-in refused").

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace kestrola::testing {

struct EigenvectorRecord {
    int32_t created = 0;
    std::vector<std::pair<int32_t, bool>> puts;  // dispatch id, Boolean value
    std::vector<std::u16string> commands;
    int32_t closes = 0;
    int32_t failWith = 0;
};

// Registers the class (again) and clears the record.
void registerEigenvectorStandIn();
void revokeEigenvectorStandIn();
EigenvectorRecord eigenvectorRecord();
void failNextEigenvectorCommands(int32_t code);

}  // namespace kestrola::testing
