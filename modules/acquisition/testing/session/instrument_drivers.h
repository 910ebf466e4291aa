#pragma once
// The instrument drivers a window test's install tree keeps.

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

namespace kestrola::acquisition_testing {

// A session's install tree holds the instrument drivers its test names
// (`keep`: names separated by commas or blanks) and no other: with several,
// the instrument selector loads each of them and each searches its
// controller on the serial ports.
inline void KeepInstrumentDrivers(const std::filesystem::path& tree, const std::string& keep) {
    std::set<std::string> kept;
    std::string list = keep;
    for (char& c : list)
        if (c == ',') c = ' ';
    std::istringstream names(list);
    for (std::string name; names >> name;) kept.insert(name);
    for (const std::string driver :
         {"VQVessarTricen", "VQQuintar", "VQV58000", "VQVessar", "VQTrucal", "VQDorn", "VQVessarZelt",
          "VQBelcour", "VQBenchel"}) {
        if (kept.count(driver)) continue;
        std::error_code ignored;
        std::filesystem::remove(tree / "MODULES" / "ACQUISITION" / "BASIC" / (driver + ".so"),
                                ignored);
    }
}

}  // namespace kestrola::acquisition_testing
