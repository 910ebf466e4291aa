#pragma once
// The lock-in amplifiers behind the GPIB stand-in: a state per command
// mnemonic (set by "SENS11", "DDEF1,1,2" ...; asked by "SENS?", "DDEF?1"),
// the output from a signal function.

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace kestrola::hw::testing {

class LockInModel {
public:
    explicit LockInModel(int32_t model) : m_nModel(model) {}
    // The reply to one command, empty for a setting.
    std::string Answer(const std::string& command, double signal);
    void Set(const std::string& key, const std::string& value) { m_State[key] = value; }
    // A command the instrument leaves unanswered (a busy amplifier), or
    // answers again.
    void SetSilent(const std::string& command, bool silent) {
        if (silent) m_Silent.insert(command);
        else m_Silent.erase(command);
    }
    int32_t Model() const { return m_nModel; }

private:
    std::string Lookup(const std::string& key) const;
    int32_t m_nModel;
    std::map<std::string, std::string> m_State;
    std::set<std::string> m_Silent;
};

}  // namespace kestrola::hw::testing
