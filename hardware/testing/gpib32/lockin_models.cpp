#include "lockin_models.h"

#include <cctype>
#include <cstdio>

namespace kestrola::hw::testing {

namespace {

// Mnemonics whose first argument names a channel ("DDEF1,1,2" sets
// "DDEF1"; "DDEF?1" asks it).
bool Channelled(const std::string& mnemonic) {
    return mnemonic == "DDEF" || mnemonic == "FPOP" || mnemonic == "OEXP" || mnemonic == "AUXV";
}

std::string Volts(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6E\n", value);
    return text;
}

}  // namespace

std::string LockInModel::Lookup(const std::string& key) const {
    const auto it = m_State.find(key);
    if (it != m_State.end()) return it->second + "\n";
    return Channelled(key.substr(0, 4)) && key.substr(0, 4) != "AUXV" && key.substr(0, 4) != "FPOP"
               ? "0,0\n"
               : "0\n";
}

std::string LockInModel::Answer(const std::string& command, double signal) {
    size_t n = 0;
    while (n < command.size() && (std::isalpha(static_cast<unsigned char>(command[n])) || command[n] == '*'))
        ++n;
    const std::string mnemonic = command.substr(0, n);
    std::string rest = command.substr(n);
    const bool query = !rest.empty() && rest[0] == '?';
    if (query) rest.erase(0, 1);
    if (m_nModel == 530) {
        // SR-530: a letter alone asks, a letter with a value sets; "Q" reads the output.
        if (mnemonic == "Q") return Volts(signal);
        if (rest.empty()) return Lookup(mnemonic);
        Set(mnemonic, rest);
        return {};
    }
    if (query) {
        if (mnemonic == "OUTP") return Volts(signal);
        if (mnemonic == "*STB") return "0\n";
        return Lookup(mnemonic + rest);
    }
    if (rest.empty()) return {};  // "STRT", "REST", "AGAN"
    if (Channelled(mnemonic) && rest.size() > 1 && rest[1] == ',') {
        Set(mnemonic + rest.substr(0, 1), rest.substr(2));
        return {};
    }
    Set(mnemonic, rest);
    return {};
}

}  // namespace kestrola::hw::testing
