#include "lockin_models.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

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

// A setting as the amplifier answers it back: each number of the
// comma-separated list in its shortest form ("FREQ1000.500000" is asked back
// as "1000.5", "OEXP2,-2.250000,2" as "-2.25,2"), not in the form it was set.
std::string InstrumentForm(const std::string& value) {
    std::string out;
    size_t start = 0;
    while (true) {
        const size_t comma = value.find(',', start);
        const std::string field =
            value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        char* end = nullptr;
        const double number = std::strtod(field.c_str(), &end);
        if (!field.empty() && end && *end == '\0') {
            char text[32];
            std::snprintf(text, sizeof text, "%.10g", number);
            out += text;
        } else {
            out += field;
        }
        if (comma == std::string::npos) return out;
        out += ',';
        start = comma + 1;
    }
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
    if (m_Silent.count(command)) return {};
    size_t n = 0;
    while (n < command.size() && (std::isalpha(static_cast<unsigned char>(command[n])) || command[n] == '*'))
        ++n;
    const std::string mnemonic = command.substr(0, n);
    std::string rest = command.substr(n);
    const bool query = !rest.empty() && rest[0] == '?';
    if (query) rest.erase(0, 1);
    if (m_nModel == 530) {
        // SR-530: "Q1" reads the output, "Y4" the status; a letter alone (or
        // with its channel digit: "E1", "L2", "T1") asks, with a value sets
        // ("B1", "E1,0", "P12.500000").
        if (mnemonic == "Q") return Volts(signal);
        if (mnemonic == "Y") return "0\n";
        const size_t comma = rest.find(',');
        if (comma != std::string::npos) {
            Set(mnemonic + rest.substr(0, comma), rest.substr(comma + 1));
            return {};
        }
        const bool channelled = mnemonic == "E" || mnemonic == "L" || mnemonic == "T";
        if (rest.empty() || (channelled && rest.size() == 1)) return Lookup(mnemonic + rest);
        Set(mnemonic, rest);
        return {};
    }
    // The display and front-panel output rows: the SR-830 names the
    // channel ("DDEF?1", "FPOP2,1"), the SR-810 has one and names none
    // ("DDEF?", "FPOP,1"). The other model's form is a command error: no
    // reply, so the read times out.
    if (mnemonic == "DDEF" || mnemonic == "FPOP") {
        const bool channel = !rest.empty() && std::isdigit(static_cast<unsigned char>(rest[0]));
        if (channel != (m_nModel == 830)) return {};
        if (m_nModel == 810) {
            if (query) return rest.empty() ? Lookup(mnemonic) : std::string{};
            if (rest.size() > 1 && rest[0] == ',') Set(mnemonic, InstrumentForm(rest.substr(1)));
            return {};
        }
    }
    if (query) {
        if (mnemonic == "OUTP") return Volts(signal);
        if (mnemonic == "*STB") return "0\n";
        return Lookup(mnemonic + rest);
    }
    if (rest.empty()) return {};  // "STRT", "REST", "AGAN"
    if (Channelled(mnemonic) && rest.size() > 1 && rest[1] == ',') {
        Set(mnemonic + rest.substr(0, 1), InstrumentForm(rest.substr(2)));
        return {};
    }
    Set(mnemonic, InstrumentForm(rest));
    return {};
}

}  // namespace kestrola::hw::testing
